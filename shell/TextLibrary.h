#pragma once
// Binding of the text library module (operations on tagged text, two job operations).
// A missing module or entry point leaves the text untouched and gives the failure
// result. ResolveAll() must run on the user-interface thread before the first
// reference-list loader thread; after it every call is safe from any thread.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/ModuleBinding.h"

class TextLibrary {
public:
    explicit TextLibrary(std::unique_ptr<SymbolSource> source = nullptr);

    bool IsLoaded() const { return m_source && m_source->IsLoaded(); }
    void Release();
    void ResolveAll();

    void StripTags(std::string& text);
    int StripTagsAndNormalize(std::string& text, int room);
    // nameWithGt is the tag name followed by '>', as "DEL>".
    int StripThisTag(std::string& text, std::string_view nameWithGt);
    void RemoveTagLeaveText(std::string& text, std::string_view name);
    void TrimWS(std::string& text);
    void ConvertXMLEntities(std::string& text);
    // Copies the text between the first startTag and its endTag into out (at most room
    // characters) when startTag comes before stopTag. Returns the offset in text at which
    // the next search continues, or nullopt when there is none.
    std::optional<std::size_t> GetWord(std::string_view text, std::size_t from, std::string& out,
                                       std::string_view startTag, std::string_view endTag,
                                       std::string_view stopTag, int room);
    // The same without copying the text first (a whole list file is searched this way
    // call after call).
    std::optional<std::size_t> GetWord(const std::string& text, std::size_t from, std::string& out,
                                       std::string_view startTag, std::string_view endTag,
                                       std::string_view stopTag, int room);
    std::optional<std::size_t> GetWord(const char* text, std::size_t from, std::string& out,
                                       std::string_view startTag, std::string_view endTag,
                                       std::string_view stopTag, int room);
    bool ProcCopySection(std::string_view source, std::string_view destination);
    void GenPullTable(std::string_view jobFolder);

private:
    // text[length] is NUL.
    std::optional<std::size_t> GetWordIn(const char* text, std::size_t length, std::size_t from, std::string& out,
                                         std::string_view startTag, std::string_view endTag,
                                         std::string_view stopTag, int room);

    std::unique_ptr<SymbolSource> m_source;
    EntryPoint m_stripTags{"StripTags"};
    EntryPoint m_stripTagsAndNormalize{"StripTagsAndNormalize"};
    EntryPoint m_stripThisTag{"StripThisTag"};
    EntryPoint m_removeTagLeaveText{"RemoveTagLeaveText"};
    EntryPoint m_trimWS{"TrimWS"};
    EntryPoint m_convertXMLEntities{"ConvertXMLEntities"};
    EntryPoint m_getWord{"GetWord"};
    EntryPoint m_procCopySection{"ProcCopySection"};
    EntryPoint m_genPullTable{"GenPullTable"};
};

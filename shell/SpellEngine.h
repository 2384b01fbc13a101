#pragma once
// Binding of the spelling engine module. A missing module or entry point gives -24
// (OptionsDlg -12); GetMainLexPath and SetDialogOrigin then do nothing. Results are
// 16-bit signed numbers, except that of CheckBlockDlg.
#include <memory>
#include <string>
#include <string_view>

#include "shell/ModuleBinding.h"

class SpellEngine {
public:
    static constexpr int kUnavailable = -24;
    static constexpr int kOptionsUnavailable = -12;
    // The room of a replacement and of the check dialog's text, terminator included.
    static constexpr int kWordRoom = 211;

    explicit SpellEngine(std::unique_ptr<SymbolSource> source = nullptr);

    bool IsLoaded() const { return m_source && m_source->IsLoaded(); }
    void Release();

    int SetRegTreeName(std::string_view treeName);
    int GetSid();
    // Empty when the engine gives none.
    std::string GetMainLexPath();
    int SetMainLexPath(std::string_view folder);
    int SetHelpFile(std::string_view helpFile);
    // 0 correct, negative an error, bit 2 set: replacement holds the word to use.
    int CheckWord(int sid, std::string_view word, std::string& replacement);
    void SetDialogOrigin(int x, int y);
    // The text is at most kWordRoom - 1 characters; the user's correction comes back in it.
    long CheckBlockDlg(void* owner, std::string& text);
    int OptionsDlg(void* owner);

private:
    std::unique_ptr<SymbolSource> m_source;
    EntryPoint m_setRegTreeName{"SSCE_SetRegTreeName"};
    EntryPoint m_getSid{"SSCE_GetSid"};
    EntryPoint m_getMainLexPath{"SSCE_GetMainLexPath"};
    EntryPoint m_setMainLexPath{"SSCE_SetMainLexPath"};
    EntryPoint m_setHelpFile{"SSCE_SetHelpFile"};
    EntryPoint m_checkWord{"SSCE_CheckWord"};
    EntryPoint m_setDialogOrigin{"SSCE_SetDialogOrigin"};
    EntryPoint m_checkBlockDlg{"SSCE_CheckBlockDlg"};
    EntryPoint m_optionsDlg{"SSCE_OptionsDlg"};
};

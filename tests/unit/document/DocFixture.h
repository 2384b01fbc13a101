#pragma once
// A text buffer loaded with a fresh SECTION.INI (written from the built-in set into a
// temporary INI folder), and a builder that turns a markup string into entries and
// markers the way the file reader does.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "TestSupport.h"
#include "document/TSGMLBuffer.h"
#include "document/TableGridHooks.h"
#include "platform/FontCatalog.h"
#include "platform/Prompt.h"
#include "shell/AppIni.h"
#include "shell/Services.h"

// A buffer that records its change notifications.
class RecordingBuffer : public TSGMLBuffer {
public:
    struct Change {
        long count;
        long position;
        bool operator==(const Change&) const = default;
    };
    void OnTextChanged(long count, long position) override { changes.push_back({count, position}); }
    std::vector<Change> changes;
};

// A grid whose cell search answers from a script.
class ScriptedGrid : public TableGridHooks {
public:
    void HideWindow() override {}
    void ShowWindow() override {}
    void InvalidateLayout() override {}
    std::vector<std::string> TailoringTagOptions() const override { return {}; }
    int FindText(const std::string& text, std::uint32_t) override {
        searched.push_back(text);
        if (answers.empty()) return 0;
        int r = answers.front();
        answers.erase(answers.begin());
        return r;
    }
    void OnEntryDestroyed() override {}

    std::vector<int> answers;           // one per search, 0 once used up
    std::vector<std::string> searched;
};

class DocFixture : public ::testing::Test {
protected:
    DocFixture();
    ~DocFixture() override;
    void SetUp() override;

    // Replaces the document by a fresh, empty one with the definitions loaded anew, for
    // tables of cases that each need their own document.
    void Reset();

    // Builds the document from markup such as "<SEC><TXT>a<DEL>b</DEL></TXT></SEC>":
    // every known tag becomes an entry and its marker, everything else plain text; then
    // relinks and marks the entries inside ADD and DEL elements.
    void Build(std::string_view markup);
    // The n-th entry (from 0) whose tag text (document-type form) equals tagText.
    StackEntry* Entry(std::string_view tagText, int nth = 0) const;
    // The position of that entry's marker in the text; -1 when it is not there.
    long Pos(std::string_view tagText, int nth = 0) const;
    long PosOf(const StackEntry* entry) const;
    // The text with each marker written as its tag, "<?>" for one naming no entry.
    std::string Readable() const { return Show(doc.View()); }
    std::string Show(std::string_view bytes) const;
    std::string Range(long from, long to) const { return Show(doc.View().substr(from, to - from)); }
    // Marks a definition hidden, as the view switches do.
    void Hide(std::string_view name);

    ScopedUserHome home;
    TempDir iniDir;
    AppIni ini;
    std::unique_ptr<kv::FixedFontCatalog> fonts;
    kv::RecordingPrompt prompt;
    ScopedServices services;
    std::vector<std::unique_ptr<ScriptedGrid>> grids;   // outlive the entries that carry them
    RecordingBuffer doc;

    ScriptedGrid* NewGrid();

private:
    CoreServices MakeServices();
};

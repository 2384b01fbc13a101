#pragma once
// A tag stack loaded with a fresh SECTION.INI (written from the built-in set into a
// temporary INI folder), and a helper that adds the tags of a markup text in order.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "TestSupport.h"
#include "document/StackEntry.h"
#include "document/TSGMLStack.h"
#include "document/TableGridHooks.h"
#include "platform/FontCatalog.h"
#include "platform/Prompt.h"
#include "shell/AppIni.h"
#include "shell/Services.h"

// A grid that records what the model tells it.
class FakeGrid : public TableGridHooks {
public:
    explicit FakeGrid(std::vector<std::string> options = {}) : options(std::move(options)) {}
    void HideWindow() override { ++hidden; }
    void ShowWindow() override { ++shown; }
    void InvalidateLayout() override { ++invalidated; }
    std::vector<std::string> TailoringTagOptions() const override { return options; }
    int FindText(const std::string&, std::uint32_t) override { return 0; }
    void OnEntryDestroyed() override { ++destroyed; }

    std::vector<std::string> options;
    int hidden = 0, shown = 0, invalidated = 0, destroyed = 0;
};

class SectionStackTest : public ::testing::Test {
protected:
    SectionStackTest() : ini(nullptr), fonts(kv::FixedFontCatalog::Standard()), services(MakeServices()) {
        ini.SetIniFolder(iniDir.Path());
        StackEntry::ResetRevisionStyleCache();
    }
    ~SectionStackTest() override { StackEntry::ResetRevisionStyleCache(); }

    void SetUp() override {
        // Writing the built-in set is slow: it is written once a run and copied.
        static std::string written;
        if (!written.empty()) iniDir.Write("SECTION.INI", written);
        ASSERT_TRUE(stack.LoadFromIni(ini, "SECTION.INI", *fonts));
        if (written.empty()) written = iniDir.Read("SECTION.INI");
        ASSERT_FALSE(written.empty());
    }

    // Adds every "<...>" of the text (the text between tags is ignored); one entry per
    // tag, none for an unknown name.
    std::vector<StackEntry*> Add(std::string_view markup) {
        std::vector<StackEntry*> out;
        std::size_t i = 0;
        while ((i = markup.find('<', i)) != std::string_view::npos) {
            std::size_t end = markup.find('>', i);
            if (end == std::string_view::npos) break;
            out.push_back(stack.AddTag(markup.substr(i, end - i + 1)));
            i = end + 1;
        }
        return out;
    }

    ScopedUserHome home;
    TempDir iniDir;
    AppIni ini;
    std::unique_ptr<kv::FixedFontCatalog> fonts;
    kv::RecordingPrompt prompt;
    ScopedServices services;
    std::vector<std::unique_ptr<FakeGrid>> grids;   // outlive the entries that carry them
    TSGMLStack stack;

    FakeGrid* NewGrid(std::vector<std::string> options = {}) {
        grids.push_back(std::make_unique<FakeGrid>(std::move(options)));
        return grids.back().get();
    }

private:
    CoreServices MakeServices() {
        CoreServices s;
        s.prompt = &prompt;
        return s;
    }
};

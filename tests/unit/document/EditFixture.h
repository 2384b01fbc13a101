#pragma once
// A document loaded with a fresh SECTION.INI and built from markup, for the tests of
// the editing operations and the undo list. The document is writable.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "TestSupport.h"
#include "document/CKVEditorDoc.h"
#include "platform/FontCatalog.h"
#include "platform/Prompt.h"
#include "shell/AppIni.h"
#include "shell/Services.h"

class EditFixture : public ::testing::Test {
protected:
    EditFixture();
    ~EditFixture() override;
    void SetUp() override;

    // "<SEC><TXT>a</TXT></SEC>": known tags become entries and markers, the rest text;
    // then relinks and recomputes the revision flags.
    void Build(std::string_view markup);
    // The text with each marker written as its tag ("<?>" for one naming no entry).
    std::string Readable() const;
    // One line per entry: tag, parent's name and partner's tag.
    std::string Links() const;
    // The position of the first occurrence of a plain text (after a start), -1 if none.
    long Find(std::string_view plain, long from = 0) const;
    // The position of the n-th marker of a tag text such as "</DEL>".
    long PosOfTag(std::string_view tagText, int nth = 0) const;

    ScopedUserHome home;
    TempDir iniDir;
    AppIni ini;
    std::unique_ptr<kv::FixedFontCatalog> fonts;
    kv::RecordingPrompt prompt;
    ScopedServices services;
    CKVEditorDoc doc;

private:
    CoreServices MakeServices();
};

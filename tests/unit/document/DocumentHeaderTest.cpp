/*
 * Checks how the two header forms, DOCTYPE and XML, are recognised, and what opening and saving
 * then do with them. ParseHeader returns the header's length up to the root tag, with 0 for a
 * refusal, and hands back the kind, the INI name and the root tag. The kind leads to a default
 * INI, which takes over when the named file may not be used. The last tests open real files in
 * temporary folders to see which INI is chosen, what the user is told, and that settings files
 * keep their bytes.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "DocumentTestEnv.h"
#include "SaveTestSupport.h"
#include "document/CKVEditorDoc.h"
#include "platform/Paths.h"

namespace {

// This declaration is 45 characters long, the length expected wherever the root tag follows it
// directly.
const std::string kXmlDecl = "<?xml version=\"1.0\" encoding=\"windows-1252\"?>";
// The line breaks on both sides belong to the header, so the full size of this string is added to
// the 45.
const std::string kStyleSheet = "\r\n<?xml-stylesheet type=\"text/xsl\" href=\"https://www.korvane.example/s.xsl\"?>\r\n";

std::string XmlRoot(const std::string& kind, const std::string& schemaKind) {
    // The host holds the maker's word too: the schema's file name must still be found.
    return "<" + kind +
           " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
           "xsi:noNamespaceSchemaLocation=\"https://www.korvane.example/kvdownloads/xml/korvane" +
           schemaKind + ".xsd\">";
}

// A length of 0 marks a header that must be refused. In such rows kind, ini and root are not
// compared, while xml is checked in all rows.
struct HeaderCase {
    const char* label;
    std::string text;
    long length;
    const char* kind;
    const char* ini;
    std::string root;
    bool xml;
};

} // namespace

TEST(DocumentHeaderTest, ParsesBothFormsAndRefusesTheRest) {
    const std::string secRoot = XmlRoot("SEC", "SEC");
    // A root start tag whose ">" stands `reach` characters after its "<".
    auto rootOfReach = [](std::size_t reach) {
        // The opening part has 23 characters. A reach of 199 adds 176 blanks and makes a tag of
        // 200 characters, which is accepted; one blank more is refused.
        const std::string start = "<SEC x=\"korvaneSEC.xsd\"";
        return start + std::string(reach - start.size(), ' ') + ">";
    };
    const std::string wide = rootOfReach(200);
    const std::string near = rootOfReach(199);
    // The expected length runs up to the "<" of the root tag: the plain section header has 35
    // characters, and a line break after it makes 37. Paired rows probe the limits, such as a kind
    // of 11 letters that passes and one of 12 that does not. Anything in front of the header, even
    // a blank or a byte order mark, leads to refusal.
    const HeaderCase cases[] = {
        {"section", "<!DOCTYPE SEC SYSTEM \"SECTION.INI\"><SEC>", 35, "SEC", "SECTION.INI", "<SEC>", false},
        {"section crlf", "<!DOCTYPE SEC SYSTEM \"SECTION.INI\">\r\n<SEC>\r\n<TXT>", 37, "SEC", "SECTION.INI", "<SEC>", false},
        {"document", "<!DOCTYPE DOC SYSTEM \"DOCUMENT.INI\"><DOC>", 36, "DOC", "DOCUMENT.INI", "<DOC>", false},
        {"other", "<!DOCTYPE OTH SYSTEM \"OTHER.INI\"><OTH>", 33, "OTH", "OTHER.INI", "<OTH>", false},
        {"wrong root", "<!DOCTYPE SEC SYSTEM \"SECTION.INI\"><DOC>", 0, "", "", "", false},
        {"one bracket", "<!DOCTYPE SEC SYSTEM \"SECTION.INI\">", 0, "", "", "", false},
        {"no ini", "<!DOCTYPE SEC SYSTEM SECTION.INI><SEC>", 0, "", "", "", false},
        {"kind of 11", "<!DOCTYPE ABCDEFGHIJK SYSTEM \"X.INI\"><ABCDEFGHIJK>", 37, "ABCDEFGHIJK", "X.INI",
         "<ABCDEFGHIJK>", false},
        {"kind of 12", "<!DOCTYPE ABCDEFGHIJKL SYSTEM \"X.INI\"><ABCDEFGHIJKL>", 0, "", "", "", false},
        {"ini of 93", "<!DOCTYPE SEC SYSTEM \"" + std::string(89, 'A') + ".INI\"><SEC>", 0, "", "", "", false},
        {"lower case", "<!doctype SEC SYSTEM \"SECTION.INI\"><SEC>", 0, "", "", "", false},
        {"leading blank", " <!DOCTYPE SEC SYSTEM \"SECTION.INI\"><SEC>", 0, "", "", "", false},
        {"byte order mark", "\xEF\xBB\xBF<!DOCTYPE SEC SYSTEM \"SECTION.INI\"><SEC>", 0, "", "", "", false},
        {"comment", "<!-- x --><!DOCTYPE SEC SYSTEM \"SECTION.INI\"><SEC>", 0, "", "", "", false},
        {"xml", kXmlDecl + secRoot, 45, "SEC", "SECTION.INI", secRoot, true},
        {"xml style sheet", kXmlDecl + kStyleSheet + secRoot, static_cast<long>(45 + kStyleSheet.size()), "SEC",
         "SECTION.INI", secRoot, true},
        {"xml unknown kind", kXmlDecl + XmlRoot("ABC", "ABC"), 0, "ABC", "", "", true},
        {"xml no schema", kXmlDecl + "<SEC>", 0, "", "", "", false},
        {"xml byte order mark", "\xEF\xBB\xBF" + kXmlDecl + secRoot, 0, "", "", "", false},
        {"xml root too wide", kXmlDecl + wide, 0, "SEC", "SECTION.INI", "", true},
        {"xml root just fits", kXmlDecl + near, 45, "SEC", "SECTION.INI", near, true},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.label);
        CKVEditorDoc doc;
        std::string kind, ini, root;
        EXPECT_EQ(doc.ParseHeader(c.text, kind, ini, root), c.length);
        // The form can be set although the header is refused: a schema of unknown kind still
        // leaves the document marked as XML with length 0. An XML declaration without a schema
        // leaves it false.
        EXPECT_EQ(doc.m_bXmlForm, c.xml);
        if (c.length > 0) {
            EXPECT_EQ(kind, c.kind);
            EXPECT_EQ(ini, c.ini);
            EXPECT_EQ(root, c.root);
        }
    }
}

TEST(DocumentHeaderTest, SchemaNameIgnoresCase) {
    CKVEditorDoc doc;
    std::string kind, ini, root;
    const std::string text = kXmlDecl + "<SEC xsi:noNamespaceSchemaLocation=\"https://h/kvdownloads/xml/korvanesec.XSD\">";
    EXPECT_EQ(doc.ParseHeader(text, kind, ini, root), 45);
    // The kind comes back in capitals although the schema file is named "korvanesec.XSD".
    EXPECT_EQ(kind, "SEC");
    EXPECT_EQ(ini, "SECTION.INI");
}

TEST(DocumentHeaderTest, KindAndIniNames) {
    EXPECT_EQ(CKVEditorDoc::KindForIniName("section.ini"), "SEC");
    EXPECT_EQ(CKVEditorDoc::KindForIniName("DOCUMENT.INI"), "DOC");
    // Unknown INI names fall back to OTH, so the two mappings do not undo each other: CUSTOM.INI
    // gives OTH, and OTH gives OTHER.INI. INI names match in any letter case, but kinds must be
    // written in capitals, as the last check shows.
    EXPECT_EQ(CKVEditorDoc::KindForIniName("CUSTOM.INI"), "OTH");
    EXPECT_EQ(CKVEditorDoc::IniNameForKind("SEC"), "SECTION.INI");
    EXPECT_EQ(CKVEditorDoc::IniNameForKind("OTH"), "OTHER.INI");
    EXPECT_EQ(CKVEditorDoc::IniNameForKind("sec"), "");
}

TEST(DocumentHeaderTest, KeepsHeaderOnlyForTheSameFormAndSectionDoctype) {
    DocumentTestEnv env;
    struct Case {
        long length;
        bool xmlForm, useXml, batchSave, keeps;
    };
    // The stored header is kept when its form agrees with the setting, its length fits that form
    // and no batch save is running. An XML header of 35 characters fails, being shorter than the
    // declaration alone.
    const Case cases[] = {
        {35, false, false, false, true},  // section, document-type form
        {36, false, false, false, false}, // document file: rewritten each time
        {33, false, false, false, false},
        {35, false, true, false, false},  // the setting changed: converted
        {45, true, true, false, true},
        {35, true, true, false, false},
        {45, true, false, false, false},
        {35, false, false, true, false},  // batch save
        {0, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        CKVEditorDoc doc;
        doc.m_nHeaderLength = c.length;
        doc.m_bXmlForm = c.xmlForm;
        env.program.useXmlFormat = c.useXml;
        env.switches.batchSave = c.batchSave;
        EXPECT_EQ(doc.KeepsHeaderOnSave(), c.keeps);
    }
}

TEST(DocumentHeaderTest, HeaderNamingAPathOpensWithTheDefaultIni) {
    DocumentTestEnv env;
    const std::string path = env.work.Write(
        "a.sec", "<!DOCTYPE SEC SYSTEM \"../evil/SECTION.INI\"><SEC><TXT>x</TXT></SEC>");
    CKVEditorDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(path));
    // The kind SEC decides on SECTION.INI, and the file opens with its text in spite of the
    // rejected name.
    EXPECT_EQ(doc.m_szIniName, "SECTION.INI");
    EXPECT_GT(doc.Count(), 0);
    ASSERT_EQ(env.prompt.shown.size(), 1u);
    EXPECT_NE(env.prompt.shown[0].text.find("../evil/SECTION.INI"), std::string::npos);
    // The named path could be resolved against the document's folder or the INI folder, so both
    // places are checked for anything created there.
    EXPECT_FALSE(kv::FolderExists(env.work.Path() + "/../evil"));
    EXPECT_FALSE(kv::FileExists(env.iniDir.Path() + "/../evil/SECTION.INI"));
    EXPECT_TRUE(kv::FileExists(env.iniDir.File("SECTION.INI")));

    // Hidden batch modes say nothing.
    env.switches.hidden = true;
    CKVEditorDoc quiet;
    const std::string other = env.work.Write("b.sec", "<!DOCTYPE DOC SYSTEM \"/etc/x.ini\"><DOC></DOC>");
    ASSERT_TRUE(quiet.OnOpenDocument(other));
    EXPECT_EQ(quiet.m_szIniName, "DOCUMENT.INI");
    // The count is still 1, from the first document, although the second header was replaced too.
    EXPECT_EQ(env.prompt.shown.size(), 1u);
}

// A header may name any bare INI file, but only a tag-definition file is used: the
// program's settings files, and any other existing file without CODES, are never
// written into; the kind's own INI takes their place, with a message (none in the
// hidden batch modes). A missing file is created with the built-in set.
TEST(DocumentHeaderTest, HeaderNamingAFileWithoutTagDefinitionsOpensWithTheKindsIni) {
    const std::string kRegistry = "[FrontEnd\\Settings]\r\nLastSearch=x\r\n";
    const std::string kSettings = "[KVEditor]\r\nVALIDATE=0\r\n";
    const std::string kNotes = "[Notes]\r\nline=1\r\n";
    enum Where { Nowhere, ConfigFolder, IniFolder };
    struct Case {
        const char* label;
        const char* kind;
        // This spelling may differ in letter case from the file on disk: KVSGML.INI in the header
        // must still be recognised as the settings file kvsgml.ini.
        const char* iniName;       // as the header names it
        Where where;               // where a file of that name is put first
        // Name of the file to put in place and to look for afterwards; bytes is null where nothing
        // is put first.
        const char* file;
        const std::string* bytes;
        const char* used;          // the INI the document ends with
        bool hidden;
    };
    const Case cases[] = {
        {"settings store", "SEC", "registry.ini", ConfigFolder, "registry.ini", &kRegistry, "SECTION.INI", false},
        {"settings store, batch search", "SEC", "registry.ini", ConfigFolder, "registry.ini", &kRegistry,
         "SECTION.INI", true},
        {"program settings", "DOC", "KVSGML.INI", IniFolder, "kvsgml.ini", &kSettings, "DOCUMENT.INI", false},
        {"settings name not there yet", "SEC", "kvsgml.ini", Nowhere, "kvsgml.ini", nullptr, "SECTION.INI", false},
        {"another file without CODES", "OTH", "notes.ini", IniFolder, "notes.ini", &kNotes, "OTHER.INI", false},
        {"a new tag-definition file", "SEC", "FRESH.INI", Nowhere, "FRESH.INI", nullptr, "FRESH.INI", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A new environment for each row, because an INI file created or a message shown by one
        // row would upset the next.
        DocumentTestEnv env;
        env.switches.hidden = c.hidden;
        // For rows with nowhere to put a file, this is the place in the INI folder where a new one
        // would appear.
        const std::string file =
            (c.where == ConfigFolder ? env.home.ConfigDir() + "/korvane/" : env.iniDir.Path() + "/") + c.file;
        if (c.where != Nowhere) {
            std::filesystem::create_directories(std::filesystem::path(file).parent_path());
            std::ofstream(file, std::ios::binary) << *c.bytes;
        }
        const std::string root = c.kind;
        const std::string path = env.work.Write("a.sec", "<!DOCTYPE " + root + " SYSTEM \"" + c.iniName + "\"><" +
                                                             root + "><TXT>x</TXT></" + root + ">");
        CKVEditorDoc doc;
        ASSERT_TRUE(doc.OnOpenDocument(path));
        EXPECT_EQ(doc.m_szIniName, c.used);
        // A usable set of definitions must be loaded whichever INI was chosen.
        EXPECT_NE(doc.Find("TXT"), nullptr);
        const bool replaced = std::string(c.used) != c.iniName;
        if (c.where != Nowhere) {
            // An existing file must keep its exact bytes, so adding missing sections to it would
            // fail here.
            EXPECT_EQ(ReadBytes(file), *c.bytes);
        } else {
            // A missing file is created when its name is accepted, as with FRESH.INI. The reserved
            // name kvsgml.ini must not come into being just because a header mentions it.
            EXPECT_EQ(kv::FileExists(file), !replaced);
        }
        // Replacing the INI is silent in the hidden modes, and an accepted name gives no reason
        // for a message.
        if (c.hidden || !replaced) {
            EXPECT_TRUE(env.prompt.shown.empty());
        } else {
            ASSERT_EQ(env.prompt.shown.size(), 1u);
            EXPECT_EQ(env.prompt.shown[0].text, "The document header of " + path +
                                                    " names the tag definition file \"" + c.iniName +
                                                    "\", which is not a tag definition file. The file is opened "
                                                    "with " + c.used + ".");
        }
    }
}

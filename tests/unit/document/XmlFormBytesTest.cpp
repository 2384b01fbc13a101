// Bytes that the XML form cannot carry as they stand: control bytes without any XML 1.0
// form are blanked on reading (and logged), the bytes windows-1252 leaves undefined are
// written as character references and read back as the bytes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "DocumentTestEnv.h"
#include "DumpDocument.h"
#include "SaveTestSupport.h"
#include "document/CKVEditorDoc.h"
#include "document/DocumentWriter.h"

namespace {

const std::string kXmlHeader = "<?xml version=\"1.0\" encoding=\"windows-1252\"?>";
const std::string kXmlRoot = DocumentWriter::XmlRootStartTag("SEC");
constexpr const char* kNoXmlFormLine = "One or more control codes that XML cannot hold converted to spaces";
constexpr const char* kMarkerBytesLine =
    "One or more control codes (Ctrl-A, Ctrl-B, Ctrl-C or Ctrl-D) converted to spaces";

bool XmllintAvailable() { return std::system("command -v xmllint >/dev/null 2>&1") == 0; }

// The bytes an XML 1.0 reader refuses in a windows-1252 file.
std::string ForbiddenBytesIn(const std::string& bytes) {
    std::string found;
    for (char c : bytes) {
        const unsigned char u = static_cast<unsigned char>(c);
        const bool control = u < 32 && u != '\t' && u != '\n' && u != '\r';
        const bool undefined = u == 0x81 || u == 0x8D || u == 0x8F || u == 0x90 || u == 0x9D;
        if (control || undefined) found += std::to_string(u) + " ";
    }
    return found;
}

} // namespace

class XmlFormBytesTest : public ::testing::Test {
protected:
    void SetUp() override {
        DocumentWriter::ResetRunCache();
        env.program.addTextLineBreaks = false;
        env.program.useXmlFormat = true;
        env.program.convertHex14ForXml = true;
    }
    void TearDown() override { DocumentWriter::ResetRunCache(); }

    std::unique_ptr<CKVEditorDoc> Open(const std::string& path) {
        auto doc = std::make_unique<CKVEditorDoc>();
        EXPECT_TRUE(doc->OnOpenDocument(path)) << path;
        doc->m_saveHooks.validator = nullptr;
        return doc;
    }
    std::string Log() const { return ReadBytes(env.work.File("tagfix.log")); }

    DocumentTestEnv env;
};

TEST_F(XmlFormBytesTest, XmlFormSavesAreWellFormedAndReadBackTheSame) {
    std::string allNoForm;
    for (int b : {6, 7, 8, 11, 12, 14, 15, 16, 17, 18, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31})
        allNoForm += static_cast<char>(b);
    struct Case {
        const char* name;
        std::string body;       // after the root start tag
        bool xmlFile;           // the file read is in the XML form
        std::string saved;      // expected in the first save
        std::string text;       // the text after reading the save again
        const char* logLine;    // expected in tagfix.log, or none
    };
    const Case cases[] = {
        {"bell", "<TXT>bell\x07</TXT></SEC>", false, "<TXT>bell </TXT>", "[SEC][TXT]bell [/TXT][/SEC]",
         kNoXmlFormLine},
        {"every byte without a form", "<TXT>a" + allNoForm + "b</TXT></SEC>", false,
         "<TXT>a" + std::string(allNoForm.size(), ' ') + "b</TXT>",
         "[SEC][TXT]a" + std::string(allNoForm.size(), ' ') + "b[/TXT][/SEC]", kNoXmlFormLine},
        {"undefined bytes", "<TXT>a\x81 b\x8D c\x8F d\x90 e\x9D</TXT></SEC>", false,
         "<TXT>a&#129; b&#141; c&#143; d&#144; e&#157;</TXT>", "[SEC][TXT]a\x81 b\x8D c\x8F d\x90 e\x9D[/TXT][/SEC]",
         nullptr},
        {"undefined bytes from the XML form", "<TXT>a&#129;b&amp;#129;</TXT></SEC>", true,
         "<TXT>a&#129;b&amp;#129;</TXT>", "[SEC][TXT]a\x81" "b&#129;[/TXT][/SEC]", nullptr},
        {"undefined byte in an attribute", "<TXT><URL HREF=\"x\x81y\">u</URL></TXT></SEC>", false,
         "HREF=\"x&#129;y\"", "[SEC][TXT][URL]u[/URL][/TXT][/SEC]", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(env.work.File("tagfix.log").c_str());
        const std::string path = env.work.Write(
            "bytes.sec", c.xmlFile ? kXmlHeader + kXmlRoot + c.body : kSectionHeader + "<SEC>" + c.body);
        std::string first;
        {
            auto doc = Open(path);
            ASSERT_TRUE(doc->OnSaveDocument());
            first = ReadBytes(path);
        }
        EXPECT_NE(first.find(c.saved), std::string::npos) << first;
        EXPECT_EQ(ForbiddenBytesIn(first), "") << first;
        if (c.logLine) {
            EXPECT_NE(Log().find(c.logLine), std::string::npos) << Log();
        }
        if (XmllintAvailable()) {
            const std::string command = "xmllint --noout '" + path + "' 2>&1";
            EXPECT_EQ(std::system(command.c_str()), 0) << first;
        }
        auto again = Open(path);
        EXPECT_EQ(DumpText(*again), c.text);
        ASSERT_TRUE(again->OnSaveDocument());
        EXPECT_EQ(ReadBytes(path), first);
    }
}

TEST_F(XmlFormBytesTest, BytesWithMeaningsInTheTextAreKeptAndTheDocumentTypeFormStaysRaw) {
    env.program.useXmlFormat = false;
    // 5, 19 and 20 hold table rows, tabs and hard breaks; 9 is text. The undefined bytes
    // are plain characters of the document-type form, and the text of a reference to one
    // stays text.
    const std::string body = "<SEC><TXT>a\x05" "b\x13" "c\x14" "d\te\x81 &amp;#129;</TXT></SEC>";
    const std::string path = env.work.Write("kept.sec", kSectionHeader + body);
    auto doc = Open(path);
    EXPECT_EQ(DumpText(*doc), "[SEC][TXT]a{ROW}b{TAB}c{BR}d{x09}e\x81 &#129;[/TXT][/SEC]");
    EXPECT_EQ(Log(), "");
    ASSERT_TRUE(doc->OnSaveDocument());
    const std::string saved = ReadBytes(path);
    EXPECT_NE(saved.find("e\x81 &amp;#129;"), std::string::npos) << saved;
    auto again = Open(path);
    EXPECT_EQ(DumpText(*again), DumpText(*doc));
}

TEST_F(XmlFormBytesTest, WithoutTheHex14SettingTheXmlFormWritesTheBytesRaw) {
    env.program.convertHex14ForXml = false;
    auto doc = Open(env.work.Write("raw.sec", kSectionHeader + "<SEC><TXT>a\x81" "b</TXT></SEC>"));
    EXPECT_NE(WriteToString(*doc).find("<TXT>a\x81" "b</TXT>"), std::string::npos);
}

TEST_F(XmlFormBytesTest, IncludeFilesFollowTheSameByteRules) {
    env.program.useXmlFormat = false;
    env.work.Write("inc.sec", kSectionHeader + "<SEC><TXT>in\x07" "c\x01</TXT></SEC>");
    const std::string path =
        env.work.Write("main.sec", kSectionHeader + "<SEC><PRT><&INC FILE=inc.sec><TXT>m</TXT></PRT></SEC>");
    auto doc = Open(path);
    const std::string text = DumpText(*doc);
    EXPECT_NE(text.find("[TXT]in c [/TXT]"), std::string::npos) << text;
    const std::string log = Log();
    EXPECT_NE(log.find(kNoXmlFormLine), std::string::npos) << log;
    EXPECT_NE(log.find(kMarkerBytesLine), std::string::npos) << log;
}

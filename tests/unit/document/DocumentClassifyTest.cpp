/*
 * Feeds paths to a document and checks what it concludes from them: validation log, reference
 * type, report kind, title and location. The print-configuration function of the settings module
 * is replaced by a fake that notes its arguments in one global and writes two known words into the
 * caller's record. The fixture clears that global before a test, so call counts start at zero. The
 * last tests cover the layout hooks and the values a new document starts with.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "DocumentTestEnv.h"
#include "document/CKVEditorDoc.h"
#include "shell/ModuleBinding.h"
#include "shell/SettingsLibrary.h"

namespace {

// What the print-configuration reader of the settings module was asked.
struct PrintConfigCall {
    int calls = 0;
    int isJob = -1;
    std::string folderName, folderPath, configName;
};
PrintConfigCall g_call;

extern "C" int FakeReadPrntCnfg(int isJob, int, const char* folderName, const char* folderPath, const char*,
                                void* record1024, void*, int, const char* configName, int) {
    ++g_call.calls;
    g_call.isJob = isJob;
    // The arguments are copied into strings, so the checks do not depend on how long the caller's
    // buffers live.
    g_call.folderName = folderName;
    g_call.folderPath = folderPath;
    g_call.configName = configName;
    auto* bytes = static_cast<unsigned char*>(record1024);
    // Read as little-endian 32-bit words, these bytes are 0x12345678 and 2, the values the Jobs
    // test expects in m_dwPrintConfig. They end at offset 928 of the record.
    const unsigned char words[8] = {0x78, 0x56, 0x34, 0x12, 0x02, 0x00, 0x00, 0x00};
    std::memcpy(bytes + 920, words, sizeof words);
    return 1;
}

std::unique_ptr<SettingsLibrary> FakeSettings() {
    std::map<std::string, void*, std::less<>> symbols{
        {"ReadPrntCnfg", reinterpret_cast<void*>(&FakeReadPrntCnfg)}};
    return std::make_unique<SettingsLibrary>(std::make_unique<StaticModule>(std::move(symbols)));
}

} // namespace

class DocumentClassifyTest : public ::testing::Test {
protected:
    void SetUp() override { g_call = {}; }
    // Declared ahead of env, which receives the raw pointer: members are destroyed in reverse
    // order, so the library outlives its user.
    std::unique_ptr<SettingsLibrary> settings = FakeSettings();
    DocumentTestEnv env{settings.get()};
};

TEST_F(DocumentClassifyTest, ValidationLogByWholeName) {
    CKVEditorDoc a, b, c;
    a.ClassifyFile("/home/u/Jobs/Validate.LOG");
    EXPECT_TRUE(a.m_bIsValidateLog);
    EXPECT_FALSE(a.m_bRefTypeDoc);
    // The last path component must match as a whole. A name that merely ends in "validate.log"
    // does not count, while letter case and the kind of separator make no difference.
    b.ClassifyFile("/home/u/xvalidate.log");
    EXPECT_FALSE(b.m_bIsValidateLog);
    c.ClassifyFile("C:\\Work\\validate.log");   // a stored backslash path
    EXPECT_TRUE(c.m_bIsValidateLog);
}

TEST_F(DocumentClassifyTest, ReportUnderJobsFolderReadsItsPrintConfiguration) {
    CKVEditorDoc doc;
    doc.ClassifyFile("/srv/Jobs/Job1/Reports/REFVER.RPT");
    EXPECT_EQ(doc.GetReportKind(), 4);
    EXPECT_TRUE(doc.m_bRefTypeDoc);
    // Index -1 asks about the document's own report, here kind 4. On a document without a report
    // the same index gives a null key tag, as ReportTables checks.
    EXPECT_STREQ(doc.GetReportKeyTag(-1, false), "RID");
    EXPECT_EQ(doc.GetReportSearchFlag(-1), 1);
    ASSERT_EQ(g_call.calls, 1);
    EXPECT_EQ(g_call.isJob, 1);
    // The case is kept: the folder is opened on a case-sensitive file system.
    EXPECT_EQ(g_call.folderName, "Job1");
    // The folder passed on is the one directly under Jobs, although the file lies deeper, in its
    // Reports folder.
    EXPECT_EQ(g_call.folderPath, "/srv/Jobs/Job1");
    EXPECT_EQ(g_call.configName, "lastprnt.dft");
    EXPECT_EQ(doc.m_dwPrintConfig[0], 0x12345678u);
    EXPECT_EQ(doc.m_dwPrintConfig[1], 2u);
}

TEST_F(DocumentClassifyTest, ReportUnderMastersOrNowhere) {
    CKVEditorDoc master, loose;
    master.ClassifyFile("C:\\Masters\\M1\\sectver.rpt");
    EXPECT_EQ(master.GetReportKind(), 5);
    EXPECT_EQ(g_call.isJob, 0);
    EXPECT_EQ(g_call.folderName, "M1");
    // The backslashes of the path have become forward slashes, and the drive letter is kept.
    EXPECT_EQ(g_call.folderPath, "C:/Masters/M1");
    // The sectver report asks for no key tag when the flag is set.
    EXPECT_EQ(master.GetReportKeyTag(-1, true), nullptr);
    EXPECT_STREQ(master.GetReportKeyTag(-1, false), "SRF");

    // The master report above has already made one call, so the record is cleared before counting
    // for the loose file.
    g_call = {};
    loose.ClassifyFile("/tmp/reports/addrver.rpt");
    // The report is still recognised by its name. With no Jobs or Masters folder in the path there
    // is no configuration to ask for, and both words stay zero.
    EXPECT_EQ(loose.GetReportKind(), 0);
    EXPECT_EQ(g_call.calls, 0);
    EXPECT_EQ(loose.m_dwPrintConfig[0], 0u);
    EXPECT_EQ(loose.m_dwPrintConfig[1], 0u);
}

TEST_F(DocumentClassifyTest, ReferenceTypeNamesAndWholeReportNames) {
    struct Case {
        const char* path;
        bool refType;
        int report;
    };
    // Names are matched in any letter case but up to their end: "01090.Sec" counts and "01 42
    // 00.sec.bak" does not. Report names count as reference type too. The path without a separator
    // keeps the defaults, although its extension is the one accepted for "/j/list.REF".
    const Case cases[] = {
        {"/j/01 42 00.SEC", true, -1},
        {"/j/01 42 00.sec.bak", false, -1},
        {"/j/01420.sec", true, -1},
        {"/j/01090.Sec", true, -1},
        {"/j/RevRef.lst", true, -1},
        {"/j/list.REF", true, -1},
        {"/j/.ref", false, -1},          // four characters: too short
        {"/j/ubmlist.rpt", false, -1},   // a part of a report's name is no report
        {"/j/brktver.rpt", true, 1},
        {"/j/ttldiffs.rpt", true, 10},
        {"no-separator.ref", false, -1}, // not classified at all
        {"", false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        CKVEditorDoc doc;
        doc.ClassifyFile(c.path);
        EXPECT_EQ(doc.m_bRefTypeDoc, c.refType);
        EXPECT_EQ(doc.GetReportKind(), c.report);
    }
}

TEST_F(DocumentClassifyTest, ReportTables) {
    CKVEditorDoc doc;
    EXPECT_EQ(doc.GetReportKind(), -1);
    EXPECT_EQ(doc.GetReportSearchFlag(1), 0);
    EXPECT_EQ(doc.GetReportSearchFlag(11), 1);
    EXPECT_EQ(doc.GetReportSearchFlag(-1), 1);   // no report
    EXPECT_EQ(doc.GetReportKeyTag(11, false), nullptr);
    EXPECT_EQ(doc.GetReportKeyTag(-1, false), nullptr);
    EXPECT_STREQ(doc.GetReportKeyTag(1, false), "");
    EXPECT_STREQ(doc.GetReportKeyTag(9, true), "TST");
    // The kinds fit a count of right shifts less one: an empty mask needs none and gives -1, while
    // bit 20 runs into the limit of 11 and gives 10.
    doc.m_nReportKinds = 1u << 20;   // never more than 11 shifts
    EXPECT_EQ(doc.GetReportKind(), 10);
}

TEST_F(DocumentClassifyTest, ClassifyTakesTheViewOnlyRequestOnce) {
    env.switches.viewOnly = true;
    CKVEditorDoc first, second;
    first.ClassifyFile("/j/a.sec");
    EXPECT_TRUE(first.m_bReadOnlyRequest);
    // The switch is shared by the whole program, so it has to be cleared by the first document, or
    // the next file would become read only as well.
    EXPECT_FALSE(env.switches.viewOnly);
    second.ClassifyFile("/j/a.sec");
    EXPECT_FALSE(second.m_bReadOnlyRequest);
}

TEST_F(DocumentClassifyTest, TitleAndLocation) {
    CKVEditorDoc doc;
    doc.m_dwAccess = CKVEditorDoc::Access::ReadOnly;
    doc.UpdateTitle("/Data/Jobs/J1/Sec.SEC");
    EXPECT_EQ(doc.Title(), "/data/jobs/j1/sec.sec (READ ONLY)");
    // Location is 1 under Jobs, 0 under Masters and 2 elsewhere. Whole folder names are compared,
    // so "jobsx" further down yields 2.
    EXPECT_EQ(doc.m_nLocation, 1);

    doc.m_nBackupState = 4;   // a restored backup copy wins over read only
    doc.UpdateTitle("C:\\MASTERS\\M\\a.sec");
    EXPECT_EQ(doc.Title(), "c:\\masters\\m\\a.sec (BACKUP)");
    EXPECT_EQ(doc.m_nLocation, 0);

    doc.m_nBackupState = 0;
    doc.m_dwAccess = CKVEditorDoc::Access::ReadWrite;
    doc.UpdateTitle("/home/u/jobsx/a.sec");
    EXPECT_EQ(doc.Title(), "/home/u/jobsx/a.sec");
    EXPECT_EQ(doc.m_nLocation, 2);
    // The request alone adds the suffix, even though the access is still ReadWrite here.
    doc.m_bReadOnlyRequest = true;
    doc.UpdateTitle("/a.sec");
    EXPECT_EQ(doc.Title(), "/a.sec (READ ONLY)");
}

namespace {

class RecordingLayout : public DocumentLayoutHooks {
public:
    void OnTextChanged(long count, long position) override {
        lastCount = count;
        lastPosition = position;
    }
    long InvalidateLayout(long position) override {
        invalidated = position;
        return answer;
    }
    // The positions start at -1, which no call in the test passes, so a hook that was not reached
    // shows up.
    long lastCount = 0, lastPosition = -1, invalidated = -1, answer = 0;
};

} // namespace

TEST_F(DocumentClassifyTest, LayoutNotificationsGoToTheHooks) {
    CKVEditorDoc doc;
    EXPECT_EQ(doc.InvalidateLayoutLine(5), -1);   // no view yet: nothing happens
    EXPECT_FALSE(doc.m_bLayoutIncomplete);

    RecordingLayout layout;
    doc.SetLayoutHooks(&layout);
    doc.OnTextChanged(-3, 17);
    EXPECT_EQ(layout.lastCount, -3);
    EXPECT_EQ(layout.lastPosition, 17);

    // An answer of -1 from the hooks means that no line was invalidated, so the layout must not be
    // marked incomplete. The answer 7 below does mark it.
    layout.answer = -1;
    EXPECT_EQ(doc.InvalidateLayoutLine(40), -1);
    EXPECT_FALSE(doc.m_bLayoutIncomplete);
    layout.answer = 7;
    doc.InvalidateLayout(41);
    EXPECT_EQ(layout.invalidated, 41);
    EXPECT_TRUE(doc.m_bLayoutIncomplete);
}

TEST_F(DocumentClassifyTest, ConstructionDefaults) {
    {
        CKVEditorDoc doc;
        EXPECT_EQ(doc.m_szXmlEscapes, std::string("&<>\x14\x05"));
        EXPECT_EQ(doc.m_dwAccess, CKVEditorDoc::Access::ReadOnly);
        EXPECT_TRUE(doc.m_bBackupsAllowed);
        EXPECT_EQ(doc.m_nLocation, 2);
        EXPECT_FALSE(doc.m_hFile.IsOpen());
        EXPECT_FALSE(doc.IsModified());
        EXPECT_NE(doc.m_tLastBackup, 0);
    }
    // The final \x05 needs both settings, the conversion and the XML form; switching off either
    // one drops it. The constructor builds the set, hence a new document for each combination.
    env.program.convertHex14ForXml = false;
    CKVEditorDoc plain;
    EXPECT_EQ(plain.m_szXmlEscapes, std::string("&<>\x14"));
    env.program.convertHex14ForXml = true;
    env.program.useXmlFormat = false;
    CKVEditorDoc doctype;
    EXPECT_EQ(doctype.m_szXmlEscapes, std::string("&<>\x14"));
}

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "DocFixture.h"
#include "DocumentTestEnv.h"
#include "DumpDocument.h"
#include "document/CKVEditorDoc.h"
#include "document/StackEntry.h"
#include "document/Validation.h"
#include "resources/StringTable.h"
#include "shell/ProgramSettings.h"

namespace {

std::tm FixedTime() {
    std::tm t{};
    t.tm_year = 2024 - 1900;
    t.tm_mon = 2;
    t.tm_mday = 5;
    t.tm_wday = 2;
    t.tm_hour = 14;
    t.tm_min = 7;
    t.tm_sec = 9;
    return t;
}

// CR LF as a line end, byte 20 as {20}; anything else must not be a control byte.
std::string ShowLog(const std::string& log) {
    std::string out;
    for (std::size_t i = 0; i < log.size(); ++i) {
        const char c = log[i];
        if (c == '\r' && i + 1 < log.size() && log[i + 1] == '\n') continue;
        if (c == '\024') out += "{20}";
        else if (c == '\n') out += '\n';
        else if (static_cast<unsigned char>(c) < 32) out += "{ctl}";
        else out += c;
    }
    return out;
}

// The log body after its header: from the rule line on.
std::string Body(const std::string& readable) {
    const std::size_t at = readable.find("<TXT>=====");
    return at == std::string::npos ? readable : readable.substr(at);
}

// The finding and heading lines of a log, without the fixed header lines.
std::vector<std::string> FindingLines(const std::string& readable) {
    std::vector<std::string> lines;
    std::istringstream in(Body(readable));
    std::string line;
    int skipped = 0;
    while (std::getline(in, line)) {
        if (skipped < 4) { ++skipped; continue; }   // rule, path, date, blank lines
        if (line == "</DOC>") continue;
        lines.push_back(line);
    }
    return lines;
}

std::string GoldenPath(const std::string& name) {
    return std::string(KV_SOURCE_DIR) + "/tests/fixtures/validation/" + name;
}

std::string ReadGolden(const std::string& name) {
    std::ifstream in(GoldenPath(name), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

constexpr const char* kDocPath = "/jobs/j1/02 41 00.sec";

const char* const kValidSection =
    "<SEC><STL>CONCRETE</STL>\024"
    "<PRT><TTL>PART 1   GENERAL</TTL>\024"
    "<SPT><TTL>1.1   SUMMARY</TTL><TXT>Text.</TXT>\024"
    "<REF><ORG>ASTM</ORG><RID>C 33</RID><RTL>Aggregates</RTL></REF></SPT></PRT>"
    "<PRT><TTL>PART 2   PRODUCTS</TTL><SPT><TTL>2.1   MIXES</TTL><LST>a</LST><ITM>b</ITM></SPT></PRT>"
    "<PRT><TTL>PART 3   EXECUTION</TTL><PGE></PRT></SEC>";

// One of every finding, with headings written with and without titles.
const char* const kFindingsSection =
    "<SEC><PRT><TTL>PART1   GENERAL</TTL>"
    "<SPT><TXT>x</TXT></ITM></SPT>"
    "<SPT><TTL>1.2  SUBMITTALS</TTL>"
    "<REF><ORG>ASTM</ORG><RID>A</RID><RID>B</RID><RTL>T</RTL></REF>"
    "<REF><RID>C</RID><RTL>D</RTL></REF>"
    "<LST><TXT>t</LST>u</TXT></SPT>"
    "<SPT><TTL>1.3   DEEP</TTL><SPT><TTL>1.3.1   A</TTL><SPT><TTL>1.3.1.1   B</TTL>"
    "<SPT><TTL>1.3.1.1.1   C</TTL></SPT></SPT></SPT></SPT>"
    "</PRT>"
    "<TXT>in root</TXT></SEC><TXT>after</TXT><TXT>open";

class ValidationBase : public DocFixture {
protected:
    ValidationBase() : scoped(WithProgram()) { options.clock = FixedTime; }
    void Start(bool xml) {
        xmlForm = xml;
        ResetValidationLogForm();
        program.useXmlFormat = xml;
        program.convertHex14ForXml = true;
    }
    void TearDown() override { ResetValidationLogForm(); }

    CoreServices WithProgram() {
        CoreServices s = Services();
        s.program = &program;
        return s;
    }

    int Validate(std::string_view markup, std::string_view docPath = kDocPath) {
        Build(markup);
        doc.RenumberParts();
        return ValidateDocument(doc, logDir.File("validate.log"), docPath, options);
    }
    std::string Log() const { return ShowLog(logDir.Read("validate.log")); }
    std::string Suffix() const { return xmlForm ? "-xml.log" : "-doctype.log"; }

    // Compares the log with its golden copy, kept readable (ShowLog, the header line as
    // {HEADER}: it depends on the string table); KV_UPDATE_GOLDEN=1 rewrites the copy.
    void ExpectGolden(const std::string& name) {
        const std::string actual = "{HEADER}\n" + Body(Log());
        if (std::getenv("KV_UPDATE_GOLDEN")) std::ofstream(GoldenPath(name), std::ios::binary) << actual;
        EXPECT_EQ(actual, ReadGolden(name)) << name;
    }

    bool xmlForm = false;
    ProgramSettings program;
    ScopedServices scoped;
    TempDir logDir;
    ValidationOptions options;
};

class ValidationTest : public ValidationBase, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        DocFixture::SetUp();
        Start(GetParam());
    }
};

INSTANTIATE_TEST_SUITE_P(Forms, ValidationTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Xml" : "Doctype"; });

TEST_P(ValidationTest, ValidSectionGivesTheValidLog) {
    EXPECT_EQ(Validate(kValidSection), VALIDATION_VALID);
    ExpectGolden("valid" + Suffix());
    EXPECT_TRUE(prompt.shown.empty());
}

TEST_P(ValidationTest, EveryFindingGivesItsLine) {
    EXPECT_EQ(Validate(kFindingsSection), VALIDATION_INVALID);
    ExpectGolden("findings" + Suffix());
}

TEST_P(ValidationTest, HeaderOfEitherForm) {
    ASSERT_EQ(Validate(kValidSection), VALIDATION_VALID);
    const std::string log = logDir.Read("validate.log");
    const std::string doctype = "<!DOCTYPE DOC SYSTEM \"DOCUMENT.INI\"><DOC>";
    const std::string brk = GetParam() ? "<BRK/>" : "\024";
    const std::string* xmlHeader = LoadString(214);
    if (GetParam() && xmlHeader) {
        EXPECT_EQ(log.rfind("<?xml version=", 0), 0u);
        EXPECT_NE(log.find("korvaneDOC.xsd"), std::string::npos);
    } else {
        EXPECT_EQ(log.substr(0, doctype.size() + brk.size() + 2), doctype + brk + "\r\n");
    }
    const std::string rest = "<TXT>" + std::string(70, '=') + brk + "\r\nValidating " + kDocPath + brk +
                             "\r\nDate and Time: Tue Mar 05 14:07:09 2024</TXT>\r\n" + brk + brk + "\r\n</DOC>";
    EXPECT_NE(log.find(rest), std::string::npos) << ShowLog(log);
    EXPECT_EQ(log.substr(log.size() - rest.size()), rest);
}

// Each case: markup, document path, and the lines after the header, in order;
// {UNKNOWN} stands for the placeholder of a heading without title.
struct FindingCase {
    const char* name;
    std::string markup;
    const char* path;
    std::vector<std::string> lines;
};

std::string Section(const std::string& parts) {
    return "<SEC><STL>S</STL>" + parts + "</SEC>";
}
std::string FirstPart(const std::string& firstPart) {
    return Section(firstPart + "<PRT><TTL>PART 2   PRODUCTS</TTL></PRT><PRT><TTL>PART 3   EXECUTION</TTL></PRT>");
}
std::string WithSubpartTitle(const std::string& title) {
    return FirstPart("<PRT><TTL>PART 1   GENERAL</TTL><SPT><TTL>" + title + "</TTL></SPT></PRT>");
}
std::string WithPartTitle(const std::string& title) { return FirstPart("<PRT><TTL>" + title + "</TTL></PRT>"); }
const char* const kBadSubpartTitle =
    "<LST>Subpart: 1.1 - Rules Violation: Subpart TTL tags must contain subpart number, 3 spaces, and then the "
    "title.{20}</LST>";
const char* const kPart1 = "<PRT><TTL>PART 1   A</TTL></PRT>";
const char* const kPart2 = "<PRT><TTL>PART 2   B</TTL></PRT>";

const std::vector<FindingCase>& FindingCases() {
    static const std::vector<FindingCase> cases = {
        {"SubpartTitle", WithSubpartTitle("1.1   SUMMARY"), kDocPath, {}},
        {"NumberSign", WithSubpartTitle("#   SUMMARY"), kDocPath, {}},
        {"TwoBlanks", WithSubpartTitle("1.1  SUMMARY"), kDocPath,
         {"<TXT>{20}Subpart: 1.1  SUMMARY{20}{20}</TXT>", kBadSubpartTitle}},
        {"FourBlanks", WithSubpartTitle("1.1    SUMMARY"), kDocPath,
         {"<TXT>{20}Subpart: 1.1    SUMMARY{20}{20}</TXT>", kBadSubpartTitle}},
        {"NothingAfterBlanks", WithSubpartTitle("1.1   "), kDocPath,
         {"<TXT>{20}Subpart: 1.1   {20}{20}</TXT>", kBadSubpartTitle}},
        {"LetterNumber", WithSubpartTitle("A.1   SUMMARY"), kDocPath,
         {"<TXT>{20}Subpart: A.1   SUMMARY{20}{20}</TXT>", kBadSubpartTitle}},
        {"PartNumberSign", WithPartTitle("PART #   GENERAL"), kDocPath, {}},
        {"PartWithoutBlank", WithPartTitle("PART1   GENERAL"), kDocPath,
         {"<TXT>{20}PART1   GENERAL{20}{20}</TXT>",
          "<LST>Part: 1 - Rules Violation: Part TTL tags must contain \"PART \", followed by the part number, 3 "
          "spaces, and then the title.{20}</LST>"}},
        {"HeadingWithTitle",
         FirstPart("<PRT><TTL>PART 1   GENERAL</TTL><SPT><TTL>1.1   A</TTL></SPT>"
                   "<SPT><TTL>1.2   SUBMITTALS</TTL><PGE><SEC></SEC></SPT></PRT>"),
         kDocPath,
         {"<TXT>{20}Subpart: 1.2   SUBMITTALS{20}{20}</TXT>",
          "<LST>Subpart: 1.2 - Rules Violation: 'SPT' Cannot Contain 'SEC'.{20}</LST>",
          "<LST>Subpart: 1.2 - Rules Violation: 'SPT' Cannot Contain 'SEC'.{20}</LST>"}},
        {"HeadingBeforeTitle",
         FirstPart("<PRT><TTL>PART 1   GENERAL</TTL><SPT><TTL>1.1   A</TTL></SPT>"
                   "<SPT><SEC></SEC><TTL>1.2   SUBMITTALS</TTL></SPT></PRT>"),
         kDocPath,
         {"<TXT>{20}Subpart: 1.2 {UNKNOWN}{20}{20}</TXT>",
          "<LST>Subpart: 1.2 - Rules Violation: 'SPT' Cannot Contain 'SEC'.{20}</LST>",
          "<LST>Subpart: 1.2 - Rules Violation: 'SPT' Cannot Contain 'SEC'.{20}</LST>"}},
        {"MissingPartTitle", FirstPart("<PRT><TXT>x</TXT></PRT>"), kDocPath,
         {"<TXT>{20}Part: 1 {UNKNOWN}{20}{20}</TXT>",
          "<LST>Part: 1 - Rules Violation: Part has no title (TTL tags missing).{20}</LST>"}},
        {"FourthLevelOnce",
         FirstPart("<PRT><TTL>PART 1   A</TTL><SPT><TTL>1.1   A</TTL><SPT><TTL>1.1.1   B</TTL>"
                   "<SPT><TTL>1.1.1.1   C</TTL><SPT><TTL>1.1.1.1.1   D</TTL></SPT></SPT></SPT></SPT></PRT>"),
         kDocPath,
         {"<TXT>{20}Subpart: 1.1.1.1.1 {UNKNOWN}{20}{20}</TXT>",
          "<LST>Subpart: 1.1.1.1.1 - Rules Violation: Subpart is nested too deeply. Subpart number will be "
          "truncated during printing.{20}</LST>"}},
        {"TwoPartsIn01", Section(std::string(kPart1) + kPart2), "/jobs/j1/01 33 00.sec", {}},
        {"TwoPartsIn02", Section(std::string(kPart1) + kPart2), "/jobs/j1/02 33 00.sec",
         {"<TXT>{20}Section File Content Errors:{20}{20}</TXT>", "<LST>2 Parts were found instead of 3.{20}</LST>"}},
        {"OnePartNoSectionTitle", "<SEC><PRT><TTL>PART 1   A</TTL></PRT></SEC>", kDocPath,
         {"<TXT>{20}Section File Content Errors:{20}{20}</TXT>", "<LST>1 Part was found instead of 3.{20}</LST>",
          "<LST>No Section Title Found In File.{20}</LST>"}},
        {"NotASection", "<DOC><TXT>a</TXT></DOC>", kDocPath, {}},
        {"SingleEntry", "<SEC>", kDocPath, {}},
        {"UnequalReferences",
         FirstPart("<PRT><TTL>PART 1   A</TTL><SPT><TTL>1.1   REFERENCES</TTL><REF><ORG>ASTM International</ORG>"
                   "<RID>A</RID><RID>B</RID><RTL>T</RTL></REF></SPT></PRT>"),
         kDocPath,
         {"<TXT>{20}Subpart: 1.1   REFERENCES{20}{20}</TXT>",
          "<LST>Subpart: 1.1 - Rules Violation: Reference \"ASTM International\" Unequal numbers of Reference "
          "Identifiers (2) and Reference Titles (1).{20}</LST>"}},
        {"ReferenceWithoutOrganization",
         FirstPart("<PRT><TTL>PART 1   A</TTL><SPT><TTL>1.1   REFERENCES</TTL><REF><RID>A</RID></REF></SPT></PRT>"),
         kDocPath,
         {"<TXT>{20}Subpart: 1.1   REFERENCES{20}{20}</TXT>",
          "<LST>Subpart: 1.1 - Rules Violation: Reference has no Organization ('ORG' tags missing).{20}</LST>",
          "<LST>Subpart: 1.1 - Rules Violation: Reference \"\" Unequal numbers of Reference Identifiers (1) and "
          "Reference Titles (0).{20}</LST>"}},
        {"Interlinked",
         FirstPart("<PRT><TTL>PART 1   A</TTL><SPT><TTL>1.1   A</TTL><LST><ITM>x</LST>y</ITM></SPT></PRT>"),
         kDocPath,
         {"<TXT>{20}Subpart: 1.1   A{20}{20}</TXT>",
          "<LST>Subpart: 1.1 - Rules Violation: 'LST' Cannot Contain 'ITM'.{20}</LST>",
          "<LST>Subpart: 1.1 - Interlinked Tags: 'ITM' Is Contained In 'LST' and '/ITM' Is Not.{20}</LST>",
          "<LST>Subpart: 1.1 - Rules Violation: 'LST' Cannot Contain 'ITM'.{20}</LST>"}},
        {"CrossingOutOfADeletion",
         FirstPart("<PRT><TTL>PART 1   A</TTL><SPT><TTL>1.1   A</TTL><DEL><TXT>x</DEL>y</TXT></SPT></PRT>"),
         kDocPath, {}},
        {"NothingInsideADeletionIsChecked",
         FirstPart("<PRT><TTL>PART 1   A</TTL><DEL><SEC></SEC><TTL>bad</TTL></DEL></PRT>"), kDocPath, {}},
        {"TransparentTagsMayStandAnywhere",
         FirstPart("<PRT><TTL>PART 1   A</TTL><ADD><HL1><SPT><TTL>1.1   A</TTL></SPT></HL1></ADD></PRT>"),
         kDocPath, {}},
        {"OrphanAfterTheRoot", FirstPart(kPart1) + "<TXT>a</TXT>", kDocPath,
         {"<TXT>{20}PART 3   EXECUTION{20}{20}</TXT>",
          "<LST>Part: 3 - Orphan Tag: 'TXT' Has No Parent In TXT{20}</LST>"}},
        {"BeginTagWithoutEnd",
         Section(std::string(kPart1) + kPart2 + "<PRT><TTL>PART 3   C</TTL><TXT>x</PRT>"), kDocPath,
         {"<TXT>{20}PART 3   C{20}{20}</TXT>",
          "<LST>Part: 3 - Incomplete Tagging: Begin Tag 'TXT' Has No End In TXT{20}</LST>",
          "<LST>Part: 3 - Interlinked Tags: 'TXT' Is Contained In 'PRT' and '/TXT' Is Not.{20}</LST>"}},
        // The stray end tag has no parent of its own, so the root adopts it.
        {"EndTagWithoutBegin", FirstPart("<PRT><TTL>PART 1   A</TTL>x</TXT></PRT>"), kDocPath,
         {"<TXT>{20}PART 1   A{20}{20}</TXT>", "<LST>Part: 1 - Rules Violation: 'SEC' Cannot Contain 'TXT'.{20}</LST>",
          "<LST>Part: 1 - Incomplete Tagging: End Tag 'TXT' Has No Begin In PRT{20}</LST>"}},
    };
    return cases;
}

class ValidationCaseTest : public ValidationBase, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(ValidationCaseTest, GivesItsLinesInBothForms) {
    const FindingCase& c = FindingCases()[GetParam()];
    Build(c.markup);
    doc.RenumberParts();
    for (bool xml : {false, true}) {
        SCOPED_TRACE(xml ? "XML form" : "document-type form");
        Start(xml);
        std::vector<std::string> expected = c.lines;
        for (std::string& line : expected) {
            const std::size_t at = line.find("{UNKNOWN}");
            if (at != std::string::npos) line.replace(at, 9, xml ? "&lt;Unknown Title&gt;" : "<Unknown Title>");
            for (std::size_t b = line.find("{20}"); xml && b != std::string::npos; b = line.find("{20}", b))
                line.replace(b, 4, "<BRK/>");
        }
        const int result = ValidateDocument(doc, logDir.File("validate.log"), c.path, options);
        EXPECT_EQ(FindingLines(Log()), expected) << Log();
        EXPECT_EQ(result, expected.empty() ? VALIDATION_VALID : VALIDATION_INVALID);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ValidationCaseTest, ::testing::Range<std::size_t>(0, FindingCases().size()),
                         [](const auto& info) { return std::string(FindingCases()[info.param].name); });

// --- The log file -------------------------------------------------------------------------

class ValidationFileTest : public ValidationBase {
protected:
    void SetUp() override {
        DocFixture::SetUp();
        Start(false);
    }
};

TEST_F(ValidationFileTest, LogLinkIsRefusedAndNothingIsWrittenThroughIt) {
    const std::string target = logDir.Write("target.txt", "keep");
    ASSERT_EQ(::symlink(target.c_str(), logDir.File("validate.log").c_str()), 0);
    EXPECT_EQ(Validate(kFindingsSection), VALIDATION_NOT_VALIDATED);
    EXPECT_EQ(logDir.Read("target.txt"), "keep");
    struct stat st {};
    ASSERT_EQ(::lstat(logDir.File("validate.log").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(prompt.shown.size(), 1u);
    EXPECT_NE(prompt.shown[0].text.find("not validated"), std::string::npos);
}

TEST_F(ValidationFileTest, LogThatIsNoRegularFileIsRefused) {
    ASSERT_EQ(::mkdir(logDir.File("validate.log").c_str(), 0755), 0);
    EXPECT_EQ(Validate(kValidSection), VALIDATION_NOT_VALIDATED);
    EXPECT_EQ(prompt.shown.size(), 1u);
}

TEST_F(ValidationFileTest, UnwritableLogFolderGivesNotValidatedAndAMessage) {
    Build(kValidSection);
    for (const std::string& path : {logDir.File("missing/validate.log"), logDir.Write("file", "x") + "/validate.log"}) {
        SCOPED_TRACE(path);
        prompt.shown.clear();
        EXPECT_EQ(ValidateDocument(doc, path, kDocPath, options), VALIDATION_NOT_VALIDATED);
        ASSERT_EQ(prompt.shown.size(), 1u);
        EXPECT_NE(prompt.shown[0].text.find(path), std::string::npos);
        EXPECT_EQ(prompt.shown[0].title, "Validation");
    }
    if (::geteuid() != 0) {   // a privileged user writes anywhere
        const std::string locked = logDir.Path() + "/locked";
        ASSERT_EQ(::mkdir(locked.c_str(), 0500), 0);
        prompt.shown.clear();
        EXPECT_EQ(ValidateDocument(doc, locked + "/validate.log", kDocPath, options), VALIDATION_NOT_VALIDATED);
        EXPECT_EQ(prompt.shown.size(), 1u);
    }
}

TEST_F(ValidationFileTest, OldLogIsReplacedWhole) {
    logDir.Write("validate.log", std::string(100000, 'x'));
    ASSERT_EQ(::chmod(logDir.File("validate.log").c_str(), 0640), 0);
    EXPECT_EQ(Validate(kValidSection), VALIDATION_VALID);
    const std::string log = logDir.Read("validate.log");
    EXPECT_EQ(log.substr(log.size() - 6), "</DOC>");
    EXPECT_LT(log.size(), 1000u);
    struct stat st {};
    ASSERT_EQ(::stat(logDir.File("validate.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // No temporary file is left behind.
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(logDir.Path())) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 1);
}

// --- Document text in the log -------------------------------------------------------------

TEST_P(ValidationTest, DocumentTextIsEscapedAndNeverAFormat) {
    // "<&>" is no tag, so it stays text in the document.
    EXPECT_EQ(Validate(WithSubpartTitle("1.1 <&> %s%n %d \024end")), VALIDATION_INVALID);
    const std::string log = Log();
    const std::string brk = xmlForm ? "<BRK/>" : "{20}";
    EXPECT_NE(log.find("<TXT>" + brk + "Subpart: 1.1 &lt;&amp;&gt; %s%n %d " + brk + "end" + brk + brk + "</TXT>"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("<&>"), std::string::npos);
    EXPECT_EQ(logDir.Read("validate.log").find("\r\nend"), std::string::npos);
}

TEST_P(ValidationTest, TagNamesAndPathsAreEscapedToo) {
    EXPECT_EQ(Validate(FirstPart("<PRT><TTL>PART 1   A</TTL><TXT><&AST></TXT></PRT>"), "/a&b/<x>.sec"),
              VALIDATION_INVALID);
    const std::string log = Log();
    EXPECT_NE(log.find("Validating /a&amp;b/&lt;x&gt;.sec"), std::string::npos) << log;
    EXPECT_NE(log.find("'TXT' Cannot Contain '&amp;AST'."), std::string::npos) << log;
}

// --- Table checks and the save road -------------------------------------------------------------

TEST_P(ValidationTest, TableChecksRunForTablesWithGrids) {
    std::vector<const StackEntry*> seen;
    options.tableCheck = [&](StackEntry& tab, TableValidationContext& ctx) {
        seen.push_back(&tab);
        GetValidationContext(ctx.context, ctx.divisionText);
        WriteValidationHeading(ctx.log, ctx.title, ctx.divisionText, ctx.headingWritten);
        ValidationLogPrintf(ctx.log, "<LST>%s - cell\024</LST>\n", ctx.context);
        return 0;
    };
    Build(FirstPart("<PRT><TTL>PART 1   A</TTL><SPT><TTL>1.1   T</TTL><TXT><TAB>a</TAB><TAB>b</TAB></TXT></SPT></PRT>"));
    doc.RenumberParts();
    StackEntry* withGrid = Entry("<TAB>", 1);
    ASSERT_NE(withGrid, nullptr);
    withGrid->grid = NewGrid();
    EXPECT_EQ(ValidateDocument(doc, logDir.File("validate.log"), kDocPath, options), VALIDATION_INVALID);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], withGrid);
    const std::string b = xmlForm ? "<BRK/>" : "{20}";
    EXPECT_EQ(FindingLines(Log()), (std::vector<std::string>{"<TXT>" + b + "Subpart: 1.1   T" + b + b + "</TXT>",
                                                             "<LST>Subpart: 1.1 - cell" + b + "</LST>"}));
    withGrid->grid = nullptr;
}

TEST_F(ValidationFileTest, SaveRoadValidatorMapsTheResults) {
    StructureValidation validator(options);
    CKVEditorDoc section;
    // An empty document: nothing to check.
    EXPECT_EQ(validator.Validate(section, logDir.File("validate.log"), kDocPath), ValidationResult::Valid);
    EXPECT_EQ(validator.Validate(section, logDir.File("none/validate.log"), kDocPath),
              ValidationResult::NotValidated);
}

// --- Line writers ---------------------------------------------------------------------------

class LineWriterTest : public ::testing::TestWithParam<bool> {
protected:
    LineWriterTest() : scoped(WithProgram()), xmlForm(GetParam()) {
        ResetValidationLogForm();
        program.useXmlFormat = xmlForm;
        program.convertHex14ForXml = true;
    }
    ~LineWriterTest() override { ResetValidationLogForm(); }
    CoreServices WithProgram() {
        CoreServices s = Services();
        s.program = &program;
        return s;
    }
    ProgramSettings program;
    ScopedServices scoped;
    bool xmlForm;
};

INSTANTIATE_TEST_SUITE_P(Forms, LineWriterTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Xml" : "Doctype"; });

TEST_P(LineWriterTest, LineWriterFormats) {
    ValidationLog log;
    ValidationLogPrintf(log, "%s|%d|%%|%x|%s|%d\n", "<a&b>", 42, -7L);
    const std::string expected = std::string("&lt;a&amp;b&gt;|42|%|%x|-7|\r\n");
    EXPECT_EQ(log.Bytes(), expected);

    ValidationLog breaks;
    ValidationLogPrintf(breaks, "a\024b", "");
    EXPECT_EQ(breaks.Bytes(), xmlForm ? "a<BRK/>b" : "a\024b");
}

TEST_P(LineWriterTest, LongFormatKeepsItsHardBreaks) {
    // 120 hard breaks would grow the format past 600 bytes.
    ValidationLog log;
    ValidationLogPrintf(log,
                        "\024\024\024\024\024\024\024\024\024\024\024\024\024\024\024\024\024\024\024\024"
                        "\024\024\024\024\024\024\024\024\024\024\024\024\024\024\024\024\024\024\024\024"
                        "\024\024\024\024\024\024\024\024\024\024\024\024\024\024\024\024\024\024\024\024"
                        "\024\024\024\024\024\024\024\024\024\024\024\024\024\024\024\024\024\024\024\024"
                        "\024\024\024\024\024\024\024\024\024\024\024\024\024\024\024\024\024\024\024\024"
                        "\024\024\024\024\024\024\024\024\024\024\024\024\024\024\024\024\024\024\024\024");
    EXPECT_EQ(log.Bytes(), std::string(120, '\024'));
}

TEST_P(LineWriterTest, FormIsKeptForTheRun) {
    { ValidationLog first; EXPECT_EQ(first.XmlForm(), xmlForm); }
    program.useXmlFormat = !xmlForm;
    { ValidationLog again; EXPECT_EQ(again.XmlForm(), xmlForm); }
    ResetValidationLogForm();
    { ValidationLog fresh; EXPECT_EQ(fresh.XmlForm(), !xmlForm); }
}

TEST(ValidationContext, PrefixAndHeading) {
    std::string context;
    GetValidationContext(context, "");
    EXPECT_EQ(context, "Subpart unknown");
    GetValidationContext(context, "[SPT]");
    EXPECT_EQ(context, "Subpart unknown");
    GetValidationContext(context, "[PRT =2]");
    EXPECT_EQ(context, "Part: 2");
    GetValidationContext(context, "[SPT =2.1.3]");
    EXPECT_EQ(context, "Subpart: 2.1.3");
    EXPECT_EQ(FormatLogTime(FixedTime()), "Tue Mar 05 14:07:09 2024");
}

TEST_P(LineWriterTest, HeadingIsWrittenOncePerTitle) {
    ValidationLog log;
    int written = 0;
    WriteValidationHeading(log, "", "[SPT =1.2]", written);
    EXPECT_EQ(written, -1);
    WriteValidationHeading(log, "", "[SPT =1.2]", written);   // still no title: nothing
    WriteValidationHeading(log, "1.2   SUBMITTALS", "[SPT =1.2]", written);
    EXPECT_EQ(written, 1);
    WriteValidationHeading(log, "1.2   SUBMITTALS", "[SPT =1.2]", written);
    const std::string b = xmlForm ? "<BRK/>" : "{20}";
    const std::string unknown = xmlForm ? "&lt;Unknown Title&gt;" : "<Unknown Title>";
    EXPECT_EQ(ShowLog(log.Bytes()), "<TXT>" + b + "Subpart: 1.2 " + unknown + b + b + "</TXT>\n<TXT>" + b +
                                        "Subpart: 1.2   SUBMITTALS" + b + b + "</TXT>\n");
}

// --- Reading the log back -------------------------------------------------------------------

class ValidationReadBackTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        ResetValidationLogForm();
        env.program.useXmlFormat = GetParam();
        env.program.convertHex14ForXml = true;
    }
    void TearDown() override { ResetValidationLogForm(); }
    DocumentTestEnv env;
};

INSTANTIATE_TEST_SUITE_P(Forms, ValidationReadBackTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Xml" : "Doctype"; });

TEST_P(ValidationReadBackTest, DocumentTextReadsBackAsPlainText) {
    const std::string sec = env.work.Write(
        "t.sec", "<!DOCTYPE SEC SYSTEM \"SECTION.INI\"><SEC><PRT><TTL>PART 1 &lt;TXT&gt; &amp; %s%n</TTL></PRT></SEC>");
    CKVEditorDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(sec));
    const std::string logPath = env.work.File("validate.log");
    ValidationOptions options;
    options.clock = FixedTime;
    ASSERT_EQ(ValidateDocument(doc, logPath, sec, options), VALIDATION_INVALID);

    CKVEditorDoc log;
    ASSERT_TRUE(log.OnOpenDocument(logPath));
    const std::string text = DumpText(log);
    EXPECT_NE(text.find("[TXT]{BR}PART 1 <TXT> & %s%n{BR}{BR}[/TXT]"), std::string::npos) << text;
    EXPECT_NE(text.find("[LST]Part: 1 - Rules Violation: Part TTL tags must contain"), std::string::npos) << text;
    EXPECT_EQ(text.find("[?]"), std::string::npos);
    EXPECT_EQ(text.rfind("[DOC]", 0), 0u) << text;
}

} // namespace

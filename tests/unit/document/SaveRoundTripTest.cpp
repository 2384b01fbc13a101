// Inputs that fuzzing found to break a round trip: each file opens, its save opens
// again and saves to the same bytes, and a save in the XML form is well-formed.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "DocumentTestEnv.h"
#include "SaveTestSupport.h"
#include "XmlWellFormed.h"
#include "document/CKVEditorDoc.h"
#include "document/DocumentWriter.h"

namespace {

const std::string kXmlDeclaration = "<?xml version=\"1.0\" encoding=\"windows-1252\"?>";

struct RoundTripCase {
    const char* name;
    std::string file;     // the whole file as written to disk
    bool xmlSave;         // the program writes the XML form
    std::string needle;   // must be in the first save (when not empty)
};

class SaveRoundTripTest : public ::testing::Test {
protected:
    void SetUp() override { DocumentWriter::ResetRunCache(); }
    void TearDown() override { DocumentWriter::ResetRunCache(); }

    std::string SaveOnce(const std::string& path) {
        CKVEditorDoc doc;
        if (!doc.OnOpenDocument(path))
            return "(did not open: " + (env.prompt.shown.empty() ? std::string() : env.prompt.shown.back().text) + ")";
        doc.m_saveHooks.validator = nullptr;
        doc.SetModifiedFlag(true);
        if (!doc.OnSaveDocument()) return "(did not save)";
        return ReadBytes(path);
    }

    void RoundTrip(const RoundTripCase& c) {
        SCOPED_TRACE(c.name);
        DocumentWriter::ResetRunCache();
        env.program.useXmlFormat = c.xmlSave;
        const std::string path = env.work.Write("trip.sec", c.file);
        const std::string first = SaveOnce(path);
        const std::string second = SaveOnce(path);
        EXPECT_EQ(second, first);
        if (!c.needle.empty()) {
            EXPECT_NE(first.find(c.needle), std::string::npos) << first;
        }
        if (c.xmlSave) {
            EXPECT_EQ(XmlWellFormedError(first), "") << first;
        }
    }

    DocumentTestEnv env;
};

TEST_F(SaveRoundTripTest, FuzzFindingsOpenAgainUnchanged) {
    const std::string doctype = kSectionHeader;
    const std::string xml = kXmlDeclaration + DocumentWriter::XmlRootStartTag("SEC");
    const RoundTripCase cases[] = {
        // A name without a value keeps its empty value, as it was written.
        {"attribute without value", doctype + "<SEC><TXT Y=\">></TXT></SEC>", false, "<TXT Y>"},
        {"include without a name", doctype + "<SEC><INC FILE=\"></SEC>", false, "FILE"},
        {"tailoring without value", doctype + "<SEC><TAI g=\"><</TAI></SEC>", false, "<TAI g>"},
        // XML holds neither these names nor control bytes in values.
        {"attribute name of no name characters", doctype + "<SEC><URL *=t>n</URL><URL &=,>k</URL></SEC>", true,
         "<URL _=\"t\">"},
        {"names alike once mended", doctype + "<SEC><TXT A)B=1 A(B=2>x</TXT></SEC>", true, "<TXT A_B=\"1\">"},
        {"control byte in a value", doctype + "<SEC><INC FILE=\x05></SEC>", true, ""},
        {"blanked byte splitting a value", doctype + std::string("<SEC><INC FILE=C\0+=s></SEC>", 28), true, ""},
        // The editor's tab byte has no XML form: it becomes blanks; a tab character stays.
        {"tab byte", xml + "a\x13" "b</SEC>", true, "a   b"},
        {"tab character", xml + "a\tb</SEC>", true, "a\tb"},
        {"tab byte in an unformatted table", xml + "<TBL>>\x13</TBL></SEC>", true, "<TBL>&gt;\xA0\xA0\xA0</TBL>"},
        // Reading stops at the first end tag of the root's name: an inner start of that
        // name is no element of its own.
        {"root nested in the root", doctype + "<SEC><PRT><TXT>a<SEC>b</PRT></SEC>", true, "<PRT>"},
        {"root nested in the root, XML form", xml + "<PRT><SEC>b</SEC></PRT></SEC>", true, ">b</SEC>"},
        {"root nested after an added root", kXmlDeclaration + "<SECkorvaneSEC.xsd<TXT><SEC>P</SEC>", true,
         "&lt;SECkorvaneSEC.xsdP</SEC>"},
        // The added root is the kind's, whatever the header's INI is called.
        {"INI name that names no kind", "<!DOCTYPE E \"TBL\"><PGE>", true, "</OTH>"},
        // Markup in text that an empty element's removal would join is escaped.
        {"text around an empty element", doctype + "<SEC><<NTE></NTE>TXT></SEC>", false, "&lt;TXT>"},
        // Values that read back only in quotes; an XML end tag holds no attributes.
        {"value of blanks", doctype + "<SEC><TXT J=\" \">m</TXT><INC FILE=\"\x17></SEC>", false, "<TXT J=\" \">"},
        {"value with blanks and quotes", doctype + "<SEC><MTA NAME=\"a b = c\" C=x&quot;y>m</MTA></SEC>", false,
         "<MTA NAME=\"a b = c\" C=\"x&quot;y\">"},
        {"tailoring value holding an equals sign", doctype + "<SEC>x<TAI g=\"=\">i</TAI></SEC>", false, "<TAI g=\"=\">"},
        {"tailoring tag with two attributes", doctype + "<SEC><TAI X=\"a b\"T=A,B>t</TAI></SEC>", false,
         "<TAI X=\"a b\" T=A,B>"},
        {"tag name ended by a tab", doctype + "<SEC><NTE\t</SEC>", false, "&lt;NTE"},
        {"text that reads as a table block", doctype + "<SEC><TAB>\x06\n&lt;WBK>&lt;/WBK></TAB></SEC>", false,
         "&lt;WBK>"},
        // Only the blanks of an unformatted table become 0xA0, not those after it.
        {"text after an unformatted table", doctype + "<SEC><TBL>a c</TBL>x y<HL1></HL1>z w</SEC>", true,
         "</TBL>x yz w"},
        {"bare name before the closing slash", doctype + "<SEC><INC FILE=\"n\"i/></SEC>", false, "FILE=n i>"},
        {"tailoring value of a blank", doctype + "<SEC><TAI O=\" \">t</TAI></SEC>", false, "<TAI O=\" \">"},
        {"name of a slash", doctype + "<SEC><TXT /=>I</TXT><TXT A/=>J</TXT></SEC>", false, "<TXT A/=\"\">J"},
        {"name as long as names go", doctype + "<SEC><TXT " + std::string(60, '5') + ">a</TXT></SEC>", true,
         "<TXT _" + std::string(59, '5') + "=\"\">"},
        // A value escaped for XML makes a tag longer than the document-type form allows.
        {"value that escaping lengthens", doctype + "<SEC><TXT I=w." + std::string(60, '&') + ">t</TXT></SEC>", true,
         ">t</TXT>"},
        {"text after an empty unformatted table", doctype + "<SEC><TBL></TBL> x</SEC>", true, "> x</SEC>"},
        {"long tailoring value", doctype + "<SEC><TAI OPT=A " + std::string(200, 'o') + ">t</TAI></SEC>", false,
         ">t</TAI>"},
        {"value holding markup", doctype + "<SEC><URL D=&lt;>k</URL><URL E=\"a&amp;lt;b\">l</URL></SEC>", false,
         "<URL D=&lt;>k</URL><URL E=a&amp;lt;b>"},
        {"end tag with attributes", xml + "<TAB></TAB b></SEC>", true, "</TAB>"},
    };
    for (const RoundTripCase& c : cases) RoundTrip(c);
}

} // namespace

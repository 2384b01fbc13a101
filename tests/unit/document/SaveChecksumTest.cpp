// The bytes a save writes, held to checksums taken from an earlier build: work on the
// writer's speed must not change a single byte of any form. Run with
// KV_RECORD_SAVE_CHECKSUMS=1 to print the table anew in source form.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iomanip>
#include <sstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "DocumentTestEnv.h"
#include "SaveTestSupport.h"
#include "bench/GenerateSection.h"
#include "document/CKVEditorDoc.h"
#include "document/DocumentWriter.h"
#include "document/StackEntry.h"

namespace {

// Pins the writer's output by saving a set of fixture and generated sections under each pairing of
// form and line breaks. Inputs() supplies the source bytes; the test writes them to disk, opens
// and saves them through CKVEditorDoc, then reads the result back and hashes it with Fnv1a64. The
// name built for each combination is the key by which FindRecorded picks the expected row. In
// record mode the same saves run, but their rows are collected and printed instead of compared.
std::uint64_t Fnv1a64(std::string_view bytes) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (char c : bytes) {
        // The cast keeps a byte of 0x80 or more from being sign-extended where char is signed,
        // which would flip the upper bits of h and make the sum depend on the platform.
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001b3ull;
    }
    return h;
}

// One expected save. The name must equal the test's composed key exactly, blanks included.
struct Recorded {
    const char* name;   // input, form, line breaks
    std::uint64_t checksum;
    std::size_t size;
};

// clang-format off
const Recorded kRecorded[] = {
    {"write-own.sec doctype plain", 0x5bb6480917e4b769ull, 365},
    {"write-own.sec doctype breaks", 0x8a7385d03687c876ull, 367},
    {"write-own.sec xml plain", 0x09e5439f23d268b4ull, 543},
    {"write-own.sec xml breaks", 0xe20c1d058058c84full, 545},
    {"write-own.xml doctype plain", 0xe6160a5662e2ea95ull, 315},
    {"write-own.xml doctype breaks", 0xba1161807c44c250ull, 317},
    {"write-own.xml xml plain", 0x6d2cea2cae532499ull, 500},
    {"write-own.xml xml breaks", 0x415c955f91f33b3aull, 502},
    {"write-mixed.sec doctype plain", 0xde75139fb0cb0d95ull, 362},
    {"write-mixed.sec doctype breaks", 0xe01016627da09b25ull, 370},
    {"write-mixed.sec xml plain", 0xbce58006ae12efe9ull, 536},
    {"write-mixed.sec xml breaks", 0x5c244a62ca2585b9ull, 544},
    {"doctype-crlf.sec doctype plain", 0x01986f823d5dea30ull, 176},
    {"doctype-crlf.sec doctype breaks", 0x01986f823d5dea30ull, 176},
    {"doctype-crlf.sec xml plain", 0x176085543f43ddd5ull, 350},
    {"doctype-crlf.sec xml breaks", 0x176085543f43ddd5ull, 350},
    {"doctype-lf.sec doctype plain", 0x01986f823d5dea30ull, 176},
    {"doctype-lf.sec doctype breaks", 0x01986f823d5dea30ull, 176},
    {"doctype-lf.sec xml plain", 0x176085543f43ddd5ull, 350},
    {"doctype-lf.sec xml breaks", 0x176085543f43ddd5ull, 350},
    {"xmlform.sec doctype plain", 0x071a20c848e027d6ull, 170},
    {"xmlform.sec doctype breaks", 0xb7fa1df211bd72b1ull, 172},
    {"xmlform.sec xml plain", 0x2b4ff8ca022560bbull, 340},
    {"xmlform.sec xml breaks", 0x748ea601fb24d1beull, 342},
    {"generated-1MB doctype plain", 0x5a61dded1a1bcf09ull, 1055636},
    {"generated-1MB doctype breaks", 0x2309aa763503ae72ull, 1067454},
    {"generated-1MB xml plain", 0x4c9591ae5513a05dull, 1055791},
    {"generated-1MB xml breaks", 0x4d9ce9d8fa0f45faull, 1067609},
    {"measured-like-1MB doctype plain", 0xcce208047450d556ull, 1056252},
    {"measured-like-1MB doctype breaks", 0x63df0b3066e1333aull, 1076744},
    {"measured-like-1MB xml plain", 0xbfa8f6835c065c72ull, 1070392},
    {"measured-like-1MB xml breaks", 0x7ba89d4d4553de72ull, 1090884},
};
// clang-format on

const Recorded* FindRecorded(std::string_view name) {
    // The string_view makes this a comparison of text, not of pointers. With duplicate names the
    // first row wins.
    for (const Recorded& r : kRecorded)
        if (name == r.name) return &r;
    return nullptr;
}

constexpr std::size_t kMB = 1u << 20;

// The name becomes the first part of the row's key, so renaming an input means changing its four
// rows too.
struct Input {
    std::string name;
    std::string bytes;
};

std::vector<Input> Inputs() {
    std::vector<Input> inputs;
    for (const char* fixture : {"write-own.sec", "write-own.xml", "write-mixed.sec", "doctype-crlf.sec",
                                "doctype-lf.sec", "xmlform.sec"})
        inputs.push_back({fixture, DocumentTestEnv::ReadFixture(fixture)});
    // The generated markup gets its document type line here, ahead of the generator's output.
    const std::string header = "<!DOCTYPE SEC SYSTEM \"SECTION.INI\">\r\n";
    inputs.push_back({"generated-1MB", header + kvbench::GenerateSectionMarkupOnDisk(kMB)});
    inputs.push_back({"measured-like-1MB", header + kvbench::GenerateMeasuredLikeSection(kMB)});
    return inputs;
}

} // namespace

TEST(SaveChecksumTest, SavedBytesMatchTheRecordedChecksums) {
    DocumentTestEnv env;
    FakeSaveView view;
    // Only the variable's presence counts: a value of 0 records as well.
    const bool record = std::getenv("KV_RECORD_SAVE_CHECKSUMS") != nullptr;
    std::string table;
    for (const Input& input : Inputs()) {
        for (bool xml : {false, true}) {
            for (bool lineBreaks : {false, true}) {
                // For example, "write-own.sec" with both flags set gives "write-own.sec xml
                // breaks".
                const std::string name =
                    input.name + (xml ? " xml" : " doctype") + (lineBreaks ? " breaks" : " plain");
                SCOPED_TRACE(name);
                // Both caches are emptied for each combination, so that a sum does not depend on
                // which saves ran before it.
                DocumentWriter::ResetRunCache();
                StackEntry::ResetRevisionStyleCache();
                // All combinations share env, so both flags are set anew each time, before the
                // document is opened.
                env.program.useXmlFormat = xml;
                env.program.addTextLineBreaks = lineBreaks;
                const std::string source = env.work.Write("source.sec", input.bytes);
                const std::string saved = env.work.File("saved.sec");
                {
                    // The inner scope destroys the document before the saved file is read back.
                    CKVEditorDoc doc;
                    // A failed ASSERT leaves the whole test, so the remaining combinations are not
                    // run and record mode prints no table.
                    ASSERT_TRUE(doc.OnOpenDocument(source));
                    // The hook keeps a plain pointer; view is declared outside the loops and so
                    // outlives each doc.
                    doc.m_saveHooks.view = &view;
                    ASSERT_TRUE(doc.SaveDocument(saved));
                }
                const std::string bytes = ReadBytes(saved);
                const std::uint64_t sum = Fnv1a64(bytes);
                if (record) {
                    std::ostringstream line;
                    // The padding keeps leading zeros, as in 0x09e5439f23d268b4. Without the
                    // return to std::dec, a size of 543 would be printed as 21f.
                    line << "    {\"" << name << "\", 0x" << std::hex << std::setw(16) << std::setfill('0') << sum
                         << "ull, " << std::dec << bytes.size() << "},\n";
                    table += line.str();
                    // Skipping the lookup lets a new input be recorded before it has a row.
                    continue;
                }
                const Recorded* r = FindRecorded(name);
                // This has to be an ASSERT, since r is dereferenced right below.
                ASSERT_NE(r, nullptr) << "no checksum recorded; take the table with KV_RECORD_SAVE_CHECKSUMS=1";
                // Size and sum are both EXPECTs, so one run reports each mismatch and goes on to
                // the other combinations.
                EXPECT_EQ(bytes.size(), r->size);
                EXPECT_EQ(sum, r->checksum);
            }
        }
    }
    // The rows are wrapped in the array's opening and closing lines, so the output can replace
    // kRecorded as a whole.
    if (record) std::printf("const Recorded kRecorded[] = {\n%s};\n", table.c_str());
}

/*
 * Checks SettingsLibrary and TextLibrary, the C++ wrappers that look up C functions in a module
 * and convert between std::string and raw buffers. Each wrapper takes ownership of a module, which
 * may be null, a DlModule that failed to open, a table of function pointers, or a real shared
 * object under kModuleDir. The first tests pin the value a call gives when its module or entry is
 * absent. The later ones check offsets, room limits and in-place edits, first with in-process
 * functions and then through dlopen. The last shares one TextLibrary between threads after a
 * single ResolveAll.
 */
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <climits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "libs/InProcessModules.h"
#include "libs/tagops/tagops_api.h"
#include "shell/ModuleBinding.h"
#include "shell/SettingsLibrary.h"
#include "shell/TextLibrary.h"

namespace {

const std::string kModuleDir = KV_MODULE_DIR;

// Expects the library to have no usable module. Callers can tell failure by an empty optional,
// false, an empty string or -1, depending on the call.
void ExpectSettingsFail(SettingsLibrary& lib) {
    EXPECT_FALSE(lib.IsLoaded());
    EXPECT_FALSE(lib.ReadRegistryString("FrontEnd", "Settings", "Ini Files Path"));
    EXPECT_FALSE(lib.WriteRegistryString("FrontEnd", "Settings", "x", "y"));
    EXPECT_FALSE(lib.WriteRegistryValue("FrontEnd", "Settings", "x", 1));
    EXPECT_FALSE(lib.KVRegFolder("KVEditor", "SSCE"));
    EXPECT_FALSE(lib.KVGetUserSettings("FrontEnd", "Masters"));
    EXPECT_FALSE(lib.GetIniPath("kvsgml.ini"));
    // The old content shows that a failed call clears its output string, so a caller can't go on
    // with a path from an earlier call.
    std::string path = "stale";
    EXPECT_EQ(lib.GetKDAXPath(path), -1);
    EXPECT_EQ(path, "");
    EXPECT_EQ(lib.GetSupRefPath(path), -1);
    EXPECT_FALSE(lib.GenSuppNoMstr("/tmp/none.ref"));
    EXPECT_FALSE(lib.KVMakePath("/tmp"));
    EXPECT_FALSE(lib.IsValid2004SectionName("01 42 00.sec"));
    EXPECT_EQ(lib.KVJobDefaultMaster("/tmp"), "");
    EXPECT_FALSE(lib.KVSetSameFileTime("/tmp/a", "/tmp/b"));
    std::array<unsigned char, 1024> record{};
    std::array<unsigned char, 790> record2{};
    // The print record follows the opposite rule to the path strings: on failure its bytes stay as
    // the caller left them.
    record[920] = 7;
    EXPECT_FALSE(lib.ReadPrntCnfg(true, "j", "/tmp", record, record2, "lastprnt.dft"));
    EXPECT_EQ(record[920], 7);
}

// The editing calls have no failure value of their own: 0 and 1 here are also what they return
// when they work. Only the comparison with the original, outer blanks and entity included, shows
// that nothing was changed.
void ExpectTextFail(TextLibrary& lib) {
    EXPECT_FALSE(lib.IsLoaded());
    const std::string original = " <A>x &amp; y</A> ";
    std::string text = original;
    lib.StripTags(text);
    EXPECT_EQ(lib.StripTagsAndNormalize(text, 100), 0);
    EXPECT_EQ(lib.StripThisTag(text, "A>"), 1);
    lib.RemoveTagLeaveText(text, "A");
    lib.TrimWS(text);
    lib.ConvertXMLEntities(text);
    EXPECT_EQ(text, original);
    std::string out = "stale";
    EXPECT_FALSE(lib.GetWord(text, 0, out, "<A>", "</A>", "", 10));
    EXPECT_EQ(out, "");
    EXPECT_FALSE(lib.ProcCopySection("/tmp/a", "/tmp/b"));
    lib.GenPullTable("/tmp");
}

TEST(MissingModuleTest, EveryCallGivesItsFailureValue) {
    SettingsLibrary noSettings(nullptr);
    ExpectSettingsFail(noSettings);
    TextLibrary noText(nullptr);
    ExpectTextFail(noText);

    // The module is queried before std::move hands it to the library, since the pointer is null
    // afterwards. A failed open still gives an object that can be asked for its error text, and
    // its lookups give null.
    auto missing = std::make_unique<DlModule>("/nonexistent.so");
    EXPECT_FALSE(missing->IsLoaded());
    EXPECT_FALSE(missing->Error().empty());
    EXPECT_EQ(missing->Lookup("GetWord"), nullptr);
    SettingsLibrary settings(std::move(missing));
    ExpectSettingsFail(settings);
    TextLibrary text(std::make_unique<DlModule>("/nonexistent.so"));
    ExpectTextFail(text);
    EXPECT_FALSE(DlModule("").IsLoaded());
}

// The table holds StripTags alone, so normalizing has no entry of its own and the binding uses the
// simpler function. It still returns 0, so a caller can't tell from the result that the double
// blank was not collapsed.
TEST(MissingEntryTest, NormalizeFallsBackToStripTags) {
    TextLibrary partial(std::make_unique<StaticModule>(
        std::map<std::string, void*, std::less<>>{{"StripTags", reinterpret_cast<void*>(&StripTags)}}));
    std::string text = "<ORG>a  b</ORG>";
    EXPECT_EQ(partial.StripTagsAndNormalize(text, 100), 0);
    EXPECT_EQ(text, "a  b");   // tags gone, blanks as they were
    std::string out;
    EXPECT_FALSE(partial.GetWord(std::string("<A>x</A>"), 0, out, "<A>", "</A>", "", 5));
}

TEST(TextBindingTest, ConvertsBetweenStringsAndBuffers) {
    TextLibrary lib(InProcessTagops());
    const std::string list = "<REF><ORG>Org</ORG><RID>R1</RID><RTL>T1</RTL><RID>R2</RID></REF><REF>";
    std::string out;

    auto next = lib.GetWord(list, 0, out, "<RID>", "</RID>", "</REF>", 79);
    ASSERT_TRUE(next);
    EXPECT_EQ(out, "R1");
    // The returned offset is just past the end tag, so the following search can start there
    // without finding the same element again.
    EXPECT_EQ(list.compare(*next, 5, "<RTL>"), 0);
    // The view form gives the same offsets into the whole text.
    std::string viewOut;
    EXPECT_EQ(lib.GetWord(std::string_view(list), *next, viewOut, "<RID>", "</RID>", "</REF>", 79),
              lib.GetWord(list, *next, out, "<RID>", "</RID>", "</REF>", 79));
    EXPECT_EQ(viewOut, "R2");
    EXPECT_EQ(out, "R2");
    // The stop tag <RID> comes before the first <RTL> when searching from offset 0, so there is no
    // match although a title exists further on.
    EXPECT_EQ(lib.GetWord(list.c_str(), 0, out, "<RTL>", "</RTL>", "<RID>", 300), std::nullopt);

    // The room limits the characters copied, not the search. INT_MAX gives all of "Org", 2 gives
    // "Or", and a negative room acts like zero: the call succeeds with an empty word.
    EXPECT_TRUE(lib.GetWord(list, 0, out, "<ORG>", "</ORG>", "</REF>", INT_MAX));
    EXPECT_EQ(out, "Org");
    EXPECT_TRUE(lib.GetWord(list, 0, out, "<ORG>", "</ORG>", "</REF>", 2));
    EXPECT_EQ(out, "Or");
    EXPECT_TRUE(lib.GetWord(list, 0, out, "<ORG>", "</ORG>", "</REF>", -5));
    EXPECT_EQ(out, "");
    // An offset past the end is refused, and one exactly at the end finds no start tag. Both give
    // an empty optional.
    EXPECT_FALSE(lib.GetWord(list, list.size() + 1, out, "<ORG>", "</ORG>", "", 10));
    EXPECT_FALSE(lib.GetWord(list, list.size(), out, "<ORG>", "</ORG>", "", 10));

    std::string text = "  <B>Bold</B> &amp;  more  ";
    EXPECT_EQ(lib.StripTagsAndNormalize(text, INT_MAX), 0);
    lib.TrimWS(text);
    EXPECT_EQ(text, "Bold & more");
    // The first call removes the DEL element with its content, giving "a<ADD>y</ADD>". The second
    // drops only the ADD tags and leaves "ay".
    std::string cell = "a<DEL>x</DEL><ADD>y</ADD>";
    EXPECT_EQ(lib.StripThisTag(cell, "DEL>"), 1);
    lib.RemoveTagLeaveText(cell, "ADD");
    EXPECT_EQ(cell, "ay");
}

TEST(LoadedModuleTest, CallsGoThroughDlopen) {
    // The scoped home has to exist before the first registry call, because the registry file is
    // kept under its configuration folder.
    ScopedUserHome home;
    auto settingsModule = std::make_unique<DlModule>(kModuleDir + "/pathkit.so");
    ASSERT_TRUE(settingsModule->IsLoaded()) << settingsModule->Error();
    EXPECT_NE(settingsModule->Lookup("ReadPrntCnfg"), nullptr);
    EXPECT_EQ(settingsModule->Lookup("NoSuchExport"), nullptr);
    SettingsLibrary settings(std::move(settingsModule));
    ASSERT_TRUE(settings.WriteRegistryString("FrontEnd", "Masters", "Default Master", "Office"));
    EXPECT_EQ(settings.ReadRegistryString("FrontEnd", "Masters", "Default Master"), "Office");
    EXPECT_TRUE(settings.IsValid2004SectionName("01 42 00.sec"));

    // After release the cached entry points are gone with the module.
    settings.Release();
    EXPECT_FALSE(settings.IsLoaded());
    EXPECT_FALSE(settings.ReadRegistryString("FrontEnd", "Masters", "Default Master"));

    TextLibrary text(std::make_unique<DlModule>(kModuleDir + "/tagops.so"));
    ASSERT_TRUE(text.IsLoaded());
    std::string out;
    // The text is 5 + 3 + 6 = 14 characters long, so the offset equals its size. That is a valid
    // result, not a failure.
    EXPECT_EQ(text.GetWord(std::string("<RID>A 1</RID>"), 0, out, "<RID>", "</RID>", "</REF>", 79), 14u);
    EXPECT_EQ(out, "A 1");
}

TEST(LoadedModuleTest, TextLibraryServesManyThreadsAtOnce) {
    TextLibrary lib(std::make_unique<DlModule>(kModuleDir + "/tagops.so"));
    ASSERT_TRUE(lib.IsLoaded());
    // Has to run before the first thread starts, so that the entry points are looked up by one
    // thread and not by several at once.
    lib.ResolveAll();

    constexpr int kThreads = 8;
    constexpr int kRounds = 2000;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value because the loop goes on changing t while the
        // threads run. Everything else captured by reference outlives them, as they are joined
        // below.
        threads.emplace_back([&, t] {
            const std::string id = "ID-" + std::to_string(t);
            const std::string ref = "<REF><RID>" + id + "</RID><RTL>T &amp; " + id + "</RTL></REF>";
            for (int i = 0; i < kRounds; ++i) {
                std::string rid, title;
                auto next = lib.GetWord(ref, 0, rid, "<RID>", "</RID>", "</REF>", 79);
                if (!next || rid != id) ++wrong;
                // The second search starts where the first ended, so next is tested before it is
                // dereferenced. A failed first search counts twice, which does no harm as the
                // total must be zero.
                if (!next || !lib.GetWord(ref, *next, title, "<RTL>", "</RTL>", "<RID>", 300)) {
                    ++wrong;
                    continue;
                }
                lib.ConvertXMLEntities(title);
                if (title != "T & " + id) ++wrong;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace

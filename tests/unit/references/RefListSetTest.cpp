/*
 * Tests the set that loads reference lists on worker threads and hands them out by path. A load
 * either waits for its list or leaves a pending job, and a later lookup collects that job once it
 * is done and moves its list into the set. Hooks hold, slow down or break the workers, so each
 * stage can be observed without relying on luck. The last part wires in a settings module and
 * checks that the master list is updated before it is read.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "TestSupport.h"
#include "libs/InProcessModules.h"
#include "libs/pathkit/pathkit_api.h"
#include "references/RefListSet.h"
#include "shell/ProgramSettings.h"
#include "shell/Services.h"
#include "shell/SettingsLibrary.h"
#include "shell/TextLibrary.h"

namespace {

using namespace std::chrono_literals;

// The smallest useful list: one organisation with one key. The identifier tells which version of a
// file was read.
std::string ListText(std::string_view org, std::string_view rid) {
    return "<REF><ORG>" + std::string(org) + "</ORG><RID>" + std::string(rid) + "</RID><RTL>t</RTL></REF>";
}

class RefListSetTest : public ::testing::Test {
protected:
    RefListSetTest() : text(InProcessTagops()) {
        text.ResolveAll();   // before any loader starts
        set.text = &text;
    }

    std::string WriteList(std::string_view name, std::string_view rid) {
        return dir.Write(name, ListText("Org (ORG)", rid));
    }

    TempDir dir;
    TextLibrary text;
    RefListSet set;   // last: destroyed (waiting for its loaders) before the library
};

// A loader hook that holds every loader until released, and tells when one got there.
// The hook keeps its own share of the state, and a gate left closed by a failing test
// opens when it goes, so no loader is left waiting.
class Gate {
public:
    // The shared future is taken from the promise, so the promise must be declared first; members
    // are built in the order of declaration. Sharing it lets any number of loaders wait on the one
    // release.
    Gate() : m_open(m_release.get_future().share()) {}
    ~Gate() { Open(); }
    std::function<void(const threadObj&)> Hook() {
        return [open = m_open, arrived = m_arrived](const threadObj&) {
            arrived->fetch_add(1, std::memory_order_acq_rel);
            open.wait();
        };
    }
    // Polls for up to 2000 times 5 ms, about ten seconds. A failed assertion here leaves only this
    // function, so the calling test goes on.
    void WaitArrived(int n) {
        for (int i = 0; i < 2000 && m_arrived->load(std::memory_order_acquire) < n; ++i)
            std::this_thread::sleep_for(5ms);
        ASSERT_GE(m_arrived->load(std::memory_order_acquire), n);
    }
    void Open() {
        // Only the first call may set the promise, because a second set_value throws, and the
        // destructor calls this again after a test has opened the gate itself.
        if (!m_opened.exchange(true)) m_release.set_value();
    }

private:
    std::promise<void> m_release;
    std::shared_future<void> m_open;
    std::shared_ptr<std::atomic<int>> m_arrived = std::make_shared<std::atomic<int>>(0);
    std::atomic<bool> m_opened{false};
};

TEST_F(RefListSetTest, HeldLoaderIsStillLoadingThenDoneWithoutWaiting) {
    std::string path = WriteList("a.ref", "ORG 1");
    Gate gate;
    set.loaderHook = gate.Hook();
    // With the third argument false the load only starts a worker, so null here means "not yet"
    // and not a failure.
    EXPECT_EQ(set.LoadList(path, 2, false, false), nullptr);
    gate.WaitArrived(1);

    int kind = -1;
    // A lookup that finds the loader still busy leaves kind untouched. The kind of a running job
    // comes from FindPendingLoader, which also gives its slot.
    EXPECT_EQ(set.GetList(path, &kind, false), nullptr);   // still loading
    EXPECT_EQ(kind, -1);
    EXPECT_EQ(set.FindPendingLoader(path, &kind), 0);
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(set.Count(), 0);

    gate.Open();
    KvRef* list = nullptr;
    // Opening the gate only lets the loader go on; it may need a moment to finish, so the lookup
    // is repeated.
    for (int i = 0; i < 2000 && !list; ++i) {
        list = set.GetList(path, &kind, false);
        if (!list) std::this_thread::sleep_for(5ms);
    }
    ASSERT_NE(list, nullptr);   // done: collected by a lookup that does not wait
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(set.Count(), 1);
    EXPECT_EQ(set.FindPendingLoader(path, nullptr), -1);
    EXPECT_NE(list->FindRid("ORG 1"), nullptr);
    EXPECT_EQ(set.GetList(path, nullptr, false), list);
}

TEST_F(RefListSetTest, WaitingLookupBlocksUntilTheLoaderIsDone) {
    std::string path = WriteList("Lists/Mixed.REF", "ORG 1");
    Gate gate;
    set.loaderHook = gate.Hook();
    set.LoadList(path, 1, false, false);
    gate.WaitArrived(1);
    std::thread opener([&] {
        // The pause makes it likely that the lookup is already blocked when the gate opens; the
        // result is the same if it is not.
        std::this_thread::sleep_for(50ms);
        gate.Open();
    });
    // The lookup goes by path without regard to case; the file opens by the path given.
    std::string upper = path;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    int kind = -1;
    KvRef* list = set.GetList(upper, &kind, true);
    // The join comes before the assertion, because a failed one returns at once, and destroying a
    // thread that is not joined ends the program.
    opener.join();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(kind, 1);
    EXPECT_EQ(list->Organisations().size(), 1u);
}

TEST_F(RefListSetTest, ThrowingLoaderGivesNoListAndNoHang) {
    std::string path = WriteList("a.ref", "ORG 1");
    set.loaderHook = [](const threadObj&) { throw std::runtime_error("loader failed"); };
    EXPECT_EQ(set.LoadList(path, 2, true, false), nullptr);
    EXPECT_EQ(set.Count(), 0);

    // The same failure without waiting: the job stays in its slot until a lookup collects it, and
    // the waiting lookup must come back with null and not block.
    EXPECT_EQ(set.LoadList(path, 2, false, false), nullptr);
    EXPECT_EQ(set.GetList(path, nullptr, true), nullptr);
    EXPECT_EQ(set.FindPendingLoader(path, nullptr), -1);   // collected, though it gave nothing
    EXPECT_EQ(set.Count(), 0);

    set.loaderHook = nullptr;
    EXPECT_NE(set.LoadList(path, 2, true, false), nullptr);
}

TEST_F(RefListSetTest, WorkerThatCannotStartLeavesAJobDoneWithNoList) {
    std::string path = WriteList("a.ref", "ORG 1");
    // A std::thread reports lack of resources with this same exception, so the hook imitates a
    // system that has no thread to give.
    set.startThread = [](threadObj&) -> std::thread {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    };
    EXPECT_EQ(set.LoadList(path, 2, true, false), nullptr);
    EXPECT_EQ(set.LoadList(path, 2, false, false), nullptr);
    ASSERT_EQ(set.FindPendingLoader(path, nullptr), 0);
    EXPECT_EQ(set.GetList(path, nullptr, false), nullptr);   // settled at once: collected
    EXPECT_EQ(set.FindPendingLoader(path, nullptr), -1);

    set.startThread = [](threadObj&) { return std::thread(); };   // a start that gives no thread
    set.LoadList(path, 2, false, false);
    set.Clear();   // does not wait without end
    EXPECT_FALSE(set.HasPending(0));
    EXPECT_EQ(set.Count(), 0);
}

TEST_F(RefListSetTest, MissingFileGivesNoListButAnEmptyFileIsARealList) {
    EXPECT_EQ(set.LoadList(dir.File("absent.ref"), 2, true, false), nullptr);
    EXPECT_EQ(set.LoadList(dir.File("absent.ref"), 2, false, false), nullptr);
    // Unlike a loader that fails while running, a missing file leaves no pending job behind.
    EXPECT_EQ(set.FindPendingLoader(dir.File("absent.ref"), nullptr), -1);
    EXPECT_EQ(set.LoadList("", 2, true, false), nullptr);

    std::string empty = dir.Write("empty.ref", "");
    KvRef* list = set.LoadList(empty, 2, true, false);
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->Organisations().empty());
    EXPECT_EQ(set.Count(), 1);
}

TEST_F(RefListSetTest, FindListGivesTheKindOfTheCollectedList) {
    std::string a = WriteList("a.ref", "A 1"), b = WriteList("b.lst", "B 1");
    set.LoadList(a, 1, false, false);
    set.LoadList(b, 2, false, false);
    int kind = -1;
    int index = set.FindList(b, &kind, true);
    // The index follows the order in which lists are collected, not the order of loading: b is
    // asked for first and gets 0, and a gets 1 although its load began earlier.
    ASSERT_EQ(index, 0);
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(set.FindList(a, &kind, true), 1);
    EXPECT_EQ(kind, 1);
    EXPECT_EQ(set.FindList(b, &kind, false), 0);
    EXPECT_EQ(kind, 2);
}

TEST_F(RefListSetTest, TwoLoadsOfOnePathLeaveTheSecondPendingUntilClear) {
    std::string path = WriteList("a.ref", "ORG 1");
    Gate gate;
    set.loaderHook = gate.Hook();
    set.LoadList(path, 2, false, false);
    set.LoadList(path, 2, false, false);
    // Both jobs must be running before the gate opens, so that each holds its own slot, 0 and 1.
    gate.WaitArrived(2);
    EXPECT_TRUE(set.HasPending(0));
    EXPECT_TRUE(set.HasPending(1));
    gate.Open();
    KvRef* list = set.GetList(path, nullptr, true);
    ASSERT_NE(list, nullptr);
    EXPECT_FALSE(set.HasPending(0));
    EXPECT_TRUE(set.HasPending(1));
    // The set already holds the list, so this lookup is answered from there and leaves the second
    // job alone even though it may wait.
    EXPECT_EQ(set.GetList(path, nullptr, true), list);
    EXPECT_TRUE(set.HasPending(1));
    set.Clear();
    EXPECT_FALSE(set.HasPending(1));
    EXPECT_EQ(set.Count(), 0);
}

TEST_F(RefListSetTest, DestructionWaitsForRunningLoaders) {
    std::string path = WriteList("a.ref", "ORG 1");
    Gate gate;
    std::atomic<bool> finished{false};
    std::thread opener;
    {
        RefListSet local;
        local.text = &text;
        // The flag is set 20 ms after the gate opens, so a destructor that did not wait for the
        // worker would leave the block with the flag still false. The flag lives outside the block
        // because the worker writes to it by reference.
        local.loaderHook = [hold = gate.Hook(), &finished](const threadObj& job) {
            hold(job);
            std::this_thread::sleep_for(20ms);
            finished.store(true);
        };
        local.LoadList(path, 2, false, false);
        gate.WaitArrived(1);
        opener = std::thread([&] {
            std::this_thread::sleep_for(50ms);
            gate.Open();
        });
    }
    EXPECT_TRUE(finished.load());
    opener.join();
}

TEST_F(RefListSetTest, ReloadReplacesInPlaceAndDropsADeletedList) {
    std::string a = WriteList("a.ref", "A 1"), b = WriteList("b.ref", "B 1"), c = WriteList("c.ref", "C 1");
    for (const std::string& p : {a, b, c}) ASSERT_NE(set.LoadList(p, 2, true, false), nullptr);

    WriteList("b.ref", "B 2");
    // The new list takes the place of the old one at index 1, with its kind kept, so the lists
    // around it do not move.
    KvRef* fresh = set.ReloadList(b);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(set.List(1), fresh);
    EXPECT_EQ(fresh->Kind(), 2);
    EXPECT_NE(fresh->FindRid("B 2", nullptr, nullptr, 0, true), nullptr);
    EXPECT_EQ(fresh->FindRid("B 1", nullptr, nullptr, 0, true), nullptr);

    std::filesystem::remove(b);
    // The file is gone, so its list is dropped and c moves from index 2 to 1.
    EXPECT_EQ(set.ReloadList(b), nullptr);
    ASSERT_EQ(set.Count(), 2);
    EXPECT_EQ(set.List(0)->Path(), a);
    EXPECT_EQ(set.List(1)->Path(), c);

    // A path not in the set is loaded as a master list.
    std::string d = WriteList("d.lst", "D 1");
    KvRef* added = set.ReloadList(d);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->Kind(), 1);
    EXPECT_EQ(set.Count(), 3);
}

TEST_F(RefListSetTest, FullSetRefusesFurtherLists) {
    // Empty files count as real lists, so they are enough to fill the set.
    for (int i = 0; i < RefListSet::kMaxLoaded; ++i)
        ASSERT_NE(set.LoadList(dir.Write("l" + std::to_string(i) + ".ref", ""), 2, true, false), nullptr);
    std::string extra = WriteList("extra.ref", "X 1");
    EXPECT_EQ(set.LoadList(extra, 2, true, false), nullptr);
    // Loading without waiting is refused as well, with no job left pending that could never be
    // placed.
    EXPECT_EQ(set.LoadList(extra, 2, false, false), nullptr);
    EXPECT_EQ(set.FindPendingLoader(extra, nullptr), -1);
    EXPECT_EQ(set.Count(), RefListSet::kMaxLoaded);
}

TEST_F(RefListSetTest, OpenDocumentListServesWhenTheSetHasNone) {
    KvRef docList("/docs/spec.ref", 20, false, 0, nullptr);
    bool built = false;
    // The callback is asked for a path the set does not hold. The list it returns is handed on as
    // it is, and the kind reported is that list's own, 0 here.
    set.openDocumentList = [&](std::string_view path, bool build) -> KvRef* {
        built = build;
        return path == "/docs/spec.ref" ? &docList : nullptr;
    };
    int kind = -1;
    EXPECT_EQ(set.GetList("/docs/spec.ref", &kind, true), &docList);
    EXPECT_EQ(kind, 0);
    EXPECT_TRUE(built);
    EXPECT_EQ(set.GetList("/docs/other.ref", &kind, false), nullptr);
}

// ---- the master-list update before the master list loads ----

std::string g_kdaxPath;
int FakeGetKDAXPath(char* buffer, int size) {
    // The path must fit with its end mark: 10 characters need a size of at least 11. The path is a
    // global because a plain function pointer cannot carry state.
    if (g_kdaxPath.empty() || size <= static_cast<int>(g_kdaxPath.size())) return -1;
    // std::string::copy writes no end mark, so the next line adds it.
    g_kdaxPath.copy(buffer, g_kdaxPath.size());
    buffer[g_kdaxPath.size()] = '\0';
    return 1;
}

TEST_F(RefListSetTest, MasterListUpdateRunsFirstOnlyForTheKdaxPathWhileChecking) {
    std::string kdax = dir.Write("KDAX/kdax.ref", ListText("Org (ORG)", "OLD 1"));
    std::string other = WriteList("kdax.ref", "X 1");
    g_kdaxPath = kdax;
    // The module maps names to functions, so the settings library finds the fake by its name as if
    // it had been exported.
    SettingsLibrary settings(std::make_unique<StaticModule>(std::map<std::string, void*, std::less<>>{
        {"GetKDAXPath", reinterpret_cast<void*>(&FakeGetKDAXPath)}}));
    ProgramSettings program;
    CoreServices services;
    services.settings = &settings;
    services.program = &program;
    ScopedServices scoped(services);

    std::vector<std::string> updated;
    // The file holds "OLD 1" until this runs, so finding "NEW 1" afterwards shows that the update
    // came before the read.
    set.updateMasterList = [&](const std::string& path) {
        updated.push_back(path);
        // The update replaces the file before its loader starts.
        dir.Write("KDAX/kdax.ref", ListText("Org (ORG)", "NEW 1"));
    };
    // With the check off not even the master list's own path starts an update.
    program.checkForNewKdax = false;
    ASSERT_NE(set.LoadList(other, 1, true, false), nullptr);
    ASSERT_NE(set.ReloadList(kdax), nullptr);
    EXPECT_TRUE(updated.empty());

    program.checkForNewKdax = true;
    set.LoadList(other, 1, true, true);
    EXPECT_TRUE(updated.empty());   // another folder's kdax.ref is not the master list
    KvRef* list = set.ReloadList(kdax);
    ASSERT_EQ(updated.size(), 1u);
    EXPECT_EQ(updated[0], kdax);
    ASSERT_NE(list, nullptr);
    EXPECT_NE(list->FindRid("NEW 1", nullptr, nullptr, 0, true), nullptr);
    g_kdaxPath.clear();
}

} // namespace

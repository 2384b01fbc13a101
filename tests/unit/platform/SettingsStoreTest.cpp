/*
 * Tests the settings store through the INI file behind it: a key becomes a section, a named value
 * becomes a line, and lookups ignore case. The first tests use one store and look at the file's
 * bytes, at values that a parser could easily spoil, and at deletes and failures. The last two set
 * two writers on one path, as processes and then as threads, and count what survives. Each writer
 * has its own store object, so only the store's own locking keeps one rewrite from dropping the
 * other's lines.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>

#include "TestSupport.h"
#include "platform/IniFile.h"
#include "platform/SettingsStore.h"

using kv::IniPairs;
using kv::SettingsStore;

namespace {

class SettingsStoreTest : public ::testing::Test {
protected:
    // The cache is cleared through a static call and so belongs to no single store; emptying it
    // makes each test start from the files on disk.
    void SetUp() override { kv::IniFile::ClearCache(); }
    ScopedUserHome home;
};

TEST_F(SettingsStoreTest, WritesTheDefaultStore) {
    SettingsStore store;
    EXPECT_EQ(store.Path(), home.ConfigDir() + "/korvane/registry.ini");
    EXPECT_EQ(store.Read("FrontEnd\\Settings", "Ini Files Path"), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(home.ConfigDir()));   // reading creates nothing

    ASSERT_TRUE(store.Write("FrontEnd\\Settings", "Ini Files Path", "/srv/ini"));
    // The largest 32-bit unsigned value must come out as plain decimal; a signed conversion on the
    // way would give -1.
    ASSERT_TRUE(store.WriteNumber("FrontEnd\\Settings", "Count", 4294967295u));
    EXPECT_EQ(home.Dir().Read("config/korvane/registry.ini"),
              "[FrontEnd\\Settings]\r\nIni Files Path=/srv/ini\r\nCount=4294967295\r\n");
    EXPECT_TRUE(std::filesystem::exists(store.Path() + ".lock"));

    SettingsStore other(store.Path());
    EXPECT_EQ(other.Read("frontend\\SETTINGS", "ini files path"), "/srv/ini");
    EXPECT_EQ(other.Values("FrontEnd\\Settings"),
              (IniPairs{{"Ini Files Path", "/srv/ini"}, {"Count", "4294967295"}}));
    EXPECT_TRUE(other.Values("FrontEnd\\Masters").empty());
}

TEST_F(SettingsStoreTest, ValuesComeBackExactly) {
    SettingsStore store;
    // Blanks and quotes at the ends are what an INI reader tends to strip, and the last value
    // holds bytes that are not valid UTF-8.
    const std::string values[] = {
        "", " leading", "trailing\t", "  both  ", "\"quoted\"", "'single'", "\"", "\"half",
        "in side", "a=b;c", "caf\xE9 \x80",
    };
    for (const auto& v : values) {
        ASSERT_TRUE(store.Write("KVEditor\\Test", "v", v)) << v;
        EXPECT_EQ(store.Read("KVEditor\\Test", "v"), v);
    }
    // A value has one line in the file, so a line break is refused. A name with "=" is refused
    // too: "a=b=x" would read back as "a" with the value "b=x".
    EXPECT_FALSE(store.Write("KVEditor\\Test", "v", "two\nlines"));
    EXPECT_FALSE(store.Write("KVEditor\\Test", "a=b", "x"));
}

TEST_F(SettingsStoreTest, Deletes) {
    SettingsStore store;
    // Deleting from a store that does not exist yet creates nothing.
    EXPECT_TRUE(store.Delete("FrontEnd\\Masters", "x"));
    EXPECT_TRUE(store.DeleteKey("FrontEnd\\Masters"));
    EXPECT_FALSE(std::filesystem::exists(home.ConfigDir()));

    ASSERT_TRUE(store.Write("FrontEnd\\Masters", "Default Master", "MF"));
    ASSERT_TRUE(store.Write("FrontEnd\\Masters", "MF", "/srv/mf,1"));
    ASSERT_TRUE(store.Write("FrontEnd\\Settings", "Keep", "1"));
    EXPECT_TRUE(store.Delete("FrontEnd\\Masters", "default master"));
    EXPECT_EQ(store.Values("FrontEnd\\Masters"), (IniPairs{{"MF", "/srv/mf,1"}}));
    EXPECT_TRUE(store.DeleteKey("frontend\\masters"));
    EXPECT_EQ(store.Read("FrontEnd\\Masters", "MF"), std::nullopt);
    EXPECT_EQ(store.Read("FrontEnd\\Settings", "Keep"), "1");
}

TEST_F(SettingsStoreTest, FailsCleanlyWhenTheFolderCannotBeMade) {
    // A plain file takes the place of the configuration folder, so no folder can be made below it.
    home.Dir().Write("config", "a file where the folder should be");
    SettingsStore store;
    EXPECT_FALSE(store.Write("FrontEnd\\Settings", "x", "1"));
    EXPECT_EQ(store.Read("FrontEnd\\Settings", "x"), std::nullopt);
}

// Each writer writes 50 distinct values; none may be lost to the other's rewrite.
bool WriteFifty(const std::string& path, int writer) {
    SettingsStore store(path);
    bool ok = true;
    for (int i = 0; i < 50; ++i) {
        std::string name = "w" + std::to_string(writer) + "-" + std::to_string(i);
        // The write stands left of &&, so it runs even after an earlier failure, and ok still
        // keeps that failure. Writer 1 stores 1007 under "w1-7".
        ok = store.WriteNumber("FrontEnd\\Load", name, static_cast<std::uint32_t>(writer * 1000 + i)) && ok;
    }
    return ok;
}

void ExpectAllHundred(const std::string& path) {
    // The check must see what the file holds, not what this process parsed earlier; writes made by
    // child processes do not reach its cache.
    kv::IniFile::ClearCache();
    SettingsStore store(path);
    EXPECT_EQ(store.Values("FrontEnd\\Load").size(), 100u);
    for (int writer = 0; writer < 2; ++writer)
        for (int i = 0; i < 50; ++i) {
            std::string name = "w" + std::to_string(writer) + "-" + std::to_string(i);
            EXPECT_EQ(store.Read("FrontEnd\\Load", name), std::to_string(writer * 1000 + i)) << name;
        }
}

TEST_F(SettingsStoreTest, TwoProcessesWritingAtOnceLoseNothing) {
    std::string path = SettingsStore::DefaultPath();
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    pid_t children[2];
    for (int writer = 0; writer < 2; ++writer) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // A read gives 0 only when every copy of the write end is closed, so a child that kept
            // its own would wait forever.
            close(gate[1]);
            char go;
            // Both start when the parent closes the gate.
            bool ok = read(gate[0], &go, 1) == 0;
            ok = WriteFifty(path, writer) && ok;
            // Leaves without running the exit handlers or flushing the output buffers that the
            // fork copied from the parent.
            _exit(ok ? 0 : 1);
        }
        children[writer] = pid;
    }
    close(gate[0]);
    close(gate[1]);
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    ExpectAllHundred(path);
}

TEST_F(SettingsStoreTest, TwoThreadsWithTheirOwnStoresLoseNothing) {
    std::string path = SettingsStore::DefaultPath();
    // Each thread sets its own flag, and the flags are read only after both joins, so they need no
    // atomics.
    bool okA = false, okB = false;
    std::thread a([&] { okA = WriteFifty(path, 0); });
    std::thread b([&] { okB = WriteFifty(path, 1); });
    a.join();
    b.join();
    EXPECT_TRUE(okA && okB);
    ExpectAllHundred(path);
}

} // namespace

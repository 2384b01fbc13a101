#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/CommandLine.h"
#include "shell/ProgramSettings.h"

namespace {

SwitchFlags Parse(const std::vector<std::string>& args) {
    SwitchFlags flags;
    ParseSwitches(SplitCommandLine(args), flags);
    return flags;
}

TEST(CommandLine, FileIsTheFirstArgumentThatIsNoSwitch) {
    struct Case {
        std::vector<std::string> args;
        std::string file;
        std::size_t switches;
    };
    const Case cases[] = {
        {{}, "", 0},
        {{"/e"}, "", 1},
        {{"/home/jo/My Jobs/a b.sec", "/v"}, "/home/jo/My Jobs/a b.sec", 1},
        {{"/v", "/tmp/x.sec", "/tmp/y.sec"}, "/tmp/x.sec", 1},
        // A path is never searched for switches, whatever it holds.
        {{"/srv/v/f/fu/x.sec"}, "/srv/v/f/fu/x.sec", 0},
        // Capitals are no switch: the argument is a file name.
        {{"/S"}, "/S", 0},
        {{"", "a.sec"}, "a.sec", 0},
    };
    for (const Case& c : cases) {
        const CommandLine line = SplitCommandLine(c.args);
        EXPECT_EQ(line.file, c.file);
        EXPECT_EQ(line.switches.size(), c.switches);
    }
}

TEST(CommandLine, SwitchFlags) {
    SwitchFlags f = Parse({"a.sec", "/fu", "/x"});
    EXPECT_EQ(f.viewOverride, 2);
    EXPECT_TRUE(f.markRevisions);
    EXPECT_EQ(f.units, 1);

    f = Parse({"a.sec", "/fu", "/t"});
    EXPECT_FALSE(f.showTags);

    f = Parse({"a.sec", "/f", "/u2", "/u3", "/t", "/n", "/r", "/x"});
    EXPECT_EQ(f.viewOverride, 1);
    EXPECT_EQ(f.units, 3);
    EXPECT_TRUE(f.showTags && f.showNotes && f.showRevisions);
    EXPECT_FALSE(f.markRevisions);

    f = Parse({"a.sec", "/t", "/u2"});
    EXPECT_EQ(f.viewOverride, 0);
    EXPECT_EQ(f.units, 0);
    EXPECT_FALSE(f.showTags);

    f = Parse({"a.sec", "/v", "/e"});
    EXPECT_TRUE(f.viewOnly);
    EXPECT_TRUE(f.runFromExplorer);
    EXPECT_FALSE(f.hidden);

    f = Parse({"a.sec", "/S"});
    EXPECT_FALSE(f.batchSave || f.hidden);

    f = Parse({"a.sec", "/z"});
    EXPECT_TRUE(f.batchSave && f.batchReplace && f.hidden);
    EXPECT_FALSE(f.batchSearch);

    f = Parse({"a.sec", "/y", "/s"});
    EXPECT_TRUE(f.batchSearch && f.batchSave && f.hidden);
    EXPECT_FALSE(f.batchReplace);
}

TEST(CommandLine, ParsingClearsEarlierFlags) {
    SwitchFlags f;
    f.viewOnly = f.hidden = f.showTags = f.forceTagsView = true;
    f.units = 3;
    ParseSwitches(SplitCommandLine({}), f);
    EXPECT_FALSE(f.viewOnly || f.hidden || f.showTags || f.forceTagsView);
    EXPECT_EQ(f.units, 0);
}

} // namespace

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

// The flags as one comparable text: every field, in order.
std::string Describe(const SwitchFlags& f) {
    std::string out;
    auto add = [&](const char* name, int value) {
        out += name;
        out += '=';
        out += std::to_string(value);
        out += ' ';
    };
    add("viewOnly", f.viewOnly);
    add("viewOverride", f.viewOverride);
    add("tags", f.showTags);
    add("notes", f.showNotes);
    add("revisions", f.showRevisions);
    add("mark", f.markRevisions);
    add("units", f.units);
    add("explorer", f.runFromExplorer);
    add("save", f.batchSave);
    add("replace", f.batchReplace);
    add("search", f.batchSearch);
    add("hidden", f.hidden);
    add("forceTags", f.forceTagsView);
    return out;
}

TEST(CommandLine, SwitchCombinations) {
    // Each case changes the start values (all clear) by the fields it names.
    struct Case {
        std::vector<std::string> args;
        SwitchFlags want;
    };
    auto flags = [](auto set) {
        SwitchFlags f;
        set(f);
        return f;
    };
    const Case cases[] = {
        {{"a.sec"}, {}},
        {{"a.sec", "/v"}, flags([](SwitchFlags& f) { f.viewOnly = true; })},
        // "/fu" with "/x": units and revision marking from the switches.
        {{"a.sec", "/fu", "/x"}, flags([](SwitchFlags& f) { f.viewOverride = 2; f.markRevisions = true; f.units = 1; })},
        // "/fu" ignores the display switches of "/f".
        {{"a.sec", "/fu", "/t", "/n", "/r"}, flags([](SwitchFlags& f) { f.viewOverride = 2; f.units = 1; })},
        {{"a.sec", "/fu", "/u2"}, flags([](SwitchFlags& f) { f.viewOverride = 2; f.units = 2; })},
        // "/f" takes tags, notes and revisions; "/x" only counts with "/fu".
        {{"a.sec", "/f", "/t", "/n", "/r", "/x"}, flags([](SwitchFlags& f) {
             f.viewOverride = 1; f.showTags = f.showNotes = f.showRevisions = true; f.units = 1;
         })},
        {{"a.sec", "/f", "/n"}, flags([](SwitchFlags& f) { f.viewOverride = 1; f.showNotes = true; f.units = 1; })},
        // Both units switches: both units.
        {{"a.sec", "/f", "/u2", "/u3"}, flags([](SwitchFlags& f) { f.viewOverride = 1; f.units = 3; })},
        {{"a.sec", "/u3", "/f"}, flags([](SwitchFlags& f) { f.viewOverride = 1; f.units = 3; })},
        // Without "/f" the display switches change nothing.
        {{"a.sec", "/t", "/n", "/r", "/x", "/u2", "/u3"}, {}},
        {{"a.sec", "/e"}, flags([](SwitchFlags& f) { f.runFromExplorer = true; })},
        {{"a.sec", "/v", "/e"}, flags([](SwitchFlags& f) { f.viewOnly = f.runFromExplorer = true; })},
        // The batch modes.
        {{"a.sec", "/s"}, flags([](SwitchFlags& f) { f.batchSave = f.hidden = true; })},
        {{"a.sec", "/z"}, flags([](SwitchFlags& f) { f.batchSave = f.batchReplace = f.hidden = true; })},
        {{"a.sec", "/y"}, flags([](SwitchFlags& f) { f.batchSearch = f.hidden = true; })},
        {{"a.sec", "/y", "/s"}, flags([](SwitchFlags& f) { f.batchSearch = f.batchSave = f.hidden = true; })},
        {{"a.sec", "/z", "/y"},
         flags([](SwitchFlags& f) { f.batchSave = f.batchReplace = f.batchSearch = f.hidden = true; })},
        {{"/s", "a.sec"}, flags([](SwitchFlags& f) { f.batchSave = f.hidden = true; })},
        // Capitals are no switches.
        {{"a.sec", "/S", "/Z", "/Y", "/V", "/F"}, {}},
        // A switch inside a path does not count.
        {{"/srv/s/z/y/a.sec"}, {}},
        {{"/s"}, flags([](SwitchFlags& f) { f.batchSave = f.hidden = true; })},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& a : c.args) line += a + " ";
        SCOPED_TRACE(line);
        EXPECT_EQ(Describe(Parse(c.args)), Describe(c.want));
    }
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

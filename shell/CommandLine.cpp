/*
 * Sorts the arguments into one file name and a list of switches by exact, case-sensitive
 * comparison, then turns the switches into program flags. ParseSwitches works on the result of
 * SplitCommandLine. It looks each switch up by its text, so order and repetition make no
 * difference.
 */
#include "shell/CommandLine.h"

#include <algorithm>
#include <array>

#include "shell/ProgramSettings.h"

namespace {

// The size must match the number of texts: a spare element would be an empty view, and IsSwitch
// would then accept an empty argument.
constexpr std::array<std::string_view, 13> kSwitches = {"/v", "/f",  "/fu", "/t", "/n", "/r", "/u2",
                                                        "/u3", "/x", "/e",  "/s", "/z", "/y"};

} // namespace

bool CommandLine::Has(std::string_view sw) const {
    return std::find(switches.begin(), switches.end(), sw) != switches.end();
}

bool IsSwitch(std::string_view argument) {
    return std::find(kSwitches.begin(), kSwitches.end(), argument) != kSwitches.end();
}

CommandLine SplitCommandLine(const std::vector<std::string>& arguments) {
    CommandLine line;
    bool haveFile = false;
    for (const std::string& arg : arguments) {
        // An unknown text such as "/V" is not a switch and becomes the file if none was found
        // before it.
        if (IsSwitch(arg)) {
            line.switches.push_back(arg);
        } else if (!haveFile && !arg.empty()) {
            line.file = arg;
            haveFile = true;
        }
    }
    return line;
}

void ParseSwitches(const CommandLine& line, SwitchFlags& flags) {
    flags.viewOnly = false;
    flags.viewOverride = 0;
    flags.showTags = flags.showNotes = flags.showRevisions = flags.markRevisions = false;
    flags.units = 0;
    flags.runFromExplorer = false;
    flags.forceTagsView = false;
    flags.hidden = false;
    flags.batchSearch = false;
    flags.batchReplace = false;
    if (line.Empty()) return;

    flags.viewOnly = line.Has("/v");
    // "/fu" counts as "/f".
    if (line.Has("/f") || line.Has("/fu")) {
        // The higher unit wins, and units count only with a view override: "/f /u2 /u3" gives 3,
        // "/f" alone gives 1, and "/u3" alone leaves 0.
        flags.units = line.Has("/u3") ? 3 : line.Has("/u2") ? 2 : 1;
        flags.viewOverride = line.Has("/fu") ? 2 : 1;
        if (flags.viewOverride == 2) {
            flags.markRevisions = line.Has("/x");
        } else {
            flags.showTags = line.Has("/t");
            flags.showNotes = line.Has("/n");
            flags.showRevisions = line.Has("/r");
        }
    }
    flags.runFromExplorer = line.Has("/e");
    if (line.Has("/s") || line.Has("/z")) {
        flags.batchSave = true;
        flags.hidden = true;
        if (line.Has("/z")) flags.batchReplace = true;
    }
    if (line.Has("/y")) {
        flags.batchSearch = true;
        flags.hidden = true;
    }
}

#pragma once
// The command line: kveditor [FILE] [SWITCH ...]. A switch is a whole argument with
// one of the known texts (/v /f /fu /t /n /r /u2 /u3 /x /e /s /z /y); every absolute
// path begins with '/', so a switch is never searched for inside an argument. The file
// is the first argument that is not a switch; further ones are ignored.
#include <string>
#include <string_view>
#include <vector>

struct SwitchFlags;

struct CommandLine {
    std::string file;                     // empty when none was named
    std::vector<std::string> switches;    // in the order given
    bool Empty() const { return file.empty() && switches.empty(); }
    bool Has(std::string_view sw) const;
};

bool IsSwitch(std::string_view argument);
// The arguments after the program's name.
CommandLine SplitCommandLine(const std::vector<std::string>& arguments);
// Sets the switch flags from the command line. batchSave is only ever set here, never
// cleared, so it keeps its start value when no batch switch is given.
void ParseSwitches(const CommandLine& line, SwitchFlags& flags);

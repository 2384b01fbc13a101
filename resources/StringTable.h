#pragma once
// The program's numbered string table: messages, markup templates, colour names,
// command prompts and the three built-in tag sets.
#include <string>
#include <string_view>

// Ids of the string table that the core reads by number.
enum StringId : unsigned {
    IDS_COLOR_NAMES = 320,          // the 16 colour keys, comma-separated
    IDS_TAGSET_COUNT = 21000,       // the number of tags in every built-in set
    IDS_TAGSET1 = 21000,            // set n: entry i at IDS_TAGSETn + i
    IDS_TAGSET2 = 22000,
    IDS_TAGSET3 = 23000,
    IDS_TAGSET_RULES_OFFSET = 100,  // the rules of an entry: its id + 100
    IDS_APP_NAME = 57344,
};

// The string of that id; nullptr when the table has none.
const std::string* LoadString(unsigned id);
// The string of that id, or def when the table has none.
std::string LoadStringOr(unsigned id, std::string_view def = {});

#pragma once
// One record of a document's tailoring option list: an option name (at most 60
// characters) and whether the user selected it.
#include <string>
#include <vector>

struct TailoringOption {
    std::string name;
    bool selected = false;
};

using TailoringOptionList = std::vector<TailoringOption>;

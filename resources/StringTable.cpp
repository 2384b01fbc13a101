/*
 * Builds a hash map from the included string list on the first lookup and serves every later
 * lookup from it.
 */
#include "resources/StringTable.h"

#include <unordered_map>

namespace {

struct StringEntry {
    unsigned id;
    std::string_view text;
};

constexpr StringEntry kStrings[] = {
#include "resources/strings.inc"
};

const std::unordered_map<unsigned, std::string>& Table() {
    static const std::unordered_map<unsigned, std::string> table = [] {
        std::unordered_map<unsigned, std::string> map;
        map.reserve(std::size(kStrings));
        // The first entry of a duplicated id wins, since emplace leaves an existing key alone.
        for (const StringEntry& e : kStrings) map.emplace(e.id, std::string(e.text));
        return map;
    }();
    return table;
}

} // namespace

// The pointer stays valid until static destruction, because the map never changes once built.
const std::string* LoadString(unsigned id) {
    const auto& table = Table();
    auto it = table.find(id);
    return it == table.end() ? nullptr : &it->second;
}

std::string LoadStringOr(unsigned id, std::string_view def) {
    const std::string* s = LoadString(id);
    return s ? *s : std::string(def);
}

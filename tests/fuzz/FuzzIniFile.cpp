// The INI engine on a file of arbitrary bytes: a few writes, deletions and section
// replacements, each read back. Names are taken from the file itself or made up, in
// the case and spacing the input chooses. Properties: a written key reads back as
// written (blanks trimmed, one pair of quotes removed); a replaced section holds just
// its new pairs; a deleted key or section is gone once each of its duplicates is
// deleted; nothing else changes; what the cache answers is what the file says.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzCheck.h"
#include "TestSupport.h"
#include "platform/IniFile.h"

using kv::IniFile;
using kv::IniPairs;

namespace {

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

std::string ReadBack(std::string_view value) {
    std::string_view v = Trim(value);
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    return std::string(v);
}

// Every section by its lower-case name, with its pairs.
using Snapshot = std::map<std::string, IniPairs>;

Snapshot Take(const std::string& path) {
    Snapshot s;
    for (const std::string& name : IniFile::GetSections(path))
        s[Lower(name)] = IniFile::GetSection(path, name).value_or(IniPairs{});
    return s;
}

std::string Show(const Snapshot& s) {
    std::string out;
    for (const auto& [name, pairs] : s) {
        out += "[" + name + "]\n";
        for (const auto& [k, v] : pairs) out += k + "=" + v + "\n";
    }
    return out;
}

// A name the file holds (respelled as the input says), or one made up.
std::string PickName(FuzzedDataProvider& in, const std::vector<std::string>& known) {
    if (known.empty() || in.ConsumeBool()) return in.ConsumeRandomLengthString(24);
    std::string name = known[in.ConsumeIntegralInRange<std::size_t>(0, known.size() - 1)];
    const unsigned respell = in.ConsumeIntegralInRange<unsigned>(0, 3);
    if (respell & 1)
        for (char& c : name)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (respell & 2) name = " " + name + "\t";
    return name;
}

// The section after the change, other sections as they were.
void RequireOthersKept(const Snapshot& before, const Snapshot& after, const std::string& section) {
    Snapshot a = before, b = after;
    a.erase(section);
    b.erase(section);
    FuzzRequire(a == b, "other sections are unchanged", "before:\n" + Show(before) + "after:\n" + Show(after));
}

void RequireCacheMatchesFile(const std::string& path) {
    const Snapshot cached = Take(path);
    IniFile::ForgetCached(path);
    const Snapshot read = Take(path);
    FuzzRequire(cached == read, "the cache answers what the file says",
                "cached:\n" + Show(cached) + "file:\n" + Show(read));
}

std::optional<std::string> KeyIn(const IniPairs& pairs, std::string_view key) {
    const std::string k = Lower(Trim(key));
    for (const auto& [name, value] : pairs)
        if (Lower(name) == k) return value;
    return std::nullopt;
}

void Run(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    IniFile::ClearCache();
    TempDir dir;
    const std::string content = in.ConsumeRandomLengthString(1 << 16);
    const std::string path = dir.Write("fuzz.ini", content);
    // Deleting every duplicate takes at most one write per line (and the lines added).
    const std::size_t lines = static_cast<std::size_t>(std::count(content.begin(), content.end(), '\n')) + 64;

    for (int op = 0; op < 6 && in.remaining_bytes() > 0; ++op) {
        const std::vector<std::string> sections = IniFile::GetSections(path);
        const std::string section = PickName(in, sections);
        const std::string sectionKey = Lower(Trim(section));
        const Snapshot before = Take(path);
        switch (in.ConsumeIntegralInRange<int>(0, 3)) {
        case 0: {   // write a key
            const std::string key = PickName(in, IniFile::GetKeys(path, section));
            const std::string value = in.ConsumeRandomLengthString(40);
            if (!IniFile::WriteString(path, section, key, value)) break;
            const Snapshot after = Take(path);
            auto it = after.find(sectionKey);
            FuzzRequire(it != after.end(), "a written key's section exists", section);
            FuzzRequire(KeyIn(it->second, key) == ReadBack(value), "a written key reads back", key + "=" + value);
            // The section's other keys keep their values and order.
            IniPairs was = before.count(sectionKey) ? before.at(sectionKey) : IniPairs{};
            IniPairs now = it->second;
            auto drop = [&](IniPairs& p) {
                std::erase_if(p, [&](const auto& kv) { return Lower(kv.first) == Lower(Trim(key)); });
            };
            drop(was);
            drop(now);
            FuzzRequire(was == now, "a write keeps the section's other keys", Show(before) + "----\n" + Show(after));
            RequireOthersKept(before, after, sectionKey);
            break;
        }
        case 1: {   // delete a key, each of its duplicates in turn
            const std::string key = PickName(in, IniFile::GetKeys(path, section));
            bool refused = false;
            for (std::size_t round = 0; round < lines; ++round) {
                if (!IniFile::WriteString(path, section, key, std::nullopt)) {
                    refused = true;
                    break;
                }
                if (!IniFile::GetString(path, section, key)) break;
            }
            if (refused) break;
            FuzzRequire(!IniFile::GetString(path, section, key), "a deleted key is gone", key);
            const Snapshot after = Take(path);
            IniPairs was = before.count(sectionKey) ? before.at(sectionKey) : IniPairs{};
            std::erase_if(was, [&](const auto& kv) { return Lower(kv.first) == Lower(Trim(key)); });
            IniPairs now = after.count(sectionKey) ? after.at(sectionKey) : IniPairs{};
            FuzzRequire(now == was || before.count(sectionKey) == 0, "a deletion keeps the section's other keys",
                        Show(before) + "----\n" + Show(after));
            RequireOthersKept(before, after, sectionKey);
            break;
        }
        case 2: {   // replace a section
            IniPairs pairs;
            const int count = in.ConsumeIntegralInRange<int>(0, 4);
            for (int i = 0; i < count; ++i) {
                std::string key = PickName(in, IniFile::GetKeys(path, section));
                pairs.emplace_back(std::move(key), in.ConsumeRandomLengthString(40));
            }
            if (!IniFile::WriteSection(path, section, pairs)) break;
            IniPairs expected;
            for (const auto& [k, v] : pairs)
                if (!KeyIn(expected, k)) expected.emplace_back(std::string(Trim(k)), ReadBack(v));
            const Snapshot after = Take(path);
            auto it = after.find(sectionKey);
            FuzzRequire(it != after.end() && it->second == expected, "a replaced section holds its new pairs",
                        Show(after));
            RequireOthersKept(before, after, sectionKey);
            break;
        }
        default: {   // delete a section, each of its duplicates in turn
            bool refused = false;
            for (std::size_t round = 0; round < lines; ++round) {
                if (!IniFile::WriteSection(path, section, std::nullopt)) {
                    refused = true;
                    break;
                }
                if (!IniFile::SectionExists(path, section)) break;
            }
            if (refused) break;
            FuzzRequire(!IniFile::SectionExists(path, section), "a deleted section is gone", section);
            RequireOthersKept(before, Take(path), sectionKey);
            break;
        }
        }
        RequireCacheMatchesFile(path);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    UsePrivateTempFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Run(data, size);
    return 0;
}

// The document's tailoring option list: every option name its TAI tags use, each with
// the user's selection. Names are kept whole: the selection and the save compare them
// with the OPT tokens, so a shortened name would hide (and on save drop) its elements.
#include <algorithm>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "document/CKVEditorDoc.h"
#include "document/DocumentOpen.h"
#include "platform/Prompt.h"
#include "shell/Services.h"

// Adds a selected record for each name the list lacked on entry; with append the earlier records
// keep their selection. On false the list is full, but the names that still fitted stay in it,
// selected.
bool CKVEditorDoc::LoadTailoringOptions(const std::vector<std::string>& names, bool append) {
    if (!append) m_pTailorOptions.clear();
    const std::size_t before = m_pTailorOptions.size();
    auto listedBefore = [&](const std::string& name) {
        // Searches just the records present on entry, by index because push_back may move the
        // storage. A name repeated within names therefore gets a record each time.
        auto end = m_pTailorOptions.begin() + static_cast<std::ptrdiff_t>(before);
        return std::any_of(m_pTailorOptions.begin(), end,
                           [&](const TailoringOption& o) { return o.name == name; });
    };
    bool complete = true;
    for (const std::string& name : names) {
        // Only a name that needs a record of its own can overflow the list.
        if (listedBefore(name)) continue;
        if (m_pTailorOptions.size() >= kMaxTailoringOptions) {
            complete = false;
            break;
        }
        m_pTailorOptions.push_back({name, false});
    }
    if (m_pTailorOptions.size() > before) {
        for (std::size_t i = before; i < m_pTailorOptions.size(); ++i) m_pTailorOptions[i].selected = true;
        SetSelectedOptions(m_pTailorOptions);
    }
    return complete;
}

// Names are collected into a local vector first, so a failure there leaves the option list
// untouched. Loading then appends, which keeps the user's choices and removes no existing record.
bool CKVEditorDoc::RebuildTailoringOptions() {
    std::vector<std::string> names;
    bool collected = false;
    try {
        collected = CollectTailoringOptions(names, kv::doc::kTailorScratch);
    } catch (const std::bad_alloc&) {
        Messages().Message("Error allocating memory for document.", "Korvane", kv::PromptIcon::Stop);
        return false;
    }
    if (!collected) {
        ReportTailoringError("list");
        return false;
    }
    if (!LoadTailoringOptions(names, true)) {
        ReportTailoringError("load");
        return false;
    }
    return true;
}

bool CKVEditorDoc::HasUnselectedTailoringOption() const {
    return std::any_of(m_pTailorOptions.begin(), m_pTailorOptions.end(),
                       [](const TailoringOption& o) { return !o.selected; });
}

// Leaves out the comma-separated tokens that name an unselected option; tokens the list does not
// know stay. With B unselected, "A,B,C" appends "A,C" to output, sets dropped and returns true,
// while "B" alone appends nothing and returns false.
bool CKVEditorDoc::StripHiddenOptions(std::string_view value, std::string* output, bool* dropped) const {
    bool anyDropped = false;
    bool anyLeft = false;
    bool first = true;
    std::size_t start = 0;
    for (;;) {
        std::size_t comma = value.find(',', start);
        if (comma == std::string_view::npos) comma = value.size();
        const std::string_view token = value.substr(start, comma - start);
        const bool hidden = std::any_of(m_pTailorOptions.begin(), m_pTailorOptions.end(),
                                        [&](const TailoringOption& o) { return !o.selected && o.name == token; });
        if (hidden) {
            anyDropped = true;
        } else {
            if (output) {
                // A flag decides on the comma, not an empty output: output may hold earlier text,
                // and a kept first token may itself be empty, as in ",A".
                if (!first) *output += ',';
                *output += token;
            }
            first = false;
            if (!token.empty()) anyLeft = true;
        }
        if (comma == value.size()) break;
        start = comma + 1;
    }
    if (dropped) *dropped = anyDropped;
    return anyLeft;
}

#include "references/KvRef.h"

#include <algorithm>

#include "shell/ReadFileToMemory.h"
#include "shell/StringHelpers.h"
#include "shell/TextLibrary.h"

namespace {

unsigned char FoldLower(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return (u >= 'A' && u <= 'Z') ? static_cast<unsigned char>(u + ('a' - 'A')) : u;
}

// Blanks and controls, the characters that may not end a stored text; 0xA0 is the
// non-breaking space of windows-1252.
bool IsNonGraphic(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return u <= 0x20 || u == 0x7F || u == 0xA0;
}

void TrimTrailingNonGraphic(std::string& text) {
    std::size_t end = text.size();
    while (end > 0 && IsNonGraphic(text[end - 1])) --end;
    text.resize(end);
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

// Record text below a query text; a missing text is never below any query.
bool TextBelow(const RecordText& stored, std::string_view query) {
    return stored && CompareTextNoCase(*stored, query) < 0;
}

bool TextEquals(const RecordText& stored, std::string_view query) {
    return stored && CompareTextNoCase(*stored, query) == 0;
}

template <class Record, class Member>
auto LowerBound(const std::vector<Record>& records, std::string_view query, Member member) {
    return std::partition_point(records.begin(), records.end(),
                                [&](const Record& r) { return TextBelow(r.*member, query); });
}

// The abbreviation of an organisation's name: between its last '(' and the last ')'
// after it, when at least 2 characters long.
std::string AbbreviationOf(std::string_view name) {
    std::size_t open = name.rfind('(');
    if (open == std::string_view::npos) return {};
    std::size_t close = name.rfind(')');
    if (close == std::string_view::npos || close <= open) return {};
    std::string_view inner = name.substr(open + 1, close - open - 1);
    if (inner.size() < 2) return {};
    return std::string(inner);
}

// Downloaded lists live under a fixed name in a shared folder: never read through a link.
bool IsDownloadedListName(std::string_view path) {
    return EqualsNoCase(GetFileNameFromPath(path), "kdax.ref");
}

// The next place of one tag at or after a position. The reader asks with positions
// that never go back, so the answer is kept and each tag is scanned for once over the
// whole file, however the markup is broken.
class TagFinder {
public:
    TagFinder(std::string_view text, std::string_view tag) : m_text(text), m_tag(tag) {}

    std::size_t Next(std::size_t from) {
        if (!m_known || from < m_from || (m_at != std::string_view::npos && m_at < from)) {
            m_from = from;
            m_at = m_text.find(m_tag, from);
            m_known = true;
        }
        return m_at;
    }
    std::size_t Size() const { return m_tag.size(); }
    std::string_view Tag() const { return m_tag; }

private:
    std::string_view m_text, m_tag;
    std::size_t m_from = 0, m_at = std::string_view::npos;
    bool m_known = false;
};

// One field of a REF element: its start tag at or after from, ending by startLimit (the
// stop tag's place), its end tag after it, ending by the element's end. GetWord gets the
// tags around at most room characters of the field, all it could copy, so a long or
// unclosed field costs no more than a short one. Gives the position after the end tag.
std::optional<std::size_t> ReadField(TextLibrary& lib, std::string_view all, std::size_t from,
                                     std::size_t startLimit, std::size_t elementEnd, TagFinder& start,
                                     TagFinder& end, std::string_view stopTag, int room, std::string& out) {
    out.clear();
    const std::size_t open = start.Next(from);
    if (open == std::string_view::npos || open + start.Size() > startLimit) return std::nullopt;
    const std::size_t begin = open + start.Size();
    const std::size_t close = end.Next(begin);
    if (close == std::string_view::npos || close + end.Size() > elementEnd) return std::nullopt;
    std::string span(start.Tag());
    span.append(all.substr(begin, std::min(close - begin, static_cast<std::size_t>(room))));
    span.append(end.Tag());
    if (!lib.GetWord(span, 0, out, start.Tag(), end.Tag(), stopTag, room)) return std::nullopt;
    return close + end.Size();
}

// The reader's clean-up of one extracted field: tags out, blanks made single, trimmed.
void CleanField(TextLibrary& text, std::string& field, int room) {
    text.StripTagsAndNormalize(field, room);
    text.TrimWS(field);
}

} // namespace

void ReplaceHeapString(RecordText& field, std::optional<std::string_view> text) {
    if (!text) {
        field.reset();
        return;
    }
    if (field)
        field->assign(text->data(), text->size());
    else
        field.emplace(*text);
}

int CompareTextNoCase(std::string_view a, std::string_view b) {
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char ca = FoldLower(a[i]), cb = FoldLower(b[i]);
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

bool RecordTextLess(const RecordText& a, const RecordText& b) {
    if (!a) return false;   // a missing text is last; all missing ones are equivalent
    if (!b) return true;
    return CompareTextNoCase(*a, *b) < 0;
}

// ---- KEYRECORD ----

KEYRECORD::KEYRECORD(std::optional<std::string_view> rid, std::optional<std::string_view> title) {
    ReplaceHeapString(RID, rid);
    ReplaceHeapString(this->title, title);
}

void KEYRECORD::SetRid(std::string text) {
    TrimTrailingNonGraphic(text);
    RID = std::move(text);
}

void KEYRECORD::SetTitle(std::string text) {
    TrimTrailingNonGraphic(text);
    title = std::move(text);
}

// ---- ORGRECORD ----

ORGRECORD::ORGRECORD(std::optional<std::string_view> name, std::optional<std::string_view> abbreviation) {
    ReplaceHeapString(this->name, name);
    ReplaceHeapString(this->abbreviation, abbreviation);
}

void ORGRECORD::SetName(std::string text) {
    TrimTrailingNonGraphic(text);
    name = std::move(text);
}

void ORGRECORD::SetAbbreviation(std::string text) {
    TrimTrailingNonGraphic(text);
    abbreviation = std::move(text);
}

KEYRECORD* ORGRECORD::AddKey(KEYRECORD key) {
    keys.push_back(std::move(key));
    return &keys.back();
}

void ORGRECORD::SortKeys() {
    if (keys.capacity() > 2 * keys.size()) keys.shrink_to_fit();
    std::sort(keys.begin(), keys.end());
}

const KEYRECORD* ORGRECORD::FindKey(std::string_view rid, int* count, int n, bool* notExact) const {
    if (count) *count = 0;
    if (notExact) *notExact = false;
    if (rid.empty()) return nullptr;
    auto first = LowerBound(keys, rid, &KEYRECORD::RID);
    auto last = first;
    while (last != keys.end() && TextEquals(last->RID, rid)) ++last;
    std::size_t equal = static_cast<std::size_t>(last - first);
    if (equal == 0) {
        if (!notExact) return nullptr;
        *notExact = true;
        // Missing RIDs sort last, so the first one after the RID has a text or is the end.
        return (first != keys.end() && first->RID) ? &*first : nullptr;
    }
    if (count) *count = static_cast<int>(equal);
    std::size_t index = n <= 1 ? 0 : static_cast<std::size_t>(n - 1);
    return index < equal ? &first[static_cast<std::ptrdiff_t>(index)] : nullptr;
}

int ORGRECORD::CollectKeys(std::string_view rid, int max, std::vector<RidMatch>& out) const {
    if (rid.empty() || max <= 0) return 0;
    int added = 0;
    for (auto it = LowerBound(keys, rid, &KEYRECORD::RID);
         it != keys.end() && added < max && TextEquals(it->RID, rid); ++it) {
        out.emplace_back(&*it, this);
        ++added;
    }
    return added;
}

bool ORGRECORD::NameEquals(std::string_view text) const {
    std::string_view trimmed = TrimBlanks(text);
    if (trimmed.empty() || !name || name->empty()) return false;
    return CompareTextNoCase(*name, trimmed) == 0;
}

// ---- KvRef ----

KvRef::KvRef(std::string_view path, int orgReserve, bool load, int kind, TextLibrary* text)
    : m_path(path), m_pathKey(path), m_kind(kind), m_nKeyReserve(orgReserve == 20 ? 20 : 100) {
    StrLower(m_pathKey);
    if (orgReserve > 0) m_orgs.reserve(static_cast<std::size_t>(orgReserve));
    if (load) {
        ReadFile(m_path, text);
        SortAndCompact();
    }
}

ORGRECORD* KvRef::AddOrg(ORGRECORD org) {
    if (org.keys.empty()) org.ReserveKeys(static_cast<std::size_t>(m_nKeyReserve));
    m_orgs.push_back(std::move(org));
    return &m_orgs.back();
}

void KvRef::SortAndCompact() {
    m_orgs.shrink_to_fit();
    std::sort(m_orgs.begin(), m_orgs.end());
    for (ORGRECORD& org : m_orgs) org.SortKeys();
}

const ORGRECORD* KvRef::FindOrg(std::string_view name, bool* notExact) const {
    if (notExact) *notExact = false;
    if (name.empty()) return nullptr;
    auto it = LowerBound(m_orgs, name, &ORGRECORD::name);
    if (it != m_orgs.end() && TextEquals(it->name, name)) return &*it;
    if (!notExact) return nullptr;
    *notExact = true;
    return (it != m_orgs.end() && it->name) ? &*it : nullptr;
}

const KEYRECORD* KvRef::FindRid(std::string_view rid, const ORGRECORD** org, int* count, int n,
                                bool allOrgs) const {
    if (org) *org = nullptr;
    if (count) *count = 0;
    if (rid.empty() || m_orgs.empty()) return nullptr;
    const int wanted = n <= 1 ? 1 : n;
    int total = 0;
    const KEYRECORD* found = nullptr;
    for (const ORGRECORD& o : m_orgs) {
        if (!allOrgs) {
            // Only organisations whose abbreviation the RID names, as in "ASTM A36".
            if (!o.abbreviation || o.abbreviation->empty() ||
                rid.find(*o.abbreviation) == std::string_view::npos)
                continue;
        }
        int here = 0;
        const KEYRECORD* first = o.FindKey(rid, &here);
        if (!first) continue;
        if (!found && total + here >= wanted) {
            found = first + (wanted - total - 1);
            if (org) *org = &o;
            if (!count) break;
        }
        total += here;
    }
    if (count) *count = total;
    return found;
}

int KvRef::CollectRidMatches(std::string_view rid, int max, std::vector<RidMatch>& out) const {
    int filled = 0;
    for (const ORGRECORD& o : m_orgs) {
        if (filled >= max) break;
        filled += o.CollectKeys(rid, max - filled, out);
    }
    return filled;
}

void KvRef::ReadFile(const std::string& path, TextLibrary* text) {
    if (!text) return;
    ReadFileOptions options;
    options.noFollow = IsDownloadedListName(path);
    std::optional<FileBlock> block = ReadFileToMemory(path, options);
    if (!block || block->Empty()) return;
    const std::string_view all = block->View();

    TagFinder refOpen(all, "<REF>"), refClose(all, "</REF>"), orgOpen(all, "<ORG>"), orgClose(all, "</ORG>"),
        ridOpen(all, "<RID>"), ridClose(all, "</RID>"), rtlOpen(all, "<RTL>"), rtlClose(all, "</RTL>");
    std::string org, rid, rtl;
    for (std::size_t refPos = refOpen.Next(0); refPos != std::string_view::npos;
         refPos = refOpen.Next(refPos + refOpen.Size())) {
        // An element ends at its "</REF>", or at the next "<REF>" when it is unclosed, so
        // a broken element never takes the identifiers of the ones after it; the last one
        // may run to the end of the file.
        const std::size_t after = refPos + refOpen.Size();
        const std::size_t end = std::min({refClose.Next(after), refOpen.Next(after), all.size()});

        std::optional<std::size_t> pos =
            ReadField(*text, all, refPos, end, end, orgOpen, orgClose, refClose.Tag(), 512, org);
        if (!pos) continue;
        CleanField(*text, org, 513);
        if (org.empty()) continue;

        ORGRECORD record;
        record.SetAbbreviation(AbbreviationOf(org));
        record.SetName(std::move(org));
        org.clear();
        ORGRECORD* stored = AddOrg(std::move(record));

        for (;;) {
            std::optional<std::size_t> next =
                ReadField(*text, all, *pos, end, end, ridOpen, ridClose, refClose.Tag(), 79, rid);
            if (!next) break;
            pos = next;
            CleanField(*text, rid, 80);
            if (rid.empty()) continue;
            if (rid.size() > kMaxRidLength) rid.assign(kTooManyCharacters);

            KEYRECORD key;
            const std::size_t titleLimit = std::min(ridOpen.Next(*pos), end);
            if (ReadField(*text, all, *pos, titleLimit, end, rtlOpen, rtlClose, ridOpen.Tag(), 300, rtl)) {
                CleanField(*text, rtl, 301);
                key.SetTitle(std::move(rtl));
            } else {
                key.SetTitle(std::string(kTitleNotFound));
            }
            key.SetRid(std::move(rid));
            rid.clear();
            rtl.clear();
            stored->AddKey(std::move(key));
        }
    }
}

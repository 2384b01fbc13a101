#pragma once
// A reference list in memory: organisations, each with its reference identifiers (RID)
// and titles, both sorted without regard to case so that an identifier found in a
// section is looked up by binary search. A list is built once (read from a list file or
// from a document) and only read afterwards, so pointers to its records stay valid for
// the list's lifetime.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class TextLibrary;

// A record's text; a missing text (never given) differs from an empty one.
using RecordText = std::optional<std::string>;

// The field gets a copy of the text; nullopt empties it. Capacity is reused when it suffices.
void ReplaceHeapString(RecordText& field, std::optional<std::string_view> text);

// The order of record texts: ASCII letters folded to lower case, bytes compared unsigned,
// and a missing text after every present one. This one order serves sorting and every
// lookup, so binary searches agree with the sorted arrays.
int CompareTextNoCase(std::string_view a, std::string_view b);
bool RecordTextLess(const RecordText& a, const RecordText& b);

class KEYRECORD {
public:
    KEYRECORD() = default;
    KEYRECORD(std::optional<std::string_view> rid, std::optional<std::string_view> title);
    virtual ~KEYRECORD() = default;
    KEYRECORD(const KEYRECORD&) = default;
    KEYRECORD& operator=(const KEYRECORD&) = default;
    KEYRECORD(KEYRECORD&&) noexcept = default;
    KEYRECORD& operator=(KEYRECORD&&) noexcept = default;

    // Adopt the text without another copy; trailing blanks and controls are removed.
    void SetRid(std::string text);
    void SetTitle(std::string text);

    bool operator<(const KEYRECORD& other) const { return RecordTextLess(RID, other.RID); }

    RecordText RID;
    RecordText title;
};

class ORGRECORD {
public:
    ORGRECORD() = default;
    ORGRECORD(std::optional<std::string_view> name, std::optional<std::string_view> abbreviation);
    virtual ~ORGRECORD() = default;
    ORGRECORD(const ORGRECORD&) = default;
    ORGRECORD& operator=(const ORGRECORD&) = default;
    ORGRECORD(ORGRECORD&&) noexcept = default;
    ORGRECORD& operator=(ORGRECORD&&) noexcept = default;

    void SetName(std::string text);
    void SetAbbreviation(std::string text);

    // Appends the key and returns the stored copy (valid until the next AddKey).
    KEYRECORD* AddKey(KEYRECORD key);
    void ReserveKeys(std::size_t count) { keys.reserve(count); }
    // Shrinks the array when it holds more than twice the room it needs, then sorts it.
    void SortKeys();

    // Among the keys equal to the RID the n-th (the first for n of 0 or 1); count gets
    // how many are equal. With none equal and notExact asked for, notExact is set and
    // the first key sorting after the RID is given (never one without a RID).
    const KEYRECORD* FindKey(std::string_view rid, int* count = nullptr, int n = 0,
                             bool* notExact = nullptr) const;
    // Appends up to max (key, this) pairs of the keys equal to the RID; returns how many.
    int CollectKeys(std::string_view rid, int max,
                    std::vector<std::pair<const KEYRECORD*, const ORGRECORD*>>& out) const;
    // The text with surrounding white space removed equals the name, ignoring case.
    bool NameEquals(std::string_view text) const;

    bool operator<(const ORGRECORD& other) const { return RecordTextLess(name, other.name); }

    std::vector<KEYRECORD> keys;
    RecordText name;
    RecordText abbreviation;
};

using RidMatch = std::pair<const KEYRECORD*, const ORGRECORD*>;

class KvRef {
public:
    // The text that stands for an identifier longer than 30 characters.
    static constexpr std::string_view kTooManyCharacters = "Too many characters";
    static constexpr std::string_view kTitleNotFound = "-- Title Not Found --";
    static constexpr std::size_t kMaxRidLength = 30;

    // kind: 1 a master list, 2 another list file, 0 a list built from a document. With
    // load set the file at path is read through the text library and the list sorted;
    // a null library reads nothing.
    KvRef(std::string_view path, int orgReserve, bool load, int kind, TextLibrary* text);
    virtual ~KvRef() = default;
    KvRef(const KvRef&) = delete;
    KvRef& operator=(const KvRef&) = delete;

    // The path as given: the one to open the file with.
    const std::string& Path() const { return m_path; }
    // The path folded to lower case: the one to compare with.
    const std::string& PathKey() const { return m_pathKey; }
    int Kind() const { return m_kind; }
    int KeyReserve() const { return m_nKeyReserve; }
    const std::vector<ORGRECORD>& Organisations() const { return m_orgs; }

    // Reads a reference-list file and adds its organisations and keys; a file that
    // cannot be read or is empty adds nothing.
    void ReadFile(const std::string& path, TextLibrary* text);
    void SortAndCompact();

    // Appends the organisation and returns the stored copy (valid until the next AddOrg);
    // one without keys gets room for the list's key reserve.
    ORGRECORD* AddOrg(ORGRECORD org);

    // The first organisation whose name equals the name ignoring case; with none and
    // notExact asked for, notExact is set and the first one sorting after it is given
    // (never one without a name). Null for an empty name.
    const ORGRECORD* FindOrg(std::string_view name, bool* notExact = nullptr) const;
    // Walks the organisations in order: with allOrgs false only those whose abbreviation
    // occurs in the RID text are searched. Gives the key at overall position n among the
    // equal keys (the first for n of 0 or 1) and its organisation; count gets the total.
    const KEYRECORD* FindRid(std::string_view rid, const ORGRECORD** org = nullptr, int* count = nullptr,
                             int n = 0, bool allOrgs = false) const;
    // Up to max (key, organisation) pairs of every key equal to the RID; returns how many.
    int CollectRidMatches(std::string_view rid, int max, std::vector<RidMatch>& out) const;

private:
    std::string m_path;
    std::string m_pathKey;
    int m_kind = 0;
    int m_nKeyReserve = 100;
    std::vector<ORGRECORD> m_orgs;
};

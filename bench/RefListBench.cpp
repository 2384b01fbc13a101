// Reading a 100,000-key reference list (beside xmllint parsing the same file, when it is
// installed), reading a broken list built to be slow, and looking identifiers up.
#include <benchmark/benchmark.h>

#include <chrono>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "libs/InProcessModules.h"
#include "references/KvRef.h"
#include "shell/TextLibrary.h"

extern char** environ;

namespace {

constexpr int kOrganisations = 300;
constexpr int kKeys = 100000;

// Two letters after the K tell organisations apart: 0 gives "KAA", 27 gives "KBB" and 299 gives
// "KNL". The pairs would repeat only from 676 on, well above the count used here.
std::string Abbreviation(int org) {
    std::string abbr = "K";
    abbr += static_cast<char>('A' + org % 26);
    abbr += static_cast<char>('A' + (org / 26) % 26);
    return abbr;
}

std::string OrgName(int org) { return "Standards Body Number " + std::to_string(org) + " (" + Abbreviation(org) + ")"; }

// Numbers start at 1000 within each organisation, so key 5 of organisation 27 is "KBB 1005". The
// lookups rebuild identifiers with this same function, which keeps them matching the file.
std::string Rid(int org, int key) { return Abbreviation(org) + " " + std::to_string(1000 + key); }

// Keys per organisation fall off as 1/rank, so a few hold thousands and most a few dozen.
std::vector<int> KeyCounts() {
    // The sum of 1/rank over 300 ranks is about 6.28, so the first organisation gets about 15,900
    // keys, the second half of that and the last 53.
    double harmonic = 0;
    for (int i = 1; i <= kOrganisations; ++i) harmonic += 1.0 / i;
    std::vector<int> counts(kOrganisations);
    int total = 0;
    for (int i = 0; i < kOrganisations; ++i) {
        counts[i] = std::max(1, static_cast<int>(std::lround(kKeys / harmonic / (i + 1))));
        total += counts[i];
    }
    // Rounding leaves the sum slightly off; the largest organisation absorbs the difference, so
    // the total is exactly kKeys. The completeness check and the weighted pick both rely on that.
    counts[0] += kKeys - total;
    return counts;
}

struct RefListData {
    // Writes the list once, with the counts kept for building queries later. The text library is
    // resolved first and is passed to each KvRef the benchmarks make.
    RefListData() : text(InProcessTagops()) {
        text.ResolveAll();
        std::string tmpl = (std::filesystem::temp_directory_path() / "kvbench-refs-XXXXXX").string();
        if (mkdtemp(tmpl.data())) folder = tmpl;
        path = folder + "/master.ref";
        counts = KeyCounts();
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << "<?xml version=\"1.0\"?>\r\n<REFLIST>\r\n";
        for (int o = 0; o < kOrganisations; ++o) {
            out << "<REF>\r\n<ORG>" << OrgName(o) << "</ORG>\r\n";
            for (int k = 0; k < counts[o]; ++k)
                out << "<RID>" << Rid(o, k) << "</RID><RTL>Standard Specification for Item " << k
                    << " of Body " << o << "</RTL>\r\n";
            out << "</REF>\r\n";
        }
        out << "</REFLIST>\r\n";
        // Closing flushes the stream; otherwise the size read next could miss buffered bytes and
        // make the throughput too low.
        out.close();
        bytes = static_cast<std::int64_t>(std::filesystem::file_size(path));
    }
    ~RefListData() {
        std::error_code ec;
        if (!folder.empty()) std::filesystem::remove_all(folder, ec);
    }

    TextLibrary text;
    std::string folder, path;
    std::vector<int> counts;
    std::int64_t bytes = 0;
};

// The benchmarks call this before their timed loops, so generating the file is not measured. The
// file stays until the process exits.
RefListData& Data() {
    static RefListData data;
    return data;
}

void BM_ReadRefList(benchmark::State& state) {
    RefListData& data = Data();
    std::size_t keys = 0;
    for (auto _ : state) {
        // A new object for each iteration repeats the whole read; its destruction also falls
        // within the measured time.
        KvRef list(data.path, 300, true, 1, &data.text);
        keys = 0;
        for (const ORGRECORD& org : list.Organisations()) keys += org.keys.size();
        benchmark::DoNotOptimize(keys);
    }
    // Guards the timing: a reader that dropped keys would otherwise look fast.
    if (keys != static_cast<std::size_t>(kKeys)) state.SkipWithError("list read incompletely");
    state.SetBytesProcessed(state.iterations() * data.bytes);
    state.counters["keys"] = static_cast<double>(keys);
}
BENCHMARK(BM_ReadRefList)->Unit(benchmark::kMillisecond);

// The same file through xmllint's parser, as a yardstick for a plain pass over the markup.
void BM_XmllintNoout(benchmark::State& state) {
    RefListData& data = Data();
    std::string program = "xmllint", noout = "--noout";
    for (auto _ : state) {
        char* argv[] = {program.data(), noout.data(), data.path.data(), nullptr};
        pid_t pid = 0;
        // A missing program can show up in two ways: as an error from the spawn itself, or as a
        // child that exits with 127, which is tested after the wait.
        if (posix_spawnp(&pid, "xmllint", nullptr, nullptr, argv, environ) != 0) {
            state.SkipWithError("xmllint is not installed");
            break;
        }
        int status = 0;
        if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            // The exit code is meaningful only for a child that exited by itself, hence the first
            // test before comparing with 127.
            state.SkipWithError(WIFEXITED(status) && WEXITSTATUS(status) == 127 ? "xmllint is not installed"
                                                                                 : "xmllint failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * data.bytes);
}
// The parsing happens in another process, whose work does not count towards this one's CPU time,
// so wall time is used.
BENCHMARK(BM_XmllintNoout)->Unit(benchmark::kMillisecond)->UseRealTime();

// A broken list of 250 KB: 25,000 unclosed "<REF>" and then one unclosed reference whose
// identifiers have no titles. Every element and every title search must stay short.
constexpr std::size_t kHostileBytes = 250000;
constexpr int kHostileRefs = 25000;
constexpr double kHostileBudgetSeconds = 0.5;

struct HostileListData {
    HostileListData() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "kvbench-hostile-XXXXXX").string();
        if (mkdtemp(tmpl.data())) folder = tmpl;
        path = folder + "/hostile.ref";
        std::string bytes;
        // The loop below may pass the target by part of one identifier element, at most 19 bytes
        // here; the extra 64 leave room for that.
        bytes.reserve(kHostileBytes + 64);
        for (int i = 0; i < kHostileRefs; ++i) bytes += "<REF>";
        bytes += "<REF><ORG>Hostile Body (HOS)</ORG>";
        // The opening tags take 125,000 bytes, so about half the file is left for identifiers,
        // some 6,600 of them. The count is kept as the expected result.
        while (bytes.size() < kHostileBytes) {
            bytes += "<RID>HOS " + std::to_string(keys) + "</RID>";
            ++keys;
        }
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    }
    ~HostileListData() {
        std::error_code ec;
        if (!folder.empty()) std::filesystem::remove_all(folder, ec);
    }

    std::string folder, path;
    std::size_t keys = 0;
};

void BM_ReadHostileRefList(benchmark::State& state) {
    // Needed only for its text library, though the first call also writes the large list.
    RefListData& data = Data();
    static HostileListData hostile;
    std::size_t keys = 0;
    double slowest = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        KvRef list(hostile.path, 300, true, 2, &data.text);
        keys = 0;
        for (const ORGRECORD& org : list.Organisations()) keys += org.keys.size();
        benchmark::DoNotOptimize(keys);
        // Keeps the worst iteration, since an average could hide a slow one. The clock is read
        // before the list is destroyed, so this figure leaves the destruction out.
        slowest = std::max(slowest, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    // Identifiers without titles must still all be returned as keys.
    if (keys != hostile.keys) state.SkipWithError("hostile list read wrongly");
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kHostileBytes));
    state.counters["keys"] = static_cast<double>(keys);
    state.counters["slowest_s"] = slowest;
    // Going over the budget only sets this counter to 0; the benchmark itself does not fail.
    state.counters["within_0.5s"] = slowest < kHostileBudgetSeconds ? 1 : 0;
}
BENCHMARK(BM_ReadHostileRefList)->Unit(benchmark::kMillisecond);

// One million lookups: identifiers by abbreviation over the whole list and keys within a
// named organisation, hits (some typed in lower case) and misses mixed.
void BM_MixedLookups(benchmark::State& state) {
    RefListData& data = Data();
    // Read once outside the loop, so only the lookups are timed.
    KvRef list(data.path, 300, true, 1, &data.text);
    struct Query { bool byRid; std::string org, rid; };
    std::vector<Query> queries;
    // A fixed seed gives the same queries in every run, which keeps timings and hit rates
    // comparable.
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> pick(0, 99);
    for (int i = 0; i < 4096; ++i) {
        // Organisations are picked in proportion to their size, as identifiers are cited.
        int o = 0;
        // Walks the counts until the target falls inside one. Targets run from 0 to 99,999 and the
        // counts add up to 100,000, so the walk ends before the last count is passed.
        for (int target = static_cast<int>(rng() % kKeys); target >= data.counts[o]; ++o) target -= data.counts[o];
        int k = static_cast<int>(rng() % static_cast<unsigned>(data.counts[o]));
        std::string rid = Rid(o, k);
        int roll = pick(rng);
        // Generated identifiers end in a digit, so one with an added X is not in the list. Rolls 0
        // to 9 give these misses, 10 to 29 lower case, and the other 70 in 100 stay as written.
        if (roll < 10) rid += "X";                      // a miss
        else if (roll < 30) for (char& c : rid) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        queries.push_back({i % 2 == 0, OrgName(o), rid});
    }
    constexpr int kLookups = 1000000;
    std::size_t hits = 0;
    for (auto _ : state) {
        hits = 0;
        for (int i = 0; i < kLookups; ++i) {
            // The mask works as a remainder because 4096 is a power of two; the prepared queries
            // are gone through about 244 times per iteration.
            const Query& q = queries[static_cast<std::size_t>(i) & 4095];
            const KEYRECORD* key = nullptr;
            if (q.byRid) {
                const ORGRECORD* org = nullptr;
                int count = 0;
                // This path searches without being told the organisation; the other one finds the
                // organisation by its full name first and then looks only among its keys.
                key = list.FindRid(q.rid, &org, &count, 0, false);
            } else if (const ORGRECORD* org = list.FindOrg(q.org)) {
                key = org->FindKey(q.rid);
            }
            hits += key != nullptr;
        }
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(state.iterations() * kLookups);
    state.counters["hit_rate"] = static_cast<double>(hits) / kLookups;
}
BENCHMARK(BM_MixedLookups)->Unit(benchmark::kMillisecond);

} // namespace

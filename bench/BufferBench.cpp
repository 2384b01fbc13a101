// The text buffer on a generated section: building the entries and markers from markup
// and relinking (at 1 MB and 20 MB, to read off linearity), a whole-document search
// across tags ignoring case, and 1,000 one-character inserts in the middle.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "GenerateSection.h"
#include "document/TSGMLBuffer.h"

namespace {

constexpr std::size_t kMB = 1u << 20;

kvbench::BenchIniFolder& Folder() {
    static kvbench::BenchIniFolder folder;
    return folder;
}

const std::string& Markup(std::size_t bytes) {
    static std::string small = kvbench::GenerateSectionMarkup(kMB);
    static std::string large = kvbench::GenerateSectionMarkup(20 * kMB);
    return bytes <= kMB ? small : large;
}

// One loaded 20 MB section shared by the searching and editing benchmarks.
TSGMLBuffer& LargeSection() {
    static std::unique_ptr<TSGMLBuffer> doc = [] {
        auto d = std::make_unique<TSGMLBuffer>();
        Folder().LoadDefinitions(*d);
        kvbench::LoadMarkup(*d, Markup(20 * kMB));
        return d;
    }();
    return *doc;
}

void BM_LoadSection(benchmark::State& state) {
    const std::string& markup = Markup(static_cast<std::size_t>(state.range(0)));
    std::size_t tags = 0;
    long length = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto doc = std::make_unique<TSGMLBuffer>();
        if (!Folder().LoadDefinitions(*doc)) {
            state.SkipWithError("SECTION.INI could not be loaded");
            break;
        }
        state.ResumeTiming();
        tags = kvbench::LoadMarkup(*doc, markup);
        length = doc->Length();
        benchmark::DoNotOptimize(doc->head);
        state.PauseTiming();
        doc.reset();
        state.ResumeTiming();
    }
    state.counters["tags"] = static_cast<double>(tags);
    state.counters["MB"] = static_cast<double>(length) / kMB;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * length);
    state.SetComplexityN(length);
}
BENCHMARK(BM_LoadSection)->Arg(kMB)->Arg(20 * kMB)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

void BM_FindAcrossTagsIgnoringCase(benchmark::State& state) {
    TSGMLBuffer& doc = LargeSection();
    long hit = 0;
    for (auto _ : state) {
        long end = 0;
        bool crossed = false;
        hit = doc.Find("FINAL clause", 0, &end, FIND_ACROSS_TAGS | FIND_IGNORE_CASE, &crossed);
        benchmark::DoNotOptimize(hit);
    }
    if (hit == 0) state.SkipWithError("the closing paragraph was not found");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * doc.Length());
}
BENCHMARK(BM_FindAcrossTagsIgnoringCase)->Unit(benchmark::kMillisecond);

void BM_InsertInTheMiddle(benchmark::State& state) {
    TSGMLBuffer& doc = LargeSection();
    // A plain character near the middle, so that the inserts never touch a marker.
    long middle = doc.Length() / 2;
    while (middle < doc.Length() && (doc.At(middle) < 'a' || doc.At(middle) > 'z')) ++middle;
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) benchmark::DoNotOptimize(doc.PutChar(middle, 'x', true));
        state.PauseTiming();
        doc.DeleteRange(middle, 1000, false);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 1000);
}
BENCHMARK(BM_InsertInTheMiddle)->Unit(benchmark::kMillisecond);

} // namespace

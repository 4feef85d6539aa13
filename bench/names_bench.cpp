// Reading the catalog names out of an 8 MiB synthetic main executable: the sample names and every optional
// table, behind 8 MiB of code-like random bytes or of text-like filler (which yields many string runs).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>

#include "qx/formats/names.hpp"
#include "qx/formats/spiral.hpp"
#include "qx/testkit/exe_builder.hpp"
#include "qx/testkit/fixtures.hpp"
#include "ratio.hpp"

namespace {

constexpr std::size_t FILLER = 8 << 20;

qx::testkit::ByteVec executable(bool text_like) {
    qx::testkit::TestRng rng(19);
    qx::testkit::ExeBuilder exe;
    exe.append(qx::testkit::ExeBuilder::Section::Text,
               text_like ? rng.compressible(FILLER) : rng.bytes(FILLER));
    qx::testkit::add_exe_names(exe, qx::testkit::sample_exe_names());
    return exe.build();
}

const qx::testkit::ByteVec& exe(bool text_like) {
    static const qx::testkit::ByteVec binary = executable(false);
    static const qx::testkit::ByteVec text = executable(true);
    return text_like ? text : binary;
}

void parse(benchmark::State& state, bool text_like) {
    const auto& bytes = exe(text_like);
    for (auto _ : state) {
        auto names = qx::formats::ExeNames::parse(bytes);
        if (!names) {
            state.SkipWithError(names.error().to_string().c_str());
            return;
        }
        benchmark::DoNotOptimize(names->spiral.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void BM_ExeNamesParse_8MiB_Binary(benchmark::State& state) {
    parse(state, false);
}
void BM_ExeNamesParse_8MiB_TextLike(benchmark::State& state) {
    parse(state, true);
}

// Reference: one search of the whole file for the spiral signature, the cheapest pass parse makes.
void BM_SignatureSearch_8MiB_Binary(benchmark::State& state) {
    const auto& bytes = exe(false);
    const auto& sig = qx::formats::spiral::SIGNATURE;
    for (auto _ : state) {
        auto found = std::search(bytes.begin(), bytes.end(),
                                 std::boyer_moore_horspool_searcher(sig.begin(), sig.end()));
        benchmark::DoNotOptimize(found);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

}  // namespace

BENCHMARK(BM_ExeNamesParse_8MiB_Binary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExeNamesParse_8MiB_TextLike)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SignatureSearch_8MiB_Binary)->Unit(benchmark::kMillisecond);
QX_BENCH_RATIO(BM_ExeNamesParse_8MiB_Binary, BM_SignatureSearch_8MiB_Binary);

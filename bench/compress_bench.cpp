// LIB decompression throughput against zlib's inflate on the same data.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include "qx/formats/compress.hpp"
#include "qx/testkit/fixtures.hpp"
#include "qx/testkit/lib_encoder.hpp"
#include "ratio.hpp"

namespace {

constexpr std::size_t INPUT = 4 << 20;

// Both benchmarks read these same bytes: the generator has the fixed seed 1, and the static makes
// the data once, on the first call, which comes before either timed loop starts.
const qx::testkit::ByteVec& plain() {
    static const auto data = qx::testkit::TestRng(1).compressible(INPUT);
    return data;
}

void BM_LibDecompress_4MiB_Rebuild64(benchmark::State& state) {
    const auto& data = plain();
    // The library may call this function several times while it settles on an iteration count; the
    // static keeps the packing to one run.
    static const auto packed = qx::testkit::lib_encode(data, {.rebuild_every = 64});
    for (auto _ : state) {
        auto out = qx::formats::decompress(packed, data.size());
        if (!out) state.SkipWithError("decompress failed");
        benchmark::DoNotOptimize(out);
    }
    // The rate counts unpacked bytes, as in the zlib benchmark, so the two figures can be compared
    // directly.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
    state.counters["ratio_packed"] = double(packed.size()) / double(data.size());
}

void BM_ZlibInflate_4MiB(benchmark::State& state) {
    const auto& data = plain();
    static const auto packed = [&] {
        // `len` starts as zlib's upper bound for the packed size; compress2 overwrites it with the
        // real size, to which the buffer is then cut.
        uLongf len = compressBound(static_cast<uLong>(data.size()));
        qx::testkit::ByteVec out(len);
        compress2(out.data(), &len, data.data(), static_cast<uLong>(data.size()), 6);
        out.resize(len);
        return out;
    }();
    qx::testkit::ByteVec out(data.size());
    for (auto _ : state) {
        // uncompress takes the buffer's capacity in `len` and returns the written size there, so
        // it is set afresh each round.
        uLongf len = static_cast<uLongf>(out.size());
        if (uncompress(out.data(), &len, packed.data(), static_cast<uLong>(packed.size())) != Z_OK)
            state.SkipWithError("inflate failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

}  // namespace

BENCHMARK(BM_LibDecompress_4MiB_Rebuild64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibInflate_4MiB)->Unit(benchmark::kMillisecond);
QX_BENCH_RATIO(BM_LibDecompress_4MiB_Rebuild64, BM_ZlibInflate_4MiB);

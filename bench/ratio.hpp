#pragma once

// Pairs a benchmark of ours with a reference benchmark run in the same process; after the run the
// benchmark program prints how our throughput compares (bytes per second, ours / reference).

namespace qx::bench {

struct RatioRegistration {
    RatioRegistration(const char* ours, const char* reference);
};

}  // namespace qx::bench

#define QX_BENCH_CONCAT2(a, b) a##b
#define QX_BENCH_CONCAT(a, b) QX_BENCH_CONCAT2(a, b)
#define QX_BENCH_RATIO(ours, reference) \
    static ::qx::bench::RatioRegistration QX_BENCH_CONCAT(qx_bench_ratio_, __LINE__)(#ours, #reference)

#pragma once

// Proof that a faster tick is the same tick: with QX_TICK_HASHES set in the environment, every tick
// benchmark that registers here also runs once more as "<name>/hashes" with 10,000 timed ticks and prints the
// world's state hash every 100 ticks (warm-up included) to standard output. Two builds agree when their
// lines agree.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "qx/sim/world.hpp"

namespace qx::bench {

// The name of the hash run in progress; empty outside one.
inline std::string hash_run_name;

// Called after every step of a registered benchmark's world; prints only inside a hash run.
inline void tick_hash(const sim::World& w) {
    if (hash_run_name.empty() || w.tick % 100 != 0) return;
    std::printf("%s %llu %016llx\n", hash_run_name.c_str(), static_cast<unsigned long long>(w.tick),
                static_cast<unsigned long long>(w.state_hash()));
}

inline bool register_hash_run(const char* name, void (*run)(benchmark::State&)) {
    if (std::getenv("QX_TICK_HASHES") == nullptr) return false;
    const std::string full = std::string(name) + "/hashes";
    benchmark::RegisterBenchmark(full.c_str(),
                                 [run, full](benchmark::State& state) {
                                     hash_run_name = full;
                                     run(state);
                                     hash_run_name.clear();
                                     std::fflush(stdout);
                                 })
        ->Iterations(10000)
        ->Unit(benchmark::kMicrosecond);
    return true;
}

}  // namespace qx::bench

#define QX_BENCH_HASHES_CONCAT2(a, b) a##b
#define QX_BENCH_HASHES_CONCAT(a, b) QX_BENCH_HASHES_CONCAT2(a, b)
#define QX_BENCH_HASHES(fn)                                                                 \
    [[maybe_unused]] static const bool QX_BENCH_HASHES_CONCAT(qx_bench_hashes_, __LINE__) = \
        ::qx::bench::register_hash_run(#fn, fn)

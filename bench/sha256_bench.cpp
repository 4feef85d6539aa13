// SHA-256 throughput of qx::formats::sha256 (which hashes through OpenSSL) against a direct EVP digest on the
// same 64 MiB buffer; the ratio shows what the wrapper costs. OpenSSL picks the CPU's SHA instructions when
// there are any; OPENSSL_ia32cap=":~0x20000000" (x86-64) hides them.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include "qx/formats/sha256.hpp"
#include "qx/testkit/fixtures.hpp"
#include "ratio.hpp"

namespace {

constexpr std::size_t INPUT = 64 << 20;

const qx::testkit::ByteVec& input() {
    static const auto data = qx::testkit::TestRng(7).bytes(INPUT);
    return data;
}

void BM_Sha256_64MiB(benchmark::State& state) {
    const auto& data = input();
    for (auto _ : state) {
        auto digest = qx::formats::sha256::digest(data);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

void BM_OpenSslSha256_64MiB(benchmark::State& state) {
    const auto& data = input();
    const auto ours = qx::formats::sha256::digest(data);
    for (auto _ : state) {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int len = 0;
        if (EVP_Digest(data.data(), data.size(), digest, &len, EVP_sha256(), nullptr) != 1 ||
            len != ours.size()) {
            state.SkipWithError("EVP_Digest failed");
            break;
        }
        if (!std::equal(ours.begin(), ours.end(), digest)) {
            state.SkipWithError("digests differ");
            break;
        }
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

}  // namespace

BENCHMARK(BM_Sha256_64MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenSslSha256_64MiB)->Unit(benchmark::kMillisecond);
QX_BENCH_RATIO(BM_Sha256_64MiB, BM_OpenSslSha256_64MiB);

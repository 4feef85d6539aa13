// Installer extraction against decoding the same chunks with raw liblzma and zlib calls.
#include <benchmark/benchmark.h>
#include <lzma.h>
#include <zlib.h>

#include <atomic>

#include "qx/install/inno.hpp"
#include "qx/testkit/fixtures.hpp"
#include "qx/testkit/inno_writer.hpp"
#include "ratio.hpp"

namespace {

namespace tk = qx::testkit;
namespace iw = qx::testkit::inno;

constexpr std::size_t FILE_SIZE = 10u << 20;
constexpr int LZMA_FILES = 10;  // 100 MiB of plain files in one LZMA2 chunk
constexpr int ZLIB_FILES = 10;  // 100 MiB of multi-part files, 4 zlib parts each, in a stored chunk

struct Fixture {
    tk::TempDir dir;
    iw::Spec spec;
    iw::Layout layout;
    tk::ByteVec bytes;
    std::uint64_t total = 0;

    Fixture() {
        spec.compression = iw::Method::Lzma2;
        spec.lzma_preset = 1;
        spec.lzma_dict = 8u << 20;
        spec.chunks = {iw::Chunk{true}, iw::Chunk{false}};
        for (int i = 0; i < LZMA_FILES; ++i)
            iw::add_plain(spec, "Gfx/" + std::to_string(i) + ".gfx",
                          tk::TestRng(10 + i).compressible(FILE_SIZE), 0);
        for (int i = 0; i < ZLIB_FILES; ++i)
            iw::add_multipart(spec, "Snd/" + std::to_string(i) + ".snd",
                              tk::TestRng(50 + i).compressible(FILE_SIZE), 4, "", 1);
        bytes = iw::build(spec, &layout);
        tk::write_file(dir / "setup.exe", bytes);
        total = std::uint64_t(LZMA_FILES + ZLIB_FILES) * FILE_SIZE;
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_InstallExtract_200MiB_Lzma2Zlib(benchmark::State& state) {
    auto& f = fixture();
    auto inst = qx::install::Installer::open(f.dir / "setup.exe");
    if (!inst) {
        state.SkipWithError("open failed");
        return;
    }
    std::atomic<bool> cancel{false};
    for (auto _ : state) {
        auto r = inst->extract(
            f.dir / "out", [](std::string_view) { return true; }, nullptr, cancel);
        if (!r) state.SkipWithError("extract failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.total));
}

void BM_RawDecode_200MiB_Lzma2Zlib(benchmark::State& state) {
    auto& f = fixture();
    const std::uint8_t* chunk0 = f.bytes.data() + f.layout.chunk_at[0] + 4;
    const std::size_t chunk0_size = f.layout.chunk_at[1] - f.layout.chunk_at[0] - 4;
    tk::ByteVec out(FILE_SIZE * LZMA_FILES);
    tk::ByteVec part(FILE_SIZE);
    for (auto _ : state) {
        lzma_filter filters[2] = {{LZMA_FILTER_LZMA2, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
        lzma_stream s = LZMA_STREAM_INIT;
        if (lzma_properties_decode(&filters[0], nullptr, chunk0, 1) != LZMA_OK ||
            lzma_raw_decoder(&s, filters) != LZMA_OK)
            state.SkipWithError("lzma init failed");
        free(filters[0].options);
        s.next_in = chunk0 + 1;
        s.avail_in = chunk0_size - 1;
        s.next_out = out.data();
        s.avail_out = out.size();
        if (lzma_code(&s, LZMA_FINISH) != LZMA_STREAM_END) state.SkipWithError("lzma failed");
        lzma_end(&s);
        for (const auto& e : f.spec.entries) {
            if (e.chunk != 1) continue;
            uLongf len = static_cast<uLongf>(part.size());
            if (uncompress(part.data(), &len, e.bytes.data(), static_cast<uLong>(e.bytes.size())) != Z_OK)
                state.SkipWithError("inflate failed");
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::DoNotOptimize(part.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.total));
}

}  // namespace

BENCHMARK(BM_InstallExtract_200MiB_Lzma2Zlib)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RawDecode_200MiB_Lzma2Zlib)->Unit(benchmark::kMillisecond)->Iterations(3);
QX_BENCH_RATIO(BM_InstallExtract_200MiB_Lzma2Zlib, BM_RawDecode_200MiB_Lzma2Zlib);

// HD patch images: cutting one frame out of a large block-compressed sheet against decoding the whole
// sheet (the per-pixel cost should match, so a frame costs in proportion to its size), and PNG decoding.
#include <benchmark/benchmark.h>

#include "qx/assets/hd.hpp"
#include "qx/formats/dds.hpp"
#include "qx/formats/texpack.hpp"
#include "qx/testkit/dds_writer.hpp"
#include "qx/testkit/fixtures.hpp"
#include "qx/testkit/hd_patch.hpp"
#include "ratio.hpp"

namespace {

constexpr std::uint32_t SHEET = 4096;
constexpr std::uint32_t FRAME = 256;
constexpr std::uint32_t PNG_SIDE = 2048;

// Any 16 bytes are a valid DXT5 block, so random data make a sheet without an encoder.
const qx::testkit::ByteVec& dxt5_sheet() {
    static const auto file = qx::testkit::dds_file(SHEET, SHEET, qx::testkit::dds_fourcc("DXT5"),
                                                   qx::testkit::TestRng(5).bytes(std::size_t{SHEET} * SHEET));
    return file;
}

void BM_DdsCutFrame_256x256_RotatedFrom4096Dxt5(benchmark::State& state) {
    const auto& file = dxt5_sheet();
    const auto header = qx::formats::DdsHeader::parse(file).value();
    // An unaligned, rotated frame in the middle of the sheet, as the sprite loader cuts it.
    qx::formats::SheetFrame frame{};
    frame.frame = {1029, 2050, FRAME, FRAME};
    frame.rotated = true;
    const qx::formats::Region region{frame.frame.x, frame.frame.y, FRAME, FRAME};
    frame.frame.x = 0;
    frame.frame.y = 0;
    for (auto _ : state) {
        auto block = qx::formats::decode_region(file, header, region);
        if (!block) {
            state.SkipWithError("decode_region failed");
            break;
        }
        auto pixels = qx::formats::cut(*block, region.width, frame);
        benchmark::DoNotOptimize(pixels);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * std::size_t{FRAME} * FRAME * 4));
}

void BM_DdsDecodeWhole_4096x4096Dxt5(benchmark::State& state) {
    const auto& file = dxt5_sheet();
    for (auto _ : state) {
        auto image = qx::formats::decode(file);
        if (!image) {
            state.SkipWithError("decode failed");
            break;
        }
        benchmark::DoNotOptimize(image);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * std::size_t{SHEET} * SHEET * 4));
}

// A sprite-like image: flat areas with edges, so the PNG compresses as real artwork does.
const qx::testkit::ByteVec& png_file() {
    static const auto file = [] {
        auto px = qx::testkit::coordinate_pixels(PNG_SIDE, PNG_SIDE);
        for (std::size_t i = 0; i < px.size(); i += 4)
            px[i] = static_cast<std::uint8_t>(px[i] & 0xF0);
        return qx::testkit::png_rgba(PNG_SIDE, PNG_SIDE, px);
    }();
    return file;
}

void BM_PngDecode_2048x2048Rgba(benchmark::State& state) {
    const auto& file = png_file();
    for (auto _ : state) {
        auto image = qx::assets::decode_png(file, "bench.png");
        if (!image) {
            state.SkipWithError("decode_png failed");
            break;
        }
        benchmark::DoNotOptimize(image);
    }
    // Decoded bytes per second.
    state.SetBytesProcessed(
        static_cast<std::int64_t>(state.iterations() * std::size_t{PNG_SIDE} * PNG_SIDE * 4));
    state.counters["png_bytes"] = static_cast<double>(file.size());
}

}  // namespace

BENCHMARK(BM_DdsCutFrame_256x256_RotatedFrom4096Dxt5)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DdsDecodeWhole_4096x4096Dxt5)->Unit(benchmark::kMillisecond);
QX_BENCH_RATIO(BM_DdsCutFrame_256x256_RotatedFrom4096Dxt5, BM_DdsDecodeWhole_4096x4096Dxt5);
BENCHMARK(BM_PngDecode_2048x2048Rgba)->Unit(benchmark::kMillisecond);

// The sprite atlas and frame cache: packing, uploads into a headless context (MiB/s), the per-frame
// instance upload, and frame requests that hit or miss the cache. The terrain: tiling a whole map, retiling
// around changed points, the tiles upload, and the dark-variant check with and without its cache.
#include <benchmark/benchmark.h>

#include <optional>
#include <vector>

#include "gpu_device.hpp"
#include "qx/formats/gfx.hpp"
#include "qx/render/frames.hpp"
#include "qx/render/sprites.hpp"
#include "qx/render/terrain.hpp"
#include "qx/testkit/fixtures.hpp"
#include "qx/testkit/sprite_writer.hpp"

namespace {

using namespace qx::render;

// Feeds the atlas, the frame cache and the terrain with synthetic images and maps, the random ones
// from fixed seeds so that runs stay comparable. Plain squares of four bytes per texel serve the
// atlas cases, a generated sprite set the frame cases, and patches of ground the terrain cases.
// GPU cases share one device, are skipped with an error when there is none, and call finish inside
// the timed part after each upload. Cache cases control hits and misses by filling or emptying the
// cache themselves.
AtlasImage square(std::uint32_t side) {
    AtlasImage image;
    image.width = image.height = side;
    image.pixels.assign(std::size_t{side} * side * 4, 0x7f);
    return image;
}

// Copies one image count times, so each has pixels of its own that can be moved into an atlas.
std::vector<AtlasImage> squares(std::size_t count, std::uint32_t side) {
    return std::vector<AtlasImage>(count, square(side));
}

using qx::bench::device;
using qx::bench::finish;

void BM_Atlas_Add_10000Images_32x32(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        // Making the images is not timed: 10,000 squares of 32 x 32 x 4 bytes are about 41 MB.
        auto images = squares(10'000, 32);
        DynamicAtlas atlas;
        state.ResumeTiming();
        for (AtlasImage& image : images)
            benchmark::DoNotOptimize(atlas.add(std::move(image)));
        // Freeing 40 MB of pixels is not packing.
        state.PauseTiming();
        // Emptied by hand while the clock stands still; left to the end of the loop body, both
        // would be destroyed after timing resumes.
        atlas = DynamicAtlas();
        images.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 10'000);
}
BENCHMARK(BM_Atlas_Add_10000Images_32x32);

// Shared by the two upload cases: count squares of the given side, synced from a new atlas in each
// iteration.
void upload(benchmark::State& state, std::size_t count, std::uint32_t side) {
    gpu::Device* d = device();
    if (d == nullptr) return state.SkipWithError("no headless GPU device");
    auto sprites = SpriteGpu::create(*d, gpu::Format::Rgba8Unorm);
    if (!sprites) return state.SkipWithError(sprites.error().text.c_str());
    // The images are made anew each time because adding them moves their pixels away.
    const auto fill = [&] {
        DynamicAtlas atlas;
        for (AtlasImage& image : squares(count, side))
            atlas.add(std::move(image));
        return atlas;
    };
    // Once untimed, so the texture has grown to the layers the images need.
    DynamicAtlas first = fill();
    sprites->sync(*d, first, {});
    for (auto _ : state) {
        state.PauseTiming();
        // A new atlas, so its images have not been through a sync before; only the GPU object is
        // kept between iterations.
        DynamicAtlas atlas = fill();
        state.ResumeTiming();
        sprites->sync(*d, atlas, {});
        finish(*d);
    }
    // 256 images of 64 x 64 make 4 MiB per iteration, one image of 4096 x 4096 makes 64 MiB.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(count * side * side * 4));
}

void BM_Atlas_Upload_256Images_64x64(benchmark::State& state) {
    upload(state, 256, 64);
}
BENCHMARK(BM_Atlas_Upload_256Images_64x64)->Unit(benchmark::kMillisecond);

// A 4096-texel image opens a layer of its own (the gap does not fit), so the texture has two layers.
void BM_Atlas_Upload_FullLayer_4096(benchmark::State& state) {
    upload(state, 1, 4096);
}
BENCHMARK(BM_Atlas_Upload_FullLayer_4096)->Unit(benchmark::kMillisecond);

void BM_SpriteGpu_Sync_20000Instances(benchmark::State& state) {
    gpu::Device* d = device();
    if (d == nullptr) return state.SkipWithError("no headless GPU device");
    auto sprites = SpriteGpu::create(*d, gpu::Format::Rgba8Unorm);
    if (!sprites) return state.SkipWithError(sprites.error().text.c_str());
    DynamicAtlas atlas;
    for (AtlasImage& image : squares(200, 32))
        atlas.add(std::move(image));
    qx::testkit::TestRng rng(3);
    std::vector<SpriteInstance> instances(20'000);
    // below(200) matches the 200 images added above, so the two must change together. Braced
    // values are evaluated left to right, which keeps the instances the same for a given seed.
    for (SpriteInstance& s : instances)
        s = {static_cast<float>(rng.below(6000)), static_cast<float>(rng.below(3000)),
             static_cast<float>(rng.below(10)), rng.below(200), rng.below(4) == 0 ? 0.5f : 1.0f};
    // Gets the images uploaded before timing starts; the loop syncs the unchanged atlas, leaving
    // the instances as the repeated work.
    sprites->sync(*d, atlas, instances);
    for (auto _ : state) {
        sprites->sync(*d, atlas, instances);
        finish(*d);
    }
    state.SetItemsProcessed(state.iterations() * 20'000);
}
BENCHMARK(BM_SpriteGpu_Sync_20000Instances)->Unit(benchmark::kMicrosecond);

// Also the start value of the miss benchmark's index, where it means that the frames are used up.
constexpr std::size_t FRAMES = 256;

// 256 frames of 64 x 64 with player colours and transparent corners.
const qx::formats::GfxFile& frame_set() {
    // Built on first use and shared by the hit and the miss case, which each put it into their own
    // Frames.
    static const qx::formats::GfxFile set = [] {
        qx::testkit::TestRng rng(9);
        qx::testkit::SpriteSetWriter w;
        w.add_colours(qx::testkit::player_palette());
        for (std::size_t n = 0; n < FRAMES; ++n) {
            qx::testkit::SpriteImage im;
            im.width = im.height = 64;
            for (int y = 0; y < 64; ++y) {
                for (int x = 0; x < 64; ++x) {
                    const int dx = x - 32, dy = y - 32;
                    // A disc of radius 30 around (32, 32): at (32, 2) the sum is 900 and the pixel
                    // is coloured, at (0, 0) it is 2048 and transparent. Colour indices run from 2
                    // to 254.
                    if (dx * dx + dy * dy > 30 * 30)
                        im.pixels.push_back(qx::formats::Pixel::transparent());
                    else
                        im.pixels.push_back(
                            qx::formats::Pixel::color(static_cast<std::uint8_t>(2 + rng.below(0xFD))));
                }
            }
            w.add_image(im);
            // Index n is the image just added, so this has to follow add_image.
            w.set_palette(n, 0);
        }
        return *w.finish().open();
    }();
    return set;
}

void BM_Frames_Get_Hit(benchmark::State& state) {
    Frames frames;
    // The first 64 frames are requested once before timing. The loop must pass the same arguments,
    // or its requests would not find them.
    frames.sets.emplace(20, frame_set());
    for (std::size_t i = 0; i < 64; ++i)
        frames.get(20, i, true, 2);
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(frames.get(20, i, true, 2));
        // The mask wraps because 64 is a power of two: 63 + 1 = 64, and 64 & 63 = 0.
        i = (i + 1) & 63;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Frames_Get_Hit);

void BM_Frames_Get_Miss_Classic_64x64(benchmark::State& state) {
    std::optional<Frames> frames;
    // Starting at the end makes the first iteration build the cache.
    std::size_t i = FRAMES;
    for (auto _ : state) {
        if (i == FRAMES) {
            state.PauseTiming();
            // Replaces the old Frames along with its cached images, so each of the 256 frames is
            // requested once per cache. Both the freeing and the copy of the set below stay
            // untimed.
            frames.emplace();
            frames->sets.emplace(20, frame_set());
            i = 0;
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(frames->get(20, i++, true, 2));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Frames_Get_Miss_Classic_64x64);

// A map of 8 x 8 patches of grounds the table knows, some of which meet without a transition.
std::vector<std::uint8_t> terrain_cells(std::uint16_t size) {
    // Ground 16 is listed four times among 14 entries, so about two patches in seven get it.
    constexpr std::uint8_t GROUNDS[] = {16, 16, 16, 16, 18, 24, 25, 48, 0, 1, 2, 32, 64, 80};
    qx::testkit::TestRng rng(5);
    // Rounded up, so a side that is not a multiple of 8 still has patches for its last cells: 20
    // gives 27 / 8 = 3.
    const std::uint32_t patches = (size + 7u) / 8;
    std::vector<std::uint8_t> patch(std::size_t{patches} * patches);
    for (std::uint8_t& g : patch)
        g = GROUNDS[rng.below(sizeof GROUNDS)];
    // Four bytes per cell, of which the loop sets the first two; the others stay 0.
    std::vector<std::uint8_t> cells(std::size_t{size} * size * 4, 0);
    for (std::uint32_t row = 0; row < size; ++row) {
        for (std::uint32_t col = 0; col < size; ++col) {
            const std::size_t i = std::size_t{row} * size + col;
            cells[4 * i] = static_cast<std::uint8_t>(rng.below(8));
            // Cells of an 8 x 8 block share one ground. With a side of 1024, row 9 and column 17
            // read patch 1 * 128 + 2 = 130.
            cells[4 * i + 1] = patch[(row / 8) * patches + col / 8];
        }
    }
    return cells;
}

// A classic strip with the normal and the dark rows (5632 + 5632).
const std::vector<std::uint8_t>& terrain_strip() {
    static const std::vector<std::uint8_t> strip = qx::testkit::TestRng(6).bytes(2 * DARK_OFFSET * 1024);
    return strip;
}

void BM_TerrainData_New_Map1024(benchmark::State& state) {
    const auto cells = terrain_cells(1024);
    for (auto _ : state)
        benchmark::DoNotOptimize(TerrainData::make(1024, cells, terrain_strip(), 1));
    state.SetItemsProcessed(state.iterations() * 1024 * 1024);
}
BENCHMARK(BM_TerrainData_New_Map1024)->Unit(benchmark::kMillisecond);

// Points spread over the whole map, half of them dark land, so the dark check runs (and caches) too.
void BM_Terrain_RetileAround_1000Points_Map1024(benchmark::State& state) {
    TerrainData t = TerrainData::make(1024, terrain_cells(1024), terrain_strip(), 1);
    qx::testkit::TestRng rng(7);
    std::vector<std::uint32_t> points(1000);
    for (std::uint32_t& p : points) {
        // A point is a cell index, row * 1024 + column. Points may repeat; the last draw then
        // decides whether the cell is dark.
        p = rng.below(1024 * 1024);
        t.dark[p] = static_cast<std::uint8_t>(rng.below(2));
    }
    for (auto _ : state) {
        t.retile_around(points);
        benchmark::DoNotOptimize(t.tiles.data());
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_Terrain_RetileAround_1000Points_Map1024)->Unit(benchmark::kMicrosecond);

void BM_Terrain_UpdateTiles_Map256(benchmark::State& state) {
    gpu::Device* d = device();
    if (d == nullptr) return state.SkipWithError("no headless GPU device");
    const TerrainData t = TerrainData::make(256, terrain_cells(256), {}, 1);
    auto terrain = TerrainGpu::create(*d, gpu::Format::Rgba8Unorm, t);
    if (!terrain) return state.SkipWithError(terrain.error().text.c_str());
    for (auto _ : state) {
        terrain->update_tiles(*d, t.tiles);
        finish(*d);
    }
    // Eight bytes for each of the 65,536 cells, 512 KiB per iteration.
    state.SetBytesProcessed(state.iterations() * 8 * 256 * 256);
}
BENCHMARK(BM_Terrain_UpdateTiles_Map256)->Unit(benchmark::kMicrosecond);

// Triangle A reads 105 texels, B 135; every call is a miss on an emptied cache. Clean texels throughout, so
// no read ends the check early.
void BM_DarkClean_Miss(benchmark::State& state) {
    const bool b = state.range(0) != 0;
    TerrainData t = TerrainData::make(2, {}, std::vector<std::uint8_t>(2 * DARK_OFFSET * 1024, 0), 1);
    std::uint32_t y = 0;
    for (auto _ : state) {
        // Clearing is part of the measured time, but the cache holds just the entry of the
        // previous call.
        t.clean_cache.clear();
        benchmark::DoNotOptimize(t.dark_clean(64, y, b));
        // Steps through 128 positions and returns to 0 after 4064.
        y = (y + 32) % 4096;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DarkClean_Miss)->ArgName("triangle_b")->Arg(0)->Arg(1);

void BM_DarkClean_Hit(benchmark::State& state) {
    TerrainData t = TerrainData::make(2, {}, std::vector<std::uint8_t>(2 * DARK_OFFSET * 1024, 0), 1);
    // Fills the cache with the 128 positions the timed loop walks through; both loops must keep
    // the same step, limit and triangle.
    for (std::uint32_t y = 0; y < 4096; y += 32)
        t.dark_clean(64, y, false);
    std::uint32_t y = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(t.dark_clean(64, y, false));
        y = (y + 32) % 4096;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DarkClean_Hit);

}  // namespace

// The sprite atlas and frame cache: packing, uploads into a headless context (MiB/s), the per-frame
// instance upload, and frame requests that hit or miss the cache.
#include <benchmark/benchmark.h>

#include <optional>
#include <vector>

#include "qx/formats/gfx.hpp"
#include "qx/render/frames.hpp"
#include "qx/render/sprites.hpp"
#include "qx/testkit/fixtures.hpp"
#include "qx/testkit/sprite_writer.hpp"

namespace {

using namespace qx::render;

AtlasImage square(std::uint32_t side) {
    AtlasImage image;
    image.width = image.height = side;
    image.pixels.assign(std::size_t{side} * side * 4, 0x7f);
    return image;
}

std::vector<AtlasImage> squares(std::size_t count, std::uint32_t side) {
    return std::vector<AtlasImage>(count, square(side));
}

gpu::Device* device() {
    static std::optional<gpu::Device> d = [] {
        auto made = gpu::Device::headless();
        return made ? std::optional<gpu::Device>(std::move(*made)) : std::nullopt;
    }();
    return d ? &*d : nullptr;
}

// Waits until the GPU has taken every upload.
void finish(gpu::Device& d) {
    static std::optional<gpu::Buffer> fence = [&] {
        auto b = d.create_buffer({"fence", 4, gpu::USAGE_MAP_READ | gpu::USAGE_COPY_DST});
        return b ? std::optional<gpu::Buffer>(std::move(*b)) : std::nullopt;
    }();
    if (fence) benchmark::DoNotOptimize(d.read_buffer(*fence));
}

void BM_Atlas_Add_10000Images_32x32(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto images = squares(10'000, 32);
        DynamicAtlas atlas;
        state.ResumeTiming();
        for (AtlasImage& image : images)
            benchmark::DoNotOptimize(atlas.add(std::move(image)));
        // Freeing 40 MB of pixels is not packing.
        state.PauseTiming();
        atlas = DynamicAtlas();
        images.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 10'000);
}
BENCHMARK(BM_Atlas_Add_10000Images_32x32);

void upload(benchmark::State& state, std::size_t count, std::uint32_t side) {
    gpu::Device* d = device();
    if (d == nullptr) return state.SkipWithError("no headless GPU device");
    auto sprites = SpriteGpu::create(*d, gpu::Format::Rgba8Unorm);
    if (!sprites) return state.SkipWithError(sprites.error().text.c_str());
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
        DynamicAtlas atlas = fill();
        state.ResumeTiming();
        sprites->sync(*d, atlas, {});
        finish(*d);
    }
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
    for (SpriteInstance& s : instances)
        s = {static_cast<float>(rng.below(6000)), static_cast<float>(rng.below(3000)),
             static_cast<float>(rng.below(10)), rng.below(200), rng.below(4) == 0 ? 0.5f : 1.0f};
    sprites->sync(*d, atlas, instances);
    for (auto _ : state) {
        sprites->sync(*d, atlas, instances);
        finish(*d);
    }
    state.SetItemsProcessed(state.iterations() * 20'000);
}
BENCHMARK(BM_SpriteGpu_Sync_20000Instances)->Unit(benchmark::kMicrosecond);

constexpr std::size_t FRAMES = 256;

// 256 frames of 64 x 64 with player colours and transparent corners.
const qx::formats::GfxFile& frame_set() {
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
                    if (dx * dx + dy * dy > 30 * 30)
                        im.pixels.push_back(qx::formats::Pixel::transparent());
                    else
                        im.pixels.push_back(
                            qx::formats::Pixel::color(static_cast<std::uint8_t>(2 + rng.below(0xFD))));
                }
            }
            w.add_image(im);
            w.set_palette(n, 0);
        }
        return *w.finish().open();
    }();
    return set;
}

void BM_Frames_Get_Hit(benchmark::State& state) {
    Frames frames;
    frames.sets.emplace(20, frame_set());
    for (std::size_t i = 0; i < 64; ++i)
        frames.get(20, i, true, 2);
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(frames.get(20, i, true, 2));
        i = (i + 1) & 63;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Frames_Get_Hit);

void BM_Frames_Get_Miss_Classic_64x64(benchmark::State& state) {
    std::optional<Frames> frames;
    std::size_t i = FRAMES;
    for (auto _ : state) {
        if (i == FRAMES) {
            state.PauseTiming();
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

}  // namespace

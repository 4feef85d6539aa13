// The intro's per-frame CPU work and its one-time sound: one frame's vertices at 1920 x 1080 with both
// photographs in flight and both title lines shown (23,688 vertices, 947,520 bytes), built and written
// into the vertex buffer; the 8-second wind synthesized once.
#include <benchmark/benchmark.h>

#include <optional>
#include <utility>

#include "gpu_device.hpp"
#include "qx/front/intro.hpp"

namespace {

namespace intro = qx::front::intro;
namespace gpu = qx::render::gpu;
using qx::bench::device;
using qx::bench::finish;

void BM_Intro_Frame(benchmark::State& state) {
    gpu::Device* d = device();
    if (d == nullptr) return state.SkipWithError("no GPU device");
    auto buffer = d->create_buffer(
        {"intro vertices", intro::INITIAL_CAPACITY, gpu::USAGE_VERTEX | gpu::USAGE_COPY_DST});
    if (!buffer) return state.SkipWithError("no vertex buffer");
    const std::pair<float, float> titles[] = {{1100, 70}, {330, 48}};
    // Both flights and both titles are visible at 3.3 s: the largest frame.
    if (intro::frame(1920, 1080, 3.3f, titles).vertex_count() != intro::MAX_FRAME_VERTICES)
        return state.SkipWithError("not the largest frame");
    for (auto _ : state) {
        const intro::Frame f = intro::frame(1920, 1080, 3.3f, titles);
        d->write_buffer(
            *buffer, 0,
            {reinterpret_cast<const std::uint8_t*>(f.vertices.data()), f.vertices.size() * sizeof(float)});
        benchmark::DoNotOptimize(f.draws.data());
    }
    finish(*d);
    state.SetItemsProcessed(state.iterations() * intro::MAX_FRAME_VERTICES);
}
BENCHMARK(BM_Intro_Frame)->Unit(benchmark::kMicrosecond);

void BM_Intro_Wind(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(intro::wind());
    state.SetItemsProcessed(state.iterations() * intro::WIND_FRAMES);
}
BENCHMARK(BM_Intro_Wind)->Unit(benchmark::kMillisecond);

}  // namespace

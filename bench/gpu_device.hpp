#pragma once

// The one headless GPU device of the benchmark program, shared by every benchmark that draws.
#include <benchmark/benchmark.h>

#include <optional>

#include "qx/render/gpu/device.hpp"

namespace qx::bench {

inline render::gpu::Device* device() {
    static std::optional<render::gpu::Device> d = [] {
        auto made = render::gpu::Device::headless();
        return made ? std::optional<render::gpu::Device>(std::move(*made)) : std::nullopt;
    }();
    return d ? &*d : nullptr;
}

// Waits until the GPU has taken every upload.
inline void finish(render::gpu::Device& d) {
    static std::optional<render::gpu::Buffer> fence = [&] {
        auto b = d.create_buffer({"fence", 4, render::gpu::USAGE_MAP_READ | render::gpu::USAGE_COPY_DST});
        return b ? std::optional<render::gpu::Buffer>(std::move(*b)) : std::nullopt;
    }();
    if (fence) benchmark::DoNotOptimize(d.read_buffer(*fence));
}

}  // namespace qx::bench

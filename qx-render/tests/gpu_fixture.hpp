#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "qx/render/gpu/device.hpp"

namespace qx::render::test {

// A headless device on the machine's software rasterizer. No device is a failure, never a silent pass: the
// tests run where EGL can render.
inline std::optional<gpu::Device> headless_device(const gpu::HeadlessOptions& options = {}) {
    auto device = gpu::Device::headless(options);
    if (!device) {
        ADD_FAILURE() << "no headless GPU device: " << device.error().to_string();
        return std::nullopt;
    }
    return std::move(*device);
}

using Rgba = std::array<std::uint8_t, 4>;

// An RGBA8 picture read back from the GPU, row 0 at the top.
struct Picture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;

    Rgba at(std::uint32_t x, std::uint32_t y) const {
        const std::size_t i = (std::size_t{y} * width + x) * 4;
        return {pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
    }
};

// Clears an offscreen target to `clear`, lets `draw` record into the pass and reads the picture back
// through a buffer with rows padded to 256 bytes.
inline Picture render(gpu::Device& device, std::uint32_t width, std::uint32_t height,
                      std::array<float, 4> clear, const std::function<void(gpu::RenderPass&)>& draw) {
    auto target = device.create_texture({"shot", width, height, 1, false, gpu::Format::Rgba8Unorm});
    EXPECT_TRUE(target.has_value());
    const std::uint32_t padded = (width * 4 + 255) / 256 * 256;
    auto readback = device.create_buffer(
        {"shot readback", std::uint64_t{padded} * height, gpu::USAGE_MAP_READ | gpu::USAGE_COPY_DST});
    EXPECT_TRUE(readback.has_value());
    auto encoder = device.create_encoder("frame");
    {
        auto pass = encoder.begin_render_pass("scene", target->view(), clear);
        draw(pass);
    }
    encoder.copy_to_buffer(*target, 0, width, height, *readback, 0, padded);
    device.submit(encoder.finish());
    auto bytes = device.read_buffer(*readback);
    EXPECT_TRUE(bytes.has_value());
    Picture out{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
    for (std::uint32_t row = 0; row < height; ++row)
        std::copy_n(bytes->data() + std::size_t{row} * padded, width * 4,
                    out.pixels.data() + std::size_t{row} * width * 4);
    return out;
}

inline constexpr std::array<float, 4> CLEAR{5.0f / 255, 5.0f / 255, 8.0f / 255, 1.0f};
inline constexpr Rgba CLEAR_BYTES{5, 5, 8, 255};

// Channels within `tolerance` of each other.
inline ::testing::AssertionResult near(const Rgba& got, const Rgba& want, int tolerance = 2) {
    for (std::size_t c = 0; c < 4; ++c) {
        if (std::abs(int{got[c]} - int{want[c]}) > tolerance)
            return ::testing::AssertionFailure()
                   << "got (" << int{got[0]} << ", " << int{got[1]} << ", " << int{got[2]} << ", "
                   << int{got[3]} << "), want (" << int{want[0]} << ", " << int{want[1]} << ", "
                   << int{want[2]} << ", " << int{want[3]} << ")";
    }
    return ::testing::AssertionSuccess();
}

}  // namespace qx::render::test

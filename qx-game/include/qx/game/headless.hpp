#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <system_error>
#include <vector>

#include "qx/game/cursor.hpp"
#include "qx/game/gpu.hpp"
#include "qx/game/options.hpp"

// Pictures without a window: one frame drawn into an offscreen texture, read back and written as PNG.
namespace qx::game {

namespace png {

// Takes the next bytes of the file; an error code ends the encoding with that error.
using Sink = std::function<std::error_code(std::span<const std::uint8_t>)>;

// RGBA, 8 bits, no interlacing, rows top to bottom, handed to `sink` in pieces of 8 KiB. Every failure is
// reported, the last flush after the end chunk too.
Result<void> encode(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                    const Sink& sink);

// The PNG into a file created (0666 before the umask) or truncated. An open failure carries the path as
// context when `path_context` is set; a failed write removes the incomplete file (regular files only).
Result<void> write_file(const std::filesystem::path& path, std::span<const std::uint8_t> rgba,
                        std::uint32_t width, std::uint32_t height, bool path_context = true);

}  // namespace png

namespace headless {

// The longest wait for the GPU to finish a shot; a hung driver ends in "GPU poll failed".
inline constexpr std::chrono::seconds GPU_WAIT{60};

// A cursor image drawn over the picture with its hot spot at (x, y) in target pixels.
struct CursorAt {
    const cursor::Image* image = nullptr;
    float x = 0;
    float y = 0;
};

// Draws one frame into the view of the offscreen texture.
using Draw = std::function<void(const render::gpu::TextureView& target)>;

// 4 × width rounded up to the GPU's copy alignment of 256 bytes.
std::uint32_t padded_row(std::uint32_t width);

// The texture's pixels read back through a buffer "shot readback" with rows padded to 256 bytes, returned
// as packed RGBA rows, row 0 on top.
Result<std::vector<std::uint8_t>> read_pixels(Gpu& gpu, const render::gpu::Texture& texture);

// A picture of width × height fits the device: each side 1 to its largest texture side.
Result<void> shot_size_fits(const render::gpu::Device& device, std::uint32_t width, std::uint32_t height);

// Renders with `draw` into a texture "shot" of width × height, reads it back, draws the cursor and writes
// the PNG at `path`.
Result<void> shot_with(Gpu& gpu, std::uint32_t width, std::uint32_t height, std::optional<CursorAt> cursor,
                       const std::filesystem::path& path, const Draw& draw);

// `shot_with` drawing the frame render of the scene and the interface (each optional).
Result<void> shot(Gpu& gpu, SceneLayer* scene, const render::ViewParams& view, render::ui::UiGpu* ui,
                  std::uint32_t width, std::uint32_t height, std::optional<CursorAt> cursor,
                  const std::filesystem::path& path, float ui_scale);

}  // namespace headless

}  // namespace qx::game

/*
 * Wraps a render device for the game, draws one frame from the map layer and the interface, and
 * keeps a window surface configured. Devices come from headless() or for_window(), and work handed
 * over through submit() is counted. A window loop first asks acquire_frame() whether there is a
 * frame to draw into, while a headless caller passes a texture view straight to render().
 */
#include "qx/game/gpu.hpp"

#include <algorithm>

namespace qx::game {

Error request_error(const render::gpu::GpuError& e) {
    return Error::msg(e.text).context(e.kind == render::gpu::GpuError::Kind::Adapter
                                          ? "no suitable GPU adapter"
                                          : "cannot create GPU device");
}

Result<Gpu> Gpu::headless(const render::gpu::HeadlessOptions& options) {
    auto device = render::gpu::Device::headless(options);
    if (!device) return std::unexpected(request_error(device.error()));
    return Gpu(std::move(*device));
}

Result<Gpu> Gpu::for_window() {
    auto device = render::gpu::Device::adopt_current();
    if (!device) return std::unexpected(request_error(device.error()));
    return Gpu(std::move(*device));
}

void Gpu::submit(render::gpu::CommandBuffer commands) {
    device_.submit(std::move(commands));
    ++submissions_;
}

// Both layers may be null, and with neither the target is still cleared to CLEAR_COLOUR.
void render(Gpu& gpu, const render::gpu::TextureView& target, SceneLayer* scene,
            const render::ViewParams& view, render::ui::UiGpu* ui, float ui_scale) {
    render::gpu::Device& device = gpu.device();
    if (scene != nullptr) scene->prepare(device, view);
    if (ui != nullptr) ui->prepare(device, view.size[0], view.size[1], ui_scale);
    auto encoder = device.create_encoder("frame");
    // Records into the encoder itself, so it has to come before the render pass opens.
    if (scene != nullptr) scene->encode(device, encoder, target);
    {
        // The block ends the pass before finish() closes the encoder.
        auto pass = encoder.begin_render_pass("scene", target, CLEAR_COLOUR);
        if (scene != nullptr) scene->paint(pass);
        // The interface always lies over the map.
        if (ui != nullptr) ui->paint(pass);
    }
    gpu.submit(encoder.finish());
}

bool is_srgb(SurfaceFormat format) {
    return format == SurfaceFormat::Rgba8UnormSrgb || format == SurfaceFormat::Bgra8UnormSrgb;
}

// Prefers the first format that is not sRGB, so colours are written without conversion. If there
// are none but sRGB formats, the first one listed is taken, and an empty list leaves the default.
SurfaceConfig surface_config(const SurfaceCapabilities& caps, std::uint32_t width, std::uint32_t height) {
    SurfaceConfig config;
    const auto plain =
        std::find_if(caps.formats.begin(), caps.formats.end(), [](SurfaceFormat f) { return !is_srgb(f); });
    if (plain != caps.formats.end())
        config.format = *plain;
    else if (!caps.formats.empty())
        config.format = caps.formats.front();
    if (!caps.alpha_modes.empty()) config.alpha = caps.alpha_modes.front();
    // A minimised window can report 0x0, and a surface needs at least one pixel per side.
    config.width = std::max(width, 1u);
    config.height = std::max(height, 1u);
    return config;
}

void resize_surface(Surface& surface, SurfaceConfig& config, std::uint32_t width, std::uint32_t height) {
    config.width = std::max(width, 1u);
    config.height = std::max(height, 1u);
    surface.configure(config);
}

namespace detail {

bool acquire_frame(Gpu& gpu, Surface& surface, const SurfaceConfig& config) {
    const Acquire got = surface.acquire();
    if (got == Acquire::Delivered || got == Acquire::Suboptimal) return true;
    // The surface is configured anew here, but this frame is still skipped.
    if (got == Acquire::Outdated || got == Acquire::Lost) surface.configure(config);
    // Keeps the device's work moving while nothing is drawn.
    gpu.submit(render::gpu::CommandBuffer{});
    return false;
}

}  // namespace detail

}  // namespace qx::game

#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "qx/game/options.hpp"
#include "qx/render/gpu/device.hpp"
#include "qx/render/sprites.hpp"
#include "qx/render/ui.hpp"

// The program's GPU: one device, the frame render that the window and the offscreen shots share, and the
// rules by which a window surface is configured, acquired and presented.
namespace qx::game {

// The colour every frame starts from.
inline constexpr std::array<float, 4> CLEAR_COLOUR{0.02f, 0.02f, 0.03f, 1.0f};

// The GPU layer's failure under the context of the request that failed: "no suitable GPU adapter" (no
// display, initialisation or configuration) or "cannot create GPU device" (no context, entry points, ...).
Error request_error(const render::gpu::GpuError& error);

class Gpu {
  public:
    static constexpr std::string_view LABEL = "qxgame";

    // A device of its own without a window (EGL). Errors: "no suitable GPU adapter" or "cannot create GPU
    // device", with the reason below.
    static Result<Gpu> headless(const render::gpu::HeadlessOptions& options = {});
    // The OpenGL context that the window layer made current on this thread.
    static Result<Gpu> for_window();

    render::gpu::Device& device() { return device_; }
    const render::gpu::Device& device() const { return device_; }

    void submit(render::gpu::CommandBuffer commands);
    // Command buffers submitted so far.
    std::uint64_t submissions() const { return submissions_; }

  private:
    explicit Gpu(render::gpu::Device device) : device_(std::move(device)) {}
    render::gpu::Device device_;
    std::uint64_t submissions_ = 0;
};

// The map scene as the frame render draws it: its view uniforms written before the pass, the passes it
// draws ahead of the frame's (the terrain's cached picture), then terrain and sprites drawn into the pass.
class SceneLayer {
  public:
    virtual ~SceneLayer() = default;
    virtual void prepare(render::gpu::Device& device, const render::ViewParams& view) = 0;
    virtual void encode(render::gpu::Device&, render::gpu::CommandEncoder&, const render::gpu::TextureView&) {
    }
    virtual void paint(render::gpu::RenderPass& pass) const = 0;
};

// Any scene type with `prepare` and `paint` (and `encode` when it draws ahead), borrowed for the frame.
template <class Scene>
class SceneOf final : public SceneLayer {
  public:
    explicit SceneOf(Scene& scene) : scene_(scene) {}
    void prepare(render::gpu::Device& device, const render::ViewParams& view) override {
        scene_.prepare(device, view);
    }
    void encode(render::gpu::Device& device, render::gpu::CommandEncoder& encoder,
                const render::gpu::TextureView& target) override {
        if constexpr (requires { scene_.encode(device, encoder, target); })
            scene_.encode(device, encoder, target);
    }
    void paint(render::gpu::RenderPass& pass) const override { scene_.paint(pass); }

  private:
    Scene& scene_;
};

// One frame into `target`: the scene (when given) over the clear colour, the interface (when given) over
// the scene, in one pass and one submission. Presents nothing.
void render(Gpu& gpu, const render::gpu::TextureView& target, SceneLayer* scene,
            const render::ViewParams& view, render::ui::UiGpu* ui, float ui_scale);

// The window surface's formats, as far as the rules below tell them apart.
enum class SurfaceFormat : std::uint8_t {
    Rgba8Unorm,
    Rgba8UnormSrgb,
    Bgra8Unorm,
    Bgra8UnormSrgb,
    Rgb10a2Unorm,
    Rgba16Float
};
bool is_srgb(SurfaceFormat format);

enum class AlphaMode : std::uint8_t { Opaque, PreMultiplied, PostMultiplied, Inherit };

struct SurfaceCapabilities {
    std::vector<SurfaceFormat> formats;  // in the surface's order of preference
    std::vector<AlphaMode> alpha_modes;
};

// Render attachment only, vertical synchronisation, no further view formats.
struct SurfaceConfig {
    SurfaceFormat format = SurfaceFormat::Rgba8Unorm;
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    bool vsync = true;
    std::uint32_t max_frame_latency = 2;
    AlphaMode alpha = AlphaMode::Opaque;
    bool operator==(const SurfaceConfig&) const = default;
};

// The first format that is not sRGB (else the first one), the first alpha mode, sides of at least 1.
SurfaceConfig surface_config(const SurfaceCapabilities& caps, std::uint32_t width, std::uint32_t height);

// What asking the surface for its next frame gave.
enum class Acquire : std::uint8_t { Delivered, Suboptimal, Outdated, Lost, Timeout, Occluded };

// The window's surface, implemented by the window layer. On OpenGL: a default framebuffer without sRGB
// conversion (GL_FRAMEBUFFER_SRGB never enabled), swap interval 1; acquiring is Occluded while the window
// is minimised or its drawable has a zero side, presenting is the buffer swap.
class Surface {
  public:
    virtual ~Surface() = default;
    virtual SurfaceCapabilities capabilities() const = 0;
    virtual void configure(const SurfaceConfig& config) = 0;
    virtual Acquire acquire() = 0;
    // The acquired frame as a pass target.
    virtual render::gpu::TextureView frame_view(render::gpu::Device& device, const SurfaceConfig& config) = 0;
    // Called right before `present`.
    virtual void pre_present() = 0;
    virtual void present() = 0;
};

enum class FrameResult : std::uint8_t { Presented, Skipped };

// One window frame: acquire, draw into the frame's view, present. A frame the surface does not deliver is
// skipped (an outdated or lost surface is configured again first), with an empty submission.
template <class Draw>
FrameResult present_frame(Gpu& gpu, Surface& surface, const SurfaceConfig& config, Draw&& draw);

// A new window size, each side at least 1, stored in `config` and configured.
void resize_surface(Surface& surface, SurfaceConfig& config, std::uint32_t width, std::uint32_t height);

namespace detail {
// Steps 1 and 2 of a frame: true when a frame was delivered; otherwise the surface is reconfigured when
// outdated or lost and an empty command list is submitted.
bool acquire_frame(Gpu& gpu, Surface& surface, const SurfaceConfig& config);
}  // namespace detail

template <class Draw>
FrameResult present_frame(Gpu& gpu, Surface& surface, const SurfaceConfig& config, Draw&& draw) {
    if (!detail::acquire_frame(gpu, surface, config)) return FrameResult::Skipped;
    draw(surface.frame_view(gpu.device(), config));
    surface.pre_present();
    surface.present();
    return FrameResult::Presented;
}

}  // namespace qx::game

/*
 * Prepares the intro and can draw a single moment of it into a picture file without a window.
 * make_intro() gathers the photos and a font for the given device and format, and intro_shot()
 * creates a headless device, clears the target and draws the intro over it.
 */
#include "qx/game/intro.hpp"

#include <algorithm>

#include "qx/assets/hd.hpp"
#include "qx/game/automation.hpp"
#include "qx/game/headless.hpp"
#include "qx/render/text.hpp"

namespace qx::game {

// Missing photos are an error, returned before a font is looked for.
Result<front::Intro> make_intro(render::gpu::Device& device, render::gpu::Format format,
                                const assets::Installation& installation, front::Log log) {
    auto photos = front::intro::load_photos(installation);
    if (!photos) return std::unexpected(std::move(photos.error()));
    auto font = render::text::pick(render::text::WINDOW_FONTS, [&](std::string_view name) {
        return assets::hd_font(installation, name);
    });
    return front::Intro::new_(device, format, std::move(font), *photos, std::move(log));
}

Result<void> intro_shot(const assets::Installation& installation, const Args& args,
                        const std::filesystem::path& shot) {
    const std::uint32_t width = args.size ? args.size->first : SHOT_WIDTH;
    const std::uint32_t height = args.size ? args.size->second : SHOT_HEIGHT;
    const float seconds = args.intro.value_or(0.0f);
    auto gpu = Gpu::headless();
    if (!gpu) return std::unexpected(std::move(gpu.error()));
    auto intro = make_intro(gpu->device(), render::gpu::Format::Rgba8Unorm, installation);
    if (!intro) return std::unexpected(std::move(intro.error()));
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    // The smaller ratio to 800x600 counts, so 1600x900 gives 1.5. Tiny pictures are held at 0.1,
    // which 40x30 would undercut with 0.05.
    const float scale = std::max(std::min(w / 800.0f, h / 600.0f), 0.1f);
    const render::ViewParams view{.center = {0, 0}, .size = {w, h}, .zoom = 1, .height_px = 0};
    return headless::shot_with(*gpu, width, height, std::nullopt, shot,
                               [&](const render::gpu::TextureView& target) {
                                   // With neither scene nor interface this just clears the target,
                                   // so it must come before the intro is drawn.
                                   render(*gpu, target, nullptr, view, nullptr, scale);
                                   intro->draw(gpu->device(), target, w, h, seconds);
                               });
}

}  // namespace qx::game

/*
 * Brings a scene's terrain, fog and sprites to the GPU and draws them. SceneGpu::update compares
 * the version numbers stored in the scene with the world's and uploads heights, tiles or fog only
 * where they differ, while sprite instances are synced on every call. upload creates both
 * renderers and runs update once, so the object it returns already carries the scene's data; paint
 * then draws terrain before sprites.
 */
#include "qx/render/scene_gpu.hpp"

#include <vector>

namespace qx::render::scene {

namespace {

// Ground drawn under the (now empty) overlay list.
constexpr std::uint8_t OVERLAY_GROUND = 28;

}  // namespace

void SceneGpu::update(gpu::Device& device, MapScene& scene) {
    const sim::World& w = scene.world;
    const std::uint32_t n = scene.size;
    const std::size_t cells = std::size_t{n} * n;

    if (scene.heights_seen != w.height_version) {
        scene.heights_seen = w.height_version;
        // With any other count of heights the upload is skipped and the terrain keeps the heights
        // it had.
        if (w.grid.height.size() == cells) {
            scene.terrain.heights = w.grid.height;
            terrain.write_heights(device, scene.terrain.heights);
        }
    }
    bool changed = false;
    if (scene.ground_seen != w.ground_version) {
        scene.ground_seen = w.ground_version;
        changed = scene.terrain.set_ground(w.grid.ground);
    }
    const bool dark = scene.dark_seen != w.dark_version;
    if (dark) {
        scene.dark_seen = w.dark_version;
        const std::vector<std::uint8_t> flags(w.dark.begin(), w.dark.end());
        // The |= still calls set_dark when changed is already true; a short-circuiting || would
        // skip it.
        changed |= scene.terrain.set_dark(flags);
    }
    changed |= scene.terrain.set_overlay({}, OVERLAY_GROUND);
    if (changed) terrain.update_tiles(device, scene.terrain.tiles);

    const FogKey& key = scene.fog_key;
    // The player matters only while fog is on, so switching players without fog causes no fog
    // upload.
    const bool view_changed = key.fog == 1 ? (!scene.fog || scene.view_player != key.player) : scene.fog;
    // A stored fog value of 2 forces the write whatever the versions say.
    if (key.fog == 2 || key.version != w.fog_version || dark || view_changed) {
        scene.fog_key = {w.fog_version, static_cast<std::uint8_t>(scene.fog ? 1 : 0), scene.view_player};
        const auto light = scene.fog_light();
        const auto border = scene.dark_border(light);
        terrain.write_fog(device, border);
        sprites.set_fog(device, n, light);
    }

    const auto list = scene.instances();
    sprites.sync(device, scene.frames.atlas, list);
}

void SceneGpu::prepare(gpu::Device& device, const ViewParams& view) {
    terrain.prepare(device, view);
    sprites.prepare(device, view);
}

void SceneGpu::encode(gpu::Device& device, gpu::CommandEncoder& encoder, const gpu::TextureView& target) {
    terrain.encode(device, encoder, target);
}

void SceneGpu::paint(gpu::RenderPass& pass) const {
    terrain.paint(pass);
    sprites.paint(pass);
}

SceneResult<SceneGpu> upload(MapScene& scene, gpu::Device& device, gpu::Format target) {
    auto terrain = TerrainGpu::create(device, target, scene.terrain);
    if (!terrain) return std::unexpected(SceneError{terrain.error().to_string()});
    auto sprites = SpriteGpu::create(device, target);
    if (!sprites) return std::unexpected(SceneError{sprites.error().to_string()});
    SceneGpu out{std::move(*terrain), std::move(*sprites)};
    out.update(device, scene);
    return out;
}

}  // namespace qx::render::scene

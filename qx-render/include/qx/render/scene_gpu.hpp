#pragma once

#include "qx/render/gpu/device.hpp"
#include "qx/render/scene.hpp"
#include "qx/render/sprites.hpp"
#include "qx/render/terrain.hpp"

// The GPU side of one scene: the terrain under the scene's sprites, kept in line with the world.
namespace qx::render::scene {

class SceneGpu {
  public:
    TerrainGpu terrain;
    SpriteGpu sprites;

    // Re-uploads what the world changed since the last call (heights, tiles, fog), then the frame's sprites.
    void update(gpu::Device& device, MapScene& scene);
    void prepare(gpu::Device& device, const ViewParams& view);
    // After `prepare`, before the pass into `target`: the passes the scene draws ahead of the frame's (the
    // terrain's picture).
    void encode(gpu::Device& device, gpu::CommandEncoder& encoder, const gpu::TextureView& target);
    // The terrain first, so that it lies under every sprite.
    void paint(gpu::RenderPass& pass) const;
};

// Makes the GPU objects of a scene and brings them up to date; a map the device cannot draw is an error.
SceneResult<SceneGpu> upload(MapScene& scene, gpu::Device& device, gpu::Format target);

}  // namespace qx::render::scene

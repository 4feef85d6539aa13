#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "qx/render/gpu/device.hpp"

// Every picture drawn apart from the terrain is a sprite: one textured quad per instance from a texture
// array that the CPU-side `DynamicAtlas` packs, darkened by the fog of war. The scene and the interface each
// own one atlas and one `SpriteGpu`.
namespace qx::render {

// One map tile in world pixels; row r is shifted left by half a tile.
inline constexpr float TILE_W = 24.0f;
inline constexpr float TILE_H = 12.0f;
// The side of an atlas layer in texels.
inline constexpr std::uint32_t ATLAS_SIDE = 4096;

// One sprite to draw.
struct SpriteInstance {
    float x = 0;       // world x of the hotspot
    float y = 0;       // world y of the hotspot on flat ground
    float height = 0;  // terrain height at the hotspot, drawn height x height_px pixels higher
    std::uint32_t image = 0;
    float fill = 1;  // visible share counted from the bottom edge, clamped to 0..1
};
static_assert(sizeof(SpriteInstance) == 20);

// An image for the atlas: RGBA rows from the top; scales are texels per world pixel; the anchor is the
// hotspot's texel position from the left and top edges.
struct AtlasImage {
    std::vector<std::uint8_t> pixels;
    float scale_x = 1;
    float scale_y = 1;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::int32_t anchor_x = 0;
    std::int32_t anchor_y = 0;
};

struct AtlasRect {
    float scale_x = 1;
    float scale_y = 1;
    std::uint32_t layer = 0;
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t w = 0;
    std::uint32_t h = 0;
    std::int32_t anchor_x = 0;
    std::int32_t anchor_y = 0;
    bool operator==(const AtlasRect&) const = default;
};
static_assert(sizeof(AtlasRect) == 36);

struct PendingImage {
    AtlasRect rect;
    std::vector<std::uint8_t> pixels;
};

// Packs images onto shelves of square layers, leaving a one-texel gap right of and below each. Image ids
// are indices of `rects` and stay valid for the atlas's life.
class DynamicAtlas {
  public:
    // The layer side is ATLAS_SIDE in the program; tests of growth use smaller layers.
    explicit DynamicAtlas(std::uint32_t side = ATLAS_SIDE) : side_(side) {}

    std::uint32_t add(AtlasImage image);
    // As `add`, with room for images of up to room_w x room_h texels, for `reuse`.
    std::uint32_t add(AtlasImage image, std::uint32_t room_w, std::uint32_t room_h);
    // Puts a new image into the room of image `id` (made with that room by `add`); the rest of the room
    // is cleared. An image larger than the room is cut.
    void reuse(std::uint32_t id, AtlasImage image, std::uint32_t room_w, std::uint32_t room_h);
    // New pixels for an image of this atlas; a byte count that does not fit its rectangle drops them.
    void replace(std::uint32_t id, AtlasImage image);
    // The uploads not yet sent, in the order they were made; the atlas keeps none.
    std::vector<PendingImage> take_pending() { return std::exchange(pending_, {}); }

    const std::vector<AtlasRect>& rects() const { return rects_; }
    const std::vector<PendingImage>& pending() const { return pending_; }
    std::uint32_t layers() const { return layers_; }
    std::uint32_t cursor_x() const { return cursor_x_; }
    std::uint32_t shelf_y() const { return shelf_y_; }
    std::uint32_t shelf_h() const { return shelf_h_; }
    std::uint32_t side() const { return side_; }
    // How far the images reach into a layer, right and down, one-texel gaps included; the whole side once a
    // second layer is begun. A texture of that size holds every image, so small atlases stay small on the
    // GPU.
    std::uint32_t used_width() const { return layers_ > 1 ? side_ : used_w_; }
    std::uint32_t used_height() const { return layers_ > 1 ? side_ : used_h_; }

  private:
    std::vector<AtlasRect> rects_;
    std::vector<PendingImage> pending_;
    std::uint32_t layers_ = 0;
    std::uint32_t cursor_x_ = 0;
    std::uint32_t shelf_y_ = 0;
    std::uint32_t shelf_h_ = 0;
    std::uint32_t used_w_ = 0;
    std::uint32_t used_h_ = 0;
    std::uint32_t side_ = ATLAS_SIDE;
};

// The view handed to the sprite and terrain pipelines.
struct ViewParams {
    std::array<float, 2> center{};  // world point at the middle of the viewport
    std::array<float, 2> size{};    // viewport in pixels
    float zoom = 1;                 // screen pixels per world pixel
    float height_px = 0;            // world pixels per height unit
    bool operator==(const ViewParams&) const = default;
};

// World pixels to normalised device units: 2 x zoom over the viewport side (at least 1), per axis.
std::array<float, 2> ndc_scale(const ViewParams& view);

// The per-instance vertex record: pos (x, y, height, layer), rect (atlas texels after the cut), place
// (offset and size in world pixels).
struct GpuSprite {
    std::array<float, 4> pos{};
    std::array<float, 4> rect{};
    std::array<float, 4> place{};
    bool operator==(const GpuSprite&) const = default;
};
static_assert(sizeof(GpuSprite) == 48);

GpuSprite pack_sprite(const SpriteInstance& instance, const AtlasRect& rect);

// The world rectangle a view shows, widened by a world pixel and a screen pixel so that rounding never drops
// a sprite at its edge. A view that cannot be measured (zoom 0, sizes or centre not finite) shows everything
// and leaves it to the GPU.
struct ViewBox {
    float left = 0;
    float right = 0;
    float top = 0;
    float bottom = 0;
    float height_px = 0;
    bool all = true;

    static ViewBox of(const ViewParams& view);
    // Whether the sprite's quad, placed as the vertex stage places it, meets the rectangle.
    bool shows(const GpuSprite& sprite) const;
};

// The shader's params block in std140 order.
struct SpriteParams {
    std::array<float, 2> center{};
    std::array<float, 2> scale{};
    float height_px = 0;
    float fog_size = 0;
    std::array<float, 2> padding{};
};
static_assert(sizeof(SpriteParams) == 32);

SpriteParams sprite_params(const ViewParams& view, std::uint32_t fog_size);

// Binding 0 the params buffer, 1 the atlas array, 2 the fog texture; label "sprites".
gpu::BindGroup bind_group(const gpu::Device& device, const gpu::BindGroupLayout& layout,
                          const gpu::Buffer& params, const gpu::Texture& atlas, const gpu::Texture& fog);

class SpriteGpu {
  public:
    static constexpr std::uint64_t INITIAL_INSTANCE_BYTES = 49'152;

    // `layer_side` is ATLAS_SIDE in the program; it must match the atlas synced into it.
    static gpu::Result<SpriteGpu> create(gpu::Device& device, gpu::Format target,
                                         std::uint32_t layer_side = ATLAS_SIDE);

    // Grows the atlas texture to the part of the layers the atlas uses (it starts small, since a new texture
    // costs its whole size to clear), uploads the pending images and packs the instances.
    void sync(gpu::Device& device, DynamicAtlas& atlas, std::span<const SpriteInstance> instances);
    // Light per map point, size x size bytes row by row; 255 is lit.
    void set_fog(gpu::Device& device, std::uint32_t size, std::span<const std::uint8_t> light);
    // Writes the view and uploads the packed instances it shows, in their order, when the instances or the
    // view changed: sprites off screen cost the software rasteriser their vertices all the same.
    void prepare(gpu::Device& device, const ViewParams& view);
    void paint(gpu::RenderPass& pass) const;

    std::uint32_t layer_count() const { return layer_count_; }
    std::uint64_t instance_capacity() const { return instance_capacity_; }
    // The instances the last `sync` packed, and those of them the last `prepare` uploaded to be drawn.
    std::uint32_t packed_count() const { return static_cast<std::uint32_t>(packed_.size()); }
    std::uint32_t instance_count() const { return instance_count_; }
    std::span<const GpuSprite> drawn() const { return drawn_; }
    std::uint32_t fog_size() const { return fog_size_; }
    const gpu::Texture& atlas_texture() const { return atlas_; }

  private:
    SpriteGpu() = default;
    // Says once that images beyond the texture's layers are not drawn.
    void report_full();

    gpu::Texture atlas_;
    gpu::Texture fog_;
    gpu::Pipeline pipeline_;
    gpu::BindGroupLayout layout_;
    gpu::BindGroup group_;
    gpu::Buffer params_;
    gpu::Buffer instances_;
    std::uint64_t instance_capacity_ = INITIAL_INSTANCE_BYTES;
    std::uint32_t layer_count_ = 1;
    std::uint32_t fog_size_ = 0;
    std::uint32_t instance_count_ = 0;
    std::uint32_t side_ = ATLAS_SIDE;
    bool full_reported_ = false;
    // Both reused between frames; `drawn_` is what the instance buffer holds, taken for `drawn_view_`.
    std::vector<GpuSprite> packed_;
    std::vector<GpuSprite> drawn_;
    std::optional<ViewParams> drawn_view_;
};

}  // namespace qx::render

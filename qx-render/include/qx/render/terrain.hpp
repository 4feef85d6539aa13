#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "qx/render/gpu/device.hpp"
#include "qx/render/ground.hpp"
#include "qx/render/sprites.hpp"

// The terrain: per map point a height and a ground type, per tile the landscape-strip triangles that draw
// its two halves, and the GPU pipeline that draws every tile in one instanced draw.
namespace qx::render {

// The landscape strip laid out in columns of 2048 x scale rows, 288 x scale texels apart; each row is
// followed by a copy of its first 32 x scale texels, so triangles reaching past the strip's edge wrap.
struct Atlas {
    std::vector<std::uint8_t> pixels;  // RGBA, width x 4 bytes a row
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    std::uint64_t scale = 1;  // texels per classic strip pixel

    static Atlas from_strip(std::span<const std::uint8_t> strip, std::uint64_t scale);
};

// Tile (col, row) has corners TL (col, row), BL (col, row + 1), BR (col + 1, row + 1), TR (col + 1, row),
// clamped to the map; triangle A is (TL, BL, BR) and B is (TL, BR, TR).
struct TerrainData {
    std::vector<std::uint16_t> tiles;   // per tile: apex x and y of A, then of B, in classic strip pixels
    std::vector<std::uint8_t> heights;  // per point; the scene replaces them when the world's change
    Atlas atlas;
    std::vector<std::uint8_t> shown_ground;  // the ground tiled: real, or the overlay ground
    std::vector<std::uint8_t> ground;        // the world's ground per point
    std::vector<std::uint32_t> overlay;      // points shown with an overlay ground
    std::vector<std::uint8_t> dark;          // dark-land flag per point
    GroundTable table;
    std::map<std::tuple<std::uint32_t, std::uint32_t, bool>, bool> clean_cache;  // (x, y, triangle B)
    std::uint64_t fallback = 0;  // triangles of the initial map without an exact pattern
    std::uint32_t size = 0;      // points per map side

    // Heights and grounds from the map's four-byte cells (bytes past the end count as 0); tiles the map.
    static TerrainData make(std::uint16_t size, std::span<const std::uint8_t> cells,
                            std::span<const std::uint8_t> strip, std::uint64_t scale);

    // Rewrites the tile's four apex values; the number of its triangles whose pattern the table lacks.
    // Column and row must be below `size`.
    std::uint32_t retile(std::uint32_t col, std::uint32_t row);
    // Retiles the tiles that have one of the points as a corner; points past the map have none.
    void retile_around(std::span<const std::uint32_t> points);
    // Take the world's layer (as far as both it and the map reach) and retile around what changed; these and
    // `set_overlay` return whether any tile was recomputed. A changed ground under the overlay is stored
    // but keeps showing the overlay ground.
    bool set_ground(std::span<const std::uint8_t> world_ground);
    bool set_dark(std::span<const std::uint8_t> world_dark);
    // Shows the points (those within the map) with the ground until the next call, which gives the points
    // of the old list that it does not repeat their real ground back.
    bool set_overlay(std::span<const std::uint32_t> points, std::uint8_t overlay_ground);
    // Whether the dark variant of the triangle whose apex is at strip pixel (x, y) shows no placeholder
    // magenta in its sampled texels; cached by key.
    bool dark_clean(std::uint32_t x, std::uint32_t y, bool triangle_b);
};

// The rows 5632 strip rows below the normal ones hold the dark variants.
inline constexpr std::uint32_t DARK_OFFSET = 5632;

// A two-dimensional texture of one mip level, read by texel loads and writable by copies, filled from
// tightly packed rows (`pixels` holds at least width x height texels).
gpu::Result<gpu::Texture> upload_texture(gpu::Device& device, const std::string& label, std::uint32_t width,
                                         std::uint32_t height, gpu::Format format,
                                         std::span<const std::uint8_t> pixels);

// The shader's params block in std140 order.
struct TerrainParams {
    std::array<float, 2> center{};
    std::array<float, 2> scale{};
    std::uint32_t map_size = 0;
    std::uint32_t cols = 0;
    float height_px = 0;
    float tex_scale = 1;
    std::uint32_t blend = 0;
    // The tiles drawn (see `tile_window`): rows from `first_row`, `window` tiles a row starting near column
    // `left` + row / 2.
    std::uint32_t first_row = 0;
    std::uint32_t window = 0;
    float left = 0;
    // -1 turns the picture upside down: a picture that stands in for the window's bottom-up framebuffer is
    // drawn with the window's own geometry, so it covers exactly the pixels a direct draw would.
    float y_sign = 1;
    std::array<float, 3> padding{};

    bool operator==(const TerrainParams&) const = default;
};
static_assert(sizeof(TerrainParams) == 64);

// The tiles of a map of `cols` x `cols` tiles that a view can show: `rows` rows from `first_row` (a point's
// height lifts a tile by up to `highest` units, so rows below the view may reach into it), and in each row
// `window` tiles whose first lies one left of the view's left edge, in tiles `left` + row / 2, kept inside
// the map. Draws `rows` x `window` tiles instead of the whole map.
struct TileWindow {
    std::uint32_t first_row = 0;
    std::uint32_t rows = 0;
    std::uint32_t window = 0;
    float left = 0;
};
TileWindow tile_window(std::uint32_t cols, const ViewParams& view, std::uint8_t highest = 255);

// Every tile as two triangles lifted by the point heights, textured from the terrain atlas, shaded by slope
// and fog; one instanced draw without vertex buffers of the tiles the view can show.
//
// The software rasterizer spends most of a frame setting up those triangles, so the terrain keeps a picture
// of itself: `encode` draws the tiles into a texture of the target's size only when something the draw reads
// changed (its textures' contents, the params `prepare` wrote, the target's size and kind), and `paint` then
// covers the frame with that picture in one quad, pixel for pixel what the tiles would give.
class TerrainGpu {
  public:
    // Refuses an empty map, or a map side or an atlas beyond the device's texture limits, before creating
    // anything.
    static gpu::Result<TerrainGpu> create(gpu::Device& device, gpu::Format target, const TerrainData& data);

    // The apex list, 4 x map_size x map_size values.
    void update_tiles(gpu::Device& device, std::span<const std::uint16_t> tiles);
    // Writes the params and forgets the picture's use of the frame before: without a following `encode`,
    // `paint` draws the tiles.
    void prepare(gpu::Device& device, const ViewParams& view);
    // Before the pass into `target` that `paint` records into: redraws the picture in a pass of its own when
    // it is stale. Does nothing while the picture is off, or when its texture cannot be made (the tiles are
    // then drawn directly).
    void encode(gpu::Device& device, gpu::CommandEncoder& encoder, const gpu::TextureView& target);
    void paint(gpu::RenderPass& pass) const;

    // New heights, one byte a point; the highest of them bounds the rows drawn below the view.
    void write_heights(gpu::Device& device, std::span<const std::uint8_t> heights);
    // New fog light, one byte a point (255 lit).
    void write_fog(gpu::Device& device, std::span<const std::uint8_t> light);
    // Writes straight into `fog` are not seen by the picture: go through `write_fog`.
    const gpu::Texture& heights() const { return heights_; }
    const gpu::Texture& fog() const { return fog_; }
    std::uint32_t map_size() const { return map_size_; }
    // The tiles the last `prepare` chose to draw.
    const TileWindow& window() const { return window_; }
    // On: each pixel mixes the four nearest atlas texels. Off at creation; takes effect at `prepare`.
    bool blend() const { return blend_; }
    void set_blend(bool on) { blend_ = on; }
    // On at creation; off draws the tiles every frame.
    bool picture_on() const { return picture_on_; }
    void set_picture_on(bool on) { picture_on_ = on; }
    // How often the tiles were drawn into the picture.
    std::uint64_t picture_draws() const { return picture_draws_; }

  private:
    TerrainGpu() = default;
    gpu::Result<bool> create_picture_pipeline(gpu::Device& device);
    void paint_tiles(gpu::RenderPass& pass) const;
    // A new content of one of the textures the tiles read; only a real change makes the picture stale.
    void changed(std::vector<std::uint8_t>& seen, std::span<const std::uint8_t> bytes);

    // What the picture was drawn from.
    struct PictureKey {
        std::uint64_t contents = 0;
        TerrainParams params;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        bool operator==(const PictureKey&) const = default;
    };

    gpu::Texture heights_;
    gpu::Texture tiles_;
    gpu::Texture fog_;
    gpu::Texture atlas_;  // held here: the GL bind group keeps names only
    gpu::Pipeline pipeline_;
    gpu::BindGroupLayout layout_;
    gpu::BindGroup group_;
    gpu::Buffer params_;
    std::uint32_t map_size_ = 0;
    float tex_scale_ = 1;
    bool blend_ = false;
    std::uint8_t highest_ = 255;
    TileWindow window_;
    std::vector<std::uint8_t> staging_;  // the apexes as little-endian bytes on big-endian hosts

    gpu::Format target_ = gpu::Format::Rgba8Unorm;
    TerrainParams params_now_;
    // The textures' last contents and a counter of their real changes.
    std::vector<std::uint8_t> tiles_seen_, heights_seen_, fog_seen_;
    std::uint64_t contents_ = 0;
    gpu::Texture picture_;
    gpu::Pipeline picture_pipeline_;
    gpu::BindGroupLayout picture_layout_;
    gpu::BindGroup picture_group_;
    std::optional<PictureKey> picture_key_;           // none: no picture drawn yet
    std::array<std::uint32_t, 2> picture_refused_{};  // a size the device could not make
    bool picture_on_ = true;
    bool use_picture_ = false;
    std::uint64_t picture_draws_ = 0;
};

}  // namespace qx::render

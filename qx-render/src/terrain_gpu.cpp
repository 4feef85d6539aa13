// The terrain pipeline: every tile as two triangles from the vertex and instance indices, lifted by the
// heights texture and textured from the terrain atlas by texel loads.
#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "qx/render/terrain.hpp"
#include "qx/sim/core/assert.hpp"
#include "tile_size.hpp"

namespace qx::render {

namespace {

// Both stages read the params block (the terrain params uniform, 48 bytes in std140 order).
constexpr std::string_view PARAMS = R"(#version 330 core
layout(std140) uniform Params {
    vec2 center;
    vec2 scale;
    uint map_size;
    uint cols;
    float height_px;
    float tex_scale;
    uint blend;
    uint first_row;
    uint window;
    float left;
    float y_sign;
};
)";

// Each instance is one tile. A row's window starts half a tile further on than that of the row
// above, as the map is skewed: with left 10, first_row 4 and window 20, instance 45 is in row 6,
// whose window starts at floor(13) - 1 = 12, so it is column 17. Vertices 0 to 2 read apex.xy, 3
// to 5 apex.zw, in the corner order of TerrainData::retile. Brightness follows the height
// difference to the point below; flat ground gets 0.95 before fog.
constexpr std::string_view VERTEX_SHADER = R"(
uniform usampler2D tiles;
uniform usampler2D heights;
uniform sampler2D fog;

out vec2 v_uv;
out float v_shade;

const ivec2 CORNERS[6] = ivec2[6](ivec2(0, 0), ivec2(0, 1), ivec2(1, 1), ivec2(0, 0), ivec2(1, 1), ivec2(1, 0));
const vec2 OFFSETS[6] = vec2[6](vec2(0.0, 0.0), vec2(-16.0, 32.0), vec2(16.0, 32.0),
                                vec2(0.0, 0.0), vec2(16.0, 32.0), vec2(32.0, 0.0));

void main() {
    int v = gl_VertexID;
    int row = int(first_row) + gl_InstanceID / int(window);
    int first = clamp(int(floor(left + float(row) * 0.5)) - 1, 0, int(cols) - int(window));
    ivec2 tile = ivec2(first + gl_InstanceID % int(window), row);
    ivec2 corner = tile + CORNERS[v];
    ivec2 last = ivec2(int(map_size) - 1);
    ivec2 at = clamp(corner, ivec2(0), last);
    ivec2 below = clamp(corner + ivec2(0, 1), ivec2(0), last);
    float h = float(texelFetch(heights, at, 0).r);
    float h_below = float(texelFetch(heights, below, 0).r);
    vec2 world = vec2(TILE_W * (float(corner.x) - float(corner.y) * 0.5), TILE_H * float(corner.y) - h * height_px);
    vec2 ndc = (world - center) * scale;
    gl_Position = vec4(ndc.x, -ndc.y * y_sign, 0.0, 1.0);
    uvec4 apex = texelFetch(tiles, tile, 0);
    vec2 a = v < 3 ? vec2(apex.xy) : vec2(apex.zw);
    v_uv = (a + OFFSETS[v]) * tex_scale;
    float grad = (h - h_below) * height_px / 12.0;
    float k = grad > 0.0 ? 0.8 : 1.0;
    v_shade = clamp(0.95 + grad * k, 0.4, 1.6) * texelFetch(fog, at, 0).r;
}
)";

// Subtracting 0.5 puts texel centres on whole numbers: at 10.25, t is 9.75, so texel 9 gets weight
// 0.25 and texel 10 gets 0.75. With blend at 0 the texel under the position is taken alone.
constexpr std::string_view FRAGMENT_SHADER = R"(
uniform sampler2D atlas;

in vec2 v_uv;
in float v_shade;
out vec4 colour;

vec4 texel(ivec2 at) {
    return texelFetch(atlas, clamp(at, ivec2(0), textureSize(atlas, 0) - 1), 0);
}

void main() {
    if (blend == 0u) {
        colour = vec4(texel(ivec2(floor(v_uv))).rgb * v_shade, 1.0);
        return;
    }
    // The atlas is read texel by texel, so the bilinear mix is done here.
    vec2 t = v_uv - 0.5;
    vec2 f = fract(t);
    ivec2 c = ivec2(floor(t));
    vec4 top = mix(texel(c), texel(c + ivec2(1, 0)), f.x);
    vec4 bottom = mix(texel(c + ivec2(0, 1)), texel(c + ivec2(1, 1)), f.x);
    colour = vec4(mix(top, bottom, f.y).rgb * v_shade, 1.0);
}
)";

// PARAMS comes first because it opens with #version, which GLSL wants before any other code; the
// bodies have none.
std::string stage_source(std::string_view body) {
    std::string source(PARAMS);
    source += body;
    return with_tile_size(source);
}

// On a little-endian host this is a view of values itself and staging stays untouched; elsewhere
// the bytes are split into staging. The result is valid only while its source lives, and in the
// second case until staging is filled again.
std::span<const std::uint8_t> as_little_endian(std::span<const std::uint16_t> values,
                                               std::vector<std::uint8_t>& staging) {
    if constexpr (std::endian::native == std::endian::little)
        return {reinterpret_cast<const std::uint8_t*>(values.data()), values.size_bytes()};
    staging.resize(values.size_bytes());
    for (std::size_t i = 0; i < values.size(); ++i) {
        staging[2 * i] = static_cast<std::uint8_t>(values[i]);
        staging[2 * i + 1] = static_cast<std::uint8_t>(values[i] >> 8);
    }
    return staging;
}

// An empty span has no maximum to dereference, so it gives 0.
std::uint8_t highest(std::span<const std::uint8_t> heights) {
    return heights.empty() ? 0 : *std::max_element(heights.begin(), heights.end());
}

gpu::GpuError too_large(std::string_view what, std::uint64_t width, std::uint64_t height,
                        std::uint32_t limit) {
    return {
        gpu::GpuError::Kind::OutOfMemory,
        fmt::format("{} of {} x {} exceeds the device's texture limit of {}", what, width, height, limit)};
}

}  // namespace

// The pixels must be tightly packed rows: the row length is taken from the format, so 128
// Rgba16Uint texels make 1024 bytes. A failed creation goes back to the caller before anything is
// written.
gpu::Result<gpu::Texture> upload_texture(gpu::Device& device, const std::string& label, std::uint32_t width,
                                         std::uint32_t height, gpu::Format format,
                                         std::span<const std::uint8_t> pixels) {
    auto texture = device.create_texture({label, width, height, 1, false, format});
    if (!texture) return texture;
    const std::uint32_t row = width * gpu::bytes_per_texel(format);
    device.write_texture(*texture, {0, 0, 0, width, height, 1, row, height}, pixels);
    return texture;
}

gpu::Result<TerrainGpu> TerrainGpu::create(gpu::Device& device, gpu::Format target, const TerrainData& data) {
    // GL would only raise an error flag and draw black; refuse what the device cannot hold instead.
    const std::uint32_t limit = device.limits().max_texture_side;
    const std::uint32_t n = data.size;
    // Refusing an empty map also keeps map_size_ - 1, the number of tiles per row in prepare, from
    // wrapping.
    if (n == 0)
        return std::unexpected(gpu::GpuError{gpu::GpuError::Kind::OutOfMemory, "the map has no points"});
    if (n > limit) return std::unexpected(too_large("the map", n, n, limit));
    if (data.atlas.width > limit || data.atlas.height > limit)
        return std::unexpected(too_large("the terrain atlas", data.atlas.width, data.atlas.height, limit));
    const std::size_t points = std::size_t{n} * n;
    // Checked before any upload, since the extents given to write_texture come from n and the
    // atlas, not from the vectors' lengths.
    QX_ASSERT(data.tiles.size() == 4 * points && data.heights.size() == points);
    QX_ASSERT(data.atlas.pixels.size() == data.atlas.width * data.atlas.height * 4);

    TerrainGpu t;
    auto tiles = upload_texture(device, "terrain tiles", n, n, gpu::Format::Rgba16Uint,
                                as_little_endian(data.tiles, t.staging_));
    if (!tiles) return std::unexpected(tiles.error());
    t.tiles_ = std::move(*tiles);
    auto heights = upload_texture(device, "terrain heights", n, n, gpu::Format::R8Uint, data.heights);
    if (!heights) return std::unexpected(heights.error());
    t.heights_ = std::move(*heights);
    t.highest_ = highest(data.heights);
    // Every point starts fully lit, until write_fog sets other values.
    const std::vector<std::uint8_t> lit(points, 255);
    auto fog = upload_texture(device, "fog", n, n, gpu::Format::R8Unorm, lit);
    if (!fog) return std::unexpected(fog.error());
    t.fog_ = std::move(*fog);
    auto atlas = upload_texture(device, "terrain atlas", static_cast<std::uint32_t>(data.atlas.width),
                                static_cast<std::uint32_t>(data.atlas.height), gpu::Format::Rgba8Unorm,
                                data.atlas.pixels);
    if (!atlas) return std::unexpected(atlas.error());
    t.atlas_ = std::move(*atlas);
    auto params = device.create_buffer(
        {"terrain params", sizeof(TerrainParams), gpu::USAGE_UNIFORM | gpu::USAGE_COPY_DST});
    if (!params) return std::unexpected(params.error());
    t.params_ = std::move(*params);

    using Kind = gpu::LayoutEntry::Kind;
    constexpr std::uint8_t BOTH = gpu::STAGE_VERTEX | gpu::STAGE_FRAGMENT;
    t.layout_ = device.create_bind_group_layout("terrain", {{0, Kind::Uniform, false, BOTH, "Params"},
                                                            {1, Kind::UintTexture, false, BOTH, "tiles"},
                                                            {2, Kind::UintTexture, false, BOTH, "heights"},
                                                            {3, Kind::FloatTexture, false, BOTH, "atlas"},
                                                            {4, Kind::FloatTexture, false, BOTH, "fog"}});
    const gpu::BindEntry entries[] = {{0, &t.params_},
                                      {1, t.tiles_.view()},
                                      {2, t.heights_.view()},
                                      {3, t.atlas_.view()},
                                      {4, t.fog_.view()}};
    t.group_ = device.create_bind_group("terrain", t.layout_, entries);

    // No instance data is described: the vertex shader derives everything from its two indices,
    // the uniforms and the textures.
    auto pipeline = device.create_pipeline({.label = "terrain",
                                            .vertex = stage_source(VERTEX_SHADER),
                                            .fragment = stage_source(FRAGMENT_SHADER),
                                            .layout = &t.layout_,
                                            .blend = gpu::Blend::Replace,
                                            .target = target});
    if (!pipeline) return std::unexpected(pipeline.error());
    t.pipeline_ = std::move(*pipeline);
    t.target_ = target;
    if (auto made = t.create_picture_pipeline(device); !made) return std::unexpected(made.error());
    t.map_size_ = n;
    // The tiles hold positions for scale 1; the shader multiplies them by this to reach the
    // enlarged atlas.
    t.tex_scale_ = static_cast<float>(data.atlas.scale);
    t.changed(t.tiles_seen_, as_little_endian(data.tiles, t.staging_));
    t.changed(t.heights_seen_, data.heights);
    t.changed(t.fog_seen_, lit);
    return t;
}

// Rewrites the whole texture. A tile is four 16-bit values, so a row is 8 bytes times the map
// size.
void TerrainGpu::update_tiles(gpu::Device& device, std::span<const std::uint16_t> tiles) {
    QX_ASSERT(tiles.size() == std::size_t{map_size_} * map_size_ * 4);
    const auto bytes = as_little_endian(tiles, staging_);
    device.write_texture(tiles_, {0, 0, 0, map_size_, map_size_, 1, 8 * map_size_, map_size_}, bytes);
    changed(tiles_seen_, bytes);
}

// highest_ must follow the heights, since prepare uses it to decide how far below the view rows
// are still drawn.
void TerrainGpu::write_heights(gpu::Device& device, std::span<const std::uint8_t> heights) {
    QX_ASSERT(heights.size() == std::size_t{map_size_} * map_size_);
    device.write_texture(heights_, {0, 0, 0, map_size_, map_size_, 1, map_size_, map_size_}, heights);
    highest_ = highest(heights);
    changed(heights_seen_, heights);
}

// One byte per map point, 255 for full light. The texture made in create is kept and only its
// contents change, so the bind group needs no rebuilding.
void TerrainGpu::write_fog(gpu::Device& device, std::span<const std::uint8_t> light) {
    QX_ASSERT(light.size() == std::size_t{map_size_} * map_size_);
    device.write_texture(fog_, {0, 0, 0, map_size_, map_size_, 1, map_size_, map_size_}, light);
    changed(fog_seen_, light);
}

// Finds the rows, and the number of tiles per row, that cover the view. With 480 x 240 pixels,
// zoom 1, centre y 600 and all heights 0, rows 39 to 60 are drawn with 24 tiles each, if the map
// is that large. The shader places each row's window from left.
TileWindow tile_window(std::uint32_t cols, const ViewParams& view, std::uint8_t highest) {
    const double zoom = view.zoom;
    const double hw = view.size[0] / (2 * zoom), hh = view.size[1] / (2 * zoom);
    // Heights lift the ground upwards on the screen, so rows below the lower edge may reach into
    // view; the highest point sets how many.
    const double top = view.center[1] - hh,
                 bottom = view.center[1] + hh + double(highest) * std::max(view.height_px, 0.0f);
    const double left = (view.center[0] - hw) / TILE_W;
    // A zoom of 0 or less, NaN or infinite values give no usable window, so the whole map is
    // drawn. The negated comparison catches NaN.
    if (cols == 0 || !(zoom > 0) || !std::isfinite(hw + hh + top + bottom + left)) return {0, cols, cols, 0};
    // Row r covers y from 12 r, lifted, to 12 (r + 1); tile c of it x from 24 (c - (r + 1) / 2) to
    // 24 (c + 1 - r / 2).
    const double first = std::clamp(std::floor(top / TILE_H) - 1, 0.0, double(cols));
    // For a view far above the map last becomes -1, for one far below it first becomes cols;
    // either way last is less than first and no rows result.
    const double last = std::clamp(std::ceil(bottom / TILE_H), -1.0, double(cols) - 1);
    // Four spare tiles: one because the window starts a tile early, the rest for the fraction cut
    // by floor and the slant within a row.
    const double wide = std::ceil(2 * hw / TILE_W) + 4;
    TileWindow w;
    w.first_row = static_cast<std::uint32_t>(first);
    w.rows = last >= first ? static_cast<std::uint32_t>(last - first) + 1 : 0;
    w.window = static_cast<std::uint32_t>(std::min(wide, double(cols)));
    // Beyond twice the map's width every row's window sits at the same edge; the bound keeps the shader's
    // integers small.
    w.left = static_cast<float>(std::clamp(left, -2.0 * cols - 4, 2.0 * cols + 4));
    if (w.rows == 0) w.window = 0;
    return w;
}

// Must run before painting whenever the view, the blend setting or the highest point has changed,
// since these reach the shader only through this block. A map of n points has n - 1 tiles per
// side.
void TerrainGpu::prepare(gpu::Device& device, const ViewParams& view) {
    window_ = tile_window(map_size_ - 1, view, highest_);
    use_picture_ = false;
    params_now_ = {
        .center = view.center,
        .scale = ndc_scale(view),
        .map_size = map_size_,
        .cols = map_size_ - 1,
        .height_px = view.height_px,
        .tex_scale = tex_scale_,
        .blend = blend_ ? 1u : 0u,
        .first_row = window_.first_row,
        .window = window_.window,
        .left = window_.left,
    };
    device.write_buffer(params_, 0,
                        {reinterpret_cast<const std::uint8_t*>(&params_now_), sizeof params_now_});
}

// A single point has no tile. Otherwise six vertices are drawn for each tile of the window that
// prepare found; an empty window gives zero instances, so the shader never divides by a window of
// 0.
void TerrainGpu::paint_tiles(gpu::RenderPass& pass) const {
    if (map_size_ <= 1) return;
    pass.set_pipeline(pipeline_);
    pass.set_bind_group(0, group_);
    pass.draw(6, window_.rows * window_.window);
}

}  // namespace qx::render

/*
 * Packs images into a layered atlas that grows on demand and draws sprites from it as instanced
 * quads dimmed by a fog texture. DynamicAtlas works on the CPU alone: it places rects and queues
 * their pixels. SpriteGpu::sync then enlarges the texture, uploads the queue and packs the
 * instances; prepare keeps those inside the view and fills the instance buffer and the uniforms;
 * paint draws. The order is therefore sync, prepare, paint, with set_fog before prepare, since the
 * fog's size travels in the uniforms.
 */
#include "qx/render/sprites.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "qx/sim/core/assert.hpp"
#include "tile_size.hpp"

namespace qx::render {

namespace {

constexpr std::uint32_t TEXEL = 4;

// Texel loads from the atlas; the hotspot's map point picks the fog light, passed on unchanged.
constexpr std::string_view VERTEX_SHADER = R"(#version 330 core
layout(std140) uniform Params {
    vec2 center;
    vec2 scale;
    float height_px;
    float fog_size;
};
uniform sampler2D fog;

layout(location = 0) in vec4 pos;
layout(location = 1) in vec4 rect;
layout(location = 2) in vec4 place;

out vec2 v_uv;
flat out int v_layer;
flat out float v_light;

const vec2 CORNERS[6] = vec2[6](vec2(0.0, 0.0), vec2(1.0, 0.0), vec2(0.0, 1.0),
                                vec2(1.0, 0.0), vec2(1.0, 1.0), vec2(0.0, 1.0));

void main() {
    vec2 c = CORNERS[gl_VertexID];
    vec2 hotspot = vec2(pos.x, pos.y - pos.z * height_px);
    vec2 world = hotspot + place.xy + c * place.zw;
    vec2 ndc = (world - center) * scale;
    gl_Position = vec4(ndc.x, -ndc.y, 0.0, 1.0);
    v_uv = rect.xy + c * rect.zw;
    v_layer = int(pos.w);
    float light = 1.0;
    if (fog_size > 0.0) {
        float last = fog_size - 1.0;
        float row = roundEven(pos.y / TILE_H);
        float column = roundEven(pos.x / TILE_W + row * 0.5);
        ivec2 at = ivec2(clamp(column, 0.0, last), clamp(row, 0.0, last));
        light = texelFetch(fog, at, 0).r;
    }
    v_light = light;
}
)";

// Light below 0.02 hides the sprite: a fog byte of 5 gives 5 / 255 = 0.0196 and is discarded, 6
// gives 0.0235 and is drawn.
constexpr std::string_view FRAGMENT_SHADER = R"(#version 330 core
uniform sampler2DArray atlas;

in vec2 v_uv;
flat in int v_layer;
flat in float v_light;

out vec4 colour;

void main() {
    ivec2 last = textureSize(atlas, 0).xy - 1;
    ivec2 at = clamp(ivec2(floor(v_uv)), ivec2(0), last);
    vec4 texel = texelFetch(atlas, ivec3(at, v_layer), 0);
    if (texel.a == 0.0 || v_light < 0.02) discard;
    colour = vec4(texel.rgb * v_light, texel.a);
}
)";

// pack_sprite divides by the scale, so zero, a negative value and NaN, which fails the comparison
// too, become 1.
float positive_or_one(float scale) {
    return scale > 0 ? scale : 1.0f;
}

// The first texture's side: a test's or a menu's few images fit without a copy.
constexpr std::uint32_t FIRST_SIDE = 256;

gpu::TextureDesc atlas_desc(std::uint32_t width, std::uint32_t height, std::uint32_t layers) {
    return {"sprite atlas", width, height, layers, true, gpu::Format::Rgba8Unorm};
}

// Powers of two, so that an atlas filled image by image is copied only a few times.
std::uint32_t grown(std::uint32_t have, std::uint32_t need, std::uint32_t side) {
    // With 256 texels and a need of 300 this gives 512, or the side if that is less. A need
    // already met keeps the size.
    return need <= have ? have : std::min(std::bit_ceil(need), side);
}

}  // namespace

std::uint32_t DynamicAtlas::add(AtlasImage image) {
    return add(std::move(image), 0, 0);
}

// Shelf packing: images go left to right, a full shelf opens the next one below it, and a full
// layer opens a new layer. Earlier shelves and layers are not searched again. The result is the
// index into rects_ that SpriteInstance::image refers to.
std::uint32_t DynamicAtlas::add(AtlasImage image, std::uint32_t room_w, std::uint32_t room_h) {
    const std::uint32_t w = std::min(image.width, side_);
    const std::uint32_t h = std::min(image.height, side_);
    const std::uint32_t pw = std::max(w, std::min(room_w, side_));
    const std::uint32_t ph = std::max(h, std::min(room_h, side_));
    if (layers_ == 0) layers_ = 1;
    // The extra 1 leaves a texel free between neighbours. With side 256 and the cursor at 200, a
    // width of 55 ends at 256 and fits; 56 starts a new shelf. The sum is 64 bits wide so that it
    // cannot wrap.
    if (std::uint64_t{cursor_x_} + pw + 1 > side_) {
        cursor_x_ = 0;
        shelf_y_ += shelf_h_;
        shelf_h_ = 0;
    }
    if (std::uint64_t{shelf_y_} + ph + 1 > side_) {
        layers_ += 1;
        cursor_x_ = shelf_y_ = shelf_h_ = 0;
    }
    // The rect holds the image's size, not the room's. The room survives only in the cursor and
    // the shelf height, so reuse must be told it again.
    const AtlasRect rect{.scale_x = positive_or_one(image.scale_x),
                         .scale_y = positive_or_one(image.scale_y),
                         .layer = layers_ - 1,
                         .x = cursor_x_,
                         .y = shelf_y_,
                         .w = w,
                         .h = h,
                         .anchor_x = image.anchor_x,
                         .anchor_y = image.anchor_y};
    cursor_x_ = rect.x + pw + 1;
    shelf_h_ = std::max(shelf_h_, ph + 1);
    // sync sizes the texture by these. They hold the largest extent over all layers, since the
    // layers of an array texture share one width and height.
    used_w_ = std::max(used_w_, std::min(cursor_x_, side_));
    used_h_ = std::max(used_h_, std::min(shelf_y_ + shelf_h_, side_));

    // The upload reads exactly w x h texels: cut oversized images row by row, and never trust a short buffer.
    const std::size_t row = std::size_t{w} * TEXEL;
    const std::size_t size = row * h;
    std::vector<std::uint8_t> pixels;
    // An uncut image gives up its buffer without a copy; resize fills a short one with zeros,
    // which are transparent, and cuts a long one.
    if (w == image.width && h == image.height) {
        pixels = std::move(image.pixels);
        pixels.resize(size);
    } else {
        pixels.assign(size, 0);
        const std::size_t stride = std::size_t{image.width} * TEXEL;
        for (std::size_t r = 0; r < h; ++r) {
            const std::size_t from = r * stride;
            if (from >= image.pixels.size()) break;
            std::memcpy(pixels.data() + r * row, image.pixels.data() + from,
                        std::min(row, image.pixels.size() - from));
        }
    }
    pending_.push_back({rect, std::move(pixels)});
    rects_.push_back(rect);
    return static_cast<std::uint32_t>(rects_.size() - 1);
}

// Puts a new image in the place of an old one, with the same id, position and layer. The room must
// be no larger than the one given to add: the rect does not record it, and a larger one would
// write over the neighbours.
void DynamicAtlas::reuse(std::uint32_t id, AtlasImage image, std::uint32_t room_w, std::uint32_t room_h) {
    QX_ASSERT(id < rects_.size());
    AtlasRect& rect = rects_[id];
    room_w = std::min(room_w, side_ - std::min(rect.x, side_));
    room_h = std::min(room_h, side_ - std::min(rect.y, side_));
    used_w_ = std::max(used_w_, std::min(rect.x + room_w + 1, side_));
    used_h_ = std::max(used_h_, std::min(rect.y + room_h + 1, side_));
    rect.w = std::min(image.width, room_w);
    rect.h = std::min(image.height, room_h);
    rect.scale_x = positive_or_one(image.scale_x);
    rect.scale_y = positive_or_one(image.scale_y);
    rect.anchor_x = image.anchor_x;
    rect.anchor_y = image.anchor_y;
    // The whole room is written, so nothing of its earlier image shows at the new one's edges.
    const std::size_t row = std::size_t{room_w} * TEXEL;
    std::vector<std::uint8_t> pixels(row * room_h, 0);
    const std::size_t stride = std::size_t{image.width} * TEXEL;
    const std::size_t copied = std::size_t{rect.w} * TEXEL;
    for (std::size_t r = 0; r < rect.h; ++r) {
        const std::size_t from = r * stride;
        if (from >= image.pixels.size()) break;
        std::memcpy(pixels.data() + r * row, image.pixels.data() + from,
                    std::min(copied, image.pixels.size() - from));
    }
    // Only the upload spans the room; rects_ keeps the image's size, so sprites are drawn without
    // the empty margin.
    AtlasRect room = rect;
    room.w = room_w;
    room.h = room_h;
    pending_.push_back({room, std::move(pixels)});
}

// Swaps the pixels only; size, anchor and scale stay. A buffer that is not exactly the rect's size
// is dropped without notice, and the old picture remains.
void DynamicAtlas::replace(std::uint32_t id, AtlasImage image) {
    QX_ASSERT(id < rects_.size());
    const AtlasRect& rect = rects_[id];
    if (image.pixels.size() != std::size_t{rect.w} * rect.h * TEXEL) return;
    pending_.push_back({rect, std::move(image.pixels)});
}

// Fill shows the lower part of the image: the cut moves the source rect and the quad down
// together, so the visible rows stay where the whole image would have them.
GpuSprite pack_sprite(const SpriteInstance& instance, const AtlasRect& rect) {
    // A fill that is not a number shows nothing, like one below 0.
    const float fill = instance.fill >= 1.0f ? 1.0f : (instance.fill > 0.0f ? instance.fill : 0.0f);
    // Nearly every sprite is whole; those skip the rounding.
    const std::uint32_t cut =
        fill == 1.0f
            ? 0
            : std::min(static_cast<std::uint32_t>(std::round((1.0f - fill) * static_cast<float>(rect.h))),
                       rect.h);
    // With h 40 and fill 0.25, cut is 30 and visible 10; at anchor_y 40 and scale 1 the quad runs
    // from -10 to 0.
    const float visible = static_cast<float>(rect.h - cut);
    return {
        .pos = {instance.x, instance.y, instance.height, static_cast<float>(rect.layer)},
        .rect = {static_cast<float>(rect.x), static_cast<float>(rect.y + cut), static_cast<float>(rect.w),
                 visible},
        .place = {-static_cast<float>(rect.anchor_x) / rect.scale_x,
                  (static_cast<float>(cut) - static_cast<float>(rect.anchor_y)) / rect.scale_y,
                  static_cast<float>(rect.w) / rect.scale_x, visible / rect.scale_y},
    };
}

ViewBox ViewBox::of(const ViewParams& view) {
    const auto [sx, sy] = ndc_scale(view);
    // NDC runs from -1 to 1, so half the view is 1 / scale: width 800 at zoom 2 gives a scale of
    // 0.005 and a half width of 200.
    const float half_w = 1 / std::abs(sx), half_h = 1 / std::abs(sy);
    const float margin = 1 + 1 / std::abs(view.zoom);
    ViewBox box{.left = view.center[0] - half_w - margin,
                .right = view.center[0] + half_w + margin,
                .top = view.center[1] - half_h - margin,
                .bottom = view.center[1] + half_h + margin,
                .height_px = view.height_px,
                .all = false};
    // One infinite or NaN term makes the whole sum non-finite. Zoom 0 does so through the
    // divisions above, and then nothing is culled.
    box.all = !std::isfinite(box.left + box.right + box.top + box.bottom + margin + view.height_px);
    return box;
}

// Repeats the vertex shader's placement and must change with it, or visible sprites would be
// culled. Touching the border counts as shown.
bool ViewBox::shows(const GpuSprite& sprite) const {
    if (all) return true;
    const auto& pos = sprite.pos;
    const auto& place = sprite.place;
    const float x0 = pos[0] + place[0], y0 = pos[1] - pos[2] * height_px + place[1];
    const float x1 = x0 + place[2], y1 = y0 + place[3];
    return std::max(x0, x1) >= left && std::min(x0, x1) <= right && std::max(y0, y1) >= top &&
           std::min(y0, y1) <= bottom;
}

// Factors from map units to NDC. A size below 1 counts as 1, which avoids a division by zero. The
// terrain uses the same factors, which keeps sprites and ground aligned.
std::array<float, 2> ndc_scale(const ViewParams& view) {
    return {2.0f * view.zoom / std::max(view.size[0], 1.0f), 2.0f * view.zoom / std::max(view.size[1], 1.0f)};
}

SpriteParams sprite_params(const ViewParams& view, std::uint32_t fog_size) {
    return {
        .center = view.center,
        .scale = ndc_scale(view),
        .height_px = view.height_px,
        .fog_size = static_cast<float>(fog_size),
    };
}

// The group refers to the textures' views, so it must be built again whenever atlas_ or fog_ is
// replaced; sync and set_fog do so.
gpu::BindGroup bind_group(const gpu::Device& device, const gpu::BindGroupLayout& layout,
                          const gpu::Buffer& params, const gpu::Texture& atlas, const gpu::Texture& fog) {
    const gpu::BindEntry entries[] = {{0, &params}, {1, atlas.view()}, {2, fog.view()}};
    return device.create_bind_group("sprites", layout, entries);
}

// Returns the first error met. layer_side must equal the side of the DynamicAtlas later given to
// sync, which asserts it.
gpu::Result<SpriteGpu> SpriteGpu::create(gpu::Device& device, gpu::Format target, std::uint32_t layer_side) {
    SpriteGpu s;
    s.side_ = layer_side;
    auto params = device.create_buffer(
        {"sprite params", sizeof(SpriteParams), gpu::USAGE_UNIFORM | gpu::USAGE_COPY_DST});
    if (!params) return std::unexpected(params.error());
    s.params_ = std::move(*params);

    using Kind = gpu::LayoutEntry::Kind;
    s.layout_ = device.create_bind_group_layout(
        "sprites", {{0, Kind::Uniform, false, gpu::STAGE_VERTEX | gpu::STAGE_FRAGMENT, "Params"},
                    {1, Kind::FloatTexture, true, gpu::STAGE_FRAGMENT, "atlas"},
                    {2, Kind::FloatTexture, false, gpu::STAGE_VERTEX, "fog"}});

    const std::uint32_t first = std::min(FIRST_SIDE, layer_side);
    auto atlas = device.create_texture(atlas_desc(first, first, 1));
    if (!atlas) return std::unexpected(atlas.error());
    s.atlas_ = std::move(*atlas);
    // A one-texel fog completes the bind group; the shader does not fetch it while fog_size is 0.
    auto fog = device.create_texture({"fog", 1, 1, 1, false, gpu::Format::R8Unorm});
    if (!fog) return std::unexpected(fog.error());
    s.fog_ = std::move(*fog);
    s.group_ = bind_group(device, s.layout_, s.params_, s.atlas_, s.fog_);

    auto pipeline = device.create_pipeline({.label = "sprites",
                                            .vertex = with_tile_size(VERTEX_SHADER),
                                            .fragment = with_tile_size(FRAGMENT_SHADER),
                                            .layout = &s.layout_,
                                            .instance_stride = sizeof(GpuSprite),
                                            .instance_vec4s = 3,
                                            .blend = gpu::Blend::Alpha,
                                            .target = target});
    if (!pipeline) return std::unexpected(pipeline.error());
    s.pipeline_ = std::move(*pipeline);

    auto instances = device.create_buffer(
        {"sprite instances", INITIAL_INSTANCE_BYTES, gpu::USAGE_VERTEX | gpu::USAGE_COPY_DST});
    if (!instances) return std::unexpected(instances.error());
    s.instances_ = std::move(*instances);
    return s;
}

void SpriteGpu::report_full() {
    if (full_reported_) return;
    full_reported_ = true;
    std::fprintf(stderr, "Grafik: der Sprite-Atlas ist voll (%u Ebenen); Bilder auf weiteren Ebenen fehlen\n",
                 layer_count_);
}

// The texture grows before the uploads, as new images may lie outside the old one. Whatever still
// does not fit is neither uploaded nor drawn.
void SpriteGpu::sync(gpu::Device& device, DynamicAtlas& atlas, std::span<const SpriteInstance> instances) {
    QX_ASSERT(atlas.side() == side_);
    const std::uint32_t needed = std::max(atlas.layers(), 1u);
    const std::uint32_t limit = device.limits().max_array_layers;
    const std::uint32_t width = grown(atlas_.width(), atlas.used_width(), side_);
    const std::uint32_t height = grown(atlas_.height(), atlas.used_height(), side_);
    // A need of 5 layers gives 8, or the device's limit if that is lower. At the limit the count
    // stays, which avoids a new texture on each call.
    const std::uint32_t count =
        layer_count_ < needed && layer_count_ < limit ? std::min(std::bit_ceil(needed), limit) : layer_count_;
    if (width != atlas_.width() || height != atlas_.height() || count != layer_count_) {
        // A texture that cannot be made leaves the atlas at its size, as the layer limit does.
        if (auto made = device.create_texture(atlas_desc(width, height, count))) {
            auto encoder = device.create_encoder("atlas grow");
            // Copied while atlas_ still holds the old texture, and only its own layer_count_
            // layers, so images uploaded earlier carry over.
            encoder.copy_layers(atlas_, *made, layer_count_);
            device.submit(encoder.finish());
            atlas_ = std::move(*made);
            layer_count_ = count;
            group_ = bind_group(device, layout_, params_, atlas_, fog_);
        }
    }
    // True if the rect lies wholly inside the texture. x is compared first, so that width - x
    // cannot wrap below 0; y likewise.
    const auto held = [&](const AtlasRect& r) {
        return r.layer < layer_count_ && r.x <= atlas_.width() && r.w <= atlas_.width() - r.x &&
               r.y <= atlas_.height() && r.h <= atlas_.height() - r.y;
    };
    if (layer_count_ < needed || atlas_.width() < atlas.used_width() || atlas_.height() < atlas.used_height())
        report_full();

    for (const PendingImage& p : atlas.take_pending()) {
        const AtlasRect& r = p.rect;
        if (r.w == 0 || r.h == 0 || !held(r)) continue;
        device.write_texture(atlas_, {r.x, r.y, r.layer, r.w, r.h, 1, r.w * TEXEL, r.h}, p.pixels);
    }

    const auto& rects = atlas.rects();
    // The instances' order is kept here and in prepare, because with alpha blending later sprites
    // cover earlier ones.
    packed_.clear();
    for (const SpriteInstance& instance : instances) {
        QX_ASSERT(instance.image < rects.size());
        const AtlasRect& rect = rects[instance.image];
        if (held(rect)) packed_.push_back(pack_sprite(instance, rect));
    }
    // Forces the next prepare to cull and upload again even if the view has not moved.
    drawn_view_.reset();
}

void SpriteGpu::set_fog(gpu::Device& device, std::uint32_t size, std::span<const std::uint8_t> light) {
    QX_ASSERT(light.size() >= std::size_t{size} * size);
    if (size != fog_size_) {
        // Without a texture of the new size the sprites stay lit rather than read a wrong-sized fog.
        fog_size_ = 0;
        if (size == 0) return;
        auto fog = device.create_texture({"fog", size, size, 1, false, gpu::Format::R8Unorm});
        if (!fog) return;
        fog_ = std::move(*fog);
        fog_size_ = size;
        group_ = bind_group(device, layout_, params_, atlas_, fog_);
    }
    if (size == 0) return;
    device.write_texture(fog_, {0, 0, 0, size, size, 1, size, size}, light.first(std::size_t{size} * size));
}

void SpriteGpu::prepare(gpu::Device& device, const ViewParams& view) {
    if (drawn_view_ != view) {
        drawn_view_ = view;
        const ViewBox box = ViewBox::of(view);
        drawn_.clear();
        std::copy_if(packed_.begin(), packed_.end(), std::back_inserter(drawn_),
                     [&](const GpuSprite& s) { return box.shows(s); });
        const std::uint64_t bytes = drawn_.size() * sizeof(GpuSprite);
        // The buffer grows to a power of two: 100 sprites at 48 bytes each need 4800 and get 8192.
        if (bytes > instance_capacity_) {
            const std::uint64_t capacity = std::bit_ceil(bytes);
            if (auto grown = device.create_buffer(
                    {"sprite instances", capacity, gpu::USAGE_VERTEX | gpu::USAGE_COPY_DST})) {
                instances_ = std::move(*grown);
                instance_capacity_ = capacity;
            } else {
                // Without a larger buffer, only as many sprites as the old one holds are kept; the
                // last in order are missing.
                drawn_.resize(instance_capacity_ / sizeof(GpuSprite));
            }
        }
        const auto* data = reinterpret_cast<const std::uint8_t*>(drawn_.data());
        device.write_buffer(instances_, 0, {data, drawn_.size() * sizeof(GpuSprite)});
        instance_count_ = static_cast<std::uint32_t>(drawn_.size());
    }
    // Written on every call, since set_fog may have changed the fog size under an unchanged view.
    const SpriteParams params = sprite_params(view, fog_size_);
    device.write_buffer(params_, 0, {reinterpret_cast<const std::uint8_t*>(&params), sizeof params});
}

void SpriteGpu::paint(gpu::RenderPass& pass) const {
    if (instance_count_ == 0) return;
    pass.set_pipeline(pipeline_);
    pass.set_bind_group(0, group_);
    pass.set_vertex_buffer(0, instances_);
    pass.draw(6, instance_count_);
}

}  // namespace qx::render

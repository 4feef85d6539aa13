// The terrain's cached picture: the tiles drawn into a texture of the frame's size while anything they show
// changes, and otherwise one quad that copies the picture into the frame texel for texel.
#include <algorithm>
#include <cstring>

#include "qx/render/terrain.hpp"

namespace qx::render {

namespace {

// One triangle over the whole target; which way up the pass draws does not matter to it.
constexpr std::string_view PICTURE_VERTEX = R"(#version 330 core
void main() {
    vec2 corner = vec2(float((gl_VertexID & 1) * 4), float((gl_VertexID >> 1) * 4));
    gl_Position = vec4(corner - 1.0, 0.0, 1.0);
}
)";

// The picture's pixel rows follow the target's (see `encode`), so each fragment takes the texel at its own
// position. Where no tile was drawn the picture stays transparent and the frame's clear colour shows.
constexpr std::string_view PICTURE_FRAGMENT = R"(#version 330 core
uniform sampler2D picture;
out vec4 colour;

void main() {
    vec4 texel = texelFetch(picture, ivec2(gl_FragCoord.xy), 0);
    if (texel.a == 0.0) discard;
    colour = texel;
}
)";

constexpr std::array<float, 4> TRANSPARENT{0, 0, 0, 0};

}  // namespace

gpu::Result<bool> TerrainGpu::create_picture_pipeline(gpu::Device& device) {
    picture_layout_ = device.create_bind_group_layout(
        "terrain picture",
        {{0, gpu::LayoutEntry::Kind::FloatTexture, false, gpu::STAGE_FRAGMENT, "picture"}});
    auto pipeline = device.create_pipeline({.label = "terrain picture",
                                            .vertex = std::string(PICTURE_VERTEX),
                                            .fragment = std::string(PICTURE_FRAGMENT),
                                            .layout = &picture_layout_,
                                            .blend = gpu::Blend::Replace,
                                            .target = target_});
    if (!pipeline) return std::unexpected(pipeline.error());
    picture_pipeline_ = std::move(*pipeline);
    return true;
}

void TerrainGpu::changed(std::vector<std::uint8_t>& seen, std::span<const std::uint8_t> bytes) {
    if (seen.size() == bytes.size() && std::equal(bytes.begin(), bytes.end(), seen.begin())) return;
    seen.assign(bytes.begin(), bytes.end());
    ++contents_;
}

void TerrainGpu::encode(gpu::Device& device, gpu::CommandEncoder& encoder, const gpu::TextureView& target) {
    use_picture_ = false;
    const std::uint32_t w = target.width, h = target.height;
    if (!picture_on_ || map_size_ <= 1 || w == 0 || h == 0) return;
    if (!picture_.valid() || picture_.width() != w || picture_.height() != h) {
        // A size the device refused is not asked for again every frame.
        if (picture_refused_ == std::array{w, h}) return;
        picture_ = {};
        picture_key_.reset();
        auto made = device.create_texture({"terrain picture", w, h, 1, false, target_});
        if (!made) {
            picture_refused_ = {w, h};
            return;
        }
        picture_ = std::move(*made);
        const gpu::BindEntry entries[] = {{0, picture_.view()}};
        picture_group_ = device.create_bind_group("terrain picture", picture_layout_, entries);
    }
    // The window's framebuffer runs bottom-up, a texture top-down: the picture takes the target's order.
    TerrainParams params = params_now_;
    params.y_sign = target.name == 0 ? -1.0f : 1.0f;
    const PictureKey key{contents_, params, w, h};
    if (picture_key_ != key) {
        if (params.y_sign != params_now_.y_sign)
            device.write_buffer(params_, 0, {reinterpret_cast<const std::uint8_t*>(&params), sizeof params});
        auto pass = encoder.begin_render_pass("terrain picture", picture_.view(), TRANSPARENT);
        paint_tiles(pass);
        picture_key_ = key;
        ++picture_draws_;
    }
    use_picture_ = true;
}

void TerrainGpu::paint(gpu::RenderPass& pass) const {
    if (!use_picture_) return paint_tiles(pass);
    pass.set_pipeline(picture_pipeline_);
    pass.set_bind_group(0, picture_group_);
    pass.draw(3, 1);
}

}  // namespace qx::render

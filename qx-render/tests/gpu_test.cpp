/*
 * Runs the GPU layer on a headless device and judges it by the bytes that come back. Each test
 * creates its textures, buffers and pipelines, writes data into them, records passes or copies
 * into an encoder and submits it; the result is then copied into a mappable buffer and compared.
 * Whole pictures go through render from the fixture, single texture layers through read_layer. The
 * first test also checks the device's log, which it has to clear before each part that counts
 * entries.
 */
#include "qx/render/gpu/device.hpp"

#include <gtest/gtest.h>

#include <numeric>

#include "gpu_fixture.hpp"

using namespace qx::render;
using namespace qx::render::test;
using gpu::Format;
using gpu::LogEntry;

namespace {

// One layer of a texture, read back tightly packed.
std::vector<std::uint8_t> read_layer(gpu::Device& device, const gpu::Texture& texture, std::uint32_t layer) {
    // Rows in the buffer are padded up to a multiple of 256 bytes: a 5-byte row takes (5 + 255) /
    // 256 * 256 = 256, and a row of exactly 256 stays 256.
    const std::uint32_t row = texture.width() * gpu::bytes_per_texel(texture.format());
    const std::uint32_t padded = (row + 255) / 256 * 256;
    auto buffer = device.create_buffer(
        {"readback", std::uint64_t{padded} * texture.height(), gpu::USAGE_MAP_READ | gpu::USAGE_COPY_DST});
    auto encoder = device.create_encoder("readback");
    encoder.copy_to_buffer(texture, layer, texture.width(), texture.height(), *buffer, 0, padded);
    // The copy is only recorded until the finished encoder is submitted, so the buffer must not be
    // read before this.
    device.submit(encoder.finish());
    auto bytes = device.read_buffer(*buffer);
    EXPECT_TRUE(bytes.has_value());
    std::vector<std::uint8_t> out;
    for (std::uint32_t r = 0; r < texture.height(); ++r)
        out.insert(out.end(), bytes->begin() + std::ptrdiff_t{r} * padded,
                   bytes->begin() + std::ptrdiff_t{r} * padded + row);
    return out;
}

// A triangle over the upper half of the target (clip y above 0) in the colour of its uniform.
constexpr const char* HALF_VS = R"(#version 330 core
const vec2 P[3] = vec2[3](vec2(-1.0, 0.0), vec2(3.0, 0.0), vec2(-1.0, 4.0));
void main() { gl_Position = vec4(P[gl_VertexID], 0.0, 1.0); }
)";
// The bind group layout refers to the block by its name, Colour. Under std140 its single vec4
// takes 16 bytes, which is the size of the uniform buffer.
constexpr const char* HALF_FS = R"(#version 330 core
layout(std140) uniform Colour { vec4 colour; };
out vec4 result;
void main() { result = colour; }
)";

}  // namespace

TEST(GpuLayer, UploadsReadBackExactlyAndTheLogNamesWritesAndDraws) {
    auto device = headless_device();
    ASSERT_TRUE(device);
    EXPECT_LE(device->limits().max_texture_side, 8192u);
    EXPECT_LE(device->limits().max_array_layers, 256u);
    EXPECT_GE(device->limits().max_array_layers, 2u);
    // Logging is on from here, so the uploads below fill the log too.
    device->set_logging(true);

    // Single-byte rows of odd width need an unpack alignment of 1.
    struct Case {
        Format format;
        std::uint32_t width, height;
    };
    for (const Case c : {Case{Format::R8Unorm, 5, 3}, Case{Format::R8Uint, 5, 3},
                         Case{Format::Rgba16Uint, 3, 2}, Case{Format::Rgba8Unorm, 5, 2}}) {
        SCOPED_TRACE(static_cast<int>(c.format));
        auto texture = device->create_texture({"upload", c.width, c.height, 1, false, c.format});
        ASSERT_TRUE(texture) << texture.error().to_string();
        std::vector<std::uint8_t> bytes(std::size_t{c.width} * c.height * gpu::bytes_per_texel(c.format));
        // Counting from 1 gives each byte its own value, since the largest case has 48 bytes and
        // cannot wrap. A swapped row or channel therefore shows.
        std::iota(bytes.begin(), bytes.end(), std::uint8_t{1});
        const std::uint32_t row = c.width * gpu::bytes_per_texel(c.format);
        device->write_texture(*texture, {0, 0, 0, c.width, c.height, 1, row, c.height}, bytes);
        EXPECT_EQ(read_layer(*device, *texture, 0), bytes);
    }

    // A region write leaves the rest of the texture alone.
    auto region = device->create_texture({"region", 5, 3, 1, false, Format::R8Unorm});
    const std::vector<std::uint8_t> zeros(15, 0), two{7, 8, 9, 10};
    device->write_texture(*region, {0, 0, 0, 5, 3, 1, 5, 3}, zeros);
    // Column 3, row 1, 2 x 2 texels: the bytes land at 1 * 5 + 3 = 8 and 9, then one row further
    // at 13 and 14.
    device->write_texture(*region, {3, 1, 0, 2, 2, 1, 2, 2}, two);
    EXPECT_EQ(read_layer(*device, *region, 0),
              (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 7, 8, 0, 0, 0, 9, 10}));

    const gpu::BindGroupLayout layout = device->create_bind_group_layout(
        "half", {{0, gpu::LayoutEntry::Kind::Uniform, false, gpu::STAGE_FRAGMENT, "Colour"}});
    auto pipeline = device->create_pipeline({.label = "half",
                                             .vertex = HALF_VS,
                                             .fragment = HALF_FS,
                                             .layout = &layout,
                                             .target = Format::Rgba8Unorm});
    ASSERT_TRUE(pipeline) << pipeline.error().to_string();
    auto uniform = device->create_buffer({"colour", 16, gpu::USAGE_UNIFORM | gpu::USAGE_COPY_DST});
    const float colour[4] = {1.0f, 0.5f, 0.0f, 1.0f};
    device->write_buffer(*uniform, 0, {reinterpret_cast<const std::uint8_t*>(colour), sizeof colour});
    const gpu::BindEntry entries[] = {{0, &*uniform}};
    const gpu::BindGroup group = device->create_bind_group("half", layout, entries);

    // Removes the entries of the uploads and the uniform write, so that the draw must be the only
    // one left; the clear and the readback copy add none.
    device->clear_log();
    const Picture picture = render(*device, 8, 8, CLEAR, [&](gpu::RenderPass& pass) {
        pass.set_pipeline(*pipeline);
        pass.set_bind_group(0, group);
        pass.draw(3, 1);
    });
    // Row 0 is the top of the picture, where clip y is 1.
    EXPECT_TRUE(near(picture.at(0, 0), {255, 128, 0, 255}));
    // The triangle's edge lies at clip y 0, between rows 3 and 4 of the 8, so this pixel and the
    // next one checked sit on either side of it.
    EXPECT_TRUE(near(picture.at(7, 3), {255, 128, 0, 255}));
    EXPECT_TRUE(near(picture.at(0, 4), CLEAR_BYTES));
    EXPECT_TRUE(near(picture.at(7, 7), CLEAR_BYTES));
    ASSERT_EQ(device->log().size(), 1u);
    EXPECT_EQ(device->log()[0], (LogEntry{LogEntry::Kind::Draw, "half", 0, 3, 1}));
    EXPECT_EQ(device->log()[0].to_string(), "draw \"half\" 3 vertices x 1 instances");

    device->clear_log();
    device->write_buffer(*uniform, 0, {reinterpret_cast<const std::uint8_t*>(colour), 8});
    // The region is a single one-byte texel, but the log counts the 4 bytes handed over, not the
    // bytes the region needs.
    device->write_texture(*region, {0, 0, 0, 1, 1, 1, 1, 1}, two);
    ASSERT_EQ(device->log().size(), 2u);
    EXPECT_EQ(device->log()[0].to_string(), "write \"colour\" 8 bytes");
    EXPECT_EQ(device->log()[1], (LogEntry{LogEntry::Kind::Write, "region", 4}));

    // A shader that does not compile is an error value with the compiler's text.
    auto broken = device->create_pipeline({.label = "broken",
                                           .vertex = HALF_VS,
                                           .fragment = "#version 330 core\nvoid main() { nope; }\n",
                                           .layout = &layout});
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().kind, gpu::GpuError::Kind::Shader);
    EXPECT_TRUE(broken.error().text.starts_with("shader \"broken\" (fragment): ")) << broken.error().text;

    // Sizes beyond the limits are refused, not left to undefined drawing.
    auto huge = device->create_texture({"huge", 1, 1, device->limits().max_array_layers + 1, true});
    ASSERT_FALSE(huge);
    // Only the layer count is too large, by one; the 1 x 1 size rules out the side limit as the
    // cause.
    EXPECT_EQ(huge.error().kind, gpu::GpuError::Kind::OutOfMemory);
}

TEST(GpuLayer, LayerCopiesKeepContentsWithAndWithoutImageCopy) {
    for (const bool copy_image : {true, false}) {
        SCOPED_TRACE(copy_image);
        // With copy_image off the layers have to be copied another way, and both ways must give
        // the same bytes. The option is set when the device is created, so each round has its own
        // device.
        auto device = headless_device({.copy_image = copy_image});
        ASSERT_TRUE(device);
        auto small = device->create_texture({"small", 3, 2, 2, true});
        auto large = device->create_texture({"large", 3, 2, 4, true});
        ASSERT_TRUE(small && large);
        std::vector<std::uint8_t> both(3 * 2 * 4 * 2);
        std::iota(both.begin(), both.end(), std::uint8_t{10});
        // Both layers go up in one write: 12 bytes per row and 2 rows per layer put the second
        // layer at byte 24.
        device->write_texture(*small, {0, 0, 0, 3, 2, 2, 12, 2}, both);
        auto encoder = device->create_encoder("atlas grow");
        // Copies the first 2 layers into a texture that has 4, so contents move to a larger
        // texture without being uploaded again.
        encoder.copy_layers(*small, *large, 2);
        device->submit(encoder.finish());
        EXPECT_EQ(read_layer(*device, *large, 0), std::vector<std::uint8_t>(both.begin(), both.begin() + 24));
        EXPECT_EQ(read_layer(*device, *large, 1), std::vector<std::uint8_t>(both.begin() + 24, both.end()));
    }
}

namespace {

// Per-vertex position and colour; a back-facing triangle shows blue instead of its colour.
constexpr const char* FACING_VS = R"(#version 330 core
layout(location = 0) in vec2 pos;
layout(location = 1) in vec4 colour;
out vec4 v_colour;
void main() { v_colour = colour; gl_Position = vec4(pos, 0.0, 1.0); }
)";
// OpenGL by default treats counter-clockwise triangles as front-facing, so blue marks a clockwise
// one.
constexpr const char* FACING_FS = R"(#version 330 core
in vec4 v_colour;
out vec4 result;
void main() { result = gl_FrontFacing ? v_colour : vec4(0.0, 0.0, 1.0, 1.0); }
)";

}  // namespace

TEST(GpuLayer, PerVertexRecordsDrawFromTheirFirstVertexOverKeptContentsAndTellFrontFromBack) {
    auto device = headless_device();
    ASSERT_TRUE(device);
    const gpu::BindGroupLayout layout = device->create_bind_group_layout("facing", {});
    // One vertex is 6 floats, 24 bytes: 2 for the position at offset 0, then 4 for the colour at
    // offset 8. Each attribute gives the location, the number of floats and the offset.
    auto pipeline = device->create_pipeline({.label = "facing",
                                             .vertex = FACING_VS,
                                             .fragment = FACING_FS,
                                             .layout = &layout,
                                             .vertex_stride = 24,
                                             .vertex_attributes = {{0, 2, 0}, {1, 4, 8}}});
    ASSERT_TRUE(pipeline) << pipeline.error().to_string();
    // Vertices 0-2: the left half, counter-clockwise in clip space; 3-5: the right half, clockwise.
    const std::vector<float> vertices{-1, -1, 0, 1, 0, 1, 0, -1, 0, 1, 0, 1, -1, 1,  0, 1, 0, 1,  //
                                      0,  -1, 0, 1, 0, 1, 0, 1,  0, 1, 0, 1, 1,  -1, 0, 1, 0, 1};
    auto buffer =
        device->create_buffer({"vertices", vertices.size() * 4, gpu::USAGE_VERTEX | gpu::USAGE_COPY_DST});
    ASSERT_TRUE(buffer);
    device->write_buffer(*buffer, 0,
                         {reinterpret_cast<const std::uint8_t*>(vertices.data()), vertices.size() * 4});

    auto target = device->create_texture({"shot", 8, 8});
    ASSERT_TRUE(target);
    // Without a clear colour the pass keeps what the target holds. The inner block ends the pass
    // before the encoder is finished.
    const auto pass_with = [&](bool keep, std::uint32_t first) {
        auto encoder = device->create_encoder("frame");
        {
            auto pass = keep ? encoder.begin_render_pass("over", target->view())
                             : encoder.begin_render_pass("scene", target->view(), CLEAR);
            pass.set_pipeline(*pipeline);
            pass.set_vertex_buffer(0, *buffer);
            // The start is counted in vertices, so 3 skips 3 x 24 = 72 bytes of the buffer.
            pass.draw(3, 1, first);
        }
        device->submit(encoder.finish());
    };
    const auto pixel = [&](std::uint32_t x, std::uint32_t y) {
        const auto bytes = read_layer(*device, *target, 0);
        const std::size_t i = (std::size_t{y} * 8 + x) * 4;
        return Rgba{bytes[i], bytes[i + 1], bytes[i + 2], bytes[i + 3]};
    };

    // Only the second triangle: its winding is clockwise, so it is the back; the left half keeps the clear.
    pass_with(false, 3);
    // A draw that ignored its first vertex would paint this pixel green.
    EXPECT_TRUE(near(pixel(1, 4), CLEAR_BYTES));
    // Blue also shows that this pipeline draws back faces instead of culling them.
    EXPECT_TRUE(near(pixel(5, 6), {0, 0, 255, 255}));
    // A kept pass adds the first triangle, front-facing, and leaves the right half as it was.
    pass_with(true, 0);
    // Green, not blue: the winding counts as it is in clip space, with y pointing up, although row
    // 0 of the picture is the top.
    EXPECT_TRUE(near(pixel(1, 4), {0, 255, 0, 255}));
    EXPECT_TRUE(near(pixel(5, 6), {0, 0, 255, 255}));
}

TEST(GpuLayer, FilteredTexturesBlendNeighbouringTexelsOthersDoNot) {
    constexpr const char* FS = R"(#version 330 core
uniform sampler2D image;
out vec4 result;
void main() { result = texture(image, vec2(0.5, 0.5)); }
)";
    auto device = headless_device();
    ASSERT_TRUE(device);
    auto image = device->create_texture({"image", 2, 1});
    ASSERT_TRUE(image);
    // The shader samples at 0.5, exactly on the border between these two texels. A blend gives (0
    // + 255) / 2, about 128.
    const std::vector<std::uint8_t> black_white{0, 0, 0, 255, 255, 255, 255, 255};
    device->write_texture(*image, {0, 0, 0, 2, 1, 1, 8, 1}, black_white);
    // The same texture is bound both ways, so the kind of the layout entry decides the filtering.
    for (const auto kind : {gpu::LayoutEntry::Kind::FilteredTexture, gpu::LayoutEntry::Kind::FloatTexture}) {
        const bool filtered = kind == gpu::LayoutEntry::Kind::FilteredTexture;
        SCOPED_TRACE(filtered);
        const gpu::BindGroupLayout layout =
            device->create_bind_group_layout("image", {{0, kind, false, gpu::STAGE_FRAGMENT, "image"}});
        auto pipeline =
            device->create_pipeline({.label = "image", .vertex = HALF_VS, .fragment = FS, .layout = &layout});
        ASSERT_TRUE(pipeline) << pipeline.error().to_string();
        const gpu::BindEntry entries[] = {{0, image->view()}};
        const gpu::BindGroup group = device->create_bind_group("image", layout, entries);
        const Picture picture = render(*device, 4, 4, CLEAR, [&](gpu::RenderPass& pass) {
            pass.set_pipeline(*pipeline);
            pass.set_bind_group(0, group);
            pass.draw(3, 1);
        });
        const Rgba got = picture.at(1, 1);
        // Without filtering either texel is accepted, since the coordinate is equally far from
        // both centres.
        if (filtered)
            EXPECT_TRUE(near(got, {128, 128, 128, 255}, 3));
        else
            EXPECT_TRUE(near(got, {0, 0, 0, 255}) || near(got, {255, 255, 255, 255}));
    }
}

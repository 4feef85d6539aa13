// The intro's GPU side: the photographs, the title images, the pipeline and the per-frame upload and draw.
#include "qx/front/intro.hpp"

#include <turbojpeg.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "qx/codec/text.hpp"

namespace qx::front {

namespace gpu = render::gpu;

namespace {

// Positions arrive in device coordinates, so no matrix or uniform is needed. The locations match
// the attribute list in Intro::new_. The mode is passed flat, so all three vertices of a triangle
// must carry the same one.
constexpr std::string_view VERTEX_SHADER = R"(#version 330 core
layout(location = 0) in vec2 pos;
layout(location = 1) in vec2 uv;
layout(location = 2) in vec4 color;
layout(location = 3) in vec2 mode;
out vec2 v_uv;
out vec4 v_color;
flat out float v_mode;
void main() {
    v_uv = uv;
    v_color = color;
    v_mode = mode.x;
    gl_Position = vec4(pos, 0.0, 1.0);
}
)";

// Mode 0 flat colour, 1 photograph sheet (a yellowed print in front, old paper behind), 2 sheet shadow,
// 3 tinted texture. The sheet's outline is a rounded rectangle with a frayed edge.
constexpr std::string_view FRAGMENT_SHADER = R"(#version 330 core
uniform sampler2D image;
in vec2 v_uv;
in vec4 v_color;
flat in float v_mode;
out vec4 result;

float hash(vec2 corner) { return fract(sin(dot(corner, vec2(127.1, 311.7))) * 43758.5453); }

float noise(vec2 q) {
    vec2 i = floor(q);
    vec2 f = fract(q);
    vec2 u = f * f * (3.0 - 2.0 * f);
    float a = hash(i);
    float b = hash(i + vec2(1.0, 0.0));
    float c = hash(i + vec2(0.0, 1.0));
    float d = hash(i + vec2(1.0, 1.0));
    return mix(mix(a, b, u.x), mix(c, d, u.x), u.y);
}

float sheet(vec2 uv) {
    vec2 p = (uv - 0.5) * vec2(0.75, 1.0);
    vec2 e = vec2(0.375, 0.5) - 0.009;
    float r = 0.032;
    vec2 q = abs(p) - e + r;
    float d = length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - r;
    d += (noise(uv * vec2(70.0, 93.0)) - 0.5) * 0.006 + (noise(uv * 9.0) - 0.5) * 0.004;
    return 1.0 - smoothstep(-0.0015, 0.0015, d);
}

void main() {
    if (v_mode < 0.5) {
        result = v_color;
        return;
    }
    if (v_mode > 2.5) {
        vec4 texel = textureLod(image, v_uv, 0.0);
        result = vec4(texel.rgb * v_color.rgb, texel.a * v_color.a);
        return;
    }
    float coverage = sheet(v_uv);
    if (v_mode > 1.5) {
        result = vec4(0.0, 0.0, 0.0, v_color.a * coverage);
        return;
    }
    vec3 img = textureLod(image, v_uv, 0.0).rgb;
    float lum = dot(img, vec3(0.299, 0.587, 0.114));
    vec3 colour;
    if (gl_FrontFacing) {
        colour = mix(img, lum * vec3(1.08, 0.94, 0.70), 0.22) * vec3(1.02, 0.97, 0.86);
    } else {
        float stain = noise(v_uv * 6.0) * 0.6 + noise(v_uv * 23.0) * 0.4;
        colour = vec3(0.68, 0.53, 0.32) * (0.78 + 0.24 * lum) * (0.88 + 0.14 * stain);
        float edge = 1.0 - smoothstep(0.0, 0.06, min(min(v_uv.x, 1.0 - v_uv.x) * 0.75, min(v_uv.y, 1.0 - v_uv.y)));
        colour *= 1.0 - 0.25 * edge;
    }
    result = vec4(colour * v_color.rgb, v_color.a * coverage);
}
)";

// Keeps only the text of the GPU error; callers add the context where they have one.
Error gpu_error(const gpu::GpuError& e) {
    return Error::msg(e.text);
}

// Lets unique_ptr own the decoder handle, so every early return in decode releases it.
struct TjFree {
    void operator()(void* handle) const { tjDestroy(handle); }
};

}  // namespace

namespace intro {

// Reads the header first and checks the size it claims, then decodes into tightly packed RGBA,
// four bytes a pixel, which is the exact length image_group insists on.
Result<Image> decode(std::span<const std::uint8_t> jpeg) {
    const std::unique_ptr<void, TjFree> handle(tjInitDecompress());
    if (!handle) return std::unexpected(Error::msg(tjGetErrorStr2(nullptr)));
    // unsigned long has only 32 bits on some platforms, Windows among them; without this test the
    // cast below could silently shorten the length.
    if (jpeg.size() > static_cast<std::size_t>(UINT32_MAX))
        return std::unexpected(Error::msg("JPEG too large"));
    const auto size = static_cast<unsigned long>(jpeg.size());
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    if (tjDecompressHeader3(handle.get(), jpeg.data(), size, &width, &height, &subsampling, &colourspace) !=
        0)
        return std::unexpected(Error::msg(tjGetErrorStr2(handle.get())));
    // Both sides must be positive before the casts to unsigned below, where a negative number
    // would turn into a huge one.
    if (width <= 0 || height <= 0) return std::unexpected(Error::msg("keine Bildinfo"));
    // Checked before the pixel buffer is allocated, so a header claiming enormous sides costs an
    // error and no memory.
    if (static_cast<std::uint32_t>(width) > MAX_PHOTO_SIDE ||
        static_cast<std::uint32_t>(height) > MAX_PHOTO_SIDE)
        return std::unexpected(Error::msg(
            fmt::format("image of {} x {} pixels exceeds {} per side", width, height, MAX_PHOTO_SIDE)));
    // The leading size_t factor keeps the product out of int arithmetic. A 640 x 480 photograph
    // takes 4 * 640 * 480 = 1228800 bytes, and the row pitch of 4 * width passed to the decoder
    // leaves no padding.
    Image image{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                std::vector<std::uint8_t>(std::size_t{4} * static_cast<std::size_t>(width) *
                                          static_cast<std::size_t>(height))};
    // A damaged photograph must not pass for a good one, so warnings stop the decoding too.
    if (tjDecompress2(handle.get(), jpeg.data(), size, image.rgba.data(), width, 4 * width, height, TJPF_RGBA,
                      TJFLAG_STOPONWARNING) != 0)
        return std::unexpected(Error::msg(tjGetErrorStr2(handle.get())));
    return image;
}

// Reads the files in the order of PHOTOS, and the first failure abandons them all. The result has
// two slots, so PHOTOS may not hold more than two entries.
Result<std::array<std::vector<std::uint8_t>, 2>> load_photos(const assets::Installation& installation) {
    std::array<std::vector<std::uint8_t>, 2> photos;
    for (std::size_t i = 0; i < PHOTOS.size(); ++i) {
        auto bytes = installation.read(PHOTOS[i]);
        if (!bytes)
            return std::unexpected(
                Error::msg(bytes.error().to_string()).context(fmt::format("Intro-Bild {}", i)));
        photos[i] = std::move(*bytes);
    }
    return photos;
}

// Uploads one RGBA image and binds its view. Texture and bind group are returned together, so that
// the texture lives as long as the group that refers to it.
Result<ImageGroup> image_group(gpu::Device& device, const gpu::BindGroupLayout& layout, std::uint32_t width,
                               std::uint32_t height, std::span<const std::uint8_t> rgba) {
    // The upload below describes rows of 4 * width bytes, so a span of any other length would not
    // fit that description.
    if (rgba.size() != std::size_t{4} * width * height)
        return std::unexpected(
            Error::msg(fmt::format("{} bytes are no {} x {} RGBA image", rgba.size(), width, height)));
    auto texture = device.create_texture({.label = "intro image", .width = width, .height = height});
    if (!texture) return std::unexpected(gpu_error(texture.error()));
    device.write_texture(
        *texture, {.width = width, .height = height, .bytes_per_row = 4 * width, .rows_per_image = height},
        rgba);
    // Slot 0 is the one the layout in Intro::new_ declares for the fragment shader's image.
    const gpu::BindEntry entries[] = {{0, texture->view()}};
    gpu::BindGroup group = device.create_bind_group("intro image", layout, entries);
    return ImageGroup{std::move(*texture), std::move(group)};
}

// Returns two parallel lists: each character's picture, and the distance from its start to the
// next one's. The last advance includes the spacing too, which spaced_image takes off again. Empty
// text gives two empty lists.
std::pair<std::vector<render::text::TextImage>, std::vector<float>> spaced(const render::text::Font& font,
                                                                           std::string_view text, float size,
                                                                           render::Rgb colour,
                                                                           float spacing) {
    std::vector<render::text::TextImage> glyphs;
    std::vector<float> advances;
    while (!text.empty()) {
        // One character a glyph; a byte that starts no well-formed sequence goes alone.
        const std::size_t n = std::max<std::size_t>(codec::utf8_decode(text, 0).length, 1);
        const std::string_view one = text.substr(0, n);
        glyphs.push_back(font.render(one, colour, size));
        advances.push_back(font.measure(one, size) + spacing);
        // n is at least 1 even for malformed bytes, so the text shrinks on every turn and the loop
        // ends.
        text.remove_prefix(n);
    }
    return {std::move(glyphs), std::move(advances)};
}

// Sets the glyphs side by side on one transparent image, with a pen that moves on by each advance.
// With no glyphs the result is a clear image 9 pixels wide and 1 high.
render::text::TextImage spaced_image(std::span<const render::text::TextImage> glyphs,
                                     std::span<const float> advances, float spacing) {
    float total = 0;
    for (const float a : advances)
        total += a;
    constexpr std::uint32_t MAX_SIDE = render::text::MAX_TEXT_SIDE;
    // Drops the spacing after the last glyph and leaves room for the 8 margin columns added below.
    // Advances of 20 and 30 with a spacing of 4 give 46, hence a width of 54. The upper bound
    // keeps the total within MAX_SIDE.
    const float wide = std::clamp(std::ceil(total - spacing), 1.0f, static_cast<float>(MAX_SIDE - 8));
    std::uint32_t height = 1;
    for (const auto& g : glyphs)
        height = std::max(height, g.height);
    render::text::TextImage image;
    image.width = static_cast<std::uint32_t>(wide) + 8;
    image.height = std::min(height, MAX_SIDE);
    // Everything starts with alpha 0, which the alpha comparison below relies on to let the first
    // ink through.
    image.pixels.assign(std::size_t{4} * image.width * image.height, 0);

    // The pen starts 2 columns in, which leaves the rest of the 8 margin columns for ink that
    // overhangs on the right.
    float x = 2.0f;
    for (std::size_t n = 0; n < std::min(glyphs.size(), advances.size()); ++n) {
        const render::text::TextImage& g = glyphs[n];
        // Only the drawing position is rounded while x keeps its fraction, so rounding errors do
        // not add up along the line. The signed type lets a position left of the image stay
        // negative instead of wrapping.
        const auto x0 = static_cast<std::int64_t>(std::round(x));
        for (std::uint32_t r = 0; r < std::min(g.height, image.height); ++r)
            for (std::uint32_t c = 0; c < g.width; ++c) {
                const std::int64_t to = x0 + c;
                // Clips columns outside the image, as happens on the right once the width has been
                // clamped.
                if (to < 0 || to >= image.width) continue;
                const std::uint8_t* from = &g.pixels[(std::size_t{r} * g.width + c) * 4];
                std::uint8_t* dest =
                    &image.pixels[(std::size_t{r} * image.width + static_cast<std::size_t>(to)) * 4];
                // A later glyph's clear margin never erases an earlier glyph's ink.
                if (from[3] > 0 && dest[3] < from[3]) std::copy_n(from, 4, dest);
            }
        x += advances[n];
    }
    return image;
}

// The letter size follows the window height, and the gap is 0.22 of it: a letter of 0.05 at height
// 1000 gives size 50 and spacing 11. Both calls must get the same spacing, since the second
// removes what the first added at the end.
render::text::TextImage title_image(const render::text::Font& font, const TitleLine& line, float h) {
    const float size = h * line.letter;
    const float spacing = 0.22f * size;
    const auto [glyphs, advances] = spaced(font, line.text, size, TITLE_COLOUR, spacing);
    return spaced_image(glyphs, advances, spacing);
}

}  // namespace intro

// Builds everything that does not depend on the window size; the titles do, so draw makes them
// later. Any failure returns an error, and the half-built object is destroyed with what it holds.
Result<Intro> Intro::new_(gpu::Device& device, gpu::Format format, std::optional<render::text::Font> font,
                          const std::array<std::vector<std::uint8_t>, 2>& photos, Log log) {
    Intro intro;
    intro.log_ = std::move(log);
    intro.layout_ = device.create_bind_group_layout(
        "intro", {{0, gpu::LayoutEntry::Kind::FilteredTexture, false, gpu::STAGE_FRAGMENT, "image"}});
    for (std::size_t i = 0; i < photos.size(); ++i) {
        const std::string context = fmt::format("Intro-Bild {}", i);
        auto image = intro::decode(photos[i]);
        if (!image) return std::unexpected(std::move(image.error()).context(context));
        auto group = intro::image_group(device, intro.layout_, image->width, image->height, image->rgba);
        if (!group) return std::unexpected(std::move(group.error()).context(context));
        // Photograph i becomes group i. Draw entries name their texture by this index, and the
        // titles follow from 2 on.
        intro.groups_.push_back(std::move(*group));
    }
    // Each attribute gives location, float count and byte offset; together they fill 40 bytes, and
    // push_vertex must write the same order. Colours are blended by alpha, so the order of the
    // draws decides what covers what.
    auto pipeline =
        device.create_pipeline({.label = "intro",
                                .vertex = std::string(VERTEX_SHADER),
                                .fragment = std::string(FRAGMENT_SHADER),
                                .layout = &intro.layout_,
                                .vertex_stride = intro::VERTEX_BYTES,
                                .vertex_attributes = {{0, 2, 0}, {1, 2, 8}, {2, 4, 16}, {3, 2, 32}},
                                .blend = gpu::Blend::Alpha,
                                .target = format});
    if (!pipeline) return std::unexpected(gpu_error(pipeline.error()));
    intro.pipeline_ = std::move(*pipeline);
    // The copy flag is needed because submit rewrites this buffer every frame.
    auto vertices = device.create_buffer(
        {"intro vertices", intro::INITIAL_CAPACITY, gpu::USAGE_VERTEX | gpu::USAGE_COPY_DST});
    if (!vertices) return std::unexpected(gpu_error(vertices.error()));
    intro.vertices_ = std::move(*vertices);
    // Must always state the size of vertices_, because submit limits its upload by it.
    intro.capacity_ = intro::INITIAL_CAPACITY;
    // May be empty, in which case draw never builds titles and the rest of the intro runs without
    // them.
    intro.font_ = std::move(font);
    return intro;
}

// Falls back to stderr when no log was given, so a message is not lost.
void Intro::report(std::string_view line) {
    const std::string text = fmt::format("Intro: {}", line);
    if (log_)
        log_(text);
    else
        fmt::print(stderr, "{}\n", text);
}

// Renders the titles anew for window height h. It needs font_ to hold a font, which draw checks
// first. groups_[2 + k] and title_sizes_[k] must describe the same line, so both lists grow
// together.
void Intro::build_titles(gpu::Device& device, float h) {
    groups_.resize(2);
    title_sizes_.clear();
    for (const intro::TitleLine& line : intro::TITLES) {
        const render::text::TextImage image = intro::title_image(*font_, line, h);
        auto group = intro::image_group(device, layout_, image.width, image.height, image.pixels);
        if (!group) {
            // The photographs still fly; only the title is missing.
            report(fmt::format("title: {}", group.error()));
            // Titles already made are dropped as well; with no sizes left, title_quads emits
            // nothing.
            groups_.resize(2);
            title_sizes_.clear();
            break;
        }
        groups_.push_back(std::move(*group));
        title_sizes_.emplace_back(static_cast<float>(image.width), static_cast<float>(image.height));
    }
    // Set after a failure too, so a failed build is not repeated and reported on every frame but
    // only when the rounded height changes.
    titles_key_ = static_cast<std::uint32_t>(std::lround(h));
}

// Brings the titles up to date, computes the frame's vertices for time t and submits them. The
// size check is written as a negation so that NaN, which fails every comparison, also returns
// early.
void Intro::draw(gpu::Device& device, const gpu::TextureView& target, float w, float h, float t) {
    // A window without area, or sizes that are no numbers, shows nothing.
    if (!(w >= 1.0f && h >= 1.0f && std::isfinite(w) && std::isfinite(h) && std::isfinite(t))) return;
    // Heights are compared as whole pixels: 1079.6 and 1080.2 share the key 1080. The rebuild must
    // come before intro::frame, which places the titles by title_sizes_.
    if (font_ && titles_key_ != static_cast<std::uint32_t>(std::lround(h))) build_titles(device, h);
    submit(device, target, intro::frame(w, h, t, title_sizes_));
}

// Grows the vertex buffer if needed, uploads as many whole vertices as fit and replays the draw
// list in order. Entries that cannot be drawn are counted and skipped, and the others still
// appear.
void Intro::submit(gpu::Device& device, const gpu::TextureView& target, const intro::Frame& frame) {
    const std::uint64_t bytes = std::uint64_t{frame.vertex_count()} * intro::VERTEX_BYTES;
    if (bytes > capacity_ && capacity_ < intro::MAX_CAPACITY) {
        // Rounding up to a power of two spares a new buffer for every small increase: 100000 bytes
        // ask for 131072. The cap wins for larger frames, which are then drawn in part.
        const std::uint64_t size = std::min(std::bit_ceil(bytes), intro::MAX_CAPACITY);
        auto grown = device.create_buffer({"intro vertices", size, gpu::USAGE_VERTEX | gpu::USAGE_COPY_DST});
        if (grown) {
            // Buffer and capacity change only on success. Otherwise the old pair stays in use, and
            // the draws that fit are still made.
            vertices_ = std::move(*grown);
            capacity_ = size;
        } else {
            report(fmt::format("vertex buffer: {}", grown.error()));
        }
    }
    const auto uploaded = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(frame.vertex_count(), capacity_ / intro::VERTEX_BYTES));
    const std::size_t floats = std::size_t{uploaded} * intro::VERTEX_FLOATS;
    // The floats are uploaded in little-endian order; a big-endian host swaps each one in a copy
    // first.
    if constexpr (std::endian::native == std::endian::little) {
        device.write_buffer(vertices_, 0,
                            {reinterpret_cast<const std::uint8_t*>(frame.vertices.data()), floats * 4});
    } else {
        std::vector<std::uint32_t> le(floats);
        for (std::size_t i = 0; i < floats; ++i)
            le[i] = std::byteswap(std::bit_cast<std::uint32_t>(frame.vertices[i]));
        device.write_buffer(vertices_, 0, {reinterpret_cast<const std::uint8_t*>(le.data()), floats * 4});
    }

    auto encoder = device.create_encoder("intro");
    {
        // The menu beneath stays: the pass draws over what the target holds.
        auto pass = encoder.begin_render_pass("intro", target);
        pass.set_pipeline(pipeline_);
        pass.set_vertex_buffer(0, vertices_);
        for (const intro::Draw& d : frame.draws) {
            if (d.group >= groups_.size()) {
                // Every skipped entry is counted, but the message appears only once for each
                // cause, not on every frame.
                ++skipped_;
                if (!std::exchange(reported_group_, true))
                    report(fmt::format("draw entry with texture {} of {} skipped", d.group, groups_.size()));
                continue;
            }
            // The first test guards the subtraction in the second against wrapping, and no sum is
            // formed that could overflow. With 1000 vertices uploaded, a draw of 150 from 900 is
            // skipped whole, because only 100 remain.
            if (d.first > uploaded || d.count > uploaded - d.first) {
                ++skipped_;
                if (!std::exchange(reported_size_, true))
                    report(
                        fmt::format("{} vertices exceed the vertex buffer of {} bytes; the rest is not drawn",
                                    frame.vertex_count(), capacity_));
                continue;
            }
            pass.set_bind_group(0, groups_[d.group].group);
            pass.draw(d.count, 1, d.first);
        }
    }
    // The pass object is destroyed at the end of the block above, so it is gone before finish() is
    // called.
    device.submit(encoder.finish());
}

}  // namespace qx::front

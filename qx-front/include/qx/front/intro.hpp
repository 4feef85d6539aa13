#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "qx/assets/installation.hpp"
#include "qx/install/error.hpp"
#include "qx/render/gpu/device.hpp"
#include "qx/render/text.hpp"

// The animated intro drawn over the menu for its first 8 seconds: two photographic prints blown across a
// dark backdrop with wind streaks, dust motes and a two-line title, and the synthesized wind that goes with
// it. Everything it draws is a pure function of the window size and the time, so frames and sound are
// deterministic.
namespace qx::front {

using Error = install::Error;
template <class T>
using Result = std::expected<T, Error>;
// Where diagnostics go, one call per line without its line end; standard error when empty.
using Log = std::function<void(std::string_view)>;

namespace intro {

// How long the shell shows the intro, in seconds.
inline constexpr float LENGTH = 8.0f;

// A vertex: position in device coordinates (2), texture coordinates (2), RGBA colour (4), fragment mode and
// an unused 0 (2).
inline constexpr std::size_t VERTEX_FLOATS = 10;
inline constexpr std::uint32_t VERTEX_BYTES = VERTEX_FLOATS * 4;

// The fragment programs.
enum class Mode : std::uint8_t { Flat = 0, Sheet = 1, Shadow = 2, Tinted = 3 };

// The vertices one frame can hold at most: backdrop, streaks, motes, two titles and two flights.
inline constexpr std::uint32_t BACKDROP_VERTICES = 24 * 16 * 6;
inline constexpr std::uint32_t STREAK_VERTICES = 16 * 6;
inline constexpr std::uint32_t MOTE_VERTICES = 90 * 6;
inline constexpr std::uint32_t SHADOW_VERTICES = 3 * 24 * 18 * 6;
inline constexpr std::uint32_t SHEET_VERTICES = 24 * 18 * 6;
inline constexpr std::uint32_t MAX_FRAME_VERTICES =
    BACKDROP_VERTICES + STREAK_VERTICES + MOTE_VERTICES + 2 * 6 + 2 * (SHADOW_VERTICES + SHEET_VERTICES);
// The vertex buffer starts large enough for every frame; it grows in powers of two up to the upper bound
// and never beyond it, so no frame can make it allocate without limit.
inline constexpr std::uint64_t INITIAL_CAPACITY = 4u << 20;
inline constexpr std::uint64_t MAX_CAPACITY = 16u << 20;
static_assert(std::uint64_t{MAX_FRAME_VERTICES} * VERTEX_BYTES <= INITIAL_CAPACITY);

// One draw of a frame: vertices first .. first + count - 1 with the texture of `groups[group]` bound.
struct Draw {
    std::size_t group = 0;
    std::uint32_t first = 0;
    std::uint32_t count = 0;
    bool operator==(const Draw&) const = default;
};

// A frame's vertex list (flat floats) and its draws in painting order.
struct Frame {
    std::vector<float> vertices;
    std::vector<Draw> draws;

    std::uint32_t vertex_count() const { return static_cast<std::uint32_t>(vertices.size() / VERTEX_FLOATS); }
};

// c² (3 − 2c) of c = clamp((x − e0) / (e1 − e0), 0, 1).
float smoothstep(float e0, float e1, float x);

// The fades at t seconds: fade-in, fade-out, the visibility of streaks and motes, the backdrop's alpha.
struct Fades {
    float fin = 0;
    float fout = 0;
    float vis = 0;
    float backdrop = 0;
    static Fades at(float t);
};

// The fixed-seed generator of streaks and motes: state × 1664525 + 1013904223, then (state >> 8) / 2²⁴.
struct Lcg {
    std::uint32_t state = 0;
    float next();
};
inline constexpr std::uint32_t SCENE_SEED = 0x5EED1E60;

struct Point {
    float x = 0;
    float y = 0;
};
using Rgba = std::array<float, 4>;

// (2x/w − 1, 1 − 2y/h): window pixels to device coordinates.
Point to_device(float x, float y, float w, float h);

// Two flat triangles over four corners in device coordinates (top left, top right, bottom left, bottom
// right): corners 0, 2, 1 and 1, 2, 3, each vertex in its corner's colour.
void quad(std::vector<float>& vertices, const std::array<Point, 4>& corners,
          const std::array<Rgba, 4>& colours);

// The steps of a frame for a window of w × h pixels at t seconds, each appending vertices.
void backdrop(Frame& frame, float w, float h, float t);
void streaks(Frame& frame, float w, float h, float t, Lcg& rng);
void motes(Frame& frame, float w, float h, float t, Lcg& rng);
// Backdrop, streaks and motes with their one draw entry (group 0).
void scene(Frame& frame, float w, float h, float t);

// The two title lines.
struct TitleLine {
    std::string_view text;
    float letter = 0;  // letter size as a fraction of the window height
    float centre = 0;  // vertical centre as a fraction of the window height
    float from = 0;    // fade-in, seconds
    float until = 0;
};
inline constexpr std::array<TitleLine, 2> TITLES{
    TitleLine{"EX IMPERIO SILVOSTERIENSI", 0.05f, 0.865f, 1.0f, 2.4f},
    TitleLine{"MDCCLXXVI", 0.034f, 0.925f, 1.8f, 3.2f},
};
inline constexpr render::Rgb TITLE_COLOUR{232, 205, 150};

// The quads of the built title images (pixel sizes, title k drawn with group 2 + k) that are visible at t.
void title_quads(Frame& frame, float w, float h, float t, std::span<const std::pair<float, float>> sizes);

// One glyph image per character of the text, each rendered alone at the letter size, and one advance per
// character: its measured width plus the spacing.
std::pair<std::vector<render::text::TextImage>, std::vector<float>> spaced(const render::text::Font& font,
                                                                           std::string_view text, float size,
                                                                           render::Rgb colour, float spacing);
// Glyph images set side by side from a pen at x = 2, each advancing it by its advance, into an image of
// ceil(sum of advances − spacing) + 8 by the tallest glyph (sides capped at the text images' largest).
// Where glyph boxes overlap the more opaque pixel wins.
render::text::TextImage spaced_image(std::span<const render::text::TextImage> glyphs,
                                     std::span<const float> advances, float spacing);
// A title line's image for a window height: `spaced` at h × its letter size, set with `spaced_image`.
render::text::TextImage title_image(const render::text::Font& font, const TitleLine& line, float h);

// The photograph flights.
struct Flight {
    std::size_t photo = 0;
    float start = 0;
    float duration = 0;
    float x = 0;  // resting place, fractions of the window
    float y = 0;
    float rise = 0;
    float spin = 0;
    float phase = 0;
    float flip = 0;
};
inline constexpr std::array<Flight, 2> FLIGHTS{
    Flight{0, 0.4f, 4.4f, 0.37f, 0.47f, 1.0f, 1.5f, 0.0f, 1.0f},
    Flight{1, 2.6f, 5.0f, 0.63f, 0.53f, -1.0f, -2.1f, 2.3f, -1.0f},
};

// The sheet mesh: 25 points along the photograph's height, 19 across its width; point (i, k) at i × 19 + k.
inline constexpr std::size_t SHEET_ROWS = 25;
inline constexpr std::size_t SHEET_COLUMNS = 19;
inline constexpr std::size_t SHEET_POINTS = SHEET_ROWS * SHEET_COLUMNS;

// x, y in window pixels, z a depth in pixels (larger is further away).
struct Point3 {
    float x = 0;
    float y = 0;
    float z = 0;
};

struct VisibleFlight {
    float depth = 0;
    std::size_t photo = 0;
    std::vector<Point3> points;  // SHEET_POINTS
};

// Where a flight's sheet is at t: its progress p, calm (1 in the middle of the flight), the angles of spin,
// tilt and turn (radians) and its centre before perspective (window pixels, depth in pixels).
struct Pose {
    float progress = 0;
    float calm = 0;
    float spin = 0;
    float tilt = 0;
    float turn = 0;
    Point3 centre;
};
// None outside the flight's time (p below 0 or above 1).
std::optional<Pose> pose(const Flight& flight, float w, float h, float t);
// The flight's sheet at t, none outside its time.
std::optional<VisibleFlight> sheet(const Flight& flight, float w, float h, float t);
// The light on point (i, k) of a sheet: 0.5 + 0.55 |n̂ · L|.
float shade(std::span<const Point3> points, std::size_t i, std::size_t k);
// The sheets visible at t, farthest first, as shadows and then sheets with their draw entries.
void flights(Frame& frame, float w, float h, float t);

// A whole frame but for the GPU: scene, titles (of the given image sizes) and flights.
Frame frame(float w, float h, float t, std::span<const std::pair<float, float>> title_sizes);

// The photographs, in the data folder.
inline constexpr std::array<std::string_view, 2> PHOTOS{"Gfx/Intro/photo0.jpg", "Gfx/Intro/photo1.jpg"};
// The largest photograph side decoded.
inline constexpr std::uint32_t MAX_PHOTO_SIDE = 4096;

struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;  // alpha 255
};

// A JPEG to RGBA; damaged data, warnings included, and sides beyond MAX_PHOTO_SIDE are errors.
Result<Image> decode(std::span<const std::uint8_t> jpeg);

// The two photographs' bytes; a missing one fails with "Intro-Bild N" over the reason.
Result<std::array<std::vector<std::uint8_t>, 2>> load_photos(const assets::Installation& installation);

// A texture "intro image" with its bind group (the texture at binding 0, sampled with filtering).
struct ImageGroup {
    render::gpu::Texture texture;
    render::gpu::BindGroup group;
};
Result<ImageGroup> image_group(render::gpu::Device& device, const render::gpu::BindGroupLayout& layout,
                               std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba);

// The wind: 8 s of stereo at 44.1 kHz, interleaved, its peak normalised to 0.7.
struct Clip {
    std::uint16_t channels = 0;
    std::uint32_t rate = 0;
    std::vector<float> samples;
};
inline constexpr std::uint32_t WIND_RATE = 44'100;
inline constexpr std::uint32_t WIND_FRAMES = 352'800;
Clip wind();

}  // namespace intro

// The intro's GPU side: photographs, title images, pipeline and vertex buffer.
class Intro {
  public:
    // The photographs decoded and uploaded, the pipeline made for targets of `format`. Without a font no
    // title is drawn. A photograph that cannot be decoded fails with "Intro-Bild N" over the reason.
    static Result<Intro> new_(render::gpu::Device& device, render::gpu::Format format,
                              std::optional<render::text::Font> font,
                              const std::array<std::vector<std::uint8_t>, 2>& photos, Log log = {});

    Intro(Intro&&) noexcept = default;
    Intro& operator=(Intro&&) noexcept = default;

    // The frame at t seconds over what `target` holds (w × h pixels), in a pass and submission of its own.
    // Title images are rebuilt when the rounded height changed.
    void draw(render::gpu::Device& device, const render::gpu::TextureView& target, float w, float h, float t);
    // Uploads the frame's vertices and draws its entries over the target. An entry naming no texture, or
    // vertices beyond what the buffer could take, is skipped and reported once.
    void submit(render::gpu::Device& device, const render::gpu::TextureView& target,
                const intro::Frame& frame);

    std::uint64_t capacity() const { return capacity_; }
    std::size_t groups() const { return groups_.size(); }
    // The built title images' sizes and the rounded height they were built for.
    std::optional<std::uint32_t> titles_key() const { return titles_key_; }
    std::span<const std::pair<float, float>> title_sizes() const { return title_sizes_; }
    // Draw entries skipped so far.
    std::uint64_t skipped() const { return skipped_; }

  private:
    Intro() = default;
    void build_titles(render::gpu::Device& device, float h);
    void report(std::string_view line);

    std::vector<intro::ImageGroup> groups_;
    std::optional<render::text::Font> font_;
    std::optional<std::uint32_t> titles_key_;
    std::vector<std::pair<float, float>> title_sizes_;
    render::gpu::BindGroupLayout layout_;
    render::gpu::Pipeline pipeline_;
    render::gpu::Buffer vertices_;
    std::uint64_t capacity_ = 0;
    std::uint64_t skipped_ = 0;
    bool reported_group_ = false;
    bool reported_size_ = false;
    Log log_;
};

}  // namespace qx::front

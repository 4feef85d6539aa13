/*
 * Paints sprites procedurally as pictures of palette indices. A painter makes a Canvas with a
 * fixed size and hotspot, draws on it from back to front and returns it by value, and image() then
 * turns it into a SpriteImage. The shape methods end in put() or shadow(), which add the hotspot
 * and clip, so painters work in coordinates around (0, 0) with y growing downwards. Colours are
 * chosen through shade(), and palette() fills its table through the same mapping, so the two must
 * change together. Variation comes from noise(), a pure hash, so the same arguments give the same
 * picture.
 */
#include "synth_art.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qx::testkit::art {

namespace {

// Indices below this belong to no ramp and keep the value 0 in palette().
constexpr std::uint8_t FIRST_RAMP = 2;
// Stored shades per ramp: the twelve shade levels share them, so that every ramp fits below the player
// colour indices (0xC0).
constexpr int STORED = 9;
// With 20 ramps this is 2 + 20 * 9 = 182, so the last ramp index is 181. One more ramp would still
// fit (191), two more would not (200).
static_assert(FIRST_RAMP + RAMP_COUNT * STORED <= 0xC0);

// Maps shade levels 0..11 onto stored shades 0..8 by rounded integer scaling, clamping first.
// Levels 1 and 2, 5 and 6, and 9 and 10 fall together: level 5 gives (5 * 8 + 5) / 11 = 4 and
// level 6 gives 53 / 11 = 4. Painters that pick two levels of such a pair get one colour.
int stored(int s) {
    return (std::clamp(s, 0, SHADES - 1) * (STORED - 1) + (SHADES - 1) / 2) / (SHADES - 1);
}

struct Rgb {
    int r, g, b;
};

// Indexed by the numeric value of Ramp, so the rows must stay in the order of the enum.
constexpr std::array<Rgb, RAMP_COUNT> BASES{{
    {230, 176, 136},  // Skin
    {92, 60, 34},     // Hair
    {142, 96, 52},    // Wood
    {72, 150, 52},    // Leaf
    {36, 104, 64},    // Pine
    {140, 140, 134},  // Stone
    {184, 72, 46},    // Roof
    {84, 98, 128},    // Slate
    {226, 210, 178},  // Plaster
    {222, 190, 92},   // Straw
    {52, 92, 192},    // Blue
    {62, 142, 72},    // Green
    {236, 236, 230},  // White
    {168, 178, 190},  // Metal
    {40, 112, 192},   // Water
    {248, 140, 30},   // Fire
    {188, 188, 194},  // Smoke
    {124, 52, 142},   // Purple
    {232, 190, 40},   // Gold
    {118, 80, 50},    // Brown
}};

// Shade 0 keeps 30 percent of the base and each step up to 7 adds 10 percent. For a base of 92,
// shade 0 gives 27, shade 7 gives 92 and shade 11 gives 92 + 163 * 4 / 6 = 200.
int channel(int base, int s) {
    // Shade 7 is the base colour; darker shades scale down, lighter ones move towards white.
    if (s <= 7) return base * (30 + 10 * s) / 100;
    // Dividing by 6 while s - 7 reaches only 4 stops the lightest shade two thirds of the way to
    // white, so a ramp keeps some of its hue.
    return base + (255 - base) * (s - 7) / 6;
}

}  // namespace

// Each ramp owns a run of STORED consecutive indices. Leaf is ramp 3, so its shade 9 is 2 + 3 * 9
// + 7 = 36. Out-of-range shades are clamped in stored(), so a result cannot spill into the
// neighbouring ramp.
std::uint8_t shade(Ramp r, int s) {
    return static_cast<std::uint8_t>(FIRST_RAMP + static_cast<int>(r) * STORED + stored(s));
}

// Counts down from the brightest index: 11 gives 0xDF and 0 gives 0xD4. The darker player indices
// 0xC0..0xD3 are never returned here.
std::uint8_t player_shade(int s) {
    return static_cast<std::uint8_t>(PLAYER_BRIGHT - (SHADES - 1 - std::clamp(s, 0, SHADES - 1)));
}

// Writes each ramp entry through shade(), so the table follows any change to the index layout.
// Entries that neither loop reaches stay 0.
std::vector<std::uint16_t> palette() {
    std::vector<std::uint16_t> out(256, 0);
    for (std::size_t r = 0; r < RAMP_COUNT; ++r) {
        for (int s = 0; s < SHADES; ++s) {
            const Rgb b = BASES[r];
            // Levels that share a stored shade write the same colour; the first of them wins.
            if (s > 0 && stored(s) == stored(s - 1)) continue;
            out[shade(static_cast<Ramp>(r), s)] =
                rgb565(static_cast<std::uint8_t>(std::min(255, channel(b.r, s))),
                       static_cast<std::uint8_t>(std::min(255, channel(b.g, s))),
                       static_cast<std::uint8_t>(std::min(255, channel(b.b, s))));
        }
    }
    // Untinted sets show the player indices as a red ramp.
    for (int v = 0xC0; v <= 0xDF; ++v) {
        // k grows by 8 for each step below the brightest index. At 0xD4 it is 88, which gives the
        // colour (152, 18, 14). At 0xC0 it is 248, more than the 240 of red, so the max with 0 is
        // needed to keep the cast to 8 bits from wrapping.
        const int k = (0xDF - v) * 8;
        out[static_cast<std::size_t>(v)] = rgb565(static_cast<std::uint8_t>(std::max(0, 240 - k)),
                                                  static_cast<std::uint8_t>(std::max(0, 40 - k / 4)),
                                                  static_cast<std::uint8_t>(std::max(0, 36 - k / 4)));
    }
    return out;
}

// Mixes the three arguments with unsigned arithmetic, where wrapping is well defined. The
// constants added to b and c let a zero there still contribute to the hash. Callers reduce the
// result with % and use a different first argument for each property they vary.
std::uint32_t noise(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    std::uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA77u ^ (c + 0x165667B1u) * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return h & 0xFF;
}

// Starts fully transparent. The anchor is the position of the hotspot inside the picture, counted
// from the top left corner.
Canvas::Canvas(int width, int height, int anchor_x, int anchor_y)
    : w_(width),
      h_(height),
      ax_(anchor_x),
      ay_(anchor_y),
      pixels_(static_cast<std::size_t>(width) * static_cast<std::size_t>(height),
              formats::Pixel::transparent()) {}

// Overwrites whatever is there, shadow included, so later shapes cover earlier ones. Clipping here
// lets the shape methods run past the edges without checks of their own.
void Canvas::put(int x, int y, std::uint8_t index) {
    const int cx = x + ax_;
    const int cy = y + ay_;
    if (cx < 0 || cy < 0 || cx >= w_ || cy >= h_) return;
    pixels_[static_cast<std::size_t>(cy) * static_cast<std::size_t>(w_) + static_cast<std::size_t>(cx)] =
        formats::Pixel::color(index);
}

// Marks a pixel only while it is still transparent, so a shadow never darkens or erases a shape
// already painted.
void Canvas::shadow(int x, int y) {
    const int cx = x + ax_;
    const int cy = y + ay_;
    if (cx < 0 || cy < 0 || cx >= w_ || cy >= h_) return;
    auto& p =
        pixels_[static_cast<std::size_t>(cy) * static_cast<std::size_t>(w_) + static_cast<std::size_t>(cx)];
    if (p.kind == formats::Pixel::Kind::Transparent) p = formats::Pixel::shadow();
}

// Accepts the corners in either order, so a rect whose right side lies left of its left side still
// paints columns instead of nothing.
void Canvas::rect(int x0, int y0, int x1, int y1, std::uint8_t index) {
    for (int y = std::min(y0, y1); y <= std::max(y0, y1); ++y)
        for (int x = std::min(x0, x1); x <= std::max(x0, x1); ++x)
            put(x, y, index);
}

// Scans row by row: collects where the outline crosses the middle of the row, sorts the crossings
// and fills between each pair. The outline closes itself, so the last point need not repeat the
// first. Fewer than three points paint nothing.
void Canvas::polygon(std::span<const std::array<float, 2>> points, std::uint8_t index) {
    if (points.size() < 3) return;
    float top = points[0][1], bottom = points[0][1];
    for (const auto& p : points) {
        top = std::min(top, p[1]);
        bottom = std::max(bottom, p[1]);
    }
    std::vector<float> xs;
    for (int y = static_cast<int>(std::floor(top)); y <= static_cast<int>(std::ceil(bottom)); ++y) {
        const float cy = float(y) + 0.5f;
        xs.clear();
        for (std::size_t i = 0; i < points.size(); ++i) {
            const auto& a = points[i];
            const auto& b = points[(i + 1) % points.size()];
            // The half-open test counts a corner lying exactly on the scan line once, which keeps
            // the number of crossings even. It also skips horizontal edges, whose height of 0
            // would otherwise be the divisor below.
            if ((a[1] <= cy && b[1] > cy) || (b[1] <= cy && a[1] > cy))
                xs.push_back(a[0] + (cy - a[1]) * (b[0] - a[0]) / (b[1] - a[1]));
        }
        // Crossings arrive in the order of the edges, not from left to right, and the pairing
        // below relies on the sorted order.
        std::sort(xs.begin(), xs.end());
        for (std::size_t i = 0; i + 1 < xs.size(); i += 2) {
            // Starts at the first pixel whose centre is at or right of the left crossing.
            // Crossings at 0 and 3 fill x = 0, 1 and 2, with centres 0.5 to 2.5.
            for (int x = static_cast<int>(std::ceil(xs[i] - 0.5f)); float(x) + 0.5f <= xs[i + 1]; ++x)
                put(x, y, index);
        }
    }
}

// Tests every pixel centre of the bounding box, rounded outwards, against the unit circle after
// scaling by the radii. The radii are divisors, so they must not be 0.
void Canvas::ellipse(float cx, float cy, float rx, float ry, std::uint8_t index) {
    for (int y = static_cast<int>(std::floor(cy - ry)); y <= static_cast<int>(std::ceil(cy + ry)); ++y) {
        for (int x = static_cast<int>(std::floor(cx - rx)); x <= static_cast<int>(std::ceil(cx + rx)); ++x) {
            const float dx = (float(x) + 0.5f - cx) / rx;
            const float dy = (float(y) + 0.5f - cy) / ry;
            if (dx * dx + dy * dy <= 1.0f) put(x, y, index);
        }
    }
}

// Uses the same coverage test as ellipse() but goes through shadow(), so it fills only pixels that
// are still transparent.
void Canvas::shadow_ellipse(float cx, float cy, float rx, float ry) {
    for (int y = static_cast<int>(std::floor(cy - ry)); y <= static_cast<int>(std::ceil(cy + ry)); ++y) {
        for (int x = static_cast<int>(std::floor(cx - rx)); x <= static_cast<int>(std::ceil(cx + rx)); ++x) {
            const float dx = (float(x) + 0.5f - cx) / rx;
            const float dy = (float(y) + 0.5f - cy) / ry;
            if (dx * dx + dy * dy <= 1.0f) shadow(x, y);
        }
    }
}

// Integer Bresenham line for all directions, painting both end points. Equal end points paint a
// single pixel.
void Canvas::line(int x0, int y0, int x1, int y1, std::uint8_t index) {
    const int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
    const int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
    int err = dx + dy;
    while (true) {
        put(x0, y0, index);
        if (x0 == x1 && y0 == y1) break;
        // Taken once before both tests, because err changes in the first one. Both tests can pass
        // in the same round, which makes a diagonal step.
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
}

// Covers the same pixels as ellipse() but picks the shade for each pixel by its place between the
// lit and the dark side.
void Canvas::ball(float cx, float cy, float rx, float ry, Ramp r, int light, int dark) {
    for (int y = static_cast<int>(std::floor(cy - ry)); y <= static_cast<int>(std::ceil(cy + ry)); ++y) {
        for (int x = static_cast<int>(std::floor(cx - rx)); x <= static_cast<int>(std::ceil(cx + rx)); ++x) {
            const float dx = (float(x) + 0.5f - cx) / rx;
            const float dy = (float(y) + 0.5f - cy) / ry;
            if (dx * dx + dy * dy > 1.0f) continue;
            // Projects the offset onto the unit vector (0.6, 0.8), which points down and right,
            // and maps -1..1 to 0..1. The centre gets t = 0.5, so light 9 and dark 3 give shade 6
            // there.
            const float t = std::clamp((dx * 0.6f + dy * 0.8f + 1.0f) / 2.0f, 0.0f, 1.0f);
            put(x, y,
                shade(r, static_cast<int>(std::lround(float(light) + (float(dark) - float(light)) * t))));
        }
    }
}

// Shadow pixels count as content. A canvas without any pixels counts as empty.
bool Canvas::empty() const {
    return std::all_of(pixels_.begin(), pixels_.end(),
                       [](const formats::Pixel& p) { return p.kind == formats::Pixel::Kind::Transparent; });
}

// Copies the pixels, so the canvas can be painted further afterwards. The anchor is passed on
// unnegated as left and top, and the sizes are narrowed to 16 bits.
SpriteImage Canvas::image() const {
    SpriteImage out;
    out.width = static_cast<std::uint16_t>(w_);
    out.height = static_cast<std::uint16_t>(h_);
    out.left = static_cast<std::int16_t>(ax_);
    out.top = static_cast<std::int16_t>(ay_);
    out.pixels = pixels_;
    return out;
}

// ---- landscape objects ----

namespace {

using Pt = std::array<float, 2>;

// Paints the foliage around a trunk standing at (0, 0). Higher parts take a larger share of the
// sway than lower ones, so the tree bends instead of sliding sideways. The scale shrinks positions
// and sizes together.
void crown(Canvas& c, Tree kind, float sway, float scale) {
    if (kind == Tree::Leafy) {
        c.ball(sway * 0.6f, -22 * scale, 10 * scale, 9 * scale, Ramp::Leaf, 9, 3);
        c.ball(-5 * scale + sway * 0.5f, -17 * scale, 6 * scale, 5 * scale, Ramp::Leaf, 8, 3);
        c.ball(5 * scale + sway * 0.7f, -18 * scale, 6 * scale, 5 * scale, Ramp::Leaf, 7, 2);
        c.ball(sway, -28 * scale, 6 * scale, 5 * scale, Ramp::Leaf, 10, 5);
        for (int i = 0; i < 12; ++i) {
            // The hash does not depend on the frame, so the light specks keep their places in the
            // foliage and only shift with the sway. Before scaling they lie at x -7..7 and y
            // -28..-15.
            const int x = static_cast<int>(noise(7, i) % 15) - 7;
            const int y = -static_cast<int>(noise(8, i) % 14) - 15;
            c.put(static_cast<int>(float(x) * scale + sway * 0.6f), static_cast<int>(float(y) * scale),
                  shade(Ramp::Leaf, 11));
        }
    } else {
        for (int tier = 0; tier < 4; ++tier) {
            // Tiers start 7 apart but are 11 tall, so each covers the tip of the one below by 4
            // pixels. At scale 1 the bases lie at -8, -15, -22 and -29, and the topmost tip is at
            // -40.
            const float base = (-8.0f - 7.0f * float(tier)) * scale;
            const float half = (9.0f - 1.8f * float(tier)) * scale;
            const float s = sway * float(tier + 1) / 4.0f;
            const Pt left[] = {{-half + s * 0.5f, base}, {s, base - 11 * scale}, {s, base}};
            const Pt right[] = {{s, base}, {s, base - 11 * scale}, {half + s * 0.5f, base}};
            c.polygon(left, shade(Ramp::Pine, 8));
            c.polygon(right, shade(Ramp::Pine, 5));
        }
    }
}

void trunk(Canvas& c, float height, float scale) {
    const int h = static_cast<int>(height * scale);
    // Keeps at least one column for the dark side. With w = 0 the second rect would run from 1 to
    // 0, and since rect() sorts its corners it would paint over the light column.
    const int w = std::max(1, static_cast<int>(2 * scale));
    c.rect(-w, -h, 0, 0, shade(Ramp::Wood, 7));
    c.rect(1, -h, w, 0, shade(Ramp::Wood, 4));
}

}  // namespace

Canvas tree(Tree kind, int frame) {
    Canvas c(32, 48, 16, 44);
    c.shadow_ellipse(3, 0, 9, 3);
    trunk(c, 14, 1);
    // One full sway takes 5 frames, so frame 5 matches frame 0 and the animation loops. Frame 0
    // stands upright and the crown moves at most 1.2 pixels.
    const float sway = std::sin(float(frame) * std::numbers::pi_v<float> * 2 / 5) * 1.2f;
    crown(c, kind, sway, 1);
    return c;
}

Canvas tree_growing(Tree kind, int stage) {
    Canvas c(32, 48, 16, 44);
    // Stages 1, 2 and 3 give scales 0.48, 0.66 and 0.84, short of the 1 used by tree(). Canvas
    // size and hotspot equal those of tree(), so the picture keeps its footing when the tree is
    // grown.
    const float scale = 0.3f + 0.18f * float(stage);
    c.shadow_ellipse(2, 0, 8 * scale, 3 * scale);
    trunk(c, 14, scale);
    crown(c, kind, 0, scale);
    return c;
}

Canvas tree_cut(Tree kind) {
    Canvas c(20, 12, 10, 9);
    c.shadow_ellipse(2, 0, 5, 2);
    c.rect(-3, -4, 2, 0, shade(Ramp::Wood, 5));
    c.ellipse(-0.5f, -4, 3, 1.5f, shade(Ramp::Straw, kind == Tree::Pine ? 7 : 9));
    c.put(0, -4, shade(Ramp::Wood, 6));
    return c;
}

Canvas tree_falling(Tree kind, int frame, int n) {
    // The tree turns about its foot from upright to lying towards the right.
    Canvas c(64, 48, 16, 44);
    // Frame n - 1 reaches a quarter turn. The max keeps a single-frame animation from dividing by
    // 0.
    const float angle = std::numbers::pi_v<float> / 2 * float(frame) / float(std::max(1, n - 1));
    const float sa = std::sin(angle), ca = std::cos(angle);
    // With y growing downwards, this turns upright points to the right: at a quarter turn (0, -18)
    // becomes (18, 0).
    auto rot = [&](float x, float y) { return Pt{x * ca - y * sa, x * sa + y * ca}; };
    const Pt trunk_pts[] = {rot(-2, 0), rot(-2, -14), rot(2, -14), rot(2, 0)};
    c.polygon(trunk_pts, shade(Ramp::Wood, 6));
    const Ramp r = kind == Tree::Leafy ? Ramp::Leaf : Ramp::Pine;
    for (int i = 0; i < 4; ++i) {
        // Only the centres are rotated, at distances 18, 23, 28 and 33 from the foot. The balls
        // themselves are not turned, so their light stays at the upper left during the fall.
        const Pt centre = rot(0, -18.0f - 5.0f * float(i));
        c.ball(centre[0], centre[1], 8 - float(i), 7 - float(i), r, 9, 3);
    }
    return c;
}

Canvas tree_lying(Tree kind, int logs) {
    Canvas c(64, 24, 16, 16);
    c.shadow_ellipse(12, 1, 16, 3);
    // The trunk lies to the right; each chopped log shortens it.
    const int length = 10 + 8 * logs;
    c.rect(0, -4, length, -1, shade(Ramp::Wood, 6));
    c.rect(0, -4, length, -4, shade(Ramp::Wood, 8));
    c.ellipse(0, -2.5f, 1.5f, 2, shade(Ramp::Straw, 9));
    // Only the untouched tree with all 3 logs still has its crown. It then sits at x = 40 with
    // radius 7, which just fits into the 48 columns right of the hotspot.
    if (logs == 3) {
        const Ramp r = kind == Tree::Leafy ? Ramp::Leaf : Ramp::Pine;
        c.ball(float(length) + 6, -5, 7, 5, r, 9, 3);
    }
    return c;
}

Canvas tree_gone(Tree kind, int frame, int n) {
    Canvas c = tree_cut(kind);
    // Fades by thinning the stump out.
    Canvas out(20, 12, 10, 9);
    // Each frame before the last shows the whole stump, and the last one is an empty canvas of the
    // same size and hotspot.
    if (frame < n - 1) out = c;
    return out;
}

Canvas stone(int size) {
    Canvas c(40, 32, 20, 26);
    // Sizes 1 to 3 give scales 0.85, 1.1 and 1.35. The top boulder is painted after the two lower
    // ones so that it rests on them, and the dark crack goes over all three.
    const float s = 0.6f + 0.25f * float(size);
    c.shadow_ellipse(3 * s, 0, 13 * s, 4 * s);
    c.ball(-4 * s, -6 * s, 9 * s, 7 * s, Ramp::Stone, 10, 3);
    c.ball(5 * s, -4 * s, 7 * s, 5 * s, Ramp::Stone, 9, 2);
    c.ball(0, -12 * s, 6 * s, 5 * s, Ramp::Stone, 11, 4);
    c.line(static_cast<int>(-6 * s), static_cast<int>(-8 * s), static_cast<int>(-1 * s),
           static_cast<int>(-4 * s), shade(Ramp::Stone, 2));
    return c;
}

Canvas grass(int variant) {
    // Drawn at half size by the scene: twice the size here.
    Canvas c(40, 32, 20, 30);
    for (int i = 0; i < 16; ++i) {
        // Each blade gets a foot at x -15..14, a height of 8..19 and a lean of -2..2. The variant
        // goes into the hash, so each variant is a different but repeatable tuft.
        const int x = static_cast<int>(noise(31, i, variant) % 30) - 15;
        const int h = 8 + static_cast<int>(noise(32, i, variant) % 12);
        const int lean = static_cast<int>(noise(33, i, variant) % 5) - 2;
        c.line(x, 0, x + lean, -h, shade(Ramp::Green, 5 + static_cast<int>(noise(34, i, variant) % 6)));
        // A second blade one pixel to the right and 2 pixels shorter gives each stalk some width.
        c.line(x + 1, 0, x + 1 + lean, -h + 2, shade(Ramp::Leaf, 8));
    }
    return c;
}

Canvas bush(int variant) {
    Canvas c(48, 40, 24, 36);
    c.ball(-6, -10, 11, 9, Ramp::Green, 9, 3);
    c.ball(7, -9, 10, 8, Ramp::Green, 8, 2);
    c.ball(0, -18, 9, 8, Ramp::Green, 10, 4);
    // The unsigned hash is converted to float before it is negated or reduced, since negating it
    // as unsigned would wrap to a huge value.
    for (int i = 0; i < 5; ++i)
        c.ellipse(float(noise(41, i, variant) % 24) - 12, -float(noise(42, i, variant) % 18) - 4, 1.5f, 1.5f,
                  shade(Ramp::Roof, 9));
    return c;
}

Canvas dark_bush() {
    Canvas c(32, 32, 16, 28);
    c.shadow_ellipse(2, 0, 10, 3);
    // Nine twigs fan out from -2.6 to 2.6 radians in steps of 0.65, with their ends raised by 6.
    // Shades cycle through 3..6 to keep neighbours apart, and the ball hides where they meet.
    for (int i = 0; i < 9; ++i) {
        const float a = -2.6f + 0.65f * float(i);
        c.line(0, 0, static_cast<int>(std::cos(a) * 12), static_cast<int>(std::sin(a) * 14) - 6,
               shade(Ramp::Purple, 3 + i % 4));
    }
    c.ball(0, -10, 5, 4, Ramp::Purple, 7, 2);
    return c;
}

Canvas mushroom(int variant) {
    Canvas c(32, 32, 16, 28);
    c.shadow_ellipse(2, 0, 8, 3);
    // Each variant lengthens the stem by 3 pixels. The stem ends at the centre of the cap, which
    // is painted afterwards and covers the joint.
    const float h = 8.0f + 3.0f * float(variant);
    c.rect(-2, static_cast<int>(-h), 1, 0, shade(Ramp::Plaster, 8));
    c.ball(0, -h, 8, 4.5f, Ramp::Purple, 9, 3);
    c.put(-3, static_cast<int>(-h) - 1, shade(Ramp::White, 10));
    c.put(3, static_cast<int>(-h), shade(Ramp::White, 10));
    return c;
}

Canvas shadow_herb(int stage, int frame) {
    Canvas c(24, 24, 12, 20);
    // Growth starts at 0.3 and would reach full size at frame 14. The other stages ignore the
    // frame.
    const float grow = stage == 0 ? 0.3f + 0.05f * float(frame) : 1.0f;
    const int tone = stage == 2 ? 2 : 6;
    for (int i = 0; i < 5; ++i) {
        // The angles run from -2.4 to -0.8, where the sine is negative, so all five stalks point
        // upwards.
        const float a = -2.4f + 0.4f * float(i);
        c.line(0, 0, static_cast<int>(std::cos(a) * 9 * grow), static_cast<int>(std::sin(a) * 12 * grow),
               shade(stage == 2 ? Ramp::Brown : Ramp::Purple, tone + i % 3));
    }
    return c;
}

Canvas peg() {
    Canvas c(8, 16, 3, 14);
    c.rect(-1, -10, 0, 0, shade(Ramp::Wood, 8));
    c.rect(-1, -12, 0, -10, shade(Ramp::Roof, 9));
    return c;
}

// The colours of the eight player flags: the renderer cannot tint set 5, so each colour is drawn.
std::uint8_t flag_colour(int colour, int s) {
    static constexpr std::array<Ramp, 8> RAMPS{Ramp::Roof,   Ramp::Blue, Ramp::Green, Ramp::Gold,
                                               Ramp::Purple, Ramp::Fire, Ramp::Water, Ramp::White};
    // The mask wraps any colour number into 0..7, so 8 gives the same ramp as 0.
    return shade(RAMPS[static_cast<std::size_t>(colour & 7)], s);
}

Canvas flag(int colour, int frame, bool stopped) {
    Canvas c(24, 32, 4, 30);
    c.rect(0, -26, 0, 0, shade(Ramp::Wood, 4));
    c.rect(1, -26, 1, 0, shade(Ramp::Wood, 7));
    for (int x = 0; x < 11; ++x) {
        // The phase advances by two columns per frame, so the ripple travels towards the pole.
        const int wave =
            stopped ? 0 : static_cast<int>(std::lround(std::sin(float(x + frame * 2) * 0.8f) * 1.5f));
        // A stopped flag sags by one pixel every two columns, 5 pixels at the free end.
        const int droop = stopped ? x / 2 : 0;
        for (int y = 0; y < 7; ++y)
            c.put(2 + x, -25 + y + wave + droop, flag_colour(colour, y == 0 ? 10 : 8 - (x + frame) % 3));
    }
    return c;
}

Canvas standard(int race) {
    Canvas c(24, 40, 6, 38);
    c.rect(0, -34, 1, 0, shade(Ramp::Gold, 6));
    c.ellipse(0.5f, -35, 2.5f, 2.5f, shade(Ramp::Gold, 10));
    static constexpr std::array<Ramp, 5> CLOTH{Ramp::Roof, Ramp::Blue, Ramp::Green, Ramp::Purple, Ramp::Fire};
    // The remainder wraps large race numbers, but race must not be negative because it becomes an
    // array index.
    c.rect(2, -31, 12, -20, shade(CLOTH[static_cast<std::size_t>(race % 5)], 7));
    c.rect(4, -28, 10, -23, shade(Ramp::Gold, 9));
    return c;
}

Canvas border_stone(int colour) {
    Canvas c(12, 12, 5, 9);
    c.ball(0, -3, 3, 3, Ramp::Stone, 10, 4);
    c.rect(-1, -5, 1, -4, flag_colour(colour, 8));
    return c;
}

Canvas small_flag(int colour) {
    Canvas c(12, 16, 1, 14);
    c.rect(0, -13, 0, 0, shade(Ramp::Wood, 5));
    c.rect(1, -13, 7, -9, flag_colour(colour, 8));
    return c;
}

Canvas wave(int width, int frame) {
    // Leaves a margin of 4 columns on each side of the crest, which runs from -width / 2 to width
    // / 2.
    Canvas c(width + 8, 8, width / 2 + 4, 4);
    const float shift = float(frame) * 2.5f;
    for (int x = -width / 2; x <= width / 2; ++x) {
        const float y = std::sin((float(x) + shift) * 0.35f) * 1.5f;
        if ((x + frame * 3) % 7 < 4)
            c.put(x, static_cast<int>(std::lround(y)), shade(Ramp::White, 9 + (x & 1)));
    }
    return c;
}

Canvas goods(int good, int count) {
    Canvas c(40, 36, 20, 32);
    c.shadow_ellipse(2, 0, 14, 4);
    // Rows of up to four, back rows higher up.
    for (int i = 0; i < count; ++i) {
        // Fills rows of 4, 3 and 1 pieces. From the eighth piece on, each one lands on the same
        // top spot, so a larger count looks like 8.
        const int row = i < 4 ? 0 : i < 7 ? 1 : 2;
        const int in_row = i < 4 ? i : i < 7 ? i - 4 : 0;
        const int per_row = row == 0 ? 4 : row == 1 ? 3 : 1;
        // Centres each row on the hotspot. The front row lies at -9.75, -3.25, 3.25 and 9.75 and
        // the second at -6.5, 0 and 6.5, so its pieces sit over the gaps.
        const float x = (float(in_row) - float(per_row - 1) / 2) * 6.5f;
        const float y = -3.0f - 5.0f * float(row);
        switch (good % 8) {
            case 1:  // wood: logs end on
                c.ball(x, y, 3, 3, Ramp::Wood, 8, 4);
                c.ellipse(x - 0.5f, y - 0.5f, 1.5f, 1.5f, shade(Ramp::Straw, 9));
                break;
            case 2:  // stone
                c.ball(x, y, 3.5f, 3, Ramp::Stone, 11, 4);
                break;
            case 3:  // boards
                c.rect(static_cast<int>(x) - 3, static_cast<int>(y) - 1, static_cast<int>(x) + 3,
                       static_cast<int>(y) + 1, shade(Ramp::Straw, 8));
                c.rect(static_cast<int>(x) - 3, static_cast<int>(y) - 1, static_cast<int>(x) + 3,
                       static_cast<int>(y) - 1, shade(Ramp::Straw, 11));
                break;
            case 4:  // gold bars
                c.rect(static_cast<int>(x) - 3, static_cast<int>(y) - 1, static_cast<int>(x) + 2,
                       static_cast<int>(y) + 1, shade(Ramp::Gold, 8));
                c.put(static_cast<int>(x) - 2, static_cast<int>(y) - 1, shade(Ramp::Gold, 11));
                break;
            case 5:  // tools: hammer heads on handles
                c.line(static_cast<int>(x), static_cast<int>(y) + 2, static_cast<int>(x) + 2,
                       static_cast<int>(y) - 3, shade(Ramp::Wood, 7));
                c.rect(static_cast<int>(x), static_cast<int>(y) - 4, static_cast<int>(x) + 3,
                       static_cast<int>(y) - 3, shade(Ramp::Metal, 9));
                break;
            case 6:  // bread
                c.ball(x, y, 3.5f, 2.5f, Ramp::Straw, 9, 4);
                break;
            case 7:  // fish
                c.ball(x, y, 3.5f, 1.5f, Ramp::Metal, 11, 5);
                c.put(static_cast<int>(x) + 4, static_cast<int>(y), shade(Ramp::Metal, 6));
                break;
            default:
                c.ball(x, y, 3, 3, Ramp::Brown, 9, 4);
        }
    }
    return c;
}

Canvas health_marker(int level) {
    Canvas c(16, 6, 8, 34);
    c.rect(-7, -1, 7, 1, shade(Ramp::Hair, 1));
    const int filled = 14 - 2 * level;
    const Ramp r = level < 3 ? Ramp::Green : level < 6 ? Ramp::Gold : Ramp::Roof;
    c.rect(-6, 0, -6 + std::max(0, filled - 1), 0, shade(r, 9));
    return c;
}

Canvas spot_marker(int level) {
    // Small diamonds, larger and greener for better spots; drawn at reduced size by the scene.
    Canvas c(28, 16, 14, 8);
    const float r = 5.0f + 1.2f * float(level);
    const Pt diamond[] = {{-r, 0}, {0, r / 2}, {r, 0}, {0, -r / 2}};
    const Ramp ramp = level < 2 ? Ramp::Gold : Ramp::Leaf;
    c.polygon(diamond, shade(ramp, 5 + level));
    const Pt inner[] = {{-r + 3, 0}, {0, r / 2 - 1.5f}, {r - 3, 0}, {0, -r / 2 + 1.5f}};
    // A lighter core inset by 3 pixels sideways and 1.5 vertically leaves the darker diamond
    // visible as a rim. Level 6 asks for shade 12, which shade() clamps to 11.
    c.polygon(inner, shade(ramp, 9 + level / 2));
    return c;
}

// ---- fliers and effects ----

Canvas flier(Flier f, int heading, int frame) {
    Canvas c(20, 16, 10, 8);
    // Headings 0..15 are 22.5 degrees apart starting at -135 degrees; only the side it flies to shows.
    const float angle = (float(heading) * 22.5f + 135.0f) * std::numbers::pi_v<float> / 180.0f;
    const float dir = std::cos(angle) >= 0 ? 1.0f : -1.0f;
    // Runs through 0, 1, 0, -1 over four frames. The butterfly takes the absolute value, so its
    // wings repeat every two frames.
    const float flap = std::sin(float(frame) * std::numbers::pi_v<float> / 2);
    if (f == Flier::Butterfly) {
        const std::uint8_t wing = shade(Ramp::Fire, 9);
        const float open = 2.0f + 2.0f * std::fabs(flap);
        c.ellipse(-open, -1, open, 2.5f, wing);
        c.ellipse(open, -1, open, 2.5f, shade(Ramp::Gold, 10));
        c.rect(0, -2, 0, 1, shade(Ramp::Hair, 2));
        return c;
    }
    const std::uint8_t body = f == Flier::Bird ? shade(Ramp::Hair, 2) : shade(Ramp::White, 10);
    const std::uint8_t tip = f == Flier::Bird ? shade(Ramp::Hair, 1) : shade(Ramp::Stone, 6);
    // Moves the wing tips 3 pixels up, level or 3 pixels down, while the wing roots stay at the
    // body.
    const int lift = static_cast<int>(std::lround(flap * 3));
    c.line(-7, -lift, -1, 0, body);
    c.line(1, 0, 7, -lift, body);
    c.put(-7, -lift, tip);
    c.put(7, -lift, tip);
    c.rect(-1, 0, 1, 1, body);
    c.put(static_cast<int>(2 * dir), 0, f == Flier::Gull ? shade(Ramp::Gold, 9) : body);
    return c;
}

Canvas effect(Effect e, int frame, int frames) {
    Canvas c(40, 48, 20, 40);
    // Progress from 0 on the first frame to 1 on the last. A single-frame effect stays at 0
    // instead of dividing by 0.
    const float t = float(frame) / float(std::max(1, frames - 1));
    switch (e) {
        case Effect::Smoke:
            for (int i = 0; i < 4; ++i) {
                // The four puffs are a quarter of a life apart and start again at the bottom when
                // their age reaches 1. At t = 0.5 the ages are 0.5, 0.75, 0 and 0.25. The last
                // frame has the same ages as the first.
                const float age = std::fmod(t + float(i) * 0.25f, 1.0f);
                c.ball(std::sin(age * 5 + float(i)) * 3, -4 - age * 30, 3 + age * 5, 3 + age * 4, Ramp::Smoke,
                       10, 4);
            }
            break;
        case Effect::Fire:
            for (int i = 0; i < 7; ++i) {
                const float x = float(i) * 3 - 9;
                // The frame goes into the hash, so heights (8..17) and tips jump from frame to
                // frame, which makes the flicker. Flames stand 3 apart but are 6 wide, so they
                // overlap into one fire.
                const float h = 8 + float((noise(51, i, frame) % 10));
                const Pt flame[] = {{x - 3, 0}, {x + float(noise(52, i, frame) % 5) - 2, -h}, {x + 3, 0}};
                c.polygon(flame, shade(Ramp::Fire, 7 + i % 3));
                const Pt core[] = {{x - 1.5f, 0}, {x, -h * 0.6f}, {x + 1.5f, 0}};
                c.polygon(core, shade(Ramp::Gold, 11));
            }
            break;
        case Effect::Dust:
            for (int i = 0; i < 6; ++i) {
                // Six steps of 1.05 radians make about a full turn. The ring widens from 4 to 16
                // pixels sideways but only from 2 to 7 vertically, so it spreads flat along the
                // ground.
                const float a = float(i) * 1.05f;
                c.ball(std::cos(a) * (4 + t * 12), -3 + std::sin(a) * (2 + t * 5), 3 + t * 2, 2 + t,
                       Ramp::Straw, 9, 5);
            }
            break;
        case Effect::Sparkle:
            for (int i = 0; i < 8; ++i) {
                // Eight steps of 0.785 make about a full turn, and adding t twists the ring by one
                // radian while its radius grows from 3 to 13.
                const float a = float(i) * 0.785f + t;
                const int x = static_cast<int>(std::cos(a) * (3 + t * 10));
                const int y = static_cast<int>(-12 + std::sin(a) * (3 + t * 10));
                c.rect(x - 1, y, x + 1, y, shade(Ramp::Gold, 11));
                c.rect(x, y - 1, x, y + 1, shade(Ramp::Gold, 11));
            }
            break;
        case Effect::Splash:
            for (int i = 0; i < 6; ++i) {
                const float x = (float(i) - 2.5f) * 3;
                // The sine makes the jets rise and fall back, with no height on the first and last
                // frame. Halfway through, the inner jets at x = 1.5 reach 8.5 and the outer ones
                // at 7.5 only 2.5.
                const float h = std::sin(t * std::numbers::pi_v<float>) * (10 - std::fabs(x));
                c.line(static_cast<int>(x), 0, static_cast<int>(x * 1.5f), static_cast<int>(-h),
                       shade(Ramp::Water, 10));
            }
            break;
        case Effect::Magic:
            for (int i = 0; i < 10; ++i) {
                // Ten dots circle the glowing ball and turn by 3 radians during the effect, while
                // both rise together by 10 pixels.
                const float a = float(i) * 0.628f + t * 3;
                c.ellipse(std::cos(a) * 9, -14 + std::sin(a) * 9 - t * 10, 1.5f, 1.5f,
                          shade(Ramp::Purple, 10));
            }
            c.ball(0, -14 - t * 10, 4, 4, Ramp::Purple, 11, 6);
            break;
    }
    return c;
}

}  // namespace qx::testkit::art

// The legible landscape strip: every ground type the renderer's ground table knows gets its own texture, and
// every transition triangle a ragged border between its two grounds (with foam where water meets land). The
// strip is a grid of 64-pixel squares, 4 across: a uniform ground block spans four square rows, a ground cell
// or a transition one square; a transition's minority ground lies at its square's centre, where the corner of
// each of its rotated triangles meets. The dark-land variants lie 5632 rows further down.
#include "synth_ground.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "synth_art.hpp"

namespace qx::testkit::art {

namespace {

constexpr int SQUARE = 64;
// Four squares of 64 pixels make the 256-pixel width that landscape_rgba() writes out as 256 *
// scale, so the two have to change together.
constexpr int COLUMNS = 4;
constexpr int NORMAL_ROWS = 5632;
// 5632 / 64 gives 88 square rows. The last block in make_table() takes rows 84 to 87, so a new
// entry has to go into squares that are still unused.
constexpr int SQUARE_ROWS = NORMAL_ROWS / SQUARE;

enum class Texture { Grass, Water, Rock, Sand, Snow, Swamp, Path, Earth, Flowers };

struct Ground {
    Texture texture;
    float r, g, b;
};

Ground ground_of(int g) {
    // The depth is turned into a share t that brightens the water towards the shore. Ground 0
    // gives t = 1 and the colour 82, 168, 198; ground 4 gives 52, 113, 163; ground 8 gives t = 0
    // and 22, 58, 128.
    if (g <= 8) {
        // Shallow by the beach (0) to the deep sea (7, 8).
        const float t = 1.0f - float(g) / 8.0f;
        return {Texture::Water, 22 + 60 * t, 58 + 110 * t, 128 + 70 * t};
    }
    switch (g) {
        case 16:
            return {Texture::Grass, 84, 150, 52};
        case 17:
            return {Texture::Grass, 112, 140, 72};
        case 18:
            return {Texture::Grass, 58, 118, 42};
        case 20:
            return {Texture::Grass, 146, 158, 72};
        case 21:
            return {Texture::Swamp, 78, 118, 62};
        case 23:
            return {Texture::Grass, 128, 136, 62};
        case 24:
            return {Texture::Flowers, 100, 164, 60};
        case 25:
            return {Texture::Grass, 122, 172, 72};
        case 28:
            return {Texture::Path, 176, 146, 104};
        case 29:
            return {Texture::Path, 150, 118, 80};
        case 32:
            return {Texture::Rock, 122, 116, 110};
        case 33:
            return {Texture::Rock, 134, 134, 112};
        case 35:
            return {Texture::Rock, 152, 152, 154};
        case 48:
            return {Texture::Sand, 222, 202, 142};
        case 64:
            return {Texture::Sand, 226, 192, 118};
        case 65:
            return {Texture::Sand, 202, 182, 110};
        case 80:
            return {Texture::Swamp, 62, 84, 58};
        case 81:
            return {Texture::Swamp, 72, 96, 60};
        case 128:
            return {Texture::Snow, 238, 242, 248};
        case 129:
            return {Texture::Snow, 208, 214, 222};
        case 144:
            return {Texture::Earth, 170, 96, 62};
        case 145:
            return {Texture::Earth, 162, 116, 70};
        case 96:
        case 97:
        case 98:
        case 99:
            return {Texture::Water, 46, 120, 188};
        // ground_rgb() is asked for numbers from 0 to 255, so a number without a case still needs
        // an answer; it becomes plain grey rock.
        default:
            return {Texture::Rock, 100, 100, 100};
    }
}

// What one 64-pixel square of the strip holds.
struct Square {
    // A square that make_table() never writes keeps Unused and is painted flat grey by pixel(),
    // for example columns 2 and 3 of rows 14 and 15.
    enum Kind { Unused, Uniform, Transition } kind = Unused;
    int ground = 16;    // Uniform: the ground; Transition: the majority
    int minority = 16;  // Transition only
};

struct Table {
    std::array<Square, COLUMNS * SQUARE_ROWS> squares{};

    // Fills four square rows over the full width, 256 by 256 pixels, starting at square row k.
    void block(int k, int g) {
        for (int row = k; row < k + 4; ++row)
            for (int col = 0; col < COLUMNS; ++col)
                at(col, row) = {Square::Uniform, g, g};
    }
    void cell(int x, int y, int g) { at(x, y) = {Square::Uniform, g, g}; }
    // Both rows get the same square, since pixel() draws a whole round patch in each. A caller
    // with a single row to fill passes it twice, and the second write then repeats the first.
    void trans(int major, int minor, int x, int y_odd, int y_even) {
        at(x, y_odd) = {Square::Transition, major, minor};
        at(x, y_even) = {Square::Transition, major, minor};
    }
    // Lays the border both ways round, with each ground once as the majority. It takes columns x
    // and x + 1 and two rows, so x can be at most 2.
    void pair(int major, int minor, int x, int row) {
        trans(major, minor, x, row, row + 1);
        trans(minor, major, x + 1, row, row + 1);
    }
    // Lays four grounds that follow each other, with the borders b0/b1, b1/b2 and b2/b3 present
    // for each type; the type only decides where they lie and which of b2 and b3 leads. With type
    // 1 and y = 36, grounds 17 and 33 get cells on row 36, 16/17 takes columns 2 and 3 of rows 36
    // and 37, 17/33 columns 0 and 1 of rows 38 and 39, and 33/32 the columns beside it.
    void gradient(int type, int b0, int b1, int b2, int b3, int y) {
        cell(0, y, b1);
        cell(1, y, b2);
        if (type == 1) pair(b0, b1, 2, y);
        if (type == 2) pair(b3, b2, 2, y);
        if (type == 3) pair(b2, b3, 2, y);
        pair(b1, b2, 0, y + 2);
        if (type == 1) pair(b2, b3, 2, y + 2);
        if (type != 1) pair(b0, b1, 2, y + 2);
    }
    // There is no bounds check: col has to be 0 to 3 and row 0 to 87.
    Square& at(int col, int row) { return squares[static_cast<std::size_t>(row * COLUMNS + col)]; }
};

// The renderer's built-in ground table, square by square.
Table make_table() {
    Table t;
    t.block(0, 16);
    t.block(4, 18);
    t.block(8, 24);
    t.trans(16, 25, 0, 12, 13);
    t.trans(25, 16, 1, 12, 13);
    t.trans(48, 16, 2, 12, 13);
    t.trans(16, 48, 3, 12, 13);
    // The 18/16 pair shares these squares.
    t.trans(25, 24, 0, 14, 15);
    t.trans(24, 25, 1, 14, 15);
    t.block(16, 7);
    // Each entry is column, row and ground. Depths 0 to 6 get one square apiece, while depth 7
    // already has its own block above.
    const int cells[][3] = {{0, 20, 0}, {1, 20, 1}, {2, 20, 2}, {3, 20, 3},
                            {0, 21, 4}, {1, 21, 5}, {2, 21, 6}};
    for (const auto& c : cells)
        t.cell(c[0], c[1], c[2]);
    t.trans(48, 0, 0, 22, 23);
    t.trans(0, 48, 1, 22, 23);
    // Neighbouring depths meet here: row 24 has the shallower ground as majority, row 25 the
    // deeper one. One row each, hence the repeated row argument.
    for (int i = 0; i < 4; ++i) {
        t.trans(i, i + 1, i, 24, 24);
        t.trans(i + 1, i, i, 25, 25);
    }
    t.trans(4, 5, 0, 26, 26);
    t.trans(5, 6, 1, 26, 26);
    t.trans(6, 7, 2, 26, 26);
    t.trans(5, 4, 0, 27, 27);
    t.trans(6, 5, 1, 27, 27);
    t.trans(7, 6, 2, 27, 27);
    t.block(28, 48);
    t.block(32, 32);
    t.gradient(1, 16, 17, 33, 32, 36);
    t.block(40, 64);
    t.gradient(3, 16, 20, 65, 64, 44);
    t.gradient(2, 16, 23, 145, 144, 48);
    t.block(52, 144);
    t.gradient(1, 16, 21, 81, 80, 56);
    t.block(60, 80);
    t.gradient(1, 32, 35, 129, 128, 64);
    t.block(68, 128);
    for (int i = 0; i < 4; ++i) {
        t.trans(16, 96 + i, i, 72, 73);
        t.trans(96 + i, 16, i, 74, 75);
    }
    t.trans(28, 16, 0, 76, 77);
    t.trans(16, 28, 1, 76, 77);
    t.trans(29, 16, 2, 76, 77);
    t.trans(16, 29, 3, 76, 77);
    t.block(80, 28);
    t.block(84, 29);
    return t;
}

// Coordinates wrap into 0 to period - 1, which makes the noise tile. The remainder of a negative
// number is negative in C++, so the period is added before the second remainder: -1 with period 4
// becomes 3.
float lattice(int x, int y, int period, std::uint32_t seed) {
    x = ((x % period) + period) % period;
    y = ((y % period) + period) % period;
    return float(noise(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), seed)) / 255.0f;
}

// Smooth noise of 0..1 repeating every 64 strip pixels, `cell` pixels a lattice step.
float smooth(float x, float y, int cell, std::uint32_t seed) {
    const float fx = x / float(cell), fy = y / float(cell);
    const int x0 = static_cast<int>(std::floor(fx)), y0 = static_cast<int>(std::floor(fy));
    const float tx = fx - float(x0), ty = fy - float(y0);
    // The eased weights have slope 0 at both ends of a lattice step, so no creases show along the
    // lattice lines.
    const float sx = tx * tx * (3 - 2 * tx), sy = ty * ty * (3 - 2 * ty);
    // The cell has to divide 64 evenly or the pattern would not close at the square's edge. The
    // sizes in use, 16, 8 and 4, give periods of 4, 8 and 16.
    const int period = SQUARE / cell;
    const float a = lattice(x0, y0, period, seed), b = lattice(x0 + 1, y0, period, seed);
    const float c = lattice(x0, y0 + 1, period, seed), d = lattice(x0 + 1, y0 + 1, period, seed);
    return (a + (b - a) * sx) + ((c + (d - c) * sx) - (a + (b - a) * sx)) * sy;
}

struct Colour {
    float r, g, b;
};

Colour scaled(const Ground& g, float k) {
    return {g.r * k, g.g * k, g.b * k};
}

// Layers three noises over the base colour: broad patches of 16 pixels, finer ones of 4, and a
// speckle per strip pixel. The ground number goes into the seeds, so two grounds with the same
// texture kind still get different patterns.
Colour texture_at(int g, float x, float y) {
    const Ground gr = ground_of(g);
    const float v1 = smooth(x, y, 16, 11 + static_cast<std::uint32_t>(g));
    const float v2 = smooth(x, y, 4, 23 + static_cast<std::uint32_t>(g));
    // The mask by 63 gives the speckle the same 64-pixel period as the smooth noise. Rounding down
    // to whole strip pixels makes a speckle two texels wide and high at scale 2.
    const std::uint32_t fine =
        noise(static_cast<std::uint32_t>(std::floor(x)) & 63, static_cast<std::uint32_t>(std::floor(y)) & 63,
              37 + static_cast<std::uint32_t>(g));
    constexpr float TAU = 2 * std::numbers::pi_v<float>;
    switch (gr.texture) {
        case Texture::Grass:
        case Texture::Flowers: {
            Colour c = scaled(gr, 0.82f + 0.22f * v1 + 0.1f * v2);
            if (fine < 14) c = scaled(gr, 1.2f);
            if (fine > 244) c = scaled(gr, 0.7f);
            // Only four of the speckle values become blossoms: 121 and 123 are odd and turn
            // yellow, 120 and 122 turn nearly white.
            if (gr.texture == Texture::Flowers && fine >= 120 && fine < 124)
                c = fine & 1 ? Colour{240, 230, 90} : Colour{236, 236, 236};
            return c;
        }
        case Texture::Water: {
            Colour c = scaled(gr, 0.9f + 0.16f * v1);
            // Across 64 pixels the wave runs through 2 full turns in x and 4 in y, so the ripples
            // meet at the tile edge; v1 bends them and tiles as well.
            const float ripple = std::sin(TAU * (x / 32.0f + y / 16.0f) + 4 * v1);
            if (ripple > 0.93f) c = {c.r + 40, c.g + 40, c.b + 36};
            return c;
        }
        case Texture::Rock: {
            Colour c = scaled(gr, 0.78f + 0.32f * v1);
            // Cracks follow the thin contour where the fine noise passes through one half. The
            // bright speckle is tested afterwards and may cover a crack.
            if (std::fabs(v2 - 0.5f) < 0.035f) c = scaled(gr, 0.55f);
            if (fine < 10) c = scaled(gr, 1.2f);
            return c;
        }
        case Texture::Sand: {
            Colour c = scaled(gr, 0.93f + 0.1f * v1);
            if (fine < 20) c = scaled(gr, 0.86f);
            return c;
        }
        case Texture::Snow:
            return scaled(gr, 0.94f + 0.06f * v1 - (fine < 8 ? 0.08f : 0.0f));
        case Texture::Swamp: {
            // The broad noise decides where open pools lie; they have a fixed bluish colour
            // instead of the ground's own.
            if (v1 > 0.62f) return {40, 66 + 20 * v2, 70 + 20 * v2};
            Colour c = scaled(gr, 0.85f + 0.25f * v2);
            if (fine < 16) c = {90, 120, 50};
            return c;
        }
        case Texture::Path:
            return scaled(gr, 0.85f + 0.2f * v1 + (fine < 24 ? -0.12f : 0.0f));
        case Texture::Earth:
            return scaled(gr, 0.8f + 0.25f * v1 + (fine > 236 ? 0.2f : 0.0f));
    }
    return scaled(gr, 1);
}

// The textures repeat every 64 strip pixels: each is computed once per ground and scale.
class Textures {
  public:
    // The scale has to be a power of two, because at() wraps with the mask res_ - 1.
    explicit Textures(std::uint32_t scale) : res_(SQUARE * static_cast<int>(scale)), scale_(float(scale)) {}

    Colour at(int g, float x, float y) {
        std::vector<Colour>& t = tables_[static_cast<std::size_t>(g & 0xFF)];
        // An empty table means the ground has not been asked for yet; it is filled on first use,
        // so grounds that never appear cost nothing.
        if (t.empty()) {
            t.resize(static_cast<std::size_t>(res_) * static_cast<std::size_t>(res_));
            for (int py = 0; py < res_; ++py)
                for (int px = 0; px < res_; ++px)
                    t[static_cast<std::size_t>(py * res_ + px)] =
                        texture_at(g, (float(px) + 0.5f) / scale_, (float(py) + 0.5f) / scale_);
        }
        // Scaling before the wrap picks the texel whose centre was computed above. At scale 2, x =
        // 70.25 gives 140, and 140 & 127 = 12, whose centre is 6.25 = 70.25 - 64.
        const int px = static_cast<int>(x * scale_) & (res_ - 1);
        const int py = static_cast<int>(y * scale_) & (res_ - 1);
        return t[static_cast<std::size_t>(py * res_ + px)];
    }

  private:
    int res_;
    float scale_;
    std::array<std::vector<Colour>, 256> tables_;
};

// The sea depths 0 to 8 and the grounds 96 to 99 count as water; pixel() uses this to choose
// between shore, blend and hard edge.
bool water(int g) {
    return g <= 8 || (g >= 96 && g <= 99);
}

// Expects x within 0 to 256 and y within 0 to 5632, with the dark half already folded back; the
// row is not clamped.
Colour pixel(const Table& table, Textures& texture, float x, float y) {
    const int row = static_cast<int>(y) / SQUARE;
    const int col = std::min(static_cast<int>(x) / SQUARE, COLUMNS - 1);
    const Square& s = table.squares[static_cast<std::size_t>(row * COLUMNS + col)];
    switch (s.kind) {
        case Square::Unused:
            return {96, 96, 96};
        case Square::Uniform:
            return texture.at(s.ground, x, y);
        case Square::Transition:
            break;
    }
    // The minority ground fills a ragged round patch about the square's centre.
    const float dx = x - float(col * SQUARE) - 32, dy = y - float(row * SQUARE) - 32;
    const float d = std::sqrt(dx * dx + dy * dy);
    // With noise of 0 to 1 the radius runs from 14.5 to 23.5, so even the water blend, which
    // reaches 8 further, ends before the square's side at 32. The seed is fixed and the noise
    // repeats every 64 pixels, so each transition square has the same outline.
    const float edge = 19.0f + 9.0f * (smooth(x, y, 8, 97) - 0.5f);
    const bool shore = water(s.ground) != water(s.minority);
    // The foam test has to come before the wider sand test, which would swallow it. With an edge
    // at 19, foam lies between 17.4 and 20.6 and sand from there out to 15.8 and 22.2.
    if (shore && std::fabs(d - edge) < 1.6f) return {226, 230, 214};
    if (shore && std::fabs(d - edge) < 3.2f) {
        const Ground sand = ground_of(48);
        return {sand.r, sand.g, sand.b};
    }
    if (water(s.ground) && water(s.minority)) {
        // Depths blend smoothly.
        const float t = std::clamp((edge + 8 - d) / 16.0f, 0.0f, 1.0f);
        const Colour a = texture.at(s.ground, x, y), b = texture.at(s.minority, x, y);
        return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
    }
    return d < edge ? texture.at(s.minority, x, y) : texture.at(s.ground, x, y);
}

// Dark land: darkened and drawn towards purple.
Colour darken(Colour c) {
    return {c.r * 0.32f + 44, c.g * 0.26f + 12, c.b * 0.34f + 58};
}

// Clamping comes before the narrowing cast, since a value above 255 would otherwise wrap round to
// a dark one.
std::uint8_t byte(float v) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

}  // namespace

std::vector<std::uint8_t> landscape_rgba(std::uint32_t scale) {
    const Table table = make_table();
    // One cache serves both halves, because dark rows use the same textures and are darkened
    // afterwards.
    Textures textures(scale);
    const std::uint32_t width = 256 * scale;
    const std::uint32_t rows = 2 * NORMAL_ROWS * scale;
    // Widening to size_t first keeps the product out of 32-bit arithmetic. Scale 1 needs
    // 11,534,336 bytes, scale 2 four times that.
    std::vector<std::uint8_t> out(std::size_t{width} * rows * 4);
    std::size_t at = 0;
    for (std::uint32_t py = 0; py < rows; ++py) {
        // Samples at texel centres: at scale 2 the first two rows lie at 0.25 and 0.75, which
        // match the centres in Textures.
        const float sy = (float(py) + 0.5f) / float(scale);
        const bool dark = sy >= float(NORMAL_ROWS);
        const float y = dark ? sy - float(NORMAL_ROWS) : sy;
        for (std::uint32_t px = 0; px < width; ++px) {
            const float x = (float(px) + 0.5f) / float(scale);
            Colour c = pixel(table, textures, x, y);
            if (dark) c = darken(c);
            out[at++] = byte(c.r);
            out[at++] = byte(c.g);
            out[at++] = byte(c.b);
            out[at++] = 255;
        }
    }
    return out;
}

// Gives the tint without noise, so it is close to a ground's painted average but need not occur in
// the strip.
std::array<std::uint8_t, 3> ground_rgb(int g) {
    const Ground gr = ground_of(g);
    return {byte(gr.r), byte(gr.g), byte(gr.b)};
}

std::vector<std::uint16_t> landscape_565() {
    // At scale 1 one texel is one strip pixel; alpha is dropped in the conversion.
    const std::vector<std::uint8_t> rgba = landscape_rgba(1);
    std::vector<std::uint16_t> out(rgba.size() / 4);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = rgb565(rgba[4 * i], rgba[4 * i + 1], rgba[4 * i + 2]);
    return out;
}

}  // namespace qx::testkit::art

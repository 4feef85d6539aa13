/*
 * Computes the brightness of map points under fog and paints the minimap. The light starts from
 * the per-player bits for seen and explored points, is smoothed, and can then be passed to
 * dark_border, which returns a dimmed copy. The minimap works backwards from each pixel to a map
 * point and takes its colour from a mark, the territory or the shaded ground. All of it reads the
 * scene without changing it, and per-point layers are stored row by row, size points to a row.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "qx/render/scene.hpp"

namespace qx::render::scene {

namespace {

// The six neighbours of a point as (dx, dy).
constexpr std::array<std::array<int, 2>, 6> NEIGHBOURS{{{1, 0}, {1, 1}, {0, 1}, {-1, 0}, {-1, -1}, {0, -1}}};

std::uint8_t player_bit(const MapScene& s) {
    // A view player of 8 or more gets an empty mask, which matches no point.
    return static_cast<std::uint8_t>(s.view_player < 8 ? 1u << s.view_player : 0u);
}

bool has_bit(const std::vector<std::uint8_t>& layer, std::size_t i, std::uint8_t bit) {
    // A layer shorter than the map counts as unset beyond its end.
    return i < layer.size() && (layer[i] & bit) != 0;
}

bool is_dark(const sim::World& w, std::size_t i) {
    return i < w.dark.size() && w.dark[i];
}

// One pass: twice the point plus its existing neighbours, over two plus their number.
void smooth(const std::vector<std::uint16_t>& in, std::vector<std::uint16_t>& out, std::uint32_t n) {
    // The coordinates are signed so that a neighbour at -1 can be recognised. The two buffers must
    // be different, because each mean needs the old values around it.
    const auto side = static_cast<int>(n);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const std::size_t i = std::size_t(y) * n + std::size_t(x);
            if (x > 0 && y > 0 && x + 1 < side && y + 1 < side) {
                // Inside the map every neighbour exists: the same mean without the edge checks.
                const std::size_t up = i - n, down = i + n;
                // The weights add up to 8: a lone 255 among zeros becomes 63.
                const std::uint32_t sum =
                    2u * in[i] + in[i + 1] + in[down + 1] + in[down] + in[i - 1] + in[up - 1] + in[up];
                out[i] = static_cast<std::uint16_t>(sum / 8);
                continue;
            }
            // At the edge the divisor shrinks with the missing neighbours, so the border is not
            // darkened: a lone 255 in the first corner has three neighbours and becomes 510 / 5 =
            // 102.
            std::uint32_t sum = 2u * in[i];
            std::uint32_t count = 2;
            for (const auto& [dx, dy] : NEIGHBOURS) {
                const int nx = x + dx, ny = y + dy;
                if (nx < 0 || ny < 0 || nx >= side || ny >= side) continue;
                sum += in[std::size_t(ny) * n + std::size_t(nx)];
                ++count;
            }
            out[i] = static_cast<std::uint16_t>(sum / count);
        }
    }
}

}  // namespace

std::vector<std::uint8_t> MapScene::fog_light() const {
    const std::size_t cells = std::size_t{size} * size;
    if (!fog) return std::vector<std::uint8_t>(cells, 255);
    const std::uint8_t bit = player_bit(*this);
    std::vector<std::uint16_t> a(cells), b(cells);
    // Sight takes precedence over exploration: 255 in sight, 140 if only explored, 0 if unknown.
    for (std::size_t i = 0; i < cells; ++i)
        a[i] = has_bit(world.seen, i, bit) ? 255 : has_bit(world.explored, i, bit) ? 140 : 0;
    // The second pass writes back into the first buffer, so the result is in a.
    smooth(a, b, size);
    smooth(b, a, size);
    std::vector<std::uint8_t> out(cells);
    // A mean never exceeds its largest input, so the values still fit a byte.
    std::transform(a.begin(), a.end(), out.begin(),
                   [](std::uint16_t v) { return static_cast<std::uint8_t>(v); });
    return out;
}

// Dims points that touch a dark one, provided they are not dark themselves and their ground value
// is at least 8.
std::vector<std::uint8_t> MapScene::dark_border(std::span<const std::uint8_t> light) const {
    std::vector<std::uint8_t> out(light.begin(), light.end());
    const auto side = static_cast<int>(size);
    const auto& ground = world.grid.ground;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const std::size_t i = std::size_t(y) * size + std::size_t(x);
            if (i >= out.size() || is_dark(world, i) || i >= ground.size() || ground[i] < 8) continue;
            for (const auto& [dx, dy] : NEIGHBOURS) {
                const int nx = x + dx, ny = y + dy;
                if (nx < 0 || ny < 0 || nx >= side || ny >= side) continue;
                if (is_dark(world, std::size_t(ny) * size + std::size_t(nx))) {
                    // One dark neighbour is enough, and leaving the loop applies the factor only
                    // once: 255 becomes 107.
                    out[i] = static_cast<std::uint8_t>(out[i] * 108 / 256);
                    break;
                }
            }
        }
    }
    return out;
}

namespace {

// Whether vesker kind k counts as military: the primary flags decide unless they are empty.
bool military_kind(const data::rules::Rules& r, std::size_t k) {
    const auto& flags = r.soldiers.empty() ? r.sendable : r.soldiers;
    // A kind beyond the end of the list is not military.
    return k < flags.size() && flags[k];
}

std::vector<std::optional<Rgb>> markers(const MapScene& s, MinimapLayers layers) {
    const sim::World& w = s.world;
    // An empty result means no marks at all, and minimap tests for that before indexing; otherwise
    // there is one entry per map point.
    if (!s.tables || !s.tables->minimap_colors) return {};
    const auto& colours = *s.tables->minimap_colors;
    const Rgb own = colours[0], enemy = colours[2], other = colours[3];
    std::vector<std::optional<Rgb>> out(std::size_t{s.size} * s.size);
    // A later mark replaces an earlier one on the same point, so veskers cover buildings.
    auto mark = [&](sim::grid::Pos p, const Rgb& c) {
        if (p.x < s.size && p.y < s.size) out[std::size_t{p.y} * s.size + p.x] = c;
    };
    if (layers.buildings)
        for (const sim::Building& b : w.buildings)
            mark(b.pos, other);
    // Without fog, player 0 is the one whose veskers get the own colour.
    const std::uint8_t me = s.fog ? s.view_player : 0;
    for (const sim::Vesker& v : w.veskers) {
        // Camouflaged military veskers take the own colour whoever owns them.
        const bool military = military_kind(*s.tables, v.kind);
        if (military && layers.military)
            mark(v.pos, v.player == me || v.camouflaged ? own : enemy);
        else if (!military && layers.civilian)
            mark(v.pos, other);
    }
    return out;
}

}  // namespace

Rgb MapScene::minimap_ground(std::size_t m) const {
    const auto& g = world.grid;
    Rgb base{};
    const std::uint8_t ground = m < g.ground.size() ? g.ground[m] : 0;
    if (minimap_colors) {
        base = (*minimap_colors)[ground];
    } else if (4 * m + 1 < terrain.tiles.size() && terrain.atlas.width > 0 && terrain.atlas.height > 0) {
        const Atlas& a = terrain.atlas;
        // Without a colour table, a single atlas pixel stands for the tile; both coordinates are
        // limited to the atlas.
        const std::uint64_t col = std::min<std::uint64_t>(a.width - 1, a.scale * terrain.tiles[4 * m]);
        const std::uint64_t row =
            std::min<std::uint64_t>(a.height - 1, a.scale * (terrain.tiles[4 * m + 1] + 8u));
        const std::size_t at = static_cast<std::size_t>((row * a.width + col) * 4);
        if (at + 2 < a.pixels.size()) base = {a.pixels[at], a.pixels[at + 1], a.pixels[at + 2]};
    }
    auto height = [&](std::size_t i) -> int { return i < g.height.size() ? g.height[i] : 0; };
    const std::size_t row = size == 0 ? 0 : m / size;
    // At the top and bottom edges the point itself replaces the missing neighbour.
    const int up = height(row == 0 ? m : m - size);
    const int down = height(row + 1 >= size ? m : m + size);
    // The height difference is reduced to five bits with a sign, -16 to 15, so 20 becomes -12.
    int d = (up - down) & 31;
    if (d >= 16) d -= 32;
    // Clearing the low bits rounds down to a multiple of 8: a difference of 3 gives 8 and one of
    // -3 gives -16.
    const int shade = (4 * d) & ~7;
    int c[3] = {base[0] + shade, base[1] + shade, base[2] + shade};
    if (is_dark(world, m)) c[0] = c[1] = c[2] = (c[0] + c[1] + 2 * c[2]) / 4;
    // Explored points out of sight keep half their colour, while unexplored ones get a flat 9, the
    // same floor as the clamp below.
    if (fog && !seen(m)) {
        if (has_bit(world.explored, m, player_bit(*this)))
            for (int& v : c)
                v /= 2;
        else
            c[0] = c[1] = c[2] = 9;
    }
    return {static_cast<std::uint8_t>(std::clamp(c[0], 9, 255)),
            static_cast<std::uint8_t>(std::clamp(c[1], 9, 255)),
            static_cast<std::uint8_t>(std::clamp(c[2], 9, 255))};
}

Minimap MapScene::minimap(std::uint32_t h, MinimapLayers layers) const {
    Minimap img;
    // Each map row is shifted half a point against the next, so the picture is a slanted shape
    // half a height wider than the map.
    img.width = h + h / 2;
    img.height = h;
    // Pixels outside the slanted map keep alpha 0.
    img.pixels.assign(std::size_t{img.width} * img.height * 4, 0);
    if (size == 0 || h == 0) return img;
    const auto marks = markers(*this, layers);
    const float s = float(h) / float(size);
    const bool territory_ok = world.territory.size() >= std::size_t{size} * size;
    for (std::uint32_t y = 0; y < h; ++y) {
        const float rf = std::floor((float(y) + 0.5f) / s);
        if (!(rf < float(size))) continue;
        const auto r = static_cast<std::uint32_t>(rf);
        for (std::uint32_t x = 0; x < img.width; ++x) {
            // Undoes the slant from the pixel's centre. With size 100 and height 200, pixel 100 of
            // the first line gives 0.25 and so column 0; on the last line column 0 begins at pixel
            // 1.
            const float c = 0.5f * float(r) + (float(x) + 0.5f - 0.5f * float(h)) / s;
            // The range is checked before the cast, because converting a negative float to an
            // unsigned integer is undefined.
            if (!(c >= 0) || !(c < float(size))) continue;
            const auto col = static_cast<std::uint32_t>(c);
            const std::size_t m = std::size_t{r} * size + col;
            std::optional<Rgb> colour;
            // Marks and territory show only in sight, with marks on top; elsewhere minimap_ground
            // applies the fog itself.
            if (!fog || seen(m)) {
                if (!marks.empty() && marks[m]) {
                    colour = marks[m];
                } else if (territory_ok && world.territory[m] != sim::NOBODY) {
                    const std::uint8_t owner = world.territory[m];
                    // Borders are coloured even when the territory layer is off.
                    if (layers.territory ||
                        world.is_border(static_cast<std::uint16_t>(col), static_cast<std::uint16_t>(r))) {
                        const std::uint8_t k = owner < colors.size() ? colors[owner] : owner;
                        colour = PLAYER_COLOURS[k & 7];
                    }
                }
            }
            const Rgb px = colour ? *colour : minimap_ground(m);
            std::uint8_t* out = &img.pixels[(std::size_t{y} * img.width + x) * 4];
            out[0] = px[0];
            out[1] = px[1];
            out[2] = px[2];
            out[3] = 255;
        }
    }
    return img;
}

}  // namespace qx::render::scene

/*
 * Chooses on the CPU which atlas picture each half of a terrain tile shows. TerrainData::make
 * unpacks the map's cells, folds the strip into an atlas and tiles the whole map. After that
 * set_ground, set_dark and set_overlay change the per-point arrays, retile only the tiles touching
 * a changed point and return whether any were redone. retile reads shown_ground, which is the
 * world's ground with the overlay laid over it.
 */
#include "qx/render/terrain.hpp"

#include <algorithm>

#include "qx/sim/core/assert.hpp"

namespace qx::render {

namespace {

constexpr std::uint64_t STRIP_WIDTH = 256;
// Each strip row's first 32 pixels are repeated after its end. The rightmost Block apex lies at x
// = 16 * 16 = 256, and a second triangle from there runs to 288, the column pitch.
constexpr std::uint64_t WRAP = 32;
constexpr std::uint64_t COLUMN_PITCH = 288;
constexpr std::uint64_t COLUMN_ROWS = 2048;

struct Apex {
    std::uint32_t x = 0;  // units of 16 pixels
    std::uint32_t y = 0;  // units of 32 pixels
};

// Finds the corner of the strip that the triangle's picture starts from. A Block repeats every 8 x
// 8 tiles: col 9, row 3 and k 8 give x 4, y 19. A Cell alternates by the parity of col and of row,
// a Transition by that of their sum.
Apex apex(const Tex& entry, const Pattern& q, std::uint32_t col, std::uint32_t row, bool b) {
    if (const auto* block = std::get_if<Block>(&entry)) return {2 * (col & 7) + 2, (row & 7) + 2 * block->k};
    if (const auto* cell = std::get_if<Cell>(&entry))
        return {4 * cell->x + 2 * (col & 1) + (b ? 0 : 1), 2 * cell->y + (row & 1)};
    const auto& t = std::get<Transition>(entry);
    const std::uint32_t r = (col + row) % 2 == 1 ? t.y_odd : t.y_even;
    // The corner that holds the minority ground decides the picture: the first, the second, or
    // else the third. q is the pattern the table matched, not the map's own, since t.minority
    // belongs to that one.
    if (q[0] == t.minority) return {4 * t.x + 2, 2 * r + 1};
    if (!b) return q[1] == t.minority ? Apex{4 * t.x + 3, 2 * r} : Apex{4 * t.x + 1, 2 * r};
    return q[1] == t.minority ? Apex{4 * t.x + 1, 2 * r} : Apex{4 * t.x, 2 * r + 1};
}

}  // namespace

// Folds a tall strip into columns side by side, so the height is 2048 * scale whatever the strip's
// length. 5000 rows at scale 1 make 3 columns, 864 x 2048. An incomplete last row is dropped, and
// an empty strip still gives one column.
Atlas Atlas::from_strip(std::span<const std::uint8_t> strip, std::uint64_t scale) {
    const std::uint64_t b = std::max<std::uint64_t>(scale, 1);
    const std::uint64_t row_bytes = STRIP_WIDTH * 4 * b;
    const std::uint64_t per_column = COLUMN_ROWS * b;
    const std::uint64_t rows = strip.size() / row_bytes;
    const std::uint64_t columns = std::max<std::uint64_t>((rows + per_column - 1) / per_column, 1);
    Atlas atlas{.pixels = {}, .width = columns * COLUMN_PITCH * b, .height = per_column, .scale = b};
    // Written in order, each byte once: clearing the whole atlas first cost as much as filling it.
    const std::uint64_t pitch_bytes = COLUMN_PITCH * 4 * b;
    atlas.pixels.reserve(atlas.width * atlas.height * 4);
    for (std::uint64_t r = 0; r < per_column; ++r) {
        for (std::uint64_t column = 0; column < columns; ++column) {
            const std::uint64_t i = column * per_column + r;
            if (i >= rows) {
                atlas.pixels.resize(atlas.pixels.size() + pitch_bytes, 0);
                continue;
            }
            const std::uint8_t* src = strip.data() + i * row_bytes;
            atlas.pixels.insert(atlas.pixels.end(), src, src + row_bytes);
            atlas.pixels.insert(atlas.pixels.end(), src, src + WRAP * 4 * b);
        }
    }
    return atlas;
}

TerrainData TerrainData::make(std::uint16_t size, std::span<const std::uint8_t> cells,
                              std::span<const std::uint8_t> strip, std::uint64_t scale) {
    const std::size_t n = std::size_t{size} * size;
    TerrainData t;
    t.size = size;
    t.heights.resize(n);
    t.ground.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Four bytes per point: point 3 reads its height from byte 12 and its ground from byte 13.
        // Missing bytes count as 0.
        t.heights[i] = 4 * i < cells.size() ? cells[4 * i] : 0;
        t.ground[i] = 4 * i + 1 < cells.size() ? cells[4 * i + 1] : 0;
    }
    t.tiles.assign(4 * n, 0);
    t.atlas = Atlas::from_strip(strip, scale);
    t.shown_ground = t.ground;
    t.dark.assign(n, 0);
    t.table = GroundTable::make();
    // Comes last, because retile reads the ground, the dark flags, the table and, through
    // dark_clean, the atlas.
    for (std::uint32_t row = 0; row < t.size; ++row) {
        for (std::uint32_t col = 0; col < t.size; ++col)
            t.fallback += t.retile(col, row);
    }
    return t;
}

// Sets the tile's two triangles and returns how many of them, 0 to 2, had to take a pattern other
// than their own. Corners beyond the map's edge repeat the last row or column.
std::uint32_t TerrainData::retile(std::uint32_t col, std::uint32_t row) {
    QX_ASSERT(col < size && row < size);
    const std::uint32_t last = size - 1;
    const auto at = [&](std::uint32_t c, std::uint32_t r) {
        return std::size_t{std::min(r, last)} * size + std::min(c, last);
    };
    const std::size_t tl = at(col, row), bl = at(col, row + 1), br = at(col + 1, row + 1);
    const std::size_t tr = at(col + 1, row);
    const auto dark_land = [&](std::size_t p) { return dark[p] != 0 && shown_ground[p] >= 8; };

    std::uint32_t missing = 0;
    std::uint16_t* out = &tiles[4 * (std::size_t{row} * size + col)];
    // Both triangles share the diagonal from top left to bottom right. The corner order is that of
    // the terrain vertex shader.
    for (const bool is_b : {false, true}) {
        const std::size_t third = is_b ? tr : bl;
        const Pattern pattern = is_b ? Pattern{shown_ground[tl], shown_ground[br], shown_ground[tr]}
                                     : Pattern{shown_ground[tl], shown_ground[bl], shown_ground[br]};
        const auto [entry, matched] = table.resolve(pattern);
        if (PatternLess::packed(matched) != PatternLess::packed(pattern)) missing += 1;
        const Apex unit = apex(table.entries[entry], matched, col, row, is_b);
        const std::uint32_t x = 16 * unit.x;
        std::uint32_t y = 32 * unit.y;
        // One dark corner is enough for the dark picture, but if dark_clean rejects that picture
        // the lit one stays.
        if ((dark_land(tl) || dark_land(br) || dark_land(third)) && dark_clean(x, y, is_b)) y += DARK_OFFSET;
        // Turns a strip row into an atlas position: x 64, y 5024 becomes x 2 * 288 + 64 = 640, y
        // 928.
        out[is_b ? 2 : 0] = static_cast<std::uint16_t>(y / COLUMN_ROWS * COLUMN_PITCH + x);
        out[is_b ? 3 : 1] = static_cast<std::uint16_t>(y % COLUMN_ROWS);
    }
    return missing;
}

// A point is a corner of up to four tiles: its own, the left one, the one above and the one above
// left.
void TerrainData::retile_around(std::span<const std::uint32_t> points) {
    if (size == 0) return;
    for (const std::uint32_t p : points) {
        const std::uint32_t row = p / size, col = p % size;
        if (row >= size) continue;
        retile(col, row);
        if (col > 0) retile(col - 1, row);
        if (row > 0) retile(col, row - 1);
        if (col > 0 && row > 0) retile(col - 1, row - 1);
    }
}

bool TerrainData::set_ground(std::span<const std::uint8_t> world_ground) {
    std::vector<std::uint32_t> changed;
    const std::size_t n = std::min(world_ground.size(), ground.size());
    for (std::size_t j = 0; j < n; ++j) {
        if (world_ground[j] == ground[j]) continue;
        ground[j] = world_ground[j];
        const auto point = static_cast<std::uint32_t>(j);
        // Under the overlay only ground changes; set_overlay brings it into view when the overlay
        // leaves the point.
        if (std::find(overlay.begin(), overlay.end(), point) == overlay.end()) {
            shown_ground[j] = world_ground[j];
            changed.push_back(point);
        }
    }
    retile_around(changed);
    return !changed.empty();
}

bool TerrainData::set_dark(std::span<const std::uint8_t> world_dark) {
    std::vector<std::uint32_t> changed;
    const std::size_t n = std::min(world_dark.size(), dark.size());
    for (std::size_t j = 0; j < n; ++j) {
        if (world_dark[j] == dark[j]) continue;
        dark[j] = world_dark[j];
        changed.push_back(static_cast<std::uint32_t>(j));
    }
    retile_around(changed);
    return !changed.empty();
}

// Replaces the whole overlay. Points no longer listed get the world's ground back first; that
// needs the old list, so it is overwritten only near the end.
bool TerrainData::set_overlay(std::span<const std::uint32_t> points, std::uint8_t overlay_ground) {
    std::vector<std::uint32_t> changed;
    const auto listed = [&](std::uint32_t p) {
        return std::find(points.begin(), points.end(), p) != points.end();
    };
    for (const std::uint32_t p : overlay) {
        if (p < shown_ground.size() && shown_ground[p] != ground[p] && !listed(p)) {
            shown_ground[p] = ground[p];
            changed.push_back(p);
        }
    }
    for (const std::uint32_t p : points) {
        if (p < shown_ground.size() && shown_ground[p] != overlay_ground) {
            shown_ground[p] = overlay_ground;
            changed.push_back(p);
        }
    }
    overlay.assign(points.begin(), points.end());
    retile_around(changed);
    return !changed.empty();
}

// Tests whether the dark picture's triangle is free of texels with high red and blue and low
// green. It samples every second row and pixel and remembers the answer, so the atlas must not
// change afterwards.
bool TerrainData::dark_clean(std::uint32_t x, std::uint32_t y, bool triangle_b) {
    const auto key = std::make_tuple(x, y, triangle_b);
    if (const auto hit = clean_cache.find(key); hit != clean_cache.end()) return hit->second;
    bool clean = true;
    const std::uint64_t s_scale = atlas.scale;
    for (std::int64_t l = 1; l <= 29 && clean; l += 2) {
        const std::int64_t s = std::int64_t{y} + DARK_OFFSET + l;
        const std::int64_t h = l / 2;
        // At l 9, h is 4: the first triangle is sampled at -3, -1, 1 and 3, the second at 5, 7 and
        // so on up to 27.
        const std::int64_t from = triangle_b ? h + 1 : -h + 1;
        const std::int64_t below = triangle_b ? 32 - h : h;
        for (std::int64_t j = from; j < below; j += 2) {
            const std::int64_t c = std::int64_t{x} + j;
            if (c < 0 || s < 0) continue;
            const auto column =
                static_cast<std::uint64_t>(s) / COLUMN_ROWS * COLUMN_PITCH + static_cast<std::uint64_t>(c);
            const std::uint64_t ax = std::min(atlas.width - 1, s_scale * column);
            const std::uint64_t ay =
                std::min(atlas.height - 1, s_scale * (static_cast<std::uint64_t>(s) % COLUMN_ROWS));
            const std::uint8_t* px = &atlas.pixels[(ay * atlas.width + ax) * 4];
            if (px[0] > 200 && px[1] <= 59 && px[2] > 200) {
                clean = false;
                break;
            }
        }
    }
    clean_cache.emplace(key, clean);
    return clean;
}

}  // namespace qx::render

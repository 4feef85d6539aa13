/*
 * Lets animals appear for a moment on the water near a view and removes them when their animation
 * has run. water_life_step works through the ticks since its last call; every 11th may add a large
 * animal and every 3rd a fish, each in a randomly picked block. All choices come from the one seed
 * kept with the scene, so the number and order of draws shape everything that follows. The
 * resulting list of jumps is what water_jumps reports by name and position.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "qx/render/scene.hpp"

namespace qx::render::scene {

namespace {

constexpr std::uint32_t JUMP_SET = 8;
constexpr std::uint64_t CATCH_UP = 40;
// Out of the 256 points of a block.
constexpr std::size_t LARGE_MIN_WATER = 201;

std::uint32_t draw(std::uint32_t& seed) {
    return water_draw(seed);
}

bool is_water(const sim::World& w, std::size_t i) {
    return i < w.grid.ground.size() && w.grid.ground[i] < 16;
}

// A 16 x 16 block picked from the 4 x 4 blocks at (bx0, by0); none when it starts outside the map.
std::optional<std::pair<std::int64_t, std::int64_t>> pick_block(std::uint32_t& seed, std::int64_t bx0,
                                                                std::int64_t by0, std::uint32_t size) {
    // Both draws are made before any check, so a rejected block still uses up two of them.
    const std::int64_t bx = bx0 + (draw(seed) & 3);
    const std::int64_t by = by0 + (draw(seed) & 3);
    if (bx < 0 || by < 0 || 16 * bx >= size || 16 * by >= size) return std::nullopt;
    return std::pair{bx, by};
}

}  // namespace

void MapScene::water_life_step(float vx, float vy) {
    const std::uint64_t now = world.tick;
    // Starts after the last tick handled but goes back at most 40: last 100 and now 500 runs 461
    // to 500. A second call in the same tick starts past now, so the loop does nothing.
    const std::uint64_t from = std::max(water.last_tick, now > CATCH_UP ? now - CATCH_UP : 0) + 1;
    water.last_tick = now;
    // A view far off every map (or no number at all) is held to a range whose blocks all lie off the map,
    // so the casts below stay defined.
    static constexpr float FAR = 1 << 24;
    const auto held = [](float v) { return std::isnan(v) ? -FAR : std::clamp(v, -FAR, FAR); };
    // Row first, because the column needs it to undo the half column shift per row.
    const float vr = held(std::floor(vy / 12));
    const float vc = held(std::floor(vx / 24 + vr / 2));
    // Truncating division of the signed values, as the classic view did.
    const std::int64_t bx0 = static_cast<std::int64_t>(vc) / 16 - 2;
    // The picked blocks reach from two before the view's block to one after it: row 100 lies in
    // block 6, so by0 is 4 and blocks 4 to 7 are possible.
    const std::int64_t by0 = static_cast<std::int64_t>(vr) / 16 - 2;
    auto& seed = water.seed;
    const std::int64_t n = size;
    auto inside = [&](std::int64_t x, std::int64_t y) { return x >= 0 && y >= 0 && x < n && y < n; };
    // Valid only for points that passed inside.
    auto index = [&](std::int64_t x, std::int64_t y) { return static_cast<std::size_t>(y * n + x); };

    for (std::uint64_t t = from; t <= now; ++t) {
        if (t % 11 == 0)
            [&] {
                // A return within this block leaves only the lambda; the fish of the same tick and
                // the later ticks still get their turn.
                const auto block = pick_block(seed, bx0, by0, size);
                if (!block) return;
                const auto [bx, by] = *block;
                std::size_t count = 0;
                for (std::int64_t k = 0; k < 256; ++k) {
                    // k runs through the block row by row: 37 is column 5 of row 2.
                    const std::int64_t x = 16 * bx + (k & 15), y = 16 * by + (k >> 4);
                    if (inside(x, y) && is_water(world, index(x, y))) ++count;
                }
                if (count < LARGE_MIN_WATER) return;
                std::optional<JobIndex> job;
                std::uint8_t direction = 0;
                // One time in a hundred one of the two nessy jobs is taken, with direction 0;
                // otherwise a random swimmer with a direction from 0 to 5.
                if (draw(seed) % 100 == 0) {
                    job = draw(seed) % 2 == 0 ? water.nessy_left : water.nessy_right;
                } else {
                    if (water.swimmers.empty()) return;
                    job = water.swimmers[draw(seed) % water.swimmers.size()];
                    direction = static_cast<std::uint8_t>(draw(seed) % 6);
                }
                const std::int64_t x = 16 * bx + (draw(seed) & 15);
                const std::int64_t y = 16 * by + (draw(seed) & 15);
                // Checked only after the position is drawn, so a missing job uses up as many draws
                // as a present one.
                if (!job) return;
                // The drawn point is the corner of a 5 x 5 area that must be water throughout; the
                // jump itself is placed at its centre, two points in.
                for (std::int64_t k = 0; k < 25; ++k) {
                    const std::int64_t px = x + k % 5, py = y + k / 5;
                    if (!inside(px, py) || !is_water(world, index(px, py))) return;
                }
                if (fog && !seen(index(x + 2, y + 2))) return;
                water.jumps.push_back({*job, direction, t, static_cast<std::uint16_t>(x + 2),
                                       static_cast<std::uint16_t>(y + 2)});
            }();
        if (t % 3 == 0 && water.fish)
            [&] {
                const auto block = pick_block(seed, bx0, by0, size);
                if (!block) return;
                const auto [bx, by] = *block;
                const std::uint8_t fish_min = tables ? tables->fish_min : 0;
                const auto& resource = world.grid.resource;
                for (std::int64_t k = 0; k < 256; ++k) {
                    const std::int64_t x = 16 * bx + (k & 15), y = 16 * by + (k >> 4);
                    if (!inside(x, y)) continue;
                    const std::size_t i = index(x, y);
                    const std::uint8_t r = i < resource.size() ? resource[i] : 0;
                    // The first point with a resource above the minimum and up to 15 that is not
                    // dark ends the search, even if fog then hides it. The direction is drawn
                    // before the fog check, so visibility does not alter the seed.
                    if (r <= fish_min || r > 15 || (i < world.dark.size() && world.dark[i])) continue;
                    const auto direction = static_cast<std::uint8_t>(draw(seed) % 6);
                    if (fog && !seen(i)) return;
                    water.jumps.push_back({*water.fish, direction, t, static_cast<std::uint16_t>(x),
                                           static_cast<std::uint16_t>(y)});
                    return;
                }
            }();
    }

    // A jump shows one frame every 2 ticks and ends after its animation ran once.
    std::erase_if(water.jumps, [&](const Jump& j) {
        // With 8 frames, a jump from tick 100 is removed once now reaches 116. One whose frames
        // cannot be found is removed at once.
        const auto range = frames.range(JUMP_SET, j.job, j.direction);
        return !range || now >= j.tick + 2 * (range->end - range->start);
    });
}

std::vector<std::pair<std::string, sim::grid::Pos>> MapScene::water_jumps() const {
    std::vector<std::pair<std::string, sim::grid::Pos>> out;
    out.reserve(water.jumps.size());
    for (const Jump& j : water.jumps) {
        // A job without a name still gets an entry, with an empty string, so the result has one
        // entry for each jump in the same order.
        const auto name = names.job_name(JUMP_SET, j.job);
        out.emplace_back(name ? std::string(*name) : std::string(), sim::grid::Pos{j.x, j.y});
    }
    return out;
}

}  // namespace qx::render::scene

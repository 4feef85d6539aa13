// The ambient fliers: their generator, the cells each kind likes and their placement in a new world.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "qx/sim/core/spiral.hpp"
#include "qx/sim/world.hpp"

namespace qx::sim {

namespace {

constexpr std::uint32_t BLOCK = 16;
// Map areas of this many cells (160 x 160) count as one unit when the amounts are scaled.
constexpr std::uint64_t AREA_UNIT = 25600;

bool is_water(std::uint8_t ground) {
    return ground < 16;
}

std::uint32_t block_count(std::uint32_t size) {
    return (size + BLOCK - 1) / BLOCK;
}

// The start of a hop that began r ticks into the first one.
std::uint64_t first_start(std::uint64_t tick, std::uint32_t r) {
    const std::uint64_t t = tick + r;
    return t >= FLIER_HOP_TICKS ? t - FLIER_HOP_TICKS : 0;
}

}  // namespace

std::uint32_t Fliers::below(std::uint32_t n) {
    return static_cast<std::uint32_t>((std::uint64_t{next()} * n) >> 32);
}

std::uint32_t Fliers::next() {
    return static_cast<std::uint32_t>(next64() >> 32);
}

std::uint64_t Fliers::next64() {
    Rng r{rng};
    const std::uint64_t out = r.next64();
    rng = r.state;
    return out;
}

namespace {

// Whether some cell of the ring around (x, y) lies inside the map and its ground passes `fits`.
template <class Fits>
bool ring_has(const Grid& grid, std::int32_t x, std::int32_t y, Fits&& fits) {
    for (std::size_t i = 0; i < 12; ++i) {
        const std::int64_t cx = std::int64_t{x} + FLIER_HOPS[i].dx;
        const std::int64_t cy = std::int64_t{y} + FLIER_HOPS[i].dy;
        if (!grid.contains(cx, cy)) continue;
        if (fits(grid.ground[grid.index(static_cast<std::uint16_t>(cx), static_cast<std::uint16_t>(cy))]))
            return true;
    }
    return false;
}

bool meadow_class(std::uint8_t ground) {
    return (ground >> 4) == 1;
}

bool bird_class(std::uint8_t ground) {
    const int c = ground >> 4;
    return c == 1 || c == 2 || c == 7;
}

}  // namespace

bool World::butterfly_spot(std::int32_t x, std::int32_t y) const {
    if (!grid.contains(x, y)) return false;
    const auto p = static_cast<std::uint16_t>(x);
    const auto q = static_cast<std::uint16_t>(y);
    return meadow_class(grid.ground[grid.index(p, q)]) && ring_has(grid, x, y, meadow_class);
}

bool World::bird_spot(std::int32_t x, std::int32_t y) const {
    if (!grid.contains(x, y)) return false;
    const std::size_t c = grid.index(static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y));
    if (!bird_class(grid.ground[c]) || (c < dark.size() && dark[c])) return false;
    return ring_has(grid, x, y, bird_class);
}

bool World::gull_spot(std::int32_t x, std::int32_t y) const {
    if (!grid.contains(x, y)) return false;
    const auto p = static_cast<std::uint16_t>(x);
    const auto q = static_cast<std::uint16_t>(y);
    if (!is_water(grid.ground[grid.index(p, q)])) return false;
    const std::uint32_t block = (std::uint32_t{q} / BLOCK) * block_count(grid.size) + p / BLOCK;
    return fliers.coast.contains(block) && ring_has(grid, x, y, is_water);
}

void World::spawn_fliers(std::uint32_t butterflies) {
    const Rules& tables = *rules;
    const WildlifeValues values = tables.wildlife;
    const std::uint32_t size = grid.size;
    // The amounts scale with the map's area.
    const std::uint64_t scale = std::max<std::uint64_t>(1, std::uint64_t{size} * size / AREA_UNIT);
    const std::uint32_t side = block_count(size);
    const std::size_t blocks = std::size_t{side} * side;

    std::vector<std::uint32_t> trees(blocks, 0);
    std::vector<std::uint32_t> wet(blocks, 0);
    std::vector<std::uint32_t> dry(blocks, 0);
    for (std::uint32_t y = 0; y < size; ++y) {
        for (std::uint32_t x = 0; x < size; ++x) {
            const std::size_t c = std::size_t{y} * size + x;
            const std::size_t b = std::size_t{y / BLOCK} * side + x / BLOCK;
            if (tables.standing_tree[grid.object[c]]) ++trees[b];
            ++(is_water(grid.ground[c]) ? wet : dry)[b];
        }
    }

    // Coasts: blocks of water and land, and water blocks beside one.
    const auto shore = [&](std::size_t b) { return wet[b] > 0 && dry[b] > 0; };
    fliers.coast.clear();
    for (std::uint32_t by = 0; by < side; ++by) {
        for (std::uint32_t bx = 0; bx < side; ++bx) {
            const std::size_t b = std::size_t{by} * side + bx;
            bool coast = shore(b);
            if (!coast && wet[b] > 0) {
                for (int dy = -1; dy <= 1 && !coast; ++dy) {
                    for (int dx = -1; dx <= 1 && !coast; ++dx) {
                        const std::int64_t nx = std::int64_t{bx} + dx;
                        const std::int64_t ny = std::int64_t{by} + dy;
                        if ((dx == 0 && dy == 0) || nx < 0 || ny < 0 || nx >= side || ny >= side) continue;
                        coast = shore(static_cast<std::size_t>(ny) * side + static_cast<std::size_t>(nx));
                    }
                }
            }
            if (coast) fliers.coast.insert(static_cast<std::uint32_t>(b));
        }
    }

    std::vector<std::uint32_t> bird_blocks;
    for (std::size_t b = 0; b < blocks; ++b)
        if (values.plain_trees <= trees[b] && trees[b] < values.light_trees)
            bird_blocks.push_back(static_cast<std::uint32_t>(b));
    const std::vector<std::uint32_t> gull_blocks(fliers.coast.begin(), fliers.coast.end());

    // Birds, then gulls: each flier takes the first fitting cell of a drawn block; a flier that finds
    // none in 16 blocks ends its pass.
    const auto pass = [&](std::uint16_t kind, const std::vector<std::uint32_t>& list, std::uint16_t amount,
                          bool (World::*spot)(std::int32_t, std::int32_t) const) {
        const std::uint64_t wanted = std::uint64_t{amount} * scale;
        if (list.empty() || wanted == 0) return;
        for (std::uint64_t made = 0; made < wanted; ++made) {
            std::optional<Pos> found;
            for (int attempt = 0; attempt < 16 && !found; ++attempt) {
                const std::uint32_t b = list[fliers.below(static_cast<std::uint32_t>(list.size()))];
                const std::int32_t x0 = static_cast<std::int32_t>((b % side) * BLOCK);
                const std::int32_t y0 = static_cast<std::int32_t>((b / side) * BLOCK);
                for (std::int32_t k = 0; k < 256; ++k) {
                    const std::int32_t x = x0 + k % 16;
                    const std::int32_t y = y0 + k / 16;
                    if ((this->*spot)(x, y)) {
                        found = Pos{static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y)};
                        break;
                    }
                }
            }
            if (!found) return;
            const std::uint32_t r = fliers.below(20);
            const auto d = static_cast<std::uint8_t>(fliers.below(12));
            fliers.list.push_back({kind, *found, *found, d, first_start(tick, r)});
        }
    };
    pass(FLIER_BIRD, bird_blocks, values.amount_birds, &World::bird_spot);
    pass(FLIER_GULL, gull_blocks, values.amount_seagull, &World::gull_spot);

    // Butterflies over the flower objects of meadows; a cell may get several.
    std::vector<Pos> flowers;
    for (std::uint32_t y = 0; y < size; ++y) {
        for (std::uint32_t x = 0; x < size; ++x) {
            const std::uint8_t object = grid.object[std::size_t{y} * size + x];
            if (object < 184 || object > 188) continue;
            if (butterfly_spot(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)))
                flowers.push_back({static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y)});
        }
    }
    const std::uint64_t count = std::min<std::uint64_t>(flowers.size(), std::uint64_t{butterflies} * scale);
    for (std::uint64_t i = 0; i < count; ++i) {
        const Pos cell = flowers[fliers.below(static_cast<std::uint32_t>(flowers.size()))];
        const auto look = static_cast<std::uint16_t>(fliers.below(3));
        const std::uint32_t r = fliers.below(20);
        fliers.list.push_back(
            {static_cast<std::uint16_t>(FLIER_BUTTERFLY + look), cell, cell, 0, first_start(tick, r)});
    }
}

namespace {

// Birds and gulls keep their heading three times in four, else turn by one.
constexpr std::uint64_t TURN_DRAW = std::uint64_t{1} << 62;
// A lost butterfly looks this far along the spiral (entries 19 to 3054) for any meadow cell.
constexpr std::size_t LOST_FIRST = 19;
constexpr std::size_t LOST_LAST = 3054;

struct Cell {
    std::int64_t x = 0;
    std::int64_t y = 0;
};

Cell hop_target(Pos p, std::size_t h) {
    return {std::int64_t{p.x} + FLIER_HOPS[h].dx, std::int64_t{p.y} + FLIER_HOPS[h].dy};
}

// One turn of a heading 0..11 by a draw's top bit: back when it is set, else on.
std::size_t turn(Fliers& f, std::size_t d) {
    return (f.next() >> 31) != 0 ? (d + 11) % 12 : (d + 1) % 12;
}

// One hop of a flier whose previous hop has ended.
void hop(World& w, Flier& f) {
    const auto inside = [&](Cell c) { return w.grid.contains(c.x, c.y); };
    const auto pos_of = [](Cell c) {
        return Pos{static_cast<std::uint16_t>(c.x), static_cast<std::uint16_t>(c.y)};
    };
    if (f.kind == FLIER_BIRD || f.kind == FLIER_GULL) {
        const auto spot = f.kind == FLIER_BIRD ? &World::bird_spot : &World::gull_spot;
        const auto passes = [&](Cell c) {
            return (w.*spot)(static_cast<std::int32_t>(c.x), static_cast<std::int32_t>(c.y));
        };
        const std::size_t d0 = std::min<std::size_t>(f.dir, 11);
        std::size_t d = d0;
        if (w.fliers.next64() < TURN_DRAW) d = turn(w.fliers, d0);
        bool found = false;
        for (int check = 0; check < 12 && !found; ++check) {
            found = passes(hop_target(f.pos, d));
            if (!found && check < 11) d = turn(w.fliers, d);
        }
        // Nowhere to go: back the way it came, tested or not.
        if (!found) d = (d0 + 6) % 12;
        const Cell c = hop_target(f.pos, d);
        f.from = f.pos;
        if (inside(c)) f.pos = pos_of(c);
        f.dir = static_cast<std::uint8_t>(d);
        f.start = w.tick;
        const std::optional<AmbientSound>& sound =
            f.kind == FLIER_BIRD ? w.rules->wildlife.bird_sound : w.rules->wildlife.gull_sound;
        if (sound && w.fliers.below(100) < sound->chance) w.sounds.emplace_back(sound->sound, f.pos);
        return;
    }

    // Butterflies try all 13 hops from a drawn one, then the hop back, then any meadow cell nearby.
    const auto passes = [&](Cell c) {
        return w.butterfly_spot(static_cast<std::int32_t>(c.x), static_cast<std::int32_t>(c.y));
    };
    const std::size_t first = w.fliers.below(12);
    std::size_t d = first;
    bool found = false;
    for (std::size_t k = 0; k < FLIER_HOPS.size() && !found; ++k) {
        d = (first + k) % FLIER_HOPS.size();
        found = passes(hop_target(f.pos, d));
    }
    Cell c{};
    if (found) {
        c = hop_target(f.pos, d);
    } else {
        d = (d + 6) % 12;
        c = hop_target(f.pos, d);
        if (!passes(c)) {
            const auto table = spiral::spiral();
            for (std::size_t k = LOST_FIRST; k <= LOST_LAST && k < table.size(); ++k) {
                const Cell s{std::int64_t{f.pos.x} + table[k].dx, std::int64_t{f.pos.y} + table[k].dy};
                if (inside(s) && meadow_class(w.grid.ground[w.grid.index(pos_of(s))])) {
                    c = s;
                    break;
                }
            }
        }
    }
    f.from = f.pos;
    if (inside(c)) {
        f.pos = pos_of(c);
        f.dir = static_cast<std::uint8_t>(std::min<std::size_t>(d, 11));
    }
    f.start = w.tick;
}

}  // namespace

void World::tick_fliers() {
    // Removals keep the order; a removed flier's successor is stepped in the same pass.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < fliers.list.size(); ++i) {
        Flier f = fliers.list[i];
        if (tick >= f.start && tick - f.start >= FLIER_HOP_TICKS) {
            const std::size_t at = grid.contains(f.pos.x, f.pos.y) ? grid.index(f.pos) : dark.size();
            if (at < dark.size() && dark[at]) continue;
            hop(*this, f);
        }
        fliers.list[kept++] = f;
    }
    fliers.list.resize(kept);
}

}  // namespace qx::sim

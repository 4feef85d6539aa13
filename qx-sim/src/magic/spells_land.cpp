// Spells that change the land, its goods and its objects, and the terrain rings that outlive a cast.

#include <algorithm>
#include <array>
#include <cstdint>
#include <tuple>
#include <utility>
#include <vector>

#include "qx/sim/world.hpp"
#include "magic/spells_parts.hpp"

namespace qx::sim {

namespace {

// Applies spells that put goods, animals, mineral amounts, fields and ground codes onto the map,
// and plays out terrain changes over later ticks. Most spells walk the cast's cells, skip the
// unsuitable ones and stop once the cast's amount is met; they write straight into the world and
// draw from its one random stream, so the order of tests and draws decides the outcome. The
// terrain spell only picks a mode and queues rings in terrain_rings. World::terrain_step later
// takes the due rings and passes their points to terrain_point, which rewrites the ground and
// recurses into neighbours.
constexpr std::uint8_t LAST_GOOD = 42;
constexpr std::uint16_t GIFT_EFFECT = 24, CONVERT_GOODS_EFFECT = 27, FISH_EFFECT = 48, CROPS_EFFECT = 37;
constexpr std::uint16_t FILL_EFFECT = 106, FILL_SOUND = 59, TERRAIN_EFFECT = 30, STONE_EFFECT = 36;
constexpr std::uint16_t STONES_EFFECT = 47;
constexpr std::uint8_t ANIMAL_KIND = 5;
constexpr std::uint16_t ANIMAL_WAIT = 60;
// A pile the fill-stores spell tops up holds this many goods, reservations included.
constexpr std::int32_t FULL_PILE = 8;
// The rules' area table at these radii, or the stated sizes when it is shorter.
constexpr std::size_t ANIMAL_SPACING_RADIUS = 2, ANIMAL_SPACING = 18;
// The count leaves out the starting point, so a loop running from step 0 up to and including 36
// looks at 37 steps.
constexpr std::size_t TERRAIN_GUARD_RADIUS = 3, TERRAIN_GUARD = 36;
constexpr std::uint8_t DARK_LAND_RINGS = 5;
constexpr std::uint8_t HEAL_MODE = 4;
// Terrain rings leave this margin of the map untouched.
constexpr std::uint16_t TERRAIN_MARGIN = 3;

// The ground codes of the terrain modes for depth 0 to 3 (mode 4 heals dark land instead).
constexpr std::array<std::array<std::uint8_t, 4>, 6> TERRAIN_CODES{{{0x80, 0x81, 0x23, 0x20},
                                                                    {0x50, 0x51, 0x15, 0x10},
                                                                    {0x40, 0x41, 0x14, 0x10},
                                                                    {0x10, 0x14, 0x41, 0x40},
                                                                    {0, 0, 0, 0},
                                                                    {0x10, 0x17, 0x91, 0x90}}};

// Keeps the high four bits of the ground code, so 0x14 and 0x17 both belong to class 0x10.
std::uint8_t ground_class(const World& w, std::size_t cell) {
    return w.grid.ground[cell] & 0xF0;
}

// Ground a gift or a stone may lie on: grass, farmland and the Trojans' own.
bool open_ground(std::uint8_t cls) {
    return cls == 0x10 || cls == 0x40 || cls == 0x90;
}

// The sum is made in signed 64 bits so that stepping off the low edge gives -1, which contains()
// can reject, instead of wrapping to a large 16-bit coordinate. Callers must handle the empty
// result.
std::optional<grid::Pos> shifted(const World& w, grid::Pos p, std::int64_t dx, std::int64_t dy) {
    const std::int64_t x = std::int64_t{p.x} + dx, y = std::int64_t{p.y} + dy;
    if (!w.grid.contains(x, y)) return std::nullopt;
    return grid::Pos{static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y)};
}

// The rules' area table at the radius, or the fallback when it is shorter.
std::size_t area_count(const World& w, std::size_t radius, std::size_t fallback) {
    const auto& counts = w.rules->area_counts;
    return radius < counts.size() ? counts[radius] : fallback;
}

// Rejects zero and negative ids from the rules; whatever passes fits the 8-bit casts that callers
// make afterwards.
bool good_id(std::int32_t g) {
    return g >= 1 && g <= LAST_GOOD;
}

// The top two bits of one world draw.
std::uint32_t quarter(World& w) {
    return w.rng.next() >> 30;
}

}  // namespace

namespace spells {

// Lays random goods on free open cells, none on or beside another stack. The race's table supplies
// the odds, the kind of good and its amount.
void gift(World& w, const SpellCast& cast) {
    const data::RaceSpells& t = w.rules->magic.race(w.race_of(cast.player));
    std::vector<std::size_t> stacked;
    for (const Stack& s : w.stacks)
        if (w.grid.contains(s.pos.x, s.pos.y)) stacked.push_back(w.grid.index(s.pos));
    // Both has_stack and the later insertion use binary searches, so this list must stay sorted
    // throughout the cast.
    std::sort(stacked.begin(), stacked.end());
    const auto has_stack = [&](grid::Pos p) {
        return std::binary_search(stacked.begin(), stacked.end(), w.grid.index(p));
    };
    std::uint32_t made = 0;
    for (const grid::Pos p : cast.area) {
        if (made >= cast.amount) break;
        const std::size_t cell = w.grid.index(p);
        if (w.blocked[cell] || w.footprint[cell] || w.grid.object[cell] != 0 ||
            !open_ground(ground_class(w, cell)))
            continue;
        bool near_stack = has_stack(p);
        w.grid.for_each_neighbour(p,
                                  [&](grid::Dir, grid::Pos n) { near_stack = near_stack || has_stack(n); });
        if (near_stack) continue;
        // The thresholds are cumulative and the last one sets the range of the draw. With
        // thresholds 10, 30, 60 and so on, a draw of 30 passes the first two and picks entry 2.
        // Entry 7 takes whatever passes the first seven.
        const std::int64_t h = w.rng.below(static_cast<std::uint32_t>(std::max(t.present_chances[7], 1)));
        std::size_t i = 0;
        while (i < 7 && h >= t.present_chances[i])
            ++i;
        // An entry without a valid good uses up the draw and the cell but does not count towards
        // the cast's amount.
        if (!good_id(t.present_goods[i])) continue;
        const std::int64_t q = t.present_amounts[i];
        std::int64_t amount = 1;
        // An amount of 8 draws below 5 and so yields 4 to 8 goods; an amount below 2 gives a
        // single good and makes no draw.
        if (q >= 2)
            amount = std::clamp<std::int64_t>(q - w.rng.below(static_cast<std::uint32_t>((q + 2) / 2)), 1, 8);
        w.add_stack(static_cast<std::uint8_t>(t.present_goods[i]), static_cast<std::uint8_t>(amount), p,
                    cast.player);
        // Records the new stack so that later cells of this cast keep their distance from it too.
        stacked.insert(std::upper_bound(stacked.begin(), stacked.end(), cell), cell);
        effect(w, GIFT_EFFECT, p, delay_r2(w));
        ++made;
    }
}

// Turns whole stacks of one good into another until roughly the cast's amount is reached. Stacks
// are never split, which is why there is a band around the amount instead of an exact target.
void convert_goods(World& w, const SpellCast& cast) {
    const data::RaceSpells& t = w.rules->magic.race(w.race_of(cast.player));
    if (!good_id(t.convert_good_src) || !good_id(t.convert_good_dst)) return;
    const auto src = static_cast<std::uint8_t>(t.convert_good_src);
    const auto dst = static_cast<std::uint8_t>(t.convert_good_dst);
    // An amount of 16 gives a limit of 18 and a stop of 14. With 10 converted, a stack of 9 would
    // make 19 and is passed over, while a later stack of 5 makes 15 and ends the spell. Small
    // amounts are raised, so an amount of 8 or less gives 10 and 8.
    const std::int64_t limit = std::max<std::int64_t>(cast.amount, 8) + 2;
    const std::int64_t stop = std::max<std::int64_t>(cast.amount, 10) - 2;
    // (cell, stack index) of the stacks that may change, in stack order per cell.
    std::vector<std::pair<std::size_t, std::size_t>> found;
    for (std::size_t k = 0; k < w.stacks.size(); ++k) {
        const Stack& s = w.stacks[k];
        // Stacks with reservations are left alone, so a good that has been claimed does not change
        // kind. The stored indices hold because nothing in this spell adds or removes stacks.
        if (s.good == src && s.reserved == 0 && w.grid.contains(s.pos.x, s.pos.y))
            found.emplace_back(w.grid.index(s.pos), k);
    }
    std::sort(found.begin(), found.end());
    std::int64_t total = 0;
    for (const grid::Pos p : cast.area) {
        const std::size_t cell = w.grid.index(p);
        // Index 0 is the smallest possible second member, so the search lands on the cell's first
        // listed stack.
        auto it = std::lower_bound(found.begin(), found.end(), std::pair<std::size_t, std::size_t>{cell, 0});
        // Skips a stack this cast already converted, should the area name a cell twice.
        while (it != found.end() && it->first == cell && w.stacks[it->second].good != src)
            ++it;
        if (it == found.end() || it->first != cell) continue;
        const StackRef s = w.stacks[it->second];
        const std::int64_t sum = total + s.amount;
        // Too large a stack is skipped rather than ending the search, since a smaller one further
        // on may still fit.
        if (sum > limit) continue;
        s.good = dst;
        effect(w, CONVERT_GOODS_EFFECT, p, delay_r2(w));
        if (sum >= stop) return;
        total = sum;
    }
}

// Adds 1 to 3 fish to each suitable water cell, up to 15 per cell. The last cell may carry the
// total a little past the cast's amount.
void fish(World& w, const SpellCast& cast) {
    constexpr std::array<std::uint8_t, 4> BONUS{0, 1, 1, 2};
    std::int64_t total = 0;
    for (const grid::Pos p : cast.area) {
        const std::size_t cell = w.grid.index(p);
        if (w.grid.ground[cell] >= 16) continue;
        const std::uint8_t v = w.grid.resource[cell];
        const std::uint8_t n = v & 15;
        // The low four bits are the count and the high bits tell resources apart. A full cell is
        // skipped, as is one holding a non-zero count of another kind; a zero count may be
        // overwritten whatever its high bits.
        if (n == 15 || (n > 0 && v > 15)) continue;
        const auto next = static_cast<std::uint8_t>(std::min<std::uint32_t>(n + 1u + BONUS[quarter(w)], 15));
        w.grid.resource[cell] = next;
        // Counts what was really added: a cell at 14 that draws the largest bonus is capped at 15
        // and adds only 1.
        total += next - n;
        if (total >= cast.amount) break;
    }
    if (total > 0) w.five_effects(FISH_EFFECT, cast.at);
}

// Places animals on grass cells whose surroundings are free of blocked cells, units and other
// animals.
void animals(World& w, const SpellCast& cast) {
    const std::size_t spacing = area_count(w, ANIMAL_SPACING_RADIUS, ANIMAL_SPACING);
    const auto steps = w.spiral_in_force();
    const Occupancy units(w);
    // One flag per cell makes the neighbourhood test cheap. Units are captured once before the
    // loop, while this map is updated for each animal placed.
    std::vector<bool> beasts(w.grid.cells(), false);
    for (const Animal& a : w.animals)
        if (w.grid.contains(a.pos.x, a.pos.y)) beasts[w.grid.index(a.pos)] = true;
    const auto crowded = [&](grid::Pos p) { return units.taken(w, p) || beasts[w.grid.index(p)]; };
    std::uint32_t made = 0;
    for (const grid::Pos p : cast.area) {
        if (made >= cast.amount) break;
        const std::size_t cell = w.grid.index(p);
        if (ground_class(w, cell) != 0x10 || w.grid.object[cell] != 0 || w.blocked[cell] || crowded(p))
            continue;
        bool room = true;
        // The candidate itself was tested above, so the walk starts at step 1. Steps that leave
        // the map do not count against the room.
        for (std::size_t k = 1; k <= spacing && k < steps.size() && room; ++k)
            if (const auto q = shifted(w, p, steps[k].dx, steps[k].dy))
                room = !w.blocked[w.grid.index(*q)] && !crowded(*q);
        if (!room) continue;
        Animal a;
        a.id = w.new_id();
        a.kind = ANIMAL_KIND;
        a.pos = p;
        a.home = p;
        a.dir = grid::Dir::SouthEast;
        a.wait = static_cast<std::uint16_t>(w.rng.below(ANIMAL_WAIT));
        a.state = animal_state::Roam{};
        w.animals.push_back(a);
        // Without this mark, two animals of the same cast could end up closer than the spacing
        // allows.
        beasts[cell] = true;
        ++made;
    }
}

// Scales down the growth value of crops and lists the cells in fast_growth, so that a listed cell
// is not scaled a second time.
void faster_crops(World& w, const SpellCast& cast) {
    if (w.growth.size() != w.grid.cells()) return;
    // Drops cells that no longer grow, which lets a crop started there later be sped up again.
    std::erase_if(w.fast_growth,
                  [&](std::uint32_t cell) { return cell >= w.growth.size() || w.growth[cell] == 0; });
    // fast_growth keeps its own order; this sorted copy serves the lookups, and both receive each
    // new cell.
    std::vector<std::uint32_t> listed = w.fast_growth;
    std::sort(listed.begin(), listed.end());
    // The configured factor in 64 bits: a value near the i32 limit would overflow the product.
    const std::int64_t f = std::max<std::int64_t>(
        1, (std::max<std::int64_t>(w.rules->magic.faster_crops_decrease256, 0) * 31 + 127) / 256);
    bool changed = false;
    for (const grid::Pos p : cast.area) {
        const std::size_t cell = w.grid.index(p);
        const std::uint8_t cls = ground_class(w, cell);
        const std::uint16_t g = w.growth[cell];
        if ((cls != 0x40 && cls != 0x10) || g == 0) continue;
        const auto& object = w.rules->object_classes[w.grid.object[cell]];
        if (!object || !object->crop || !w.rules->crop(object->crop_kind)) continue;
        const auto index = static_cast<std::uint32_t>(cell);
        if (std::binary_search(listed.begin(), listed.end(), index)) continue;
        // The lower bound of 1 matters because 0 means nothing is growing, and the next cast would
        // then drop the cell from the list.
        w.growth[cell] = static_cast<std::uint16_t>(std::clamp<std::int64_t>(f * g / 31, 1, 0xFFFF));
        w.fast_growth.push_back(index);
        listed.insert(std::upper_bound(listed.begin(), listed.end(), index), index);
        changed = true;
    }
    if (changed) effect(w, CROPS_EFFECT, cast.at, w.tick);
}

// Tops up one input pile in each finished building in range whose rule is marked as mountain. The
// effect is played even if no pile has room.
void fill_stores(World& w, const SpellCast& cast) {
    for (const std::size_t k : w.spell_buildings(cast.player, cast.at, cast.radius)) {
        Building& b = w.buildings[k];
        const BuildingRule* rule = w.rules->building(b.race, b.kind);
        if (!b.done || !rule || !rule->mountain) continue;
        effect(w, FILL_EFFECT, b.pos, delay_r3(w), FILL_SOUND);
        Pile* pile = nullptr;
        for (Pile& candidate : b.piles) {
            // Picks the first input pile holding the rule's first food, or simply the first input
            // pile when the rule names no foods.
            if (!candidate.input || (!rule->foods.empty() && candidate.good != rule->foods.front())) continue;
            pile = &candidate;
            break;
        }
        if (!pile) continue;
        // With 3 goods and 2 reserved there is room for 3, so the amount becomes 6 and the two
        // together make 8. A pile at or above that is left as it is.
        const std::int32_t room = FULL_PILE - std::int32_t{pile->amount} - std::int32_t{pile->reserved};
        if (room > 0) pile->amount = static_cast<std::uint8_t>(pile->amount + room);
    }
}

// Changes no ground itself: the first scanned point that matches decides the mode for the whole
// cast, and the rings are queued for terrain_step.
void terrain(World& w, const SpellCast& cast) {
    const data::RaceSpells& t = w.rules->magic.race(cast.race);
    const bool converting = (t.terrain_src & 0xF0) != 0 && t.terrain_src != t.terrain_dst;
    const std::uint32_t scan = cast.radius > 2 ? cast.radius - 2 : 0;
    std::optional<std::pair<std::uint8_t, std::uint32_t>> decided;  // (mode, rings)
    for (const grid::Pos p : w.spell_points(cast.at, scan)) {
        const std::size_t cell = w.grid.index(p);
        const std::uint8_t g = w.grid.ground[cell];
        // Within one cell these codes win over dark land, and dark land wins over the race's own
        // conversion. Across cells, the scan order decides.
        if (g == 0x80 || g == 0x81 || g == 0x23) {
            decided = {0, cast.radius};
        } else if (w.dark.size() == w.grid.cells() && w.dark[cell]) {
            decided = {HEAL_MODE, DARK_LAND_RINGS};
        } else if (converting && (g & 0xF0) == (t.terrain_src & 0xF0)) {
            decided = {static_cast<std::uint8_t>(cast.race + 1), cast.radius};
        }
        if (decided) break;
    }
    if (!decided) return;
    effect(w, TERRAIN_EFFECT, cast.at, w.tick);
    const auto [mode, rings] = *decided;
    // Ring k falls due k ticks from now, so the change spreads outwards. The ring number is stored
    // in 8 bits, hence the cap at 0xFF.
    for (std::uint32_t k = 1; k <= rings && k <= 0xFF; ++k)
        w.terrain_rings.emplace_back(w.tick + k, cast.at, mode, static_cast<std::uint8_t>(k));
}

// Enriches mountain cells that already hold between 1 and 14; empty and full ones are left alone.
void stone(World& w, const SpellCast& cast) {
    std::int64_t total = 0;
    for (const grid::Pos p : cast.area) {
        const std::size_t cell = w.grid.index(p);
        const std::uint8_t v = w.grid.resource[cell];
        const std::uint8_t n = v & 15;
        if (ground_class(w, cell) != 0x20 || n < 1 || n > 14) continue;
        // Richer cells gain more: 8 with a draw of 2 gives 8 + 2 + 2 + 1 = 13. The high bits,
        // which hold the kind, are kept.
        const auto next =
            static_cast<std::uint8_t>(std::min<std::uint32_t>(n + n / 4u + quarter(w) + 1u, 15));
        w.grid.resource[cell] = static_cast<std::uint8_t>((v & 0xF0) | next);
        total += next - n;
        if (total >= cast.amount) break;
    }
    if (total > 0) w.five_effects(STONE_EFFECT, cast.at);
}

// Probes random steps around the target instead of walking the cast's cells, and sets a stone
// object wherever the cell is free.
void stones(World& w, const SpellCast& cast) {
    const auto& counts = w.rules->area_counts;
    // A table value of 18 gives 19 probes over steps 0 to 18. A radius beyond the table leaves a
    // single probe at step 0.
    const std::uint64_t probes_max = cast.radius < counts.size() ? std::uint64_t{counts[cast.radius]} + 1 : 1;
    const auto steps = w.spiral_in_force();
    const Occupancy units(w);
    std::uint64_t probes = 0;
    std::uint32_t placed = 0;
    while (probes < probes_max) {
        const std::uint32_t i = w.rng.below(static_cast<std::uint32_t>(probes_max));
        const auto p = i < steps.size() ? shifted(w, cast.at, steps[i].dx, steps[i].dy) : std::nullopt;
        // The 0 is only a filler; the test of p below comes first and keeps it from being used.
        const std::size_t cell = p ? w.grid.index(*p) : 0;
        if (!p || w.blocked[cell] || w.footprint[cell] || w.grid.object[cell] != 0 ||
            !open_ground(ground_class(w, cell)) || units.taken(w, *p)) {
            ++probes;
            continue;
        }
        const auto object = w.rules->stone_mine_objects[quarter(w)];
        if (!object) return;
        w.set_object(p->x, p->y, *object);
        effect(w, STONES_EFFECT, *p, delay_r2(w));
        // A success costs 1 to 8 probes and a failure costs 1, so the loop ends even when the
        // amount is never reached.
        probes += 1 + (w.rng.next() >> 29);
        if (++placed >= cast.amount) return;
    }
}

}  // namespace spells

// Runs the rings that have fallen due, in the order they were queued, and keeps the rest for later
// ticks.
void World::terrain_step() {
    std::vector<std::tuple<std::uint64_t, grid::Pos, std::uint8_t, std::uint8_t>> due, later;
    for (const auto& ring : terrain_rings)
        (std::get<0>(ring) <= tick ? due : later).push_back(ring);
    terrain_rings = std::move(later);
    const auto& counts = rules->area_counts;
    const auto steps = spiral_in_force();
    for (const auto& [at, centre, ring_mode, ring] : due) {
        const std::size_t k = ring;
        // The table gives the last step of each radius. With 18 and 36 at radii 2 and 3, ring 3
        // covers steps 18 to 36, so it begins on the step where ring 2 ended.
        const std::size_t lo = k >= 1 && k - 1 < counts.size() ? counts[k - 1] : 0;
        const std::size_t hi = k < counts.size() ? counts[k] : 0;
        // Skips a ring whose bounds run backwards, and one just past the table's end, where only
        // the inner bound is known.
        if (k < counts.size() ? hi < lo : lo != 0) continue;
        for (std::size_t i = lo; i <= hi && i < steps.size(); ++i) {
            const std::int64_t x = std::int64_t{centre.x} + steps[i].dx,
                               y = std::int64_t{centre.y} + steps[i].dy;
            if (x < TERRAIN_MARGIN || y < TERRAIN_MARGIN || x >= std::int64_t{grid.size} - TERRAIN_MARGIN ||
                y >= std::int64_t{grid.size} - TERRAIN_MARGIN)
                continue;
            terrain_point({static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y)}, 3, ring_mode);
        }
    }
}

// Moves one cell along its mode's row of codes, then tries its neighbours with one depth less.
// Depth 3 is the starting point of a ring step; depth 0 ends the recursion.
void World::terrain_point(grid::Pos cell, std::uint8_t depth, std::uint8_t terrain_mode) {
    if (depth == 0 || depth > 3 || terrain_mode >= TERRAIN_CODES.size() || !grid.contains(cell.x, cell.y))
        return;
    const auto& codes = TERRAIN_CODES[terrain_mode];
    const auto known = [&](std::uint8_t g) {
        return std::find(codes.begin(), codes.end(), g) != codes.end();
    };
    if (depth == 3 && terrain_mode != HEAL_MODE) {
        // A point changes nothing while ground of another kind lies near it.
        const std::size_t guard = area_count(*this, TERRAIN_GUARD_RADIUS, TERRAIN_GUARD);
        // Every cell within the guard radius must already carry one of the mode's four codes.
        // Steps off the map are ignored.
        const auto steps = spiral_in_force();
        for (std::size_t k = 0; k <= guard && k < steps.size(); ++k)
            if (const auto q = shifted(*this, cell, steps[k].dx, steps[k].dy);
                q && !known(grid.ground[grid.index(*q)]))
                return;
    }
    // Healing has no early return, so it goes on to the neighbours until the depth runs out.
    if (terrain_mode == HEAL_MODE) {
        heal(cell.x, cell.y);
    } else {
        std::uint8_t& g = grid.ground[grid.index(cell)];
        // A cell only moves forward in its row. In mode 1, depth 3 turns 0x50, 0x51 or 0x15 into
        // 0x10, depth 2 turns 0x50 or 0x51 into 0x15, and depth 1 turns 0x50 into 0x51. This
        // leaves graded ground around the centre and never undoes a further step.
        if (!(g == codes[0] || (g == codes[1] && depth >= 2) || (g == codes[2] && depth == 3))) return;
        g = codes[depth];
        ++ground_version;
    }
    // Depth bounds the recursion: it spreads at most three cells, and only through changed cells.
    grid.for_each_neighbour(cell, [&](grid::Dir, grid::Pos n) {
        terrain_point(n, static_cast<std::uint8_t>(depth - 1), terrain_mode);
    });
}

}  // namespace qx::sim

/*
 * Turns a pattern of three ground numbers into the index of a texture entry. make() fills the
 * table through uniform, transition and gradient, which all end in add; add stores the entry and
 * registers it under its patterns. resolve looks for the exact pattern first, then for a uniform
 * entry of one of its grounds, and at last for ground 16, so ground 16 has to be registered before
 * unknown patterns are resolved.
 */
#include "qx/render/ground.hpp"

#include "qx/sim/core/assert.hpp"

namespace qx::render {

void GroundTable::add(Tex entry, std::span<const Pattern> patterns) {
    const std::size_t index = entries.size();
    entries.push_back(entry);
    for (const Pattern& p : patterns) {
        // emplace keeps what is already there, so the first entry registered for a pattern or a
        // ground wins over later ones.
        by_pattern.emplace(p, index);
        // Uniform patterns go into a second map as well, because resolve falls back by single
        // ground.
        if (p[0] == p[1] && p[1] == p[2]) by_ground.emplace(p[0], index);
    }
}

void GroundTable::uniform(Tex entry, std::uint8_t ground) {
    const Pattern p{ground, ground, ground};
    add(entry, {&p, 1});
}

void GroundTable::transition(std::uint8_t majority, std::uint8_t minority, std::uint32_t x,
                             std::uint32_t y_odd, std::uint32_t y_even) {
    const std::uint8_t M = majority, m = minority;
    // One entry serves the minority ground in each position: majority 16 and minority 25 cover
    // {16, 16, 25}, {25, 16, 16} and {16, 25, 16}. The reverse mix {25, 25, 16} needs a call of
    // its own.
    const Pattern rotations[] = {{M, M, m}, {m, M, M}, {M, m, M}};
    add(Transition{m, x, y_odd, y_even}, rotations);
}

std::pair<std::size_t, Pattern> GroundTable::resolve(const Pattern& pattern) const {
    if (const auto it = by_pattern.find(pattern); it != by_pattern.end()) return {it->second, pattern};
    // The ground that occurs twice is tried first: {7, 32, 32} tries 32 before 7. When all three
    // differ, pattern[0] leads. The returned pattern is the uniform one, so the caller sees which
    // ground was substituted.
    const std::uint8_t first = pattern[1] == pattern[2] ? pattern[1] : pattern[0];
    for (const std::uint8_t g : {first, pattern[0], pattern[1], pattern[2]}) {
        if (const auto it = by_ground.find(g); it != by_ground.end()) return {it->second, Pattern{g, g, g}};
    }
    // The last resort: every table the renderer tiles with has ground 16.
    const auto it = by_ground.find(FALLBACK_GROUND);
    QX_ASSERT(it != by_ground.end());
    return {it->second, Pattern{FALLBACK_GROUND, FALLBACK_GROUND, FALLBACK_GROUND}};
}

// Lays a chain of four grounds over rows y to y + 3; type decides which end pair takes the upper
// rows and in which order. With (2, 16, 23, 145, 144, 48), 144/145 take columns 2 and 3 of rows 48
// and 49, 23/145 columns 0 and 1 of rows 50 and 51, and 16/23 columns 2 and 3 there. The end
// grounds b0 and b3 get no uniform entry here.
void GroundTable::gradient(int type, std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3,
                           std::uint32_t y) {
    QX_ASSERT(type >= 1 && type <= 3);
    const auto pair = [&](std::uint8_t M, std::uint8_t m, std::uint32_t x, std::uint32_t r) {
        transition(M, m, x, r, r + 1);
        transition(m, M, x + 1, r, r + 1);
    };
    std::pair<std::uint8_t, std::uint8_t> p{b0, b1}, q{b2, b3};
    if (type == 2) {
        p = {b3, b2};
        q = {b0, b1};
    } else if (type == 3) {
        p = {b2, b3};
        q = {b0, b1};
    }
    uniform(Cell{0, y}, b1);
    uniform(Cell{1, y}, b2);
    pair(p.first, p.second, 2, y);
    pair(b1, b2, 0, y + 2);
    pair(q.first, q.second, 2, y + 2);
}

GroundTable GroundTable::make() {
    GroundTable t;
    t.uniform(Block{0}, 16);
    t.uniform(Block{4}, 18);
    t.uniform(Block{8}, 24);
    t.transition(16, 25, 0, 12, 13);
    t.transition(25, 16, 1, 12, 13);
    t.transition(48, 16, 2, 12, 13);
    t.transition(16, 48, 3, 12, 13);
    // The 18/16 pair uses the same cells as the 25/24 pair.
    t.transition(25, 24, 0, 14, 15);
    t.transition(24, 25, 1, 14, 15);
    t.transition(18, 16, 0, 14, 15);
    t.transition(16, 18, 1, 14, 15);
    t.uniform(Block{16}, 7);
    t.uniform(Cell{0, 20}, 0);
    t.uniform(Cell{1, 20}, 1);
    t.uniform(Cell{2, 20}, 2);
    t.uniform(Cell{3, 20}, 3);
    t.uniform(Cell{0, 21}, 4);
    t.uniform(Cell{1, 21}, 5);
    t.uniform(Cell{2, 21}, 6);
    t.transition(48, 0, 0, 22, 23);
    t.transition(0, 48, 1, 22, 23);
    // From here to ground 8 both row arguments are equal, so each transition has a single cell.
    t.transition(0, 1, 0, 24, 24);
    t.transition(1, 2, 1, 24, 24);
    t.transition(2, 3, 2, 24, 24);
    t.transition(3, 4, 3, 24, 24);
    t.transition(1, 0, 0, 25, 25);
    t.transition(2, 1, 1, 25, 25);
    t.transition(3, 2, 2, 25, 25);
    t.transition(4, 3, 3, 25, 25);
    // The last of each of the next two rows reuses column 2.
    t.transition(4, 5, 0, 26, 26);
    t.transition(5, 6, 1, 26, 26);
    t.transition(6, 7, 2, 26, 26);
    t.transition(7, 8, 2, 26, 26);
    t.transition(5, 4, 0, 27, 27);
    t.transition(6, 5, 1, 27, 27);
    t.transition(7, 6, 2, 27, 27);
    t.transition(8, 7, 2, 27, 27);
    t.uniform(Block{28}, 48);
    t.uniform(Block{32}, 32);
    t.gradient(1, 16, 17, 33, 32, 36);
    t.uniform(Block{40}, 64);
    t.gradient(3, 16, 20, 65, 64, 44);
    t.gradient(2, 16, 23, 145, 144, 48);
    t.uniform(Block{52}, 144);
    t.gradient(1, 16, 21, 81, 80, 56);
    t.uniform(Block{60}, 80);
    t.gradient(1, 32, 35, 129, 128, 64);
    t.uniform(Block{68}, 128);
    for (std::uint8_t k = 0; k < 4; ++k) {
        const auto g = static_cast<std::uint8_t>(96 + k);
        t.transition(16, g, k, 72, 73);
        t.transition(g, 16, k, 74, 75);
    }
    // These four grounds share the cell of ground 0.
    for (const std::uint8_t g : {std::uint8_t{96}, std::uint8_t{97}, std::uint8_t{98}, std::uint8_t{99}})
        t.uniform(Cell{0, 20}, g);
    t.transition(28, 16, 0, 76, 77);
    t.transition(16, 28, 1, 76, 77);
    t.transition(29, 16, 2, 76, 77);
    t.transition(16, 29, 3, 76, 77);
    t.uniform(Block{80}, 28);
    t.uniform(Block{84}, 29);
    return t;
}

}  // namespace qx::render

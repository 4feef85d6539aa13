// Manakopters: the dark tribe's flying transport. Creation, the orders to fly, board and unload, and the
// flight of each tick. The flight needs no path: it crosses any terrain in straight steps.

#include <algorithm>
#include <optional>
#include <variant>
#include <vector>

#include "qx/sim/world.hpp"

namespace qx::sim {

namespace {

// Heights in pixels, negative upwards: standing on the ground and cruising.
constexpr std::int16_t LANDED = -50;
constexpr std::int16_t CRUISING = -200;
// Pixels climbed or sunk per tick.
constexpr std::int16_t LIFT = 5;
// How close a unit must stand to get aboard.
constexpr std::uint32_t BOARDING_REACH = 3;

// The hit points of a new or repaired manakopter.
std::uint16_t full_hp(const World& w) {
    return std::max<std::uint16_t>(w.rules->manakopter_hitpoints, 1);
}

std::int8_t sign(int d) {
    return static_cast<std::int8_t>((d > 0) - (d < 0));
}

std::uint16_t clamp_to_map(int v, std::uint16_t size) {
    return static_cast<std::uint16_t>(std::clamp(v, 0, std::max(int{size} - 1, 0)));
}

bool dark_at(const World& w, grid::Pos p) {
    if (!w.grid.contains(p.x, p.y)) return false;
    const std::size_t c = w.grid.index(p);
    return c < w.dark.size() && w.dark[c];
}

void fly(const World& w, Manakopter& m) {
    if (m.progress != 0) {
        // A step lasts three ticks.
        m.progress = m.progress >= 2 ? 0 : static_cast<std::uint8_t>(m.progress + 1);
        return;
    }
    m.from = m.pos;
    if (m.pos == m.target) {
        if (m.height < LANDED)
            m.height = static_cast<std::int16_t>(std::min<std::int16_t>(m.height, LANDED - LIFT) + LIFT);
        else if (dark_at(w, m.pos))
            m.hp = full_hp(w);
        return;
    }
    if (m.height > CRUISING) {
        m.height = static_cast<std::int16_t>(std::max<std::int16_t>(m.height, CRUISING + LIFT) - LIFT);
        return;
    }
    const std::int8_t dx = sign(int{m.target.x} - int{m.pos.x});
    const std::int8_t dy = sign(int{m.target.y} - int{m.pos.y});
    m.pos = {static_cast<std::uint16_t>(m.pos.x + dx), static_cast<std::uint16_t>(m.pos.y + dy)};
    m.heading = {dx, dy};
    m.progress = 1;
}

}  // namespace

std::optional<std::size_t> World::manakopter_index(std::uint32_t id) const {
    for (std::size_t k = 0; k < manakopters.size(); ++k)
        if (manakopters[k].id == id) return k;
    return std::nullopt;
}

std::optional<std::uint32_t> World::add_manakopter(std::uint8_t player, std::uint16_t x, std::uint16_t y) {
    if (player >= players.size() || !grid.contains(x, y)) return std::nullopt;
    const grid::Pos at{x, y};
    const std::uint32_t id = new_id();
    manakopters.push_back(Manakopter{.id = id,
                                     .player = player,
                                     .pos = at,
                                     .from = at,
                                     .target = at,
                                     .height = LANDED,
                                     .hp = full_hp(*this),
                                     .progress = 0,
                                     .heading = {1, 1}});
    last_manakopter = id;
    return id;
}

bool World::fly_manakopter(std::uint32_t id, std::uint16_t x, std::uint16_t y) {
    const auto k = manakopter_index(id);
    if (!k) return false;
    manakopters[*k].target = {clamp_to_map(x, grid.size), clamp_to_map(y, grid.size)};
    return true;
}

bool World::send_to_manakopter(std::size_t vesker, std::uint32_t id) {
    const auto k = manakopter_index(id);
    if (!k || vesker >= veskers.size()) return false;
    const grid::Pos at = manakopters[*k].pos;
    Vesker& v = veskers[vesker];
    v.anim.reset();
    v.anim_ticks = 0;
    if (grid::distance(v.pos, at) > BOARDING_REACH && !move_near(vesker, at.x, at.y, BOARDING_REACH))
        return false;
    // The arrival hub takes it aboard once it stands still close enough.
    veskers[vesker].task = task::Board{id};
    return true;
}

bool World::unload_manakopter(std::uint32_t id) {
    const auto k = manakopter_index(id);
    if (!k) return false;
    const Manakopter& m = manakopters[*k];
    // Behind the manakopter along its last step; passengers land at ground level even while it flies.
    const grid::Pos base{clamp_to_map(int{m.pos.x} - m.heading.first, grid.size),
                         clamp_to_map(int{m.pos.y} - m.heading.second, grid.size)};
    set_down(id, base);
    return true;
}

void World::tick_manakopters() {
    for (Manakopter& m : manakopters)
        fly(*this, m);
}

}  // namespace qx::sim

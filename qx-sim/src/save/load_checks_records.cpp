// What a loaded world's wildlife, dark houses and ferries hold beyond their own positions: cells, blocks,
// slots, the variant a house's kind calls for, and the depth of cargo.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "load_checks.hpp"
#include "qx/sim/world.hpp"

namespace qx::sim {

bool cargo_deeper_than(const std::vector<Vehicle>& vehicles, std::size_t left) {
    for (const Vehicle& v : vehicles) {
        if (v.cargo.empty()) continue;
        if (left == 0 || cargo_deeper_than(v.cargo, left - 1)) return true;
    }
    return false;
}

namespace {

constexpr std::uint8_t TEMPLE_SLOTS = 6;

std::string_view variant_name(const DarkHouse& d) {
    if (std::holds_alternative<dark_house::Farm>(d)) return "Farm";
    if (std::holds_alternative<dark_house::Temple>(d)) return "Temple";
    return "Hall";
}

// The variant a building's kind calls for (as the dark houses' step makes them), none for other kinds.
std::optional<std::string_view> dark_variant_of(const Rules& r, std::uint8_t kind) {
    const auto is = [&](const std::optional<std::uint8_t>& k) { return k && *k == kind; };
    if (is(r.mushroom_farm_kind)) return "Farm";
    if (is(r.dark_temple_kind) || is(r.fortress_kind)) return "Temple";
    if (is(r.manakopter_hall_kind)) return "Hall";
    return std::nullopt;
}

}  // namespace

std::optional<std::string> record_breach(const World& w) {
    const std::size_t side = w.grid.size;
    const auto on_map = [&](grid::Pos p) { return p.x < side && p.y < side; };
    const auto off_map = [&](std::string_view table, std::size_t i, std::string_view field, grid::Pos p) {
        return fmt::format("`{}[{}].{}` ({}, {}) lies outside the map of side {}", table, i, field, p.x, p.y,
                           side);
    };
    for (std::size_t i = 0; i < w.animals.size(); ++i) {
        const Animal& a = w.animals[i];
        if (!on_map(a.home)) return off_map("animals", i, "home", a.home);
        if (a.next && !on_map(*a.next)) return off_map("animals", i, "next", *a.next);
    }
    for (std::size_t i = 0; i < w.felled.size(); ++i)
        if (!on_map(w.felled[i].pos)) return off_map("felled", i, "pos", w.felled[i].pos);
    // The coast blocks the gulls choose from, in the map's 16 x 16 blocks.
    const std::size_t per_row = (side + 15) / 16;
    for (const std::uint32_t block : w.fliers.coast) {
        if (block >= per_row * per_row)
            return fmt::format("`fliers.coast` names block {} outside the map's {} blocks", block,
                               per_row * per_row);
    }
    const Rules& r = *w.rules;
    for (std::size_t i = 0; i < w.buildings.size(); ++i) {
        const Building& b = w.buildings[i];
        if (!b.dark) continue;
        if (const auto* t = std::get_if<dark_house::Temple>(&*b.dark); t && t->temple.cursor >= TEMPLE_SLOTS)
            return fmt::format("`buildings[{}].dark` temple cursor {} names no slot (0 to {})", i,
                               t->temple.cursor, TEMPLE_SLOTS - 1);
        // Known only with the rules: a loaded world checked before it has them is checked for the rest.
        if (!r.has_dark_kinds()) continue;
        const std::string_view held = variant_name(*b.dark);
        const auto wanted = dark_variant_of(r, b.kind);
        if (!wanted)
            return fmt::format("`buildings[{}].dark` is a {}, but its kind {} has no such state", i, held,
                               b.kind);
        if (*wanted != held)
            return fmt::format("`buildings[{}].dark` is a {}, but its kind {} calls for a {}", i, held,
                               b.kind, *wanted);
    }
    // What the writer would refuse to save again.
    if (cargo_deeper_than(w.vehicles, MAX_CARGO_NESTING))
        return fmt::format("`vehicles` nest ferries deeper than the {} levels a save holds",
                           MAX_CARGO_NESTING);
    return std::nullopt;
}

}  // namespace qx::sim

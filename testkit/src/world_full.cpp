// The records and layers of a full world (see world_parts.hpp).

#include <cstdint>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "qx/sim/core/world_record.hpp"
#include "world_parts.hpp"

namespace qx::testkit::world_parts {

// Uniform noise in the layers the builder leaves at the sim world's values otherwise.
void noisy_layers(sim::World& w, TestRng& rng) {
    const std::size_t cells = w.grid.cells();
    // Written by index because the elements of a vector of bool are packed bits and cannot be
    // bound to a plain bool reference.
    const auto bits = [&](std::vector<bool>& layer) {
        layer.assign(cells, false);
        for (std::size_t i = 0; i < cells; ++i)
            layer[i] = rng.below(2) == 1;
    };
    for (std::vector<bool>* layer : {&w.blocked, &w.footprint, &w.core, &w.claimed, &w.dark, &w.ship_blocked})
        bits(*layer);
    w.territory = rng.bytes(cells);
    // This replaces the zeros that random_world has just put in water_info.
    for (std::vector<std::uint16_t>* layer : {&w.no_build, &w.growth, &w.water_info}) {
        layer->resize(cells);
        for (std::uint16_t& v : *layer)
            random_fill(v, rng);
    }
    for (std::vector<std::uint32_t>* layer : {&w.regions, &w.water_regions}) {
        layer->resize(cells);
        for (std::uint32_t& v : *layer)
            random_fill(v, rng);
    }
}

// The records and lists the plain builder leaves empty, each with `n` elements where it is a list, cells and
// coast blocks on the map where the load checks look.
void every_record(sim::World& w, TestRng& rng, std::size_t n, std::uint16_t side) {
    const std::size_t cells = w.grid.cells();
    auto on_map = [&](grid::Pos& p) { p = cell(rng, side); };
    // Draws n cell indices, unsorted and possibly repeated.
    auto some_cells = [&] {
        std::vector<std::uint32_t> out(n);
        for (std::uint32_t& c : out)
            c = static_cast<std::uint32_t>(rng.below(static_cast<std::uint32_t>(cells)));
        return out;
    };
    // Caps the lists inside each command and outcome at three elements.
    RandomLimits short_lists;
    short_lists.max_list = 3;
    w.animals = listed<sim::Animal>(rng, n, [&](sim::Animal& a) {
        on_map(a.pos);
        on_map(a.home);
        if (a.next) on_map(*a.next);
    });
    // Ferries carry vehicles that carry vehicles: two aboard at most, three levels deep.
    RandomLimits cargo;
    cargo.max_list = 2;
    cargo.max_depth = 3;
    w.vehicles = listed<sim::Vehicle>(
        rng, n,
        [&](sim::Vehicle& v) {
            on_map(v.pos);
            for (grid::Pos& p : v.path)
                on_map(p);
        },
        cargo);
    w.felled = listed<sim::Felled>(rng, n, [&](sim::Felled& f) { on_map(f.pos); });
    w.manakopters = listed<sim::Manakopter>(rng, n, [](auto&) {});
    // One for each player, so that the place in the list can serve as the player number in
    // fit_tasks, which also fits their unit lists, timers and targets.
    w.ai_players = listed<sim::AiPlayer>(rng, w.players.size(), [](auto&) {});
    random_fill(w.fliers, rng);
    // The number of 16-cell blocks that cover the map, rounded up on each axis: side 40 gives 3 by
    // 3, so block numbers 0 to 8 are kept. Others are erased rather than redrawn, so the coast
    // list may end up shorter or empty.
    const std::uint32_t blocks = ((std::uint32_t{side} + 15) / 16) * ((std::uint32_t{side} + 15) / 16);
    std::erase_if(w.fliers.coast, [&](std::uint32_t block) { return block >= blocks; });
    // The block list does not match the map yet; fit_tasks resizes it afterwards, or empties it if
    // the row length came out as zero.
    random_fill(w.units, rng);
    w.commands.clear();
    // Four commands in a row share a tick and the ticks never go down: with n 10, four fall on the
    // current tick, four on the next and two on the one after.
    for (std::size_t i = 0; i < n; ++i)
        w.commands.emplace_back(w.tick + i / 4, random_value<sim::Command>(rng, short_lists));
    w.outcomes.clear();
    for (std::size_t i = 0; i < n; ++i)
        w.outcomes.push_back(random_value<sim::Outcome>(rng, short_lists));
    w.enslavements =
        listed<std::tuple<std::uint64_t, std::uint32_t, std::uint32_t, std::uint8_t>>(rng, n, [](auto&) {});
    w.spell_blows = listed<std::tuple<std::uint64_t, std::uint32_t, std::int32_t>>(rng, n, [](auto&) {});
    w.tool_notes = listed<std::tuple<std::uint8_t, std::uint8_t, std::uint64_t>>(rng, n, [](auto&) {});
    // Both strength lists have one entry per player, whatever n is.
    w.strength = listed<std::uint16_t>(rng, w.players.size(), [](auto&) {});
    w.strength_fixed = listed<std::uint16_t>(rng, w.players.size(), [](auto&) {});
    w.dead = listed<std::uint32_t>(rng, n, [](auto&) {});
    // Smooth layers may already have listed the growing trees to match their growth values, so
    // that list is kept. Random cells stand in only when it is empty.
    if (w.growing.empty()) w.growing = some_cells();
    w.fast_growth = some_cells();
    // The economy, the end texts and the explore check are optional; emplace makes them present
    // before they are filled.
    random_fill(w.economy.emplace(), rng);
    // Drawn among the players, so it names an existing one even when game_over below comes out
    // false.
    w.winner = static_cast<std::uint8_t>(rng.below(static_cast<std::uint32_t>(w.players.size())));
    random_fill(w.end_texts.emplace(), rng);
    random_fill(w.explore_check.emplace(), rng);
    for (std::uint64_t* v : {&w.respawn_cursor, &w.last_blow, &w.last_net_save})
        random_fill(*v, rng);
    for (std::uint32_t* v :
         {&w.region_count, &w.territory_version, &w.fog_version, &w.object_version, &w.height_version,
          &w.ground_version, &w.dark_version, &w.skipped, &w.script_rng, &w.last_manakopter})
        random_fill(*v, rng);
    for (std::uint8_t* v : {&w.difficulty, &w.local_player, &w.hidden_players})
        random_fill(*v, rng);
    w.regions_dirty = rng.below(2) == 1;
    w.game_over = rng.below(2) == 1;
    // Both coordinates stay below the side. The braces fix the order of the two draws from left to
    // right, which keeps the result the same for a given seed.
    w.wear_cursor = {static_cast<std::uint16_t>(rng.below(side)),
                     static_cast<std::uint16_t>(rng.below(side))};
}

}  // namespace qx::testkit::world_parts

/*
 * Builds a random simulation world from a shape and a seed. A sim world of the wanted size comes
 * first; its cell layers are filled either with map-like patches or with plain noise, and the
 * record lists, the crowd, the history and the script state follow. Further records are added on
 * request near the end, and a last pass moves the remaining cells onto the map. One generator
 * seeded by the caller feeds every step in turn, so adding, removing or moving a draw changes the
 * values drawn after it.
 */
#include "qx/testkit/world_builder.hpp"

#include <algorithm>
#include <cmath>
#include <utility>
#include <variant>

#include "qx/sim/core/world_record.hpp"
#include "qx/testkit/random_value.hpp"
#include "qx/testkit/sim_rules.hpp"
#include "world_parts.hpp"

namespace qx::testkit {

namespace grid = sim::grid;
using namespace world_parts;

namespace {

// A hash of a patch of cells, so that whole patches share a value.
std::uint64_t patch(std::uint64_t seed, std::size_t x, std::size_t y, std::size_t size) {
    // Integer division gives all cells of a size by size square the same inputs: with size 64, x
    // from 0 to 63 yields 0 and x 64 yields 1. The two multipliers differ so that patch (1, 0)
    // does not hash like patch (0, 1).
    std::uint64_t h = seed ^ (x / size) * 0x9e3779b97f4a7c15ULL ^ (y / size) * 0xc2b2ae3d27d4eb4fULL;
    // The shifts bring high bits down into the low ones, which matter because callers take small
    // remainders such as % 5 or % 17.
    h ^= h >> 31;
    h *= 0xbf58476d1ce4e5b9ULL;
    return h ^ (h >> 29);
}

// Every cell layer as maps have them: hills, ground and owners in patches, water in the valleys, sparse
// trees with some of them growing, trails of wear, the explored land around the owners' patches.
void smooth_layers(sim::World& w, TestRng& rng) {
    const std::size_t side = w.grid.size;
    const std::size_t players = w.players.size();
    const std::uint64_t seed = rng.next();
    const double phase_x = static_cast<double>(rng.below(628)) / 100.0;
    const double phase_y = static_cast<double>(rng.below(628)) / 100.0;
    sim::Grid& g = w.grid;
    w.growing.clear();
    // These layers get one entry per cell before the loop writes by index. The others are indexed
    // as they come, so the world must already have them sized to its grid.
    w.water_regions.assign(w.grid.cells(), sim::NO_REGION);
    w.ship_blocked.assign(w.grid.cells(), false);
    w.water_info.assign(w.grid.cells(), 0);
    for (std::size_t y = 0; y < side; ++y) {
        for (std::size_t x = 0; x < side; ++x) {
            const std::size_t i = y * side + x;
            const double fx = static_cast<double>(x);
            const double fy = static_cast<double>(y);
            // The waves sum to between 20 and 172 and the draw adds at most 2, so the result fits
            // a byte.
            const double hill = 96 + 36 * std::sin(fx / 19 + phase_x) + 28 * std::cos(fy / 27 + phase_y) +
                                12 * std::sin((fx + fy) / 11);
            const auto height = static_cast<std::uint8_t>(std::clamp(hill, 0.0, 250.0) + rng.below(3));
            const bool water = height < 70;
            const std::uint64_t owner_patch = patch(seed, x, y, 64);
            // There are players + 1 outcomes, the last meaning nobody: with 3 players, 0 to 2 name
            // a player and 3 gives NOBODY.
            const std::uint8_t owner = owner_patch % (players + 1) == players
                                           ? sim::NOBODY
                                           : static_cast<std::uint8_t>(owner_patch % (players + 1));
            const bool tree = !water && rng.below(100) < 8;
            g.height[i] = height;
            // Land gets one of eight multiples of 4, from 4 to 32; 0 is kept for water.
            g.ground[i] = water ? 0 : static_cast<std::uint8_t>(4 + patch(seed, x, y, 16) % 8 * 4);
            g.object[i] = tree ? static_cast<std::uint8_t>(1 + rng.below(40)) : 0;
            g.resource[i] = patch(seed + 1, x, y, 8) % 5 == 0 ? static_cast<std::uint8_t>(1 + rng.below(4))
                                                              : std::uint8_t{0};
            g.owner[i] = owner;
            g.land_flags[i] = std::uint8_t{water};
            const bool trail = !water && (x % 37 == 0 || y % 41 == 0);
            w.wear[i] = trail ? static_cast<std::uint8_t>(1 + rng.below(200)) : std::uint8_t{0};
            w.explored[i] = owner == sim::NOBODY && patch(seed + 2, x, y, 32) % 3 == 0 ? std::uint8_t{0}
                                                                                       : std::uint8_t{0xff};
            // The remainder keeps the shift within the byte: owner 2 gives 4.
            w.seen[i] = owner == sim::NOBODY ? std::uint8_t{0} : static_cast<std::uint8_t>(1u << owner % 8);
            w.territory[i] = owner;
            w.claimed[i] = owner != sim::NOBODY;
            w.blocked[i] = water || tree;
            w.no_build[i] = std::uint16_t{w.blocked[i]};
            w.regions[i] =
                water ? sim::NO_REGION : static_cast<std::uint32_t>(patch(seed + 3, x, y, 128) % 7);
            // Water implies a height under 70, so the difference is at least 1: height 69 gives 1
            // and height 20 gives 50.
            w.water_info[i] = water ? static_cast<std::uint16_t>(70 - height) : std::uint16_t{0};
            w.water_regions[i] = water ? std::uint32_t{0} : sim::NO_REGION;
            w.ship_blocked[i] = !water;
            w.dark[i] = patch(seed + 4, x, y, 32) % 17 == 0;
            // The growth value and the list are set together, for about one tree in four. The
            // indices come out ascending and without duplicates.
            if (tree && rng.below(4) == 0) {
                w.growth[i] = static_cast<std::uint16_t>(rng.below(3000));
                w.growing.push_back(static_cast<std::uint32_t>(i));
            } else {
                w.growth[i] = 0;
            }
        }
    }
}

}  // namespace

sim::World random_world(const WorldShape& shape, std::uint64_t seed) {
    TestRng rng(seed);
    // At least one cell and one player, so that the draws of cells and player indices below have
    // something to choose from.
    const std::uint16_t side = std::max<std::uint16_t>(shape.side, 1);
    sim::World w = sim_world(side, std::max<std::size_t>(shape.players, 1));
    const std::size_t cells = w.grid.cells();
    if (shape.smooth_layers) {
        smooth_layers(w, rng);
    } else {
        // Unrelated noise, one byte per cell: here an owner or a height says nothing about the
        // other layers.
        for (std::vector<std::uint8_t>* layer :
             {&w.grid.height, &w.grid.ground, &w.grid.object, &w.grid.resource, &w.grid.owner,
              &w.grid.land_flags, &w.explored, &w.seen, &w.wear})
            *layer = rng.bytes(cells);
        w.water_info.assign(cells, 0);
        if (shape.every_record) noisy_layers(w, rng);
    }
    // Dropping 20 bits keeps the tick under 2 to the 44th, which leaves room to add delays without
    // wrapping.
    w.tick = rng.next() >> 20;
    random_fill(w.rng, rng);
    const auto players = static_cast<std::uint32_t>(w.players.size());
    for (sim::Player& p : w.players) {
        // The fill comes first because it covers the whole player; the start cell and the number
        // of groups then replace its random values.
        random_fill(p, rng);
        p.start = cell(rng, side);
        p.groups.resize(sim::GROUPS);
    }
    auto on_map = [&](grid::Pos& p) { p = cell(rng, side); };

    w.veskers = listed<sim::Vesker>(rng, shape.veskers, [&](sim::Vesker& v) {
        v.id = w.new_id();
        v.player = static_cast<std::uint8_t>(rng.below(players));
        on_map(v.pos);
        // The + 1 makes max_path itself reachable: 5 gives lengths from 0 to 5.
        v.path.resize(rng.below(static_cast<std::uint32_t>(shape.max_path) + 1));
        for (grid::Pos& p : v.path)
            on_map(p);
        // The draw lies in 0 to 99, so 0 percent never gives a job and 100 always does.
        if (rng.below(100) < shape.job_percent) {
            random_fill(v.job.emplace(), rng);
            on_map(v.job->anchor);
            if (v.job->target) on_map(*v.job->target);
        } else {
            v.job.reset();
        }
        if (v.home) on_map(*v.home);
    });
    w.buildings = listed<sim::Building>(rng, shape.buildings, [&](sim::Building& b) {
        b.id = w.new_id();
        b.player = static_cast<std::uint8_t>(rng.below(players));
        on_map(b.pos);
        if (b.site) b.site->plan = rng.bytes(31 * 31);
        if (b.work_center) on_map(*b.work_center);
        // A temple's next slot is one of its six.
        if (auto* t = b.dark ? std::get_if<sim::dark_house::Temple>(&*b.dark) : nullptr)
            t->temple.cursor = static_cast<std::uint8_t>(t->temple.cursor % 6);
    });
    w.stacks = listed<sim::Stack>(rng, shape.stacks, [&](sim::Stack& s) {
        s.id = w.new_id();
        on_map(s.pos);
    });

    const std::size_t n = shape.queued;
    w.effects = listed<sim::Effect>(rng, n, [&](sim::Effect& e) {
        on_map(e.pos);
        if (e.to) on_map(e.to->first);
    });
    w.angels = listed<sim::Angel>(rng, n, [&](sim::Angel& a) { on_map(a.pos); });
    w.messages = listed<sim::Message>(rng, n, [&](sim::Message& m) { on_map(m.pos); });
    w.animal_spawns = listed<std::pair<std::uint8_t, grid::Pos>>(rng, n, [&](auto& e) { on_map(e.second); });
    w.herbs = listed<std::pair<grid::Pos, std::uint64_t>>(rng, n, [&](auto& e) { on_map(e.first); });
    w.signs = listed<std::pair<grid::Pos, std::uint64_t>>(rng, n, [&](auto& e) { on_map(e.first); });
    w.sounds = listed<std::pair<std::uint16_t, grid::Pos>>(rng, n, [&](auto& e) { on_map(e.second); });
    w.cut = listed<std::pair<grid::Pos, std::uint16_t>>(rng, n, [&](auto& e) { on_map(e.first); });
    w.vanishing = listed<std::pair<std::uint32_t, grid::Pos>>(rng, n, [&](auto& e) { on_map(e.second); });
    w.attack_notes = listed<std::tuple<std::uint8_t, grid::Pos, std::uint64_t>>(
        rng, n, [&](auto& e) { on_map(std::get<1>(e)); });
    w.reveals = listed<std::tuple<std::uint64_t, grid::Pos, std::uint8_t>>(
        rng, n, [&](auto& e) { on_map(std::get<1>(e)); });
    w.terrain_rings = listed<std::tuple<std::uint64_t, grid::Pos, std::uint8_t, std::uint8_t>>(
        rng, n, [&](auto& e) { on_map(std::get<1>(e)); });

    // The crowd as a walking pass leaves it: every vesker registered on its cell.
    w.crowd.count.assign(cells, 0);
    w.crowd.first.assign(cells, sim::crowd::Crowd::NONE);
    // The crowd is given a vesker's place in the list, not its id, under the row-major cell index:
    // side 64 and position (3, 2) give 131.
    for (std::size_t i = 0; i < w.veskers.size(); ++i)
        w.crowd.add(w.veskers[i].pos.x + std::size_t{side} * w.veskers[i].pos.y, i);
    for (sim::Ring& ring : w.history.rings) {
        random_fill(ring.period, rng);
        random_fill(ring.count, rng);
        ring.samples.resize(sim::RING_SAMPLES);
        for (sim::Sample& s : ring.samples) {
            random_fill(s.tick, rng);
            s.players.resize(w.players.size());
            for (sim::Values& v : s.players) {
                random_fill(v.fixed, rng);
                v.goods.resize(shape.goods);
                for (std::uint32_t& g : v.goods)
                    random_fill(g, rng);
            }
        }
    }
    w.script_ui = listed<sim::script::ScriptUi>(rng, shape.script_ui, [](auto&) {});
    w.script_events = listed<sim::script::ScriptEvent>(rng, n, [](auto&) {});
    w.game_events = listed<sim::GameEvent>(rng, n, [](auto&) {});
    random_fill(w.script_selection, rng);
    random_fill(w.ai, rng);
    random_fill(w.mode, rng);
    // The extra records come before fit_tasks, which also fits the vehicles, computer players,
    // fliers and unit grid they bring.
    if (shape.every_record) every_record(w, rng, n, side);
    fit_tasks(w, rng, side);
    return w;
}

}  // namespace qx::testkit

#include "qx/testkit/world_builder.hpp"

#include <algorithm>
#include <utility>

#include "qx/sim/world_record.hpp"
#include "qx/testkit/random_value.hpp"
#include "qx/testkit/sim_rules.hpp"

namespace qx::testkit {

namespace grid = sim::grid;

namespace {

grid::Pos cell(TestRng& rng, std::uint16_t side) {
    return {static_cast<std::uint16_t>(rng.below(side)), static_cast<std::uint16_t>(rng.below(side))};
}

// A list of `n` random elements whose cells lie on the map.
template <class T, class FixCells>
std::vector<T> listed(TestRng& rng, std::size_t n, FixCells&& fix) {
    std::vector<T> out(n);
    for (T& e : out) {
        random_fill(e, rng);
        fix(e);
    }
    return out;
}

}  // namespace

sim::World random_world(const WorldShape& shape, std::uint64_t seed) {
    TestRng rng(seed);
    const std::uint16_t side = std::max<std::uint16_t>(shape.side, 1);
    sim::World w = sim_world(side, std::max<std::size_t>(shape.players, 1));
    const std::size_t cells = w.grid.cells();
    for (std::vector<std::uint8_t>* layer :
         {&w.grid.height, &w.grid.ground, &w.grid.object, &w.grid.resource, &w.grid.owner, &w.grid.land_flags,
          &w.explored, &w.seen, &w.wear})
        *layer = rng.bytes(cells);
    w.water_info.assign(cells, 0);
    w.tick = rng.next() >> 20;
    random_fill(w.rng, rng);
    const auto players = static_cast<std::uint32_t>(w.players.size());
    for (sim::Player& p : w.players) {
        random_fill(p, rng);
        p.start = cell(rng, side);
        p.groups.resize(sim::GROUPS);
    }
    auto on_map = [&](grid::Pos& p) { p = cell(rng, side); };

    w.veskers = listed<sim::Vesker>(rng, shape.veskers, [&](sim::Vesker& v) {
        v.id = w.new_id();
        v.player = static_cast<std::uint8_t>(rng.below(players));
        on_map(v.pos);
        v.path.resize(rng.below(static_cast<std::uint32_t>(shape.max_path) + 1));
        for (grid::Pos& p : v.path)
            on_map(p);
        if (rng.below(100) < shape.job_percent) {
            random_fill(v.job.emplace(), rng);
        } else {
            v.job.reset();
        }
    });
    w.buildings = listed<sim::Building>(rng, shape.buildings, [&](sim::Building& b) {
        b.id = w.new_id();
        b.player = static_cast<std::uint8_t>(rng.below(players));
        on_map(b.pos);
        if (b.site) b.site->plan = rng.bytes(31 * 31);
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
    return w;
}

}  // namespace qx::testkit

// Dark land: 40 dark gardeners seeding light land and 40 gardeners healing dark land on a 256 x 256 map
// whose western half is dark; the first 1,000 ticks of their searches, walks, shadow herbs and healing.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "qx/sim/world.hpp"
#include "qx/testkit/sim_rules.hpp"

namespace {

using qx::sim::World;

constexpr std::uint8_t DARK_GARDENER = 10, GARDENER = 11;
constexpr std::uint8_t HERB = 50, TREE = 51, DARK_TREE = 52, MUSHROOM = 53;
constexpr std::uint16_t SEED_ANIM = 60, BEAT_ANIM = 61, WORK_ANIM = 62;
constexpr std::uint16_t SIDE = 256;
// EACH counts per kind, so the map holds 80 units.
constexpr int EACH = 40, TICKS = 1000;

// The kinds, objects and animations get their roles only here; the world built by `gardeners` uses
// the same constants, so both must change together.
std::shared_ptr<qx::testkit::SimRules> dark_land_rules() {
    auto r = std::make_shared<qx::testkit::SimRules>();
    r->carrier_kind = 1;
    r->free_kind = 3;
    r->dark_gardener_kind = DARK_GARDENER;
    r->sent_kinds = {.gardener = GARDENER, .dark_gardener = DARK_GARDENER};
    r->unit_kind[GARDENER] = 7;
    r->unit_kind[DARK_GARDENER] = 1;
    r->set_roaming({GARDENER, DARK_GARDENER});
    r->shadow_herb = HERB;
    // The two tables are inverse: 51 turns into 52 on dark land and 52 back into 51 on light land.
    r->dark_variants[TREE] = DARK_TREE;
    r->light_variants[DARK_TREE] = TREE;
    r->dark_land_objects[DARK_TREE] = true;
    r->dark_land_objects[MUSHROOM] = true;
    r->dark_mushrooms = {MUSHROOM};
    r->seed_anim = SEED_ANIM;
    r->beat_mushroom_anim = BEAT_ANIM;
    r->garden_work_anim = WORK_ANIM;
    r->set_anim_length(SEED_ANIM, 12);
    r->set_anim_length(BEAT_ANIM, 12);
    r->set_anim_length(WORK_ANIM, 31);
    return r;
}

// Builds the one start world that each iteration clones. The object patterns are plain arithmetic
// and the random state is fixed, so every run starts alike.
World gardeners() {
    World w = qx::testkit::sim_world(SIDE, 2);
    w.rules = dark_land_rules();
    w.rng.state = 0xDA4C;
    for (std::uint16_t y = 0; y < SIDE; ++y)
        for (std::uint16_t x = 0; x < SIDE; ++x) {
            const std::size_t i = w.grid.index(x, y);
            const bool west = x < SIDE / 2;
            w.dark[i] = west;
            // 7 and 23 share no factor, so along a row every 23rd cell gets a tree: in row 0 at x
            // = 0, 23, 46 and so on, dark for x up to 127 and light from 138.
            if ((x * 7 + y * 11) % 23 == 0) w.grid.object[i] = west ? DARK_TREE : TREE;
            // Runs after the trees and wins where both patterns meet: cell (0, 0) first gets a
            // dark tree, then a mushroom.
            if (west && (x * 5 + y * 3) % 41 == 0) w.grid.object[i] = MUSHROOM;
        }
    w.update_regions();
    // Both kinds along the border, in rows 6 cells apart: the gardeners on the dark side, the dark
    // gardeners on the light side, each working an area a few cells into the other's land.
    for (int k = 0; k < EACH; ++k) {
        // Rows run from 8 to 8 + 39 * 6 = 242, inside the map's 256.
        const auto y = static_cast<std::uint16_t>(8 + k * 6);
        // The border lies between columns 127 and 128. Columns 124 and 131 are each four steps
        // from the nearest column of the other land.
        const std::uint16_t west = SIDE / 2 - 4, east = SIDE / 2 + 3;
        const std::uint32_t healer = w.add_vesker(GARDENER, 0, west, y);
        const std::uint32_t seeder = w.add_vesker(DARK_GARDENER, 1, east, y);
        // `add_vesker` returns an id, not an index, so the two new units are looked up by id. The
        // search grows with each pair but runs outside the timing.
        for (auto& v : w.veskers.all()) {
            // The task is set directly, with no command sent; the centre and current cell are both
            // the unit's own, and both kinds start in the same phase with the same timer.
            if (v.id == healer)
                v.task = qx::sim::task::Heal{.center = {west, y}, .cell = {west, y}, .phase = 2, .timer = 1};
            if (v.id == seeder)
                v.task = qx::sim::task::Seed{.center = {east, y}, .cell = {east, y}, .phase = 2, .timer = 1};
        }
    }
    return w;
}

void BM_DarkLand_Map256_Gardeners40(benchmark::State& state) {
    const World start = gardeners();
    std::uint32_t flips = 0;
    std::size_t herbs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        World w = start.clone();
        // The version may already have moved during the setup, so only its growth over the run is
        // counted.
        const std::uint32_t before = w.dark_version;
        state.ResumeTiming();
        for (int t = 0; t < TICKS; ++t)
            w.step();
        state.PauseTiming();
        // Overwritten in each iteration, so the counters show the last run, not a sum.
        flips = w.dark_version - before;
        herbs = w.herbs.size();
        benchmark::DoNotOptimize(w.veskers.data());
        state.ResumeTiming();
    }
    // Guards the figure: a run in which the dark land never changed would time idle gardeners.
    if (flips == 0) state.SkipWithError("no cell ever changed");
    // Ticks, not iterations, make the rate: two iterations count as 2,000 ticks over the timed
    // seconds.
    state.counters["ticks_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * TICKS, benchmark::Counter::kIsRate);
    state.counters["flips"] = static_cast<double>(flips);
    state.counters["herbs"] = static_cast<double>(herbs);
}
BENCHMARK(BM_DarkLand_Map256_Gardeners40)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

// Explorers: 200 pioneers and 100 geologists sent over a 256 x 256 map with four mountain ranges; the first
// 1,000 ticks of their search, walks, land claims and reports. A geologist's search may look at 57 x 64
// spiral cells in one call.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>

#include "qx/sim/world.hpp"
#include "qx/testkit/sim_rules.hpp"

namespace {

using qx::sim::World;

constexpr std::uint8_t PIONEER = 10, GEOLOGIST = 11;
constexpr std::uint16_t WORK_ANIM = 50;
// Four repeats of a 64-row pattern fit into this side. The band arithmetic in explorers() counts
// on that, so a smaller side would put units off the map.
constexpr std::uint16_t SIDE = 256;
constexpr int PIONEERS = 200, GEOLOGISTS = 100, TICKS = 1000;
// Mountain ground (class 2) in rows 32..63 of every 64.
constexpr std::uint8_t MOUNTAIN = 0x20;

std::shared_ptr<qx::testkit::SimRules> explore_rules() {
    auto r = std::make_shared<qx::testkit::SimRules>();
    r->carrier_kind = 1;
    r->free_kind = 3;
    r->sent_kinds = {.geologist = GEOLOGIST, .pioneer = PIONEER};
    r->specialist_kinds = {0, GEOLOGIST, 0, PIONEER, 0};
    r->unit_kind[PIONEER] = 7;
    r->unit_kind[GEOLOGIST] = 7;
    r->set_roaming({PIONEER, GEOLOGIST});
    for (std::uint8_t s = 0; s < 16; ++s)
        r->sign_objects.push_back(static_cast<std::uint8_t>(100 + s));
    qx::sim::WorkerRule work;
    work.steps = {qx::sim::JobStep{.anim = WORK_ANIM, .duration = 0},
                  qx::sim::JobStep{.anim = WORK_ANIM, .duration = 6}};
    // All five entries get the same work, so the load does not depend on which of them a player
    // uses.
    r->worker_rules.resize(5);
    for (auto& race : r->worker_rules) {
        race[PIONEER] = work;
        race[GEOLOGIST] = work;
    }
    r->set_anim_length(WORK_ANIM, 8);
    return r;
}

// The order matters: the ground is painted before update_regions(), and units are added and sent
// only once the regions exist. The fixed random state gives each run the same starting world.
World explorers() {
    World w = qx::testkit::sim_world(SIDE, 2);
    w.rules = explore_rules();
    w.players[0].team = 0;
    w.players[1].team = 1;
    w.rng.state = 0x5EED;
    for (std::uint16_t y = 0; y < SIDE; ++y)
        for (std::uint16_t x = 0; x < SIDE; ++x) {
            const std::size_t i = w.grid.index(x, y);
            if (y % 64 >= 32) w.grid.ground[i] = MOUNTAIN;
            // The high four bits hold 0 to 5 and the low four bits 0 to 15. For x = 10, y = 40
            // that is 590 % 6 = 2 and 50 % 16 = 2, so 0x22.
            w.grid.resource[i] = static_cast<std::uint8_t>(((x * 7 + y * 13) % 6) << 4 | (x + y) % 16);
            if (x < 24) w.territory[i] = 0;
        }
    w.update_regions();
    // Pioneers on the plains, geologists on the mountains, each sent a little way along its band.
    for (int k = 0; k < PIONEERS + GEOLOGISTS; ++k) {
        const bool geologist = k >= PIONEERS;
        const int n = geologist ? k - PIONEERS : k;
        const auto x = static_cast<std::uint16_t>(8 + (n % 20) * 12);
        // Twenty units share a row, and successive rows go to successive bands. After 80 units the
        // bands repeat, four rows further down. Geologist n = 50 gets x = 8 + 10 * 12 = 128 and y
        // = 2 * 64 + 40 = 168. The offsets stay small enough that start and target lie on the same
        // kind of ground.
        const auto band = static_cast<std::uint16_t>((n / 20) % 4 * 64 + (geologist ? 40 : 8));
        const auto y = static_cast<std::uint16_t>(band + (n / 80) * 4);
        const std::uint32_t id =
            w.add_vesker(geologist ? GEOLOGIST : PIONEER, static_cast<std::uint8_t>(k % 2), x, y);
        const std::uint32_t ids[] = {id};
        const auto to_x = static_cast<std::uint16_t>(std::min<int>(x + 6, SIDE - 1));
        (void)w.send(static_cast<std::uint8_t>(k % 2), ids, to_x, static_cast<std::uint16_t>(y + 2), false);
    }
    return w;
}

// The world is built once and cloned with the clock stopped, so only the 1,000 steps are timed and
// each iteration starts from the same state.
void BM_Explore_Map256_Pioneers200_Geologists100(benchmark::State& state) {
    const World start = explorers();
    std::size_t signs = 0;
    std::uint32_t claims = 0;
    for (auto _ : state) {
        state.PauseTiming();
        World w = start.clone();
        // The clone carries the version reached during setup, so only the difference counts as
        // claims.
        const std::uint32_t before = w.territory_version;
        state.ResumeTiming();
        for (int t = 0; t < TICKS; ++t)
            w.step();
        state.PauseTiming();
        signs = w.signs.size();
        claims = w.territory_version - before;
        benchmark::DoNotOptimize(w.veskers.data());
        state.ResumeTiming();
    }
    // Without signs or claims the run would have timed idle units, so it is reported as an error
    // instead of a speed.
    if (signs == 0 || claims == 0) state.SkipWithError("the explorers never worked");
    state.counters["ticks_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * TICKS, benchmark::Counter::kIsRate);
    state.counters["signs"] = static_cast<double>(signs);
    state.counters["claims"] = static_cast<double>(claims);
}
BENCHMARK(BM_Explore_Map256_Pioneers200_Geologists100)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

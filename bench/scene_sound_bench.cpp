// The scene's sound cues on a 256 x 256 world of 4 players with 5,000 veskers (half of them standing at a
// work animation with two job sounds, the others walking), 1,000 buildings of two sound patches each (one
// periodic, one running) and 64 queued world sounds, under the fog for a player who sees half the map.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "qx/render/scene.hpp"
#include "qx/testkit/data_folder.hpp"
#include "qx/testkit/sim_rules.hpp"
#include "qx/testkit/sprite_writer.hpp"

namespace {

using qx::render::scene::MapScene;
namespace rules = qx::data::rules;
namespace ps = qx::sim::patch_state;

constexpr std::uint16_t SIDE = 256;

MapScene sound_scene() {
    MapScene s;
    s.world = qx::testkit::sim_world(SIDE, 4);
    s.size = SIDE;
    s.fog = true;
    s.view_player = 0;
    const std::size_t n = std::size_t{SIDE} * SIDE;
    for (std::size_t i = 0; i < n; ++i)
        s.world.seen[i] = (i % SIDE) < SIDE / 2 ? 1 : 0;

    rules::PatchRule periodic;
    periodic.sound = rules::PatchSoundRule{7, 0, 50};
    periodic.ticks = 10;
    periodic.job = 3;
    periodic.mode = 2;
    rules::PatchRule running;
    running.sound = rules::PatchSoundRule{8, 2, 100};
    running.job = 4;
    running.slot = 1;
    rules::BuildingRule rule;
    rule.patches = {periodic, running};
    auto table = std::make_shared<rules::Rules>();
    for (std::uint8_t race = 0; race < 4; ++race) {
        table->building_rules[race] = {rule, rule, rule};
        s.direction_frames[{race, 3}] = {10, 14};
        s.direction_frames[{race, 4}] = {20, 26};
        s.world.players[race].race = race;
    }
    s.tables = table;

    for (std::uint32_t i = 0; i < 1000; ++i) {
        qx::sim::Building b;
        b.id = i + 1;
        b.kind = static_cast<std::uint8_t>(i % 3);
        b.player = static_cast<std::uint8_t>(i % 4);
        b.race = b.player;
        b.pos = {static_cast<std::uint16_t>((i * 7) % SIDE), static_cast<std::uint16_t>((i * 13) % SIDE)};
        b.patches = {ps::Resting{}, ps::Running{i % 17}};
        s.world.buildings.push_back(b);
    }
    // Vesker sets of 4 jobs, 6 directions of 8 frames; job 2 sounds at frames 1 and 5.
    for (std::uint32_t race = 0; race < 4; ++race)
        s.frames.sets.emplace(20 + race, *qx::testkit::uniform_sprite_set(4, 6, 8).open());
    s.job_sounds[2] = {{5, 1}, {6, 5}};
    for (std::uint32_t i = 0; i < 5000; ++i) {
        qx::sim::Vesker v;
        v.id = 2000 + i;
        v.pos = {static_cast<std::uint16_t>(i % SIDE), static_cast<std::uint16_t>((i * 37) % SIDE)};
        v.player = static_cast<std::uint8_t>(i % 4);
        v.anim = 2;
        v.anim_ticks = static_cast<std::uint16_t>(i / 2 % 8);
        if (i % 2 == 1) {
            v.path = {{static_cast<std::uint16_t>((v.pos.x + 1) % SIDE), v.pos.y}};
            v.step_len = 9;
            v.progress = 3;
        }
        s.world.veskers.push_back(v);
    }
    for (std::uint16_t i = 0; i < 64; ++i)
        s.world.sounds.emplace_back(i, qx::sim::grid::Pos{static_cast<std::uint16_t>(i * 4), i});
    return s;
}

void BM_SoundCues_Veskers5000_Buildings1000(benchmark::State& state) {
    MapScene s = sound_scene();
    std::size_t cues = 0;
    for (auto _ : state) {
        ++s.world.tick;
        const auto out = s.sound_cues();
        cues += out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["cues"] = benchmark::Counter(double(cues), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SoundCues_Veskers5000_Buildings1000)->Unit(benchmark::kMicrosecond);

}  // namespace

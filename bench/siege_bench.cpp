// Siege: 50 forts of one player on a 256 x 256 map, each with a full garrison of bowmen, attacked by 1,000
// swordsmen, bowmen and axe warriors and 40 war machines of the other; the first 2,000 ticks. The war
// machines drive up to the forts, aim every 30 ticks and fire; the soldiers walk in and fight; the forts'
// own steps (garrison visits, doors, towers) run as far as they are built.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <memory>

#include "qx/sim/military/combat.hpp"
#include "qx/sim/world.hpp"
#include "qx/testkit/sim_rules.hpp"

namespace {

using qx::sim::World;
namespace vehicle_kind = qx::sim::vehicle_kind;

constexpr std::uint8_t SWORDSMAN = 20, BOWMAN = 21, AXE = 24, FORT = 46, AMMO = 4;
constexpr std::uint16_t FIGHT_ANIM = 40, SHOOT_ANIM = 41, ANGEL_ANIM = 43;
constexpr std::uint16_t SIDE = 256;
constexpr int FORTS = 50, FORT_COLUMNS = 10, ARMY = 1000, MACHINES = 40, TICKS = 2000;
constexpr std::uint8_t FORT_PLACES = 5, MACHINE_AMMO = 40;

std::shared_ptr<qx::testkit::SimRules> siege_rules() {
    auto r = std::make_shared<qx::testkit::SimRules>();
    r->set_fighter(SWORDSMAN, qx::sim::combat::SWORDSMAN, 2);
    r->set_fighter(BOWMAN, qx::sim::combat::BOWMAN, 3);
    r->set_fighter(AXE, qx::sim::combat::AXE_WARRIOR, 4);
    r->set_unit_values(SWORDSMAN, {.health = 100, .damage = 10});
    r->set_unit_values(BOWMAN, {.health = 80, .damage = 8});
    r->set_unit_values(AXE, {.health = 100, .damage = 14});
    r->set_fight_anims(SWORDSMAN, FIGHT_ANIM, std::nullopt);
    r->set_fight_anims(AXE, FIGHT_ANIM, std::nullopt);
    r->set_fight_anims(BOWMAN, FIGHT_ANIM, SHOOT_ANIM);
    r->set_anim_length(FIGHT_ANIM, 8);
    r->set_anim_length(SHOOT_ANIM, 10);
    r->set_anim_length(ANGEL_ANIM, 20);
    r->angel_anims = {ANGEL_ANIM, ANGEL_ANIM, ANGEL_ANIM};
    for (const std::uint8_t k : {SWORDSMAN, BOWMAN, AXE}) {
        r->soldier[k] = true;
        r->sendable[k] = true;
    }
    r->set_roaming({SWORDSMAN, BOWMAN, AXE});
    r->garrison_kinds = {SWORDSMAN, SWORDSMAN, SWORDSMAN, BOWMAN, BOWMAN, BOWMAN};
    r->garrison_class[BOWMAN] = 1;
    qx::sim::BuildingRule& fort = r->add_building(0, FORT);
    fort.footprint = {{0, 0}, {1, 0}, {0, -1}};
    fort.core = {{0, 0}};
    fort.soldier_places = FORT_PLACES;
    fort.garrison_places.assign(FORT_PLACES, qx::sim::GarrisonPlace{.top = true});
    fort.conquerable = true;
    fort.hit_points = 200;
    fort.door = qx::sim::grid::Offset{0, 1};
    fort.builder_slots = {{.dx = 0, .dy = 2, .kind = 2}, {.dx = 2, .dy = 0, .kind = 1}};
    fort.strength = {10, 20, 5};
    fort.military = true;
    r->name_of(FORT) = "BUILDING_CASTLE";
    r->set_vehicle(0, vehicle_kind::WAR_MACHINE, 200, 2, 2, MACHINE_AMMO);
    qx::sim::VehicleRule& machine = r->vehicle_rules[0][vehicle_kind::WAR_MACHINE];
    machine.damage = 30;
    machine.fire_delay = 40;
    machine.armor = 5;
    r->set_ammunition(0, AMMO);
    return r;
}

// Player 1's forts stand in 5 rows of 10 in the east, player 0's army in 40 rows of 25 in the west with
// its war machines in front; every soldier is ordered to the fort column ahead of its row, every machine
// driven to within range of a fort row.
World siege() {
    World w = qx::testkit::sim_world(SIDE, 2);
    w.rules = siege_rules();
    w.players[0].team = 0;
    w.players[1].team = 1;
    w.strength = {256, 256};
    w.rng.state = 0x5EED;
    w.update_regions();
    std::array<std::uint8_t, 14> bowmen{};
    bowmen[4] = FORT_PLACES;
    for (int k = 0; k < FORTS; ++k) {
        qx::sim::Building fort;
        fort.id = w.new_id();
        fort.kind = FORT;
        fort.player = 1;
        fort.pos = {static_cast<std::uint16_t>(140 + 11 * (k % FORT_COLUMNS)),
                    static_cast<std::uint16_t>(30 + 46 * (k / FORT_COLUMNS))};
        fort.done = true;
        fort.hp = 200;
        fort.fort.door = qx::sim::Door::Up;
        fort.fort.door_hp = 50;
        w.buildings.push_back(fort);
        w.station_map_garrison(w.buildings.size() - 1, bowmen);
    }
    w.keep_map_garrisons();
    for (int k = 0; k < ARMY; ++k) {
        const auto x = static_cast<std::uint16_t>(20 + k % 25);
        const auto y = static_cast<std::uint16_t>(28 + 5 * (k / 25));
        const std::uint8_t kind = k % 10 == 9 ? AXE : k % 3 == 2 ? BOWMAN : SWORDSMAN;
        w.add_vesker(kind, 0, x, y);
    }
    for (std::size_t i = 0; i < w.veskers.size(); ++i) {
        const qx::sim::Vesker& v = w.veskers[i];
        if (v.player != 0) continue;
        w.order_soldier_at(i, 138, v.pos.y, 138, v.pos.y);
    }
    // Eight machines per fort row, each driven to a cell within 14..17 of the row's first fort.
    for (int k = 0; k < MACHINES; ++k) {
        const std::uint32_t id =
            w.add_vehicle(vehicle_kind::WAR_MACHINE, 0, 60, static_cast<std::uint16_t>(30 + 5 * k));
        const auto m = *w.vehicle_index(id);
        w.vehicles[m].ammo = MACHINE_AMMO;
        const int row_y = 30 + 46 * (k % 5);
        w.send_vehicle(m, 126, static_cast<std::uint16_t>(row_y + k / 5 - 4));
    }
    return w;
}

void BM_Siege_Map256_Forts50(benchmark::State& state) {
    const World start = siege();
    std::uint64_t shots = 0, destroyed = 0, kills = 0;
    for (auto _ : state) {
        state.PauseTiming();
        World w = start.clone();
        state.ResumeTiming();
        shots = 0;
        for (int t = 0; t < TICKS; ++t) {
            w.step();
            for (const qx::sim::Vehicle& v : w.vehicles)
                shots += v.fired == w.tick ? 1 : 0;
        }
        state.PauseTiming();
        destroyed = w.players[0].destroyed;
        kills = w.players[0].kills + w.players[1].kills;
        benchmark::DoNotOptimize(w.veskers.data());
        state.ResumeTiming();
    }
    if (shots == 0) state.SkipWithError("the war machines never fired");
    state.counters["ticks_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * TICKS, benchmark::Counter::kIsRate);
    state.counters["shots"] = static_cast<double>(shots);
    state.counters["destroyed"] = static_cast<double>(destroyed);
    state.counters["kills"] = static_cast<double>(kills);
}
BENCHMARK(BM_Siege_Map256_Forts50)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

// The economy: ticks of a world whose workplaces run their programs, whose goods keep flowing, whose
// sites are levelled, supplied and built, whose residences, strikers, barracks and ranches come and go and
// whose markets, ports and partners trade; the strike balance, workers starting their programs, one dispatch
// pass, the supply search, the levelling plan and the placement preview, all on the test kit's 256 x 256
// economy world (4 players, 2,000 units, 240 buildings, 2,000 stacks).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "qx/sim/core/command.hpp"
#include "qx/sim/economy/carrier.hpp"
#include "qx/sim/military/combat.hpp"
#include "qx/sim/nature/fliers.hpp"
#include "qx/sim/transport/vehicle.hpp"
#include "qx/sim/world.hpp"
#include "qx/testkit/command_mix.hpp"
#include "qx/testkit/economy256.hpp"
#include "qx/testkit/fixtures.hpp"
#include "tick_hashes.hpp"
#include "trade_economy.hpp"
#include "work_economy.hpp"

namespace {

using qx::sim::World;

using qx::bench::quarter;
using qx::bench::staff;

// Construction on top of the economy: per player 10 sites of 4 boards and 3 stone (every other one on
// uneven ground), 5 builders and 5 diggers; boards and stone are goods 0 and 1, which the world's stacks
// hold among the others.
struct SiteKitRules : qx::bench::WorkKitRules {
    static constexpr std::uint8_t BUILDER = 3, DIGGER = 4, SITE = 10;
    SiteKitRules() {
        builder_kind = BUILDER;
        digger_kind = DIGGER;
        material_goods = {0, 1, 2};
        auto& site = add_building(0, SITE);
        site.footprint = {{0, 0}, {1, 0}, {0, -1}};
        site.core = {{0, 0}};
        site.levelling = {{0, 0}, {1, 0}, {-1, 0}, {0, -1}, {-1, -1}, {0, 1}, {1, 1}};
        site.materials = {4, 3, 0};
        site.builder_count = 2;
    }
};

// Needs the rules of `SiteKitRules`.
void add_sites(World& w) {
    qx::testkit::TestRng rng(11);
    for (std::uint8_t p = 0; p < 4; ++p) {
        const auto [x0, y0] = quarter(p);
        int placed = 0;
        for (int tries = 0; placed < 10 && tries < 1000; ++tries) {
            const auto x = static_cast<std::uint16_t>(x0 + 8 + rng.below(112));
            const auto y = static_cast<std::uint16_t>(y0 + 8 + rng.below(112));
            if (!w.check_land_on(p, SiteKitRules::SITE, x, y, true)) continue;
            if (placed % 2 == 0)
                for (const auto& o : w.rules->building(0, SiteKitRules::SITE)->levelling)
                    w.grid.height[w.grid.index(static_cast<std::uint16_t>(x + o.dx),
                                               static_cast<std::uint16_t>(y + o.dy))] =
                        static_cast<std::uint8_t>(20 + rng.below(12));
            if (w.place_building_on(p, SiteKitRules::SITE, x, y, true)) ++placed;
        }
        for (int k = 0; k < 5; ++k) {
            w.add_vesker(SiteKitRules::BUILDER, p, static_cast<std::uint16_t>(x0 + 60 + k), y0 + 60);
            w.add_vesker(SiteKitRules::DIGGER, p, static_cast<std::uint16_t>(x0 + 60 + k), y0 + 62);
        }
    }
}

// Housing and soldiers on top: per player 4 residences of 10 beds (two full, two bringing forth new
// units) and a barracks with endless orders for swordsmen and bowmen, armed from the weapon smiths' output.
struct HousingKitRules : SiteKitRules {
    static constexpr std::uint8_t HOUSE = 11, BARRACKS = 12, SWORDSMAN = 40, BOWMAN = 41;
    HousingKitRules() {
        auto& house = add_building(0, HOUSE);
        house.footprint = {{0, 0}};
        house.beds = 10;
        auto& barracks = add_building(0, BARRACKS);
        barracks.footprint = {{0, 0}};
        barracks.barracks = true;
        recruits = {{
            {.kind = SWORDSMAN, .slot = 0, .first = qx::bench::WEAPON_A, .class_ = 0, .level = 1},
            {.kind = BOWMAN, .slot = 3, .first = qx::bench::WEAPON_B, .class_ = 1, .level = 1},
        }};
    }
};

// Needs the rules of `HousingKitRules`. The beds fall 10 short of the unskilled population, so strikes
// come as residents are born and go as the barracks turns free units into soldiers.
void add_housing(World& w) {
    for (std::uint8_t p = 0; p < 4; ++p) {
        const auto [x0, y0] = quarter(p);
        const auto building = [&](std::uint8_t kind, std::uint16_t x) -> qx::sim::Building& {
            qx::sim::Building b;
            b.id = w.new_id();
            b.kind = kind;
            b.player = p;
            b.pos = {x, static_cast<std::uint16_t>(y0 + 72)};
            b.done = true;
            w.buildings.push_back(std::move(b));
            return w.buildings.back();
        };
        for (std::uint16_t k = 0; k < 4; ++k)
            building(HousingKitRules::HOUSE, static_cast<std::uint16_t>(x0 + 14 + 24 * k)).residents =
                k < 2 ? 10 : 0;
        qx::sim::Building& barracks =
            building(HousingKitRules::BARRACKS, static_cast<std::uint16_t>(x0 + 110));
        // Any id marks the barracks as staffed; this one names no unit.
        barracks.worker = barracks.id;
        for (const auto& [dx, good] :
             {std::pair{-1, qx::bench::WEAPON_A}, std::pair{1, qx::bench::WEAPON_B}}) {
            qx::sim::Pile pile;
            pile.cell = {static_cast<std::uint16_t>(barracks.pos.x + dx), barracks.pos.y};
            pile.good = good;
            pile.input = true;
            pile.amount = 4;
            barracks.piles.push_back(pile);
        }
        w.players[p].orders.soldiers[0] = 100;
        w.players[p].orders.soldiers[3] = 100;
        std::uint32_t unskilled = 0;
        for (const qx::sim::Vesker& v : w.veskers)
            if (v.player == p && (v.kind == w.rules->carrier_kind || v.kind == w.rules->free_kind))
                ++unskilled;
        w.players[p].start_beds = unskilled - 40 - 10;
    }
}

// Ranches on top: per player an animal ranch and a donkey ranch, both fed with one of the economy's goods
// that carriers bring from the stacks; the animal ranch's meat is another economy good, which the economy's
// input piles want, so carriers take it away.
struct RanchKitRules : HousingKitRules {
    static constexpr std::uint8_t ANIMAL_RANCH = 13, DONKEY_RANCH = 14, HERDER = 30, DONKEY = 31;
    static constexpr std::uint8_t FODDER = 5, MEAT = 6;
    RanchKitRules() {
        donkey_kind = DONKEY;
        for (const auto& [kind, cls] : {std::pair{ANIMAL_RANCH, 0}, std::pair{DONKEY_RANCH, 1}}) {
            auto& ranch = add_building(0, kind);
            ranch.footprint = {{0, 0}};
            ranch.building_class = static_cast<std::uint8_t>(cls);
            ranch.worker = HERDER;
            ranch.job_pause = 20;
            qx::sim::JobStep fetch, feed, check_in;
            fetch.kind = qx::sim::StepKind::GetGood;
            fetch.good = FODDER;
            feed.kind = qx::sim::StepKind::Work;
            feed.duration = 150;
            check_in.kind = qx::sim::StepKind::CheckIn;
            ranch.work_programs = {qx::sim::Program{
                .steps = {fetch, feed, check_in}, .goods = {}, .search = {qx::sim::Search::Workshop, 0}}};
            ranch.programs = 1;
            // One yard patch per animal.
            ranch.patches.assign(6, qx::sim::PatchRule{});
        }
    }
};

// Needs the rules of `RanchKitRules`. The ranches stand between the residences.
void add_ranches(World& w) {
    for (std::uint8_t p = 0; p < 4; ++p) {
        const auto [x0, y0] = quarter(p);
        for (const auto& [kind, x] :
             {std::pair{RanchKitRules::ANIMAL_RANCH, 26}, std::pair{RanchKitRules::DONKEY_RANCH, 50}}) {
            qx::sim::Building b;
            b.id = w.new_id();
            b.kind = kind;
            b.player = p;
            b.pos = {static_cast<std::uint16_t>(x0 + x), static_cast<std::uint16_t>(y0 + 72)};
            b.done = true;
            b.staffed = true;
            b.animals = 1;  // as placed
            b.patches = w.patches_for(p, kind);
            const auto pile = [&](std::int32_t dx, std::uint8_t good, bool input) {
                qx::sim::Pile q;
                q.cell = {static_cast<std::uint16_t>(b.pos.x + dx), b.pos.y};
                q.good = good;
                q.input = input;
                q.amount = input ? 4 : 0;
                b.piles.push_back(q);
            };
            pile(-1, RanchKitRules::FODDER, true);
            if (kind == RanchKitRules::ANIMAL_RANCH) pile(1, RanchKitRules::MEAT, false);
            staff(w, b, RanchKitRules::HERDER);
            w.buildings.push_back(std::move(b));
        }
    }
}

// A map script that takes its events every tick, and a castle per player: the lose and end checks run
// every 8 ticks after tick 140 and keep finding every player in the game.
class EventTaker : public qx::sim::script::ScriptHost {
  public:
    void tick(World& w) override { taken_ += std::exchange(w.script_events, {}).size(); }
    bool victory_check(World&) override { return false; }
    std::array<double, 9> vars() const override { return {}; }
    std::optional<qx::sim::script::SavedScript> saved() const override { return std::nullopt; }

  private:
    std::size_t taken_ = 0;
};

void add_castles_and_script(World& w) {
    for (std::uint8_t p = 0; p < 4; ++p) {
        w.players[p].team = p;
        qx::sim::Building castle;
        castle.id = w.new_id();
        castle.kind = 50;
        castle.player = p;
        castle.pos = {static_cast<std::uint16_t>(p % 2 ? 250 : 5),
                      static_cast<std::uint16_t>(p / 2 ? 250 : 5)};
        castle.done = true;
        w.buildings.push_back(castle);
    }
    w.script = qx::sim::script::ScriptSlot::make(std::make_unique<EventTaker>());
}

// Vehicles on top: per player a yard building carts without end from boards and iron bars that carriers
// bring, two carts standing with two donkeys beside them, a ferry on the fish lake and two war machines
// whose ammunition the player keeps topping up while they fire it away.
struct VehicleKitRules : RanchKitRules {
    static constexpr std::uint8_t YARD = 15, WRIGHT = 34;
    // New vehicles stand this many cells east of their yard.
    static constexpr std::int32_t LAUNCH_DX = 2;
    static constexpr std::uint8_t BOARD = 0, IRON = 3, AMMO = 4, MACHINE_AMMO = 24;
    VehicleKitRules() {
        iron_bar_good = IRON;
        ammunition = {AMMO};
        set_vehicle(0, qx::sim::vehicle_kind::CART, 100, 2, 1);
        set_vehicle(0, qx::sim::vehicle_kind::FERRY, 150, 3, 1);
        set_vehicle(0, qx::sim::vehicle_kind::WAR_MACHINE, 200, 2, 2, MACHINE_AMMO);
        auto& yard = add_building(0, YARD);
        yard.footprint = {{0, 0}};
        yard.vehicle_yard = true;
        yard.water_point = qx::sim::grid::Offset{LAUNCH_DX, 0};
        yard.worker = WRIGHT;
        const auto program = [](std::vector<qx::sim::JobStep> steps) {
            qx::sim::Program p;
            p.steps = std::move(steps);
            return p;
        };
        const auto fetch = [&](std::uint8_t good) {
            return program({qx::sim::JobStep{.duration = 3, .good = good, .kind = qx::sim::StepKind::GetGood},
                            qx::sim::JobStep{.kind = qx::sim::StepKind::CheckIn}});
        };
        yard.work_programs = {program({qx::sim::JobStep{.duration = 5, .kind = qx::sim::StepKind::Work}}),
                              fetch(BOARD), fetch(IRON)};
    }
};

// The player's yard, in the row of the residences.
qx::sim::grid::Pos yard_cell(std::uint8_t player) {
    const auto [x0, y0] = quarter(player);
    return {static_cast<std::uint16_t>(x0 + 98), static_cast<std::uint16_t>(y0 + 72)};
}

// Needs the rules of `VehicleKitRules`.
void add_vehicles(World& w) {
    namespace kind = qx::sim::vehicle_kind;
    for (std::uint8_t p = 0; p < 4; ++p) {
        const auto [x0, y0] = quarter(p);
        qx::sim::Building yard;
        yard.id = w.new_id();
        yard.kind = VehicleKitRules::YARD;
        yard.player = p;
        yard.pos = yard_cell(p);
        yard.done = true;
        yard.staffed = true;
        yard.orders[kind::CART] = 100;  // without end
        for (const auto& [dx, good] :
             {std::pair{-1, VehicleKitRules::BOARD}, std::pair{1, VehicleKitRules::IRON}}) {
            qx::sim::Pile pile;
            pile.cell = {static_cast<std::uint16_t>(yard.pos.x + dx),
                         static_cast<std::uint16_t>(yard.pos.y + 1)};
            pile.good = good;
            pile.input = true;
            pile.amount = 4;
            yard.piles.push_back(pile);
        }
        staff(w, yard, VehicleKitRules::WRIGHT);
        w.buildings.push_back(std::move(yard));
        for (std::uint16_t k = 0; k < 2; ++k) {
            const auto x = static_cast<std::uint16_t>(x0 + 60 + 4 * k),
                       y = static_cast<std::uint16_t>(y0 + 66);
            w.add_vehicle(kind::CART, p, x, y);
            w.add_vesker(RanchKitRules::DONKEY, p, x, static_cast<std::uint16_t>(y + 1));
            w.add_vehicle(kind::WAR_MACHINE, p, static_cast<std::uint16_t>(x0 + 104 + 4 * k),
                          static_cast<std::uint16_t>(y0 + 66));
        }
        w.add_vehicle(kind::FERRY, p, static_cast<std::uint16_t>(x0 + 64),
                      static_cast<std::uint16_t>(y0 + 125));
    }
    w.water();
}

qx::sim::grid::Pos launch_cell(std::uint8_t player) {
    const qx::sim::grid::Pos yard = yard_cell(player);
    return {static_cast<std::uint16_t>(yard.x + VehicleKitRules::LAUNCH_DX), yard.y};
}

// What the players and the fighting would do to the vehicles, every 16 ticks: each war machine fires a
// round away (a good's worth of shots) and its player orders it supplied; a finished cart standing on its
// yard's launch cell, where it would keep the yard from starting the next, is driven off to the cart park.
void use_vehicles(World& w) {
    if (w.tick % 16 != 0) return;
    for (std::size_t i = 0; i < w.vehicles.size(); ++i) {
        qx::sim::Vehicle& v = w.vehicles[i];
        if (v.kind == qx::sim::vehicle_kind::WAR_MACHINE) {
            v.ammo = v.ammo > 4 ? static_cast<std::uint8_t>(v.ammo - 4) : 0;
            w.supply_machine(v.player, v.id);
        } else if (v.kind == qx::sim::vehicle_kind::CART && v.yard == 0 && v.path.empty() &&
                   v.pos == launch_cell(v.player)) {
            const auto [x0, y0] = quarter(v.player);
            w.send_vehicle(i, static_cast<std::uint16_t>(x0 + 70 + 2 * (i % 10)),
                           static_cast<std::uint16_t>(y0 + 66));
        }
    }
}

// Trade on top: per player two markets sending each other goods by cart and by donkey, a port pair of
// player 2 on its sea sending goods by ship, and players 0 and 1 exchanging parcels as partners.
struct TradeKitRules : VehicleKitRules {
    TradeKitRules() { qx::bench::add_trade_rules(*this); }
};

constexpr qx::bench::TradeLayout ECONOMY_TRADE{.market_pairs = 1,
                                               .market_row = 70,
                                               .port_pairs = {0, 0, 1, 0},
                                               .port_rows = {0, 0, 121, 0},
                                               .partner_pairs = 1,
                                               .partner_row = 74,
                                               .donkeys = 6,
                                               .carts = 0};

// What a benchmark adds to the economy: wild animals and fliers, manned towers, the training step with
// explorers, or medics, priests and temples.
struct Extras {
    bool wildlife = false;
    bool towers = false;
    bool training = false;
    bool magic = false;
};

struct ExtraKitRules : TradeKitRules {
    static constexpr std::uint8_t GARDENER = 5, GEOLOGIST = 6, SABOTEUR = 7, PIONEER = 8, THIEF = 9;
    static constexpr std::uint8_t MEDIC = 42, PRIEST = 43;
    static constexpr std::uint8_t TOWER = 60, BIG_TEMPLE = 61;
    // The digger's and the geologist's tool: one of the goods the world's stacks hold.
    static constexpr std::uint8_t TOOL = 7;
    static constexpr std::uint16_t FIGHT_ANIM = 60, SHOOT_ANIM = 61, WORK_ANIM = 62;

    explicit ExtraKitRules(const Extras& extras) {
        if (extras.wildlife) add_wildlife_rules();
        if (extras.towers) add_tower_rules();
        if (extras.training) add_training_rules();
        if (extras.magic) add_magic_rules();
    }

    // Animals and fliers at amounts a game's rules might set: up to 200 animals, one in each treeless 16 x 16
    // block, half of them shy and the rest huntable, with step sounds, and forest kinds among the trees;
    // 50 birds and 20 gulls per 160 x 160 cells, birds over the blocks of fewer than 40 trees.
    void add_wildlife_rules() {
        wildlife.max_animals = 200;
        wildlife.land_pop = 100;
        wildlife.hunt_percent = 50;
        wildlife.plain_trees = 0;
        wildlife.light_trees = 40;
        wildlife.deep_trees = 120;
        wildlife.amount_birds = 50;
        wildlife.amount_seagull = 20;
        wildlife.bird_sound = qx::sim::AmbientSound{1, 10};
        wildlife.gull_sound = qx::sim::AmbientSound{2, 10};
        animals = {qx::sim::AnimalKind{.runaway = true},
                   qx::sim::AnimalKind{.huntable = true, .sound = qx::sim::AmbientSound{1, 20}},
                   qx::sim::AnimalKind{.land = 1, .huntable = true},
                   qx::sim::AnimalKind{.land = 2, .runaway = true}};
    }

    // The barracks' swordsmen and bowmen as fighters, and a tower of three inner and two top places.
    void add_tower_rules() {
        set_fighter(SWORDSMAN, qx::sim::combat::SWORDSMAN, 2);
        set_fighter(BOWMAN, qx::sim::combat::BOWMAN, 3);
        set_unit_values(SWORDSMAN, {.health = 100, .damage = 10});
        set_unit_values(BOWMAN, {.health = 80, .damage = 8});
        set_fight_anims(SWORDSMAN, FIGHT_ANIM, std::nullopt);
        set_fight_anims(BOWMAN, FIGHT_ANIM, SHOOT_ANIM);
        set_anim_length(FIGHT_ANIM, 8);
        set_anim_length(SHOOT_ANIM, 10);
        for (const std::uint8_t k : {SWORDSMAN, BOWMAN}) {
            soldier[k] = true;
            sendable[k] = true;
        }
        garrison_kinds = {SWORDSMAN, SWORDSMAN, SWORDSMAN, BOWMAN, BOWMAN, BOWMAN};
        qx::sim::BuildingRule& tower = set_places(0, TOWER, {false, false, false, true, true});
        tower.footprint = {{0, 0}};
        tower.conquerable = true;
        tower.military = true;
        tower.hit_points = 50;
        tower.door = qx::sim::grid::Offset{0, 1};
    }

    // Builders, diggers and five specialist kinds to train, with pioneers and geologists that explore.
    void add_training_rules() {
        specialist_kinds = {GARDENER, GEOLOGIST, SABOTEUR, PIONEER, THIEF};
        thief_kind = THIEF;
        set_tool(0, DIGGER, TOOL);
        set_tool(0, GEOLOGIST, TOOL);
        sent_kinds = {.geologist = GEOLOGIST, .pioneer = PIONEER};
        unit_kind[PIONEER] = 7;
        unit_kind[GEOLOGIST] = 7;
        // Beside the traders' donkeys.
        roaming[PIONEER] = true;
        roaming[GEOLOGIST] = true;
        for (std::uint8_t s = 0; s < 16; ++s)
            sign_objects.push_back(static_cast<std::uint8_t>(100 + s));
        qx::sim::WorkerRule work;
        work.steps = {qx::sim::JobStep{.anim = WORK_ANIM, .duration = 0},
                      qx::sim::JobStep{.anim = WORK_ANIM, .duration = 6}};
        worker_rules.resize(5);
        for (auto& race : worker_rules) {
            race[PIONEER] = work;
            race[GEOLOGIST] = work;
        }
        set_anim_length(WORK_ANIM, 8);
    }

    // Medics who heal the wounded, priests who cast, and a big temple that brings priests forth.
    void add_magic_rules() {
        set_fighter(MEDIC, qx::sim::combat::MEDIC, 4);
        set_unit_values(MEDIC, {.health = 60, .damage = 0, .misc = 20});
        set_fight_anims(MEDIC, FIGHT_ANIM, std::nullopt, FIGHT_ANIM);
        set_anim_length(FIGHT_ANIM, 8);
        soldier[MEDIC] = true;
        sendable[MEDIC] = true;
        medic_healings = 3;
        medic_regen_ticks = 28;
        priest_kind = PRIEST;
        big_temple_kind = BIG_TEMPLE;
        qx::sim::BuildingRule& temple = add_building(0, BIG_TEMPLE);
        temple.footprint = {{0, 0}};
        temple.door = qx::sim::grid::Offset{0, 1};
        temple.resident_interval = 1;
    }
};

// A building of the player standing finished at the cell, which is blocked.
std::uint32_t put_building(World& w, std::uint8_t player, std::uint8_t kind, qx::sim::grid::Pos at) {
    qx::sim::Building b;
    b.id = w.new_id();
    b.kind = kind;
    b.player = player;
    b.pos = at;
    b.done = true;
    b.hp = w.rules->building_hp(0, kind).value_or(1);
    w.blocked[w.grid.index(at)] = true;
    w.buildings.push_back(std::move(b));
    return w.buildings.back().id;
}

// Per player three towers beside the barracks, each with two swordsmen and two bowmen and wanting a full
// garrison: the visits mend them and recruit the barracks' soldiers.
void add_towers(World& w) {
    std::array<std::uint8_t, 14> garrison{};
    garrison[1] = 2;
    garrison[4] = 2;
    std::vector<std::uint32_t> towers;
    for (std::uint8_t p = 0; p < 4; ++p) {
        const auto [x0, y0] = quarter(p);
        for (std::uint16_t k = 0; k < 3; ++k) {
            const std::uint32_t id = put_building(
                w, p, ExtraKitRules::TOWER,
                {static_cast<std::uint16_t>(x0 + 104 + 6 * k), static_cast<std::uint16_t>(y0 + 78)});
            w.station_map_garrison(w.buildings.size() - 1, garrison);
            towers.push_back(id);
        }
    }
    w.keep_map_garrisons();
    for (const std::uint32_t id : towers)
        w.set_garrison(id, true);
    w.update_regions();
}

// Targets for the training step (a few more builders and diggers than the sites have, and specialists),
// and per player four pioneers and four geologists in a patch of free land with a mountain at the edge of
// the quarter.
void add_training(World& w, std::vector<std::uint32_t>& explorers) {
    using R = ExtraKitRules;
    for (std::uint8_t p = 0; p < 4; ++p) {
        w.players[p].targets = {{R::BUILDER, 7},  {R::DIGGER, 7},  {R::GARDENER, 2}, {R::GEOLOGIST, 2},
                                {R::SABOTEUR, 1}, {R::PIONEER, 2}, {R::THIEF, 1}};
        const auto [x0, y0] = quarter(p);
        for (std::uint16_t y = 0; y < 16; ++y)
            for (std::uint16_t x = 0; x < 16; ++x) {
                const std::size_t i = w.grid.index(static_cast<std::uint16_t>(x0 + 104 + x),
                                                   static_cast<std::uint16_t>(y0 + 2 + y));
                w.territory[i] = qx::sim::NOBODY;
                if (x >= 8) w.grid.ground[i] = 0x20;
                w.grid.resource[i] = static_cast<std::uint8_t>(((x * 7 + y * 13) % 6) << 4 | (x + y) % 16);
            }
        for (std::uint16_t k = 0; k < 8; ++k)
            explorers.push_back(w.add_vesker(k < 4 ? R::PIONEER : R::GEOLOGIST, p,
                                             static_cast<std::uint16_t>(x0 + 100),
                                             static_cast<std::uint16_t>(y0 + 4 + 2 * k)));
    }
    w.update_regions();
}

// Every 200 ticks the idle explorers are sent again, each to a cell of its patch.
void send_explorers(World& w, const std::vector<std::uint32_t>& explorers) {
    if (w.tick % 200 != 0) return;
    for (const std::uint32_t id : explorers) {
        const qx::sim::Vesker* v = w.vesker(id);
        if (!v || !v->task.is<qx::sim::task::Idle>()) continue;
        const auto [x0, y0] = quarter(v->player);
        const std::uint32_t ids[] = {id};
        const auto dx = static_cast<std::uint16_t>((id + w.tick / 200) % 16);
        (void)w.send(v->player, ids, static_cast<std::uint16_t>(x0 + 104 + dx),
                     static_cast<std::uint16_t>(y0 + 2 + (id * 5) % 16), false);
    }
}

// Per player a big temple that brings forth priests, and six medics among the barracks' soldiers.
void add_magic(World& w) {
    for (std::uint8_t p = 0; p < 4; ++p) {
        const auto [x0, y0] = quarter(p);
        put_building(w, p, ExtraKitRules::BIG_TEMPLE,
                     {static_cast<std::uint16_t>(x0 + 90), static_cast<std::uint16_t>(y0 + 78)});
        // The medics stand guard by the barracks, looking for the wounded.
        for (std::uint16_t k = 0; k < 6; ++k) {
            const auto x = static_cast<std::uint16_t>(x0 + 104 + 2 * k),
                       y = static_cast<std::uint16_t>(y0 + 75);
            w.add_vesker(ExtraKitRules::MEDIC, p, x, y);
            w.order_soldier_at(w.veskers.size() - 1, x, y, x, y);
        }
        w.players[p].mana = 50'000;
    }
    w.update_regions();
}

// What fighting and the players would do for the medics and priests, every 16 ticks: the friends within
// a medic's reach are wounded (a wound alone kills nobody), and each player's first idle priest casts
// fish, terrain or shield in turn near itself. Returns the number of medics that have healed lately.
std::size_t use_magic(World& w) {
    if (w.tick % 16 != 0) return 0;
    std::size_t healers = 0;
    for (std::size_t m = 0; m < w.veskers.size(); ++m) {
        if (w.veskers[m].kind != ExtraKitRules::MEDIC) continue;
        healers += w.veskers[m].heals_used > 0 ? 1 : 0;
        for (const std::uint32_t k : w.units.near(w.veskers[m].pos, 2)) {
            qx::sim::Vesker& v = w.veskers[k];
            if (k != m && v.player == w.veskers[m].player && v.visible)
                v.hurt = static_cast<std::uint8_t>(std::min(v.hurt + 30, 60));
        }
    }
    std::array<bool, 4> cast{};
    for (const qx::sim::Vesker& v : w.veskers) {
        if (v.kind != ExtraKitRules::PRIEST || v.player >= 4 || cast[v.player] ||
            !v.task.is<qx::sim::task::Idle>())
            continue;
        cast[v.player] = true;
        constexpr std::array<std::uint8_t, 3> SPELLS{2, 3, 4};
        w.submit(qx::sim::command::CastSpell{
            .player = v.player,
            .priest = v.id,
            .spell = SPELLS[(w.tick / 16) % SPELLS.size()],
            .at = {v.pos.x, static_cast<std::uint16_t>(v.pos.y > 6 ? v.pos.y - 6 : v.pos.y + 6)}});
    }
    return healers;
}

// Per player 167 workplaces whose workers (a third of the units) fell, plant, saw, fish, mine and smith,
// while carriers move their goods along the chains and on to the depots; residences, strikes and a
// barracks recruiting soldiers; an animal ranch and a donkey ranch; a yard building carts, carts, a ferry
// and war machines being supplied; markets, ports and partners trading; and the extras.
void run_economy(benchmark::State& state, Extras extras) {
    World w = qx::testkit::economy256();
    w.rules = std::make_shared<ExtraKitRules>(extras);
    qx::bench::add_workplaces(w, qx::bench::ECONOMY_WORKPLACES);
    add_sites(w);
    add_housing(w);
    add_ranches(w);
    add_castles_and_script(w);
    add_vehicles(w);
    qx::bench::Trading trade = qx::bench::add_trade(w, ECONOMY_TRADE);
    // Animals and fliers go where the finished world's trees and water let them.
    if (extras.wildlife) {
        w.spawn_animals();
        w.spawn_fliers(0);
    }
    if (extras.towers) add_towers(w);
    std::vector<std::uint32_t> explorers;
    if (extras.training) add_training(w, explorers);
    if (extras.magic) add_magic(w);
    // Counted from before the warm-up: a short run of a few timed ticks may see no cast.
    std::array<std::uint32_t, 4> mana_before{};
    for (std::size_t p = 0; p < 4; ++p)
        mana_before[p] = w.players[p].mana;
    qx::testkit::TestRng rng(7);
    std::uint64_t healers = 0;
    const auto churn = [&] {
        qx::testkit::economy_churn(w, rng);
        qx::bench::use_products(w);
        use_vehicles(w);
        qx::bench::use_trade(w, trade);
        if (extras.training) send_explorers(w, explorers);
        if (extras.magic) healers += use_magic(w);
    };
    const auto tick = [&] {
        churn();
        w.step();
        qx::bench::tick_hash(w);
    };
    // Past the first rush of sends and the workers' first programs, into the steady flow, and on until
    // every kind of trade transport has carried goods.
    if (!qx::bench::run_until_trading(state, w, 400, tick)) return;
    const auto [at_work, running] = qx::bench::workers_at_work(w);
    const std::uint64_t made = qx::bench::goods_made(w);
    if (running == 0 || made == 0) {
        state.SkipWithError("the workplaces run no programs: the benchmark would time an idle economy");
        return;
    }
    std::uint32_t bred = 0;
    for (const qx::sim::Building& b : w.buildings)
        if (b.kind == RanchKitRules::ANIMAL_RANCH || b.kind == RanchKitRules::DONKEY_RANCH)
            bred += b.animals - 1u;
    if (bred == 0) {
        state.SkipWithError("no ranch has bred: the benchmark would time idle ranches");
        return;
    }
    if (w.game_over) {
        state.SkipWithError("the game ended: the benchmark would time a world without its end checks");
        return;
    }
    std::size_t supplying = 0;
    for (const qx::sim::Vesker& v : w.veskers)
        supplying += v.task.is<qx::sim::task::Supply>() ? 1 : 0;
    const std::size_t vehicles_before = w.vehicles.size();
    const qx::bench::Trading::Routes arrived = trade.arrived;
    state.counters["at_work"] = static_cast<double>(at_work);
    state.counters["running"] = static_cast<double>(running);
    state.counters["supplying"] = static_cast<double>(supplying);
    state.counters["warm_ticks"] = static_cast<double>(w.tick);
    // The players' stream of commands while timed: one every 4 ticks, every variant in turn, naming the
    // units, buildings and vehicles of the warmed-up world.
    const std::vector<std::uint8_t> trained{qx::testkit::ECONOMY256_CARRIER};
    const std::vector<qx::sim::Command> commands = qx::testkit::command_mix(w, 41 * 40, 13, trained);
    const std::uint32_t territory_before = w.territory_version;
    std::size_t next = 0;
    for (auto _ : state) {
        if (w.tick % 4 == 0) w.submit(commands[next++ % commands.size()]);
        tick();
    }
    std::size_t refused = 0;
    for (const qx::sim::Outcome& o : w.outcomes)
        refused += o.result.error() != nullptr;
    state.counters["commands"] = static_cast<double>(w.outcomes.size());
    state.counters["refused"] = static_cast<double>(refused);
    state.counters["carts_built"] = static_cast<double>(w.vehicles.size() - vehicles_before);
    qx::bench::count_routes(state, trade.arrived, arrived);
    if (extras.wildlife) {
        state.counters["animals"] = static_cast<double>(w.animals.size());
        std::size_t birds = 0, gulls = 0;
        for (const auto& f : w.fliers.list) {
            birds += f.kind == qx::sim::FLIER_BIRD ? 1 : 0;
            gulls += f.kind == qx::sim::FLIER_GULL ? 1 : 0;
        }
        state.counters["birds"] = static_cast<double>(birds);
        state.counters["gulls"] = static_cast<double>(gulls);
        if (w.animals.empty() || birds == 0 || gulls == 0)
            state.SkipWithError("no animals, birds or gulls: the benchmark would time the economy alone");
    }
    if (extras.towers) {
        std::size_t inside = 0;
        for (const qx::sim::Building& b : w.buildings)
            inside += b.kind == ExtraKitRules::TOWER ? b.soldiers.size() : 0;
        state.counters["garrisoned"] = static_cast<double>(inside);
        if (inside <= 4 * 3 * 4)
            state.SkipWithError("the towers recruited nobody: the benchmark would time idle towers");
    }
    if (extras.training) {
        std::size_t specialists = 0;
        for (const qx::sim::Vesker& v : w.veskers)
            specialists += v.kind >= ExtraKitRules::GARDENER && v.kind <= ExtraKitRules::THIEF ? 1 : 0;
        state.counters["specialists"] = static_cast<double>(specialists);
        state.counters["signs"] = static_cast<double>(w.signs.size());
        state.counters["claims"] = static_cast<double>(w.territory_version - territory_before);
        if (w.signs.empty()) state.SkipWithError("the explorers never worked");
    }
    if (extras.magic) {
        std::size_t priests = 0;
        for (const qx::sim::Vesker& v : w.veskers)
            priests += v.kind == ExtraKitRules::PRIEST ? 1 : 0;
        std::uint64_t spent = 0;
        for (std::size_t p = 0; p < 4; ++p)
            spent += mana_before[p] > w.players[p].mana ? mana_before[p] - w.players[p].mana : 0;
        state.counters["priests"] = static_cast<double>(priests);
        // Medics seen having healed, summed over the looks every 16 ticks since the start.
        state.counters["healer_looks"] = static_cast<double>(healers);
        state.counters["mana_spent"] = static_cast<double>(spent);
        if (priests == 0 || spent == 0 || healers == 0)
            state.SkipWithError("no priest cast or no medic healed: the benchmark would time idle magic");
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_Tick_Economy_Map256_Players4_Veskers2000(benchmark::State& state) {
    run_economy(state, {});
}
BENCHMARK(BM_Tick_Economy_Map256_Players4_Veskers2000)->Unit(benchmark::kMicrosecond);
QX_BENCH_HASHES(BM_Tick_Economy_Map256_Players4_Veskers2000);

void BM_Tick_Economy_Map256_Players4_Veskers2000_Wildlife(benchmark::State& state) {
    run_economy(state, {.wildlife = true});
}
BENCHMARK(BM_Tick_Economy_Map256_Players4_Veskers2000_Wildlife)->Unit(benchmark::kMicrosecond);
QX_BENCH_HASHES(BM_Tick_Economy_Map256_Players4_Veskers2000_Wildlife);

// Three towers per player, 12 soldiers inside each player's, visited and recruiting.
void BM_Tick_Economy_Map256_Players4_Veskers2000_Towers12(benchmark::State& state) {
    run_economy(state, {.towers = true});
}
BENCHMARK(BM_Tick_Economy_Map256_Players4_Veskers2000_Towers12)->Unit(benchmark::kMicrosecond);
QX_BENCH_HASHES(BM_Tick_Economy_Map256_Players4_Veskers2000_Towers12);

// The training step toward targets for seven kinds, and 8 explorers per player.
void BM_Tick_Economy_Map256_Players4_Veskers2000_Training_Explorers32(benchmark::State& state) {
    run_economy(state, {.training = true});
}
BENCHMARK(BM_Tick_Economy_Map256_Players4_Veskers2000_Training_Explorers32)->Unit(benchmark::kMicrosecond);
QX_BENCH_HASHES(BM_Tick_Economy_Map256_Players4_Veskers2000_Training_Explorers32);

// 6 medics and a big temple per player, soldiers wounded and priests casting.
void BM_Tick_Economy_Map256_Players4_Veskers2000_Medics24_Temples4(benchmark::State& state) {
    run_economy(state, {.magic = true});
}
BENCHMARK(BM_Tick_Economy_Map256_Players4_Veskers2000_Medics24_Temples4)->Unit(benchmark::kMicrosecond);
QX_BENCH_HASHES(BM_Tick_Economy_Map256_Players4_Veskers2000_Medics24_Temples4);

// Every player's strike balance over 2,000 units and 240 buildings, the beds alternately 100 short and
// enough again: each round 100 units per player strike, the next round they resume.
void BM_BalanceStrike_Players4_Veskers2000(benchmark::State& state) {
    World w = qx::testkit::economy256();
    std::array<std::uint32_t, 4> unskilled{};
    for (const qx::sim::Vesker& v : w.veskers)
        ++unskilled[v.player];
    bool short_of_beds = true;
    for (auto _ : state) {
        for (std::uint8_t p = 0; p < 4; ++p) {
            w.players[p].start_beds = unskilled[p] - (short_of_beds ? 100 : 0);
            w.balance_strike(p);
        }
        short_of_beds = !short_of_beds;
        if (short_of_beds) {
            // What the arrival handling does once the strikers have stood up.
            state.PauseTiming();
            for (std::size_t i = 0; i < w.veskers.size(); ++i)
                if (std::as_const(w.veskers)[i].task.is<qx::sim::task::Strike>()) w.end_strike_now(i);
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations() * 4);
}
BENCHMARK(BM_BalanceStrike_Players4_Veskers2000)->Unit(benchmark::kMicrosecond);

// 1,000 woodcutters and foresters in the forest start their programs one after another, each on a fresh
// copy of the world: the target search, the claim and the first walk's path.
void BM_TryStart_Workers1000(benchmark::State& state) {
    World start = qx::testkit::economy256();
    start.rules = std::make_shared<qx::bench::WorkKitRules>();
    const std::vector<qx::bench::Staffed> staffed =
        qx::bench::add_workplaces(start, {175, 75, 0, 0, 0, 0, 0, 0});
    const auto start_all = [&](World& w) {
        std::size_t started = 0;
        for (const auto& s : staffed)
            started += w.try_start(s.worker, s.building) ? 1 : 0;
        return started;
    };
    World check = start.clone();
    const std::size_t started = start_all(check);
    if (started < staffed.size() / 2) {
        state.SkipWithError("most workers found nothing to do: the forest is missing");
        return;
    }
    state.counters["started"] = static_cast<double>(started);
    for (auto _ : state) {
        state.PauseTiming();
        World w = start.clone();
        state.ResumeTiming();
        benchmark::DoNotOptimize(start_all(w));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(staffed.size()));
}
BENCHMARK(BM_TryStart_Workers1000)->Unit(benchmark::kMillisecond);

// One pass of both phases over about 1,000 input-pile candidates, each time on a fresh copy of the world.
void BM_Dispatch_Candidates1000(benchmark::State& state) {
    const World start = qx::testkit::economy256();
    for (auto _ : state) {
        state.PauseTiming();
        World w = start.clone();
        state.ResumeTiming();
        w.dispatch_inputs();
        w.dispatch_surplus();
        benchmark::DoNotOptimize(w.veskers.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Dispatch_Candidates1000)->Unit(benchmark::kMicrosecond);

// The plain scan over 2,000 stacks (and the buildings' piles) and the pass's cached search side by side.
void BM_NearestSupply_Stacks2000(benchmark::State& state) {
    const World w = qx::testkit::economy256();
    qx::testkit::TestRng rng(3);
    for (auto _ : state) {
        const auto p = static_cast<std::uint8_t>(rng.below(4));
        const auto good = static_cast<std::uint8_t>(rng.below(qx::testkit::ECONOMY256_GOODS));
        const auto x = static_cast<std::uint16_t>(rng.below(256)),
                   y = static_cast<std::uint16_t>(rng.below(256));
        benchmark::DoNotOptimize(w.nearest_supply(p, good, x, y));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NearestSupply_Stacks2000)->Unit(benchmark::kMicrosecond);

void BM_NearestSupply_Cached_Stacks2000(benchmark::State& state) {
    const World w = qx::testkit::economy256();
    qx::testkit::TestRng rng(3);
    qx::sim::SupplyCache cache;
    for (auto _ : state) {
        const auto p = static_cast<std::uint8_t>(rng.below(4));
        const auto good = static_cast<std::uint8_t>(rng.below(qx::testkit::ECONOMY256_GOODS));
        const auto x = static_cast<std::uint16_t>(rng.below(256)),
                   y = static_cast<std::uint16_t>(rng.below(256));
        benchmark::DoNotOptimize(cache.nearest(w, p, good, x, y));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NearestSupply_Cached_Stacks2000)->Unit(benchmark::kMicrosecond);

// The levelling plan of a window of rows alternating between the lowest and highest heights: the
// propagation runs through the whole 31 x 31 window to its bound.
void BM_PlanSite_Worst(benchmark::State& state) {
    World w = qx::testkit::economy256();
    for (std::uint16_t y = 0; y < qx::testkit::ECONOMY256_SIDE; ++y)
        for (std::uint16_t x = 0; x < qx::testkit::ECONOMY256_SIDE; ++x)
            w.grid.height[w.grid.index(x, y)] = y % 2 == 0 ? 1 : 255;
    auto rules = std::make_shared<qx::testkit::EconomyKitRules>();
    auto& site = rules->add_building(0, 1);
    site.footprint = {{0, 0}};
    site.levelling = {{0, 0}, {0, 1}};
    w.rules = rules;
    for (auto _ : state)
        benchmark::DoNotOptimize(w.plan_site(0, 1, 64, 64));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlanSite_Worst)->Unit(benchmark::kMicrosecond);

// The placement preview of one ordinary kind (a 7-cell footprint, 19 levelling cells) over the whole map
// of hilly land.
void BM_BuildSpots_Map256(benchmark::State& state) {
    World w = qx::testkit::economy256();
    qx::testkit::TestRng rng(5);
    for (auto& h : w.grid.height)
        h = static_cast<std::uint8_t>(40 + rng.below(12));
    auto rules = std::make_shared<qx::testkit::EconomyKitRules>();
    auto& house = rules->add_building(0, 1);
    house.footprint = {{0, 0}, {1, 0}, {-1, 0}, {0, -1}, {-1, -1}, {0, 1}, {1, 1}};
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx)
            if (qx::sim::grid::distance(10, 10, static_cast<std::uint16_t>(10 + dx),
                                        static_cast<std::uint16_t>(10 + dy)) <= 2)
                house.levelling.push_back({dx, dy});
    w.rules = rules;
    for (auto _ : state)
        benchmark::DoNotOptimize(w.build_spots(0, 1));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BuildSpots_Map256)->Unit(benchmark::kMillisecond);

// Demolition of a finished building with full piles in the steady economy (2,000 units, 2,000 stacks): two
// workers at work, carriers fetching from it and bringing goods to it; every unit's task is looked at and
// every refund and pile is dropped. Each iteration demolishes it in a fresh copy of the world.
void BM_Demolish_Building(benchmark::State& state) {
    World w = qx::testkit::economy256();
    w.rules = std::make_shared<SiteKitRules>();
    add_sites(w);
    qx::testkit::TestRng rng(3);
    for (int t = 0; t < 200; ++t) {
        qx::testkit::economy_churn(w, rng);
        w.step();
    }
    // The busiest building becomes a finished type with a rule, its piles full, its workers inside.
    std::size_t busiest = 0, most = 0;
    for (std::size_t i = 0; i < w.buildings.size(); ++i) {
        std::size_t errands = 0;
        for (const auto& v : w.veskers)
            if (const auto* f = std::get_if<qx::sim::task::Fetch>(&v.task)) {
                const auto* from = std::get_if<qx::sim::source::Pile>(&f->src);
                errands += from && from->building == w.buildings[i].id ? 1 : 0;
            }
        if (w.buildings[i].done && errands > most) {
            most = errands;
            busiest = i;
        }
    }
    qx::sim::Building& b = w.buildings[busiest];
    b.kind = SiteKitRules::SITE;
    for (auto& pile : b.piles)
        pile.amount = 8;
    const std::uint32_t id = b.id;
    for (std::size_t k = 0, put = 0; k < w.veskers.size() && put < 2; ++k)
        if (w.veskers[k].task.is<qx::sim::task::Idle>() && w.veskers[k].player == b.player) {
            w.veskers[k].task = qx::sim::task::Work{id};
            w.veskers[k].visible = false;
            ++put;
        }
    std::optional<World> copy;
    for (auto _ : state) {
        state.PauseTiming();
        copy = w.clone();
        state.ResumeTiming();
        benchmark::DoNotOptimize(copy->demolish(id));
        state.PauseTiming();
        copy.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Demolish_Building)->Unit(benchmark::kMicrosecond);

}  // namespace

#pragma once

// A colony that runs by itself: a 48 x 48 land of player 0 sloping east, a forest in the north-west, rocks
// in the north-east, a finished store, start stocks of planks and stone, carriers and free units. Its 20
// buildings (woodcutters, foresters, sawmills, quarries, stores, residences) are placed by commands over
// 16,500 ticks; free units become builders, diggers and workers, the residences bring forth more.
// Header-only like the economy world: the scenario test and its benchmark build the same colony.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "qx/sim/core/assert.hpp"
#include "qx/sim/core/command.hpp"
#include "qx/sim/core/rules.hpp"
#include "qx/sim/world.hpp"
#include "qx/testkit/sim_rules.hpp"

namespace qx::testkit::colony {

inline constexpr std::uint16_t SIDE = 48;
// Vesker kinds.
inline constexpr std::uint8_t CARRIER = 1, FREE = 3, BUILDER = 5, DIGGER = 6;
inline constexpr std::uint8_t CUTTER = 20, FORESTER_UNIT = 21, SAWYER = 22, MASON = 23;
// Building kinds.
inline constexpr std::uint8_t WOODCUTTER = 7, FORESTER = 8, SAWMILL = 9, QUARRY = 10, RESIDENCE = 11,
                              STORE = 12;
// Goods: logs, and the three construction materials.
inline constexpr std::uint8_t LOG = 11, PLANK = 12, STONE = 13, GOLD = 14;
// Map objects: a tree, and rocks that shrink by one with every stone taken.
inline constexpr std::uint8_t TREE = 50, ROCK = 60, ROCK_LAST = 63;
// Start stocks.
inline constexpr std::uint32_t START_PLANKS = 40, START_STONE = 24;
// The store that stands at the start has the world's first id.
inline constexpr std::uint32_t START_STORE_ID = 1;

struct ColonyRules : SimRules {
    ColonyRules() {
        carrier_kind = CARRIER;
        donkey_kind = 2;
        free_kind = FREE;
        thief_kind = 4;
        builder_kind = BUILDER;
        digger_kind = DIGGER;
        material_goods = {PLANK, STONE, GOLD};

        object_classes[TREE] = sim::ObjectClass{.crop = true, .crop_kind = 0};
        crop_growth[TREE] = 240;
        crops.resize(7);
        crops[0] = sim::Crop{.objects = {TREE}, .growth = 240, .free_neighbours = true};
        tree_objects[1] = {TREE, std::nullopt};
        for (std::uint8_t r = ROCK; r <= ROCK_LAST; ++r)
            object_classes[r] = sim::ObjectClass{
                .stone = true, .next = r < ROCK_LAST ? std::optional<std::uint8_t>(r + 1) : std::nullopt};

        const auto step = [](sim::StepKind kind, std::int32_t duration = 1,
                             std::optional<std::uint8_t> good = std::nullopt) {
            sim::JobStep s;
            s.kind = kind;
            s.duration = duration;
            s.good = good;
            return s;
        };
        sim::JobStep home = step(sim::StepKind::GoHome, 0);
        home.dy = 1;
        const auto program = [](std::vector<sim::JobStep> steps, sim::Search search) {
            return sim::Program{.steps = std::move(steps), .goods = {}, .search = search};
        };
        using K = sim::StepKind;
        // Every building: three cells, its core at the position, a 3 x 3 levelling square, one builder.
        const auto building = [&](std::uint8_t kind,
                                  std::array<std::uint8_t, 3> materials) -> sim::BuildingRule& {
            sim::BuildingRule& b = add_building(0, kind);
            b.footprint = {{0, 0}, {1, 0}, {0, -1}};
            b.core = {{0, 0}};
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    b.levelling.push_back({dx, dy});
            b.materials = materials;
            b.builder_slots = {{.dx = 2, .dy = 1, .kind = 1}};
            b.hit_points = 40;
            return b;
        };
        const auto workplace = [&](std::uint8_t kind, std::array<std::uint8_t, 3> materials,
                                   std::uint8_t worker,
                                   std::vector<sim::Program> programs) -> sim::BuildingRule& {
            sim::BuildingRule& b = building(kind, materials);
            b.worker = worker;
            b.programs = static_cast<std::uint16_t>(programs.size());
            b.work_programs = std::move(programs);
            b.work_radius = 8;
            b.job_pause = 20;
            return b;
        };
        const auto pile = [](int dx, int dy, std::uint8_t good, bool input = false, bool storage = false) {
            return sim::PilePlace{.dx = dx, .dy = dy, .good = good, .input = input, .storage = storage};
        };
        workplace(WOODCUTTER, {3, 1, 0}, CUTTER,
                  {program({step(K::GoToTarget), step(K::WorkOnEntity, 2), step(K::WorkOnEntity, 2),
                            step(K::WorkOnEntity, 2), step(K::Gather, 1, LOG), home, step(K::PutGood, 1),
                            step(K::CheckIn)},
                           {sim::Search::Object, 0})})
            .piles = {pile(1, 1, LOG)};
        workplace(FORESTER, {3, 1, 0}, FORESTER_UNIT,
                  {program({step(K::GoToTarget), step(K::Plant, 3), home, step(K::CheckIn)},
                           {sim::Search::Plant, 0})});
        sim::Program saw = program(
            {step(K::GetGood, 1, LOG), step(K::Work, 5), step(K::PutGood, 1, PLANK), step(K::CheckIn)},
            {sim::Search::Workshop, 0});
        saw.goods = {LOG};
        workplace(SAWMILL, {4, 2, 0}, SAWYER, {saw}).piles = {pile(-1, 1, LOG, true), pile(1, 1, PLANK)};
        workplace(QUARRY, {3, 1, 0}, MASON,
                  {program({step(K::GoToTarget), step(K::WorkOnEntity, 2), step(K::WorkOnEntity, 2),
                            step(K::Gather, 1, STONE), home, step(K::PutGood, 1), step(K::CheckIn)},
                           {sim::Search::Stone, 0})})
            .piles = {pile(1, 1, STONE)};
        sim::BuildingRule& residence = building(RESIDENCE, {4, 3, 0});
        residence.beds = 6;
        residence.resident_interval = 20;
        building(STORE, {4, 2, 0}).piles = {pile(-2, 1, 0, false, true), pile(2, 1, 0, false, true),
                                            pile(2, -1, 0, false, true)};
    }
};

// The commands that build the colony: the tick each is submitted in, in tick order.
struct Order {
    std::uint64_t tick = 0;
    sim::Command command;
};

inline std::vector<Order> orders() {
    const auto place = [](std::uint64_t tick, std::uint8_t kind, std::uint16_t x, std::uint16_t y) {
        return Order{tick, sim::command::PlaceBuilding{0, kind, {x, y}}};
    };
    // The first workplaces at once, then one building every thousand ticks: more of each kind, and stores
    // and residences that take up what the workplaces make.
    return {place(1, WOODCUTTER, 10, 12),   place(1, SAWMILL, 22, 26),       place(60, QUARRY, 38, 18),
            place(400, FORESTER, 14, 20),   place(1500, RESIDENCE, 30, 30),  place(2500, WOODCUTTER, 6, 20),
            place(3500, STORE, 28, 36),     place(4500, RESIDENCE, 16, 34),  place(5500, FORESTER, 8, 28),
            place(6500, STORE, 40, 30),     place(7500, RESIDENCE, 36, 24),  place(8500, SAWMILL, 26, 20),
            place(9500, STORE, 42, 36),     place(10500, RESIDENCE, 22, 32), place(11500, QUARRY, 44, 20),
            place(12500, STORE, 30, 44),    place(13500, RESIDENCE, 12, 40), place(14500, STORE, 40, 44),
            place(15500, RESIDENCE, 6, 36), place(16500, STORE, 18, 44)};
}

// The colony at tick 0: every cell player 0's, the ground rising one step per column.
inline sim::World colony() {
    sim::World w = sim_world(SIDE, 1);
    auto rules = std::make_shared<ColonyRules>();
    w.rules = rules;
    for (std::uint16_t y = 0; y < SIDE; ++y)
        for (std::uint16_t x = 0; x < SIDE; ++x) {
            const std::size_t i = w.grid.index(x, y);
            w.territory[i] = 0;
            w.grid.height[i] = static_cast<std::uint8_t>(20 + x);
        }
    // A forest on every other cell of every third row, rocks in the north-east.
    for (std::uint16_t y = 3; y <= 24; y += 3)
        for (std::uint16_t x = 2; x <= 20; x += 2)
            w.set_object(x, y, TREE);
    for (std::uint16_t y = 2; y <= 14; y += 3)
        for (std::uint16_t x = 32; x <= 46; x += 3)
            w.set_object(x, y, ROCK);
    w.update_regions();

    sim::Building store;
    store.id = w.new_id();
    QX_ASSERT(store.id == START_STORE_ID);
    store.kind = STORE;
    store.pos = {34, 40};
    store.done = true;
    store.hp = 40;
    store.piles = w.piles_for(store);
    w.buildings.push_back(std::move(store));
    const auto core = w.grid.index(34, 40);
    w.core[core] = true;
    w.set_blocked(core, true);
    for (const auto& [dx, dy] : {std::pair{0, 0}, std::pair{1, 0}, std::pair{0, -1}})
        w.footprint[w.grid.index(static_cast<std::uint16_t>(34 + dx), static_cast<std::uint16_t>(40 + dy))] =
            true;

    for (std::uint16_t k = 0; k < START_PLANKS / 8; ++k)
        w.add_stack(PLANK, 8, {static_cast<std::uint16_t>(20 + 2 * k), 42}, 0);
    for (std::uint16_t k = 0; k < START_STONE / 8; ++k)
        w.add_stack(STONE, 8, {static_cast<std::uint16_t>(20 + 2 * k), 44}, 0);
    for (std::uint16_t k = 0; k < 6; ++k)
        w.add_vesker(CARRIER, 0, static_cast<std::uint16_t>(24 + k), 38);
    for (std::uint16_t k = 0; k < 10; ++k)
        w.add_vesker(FREE, 0, static_cast<std::uint16_t>(20 + k), 36);
    w.players[0].start = {24, 36};
    return w;
}

// Submits the orders due in the coming tick; `next` is the index of the first order not yet submitted.
inline void submit_due(sim::World& w, const std::vector<Order>& list, std::size_t& next) {
    while (next < list.size() && list[next].tick <= w.tick + 1) {
        w.submit(list[next].command);
        ++next;
    }
}

// Goods of one kind lying on the ground, on piles, or carried by units other than `maker` (whose good is
// not yet made: it counts once it is put on a pile).
inline std::uint64_t goods_loose(const sim::World& w, std::uint8_t good, std::uint8_t maker) {
    std::uint64_t n = 0;
    for (const sim::Stack& s : w.stacks)
        if (s.good == good) n += s.amount;
    for (const sim::Building& b : w.buildings)
        for (const sim::Pile& p : b.piles)
            if (p.good == good) n += p.amount;
    for (const sim::Vesker& v : w.veskers)
        if (v.carrying == good && v.kind != maker) ++n;
    return n;
}

inline std::uint64_t produced(const sim::World& w, std::uint8_t good) {
    const auto& made = w.players.at(0).produced;
    return good < made.size() ? made[good] : 0;
}

// Construction materials of one slot built into the buildings placed by the orders or delivered to their
// sites (the start store was built with nothing).
inline std::uint64_t materials_used(const sim::World& w, std::size_t slot) {
    std::uint64_t n = 0;
    for (const sim::Building& b : w.buildings) {
        if (b.id == START_STORE_ID) continue;
        n += b.site ? b.site->delivered[slot] : w.rules->materials(b.race, b.kind)[slot];
    }
    return n;
}

}  // namespace qx::testkit::colony

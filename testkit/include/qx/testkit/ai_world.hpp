#pragma once

// A small but whole economy for the computer players' tests and benchmarks: rule tables for the three light
// tribes with the build order's production chains (wood, stone, food, mines, smelting and smiths), towers and
// a castle at the classic catalog's indices, and a map with a forest, stone, a lake with fish, springs and a
// mountain of coal and iron; each player starts with a castle and a start kit.

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "qx/formats/map.hpp"
#include "qx/sim/core/setup.hpp"
#include "qx/sim/world.hpp"
#include "qx/testkit/map_writer.hpp"
#include "qx/testkit/sim_rules.hpp"

namespace qx::testkit::ai_kit {

// Vesker kinds; the soldiers, the pioneer and the geologist at the classic catalog's indices.
inline constexpr std::uint8_t FREE = 0, CARRIER = 1, BUILDER = 2, DIGGER = 3, WOODCUTTER = 4, FORESTER = 5,
                              STONECUTTER = 6, FISHER = 7, WATERMAN = 8, FARMER = 9, MILLER = 10, BAKER = 11,
                              MINER = 12, SMELTER = 13, SMITH = 14, SAWYER = 15, RECRUITER = 16;
inline constexpr std::uint8_t SWORDSMAN = 29, BOWMAN = 32, PIONEER = 47, GEOLOGIST = 49;
// Goods.
inline constexpr std::uint8_t LOG = 1, BOARD = 2, STONE = 3, GOLD = 4, FISH = 5, WATER = 6, GRAIN = 7,
                              FLOUR = 8, BREAD = 9, COAL = 10, IRON_ORE = 11, IRON = 12, AXE = 13, PICK = 14,
                              HAMMER = 15, SWORD = 16, BOW = 17;
// Map objects: trees, grain, two sizes of stone, and the geologists' signs; a rock is cut down to a big
// stone over ten stages.
inline constexpr std::uint8_t TREE = 1, GRAIN_FIELD = 2, STONE_BIG = 3, STONE_SMALL = 4, SIGN = 10, ROCK = 20;
inline constexpr std::uint8_t ROCK_STAGES = 10;
// Resource kinds in the upper four bits of a cell's resource byte (0 is fish).
inline constexpr std::uint8_t COAL_ORE = 1, IRON_VEIN = 2;
// Building kinds; the towers and the castle at the classic catalog's indices.
inline constexpr std::uint8_t WOODCUTTERHUT = 1, SAWMILL = 2, STONECUTTERHUT = 3, FORESTERHUT = 4,
                              FISHERHUT = 5, WATERWORKHUT = 6, GRAINFARM = 7, MILL = 8, BAKERY = 9,
                              COALMINE = 10, IRONMINE = 11, SMELTIRON = 12, TOOLSMITH = 13, WEAPONSMITH = 14,
                              RESIDENCESMALL = 15, RESIDENCEMEDIUM = 16, BARRACKS = 17, GUARDTOWERSMALL = 46,
                              GUARDTOWERBIG = 47, CASTLE = 50;
inline constexpr std::array<std::uint8_t, 3> LIGHT_RACES{0, 1, 2};

inline sim::JobStep job_step(sim::StepKind kind, std::int32_t duration = 1,
                             std::optional<std::uint8_t> good = std::nullopt) {
    sim::JobStep s;
    s.kind = kind;
    s.duration = duration;
    s.good = good;
    return s;
}

struct AiKitRules : SimRules {
    AiKitRules() {
        using sim::Search;
        using sim::StepKind;
        carrier_kind = CARRIER;
        builder_kind = BUILDER;
        digger_kind = DIGGER;
        free_kind = FREE;
        material_goods = {BOARD, STONE, GOLD};
        specialist_kinds = {0, GEOLOGIST, 0, PIONEER, 0};
        sent_kinds.geologist = GEOLOGIST;
        sent_kinds.pioneer = PIONEER;
        garrison_kinds = {SWORDSMAN, SWORDSMAN + 1, SWORDSMAN + 2, BOWMAN, BOWMAN + 1, BOWMAN + 2};
        for (std::uint8_t k = SWORDSMAN; k < BOWMAN + 3; ++k) {
            soldier[k] = sendable[k] = true;
            set_fighter(k, k < BOWMAN ? 2 : 3, k < BOWMAN ? 2 : 3);
            set_unit_values(k, {.health = 40, .damage = 5, .armor = 1, .misc = 0});
            garrison_class[k] = k < BOWMAN ? 0 : 1;
        }
        for (const std::uint8_t k : {PIONEER, GEOLOGIST}) {
            sendable[k] = true;
            vesker_class[k] = 7;
            unit_kind[k] = 7;
            for (const std::uint8_t race : LIGHT_RACES) {
                if (worker_rules.size() <= race) worker_rules.resize(std::size_t{race} + 1);
                sim::WorkerRule explore;
                explore.steps = {job_step(StepKind::Work, 10), job_step(StepKind::Work, 10)};
                worker_rules[race][k] = explore;
            }
        }
        set_roaming(
            {SWORDSMAN, SWORDSMAN + 1, SWORDSMAN + 2, BOWMAN, BOWMAN + 1, BOWMAN + 2, PIONEER, GEOLOGIST});
        vesker_names.resize(64);
        vesker_names[FREE] = "VESKER_NO_VESKER";
        vesker_names[CARRIER] = "VESKER_CARRIER";
        vesker_names[GEOLOGIST] = "VESKER_GEOLOGIST";
        vesker_names[PIONEER] = "VESKER_PIONEER";
        good_names = {"GOOD_NO_GOOD", "GOOD_LOG",     "GOOD_BOARD",   "GOOD_STONE", "GOOD_GOLDBAR",
                      "GOOD_FISH",    "GOOD_WATER",   "GOOD_GRAIN",   "GOOD_FLOUR", "GOOD_BREAD",
                      "GOOD_COAL",    "GOOD_IRONORE", "GOOD_IRONBAR", "GOOD_AXE",   "GOOD_PICKAXE",
                      "GOOD_HAMMER",  "GOOD_SWORD",   "GOOD_BOW"};
        iron_bar_good = IRON;
        tool_smith_kind = TOOLSMITH;
        weapon_smith_kind = WEAPONSMITH;

        // Trees fall to the woodcutters and grow from the foresters' saplings; grain grows on the farms'
        // fields; stones shrink as they are cut.
        object_classes[TREE] = sim::ObjectClass{.crop = true, .crop_kind = 0};
        standing_tree[TREE] = true;
        blocking[TREE] = 1;
        object_classes[GRAIN_FIELD] = sim::ObjectClass{.crop = true, .crop_kind = 1};
        object_classes[STONE_BIG] = sim::ObjectClass{.stone = true, .next = STONE_SMALL};
        object_classes[STONE_SMALL] = sim::ObjectClass{.stone = true, .next = 0};
        blocking[STONE_BIG] = blocking[STONE_SMALL] = 1;
        for (std::uint8_t k = 0; k < ROCK_STAGES; ++k) {
            const auto stage = static_cast<std::uint8_t>(ROCK + k);
            object_classes[stage] = sim::ObjectClass{
                .stone = true,
                .next = k + 1 < ROCK_STAGES ? static_cast<std::uint8_t>(stage + 1) : STONE_BIG};
            blocking[stage] = 1;
        }
        crops.resize(2);
        crops[0] = sim::Crop{.objects = {TREE}, .growth = 900, .free_neighbours = false, .regrows = false};
        crops[1] =
            sim::Crop{.objects = {GRAIN_FIELD}, .growth = 600, .free_neighbours = false, .regrows = false};
        crop_growth[TREE] = 900;
        crop_growth[GRAIN_FIELD] = 600;
        sign_objects = {SIGN, SIGN + 1, SIGN + 2, SIGN + 3, SIGN + 4, SIGN + 5, SIGN + 6};

        for (const std::uint8_t race : LIGHT_RACES) {
            set_tool(race, WOODCUTTER, AXE);
            set_tool(race, MINER, PICK);
            set_tool(race, SMITH, HAMMER);
            if (tool_products.size() <= race) tool_products.resize(std::size_t{race} + 1);
            if (weapon_products.size() <= race) weapon_products.resize(std::size_t{race} + 1);
            tool_products[race] = {AXE, PICK, HAMMER};
            weapon_products[race] = {SWORD, BOW};
            add_rules(race);
        }
        building_names.resize(51);
        const std::array<std::pair<std::uint8_t, const char*>, 20> names{{
            {BARRACKS, "BUILDING_BARRACKS"},
            {WOODCUTTERHUT, "BUILDING_WOODCUTTERHUT"},
            {SAWMILL, "BUILDING_SAWMILL"},
            {STONECUTTERHUT, "BUILDING_STONECUTTERHUT"},
            {FORESTERHUT, "BUILDING_FORESTERHUT"},
            {FISHERHUT, "BUILDING_FISHERHUT"},
            {WATERWORKHUT, "BUILDING_WATERWORKHUT"},
            {GRAINFARM, "BUILDING_GRAINFARM"},
            {MILL, "BUILDING_MILL"},
            {BAKERY, "BUILDING_BAKERY"},
            {COALMINE, "BUILDING_COALMINE"},
            {IRONMINE, "BUILDING_IRONMINE"},
            {SMELTIRON, "BUILDING_SMELTIRON"},
            {TOOLSMITH, "BUILDING_TOOLSMITH"},
            {WEAPONSMITH, "BUILDING_WEAPONSMITH"},
            {RESIDENCESMALL, "BUILDING_RESIDENCESMALL"},
            {RESIDENCEMEDIUM, "BUILDING_RESIDENCEMEDIUM"},
            {GUARDTOWERSMALL, "BUILDING_GUARDTOWERSMALL"},
            {GUARDTOWERBIG, "BUILDING_GUARDTOWERBIG"},
            {CASTLE, "BUILDING_CASTLE"},
        }};
        for (const auto& [kind, name] : names)
            building_names[kind] = name;
    }

    // A hut of five cells with its door below, its piles beside the door, and the builders' default place.
    sim::BuildingRule& hut(std::uint8_t race, std::uint8_t kind, std::uint8_t boards, std::uint8_t stone) {
        sim::BuildingRule& b = add_building(race, kind);
        b.footprint = {{0, 0}, {1, 0}, {0, -1}, {-1, -1}, {-1, 0}};
        b.core = {{0, 0}};
        b.levelling = b.footprint;
        b.materials = {boards, stone, 0};
        b.hit_points = 40;
        return b;
    }

    // A workplace: its worker kind and programs, its piles (inputs first) and work area.
    sim::BuildingRule& workplace(std::uint8_t race, std::uint8_t kind, std::uint8_t worker,
                                 std::vector<sim::Program> programs, std::vector<std::uint8_t> inputs,
                                 std::vector<std::uint8_t> outputs, std::int32_t radius = 0) {
        sim::BuildingRule& b = hut(race, kind, 2, 2);
        b.worker = worker;
        b.programs = static_cast<std::uint16_t>(programs.size());
        b.work_programs = std::move(programs);
        b.work_radius = radius;
        b.job_pause = 20;
        const std::array<sim::grid::Offset, 5> cells{{{1, 1}, {2, 1}, {-1, 1}, {2, 2}, {-2, 0}}};
        std::size_t at = 0;
        for (const std::uint8_t g : inputs) {
            b.piles.push_back({.dx = cells[at].dx, .dy = cells[at].dy, .good = g, .input = true});
            ++at;
        }
        for (const std::uint8_t g : outputs) {
            b.piles.push_back({.dx = cells[at].dx, .dy = cells[at].dy, .good = g, .input = false});
            ++at;
        }
        return b;
    }

    void add_rules(std::uint8_t race) {
        using sim::Search;
        using sim::StepKind;
        using S = sim::StepKind;
        const auto field = [](Search search, std::uint8_t good, std::int32_t work) {
            return sim::Program{.steps = {job_step(S::GoToTarget), job_step(S::Gather, work, good),
                                          home_step(), job_step(S::PutGood, 1, good), job_step(S::CheckIn)},
                                .goods = {},
                                .search = search};
        };
        const auto planting = [](std::uint8_t crop) {
            return sim::Program{
                .steps = {job_step(S::GoToTarget), job_step(S::Plant, 10), home_step(), job_step(S::CheckIn)},
                .goods = {},
                .search = {Search::Plant, crop}};
        };
        const auto workshop = [](std::vector<std::uint8_t> takes, std::optional<std::uint8_t> makes) {
            sim::Program p{.steps = {}, .goods = {takes.front()}, .search = {Search::Workshop, 0}};
            for (const std::uint8_t g : takes)
                p.steps.push_back(job_step(S::GetGood, 5, g));
            p.steps.push_back(job_step(S::Work, 40));
            p.steps.push_back(job_step(S::PutGood, 1, makes));
            p.steps.push_back(job_step(S::CheckIn));
            return p;
        };
        const auto mine = [](std::uint8_t ore, std::uint8_t good) {
            return sim::Program{
                .steps = {job_step(S::Work, 60), job_step(S::PutGood, 1, good), job_step(S::CheckIn)},
                .goods = {BREAD, FISH},
                .search = {Search::Resource, ore}};
        };
        workplace(race, WOODCUTTERHUT, WOODCUTTER, {field({Search::Object, 0}, LOG, 30)}, {}, {LOG}, 10);
        workplace(race, FORESTERHUT, FORESTER, {planting(0)}, {}, {}, 8);
        workplace(race, STONECUTTERHUT, STONECUTTER, {field({Search::Stone, 0}, STONE, 30)}, {}, {STONE}, 10);
        workplace(race, FISHERHUT, FISHER, {field({Search::Resource, 0}, FISH, 40)}, {}, {FISH}, 8);
        workplace(race, WATERWORKHUT, WATERMAN, {field({Search::Water, 0}, WATER, 20)}, {}, {WATER}, 8);
        workplace(race, GRAINFARM, FARMER, {field({Search::Object, 1}, GRAIN, 20), planting(1)}, {}, {GRAIN},
                  5);
        workplace(race, SAWMILL, SAWYER, {workshop({LOG}, BOARD)}, {LOG}, {BOARD});
        workplace(race, MILL, MILLER, {workshop({GRAIN}, FLOUR)}, {GRAIN}, {FLOUR});
        workplace(race, BAKERY, BAKER, {workshop({FLOUR, WATER}, BREAD)}, {FLOUR, WATER}, {BREAD});
        workplace(race, SMELTIRON, SMELTER, {workshop({IRON_ORE, COAL}, IRON)}, {IRON_ORE, COAL}, {IRON});
        workplace(race, TOOLSMITH, SMITH, {workshop({IRON}, std::nullopt)}, {IRON}, {AXE, PICK, HAMMER});
        workplace(race, WEAPONSMITH, SMITH, {workshop({IRON}, std::nullopt)}, {IRON}, {SWORD, BOW});
        for (const auto& [kind, ore, good] :
             {std::tuple{COALMINE, COAL_ORE, COAL}, std::tuple{IRONMINE, IRON_VEIN, IRON_ORE}}) {
            sim::BuildingRule& b = workplace(race, kind, MINER, {mine(ore, good)}, {BREAD, FISH}, {good});
            b.mountain = true;
            b.foods = {BREAD, FISH};
        }
        // The barracks makes swordsmen of swords (order slot 0) and bowmen of bows (slot 3).
        sim::BuildingRule& barracks = workplace(race, BARRACKS, RECRUITER, {}, {SWORD, BOW}, {});
        barracks.barracks = true;
        barracks.no_programs = true;
        if (recruits.size() <= race) recruits.resize(std::size_t{race} + 1);
        recruits[race] = {sim::Recruit{.kind = SWORDSMAN, .slot = 0, .first = SWORD},
                          sim::Recruit{.kind = BOWMAN, .slot = 3, .first = BOW}};
        for (const auto& [kind, beds] : {std::pair{RESIDENCESMALL, 6}, std::pair{RESIDENCEMEDIUM, 10}}) {
            sim::BuildingRule& b = hut(race, kind, 3, 2);
            b.beds = static_cast<std::uint8_t>(beds);
            b.resident_interval = 8;
        }
        for (const auto& [kind, radius] :
             {std::pair{GUARDTOWERSMALL, 11}, std::pair{GUARDTOWERBIG, 14}, std::pair{CASTLE, 17}}) {
            sim::BuildingRule& b = hut(race, kind, 2, 3);
            set_places(race, kind, {false, true});
            b.conquerable = b.military = true;
            b.territory = {.r2 = static_cast<std::uint32_t>(radius * radius),
                           .count = 0,
                           .reach = static_cast<std::uint8_t>(radius)};
            b.sight = static_cast<std::uint8_t>(radius + 4);
        }
    }

    static sim::JobStep home_step() {
        sim::JobStep s = job_step(sim::StepKind::GoHome);
        s.dy = 1;
        return s;
    }
};

// The map: land at height 10; about each castle a forest to its north-west, stones to its north, a lake with
// fish and springs beside it to the south-west, and a mountain of coal and iron to the south-east.
struct AiMapOptions {
    std::uint32_t side = 64;
    // Players' castles; the map's centre for one player.
    std::vector<sim::grid::Pos> castles{};
    // Rocks in place of the field's stones: six times the stone, so that the stone lasts a long game.
    bool rich_stone = false;
};

// The land about one castle, by the offset from it; none for plain land.
inline std::optional<std::uint8_t> ai_home_ground(int dx, int dy) {
    const auto in = [&](int x0, int y0, int x1, int y1) {
        return dx >= x0 && dx <= x1 && dy >= y0 && dy <= y1;
    };
    if (in(-14, 2, -9, 8)) return 4;  // the lake
    if (in(-8, 4, -6, 6)) return 96;  // springs
    if (in(8, 8, 24, 24)) return 32;  // the mountain
    return std::nullopt;
}

inline formats::MapFile ai_map(const AiMapOptions& o) {
    MapDesc d(o.side);
    d.landscape.fill(0, 10);
    d.landscape.fill(1, 20);
    CellLayer objects(o.side);
    const auto c = static_cast<std::uint16_t>(o.side / 2);
    const std::vector<sim::grid::Pos> castles =
        o.castles.empty() ? std::vector<sim::grid::Pos>{{c, c}} : o.castles;
    for (const sim::grid::Pos home : castles)
        for (int dy = -20; dy <= 26; ++dy)
            for (int dx = -20; dx <= 26; ++dx) {
                const int x = int{home.x} + dx, y = int{home.y} + dy;
                if (x < 0 || y < 0 || x >= int(o.side) || y >= int(o.side)) continue;
                const auto ux = static_cast<std::uint32_t>(x), uy = static_cast<std::uint32_t>(y);
                const auto g = ai_home_ground(dx, dy);
                if (g) d.landscape.set(ux, uy, 1, *g);
                if (g == 4 && (x + y) % 2 == 0) objects.set(ux, uy, 3, 0x08);  // fish
                if (g == 32)
                    objects.set(ux, uy, 3,
                                static_cast<std::uint8_t>(((dx < 16 ? COAL_ORE : IRON_VEIN) << 4) | 9));
                if (g) continue;
                if (dx >= -18 && dx <= -5 && dy >= -18 && dy <= -5 && x % 2 == 0 && y % 3 == 0)
                    objects.set(ux, uy, 0, TREE);
                if (dx >= -4 && dx <= 6 && dy >= -16 && dy <= -7 && x % 2 == 0 && y % 2 == 0)
                    objects.set(ux, uy, 0, o.rich_stone ? ROCK : STONE_BIG);
            }
    d.objects = objects;
    for (const sim::grid::Pos home : castles)
        d.players.push_back(formats::MapPlayer{0, home.x, home.y, "KI"});
    auto file = formats::MapFile::parse(write_map(d), TEST_MAP_KEY);
    return std::move(*file);
}

// A start kit: the castle with a swordsman inside, five more soldiers, carriers, two geologists and two
// pioneers, building materials, food and tools.
inline std::vector<sim::Kit> ai_start_kit() {
    std::vector<sim::Kit> kit{
        {0, CASTLE, 1}, {2, SWORDSMAN, 6}, {2, CARRIER, 24}, {2, GEOLOGIST, 2}, {2, PIONEER, 2}};
    for (const auto& [good, stacks] : {std::pair{BOARD, 5}, std::pair{STONE, 4}, std::pair{LOG, 1},
                                       std::pair{FISH, 2}, std::pair{BREAD, 2}})
        for (int k = 0; k < stacks; ++k)
            kit.push_back({1, good, 8});
    kit.push_back({1, AXE, 4});
    kit.push_back({1, PICK, 3});
    kit.push_back({1, HAMMER, 2});
    return kit;
}

// A world of one computer player per castle at level 3, the races in turn from `races`.
inline sim::World ai_world(const AiMapOptions& o, std::vector<std::uint8_t> races, std::uint64_t seed = 1) {
    static const std::shared_ptr<const AiKitRules> RULES = std::make_shared<AiKitRules>();
    const formats::MapFile map = ai_map(o);
    sim::Setup setup;
    setup.mode = sim::GameMode::FreeRudidi;
    setup.difficulty = 2;
    const std::size_t players = std::max<std::size_t>(o.castles.size(), 1);
    for (std::size_t p = 0; p < players; ++p)
        setup.players.push_back(sim::PlayerSetup{.start = std::nullopt,
                                                 .kit = ai_start_kit(),
                                                 .race = races[p % races.size()],
                                                 .ai = std::uint8_t{3},
                                                 .closed = false,
                                                 .team = static_cast<std::uint8_t>(p + 1)});
    auto world = sim::World::from_setup(map, RULES, 0, setup);
    world->rng.state ^= seed * 0x9E3779B97F4A7C15ULL;
    if (world->rng.state == 0) world->rng.state = 1;
    return std::move(*world);
}

// One tick with the computer players' driver run apart from the rest of it, the two times added to
// `tick_ns` and `ai_ns` (the AI benchmarks and the tick probe measure the same split).
inline void timed_tick(sim::World& w, double& tick_ns, double& ai_ns) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    w.ai.off = true;
    w.step();
    w.ai.off = false;
    const auto between = Clock::now();
    w.ai_step();
    const auto end = Clock::now();
    tick_ns += std::chrono::duration<double, std::nano>(between - start).count();
    ai_ns += std::chrono::duration<double, std::nano>(end - between).count();
}

}  // namespace qx::testkit::ai_kit

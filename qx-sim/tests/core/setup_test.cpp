/*
 * Checks how World::from_setup turns a map, a rule table and a game setup into a starting world,
 * and which inputs it refuses. The usual path is base_map, edits by the test, then make, which
 * writes the map to bytes, parses it back, builds fresh rules and hands out the finished world.
 * Tests that expect an error, or need the parsed file itself, call World::from_setup directly and
 * look at its result. The closing test needs no map: it sets player slots by hand and calls
 * enable_computers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>

#include "qx/formats/map.hpp"
#include "qx/sim/save/codec.hpp"
#include "qx/sim/core/rules_bridge.hpp"
#include "qx/sim/core/setup.hpp"
#include "qx/sim/world.hpp"
#include "qx/testkit/map_writer.hpp"
#include "qx/testkit/sim_rules.hpp"

namespace {

using namespace qx::sim;
using qx::formats::MapBuilding;
using qx::formats::MapFile;
using qx::formats::MapPlayer;
using qx::formats::MapStack;
using qx::formats::MapVesker;
using qx::testkit::MapDesc;
// Inside a test body `Setup` names the test framework's member.
using GameSetup = qx::sim::Setup;

// These numbers get their meaning from CreateRules, so a new kind must also be entered there
// before creation can treat it as a carrier, a soldier or a building with values.
constexpr std::uint8_t CARRIER = 10, FREE = 11, DIGGER = 12, BUILDER = 13, SOLDIER = 20, BOWMAN = 21;
constexpr std::uint8_t TOWER = 5, HOUSE = 6;

// Test tables with the kinds and building values that creation reads.
struct CreateRules : qx::testkit::SimRules {
    CreateRules() {
        carrier_kind = CARRIER;
        free_kind = FREE;
        digger_kind = DIGGER;
        builder_kind = BUILDER;
        // The position in this list matches the garrison bytes of a map building, shifted by one:
        // byte 1 counts SOLDIER, byte 4 counts BOWMAN.
        garrison_kinds = {SOLDIER, 22, 23, BOWMAN, 24, 25};
        // Class 1 takes the top places of a tower. SOLDIER keeps the default class 0 and goes
        // inside.
        garrison_class[BOWMAN] = 1;
        unit_kind[SOLDIER] = 2;
        unit_kind[BOWMAN] = 3;
        // Towers hold two swordsmen inside and a bowman on top and have 40 hit points, houses 30 and start
        // with four residents, in every tribe.
        for (std::uint8_t race = 0; race < 5; ++race) {
            // One flag for each place, true for a top place: three places, of which a single one
            // is open to bowmen.
            set_places(race, TOWER, {false, false, true});
            add_building(race, TOWER).hit_points = 40;
            add_building(race, HOUSE).hit_points = 30;
            add_building(race, HOUSE).start_residents = 4;
        }
    }
};

// Each call builds a new record, so a test can change its own rules, as the one with the shortened
// spiral does, without touching the other tests.
std::shared_ptr<CreateRules> create_rules() {
    auto r = std::make_shared<CreateRules>();
    // Both tables are indexed by the object value in the map. Object 1 blocks its cell, and its
    // no_build value of 2 reaches the cell itself and the next one, but not the cell two away.
    r->blocking = {0, 1};
    r->no_build = {0, 2};
    return r;
}

// A map of 16 by 16 cells, all land because layer 1, the ground, is 20 throughout. The second
// player's tribe 7 is no usable race, which lets tests reach the fallback race.
MapDesc base_map() {
    MapDesc d(16);
    d.landscape.fill(1, 20);
    d.players = {MapPlayer{1, 3, 3, "A"}, MapPlayer{7, 12, 12, "B"}, MapPlayer{2, 3, 12, "C"}};
    return d;
}

// Goes through real map bytes, so the checksum and chunk layout are those a reader would see.
// EXPECT is used because the ASSERT macros of the test framework need a function that returns
// void.
MapFile parse(const MapDesc& d) {
    auto parsed = MapFile::parse(qx::testkit::write_map(d), qx::testkit::TEST_MAP_KEY);
    EXPECT_TRUE(parsed.has_value());
    return std::move(*parsed);
}

// The fallback is the race for a player whose tribe is unusable and whose seat names no race. On
// failure the error text is printed with the expectation.
World make(const MapDesc& d, const GameSetup& s, std::uint8_t fallback = 0) {
    auto w = World::from_setup(parse(d), create_rules(), fallback, s);
    EXPECT_TRUE(w.has_value()) << (w ? "" : w.error().to_string());
    return std::move(*w);
}

// Keeps the world's order, so a test can ask which vesker changed its kind. The player is the slot
// counted from 0, while map records count from 1.
std::vector<std::uint8_t> kinds_of(const World& w, std::uint8_t player) {
    std::vector<std::uint8_t> out;
    for (const Vesker& v : w.veskers)
        if (v.player == player) out.push_back(v.kind);
    return out;
}

// Two seats meet three map players, so slot 2 has no seat. That slot is closed when a mode is set
// and stays open with GameMode::None.
TEST(WorldFromSetup, PlayersTakeSeatsRacesStartsAndClosedSlots) {
    GameSetup s;
    s.mode = GameMode::Conflict;
    s.players.resize(2);
    s.players[0].race = 3;
    s.players[0].team = 5;
    s.players[0].ai = 2;
    s.players[1].start = 99;  // beyond the list: keeps its own start
    const World w = make(base_map(), s, 4);
    ASSERT_EQ(w.players.size(), 3u);
    EXPECT_EQ(w.players[0].race, 3);
    EXPECT_EQ(w.players[1].race, 4);  // tribe 7 and no seat race: the fallback
    EXPECT_EQ(w.players[2].race, 2);
    EXPECT_EQ(w.players[0].team, 5);
    // Without a seat there is no chosen team, and slot 2 ends up with team 3, its slot plus one.
    EXPECT_EQ(w.players[2].team, 3);
    EXPECT_EQ(w.players[0].ai, std::optional<std::uint8_t>(2));
    EXPECT_EQ(w.players[1].start, (Pos{12, 12}));
    EXPECT_FALSE(w.players[1].closed);
    EXPECT_TRUE(w.players[2].closed);  // no seat and a mode
    EXPECT_EQ(w.players[0].groups.size(), 10u);

    s.mode = GameMode::None;
    // A seat's start is an index from 0 into the map's player list, so 0 moves player 1 to the
    // first player's start at 3, 3.
    s.players[1].start = 0;
    const World open = make(base_map(), s);
    EXPECT_FALSE(open.players[2].closed);
    EXPECT_EQ(open.players[1].start, (Pos{3, 3}));
}

TEST(WorldFromSetup, PlacedRecordsWithBadKindPlayerOrCellAreSkipped) {
    MapDesc d = base_map();
    // Only the first and last records are valid. The others fail on kind 200, player 0, column 40
    // of 16, and player 4 of three. Kind 199 is accepted, so the limit lies between 199 and 200.
    d.veskers = {MapVesker{4, 4, CARRIER, 1},  MapVesker{5, 4, 200, 1},     MapVesker{6, 4, CARRIER, 0},
                 MapVesker{40, 4, CARRIER, 1}, MapVesker{7, 4, CARRIER, 4}, MapVesker{8, 4, 199, 3}};
    MapBuilding far;
    far.x = 3;
    far.y = 99;
    far.kind = HOUSE;
    far.player = 1;
    d.buildings = {far};
    d.stacks = {MapStack{2, 2, 7, 3, 0}, MapStack{2, 200, 7, 3, 0}};
    const World w = make(d, GameSetup{});
    // Four veskers, the building in row 99 and the stack in row 200 are counted together.
    EXPECT_EQ(w.skipped, 6u);
    ASSERT_EQ(w.veskers.size(), 2u);
    EXPECT_EQ(w.veskers[0].id, 1u);
    EXPECT_EQ(w.veskers[1].id, 2u);  // the next valid record takes the next id
    EXPECT_EQ(w.veskers[1].kind, 199);
    EXPECT_EQ(w.veskers[1].player, 2);
    EXPECT_EQ(w.veskers[0].dir, Dir::SouthEast);
    EXPECT_EQ(w.veskers[0].step_len, 9);
    EXPECT_TRUE(w.buildings.empty());
    ASSERT_EQ(w.stacks.size(), 1u);
    // Veskers, buildings and stacks draw from one id counter, and a skipped record uses no id, so
    // the stack follows veskers 1 and 2.
    EXPECT_EQ(w.stacks[0].id, 3u);
    EXPECT_EQ(w.stacks[0].amount, 3);
}

// Ids show the order of creation: each building is followed at once by its garrison. The tower is
// 1, its swordsmen 2 and 3, its bowman 4, and the house therefore 5.
TEST(WorldFromSetup, MapBuildingsGetRuleValuesAndTheirGarrison) {
    MapDesc d = base_map();
    MapBuilding tower;
    tower.x = 8;
    tower.y = 8;
    tower.kind = TOWER;
    tower.player = 1;
    // Byte 0 unread; 2 swordsmen of the first kind, 3 bowmen of the first bowman kind; only 1 top place.
    tower.garrison = {9, 2, 0, 0, 3, 0, 0};
    MapBuilding house = tower;
    house.x = 12;
    house.kind = HOUSE;
    // The house was copied from the tower, so the garrison has to be emptied here; the shed then
    // copies the empty one.
    house.garrison = {};
    MapBuilding shed = house;
    shed.x = 4;
    shed.kind = 7;  // no rule
    d.buildings = {tower, house, shed};
    const World w = make(d, GameSetup{});
    ASSERT_EQ(w.buildings.size(), 3u);
    const Building& t = w.buildings[0];
    EXPECT_EQ(t.id, 1u);
    EXPECT_EQ(t.hp, 40);
    EXPECT_EQ(t.mine_runs, 10);
    EXPECT_EQ(t.animals, 1);
    EXPECT_EQ(t.recruit_cursor, 2);
    EXPECT_TRUE(t.done);
    // Five soldiers are asked for, but the two bowmen without a top place are not created at all,
    // as the house's id 5 confirms.
    ASSERT_EQ(t.soldiers.size(), 3u);
    EXPECT_EQ(t.soldiers, (std::vector<std::uint32_t>{2, 3, 4}));
    EXPECT_EQ(w.vesker(2)->kind, SOLDIER);
    EXPECT_EQ(w.vesker(4)->kind, BOWMAN);
    // A stationed soldier is a vesker like the others but hidden, which is how the kit test tells
    // soldiers inside a tower from those outside.
    EXPECT_FALSE(w.vesker(4)->visible);
    // Indexed by garrison class: two of class 0 inside, one of class 1 on top. A building without
    // places gets zeros.
    EXPECT_EQ(t.garrison_target, (std::array<std::uint8_t, 2>{2, 1}));
    const Building& h = w.buildings[1];
    EXPECT_EQ(h.id, 5u);
    EXPECT_EQ(h.hp, 30);
    EXPECT_EQ(h.residents, 4);
    EXPECT_EQ(h.garrison_target, (std::array<std::uint8_t, 2>{0, 0}));
    const Building& s = w.buildings[2];
    EXPECT_EQ(s.hp, 255);  // no rule
    EXPECT_EQ(s.residents, 0);
}

// Beds come in tens: these cases fit one block of ten plus one for each started ten carriers, so
// 10 carriers give 20 and 11 give 30.
TEST(WorldFromSetup, StartBedsAndProfessionsFollowTheCarrierCount) {
    struct Case {
        int carriers;
        std::uint32_t beds;
    };
    for (const Case c : {Case{0, 10}, Case{1, 20}, Case{10, 20}, Case{11, 30}}) {
        MapDesc d = base_map();
        for (int i = 0; i < c.carriers; ++i)
            d.veskers.push_back(MapVesker{static_cast<std::uint16_t>(i % 16), 1, CARRIER, 1});
        const World w = make(d, GameSetup{});
        EXPECT_EQ(w.players[0].start_beds, c.beds) << c.carriers;
        const auto kinds = kinds_of(w, 0);
        const auto n = static_cast<std::uint32_t>(c.carriers);
        // Half of the carriers, rounded down, become free: of 11 carriers 5 change and 6 remain. A
        // single carrier stays a carrier.
        EXPECT_EQ(std::count(kinds.begin(), kinds.end(), FREE), n / 2) << c.carriers;
        if (c.carriers >= 2) {
            // The second carrier is the first to change, so the order of the map's records decides
            // who is affected.
            EXPECT_EQ(kinds[1], FREE);
        }
        // Sorted by kind: carriers (10), diggers (12), builders (13).
        EXPECT_EQ(w.players[0].targets, (std::vector<std::pair<std::uint8_t, std::uint32_t>>{
                                            {CARRIER, n - n / 2}, {DIGGER, 2}, {BUILDER, 2}}));
    }
}

// Both seats carry the same kit, so a difference between the two players can come only from what
// the map already gives them.
TEST(WorldFromSetup, KitsGoOnlyToSeatsTheMapGivesNothing) {
    MapDesc d = base_map();
    MapBuilding own;
    own.x = 3;
    own.y = 3;
    own.kind = HOUSE;
    own.player = 1;
    d.buildings = {own};
    GameSetup s;
    s.players.resize(2);
    // The first number of an entry selects its sort: 0 a building, 1 goods, 2 veskers. The second
    // is the kind or good, the third the amount.
    const std::vector<Kit> kit{{0, TOWER, 0},   {0, TOWER, 0},   {1, 7, 3},
                               {2, SOLDIER, 2}, {2, CARRIER, 2}, {1, 8, 9}};
    s.players[0].kit = kit;
    s.players[1].kit = kit;
    const World w = make(d, s);
    // Player 0 has its map building: no kit. Player 1 gets two towers, one stationed soldier, one free.
    EXPECT_EQ(std::count_if(w.buildings.begin(), w.buildings.end(),
                            [](const Building& b) { return b.player == 0; }),
              1);
    std::vector<const Building*> towers;
    for (const Building& b : w.buildings)
        if (b.player == 1) towers.push_back(&b);
    ASSERT_EQ(towers.size(), 2u);
    // The tower has two inside places, yet one of the kit's two soldiers enters and the other must
    // be found outside. The second tower stays empty.
    EXPECT_EQ(towers[0]->soldiers.size(), 1u);
    EXPECT_TRUE(towers[1]->soldiers.empty());
    EXPECT_EQ(towers[0]->pos, (Pos{12, 12}));
    std::size_t free_soldiers = 0;
    for (const Vesker& v : w.veskers)
        if (v.player == 1 && v.kind == SOLDIER && v.visible) {
            ++free_soldiers;
            EXPECT_NE(v.pos, (Pos{12, 12}));  // moved off the start by the spiral search
        }
    EXPECT_EQ(free_soldiers, 1u);
    std::vector<std::pair<std::uint8_t, std::uint8_t>> goods;
    for (const Stack& st : w.stacks) {
        EXPECT_EQ(st.owner, 1);
        // The first tower stands on the start, so goods have to be laid on another cell.
        EXPECT_NE(st.pos, (Pos{12, 12}));
        goods.emplace_back(st.good, st.amount);
    }
    EXPECT_EQ(goods, (std::vector<std::pair<std::uint8_t, std::uint8_t>>{{7, 3}, {8, 9}}));
    // No two kit veskers share a cell.
    for (std::size_t i = 0; i < w.veskers.size(); ++i)
        for (std::size_t j = i + 1; j < w.veskers.size(); ++j)
            if (w.veskers[i].visible && w.veskers[j].visible && w.veskers[i].player == 1) {
                EXPECT_NE(w.veskers[i].pos, w.veskers[j].pos);
            }
}

TEST(WorldFromSetup, LayersGeneratorsAndCounters) {
    MapDesc d = base_map();
    // Ground 29 is turned into a wear of 15, while the ordinary ground 20 starts with none.
    d.landscape.set(1, 1, 1, 29);
    // The value 0x40 in layer 2 marks a dark cell. The same value is set on the next cell, whose
    // ground is then made water.
    d.landscape.set(2, 2, 2, 0x40);
    d.landscape.set(3, 2, 2, 0x40);
    d.landscape.set(3, 2, 1, 7);  // water: never dark
    d.objects.emplace(16);
    d.objects->set(8, 8, 0, 1);
    GameSetup s;
    // Above the highest difficulty: creation lowers 9 to 2. A setup that leaves the difficulty
    // alone gives 1, as checked at the end.
    s.difficulty = 9;
    s.economy = std::pair{std::array<std::uint8_t, 7>{1, 2, 3, 4, 5, 6, 7}, std::uint64_t{5000}};
    // The file is kept, not just the world, because the script generator is compared with its
    // checksum.
    const MapFile file = parse(d);
    auto made = World::from_setup(file, create_rules(), 0, s);
    ASSERT_TRUE(made.has_value());
    const World& w = *made;
    EXPECT_EQ(w.tick, 0u);
    EXPECT_EQ(w.difficulty, 2);
    EXPECT_EQ(w.economy, s.economy);
    EXPECT_EQ(w.wear[w.grid.index(1, 1)], 15);
    EXPECT_EQ(w.wear[w.grid.index(2, 1)], 0);
    EXPECT_TRUE(w.dark[w.grid.index(2, 2)]);
    EXPECT_FALSE(w.dark[w.grid.index(3, 2)]);
    EXPECT_EQ(w.no_build[w.grid.index(8, 8)], 1);
    EXPECT_EQ(w.no_build[w.grid.index(9, 8)], 1);
    EXPECT_EQ(w.no_build[w.grid.index(10, 8)], 0);
    EXPECT_TRUE(w.blocked[w.grid.index(8, 8)]);
    EXPECT_FALSE(w.regions_dirty);
    EXPECT_EQ(w.water_info.size(), 256u);
    EXPECT_EQ(w.script_rng, file.checksum() ^ 0x5EEDu);

    GameSetup none;
    auto easy = World::from_setup(file, create_rules(), 0, none);
    EXPECT_EQ(easy->difficulty, 1);
}

// The side goes into the bits from 32 up, so here the seed is at least 16 * 2^32 and the lower
// bound of 1 changes nothing; it matters only for a seed of zero.
TEST(WorldFromSetup, GeneratorSeedComesFromChecksumAndSize) {
    // The draw of each vesker's wait is the only use of the generator at creation.
    MapDesc d = base_map();
    d.veskers = {MapVesker{1, 1, CARRIER, 1}};
    const MapFile file = parse(d);
    const World w = make(d, GameSetup{});
    Rng expected{std::max<std::uint64_t>(1, std::uint64_t{file.checksum()} | (std::uint64_t{16} << 32))};
    EXPECT_EQ(w.veskers[0].wait, expected.below(60));
    // Comparing the generator after the draw also proves that nothing else drew from it. A new
    // draw during creation would break this line and change every later random result.
    EXPECT_EQ(w.rng, expected);
}

// Comparing the debug text covers the state it prints, not just a few fields, so a value that
// differs between two runs shows up here.
TEST(WorldFromSetup, SameInputsGiveTheSameWorldAndOtherMapsAnother) {
    MapDesc d = base_map();
    for (std::uint16_t i = 0; i < 12; ++i)
        d.veskers.push_back(MapVesker{i, 5, CARRIER, static_cast<std::uint8_t>(1 + i % 3)});
    GameSetup s;
    s.players.resize(3);
    s.players[2].kit = {{1, 4, 2}, {2, CARRIER, 3}};
    const World a = make(d, s);
    const World b = make(d, s);
    EXPECT_EQ(debug_text(a), debug_text(b));
    // One byte in the last cell is enough: it alters the map's checksum and through it the
    // generator's seed.
    d.landscape.set(15, 15, 0, 3);
    const World c = make(d, s);
    EXPECT_NE(a.rng, c.rng);
}

TEST(WorldFromSetup, MapFailuresAreErrors) {
    MapDesc no_land = base_map();
    // A map whose landscape chunk is missing: write a chunk list without kind 10.
    qx::testkit::MapWriter writer;
    // Parsing such a file succeeds; the lack of a landscape is noticed only when the world is
    // made.
    writer.chunk(1, qx::testkit::encode_general_info(no_land.general_info()));
    auto parsed = MapFile::parse(writer.finish(), qx::testkit::TEST_MAP_KEY);
    ASSERT_TRUE(parsed.has_value());
    auto r = World::from_setup(*parsed, create_rules(), 0, GameSetup{});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().to_string(), "map has no landscape");

    qx::formats::GeneralInfo big_info;
    big_info.size = 5000;
    qx::testkit::MapWriter big;
    // The 64 bytes cover just 16 cells, yet the expected error names the size, so the size limit
    // is checked before the landscape's length.
    big.chunk(1, qx::testkit::encode_general_info(big_info)).chunk(13, qx::testkit::ByteVec(64, 20));
    auto big_file = MapFile::parse(big.finish(), qx::testkit::TEST_MAP_KEY);
    ASSERT_TRUE(big_file.has_value());
    auto huge = World::from_setup(*big_file, create_rules(), 0, GameSetup{});
    ASSERT_FALSE(huge.has_value());
    EXPECT_EQ(huge.error().to_string(), "map size 5000 is above the limit of 2048 cells per side");

    // Slots 8 and up exist (fog ignores them); beyond slot 254 a map record could not name the player.
    MapDesc nine = base_map();
    nine.players.resize(9, MapPlayer{0, 1, 1, "X"});
    auto nine_world = World::from_setup(parse(nine), create_rules(), 0, GameSetup{});
    ASSERT_TRUE(nine_world.has_value());
    EXPECT_EQ(nine_world->players.size(), 9u);
    // Being created is not enough: the ticks must also run with a player in slot 8.
    for (int t = 0; t < 20; ++t)
        nine_world->step();
    MapDesc crowded = base_map();
    // One above the limit. Records name a player by slot plus one in a byte, so slot 254 is
    // written as 255 and slot 255 would not fit.
    crowded.players.resize(256, MapPlayer{0, 1, 1, "X"});
    auto many = World::from_setup(parse(crowded), create_rules(), 0, GameSetup{});
    ASSERT_FALSE(many.has_value());
    EXPECT_EQ(many.error().to_string(), "map has 256 players, at most 255 are possible");
}

TEST(WorldFromSetup, ALandscapeChunkMustHoldHalfTheCells) {
    // Builds a file of two chunks, general info and a landscape filled with 20. A cell takes four
    // bytes, so 16 bytes hold 4 cells.
    const auto world_of = [](std::uint32_t side, std::size_t landscape_bytes) {
        qx::formats::GeneralInfo info;
        info.size = side;
        qx::testkit::MapWriter writer;
        writer.chunk(1, qx::testkit::encode_general_info(info))
            .chunk(13, qx::testkit::ByteVec(landscape_bytes, 20));
        auto file = MapFile::parse(writer.finish(), qx::testkit::TEST_MAP_KEY);
        EXPECT_TRUE(file.has_value());
        return World::from_setup(*file, create_rules(), 0, GameSetup{});
    };
    // A side of 2048 with a 16-byte landscape is refused before the 4-million-cell layers are built.
    auto damaged = world_of(2048, 16);
    ASSERT_FALSE(damaged);
    EXPECT_EQ(damaged.error().to_string(), "map landscape holds 4 of 4194304 cells, less than 50%");
    struct Case {
        std::size_t bytes;
        const char* error;  // none: the world is made
    };
    // With side 16 there are 256 cells. Exactly half, 512 bytes, is accepted; 511 bytes hold 127
    // whole cells, as the broken one does not count, and are refused.
    const Case cases[] = {
        {4 * 256, nullptr},
        {4 * 128, nullptr},
        {4 * 128 - 1, "map landscape holds 127 of 256 cells, less than 50%"},
        {0, "map landscape holds 0 of 256 cells, less than 50%"},
    };
    for (const Case& c : cases) {
        auto w = world_of(16, c.bytes);
        if (!c.error) {
            ASSERT_TRUE(w) << c.bytes << ": " << w.error().to_string();
            // The cells the chunk lacks are water.
            EXPECT_EQ(w->grid.ground[255], c.bytes == 4 * 256 ? 20 : 0) << c.bytes;
        } else {
            ASSERT_FALSE(w) << c.bytes;
            EXPECT_EQ(w.error().to_string(), c.error);
        }
    }
}

TEST(WorldFromSetup, KitGoodsWithoutAFreeCellAreDropped) {
    // A spiral of one entry (the centre only) offers no cell: the goods vanish, the veskers stay at the
    // start.
    auto rules = create_rules();
    // Kits look for cells along the spiral, so with the centre alone there is nowhere to go but
    // the start itself.
    rules->spiral = {{0, 0}};
    GameSetup s;
    s.players.resize(1);
    s.players[0].kit = {{1, 7, 3}, {2, CARRIER, 1}};
    auto w = World::from_setup(parse(base_map()), rules, 0, s);
    ASSERT_TRUE(w.has_value());
    EXPECT_TRUE(w->stacks.empty());
    ASSERT_EQ(w->veskers.size(), 1u);
    EXPECT_EQ(w->veskers[0].pos, (Pos{3, 3}));
}

TEST(WorldFromSetup, CompiledTablesAreCopiedIntoTheWorld) {
    qx::data::rules::Rules tables;
    tables.area_counts.push_back(0);
    auto w = World::from_setup(parse(base_map()), tables, 0, GameSetup{});
    ASSERT_TRUE(w.has_value());
    ASSERT_NE(w->rules, nullptr);
    // A record of its own: changing the caller's tables afterwards leaves the world's alone.
    tables.area_counts.clear();
    EXPECT_EQ(w->rules->area_counts.size(), 1u);
}

TEST(WorldFromSetup, NoTablesGiveTheNeutralRecord) {
    auto w = World::from_setup(parse(base_map()), SharedRules{}, 0, GameSetup{});
    ASSERT_TRUE(w.has_value());
    // Compares the pointers, so the world must share the one neutral record and not hold an equal
    // copy.
    EXPECT_EQ(w->rules, Rules::none());
}

}  // namespace

namespace {

// Slots: 0 open, 1 vacant, 2 a computer of level 1, 3 open; the local player sits in slot 2 or 0.
TEST(WorldComputers, OpenSeatsOtherThanTheLocalOneBecomeComputersAtDifficultyPlusOne) {
    // The level is difficulty plus one, at most 3: difficulty 1 gives 2, and 7 gives 3 instead of
    // 8. An empty wish means the slot stays without a computer.
    struct Case {
        std::uint8_t difficulty;
        std::uint8_t local;
        std::array<std::optional<std::uint8_t>, 4> want;
    };
    const Case cases[] = {
        {0, 0, {std::nullopt, std::nullopt, 1, 1}},
        {1, 0, {std::nullopt, std::nullopt, 1, 2}},
        {2, 2, {3, std::nullopt, 1, 3}},
        {7, 2, {3, std::nullopt, 1, 3}},  // the level is capped at 3
    };
    for (const Case& c : cases) {
        World w;
        w.players.resize(4);
        w.players[1].closed = true;
        // This computer must keep level 1 at each difficulty, even when the local player is given
        // its slot.
        w.players[2].ai = 1;
        w.difficulty = c.difficulty;
        w.local_player = c.local;
        w.enable_computers();
        for (std::size_t slot = 0; slot < 4; ++slot)
            EXPECT_EQ(w.players[slot].ai, c.want[slot])
                << "difficulty " << int(c.difficulty) << ", local " << int(c.local) << ", slot " << slot;
    }
}

}  // namespace

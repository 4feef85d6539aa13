// The spells' own effects once the frame has fixed a cast: the dispatch, the marking spells, the unit spells,
// the land spells, the timed spell state and halted units.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "military/combat_fixture.hpp"
#include "qx/sim/save/save.hpp"
#include "qx/sim/world.hpp"

namespace qx::sim::testing::fight {
namespace {

// Runs spells on small hand-built worlds and checks what they change in units, stacks, cells,
// buildings and effects. A test builds its world with spell_world, may alter the rule tables
// through rules_of, places its pieces, and then calls cast, which works out the area and hands it
// straight to World::spell_effect. Effects that come later, such as terrain rings, building blows
// and reveals, land in queues on the world, and tests reach them by setting the tick and calling
// the matching step method. Many expected values are sums with the starting tick of 100. Where
// several pieces compete for a limited amount, the order of the area's cells decides, and the
// tests ask for that order instead of assuming it.
constexpr std::int32_t I32_MAX = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t I32_MIN = std::numeric_limits<std::int32_t>::min();

// Kinds of higher levels beside the combat fixture's, goods, objects and a mine.
constexpr std::uint8_t SWORDSMAN_2 = 40, SWORDSMAN_3 = 41, MEDIC_2 = 42, MEDIC_3 = 43, BOWMAN_3 = 44,
                       ODD_1 = 45, ODD_2 = 46, ODD_3 = 47;
constexpr std::uint8_t SWORD = 10, BOW = 11, BATTLEAXE = 12, BLOWGUN_GOOD = 13, CATAPULT_GOOD = 14;
constexpr std::uint8_t FOOD_A = 5, FOOD_B = 6;
// SpellRules lists four stone objects from STONE_FIRST on, 90 to 93, and the Stones test accepts
// exactly that range.
constexpr std::uint8_t CROP_OBJECT = 60, STONE_FIRST = 90;
constexpr std::uint8_t MINE = 70, HOUSE = 71;
// Race numbers also index the per-race rule tables, so they have to stay 0 to 4; the dispatch test
// uses 5 and 255 as races that do not exist.
constexpr std::uint8_t ROMAN = 0, VIKING = 1, MAYA = 2, DARK = 3, TROJAN = 4;

// Adds to the combat rules what the spells look up: unit names with a level at the end, the goods
// dropped by disarmed fighters, one crop, the stone objects, and a fort, a mine and a house for
// each of the five races. Tests change single entries afterwards, so these values are defaults
// rather than fixed expectations.
struct SpellRules : CombatRules {
    SpellRules() {
        // The names are indexed by unit kind and written by plain subscript below, so the table
        // must be longer than the highest kind used, which is 47 for ODD_3.
        vesker_names.resize(64);
        name(SWORDSMAN, "VESKER_SWORDSMAN_01", 1, 2, combat::SWORDSMAN);
        name(SWORDSMAN_2, "VESKER_SWORDSMAN_02", 2, 2, combat::SWORDSMAN);
        name(SWORDSMAN_3, "VESKER_SWORDSMAN_03", 3, 2, combat::SWORDSMAN);
        name(BOWMAN, "VESKER_BOWMAN_01", 1, 3, combat::BOWMAN);
        name(BOWMAN_3, "VESKER_BOWMAN_03", 3, 3, combat::BOWMAN);
        name(MEDIC, "VESKER_MEDIC_01", 1, 4, combat::MEDIC);
        name(MEDIC_2, "VESKER_MEDIC_02", 2, 4, combat::MEDIC);
        name(MEDIC_3, "VESKER_MEDIC_03", 3, 4, combat::MEDIC);
        name(AXE, "VESKER_AXEWARRIOR_02", 2, 4, combat::AXE_WARRIOR);
        name(LEADER, "VESKER_SQUADLEADER", 4, 5, combat::SQUAD_LEADER);
        vesker_names[PRIEST] = "VESKER_PRIEST";
        vesker_names[1] = "VESKER_CARRIER";
        stone_mine_objects = {STONE_FIRST, STONE_FIRST + 1, STONE_FIRST + 2, STONE_FIRST + 3};
        // The order matters to the Disarm test, where a bowman has to drop the second good and an
        // axe warrior the third.
        disarm_goods = {SWORD, BOW, BATTLEAXE, BLOWGUN_GOOD, CATAPULT_GOOD};
        crops.resize(2);
        // This is the full growth time of crop kind 1. FasterCrops starts its cells at the same
        // 310.
        crops[1].growth = 310;
        object_classes[CROP_OBJECT] = ObjectClass{.crop = true, .crop_kind = 1};
        for (std::uint8_t race = 0; race < 5; ++race) {
            // The conquerable flag is what separates a fort from other buildings with places;
            // DoorGuard gives a house places without it and expects no protection.
            set_places(race, FORT, {false, false, true}).conquerable = true;
            BuildingRule& mine = add_building(race, MINE);
            mine.mountain = true;
            // The second food is listed first on purpose of the lookup: FillStores puts a FOOD_A
            // pile ahead of the FOOD_B piles and expects the order of this list, not of the piles,
            // to choose.
            mine.foods = {FOOD_B, FOOD_A};
            add_building(race, HOUSE).footprint = {{0, 0}, {1, 0}};
        }
    }
    // Keeps a kind's name, level and fighter class in step. LevelUp depends on the name and
    // ConvertUnits on the level, so a kind registered with only one of them would behave
    // differently under the two spells.
    void name(std::uint8_t kind, const char* text, std::uint8_t level, std::uint8_t unit,
              std::uint8_t fight) {
        vesker_names[kind] = text;
        unit_level[kind] = level;
        set_fighter(kind, fight, unit);
    }
};

// Three players: 0 casts, 1 is its ally, 2 its enemy; all Romans unless a test says otherwise.
World spell_world(std::uint16_t size = 24, std::shared_ptr<SpellRules> rules = nullptr) {
    // Without an argument each world gets its own rule set, so a change made through rules_of in
    // one world does not leak into the next one built in the same test.
    if (!rules) rules = std::make_shared<SpellRules>();
    World w = combat_world(open_land(size), 3, rules);
    // Teams decide who counts as friend or enemy. Tests that need player 1 as an enemy change its
    // team afterwards, as Disarm and HammerBlow do.
    w.players[1].team = 0;
    w.players[2].team = 1;
    // Expected end times are built on this tick: a duration of 280 ends at 380. Starting above
    // zero also lets a slot hold an end time that has already passed.
    w.tick = 100;
    // A fixed generator state makes the random draws the same in every run.
    w.rng.state = 0x9E3779B97F4A7C15ULL;
    return w;
}

// The world holds its rules as const, and this gives tests a way to edit them in place. The
// downcast holds only if the world was given a SpellRules object, as spell_world does.
SpellRules& rules_of(World& w) {
    return const_cast<SpellRules&>(static_cast<const SpellRules&>(*w.rules));
}

// The defaults aim at the middle of the 24 by 24 map, so a test names only the members its case
// depends on. Designated initializers must follow the order of declaration here, which matters
// when a member is added or moved.
struct Cast {
    std::uint8_t race = ROMAN;
    std::uint8_t spell = 0;
    grid::Pos at{12, 12};
    std::uint32_t amount = 10;
    std::uint32_t radius = 3;
    std::uint64_t duration = 280;
    // Left empty, the origin becomes the target itself. Only spells that use the distance between
    // the two, such as Teleport, need it set.
    std::optional<grid::Pos> from{};
    std::uint8_t player = 0;
};

// Skips the frame that normally settles a cast and passes the values on as they are, with no limit
// applied to amount, radius or duration. The area is computed here around the target, never around
// the origin, and its order decides which cells are served first.
void cast(World& w, const Cast& c) {
    w.spell_effect(SpellCast{.player = c.player,
                             .race = c.race,
                             .spell = c.spell,
                             .from = c.from.value_or(c.at),
                             .at = c.at,
                             .amount = c.amount,
                             .radius = c.radius,
                             .duration = c.duration,
                             .area = w.spell_points(c.at, c.radius)});
}

// Counts by effect kind, so effects of other kinds made by the same cast do not disturb the
// number.
std::size_t effects_of(const World& w, std::uint16_t kind) {
    return static_cast<std::size_t>(
        std::count_if(w.effects.begin(), w.effects.end(), [&](const Effect& e) { return e.kind == kind; }));
}

std::size_t cell(const World& w, grid::Pos p) {
    return w.grid.index(p);
}

// Whether the cell comes before the other in the area order around the centre.
bool before(const World& w, grid::Pos centre, grid::Pos a, grid::Pos b) {
    // Radius 30 is wide enough for both cells to be found near the centre of the test maps. A cell
    // that is not in the area would be found at the end and so count as last.
    const auto area = w.spell_points(centre, 30);
    return std::find(area.begin(), area.end(), a) < std::find(area.begin(), area.end(), b);
}

// ---- the dispatch ----

TEST(SpellDispatch, SlotsARaceLacksChangeNothing) {
    struct Pair {
        std::uint8_t race, spell;
    };
    // The dark tribe has no spell in slots 2 and 4 to 7, races 5 and 255 lie past the five known
    // ones, and slot 8 lies past the eight slots 0 to 7.
    const Pair pairs[] = {{DARK, 2}, {DARK, 4}, {DARK, 5}, {DARK, 6}, {DARK, 7},
                          {5, 0},    {5, 3},    {255, 7},  {ROMAN, 8}};
    for (const Pair& p : pairs) {
        SCOPED_TRACE(::testing::Message() << int{p.race} << "/" << int{p.spell});
        World w = spell_world();
        // An enemy, an own unit and a stack of the good that Romans can convert stand in the area,
        // so a spell dispatched by mistake would find something to change.
        put_unit(w, SWORDSMAN, 2, {12, 12});
        put_unit(w, BOWMAN, 0, {12, 13});
        w.add_stack(11, 3, {11, 12}, 2);
        // The hash has to be taken after the pieces are placed and before the cast, or it would
        // differ for reasons unrelated to the spell.
        const std::uint64_t before = w.state_hash();
        cast(w, {.race = p.race, .spell = p.spell});
        EXPECT_EQ(w.state_hash(), before);
        EXPECT_TRUE(w.effects.empty());
    }
}

// ---- the marking spells ----

TEST(Marking, ShieldFreezeBloodlustAndHaltTakeTheirSideAndKinds) {
    // The kinds are unit classes as unit_kind_of returns them, not the kind numbers given to
    // put_unit: swordsmen are 2, bowmen 3, medics 4 and leaders 5. Slot is the index in
    // Vesker::effects and effect the kind shown on the map.
    struct Row {
        const char* name;
        std::uint8_t race, spell;
        bool friends;
        std::set<std::uint8_t> kinds;
        std::size_t slot;
        std::uint16_t effect;
    };
    const Row rows[] = {
        {"Roman shield", ROMAN, 4, true, {2, 3, 4, 5}, 0, 54},
        {"Viking freeze", VIKING, 4, false, {2, 3, 4, 5}, 1, 45},
        {"Viking bloodlust", VIKING, 5, true, {2, 4, 5}, 3, 34},
        {"Viking halt", VIKING, 6, false, {2, 3, 4, 5}, 2, 56},
    };
    // Priest, worker and specialist are in no row's set, so they show that the spells pass over
    // units that are not fighters.
    const std::uint8_t kinds[] = {SWORDSMAN, BOWMAN, MEDIC, LEADER, PRIEST, WORKER, SPECIALIST};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        World w = spell_world();
        std::vector<std::size_t> units;
        for (std::uint8_t p = 0; p < 3; ++p)
            for (const std::uint8_t k : kinds) {
                // The three players stand at x 10, 11 and 12, all within radius 3 of the target,
                // so only side and kind can explain a difference between them.
                units.push_back(put_unit(w, k, p, {static_cast<std::uint16_t>(10 + p), 12}));
                Vesker& v = w.veskers.back();
                // Every unit starts with an animation, a fight and three path cells, so both
                // outcomes can be seen: a stopped unit loses them, a merely marked one keeps them.
                v.anim = FIGHT_ANIM;
                v.task = task::Fight{.guard = v.pos, .target = 0};
                v.path = {{13, 13}, {14, 14}, {15, 15}};
            }
        // Two enemies of a kind the spells accept must still be left out: one is beyond the
        // radius, the other stands at the centre but is garrisoned in a building.
        const std::size_t far = put_unit(w, SWORDSMAN, 2, {20, 20});
        const std::size_t inside = put_unit(w, SWORDSMAN, 2, {12, 12});
        w.veskers[inside].task = task::Garrison{1};

        // An amount of 100 exceeds the 21 units in the area, so the limit does not come into play
        // here; the next test covers it.
        cast(w, {.race = row.race, .spell = row.spell, .amount = 100, .radius = 3, .duration = 280});
        std::size_t marked = 0;
        for (const std::size_t i : units) {
            const Vesker& v = w.veskers[i];
            // Friends are the caster and its ally, players 0 and 1; the harmful spells take only
            // player 2.
            const bool side = row.friends ? v.player != 2 : v.player == 2;
            const bool want = side && row.kinds.contains(w.unit_kind_of(i));
            SCOPED_TRACE(::testing::Message() << "player " << int{v.player} << " kind " << int{v.kind});
            EXPECT_EQ(v.effects[row.slot], want ? 380u : 0u);
            // Slots 1 and 2, freeze and halt, also end what the unit is doing. Its path is cut to
            // one cell rather than emptied, and it becomes idle without an animation. Slots 0 and
            // 3 leave all of that alone.
            const bool stopped = want && (row.slot == 1 || row.slot == 2);
            EXPECT_EQ(v.task.is<task::Idle>(), stopped);
            EXPECT_EQ(v.anim.has_value(), !stopped);
            EXPECT_EQ(v.path.size(), stopped ? 1u : 3u);
            marked += want;
        }
        EXPECT_EQ(w.veskers[far].effects[row.slot], 0u);
        EXPECT_EQ(w.veskers[inside].effects[row.slot], 0u);
        // Each marked unit gets one effect. The shield, for example, marks four kinds for two
        // players, which makes 8.
        EXPECT_EQ(effects_of(w, row.effect), marked);
    }
}

// A slot counts as active only while its end lies after the current tick. At tick 100 the value
// 101 is active and the value 100 is over, so the first unit is skipped without using up the
// amount while the last one may be marked again.
TEST(Marking, ActiveSlotsAreSkippedAndAtMostTheAmountIsMarked) {
    World w = spell_world();
    const std::size_t a = put_unit(w, SWORDSMAN, 2, {12, 12});
    const std::size_t b = put_unit(w, SWORDSMAN, 2, {12, 12});
    const std::size_t c = put_unit(w, SWORDSMAN, 2, {13, 12});
    const std::size_t d = put_unit(w, SWORDSMAN, 2, {11, 12});
    w.veskers[a].effects[1] = 101;  // still frozen
    w.veskers[d].effects[1] = 100;  // ran out this tick
    cast(w, {.race = VIKING, .spell = 4, .amount = 2, .duration = 50});
    EXPECT_EQ(w.veskers[a].effects[1], 101u);
    EXPECT_EQ(w.veskers[b].effects[1], 150u);
    // The second unit in the centre cell takes one of the two marks. One remains for two
    // neighbours in different cells, so the expectation follows whichever cell comes first in the
    // area order.
    const bool c_first = before(w, {12, 12}, {13, 12}, {11, 12});
    EXPECT_EQ(w.veskers[c].effects[1], c_first ? 150u : 0u);
    EXPECT_EQ(w.veskers[d].effects[1], c_first ? 100u : 150u);
    EXPECT_EQ(effects_of(w, 45), 2u);
}

// ---- halted units ----

TEST(HaltedUnits, StopFightingAndWalkBackFromFiveCellsOn) {
    // Distances are measured from the player's start at x 4: x 8 is 4 cells away, x 9 is 5, and x
    // 16 is 12. The walk back begins at 5.
    struct Row {
        const char* name;
        std::uint16_t x;
        bool fighting;
        bool walks;
    };
    const Row rows[] = {
        {"4 cells away stays", 8, false, false},
        {"5 cells away walks back", 9, false, true},
        {"a fight is broken off, 4 cells away", 8, true, false},
        {"12 cells away walks back", 16, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        World w = spell_world();
        w.players[2].start = {4, 12};
        const std::size_t u = put_unit(w, SWORDSMAN, 2, {row.x, 12});
        Vesker& v = w.veskers[u];
        // The halt slot must end after the tick set below, which is at most 1200.
        v.effects[2] = 5000;
        if (row.fighting) {
            v.task = task::Fight{.guard = v.pos, .target = 77};
            v.anim = FIGHT_ANIM;
            v.path = {{row.x, 13}, {row.x, 14}};
        }
        // The periodic check of the unit's tick leads to the halted step.
        w.tick = 30 * 40 - v.id % 30;
        // The check acts when tick plus id is a multiple of 30. With id 7 the tick is 1200 - 7 =
        // 1193, and 1193 + 7 = 1200.
        w.target_check(u);
        const Vesker& after = w.veskers[u];
        EXPECT_TRUE(after.task.is<task::Idle>());
        EXPECT_FALSE(after.anim.has_value());
        // Breaking off a fight cuts the path of two cells to one, the same as the halting spell
        // does. The unit does not also turn back, since it is only 4 cells from the start.
        if (row.fighting) {
            EXPECT_EQ(after.path.size(), 1u);
        }
        if (!row.fighting) {
            EXPECT_EQ(!after.path.empty(), row.walks);
        }
        if (row.walks && !after.path.empty()) {
            // The walk ends near the start, not necessarily on it, so the test accepts up to three
            // cells of distance.
            EXPECT_LE(grid::distance(after.path.back(), {4, 12}), 3u);
        }
    }
}

// The unit stands 8 cells from its start, far enough to walk back. An empty path therefore shows
// that the halted step did not run, and the two halves remove one condition each: the unit's own
// tick, then a slot that is still active.
TEST(HaltedUnits, OnlyWhileTheSlotLastsAndOnTheUnitsTick) {
    World w = spell_world();
    w.players[2].start = {4, 12};
    const std::size_t u = put_unit(w, SWORDSMAN, 2, {12, 12});
    w.veskers[u].effects[2] = 5000;
    w.tick = 30 * 40 - w.veskers[u].id % 30 + 1;
    w.target_check(u);
    EXPECT_TRUE(w.veskers[u].path.empty()) << "not the unit's tick";
    w.tick = 30 * 40 - w.veskers[u].id % 30;
    // A slot equal to the current tick has run out, the same boundary as for marking.
    w.veskers[u].effects[2] = w.tick;
    w.target_check(u);
    EXPECT_TRUE(w.veskers[u].path.empty()) << "the halt ran out";
}

// ---- spells on goods and the land ----

TEST(Gift, StacksOnFreeGroundApartFromOtherStacks) {
    World w = spell_world();
    data::RaceSpells& t = rules_of(w).magic.races[ROMAN];
    // The first entry has to take every draw, as the other seven carry good 0, which lays nothing;
    // otherwise fewer than four stacks of good 7 would appear.
    t.present_chances = {1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000};
    t.present_goods = {7, 0, 0, 0, 0, 0, 0, 0};
    t.present_amounts = {5, 0, 0, 0, 0, 0, 0, 0};
    cast(w, {.spell = 0, .amount = 4, .radius = 3});
    ASSERT_EQ(w.stacks.size(), 4u);
    for (const Stack& s : w.stacks) {
        EXPECT_EQ(s.good, 7);
        EXPECT_EQ(s.owner, 0);
        // A configured amount is an upper bound, and the drawn amount starts at about half of it:
        // 5 gives 3 to 5, and in the next test 8 gives 4 to 8.
        EXPECT_GE(s.amount, 3);
        EXPECT_LE(s.amount, 5);
        for (const Stack& o : w.stacks)
            if (&o != &s) {
                // Stacks laid by the same cast also keep apart from each other, so each new stack
                // has to count as an obstacle for the cells that follow.
                EXPECT_GT(grid::distance(s.pos, o.pos), 1u);
            }
    }
    EXPECT_EQ(effects_of(w, 24), 4u);
}

TEST(Gift, DrawsAmountsAndSkippedCells) {
    struct Row {
        const char* name;
        // Good and amount are wide signed numbers in the rules while a stack holds small ones, so
        // the rows include values a stack cannot hold and expect them to be limited or refused.
        std::int32_t good;
        std::int32_t amount;
        std::size_t stacks;
        std::uint8_t lo, hi;
    };
    const Row rows[] = {
        {"an amount below 2 gives 1", 7, 1, 3, 1, 1},
        {"an amount of 8 gives 4 to 8", 7, 8, 3, 4, 8},
        {"no good: the draw is spent, nothing lies", 0, 5, 0, 0, 0},
        {"a good past 42 is no good", 43, 5, 0, 0, 0},
        {"the largest amount stays 8", 7, I32_MAX, 3, 8, 8},
        {"the smallest amount gives 1", 7, I32_MIN, 3, 1, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        World w = spell_world();
        data::RaceSpells& t = rules_of(w).magic.races[ROMAN];
        t.present_chances = {I32_MIN, 0, 0, 0, 0, 0, 0, I32_MIN};  // every draw takes the last entry
        t.present_goods[7] = row.good;
        t.present_amounts[7] = row.amount;
        // Compared after the cast even in the rows that lay nothing: a cell that qualifies costs a
        // draw whether or not the drawn entry holds a good.
        const std::uint64_t rng = w.rng.state;
        cast(w, {.spell = 0, .amount = 3, .radius = 4});
        ASSERT_EQ(w.stacks.size(), row.stacks);
        for (const Stack& s : w.stacks) {
            EXPECT_GE(s.amount, row.lo);
            EXPECT_LE(s.amount, row.hi);
        }
        EXPECT_NE(w.rng.state, rng);
    }
}

// A cell is tested before anything is drawn for it. That order is part of the result, because an
// extra draw would shift every later random event in the world.
TEST(Gift, BlockedBuiltOnOccupiedOrForeignGroundMakesNothing) {
    World w = spell_world();
    for (const grid::Pos p : w.spell_points({12, 12}, 2)) {
        const std::size_t i = cell(w, p);
        // The cells of the area are spread over the reasons for refusal. The centre gives 24 % 5 =
        // 4 and is blocked, while (12, 11) gives 23 % 5 = 3 and gets mountain ground.
        switch ((p.x + p.y) % 5) {
            case 0:
                w.blocked[i] = true;
                break;
            case 1:
                w.footprint[i] = true;
                break;
            case 2:
                w.grid.object[i] = 3;
                break;
            case 3:
                w.grid.ground[i] = 0x21;
                break;
            default:
                w.blocked[i] = true;
                break;
        }
    }
    const std::uint64_t rng = w.rng.state;
    cast(w, {.spell = 0, .amount = 10, .radius = 2});
    EXPECT_TRUE(w.stacks.empty());
    EXPECT_EQ(w.rng.state, rng) << "no cell qualified, so nothing was drawn";

    // Radius 1 around an existing stack holds only that cell and its direct neighbours, and a new
    // stack must be more than one cell from any other.
    World v = spell_world();
    v.add_stack(7, 1, {12, 12}, 1);
    cast(v, {.spell = 0, .amount = 10, .radius = 1});
    EXPECT_EQ(v.stacks.size(), 1u) << "every cell is the stack's or its neighbour's";
}

TEST(ConvertGoods, PassesOverAStackThatWouldExceedTheLimit) {
    World w = spell_world();
    const auto area = w.spell_points({12, 12}, 2);
    // Roman goods 11 become 32; A = 5: limit 10, stop 8.
    const std::uint32_t four = w.add_stack(11, 4, area[0], 1);
    // Running totals: 4 is taken; 4 + 7 = 11 would pass the limit of 10, so this stack is left and
    // the search goes on; then 3 makes 7 and 2 makes 9, which is at least 8 and ends it.
    const std::uint32_t seven = w.add_stack(11, 7, area[1], 2);
    const std::uint32_t reserved = w.add_stack(11, 1, area[2], 0);
    // A stack with a reservation keeps its good. It shares its cell with a stack of another good
    // and one that does convert, so an unfit stack must not end the search of the cell.
    w.stack(reserved)->reserved = 1;
    const std::uint32_t other = w.add_stack(12, 2, area[2], 0);
    const std::uint32_t three = w.add_stack(11, 3, area[2], 0);
    const std::uint32_t last = w.add_stack(11, 2, area[3], 0);
    const std::uint32_t after = w.add_stack(11, 1, area[4], 0);
    cast(w, {.spell = 1, .amount = 5, .radius = 2});
    EXPECT_EQ(w.stack(four)->good, 32);
    EXPECT_EQ(w.stack(seven)->good, 11);
    EXPECT_EQ(w.stack(reserved)->good, 11);
    EXPECT_EQ(w.stack(other)->good, 12);
    EXPECT_EQ(w.stack(three)->good, 32);
    EXPECT_EQ(w.stack(last)->good, 32) << "the total reaches 9 and the search ends";
    EXPECT_EQ(w.stack(after)->good, 11);
    EXPECT_EQ(effects_of(w, 27), 3u);

    World v = spell_world();
    // Destination good 0 means there is nothing to convert to, and the stack must stay as it is
    // rather than turn into good 0.
    rules_of(v).magic.races[ROMAN].convert_good_dst = 0;
    v.add_stack(11, 4, {12, 12}, 1);
    cast(v, {.spell = 1, .amount = 5, .radius = 2});
    EXPECT_EQ(v.stacks[0].good, 11) << "no such good";
}

// The low four bits of a resource byte hold the amount and the upper bits its kind. A cell of
// another kind is refused while some amount is left, as with 0x23, but 0x20 has none left and can
// take fish.
TEST(Fish, AddsToWaterCellsUntilTheAmount) {
    struct Row {
        const char* name;
        std::uint8_t resource;
        bool grows;
    };
    const Row rows[] = {{"empty water", 0x00, true},
                        {"a few fish", 0x03, true},
                        {"full", 0x0F, false},
                        {"another resource", 0x23, false},
                        {"no amount left", 0x20, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        World w = spell_world();
        for (const grid::Pos p : w.spell_points({12, 12}, 1)) {
            w.grid.ground[cell(w, p)] = 5;
            w.grid.resource[cell(w, p)] = row.resource;
        }
        // The seven cells can gain at most 21 in total, so an amount of 1000 never ends the search
        // early.
        cast(w, {.spell = 2, .amount = 1000, .radius = 1});
        const std::uint8_t n = row.resource & 15;
        for (const grid::Pos p : w.spell_points({12, 12}, 1)) {
            const std::uint8_t now = w.grid.resource[cell(w, p)];
            if (!row.grows) {
                EXPECT_EQ(now, row.resource);
                continue;
            }
            // One to three fish are added. The comparison uses the whole byte, so for 0x20 it also
            // shows that the old kind is replaced: a result of 0x21 would be above the upper bound
            // of 3.
            EXPECT_GE(now, n + 1);
            EXPECT_LE(now, n + 3);
        }
        // The five come from one set of effects around the cast, not from the seven cells.
        EXPECT_EQ(effects_of(w, 48), row.grows ? 5u : 0u);
    }
}

TEST(Fish, StopsOnceTheTotalReachesTheAmount) {
    World w = spell_world();
    for (const grid::Pos p : w.spell_points({12, 12}, 2))
        w.grid.ground[cell(w, p)] = 5;
    cast(w, {.spell = 2, .amount = 4, .radius = 2});
    std::uint32_t total = 0, cells = 0;
    for (const grid::Pos p : w.spell_points({12, 12}, 2)) {
        total += w.grid.resource[cell(w, p)];
        cells += w.grid.resource[cell(w, p)] != 0;
    }
    // Each cell adds 1 to 3. The last one is served while the total is at most 3, so the total
    // ends between 4 and 6, and four cells always suffice.
    EXPECT_GE(total, 4u);
    EXPECT_LE(total, 6u);
    EXPECT_LE(cells, 4u);
}

// Unlike fish, stone needs something to grow from: an amount of 0 stays 0. The gain rises with
// what is there, a quarter of the amount plus 1 to 4, and the result stops at 15.
TEST(Stone, AddsToMountainsWithSomeStoneLeft) {
    struct Row {
        const char* name;
        std::uint8_t ground, resource;
        bool grows;
    };
    const Row rows[] = {{"none left", 0x21, 0x00, false},      {"full", 0x21, 0x0F, false},
                        {"not a mountain", 0x14, 0x04, false}, {"four", 0x21, 0x04, true},
                        {"upper bits stay", 0x22, 0x34, true}, {"fourteen tops out", 0x21, 0x0E, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        World w = spell_world();
        for (const grid::Pos p : w.spell_points({12, 12}, 1)) {
            w.grid.ground[cell(w, p)] = row.ground;
            w.grid.resource[cell(w, p)] = row.resource;
        }
        cast(w, {.spell = 7, .amount = 1000, .radius = 1});
        const std::uint8_t n = row.resource & 15;
        for (const grid::Pos p : w.spell_points({12, 12}, 1)) {
            const std::uint8_t now = w.grid.resource[cell(w, p)];
            EXPECT_EQ(now & 0xF0, row.resource & 0xF0);
            if (!row.grows) {
                EXPECT_EQ(now, row.resource);
                continue;
            }
            // With 4 in the cell the result lies between 4 + 1 + 1 = 6 and 4 + 1 + 4 = 9. With 14
            // even the smallest gain gives 18, so it is held at 15 and does not spill into the
            // upper bits.
            EXPECT_GE(now & 15, std::min(n + n / 4 + 1, 15));
            EXPECT_LE(now & 15, std::min(n + n / 4 + 4, 15));
        }
        EXPECT_EQ(effects_of(w, 36), row.grows ? 5u : 0u);
    }
}

TEST(Animals, NewAnimalsKeepTheirSpacing) {
    World w = spell_world();
    put_unit(w, SWORDSMAN, 2, {12, 12});
    w.grid.ground[cell(w, {13, 13})] = 0x41;
    // A radius of 5 covers 91 cells, fewer than the amount, so the spacing and not the amount
    // limits how many animals appear.
    cast(w, {.race = VIKING, .spell = 2, .amount = 100, .radius = 5});
    ASSERT_FALSE(w.animals.empty());
    for (const Animal& a : w.animals) {
        EXPECT_EQ(a.kind, 5);
        // An animal's home is the cell it was created on.
        EXPECT_EQ(a.home, a.pos);
        EXPECT_EQ(a.dir, grid::Dir::SouthEast);
        EXPECT_LT(a.wait, 60);
        EXPECT_GT(grid::distance(a.pos, {12, 12}), 2u) << "the unit keeps the animals off";
        for (const Animal& b : w.animals)
            if (&a != &b) {
                EXPECT_GT(grid::distance(a.pos, b.pos), 2u);
            }
    }
    // With a small amount and open ground the amount is the limit, and it is reached exactly.
    World v = spell_world();
    cast(v, {.race = VIKING, .spell = 2, .amount = 2, .radius = 5});
    EXPECT_EQ(v.animals.size(), 2u);
}

TEST(FasterCrops, ShortensEachGrowingCropOnce) {
    // The wanted growth is ten times F: 15 gives 150 and the smallest F of 1 gives 10. Zero and
    // negative factors therefore never bring the growth to 0, and a huge one stops at the largest
    // 16-bit value.
    struct Row {
        const char* name;
        std::int32_t factor;
        std::uint16_t want;
    };
    const Row rows[] = {
        {"default half", 128, 150},        // F = 15
        {"no factor", 0, 10},              // F = 1
        {"negative factor", I32_MIN, 10},  // F = 1
        {"largest factor clamps", I32_MAX, 0xFFFF},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        World w = spell_world();
        rules_of(w).magic.faster_crops_decrease256 = row.factor;
        // Four cases side by side: a crop on plain ground, a crop on other ground, a cell with
        // growth but no crop object, and a crop object whose growth is already zero.
        const grid::Pos crop{12, 12}, farm{13, 12}, bare{11, 12}, ripe{12, 13};
        for (const grid::Pos p : {crop, farm, ripe})
            w.grid.object[cell(w, p)] = CROP_OBJECT;
        w.grid.ground[cell(w, farm)] = 0x41;
        for (const grid::Pos p : {crop, farm, bare})
            w.growth[cell(w, p)] = 310;
        w.fast_growth = {static_cast<std::uint32_t>(cell(w, ripe))};  // its growth is over: dropped
        cast(w, {.race = MAYA, .spell = 2, .radius = 1});
        EXPECT_EQ(w.growth[cell(w, crop)], row.want);
        EXPECT_EQ(w.growth[cell(w, farm)], row.want);
        EXPECT_EQ(w.growth[cell(w, bare)], 310) << "no crop";
        // The list of shortened cells now holds the two crops: the ripe cell was dropped and the
        // bare one never entered.
        EXPECT_EQ(w.fast_growth.size(), 2u);
        EXPECT_EQ(effects_of(w, 37), 1u);
        // The list is what prevents a second shortening. As the second cast finds nothing left to
        // change, it adds no effect either, and the count stays at one.
        cast(w, {.race = MAYA, .spell = 2, .radius = 1});
        EXPECT_EQ(w.growth[cell(w, crop)], row.want) << "never twice";
        EXPECT_EQ(w.fast_growth.size(), 2u);
        EXPECT_EQ(effects_of(w, 37), 1u);
    }
}

TEST(FillStores, TopsUpTheFirstListedInputPileOfFinishedMines) {
    World w = spell_world();
    for (Player& p : w.players)
        p.race = TROJAN;
    const std::size_t mine = put_building(w, MINE, 0, {12, 12});
    // The mine's food list starts with FOOD_B, so the FOOD_A pile is passed over although it comes
    // first. Of the two FOOD_B piles only the first is filled, to 8 - 2 = 6, which leaves room for
    // the goods already on their way.
    w.buildings[mine].piles = {Pile{.good = FOOD_A, .input = true, .amount = 2, .reserved = 1},
                               Pile{.good = FOOD_B, .input = true, .amount = 3, .reserved = 2},
                               Pile{.good = FOOD_B, .input = true, .amount = 0}};
    // The unfinished mine and the enemy's mine have an empty pile of the right good, so only their
    // state and owner keep them from being filled.
    const std::size_t site = put_building(w, MINE, 0, {13, 12});
    w.buildings[site].done = false;
    w.buildings[site].piles = {Pile{.good = FOOD_B, .input = true}};
    const std::size_t enemy = put_building(w, MINE, 2, {11, 12});
    w.buildings[enemy].piles = {Pile{.good = FOOD_B, .input = true}};
    rules_of(w).add_building(TROJAN, HOUSE).foods = {};
    const std::size_t house = put_building(w, HOUSE, 0, {12, 13});
    // The mountain flag alone makes the house count as a mine. Its first pile is an output and
    // must be skipped, and the input pile goes from 7 to 8.
    rules_of(w).add_building(TROJAN, HOUSE).mountain = true;
    w.buildings[house].piles = {Pile{.good = 9, .input = false, .amount = 1},
                                Pile{.good = 8, .input = true, .amount = 7}};
    cast(w, {.race = TROJAN, .spell = 2, .radius = 2});
    EXPECT_EQ(w.buildings[mine].piles[0].amount, 2);
    EXPECT_EQ(w.buildings[mine].piles[1].amount, 6) << "8 less the reserved";
    EXPECT_EQ(w.buildings[mine].piles[2].amount, 0);
    EXPECT_EQ(w.buildings[site].piles[0].amount, 0);
    EXPECT_EQ(w.buildings[enemy].piles[0].amount, 0);
    EXPECT_EQ(w.buildings[house].piles[1].amount, 8) << "without a food list, the first input pile";
    // One effect for each building that was filled, the mine and the house.
    EXPECT_EQ(effects_of(w, 106), 2u);
    for (const Effect& e : w.effects)
        if (e.kind == 106) {
            EXPECT_EQ(e.sound, 59);
        }
}

// ---- terrain ----

TEST(Terrain, TheFirstDecidingCellChoosesModeAndRings) {
    // Mode is empty when no cell decides, and then neither rings nor an effect may appear. Rings
    // normally equal the radius; dark land has a count of its own.
    struct Row {
        const char* name;
        std::uint8_t race;
        std::uint8_t ground;  // at the centre
        bool dark;
        std::uint32_t radius;
        std::optional<std::uint8_t> mode;
        std::size_t rings;
    };
    const Row rows[] = {
        {"burnt land", ROMAN, 0x81, false, 6, 0, 6},
        {"dark land: five rings whatever the radius", ROMAN, 0x14, true, 12, 4, 5},
        {"dark land, radius 2", ROMAN, 0x14, true, 2, 4, 5},
        {"Viking forest land", VIKING, 0x42, false, 7, 2, 7},
        {"Roman marsh", ROMAN, 0x55, false, 4, 1, 4},
        {"Trojan grass", TROJAN, 0x14, false, 3, 5, 3},
        {"nothing decides", VIKING, 0x14, false, 6, std::nullopt, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        World w = spell_world(40);
        w.grid.ground[cell(w, {20, 20})] = row.ground;
        w.dark[cell(w, {20, 20})] = row.dark;
        cast(w, {.race = row.race, .spell = 3, .at = {20, 20}, .radius = row.radius});
        // Rings are queued one per tick, starting with the tick after the cast: with radius 6,
        // ring 1 is due at 101 and ring 6 at 106. Each entry holds the due tick, the centre, the
        // mode and the ring number.
        ASSERT_EQ(w.terrain_rings.size(), row.rings);
        for (std::size_t k = 0; k < row.rings; ++k)
            EXPECT_EQ(w.terrain_rings[k], std::make_tuple(std::uint64_t{101 + k}, grid::Pos{20, 20},
                                                          *row.mode, static_cast<std::uint8_t>(k + 1)));
        EXPECT_EQ(effects_of(w, 30), row.mode ? 1u : 0u);
    }
}

TEST(Terrain, OnlyTheInnerAreaIsScanned) {
    World w = spell_world(40);
    w.grid.ground[cell(w, {25, 20})] = 0x80;  // 5 cells out: radius 6 scans 4
    cast(w, {.spell = 3, .at = {20, 20}, .radius = 6});
    EXPECT_TRUE(w.terrain_rings.empty());
    // Radius 7 reaches the cell five steps out. The number of rings still follows the full radius,
    // not the smaller scanned area.
    cast(w, {.spell = 3, .at = {20, 20}, .radius = 7});
    EXPECT_EQ(w.terrain_rings.size(), 7u);
}

std::uint8_t ground_at(const World& w, grid::Pos p) {
    return w.grid.ground[w.grid.index(p)];
}

TEST(TerrainPoint, CodesByDepthThroughChangedCellsOnly) {
    World w = spell_world(40);
    std::fill(w.grid.ground.begin(), w.grid.ground.end(), std::uint8_t{0x80});
    // The version rises with every single write to the ground, so it shows how often cells changed
    // and not just how they ended up.
    const std::uint32_t version = w.ground_version;
    w.terrain_point({20, 20}, 3, 0);
    // The loop goes beyond the depth of 3 and so also checks that the cells at distances 3 and 4
    // kept their ground.
    for (const grid::Pos p : w.spell_points({20, 20}, 4)) {
        const std::uint32_t d = grid::distance(p, {20, 20});
        const std::uint8_t want = d == 0 ? 0x20 : d == 1 ? 0x23 : d == 2 ? 0x81 : 0x80;
        EXPECT_EQ(ground_at(w, p), want) << p.x << "," << p.y;
    }
    // Depth first: five of the six neighbours are reached first from the neighbour before them (at depth 1)
    // and change once more at depth 2, so 19 cells change 24 times.
    EXPECT_EQ(w.ground_version, version + 24);

    // Ground outside the mode's codes within three cells stops the whole point.
    World v = spell_world(40);
    std::fill(v.grid.ground.begin(), v.grid.ground.end(), std::uint8_t{0x80});
    v.grid.ground[cell(v, {23, 20})] = 0x14;
    v.terrain_point({20, 20}, 3, 0);
    EXPECT_EQ(ground_at(v, {20, 20}), 0x80);
    v.terrain_point({19, 20}, 3, 0);
    EXPECT_EQ(ground_at(v, {19, 20}), 0x20) << "four cells away";

    // Unknown modes and depths change nothing.
    const std::uint64_t before = v.state_hash();
    // The arguments are the cell, the depth and the mode. Refused in turn are modes 6 and 255,
    // depths 4 and 0, and a cell off the 40-wide map.
    v.terrain_point({10, 10}, 3, 6);
    v.terrain_point({10, 10}, 3, 255);
    v.terrain_point({10, 10}, 4, 0);
    v.terrain_point({10, 10}, 0, 0);
    v.terrain_point({60, 10}, 3, 0);
    EXPECT_EQ(v.state_hash(), before);
}

TEST(TerrainRings, RunOneTickAfterAnotherAndKeepOffTheEdge) {
    World w = spell_world(40);
    std::fill(w.grid.ground.begin(), w.grid.ground.end(), std::uint8_t{0x80});
    // Entries hold the due tick, the centre, the mode and the ring number. Two are due at 101, one
    // of them close to the map's edge, one at 102 and one at 150.
    w.terrain_rings = {
        {101, {20, 20}, 0, 1}, {102, {20, 20}, 0, 2}, {101, {1, 1}, 0, 1}, {150, {5, 5}, 0, 1}};
    w.tick = 101;
    w.terrain_step();
    // A due ring leaves the queue even when it changes nothing, as with the one at (1, 1). The two
    // later ones remain, in their old order.
    EXPECT_EQ(w.terrain_rings.size(), 2u);
    EXPECT_EQ(std::get<0>(w.terrain_rings[0]), 102u);
    EXPECT_EQ(ground_at(w, {20, 20}), 0x20);
    EXPECT_EQ(ground_at(w, {21, 20}), 0x20);
    EXPECT_EQ(ground_at(w, {22, 20}), 0x23) << "the ring's points spread two cells";
    EXPECT_EQ(ground_at(w, {1, 1}), 0x80) << "within three cells of the edge";
    EXPECT_EQ(ground_at(w, {3, 3}), 0x80);
    w.tick = 102;
    w.terrain_step();
    EXPECT_EQ(w.terrain_rings.size(), 1u);
    // The second ring gives this cell the centre's code, replacing the 0x23 that the first ring's
    // spread had left there. The rings therefore have to run in order.
    EXPECT_EQ(ground_at(w, {22, 20}), 0x20);
}

// ---- spells on units ----

TEST(Teleport, ShiftsEnemiesByTheCastAndFallsBackToTheTarget) {
    // A unit keeps its place relative to the cast: from (6, 6) to (20, 20) the shift is 14 in both
    // directions, so (6, 7) goes to (20, 21) and (4, 4) to (18, 18). The first of these is
    // occupied, and the unit must land on a cell next to it.
    World w = spell_world(32);
    const grid::Pos a{6, 6}, c{20, 20};
    const std::size_t near = put_unit(w, SWORDSMAN, 2, {6, 7});
    const std::size_t edge = put_unit(w, SWORDSMAN, 2, {4, 4});  // shifted stays inside
    put_unit(w, SWORDSMAN, 2, {20, 21});                         // holds the shifted cell of `near`
    const std::size_t own = put_unit(w, SWORDSMAN, 0, {6, 6});
    // The path belongs to the old place and must be cleared, or the unit would walk on from cells
    // it no longer stands near.
    w.veskers[near].path = {{6, 8}};
    cast(w, {.race = MAYA, .spell = 4, .at = c, .amount = 10, .radius = 3, .from = a});
    EXPECT_NE(w.veskers[near].pos, (grid::Pos{20, 21}));
    EXPECT_EQ(grid::distance(w.veskers[near].pos, {20, 21}), 1u);
    EXPECT_TRUE(w.veskers[near].path.empty());
    EXPECT_EQ(w.veskers[edge].pos, (grid::Pos{18, 18}));
    EXPECT_EQ(w.veskers[own].pos, a);
    // Two units were moved, with two effects and one sound for each.
    EXPECT_EQ(effects_of(w, 55), 4u);
    EXPECT_EQ(w.sounds.size(), 2u);

    World v = spell_world(32);
    // Here the shift is 23, and (9, 9) would land on (32, 32), just past the last cell (31, 31).
    const std::size_t off = put_unit(v, SWORDSMAN, 2, {9, 9});
    cast(v, {.race = MAYA, .spell = 4, .at = {29, 29}, .radius = 3, .from = grid::Pos{6, 6}});
    EXPECT_EQ(v.veskers[off].pos, (grid::Pos{29, 29})) << "the shift leaves the map: the target itself";
}

TEST(DoorGuard, ProtectsTheFirstOwnFortsForTheDuration) {
    World w = spell_world();
    const std::size_t fort = put_building(w, FORT, 0, {12, 12});
    const std::size_t site = put_building(w, FORT, 0, {13, 12});
    w.buildings[site].done = false;
    // Each of the other buildings fails for one reason: one is unfinished, one is the enemy's, the
    // house cannot be conquered, and the second fort comes after the amount of one is used up.
    const std::size_t enemy = put_building(w, FORT, 2, {11, 12});
    const std::size_t house = put_building(w, HOUSE, 0, {12, 13});
    const std::size_t second = put_building(w, FORT, 0, {12, 11});
    rules_of(w).set_places(ROMAN, HOUSE, {true});  // places, but no conquest
    cast(w, {.race = TROJAN, .spell = 4, .amount = 1, .radius = 2, .duration = 70});
    // The protection ends at 100 + 70. Its effect starts five ticks after the cast.
    EXPECT_EQ(w.buildings[fort].door_safe_until, 170u);
    for (const std::size_t b : {site, enemy, house, second})
        EXPECT_EQ(w.buildings[b].door_safe_until, 0u);
    ASSERT_EQ(effects_of(w, 104), 1u);
    EXPECT_EQ(w.effects[0].start, 105u);
    EXPECT_EQ(w.effects[0].sound, 98);
}

// The configured limits are 32-bit numbers, the damage ends in a byte. A lower limit below 1
// counts as 1, an upper limit below the lower one is raised to it, and both stop at 255.
TEST(Lightning, DamageWithinTheConfiguredLimits) {
    struct Row {
        const char* name;
        std::int32_t lo, hi;
        std::uint8_t min_hurt, max_hurt;
    };
    const Row rows[] = {
        {"fixed", 100, 100, 100, 100},           {"a span", 20, 40, 20, 40},
        {"zero reads as one", 0, 0, 1, 1},       {"max below min", 30, -5, 30, 30},
        {"largest", I32_MAX, I32_MAX, 255, 255}, {"widest", I32_MIN, I32_MAX, 1, 255},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto rules = std::make_shared<SpellRules>();
        rules->set_unit_values(SWORDSMAN, {255, 10, 0, 0});
        rules->magic.lightning_damage_min = row.lo;
        rules->magic.lightning_damage_max = row.hi;
        World w = spell_world(24, rules);
        const std::size_t a = put_unit(w, SWORDSMAN, 2, {12, 12});
        const std::size_t b = put_unit(w, PRIEST, 2, {12, 13});
        const std::size_t friend_ = put_unit(w, SWORDSMAN, 1, {12, 12});
        const std::size_t third = put_unit(w, SWORDSMAN, 2, {13, 12});
        cast(w, {.spell = 5, .amount = 2, .radius = 2});
        // The unit at the centre is hit first. The second strike goes to the swordsman or the
        // priest, whichever cell comes first, so a unit need not be a soldier to be hit. The ally
        // at the centre is passed over and does not use up a strike.
        for (const std::size_t i : {a, before(w, {12, 12}, {13, 12}, {12, 13}) ? third : b}) {
            EXPECT_GE(w.veskers[i].hurt, row.min_hurt);
            EXPECT_LE(w.veskers[i].hurt, row.max_hurt);
        }
        EXPECT_EQ(w.veskers[friend_].hurt, 0);
        EXPECT_EQ(effects_of(w, 54), 2u);
    }
}

TEST(Birds, EnemyBowmenBecomeButterfliesOfTheFliersGenerator) {
    World w = spell_world();
    w.tick = 10;
    const std::size_t bowman = put_unit(w, BOWMAN, 2, {12, 12});
    const std::size_t sword = put_unit(w, SWORDSMAN, 2, {12, 12});
    const std::size_t own = put_unit(w, BOWMAN, 0, {12, 12});
    // Predicts the look on a copy of the fliers' generator. The copy has to be made before the
    // cast, and its state must match afterwards, which shows that exactly one number was drawn
    // from it.
    Fliers expected = w.fliers;
    const auto look = static_cast<std::uint16_t>(FLIER_BUTTERFLY + expected.below(3));
    // The effect's delay comes from the world's own generator. This copy is advanced by one draw
    // and compared after the cast, so a draw taken from the wrong generator would show up in one
    // of the two comparisons.
    Rng world = w.rng;
    const std::uint64_t start = 10 + (world.next() >> 30);
    cast(w, {.race = MAYA, .spell = 5, .amount = 5, .radius = 1});
    ASSERT_EQ(w.fliers.list.size(), 1u);
    EXPECT_EQ(w.fliers.list[0],
              (Flier{.kind = look, .from = {12, 12}, .pos = {12, 12}, .dir = 0, .start = 0}));
    EXPECT_EQ(w.fliers.rng, expected.rng);
    EXPECT_EQ(w.rng, world) << "one world draw, for the effect's delay";
    ASSERT_EQ(effects_of(w, 56), 1u);
    EXPECT_EQ(w.effects[0].start, start);
    EXPECT_FALSE(w.veskers[bowman].visible);
    EXPECT_TRUE(w.is_dead(w.veskers[bowman].id));
    EXPECT_TRUE(w.veskers[sword].visible);
    EXPECT_TRUE(w.veskers[own].visible);
}

// All units share one cell, so the order in which they were placed decides. The unit with an
// active slot, the ally and the priest are passed over without being counted, which leaves the two
// marks for the first swordsman and the bowman.
TEST(Protection, OwnSoldiersWithoutAnActiveSlot) {
    World w = spell_world();
    const std::size_t own = put_unit(w, SWORDSMAN, 0, {12, 12});
    const std::size_t active = put_unit(w, SWORDSMAN, 0, {12, 12});
    w.veskers[active].effects[4] = 101;
    const std::size_t ally = put_unit(w, SWORDSMAN, 1, {12, 12});
    const std::size_t priest = put_unit(w, PRIEST, 0, {12, 12});
    const std::size_t second = put_unit(w, BOWMAN, 0, {12, 12});
    const std::size_t third = put_unit(w, LEADER, 0, {12, 12});
    cast(w, {.race = TROJAN, .spell = 5, .amount = 2, .duration = 28});
    EXPECT_EQ(w.veskers[own].effects[4], 128u);
    EXPECT_EQ(w.veskers[active].effects[4], 101u);
    EXPECT_EQ(w.veskers[ally].effects[4], 0u);
    EXPECT_EQ(w.veskers[priest].effects[4], 0u);
    EXPECT_EQ(w.veskers[second].effects[4], 128u);
    EXPECT_EQ(w.veskers[third].effects[4], 0u) << "two at most";
    EXPECT_EQ(effects_of(w, 56), 2u);
}

TEST(ConvertUnits, EnemiesChangeSidesAndSpecialFightersBecomeMedics) {
    World w = spell_world();
    const std::size_t sword = put_unit(w, SWORDSMAN_2, 2, {12, 12});
    const std::size_t axe = put_unit(w, AXE, 2, {12, 12});
    const std::size_t medic = put_unit(w, MEDIC_3, 2, {12, 12});
    const std::size_t leader = put_unit(w, LEADER, 2, {12, 12});
    const std::size_t ally = put_unit(w, SWORDSMAN, 1, {12, 12});
    // Every field the conversion has to reset is first given a value that is not its default;
    // otherwise the checks below would pass without any reset.
    for (const std::size_t i : {sword, axe, medic, leader}) {
        Vesker& v = w.veskers[i];
        v.hurt = 9;
        v.effects = {500, 500, 500, 500, 500};
        v.camouflaged = true;
        v.path = {{13, 13}};
        v.task = task::Fight{.guard = v.pos, .target = 3};
    }
    // Swordsman, axe warrior and medic use up the amount of three, and the leader behind them
    // keeps its side. Only the axe warrior changes its kind.
    cast(w, {.spell = 6, .amount = 3});
    for (const std::size_t i : {sword, axe, medic}) {
        const Vesker& v = w.veskers[i];
        EXPECT_EQ(v.player, 0);
        EXPECT_EQ(v.hurt, 0);
        EXPECT_EQ(v.effects, (std::array<std::uint64_t, 5>{}));
        EXPECT_FALSE(v.camouflaged);
        EXPECT_TRUE(v.path.empty());
        EXPECT_TRUE(v.task.is<task::Idle>());
    }
    EXPECT_EQ(w.veskers[sword].kind, SWORDSMAN_2);
    EXPECT_EQ(w.veskers[axe].kind, MEDIC_2) << "the medic of the axe warrior's level";
    EXPECT_EQ(w.veskers[medic].kind, MEDIC_3);
    EXPECT_EQ(w.veskers[leader].player, 2) << "three at most";
    EXPECT_EQ(w.veskers[ally].player, 1);
    EXPECT_EQ(effects_of(w, 55), 3u);
}

// The next kind is found by name: the number after the prefix ending in 0 is read, raised by one
// and looked up. 01 leads to 02, and 0000 reads as zero and leads to 01. Text that is not wholly a
// number is refused.
TEST(LevelUp, TheNextLevelByNameUpToTheThird) {
    struct Row {
        const char* name;
        std::uint8_t kind;
        const char* kind_name;  // renames the test kind ODD_1 when set
        std::optional<std::uint8_t> raised;
    };
    const Row rows[] = {
        {"01 to 02", SWORDSMAN, nullptr, SWORDSMAN_2},
        {"02 to 03", SWORDSMAN_2, nullptr, SWORDSMAN_3},
        {"never past 03", SWORDSMAN_3, nullptr, std::nullopt},
        {"a name the rules lack", BOWMAN, nullptr, std::nullopt},
        {"a leading plus", ODD_1, "VESKER_SWORDSMAN_0+1", SWORDSMAN_2},
        {"a bare sign", ODD_1, "VESKER_SWORDSMAN_0+", std::nullopt},
        {"nothing after the prefix", ODD_1, "VESKER_SWORDSMAN_0", std::nullopt},
        {"another character", ODD_1, "VESKER_SWORDSMAN_01a", std::nullopt},
        {"leading zeros", ODD_1, "VESKER_SWORDSMAN_0000", SWORDSMAN},
        {"past a byte", ODD_1, "VESKER_SWORDSMAN_0257", std::nullopt},
        {"medics too", MEDIC, nullptr, MEDIC_2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto rules = std::make_shared<SpellRules>();
        // Must run before the unit is raised, since the lookup works on these names. Rows without
        // a name of their own give the spare kind an empty one.
        rules->name(ODD_1, row.kind_name ? row.kind_name : "", 1, 2, combat::SWORDSMAN);
        // "VESKER_SWORDSMAN_01" names SWORDSMAN, so a raise from level 0 finds it.
        World w = spell_world(24, rules);
        // The unit belongs to player 1, so each raised row also shows that allies benefit. A raise
        // heals the unit; a unit passed over keeps its damage.
        const std::size_t u = put_unit(w, row.kind, 1, {12, 12});
        w.veskers[u].hurt = 5;
        w.veskers[u].effects[0] = 900;
        const std::size_t enemy = put_unit(w, SWORDSMAN, 2, {12, 12});
        cast(w, {.race = MAYA, .spell = 6, .amount = 5});
        EXPECT_EQ(w.veskers[u].kind, row.raised.value_or(row.kind));
        EXPECT_EQ(w.veskers[u].hurt, row.raised ? 0 : 5);
        EXPECT_EQ(effects_of(w, 41), row.raised ? 1u : 0u);
        EXPECT_EQ(w.sounds.size(), row.raised ? 1u : 0u);
        EXPECT_EQ(w.veskers[enemy].kind, SWORDSMAN);
    }
}

TEST(LevelUp, UnitsPassedOverDoNotCountAgainstTheAmount) {
    World w = spell_world();
    const std::size_t top = put_unit(w, SWORDSMAN_3, 0, {12, 12});
    const std::size_t low = put_unit(w, SWORDSMAN, 0, {12, 12});
    cast(w, {.race = MAYA, .spell = 6, .amount = 1});
    EXPECT_EQ(w.veskers[top].kind, SWORDSMAN_3);
    EXPECT_EQ(w.veskers[low].kind, SWORDSMAN_2);
}

// Two rules meet here: a disarmed fighter becomes a carrier, drops its weapon and uses up the
// amount, while a dark-tribe fighter is removed, drops nothing and is not counted. The dark medic
// is left alone.
TEST(Disarm, WeaponsDropAndDarkFightersVanishUncounted) {
    World w = spell_world();
    w.players[2].race = VIKING;
    constexpr std::uint8_t dark_player = 1;  // a dark-tribe enemy in its own team
    w.players[dark_player].race = DARK;
    w.players[dark_player].team = 2;
    const std::size_t shade = put_unit(w, SWORDSMAN, dark_player, {12, 12});
    const std::size_t dark_medic = put_unit(w, MEDIC, dark_player, {12, 12});
    const std::size_t bowman = put_unit(w, BOWMAN, 2, {12, 12});
    const std::size_t axe = put_unit(w, AXE, 2, {12, 12});
    const std::size_t sword = put_unit(w, SWORDSMAN, 2, {12, 12});
    cast(w, {.race = TROJAN, .spell = 6, .amount = 2});
    EXPECT_FALSE(w.veskers[shade].visible);
    EXPECT_TRUE(w.is_dead(w.veskers[shade].id));
    EXPECT_TRUE(w.veskers[dark_medic].visible);
    EXPECT_EQ(w.veskers[dark_medic].kind, MEDIC);
    EXPECT_EQ(w.veskers[bowman].kind, w.rules->carrier_kind);
    EXPECT_EQ(w.veskers[axe].kind, w.rules->carrier_kind);
    EXPECT_EQ(w.veskers[sword].kind, SWORDSMAN) << "two disarmed; the vanished one did not count";
    // The contents are compared without regard to order or place, as only the kinds of weapons
    // matter.
    std::multiset<std::uint8_t> dropped;
    for (const Stack& s : w.stacks)
        dropped.insert(s.good);
    EXPECT_EQ(dropped, (std::multiset<std::uint8_t>{BOW, BATTLEAXE}));
    EXPECT_EQ(effects_of(w, 55), 2u);
    // Removing the dark fighter earns the caster no kill.
    EXPECT_EQ(w.players[0].kills, 0u);
}

TEST(HammerBlow, OneEnemyBuildingTakesADelayedBlow) {
    World w = spell_world();
    cast(w, {.race = VIKING, .spell = 7, .radius = 2});
    EXPECT_TRUE(w.spell_blows.empty()) << "no building at all";

    const std::size_t own = put_building(w, FORT, 0, {12, 12});
    const std::size_t dark = put_building(w, FORT, 1, {11, 12});
    // Player 1 becomes an enemy here, so that only the dark race of its building can be the reason
    // why no blow is queued.
    w.players[1].team = 1;
    w.buildings[dark].race = DARK;
    const std::size_t site = put_building(w, FORT, 2, {13, 12});
    w.buildings[site].done = false;
    cast(w, {.race = VIKING, .spell = 7, .radius = 2});
    EXPECT_TRUE(w.spell_blows.empty()) << "own, dark-tribe and unfinished buildings";

    // Its footprint's cell (1, 0) lies at the target: the blow finds it there.
    const std::size_t target = put_building(w, FORT, 2, {9, 12});
    put_building(w, FORT, 2, {8, 14});
    cast(w, {.race = VIKING, .spell = 7, .at = {10, 12}, .radius = 0});
    ASSERT_EQ(w.spell_blows.size(), 1u);
    // The blow is due 25 ticks after the cast. It names its building by id and not by index, so it
    // can still be resolved after the list of buildings has changed.
    EXPECT_EQ(w.spell_blows[0],
              std::make_tuple(std::uint64_t{125}, w.buildings[target].id, std::int32_t{300}));
    EXPECT_EQ(effects_of(w, 23), 1u);

    const std::uint8_t hp = w.buildings[target].hp;
    // The id is kept because the building may be gone after the blow; looking it up again then
    // gives null, which the check below accepts as a hit.
    const std::uint32_t id = w.buildings[target].id;
    // One tick early nothing may happen, so the due tick is exact.
    w.tick = 124;
    w.spell_blow_step();
    EXPECT_EQ(w.buildings[target].hp, hp);
    w.tick = 125;
    w.spell_blow_step();
    EXPECT_TRUE(w.spell_blows.empty());
    const Building* hit = w.building(id);
    EXPECT_TRUE(!hit || hit->hp < hp);
    EXPECT_TRUE(w.building(w.buildings[own].id));

    // No building has this id. The entry must still leave the queue, or it would be tried again on
    // every later tick.
    w.spell_blows = {{130, 999999, 300}};
    w.tick = 130;
    w.spell_blow_step();
    EXPECT_TRUE(w.spell_blows.empty()) << "a vanished building";
}

TEST(Stones, PlacesUpToTheAmountOnFreeGround) {
    World w = spell_world();
    cast(w, {.race = MAYA, .spell = 7, .amount = 3, .radius = 3});
    // Counts the objects on the map as well as the effects, so an effect without a stone or a
    // stone without an effect would be noticed.
    std::size_t placed = 0;
    for (const grid::Pos p : w.spell_points({12, 12}, 3)) {
        const std::uint8_t o = w.grid.object[cell(w, p)];
        if (o == 0) continue;
        EXPECT_GE(o, STONE_FIRST);
        EXPECT_LE(o, STONE_FIRST + 3);
        ++placed;
    }
    EXPECT_EQ(placed, 3u);
    EXPECT_EQ(effects_of(w, 47), 3u);

    auto rules = std::make_shared<SpellRules>();
    // Without any stone object to choose from the spell has to leave the map alone.
    rules->stone_mine_objects = {};
    World v = spell_world(24, rules);
    cast(v, {.race = MAYA, .spell = 7, .amount = 3, .radius = 3});
    EXPECT_TRUE(
        std::all_of(v.grid.object.begin(), v.grid.object.end(), [](std::uint8_t o) { return o == 0; }));

    World full = spell_world();
    for (const grid::Pos p : full.spell_points({12, 12}, 3))
        full.blocked[cell(full, p)] = true;
    cast(full, {.race = MAYA, .spell = 7, .amount = 3, .radius = 3});
    EXPECT_TRUE(full.effects.empty()) << "every probe fails, and the probes run out";
}

// The duration comes from the rule table of the race, not from the cast, whose default of 280
// would give 380. Negative values count as zero, and the sum is made in 64 bits: 100 + 2147483647
// does not wrap.
TEST(FarSight, TicksAsConfiguredWithoutTheFramesClamp) {
    struct Row {
        std::int32_t duration;
        std::uint64_t until;
        bool after_tick;
    };
    const Row rows[] = {
        {200, 300, true}, {0, 100, false}, {-50, 100, false}, {I32_MAX, 100 + 2147483647ull, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.duration);
        World w = spell_world();
        rules_of(w).magic.races[TROJAN].durations[7] = row.duration;
        cast(w, {.race = TROJAN, .spell = 7, .at = {5, 6}});
        ASSERT_EQ(w.reveals.size(), 1u);
        EXPECT_EQ(w.reveals[0], std::make_tuple(row.until, grid::Pos{5, 6}, std::uint8_t{0}));
        // Run at the same tick as the cast: a reveal ending at 100 is already over and dropped,
        // one ending at 300 stays.
        w.tick_magic();
        EXPECT_EQ(w.reveals.size(), row.after_tick ? 1u : 0u);
    }
}

// ---- shared parts ----

TEST(FiveEffects, CopiesAroundTheCellThatLieOnTheMap) {
    World w = spell_world();
    w.five_effects(48, {10, 10});
    ASSERT_EQ(w.effects.size(), 5u);
    // The offsets from the cell are (0, 0), (-2, 1), (-1, -3), (1, -1) and (3, 2), delayed by 0,
    // 3, 6, 10 and 13 ticks. Around (1, 1) the second and third fall off the map, which leaves
    // three.
    const std::vector<std::pair<grid::Pos, std::uint64_t>> want = {
        {{10, 10}, 100}, {{8, 11}, 103}, {{9, 7}, 106}, {{11, 9}, 110}, {{13, 12}, 113}};
    for (std::size_t k = 0; k < 5; ++k) {
        EXPECT_EQ(w.effects[k].pos, want[k].first);
        EXPECT_EQ(w.effects[k].start, want[k].second);
    }
    World v = spell_world();
    v.five_effects(36, {1, 1});
    EXPECT_EQ(v.effects.size(), 3u);
}

TEST(SpellBuildings, TheCastersBuildingsStandingInTheArea) {
    World w = spell_world();
    const std::size_t a = put_building(w, HOUSE, 0, {13, 12});
    put_building(w, HOUSE, 2, {12, 12});
    put_building(w, HOUSE, 0, {16, 12});
    const std::size_t b = put_building(w, HOUSE, 0, {12, 12});
    // The result follows the order of the building list, not nearness: the house at (13, 12) comes
    // before the one at the centre because it was built first. The enemy's house and the one four
    // cells away are left out.
    EXPECT_EQ(w.spell_buildings(0, {12, 12}, 2), (std::vector<std::size_t>{a, b}));
    EXPECT_TRUE(w.spell_buildings(1, {12, 12}, 2).empty());
}

// Two worlds cast the same random spells tick after tick and stay alike.
TEST(SpellScenario, RandomCastsKeepTwoWorldsEqual) {
    World w = spell_world(32);
    for (std::uint16_t k = 0; k < 40; ++k) {
        const std::uint8_t kinds[] = {SWORDSMAN, BOWMAN, MEDIC, AXE, LEADER, PRIEST, WORKER};
        put_unit(
            w, kinds[k % 7], static_cast<std::uint8_t>(k % 3),
            {static_cast<std::uint16_t>(6 + (k * 7) % 20), static_cast<std::uint16_t>(6 + (k * 11) % 20)});
    }
    for (std::uint16_t k = 0; k < 6; ++k)
        put_building(w, FORT, static_cast<std::uint8_t>(k % 3), {static_cast<std::uint16_t>(5 + 4 * k), 26});
    // Mixes mountain and water into the grass so that the stone and fish spells find cells to work
    // on. An index divisible by both 7 and 11, such as 77, becomes mountain.
    for (std::size_t i = 0; i < w.grid.cells(); ++i)
        w.grid.ground[i] = static_cast<std::uint8_t>(i % 7 == 0 ? 0x21 : i % 11 == 0 ? 0x05 : 0x14);
    // The copy is made once everything is placed, so both worlds start from the same state, random
    // generators included.
    World v = w.clone();
    std::mt19937 draws(12345);
    for (int t = 0; t < 300; ++t) {
        if (t % 3 == 0) {
            // Braces evaluate their initializers from left to right, so the draws are used in a
            // fixed order and the seed gives the same casts each time. Amount and radius can be 0,
            // and the dark tribe's empty slots occur too.
            const Cast c{
                .race = static_cast<std::uint8_t>(draws() % 5),
                .spell = static_cast<std::uint8_t>(draws() % 8),
                .at = {static_cast<std::uint16_t>(draws() % 32), static_cast<std::uint16_t>(draws() % 32)},
                .amount = static_cast<std::uint32_t>(draws() % 12),
                .radius = static_cast<std::uint32_t>(draws() % 9),
                .duration = 14 * (1 + draws() % 20),
                .from = grid::Pos{static_cast<std::uint16_t>(draws() % 32), 3},
                .player = static_cast<std::uint8_t>(draws() % 3)};
            cast(w, c);
            cast(v, c);
        }
        w.step();
        v.step();
        // Compared after every tick, so a difference is reported at the tick where it first
        // appears and not only at the end of the 300.
        ASSERT_EQ(w.state_hash(), v.state_hash()) << "tick " << w.tick;
    }
}

}  // namespace
}  // namespace qx::sim::testing::fight

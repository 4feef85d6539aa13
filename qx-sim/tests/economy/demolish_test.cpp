/*
 * Checks what tearing down a building does to a simulated world: half the materials come back,
 * piles and unbuilt deliveries turn into ground stacks, cells are freed, units tied to the
 * building stop and return their promises, and land changes hands. The tests build a small world
 * from shared rules, set the state they need by hand, call demolish, drop_goods, update_territory
 * or apply, and compare the world's lists and cell flags with worked numbers. The rules object
 * stays shared with the world, so a test may change a rule after the world exists, provided it
 * does so before the call that reads it. The last test instead runs two equal economies side by
 * side, to show that goods totals hold and that equal calls give equal states.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "economy/economy_fixture.hpp"

namespace qx::sim {
namespace {

using testing::add_building;
using testing::add_carrier;
using testing::economy_world;
using testing::input_pile;
using testing::open_map;
using testing::output_pile;
using testing::storage_pile;

// The rules below add no building rule for NO_RULE, so it stands for a type without cost,
// footprint or core.
constexpr std::uint8_t HOUSE = 7, TOWER = 9, NO_RULE = 12;
constexpr std::uint8_t BOARD = 20, STONE = 21, GOLD = 22, FISH = 5, WOOD = 6;
constexpr std::uint16_t BIG_SOUND = 70, SMALL_SOUND = 71;

// A house on three cells with its core at the position and its materials at (0, 2); a tower that claims
// land.
struct DemolishRules : testing::EconomyRules {
    DemolishRules() {
        material_goods = {BOARD, STONE, GOLD};
        crush_big_sound = BIG_SOUND;
        crush_small_sound = SMALL_SOUND;
        BuildingRule& house = add_building(0, HOUSE);
        house.footprint = {{0, 0}, {1, 0}, {0, -1}};
        house.core = {{0, 0}, {1, 0}};
        // These counts run parallel to material_goods: 5 boards, 3 stone, no gold. Their total of
        // 8 matters, since the tests below expect the big crush at 8 and the small one at 7.
        house.materials = {5, 3, 0};
        add_building(0, TOWER).territory = {967, 3499, 37};
    }
};

// The member order matters: w is initialised from rules, so rules must be declared, and thus
// constructed, first.
struct Fixture {
    std::shared_ptr<DemolishRules> rules = std::make_shared<DemolishRules>();
    World w = economy_world(open_map(30), rules);

    // A finished house of player 0 whose cells are taken as placement takes them.
    std::uint32_t house(grid::Pos at, std::vector<Pile> piles = {}) {
        const std::uint32_t id = add_building(w, at, std::move(piles), HOUSE);
        const auto cell = [&](grid::Offset o) {
            // Offsets are signed while cells are unsigned, so the sum is cast back. For a house at
            // (10, 10) the offset (0, -1) gives (10, 9). A position in row 0 would wrap to a huge
            // row, so houses must stand at least one row and one column inside the map's edge on
            // the sides their offsets reach.
            return w.grid.index(static_cast<std::uint16_t>(at.x + o.dx),
                                static_cast<std::uint16_t>(at.y + o.dy));
        };
        for (const grid::Offset o : rules->footprint(0, HOUSE))
            w.footprint[cell(o)] = true;
        // Core cells are also blocked, the rest of the footprint is not. For a house at (10, 10)
        // that blocks (10, 10) and (11, 10) and leaves (10, 9) open, which gives demolish both
        // kinds of cell to free.
        for (const grid::Offset o : rules->core(0, HOUSE)) {
            w.core[cell(o)] = true;
            w.set_blocked(cell(o), true);
        }
        return id;
    }
    // A site starts as a finished house, so its cells are taken in the same way, and is then
    // switched to unfinished with the given material state.
    std::uint32_t site(grid::Pos at, Site s) {
        const std::uint32_t id = house(at);
        w.building(id)->done = false;
        w.building(id)->site = std::move(s);
        return id;
    }
};

// (good -> pieces) on the ground, and the stacks on one cell.
std::map<std::uint8_t, int> ground_goods(const World& w) {
    // Sums are kept as int, so several stacks of one good add up without the range of a small
    // amount type. A good with no stack has no entry at all, which lets a test compare the whole
    // map with the expected refund.
    std::map<std::uint8_t, int> out;
    for (const Stack& s : w.stacks)
        out[s.good] += s.amount;
    return out;
}

// Copies come back in the order of the world's stack list, so with two stacks on a cell, index 1
// is the one added later.
std::vector<Stack> stacks_on(const World& w, grid::Pos at) {
    std::vector<Stack> out;
    for (const Stack& s : w.stacks)
        if (s.pos == at) out.push_back(s);
    return out;
}

// Each material is halved and rounded down by itself: 7 boards and 1 stone give 3 boards and no
// stone, not 4 pieces. The crush depends on the total cost of the type, whatever a site has used
// so far.
TEST(Demolish, RefundsHalfTheMaterialsAndCrushesByTheirTotal) {
    struct Case {
        const char* name;
        bool site;
        std::array<std::uint8_t, 3> spent;  // built in for a site, the type's cost otherwise
        std::map<std::uint8_t, int> refund;
        std::uint16_t effect;
        std::uint16_t sound;
    };
    const Case cases[] = {
        {"site with 6 boards built in", true, {6, 0, 0}, {{BOARD, 3}}, 60, BIG_SOUND},
        {"site with 7 boards built in", true, {7, 1, 0}, {{BOARD, 3}}, 60, BIG_SOUND},
        {"finished, 5 boards and 3 stone", false, {5, 3, 0}, {{BOARD, 2}, {STONE, 1}}, 60, BIG_SOUND},
        {"finished, 4 boards and 3 stone", false, {4, 3, 0}, {{BOARD, 2}, {STONE, 1}}, 62, SMALL_SOUND},
        {"site with 40 boards and 3 gold built in",
         true,
         {40, 0, 3},
         {{BOARD, 20}, {GOLD, 1}},
         60,
         BIG_SOUND},
    };
    // A new fixture per case keeps a changed cost, the ground stacks and the effects of one case
    // out of the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        // The crush follows the type's cost (5 and 3 for the sites), the refund of a site what was built in.
        if (!c.site) f.rules->add_building(0, HOUSE).materials = c.spent;
        f.w.tick = 40;
        const std::uint32_t id = c.site ? f.site({10, 10}, Site{.used = c.spent}) : f.house({10, 10});
        ASSERT_TRUE(f.w.demolish(id));
        EXPECT_EQ(ground_goods(f.w), c.refund);
        for (const Stack& s : f.w.stacks) {
            // The 20 boards of the last case don't fit one stack, so they have to spread over at
            // least three.
            EXPECT_LE(s.amount, 8);
            EXPECT_EQ(s.owner, 0);
        }
        // The position is a blocked core cell until demolition, so goods can lie there only if the
        // cells are freed before the refund is dropped.
        ASSERT_FALSE(stacks_on(f.w, {10, 10}).empty()) << "the refund lies on the freed position";
        ASSERT_EQ(f.w.effects.size(), 1u);
        const Effect& e = f.w.effects[0];
        EXPECT_EQ(e.kind, c.effect);
        EXPECT_EQ(e.sound, c.sound);
        EXPECT_EQ(e.pos, (grid::Pos{10, 10}));
        EXPECT_EQ(e.start, 40u);
        // The crush lasts 32 ticks from the current one: 40 + 32 = 72.
        EXPECT_EQ(e.end, 72u);
        EXPECT_EQ(e.frame_ticks, 1);
        EXPECT_EQ(e.offset, (std::pair<std::int16_t, std::int16_t>{0, 0}));
    }
}

TEST(Demolish, ATypeWithoutRuleGivesNothingBackAndCrushesSmall) {
    Fixture f;
    // The sound is optional in the rules. With it unset the crush must still appear, carrying
    // sound 0.
    f.rules->crush_small_sound.reset();
    const std::uint32_t id = add_building(f.w, {5, 5}, {}, NO_RULE);
    ASSERT_TRUE(f.w.demolish(id));
    EXPECT_TRUE(f.w.stacks.empty());
    ASSERT_EQ(f.w.effects.size(), 1u);
    EXPECT_EQ(f.w.effects[0].kind, 62);
    EXPECT_EQ(f.w.effects[0].sound, 0) << "no such sound in the rules";
}

TEST(Demolish, RemovesInOrderFreesItsCellsAndOnlyOnce) {
    Fixture f;
    // The house is placed between two other buildings, so a removal that swapped the last entry
    // into the gap would show up as a changed order.
    const std::uint32_t a = add_building(f.w, {3, 3}, {});
    const std::uint32_t id = f.house({10, 10});
    const std::uint32_t c = add_building(f.w, {20, 20}, {});
    // A tree on the second core cell keeps it blocked.
    f.w.grid.object[f.w.grid.index(11, 10)] = 4;
    // One old effect lies on the house's position and one on its other core cell. Only the first
    // is replaced, so the match is by position and not by footprint, and the crush is appended
    // after the survivor.
    f.w.effects.push_back(Effect{.kind = 3, .pos = {10, 10}, .end = 500});
    f.w.effects.push_back(Effect{.kind = 4, .pos = {11, 10}, .end = 500});
    const std::uint32_t version = f.w.object_version;

    ASSERT_TRUE(f.w.demolish(id));
    ASSERT_EQ(f.w.buildings.size(), 2u);
    EXPECT_EQ(f.w.buildings[0].id, a);
    EXPECT_EQ(f.w.buildings[1].id, c);
    for (const grid::Pos p : {grid::Pos{10, 10}, grid::Pos{11, 10}, grid::Pos{10, 9}}) {
        EXPECT_FALSE(f.w.footprint[f.w.grid.index(p)]);
        EXPECT_FALSE(f.w.core[f.w.grid.index(p)]);
    }
    EXPECT_FALSE(f.w.blocked[f.w.grid.index(10, 10)]);
    EXPECT_TRUE(f.w.blocked[f.w.grid.index(11, 10)]) << "a core cell under a map object stays blocked";
    ASSERT_EQ(f.w.effects.size(), 2u) << "the effect at the position gives way to the crush";
    EXPECT_EQ(f.w.effects[0].kind, 4);
    EXPECT_EQ(f.w.effects[1].kind, 60);
    // The version rises by exactly one for the whole demolition, although three cells are freed.
    EXPECT_EQ(f.w.object_version, version + 1);

    // The hash is taken after the first call, so a failed second call that touched any hashed
    // state would be noticed.
    const std::uint64_t hash = f.w.state_hash();
    EXPECT_FALSE(f.w.demolish(id)) << "the second time finds nothing";
    EXPECT_EQ(f.w.state_hash(), hash) << "and changes nothing";
}

TEST(Demolish, GoodsStayWhereTheyLayAsNewStacks) {
    Fixture f;
    f.rules->add_building(0, HOUSE).material_offset = grid::Offset{0, 3};
    // A stack of the same good already lies on the output pile's cell: the pile's goods are not merged.
    f.w.add_stack(FISH, 2, {14, 12}, 1);
    const std::uint32_t id = f.house({12, 12}, {input_pile({13, 12}, WOOD, 5), output_pile({14, 12}, FISH, 8),
                                                storage_pile({15, 12}, FISH, 0)});
    // Delivered minus used is what still lies at the site: 12 - 2 = 10 boards and 3 - 3 = 0 stone.
    // The used part is halved on its own: 2 boards give 1 and 3 stone give 1.
    Site s{.delivered = {12, 3, 0}, .used = {2, 3, 0}};
    const std::uint32_t other = f.site({20, 20}, s);
    ASSERT_TRUE(f.w.demolish(id));
    ASSERT_EQ(stacks_on(f.w, {13, 12}).size(), 1u);
    EXPECT_EQ(stacks_on(f.w, {13, 12})[0].amount, 5);
    EXPECT_EQ(stacks_on(f.w, {13, 12})[0].good, WOOD);
    // Index 0 is the earlier stack of player 1 with 2 fish. The pile's 8 fish form a second stack
    // on the same cell, which keeps the owners apart.
    ASSERT_EQ(stacks_on(f.w, {14, 12}).size(), 2u);
    EXPECT_EQ(stacks_on(f.w, {14, 12})[1].amount, 8);
    EXPECT_EQ(stacks_on(f.w, {14, 12})[1].owner, 0) << "owned by the building's player";
    EXPECT_TRUE(stacks_on(f.w, {15, 12}).empty()) << "an empty pile leaves nothing";

    // A site leaves what was delivered but not built in on its material cells: 10 boards, though one stack
    // holds 8, and no stone.
    std::map<std::uint8_t, int> before = ground_goods(f.w);
    ASSERT_TRUE(f.w.demolish(other));
    // With the site at (20, 20) and the material offset (0, 3), the boards' cell is one to the
    // right of (20, 23). It takes 8 boards and the other 2 go to another cell.
    const auto boards = stacks_on(f.w, {21, 23});
    ASSERT_EQ(boards.size(), 1u);
    EXPECT_EQ(boards[0].good, BOARD);
    EXPECT_EQ(boards[0].amount, 8);
    EXPECT_TRUE(stacks_on(f.w, {19, 23}).empty());
    std::map<std::uint8_t, int> after = ground_goods(f.w);
    // The first demolition has already refunded boards and stone, hence the difference from the
    // earlier count. Indexing gives 0 for a good that was missing, so the subtraction works either
    // way.
    EXPECT_EQ(after[BOARD] - before[BOARD], 10 + 1) << "all ten left, and the refund of 2 built in";
    EXPECT_EQ(after[STONE] - before[STONE], 1) << "the refund of 3 built in";
}

// Which units stop, and which promises they give back.
TEST(Demolish, UnitsStopByTheirTask) {
    Fixture f;
    const std::uint32_t id = f.house({10, 10}, {output_pile({11, 12}, FISH, 4), input_pile({9, 12}, WOOD, 0),
                                                storage_pile({12, 12}, FISH, 0)});
    // Two boards are on their way here, matching the two fetch errands to this site in the table.
    // One starts at the demolished house and is cancelled, the other starts at the shop and goes
    // on, so incoming must end at 1.
    Site s{.needed = {5, 3, 0}, .incoming = {2, 0, 0}};
    const std::uint32_t other = f.site({20, 20}, s);
    const std::uint32_t shop =
        add_building(f.w, {20, 5}, {output_pile({21, 6}, WOOD, 3), input_pile({19, 6}, FISH)});
    f.w.building(shop)->piles[0].reserved = 1;
    // The fetch from the house to this pile is cancelled below and returns its promise. Since the
    // counter is already 0, the return has to stop there instead of wrapping below zero.
    f.w.building(shop)->piles[1].reserved = 0;  // a promise already given back stays at 0
    const std::uint32_t stack = f.w.add_stack(WOOD, 4, {5, 20}, 0);
    f.w.stack(stack)->reserved = 1;
    f.w.claimed[f.w.grid.index(8, 8)] = true;
    f.w.claimed[f.w.grid.index(12, 8)] = true;

    struct Case {
        const char* name;
        Task task;
        std::optional<std::uint8_t> carrying;
        bool stops;
    };
    // An errand stops when either its source or its destination is the demolished house. The tool
    // fetch is the exception: it keeps its task although its source pile belongs to that house.
    const std::vector<Case> cases{
        {"fetch from here for another site",
         task::Fetch{source::Pile{id, 0}, dest::Site{other, 0}, FISH},
         {},
         true},
        {"fetch from a stack to here", task::Fetch{source::Stack{stack}, dest::Pile{id, 1}, WOOD}, {}, true},
        {"fetch from elsewhere to elsewhere",
         task::Fetch{source::Pile{shop, 0}, dest::Site{other, 0}, WOOD},
         {},
         false},
        {"fetch from here to a pile elsewhere",
         task::Fetch{source::Pile{id, 0}, dest::Pile{shop, 1}, FISH},
         {},
         true},
        {"deliver here", task::Deliver{dest::Pile{id, 2}, FISH}, FISH, true},
        {"deliver elsewhere", task::Deliver{dest::Pile{shop, 1}, FISH}, FISH, false},
        {"walk to work here", task::GoWork{id}, {}, true},
        {"work here", task::Work{id}, WOOD, true},
        {"work elsewhere", task::Work{shop}, {}, false},
        {"dig here", task::Dig{id, {12, 8}}, {}, true},
        {"go build here", task::GoBuild{id}, {}, true},
        {"build here", task::Build{id}, {}, true},
        {"go dig here", task::GoDig{id}, {}, true},
        {"enlist here", task::Enlist{id, 3}, {}, true},
        {"go to the garrison", task::GoGarrison{id}, {}, true},
        {"in the garrison", task::Garrison{id}, {}, true},
        {"guarding", task::Guard{.building = id, .target = 0, .timer = 9}, {}, true},
        {"fetching a tool here", task::GetTool{source::Pile{id, 0}, 9}, {}, false},
        {"walking", task::Go{{1, 1}, false}, {}, false},
    };
    for (const Case& c : cases) {
        // No units exist before this loop, so unit k belongs to case k. The checks below, and the
        // fixed index 7 for "work here", rely on that order.
        const std::size_t i = add_carrier(f.w, {15, 15});
        Vesker& v = f.w.veskers[i];
        v.task = c.task;
        v.carrying = c.carrying;
        // Hidden, waiting, animated and with three cells to walk: these values differ from the
        // stopped state, so a field that demolish forgets to reset can't pass by chance.
        v.visible = false;
        v.wait = 12;
        v.path = {{16, 15}, {17, 15}, {18, 15}};
        v.anim = 3;
        if (c.task.is<task::Work>()) v.job = JobRun{.target = grid::Pos{8, 8}};
    }
    f.w.effects.clear();
    ASSERT_TRUE(f.w.demolish(id));

    for (std::size_t k = 0; k < cases.size(); ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE(c.name);
        const Vesker& v = f.w.veskers[k];
        if (!c.stops) {
            EXPECT_EQ(v.task, c.task);
            EXPECT_EQ(v.path.size(), 3u);
            EXPECT_FALSE(v.visible);
            continue;
        }
        EXPECT_TRUE(v.task.is<task::Idle>());
        EXPECT_TRUE(v.visible);
        EXPECT_EQ(v.wait, 0);
        // A walk can't be cut in the middle of a step, so the first path cell is kept and the
        // remaining two are dropped.
        EXPECT_EQ(v.path, (PathCells{{16, 15}})) << "the walk ends after the step it is on";
        EXPECT_FALSE(v.carrying) << "a carried good is put down";
    }
    EXPECT_EQ(f.w.building(other)->site->incoming[0], 1) << "the site orders its board again";
    EXPECT_EQ(f.w.stack(stack)->reserved, 0);
    EXPECT_EQ(f.w.building(shop)->piles[0].reserved, 1) << "an errand between others keeps its promise";
    EXPECT_EQ(f.w.building(shop)->piles[1].reserved, 0);
    EXPECT_FALSE(f.w.claimed[f.w.grid.index(8, 8)]) << "the worker's target";
    EXPECT_FALSE(f.w.claimed[f.w.grid.index(12, 8)]) << "the digger's cell";
    EXPECT_FALSE(f.w.veskers[7].job);
    EXPECT_FALSE(f.w.veskers[7].anim);
    // The deliverer's fish and the worker's wood lie where they stood, with the house's four fish.
    const auto goods = ground_goods(f.w);
    // One fish was carried by the stopped deliverer and four lay in the output pile. The fish of
    // the unit delivering elsewhere is still in its hands and doesn't count. For wood, the ground
    // stack's 4 gain the worker's 1.
    EXPECT_EQ(goods.at(FISH), 1 + 4);
    EXPECT_EQ(goods.at(WOOD), 4 + 1);
}

// ---- dropping goods ----

// The drawing around the drop at its centre: '*' free land; 'S' a stack of the dropped good holding 6 with
// 1 promised; 'o' a stack of another good; 'w' water (not blocked); '8', '1', 'x', 'y' grounds 80, 81, 128
// and 129; 'b' blocked; 'f' footprint; 'c' core; 'k' claimed; 'l' levelled by a site.
const std::map<char, std::uint8_t> GROUNDS{{'w', 5}, {'8', 80}, {'1', 81}, {'x', 128}, {'y', 129}};

// Rows must form a square, as both loops run to the row count. The position of the '*' is handed
// back through free_cell; with several of them the last would win.
World drop_world(const std::vector<std::string>& rows, grid::Pos& free_cell) {
    World w = economy_world(rows);
    std::fill(w.grid.height.begin(), w.grid.height.end(), 50);
    Building levelling;
    levelling.id = w.new_id();
    levelling.pos = {3, 3};
    levelling.site = Site{};
    // The plan is a 31 by 31 window centred on the building, row by row, hence 961 entries. The
    // centre (3, 3) maps to 15 * 31 + 15 = 480. An 'l' cell gets the planned height 60 while the
    // ground is at 50, so levelling is still due there and it can't take a stack.
    levelling.site->plan.assign(961, 0);
    for (std::uint16_t y = 0; y < rows.size(); ++y)
        for (std::uint16_t x = 0; x < rows.size(); ++x) {
            const std::size_t c = w.grid.index(x, y);
            if (const auto g = GROUNDS.find(rows[y][x]); g != GROUNDS.end()) w.grid.ground[c] = g->second;
            switch (rows[y][x]) {
                case '*':
                    free_cell = {x, y};
                    break;
                case 'S':
                    // The stack is written directly so that its promise of 1 and its owner 0 can
                    // be set at once.
                    w.stacks.push_back(Stack{w.new_id(), FISH, 6, {x, y}, 1, 0});
                    break;
                case 'o':
                    w.add_stack(WOOD, 2, {x, y}, 0);
                    break;
                case 'b':
                    w.blocked[c] = true;
                    break;
                case 'f':
                    w.footprint[c] = true;
                    break;
                case 'c':
                    w.core[c] = true;
                    break;
                case 'k':
                    w.claimed[c] = true;
                    break;
                case 'l':
                    levelling.site->plan[static_cast<std::size_t>((y - 3 + 15) * 31 + (x - 3 + 15))] = 60;
                    break;
                default:
                    break;
            }
        }
    w.buildings.push_back(std::move(levelling));
    return w;
}

TEST(DropGoods, FillsTheSameGoodAndPassesOverEveryCellThatCannotHoldAStack) {
    // Only one cell of the map can take a stack: the drop ends there whatever the spiral's order.
    const std::vector<std::string> rows{
        "w81xybf",  //
        "cklwo81",  //
        "xybfckl",  //
        "w81Soxy",  //
        "bfcklw8",  //
        "1xybf*c",  //
        "klw81xy",
    };
    grid::Pos free_cell{};
    World w = drop_world(rows, free_cell);
    // The drop belongs to player 2 and the centre stack to player 0, yet it is topped up: dropped
    // goods join a stack of the same good whoever owns it. The promised piece counts as taken
    // room, so 6 + 1 leaves space for 1 of 8 and the other 5 go on to the free cell.
    w.drop_goods(3, 3, FISH, 6, 2);
    const auto at_s = stacks_on(w, {3, 3});
    ASSERT_EQ(at_s.size(), 1u);
    EXPECT_EQ(at_s[0].amount, 7) << "6 + 1 promised leave room for one more";
    const auto at_free = stacks_on(w, free_cell);
    ASSERT_EQ(at_free.size(), 1u);
    EXPECT_EQ(at_free[0].amount, 5);
    EXPECT_EQ(at_free[0].owner, 2);
    EXPECT_EQ(ground_goods(w).at(WOOD), 2 * 2) << "another good's stack takes nothing";

    // With that cell taken too, what finds no place is lost (and nothing breaks).
    const std::size_t stacks = w.stacks.size();
    // The centre is full at 7 plus 1 promised. The free cell's stack rises from 5 to 8, taking 3
    // of the 9 pieces.
    w.drop_goods(3, 3, FISH, 9, 2);
    EXPECT_EQ(stacks_on(w, free_cell)[0].amount, 8) << "the stack there fills up";
    EXPECT_EQ(w.stacks.size(), stacks) << "the other 6 pieces are lost";
    w.drop_goods(6, 6, FISH, 255, 2);
    EXPECT_EQ(w.stacks.size(), stacks);
}

TEST(DropGoods, ALargeDropSpreadsOverStacksOfEight) {
    World w = economy_world(open_map(20));
    w.drop_goods(10, 10, FISH, 20, 1);
    std::vector<int> amounts;
    for (const Stack& s : w.stacks) {
        amounts.push_back(s.amount);
        EXPECT_LE(grid::distance(10, 10, s.pos.x, s.pos.y), 1u);
    }
    // The centre fills first and the rest follows in order: 20 = 8 + 8 + 4.
    EXPECT_EQ(amounts, (std::vector<int>{8, 8, 4}));
    EXPECT_EQ(w.stacks[0].pos, (grid::Pos{10, 10}));
}

TEST(DropGoods, AtTheMapsCornerOnlyCellsInsideCount) {
    World w = economy_world(open_map(4));
    // Thirty pieces need four stacks, and around a corner much of the surroundings lies off the
    // map. Those cells must be skipped without losing any goods.
    w.drop_goods(0, 0, FISH, 30, 0);
    EXPECT_EQ(ground_goods(w).at(FISH), 30);
    for (const Stack& s : w.stacks)
        EXPECT_TRUE(w.grid.contains(s.pos.x, s.pos.y));
}

// ---- territory ----

void add_tower(World& w, std::uint8_t player, grid::Pos at, bool manned) {
    const std::uint32_t id = add_building(w, at, {}, TOWER, player);
    // What counts as manned here is a non-empty soldier list; no unit with the id 999 is created.
    if (manned) w.building(id)->soldiers = {999};
}

TEST(Demolish, AMannedFortThatClaimsLandHandsItsLandOn) {
    struct Case {
        bool done, manned;
        std::uint8_t owner_after;
    };
    for (const Case c : {Case{true, true, 1}, Case{true, false, 0}, Case{false, true, 0}}) {
        SCOPED_TRACE(::testing::Message() << "done " << c.done << " manned " << c.manned);
        auto rules = std::make_shared<DemolishRules>();
        World w = testing::ascii_world(open_map(90), rules, 2);
        add_tower(w, 0, {20, 40}, true);
        // The first tower must claim its land before the second one exists. Cell (40, 40) is 20
        // cells from the first and 10 from the second, yet it stays with player 0 because it was
        // claimed earlier.
        w.update_territory(20, 40);
        add_tower(w, 1, {50, 40}, true);
        w.update_territory(50, 40);
        ASSERT_EQ(w.territory[w.grid.index(40, 40)], 0) << "the weak claim holds";
        // State is changed after both claims are made, so the cases differ only in what demolish
        // sees. The land passes to player 1 only when the tower is both finished and manned;
        // otherwise it remains with player 0.
        w.buildings[0].done = c.done;
        w.buildings[0].soldiers = c.manned ? std::vector<std::uint32_t>{999} : std::vector<std::uint32_t>{};
        ASSERT_TRUE(w.demolish(w.buildings[0].id));
        EXPECT_EQ(w.territory[w.grid.index(40, 40)], c.owner_after);
    }
}

TEST(Demolish, BuildingsOnLandTurnedForeignGoWithTheirGoodsLeftForTheirPlayer) {
    auto rules = std::make_shared<DemolishRules>();
    World w = testing::ascii_world(open_map(90), rules, 2);
    add_tower(w, 0, {20, 40}, true);
    w.update_territory(20, 40);
    // Player 0 also holds land it no longer claims, with two buildings on it and a worker in one.
    for (std::uint16_t x = 56; x <= 66; ++x)
        w.territory[w.grid.index(x, 40)] = 0;
    // In the building list the one that stays sits between the two that go. One territory update
    // has to remove both, so erasing the first must not disturb the search for the second.
    const std::uint32_t near = add_building(w, {60, 40}, {output_pile({61, 40}, FISH, 5)}, HOUSE, 0);
    const std::uint32_t kept = add_building(w, {30, 40}, {output_pile({31, 40}, WOOD, 2)}, HOUSE, 0);
    const std::uint32_t far = add_building(w, {64, 40}, {}, HOUSE, 0);
    const std::size_t worker = add_carrier(w, {60, 41});
    w.veskers[worker].task = task::Work{near};
    w.veskers[worker].visible = false;

    add_tower(w, 1, {50, 40}, true);
    // No demolish call is made here: the update itself removes buildings whose position has passed
    // to another player, and it stops their workers as a direct demolition would.
    w.update_territory(50, 40);
    ASSERT_EQ(w.territory[w.grid.index(60, 40)], 1);
    EXPECT_FALSE(w.building(near));
    EXPECT_FALSE(w.building(far));
    EXPECT_TRUE(w.building(kept)) << "a building still on its player's land stays";
    EXPECT_TRUE(w.veskers[worker].task.is<task::Idle>());
    EXPECT_TRUE(w.veskers[worker].visible);
    const auto fish = stacks_on(w, {61, 40});
    ASSERT_EQ(fish.size(), 1u);
    EXPECT_EQ(fish[0].amount, 5);
    EXPECT_EQ(fish[0].owner, 0) << "owned by the former player, on foreign land";
}

// ---- commands ----

TEST(Demolish, CommandsActOnlyOnTheirPlayersBuildings) {
    Fixture f;
    const std::uint32_t id = f.house({10, 10});
    const auto refused = f.w.apply(command::Demolish{1, id});
    ASSERT_FALSE(refused);
    // Another player's building is reported exactly like one that doesn't exist.
    EXPECT_EQ(refused.error(), CommandError{command_error::NoSuchBuilding{id}});
    EXPECT_FALSE(f.w.apply(command::SetStored{1, id, 3, false}));
    EXPECT_EQ(f.w.building(id)->refused, 0u);

    struct Stored {
        std::uint8_t good;
        bool stored;
        std::uint64_t refused;
    };
    // The refused goods form a 64-bit mask, one bit per good, and the steps build on each other.
    // Refusing good 3 sets 1 << 3 = 8 and good 63 sets the top bit. Good 64 has no bit: the
    // command is accepted but leaves the mask alone, as a shift by 64 would be undefined. Storing
    // good 3 again clears its bit, and repeating that changes nothing.
    for (const Stored s :
         {Stored{3, false, 8}, Stored{63, false, 8 | std::uint64_t{1} << 63},
          Stored{64, false, 8 | std::uint64_t{1} << 63}, Stored{3, true, std::uint64_t{1} << 63},
          Stored{3, true, std::uint64_t{1} << 63}}) {
        EXPECT_TRUE(f.w.apply(command::SetStored{0, id, s.good, s.stored}));
        EXPECT_EQ(f.w.building(id)->refused, s.refused) << int{s.good} << " " << s.stored;
    }
    f.w.set_stored(id + 100, 3, false);  // an unknown id changes nothing

    EXPECT_TRUE(f.w.apply(command::Demolish{0, id}));
    EXPECT_FALSE(f.w.building(id));
    EXPECT_FALSE(f.w.apply(command::Demolish{0, id})) << "gone";
}

// ---- the goods ledger over a running economy ----

// Demolition only moves goods (piles and site materials onto the ground) and adds the refund; no promise
// is left without its errand.
TEST(Demolish, TheLedgerGainsOnlyTheRefundAndPromisesStayTrue) {
    auto rules = std::make_shared<DemolishRules>();
    rules->material_goods = {0, 1, 2};
    rules->add_building(0, 1).materials = {5, 3, 0};
    rules->add_building(0, 2).materials = {2, 2, 2};
    World w = testing::closed_economy(11, rules);
    // The twin starts from the same seed and gets the same calls, so any difference in the hashes
    // means that a step or a demolition is not deterministic.
    World twin = testing::closed_economy(11, rules);
    std::mt19937 rng(77);
    std::uint64_t total = testing::goods_total(w);
    int demolished = 0;
    for (int t = 1; t <= 1500; ++t) {
        if (t % 150 == 0) {
            // This reference points into the list that demolish shrinks, so the refund and the id
            // are taken out before the call. The random number is drawn once for both worlds,
            // which makes them lose the same building.
            const Building& b = w.buildings[rng() % w.buildings.size()];
            const auto cost = rules->materials(b.race, b.kind);
            // Halving goes material by material: a cost of 5, 3, 0 gives 2 + 1 + 0 = 3, where half
            // of the sum would be 4.
            const std::uint64_t refund = cost[0] / 2 + cost[1] / 2 + cost[2] / 2;
            const std::uint32_t id = b.id;
            ASSERT_TRUE(w.demolish(id));
            ASSERT_TRUE(twin.demolish(id));
            total += refund;
            ++demolished;
            // Checking before the next step separates an error in the demolition from one in the
            // running economy.
            ASSERT_EQ(testing::goods_total(w), total) << "tick " << t;
            ASSERT_TRUE(testing::promises_match_errands(w)) << "tick " << t;
        }
        w.step();
        twin.step();
        ASSERT_EQ(testing::goods_total(w), total) << "tick " << t;
        if (t % 100 == 0) {
            ASSERT_TRUE(testing::promises_match_errands(w)) << "tick " << t;
            ASSERT_EQ(w.state_hash(), twin.state_hash()) << "tick " << t;
        }
    }
    // Demolitions fall on ticks 150, 300 and so on up to 1500, which makes ten.
    EXPECT_EQ(demolished, 10);
}

}  // namespace
}  // namespace qx::sim

/*
 * Tests how units change from one kind to another: on request for a job, for a finished building
 * that lacks its worker, and toward a player's target numbers. A request hands out a unit at once,
 * converts a free one, or, for a kind made with a tool, puts a free unit on an errand that the
 * walking step completes later. Such an errand holds a reservation on the tool's stack until it
 * ends, and the tests check that count at each outcome. The tests run single passes and advance
 * the tick by hand, so each effect can be tied to one call.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "economy/economy_fixture.hpp"

namespace qx::sim {
namespace {

using testing::add_building;
using testing::economy_world;
using testing::islands_map;
using testing::open_map;

// FREE is the raw material here: the other kinds are made from it, and a retired unit falls back
// to it.
constexpr std::uint8_t CARRIER = 1, FREE = 3, BUILDER = 5, DIGGER = 6, CUTTER = 20, GEOLOGIST = 21;
constexpr std::uint8_t AXE = 30, GOODS = 31, MILL = 9;
constexpr std::uint16_t AXE_TEXT = 2453;

// Woodcutters are made with an axe; every other kind without a tool. The mill employs a woodcutter.
struct RecruitRules : testing::EconomyRules {
    RecruitRules() {
        builder_kind = BUILDER;
        digger_kind = DIGGER;
        specialist_kinds = {0, GEOLOGIST, 0, 0, 0};
        set_tool(0, CUTTER, AXE);
        tool_messages = {{AXE, AXE_TEXT}};
        BuildingRule& mill = add_building(0, MILL);
        mill.footprint = {{0, 0}};
        mill.worker = CUTTER;
        mill.programs = 1;
    }
};

// Each call builds its own rules object, so a test may swap or edit the rules of one world without
// touching another.
World recruit_world(const std::vector<std::string>& rows = open_map(24)) {
    return economy_world(rows, std::make_shared<RecruitRules>());
}

// Returns the unit's index in the table, not its id; the tests use it to look at the same unit
// after the call under test. A busy unit merely holds a task other than Idle, and the tests that
// ask for one run no walking step, so the building number 999 only has to fill the field.
std::size_t unit(World& w, std::uint8_t kind, grid::Pos at, bool busy = false) {
    const std::size_t i = *w.vesker_index(w.add_vesker(kind, 0, at.x, at.y));
    if (busy) w.veskers[i].task = task::GoBuild{999};
    return i;
}

std::size_t count_kind(const World& w, std::uint8_t kind) {
    return static_cast<std::size_t>(
        std::count_if(w.veskers.begin(), w.veskers.end(), [&](const Vesker& v) { return v.kind == kind; }));
}

TEST(Recruit, BuildersAndDiggersWithinTheirTargets) {
    struct Unit {
        std::uint8_t kind;
        grid::Pos at;
        bool busy;
    };
    struct Case {
        const char* name;
        std::uint8_t kind;
        // Empty means that no target is entered for the kind, which sets no limit; that differs
        // from a target of 0.
        std::optional<std::uint32_t> target;
        std::vector<Unit> units;
        std::optional<std::size_t> expected;  // index of the unit handed out
        std::uint8_t first_kind_after;        // the first unit's kind afterwards
    };
    const grid::Pos near{10, 12}, far{20, 12}, across{2, 12};
    // Two limits are checked. An idle unit of the kind is handed out only while the busy ones are
    // below the target: with one busy digger, a target of 2 gives out the idle one at index 1, and
    // a target of 1 gives out nobody. A free unit is converted only while all units of the kind,
    // idle or busy, are below the target: one busy builder leaves room under 2 but not under 1.
    const Case cases[] = {
        {"no target: a free unit is converted", BUILDER, std::nullopt, {{FREE, near, false}}, 0, BUILDER},
        {"an idle builder first",
         BUILDER,
         std::nullopt,
         {{FREE, near, false}, {BUILDER, far, false}},
         1,
         FREE},
        {"busy below the target", DIGGER, 2, {{DIGGER, near, true}, {DIGGER, far, false}}, 1, DIGGER},
        {"busy at the target", DIGGER, 1, {{DIGGER, near, true}, {DIGGER, far, false}}, std::nullopt, DIGGER},
        {"total below the target: converted",
         BUILDER,
         2,
         {{BUILDER, near, true}, {FREE, far, false}},
         1,
         BUILDER},
        // The idle builder cannot reach the cell but counts toward the target.
        {"total at the target",
         BUILDER,
         1,
         {{BUILDER, across, false}, {FREE, far, false}},
         std::nullopt,
         BUILDER},
        {"no target entry, no free unit",
         DIGGER,
         std::nullopt,
         {{CARRIER, near, false}},
         std::nullopt,
         CARRIER},
        {"carriers are never made", CARRIER, std::nullopt, {{FREE, near, false}}, std::nullopt, FREE},
    };
    for (const Case& c : cases) {
        World w = recruit_world(islands_map(24, 5));
        if (c.target) w.players[0].targets = {{c.kind, *c.target}};
        // Units are added in the order of the case, so a position in its list is also the index
        // that recruit returns.
        for (const Unit& u : c.units)
            unit(w, u.kind, u.at, u.busy);
        EXPECT_EQ(w.recruit(0, c.kind, 12, 12), c.expected) << c.name;
        EXPECT_EQ(w.veskers[0].kind, c.first_kind_after) << c.name;
    }
}

TEST(Recruit, AKindMadeWithAToolSendsOneFreeUnitForIt) {
    World w = recruit_world();
    const std::size_t a = unit(w, FREE, {2, 2});
    const std::size_t b = unit(w, FREE, {5, 4});
    const std::uint32_t axes = w.add_stack(AXE, 2, {6, 6}, 0);
    // Nobody is handed out yet although the request has an effect: the errand has started, but its
    // unit is still of the free kind until it reaches the axe.
    EXPECT_EQ(w.recruit(0, CUTTER, 12, 12), std::nullopt);
    const auto* errand = std::get_if<task::GetTool>(&w.veskers[b].task);
    ASSERT_TRUE(errand);  // the nearer one to the tool
    EXPECT_EQ(errand->new_kind, CUTTER);
    EXPECT_EQ(w.stack(axes)->reserved, 1);
    // One errand per kind and player at a time.
    EXPECT_EQ(w.recruit(0, CUTTER, 12, 12), std::nullopt);
    EXPECT_TRUE(w.veskers[a].task.is<task::Idle>());
    EXPECT_EQ(w.stack(axes)->reserved, 1);

    // The limit of 200 steps keeps a unit that gets stuck from hanging the test; the checks after
    // the loop then fail instead.
    for (int t = 0; t < 200 && w.veskers[b].task.is<task::GetTool>(); ++t) {
        ++w.tick;
        w.walk_step();
    }
    // The tool is used up in the change: the only way a good leaves the world.
    EXPECT_EQ(w.veskers[b].kind, CUTTER);
    EXPECT_TRUE(w.veskers[b].task.is<task::Idle>());
    EXPECT_FALSE(w.veskers[b].carrying);
    // Of two axes one was reserved and then consumed, so one remains and no reservation is left on
    // it.
    EXPECT_EQ(w.stack(axes)->amount, 1);
    EXPECT_EQ(w.stack(axes)->reserved, 0);
    // Now there is a woodcutter to hand out.
    EXPECT_EQ(w.recruit(0, CUTTER, 12, 12), b);
}

TEST(Recruit, AToolErrandWhoseSourceEmptiedEndsWithAFreeUnit) {
    World w = recruit_world();
    const std::size_t f = unit(w, FREE, {4, 4});
    const std::uint32_t axes = w.add_stack(AXE, 1, {6, 6}, 0);
    w.recruit(0, CUTTER, 12, 12);
    ASSERT_TRUE(w.veskers[f].task.is<task::GetTool>());
    // Only the amount is cleared, so the reservation outlives the good it stood for. The errand
    // has to give it back even though there is nothing to pick up, or the stack would keep a claim
    // that nobody holds.
    w.stack(axes)->amount = 0;
    for (int t = 0; t < 200 && !w.veskers[f].task.is<task::Idle>(); ++t) {
        ++w.tick;
        w.walk_step();
    }
    EXPECT_EQ(w.veskers[f].kind, FREE);
    EXPECT_EQ(w.stack(axes)->reserved, 0);
}

TEST(MissingTool, AnnouncedOncePer1690TicksAndOnlyWhenAFreeUnitWaits) {
    const grid::Pos door{12, 12};
    {
        World w = recruit_world();
        unit(w, FREE, {4, 4});
        w.tick = 100;
        w.note_missing_tool(0, CUTTER, door);
        ASSERT_EQ(w.messages.size(), 1u);
        EXPECT_EQ(w.messages[0].text, AXE_TEXT);
        // The first notice came at tick 100, so tick 1789 is the last silent one and tick 1790 the
        // first that may announce again.
        w.tick = 100 + 1689;
        w.note_missing_tool(0, CUTTER, door);
        EXPECT_EQ(w.messages.size(), 1u);
        w.tick = 100 + 1690;
        w.note_missing_tool(0, CUTTER, door);
        EXPECT_EQ(w.messages.size(), 2u);
        EXPECT_EQ(w.tool_notes.size(), 1u);    // the expired notice was dropped
        w.note_missing_tool(0, DIGGER, door);  // diggers need no tool
        EXPECT_EQ(w.messages.size(), 2u);
    }
    {
        // One world covers two reasons for silence in turn: first there is no free unit at all,
        // then there is one but an axe lies on the map, even if far from both the unit and the
        // door.
        World w = recruit_world();
        w.note_missing_tool(0, CUTTER, door);  // nobody waits for the tool
        EXPECT_TRUE(w.messages.empty());
        unit(w, FREE, {4, 4});
        w.add_stack(AXE, 1, {20, 20}, 0);
        w.note_missing_tool(0, CUTTER, door);  // the tool exists
        EXPECT_TRUE(w.messages.empty());
    }
    {
        auto rules = std::make_shared<RecruitRules>();
        rules->tool_messages.clear();  // a tool without a message
        World w = economy_world(open_map(24), rules);
        unit(w, FREE, {4, 4});
        w.note_missing_tool(0, CUTTER, door);
        EXPECT_TRUE(w.messages.empty());
    }
}

// The building needs three passes to get its worker: the first finds no axe and announces it, the
// second sends the free unit for the new axe, and the third takes the woodcutter that came of it.
// Walking has to happen between the last two, since the unit changes its kind only at the stack.
TEST(WorkerPass, AFinishedBuildingGetsItsWorkerOrAnnouncesTheMissingTool) {
    World w = recruit_world();
    const std::uint32_t mill = add_building(w, {12, 12}, {}, MILL);
    const std::size_t f = unit(w, FREE, {4, 4});
    w.tick = 2;
    w.tick_buildings();
    // No axe anywhere: the free unit waits and the player hears of it.
    EXPECT_EQ(w.messages.size(), 1u);
    EXPECT_FALSE(w.building(mill)->worker);
    w.add_stack(AXE, 1, {6, 6}, 0);
    w.tick_buildings();
    ASSERT_TRUE(w.veskers[f].task.is<task::GetTool>());
    for (int t = 0; t < 200 && !w.veskers[f].task.is<task::Idle>(); ++t) {
        ++w.tick;
        w.walk_step();
    }
    w.tick_buildings();
    EXPECT_EQ(w.building(mill)->worker, w.veskers[f].id);
    // The worker is entered as soon as it sets out, which keeps the place from being filled twice;
    // being staffed is a separate state that does not yet hold while the unit is on its way.
    EXPECT_FALSE(w.building(mill)->staffed);
    const auto* work = std::get_if<task::GoWork>(&w.veskers[f].task);
    ASSERT_TRUE(work);
    EXPECT_EQ(work->building, mill);
}

TEST(WorkerPass, SitesStoppedWaitingOrStaffedBuildingsAndExcludedKindsRecruitNothing) {
    struct Case {
        const char* name;
        // A plain function pointer takes only lambdas without captures, so each case works solely
        // on the world and building passed in.
        void (*prepare)(World&, Building&);
    };
    // Each case spoils one condition for a mill that could otherwise take the idle woodcutter
    // standing ready. The staffed case enters only a worker id, which is enough to close the
    // place.
    const Case cases[] = {
        {"a site", [](World&, Building& b) { b.site = Site{}; }},
        {"stopped", [](World&, Building& b) { b.stopped = true; }},
        {"waiting", [](World& w, Building& b) { b.retry_at = w.tick + 1; }},
        {"staffed", [](World&, Building& b) { b.worker = 77; }},
        {"mushroom farm",
         [](World& w, Building&) {
             auto rules = std::make_shared<RecruitRules>();
             rules->mushroom_farm_kind = MILL;
             w.rules = rules;
         }},
        {"door off the map",
         [](World& w, Building& b) {
             auto rules = std::make_shared<RecruitRules>();
             // The mill stands at row 12, so this offset puts its door at row 42 of a map with 24
             // rows.
             rules->add_building(0, MILL).door = grid::Offset{0, 30};
             w.rules = rules;
             (void)b;
         }},
    };
    for (const Case& c : cases) {
        World w = recruit_world();
        const std::uint32_t mill = add_building(w, {12, 12}, {}, MILL);
        unit(w, CUTTER, {4, 4});
        w.tick = 2;
        // The tick must be set before this call: the waiting case derives its retry time from it,
        // 3 at tick 2. Set up earlier, that time could already have passed when the buildings are
        // visited.
        c.prepare(w, *w.building(mill));
        w.tick_buildings();
        EXPECT_TRUE(w.veskers[0].task.is<task::Idle>()) << c.name;
    }
}

TEST(Training, FreeUnitsBecomeCarriersAndProfessionsTowardTheTargets) {
    World w = recruit_world();
    unit(w, CARRIER, {2, 2});
    const std::size_t idle = unit(w, FREE, {3, 2});
    const std::size_t fetching = unit(w, FREE, {4, 2});
    w.veskers[fetching].task = task::Deliver{dest::Pile{99, 0}, GOODS};
    w.players[0].targets = {{CARRIER, 3}};
    // One carrier against a target of 3 leaves two places, and a single pass fills both; the
    // geologists below gain only one per pass.
    w.tick_training();
    EXPECT_EQ(w.veskers[idle].kind, CARRIER);
    EXPECT_EQ(w.veskers[fetching].kind, CARRIER);  // a free transporter may take the job too
    EXPECT_EQ(count_kind(w, CARRIER), 3u);

    const std::size_t spare = unit(w, FREE, {5, 2});
    const std::size_t later = unit(w, FREE, {6, 2});
    w.players[0].targets = {{CARRIER, 3}, {GEOLOGIST, 2}, {CUTTER, 1}};
    w.add_stack(AXE, 1, {8, 8}, 0);
    w.tick_training();
    // At most one unit per kind and pass; the woodcutter finds no idle free unit left.
    EXPECT_EQ(w.veskers[spare].kind, GEOLOGIST);
    EXPECT_EQ(w.veskers[later].kind, FREE);
    // The second geologist uses up the last free unit, so the axe on the map has nobody to fetch
    // it.
    w.tick_training();
    EXPECT_EQ(w.veskers[later].kind, GEOLOGIST);
    EXPECT_EQ(count_kind(w, CARRIER), 3u);
    const auto fetching_axes = [&] {
        return std::count_if(w.veskers.begin(), w.veskers.end(),
                             [](const Vesker& v) { return v.task.is<task::GetTool>(); });
    };
    EXPECT_EQ(fetching_axes(), 0);
    // Diggers made with an axe in this test: one free unit fetches it, one at a time.
    auto rules = std::make_shared<RecruitRules>();
    rules->set_tool(0, DIGGER, AXE);
    w.rules = rules;
    w.players[0].targets.emplace_back(DIGGER, 2);
    unit(w, FREE, {7, 2});
    unit(w, FREE, {7, 3});
    // No walking happens between the two passes, so the first errand is still open when the second
    // pass looks for units to send.
    w.tick_training();
    w.tick_training();
    EXPECT_EQ(fetching_axes(), 1);
}

TEST(Training, SurplusUnitsAreRetiredIdleFirstInTableOrderAndDropTheirTool) {
    World w = recruit_world();
    const std::size_t busy = unit(w, CUTTER, {2, 2}, true);
    const std::size_t old_idle = unit(w, CUTTER, {3, 2});
    const std::size_t new_idle = unit(w, CUTTER, {4, 2});
    // Three woodcutters against a target of 1 make a surplus of two. The busy one stays although
    // it comes first in the table, because the idle ones already cover the surplus.
    w.players[0].targets = {{CUTTER, 1}};
    w.dismiss_surplus(0, CUTTER, false);
    EXPECT_EQ(w.veskers[busy].kind, CUTTER);
    EXPECT_EQ(w.veskers[old_idle].kind, FREE);
    EXPECT_EQ(w.veskers[new_idle].kind, FREE);
    // Each retired woodcutter leaves its axe where it stood, the first in table order first.
    ASSERT_EQ(w.stacks.size(), 2u);
    EXPECT_EQ(w.stacks[0].good, AXE);
    EXPECT_EQ(w.stacks[0].amount, 1);
    EXPECT_EQ(w.stacks[0].pos, (grid::Pos{3, 2}));
    EXPECT_EQ(w.stacks[1].pos, (grid::Pos{4, 2}));
    // No target entry: nothing happens.
    World n = recruit_world();
    unit(n, CUTTER, {2, 2});
    n.dismiss_surplus(0, CUTTER, false);
    EXPECT_EQ(n.veskers[0].kind, CUTTER);
    // A unit on its way to a tool counts; only a forced dismissal ends its errand.
    World t = recruit_world();
    const std::uint32_t axes = t.add_stack(AXE, 1, {8, 8}, 0);
    const std::size_t f = unit(t, FREE, {2, 2});
    // The errand is built by hand, so its reservation must be made by hand too; the forced
    // dismissal gives it back, and the count checked at the end would not fit without it.
    t.reserve(Source{source::Stack{axes}});
    t.veskers[f].task = task::GetTool{source::Stack{axes}, CUTTER};
    t.players[0].targets = {{CUTTER, 0}};
    t.dismiss_surplus(0, CUTTER, false);
    EXPECT_TRUE(t.veskers[f].task.is<task::GetTool>());
    t.dismiss_surplus(0, CUTTER, true);
    EXPECT_TRUE(t.veskers[f].task.is<task::Idle>());
    EXPECT_EQ(t.veskers[f].kind, FREE);
    EXPECT_EQ(t.stack(axes)->reserved, 0);
    EXPECT_EQ(t.stacks.size(), 1u);  // no axe was ever held
}

}  // namespace
}  // namespace qx::sim

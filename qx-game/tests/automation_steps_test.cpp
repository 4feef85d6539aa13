/*
 * Runs the automation steps against a real map scene: the set-up before the first tick, the steps
 * due at a tick, those after the ticks, demolition and the double click. A test fills an Args,
 * calls a step and reads the outcome from the world's own lists, from the commands waiting in its
 * queue, from the scene's selection or from the logged lines. Some steps change the world at once,
 * others only queue a command that takes effect when the world steps, so most checks need no tick
 * at all. Failing steps are compared by their full error text.
 */
#include "qx/game/automation_steps.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

#include "qx/sim/save/codec.hpp"
#include "qx/sim/transport/vehicle.hpp"
#include "qx/testkit/fixtures.hpp"
#include "synthetic_folder.hpp"

namespace qx::game::automation {
namespace {

namespace tk = qx::testkit;
// A log that keeps its lines without their line ends.
Log collect(std::vector<std::string>& lines) {
    // The log holds a reference, so the vector must outlive it. The text is copied into a string,
    // since the view need not last longer than the call.
    return [&lines](std::string_view l) {
        if (l.ends_with('\n')) l.remove_suffix(1);
        lines.emplace_back(l);
    };
}

using Spot = std::tuple<std::uint16_t, std::uint16_t, std::uint32_t>;

// The distance is |dx| + |dy| from (10, 10): in the first filled case (20, 20) is 20 away and (11,
// 10) only 1, so the latter wins in spite of its effort of 9. An empty list gives no position at
// all.
TEST(NearestSpot, SmallestDistanceThenRowThenColumn) {
    struct Case {
        std::vector<Spot> spots;
        std::optional<sim::Pos> want;
    };
    const Case cases[] = {
        {{}, std::nullopt},
        {{{20, 20, 0}, {11, 10, 9}}, sim::Pos{11, 10}},
        // Equal distance 2: the smaller y wins, then the smaller x; effort is not looked at.
        {{{12, 10, 0}, {10, 12, 0}, {11, 9, 5}}, sim::Pos{11, 9}},
        {{{12, 10, 0}, {8, 10, 0}}, sim::Pos{8, 10}},
        // Plain coordinate differences, not grid distance: (12, 12) is 4 away, (8, 11) 3.
        {{{12, 12, 0}, {8, 11, 0}}, sim::Pos{8, 11}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(nearest_spot(c.spots, 10, 10), c.want);
}

// A fresh game on the synthetic 64 × 64 map, with its two players.
class StepsSuite : public ::testing::Test {
  protected:
    // One folder serves the whole suite, while SetUp loads a new scene for each test, so changes
    // to one test's world do not reach the next.
    static void SetUpTestSuite() { folder_ = std::make_unique<test::SyntheticFolder>(); }
    static void TearDownTestSuite() { folder_.reset(); }
    // A test may call this again for a fresh game: the old scene is replaced, so references and
    // pointers into the old world end there, while `lines` keeps its content. When the framework
    // makes the call, a failed ASSERT here keeps the test body from running; in a call by hand it
    // only leaves this function.
    void SetUp() override {
        installation.emplace(folder_->install());
        auto made = render::scene::MapScene::load_setup(*installation, folder_->game().map64, sim::Setup{});
        ASSERT_TRUE(made) << made.error().to_string();
        scene = std::make_unique<render::scene::MapScene>(std::move(*made));
    }

    sim::World& world() { return scene->world; }
    // An unknown name throws in value(), which fails the test instead of letting it go on with a
    // wrong kind.
    std::uint8_t kind(std::optional<std::size_t> k) { return static_cast<std::uint8_t>(k.value()); }
    // Takes the first cell the world offers to player slot 0, whatever its position; the tuple
    // starts with x and y.
    sim::Pos free_spot(std::string_view building) {
        const auto spots = world().build_spots(0, kind(scene->building_kind(building)));
        EXPECT_FALSE(spots.empty());
        return {std::get<0>(spots.front()), std::get<1>(spots.front())};
    }
    // The synthetic game's soldier kind; its data flag no kind as a soldier, so the fixture's rules do.
    std::uint8_t soldier_kind() {
        // The rules are shared, so a changed copy is swapped in and other holders of the old ones
        // see no difference. Call this before a step that looks for soldiers.
        const std::uint8_t k = kind(scene->vesker_kind("VESKER_SOLDIER"));
        auto rules = std::make_shared<sim::Rules>(*world().rules);
        rules->soldier[k] = true;
        world().rules = rules;
        return k;
    }
    // A finished vehicle of player 1 put straight into the world's list.
    std::uint32_t vehicle(sim::Pos at) {
        // The id is 900,000 plus the list's length, so on an empty list two calls give 900,000 and
        // 900,001; ids stay distinct as long as nothing is removed in between. Pushing the vehicle
        // directly leaves it on exactly the given cell, without the move to water that a ship gets
        // from the world.
        sim::Vehicle v;
        v.id = 900'000 + static_cast<std::uint32_t>(world().vehicles.size());
        v.kind = kind(scene->vehicle_kind("VEHICLE_SHIP"));
        v.pos = at;
        world().vehicles.push_back(v);
        return v.id;
    }
    Result<Remembered> setup(const Args& a) { return setup_steps(*scene, a, collect(lines)); }
    // A run that works returns a plain word, so an unexpected success shows up as a text mismatch
    // and not as an access to an error that is not there.
    std::string failure(const Args& a) {
        auto r = setup(a);
        return r ? std::string("success") : r.error().full();
    }
    // Picks the commands of one type in queue order and drops their ticks. They are copied and
    // stay queued, so a second run adds to what the first left unless the test clears the queue.
    template <class C>
    std::vector<C> queued() {
        std::vector<C> out;
        for (const auto& [tick, c] : world().commands)
            if (const C* x = std::get_if<C>(&c)) out.push_back(*x);
        return out;
    }

    // Declared before the installation and the scene, so it is constructed before SetUp loads the
    // map and destroyed after both are gone.
    tk::ScopedMapKey key;
    std::optional<assets::Installation> installation;
    std::unique_ptr<render::scene::MapScene> scene;
    std::vector<std::string> lines;

    static inline std::unique_ptr<test::SyntheticFolder> folder_;
};

TEST_F(StepsSuite, ErrorsOfTheSetUpSteps) {
    const sim::Pos nowhere{3, 3};
    struct Case {
        Args args;
        std::string error;
    };
    // The last two cases fail on the player slot, 9 on a map with two players, and on the cell,
    // since x ends at 63 on a map 64 wide.
    const Case cases[] = {
        {{.place = {{"BUILDING_NOPE", {20, 20}}}}, "unknown building BUILDING_NOPE"},
        {{.stack = {{"GOOD_NOPE", {20, 20}}}}, "unknown good GOOD_NOPE"},
        {{.vesker = {{"VESKER_NOPE", {20, 20}, 0}}}, "unknown vesker VESKER_NOPE"},
        {{.vehicle = {{"VEHICLE_NOPE", {20, 20}}}}, "unknown vehicle VEHICLE_NOPE"},
        {{.select = nowhere, .work_area = Pos{4, 4}}, "no building at 3,3"},
        {{.route = {{"GOOD_BOARD", 3, 3, 4, 4, 1}}}, "no building at 3,3"},
        {{.build_kopter = {nowhere}}, "no building at 3,3"},
        {{.order = {{"VEHICLE_SHIP", 3, 3, 1}}}, "no building at 3,3"},
        {{.supply = nowhere}, "--supply: no vehicle of player 1 there"},
        {{.convert = nowhere}, "--convert: no cart of player 1 there"},
        {{.manakopter = {{{20, 20}, 9}}}, "--manakopter"},
        {{.manakopter = {{{64, 20}, 0}}}, "--manakopter"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(failure(c.args), c.error);
    // The cases ran one after another on the same world, so a step that queued something before it
    // failed would show here.
    EXPECT_TRUE(world().commands.empty());
}

TEST_F(StepsSuite, PlaceOnABlockedCellFailsOrMovesToTheNearestSpot) {
    const sim::Pos spot = free_spot("BUILDING_WOODCUTTER");
    const std::size_t before = world().buildings.size();
    // Both placements name the same cell, so the second finds it taken by the first. The first is
    // not rolled back, which is why one building more than before remains.
    Args twice{.place = {{"BUILDING_WOODCUTTER", spot}, {"BUILDING_WOODCUTTER", spot}}};
    const auto r = setup(twice);
    ASSERT_FALSE(r);
    // message() gives the outer link, which names the building and the cell; the chain holds one
    // more beneath it.
    EXPECT_EQ(r.error().chain().size(), 2u);
    EXPECT_EQ(r.error().message(), fmt::format("BUILDING_WOODCUTTER at {},{}", spot.x, spot.y));
    ASSERT_EQ(world().buildings.size(), before + 1);
    // A building with a site is still under construction.
    EXPECT_TRUE(world().buildings.back().site.has_value());
    ASSERT_TRUE(lines.empty());

    // A fresh game.
    SetUp();
    // This flag is the only change from the run above: it makes a blocked placement look for
    // another spot, and it leaves both buildings without a site.
    twice.done = true;
    ASSERT_TRUE(setup(twice));
    // The first placement now stands and is finished; the second moved next to it.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("BUILDING_WOODCUTTER bei ")) << lines[0];
    // The count taken in the earlier game still holds, because SetUp loads the same map with the
    // same setup.
    ASSERT_EQ(world().buildings.size(), before + 2);
    EXPECT_FALSE(world().buildings[before].site.has_value());
    EXPECT_FALSE(world().buildings[before + 1].site.has_value());
    EXPECT_EQ(lines[0], fmt::format("BUILDING_WOODCUTTER bei {},{}", world().buildings[before + 1].pos.x,
                                    world().buildings[before + 1].pos.y));
}

TEST_F(StepsSuite, StacksVeskersAndDirectChanges) {
    const std::size_t veskers = world().veskers.size();
    const Args a{
        .mana = 77u, .stack = {{"GOOD_BOARD", {20, 21}}}, .vesker = {{"VESKER_PRIEST", {22, 22}, 1}}};
    ASSERT_TRUE(setup(a));
    ASSERT_FALSE(world().stacks.empty());
    const sim::Stack& s = world().stacks.back();
    EXPECT_EQ(s.good, scene->good_index("GOOD_BOARD"));
    // The argument names only a good and a cell; the amount of 8 and the owner, slot 0, come from
    // the step.
    EXPECT_EQ(s.amount, 8);
    EXPECT_EQ(s.owner, 0);
    EXPECT_EQ(s.pos, (sim::Pos{20, 21}));
    ASSERT_EQ(world().veskers.size(), veskers + 1);
    EXPECT_EQ(world().veskers.back().player, 1);
    // Messages count players from one and the world from zero, so "player 1" is slot 0 here. The
    // vesker's third value above is already a slot.
    EXPECT_EQ(world().players[0].mana, 77u);

    world().players.clear();
    EXPECT_EQ(failure({.mana = 1u}), "--mana: the map has no player 1");
}

TEST_F(StepsSuite, CarriersAreClampedToTheCommandsRange) {
    // The largest unsigned value, 4,294,967,295, does not fit the command's signed 32-bit change
    // and must end as 2,147,483,647, not wrap to a negative number.
    ASSERT_TRUE(setup({.carriers = std::numeric_limits<std::uint32_t>::max()}));
    const auto targets = queued<sim::command::SetTarget>();
    // Clear has to come before Add: together they set the target to the given number, where Add
    // alone would build on an earlier one.
    ASSERT_EQ(targets.size(), 2u);
    EXPECT_EQ(targets[0].kind, world().rules->carrier_kind);
    EXPECT_EQ(targets[0].change, sim::TrainChange{sim::train_change::Clear{}});
    EXPECT_EQ(targets[1].change,
              sim::TrainChange{sim::train_change::Add{std::numeric_limits<std::int32_t>::max()}});
}

TEST_F(StepsSuite, VehiclesAreAddedFinishedForPlayerOneAndCanBeSent) {
    // Emptied so that indices 0 and 1 below are the two carts this test adds.
    world().vehicles.clear();
    const std::uint8_t k = kind(scene->vehicle_kind("VEHICLE_CART"));
    // The world puts a ship onto the nearest navigable cell, any other kind onto the cell itself.
    const auto cell = [&](std::uint16_t x, std::uint16_t y) {
        return sim::is_ship(k) ? world().nearest_water(x, y).value() : sim::Pos{x, y};
    };
    const sim::Pos first = cell(20, 20), second = cell(22, 20);
    // The vehicles must be added before the selected one is looked up, whatever the order of the
    // fields: the list is empty at the start, so otherwise there would be no cart to send.
    ASSERT_TRUE(setup({.select = first,
                       .send = Pos{30, 30},
                       .vehicle = {{"VEHICLE_CART", {20, 20}}, {"VEHICLE_CART", {22, 20}}}}));
    ASSERT_EQ(world().vehicles.size(), 2u);
    for (const sim::Vehicle& v : world().vehicles) {
        EXPECT_EQ(v.kind, k);
        EXPECT_EQ(v.player, 0);
        EXPECT_EQ(v.needs, (std::array<std::uint8_t, 2>{}));
        EXPECT_EQ(v.yard, 0u);
    }
    EXPECT_EQ(world().vehicles[0].pos, first);
    EXPECT_EQ(world().vehicles[1].pos, second);
    // The vehicle added at the selected cell is the one sent.
    const auto sent = queued<sim::command::SendVehicles>();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].vehicles, std::vector<std::uint32_t>{world().vehicles[0].id});
}

TEST_F(StepsSuite, SendGoesToTheSelectedVehicleOrToTheSpecialists) {
    const std::uint32_t ship = vehicle({30, 30});
    // The selected cell is one beside the ship, which must still be found.
    ASSERT_TRUE(setup({.select = Pos{31, 30}, .send = Pos{40, 40}}));
    const auto sent = queued<sim::command::SendVehicles>();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].vehicles, std::vector<std::uint32_t>{ship});
    EXPECT_EQ(sent[0].to, (sim::Pos{40, 40}));
    EXPECT_TRUE(queued<sim::command::Send>().empty());

    // Without a vehicle there, the specialists go; a player without any fails.
    world().commands.clear();
    // The test does not assume that the map brings specialists; it looks for them by the same
    // traits the step needs: slot 0, visible and of a specialist kind.
    const bool has_specialists = std::ranges::any_of(world().veskers, [&](const sim::Vesker& v) {
        return v.player == 0 && v.visible && world().rules->specialist(v.kind);
    });
    // The ship is still in the world, but without a selected cell it is not considered.
    const auto r = setup({.send = Pos{40, 40}});
    if (has_specialists) {
        ASSERT_TRUE(r);
        EXPECT_EQ(queued<sim::command::Send>().size(), 1u);
    }
    world().veskers.erase_if([](const sim::Vesker& v) { return v.player == 0; });
    EXPECT_EQ(failure({.send = Pos{40, 40}}), "--send: player 1 has no specialists");
}

TEST_F(StepsSuite, WaypointGroupAndMarkSelections) {
    // Leaves slot 0 with only the soldiers added below, so the id lists can be compared exactly.
    world().veskers.erase_if([](const sim::Vesker& v) { return v.player == 0; });
    const std::uint8_t soldier = soldier_kind();
    const std::uint32_t near = world().add_vesker(soldier, 0, 20, 20);
    const std::uint32_t far = world().add_vesker(soldier, 0, 30, 30);
    const std::uint32_t hidden = world().add_vesker(soldier, 0, 21, 20);
    // add_vesker appends, so the last entry is the soldier just added.
    world().veskers.back().visible = false;
    world().add_vesker(soldier, 1, 20, 21);  // not player 1's
    const std::uint32_t ship = vehicle({25, 25});
    vehicle({26, 26});
    world().vehicles.back().needs = {1, 0};  // still waiting for material

    ASSERT_TRUE(setup({.group = GroupArg{2, {20, 20}}, .waypoint = {Pos{40, 40}, Pos{41, 41}}}));
    const auto waypoints = queued<sim::command::Waypoint>();
    // One command for each target, in the order given, each with all visible soldiers and finished
    // vehicles of slot 0. The hidden soldier, the other slot's and the unfinished ship stay out.
    ASSERT_EQ(waypoints.size(), 2u);
    EXPECT_EQ(waypoints[0].veskers, (std::vector<std::uint32_t>{near, far}));
    EXPECT_EQ(waypoints[0].vehicles, std::vector<std::uint32_t>{ship});
    EXPECT_EQ(waypoints[1].to, (sim::Pos{41, 41}));
    const auto groups = queued<sim::command::AssignGroup>();
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].group, 2);
    // The group takes soldiers near its cell only: `far`, at (30, 30), is left out here although
    // the waypoints include it.
    EXPECT_EQ(groups[0].veskers, std::vector<std::uint32_t>{near});

    // The hidden soldier at (21, 20) and the other slot's at (20, 21) both lie right beside this
    // cell, yet only the one at (20, 20) may be marked. Marking changes the scene's selection
    // directly.
    ASSERT_TRUE(after_ticks(*scene, {.mark = Pos{21, 21}}, {}, {}));
    EXPECT_EQ(scene->selected, std::vector<std::uint32_t>{near});
    EXPECT_NE(near, hidden);
}

// The new manakopter calls the slot's visible soldiers within 12 of its cell; the flight order goes to the
// last one added, at its tick.
TEST_F(StepsSuite, DarkenTurnsTheLandAroundEachCellDark) {
    // The lambda below indexes straight into this layer, so it must not be empty.
    ASSERT_FALSE(world().dark.empty());
    const auto dark = [&](std::uint16_t x, std::uint16_t y) {
        return bool{world().dark[world().grid.index(x, y)]};
    };
    ASSERT_FALSE(dark(20, 20));
    // The version has to rise with the change, or a reader that compares versions would go on
    // using the old state.
    const std::uint32_t before = world().dark_version;
    // Each entry is a cell and a radius. (22, 20) lies exactly 2 from the first cell and (25, 20)
    // 5 away, so distances 3 and 4 are not pinned down here.
    ASSERT_TRUE(setup({.darken = {{{20, 20}, 2}, {{40, 10}, 0}}}));
    EXPECT_TRUE(dark(20, 20));
    EXPECT_TRUE(dark(22, 20)) << "within the radius";
    EXPECT_FALSE(dark(25, 20)) << "beyond it";
    EXPECT_TRUE(dark(40, 10)) << "radius 0 darkens the cell itself";
    EXPECT_GT(world().dark_version, before);
}

TEST_F(StepsSuite, ManakoptersTakeNearbySoldiersAndFlyAtTheirTick) {
    world().veskers.erase_if([](const sim::Vesker& v) { return v.player == 1; });
    const std::uint8_t soldier = soldier_kind();
    const std::uint32_t near = world().add_vesker(soldier, 1, 22, 20);
    const std::uint32_t edge = world().add_vesker(soldier, 1, 32, 20);  // 12 away
    world().add_vesker(soldier, 1, 33, 20);                             // 13 away
    world().add_vesker(soldier, 1, 21, 20);
    world().veskers.back().visible = false;
    world().add_vesker(soldier, 0, 21, 21);  // another slot's
    // The first manakopter, at (10, 40), is at least 20 rows from the soldiers and calls none, so
    // they are all free for the second.
    ASSERT_TRUE(setup({.manakopter = {{{10, 40}, 1}, {{20, 20}, 1}}}));
    ASSERT_EQ(world().manakopters.size(), 2u);
    const std::uint32_t kopter = world().manakopters[1].id;
    EXPECT_EQ(world().last_manakopter, kopter);
    EXPECT_EQ(world().manakopters[1].player, 1);
    EXPECT_EQ(world().manakopters[1].pos, (sim::Pos{20, 20}));
    std::vector<std::uint32_t> sent;
    // No tick has run, so the soldiers have only been given the task of boarding. They are
    // collected in list order, which is the order they were added in.
    for (const sim::Vesker& v : world().veskers)
        if (v.task == sim::Task{sim::task::Board{kopter}}) sent.push_back(v.id);
    EXPECT_EQ(sent, (std::vector<std::uint32_t>{near, edge}));

    world().tick = 0;
    // Starting from 0, these two steps begin at ticks 0 and 1, so an order for tick 2 is not due
    // yet. The single step of the next call begins at 2 and carries it.
    ASSERT_TRUE(tick_steps(*scene, {.fly = FlyArg{{50, 60}, 2}, .ticks = 2}, {}, 0));
    EXPECT_EQ(world().manakopters[1].target, (sim::Pos{20, 20})) << "not before its tick";
    ASSERT_TRUE(tick_steps(*scene, {.fly = FlyArg{{50, 60}, 2}, .ticks = 1}, {}, 0));
    EXPECT_EQ(world().manakopters[1].target, (sim::Pos{50, 60}));
    EXPECT_EQ(world().manakopters[0].target, (sim::Pos{10, 40})) << "only the last one added flies";
}

// The world carries out neither command yet (debug builds stop at an unbuilt command), so the loop's
// timing is checked on what it would submit before each step.
TEST_F(StepsSuite, TickLoopTimesTheCartAndTheSpaceEvents) {
    const std::uint32_t cart = vehicle({30, 30});
    const Args a{.convert = Pos{30, 30}, .ticks = 45, .space = {0, 1, 3}};
    const auto remembered = setup(a);
    ASSERT_TRUE(remembered);
    // The set-up finds the cart by its cell once and returns its id, which is then passed on to
    // the tick loop.
    EXPECT_EQ(remembered->cart, cart);
    std::vector<std::uint64_t> converted, events;
    for (std::uint64_t t = 0; t < 45; ++t) {
        // The tick is set by hand and the world never steps here, so the commands are only looked
        // at, not carried out.
        world().tick = t;
        for (const sim::Command& c : due_commands(world(), a, *remembered, 1)) {
            if (const auto* convert = std::get_if<sim::command::ConvertCart>(&c)) {
                EXPECT_EQ(convert->cart, cart);
                // t + 1 is the tick that the step starting at t leads to: the conversion returned
                // at t = 40 counts as 41.
                converted.push_back(t + 1);
            }
            if (const auto* e = std::get_if<sim::command::ScriptEvent>(&c)) {
                EXPECT_EQ(e->player, 1);
                EXPECT_EQ(e->event, 7);
                events.push_back(t + 1);
            }
        }
    }
    // Applied in the tick after the one compared: the conversion in tick 41, Space 1 before the first step.
    EXPECT_EQ(converted, std::vector<std::uint64_t>{41});
    // Space 1 comes with the step from 0 to 1 and Space 3 with the step from 2 to 3; no step leads
    // to tick 0, so that entry gives no event. A flight order is timed differently: it is due in
    // the step that starts at its tick.
    EXPECT_EQ(events, (std::vector<std::uint64_t>{1, 3}));

    // The loop itself: the world's ticks advance, nothing fires at ticks 0.
    world().tick = 0;
    ASSERT_TRUE(tick_steps(*scene, {.ticks = 3}, {}, 0));
    EXPECT_EQ(world().tick, 3u);
    // The world stands at 3, so both the flight and the Space event would be due in the very next
    // step; with no ticks to run, neither may be queued.
    ASSERT_TRUE(tick_steps(*scene, {.fly = FlyArg{{1, 1}, 3}, .ticks = 0, .space = {4}}, {}, 0));
    EXPECT_EQ(world().tick, 3u);
    EXPECT_TRUE(world().commands.empty());
    // No step of this test has added a manakopter, and a flight order that falls due on the way
    // must still not stop the loop.
    ASSERT_TRUE(tick_steps(*scene, {.fly = FlyArg{{1, 1}, 4}, .ticks = 2}, {}, 0));
    EXPECT_EQ(world().tick, 5u);
}

TEST_F(StepsSuite, FoundingNeedsACartAndReportsRefusals) {
    // Without a cart to found with, both flags pass silently: no error, no line and no command.
    ASSERT_TRUE(after_ticks(*scene, {.unload = true, .rudidi = true}, {}, collect(lines)));
    EXPECT_TRUE(lines.empty());
    EXPECT_TRUE(world().commands.empty());

    const sim::Outcome refused{3, sim::command::Demolish{0, 9},
                               sim::CommandResult{sim::command_result::Err{
                                   sim::CommandError{sim::command_error::NoSuchBuilding{9}}}}};
    const sim::Outcome done{4, sim::command::Demolish{0, 9}, sim::CommandResult{sim::command_result::Ok{}}};
    // A refusal on both sides of a success shows that the success gives no line and that equal
    // refusals are not merged.
    const std::vector<sim::Outcome> log = {refused, done, refused};
    const std::string line = fmt::format(
        "Gründung: Err({})", sim::debug_text(sim::CommandError{sim::command_error::NoSuchBuilding{9}}));
    EXPECT_EQ(founding_lines(log), (std::vector<std::string>{line, line}));
    // The expected line is itself built with debug_text, so this check pins its beginning to fixed
    // text.
    EXPECT_TRUE(line.starts_with("Gründung: Err(NoSuchBuilding")) << line;
}

TEST_F(StepsSuite, DemolishAndDoubleClick) {
    const sim::Pos spot{3, 3};
    ASSERT_EQ(world().building_at(spot.x, spot.y), nullptr);
    EXPECT_EQ(demolish_steps(*scene, {.demolish = {spot}}).error().full(), "no building at 3,3");

    world().veskers.erase_if([](const sim::Vesker& v) { return v.player == 0; });
    // Wide enough that neither soldier below is left out for lying outside the view.
    const ui::units::Rect view{-5000, -5000, 5000, 5000};
    EXPECT_EQ(double_click(*scene, {.double_click = Pos{20, 20}}, view, 4, {}).error().full(),
              "--double: no unit of player 1 at 20,20");
    const std::uint8_t soldier = soldier_kind();
    // The click hits only the first soldier; the second, of the same kind and two cells away, must
    // be marked with it.
    world().add_vesker(soldier, 0, 20, 20);
    world().add_vesker(soldier, 0, 22, 20);
    ASSERT_TRUE(double_click(*scene, {.double_click = Pos{20, 20}}, view, 4, collect(lines)));
    EXPECT_EQ(lines, std::vector<std::string>{"Doppelklick: 2 Krieger markiert"});
    EXPECT_EQ(scene->selected.size(), 2u);
}

}  // namespace
}  // namespace qx::game::automation

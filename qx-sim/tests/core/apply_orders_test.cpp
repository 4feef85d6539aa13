/*
 * Applies player commands to small hand-built worlds and compares both the returned result and the
 * world right after it. No tick is run in between, so what a test sees is the work of the command
 * alone. Three worlds serve the tests: the shared fixture on land of player 0, a harbour split
 * into land and water, and a founding cart on land nobody owns. Table tests build a fresh world
 * for each row, so no row depends on another. Units and vehicles are mostly put into the needed
 * state by writing their fields directly, before the command under test is applied.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/apply_fixture.hpp"
#include "qx/sim/economy/on_foot.hpp"

namespace qx::sim {
namespace {

namespace ce = command_error;
using testing::add_building;
using testing::add_unit;
using testing::ApplyRules;
using testing::BOARD;
using testing::BUILDER;
using testing::CART;
using testing::CAST_ANIM;
using testing::DIGGER;
using testing::economy_world;
using testing::FERRY;
using testing::fight_at;
using testing::GARDENER;
using testing::HAMMER;
using testing::MACHINE;
using testing::ok;
using testing::open_map;
using testing::PIONEER;
using testing::PRIEST;
using testing::put_cart;
using testing::put_vehicle;
using testing::refused;
using testing::SOLDIER;
using testing::SPADE;
using testing::STONE;
using testing::UNKNOWN;
using Fixture = testing::ApplyFixture;

// ---- the save request ----

TEST(ApplySaveGame, ARequestWithin840TicksOfTheLastAcceptedOneIsDropped) {
    // Only the gap between the two ticks matters: the rows try 839 and 840, once from tick 0 and
    // once from tick 100.
    struct Case {
        std::uint64_t first, second;
        bool second_accepted;
    };
    for (const Case& c :
         {Case{0, 839, false}, Case{0, 840, true}, Case{100, 939, false}, Case{100, 940, true}}) {
        // The second tick differs in all four rows, so it is enough to tell which one failed.
        SCOPED_TRACE(c.second);
        Fixture f;
        f.w.tick = c.first;
        ASSERT_EQ(f.w.apply(command::SaveGame{0}), ok());
        EXPECT_TRUE(f.w.save_requested);
        // Tick 0 is stored as 1: 0 means that no request was accepted yet.
        EXPECT_EQ(f.w.last_net_save, std::max<std::uint64_t>(c.first, 1));
        // The flag is still set from the first request. Cleared here, it can only be set again by
        // the second one.
        f.w.save_requested = false;
        // The gap is measured from the stored tick, not the real one. With first = 0 the stored
        // value is 1, so the second request comes at tick 840 or 841; with first = 100 it comes at
        // 939 or 940.
        f.w.tick = std::max<std::uint64_t>(c.first, 1) + (c.second - c.first);
        // A dropped request also answers ok, so the flag alone shows the difference. This request
        // comes from player 1 after one from player 0: the waiting time is shared by the players.
        EXPECT_EQ(f.w.apply(command::SaveGame{1}), ok());
        EXPECT_EQ(f.w.save_requested, c.second_accepted);
        EXPECT_NE(f.w.last_net_save, 0u);
    }
}

// ---- training targets ----

TEST(ApplySetTarget, MovesTheTargetFromTheEntryOrTheUnitCountWithin0To999) {
    // The targets before the command, the units that exist, the change, and the whole list
    // expected afterwards, so that a stray or misplaced entry fails too.
    struct Case {
        std::string name;
        std::vector<std::pair<std::uint8_t, std::uint32_t>> targets;
        int builders, fetching_tools;
        TrainChange change;
        std::vector<std::pair<std::uint8_t, std::uint32_t>> want;
    };
    // An entry wins over the units: 4 + 1 gives 5 although nine builders exist. Without one, 2
    // builders and 1 unit fetching a hammer-like tool for the trade make 3, and 3 + 3 gives 6. Of
    // two entries for the same kind the first counts: 3 + 1 gives 4, and the 8 is dropped.
    const std::vector<Case> cases{
        {"Add 5000 without an entry stores 999", {}, 0, 0, train_change::Add{5000}, {{BUILDER, 999}}},
        {"without an entry the units counting toward the kind are the start",
         {},
         2,
         1,
         train_change::Add{3},
         {{BUILDER, 6}}},
        {"an entry is the start", {{BUILDER, 4}}, 9, 0, train_change::Add{1}, {{BUILDER, 5}}},
        {"below 0 stores 0", {{BUILDER, 4}}, 0, 0, train_change::Add{-10}, {{BUILDER, 0}}},
        {"Clear keeps the entry at 0", {{BUILDER, 7}}, 0, 0, train_change::Clear{}, {{BUILDER, 0}}},
        {"the list stays sorted by kind",
         {{DIGGER, 2}, {1, 5}},
         0,
         0,
         train_change::Add{1},
         {{1, 5}, {BUILDER, 1}, {DIGGER, 2}}},
        {"a second entry of the kind goes",
         {{BUILDER, 3}, {BUILDER, 8}},
         0,
         0,
         train_change::Add{1},
         {{BUILDER, 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.w.players[0].targets = c.targets;
        // Builders already walking somewhere still count toward their kind.
        for (int k = 0; k < c.builders; ++k)
            f.v(f.unit(BUILDER, {5, 5})).task = task::Go{{6, 6}};
        for (int k = 0; k < c.fetching_tools; ++k)
            f.v(f.unit(3, {5, 5})).task = task::GetTool{source::Stack{UNKNOWN}, BUILDER};
        // The result is ok even where the value had to be limited to 0 or 999.
        ASSERT_EQ(f.w.apply(command::SetTarget{0, BUILDER, c.change}), ok());
        EXPECT_EQ(f.w.players[0].targets, c.want);
    }
}

// 4 - 3 leaves a target of 1, so three of the four builders turn into kind 3 within the same
// command. Counting both kinds shows that the units are converted and not lost.
TEST(ApplySetTarget, DismissesTheUnitsBeyondTheNewTarget) {
    Fixture f;
    for (int k = 0; k < 4; ++k)
        f.unit(BUILDER, {5, 5});
    f.w.players[0].targets = {{BUILDER, 4}};
    ASSERT_EQ(f.w.apply(command::SetTarget{0, BUILDER, train_change::Add{-3}}), ok());
    EXPECT_EQ(f.w.counting_toward(0, BUILDER), 1u);
    EXPECT_EQ(f.w.counting_toward(0, 3), 3u);
}

// ---- holding position ----

TEST(ApplyHold, FinishesTheStepItIsOnAndGuardsThatCell) {
    // One unit is caught in the middle of a walk, one stands idle, and one is a thief with
    // something in his hands.
    Fixture f;
    const std::uint32_t walking = f.unit(SOLDIER, {5, 5});
    // The first cell of the path is the step under way. Hold cuts the path behind it, so the unit
    // ends on (6, 5) and guards that cell, not (5, 5) where it was when the command came.
    f.v(walking).path = {{6, 5}, {7, 5}, {8, 5}};
    f.v(walking).task = task::Go{{8, 5}};
    f.v(walking).route = Route{.points = {{5, 5}, {8, 5}}, .at = 1};
    const std::uint32_t standing = f.unit(SOLDIER, {9, 9});
    const std::uint32_t thief = f.unit(4, {12, 12});
    // Carrying something does not keep a thief from holding, while the test below shows that it
    // does keep a soldier from it.
    f.v(thief).carrying = 3;
    ASSERT_EQ(f.w.apply(command::Hold{0, {walking, standing, thief}}), ok());
    EXPECT_EQ(f.v(walking).path, (PathCells{{6, 5}}));
    EXPECT_EQ(f.v(walking).task, fight_at({6, 5}));
    // The long-range route to (8, 5) has to go together with the rest of the path, since the
    // unit's goal is now the cell it guards.
    EXPECT_FALSE(f.v(walking).route);
    EXPECT_EQ(f.v(standing).task, fight_at({9, 9}));
    EXPECT_EQ(f.v(thief).task, fight_at({12, 12}));
}

// A unit that may not hold is skipped without an error: the command answers ok even when it was
// the only one named.
TEST(ApplyHold, PassesOverUnitsThatMayNotHold) {
    struct Case {
        std::string name;
        std::uint8_t kind;
        std::function<void(Vesker&)> make;
    };
    // The last three rows take a soldier, who could otherwise hold, and change one field, so that
    // field is the reason he is passed over. This includes the row with goods, whose unit is a
    // soldier as well.
    const std::vector<Case> cases{
        {"a specialist", GARDENER, [](Vesker&) {}},
        {"a priest", PRIEST, [](Vesker&) {}},
        {"an invisible unit", SOLDIER, [](Vesker& v) { v.visible = false; }},
        {"a carrier with goods", SOLDIER, [](Vesker& v) { v.carrying = 2; }},
        {"a unit at work", SOLDIER, [](Vesker& v) { v.task = task::GoWork{1}; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        const std::uint32_t id = f.unit(c.kind, {5, 5});
        c.make(f.v(id));
        // The whole unit is copied and compared, so a change to any field that takes part in the
        // comparison fails the row.
        const Vesker before = f.v(id);
        ASSERT_EQ(f.w.apply(command::Hold{0, {id}}), ok());
        EXPECT_EQ(f.v(id), before);
    }
}

// ---- specialists back to carriers ----

TEST(ApplyConvertSpecialists, TurnsSpecialistsOnOwnLandIntoCarriersAndLowersTheTarget) {
    // Four units, one of which may change: `a` is a gardener on own land, `b` is one the command
    // does not name, `abroad` stands on a cell of player 1, and the soldier is no specialist.
    Fixture f;
    const std::uint32_t a = f.unit(GARDENER, {5, 5});
    // Task, animation and route are filled in so that the checks below can tell whether the change
    // of kind clears them.
    f.v(a).task = task::Go{{9, 9}};
    f.v(a).anim = 3;
    f.v(a).route = Route{.points = {{5, 5}, {9, 9}}, .at = 1};
    const std::uint32_t b = f.unit(GARDENER, {20, 20});
    const std::uint32_t abroad = f.unit(GARDENER, {30, 30});
    f.w.territory[f.w.grid.index(30, 30)] = 1;
    const std::uint32_t soldier = f.unit(SOLDIER, {6, 6});
    // The target starts above the number of gardeners on purpose. It ends at 2, the gardeners that
    // remain (`b` and `abroad`), and not at 5 - 1 = 4.
    f.w.players[0].targets = {{GARDENER, 5}};

    ASSERT_EQ(f.w.apply(command::ConvertSpecialists{0, {a, abroad, soldier}}), ok());
    EXPECT_EQ(f.v(a).kind, testing::WalkRules{}.carrier_kind);
    EXPECT_EQ(f.v(a).task, Task{task::Idle{}});
    EXPECT_FALSE(f.v(a).anim);
    EXPECT_FALSE(f.v(a).route);
    EXPECT_EQ(f.v(b).kind, GARDENER);
    EXPECT_EQ(f.v(abroad).kind, GARDENER);
    EXPECT_EQ(f.v(soldier).kind, SOLDIER);
    // The spade stays where the gardener stood; the target follows the two gardeners left.
    ASSERT_EQ(f.w.stacks.size(), 1u);
    EXPECT_EQ(f.w.stacks[0].good, SPADE);
    EXPECT_EQ(f.w.stacks[0].pos, (grid::Pos{5, 5}));
    EXPECT_EQ(f.w.players[0].target_of(GARDENER), 2u);
}

// The class table decides, not the fighting unit kind.
TEST(ApplyConvertSpecialists, TheSpecialistClassDecidesNotTheUnitKind) {
    Fixture f;
    // The world shares this rules object, so changes made after it was built still count. The two
    // tables are set against each other: the gardener keeps class 7 but loses unit kind 7, and the
    // soldier gets the reverse.
    f.rules->unit_kind[GARDENER] = 0;
    f.rules->vesker_class[SOLDIER] = 0;
    f.rules->unit_kind[SOLDIER] = 7;
    const std::uint32_t gardener = f.unit(GARDENER, {5, 5});
    const std::uint32_t soldier = f.unit(SOLDIER, {6, 6});
    ASSERT_EQ(f.w.apply(command::ConvertSpecialists{0, {gardener, soldier}}), ok());
    EXPECT_EQ(f.v(gardener).kind, testing::WalkRules{}.carrier_kind) << "class 7, unit kind 0";
    EXPECT_EQ(f.v(soldier).kind, SOLDIER) << "unit kind 7, class 0";
}

// ---- spells ----

struct Caster : Fixture {
    // The base fixture is built first, so the world already exists when the priest is added. He
    // stands on (10, 10), from which the targets in the tests are measured.
    std::uint32_t priest = unit(PRIEST, {10, 10});
    Caster() {
        w.players[0].mana = 100;
        // Only spell 3 is given a price here. Tests about payment use it; tests about other rules
        // mostly use other spells.
        w.players[0].spell_costs[3] = 30;
    }
};

// The price comes off at once: 100 - 30 leaves 70, and the count of casts of that spell goes up by
// one. The target lies four cells to the east, which gives the direction, and the timer of 30 is
// the length the rules give the cast animation.
TEST(ApplyCastSpell, PaysAndStartsTheCastTurnedTowardTheTarget) {
    Caster f;
    // A step still to be walked shows that a cast drops the path entirely, unlike Hold, which
    // keeps the step under way.
    f.v(f.priest).path = {{11, 10}};
    ASSERT_EQ(f.w.apply(command::CastSpell{0, f.priest, 3, {14, 10}}), ok());
    EXPECT_EQ(f.w.players[0].mana, 70u);
    EXPECT_EQ(f.w.players[0].spell_casts[3], 1u);
    const Vesker& p = f.v(f.priest);
    EXPECT_EQ(p.task, (Task{task::Cast{.spell = 3, .at = {14, 10}, .timer = 30}}));
    EXPECT_EQ(p.anim, std::optional<std::uint16_t>{CAST_ANIM});
    EXPECT_EQ(p.anim_ticks, 0);
    EXPECT_EQ(p.dir, grid::Dir::East);
    EXPECT_TRUE(p.path.empty());
}

// 29 is one short of the price. The error carries the full price of 30, not the missing 1, and the
// equal state hash shows that nothing was paid or started.
TEST(ApplyCastSpell, RefusesWithoutManaAndChangesNothing) {
    Caster f;
    f.w.players[0].mana = 29;
    const std::uint64_t before = f.w.state_hash();
    EXPECT_EQ(f.w.apply(command::CastSpell{0, f.priest, 3, {14, 10}}), refused(ce::NoMana{30}));
    EXPECT_EQ(f.w.state_hash(), before);
}

TEST(ApplyCastSpell, CastTimeComesFromTheRaceAnimationAtMost255) {
    struct Case {
        std::optional<std::uint16_t> anim;
        std::uint16_t length;
        std::uint16_t timer;
    };
    // The length is used as it stands up to 255, so 300 becomes 255. A length of 0 and a race
    // without a cast animation both fall back to 24 ticks.
    for (const Case& c : {Case{CAST_ANIM, 30, 30}, Case{CAST_ANIM, 300, 255}, Case{CAST_ANIM, 0, 24},
                          Case{std::nullopt, 30, 24}}) {
        Caster f;
        f.rules->cast_anim = c.anim;
        f.rules->set_anim_length(CAST_ANIM, c.length);
        ASSERT_EQ(f.w.apply(command::CastSpell{0, f.priest, 0, {10, 12}}), ok());
        EXPECT_EQ(std::get<task::Cast>(f.v(f.priest).task).timer, c.timer);
    }
}

TEST(ApplyCastSpell, RaceSpellsReachFurtherAndSomeRacesCannotCastSome) {
    // These rows ask which race may cast which spell; with a range of 60 distance refuses none of
    // them.
    struct Case {
        std::uint8_t race, spell;
        grid::Pos at;
        bool cast;
    };
    // The priest stands at (10, 10): (39, 39) is 29 away, (0, 39) 39 (both within 50); the rules' range
    // is 60.
    const std::vector<Case> cases{
        {2, 4, {39, 39}, true},  {4, 7, {39, 39}, true},  {3, 3, {12, 12}, true},
        {0, 2, {12, 12}, true},  {3, 2, {12, 12}, false}, {3, 4, {12, 12}, false},
        {5, 7, {12, 12}, false}, {4, 5, {12, 12}, true},  {4, 3, {12, 12}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "race " << int{c.race} << " spell " << int{c.spell});
        Caster f;
        f.w.players[0].race = c.race;
        const ApplyResult r = f.w.apply(command::CastSpell{0, f.priest, c.spell, c.at});
        // A spell the race cannot cast gives the same error as a target out of range: Unreachable
        // with the target cell.
        EXPECT_EQ(r, c.cast ? ok() : refused(ce::Unreachable{c.at}));
    }
    // Across the map: only the race spells reach.
    Caster far;
    // With the general range cut to 5, a target 30 cells away is too far for spell 7, yet race 2
    // still reaches it with spell 4, whose range does not come from this setting. The refused cast
    // leaves the priest free, so the same one can try again.
    far.rules->magic.default_spell_range = 5;
    far.v(far.priest).pos = {0, 0};
    far.w.players[0].race = 2;
    EXPECT_EQ(far.w.apply(command::CastSpell{0, far.priest, 7, {30, 30}}),
              refused(ce::Unreachable{{30, 30}}));
    EXPECT_EQ(far.w.apply(command::CastSpell{0, far.priest, 4, {30, 30}}), ok());
}

// Walking or merely guarding a cell counts as free. A Fight task with a target set does not, so
// the target, not the kind of task, decides between the two fighting rows.
TEST(ApplyCastSpell, APriestMustBeFree) {
    struct Case {
        std::string name;
        Task task;
        bool cast;
    };
    const std::vector<Case> cases{
        {"walking", task::Go{{3, 3}}, true},
        {"guarding", task::Fight{.guard = {10, 10}}, true},
        {"fighting", task::Fight{.guard = {10, 10}, .target = 77}, false},
        {"casting", task::Cast{}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Caster f;
        f.v(f.priest).task = c.task;
        EXPECT_EQ(f.w.apply(command::CastSpell{0, f.priest, 0, {12, 12}}),
                  c.cast ? ok() : refused(ce::NotSendable{f.priest}));
    }
}

// ---- vehicles ----

TEST(ApplySendVehicles, SendsEachToItsCellAndRecallsItsSupplier) {
    Fixture f;
    // put_vehicle gives an index into w.vehicles, while commands take ids. The indices stay valid
    // here because no vehicle is removed.
    const std::size_t a = put_vehicle(f.w, MACHINE, {5, 5});
    const std::size_t b = put_vehicle(f.w, MACHINE, {6, 5});
    f.w.vehicles[a].aim = Target{target::Building{f.theirs}};
    f.w.vehicles[b].route = Route{.points = {{6, 5}, {1, 1}}, .at = 1};
    const std::uint32_t supplier = f.unit(1, {2, 2});
    // The errand is recorded on both sides: the carrier's task names the vehicle, and the vehicle
    // names its supplier. A new order has to clear both, or one would point to an errand the other
    // no longer knows.
    f.v(supplier).task = task::Supply{f.w.vehicles[a].id, source::Stack{UNKNOWN}, 1, 1, false};
    f.w.vehicles[a].supplier = supplier;
    const std::vector<std::uint32_t> ids{f.w.vehicles[a].id, f.w.vehicles[b].id};

    ASSERT_EQ(f.w.apply(command::SendVehicles{0, ids, {25, 25}, true}), ok());
    for (const std::size_t i : {a, b}) {
        const Vehicle& v = f.w.vehicles[i];
        EXPECT_FALSE(v.path.empty());
        // Two machines cannot end on one cell, so each gets its own near the target; the check
        // allows up to four cells of distance and then asks that the two ends differ.
        EXPECT_LE(grid::distance(v.path.back(), {25, 25}), 4u);
        EXPECT_TRUE(v.force);
        EXPECT_FALSE(v.aim);
        EXPECT_FALSE(v.route);
    }
    EXPECT_NE(f.w.vehicles[a].path.back(), f.w.vehicles[b].path.back());
    EXPECT_EQ(f.w.vehicles[a].supplier, 0u);
    EXPECT_EQ(f.v(supplier).task, Task{task::Idle{}});

    // The force flag is taken from each order anew: a later order without it clears what the first
    // one set.
    ASSERT_EQ(f.w.apply(command::SendVehicles{0, {ids[0]}, {30, 5}, false}), ok());
    EXPECT_FALSE(f.w.vehicles[a].force);
}

TEST(ApplySendVehicles, NoWayThereIsUnreachableWithTheRoutesCleared) {
    // Land west of x = 8 and east of x = 35, water between: no cell the machine can reach lies near the
    // target.
    Fixture f;
    // Columns 8 to 35 become water, which leaves two strips of land with no way between them.
    std::vector<std::string> rows(40, std::string(40, '.'));
    for (auto& r : rows)
        std::fill(r.begin() + 8, r.begin() + 36, '#');
    // This replaces the fixture's world, so the ids in `mine` and `theirs` belong to the old one
    // and must not be used below.
    f.w = economy_world(rows, f.rules);
    const std::size_t m = put_vehicle(f.w, MACHINE, {5, 5});
    f.w.vehicles[m].route = Route{.points = {{5, 5}, {9, 9}}, .at = 1};
    // Unlike a refused spell, this refusal does change the world: the old route is dropped
    // although no new one was found.
    EXPECT_EQ(f.w.apply(command::SendVehicles{0, {f.w.vehicles[m].id}, {38, 38}, false}),
              refused(ce::Unreachable{{38, 38}}));
    EXPECT_FALSE(f.w.vehicles[m].route);
    EXPECT_TRUE(f.w.vehicles[m].path.empty());
}

// Two carriers are at hand but one machine lacks shots, so exactly one errand may come out. The
// full machine and the unknown id are passed over without turning the result into an error.
TEST(ApplyLoadVehicles, GivesEachMachineLackingShotsOneErrand) {
    Fixture f;
    const std::size_t m = put_vehicle(f.w, MACHINE, {20, 20});
    const std::size_t full = put_vehicle(f.w, MACHINE, {22, 20});
    f.w.vehicles[full].ammo = testing::MACHINE_SHOTS;
    f.w.add_stack(testing::SHOT, 8, {15, 15}, 0);
    f.unit(1, {14, 14});
    f.unit(1, {16, 16});
    ASSERT_EQ(f.w.apply(command::LoadVehicles{0, {f.w.vehicles[m].id, f.w.vehicles[full].id, UNKNOWN}}),
              ok());
    // Counts over all units, so a second carrier sent to the same machine would show up.
    const auto errands = std::count_if(f.w.veskers.begin(), f.w.veskers.end(),
                                       [](const Vesker& v) { return v.task.is<task::Supply>(); });
    EXPECT_EQ(errands, 1);
    EXPECT_NE(f.w.vehicles[m].supplier, 0u);
}

// ---- ferries ----

// Land west of x = 20, water east of it; the ferry lies in the water four cells off the shore.
struct Harbour {
    std::shared_ptr<ApplyRules> rules = std::make_shared<ApplyRules>();
    World w;
    std::size_t ferry = 0;
    grid::Pos landing{};

    Harbour() {
        std::vector<std::string> rows(40, std::string(40, '.'));
        for (auto& r : rows)
            std::fill(r.begin() + 20, r.end(), '#');
        // The world has to exist before the ferry is placed, and the ferry before its landing can
        // be asked for. The landing is taken from the ferry's place at this moment and does not
        // follow if a test moves the ferry.
        w = economy_world(rows, rules);
        ferry = put_vehicle(w, FERRY, {23, 10});
        landing = *w.ferry_landing(ferry);
    }
    std::uint32_t ferry_id() const { return w.vehicles[ferry].id; }
    std::uint32_t unit(std::uint8_t kind, grid::Pos at, Task task = task::Idle{}) {
        return add_unit(w, kind, at, task);
    }
};

// Units count one seat and vehicles five. Three soldiers on their way and two machines in the
// cargo take 3 + 2 x 5 = 13 of 15. The machine would need 18 and stays; the first soldier makes
// 14, the second 15, and the third finds no seat.
TEST(ApplyBoard, SeatsAreCountedAnewForEveryUnit) {
    Harbour h;
    // These three still stand on land, but their Board task already holds a seat.
    for (int k = 0; k < 3; ++k)
        h.unit(SOLDIER, {5, 5}, task::Board{h.ferry_id()});
    // Vehicles in the cargo live in the ferry's own list and not in w.vehicles, so they are built
    // by hand and need an id from the world.
    for (int k = 0; k < 2; ++k) {
        Vehicle aboard;
        aboard.id = h.w.new_id();
        aboard.kind = MACHINE;
        h.w.vehicles[h.ferry].cargo.push_back(aboard);
    }
    const std::uint32_t first = h.unit(SOLDIER, {10, 10});
    const std::uint32_t second = h.unit(SOLDIER, {10, 12});
    const std::uint32_t third = h.unit(SOLDIER, {10, 14});
    const std::size_t machine = put_vehicle(h.w, MACHINE, {8, 8});
    const std::uint32_t machine_id = h.w.vehicles[machine].id;

    // 13 of 15 seats taken: no room for a vehicle's five, room for two more units.
    ASSERT_EQ(h.w.apply(command::Board{0, {machine_id, first, second, third}, h.ferry_id()}), ok());
    EXPECT_EQ(h.w.vehicles[machine].boarding, 0u);
    for (const std::uint32_t id : {first, second}) {
        EXPECT_EQ(h.w.vesker(id)->task, Task{task::Board{h.ferry_id()}});
        EXPECT_FALSE(h.w.vesker(id)->path.empty());
    }
    EXPECT_EQ(h.w.vesker(third)->task, Task{task::Idle{}});
}

TEST(ApplyBoard, VehiclesDriveToTheLandingAndUnitsWalkThere) {
    Harbour h;
    const std::uint32_t soldier = h.unit(SOLDIER, {5, 5});
    h.w.vesker(soldier)->anim = 9;
    // Already where the others have to go, this unit gets the task but no path.
    const std::uint32_t on_landing = h.unit(GARDENER, h.landing);
    const std::size_t machine = put_vehicle(h.w, MACHINE, {8, 8});
    h.w.vehicles[machine].aim = Target{target::Vehicle{h.ferry_id()}};
    const std::size_t cart = put_cart(h.w, {8, 12});
    const std::size_t lame_cart = put_vehicle(h.w, CART, {8, 14});
    const std::uint32_t carrier = h.unit(1, {6, 6});
    const auto id = [&](std::size_t i) { return h.w.vehicles[i].id; };

    // The command succeeds as long as somebody can be sent; the cart without a donkey and the
    // carrier are left as they were.
    ASSERT_EQ(h.w.apply(command::Board{
                  0, {soldier, on_landing, id(machine), id(cart), id(lame_cart), carrier}, h.ferry_id()}),
              ok());
    EXPECT_EQ(h.w.vesker(soldier)->path.back(), h.landing);
    EXPECT_FALSE(h.w.vesker(soldier)->anim);
    EXPECT_EQ(h.w.vesker(on_landing)->task, Task{task::Board{h.ferry_id()}});
    EXPECT_TRUE(h.w.vesker(on_landing)->path.empty());
    for (const std::size_t v : {machine, cart}) {
        EXPECT_EQ(h.w.vehicles[v].boarding, h.ferry_id());
        EXPECT_EQ(h.w.vehicles[v].path.back(), h.landing);
        // Boarding replaces the earlier order, so the machine's aim goes.
        EXPECT_FALSE(h.w.vehicles[v].aim);
    }
    EXPECT_EQ(h.w.vehicles[lame_cart].boarding, 0u) << "a cart without its donkey stays";
    EXPECT_EQ(h.w.vesker(carrier)->task, Task{task::Idle{}}) << "a carrier is not sent";
}

TEST(ApplyBoard, NobodyToTakeOrNoLandingIsRefused) {
    Harbour h;
    const std::uint32_t foreign = add_unit(h.w, SOLDIER, {5, 5});
    h.w.vesker(foreign)->player = 1;
    // The two bad ids are treated differently: an unknown one is skipped, while a foreign unit
    // refuses everything and is the one named in the error.
    EXPECT_EQ(h.w.apply(command::Board{0, {foreign, UNKNOWN}, h.ferry_id()}),
              refused(ce::NoSuchVesker{foreign}))
        << "another player's unit refuses the whole command";
    // Once the unknown id is skipped nobody is left, which is the same as an empty list. The error
    // then names the ferry.
    EXPECT_EQ(h.w.apply(command::Board{0, {UNKNOWN}, h.ferry_id()}), refused(ce::NotSendable{h.ferry_id()}));
    EXPECT_EQ(h.w.apply(command::Board{0, {}, h.ferry_id()}), refused(ce::NotSendable{h.ferry_id()}));
    // A ferry that still needs something takes nobody, not even a soldier who could otherwise
    // board.
    h.w.vehicles[h.ferry].needs = {1, 0};
    EXPECT_EQ(h.w.apply(command::Board{0, {h.unit(SOLDIER, {5, 6})}, h.ferry_id()}),
              refused(ce::NotSendable{h.ferry_id()}));
    h.w.vehicles[h.ferry].needs = {};
    // In the far corner of the water the ferry has no landing within reach. The needs were cleared
    // first so that this is the only reason left, and the error carries the ferry's own cell.
    h.w.vehicles[h.ferry].pos = {39, 39};
    EXPECT_EQ(h.w.apply(command::Board{0, {h.unit(SOLDIER, {5, 7})}, h.ferry_id()}),
              refused(ce::Unreachable{{39, 39}}));
}

TEST(ApplyUnloadFerry, PutsPassengersOnFreeCellsAndCargoOnTheLanding) {
    Harbour h;
    const std::uint64_t empty = h.w.state_hash();
    EXPECT_EQ(h.w.apply(command::UnloadFerry{0, h.ferry_id()}), ok());
    EXPECT_EQ(h.w.state_hash(), empty) << "an empty ferry";

    // The landing is occupied beforehand, so passengers have to be put on other free cells around
    // it.
    const std::uint32_t standing = h.unit(1, h.landing);
    const std::uint32_t a = h.unit(SOLDIER, {23, 10}, task::Aboard{h.ferry_id()});
    const std::uint32_t b = h.unit(SOLDIER, {23, 10}, task::Aboard{h.ferry_id()});
    // Passengers are found by the ferry id in their task. This one is aboard something else and
    // must stay hidden.
    const std::uint32_t elsewhere = h.unit(SOLDIER, {23, 10}, task::Aboard{UNKNOWN});
    Vehicle machine;
    machine.id = h.w.new_id();
    machine.kind = MACHINE;
    // A leftover path and progress show that a vehicle is set down standing still.
    machine.path = {{1, 1}};
    machine.progress = 7;
    h.w.vehicles[h.ferry].cargo.push_back(machine);

    ASSERT_EQ(h.w.apply(command::UnloadFerry{0, h.ferry_id()}), ok());
    // Collects the cells in use, starting with the one taken before the unloading, so that each
    // passenger is checked against all those before him.
    std::vector<grid::Pos> cells{h.w.vesker(standing)->pos};
    for (const std::uint32_t id : {a, b}) {
        const Vesker& v = *h.w.vesker(id);
        EXPECT_TRUE(v.visible);
        EXPECT_EQ(v.task, Task{task::Idle{}});
        EXPECT_LE(grid::distance(v.pos, h.landing), 6u);
        EXPECT_LT(v.pos.x, 20) << "on land";
        EXPECT_EQ(std::count(cells.begin(), cells.end(), v.pos), 0) << "a cell of its own";
        cells.push_back(v.pos);
    }
    EXPECT_FALSE(h.w.vesker(elsewhere)->visible);
    EXPECT_TRUE(h.w.vehicles[h.ferry].cargo.empty());
    ASSERT_EQ(h.w.vehicles.size(), 2u);
    EXPECT_EQ(h.w.vehicles[1].id, machine.id);
    // The machine is put right on the landing although a unit stands there; the search for a free
    // cell concerns the passengers only.
    EXPECT_EQ(h.w.vehicles[1].pos, h.landing);
    EXPECT_TRUE(h.w.vehicles[1].path.empty());
    EXPECT_EQ(h.w.vehicles[1].progress, 0);
}

// ---- founding carts ----

constexpr grid::Pos CART_AT{20, 20};

// A cart on open land that belongs to nobody, with its donkey; `ready` loads the kit and eight pioneers.
struct Founding {
    std::shared_ptr<ApplyRules> rules = std::make_shared<ApplyRules>();
    World w = economy_world(open_map(40), rules, NOBODY);
    // Each member is built from those above it, so the order of rules, world and cart must stay.
    std::size_t cart = put_cart(w, CART_AT);

    std::uint32_t cart_id() const { return w.vehicles[cart].id; }
    void ready() {
        w.vehicles[cart].founding = true;
        // The kit is counted in the order boards, stones, hammers.
        w.vehicles[cart].kit = {4, 8, 2};
        for (int k = 0; k < 8; ++k)
            add_unit(w, PIONEER, CART_AT, task::Aboard{cart_id()});
    }
    // Spiral entry k around the cart.
    grid::Pos around(std::size_t k) const {
        // Entry 0 is the cart's own cell. The cast to unsigned relies on the cart standing well
        // inside the map: a step leading below 0 would wrap to a huge coordinate.
        const auto step = w.spiral_in_force()[k];
        return {static_cast<std::uint16_t>(CART_AT.x + step.dx),
                static_cast<std::uint16_t>(CART_AT.y + step.dy)};
    }
    // Puts an object on the first n candidate cells around the cart.
    void clutter(std::size_t n) {
        for (std::size_t k = 1; k <= n; ++k)
            w.grid.object[w.grid.index(around(k))] = 1;
    }
    std::uint32_t goods_on_ground(std::uint8_t good) const {
        std::uint32_t n = 0;
        for (const Stack& s : w.stacks)
            if (s.good == good) n += s.amount;
        return n;
    }
};

TEST(ApplyConvertCart, BecomesAFoundingCartOrTellsWhatIsMissing) {
    struct Case {
        std::string name;
        // Amounts of boards, stones and hammers lying on the ground, in the order of the kit.
        std::array<std::uint8_t, 3> stock;
        std::optional<std::uint16_t> message;
    };
    const std::vector<Case> cases{
        {"everything at hand", {4, 8, 2}, std::nullopt},
        {"no boards", {0, 8, 2}, 2466},
        {"too few stones", {4, 7, 2}, 2467},
        {"no hammers", {4, 8, 0}, 2464},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Founding f;
        // Founding starts with land nobody owns; here the goods have to lie on land of player 0.
        std::fill(f.w.territory.begin(), f.w.territory.end(), 0);
        const std::array<std::uint8_t, 3> goods{BOARD, STONE, HAMMER};
        for (std::size_t k = 0; k < 3; ++k)
            if (c.stock[k] != 0)
                f.w.add_stack(goods[k], c.stock[k], {static_cast<std::uint16_t>(10 + 2 * k), 10}, 0);
        // A kit that is not empty shows that the conversion resets it. The goods only have to
        // exist at this point; none are loaded yet.
        f.w.vehicles[f.cart].kit = {1, 1, 1};
        const ApplyResult r = f.w.apply(command::ConvertCart{0, f.cart_id()});
        if (!c.message) {
            EXPECT_EQ(r, ok());
            EXPECT_TRUE(f.w.vehicles[f.cart].founding);
            EXPECT_EQ(f.w.vehicles[f.cart].kit, (std::array<std::uint8_t, 3>{}));
            EXPECT_TRUE(f.w.messages.empty());
            continue;
        }
        EXPECT_EQ(r, refused(ce::NotSendable{f.cart_id()}));
        EXPECT_FALSE(f.w.vehicles[f.cart].founding);
        // What is missing is told by a message at the cart, while the error is the same for all
        // three goods.
        ASSERT_EQ(f.w.messages.size(), 1u);
        EXPECT_EQ(f.w.messages[0].text, *c.message);
        EXPECT_EQ(f.w.messages[0].pos, CART_AT);
    }
    // Without a donkey the cart is refused as well, but no message is sent, since no goods are to
    // blame.
    Founding lame;
    lame.w.vehicles[lame.cart].donkey = 0;
    EXPECT_EQ(lame.w.apply(command::ConvertCart{0, lame.cart_id()}),
              refused(ce::NotSendable{lame.cart_id()}));
    EXPECT_TRUE(lame.w.messages.empty());
}

TEST(ApplyFoundRudidiment, ClaimsTheLandAndLeavesCrewKitBoardsAndDonkeyBehind) {
    Founding f;
    f.ready();
    // Both ids are read now because the vehicle is gone after the founding.
    const std::uint32_t donkey = f.w.vehicles[f.cart].donkey;
    const std::uint32_t cart = f.cart_id();
    // Group number 1 is stored at index 0. The cart is put in it to show that its id leaves the
    // group along with the vehicle.
    f.w.assign_group(0, 1, std::vector<std::uint32_t>{cart});
    ASSERT_EQ(f.w.players[0].groups[0].members.size(), 1u);
    const std::uint32_t version = f.w.territory_version;

    ASSERT_EQ(f.w.apply(command::FoundRudidiment{0, cart}), ok());
    EXPECT_TRUE(f.w.vehicles.empty());
    EXPECT_TRUE(f.w.players[0].groups[0].members.empty());
    // Spiral entries 0 to 36 are 37 cells, and the version goes up once for each cell claimed.
    // Entry 37 is the first one outside and still belongs to nobody.
    EXPECT_EQ(f.w.territory_version, version + 37);
    for (std::size_t k = 0; k <= 36; ++k)
        EXPECT_EQ(f.w.territory[f.w.grid.index(f.around(k))], 0) << k;
    EXPECT_EQ(f.w.territory[f.w.grid.index(f.around(37))], NOBODY);
    // The kit's four boards and the five of the cart.
    EXPECT_EQ(f.goods_on_ground(BOARD), 9u);
    EXPECT_EQ(f.goods_on_ground(STONE), 8u);
    const Vesker& d = *f.w.vesker(donkey);
    EXPECT_TRUE(d.visible);
    EXPECT_EQ(d.pos, CART_AT);
    EXPECT_FALSE(d.home);
    EXPECT_EQ(d.task, Task{task::Haul{.state = 6}});
    for (const Vesker& v : f.w.veskers)
        if (v.kind == PIONEER) {
            EXPECT_TRUE(v.visible && v.task.is<task::Idle>());
        }
}

// Entries 1 to 36 are the candidates. Eight objects leave 36 - 8 = 28, which is just enough; nine
// leave 27 and the founding is refused.
TEST(ApplyFoundRudidiment, Needs28CandidateCells) {
    for (const std::size_t cluttered : {8u, 9u}) {
        SCOPED_TRACE(cluttered);
        Founding f;
        f.ready();
        f.clutter(cluttered);
        // The objects were written straight into the grid, so the regions are brought up to date
        // first. Doing it before the copy keeps that change out of the comparison.
        f.w.update_regions();
        const World before = f.w.clone();
        const ApplyResult r = f.w.apply(command::FoundRudidiment{0, f.cart_id()});
        if (cluttered == 8) {
            EXPECT_EQ(r, ok());
            EXPECT_TRUE(f.w.vehicles.empty());
            continue;
        }
        EXPECT_EQ(r, refused(ce::Unreachable{CART_AT}));
        EXPECT_EQ(f.w.state_hash(), before.state_hash());
        EXPECT_EQ(f.w.vehicles, before.vehicles);
    }
}

TEST(ApplyFoundRudidiment, TakesLandFromAnotherPlayerWhoseBuildingsThereGoAtOnce) {
    Founding f;
    f.ready();
    f.w.territory[f.w.grid.index(CART_AT)] = 1;
    // One building stands on the cart's own cell and one 15 cells away, outside the claimed land.
    // The first is gone as soon as the command returns, with no tick in between.
    const std::uint32_t lost = add_building(f.w, CART_AT, {}, 1, 1);
    const std::uint32_t kept = add_building(f.w, {5, 5}, {}, 1, 1);
    f.w.territory[f.w.grid.index(5, 5)] = 1;
    ASSERT_EQ(f.w.apply(command::FoundRudidiment{0, f.cart_id()}), ok());
    EXPECT_EQ(f.w.territory[f.w.grid.index(CART_AT)], 0);
    EXPECT_EQ(f.w.building(lost), nullptr);
    EXPECT_NE(f.w.building(kept), nullptr);
}

// The colony's cells tell the carriers' memo of land pieces what changed: cells nobody owned join the new
// colony one by one, and only a player that loses a cell to it has its land numbered anew, together with the
// founder's; the memo never drops every player's numbers.
TEST(ApplyFoundRudidiment, KeepsTheCarriersPiecesOfLand) {
    struct Case {
        std::string name;
        bool on_anothers_cell;
        std::uint64_t numberings;
    };
    const std::vector<Case> cases{
        {"on nobody's land", false, 0},
        {"on another player's cell", true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Founding f;
        f.ready();
        // Land of both players far from the cart.
        for (std::uint16_t y = 0; y < 40; ++y) {
            // Two strips far from the cart give each player land of his own that the colony does
            // not touch.
            f.w.territory[f.w.grid.index(1, y)] = 0;
            f.w.territory[f.w.grid.index(38, y)] = 1;
        }
        if (c.on_anothers_cell) f.w.territory[f.w.grid.index(CART_AT)] = 1;
        // The cells were written directly, so the version has to be raised by hand for the change
        // to be noticed.
        ++f.w.territory_version;
        // Fills the memo for both players before the counters are read, so that the differences
        // below come from the founding alone.
        for (std::uint8_t p = 0; p < 2; ++p)
            (void)foot::around(f.w, p, CART_AT);
        const std::uint64_t start_overs = f.w.foot_memo.start_overs;
        const std::uint64_t numberings = f.w.foot_memo.numberings;
        ASSERT_EQ(f.w.apply(command::FoundRudidiment{0, f.cart_id()}), ok());
        const std::uint32_t colony = foot::piece(f.w, f.w.grid.index(CART_AT));
        EXPECT_NE(colony, foot::NONE);
        // The colony is a piece of its own and is not joined to the founder's strip, with which it
        // has no connection.
        EXPECT_NE(colony, foot::piece(f.w, f.w.grid.index(1, 20)));
        for (std::size_t k = 1; k <= 36; ++k)
            EXPECT_EQ(foot::piece(f.w, f.w.grid.index(f.around(k))), colony) << k;
        (void)foot::around(f.w, 1, {38, 20});
        EXPECT_TRUE(foot::matches_fresh(f.w));
        EXPECT_EQ(f.w.foot_memo.start_overs, start_overs);
        // The counter is read after player 1's land was asked for again, so a numbering put off
        // until needed is counted too. Two means one for the player who lost the cell and one for
        // the founder.
        EXPECT_EQ(f.w.foot_memo.numberings - numberings, c.numberings);
    }
}

TEST(ApplyFoundRudidiment, OnlyAReadyStandingCartFounds) {
    struct Case {
        std::string name;
        std::function<void(Founding&)> make;
    };
    const std::vector<Case> cases{
        {"an ordinary cart", [](Founding&) {}},
        {"one pioneer short",
         [](Founding& f) {
             // ready() adds the pioneers last, so the last unit in the list is one of them; with
             // his task changed, seven are left aboard.
             f.ready();
             f.w.veskers.back().task = task::Idle{};
         }},
        {"on its way",
         [](Founding& f) {
             f.ready();
             // A single cell still to go is enough for the cart to count as moving.
             f.w.vehicles[f.cart].path = {{21, 20}};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Founding f;
        c.make(f);
        EXPECT_EQ(f.w.apply(command::FoundRudidiment{0, f.cart_id()}), refused(ce::NotSendable{f.cart_id()}));
        EXPECT_EQ(f.w.vehicles.size(), 1u);
    }
}

TEST(ApplyCancelFounding, UnloadsAndTurnsBackIntoACart) {
    Founding f;
    // A cart that is not founding has nothing to cancel. The refusal leaves it as it was, so the
    // same cart is used for the second half.
    EXPECT_EQ(f.w.apply(command::CancelFounding{0, f.cart_id()}), refused(ce::NotSendable{f.cart_id()}));
    f.ready();
    ASSERT_EQ(f.w.apply(command::CancelFounding{0, f.cart_id()}), ok());
    EXPECT_FALSE(f.w.vehicles[f.cart].founding);
    EXPECT_EQ(f.w.vehicles[f.cart].kit, (std::array<std::uint8_t, 3>{}));
    // Only the kit's four boards come out. The five that a founding adds for the cart itself are
    // absent, because the cart remains.
    EXPECT_EQ(f.goods_on_ground(BOARD), 4u);
    for (const Vesker& v : f.w.veskers)
        if (v.kind == PIONEER) {
            EXPECT_TRUE(v.visible);
        }
}

}  // namespace
}  // namespace qx::sim

// Mana and spell costs, casting by priests and by scripts, the frame of a cast, medics' healing and the big
// temples.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "military/combat_fixture.hpp"
#include "qx/sim/world.hpp"

namespace qx::sim {
namespace {

using namespace testing::fight;
namespace ce = command_error;

// The ends of the integer types serve as settings and balances below, where a missing clamp would
// show up as a wrapped sum or product.
constexpr std::int32_t I32_MAX = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t I32_MIN = std::numeric_limits<std::int32_t>::min();
constexpr std::uint32_t U32_MAX = std::numeric_limits<std::uint32_t>::max();

constexpr std::uint8_t TEMPLE = 90;
// A cast lasts as long as its animation, so the 12 ticks registered for animation 60 are also the
// casting time the tests count.
constexpr std::uint16_t CAST_ANIM = 60, CAST_TICKS = 12;
// The big temple's time value in seconds: a priest every 28 + 14 x 2 ticks.
constexpr std::uint8_t TEMPLE_SECONDS = 2;
constexpr std::uint64_t PRIEST_TICKS = 56;

// Rules with what casting and temples need on top of the combat rules. The spell tables keep their
// defaults, which is where the literal costs, effects and sounds in the tests come from.
struct MagicRules : CombatRules {
    MagicRules() {
        priest_kind = PRIEST;
        cast_anim = CAST_ANIM;
        set_anim_length(CAST_ANIM, CAST_TICKS);
        big_temple_kind = TEMPLE;
        // Races 0 to 4 each get the temple rule, so a test may change a player's race and still
        // have a rule for the building.
        for (std::uint8_t race = 0; race < 5; ++race) {
            BuildingRule& temple = add_building(race, TEMPLE);
            temple.footprint = {{0, 0}};
            temple.core = {{0, 0}};
            // The door lies outside the one-cell footprint: a temple at (10, 10) has its door at
            // (11, 11), where a unit can stand.
            temple.door = grid::Offset{1, 1};
            temple.resident_interval = TEMPLE_SECONDS;
        }
    }
};

// A 40 x 40 world of open land for players 0 (team 0) and 1 (team 1), both Roman.
struct Fixture {
    // Must stay declared before the world, since members are initialised in declaration order and
    // the world is built from this pointer. The world shares the object, so a test can change a
    // rule after construction and see it take effect.
    std::shared_ptr<MagicRules> rules = std::make_shared<MagicRules>();
    World w = combat_world(open_land(40), 2, rules);

    Vesker& v(std::size_t i) { return w.veskers[i]; }
    data::RaceSpells& spells(std::uint8_t race) { return rules->magic.races[race]; }
};

// Success is an expected value that holds an empty optional, so comparing with it also checks that
// the command reported nothing further.
ApplyResult ok() {
    return ApplyResult{std::nullopt};
}

ApplyResult refused(CommandError e) {
    return std::unexpected(std::move(e));
}

// ---- costs, payment and donations ----

TEST(SpellCost, TheBaseCostRisesByTheIncreaseAndStopsAtItsCap) {
    Fixture f;
    f.w.players[0].mana = 10000;
    // Roman spell 1 costs 20; the cap is 20 x 500 / 100.
    const std::vector<std::uint32_t> costs{20, 25, 31, 38, 47, 58, 72, 90, 100, 100, 100};
    // Each rise is a quarter of the current cost, rounded down: 20 + 5 = 25, 25 + 6 = 31, 31 + 7 =
    // 38. From 90 the next step would be 112, which the cap cuts to 100.
    std::uint32_t paid = 0;
    for (std::size_t k = 0; k < costs.size(); ++k) {
        // The price is read before paying because paying stores the next, higher one.
        ASSERT_EQ(f.w.spell_cost(0, 1), costs[k]) << "cast " << k;
        f.w.pay_spell(0, 1);
        paid += costs[k];
        EXPECT_EQ(f.w.players[0].mana, 10000 - paid);
        EXPECT_EQ(f.w.players[0].spell_casts[1], k + 1);
    }
    // The other spells and the other player are untouched.
    EXPECT_EQ(f.w.players[0].spell_costs[0], 0);
    EXPECT_EQ(f.w.spell_cost(1, 1), 20u);
}

// A stored cost of 0 means that nothing has been paid yet, and the base is then clamped to
// 1..1000. A stored cost is returned as it is: 300 stays 300 even though a base of 20 would cap at
// 100. Spell 8 lies past the table and answers 1 instead of reading it.
TEST(SpellCost, TheBaseComesFromTheRaceAndIsClampedWhileNothingIsStored) {
    struct Case {
        std::int32_t base;
        std::uint16_t stored;
        std::uint8_t spell;
        std::uint32_t cost;
    };
    for (const Case& c : {Case{20, 0, 1, 20}, Case{0, 0, 1, 1}, Case{-7, 0, 1, 1}, Case{5000, 0, 1, 1000},
                          Case{I32_MAX, 0, 1, 1000}, Case{20, 300, 1, 300}, Case{20, 0, 8, 1}}) {
        Fixture f;
        f.spells(0).costs[1] = c.base;
        f.w.players[0].spell_costs[1] = c.stored;
        EXPECT_EQ(f.w.spell_cost(0, c.spell), c.cost) << c.base << " stored " << c.stored;
    }
    // The player's race picks the table: Maya spell 2 costs 30, Roman 15.
    Fixture f;
    f.w.players[1].race = 2;
    EXPECT_EQ(f.w.spell_cost(0, 2), 15u);
    EXPECT_EQ(f.w.spell_cost(1, 2), 30u);
}

// Covers the arithmetic of the rise with settings at the ends of their type. The expected costs
// combine four limits: the clamped base, a rise of at least 1, the cap, and the 16 bits of the
// stored cost.
TEST(SpellCost, ExtremeConfiguredValuesNeitherWrapNorFallNorPassTheCap) {
    struct Case {
        std::int32_t increase, max_increase, base;
        std::uint16_t after_one, after_three;
    };
    // With base 1000 the costs run 1250, 1562, 1952. A base clamped to 1 has a quarter of 0, so
    // the least rise of 1 gives 2, 3, 4. A negative maximum increase acts as 0, which puts the cap
    // at the base and holds the cost at 20. With both settings at their top the result stops at
    // 65535.
    const std::vector<Case> cases{
        {25, 400, 20, 25, 38},        {I32_MAX, I32_MAX, 1000, 65535, 65535},
        {I32_MAX, 400, 20, 100, 100}, {I32_MIN, 400, 20, 21, 23},
        {0, 400, 20, 21, 23},         {25, I32_MIN, 20, 20, 20},
        {25, -50, 20, 20, 20},        {25, 400, I32_MAX, 1250, 1952},
        {25, 400, I32_MIN, 2, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.increase << " " << c.max_increase << " " << c.base);
        Fixture f;
        f.rules->magic.spell_cost_increase = c.increase;
        f.rules->magic.spell_cost_max_increase = c.max_increase;
        f.spells(0).costs[1] = c.base;
        // Forty payments of at most 65535 come to about 2.6 million, so the balance cannot run
        // short in this loop.
        f.w.players[0].mana = U32_MAX;
        // Taken before the first payment, so the first rise is compared with the clamped base and
        // not with the 0 that is stored at the start.
        std::uint32_t before = f.w.spell_cost(0, 1);
        for (int k = 1; k <= 40; ++k) {
            f.w.pay_spell(0, 1);
            const std::uint16_t now = f.w.players[0].spell_costs[1];
            if (k == 1) {
                EXPECT_EQ(now, c.after_one);
            }
            if (k == 3) {
                EXPECT_EQ(now, c.after_three);
            }
            EXPECT_GE(now, before);
            EXPECT_GE(now, 1);
            before = now;
        }
    }
}

// A donation is clamped to 1..99, so 1000 gives 10 + 99 = 109 mana. Balance and running total
// saturate separately: with 5 donated, a balance 2 below the top stops at the top, while a total
// 10 below it still rises by the full 5.
TEST(Donate, GivesTheClampedDonationAndSaturatesAtTheTop) {
    struct Case {
        std::int32_t per_donation;
        std::uint32_t mana, total;
        std::uint32_t mana_after, total_after;
    };
    const std::vector<Case> cases{
        {1, 10, 50, 11, 51},
        {50, 10, 50, 60, 100},
        {0, 10, 50, 11, 51},
        {I32_MIN, 10, 50, 11, 51},
        {1000, 10, 50, 109, 149},
        {5, U32_MAX - 2, U32_MAX - 10, U32_MAX, U32_MAX - 5},
        {99, 7, U32_MAX, 106, U32_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.per_donation);
        Fixture f;
        f.rules->magic.mana_per_donation = c.per_donation;
        f.w.players[0].mana = c.mana;
        f.w.players[0].mana_total = c.total;
        f.w.donate(0);
        EXPECT_EQ(f.w.players[0].mana, c.mana_after);
        EXPECT_EQ(f.w.players[0].mana_total, c.total_after);
        EXPECT_EQ(f.w.players[1].mana, 0u);
    }
    Fixture f;
    const std::uint64_t before = f.w.state_hash();
    // Player 7 does not exist in this world of two. The call has to leave the state alone, not
    // index past the player list.
    f.w.donate(7);
    EXPECT_EQ(f.w.state_hash(), before);
}

// ---- casting ----

TEST(SpellRange, TwoRaceSpellsReachTheWholeMapTheRestTheClampedDefault) {
    struct Case {
        std::uint8_t race, spell;
        std::int32_t configured;
        std::uint32_t range;
    };
    // The swapped pairs (2, 7) and (4, 4) show that race and spell must both match for the range
    // of 2048. For the other pairs the configured range is clamped to 5..50.
    for (const Case& c :
         {Case{2, 4, 15, 2048}, Case{4, 7, 15, 2048}, Case{2, 7, 15, 15}, Case{4, 4, 15, 15},
          Case{0, 0, 1, 5}, Case{0, 0, 99, 50}, Case{1, 3, I32_MIN, 5}, Case{1, 3, I32_MAX, 50}}) {
        Fixture f;
        f.rules->magic.default_spell_range = c.configured;
        EXPECT_EQ(f.w.spell_range(c.race, c.spell), c.range)
            << int{c.race} << " " << int{c.spell} << " " << c.configured;
    }
}

// Adds one idle priest of player 0 at (10, 10). The index is kept and the id looked up from it,
// because commands name units by id while the fixture reaches them by index.
struct Caster : Fixture {
    std::size_t priest = put_unit(w, PRIEST, 0, {10, 10});
    std::uint32_t id() { return w.veskers[priest].id; }
};

// Checks the boundary on both sides: a balance equal to the cost is enough, and one mana less is
// not.
TEST(CastSpell, ExactlyTheCostInManaCastsAndLeavesNothing) {
    Caster f;
    f.w.players[0].mana = 20;
    ASSERT_EQ(f.w.apply(command::CastSpell{0, f.id(), 1, {12, 10}}), ok());
    EXPECT_EQ(f.w.players[0].mana, 0u);
    EXPECT_EQ(f.w.players[0].spell_costs[1], 25);
    // One short of the new cost is refused and changes nothing.
    f.v(f.priest).task = task::Idle{};
    // The priest has just been set back to idle, so the mana is the one thing left that can refuse
    // this second cast.
    f.w.players[0].mana = 24;
    const std::uint64_t before = f.w.state_hash();
    // The error carries the full price of 25, not the single mana that is missing.
    EXPECT_EQ(f.w.apply(command::CastSpell{0, f.id(), 1, {12, 10}}), refused(ce::NoMana{25}));
    EXPECT_EQ(f.w.state_hash(), before);
}

// Each row gives the error for one kind of obstacle. A bad spell number or a busy priest is
// reported with the unit's id, a bad target or a spell the race cannot cast with the target cell,
// and a short balance with the cost.
TEST(CastSpell, RefusalsInTheirOrder) {
    struct Case {
        std::string name;
        std::uint8_t race;
        std::uint8_t spell;
        grid::Pos at;
        Task task;
        std::uint32_t mana;
        CommandError want;
    };
    // Two cells off on both axes, well within reach, so rows that use it are refused for some
    // other reason.
    const grid::Pos near{12, 12};
    const std::vector<Case> cases{
        {"spell 8", 0, 8, near, task::Idle{}, 1000, ce::NotSendable{1}},
        {"busy fighting", 0, 0, near, task::Fight{.guard = {10, 10}, .target = 99}, 1000, ce::NotSendable{1}},
        {"off the map", 0, 0, {40, 3}, task::Idle{}, 1000, ce::Unreachable{{40, 3}}},
        {"out of range", 0, 0, {26, 10}, task::Idle{}, 1000, ce::Unreachable{{26, 10}}},
        {"dark tribe, spell 2", 3, 2, near, task::Idle{}, 1000, ce::Unreachable{near}},
        {"race 5, spell 6", 5, 6, near, task::Idle{}, 1000, ce::Unreachable{near}},
        {"no mana", 0, 5, near, task::Idle{}, 39, ce::NoMana{40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Caster f;
        // The table spells out id 1 in its expected errors, so the setup must really give the
        // priest that id.
        ASSERT_EQ(f.id(), 1u);
        f.w.players[0].race = c.race;
        f.w.players[0].mana = c.mana;
        f.v(f.priest).task = c.task;
        // Taken after the row's own changes, so any difference later comes from the refused
        // command. A cost charged or a task changed before the last check would show here.
        const std::uint64_t before = f.w.state_hash();
        EXPECT_EQ(f.w.apply(command::CastSpell{0, f.id(), c.spell, c.at}), refused(c.want));
        EXPECT_EQ(f.w.state_hash(), before);
    }
    Caster f;
    EXPECT_EQ(f.w.apply(command::CastSpell{0, 77, 0, {12, 12}}), refused(ce::NoSuchVesker{77}));
}

// Follows one cast from the order to its effect. The mana is taken when the command is accepted,
// 100 - 10 = 90, while the effect appears only when the animation has run out.
TEST(CastSpell, TheCastEndsAfterTheAnimationAndTheSpellWorksAtTheTarget) {
    Caster f;
    f.w.players[0].mana = 100;
    const grid::Pos target{14, 11};
    ASSERT_EQ(f.w.apply(command::CastSpell{0, f.id(), 0, target}), ok());
    EXPECT_EQ(f.w.players[0].mana, 90u);
    const std::uint64_t start = f.w.tick;
    // Runs ticks 1 to 11, during which the priest must still be casting. The twelfth step, after
    // the loop, ends the cast.
    for (std::uint16_t k = 1; k < CAST_TICKS; ++k) {
        f.w.step();
        ASSERT_TRUE(f.v(f.priest).task.is<task::Cast>()) << "tick " << k;
    }
    EXPECT_TRUE(f.w.effects.empty());
    f.w.step();
    EXPECT_TRUE(f.v(f.priest).task.is<task::Idle>());
    EXPECT_FALSE(f.v(f.priest).anim.has_value());
    // Roman spell 0: the gift's own effects, then the target effect 24 with sound 65 at the target.
    ASSERT_FALSE(f.w.effects.empty());
    // The target effect is added after those of the spell itself, hence the last entry and not the
    // first.
    const Effect& shown = f.w.effects.back();
    EXPECT_EQ(shown.kind, 24);
    EXPECT_EQ(shown.sound, 65);
    EXPECT_EQ(shown.pos, target);
    EXPECT_EQ(shown.start, start + CAST_TICKS);
}

// A script cast has no priest, so there is no range or task to check. What remains is the player,
// the spell, the race in use, the cell and the mana.
TEST(ScriptCast, EveryFailedCheckAnswersFalseAndChangesNothing) {
    struct Case {
        std::string name;
        std::uint8_t player;
        bool race_given;
        std::uint8_t race, spell;
        std::uint16_t x, y;
        // These defaults let most rows leave out race and balance. A row that sets them tests the
        // player's own race, which counts when no race is given, or a balance of 39 against a cost
        // of 40.
        std::uint8_t own_race = 0;
        std::uint32_t mana = 1000;
    };
    const std::vector<Case> cases{
        {"no such player", 2, false, 0, 0, 5, 5},
        {"spell 8", 0, false, 0, 8, 5, 5},
        {"race 5 given", 0, true, 5, 0, 5, 5},
        {"race 255 given", 0, true, 255, 0, 5, 5},
        {"dark tribe given, spell 2", 0, true, 3, 2, 5, 5},
        {"dark tribe by its own race, spell 4", 0, false, 0, 4, 5, 5, 3},
        {"own race 7", 0, false, 0, 0, 5, 5, 7},
        {"x off the map", 0, false, 0, 0, 40, 5},
        {"y off the map", 0, false, 0, 0, 5, 40},
        {"one mana short", 0, false, 0, 5, 5, 5, 0, 39},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.w.players[0].race = c.own_race;
        f.w.players[0].mana = c.mana;
        const std::uint64_t before = f.w.state_hash();
        EXPECT_FALSE(f.w.script_cast(c.player, c.race_given, c.race, c.spell, c.x, c.y));
        EXPECT_EQ(f.w.state_hash(), before);
    }
}

// Two races are at work here: the player's own race sets the price, and the given race decides
// what the spell does. The effect is there without a step of the world, as a script cast has no
// animation to wait for.
TEST(ScriptCast, PaysByTheCastersOwnCostAndWorksWithTheGivenRace) {
    Fixture f;
    f.w.players[0].mana = 15;
    // A Roman player casting the Viking spell 2 pays the Roman cost 15 and shows the Viking effect 42.
    ASSERT_TRUE(f.w.script_cast(0, true, 1, 2, 7, 8));
    EXPECT_EQ(f.w.players[0].mana, 0u);
    EXPECT_EQ(f.w.players[0].spell_casts[2], 1u);
    ASSERT_EQ(f.w.effects.size(), 1u);
    EXPECT_EQ(f.w.effects[0].kind, 42);
    EXPECT_EQ(f.w.effects[0].sound, 73);
    EXPECT_EQ(f.w.effects[0].pos, (grid::Pos{7, 8}));
}

// ---- the frame of a cast ----

TEST(SpellFrame, TheAmountIsDrawnOnlyBetweenDifferentLimits) {
    // An empty draw_below means the random generator must not be touched. Otherwise the amount is
    // low plus one draw below that bound.
    struct Case {
        std::int32_t min, max;
        std::uint32_t low;
        std::optional<std::uint32_t> draw_below;
    };
    // Both limits are clamped to 1..1000 before they are compared. 3..5 draws below 3 and gives 3,
    // 4 or 5; -3..4 becomes 1..4 and draws below 4; 999 up to the largest value becomes 999..1000
    // and draws below 2. A maximum under the minimum gives the minimum with no draw.
    const std::vector<Case> cases{
        {10, 10, 10, std::nullopt}, {3, 5, 3, 3},
        {0, 0, 1, std::nullopt},    {-3, 4, 1, 4},
        {7, 3, 7, std::nullopt},    {5000, 5000, 1000, std::nullopt},
        {999, I32_MAX, 999, 2},     {I32_MIN, I32_MIN, 1, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.min << ".." << c.max);
        Fixture f;
        f.w.rng.state = 0x1234567;
        f.spells(0).limits_min[6] = c.min;
        f.spells(0).limits_max[6] = c.max;
        // A copy of the generator predicts the draw. Comparing the two generators afterwards also
        // catches an extra or missing draw, which would shift every later random result of the
        // world.
        Rng expected = f.w.rng;
        const std::uint32_t drawn = c.draw_below ? expected.below(*c.draw_below) : 0;
        const SpellCast cast = f.w.spell_frame(0, 0, 6, {1, 1}, {5, 5});
        EXPECT_EQ(cast.amount, c.low + drawn);
        EXPECT_EQ(f.w.rng, expected);
    }
}

TEST(SpellFrame, RadiusAndDurationAreClampedAndTheAreaIsInAreaOrder) {
    struct Case {
        std::int32_t radius, seconds;
        std::uint32_t want_radius;
        std::uint64_t want_ticks;
    };
    // The radius is clamped to 0..30 cells and the duration to 1..600 seconds at 14 ticks each: 20
    // seconds are 280 ticks, 601 are cut to 8400 and a negative duration still lasts 14.
    for (const Case& c : {Case{0, 20, 0, 280}, Case{-4, 0, 0, 14}, Case{8, 600, 8, 8400},
                          Case{31, 601, 30, 8400}, Case{I32_MAX, I32_MIN, 30, 14}}) {
        SCOPED_TRACE(::testing::Message() << c.radius << " " << c.seconds);
        Fixture f;
        f.rules->magic.races[2].radii[3] = c.radius;
        f.rules->magic.races[2].durations[3] = c.seconds;
        const SpellCast cast = f.w.spell_frame(1, 2, 3, {3, 4}, {20, 21});
        EXPECT_EQ(cast.player, 1);
        EXPECT_EQ(cast.race, 2);
        EXPECT_EQ(cast.spell, 3);
        EXPECT_EQ(cast.from, (grid::Pos{3, 4}));
        EXPECT_EQ(cast.at, (grid::Pos{20, 21}));
        EXPECT_EQ(cast.radius, c.want_radius);
        EXPECT_EQ(cast.duration, c.want_ticks);
        // Compares the order of the cells as well as the set, since vectors are equal only element
        // by element.
        EXPECT_EQ(cast.area, f.w.spell_points({20, 21}, c.want_radius));
    }
    // Radius 0 is the target cell alone; a corner keeps only the cells on the map.
    Fixture f;
    f.spells(0).radii[0] = 0;
    EXPECT_EQ(f.w.spell_frame(0, 0, 0, {1, 1}, {9, 9}).area, (std::vector<grid::Pos>{{9, 9}}));
    f.spells(0).radii[0] = 1;
    const std::vector<grid::Pos> corner = f.w.spell_frame(0, 0, 0, {1, 1}, {0, 0}).area;
    EXPECT_EQ(corner.front(), (grid::Pos{0, 0}));
    EXPECT_TRUE(std::all_of(corner.begin(), corner.end(), [](grid::Pos p) { return p.x <= 1 && p.y <= 1; }));
    EXPECT_LT(corner.size(), 7u);
}

// The command and the script refuse spell 8 beforehand, so reaching this point with it is a
// programming error and ends the process. The death test runs the call in a child process and
// looks for the message in its error output.
TEST(SpellFrame, ASpellAboveSevenIsAnInternalError) {
    Fixture f;
    EXPECT_DEATH(f.w.spell_works(0, 0, 8, 1, 1, 2, 2), "internal error");
}

// An effect number outside the two ranges shows nothing, even with a valid sound. A sound that
// cannot be used does not hide the effect: 108 is kept, while 109, 0 and -3 become 0 and the
// effect still appears.
TEST(TargetEffect, ShownForEffects1To85And101To115WithTheirSound) {
    struct Case {
        std::int32_t effect, sound;
        bool shown;
        std::uint16_t want_sound;
    };
    for (const Case& c :
         {Case{0, 65, false, 0}, Case{1, 65, true, 65}, Case{85, 1, true, 1}, Case{86, 65, false, 0},
          Case{100, 65, false, 0}, Case{101, 108, true, 108}, Case{115, 109, true, 0},
          Case{116, 65, false, 0}, Case{-24, 65, false, 0}, Case{24, 0, true, 0}, Case{24, -3, true, 0}}) {
        SCOPED_TRACE(::testing::Message() << c.effect << " " << c.sound);
        Fixture f;
        // Lengths are all set to 0 except for effect 24, which separates the two ways to an end
        // tick: 500 + 9 = 509 from the table, and 500 + 30 = 530 where the entry is 0.
        f.rules->effect_lengths.assign(120, 0);
        f.rules->effect_lengths[24] = 9;
        f.w.tick = 500;
        f.spells(1).effects[5] = c.effect;
        f.spells(1).sound_effects[5] = c.sound;
        f.w.target_effect(1, 5, {6, 7});
        // An assertion that stops the test, because the first effect is indexed right below.
        ASSERT_EQ(f.w.effects.size(), c.shown ? 1u : 0u);
        if (!c.shown) continue;
        const Effect& e = f.w.effects[0];
        EXPECT_EQ(e.kind, c.effect);
        EXPECT_EQ(e.sound, c.want_sound);
        EXPECT_EQ(e.pos, (grid::Pos{6, 7}));
        EXPECT_EQ(e.start, 500u);
        // The rules' length of the effect, else 30 ticks.
        EXPECT_EQ(e.end, c.effect == 24 ? 509u : 530u);
    }
}

TEST(TargetEffect, ShowsEvenWhenTheSpellFindsNothingAndGivesTheDarkTribesEffects) {
    Fixture f;
    // No unit stands anywhere in this world, so the spell has nothing to act on and the single
    // effect must be the target effect.
    f.w.spell_works(0, 0, 4, 1, 1, 30, 30);
    ASSERT_EQ(f.w.effects.size(), 1u);
    EXPECT_EQ(f.w.effects[0].kind, 39);
    EXPECT_EQ(f.w.effects[0].sound, 72);
    // The shamans' rot and teleport.
    f.w.effects.clear();
    f.w.target_effect(3, 2, {5, 5});
    f.w.target_effect(3, 7, {6, 6});
    ASSERT_EQ(f.w.effects.size(), 2u);
    EXPECT_EQ(f.w.effects[0].kind, 101);
    EXPECT_EQ(f.w.effects[1].kind, 102);
    EXPECT_EQ(f.w.effects[1].pos, (grid::Pos{6, 6}));
    // The dark tribe's gift has no effect to show, and there is no spell 8.
    f.w.target_effect(3, 0, {7, 7});
    f.w.target_effect(3, 8, {7, 7});
    EXPECT_EQ(f.w.effects.size(), 2u);
}

// ---- medics ----

struct Ward : Fixture {
    std::size_t medic = put_unit(w, MEDIC, 0, {10, 10});
    // One cell from the medic, which is within healing distance.
    std::size_t patient = put_unit(w, SWORDSMAN, 0, {11, 10});
    Ward() {
        w.veskers[patient].hurt = 50;
        // One entry per player, where 256 stands for unscaled power. Starting from it makes a
        // healing equal to the medic's power.
        w.strength = {256, 256};
    }
};

// Starts from a pair that may heal and lets each row break or bend one condition, so a wrong
// answer points at that condition. The changes are lambdas without captures, which convert to
// plain function pointers.
TEST(Medics, WhomAMedicMayHeal) {
    struct Case {
        std::string name;
        void (*change)(Ward&);
        bool ok;
    };
    const std::vector<Case> cases{
        {"a wounded own unit", [](Ward&) {}, true},
        {"an ally's unit",
         [](Ward& f) {
             f.v(f.patient).player = 1;
             f.w.players[1].team = 0;
         },
         true},
        {"an enemy's unit", [](Ward& f) { f.v(f.patient).player = 1; }, false},
        {"no medic", [](Ward& f) { f.v(f.medic).kind = SWORDSMAN; }, false},
        {"all healings spent", [](Ward& f) { f.v(f.medic).heals_used = 1; }, false},
        {"an unhurt unit", [](Ward& f) { f.v(f.patient).hurt = 0; }, false},
        {"an invisible unit", [](Ward& f) { f.v(f.patient).visible = false; }, false},
        {"a garrisoned unit", [](Ward& f) { f.v(f.patient).task = task::Garrison{}; }, false},
        {"a unit listed dead", [](Ward& f) { f.w.dead.push_back(f.v(f.patient).id); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ward f;
        c.change(f);
        EXPECT_EQ(f.w.cure_ok(f.medic, f.patient), c.ok);
    }
    Ward f;
    // The medic is wounded first; otherwise the refusal to heal itself could come from its being
    // unhurt.
    f.v(f.medic).hurt = 5;
    EXPECT_FALSE(f.w.cure_ok(f.medic, f.medic));
    // Spent healings are compared with the maximum in the rules: one spent was too many above,
    // while two of three leave one.
    f.rules->medic_healings = 3;
    f.v(f.medic).heals_used = 2;
    EXPECT_TRUE(f.w.cure_ok(f.medic, f.patient));
}

// A healing is power x strength / 256, at least 1 and at most the wound. On neutral or enemy land
// strength 512 heals 40. On friendly land it heals 30, as 384 would, halfway back to 256. Strength
// 128 heals 10 on neutral land but the full 20 on friendly land. The distance must be one or two
// cells, so sharing a cell does not count.
TEST(Medics, AHealingWithinTwoCellsTakesTheStrengthSoftenedOnFriendlyLand) {
    struct Case {
        std::string name;
        grid::Pos patient_at;
        std::uint8_t land_owner;  // NOBODY for neutral land
        std::uint16_t strength;
        std::uint8_t power;
        std::uint8_t hurt_after;
    };
    // hurt 50; power 20 at strength 256 heals 20.
    const std::vector<Case> cases{
        {"one cell away", {11, 10}, NOBODY, 256, 20, 30},
        {"two cells away", {12, 10}, NOBODY, 256, 20, 30},
        {"three cells away", {13, 10}, NOBODY, 256, 20, 50},
        {"the same cell", {10, 10}, NOBODY, 256, 20, 50},
        {"strong on neutral land", {11, 10}, NOBODY, 512, 20, 10},
        {"strong on own land", {11, 10}, 0, 512, 20, 20},
        {"strong on an ally's land", {11, 10}, 2, 512, 20, 20},
        {"strong on enemy land", {11, 10}, 1, 512, 20, 10},
        {"weak on own land", {11, 10}, 0, 128, 20, 30},
        {"weak on neutral land", {11, 10}, NOBODY, 128, 20, 40},
        {"no power heals 1", {11, 10}, NOBODY, 256, 0, 49},
        {"more than the wound", {11, 10}, NOBODY, 65535, 255, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ward f;
        // A third player on team 0 supplies the allied land, since player 1 has to remain the
        // enemy.
        f.w.players.resize(3);
        f.w.players[2].team = 0;
        f.w.strength = {c.strength, 256, 256};
        // The last of the four values is the power that the healing scales.
        f.rules->set_unit_values(MEDIC, {60, 0, 0, c.power});
        f.v(f.patient).pos = c.patient_at;
        // Only the medic's cell gets an owner, so it is the ground under the medic that decides
        // whether the strength is softened.
        f.w.territory[f.w.grid.index(10, 10)] = c.land_owner;
        // Takes the patient by id, whereas cure_ok takes both units by index. Passing the index
        // here would name another unit or none.
        f.w.cure(f.medic, f.v(f.patient).id);
        EXPECT_EQ(f.v(f.patient).hurt, c.hurt_after);
        // A wound still at 50 marks a refused healing, because a successful one takes away at
        // least 1. A refusal must not use up a healing.
        EXPECT_EQ(f.v(f.medic).heals_used, c.hurt_after == 50 ? 0 : 1);
        EXPECT_EQ(f.v(f.medic).heal_at, 0u);
    }
    // A missing strength entry counts as 256; an unknown patient id does nothing.
    Ward f;
    f.w.strength.clear();
    f.w.cure(f.medic, 999);
    EXPECT_EQ(f.v(f.patient).hurt, 50);
    f.w.cure(f.medic, f.v(f.patient).id);
    EXPECT_EQ(f.v(f.patient).hurt, 30);
}

TEST(Medics, OneHealingIsRegainedEveryRegenerationTime) {
    Ward f;
    f.rules->medic_healings = 2;
    f.rules->medic_regen_ticks = 28;
    f.v(f.medic).heals_used = 2;
    f.v(f.medic).heal_at = 100;
    struct Step {
        std::uint64_t tick;
        std::uint8_t used;
        std::uint64_t heal_at;
    };
    // A healing returns once 28 ticks have passed since heal_at, which then moves on: 100 + 28 =
    // 128, then 156. At tick 300 nothing is spent any more, so heal_at stays at 156.
    for (const Step& s :
         {Step{127, 2, 100}, Step{128, 1, 128}, Step{155, 1, 128}, Step{156, 0, 156}, Step{300, 0, 156}}) {
        f.w.tick = s.tick;
        f.w.regain_healings();
        EXPECT_EQ(f.v(f.medic).heals_used, s.used) << s.tick;
        EXPECT_EQ(f.v(f.medic).heal_at, s.heal_at) << s.tick;
    }
    // More spent than the maximum (a lowered setting) comes back to the maximum; a regeneration time of 0
    // counts as 1; a saved tick far ahead does not wrap.
    f.rules->medic_healings = 1;
    f.rules->medic_regen_ticks = 0;
    f.v(f.medic).heals_used = 5;
    f.w.tick = 157;
    f.w.regain_healings();
    EXPECT_EQ(f.v(f.medic).heals_used, 1);
    // With a regeneration time of 1, adding it to the largest value would give 0 and look long
    // past, handing back a healing at once. The count has to stay at 1.
    f.v(f.medic).heal_at = std::numeric_limits<std::uint64_t>::max();
    f.w.regain_healings();
    EXPECT_EQ(f.v(f.medic).heals_used, 1);
}

// Runs the whole world instead of calling cure directly, to check that the medic prefers healing
// to an adjacent enemy and respects the waiting time between two healings.
TEST(Medics, AMedicHealsAWoundedFriendBesideAnEnemyAtMostOncePerRegenerationTime) {
    Fixture f;
    // A sturdy friend that does not fight, and an enemy worker that does not fight either.
    f.rules->set_unit_values(PRIEST, {250, 0, 0, 0});
    // Units are remembered by id, since adding further units may move the list in memory and leave
    // a reference dangling.
    const std::uint32_t medic = f.v(put_unit(f.w, MEDIC, 0, {10, 10})).id;
    const std::uint32_t friend_ = f.v(put_unit(f.w, PRIEST, 0, {12, 10})).id;
    const std::uint32_t enemy = f.v(put_unit(f.w, WORKER, 1, {11, 10})).id;
    // A deep wound out of 250 leaves room for many healings of 20, so the friend does not recover
    // before enough of them have been timed.
    f.w.vesker(friend_)->hurt = 240;
    std::vector<std::uint64_t> heals;
    std::uint8_t hurt = 240;
    while (f.w.tick < 200) {
        f.w.step();
        ASSERT_LE(f.w.vesker(medic)->heals_used, 1);
        // Only ticks on which the wound changed go further and are recorded as healings.
        if (f.w.vesker(friend_)->hurt == hurt) continue;
        if (heals.empty()) {
            EXPECT_EQ(f.w.vesker(enemy)->hurt, 0) << "the medic struck before it healed";
        }
        hurt = f.w.vesker(friend_)->hurt;
        heals.push_back(f.w.tick);
    }
    // Without several healings the loop below would have no gaps to compare and would pass without
    // testing anything.
    ASSERT_GE(heals.size(), 3u);
    for (std::size_t k = 1; k < heals.size(); ++k)
        EXPECT_GE(heals[k] - heals[k - 1], 28u) << "heal " << k;
}

// ---- big temples ----

struct Temples : Fixture {
    std::size_t temple = put_building(w, TEMPLE, 0, {10, 10});
    // The temple's cell (10, 10) plus the door offset (1, 1) from the rules.
    grid::Pos door{11, 11};
    Building& b() { return w.buildings[temple]; }
    // Counts only player 0's priests, so a foreign unit placed on the door is not taken for a new
    // priest.
    std::size_t priests_at(grid::Pos at) {
        return static_cast<std::size_t>(
            std::count_if(w.veskers.begin(), w.veskers.end(),
                          [&](const Vesker& v) { return v.kind == PRIEST && v.player == 0 && v.pos == at; }));
    }
};

// The first step of a finished temple pays the grant, marks it blessed and sets the first priest's
// time. The grant is clamped to 0..999, so 5000 turns 5 mana into 1004, and a negative value costs
// nothing. The balance saturates at the top while the total still gains 999.
TEST(BigTemples, AFinishedTempleGrantsItsManaOnce) {
    struct Case {
        std::int32_t grant;
        std::uint32_t mana_before, mana_after, total_after;
    };
    for (const Case& c : {Case{8, 5, 13, 8}, Case{0, 5, 5, 0}, Case{-3, 5, 5, 0}, Case{5000, 5, 1004, 999},
                          Case{I32_MAX, U32_MAX - 10, U32_MAX, 999}}) {
        SCOPED_TRACE(c.grant);
        Temples f;
        f.rules->magic.mana_per_big_temple = c.grant;
        f.w.players[0].mana = c.mana_before;
        f.w.tick = 100;
        f.w.temple_step();
        EXPECT_EQ(f.w.players[0].mana, c.mana_after);
        EXPECT_EQ(f.w.players[0].mana_total, c.total_after);
        EXPECT_TRUE(f.b().blessed);
        EXPECT_EQ(f.b().next_priest, 100 + PRIEST_TICKS);
        // One tick later the blessed mark is already set, so the balance must not move again.
        f.w.tick = 101;
        f.w.temple_step();
        EXPECT_EQ(f.w.players[0].mana, c.mana_after);
    }
    // Unfinished temples and other buildings grant nothing.
    Temples f;
    f.b().done = false;
    const std::size_t other = put_building(f.w, FORT, 0, {20, 20});
    f.w.temple_step();
    EXPECT_EQ(f.w.players[0].mana, 0u);
    EXPECT_FALSE(f.b().blessed);
    EXPECT_FALSE(f.w.buildings[other].blessed);
}

TEST(BigTemples, PriestsComeOutOfTheDoorAtTheIntervalUpToTen) {
    Temples f;
    // The first step only blesses the temple and sets its timer; no priest comes out yet.
    f.w.temple_step();
    const std::uint64_t first = f.b().next_priest;
    for (std::uint8_t n = 1; n <= 12; ++n) {
        // Checks both sides of the due time: nothing one tick early, a priest exactly on it. The
        // two rounds past ten show that the count stops there.
        f.w.tick = f.b().next_priest - 1;
        f.w.temple_step();
        ASSERT_EQ(f.priests_at(f.door), 0u);
        f.w.tick = f.b().next_priest;
        f.w.temple_step();
        const std::uint8_t want = std::min<std::uint8_t>(n, 10);
        EXPECT_EQ(f.b().priests, want);
        if (n <= 10) {
            ASSERT_EQ(f.priests_at(f.door), 1u) << int{n};
            EXPECT_EQ(f.b().next_priest, f.w.tick + PRIEST_TICKS);
            // The new priest walks off the door.
            f.v(f.w.veskers.size() - 1).pos = {static_cast<std::uint16_t>(n), 30};
        }
    }
    EXPECT_EQ(first, PRIEST_TICKS);
    EXPECT_EQ(f.w.veskers.size(), 10u);
    EXPECT_TRUE(std::all_of(f.w.veskers.begin(), f.w.veskers.end(),
                            [](const Vesker& v) { return v.kind == PRIEST && v.player == 0; }));
}

// When the time is up but no priest can come out, the temple tries again 14 ticks later instead of
// waiting a full interval. This also holds for a missing door or rule.
TEST(BigTemples, ABlockedOrOccupiedDoorWaits14TicksAndAStoppedTempleSendsNoPriest) {
    struct Case {
        std::string name;
        void (*change)(Temples&);
        bool priest;
    };
    const std::vector<Case> cases{
        {"free door", [](Temples&) {}, true},
        {"blocked door", [](Temples& f) { f.w.blocked[f.w.grid.index(f.door)] = true; }, false},
        {"a unit on the door", [](Temples& f) { put_unit(f.w, SWORDSMAN, 1, f.door); }, false},
        {"an invisible unit on the door",
         [](Temples& f) { f.v(put_unit(f.w, SWORDSMAN, 1, f.door)).visible = false; }, true},
        {"door off the map",
         [](Temples& f) {
             f.rules->add_building(0, TEMPLE).door = grid::Offset{0, 40};
         },
         false},
        {"a rule without a door", [](Temples& f) { f.rules->add_building(0, TEMPLE).door.reset(); }, false},
        {"no rule", [](Temples& f) { f.rules->remove_building(0, TEMPLE); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Temples f;
        // The temple is blessed under the normal rules before the change, so each row starts with
        // the same first due time of 56.
        f.w.temple_step();
        c.change(f);
        f.w.tick = PRIEST_TICKS;
        f.w.temple_step();
        EXPECT_EQ(f.b().priests, c.priest ? 1 : 0);
        // A priest moves the time to 56 + 56 = 112, a failed attempt to 56 + 14 = 70.
        EXPECT_EQ(f.b().next_priest, PRIEST_TICKS + (c.priest ? PRIEST_TICKS : 14));
    }
    // A stopped temple keeps its time.
    Temples f;
    f.w.temple_step();
    f.b().stopped = true;
    f.w.tick = PRIEST_TICKS;
    f.w.temple_step();
    EXPECT_EQ(f.b().priests, 0);
    EXPECT_EQ(f.b().next_priest, PRIEST_TICKS);
    // The due time was not pushed back during the stop, so a step at the same tick sends the
    // priest at once.
    f.b().stopped = false;
    f.w.temple_step();
    EXPECT_EQ(f.priests_at(f.door), 1u);
}

// ---- the mana and cost invariant ----

// Random casts by command and by script, donations, temples and script mana changes over two players.
struct Scenario {
    std::shared_ptr<MagicRules> rules = std::make_shared<MagicRules>();
    World w = combat_world(open_land(32), 2, rules);
    // The actions have their own generator, apart from the world's. Two scenarios start from the
    // same seed and so choose the same actions as long as their worlds agree.
    Rng dice{0x9E3779B97F4A7C15ULL};
    // Per player, the script mana changes less the costs paid. It is signed because costs can
    // outweigh the changes. The parentheses matter: braces would make a list holding the values 2
    // and 0.
    std::vector<std::int64_t> ledger = std::vector<std::int64_t>(2, 0);

    // The players get different races and thus different cost tables. The medic also means that
    // the unit list is not empty before the first priest, which the random pick of a unit in act
    // needs.
    Scenario() {
        rules->medic_healings = 2;
        rules->magic.mana_per_donation = 25;
        w.players[1].race = 1;
        put_building(w, TEMPLE, 0, {6, 6});
        put_building(w, TEMPLE, 1, {24, 24});
        put_unit(w, MEDIC, 0, {8, 6});
    }

    // Draws 0..33 on a map 32 cells wide, so about one cell in nine is outside. Braces evaluate
    // from left to right, which fixes x as the first draw.
    grid::Pos cell() {
        // Now and then off the map.
        return {static_cast<std::uint16_t>(dice.below(34)), static_cast<std::uint16_t>(dice.below(34))};
    }

    // Does one random action for one random player and books it so that the balance can be checked
    // from outside. Four of the nine outcomes, 4 to 7, fall to the default branch, a cast by
    // command.
    void act() {
        const auto p = static_cast<std::uint8_t>(dice.below(2));
        Player& player = w.players[p];
        const std::uint32_t before = player.mana;
        switch (dice.below(9)) {
            case 8: {
                // A priest walks off, which also clears its temple's door.
                const auto i =
                    static_cast<std::size_t>(dice.below(static_cast<std::uint32_t>(w.veskers.size())));
                // The cell is drawn before the unit is tested, so a busy unit uses up the same
                // draws as an idle one.
                const grid::Pos to = cell();
                if (w.veskers[i].task.is<task::Idle>() && w.grid.contains(to.x, to.y))
                    w.move_vesker(i, to.x, to.y);
                break;
            }
            case 0:
                // Not entered in the ledger, because a donation raises the total along with the
                // balance.
                w.donate(p);
                break;
            case 1: {
                const std::int32_t delta = static_cast<std::int32_t>(dice.below(61)) - 30;
                // Delta lies in -30..30. A deduction larger than the balance is skipped, since the
                // ledger would book an amount the player does not have.
                if (delta < 0 && std::uint32_t(-delta) > before) break;
                w.change_mana(p, delta);
                ledger[p] += delta;
                break;
            }
            case 2:
            case 3: {
                const auto spell = static_cast<std::uint8_t>(dice.below(9));
                // Must be read before the cast, which raises the price. Spell 8 gets a price too,
                // but its cast is refused and nothing is booked.
                const std::uint32_t cost = w.spell_cost(p, spell);
                const grid::Pos at = cell();
                const bool given = dice.below(2) == 0;
                if (w.script_cast(p, given, static_cast<std::uint8_t>(dice.below(6)), spell, at.x, at.y))
                    ledger[p] -= cost;
                else
                    EXPECT_EQ(player.mana, before);
                break;
            }
            default: {
                // Collected anew each time, as the temples keep adding priests. Until the first
                // one comes out the action ends without drawing a spell.
                std::vector<std::uint32_t> priests;
                for (const Vesker& v : w.veskers)
                    if (v.kind == PRIEST && v.player == p) priests.push_back(v.id);
                if (priests.empty()) break;
                const auto spell = static_cast<std::uint8_t>(dice.below(9));
                const std::uint32_t cost = w.spell_cost(p, spell);
                const std::uint32_t priest = priests[dice.below(static_cast<std::uint32_t>(priests.size()))];
                // Many of these orders are refused, for a busy priest, a far cell or a short
                // balance. Those have to leave the mana exactly as it was.
                if (w.apply(command::CastSpell{p, priest, spell, cell()}).has_value())
                    ledger[p] -= cost;
                else
                    EXPECT_EQ(player.mana, before);
            }
        }
    }
};

// Runs the same random scenario in two worlds, checks the books of the first after every step and
// compares the two by hash.
TEST(ManaInvariant, BalancesAddUpCostsOnlyRiseAndTwoWorldsStayEqual) {
    Scenario a, b;
    // The arrays start at zero, matching the stored costs before any payment.
    std::vector<std::array<std::uint16_t, 8>> costs(2);
    for (int t = 0; t < 20000; ++t) {
        if (t % 3 == 0) {
            a.act();
            b.act();
        }
        a.w.step();
        b.w.step();
        for (std::uint8_t p = 0; p < 2; ++p) {
            const Player& player = a.w.players[p];
            // Only donations and temples add to the total; script changes are in the ledger.
            const std::int64_t balance = std::int64_t{player.mana_total} + a.ledger[p];
            // In signed 64 bits, so a negative ledger entry does not wrap: a total of 100 with a
            // ledger of -40 must leave 60 mana.
            ASSERT_EQ(std::int64_t{player.mana}, balance) << "tick " << a.w.tick << " player " << int{p};
            for (std::uint8_t s = 0; s < 8; ++s) {
                // The default cap is the base plus 400 percent, five times the clamped base: 100
                // for a base of 20. An unpaid spell passes with its stored 0.
                const std::int64_t base = std::clamp(a.rules->magic.race(player.race).costs[s], 1, 1000);
                ASSERT_GE(player.spell_costs[s], costs[p][s]);
                ASSERT_LE(player.spell_costs[s], base * 5);
            }
            // Keeps this tick's costs for the next comparison, which turns the check above into
            // one that costs never fall.
            costs[p] = player.spell_costs;
        }
        if (t % 1000 == 999) {
            // Hashes are compared every 1000 ticks, 20 times in the run, so a split between the
            // worlds is narrowed to a stretch of that length.
            ASSERT_EQ(a.w.state_hash(), b.w.state_hash()) << "tick " << a.w.tick;
        }
    }
    // The scenario did what it is meant to: casts of several spells by both players and priests from both
    // temples.
    for (const Player& p : a.w.players) {
        // At least four different spells must have been cast by each player; otherwise the checks
        // above could hold for lack of any payments.
        EXPECT_GT(
            std::count_if(p.spell_casts.begin(), p.spell_casts.end(), [](std::uint32_t n) { return n > 0; }),
            3);
    }
    EXPECT_GE(a.w.buildings[0].priests, 3);
    EXPECT_GE(a.w.buildings[1].priests, 3);
}

}  // namespace
}  // namespace qx::sim

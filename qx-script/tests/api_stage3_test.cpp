// The `Magic`, `Statistic`, `DarkTribe`, `Effects`, `Sounds` and `Map` functions called from Lua: argument
// handling, what reaches the world, and the results.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "api_world.hpp"

namespace qx::script::test {

namespace {

using sim::World;

// Gives the object layer's byte for one cell. The cell goes to the layer without a range check, so
// callers must pass cells on the 16 by 16 map.
std::uint8_t object_at(const World& w, std::uint16_t x, std::uint16_t y) {
    return w.grid.object[w.grid.index(x, y)];
}

// Adds nothing to ApiWorld; it gives these tests a fixture name of their own, apart from Dark,
// which changes the starting world.
struct Stage3 : ApiWorld {};

TEST_F(Stage3, BadPlayersAndCellsChangeNothing) {
    // Each row holds a call with {P} and {C} as placeholders, a good cell for {C}, the answer for
    // good arguments and the answer for bad ones: CurrentManaAmount gives 500 for a good player
    // and 0 for a bad one. The statistics have different values (3, 4, 5, 6, 9, 11), so a function
    // that read its neighbour's counter would fail its row.
    conventions({
        {"Magic.IncreaseMana({P}, 5)", "", "", ""},
        {"Magic.DecreaseMana({P}, 5)", "", "", ""},
        {"Magic.CurrentManaAmount({P})", "", "500", "0"},
        {"Magic.CastSpell({P}, 0, 2, {C})", "5, 5", "1", "0"},
        {"Statistic.UnitsDestroyed({P})", "", "3", "0"},
        {"Statistic.BuildingsCaptured({P})", "", "4", "0"},
        {"Statistic.ManaCollected({P})", "", "5", "0"},
        {"Statistic.MushroomFarmsDestroyed({P})", "", "6", "0"},
        {"Statistic.LandOwnedByPlayer({P})", "", std::to_string(base.land_percent(0)), "0"},
        {"Statistic.GoodsProduced({P}, 7)", "", "9", "0"},
        {"Statistic.SpellsCast({P}, 2)", "", "11", "0"},
        {"Effects.AddEffect(4, 0, {C})", "15, 15", "", ""},
        {"Map.AddDecoObject({C}, 32)", "13, 7", "", ""},
        {"Map.AddReef({C}, 32)", "13, 7", "", ""},
        {"Map.DeleteDecoObject({C}, 2)", "2, 14", "", ""},
        {"Map.DeleteReef({C})", "2, 14", "", ""},
        {"DarkTribe.AddManakopter({C}, {P})", "2, 3", "", ""},
    });
    // If the land share were 0, the good and the bad answer of the LandOwnedByPlayer row would be
    // the same and the row would prove nothing.
    EXPECT_NE(base.land_percent(0), 0u);
}

TEST_F(Stage3, Magic) {
    // Builds a check for one player's mana. The player here is a zero-based index while Lua counts
    // from 1, so a call for player 1 is checked with mana(0, ...). The inner lambda captures by
    // copy because the arguments are gone by the time the check runs.
    const auto mana = [](std::uint8_t player, std::uint32_t value) {
        return [=](const World& before, const World& after) {
            EXPECT_EQ(after.players[player].mana, value);
            // Neither the script's gifts nor its casts count as collected mana.
            EXPECT_EQ(after.players[player].mana_total, before.players[player].mana_total);
        };
    };
    // Rows don't build on each other: player 1 starts each one with 500 mana, so adding 5 gives
    // 505 and taking 5 gives 495. Sums stop at the 32-bit limit: 500 plus twice 2147483647 is
    // 4294967794, already past 4294967295, and the third gift must not wrap it. Taking 600 from
    // 500 stops at 0. Spell 2 costs 100, hence 400 and 900. Race 256 cut to a byte would be race
    // 0, which the row with nil shows casting, so its 0 proves the limit.
    run({
        {"Magic.IncreaseMana(1, 5)", "", mana(0, 505)},
        {"Magic.IncreaseMana(1, 2147483647), Magic.IncreaseMana(1, 2147483647), Magic.IncreaseMana(1, 1e10)",
         "", mana(0, 4294967295u)},
        {"Magic.IncreaseMana(1, -5)", ""},
        {"Magic.IncreaseMana(1)", ""},
        {"Magic.DecreaseMana(1, 5)", "", mana(0, 495)},
        {"Magic.DecreaseMana(1, 600)", "", mana(0, 0)},
        {"Magic.DecreaseMana(1, -600)", ""},
        {"Magic.DecreaseMana(2, '7')", "", mana(1, 993)},
        {"Magic.CurrentManaAmount(2)", "1000"},
        {"math.type(Magic.CurrentManaAmount(1))", "integer"},
        // Spells 0..7 only; a missing race is race 0, a negative one the player's own (player 2 is of the
        // dark tribe, which cannot cast spell 2); races are limited to 255, not wrapped.
        {"Magic.CastSpell(1, 0, 2, 5, 5)", "1", mana(0, 400)},
        {"Magic.CastSpell(1, -1, 2, 5, 5)", "1", mana(0, 400)},
        {"Magic.CastSpell(1, 0, 8, 5, 5)", "0"},
        {"Magic.CastSpell(1, 0, -1, 5, 5)", "0"},
        {"Magic.CastSpell(2, nil, 2, 5, 5)", "1", mana(1, 900)},
        {"Magic.CastSpell(2, -1, 2, 5, 5)", "0"},
        {"Magic.CastSpell(2, 256, 2, 5, 5)", "0"},
        {"Magic.CastSpell(2, 3, 2, 5, 5)", "0"},
        {"Magic.DbgPrt('x')", "0"},
    });
}

// Player 1 has 9 of goods 7 and 3 destroyed units, so the zeros for player 2 show that the
// counters are kept per player. The spell number '2' as a string must find the same 11 as the
// number does.
TEST_F(Stage3, Statistic) {
    run({
        {"Statistic.GoodsProduced(1, 0)", "0"},
        {"Statistic.GoodsProduced(1, 43)", "0"},
        {"Statistic.GoodsProduced(1, 12)", "0"},  // past the player's list
        {"Statistic.GoodsProduced(1)", "0"},
        {"Statistic.GoodsProduced(2, 7)", "0"},
        {"Statistic.SpellsCast(1, 8)", "0"},
        {"Statistic.SpellsCast(1, -1)", "0"},
        {"Statistic.SpellsCast(1, '2')", "11"},
        {"Statistic.UnitsDestroyed(2)", "0"},
        {"Statistic.ServantsFreed(1)", "0"},
        {"Statistic.ServantsFreed(4)", "0"},
        {"math.type(Statistic.ServantsFreed())", "integer"},
    });
}

TEST_F(Stage3, EffectsAndSounds) {
    // Builds a check for one new effect at (5, 6), the cell used by the rows that call it. The
    // delay is the one expected after clean-up, not the one passed: a delay of -5 is expected to
    // act as 0.
    const auto effect = [](std::uint16_t kind, std::uint16_t sound, std::uint64_t delay) {
        return [=](const World& before, const World& after) {
            // Must stop the check before back() is used, which is undefined on an empty list.
            // ASSERT_EQ leaves only this lambda, and it compiles here because the lambda returns
            // nothing.
            ASSERT_EQ(after.effects.size(), before.effects.size() + 1);
            const sim::Effect& e = after.effects.back();
            EXPECT_EQ(e.kind, kind);
            EXPECT_EQ(e.sound, sound);
            // The start is an absolute tick, so the delay is added to the tick before the call: a
            // delay of 10 means before.tick + 10.
            EXPECT_EQ(e.start, before.tick + delay);
            EXPECT_EQ(e.pos, (sim::grid::Pos{5, 6}));
        };
    };
    // A played sound is expected as an entry in script_ui, not in the effects list. Comparing the
    // whole entry checks both that it is a Sound and that its number is right.
    const auto sound = [](std::uint16_t n) {
        return [n](const World& before, const World& after) {
            ASSERT_EQ(after.script_ui.size(), before.script_ui.size() + 1);
            EXPECT_EQ(after.script_ui.back(), sim::script::ScriptUi{sim::script::ui::Sound{n}});
        };
    };
    // A bad sound number is treated differently by the two functions. AddEffect still adds the
    // effect but with sound 0, as for 109 and -1, while PlaySound has checks only for numbers from
    // 1 to 108. For effect kinds, 85 is still accepted, and 0, 86 and -1 are the rows just
    // outside.
    run({
        {"Effects.AddEffect(4, 7, 5, 6, 10)", "", effect(4, 7, 10)},
        {"Effects.AddEffect(85, 108, 5, 6)", "", effect(85, 108, 0)},
        {"Effects.AddEffect(4, 109, 5, 6)", "", effect(4, 0, 0)},
        {"Effects.AddEffect(4, -1, 5, 6, -5)", "", effect(4, 0, 0)},
        {"Effects.AddEffect(86, 1, 5, 6)", ""},
        {"Effects.AddEffect(-1, 1, 5, 6)", ""},
        {"Effects.AddEffect(0, 1, 5, 6)", ""},
        {"Effects.AddEffect(4, 1, 5)", "",
         [](const World& before, const World& after) {
             ASSERT_EQ(after.effects.size(), before.effects.size() + 1);
             // The call leaves out y, which is read as 0, and the effect is still added.
             EXPECT_EQ(after.effects.back().pos, (sim::grid::Pos{5, 0}));
         }},
        {"Sounds.PlaySound(108)", "", sound(108)},
        {"Sounds.PlaySound(1)", "", sound(1)},
        {"Sounds.PlaySound(' 9 ')", "", sound(9)},
        {"Sounds.PlaySound(0)", ""},
        {"Sounds.PlaySound(109)", ""},
        {"Sounds.PlaySound()", ""},
    });
}

// Object numbers past the layer's byte (256..290) place nothing and, as a filter, match nothing.
TEST_F(Stage3, MapObjects) {
    // Builds a check that the object stands at (13, 7), the one cell the placing rows use.
    const auto placed = [](std::uint8_t object) {
        return [object](const World&, const World& after) {
            EXPECT_EQ(object_at(after, 13, 7), object);
            // One object on open land changes the regions by the local rule: nothing left to renumber.
            EXPECT_FALSE(after.regions_dirty);
        };
    };
    // Watches the rock at (2, 14) and the tree at (0, 14), both next to the centre (1, 14) of the
    // deleting rows. Checking both catches a call that clears too much as well as one that clears
    // too little.
    const auto objects = [](std::uint8_t rock, std::uint8_t tree) {
        return [=](const World&, const World& after) {
            EXPECT_EQ(object_at(after, 2, 14), rock);
            EXPECT_EQ(object_at(after, 0, 14), tree);
        };
    };
    // An even reef number is lowered to the odd one below it: 108 becomes 107 and 110 becomes 109,
    // while 109 stays. The radius is accepted up to 74. Filter 288 is there because cut to a byte
    // it would be 32, the rock's own number, and would wrongly delete the rock; 257 and 258 would
    // likewise turn into the small numbers 1 and 2.
    run({
        {"Map.Width()", "16"},
        {"Map.Height()", "16"},
        {"Map.AddDecoObject(13, 7, 32)", "", placed(ROCK)},
        {"Map.AddDecoObject(13, 7, 255)", "", placed(255)},
        {"Map.AddDecoObject(13, 7, 256)", ""},
        {"Map.AddDecoObject(13, 7, 257)", ""},
        {"Map.AddDecoObject(13, 7, 290)", ""},
        {"Map.AddDecoObject(13, 7, 291)", ""},
        {"Map.AddDecoObject(13, 7, 0)", ""},
        {"Map.AddDecoObject(6, 7, 32)", ""},   // a vesker stands within three cells
        {"Map.AddDecoObject(3, 14, 32)", ""},  // so does the rock
        {"Map.AddReef(13, 7, 108)", "", placed(107)},
        {"Map.AddReef(13, 7, 110)", "", placed(109)},
        {"Map.AddReef(13, 7, 109)", "", placed(109)},
        {"Map.AddReef(13, 7, 0)", ""},
        {"Map.AddReef(13, 7, 258)", ""},
        {"Map.AddReef(13, 7, 291)", ""},
        // Trees stay; a filter of 0 or past 290 is no filter.
        {"Map.DeleteDecoObject(1, 14, 2)", "", objects(0, TREE)},
        {"Map.DeleteDecoObject(1, 14, 2, 0)", "", objects(0, TREE)},
        {"Map.DeleteDecoObject(1, 14, 2, 300)", "", objects(0, TREE)},
        {"Map.DeleteDecoObject(1, 14, 2, 32)", "", objects(0, TREE)},
        {"Map.DeleteDecoObject(1, 14, 2, 31)", ""},
        {"Map.DeleteDecoObject(1, 14, 2, 256)", ""},
        {"Map.DeleteDecoObject(1, 14, 2, 288)", ""},
        {"Map.DeleteDecoObject(1, 14, 2, 290)", ""},
        {"Map.DeleteDecoObject(1, 14, 0)", ""},
        {"Map.DeleteDecoObject(1, 14, 75)", ""},
        {"Map.DeleteDecoObject(1, 14, 74)", "", objects(0, TREE)},
        {"Map.DeleteReef(0, 14)", "", objects(ROCK, 0)},
        {"Map.DeleteReef(3, 14)", ""},
    });
}

// The dark tribe's flying transport: the functions steer the manakopter created last.
struct Dark : ApiWorld {
    // Id of the unit aboard, kept so that the checks can find the same unit again in the world
    // after the call.
    std::uint32_t passenger = 0;

    void SetUp() override {
        // Has to come first, because the lines below add to the base world.
        ApiWorld::SetUp();
        // A manakopter of player 1 at (10, 12) that came from the west, with one unit aboard.
        const std::uint32_t id = base.add_manakopter(0, 10, 12).value_or(0);
        // Heading east, so the cell behind (10, 12) is (9, 12), where the LeaveMk row looks for
        // the passenger.
        base.manakopters.back().heading = {1, 0};
        passenger = base.add_vesker(FARMER, 0, 10, 12);
        sim::Vesker& v = *base.vesker(passenger);
        // Being aboard takes two settings that belong together: the unit is hidden and its task
        // names the manakopter by id. LeaveMk has to undo both.
        v.visible = false;
        v.task = sim::task::Aboard{id};
    }
};

// The index follows the order of creation, so 0 is the fixture's manakopter. at() throws on a
// missing one instead of reading past the end.
sim::grid::Pos target_of(const World& w, std::size_t k) {
    return w.manakopters.at(k).target;
}

TEST_F(Dark, Manakopters) {
    // Read once, before any row runs. Every row starts from base, so next is the id that the first
    // manakopter added in a row will get.
    const std::uint32_t first = base.last_manakopter, next = base.next_id;
    // Besides the new entry, last_manakopter must move to it, since FlyTo, LeaveMk and CreateCrew
    // act through that id.
    const auto added = [next](std::uint8_t player, sim::grid::Pos at) {
        return [=](const World& before, const World& after) {
            ASSERT_EQ(after.manakopters.size(), before.manakopters.size() + 1);
            EXPECT_EQ(after.manakopters.back().id, next);
            EXPECT_EQ(after.manakopters.back().player, player);
            EXPECT_EQ(after.manakopters.back().pos, at);
            EXPECT_EQ(after.last_manakopter, next);
        };
    };
    // Takes the targets of the fixture's manakopter and of a newly added one, in that order. A new
    // one targets its own cell, so after the refused FlyTo(9, 16) both still hold their starting
    // cells.
    const auto targets = [](sim::grid::Pos a, sim::grid::Pos b) {
        return [=](const World&, const World& after) {
            ASSERT_EQ(after.manakopters.size(), 2u);
            EXPECT_EQ(target_of(after, 0), a);
            EXPECT_EQ(target_of(after, 1), b);
        };
    };
    // The crew: kinds 32, 54 and 55 of the third player at the cell and two cells off it, each boarding.
    const auto crew = [](std::vector<std::pair<std::uint8_t, sim::grid::Pos>> members, std::uint32_t mk) {
        // Members are compared in the order they are appended, so the lists must keep 32, 54, 55.
        // Kind 54 stands at +2, +2 and kind 55 at -2, -2 from the given cell: for (6, 7) that is
        // (8, 9) and (4, 5). For (-2, -2) only kind 54 lands on the map, at (0, 0).
        return [=](const World& before, const World& after) {
            ASSERT_EQ(after.veskers.size(), before.veskers.size() + members.size());
            for (std::size_t k = 0; k < members.size(); ++k) {
                const sim::Vesker& v = after.veskers[before.veskers.size() + k];
                EXPECT_EQ(v.kind, members[k].first);
                EXPECT_EQ(v.player, 2);
                EXPECT_EQ(v.pos, members[k].second);
                // get_if gives null when the unit has another task, so the assertion below must
                // come before ferry is read.
                const auto* board = std::get_if<sim::task::Board>(&v.task);
                ASSERT_NE(board, nullptr) << k;
                EXPECT_EQ(board->ferry, mk);
            }
        };
    };
    // Ends in a comma so that a row can append its own call and run all three on the same world.
    // The second manakopter added here gets id next + 1.
    const std::string two = "DarkTribe.AddManakopter(2, 2, 1), DarkTribe.AddManakopter(4, 3, 2), ";
    conventions({{"DarkTribe.FlyTo({C})", "9, 9", "", ""}});
    run({
        {"DarkTribe.AddManakopter(2, 3, 2)", "", added(1, {2, 3})},
        {"DarkTribe.AddManakopter(15, 15, '1')", "", added(0, {15, 15})},
        {"DarkTribe.AddManakopter(2, 3, 4)", ""},
        {"DarkTribe.AddManakopter(2, 3)", ""},
        {"DarkTribe.AddManakopter(16, 3, 1)", ""},
        {"DarkTribe.AddManakopter(2, -1, 1)", ""},
        // Only the manakopter created last follows.
        {"DarkTribe.FlyTo(9, 9)", "",
         [](const World&, const World& after) {
             EXPECT_EQ(target_of(after, 0), (sim::grid::Pos{9, 9}));
         }},
        {"DarkTribe.FlyTo(16, 9)", ""},
        {"DarkTribe.FlyTo(-1, 9)", ""},
        {"DarkTribe.AddManakopter(2, 2, 1), DarkTribe.FlyTo(9, 9)", "",
         [](const World&, const World& after) {
             ASSERT_EQ(after.manakopters.size(), 2u);
             EXPECT_EQ(target_of(after, 0), (sim::grid::Pos{10, 12}));
             EXPECT_EQ(target_of(after, 1), (sim::grid::Pos{9, 9}));
         }},
        {"DarkTribe.AddManakopter(2, 2, 1), DarkTribe.FlyTo(9, 16)", "", targets({10, 12}, {2, 2})},
        {"DarkTribe.CreateCrew(6, 7)", "", crew({{32, {6, 7}}, {54, {8, 9}}, {55, {4, 5}}}, first)},
        // Near the edge only the members on the map come.
        {"DarkTribe.CreateCrew(1, 0)", "", crew({{32, {1, 0}}, {54, {3, 2}}}, first)},
        {"DarkTribe.CreateCrew(15, 14)", "", crew({{32, {15, 14}}, {55, {13, 12}}}, first)},
        {"DarkTribe.CreateCrew(-2, -2)", "", crew({{54, {0, 0}}}, first)},
        {two + "DarkTribe.CreateCrew(6, 7)", "",
         [next](const World& before, const World& after) {
             ASSERT_EQ(after.veskers.size(), before.veskers.size() + 3);
             const auto* board = std::get_if<sim::task::Board>(&after.veskers.back().task);
             ASSERT_NE(board, nullptr);
             // The crew must board the newest manakopter, not the fixture's or the first of the
             // two just added.
             EXPECT_EQ(board->ferry, next + 1);
         }},
        // The passenger leaves behind the manakopter, where it came from.
        {"DarkTribe.LeaveMk()", "",
         [this](const World&, const World& after) {
             // The row after this one adds an empty manakopter first. LeaveMk then addresses that
             // one, and the passenger stays hidden in the old one.
             const sim::Vesker& v = *after.vesker(passenger);
             EXPECT_TRUE(v.visible);
             EXPECT_TRUE(v.task.is<sim::task::Idle>());
             EXPECT_LE(sim::grid::distance(v.pos, sim::grid::Pos{9, 12}), 1u);
         }},
        {"DarkTribe.AddManakopter(2, 2, 1), DarkTribe.LeaveMk()", "",
         [this](const World&, const World& after) { EXPECT_FALSE(after.vesker(passenger)->visible); }},
    });
}

// The crew belongs to the third player, and needs that player open.
TEST_F(Dark, NoCrewWithoutAnOpenThirdPlayer) {
    // Changes to base take effect with the next call, which starts from base again; equal
    // fingerprints afterwards mean the call changed nothing.
    base.players[2].closed = true;
    EXPECT_EQ(call("DarkTribe.CreateCrew(6, 7)"), "");
    EXPECT_EQ(fingerprint(world), fingerprint(base));
    // Now the third player does not exist at all, so the function must check the number of players
    // before it looks at that entry.
    base.players.resize(2);
    EXPECT_EQ(call("DarkTribe.CreateCrew(6, 7)"), "");
    EXPECT_EQ(fingerprint(world), fingerprint(base));
    // Without any manakopter the crew still comes, and stands.
    base.players.resize(3);
    base.players[2].closed = false;
    base.manakopters.clear();
    // Cleared along with the list, so that no id is left pointing at a manakopter that is gone.
    base.last_manakopter = 0;
    EXPECT_EQ(call("DarkTribe.CreateCrew(6, 7)"), "");
    EXPECT_EQ(world.veskers.size(), base.veskers.size() + 3);
    EXPECT_TRUE(world.veskers.back().task.is<sim::task::Idle>());
    // With no manakopter to steer, both calls must do nothing. The match with base also shows that
    // the three crew members of the call before are not carried over.
    EXPECT_EQ(call("DarkTribe.FlyTo(3, 3), DarkTribe.LeaveMk()"), "");
    EXPECT_EQ(fingerprint(world), fingerprint(base));
}

// Runs each function without a world around it. A function that needs the game must answer with an
// error instead of touching a world that isn't there.
TEST_F(Stage3, EveryFunctionIsRegistered) {
    const std::vector<std::pair<std::string, std::vector<std::string>>> tables{
        {"Magic", {"IncreaseMana", "DecreaseMana", "CurrentManaAmount", "CastSpell", "DbgPrt"}},
        {"Effects", {"AddEffect"}},
        {"Sounds", {"PlaySound"}},
        {"Map", {"Width", "Height", "AddDecoObject", "AddReef", "DeleteDecoObject", "DeleteReef"}},
        {"Statistic",
         {"UnitsDestroyed", "BuildingsCaptured", "ManaCollected", "MushroomFarmsDestroyed",
          "LandOwnedByPlayer", "GoodsProduced", "SpellsCast", "ServantsFreed"}},
    };
    for (const auto& [table, names] : tables)
        for (const std::string& name : names) {
            const std::string f = table + "." + name;
            EXPECT_EQ(eval(*script, "type(" + f + ")"), "function") << f;
            // The same two arguments serve for all names, since what is tested is the missing game
            // and not the values.
            const std::string answer = eval(*script, f + "(1, 2)");
            if (name == "DbgPrt") {
                // DbgPrt needs no world, so it answers 0 here just as it does inside the game.
                EXPECT_EQ(answer, "0") << f;
            } else {
                EXPECT_NE(answer.find("script function called outside the game"), std::string::npos) << f;
            }
        }
    // The later registration of the fog switch is the stub as well.
    EXPECT_EQ(eval(*script, "Game.SetAlliesDontRevealFog(1)"), "0");
    // The constant is the last of the spell numbers 0 to 7 that CastSpell takes.
    EXPECT_EQ(eval(*script, "Magic.SPELL_SPECIAL"), "7");
}

}  // namespace
}  // namespace qx::script::test

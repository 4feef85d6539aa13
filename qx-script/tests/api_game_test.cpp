// The `Game` table called from Lua inside a tick.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <lua.h>

#include "game_api_world.hpp"

namespace qx::script::test::game_api {
namespace {

using ::testing::HasSubstr;

using GameApi = ApiTest;

// Whole minutes of ticks of 0.0710000023 s (the single-precision 0.071): 180,000 ticks are 12,780.0004 s,
// 213 minutes, where 0.071 itself would give 212.
TEST_F(GameApi, TimeAndValuesOfTheGame) {
    // The ticks sit on both sides of a minute: 845 are 59.995 s, still minute 0, and 846 are
    // 60.066 s, minute 1; 1690 and 1691 do the same for minute 2. The last row magnifies the
    // rounding of the tick length: an exact 0.071 would give 1183333333, 39 minutes fewer.
    const std::vector<std::pair<std::uint64_t, const char*>> times{
        {0, "0"},    {845, "0"},      {846, "1"},      {1690, "1"},
        {1691, "2"}, {180000, "213"}, {845070, "999"}, {1000000000000, "1183333372"},
    };
    for (const auto& [tick, minutes] : times) {
        world.tick = tick;
        EXPECT_EQ(call("Game.Time()"), minutes) << tick;
    }
    world.difficulty = 2;
    // The world counts players from 0 and scripts count from 1, so 3 is reported as 4.
    world.local_player = 3;
    // Player arguments may be text, and fractions are cut, not rounded: 2.7 means player 2. The
    // last row pins the Lua subtype, which has to be integer and not float.
    const std::vector<Row> rows{
        {"Game.GetDifficulty()", "2"},   {"Game.LocalPlayer()", "4"},
        {"Game.NumberOfPlayers()", "4"}, {"Game.PlayerRace(1)", "1"},
        {"Game.PlayerRace('2')", "2"},   {"Game.PlayerRace(2.7)", "2"},
        {"Game.PlayerRace(4)", "3"},     {"Game.HasPlayerLost(1)", "0"},
        {"Game.HasPlayerLost(2)", "1"},  {"math.type(Game.Time())", "integer"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(call(r.call), r.result) << r.call;
}

TEST_F(GameApi, RandomDrawsOnlyForOneToTenThousand) {
    world.script_rng = 12345;
    // (argument, draws)
    const std::vector<std::pair<std::string, std::uint32_t>> rows{
        {"0", 0}, {"-5", 0}, {"10001", 0}, {"nil", 0}, {"true", 0}, {"1", 1}, {"10000", 10000}, {"'7'", 7},
    };
    // The second number is the bound handed to the twin's own draw; 0 stands for a refused
    // argument, such as 10001 or true.
    for (const auto& [arg, n] : rows) {
        // The copy is made anew in each pass, so the twin and the world start from the same
        // generator state. Comparing the states after the call also catches a draw too many or too
        // few that the returned value would not show.
        sim::World twin = world;
        const std::uint32_t expected = twin.script_random(n);
        EXPECT_EQ(call("Game.Random(" + arg + ")"), std::to_string(expected)) << arg;
        EXPECT_EQ(world.script_rng, twin.script_rng) << arg;
    }
    sim::World twin = world;
    EXPECT_EQ(call("Game.Random100()"), std::to_string(twin.script_random(100)));
    EXPECT_EQ(world.script_rng, twin.script_rng);
    // Without this the comparisons above would also hold for a generator that stands still.
    EXPECT_NE(world.script_rng, 12345u);
}

// Every function that takes a player refuses the same numbers, changes nothing and gives its failure value;
// the same for cells off the map.
TEST_F(GameApi, BadPlayersAndCellsChangeNothing) {
    world.explore_check = std::uint8_t{0};
    // One entry for each of the four players, so a strength of "0" below comes from the refusal
    // and not from a missing entry: 256 would read as (100 × 256) >> 8 = 100.
    world.strength = {256, 384, 256, 256};
    // `HasPlayerLost` is the exception among the failure values: a bad player counts as lost and
    // gives 1. `ArePlayerAreasConnected` takes two players, so the bad one stands once in each
    // place while the other is valid.
    const std::vector<Row> player_rows{
        {"Game.PlayerRace(%P)", "0"},
        {"Game.HasPlayerLost(%P)", "1"},
        {"Game.FindAnyUnit(%P, 8, 8, 5)", "0"},
        {"Game.IsAreaOwned(%P, 2, 2, 0)", "0"},
        {"Game.ArePlayerAreasConnected(%P, 2, 2, 1, 3, 3)", "0"},
        {"Game.ArePlayerAreasConnected(1, 2, 2, %P, 3, 3)", "0"},
        {"Game.GetOffenceFightingStrength(%P)", "0"},
        {"select('#', Game.PlayerLost(%P))", "0"},
        {"select('#', Game.DefaultPlayerLostCheck(%P))", "0"},
        {"select('#', Game.EnemyPlayersLost(%P))", "0"},
        {"select('#', Game.SetFightingStrength(%P, 150))", "0"},
    };
    // Taken after the fields above are set, since those assignments would otherwise count as
    // changes.
    const Settings before = Settings::of(world);
    for (const std::string& p : BAD_PLAYERS)
        for (const Row& r : player_rows) {
            const std::string expr = subst(r.call, "%P", p);
            EXPECT_EQ(call(expr), r.result) << expr;
            EXPECT_EQ(Settings::of(world), before) << expr;
        }
    // `ArePlayerAreasConnected` also takes two cells; the bad one is tried in each place, with (3,
    // 3) as the other.
    const std::vector<Row> cell_rows{
        {"Game.FindAnyUnit(1, %X, %Y, 40)", "0"},
        {"Game.IsAreaOwned(1, %X, %Y, 0)", "0"},
        {"Game.IsAreaGreen(%X, %Y, 0)", "0"},
        {"Game.IsAreaDarkLand(%X, %Y, 0)", "0"},
        {"Game.GetAmountOfTreesInArea(%X, %Y, 40)", "0"},
        {"Game.ArePlayerAreasConnected(1, %X, %Y, 1, 3, 3)", "0"},
        {"Game.ArePlayerAreasConnected(1, 3, 3, 1, %X, %Y)", "0"},
    };
    for (const auto& [x, y] : BAD_CELLS)
        for (const Row& r : cell_rows) {
            const std::string expr = subst(subst(r.call, "%X", x), "%Y", y);
            EXPECT_EQ(call(expr), r.result) << expr;
        }
    // The regions were never recomputed: the checks came first.
    EXPECT_TRUE(world.regions_dirty);
    EXPECT_EQ(world.explore_check, std::optional<std::uint8_t>{0});
    // Here a bad player is not ignored: it switches the check off, so the stored 0, which is
    // player 1, gives way to none. With no check set the question about explored land answers 0.
    EXPECT_EQ(call("select('#', Game.EnableLandExploredCheck(9))"), "0");
    EXPECT_EQ(world.explore_check, std::nullopt);
    EXPECT_EQ(call("Game.IsAlmostAllLandExplored()"), "0");
}

TEST_F(GameApi, AreaQueriesForwardTheirArguments) {
    // A missing or negative radius works as 0, and numeric text and fractions are accepted: ('5',
    // 5.9, '1') asks for cell (5, 5) with radius 1. The dark land threshold is not cut to a byte:
    // 256 would become 0 and count two squares instead of one, and 257 would become 1 and count at
    // least one instead of none. For connected areas each player has to own the cell named with
    // it, so (20, 10) passes for player 2 and fails for player 1.
    const std::vector<Row> rows{
        {"Game.FindAnyUnit(1, 8, 8)", "1"},  // no radius: 0
        {"Game.FindAnyUnit(1, 8, 8, 1)", "2"},
        {"Game.FindAnyUnit(1, 8, 8, -4)", "1"},
        {"Game.FindAnyUnit(2, 8, 8, 3)", "0"},
        {"Game.FindAnyUnit(4, 8, 8, 3)", "0"},
        {"Game.IsAreaOwned(1, 2, 2, 3)", "1"},
        {"Game.IsAreaOwned(2, 2, 2, 3)", "0"},
        {"Game.IsAreaOwned(2, 20, 2, 3)", "1"},  // a lost player is still valid
        {"Game.IsAreaOwned(1, 15, 2, 1)", "0"},
        {"Game.IsAreaGreen(8, 8, 3)", "1"},
        {"Game.IsAreaGreen(3, 19, 1)", "0"},
        {"Game.IsAreaDarkLand(20, 20, 3)", "1"},
        {"Game.IsAreaDarkLand(16, 15, 0)", "0"},
        {"Game.GetAmountOfTreesInArea(5, 5)", "1"},
        {"Game.GetAmountOfTreesInArea(5, 5, 1)", "2"},
        {"Game.GetAmountOfTreesInArea('5', 5.9, '1')", "2"},
        {"Game.GetNumberOfSquaresWithDarkLand(0)", "2"},
        {"Game.GetNumberOfSquaresWithDarkLand()", "2"},
        {"Game.GetNumberOfSquaresWithDarkLand(-4)", "2"},
        {"Game.GetNumberOfSquaresWithDarkLand(2)", "1"},
        {"Game.GetNumberOfSquaresWithDarkLand(256)", "1"},
        {"Game.GetNumberOfSquaresWithDarkLand(257)", "0"},
        {"Game.ArePlayerAreasConnected(1, 2, 2, 1, 10, 10)", "1"},
        {"Game.ArePlayerAreasConnected(1, 2, 2, 2, 20, 10)", "1"},  // one region of land, two owners
        {"Game.ArePlayerAreasConnected(1, 2, 2, 1, 20, 10)", "0"},
        {"Game.ArePlayerAreasConnected(2, 2, 2, 1, 10, 10)", "0"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(call(r.call), r.result) << r.call;
}

TEST_F(GameApi, TextsAndClock) {
    world.local_player = 1;
    world.tick = 77;
    const sim::grid::Pos home = world.players[1].start;
    struct Case {
        std::string call;
        std::optional<sim::grid::Pos> at;  // none: no message
    };
    // The number of arguments decides whether there is a position, not their values: a trailing
    // nil still counts, so `10, nil` gives (10, 0), while `10` alone falls back to the local
    // player's start. A cell off the map falls back too. The key has to be a string and matches by
    // exact case; otherwise there is no message at all.
    const std::vector<Case> cases{
        {"Game.ShowText('KEY_B', 10, 10)", sim::grid::Pos{10, 10}},
        {"Game.ShowText('KEY_B', 10)", home},  // one number: no position
        {"Game.ShowText('KEY_B', -1, 5)", home},
        {"Game.ShowText('KEY_B', 10, nil)", sim::grid::Pos{10, 0}},  // three arguments: y missing is 0
        {"Game.ShowText('KEY_B')", home},
        {"Game.ShowText(1, 10, 10)", std::nullopt},
        {"Game.ShowText('key_b', 10, 10)", std::nullopt},
        {"Game.ShowText('KEY_C')", std::nullopt},
    };
    for (const Case& c : cases) {
        world.messages.clear();
        EXPECT_EQ(call("select('#', " + c.call + ")"), "0") << c.call;
        if (c.at) {
            // Comparing the whole list demands exactly one message, which works only because it is
            // cleared before each call. The 77 is the world's tick set above.
            EXPECT_EQ(world.messages, (std::vector{sim::Message{1, 1, *c.at, 77}})) << c.call;
        } else {
            EXPECT_TRUE(world.messages.empty()) << c.call;
        }
    }
    for (const auto& [arg, seconds] : std::vector<std::pair<std::string, std::uint32_t>>{
             {"-3", 0}, {"", 0}, {"90", 90}, {"'12'", 12}, {"true", 0}}) {
        // Cleared so that each argument has to add its own entry; even -3 or no argument adds a
        // clock, with 0 seconds.
        world.script_ui.clear();
        call("select('#', Game.ShowClock(" + arg + "))");
        EXPECT_EQ(world.script_ui, (std::vector<sim::script::ScriptUi>{sim::script::ui::Clock{seconds}}))
            << arg;
    }
}

// The steps build on one another: the stored texts, then the fallen teams, then the closed game.
// Moving one changes what the later ones find.
TEST_F(GameApi, VerdictsAndTheEndCheck) {
    using Texts = std::optional<std::pair<std::uint16_t, std::uint16_t>>;
    // Both keys known: stored (KEY_A is the later of its two positions).
    call("select('#', Game.DefaultGameEndCheck('KEY_A', 'KEY_B'))");
    EXPECT_EQ(world.end_texts, (Texts{{2, 1}}));
    // One unknown or missing key, or one that is no string, is enough to leave both stored texts
    // as they were; the pair is not replaced by halves.
    for (const char* c : {"Game.DefaultGameEndCheck('KEY_B', 'nope')", "Game.DefaultGameEndCheck('KEY_B')",
                          "Game.DefaultGameEndCheck(1, 'KEY_B')"}) {
        call(std::string("select('#', ") + c + ")");
        EXPECT_EQ(world.end_texts, (Texts{{2, 1}})) << c;
    }
    // More than one team still stands, so the checks so far had no reason to end the game.
    EXPECT_FALSE(world.game_over);

    // Player 1 (team 0) brings down every other team: player 4; the lost player 2 stays lost.
    call("select('#', Game.EnemyPlayersLost(1))");
    EXPECT_FALSE(world.players[0].lost);
    EXPECT_TRUE(world.players[3].lost);
    EXPECT_EQ(call("Game.HasPlayerLost(4)"), "1");
    // Only player 1 is left: the end check closes the game and keeps the texts when none are given.
    call("select('#', Game.DefaultGameEndCheck())");
    EXPECT_TRUE(world.game_over);
    EXPECT_EQ(world.end_texts, (Texts{{2, 1}}));
    call("select('#', Game.DefaultGameEndCheck('KEY_B', 'KEY_B'))");  // over: nothing changes
    EXPECT_EQ(world.end_texts, (Texts{{2, 1}}));

    // The player may be given as text here too, and the call still works after the game has
    // closed. Losing takes the player's units away, and with the others already down none are left
    // in the world.
    call("select('#', Game.PlayerLost('1'))");
    EXPECT_TRUE(world.players[0].lost);
    EXPECT_TRUE(world.veskers.empty());
}

TEST_F(GameApi, DefaultLostChecksJudgePlayersWithoutStrongholds) {
    // Player 2 is marked as lost in the fixture; without this reset the first check would have
    // nothing to prove.
    world.players[1].lost = false;
    call("select('#', Game.DefaultPlayerLostCheck(2))");
    EXPECT_TRUE(world.players[1].lost);
    // The check for one player judges that player alone: player 1 would fail it as well, as the
    // check for everybody shows next.
    EXPECT_FALSE(world.players[0].lost);
    call("select('#', Game.DefaultPlayersLostCheck())");
    EXPECT_TRUE(world.players[0].lost);
    EXPECT_TRUE(world.players[3].lost);
    EXPECT_FALSE(world.players[2].lost);  // closed
}

TEST_F(GameApi, SwitchesAndStrength) {
    // The percentage is stored in 256ths: 150 becomes 150 × 256 / 100 = 384, and reading it back
    // gives (384 × 100) >> 8 = 150.
    call("select('#', Game.SetFightingStrength(1, 150))");
    EXPECT_EQ(call("Game.GetOffenceFightingStrength(1)"), "150");
    EXPECT_EQ(world.strength_fixed.at(0), 384);
    call("select('#', Game.SetFightingStrength(1, 0))");
    // A stored 0 means that no strength is fixed, so 0 percent releases the player just as a
    // missing percentage does.
    EXPECT_EQ(world.strength_fixed.at(0), 0);
    // Fixed once more so that the call without a percentage has something to release.
    call("select('#', Game.SetFightingStrength(1, 150))");
    call("select('#', Game.SetFightingStrength(1))");  // percent missing: released
    EXPECT_EQ(world.strength_fixed.at(0), 0);
    // Only three entries, so that player 4 has none and reads as 0. The shift drops the remainder:
    // 10000 / 256 is 39.06 and gives 39.
    world.strength = {100, 384, 256};
    const std::vector<Row> strengths{
        {"Game.GetOffenceFightingStrength(1)", "39"},  // (100 × 100) >> 8
        {"Game.GetOffenceFightingStrength(2)", "150"},
        {"Game.GetOffenceFightingStrength(4)", "0"},  // no entry
    };
    for (const Row& r : strengths)
        EXPECT_EQ(call(r.call), r.result) << r.call;

    // The count is held between 0 and 8, so 20 becomes 8 and -1 becomes 0; 2.9 is cut to 2.
    for (const auto& [arg, hidden] : std::vector<std::pair<std::string, int>>{
             {"20", 8}, {"3", 3}, {"-1", 0}, {"", 0}, {"'8'", 8}, {"2.9", 2}}) {
        // Starts from a value that no row expects, so a call that wrote nothing would fail even
        // where the result is 0.
        world.hidden_players = 5;
        call("select('#', Game.DisableLastNPlayersInStatistic(" + arg + "))");
        EXPECT_EQ(world.hidden_players, hidden) << arg;
    }

    call("select('#', Game.EnableLandExploredCheck(2))");
    EXPECT_EQ(world.explore_check, std::optional<std::uint8_t>{1});
    EXPECT_EQ(call("Game.IsAlmostAllLandExplored()"), "0");
    // The players are bits of each cell, counted from 0: 2 is the bit of player 2, whom the check
    // was just set to watch.
    for (std::size_t c = 0; c < world.explored.size(); ++c)
        world.explored[c] = 2;
    EXPECT_EQ(call("Game.IsAlmostAllLandExplored()"), "1");
    call("select('#', Game.EnableLandExploredCheck(3))");  // closed: off
    EXPECT_EQ(world.explore_check, std::nullopt);

    // Exploration starts over from what each player sees now: player 2's own land far from player 1's units.
    world.explored.assign(world.explored.size(), 0xFF);
    call("select('#', Game.ResetFogging())");
    // The cells held 0xFF before the reset. Only bit 1 remains here, so the old bits of the other
    // players are gone and player 2's is set because that player sees the cell.
    EXPECT_EQ(world.explored[world.grid.index(30, 30)], 2);
}

// The body each function's closure carries, in registration order; none for a stub.
std::vector<std::optional<lua_Integer>> bodies(const Script& s, const char* table,
                                               const std::vector<const char*>& names) {
    // Gets one entry for each name, in the order of `names`, so callers can use the same index for
    // both.
    std::vector<std::optional<lua_Integer>> out;
    // The reading runs under protection so that a Lua error comes back as `failure` and does not
    // escape into the test.
    const auto failure = runtime::protect(s.lua(), [&](lua_State* L) {
        lua_getglobal(L, table);
        for (const char* name : names) {
            EXPECT_EQ(lua_getfield(L, -1, name), LUA_TFUNCTION) << table << "." << name;
            // A body's closure carries its index; a stub's carries nothing.
            if (lua_getupvalue(L, -1, 1) != nullptr) {
                // An upvalue that is not an integer counts as no body, the same as having no
                // upvalue. `lua_getupvalue` pushes a value only when it finds one, hence the
                // separate pop in this branch; the pop after it drops the function and leaves the
                // table on top for the next name.
                if (lua_isinteger(L, -1)) {
                    out.emplace_back(lua_tointeger(L, -1));
                } else {
                    out.emplace_back();
                }
                lua_pop(L, 1);
            } else {
                out.emplace_back();
            }
            lua_pop(L, 1);
        }
    });
    // After a failure `out` may be shorter than `names`, so this is reported here rather than left
    // to the callers.
    EXPECT_FALSE(failure);
    return out;
}

// Each table's functions in the order they are registered: every later one got a later body, the stubs
// none.
TEST_F(GameApi, EveryFunctionInItsPlace) {
    struct Table {
        const char* name;
        std::vector<const char*> functions;
        std::vector<const char*> stubs;
    };
    // The order within `functions` matters and has to follow the registration; a function
    // registered between two others needs its name at the same place here. `stubs` are only
    // checked for having no body, so their order is free.
    const std::vector<Table> tables{
        {"Game",
         {"Time",
          "Random",
          "Random100",
          "GetDifficulty",
          "LocalPlayer",
          "NumberOfPlayers",
          "PlayerRace",
          "ShowText",
          "ShowClock",
          "DefaultGameEndCheck",
          "DefaultPlayersLostCheck",
          "DefaultPlayerLostCheck",
          "PlayerLost",
          "EnemyPlayersLost",
          "HasPlayerLost",
          "FindAnyUnit",
          "IsAreaOwned",
          "IsAreaGreen",
          "IsAreaDarkLand",
          "GetNumberOfSquaresWithDarkLand",
          "GetAmountOfTreesInArea",
          "ArePlayerAreasConnected",
          "EnableLandExploredCheck",
          "IsAlmostAllLandExplored",
          "SetFightingStrength",
          "GetOffenceFightingStrength",
          "ResetFogging",
          "DisableLastNPlayersInStatistic"},
         {"SetAlliesDontRevealFog", "SetConfigVar"}},
        {"Tutorial",
         {"ShowText", "SetMarker", "ClearMarker", "SetWorldCursor", "DeleteWorldCursor", "PressButton",
          "DisableExcept", "EnableAllControls", "EnableControls", "DisableControls", "SelectNextBuilding",
          "SetZoom", "GetCurrentZoomFactor", "Won", "Exit"},
         {"RWM"}},
        {"AI",
         {"SetPlayerVar", "NewSquad", "AttackNow", "DarkTribeUseShamans", "DarkTribeUseDarkGardeners",
          "SetFlagBits", "ClearFlagBits", "DeactivateAllPlayerAIs"},
         {"DarkTribeDbgIgnoreFighters", "DefineRegion", "GuardRegion", "CastGratisSpell", "DbgTst",
          "DbgSaveCfgVars", "DbgPrt"}},
    };
    for (const Table& t : tables) {
        const auto order = bodies(*script, t.name, t.functions);
        for (std::size_t i = 0; i < order.size(); ++i) {
            // Ends the test when a body is missing, since the comparison below dereferences this
            // entry and, in the next pass, uses it as the previous one.
            ASSERT_TRUE(order[i]) << t.name << "." << t.functions[i];
            if (i > 0) {
                // Only the order is tested, not the numbers, so gaps between the indices are fine;
                // equal indices fail, which catches two names that share one body.
                EXPECT_LT(*order[i - 1], *order[i]) << t.name << "." << t.functions[i];
            }
        }
        for (const auto& stub : bodies(*script, t.name, t.stubs))
            EXPECT_FALSE(stub) << t.name;
    }
    // Map's first two come after the tutorial's, before the magic functions' registration step.
    const auto tutorial = bodies(*script, "Tutorial", {"Exit"});
    const auto map = bodies(*script, "Map", {"SetScreenPos", "PointIsOnScreen"});
    const auto magic = bodies(*script, "Magic", {"IncreaseMana"});
    // The three comparisons form one chain across tables: Exit, SetScreenPos, PointIsOnScreen,
    // IncreaseMana.
    EXPECT_LT(*tutorial[0], *map[0]);
    EXPECT_LT(*map[0], *map[1]);
    EXPECT_LT(*map[1], *magic[0]);
}

TEST_F(GameApi, RegistrationOrderAndStubs) {
    // The second registration of SetAlliesDontRevealFog (with the magic functions) is the stub as well.
    const Settings before = Settings::of(world);
    // Called without `select`, so "0" is the stub's returned value; the arguments have no effect
    // on it or on the settings.
    EXPECT_EQ(call("Game.SetAlliesDontRevealFog(1, 2)"), "0");
    EXPECT_EQ(call("Game.SetConfigVar('x', 5)"), "0");
    EXPECT_EQ(Settings::of(world), before);
    // From here on there is no game behind the calls. The stubs do not need one and still answer
    // 0, while the functions with a body fail with an error before they look at their missing
    // arguments.
    scope.reset();
    EXPECT_EQ(call("Game.SetAlliesDontRevealFog()"), "0");
    EXPECT_EQ(call("Game.SetConfigVar()"), "0");
    for (const char* f : {"Time", "Random", "ShowText", "HasPlayerLost", "DisableLastNPlayersInStatistic"})
        EXPECT_THAT(call(std::string("Game.") + f + "()"),
                    HasSubstr("script function called outside the game"))
            << f;
}

}  // namespace
}  // namespace qx::script::test::game_api

// The `AI` table: computer-player settings, squad and attack orders, flag words and the off switch.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "game_api_world.hpp"

namespace qx::script::test::game_api {
namespace {

using ::testing::HasSubstr;
using Var = std::tuple<std::uint8_t, std::string, std::array<std::int32_t, 3>>;

using AiApi = ApiTest;

// The cases run in order on one world and each expects the whole list, so a new case has to carry
// on from the list its predecessor left. A missing second value takes the first and a missing
// third takes the second: `1, 2` is stored as {1, 2, 2} and `3, nil, 6` as {3, 3, 6}. With no
// values the entry is {0, 0, 0}. Player nil is stored as 0 and the text '4' as 4.
TEST_F(AiApi, PlayerVarsTakeTheirDefaultsAndReplaceInPlace) {
    struct Case {
        std::string args;
        std::vector<Var> vars;  // the whole list after the call
    };
    const std::vector<Case> cases{
        {"0, 'aggression', 5", {{0, "aggression", {5, 5, 5}}}},
        {"2, 'aggression', 1, 2", {{0, "aggression", {5, 5, 5}}, {2, "aggression", {1, 2, 2}}}},
        {"nil, 'speed'",
         {{0, "aggression", {5, 5, 5}}, {2, "aggression", {1, 2, 2}}, {0, "speed", {0, 0, 0}}}},
        // The same player and name: the values are replaced, the entry keeps its place.
        {"0, 'aggression', 7, 8, 9",
         {{0, "aggression", {7, 8, 9}}, {2, "aggression", {1, 2, 2}}, {0, "speed", {0, 0, 0}}}},
        {"'4', 'speed', 3, nil, 6",
         {{0, "aggression", {7, 8, 9}},
          {2, "aggression", {1, 2, 2}},
          {0, "speed", {0, 0, 0}},
          {4, "speed", {3, 3, 6}}}},
    };
    for (const Case& c : cases) {
        // `select('#', ...)` counts results, so "0" means that the function returned no value, not
        // that it returned a zero.
        EXPECT_EQ(call("select('#', AI.SetPlayerVar(" + c.args + "))"), "0") << c.args;
        EXPECT_EQ(world.ai.vars, c.vars) << c.args;
    }
    // Refused: a closed player, one past the players, a negative number, a name that is no string.
    const Settings before = Settings::of(world);
    // A number is not taken as a name: `1, 5, 1` is refused, although Lua itself would readily
    // convert 5 to a string.
    for (const char* args :
         {"3, 'x', 1", "5, 'x', 1", "9, 'x', 1", "-1, 'x', 1", "1, 5, 1", "1", "0, nil, 1"}) {
        call(std::string("select('#', AI.SetPlayerVar(") + args + "))");
        EXPECT_EQ(Settings::of(world), before) << args;
    }
}

TEST_F(AiApi, FlagWords) {
    struct Case {
        std::string call;
        std::uint32_t first;  // player 1's word after the call
    };
    // The word carries over from case to case. For the two DarkTribe switches a nonzero number
    // clears the bit, while 0, a boolean or a missing argument sets it. Shamans use 0x20000000 and
    // gardeners 0x40000000, together 0x60000000. Setting mask 6 on 0x20000000 gives 0x20000006,
    // and clearing 0x20000002 from that leaves 4. The mask -1 sets all 32 bits.
    const std::vector<Case> cases{
        {"AI.SetFlagBits(1)", 0},  // no mask: nothing, but one word per player
        {"AI.DarkTribeUseShamans(1)", 0x20000000},
        {"AI.DarkTribeUseShamans(1, 1)", 0},
        {"AI.DarkTribeUseShamans(1, true)", 0x20000000},
        {"AI.DarkTribeUseShamans(1, '2')", 0},
        {"AI.DarkTribeUseShamans(1, 0)", 0x20000000},
        {"AI.DarkTribeUseDarkGardeners(1, false)", 0x60000000},
        {"AI.DarkTribeUseDarkGardeners(1, -1)", 0x20000000},
        {"AI.SetFlagBits(1, 6)", 0x20000006},
        {"AI.ClearFlagBits(1, 0x20000002)", 4},
        {"AI.ClearFlagBits(1)", 4},
        {"AI.SetFlagBits(1, -1)", 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(call("select('#', " + c.call + ")"), "0") << c.call;
        // An assertion that ends the test, because the next line reads `flags[0]`.
        ASSERT_EQ(world.ai.flags.size(), 4u) << c.call;
        EXPECT_EQ(world.ai.flags[0], c.first) << c.call;
    }
    const Settings before = Settings::of(world);
    // Player 1's word is full and the others are 0 by now, so a stray clear would show on player 1
    // and a stray set on another player.
    for (const std::string& p : BAD_PLAYERS)
        for (const char* f : {"AI.SetFlagBits(%P, 1)", "AI.ClearFlagBits(%P, -1)",
                              "AI.DarkTribeUseShamans(%P, 1)", "AI.DarkTribeUseDarkGardeners(%P)"}) {
            const std::string expr = subst(f, "%P", p);
            call("select('#', " + expr + ")");
            EXPECT_EQ(Settings::of(world), before) << expr;
        }
    EXPECT_EQ(world.ai.flags, (std::vector<std::uint32_t>{0xFFFFFFFF, 0, 0, 0}));
}

// Squad orders of a human player move its free soldiers at once; the checks come first.
TEST_F(AiApi, SquadOrdersAndAttacks) {
    const std::uint32_t a = world.add_vesker(SOLDIER, 0, 12, 12);
    const std::uint32_t b = world.add_vesker(SOLDIER, 0, 13, 12);
    const Settings before = Settings::of(world);
    // 8 + 256 is 264, whose low byte is 8: cut to a byte it would pass as a valid order, so the
    // range has to be checked on the full number. Elsewhere one argument is wrong at a time, such
    // as the closed player 3 or the coordinates 32 and -1.
    for (const char* c :
         {"AI.NewSquad(1, 10, 20, 20)", "AI.NewSquad(1, 8, 32, 20)", "AI.NewSquad(1, 13, 5, -1)",
          "AI.NewSquad(1, -7, 20, 20)", "AI.NewSquad(1, 0, 20, 20)", "AI.NewSquad(3, 8, 20, 20)",
          "AI.NewSquad(nil, 8, 20, 20)", "AI.NewSquad(1, 8 + 256, 20, 20)", "AI.AttackNow(1, 3)",
          "AI.AttackNow(1)", "AI.AttackNow(5, 2, 4)", "AI.AttackNow(1, 2, 0)"}) {
        EXPECT_EQ(call(std::string("select('#', ") + c + ")"), "0") << c;
        EXPECT_EQ(Settings::of(world), before) << c;
    }
    call("select('#', AI.NewSquad(1, 8, 10, 2))");
    // The comparison includes the order: the soldiers stand in the list as they were added, each
    // with the target cell.
    EXPECT_EQ(world.vanishing,
              (std::vector<std::pair<std::uint32_t, sim::grid::Pos>>{{a, {10, 2}}, {b, {10, 2}}}));
    // Missing coordinates are 0: the corner is a valid cell.
    world.vanishing.clear();
    // Order 13 puts nobody in this list; order 8, with the same coordinates missing, sends both
    // soldiers to (0, 0).
    call("select('#', AI.NewSquad(1, 13))");
    EXPECT_TRUE(world.vanishing.empty());
    call("select('#', AI.NewSquad(1, 8))");
    EXPECT_EQ(world.vanishing,
              (std::vector<std::pair<std::uint32_t, sim::grid::Pos>>{{a, {0, 0}}, {b, {0, 0}}}));
    // Home and suicide orders need no cell.
    world.vanishing.clear();
    // Order 7 leaves `vanishing` empty, so the hash is what shows that it was accepted. It is
    // taken right before the call so that no other step can account for the difference.
    const std::uint64_t hash = world.state_hash();
    call("select('#', AI.NewSquad(1, 7))");
    EXPECT_NE(world.state_hash(), hash);
    EXPECT_TRUE(world.vanishing.empty());
}

// The same order is given before and after the switch, so the entry that appears the second time
// comes from the switch alone.
TEST_F(AiApi, DeactivatingTheComputerPlayersTurnsTheirSquadsIntoHumanOnes) {
    world.players[0].ai = 1;
    world.add_vesker(SOLDIER, 0, 12, 12);
    call("select('#', AI.NewSquad(1, 8, 10, 2))");
    EXPECT_TRUE(world.vanishing.empty());  // a computer player's order goes to the computer players
    EXPECT_EQ(call("select('#', AI.DeactivateAllPlayerAIs('ignored'))"), "0");
    EXPECT_TRUE(world.ai.off);
    call("select('#', AI.NewSquad(1, 8, 10, 2))");
    EXPECT_EQ(world.vanishing.size(), 1u);
    // A second call leaves the flag set: it is no toggle.
    call("select('#', AI.DeactivateAllPlayerAIs())");
    EXPECT_TRUE(world.ai.off);
}

// These calls have no `select`, so "0" is the value returned. Once `scope` is reset the stubs
// still answer, whereas the real functions raise an error, whose text `call` hands back.
TEST_F(AiApi, StubsAnswerZeroEverywhere) {
    const std::vector<std::string> stubs{"DarkTribeDbgIgnoreFighters",
                                         "DefineRegion",
                                         "GuardRegion",
                                         "CastGratisSpell",
                                         "DbgTst",
                                         "DbgSaveCfgVars",
                                         "DbgPrt"};
    const Settings before = Settings::of(world);
    for (const std::string& s : stubs)
        EXPECT_EQ(call("AI." + s + "(1, 'x', {})"), "0") << s;
    EXPECT_EQ(Settings::of(world), before);
    scope.reset();
    for (const std::string& s : stubs)
        EXPECT_EQ(call("AI." + s + "()"), "0") << s;
    for (const char* f : {"SetPlayerVar", "NewSquad", "AttackNow", "DeactivateAllPlayerAIs"})
        EXPECT_THAT(call(std::string("AI.") + f + "()"), HasSubstr("script function called outside the game"))
            << f;
    // The switch was among the calls just refused, so the error has to come before the flag is
    // touched.
    EXPECT_FALSE(world.ai.off);
}

}  // namespace
}  // namespace qx::script::test::game_api

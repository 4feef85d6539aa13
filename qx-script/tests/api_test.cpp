/*
 * Checks how the script interface fills its Lua tables, guards its functions and reads their
 * arguments. Each test builds a script with `make`, often with a setup callback that registers C++
 * bodies through `define`, then evaluates Lua expressions with `eval` and compares the resulting
 * text. A body receives the world and the arguments and returns an ApiResult, which becomes Lua
 * values. After the start-up run, a WorldScope must be alive for a game function to reach its
 * body; without one the call yields an error text, while stubs still answer 0.
 */
#include "qx/script/api.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <lua.h>

#include "script_fixture.hpp"

namespace qx::script::test {
namespace {

using ::testing::HasSubstr;

TEST_F(ScriptTest, CatalogNamesAndConstantsFillTheTables) {
    auto s = make("");
    // Results are compared as text: "nil" stands for a name without an entry, and math.type tells
    // a Lua integer from a float.
    const std::vector<std::pair<const char*, const char*>> cases{
        {"Buildings.WOODCUTTER", "1"},  // position counted over every entry
        {"Buildings.NO_BUILDING", "0"},
        {"Buildings.OTHER", "nil"},
        {"Buildings['']", "3"},    // an entry equal to the prefix
        {"Buildings.READY", "1"},  // the fixed constant wins over the catalog name
        {"Buildings.ALL", "2"},
        {"Vehicles.READY", "2"},
        {"Vehicles.ALL", "0"},
        {"Vehicles.SHIP", "1"},
        {"Vehicles.FOUNDATION_CART", "1030"},
        {"Veskers.CARRIER", "1"},
        {"Veskers.ANY_VESKER", "1094"},
        {"Goods.WOOD", "1"},
        {"Goods.PILE_ANYWHERE", "3"},
        {"Effects.FIRE", "1"},
        {"Sounds.BELL", "1"},
        {"Game.RACE_TROJAN", "4"},
        {"Magic.SPELL_SPECIAL", "7"},
        {"Events.TICK", "4"},
        {"Events.MAGIC_SPELL_CAST", "22"},
        {"AI.CMD_MOVE_AND_STAY", "13"},
        {"Control.DLG_BUILD", "7"},
        {"Dialog.DLG_MINIMAP", "3"},
        {"Menu.BUILDING_BASIC", "11"},
        {"math.type(Events.TICK)", "integer"},
        {"type(Map)", "table"},
        {"type(Statistic)", "table"},
        {"type(DarkTribe)", "table"},
        {"type(Tutorial)", "table"},
    };
    for (const auto& [expr, value] : cases)
        EXPECT_EQ(eval(*s, expr), value) << expr;
    int events = 0;
    // The raw table walk runs inside protect so that a Lua error comes back as a value instead of
    // leaving the lambda unhandled.
    const auto failure = runtime::protect(s->lua(), [&](lua_State* L) {
        api::table(L, "Events");
        // lua_next takes the previous key from the top of the stack. The nil starts the walk and
        // moves the table to index -2, where each round expects it.
        lua_pushnil(L);
        while (lua_next(L, -2) != 0) {
            ++events;
            // Drops the value but keeps the key, which lua_next needs to find the following entry.
            lua_pop(L, 1);
        }
    });
    ASSERT_FALSE(failure);
    // This is the number of keys, not the highest value: MAGIC_SPELL_CAST alone is 22.
    EXPECT_EQ(events, 21);
    EXPECT_EQ(s->registry().text_keys.at("KEY_A"), 2);  // the later position wins
    EXPECT_EQ(s->registry().text_keys.at("KEY_B"), 1);
}

TEST_F(ScriptTest, GameFunctionsNeedATickWhileStubsAnswerZeroAlways) {
    // Declared before the script because the registered bodies refer to it. The two Get bodies add
    // 1 and 100, so the total tells which one ran and how often.
    int calls = 0;
    auto s = make(R"lua(
        top = Test.Get(5)                       -- the start runs with WORLD set
        stubbed = Game.SetConfigVar("x", 1)
        function after_tick() return Test.Get(1) end)lua",
                  true, [&](Script& script) {
                      define(script, "Get", [&calls](sim::World&, const api::Args& a) -> ApiResult {
                          ++calls;
                          return std::int64_t{a.opt(1).value_or(0) * 2};
                      });
                      // Same name, other factor: Test.Get(5) gives 5 * 3 = 15 here, where the
                      // first body would give 10.
                      define(script, "Get", [&calls](sim::World&, const api::Args& a) -> ApiResult {
                          calls += 100;
                          return std::int64_t{a.opt(1).value_or(0) * 3};
                      });
                      // The last value is above 2147483647, so it would turn negative if it passed
                      // through a signed 32-bit integer.
                      define(script, "Six", [](sim::World&, const api::Args&) -> ApiResult {
                          return Six{1, 2, 3, 4, 5, 4000000000u};
                      });
                      define(script, "Nothing",
                             [](sim::World&, const api::Args&) -> ApiResult { return std::monostate{}; });
                      define(script, "Small",
                             [](sim::World&, const api::Args&) -> ApiResult { return std::int32_t{-7}; });
                  });
    EXPECT_EQ(eval(*s, "top"), "15");  // the later registration won
    EXPECT_EQ(calls, 100);
    EXPECT_EQ(eval(*s, "stubbed"), "0");
    // The world was set only while the start ran, so the same function that filled `top` now
    // fails.
    EXPECT_THAT(eval(*s, "Test.Get(1)"), HasSubstr("script function called outside the game"));
    EXPECT_EQ(eval(*s, "Tutorial.RWM() + AI.DbgTst() + Veskers.AmountInSector() + Magic.DbgPrt()"), "0");
    const runtime::WorldScope scope(&world);
    EXPECT_EQ(eval(*s, "table.concat({Test.Six()}, ',')"), "1,2,3,4,5,4000000000");
    // Counting the results tells "no value" from a single nil.
    EXPECT_EQ(eval(*s, "select('#', Test.Nothing())"), "0");
    EXPECT_EQ(eval(*s, "Test.Small()"), "-7");
}

TEST_F(ScriptTest, ABodyThatThrowsBecomesALuaError) {
    auto s = make("", true, [](Script& script) {
        define(script, "Throw",
               [](sim::World&, const api::Args&) -> ApiResult { throw std::runtime_error("body failed"); });
    });
    // The body is reached only with a world set; without the scope the error would be the one
    // about calls outside the game.
    const runtime::WorldScope scope(&world);
    EXPECT_THAT(eval(*s, "select(2, pcall(Test.Throw))"), HasSubstr("body failed"));
}

// The shared checks of player, cell, radius, id and kinds, read through a test function.
TEST_F(ScriptTest, ArgumentConventions) {
    // Four players, the one at index 2 closed. Scripts count from 1, so this is player 3, which is
    // refused like the numbers past 4.
    world.players.resize(4);
    world.players[2].closed = true;
    auto s = make("", true, [](Script& script) {
        define(script, "Player", [](sim::World& w, const api::Args& a) -> ApiResult {
            return std::int64_t{api::player(w, a, 1).value_or(99)};
        });
        // Packs both coordinates into one number: (15, 15) gives 15 * 1000 + 15 = 15015. A missing
        // coordinate reads as 0, so Cell(3) gives 3000.
        define(script, "Cell", [](sim::World& w, const api::Args& a) -> ApiResult {
            const auto c = api::cell(w, a, 1);
            return c ? std::int64_t{c->x * 1000 + c->y} : std::int64_t{-1};
        });
        define(script, "Misc", [](sim::World&, const api::Args& a) -> ApiResult {
            return std::int64_t{api::radius(a, 1) * 10000 + api::id(a, 2)};
        });
        // The first argument picks the category. -1 is the accepted "any kind" and -99 a refusal;
        // 1094 means any only for category 0, and category 3 turns 1030 into 5.
        define(script, "Kind", [](sim::World&, const api::Args& a) -> ApiResult {
            const auto which = static_cast<api::Kind>(a.opt(1).value_or(0));
            return std::int64_t{api::kind_or_any(a, 2, which).value_or(-99)};
        });
        const TextKeys& keys = script.registry().text_keys;
        // The lookup is case-sensitive and takes no numbers; 999 marks a key that was not found.
        define(script, "Key", [&keys](sim::World&, const api::Args& a) -> ApiResult {
            return std::int64_t{api::text_key(keys, a, 1).value_or(999)};
        });
        define(script, "Flag", [](sim::World&, const api::Args& a) -> ApiResult {
            return std::int64_t{api::flag(a, 1, true)};
        });
    });
    const runtime::WorldScope scope(&world);
    const std::vector<std::pair<const char*, const char*>> cases{
        {"Test.Player(1)", "0"},     {"Test.Player(2)", "1"},        {"Test.Player(3)", "99"},
        {"Test.Player(4)", "3"},     {"Test.Player(5)", "99"},       {"Test.Player(0)", "99"},
        {"Test.Player(9)", "99"},    {"Test.Player(true)", "99"},    {"Test.Player('2')", "1"},
        {"Test.Player(2.7)", "1"},   {"Test.Player()", "99"},        {"Test.Player(-1)", "99"},
        {"Test.Cell(0, 0)", "0"},    {"Test.Cell(15, 15)", "15015"}, {"Test.Cell(16, 3)", "-1"},
        {"Test.Cell(-1, 0)", "-1"},  {"Test.Cell(3)", "3000"},       {"Test.Cell(3, 16)", "-1"},
        {"Test.Misc(-4, -5)", "0"},  {"Test.Misc(3, 7)", "30007"},   {"Test.Misc()", "0"},
        {"Test.Kind(0, 66)", "66"},  {"Test.Kind(0, 67)", "-99"},    {"Test.Kind(0, 1094)", "-1"},
        {"Test.Kind(0, -1)", "-1"},  {"Test.Kind(0)", "-99"},        {"Test.Kind(1, 82)", "82"},
        {"Test.Kind(1, 83)", "-99"}, {"Test.Kind(1, 1094)", "-99"},  {"Test.Kind(2, 42)", "42"},
        {"Test.Kind(2, 43)", "-99"}, {"Test.Kind(3, 1030)", "5"},    {"Test.Kind(3, 6)", "-99"},
        {"Test.Key('KEY_B')", "1"},  {"Test.Key('key_b')", "999"},   {"Test.Key(1)", "999"},
        {"Test.Flag(true)", "1"},    {"Test.Flag(0)", "0"},          {"Test.Flag('2')", "1"},
    };
    for (const auto& [expr, value] : cases)
        EXPECT_EQ(eval(*s, expr), value) << expr;
}

}  // namespace
}  // namespace qx::script::test

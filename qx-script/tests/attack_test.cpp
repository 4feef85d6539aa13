// Scripts written to stall the game: each one ends within one host operation's budget with its report,
// leaves the world as it was (unless its own game calls may change it), and the next tick runs again.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api_world.hpp"
#include "qx/testkit/mission_script.hpp"
#include "script_fixture.hpp"

namespace qx::script::test {
namespace {

using ::testing::HasSubstr;

struct Attack {
    const char* name;
    // The chunk's own code, run at the start under the start budget; builds what the handler needs.
    const char* setup;
    // A handler of every tick.
    const char* handler;
    // What the tick's first report holds; "" for none.
    const char* report;
    // The attack's own game calls may change the world (within their caps).
    bool changes_world = false;
};

constexpr const char* BUDGET = "instruction budget exhausted";

const std::vector<Attack>& attacks() {
    static const std::vector<Attack> rows{
        {"xpcall's handler", "", "xpcall(function() while true do end end, function() while true do end end)",
         BUDGET},
        {"xpcall's handler after an error", "", "xpcall(error, function() while true do end end)", BUDGET},
        {"table.move", "", "table.move({}, 1, 2^40, 2)", BUDGET},
        {"string.rep of nothing", "", "string.rep('', 2^50)", BUDGET},
        {"table.insert under a huge __len", "",
         "table.insert(setmetatable({}, {__len = function() return 2^40 end}), 1, 0)", BUDGET},
        {"table.remove under a huge __len", "",
         "table.remove(setmetatable({}, {__len = function() return 2^40 end}), 1)", BUDGET},
        {"plain find", "hay = string.rep('a', 1 << 20) needle = string.rep('a', 1 << 12) .. 'b'",
         "hay:find(needle, 1, true)", BUDGET},
        {"balanced pattern", "hay = string.rep('(', 1 << 20)", "hay:find('%b()')", BUDGET},
        {"long class", "hay = string.rep('b', 1 << 16) class = '[' .. string.rep('a', 1 << 16) .. ']'",
         "hay:find(class .. '+')", BUDGET},
        {"back reference", "hay = string.rep('a', 1 << 20) .. 'b'", "hay:find('(a*)%1b')", BUDGET},
        {"sort of half a million", "nums = {} for i = 1, 5e5 do nums[i] = (i * 7919) % 1000 end",
         "while true do table.sort(nums) end", BUDGET},
        {"upper of 4 MiB", "big = string.rep(string.rep('x', 1024), 4096)", "while true do big:upper() end",
         BUDGET},
        {"concat of half a million", "parts = {} for i = 1, 5e5 do parts[i] = 'x' end",
         "while true do table.concat(parts) end", BUDGET},
        {"unpack", "parts = {} for i = 1, 5e5 do parts[i] = i end", "table.unpack(parts)", BUDGET},
        {"string compare", "a = string.rep('x', 1 << 22) b = a .. ''", "while true do local _ = a < b end",
         BUDGET},
        {"string equality",
         "a = string.rep('x', 1 << 22) b = string.rep('x', 1 << 21) .. string.rep('x', 1 << 21)",
         "while true do local _ = a == b end", BUDGET},
        {"concatenation", "a = string.rep('x', 1 << 22)", "while true do local _ = a .. 'y' end", BUDGET},
        {"number from a long string", "digits = string.rep('1', 1 << 22)",
         "while true do local _ = math.floor(digits) end", BUDGET},
        {"string arithmetic", "digits = string.rep('1', 1 << 22)", "while true do local _ = digits + 1 end",
         BUDGET},
        {"tonumber", "digits = string.rep('1', 1 << 22)", "while true do tonumber(digits) end", BUDGET},
        {"varargs", "parts = {} for i = 1, 3e4 do parts[i] = i end",
         "local function f(...) while true do select('#', ...) end end f(table.unpack(parts))", BUDGET},
        {"next over a sparse table",
         "sparse = {} for i = 1, 1 << 19 do sparse[i] = i end for i = 1, (1 << 19) - 1 do sparse[i] = nil "
         "end",
         "while true do next(sparse) end", BUDGET},
        {"colliding integer keys", "",
         "local m = (1 << 17) - 1 local t = {} for i = 1, (1 << 16) + 1 do t[i * m + 1000000000000] = true "
         "end",
         BUDGET},
        {"to-be-closed", "",
         "local x <close> = setmetatable({}, {__close = function() while true do end end}) error('e')",
         BUDGET},
        {"weak keys",
         "weak = setmetatable({}, {__mode = 'k'}) chain = {} local k = chain "
         "for i = 1, 1e5 do local n = {} weak[k] = n k = n end",
         "while true do local _ = {} end", BUDGET},
        {"long texts as game arguments", "blank = string.rep(' ', 1 << 22)",
         "while true do Game.ShowText(blank) Game.Random(blank) end", BUDGET},
        {"long texts as event numbers", "blank = string.rep(' ', 1 << 22) .. '4'",
         "while true do request_events(attack, blank, blank, blank) end", BUDGET},
        {"print", "", "print('x')", "attempt to call a nil value (global 'print')"},
        {"a scanning game function", "", "while true do Game.GetNumberOfSquaresWithDarkLand(1) end", BUDGET},
        {"effects far in the future", "", "for i = 1, 1e6 do Effects.AddEffect(1, 0, 1, 1, 2^31) end", BUDGET,
         true},
        {"computer-player values", "", "for i = 1, 1e6 do AI.SetPlayerVar(0, 'v' .. i, 1) end", BUDGET, true},
        {"units", "", "for i = 1, 1e6 do Veskers.AddVeskers(1, 1, 1, 1, 1000) end", BUDGET, true},
    };
    return rows;
}

TEST_F(ScriptTest, AttacksEndWithinTheBudgetAndLeaveTheWorld) {
    for (const Attack& a : attacks()) {
        SCOPED_TRACE(a.name);
        auto s = make(fmt::format(R"lua(
            after = 0
            {}
            local function attack() {} end
            local function next_one() after = after + 1 end
            function register_functions()
              reg_func(attack); reg_func(next_one)
              request_event(attack, 4); request_event(next_one, 4)
            end)lua",
                                  a.setup, a.handler));
        ASSERT_TRUE(s);
        ASSERT_TRUE(s->registry().messages.empty()) << s->registry().messages[0];
        const auto before = fingerprint(world);
        const std::int64_t spent = s->registry().instructions;
        s->tick(world);
        EXPECT_LE(s->registry().instructions - spent, TICK_BUDGET);
        if (*a.report == '\0') {
            EXPECT_TRUE(s->registry().messages.empty());
        } else {
            ASSERT_EQ(s->registry().messages.size(), 1u);
            EXPECT_THAT(s->registry().messages[0], HasSubstr(a.report));
        }
        if (!a.changes_world) {
            EXPECT_EQ(fingerprint(world), before);
        }
        EXPECT_EQ(eval(*s, "after"), "1");
        s->tick(world);
        EXPECT_EQ(eval(*s, "after"), "2");
    }
}

// Starts the script and runs its ticks 2 to 41, `between` changing the world before each; gives the most
// units one tick spent.
template <class Between>
std::int64_t start_and_run(Script& s, sim::World& w, Between between) {
    {
        const runtime::WorldScope scope(&w);
        s.start(true);
    }
    std::int64_t most = 0;
    for (std::uint64_t t = 2; t < 42; ++t) {
        w.tick = t;
        between(t);
        const std::int64_t before = s.registry().instructions;
        s.tick(w);
        most = std::max(most, s.registry().instructions - before);
    }
    return most;
}

// Ordinary calls cost what they do, not what the world holds: a mission script that looks units up around
// places, adds piles and units, and keeps table keys, a sort and `Vars`, stays within a third of the budget
// on a 512 x 512 world with 8,000 units and 500 piles.
TEST(BigWorld, AMissionScriptStaysWellWithinTheBudget) {
    sim::World w = testkit::crowded_mission_world();
    auto created = Script::create(sample_names(), "mission", bytes(testkit::MISSION_SCRIPT));
    ASSERT_TRUE(created);
    Script& s = **created;
    const std::int64_t most = start_and_run(s, w, [](std::uint64_t) {});
    ASSERT_TRUE(s.registry().messages.empty()) << s.registry().messages[0];
    EXPECT_GT(w.stacks.size(), 500u);
    EXPECT_LT(most, TICK_BUDGET / 3);
}

// Area calls cost what they read of the area index, not the units and piles of the whole world: the same
// mission script, with the piles of the world spread along rows, keeps well within one call's budget on the
// crowded world grown to 3,000 piles, in ticks whose units move, die and are added.
TEST(BigWorld, AMissionScriptAmongThousandsOfPilesStaysWithinTheBudget) {
    sim::World w = testkit::crowded_mission_world();
    for (std::uint16_t i = 0; i < 2500; ++i)
        w.add_stack(4, 3,
                    {static_cast<std::uint16_t>(10 + i % 490), static_cast<std::uint16_t>(13 + i / 490 * 7)},
                    0);
    auto created = Script::create(sample_names(), "mission", bytes(testkit::MISSION_SCRIPT));
    ASSERT_TRUE(created);
    Script& s = **created;
    // Between ticks units walk on and die: the first area call of each tick finds the index out of date.
    const std::int64_t most = start_and_run(s, w, [&](std::uint64_t t) {
        for (std::size_t i = t % 7; i < w.veskers.size(); i += 7)
            w.veskers[i].pos.x = static_cast<std::uint16_t>(20 + (w.veskers[i].pos.x + 1 - 20) % 470);
        w.script_kill(w.veskers[t * 97 % w.veskers.size()].id);
    });
    ASSERT_TRUE(s.registry().messages.empty()) << s.registry().messages[0];
    EXPECT_GT(w.stacks.size(), 3150u);
    EXPECT_LT(most, CALL_BUDGET / 3);
}

// Calls on a few cells cost what they read there, not what the world holds: on the crowded world a handler
// places hundreds of decorations or reefs, or kills in hundreds of circles where nobody stands, within one
// call's budget.
TEST(BigWorld, CallsOnAFewCellsCostWhatTheyRead) {
    struct Case {
        const char* call;  // at (x, y), 12 cells from the rows of units
        bool places;
    };
    const std::vector<Case> cases{
        {"Map.AddDecoObject(x, y, 32)", true},
        {"Map.AddReef(x, y, 32)", true},
        {"Veskers.KillSelectableVeskers(-1, -1, x, y, 2, 1)", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        sim::World w = testkit::crowded_mission_world();
        const std::string source = fmt::format(R"lua(
            done = 0
            local function spots()
              for i = 0, 499 do
                local x, y = 4 + (i % 60) * 8, 8 + (i // 60) * 25
                {}
                done = i + 1
              end
            end
            function register_functions() reg_func(spots); request_event(spots, 4) end)lua",
                                               c.call);
        auto created = Script::create(sample_names(), "spots", bytes(source));
        ASSERT_TRUE(created);
        Script& s = **created;
        {
            const runtime::WorldScope scope(&w);
            s.start(true);
        }
        const std::size_t units = w.veskers.size();
        w.tick = 2;
        s.tick(w);
        ASSERT_TRUE(s.registry().messages.empty()) << s.registry().messages[0];
        EXPECT_EQ(eval(s, "done"), "500");
        const auto objects =
            std::count_if(w.grid.object.begin(), w.grid.object.end(), [](std::uint8_t o) { return o == 32; });
        EXPECT_EQ(objects, c.places ? 500 : 0);
        EXPECT_EQ(w.veskers.size(), units);
    }
}

// A kill that removes someone pays for the pass over the tables that removal takes; one that finds nobody
// does not.
TEST(BigWorld, AKillPaysForTheRemovalOnlyWhenSomeoneDies) {
    const auto spent = [](std::string_view second) {
        sim::World w = testkit::crowded_mission_world();
        const std::string source = fmt::format(R"lua(
            local function kill()
              Veskers.KillSelectableVeskers(-1, -1, 100, 8, 2, 1)
              Veskers.KillSelectableVeskers(1, -1, {}, 1, 1)
            end
            function register_functions() reg_func(kill); request_event(kill, 4) end)lua",
                                               second);
        auto created = Script::create(sample_names(), "kill", bytes(source));
        EXPECT_TRUE(created);
        Script& s = **created;
        {
            const runtime::WorldScope scope(&w);
            s.start(true);
        }
        const std::size_t units = w.veskers.size();
        w.tick = 2;
        const std::int64_t before = s.registry().instructions;
        s.tick(w);
        EXPECT_TRUE(s.registry().messages.empty());
        return std::pair(s.registry().instructions - before, units - w.veskers.size());
    };
    // The crowded world's first unit, of player 1, stands at (20, 20); the next of that player 8 cells on.
    const auto [nobody, none] = spent("100, 8");
    const auto [someone, one] = spent("20, 20");
    EXPECT_EQ(none, 0u);
    EXPECT_EQ(one, 1u);
    EXPECT_GE(someone - nobody, 2 * 8'000);
    EXPECT_LT(nobody, 20'000);
}

// A change of the map's objects pays for what it does to the regions. A rock that closes the only gap in a
// wall across a 128 x 128 map cuts the land into two large parts: the call renumbers the regions at once and
// pays for every cell of the map, and the world's next tick finds nothing left to renumber. A rock on open
// land is settled near itself and pays little.
TEST(BigWorld, AChangeOfTheMapPaysForTheRegionsItRenumbers) {
    constexpr std::uint16_t SIDE = 128;
    constexpr std::uint8_t WIDE_ROCK = 40;
    const auto spent = [&](std::string_view at) {
        sim::World w = testkit::sim_world(SIDE, 2);
        auto rules = std::make_shared<testkit::SimRules>();
        rules->blocking[WIDE_ROCK] = 5;  // the cells within 4
        w.rules = rules;
        // Water down column 64 but for the gap at (64, 64), which a rock at (68, 64) closes.
        for (std::uint16_t y = 0; y < SIDE; ++y) {
            if (y == 64) continue;
            w.grid.ground[w.grid.index(64, y)] = 0;
            w.blocked[w.grid.index(64, y)] = true;
        }
        w.update_regions();
        EXPECT_EQ(w.region_count, 1u);
        const std::string source = fmt::format(R"lua(
            local function place() Map.AddDecoObject({}, 40) end
            function register_functions() reg_func(place); request_event(place, 4) end)lua",
                                               at);
        auto created = Script::create(sample_names(), "rock", bytes(source));
        EXPECT_TRUE(created);
        Script& s = **created;
        {
            const runtime::WorldScope scope(&w);
            s.start(true);
        }
        w.tick = 2;
        const std::int64_t before = s.registry().instructions;
        s.tick(w);
        EXPECT_TRUE(s.registry().messages.empty()) << s.registry().messages.front();
        EXPECT_EQ(w.grid.object[w.grid.index(68, 64)] == WIDE_ROCK, at == "68, 64");
        EXPECT_FALSE(w.regions_dirty);
        return std::pair(s.registry().instructions - before, w.region_count);
    };
    const auto [closed, parts] = spent("68, 64");
    const auto [open, one] = spent("30, 30");
    EXPECT_GE(closed, api::cost::region_cells(std::uint64_t{SIDE} * SIDE));
    EXPECT_EQ(parts, 2u);
    EXPECT_LT(open, 10'000);
    EXPECT_EQ(one, 1u);
}

// Piles added at one place pay for every step their walk takes past the piles before them: once every land
// cell the spiral reaches from there holds one, each call pays for the whole spiral.
TEST_F(ScriptTest, PilesAtOnePlacePayForTheStepsTheyWalk) {
    auto s = make(R"lua(
        calls = 0
        local function pile() while true do Goods.AddPileEx(8, 8, 1, 1) calls = calls + 1 end end
        function register_functions() reg_func(pile); request_event(pile, 4) end)lua");
    s->registry().messages.clear();
    s->tick(world);
    ASSERT_EQ(s->registry().messages.size(), 1u);
    EXPECT_THAT(s->registry().messages[0], HasSubstr(BUDGET));
    const std::size_t piles = world.stacks.size();
    EXPECT_GT(piles, 200u);
    const auto calls = static_cast<std::size_t>(std::stoll(eval(*s, "calls")));
    EXPECT_GE(calls, piles);
    EXPECT_LE(calls - piles, static_cast<std::size_t>(CALL_BUDGET) / sim::spiral::SPIRAL_LEN + 1);
}

// What scripts add to the world is capped, however often they call.
TEST_F(ScriptTest, ScriptEntriesStopAtTheirCaps) {
    auto s = make(R"lua(
        local function fill()
          for i = 1, 300 do
            Effects.AddEffect(1, 0, 1, 1, 2^31)
            AI.SetPlayerVar(0, 'v' .. i, 1)
          end
          AI.SetPlayerVar(0, string.rep('n', 65), 1)
        end
        function register_functions() reg_func(fill); request_event(fill, 4) end)lua");
    for (int t = 0; t < 5; ++t)
        s->tick(world);
    EXPECT_EQ(world.effects.size(), 1024u);
    EXPECT_EQ(world.ai.vars.size(), 256u);
    // A known name is still updated once the cap is reached.
    auto again = make("function Tick() AI.SetPlayerVar(0, 'v1', 7) end");
    const runtime::WorldScope scope(&world);
    EXPECT_EQ(eval(*again, "Tick() == nil"), "true");
    EXPECT_EQ(std::get<2>(world.ai.vars[0])[0], 7);
    // The list of controls a tutorial request keeps (the request queue holds hundreds, and saves them).
    world.script_ui.clear();
    EXPECT_EQ(eval(*again,
                   "(function() local c = {} for i = 1, 5000 do c[i] = i end "
                   "Tutorial.DisableExcept(table.unpack(c)) end)() == nil"),
              "true");
    ASSERT_EQ(world.script_ui.size(), 1u);
    const auto* controls = std::get_if<sim::script::ui::DisableExcept>(&world.script_ui[0]);
    ASSERT_NE(controls, nullptr);
    ASSERT_EQ(controls->controls.size(), 1024u);
    EXPECT_EQ(controls->controls.back(), 1024);
}

// One report holds at most `REPORT_BYTES` of text, cut before a character that would not fit whole.
TEST_F(ScriptTest, LongErrorsAreCut) {
    auto s = make(R"lua(
        local function fail() error(string.rep('ä', 1 << 16)) end
        function register_functions() reg_func(fail); request_event(fail, 4) end)lua");
    s->registry().messages.clear();
    testing::internal::CaptureStderr();
    s->tick(world);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(s->registry().messages.size(), 1u);
    const std::string& m = s->registry().messages[0];
    EXPECT_LE(m.size(), REPORT_BYTES);
    EXPECT_GT(m.size(), REPORT_BYTES - 4);
    EXPECT_TRUE(m.ends_with("ä")) << m.substr(m.size() - 4);
    EXPECT_LT(err.size(), REPORT_BYTES + 100);
}

}  // namespace
}  // namespace qx::script::test

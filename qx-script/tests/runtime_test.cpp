/*
 * Runs small Lua scripts through the script host and checks what handlers see, what is reported
 * and what survives a save. A script registers functions while it starts and requests events for
 * them; the host then fires those lists from `tick`, `fire` and `victory_check`. Scripts leave
 * their traces in globals such as `log` or in `Vars`, which the tests read back with `eval` and
 * `vars`. The save tests take the saved script and a copy of the world at the same moment,
 * restore, and compare both runs. The last tests check how Lua values become C++ integers and
 * texts.
 */
#include "qx/script/runtime.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <lua.h>

#include "qx/script/api.hpp"
#include "script_fixture.hpp"

namespace qx::script::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The handler log a test script keeps in the global `log`, as one text.
std::string log_of(const Script& s) {
    // Works only for scripts that begin with LOGGER or set up `log` themselves. Entries are joined
    // by single blanks, in the order the handlers ran.
    return eval(s, "table.concat(log, ' ')");
}

// The three handlers and `log` are globals, so that the text appended after this prefix and a
// later `eval` can reach them. A call of `first` with 7 and -2 adds the entry `a7,-2`.
constexpr std::string_view LOGGER = R"lua(
log = {}
local function on(name) return function(...) log[#log + 1] = name .. table.concat({...}, ',') end end
first, second, third = on("a"), on("b"), on("c")
)lua";

TEST_F(ScriptTest, RegisteringWorksOnlyInsideRegisterFunctionsAndStopsAt64) {
    auto s = make(R"lua(
        reg_func(function() end)              -- top level: ignored
        function new_game() reg_func(tostring) end  -- ignored too
        function register_functions()
          local f = function() end
          reg_func(f); reg_func(f)             -- once
          reg_func(42)                         -- not a function
          for i = 1, 70 do reg_func(function() return i end) end
        end)lua");
    // The doubly registered `f` counts once, then 63 of the 70 closures fit. The rest are dropped
    // without a report, as the next check shows.
    EXPECT_EQ(s->registry().functions.size(), 64u);
    EXPECT_TRUE(s->registry().messages.empty());
}

TEST_F(ScriptTest, EventNumbersAreCoercedAndCheckedOneByOne) {
    struct Case {
        // Lua source text, pasted into the call as it is, so the inner quotes make a text argument
        // instead of a number.
        const char* event;
        // The one list that should gain a slot, or none when the number is refused.
        std::optional<std::size_t> list;
    };
    // Fractions are cut, so 4.9 means 4. Blanks around a text are skipped and `'1e0'` reads as 1,
    // but the hexadecimal text is refused. -0.5 is refused like 0, and 22 is the highest number
    // taken.
    const std::vector<Case> cases{{"0", {}},    {"23", {}},   {"-1", {}},    {"4.9", 4},
                                  {"'4'", 4},   {"' 4 '", 4}, {"'0x4'", {}}, {"nil", {}},
                                  {"true", {}}, {"22", 22},   {"'1e0'", 1},  {"-0.5", {}}};
    for (const Case& c : cases) {
        auto s = make(fmt::format(
            "function register_functions() reg_func(tostring) request_event(tostring, {}) end", c.event));
        // Goes through the whole range of lists, so a number that was clamped or wrapped into a
        // wrong list would show as well.
        for (std::size_t e = 0; e < EVENT_LISTS; ++e) {
            const bool expected = c.list && *c.list == e;
            EXPECT_EQ(s->registry().events[e].size(), expected ? 1u : 0u) << c.event << " list " << e;
        }
    }
}

TEST_F(ScriptTest, RequestsTakeOneSlotPerHandlerAndReuseRemovedSlotsFirst) {
    auto s = make(std::string(LOGGER) + R"lua(
        function register_functions()
          reg_func(first); reg_func(second); reg_func(third)
          request_event(first, 4, 5)          -- only 4
          request_events(second, 4, 5)        -- both
          request_event(first, 4)             -- already there
          request_event(tostring, 4)          -- never registered
          unrequest_event(first, 4)
          request_event(third, 4)             -- takes the removed slot
          unrequest_events(second, 5, 6)
        end)lua");
    const Registry& r = s->registry();
    // The functions are numbered 0, 1 and 2 in the order of registering. List 4 grows to 0, 1;
    // taking out `first` marks slot 0 as removed without moving slot 1, and `third` then fills
    // that slot.
    EXPECT_THAT(r.events[4], ElementsAre(2, 1));
    // `second` was the only entry, and its slot stays behind as a mark. Taking it out of list 6,
    // where it never was, does nothing.
    EXPECT_THAT(r.events[5], ElementsAre(REMOVED));
}

TEST_F(ScriptTest, AListHoldsAtMost64SlotsRemovedOnesIncluded) {
    auto s = make(R"lua(
        function register_functions()
          local fs = {}
          for i = 1, 64 do fs[i] = function() end; reg_func(fs[i]) end
          for i = 1, 63 do request_event(fs[i], 4) end
          unrequest_event(fs[1], 4)
          request_event(fs[63], 7); request_event(fs[64], 7)
          for i = 1, 62 do request_event(fs[i], 7) end  -- 64 slots now
          unrequest_event(fs[2], 7)
          request_event(fs[64], 4)                      -- takes the removed slot 0
        end)lua");
    const Registry& r = s->registry();
    EXPECT_EQ(r.events[4].size(), 63u);
    // 63 is the number of `fs[64]`, the last function registered, counted from 0. It stands in the
    // slot that `fs[1]` left, so the list did not grow.
    EXPECT_EQ(r.events[4][0], 63);
    // The slot taken from `fs[2]` still counts, so code walking a list must expect REMOVED entries
    // in it.
    EXPECT_EQ(r.events[7].size(), 64u);
}

TEST_F(ScriptTest, FiringReadsTheListAfreshAndGoesOnAfterAFailingHandler) {
    auto s = make(std::string(LOGGER) + R"lua(
        local function failing() error("boom") end
        local function remover(...) log[#log + 1] = "r"; unrequest_event(third, 4) end
        function register_functions()
          reg_func(first); reg_func(failing); reg_func(remover); reg_func(third)
          request_event(first, 4); request_event(failing, 4); request_event(remover, 4)
          request_event(third, 4)
        end)lua");
    testing::internal::CaptureStderr();
    const std::vector<std::int32_t> args{7, -2};
    s->fire(4, args);
    const std::string err = testing::internal::GetCapturedStderr();
    // `failing` stops only itself, so `remover` still runs and logs `r`. It takes `third` out
    // before its slot is reached, which is why no entry with `c` follows.
    EXPECT_EQ(log_of(*s), "a7,-2 r");
    EXPECT_EQ(err, "Skript test: Ereignis 4: runtime error: test:6: boom\n");
    s->fire(23, {});  // no such list: nothing
}

TEST_F(ScriptTest, HostOrderOfANewAndALoadedGame) {
    auto s = make(std::string(LOGGER) + R"lua(
        local names = {}
        function register_functions()
          for _, e in ipairs({1, 2, 4, 5, 21}) do
            local f = function(...) log[#log + 1] = e .. ":" .. table.concat({...}, ",") end
            reg_func(f); request_event(f, e)
          end
        end)lua");
    world.tick = 9;
    // The last number says how many of the three arguments are valid. With 2 the handler gets 3
    // and 1, and the closing 0 is not passed on.
    world.script_events = {{21, {3, 1, 0}, 2}, {21, {4, 2, 0}, 2}};
    s->tick(world);
    world.tick = 10;
    s->tick(world);
    // The first tick gives events 1 and 2, then the queued 21s in their order, then 4. The second
    // tick gives 4 again and, because the world stands at tick 10, also 5. Events 1 and 2 do not
    // come back.
    EXPECT_EQ(log_of(*s), "1: 2: 21:3,1 21:4,2 4: 4: 5:");
    // The tick takes the events out of the world, otherwise they would be delivered again.
    EXPECT_TRUE(world.script_events.empty());
    EXPECT_EQ(s->state(), RunState::Running);

    const std::optional<sim::script::SavedScript> saved = s->saved();
    ASSERT_TRUE(saved);
    auto loaded = Script::restore(sample_names(), *saved, world);
    ASSERT_TRUE(loaded);
    // The state tells the first tick that this game was loaded; after such a tick a script counts
    // as running.
    EXPECT_EQ((*loaded)->state(), RunState::LoadedGame);
    world.tick = 11;
    (*loaded)->tick(world);
    // The restored script ran its source anew, so its log starts empty. Compared with a new game,
    // event 1 is left out, and tick 11 brings no event 5.
    EXPECT_EQ(log_of(**loaded), "2: 4:");
}

TEST_F(ScriptTest, AnEventQueuedByAHandlerArrivesAtTheNextTickBeforeTick) {
    auto s = make(std::string(LOGGER) + R"lua(
        local sent = false
        local function on_tick() log[#log + 1] = "T"; if not sent then sent = true; Test.Queue(17) end end
        local function on_good(k, g, n) log[#log + 1] = "G" .. k .. g .. n end
        function register_functions()
          reg_func(on_tick); reg_func(on_good); request_event(on_tick, 4); request_event(on_good, 17)
        end)lua",
                  true, [](Script& script) {
                      // The hook adds the function to the `Test` table of this script. The body
                      // gets the world and the call's arguments and returns an empty result for
                      // Lua.
                      define(script, "Queue", [](sim::World& w, const api::Args& a) -> ApiResult {
                          // The argument 17 serves both as event number and as first value, so
                          // `on_good` receives 17, 5 and 1 and logs `G1751`.
                          const std::array<std::int32_t, 3> args{a.opt(1).value_or(0), 5, 1};
                          w.script_event(static_cast<std::uint8_t>(a.opt(1).value_or(0)), args);
                          return std::monostate{};
                      });
                  });
    // The script under test is ticked directly and is not the one in the slot. The NullHost only
    // makes the slot occupied.
    world.script = sim::script::ScriptSlot::make(std::make_unique<NullHost>());  // the world queues events
    s->tick(world);
    EXPECT_EQ(log_of(*s), "T");
    s->tick(world);
    // Event 17 was queued while the first tick was in its event 4, after that tick had handed out
    // the queue. The second tick delivers it before its own event 4.
    EXPECT_EQ(log_of(*s), "T G1751 T");
}

TEST_F(ScriptTest, VictoryCheckRunsOnlyWhileAHandlerIsRequested) {
    auto s = make(R"lua(
        checks = 0
        local function check() checks = checks + 1; unrequest_event(check, 3) end
        function register_functions() reg_func(check); request_event(check, 3) end)lua");
    // The answer says whether a handler was there to call, not what it returned, since `check`
    // returns nothing. It removes itself during this call, so the next one finds only a removed
    // slot.
    EXPECT_TRUE(s->victory_check(world));
    EXPECT_FALSE(s->victory_check(world));
    EXPECT_EQ(eval(*s, "checks"), "1");
}

TEST_F(ScriptTest, VarsReadNumbersAndNumericTextsAndNothingElse) {
    auto s = make(R"lua(
        Vars.Save1 = 2.5; Vars.Save2 = 7; Vars.Save3 = "12"; Vars.Save4 = "x"; Vars.Save5 = true
        Vars.Save6 = " 0x10 "; Vars.Save9 = nil)lua");
    // Reading a text follows Lua's own rules here, so `" 0x10 "` gives 16, although the same form
    // is refused as an event number. A text that is no number, a boolean and nil read as 0.
    EXPECT_THAT(s->vars(), ElementsAre(2.5, 7, 12, 0, 0, 16, 0, 0, 0));
    // With `Vars` replaced by a number there is no table to read, and the nine values are 0
    // without an error.
    auto replaced = make("Vars = 5");
    EXPECT_THAT(replaced->vars(), ElementsAre(0, 0, 0, 0, 0, 0, 0, 0, 0));
}

// Saving reads `Vars` raw: neither its metamethods nor those of the globals run, so a save cannot change
// the game; keys the table does not hold itself read as 0.
TEST_F(ScriptTest, AVarsReadRunsNoScriptCode) {
    // Two traps: `Vars` lacks Save1 and has an `__index` that counts, and the globals lack `Vars`
    // and have an `__index` that would hand the table back. The first trap also changes the world
    // through `Test.Grow`.
    auto s = make(R"lua(
        calls = 0
        local function count(t, k) calls = calls + 1; Test.Grow(); return 4 end
        setmetatable(Vars, { __index = count })
        Vars.Save1, Vars.Save2 = nil, 6
        local v = Vars
        Vars = nil
        setmetatable(_G, { __index = function(t, k) calls = calls + 1; if k == "Vars" then return v end end })
        function register_functions() end)lua",
                  true, [](Script& script) {
                      define(script, "Grow", [](sim::World& w, const api::Args&) -> ApiResult {
                          w.next_id += 1000;
                          return std::monostate{};
                      });
                  });
    const sim::World before = world;
    s->registry().messages.clear();
    // Save2 is 6 in the hidden table, yet it reads as 0 here, because only the metamethod of the
    // globals could have led to that table.
    EXPECT_THAT(s->vars(), ElementsAre(0, 0, 0, 0, 0, 0, 0, 0, 0));
    // Here the table stays in its place, so the keys it holds are found: Save2 gives 6, and the
    // missing Save1 gives 0 instead of the 4 its `__index` would return.
    auto raw = make(R"lua(
        setmetatable(Vars, { __index = function() calls = calls + 1; return 4 end })
        Vars.Save1, Vars.Save2 = nil, 6
        calls = 0)lua");
    const auto saved = raw->saved();
    ASSERT_TRUE(saved);
    EXPECT_THAT(saved->vars, ElementsAre(0, 6, 0, 0, 0, 0, 0, 0, 0));
    EXPECT_EQ(eval(*s, "calls"), "0");
    EXPECT_EQ(eval(*raw, "calls"), "0");
    EXPECT_TRUE(s->registry().messages.empty());
    // A single run of the first trap would have raised the number by 1000.
    EXPECT_EQ(world.next_id, before.next_id);
}

TEST_F(ScriptTest, ReportsAreOneLineAndStopAfter64) {
    auto s = make(R"lua(
        for i = 1, 70 do _ERRORMESSAGE("line\nbreak " .. i) end
        _ERRORMESSAGE({}))lua",
                  true, [](Script& script) { script.registry().messages.clear(); });
    // The first 64 of the 71 calls are kept. The limit counts the messages in the registry, so
    // what comes later is dropped and not rotated in.
    EXPECT_EQ(s->registry().messages.size(), 64u);
    // The kept message still has its real line break; the escaping belongs to the line written to
    // stderr.
    EXPECT_EQ(s->registry().messages[0], "Fehler: runtime error: line\nbreak 1");
    auto quiet = make("_ERRORMESSAGE('a\\tb\\1')");
    // Starts after the script was made, so that the report from its own chunk is not caught and
    // only the direct call below is compared.
    testing::internal::CaptureStderr();
    runtime::report(quiet->lua(), "Ctx", "one\ntwo\r\x01");
    // The line break, the carriage return and the byte 1 come out as visible escapes, and only the
    // closing line break is real. A script can thus not spread one report over several lines.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Skript test: Ctx: one\\ntwo\\r\\x01\n");
}

TEST_F(ScriptTest, TheStartReportsItsStepsAndMissingGlobalsAreSilent) {
    testing::internal::CaptureStderr();
    auto broken = make("x = = 1");
    auto failing = make(R"lua(function register_functions() error("r") end
function new_game() error({}) end)lua");
    auto bare = make("x = 1");
    // With false the script starts as for a loaded game: `new_game` is defined but not called, so
    // `x` stays nil.
    auto loaded = make("function new_game() x = 2 end", false);
    const std::string err = testing::internal::GetCapturedStderr();
    // The whole output is compared, which also proves that `bare` and `loaded` printed nothing.
    EXPECT_EQ(err,
              "Skript test: Laden: syntax error: test:1: unexpected symbol near '='\n"
              "Skript test: register_functions: runtime error: test:1: r\n"
              "Skript test: new_game: runtime error: (error object is a table value)\n");
    EXPECT_EQ(eval(*loaded, "x"), "nil");
}

TEST_F(ScriptTest, ThePreludeOffersTheOldNames) {
    auto s = make(R"lua(
        local t = {n = 2, 5, 6, 7}
        found = foreachi({10, 20, 30}, function(i, v) if v == 20 then return i end end)
        sum = 0; foreach({a = 1, b = 2}, function(k, v) sum = sum + v end)
        r = getn(t) .. getn({1, 2, 3}) .. getn(5) .. strupper("x") .. mod(7, 3) .. call(max, {3, 9})
        dbg.anything(1, 2); Debug.Print("x")
        same = dbg == Debug)lua");
    // `foreachi` stops at the first value that is not nil and returns it, here the index of 20.
    EXPECT_EQ(eval(*s, "found"), "2");
    EXPECT_EQ(eval(*s, "sum"), "3");
    // The field `n` goes before the real length, giving 2; the plain table gives 3 and a number 0.
    // Then follow `X`, 7 mod 3 as 1, and the larger of 3 and 9.
    EXPECT_EQ(eval(*s, "r"), "230X19");
    EXPECT_EQ(eval(*s, "same"), "true");
    // Calling an unknown name in `dbg` and printing with `Debug.Print` are quiet, so old debugging
    // calls leave no reports.
    EXPECT_TRUE(s->registry().messages.empty());
}

// A script counting in `Vars` and drawing the world's script numbers, saved halfway and restored into a
// copy of the world, goes on exactly as the one that ran through.
TEST_F(ScriptTest, SaveAndRestoreContinueTheRunExactly) {
    // Each random number is mixed into Save2 on top of the old value, so one draw missed, repeated
    // or out of order would very likely change the end result. `gone` leaves a removed slot before
    // the working one, which the save must keep.
    constexpr std::string_view SOURCE = R"lua(
        local function on_tick()
          Vars.Save1 = Vars.Save1 + 1
          Vars.Save2 = (Vars.Save2 * 31 + Test.Random(1000)) % 1000003
        end
        local function gone() end
        function register_functions()
          reg_func(gone); reg_func(on_tick)
          request_event(gone, 4); request_event(on_tick, 4); unrequest_event(gone, 4)
        end)lua";
    const auto random_body = [](Script& script) {
        define(script, "Random", [](sim::World& w, const api::Args& a) -> ApiResult {
            return std::int64_t{w.script_random(static_cast<std::uint32_t>(a.opt(1).value_or(0)))};
        });
    };
    auto through = make(SOURCE, true, random_body);
    sim::World other = world;
    std::optional<sim::script::SavedScript> saved;
    for (int t = 0; t < 1000; ++t) {
        // The script and the world are taken together before tick 500 runs. Taken at different
        // moments, their counters and random numbers would no longer match.
        if (t == 500) {
            saved = through->saved();
            other = world;
        }
        world.tick = static_cast<std::uint64_t>(t);
        through->tick(world);
    }
    ASSERT_TRUE(saved);
    EXPECT_THAT(saved->events[4], ElementsAre(REMOVED, 1));

    // The restore needs the test function before the chunk runs; it runs the same steps as Script::restore.
    auto restored = Script::restore(sample_names(), *saved, other);
    ASSERT_TRUE(restored);
    // `on_tick` looks up `Test.Random` when it is called, and neither the chunk nor the
    // registering calls it, so it can still be added here, before the first tick.
    random_body(**restored);
    // Whole numbers come back as integers: a text made from them is the same as before the save.
    EXPECT_EQ(eval(**restored, "math.type(Vars.Save1)"), "integer");
    // Ticks 0 to 499 ran before the save, so the counter stands at 500.
    EXPECT_EQ(eval(**restored, "Vars.Save1"), "500");
    EXPECT_THAT((*restored)->registry().events[4], ElementsAre(REMOVED, 1));
    for (int t = 500; t < 1000; ++t) {
        other.tick = static_cast<std::uint64_t>(t);
        (*restored)->tick(other);
    }
    EXPECT_EQ((*restored)->vars(), through->vars());
    // Equal generators mean that both runs drew the same amount, not just that the folded values
    // agree.
    EXPECT_EQ(other.script_rng, world.script_rng);
}

// Saving only reads: a game that saves every few ticks (and never loads) places every later object where
// one without saves does, so `pairs` over table and function keys keeps its order. The script folds that
// order and the places of new tables into `Vars.Save1`; its `Vars` lacks most of the saved keys (whose
// names the state then no longer holds), and each tick ends with a table's growth, so that the collector is
// often owed a step when the save comes.
TEST_F(ScriptTest, SavingLeavesTheScriptStateAsItWas) {
    // Every tick fills a table with 12 table keys and 12 function keys, and `keep` holds the
    // latest 300 alive while older ones become garbage. Multiplying by 31 before adding makes the
    // sum depend on the order of the values.
    constexpr std::string_view SOURCE = R"lua(
        Vars = {Save1 = 0, Save2 = 0}
        local keep, grow, n = {}, {}, 0
        local function on_tick()
          local t = {}
          for i = 1, 24 do
            n = n + 1
            local k = i % 2 == 0 and {} or function() return n end
            t[k] = n
            keep[n % 300 + 1] = k
          end
          local h = Vars.Save1
          for _, v in pairs(t) do h = (h * 31 + v) % 1000003 end
          local place = tostring({})
          for i = 1, #place do h = (h * 31 + place:byte(i)) % 1000003 end
          Vars.Save1 = h
          Vars.Save2 = Vars.Save2 + 1
          if #grow > 3000 then grow = {} end
          grow[#grow + 1] = string.rep("g", n % 50)
        end
        function register_functions() reg_func(on_tick); request_event(on_tick, 4) end)lua";
    constexpr std::uint64_t TICKS = 600;
    // 0 means never saving. Every run has its own world and its own script, so the saves are the
    // only difference between them.
    const auto run = [&](std::uint64_t save_every) {
        sim::World w = small_world();
        auto created = Script::create(sample_names(), "test", bytes(SOURCE));
        EXPECT_TRUE(created);
        if (!created) return std::array<double, 9>{};
        Script& s = **created;
        {
            // `start` takes no world, unlike `tick`, so the scope supplies it. It ends with this
            // block, before the ticks begin.
            const runtime::WorldScope scope(&w);
            s.start(true);
        }
        for (std::uint64_t t = 1; t <= TICKS; ++t) {
            w.tick = t;
            s.tick(w);
            // The zero check must come first, since the remainder by 0 is undefined. The saved
            // script is only tested for being there and is then thrown away.
            if (save_every != 0 && t % save_every == 0) {
                EXPECT_TRUE(s.saved());
            }
        }
        EXPECT_TRUE(s.registry().messages.empty());
        return s.vars();
    };
    const std::array<double, 9> unsaved = run(0);
    // Save2 is the last but one of the handler's steps to write, and it counts 600. Without this
    // check, runs in which the handler did nothing would compare as equal too.
    EXPECT_EQ(unsaved[1], static_cast<double>(TICKS));
    // Saving every tick is the densest case; the other distances place the saves at varying points
    // of the table's growth.
    for (const std::uint64_t every : {1u, 3u, 7u, 64u}) {
        SCOPED_TRACE(every);
        EXPECT_EQ(run(every), unsaved);
    }
}

// A loaded game goes on as the saved one would have: a text key built from a whole-number variable names
// the same text after the load, so the same messages are sent; fractions stay fractions.
TEST_F(ScriptTest, ALoadedGameSendsTheSameMessagesAsTheSavedOne) {
    // The names are extended so that the ten texts built by the script exist. The restore below
    // needs the same list, or its keys would not be known.
    assets::catalog::Names names = sample_names();
    for (int i = 0; i < 10; ++i)
        names.text_keys.push_back(fmt::format("TEXT_KEY_{}", i));
    // The key depends on the kind of number: an integer 3 gives `TEXT_KEY_3`, a float would give
    // `TEXT_KEY_3.0`. The second message is sent only while Save2 is still a float, even when its
    // value is whole.
    constexpr std::string_view SOURCE = R"lua(
        local function on_tick()
          Vars.Save1 = (Vars.Save1 + 1) % 10
          Vars.Save2 = Vars.Save2 + 0.5
          Game.ShowText("TEXT_KEY_" .. Vars.Save1)
          if math.type(Vars.Save2) == "float" then Game.ShowText("KEY_B") end
        end
        function register_functions() reg_func(on_tick); request_event(on_tick, 4) end)lua";
    auto created = Script::create(names, "test", bytes(SOURCE));
    ASSERT_TRUE(created);
    Script& through = **created;
    {
        const runtime::WorldScope scope(&world);
        through.start(true);
    }
    sim::World other = world;
    std::optional<sim::script::SavedScript> saved;
    for (std::uint64_t t = 1; t <= 40; ++t) {
        // The copy is made before tick 20, after 19 ticks with two messages each, so it starts
        // with 38. The loop below runs tick 20 again and adds 42 up to tick 40.
        if (t == 20) {
            saved = through.saved();
            other = world;
        }
        world.tick = t;
        through.tick(world);
    }
    ASSERT_TRUE(saved);
    auto restored = Script::restore(names, *saved, other);
    ASSERT_TRUE(restored);
    for (std::uint64_t t = 20; t <= 40; ++t) {
        other.tick = t;
        (*restored)->tick(other);
    }
    // Two messages in each of 40 ticks. The fixed number shows that both keys were found in the
    // running game before the two worlds are compared.
    EXPECT_EQ(world.messages.size(), 80u);
    EXPECT_EQ(other.messages, world.messages);
    EXPECT_EQ(other.state_hash(), world.state_hash());
    EXPECT_EQ((*restored)->vars(), through.vars());
    EXPECT_TRUE((*restored)->registry().messages.empty());
}

// A loaded game makes its objects under the numbers the saved game gives them, whatever its heap looks
// like: a table made after the load prints as the one made after the save, and keys made then are walked
// in the same order. A save without the count numbers on from what the source made, never back.
TEST_F(ScriptTest, ARestoredScriptNumbersItsObjectsAsTheSavedOneDoes) {
    // `new_game` makes 100 tables that a restored script never makes, since a load skips that
    // step. Numbering by the restored source alone would therefore fall behind the saved game.
    constexpr std::string_view SOURCE = R"lua(
        function new_game() junk = {} for i = 1, 100 do junk[i] = {} end end
        local function on_tick() for i = 1, 10 do local _ = {function() end} end end
        function register_functions() reg_func(on_tick); request_event(on_tick, 4) end)lua";
    // Returns the printed form of a new table and the walking order of 12 new keys, half tables
    // and half functions. It makes objects itself, so running it moves the count on.
    constexpr std::string_view PROBE =
        "(function() local t, out = {}, {} for i = 1, 12 do t[i % 2 == 0 and {} or function() end] = i end "
        "for _, v in pairs(t) do out[#out + 1] = v end return tostring({}) .. ' ' .. table.concat(out, ' ') "
        "end)()";
    auto through = make(SOURCE);
    for (std::uint64_t t = 1; t <= 50; ++t) {
        world.tick = t;
        through->tick(world);
    }
    const std::optional<sim::script::SavedScript> saved = through->saved();
    ASSERT_TRUE(saved);
    // The ticks make 50 times 10 tables and as many functions, which is 1000, and `new_game` adds
    // 101 with `junk` itself.
    EXPECT_GT(saved->objects, 1'100u);
    // Must come after the save: the objects made by this probe are the ones the restored script
    // has to number alike.
    const std::string live = eval(*through, std::string(PROBE));
    // Makes sure that the probe gave a real answer, since two equal failure texts would pass the
    // comparison below.
    EXPECT_THAT(live, HasSubstr("table: 0x"));

    auto restored = Script::restore(sample_names(), *saved, world);
    ASSERT_TRUE(restored);
    EXPECT_EQ(eval(**restored, std::string(PROBE)), live);

    sim::script::SavedScript old = *saved;
    // 0 stands for a save that has no count.
    old.objects = 0;
    auto from_old = Script::restore(sample_names(), old, world);
    ASSERT_TRUE(from_old);
    const char* number = "(function(x) return tonumber(tostring(x):match('0x(%x+)'), 16) end)";
    // Reads the hexadecimal number in the printed form. A table made now must have a higher one
    // than `Vars`, which was made before it. The doubled braces become single ones in the
    // formatted text.
    EXPECT_EQ(eval(**from_old, fmt::format("{0}({{}}) > {0}(Vars)", number)), "true");
    // Without the count the numbers continue from a smaller value, so the same probe answers
    // differently.
    EXPECT_NE(eval(**from_old, std::string(PROBE)), live);
}

// The collector leaves no trace in the order of `pairs`: a key taken out and put back takes the same node
// whether or not the collector passed in between, as it does at other times in a loaded game.
TEST_F(ScriptTest, PairsOrderDoesNotDependOnWhenTheCollectorRan) {
    constexpr std::string_view SOURCE = R"lua(
        keys, t = {}, {}
        for i = 1, 12 do
          keys[i] = i % 3 == 0 and function() return i end or {}
          for _ = 1, 14 do local _ = {} end  -- numbers 15 apart: all keys share one chain of 16 nodes
        end
        for i = 1, 12 do t[keys[i]] = i end
        function take(i) t[keys[i]] = nil end
        function put(i)
          t[keys[i]] = i
          t[{}] = 0
          local out = {}
          for _, v in pairs(t) do out[#out + 1] = v end
          return table.concat(out, " ")
        end)lua";
    // Each key has its turn, because its position in the chain decides which node is freed and
    // which links pass through it.
    for (int i = 1; i <= 12; ++i) {
        std::string orders[2];
        for (const bool collect : {false, true}) {
            // A new script for each run gives the keys the same numbers both times, so only the
            // collection can make a difference.
            auto s = make(SOURCE);
            eval(*s, fmt::format("take({})", i));
            // A full collection falls between taking the key out and putting it back, while its
            // node is empty. The key object itself survives, because `keys` still holds it.
            if (collect) lua_gc(s->lua(), LUA_GCCOLLECT);
            // The index is the flag itself: 0 for the run without a collection, 1 for the run with
            // one. `put` also adds a new table key, so the choice of the next free node is checked
            // as well.
            orders[collect] = eval(*s, fmt::format("put({})", i));
        }
        EXPECT_EQ(orders[1], orders[0]) << "key " << i;
    }
}

TEST_F(ScriptTest, RestoreDropsSlotsOfFunctionsTheSourceNoLongerRegistersAndKeepsAReplacedVars) {
    sim::script::SavedScript saved;
    saved.name = "test";
    // The source registers a single function, number 0, and replaces `Vars` by a number, so the
    // saved values have no table to go into.
    const std::string source = "Vars = 3\nfunction register_functions() reg_func(tostring) end";
    saved.source = bytes(source);
    saved.vars = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    // 30 lists are more than the host has; the load accepts the save all the same.
    saved.events.assign(30, {});
    saved.events[4] = {0, 1, 2};
    saved.events[5] = std::vector<std::uint8_t>(80, 0);
    testing::internal::CaptureStderr();
    auto s = Script::restore(sample_names(), saved, world);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(s);
    // Numbers 1 and 2 point past the registered functions. They become removed slots, so that slot
    // 0 and the positions stay as saved.
    EXPECT_THAT((*s)->registry().events[4], ElementsAre(0, REMOVED, REMOVED));
    // The 80 saved slots are cut to the 64 a list may hold.
    EXPECT_EQ((*s)->registry().events[5].size(), 64u);
    // The values are put in after the chunk has run, which is when the missing table is noticed.
    // It is only reported, and the script is still restored with its own 3.
    EXPECT_THAT(err, HasSubstr("Skript test: Laden: runtime error: Vars is not a table"));
    EXPECT_EQ(eval(**s, "Vars"), "3");
}

// Every saved value comes back as the kind of number it was: a float counter at 10.0 still prints "10.0",
// an integer beyond 2^53 keeps its last digit, and a text comes back as the number Lua reads it as.
TEST_F(ScriptTest, VarsKeepTheirKindOfNumberThroughASave) {
    struct Case {
        const char* set;   // the Lua expression stored
        const char* type;  // math.type after the restore
        const char* text;  // tostring after the restore
    };
    // One case for each of the nine variables. 9007199254740993 is 2^53 + 1, which a double cannot
    // hold, and 2.0^63 is whole but too large for an integer, so neither would survive if the kind
    // were guessed from the value.
    const std::array<Case, 9> cases{{
        {"10.0", "float", "10.0"},
        {"10", "integer", "10"},
        {"-0.0", "float", "-0.0"},
        {"9007199254740993", "integer", "9007199254740993"},
        {"math.maxinteger", "integer", "9223372036854775807"},
        {"0.5", "float", "0.5"},
        {"'10.0'", "float", "10.0"},
        {"' 10 '", "integer", "10"},
        {"2.0^63", "float", "9.2233720368548e+18"},
    }};
    // The restored script runs these assignments again before the saved values are laid over them.
    // For the two texts only the saved value can give a number, since the chunk would leave a
    // string.
    std::string source;
    for (std::size_t k = 0; k < cases.size(); ++k)
        source += fmt::format("Vars.Save{} = {}\n", k + 1, cases[k].set);
    auto through = make(source);
    const std::optional<sim::script::SavedScript> saved = through->saved();
    ASSERT_TRUE(saved);
    auto restored = Script::restore(sample_names(), *saved, world);
    ASSERT_TRUE(restored);
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const std::string var = fmt::format("Vars.Save{}", k + 1);
        EXPECT_EQ(eval(**restored, "math.type(" + var + ")"), cases[k].type) << cases[k].set;
        EXPECT_EQ(eval(**restored, var), cases[k].text) << cases[k].set;
    }

    // A save from before the kinds were kept holds floats only: it loads as it always did, whole numbers as
    // integers.
    sim::script::SavedScript old = *saved;
    // Without the kinds each value is known only as a double.
    old.integers.reset();
    auto from_old = Script::restore(sample_names(), old, world);
    ASSERT_TRUE(from_old);
    // The float 10.0 now returns as an integer, because a whole number is taken for one. The
    // negative zero below is the exception and stays a float, keeping its sign.
    EXPECT_EQ(eval(**from_old, "math.type(Vars.Save1) .. ' ' .. Vars.Save1"), "integer 10");
    EXPECT_EQ(eval(**from_old, "Vars.Save3"), "-0.0");
    EXPECT_EQ(eval(**from_old, "Vars.Save6"), "0.5");
    // The stored double had already rounded 2^53 + 1 down to 2^53, so the last digit is lost.
    EXPECT_EQ(eval(**from_old, "Vars.Save4"), "9007199254740992");
}

// Objects are numbered with 64 bits: a save stating nearly 2^32 objects made leaves new objects numbers of
// their own, above every number given before; a count that leaves a script no room to go on is refused
// before anything is built.
TEST_F(ScriptTest, ASavedObjectCountNearTheEndOfTheNumbersIsTakenUpOrRefused) {
    // The source makes few objects of its own, which keeps the numbers of the probe close to the
    // saved count.
    constexpr std::string_view SOURCE = "function register_functions() reg_func(function() end) end";
    // The creation numbers of eight new tables, as they print.
    constexpr std::string_view PROBE =
        "(function() local out = {} for i = 1, 8 do "
        "out[i] = string.format('%d', tonumber(tostring({}):match('0x(%x+)'), 16)) end "
        "return table.concat(out, ' ') end)()";
    auto through = make(SOURCE);
    auto saved = through->saved();
    ASSERT_TRUE(saved);
    struct Case {
        std::uint64_t objects;
        bool loads;
    };
    // Starting 4 below 2^32, the eight new tables run over the limit of 32 bits, where a shorter
    // counter would wrap. 2^61 is the highest count accepted, and one more is refused.
    const Case cases[] = {
        {(std::uint64_t{1} << 32) - 4, true},
        {std::uint64_t{1} << 32, true},
        {std::uint64_t{1} << 61, true},
        {(std::uint64_t{1} << 61) + 1, false},
        {std::numeric_limits<std::uint64_t>::max(), false},
    };
    for (const Case& c : cases) {
        sim::script::SavedScript near = *saved;
        near.objects = c.objects;
        testing::internal::CaptureStderr();
        auto restored = Script::restore(sample_names(), near, world);
        const std::string err = testing::internal::GetCapturedStderr();
        // A refusal is handed back as an error and not printed, and an accepted count causes no
        // report either.
        EXPECT_EQ(err, "") << c.objects;
        ASSERT_EQ(restored.has_value(), c.loads) << c.objects;
        if (!restored) {
            EXPECT_THAT(restored.error().message,
                        HasSubstr(fmt::format("counts {} objects made", c.objects)));
            continue;
        }
        std::istringstream numbers(eval(**restored, std::string(PROBE)));
        // Starting from the saved count, the loop asks that each number be higher than the one
        // before, so no new table can share a number with an object from before the save.
        std::uint64_t last = c.objects;
        int n = 0;
        for (std::uint64_t x = 0; numbers >> x; ++n) {
            EXPECT_GT(x, last) << c.objects;
            // Leaves room for what the restore and the probe make besides the tables, but not for
            // a jump in the count.
            EXPECT_LE(x, c.objects + 64) << c.objects;
            last = x;
        }
        // The loop would also end on an empty or unreadable answer without checking anything, so
        // the amount of numbers is checked here.
        EXPECT_EQ(n, 8) << c.objects;
    }
}

// A restart rebuilds the script as a load of this moment would: what the chunk keeps is made anew, the
// saved values, their kinds, the event lists and the object count go on, and the reports written so far
// still count.
TEST_F(ScriptTest, ARestartRebuildsTheScriptAsALoadWould) {
    // `seen` is local to the chunk and not saved, so its length shows whether the chunk was run
    // anew. The handler fails only after it has set both variables, so their values stay in spite
    // of the error.
    constexpr std::string_view SOURCE = R"lua(
        local seen = {}
        local function on_tick()
          seen[#seen + 1] = {}
          Vars.Save1 = Vars.Save1 + 0.5
          Vars.Save2 = #seen
          error("boom")
        end
        function register_functions() reg_func(on_tick); request_event(on_tick, 4) end)lua";
    auto live = make(SOURCE);
    testing::internal::CaptureStderr();
    // 70 ticks bring 70 errors, more than the 64 reports kept, so the limit is already reached
    // when the restart comes.
    for (std::uint64_t t = 1; t <= 70; ++t) {
        world.tick = t;
        live->tick(world);
    }
    const std::optional<sim::script::SavedScript> before = live->saved();
    ASSERT_TRUE(before);
    // Made from the save taken just before the restart. From here both scripts begin at the same
    // moment and run one tick with the same world.
    auto loaded = Script::restore(sample_names(), *before, world);
    ASSERT_TRUE(loaded);
    live->restart(world);
    world.tick = 71;
    live->tick(world);
    (*loaded)->tick(world);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(live->state(), RunState::Running);
    // Compares the whole saved form, not just the variables printed below.
    EXPECT_EQ(live->saved(), (*loaded)->saved());
    // Each call makes a new table in its own script, and equal texts mean that both counts stand
    // at the same number.
    EXPECT_EQ(eval(*live, "tostring({})"), eval(**loaded, "tostring({})"));
    // Save1 goes on from 70 times 0.5, which is 35, and gains one half. Save2 falls from 70 to 1,
    // because `seen` began again.
    EXPECT_EQ(eval(*live, "Vars.Save1 .. ' ' .. Vars.Save2"), "35.5 1");
    // A registry cleared by the restart would hold only the one error of the last tick.
    EXPECT_EQ(live->registry().messages.size(), MAX_REPORTS);
}

TEST(Conversions, IntegersFromLuaValues) {
    struct Case {
        const char* value;
        // The 64-bit reading: fractions are cut toward zero, and a text beyond the range takes the
        // nearest end.
        std::optional<std::int64_t> as_int;
        // The reading as an API argument, which is held to the range of 32 bits: 5e9 becomes
        // 2147483647.
        std::optional<std::int32_t> as_arg;
    };
    // Texts and numbers differ at the edges: the text `'inf'` gives the largest integer and
    // `'nan'` gives 0, but the numbers 1/0 and 0/0 give nothing. Blanks outside ASCII are skipped
    // too. The lowest 32-bit value is written as a subtraction, because its digits alone do not
    // fit an int.
    const std::vector<Case> cases{
        {"2.9", 2, 2},
        {"-2.9", -2, -2},
        {"' 7 '", 7, 7},
        {"'\\u{3000}7\\u{a0}'", 7, 7},
        {"5e9", 5000000000, 2147483647},
        {"-5e9", -5000000000, -2147483647 - 1},
        {"'0x10'", {}, {}},
        {"true", {}, {}},
        {"nil", {}, {}},
        {"{}", {}, {}},
        {"'nan'", 0, 0},
        {"'-NaN'", 0, 0},
        {"'inf'", INT64_MAX, 2147483647},
        {"'-Infinity'", INT64_MIN, -2147483647 - 1},
        {"1/0", {}, {}},
        {"0/0", {}, {}},
        {"'.5'", 0, 0},
        {"'5.'", 5, 5},
        {"'1e3'", 1000, 1000},
        {"'1e'", {}, {}},
        {"'.'", {}, {}},
        {"'\\xff'", {}, {}},
        {"math.maxinteger", INT64_MAX, 2147483647},
        {"'1e400'", INT64_MAX, 2147483647},
        {"'1e-400'", 0, 0},
    };
    auto s = Script::create({}, "conv", {});
    ASSERT_TRUE(s);
    lua_State* L = (*s)->lua();
    for (const Case& c : cases) {
        // Declared outside the protected call, so that the results are still there after it has
        // ended.
        std::optional<std::int64_t> as_int;
        std::optional<std::int32_t> as_arg;
        // Lua raises its errors by leaving the running function, so each call that may fail
        // belongs inside `protect`, which turns the error into a returned value.
        const auto failure = runtime::protect(L, [&](lua_State* S) {
            const std::string code = fmt::format("return {}", c.value);
            if (luaL_loadbufferx(S, code.data(), code.size(), "=case", "t") != LUA_OK) lua_error(S);
            lua_call(S, 0, 1);
            as_int = runtime::to_int(S, -1);
            // The call left one value, so it is read as the only argument, at position 1. Both
            // conversions thus see the same Lua value.
            as_arg = api::Args(S, 1).opt(1);
        });
        ASSERT_FALSE(failure) << *failure;
        EXPECT_EQ(as_int, c.as_int) << c.value;
        EXPECT_EQ(as_arg, c.as_arg) << c.value;
    }
}

TEST(Conversions, TextArgumentsAreLuaStringsOnly) {
    auto s = Script::create({}, "conv", {});
    ASSERT_TRUE(s);
    std::vector<std::optional<std::string>> got;
    const auto failure = runtime::protect((*s)->lua(), [&](lua_State* L) {
        // Lua itself would turn this integer into the text `5` on request; the argument reader
        // must not, so the first result is none.
        lua_pushinteger(L, 5);
        // The literal is split because a hexadecimal escape takes in every following hex digit,
        // and `b` is one.
        lua_pushliteral(L,
                        "a\xff"
                        "b");
        const api::Args args(L, 2);
        // Position 3 lies past the two arguments and position 0 before the first. Both read as
        // none and not as an error.
        got = {args.str(1), args.str(2), args.str(3), args.str(0)};
    });
    ASSERT_FALSE(failure);
    // The byte 0xff is not valid UTF-8 and comes back as the three bytes of the replacement
    // character U+FFFD, while the letters around it stay.
    EXPECT_THAT(got, ElementsAre(std::nullopt,
                                 "a\xef\xbf\xbd"
                                 "b",
                                 std::nullopt, std::nullopt));
}

}  // namespace
}  // namespace qx::script::test

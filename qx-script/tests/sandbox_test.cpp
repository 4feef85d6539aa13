// The sandbox: what a script cannot reach, and the limits that end its runaway code with one report while
// the game goes on.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <lua.h>

#include "probe_scripts.hpp"
#include "qx/testkit/fixtures.hpp"
#include "script_fixture.hpp"

extern char** environ;

namespace qx::script::test {
namespace {

using ::testing::HasSubstr;

TEST_F(ScriptTest, LibrariesAndFunctionsOutsideTheSandboxAreAbsent) {
    for (const char* name :
         {"io", "os", "package", "debug", "coroutine", "utf8", "require", "load", "loadfile", "dofile",
          "collectgarbage", "math.random", "math.randomseed", "string.dump", "loadstring", "setfenv"}) {
        auto s = make("");
        EXPECT_EQ(eval(*s, name), "nil") << name;
    }
}

// Each runaway handler is stopped with one report; the handler after it runs, and so does the next tick.
TEST_F(ScriptTest, RunawayCodeEndsInOneReportAndTheGameGoesOn) {
    struct Case {
        const char* name;
        const char* body;
        const char* report;
    };
    const std::vector<Case> cases{
        {"loop", "while true do end", "instruction budget exhausted"},
        {"pcall", "while true do pcall(function() while true do end end) end",
         "instruction budget exhausted"},
        {"gc", "setmetatable({}, {__gc = function() while true do end end})",
         "a metatable with __gc is not allowed"},
        {"pattern", "string.find(string.rep('a', 200), '.-.-.-.-b')", "instruction budget exhausted"},
        {"gsub", "string.gsub(string.rep('a', 300), '.-.-.-.-b', 'x')", "instruction budget exhausted"},
        // Work and memory count against the budget before the memory limit is reached.
        {"rep", "local s = string.rep('x', 1 << 30)", "instruction budget exhausted"},
        {"tables", "local t = {} for i = 1, 1e8 do t[i] = {} end", "instruction budget exhausted"},
        {"recursion", "local function f(n) return 1 + f(n + 1) end f(1)", "instruction budget exhausted"},
        {"C recursion", "local function f() return tostring(setmetatable({}, {__tostring = f})) end f()",
         "stack overflow"},
        {"concat", "local t = {} for i = 1, 30 do t[i] = string.rep('y', 1 << 20) end table.concat(t)",
         "instruction budget exhausted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = make(fmt::format(R"lua(
            after = 0
            local function runaway() {} end
            local function next_one() after = after + 1 end
            function register_functions()
              reg_func(runaway); reg_func(next_one)
              request_event(runaway, 4); request_event(next_one, 4)
            end)lua",
                                  c.body));
        s->registry().messages.clear();
        s->tick(world);
        ASSERT_EQ(s->registry().messages.size(), 1u);
        EXPECT_THAT(s->registry().messages[0], HasSubstr("Ereignis 4: runtime error: "));
        const std::string_view report = c.report;
        const std::size_t bar = report.find('|');
        const std::string first(report.substr(0, bar));
        const std::string second(bar == std::string_view::npos ? first : std::string(report.substr(bar + 1)));
        EXPECT_THAT(s->registry().messages[0], testing::AnyOf(HasSubstr(first), HasSubstr(second)));
        EXPECT_EQ(eval(*s, "after"), "1");
        s->tick(world);
        EXPECT_EQ(eval(*s, "after"), "2");
        EXPECT_EQ(s->registry().messages.size(), 2u);
    }
}

// What a script keeps grows tick by tick until the memory limit ends it; the game goes on.
TEST_F(ScriptTest, TheMemoryLimitHoldsAcrossTicks) {
    auto s = make(R"lua(
        kept, ticks = {}, 0
        local piece = string.rep("x", 4096)
        local function grow()
          ticks = ticks + 1
          kept[#kept + 1] = string.rep(piece .. ticks, 128)
        end
        function register_functions() reg_func(grow); request_event(grow, 4) end)lua");
    s->registry().messages.clear();
    for (int t = 0; t < 60; ++t)
        s->tick(world);
    ASSERT_FALSE(s->registry().messages.empty());
    EXPECT_THAT(s->registry().messages[0], HasSubstr("Ereignis 4: runtime error: not enough memory"));
    EXPECT_LE(s->registry().memory, MEMORY_LIMIT);
    EXPECT_EQ(eval(*s, "ticks"), "60");
}

TEST_F(ScriptTest, BinaryChunksAreRefusedLikeSyntaxErrors) {
    testing::internal::CaptureStderr();
    auto s = make(std::string("\x1bLua\x54\x00 anything", 15));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Skript test: Laden: syntax error: attempt to load a binary chunk (mode is 't')\n");
}

TEST_F(ScriptTest, TheWarningFunctionWritesNothing) {
    testing::internal::CaptureStderr();
    auto s = make("warn('@on'); warn('hello')");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// A table is never weak: the collector's work on weak keys can grow with the square of a table's size, and
// weak entries would show a script when the collector ran (which a loaded game does not repeat).
TEST_F(ScriptTest, TablesAreNeverWeak) {
    auto s = make(R"lua(
        keys = setmetatable({}, {__mode = "k"})
        keys[{}] = {}
        values = setmetatable({}, {__mode = "v"})
        values[1] = {}
        later = setmetatable({}, {})
        getmetatable(later).__mode = "kv"
        later[{}] = {})lua");
    ASSERT_TRUE(s->registry().messages.empty()) << s->registry().messages[0];
    // The start ends with a full collection.
    EXPECT_EQ(eval(*s, "next(keys) ~= nil and values[1] ~= nil and next(later) ~= nil"), "true");
}

// Texts made in C cost by what they produce: a float's text and the digits of its exact value, which the C
// library works out whatever the format (so very large and very small floats are slow even as short text),
// and the places of tables. A handler repeats one call until its call's budget is gone; the calls it made
// bound what each one was charged, and cheap conversions stay cheap.
TEST_F(ScriptTest, TextsMadeInCCostByWhatTheyProduce) {
    struct Case {
        const char* call;
        std::int64_t least;  // units each call is charged at least
        std::int64_t most;   // and at most, with the loop's own instructions
    };
    const std::vector<Case> cases{
        {"string.format('%.99f', 1e308)", 409 * 17, 8400},
        {"string.format('%f', -1e308)", 317 * 17, 6700},
        {"string.format('%.99e|%.99g', 1e308, 1e-300)", 200 * 17, 5500},
        {"string.format('%5.2f', 1.5)", 5 * 12, 220},
        // About 300 digits worked out for some 20 bytes of text.
        {"tostring(1e308 / 3)", 600, 900},
        {"(1e308 / 3) .. ''", 600, 900},
        {"string.format('%s', 1e308 / 3)", 600, 950},
        {"string.format('%g', 1e308 / 3)", 500, 800},
        {"(2 ^ -1070) .. ''", 600, 950},
        {"tostring(1.5)", 96, 200},
        {"string.format('%d', 7)", 96, 140},
        {"string.format('%s', t)", 224, 280},
        {"tostring(t)", 128, 170},
        {"tostring(print or tostring)", 128, 170},
        {"tostring(7)", 64, 110},
        {"tostring('text')", 1, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        auto s = make(fmt::format(R"lua(
            n, t = 0, {{}}
            local function repeated() while true do local x = {} n = n + 1 end end
            function register_functions() reg_func(repeated); request_event(repeated, 4) end)lua",
                                  c.call));
        s->registry().messages.clear();
        s->tick(world);
        ASSERT_EQ(s->registry().messages.size(), 1u);
        EXPECT_THAT(s->registry().messages[0], HasSubstr("instruction budget exhausted"));
        const std::int64_t n = std::stoll(eval(*s, "n"));
        EXPECT_LE(n, CALL_BUDGET / c.least);
        EXPECT_GE(n, CALL_BUDGET / c.most);
    }
}

// Handlers share the operation's budget: once it is gone, the rest of the tick's handlers stop at once; the
// next tick starts afresh.
TEST_F(ScriptTest, AHostOperationSharesItsBudgetAmongItsHandlers) {
    auto s = make(R"lua(
        runs = 0
        local function spin() runs = runs + 1; while true do end end
        function register_functions()
          for i = 1, 7 do local f = function() return spin() end; reg_func(f); request_event(f, 4) end
        end)lua");
    s->registry().messages.clear();
    s->tick(world);
    // Four handlers spend a call's budget each; the fifth to seventh start with nothing left.
    EXPECT_EQ(eval(*s, "runs"), "4");
    EXPECT_EQ(s->registry().messages.size(), 7u);
    s->tick(world);
    EXPECT_EQ(eval(*s, "runs"), "8");
}

// A game tick's script work is bounded as a whole: its victory check has a share of its own, which a busy
// script tick cannot take.
TEST_F(ScriptTest, ATickAndItsVictoryCheckShareOneBound) {
    auto s = make(R"lua(
        checks = 0
        local function spin() while true do end end
        local function check() checks = checks + 1; while true do end end
        function register_functions()
          for i = 1, 7 do local f = function() return spin() end; reg_func(f); request_event(f, 4) end
          reg_func(check); request_event(check, 3)
        end)lua");
    s->registry().messages.clear();
    const std::int64_t before = s->registry().instructions;
    s->tick(world);
    EXPECT_EQ(s->registry().instructions - before, TICK_BUDGET);
    EXPECT_TRUE(s->victory_check(world));
    EXPECT_EQ(s->registry().instructions - before, OPERATION_BUDGET);
    EXPECT_EQ(eval(*s, "checks"), "1");
}

// The budget stops both worlds' scripts at the same instruction.
TEST_F(ScriptTest, TheBudgetStopsAtTheSameInstructionInTwoStates) {
    constexpr std::string_view SOURCE = R"lua(
        n = 0
        local function count() while true do n = n + 1; if n % 3 == 0 then string.find("abc", "b") end end end
        function register_functions() reg_func(count); request_event(count, 4) end)lua";
    auto a = make(SOURCE);
    sim::World other = world;
    auto b = make(SOURCE);
    a->tick(world);
    b->tick(other);
    EXPECT_EQ(a->registry().instructions, b->registry().instructions);
    EXPECT_EQ(eval(*a, "n"), eval(*b, "n"));
    EXPECT_NE(eval(*a, "n"), "0");
}

// Runs a script of the probe's in a state made the way the probe makes its own.
std::string run_here(std::string_view code) {
    auto script = Script::create({}, "probe", {});
    if (!script) return "no state";
    std::string out;
    (*script)->registry().operation_left = OPERATION_BUDGET;
    const auto failure = runtime::protect((*script)->lua(), [&](lua_State* L) {
        if (luaL_loadbufferx(L, code.data(), code.size(), "=probe", "t") != LUA_OK) lua_error(L);
        lua_call(L, 0, 1);
        out = lua_tostring(L, -1);
    });
    return failure ? *failure : out;
}

std::string pairs_order(const Script& s) {
    return eval(s, fmt::format("(function() {} end)()", STRING_KEYS));
}

// The probe's output in a new process, started as a test would start any program (with the system's
// address layout randomisation).
std::string run_probe(const char* mode = nullptr) {
    int fds[2];
    if (pipe(fds) != 0) return "pipe failed";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::string path = qx::testkit::beside_this_program(QX_PAIRS_PROBE_NAME).string();
    std::string arg = mode ? mode : "";
    char* argv[] = {path.data(), mode ? arg.data() : nullptr, nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::string out;
    char buf[4096];
    ssize_t n = 0;
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        out.append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    if (spawned != 0) return "spawn failed";
    int status = 0;
    waitpid(pid, &status, 0);
    return out;
}

TEST_F(ScriptTest, PairsVisitsStringKeysInOneOrderInEveryStateAndProcess) {
    // Both states stay alive: a state made after another was closed may reuse its addresses.
    auto a = make("");
    auto b = make("");
    const std::string order = pairs_order(*a);
    EXPECT_EQ(std::count(order.begin(), order.end(), '\n'), 40);
    EXPECT_EQ(pairs_order(*b), order);
    const std::string first = run_probe();
    EXPECT_EQ(first, order);
    EXPECT_EQ(run_probe(), first);
}

// Sorting records with ties, `pairs` over table and function keys and printed tables follow only the
// state's own history: two processes laid out at different addresses agree with each other and with a
// state of this process, also while another state is alive beside it.
TEST_F(ScriptTest, ObjectPlacesGiveOneResultInEveryProcess) {
    auto other = make("junk = {} for i = 1, 1000 do junk[i] = {} end");
    const std::string here = run_here(IDENTITIES);
    EXPECT_THAT(here, HasSubstr("\nt"));
    EXPECT_THAT(here, HasSubstr("table: 0x"));
    const auto split = [](const std::string& out) {
        const std::size_t at = out.rfind("address ");
        return std::pair{out.substr(0, at), at == std::string::npos ? "" : out.substr(at)};
    };
    const auto [first, first_address] = split(run_probe("identities"));
    const auto [second, second_address] = split(run_probe("identities"));
    EXPECT_EQ(first, here);
    EXPECT_EQ(second, here);
    ASSERT_FALSE(first_address.empty());
    EXPECT_NE(first_address, second_address) << "the processes were not laid out at different addresses";
    EXPECT_EQ(run_here(IDENTITIES), here);
}

}  // namespace
}  // namespace qx::script::test

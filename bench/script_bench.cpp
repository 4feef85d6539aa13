// Map scripts on the 256 x 256 world with 4 players and 2,000 veskers: firing storms of handlers, a
// campaign-sized script per tick against the 1,000 x real-time goal (14,080 ticks/s), and building a state.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <lua.h>

#include "qx/script/api.hpp"
#include "qx/script/runtime.hpp"
#include "qx/sim/world.hpp"
#include "qx/testkit/world256.hpp"

namespace {

using qx::script::ApiResult;
using qx::script::Script;
namespace api = qx::script::api;
namespace runtime = qx::script::runtime;

qx::assets::catalog::Names bench_names() {
    qx::assets::catalog::Names n;
    for (int i = 0; i < 83; ++i)
        n.buildings.push_back("BUILDING_B" + std::to_string(i));
    for (int i = 0; i < 67; ++i)
        n.veskers.push_back("VESKER_V" + std::to_string(i));
    for (int i = 0; i < 43; ++i)
        n.goods.push_back("GOOD_G" + std::to_string(i));
    for (int i = 0; i < 6; ++i)
        n.vehicles.push_back("VEHICLE_W" + std::to_string(i));
    for (int i = 0; i < 86; ++i)
        n.effects.push_back("EFFECT_E" + std::to_string(i));
    for (int i = 0; i < 109; ++i)
        n.sounds.push_back("SOUND_S" + std::to_string(i));
    for (int i = 0; i < 2000; ++i)
        n.text_keys.push_back("TEXT_KEY_" + std::to_string(i));
    for (int i = 0; i < 200; ++i)
        n.dlg_nocommand_table.emplace_back("DLG_C" + std::to_string(i), i);
    return n;
}

// A script on the world, started for a new game, with `Test.Cheap` as a game function; the world's slot
// owns it, the returned pointer reads its counters.
Script* attach(qx::sim::World& world, std::string_view source) {
    auto created = Script::create(bench_names(), "bench", {source.begin(), source.end()});
    if (!created) return nullptr;
    Script* s = created->get();
    s->registry().operation_left = qx::script::OPERATION_BUDGET;
    runtime::protect(s->lua(), [](lua_State* L) {
        const int t = api::table(L, "Test");
        api::def(L, t, "Cheap", [](qx::sim::World& w, const api::Args& a) -> ApiResult {
            return std::int64_t{a.opt(1).value_or(0) + static_cast<std::int64_t>(w.tick & 1)};
        });
        lua_pop(L, 1);
    });
    {
        const runtime::WorldScope scope(&world);
        s->start(true);
    }
    world.script = qx::sim::script::ScriptSlot::make(std::move(*created));
    return s;
}

// The script worlds give each player a finished castle beside its veskers: without a building every player
// loses at the first lost check and the timed ticks would run on an emptied game.
qx::sim::World world_with_castles() {
    qx::sim::World w = qx::testkit::world256();
    for (std::uint8_t p = 0; p < 4; ++p) {
        qx::sim::Building castle;
        castle.id = w.new_id();
        castle.kind = 50;
        castle.player = p;
        castle.pos = {static_cast<std::uint16_t>(40 + 170 * (p % 2)),
                      static_cast<std::uint16_t>(60 + 170 * (p / 2))};
        castle.done = true;
        w.buildings.push_back(castle);
    }
    return w;
}

// Untimed: the world still holds the players and veskers the benchmark claims to time.
void check_world(benchmark::State& state, const qx::sim::World& w) {
    const bool lost = std::any_of(w.players.begin(), w.players.end(), [](const auto& p) { return p.lost; });
    if (lost || w.game_over || w.veskers.size() != qx::testkit::WORLD256_VESKERS)
        state.SkipWithError("the world lost its players or veskers: the benchmark timed an emptied game");
}

void BM_Script_EventStorm_Map256_64Handlers_500Events(benchmark::State& state) {
    qx::sim::World w = qx::testkit::world256();
    Script* s = attach(w, R"lua(
        total = 0
        function register_functions()
          for i = 1, 64 do
            local f = function(a, b, c)
              local x = (a or i) * 3 + (b or 1) - i % 7
              total = total + Test.Cheap(x)
            end
            reg_func(f); request_events(f, 4, 17)
          end
        end)lua");
    if (!s) {
        state.SkipWithError("no script");
        return;
    }
    std::int64_t calls = 0;
    for (auto _ : state) {
        for (int i = 0; i < 500; ++i)
            w.script_event(17, std::vector<std::int32_t>{i, 5, 1});
        w.step();
        calls += 64 * 501;
    }
    state.counters["handler_calls_per_s"] =
        benchmark::Counter(static_cast<double>(calls), benchmark::Counter::kIsRate);
    state.counters["us_per_call"] = benchmark::Counter(
        static_cast<double>(calls) / 1e6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Script_EventStorm_Map256_64Handlers_500Events)->Unit(benchmark::kMillisecond);

// Four handlers of the size a campaign mission has: goal checks over tables, timers, messages by text key.
constexpr std::string_view MISSION = R"lua(
    Vars.Save1 = 0
    local goals = {}
    for i = 1, 24 do goals[i] = {kind = i % 9, need = i * 3, done = false, name = "GOAL_" .. i} end
    local timers = {build = 0, attack = 0, hint = 0}
    local function check_goals()
      local open = 0
      for i, g in ipairs(goals) do
        if not g.done then
          local have = Test.Cheap(g.kind) + (Vars.Save1 % 50)
          if have >= g.need then g.done = true else open = open + 1 end
        end
      end
      Vars.Save2 = open
    end
    local function timers_tick()
      for name, t in pairs(timers) do timers[name] = t + 1 end
      if timers.hint % 300 == 0 then Vars.Save3 = Vars.Save3 + 1 end
    end
    local function every_tick()
      Vars.Save1 = Vars.Save1 + 1
      local s = 0
      for i = 1, 20 do s = s + (i * Vars.Save1) % 7 end
      Vars.Save4 = s
    end
    local function five_ticks()
      local text = strsub("MISSION_STATE_" .. Vars.Save2, 1, 20)
      if strlen(text) > 25 then Vars.Save5 = 1 end
      check_goals()
    end
    function register_functions()
      reg_func(check_goals); reg_func(timers_tick); reg_func(every_tick); reg_func(five_ticks)
      request_event(timers_tick, 4); request_event(every_tick, 4); request_event(five_ticks, 5)
      request_event(check_goals, 4)
    end)lua";

void BM_Script_TypicalMission_Map256_Veskers2000(benchmark::State& state) {
    qx::sim::World w = world_with_castles();
    Script* s = attach(w, MISSION);
    if (!s) {
        state.SkipWithError("no script");
        return;
    }
    const std::int64_t before = s->registry().instructions;
    std::int64_t ticks = 0;
    for (auto _ : state) {
        w.step();
        ++ticks;
    }
    check_world(state, w);
    state.counters["ticks_per_s"] =
        benchmark::Counter(static_cast<double>(ticks), benchmark::Counter::kIsRate);
    state.counters["instructions_per_tick"] = static_cast<double>(s->registry().instructions - before) /
                                              static_cast<double>(std::max<std::int64_t>(ticks, 1));
    state.counters["budget_share_per_tick"] =
        state.counters["instructions_per_tick"] / static_cast<double>(qx::script::OPERATION_BUDGET);
}
BENCHMARK(BM_Script_TypicalMission_Map256_Veskers2000)->Unit(benchmark::kMicrosecond);

// The script alone, without the world's own tick work.
void BM_Script_TypicalMission_ScriptOnly(benchmark::State& state) {
    qx::sim::World w = qx::testkit::world256();
    Script* s = attach(w, MISSION);
    if (!s) {
        state.SkipWithError("no script");
        return;
    }
    for (auto _ : state) {
        s->tick(w);
        ++w.tick;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Script_TypicalMission_ScriptOnly)->Unit(benchmark::kMicrosecond);

void BM_Script_Create_StatePreludeAndTables(benchmark::State& state) {
    const qx::assets::catalog::Names names = bench_names();
    for (auto _ : state) {
        auto s = Script::create(names, "bench", {});
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_Script_Create_StatePreludeAndTables)->Unit(benchmark::kMicrosecond);

// One game function called from Lua a thousand times per script tick, without the world's own tick work.
// Calls: 0 a getter (Game.Time), 1 a count (Veskers.Amount), 2 an area query of radius 20 around player
// 1's veskers (Game.FindAnyUnit), 3 an action (Goods.AddPileEx, a new cell each call).
void BM_ScriptApi_Calls_Map256_Veskers2000(benchmark::State& state) {
    static constexpr std::array<std::string_view, 4> CALLS{
        "Game.Time()", "Veskers.Amount(1, 1)", "Game.FindAnyUnit(1, 40, 40, 20)",
        "Goods.AddPileEx(n % 256, (n // 256) % 256, 4, 1)"};
    const std::string_view call = CALLS.at(static_cast<std::size_t>(state.range(0)));
    qx::sim::World w = qx::testkit::world256();
    const std::string source =
        "n = 0\nlocal function calls()\n  for i = 1, 1000 do n = n + 1; local r = " + std::string(call) +
        " end\nend\nfunction register_functions() reg_func(calls); request_event(calls, "
        "4) end";
    Script* s = attach(w, source);
    if (!s) {
        state.SkipWithError("no script");
        return;
    }
    for (auto _ : state) {
        s->tick(w);
        ++w.tick;
    }
    // The calls made: a tick's budget may end the thousand early, as the costly ones charge what they scan.
    lua_Integer calls = 0;
    s->registry().operation_left = qx::script::OPERATION_BUDGET;
    runtime::protect(s->lua(), [&](lua_State* L) {
        lua_getglobal(L, "n");
        calls = lua_tointeger(L, -1);
        lua_pop(L, 1);
    });
    state.SetLabel(std::string(call));
    state.counters["calls_per_tick"] =
        static_cast<double>(calls) / static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
    state.counters["us_per_call"] = benchmark::Counter(
        static_cast<double>(calls) / 1e6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ScriptApi_Calls_Map256_Veskers2000)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

// 64 handlers of the tick event making ten real game calls each, with the world's own tick.
void BM_Script_ApiStorm_Map256_64Handlers_10Calls(benchmark::State& state) {
    qx::sim::World w = world_with_castles();
    Script* s = attach(w, R"lua(
        total = 0
        function register_functions()
          for i = 1, 64 do
            local f = function()
              local p = i % 4 + 1
              local x, y = Game.Random(256), Game.Random(256)
              total = total + Game.Time() + Veskers.Amount(p, 1) + Game.FindAnyUnit(p, x, y, 5)
                + Game.IsAreaOwned(p, x, y, 2) + Game.HasPlayerLost(p) + Game.PlayerRace(p)
                + Map.PointIsOnScreen(x, y) + Game.GetOffenceFightingStrength(p)
            end
            reg_func(f); request_event(f, 4)
          end
        end)lua");
    if (!s) {
        state.SkipWithError("no script");
        return;
    }
    std::int64_t ticks = 0;
    for (auto _ : state) {
        w.step();
        ++ticks;
    }
    check_world(state, w);
    const auto calls = static_cast<double>(ticks * 64 * 10);
    state.counters["ticks_per_s"] =
        benchmark::Counter(static_cast<double>(ticks), benchmark::Counter::kIsRate);
    state.counters["us_per_call"] =
        benchmark::Counter(calls / 1e6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Script_ApiStorm_Map256_64Handlers_10Calls)->Unit(benchmark::kMicrosecond);

}  // namespace

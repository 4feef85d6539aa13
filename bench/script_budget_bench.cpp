// The map scripts' budget against time: one script tick and its victory check that spend a game tick's whole
// budget on one kind of costly work, on the 256 x 256 world with 4 players and 2,000 veskers, and what they
// leave to the world's next tick (the regions renumbered after changes of the map's blocking). The budget is
// calibrated so that the slowest of these takes less than a tenth of a real-time tick (7 ms) in the release
// build.
// Counters: ms_per_tick, the units the tick spent (the whole budget when the mix is costly enough) and the
// time of one unit.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "qx/script/runtime.hpp"
#include "qx/sim/world.hpp"
#include "qx/testkit/mission_script.hpp"
#include "qx/testkit/sim_rules.hpp"
#include "qx/testkit/world256.hpp"

namespace {

using qx::script::Script;

struct Mix {
    const char* name;
    // Runs once, at the start, under the start budget.
    const char* setup;
    // The body of each of five handlers of the tick and the victory check (five, so that together they can
    // spend the tick's budget).
    const char* body;
};

constexpr Mix MIXES[] = {
    {"Loop", "", "while true do end"},
    {"Arithmetic", "", "local x = 1 while true do x = (x * 3 + 7) % 1000003 end"},
    {"Globals", "g = {a = 1}", "while true do g.a = g.a + 1 end"},
    {"Calls", "", "local function f(a) return a end while true do f(1) end"},
    {"Closures", "", "while true do local f = function() end end"},
    {"NewTables", "", "while true do local t = {} end"},
    {"Tables3", "", "while true do local t = {1, 2, 3} end"},
    {"TablesOnALiveHeap", "live = {} for i = 1, 80000 do live[i] = {i} end",
     "while true do local t = {1, 2, 3} end"},
    {"BigTableRewritten", "big = {} for i = 1, 150000 do big[i] = i end",
     "local k = 0 while true do k = k + 1 big[k % 150000 + 1] = {} end"},
    {"ShortStrings", "", "local i = 0 while true do i = i + 1 local s = 'k' .. i end"},
    {"LongConcat", "big = string.rep(string.rep('x', 1024), 1024)", "while true do local s = big .. 'y' end"},
    {"StringCompare", "a = string.rep(string.rep('x', 1024), 4096) b = a .. ''",
     "while true do local c = a < b end"},
    {"StringEquality",
     "a = string.rep(string.rep('x', 1024), 2048) b = string.rep(string.rep('x', 2048), 1024)",
     "while true do local c = a == b end"},
    {"NumberFromString", "digits = string.rep(string.rep('1', 1024), 1024)",
     "while true do pcall(math.floor, digits) end"},
    {"StringArithmetic", "digits = string.rep(string.rep('1', 1024), 1024)",
     "while true do pcall(function() return digits + 1 end) end"},
    {"Rep", "", "while true do string.rep('ab', 10000) end"},
    {"RepEmpty", "", "while true do string.rep('', 1000000) end"},
    {"Upper", "s = string.rep(string.rep('a', 1024), 256)", "while true do s:upper() end"},
    {"Reverse", "s = string.rep(string.rep('a', 1024), 256)", "while true do s:reverse() end"},
    {"Format", "s = string.rep('a', 1000)",
     "while true do string.format('%s %d %q %5.2f', s, 7, s, 1.5) end"},
    {"FormatLongFloat", "", "while true do string.format('%.99f', 1e308) end"},
    {"FormatFloats", "", "while true do string.format('%f %.99e %.99g', -1e308, 1e308, 1e-300) end"},
    {"FormatShortFloats", "", "while true do string.format('%5.2f %g %.14g', 1.5, 2.25, 1 / 3) end"},
    {"FormatPlaces", "t = {}", "while true do string.format('%s %p', t, t) end"},
    {"TableText", "t = {}", "while true do tostring(t) end"},
    {"Byte", "s = string.rep(string.rep('a', 1024), 64)", "while true do s:byte(1, -1) end"},
    {"PatternBacktrack", "s = string.rep('a', 4000)", "while true do s:find('.-.-.-b') end"},
    {"PatternExpand", "s = string.rep('a', 100000)", "while true do s:find('[ab]*$') end"},
    {"PatternClass", "s = string.rep('b', 100000) c = '[' .. string.rep('a', 3000) .. ']+'",
     "while true do s:find(c) end"},
    {"PatternBalance", "s = string.rep('(', 100000)", "while true do s:find('%b()') end"},
    {"PatternCapture", "s = string.rep('a', 100000) .. 'b'", "while true do s:find('(a*)%1b') end"},
    {"PlainFind", "s = string.rep('a', 1 << 20) n = string.rep('a', 1024) .. 'b'",
     "while true do s:find(n, 1, true) end"},
    {"Gsub", "s = string.rep('ab', 50000)", "while true do s:gsub('a', 'xy') end"},
    {"SortNumbers", "t = {} for i = 1, 100000 do t[i] = (i * 7919) % 1000 end",
     "while true do table.sort(t) end"},
    {"SortStrings", "t = {} p = string.rep('x', 200) for i = 1, 20000 do t[i] = p .. ((i * 7919) % 1000) end",
     "while true do table.sort(t) end"},
    {"SortWithFunction", "t = {} for i = 1, 100000 do t[i] = (i * 7919) % 1000 end",
     "while true do table.sort(t, function(a, b) return a > b end) end"},
    {"Insert", "t = {} for i = 1, 100000 do t[i] = i end",
     "while true do table.insert(t, 1, 0) table.remove(t, 1) end"},
    {"Move", "t = {} for i = 1, 100000 do t[i] = i end", "while true do table.move(t, 1, 100000, 2) end"},
    {"Concat", "t = {} for i = 1, 100000 do t[i] = 'ab' end", "while true do table.concat(t, ',') end"},
    {"Unpack", "t = {} for i = 1, 10000 do t[i] = i end", "while true do local a = {table.unpack(t)} end"},
    {"Varargs", "t = {} for i = 1, 10000 do t[i] = i end",
     "local function f(...) while true do local n = select('#', ...) end end f(table.unpack(t))"},
    {"NextSparse",
     "sparse = {} for i = 1, 1 << 19 do sparse[i] = i end for i = 1, (1 << 19) - 1 do sparse[i] = nil end",
     "while true do next(sparse) end"},
    {"CollidingKeys", "m = (1 << 15) - 1 t = {} for i = 1, 1 << 14 do t[i * m + 1000000000000] = true end",
     "local k = 0 while true do k = k + 1 local v = t[(k % 16384) * m + 1000000000001] end"},
    {"GrowAndCollect", "",
     "local keep = {} local i = 0 while true do i = i + 1 keep[i % 1000 + 1] = {i, i} end"},
    {"FailedAllocations", "junk = {} for i = 1, 230 do junk[i] = string.rep(string.rep('j', 1024), 64) end",
     "while true do pcall(string.rep, 'x', 1 << 24) end"},
    {"AllocationsAtTheLimit",
     "junk = {} for i = 1, 230 do junk[i] = string.rep(string.rep('j', 1024), 64) end",
     "while true do pcall(function() local t = {} for i = 1, 1e6 do t[i] = {} end end) end"},
    {"Xpcall", "", "while true do xpcall(error, function(m) return m end) end"},
    {"Errors", "", "while true do pcall(error, 'e') end"},
    {"NumberText", "", "local i = 0 while true do i = i + 1 local s = tostring(i) end"},
    // Large floats as text: the C library works out all of their some 300 digits.
    {"LargeFloatText", "x = 1e308 / 3", "while true do local s = tostring(x) end"},
    {"LargeFloatConcat", "x = 1e308 / 3", "while true do local s = x .. '' end"},
    {"LargeFloatFormatS", "x = 1e308 / 3", "while true do local s = string.format('%s', x) end"},
    {"LargeFloatFormatG", "x = 1e308 / 3", "while true do local s = string.format('%g', x) end"},
    {"LargeFloatFormatF", "x = 1e308 / 3", "while true do local s = string.format('%f', x) end"},
    {"MidFloatFormatE", "x = 1e100 / 3", "while true do local s = string.format('%.99e', x) end"},
    {"TinyFloatConcat", "x = 2 ^ -1070", "while true do local s = x .. '' end"},
    {"DarkSquares", "", "while true do Game.GetNumberOfSquaresWithDarkLand(1) end"},
    {"Explored", "Game.EnableLandExploredCheck(1)", "while true do Game.IsAlmostAllLandExplored() end"},
    {"GoodsAmount", "", "while true do Goods.Amount(1, 1) end"},
    {"LandOwned", "", "while true do Statistic.LandOwnedByPlayer(1) end"},
    {"FindAnyUnit", "", "while true do Game.FindAnyUnit(1, 128, 128, 200) end"},
    {"FindAnyUnitNear", "", "while true do Game.FindAnyUnit(1, 40, 40, 5) end"},
    {"AreaOwned", "", "while true do Game.IsAreaOwned(1, 128, 128, 200) end"},
    {"TreesInArea", "", "while true do Game.GetAmountOfTreesInArea(128, 128, 200) end"},
    {"VeskersAmount", "", "while true do Veskers.Amount(1, 1) end"},
    {"VeskersInArea", "", "while true do Veskers.AmountInArea(1, -1, 128, 128, 200) end"},
    {"BuildingsAmount", "", "while true do Buildings.Amount(1, 1, 2) end"},
    {"Connected", "",
     "while true do Map.AddReef(1, 1, 5) Map.DeleteReef(1, 1) Game.ArePlayerAreasConnected(1, 40, 40, 2, "
     "210, 40) end"},
    {"AddVeskers", "", "while true do Veskers.AddVeskers(128, 128, 1, 1, 1000) end"},
    {"AddFewVeskers", "",
     "local k = 0 while true do k = k + 1 Veskers.AddVeskers(k % 256, 100, 1, 1, 2) end"},
    {"KillVeskers", "",
     "local k = 0 while true do k = k + 1 Veskers.KillSelectableVeskers(-1, -1, k % 256, 128, 30, 1) end"},
    // A unit added and killed again: every kill removes someone.
    {"AddAndKill", "",
     "local k = 0 while true do k = k + 1 local x = 20 + k % 200 Veskers.AddVeskers(x, 60, 1, 1, 1) "
     "Veskers.KillSelectableVeskers(-1, -1, x, 60, 3, 0) end"},
    {"SetHealth", "", "while true do Veskers.SetHealthInArea(1, -1, 128, 128, 200, 5) end"},
    {"AddBuilding", "",
     "local k = 0 while true do k = k + 1 Buildings.AddBuilding(k % 256, (k // 256) % 256, 1, 1) end"},
    {"CrushBuilding", "", "local k = 0 while true do k = k + 1 Buildings.CrushBuilding(k) end"},
    {"AddPile", "",
     "local k = 0 while true do k = k + 1 Goods.AddPileEx(k % 256, (k // 256) % 256, 4, 1) end"},
    // Piles added at one place: each walks further out past the ones before.
    {"AddPileOnePlace", "", "while true do Goods.AddPileEx(128, 128, 4, 1) end"},
    // Every land cell the spiral reaches from the place holds a pile: each call walks the whole spiral.
    {"AddPileNoRoom", "for y = 88, 168 do for x = 88, 168 do Goods.AddPileEx(x, y, 4, 1) end end",
     "while true do Goods.AddPileEx(128, 128, 4, 1) end"},
    {"CastSpell", "", "local k = 0 while true do k = k + 1 Magic.CastSpell(1, -1, k % 8, 128, 128) end"},
    {"ResetFog", "", "while true do Game.ResetFogging() end"},
    {"PlayersLost", "", "while true do Game.DefaultPlayersLostCheck() end"},
    {"GameEndCheck", "", "while true do Game.DefaultGameEndCheck('a', 'b') end"},
    {"DeleteObjects", "", "while true do Map.DeleteDecoObject(128, 128, 74) end"},
    {"AddObject", "",
     "local k = 0 while true do k = k + 1 Map.AddDecoObject(k % 256, (k // 256) % 256, 5) end"},
    // Objects that block their cell and its neighbours (BLOCKING_OBJECT), placed and taken away again: the
    // regions follow each change, and the world's next tick finds nothing left to renumber.
    {"AddBlockingObject", "",
     "local k = 0 while true do k = k + 1 Map.AddDecoObject((k * 7) % 256, (k // 37 * 7) % 256, 6) end"},
    {"AddAndDeleteBlockingObject", "",
     "local k = 0 while true do k = k + 1 local x, y = (k * 7) % 256, (k // 37 * 7) % 256 "
     "Map.AddDecoObject(x, y, 6) Map.DeleteReef(x, y) end"},
    // The same on the map's right and bottom edges, each object placed before the one before it goes.
    {"BlockingObjectsAlongTheEdges", "",
     "local k = 0 while true do k = k + 1 local a, b = (k * 3) % 256, (k * 3 - 3) % 256 "
     "Map.AddDecoObject(255, a, 6) Map.DeleteReef(255, b) Map.AddDecoObject(a, 255, 6) "
     "Map.DeleteReef(b, 255) end"},
    // Objects that block the cells within 3 (WIDE_OBJECT), each placed so that it touches the one before,
    // which then goes.
    {"WideObjectsTouching", "",
     "local k = 0 while true do k = k + 1 local x, y = 12 + (k * 7) % 231, 12 + (k // 33 * 9) % 231 "
     "Map.AddDecoObject(x, y, 7) Map.DeleteReef(x - 7, y) end"},
    {"FerryCargo", "", "while true do Vehicles.GetFerryCargoInArea(1, 128, 128, 200) end"},
    {"KillVehicles", "", "while true do Vehicles.KillVehicles(-1, -1, 128, 128, 200) end"},
    {"NewSquad", "", "while true do AI.NewSquad(1, 7) end"},
    {"Effects", "", "while true do Effects.AddEffect(1, 0, 10, 10, 5) end"},
    {"TextArguments", "blank = string.rep(' ', 4000) .. '1'",
     "while true do Game.Random(blank) Game.ShowText(blank) end"},
    {"WeakKeys",
     "weak = setmetatable({}, {__mode = 'k'}) chain = {} local k = chain for i = 1, 50000 do local n = {} "
     "weak[k] = n k = n end",
     "local keep = {} local i = 0 while true do i = i + 1 keep[i % 1000 + 1] = {i, i} end"},
};

// The thread's own time, which the machine's other work does not stretch.
double thread_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The script made of `source` and started in `w`; nothing, with the benchmark skipped, when it cannot be
// made or its start reports anything (only the start's reports: the ticks report the budget every time).
std::unique_ptr<Script> started(benchmark::State& state, qx::sim::World& w, std::string_view name,
                                std::string_view source) {
    auto created = Script::create({}, std::string(name), {source.begin(), source.end()});
    if (!created) {
        state.SkipWithError("no script");
        return nullptr;
    }
    {
        const qx::script::runtime::WorldScope scope(&w);
        (*created)->start(true);
    }
    if (!(*created)->registry().messages.empty()) {
        state.SkipWithError((*created)->registry().messages.front().c_str());
        return nullptr;
    }
    return std::move(*created);
}

// The object the mixes place that blocks its cell and the six around it (the cells nearer than 2), and one
// that blocks the cells nearer than 4.
constexpr std::uint8_t BLOCKING_OBJECT = 6;
constexpr std::uint8_t WIDE_OBJECT = 7;

void BM_ScriptBudget_Map256_Veskers2000(benchmark::State& state, const Mix* mix) {
    qx::sim::World w = qx::testkit::world256();
    {
        auto rules = std::make_shared<qx::sim::Rules>(*w.rules);
        rules->blocking[BLOCKING_OBJECT] = 2;
        rules->blocking[WIDE_OBJECT] = 4;
        w.rules = std::move(rules);
    }
    // Regions current at the start, so that each tick renumbers only what its own changes left.
    w.update_regions();
    std::string source = std::string(mix->setup) + "\nfunction register_functions()\n  for i = 1, 5 do\n" +
                         "    local f = function() " + mix->body + " end\n" +
                         "    reg_func(f); request_events(f, 4, 3)\n  end\nend\n";
    const auto script = started(state, w, "bench", source);
    if (!script) return;
    Script& s = *script;
    const qx::sim::World start = w.clone();
    std::int64_t units = 0;
    double slowest = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Each tick on the same world: additions are capped, but a world grown by earlier ticks costs more.
        w = start.clone();
        const std::int64_t before = s.registry().instructions;
        state.ResumeTiming();
        const double begin = thread_ms();
        s.tick(w);
        s.victory_check(w);
        // What the script's changes leave to the world's next tick: the regions renumbered over the map.
        w.update_regions();
        slowest = std::max(slowest, thread_ms() - begin);
        units += s.registry().instructions - before;
    }
    const double ticks = static_cast<double>(state.iterations());
    // The slowest single tick, in the thread's own time: the collector's work falls unevenly on ticks, and
    // the first ticks of a script that grows its heap touch fresh pages.
    state.counters["slowest_ms"] = slowest;
    state.counters["units_per_tick"] = static_cast<double>(units) / ticks;
    state.counters["ms_per_tick"] =
        benchmark::Counter(ticks / 1000, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["ns_per_unit"] = benchmark::Counter(
        static_cast<double>(units) / 1e9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

const int registered = [] {
    for (const Mix& m : MIXES) {
        // With repetitions, the fastest run is the one least disturbed by the machine's other work.
        benchmark::RegisterBenchmark((std::string("BM_ScriptBudget_Map256_Veskers2000/") + m.name).c_str(),
                                     BM_ScriptBudget_Map256_Veskers2000, &m)
            ->Unit(benchmark::kMillisecond)
            ->ComputeStatistics("min", [](const std::vector<double>& v) {
                return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end());
            });
    }
    return 0;
}();

// The other side of the budget: a typical mission script (units and areas looked up around places, piles and
// units added, table keys, a sort and `Vars`) on a 512 x 512 world with 8 players, 8,000 veskers and 500
// piles, tick after tick while the world grows by what it adds. Counters: the most units one tick spent, that
// as a share of one handler call's budget (`CALL_BUDGET`, the bound this script meets first), the reports of
// a met budget (goal 0), the first tick that met it, and the piles at the end.
void BM_ScriptMission_Map512_Units8000(benchmark::State& state) {
    qx::sim::World w = qx::testkit::crowded_mission_world();
    const std::string_view source = qx::testkit::MISSION_SCRIPT;
    const auto script = started(state, w, "mission", source);
    if (!script) return;
    Script& s = *script;
    std::int64_t most = 0;
    std::uint64_t tick = 1;
    std::uint64_t first_report = 0;
    for (auto _ : state) {
        w.tick = ++tick;
        const std::int64_t before = s.registry().instructions;
        s.tick(w);
        most = std::max(most, s.registry().instructions - before);
        if (!s.registry().messages.empty() && first_report == 0) first_report = tick;
    }
    state.counters["first_report_tick"] = static_cast<double>(first_report);
    state.counters["piles"] = static_cast<double>(w.stacks.size());
    state.counters["most_units_per_tick"] = static_cast<double>(most);
    state.counters["most_call_budget_share"] =
        static_cast<double>(most) / static_cast<double>(qx::script::CALL_BUDGET);
    state.counters["reports"] = static_cast<double>(s.registry().messages.size());
    state.counters["ms_per_tick"] =
        benchmark::Counter(static_cast<double>(state.iterations()) / 1000,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// Enough ticks for many of the collector's cycles and a world grown by what the script adds.
BENCHMARK(BM_ScriptMission_Map512_Units8000)->Unit(benchmark::kMillisecond)->Iterations(2000);

}  // namespace

// The area index the scripts' area calls read, built anew over the crowded world's 8,000 veskers (after a
// change of the table) and its 3,000 piles (after one went): what a build charged at one unit an entry
// takes. Counter: ns per entry filed (a unit of the budget stands for about 4.7 ns).
void BM_AreaIndex_Build_Map512_Units8000(benchmark::State& state) {
    qx::sim::World w = qx::testkit::crowded_mission_world();
    for (std::uint16_t i = 0; i < 2500; ++i)
        w.add_stack(4, 3,
                    {static_cast<std::uint16_t>(10 + i % 490), static_cast<std::uint16_t>(13 + i / 490 * 7)},
                    0);
    const bool piles = state.range(0) == 1;
    std::uint64_t filed = 0;
    for (auto _ : state) {
        if (piles) {
            // The last pile leaves before each build and comes back after, so that each build finds the
            // table at another version than the last.
            const qx::sim::Stack gone = w.stacks.back();
            w.stacks.pop_back();
            filed += w.index_piles().filed;
            w.stacks.push_back(gone);
        } else {
            w.veskers[0].hurt = 0;
            filed += w.index_veskers().filed;
        }
    }
    state.counters["ns_per_entry"] = benchmark::Counter(
        static_cast<double>(filed) / 1e9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_AreaIndex_Build_Map512_Units8000)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

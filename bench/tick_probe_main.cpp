// The computer players' worlds of the AI benchmarks (ai_bench.cpp), ticked outside the benchmark library so
// that a profiler can count what a tick costs: the world is warmed up as there, then ticked N times with the
// computer players' driver run apart from the rest of the tick. Under callgrind (started with
// --instr-atstart=no) only those N ticks are counted, `World::step` and `World::ai_step` apart. The program
// prints the time per tick, the computer players' share of it, the state hash after the last tick (two
// builds that play alike print the same) and what the carriers' memo of land pieces cost. Run it from a
// release build:
//   qx_tick_probe [map256 | map512 | map512-stone] [TICKS]   (map512-stone and 1,000 ticks by default)

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_STOP_INSTRUMENTATION
#endif

#include "qx/sim/world.hpp"
#include "qx/testkit/ai_world.hpp"

namespace {

using qx::sim::World;
using qx::sim::grid::Pos;

struct Setup {
    qx::testkit::ai_kit::AiMapOptions map;
    std::vector<std::uint8_t> races;
    std::uint64_t warm_up;
};

// As BM_Tick_Ai_Map256_Computers4, BM_Tick_Ai_Map512_Computers8 and its world with enough stone.
Setup setup(std::string_view name) {
    if (name == "map256")
        return {{.side = 256, .castles = {Pos{64, 64}, Pos{192, 64}, Pos{64, 192}, Pos{192, 192}}},
                {0, 1, 2, 0},
                20000};
    Setup s{{.side = 512,
             .castles = {Pos{64, 96}, Pos{192, 64}, Pos{320, 96}, Pos{448, 64}, Pos{64, 352}, Pos{192, 416},
                         Pos{320, 352}, Pos{448, 416}}},
            {0, 1, 2, 0, 1, 2, 0, 1},
            30000};
    s.map.rich_stone = name == "map512-stone";
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view name = argc > 1 ? argv[1] : "map512-stone";
    if (name != "map256" && name != "map512" && name != "map512-stone") {
        std::fprintf(stderr, "usage: qx_tick_probe [map256 | map512 | map512-stone] [TICKS]\n");
        return 2;
    }
    const std::uint64_t ticks = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1000;
    const Setup s = setup(name);
    World w = qx::testkit::ai_kit::ai_world(s.map, s.races);
    for (std::uint64_t t = 0; t < s.warm_up; ++t)
        w.step();
    const std::uint64_t warm_start_overs = w.foot_memo.start_overs, warm_numberings = w.foot_memo.numberings;
    double tick_ns = 0, ai_ns = 0;
    CALLGRIND_START_INSTRUMENTATION;
    for (std::uint64_t t = 0; t < ticks; ++t) {
        qx::testkit::ai_kit::timed_tick(w, tick_ns, ai_ns);
    }
    CALLGRIND_STOP_INSTRUMENTATION;
    const double n = static_cast<double>(ticks == 0 ? 1 : ticks);
    std::printf(
        "%s: %llu ticks after %llu, %.1f us a tick (the rest %.1f, the computer players %.1f), "
        "computer players' share %.1f %%, state hash %016llx\n",
        std::string(name).c_str(), static_cast<unsigned long long>(ticks),
        static_cast<unsigned long long>(s.warm_up), (tick_ns + ai_ns) / n / 1000, tick_ns / n / 1000,
        ai_ns / n / 1000, tick_ns + ai_ns > 0 ? 100.0 * ai_ns / (tick_ns + ai_ns) : 0.0,
        static_cast<unsigned long long>(w.state_hash()));
    std::printf(
        "carriers' memo: %llu fresh starts and %llu numberings of a player's land in the warm-up, %llu "
        "and %llu after it\n",
        static_cast<unsigned long long>(warm_start_overs), static_cast<unsigned long long>(warm_numberings),
        static_cast<unsigned long long>(w.foot_memo.start_overs - warm_start_overs),
        static_cast<unsigned long long>(w.foot_memo.numberings - warm_numberings));
    return 0;
}

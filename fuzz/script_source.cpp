#include <memory>
#include <vector>

#include "input.hpp"
#include "qx/script/runtime.hpp"
#include "script_fuzz.hpp"

// Any text as a map's script: made, started for a new game, ticked, saved, restored from the save and
// ticked again, every operation within its time.
QX_FUZZ_TARGET(in) {
    using namespace qx;
    sim::World world = fuzz::script_world();
    auto script = script::Script::create(fuzz::script_names(), "fuzz", {in.begin(), in.end()});
    if (!script) return;
    fuzz::watched("start", fuzz::START_LIMIT, [&] {
        const script::runtime::WorldScope scope(&world);
        (*script)->start(true);
    });
    for (std::uint64_t t = 1; t <= 3; ++t) {
        world.tick = t;
        fuzz::watched("tick", fuzz::TICK_LIMIT, [&] { (*script)->tick(world); });
        fuzz::watched("victory check", fuzz::TICK_LIMIT, [&] { (*script)->victory_check(world); });
    }
    std::optional<sim::script::SavedScript> saved;
    fuzz::watched("save", fuzz::TICK_LIMIT, [&] { saved = (*script)->saved(); });
    if (!saved) return;
    std::unique_ptr<script::Script> restored;
    fuzz::watched("restore", fuzz::START_LIMIT, [&] {
        auto r = script::Script::restore(fuzz::script_names(), *saved, world);
        if (r) restored = std::move(*r);
    });
    if (!restored) return;
    world.tick = 4;
    fuzz::watched("tick after a restore", fuzz::TICK_LIMIT, [&] { restored->tick(world); });
}

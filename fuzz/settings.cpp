#include "input.hpp"
#include "qx/game/config.hpp"

// The settings file: what the program reads back from a file it wrote is what it read the first time (a CR
// kept inside a key once made the file gain a second entry the next load never read).
QX_FUZZ_TARGET(in) {
    const qx::game::GameSettings first = qx::game::config::parse(qx::fuzz::text(in));
    const qx::game::GameSettings again = qx::game::config::parse(qx::game::config::text(first));
    if (again.entries != first.entries) __builtin_trap();
    qx::game::Options options;
    qx::audio::Settings audio;
    first.apply(options, audio);
}

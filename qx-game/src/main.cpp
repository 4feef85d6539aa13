// The program `qx`.
#include <cstdio>
#include <exception>

#include <fmt/format.h>

#include "qx/game/entry.hpp"
#include "qx/game/platform/process.hpp"

int main() {
    // A fault that escapes the game (a loaded world that breaks an invariant) is reported as an error
    // instead of ending the program without a word.
    try {
        const auto args = qx::game::platform::process_arguments();
        return qx::game::entry::main(args);
    } catch (const std::exception& e) {
        fmt::print(stderr, "Error: {}\n", e.what());
    } catch (...) {
        fmt::print(stderr, "Error: unknown failure\n");
    }
    std::fflush(stderr);
    return 1;
}

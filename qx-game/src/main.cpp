// The program `qx`.
#include "qx/game/entry.hpp"
#include "qx/game/platform/process.hpp"

int main() {
    const auto args = qx::game::platform::process_arguments();
    return qx::game::entry::main(args);
}

// Test helper of the save tests: writes the same world as save after save under the names "n0", "n1", ...
// to the path given, COUNT times, so that a test can kill it at any point of a write.
// Usage: qx_save_writer PATH COUNT SEED

#include <cstdio>
#include <cstdlib>
#include <string>

#include "qx/net/savegame.hpp"
#include "qx/testkit/world_builder.hpp"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("usage: qx_save_writer PATH COUNT SEED\n", stderr);
        return 2;
    }
    const std::filesystem::path path = argv[1];
    const long count = std::strtol(argv[2], nullptr, 10);
    const auto seed = std::strtoull(argv[3], nullptr, 10);
    const qx::sim::World world = qx::testkit::random_world(
        {.side = 96, .players = 2, .veskers = 200, .buildings = 20, .stacks = 20, .smooth_layers = true},
        seed);
    qx::net::savegame::Header header;
    header.engine = "0.1.1";
    header.map = "map/multiplayer/x.map";
    header.tick = world.tick;
    for (long i = 0; i < count; ++i) {
        header.name = "n" + std::to_string(i);
        if (auto written = qx::net::savegame::write(path, header, world); !written) {
            std::fprintf(stderr, "%s\n", written.error().to_string().c_str());
            return 1;
        }
    }
    return 0;
}

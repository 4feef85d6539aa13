// qx_net_folder DIR: writes the test kit's synthetic game with the maps "map/multiplayer/lan8.map" (64 x 64)
// and "map/multiplayer/lan8big.map" (512 x 512) of eight start positions into DIR and prints the key its
// maps are enciphered with, for the LAN runs of the program in scripts/ (scripts/net-play.sh,
// scripts/net-bench.sh).

#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string_view>

#include <fmt/format.h>

#include "qx/testkit/fixtures.hpp"
#include "qx/testkit/map_writer.hpp"
#include "qx/testkit/synthetic_game.hpp"

namespace {

// 64 x 64 cells of ground 20, the players in two rows of four.
qx::testkit::MapDesc lan8_map() {
    qx::testkit::MapDesc d(64);
    d.landscape.fill(1, 20);
    for (std::uint32_t i = 0; i < 8; ++i)
        d.players.push_back({0, 8 + 16 * (i % 4), 16 + 32 * (i / 4), fmt::format("Spieler {}", i + 1)});
    return d;
}

// 512 x 512 cells for a big game of eight, the players spread over it with 250 veskers each: its save
// points are larger than one message can carry, as a real game of that size has them.
qx::testkit::MapDesc lan8big_map() {
    qx::testkit::MapDesc d(512);
    d.landscape.fill(1, 20);
    for (std::uint32_t i = 0; i < 8; ++i)
        d.players.push_back({0, 64 + 128 * (i % 4), 128 + 256 * (i / 4), fmt::format("Spieler {}", i + 1)});
    for (std::uint32_t i = 0; i < 2'000; ++i) {
        const std::uint32_t p = i % 8;
        const std::uint32_t k = i / 8;
        d.veskers.push_back(
            qx::formats::MapVesker{static_cast<std::uint16_t>(d.players[p].x - 10 + k % 20),
                                   static_cast<std::uint16_t>(d.players[p].y - 12 + k / 20 * 2), 1,
                                   static_cast<std::uint8_t>(p + 1)});
    }
    return d;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        if (argc != 2 || std::string_view(argv[1]).starts_with("-")) {
            fmt::print(stderr, "usage: qx_net_folder DIR\n");
            return 2;
        }
        qx::testkit::DataFolderBuilder folder;
        qx::testkit::add_synthetic_game(folder, {});
        folder.file("Map/multiplayer/lan8.map", qx::testkit::write_map(lan8_map()));
        folder.file("Map/multiplayer/lan8big.map", qx::testkit::write_map(lan8big_map()));
        folder.write(std::filesystem::path(argv[1]));
        fmt::print("QX_MAP_KEY={}\n", qx::testkit::map_key_hex(qx::testkit::TEST_MAP_KEY));
    } catch (const std::exception& e) {
        fmt::print(stderr, "Error: {}\n", e.what());
        return 1;
    }
    return 0;
}

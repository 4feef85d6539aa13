// qx_synth_folder DIR: writes the test kit's synthetic game into DIR and prints the key its maps are
// enciphered with, for runs of the program without classic game data.

#include <cstdio>
#include <exception>
#include <filesystem>

#include <fmt/format.h>

#include "qx/testkit/map_writer.hpp"
#include "qx/testkit/synthetic_game.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        fmt::print(stderr, "usage: qx_synth_folder DIR\n");
        return 2;
    }
    try {
        qx::testkit::DataFolderBuilder folder;
        const auto game = qx::testkit::add_synthetic_game(folder);
        folder.write(std::filesystem::path(argv[1]));
        fmt::print("QX_MAP_KEY={}\n", qx::testkit::map_key_hex(game.key));
    } catch (const std::exception& e) {
        fmt::print(stderr, "Error: {}\n", e.what());
        return 1;
    }
    return 0;
}

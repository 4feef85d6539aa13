// qx_synth_folder [--hd] DIR: writes the test kit's synthetic game into DIR and prints the key its maps are
// enciphered with, for runs of the program without classic game data.

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string_view>

#include <fmt/format.h>

#include "qx/testkit/map_writer.hpp"
#include "qx/testkit/synthetic_game.hpp"

int main(int argc, char** argv) {
    const bool hd = argc == 3 && std::string_view(argv[1]) == "--hd";
    if (argc != 2 && !hd) {
        fmt::print(stderr, "usage: qx_synth_folder [--hd] DIR\n");
        return 2;
    }
    try {
        qx::testkit::DataFolderBuilder folder;
        const auto game = qx::testkit::add_synthetic_game(folder, {.hd = hd});
        folder.write(std::filesystem::path(argv[argc - 1]));
        fmt::print("QX_MAP_KEY={}\n", qx::testkit::map_key_hex(game.key));
    } catch (const std::exception& e) {
        fmt::print(stderr, "Error: {}\n", e.what());
        return 1;
    }
    return 0;
}

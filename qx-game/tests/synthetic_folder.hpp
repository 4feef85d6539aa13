#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "qx/assets/installation.hpp"
#include "qx/testkit/fixtures.hpp"
#include "qx/testkit/hud_gui.hpp"
#include "qx/testkit/map_writer.hpp"
#include "qx/testkit/synthetic_game.hpp"

// The synthetic installation folder the game's suites share: the test kit's game with the suite's extra
// maps beside its two, written once per suite.
namespace qx::game::test {

// A map file of the folder: its path below the folder and its contents.
using ExtraMap = std::pair<std::string, testkit::MapDesc>;

// 16 x 16 cells of ground 20, without players.
inline testkit::MapDesc flat_map16() {
    testkit::MapDesc d(16);
    d.landscape.fill(1, 20);
    return d;
}

class SyntheticFolder {
  public:
    // With `hud`, the interface's screens, images and texts of the test kit too.
    explicit SyntheticFolder(const std::vector<ExtraMap>& maps = {}, const testkit::SyntheticOptions& options = {},
                             bool hud = false) {
        testkit::DataFolderBuilder folder;
        game_ = testkit::add_synthetic_game(folder, options);
        if (hud) testkit::add_synthetic_hud(folder);
        for (const auto& [path, desc] : maps)
            folder.file(path, testkit::write_map(desc));
        folder.write(dir_.path());
    }

    const std::filesystem::path& path() const { return dir_.path(); }
    const testkit::SyntheticGame& game() const { return game_; }
    // The folder opened without HD graphics.
    assets::Installation install() const {
        auto inst = assets::Installation::open_with_hd(dir_.path(), assets::HdSource::off());
        EXPECT_TRUE(inst) << inst.error().to_string();
        return std::move(*inst);
    }

  private:
    testkit::TempDir dir_;
    testkit::SyntheticGame game_;
};

}  // namespace qx::game::test

/*
 * Writes one synthetic game to a temporary folder before a suite's first test, then lets each test
 * open that folder afresh or load a map scene from it.
 */
#pragma once

#include <memory>

#include <gtest/gtest.h>

#include "qx/render/scene.hpp"
#include "qx/sim/core/setup.hpp"
#include "qx/testkit/fixtures.hpp"
#include "qx/testkit/map_writer.hpp"
#include "qx/testkit/synthetic_game.hpp"

namespace qx::render::test {

// The synthetic game, written once for the suite, and the scenes of its maps.
class SyntheticGameSuite : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = std::make_unique<testkit::TempDir>();
        testkit::DataFolderBuilder folder;
        game_ = std::make_unique<testkit::SyntheticGame>(testkit::add_synthetic_game(folder));
        // The builder is local, so the files must reach the disk before this function returns.
        folder.write(dir_->path());
    }
    static void TearDownTestSuite() {
        // Static members would otherwise last until the program exits.
        game_.reset();
        dir_.reset();
    }

    static assets::Installation install() {
        auto inst = assets::Installation::open_with_hd(dir_->path(), assets::HdSource::off());
        EXPECT_TRUE(inst) << inst.error().to_string();
        return std::move(*inst);
    }
    static scene::MapScene scene64() {
        // Stays alive until the result has been moved out, so it spans the whole load.
        const testkit::ScopedMapKey key;
        auto s = scene::MapScene::load_setup(install(), game_->map64, sim::Setup{});
        EXPECT_TRUE(s) << s.error().debug();
        return std::move(*s);
    }

    static inline std::unique_ptr<testkit::TempDir> dir_;
    static inline std::unique_ptr<testkit::SyntheticGame> game_;
};

}  // namespace qx::render::test

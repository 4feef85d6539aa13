#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_window.hpp"
#include "qx/game/app.hpp"
#include "qx/render/scene.hpp"
#include "qx/testkit/env_guard.hpp"
#include "qx/testkit/fixtures.hpp"
#include "qx/testkit/map_writer.hpp"
#include "qx/testkit/synthetic_game.hpp"
#include "recorder.hpp"

// The application without a window system: a window whose frames are a headless device's textures, a loop
// that records its control flow, a clock the test moves, the audio on the test recorder and the
// diagnostic lines collected.
namespace qx::game::test {

struct ManualClock {
    Instant t = Instant{} + std::chrono::hours(1);
    Clock clock() {
        return [this] { return t; };
    }
    void advance(std::chrono::nanoseconds d) { t += d; }
};

// The synthetic game with three more maps: 16 x 16 without players, with a map script, and with a script
// that does not compile.
class AppSuite : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = std::make_unique<testkit::TempDir>();
        testkit::DataFolderBuilder folder;
        game_ = std::make_unique<testkit::SyntheticGame>(testkit::add_synthetic_game(folder));
        testkit::MapDesc empty(16);
        empty.landscape.fill(1, 20);
        folder.file("Map/multiplayer/empty16.map", testkit::write_map(empty));
        testkit::MapDesc scripted(16);
        scripted.landscape.fill(1, 20);
        scripted.players = {formats::MapPlayer{0, 8, 8, "A"}};
        scripted.script = "answer = 42\n";
        folder.file("Map/multiplayer/script16.map", testkit::write_map(scripted));
        folder.write(dir_->path());
    }
    static void TearDownTestSuite() {
        game_.reset();
        dir_.reset();
    }

    static assets::Installation install() {
        auto inst = assets::Installation::open_with_hd(dir_->path(), assets::HdSource::off());
        EXPECT_TRUE(inst) << inst.error().to_string();
        return std::move(*inst);
    }
    static std::vector<std::string> maps() {
        return {game_->map64, game_->map16, "map/multiplayer/empty16.map", "map/multiplayer/script16.map"};
    }

    // An application on the synthetic game with the audio on the recorder (unless muted).
    App make(Args args = {}, std::size_t map_index = 0) {
        AppEnv env;
        env.clock = time.clock();
        env.audio = [this] {
            audio::Environment e;
            e.facility = audio::test::recorder(recording);
            e.clock = time.clock();
            e.log = [this](std::string_view line) { lines.emplace_back(line); };
            return e;
        };
        env.log = [this](std::string_view line) { lines.emplace_back(line); };
        return App::make(install(), maps(), map_index, std::move(args), std::move(env));
    }
    // The application resumed in the fake loop: the map at `map_index` runs.
    App started(Args args = {}, std::size_t map_index = 0) {
        App app = make(std::move(args), map_index);
        app.resumed(loop);
        EXPECT_TRUE(app.scene.has_value());
        return app;
    }
    // One frame `dt` after the last.
    void frame(App& app, std::chrono::nanoseconds dt) {
        time.advance(dt);
        app.redraw();
    }
    std::size_t count_lines(std::string_view prefix) const {
        std::size_t n = 0;
        for (const auto& l : lines)
            if (l.starts_with(prefix)) ++n;
        return n;
    }

    testkit::TempDir config_dir;
    testkit::EnvGuard config_env{"QX_CONFIG_DIR", config_dir.path().string()};
    testkit::EnvGuard no_hd{"QX_NO_HD", std::nullopt};
    render::scene::ScopedHd hd;
    testkit::ScopedMapKey key;
    ManualClock time;
    std::shared_ptr<audio::test::Recording> recording = std::make_shared<audio::test::Recording>();
    std::vector<std::string> lines;
    FakeLoop loop;

    static inline std::unique_ptr<testkit::TempDir> dir_;
    static inline std::unique_ptr<testkit::SyntheticGame> game_;
};

}  // namespace qx::game::test

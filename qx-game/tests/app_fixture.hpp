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
#include "recorder.hpp"
#include "synthetic_folder.hpp"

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

// The synthetic game with two more maps of 16 x 16: one without players, one with a player and a map
// script.
class AppSuite : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        testkit::MapDesc scripted = flat_map16();
        scripted.players = {formats::MapPlayer{0, 8, 8, "A"}};
        scripted.script = "answer = 42\n";
        folder_ = std::make_unique<SyntheticFolder>(std::vector<ExtraMap>{
            {"Map/multiplayer/empty16.map", flat_map16()}, {"Map/multiplayer/script16.map", scripted}});
    }
    static void TearDownTestSuite() { folder_.reset(); }

    static const testkit::SyntheticGame& game() { return folder_->game(); }
    static assets::Installation install() { return folder_->install(); }
    static std::vector<std::string> maps() {
        return {game().map64, game().map16, "map/multiplayer/empty16.map", "map/multiplayer/script16.map"};
    }

    // An application on the synthetic game with the audio on the recorder (unless muted), without the
    // intro unless `intro` is set.
    App make(Args args = {}, std::size_t map_index = 0) {
        if (!intro) args.no_intro = true;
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
    bool intro = false;

    static inline std::unique_ptr<SyntheticFolder> folder_;
};

}  // namespace qx::game::test

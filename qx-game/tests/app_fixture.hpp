#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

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

class FakeWindow final : public Window {
  public:
    FakeWindow(std::uint32_t width, std::uint32_t height, double scale)
        : width_(width), height_(height), scale_(scale) {}

    SurfaceCapabilities capabilities() const override {
        return {{SurfaceFormat::Rgba8Unorm}, {AlphaMode::Opaque}};
    }
    void configure(const SurfaceConfig& config) override { configs.push_back(config); }
    Acquire acquire() override { return next_acquire; }
    render::gpu::TextureView frame_view(render::gpu::Device& device, const SurfaceConfig& config) override {
        if (!frame.valid() || frame.width() != config.width || frame.height() != config.height) {
            auto made = device.create_texture({"window frame", config.width, config.height});
            EXPECT_TRUE(made) << made.error().text;
            frame = std::move(*made);
        }
        return frame.view();
    }
    void pre_present() override {}
    void present() override { ++presents; }
    void set_title(std::string_view title) override { title_ = title; }
    std::string title() const override { return title_; }
    std::pair<std::uint32_t, std::uint32_t> inner_size() const override { return {width_, height_}; }
    double scale_factor() const override { return scale_; }
    void request_redraw() override { ++redraws; }
    void request_inner_size(std::uint32_t width, std::uint32_t height) override {
        requested_sizes.emplace_back(width, height);
    }
    Result<Gpu> make_gpu() override { return Gpu::headless(); }

    void resize(std::uint32_t width, std::uint32_t height) {
        width_ = width;
        height_ = height;
    }

    Acquire next_acquire = Acquire::Delivered;
    std::vector<SurfaceConfig> configs;
    render::gpu::Texture frame;
    std::uint32_t presents = 0;
    std::uint32_t redraws = 0;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> requested_sizes;

  private:
    std::uint32_t width_, height_;
    double scale_;
    std::string title_;
};

class FakeLoop final : public EventLoop {
  public:
    Result<std::unique_ptr<Window>> create_window(const WindowAttributes& a) override {
        attributes = a;
        if (fail) return std::unexpected(Error::msg("no display"));
        auto w = std::make_unique<FakeWindow>(static_cast<std::uint32_t>(a.width * scale),
                                              static_cast<std::uint32_t>(a.height * scale), scale);
        window = w.get();
        return w;
    }
    void exit() override { exited = true; }
    void poll() override { polling = true; }
    void wait_until(Instant instant) override {
        polling = false;
        until = instant;
    }

    double scale = 1;
    bool fail = false;
    std::optional<WindowAttributes> attributes;
    FakeWindow* window = nullptr;
    bool exited = false;
    bool polling = false;
    std::optional<Instant> until;
};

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

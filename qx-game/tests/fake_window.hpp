/*
 * Takes the place of the window system, so that tests can run the application without a display.
 * The loop makes the window on request, hands its ownership over and keeps a plain pointer; the
 * application then calls both, and tests read the calls back from public fields. Tests steer it by
 * setting the next acquire result, the size or the failure flag first.
 */
#pragma once

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qx/game/app.hpp"

// A window without a window system for the tests and benchmarks: its frames are textures of a headless
// device, and a loop that records the control flow it is given.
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
    // The texture is kept between frames and made again when the configured size changes; the
    // configuration decides, not inner_size. A device that cannot make it ends the process, since
    // the return type has no room for an error.
    render::gpu::TextureView frame_view(render::gpu::Device& device, const SurfaceConfig& config) override {
        if (!frame.valid() || frame.width() != config.width || frame.height() != config.height) {
            auto made = device.create_texture({"window frame", config.width, config.height});
            if (!made) std::abort();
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
    void set_cursors(const std::map<cursor::Shape, cursor::Image>& images) override {
        cursor_sets.push_back(images.size());
    }
    void show_cursor(cursor::Shape shape) override { cursors.push_back(shape); }

    // Changes what inner_size reports and nothing more: no event is sent, and the frame keeps its
    // size until a new configuration reaches frame_view.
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
    std::vector<std::size_t> cursor_sets;  // the number of images each time
    std::vector<cursor::Shape> cursors;    // the shapes shown, in order

  private:
    std::uint32_t width_, height_;
    double scale_;
    std::string title_;
};

class FakeLoop final : public EventLoop {
  public:
    // The attributes are recorded before the failure check, so a refused request can still be
    // inspected. Size times scale is cut to whole pixels: 101 at 1.5 gives 151.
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
    // Not owned: it dangles once the application destroys its window.
    FakeWindow* window = nullptr;
    bool exited = false;
    bool polling = false;
    // Keeps the last deadline even after poll, so read it together with polling.
    std::optional<Instant> until;
};

}  // namespace qx::game::test

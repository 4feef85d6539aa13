#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "qx/game/app.hpp"

struct SDL_Window;
struct SDL_Cursor;

// The window layer on SDL2: one OpenGL 3.3 core window whose default framebuffer is the application's
// surface, and SDL's event loop mapped onto the application's callbacks.
namespace qx::game::platform {

class SdlWindow;

class SdlLoop final : public EventLoop {
  public:
    // Starts SDL's video part. Error: "cannot start the window system" with SDL's reason.
    static Result<std::unique_ptr<SdlLoop>> open();
    ~SdlLoop() override;
    SdlLoop(const SdlLoop&) = delete;
    SdlLoop& operator=(const SdlLoop&) = delete;

    // `resumed` once, then events, redraws and `about_to_wait` until the application exits the loop.
    void run(App& app);
    // One round: `resumed` the first time, every queued event, a requested redraw, then `about_to_wait`;
    // sleeps as the control flow says only when `wait` is set (tests step the loop without sleeping).
    void step(App& app, bool wait);

    Result<std::unique_ptr<Window>> create_window(const WindowAttributes& attributes) override;
    void exit() override { exited_ = true; }
    void poll() override { polling_ = true; }
    void wait_until(Instant instant) override {
        polling_ = false;
        until_ = instant;
    }

    bool exited() const { return exited_; }
    bool polling() const { return polling_; }
    bool redraw_requested() const { return redraw_; }
    // The window the loop made, while it lives.
    SdlWindow* window() const { return window_; }

  private:
    SdlLoop() = default;
    void dispatch(App& app, const void* sdl_event);

    friend class SdlWindow;
    SdlWindow* window_ = nullptr;
    bool resumed_ = false;
    bool exited_ = false;
    bool polling_ = true;
    bool redraw_ = false;
    Instant until_{};
    event::Modifiers mods_{};
};

class SdlWindow final : public Window {
  public:
    ~SdlWindow() override;
    SdlWindow(const SdlWindow&) = delete;
    SdlWindow& operator=(const SdlWindow&) = delete;

    SurfaceCapabilities capabilities() const override;
    void configure(const SurfaceConfig& config) override;
    Acquire acquire() override;
    render::gpu::TextureView frame_view(render::gpu::Device& device, const SurfaceConfig& config) override;
    void pre_present() override {}
    void present() override;

    void set_title(std::string_view title) override;
    std::string title() const override;
    std::pair<std::uint32_t, std::uint32_t> inner_size() const override;
    double scale_factor() const override;
    void request_redraw() override;
    void request_inner_size(std::uint32_t width, std::uint32_t height) override;
    Result<Gpu> make_gpu() override;
    std::optional<std::uint32_t> refresh_rate() const override;
    void set_cursors(const std::map<cursor::Shape, cursor::Image>& images) override;
    void show_cursor(cursor::Shape shape) override;

    // The shapes that have a pointer of their own.
    std::vector<cursor::Shape> cursor_shapes() const;
    // The window's size in logical pixels.
    std::pair<std::uint32_t, std::uint32_t> logical_size() const;
    // Whether the window got an icon.
    bool has_icon() const { return has_icon_; }
    // The RGBA pixel at (x, y) from the top left of the default framebuffer as it stands.
    std::array<std::uint8_t, 4> read_pixel(std::uint32_t x, std::uint32_t y) const;
    std::uint32_t id() const;

  private:
    friend class SdlLoop;
    SdlWindow(SdlLoop& loop, SDL_Window* window, void* context)
        : loop_(&loop), window_(window), context_(context) {}
    SdlLoop* loop_;
    SDL_Window* window_;
    void* context_;  // SDL_GLContext
    bool has_icon_ = false;
    std::map<cursor::Shape, SDL_Cursor*> cursors_;
    void free_cursors();
};

}  // namespace qx::game::platform

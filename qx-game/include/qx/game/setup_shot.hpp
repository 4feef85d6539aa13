#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "qx/front/setup.hpp"

// The setup wizard's screenshot: after ten wizard frames the window is asked for a picture of itself, the
// picture is written as PNG, and the window closes on the frame after.
namespace qx::game::setup_shot {

// A picture the GUI toolkit captured: RGBA pixels, rows top to bottom.
struct ColorImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

// What the wizard's GUI context offers the screenshot driver.
class Context {
  public:
    virtual ~Context() = default;
    virtual void request_repaint() = 0;
    // Asks the wizard's window to close.
    virtual void close() = 0;
    // Asks the window for a picture of itself; `done` is called with it and this context once captured.
    virtual void request_screenshot(std::function<void(const ColorImage&, Context&)> done) = 0;
};

// The frame at which the picture is asked for.
inline constexpr std::uint32_t REQUEST_FRAME = 10;

// Where a failed save is reported, one line with its line end; standard error when empty.
using Log = std::function<void(std::string_view)>;

struct Shot {
    std::string path;
    Log log;
    std::shared_ptr<std::atomic<bool>> done = std::make_shared<std::atomic<bool>>(false);
    std::uint32_t frames = 0;
    bool requested = false;

    // Once per wizard frame.
    void tick(Context& context);
};

// Writes the picture to `path`; a failure is only reported. Always sets `done` and asks for a repaint.
void save(const ColorImage& image, const std::string& path, std::atomic<bool>& done, Context& context,
          const Log& log = {});

// The wizard's per-frame driver that takes the picture and writes it to `path`; a failed write goes to `log`.
front::setup::FrameHook frame_hook(std::string path, Log log = {});

}  // namespace qx::game::setup_shot

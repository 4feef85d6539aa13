/*
 * Takes one screenshot of a window and then closes it. A tick per frame counts up to the requested
 * frame and asks for the picture; save writes it and raises the done flag, which a later tick
 * answers by closing. The same Shot logic drives the setup wizard through an adapter.
 */
#include "qx/game/setup_shot.hpp"

#include <fmt/format.h>

#include "qx/game/headless.hpp"

namespace qx::game::setup_shot {

void Shot::tick(Context& context) {
    if (done->load()) {
        context.close();
        return;
    }
    ++frames;
    // Frames keep coming without input.
    context.request_repaint();
    // Earlier frames only count, and the flag keeps later ones from asking again while the picture
    // is pending.
    if (frames < REQUEST_FRAME || requested) return;
    requested = true;
    // The callback holds its own copies, so it does not reach back into the Shot.
    context.request_screenshot([path = path, done = done, log = log](const ColorImage& image, Context& ctx) {
        save(image, path, *done, ctx, log);
    });
}

void save(const ColorImage& image, const std::string& path, std::atomic<bool>& done, Context& context,
          const Log& log) {
    const auto written = png::write_file(path, image.rgba, image.width, image.height, false);
    if (!written) {
        const std::string line = fmt::format("screenshot failed: {}\n", written.error().to_string());
        if (log)
            log(line);
        else
            fmt::print(stderr, "{}", line);
    }
    // Set after a failed write too, or the window would never close; the repaint brings the tick
    // that sees it.
    done.store(true);
    context.request_repaint();
}

namespace {

// The screenshot driver's view of the wizard's window.
class WindowContext final : public Context {
  public:
    explicit WindowContext(front::setup::Window& window) : window_(window) {}
    void request_repaint() override { window_.request_repaint(); }
    void close() override { window_.close(); }
    void request_screenshot(std::function<void(const ColorImage&, Context&)> done) override {
        window_.request_picture(
            [done = std::move(done)](const front::setup::Picture& p, front::setup::Window& w) {
                const ColorImage image{p.width, p.height, p.rgba};
                // The callback wraps the window it is handed, because the requesting context lives
                // only for one hook call.
                WindowContext context(w);
                done(image, context);
            });
    }

  private:
    front::setup::Window& window_;
};

}  // namespace

front::setup::FrameHook frame_hook(std::string path, Log log) {
    // Shared, so copies of the hook continue one frame count.
    auto shot = std::make_shared<Shot>();
    shot->path = std::move(path);
    shot->log = std::move(log);
    return [shot](front::setup::Window& window) {
        WindowContext context(window);
        shot->tick(context);
    };
}

}  // namespace qx::game::setup_shot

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
    if (frames < REQUEST_FRAME || requested) return;
    requested = true;
    context.request_screenshot(
        [path = path, done = done](const ColorImage& image, Context& ctx) { save(image, path, *done, ctx); });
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
    done.store(true);
    context.request_repaint();
}

}  // namespace qx::game::setup_shot

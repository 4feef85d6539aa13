/*
 * Keeps the mark shown after an order and turns it into what the screen draws. A new mark replaces
 * the old one, current() drops those that have reached LIFETIME and gives the rest a progress, and
 * shown_marks projects them through the camera.
 */
#include "qx/game/feedback.hpp"

#include <algorithm>

namespace qx::game::feedback {

void Marks::add(sim::Pos cell, Kind kind) {
    entries.clear();
    entries.push_back({cell, kind, clock_()});
}

std::vector<Current> Marks::current() {
    // The clock is read once, so expiry and progress are measured against the same instant.
    const Instant now = clock_();
    // A creation instant after now counts as age 0.
    const auto age = [&](const Entry& e) {
        return now > e.created ? now - e.created : Instant::duration::zero();
    };
    std::erase_if(entries, [&](const Entry& e) { return age(e) >= LIFETIME; });
    std::vector<Current> out;
    out.reserve(entries.size());
    for (const Entry& e : entries) {
        const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(age(e)).count();
        // Whole seconds and the remainder are converted apart: 1.25 s becomes 1 + 0.25. Dividing
        // by 0.8 then gives the progress, so an age of 0.2 s yields 0.25.
        const float seconds =
            static_cast<float>(nanos / 1'000'000'000) + static_cast<float>(nanos % 1'000'000'000) / 1e9f;
        out.push_back({e.cell, e.kind, seconds / 0.8f});
    }
    return out;
}

std::vector<Shown> shown_marks(const std::vector<Current>& marks, const CameraController& camera,
                               const sim::Grid& grid, float scale) {
    std::vector<Shown> out;
    out.reserve(marks.size());
    for (const Current& m : marks) {
        const Vec2 p = camera.project(grid, m.cell);
        // project gives a screen position that is divided by the scale: 300 at scale 2 becomes
        // 150.
        out.push_back({p.x / scale, p.y / scale, m.progress, m.kind});
    }
    return out;
}

}  // namespace qx::game::feedback

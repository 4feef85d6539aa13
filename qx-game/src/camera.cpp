/*
 * Converts between picture pixels, the world plane and map cells for a camera held as centre, size
 * and zoom. Pixels are measured from the middle of the picture and divided by the zoom to give
 * world distances. Each row of cells is shifted half a tile left of the one before, so columns are
 * worked out after rows. Camera moves end in a clamp that keeps the centre within its limits.
 */
#include "qx/game/camera.hpp"

#include <algorithm>
#include <cmath>

namespace qx::game {

namespace {

constexpr float TILE_W = render::TILE_W;
constexpr float TILE_H = render::TILE_H;

// The terrain height of a cell; 0 where the layer has no byte for it.
float height_at(const sim::Grid& grid, std::size_t col, std::size_t row) {
    const std::size_t i = row * grid.size + col;
    return i < grid.height.size() ? static_cast<float>(grid.height[i]) : 0.0f;
}

// round(v) clamped into 0 .. n - 1; NaN counts as 0.
std::uint16_t clamp_index(float v, std::uint16_t n) {
    const float r = std::round(v);
    if (!(r > 0)) return 0;
    // Raising n to 1 keeps an empty map from giving -1 as the last index.
    const float last = static_cast<float>(std::max<std::uint16_t>(n, 1) - 1);
    return static_cast<std::uint16_t>(std::min(r, last));
}

}  // namespace

void CameraController::pan_screen(float dx, float dy) {
    center.x = std::clamp(center.x + dx / zoom, min.x, max.x);
    center.y = std::clamp(center.y + dy / zoom, min.y, max.y);
}

void CameraController::place(float x, float y, float zoom_to) {
    const auto into = [](float v, float lo, float hi) {
        // std::clamp would pass NaN on, so the middle of the range stands in; halving first keeps
        // the sum from overflowing.
        if (std::isnan(v)) v = lo / 2 + hi / 2;
        return std::clamp(v, lo, hi);
    };
    center = {into(x, min.x, max.x), into(y, min.y, max.y)};
    zoom = std::isnan(zoom_to) ? MIN_ZOOM : std::clamp(zoom_to, MIN_ZOOM, MAX_ZOOM);
}

// The world point under the given pixel stays where it is: for a point 200 pixels right of the
// middle, going from zoom 1 to 2 moves the centre by 200 - 100 = 100.
void CameraController::zoom_at(float factor, float px, float py) {
    float next = zoom * factor;
    if (next < MIN_ZOOM) next = MIN_ZOOM;
    if (next > MAX_ZOOM) next = MAX_ZOOM;
    const float fx = px - size.x * 0.5f;
    const float fy = py - size.y * 0.5f;
    // Grouped so that an unchanged zoom leaves `center` exactly where it was.
    center.x = center.x + (fx / zoom - fx / next);
    center.y = center.y + (fy / zoom - fy / next);
    zoom = next;
    // A move by nothing, made for its clamp, since the lines above can push the centre past its
    // limits.
    pan_screen(0, 0);
}

Vec2 CameraController::screen_to_world(float px, float py) const {
    return {center.x + (px - size.x / 2) / zoom, center.y + (py - size.y / 2) / zoom};
}

namespace {

// The screen point of world point (wx, wy).
Vec2 to_screen(const CameraController& c, float wx, float wy) {
    return {(wx - c.center.x) * c.zoom + c.size.x * 0.5f, (wy - c.center.y) * c.zoom + c.size.y * 0.5f};
}

}  // namespace

Vec2 CameraController::project_flat(sim::Pos cell) const {
    const float col = cell.x, row = cell.y;
    return to_screen(*this, TILE_W * (col - row * 0.5f), TILE_H * row);
}

Vec2 CameraController::project(const sim::Grid& grid, sim::Pos cell) const {
    const float col = cell.x, row = cell.y;
    return to_screen(*this, TILE_W * (col - row * 0.5f),
                     TILE_H * row - height_px * height_at(grid, cell.x, cell.y));
}

WorldRect CameraController::visible() const {
    const float hw = size.x / (2 * zoom), hh = size.y / (2 * zoom);
    return {center.x - hw, center.y - hh, center.x + hw, center.y + hh};
}

sim::Pos CameraController::center_cell(std::uint16_t n) const {
    const std::uint16_t row = clamp_index(center.y / TILE_H, n);
    const std::uint16_t col = clamp_index(center.x / TILE_W + static_cast<float>(row) * 0.5f, n);
    return {col, row};
}

render::ViewParams CameraController::view() const {
    return {{center.x, center.y}, {size.x, size.y}, zoom, height_px};
}

// The cell depends on the terrain height and the height on the cell, so the search starts at
// height 0 and repeats with the height just found. After four passes the last cell is taken,
// settled or not.
std::optional<sim::Pos> pick_at(const CameraController& camera, const sim::Grid& grid, float px, float py) {
    const Vec2 w = camera.screen_to_world(px, py);
    const float n = grid.size;
    float h = 0;
    sim::Pos cell;
    for (int pass = 0; pass < 4; ++pass) {
        const float row = std::round((w.y + camera.height_px * h) / TILE_H);
        if (!(row >= 0)) return std::nullopt;  // also NaN
        const float col = std::round(w.x / TILE_W + row * 0.5f);
        if (!(col >= 0)) return std::nullopt;
        if (row >= n || col >= n) return std::nullopt;
        cell = {static_cast<std::uint16_t>(col), static_cast<std::uint16_t>(row)};
        h = height_at(grid, cell.x, cell.y);
    }
    return cell;
}

// Goes in halves from 1 to 2 and in whole steps from there on: 1200 / 768 = 1.56 gives 1.5, 1080
// gives 1 and 1600 gives 2. The lower limit keeps small heights from bringing it down to 0.
float ui_scale(float height) {
    const float s = height / 768;
    if (s >= 2) return std::floor(s);
    if (s >= 1) return std::floor(2 * s) / 2;
    return std::max(s, 0.1f);
}

}  // namespace qx::game

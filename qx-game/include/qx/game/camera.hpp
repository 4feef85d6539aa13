#pragma once

#include <cstdint>
#include <limits>
#include <optional>

#include "qx/render/sprites.hpp"
#include "qx/sim/core/grid.hpp"

// The window's view of the map: the world point at the middle of the viewport, the zoom and the viewport
// size, with the conversions between window pixels, world pixels (those of the renderer: a tile is 24 wide
// and 12 high, each row shifted left by half a tile, heights lift by `height_px`) and map cells.
namespace qx::game {

struct Vec2 {
    float x = 0;
    float y = 0;
    bool operator==(const Vec2&) const = default;
};

// In world pixels.
struct WorldRect {
    float left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const WorldRect&) const = default;
};

// World pixels per terrain height unit: the f32 nearest 16/17.
inline constexpr float HEIGHT_PX = 0.9411765f;
inline constexpr float MIN_ZOOM = 1.0f;
inline constexpr float MAX_ZOOM = 2.5f;

struct CameraController {
    Vec2 center{};    // world point at the middle of the viewport
    float zoom = 1;   // screen pixels per world pixel
    Vec2 size{1, 1};  // viewport in physical pixels
    float height_px = HEIGHT_PX;
    // Bounds of `center`, min <= max; the whole f32 range until a game sets the map's extent.
    Vec2 min{std::numeric_limits<float>::lowest(), std::numeric_limits<float>::lowest()};
    Vec2 max{std::numeric_limits<float>::max(), std::numeric_limits<float>::max()};
    float speed = 1;   // scroll speed factor
    bool edge = true;  // edge scrolling

    // Moves by an offset in screen pixels, then clamps `center` into the bounds.
    void pan_screen(float dx, float dy);
    // Puts the camera where a save file says, clamped into the bounds and the zoom range; a value that is no
    // number gives the middle of the bounds or the nearest zoom.
    void place(float x, float y, float zoom_to);
    // Zooms by `factor` within 1 .. 2.5, keeping the world point under the screen point (px, py) in place
    // unless the bounds move the camera.
    void zoom_at(float factor, float px, float py);

    Vec2 screen_to_world(float px, float py) const;
    // The screen point of a cell, lifted by its terrain height, or on flat ground.
    Vec2 project(const sim::Grid& grid, sim::Pos cell) const;
    Vec2 project_flat(sim::Pos cell) const;
    WorldRect visible() const;
    // The cell at `center` on flat ground, clamped into a map of side n >= 1.
    sim::Pos center_cell(std::uint16_t n) const;
    // What the renderer draws with.
    render::ViewParams view() const;

    bool operator==(const CameraController&) const = default;
};

// The cell under a screen point, following the terrain's height over four passes; none outside the map.
std::optional<sim::Pos> pick_at(const CameraController& camera, const sim::Grid& grid, float px, float py);

// Physical pixels per interface pixel for a window of this height: whole steps from 2, half steps from 1,
// the plain ratio (at least 0.1) below.
float ui_scale(float height);

}  // namespace qx::game

#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include "qx/game/camera.hpp"
#include "qx/sim/core/grid.hpp"

// The short-lived mark on the target cell of an order, fading within 0.8 s of wall-clock time. Marks are
// feedback for the player only and never reach the simulation.
namespace qx::game::feedback {

enum class Kind : std::uint8_t { Go = 0, Waypoint = 1, Board = 2, Spell = 3 };

using Instant = std::chrono::steady_clock::time_point;
// The monotonic clock the marks read; tests hand in their own.
using Clock = std::function<Instant()>;

inline constexpr std::chrono::milliseconds LIFETIME{800};

struct Entry {
    sim::Pos cell;
    Kind kind = Kind::Go;
    Instant created{};
    bool operator==(const Entry&) const = default;
};

// A live mark: its age divided by the lifetime, from 0 up to below 1.
struct Current {
    sim::Pos cell;
    Kind kind = Kind::Go;
    float progress = 0;
    bool operator==(const Current&) const = default;
};

// What the interface draws: the cell's position in interface pixels.
struct Shown {
    float x = 0;
    float y = 0;
    float progress = 0;
    Kind kind = Kind::Go;
    bool operator==(const Shown&) const = default;
};

class Marks {
  public:
    explicit Marks(Clock clock = [] { return std::chrono::steady_clock::now(); })
        : clock_(std::move(clock)) {}

    // Replaces every mark by this one, made now.
    void add(sim::Pos cell, Kind kind);
    // Drops the marks of 0.8 s or more and lists the others.
    std::vector<Current> current();
    bool empty() const { return entries.empty(); }

    std::vector<Entry> entries;  // at most one, as adding replaces

  private:
    Clock clock_;
};

// The marks at their cells' screen positions (with terrain height) divided by the interface scale.
std::vector<Shown> shown_marks(const std::vector<Current>& marks, const CameraController& camera,
                               const sim::Grid& grid, float scale);

}  // namespace qx::game::feedback

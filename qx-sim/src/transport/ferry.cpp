// Ferries: the landing cell, free unloading spots, vehicles coming aboard and what a lost ferry leaves.

#include <algorithm>
#include <optional>
#include <span>
#include <vector>

#include "qx/sim/world.hpp"

namespace qx::sim {

namespace {

// How close a ferry's landing lies, how far unloaded units spread, and how close a vehicle must be to board.
constexpr int LANDING_REACH = 10;
constexpr int SPOT_REACH = 6;
constexpr std::uint32_t BOARDING_REACH = 10;

// The in-map cell within `reach` of (x, y) with the smallest (distance, y, x) that `fits`.
template <class Fits>
std::optional<grid::Pos> nearest_cell(const World& w, std::uint16_t x, std::uint16_t y, int reach,
                                      Fits&& fits) {
    std::optional<grid::Pos> best;
    std::uint32_t best_distance = 0;
    for (int dy = -reach; dy <= reach; ++dy) {
        for (int dx = -reach; dx <= reach; ++dx) {
            const std::int64_t cx = std::int64_t{x} + dx;
            const std::int64_t cy = std::int64_t{y} + dy;
            if (!w.grid.contains(cx, cy)) continue;
            const grid::Pos p{static_cast<std::uint16_t>(cx), static_cast<std::uint16_t>(cy)};
            const std::uint32_t d = grid::distance(x, y, p.x, p.y);
            if (d > static_cast<std::uint32_t>(reach) || !fits(p)) continue;
            // Rows are scanned in (y, x) order, so only a strictly nearer cell replaces the best.
            if (!best || d < best_distance) {
                best = p;
                best_distance = d;
            }
        }
    }
    return best;
}

bool free_land(const World& w, grid::Pos p) {
    const std::size_t c = w.grid.index(p);
    return !w.blocked[c] && w.grid.ground[c] > 8;
}

}  // namespace

std::optional<std::size_t> World::vehicle_index(std::uint32_t id) const {
    for (std::size_t i = 0; i < vehicles.size(); ++i)
        if (vehicles[i].id == id) return i;
    return std::nullopt;
}

std::optional<grid::Pos> World::ferry_landing(std::size_t ferry) const {
    const grid::Pos at = vehicles.at(ferry).pos;
    return nearest_cell(*this, at.x, at.y, LANDING_REACH, [&](grid::Pos p) { return free_land(*this, p); });
}

std::optional<grid::Pos> World::free_spot(std::uint16_t x, std::uint16_t y,
                                          std::span<const grid::Pos> taken) const {
    return nearest_cell(*this, x, y, SPOT_REACH, [&](grid::Pos p) {
        return free_land(*this, p) && std::find(taken.begin(), taken.end(), p) == taken.end();
    });
}

std::vector<std::size_t> World::aboard(std::uint32_t ferry) const {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < veskers.size(); ++i)
        if (const auto* a = std::get_if<task::Aboard>(&veskers[i].task); a && a->ferry == ferry)
            out.push_back(i);
    return out;
}

void World::set_down(std::uint32_t ferry, grid::Pos at) {
    std::vector<grid::Pos> taken;
    for (const Vesker& v : veskers)
        if (v.visible) taken.push_back(v.pos);
    for (const std::size_t i : aboard(ferry)) {
        const grid::Pos cell = free_spot(at.x, at.y, taken).value_or(at);
        taken.push_back(cell);
        Vesker& v = veskers[i];
        v.pos = cell;
        v.path.clear();
        v.visible = true;
        v.task = task::Idle{};
    }
}

void World::ferry_sunk(std::uint32_t ferry) {
    for (Vesker& v : veskers.all()) {
        if (const auto* a = std::get_if<task::Aboard>(&v.task); a && a->ferry == ferry) {
            if (std::find(dead.begin(), dead.end(), v.id) == dead.end()) dead.push_back(v.id);
        } else if (const auto* b = std::get_if<task::Board>(&v.task); b && b->ferry == ferry) {
            v.task = task::Idle{};
        }
    }
    for (Vehicle& v : vehicles)
        if (v.boarding == ferry) v.boarding = 0;
}

void World::board_vehicles() {
    std::size_t i = 0;
    while (i < vehicles.size()) {
        Vehicle& v = vehicles[i];
        if (v.boarding == 0 || !v.path.empty()) {
            ++i;
            continue;
        }
        const std::uint32_t ferry_id = v.boarding;
        const auto ferry = vehicle_index(ferry_id);
        // A vehicle never boards itself: it would vanish into its own cargo.
        if (!ferry || *ferry == i || grid::distance(v.pos, vehicles[*ferry].pos) > BOARDING_REACH) {
            v.boarding = 0;
            ++i;
            continue;
        }
        leave_groups(v.id);
        Vehicle moving = std::move(vehicles[i]);
        vehicles.erase(vehicles.begin() + static_cast<std::ptrdiff_t>(i));
        moving.boarding = 0;
        // The ferry moved up by one when it came after the boarding vehicle.
        const std::size_t to = *ferry > i ? *ferry - 1 : *ferry;
        vehicles[to].cargo.push_back(std::move(moving));
    }
}

}  // namespace qx::sim

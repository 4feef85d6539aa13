/*
 * Looks through a loaded world for cells off the map and for lists that are too long, and returns
 * a text naming the first breach, or nothing. cell_breach runs the whole set: it makes its own
 * tests first and then calls bound_breach, task_breach and record_breach in turn. The world is
 * only read, never repaired.
 */
#include "load_checks.hpp"

#include <array>
#include <cstddef>
#include <string_view>

#include <fmt/format.h>

#include "qx/codec/describe.hpp"
#include "qx/sim/core/world_record.hpp"
#include "qx/sim/world.hpp"

namespace qx::sim {

std::optional<std::string> bound_breach(const World& w) {
    // One factor is widened first, so the product is taken in 64 bits.
    const std::uint64_t cells = std::uint64_t{w.grid.size} * w.grid.size;
    std::optional<std::string> bad;
    codec::for_each_bound(w, [&](std::string_view name, std::size_t length, codec::Bound b) {
        // A keeps_first list passes at any length. A length equal to the bound passes too: with a
        // cells bound on a map of side 64, 4096 elements are accepted and 4097 are not.
        if (b.kind == codec::Bound::Kind::keeps_first) return true;
        const std::uint64_t most = b.kind == codec::Bound::Kind::cells ? cells : b.most;
        if (length <= most) return true;
        bad = fmt::format("`{}` holds {} elements, at most {}", name, length, most);
        return false;
    });
    return bad;
}

std::optional<std::string> cell_breach(const World& w) {
    const std::size_t side = w.grid.size;
    // Valid coordinates run from 0 to side - 1: with side 64, (63, 63) passes and (64, 0) does
    // not.
    const auto on_map = [&](grid::Pos p) { return p.x < side && p.y < side; };
    const auto off_map = [&](std::string_view table, std::size_t i, std::string_view field, grid::Pos p) {
        return fmt::format("`{}[{}].{}` ({}, {}) lies outside the map of side {}", table, i, field, p.x, p.y,
                           side);
    };
    for (std::size_t i = 0; i < w.players.size(); ++i)
        if (!on_map(w.players[i].start)) return off_map("players", i, "start", w.players[i].start);
    for (std::size_t i = 0; i < w.veskers.size(); ++i) {
        const Vesker& v = w.veskers[i];
        if (v.job) {
            if (!on_map(v.job->anchor)) return off_map("veskers", i, "job.anchor", v.job->anchor);
            if (v.job->target && !on_map(*v.job->target))
                return off_map("veskers", i, "job.target", *v.job->target);
        }
        if (v.home && !on_map(*v.home)) return off_map("veskers", i, "home", *v.home);
    }
    for (std::size_t i = 0; i < w.buildings.size(); ++i) {
        const Building& b = w.buildings[i];
        if (b.work_center && !on_map(*b.work_center))
            return off_map("buildings", i, "work_center", *b.work_center);
    }
    // Distribution shares: as many per good as the command accepts (one list of at most one share per
    // building kind; kinds are bytes where the tables name none); every dispatch pass walks them all.
    const std::size_t kinds = w.rules ? w.rules->building_kinds() : 0;
    // With 40 building kinds, the 41st share for the same good is the breach.
    const std::size_t per_good = kinds > 0 ? kinds : 256;
    for (std::size_t i = 0; i < w.players.size(); ++i) {
        std::array<std::size_t, 256> count{};
        for (const Share& share : w.players[i].shares) {
            if (++count[share.good] > per_good)
                return fmt::format("`players[{}].shares` holds more than {} shares for good {}", i, per_good,
                                   share.good);
        }
    }
    // The order of these calls decides which text is returned when a world has several breaches.
    if (auto bad = bound_breach(w)) return bad;
    if (auto bad = task_breach(w)) return bad;
    if (auto bad = record_breach(w)) return bad;
    return std::nullopt;
}

}  // namespace qx::sim

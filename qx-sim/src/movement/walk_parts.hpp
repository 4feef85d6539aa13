#pragma once

// What the walking row, the crowd evasion and the local reroute search share: the step table, the cells
// holding goods, and the crowd lookups.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "qx/sim/movement/crowd.hpp"
#include "qx/sim/world.hpp"

namespace qx::sim::walking {

inline constexpr std::uint32_t NONE = crowd::Crowd::NONE;

// The step of each direction in `Dir` order, as a table in memory: built from `grid::offset` in a hot loop,
// the compiler writes the whole table to the stack on every turn.
inline constexpr std::array<grid::Offset, 6> STEP = [] {
    std::array<grid::Offset, 6> out{};
    for (std::size_t d = 0; d < 6; ++d)
        out[d] = grid::offset(grid::DIRS[d]);
    return out;
}();

inline std::optional<grid::Pos> step_to(const grid::Grid& g, grid::Pos p, int dx, int dy) {
    const std::int64_t x = std::int64_t{p.x} + dx;
    const std::int64_t y = std::int64_t{p.y} + dy;
    if (!g.contains(x, y)) return std::nullopt;
    return grid::Pos{static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y)};
}

// Which cells hold a goods stack, one bit a cell, kept up to date over the walking pass: stacks never move
// and mostly only join the table during it (empty ones leave in a later row), so after an arrival only the
// new ones are marked. Should the table show another version (a stack left), the flags are gathered again.
// The map-sized bit layer is borrowed from the thread's spares and handed back all clear (only the marked
// cells are cleared), so that a walking row or a single search pays for the stacks, not for the map; bits
// rather than bytes keep it in the nearest cache.
class StackCells {
  public:
    explicit StackCells(const World& w) : layer_(borrow(w.grid.cells())) { rebuild(w); }
    ~StackCells() {
        clear();
        spares().push_back(std::move(layer_));
    }
    StackCells(const StackCells&) = delete;
    StackCells& operator=(const StackCells&) = delete;

    bool holds(std::size_t cell) const {
        return cell < layer_.cells && (layer_.bits[cell / 64] >> (cell % 64) & 1) != 0;
    }
    // The flags, one bit a cell of the map, for a hot loop that keeps the pointer at hand.
    const std::uint64_t* words() const { return layer_.bits.data(); }

    // Whether both mark the same cells.
    bool same_as(const StackCells& o) const { return layer_.bits == o.layer_.bits; }

    void catch_up(const World& w) {
        const std::size_t n = w.stacks.size();
        if (w.stacks.version() != version_) {
            rebuild(w);
            return;
        }
        for (std::size_t k = seen_; k < n; ++k)
            set(w.grid.index(w.stacks[k].pos));
        mark(w);
    }

  private:
    struct Layer {
        std::size_t cells = 0;
        std::vector<std::uint64_t> bits;    // all 0 while spare
        std::vector<std::uint32_t> marked;  // the cells set
    };
    static std::vector<Layer>& spares() {
        thread_local std::vector<Layer> spare;
        return spare;
    }
    static Layer borrow(std::size_t cells) {
        Layer l;
        if (auto& s = spares(); !s.empty()) {
            l = std::move(s.back());
            s.pop_back();
        }
        if (l.cells != cells) {
            l.cells = cells;
            l.bits.assign((cells + 63) / 64, 0);
        }
        return l;
    }
    void clear() {
        for (const std::uint32_t c : layer_.marked)
            layer_.bits[c / 64] = 0;
        layer_.marked.clear();
    }
    void rebuild(const World& w) {
        clear();
        for (const Stack& s : w.stacks)
            set(w.grid.index(s.pos));
        mark(w);
    }
    void set(std::size_t cell) {
        if (cell >= layer_.cells || holds(cell)) return;
        layer_.bits[cell / 64] |= std::uint64_t{1} << (cell % 64);
        layer_.marked.push_back(static_cast<std::uint32_t>(cell));
    }
    void mark(const World& w) {
        seen_ = w.stacks.size();
        version_ = w.stacks.version();
    }

    Layer layer_;
    std::size_t seen_ = 0;
    StackTable::Version version_{};
};

inline bool on_ways(const Vesker& v) {
    return v.job && v.job->on_ways;
}

inline std::uint8_t crowd_count(const World& w, std::size_t cell) {
    return cell < w.crowd.count.size() ? w.crowd.count[cell] : std::uint8_t{0};
}

inline std::uint32_t crowd_first(const World& w, std::size_t cell) {
    return cell < w.crowd.first.size() ? w.crowd.first[cell] : NONE;
}

// `keep`: whether the vesker keeps to its player's land (World::keeps_to_land), which callers often know.
// `unblocked_beside`, when given, learns whether any neighbour on the map is not blocked.
std::optional<grid::Pos> evade_with(World& w, std::size_t i, bool crowded, bool keep,
                                    const StackCells& stacks, bool* unblocked_beside = nullptr);

// Replans the stretch of the vesker's path up to 15 cells ahead from `s`, entered facing `facing`, with
// `lead_in` walked first. False when the stretch's end lies outside the search window or cannot be reached.
bool reroute_with(World& w, std::size_t i, grid::Pos s, grid::Dir facing, std::span<const grid::Pos> lead_in,
                  const StackCells& stacks);

}  // namespace qx::sim::walking

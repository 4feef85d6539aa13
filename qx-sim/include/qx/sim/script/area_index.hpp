#pragma once

// Where the veskers and piles stand, for the map scripts' area calls: the veskers filed by blocks of 8 x 8
// cells, and flags for the cells that hold a vesker or a pile. A call then reads the blocks its circle
// touches instead of every unit of the world.
//
// Derived from the world's tables and never saved, hashed or compared. Each part is brought up to date when
// a call needs it and tells what that took, so that the script sandbox can charge it:
// - the veskers' part is good while the vesker table shows the version it was built from (any changing
//   access, a copy or an assignment gives the table a new one) and is then built anew;
// - the piles' part follows the piles' table (core/stack_table.hpp), where piles never move, join at the
//   end and leave keeping the order of the rest: it takes in piles appended since, and is built anew when
//   the table shows another version (one went).
// A copy of the index is empty: the copy of a world builds its own on first use.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "qx/sim/core/entities.hpp"
#include "qx/sim/core/grid.hpp"
#include "qx/sim/core/stack_table.hpp"
#include "qx/sim/core/vesker_table.hpp"

namespace qx::sim {

class AreaIndex {
  public:
    static constexpr std::uint32_t BLOCK_SHIFT = 3;
    static constexpr std::uint32_t BLOCK = 1u << BLOCK_SHIFT;

    // A vesker on the map: its table index and cell.
    struct Entry {
        std::uint32_t index = 0;
        std::uint16_t x = 0;
        std::uint16_t y = 0;
        bool operator==(const Entry&) const = default;
    };
    // What bringing a part up to date took: entries filed, and blocks or 64-cell words of flags cleared.
    struct Work {
        std::uint64_t filed = 0;
        std::uint64_t cleared = 0;
        bool operator==(const Work&) const = default;
    };
    // A box of cells on the map, both corners included.
    struct Box {
        std::uint16_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    };
    // The blocks a box touches and the vesker entries filed in them.
    struct Reach {
        std::uint64_t blocks = 0;
        std::uint64_t entries = 0;
        bool operator==(const Reach&) const = default;
    };

    AreaIndex() = default;
    AreaIndex(const AreaIndex&) {}
    AreaIndex(AreaIndex&&) noexcept = default;
    AreaIndex& operator=(const AreaIndex&) {
        *this = AreaIndex{};
        return *this;
    }
    AreaIndex& operator=(AreaIndex&&) noexcept = default;
    ~AreaIndex() = default;

    Work index_veskers(const grid::Grid& grid, const VeskerTable& veskers);
    Work index_piles(const grid::Grid& grid, const StackTable& stacks);
    // What a full build of each part takes for these tables.
    static Work vesker_build(const grid::Grid& grid, const VeskerTable& veskers);
    static Work pile_build(const grid::Grid& grid, std::span<const Stack> stacks);
    // Whether the index, brought up to date with the tables, holds what one built anew holds; the index is
    // left as it is.
    bool matches_fresh(const grid::Grid& grid, const VeskerTable& veskers, const StackTable& stacks) const;

    // Of the veskers' part, which must be up to date.
    Reach reach(Box box) const;
    // fn(entry) for every entry of the blocks the box touches: block rows ascending, then columns, each
    // block in table order. It only narrows; callers test the cells themselves.
    template <class Fn>
    void for_each_vesker(Box box, Fn&& fn) const {
        const std::size_t bx0 = box.x0 >> BLOCK_SHIFT, bx1 = box.x1 >> BLOCK_SHIFT;
        for (std::size_t by = box.y0 >> BLOCK_SHIFT; by <= std::size_t{box.y1} >> BLOCK_SHIFT; ++by) {
            const std::size_t row = by * per_row_;
            for (std::size_t k = starts_[row + bx0]; k < starts_[row + bx1 + 1]; ++k)
                fn(entries_[k]);
        }
    }
    bool vesker_on(std::size_t cell) const { return flag(vesker_cells_, cell); }
    bool pile_on(std::size_t cell) const { return flag(pile_cells_, cell); }

  private:
    static bool flag(const std::vector<std::uint64_t>& words, std::size_t cell) {
        return cell / 64 < words.size() && (words[cell / 64] >> (cell % 64) & 1) != 0;
    }
    static void set(std::vector<std::uint64_t>& words, std::size_t cell) {
        words[cell / 64] |= std::uint64_t{1} << (cell % 64);
    }
    void file_piles(const grid::Grid& grid, const StackTable& stacks, std::size_t from);

    // The veskers' part: the table version it shows, its entries by block (a row of blocks after another;
    // the entries of block b at [starts_[b], starts_[b + 1])), and the flags.
    bool veskers_built_ = false;
    std::uint16_t vesker_side_ = 0;
    VeskerTable::Version version_{};
    std::size_t per_row_ = 0;
    std::vector<std::uint32_t> starts_{};
    std::vector<Entry> entries_{};
    std::vector<std::uint64_t> vesker_cells_{};
    // The block (none off the map) and cell of each vesker while filing.
    struct Filing {
        std::uint32_t block = 0;
        grid::Pos pos{};
    };
    std::vector<Filing> filing_{};

    // The piles' part: how many piles of the table it holds and the table's version then.
    bool piles_built_ = false;
    std::uint16_t pile_side_ = 0;
    std::size_t piles_seen_ = 0;
    StackTable::Version pile_version_{};
    std::vector<std::uint64_t> pile_cells_{};
};

}  // namespace qx::sim

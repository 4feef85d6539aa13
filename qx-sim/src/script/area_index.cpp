#include "qx/sim/script/area_index.hpp"

#include <algorithm>
#include <limits>

namespace qx::sim {

namespace {

constexpr std::uint32_t NO_BLOCK = std::numeric_limits<std::uint32_t>::max();

std::size_t blocks_per_row(const grid::Grid& grid) {
    return (std::size_t{grid.size} + AreaIndex::BLOCK - 1) >> AreaIndex::BLOCK_SHIFT;
}

std::size_t flag_words(const grid::Grid& grid) {
    return (grid.cells() + 63) / 64;
}

}  // namespace

AreaIndex::Work AreaIndex::vesker_build(const grid::Grid& grid, const VeskerTable& veskers) {
    const std::size_t per_row = blocks_per_row(grid);
    return {veskers.size(), per_row * per_row + flag_words(grid)};
}

AreaIndex::Work AreaIndex::pile_build(const grid::Grid& grid, std::span<const Stack> stacks) {
    return {stacks.size(), flag_words(grid)};
}

// A counting sort by block: the first pass counts each block's veskers, the second files them in table
// order, so every block lists its veskers by ascending index.
AreaIndex::Work AreaIndex::index_veskers(const grid::Grid& grid, const VeskerTable& veskers) {
    if (veskers_built_ && vesker_side_ == grid.size && version_ == veskers.version()) return {};
    const std::size_t per_row = blocks_per_row(grid);
    per_row_ = per_row;
    starts_.assign(per_row * per_row + 1, 0);
    vesker_cells_.assign(flag_words(grid), 0);
    // Each record is read once: its block and cell are kept for the second pass.
    filing_.resize(veskers.size());
    std::size_t filed = 0;
    for (std::size_t i = 0; i < veskers.size(); ++i) {
        // Only the place is read, which a nap leaves alone.
        const grid::Pos p = veskers.raw(i).pos;
        if (!grid.contains(p.x, p.y)) {
            filing_[i].block = NO_BLOCK;
            continue;
        }
        const auto b = static_cast<std::uint32_t>((p.y >> BLOCK_SHIFT) * per_row + (p.x >> BLOCK_SHIFT));
        filing_[i] = Filing{b, p};
        ++starts_[b + 1];
        set(vesker_cells_, grid.index(p));
        ++filed;
    }
    for (std::size_t b = 1; b < starts_.size(); ++b)
        starts_[b] += starts_[b - 1];
    entries_.resize(filed);
    // starts_[b] serves as block b's cursor while filing and is put back after.
    for (std::size_t i = 0; i < filing_.size(); ++i) {
        const Filing f = filing_[i];
        if (f.block == NO_BLOCK) continue;
        entries_[starts_[f.block]++] = Entry{static_cast<std::uint32_t>(i), f.pos.x, f.pos.y};
    }
    for (std::size_t b = starts_.size() - 1; b > 0; --b)
        starts_[b] = starts_[b - 1];
    starts_[0] = 0;
    veskers_built_ = true;
    vesker_side_ = grid.size;
    version_ = veskers.version();
    return vesker_build(grid, veskers);
}

AreaIndex::Work AreaIndex::index_piles(const grid::Grid& grid, const StackTable& stacks) {
    const std::size_t n = stacks.size();
    // The table shows the version the part was built at: its piles are still there, and only appended ones
    // are new.
    const bool kept = piles_built_ && pile_side_ == grid.size && pile_version_ == stacks.version();
    if (kept && n == piles_seen_) return {};
    Work work{};
    std::size_t from = piles_seen_;
    if (!kept) {
        pile_cells_.assign(flag_words(grid), 0);
        work.cleared = pile_cells_.size();
        from = 0;
    }
    work.filed = n - from;
    file_piles(grid, stacks, from);
    return work;
}

void AreaIndex::file_piles(const grid::Grid& grid, const StackTable& stacks, std::size_t from) {
    for (std::size_t k = from; k < stacks.size(); ++k) {
        const grid::Pos p = stacks[k].pos;
        if (grid.contains(p.x, p.y)) set(pile_cells_, grid.index(p));
    }
    piles_built_ = true;
    pile_side_ = grid.size;
    piles_seen_ = stacks.size();
    pile_version_ = stacks.version();
}

bool AreaIndex::matches_fresh(const grid::Grid& grid, const VeskerTable& veskers,
                              const StackTable& stacks) const {
    // This index as its next use would bring it up to date, beside one built anew; the index itself is
    // left as it is, since what a use finds to do is charged to the scripts.
    AreaIndex now;
    now.veskers_built_ = veskers_built_;
    now.vesker_side_ = vesker_side_;
    now.version_ = version_;
    now.per_row_ = per_row_;
    now.starts_ = starts_;
    now.entries_ = entries_;
    now.vesker_cells_ = vesker_cells_;
    now.piles_built_ = piles_built_;
    now.pile_side_ = pile_side_;
    now.piles_seen_ = piles_seen_;
    now.pile_version_ = pile_version_;
    now.pile_cells_ = pile_cells_;
    now.index_veskers(grid, veskers);
    now.index_piles(grid, stacks);
    AreaIndex fresh;
    fresh.index_veskers(grid, veskers);
    fresh.index_piles(grid, stacks);
    return now.per_row_ == fresh.per_row_ && now.starts_ == fresh.starts_ && now.entries_ == fresh.entries_ &&
           now.vesker_cells_ == fresh.vesker_cells_ && now.pile_cells_ == fresh.pile_cells_;
}

AreaIndex::Reach AreaIndex::reach(Box box) const {
    const std::size_t bx0 = box.x0 >> BLOCK_SHIFT, bx1 = box.x1 >> BLOCK_SHIFT;
    const std::size_t by0 = box.y0 >> BLOCK_SHIFT, by1 = box.y1 >> BLOCK_SHIFT;
    Reach r{(bx1 - bx0 + 1) * (by1 - by0 + 1), 0};
    for (std::size_t by = by0; by <= by1; ++by)
        r.entries += starts_[by * per_row_ + bx1 + 1] - starts_[by * per_row_ + bx0];
    return r;
}

}  // namespace qx::sim

/*
 * Keeps a path's cells in one heap block, side by side from a movable head, so that dropping cells
 * at the front copies nothing. Insertions open a gap first, and when the side they need is too
 * short the cells are slid within the block or moved to a larger one.
 */
#include "qx/sim/movement/path_cells.hpp"

#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>

namespace qx::sim {

void PathCells::make_room(size_type front, size_type back, bool exact) {
    const size_type need = size_type{size_} + front + back;
    if (need > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("path too long");
    // A front insertion leaves half the spare cells before the head, for the next one.
    const auto place = [&](size_type cap) { return front == 0 ? 0 : front + (cap - need) / 2; };
    // Slides only if the block ends up at most half full, so the next slide is not due at once.
    if (need * 2 <= cap_) {
        const size_type head = place(cap_);
        std::memmove(data_ + head, data_ + head_, size_type{size_} * sizeof(grid::Pos));
        head_ = static_cast<std::uint32_t>(head);
        return;
    }
    const size_type cap = std::min<size_type>(exact ? need : std::max<size_type>({need * 2, 8}),
                                              std::numeric_limits<std::uint32_t>::max());
    grid::Pos* fresh = std::allocator<grid::Pos>{}.allocate(cap);
    const size_type head = place(cap);
    if (size_ != 0) std::memcpy(fresh + head, data_ + head_, size_type{size_} * sizeof(grid::Pos));
    // Freed only after the new block is allocated and filled: a failed allocation leaves the path
    // intact.
    release();
    data_ = fresh;
    head_ = static_cast<std::uint32_t>(head);
    cap_ = static_cast<std::uint32_t>(cap);
}

PathCells::iterator PathCells::open(const_iterator at, size_type n) {
    // Kept as an offset, since make_room may move the cells and leave `at` dangling.
    const auto k = static_cast<size_type>(at - begin());
    if (n == 0) return begin() + k;
    if (k == 0) {
        // For 3 cells into an empty, unallocated path, make_room takes 8 and sets the head to 5;
        // it then drops to 2.
        if (head_ < n) make_room(n, 0);
        head_ -= static_cast<std::uint32_t>(n);
        size_ += static_cast<std::uint32_t>(n);
        return begin();
    }
    if (cap_ - head_ - size_ < n) make_room(0, n);
    std::copy_backward(begin() + k, end(), end() + n);
    size_ += static_cast<std::uint32_t>(n);
    return begin() + k;
}

PathCells::iterator PathCells::erase(const_iterator first, const_iterator last) {
    const auto k = static_cast<size_type>(first - begin());
    const auto n = static_cast<std::uint32_t>(last - first);
    if (k == 0) {
        head_ += n;
    } else {
        std::copy(begin() + k + n, end(), begin() + k);
    }
    size_ -= n;
    if (size_ == 0) head_ = 0;
    return begin() + k;
}

void PathCells::release() noexcept {
    if (data_ != nullptr) std::allocator<grid::Pos>{}.deallocate(data_, cap_);
}

}  // namespace qx::sim

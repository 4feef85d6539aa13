#pragma once

// The cells a walker still has to walk, next first. Walking takes cells off the front every few ticks and
// replanning rewrites the first stretch, so the cells sit in one buffer with a head offset: taking the
// next cell is an index step, a front insertion uses the slack the taken cells left, and an empty path
// owns no memory. Element references and iterators stay valid only until the next insertion.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <type_traits>
#include <utility>

#include "qx/sim/core/grid.hpp"

namespace qx::sim {

class PathCells {
  public:
    using value_type = grid::Pos;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using reference = grid::Pos&;
    using const_reference = const grid::Pos&;
    using pointer = grid::Pos*;
    using const_pointer = const grid::Pos*;
    using iterator = grid::Pos*;
    using const_iterator = const grid::Pos*;
    using reverse_iterator = std::reverse_iterator<iterator>;
    using const_reverse_iterator = std::reverse_iterator<const_iterator>;

    PathCells() = default;
    PathCells(std::initializer_list<grid::Pos> cells) { assign(cells.begin(), cells.end()); }
    template <std::forward_iterator It>
    PathCells(It first, It last) {
        assign(first, last);
    }
    explicit PathCells(size_type n, grid::Pos value = {}) { assign(n, value); }
    PathCells(const PathCells& o) { assign(o.begin(), o.end()); }
    PathCells(PathCells&& o) noexcept
        : data_(std::exchange(o.data_, nullptr)),
          head_(std::exchange(o.head_, 0)),
          size_(std::exchange(o.size_, 0)),
          cap_(std::exchange(o.cap_, 0)) {}
    PathCells& operator=(const PathCells& o) {
        if (this != &o) assign(o.begin(), o.end());
        return *this;
    }
    PathCells& operator=(PathCells&& o) noexcept {
        PathCells(std::move(o)).swap(*this);
        return *this;
    }
    PathCells& operator=(std::initializer_list<grid::Pos> cells) {
        assign(cells.begin(), cells.end());
        return *this;
    }
    ~PathCells() { release(); }

    bool empty() const { return size_ == 0; }
    size_type size() const { return size_; }
    // Cells the buffer holds from the head on without growing.
    size_type capacity() const { return cap_ - head_; }

    iterator begin() { return data_ + head_; }
    iterator end() { return data_ + head_ + size_; }
    const_iterator begin() const { return data_ + head_; }
    const_iterator end() const { return data_ + head_ + size_; }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }
    reverse_iterator rbegin() { return reverse_iterator(end()); }
    reverse_iterator rend() { return reverse_iterator(begin()); }
    const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
    const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }

    grid::Pos& operator[](size_type i) { return data_[head_ + i]; }
    const grid::Pos& operator[](size_type i) const { return data_[head_ + i]; }
    grid::Pos& front() { return data_[head_]; }
    const grid::Pos& front() const { return data_[head_]; }
    grid::Pos& back() { return data_[head_ + size_ - 1]; }
    const grid::Pos& back() const { return data_[head_ + size_ - 1]; }

    // Keeps the buffer: a path is mostly cleared to be planned again.
    void clear() { head_ = size_ = 0; }

    // Cells are taken by value, so a cell of this path itself may be added.
    void push_back(grid::Pos p) {
        if (head_ + size_ == cap_) make_room(0, 1);
        data_[head_ + size_++] = p;
    }
    template <class... A>
    grid::Pos& emplace_back(A&&... a) {
        push_back(grid::Pos{std::forward<A>(a)...});
        return back();
    }
    void push_front(grid::Pos p) {
        if (head_ == 0) make_room(1, 0);
        data_[--head_] = p;
        ++size_;
    }
    void pop_front() {
        ++head_;
        if (--size_ == 0) head_ = 0;
    }
    void pop_back() {
        if (--size_ == 0) head_ = 0;
    }

    void reserve(size_type n) {
        if (n > capacity()) make_room(0, n - size_, true);
    }
    void resize(size_type n, grid::Pos value = {}) {
        if (n <= size_) {
            size_ = static_cast<std::uint32_t>(n);
            if (n == 0) head_ = 0;
            return;
        }
        reserve(n);
        std::fill(end(), begin() + n, value);
        size_ = static_cast<std::uint32_t>(n);
    }

    void assign(size_type n, grid::Pos value) {
        clear();
        resize(n, value);
    }
    template <std::forward_iterator It>
    void assign(It first, It last) {
        const auto n = static_cast<size_type>(std::distance(first, last));
        clear();
        reserve(n);
        std::copy(first, last, begin());
        size_ = static_cast<std::uint32_t>(n);
    }
    void assign(std::initializer_list<grid::Pos> cells) { assign(cells.begin(), cells.end()); }

    iterator insert(const_iterator at, grid::Pos value) { return insert(at, 1, value); }
    iterator insert(const_iterator at, size_type n, grid::Pos value) {
        const iterator out = open(at, n);
        std::fill_n(out, n, value);
        return out;
    }
    // The range must not lie in this path.
    template <std::forward_iterator It>
    iterator insert(const_iterator at, It first, It last) {
        const iterator out = open(at, static_cast<size_type>(std::distance(first, last)));
        std::copy(first, last, out);
        return out;
    }

    iterator erase(const_iterator at) { return erase(at, at + 1); }
    iterator erase(const_iterator first, const_iterator last);

    void swap(PathCells& o) noexcept {
        std::swap(data_, o.data_);
        std::swap(head_, o.head_);
        std::swap(size_, o.size_);
        std::swap(cap_, o.cap_);
    }

    friend bool operator==(const PathCells& a, const PathCells& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

  private:
    // Leaves room for at least `front` cells before the head and `back` after the last cell, moving the
    // cells within the buffer while it stays at most half full, else into a buffer twice the size (or
    // just the size, when `exact`).
    void make_room(size_type front, size_type back, bool exact = false);
    // Makes a gap of n cells at `at` and returns it; the front gap goes into the head's slack.
    iterator open(const_iterator at, size_type n);
    // Frees the buffer and leaves the fields as they are.
    void release() noexcept;

    grid::Pos* data_ = nullptr;
    std::uint32_t head_ = 0;
    std::uint32_t size_ = 0;
    std::uint32_t cap_ = 0;
};

static_assert(std::is_trivially_copyable_v<grid::Pos>);

}  // namespace qx::sim

// Saved and printed as a plain list of cells.
namespace qx::codec {
template <class T>
struct IsList;
template <>
struct IsList<sim::PathCells> : std::true_type {};
}  // namespace qx::codec

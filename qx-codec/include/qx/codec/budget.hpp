#pragma once

// The memory one decode may take, shared by every reader that takes part in it (a save's body, its world's
// inflated bytes and records, its script part), so that no part can spend what another already holds.

#include <cstddef>
#include <cstdint>

namespace qx::codec {

class Budget {
  public:
    static constexpr std::size_t UNLIMITED = SIZE_MAX;

    explicit Budget(std::size_t limit = UNLIMITED) : limit_(limit) {}

    bool limited() const { return limit_ != UNLIMITED; }
    std::size_t limit() const { return limit_; }
    // What has been taken so far.
    std::size_t charged() const { return charged_; }
    std::size_t left() const { return charged_ >= limit_ ? 0 : limit_ - charged_; }

    // Takes `n` bytes; none when fewer are left (then nothing is taken). An unlimited budget counts only.
    bool take(std::size_t n) {
        if (limited() && n > left()) return false;
        charged_ = n > SIZE_MAX - charged_ ? SIZE_MAX : charged_ + n;
        return true;
    }
    // `count` things of `size` bytes each, refused before they overflow.
    bool take(std::uint64_t count, std::size_t size) {
        if (size != 0 && count > SIZE_MAX / size) return take(SIZE_MAX);
        return take(static_cast<std::size_t>(count) * size);
    }
    // Gives back what a value no longer holds (a buffer dropped before the decode goes on).
    void give(std::size_t n) { charged_ = n > charged_ ? 0 : charged_ - n; }
    // Lowers the limit once more is known about what the decode may hold (never raises it).
    void limit_to(std::size_t limit) {
        if (limit < limit_) limit_ = limit;
    }

    // The heap bytes a string of `length` bytes allocates: none while it fits the string itself, else the
    // allocator's block for its bytes and terminator.
    static constexpr std::size_t string_bytes(std::size_t length) {
        constexpr std::size_t INLINE = 15;
        if (length <= INLINE) return 0;
        return heap_block(length + 1);
    }
    // The allocator's block for a request of `n` bytes: its header and 16-byte rounding, 32 at the least.
    static constexpr std::size_t heap_block(std::size_t n) {
        if (n > SIZE_MAX - 32) return SIZE_MAX;
        const std::size_t block = (n + 8 + 15) & ~std::size_t{15};
        return block < 32 ? 32 : block;
    }

  private:
    std::size_t limit_;
    std::size_t charged_ = 0;
};

}  // namespace qx::codec

#pragma once

#include <cstdint>

namespace qx::sim {

// The world's generator, xorshift64*. The state is never 0; it is saved as a bare integer.
struct Rng {
    std::uint64_t state = 1;

    // The full 64-bit output; the usual draws take its upper half.
    std::uint64_t next64() {
        std::uint64_t x = state;
        x ^= x >> 12;
        x ^= x << 25;
        x ^= x >> 27;
        state = x;
        return x * 0x2545F4914F6CDD1DULL;
    }
    std::uint32_t next() { return static_cast<std::uint32_t>(next64() >> 32); }
    // A draw below n.
    std::uint32_t below(std::uint32_t n) {
        return static_cast<std::uint32_t>((std::uint64_t{next()} * n) >> 32);
    }

    bool operator==(const Rng&) const = default;
};

}  // namespace qx::sim

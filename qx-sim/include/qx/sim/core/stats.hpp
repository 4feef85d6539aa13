#pragma once

// The statistics the world records over time: per-player figures sampled at fixed ticks, kept in three rings
// of different resolution for the statistics panel, the end-of-game table and the map scripts.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qx::sim {

// The figures of one player in one sample.
struct Values {
    // Territory share in percent, building value, veskers, soldiers, kills, losses, destroyed.
    std::array<std::uint32_t, 7> fixed{};
    // Amount held per good number; only as long as the highest good seen plus one.
    std::vector<std::uint32_t> goods{};

    bool operator==(const Values&) const = default;
};

// Everyone's figures at one tick; one entry per player slot, closed and lost players included.
struct Sample {
    std::uint64_t tick = 0;
    std::vector<Values> players{};

    bool operator==(const Sample&) const = default;
};

// The most samples a ring keeps.
inline constexpr std::size_t RING_SAMPLES = 16;

// One time scale: each entry holds the latest sample of a block of `period` consecutive recordings.
struct Ring {
    std::uint32_t period = 0;
    // Recordings that replaced the newest entry since it was appended.
    std::uint32_t count = 0;
    // Oldest first.
    std::vector<Sample> samples{};

    // An empty ring of that period.
    static Ring make(std::uint32_t period);
    // Files a sample: it replaces the newest entry while that entry's block is open, else it is appended
    // (dropping the oldest entries beyond the limit).
    void record(Sample sample);

    bool operator==(const Ring&) const = default;
};

// The periods of the three rings of a new world, in ring order.
inline constexpr std::array<std::uint32_t, 3> RING_PERIODS{1, 3, 15};

// The world's statistics history.
struct History {
    std::array<Ring, 3> rings{};

    // Three empty rings with the periods of `RING_PERIODS`.
    static History make();

    bool operator==(const History&) const = default;
};

}  // namespace qx::sim

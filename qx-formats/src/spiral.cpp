/*
 * Extracts a table of offsets with ring numbers, and a list of area counts, from an executable.
 * Both are found through one byte signature: the offset table begins at the signature itself, the
 * counts a fixed distance before it. No length is read for either, so each ends where its values
 * stop being plausible.
 */
#include "qx/formats/spiral_scan.hpp"

#include "qx/formats/bytes.hpp"

#include <algorithm>
#include <array>

namespace qx::formats::spiral {

namespace {

// Both offsets must lie in -64..64; the bytes 65..191 cannot be one.
bool offset_ok(std::uint8_t b) {
    // As signed bytes, 64 is the largest offset and 192 stands for -64.
    return b < 65 || b > 191;
}

}  // namespace

std::optional<std::size_t> find_signature(Bytes exe) {
    return find_bytes(exe, SIGNATURE);
}

std::optional<std::vector<Entry>> entries(Bytes exe) {
    const auto start = find_signature(exe);
    if (!start) return std::nullopt;
    std::vector<Entry> out;
    std::uint8_t last_ring = 0;
    for (std::size_t p = *start; Reader::fits(p, 4, exe.size()); p += 4) {
        const std::uint8_t dx = exe[p];
        const std::uint8_t dy = exe[p + 1];
        const std::uint8_t ring = exe[p + 2];
        const std::uint8_t direction = exe[p + 3];
        // Rings may repeat but never decrease; the first record that breaks a rule marks the end
        // of the table. The direction serves only this test and is not kept.
        if (!offset_ok(dx) || !offset_ok(dy) || ring < last_ring || direction > 5) break;
        out.push_back({static_cast<std::int8_t>(dx), static_cast<std::int8_t>(dy), ring});
        last_ring = ring;
    }
    // A run this short is taken for a chance match of the signature.
    if (out.size() < MIN_ENTRIES) return std::nullopt;
    return out;
}

std::optional<std::vector<Offset>> table(Bytes exe) {
    auto all = entries(exe);
    if (!all) return std::nullopt;
    std::vector<Offset> out;
    out.reserve(all->size());
    for (const Entry& e : *all)
        out.push_back({e.dx, e.dy});
    return out;
}

// Uses the same scan as table, so element i of both results describes the same entry.
std::optional<std::vector<std::uint8_t>> rings(Bytes exe) {
    auto all = entries(exe);
    if (!all) return std::nullopt;
    std::vector<std::uint8_t> out;
    out.reserve(all->size());
    for (const Entry& e : *all)
        out.push_back(e.ring);
    return out;
}

std::optional<std::vector<std::uint16_t>> area_counts(Bytes exe) {
    const auto sig = find_signature(exe);
    if (!sig || *sig < AREA_COUNTS_BEFORE) return std::nullopt;
    const std::size_t base = *sig - AREA_COUNTS_BEFORE;
    std::vector<std::uint16_t> out;
    for (std::size_t k = 0; k < MAX_AREA_COUNTS; ++k) {
        const std::size_t at = base + 4 * k;
        // Values are 4 bytes apart, but just the first two bytes of each are read.
        const auto v = static_cast<std::uint16_t>(exe[at] | (exe[at + 1] << 8));
        if (!out.empty() && v < out.back()) break;
        out.push_back(v);
    }
    constexpr std::array<std::uint16_t, 4> FIRST{0, 6, 18, 36};
    // The known first values confirm the place; a mismatch means that something else lies there.
    if (out.size() < FIRST.size() || !std::equal(FIRST.begin(), FIRST.end(), out.begin()))
        return std::nullopt;
    return out;
}

}  // namespace qx::formats::spiral

#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "qx/formats/error.hpp"
#include "qx/formats/reader.hpp"

namespace qx::formats {

// The adaptive code of the LIB compression method: the order in which symbols are indexed and how often
// each symbol has been seen since the last rebuild.
struct SymbolTable {
    static constexpr std::size_t SYMBOLS = 274;
    static constexpr std::uint16_t REBUILD = 272;
    static constexpr std::uint16_t END = 273;

    std::array<std::uint16_t, SYMBOLS> order{};
    std::array<std::int32_t, SYMBOLS> counts{};

    static SymbolTable initial();
    // Reorders the symbols by descending count (ties: higher symbol first) and halves every count.
    void regenerate();
};

// One of the 16 code groups: an index is base + a `width`-bit offset.
struct CodeGroup {
    std::uint32_t width;
    std::uint64_t base;
};
using CodeGroups = std::array<CodeGroup, 16>;
CodeGroups initial_code_groups();

// Copy lengths: symbols 256..263 carry no extra bits; 264..271 carry symbol - 263 extra bits.
struct LengthCode {
    std::uint32_t extra_bits;
    std::uint32_t base;  // length = base + extra + 4
};
LengthCode length_code(std::uint16_t symbol);

// Copy distances by 3-bit class: m + 1 low bits and a high offset of l * 512.
struct DistanceClass {
    std::uint32_t m;
    std::uint32_t l;
};
inline constexpr std::array<DistanceClass, 8> DISTANCE_CLASSES{
    {{0, 0}, {0, 1}, {1, 2}, {2, 4}, {3, 8}, {4, 16}, {5, 32}, {6, 64}}};

// Unpacks a LIB-compressed stream to exactly `size` bytes.
Result<std::vector<std::uint8_t>> decompress(Bytes input, std::size_t size);

}  // namespace qx::formats

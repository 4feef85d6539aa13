#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <utility>
#include <variant>
#include <vector>

// The built-in table of terrain textures: for the ground types at a triangle's three corners, which texture
// block, cell or transition triangle of the landscape strip draws it.
namespace qx::render {

// A large texture block repeated every 8 points.
struct Block {
    std::uint32_t k = 0;
    bool operator==(const Block&) const = default;
};
// A texture cell chosen by point parity.
struct Cell {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    bool operator==(const Cell&) const = default;
};
// A triangle blending its majority ground into the minority ground; a tile is odd when col + row is odd.
struct Transition {
    std::uint8_t minority = 0;
    std::uint32_t x = 0;
    std::uint32_t y_odd = 0;
    std::uint32_t y_even = 0;
    bool operator==(const Transition&) const = default;
};
using Tex = std::variant<Block, Cell, Transition>;

// Corner grounds of a triangle in corner order.
using Pattern = std::array<std::uint8_t, 3>;

// Orders patterns as one integer each: the tiling looks patterns up twice a tile.
struct PatternLess {
    static std::uint32_t packed(const Pattern& p) {
        return std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
    }
    bool operator()(const Pattern& a, const Pattern& b) const { return packed(a) < packed(b); }
};

// The ground whose entry draws what no other entry matches.
inline constexpr std::uint8_t FALLBACK_GROUND = 16;

struct GroundTable {
    std::vector<Tex> entries;
    std::map<Pattern, std::size_t, PatternLess> by_pattern;
    std::map<std::uint8_t, std::size_t> by_ground;

    // The built-in table: 101 entries, 237 patterns.
    static GroundTable make();

    // Appends the entry under its patterns; a pattern registered before keeps its first entry, and a
    // uniform pattern also names the entry of its ground.
    void add(Tex entry, std::span<const Pattern> patterns);
    // The entry of the pattern, else of the uniform pattern of the first ground with an entry among: p1 when
    // p1 = p2 (else p0), p0, p1, p2, 16. Also the pattern matched, which equals `pattern` only when exact.
    std::pair<std::size_t, Pattern> resolve(const Pattern& pattern) const;
    // Eight entries of a ground's gradient at rows y and y + 2 (type 1, 2 or 3 orders the outer pairs).
    void gradient(int type, std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3,
                  std::uint32_t y);

    // A uniform entry of one ground, and a transition under its three rotations.
    void uniform(Tex entry, std::uint8_t ground);
    void transition(std::uint8_t majority, std::uint8_t minority, std::uint32_t x, std::uint32_t y_odd,
                    std::uint32_t y_even);
};

}  // namespace qx::render

#include "qx/sim/core/spiral.hpp"

#include <algorithm>
#include <vector>

namespace qx::sim::spiral {

namespace {

struct Candidate {
    int dx;
    int dy;
    int d2;     // squared length on the hexagonal lattice
    int upper;  // 0: dy > 0 or (dy == 0 and dx >= 0); 1: the other half-plane
};

// Within one half-plane the offsets run by angle from East through the south; the cross product of the
// skewed vectors (2dx - dy, dy) orders them without any floating point.
bool before(const Candidate& a, const Candidate& b) {
    if (a.d2 != b.d2) return a.d2 < b.d2;
    if (a.upper != b.upper) return a.upper < b.upper;
    return (2 * b.dx - b.dy) * a.dy < b.dy * (2 * a.dx - a.dy);
}

std::vector<Step> build() {
    constexpr int R = 40;
    std::vector<Candidate> all;
    all.reserve((2 * R + 1) * (2 * R + 1));
    for (int dy = -R; dy <= R; ++dy)
        for (int dx = -R; dx <= R; ++dx)
            all.push_back({dx, dy, dx * dx - dx * dy + dy * dy, (dy > 0 || (dy == 0 && dx >= 0)) ? 0 : 1});
    std::sort(all.begin(), all.end(), before);
    std::vector<Step> out;
    out.reserve(SPIRAL_LEN);
    for (std::size_t i = 0; i < SPIRAL_LEN; ++i)
        out.push_back({static_cast<std::int8_t>(all[i].dx), static_cast<std::int8_t>(all[i].dy)});
    return out;
}

}  // namespace

std::span<const Step> spiral() {
    static const std::vector<Step> steps = build();
    return steps;
}

}  // namespace qx::sim::spiral

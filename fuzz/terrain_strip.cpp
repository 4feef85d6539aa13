#include <algorithm>
#include <vector>

#include "input.hpp"
#include "qx/render/terrain.hpp"

// A landscape strip of any length at scale 1 or 2 laid out as the terrain atlas, a small map tiled from it
// (heights and grounds from the first part) with dark land on every other point, then retiled.
QX_FUZZ_TARGET(in) {
    const auto files = qx::fuzz::parts(in, 2);
    if (files[0].empty()) return;
    const std::uint16_t size = static_cast<std::uint16_t>(2 + files[0][0] % 15);
    const std::uint64_t scale = 1 + (files[0][0] >> 7);
    const std::vector<std::uint8_t> cells(files[0].begin() + 1, files[0].end());
    const std::vector<std::uint8_t> strip(files[1].begin(), files[1].end());
    auto terrain = qx::render::TerrainData::make(size, cells, strip, scale);
    std::vector<std::uint8_t> dark(std::size_t{size} * size);
    for (std::size_t i = 0; i < dark.size(); i += 2)
        dark[i] = 1;
    terrain.set_dark(dark);
    std::vector<std::uint8_t> ground(terrain.ground.rbegin(), terrain.ground.rend());
    terrain.set_ground(ground);
}

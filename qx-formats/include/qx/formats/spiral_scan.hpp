#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "qx/formats/reader.hpp"
#include "qx/formats/spiral.hpp"

// Finding the spiral in the executable's bytes; apart from spiral.hpp so that its readers' headers stay out
// of every source that only holds the offsets.
namespace qx::formats::spiral {

// Offset of the first occurrence of the signature.
std::optional<std::size_t> find_signature(Bytes exe);

// The spiral from its first signature on, or none when it is absent or too short.
std::optional<std::vector<Entry>> entries(Bytes exe);
std::optional<std::vector<Offset>> table(Bytes exe);
std::optional<std::vector<std::uint8_t>> rings(Bytes exe);

// The number of cells within each radius (the cell itself excluded): 0, 6, 18, 36, ...
std::optional<std::vector<std::uint16_t>> area_counts(Bytes exe);

}  // namespace qx::formats::spiral

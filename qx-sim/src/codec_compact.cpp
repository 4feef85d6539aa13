#include "qx/sim/codec.hpp"

// The reader of the older compact world format in a file of its own: the generic compact reader expands
// into a great deal of code for the world's records, and here it compiles beside the other readers instead
// of lengthening the slowest of them.

#include "qx/codec/compact.hpp"
#include "qx/sim/world.hpp"
#include "qx/sim/world_record.hpp"

namespace qx::sim {

std::expected<World, codec::compact::Error> world_from_compact(std::span<const std::uint8_t> bytes) {
    return codec::compact::from_bytes<World>(bytes);
}

}  // namespace qx::sim

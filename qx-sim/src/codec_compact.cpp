#include "qx/sim/codec.hpp"

// The reader of the older compact world format in files of its own: the generic compact reader expands
// into a great deal of code for the world's records, and here it compiles beside the other readers instead
// of lengthening the slowest of them; the entity tables are read in codec_compact_entities.cpp.

#include <vector>

#include "qx/codec/compact.hpp"
#include "qx/sim/world.hpp"
#include "qx/sim/world_record.hpp"

namespace qx::codec::compact {

// codec_compact_entities.cpp
extern template bool read_value(Reader&, std::vector<sim::Vesker>&);
extern template bool read_value(Reader&, std::vector<sim::Building>&);
extern template bool read_value(Reader&, std::vector<sim::Stack>&);
extern template bool read_value(Reader&, std::vector<sim::Animal>&);
extern template bool read_value(Reader&, std::vector<sim::Vehicle>&);
extern template bool read_value(Reader&, std::vector<sim::Manakopter>&);

}  // namespace qx::codec::compact

namespace qx::sim {

std::expected<World, codec::compact::Error> world_from_compact(std::span<const std::uint8_t> bytes) {
    return codec::compact::from_bytes<World>(bytes);
}

}  // namespace qx::sim

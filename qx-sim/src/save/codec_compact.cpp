#include "qx/sim/save/codec.hpp"

// The reader of the older compact world format in files of its own: the generic compact reader expands
// into a great deal of code for the world's records, and here it compiles beside the other readers instead
// of lengthening the slowest of them; the entity tables are read in codec_compact_entities.cpp.

#include <vector>

#include "qx/codec/compact.hpp"
#include "qx/sim/core/world_record.hpp"
#include "qx/sim/world.hpp"

namespace qx::codec::compact {

// codec_compact_entities.cpp
extern template bool read_value(Reader&, std::vector<sim::Vesker>&);
extern template bool read_value(Reader&, std::vector<sim::Building>&);
extern template bool read_value(Reader&, sim::StackTable&);
extern template bool read_value(Reader&, std::vector<sim::Animal>&);
extern template bool read_value(Reader&, std::vector<sim::Vehicle>&);
extern template bool read_value(Reader&, std::vector<sim::Manakopter>&);

// The record readers qx/sim/codec_records.hpp declares: expanded here for the world anyway, and so compiled
// once for the tests of the saved forms too.
template bool read_value(Reader&, sim::Player&);
template bool read_value(Reader&, sim::Orders&);
template bool read_value(Reader&, sim::Group&);
template bool read_value(Reader&, sim::script::AiSettings&);
template bool read_value(Reader&, sim::History&);
template bool read_value(Reader&, sim::Effect&);
template bool read_value(Reader&, sim::script::ScriptUi&);
template bool read_value(Reader&, sim::script::ScriptView&);
template bool read_value(Reader&, sim::script::ScriptEvent&);
template bool read_value(Reader&, sim::GameEvent&);
template bool read_value(Reader&, sim::crowd::Crowd&);

}  // namespace qx::codec::compact

namespace qx::sim {

std::expected<World, codec::compact::Error> world_from_compact(std::span<const std::uint8_t> bytes,
                                                               codec::compact::Options options) {
    return codec::compact::from_bytes<World>(bytes, options);
}

}  // namespace qx::sim

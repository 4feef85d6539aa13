// The compact readers of the world's entity tables, beside the rest of the compact world reader
// (codec_compact.cpp), so that the two halves compile side by side.

#include <vector>

#include "qx/codec/compact.hpp"
#include "qx/sim/world.hpp"
#include "qx/sim/world_record.hpp"

namespace qx::codec::compact {

template bool read_value(Reader&, std::vector<sim::Vesker>&);
template bool read_value(Reader&, std::vector<sim::Building>&);
template bool read_value(Reader&, std::vector<sim::Stack>&);
template bool read_value(Reader&, std::vector<sim::Animal>&);
template bool read_value(Reader&, std::vector<sim::Vehicle>&);
template bool read_value(Reader&, std::vector<sim::Manakopter>&);

}  // namespace qx::codec::compact

// The readers of the world's entity tables (see codec_parts.hpp).

#include "codec_parts.hpp"
#include "qx/sim/world_record.hpp"

namespace qx::codec::msgpack {

template bool read_value(Reader&, std::vector<sim::Vesker>&);
template bool read_value(Reader&, std::vector<sim::Building>&);
template bool read_value(Reader&, std::vector<sim::Stack>&);
template bool read_value(Reader&, std::vector<sim::Animal>&);
template bool read_value(Reader&, std::vector<sim::Vehicle>&);
template bool read_value(Reader&, std::vector<sim::Manakopter>&);

}  // namespace qx::codec::msgpack

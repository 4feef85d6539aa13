// The debug texts of the world's entity tables (see codec_parts.hpp).

#include "save/codec_parts.hpp"
#include "qx/codec/debug.hpp"

namespace qx::codec {

template void append_debug(std::string&, const std::vector<sim::Vesker>&);
template void append_debug(std::string&, const std::vector<sim::Building>&);
template void append_debug(std::string&, const sim::StackTable&);
template void append_debug(std::string&, const std::vector<sim::Animal>&);
template void append_debug(std::string&, const std::vector<sim::Vehicle>&);
template void append_debug(std::string&, const std::vector<sim::Manakopter>&);

}  // namespace qx::codec

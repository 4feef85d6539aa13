#pragma once

// The world's largest members are read, and their debug texts made, in sources of their own
// (codec_read_entities.cpp, codec_read_players.cpp, codec_debug_entities.cpp), so that the world's codecs
// compile as several files of moderate size side by side instead of one that outlasts the rest of the build.
// Every source that reads a whole world or makes its debug text includes this header, so that it calls those
// instead of expanding them again.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "qx/codec/debug.hpp"
#include "qx/codec/msgpack.hpp"
#include "qx/sim/core/stats.hpp"
#include "qx/sim/world.hpp"
#include "qx/sim/core/world_record.hpp"

namespace qx::codec::msgpack {

// codec_read_entities.cpp
extern template bool read_value(Reader&, std::vector<sim::Vesker>&);
extern template bool read_value(Reader&, std::vector<sim::Building>&);
extern template bool read_value(Reader&, sim::StackTable&);
extern template bool read_value(Reader&, std::vector<sim::Animal>&);
extern template bool read_value(Reader&, std::vector<sim::Vehicle>&);
extern template bool read_value(Reader&, std::vector<sim::Manakopter>&);

// codec_read_players.cpp
extern template bool read_value(Reader&, std::vector<sim::Player>&);
extern template bool read_value(Reader&, std::vector<sim::AiPlayer>&);
extern template bool read_value(Reader&, sim::script::AiSettings&);
extern template bool read_value(Reader&, sim::History&);
extern template bool read_value(Reader&, sim::Command&);
extern template bool read_value(Reader&, std::vector<std::pair<std::uint64_t, sim::Command>>&);
extern template bool read_value(Reader&, sim::Outcome&);
extern template bool read_value(Reader&, std::vector<sim::Outcome>&);

}  // namespace qx::codec::msgpack

namespace qx::codec {

// codec_debug_entities.cpp
extern template void append_debug(std::string&, const std::vector<sim::Vesker>&);
extern template void append_debug(std::string&, const std::vector<sim::Building>&);
extern template void append_debug(std::string&, const sim::StackTable&);
extern template void append_debug(std::string&, const std::vector<sim::Animal>&);
extern template void append_debug(std::string&, const std::vector<sim::Vehicle>&);
extern template void append_debug(std::string&, const std::vector<sim::Manakopter>&);

}  // namespace qx::codec

// The readers of the world's players, computer players, commands and history (see codec_parts.hpp).

#include "save/codec_parts.hpp"
#include "qx/sim/core/stats.hpp"
#include "qx/sim/core/world_record.hpp"

namespace qx::codec::msgpack {

template bool read_value(Reader&, std::vector<sim::Player>&);
template bool read_value(Reader&, std::vector<sim::AiPlayer>&);
template bool read_value(Reader&, sim::script::AiSettings&);
template bool read_value(Reader&, sim::History&);
template bool read_value(Reader&, sim::Command&);
template bool read_value(Reader&, std::vector<std::pair<std::uint64_t, sim::Command>>&);
template bool read_value(Reader&, sim::Outcome&);
template bool read_value(Reader&, std::vector<sim::Outcome>&);

// The record readers qx/sim/codec_records.hpp declares: expanded here for the world anyway, and so compiled
// once for the tests of the saved forms too.
template bool read_value(Reader&, sim::Player&);
template bool read_value(Reader&, sim::Share&);
template bool read_value(Reader&, sim::Orders&);
template bool read_value(Reader&, sim::Group&);
template bool read_value(Reader&, sim::AiPlayer&);
template bool read_value(Reader&, sim::Ring&);
template bool read_value(Reader&, sim::CommandResult&);
template bool read_value(Reader&, sim::CommandError&);

}  // namespace qx::codec::msgpack

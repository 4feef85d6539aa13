// The compact readers of the world's entity tables, beside the rest of the compact world reader
// (codec_compact.cpp), so that the two halves compile side by side.

#include <vector>

#include "qx/codec/compact.hpp"
#include "qx/sim/world.hpp"
#include "qx/sim/core/world_record.hpp"

namespace qx::codec::compact {

template bool read_value(Reader&, std::vector<sim::Vesker>&);
template bool read_value(Reader&, std::vector<sim::Building>&);
template bool read_value(Reader&, sim::StackTable&);
template bool read_value(Reader&, std::vector<sim::Animal>&);
template bool read_value(Reader&, std::vector<sim::Vehicle>&);
template bool read_value(Reader&, std::vector<sim::Manakopter>&);

// The record readers qx/sim/codec_records.hpp declares: expanded here for the world anyway, and so compiled
// once for the tests of the saved forms too.
template bool read_value(Reader&, sim::Vesker&);
template bool read_value(Reader&, sim::Task&);
template bool read_value(Reader&, sim::JobRun&);
template bool read_value(Reader&, sim::Building&);
template bool read_value(Reader&, sim::Site&);
template bool read_value(Reader&, sim::Pile&);
template bool read_value(Reader&, sim::PatchState&);
template bool read_value(Reader&, sim::Stack&);
template bool read_value(Reader&, sim::Route&);

}  // namespace qx::codec::compact

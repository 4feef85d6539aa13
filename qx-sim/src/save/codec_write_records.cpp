// The MessagePack writers of the world's entity, player, command and history records (see
// qx/sim/save/codec_records.hpp), apart from the world's writer so that the two halves compile side by side.

#include "qx/codec/msgpack.hpp"
#include "qx/sim/core/command_record.hpp"
#include "qx/sim/core/domain_record.hpp"
#include "qx/sim/core/entities_record.hpp"
#include "qx/sim/core/stats_record.hpp"
#include "qx/sim/save/codec_records.hpp"
#include "qx/sim/script/script_record.hpp"

namespace qx::codec::msgpack {

// Each line is an explicit instantiation definition: it puts the generic write_value for one
// record type into this object file, and the type must be complete at this point. A program may
// hold only one such definition per type, so the same line must not stand in a second source.
// Taking a line out leaves callers that see only an extern declaration of it without a definition
// at link time.
template bool write_value(Writer&, const sim::Vesker&);
template bool write_value(Writer&, const sim::Task&);
template bool write_value(Writer&, const sim::JobRun&);
template bool write_value(Writer&, const sim::Source&);
template bool write_value(Writer&, const sim::Dest&);
template bool write_value(Writer&, const sim::Building&);
template bool write_value(Writer&, const sim::Site&);
template bool write_value(Writer&, const sim::Pile&);
template bool write_value(Writer&, const sim::PatchState&);
template bool write_value(Writer&, const sim::Fort&);
template bool write_value(Writer&, const sim::Trade&);
template bool write_value(Writer&, const sim::DarkHouse&);
template bool write_value(Writer&, const sim::Stack&);
template bool write_value(Writer&, const sim::Animal&);
template bool write_value(Writer&, const sim::Vehicle&);
template bool write_value(Writer&, const sim::Manakopter&);
template bool write_value(Writer&, const sim::Route&);

// These cover single records only. The writer of a vector or an optional of the same record is
// another specialization, which these lines do not provide.
template bool write_value(Writer&, const sim::Player&);
template bool write_value(Writer&, const sim::Share&);
template bool write_value(Writer&, const sim::Orders&);
template bool write_value(Writer&, const sim::Group&);
template bool write_value(Writer&, const sim::AiPlayer&);
template bool write_value(Writer&, const sim::script::AiSettings&);
template bool write_value(Writer&, const sim::History&);
template bool write_value(Writer&, const sim::Ring&);
template bool write_value(Writer&, const sim::Command&);
template bool write_value(Writer&, const sim::CommandResult&);
template bool write_value(Writer&, const sim::CommandError&);
template bool write_value(Writer&, const sim::Outcome&);

}  // namespace qx::codec::msgpack

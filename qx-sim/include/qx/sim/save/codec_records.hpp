/*
 * Explicit instantiation declarations tell each including source not to expand the named codec
 * functions itself, so its calls are resolved at link time against the one definition in a codec
 * source. Control goes from a caller's generic call, through template deduction on the record
 * type, to that compiled function. MessagePack has a writer and a reader for every record listed,
 * while the compact format, the older one for worlds, has readers for some of them. A declaration
 * here and its instantiation in a source belong together: without the second, a caller that uses
 * the function compiles but does not link.
 */
#pragma once

// The generic MessagePack and compact codecs of the simulation's records, compiled once by this component in
// the sources that read and write the world (codec.cpp, codec_read*.cpp, codec_compact*.cpp), where they
// are expanded anyway. A source that reads or writes single records through the generic templates (the
// tests of the saved forms) includes this header and calls those instead of expanding each record's
// readers and writers again: a record such as the vesker or the task expands into seconds of compile time.
// Containers of these records still expand in the caller, but only the loop around the compiled record.

#include <vector>

#include "qx/codec/compact.hpp"
#include "qx/codec/msgpack.hpp"
#include "qx/sim/core/command.hpp"
#include "qx/sim/movement/crowd.hpp"
#include "qx/sim/core/domain.hpp"
#include "qx/sim/core/entities.hpp"
#include "qx/sim/core/grid.hpp"
#include "qx/sim/script/script.hpp"

namespace qx::codec::msgpack {

// codec.cpp, codec_write_records.cpp
extern template bool write_value(Writer&, const sim::Vesker&);
// The template argument is deduced from the parameter, so the signature has to match the generic
// template exactly. Making that template inline or constexpr would undo the saving, since an
// extern declaration does not hold back the expansion of inline functions.
extern template bool write_value(Writer&, const sim::Task&);
extern template bool write_value(Writer&, const sim::JobRun&);
extern template bool write_value(Writer&, const sim::Source&);
extern template bool write_value(Writer&, const sim::Dest&);
extern template bool write_value(Writer&, const sim::Building&);
extern template bool write_value(Writer&, const sim::Site&);
extern template bool write_value(Writer&, const sim::Pile&);
extern template bool write_value(Writer&, const sim::PatchState&);
extern template bool write_value(Writer&, const sim::Fort&);
extern template bool write_value(Writer&, const sim::Trade&);
extern template bool write_value(Writer&, const sim::DarkHouse&);
extern template bool write_value(Writer&, const sim::Stack&);
extern template bool write_value(Writer&, const sim::Animal&);
extern template bool write_value(Writer&, const sim::Vehicle&);
extern template bool write_value(Writer&, const sim::Manakopter&);
extern template bool write_value(Writer&, const sim::Route&);
extern template bool write_value(Writer&, const sim::Player&);
extern template bool write_value(Writer&, const sim::Share&);
extern template bool write_value(Writer&, const sim::Orders&);
extern template bool write_value(Writer&, const sim::Group&);
extern template bool write_value(Writer&, const sim::AiPlayer&);
// `sim::` is found by looking outward from this namespace to `qx`; a namespace `sim` added inside
// `qx::codec` would be found first and break these names.
extern template bool write_value(Writer&, const sim::script::AiSettings&);
extern template bool write_value(Writer&, const sim::History&);
extern template bool write_value(Writer&, const sim::Ring&);
extern template bool write_value(Writer&, const sim::Command&);
extern template bool write_value(Writer&, const sim::CommandResult&);
extern template bool write_value(Writer&, const sim::CommandError&);
extern template bool write_value(Writer&, const sim::Outcome&);
extern template bool write_value(Writer&, const sim::grid::Grid&);
extern template bool write_value(Writer&, const sim::Effect&);
extern template bool write_value(Writer&, const sim::Angel&);
extern template bool write_value(Writer&, const sim::Message&);
// ScriptUi derives from a std::variant, and this covers the derived type alone: passing the bare
// variant deduces another type, which the caller expands itself.
extern template bool write_value(Writer&, const sim::script::ScriptUi&);
extern template bool write_value(Writer&, const sim::script::ScriptView&);
extern template bool write_value(Writer&, const sim::script::ScriptEvent&);
extern template bool write_value(Writer&, const sim::GameEvent&);
extern template bool write_value(Writer&, const sim::crowd::Crowd&);

// codec_read_entities.cpp
extern template bool read_value(Reader&, sim::Vesker&);
// A reader fills an object the caller already made, hence the non-const reference, where the
// writers take theirs const.
extern template bool read_value(Reader&, sim::Task&);
extern template bool read_value(Reader&, sim::JobRun&);
extern template bool read_value(Reader&, sim::Source&);
extern template bool read_value(Reader&, sim::Dest&);
extern template bool read_value(Reader&, sim::Building&);
extern template bool read_value(Reader&, sim::Site&);
extern template bool read_value(Reader&, sim::Pile&);
extern template bool read_value(Reader&, sim::PatchState&);
extern template bool read_value(Reader&, sim::Fort&);
extern template bool read_value(Reader&, sim::Trade&);
extern template bool read_value(Reader&, sim::DarkHouse&);
extern template bool read_value(Reader&, sim::Stack&);
extern template bool read_value(Reader&, sim::Animal&);
extern template bool read_value(Reader&, sim::Vehicle&);
extern template bool read_value(Reader&, sim::Manakopter&);
extern template bool read_value(Reader&, sim::Route&);

// codec_read_players.cpp
extern template bool read_value(Reader&, sim::Player&);
// An instantiation may move to another source without a change to the declaration, but the program
// may hold just one definition of each.
extern template bool read_value(Reader&, sim::Share&);
extern template bool read_value(Reader&, sim::Orders&);
extern template bool read_value(Reader&, sim::Group&);
extern template bool read_value(Reader&, sim::AiPlayer&);
extern template bool read_value(Reader&, sim::script::AiSettings&);
extern template bool read_value(Reader&, sim::History&);
extern template bool read_value(Reader&, sim::Ring&);
extern template bool read_value(Reader&, sim::Command&);
extern template bool read_value(Reader&, sim::CommandResult&);
extern template bool read_value(Reader&, sim::CommandError&);
extern template bool read_value(Reader&, sim::Outcome&);

// codec_read.cpp
extern template bool read_value(Reader&, sim::grid::Grid&);
extern template bool read_value(Reader&, sim::Effect&);
extern template bool read_value(Reader&, sim::Angel&);
extern template bool read_value(Reader&, sim::Message&);
extern template bool read_value(Reader&, sim::script::ScriptUi&);
extern template bool read_value(Reader&, sim::script::ScriptView&);
extern template bool read_value(Reader&, sim::script::ScriptEvent&);
extern template bool read_value(Reader&, sim::GameEvent&);
// The three reader groups hold 17, 12 and 9 records, 38 together, in the order of the 38 writers
// above. A new record needs a line in both lists, or its other half is expanded again in each
// caller.
extern template bool read_value(Reader&, sim::crowd::Crowd&);

}  // namespace qx::codec::msgpack

namespace qx::codec::compact {

// codec_compact_entities.cpp
extern template bool read_value(Reader&, sim::Vesker&);
// These belong to the compact namespace and its own Reader, so the MessagePack declarations above
// do nothing for them; each format needs its own line.
extern template bool read_value(Reader&, sim::Task&);
extern template bool read_value(Reader&, sim::JobRun&);
// Source and Dest, which stand before this record in the MessagePack lists, are not declared for
// compact: a direct compact read of one still works but is expanded in the caller.
extern template bool read_value(Reader&, sim::Building&);
extern template bool read_value(Reader&, sim::Site&);
extern template bool read_value(Reader&, sim::Pile&);
extern template bool read_value(Reader&, sim::PatchState&);
extern template bool read_value(Reader&, sim::Stack&);
extern template bool read_value(Reader&, sim::Route&);

// codec_compact.cpp
extern template bool read_value(Reader&, sim::Player&);
extern template bool read_value(Reader&, sim::Orders&);
extern template bool read_value(Reader&, sim::Group&);
extern template bool read_value(Reader&, sim::script::AiSettings&);
extern template bool read_value(Reader&, sim::History&);
// Ring, the command records, Outcome and Grid are likewise left to the caller here.
extern template bool read_value(Reader&, sim::Effect&);
extern template bool read_value(Reader&, sim::script::ScriptUi&);
extern template bool read_value(Reader&, sim::script::ScriptView&);
extern template bool read_value(Reader&, sim::script::ScriptEvent&);
extern template bool read_value(Reader&, sim::GameEvent&);
// With 9 records in the first group and 11 in this one, compact declares 20 of the 38.
extern template bool read_value(Reader&, sim::crowd::Crowd&);

}  // namespace qx::codec::compact

#include "qx/sim/save/codec.hpp"

// The readers of the saved forms, apart from the writers so that the two large halves compile in
// parallel; the world's largest members are read in sources of their own (codec_parts.hpp).

#include "save/codec_parts.hpp"
#include "qx/codec/msgpack.hpp"
#include "qx/sim/core/command.hpp"
#include "qx/sim/core/stats.hpp"
#include "qx/sim/world.hpp"
#include "qx/sim/core/world_record.hpp"

namespace qx::sim {

namespace msgpack = codec::msgpack;

msgpack::Result<World> world_from_msgpack(std::span<const std::uint8_t> bytes,
                                          msgpack::ReaderOptions options) {
    return msgpack::from_bytes<World>(bytes, options);
}

msgpack::Result<std::vector<Vesker>> veskers_from_msgpack(std::span<const std::uint8_t> bytes,
                                                          msgpack::ReaderOptions options) {
    return msgpack::from_bytes<std::vector<Vesker>>(bytes, options);
}

msgpack::Result<History> history_from_msgpack(std::span<const std::uint8_t> bytes,
                                              msgpack::ReaderOptions options) {
    return msgpack::from_bytes<History>(bytes, options);
}

msgpack::Result<Outcome> outcome_from_msgpack(std::span<const std::uint8_t> bytes,
                                              msgpack::ReaderOptions options) {
    return msgpack::from_bytes<Outcome>(bytes, options);
}

msgpack::Result<Command> command_from_msgpack(std::span<const std::uint8_t> bytes,
                                              msgpack::ReaderOptions options) {
    return msgpack::from_bytes<Command>(bytes, options);
}

msgpack::Result<std::vector<std::pair<std::uint64_t, Command>>> commands_from_msgpack(
    std::span<const std::uint8_t> bytes, msgpack::ReaderOptions options) {
    return msgpack::from_bytes<std::vector<std::pair<std::uint64_t, Command>>>(bytes, options);
}

msgpack::Result<std::vector<Outcome>> outcomes_from_msgpack(std::span<const std::uint8_t> bytes,
                                                            msgpack::ReaderOptions options) {
    return msgpack::from_bytes<std::vector<Outcome>>(bytes, options);
}

}  // namespace qx::sim

namespace qx::codec::msgpack {

// The record readers qx/sim/codec_records.hpp declares: expanded here for the world anyway, and so compiled
// once for the tests of the saved forms too.
template bool read_value(Reader&, sim::grid::Grid&);
template bool read_value(Reader&, sim::Effect&);
template bool read_value(Reader&, sim::Angel&);
template bool read_value(Reader&, sim::Message&);
template bool read_value(Reader&, sim::script::ScriptUi&);
template bool read_value(Reader&, sim::script::ScriptView&);
template bool read_value(Reader&, sim::script::ScriptEvent&);
template bool read_value(Reader&, sim::GameEvent&);
template bool read_value(Reader&, sim::crowd::Crowd&);

}  // namespace qx::codec::msgpack

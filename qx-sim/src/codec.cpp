#include "qx/sim/codec.hpp"

// The MessagePack writers; the readers, which expand into about twice the code, compile beside them in
// codec_read*.cpp, the JSON forms in codec_json.cpp and the debug texts in codec_debug*.cpp.

#include "qx/codec/msgpack.hpp"
#include "qx/sim/command.hpp"
#include "qx/sim/stats.hpp"
#include "qx/sim/world.hpp"
#include "qx/sim/world_record.hpp"

namespace qx::sim {

namespace msgpack = codec::msgpack;

msgpack::Result<std::vector<std::uint8_t>> to_msgpack(const World& world, msgpack::WriterOptions options) {
    return msgpack::to_bytes(world, options);
}

msgpack::Result<std::vector<std::uint8_t>> to_msgpack(const History& history,
                                                      msgpack::WriterOptions options) {
    return msgpack::to_bytes(history, options);
}

msgpack::Result<std::vector<std::uint8_t>> to_msgpack(const Outcome& outcome,
                                                      msgpack::WriterOptions options) {
    return msgpack::to_bytes(outcome, options);
}

msgpack::Result<std::vector<std::uint8_t>> to_msgpack(const Command& command,
                                                      msgpack::WriterOptions options) {
    return msgpack::to_bytes(command, options);
}

}  // namespace qx::sim

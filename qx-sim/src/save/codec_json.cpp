#include "qx/sim/save/codec.hpp"

// The JSON forms of the commands and their outcomes, apart from the MessagePack codecs so that they compile
// side by side.

#include "qx/codec/json.hpp"
#include "qx/sim/core/command.hpp"
#include "qx/sim/core/command_record.hpp"
#include "qx/sim/save/command_json.hpp"

namespace qx::sim {

std::string to_json(const Command& command) {
    return codec::json::to_string(command);
}
std::string to_json(const CommandResult& result) {
    return codec::json::to_string(result);
}
std::string to_json(const Outcome& outcome) {
    return codec::json::to_string(outcome);
}

std::expected<Command, codec::json::Error> command_from_json(std::span<const std::uint8_t> bytes) {
    return codec::json::from_bytes<Command>(bytes);
}

void write_json(codec::json::Writer& w, const Command& command) {
    codec::json::write_value(w, command);
}

bool read_json(codec::json::Reader& r, Command& command) {
    return codec::json::read_value(r, command);
}

}  // namespace qx::sim

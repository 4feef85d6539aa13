#include "qx/sim/codec.hpp"

// The writers and debug texts; the readers, which expand into about twice the code, compile beside
// them in codec_read.cpp.

#include "qx/codec/debug.hpp"
#include "qx/codec/json.hpp"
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

std::string to_json(const Command& command) {
    return codec::json::to_string(command);
}
std::string to_json(const CommandResult& result) {
    return codec::json::to_string(result);
}
std::string to_json(const Outcome& outcome) {
    return codec::json::to_string(outcome);
}

std::string debug_text(const World& world) {
    return codec::debug_text(world);
}
std::string debug_text(const Task& task) {
    return codec::debug_text(task);
}
std::string debug_text(const Command& command) {
    return codec::debug_text(command);
}
std::string debug_text(const CommandError& error) {
    return codec::debug_text(error);
}
std::string debug_text(const JobRun& job) {
    return codec::debug_text(job);
}
std::string debug_text(const std::optional<JobRun>& job) {
    return codec::debug_text(job);
}
std::string debug_text(const Route& route) {
    return codec::debug_text(route);
}
std::string debug_text(const Trade& trade) {
    return codec::debug_text(trade);
}
std::string debug_text(const Vehicle& vehicle) {
    return codec::debug_text(vehicle);
}
std::string debug_text(const Fort& fort) {
    return codec::debug_text(fort);
}
std::string debug_text(const DarkHouse& house) {
    return codec::debug_text(house);
}
std::string debug_text(const std::optional<DarkHouse>& house) {
    return codec::debug_text(house);
}
std::string debug_text(const Manakopter& kopter) {
    return codec::debug_text(kopter);
}
std::string debug_text(const Orders& orders) {
    return codec::debug_text(orders);
}

void append_debug_text(std::string& out, const Task& value) {
    codec::append_debug(out, value);
}
void append_debug_text(std::string& out, const std::optional<JobRun>& value) {
    codec::append_debug(out, value);
}
void append_debug_text(std::string& out, const Fort& value) {
    codec::append_debug(out, value);
}
void append_debug_text(std::string& out, const std::optional<Trade>& value) {
    codec::append_debug(out, value);
}
void append_debug_text(std::string& out, const std::optional<DarkHouse>& value) {
    codec::append_debug(out, value);
}
void append_debug_text(std::string& out, const std::vector<Vehicle>& value) {
    codec::append_debug(out, value);
}
void append_debug_text(std::string& out, const std::vector<Manakopter>& value) {
    codec::append_debug(out, value);
}
void append_debug_text(std::string& out, std::uint32_t value) {
    codec::append_debug(out, value);
}
void append_debug_text(std::string& out, const std::optional<grid::Pos>& value) {
    codec::append_debug(out, value);
}
void append_debug_text(std::string& out, const AnimalState& value) {
    codec::append_debug(out, value);
}
void append_debug_text(std::string& out, const Orders& value) {
    codec::append_debug(out, value);
}

}  // namespace qx::sim

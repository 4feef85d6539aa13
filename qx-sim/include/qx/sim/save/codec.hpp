#pragma once

// The saved forms and debug texts of the simulation's records, compiled once in codec*.cpp. The generic
// codecs expand into a great deal of code for the world's records, so everyone outside this component's
// own sources (tests, benchmarks, the save files) goes through these entry points instead of
// instantiating msgpack::to_bytes<World>, json::to_string<Command> or debug::text<World> again.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "qx/codec/compact.hpp"
#include "qx/codec/msgpack.hpp"

namespace qx::codec::json {
struct Error;
}

namespace qx::sim {

struct World;
struct History;
struct Outcome;
struct Command;
struct CommandResult;
struct CommandError;
struct Task;
struct JobRun;
struct Fort;
struct Trade;
struct DarkHouse;
struct Vehicle;
struct Manakopter;
struct AnimalState;
struct Orders;
struct Route;
struct Vesker;
namespace grid {
struct Pos;
}

// MessagePack of the world's saved fields, and back.
codec::msgpack::Result<std::vector<std::uint8_t>> to_msgpack(const World& world,
                                                             codec::msgpack::WriterOptions options = {});
codec::msgpack::Result<World> world_from_msgpack(std::span<const std::uint8_t> bytes,
                                                 codec::msgpack::ReaderOptions options = {});

// The world's vesker table alone, as its field `veskers` holds it.
codec::msgpack::Result<std::vector<std::uint8_t>> to_msgpack(const std::vector<Vesker>& veskers,
                                                             codec::msgpack::WriterOptions options = {});
codec::msgpack::Result<std::vector<Vesker>> veskers_from_msgpack(std::span<const std::uint8_t> bytes,
                                                                 codec::msgpack::ReaderOptions options = {});

// The world in the older compact save format (read only), within the options' budget and cell count.
std::expected<World, codec::compact::Error> world_from_compact(std::span<const std::uint8_t> bytes,
                                                               codec::compact::Options options = {});

codec::msgpack::Result<std::vector<std::uint8_t>> to_msgpack(const History& history,
                                                             codec::msgpack::WriterOptions options = {});
codec::msgpack::Result<History> history_from_msgpack(std::span<const std::uint8_t> bytes,
                                                     codec::msgpack::ReaderOptions options = {});

codec::msgpack::Result<std::vector<std::uint8_t>> to_msgpack(const Outcome& outcome,
                                                             codec::msgpack::WriterOptions options = {});
codec::msgpack::Result<Outcome> outcome_from_msgpack(std::span<const std::uint8_t> bytes,
                                                     codec::msgpack::ReaderOptions options = {});

codec::msgpack::Result<std::vector<std::uint8_t>> to_msgpack(const Command& command,
                                                             codec::msgpack::WriterOptions options = {});
codec::msgpack::Result<Command> command_from_msgpack(std::span<const std::uint8_t> bytes,
                                                     codec::msgpack::ReaderOptions options = {});

// The world's queued commands (tick, command) and its outcome log, as the save state holds them.
codec::msgpack::Result<std::vector<std::uint8_t>> to_msgpack(
    const std::vector<std::pair<std::uint64_t, Command>>& commands,
    codec::msgpack::WriterOptions options = {});
codec::msgpack::Result<std::vector<std::pair<std::uint64_t, Command>>> commands_from_msgpack(
    std::span<const std::uint8_t> bytes, codec::msgpack::ReaderOptions options = {});
codec::msgpack::Result<std::vector<std::uint8_t>> to_msgpack(const std::vector<Outcome>& outcomes,
                                                             codec::msgpack::WriterOptions options = {});
codec::msgpack::Result<std::vector<Outcome>> outcomes_from_msgpack(
    std::span<const std::uint8_t> bytes, codec::msgpack::ReaderOptions options = {});

// JSON, on one line.
std::string to_json(const Command& command);
std::string to_json(const CommandResult& result);
std::string to_json(const Outcome& outcome);
// A command's JSON; the caller includes qx/codec/json.hpp to look at the error.
std::expected<Command, codec::json::Error> command_from_json(std::span<const std::uint8_t> bytes);

// The one-line debug texts the state hash and the refusal lines read.
std::string debug_text(const World& world);
std::string debug_text(const Task& task);
std::string debug_text(const Command& command);
std::string debug_text(const CommandError& error);
std::string debug_text(const JobRun& job);
std::string debug_text(const std::optional<JobRun>& job);
std::string debug_text(const Route& route);
std::string debug_text(const Trade& trade);
std::string debug_text(const Vehicle& vehicle);
std::string debug_text(const Fort& fort);
std::string debug_text(const DarkHouse& house);
std::string debug_text(const std::optional<DarkHouse>& house);
std::string debug_text(const Manakopter& kopter);
std::string debug_text(const Orders& orders);

// The same texts appended to `out`, so that the state hash reuses one buffer instead of allocating one
// string per vesker.
void append_debug_text(std::string& out, const Task& value);
void append_debug_text(std::string& out, const std::optional<JobRun>& value);
void append_debug_text(std::string& out, const Fort& value);
void append_debug_text(std::string& out, const std::optional<Trade>& value);
void append_debug_text(std::string& out, const std::optional<DarkHouse>& value);
void append_debug_text(std::string& out, const std::vector<Vehicle>& value);
void append_debug_text(std::string& out, const std::vector<Manakopter>& value);
void append_debug_text(std::string& out, std::uint32_t value);
void append_debug_text(std::string& out, const std::optional<grid::Pos>& value);
void append_debug_text(std::string& out, const AnimalState& value);
void append_debug_text(std::string& out, const Orders& value);

}  // namespace qx::sim

/*
 * Makes debug texts for the whole world, for commands and for a number of single records. The
 * debug_text overloads return a new string, while the append_debug_text overloads write into a
 * string the caller owns. Both groups hand the work to the generic templates in qx::codec and keep
 * no state between calls.
 */
#include "qx/sim/save/codec.hpp"

// The debug texts, apart from the writers and readers so that they compile side by side; the texts of the
// world's entity tables compile in codec_debug_entities.cpp (codec_parts.hpp).

#include "save/codec_parts.hpp"
#include "qx/codec/debug.hpp"
#include "qx/sim/core/command.hpp"
#include "qx/sim/world.hpp"
#include "qx/sim/core/world_record.hpp"

namespace qx::sim {

std::string debug_text(const World& world) {
    // The codec:: qualifier matters: an unqualified call would find this same overload in qx::sim
    // and recurse without end.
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
// Takes the optional itself, so an absent job can be passed too; a plain JobRun still goes to the
// overload above, which matches it exactly.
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
// codec_parts.hpp declares the instantiation for this table extern, so the call links to the one
// in codec_debug_entities.cpp; removing it there would leave this call unresolved at link time.
void append_debug_text(std::string& out, const std::vector<Vehicle>& value) {
    codec::append_debug(out, value);
}
void append_debug_text(std::string& out, const std::vector<Manakopter>& value) {
    codec::append_debug(out, value);
}
// The parameter is 32 bits wide: a wider integer passed here would be converted implicitly and
// lose its high bits.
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

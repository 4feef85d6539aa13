#include "qx/sim/save/codec.hpp"

// The MessagePack writers; the writers of the entity and player records compile beside them in
// codec_write_records.cpp (declared in codec_records.hpp), the readers, which expand into about twice the
// code, in codec_read*.cpp, the JSON forms in codec_json.cpp and the debug texts in codec_debug*.cpp.

#include <exception>
#include <type_traits>
#include <vector>

#include "qx/codec/msgpack.hpp"
#include "qx/sim/core/command.hpp"
#include "qx/sim/core/stats.hpp"
#include "qx/sim/core/world_record.hpp"
#include "qx/sim/save/codec_records.hpp"
#include "qx/sim/world.hpp"

namespace qx::sim {

namespace msgpack = codec::msgpack;

namespace {

// The widest form of each element of a cell layer: one byte for a bool, the marker and the value for an
// integer.
template <class T>
std::size_t layer_bound(const std::vector<T>& layer) {
    if constexpr (std::is_same_v<T, bool>)
        return layer.size();
    else
        return layer.size() * (1 + sizeof(T));
}

// A vesker's record with its keys is about 500 bytes and a path step at most 11.
std::size_t veskers_estimate(const std::vector<Vesker>& veskers) {
    std::size_t n = 5;
    for (const Vesker& v : veskers)
        n += 512 + 11 * v.path.size();
    return n;
}

// Room for `n` bytes ahead of a write, which grows the buffer by doubling otherwise; only a hint: without the
// room the writer grows as it goes.
void reserve_hint(std::vector<std::uint8_t>& out, std::size_t n) {
    try {
        out.reserve(n);
    } catch (const std::exception&) {
        // Not enough memory for the hint alone.
    }
}

// About the size of the world's save state, from above for the cell layers and from typical records for the
// entities. Growing the buffer by doubling through a save of many megabytes costs about half of the write in
// copies and page faults; room that is never written costs only address space, a short estimate one more
// growth at the end.
std::size_t save_size_estimate(const World& w) {
    const grid::Grid& g = w.grid;
    std::size_t n = 4096;
    for (const auto* layer : {&g.height, &g.ground, &g.object, &g.resource, &g.owner, &g.land_flags})
        n += layer_bound(*layer);
    for (const auto* layer : {&w.blocked, &w.footprint, &w.core, &w.claimed, &w.dark, &w.ship_blocked})
        n += layer_bound(*layer);
    for (const auto* layer : {&w.territory, &w.explored, &w.seen, &w.wear})
        n += layer_bound(*layer);
    for (const auto* layer : {&w.no_build, &w.growth, &w.strength, &w.water_info, &w.strength_fixed})
        n += layer_bound(*layer);
    for (const auto* layer : {&w.regions, &w.growing, &w.fast_growth, &w.dead, &w.water_regions})
        n += layer_bound(*layer);
    n += veskers_estimate(w.veskers);
    n += 2048 * w.buildings.size() + 64 * w.stacks.size() + 1024 * w.players.size();
    n += 256 * (w.animals.size() + w.vehicles.size() + w.commands.size() + w.outcomes.size());
    n += 128 * (w.messages.size() + w.effects.size() + w.angels.size());
    return n;
}

}  // namespace

msgpack::Result<std::vector<std::uint8_t>> to_msgpack(const World& world, msgpack::WriterOptions options) {
    std::vector<std::uint8_t> out;
    reserve_hint(out, save_size_estimate(world));
    msgpack::Writer w(out, options);
    if (!msgpack::write_value(w, world)) return std::unexpected(w.take_error());
    return out;
}

msgpack::Result<std::vector<std::uint8_t>> to_msgpack(const std::vector<Vesker>& veskers,
                                                      msgpack::WriterOptions options) {
    std::vector<std::uint8_t> out;
    reserve_hint(out, veskers_estimate(veskers));
    msgpack::Writer w(out, options);
    if (!msgpack::write_value(w, veskers)) return std::unexpected(w.take_error());
    return out;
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

msgpack::Result<std::vector<std::uint8_t>> to_msgpack(
    const std::vector<std::pair<std::uint64_t, Command>>& commands, msgpack::WriterOptions options) {
    return msgpack::to_bytes(commands, options);
}

msgpack::Result<std::vector<std::uint8_t>> to_msgpack(const std::vector<Outcome>& outcomes,
                                                      msgpack::WriterOptions options) {
    return msgpack::to_bytes(outcomes, options);
}

}  // namespace qx::sim

namespace qx::codec::msgpack {

// The record writers qx/sim/codec_records.hpp declares: expanded here for the world anyway, and so compiled
// once for the tests of the saved forms too. The entities' and the players' records compile in
// codec_write_records.cpp.
template bool write_value(Writer&, const sim::grid::Grid&);
template bool write_value(Writer&, const sim::Effect&);
template bool write_value(Writer&, const sim::Angel&);
template bool write_value(Writer&, const sim::Message&);
template bool write_value(Writer&, const sim::script::ScriptUi&);
template bool write_value(Writer&, const sim::script::ScriptView&);
template bool write_value(Writer&, const sim::script::ScriptEvent&);
template bool write_value(Writer&, const sim::GameEvent&);
template bool write_value(Writer&, const sim::crowd::Crowd&);

}  // namespace qx::codec::msgpack

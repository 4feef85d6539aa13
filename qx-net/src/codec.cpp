/*
 * Converts the network's types to JSON text and back, and wraps a message as a frame for the wire.
 * The conversions go through codec::json, which reaches a message's commands by the adapter below.
 * frame puts a length ahead of the text; the connection's reader takes it off again and hands the
 * bare body to msg_from_json.
 */
#include "qx/net/codec.hpp"

#include <limits>
#include <memory>

#include "qx/sim/save/command_json.hpp"

namespace qx::codec::json {

// A message's commands go to the simulation's command codec one by one, which is compiled there once.
template <>
struct Adapter<net::CommandList> {
    static void write(Writer& w, const net::CommandList& list) {
        w.begin_array();
        for (const sim::Command& c : list) {
            w.element();
            sim::write_json(w, c);
        }
        w.end_array();
    }
    // Replaces the list's content. After a failure the list may hold the commands read so far and
    // one half read, so it is of no use to the caller.
    static bool read(Reader& r, net::CommandList& list) {
        if (r.peek() != '[') return r.invalid_type("a sequence");
        if (!r.enter()) return false;
        list.clear();
        bool first = true;
        for (;;) {
            bool has = false;
            // The return value reports an error, while `has` reports the end of the array; only
            // the latter leaves the loop with success.
            if (!r.next_element(first, has)) return false;
            if (!has) break;
            list.emplace_back();
            if (!sim::read_json(r, list.back())) return false;
        }
        r.end_list();
        return true;
    }
};

}  // namespace qx::codec::json

namespace qx::net {

namespace json = codec::json;

std::string to_json(const Msg& message) {
    return json::to_string(message);
}
std::string to_json(const Lobby& lobby) {
    return json::to_string(lobby);
}
std::string to_json(const Slot& slot) {
    return json::to_string(slot);
}
std::string to_json(const SlotKind& kind) {
    return json::to_string(kind);
}
std::string to_json(const Query& query) {
    return json::to_string(query);
}
std::string to_json(const Offer& offer) {
    return json::to_string(offer);
}
std::string to_json(const Seat& seat) {
    return json::to_string(seat);
}
std::string to_json(const LobbyAct& act) {
    return json::to_string(act);
}

// Builds four length bytes, highest first, followed by the text. The length does not count itself:
// a text of 300 bytes starts with 0, 0, 1, 44 and fills a buffer of 304.
std::optional<Frame> frame(const Msg& message) {
    const std::string text = to_json(message);
    // The cast below would cut a larger size and announce a wrong length.
    if (text.size() > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    const auto n = static_cast<std::uint32_t>(text.size());
    auto out = std::make_shared<std::vector<std::uint8_t>>(text.size() + 4);
    (*out)[0] = static_cast<std::uint8_t>(n >> 24);
    (*out)[1] = static_cast<std::uint8_t>(n >> 16);
    (*out)[2] = static_cast<std::uint8_t>(n >> 8);
    (*out)[3] = static_cast<std::uint8_t>(n);
    std::copy(text.begin(), text.end(), out->begin() + 4);
    return Frame(std::move(out));
}

// Expects the body alone, without the four length bytes.
JsonResult<Msg> msg_from_json(std::span<const std::uint8_t> text) {
    return json::from_bytes<Msg>(text);
}
JsonResult<Msg> msg_from_json(std::string_view text) {
    return json::from_string<Msg>(text);
}
JsonResult<Lobby> lobby_from_json(std::string_view text) {
    return json::from_string<Lobby>(text);
}
JsonResult<Slot> slot_from_json(std::string_view text) {
    return json::from_string<Slot>(text);
}
JsonResult<MapInfo> map_info_from_json(std::string_view text) {
    return json::from_string<MapInfo>(text);
}
JsonResult<SlotKind> slot_kind_from_json(std::string_view text) {
    return json::from_string<SlotKind>(text);
}
JsonResult<Query> query_from_json(std::string_view text) {
    return json::from_string<Query>(text);
}
JsonResult<Offer> offer_from_json(std::string_view text) {
    return json::from_string<Offer>(text);
}
JsonResult<Seat> seat_from_json(std::string_view text) {
    return json::from_string<Seat>(text);
}

}  // namespace qx::net

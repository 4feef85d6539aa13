#pragma once

// What travels on a LAN game connection: the messages, the frame that carries one message, the events the
// host and the client report to their callers, and the base64 text of save files inside messages.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "qx/codec/describe.hpp"
#include "qx/net/base64.hpp"
#include "qx/net/discovery.hpp"
#include "qx/net/lobby.hpp"
#include "qx/sim/core/command.hpp"

namespace qx::net {

// 2: peers rebuild the map script at every save-point turn, and saves keep the kinds of its values; a peer
// of version 1 would leave the others' step.
inline constexpr std::uint32_t PROTOCOL_VERSION = 2;

// The commands of one turn inside a message. A type of its own so that the message codec hands each
// command to the simulation's command codec instead of compiling another.
struct CommandList : std::vector<sim::Command> {
    using vector::vector;
    CommandList() = default;
    CommandList(std::vector<sim::Command> v) : vector(std::move(v)) {}  // NOLINT: the same list

    bool operator==(const CommandList&) const = default;
};

using Turns = std::vector<std::pair<std::uint32_t, CommandList>>;

namespace msg {

struct Hello {
    std::uint32_t version = PROTOCOL_VERSION;
    std::string name;
    std::uint64_t data = 0;
    bool operator==(const Hello&) const = default;
    static constexpr auto describe() {
        return codec::record("Hello", codec::field("version", &Hello::version),
                             codec::field("name", &Hello::name), codec::field("data", &Hello::data));
    }
};
struct Welcome {
    std::uint32_t peer = 0;
    net::Lobby lobby;
    bool operator==(const Welcome&) const = default;
    static constexpr auto describe() {
        return codec::record("Welcome", codec::field("peer", &Welcome::peer),
                             codec::field("lobby", &Welcome::lobby));
    }
};
struct Refused {
    std::uint16_t text = 0;
    bool operator==(const Refused&) const = default;
    static constexpr auto describe() {
        return codec::record("Refused", codec::field("text", &Refused::text));
    }
};
struct Lobby {
    net::Lobby lobby;
    bool operator==(const Lobby&) const = default;
    static constexpr auto describe() { return codec::newtype("Lobby", &Lobby::lobby); }
};
struct Act {
    LobbyAct act;
    bool operator==(const Act&) const = default;
    static constexpr auto describe() { return codec::newtype("Act", &Act::act); }
};
struct Start {
    net::Lobby lobby;
    bool operator==(const Start&) const = default;
    static constexpr auto describe() { return codec::newtype("Start", &Start::lobby); }
};
struct StartSaved {
    net::Lobby lobby;
    std::string save;  // base64
    bool operator==(const StartSaved&) const = default;
    static constexpr auto describe() {
        return codec::record("StartSaved", codec::field("lobby", &StartSaved::lobby),
                             codec::field("save", &StartSaved::save));
    }
};
struct Kicked {
    bool operator==(const Kicked&) const = default;
    static constexpr auto describe() { return codec::unit("Kicked"); }
};
struct Closed {
    bool operator==(const Closed&) const = default;
    static constexpr auto describe() { return codec::unit("Closed"); }
};
struct Input {
    std::uint32_t turn = 0;
    CommandList commands;
    bool operator==(const Input&) const = default;
    static constexpr auto describe() {
        return codec::record("Input", codec::field("turn", &Input::turn),
                             codec::field("commands", &Input::commands));
    }
};
struct Turn {
    std::uint32_t turn = 0;
    CommandList commands;
    bool operator==(const Turn&) const = default;
    static constexpr auto describe() {
        return codec::record("Turn", codec::field("turn", &Turn::turn),
                             codec::field("commands", &Turn::commands));
    }
};
struct Hash {
    std::uint32_t turn = 0;
    std::uint64_t hash = 0;
    bool operator==(const Hash&) const = default;
    static constexpr auto describe() {
        return codec::record("Hash", codec::field("turn", &Hash::turn), codec::field("hash", &Hash::hash));
    }
};
struct Desync {
    std::uint32_t turn = 0;
    bool operator==(const Desync&) const = default;
    static constexpr auto describe() { return codec::record("Desync", codec::field("turn", &Desync::turn)); }
};
struct Left {
    std::uint64_t slot = 0;
    bool operator==(const Left&) const = default;
    static constexpr auto describe() { return codec::record("Left", codec::field("slot", &Left::slot)); }
};
struct Seat {
    net::Seat seat;
    bool operator==(const Seat&) const = default;
    static constexpr auto describe() { return codec::newtype("Seat", &Seat::seat); }
};
struct Rejoin {
    std::uint32_t version = PROTOCOL_VERSION;
    net::Seat seat;
    std::uint32_t from = 0;
    std::uint64_t data = 0;
    bool operator==(const Rejoin&) const = default;
    static constexpr auto describe() {
        return codec::record("Rejoin", codec::field("version", &Rejoin::version),
                             codec::field("seat", &Rejoin::seat), codec::field("from", &Rejoin::from),
                             codec::field("data", &Rejoin::data));
    }
};
struct Resume {
    std::uint32_t peer = 0;
    net::Lobby lobby;
    Turns turns;
    std::optional<std::string> save;  // base64
    bool operator==(const Resume&) const = default;
    static constexpr auto describe() {
        return codec::record("Resume", codec::field("peer", &Resume::peer),
                             codec::field("lobby", &Resume::lobby), codec::field("turns", &Resume::turns),
                             codec::field("save", &Resume::save));
    }
};
struct Back {
    std::uint64_t slot = 0;
    bool operator==(const Back&) const = default;
    static constexpr auto describe() { return codec::record("Back", codec::field("slot", &Back::slot)); }
};
struct Say {
    std::uint32_t to = 0;  // bit i: slot i
    std::string text;
    bool operator==(const Say&) const = default;
    static constexpr auto describe() {
        return codec::record("Say", codec::field("to", &Say::to), codec::field("text", &Say::text));
    }
};
struct Said {
    std::uint64_t from = 0;
    std::string text;
    bool operator==(const Said&) const = default;
    static constexpr auto describe() {
        return codec::record("Said", codec::field("from", &Said::from), codec::field("text", &Said::text));
    }
};

// A piece of the save text of the `StartSaved` or `Resume` that follows on the same connection: a save
// larger than a client's frame travels as pieces, and the message's own `save` holds the last one.
struct Piece {
    std::string save;  // base64
    bool operator==(const Piece&) const = default;
    static constexpr auto describe() { return codec::record("Piece", codec::field("save", &Piece::save)); }
};

// The host to every player: the game has waited a while for the input of these slots (in slot order); an
// empty list when it no longer waits for anyone it named.
struct Waiting {
    std::vector<std::uint64_t> slots;
    bool operator==(const Waiting&) const = default;
    static constexpr auto describe() {
        return codec::record("Waiting", codec::field("slots", &Waiting::slots));
    }
};

}  // namespace msg

struct Msg : std::variant<msg::Hello, msg::Welcome, msg::Refused, msg::Lobby, msg::Act, msg::Start,
                          msg::StartSaved, msg::Kicked, msg::Closed, msg::Input, msg::Turn, msg::Hash,
                          msg::Desync, msg::Left, msg::Seat, msg::Rejoin, msg::Resume, msg::Back, msg::Say,
                          msg::Said, msg::Piece, msg::Waiting> {
    using variant::variant;
    static constexpr auto describe() { return codec::enumeration("Msg"); }
};

// What the host and the client report to their callers, in the order things happened.
namespace event {
struct Changed {
    bool operator==(const Changed&) const = default;
};
struct Start {
    Lobby lobby;
    bool operator==(const Start&) const = default;
};
struct StartSaved {
    Lobby lobby;
    std::vector<std::uint8_t> save;
    bool operator==(const StartSaved&) const = default;
};
struct Turn {
    std::uint32_t turn = 0;
    std::vector<sim::Command> commands;
    bool operator==(const Turn&) const = default;
};
struct Desync {
    std::uint32_t turn = 0;
    // The slot whose state differs from the host's; none when the host reported it to a client.
    std::optional<std::uint64_t> slot;
    bool operator==(const Desync&) const = default;
};
struct Left {
    std::string name;
    bool operator==(const Left&) const = default;
};
struct Back {
    std::string name;
    bool operator==(const Back&) const = default;
};
struct Resume {
    Lobby lobby;
    std::vector<std::pair<std::uint32_t, std::vector<sim::Command>>> turns;
    std::optional<std::vector<std::uint8_t>> save;
    bool operator==(const Resume&) const = default;
};
struct Ended {
    std::uint16_t text = 0;
    bool operator==(const Ended&) const = default;
};
struct Said {
    std::uint64_t from = 0;
    std::string text;
    bool operator==(const Said&) const = default;
};
// The game waits for the input of these slots (none: no longer).
struct Waiting {
    std::vector<std::uint64_t> slots;
    bool operator==(const Waiting&) const = default;
};
}  // namespace event

struct Event
    : std::variant<event::Changed, event::Start, event::StartSaved, event::Turn, event::Desync, event::Left,
                   event::Back, event::Resume, event::Ended, event::Said, event::Waiting> {
    using variant::variant;
};

// One encoded message: the 4-byte big-endian length of the JSON text, then the text. Immutable and shared
// by every connection it is queued on.
using Frame = std::shared_ptr<const std::vector<std::uint8_t>>;

// The frame of a message (written in codec.cpp with the other JSON forms); none when it cannot be written.
std::optional<Frame> frame(const Msg& message);

}  // namespace qx::net

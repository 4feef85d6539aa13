#pragma once

// The setup of one game before it starts: the map, one slot per player position, start resources, mode,
// chat and the goods of the economy goal, with every operation the menu and the host make on it. Indexes
// out of range make an operation do nothing; no operation fails.

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "qx/codec/describe.hpp"
#include "qx/data/startres.hpp"

namespace qx::net {

// A map position whose race the map leaves free.
inline constexpr std::uint8_t FREE_RACE = 255;
inline constexpr std::size_t COLORS = 8;
inline constexpr std::size_t TEAMS = 8;
inline constexpr std::size_t CHAT_LINES = 50;
inline constexpr std::size_t CHAT_LINE_CHARS = 200;
inline constexpr std::size_t ECONOMY_GOODS = 7;
inline constexpr std::uint8_t COMPUTER_LEVEL = 2;
inline constexpr std::uint64_t MODE_ECONOMY = 1;

// Text ids of the game's text table.
inline constexpr std::uint16_t TEXT_OPEN_SLOT = 2490;
inline constexpr std::uint16_t TEXT_ECONOMY_COMPUTER = 2500;
inline constexpr std::uint16_t TEXT_NOT_READY = 2485;

struct MapInfo {
    std::string path;
    std::string name;
    std::uint32_t size = 0;
    std::uint64_t players = 0;
    std::vector<std::uint8_t> races;  // per position; FREE_RACE where the map leaves it free
    std::uint32_t checksum = 0;

    bool operator==(const MapInfo&) const = default;
    static constexpr auto describe() {
        return codec::record(
            "MapInfo", codec::field("path", &MapInfo::path), codec::field("name", &MapInfo::name),
            codec::field("size", &MapInfo::size), codec::field("players", &MapInfo::players),
            codec::field("races", &MapInfo::races), codec::field("checksum", &MapInfo::checksum).defaulted());
    }
};

namespace slot_kind {
struct Human {
    bool operator==(const Human&) const = default;
    static constexpr auto describe() { return codec::unit("Human"); }
};
struct Open {
    bool operator==(const Open&) const = default;
    static constexpr auto describe() { return codec::unit("Open"); }
};
struct Closed {
    bool operator==(const Closed&) const = default;
    static constexpr auto describe() { return codec::unit("Closed"); }
};
struct Computer {
    std::uint8_t level = COMPUTER_LEVEL;
    bool operator==(const Computer&) const = default;
    static constexpr auto describe() { return codec::newtype("Computer", &Computer::level); }
};
}  // namespace slot_kind

struct SlotKind : std::variant<slot_kind::Human, slot_kind::Open, slot_kind::Closed, slot_kind::Computer> {
    using variant::variant;
    static constexpr auto describe() { return codec::enumeration("SlotKind"); }

    bool human() const { return std::holds_alternative<slot_kind::Human>(*this); }
    bool open() const { return std::holds_alternative<slot_kind::Open>(*this); }
    bool computer() const { return std::holds_alternative<slot_kind::Computer>(*this); }
};

struct Slot {
    SlotKind kind{slot_kind::Open{}};
    std::string name;
    std::uint8_t race = 0;
    std::uint8_t team = 1;
    std::uint8_t color = 0;
    bool ready = false;
    std::uint32_t peer = 0;  // connection of the remote player here; 0 for none

    bool operator==(const Slot&) const = default;
    static constexpr auto describe() {
        return codec::record("Slot", codec::field("kind", &Slot::kind), codec::field("name", &Slot::name),
                             codec::field("race", &Slot::race), codec::field("team", &Slot::team),
                             codec::field("color", &Slot::color), codec::field("ready", &Slot::ready),
                             codec::field("peer", &Slot::peer).defaulted());
    }
};

// One lobby action of a player.
namespace lobby_act {
struct Race {
    std::int32_t step = 0;
    bool operator==(const Race&) const = default;
    static constexpr auto describe() { return codec::newtype("Race", &Race::step); }
};
struct Team {
    std::int32_t step = 0;
    bool operator==(const Team&) const = default;
    static constexpr auto describe() { return codec::newtype("Team", &Team::step); }
};
struct Color {
    std::int32_t step = 0;
    bool operator==(const Color&) const = default;
    static constexpr auto describe() { return codec::newtype("Color", &Color::step); }
};
struct Ready {
    bool operator==(const Ready&) const = default;
    static constexpr auto describe() { return codec::unit("Ready"); }
};
struct Position {
    std::uint64_t slot = 0;
    bool operator==(const Position&) const = default;
    static constexpr auto describe() { return codec::newtype("Position", &Position::slot); }
};
struct Chat {
    std::string text;
    bool operator==(const Chat&) const = default;
    static constexpr auto describe() { return codec::newtype("Chat", &Chat::text); }
};
}  // namespace lobby_act

struct LobbyAct : std::variant<lobby_act::Race, lobby_act::Team, lobby_act::Color, lobby_act::Ready,
                               lobby_act::Position, lobby_act::Chat> {
    using variant::variant;
    static constexpr auto describe() { return codec::enumeration("LobbyAct"); }
};

struct Lobby {
    MapInfo map;
    std::string game_name;
    std::string host;
    data::startres::Amount resources = data::startres::Amount::Medium;
    std::uint64_t mode = 0;  // 0 conflict, 1 economy, 2 cooperation, 3 head-to-head, 4 free settling
    bool trojans = true;
    std::vector<Slot> slots;
    std::uint64_t local = 0;
    std::uint64_t selected = 0;
    std::vector<std::string> chat;
    std::vector<std::uint8_t> economy_goods;

    bool operator==(const Lobby&) const = default;
    static constexpr auto describe() {
        return codec::record("Lobby", codec::field("map", &Lobby::map),
                             codec::field("game_name", &Lobby::game_name), codec::field("host", &Lobby::host),
                             codec::field("resources", &Lobby::resources), codec::field("mode", &Lobby::mode),
                             codec::field("trojans", &Lobby::trojans), codec::field("slots", &Lobby::slots),
                             codec::field("local", &Lobby::local), codec::field("selected", &Lobby::selected),
                             codec::field("chat", &Lobby::chat),
                             codec::field("economy_goods", &Lobby::economy_goods).defaulted());
    }

    // A new lobby: slot 0 the host, the others open (LAN) or computer players; counts clamped so that there
    // is at least one slot and one team.
    static Lobby create(MapInfo map, bool lan, std::string host_name, std::size_t players, std::size_t teams);

    // The races a player may choose: Roman, Viking, Maya, and Trojan when allowed.
    std::vector<std::uint8_t> races() const;
    // The colours of the first n positions, completed with unused ones.
    std::vector<std::uint8_t> colors(std::size_t n) const;
    void step_color(std::int32_t step);
    void step_race(std::int32_t step);
    void move_player(std::size_t source, std::size_t target);
    // "taken/all", e.g. "3/4".
    std::string players_text() const;
    // The text id saying why the game may not start yet.
    std::optional<std::uint16_t> start_blocker() const;
    // Another human player is not ready.
    bool waiting() const;
    void add_chat(const std::string& sender, const std::string& message);
    void draw_economy_goods(std::uint64_t seed);

    // Whether the map fixes the race of position i.
    bool fixed_race(std::size_t i) const;
};

// Why a lobby another machine sent cannot be used (no slots, more slots or map positions than a world has
// players, its own or chosen slot past the slots, a colour past the eight); none when it can be.
std::optional<std::string> lobby_fault(const Lobby& lobby);

// Applies one lobby action of the player in `slot`.
void apply(Lobby& lobby, std::uint64_t slot, const LobbyAct& act);

}  // namespace qx::net

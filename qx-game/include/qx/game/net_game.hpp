#pragma once

// The network side of a running LAN game: the connection, the turn buffer, the lobby the game came from
// and the state of a client finding its way back to a lost host. One frame's network work runs the due
// ticks in turns, sends, polls and turns what arrived into notes for the player.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "qx/net/channel.hpp"
#include "qx/net/lobby.hpp"
#include "qx/net/lockstep.hpp"
#include "qx/net/savegame.hpp"
#include "qx/net/session.hpp"
#include "qx/sim/world.hpp"

namespace qx::game {

using NetClock = std::chrono::steady_clock;
using NetInstant = NetClock::time_point;

// Text ids of the game's text table that network notes carry.
inline constexpr std::uint16_t NOTE_LOST = 2418;
inline constexpr std::uint16_t NOTE_LEFT = 2430;
inline constexpr std::uint16_t NOTE_DESYNC = 2472;
inline constexpr std::uint16_t NOTE_CLOSED = 2495;

inline constexpr std::uint64_t CATCH_UP_TICKS = 140;
inline constexpr std::size_t COMINGS_PER_MINUTE = 8;
inline constexpr std::uint64_t FRAME_TICKS = 10;
inline constexpr std::chrono::seconds HOST_SILENCE{10};
inline constexpr std::chrono::seconds RETRY_INTERVAL{2};
inline constexpr std::chrono::seconds GIVE_UP{30};
// The host keeps a save of the world at the start of the turn at which a returning player came back, and of
// a world without a map script at the start of every turn that is a multiple of this, so that a later
// returning player gets that save and the turns after it rather than every turn from the start. At a
// return's turn (the first turn released after it) every peer rebuilds its map script from its saved state,
// as a player coming back through that save rebuilds its own from the save: what a script keeps beyond that
// state would otherwise differ between them. While nobody comes back a script runs on untouched, as in a
// game alone; a world with a script keeps no other save point, as its script was not rebuilt there.
inline constexpr std::uint32_t SAVE_POINT_TURNS = 1024;
// The save name's most characters, and the name when the map's name leaves none.
inline constexpr std::size_t NET_SAVE_CHARS = 16;
inline constexpr std::string_view NET_SAVE_FALLBACK = "Netzwerk";

namespace note {
struct Text {
    std::uint16_t id = 0;
    std::optional<std::string> arg;
    bool operator==(const Text&) const = default;
};
struct Line {
    std::string text;
    bool operator==(const Line&) const = default;
};
struct Chat {
    std::string name;
    std::string text;
    std::size_t slot = 0;
    std::uint8_t team = 0;
    bool operator==(const Chat&) const = default;
};
}  // namespace note
using Note = std::variant<note::Text, note::Line, note::Chat>;

// A state hash that differs from the host's: the turn, and the slot that differs when the host knows it.
struct NetDesync {
    std::uint32_t turn = 0;
    std::optional<std::uint64_t> slot;
    bool operator==(const NetDesync&) const = default;
};

struct NetFrame {
    std::vector<Note> notes;
    bool stalled = false;
    bool ended = false;
    // A state that differs from the host's: on the host a peer's (which is dropped and comes back with the
    // host's state), on a client its own (it takes up the host's state through its return).
    std::optional<NetDesync> desync;
    // Copies of the world after every tick that applied a save command, to be written as saves.
    std::vector<sim::World> saves;
    // A returning client's game as the host sent it, with the turn it starts at: the caller rebuilds the
    // world from it when its own world is older.
    std::optional<std::pair<std::uint32_t, std::vector<std::uint8_t>>> resume_save;
    // A client whose world differed from the host's takes up a new game from its first turn again: the
    // caller rebuilds the world from the lobby (the host holds no save point yet).
    bool resume_fresh = false;
};

// Notes of players leaving and coming back, all players together: at most COMINGS_PER_MINUTE in any minute.
// The rest are counted and told in one line once there is room again, so that no one's churn fills the
// others' log.
class ComingsGate {
  public:
    // Whether a note about player `name` may be shown now; when not, it is counted.
    bool take(NetInstant now, const std::string& name);
    // The one line of the notes counted, once there is room for it.
    std::optional<std::string> summary(NetInstant now);

  private:
    void forget(NetInstant now);
    std::deque<NetInstant> shown_;
    std::size_t untold_ = 0;
    std::vector<std::string> names_;
};

using RejoinResult = net::IoResult<net::Client>;

struct NetGame {
    net::Session link;
    net::Lockstep lockstep;
    net::Lobby lobby;
    std::optional<net::Connecting> rejoin;
    std::optional<std::uint64_t> until;
    NetInstant heard{};
    std::optional<NetInstant> last_try;
    std::optional<NetInstant> lost_since;
    bool desync_seen = false;
    // On a host: the header its save points are written with (tick and kind are filled in); none keeps no
    // save points.
    std::optional<net::savegame::Header> point_header;
    // Lines for standard error; tests collect them.
    std::function<void(std::string_view)> log;
    // A client that hears nothing from its host this long while it waits for a turn takes it for lost
    // (shorter in tests).
    NetClock::duration host_silence = HOST_SILENCE;

    NetGame(net::Session link, net::Lobby lobby, NetInstant now = NetClock::now());

    // `n` whole ticks are due; `after_tick` runs after every tick (sound cues). Never blocks.
    NetFrame frame(sim::World& world, std::uint64_t n, NetInstant now = NetClock::now(),
                   const std::function<void(sim::World&)>& after_tick = {});
    // The reconnect of a client that lost its host: an attempt every 2 s, given up after 30 s.
    void try_return(NetFrame& frame, NetInstant now = NetClock::now());
    // The chat line sent; the notes of the copies that come back at once (the host's own).
    std::vector<Note> say(std::uint32_t to, std::string_view text);
    // Runs the released turns in a row; returns the ticks run.
    std::uint64_t catch_up(sim::World& world);
    // A game taken up from a save of the start of `turn` (a returning player's).
    void restart(std::uint32_t turn);
    // This peer came back: the turns the host's resume sent, from a save of the start of the first of them
    // (`from_save`) or onto the world this peer holds. The turn after the last is the return's turn.
    void take_up(std::vector<std::pair<std::uint32_t, std::vector<sim::Command>>> turns, bool from_save);
    // A released turn, or another player's return, heard from the host outside `frame`.
    void receive(std::uint32_t turn, std::vector<sim::Command> commands);
    void back_heard();

    bool is_host() { return link.host() != nullptr; }
    // A client with a seat: one that may come back after losing its host.
    bool may_return();

  private:
    void write(std::string_view line) const;
    void lost(NetFrame& frame, NetInstant now);
    // Before a turn's first tick, once the turn has arrived (so every return before it has been heard): on
    // the host the save point of the turn's start, then the map script rebuilt at a return's turn.
    void begin_turn(sim::World& world);
    // On the host, after every tick: hands the save point on once its turn has been released.
    void save_point();
    Note chat(std::uint64_t from, std::string text) const;
    // "Platz 2 (Bo)": the players' own count of places, and the name where the lobby has one.
    std::string place(std::uint64_t slot) const;
    ComingsGate comings_;
    // On a host: the save of a save-point turn's start, held until that turn has been released.
    std::optional<std::pair<std::uint32_t, std::vector<std::uint8_t>>> point_;
    // This client's world differs from the host's: its return asks for the whole game again.
    bool resync_ = false;
    // The highest turn heard from the host so far: a return heard now takes effect at the turn after it,
    // the first the host releases after the return, on every peer alike.
    std::uint32_t heard_turn_ = net::FIRST_RELAYED_TURN - 1;
    // The turns at whose start every peer rebuilds its map script.
    std::set<std::uint32_t> rebuilds_;
    // On a host: the turn whose start it saved last.
    std::optional<std::uint32_t> saved_turn_;
};

// The command stamped with the local slot; applied at the next tick, or in a network game queued for the
// next turn input.
void give(sim::World& world, NetGame* net, std::uint8_t local, sim::Command command);

// The network save's name from the map's name: its first 16 letters, digits, spaces, "_" and "-".
std::string net_save_name(std::string_view map_name);

// Writes a copy as a network save with the header given (kind and tick set here); the path or the error.
net::savegame::Result<std::filesystem::path> write_net_save(const net::savegame::Header& header,
                                                            const sim::World& copy);

}  // namespace qx::game

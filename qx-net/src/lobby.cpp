/*
 * Builds and edits the table of player slots before a match: who sits where, and with which race,
 * team and colour. create() fills it and apply() turns an act into one edit. The step functions
 * work on the slot that `selected` names, so apply() points that field at the acting slot for the
 * length of the call. start_blocker(), waiting() and lobby_fault() only read the table. Slot
 * indices start at zero, team numbers at one.
 */
#include "qx/net/lobby.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "qx/net/session.hpp"
#include "qx/sim/core/setup.hpp"

namespace qx::net {

namespace {

// The draw picks by position in this list, so changing its order or contents changes what a given
// seed yields.
constexpr std::array<std::uint8_t, 25> ECONOMY_LIST{3,  4,  7,  8,  9,  10, 11, 12, 14, 15, 16, 18, 20,
                                                    21, 22, 24, 25, 27, 28, 29, 31, 32, 33, 34, 36};

int sign(std::int64_t v) {
    return (v > 0) - (v < 0);
}

// The remainder in 0..m-1.
std::int64_t wrap(std::int64_t v, std::int64_t m) {
    // % keeps the sign of the dividend, hence the second round: with m = 8, -1 gives -1, then 7,
    // and stays 7.
    return ((v % m) + m) % m;
}

}  // namespace

Lobby Lobby::create(MapInfo map, bool lan, std::string host_name, std::size_t players, std::size_t teams) {
    // Zero players still leaves one slot for the host, and a map that states zero counts as one.
    // Asking for 6 on a map for 4 gives 4.
    const std::size_t count = players == 0 ? 1
                                           : static_cast<std::size_t>(std::min<std::uint64_t>(
                                                 players, std::max<std::uint64_t>(map.players, 1)));
    // At least one team and no more than there are slots; the lower bound also keeps the modulo
    // below from dividing by zero.
    teams = teams == 0 ? 1 : std::min(teams, count);
    Lobby l;
    // The map is moved away here, so its player count had to be read before, and the race lookups
    // below go through l.map.
    l.map = std::move(map);
    l.game_name = host_name + "s Spiel";
    l.host = host_name;
    l.slots.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        Slot& s = l.slots[i];
        if (i == 0) {
            s.kind = slot_kind::Human{};
            s.name = host_name;
        } else if (lan) {
            s.kind = slot_kind::Open{};
        } else {
            s.kind = slot_kind::Computer{COMPUTER_LEVEL};
        }
        s.race = l.fixed_race(i) ? l.map.races[i] : 0;
        // Teams are dealt in turn: four slots and two teams give 1, 2, 1, 2.
        s.team = static_cast<std::uint8_t>(i % teams + 1);
        s.color = static_cast<std::uint8_t>(i % COLORS);
        // Without a LAN nobody has to confirm, so waiting() is false for a fresh lobby.
        s.ready = !lan;
        s.peer = 0;
    }
    return l;
}

bool Lobby::fixed_race(std::size_t i) const {
    // The map's race list may be shorter than the slots; a slot past its end is free to choose.
    return i < map.races.size() && map.races[i] != FREE_RACE;
}

std::vector<std::uint8_t> Lobby::races() const {
    std::vector<std::uint8_t> out{0, 1, 2};
    if (trojans) out.push_back(4);
    return out;
}

// Colours for n positions: first those the slots hold now, then the unused ones in ascending
// order. Two slots with 0 and 3 and n = 4 give 0, 3, 1, 2.
std::vector<std::uint8_t> Lobby::colors(std::size_t n) const {
    std::vector<std::uint8_t> out;
    out.reserve(n);
    const std::size_t taken = std::min(n, slots.size());
    for (std::size_t i = 0; i < taken; ++i)
        out.push_back(slots[i].color);
    std::vector<std::uint8_t> free;
    for (std::uint8_t c = 0; c < COLORS; ++c) {
        if (std::find(out.begin(), out.end(), c) == out.end()) free.push_back(c);
    }
    std::size_t next = 0;
    while (out.size() < n) {
        // Past the eight colours there are no others: positions share them in turn.
        out.push_back(next < free.size() ? free[next++] : static_cast<std::uint8_t>(out.size() % COLORS));
    }
    return out;
}

void Lobby::step_color(std::int32_t step) {
    if (selected >= slots.size()) return;
    const auto me = static_cast<std::size_t>(selected);
    const int s = sign(step);
    const int c = slots[me].color;
    // Takes the first colour in the step's direction that no other slot holds. From 7 with +1
    // while 0 is in use, k = 1 fails and k = 2 lands on 1. The last k is the slot's own colour
    // again, so nothing changes when the rest are taken.
    for (int k = 1; k <= static_cast<int>(COLORS); ++k) {
        const auto candidate = static_cast<std::uint8_t>(wrap(c + k * s, COLORS));
        bool used = false;
        for (std::size_t i = 0; i < slots.size(); ++i) {
            if (i != me && slots[i].color == candidate) used = true;
        }
        if (!used) {
            slots[me].color = candidate;
            return;
        }
    }
}

void Lobby::step_race(std::int32_t step) {
    if (selected >= slots.size() || fixed_race(static_cast<std::size_t>(selected))) return;
    Slot& slot = slots[static_cast<std::size_t>(selected)];
    const auto list = races();
    const auto at = std::find(list.begin(), list.end(), slot.race);
    // Steps go through list positions, not race numbers, because the list skips 3: with trojans, 2
    // leads to 4 and 4 on to 0. A race missing from the list counts as position 0.
    const std::int64_t j = at == list.end() ? 0 : at - list.begin();
    slot.race = list[static_cast<std::size_t>(wrap(j + sign(step), static_cast<std::int64_t>(list.size())))];
}

// Swaps a player with an open slot. The team stays with the seat, and so does the race where the
// map fixes it; the rest travels with the player.
void Lobby::move_player(std::size_t source, std::size_t target) {
    if (source >= slots.size() || target >= slots.size() || source == target || !slots[target].kind.open())
        return;
    // Both slots are copied first, since the writes to the target would otherwise destroy what the
    // source still has to receive.
    const Slot a = slots[source];
    const Slot b = slots[target];
    Slot& t = slots[target];
    t.kind = a.kind;
    t.name = a.name;
    t.peer = a.peer;
    t.ready = a.ready;
    t.color = a.color;
    t.team = b.team;
    t.race = fixed_race(target) ? b.race : a.race;
    Slot& s = slots[source];
    s.kind = b.kind;
    s.name = b.name;
    s.peer = b.peer;
    s.ready = b.ready;
    s.color = b.color;
    s.team = a.team;
    s.race = fixed_race(source) ? a.race : b.race;
    if (local == source) local = target;
    if (selected == source) selected = target;
}

std::string Lobby::players_text() const {
    const auto taken = std::count_if(slots.begin(), slots.end(),
                                     [](const Slot& s) { return s.kind.human() || s.kind.computer(); });
    return fmt::format("{}/{}", taken, slots.size());
}

// An open slot is reported ahead of a computer in economy mode; no value means that neither stands
// in the way.
std::optional<std::uint16_t> Lobby::start_blocker() const {
    if (std::any_of(slots.begin(), slots.end(), [](const Slot& s) { return s.kind.open(); }))
        return TEXT_OPEN_SLOT;
    if (mode == MODE_ECONOMY &&
        std::any_of(slots.begin(), slots.end(), [](const Slot& s) { return s.kind.computer(); }))
        return TEXT_ECONOMY_COMPUTER;
    return std::nullopt;
}

bool Lobby::waiting() const {
    for (std::size_t i = 0; i < slots.size(); ++i) {
        // Computers and the local player are passed over, whatever their ready flag says.
        if (i != local && slots[i].kind.human() && !slots[i].ready) return true;
    }
    return false;
}

void Lobby::add_chat(const std::string& sender, const std::string& message) {
    // Bytes that are no UTF-8 are dropped like control characters, so a line is always valid text.
    chat.push_back(sender + ": " + clean_text(message, CHAT_LINE_CHARS));
    if (chat.size() > CHAT_LINES) chat.erase(chat.begin(), chat.end() - CHAT_LINES);
}

void Lobby::draw_economy_goods(std::uint64_t seed) {
    std::vector<std::uint8_t> list(ECONOMY_LIST.begin(), ECONOMY_LIST.end());
    economy_goods.clear();
    std::uint64_t x = seed;
    for (std::size_t k = 0; k < ECONOMY_GOODS; ++k) {
        // Unsigned overflow wraps modulo 2^64, which the generator relies on. The index comes from
        // the upper bits, because the low bits of such a generator repeat after short periods.
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        const auto i = static_cast<std::size_t>((x >> 33) % list.size());
        economy_goods.push_back(list[i]);
        // Removing the pick keeps the goods distinct and shortens the list from 25 to 24 and so
        // on, so ECONOMY_GOODS must not exceed its length, or the modulus would reach zero.
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

std::optional<std::string> lobby_fault(const Lobby& lobby) {
    const std::size_t n = lobby.slots.size();
    if (n == 0) return "keine Plätze";
    if (n > sim::MAX_PLAYERS) return fmt::format("{} Plätze", n);
    if (lobby.map.players > sim::MAX_PLAYERS) return fmt::format("Karte für {} Spieler", lobby.map.players);
    if (lobby.map.races.size() > sim::MAX_PLAYERS)
        return fmt::format("{} Völker der Karte", lobby.map.races.size());
    if (lobby.local >= n) return fmt::format("eigener Platz {} bei {} Plätzen", lobby.local, n);
    if (lobby.selected >= n) return fmt::format("gewählter Platz {} bei {} Plätzen", lobby.selected, n);
    for (std::size_t i = 0; i < n; ++i)
        if (lobby.slots[i].color >= COLORS)
            return fmt::format("Farbe {} auf Platz {}", lobby.slots[i].color, i);
    return std::nullopt;
}

void apply(Lobby& lobby, std::uint64_t slot, const LobbyAct& act) {
    const std::uint64_t remembered = lobby.selected;
    lobby.selected = slot;
    const bool in_range = slot < lobby.slots.size();
    std::visit(
        [&](const auto& a) {
            using A = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<A, lobby_act::Race>) {
                lobby.step_race(sign(a.step));
            } else if constexpr (std::is_same_v<A, lobby_act::Team>) {
                if (in_range) {
                    auto& team = lobby.slots[static_cast<std::size_t>(slot)].team;
                    // Shifted to start at zero for the wrap: team 1 with a step of -1 becomes -1,
                    // wraps to TEAMS - 1 and ends as TEAMS.
                    team = static_cast<std::uint8_t>(wrap(std::int64_t{team} - 1 + sign(a.step), TEAMS) + 1);
                }
            } else if constexpr (std::is_same_v<A, lobby_act::Color>) {
                lobby.step_color(sign(a.step));
            } else if constexpr (std::is_same_v<A, lobby_act::Ready>) {
                if (in_range) {
                    auto& ready = lobby.slots[static_cast<std::size_t>(slot)].ready;
                    ready = !ready;
                }
            } else if constexpr (std::is_same_v<A, lobby_act::Position>) {
                // Restored before the move, because move_player compares the real selection with
                // the source; restoring it afterwards would undo the shift to the target.
                lobby.selected = remembered;
                if (in_range && a.slot < lobby.slots.size()) {
                    lobby.move_player(static_cast<std::size_t>(slot), static_cast<std::size_t>(a.slot));
                }
                return;  // the move carries `selected` along itself
            } else {
                lobby.add_chat(in_range ? lobby.slots[static_cast<std::size_t>(slot)].name : std::string(),
                               a.text);
            }
            lobby.selected = remembered;
        },
        static_cast<const LobbyAct::variant&>(act));
}

}  // namespace qx::net

// The lobby of a game being set up: slots with race, team, colour and ready state, the chat, and the start.
// Without a network session every change applies at once.

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "elements.hpp"
#include "qx/front/frontend.hpp"
#include "qx/front/lan.hpp"

namespace qx::front {

namespace {

using namespace element::lobby;

// Rows of the slots.
constexpr std::size_t SLOT_ROWS = 8;
// The labels of the game's figures.
constexpr std::array<std::uint16_t, 5> LABELS{2022, 2020, 2023, 2018, 2021};
// lobby_show picks the text by the element's row, so the table needs one entry for each label
// element.
static_assert(LABELS.size() == LABEL_LAST - LABEL_FIRST + 1);

// The game modes with rules of their own here: all humans in one team against the computers, and a game
// alone.
constexpr unsigned MODE_HUMANS_VS_COMPUTERS = 2;
constexpr unsigned MODE_ALONE = 4;

// The race that slots keep only while the setup allows trojans.
constexpr std::uint8_t TROJAN_RACE = 4;

// GUI images of the slots' ready state.
constexpr std::uint16_t READY_IMAGE = 27;
constexpr std::uint16_t NOT_READY_IMAGE = 28;

// The images do not follow the race numbers in order (race 2 has 32), hence the table. A race
// beyond it gets the image of race 0.
std::uint16_t race_image(std::uint8_t race) {
    static constexpr std::array<std::uint16_t, 5> IMAGES{33, 34, 32, 35, 38};
    return race < IMAGES.size() ? IMAGES[race] : 33;
}

// In the mode of humans against computers the stored team is ignored: humans show 115, which is
// the image of team 1, and others 116, that of team 2. Otherwise team 8 gives 122.
std::uint16_t team_image(const net::Lobby& lobby, const net::Slot& slot) {
    if (lobby.mode == MODE_HUMANS_VS_COMPUTERS) return slot.kind.human() ? 115 : 116;
    return static_cast<std::uint16_t>(114 + slot.team);
}

// The images are the odd numbers: colour 0 has 1, colour 3 has 7.
std::uint16_t color_image(std::uint8_t color) {
    return static_cast<std::uint16_t>(2 * color + 1);
}

// Computer levels 1 to 3 give 93, 95 and 97, and levels outside that range are held to it. A human
// gives 0, which is drawn as no image.
std::uint16_t kind_image(const net::SlotKind& kind) {
    if (kind.open()) return 87;
    if (std::holds_alternative<net::slot_kind::Closed>(kind)) return 89;
    if (const auto* c = std::get_if<net::slot_kind::Computer>(&kind))
        return static_cast<std::uint16_t>(91 + 2 * std::clamp<unsigned>(c->level, 1, 3));
    return 0;
}

// The slot a row element of the family from `first` on stands for.
std::optional<std::size_t> slot_index(std::uint16_t id, std::uint16_t first) {
    return row_of(id, first, SLOT_ROWS);
}

}  // namespace

// Turns the choices of the setup screens into a lobby and opens it, with a network host if `lan`
// is set. The old session has to go before open_host, since drop_session would end the new host
// too. If no host can be opened, lobby and screen stay as they were.
void Frontend::game_settings(const assets::Installation& installation) {
    if (!selected || *selected >= maps.size()) return;
    if (!net) net = std::make_shared<LanNet>();
    drop_session();
    if (lan && !open_host(installation)) return;
    net::Lobby l = net::Lobby::create(maps[*selected], lan, player_name, slots, teams);
    // Held to 0 to 2 before the cast, so a larger setting ends up as 2.
    l.resources = static_cast<data::startres::Amount>(std::min<std::uint8_t>(resources, 2));
    l.mode = mode;
    l.trojans = trojans;
    // A slot whose race is fixed keeps it even when trojans are switched off; the others fall back
    // to race 0.
    if (!trojans)
        for (std::size_t i = 0; i < l.slots.size(); ++i)
            if (l.slots[i].race == TROJAN_RACE && !l.fixed_race(i)) l.slots[i].race = 0;
    // Slot 0 is left as it is and all the others are closed.
    if (mode == MODE_ALONE)
        for (std::size_t i = 1; i < l.slots.size(); ++i) {
            l.slots[i].kind = net::slot_kind::Closed{};
            l.slots[i].ready = false;
        }
    l.game_name = game_name;
    lobby = std::move(l);
    // A save left from host_saved would make start() load it in place of the new game.
    saved_game.reset();
    screen = lan ? screen::LAN_LOBBY : screen::LOBBY;
}

// Carries out an act on the player's own slot. A guest just sends it and leaves its lobby
// untouched until the host's answer arrives through lan_poll. A host applies it and informs the
// guests; without a session it is simply applied.
void Frontend::lobby_act(const net::LobbyAct& act) {
    if (!lobby) return;
    if (net && net->session) {
        if (net::Client* client = net->session->client()) {
            client->send(net::Msg{net::msg::Act{act}});
            return;
        }
    }
    net::apply(*lobby, lobby->local, act);
    if (net && net->session)
        if (net::Host* host = net->session->host()) {
            host->changed(*lobby);
            // Noting the state as sent keeps lan_poll from sending it a second time.
            net->sent = lobby;
        }
}

// False for a guest and also for a game without a session. When it is true, `net` and its session
// exist, and callers rely on that.
bool Frontend::hosting() const {
    return net && net->session && net->session->host() != nullptr;
}

// The rows of the slots: marker, team, race, colour, ready state, kind, kick button and name.
bool Frontend::slot_row_show(const formats::Element& e, Shown& s) const {
    const net::Lobby& l = *lobby;
    const std::uint16_t id = e.id;
    // Null has two meanings here: the element is of another family, or its row lies past the
    // lobby's slots and has just been hidden. The callers therefore test slot_index first.
    const auto slot_row = [&](std::uint16_t first) -> const net::Slot* {
        const auto row = slot_index(id, first);
        if (!row) return nullptr;
        if (*row >= l.slots.size()) {
            s.visible = false;
            return nullptr;
        }
        return &l.slots[*row];
    };
    const auto playing = [](const net::Slot& slot) { return slot.kind.human() || slot.kind.computer(); };
    // The own slot, if the lobby has it.
    const auto own = [&](const net::Slot* slot) {
        // Slots are compared by address; the bounds test comes first so that no slot past the end
        // is touched.
        return l.local < l.slots.size() && slot == &l.slots[l.local];
    };

    if (slot_index(id, MARKER_FIRST)) {
        if (const net::Slot* slot = slot_row(MARKER_FIRST)) s.pressed = own(slot);
        return true;
    }
    for (const std::uint16_t first : {TEAM_FIRST, RACE_FIRST, COLOR_FIRST, READY_FIRST}) {
        if (!slot_index(id, first)) continue;
        if (const net::Slot* slot = slot_row(first)) {
            // Open and closed slots have no player, so team, race, colour and ready state are
            // hidden.
            if (!playing(*slot)) {
                s.visible = false;
            } else if (first == TEAM_FIRST) {
                s.image = team_image(l, *slot);
            } else if (first == RACE_FIRST) {
                s.image = race_image(slot->race);
            } else if (first == COLOR_FIRST) {
                s.image = color_image(slot->color);
            } else {
                s.image = slot->ready ? READY_IMAGE : NOT_READY_IMAGE;
            }
        }
        return true;
    }
    if (slot_index(id, KIND_FIRST)) {
        if (const net::Slot* slot = slot_row(KIND_FIRST)) {
            // The own slot's kind cannot be changed, and slot_row_command ignores a click on it as
            // well.
            if (own(slot)) s.visible = false;
            s.image = kind_image(slot->kind);
        }
        return true;
    }
    if (const auto row = slot_index(id, KICK_FIRST)) {
        // Only a host kicks, and only a remote human.
        s.visible = hosting() && *row < l.slots.size() && *row != l.local && l.slots[*row].kind.human();
        return true;
    }
    if (slot_index(id, NAME_FIRST)) {
        if (const net::Slot* slot = slot_row(NAME_FIRST)) {
            if (slot->kind.human())
                s.text = slot->name;
            else if (slot->kind.open())
                s.text = text(text::OPEN_SLOT);
            else if (const auto* c = std::get_if<net::slot_kind::Computer>(&slot->kind))
                s.text = fmt::format("{} {}", text(text::COMPUTER), c->level);
            else
                s.text = "–";
            // The selected slot's name is gold. If the selection lies outside the slots, slot 0 is
            // marked in its place.
            s.color = slot == &l.slots[l.selected < l.slots.size() ? l.selected : 0] ? GOLD : CREAM;
        }
        return true;
    }
    return false;
}

bool Frontend::lobby_show(const formats::Element& e, Shown& s) const {
    if (!lobby) return false;
    if (slot_row_show(e, s)) return true;
    const net::Lobby& l = *lobby;
    const std::uint16_t id = e.id;
    if (const auto row = row_of(id, CHAT_FIRST, CHAT_LAST - CHAT_FIRST + 1)) {
        // The chat fills from the bottom: in a family of six rows with two messages, row 5 shows
        // the newest, row 4 the one before, and the rows above get no text.
        const std::size_t back = CHAT_LAST - CHAT_FIRST - *row;  // 0 is the newest line
        if (back < l.chat.size()) label(s, l.chat[l.chat.size() - 1 - back], CREAM);
        return true;
    }
    if (const auto i = row_of(id, LABEL_FIRST, LABELS.size())) {
        label(s, text(LABELS[*i]), SAND);
        return true;
    }
    // Null when the selection lies outside the slots; the three images of the chosen slot then
    // stay as they are.
    const net::Slot* chosen = l.selected < l.slots.size() ? &l.slots[l.selected] : nullptr;
    switch (id) {
        case START:
            // Only the host starts a network game.
            s.visible = !(net && net->session && !hosting());
            return true;
        case PLAYERS:
            label(s, l.players_text(), CREAM);
            return true;
        case HOST:
            label(s, l.host, CREAM);
            return true;
        case GAME_NAME:
            label(s, l.game_name, CREAM);
            return true;
        case MAP_SIZE:
            label(s, fmt::format("{}", l.map.size), CREAM);
            return true;
        case MAP_NAME:
            label(s, l.map.name, CREAM);
            return true;
        case CHAT_LINE:
            label(s, chat_line, CREAM);
            return true;
        case CHAT_LABEL:
            label(s, text(text::CHAT), CREAM);
            return true;
        case READY:
            label(s, text(text::READY), GOLD);
            // The button stays down while the own slot is ready.
            s.pressed = l.local < l.slots.size() && l.slots[l.local].ready;
            return true;
        case CHOSEN_RACE:
            if (chosen) s.image = race_image(chosen->race);
            return true;
        case CHOSEN_TEAM:
            if (chosen) s.image = team_image(l, *chosen);
            return true;
        case CHOSEN_COLOR:
            if (chosen) s.image = color_image(chosen->color);
            return true;
        case TEAM_NEXT:
        case TEAM_PREVIOUS:
            // In this mode the team shown follows from the slot's kind, so there is nothing to
            // step through.
            s.enabled = l.mode != MODE_HUMANS_VS_COMPUTERS;
            return true;
        case RACE_NEXT:
        case RACE_PREVIOUS:
            s.enabled = !l.fixed_race(l.selected);
            return true;
        case DISABLED_A:
        case DISABLED_B:
            s.enabled = false;
            return true;
        case HIDDEN_A:
        case HIDDEN_B:
        case HIDDEN_C:
            s.visible = false;
            return true;
        default:
            return false;
    }
}

// A click on a row of the slots: take a position, change a slot's kind, select a slot or kick its player.
bool Frontend::slot_row_command(std::uint16_t id) {
    net::Lobby& l = *lobby;
    if (const auto row = slot_index(id, MARKER_FIRST)) {
        lobby_act(net::lobby_act::Position{*row});
        return true;
    }
    if (const auto row = slot_index(id, KIND_FIRST)) {
        if (*row >= l.slots.size() || *row == l.local) return true;
        net::Slot& slot = l.slots[*row];
        // Clicks lead an open slot through computer levels 1, 2 and 3 to closed and back to open.
        if (slot.kind.open()) {
            slot.kind = net::slot_kind::Computer{1};
        } else if (auto* c = std::get_if<net::slot_kind::Computer>(&slot.kind)) {
            if (c->level < 3)
                ++c->level;
            else
                slot.kind = net::slot_kind::Closed{};
        } else if (std::holds_alternative<net::slot_kind::Closed>(slot.kind)) {
            slot.kind = net::slot_kind::Open{};
        }
        // A computer is ready as soon as it is set, so the start does not wait for it.
        slot.ready = slot.kind.computer();
        // Besides the own slot only computers can be selected. If the click has just closed the
        // selected computer, the selection returns to the own slot.
        if (l.selected != l.local && l.selected < l.slots.size() && !l.slots[l.selected].kind.computer())
            l.selected = l.local;
        return true;
    }
    if (const auto row = slot_index(id, NAME_FIRST)) {
        if (*row < l.slots.size() && (*row == l.local || l.slots[*row].kind.computer())) l.selected = *row;
        return true;
    }
    if (const auto row = slot_index(id, KICK_FIRST)) {
        if (hosting() && *row != l.local) net->session->host()->kick(l, *row);
        return true;
    }
    return false;
}

std::optional<FrontAction> Frontend::lobby_command(const assets::Installation&, std::uint16_t id) {
    // A guest that has not been welcomed yet has no lobby, and BACK is the one button that works.
    if (!lobby) {
        if (id == BACK) screen = lan ? screen::LAN_SETUP : screen::SETUP;
        return std::nullopt;
    }
    if (slot_row_command(id)) return std::nullopt;
    net::Lobby& l = *lobby;
    // Changes to the own slot go through lobby_act, and thus to the host when this player is a
    // guest. Those to another selected slot are made directly in the lobby.
    const bool own = l.selected == l.local;
    const auto direct = [&](auto&& change) {
        if (l.selected < l.slots.size()) change(l.slots[l.selected]);
    };
    switch (id) {
        case BACK: {
            // Has to be read before drop_session, after which there is no session left to tell a
            // guest from a local player.
            const bool guest = net && net->session && !hosting();
            drop_session();
            lobby.reset();
            if (guest)
                open_lan();
            else
                screen = lan ? screen::LAN_SETUP : screen::SETUP;
            return std::nullopt;
        }
        case START:
            return start();
        case CHAT_LINE:
            focus = id;
            return std::nullopt;
        case TEAM_NEXT:
        case TEAM_PREVIOUS: {
            const int step = id == TEAM_NEXT ? 1 : -1;
            if (own)
                lobby_act(net::lobby_act::Team{step});
            else
                direct([&](net::Slot& s) {
                    // Teams run in a circle from 1 to 8. Forwards 8 gives 8 % 8 + 1 = 1; backwards
                    // 1 gives (1 + 6) % 8 + 1 = 8 and 5 gives 4.
                    s.team = static_cast<std::uint8_t>(step > 0 ? s.team % 8 + 1 : (s.team + 6) % 8 + 1);
                });
            return std::nullopt;
        }
        case RACE_NEXT:
        case RACE_PREVIOUS: {
            const int step = id == RACE_NEXT ? 1 : -1;
            if (own)
                lobby_act(net::lobby_act::Race{step});
            else
                l.step_race(step);
            return std::nullopt;
        }
        case COLOR_NEXT:
        case COLOR_PREVIOUS: {
            const int step = id == COLOR_NEXT ? 1 : -1;
            if (own)
                lobby_act(net::lobby_act::Color{step});
            else
                l.step_color(step);
            return std::nullopt;
        }
        case READY:
            lobby_act(net::lobby_act::Ready{});
            return std::nullopt;
        default:
            return std::nullopt;
    }
}

// Begins the game if nothing stands against it: first the lobby's own blocker, then players who
// are not ready, each with a message. The returned action starts the game here, while the host
// sends the same setup to the guests.
std::optional<FrontAction> Frontend::start() {
    if (!lobby) return std::nullopt;
    if (const auto blocker = lobby->start_blocker()) {
        message(text::START_TITLE, text(*blocker));
        return std::nullopt;
    }
    if (lobby->waiting()) {
        message(text::START_TITLE, text(net::TEXT_NOT_READY));
        return std::nullopt;
    }
    // The economy goods are drawn into a copy, so the lobby stays unchanged if the start fails.
    // Host and action use this one copy, which gives the guests the same goods as this player.
    net::Lobby copy = *lobby;
    if (copy.mode == net::MODE_ECONOMY) {
        // Only has to differ between games.
        const auto now = std::chrono::system_clock::now().time_since_epoch().count();
        // The unsigned product wraps by definition, and as the factor is odd, two different clock
        // values cannot give the same seed.
        copy.draw_economy_goods(static_cast<std::uint64_t>(now) * 0x9E3779B97F4A7C15ull);
    }
    net::Host* host = hosting() ? net->session->host() : nullptr;
    // A guest gets no further than this; its start comes as an event in lan_poll.
    if (net && net->session && !host) return std::nullopt;
    if (!saved_game) {
        // The host needs the copy first, as the next line moves it away.
        if (host) host->start_with(copy, std::nullopt);
        return action::Start{std::move(copy)};
    }
    auto bytes = net::savegame::read_file(*saved_game);
    // The file is read before the host announces the start, so an unreadable save leaves the
    // guests in the lobby.
    if (!bytes) {
        message(text::ERROR_TITLE, text(text::SAVE_UNREADABLE));
        return std::nullopt;
    }
    if (host) host->start_with(copy, *bytes);
    return action::StartSaved{std::move(*bytes), std::move(copy)};
}

// Opens a network lobby that continues a saved game: the seats of humans are left for players to
// join, the others go to computers. The map is looked up first, so if it is missing the current
// session survives.
void Frontend::host_saved(const assets::Installation& installation, const net::savegame::Entry& entry) {
    const net::savegame::Header& h = entry.header;
    const auto info = map_info(installation, h.map);
    if (!info) {
        message(text::ERROR_TITLE, text(text::MAP_MISSING));
        return;
    }
    if (!net) net = std::make_shared<LanNet>();
    drop_session();
    if (!open_host(installation)) return;
    // The two lists of the save can differ in length, and the longer one counts. The map's player
    // number limits it: 4 seats on a map for 2 give 2 slots. A save without seats gives 1, and a
    // map that states 0 players counts as 1.
    const std::size_t n = std::max(h.humans.size(), h.names.size());
    const std::size_t count =
        n == 0
            ? 1
            : static_cast<std::size_t>(std::min<std::uint64_t>(n, std::max<std::uint64_t>(info->players, 1)));
    net::Lobby l = net::Lobby::create(*info, true, player_name, count, count);
    for (std::size_t i = 1; i < l.slots.size(); ++i) {
        // Slot 0 belongs to the host at this point, so the loop starts at 1. A slot past the end
        // of the list of humans becomes a computer too.
        if (i < h.humans.size() && h.humans[i]) continue;
        net::Slot& s = l.slots[i];
        s.kind = net::slot_kind::Computer{2};
        s.ready = true;
        s.name = i < h.names.size() ? h.names[i] : std::string();
    }
    for (std::size_t i = 0; i < l.slots.size() && i < h.colors.size(); ++i)
        l.slots[i].color = h.colors[i];
    l.game_name = h.name;
    // Puts the host on the seat it had in the save. The loop above takes slot 0 for the host's, so
    // the move has to follow it. A seat of 0 or past the slots leaves the host where it is.
    if (h.me != 0 && h.me < l.slots.size()) l.move_player(0, h.me);
    lobby = std::move(l);
    // With this path set, start() reads the save and sends it to the guests instead of beginning a
    // new game.
    saved_game = entry.path;
    lan = true;
    screen = screen::LAN_LOBBY;
}

}  // namespace qx::front

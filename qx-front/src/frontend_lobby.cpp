// The lobby of a game being set up: slots with race, team, colour and ready state, the chat, and the start.
// Without a network session every change applies at once.

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "qx/front/frontend.hpp"
#include "qx/front/lan.hpp"

namespace qx::front {

namespace {

constexpr std::uint16_t ROW_MARKER = 2155;
constexpr std::uint16_t ROW_TEAM = 2163;
constexpr std::uint16_t ROW_RACE = 2171;
constexpr std::uint16_t ROW_COLOR = 2190;
constexpr std::uint16_t ROW_READY = 2214;
constexpr std::uint16_t ROW_KIND = 2222;
constexpr std::uint16_t ROW_KICK = 2230;
constexpr std::uint16_t ROW_NAME = 2265;
constexpr std::uint16_t ROWS = 8;

std::uint16_t race_image(std::uint8_t race) {
    static constexpr std::array<std::uint16_t, 5> IMAGES{33, 34, 32, 35, 38};
    return race < IMAGES.size() ? IMAGES[race] : 33;
}

std::uint16_t team_image(const net::Lobby& lobby, const net::Slot& slot) {
    if (lobby.mode == 2) return slot.kind.human() ? 115 : 116;
    return static_cast<std::uint16_t>(114 + slot.team);
}

std::uint16_t kind_image(const net::SlotKind& kind) {
    if (kind.open()) return 87;
    if (std::holds_alternative<net::slot_kind::Closed>(kind)) return 89;
    if (const auto* c = std::get_if<net::slot_kind::Computer>(&kind))
        return static_cast<std::uint16_t>(91 + 2 * std::clamp<unsigned>(c->level, 1, 3));
    return 0;
}

// Which row of a family of eight elements an id is.
std::optional<std::size_t> row_of(std::uint16_t id, std::uint16_t base) {
    if (id < base || id >= base + ROWS) return std::nullopt;
    return static_cast<std::size_t>(id - base);
}

}  // namespace

void Frontend::game_settings(const assets::Installation& installation) {
    if (!selected || *selected >= maps.size()) return;
    if (!net) net = std::make_shared<LanNet>();
    drop_session();
    if (lan && !open_host(installation)) return;
    net::Lobby l = net::Lobby::create(maps[*selected], lan, player_name, slots, teams);
    l.resources = static_cast<data::startres::Amount>(std::min<std::uint8_t>(resources, 2));
    l.mode = mode;
    l.trojans = trojans;
    if (!trojans)
        for (std::size_t i = 0; i < l.slots.size(); ++i)
            if (l.slots[i].race == 4 && !l.fixed_race(i)) l.slots[i].race = 0;
    if (mode == 4)
        for (std::size_t i = 1; i < l.slots.size(); ++i) {
            l.slots[i].kind = net::slot_kind::Closed{};
            l.slots[i].ready = false;
        }
    l.game_name = game_name;
    lobby = std::move(l);
    saved_game.reset();
    screen = lan ? screen::LAN_LOBBY : screen::LOBBY;
}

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
            net->sent = lobby;
        }
}

bool Frontend::hosting() const {
    return net && net->session && net->session->host() != nullptr;
}

bool Frontend::lobby_show(const formats::Element& e, Shown& s) const {
    if (!lobby) return false;
    const net::Lobby& l = *lobby;
    const std::uint16_t id = e.id;
    const auto value = [&](std::string t) {
        s.text = std::move(t);
        s.color = CREAM;
    };
    const auto slot_row = [&](std::uint16_t base) -> const net::Slot* {
        const auto row = row_of(id, base);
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
        return l.local < l.slots.size() && slot == &l.slots[l.local];
    };

    if (row_of(id, ROW_MARKER)) {
        if (const net::Slot* slot = slot_row(ROW_MARKER)) s.pressed = own(slot);
        return true;
    }
    for (const std::uint16_t base : {ROW_TEAM, ROW_RACE, ROW_COLOR, ROW_READY}) {
        if (!row_of(id, base)) continue;
        if (const net::Slot* slot = slot_row(base)) {
            if (!playing(*slot)) {
                s.visible = false;
            } else if (base == ROW_TEAM) {
                s.image = team_image(l, *slot);
            } else if (base == ROW_RACE) {
                s.image = race_image(slot->race);
            } else if (base == ROW_COLOR) {
                s.image = static_cast<std::uint16_t>(2 * slot->color + 1);
            } else {
                s.image = slot->ready ? 27 : 28;
            }
        }
        return true;
    }
    if (row_of(id, ROW_KIND)) {
        if (const net::Slot* slot = slot_row(ROW_KIND)) {
            if (own(slot)) s.visible = false;
            s.image = kind_image(slot->kind);
        }
        return true;
    }
    if (row_of(id, ROW_KICK)) {
        // Only a host kicks, and only a remote human.
        const auto row = row_of(id, ROW_KICK);
        s.visible = hosting() && *row < l.slots.size() && *row != l.local && l.slots[*row].kind.human();
        return true;
    }
    if (row_of(id, ROW_NAME)) {
        if (const net::Slot* slot = slot_row(ROW_NAME)) {
            if (slot->kind.human())
                s.text = slot->name;
            else if (slot->kind.open())
                s.text = text(1140);
            else if (const auto* c = std::get_if<net::slot_kind::Computer>(&slot->kind))
                s.text = fmt::format("{} {}", text(1142), c->level);
            else
                s.text = "–";
            s.color = slot == &l.slots[l.selected < l.slots.size() ? l.selected : 0] ? GOLD : CREAM;
        }
        return true;
    }
    if (id >= 2240 && id <= 2243) {
        const std::size_t back = 2243u - id;  // 0 is the newest line
        if (back < l.chat.size()) value(l.chat[l.chat.size() - 1 - back]);
        return true;
    }
    const net::Slot* chosen = l.selected < l.slots.size() ? &l.slots[l.selected] : nullptr;
    switch (id) {
        case 2142:
            // Only the host starts a network game.
            s.visible = !(net && net->session && !hosting());
            return true;
        case 2143:
            value(l.players_text());
            return true;
        case 2144:
            value(l.host);
            return true;
        case 2145:
            value(l.game_name);
            return true;
        case 2146:
            value(fmt::format("{}", l.map.size));
            return true;
        case 2147:
        case 2148:
        case 2149:
        case 2150:
        case 2151: {
            static constexpr std::array<std::uint16_t, 5> LABELS{2022, 2020, 2023, 2018, 2021};
            s.text = text(LABELS[id - 2147u]);
            s.color = SAND;
            return true;
        }
        case 2152:
            value(l.map.name);
            return true;
        case 2153:
            value(chat_line);
            return true;
        case 2154:
            value(text(2019));
            return true;
        case 2244:
            s.text = text(2064);
            s.color = GOLD;
            s.pressed = l.local < l.slots.size() && l.slots[l.local].ready;
            return true;
        case 2179:
            if (chosen) s.image = race_image(chosen->race);
            return true;
        case 2188:
            if (chosen) s.image = team_image(l, *chosen);
            return true;
        case 2189:
            if (chosen) s.image = static_cast<std::uint16_t>(2 * chosen->color + 1);
            return true;
        case 2180:
        case 2181:
            s.enabled = l.mode != 2;
            return true;
        case 2182:
        case 2183:
            s.enabled = !l.fixed_race(l.selected);
            return true;
        case 2238:
        case 2239:
            s.enabled = false;
            return true;
        case 2186:
        case 2187:
        case 2256:
            s.visible = false;
            return true;
        default:
            return false;
    }
}

std::optional<FrontAction> Frontend::lobby_command(std::uint16_t id) {
    if (!lobby) {
        if (id == 2141) screen = lan ? screen::LAN_SETUP : screen::SETUP;
        return std::nullopt;
    }
    net::Lobby& l = *lobby;
    const bool own = l.selected == l.local;
    const auto direct = [&](auto&& change) {
        if (l.selected < l.slots.size()) change(l.slots[l.selected]);
    };
    if (const auto row = row_of(id, ROW_MARKER)) {
        lobby_act(net::lobby_act::Position{*row});
        return std::nullopt;
    }
    if (const auto row = row_of(id, ROW_KIND)) {
        if (*row >= l.slots.size() || *row == l.local) return std::nullopt;
        net::Slot& slot = l.slots[*row];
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
        slot.ready = slot.kind.computer();
        if (l.selected != l.local && l.selected < l.slots.size() && !l.slots[l.selected].kind.computer())
            l.selected = l.local;
        return std::nullopt;
    }
    if (const auto row = row_of(id, ROW_NAME)) {
        if (*row < l.slots.size() && (*row == l.local || l.slots[*row].kind.computer())) l.selected = *row;
        return std::nullopt;
    }
    if (const auto row = row_of(id, ROW_KICK)) {
        if (hosting() && *row != l.local) net->session->host()->kick(l, *row);
        return std::nullopt;
    }
    switch (id) {
        case 2141: {
            const bool guest = net && net->session && !hosting();
            drop_session();
            lobby.reset();
            if (guest)
                open_lan();
            else
                screen = lan ? screen::LAN_SETUP : screen::SETUP;
            return std::nullopt;
        }
        case 2142:
            return start();
        case 2153:
            focus = id;
            return std::nullopt;
        case 2180:
        case 2181: {
            const int step = id == 2180 ? 1 : -1;
            if (own)
                lobby_act(net::lobby_act::Team{step});
            else
                direct([&](net::Slot& s) {
                    s.team = static_cast<std::uint8_t>(step > 0 ? s.team % 8 + 1 : (s.team + 6) % 8 + 1);
                });
            return std::nullopt;
        }
        case 2182:
        case 2183: {
            const int step = id == 2182 ? 1 : -1;
            if (own)
                lobby_act(net::lobby_act::Race{step});
            else
                l.step_race(step);
            return std::nullopt;
        }
        case 2184:
        case 2185: {
            const int step = id == 2184 ? 1 : -1;
            if (own)
                lobby_act(net::lobby_act::Color{step});
            else
                l.step_color(step);
            return std::nullopt;
        }
        case 2244:
            lobby_act(net::lobby_act::Ready{});
            return std::nullopt;
        default:
            return std::nullopt;
    }
}

std::optional<FrontAction> Frontend::start() {
    if (!lobby) return std::nullopt;
    if (const auto blocker = lobby->start_blocker()) {
        message(2050, text(*blocker));
        return std::nullopt;
    }
    if (lobby->waiting()) {
        message(2050, text(net::TEXT_NOT_READY));
        return std::nullopt;
    }
    net::Lobby copy = *lobby;
    if (copy.mode == net::MODE_ECONOMY) {
        // Only has to differ between games.
        const auto now = std::chrono::system_clock::now().time_since_epoch().count();
        copy.draw_economy_goods(static_cast<std::uint64_t>(now) * 0x9E3779B97F4A7C15ull);
    }
    net::Host* host = hosting() ? net->session->host() : nullptr;
    if (net && net->session && !host) return std::nullopt;
    if (!saved_game) {
        if (host) host->start_with(copy, std::nullopt);
        return action::Start{std::move(copy)};
    }
    auto bytes = net::savegame::read_file(*saved_game);
    if (!bytes) {
        message(2028, text(2488));
        return std::nullopt;
    }
    if (host) host->start_with(copy, *bytes);
    return action::StartSaved{std::move(*bytes), std::move(copy)};
}

void Frontend::host_saved(const assets::Installation& installation, const net::savegame::Entry& entry) {
    const net::savegame::Header& h = entry.header;
    const auto info = map_info(installation, h.map);
    if (!info) {
        message(2028, text(2392));
        return;
    }
    if (!net) net = std::make_shared<LanNet>();
    drop_session();
    if (!open_host(installation)) return;
    const std::size_t n = std::max(h.humans.size(), h.names.size());
    const std::size_t count =
        n == 0
            ? 1
            : static_cast<std::size_t>(std::min<std::uint64_t>(n, std::max<std::uint64_t>(info->players, 1)));
    net::Lobby l = net::Lobby::create(*info, true, player_name, count, count);
    for (std::size_t i = 1; i < l.slots.size(); ++i) {
        if (i < h.humans.size() && h.humans[i]) continue;
        net::Slot& s = l.slots[i];
        s.kind = net::slot_kind::Computer{2};
        s.ready = true;
        s.name = i < h.names.size() ? h.names[i] : std::string();
    }
    for (std::size_t i = 0; i < l.slots.size() && i < h.colors.size(); ++i)
        l.slots[i].color = h.colors[i];
    l.game_name = h.name;
    if (h.me != 0 && h.me < l.slots.size()) l.move_player(0, h.me);
    lobby = std::move(l);
    saved_game = entry.path;
    lan = true;
    screen = screen::LAN_LOBBY;
}

}  // namespace qx::front

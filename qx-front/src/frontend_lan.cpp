// The LAN screens' network side: the search for games and its list, joining or coming back to a found game
// with its checks, the host of a lobby, and the session's events in the menu.

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "qx/codec/strings.hpp"
#include "qx/front/lan.hpp"
#include "qx/net/seat.hpp"

namespace qx::front {

namespace {

constexpr std::uint16_t ROW_GAME = 2277;
constexpr std::uint16_t ROW_PLAYERS = 2285;
constexpr std::uint16_t ROW_HIDDEN = 2293;
constexpr std::uint16_t ROW_LAMP = 2301;
constexpr std::uint16_t ROW_MAP = 2314;
constexpr std::uint16_t ROW_PRESENT = 2323;

std::optional<std::size_t> row_of(std::uint16_t id, std::uint16_t base) {
    if (id < base || id >= base + LAN_ROWS) return std::nullopt;
    return static_cast<std::size_t>(id - base);
}

std::uint16_t lamp(std::chrono::milliseconds reply) {
    if (reply.count() < 50) return 29;
    if (reply.count() < 200) return 31;
    return 30;
}

}  // namespace

std::optional<net::Session> take_session(Frontend& front) {
    if (!front.net || !front.net->session) return std::nullopt;
    std::optional<net::Session> out = std::move(front.net->session);
    front.net->session.reset();
    front.net->sent.reset();
    return out;
}

std::uint64_t Frontend::data_fingerprint(const assets::Installation& installation) {
    if (!net) net = std::make_shared<LanNet>();
    if (!net->fingerprint) net->fingerprint = net::fingerprint(installation);
    return *net->fingerprint;
}

void Frontend::drop_session() {
    if (!net) return;
    net->session.reset();
    net->sent.reset();
    net->connecting.reset();
}

void Frontend::open_lan() {
    if (!net) net = std::make_shared<LanNet>();
    drop_session();
    lobby.reset();
    lan = true;
    screen = screen::LAN_SEARCH;
    if (!net->finder) {
        auto finder = net::Finder::create();
        if (finder)
            net->finder.emplace(std::move(*finder));
        else
            fmt::print(stderr, "Netz: {}\n", finder.error().message());
    }
    search();
}

void Frontend::search() {
    lan_scroll = 0;
    if (!net || !net->finder) return;
    net->stored = net::load_stored_seat();
    std::optional<std::uint32_t> extra;
    if (auto a = net::Address::parse(codec::trim(address))) extra = a->ip;
    net->finder->search(extra);
}

void Frontend::join(const assets::Installation& installation, std::size_t index) {
    if (!net || !net->finder || index >= net->finder->found().size() || net->connecting) return;
    const net::Found found = net->finder->found()[index];
    const net::Offer& offer = found.offer;
    if (offer.version != net::DISCOVERY_VERSION) {
        message(2028, text(net::TEXT_BAD_VERSION));
        return;
    }
    const std::uint64_t data = data_fingerprint(installation);
    if (offer.data != data) {
        message(2028, text(net::TEXT_BAD_DATA));
        return;
    }
    std::optional<net::Seat> seat;
    if (offer.running) {
        // Only the host the seat was given at gets its token back.
        seat = net::seat_for(found);
        if (!seat) {
            message(2028, text(net::TEXT_RUNNING));
            return;
        }
    } else if (!offer.open) {
        message(2028, text(net::TEXT_FULL));
        return;
    }
    // The offer's map path is looked up in the game data's catalog only.
    const auto info = map_info(installation, offer.map);
    if (!info || info->checksum != offer.checksum) {
        message(2028, text(2414));
        return;
    }
    // The connection is made on a thread of its own: the window goes on drawing meanwhile. A join shows
    // the lobby at once, which fills when the host welcomes the player; a return stays on the list.
    net->connecting = seat ? net::Connecting::rejoin(found.address, *seat, 0, data)
                           : net::Connecting::join(found.address, player_name, data);
    net->joining = found.address;
    net->sent.reset();
    if (seat) return;
    lobby.reset();
    lan = true;
    screen = screen::LAN_LOBBY;
}

void Frontend::connected() {
    auto result = net->connecting->poll();
    if (!result) return;
    net->connecting.reset();
    if (!*result) {
        fmt::print(stderr, "Netz: {}: {}\n", net->joining.to_string(), result->error().message());
        if (screen == screen::LAN_LOBBY) open_lan();
        message(2028, text(2503));
        return;
    }
    net->session.emplace(std::move(**result));
    net->sent.reset();
}

bool Frontend::open_host(const assets::Installation& installation) {
    const std::uint64_t data = data_fingerprint(installation);
    auto host = net::Host::create(0, data);
    if (!host) {
        fmt::print(stderr, "Netz: {}\n", host.error().message());
        message(2028, text(2402));
        return false;
    }
    net->session.emplace(std::move(*host));
    net->sent.reset();
    return true;
}

bool Frontend::lan_show(const formats::Element& e, Shown& s) const {
    const std::vector<net::Found> none;
    const std::vector<net::Found>& found = net && net->finder ? net->finder->found() : none;
    const auto entry = [&](std::uint16_t base) -> const net::Found* {
        const auto row = row_of(e.id, base);
        if (!row) return nullptr;
        const std::size_t i = lan_scroll + *row;
        return i < found.size() ? &found[i] : nullptr;
    };
    const auto colour = [&](const net::Found& f) {
        if (net::seat_for(f, net->stored)) return GOLD;
        return f.offer.open && !f.offer.running ? CREAM : GREY;
    };
    if (row_of(e.id, ROW_GAME)) {
        if (found.empty()) {
            s.visible = e.id == ROW_GAME;
            s.text = text(2483);
            s.color = GREY;
        } else if (const net::Found* f = entry(ROW_GAME)) {
            s.text = f->offer.game;
            s.color = colour(*f);
        } else {
            s.text = std::string();
        }
        return true;
    }
    for (const std::uint16_t base : {ROW_PLAYERS, ROW_MAP}) {
        if (!row_of(e.id, base)) continue;
        if (const net::Found* f = entry(base)) {
            s.text = base == ROW_PLAYERS ? f->offer.players : f->offer.map_name;
            s.color = colour(*f);
        } else {
            s.visible = false;
        }
        return true;
    }
    if (row_of(e.id, ROW_HIDDEN)) {
        s.visible = false;
        return true;
    }
    if (row_of(e.id, ROW_LAMP)) {
        if (const net::Found* f = entry(ROW_LAMP))
            s.image = lamp(f->reply);
        else
            s.visible = false;
        return true;
    }
    if (row_of(e.id, ROW_PRESENT)) {
        if (const net::Found* f = entry(ROW_PRESENT))
            s.image = std::ranges::find(map_paths, f->offer.map) != map_paths.end() ? 124 : 127;
        else
            s.visible = false;
        return true;
    }
    return false;
}

std::optional<FrontAction> Frontend::lan_command(const assets::Installation& installation, std::uint16_t id) {
    const std::size_t count = net && net->finder ? net->finder->found().size() : 0;
    if (id == 2276) {
        search();
    } else if (const auto row = row_of(id, ROW_GAME)) {
        join(installation, lan_scroll + *row);
    } else if (id == 2309) {
        if (lan_scroll > 0) --lan_scroll;
    } else if (id == 2310) {
        if (lan_scroll + LAN_ROWS < count) ++lan_scroll;
    } else if (id == 2273) {
        if (net) net->finder.reset();
        screen = screen::MULTIPLAYER;
    }
    return std::nullopt;
}

std::optional<FrontAction> Frontend::lan_poll() {
    if (!net) return std::nullopt;
    if (net->finder) net->finder->poll();
    if (net->connecting) connected();
    if (!net->session) return std::nullopt;
    if (net::Host* host = net->session->host()) {
        if (!lobby) return std::nullopt;
        // The host sends the lobby itself when its guests changed it.
        const auto events = host->poll(*lobby);
        if (std::ranges::any_of(
                events, [](const net::Event& e) { return std::holds_alternative<net::event::Changed>(e); }))
            net->sent = lobby;
        // Changes made here directly (kinds, computer slots) reach the guests too.
        if (!host->started() && net->sent != lobby) {
            host->changed(*lobby);
            net->sent = lobby;
        }
        return std::nullopt;
    }
    net::Client* client = net->session->client();
    if (client == nullptr) return std::nullopt;
    for (net::Event& e : client->poll(lobby)) {
        if (auto* s = std::get_if<net::event::Start>(&e)) return action::Start{std::move(s->lobby)};
        if (auto* s = std::get_if<net::event::StartSaved>(&e))
            return action::StartSaved{std::move(s->save), std::move(s->lobby)};
        if (auto* r = std::get_if<net::event::Resume>(&e))
            return action::Resume{std::move(r->lobby), std::move(r->turns), std::move(r->save)};
        if (auto* t = std::get_if<net::event::Ended>(&e)) {
            const std::uint16_t id = t->text;
            open_lan();
            message(2028, text(id));
            return std::nullopt;
        }
    }
    return std::nullopt;
}

}  // namespace qx::front

// The LAN screens' network side: the search for games and its list, joining or coming back to a found game
// with its checks, the host of a lobby, and the session's events in the menu.

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "elements.hpp"
#include "qx/codec/strings.hpp"
#include "qx/front/lan.hpp"
#include "qx/net/seat.hpp"

namespace qx::front {

namespace {

using namespace element::lan_search;

// The found game a row element of the family from `first` on shows (before scrolling).
std::optional<std::size_t> found_row(std::uint16_t id, std::uint16_t first) {
    return row_of(id, first, LAN_ROWS);
}

// GUI images of the found games' marks.
constexpr std::uint16_t MAP_PRESENT_IMAGE = 124;
constexpr std::uint16_t MAP_MISSING_IMAGE = 127;

// The limits belong to the slower step: 49 ms gives 29, 50 ms gives 31 and 200 ms gives 30.
std::uint16_t lamp(std::chrono::milliseconds reply) {
    if (reply.count() < 50) return 29;
    if (reply.count() < 200) return 31;
    return 30;
}

}  // namespace

// Hands the running session over to the caller and leaves the menu without one. An optional that
// was moved from still holds a value, so without the reset lan_poll would go on using the emptied
// session.
std::optional<net::Session> take_session(Frontend& front) {
    if (!front.net || !front.net->session) return std::nullopt;
    std::optional<net::Session> out = std::move(front.net->session);
    front.net->session.reset();
    front.net->sent.reset();
    return out;
}

// Computed at the first call and kept in `net`; later calls return the kept value whatever
// installation they pass. It also creates `net`, which open_host relies on.
std::uint64_t Frontend::data_fingerprint(const assets::Installation& installation) {
    if (!net) net = std::make_shared<LanNet>();
    if (!net->fingerprint) net->fingerprint = net::fingerprint(installation);
    return *net->fingerprint;
}

// Ends the session and a connection still being made. The finder and the data fingerprint stay, so
// the list of found games outlives a session.
void Frontend::drop_session() {
    if (!net) return;
    net->session.reset();
    net->sent.reset();
    net->connecting.reset();
}

// The way onto the search screen, also taken after a failed join, an ended session and a guest's
// leaving. It starts from a clean state: no session, no lobby, and a fresh search. If no finder
// can be created the screen opens all the same, with an empty list.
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
    // found_show marks the player's own games with this copy, so it is renewed with every search.
    net->stored = net::load_stored_seat();
    std::optional<std::uint32_t> extra;
    // An address that does not parse is left out and the search goes on without it. Of a valid one
    // just the IP is used.
    if (auto a = net::Address::parse(codec::trim(address))) extra = a->ip;
    net->finder->search(extra);
}

// Joins the game at `index` of the whole list, scrolling included. The checks run from version
// over game data and free place to the map; the first that fails shows its message and no
// connection is begun. While one connection is pending, further clicks do nothing.
void Frontend::join(const assets::Installation& installation, std::size_t index) {
    if (!net || !net->finder || index >= net->finder->found().size() || net->connecting) return;
    const net::Found found = net->finder->found()[index];
    const net::Offer& offer = found.offer;
    if (offer.version != net::DISCOVERY_VERSION) {
        message(text::ERROR_TITLE, text(net::TEXT_BAD_VERSION));
        return;
    }
    const std::uint64_t data = data_fingerprint(installation);
    if (offer.data != data) {
        message(text::ERROR_TITLE, text(net::TEXT_BAD_DATA));
        return;
    }
    std::optional<net::Seat> seat;
    // For a running game the seat alone decides, and its `open` flag is not looked at.
    if (offer.running) {
        // Only the host the seat was given at gets its token back.
        seat = net::seat_for(found);
        if (!seat) {
            message(text::ERROR_TITLE, text(net::TEXT_RUNNING));
            return;
        }
    } else if (!offer.open) {
        message(text::ERROR_TITLE, text(net::TEXT_FULL));
        return;
    }
    // The offer's map path is looked up in the game data's catalog only.
    const auto info = map_info(installation, offer.map);
    // A map that is absent and one with another checksum get the same message.
    if (!info || info->checksum != offer.checksum) {
        message(text::ERROR_TITLE, text(text::MAP_DIFFERS));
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

// Called from lan_poll while a connection is pending; `connecting` is used without a test. An
// empty poll result means that the attempt is still under way.
void Frontend::connected() {
    auto result = net->connecting->poll();
    if (!result) return;
    // Emptied on success and failure alike, since join refuses to start while it is set.
    net->connecting.reset();
    if (!*result) {
        fmt::print(stderr, "Netz: {}: {}\n", net->joining.to_string(), result->error().message());
        // A join had already switched to the lobby, so it goes back to the search. A failed return
        // is still on the list and keeps it as it is.
        if (screen == screen::LAN_LOBBY) open_lan();
        message(text::ERROR_TITLE, text(text::NO_CONNECTION));
        return;
    }
    net->session.emplace(std::move(**result));
    net->sent.reset();
}

// On failure the message is already set and false tells the caller to stop. An earlier session has
// to be dropped before this call, because drop_session would also end the new host.
bool Frontend::open_host(const assets::Installation& installation) {
    const std::uint64_t data = data_fingerprint(installation);
    auto host = net::Host::create(0, data);
    if (!host) {
        fmt::print(stderr, "Netz: {}\n", host.error().message());
        message(text::ERROR_TITLE, text(text::NO_HOST));
        return false;
    }
    net->session.emplace(std::move(*host));
    net->sent.reset();
    return true;
}

// Fills in the elements of the found games' list. True means that the element belongs to the list,
// even if its row is empty or hidden; false leaves it to lan_search_show.
bool Frontend::found_show(const formats::Element& e, Shown& s) const {
    // A named empty list, so that `found` refers to something that lives as long as the function.
    const std::vector<net::Found> none;
    const std::vector<net::Found>& found = net && net->finder ? net->finder->found() : none;
    const auto entry = [&](std::uint16_t base) -> const net::Found* {
        const auto row = found_row(e.id, base);
        if (!row) return nullptr;
        // Scrolled by 3, row 2 shows entry 5.
        const std::size_t i = lan_scroll + *row;
        return i < found.size() ? &found[i] : nullptr;
    };
    const auto colour = [&](const net::Found& f) {
        // A game with a seat for this player is gold even while it runs; of the others, those that
        // can be joined are cream and the rest grey.
        if (net::seat_for(f, net->stored)) return GOLD;
        return f.offer.open && !f.offer.running ? CREAM : GREY;
    };
    if (found_row(e.id, GAME_FIRST)) {
        // With nothing found the first row carries the notice and the other name rows are hidden.
        if (found.empty()) {
            s.visible = e.id == GAME_FIRST;
            s.text = text(text::NO_GAMES);
            s.color = GREY;
        } else if (const net::Found* f = entry(GAME_FIRST)) {
            s.text = f->offer.game;
            s.color = colour(*f);
        } else {
            s.text = std::string();
        }
        return true;
    }
    for (const std::uint16_t base : {PLAYERS_FIRST, MAP_FIRST}) {
        if (!found_row(e.id, base)) continue;
        if (const net::Found* f = entry(base)) {
            s.text = base == PLAYERS_FIRST ? f->offer.players : f->offer.map_name;
            s.color = colour(*f);
        } else {
            s.visible = false;
        }
        return true;
    }
    if (found_row(e.id, HIDDEN_FIRST)) {
        s.visible = false;
        return true;
    }
    if (found_row(e.id, LAMP_FIRST)) {
        if (const net::Found* f = entry(LAMP_FIRST))
            s.image = lamp(f->reply);
        else
            s.visible = false;
        return true;
    }
    if (found_row(e.id, PRESENT_FIRST)) {
        // The mark compares the path alone. A map shown as present can still be refused in join
        // when its checksum differs.
        if (const net::Found* f = entry(PRESENT_FIRST))
            s.image = std::ranges::find(map_paths, f->offer.map) != map_paths.end() ? MAP_PRESENT_IMAGE
                                                                                    : MAP_MISSING_IMAGE;
        else
            s.visible = false;
        return true;
    }
    return false;
}

std::optional<FrontAction> Frontend::found_command(const assets::Installation& installation,
                                                   std::uint16_t id) {
    const std::size_t count = net && net->finder ? net->finder->found().size() : 0;
    if (id == SEARCH) {
        search();
    } else if (const auto row = found_row(id, GAME_FIRST)) {
        // A click on an empty row gives an index past the end, which join ignores.
        join(installation, lan_scroll + *row);
    } else if (id == SCROLL_UP) {
        if (lan_scroll > 0) --lan_scroll;
    } else if (id == SCROLL_DOWN) {
        // Stops when the last game is in the last row: with LAN_ROWS + 3 games the scroll ends at
        // 3.
        if (lan_scroll + LAN_ROWS < count) ++lan_scroll;
    } else if (id == BACK) {
        // Ends the search as well; open_lan creates a new finder on the next visit.
        if (net) net->finder.reset();
        screen = screen::MULTIPLAYER;
    }
    return std::nullopt;
}

bool Frontend::lan_search_show(const formats::Element& e, Shown& s) const {
    switch (e.id) {
        case LABEL_A:
            label(s, text(text::LAN_LABEL_A), SAND);
            return true;
        case LABEL_B:
            label(s, text(text::LAN_LABEL_B), SAND);
            return true;
        case SEARCH:
            label(s, text(text::SEARCH), GOLD);
            return true;
        case HOST:
            label(s, text(text::HOST), GOLD);
            return true;
        case PLAYER_NAME:
            label(s, player_name, CREAM);
            return true;
        case ADDRESS:
            label(s, address, CREAM);
            return true;
        case NOTE:
            // The same entry of the text table as the error dialogs' title.
            label(s, text(text::ERROR_TITLE), CREAM);
            return true;
        default:
            // Has to run before the range test below, which would otherwise hide the filled rows
            // too.
            if (found_show(e, s)) return true;
            // The rest of the list area stays empty.
            if (e.id > GAME_FIRST && e.id <= PRESENT_LAST) {
                s.visible = false;
                return true;
            }
            return false;
    }
}

std::optional<FrontAction> Frontend::lan_search_command(const assets::Installation& installation,
                                                        std::uint16_t id) {
    switch (id) {
        case HOST:
            map_settings(installation, true);
            break;
        case PLAYER_NAME:
        case ADDRESS:
            focus = id;
            break;
        default:
            return found_command(installation, id);
    }
    return std::nullopt;
}

// Drives the network side: the search first, then a pending connection, then the session, so a
// connection completed here is served in the same call. A host keeps its guests up to date and
// returns no action; a guest gets its start or return to a game from here.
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
            // Read before open_lan, which destroys the session and with it `client`. The return
            // then keeps the loop from going on.
            const std::uint16_t id = t->text;
            open_lan();
            message(text::ERROR_TITLE, text(id));
            return std::nullopt;
        }
    }
    return std::nullopt;
}

}  // namespace qx::front

/*
 * Runs a player's end of a network game: connects, queues the first message, then turns what the
 * connection's reader thread delivers into events. Connecting does the blocking connect on a
 * detached thread, so its owner can poll for the result. Client::poll drains the channel, checks a
 * carried lobby and passes the message to handle. peer_ must be known before a lobby can be
 * matched to a slot, and pieces_ gathers a save's text until the message that completes it.
 * Session sends chat, input and hashes through the client or, on the hosting side, straight into
 * the host.
 */
#include <algorithm>
#include <functional>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "qx/net/seat.hpp"
#include "qx/net/session.hpp"

namespace qx::net {

// Blocks while connecting, with CONNECT_TIMEOUT as the limit. `first` is queued before the client
// is handed out, so it precedes whatever the caller sends.
IoResult<Client> Client::open(const Address& host, const Msg& first, std::uint64_t data) {
    auto stream = TcpStream::connect(host, CONNECT_TIMEOUT);
    if (!stream) return std::unexpected(stream.error());
    auto [tx, rx] = channel<Incoming>();
    auto conn = Conn::open(0, std::move(*stream), CLIENT_FRAME_LIMIT, std::move(tx), CLIENT_BACKLOG);
    if (!conn) return std::unexpected(conn.error());
    Client client(std::move(*conn), std::move(rx), host, data);
    client.send(first);
    return client;
}

IoResult<Client> Client::join(const Address& host, std::string_view name, std::uint64_t data) {
    return open(host, Msg{msg::Hello{PROTOCOL_VERSION, std::string(name), data}}, data);
}

IoResult<Client> Client::rejoin(const Address& host, const Seat& seat, std::uint32_t from,
                                std::uint64_t data) {
    auto client = open(host, Msg{msg::Rejoin{PROTOCOL_VERSION, seat, from, data}}, data);
    // The seat used for rejoining is kept at once; a later Seat message replaces it.
    if (client) client->seat_ = seat;
    return client;
}

namespace {

// Runs `connect` on a detached thread that hands its outcome back through the channel alone. Room
// for one item is enough, since an attempt has a single result.
Connecting attempt(std::function<IoResult<Client>()> connect) {
    auto [tx, rx] = channel<IoResult<Client>>(1);
    std::thread([tx = std::move(tx), connect = std::move(connect)]() mutable {
        try {
            tx.send(connect());
        } catch (...) {
            // Out of memory or threads: the attempt failed like a refused connection.
            tx.send(std::unexpected(std::make_error_code(std::errc::not_enough_memory)));
        }
    }).detach();
    return Connecting(std::move(rx));
}

}  // namespace

Connecting Connecting::join(const Address& host, std::string name, std::uint64_t data) {
    // Captures by value, because the thread may outlive this call and the objects its references
    // name.
    return attempt([=] { return Client::join(host, name, data); });
}

Connecting Connecting::rejoin(const Address& host, const Seat& seat, std::uint32_t from, std::uint64_t data) {
    return attempt([=] { return Client::rejoin(host, seat, from, data); });
}

// Hands out the outcome once: rx_ is reset with it, so later calls return nullopt, just as while
// the attempt is still running. A channel that closed without a result counts as an aborted
// connection.
std::optional<IoResult<Client>> Connecting::poll() {
    if (!rx_) return std::nullopt;
    auto got = rx_->try_recv();
    if (!got && rx_->closed()) got = std::unexpected(std::make_error_code(std::errc::connection_aborted));
    if (got) rx_.reset();
    return got;
}

// A message that cannot be framed is dropped. If the writer's queue refuses the frame, send_frame
// shuts the stream down; nothing is reported here, and the loss reaches poll as an item without a
// message.
void Client::send(const Msg& message) {
    if (auto f = frame(message)) conn_.send_frame(*f);
}

// Joins the text before it is decoded, so a piece may end inside a base64 group: QU and JD become
// QUJD. The exchange leaves pieces_ empty for the next save.
std::string Client::take_save(std::string_view last) {
    std::string text = std::exchange(pieces_, {});
    text += last;
    return text;
}

// Marks this player's slot in a lobby just received. It needs peer_ and must run before the lobby
// is moved on. Without a match, slot_ and the lobby's marks stay as they were.
void Client::find_slot(Lobby& lobby) {
    if (!peer_) return;
    for (std::size_t i = 0; i < lobby.slots.size(); ++i) {
        if (lobby.slots[i].kind.human() && lobby.slots[i].peer == *peer_) {
            slot_ = i;
            lobby.local = i;
            lobby.selected = i;
            return;
        }
    }
}

namespace {

std::string slot_name(const std::optional<Lobby>& lobby, std::uint64_t slot) {
    // The number comes from the host, so it is checked first: slot 4 in a lobby of four gives an
    // empty name.
    if (!lobby || slot >= lobby->slots.size()) return {};
    return lobby->slots[slot].name;
}

template <class T>
std::vector<std::pair<std::uint32_t, std::vector<sim::Command>>> plain(T turns) {
    std::vector<std::pair<std::uint32_t, std::vector<sim::Command>>> out;
    out.reserve(turns.size());
    for (auto& [turn, commands] : turns)
        out.emplace_back(turn, std::vector<sim::Command>(std::move(commands)));
    return out;
}

// The lobby a message carries, for the checks before it is used.
const Lobby* carried(const Msg& m) {
    return std::visit(
        []<class M>(const M& x) -> const Lobby* {
            // Picked at compile time by the presence of a `lobby` member, so a new message type
            // that has one is checked without a change here.
            if constexpr (requires { x.lobby; })
                return &x.lobby;
            else
                return nullptr;
        },
        static_cast<const Msg::variant&>(m));
}

// Messages after which the game takes over the connection: what follows is for it, not for the menu.
bool hands_over(const Msg& m) {
    return std::holds_alternative<msg::Start>(m) || std::holds_alternative<msg::StartSaved>(m) ||
           std::holds_alternative<msg::Resume>(m);
}

}  // namespace

// Takes what has arrived without waiting for more. It stops at the connection's end or after a
// message that hands over, and whatever lies behind that one stays in rx_ for the next reader.
std::vector<Event> Client::poll(std::optional<Lobby>& lobby) {
    std::vector<Event> events;
    if (ended_) return events;
    while (auto item = rx_.try_recv()) {
        if (!item->msg) {
            ended_ = true;
            events.emplace_back(event::Ended{TEXT_LOST});
            break;
        }
        Msg& m = *item->msg;
        // (A lobby before the welcome is not looked at.)
        const bool unused = std::holds_alternative<msg::Lobby>(m) && !peer_;
        // This has to come before handle, which moves the lobby out of the message.
        if (const Lobby* l = carried(m); l && !unused) {
            // A host that sends what no game has must not take the program down with it.
            if (auto fault = lobby_fault(*l)) {
                fmt::print(stderr, "Netz: unbrauchbare Lobby vom Host ({}), Verbindung getrennt\n", *fault);
                end(events);
                break;
            }
        }
        const bool last = hands_over(m);
        handle(m, lobby, events);
        if (last || ended_) break;
    }
    return events;
}

// Ends the connection from this side. With ended_ set, later polls return at once, so the end the
// reader reports after the shutdown adds no second Ended.
void Client::end(std::vector<Event>& events) {
    conn_.shutdown();
    ended_ = true;
    events.emplace_back(event::Ended{TEXT_LOST});
}

void Client::handle(Msg& m, std::optional<Lobby>& lobby, std::vector<Event>& events) {
    std::visit(
        [&]<class M>(M& x) {
            if constexpr (std::is_same_v<M, msg::Welcome>) {
                // Set before find_slot, which compares the slots against it.
                peer_ = x.peer;
                find_slot(x.lobby);
                lobby = std::move(x.lobby);
                events.emplace_back(event::Changed{});
            } else if constexpr (std::is_same_v<M, msg::Refused>) {
                events.emplace_back(event::Ended{x.text});
            } else if constexpr (std::is_same_v<M, msg::Lobby>) {
                if (!peer_) return;
                find_slot(x.lobby);
                lobby = std::move(x.lobby);
                events.emplace_back(event::Changed{});
            } else if constexpr (std::is_same_v<M, msg::Start> || std::is_same_v<M, msg::StartSaved> ||
                                 std::is_same_v<M, msg::Resume>) {
                started(x, lobby, events);
            } else if constexpr (std::is_same_v<M, msg::Piece>) {
                piece(x, events);
            } else if constexpr (std::is_same_v<M, msg::Kicked>) {
                events.emplace_back(event::Ended{TEXT_KICKED});
            } else if constexpr (std::is_same_v<M, msg::Closed>) {
                events.emplace_back(event::Ended{TEXT_CLOSED});
            } else if constexpr (std::is_same_v<M, msg::Turn>) {
                // Raised but not lowered here: after turn 7, a turn 5 leaves it at 7.
                // Session::send skips input by this mark.
                released_ = std::max(released_.value_or(0), x.turn);
                events.emplace_back(event::Turn{x.turn, std::vector<sim::Command>(std::move(x.commands))});
            } else if constexpr (std::is_same_v<M, msg::Desync>) {
                events.emplace_back(event::Desync{x.turn, std::nullopt});
            } else if constexpr (std::is_same_v<M, msg::Left>) {
                events.emplace_back(event::Left{slot_name(lobby, x.slot)});
            } else if constexpr (std::is_same_v<M, msg::Back>) {
                events.emplace_back(event::Back{slot_name(lobby, x.slot)});
            } else if constexpr (std::is_same_v<M, msg::Seat>) {
                store_seat(x.seat, addr_);
                seat_ = x.seat;
            } else if constexpr (std::is_same_v<M, msg::Said>) {
                events.emplace_back(event::Said{x.from, clean_text(x.text, CHAT_CHARS)});
            } else if constexpr (std::is_same_v<M, msg::Waiting>) {
                // No game has more players than a chat line can address.
                if (x.slots.size() > 32) x.slots.resize(32);
                events.emplace_back(event::Waiting{std::move(x.slots)});
            }
        },
        static_cast<Msg::variant&>(m));
}

void Client::started(msg::Start& x, std::optional<Lobby>&, std::vector<Event>& events) {
    find_slot(x.lobby);
    events.emplace_back(event::Start{std::move(x.lobby)});
}

// x.save is only the tail of the text; earlier parts came as Piece messages. Decoding comes first,
// so a broken save yields Ended and leaves slot_ alone.
void Client::started(msg::StartSaved& x, std::optional<Lobby>&, std::vector<Event>& events) {
    auto save = unbase64(take_save(x.save));
    if (!save) {
        events.emplace_back(event::Ended{TEXT_LOST});
        return;
    }
    find_slot(x.lobby);
    events.emplace_back(event::StartSaved{std::move(x.lobby), std::move(*save)});
}

// Takes up a running game. peer_ is set here as in a Welcome, and the lobby is copied because both
// the caller and the event keep one.
void Client::started(msg::Resume& x, std::optional<Lobby>& lobby, std::vector<Event>& events) {
    peer_ = x.peer;
    find_slot(x.lobby);
    lobby = x.lobby;
    // Replayed turns count as released: turns 5 to 7 raise the mark to 7, so input repeated for
    // them is not sent.
    for (const auto& turn : x.turns)
        released_ = std::max(released_.value_or(0), turn.first);
    std::optional<std::vector<std::uint8_t>> save;
    // Called even when no save came, so leftover pieces cannot slip into a later one.
    const std::string text = take_save(x.save.value_or(std::string()));
    if (x.save) {
        // A save that does not decode must not pass for "no save": the game would start over from the
        // first turn and fall out of step.
        save = unbase64(text);
        if (!save) {
            events.emplace_back(event::Ended{TEXT_LOST});
            return;
        }
    }
    events.emplace_back(event::Resume{std::move(x.lobby), plain(std::move(x.turns)), std::move(save)});
}

void Client::piece(const msg::Piece& x, std::vector<Event>& events) {
    // Measures base64 text, not decoded bytes, and does so before appending, so pieces_ does not
    // grow past the limit.
    if (pieces_.size() + x.save.size() > SAVE_TEXT_LIMIT) {
        // More than any save: a host that would fill this side's memory.
        fmt::print(stderr, "Netz: Spielstand vom Host zu groß, Verbindung getrennt\n");
        pieces_.clear();
        end(events);
        return;
    }
    pieces_ += x.save;
}

// A client only passes the line to the host and gets no events back from this call; a host
// delivers it itself, and the events return at once.
std::vector<Event> Session::say(std::uint32_t to, std::string_view text) {
    std::vector<Event> events;
    if (Client* c = client()) {
        c->send(Msg{msg::Say{to, std::string(text)}});
    } else if (Host* h = host()) {
        h->deliver(h->me(), to, text, events);
    }
    return events;
}

std::vector<Event> Session::send(const std::vector<Outgoing>& outgoing) {
    std::vector<Event> events;
    if (Client* c = client()) {
        for (const Outgoing& o : outgoing) {
            if (const auto* in = std::get_if<outgoing::Input>(&o)) {
                // The host drops input for a turn it released already. A peer replaying a long stretch of
                // turns would otherwise queue hundreds of such frames at once, more than a connection
                // holds, and lose its connection.
                if (c->released() && in->turn <= *c->released()) continue;
                c->send(Msg{msg::Input{in->turn, CommandList(in->commands)}});
            } else if (const auto* h = std::get_if<outgoing::Hash>(&o)) {
                c->send(Msg{msg::Hash{h->turn, h->hash}});
            }
        }
        return events;
    }
    // Without a client the session must have a host. Its own input and hashes enter under h->me()
    // and take no detour through a connection.
    Host* h = host();
    for (const Outgoing& o : outgoing) {
        if (const auto* in = std::get_if<outgoing::Input>(&o)) {
            if (h->relay()) h->relay()->input(h->me(), in->turn, in->commands);
        } else if (const auto* hs = std::get_if<outgoing::Hash>(&o)) {
            h->hash(h->me(), hs->turn, hs->hash, events);
        }
    }
    // Runs once after the whole batch, and also when the batch is empty.
    h->flush(events);
    return events;
}

}  // namespace qx::net

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "qx/codec/text.hpp"
#include "qx/net/seat.hpp"
#include "qx/net/session.hpp"
#include "qx/sim/core/command_bounds.hpp"

namespace qx::net {

namespace {

// The messages a peer may send are named in the log; anything else it sends is a host's message.
template <class M>
constexpr bool from_peer =
    std::is_same_v<M, msg::Hello> || std::is_same_v<M, msg::Act> || std::is_same_v<M, msg::Input> ||
    std::is_same_v<M, msg::Hash> || std::is_same_v<M, msg::Rejoin> || std::is_same_v<M, msg::Say>;

std::string_view kind_name(const Msg& m) {
    return std::visit(
        []<class M>(const M&) -> std::string_view {
            if constexpr (from_peer<M>)
                return M::describe().name;
            else
                return "Host-Nachricht";
        },
        static_cast<const Msg::variant&>(m));
}

std::size_t char_count(std::string_view text) {
    std::size_t n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

bool blank(std::string_view text) {
    return std::ranges::all_of(text, [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}

// The frames of a message carrying the save text `text`: the message alone when it fits a client's frame;
// else pieces of the text first and the message holding the last piece. `make` builds the message around
// a save text. None when not even the message without its save fits.
std::optional<std::vector<Frame>> save_frames(const std::string& text,
                                              const std::function<Msg(std::string)>& make) {
    const auto bare = frame(make({}));
    if (!bare) return std::nullopt;
    const std::size_t used = (*bare)->size() - 4;
    // Base64 needs no escapes: the text adds its own length to the message.
    if (used + text.size() <= CLIENT_FRAME_LIMIT) {
        auto whole = frame(make(text));
        if (!whole) return std::nullopt;
        return std::vector<Frame>{*whole};
    }
    if (used >= CLIENT_FRAME_LIMIT) return std::nullopt;
    const std::size_t tail = std::min({text.size(), SAVE_PIECE_CHARS, CLIENT_FRAME_LIMIT - used});
    const std::size_t head = text.size() - tail;
    std::vector<Frame> out;
    for (std::size_t at = 0; at < head; at += SAVE_PIECE_CHARS) {
        auto piece = frame(Msg{msg::Piece{text.substr(at, std::min(SAVE_PIECE_CHARS, head - at))}});
        if (!piece) return std::nullopt;
        out.push_back(*piece);
    }
    auto last = frame(make(text.substr(head)));
    if (!last) return std::nullopt;
    out.push_back(*last);
    return out;
}

}  // namespace

bool Allowance::take(Clock::time_point now) {
    if (left_ < burst_) {
        const auto back = every_.count() > 0 ? static_cast<std::size_t>((now - since_) / every_) : burst_;
        if (back >= burst_ - left_) {
            left_ = burst_;
        } else {
            left_ += back;
            since_ += static_cast<Clock::rep>(back) * every_;
        }
    }
    if (left_ == 0) return false;
    if (left_ == burst_) since_ = now;
    --left_;
    return true;
}

std::optional<std::uint64_t> LineGate::due(Clock::time_point now) {
    if (at && now - *at < REFUSAL_LINES) {
        ++unsaid;
        return std::nullopt;
    }
    at = now;
    return std::exchange(unsaid, 0);
}

// A line of a gate: said when due, with the times left unsaid since the last one.
template <typename... Args>
static void say_gated(LineGate& gate, Clock::time_point now, fmt::format_string<Args...> line,
                      Args&&... args) {
    const auto unsaid = gate.due(now);
    if (!unsaid) return;
    std::string text = fmt::format(line, std::forward<Args>(args)...);
    if (*unsaid > 0) text += fmt::format(" (und {} weitere)", *unsaid);
    fmt::print(stderr, "{}\n", text);
}

std::string clean_text(std::string_view text, std::size_t chars) {
    std::string out;
    std::size_t kept = 0, i = 0;
    while (i < text.size() && kept < chars) {
        const codec::Utf8Char c = codec::utf8_decode(text, i);
        if (c.length == 0) {
            ++i;  // not UTF-8: dropped like a control character
            continue;
        }
        if (!(c.code <= 0x1F || (c.code >= 0x7F && c.code <= 0x9F))) {
            out.append(text.substr(i, c.length));
            ++kept;
        }
        i += c.length;
    }
    return out;
}

IoResult<Host> Host::create(std::uint8_t me, std::uint64_t data, HostOptions options) {
    auto listener = TcpListener::bind(Address::any(options.port));
    if (!listener) listener = TcpListener::bind(Address::any(0));
    if (!listener) return std::unexpected(listener.error());
    auto local = listener->local_address();
    if (!local) return std::unexpected(local.error());
    if (auto r = listener->set_blocking(false); !r) return std::unexpected(r.error());

    Host host;
    const std::uint16_t dport = options.discovery ? *options.discovery : discovery_port();
    if (auto responder = Responder::create(dport)) {
        host.discovery_ = std::move(*responder);
    } else {
        fmt::print(stderr, "Netz: Suchport {}: {}\n", dport, responder.error().message());
    }
    auto [tx, rx] = channel<Incoming>();
    host.incoming_tx_ = std::move(tx);
    host.incoming_ = std::move(rx);
    host.listener_ = std::move(*listener);
    host.port_ = local->port;
    host.me_ = me;
    host.data_ = data;
    host.options_ = options;
    host.game_ = random_u64();
    fmt::print(stderr, "Netz: Spiel offen auf Port {}\n", host.port_);
    return host;
}

Host::~Host() {
    if (peers_.empty()) return;
    broadcast(Msg{msg::Closed{}});
    std::vector<std::thread> writers;
    for (Peer& p : peers_)
        if (auto w = p.conn.take_writer()) writers.push_back(std::move(*w));
    peers_.clear();  // closes our handles and the queues; the writers finish what is queued
    // The writers are joined on a thread of their own so that the wait can give up after a second.
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread joiner([writers = std::move(writers), done]() mutable {
        for (std::thread& w : writers)
            w.join();
        done->store(true);
    });
    const auto until = Clock::now() + std::chrono::seconds(1);
    while (!done->load() && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    joiner.detach();
}

Host::Peer* Host::peer(std::uint32_t id) {
    auto it = std::ranges::find_if(peers_, [&](const Peer& p) { return p.conn.id() == id; });
    return it == peers_.end() ? nullptr : &*it;
}

std::optional<std::size_t> Host::seated(std::uint32_t id, const Lobby& lobby) const {
    auto it = std::ranges::find_if(peers_, [&](const Peer& p) { return p.conn.id() == id; });
    if (it == peers_.end() || !it->slot) return std::nullopt;
    for (std::size_t i = 0; i < lobby.slots.size(); ++i)
        if (lobby.slots[i].kind.human() && lobby.slots[i].peer == id) return i;
    return std::nullopt;
}

void Host::remove(std::uint32_t id, std::optional<Msg> last) {
    auto it = std::ranges::find_if(peers_, [&](const Peer& p) { return p.conn.id() == id; });
    if (it == peers_.end()) return;
    if (last)
        if (auto f = frame(*last)) it->conn.send_frame(*f);
    drop(it);
}

void Host::drop(std::vector<Peer>::iterator it) {
    sent_gone_ += it->conn.sent();
    if (auto w = it->conn.take_writer()) w->detach();
    peers_.erase(it);
}

std::uint64_t Host::sent() const {
    std::uint64_t n = sent_gone_;
    for (const Peer& p : peers_)
        n += p.conn.sent();
    return n;
}

void Host::broadcast(const Msg& message) {
    auto f = frame(message);
    if (!f) return;
    for (Peer& p : peers_)
        if (p.slot) p.conn.send_frame(*f);
}

void Host::changed(const Lobby& lobby) {
    lobby_touched_ = false;
    lobby_sent_ = now();
    broadcast(Msg{msg::Lobby{lobby}});
}

void Host::touched(std::vector<Event>& events) {
    lobby_touched_ = true;
    events.emplace_back(event::Changed{});
}

void Host::intake(Lobby& lobby, std::vector<Event>& events) {
    for (Peer& p : peers_) {
        // A first frame the host cannot take ends its connection; a crowd sending such frames waits like
        // one that says nothing, and its lines are counted, not each one said.
        if (const auto why = p.conn.hear()) {
            say_gated(unreadable_, now(), "{}", *why);
            backoff_.refused(p.ip, now());
        }
    }
    while (auto item = incoming_->try_recv()) {
        Peer* p = peer(item->id);
        if (p == nullptr) {
            handle(std::move(*item), lobby, events);
        } else if (!item->msg) {
            // The connection ended: what it still had waiting goes with it.
            gone(item->id, lobby, events);
        } else {
            p->last = now();
            p->waiting.push_back(std::move(*item));
        }
    }
}

std::vector<Event> Host::poll(Lobby& lobby) {
    std::vector<Event> events = std::exchange(deferred_, {});
    if (discovery_) discovery_->answer(make_offer(lobby, port_, game_, started_, data_));
    // What arrived before the listener is looked at: a connection that has spoken is not the one to give
    // way to a newcomer.
    intake(lobby, events);
    accept();
    settle(lobby, events);
    intake(lobby, events);
    // Each connection's messages in order, at most its budget this poll and its rate this second.
    std::vector<std::uint32_t> ids;
    for (const Peer& p : peers_)
        if (!p.waiting.empty()) ids.push_back(p.conn.id());
    for (const std::uint32_t id : ids) {
        for (std::size_t n = 0; n < PEER_BUDGET; ++n) {
            Peer* p = peer(id);
            if (p == nullptr || p->waiting.empty() || !p->rate.take(now())) break;
            Incoming item = std::move(p->waiting.front());
            p->waiting.pop_front();
            handle(std::move(item), lobby, events);
        }
    }
    settle(lobby, events);
    const auto t = now();
    // However fast players come and go, the others get the lobby at most every LOBBY_EVERY.
    if (lobby_touched_ && t - lobby_sent_ >= LOBBY_EVERY) changed(lobby);

    std::erase_if(peers_, [&](Peer& p) {
        if (p.slot || t - p.last < options_.idle) return false;
        if (p.conn.unheard()) backoff_.closed_unheard(p.ip, t);
        sent_gone_ += p.conn.sent();
        if (auto w = p.conn.take_writer()) w->detach();
        return true;
    });
    if (started_) {
        drop_holders(lobby, events);
        if (t - last_word_ >= options_.keep_alive) {
            // The lobby as it is: every client takes it, and it says nothing new.
            broadcast(Msg{msg::Lobby{lobby}});
            last_word_ = t;
        }
    }
    return events;
}

Clock::duration Host::Holds::since(Clock::time_point from, Clock::time_point now) const {
    Clock::duration sum{};
    for (const auto& [begin, end] : spans)
        if (end > from) sum += end - std::max(begin, from);
    if (open && now > *open) sum += now - std::max(*open, from);
    return sum;
}

void Host::Holds::forget(Clock::time_point before) {
    while (!spans.empty() && spans.front().second <= before)
        spans.pop_front();
}

void Host::Holds::close(Clock::time_point now) {
    if (open && now > *open) spans.emplace_back(*open, now);
    open.reset();
}

void Host::drop_holders(Lobby& lobby, std::vector<Event>& events) {
    if (!relay_) return;
    // Any message keeps a connection heard, so silence alone cannot tell a peer that holds the game up:
    // only its input for the oldest turn can. Nor is silence a fault by itself: a player whose input is in
    // has nothing to say while it waits for another's. A seat holds the game while the host's own game has
    // closed the turn before the oldest (its input for the turn after is in) and waits for the seat's input,
    // once the oldest turn is later than the game's pace allows: every peer runs a turn a little after the
    // host that released it, and that costs a game at its pace nothing. What a seat held adds up over the
    // hold window, less one grace a window, so that input sent each time just before any limit does not
    // start the count again.
    const auto t = now();
    const std::uint32_t turn = relay_->next();
    const auto has = [&](std::uint32_t of, std::size_t slot) {
        const auto in = relay_->inputs().find(of);
        return in != relay_->inputs().end() && in->second.contains(static_cast<std::uint8_t>(slot));
    };
    const auto missing = [&](std::size_t slot) {
        const auto required = relay_->slots().find(static_cast<std::uint8_t>(slot));
        return required != relay_->slots().end() && required->second <= turn && !has(turn, slot);
    };
    const bool host_waits = has(turn + 1, me_);
    const Clock::time_point late = released_at_ + TURN_PACE;
    std::vector<std::pair<std::uint32_t, std::size_t>> holders;
    // The seats that may be named (the host's own included): those holding the oldest turn now or lately.
    std::vector<std::size_t> named;
    for (std::size_t slot = 0; slot < holds_.size() && slot < lobby.slots.size(); ++slot) {
        Holds& h = holds_[slot];
        const std::uint32_t id = lobby.slots[slot].peer;
        const bool seat = slot != me_ && id != 0 && seated(id, lobby) == slot;
        if (seat || slot == me_) named.push_back(slot);
        // The host's own game holds the turn while its input is missing; that counts only toward naming it.
        const bool holds = slot == me_ ? missing(slot) : seat && host_waits && missing(slot);
        if (!holds || (h.open && h.open_turn != turn)) h.close(t);
        h.forget(t - std::max(options_.hold_window, options_.wait_notice));
        if (!holds) continue;
        if (!h.open) {
            h.open = std::max(t, late);
            h.open_turn = turn;
        }
        if (seat && h.since(t - options_.hold_window, t) > options_.silence + options_.hold_grace) {
            holders.emplace_back(id, slot);
            held(slot, std::min(*h.open, t));
        }
    }
    for (const auto& [id, slot] : holders) {
        Peer* p = peer(id);
        if (p != nullptr && t - p->last > options_.silence)
            fmt::print(stderr, "Netz: Verbindung {} stumm, Spieler geht\n", id);
        else
            fmt::print(stderr, "Netz: Verbindung {} hält Zug {} auf, Spieler geht\n", id, turn);
        if (p != nullptr) p->conn.shutdown();
        gone(id, lobby, events);
        std::erase(named, slot);
    }
    tell_waiting(named, events);
}

void Host::tell_waiting(const std::vector<std::size_t>& candidates, std::vector<Event>& events) {
    // Whom the game waits for, once it has run under half its pace for the notice's time: the seats that
    // held it most in that time. Told again when that changes (not more often than once in that time), and
    // that it is over once the game keeps up again.
    const auto t = now();
    const Clock::time_point from = t - options_.wait_notice;
    while (!releases_.empty() && releases_.front() < from)
        releases_.pop_front();
    const bool slow = t - started_at_ >= options_.wait_notice &&
                      static_cast<Clock::rep>(releases_.size()) * 2 * TURN_PACE < options_.wait_notice;
    std::vector<std::uint64_t> waiting;
    if (slow) {
        Clock::duration most{};
        for (const std::size_t slot : candidates)
            most = std::max(most, holds_[slot].since(from, t));
        for (const std::size_t slot : candidates)
            if (const auto held = holds_[slot].since(from, t); held > Clock::duration{} && 2 * held >= most)
                waiting.push_back(slot);
    }
    if (waiting.empty()) {
        if (told_.empty()) return;
        told_.clear();
        broadcast(Msg{msg::Waiting{}});
        events.emplace_back(event::Waiting{});
        return;
    }
    if (waiting == told_ || (!told_.empty() && t - told_at_ < options_.wait_notice)) return;
    told_ = waiting;
    told_at_ = t;
    broadcast(Msg{msg::Waiting{waiting}});
    events.emplace_back(event::Waiting{std::move(waiting)});
}

void Host::held(std::size_t slot, Clock::time_point began) {
    if (slot >= holds_.size()) return;
    Holds& h = holds_[slot];
    const auto t = now();
    if (h.count > 0 && began - h.back >= options_.hold_forgiven) h.count = 0;
    // The first drops wait the first wait; only a seat that keeps holding the game waits longer each time.
    const unsigned doublings =
        h.count < HOLD_WAIT_PLAIN ? 0 : std::min(h.count - HOLD_WAIT_PLAIN + 1, HOLD_WAIT_DOUBLINGS);
    ++h.count;
    const Clock::duration wait = options_.hold_wait * (1 << doublings);
    h.barred = t + wait;
    // A seat back after its wait starts with a clean window.
    h.spans.clear();
    h.open.reset();
    fmt::print(stderr, "Netz: Platz {} hielt das Spiel auf und darf frühestens in {} ms zurück\n", slot + 1,
               std::chrono::duration_cast<std::chrono::milliseconds>(wait).count());
}

void Host::left_lobby(const Peer& p) {
    const auto t = now();
    if (!p.seated || t - *p.seated >= CHURN_SETTLE) return;
    auto it = churn_.find(p.ip);
    if (it == churn_.end()) {
        if (churn_.size() >= CHURN_ADDRESSES) {
            // The address longest without a leave makes room.
            churn_.erase(std::ranges::min_element(churn_, {}, [](const auto& e) { return e.second.last; }));
        }
        it = churn_.emplace(p.ip, Churn{}).first;
    }
    Churn& c = it->second;
    if (c.strikes > 0 && t - c.last >= CHURN_FORGIVEN) c.strikes = 0;
    // The first such leave is free: a player may change its mind once, and players of one machine share
    // its address.
    if (c.strikes > 0) c.barred = t + CHURN_WAIT * (1 << std::min(c.strikes - 1, CHURN_DOUBLINGS));
    ++c.strikes;
    c.last = t;
}

bool Host::churning(std::uint32_t ip) {
    auto it = churn_.find(ip);
    return it != churn_.end() && now() < it->second.barred;
}

void Host::refuse(const Address& from) {
    // A machine that keeps connecting must not fill the log: one line a second, the rest counted.
    say_gated(refusals_, now(), "Netz: Verbindung von {} abgelehnt", from.to_string());
}

void Host::accept() {
    backoff_.release(now());
    std::size_t opened = 0;
    for (std::size_t tries = 0; tries < ACCEPT_TRIES_PER_POLL && opened < ACCEPTS_PER_POLL; ++tries) {
        auto got = listener_->accept();
        if (!got || !*got) return;
        auto [stream, from] = std::move(**got);
        const auto t = now();
        std::size_t waiting = 0, here = 0;
        for (const Peer& p : peers_) {
            if (p.slot) continue;
            ++waiting;
            if (p.ip == from.ip) ++here;
        }
        if (!is_local_network(from.ip) || here >= WAITING_PER_ADDRESS || backoff_.barred(from.ip, t)) {
            refuse(from);
            backoff_.hold(std::move(stream), from.ip, t);  // closed at once unless barred
            continue;
        }
        if (waiting >= WAITING_LIMIT) {
            // The one to give way has said nothing: of those, the one whose address had most connections
            // closed unheard, then holds most places, then the oldest (peers are in accept order). It gives
            // way only to a newcomer with no worse record, so a crowd that was closed once cannot push out
            // a player still on its way to its first word.
            const auto places = [&](std::uint32_t ip) {
                return std::ranges::count_if(peers_, [&](const Peer& p) { return !p.slot && p.ip == ip; });
            };
            auto victim = peers_.end();
            for (auto it = peers_.begin(); it != peers_.end(); ++it) {
                if (it->slot || !it->waiting.empty() || !it->conn.unheard()) continue;
                if (victim == peers_.end()) {
                    victim = it;
                    continue;
                }
                const auto a = std::pair(backoff_.strikes(it->ip, t), places(it->ip));
                const auto b = std::pair(backoff_.strikes(victim->ip, t), places(victim->ip));
                if (a > b) victim = it;
            }
            if (victim == peers_.end() || backoff_.strikes(victim->ip, t) < backoff_.strikes(from.ip, t)) {
                refuse(from);
                continue;
            }
            say_gated(evictions_, t, "Netz: wartende Verbindung {} geschlossen", victim->conn.id());
            backoff_.closed_unheard(victim->ip, t);
            drop(victim);
        }
        const std::uint32_t id = next_id_++;
        // No thread until it speaks: the poll reads its first message (intake).
        auto conn = Conn::open_unheard(id, std::move(stream), HOST_FRAME_LIMIT, *incoming_tx_, HOST_BACKLOG);
        if (!conn) {
            fmt::print(stderr, "Netz: Verbindung: {}\n", conn.error().message());
            continue;
        }
        ++opened;
        const Clock::duration every = Clock::duration(std::chrono::seconds(1)) /
                                      static_cast<Clock::rep>(std::max<std::size_t>(options_.rate, 1));
        peers_.push_back(Peer{std::nullopt,
                              std::move(*conn),
                              t,
                              from.ip,
                              {},
                              Allowance(options_.rate, every),
                              Allowance(CHAT_BURST, CHAT_EVERY),
                              std::nullopt});
    }
}

void Host::unexpected(std::uint32_t id, const Msg& message, Lobby& lobby, std::vector<Event>& events) {
    Peer* p = peer(id);
    if (p == nullptr) {
        // What a connection the host closed still had on its way (a replaced seat's input): one line a
        // second at most, the rest counted.
        say_gated(strays_, now(), "Netz: Nachricht von geschlossener Verbindung {} verworfen: {}", id,
                  kind_name(message));
        return;
    }
    // A crowd can say the wrong thing first as fast as it connects: one line a second at most.
    say_gated(unexpected_, now(), "Netz: unerwartete Nachricht von Verbindung {}: {}", id,
              kind_name(message));
    refused(*p);
    p->conn.shutdown();
    gone(id, lobby, events);
}

void Host::refused(const Peer& p) {
    // Only what a stranger says first counts against its address; a player's slip is its own.
    if (!p.slot) backoff_.refused(p.ip, now());
}

void Host::handle(Incoming item, Lobby& lobby, std::vector<Event>& events) {
    const std::uint32_t id = item.id;
    if (!item.msg) {
        gone(id, lobby, events);
        return;
    }
    if (Peer* p = peer(id)) p->last = now();
    const auto slot = seated(id, lobby);
    const Msg& m = *item.msg;

    if (const auto* h = std::get_if<msg::Hello>(&m); h && !slot) return hello(id, *h, lobby, events);
    if (const auto* r = std::get_if<msg::Rejoin>(&m); r && !slot) return rejoin(id, *r, lobby, events);
    if (const auto* a = std::get_if<msg::Act>(&m); a && slot && !started_) {
        apply(lobby, *slot, a->act);
        touched(events);
        return;
    }
    if (const auto* in = std::get_if<msg::Input>(&m); in && slot) {
        const std::uint32_t limit = (relay_ ? relay_->next() : 0) + 16;
        const bool too_long = std::ranges::any_of(
            in->commands, [](const sim::Command& c) { return sim::listed(c) > COMMAND_LIST; });
        if (in->commands.size() > INPUT_COMMANDS || in->turn > limit || too_long) {
            fmt::print(stderr, "Netz: ungültige Eingabe von Platz {} (Zug {}, {} Befehle)\n", *slot + 1,
                       in->turn, in->commands.size());
            if (Peer* p = peer(id)) p->conn.shutdown();
            gone(id, lobby, events);
            return;
        }
        const std::size_t refused =
            relay_ ? relay_->input(static_cast<std::uint8_t>(*slot), in->turn, in->commands) : 0;
        if (refused > 0) {
            // Only the interface's script events come from a player; the others are the map script's.
            fmt::print(stderr, "Netz: fremde Skriptereignisse von Platz {} ({}), Verbindung getrennt\n",
                       *slot + 1, refused);
            if (Peer* p = peer(id)) p->conn.shutdown();
            gone(id, lobby, events);
            return;
        }
        flush(events);
        return;
    }
    if (const auto* h = std::get_if<msg::Hash>(&m); h && slot) {
        if (relay_ && h->turn < relay_->next()) hash(*slot, h->turn, h->hash, events);
        return;
    }
    if (const auto* s = std::get_if<msg::Say>(&m); s && slot && started_) {
        if (char_count(s->text) > CHAT_CHARS) {
            fmt::print(stderr, "Netz: zu lange Chatzeile von Platz {}\n", *slot + 1);
            if (Peer* p = peer(id)) p->conn.shutdown();
            gone(id, lobby, events);
            return;
        }
        if (Peer* p = peer(id); p && !p->chat.take(now())) {
            fmt::print(stderr, "Netz: zu viele Chatzeilen von Platz {}, Verbindung getrennt\n", *slot + 1);
            p->conn.shutdown();
            gone(id, lobby, events);
            return;
        }
        deliver(*slot, s->to, s->text, events);
        return;
    }
    unexpected(id, m, lobby, events);
}

void Host::hello(std::uint32_t id, const msg::Hello& h, Lobby& lobby, std::vector<Event>& events) {
    const std::string name = clean_text(h.name, NAME_CHARS);
    std::optional<std::uint16_t> refusal;
    std::optional<std::size_t> open;
    if (h.version != PROTOCOL_VERSION) {
        refusal = TEXT_BAD_VERSION;
    } else if (h.data != data_) {
        refusal = TEXT_BAD_DATA;
    } else if (started_) {
        refusal = TEXT_RUNNING;
    } else if (const Peer* q = peer(id); q && churning(q->ip)) {
        // Its address keeps joining and leaving: the place stays open for someone who stays.
        say_gated(churn_lines_, now(), "Netz: {} kommt und geht zu oft, abgewiesen",
                  Address{q->ip, 0}.ip_string());
        refusal = TEXT_FULL;
    } else {
        for (std::size_t i = 0; i < lobby.slots.size() && !open; ++i)
            if (lobby.slots[i].kind.open()) open = i;
        if (!open) refusal = TEXT_FULL;
    }
    Peer* p = peer(id);
    if (!p) return;
    if (refusal) {
        refused(*p);
        remove(id, Msg{msg::Refused{*refusal}});
        return;
    }
    Slot& s = lobby.slots[*open];
    s.kind = slot_kind::Human{};
    s.name = name;
    s.ready = false;
    s.peer = id;
    p->slot = *open;
    p->seated = now();
    if (auto f = frame(Msg{msg::Welcome{id, lobby}})) p->conn.send_frame(*f);
    // Seated: only now does the connection get its threads.
    p->conn.start();
    touched(events);
}

void Host::rejoin(std::uint32_t id, const msg::Rejoin& r, Lobby& lobby, std::vector<Event>& events) {
    std::optional<std::size_t> index;
    for (std::size_t i = 0; i < tokens_.size() && !index; ++i)
        if (tokens_[i] == r.seat.token) index = i;
    const bool fits = r.version == PROTOCOL_VERSION && r.data == data_;
    const bool ok = fits && index && r.seat.game == game_ && started_ && *index < lobby.slots.size() &&
                    *index != lobby.local && lobby.slots[*index].kind.human();
    if (!ok) {
        if (const Peer* p = peer(id)) {
            refused(*p);
            remove(id, Msg{msg::Refused{fits ? TEXT_RUNNING : TEXT_BAD_DATA}});
        }
        return;
    }
    // A connection that is gone already would take the slot back into the relay with nobody to send its
    // input, and every later turn would wait for it.
    if (!peer(id)) return;
    const std::size_t i = *index;
    if (i < holds_.size() && now() < holds_[i].barred) {
        // Closed without an answer like a return past the limit: the offender waits, the others play.
        say_gated(hold_bars_, now(), "Netz: Platz {} darf noch nicht zurück, Verbindung geschlossen", i + 1);
        remove(id);
        return;
    }
    if (i < returns_.size() && !returns_[i].take(now())) {
        // No answer: a client that lost its link tries again a little later; a flood costs only its sender.
        say_gated(return_limits_, now(), "Netz: Platz {} kommt zu oft zurück, Verbindung geschlossen", i + 1);
        remove(id);
        return;
    }

    // A player starting afresh (turn 0), or one whose turns are no longer held, gets the save point and the
    // turns after it; one that still has its world gets only the turns it lacks.
    const bool with_save = save_ && (r.from == 0 || r.from < relay_->base());
    const std::uint32_t from = with_save ? save_turn_ : r.from;
    Turns turns;
    for (auto& [turn, commands] : relay_->turns_from(from))
        turns.emplace_back(turn, CommandList(std::move(commands)));
    Lobby resumed = lobby;
    resumed.slots[i].peer = id;
    const auto t0 = Clock::now();
    const std::string text = with_save ? base64(*save_) : std::string();
    // Built before anything changes: a return that cannot be carried is refused and leaves the game as
    // it was.
    const auto frames = save_frames(text, [&](std::string save) {
        return Msg{
            msg::Resume{id, resumed, turns, with_save ? std::optional(std::move(save)) : std::nullopt}};
    });
    if (!frames) {
        fmt::print(stderr, "Netz: Wiedereinstieg von Platz {} passt in keine Nachricht, abgelehnt\n", i + 1);
        remove(id, Msg{msg::Refused{TEXT_RUNNING}});
        return;
    }

    // Only now that the return can be carried does the connection holding the seat give way.
    if (const std::uint32_t old = lobby.slots[i].peer; old != id && peer(old)) replace(old, i, lobby, events);
    const std::uint32_t first = relay_->back(static_cast<std::uint8_t>(i));
    lobby.slots[i].peer = id;
    if (i < holds_.size()) holds_[i].back = now();
    fmt::print(stderr, "Netz: {} kommt zurück (Zug {}, wartet ab Zug {})\n", lobby.slots[i].name, r.from,
               first);
    broadcast(Msg{msg::Back{i}});
    Peer* p = peer(id);
    p->slot = i;
    std::size_t bytes = 0;
    for (const Frame& f : *frames) {
        p->conn.send_frame(f);
        bytes += f->size();
    }
    p->conn.start();
    // What the return costs the host (the others get no turn meanwhile), for anyone watching a big game.
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
    if (frames->size() > 1)
        fmt::print(stderr, "Netz: Wiedereinstieg von Platz {} in {} Teilen ({} Bytes, {} ms)\n", i + 1,
                   frames->size(), bytes, took);
    else
        fmt::print(stderr, "Netz: Wiedereinstieg von Platz {} in einer Nachricht ({} Bytes, {} ms)\n", i + 1,
                   bytes, took);
    events.emplace_back(event::Back{lobby.slots[i].name});
    // Turns that waited only for the slot before its new first turn go out now, to the returner too.
    flush(events);
}

void Host::replace(std::uint32_t old, std::size_t slot, Lobby& lobby, std::vector<Event>& events) {
    auto it = std::ranges::find_if(peers_, [&](const Peer& p) { return p.conn.id() == old; });
    if (it == peers_.end()) return;
    // A copy of the seat elsewhere would take it back at once, and the two would push each other out for
    // as long as both run: the one pushed out is told it was, and stays out.
    fmt::print(stderr, "Netz: Verbindung {} von Platz {} durch Wiedereinstieg ersetzt\n", old, slot + 1);
    if (auto f = frame(Msg{msg::Kicked{}})) it->conn.send_frame(*f);
    drop(it);
    // The turns sent with the return were taken before: the relay keeps the slot, and no turn is released
    // between them and the returner's seat.
    broadcast(Msg{msg::Left{slot}});
    events.emplace_back(event::Left{lobby.slots[slot].name});
}

void Host::gone(std::uint32_t id, Lobby& lobby, std::vector<Event>& events) {
    auto it = std::ranges::find_if(peers_, [&](const Peer& p) { return p.conn.id() == id; });
    if (it == peers_.end()) return;
    const bool had_slot = it->slot.has_value();
    if (had_slot && !started_) left_lobby(*it);
    drop(it);
    if (!had_slot) return;
    for (std::size_t s = 0; s < lobby.slots.size(); ++s) {
        Slot& slot = lobby.slots[s];
        if (!slot.kind.human() || slot.peer != id) continue;
        if (started_) {
            if (relay_) relay_->leave(static_cast<std::uint8_t>(s));
            broadcast(Msg{msg::Left{s}});
            events.emplace_back(event::Left{slot.name});
            flush(events);
        } else {
            slot.kind = slot_kind::Open{};
            slot.name.clear();
            slot.ready = false;
            slot.peer = 0;
            touched(events);
        }
        return;
    }
}

void Host::kick(Lobby& lobby, std::size_t slot) {
    if (slot < lobby.slots.size() && lobby.slots[slot].peer != 0) {
        const std::uint32_t id = lobby.slots[slot].peer;
        if (started_) {
            // In a running game the slot must leave the relay too, or every later turn waits for it.
            if (Peer* p = peer(id))
                if (auto f = frame(Msg{msg::Kicked{}})) p->conn.send_frame(*f);
            // Nor may the kicked player come back with the old seat.
            if (slot < tokens_.size()) tokens_[slot] = random_u64();
            // The turns the kick releases belong to the host's own game as much as to the others'.
            gone(id, lobby, deferred_);
        } else {
            remove(id, Msg{msg::Kicked{}});
        }
    }
    if (slot < lobby.slots.size() && lobby.slots[slot].kind.human() && !started_) {
        Slot& s = lobby.slots[slot];
        s.kind = slot_kind::Open{};
        s.name.clear();
        s.ready = false;
        s.peer = 0;
    }
    changed(lobby);
}

void Host::start_with(Lobby& lobby, std::optional<std::vector<std::uint8_t>> save) {
    started_ = true;
    me_ = static_cast<std::uint8_t>(lobby.local);
    std::erase_if(peers_, [this](Peer& p) {
        if (p.slot) return false;
        sent_gone_ += p.conn.sent();
        if (auto w = p.conn.take_writer()) w->detach();
        return true;
    });
    tokens_.clear();
    for (std::size_t i = 0; i < lobby.slots.size(); ++i)
        tokens_.push_back(random_u64());
    returns_.assign(lobby.slots.size(), Allowance(RETURN_BURST, RETURN_EVERY));
    holds_.assign(lobby.slots.size(), Holds{0, {}, now(), {}, std::nullopt, 0});
    last_word_ = now();
    started_at_ = now();
    released_at_ = now();
    releases_.clear();
    told_.clear();
    for (Peer& p : peers_) {
        for (std::size_t i = 0; i < lobby.slots.size(); ++i) {
            if (lobby.slots[i].kind.human() && lobby.slots[i].peer == p.conn.id()) {
                p.slot = i;
                if (auto f = frame(Msg{msg::Seat{Seat{game_, tokens_[i]}}})) p.conn.send_frame(*f);
                break;
            }
        }
    }
    // Every player has the last lobby before the game starts (the start carries it too, for the game).
    if (lobby_touched_) changed(lobby);
    if (save) {
        const auto frames = save_frames(base64(*save), [&](std::string text) {
            return Msg{msg::StartSaved{lobby, std::move(text)}};
        });
        for (const Frame& f : frames.value_or(std::vector<Frame>{}))
            for (Peer& p : peers_)
                if (p.slot) p.conn.send_frame(f);
    } else {
        broadcast(Msg{msg::Start{lobby}});
    }
    save_ = std::move(save);
    save_turn_ = 0;
    pending_.clear();
    std::vector<std::uint8_t> humans;
    for (std::size_t i = 0; i < lobby.slots.size(); ++i)
        if (lobby.slots[i].kind.human()) humans.push_back(static_cast<std::uint8_t>(i));
    relay_.emplace(humans);
}

void Host::save_point(std::uint32_t turn, std::vector<std::uint8_t> save) {
    if (!relay_) return;
    turn = std::min(turn, relay_->next());
    relay_->rebase(turn);
    save_ = std::move(save);
    save_turn_ = turn;
    std::erase_if(pending_, [&](const auto& e) { return e.first < relay_->base(); });
}

void Host::hash(std::size_t slot, std::uint32_t turn, std::uint64_t value, std::vector<Event>& events) {
    if (!relay_) return;
    if (slot == me_) {
        relay_->hashes().try_emplace(turn, value);
    } else {
        if (turn < relay_->base()) return;
        pending_[turn][slot] = value;
    }
    check_hashes(turn, events);
}

void Host::check_hashes(std::uint32_t turn, std::vector<Event>& events) {
    // Only the host's own world is the reference: one bad peer must not make the honest ones look wrong,
    // and only the peer that differs stops; the others play on.
    auto own = relay_->hashes().find(turn);
    auto waiting = pending_.find(turn);
    if (own == relay_->hashes().end() || waiting == pending_.end()) return;
    for (auto [slot, value] : waiting->second) {
        if (value == own->second) continue;
        fmt::print(stderr, "Netz: Platz {} weicht in Zug {} ab\n", slot + 1, turn);
        events.emplace_back(event::Desync{turn, slot});
        for (Peer& p : peers_) {
            if (p.slot != slot) continue;
            if (auto f = frame(Msg{msg::Desync{turn}})) p.conn.send_frame(*f);
            differing_.push_back(p.conn.id());
        }
    }
    pending_.erase(waiting);
    // Hashes of turns the host has passed without any peer report are no longer needed.
    while (!pending_.empty() && pending_.begin()->first + 4 * HASH_PERIOD < turn)
        pending_.erase(pending_.begin());
}

void Host::settle(Lobby& lobby, std::vector<Event>& events) {
    // It comes back through a rejoin, which gives it the host's state.
    for (const std::uint32_t id : std::exchange(differing_, {}))
        gone(id, lobby, events);
    if (!relay_) return;
    std::vector<std::uint8_t> orphans;
    for (const auto& [slot, from] : relay_->slots()) {
        if (slot == me_) continue;
        const std::uint32_t id = slot < lobby.slots.size() ? lobby.slots[slot].peer : 0;
        const Peer* p = id != 0 ? peer(id) : nullptr;
        if (p == nullptr || p->slot != slot) orphans.push_back(slot);
    }
    for (const std::uint8_t slot : orphans) {
        relay_->leave(slot);
        broadcast(Msg{msg::Left{slot}});
        events.emplace_back(event::Left{slot < lobby.slots.size() ? lobby.slots[slot].name : std::string()});
    }
    if (!orphans.empty()) flush(events);
}

void Host::flush(std::vector<Event>& events) {
    if (!relay_) return;
    auto turns = relay_->complete();
    if (turns.empty()) return;
    const auto t = now();
    // The holds of the turns that went out end now; the next turn is late one pace from now.
    for (Holds& h : holds_)
        h.close(t);
    released_at_ = t;
    last_word_ = t;
    for (auto& [turn, commands] : turns) {
        releases_.push_back(t);
        broadcast(Msg{msg::Turn{turn, CommandList(commands)}});
        events.emplace_back(event::Turn{turn, std::move(commands)});
    }
    // Only as many as tell whether the game keeps half its pace.
    const auto enough = static_cast<std::size_t>(options_.wait_notice / (2 * TURN_PACE)) + 1;
    while (releases_.size() > enough)
        releases_.pop_front();
}

void Host::deliver(std::size_t from, std::uint32_t to, std::string_view text, std::vector<Event>& events) {
    const std::string line = clean_text(text, CHAT_CHARS);
    if (blank(line)) return;
    auto f = frame(Msg{msg::Said{from, line}});
    if (from < 32) to |= 1u << from;
    if (f)
        for (Peer& p : peers_)
            if (p.slot && *p.slot < 32 && (to >> *p.slot) & 1u) p.conn.send_frame(*f);
    if (me_ < 32 && (to >> me_) & 1u) events.emplace_back(event::Said{from, line});
}

}  // namespace qx::net

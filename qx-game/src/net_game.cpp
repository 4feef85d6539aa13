/*
 * Drives a network game in lockstep: turns of commands arrive as events, are queued in lockstep
 * and reach the world tick by tick. frame() runs the due ticks, sends what they produced and then
 * handles the link's events, while catch_up() replays waiting turns without a frame's limit. A set
 * last_try means that a client has lost its host: frame() then sends nothing, try_return() makes
 * new attempts, and a Resume event clears it. A return also marks a turn at which the world's
 * script is rebuilt, and a relaying host saves the world just before that.
 */
#include "qx/game/net_game.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cstdio>
#include <thread>
#include <utility>

#include "qx/codec/overload.hpp"
#include "qx/codec/text.hpp"

namespace qx::game {

namespace {

// Whole seconds since `since`, never negative.
std::int64_t whole_seconds(NetInstant since, NetInstant now) {
    if (now <= since) return 0;
    return std::chrono::duration_cast<std::chrono::seconds>(now - since).count();
}

}  // namespace

// heard begins at now, so the host's silence is measured from the start of the game.
NetGame::NetGame(net::Session link_, net::Lobby lobby_, NetInstant now)
    : link(std::move(link_)), lobby(std::move(lobby_)), heard(now) {}

// A return needs the seat the host gave out, so a host, or a client without a seat, cannot come
// back.
bool NetGame::may_return() {
    const net::Client* c = link.client();
    return c != nullptr && c->seat().has_value();
}

// Adds no line break, so the caller's line must bring its own.
void NetGame::write(std::string_view line) const {
    if (log)
        log(line);
    else
        fmt::print(stderr, "{}", line);
}

// A sender outside the lobby's slots is named by number and gets team 0: index 8 becomes "9".
Note NetGame::chat(std::uint64_t from, std::string text) const {
    if (from < lobby.slots.size()) {
        const net::Slot& s = lobby.slots[from];
        return note::Chat{s.name, std::move(text), static_cast<std::size_t>(from), s.team};
    }
    return note::Chat{fmt::format("{}", from + 1), std::move(text), static_cast<std::size_t>(from), 0};
}

// Slots count from 0 and places from 1, so slot 2 is "Platz 3", followed by the name in brackets
// if there is one.
std::string NetGame::place(std::uint64_t slot) const {
    const std::string_view name = slot < lobby.slots.size() ? lobby.slots[slot].name : std::string_view();
    if (name.empty()) return fmt::format("Platz {}", slot + 1);
    return fmt::format("Platz {} ({})", slot + 1, name);
}

// Times are added in order, so the oldest is in front and the loop can stop at the first one
// younger than a minute.
void ComingsGate::forget(NetInstant now) {
    while (!shown_.empty() && now - shown_.front() >= std::chrono::minutes(1))
        shown_.pop_front();
}

// Returns true if the line may be shown now. Otherwise it is only counted, and summary() tells of
// it later.
bool ComingsGate::take(NetInstant now, const std::string& name) {
    forget(now);
    // Once one is counted, the others wait behind it: the line comes first.
    if (untold_ == 0 && shown_.size() < COMINGS_PER_MINUTE) {
        shown_.push_back(now);
        return true;
    }
    ++untold_;
    // Up to four different names are kept for the summary, while the count goes on beyond them.
    constexpr std::size_t NAMES = 4;
    if (!name.empty() && names_.size() < NAMES && std::ranges::find(names_, name) == names_.end())
        names_.push_back(name);
    return false;
}

// Gives nothing while the minute is still full, and the count is kept for a later call. The
// summary line takes a place in the minute like any other.
std::optional<std::string> ComingsGate::summary(NetInstant now) {
    forget(now);
    if (untold_ == 0 || shown_.size() >= COMINGS_PER_MINUTE) return std::nullopt;
    shown_.push_back(now);
    std::string line = fmt::format("{} weitere {} über gehende und zurückkehrende Spieler", untold_,
                                   untold_ == 1 ? "Meldung" : "Meldungen");
    if (!names_.empty()) line += fmt::format(" ({})", fmt::join(names_, ", "));
    untold_ = 0;
    names_.clear();
    return line + ".";
}

void NetGame::lost(NetFrame& frame, NetInstant now) {
    frame.notes.emplace_back(note::Text{NOTE_LOST, std::nullopt});
    // Set back by a whole interval, so that try_return() finds the wait already over and makes its
    // first attempt at once.
    last_try = now - RETRY_INTERVAL;
    // Keeps the time of the first loss, from which the giving up is counted.
    if (!lost_since) lost_since = now;
}

void NetGame::restart(std::uint32_t turn) {
    lockstep.restart(turn);
    // Sets the last heard turn to the one before the restart. After restart(40) it is 39, so a
    // return heard before any further turn marks turn 40.
    heard_turn_ = std::max(turn, net::FIRST_RELAYED_TURN) - 1;
    // A save of a turn's start holds the script as it was rebuilt there, if it was.
    rebuilds_.erase(rebuilds_.begin(), rebuilds_.upper_bound(turn));
}

// With from_save the first entry names the turn the save stands at, and lockstep restarts there.
// Once turns 40 to 45 are taken up, heard_turn_ is 45 and the rebuild is marked for turn 46.
void NetGame::take_up(std::vector<std::pair<std::uint32_t, std::vector<sim::Command>>> turns,
                      bool from_save) {
    if (from_save && !turns.empty()) restart(turns.front().first);
    for (auto& [turn, commands] : turns)
        receive(turn, std::move(commands));
    back_heard();
}

void NetGame::receive(std::uint32_t turn, std::vector<sim::Command> commands) {
    // Turns sent again after a return may be older than the last one heard and must not set it
    // back.
    heard_turn_ = std::max(heard_turn_, turn);
    lockstep.receive(turn, std::move(commands));
}

// The marks are a set, so several returns before the next turn lead to one rebuild.
void NetGame::back_heard() {
    // Every peer heard the same turns before the host's word of the return, and none after it.
    rebuilds_.insert(heard_turn_ + 1);
}

// Acts just before the first tick of a turn whose commands have arrived. During a stall it returns
// early and leaves the marks alone, so the rebuild still happens once the turn is there.
void NetGame::begin_turn(sim::World& world) {
    const std::uint32_t turn = lockstep.turn();
    if (lockstep.ticks() != 0 || turn < net::FIRST_RELAYED_TURN || !lockstep.turns().contains(turn)) return;
    const bool rebuild = rebuilds_.contains(turn);
    rebuilds_.erase(rebuilds_.begin(), rebuilds_.upper_bound(turn));
    net::Host* host = link.host();
    // Every rebuild is a save point. The regular ones, each SAVE_POINT_TURNS turns, are for worlds
    // without a script.
    const bool point = rebuild || (turn % SAVE_POINT_TURNS == 0 && !world.script);
    if (host != nullptr && point_header && host->relay() && point && saved_turn_ != turn) {
        // Saved before the rebuild: a player coming back through the save rebuilds the script from it as the
        // others do now, and the chunk, run again by the rebuild, must find the world as it was before
        // theirs ran.
        saved_turn_ = turn;
        net::savegame::Header header = *point_header;
        header.kind = net::savegame::Kind::Lan;
        header.tick = world.tick;
        auto bytes = net::savegame::encode(header, world);
        if (bytes) {
            point_.emplace(turn, std::move(*bytes));
        } else {
            // A failed save point is logged and the game goes on. saved_turn_ is already set, so
            // the same turn is not tried again.
            write(fmt::format("Netz: Sicherungspunkt bei Zug {}: {}\n", turn, bytes.error().to_string()));
        }
    }
    if (rebuild && world.script) world.script->restart(world);
}

// Called after each tick in frame(). A point for turn 20 waits until the relay's next turn is 21
// or later.
void NetGame::save_point() {
    net::Host* host = link.host();
    if (host == nullptr || !host->relay()) return;
    // A returning player learns the save's turn from the first turn sent with it, so the host hands the save
    // on once that turn has been released.
    if (point_ && host->relay()->next() > point_->first) {
        host->save_point(point_->first, std::move(point_->second));
        point_.reset();
    }
}

// Runs up to n ticks, then sends, polls and handles events, and last looks after a lost
// connection. Saves, notes and resume data are handed back in the NetFrame for the caller to act
// on.
NetFrame NetGame::frame(sim::World& world, std::uint64_t n, NetInstant now,
                        const std::function<void(sim::World&)>& after_tick) {
    NetFrame out;
    std::uint64_t j = std::min(n, FRAME_TICKS);
    if (n > 0) {
        const auto& turns = lockstep.turns();
        const std::size_t k =
            static_cast<std::size_t>(std::distance(turns.lower_bound(lockstep.turn()), turns.end()));
        // k counts the waiting turns from the current one on. More than two mean the game lags,
        // and each one above that adds two ticks: with five waiting, six are added, up to
        // CATCH_UP_TICKS in all.
        if (k > 2) j = std::min<std::uint64_t>(j + 2 * (k - 2), CATCH_UP_TICKS);
    } else {
        j = 0;
    }

    std::vector<net::Outgoing> outgoing;
    for (std::uint64_t i = 0; i < j; ++i) {
        if (until && world.tick >= *until) break;
        begin_turn(world);
        auto commands = lockstep.take_tick();
        if (!commands) {
            // The current turn has not arrived, so the world must stand still: a tick without its
            // commands would part it from the others.
            out.stalled = true;
            break;
        }
        for (sim::Command& c : *commands)
            world.submit(std::move(c));
        world.step();
        if (after_tick) after_tick(world);
        if (world.save_requested) {
            world.save_requested = false;
            // Copied at the very tick that asked for the save, as later ticks of this frame change
            // the world.
            out.saves.push_back(world);
        }
        // The hash is passed as a function, so it need not be worked out for ticks where lockstep
        // does not ask for it. It has to follow step() to describe the finished tick.
        auto sent = lockstep.end_tick([&] { return world.state_hash(); });
        outgoing.insert(outgoing.end(), std::make_move_iterator(sent.begin()),
                        std::make_move_iterator(sent.end()));
        save_point();
    }

    std::vector<net::Event> events;
    if (!last_try) events = link.send(outgoing);
    if (net::Client* c = link.client()) {
        // The client polls with a copy, so what the call does to it does not reach lobby. In this
        // method a client's lobby changes with Resume alone.
        std::optional<net::Lobby> copy = lobby;
        auto polled = c->poll(copy);
        events.insert(events.end(), std::make_move_iterator(polled.begin()),
                      std::make_move_iterator(polled.end()));
    } else if (net::Host* h = link.host()) {
        auto polled = h->poll(lobby);
        events.insert(events.end(), std::make_move_iterator(polled.begin()),
                      std::make_move_iterator(polled.end()));
    }
    // Any event counts as a sign of life and starts the silence anew.
    if (!events.empty()) heard = now;

    const bool host = is_host();
    for (net::Event& e : events) {
        std::visit(qx::Overload{
                       [&](net::event::Turn& t) { receive(t.turn, std::move(t.commands)); },
                       [&](net::event::Desync& d) {
                           // A client is told once; the host about every peer that differs.
                           if (!d.slot) {
                               if (desync_seen) return;
                               desync_seen = true;
                               // Makes the next return ask from turn 0, and lets a save be taken
                               // even if this world is already past it.
                               resync_ = true;
                           }
                           if (d.slot)
                               write(fmt::format("Netz: nicht mehr synchron ab Zug {} (Platz {})\n", d.turn,
                                                 *d.slot + 1));
                           else
                               write(fmt::format("Netz: nicht mehr synchron ab Zug {}\n", d.turn));
                           out.notes.emplace_back(note::Text{NOTE_DESYNC, std::nullopt});
                           out.desync = NetDesync{d.turn, d.slot};
                       },
                       [&](net::event::Left& l) {
                           if (!comings_.take(now, l.name)) return;
                           out.notes.emplace_back(
                               note::Text{NOTE_LEFT, l.name.empty() ? std::nullopt : std::optional(l.name)});
                       },
                       [&](net::event::Back& b) {
                           // Comes before the gate, since the rebuild is needed even when the line
                           // about it is held back.
                           back_heard();
                           if (!comings_.take(now, b.name)) return;
                           out.notes.emplace_back(note::Line{fmt::format("{} ist wieder im Spiel.", b.name)});
                       },
                       [&](net::event::Waiting& w) {
                           if (w.slots.empty()) return;
                           std::vector<std::string> at;
                           for (const std::uint64_t slot : w.slots)
                               at.push_back(place(slot));
                           const std::string who = fmt::format("{}", fmt::join(at, ", "));
                           out.notes.emplace_back(note::Line{fmt::format("Warte auf {} …", who)});
                       },
                       [&](net::event::Resume& r) {
                           // No turns count as turn 0, which without a save means a fresh start
                           // for a world that was out of step.
                           const std::uint32_t from = r.turns.empty() ? 0 : r.turns.front().first;
                           if (r.save) {
                               // Turns before the save's are in it; a world already past it keeps going,
                               // unless it differs from the host's.
                               if (lockstep.turn() < from || resync_) {
                                   restart(from);
                                   out.resume_save.emplace(from, std::move(*r.save));
                               }
                           } else if (resync_ && from == 0) {
                               restart(0);
                               out.resume_fresh = true;
                           }
                           if (resync_) {
                               resync_ = false;
                               desync_seen = false;
                           }
                           // Any restart was made above. Passing true would also set back a world
                           // that keeps its place.
                           take_up(std::move(r.turns), false);
                           lobby = std::move(r.lobby);
                           lost_since.reset();
                           // last_try tells whether the connection had been lost, so it is read
                           // here before it is cleared.
                           if (last_try)
                               out.notes.emplace_back(note::Line{"Verbindung zum Host wiederhergestellt."});
                           last_try.reset();
                       },
                       [&](net::event::Ended& t) {
                           // The connection's close after the host's last word says nothing more.
                           if (out.ended) return;
                           if (t.text == NOTE_LOST && !host && may_return()) {
                               // A second report of the same loss must not reset the time of the
                               // last attempt.
                               if (!last_try) lost(out, now);
                               return;
                           }
                           out.notes.emplace_back(note::Text{t.text, std::nullopt});
                           out.ended = true;
                       },
                       [&](net::event::Said& s) { out.notes.push_back(chat(s.from, std::move(s.text))); },
                       [](auto&) {},
                   },
                   static_cast<net::Event::variant&>(e));
    }

    if (auto line = comings_.summary(now)) out.notes.emplace_back(note::Line{std::move(*line)});
    // Silence matters only once the game stalls, as a client with turns in hand can play on.
    if (out.stalled && !last_try && may_return() && now - heard > host_silence) {
        write(fmt::format("Netz: Host stumm seit {} s\n",
                          std::chrono::duration_cast<std::chrono::seconds>(host_silence).count()));
        lost(out, now);
    }
    try_return(out, now);
    return out;
}

// First looks at a running attempt, then gives up if the host has been gone too long, then starts
// the next attempt. After a success last_try stays set, so nothing is sent until the host's Resume
// arrives.
void NetGame::try_return(NetFrame& frame, NetInstant now) {
    net::Client* client = link.client();
    if (client == nullptr || !client->seat() || !last_try) return;
    if (rejoin) {
        auto result = rejoin->poll();
        // Still under way: neither giving up nor a new attempt is considered until this one has an
        // outcome.
        if (!result) return;
        // Cleared before the outcome is read, so after a failure the checks below may start
        // another attempt.
        rejoin.reset();
        if (!*result) {
            write(fmt::format("Netz: {}: {}\n", client->address().to_string(), result->error().message()));
        } else {
            write(fmt::format("Netz: zurück zu {} ab Zug {}\n", client->address().to_string(),
                              lockstep.turn()));
            client->sever();
            // Replaces the session that client was taken from, so client must not be used after
            // this line.
            link = net::Session(std::move(**result));
            heard = now;
            // The host's resume message comes over the new connection; a new attempt started before it
            // could arrive would throw that connection away again.
            last_try = now;
            return;
        }
    }
    if (lost_since && whole_seconds(*lost_since, now) >= GIVE_UP.count()) {
        write(fmt::format("Netz: Host seit {} s nicht erreichbar, Spiel geht allein weiter\n",
                          GIVE_UP.count()));
        frame.notes.emplace_back(note::Text{NOTE_CLOSED, std::nullopt});
        frame.ended = true;
        return;
    }
    // Seconds are rounded down, so an attempt waits for the whole interval.
    if (rejoin || whole_seconds(*last_try, now) < RETRY_INTERVAL.count()) return;
    last_try = now;
    // A world out of step cannot go on from its own turn, so it asks from turn 0.
    rejoin = net::Connecting::rejoin(client->address(), *client->seat(), resync_ ? 0u : lockstep.turn(),
                                     client->data());
}

std::vector<Note> NetGame::say(std::uint32_t to, std::string_view text) {
    std::vector<Note> notes;
    for (net::Event& e : link.say(to, text))
        if (auto* s = std::get_if<net::event::Said>(&e)) notes.push_back(chat(s->from, std::move(s->text)));
    return notes;
}

// Replays the turns at hand until one is missing or until is reached, and returns the number of
// ticks run. What the ticks produce is collected and sent in one go at the end.
std::uint64_t NetGame::catch_up(sim::World& world) {
    const std::uint64_t start = world.tick;
    std::vector<net::Outgoing> outgoing;
    while (!until || world.tick < *until) {
        begin_turn(world);
        auto commands = lockstep.take_tick();
        if (!commands) break;
        for (sim::Command& c : *commands)
            world.submit(std::move(c));
        world.step();
        // A save asked for in a replayed turn was written by the others at that tick; written here it would
        // carry a later tick under the same name.
        world.save_requested = false;
        auto sent = lockstep.end_tick([&] { return world.state_hash(); });
        outgoing.insert(outgoing.end(), std::make_move_iterator(sent.begin()),
                        std::make_move_iterator(sent.end()));
    }
    link.send(outgoing);
    return world.tick - start;
}

// The player is set to the local one whatever the command held before. In a network game the world
// is not touched here: the command waits in lockstep until a tick hands it out.
void give(sim::World& world, NetGame* net, std::uint8_t local, sim::Command command) {
    command.set_player(local);
    if (net == nullptr)
        world.submit(std::move(command));
    else
        net->lockstep.give(std::move(command));
}

// Turns a map name into a file name by leaving out unsuitable characters: "Map: Nord/Süd" becomes
// "Map NordSüd". The limit counts characters, not bytes, so the "ü" counts once and is never cut
// in half. If nothing is left, NET_SAVE_FALLBACK is used.
std::string net_save_name(std::string_view map_name) {
    std::string out;
    std::size_t chars = 0;
    std::size_t i = 0;
    while (i < map_name.size() && chars < NET_SAVE_CHARS) {
        const codec::Utf8Char c = codec::utf8_decode(map_name, i);
        if (c.length == 0) {
            ++i;  // not UTF-8: never part of a file name
            continue;
        }
        const char32_t cp = c.code;
        bool keep = false;
        if (cp < 0x80)
            keep = (cp >= '0' && cp <= '9') || (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') ||
                   cp == ' ' || cp == '_' || cp == '-';
        // Beyond ASCII: the letters from U+00C0 on, less the two signs among them.
        else
            keep = cp >= 0xC0 && cp != 0xD7 && cp != 0xF7;
        if (keep) {
            out.append(map_name.substr(i, c.length));
            ++chars;
        }
        i += c.length;
    }
    if (out.empty()) return std::string(NET_SAVE_FALLBACK);
    return out;
}

// The kind and tick are set here, whatever the given header holds. The tick comes from the copied
// world, so that header and contents agree. A name without a valid path is an error before
// anything is written.
net::savegame::Result<std::filesystem::path> write_net_save(const net::savegame::Header& header,
                                                            const sim::World& copy) {
    const auto path = net::savegame::path_of(header.name);
    if (!path) return std::unexpected(net::savegame::Error{"Spielstand", {}});
    net::savegame::Header h = header;
    h.kind = net::savegame::Kind::Lan;
    h.tick = copy.tick;
    if (auto written = net::savegame::write(*path, h, copy); !written)
        return std::unexpected(written.error());
    return *path;
}

}  // namespace qx::game

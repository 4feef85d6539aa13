/*
 * Plays one peer of a network game unattended, as host, new guest or returning guest, and reports
 * its progress as text lines. run() fixes the map, the target tick and the lobby deadline, then
 * host() or guest() waits in the lobby and yields a session together with a Started. setup() turns
 * that Started into world_, and play() steps the world through NetGame until the target tick, a
 * failure or a stop signal. The order matters: the data fingerprint must be known before the
 * lobby, and the own slot before a save header is made. Ticks and state hashes are printed so that
 * the peers' output can be compared.
 */
#include "qx/game/net_probe.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "qx/front/frontend.hpp"
#include "qx/game/app.hpp"
#include "qx/game/game_start.hpp"
#include "qx/game/net_game.hpp"
#include "qx/game/saves.hpp"
#include "qx/net/search.hpp"
#include "qx/net/seat.hpp"
#include "qx/net/session.hpp"
#include "qx/render/scene.hpp"
#include "qx/script/lib.hpp"

namespace qx::game {

namespace {

namespace sg = net::savegame;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::string_view DEFAULT_MAP = "map/multiplayer/arena.map";
// Floor for the requested length: asking for 20 ticks still plays 100.
constexpr std::uint32_t MIN_TICKS = 100;
constexpr auto LOBBY_TIME = 60s;
// Counted from the start of play(), separately from LOBBY_TIME, which run() counts from its own
// start.
constexpr auto GAME_TIME = 180s;
// A host that reached the target keeps serving until this long after game.heard, so guests that
// are still behind do not lose it at once.
constexpr auto HOST_LINGER = 3s;
constexpr std::size_t MAX_PLAYERS = 8;

// A polite end (SIGTERM, SIGINT) lets a host tell its guests that the game is closed.
std::atomic<bool> stop_asked{false};
// Only stores a flag, as little else is allowed inside a signal handler. The lobby loops and
// play() test it once per pass and return an error from there, so destructors still run.
extern "C" void ask_stop(int) {
    stop_asked = true;
}

// Touches A to Z alone, independent of the locale, so the bytes of UTF-8 letters pass unchanged.
// The result matters to guests, who compare the offered map path exactly.
std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

Error fail(std::string text) {
    return Error::msg(std::move(text));
}

// "host" with 2 players, or "host:N" with N players (2 to 8).
std::optional<std::size_t> host_players(std::string_view role) {
    if (role == "host") return 2;
    if (!role.starts_with("host:")) return std::nullopt;
    const std::string_view n = role.substr(5);
    std::size_t value = 0;
    // The number must use up the whole rest: "4" is taken, "4x" stops at the x and is refused, and
    // an empty rest is an error of from_chars itself.
    const auto [end, ec] = std::from_chars(n.data(), n.data() + n.size(), value);
    if (ec != std::errc() || end != n.data() + n.size() || value < 2 || value > MAX_PLAYERS)
        return std::nullopt;
    return value;
}

// What the lobby phase hands to the game. Without a save the world is built new from the lobby;
// turns are set only by a Resume, which may come with or without a save.
struct Started {
    net::Lobby lobby;
    std::optional<std::vector<std::uint8_t>> save;
    std::optional<net::TurnList> turns;  // a resume's
    // What came after the start in the same poll: turns released meanwhile, players leaving or coming back.
    std::vector<net::Event> after;
};

// Keeps references to the installation, the arguments and the log, so these must outlive it. The
// role is copied, since it arrives as a view.
class Probe {
  public:
    Probe(const assets::Installation& installation, std::string_view role, const Args& args, const Log& out)
        : installation_(installation), role_(role), args_(args), out_(out) {}

    Result<void> run();

  private:
    // Sends the text and its newline in one piece. Without a log callback it goes to stdout and is
    // flushed, so a reader on a pipe sees each line at once.
    void line(std::string text) const {
        text.push_back('\n');
        if (out_) {
            out_(text);
        } else {
            std::fwrite(text.data(), 1, text.size(), stdout);
            std::fflush(stdout);
        }
    }
    Result<std::pair<net::Session, Started>> host(std::size_t players, const net::MapInfo& map);
    Result<std::pair<net::Session, Started>> guest(const std::string& map_path);
    Result<void> setup(Started& started);
    Result<void> play(NetGame& game);
    Result<void> load_saved(std::span<const std::uint8_t> bytes, std::uint8_t slot);
    void print_notes(const std::vector<Note>& notes) const;
    Result<void> write_saves(NetGame& game, std::vector<sim::World>& saves);
    sg::Header header(const net::Lobby& lobby, std::string name, std::uint64_t tick) const;
    std::string final_line() const;
    std::string measure_line(std::uint64_t ticks, Clock::duration took) const;

    const assets::Installation& installation_;
    std::string role_;
    const Args& args_;
    const Log& out_;
    // Fingerprint of the installed data, given to the host or client when it is created; run()
    // sets it before either.
    std::uint64_t data_ = 0;
    std::uint64_t target_ = MIN_TICKS;
    // A fixed point in time, not a duration: a guest's search and its wait in the lobby share the
    // same 60 seconds.
    Clock::time_point lobby_deadline_{};
    sim::World world_;
    // Own slot, counted from 0; printed slot numbers are one higher.
    std::uint8_t local_ = 0;
    // Kind number read from the world's rules just before play(). Target commands and the final
    // line both use it.
    std::uint8_t carrier_ = 0;
    // What the game cost: bytes sent during play and the longest wait for a tick once every peer was in.
    std::uint64_t bytes_ = 0;
    Clock::duration longest_stall_{};
};

// Opens a game and returns once every other slot is filled and ready. A save is read and checked
// before the host is created, so a bad one ends the run before any guest can join.
Result<std::pair<net::Session, Started>> Probe::host(std::size_t players, const net::MapInfo& probe_map) {
    Started started;
    net::MapInfo map = probe_map;
    std::optional<std::vector<std::uint8_t>> save;
    if (args_.load) {
        const auto path = sg::path_of(*args_.load);
        if (!path) return std::unexpected(fail("Spielstand"));
        auto bytes = sg::read_file(*path);
        if (!bytes) return std::unexpected(fail(bytes.error().to_string()));
        auto rules = render::scene::MapScene::rules(installation_);
        if (!rules) return std::unexpected(fail(rules.error().to_string()));
        auto split = sg::split(*bytes);
        if (!split) return std::unexpected(fail(split.error().to_string()));
        // Called for its check alone; the result is dropped, and setup() loads the world from the
        // same bytes later.
        if (auto full = sg::read_data(*bytes, *rules); !full)
            return std::unexpected(fail(full.error().to_string()));
        // The save names its map by catalog path; it is looked up there and nowhere else.
        auto info = front::map_info(installation_, split->header.map);
        if (!info) return std::unexpected(fail(split->header.map).context("Karte des Spielstands"));
        map = std::move(*info);
        save = std::move(*bytes);
    }
    // The map can lower the count, but never below 2: 8 players asked on a map for 4 gives 4, and
    // a map that lists 1 still gives 2.
    players = std::min<std::size_t>(players, std::max<std::uint64_t>(map.players, 2));
    const std::size_t computers = args_.computers.value_or(0);
    // Slot 0 belongs to the host, so at most players - 1 computers fit: with 4 players, 3 pass and
    // 4 are refused. With 3 nobody else is awaited.
    if (computers >= players)
        return std::unexpected(
            fail(fmt::format("{} Computer, aber nur {} Plätze neben dem Host", computers, players - 1)));
    net::Lobby lobby = net::Lobby::create(map, true, "Host", players, 2);
    lobby.slots[0].ready = true;
    // The last slots go to computer players, ready at once as the menu makes them.
    for (std::size_t i = players - computers; i < players; ++i) {
        // With 4 players and 1 computer this is index 3, leaving 1 and 2 for guests.
        lobby.slots[i].kind = net::slot_kind::Computer{net::COMPUTER_LEVEL};
        lobby.slots[i].ready = true;
    }
    auto host = net::Host::create(0, data_);
    if (!host) return std::unexpected(fail(host.error().message()));
    line(fmt::format("Host: warte auf einen Mitspieler (Port {})", host->port()));
    // Slot 0 is skipped as the host's own. Any other slot holds up the start unless it is a
    // computer or a human who is ready, so a slot nobody has taken blocks too.
    const auto seated = [&] {
        for (std::size_t i = 1; i < lobby.slots.size(); ++i)
            if (!lobby.slots[i].kind.computer() && (!lobby.slots[i].kind.human() || !lobby.slots[i].ready))
                return false;
        return true;
    };
    while (!seated()) {
        host->poll(lobby);
        if (stop_asked) return std::unexpected(fail("beendet"));
        std::this_thread::sleep_for(5ms);
        if (Clock::now() > lobby_deadline_) return std::unexpected(fail("Zeitüberschreitung"));
    }
    // Must come before the save is moved into started: a moved-from optional still counts as set,
    // but its vector is empty.
    host->start_with(lobby, save);
    started.lobby = lobby;
    started.save = std::move(save);
    return std::pair{net::Session(std::move(*host)), std::move(started)};
}

// Finds a game, joins or rejoins it and waits for its start. The three kinds of start event all
// end in the same Started, so run() need not know which one came.
Result<std::pair<net::Session, Started>> Probe::guest(const std::string& map_path) {
    std::optional<std::uint32_t> extra;
    // Text after the first colon of the role is tried as an address, of which only the IP is kept.
    // If it does not parse, the search goes on without it.
    if (const auto colon = role_.find(':'); colon != std::string::npos)
        if (auto a = net::Address::parse(std::string_view(role_).substr(colon + 1))) extra = a->ip;
    // A prefix test, so the role may still carry an address after a colon. A return without a
    // stored seat fails here, before any search.
    const bool back = role_.starts_with("rejoin");
    std::optional<net::Seat> seat;
    if (back) {
        seat = net::load_seat();
        if (!seat) return std::unexpected(fail("kein gespeicherter Platz"));
    }
    auto finder = net::Finder::create();
    if (!finder) return std::unexpected(fail(finder.error().message()));
    finder->search(extra);
    auto searched = Clock::now();
    std::optional<net::Found> found;
    while (!found) {
        // A query sent before the host opened its game is lost: ask again soon while nothing matches.
        if (Clock::now() - searched > 250ms) {
            finder->search(extra);
            searched = Clock::now();
        }
        finder->poll();
        for (const net::Found& f : finder->found()) {
            if (f.offer.map != map_path) continue;
            // A returning guest's token goes only to the host that gave it.
            if (back ? net::seat_for(f).has_value() : (f.offer.open && !f.offer.running)) {
                // Leaves only the inner loop; the test after it ends the search without another
                // sleep. The first match wins.
                found = f;
                break;
            }
        }
        if (found) break;
        if (stop_asked) return std::unexpected(fail("beendet"));
        std::this_thread::sleep_for(5ms);
        if (Clock::now() > lobby_deadline_) return std::unexpected(fail("Zeitüberschreitung"));
    }
    line(fmt::format("Gast: Spiel „{}“ bei {} ({} ms)", found->offer.game, found->address.to_string(),
                     found->reply.count()));
    auto client = back ? net::Client::rejoin(found->address, *seat, 0, data_)
                       : net::Client::join(found->address, "Gast", data_);
    if (!client) return std::unexpected(fail(client.error().message()));

    // Stays empty until a poll has brought the lobby. Nothing is sent before that.
    std::optional<net::Lobby> known;
    std::optional<Started> started;
    bool ready_sent = false;
    std::uint64_t burst_left = args_.burst.value_or(0);
    while (!started) {
        auto events = client->poll(known);
        for (auto it = events.begin(); it != events.end(); ++it) {
            net::Event& e = *it;
            // An end that comes before a start means the host turned this guest away.
            if (auto* t = std::get_if<net::event::Ended>(&e))
                return std::unexpected(fail(fmt::format("abgewiesen (Text {})", t->text)));
            if (auto* s = std::get_if<net::event::Start>(&e)) {
                started = Started{std::move(s->lobby), std::nullopt, std::nullopt, {}};
            } else if (auto* ss = std::get_if<net::event::StartSaved>(&e)) {
                started = Started{std::move(ss->lobby), std::move(ss->save), std::nullopt, {}};
            } else if (auto* r = std::get_if<net::event::Resume>(&e)) {
                started = Started{std::move(r->lobby), std::move(r->save), std::move(r->turns), {}};
            }
            if (started) {
                // Begins one past the start event, so the start itself is not handed on. Dropping
                // the rest would leave a gap in the turns.
                started->after.assign(std::make_move_iterator(it + 1), std::make_move_iterator(events.end()));
                break;
            }
        }
        if (started) break;
        // At most 60 rounds go out per pass: a burst of 150 takes three passes of 60, 60 and 30
        // and reports 450 actions. The two toggles of a round cancel out, so the single Ready sent
        // in a later pass still makes this guest ready.
        if (known && burst_left > 0) {
            // A burst of chat lines and readiness toggles, as fast as this side's own queue takes them.
            for (int i = 0; i < 60 && burst_left > 0; ++i, --burst_left) {
                client->send(net::Msg{net::msg::Act{net::LobbyAct{net::lobby_act::Chat{"Hallo"}}}});
                client->send(net::Msg{net::msg::Act{net::LobbyAct{net::lobby_act::Ready{}}}});
                client->send(net::Msg{net::msg::Act{net::LobbyAct{net::lobby_act::Ready{}}}});
            }
            if (burst_left == 0) line(fmt::format("{}: {} Lobby-Aktionen gesendet", role_, 3 * *args_.burst));
        } else if (known && !ready_sent) {
            client->send(net::Msg{net::msg::Act{net::LobbyAct{net::lobby_act::Ready{}}}});
            ready_sent = true;
        }
        if (stop_asked) return std::unexpected(fail("beendet"));
        std::this_thread::sleep_for(5ms);
        if (Clock::now() > lobby_deadline_) return std::unexpected(fail("Zeitüberschreitung"));
    }
    return std::pair{net::Session(std::move(*client)), std::move(*started)};
}

// Replaces the whole world, both at the start and when a save arrives during play. The printed
// hash lets peers be compared right after loading.
Result<void> Probe::load_saved(std::span<const std::uint8_t> bytes, std::uint8_t slot) {
    auto loaded = saved_scene(installation_, bytes, slot);
    if (!loaded) return std::unexpected(std::move(loaded.error()));
    world_ = std::move(loaded->scene.world);
    line(fmt::format("{}: Spielstand „{}“ bei Tick {} · Hash {:016x}", role_, loaded->header.name,
                     world_.tick, world_.state_hash()));
    return {};
}

Result<void> Probe::setup(Started& started) {
    // Clamped before the cast: 300 becomes 255 and does not wrap to 44. Computed here because
    // local_ is not set yet when run() calls setup().
    const auto slot = static_cast<std::uint8_t>(std::min<std::uint64_t>(started.lobby.local, UINT8_MAX));
    if (started.save) return load_saved(*started.save, slot);
    // The world comes from the lobby and the installation alone. Feeding args_ into it would let
    // peers started with different options build different worlds.
    auto setup = game_setup(installation_, started.lobby);
    if (!setup) return std::unexpected(std::move(setup.error()));
    // The game every peer of the lobby starts, the window's as well as this one's.
    auto built =
        new_game(installation_, started.lobby.map.path, *setup, Args{}, Seat{.slot = 0, .network = true}, {});
    if (!built) return std::unexpected(fail(built.error().to_string()));
    world_ = std::move(built->world);
    return {};
}

// Reads local_, so that must be set first. Names and human flags are appended in pairs, which
// keeps both lists indexed by slot.
sg::Header Probe::header(const net::Lobby& lobby, std::string name, std::uint64_t tick) const {
    sg::Header h;
    h.format = sg::FORMAT;
    h.engine = "0.1.1";
    h.name = std::move(name);
    h.saved = 0;
    h.kind = sg::Kind::Lan;
    h.map = lobby.map.path;
    h.map_name = lobby.map.name;
    h.tick = tick;
    h.me = local_;
    h.colors = lobby.colors(lobby.slots.size());
    for (const net::Slot& s : lobby.slots) {
        h.names.push_back(s.name);
        h.humans.push_back(s.kind.human());
    }
    h.view = {0, 0, 1.0f};
    return h;
}

void Probe::print_notes(const std::vector<Note>& notes) const {
    for (const Note& n : notes) {
        if (const auto* t = std::get_if<note::Text>(&n))
            line(fmt::format("{}: Meldung {} {}", role_, t->id, t->arg.value_or("")));
        else if (const auto* l = std::get_if<note::Line>(&n))
            line(fmt::format("{}: {}", role_, l->text));
        else if (const auto* c = std::get_if<note::Chat>(&n))
            line(fmt::format("{}: Chat [{}] {}: {}", role_, c->team, c->name, c->text));
    }
}

Result<void> Probe::write_saves(NetGame& game, std::vector<sim::World>& saves) {
    // The part before the colon names the save, so "host:3" writes "Netz-host".
    const std::string name = fmt::format("Netz-{}", std::string_view(role_).substr(0, role_.find(':')));
    for (const sim::World& copy : saves) {
        auto written = write_net_save(header(game.lobby, name, copy.tick), copy);
        if (!written) {
            if (written.error().message == "Spielstand" && written.error().causes.empty())
                return std::unexpected(fail("Spielstand"));
            return std::unexpected(fail(written.error().to_string()));
        }
        line(fmt::format("{}: gespeichert als „{}“ bei Tick {} · Hash {:016x}", role_, name, copy.tick,
                         copy.state_hash()));
    }
    // The caller's list lives across frames; without this the same copies would be written again
    // on the next pass.
    saves.clear();
    return {};
}

// Lists one number per player, 0 for a player without an entry for the carrier kind, so positions
// match the player order on all peers.
std::string Probe::final_line() const {
    std::vector<std::uint32_t> targets;
    for (const sim::Player& p : world_.players) {
        std::uint32_t value = 0;
        for (const auto& [kind, count] : p.targets)
            if (kind == carrier_) value = count;
        targets.push_back(value);
    }
    return fmt::format("{}: Tick {} · Hash {:016x} · Trägerziele [{}]", role_, world_.tick,
                       world_.state_hash(), fmt::join(targets, ", "));
}

std::string Probe::measure_line(std::uint64_t ticks, Clock::duration took) const {
    const auto ms = [](Clock::duration d) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
    };
    // At least 1, since a run shorter than one turn would otherwise divide by zero below.
    const std::uint64_t turns = std::max<std::uint64_t>(ticks / net::TICKS_PER_TURN, 1);
    return fmt::format("{}: {} Ticks in {} ms · {} Bytes gesendet, {} je Zug · längster Halt {} ms", role_,
                       ticks, ms(took), bytes_, bytes_ / turns, ms(longest_stall_));
}

// Each pass runs one frame, handles what it reported, then performs the scripted actions whose
// tick has come. It succeeds only at the target tick; a guest then leaves at once, a host after
// its linger time.
Result<void> Probe::play(NetGame& game) {
    const auto game_deadline = Clock::now() + GAME_TIME;
    const bool is_host = game.is_host();
    bool chatted = false;
    bool dropped = false;
    bool forged = false;
    std::vector<sim::World> saves;
    // Waits before the first turn every peer gave input for are the others' start, not a stall; speed and
    // stalls count from there.
    const std::uint64_t all_in = std::uint64_t{net::FIRST_RELAYED_TURN} * net::TICKS_PER_TURN;
    // Provisional values, replaced at the first progress past all_in. They remain in use if the
    // run never gets that far.
    auto began = Clock::now();
    std::uint64_t first_tick = world_.tick;
    std::optional<Clock::time_point> moved;
    std::optional<Clock::duration> took;
    std::uint64_t last_sent = game.link.sent();
    for (;;) {
        if (stop_asked) return std::unexpected(fail(fmt::format("beendet bei Tick {}", world_.tick)));
        if (world_.tick < target_) {
            const std::uint64_t before = world_.tick;
            NetFrame f = game.frame(world_, target_ - world_.tick);
            const auto now = Clock::now();
            // A client that came back holds a new connection whose count starts at 0.
            const std::uint64_t sent = game.link.sent();
            // From 9000 to 9500 adds 500. A count that fell from 9000 to 400 belongs to a new
            // connection, so all 400 are added.
            bytes_ += sent >= last_sent ? sent - last_sent : sent;
            last_sent = sent;
            if (world_.tick != before && world_.tick > all_in) {
                // Measures the gap between two frames that moved the world, so frames without
                // progress lengthen the stall.
                if (moved) {
                    longest_stall_ = std::max(longest_stall_, now - *moved);
                } else {
                    began = now;
                    first_tick = world_.tick;
                }
                moved = now;
            }
            // Taken once, so a host's lingering at the target does not count as playing time.
            if (world_.tick >= target_ && !took) took = now - began;
            if (f.resume_save) {
                if (auto r = load_saved(f.resume_save->second, local_); !r) return r;
                // Such a save lies beyond the tick where this run has to stop, so it cannot be
                // continued from.
                if (game.until && world_.tick > *game.until) return std::unexpected(fail("Spielstand"));
            }
            // A resume without a save: the empty fields make setup() build the world new from the
            // lobby.
            if (f.resume_fresh) {
                Started fresh{game.lobby, std::nullopt, std::nullopt, {}};
                if (auto r = setup(fresh); !r) return r;
                line(fmt::format("{}: Spiel von vorn aus der Lobby", role_));
            }
            saves.insert(saves.end(), std::make_move_iterator(f.saves.begin()),
                         std::make_move_iterator(f.saves.end()));
            if (auto w = write_saves(game, saves); !w) return w;
            // True in the frame that crosses the tick: for 250, a step from 248 to 252 asks for
            // the save, and the next one, starting at 252, does not. It is requested as a command;
            // files are written only for copies that arrive in f.saves.
            if (args_.net_save && before < *args_.net_save && world_.tick >= *args_.net_save)
                game.lockstep.give(sim::Command{sim::command::SaveGame{local_}});
            print_notes(f.notes);
            // Tested after saves and notes are dealt with, so those of the last frame are not
            // lost.
            if (f.ended)
                return std::unexpected(
                    fail(fmt::format("Verbindung endgültig verloren bei Tick {}", world_.tick)));
            // Only the peer that differs stops; it comes back with the host's state.
            if (f.desync) {
                // With a slot, the report is about that player; without one, this peer itself
                // differs.
                if (f.desync->slot)
                    line(fmt::format("{}: Platz {} weicht in Zug {} ab", role_, *f.desync->slot + 1,
                                     f.desync->turn));
                else
                    line(fmt::format("{}: weicht in Zug {} ab, holt den Stand des Hosts", role_,
                                     f.desync->turn));
            }
            // Gives the network regular input, one command whenever a multiple of 50 is passed:
            // 148 to 151 sends one, 120 to 140 none. A frame that passes several multiples still
            // sends one.
            if (before / 50 != world_.tick / 50)
                game.lockstep.give(sim::Command{
                    sim::command::SetTarget{local_, carrier_, sim::TrainChange{sim::train_change::Add{1}}}});
        } else {
            // No ticks are left to play, but a lingering host must go on running frames for the
            // guests.
            game.frame(world_, 0);
        }
        if (args_.chat && !chatted && world_.tick >= args_.chat->t) {
            chatted = true;
            for (const Note& n : game.say(~0u, args_.chat->text))
                if (const auto* c = std::get_if<note::Chat>(&n))
                    line(fmt::format("{}: Chat von Platz {}: {}", role_, c->slot + 1, c->text));
        }
        if (!is_host && args_.forge_hash && !forged && world_.tick >= *args_.forge_hash &&
            game.lockstep.turn() >= net::HASH_PERIOD) {
            // A wrong hash for the last turn that closed with one: what a dishonest peer might send.
            forged = true;
            // Rounds down to a full period and steps back one: with a period of 10, turn 27 gives
            // 19. The check for at least one period keeps the unsigned subtraction from wrapping.
            // The XOR with a nonzero constant makes the value differ from the current state hash.
            const std::uint32_t turn = game.lockstep.turn() / net::HASH_PERIOD * net::HASH_PERIOD - 1;
            line(fmt::format("{}: falscher Hash für Zug {}", role_, turn));
            if (net::Client* c = game.link.client())
                c->send(net::Msg{net::msg::Hash{turn, world_.state_hash() ^ 0x5EED'0BAD'F00D'CAFEull}});
        }
        // Cuts the connection once and stays in the loop, so the following frames show how the
        // game copes with the loss.
        if (!is_host && args_.drop && !dropped && world_.tick >= *args_.drop) {
            dropped = true;
            line(fmt::format("{}: trenne bei Tick {}", role_, world_.tick));
            if (net::Client* c = game.link.client()) c->sever();
        }
        if (!is_host && args_.quit && world_.tick >= *args_.quit) {
            line(fmt::format("{}: beende bei Tick {} · Hash {:016x}", role_, world_.tick,
                             world_.state_hash()));
            // _Exit runs no destructors or exit handlers and need not flush streams, so the peer
            // vanishes like a killed process, and output has to be flushed by hand.
            std::fflush(stdout);
            std::_Exit(0);
        }
        if (world_.tick >= target_ && (!is_host || Clock::now() - game.heard > HOST_LINGER)) {
            // The min keeps the unsigned difference at 0 or above should a loaded save have set
            // the world back behind first_tick. took is empty if the world was already at the
            // target when play began.
            line(measure_line(world_.tick - std::min(first_tick, world_.tick),
                              took.value_or(Clock::now() - began)));
            line(final_line());
            return {};
        }
        if (Clock::now() > game_deadline)
            return std::unexpected(fail(fmt::format("Zeitüberschreitung bei Tick {}", world_.tick)));
        std::this_thread::sleep_for(2ms);
    }
}

Result<void> Probe::run() {
    const std::string map_path = args_.map ? lower_ascii(*args_.map) : std::string(DEFAULT_MAP);
    const auto map = front::map_info(installation_, map_path);
    if (!map) return std::unexpected(fail(fmt::format("Karte {}", map_path)));
    target_ = std::max<std::uint64_t>(args_.ticks, MIN_TICKS);
    lobby_deadline_ = Clock::now() + LOBBY_TIME;
    data_ = net::fingerprint(installation_);

    auto joined = host_players(role_) ? host(*host_players(role_), *map) : guest(map_path);
    if (!joined) return std::unexpected(std::move(joined.error()));
    // Both names refer into joined, which lives to the end of run(). The session is moved out
    // below, while started stays in use.
    auto& [session, started] = *joined;
    if (auto s = setup(started); !s) return s;

    NetGame game(std::move(session), started.lobby);
    // Set before catch_up() and play(), which both run on this game.
    game.until = target_;
    // Has to precede the header below, which records it as the saving player.
    local_ = static_cast<std::uint8_t>(std::min<std::uint64_t>(started.lobby.local, UINT8_MAX));
    if (game.is_host()) game.point_header = header(started.lobby, "Netz", 0);
    std::vector<Note> notes;
    // Applies the events that came along with the start: turns go to the game, departures and
    // returns become notes, and other kinds are passed over. For a resume it must run after
    // take_up(), so that the newer turns follow the list they continue.
    const auto turns_after = [&] {
        for (net::Event& e : started.after) {
            if (auto* t = std::get_if<net::event::Turn>(&e)) {
                game.receive(t->turn, std::move(t->commands));
            } else if (const auto* l = std::get_if<net::event::Left>(&e)) {
                notes.emplace_back(
                    note::Text{NOTE_LEFT, l->name.empty() ? std::nullopt : std::optional(l->name)});
            } else if (const auto* b = std::get_if<net::event::Back>(&e)) {
                game.back_heard();
                notes.emplace_back(note::Line{fmt::format("{} ist wieder im Spiel.", b->name)});
            }
        }
    };
    if (started.turns) {
        // Read before the list is moved away in the next statement.
        const std::size_t count = started.turns->size();
        game.take_up(std::move(*started.turns), started.save.has_value());
        turns_after();
        const std::uint64_t ran = game.catch_up(world_);
        line(fmt::format("{}: {} Züge, {} Ticks nachgespielt", role_, count, ran));
    } else {
        turns_after();
    }
    print_notes(notes);
    // Which players the computer plays, as this peer's world has them.
    std::vector<std::size_t> computers;
    for (std::size_t i = 0; i < world_.players.size(); ++i)
        if (world_.players[i].ai && !world_.players[i].closed) computers.push_back(i + 1);
    if (!computers.empty()) line(fmt::format("{}: Computer auf Platz {}", role_, fmt::join(computers, ", ")));
    carrier_ = world_.rules->carrier_kind;
    return play(game);
}

}  // namespace

Result<void> net_probe(const assets::Installation& installation, std::string_view role, const Args& args,
                       const Log& out) {
    // Cleared before the handlers are installed: a second call starts fresh, and a signal that
    // arrives right after installation is not wiped out.
    stop_asked = false;
    std::signal(SIGTERM, ask_stop);
    std::signal(SIGINT, ask_stop);
    Probe probe(installation, role, args, out);
    return probe.run();
}

}  // namespace qx::game

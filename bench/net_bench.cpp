// LAN play: one turn of 8 peers with 10 commands each merged and released by the host's relay, a
// command's JSON round trip (written and read back), the form every command travels in, and a player's
// return to a big game over loopback.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "qx/codec/json.hpp"
#include "qx/formats/map.hpp"
#include "qx/net/codec.hpp"
#include "qx/net/lockstep.hpp"
#include "qx/net/savegame.hpp"
#include "qx/net/session.hpp"
#include "qx/sim/core/command.hpp"
#include "qx/sim/core/setup.hpp"
#include "qx/sim/save/codec.hpp"
#include "qx/sim/world.hpp"
#include "qx/testkit/fixtures.hpp"
#include "qx/testkit/map_writer.hpp"
#include "qx/testkit/sim_rules.hpp"

namespace {

using namespace qx;
namespace cmd = sim::command;

// Times the relay and the JSON codec in memory, and a rejoin over loopback with the host and all
// clients driven from one thread. In the rejoin case a lobby is filled, the game started, the
// turns up to the save relayed and one client cut off; that client's seat then returns in each
// iteration. Network progress is made by calling poll on the host and the clients by turns, so the
// waits are polling loops with a limit. Steps that fail end the case with an error instead of a
// time.
constexpr std::uint8_t PEERS = 8;
// Must equal the length of the list turn_input returns, because the turn benchmark checks the
// released commands against it.
constexpr std::size_t COMMANDS = 10;

// Ten commands of a busy player: sends of small groups, building, orders and a view change.
std::vector<sim::Command> turn_input(std::uint8_t slot) {
    return {
        cmd::Send{slot, {101, 102, 103, 104}, {120, 64}, false},
        cmd::Send{slot, {105, 106}, {121, 65}, true},
        cmd::PlaceBuilding{slot, 12, {40, 41}},
        cmd::SetTarget{slot, 5, sim::TrainChange{sim::train_change::Add{1}}},
        cmd::Waypoint{slot, {101, 102}, {7}, {122, 66}},
        cmd::SetStopped{slot, 900, true},
        cmd::ChangeTradeAmount{slot, 901, 3, -1},
        cmd::SetDistribution{slot, 9, {{1, 4}, {2, 0}}},
        cmd::Demolish{slot, 902},
        cmd::ScriptView{slot, sim::script::ScriptView{{{1, 17}}, {}, std::nullopt, 2, std::nullopt}},
    };
}

// One iteration is one turn. The inputs are built before the loop, so making the commands is not
// timed.
void BM_Lockstep_Turn_8Peers(benchmark::State& state) {
    std::vector<std::uint8_t> slots;
    std::vector<std::vector<sim::Command>> inputs;
    for (std::uint8_t s = 0; s < PEERS; ++s) {
        slots.push_back(s);
        inputs.push_back(turn_input(s));
    }
    net::Relay relay(slots);
    std::size_t released = 0;
    for (auto _ : state) {
        // Asked anew in each iteration, as completing a turn moves the relay on.
        const std::uint32_t turn = relay.next();
        // Each peer's list as its decoded message hands it over.
        for (std::uint8_t s = 0; s < PEERS; ++s)
            relay.input(s, turn, inputs[s]);
        const net::TurnList out = relay.complete();
        // Counts the first released turn only: 8 peers with 10 commands each give 80. A turn held
        // back or split would make the sum differ from the check after the loop.
        released += out.front().second.size();
        benchmark::DoNotOptimize(out);
        // The host's save points keep the history short.
        if (turn % 1024 == 0) relay.rebase(turn);
    }
    if (released != state.iterations() * PEERS * COMMANDS) state.SkipWithError("turns not released whole");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Lockstep_Turn_8Peers);

void BM_Json_Command_RoundTrip(benchmark::State& state) {
    const sim::Command c = cmd::Send{1, {101, 102, 103, 104}, {120, 64}, false};
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string text = sim::to_json(c);
        // The reader takes bytes, so the characters are viewed as such without a copy.
        auto back = sim::command_from_json(
            std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
        // The text counts once per round trip, although it is both written and read.
        bytes += text.size();
        benchmark::DoNotOptimize(back);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_Json_Command_RoundTrip);

// The same command inside the Input message that carries it, framed.
void BM_Json_InputMessage_RoundTrip(benchmark::State& state) {
    const net::Msg m = net::msg::Input{7, {cmd::Send{1, {101, 102, 103, 104}, {120, 64}, false}}};
    for (auto _ : state) {
        const auto f = net::frame(m);
        // The JSON begins after the frame's first four bytes, so the reader has to be given the
        // rest only.
        auto back = net::msg_from_json(std::span(**f).subspan(4));
        benchmark::DoNotOptimize(back);
    }
}
BENCHMARK(BM_Json_InputMessage_RoundTrip);

// A player coming back to a big game: a 512 x 512 world of 8 players with 2,000 veskers after 10,000
// ticks, its save point taken at turn 4,096 as the host takes them, and 904 turns after it. Timed: from the
// returning client's connect to its decoded Resume. Counters: the save's bytes and base64 characters, the
// time the host took to take the save point, the longest host poll that handled a return (the others get
// no turn meanwhile: the stall they see) and the frames the Resume took.
constexpr std::uint16_t REJOIN_SIDE = 512;
constexpr std::uint32_t REJOIN_TICKS = 10'000;
constexpr std::uint32_t REJOIN_POINT = 4'096;

sim::World rejoin_world() {
    testkit::MapDesc d(REJOIN_SIDE);
    d.landscape.fill(1, 20);
    // Two rows of four start positions: player 5 gets x = 64 + 128 * 1 = 192 and y = 128 + 256 * 1
    // = 384.
    for (std::uint8_t p = 0; p < PEERS; ++p)
        d.players.push_back(formats::MapPlayer{0, 64u + 128u * (p % 4), 128u + 256u * (p / 4), "P"});
    // Veskers are dealt to the players in turn, 250 each, in rows of 20 with every second map row
    // left free. Vesker 1,003 belongs to player 3 with k = 125, so it stands at x = 448 - 10 + 5 =
    // 443 and y = 128 - 12 + 12 = 128. Offsets run from -10 to 9 and from -12 to 12, which keeps
    // all of them on the map and on cells of their own.
    for (std::uint32_t i = 0; i < 2'000; ++i) {
        const auto p = static_cast<std::uint8_t>(i % PEERS);
        const std::uint32_t k = i / PEERS;
        d.veskers.push_back(formats::MapVesker{static_cast<std::uint16_t>(d.players[p].x - 10 + k % 20),
                                               static_cast<std::uint16_t>(d.players[p].y - 12 + k / 20 * 2),
                                               1, static_cast<std::uint8_t>(p + 1)});
    }
    // The description is written and parsed again because the world is set up from a parsed map
    // file.
    auto file = formats::MapFile::parse(testkit::write_map(d), testkit::TEST_MAP_KEY);
    auto world = sim::World::from_setup(*file, std::make_shared<testkit::SimRules>(), 0, sim::Setup{});
    for (std::uint32_t t = 0; t < REJOIN_TICKS; ++t)
        world->step();
    // Returning *world without the move would ask for a copy of the whole world.
    return std::move(*world);
}

using BenchClock = std::chrono::steady_clock;

double ms_since(BenchClock::time_point t0) {
    return std::chrono::duration<double, std::milli>(BenchClock::now() - t0).count();
}

void BM_Rejoin_Resume_Map512_8Players_10000Ticks(benchmark::State& state) {
    // Static, so the 10,000 steps are paid once per process even if the library calls this
    // function again.
    static const sim::World world = rejoin_world();
    net::savegame::Header header;
    header.engine = "0.1.1";
    header.name = "Netz";
    header.kind = net::savegame::Kind::Lan;
    header.map = "map/multiplayer/lan8.map";
    header.tick = world.tick;
    header.humans.assign(PEERS, true);
    // Only the encoding lies between this and point_ms; building the world is left out. The
    // variable is reused for each return below.
    auto t0 = BenchClock::now();
    auto save = net::savegame::encode(header, world);
    const double point_ms = ms_since(t0);
    if (!save) return state.SkipWithError("the world cannot be saved");

    constexpr std::uint64_t DATA = 1;
    net::MapInfo map;
    map.path = "map/multiplayer/lan8.map";
    map.name = "Acht";
    map.players = PEERS;
    net::Lobby lobby = net::Lobby::create(map, true, "Host", PEERS, PEERS);
    net::HostOptions options;
    // With port 0 the system picks a free port, which is read back from the host for the address
    // below.
    options.port = 0;
    options.discovery = 0;
    auto host = net::Host::create(0, DATA, options);
    if (!host) return state.SkipWithError("no host");
    const net::Address at = net::Address::loopback(host->port());
    std::vector<net::Client> clients;
    // Sized for all peers up front, so poll_all can index it while clients is still growing.
    std::vector<std::optional<net::Lobby>> known(PEERS);
    // One round for both ends, with a pause of a millisecond; 2,000 rounds therefore wait at least
    // two seconds before giving up.
    const auto poll_all = [&] {
        host->poll(lobby);
        for (std::size_t i = 0; i < clients.size(); ++i)
            clients[i].poll(known[i]);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    // Starts at 1 because the host is a player too: seven clients join. Each waits for its slot
    // before the next one connects.
    for (std::uint8_t p = 1; p < PEERS; ++p) {
        auto c = net::Client::join(at, "Gast", DATA);
        if (!c) return state.SkipWithError("no client");
        clients.push_back(std::move(*c));
        for (int i = 0; i < 2000 && !clients.back().slot(); ++i)
            poll_all();
    }
    host->start_with(lobby, std::nullopt);
    for (int i = 0; i < 2000 && !clients.front().seat(); ++i)
        poll_all();
    if (!clients.front().seat()) return state.SkipWithError("no seat");
    // Copied while the client is still connected, since the return needs it after the connection
    // is cut.
    const net::Seat seat = *clients.front().seat();
    std::vector<std::uint8_t> slots;
    for (const auto& [slot, from] : host->relay()->slots())
        slots.push_back(slot);
    // Plays the remaining turns with empty command lists for each slot, without simulating them;
    // complete then releases what has gathered.
    for (std::uint32_t t = net::FIRST_RELAYED_TURN; t < REJOIN_TICKS / net::TICKS_PER_TURN; ++t)
        for (const std::uint8_t s : slots)
            host->relay()->input(s, t, {});
    host->relay()->complete();
    // Taken before the save is moved into the host.
    const std::size_t save_bytes = save->size();
    host->save_point(REJOIN_POINT, std::move(*save));
    clients.front().sever();
    // Polls the host until it reports a player as left, or returns false after 2,000 rounds.
    const auto gone = [&] {
        for (int i = 0; i < 2000; ++i) {
            for (const net::Event& e : host->poll(lobby))
                if (std::holds_alternative<net::event::Left>(e)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    };
    if (!gone()) return state.SkipWithError("the player did not leave");

    double longest_poll = 0;
    std::uint64_t frames = 0;
    for (auto _ : state) {
        const std::uint64_t sent = host->sent();
        t0 = BenchClock::now();
        auto back = net::Client::rejoin(at, seat, 0, DATA);
        if (!back) return state.SkipWithError("no return");
        std::optional<net::Lobby> lobby_back;
        bool resumed = false;
        while (!resumed && ms_since(t0) < 30'000) {
            const auto p0 = BenchClock::now();
            // Only a poll that reports a player back counts towards the longest one; idle polls
            // and those that merely send are ignored.
            bool handled = false;
            for (const net::Event& e : host->poll(lobby))
                handled |= std::holds_alternative<net::event::Back>(e);
            if (handled) longest_poll = std::max(longest_poll, ms_since(p0));
            // A Resume without a save does not end the wait.
            for (const net::Event& e : back->poll(lobby_back))
                if (const auto* r = std::get_if<net::event::Resume>(&e)) resumed = r->save.has_value();
        }
        // The library expects seconds. Cutting the connection and waiting for the host to notice
        // come later and are not timed.
        state.SetIterationTime(ms_since(t0) / 1000);
        if (!resumed) return state.SkipWithError("no resume");
        // An estimate from the growth of sent(): the division drops a partial piece and the 1 adds
        // it back, so 2.5 pieces' worth gives 3 frames.
        frames += (host->sent() - sent) / net::SAVE_PIECE_CHARS + 1;
        back->sever();
        // The next iteration returns to the same seat, so the host must have seen this connection
        // end first.
        if (!gone()) return state.SkipWithError("the player did not leave");
    }
    state.counters["save_bytes"] = static_cast<double>(save_bytes);
    // Base64 turns each started group of 3 bytes into 4 characters: 10 bytes give 4 * (12 / 3) =
    // 16.
    state.counters["base64_chars"] = static_cast<double>(4 * ((save_bytes + 2) / 3));
    state.counters["save_point_ms"] = point_ms;
    state.counters["host_poll_ms"] = longest_poll;
    state.counters["frames"] = static_cast<double>(frames) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_Rejoin_Resume_Map512_8Players_10000Ticks)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace

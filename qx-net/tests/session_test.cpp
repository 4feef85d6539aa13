// A host and its clients over loopback: joining, refusals, turns, chat, hash checks, kicks and rejoins.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "loopback_socket.hpp"
#include "qx/net/codec.hpp"
#include "qx/net/seat.hpp"
#include "qx/net/session.hpp"
#include "qx/testkit/fixtures.hpp"

namespace {

using namespace qx::net;
using namespace std::chrono_literals;

constexpr std::uint64_t DATA = 0xDA7A;

template <class T>
std::vector<T> of(const std::vector<Event>& events) {
    std::vector<T> out;
    for (const Event& e : events)
        if (const auto* x = std::get_if<T>(&e)) out.push_back(*x);
    return out;
}

// Writes the messages' frames in one go, as a program of its own would.
void write(const TcpStream& stream, const std::vector<Msg>& messages) {
    std::vector<std::uint8_t> bytes;
    for (const Msg& m : messages) {
        const auto f = frame(m);
        ASSERT_TRUE(f);
        bytes.insert(bytes.end(), (*f)->begin(), (*f)->end());
    }
    ASSERT_TRUE(stream.write_all(bytes));
}

// A connection from another loopback address, as from a second machine; none where the system has no such
// address.
using qx::net::testing::connect_from;
using qx::net::testing::Socket;

struct Player {
    Client client;
    std::optional<Lobby> lobby;
    std::vector<Event> events;
};

class Game : public ::testing::Test {
  protected:
    void SetUp() override {
        lobby = empty_lobby();
        HostOptions options;
        options.silence = 2s;
        reopen(options);
        ::setenv("QX_CONFIG_DIR", config.path().c_str(), 1);
    }
    void TearDown() override { ::unsetenv("QX_CONFIG_DIR"); }

    static Lobby empty_lobby() {
        MapInfo map;
        map.path = "map/m.map";
        map.name = "M";
        map.players = 4;
        return Lobby::create(map, true, "Host", 4, 4);
    }

    // A host of its own for a test that needs other limits.
    void reopen(Clock::duration silence, std::size_t rate = PEER_RATE) {
        HostOptions options;
        options.silence = silence;
        options.rate = rate;
        reopen(options);
    }
    void reopen(HostOptions options) {
        options.port = 0;
        options.discovery = 0;
        options.clock = [this] { return clock; };
        auto h = Host::create(0, DATA, options);
        ASSERT_TRUE(h) << h.error().message();
        session.emplace(std::move(*h));
    }

    Host& host() { return *session->host(); }
    Address address() { return Address::loopback(host().port()); }

    // Polls everyone until `done` holds or a thousand rounds pass; the host's clock moves on by `step` each
    // round, so that no limit of the host depends on how fast the machine runs the test.
    bool pump(const std::function<bool()>& done) {
        for (int i = 0; i < 1000; ++i) {
            clock += step;
            auto e = host().poll(lobby);
            host_events.insert(host_events.end(), e.begin(), e.end());
            for (Player& p : players) {
                auto pe = p.client.poll(p.lobby);
                p.events.insert(p.events.end(), pe.begin(), pe.end());
            }
            if (done()) return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    void pump_for(int rounds) {
        int n = 0;
        pump([&] { return ++n >= rounds; });
    }

    // Polls everyone with the host's clock standing still until `done` holds: what was sent arrives however
    // long the machine takes, and no time passes for the host meanwhile.
    bool settle(const std::function<bool()>& done) {
        const auto was = std::exchange(step, Clock::duration{});
        const bool ok = pump(done);
        step = was;
        return ok;
    }

    Player& join(std::string name, std::uint64_t data = DATA) {
        auto c = Client::join(address(), name, data);
        EXPECT_TRUE(c) << c.error().message();
        players.push_back(Player{std::move(*c), std::nullopt, {}});
        // One at a time, so that players take the slots in joining order.
        Player& p = players.back();
        pump([&] { return p.client.slot().has_value() || !of<event::Ended>(p.events).empty(); });
        return players.back();
    }

    void start(std::size_t seated) {
        ASSERT_TRUE(pump([&] {
            std::size_t n = 0;
            for (const Player& p : players)
                n += p.client.slot().has_value();
            return n == seated;
        }));
        host().start_with(lobby, std::nullopt);
        ASSERT_TRUE(pump([&] {
            for (const Player& p : players)
                if (of<event::Start>(p.events).empty() || !p.client.seat()) return false;
            return true;
        }));
    }

    // Every human plays turn t with one command from the host.
    void play(std::uint32_t t) {
        qx::sim::command::Demolish d{};
        session->send({outgoing::Input{t, {qx::sim::Command{d}}}});
        for (Player& p : players)
            p.client.send(Msg{msg::Input{t, {}}});
    }

    qx::testkit::TempDir config;
    // The host's time.
    Clock::time_point clock = Clock::time_point{} + 1h;
    Clock::duration step = 5ms;
    Lobby lobby;
    std::optional<Session> session;
    std::vector<Event> host_events;
    std::vector<Player> players;
};

TEST_F(Game, JoinStartTurnsAndChat) {
    join("Ann");
    join("Bo\aris");
    start(2);
    EXPECT_EQ(lobby.slots[1].name, "Ann");
    EXPECT_EQ(lobby.slots[2].name, "Boris");
    EXPECT_EQ(players[0].client.slot(), 1u);
    EXPECT_EQ(players[0].lobby->local, 1u);

    // The seat was stored for this user only.
    struct stat st {};
    ASSERT_EQ(::stat(seat_file()->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(load_seat()->game, host().game());

    for (std::uint32_t t = 2; t < 12; ++t)
        play(t);
    ASSERT_TRUE(pump([&] {
        return of<event::Turn>(players[0].events).size() == 10 &&
               of<event::Turn>(players[1].events).size() == 10;
    }));
    EXPECT_EQ(of<event::Turn>(host_events), of<event::Turn>(players[0].events));
    EXPECT_EQ(of<event::Turn>(host_events), of<event::Turn>(players[1].events));
    EXPECT_EQ(of<event::Turn>(host_events)[0].commands.size(), 1u);

    // Ann writes to Boris only; both see it, the host does not.
    players[0].client.send(Msg{msg::Say{1u << 2, "Hallo\nBoris"}});
    ASSERT_TRUE(pump([&] { return !of<event::Said>(players[1].events).empty(); }));
    ASSERT_TRUE(pump([&] { return !of<event::Said>(players[0].events).empty(); }));
    EXPECT_EQ(of<event::Said>(players[1].events)[0], (event::Said{1, "HalloBoris"}));
    EXPECT_TRUE(of<event::Said>(host_events).empty());
    auto said = session->say(0, "an alle?");
    EXPECT_EQ(said.size(), 1u);  // to nobody else: back to the host only
}

TEST_F(Game, RefusalsCarryTheirText) {
    join("Wrong", DATA + 1);
    ASSERT_TRUE(pump([&] { return !of<event::Ended>(players[0].events).empty(); }));
    EXPECT_EQ(of<event::Ended>(players[0].events)[0].text, TEXT_BAD_DATA);
    players.clear();
    for (const char* n : {"A", "B", "C", "D"})
        join(n);
    ASSERT_TRUE(pump([&] { return !of<event::Ended>(players[3].events).empty(); }));
    EXPECT_EQ(of<event::Ended>(players[3].events)[0].text, TEXT_FULL);
}

TEST_F(Game, ADifferingHashStopsOnlyItsSender) {
    join("Ann");
    join("Bo");
    start(2);
    for (std::uint32_t t = 2; t < 20; ++t) {
        play(t);
        // Inputs may run at most 16 turns ahead of the released ones.
        if (t % 8 == 0) {
            ASSERT_TRUE(pump([&] { return host().relay()->next() > t; }));
        }
    }
    ASSERT_TRUE(pump([&] { return host().relay()->next() >= 20; }));
    const Seat forger = *players[1].client.seat();
    // The dishonest peer reports first: the honest ones must not be blamed.
    players[1].client.send(Msg{msg::Hash{15, 999}});
    players[0].client.send(Msg{msg::Hash{15, 42}});
    auto e = session->send({outgoing::Hash{15, 42}});
    host_events.insert(host_events.end(), e.begin(), e.end());
    // Bo alone is told, and dropped; Ann hears that Bo left.
    ASSERT_TRUE(pump([&] {
        return !of<event::Ended>(players[1].events).empty() && !of<event::Left>(players[0].events).empty();
    }));
    EXPECT_EQ(of<event::Desync>(players[1].events), (std::vector<event::Desync>{{15, std::nullopt}}));
    EXPECT_EQ(of<event::Ended>(players[1].events)[0].text, TEXT_LOST);
    EXPECT_TRUE(of<event::Desync>(players[0].events).empty());
    EXPECT_EQ(of<event::Left>(players[0].events)[0].name, "Bo");
    ASSERT_EQ(of<event::Desync>(host_events).size(), 1u);
    EXPECT_EQ(of<event::Desync>(host_events)[0], (event::Desync{15, 2}));
    EXPECT_EQ(of<event::Left>(host_events)[0].name, "Bo");

    // The others play on without Bo's input.
    const std::size_t had = of<event::Turn>(players[0].events).size();
    for (std::uint32_t t = 20; t < 24; ++t) {
        session->send({outgoing::Input{t, {}}});
        players[0].client.send(Msg{msg::Input{t, {}}});
    }
    ASSERT_TRUE(pump([&] { return of<event::Turn>(players[0].events).size() >= had + 4; }));

    // Bo comes back the way every dropped player does, from the first turn.
    auto back = Client::rejoin(address(), forger, 0, DATA);
    ASSERT_TRUE(back);
    players.push_back(Player{std::move(*back), std::nullopt, {}});
    ASSERT_TRUE(pump([&] { return !of<event::Resume>(players.back().events).empty(); }));
    EXPECT_EQ(of<event::Resume>(players.back().events)[0].turns.front().first, 0u);
    EXPECT_EQ(of<event::Resume>(players.back().events)[0].turns.size(), 24u);
    EXPECT_EQ(of<event::Back>(host_events)[0].name, "Bo");
    ASSERT_TRUE(pump([&] { return !of<event::Back>(players[0].events).empty(); }));
    EXPECT_EQ(of<event::Back>(players[0].events)[0].name, "Bo");
}

// A save larger than a client's frame travels in pieces, at the start and on a return, while the others
// play on; a return that cannot be carried at all is refused and never holds the turns back.
TEST_F(Game, SavesLargerThanAFrameArriveWholeAndAReturnNeverFreezesTheGame) {
    // Megabytes through the sanitizers may take longer than the fixture's short silence limit.
    reopen(60s);
    join("Ann");
    join("Bo");
    ASSERT_TRUE(pump([&] { return players[1].client.slot().has_value(); }));
    // 7,000,000 bytes: 9,333,336 characters of base64, more than a client's frame holds.
    std::vector<std::uint8_t> save(7'000'000);
    for (std::size_t i = 0; i < save.size(); ++i)
        save[i] = static_cast<std::uint8_t>(i * 2654435761u >> 13);
    host().start_with(lobby, save);
    ASSERT_TRUE(pump([&] {
        return !of<event::StartSaved>(players[0].events).empty() &&
               !of<event::StartSaved>(players[1].events).empty() && players[1].client.seat();
    }));
    EXPECT_TRUE(of<event::StartSaved>(players[0].events)[0].save == save);
    EXPECT_TRUE(of<event::StartSaved>(players[1].events)[0].save == save);
    EXPECT_TRUE(of<event::Ended>(players[0].events).empty());

    for (std::uint32_t t = 2; t < 6; ++t)
        play(t);
    ASSERT_TRUE(pump([&] { return host().relay()->next() == 6; }));
    const Seat seat = *players[0].client.seat();
    players[0].client.sever();
    ASSERT_TRUE(pump([&] { return !of<event::Left>(host_events).empty(); }));

    // Ann comes back from the first turn and gets the save with every turn; Bo plays on meanwhile.
    auto back = Client::rejoin(address(), seat, 0, DATA);
    ASSERT_TRUE(back);
    players.push_back(Player{std::move(*back), std::nullopt, {}});
    const auto ann = [&]() -> Player& { return players.back(); };
    ASSERT_TRUE(pump([&] { return !of<event::Resume>(ann().events).empty(); }));
    const event::Resume resume = of<event::Resume>(ann().events)[0];
    EXPECT_TRUE(resume.save == save);
    ASSERT_EQ(resume.turns.size(), 6u);
    EXPECT_EQ(resume.turns.front().first, 0u);
    EXPECT_EQ(host().relay()->slots().at(1), 8u);
    for (std::uint32_t t = 6; t < 10; ++t) {
        session->send({outgoing::Input{t, {}}});
        players[1].client.send(Msg{msg::Input{t, {}}});
        if (t >= 8) ann().client.send(Msg{msg::Input{t, {}}});
    }
    ASSERT_TRUE(pump([&] { return of<event::Turn>(ann().events).size() == 4; }));

    // A return whose turns alone overflow a frame (three turns of 600,000 units sent each) is refused; the
    // slot stays out of the relay and the next turns are released without it.
    ann().client.sever();
    ASSERT_TRUE(pump([&] { return of<event::Left>(host_events).size() == 2; }));
    qx::sim::command::Send huge{};
    huge.veskers.assign(600'000, 65'535);
    for (std::uint32_t t = 10; t < 13; ++t) {
        session->send({outgoing::Input{t, {qx::sim::Command{huge}}}});
        players[1].client.send(Msg{msg::Input{t, {}}});
    }
    ASSERT_TRUE(pump([&] { return host().relay()->next() == 13; }));
    auto refused = Client::rejoin(address(), seat, 10, DATA);
    ASSERT_TRUE(refused);
    players.push_back(Player{std::move(*refused), std::nullopt, {}});
    ASSERT_TRUE(pump([&] { return !of<event::Ended>(players.back().events).empty(); }));
    EXPECT_EQ(of<event::Ended>(players.back().events)[0].text, TEXT_RUNNING);
    EXPECT_FALSE(host().relay()->slots().contains(1));
    const std::size_t had = of<event::Turn>(players[1].events).size();
    for (std::uint32_t t = 13; t < 15; ++t) {
        session->send({outgoing::Input{t, {}}});
        players[1].client.send(Msg{msg::Input{t, {}}});
    }
    ASSERT_TRUE(pump([&] { return of<event::Turn>(players[1].events).size() == had + 2; }));
}

TEST_F(Game, KickInAGameFreesTheTurnsAndTheSeat) {
    join("Ann");
    join("Bo");
    start(2);
    const Seat kicked = *players[1].client.seat();
    // Turn 2 waits only for Bo; the kick releases it, to the host's own game too.
    auto sent = session->send({outgoing::Input{2, {}}});
    host_events.insert(host_events.end(), sent.begin(), sent.end());
    players[0].client.send(Msg{msg::Input{2, {}}});
    ASSERT_TRUE(pump(
        [&] { return host().relay()->inputs().contains(2) && host().relay()->inputs().at(2).size() == 2; }));
    EXPECT_TRUE(of<event::Turn>(host_events).empty());
    host().kick(lobby, 2);
    ASSERT_TRUE(pump([&] { return !of<event::Ended>(players[1].events).empty(); }));
    EXPECT_EQ(of<event::Ended>(players[1].events)[0].text, TEXT_KICKED);
    ASSERT_TRUE(pump([&] { return !of<event::Turn>(players[0].events).empty(); }));
    ASSERT_EQ(of<event::Turn>(host_events).size(), 1u);
    EXPECT_EQ(of<event::Turn>(host_events)[0].turn, 2u);
    EXPECT_EQ(of<event::Left>(host_events).size(), 1u);
    // Its old seat is worthless now.
    auto back = Client::rejoin(address(), kicked, 0, DATA);
    ASSERT_TRUE(back);
    players.push_back(Player{std::move(*back), std::nullopt, {}});
    ASSERT_TRUE(pump([&] { return !of<event::Ended>(players.back().events).empty(); }));
    EXPECT_EQ(of<event::Ended>(players.back().events)[0].text, TEXT_RUNNING);
}

TEST_F(Game, RejoinAfterALongGameCarriesTheSavePoint) {
    join("Ann");
    start(1);
    const Seat seat = *players[0].client.seat();
    const Address joined = players[0].client.address();
    // 25,000 turns (50,000 ticks), with the host's save point near the end.
    for (std::uint32_t t = 2; t < 25'002; ++t) {
        host().relay()->input(0, t, {});
        host().relay()->input(1, t, {});
    }
    host().relay()->complete();
    ASSERT_EQ(host().relay()->next(), 25'002u);
    host().save_point(24'992, std::vector<std::uint8_t>(1000, 7));

    players[0].client.sever();
    ASSERT_TRUE(pump([&] { return !of<event::Left>(host_events).empty(); }));
    EXPECT_EQ(of<event::Left>(host_events)[0].name, "Ann");

    // Wrong fingerprint, then the host player's own seat: refused.
    for (auto [s, data, text] : {std::tuple{seat, DATA + 1, TEXT_BAD_DATA},
                                 std::tuple{Seat{seat.game, host().tokens()[0]}, DATA, TEXT_RUNNING}}) {
        auto c = Client::rejoin(joined, s, 0, data);
        ASSERT_TRUE(c);
        players.push_back(Player{std::move(*c), std::nullopt, {}});
        ASSERT_TRUE(pump([&] { return !of<event::Ended>(players.back().events).empty(); }));
        EXPECT_EQ(of<event::Ended>(players.back().events)[0].text, text);
    }

    auto back = Client::rejoin(joined, seat, 100, DATA);
    ASSERT_TRUE(back);
    players.push_back(Player{std::move(*back), std::nullopt, {}});
    Player& p = players.back();
    ASSERT_TRUE(pump([&] { return !of<event::Resume>(p.events).empty(); }));
    const auto resume = of<event::Resume>(p.events)[0];
    ASSERT_TRUE(resume.save);
    EXPECT_EQ(resume.save->size(), 1000u);
    ASSERT_EQ(resume.turns.size(), 10u);
    EXPECT_EQ(resume.turns.front().first, 24'992u);
    EXPECT_EQ(p.client.slot(), 1u);
    EXPECT_EQ(of<event::Back>(host_events)[0].name, "Ann");
    EXPECT_EQ(host().relay()->slots().at(1), 25'004u);
}

TEST_F(Game, GarbageAndSilenceAreDroppedAlone) {
    join("Ann");
    join("Bo");
    start(2);
    // A third connection sends a frame that is no message; a seated one goes silent.
    auto raw = TcpStream::connect(address(), 1s);
    ASSERT_TRUE(raw);
    const std::uint8_t junk[] = {0, 0, 0, 5, 'x', 'y', 'z', '{', '['};
    ASSERT_TRUE(raw->write_all(junk));
    for (std::uint32_t t = 2; t < 4; ++t) {
        session->send({outgoing::Input{t, {}}});
        players[0].client.send(Msg{msg::Input{t, {}}});
    }
    const std::uint64_t sent = host().sent();
    EXPECT_GT(sent, 0u);
    // Bo says nothing for longer than the silence limit and is dropped; Ann's turns go on.
    ASSERT_TRUE(pump([&] {
        players[0].client.send(Msg{msg::Hash{0, 0}});  // keeps Ann heard
        return !of<event::Left>(host_events).empty();
    }));
    EXPECT_EQ(of<event::Left>(host_events)[0].name, "Bo");
    ASSERT_TRUE(pump([&] { return of<event::Turn>(players[0].events).size() == 2; }));
    EXPECT_EQ(host().peers().size(), 1u);
    // What went to Bo still counts.
    EXPECT_GT(host().sent(), sent);
}

// One peer's burst must cost only that peer its place: each lobby action once went out as a whole lobby to
// everyone, each chat line to every recipient, and the others' queues overflowed.
TEST_F(Game, ABurstInTheLobbyCutsOnlyItsSender) {
    join("Ann");
    const struct {
        const char* what;
        Msg message;
    } floods[] = {
        {"ready toggles", Msg{msg::Act{lobby_act::Ready{}}}},
        {"chat lines", Msg{msg::Act{lobby_act::Chat{std::string(40, 'x')}}}},
    };
    for (const auto& f : floods) {
        auto raw = TcpStream::connect(address(), 1s);
        ASSERT_TRUE(raw);
        write(*raw, {Msg{msg::Hello{PROTOCOL_VERSION, "Flut", DATA}}});
        ASSERT_TRUE(pump([&] { return lobby.slots[2].kind.human(); })) << f.what;
        write(*raw, std::vector<Msg>(1000, f.message));
        // Time for the burst to arrive before the host looks.
        std::this_thread::sleep_for(200ms);
        ASSERT_TRUE(pump([&] { return lobby.slots[2].kind.open(); })) << f.what;
        EXPECT_TRUE(of<event::Ended>(players[0].events).empty()) << f.what;
    }
    // Ann is still seated and heard.
    players[0].client.send(Msg{msg::Act{lobby_act::Ready{}}});
    ASSERT_TRUE(pump([&] { return players[0].lobby->slots[1].ready; }));
    EXPECT_TRUE(lobby.slots[1].ready);
    EXPECT_EQ(host().peers().size(), 1u);
}

TEST_F(Game, AChatBurstInAGameCutsOnlyItsSender) {
    join("Ann");
    auto raw = TcpStream::connect(address(), 1s);
    ASSERT_TRUE(raw);
    write(*raw, {Msg{msg::Hello{PROTOCOL_VERSION, "Flut", DATA}}});
    ASSERT_TRUE(pump([&] { return lobby.slots[2].kind.human(); }));
    start(1);
    write(*raw, std::vector<Msg>(1000, Msg{msg::Say{~0u, std::string(40, 'x')}}));
    std::this_thread::sleep_for(200ms);
    ASSERT_TRUE(pump([&] { return !of<event::Left>(host_events).empty(); }));
    EXPECT_EQ(of<event::Left>(host_events)[0].name, "Flut");
    // The game goes on for the others, without waiting for the one cut off.
    play(2);
    ASSERT_TRUE(pump([&] { return !of<event::Turn>(players[0].events).empty(); }));
    EXPECT_TRUE(of<event::Ended>(players[0].events).empty());
    EXPECT_LT(of<event::Said>(players[0].events).size(), 1000u);
}

// Only the script events of a player's interface come from a player; a peer sending others is cut off and
// its input is not played.
TEST_F(Game, ForeignScriptEventsCutTheirSender) {
    join("Ann");
    join("Bo");
    start(2);
    using qx::sim::command::ScriptEvent;
    session->send({outgoing::Input{2, {}}});
    players[0].client.send(Msg{msg::Input{2, {qx::sim::Command{ScriptEvent{1, 7, {}}}}}});
    players[1].client.send(Msg{msg::Input{2, {qx::sim::Command{ScriptEvent{2, 3, {}}}}}});
    ASSERT_TRUE(pump([&] { return !of<event::Turn>(players[0].events).empty(); }));
    ASSERT_EQ(of<event::Left>(host_events).size(), 1u);
    EXPECT_EQ(of<event::Left>(host_events)[0].name, "Bo");
    const auto turn = of<event::Turn>(players[0].events)[0];
    ASSERT_EQ(turn.commands.size(), 1u);
    EXPECT_EQ(std::get<ScriptEvent>(turn.commands[0]).event, 7);
}

// Every list a command carries counts against the bound, whatever its kind: veskers and vehicles together.
TEST_F(Game, CommandsListingTooMuchCutTheirSender) {
    join("Ann");
    join("Bo");
    join("Cy");
    start(3);
    namespace command = qx::sim::command;
    const auto ids = [](std::size_t n) { return std::vector<std::uint32_t>(n, 7); };
    session->send({outgoing::Input{2, {}}});
    players[0].client.send(
        Msg{msg::Input{2, {qx::sim::Command{command::Send{1, ids(COMMAND_LIST), {}, false}}}}});
    players[1].client.send(Msg{msg::Input{2, {qx::sim::Command{command::ConvertSpecialists{2, ids(501)}}}}});
    players[2].client.send(
        Msg{msg::Input{2, {qx::sim::Command{command::Waypoint{3, ids(300), ids(201), {}}}}}});
    ASSERT_TRUE(pump([&] { return !of<event::Turn>(players[0].events).empty(); }));
    std::vector<std::string> left;
    for (const event::Left& l : of<event::Left>(host_events))
        left.push_back(l.name);
    std::ranges::sort(left);
    EXPECT_EQ(left, (std::vector<std::string>{"Bo", "Cy"}));
    const auto turn = of<event::Turn>(players[0].events)[0];
    ASSERT_EQ(turn.commands.size(), 1u);
    EXPECT_EQ(std::get<command::Send>(turn.commands[0]).veskers.size(), COMMAND_LIST);
}

// Connections that never say who they are, all from one machine, leave room for the others.
TEST_F(Game, HeldWaitingPlacesOfOneAddressLeaveRoomForAJoin) {
    constexpr std::uint32_t OTHER = 0x7F000002u;  // 127.0.0.2
    std::vector<Socket> held;
    for (std::size_t i = 0; i < WAITING_LIMIT; ++i) {
        auto s = connect_from(OTHER, address());
        if (!s) GTEST_SKIP() << "no second loopback address";
        held.push_back(std::move(*s));
    }
    pump_for(20);
    EXPECT_EQ(host().peers().size(), WAITING_PER_ADDRESS);
    Player& ann = join("Ann");
    EXPECT_EQ(ann.client.slot(), 1u);
    EXPECT_TRUE(of<event::Ended>(ann.events).empty());
}

// Whatever else a guest sends, an old hash as a keep-alive included, the turn its missing input holds up
// is held only for the silence limit; then the guest is dropped and the others play on.
TEST_F(Game, AGuestWhoseInputHoldsUpATurnIsDroppedWhateverElseItSends) {
    join("Ann");
    join("Bo");
    start(2);
    for (std::uint32_t t = 2; t < 6; ++t)
        play(t);
    ASSERT_TRUE(pump([&] { return of<event::Turn>(players[0].events).size() == 4; }));
    for (std::uint32_t t = 6; t < 8; ++t) {
        session->send({outgoing::Input{t, {}}});
        players[0].client.send(Msg{msg::Input{t, {}}});
    }
    ASSERT_TRUE(pump([&] {
        players[1].client.send(Msg{msg::Hash{0, 0}});
        players[0].client.send(Msg{msg::Hash{0, 0}});
        return !of<event::Left>(host_events).empty();
    }));
    EXPECT_EQ(of<event::Left>(host_events)[0].name, "Bo");
    ASSERT_TRUE(pump([&] { return of<event::Turn>(players[0].events).size() == 6; }));
    EXPECT_TRUE(of<event::Ended>(players[0].events).empty());
    ASSERT_EQ(of<event::Left>(players[0].events).size(), 1u);
    EXPECT_EQ(of<event::Left>(players[0].events)[0].name, "Bo");
}

// Ann alone with the host, played by the test round by round on the host's clock.
class Holding : public Game {
  protected:
    enum class Ann { Plays, Holds, Quiet };

    // One round of everyone: the host gives its input ahead; Ann hers well ahead while she plays, only an old
    // hash while she holds the game up, nothing while she is quiet. Her events of the round.
    std::vector<Event> round(Ann ann) {
        // (Alone in the game, the host releases each turn as it gives its input.)
        for (const std::uint32_t upto = host().relay()->next() + INPUT_LEAD; host_input <= upto;)
            session->send({outgoing::Input{host_input++, {}}});
        if (ann == Ann::Plays) {
            ann_input = std::max(ann_input, host().relay()->next());
            for (const std::uint32_t upto = host().relay()->next() + 8; ann_input <= upto; ++ann_input)
                players[0].client.send(Msg{msg::Input{ann_input, {}}});
            // Her input is in before the host's time moves on: the game then waits for the host's alone.
            EXPECT_TRUE(settle([&] { return host().relay()->next() == host_input; }));
        }
        if (ann == Ann::Holds) players[0].client.send(Msg{msg::Hash{0, 0}});
        pump_for(1);
        std::this_thread::sleep_for(2ms);
        return std::exchange(players[0].events, {});
    }

    // Ann holds the game up until the host drops her: the host's time of the drop.
    Clock::time_point hold() {
        const std::size_t left = of<event::Left>(host_events).size();
        for (int i = 0; i < 2000 && of<event::Left>(host_events).size() == left; ++i)
            round(Ann::Holds);
        EXPECT_EQ(of<event::Left>(host_events).size(), left + 1);
        return clock;
    }

    // Whether a return of Ann's at the host's time `at` is taken; the clock stands still meanwhile.
    bool returns_at(Clock::time_point at) {
        clock = at;
        const auto was = std::exchange(step, Clock::duration{});
        auto c = Client::rejoin(address(), seat, 0, DATA);
        EXPECT_TRUE(c);
        if (!c) return false;
        players[0] = Player{std::move(*c), std::nullopt, {}};
        bool taken = false, answered = false;
        for (int i = 0; i < 400 && !answered; ++i) {
            const auto events = round(Ann::Quiet);
            taken = taken || !of<event::Resume>(events).empty();
            answered = taken || !of<event::Ended>(events).empty();
        }
        EXPECT_TRUE(answered);
        step = was;
        return taken;
    }

    void begin(HostOptions options) {
        reopen(options);
        join("Ann");
        start(1);
        seat = *players[0].client.seat();
    }

    Seat seat;
    std::uint32_t host_input = FIRST_RELAYED_TURN, ann_input = FIRST_RELAYED_TURN;
};

// A seat dropped for holding the game up may come back only after a wait: the first wait after its first
// drops, twice as long after each drop past those, and the first wait again once it has played properly for a
// while. Its returns meanwhile are closed unanswered; the others hear of each hold once when it leaves and
// once when it is back.
TEST_F(Holding, ASeatThatKeepsHoldingTheGameWaitsLongerEachTime) {
    constexpr auto WAIT = 400ms;
    HostOptions options;
    options.silence = 200ms;
    options.hold_grace = 0ms;
    options.hold_wait = WAIT;
    options.hold_forgiven = 3 * WAIT;
    begin(options);
    const struct {
        const char* what;
        Clock::duration wait;
        // Proper play before the hold, long enough for the host to forgive the holds and to give back a
        // return.
        bool plays_first;
    } cases[] = {
        {"first drop", WAIT, false},
        {"second drop, right after the first return", WAIT, false},
        {"third drop", 2 * WAIT, false},
        {"after proper play", WAIT, true},
    };
    for (const auto& c : cases) {
        if (c.plays_first) {
            step = 50ms;
            const auto back = clock;
            while (clock - back < RETURN_EVERY + 3 * WAIT)
                round(Ann::Plays);
            step = 5ms;
        }
        const auto dropped = hold();
        EXPECT_FALSE(returns_at(dropped + c.wait - 1ms)) << c.what;
        EXPECT_TRUE(returns_at(dropped + c.wait)) << c.what;
    }
    EXPECT_EQ(of<event::Left>(host_events).size(), 4u);
    EXPECT_EQ(of<event::Back>(host_events).size(), 4u);
}

// A guest whose link stalls now and then is dropped for holding the game up, but finds its seat again within
// the 30 s its client tries to come back (it starts after hearing nothing from the host for 10 s), the second
// time within five minutes as well. The host's own limits, on its clock.
TEST_F(Holding, AnHonestGuestWhoseLinkStallsTwiceInFiveMinutesReturns) {
    constexpr auto HOST_SILENT = 10s, TRIES = 30s, TRY_EVERY = 2s;
    HostOptions options;
    options.silence = SILENCE_LIMIT;
    begin(options);
    for (int stall = 0; stall < 2; ++stall) {
        // Four minutes of proper play (the clock jumps while the turn waits for the host's own input).
        step = 250ms;
        for (int i = 0; i < 20; ++i)
            round(Ann::Plays);
        // (Every turn the host gave is out: the game waits for the host's own input, and nobody holds it.)
        clock += 4min;
        for (int i = 0; i < 20; ++i)
            round(Ann::Plays);
        // The link stalls: nothing of Ann's arrives.
        const auto stalled = clock;
        step = 250ms;
        const auto dropped = hold();
        EXPECT_LE(dropped - stalled, SILENCE_LIMIT + HOLD_GRACE + 2s) << stall;
        // Its last try before it gives up.
        const auto last_try = stalled + HOST_SILENT + TRIES - TRY_EVERY;
        ASSERT_GT(last_try, dropped) << stall;
        step = 5ms;
        EXPECT_TRUE(returns_at(last_try)) << stall;
    }
    EXPECT_EQ(of<event::Back>(host_events).size(), 2u);
}

// A guest that sends each input at 80 % of the limit after the turn before went out once held the game as
// long as it liked: the host counts its holding over a window and drops it within twice the limit. Meanwhile
// everyone is told whom the game waits for.
TEST_F(Game, AGuestSendingEachInputJustBeforeTheLimitIsDropped) {
    constexpr auto LIMIT = 2s;
    HostOptions options;
    options.silence = LIMIT;
    options.hold_grace = 100ms;
    options.wait_notice = 400ms;
    reopen(options);
    join("Ann");
    join("Bo");
    start(2);
    step = 20ms;
    std::uint32_t ahead = FIRST_RELAYED_TURN, bo_input = FIRST_RELAYED_TURN;
    std::uint32_t seen = host().relay()->next();
    auto released = clock;
    const auto began = clock;
    for (int i = 0; i < 2000 && of<event::Left>(host_events).empty(); ++i) {
        const std::uint32_t next = host().relay()->next();
        if (next != seen) {
            seen = next;
            released = clock;
        }
        for (; ahead <= next + 8; ++ahead) {
            session->send({outgoing::Input{ahead, {}}});
            players[0].client.send(Msg{msg::Input{ahead, {}}});
        }
        // Ann's input is in before the host's time moves on: only Bo holds the game.
        ASSERT_TRUE(settle([&] {
            const auto in = host().relay()->inputs().find(host().relay()->next());
            return in == host().relay()->inputs().end() || in->second.contains(1);
        }));
        if (bo_input <= next && clock - released >= LIMIT * 8 / 10) {
            players[1].client.send(Msg{msg::Input{bo_input++, {}}});
            // Taken before the host's time moves on, as a peer's input 80 % into the limit would be.
            ASSERT_TRUE(settle([&] { return host().relay()->next() > next; }));
        }
        pump_for(1);
    }
    ASSERT_FALSE(of<event::Left>(host_events).empty()) << "never dropped; turns released: " << seen;
    EXPECT_EQ(of<event::Left>(host_events)[0].name, "Bo");
    EXPECT_LE(clock - began, 2 * LIMIT);
    EXPECT_GT(bo_input, FIRST_RELAYED_TURN) << "it never sent an input";
    // Ann and the host heard whom they waited for before Bo went.
    const std::vector<std::uint64_t> bo{2};
    const auto told = [&](const std::vector<Event>& events) {
        for (const Event& e : events) {
            if (const auto* w = std::get_if<event::Waiting>(&e); w && w->slots == bo) return true;
            if (std::holds_alternative<event::Left>(e)) return false;
        }
        return false;
    };
    EXPECT_TRUE(told(host_events));
    ASSERT_TRUE(pump([&] { return !of<event::Left>(players[0].events).empty(); }));
    EXPECT_TRUE(told(players[0].events));
}

// The host's game and two guests turn by turn on the host's clock, with the host's own limits. Each peer
// runs a released turn `own` after it went out and the peer ran the turn before (a turn's time at the game's
// pace, or none for a game that runs as fast as its turns come) and then gives its input for two turns
// later; Ann does so a little after the host. Bo does the same `lag` after the host, or, when `every` is
// set, sends each input only that long after the turn before it went out.
class Pace : public Game {
  protected:
    struct Peer {
        Clock::duration own{};
        Clock::duration lag{};
        std::optional<Clock::duration> every;
        std::uint32_t ran = 0;  // the next turn it runs
        Clock::time_point done{};
    };
    struct Seen {
        std::optional<Clock::time_point> named;  // when the host, and when Ann, first named Bo alone
        std::optional<Clock::time_point> ann_named;
        std::optional<Clock::time_point> left;  // when the host dropped Bo
        bool anyone_named = false;              // the host named anybody
    };

    // When `p` gives its next input, once the turn it waits for is out; none before.
    std::optional<Clock::time_point> due(const Peer& p) const {
        if (p.every) {
            const auto before = released.find(p.ran + FIRST_RELAYED_TURN - 1);
            if (before == released.end()) return std::nullopt;
            return before->second + *p.every;
        }
        const auto out = released.find(p.ran);
        if (out == released.end()) return std::nullopt;
        return std::max(out->second + p.lag, p.done) + p.own;
    }
    // `p` gives its next input at the host's present time; the turn it is for.
    std::uint32_t act(Peer& p) {
        const std::uint32_t turn = p.every ? p.ran + FIRST_RELAYED_TURN : p.ran + INPUT_LEAD;
        p.done = clock;
        ++p.ran;
        return turn;
    }
    // Polls the host with its clock standing still until `done`, and everyone once more; notes what it saw.
    void look(
        Seen& seen, const std::function<bool()>& done = [] { return true; }) {
        for (int i = 0; i < 100'000; ++i) {
            note(host().poll(lobby), seen);
            if (done()) break;
            std::this_thread::sleep_for(50us);
        }
        // Once the host has named Bo, Ann's notice is on its way over the socket: wait for it (real time, the
        // host's clock standing still), so that a busy machine does not move it to a later frame.
        const bool notice_due = seen.named && !seen.ann_named;
        for (int i = 0; i < (notice_due ? 100'000 : 1); ++i) {
            for (Player& p : players)
                for (const Event& e : p.client.poll(p.lobby))
                    if (const auto* w = std::get_if<event::Waiting>(&e);
                        &p == &players[0] && w && w->slots == std::vector<std::uint64_t>{2} &&
                        !seen.ann_named)
                        seen.ann_named = clock;
            if (seen.ann_named) break;
            if (notice_due) std::this_thread::sleep_for(50us);
        }
        while (observed < host().relay()->next())
            released[observed++] = clock;
    }
    void note(const std::vector<Event>& events, Seen& seen) {
        for (const Event& e : events) {
            if (const auto* w = std::get_if<event::Waiting>(&e)) {
                seen.anyone_named = seen.anyone_named || !w->slots.empty();
                if (w->slots == std::vector<std::uint64_t>{2} && !seen.named) seen.named = clock;
            }
            if (const auto* l = std::get_if<event::Left>(&e); l && l->name == "Bo" && !seen.left)
                seen.left = clock;
        }
    }

    // Plays from the start for `length` of the host's time, or until Bo is dropped.
    Seen run(Peer host_game, Peer ann, Peer bo, Clock::duration length) {
        players.clear();
        host_events.clear();
        lobby = empty_lobby();
        reopen(HostOptions{});
        join("Ann");
        join("Bo");
        start(2);
        if (::testing::Test::HasFatalFailure()) return {};
        released.clear();
        released[0] = released[1] = clock;
        observed = FIRST_RELAYED_TURN;
        Seen seen;
        const auto began = clock;
        while (clock - began < length && !seen.left) {
            // The next thing anyone does, or the host's next frame.
            Clock::time_point at = clock + 50ms;
            for (const Peer* p : {&host_game, &ann, &bo})
                if (const auto d = due(*p)) at = std::min(at, std::max(*d, clock));
            clock = at;
            for (bool acted = true; acted && !seen.left;) {
                acted = false;
                if (const auto d = due(host_game); d && *d <= clock) {
                    note(session->send({outgoing::Input{act(host_game), {}}}), seen);
                    acted = true;
                }
                for (auto [p, slot] : {std::pair{&ann, 1u}, std::pair{&bo, 2u}}) {
                    const auto d = due(*p);
                    if (!d || *d > clock) continue;
                    const std::uint32_t turn = act(*p);
                    players[slot - 1].client.send(Msg{msg::Input{turn, {}}});
                    // Taken before the host's time moves on.
                    look(seen, [&] {
                        const auto in = host().relay()->inputs().find(turn);
                        return host().relay()->next() > turn ||
                               (in != host().relay()->inputs().end() &&
                                in->second.contains(static_cast<std::uint8_t>(slot)));
                    });
                    acted = true;
                }
                look(seen);
            }
        }
        return seen;
    }

    std::map<std::uint32_t, Clock::time_point> released;
    std::uint32_t observed = FIRST_RELAYED_TURN;
};

// A seat that sends each input a while after the turn before went out holds the whole game to its speed. Once
// the game runs under half its pace for a few seconds, everyone is told whom it waits for; a seat that holds
// it so is dropped within two hold windows. A seat as fast as the game, or a little slower than its pace, is
// neither named nor dropped, however long the game runs: its waits cost the game nothing, or too little.
TEST_F(Pace, ASeatThatSlowsTheGameIsNamedAndDropped) {
    constexpr Clock::duration FAST{}, PACED = TURN_PACE;
    const struct {
        const char* name;
        Clock::duration own;  // the host's and Ann's time for a turn
        Clock::duration lag;  // Bo after the host, when he plays along
        std::optional<Clock::duration> every;
        Clock::duration length;
        bool slows;
    } cases[] = {
        {"0.6 s a turn, a game as fast as its turns", FAST, {}, 600ms, 10min, true},
        {"0.45 s a turn, a game at its pace", PACED, {}, 450ms, 10min, true},
        {"0.17 s a turn, a game at its pace", PACED, {}, 170ms, 2min, false},
        {"100 ms behind a game at its pace", PACED, 100ms, std::nullopt, 2min, false},
        {"50 ms behind a game as fast as its turns", FAST, 50ms, std::nullopt, 1min, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto began = clock;
        const Seen seen = run(Peer{c.own, {}, std::nullopt}, Peer{c.own, 10ms, std::nullopt},
                              Peer{c.own, c.lag, c.every}, c.length);
        const auto after = [&](const std::optional<Clock::time_point>& at) {
            return at ? std::chrono::duration_cast<std::chrono::milliseconds>(*at - began).count() : -1;
        };
        if (c.slows) {
            ASSERT_TRUE(seen.named) << "never named";
            EXPECT_LE(*seen.named - began, WAIT_NOTICE + 2s) << after(seen.named);
            ASSERT_TRUE(seen.ann_named) << "Ann never told";
            EXPECT_LE(*seen.ann_named - began, WAIT_NOTICE + 2s) << after(seen.ann_named);
            ASSERT_TRUE(seen.left) << "never dropped";
            EXPECT_GE(*seen.left - began, SILENCE_LIMIT) << after(seen.left);
            EXPECT_LE(*seen.left - began, 2 * HOLD_WINDOW) << after(seen.left);
        } else {
            EXPECT_FALSE(seen.anyone_named) << after(seen.named);
            EXPECT_FALSE(seen.left) << after(seen.left);
            EXPECT_GE(static_cast<std::int64_t>(observed), (c.length / TURN_PACE) / 2)
                << "the game did not keep up";
        }
    }
}

// Eight machines that join and close again keep no place taken: each leave soon after a join costs the
// machine a wait that grows before it is seated again, and the others get the lobby a few times a second
// however fast places change hands. A real guest finds the open place within a second.
TEST_F(Game, JoinAndCloseChurnKeepsNoPlaceTaken) {
    constexpr std::uint32_t FIRST = 0x7F000002u;  // 127.0.0.2
    constexpr std::uint32_t MACHINES = 8;
    join("Ann");
    join("Bo");
    ASSERT_TRUE(lobby.slots[3].kind.open());
    step = 50ms;
    const auto hello = *frame(Msg{msg::Hello{PROTOCOL_VERSION, "Kommt", DATA}});
    // Each machine joins in one round and closes in the next, turn about.
    std::vector<std::optional<Socket>> churn(MACHINES);
    int rounds = 0;
    const auto churn_round = [&] {
        for (std::uint32_t m = 0; m < MACHINES; ++m) {
            if ((rounds + m) % 2 != 0) continue;
            if (churn[m]) {
                churn[m].reset();
                continue;
            }
            auto s = connect_from(FIRST + m, address());
            if (!s) return false;
            if (::send(s->fd, hello->data(), hello->size(), MSG_NOSIGNAL) !=
                static_cast<ssize_t>(hello->size()))
                return false;
            churn[m] = std::move(*s);
        }
        ++rounds;
        return true;
    };
    if (!churn_round()) GTEST_SKIP() << "no second loopback address";
    const auto changed = [&] { return of<event::Changed>(players[0].events).size(); };
    const std::size_t before = changed();
    // Ten seconds of churn on the host's clock.
    constexpr int ROUNDS = 200;
    int n = 0;
    bool failed = false;
    std::size_t taken = 0;
    pump([&] {
        taken += lobby.slots[3].kind.human();
        failed = !churn_round();
        return failed || ++n >= ROUNDS;
    });
    ASSERT_FALSE(failed);
    ASSERT_EQ(n, ROUNDS);
    // At most one lobby every LOBBY_EVERY (four a second), and a few more for the end of the last round.
    EXPECT_LE(changed() - before, 10u * 4 + 4);
    // The machines held the place in few of the rounds: most of the time it is open.
    EXPECT_LE(taken, static_cast<std::size_t>(ROUNDS / 2));

    auto cy = Client::join(address(), "Cy", DATA);
    ASSERT_TRUE(cy);
    players.push_back(Player{std::move(*cy), std::nullopt, {}});
    const auto asked = clock;
    int tries = 1;
    pump([&] {
        Player& p = players.back();
        if (!of<event::Ended>(p.events).empty() && clock - asked < 1s) {
            // Told the game is full: a player tries again.
            auto again = Client::join(address(), "Cy", DATA);
            if (again) players.back() = Player{std::move(*again), std::nullopt, {}};
            ++tries;
        }
        churn_round();
        return p.client.slot().has_value() || clock - asked >= 1s;
    });
    EXPECT_TRUE(players.back().client.slot().has_value()) << tries << " tries";
    EXPECT_LE(clock - asked, 1s);
}

// Every line of the host names a seat as the players count them: the second slot is "Platz 2" in each.
TEST_F(Game, EveryLineNamesASeatTheSameWay) {
    reopen(60s);
    join("Ann");
    start(1);
    const Seat seat = *players[0].client.seat();
    ::testing::internal::CaptureStderr();
    for (std::uint32_t t = 2; t < 18; ++t)
        play(t);
    ASSERT_TRUE(pump([&] { return host().relay()->next() == 18; }));
    // A hash that differs: Ann is dropped and comes back.
    players[0].client.send(Msg{msg::Hash{15, 1}});
    session->send({outgoing::Hash{15, 2}});
    ASSERT_TRUE(pump([&] { return !of<event::Left>(host_events).empty(); }));
    auto back = Client::rejoin(address(), seat, 0, DATA);
    ASSERT_TRUE(back);
    players[0] = Player{std::move(*back), std::nullopt, {}};
    ASSERT_TRUE(pump([&] { return !of<event::Resume>(players[0].events).empty(); }));
    // Then input past the limits.
    players[0].client.send(
        Msg{msg::Input{18, CommandList(65, qx::sim::Command{qx::sim::command::Demolish{}})}});
    ASSERT_TRUE(pump([&] { return of<event::Left>(host_events).size() == 2; }));
    const std::string lines = ::testing::internal::GetCapturedStderr();
    std::size_t named = 0;
    for (std::size_t at = lines.find("Platz "); at != std::string::npos; at = lines.find("Platz ", at + 1)) {
        ++named;
        const std::size_t end = lines.find('\n', at);
        EXPECT_EQ(lines.compare(at, 8, "Platz 2 "), 0) << lines.substr(at, end - at);
    }
    EXPECT_GE(named, 3u) << lines;
}

// Connections from 40 other machines that never say a word, held and opened again as soon as the host
// closes them: a real player still joins, and comes back, within a few polls.
TEST_F(Game, ACrowdOfSilentConnectionsKeepsNoJoinOrReturnOut) {
    constexpr std::uint32_t FIRST = 0x7F000002u;  // 127.0.0.2
    constexpr std::uint32_t MACHINES = 40;
    constexpr int POLLS = 40;
    struct Held {
        std::uint32_t ip;
        Socket socket;
    };
    std::vector<Held> crowd;
    for (std::uint32_t m = 0; m < MACHINES; ++m) {
        for (std::size_t i = 0; i < WAITING_PER_ADDRESS; ++i) {
            auto s = connect_from(FIRST + m, address());
            if (!s) GTEST_SKIP() << "no second loopback address";
            crowd.push_back(Held{FIRST + m, std::move(*s)});
        }
    }
    // Every socket the host closed is opened again from the same machine.
    const auto refill = [&] {
        for (Held& h : crowd) {
            char c = 0;
            const auto n = ::recv(h.socket.fd, &c, 1, MSG_DONTWAIT);
            if (n > 0 || (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))) continue;
            if (auto s = connect_from(h.ip, address())) h.socket = std::move(*s);
        }
    };
    const auto polls_until = [&](const std::function<bool()>& done) {
        int polls = 0;
        pump([&] {
            ++polls;
            refill();
            return done() || polls > POLLS;
        });
        return polls;
    };

    auto ann = Client::join(address(), "Ann", DATA);
    ASSERT_TRUE(ann);
    players.push_back(Player{std::move(*ann), std::nullopt, {}});
    EXPECT_LE(polls_until([&] { return players[0].client.slot().has_value(); }), POLLS);
    ASSERT_TRUE(players[0].client.slot()) << "no seat; ended: " << of<event::Ended>(players[0].events).size();
    start(1);

    const Seat seat = *players[0].client.seat();
    players[0].client.sever();
    ASSERT_TRUE(pump([&] { return !of<event::Left>(host_events).empty(); }));
    refill();
    auto back = Client::rejoin(address(), seat, 0, DATA);
    ASSERT_TRUE(back);
    players.push_back(Player{std::move(*back), std::nullopt, {}});
    EXPECT_LE(polls_until([&] { return !of<event::Resume>(players.back().events).empty(); }), POLLS);
    ASSERT_EQ(of<event::Resume>(players.back().events).size(), 1u);
    EXPECT_TRUE(of<event::Ended>(players.back().events).empty());
}

// A seat used by two programs at once (a copied seat file): the one pushed out is told so and does not
// come back, where the two once took the seat from each other hundreds of times a second.
TEST_F(Game, ACopiedSeatChangesHandsOnce) {
    reopen(60s);  // nobody plays a turn here
    join("Ann");
    join("Bo");
    start(2);
    const Seat seat = *players[1].client.seat();
    auto copy = Client::rejoin(address(), seat, 0, DATA);
    ASSERT_TRUE(copy);
    players.push_back(Player{std::move(*copy), std::nullopt, {}});
    // Both holders come back whenever their link ended with nothing said, as the game does.
    std::size_t returns = 1;
    int rounds = 0;
    pump([&] {
        for (std::size_t i : {std::size_t{1}, std::size_t{2}}) {
            const auto ended = of<event::Ended>(players[i].events);
            if (ended.empty() || ended.front().text != TEXT_LOST) continue;
            auto again = Client::rejoin(address(), seat, 0, DATA);
            if (!again) continue;
            players[i] = Player{std::move(*again), std::nullopt, {}};
            ++returns;
        }
        return ++rounds >= 200;
    });
    EXPECT_EQ(returns, 1u);
    ASSERT_FALSE(of<event::Ended>(players[1].events).empty());
    EXPECT_EQ(of<event::Ended>(players[1].events)[0].text, TEXT_KICKED);
    EXPECT_EQ(players[2].client.slot(), 2u);
    EXPECT_EQ(of<event::Back>(players[0].events).size(), 1u);
    EXPECT_LE(of<event::Left>(players[0].events).size(), 1u);
}

// A guest that answers everything with a new return gets a few of them; the rest cost its seat nothing
// and the others two notes each at most.
TEST_F(Game, AFloodOfReturnsIsCutShort) {
    reopen(60s);  // nobody plays a turn during the flood
    join("Ann");
    join("Bo");
    start(2);
    const Seat seat = *players[1].client.seat();
    players[1].client.sever();
    ASSERT_TRUE(pump([&] { return !of<event::Left>(host_events).empty(); }));
    std::deque<Player> flood;
    std::size_t tries = 0, resumed = 0;
    pump([&] {
        for (Player& p : flood) {
            auto e = p.client.poll(p.lobby);
            resumed += of<event::Resume>(e).size();
        }
        if (auto c = Client::rejoin(address(), seat, 0, DATA)) {
            flood.push_back(Player{std::move(*c), std::nullopt, {}});
            ++tries;
        }
        if (flood.size() > 8) flood.pop_front();
        return tries >= 150;
    });
    for (int i = 0; i < 20; ++i) {
        for (Player& p : flood) {
            auto e = p.client.poll(p.lobby);
            resumed += of<event::Resume>(e).size();
        }
        pump_for(1);
    }
    EXPECT_EQ(tries, 150u);
    EXPECT_GE(resumed, 1u);
    EXPECT_LE(resumed, RETURN_BURST);
    EXPECT_LE(of<event::Back>(players[0].events).size(), RETURN_BURST);
    EXPECT_LE(of<event::Left>(players[0].events).size(), RETURN_BURST + 1);
    // The others play on once the flood is over.
    flood.clear();
    ASSERT_TRUE(pump([&] { return !host().relay()->slots().contains(2); }));
    for (std::uint32_t t = 2; t < 4; ++t) {
        session->send({outgoing::Input{t, {}}});
        players[0].client.send(Msg{msg::Input{t, {}}});
    }
    ASSERT_TRUE(pump([&] { return of<event::Turn>(players[0].events).size() == 2; }));
}

// A return the host cannot carry is refused before the seat's connection is touched: the player holding
// it plays on.
TEST_F(Game, AReturnThatCannotBeCarriedLeavesTheSeatedPlayerAlone) {
    reopen(60s);  // megabytes through the sanitizers
    join("Ann");
    start(1);
    const Seat seat = *players[0].client.seat();
    // Three turns of 600,000 units sent each overflow a frame together.
    qx::sim::command::Send huge{};
    huge.veskers.assign(600'000, 65'535);
    for (std::uint32_t t = 2; t < 5; ++t) {
        session->send({outgoing::Input{t, {qx::sim::Command{huge}}}});
        players[0].client.send(Msg{msg::Input{t, {}}});
    }
    ASSERT_TRUE(pump([&] { return of<event::Turn>(players[0].events).size() == 3; }));
    auto refused = Client::rejoin(address(), seat, 2, DATA);
    ASSERT_TRUE(refused);
    players.push_back(Player{std::move(*refused), std::nullopt, {}});
    ASSERT_TRUE(pump([&] { return !of<event::Ended>(players.back().events).empty(); }));
    EXPECT_EQ(of<event::Ended>(players.back().events)[0].text, TEXT_RUNNING);
    EXPECT_TRUE(of<event::Left>(host_events).empty());
    EXPECT_TRUE(host().relay()->slots().contains(1));
    session->send({outgoing::Input{5, {}}});
    players[0].client.send(Msg{msg::Input{5, {}}});
    ASSERT_TRUE(pump([&] { return of<event::Turn>(players[0].events).size() == 4; }));
    EXPECT_TRUE(of<event::Ended>(players[0].events).empty());
}

// A stream of messages kept at the poll's budget is cut off as well: chat lines by their own rate, any
// message by the connection's rate.
TEST_F(Game, AStreamAtThePollBudgetIsCut) {
    const struct {
        const char* what;
        Msg message;
        std::size_t rate;
    } streams[] = {
        {"chat lines", Msg{msg::Say{~0u, std::string(40, 'x')}}, PEER_RATE},
        {"old hashes", Msg{msg::Hash{0, 0}}, 200},
    };
    for (const auto& s : streams) {
        // Silence never drops the sender here: only the stream can.
        reopen(60s, s.rate);
        players.clear();
        host_events.clear();
        lobby = Lobby::create(lobby.map, true, "Host", 4, 4);
        join("Ann");
        auto raw = TcpStream::connect(address(), 1s);
        ASSERT_TRUE(raw);
        write(*raw, {Msg{msg::Hello{PROTOCOL_VERSION, "Flut", DATA}}});
        ASSERT_TRUE(pump([&] { return lobby.slots[2].kind.human(); })) << s.what;
        start(1);
        const Frame one = *frame(s.message);
        std::vector<std::uint8_t> poll_budget;
        for (std::size_t i = 0; i < PEER_BUDGET; ++i)
            poll_budget.insert(poll_budget.end(), one->begin(), one->end());
        ASSERT_TRUE(pump([&] {
            (void)raw->write_all(poll_budget);  // fails once the host cut it off
            return !of<event::Left>(host_events).empty();
        })) << s.what;
        EXPECT_EQ(of<event::Left>(host_events)[0].name, "Flut") << s.what;
        EXPECT_LE(of<event::Said>(players[0].events).size(), CHAT_BURST + 1) << s.what;
        EXPECT_TRUE(of<event::Ended>(players[0].events).empty()) << s.what;
    }
}

TEST_F(Game, AClientSendsNoInputForTurnsAlreadyReleased) {
    join("Ann");
    start(1);
    for (std::uint32_t t = 2; t < 6; ++t)
        play(t);
    ASSERT_TRUE(pump([&] { return of<event::Turn>(players[0].events).size() == 4; }));
    EXPECT_EQ(players[0].client.released(), 5u);
    Session ann(std::move(players[0].client));
    players.clear();
    // A replay of turns 2 to 5 ends with inputs for turns up to 7 and a hash: only what the host still
    // takes goes out, however long the replay was.
    std::vector<Outgoing> replayed;
    for (std::uint32_t t = 4; t < 8; ++t)
        replayed.emplace_back(outgoing::Input{t, {}});
    replayed.emplace_back(outgoing::Hash{3, 77});
    const std::uint64_t before = ann.sent();
    ann.send(replayed);
    const std::uint64_t expected = (*frame(Msg{msg::Input{6, {}}}))->size() +
                                   (*frame(Msg{msg::Input{7, {}}}))->size() +
                                   (*frame(Msg{msg::Hash{3, 77}}))->size();
    EXPECT_EQ(ann.sent() - before, expected);
    ASSERT_TRUE(pump([&] { return host().relay()->inputs().contains(7); }));
    EXPECT_TRUE(host().relay()->inputs().at(6).contains(1));
}

TEST_F(Game, HostClosingEndsTheClients) {
    join("Ann");
    start(1);
    session.reset();
    for (int i = 0; i < 2000 && of<event::Ended>(players[0].events).empty(); ++i) {
        auto e = players[0].client.poll(players[0].lobby);
        players[0].events.insert(players[0].events.end(), e.begin(), e.end());
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_FALSE(of<event::Ended>(players[0].events).empty());
    EXPECT_EQ(of<event::Ended>(players[0].events)[0].text, TEXT_CLOSED);
}

// A host's Resume whose save does not decode ends the return: taken as "no save", the game would start over
// from the first turn and fall out of step.
TEST(ResumeSave, AnUnreadableSaveEndsTheReturn) {
    // A save larger than a frame comes as pieces before the message, which holds the last one.
    struct Case {
        std::optional<std::string> save;
        bool resumed;
        std::vector<std::string> pieces = {};
        std::size_t bytes = 0;
    } cases[] = {{"AAE=", true, {}, 2},          {std::nullopt, true},
                 {"!!kein base64!!", false},     {"AAE=", true, {"AAAAA", "AAA"}, 8},
                 {std::nullopt, true, {"AAAA"}}, {"A=", false, {"AAA"}}};
    for (const Case& c : cases) {
        auto listener = TcpListener::bind(Address::loopback(0));
        ASSERT_TRUE(listener);
        const auto at = listener->local_address();
        ASSERT_TRUE(at);
        auto client = Client::rejoin(*at, Seat{1, 2}, 0, DATA);
        ASSERT_TRUE(client);
        auto accepted = listener->accept();
        ASSERT_TRUE(accepted && *accepted);
        auto [tx, rx] = channel<Incoming>();
        auto conn = Conn::open(1, std::move((*accepted)->first), 1 << 20, std::move(tx));
        ASSERT_TRUE(conn);
        msg::Resume resume;
        resume.peer = 1;
        resume.lobby.slots.resize(1);  // a lobby a game can have
        resume.save = c.save;
        for (const std::string& piece : c.pieces)
            conn->send_frame(*frame(Msg{msg::Piece{piece}}));
        const auto f = frame(Msg{resume});
        ASSERT_TRUE(f);
        conn->send_frame(*f);

        std::vector<Event> events;
        std::optional<Lobby> known;
        for (int i = 0; i < 2000 && events.empty(); ++i) {
            events = client->poll(known);
            std::this_thread::sleep_for(5ms);
        }
        const auto resumed = of<event::Resume>(events);
        const auto ended = of<event::Ended>(events);
        ASSERT_EQ(resumed.size(), c.resumed ? 1u : 0u) << c.save.value_or("none");
        if (c.resumed) {
            EXPECT_EQ(resumed[0].save.has_value(), c.save.has_value());
            EXPECT_EQ(resumed[0].save.value_or(std::vector<std::uint8_t>{}).size(), c.bytes);
        } else {
            ASSERT_EQ(ended.size(), 1u);
            EXPECT_EQ(ended[0].text, TEXT_LOST);
        }
    }
}

// A host of the test's own making: it takes one client and sends it whatever the test gives it.
class FakeHost {
  public:
    // Joins a client to it; false when any step failed.
    bool join() {
        auto l = TcpListener::bind(Address::loopback(0));
        if (!l) return false;
        const auto at = l->local_address();
        if (!at) return false;
        auto c = Client::join(*at, "Ann", DATA);
        if (!c) return false;
        client_.emplace(std::move(*c));
        auto accepted = l->accept();
        if (!accepted || !*accepted) return false;
        auto [tx, rx] = channel<Incoming>();
        rx_.emplace(std::move(rx));
        auto conn = Conn::open(1, std::move((*accepted)->first), HOST_FRAME_LIMIT, std::move(tx));
        if (!conn) return false;
        conn_.emplace(std::move(*conn));
        return true;
    }
    // Sends the messages and gives them time to arrive together.
    void send(const std::vector<Msg>& messages) {
        for (const Msg& m : messages)
            conn_->send_frame(*frame(m));
        std::this_thread::sleep_for(100ms);
    }
    // The events of one poll of the client.
    std::vector<Event> poll() { return client_->poll(lobby); }
    // Polls until an event of kind T came (at most 2,000 polls, against a hang); every event seen.
    template <class T>
    std::vector<Event> poll_until() {
        std::vector<Event> all;
        for (int i = 0; i < 2000 && of<T>(all).empty(); ++i) {
            auto e = poll();
            all.insert(all.end(), e.begin(), e.end());
            std::this_thread::sleep_for(5ms);
        }
        return all;
    }

    std::optional<Lobby> lobby;

  private:
    std::optional<Client> client_;
    std::optional<Receiver<Incoming>> rx_;
    std::optional<Conn> conn_;
};

Lobby four_slots() {
    MapInfo map;
    map.path = "map/m.map";
    map.players = 4;
    Lobby l = Lobby::create(map, true, "Host", 4, 4);
    l.slots[1].kind = slot_kind::Human{};
    l.slots[1].peer = 1;
    return l;
}

// A host that sends a lobby no game can have ends the link with the lost-connection text; the client's
// lobby stays the last good one and nothing starts.
TEST(HostileHost, ALobbyNoGameCanHaveEndsTheLink) {
    struct Case {
        const char* what;
        std::function<Msg(Lobby)> message;
    };
    const auto players = [](Lobby l) {
        l.map.players = 1'000'000'000'000;
        return l;
    };
    const auto local = [](Lobby l) {
        l.local = 9;
        l.slots[1].peer = 0;  // no slot of its own that would set it right
        return l;
    };
    const auto colour = [](Lobby l) {
        l.slots[3].color = 200;
        return l;
    };
    const Case cases[] = {
        {"lobby with local past the slots", [&](Lobby l) { return Msg{msg::Lobby{local(l)}}; }},
        {"start for 10^12 players", [&](Lobby l) { return Msg{msg::Start{players(l)}}; }},
        {"saved start with colour 200",
         [&](Lobby l) {
             return Msg{msg::StartSaved{colour(l), "AAE="}};
         }},
        {"resume without slots",
         [&](Lobby l) {
             l.slots.clear();
             return Msg{msg::Resume{1, l, {}, std::nullopt}};
         }},
        {"lobby with a chosen slot far past", [&](Lobby l) {
             l.selected = ~std::uint64_t{0};
             return Msg{msg::Lobby{l}};
         }}};
    for (const Case& c : cases) {
        FakeHost host;
        ASSERT_TRUE(host.join()) << c.what;
        const Lobby good = four_slots();
        host.send({Msg{msg::Welcome{1, good}}, c.message(good), Msg{msg::Said{0, "danach"}}});
        const auto events = host.poll_until<event::Ended>();
        ASSERT_EQ(of<event::Ended>(events).size(), 1u) << c.what;
        EXPECT_EQ(of<event::Ended>(events)[0].text, TEXT_LOST) << c.what;
        EXPECT_TRUE(of<event::Start>(events).empty() && of<event::StartSaved>(events).empty() &&
                    of<event::Resume>(events).empty() && of<event::Said>(events).empty())
            << c.what;
        ASSERT_TRUE(host.lobby) << c.what;
        EXPECT_EQ(host.lobby->slots.size(), 4u) << c.what;
        EXPECT_EQ(host.lobby->local, 1u) << c.what;
        EXPECT_TRUE(host.poll().empty()) << c.what;
    }
}

// What follows a start or a resume belongs to the game that takes the connection over: a poll ends with
// the start, and the next one brings the rest.
TEST(HostileHost, APollEndsWithTheStart) {
    for (const bool resume : {false, true}) {
        FakeHost host;
        ASSERT_TRUE(host.join());
        const Lobby l = four_slots();
        const Msg begin = resume ? Msg{msg::Resume{1, l, {}, std::nullopt}} : Msg{msg::Start{l}};
        host.send({Msg{msg::Welcome{1, l}}, begin, Msg{msg::Turn{2, {}}}, Msg{msg::Said{0, "los"}}});
        std::vector<Event> first;
        // Until the first message is read, however long the machine takes (a bound only against a hang).
        for (int i = 0; i < 4000 && first.empty(); ++i) {
            first = host.poll();
            if (first.empty()) std::this_thread::sleep_for(5ms);
        }
        std::vector<Event> all = first;
        if (of<event::Start>(all).empty() && of<event::Resume>(all).empty()) {
            auto more = host.poll();
            all.insert(all.end(), more.begin(), more.end());
        }
        ASSERT_FALSE(all.empty());
        EXPECT_TRUE(resume ? std::holds_alternative<event::Resume>(all.back())
                           : std::holds_alternative<event::Start>(all.back()))
            << resume;
        const auto rest = host.poll_until<event::Said>();
        ASSERT_EQ(rest.size(), 2u) << resume;
        EXPECT_EQ(std::get<event::Turn>(rest[0]).turn, 2u);
        EXPECT_EQ(std::get<event::Said>(rest[1]).text, "los");
    }
}

TEST(CleanText, DropsControlsAndCounts) {
    EXPECT_EQ(clean_text("a\x07"
                         "b\xc2\x85"
                         "c",
                         24),
              "abc");
    EXPECT_EQ(clean_text(std::string(30, 'x') + "\a", 24), std::string(24, 'x'));
    EXPECT_EQ(clean_text("\xc3\xa4\xc3\xb6\xc3\xbc", 2), "\xc3\xa4\xc3\xb6");
    EXPECT_EQ(clean_text("a\xff"
                         "b",
                         5),
              "ab");
    // Overlong forms, surrogates and cut-off sequences are no UTF-8 either: every peer would refuse a
    // message with a name or chat line that kept them.
    EXPECT_EQ(clean_text("a\xc0\xa0"
                         "b\xed\xa0\x80"
                         "c\xf0\x9f",
                         24),
              "abc");
}

}  // namespace

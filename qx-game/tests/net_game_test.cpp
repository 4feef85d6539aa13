// The network game in the frame over loopback: a host and a client play in lockstep with commands on both
// sides and equal state hashes, chat, the tick budget, a client that loses its host and finds it again or
// gives up, a client that waits out another player's hold, and a player coming back to a long game through
// the host's save point, also while a map script keeps state of its own.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "qx/codec/text.hpp"
#include "qx/game/net_game.hpp"
#include "qx/net/savegame.hpp"
#include "qx/net/session.hpp"
#include "qx/script/runtime.hpp"
#include "qx/testkit/command_mix.hpp"
#include "qx/testkit/economy256.hpp"
#include "qx/testkit/env_guard.hpp"
#include "qx/testkit/fixtures.hpp"
#include "qx/testkit/sim_rules.hpp"

namespace {

using namespace qx;
using namespace qx::game;
using namespace std::chrono_literals;

constexpr std::uint64_t DATA = 0xDA7A;

struct LanRules : testkit::EconomyKitRules {
    LanRules() {
        soldier[testkit::ECONOMY256_FREE] = true;
        sendable[testkit::ECONOMY256_FREE] = true;
    }
};

sim::World lan_world(std::uint16_t units = 8) {
    sim::World w = testkit::sim_world(32, 2);
    w.rules = std::make_shared<LanRules>();
    w.update_regions();
    w.water_info = w.compute_water_info();
    for (std::uint8_t p = 0; p < 2; ++p) {
        const auto x0 = static_cast<std::uint16_t>(4 + 14 * p);
        w.players[p].start = {static_cast<std::uint16_t>(x0 + 4), 16};
        for (std::uint16_t k = 0; k < units; ++k)
            w.add_vesker(k % 2 ? testkit::ECONOMY256_FREE : testkit::ECONOMY256_CARRIER, p,
                         static_cast<std::uint16_t>(x0 + k % 4), static_cast<std::uint16_t>(8 + k / 4));
    }
    return w;
}

template <class T>
std::vector<T> of(const std::vector<net::Event>& events) {
    std::vector<T> out;
    for (const net::Event& e : events)
        if (const auto* x = std::get_if<T>(&e)) out.push_back(*x);
    return out;
}

template <class T>
std::vector<T> notes_of(const std::vector<Note>& notes) {
    std::vector<T> out;
    for (const Note& n : notes)
        if (const auto* x = std::get_if<T>(&n)) out.push_back(*x);
    return out;
}

class NetPlay : public ::testing::Test {
  protected:
    void SetUp() override {
        net::MapInfo map;
        map.path = "map/m.map";
        map.name = "M";
        map.players = 2;
        lobby = net::Lobby::create(map, true, "Host", 2, 2);
        net::HostOptions options;
        options.port = 0;
        options.discovery = 0;
        options.silence = 2s;
        auto h = net::Host::create(0, DATA, options);
        ASSERT_TRUE(h) << h.error().message();
        host_side.emplace(std::move(*h));
        port = host_side->port();
    }

    // Joins "Gast" and starts; the two network games hold the sides. `others` names players joined after
    // it, spoken for by the test itself through `others_`.
    void start(const std::vector<std::string>& others = {}) {
        auto c = net::Client::join(net::Address::loopback(port), "Gast", DATA);
        ASSERT_TRUE(c) << c.error().message();
        for (int i = 0; i < 1000 && !lobby.slots[1].kind.human(); ++i) {
            host_side->poll(lobby);
            std::this_thread::sleep_for(2ms);
        }
        for (const std::string& name : others) {
            auto o = net::Client::join(net::Address::loopback(port), name, DATA);
            ASSERT_TRUE(o) << o.error().message();
            others_.push_back(Other{std::move(*o), std::nullopt, {}});
        }
        std::optional<net::Lobby> known;
        std::optional<net::Lobby> started;
        const auto seated = [&] {
            return std::ranges::all_of(lobby.slots, [](const net::Slot& s) { return s.kind.human(); });
        };
        for (int i = 0; i < 1000 && !started; ++i) {
            host_side->poll(lobby);
            for (net::Event& e : c->poll(known))
                if (auto* s = std::get_if<net::event::Start>(&e)) started = s->lobby;
            for (Other& o : others_)
                o.poll();
            if (seated() && !host_side->started()) host_side->start_with(lobby, std::nullopt);
            std::this_thread::sleep_for(2ms);
        }
        ASSERT_TRUE(started);
        for (int i = 0; i < 200 && !c->seat(); ++i) {
            c->poll(known);
            std::this_thread::sleep_for(2ms);
        }
        ASSERT_TRUE(c->seat());
        host.emplace(net::Session(std::move(*host_side)), lobby);
        host_side.reset();
        started->local = 1;
        guest.emplace(net::Session(std::move(*c)), *started);
        host->log = [this](std::string_view l) { host_lines.emplace_back(l); };
        guest->log = [this](std::string_view l) { guest_lines.emplace_back(l); };
        worlds[0] = lan_world();
        worlds[1] = worlds[0];
    }

    // Runs frames on both sides until `done` or the bound; every 40 ticks each side gives commands.
    bool play(const std::function<bool()>& done, bool guest_runs = true, int rounds = 4000) {
        for (int r = 0; r < rounds; ++r) {
            frame_side(0);
            if (guest_runs) frame_side(1);
            for (Other& o : others_)
                o.poll();
            if (done()) return true;
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }

    void frame_side(std::size_t side) {
        std::optional<NetGame>& game = side == 0 ? host : guest;
        if (!game) return;
        NetGame& g = *game;
        sim::World& w = worlds[side];
        const std::uint64_t before = w.tick;
        NetFrame f = g.frame(w, 10, NetClock::now(), [&](sim::World& x) {
            if (x.tick % 32 == 0) hashes[side][x.tick] = x.state_hash();
        });
        if (w.tick / 40 != before / 40) {
            const std::uint8_t kinds[] = {testkit::ECONOMY256_CARRIER, testkit::ECONOMY256_FREE};
            for (const sim::Command& c : testkit::command_mix(w, 2, w.tick + side, kinds))
                give(w, &g, static_cast<std::uint8_t>(side), c);
        }
        auto& all = side == 0 ? host_frames : guest_frames;
        all.push_back(std::move(f));
    }

    std::vector<Note> notes(const std::vector<NetFrame>& frames) const {
        std::vector<Note> out;
        for (const NetFrame& f : frames)
            out.insert(out.end(), f.notes.begin(), f.notes.end());
        return out;
    }

    // A player without a game of its own: it sends empty input for the turns before `input_until` and
    // after that only an old hash every poll, as a peer whose game hangs while its link lives.
    struct Other {
        net::Client client;
        std::optional<net::Lobby> lobby;
        std::vector<net::Event> events;
        std::uint32_t input_until = UINT32_MAX;
        std::uint32_t next_input = net::FIRST_RELAYED_TURN;
        int polls = 0;

        void poll() {
            for (net::Event& e : client.poll(lobby)) {
                if (std::holds_alternative<net::event::Start>(e))
                    for (; next_input < net::FIRST_RELAYED_TURN + net::INPUT_LEAD; ++next_input)
                        client.send(net::Msg{net::msg::Input{next_input, {}}});
                if (const auto* t = std::get_if<net::event::Turn>(&e))
                    for (; next_input <= t->turn + net::INPUT_LEAD && next_input < input_until; ++next_input)
                        client.send(net::Msg{net::msg::Input{next_input, {}}});
                events.push_back(std::move(e));
            }
            if (next_input >= input_until && ++polls % 20 == 0) client.send(net::Msg{net::msg::Hash{0, 0}});
        }
    };

    testkit::TempDir config;
    testkit::EnvGuard config_env{"QX_CONFIG_DIR", config.path().string()};
    std::vector<Other> others_;
    net::Lobby lobby;
    std::optional<net::Host> host_side;
    std::uint16_t port = 0;
    std::optional<NetGame> host, guest;
    sim::World worlds[2];
    std::map<std::uint64_t, std::uint64_t> hashes[2];
    std::vector<NetFrame> host_frames, guest_frames;
    std::vector<std::string> host_lines, guest_lines;
};

TEST_F(NetPlay, BothSidesPlayInStepWithCommandsAndChat) {
    start();
    host->until = 600;
    guest->until = 600;
    ASSERT_TRUE(play([&] { return worlds[0].tick == 600 && worlds[1].tick == 600; }));
    EXPECT_EQ(hashes[0], hashes[1]);
    EXPECT_EQ(hashes[0].size(), 600u / 32);
    EXPECT_EQ(worlds[0].state_hash(), worlds[1].state_hash());

    // The host sees its own line at once; the guest's comes back through the host to both.
    const auto own = host->say(~0u, "Hallo");
    ASSERT_EQ(own.size(), 1u);
    EXPECT_EQ(std::get<note::Chat>(own[0]), (note::Chat{"Host", "Hallo", 0, lobby.slots[0].team}));
    EXPECT_TRUE(guest->say(~0u, "Hi").empty());
    ASSERT_TRUE(play([&] { return notes_of<note::Chat>(notes(guest_frames)).size() == 2; }));
    const auto chats = notes_of<note::Chat>(notes(guest_frames));
    EXPECT_EQ(chats[0].text, "Hallo");
    EXPECT_EQ(chats[1], (note::Chat{"Gast", "Hi", 1, lobby.slots[1].team}));
    EXPECT_TRUE(play([&] { return notes_of<note::Chat>(notes(host_frames)).size() == 1; }));
}

TEST_F(NetPlay, TickBudgetCatchesUpOnlyWhenTurnsPileUp) {
    start();
    struct Case {
        std::uint32_t extra_turns;  // released turns beyond 0 and 1
        std::uint64_t n;
        std::uint64_t ticks;
    } cases[] = {{3, 1, 7}, {0, 1, 1}, {0, 5, 4}, {3, 0, 0}, {200, 500, 140}};
    for (const Case& c : cases) {
        NetGame g(net::Session(*net::Client::join(net::Address::loopback(host->link.host()->port()), "X", 1)),
                  lobby);
        for (std::uint32_t t = 2; t < 2 + c.extra_turns; ++t)
            g.lockstep.receive(t, {});
        sim::World w = lan_world();
        const NetFrame f = g.frame(w, c.n);
        EXPECT_EQ(w.tick, c.ticks) << c.extra_turns << " turns, n " << c.n;
        EXPECT_EQ(f.stalled, c.n > 0 && c.ticks < c.n && c.ticks < 140) << c.extra_turns;
    }
}

TEST_F(NetPlay, ASaveInAReplayedTurnIsNotWrittenLater) {
    start();
    // The same released turns, once played live and once replayed by a returning player: only the live
    // frame takes the copy to save; the replay leaves no request behind for a later frame.
    for (const bool replay : {false, true}) {
        NetGame g(net::Session(*net::Client::join(net::Address::loopback(host->link.host()->port()), "X", 1)),
                  lobby);
        for (std::uint32_t t = 2; t < 6; ++t)
            g.lockstep.receive(t, t == 3 ? std::vector<sim::Command>{sim::command::SaveGame{0}}
                                         : std::vector<sim::Command>{});
        g.until = 12;
        sim::World w = lan_world();
        if (replay) {
            EXPECT_EQ(g.catch_up(w), 12u);
            EXPECT_FALSE(w.save_requested);
        } else {
            const NetFrame f = g.frame(w, 12);
            EXPECT_EQ(w.tick, 12u);
            ASSERT_EQ(f.saves.size(), 1u);
            EXPECT_EQ(f.saves[0].tick, 7u);
        }
    }
}

TEST_F(NetPlay, CommandsWaitForTheirTurnInANetworkGame) {
    sim::World alone = lan_world();
    const std::uint8_t kinds[] = {testkit::ECONOMY256_CARRIER};
    const sim::Command c = testkit::command_mix(alone, 1, 3, kinds)[0];
    give(alone, nullptr, 1, c);
    sim::World ref = lan_world();
    sim::Command stamped = c;
    stamped.set_player(1);
    ref.submit(stamped);
    alone.step();
    ref.step();
    EXPECT_EQ(alone.state_hash(), ref.state_hash());

    start();
    give(worlds[1], &*guest, 0, c);
    ASSERT_EQ(guest->lockstep.queue().size(), 1u);
    EXPECT_EQ(guest->lockstep.queue()[0].player(), 0);
}

TEST_F(NetPlay, AHostClosingTheGameEndsItForTheGuest) {
    start();
    host->until = 100;
    guest->until = 100;
    ASSERT_TRUE(play([&] { return worlds[1].tick == 100; }));
    host.reset();
    guest->until = 200;
    ASSERT_TRUE(play([&] { return !guest_frames.empty() && guest_frames.back().ended; }, true, 2000));
    const auto texts = notes_of<note::Text>(notes(guest_frames));
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.back().id, NOTE_CLOSED);
}

TEST_F(NetPlay, ReconnectRulesFollowTheClock) {
    start();
    // Only a client with a seat that lost its host tries.
    NetFrame f;
    host->try_return(f);
    guest->try_return(f);
    EXPECT_FALSE(guest->rejoin);
    EXPECT_TRUE(f.notes.empty());

    const NetInstant t0 = NetClock::now();
    guest->last_try = t0 - 2s;
    guest->lost_since = t0;
    guest->try_return(f, t0);
    ASSERT_TRUE(guest->rejoin);
    // An attempt under way is never doubled, however long it takes.
    guest->rejoin.reset();
    auto [tx, rx] = net::channel<RejoinResult>(1);
    guest->rejoin.emplace(std::move(rx));
    guest->try_return(f, t0 + 10s);
    EXPECT_EQ(guest->last_try, t0);
    EXPECT_TRUE(guest->rejoin);
    // The attempt ends without a result and is forgotten; 29.9 s lost still tries, 30 whole seconds gives
    // up with the text.
    { auto gone = std::move(tx); }
    guest->last_try = t0 + 29s;
    guest->try_return(f, t0 + 29900ms);
    EXPECT_FALSE(f.ended);
    EXPECT_FALSE(guest->rejoin);
    guest->try_return(f, t0 + 30s);
    EXPECT_TRUE(f.ended);
    ASSERT_EQ(notes_of<note::Text>(f.notes), (std::vector{note::Text{NOTE_CLOSED, std::nullopt}}));
    ASSERT_FALSE(guest_lines.empty());
    EXPECT_EQ(guest_lines.back(), "Netz: Host seit 30 s nicht erreichbar, Spiel geht allein weiter\n");
}

TEST_F(NetPlay, ASeveredGuestComesBackAndStaysInStep) {
    start();
    host->until = 300;
    guest->until = 300;
    ASSERT_TRUE(play([&] { return worlds[1].tick >= 100; }));
    guest->link.client()->sever();
    ASSERT_TRUE(play([&] { return worlds[0].tick == 300 && worlds[1].tick == 300; }, true, 8000));
    const auto lines = notes_of<note::Line>(notes(guest_frames));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().text, "Verbindung zum Host wiederhergestellt.");
    EXPECT_EQ(notes_of<note::Text>(notes(guest_frames)).front().id, NOTE_LOST);
    EXPECT_EQ(worlds[0].state_hash(), worlds[1].state_hash());
    EXPECT_EQ(hashes[0], hashes[1]);
}

// A player whose input stops while its link lives holds every turn until the host drops it. The guest that
// only waits meanwhile keeps hearing from its host: it neither takes the host for lost nor comes back, and
// of the whole hold it hears only that the player left.
TEST_F(NetPlay, AGuestWaitingOutAnothersHoldNeitherReturnsNorHearsMore) {
    lobby.map.players = 3;
    lobby = net::Lobby::create(lobby.map, true, "Host", 3, 3);
    net::HostOptions options;
    options.port = 0;
    options.discovery = 0;
    options.silence = 1500ms;
    options.keep_alive = 100ms;
    auto h = net::Host::create(0, DATA, options);
    ASSERT_TRUE(h) << h.error().message();
    host_side.emplace(std::move(*h));
    port = host_side->port();
    start({"Zäh"});
    ASSERT_EQ(others_.size(), 1u);
    others_[0].input_until = 40;
    // Far below the hold the host allows, as the real limits are.
    guest->host_silence = 500ms;
    host->until = 300;
    guest->until = 300;
    ASSERT_TRUE(play([&] { return worlds[0].tick == 300 && worlds[1].tick == 300; }, true, 20000));
    EXPECT_EQ(worlds[0].state_hash(), worlds[1].state_hash());
    EXPECT_FALSE(of<net::event::Ended>(others_[0].events).empty());
    for (const std::string& l : guest_lines)
        EXPECT_EQ(l.find("Host stumm"), std::string::npos) << l;
    EXPECT_EQ(notes_of<note::Text>(notes(guest_frames)), (std::vector{note::Text{NOTE_LEFT, "Zäh"}}));
    EXPECT_TRUE(notes_of<note::Line>(notes(guest_frames)).empty());
    EXPECT_EQ(notes_of<note::Text>(notes(host_frames)), (std::vector{note::Text{NOTE_LEFT, "Zäh"}}));
}

// A game that waits a while for one player tells everyone whom it waits for, by place and name, before that
// player is dropped.
TEST_F(NetPlay, EveryoneIsToldWhomTheGameWaitsFor) {
    lobby.map.players = 3;
    lobby = net::Lobby::create(lobby.map, true, "Host", 3, 3);
    net::HostOptions options;
    options.port = 0;
    options.discovery = 0;
    options.silence = 4s;
    options.wait_notice = 1s;
    options.keep_alive = 100ms;
    auto h = net::Host::create(0, DATA, options);
    ASSERT_TRUE(h) << h.error().message();
    host_side.emplace(std::move(*h));
    port = host_side->port();
    start({"Zäh"});
    others_[0].input_until = 40;
    guest->host_silence = 20s;
    host->until = 300;
    guest->until = 300;
    ASSERT_TRUE(play([&] { return worlds[0].tick == 300 && worlds[1].tick == 300; }, true, 40000));
    const std::string told = "Warte auf Platz 3 (Zäh) …";
    for (const auto* frames : {&host_frames, &guest_frames}) {
        const auto all = notes(*frames);
        const auto wait = std::ranges::find(all, Note{note::Line{told}});
        const auto left = std::ranges::find(all, Note{note::Text{NOTE_LEFT, "Zäh"}});
        ASSERT_NE(wait, all.end()) << (frames == &host_frames ? "host" : "guest");
        EXPECT_LT(wait, left);
    }
}

// Players leaving and coming back: at most COMINGS_PER_MINUTE notes in any minute for all of them together;
// the rest are counted and told in one line, with their names, once there is room.
TEST(ComingsGate, BoundsTheNotesOfAMinuteAndSumsUpTheRest) {
    const NetInstant t0{};
    ComingsGate gate;
    const struct {
        std::chrono::milliseconds at;
        const char* name;
        bool shown;
    } notes[] = {
        {0ms, "Bo", true}, {0ms, "Bo", true}, {1s, "Cy", true},   {2s, "Bo", true},
        {3s, "Cy", true},  {4s, "Bo", true},  {5s, "Cy", true},   {6s, "Bo", true},
        {7s, "Cy", false}, {8s, "Bo", false}, {9s, "Dan", false}, {59s, "Cy", false},
    };
    for (const auto& n : notes) {
        EXPECT_EQ(gate.take(t0 + n.at, n.name), n.shown) << n.at.count() << " " << n.name;
        EXPECT_FALSE(gate.summary(t0 + n.at)) << n.at.count();
    }
    // A minute after the first two, one line says the rest.
    const auto line = gate.summary(t0 + 60s);
    ASSERT_TRUE(line);
    EXPECT_EQ(*line, "4 weitere Meldungen über gehende und zurückkehrende Spieler (Cy, Bo, Dan).");
    EXPECT_FALSE(gate.summary(t0 + 60s));
    // The line took the room of one note; the next second brings another.
    EXPECT_TRUE(gate.take(t0 + 60s, "Bo"));
    EXPECT_FALSE(gate.take(t0 + 60s, "Bo"));
    EXPECT_FALSE(gate.summary(t0 + 60s));
    EXPECT_EQ(gate.summary(t0 + 61s), "1 weitere Meldung über gehende und zurückkehrende Spieler (Bo).");
}

TEST_F(NetPlay, AnAttemptThatSucceedsLateWaitsForTheHostsWordBeforeTheNext) {
    start();
    const NetInstant t0 = NetClock::now();
    guest->last_try = t0 - 2s;
    guest->lost_since = t0;
    NetFrame f;
    guest->try_return(f, t0);
    ASSERT_TRUE(guest->rejoin);
    const auto back = [&] {
        for (const auto& l : guest_lines)
            if (l.starts_with("Netz: zurück zu")) return true;
        return false;
    };
    // The new connection arrives 5 s after the attempt began: a new attempt now would drop it again.
    for (int i = 0; i < 2000 && !back(); ++i) {
        host->frame(worlds[0], 0);
        guest->try_return(f, t0 + 5s);
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(back());
    EXPECT_FALSE(guest->rejoin);
    EXPECT_EQ(guest->last_try, t0 + 5s);
    // The host's resume message ends the reconnect.
    ASSERT_TRUE(play([&] { return !guest->last_try; }, true, 2000));
    EXPECT_FALSE(guest->lost_since);
}

// A player coming back to a game 50,000 ticks long gets the host's last save point and the turns after it,
// not every turn from the start, and plays on in step.
// Its own suite: the long game takes most of the time a test may.
class NetLongGame : public NetPlay {};

TEST_F(NetLongGame, ReturnToALongGameStartsFromTheSavePoint) {
    start();
    net::savegame::Header header;
    header.engine = "0.1.1";
    header.name = "Netz";
    header.map = lobby.map.path;
    header.humans = {true, true};
    host->point_header = header;
    const net::Seat seat = *guest->link.client()->seat();
    // Few units: the long game must stay quick.
    worlds[0] = lan_world(2);
    guest.reset();  // the guest's process ends; the host plays on alone
    host->until = 50'000;
    for (int i = 0; i < 20'000 && worlds[0].tick < 50'000; ++i)
        host->frame(worlds[0], 140);
    ASSERT_EQ(worlds[0].tick, 50'000u);

    auto back = net::Client::rejoin(net::Address::loopback(port), seat, 0, DATA);
    ASSERT_TRUE(back) << back.error().message();
    std::optional<net::event::Resume> resume;
    std::optional<net::Lobby> known;
    for (int i = 0; i < 2000 && !resume; ++i) {
        host->frame(worlds[0], 0);
        for (net::Event& e : back->poll(known))
            if (auto* r = std::get_if<net::event::Resume>(&e)) resume = std::move(*r);
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(resume);
    ASSERT_TRUE(resume->save);
    ASSERT_FALSE(resume->turns.empty());
    EXPECT_LE(resume->turns.size(), SAVE_POINT_TURNS + 2);
    const std::uint32_t from = resume->turns.front().first;
    EXPECT_GT(from, 25'000u - SAVE_POINT_TURNS - 2);

    auto loaded = net::savegame::read_data(*resume->save, *worlds[0].rules);
    ASSERT_TRUE(loaded) << loaded.error().to_string();
    worlds[1] = std::move(loaded->world);
    worlds[1].rules = worlds[0].rules;
    guest.emplace(net::Session(std::move(*back)), resume->lobby);
    guest->restart(from);
    for (auto& [turn, commands] : resume->turns)
        guest->lockstep.receive(turn, std::move(commands));
    guest->until = 50'000;
    const std::uint64_t start_tick = worlds[1].tick;
    EXPECT_LT(50'000u - start_tick, 2u * SAVE_POINT_TURNS + 2);
    EXPECT_EQ(guest->catch_up(worlds[1]), 50'000u - start_tick);
    EXPECT_EQ(worlds[1].tick, 50'000u);
    EXPECT_EQ(worlds[1].state_hash(), worlds[0].state_hash());
}

TEST(NetSaveName, KeepsLettersDigitsAndSomeSigns) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"Insel: Nord!/#1", "Insel Nord1"},
        {"Größe_3-a", "Größe_3-a"},
        {"!!:::##", "Netzwerk"},
        {"", "Netzwerk"},
        {"abcdefghijklmnopqrst", "abcdefghijklmnop"},
        {"ÄÖÜäöüßÄÖÜäöüßÄÖÜ", "ÄÖÜäöüßÄÖÜäöüßÄÖ"},
    };
    for (const auto& [map, name] : cases)
        EXPECT_EQ(net_save_name(map), name) << map;
}

TEST(NetSaveName, DropsBytesThatAreNotUtf8) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"A\xc1\x81"
         "B",
         "AB"},  // overlong 'A'
        {"A\xe0\x81\x81"
         "B",
         "AB"},  // overlong 'A' in three bytes
        {"\xed\xa0\x80"
         "x",
         "x"},  // surrogate
        {"\xf5\x80\x80\x80"
         "y",
         "y"},  // above U+10FFFF
        {"\xf4\x90\x80\x80"
         "y",
         "y"},                          // above U+10FFFF
        {"ab\xc3", "ab"},               // cut off at the end
        {"\xc3(\xc3\xa4", "\xc3\xa4"},  // cut off before a character
        {"\xff\xfe", "Netzwerk"},       // nothing left
    };
    for (const auto& [map, name] : cases) {
        EXPECT_EQ(net_save_name(map), name) << codec::show_string(map);
        EXPECT_TRUE(codec::utf8_valid(net_save_name(map)));
    }
}

TEST_F(NetPlay, NetworkSavesAreWrittenAsLanGames) {
    net::savegame::Header header;
    header.engine = "0.1.1";
    header.name = "Netz-host";
    sim::World w = lan_world();
    for (int i = 0; i < 10; ++i)
        w.step();
    auto path = write_net_save(header, w);
    ASSERT_TRUE(path) << path.error().to_string();
    auto bytes = net::savegame::read_file(*path);
    ASSERT_TRUE(bytes);
    auto split = net::savegame::split(*bytes);
    ASSERT_TRUE(split);
    EXPECT_EQ(split->header.kind, net::savegame::Kind::Lan);
    EXPECT_EQ(split->header.tick, 10u);
    header.name = "  ";
    EXPECT_FALSE(write_net_save(header, w));
}

}  // namespace

namespace {

// A script that changes a table of its chunk every tick, keeps a counter as a float in `Vars` (which stays
// of its kind as it counts), and shows both in the world (as mana): what it keeps outside `Vars` is not in
// any save. Its chunk changes the world too, each time it runs.
constexpr std::string_view CHUNK_STATE = R"lua(
    local state = {n = 0}
    Magic.IncreaseMana(1, 7)
    function new_game() Vars.Save2 = 0.0 Vars.Save3 = 0 end
    local function on_start() Vars.Save3 = Vars.Save3 + 1 end
    local function on_tick()
      state.n = state.n + 1
      Vars.Save2 = Vars.Save2 // 1 + 1
      Magic.IncreaseMana(1, state.n % 5 + #tostring(Vars.Save2))
      Magic.DecreaseMana(1, 3)
    end
    function register_functions()
      reg_func(on_tick); request_event(on_tick, 4); reg_func(on_start); request_event(on_start, 2)
    end)lua";

std::unique_ptr<script::Script> chunk_script(sim::World& world, bool new_game) {
    auto made = script::Script::create({}, "chunk", {CHUNK_STATE.begin(), CHUNK_STATE.end()});
    EXPECT_TRUE(made) << (made ? "" : made.error().message);
    if (!made) return nullptr;
    const script::runtime::WorldScope scope(&world);
    (*made)->start(new_game);
    return std::move(*made);
}

}  // namespace

// A player that comes back while the map script keeps a table of its own plays on in step, first from the
// game's start (no one came back before, so the host holds no save point of a scripted game), then through
// the save the host took at that first return's turn: every peer rebuilt its script at that turn, as the
// returning player's is rebuilt from the save.
TEST_F(NetLongGame, AReturnThroughTheSavePointStaysInStepWithTheScriptsOwnState) {
    start();
    net::savegame::Header header;
    header.engine = "0.1.1";
    header.name = "Netz";
    header.map = lobby.map.path;
    header.humans = {true, true};
    host->point_header = header;
    const net::Seat seat = *guest->link.client()->seat();
    const auto scripted = [] {
        sim::World w = lan_world(2);
        w.script = sim::script::ScriptSlot::make(chunk_script(w, true));
        return w;
    };
    worlds[0] = scripted();
    guest.reset();  // the guest's process ends; the host plays on alone past the first multiple of 1024 turns
    const auto alone_to = [&](std::uint64_t tick) {
        host->until = tick;
        for (int i = 0; i < 20'000 && worlds[0].tick < tick; ++i)
            host->frame(worlds[0], 140);
        ASSERT_EQ(worlds[0].tick, tick);
    };
    const auto rejoin = [&] {
        auto back = net::Client::rejoin(net::Address::loopback(port), seat, 0, DATA);
        EXPECT_TRUE(back) << back.error().message();
        std::optional<net::event::Resume> resume;
        std::optional<net::Lobby> known;
        for (int i = 0; i < 2000 && !resume; ++i) {
            host->frame(worlds[0], 0);
            for (net::Event& e : back->poll(known))
                if (auto* r = std::get_if<net::event::Resume>(&e)) resume = std::move(*r);
            std::this_thread::sleep_for(1ms);
        }
        EXPECT_TRUE(resume);
        if (resume) {
            guest.emplace(net::Session(std::move(*back)), resume->lobby);
            guest->log = [this](std::string_view l) { guest_lines.emplace_back(l); };
        }
        return resume;
    };
    constexpr std::uint64_t BACK = std::uint64_t{SAVE_POINT_TURNS} * net::TICKS_PER_TURN + 600;
    alone_to(BACK);

    // The first return: the game's turns from its start, onto the game set up anew from the lobby.
    auto first = rejoin();
    ASSERT_TRUE(first);
    ASSERT_FALSE(first->save);
    ASSERT_FALSE(first->turns.empty());
    EXPECT_EQ(first->turns.front().first, 0u);
    const std::uint32_t returned_at = first->turns.back().first + 1;
    worlds[1] = scripted();
    guest->take_up(std::move(first->turns), false);
    guest->until = BACK;
    guest->catch_up(worlds[1]);
    ASSERT_EQ(worlds[1].tick, BACK);
    EXPECT_EQ(worlds[1].players[0].mana, worlds[0].players[0].mana);
    EXPECT_EQ(worlds[1].state_hash(), worlds[0].state_hash());

    // Both play on together, through the return's turn and the next multiple of 1024 turns.
    constexpr std::uint64_t TOGETHER = 2 * std::uint64_t{SAVE_POINT_TURNS} * net::TICKS_PER_TURN + 200;
    host->until = TOGETHER;
    guest->until = TOGETHER;
    ASSERT_TRUE(play([&] { return worlds[0].tick == TOGETHER && worlds[1].tick == TOGETHER; }, true, 40'000));
    EXPECT_EQ(worlds[1].state_hash(), worlds[0].state_hash());

    // The second return: through the host's save of the first return's turn.
    guest.reset();
    constexpr std::uint64_t BACK_AGAIN = TOGETHER + 600;
    alone_to(BACK_AGAIN);
    auto second = rejoin();
    ASSERT_TRUE(second);
    ASSERT_TRUE(second->save);
    ASSERT_FALSE(second->turns.empty());
    const std::uint32_t from = second->turns.front().first;
    EXPECT_EQ(from, returned_at);

    // As the program takes up a game from the network: the world of the save, its script rebuilt.
    auto loaded = net::savegame::read_data(*second->save, *worlds[0].rules);
    ASSERT_TRUE(loaded) << loaded.error().to_string();
    ASSERT_TRUE(loaded->script);
    ASSERT_TRUE(loaded->script->integers);
    EXPECT_FALSE((*loaded->script->integers)[1]) << "a float counter";
    worlds[1] = std::move(loaded->world);
    worlds[1].rules = worlds[0].rules;
    auto restored = script::Script::restore({}, *loaded->script, worlds[1]);
    ASSERT_TRUE(restored) << restored.error().message;
    worlds[1].script = sim::script::ScriptSlot::make(std::move(*restored));
    worlds[1].script->resume();
    guest->take_up(std::move(second->turns), true);
    guest->until = BACK_AGAIN;
    guest->catch_up(worlds[1]);
    ASSERT_EQ(worlds[1].tick, BACK_AGAIN);
    EXPECT_EQ(worlds[1].players[0].mana, worlds[0].players[0].mana);
    EXPECT_EQ(worlds[1].state_hash(), worlds[0].state_hash());

    // Both play on together, through the second return's turn.
    constexpr std::uint64_t END = BACK_AGAIN + 400;
    host->until = END;
    guest->until = END;
    ASSERT_TRUE(play([&] { return worlds[0].tick == END && worlds[1].tick == END; }, true, 40'000));
    EXPECT_EQ(worlds[1].players[0].mana, worlds[0].players[0].mana);
    EXPECT_EQ(worlds[1].state_hash(), worlds[0].state_hash());
    EXPECT_EQ(hashes[0], hashes[1]);
    EXPECT_FALSE(hashes[1].empty());
    for (const auto& f : host_frames)
        EXPECT_FALSE(f.desync);
    // The game began once: neither the rebuilds at the returns nor the returns ran its first tick's handlers
    // again.
    for (const sim::World& w : worlds) {
        const auto saved = w.script->saved();
        ASSERT_TRUE(saved);
        EXPECT_EQ(saved->vars[2], 1.0);
    }
}

namespace {

// A script that keeps what it did in locals and changes the world from its chunk: units added at the top, a
// pile placed once under a local flag.
constexpr std::string_view LOCAL_FLAG = R"lua(
    local placed = false
    Veskers.AddVeskers(5, 5, 1, 1, 3)
    local function on_tick()
      if not placed then
        placed = true
        Goods.AddPileEx(20, 20, 4, 1)
      end
    end
    function register_functions() reg_func(on_tick); request_event(on_tick, 4) end)lua";

sim::World local_flag_world() {
    sim::World w = lan_world(2);
    auto made = script::Script::create({}, "flag", {LOCAL_FLAG.begin(), LOCAL_FLAG.end()});
    EXPECT_TRUE(made) << (made ? "" : made.error().message);
    if (!made) return w;
    {
        const script::runtime::WorldScope scope(&w);
        (*made)->start(true);
    }
    w.script = sim::script::ScriptSlot::make(std::move(*made));
    return w;
}

}  // namespace

// A LAN game that nobody leaves runs its map script as the same map alone does, through three multiples of
// 1024 turns: the units of the chunk are added once and the pile of the local flag placed once.
TEST_F(NetLongGame, AScriptRunsOnUntouchedWhileNobodyComesBack) {
    start();
    net::savegame::Header header;
    header.engine = "0.1.1";
    header.name = "Netz";
    header.map = lobby.map.path;
    header.humans = {true, true};
    host->point_header = header;
    worlds[0] = local_flag_world();
    worlds[1] = local_flag_world();
    sim::World alone = local_flag_world();
    ASSERT_EQ(alone.veskers.size(), lan_world(2).veskers.size() + 3);
    constexpr std::uint64_t END = 3 * std::uint64_t{SAVE_POINT_TURNS} * net::TICKS_PER_TURN + 100;
    host->until = END;
    guest->until = END;
    for (int r = 0; r < 40'000 && (worlds[0].tick < END || worlds[1].tick < END); ++r) {
        host->frame(worlds[0], 10);
        guest->frame(worlds[1], 10);
        std::this_thread::sleep_for(100us);
    }
    ASSERT_EQ(worlds[0].tick, END);
    ASSERT_EQ(worlds[1].tick, END);
    while (alone.tick < END)
        alone.step();
    EXPECT_EQ(alone.stacks.size(), 1u);
    // The same entities made (a second run of the chunk would make three units more) and the same state.
    for (const sim::World& w : worlds) {
        EXPECT_EQ(w.next_id, alone.next_id);
        EXPECT_EQ(w.veskers.size(), alone.veskers.size());
        EXPECT_EQ(w.stacks.size(), alone.stacks.size());
        EXPECT_EQ(w.state_hash(), alone.state_hash());
    }
}

// A guest whose link breaks and that comes back with its own world: every peer, the guest too, rebuilds the
// map script at the return's turn, so both run the chunk once more at the same tick and stay in step.
TEST_F(NetPlay, ASeveredGuestWithAMapScriptComesBackInStep) {
    start();
    worlds[0] = local_flag_world();
    worlds[1] = local_flag_world();
    const std::uint32_t made = worlds[0].next_id;
    host->until = 400;
    guest->until = 400;
    ASSERT_TRUE(play([&] { return worlds[1].tick >= 100; }));
    guest->link.client()->sever();
    ASSERT_TRUE(play([&] { return worlds[0].tick == 400 && worlds[1].tick == 400; }, true, 8000));
    EXPECT_EQ(notes_of<note::Line>(notes(guest_frames)).back().text,
              "Verbindung zum Host wiederhergestellt.");
    // The chunk ran again at the return on both sides: its three units once more, the same ones.
    EXPECT_GE(worlds[0].next_id, made + 3);
    EXPECT_EQ(worlds[1].next_id, worlds[0].next_id);
    EXPECT_EQ(worlds[0].state_hash(), worlds[1].state_hash());
    EXPECT_EQ(hashes[0], hashes[1]);
    for (const auto& f : host_frames)
        EXPECT_FALSE(f.desync);
}

// The network game in the window: two applications on loopback play one LAN game started from their menus,
// with commands on both sides and equal worlds, chat, network saves, a desync of one peer and the host
// leaving.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app_fixture.hpp"
#include "qx/front/lan.hpp"
#include "qx/game/saves.hpp"
#include "qx/install/folders.hpp"
#include "qx/net/savegame.hpp"
#include "qx/net/session.hpp"

namespace qx::game {
namespace {

using namespace std::chrono_literals;
namespace sg = net::savegame;

constexpr std::uint64_t DATA = 0xDA7A;
constexpr std::string_view LAN_MAP = "map/multiplayer/lan16.map";

std::uint32_t target_of(const sim::World& world, std::uint8_t player, std::uint8_t kind) {
    for (const auto& [k, count] : world.players.at(player).targets)
        if (k == kind) return count;
    return 0;
}

// The menus of the legible synthetic game with the interface's screens, and a 16 x 16 map for two.
class AppNet : public test::AppSuite {
  protected:
    static void SetUpTestSuite() {
        testkit::MapDesc lan = test::flat_map16();
        lan.players = {formats::MapPlayer{0, 4, 4, "A"}, formats::MapPlayer{1, 12, 12, "B"}};
        folder_ = std::make_unique<test::SyntheticFolder>(
            std::vector<test::ExtraMap>{{"Map/multiplayer/lan16.map", lan}},
            testkit::SyntheticOptions{.legible = true}, true);
    }

    struct Peer {
        test::FakeLoop loop;
        std::vector<std::string> lines;
        std::optional<App> app;
        // State hash by tick, for the frames that ended at that tick.
        std::map<std::uint64_t, std::uint64_t> hashes;

        bool printed(std::string_view part) const {
            for (const auto& l : lines)
                if (l.find(part) != std::string::npos) return true;
            return false;
        }
        bool logged(std::string_view part) const {
            if (!app || !app->hud) return false;
            for (const ui::messages::Entry& e : app->hud->ui.log.entries())
                if (e.text.find(part) != std::string::npos) return true;
            return false;
        }
        std::uint64_t tick() const { return app && app->scene ? app->scene->map.world.tick : 0; }
    };

    void open(Peer& p) {
        Args args;
        args.no_intro = true;
        args.mute = true;
        args.front = 0;
        AppEnv env;
        env.clock = time.clock();
        env.log = [&p](std::string_view line) { p.lines.emplace_back(line); };
        std::vector<std::string> list = maps();
        list.emplace_back(LAN_MAP);
        p.app.emplace(App::make(install(), std::move(list), 0, std::move(args), std::move(env)));
        p.app->resumed(p.loop);
        ASSERT_TRUE(p.app->front);
    }

    static void hand_session(App& app, net::Session session) {
        if (!app.front->front.net) app.front->front.net = std::make_shared<front::LanNet>();
        app.front->front.net->session.emplace(std::move(session));
    }

    static net::Lobby lan_lobby() {
        const auto map = front::map_info(install(), LAN_MAP);
        EXPECT_TRUE(map);
        return net::Lobby::create(map.value_or(net::MapInfo{}), true, "Host", 2, 2);
    }

    // A save of the map's start as the lobby sets it up, the world a few ticks on.
    static std::vector<std::uint8_t> lan_save(const net::Lobby& lobby) {
        const assets::Installation inst = install();
        auto setup = game_setup(inst, lobby);
        EXPECT_TRUE(setup);
        auto built = render::scene::MapScene::load_setup(inst, std::string(LAN_MAP), *setup);
        EXPECT_TRUE(built);
        for (int i = 0; i < 5; ++i)
            built->world.step();
        sg::Header h;
        h.format = sg::FORMAT;
        h.engine = "0.1.1";
        h.name = "Vorher";
        h.kind = sg::Kind::Lan;
        h.map = std::string(LAN_MAP);
        h.map_name = "Zwei";
        h.tick = built->world.tick;
        h.colors = lobby.colors(lobby.slots.size());
        h.names = {"Host", "Gast"};
        h.humans = {true, true};
        auto bytes = sg::encode(h, built->world);
        EXPECT_TRUE(bytes);
        return bytes.value_or(std::vector<std::uint8_t>{});
    }

    // Host and guest seated in a lobby over loopback, then each window starts the game from its menu; with a
    // save, the host starts the game from it.
    void start_lan(std::optional<std::vector<std::uint8_t>> save = std::nullopt) {
        open(host);
        open(guest);
        net::Lobby lobby = lan_lobby();
        net::HostOptions options;
        options.port = 0;
        options.discovery = 0;
        auto h = net::Host::create(0, DATA, options);
        ASSERT_TRUE(h) << h.error().message();
        auto c = net::Client::join(net::Address::loopback(h->port()), "Gast", DATA);
        ASSERT_TRUE(c) << c.error().message();
        std::optional<net::Lobby> known;
        std::optional<net::Lobby> started;
        std::optional<std::vector<std::uint8_t>> sent;
        for (int i = 0; i < 2000 && (!started || !c->seat()); ++i) {
            h->poll(lobby);
            for (net::Event& e : c->poll(known)) {
                if (auto* s = std::get_if<net::event::Start>(&e)) started = s->lobby;
                if (auto* s = std::get_if<net::event::StartSaved>(&e)) {
                    started = s->lobby;
                    sent = s->save;
                }
            }
            if (lobby.slots[1].kind.human() && !h->started()) h->start_with(lobby, save);
            std::this_thread::sleep_for(2ms);
        }
        ASSERT_TRUE(started);
        ASSERT_TRUE(c->seat());
        EXPECT_EQ(started->local, 1u);
        port = h->port();
        hand_session(*host.app, net::Session(std::move(*h)));
        hand_session(*guest.app, net::Session(std::move(*c)));
        if (save) {
            ASSERT_EQ(sent, save);
            host.app->start_saved_game(lobby, *save);
            guest.app->start_saved_game(*started, *sent);
        } else {
            host.app->start_game(lobby);
            guest.app->start_game(*started);
        }
        for (Peer* p : {&host, &guest}) {
            ASSERT_TRUE(p->app->scene);
            ASSERT_TRUE(p->app->net);
            ASSERT_FALSE(p->app->front);
            // The pictures are not looked at: frames skip the drawing.
            p->loop.window->next_acquire = Acquire::Timeout;
        }
        EXPECT_TRUE(host.app->net->is_host());
        EXPECT_EQ(guest.app->local, 1);
    }

    // A frame on each side 100 ms of the clock apart, until `done` holds or the bound.
    bool play(const std::function<bool()>& done, int rounds = 4000) {
        for (int r = 0; r < rounds; ++r) {
            time.advance(100ms);
            for (Peer* p : {&host, &guest}) {
                if (!p->app) continue;
                p->app->redraw();
                if (p->app->scene) p->hashes[p->tick()] = p->app->scene->map.world.state_hash();
            }
            if (done()) return true;
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }
    bool both_at(std::uint64_t tick) {
        return play([&] { return host.tick() >= tick && guest.tick() >= tick; });
    }
    // The ticks both sides ran since the hashes were last cleared, with equal hashes at each.
    std::size_t equal_ticks() {
        std::size_t common = 0;
        for (const auto& [tick, hash] : host.hashes) {
            const auto other = guest.hashes.find(tick);
            if (other == guest.hashes.end()) continue;
            ++common;
            EXPECT_EQ(hash, other->second) << "tick " << tick;
        }
        return common;
    }

    Peer host;
    Peer guest;
    std::uint16_t port = 0;
};

TEST_F(AppNet, BothWindowsRunTheSameTicksFromEachOthersCommands) {
    start_lan();
    ASSERT_FALSE(HasFailure());
    const std::uint8_t carrier = host.app->scene->map.world.rules->carrier_kind;
    ASSERT_TRUE(both_at(40));
    // Whatever slot a command names, it is the sender's.
    host.app->submit(sim::command::SetTarget{7, carrier, sim::TrainChange{sim::train_change::Add{1}}});
    guest.app->submit(sim::command::SetTarget{7, carrier, sim::TrainChange{sim::train_change::Add{2}}});
    // Not applied before its turn comes back from the host.
    EXPECT_EQ(target_of(guest.app->scene->map.world, 1, carrier), 0u);
    ASSERT_TRUE(both_at(300)) << host.tick() << " " << guest.tick();

    for (const Peer* p : {&host, &guest}) {
        const sim::World& w = p->app->scene->map.world;
        EXPECT_EQ(target_of(w, 0, carrier), 1u);
        EXPECT_EQ(target_of(w, 1, carrier), 2u);
    }
    EXPECT_GE(equal_ticks(), 50u);
    EXPECT_FALSE(host.printed("synchron"));
    EXPECT_FALSE(guest.app->paused);
}

TEST_F(AppNet, AChatLineReachesEveryLogWithTheSendersName) {
    start_lan();
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(host.app->hud);
    ASSERT_TRUE(guest.app->hud);
    ASSERT_TRUE(both_at(10));
    guest.app->send_chat(~0u, "hallo");
    // A client's own line comes back from the host like everyone's.
    EXPECT_FALSE(guest.logged("Gast: hallo"));
    ASSERT_TRUE(play([&] { return host.logged("Gast: hallo") && guest.logged("Gast: hallo"); }, 2000));
    host.app->send_chat(~0u, "moin");
    // The host sees its own line at once.
    EXPECT_TRUE(host.logged("Host: moin"));
    ASSERT_TRUE(play([&] { return guest.logged("Host: moin"); }, 2000));
    EXPECT_TRUE(guest.app->hud->ui.log_open);
}

TEST_F(AppNet, ASaveRequestWritesANetworkSaveOnEveryPeer) {
    start_lan();
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(both_at(20));
    // The panel's name does not matter: the save is named after the map, on every peer alike.
    guest.app->save_game("egal");
    ASSERT_TRUE(
        play([&] { return host.printed("Netzspiel gespeichert") && guest.printed("Netzspiel gespeichert"); },
             2000));
    const std::string name = net_save_name(host.app->map_name);
    const auto path = sg::path_of(name);
    ASSERT_TRUE(path);
    EXPECT_TRUE(host.printed(path->string()));
    auto bytes = sg::read_file(*path);
    ASSERT_TRUE(bytes) << bytes.error().to_string();
    auto split = sg::split(*bytes);
    ASSERT_TRUE(split) << split.error().to_string();
    EXPECT_EQ(split->header.kind, sg::Kind::Lan);
    EXPECT_EQ(split->header.map, LAN_MAP);
    EXPECT_EQ(split->header.humans, (std::vector<bool>{true, true}));
    EXPECT_GT(split->header.tick, 20u);
    // Both copies were taken at the same tick of the same world.
    EXPECT_EQ(host.app->saved_tick, guest.app->saved_tick);
    EXPECT_EQ(host.app->saved_tick, split->header.tick);
    EXPECT_FALSE(host.printed("Spielstand "));
    for (const Peer* p : {&host, &guest})
        EXPECT_EQ(p->app->hud->ui.log.entries().back().text, p->app->hud->ui.message_text(1957));
}

// A network save that cannot be written says so in every peer's window, naming the file and why; nothing
// counts as saved and the game goes on.
TEST_F(AppNet, ANetworkSaveThatFailsSaysSoInEveryLog) {
    start_lan();
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(both_at(20));
    const auto path = sg::path_of(net_save_name(host.app->map_name));
    ASSERT_TRUE(path);
    // A file where the save folder belongs: no save goes there, not even for the superuser.
    std::filesystem::create_directories(path->parent_path().parent_path());
    std::ofstream(path->parent_path()) << "no folder";
    const std::uint64_t saved = host.app->saved_tick;
    ASSERT_EQ(guest.app->saved_tick, saved);
    host.app->save_game("egal");
    ASSERT_TRUE(play(
        [&] {
            return host.printed("Spielstand " + path->string() + ": ") &&
                   guest.printed("Spielstand " + path->string() + ": ");
        },
        2000));
    for (const Peer* p : {&host, &guest}) {
        const auto& log = p->app->hud->ui.log.entries();
        ASSERT_FALSE(log.empty());
        EXPECT_TRUE(log.back().text.starts_with("Spielstand nicht gespeichert: " + path->string() + " ("))
            << log.back().text;
        EXPECT_TRUE(p->app->hud->ui.log_open) << "the log opens to show it";
        EXPECT_FALSE(p->printed("Netzspiel gespeichert"));
        EXPECT_EQ(p->app->saved_tick, saved);
    }
    const std::uint64_t at = host.tick();
    EXPECT_TRUE(both_at(at + 10));
}

TEST_F(AppNet, ADesyncStopsOnlyThePeerThatDiffersWhichComesBackWithTheHostsState) {
    start_lan();
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(both_at(10));
    // A command that bypasses the turns changes the guest's world alone.
    sim::World& off = guest.app->scene->map.world;
    const std::uint8_t carrier = off.rules->carrier_kind;
    off.submit(sim::command::SetTarget{1, carrier, sim::TrainChange{sim::train_change::Add{3}}});
    // The guest alone is told; it takes the game up again from the host's first turn.
    ASSERT_TRUE(play(
        [&] {
            return guest.printed("dieses Spiel holt den Stand des Hosts") &&
                   guest.logged("Verbindung zum Host wiederhergestellt.");
        },
        3000));
    EXPECT_TRUE(host.printed("Nicht mehr synchron ab Zug"));
    EXPECT_TRUE(host.printed("Gast (Platz 2) weicht ab"));
    EXPECT_TRUE(host.logged("Gast (Platz 2)"));
    EXPECT_FALSE(host.printed("dieses Spiel holt"));
    EXPECT_FALSE(host.app->paused);
    EXPECT_FALSE(guest.app->paused);
    // Each side leaves its own world as text for the comparison, and the two differ.
    const auto base = install::base_dir();
    ASSERT_TRUE(base);
    std::vector<std::string> dumps;
    for (const auto& entry : std::filesystem::directory_iterator(*base / "Desync")) {
        std::ifstream in(entry.path(), std::ios::binary);
        dumps.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        EXPECT_TRUE(dumps.back().starts_with("Zug ")) << entry.path();
        EXPECT_GT(dumps.back().size(), 1000u) << entry.path();
    }
    ASSERT_EQ(dumps.size(), 2u);
    EXPECT_NE(dumps[0], dumps[1]);
    EXPECT_TRUE(host.printed("Netz: Weltzustand in "));
    // Both play on in step, and the stray command is gone from the guest's world.
    host.hashes.clear();
    guest.hashes.clear();
    const std::uint64_t at = std::max(host.tick(), guest.tick());
    ASSERT_TRUE(both_at(at + 60));
    EXPECT_GE(equal_ticks(), 20u);
    EXPECT_EQ(target_of(guest.app->scene->map.world, 1, carrier), 0u);
    EXPECT_TRUE(host.app->net);
    EXPECT_TRUE(guest.app->net);
}

TEST_F(AppNet, TheHostLeavingEndsTheGuestsNetworkPlayAndItsGameRunsOn) {
    start_lan();
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(both_at(20));
    host.app->leave_game(false);
    EXPECT_FALSE(host.app->net);
    EXPECT_FALSE(host.app->scene);
    EXPECT_FALSE(host.app->hud);
    EXPECT_TRUE(host.app->front);
    ASSERT_TRUE(play([&] { return !guest.app->net; }, 2000));
    EXPECT_TRUE(guest.printed("Netzwerkspiel beendet"));
    EXPECT_FALSE(guest.app->paused);
    // Single player from here: the ticks run without turns.
    const std::uint64_t at = guest.tick();
    ASSERT_TRUE(play([&] { return guest.tick() >= at + 20; }, 100));
}

}  // namespace
}  // namespace qx::game

namespace qx::game {
namespace {

TEST_F(AppNet, AGameStartedFromTheHostsSaveRunsInStepFromTheSavedTick) {
    const std::vector<std::uint8_t> save = lan_save(lan_lobby());
    start_lan(save);
    ASSERT_FALSE(HasFailure());
    for (const Peer* p : {&host, &guest}) {
        EXPECT_EQ(p->tick(), 5u);
        EXPECT_EQ(p->app->map_name, "Zwei");
        EXPECT_EQ(p->app->names, (std::vector<std::string>{"Host", "Gast"}));
    }
    EXPECT_EQ(guest.app->local, 1);
    ASSERT_TRUE(both_at(120));
    EXPECT_GE(equal_ticks(), 30u);
}

TEST_F(AppNet, ASaveFromTheHostThatCannotBeReadLeavesTheMenuWithItsMessage) {
    open(guest);
    ASSERT_FALSE(HasFailure());
    const std::vector<std::uint8_t> rubbish(64, 0x5A);
    guest.app->start_saved_game(lan_lobby(), rubbish);
    EXPECT_FALSE(guest.app->scene);
    EXPECT_FALSE(guest.app->net);
    EXPECT_TRUE(guest.printed("Spielstand aus dem Netz: "));
    ASSERT_TRUE(guest.app->front);
    EXPECT_TRUE(guest.app->front->front.dialog.has_value());
}

TEST_F(AppNet, AGuestThatLostItsConnectionFindsItsWayBackAndPlaysOnInStep) {
    start_lan();
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(both_at(30));
    guest.app->net->link.client()->sever();
    ASSERT_TRUE(play([&] { return guest.logged("Verbindung zum Host wiederhergestellt."); }, 3000));
    EXPECT_TRUE(guest.printed("Netz: zurück zu 127.0.0.1"));
    EXPECT_TRUE(guest.app->net);
    host.hashes.clear();
    guest.hashes.clear();
    const std::uint64_t at = std::max(host.tick(), guest.tick());
    ASSERT_TRUE(both_at(at + 60));
    EXPECT_GE(equal_ticks(), 20u);
}

TEST_F(AppNet, AGuestComingBackThroughItsMenuReplaysTheGameAndPlaysOnInStep) {
    const std::vector<std::uint8_t> save = lan_save(lan_lobby());
    start_lan(save);
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(both_at(30));
    const net::Seat seat = guest.app->net->link.client()->seat().value();
    // The guest's program ends; the host plays on without it.
    guest.app.reset();
    guest.lines.clear();
    const std::uint64_t alone = host.tick() + 20;
    ASSERT_TRUE(play([&] { return host.tick() >= alone; }, 2000));

    open(guest);
    ASSERT_FALSE(HasFailure());
    auto back = net::Client::rejoin(net::Address::loopback(port), seat, 0, DATA);
    ASSERT_TRUE(back) << back.error().message();
    hand_session(*guest.app, net::Session(std::move(*back)));
    // The menu's frames hear the host's resume message and take the game up.
    ASSERT_TRUE(play([&] { return guest.app->scene && guest.app->net; }, 2000));
    EXPECT_FALSE(guest.app->front);
    EXPECT_TRUE(guest.printed("Ticks nachgespielt"));
    EXPECT_EQ(guest.app->local, 1);
    host.hashes.clear();
    guest.hashes.clear();
    const std::uint64_t at = std::max(host.tick(), guest.tick());
    ASSERT_TRUE(both_at(at + 60));
    EXPECT_GE(equal_ticks(), 20u);
}

}  // namespace
}  // namespace qx::game

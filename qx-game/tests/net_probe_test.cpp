// The network probe as separate processes of the program on loopback: a host with one or three guests, or
// with a guest and a computer player, plays to the end with equal hashes, chat and saves; a guest that drops
// comes back, one that quit or was killed rejoins with its seat, a host that is shut down ends its guests'
// game, and rubbish sent to the host's port, even by a seated player, disturbs nobody else; every player
// starts with its transport order. Every run is bounded: processes still running at their deadline are
// killed. The long runs (5,000 ticks, a stalled player, a killed host) are scripts/net-play.sh.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "qx/assets/catalog.hpp"
#include "qx/game/app.hpp"
#include "qx/game/saves.hpp"
#include "qx/net/codec.hpp"
#include "qx/net/conn.hpp"
#include "qx/net/seat.hpp"
#include "qx/testkit/env_guard.hpp"
#include "qx/testkit/fixtures.hpp"
#include "qx/testkit/map_writer.hpp"
#include "qx/ui/goods.hpp"
#include "qx/ui/info.hpp"
#include "synthetic_folder.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace tk = qx::testkit;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::string_view MAP = "map/multiplayer/four.map";

tk::MapDesc four_map() {
    tk::MapDesc d(32);
    d.landscape.fill(1, 20);
    for (std::uint32_t i = 0; i < 4; ++i)
        d.players.push_back({0, 6 + 16 * (i % 2), 6 + 16 * (i / 2), "P"});
    return d;
}

std::string read_file(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        out.push_back(l);
    return out;
}

// A UDP port free at the moment, so that parallel runs do not answer each other's searches.
std::uint16_t free_udp_port() {
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
    ::close(s);
    return ntohs(a.sin_port);
}

struct Proc {
    pid_t pid = -1;
    fs::path out, err;
    std::optional<int> status;

    std::string stdout_text() const { return read_file(out); }
    std::string stderr_text() const { return read_file(err); }
    // The line after "LABEL: " that starts with `start`, if printed.
    std::optional<std::string> line_with(std::string_view part) const {
        for (const std::string& l : lines_of(stdout_text()))
            if (l.find(part) != std::string::npos) return l;
        return std::nullopt;
    }
};

// A seated player spoken by hand over a raw connection: it joins, says it is ready, sends an empty input
// for every turn it is due to, and at a chosen turn writes rubbish instead.
class HandPlayer {
  public:
    bool join(std::uint16_t port, std::uint64_t data) {
        auto stream = qx::net::TcpStream::connect(qx::net::Address::loopback(port), 3s);
        if (!stream) return false;
        auto [tx, rx] = qx::net::channel<qx::net::Incoming>();
        auto conn = qx::net::Conn::open(1, std::move(*stream), qx::net::CLIENT_FRAME_LIMIT, std::move(tx));
        if (!conn) return false;
        conn_.emplace(std::move(*conn));
        rx_.emplace(std::move(rx));
        send(qx::net::Msg{qx::net::msg::Hello{qx::net::PROTOCOL_VERSION, "Müll", data}});
        return true;
    }

    // Handles what arrived; true once the rubbish went out.
    bool poll(std::uint32_t rubbish_at) {
        namespace msg = qx::net::msg;
        while (auto in = rx_->try_recv()) {
            if (!in->msg) return ended_ = true;
            if (std::holds_alternative<msg::Welcome>(*in->msg)) {
                send(qx::net::Msg{msg::Act{qx::net::LobbyAct{qx::net::lobby_act::Ready{}}}});
            } else if (std::holds_alternative<msg::Start>(*in->msg)) {
                // Turns 0 and 1 are everyone's own; the first relayed ones need input at once.
                send(qx::net::Msg{msg::Input{2, {}}});
                send(qx::net::Msg{msg::Input{3, {}}});
            } else if (const auto* t = std::get_if<msg::Turn>(&*in->msg)) {
                last_turn_ = t->turn;
                if (t->turn >= rubbish_at && !sent_rubbish_) {
                    // A frame whose body is no message at all.
                    const std::string junk = std::string("\0\0\0\x05", 4) + "xyz{[";
                    sent_rubbish_ = conn_->stream()
                                        .write_all(std::span(
                                            reinterpret_cast<const std::uint8_t*>(junk.data()), junk.size()))
                                        .has_value();
                } else if (!sent_rubbish_) {
                    send(qx::net::Msg{msg::Input{t->turn + 2, {}}});
                }
            }
        }
        return sent_rubbish_;
    }
    bool ended() const { return ended_; }
    std::uint32_t last_turn() const { return last_turn_; }

  private:
    void send(const qx::net::Msg& m) {
        if (auto f = qx::net::frame(m)) conn_->send_frame(*f);
    }

    std::optional<qx::net::Conn> conn_;
    std::optional<qx::net::Receiver<qx::net::Incoming>> rx_;
    std::uint32_t last_turn_ = 0;
    bool sent_rubbish_ = false;
    bool ended_ = false;
};

class NetProbe : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        folder_ = std::make_unique<qx::game::test::SyntheticFolder>(
            std::vector<qx::game::test::ExtraMap>{{"Map/multiplayer/four.map", four_map()}});
    }
    static void TearDownTestSuite() { folder_.reset(); }
    void TearDown() override {
        for (Proc& p : procs_)
            if (!p.status) {
                ::kill(p.pid, SIGKILL);
                ::waitpid(p.pid, nullptr, 0);
            }
    }

    // Starts the program as `label` with its own configuration folder `config` (the seat file is there).
    Proc& start(const std::string& role, const std::string& config, std::vector<std::string> extra) {
        std::vector<std::string> args = {folder_->path().string(), "--net", role, "--map", std::string(map_)};
        args.insert(args.end(), extra.begin(), extra.end());
        const fs::path cfg = work_ / config;
        fs::create_directories(cfg);
        Proc p;
        const std::string name = role.substr(0, role.find(':')) + std::to_string(procs_.size());
        p.out = work_ / (name + ".out");
        p.err = work_ / (name + ".err");
        std::map<std::string, std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string kv = *e;
            const auto eq = kv.find('=');
            if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
        }
        env["QX_CONFIG_DIR"] = cfg.string();
        env["QX_DISCOVERY_PORT"] = std::to_string(port_);
        env.erase("QX_DATA");
        std::vector<std::string> env_text;
        for (const auto& [k, v] : env)
            env_text.push_back(k + "=" + v);
        std::vector<char*> envp;
        for (std::string& s : env_text)
            envp.push_back(s.data());
        envp.push_back(nullptr);
        const std::string program = tk::beside_this_program(QX_PROGRAM_NAME).string();
        std::vector<std::string> argv_text = {program};
        argv_text.insert(argv_text.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& s : argv_text)
            argv.push_back(s.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, p.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, p.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int rc = posix_spawn(&p.pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(rc, 0);
        procs_.push_back(std::move(p));
        return procs_.back();
    }

    // Waits for the process's end until the deadline; false when it still runs then.
    static bool finish(Proc& p, Clock::time_point deadline) {
        while (!p.status) {
            int st = 0;
            if (::waitpid(p.pid, &st, WNOHANG) == p.pid) {
                p.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
                break;
            }
            if (Clock::now() > deadline) return false;
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }
    static bool wait_line(const Proc& p, std::string_view part, Clock::time_point deadline) {
        return wait_for([&] { return p.line_with(part).has_value(); }, deadline);
    }
    static bool wait_for(const std::function<bool()>& done, Clock::time_point deadline) {
        while (!done()) {
            if (Clock::now() > deadline) return false;
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }
    static std::uint16_t host_port(const Proc& host, Clock::time_point deadline) {
        if (!wait_line(host, "(Port ", deadline)) return 0;
        const std::string first = *host.line_with("(Port ");
        return static_cast<std::uint16_t>(std::stoul(first.substr(first.rfind(' ') + 1)));
    }
    // The final line less its label.
    static std::string result(const Proc& p) {
        const auto l = p.line_with(": Tick ");
        if (!l) return "no final line in:\n" + p.stdout_text() + p.stderr_text();
        return l->substr(l->find(": Tick "));
    }

    static inline std::unique_ptr<qx::game::test::SyntheticFolder> folder_;
    std::string_view map_ = MAP;
    tk::TempDir dir_;
    fs::path work_ = dir_.path();
    tk::ScopedMapKey key_;
    std::uint16_t port_ = free_udp_port();
    std::deque<Proc> procs_;  // references stay valid
    // Only a broken game waits this long: a healthy one ends in seconds, but a loaded machine can hold a
    // process back for many of them, and a deadline is no place to measure speed.
    Clock::time_point deadline_ = Clock::now() + 45s;
};

// One suite per run or two, so that each stays well under the time a test may take.
class NetProbeTwo : public NetProbe {};
class NetProbeFour : public NetProbe {};
class NetProbeDrop : public NetProbe {};
class NetProbeRejoin : public NetProbe {};
class NetProbeEnd : public NetProbe {};
class NetProbeRubbish : public NetProbe {};
class NetProbeKilled : public NetProbe {};
class NetProbeSeatedRubbish : public NetProbe {};
class NetProbeForged : public NetProbe {};
class NetProbeComputers : public NetProbe {};

// The synthetic game with the interface's screens, whose goods screen gives each race its transport order,
// and a map of a Roman and a Viking.
class NetProbeOrder : public NetProbe {
  protected:
    static void SetUpTestSuite() {
        tk::MapDesc d(32);
        d.landscape.fill(1, 20);
        d.players = {{0, 6, 6, "R"}, {1, 22, 22, "V"}};
        folder_ = std::make_unique<qx::game::test::SyntheticFolder>(
            std::vector<qx::game::test::ExtraMap>{{"Map/multiplayer/two.map", d}}, tk::SyntheticOptions{},
            true);
    }
    NetProbeOrder() { map_ = "map/multiplayer/two.map"; }

    // The goods the world ranks for a player, best first.
    static std::vector<std::uint8_t> ranked(const qx::sim::Player& p) {
        std::vector<std::uint8_t> goods;
        for (std::size_t g = 0; g < p.transport_rank.size(); ++g)
            if (p.transport_rank[g] != 255) goods.push_back(static_cast<std::uint8_t>(g));
        std::ranges::stable_sort(goods, {}, [&](std::uint8_t g) { return p.transport_rank[g]; });
        return goods;
    }
};

TEST_F(NetProbeTwo, HostAndGuestPlayInStepWithChatAndSaves) {
    Proc& host = start("host", "h", {"--ticks", "1000", "--chat", "200@Hallo", "--net-save", "100"});
    Proc& guest = start("gast", "g", {"--ticks", "1000", "--chat", "300@Hi", "--net-save", "950"});
    ASSERT_TRUE(finish(guest, deadline_)) << guest.stdout_text() << guest.stderr_text();
    ASSERT_TRUE(finish(host, deadline_)) << host.stdout_text() << host.stderr_text();
    EXPECT_EQ(guest.status, 0) << guest.stderr_text();
    EXPECT_EQ(host.status, 0) << host.stderr_text();
    EXPECT_EQ(result(host), result(guest));
    EXPECT_TRUE(guest.line_with("Gast: Spiel „Hosts Spiel“ bei 127.0.0.1:"));
    EXPECT_TRUE(host.line_with("host: Chat von Platz 1: Hallo"));
    EXPECT_TRUE(guest.line_with("gast: Chat [") && guest.line_with("] Host: Hallo")) << guest.stdout_text();
    EXPECT_TRUE(host.line_with("] Gast: Hi")) << host.stdout_text();
    // Both peers save at the same ticks with the same worlds, whoever asked.
    std::vector<std::string> host_saves, guest_saves;
    for (const auto& l : lines_of(host.stdout_text()))
        if (l.find("gespeichert als") != std::string::npos)
            host_saves.push_back(l.substr(l.find(" bei Tick")));
    for (const auto& l : lines_of(guest.stdout_text()))
        if (l.find("gespeichert als") != std::string::npos)
            guest_saves.push_back(l.substr(l.find(" bei Tick")));
    EXPECT_EQ(host_saves.size(), 2u) << host.stdout_text();
    EXPECT_EQ(host_saves, guest_saves);
    EXPECT_TRUE(host.line_with("gespeichert als „Netz-host“"));
}

// Both peers start every player with the transport order its race's goods screen lists, as a game from the
// menu does; each peer's save shows it.
TEST_F(NetProbeOrder, EveryPlayerStartsWithTheTransportOrderOfItsGoodsScreen) {
    Proc& host = start("host", "h", {"--ticks", "200", "--net-save", "100"});
    Proc& guest = start("gast", "g", {"--ticks", "200"});
    ASSERT_TRUE(finish(guest, deadline_)) << guest.stdout_text() << guest.stderr_text();
    ASSERT_TRUE(finish(host, deadline_)) << host.stdout_text() << host.stderr_text();
    ASSERT_EQ(host.status, 0) << host.stderr_text();
    ASSERT_EQ(guest.status, 0) << guest.stderr_text();
    const qx::assets::Installation inst = folder_->install();
    for (const auto& [config, name] : {std::pair{"h", "Netz-host"}, std::pair{"g", "Netz-gast"}}) {
        SCOPED_TRACE(name);
        const tk::EnvGuard env{"QX_CONFIG_DIR", (work_ / config).string()};
        const auto path = qx::net::savegame::path_of(name);
        ASSERT_TRUE(path);
        auto saved = qx::game::load_save(inst, *path);
        ASSERT_TRUE(saved) << saved.error().to_string();
        const qx::sim::World& world = saved->scene.world;
        ASSERT_EQ(world.players.size(), 2u);
        for (std::size_t p = 0; p < world.players.size(); ++p) {
            const std::uint8_t race = world.players[p].race;
            auto set = qx::assets::catalog::gui_set(inst, qx::game::gui_set_name(race));
            ASSERT_TRUE(set);
            const qx::ui::Screens& screens = set->first.screens;
            const std::vector<std::uint8_t> want = qx::ui::goods::default_order(
                qx::ui::goods::Menu::make(screens, qx::ui::info::good_icons(screens)), saved->scene);
            EXPECT_FALSE(want.empty());
            EXPECT_EQ(ranked(world.players[p]), want) << "player " << p << " of race " << int{race};
        }
    }
}

TEST_F(NetProbeFour, FourPlayersPlayInStepWithChat) {
    Proc& host = start("host:4", "h", {"--ticks", "300"});
    std::vector<Proc*> guests;
    for (int i = 0; i < 3; ++i) {
        std::vector<std::string> extra = {"--ticks", "300"};
        if (i == 1) extra.insert(extra.end(), {"--chat", "100@Moin"});
        guests.push_back(&start("gast" + std::to_string(i), "g" + std::to_string(i), extra));
    }
    for (Proc* g : guests) {
        ASSERT_TRUE(finish(*g, deadline_)) << g->stdout_text() << g->stderr_text();
        EXPECT_EQ(g->status, 0) << g->stderr_text();
    }
    ASSERT_TRUE(finish(host, deadline_));
    EXPECT_EQ(host.status, 0) << host.stderr_text();
    for (Proc* g : guests)
        EXPECT_EQ(result(*g), result(host));
    // Every peer's commands count: each player raised its carrier target.
    const std::string final_line = result(host);
    std::istringstream targets(final_line.substr(final_line.find('[') + 1));
    int players = 0;
    for (std::string value; std::getline(targets, value, ',');) {
        ++players;
        EXPECT_GT(std::stoi(value), 0) << final_line;
    }
    EXPECT_EQ(players, 4) << final_line;
    // The chat line reaches every other peer, the host through its own relay.
    for (const Proc* p : {&host, guests[0], guests[2]})
        EXPECT_TRUE(p->line_with("] Gast: Moin")) << p->stdout_text();
    // Each peer tells what the game cost it; every one of them sent its turns.
    for (const Proc* p : {&host, guests[0], guests[1], guests[2]}) {
        const auto cost = p->line_with(" Ticks in ");
        ASSERT_TRUE(cost) << p->stdout_text();
        // Counted from the first tick after every peer gave its first input.
        const auto ticks = std::stoull(cost->substr(cost->find(": ") + 2));
        EXPECT_GT(ticks, 250u) << *cost;
        EXPECT_LT(ticks, 300u) << *cost;
        const auto at = cost->find(" ms · ") + 6;
        EXPECT_GT(std::stoull(cost->substr(at)), 0u) << *cost;
        EXPECT_NE(cost->find(" je Zug · längster Halt "), std::string::npos) << *cost;
    }
}

TEST_F(NetProbeDrop, ADroppedGuestComesBackAndEndsInStep) {
    Proc& host = start("host", "h", {"--ticks", "800"});
    Proc& guest = start("gast", "g", {"--ticks", "800", "--drop", "300"});
    ASSERT_TRUE(finish(guest, deadline_)) << guest.stdout_text() << guest.stderr_text();
    ASSERT_TRUE(finish(host, deadline_));
    EXPECT_EQ(guest.status, 0) << guest.stderr_text();
    EXPECT_TRUE(guest.line_with("gast: trenne bei Tick 3"));
    EXPECT_TRUE(guest.line_with("gast: Verbindung zum Host wiederhergestellt.")) << guest.stdout_text();
    EXPECT_EQ(result(guest), result(host));
    EXPECT_TRUE(host.line_with("host: Gast ist wieder im Spiel.")) << host.stdout_text();
}

TEST_F(NetProbeRejoin, AGuestThatQuitRejoinsWithItsSeat) {
    // The host plays on alone long enough for the returning process to start.
    Proc& host = start("host", "h", {"--ticks", "2000"});
    Proc& guest = start("gast", "g", {"--ticks", "2000", "--quit", "150"});
    ASSERT_TRUE(finish(guest, deadline_));
    EXPECT_EQ(guest.status, 0);
    EXPECT_TRUE(guest.line_with("gast: beende bei Tick 1"));
    // The seat file is the user's alone.
    const auto seat = work_ / "g" / "Config" / "LanSeat.json";
    ASSERT_TRUE(fs::exists(seat));
    EXPECT_EQ(fs::status(seat).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    Proc& back = start("rejoin", "g", {"--ticks", "2000"});
    ASSERT_TRUE(finish(back, deadline_)) << back.stdout_text() << back.stderr_text();
    ASSERT_TRUE(finish(host, deadline_));
    EXPECT_EQ(back.status, 0) << back.stderr_text();
    EXPECT_TRUE(back.line_with("Ticks nachgespielt")) << back.stdout_text();
    EXPECT_EQ(result(back), result(host));
    // The token is never printed.
    const std::string stored = read_file(seat);
    const auto at = stored.find("\"token\":");
    ASSERT_NE(at, std::string::npos) << stored;
    const std::string token = stored.substr(at + 8, stored.find_first_of(",}", at) - at - 8);
    ASSERT_GT(token.size(), 3u);
    for (const Proc* p : {&host, &guest, &back}) {
        EXPECT_EQ(p->stderr_text().find(token), std::string::npos);
        EXPECT_EQ(p->stdout_text().find(token), std::string::npos);
    }
}

TEST_F(NetProbeEnd, RejoinWithoutASeatFailsAtOnce) {
    Proc& back = start("rejoin", "none", {});
    ASSERT_TRUE(finish(back, deadline_));
    EXPECT_EQ(back.status, 1);
    EXPECT_NE(back.stderr_text().find("kein gespeicherter Platz"), std::string::npos) << back.stderr_text();
}

TEST_F(NetProbeEnd, AHostWithoutAPlaceForItsComputersFailsAtOnce) {
    Proc& host = start("host:3", "h", {"--computers", "3"});
    ASSERT_TRUE(finish(host, deadline_));
    EXPECT_EQ(host.status, 1);
    EXPECT_NE(host.stderr_text().find("3 Computer, aber nur 2 Plätze neben dem Host"), std::string::npos)
        << host.stderr_text();
    EXPECT_FALSE(host.line_with("warte auf")) << host.stdout_text();
}

TEST_F(NetProbeEnd, AHostShutDownEndsItsGuestsGame) {
    Proc& host = start("host", "h", {"--ticks", "1000000"});
    Proc& guest = start("gast", "g", {"--ticks", "1000000"});
    ASSERT_TRUE(wait_line(guest, "Gast: Spiel", deadline_));
    std::this_thread::sleep_for(1s);
    ::kill(host.pid, SIGTERM);
    ASSERT_TRUE(finish(guest, deadline_)) << guest.stdout_text();
    ASSERT_TRUE(finish(host, deadline_));
    EXPECT_EQ(host.status, 1);
    EXPECT_EQ(guest.status, 1);
    EXPECT_TRUE(guest.line_with("gast: Meldung 2495 ")) << guest.stdout_text();
    EXPECT_NE(guest.stderr_text().find("Verbindung endgültig verloren bei Tick"), std::string::npos)
        << guest.stderr_text();
}

TEST_F(NetProbeRubbish, RubbishAtTheHostsPortDisturbsNobody) {
    Proc& host = start("host", "h", {"--ticks", "300"});
    ASSERT_TRUE(wait_line(host, "(Port ", deadline_));
    const std::string first = *host.line_with("(Port ");
    const auto port = static_cast<std::uint16_t>(std::stoul(first.substr(first.rfind(' ') + 1)));
    // One connection sends rubbish with a huge length, another says nothing at all.
    std::vector<int> socks;
    for (int i = 0; i < 2; ++i) {
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        socks.push_back(s);
    }
    const std::string rubbish = "\xff\xff\xff\xf0{not json at all}\n\x01\x02";
    ASSERT_GT(::send(socks[0], rubbish.data(), rubbish.size(), MSG_NOSIGNAL), 0);
    Proc& guest = start("gast", "g", {"--ticks", "300"});
    ASSERT_TRUE(finish(guest, deadline_)) << guest.stdout_text() << guest.stderr_text();
    ASSERT_TRUE(finish(host, deadline_));
    for (const int s : socks)
        ::close(s);
    EXPECT_EQ(guest.status, 0) << guest.stderr_text();
    EXPECT_EQ(host.status, 0) << host.stderr_text();
    EXPECT_EQ(result(guest), result(host));
}

TEST_F(NetProbeKilled, AKilledGuestRejoinsAThreePlayerGame) {
    Proc& host = start("host:3", "h", {"--ticks", "200"});
    Proc& stays = start("gast", "a", {"--ticks", "200"});
    Proc& victim = start("opfer", "b", {"--ticks", "200"});
    // The seat comes with the start; then the victim dies without a word. The other guest is held meanwhile,
    // so that the game cannot end before the returning process is back.
    const auto seat = work_ / "b" / "Config" / "LanSeat.json";
    ASSERT_TRUE(wait_for([&] { return fs::exists(seat) && fs::file_size(seat) > 0; }, deadline_))
        << victim.stdout_text() << victim.stderr_text();
    ::kill(stays.pid, SIGSTOP);
    ::kill(victim.pid, SIGKILL);
    ASSERT_TRUE(finish(victim, deadline_));
    Proc& back = start("rejoin", "b", {"--ticks", "200"});
    const bool replayed = wait_line(back, "Ticks nachgespielt", deadline_);
    ::kill(stays.pid, SIGCONT);
    ASSERT_TRUE(replayed) << back.stdout_text() << back.stderr_text();
    for (Proc* p : {&back, &stays, &host}) {
        ASSERT_TRUE(finish(*p, deadline_)) << p->stdout_text() << p->stderr_text();
        EXPECT_EQ(p->status, 0) << p->stderr_text();
    }
    EXPECT_EQ(result(back), result(host));
    EXPECT_EQ(result(stays), result(host));
    EXPECT_TRUE(host.line_with("host:3: Gast ist wieder im Spiel.")) << host.stdout_text();
    EXPECT_TRUE(stays.line_with("gast: Gast ist wieder im Spiel.")) << stays.stdout_text();
}

TEST_F(NetProbeForged, AGuestSendingAWrongHashAloneStopsAndComesBackInStep) {
    Proc& host = start("host:3", "h", {"--ticks", "600"});
    Proc& honest = start("gast", "a", {"--ticks", "600"});
    Proc& liar = start("luegner", "b", {"--ticks", "600", "--forge-hash", "200"});
    for (Proc* p : {&liar, &honest, &host}) {
        ASSERT_TRUE(finish(*p, deadline_)) << p->stdout_text() << p->stderr_text();
        EXPECT_EQ(p->status, 0) << p->stderr_text();
    }
    EXPECT_TRUE(liar.line_with("luegner: falscher Hash für Zug ")) << liar.stdout_text();
    EXPECT_TRUE(liar.line_with("holt den Stand des Hosts")) << liar.stdout_text();
    EXPECT_TRUE(liar.line_with("luegner: Spiel von vorn aus der Lobby")) << liar.stdout_text();
    EXPECT_TRUE(host.line_with(" weicht in Zug ")) << host.stdout_text();
    // The others played on and only heard the liar leave and come back.
    EXPECT_FALSE(honest.line_with("weicht")) << honest.stdout_text();
    EXPECT_TRUE(honest.line_with("gast: Meldung 2430")) << honest.stdout_text();
    EXPECT_TRUE(honest.line_with("gast: Gast ist wieder im Spiel.")) << honest.stdout_text();
    EXPECT_EQ(result(liar), result(host));
    EXPECT_EQ(result(honest), result(host));
}

TEST_F(NetProbeSeatedRubbish, ASeatedPlayerSendingRubbishIsDroppedAlone) {
    Proc& host = start("host:3", "h", {"--ticks", "200"});
    Proc& guest = start("gast", "g", {"--ticks", "200"});
    const std::uint16_t port = host_port(host, deadline_);
    ASSERT_NE(port, 0) << host.stdout_text() << host.stderr_text();
    HandPlayer hand;
    ASSERT_TRUE(hand.join(port, qx::net::fingerprint(folder_->install())));
    // The hand-made player plays along for 50 turns, then writes rubbish.
    ASSERT_TRUE(wait_for([&] { return hand.poll(50); }, deadline_))
        << host.stdout_text() << host.stderr_text();
    EXPECT_GE(hand.last_turn(), 50u);
    ASSERT_TRUE(wait_for(
        [&] {
            hand.poll(50);
            return hand.ended();
        },
        deadline_));
    ASSERT_TRUE(finish(guest, deadline_)) << guest.stdout_text() << guest.stderr_text();
    ASSERT_TRUE(finish(host, deadline_)) << host.stdout_text() << host.stderr_text();
    EXPECT_EQ(guest.status, 0) << guest.stderr_text();
    EXPECT_EQ(host.status, 0) << host.stderr_text();
    EXPECT_EQ(result(guest), result(host));
    EXPECT_NE(host.stderr_text().find("Netz: unlesbare Nachricht"), std::string::npos) << host.stderr_text();
    // Both peers learn that the player left, by name.
    EXPECT_TRUE(host.line_with("host:3: Meldung 2430 Müll")) << host.stdout_text();
    EXPECT_TRUE(guest.line_with("gast: Meldung 2430 Müll")) << guest.stdout_text();
}

// The host's last slot goes to a computer player: the game starts once the one guest is in, and both peers
// run the computer in their worlds in step.
TEST_F(NetProbeComputers, AGameWithAComputerPlayerStartsAndEndsInStep) {
    Proc& host = start("host:3", "h", {"--ticks", "600", "--computers", "1"});
    Proc& guest = start("gast", "g", {"--ticks", "600"});
    ASSERT_TRUE(finish(guest, deadline_)) << guest.stdout_text() << guest.stderr_text();
    ASSERT_TRUE(finish(host, deadline_)) << host.stdout_text() << host.stderr_text();
    EXPECT_EQ(guest.status, 0) << guest.stderr_text();
    EXPECT_EQ(host.status, 0) << host.stderr_text();
    EXPECT_EQ(result(host), result(guest));
    EXPECT_TRUE(result(host).starts_with(": Tick 600 ")) << result(host);
    EXPECT_TRUE(host.line_with("host:3: Computer auf Platz 3")) << host.stdout_text();
    EXPECT_TRUE(guest.line_with("gast: Computer auf Platz 3")) << guest.stdout_text();
}

}  // namespace

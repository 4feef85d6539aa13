// A peer that misbehaves on purpose, for the LAN runs of scripts/net-play.sh. It finds the game on this
// machine by its discovery answer and then, depending on the mode:
//   hold TURN      joins, plays empty turns up to TURN, then sends no more input but an old hash every
//                  second, as a peer whose game loop hangs while its connection lives; once dropped it asks
//                  to come back with its seat every quarter second for 5 s, then ends
//   flood SECONDS  joins, plays empty turns for a while, then drops its link and asks to come back with its
//                  seat as fast as it can for SECONDS seconds, answers or not
//   crowd SECONDS  holds 4 connections from each of 40 loopback addresses (127.0.0.2 on) that never say a
//                  word, opening each again as soon as the host closes it
//   late COUNT     COUNT times in a row, each time a player of its own from its own loopback address
//                  (127.0.1.1 on): connects, says Hello only a second later, and leaves again once it has
//                  its seat in the lobby
//   trickle TURN   joins, plays empty turns up to TURN, then sends each input only when 80 % of the host's
//                  hold limit have passed since the turn before came, as long as the host lets it
//   churn SECONDS  one player joins and counts the lobbies the host sends it while 8 other loopback
//                  addresses (127.0.0.2 on) join and close again, over and over, for SECONDS seconds; then it
//                  plays empty turns until the game ends
//   slow MS        joins, plays empty turns up to turn 20, then sends each input only MS milliseconds after
//                  the turn before came, as long as the host lets it; says when the host first named it as
//                  the one the game waits for
//   talk SECONDS   holds 4 connections from each of 40 loopback addresses (127.0.0.2 on) that each say Hello
//                  with other game data at once, opening each again and saying it again as soon as the host
//                  closes it
// Prints one line of what it did; status 0 when the mode ran as meant, 1 on an error, 3 when the machine has
// no second loopback address.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "qx/net/lockstep.hpp"
#include "qx/net/search.hpp"
#include "qx/net/session.hpp"

namespace {

using namespace qx::net;
using namespace std::chrono_literals;

constexpr auto FIND_TIME = 60s;
constexpr auto GAME_TIME = 180s;
// Turns a flooding peer plays before it starts.
constexpr std::uint32_t FLOOD_AFTER = 100;
constexpr std::uint32_t CROWD_FIRST = 0x7F000002u;  // 127.0.0.2
constexpr std::uint32_t CROWD_MACHINES = 40;
constexpr std::size_t CROWD_PER_MACHINE = 4;
constexpr std::size_t FLOOD_OPEN = 8;
// How long a dropped holder keeps asking to come back, and how often.
constexpr auto HOLD_RETURNS = 5s;
constexpr auto HOLD_RETURN_EVERY = 250ms;
// How long a late joiner waits before its Hello, and for the host's answer.
constexpr auto LATE_HELLO = 1s;
constexpr auto LATE_ANSWER = 5s;
// One address from which players keep joining and leaving is barred for a while; the late joiners are
// separate players, each from an address of its own.
constexpr std::uint32_t LATE_FIRST = 0x7F000101u;  // 127.0.1.1

std::optional<Found> find_game() {
    auto finder = Finder::create();
    if (!finder) return std::nullopt;
    const auto until = Clock::now() + FIND_TIME;
    auto searched = Clock::now() - 1s;
    while (Clock::now() < until) {
        if (Clock::now() - searched > 250ms) {
            finder->search();
            searched = Clock::now();
        }
        finder->poll();
        if (!finder->found().empty()) return finder->found().front();
        std::this_thread::sleep_for(5ms);
    }
    return std::nullopt;
}

// A seated client that plays empty turns: the input for turn t + 2 once turn t came.
struct Player {
    Client client;
    std::optional<Lobby> lobby;
    bool started = false;
    bool ended = false;
    std::uint32_t next_input = FIRST_RELAYED_TURN;
    // The events of the last poll.
    std::vector<Event> seen{};

    // One poll; sends input up to `last_input` (exclusive). False once the link ended.
    bool poll(std::uint32_t last_input) {
        seen = client.poll(lobby);
        for (Event& e : seen) {
            if (std::holds_alternative<event::Ended>(e)) ended = true;
            if (std::holds_alternative<event::Start>(e)) started = true;
            if (const auto* t = std::get_if<event::Turn>(&e))
                while (next_input <= t->turn + INPUT_LEAD && next_input < last_input)
                    client.send(Msg{msg::Input{next_input++, {}}});
        }
        if (started)
            while (next_input < FIRST_RELAYED_TURN + INPUT_LEAD && next_input < last_input)
                client.send(Msg{msg::Input{next_input++, {}}});
        return !ended;
    }
};

std::optional<Player> join(const Found& game, std::string_view name) {
    auto c = Client::join(game.address, name, game.offer.data);
    if (!c) {
        fmt::print(stderr, "{}: {}\n", name, c.error().message());
        return std::nullopt;
    }
    Player p{std::move(*c), std::nullopt};
    bool ready = false;
    const auto until = Clock::now() + FIND_TIME;
    while (!p.started && Clock::now() < until) {
        if (!p.poll(FIRST_RELAYED_TURN)) {
            fmt::print(stderr, "{}: abgewiesen\n", name);
            return std::nullopt;
        }
        if (p.lobby && !ready) {
            p.client.send(Msg{msg::Act{LobbyAct{lobby_act::Ready{}}}});
            ready = true;
        }
        std::this_thread::sleep_for(5ms);
    }
    if (!p.started) return std::nullopt;
    return p;
}

int hold(const Found& game, std::uint32_t last) {
    auto p = join(game, "Zäh");
    if (!p) return 1;
    const auto until = Clock::now() + GAME_TIME;
    std::optional<Clock::time_point> stopped;
    auto beat = Clock::now();
    while (p->poll(last)) {
        if (Clock::now() > until) {
            fmt::print("Zäh: nach {} s noch im Spiel\n",
                       std::chrono::duration_cast<std::chrono::seconds>(GAME_TIME).count());
            return 1;
        }
        if (p->next_input >= last && !stopped) stopped = Clock::now();
        if (stopped && Clock::now() - beat >= 1s) {
            p->client.send(Msg{msg::Hash{0, 0}});
            beat = Clock::now();
        }
        std::this_thread::sleep_for(5ms);
    }
    const auto held = stopped ? Clock::now() - *stopped : Clock::duration{};
    // Straight back, as a peer whose game came to life again would be: the host makes it wait.
    std::size_t tries = 0, taken = 0;
    if (const auto seat = p->client.seat()) {
        const auto returns_until = Clock::now() + HOLD_RETURNS;
        while (Clock::now() < returns_until) {
            ++tries;
            if (auto c = Client::rejoin(game.address, *seat, 0, game.offer.data)) {
                Player back{std::move(*c), std::nullopt};
                const auto answer_until = Clock::now() + HOLD_RETURN_EVERY;
                bool answered = false;
                while (!answered && Clock::now() < answer_until) {
                    for (const Event& e : back.client.poll(back.lobby)) {
                        taken += std::holds_alternative<event::Resume>(e);
                        answered = answered || std::holds_alternative<event::Resume>(e) ||
                                   std::holds_alternative<event::Ended>(e);
                    }
                    std::this_thread::sleep_for(5ms);
                }
                if (taken > 0) break;
            }
            std::this_thread::sleep_for(HOLD_RETURN_EVERY);
        }
    }
    fmt::print("Zäh: keine Eingabe ab Zug {}, getrennt nach {} ms, {} Rückkehrversuche, {} angenommen\n",
               last, std::chrono::duration_cast<std::chrono::milliseconds>(held).count(), tries, taken);
    return stopped ? 0 : 1;
}

int flood(const Found& game, std::chrono::seconds length) {
    auto p = join(game, "Flut");
    if (!p) return 1;
    while (p->poll(FLOOD_AFTER) && p->next_input < FLOOD_AFTER)
        std::this_thread::sleep_for(5ms);
    for (int i = 0; i < 200 && !p->client.seat(); ++i) {
        p->poll(FLOOD_AFTER);
        std::this_thread::sleep_for(5ms);
    }
    if (!p->client.seat()) return 1;
    const Seat seat = *p->client.seat();
    p->client.sever();
    std::deque<Player> open;
    std::size_t tries = 0, taken = 0;
    const auto until = Clock::now() + length;
    while (Clock::now() < until) {
        if (auto c = Client::rejoin(game.address, seat, 0, game.offer.data)) {
            open.push_back(Player{std::move(*c), std::nullopt});
            ++tries;
        }
        if (open.size() > FLOOD_OPEN) open.pop_front();
        for (Player& o : open)
            for (const Event& e : o.client.poll(o.lobby))
                taken += std::holds_alternative<event::Resume>(e);
        std::this_thread::sleep_for(2ms);
    }
    fmt::print("Flut: {} Rückkehrversuche, {} angenommen\n", tries, taken);
    return 0;
}

// 80 % of the host's hold limit.
constexpr auto TRICKLE_AFTER = std::chrono::duration_cast<std::chrono::milliseconds>(SILENCE_LIMIT) * 8 / 10;

int trickle(const Found& game, std::uint32_t last) {
    auto p = join(game, "Tropf");
    if (!p) return 1;
    while (p->poll(last) && p->next_input < last)
        std::this_thread::sleep_for(5ms);
    const auto began = Clock::now();
    const auto until = began + GAME_TIME;
    std::uint32_t released = 0;
    auto released_at = Clock::now();
    std::size_t sent = 0;
    while (p->poll(p->next_input) && Clock::now() < until) {
        for (const Event& e : p->seen) {
            if (const auto* t = std::get_if<event::Turn>(&e); t && t->turn >= released) {
                released = t->turn;
                released_at = Clock::now();
            }
        }
        // The turn the host waits for is the one after the last it released.
        if (p->next_input == released + 1 && Clock::now() - released_at >= TRICKLE_AFTER) {
            p->client.send(Msg{msg::Input{p->next_input++, {}}});
            ++sent;
        }
        std::this_thread::sleep_for(5ms);
    }
    const auto held = Clock::now() - began;
    fmt::print("Tropf: Eingaben ab Zug {} je {} ms nach dem Zug davor, {} gesendet, getrennt nach {} ms\n",
               last, TRICKLE_AFTER.count(), sent,
               std::chrono::duration_cast<std::chrono::milliseconds>(held).count());
    return p->ended ? 0 : 1;
}

// Turns a slow peer plays at the game's speed first.
constexpr std::uint32_t SLOW_FROM = 20;

int slow(const Found& game, std::chrono::milliseconds every) {
    auto p = join(game, "Langsam");
    if (!p) return 1;
    while (p->poll(SLOW_FROM) && p->next_input < SLOW_FROM)
        std::this_thread::sleep_for(1ms);
    const auto began = Clock::now();
    const auto until = began + GAME_TIME;
    std::uint32_t released = 0;
    auto released_at = Clock::now();
    std::size_t sent = 0;
    std::optional<Clock::time_point> named;
    while (p->poll(p->next_input) && Clock::now() < until) {
        for (const Event& e : p->seen) {
            if (const auto* t = std::get_if<event::Turn>(&e); t && t->turn >= released) {
                released = t->turn;
                released_at = Clock::now();
            }
            if (const auto* w = std::get_if<event::Waiting>(&e);
                w && p->client.slot() && !named && std::ranges::count(w->slots, *p->client.slot()))
                named = Clock::now();
        }
        // The turn the host waits for is the one after the last it released.
        if (p->next_input == released + 1 && Clock::now() - released_at >= every) {
            p->client.send(Msg{msg::Input{p->next_input++, {}}});
            ++sent;
        }
        std::this_thread::sleep_for(1ms);
    }
    const auto ms = [&](Clock::time_point at) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(at - began).count();
    };
    fmt::print(
        "Langsam: Eingaben ab Zug {} je {} ms nach dem Zug davor, {} gesendet, genannt nach {} ms, "
        "getrennt nach {} ms\n",
        SLOW_FROM, every.count(), sent, named ? ms(*named) : -1, ms(Clock::now()));
    return p->ended ? 0 : 1;
}

struct Held {
    std::uint32_t ip = 0;
    int fd = -1;
};

int connect_from(std::uint32_t ip, const Address& to) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(ip);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) {
        ::close(fd);
        return -1;
    }
    at.sin_addr.s_addr = htonl(to.ip);
    at.sin_port = htons(to.port);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int late(const Found& game, long count) {
    long seated = 0, refused = 0;
    for (long i = 0; i < count; ++i) {
        const int fd = connect_from(LATE_FIRST + static_cast<std::uint32_t>(i), game.address);
        if (fd < 0) {
            fmt::print("Spät: keine zweite Loopback-Adresse\n");
            return 3;
        }
        auto [tx, rx] = channel<Incoming>();
        auto conn = Conn::open(0, TcpStream(Fd(fd)), CLIENT_FRAME_LIMIT, std::move(tx));
        if (!conn) continue;
        std::this_thread::sleep_for(LATE_HELLO);
        if (auto f = frame(Msg{msg::Hello{PROTOCOL_VERSION, "Spät", game.offer.data}})) conn->send_frame(*f);
        // Seated: Welcome; refused: Refused; closed unheard: the end of the connection.
        if (auto answer = rx.recv_for(LATE_ANSWER); answer && answer->msg) {
            seated += std::holds_alternative<msg::Welcome>(*answer->msg);
            refused += std::holds_alternative<msg::Refused>(*answer->msg);
        }
    }
    fmt::print("Spät: {} von {} nach {} ms gesagten Anmeldungen angenommen, {} abgewiesen\n", seated, count,
               std::chrono::duration_cast<std::chrono::milliseconds>(LATE_HELLO).count(), refused);
    return 0;
}

int crowd(const Found& game, std::chrono::seconds length) {
    std::vector<Held> held;
    for (std::uint32_t m = 0; m < CROWD_MACHINES; ++m) {
        for (std::size_t i = 0; i < CROWD_PER_MACHINE; ++i) {
            const int fd = connect_from(CROWD_FIRST + m, game.address);
            if (fd < 0) {
                fmt::print("Menge: keine zweite Loopback-Adresse\n");
                return 3;
            }
            held.push_back(Held{CROWD_FIRST + m, fd});
        }
    }
    std::size_t opened = held.size();
    const auto until = Clock::now() + length;
    std::vector<pollfd> fds(held.size());
    while (Clock::now() < until) {
        for (std::size_t i = 0; i < held.size(); ++i)
            fds[i] = pollfd{held[i].fd, POLLIN, 0};
        if (::poll(fds.data(), fds.size(), 20) <= 0) continue;
        for (std::size_t i = 0; i < held.size(); ++i) {
            if (fds[i].revents == 0) continue;
            char buffer[256];
            if (::recv(held[i].fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0) continue;
            ::close(held[i].fd);
            held[i].fd = connect_from(held[i].ip, game.address);
            if (held[i].fd >= 0) ++opened;
        }
        // A socket that could not be opened again is tried on the next round.
        for (Held& h : held)
            if (h.fd < 0 && (h.fd = connect_from(h.ip, game.address)) >= 0) ++opened;
    }
    for (const Held& h : held)
        if (h.fd >= 0) ::close(h.fd);
    fmt::print("Menge: {} Verbindungen von {} Adressen geöffnet\n", opened, CROWD_MACHINES);
    return 0;
}

int talk(const Found& game, std::chrono::seconds length) {
    const auto hello = frame(Msg{msg::Hello{PROTOCOL_VERSION, "Menge", game.offer.data + 1}});
    if (!hello) return 1;
    const auto open = [&](std::uint32_t ip) {
        const int fd = connect_from(ip, game.address);
        if (fd >= 0) ::send(fd, (*hello)->data(), (*hello)->size(), MSG_NOSIGNAL);
        return fd;
    };
    std::vector<Held> held;
    for (std::uint32_t m = 0; m < CROWD_MACHINES; ++m) {
        for (std::size_t i = 0; i < CROWD_PER_MACHINE; ++i) {
            const int fd = open(CROWD_FIRST + m);
            if (fd < 0) {
                fmt::print("Gerede: keine zweite Loopback-Adresse\n");
                return 3;
            }
            held.push_back(Held{CROWD_FIRST + m, fd});
        }
    }
    std::size_t opened = held.size(), refused = 0;
    const auto until = Clock::now() + length;
    std::vector<pollfd> fds(held.size());
    while (Clock::now() < until) {
        for (std::size_t i = 0; i < held.size(); ++i)
            fds[i] = pollfd{held[i].fd, POLLIN, 0};
        if (::poll(fds.data(), fds.size(), 20) > 0) {
            for (std::size_t i = 0; i < held.size(); ++i) {
                if (fds[i].revents == 0) continue;
                char buffer[256];
                const auto n = ::recv(held[i].fd, buffer, sizeof buffer, MSG_DONTWAIT);
                if (n > 0) {
                    ++refused;  // the refusal; the end follows
                    continue;
                }
                if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
                ::close(held[i].fd);
                held[i].fd = open(held[i].ip);
                if (held[i].fd >= 0) ++opened;
            }
        }
        // A socket that could not be opened again is tried on the next round.
        for (Held& h : held)
            if (h.fd < 0 && (h.fd = open(h.ip)) >= 0) ++opened;
    }
    for (const Held& h : held)
        if (h.fd >= 0) ::close(h.fd);
    fmt::print("Gerede: {} Verbindungen von {} Adressen geöffnet, {} Antworten\n", opened, CROWD_MACHINES,
               refused);
    return 0;
}

constexpr std::uint32_t CHURN_MACHINES = 8;
constexpr auto CHURN_EVERY = 50ms;

int churn(const Found& game, std::chrono::seconds length) {
    auto c = Client::join(game.address, "Zuschauer", game.offer.data);
    if (!c) {
        fmt::print(stderr, "Zuschauer: {}\n", c.error().message());
        return 1;
    }
    Player watcher{std::move(*c), std::nullopt};
    const auto hello = frame(Msg{msg::Hello{PROTOCOL_VERSION, "Wechsel", game.offer.data}});
    if (!hello) return 1;
    std::vector<int> fds(CHURN_MACHINES, -1);
    std::map<long long, std::size_t> lobbies;  // lobbies the watcher got, by second
    std::size_t joins = 0;
    bool ready = false;
    const auto began = Clock::now();
    const auto until = began + length;
    auto churned = began - CHURN_EVERY;
    while (Clock::now() < began + GAME_TIME && watcher.poll(UINT32_MAX)) {
        const auto now = Clock::now();
        for (const Event& e : watcher.seen)
            if (std::holds_alternative<event::Changed>(e) && !watcher.started)
                ++lobbies[std::chrono::duration_cast<std::chrono::seconds>(now - began).count()];
        if (watcher.lobby && !ready) {
            watcher.client.send(Msg{msg::Act{LobbyAct{lobby_act::Ready{}}}});
            ready = true;
        }
        if (now < until && now - churned >= CHURN_EVERY / 2) {
            churned = now;
            // Every machine joins and closes in turn.
            for (std::uint32_t m = 0; m < CHURN_MACHINES; ++m) {
                if (fds[m] >= 0) {
                    ::close(fds[m]);
                    fds[m] = -1;
                    continue;
                }
                fds[m] = connect_from(CROWD_FIRST + m, game.address);
                if (fds[m] < 0) {
                    fmt::print("Wechsel: keine zweite Loopback-Adresse\n");
                    return 3;
                }
                if (::send(fds[m], (*hello)->data(), (*hello)->size(), MSG_NOSIGNAL) > 0) ++joins;
            }
        }
        if (now >= until)
            for (int& fd : fds)
                if (fd >= 0) ::close(std::exchange(fd, -1));
        std::this_thread::sleep_for(5ms);
    }
    std::size_t total = 0, most = 0;
    for (const auto& [second, n] : lobbies) {
        total += n;
        most = std::max(most, n);
    }
    fmt::print(
        "Wechsel: {} Beitritte von {} Adressen in {} s; Zuschauer: {} Lobbys, höchstens {} in einer "
        "Sekunde, Spiel {}\n",
        joins, CHURN_MACHINES, length.count(), total, most, watcher.started ? "begonnen" : "nicht begonnen");
    return watcher.started ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    constexpr std::string_view USAGE =
        "usage: qx_rogue_peer hold TURN | flood SECONDS | crowd SECONDS | late COUNT | trickle TURN | churn "
        "SECONDS | slow MS | talk SECONDS\n";
    if (argc != 3) {
        fmt::print(stderr, "{}", USAGE);
        return 2;
    }
    const std::string_view mode = argv[1];
    const long value = std::strtol(argv[2], nullptr, 10);
    if (value <= 0 || (mode != "hold" && mode != "flood" && mode != "crowd" && mode != "late" &&
                       mode != "trickle" && mode != "churn" && mode != "slow" && mode != "talk")) {
        fmt::print(stderr, "{}", USAGE);
        return 2;
    }
    const auto game = find_game();
    if (!game) {
        fmt::print(stderr, "kein Spiel gefunden\n");
        return 1;
    }
    if (mode == "hold") return hold(*game, static_cast<std::uint32_t>(value));
    if (mode == "flood") return flood(*game, std::chrono::seconds(value));
    if (mode == "late") return late(*game, value);
    if (mode == "trickle") return trickle(*game, static_cast<std::uint32_t>(value));
    if (mode == "churn") return churn(*game, std::chrono::seconds(value));
    if (mode == "slow") return slow(*game, std::chrono::milliseconds(value));
    if (mode == "talk") return talk(*game, std::chrono::seconds(value));
    return crowd(*game, std::chrono::seconds(value));
}

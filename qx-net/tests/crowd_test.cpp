// Connections that have not spoken yet: they cost no thread, their first frame is read by the owner's poll
// whichever way it arrives, the host remembers addresses whose connections it closed unheard, and a crowd
// of them neither starts threads on the host nor pushes out a player who takes a second to say Hello.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "loopback_socket.hpp"
#include "qx/net/codec.hpp"
#include "qx/net/conn.hpp"
#include "qx/net/session.hpp"

namespace {

using namespace qx::net;
using namespace std::chrono_literals;

std::size_t count_entries(const char* dir) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir))
        ++n;
    return n;
}

std::vector<std::uint8_t> bytes_of(const Msg& m) {
    const auto f = frame(m);
    EXPECT_TRUE(f);
    return f ? **f : std::vector<std::uint8_t>{};
}

std::vector<std::uint8_t> raw_frame(std::string_view text, std::optional<std::uint32_t> announced = {}) {
    const std::uint32_t n = announced.value_or(static_cast<std::uint32_t>(text.size()));
    std::vector<std::uint8_t> out{static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
                                  static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

// --- A single unheard connection -------------------------------------------------------------------------

class Unheard : public ::testing::Test {
  protected:
    void SetUp() override {
        threads_ = count_entries("/proc/self/task");
        fds_ = count_entries("/proc/self/fd");
        auto [tx, rx] = channel<Incoming>();
        tx_.emplace(std::move(tx));
        rx_.emplace(std::move(rx));
        auto listener = TcpListener::bind(Address::loopback(0));
        ASSERT_TRUE(listener);
        auto peer = TcpStream::connect(Address::loopback(listener->local_address().value().port), 3s);
        ASSERT_TRUE(peer);
        auto accepted = listener->accept();
        ASSERT_TRUE(accepted && *accepted);
        peer_ = std::move(*peer);
        started_ = Conn::threads_started();
        auto c = Conn::open_unheard(7, std::move((*accepted)->first), 64, *tx_);
        ASSERT_TRUE(c) << c.error().message();
        conn_.emplace(std::move(*c));
    }
    void TearDown() override {
        conn_.reset();
        peer_.close();
        tx_.reset();
        rx_.reset();
        // Threads of a connection that spoke end by themselves once both sides are closed.
        const auto until = Clock::now() + 15s;
        while (Clock::now() < until &&
               (count_entries("/proc/self/task") != threads_ || count_entries("/proc/self/fd") != fds_))
            std::this_thread::sleep_for(5ms);
        EXPECT_EQ(count_entries("/proc/self/task"), threads_) << "threads left running";
        EXPECT_EQ(count_entries("/proc/self/fd"), fds_) << "descriptors left open";
    }

    // Bytes written by the peer reach the socket before the next read: waits until the connection has
    // them (there is no other way to know they crossed loopback).
    void send(std::span<const std::uint8_t> bytes) {
        ASSERT_TRUE(peer_.write_all(bytes));
        const auto until = Clock::now() + 10s;
        while (Clock::now() < until && conn_->stream().peek_available().value_or(0) < bytes.size())
            std::this_thread::sleep_for(1ms);
    }
    std::uint64_t threads_since() const { return Conn::threads_started() - started_; }

    std::optional<Sender<Incoming>> tx_;
    std::optional<Receiver<Incoming>> rx_;
    TcpStream peer_;
    std::optional<Conn> conn_;
    std::uint64_t started_ = 0;
    std::size_t threads_ = 0;
    std::size_t fds_ = 0;
};

// However the first frame is cut into pieces, the poll puts it together and delivers it when it is whole;
// the threads start only when the owner took it, and the reader carries on with the next frame exactly where
// the first ended.
TEST_F(Unheard, TheFirstFrameIsReadInPiecesAndTheThreadsStartOnlyWhenItIsTaken) {
    const std::vector<std::uint8_t> hello = bytes_of(Msg{msg::Hello{1, "Bo", 42}});
    const std::vector<std::uint8_t> said = bytes_of(Msg{msg::Say{0, "hi"}});
    ASSERT_LE(hello.size(), 68u);
    // Where the first frame is cut, the pieces sent one after the other with a poll after each.
    const struct {
        const char* name;
        std::vector<std::size_t> cuts;
    } cases[] = {
        {"whole", {}},
        {"in the length word", {2}},
        {"after the length word", {4}},
        {"in the body", {4, 10}},
        {"byte by byte", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        // A frame queued before the connection spoke goes out once it runs.
        const Frame early = *frame(Msg{msg::Refused{2410}});
        EXPECT_EQ(conn_->send_frame(early), SendStatus::sent);
        std::size_t at = 0;
        for (const std::size_t cut : c.cuts) {
            send(std::span(hello).subspan(at, cut - at));
            at = cut;
            conn_->hear();
            EXPECT_TRUE(conn_->unheard());
            EXPECT_FALSE(rx_->try_recv().has_value());
            EXPECT_EQ(threads_since(), 0u);
        }
        // The rest of the first frame and the whole second one in one write.
        std::vector<std::uint8_t> rest(hello.begin() + static_cast<std::ptrdiff_t>(at), hello.end());
        rest.insert(rest.end(), said.begin(), said.end());
        send(rest);
        EXPECT_FALSE(conn_->hear().has_value());
        EXPECT_FALSE(conn_->unheard());
        auto first = rx_->try_recv();
        ASSERT_TRUE(first && first->msg);
        EXPECT_EQ(first->id, 7u);
        EXPECT_EQ(*first->msg, Msg(msg::Hello{1, "Bo", 42}));
        // Nothing more is read, and no thread runs, until the owner takes what was said.
        conn_->hear();
        EXPECT_FALSE(rx_->try_recv().has_value());
        EXPECT_EQ(threads_since(), 0u);
        EXPECT_FALSE(conn_->started());
        EXPECT_TRUE(conn_->start());
        EXPECT_TRUE(conn_->started());
        EXPECT_EQ(threads_since(), 2u);
        auto second = rx_->recv_for(10s);
        ASSERT_TRUE(second && second->msg);
        EXPECT_EQ(*second->msg, Msg(msg::Say{0, "hi"}));
        std::vector<std::uint8_t> got(early->size());
        std::size_t n = 0;
        while (n < got.size()) {
            const auto r = peer_.read(std::span(got).subspan(n));
            if (!r || *r == 0) break;
            n += *r;
        }
        EXPECT_EQ(got, *early);
    }
}

// A first frame that cannot be taken ends the connection as the reader would: one end notice, no thread;
// the line the reader would write goes to the owner, which says it (or counts it).
TEST_F(Unheard, AFirstFrameThatCannotBeTakenEndsTheConnectionWithoutAThread) {
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        bool close;        // the peer closes after its bytes
        const char* line;  // what the owner is given to say; none for a plain end
    } cases[] = {
        {"longer than the limit", raw_frame("", 65), false,
         "Netz: Nachricht zu lang (65 Bytes), Verbindung 7"},
        {"not a message", raw_frame("{\"Nope\":1}"), false, "Netz: unlesbare Nachricht ("},
        {"empty", raw_frame(""), false, "Netz: unlesbare Nachricht ("},
        {"end before a word", {}, true, nullptr},
        {"end in the length word", {0, 0}, true, nullptr},
        {"end in the body", raw_frame("{\"Hello\":", 20), true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        if (!c.bytes.empty()) send(c.bytes);
        if (c.close) ::shutdown(peer_.native(), SHUT_WR);
        // The end arrives at the latest a few polls later (a close crosses loopback on its own time).
        std::optional<Incoming> item;
        std::optional<std::string> line;
        ::testing::internal::CaptureStderr();
        for (int i = 0; i < 1000 && !item; ++i) {
            if (auto l = conn_->hear()) {
                EXPECT_FALSE(line.has_value()) << "a second line";
                line = std::move(l);
            }
            item = rx_->try_recv();
            if (!item) std::this_thread::sleep_for(5ms);
        }
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "the owner says it";
        if (c.line) {
            ASSERT_TRUE(line.has_value());
            EXPECT_EQ(line->rfind(c.line, 0), 0u) << *line;
        } else {
            EXPECT_FALSE(line.has_value()) << *line;
        }
        ASSERT_TRUE(item);
        EXPECT_EQ(item->id, 7u);
        EXPECT_FALSE(item->msg.has_value());
        EXPECT_FALSE(conn_->unheard());
        conn_->hear();
        EXPECT_FALSE(rx_->try_recv().has_value()) << "end reported twice";
        EXPECT_EQ(threads_since(), 0u);
        EXPECT_EQ(conn_->send_frame(*frame(Msg{msg::Refused{2410}})), SendStatus::closed);
    }
}

// An owner that refuses what a connection said first answers and drops it without a thread: the answer
// queued for it goes out as the connection is dropped, and the peer sees the end after it.
TEST_F(Unheard, ARefusalGoesOutWithoutAThread) {
    send(bytes_of(Msg{msg::Hello{1, "Bo", 42}}));
    conn_->hear();
    const auto first = rx_->try_recv();
    ASSERT_TRUE(first && first->msg);
    const Frame refusal = *frame(Msg{msg::Refused{2496}});
    EXPECT_EQ(conn_->send_frame(refusal), SendStatus::sent);
    conn_.reset();
    EXPECT_EQ(threads_since(), 0u);
    std::vector<std::uint8_t> got;
    std::array<std::uint8_t, 256> buffer{};
    for (;;) {
        const auto n = peer_.read(buffer);
        if (!n || *n == 0) break;
        got.insert(got.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*n));
    }
    EXPECT_EQ(got, *refusal);
}

// Nothing to read is no end, and an owner that drops a silent connection leaves nothing behind (the
// fixture counts threads and descriptors).
TEST_F(Unheard, SilenceCostsNothingAndDroppingLeavesNothing) {
    for (int i = 0; i < 20; ++i)
        conn_->hear();
    EXPECT_TRUE(conn_->unheard());
    EXPECT_FALSE(rx_->try_recv().has_value());
    EXPECT_EQ(threads_since(), 0u);
    conn_.reset();
    // The peer sees the end.
    std::uint8_t b = 0;
    EXPECT_EQ(peer_.read(std::span(&b, 1)).value_or(1), 0u);
}

// --- The memory of addresses ------------------------------------------------------------------------------

TEST(Backoff, EachCloseUnheardDoublesTheWaitUpToTheLongest) {
    Backoff b;
    const auto t0 = Backoff::Clock::time_point{} + 1000h;
    constexpr std::uint32_t IP = 0x7F000002u;
    EXPECT_FALSE(b.barred(IP, t0));
    EXPECT_EQ(b.strikes(IP, t0), 0u);
    // A close at each time; the wait that follows it.
    auto at = t0;
    const std::chrono::seconds waits[] = {1s, 2s, 4s, 8s, 16s, 32s, 64s, 64s};
    for (std::size_t i = 0; i < std::size(waits); ++i) {
        SCOPED_TRACE(i);
        b.closed_unheard(IP, at);
        EXPECT_EQ(b.strikes(IP, at), i + 1);
        EXPECT_TRUE(b.barred(IP, at));
        EXPECT_TRUE(b.barred(IP, at + waits[i] - 1ms));
        // Closes while barred are the same offence.
        b.closed_unheard(IP, at + waits[i] - 1ms);
        EXPECT_EQ(b.strikes(IP, at), i + 1);
        EXPECT_FALSE(b.barred(IP, at + waits[i]));
        EXPECT_FALSE(b.barred(0x7F000003u, at));
        at += waits[i];
    }
    // Long after the last wait ended the address starts afresh.
    const auto later = at + BACKOFF_MEMORY;
    EXPECT_EQ(b.strikes(IP, later), 0u);
    b.closed_unheard(IP, later);
    EXPECT_EQ(b.strikes(IP, later), 1u);
    EXPECT_FALSE(b.barred(IP, later + 1s));
}

TEST(Backoff, TheTableIsBoundedAndForgetsTheLongestFreeFirst) {
    Backoff b;
    const auto t0 = Backoff::Clock::time_point{} + 1000h;
    for (std::uint32_t i = 0; i < BACKOFF_ADDRESSES; ++i)
        b.closed_unheard(0x0A000000u + i, t0 + std::chrono::milliseconds(i));
    EXPECT_EQ(b.size(), BACKOFF_ADDRESSES);
    const auto now = t0 + std::chrono::milliseconds(BACKOFF_ADDRESSES);
    b.closed_unheard(0x0B000000u, now);
    EXPECT_EQ(b.size(), BACKOFF_ADDRESSES);
    EXPECT_TRUE(b.barred(0x0B000000u, now));
    EXPECT_EQ(b.strikes(0x0A000000u, now), 0u) << "the first one's wait ended first";
    EXPECT_EQ(b.strikes(0x0A000001u, now), 1u);
    // Addresses long free make room before anyone still remembered goes.
    const auto much_later = now + BACKOFF_MEMORY + BACKOFF_LONGEST;
    b.closed_unheard(0x0C000000u, much_later);
    EXPECT_EQ(b.size(), 1u);
}

// Refusals of what an address's connections said first count as closes unheard do, but the first few bar
// nobody: a player may be refused and try again at once.
TEST(Backoff, RefusalsBarAnAddressFromTheThirdOn) {
    Backoff b;
    const auto t0 = Backoff::Clock::time_point{} + 1000h;
    constexpr std::uint32_t IP = 0x7F000002u;
    for (unsigned i = 1; i <= REFUSALS_FREE; ++i) {
        b.refused(IP, t0);
        EXPECT_EQ(b.strikes(IP, t0), i);
        EXPECT_FALSE(b.barred(IP, t0));
    }
    b.refused(IP, t0);
    EXPECT_EQ(b.strikes(IP, t0), REFUSALS_FREE + 1);
    EXPECT_TRUE(b.barred(IP, t0));
    // Refusals while barred are the same offence; after the wait the next one bars twice as long.
    const auto wait = BACKOFF_FIRST * (1 << REFUSALS_FREE);
    EXPECT_TRUE(b.barred(IP, t0 + wait - 1ms));
    b.refused(IP, t0 + wait - 1ms);
    EXPECT_EQ(b.strikes(IP, t0), REFUSALS_FREE + 1);
    b.refused(IP, t0 + wait);
    EXPECT_TRUE(b.barred(IP, t0 + 3 * wait - 1ms));
    EXPECT_FALSE(b.barred(IP, t0 + 3 * wait));
    // A close unheard after a free refusal counts on from it.
    b.refused(0x7F000003u, t0);
    b.closed_unheard(0x7F000003u, t0);
    EXPECT_EQ(b.strikes(0x7F000003u, t0), 2u);
    EXPECT_TRUE(b.barred(0x7F000003u, t0 + 2s - 1ms));
    // Forgotten like any other strike.
    EXPECT_EQ(b.strikes(IP, t0 + 3 * wait + BACKOFF_MEMORY), 0u);
}

// What the peer of a held or closed connection sees without waiting: true once the connection is closed.
bool peer_sees_end(const TcpStream& peer) {
    std::uint8_t b = 0;
    // A close crosses loopback on its own time: wait for it, but never for longer than ten seconds.
    for (int i = 0; i < 2000; ++i) {
        const auto n = ::recv(peer.native(), &b, 1, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) return true;
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

bool peer_sees_nothing(const TcpStream& peer) {
    std::uint8_t b = 0;
    const auto n = ::recv(peer.native(), &b, 1, MSG_DONTWAIT);
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

// A refused connection of a barred address is held until the address's wait ends, so that a crowd which
// reconnects at once waits; at most BACKOFF_HELD of them; any other refused connection closes at once.
TEST(Backoff, RefusedConnectionsOfBarredAddressesAreHeldUntilTheirWaitEnds) {
    const auto listener = TcpListener::bind(Address::loopback(0));
    ASSERT_TRUE(listener);
    const Address at = Address::loopback(listener->local_address().value().port);
    const auto pair = [&] {
        auto peer = TcpStream::connect(at, 3s);
        EXPECT_TRUE(peer);
        auto accepted = listener->accept();
        EXPECT_TRUE(accepted && *accepted);
        return std::pair(std::move((*accepted)->first), std::move(*peer));
    };
    Backoff b;
    const auto t0 = Backoff::Clock::time_point{} + 1000h;
    constexpr std::uint32_t BARRED = 0x7F000002u, FREE = 0x7F000003u;
    b.closed_unheard(BARRED, t0);

    auto [free_ours, free_peer] = pair();
    b.hold(std::move(free_ours), FREE, t0);
    EXPECT_EQ(b.held(), 0u);
    EXPECT_TRUE(peer_sees_end(free_peer));

    std::vector<TcpStream> peers;
    for (std::size_t i = 0; i < BACKOFF_HELD + 1; ++i) {
        auto [ours, peer] = pair();
        b.hold(std::move(ours), BARRED, t0 + std::chrono::milliseconds(i));
        peers.push_back(std::move(peer));
    }
    EXPECT_EQ(b.held(), BACKOFF_HELD);
    EXPECT_TRUE(peer_sees_end(peers.back())) << "one past the limit is closed at once";
    b.release(t0 + BACKOFF_FIRST - 1ms);
    EXPECT_EQ(b.held(), BACKOFF_HELD);
    EXPECT_TRUE(peer_sees_nothing(peers.front()));
    EXPECT_TRUE(peer_sees_nothing(peers[BACKOFF_HELD - 1]));
    b.release(t0 + BACKOFF_FIRST);
    EXPECT_EQ(b.held(), 0u);
    EXPECT_TRUE(peer_sees_end(peers.front()));
    EXPECT_TRUE(peer_sees_end(peers[BACKOFF_HELD - 1]));
}

// --- A host under a crowd ---------------------------------------------------------------------------------

constexpr std::uint64_t DATA = 0xDA7A;
constexpr std::uint32_t CROWD_FIRST = 0x7F000002u;  // 127.0.0.2
constexpr std::uint32_t CROWD_MACHINES = 40;

using qx::net::testing::connect_from;
using qx::net::testing::Socket;

class Crowd : public ::testing::Test {
  protected:
    void SetUp() override {
        MapInfo map;
        map.path = "map/m.map";
        map.name = "M";
        map.players = 4;
        lobby = Lobby::create(map, true, "Host", 4, 4);
        HostOptions options;
        options.port = 0;
        options.discovery = 0;
        // Only the crowd's churn closes connections here, never the clock.
        options.idle = 1h;
        // The host's time: the steady clock, unless a test drives it.
        options.clock = [this] { return clock ? *clock : Clock::now(); };
        auto h = Host::create(0, DATA, options);
        ASSERT_TRUE(h) << h.error().message();
        host.emplace(std::move(*h));
    }

    Address address() const { return Address::loopback(host->port()); }

    // Every machine of the crowd holds WAITING_PER_ADDRESS connections that never say a word; none where
    // the system has no second loopback address.
    bool gather() {
        for (std::uint32_t m = 0; m < CROWD_MACHINES; ++m) {
            for (std::size_t i = 0; i < WAITING_PER_ADDRESS; ++i) {
                auto s = connect_from(CROWD_FIRST + m, address());
                if (!s) return false;
                crowd.push_back(Held{CROWD_FIRST + m, std::move(*s)});
            }
        }
        return true;
    }
    // Each socket the host closed is opened again at once from the same machine.
    void refill() {
        for (Held& h : crowd) {
            char c = 0;
            const auto n = ::recv(h.socket.fd, &c, 1, MSG_DONTWAIT);
            if (n > 0 || (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))) continue;
            if (auto s = connect_from(h.ip, address())) h.socket = std::move(*s);
        }
    }
    // Polls the host `rounds` times with the crowd pressing on.
    void churn(int rounds) {
        for (int i = 0; i < rounds; ++i) {
            host->poll(lobby);
            refill();
            std::this_thread::sleep_for(2ms);
        }
    }
    bool poll_until(const std::function<bool()>& done) {
        for (int i = 0; i < 1000; ++i) {
            host->poll(lobby);
            refill();
            if (done()) return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }
    std::size_t unseated() const {
        return static_cast<std::size_t>(
            std::ranges::count_if(host->peers(), [](const Host::Peer& p) { return !p.slot; }));
    }

    struct Held {
        std::uint32_t ip;
        Socket socket;
    };
    Lobby lobby;
    std::optional<Host> host;
    std::vector<Held> crowd;
    std::optional<Clock::time_point> clock;
};

// A crowd that takes every waiting place, and is pushed out and comes back, starts no thread on the host;
// the one who speaks gets its two.
TEST_F(Crowd, SilentConnectionsStartNoThreadOnTheHost) {
    const std::uint64_t before = Conn::threads_started();
    if (!gather()) GTEST_SKIP() << "no second loopback address";
    churn(50);
    EXPECT_EQ(unseated(), WAITING_LIMIT);
    EXPECT_EQ(Conn::threads_started(), before);
    auto ann = TcpStream::connect(address(), 3s);
    ASSERT_TRUE(ann);
    ASSERT_TRUE(ann->write_all(bytes_of(Msg{msg::Hello{PROTOCOL_VERSION, "Ann", DATA}})));
    ASSERT_TRUE(poll_until([&] { return lobby.slots[1].kind.human(); }));
    EXPECT_EQ(lobby.slots[1].name, "Ann");
    EXPECT_EQ(Conn::threads_started(), before + 2);
}

// A player whose Hello comes late, after the crowd pressed on for many polls, is still there to be seated,
// whether it connected before the crowd or amid it.
TEST_F(Crowd, AHelloSentLateIsSeatedAmidTheChurn) {
    for (const bool first : {true, false}) {
        SCOPED_TRACE(first ? "connected before the crowd" : "connected amid the crowd");
        SetUp();
        crowd.clear();
        std::optional<TcpStream> late;
        if (first) late = TcpStream::connect(address(), 3s).value();
        if (!gather()) GTEST_SKIP() << "no second loopback address";
        if (!first) {
            churn(5);
            late = TcpStream::connect(address(), 3s).value();
        }
        churn(100);
        ASSERT_TRUE(late->write_all(bytes_of(Msg{msg::Hello{PROTOCOL_VERSION, "Spät", DATA}})));
        const bool seated = poll_until([&] { return lobby.slots[1].kind.human(); });
        ASSERT_TRUE(seated) << "the late player was closed before it spoke";
        EXPECT_EQ(lobby.slots[1].name, "Spät");
    }
}

// A crowd that says one word (a wrong one) and connects again as soon as it is refused costs the host no
// thread, waits as a silent crowd does, and fills the log with one line a second at most; a player who
// then joins is seated with its two threads. The host's time moves 40 ms a poll.
TEST_F(Crowd, ATalkingCrowdStartsNoThreadAndWaitsLikeASilentOne) {
    constexpr auto STEP = 40ms;
    constexpr int POLLS = 150;  // six seconds of the host's
    const std::vector<std::uint8_t> hello = bytes_of(Msg{msg::Hello{PROTOCOL_VERSION, "Menge", DATA + 1}});
    const struct {
        const char* name;
        std::vector<std::uint8_t> first;
        const char* line;  // the line each refusal would give; none when a refusal is answered
    } cases[] = {
        {"a Hello with other game data", hello, nullptr},
        {"a Hash", bytes_of(Msg{msg::Hash{0, 0}}), "Netz: unerwartete Nachricht von Verbindung "},
        {"a Rejoin with a seat of no game", bytes_of(Msg{msg::Rejoin{PROTOCOL_VERSION, Seat{1, 2}, 0, DATA}}),
         nullptr},
        {"a frame that is no message", raw_frame("{\"Nope\":1}"), "Netz: unlesbare Nachricht ("},
        {"a frame longer than a host takes", raw_frame("", HOST_FRAME_LIMIT + 1),
         "Netz: Nachricht zu lang ("},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        crowd.clear();
        clock = Clock::now();
        SetUp();
        const std::uint64_t before = Conn::threads_started();
        if (!gather()) GTEST_SKIP() << "no second loopback address";
        // Every socket says its word; one the host closed is opened again at once and says it again.
        std::size_t opened = crowd.size();
        const auto say = [&](const Held& h) {
            ::send(h.socket.fd, c.first.data(), c.first.size(), MSG_NOSIGNAL);
        };
        for (const Held& h : crowd)
            say(h);
        ::testing::internal::CaptureStderr();
        for (int i = 0; i < POLLS; ++i) {
            *clock += STEP;
            host->poll(lobby);
            for (Held& h : crowd) {
                std::array<char, 256> buffer{};
                ssize_t n = 0;
                while ((n = ::recv(h.socket.fd, buffer.data(), buffer.size(), MSG_DONTWAIT)) > 0) {
                }
                if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
                if (auto s = connect_from(h.ip, address())) {
                    h.socket = std::move(*s);
                    say(h);
                    ++opened;
                }
            }
            std::this_thread::sleep_for(2ms);
        }
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(Conn::threads_started(), before) << "threads for what the host refused";
        // An address's first two refusals are free, its third bars it for four seconds: in six seconds each
        // socket was opened at first, after its address's first refusals, when that wait ended and after the
        // refusal then; never more.
        EXPECT_LE(opened, 4 * crowd.size());
        if (c.line) {
            std::size_t lines = 0;
            for (std::size_t at = 0; (at = log.find(c.line, at)) != std::string::npos; ++at)
                ++lines;
            EXPECT_GE(lines, 1u);
            EXPECT_LE(lines, static_cast<std::size_t>(STEP * POLLS / 1s) + 1) << log;
        }
        // A player still gets in, and gets its two threads.
        auto ann = TcpStream::connect(address(), 3s);
        ASSERT_TRUE(ann);
        ASSERT_TRUE(ann->write_all(bytes_of(Msg{msg::Hello{PROTOCOL_VERSION, "Ann", DATA}})));
        ASSERT_TRUE(poll_until([&] { return lobby.slots[1].kind.human(); }));
        EXPECT_EQ(lobby.slots[1].name, "Ann");
        EXPECT_EQ(Conn::threads_started(), before + 2);
    }
}

}  // namespace

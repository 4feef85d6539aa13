// Connections over real loopback sockets: frames both ways, the size limit, unreadable frames, peers that
// close, die or never read, a full queue, and that every thread and descriptor is gone afterwards.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "qx/net/codec.hpp"
#include "qx/net/conn.hpp"

namespace {

using namespace qx::net;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Counts the entries of a directory under /proc, where each thread or open descriptor has one.
// While /proc/self/fd is being listed, the listing's own descriptor is counted too. That adds the
// same one to each count, so counts may be compared with each other but not taken as absolute
// numbers.
std::size_t count_entries(const char* dir) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir))
        ++n;
    return n;
}

// Both ends of one connection. Tests hand the first to a Conn and drive the other by hand as the
// remote side.
struct Pair {
    TcpStream ours;
    TcpStream peer;
};

// Connects and accepts on one thread. This works because the kernel completes the connection as
// soon as the listener exists, before accept is called.
Pair loopback_pair() {
    const auto listener = TcpListener::bind(Address::loopback(0));
    EXPECT_TRUE(listener.has_value());
    // Binding to port 0 lets the system choose a free port, which must be read back before
    // connecting. A fixed number could collide with another program.
    const auto port = listener->local_address().value().port;
    auto peer = TcpStream::connect(Address::loopback(port), 3s);
    EXPECT_TRUE(peer.has_value());
    auto accepted = listener->accept();
    EXPECT_TRUE(accepted.has_value() && accepted->has_value());
    EXPECT_EQ((*accepted)->second.ip, 0x7F000001u);
    return {std::move((*accepted)->first), std::move(*peer)};
}

// Builds a frame by hand: a length of four bytes, highest byte first, then the text. Passing a
// length of its own makes the header disagree with the body; 65537, for example, becomes 00 01 00
// 01.
std::vector<std::uint8_t> raw_frame(std::string_view text, std::optional<std::uint32_t> announced = {}) {
    const std::uint32_t n = announced.value_or(static_cast<std::uint32_t>(text.size()));
    std::vector<std::uint8_t> out{static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
                                  static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

// Reads exactly n bytes from a blocking stream.
std::vector<std::uint8_t> read_bytes(const TcpStream& s, std::size_t n) {
    std::vector<std::uint8_t> out(n);
    std::size_t got = 0;
    while (got < n) {
        const auto r = s.read(std::span(out).subspan(got));
        // An error and the end of the stream both stop the loop, and the caller gets what came
        // before. An empty result for one byte therefore means that the connection has ended,
        // since an open but silent one would block here.
        if (!r || *r == 0) break;
        got += *r;
    }
    out.resize(got);
    return out;
}

// Each test runs between two counts of threads and descriptors. Streams and connections are locals
// of the test body, so they are gone before TearDown compares the counts.
class ConnTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Counted before the test opens a socket or starts a thread, so that anything extra at the
        // end belongs to the test.
        threads_ = count_entries("/proc/self/task");
        fds_ = count_entries("/proc/self/fd");
        auto [tx, rx] = channel<Incoming>();
        tx_.emplace(std::move(tx));
        rx_.emplace(std::move(rx));
    }
    void TearDown() override {
        tx_.reset();
        rx_.reset();
        // Every connection's threads end by themselves once both sides are closed.
        const auto until = Clock::now() + 15s;
        while (Clock::now() < until &&
               (count_entries("/proc/self/task") != threads_ || count_entries("/proc/self/fd") != fds_))
            std::this_thread::sleep_for(5ms);
        EXPECT_EQ(count_entries("/proc/self/task"), threads_) << "threads left running";
        EXPECT_EQ(count_entries("/proc/self/fd"), fds_) << "descriptors left open";
    }

    // The default id of 7 is the one until_end expects and the one the log texts name, so a test
    // using another id cannot use that helper unchanged.
    Conn open(TcpStream stream, std::uint32_t id = 7, std::size_t limit = HOST_FRAME_LIMIT) {
        auto c = Conn::open(id, std::move(stream), limit, *tx_);
        EXPECT_TRUE(c.has_value());
        return std::move(*c);
    }

    // The messages delivered until the end of the connection, which must come within the time-out and
    // exactly once.
    std::vector<Msg> until_end(std::chrono::seconds timeout = 15s) {
        std::vector<Msg> out;
        const auto until = Clock::now() + timeout;
        while (Clock::now() < until) {
            // The fixture keeps its own sender, so the channel stays open and an empty result
            // means that nothing came within 100 ms. The loop then goes on until the deadline.
            auto item = rx_->recv_for(100ms);
            if (!item) continue;
            EXPECT_EQ(item->id, 7u);
            // An item without a message marks the end of the connection. The further wait of 50 ms
            // gives a second end report time to show up.
            if (!item->msg) {
                EXPECT_EQ(rx_->recv_for(50ms).has_value(), false) << "end reported twice";
                return out;
            }
            out.push_back(std::move(*item->msg));
        }
        ADD_FAILURE() << "the connection did not end";
        return out;
    }

    // Optional, so that SetUp can fill it after counting and TearDown can destroy it before
    // counting again.
    std::optional<Sender<Incoming>> tx_;
    std::optional<Receiver<Incoming>> rx_;
    std::size_t threads_ = 0;
    std::size_t fds_ = 0;
};

TEST_F(ConnTest, FramesTravelBothWays) {
    Pair p = loopback_pair();
    Conn c = open(std::move(p.ours));
    const Msg hello = msg::Hello{1, "Bo", 42};
    const Frame f = *frame(hello);
    ASSERT_TRUE(p.peer.write_all(*f).has_value());
    ASSERT_TRUE(p.peer.write_all(**frame(msg::Said{2, "hi"})).has_value());
    auto first = rx_->recv_for(10s);
    ASSERT_TRUE(first && first->msg);
    EXPECT_EQ(first->id, 7u);
    EXPECT_EQ(*first->msg, hello);
    auto second = rx_->recv_for(10s);
    ASSERT_TRUE(second && second->msg);
    EXPECT_EQ(*second->msg, Msg(msg::Said{2, "hi"}));

    const Frame out = *frame(msg::Turn{3, {}});
    EXPECT_EQ(c.send_frame(out), SendStatus::sent);
    // Frames are shared pointers to constant bytes, so sending one again needs no second encoding.
    EXPECT_EQ(c.send_frame(out), SendStatus::sent);  // one frame shared by several sends
    const auto bytes = read_bytes(p.peer, out->size() * 2);
    // The expected bytes are the frame twice in a row, which shows that the two sends neither mix
    // nor lose anything.
    std::vector<std::uint8_t> twice(*out);
    twice.insert(twice.end(), out->begin(), out->end());
    EXPECT_EQ(bytes, twice);
    EXPECT_EQ(c.sent(), out->size() * 2);
    p.peer.close();
    // Empty because both messages were already taken above; only the end is left.
    EXPECT_TRUE(until_end().empty());
}

TEST_F(ConnTest, LargestFrameIsTakenAndOneByteMoreEndsTheConnection) {
    Pair p = loopback_pair();
    Conn c = open(std::move(p.ours));
    // A Say padded with white space to exactly the limit.
    std::string text = R"({"Say":{"to":1,"text":"x"}})";
    // White space after a JSON value is allowed, so the padding changes the length without
    // changing the message.
    text.append(HOST_FRAME_LIMIT - text.size(), ' ');
    testing::internal::CaptureStderr();
    ASSERT_TRUE(p.peer.write_all(raw_frame(text)).has_value());
    // Only the header is sent, with no body behind it. The announced length alone must end the
    // connection, before the reader waits for any of those bytes.
    ASSERT_TRUE(p.peer.write_all(raw_frame("", HOST_FRAME_LIMIT + 1)).has_value());
    const auto got = until_end();
    // Taken after the end has arrived, since the line is written by another thread. The test
    // relies on the line coming before the end is reported.
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], Msg(msg::Say{1, "x"}));
    EXPECT_EQ(log, "Netz: Nachricht zu lang (65537 Bytes), Verbindung 7 getrennt\n");
    EXPECT_TRUE(read_bytes(p.peer, 1).empty());  // shut down from our side
}

TEST_F(ConnTest, UnreadableFramesEndTheConnectionWithOneLine) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::string log;
    };
    // The columns count within the frame's text. In the two joined strings, "Kicked" fills columns
    // 1 to 8, so the surplus begins at 9. In the Input message the digits of 300 stand at 54 to
    // 56, and the error names the last of them.
    const std::vector<Case> cases{
        {raw_frame(""),
         "Netz: unlesbare Nachricht (EOF while parsing a value at line 1 column 0), Verbindung 7 getrennt\n"},
        {raw_frame("\x01\x02garbage\xFF"),
         "Netz: unlesbare Nachricht (expected value at line 1 column 1), Verbindung 7 getrennt\n"},
        {raw_frame(R"("Kicked""Closed")"),
         "Netz: unlesbare Nachricht (trailing characters at line 1 column 9), Verbindung 7 getrennt\n"},
        {raw_frame(R"({"Input":{"turn":1,"commands":[{"Demolish":{"player":300,"building":1}}]}})"),
         "Netz: unlesbare Nachricht (invalid value: integer `300`, expected u8 at line 1 column 56), "
         "Verbindung 7 "
         "getrennt\n"},
    };
    for (const Case& k : cases) {
        Pair p = loopback_pair();
        Conn c = open(std::move(p.ours));
        testing::internal::CaptureStderr();
        ASSERT_TRUE(p.peer.write_all(k.bytes).has_value());
        // Whatever follows the bad frame is not read.
        ASSERT_TRUE(p.peer.write_all(**frame(msg::Closed{})).has_value());
        EXPECT_TRUE(until_end().empty());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), k.log);
    }
}

TEST_F(ConnTest, PeerThatGoesAwayEndsTheConnectionSilently) {
    enum class Way { between_frames, mid_header, mid_frame, reset_mid_frame };
    for (const Way way : {Way::between_frames, Way::mid_header, Way::mid_frame, Way::reset_mid_frame}) {
        Pair p = loopback_pair();
        Conn c = open(std::move(p.ours));
        testing::internal::CaptureStderr();
        // One whole frame goes first in every case, so the test also shows that a message received
        // before the break is still delivered.
        ASSERT_TRUE(p.peer.write_all(**frame(msg::Closed{})).has_value());
        const auto next = *frame(msg::Hello{1, "Bo", 1});
        if (way == Way::mid_header) {
            // Two of the four length bytes, so the reader is stopped inside the header.
            ASSERT_TRUE(p.peer.write_all(std::span(*next).first(2)).has_value());
        } else if (way != Way::between_frames) {
            // The header is complete but the last three bytes of the body are missing.
            ASSERT_TRUE(p.peer.write_all(std::span(*next).first(next->size() - 3)).has_value());
        }
        if (way == Way::reset_mid_frame) {
            // Makes the close below send a reset instead of an orderly end, so the reader sees an
            // error and not the end of the stream. Neither may be logged.
            ASSERT_TRUE(p.peer.set_abortive_close().has_value());
        }
        p.peer.close();
        const auto got = until_end();
        ASSERT_EQ(got.size(), 1u) << static_cast<int>(way);
        EXPECT_EQ(got[0], Msg(msg::Closed{}));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
}

TEST_F(ConnTest, DroppedConnStillWritesWhatWasQueued) {
    Pair p = loopback_pair();
    std::vector<std::uint8_t> expected;
    {
        // The inner block destroys the Conn before anything is read from the peer. Whatever
        // arrives afterwards shows that the writer outlives its handle long enough to empty the
        // queue.
        Conn c = open(std::move(p.ours));
        for (int i = 0; i < 20; ++i) {
            const Frame f = *frame(msg::Said{static_cast<std::uint64_t>(i), std::string(1000, 'a')});
            expected.insert(expected.end(), f->begin(), f->end());
            ASSERT_EQ(c.send_frame(f), SendStatus::sent);
        }
    }
    EXPECT_EQ(read_bytes(p.peer, expected.size()), expected);
    EXPECT_TRUE(read_bytes(p.peer, 1).empty());  // then the writer ended the connection
    EXPECT_TRUE(until_end().empty());
}

TEST_F(ConnTest, WriterGivesUpOnAPeerThatNeverReads) {
    Pair p = loopback_pair();
    // A small send buffer keeps the kernel from taking in much of the frame, so the writer soon
    // blocks.
    ASSERT_TRUE(p.ours.set_send_buffer(16 * 1024).has_value());
    Conn c = open(std::move(p.ours));
    const auto start = Clock::now();
    // Far more than both sockets' buffers hold; the peer reads nothing.
    ASSERT_EQ(c.send_frame(std::make_shared<const std::vector<std::uint8_t>>(32u << 20)), SendStatus::sent);
    EXPECT_TRUE(until_end(20s).empty());
    // The lower bound shows that the writer waits for a slow peer before giving up, and that the
    // end did not come from some immediate error.
    EXPECT_GE(Clock::now() - start, 4500ms);
}

TEST_F(ConnTest, FullQueueEndsTheConnectionWithOneLine) {
    Pair p = loopback_pair();
    ASSERT_TRUE(p.ours.set_send_buffer(16 * 1024).has_value());
    Conn c = open(std::move(p.ours));
    ASSERT_EQ(c.send_frame(std::make_shared<const std::vector<std::uint8_t>>(32u << 20)), SendStatus::sent);
    // Once bytes arrive the writer has taken that frame and is blocked on it.
    const auto until = Clock::now() + 10s;
    // Peeking leaves the bytes in the socket, so the wait does not make room for the writer to
    // move on.
    while (Clock::now() < until && p.peer.peek_available().value_or(0) == 0)
        std::this_thread::sleep_for(1ms);
    ASSERT_GT(p.peer.peek_available().value_or(0), 0u);
    const Frame small = *frame(msg::Closed{});
    // The large frame has left the queue by now, so exactly WRITER_QUEUE small ones must fit.
    // Without the wait above, it could still hold one of the places.
    for (std::size_t i = 0; i < WRITER_QUEUE; ++i)
        ASSERT_EQ(c.send_frame(small), SendStatus::sent) << i;
    testing::internal::CaptureStderr();
    EXPECT_EQ(c.send_frame(small), SendStatus::full);
    // Depending on how far the ending has got, this may be refused as full or as closed, so the
    // test asks only that it is not sent.
    EXPECT_NE(c.send_frame(small), SendStatus::sent);
    // Only what was queued counts as sent.
    EXPECT_EQ(c.sent(), (32u << 20) + WRITER_QUEUE * small->size());
    EXPECT_TRUE(until_end().empty());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Netz: Verbindung 7 kommt nicht nach, getrennt\n");
}

TEST_F(ConnTest, FailedOpenLeavesNoThreadBehind) {
    Pair p = loopback_pair();
    // The reader is started, then the writer's handle cannot be made.
    auto c =
        Conn::open(7, std::move(p.ours), HOST_FRAME_LIMIT, *tx_, [](const TcpStream&) -> IoResult<TcpStream> {
            return std::unexpected(std::make_error_code(std::errc::too_many_files_open));
        });
    ASSERT_FALSE(c.has_value());
    EXPECT_TRUE(c.error() == std::errc::too_many_files_open);
    // Compared at once, without the polling of TearDown, because a failed open must have joined
    // its reader by the time it returns.
    EXPECT_EQ(count_entries("/proc/self/task"), threads_);  // joined before returning
    EXPECT_TRUE(read_bytes(p.peer, 1).empty());             // and the connection is closed
}

}  // namespace

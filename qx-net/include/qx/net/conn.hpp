#pragma once

// One TCP connection of a LAN game with a reader thread, which turns frames into messages for the owner's
// channel, and a writer thread, which writes the frames queued for it. The owner never waits on the
// network: queuing a frame never blocks, and what the reader delivers is taken from a channel. A connection
// a host takes from its listener starts no thread before its owner took what it said first: a crowd that
// connects and says nothing, or says something the host refuses, costs the host's poll a read, not two
// threads each.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "qx/net/channel.hpp"
#include "qx/net/msg.hpp"
#include "qx/net/socket.hpp"

namespace qx::net {

inline constexpr std::size_t HOST_FRAME_LIMIT = 65'536;
inline constexpr std::size_t CLIENT_FRAME_LIMIT = 8'388'608;
inline constexpr std::size_t WRITER_QUEUE = 256;
inline constexpr std::size_t READ_BUFFER = 8'192;
inline constexpr std::chrono::milliseconds WRITE_TIMEOUT{5'000};

// The most a connection's reader delivers before its owner has dealt with it: a peer that sends faster
// than its owner takes its messages is cut off, and only that peer.
struct Backlog {
    std::size_t messages = UNBOUNDED;
    std::size_t bytes = UNBOUNDED;
};

namespace detail {
struct Held {
    std::atomic<std::size_t> messages{0};
    std::atomic<std::size_t> bytes{0};
};
}  // namespace detail

// Counts one delivered message against its connection's backlog until it is dropped.
class Ticket {
  public:
    Ticket() = default;
    Ticket(std::shared_ptr<detail::Held> held, std::size_t bytes);
    Ticket(Ticket&& o) noexcept : held_(std::move(o.held_)), bytes_(std::exchange(o.bytes_, 0)) {}
    Ticket& operator=(Ticket&& o) noexcept;
    Ticket(const Ticket&) = delete;
    Ticket& operator=(const Ticket&) = delete;
    ~Ticket() { release(); }

  private:
    void release() noexcept;
    std::shared_ptr<detail::Held> held_;
    std::size_t bytes_ = 0;
};

// A guest's messages waiting at the host: far more than a returning player's replay sends at once (an input
// per turn not yet released and a hash per 16 turns since its save point).
inline constexpr Backlog HOST_BACKLOG{256, 4 * HOST_FRAME_LIMIT};
// The host's messages waiting at a client that is busy, e.g. loading the world: turns, lobbies, chat and a
// resume of the largest frames.
inline constexpr Backlog CLIENT_BACKLOG{16'384, 8 * CLIENT_FRAME_LIMIT};

// One frame read from connection `id`; no message when the connection has ended (sent exactly once).
struct Incoming {
    std::uint32_t id = 0;
    std::optional<Msg> msg;
    Ticket ticket;
};

class Conn {
  public:
    // Starts the reader (delivering into `owner` with frames up to `limit` bytes) and the writer. On a
    // failure the stream is closed and every thread started is gone again. Past `backlog` messages or bytes
    // delivered and not yet dropped by the owner, the reader ends the connection.
    static IoResult<Conn> open(std::uint32_t id, TcpStream stream, std::size_t limit, Sender<Incoming> owner,
                               Backlog backlog = {});
    // The same with the writer's handle of the socket made by `clone_for_writer` (tests make it fail).
    using Clone = IoResult<TcpStream> (*)(const TcpStream&);
    static IoResult<Conn> open(std::uint32_t id, TcpStream stream, std::size_t limit, Sender<Incoming> owner,
                               Clone clone_for_writer, Backlog backlog = {});
    // The same for a connection that has not spoken yet: no thread starts until `hear` has read its first
    // frame whole and the owner, having judged it, calls `start`. Frames queued before then go out once the
    // writer runs, or, when the connection is dropped before it runs, as far as the socket takes them at
    // once.
    static IoResult<Conn> open_unheard(std::uint32_t id, TcpStream stream, std::size_t limit,
                                       Sender<Incoming> owner, Backlog backlog = {});
    static IoResult<Conn> open_unheard(std::uint32_t id, TcpStream stream, std::size_t limit,
                                       Sender<Incoming> owner, Clone clone_for_writer, Backlog backlog = {});

    Conn(Conn&&) noexcept;
    Conn& operator=(Conn&&) noexcept;
    Conn(const Conn&) = delete;
    Conn& operator=(const Conn&) = delete;
    // Closes the owner's handle and the queue; the writer still writes what is queued, then ends the
    // connection, and both threads finish by themselves.
    ~Conn();

    // Queues a frame without waiting. A full queue ends the connection (with one diagnostic line); a
    // closed one ends it silently; the frame is dropped in both cases.
    SendStatus send_frame(Frame frame);
    // Ends the connection in both directions; the reader then reports the end.
    void shutdown() const { stream_.shutdown(); }

    // Reads what has arrived of an unheard connection's first frame, without waiting; the owner's poll calls
    // it. Once the frame is whole it is delivered like any later one; nothing more is read until `start`. A
    // first frame past the limit or unreadable, and the end of the stream, end the connection as the reader
    // would (its end is delivered); for the first two the line the reader would write is returned instead,
    // for the owner to say. Does nothing for a connection that has spoken.
    std::optional<std::string> hear();
    // Starts the reader and the writer of a connection whose first frame was delivered: its owner took it.
    // False when they cannot be started; the connection's end is delivered then. Does nothing otherwise.
    bool start();
    // No frame has been read whole yet, and the connection has not ended.
    bool unheard() const;
    // The reader and the writer run (or ran).
    bool started() const { return started_; }
    // Reader and writer threads started by connections so far in this process.
    static std::uint64_t threads_started();

    // The writer thread, for an owner that wants to wait until the last frames went out; none once taken.
    std::optional<std::thread> take_writer();

    std::uint32_t id() const { return id_; }
    const TcpStream& stream() const { return stream_; }
    // Bytes of the frames queued so far (length words included).
    std::uint64_t sent() const { return sent_; }

  private:
    struct First;
    Conn(std::uint32_t id, TcpStream stream, Sender<Frame> tx, std::optional<std::thread> writer,
         std::unique_ptr<First> first);
    void release();
    // The unheard connection ended before its first frame was whole: the owner learns so once.
    void end_unheard();

    std::uint32_t id_ = 0;
    TcpStream stream_;
    Sender<Frame> tx_;
    std::optional<std::thread> writer_;
    std::unique_ptr<First> first_;  // until started: the first frame so far and what the threads will need
    std::uint64_t sent_ = 0;
    bool cut_ = false;  // the connection was ended for a full queue; its line is written once
    bool started_ = false;
};

// How often connections from one address were closed before they said a word, and how long the address
// waits before a connection of its is taken again: a crowd whose connections are closed unheard turns into
// refusals that cost nothing, instead of connections that push real players' out. The first such close
// bars an address for BACKOFF_FIRST, each further one for twice as long as the one before, at most
// BACKOFF_LONGEST; an address forgotten BACKOFF_MEMORY after its wait ended starts afresh.
inline constexpr std::chrono::seconds BACKOFF_FIRST{1};
inline constexpr std::chrono::seconds BACKOFF_LONGEST{64};
inline constexpr std::chrono::minutes BACKOFF_MEMORY{10};
// Addresses remembered; past that the one whose wait ended longest ago is forgotten first.
inline constexpr std::size_t BACKOFF_ADDRESSES = 1024;
// Refused connections of barred addresses held open, unread, until their address's wait ends: a crowd that
// opens a connection again as soon as one is closed waits with it instead of making the host refuse it
// thousands of times a second. Past this many a refused connection is closed at once (closing a held one
// instead would only set the crowd going round).
inline constexpr std::size_t BACKOFF_HELD = 256;
inline constexpr unsigned REFUSALS_FREE = 2;

class Backoff {
  public:
    using Clock = std::chrono::steady_clock;

    // Closes of `ip`'s connections counted against it at `now`; 0 for an address not (or no longer) known.
    unsigned strikes(std::uint32_t ip, Clock::time_point now) const;
    // A connection of `ip` is to be refused at `now`.
    bool barred(std::uint32_t ip, Clock::time_point now) const;
    // A connection of `ip` was closed before it said a word. Closes while the address is barred count no
    // further: the connections it opened together are one offence.
    void closed_unheard(std::uint32_t ip, Clock::time_point now);
    // A connection of `ip` was refused for what it said first. Counted like a close unheard, except that the
    // first REFUSALS_FREE of an address bar it not yet: a player refused (a full lobby, other game data, a
    // stale seat) may try again at once; a crowd that keeps talking waits like a silent one.
    void refused(std::uint32_t ip, Clock::time_point now);
    // Keeps the refused connection of a barred address open, unread, until the address's wait ends; closes
    // it at once when the address is not barred or BACKOFF_HELD are held.
    void hold(TcpStream stream, std::uint32_t ip, Clock::time_point now);
    // Closes the held connections whose address's wait has ended.
    void release(Clock::time_point now);
    std::size_t size() const { return records_.size(); }
    std::size_t held() const { return held_.size(); }

  private:
    struct Record {
        unsigned strikes = 0;
        Clock::time_point until{};  // barred before this
    };
    const Record* find(std::uint32_t ip, Clock::time_point now) const;
    std::map<std::uint32_t, Record> records_;
    std::deque<std::pair<Clock::time_point, TcpStream>> held_;  // in the order they were refused
};

}  // namespace qx::net

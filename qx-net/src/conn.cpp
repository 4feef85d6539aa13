#include "qx/net/conn.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

#include <fmt/format.h>

#include "qx/net/codec.hpp"

namespace qx::net {

namespace {

// Reads through one buffer of READ_BUFFER bytes.
class BufferedReader {
  public:
    explicit BufferedReader(const TcpStream& stream) : stream_(stream) {}

    // False at the end of the stream or on a read error.
    bool read_exact(std::span<std::uint8_t> out) {
        while (!out.empty()) {
            if (pos_ == end_) {
                const auto n = stream_.read(buf_);
                if (!n || *n == 0) return false;
                pos_ = 0;
                end_ = *n;
            }
            const std::size_t take = std::min(out.size(), end_ - pos_);
            std::copy_n(buf_.begin() + static_cast<std::ptrdiff_t>(pos_), take, out.begin());
            pos_ += take;
            out = out.subspan(take);
        }
        return true;
    }

  private:
    const TcpStream& stream_;
    std::array<std::uint8_t, READ_BUFFER> buf_{};
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
};

// The body of a frame grows as its bytes arrive, so an announced length alone allocates nothing.
constexpr std::size_t BODY_STEP = 65'536;

void run_reader(TcpStream stream, std::uint32_t id, std::size_t limit, Sender<Incoming> owner,
                Backlog backlog) noexcept {
    auto held = std::make_shared<detail::Held>();
    try {
        BufferedReader in(stream);
        std::vector<std::uint8_t> body;
        for (;;) {
            std::array<std::uint8_t, 4> head{};
            if (!in.read_exact(head)) break;
            const std::uint32_t n = std::uint32_t{head[0]} << 24 | std::uint32_t{head[1]} << 16 |
                                    std::uint32_t{head[2]} << 8 | head[3];
            if (n > limit) {
                fmt::print(stderr, "Netz: Nachricht zu lang ({} Bytes), Verbindung {} getrennt\n", n, id);
                break;
            }
            // Judged before the body is read: a peer whose earlier messages still wait pays for its flood,
            // not the others that share the owner's channel.
            if (held->messages.load() >= backlog.messages || held->bytes.load() > backlog.bytes ||
                n > backlog.bytes - held->bytes.load()) {
                fmt::print(stderr, "Netz: Verbindung {} sendet mehr, als verarbeitet wird, getrennt\n", id);
                break;
            }
            body.clear();
            bool whole = true;
            while (body.size() < n) {
                const std::size_t old = body.size();
                const std::size_t step = std::min<std::size_t>(n - old, BODY_STEP);
                body.resize(old + step);
                if (!in.read_exact(std::span(body).subspan(old))) {
                    whole = false;
                    break;
                }
            }
            if (!whole) break;
            auto message = msg_from_json(std::span<const std::uint8_t>(body));
            if (!message) {
                fmt::print(stderr, "Netz: unlesbare Nachricht ({}), Verbindung {} getrennt\n",
                           message.error().to_string(), id);
                break;
            }
            // Nobody listens any more: end at once, leaving the connection to the writer.
            if (!owner.send(Incoming{id, std::move(*message), Ticket(held, n)})) return;
        }
    } catch (...) {
        // Out of memory or the like: the connection ends like any other.
    }
    stream.shutdown();
    owner.send(Incoming{id, std::nullopt, Ticket()});
}

// Writes a whole frame. A write that waited out the time-out returns what it got rid of so far; the
// peer has stopped reading then, and the frame counts as failed instead of waiting once more.
bool write_frame(const TcpStream& stream, std::span<const std::uint8_t> bytes) {
    using Clock = std::chrono::steady_clock;
    while (!bytes.empty()) {
        const auto start = Clock::now();
        const auto n = stream.write(bytes);
        if (!n || *n == 0) return false;
        if (*n < bytes.size() && Clock::now() - start >= WRITE_TIMEOUT * 9 / 10) return false;
        bytes = bytes.subspan(*n);
    }
    return true;
}

void run_writer(TcpStream stream, Receiver<Frame> queue) noexcept {
    try {
        while (auto frame = queue.recv()) {
            if (*frame && !write_frame(stream, **frame)) break;
        }
    } catch (...) {
    }
    // Later frames find the queue closed.
    queue.drop();
    stream.shutdown();
}

}  // namespace

Ticket::Ticket(std::shared_ptr<detail::Held> held, std::size_t bytes)
    : held_(std::move(held)), bytes_(bytes) {
    held_->messages.fetch_add(1);
    held_->bytes.fetch_add(bytes_);
}

Ticket& Ticket::operator=(Ticket&& o) noexcept {
    if (this != &o) {
        release();
        held_ = std::move(o.held_);
        bytes_ = std::exchange(o.bytes_, 0);
    }
    return *this;
}

void Ticket::release() noexcept {
    if (!held_) return;
    held_->messages.fetch_sub(1);
    held_->bytes.fetch_sub(bytes_);
    held_.reset();
    bytes_ = 0;
}

IoResult<Conn> Conn::open(std::uint32_t id, TcpStream stream, std::size_t limit, Sender<Incoming> owner,
                          Backlog backlog) {
    return open(
        id, std::move(stream), limit, std::move(owner), [](const TcpStream& s) { return s.try_clone(); },
        backlog);
}

IoResult<Conn> Conn::open(std::uint32_t id, TcpStream stream, std::size_t limit, Sender<Incoming> owner,
                          Clone clone_for_writer, Backlog backlog) {
    if (auto r = stream.set_nodelay(true); !r) return std::unexpected(r.error());
    if (auto r = stream.set_write_timeout(WRITE_TIMEOUT); !r) return std::unexpected(r.error());
    auto for_reader = stream.try_clone();
    if (!for_reader) return std::unexpected(for_reader.error());
    std::thread reader(run_reader, std::move(*for_reader), id, limit, std::move(owner), backlog);
    auto [tx, rx] = channel<Frame>(WRITER_QUEUE);
    auto for_writer = clone_for_writer(stream);
    if (!for_writer) {
        // The reader would otherwise wait for the peer: end the connection and wait for it here.
        stream.shutdown();
        reader.join();
        return std::unexpected(for_writer.error());
    }
    std::thread writer(run_writer, std::move(*for_writer), std::move(rx));
    reader.detach();
    return Conn(id, std::move(stream), std::move(tx), std::move(writer));
}

Conn& Conn::operator=(Conn&& o) noexcept {
    if (this != &o) {
        release();
        id_ = o.id_;
        stream_ = std::move(o.stream_);
        tx_ = std::move(o.tx_);
        writer_ = std::move(o.writer_);
        o.writer_.reset();
        sent_ = o.sent_;
        cut_ = o.cut_;
    }
    return *this;
}

Conn::~Conn() {
    release();
}

void Conn::release() {
    if (writer_ && writer_->joinable()) writer_->detach();
    writer_.reset();
    tx_.drop();
    stream_.close();
}

SendStatus Conn::send_frame(Frame frame) {
    const std::size_t size = frame ? frame->size() : 0;
    const SendStatus status = tx_.try_send(std::move(frame));
    if (status == SendStatus::sent) sent_ += size;
    if (status == SendStatus::full && !cut_) {
        cut_ = true;
        fmt::print(stderr, "Netz: Verbindung {} kommt nicht nach, getrennt\n", id_);
    }
    if (status != SendStatus::sent) stream_.shutdown();
    return status;
}

std::optional<std::thread> Conn::take_writer() {
    std::optional<std::thread> out = std::move(writer_);
    writer_.reset();
    return out;
}

}  // namespace qx::net

#include "qx/net/conn.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <optional>
#include <string>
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

// Reader and writer threads started so far in this process.
std::atomic<std::uint64_t> threads_started_count{0};

// The body of a frame grows as its bytes arrive, so an announced length alone allocates nothing.
constexpr std::size_t BODY_STEP = 65'536;

// Why a frame of `n` bytes announced by connection `id` may not be read; none when it may. Judged before
// the body is read: a peer whose earlier messages still wait pays for its flood, not the others that share
// the owner's channel.
std::optional<std::string> inadmissible(std::uint32_t n, std::uint32_t id, std::size_t limit,
                                        const Backlog& backlog, const detail::Held& held) {
    if (n > limit) return fmt::format("Netz: Nachricht zu lang ({} Bytes), Verbindung {} getrennt", n, id);
    if (held.messages.load() >= backlog.messages || held.bytes.load() > backlog.bytes ||
        n > backlog.bytes - held.bytes.load())
        return fmt::format("Netz: Verbindung {} sendet mehr, als verarbeitet wird, getrennt", id);
    return std::nullopt;
}

std::uint32_t frame_length(const std::array<std::uint8_t, 4>& head) {
    return std::uint32_t{head[0]} << 24 | std::uint32_t{head[1]} << 16 | std::uint32_t{head[2]} << 8 |
           head[3];
}

std::string unreadable(const codec::json::Error& error, std::uint32_t id) {
    return fmt::format("Netz: unlesbare Nachricht ({}), Verbindung {} getrennt", error.to_string(), id);
}

void run_reader(TcpStream stream, std::uint32_t id, std::size_t limit, Sender<Incoming> owner,
                Backlog backlog, std::shared_ptr<detail::Held> held) noexcept {
    try {
        BufferedReader in(stream);
        std::vector<std::uint8_t> body;
        for (;;) {
            std::array<std::uint8_t, 4> head{};
            if (!in.read_exact(head)) break;
            const std::uint32_t n = frame_length(head);
            if (const auto why = inadmissible(n, id, limit, backlog, *held)) {
                fmt::print(stderr, "{}\n", *why);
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
                fmt::print(stderr, "{}\n", unreadable(message.error(), id));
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

struct Conn::First {
    std::size_t limit = 0;
    Sender<Incoming> owner;
    Backlog backlog;
    Clone clone_for_writer = nullptr;
    Receiver<Frame> queue;  // the writer's, once it runs
    std::shared_ptr<detail::Held> held = std::make_shared<detail::Held>();
    std::array<std::uint8_t, 4> head{};
    std::size_t head_read = 0;
    std::vector<std::uint8_t> body;  // grows as its bytes arrive
    bool heard = false;              // the first frame was delivered; the owner starts the threads
};

Conn::Conn(std::uint32_t id, TcpStream stream, Sender<Frame> tx, std::optional<std::thread> writer,
           std::unique_ptr<First> first)
    : id_(id),
      stream_(std::move(stream)),
      tx_(std::move(tx)),
      writer_(std::move(writer)),
      first_(std::move(first)) {}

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
    std::thread reader(run_reader, std::move(*for_reader), id, limit, std::move(owner), backlog,
                       std::make_shared<detail::Held>());
    auto [tx, rx] = channel<Frame>(WRITER_QUEUE);
    auto for_writer = clone_for_writer(stream);
    if (!for_writer) {
        // The reader would otherwise wait for the peer: end the connection and wait for it here.
        stream.shutdown();
        reader.join();
        return std::unexpected(for_writer.error());
    }
    std::thread writer(run_writer, std::move(*for_writer), std::move(rx));
    threads_started_count.fetch_add(2);
    reader.detach();
    Conn conn(id, std::move(stream), std::move(tx), std::move(writer), nullptr);
    conn.started_ = true;
    return conn;
}

IoResult<Conn> Conn::open_unheard(std::uint32_t id, TcpStream stream, std::size_t limit,
                                  Sender<Incoming> owner, Backlog backlog) {
    return open_unheard(
        id, std::move(stream), limit, std::move(owner), [](const TcpStream& s) { return s.try_clone(); },
        backlog);
}

namespace {

// How long a connection of an address waits after `strikes` closes.
Backoff::Clock::duration backoff_wait(unsigned strikes) {
    Backoff::Clock::duration wait = BACKOFF_FIRST;
    for (unsigned i = 1; i < strikes && wait < BACKOFF_LONGEST; ++i)
        wait *= 2;
    return std::min<Backoff::Clock::duration>(wait, BACKOFF_LONGEST);
}

}  // namespace

IoResult<Conn> Conn::open_unheard(std::uint32_t id, TcpStream stream, std::size_t limit,
                                  Sender<Incoming> owner, Clone clone_for_writer, Backlog backlog) {
    if (auto r = stream.set_nodelay(true); !r) return std::unexpected(r.error());
    if (auto r = stream.set_write_timeout(WRITE_TIMEOUT); !r) return std::unexpected(r.error());
    if (auto r = stream.set_blocking(false); !r) return std::unexpected(r.error());
    auto [tx, rx] = channel<Frame>(WRITER_QUEUE);
    auto first = std::unique_ptr<First>(new First{limit,
                                                  std::move(owner),
                                                  backlog,
                                                  clone_for_writer,
                                                  std::move(rx),
                                                  std::make_shared<detail::Held>(),
                                                  {},
                                                  0,
                                                  {}});
    return Conn(id, std::move(stream), std::move(tx), std::nullopt, std::move(first));
}

void Conn::end_unheard() {
    stream_.shutdown();
    Sender<Incoming> owner = std::move(first_->owner);
    first_.reset();  // with the writer's queue: later frames find it closed
    owner.send(Incoming{id_, std::nullopt, Ticket()});
}

bool Conn::unheard() const {
    return first_ != nullptr && !first_->heard;
}

std::optional<std::string> Conn::hear() {
    if (!first_ || first_->heard) return std::nullopt;
    First& f = *first_;
    // Each read takes no more than the frame still lacks, so nothing of a later frame is taken from the
    // socket: the reader goes on from the first byte after it.
    for (;;) {
        std::span<std::uint8_t> into;
        std::size_t old = 0;
        if (f.head_read < f.head.size()) {
            into = std::span(f.head).subspan(f.head_read);
        } else {
            const std::uint32_t n = frame_length(f.head);
            old = f.body.size();
            if (old == n) break;
            f.body.resize(old + std::min<std::size_t>(n - old, READ_BUFFER));
            into = std::span(f.body).subspan(old);
        }
        const auto got = stream_.read(into);
        if (!got && (got.error() == std::errc::resource_unavailable_try_again ||
                     got.error() == std::errc::operation_would_block)) {
            if (f.head_read == f.head.size()) f.body.resize(old);
            return std::nullopt;
        }
        if (!got || *got == 0) {
            end_unheard();
            return std::nullopt;
        }
        if (f.head_read < f.head.size()) {
            f.head_read += *got;
            if (f.head_read < f.head.size()) continue;
            if (auto why = inadmissible(frame_length(f.head), id_, f.limit, f.backlog, *f.held)) {
                end_unheard();
                return why;
            }
        } else {
            f.body.resize(old + *got);
        }
    }
    auto message = msg_from_json(std::span<const std::uint8_t>(f.body));
    if (!message) {
        end_unheard();
        return unreadable(message.error(), id_);
    }
    if (!f.owner.send(Incoming{id_, std::move(*message), Ticket(f.held, f.body.size())})) {
        stream_.shutdown();
        first_.reset();
        return std::nullopt;
    }
    f.heard = true;
    f.body = {};
    return std::nullopt;
}

bool Conn::start() {
    if (!first_ || !first_->heard) return started_;
    First& f = *first_;
    // The threads block on the socket from here on. What was delivered stands; when they cannot start, the
    // end follows it, as when the reader meets it.
    std::optional<TcpStream> for_reader, for_writer;
    if (stream_.set_blocking(true))
        if (auto r = stream_.try_clone()) {
            for_reader = std::move(*r);
            if (auto w = f.clone_for_writer(stream_)) for_writer = std::move(*w);
        }
    if (!for_writer) {
        end_unheard();
        return false;
    }
    threads_started_count.fetch_add(2);
    std::thread reader(run_reader, std::move(*for_reader), id_, f.limit, std::move(f.owner), f.backlog,
                       std::move(f.held));
    reader.detach();
    writer_.emplace(run_writer, std::move(*for_writer), std::move(f.queue));
    first_.reset();
    started_ = true;
    return true;
}

std::uint64_t Conn::threads_started() {
    return threads_started_count.load();
}

Conn::Conn(Conn&&) noexcept = default;

Conn& Conn::operator=(Conn&& o) noexcept {
    if (this != &o) {
        release();
        id_ = o.id_;
        stream_ = std::move(o.stream_);
        tx_ = std::move(o.tx_);
        writer_ = std::move(o.writer_);
        o.writer_.reset();
        first_ = std::move(o.first_);
        sent_ = o.sent_;
        cut_ = o.cut_;
        started_ = o.started_;
    }
    return *this;
}

Conn::~Conn() {
    release();
}

void Conn::release() {
    if (writer_ && writer_->joinable()) writer_->detach();
    writer_.reset();
    if (first_) {
        // No writer ever ran: what is queued (a refusal) goes out as far as the socket takes it at once,
        // without waiting for a peer that does not read.
        while (auto f = first_->queue.try_recv()) {
            if (!*f) continue;
            std::span<const std::uint8_t> rest(**f);
            while (!rest.empty()) {
                const auto n = stream_.write(rest);
                if (!n || *n == 0) break;
                rest = rest.subspan(*n);
            }
            if (!rest.empty()) break;
        }
        first_.reset();
    }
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

const Backoff::Record* Backoff::find(std::uint32_t ip, Clock::time_point now) const {
    const auto it = records_.find(ip);
    if (it == records_.end() || now - it->second.until >= BACKOFF_MEMORY) return nullptr;
    return &it->second;
}

unsigned Backoff::strikes(std::uint32_t ip, Clock::time_point now) const {
    const Record* r = find(ip, now);
    return r ? r->strikes : 0;
}

bool Backoff::barred(std::uint32_t ip, Clock::time_point now) const {
    const Record* r = find(ip, now);
    return r && now < r->until;
}

void Backoff::closed_unheard(std::uint32_t ip, Clock::time_point now) {
    if (barred(ip, now)) return;
    const unsigned before = strikes(ip, now);
    if (!records_.contains(ip) && records_.size() >= BACKOFF_ADDRESSES) {
        std::erase_if(records_, [&](const auto& r) { return now - r.second.until >= BACKOFF_MEMORY; });
        if (records_.size() >= BACKOFF_ADDRESSES) {
            const auto oldest = std::ranges::min_element(
                records_, [](const auto& a, const auto& b) { return a.second.until < b.second.until; });
            records_.erase(oldest);
        }
    }
    Record& r = records_[ip];
    r.strikes = before + 1;
    r.until = now + backoff_wait(r.strikes);
}

void Backoff::refused(std::uint32_t ip, Clock::time_point now) {
    if (barred(ip, now)) return;
    const bool free = strikes(ip, now) < REFUSALS_FREE;
    closed_unheard(ip, now);
    if (free) records_[ip].until = now;
}

void Backoff::hold(TcpStream stream, std::uint32_t ip, Clock::time_point now) {
    const Record* r = find(ip, now);
    if (!r || now >= r->until || held_.size() >= BACKOFF_HELD) return;
    held_.emplace_back(r->until, std::move(stream));
}

void Backoff::release(Clock::time_point now) {
    std::erase_if(held_, [&](const auto& h) { return h.first <= now; });
}

}  // namespace qx::net

#pragma once

// TCP sockets over the plain POSIX calls: owned descriptors that close themselves, IPv4 addresses, a
// stream and a listener with exactly the options the LAN code needs. Failures are values (the system's
// error code); nothing here throws.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace qx::net {

template <class T>
using IoResult = std::expected<T, std::error_code>;

// One owned descriptor, closed when dropped.
class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    Fd& operator=(Fd&& o) noexcept;
    ~Fd() { reset(); }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    void reset();

  private:
    int fd_ = -1;
};

// An IPv4 address and port, both in host byte order.
struct Address {
    std::uint32_t ip = 0;
    std::uint16_t port = 0;

    static Address loopback(std::uint16_t port) { return {0x7F000001u, port}; }
    static Address any(std::uint16_t port) { return {0, port}; }
    static Address broadcast(std::uint16_t port) { return {0xFFFFFFFFu, port}; }
    // A dotted IPv4 address ("a.b.c.d"), optionally followed by ":port"; none for anything else.
    static std::optional<Address> parse(std::string_view text, std::uint16_t default_port = 0);
    // "a.b.c.d:port"
    std::string to_string() const;
    // Only the IP, "a.b.c.d".
    std::string ip_string() const;
    bool operator==(const Address&) const = default;
};

// 10/8, 127/8, 100.64/10, 169.254/16, 172.16/12 and 192.168/16: where LAN peers may come from.
bool is_local_network(std::uint32_t ip);
bool is_loopback(std::uint32_t ip);

class TcpStream {
  public:
    TcpStream() = default;
    explicit TcpStream(Fd fd) : fd_(std::move(fd)) {}

    // Connects, giving up after `timeout`.
    static IoResult<TcpStream> connect(const Address& to, std::chrono::milliseconds timeout);

    IoResult<void> set_nodelay(bool on) const;
    // A write that cannot go on for this long fails (with EAGAIN).
    IoResult<void> set_write_timeout(std::chrono::milliseconds timeout) const;
    IoResult<void> set_blocking(bool on) const;
    IoResult<void> set_send_buffer(int bytes) const;
    IoResult<void> set_receive_buffer(int bytes) const;
    // Closing with a reset instead of the orderly end, as a killed peer with unread data does.
    IoResult<void> set_abortive_close() const;
    // A second descriptor of the same socket, for a second thread.
    IoResult<TcpStream> try_clone() const;
    // Ends the connection in both directions for every descriptor of the socket; errors are ignored.
    void shutdown() const;
    void close() { fd_.reset(); }

    // Bytes read, 0 at the end of the stream; interrupted reads are repeated.
    IoResult<std::size_t> read(std::span<std::uint8_t> out) const;
    // Bytes written; a broken connection is an error, never a signal; interrupted writes are repeated.
    IoResult<std::size_t> write(std::span<const std::uint8_t> bytes) const;
    // Writes everything; a write that takes nothing is an error.
    IoResult<void> write_all(std::span<const std::uint8_t> bytes) const;
    // Bytes waiting to be read, without taking them (0 when none wait or the stream has ended).
    IoResult<std::size_t> peek_available() const;

    IoResult<Address> local_address() const;
    IoResult<Address> peer_address() const;
    int native() const { return fd_.get(); }
    bool valid() const { return fd_.valid(); }

  private:
    Fd fd_;
};

class TcpListener {
  public:
    // Binds and listens on an IPv4 address (port 0: one the system chooses).
    static IoResult<TcpListener> bind(const Address& at);

    IoResult<void> set_blocking(bool on) const;
    IoResult<Address> local_address() const;
    // The next waiting connection and its remote address; none when a non-blocking listener has none.
    IoResult<std::optional<std::pair<TcpStream, Address>>> accept() const;
    int native() const { return fd_.get(); }

  private:
    explicit TcpListener(Fd fd) : fd_(std::move(fd)) {}
    Fd fd_;
};

// A datagram socket, IPv4 only.
class UdpSocket {
  public:
    static IoResult<UdpSocket> bind(const Address& at);

    IoResult<void> set_blocking(bool on) const;
    IoResult<void> set_broadcast(bool on) const;
    IoResult<Address> local_address() const;
    IoResult<std::size_t> send_to(std::span<const std::uint8_t> bytes, const Address& to) const;
    // One datagram (cut to the buffer) and its sender; `would_block` errors when nothing waits.
    IoResult<std::pair<std::size_t, Address>> receive_from(std::span<std::uint8_t> out) const;
    int native() const { return fd_.get(); }

  private:
    explicit UdpSocket(Fd fd) : fd_(std::move(fd)) {}
    Fd fd_;
};

}  // namespace qx::net

/*
 * Wraps IPv4 TCP and UDP sockets in owning types that return system errors as values. Addresses
 * are kept in host byte order and converted to sockaddr_in only around the system calls. Each new
 * descriptor goes straight into an Fd, which the early error returns rely on to close it, and
 * moves into a stream, listener or datagram socket once set up. Reading and writing retry when a
 * signal interrupts them and pass other failures on to the caller.
 */
#include "qx/net/socket.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>

#include <fmt/format.h>

namespace qx::net {

namespace {

// Has to be called directly after the failed call, before anything else can change errno.
std::error_code last_error() {
    return {errno, std::system_category()};
}

IoResult<void> check(int rc) {
    if (rc < 0) return std::unexpected(last_error());
    return {};
}

// Descriptors are never inherited by child processes.
IoResult<void> set_cloexec(int fd) {
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags < 0) return std::unexpected(last_error());
    return check(::fcntl(fd, F_SETFD, flags | FD_CLOEXEC));
}

// Reads the flags first and changes just the one bit, so other status flags on the descriptor
// survive.
IoResult<void> set_blocking_fd(int fd, bool on) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) return std::unexpected(last_error());
    return check(::fcntl(fd, F_SETFL, on ? flags & ~O_NONBLOCK : flags | O_NONBLOCK));
}

IoResult<Fd> new_socket() {
    Fd fd(::socket(AF_INET, SOCK_STREAM, 0));
    if (!fd.valid()) return std::unexpected(last_error());
    if (auto r = set_cloexec(fd.get()); !r) return std::unexpected(r.error());
#ifdef SO_NOSIGPIPE
    // Where send() has no MSG_NOSIGNAL, the socket itself is told not to raise SIGPIPE.
    const int one = 1;
    if (auto r = check(::setsockopt(fd.get(), SOL_SOCKET, SO_NOSIGPIPE, &one, sizeof one)); !r)
        return std::unexpected(r.error());
#endif
    return fd;
}

sockaddr_in to_sockaddr(const Address& a) {
    // Zeroing the structure also clears its padding bytes.
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(a.port);
    sa.sin_addr.s_addr = htonl(a.ip);
    return sa;
}

Address from_sockaddr(const sockaddr_in& sa) {
    return {ntohl(sa.sin_addr.s_addr), ntohs(sa.sin_port)};
}

// Shared by getsockname and getpeername, which take the same arguments and differ only in which
// end they report.
template <class F>
IoResult<Address> address_of(int fd, F get) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (get(fd, reinterpret_cast<sockaddr*>(&sa), &len) < 0) return std::unexpected(last_error());
    return from_sockaddr(sa);
}

IoResult<void> set_int_option(int fd, int level, int name, int value) {
    return check(::setsockopt(fd, level, name, &value, sizeof value));
}

}  // namespace

Fd& Fd::operator=(Fd&& o) noexcept {
    // Without this test, assigning an Fd to itself would close its descriptor and leave it empty.
    if (this != &o) {
        reset();
        // The source is left at -1, so exactly one object closes the descriptor.
        fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
}

void Fd::reset() {
    if (fd_ >= 0) ::close(fd_);
    // Marks the object as empty, so a second reset does nothing and cannot close a number the
    // system has since given out again.
    fd_ = -1;
}

std::string Address::to_string() const {
    // The first octet is the highest byte: 0xC0A80105 prints as 192.168.1.5.
    return fmt::format("{}.{}.{}.{}:{}", ip >> 24, (ip >> 16) & 255, (ip >> 8) & 255, ip & 255, port);
}

std::string Address::ip_string() const {
    return fmt::format("{}.{}.{}.{}", ip >> 24, (ip >> 16) & 255, (ip >> 8) & 255, ip & 255);
}

// Accepts four decimal octets and an optional port, with nothing before, between or after. Without
// a port the result carries default_port.
std::optional<Address> Address::parse(std::string_view text, std::uint16_t default_port) {
    Address out{0, default_port};
    std::size_t pos = 0;
    auto number = [&](std::uint32_t max) -> std::optional<std::uint32_t> {
        std::uint32_t v = 0;
        std::size_t digits = 0;
        // Six digits keep v below a million, so it cannot overflow, and leave room for a few
        // leading zeros. A seventh digit stays unread and makes the next check fail.
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && digits < 6) {
            v = v * 10 + static_cast<std::uint32_t>(text[pos] - '0');
            ++pos;
            ++digits;
        }
        if (digits == 0 || v > max) return std::nullopt;
        return v;
    };
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            if (pos >= text.size() || text[pos] != '.') return std::nullopt;
            ++pos;
        }
        auto octet = number(255);
        if (!octet) return std::nullopt;
        out.ip = (out.ip << 8) | *octet;
    }
    if (pos < text.size() && text[pos] == ':') {
        ++pos;
        // Port 0 passes here; a caller that needs a real port checks for it, as
        // load_seat_host_from does.
        auto port = number(65535);
        if (!port) return std::nullopt;
        out.port = static_cast<std::uint16_t>(*port);
    }
    if (pos != text.size()) return std::nullopt;
    return out;
}

bool is_loopback(std::uint32_t ip) {
    return (ip >> 24) == 127;
}

bool is_local_network(std::uint32_t ip) {
    const std::uint32_t a = ip >> 24, b = (ip >> 16) & 255;
    return a == 10 || a == 127 || (a == 100 && b >= 64 && b <= 127) || (a == 169 && b == 254) ||
           (a == 172 && b >= 16 && b <= 31) || (a == 192 && b == 168);
}

IoResult<TcpStream> TcpStream::connect(const Address& to, std::chrono::milliseconds timeout) {
    auto fd = new_socket();
    if (!fd) return std::unexpected(fd.error());
    // In blocking mode connect would wait as long as the system likes; this way poll can apply the
    // timeout.
    if (auto r = set_blocking_fd(fd->get(), false); !r) return std::unexpected(r.error());
    const sockaddr_in sa = to_sockaddr(to);
    if (::connect(fd->get(), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) < 0) {
        // An interrupted connect carries on in the background just like one in progress, so it is
        // waited for and not called again.
        if (errno != EINPROGRESS && errno != EINTR) return std::unexpected(last_error());
        pollfd p{fd->get(), POLLOUT, 0};
        int rc = 0;
        do {
            rc = ::poll(&p, 1, static_cast<int>(timeout.count()));
        } while (rc < 0 && errno == EINTR);
        if (rc < 0) return std::unexpected(last_error());
        if (rc == 0) return std::unexpected(std::make_error_code(std::errc::timed_out));
        // A writable socket only says that the attempt has ended. SO_ERROR tells how, for example
        // with a refused connection.
        int err = 0;
        socklen_t len = sizeof err;
        if (::getsockopt(fd->get(), SOL_SOCKET, SO_ERROR, &err, &len) < 0)
            return std::unexpected(last_error());
        if (err != 0) return std::unexpected(std::error_code(err, std::system_category()));
    }
    // Back to blocking mode, so that read and write on the new stream wait for data or space.
    if (auto r = set_blocking_fd(fd->get(), true); !r) return std::unexpected(r.error());
    return TcpStream(std::move(*fd));
}

// Turned on, small messages go out at once instead of being held back to be joined with later
// ones.
IoResult<void> TcpStream::set_nodelay(bool on) const {
    return set_int_option(fd_.get(), IPPROTO_TCP, TCP_NODELAY, on ? 1 : 0);
}

IoResult<void> TcpStream::set_write_timeout(std::chrono::milliseconds timeout) const {
    timeval tv{};
    tv.tv_sec = static_cast<decltype(tv.tv_sec)>(timeout.count() / 1000);
    // The microseconds hold only the part below a second: 1500 ms becomes 1 s and 500000 µs. A
    // timeout of zero means waiting without limit.
    tv.tv_usec = static_cast<decltype(tv.tv_usec)>(timeout.count() % 1000 * 1000);
    return check(::setsockopt(fd_.get(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv));
}

IoResult<void> TcpStream::set_blocking(bool on) const {
    return set_blocking_fd(fd_.get(), on);
}

// The size is a request that the kernel may adjust; Linux, for one, doubles it.
IoResult<void> TcpStream::set_send_buffer(int bytes) const {
    return set_int_option(fd_.get(), SOL_SOCKET, SO_SNDBUF, bytes);
}

IoResult<void> TcpStream::set_receive_buffer(int bytes) const {
    return set_int_option(fd_.get(), SOL_SOCKET, SO_RCVBUF, bytes);
}

// Lingering for zero seconds makes close drop unsent data and reset the connection instead of
// ending it in order.
IoResult<void> TcpStream::set_abortive_close() const {
    linger l{};
    l.l_onoff = 1;
    l.l_linger = 0;
    return check(::setsockopt(fd_.get(), SOL_SOCKET, SO_LINGER, &l, sizeof l));
}

// The copy is a second descriptor for the same socket: options, blocking mode and shutdown affect
// both, and the connection stays open until both are closed. The close-on-exec flag is set in the
// same step as the copy.
IoResult<TcpStream> TcpStream::try_clone() const {
    Fd fd(::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0));
    if (!fd.valid()) return std::unexpected(last_error());
    return TcpStream(std::move(fd));
}

// Ends both directions for all copies of the stream and wakes a thread blocked in read. The
// descriptor itself stays open until its Fd closes it.
void TcpStream::shutdown() const {
    if (fd_.valid()) ::shutdown(fd_.get(), SHUT_RDWR);
}

// May return fewer bytes than asked for. Zero for a non-empty buffer means that the peer has
// finished sending.
IoResult<std::size_t> TcpStream::read(std::span<std::uint8_t> out) const {
    for (;;) {
        const ssize_t n = ::recv(fd_.get(), out.data(), out.size(), 0);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return std::unexpected(last_error());
    }
}

IoResult<std::size_t> TcpStream::write(std::span<const std::uint8_t> bytes) const {
#ifdef MSG_NOSIGNAL
    // A write to a closed connection then returns an error instead of raising SIGPIPE, which would
    // end the process by default.
    constexpr int flags = MSG_NOSIGNAL;
#else
    constexpr int flags = 0;
#endif
    for (;;) {
        const ssize_t n = ::send(fd_.get(), bytes.data(), bytes.size(), flags);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return std::unexpected(last_error());
    }
}

// After an error part of the data may already be sent, and the caller is not told how much, so the
// message cannot simply be repeated on this stream.
IoResult<void> TcpStream::write_all(std::span<const std::uint8_t> bytes) const {
    while (!bytes.empty()) {
        const auto n = write(bytes);
        if (!n) return std::unexpected(n.error());
        // Without this test a write that takes nothing would keep the loop running forever.
        if (*n == 0) return std::unexpected(std::make_error_code(std::errc::broken_pipe));
        bytes = bytes.subspan(*n);
    }
    return {};
}

// Counts the bytes that can be read at once without taking them. Zero does not tell a quiet
// connection from a closed one.
IoResult<std::size_t> TcpStream::peek_available() const {
    int n = 0;
    if (::ioctl(fd_.get(), FIONREAD, &n) < 0) return std::unexpected(last_error());
    return static_cast<std::size_t>(n);
}

IoResult<Address> TcpStream::local_address() const {
    return address_of(fd_.get(), ::getsockname);
}

IoResult<Address> TcpStream::peer_address() const {
    return address_of(fd_.get(), ::getpeername);
}

// With port 0 the system picks one, and local_address then tells which.
IoResult<TcpListener> TcpListener::bind(const Address& at) {
    auto fd = new_socket();
    if (!fd) return std::unexpected(fd.error());
    // A port left in TIME_WAIT by an earlier game can be bound again at once.
    if (auto r = set_int_option(fd->get(), SOL_SOCKET, SO_REUSEADDR, 1); !r)
        return std::unexpected(r.error());
    const sockaddr_in sa = to_sockaddr(at);
    if (::bind(fd->get(), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) < 0)
        return std::unexpected(last_error());
    if (::listen(fd->get(), SOMAXCONN) < 0) return std::unexpected(last_error());
    return TcpListener(std::move(*fd));
}

IoResult<void> TcpListener::set_blocking(bool on) const {
    return set_blocking_fd(fd_.get(), on);
}

IoResult<Address> TcpListener::local_address() const {
    return address_of(fd_.get(), ::getsockname);
}

// Has three outcomes: a connection with its peer's address, an empty optional when a non-blocking
// listener has nobody waiting, or an error.
IoResult<std::optional<std::pair<TcpStream, Address>>> TcpListener::accept() const {
    for (;;) {
        sockaddr_in sa{};
        socklen_t len = sizeof sa;
        Fd fd(::accept(fd_.get(), reinterpret_cast<sockaddr*>(&sa), &len));
        if (fd.valid()) {
            if (auto r = set_cloexec(fd.get()); !r) return std::unexpected(r.error());
            // An accepted socket may inherit the listener's non-blocking mode on some systems.
            if (auto r = set_blocking_fd(fd.get(), true); !r) return std::unexpected(r.error());
            return std::optional(std::pair(TcpStream(std::move(fd)), from_sockaddr(sa)));
        }
        // ECONNABORTED means that a peer gave up while still queued; that is no fault of the
        // listener, so the next one is tried.
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return std::nullopt;
        return std::unexpected(last_error());
    }
}

// Unlike TcpListener::bind this does not set SO_REUSEADDR, so a port already held by another
// socket is reported as an error.
IoResult<UdpSocket> UdpSocket::bind(const Address& at) {
    Fd fd(::socket(AF_INET, SOCK_DGRAM, 0));
    if (!fd.valid()) return std::unexpected(last_error());
    if (auto r = set_cloexec(fd.get()); !r) return std::unexpected(r.error());
    const sockaddr_in sa = to_sockaddr(at);
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) < 0)
        return std::unexpected(last_error());
    return UdpSocket(std::move(fd));
}

IoResult<void> UdpSocket::set_blocking(bool on) const {
    return set_blocking_fd(fd_.get(), on);
}

IoResult<void> UdpSocket::set_broadcast(bool on) const {
    return set_int_option(fd_.get(), SOL_SOCKET, SO_BROADCAST, on ? 1 : 0);
}

IoResult<Address> UdpSocket::local_address() const {
    return address_of(fd_.get(), ::getsockname);
}

IoResult<std::size_t> UdpSocket::send_to(std::span<const std::uint8_t> bytes, const Address& to) const {
    const sockaddr_in sa = to_sockaddr(to);
    ssize_t n = 0;
    do {
        n = ::sendto(fd_.get(), bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&sa),
                     sizeof sa);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return std::unexpected(last_error());
    return static_cast<std::size_t>(n);
}

// A datagram longer than out is cut and its rest is lost. Zero bytes is a valid empty datagram,
// not the end of anything. An empty queue on a non-blocking socket comes back as an error, which
// Finder::poll and Responder::answer take as their signal to stop.
IoResult<std::pair<std::size_t, Address>> UdpSocket::receive_from(std::span<std::uint8_t> out) const {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    ssize_t n = 0;
    do {
        n = ::recvfrom(fd_.get(), out.data(), out.size(), 0, reinterpret_cast<sockaddr*>(&sa), &len);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return std::unexpected(last_error());
    return std::pair{static_cast<std::size_t>(n), from_sockaddr(sa)};
}

}  // namespace qx::net

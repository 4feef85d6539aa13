#pragma once

// A plain socket bound to a chosen loopback address, as from a second machine on the network: the host sees
// another peer address than 127.0.0.1. None where the system has no such address.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <utility>

#include "qx/net/socket.hpp"

namespace qx::net::testing {

struct Socket {
    int fd = -1;
    Socket() = default;
    Socket(Socket&& o) noexcept : fd(std::exchange(o.fd, -1)) {}
    Socket& operator=(Socket&& o) noexcept {
        if (this != &o) {
            if (fd >= 0) ::close(fd);
            fd = std::exchange(o.fd, -1);
        }
        return *this;
    }
    ~Socket() {
        if (fd >= 0) ::close(fd);
    }
};

inline std::optional<Socket> connect_from(std::uint32_t ip, const Address& to) {
    Socket s;
    s.fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(ip);
    if (s.fd < 0 || ::bind(s.fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) return std::nullopt;
    at.sin_addr.s_addr = htonl(to.ip);
    at.sin_port = htons(to.port);
    if (::connect(s.fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) return std::nullopt;
    return s;
}

}  // namespace qx::net::testing

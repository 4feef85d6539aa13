#pragma once

// Finding LAN games: the searcher's query to the local network and the list of the hosts' offers, and the
// host's side that answers those queries.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "qx/net/discovery.hpp"
#include "qx/net/lobby.hpp"
#include "qx/net/socket.hpp"

namespace qx::net {

inline constexpr std::uint16_t DEFAULT_DISCOVERY_PORT = 47610;
// Offers are read up to this size, and a host never sends a larger one.
inline constexpr std::size_t OFFER_LIMIT = 2048;
inline constexpr std::size_t QUERY_LIMIT = 512;
// Forged or stale offers must not pile up: the list holds this many, each for this long after its last
// reply.
inline constexpr std::size_t FOUND_LIMIT = 64;
// Games listed from one address: a machine hosts one or two.
inline constexpr std::size_t FOUND_PER_ADDRESS = 4;
inline constexpr std::chrono::seconds FOUND_EXPIRY{30};
inline constexpr std::chrono::milliseconds ANSWER_INTERVAL{100};
inline constexpr std::size_t ANSWERED_LIMIT = 256;

using Clock = std::chrono::steady_clock;

// QX_DISCOVERY_PORT when it is a plain decimal u16 (a leading "+" allowed), else 47610.
std::uint16_t discovery_port();

struct Found {
    Address address;  // the sender's IP with the offered game port
    Offer offer;
    std::chrono::milliseconds reply{0};  // from the search to the reply
    Clock::time_point seen;              // the last reply of this game
};

class Finder {
  public:
    static IoResult<Finder> create();

    // Empties the list and sends the query to the broadcast address, to 127.0.0.1 and to `extra`.
    void search(std::optional<std::uint32_t> extra_ip = std::nullopt);
    // Takes in every waiting reply; true when an entry was added. Entries not heard from for
    // FOUND_EXPIRY are dropped here, so indices hold until the next search or poll.
    bool poll() { return poll(Clock::now()); }
    bool poll(Clock::time_point now);

    // One received datagram; true when it added an entry.
    bool take(std::span<const std::uint8_t> datagram, const Address& from, Clock::time_point now);

    const std::vector<Found>& found() const { return found_; }
    // The socket's port, for tests that answer it.
    std::uint16_t port() const;

  private:
    explicit Finder(UdpSocket socket) : socket_(std::move(socket)) {}
    UdpSocket socket_;
    Clock::time_point searched_ = Clock::now();
    std::vector<Found> found_;
    // The address the last search asked besides the broadcast and this machine.
    std::optional<std::uint32_t> extra_;
};

// The offer a host makes for its lobby.
Offer make_offer(const Lobby& lobby, std::uint16_t port, std::uint64_t game, bool running,
                 std::uint64_t data);

// The host's answers to queries from the local network, at most one per address every ANSWER_INTERVAL.
class Responder {
  public:
    // Binds the discovery port (0.0.0.0); `port` overrides it for tests.
    static IoResult<Responder> create(std::optional<std::uint16_t> port = std::nullopt);

    // Answers every waiting query with `offer`.
    void answer(const Offer& offer) { answer(offer, Clock::now()); }
    void answer(const Offer& offer, Clock::time_point now);

    // Whether a datagram from `from` is to be answered now; records the answer when it is.
    bool take(std::span<const std::uint8_t> datagram, std::uint32_t from, Clock::time_point now);

    std::uint16_t port() const;
    const std::map<std::uint32_t, Clock::time_point>& answered() const { return answered_; }

  private:
    explicit Responder(UdpSocket socket) : socket_(std::move(socket)) {}
    UdpSocket socket_;
    std::map<std::uint32_t, Clock::time_point> answered_;
};

}  // namespace qx::net

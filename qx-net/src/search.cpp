/*
 * Finds games on the local network over UDP and answers such searches. A Finder sends a JSON query
 * to the broadcast address, to loopback and to an optional extra address; poll then drains the
 * socket and passes each datagram to take, which keeps a bounded list of games. On the host's side
 * Responder::answer drains its own socket, lets its take filter the senders and sends back the
 * offer. search has to run before poll, because it sets the start time and the extra address that
 * take relies on.
 */
#include "qx/net/search.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <iterator>
#include <map>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "qx/net/codec.hpp"

namespace qx::net {

namespace {

// Both helpers view the same memory under another type without copying, so the result lives only
// as long as the buffer behind it.
std::string_view as_text(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::span<const std::uint8_t> as_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

// Reads plain decimal with at most one leading plus; anything else falls back to the default.
// "+04700" gives 4700, while "47a" and "-1" give the default.
std::uint16_t discovery_port() {
    const char* value = std::getenv("QX_DISCOVERY_PORT");
    if (value == nullptr) return DEFAULT_DISCOVERY_PORT;
    std::string_view text(value);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return DEFAULT_DISCOVERY_PORT;
    for (char c : text)
        if (c < '0' || c > '9') return DEFAULT_DISCOVERY_PORT;
    // The last digit stays, so "000" becomes "0" and not an empty text, which from_chars would
    // reject.
    while (text.size() > 1 && text.front() == '0')
        text.remove_prefix(1);
    std::uint32_t port = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
    // 70000 fits 32 bits and is caught by the range test; 5000000000 does not fit and is reported
    // through ec.
    if (ec != std::errc{} || end != text.data() + text.size() || port > 65535) return DEFAULT_DISCOVERY_PORT;
    return static_cast<std::uint16_t>(port);
}

// ---- searching ----

IoResult<Finder> Finder::create() {
    // Port 0 lets the system pick a free port, so a searcher does not compete with a responder for
    // the discovery port.
    auto socket = UdpSocket::bind(Address::any(0));
    if (!socket) return std::unexpected(socket.error());
    // Without this option the system refuses to send to the broadcast address.
    if (auto r = socket->set_broadcast(true); !r) return std::unexpected(r.error());
    // poll reads until a receive fails; on a blocking socket it would hang there once the queue is
    // empty.
    if (auto r = socket->set_blocking(false); !r) return std::unexpected(r.error());
    return Finder(std::move(*socket));
}

std::uint16_t Finder::port() const {
    auto a = socket_.local_address();
    return a ? a->port : 0;
}

// Starts over with an empty list. A target that cannot be reached is only reported, and the
// remaining ones are still asked.
void Finder::search(std::optional<std::uint32_t> extra_ip) {
    found_.clear();
    extra_ = extra_ip;
    searched_ = Clock::now();
    const std::string query = to_json(Query{});
    std::vector<std::uint32_t> targets = {Address::broadcast(0).ip, Address::loopback(0).ip};
    if (extra_ip) targets.push_back(*extra_ip);
    for (std::uint32_t ip : targets) {
        const Address to{ip, discovery_port()};
        if (auto r = socket_.send_to(as_bytes(query), to); !r)
            fmt::print(stderr, "Netz: Suche an {}: {}\n", to.ip_string(), r.error().message());
    }
}

// Returns true only when a new entry was added; a refreshed or refused offer gives false.
bool Finder::take(std::span<const std::uint8_t> datagram, const Address& from, Clock::time_point now) {
    auto offer = offer_from_json(as_text(datagram.first(std::min(datagram.size(), OFFER_LIMIT))));
    if (!offer || offer->magic != DISCOVERY_MAGIC) return false;
    for (Found& entry : found_) {
        if (entry.offer.port != offer->port || entry.offer.game != offer->game) continue;
        if (is_loopback(from.ip) || entry.address.ip == from.ip) {
            // Still offered: it stays listed as first heard.
            entry.seen = now;
            return false;
        }
    }
    // Answers beyond a machine's few games, or beyond a LAN's, are forged: they take no more places.
    const auto here = std::ranges::count_if(found_, [&](const Found& f) { return f.address.ip == from.ip; });
    // Tested before the full-list case, so a sender at its own limit cannot push out others
    // either.
    if (static_cast<std::size_t>(here) >= FOUND_PER_ADDRESS) return false;
    if (found_.size() >= FOUND_LIMIT) {
        const auto direct = [&](std::uint32_t ip) { return is_loopback(ip) || (extra_ && *extra_ == ip); };
        const auto broadcast = [&](const Found& f) { return !direct(f.address.ip); };
        // rend() stands for "nobody to displace". New entries are appended, so walking backwards
        // meets the newest first.
        auto victim = found_.rend();
        if (direct(from.ip)) {
            // A game that answered the query sent to its own address is there for sure: it takes the place
            // of the newest answer to the broadcast.
            victim = std::ranges::find_if(found_.rbegin(), found_.rend(), broadcast);
        } else {
            // A full list is shared out by sender: an address with fewer games than the one holding the most
            // takes the place of that one's newest, so a few forging addresses cannot keep a real host out.
            std::map<std::uint32_t, std::ptrdiff_t> held;
            for (const Found& f : found_)
                ++held[f.address.ip];
            // The holder must have at least two games more than the sender has now. A sender with
            // none displaces nothing from holders of one game, but does from a holder of two,
            // leaving one each; without the margin two addresses could keep displacing each other.
            std::ptrdiff_t most = here + 1;
            for (auto it = found_.rbegin(); it != found_.rend(); ++it) {
                if (broadcast(*it) && held[it->address.ip] > most) most = held[it->address.ip], victim = it;
            }
        }
        if (victim == found_.rend()) return false;
        // A reverse iterator's base() points one element past it, so stepping on first yields the
        // forward iterator of the victim itself.
        found_.erase(std::next(victim).base());
    }
    const auto reply = std::chrono::duration_cast<std::chrono::milliseconds>(now - searched_);
    // The listed port is the one named in the offer, not the UDP port the answer came from.
    found_.push_back(Found{Address{from.ip, offer->port}, std::move(*offer), reply, now});
    return true;
}

bool Finder::poll(Clock::time_point now) {
    // Expiring first frees places before new answers are read. A game that has just expired and
    // answers again counts as added.
    std::erase_if(found_, [&](const Found& f) { return now - f.seen >= FOUND_EXPIRY; });
    bool added = false;
    std::uint8_t buffer[OFFER_LIMIT];
    for (;;) {
        auto got = socket_.receive_from(buffer);
        // Any receive error ends the loop; the usual one says that nothing is waiting.
        if (!got) break;
        if (take(std::span<const std::uint8_t>(buffer, got->first), got->second, now)) added = true;
    }
    return added;
}

// ---- answering ----

Offer make_offer(const Lobby& lobby, std::uint16_t port, std::uint64_t game, bool running,
                 std::uint64_t data) {
    // Slots that are neither human nor computer still count in the total: two humans, one computer
    // and one open slot give "3/4".
    std::size_t taken = 0;
    bool open = false;
    for (const Slot& slot : lobby.slots) {
        if (slot.kind.human() || slot.kind.computer()) ++taken;
        if (slot.kind.open()) open = true;
    }
    Offer offer;
    offer.game = lobby.game_name;
    offer.host = lobby.host;
    offer.map = lobby.map.path;
    offer.map_name = lobby.map.name;
    offer.checksum = lobby.map.checksum;
    offer.players = fmt::format("{}/{}", taken, lobby.slots.size());
    // A running game is never shown as open, even with open slots left.
    offer.open = !running && open;
    offer.port = port;
    offer.id = game;
    offer.running = running;
    offer.data = data;
    return offer;
}

IoResult<Responder> Responder::create(std::optional<std::uint16_t> port) {
    auto socket = UdpSocket::bind(Address::any(port ? *port : discovery_port()));
    if (!socket) return std::unexpected(socket.error());
    if (auto r = socket->set_blocking(false); !r) return std::unexpected(r.error());
    return Responder(std::move(*socket));
}

std::uint16_t Responder::port() const {
    auto a = socket_.local_address();
    return a ? a->port : 0;
}

bool Responder::take(std::span<const std::uint8_t> datagram, std::uint32_t from, Clock::time_point now) {
    if (!is_local_network(from)) return false;
    // Tested before parsing, so repeated queries from one address cost little.
    if (auto it = answered_.find(from); it != answered_.end() && now - it->second < ANSWER_INTERVAL)
        return false;
    auto query = query_from_json(as_text(datagram));
    if (!query || query->magic != DISCOVERY_MAGIC) return false;
    // Forgetting everyone at once keeps the table to ANSWERED_LIMIT + 1 entries; the price is that
    // some addresses may be answered again early.
    if (answered_.size() > ANSWERED_LIMIT) answered_.clear();
    answered_[from] = now;
    return true;
}

// The offer is turned into JSON once, at the first accepted query, and reused for the others. take
// has already noted the sender by then, so its interval runs even if no answer goes out.
void Responder::answer(const Offer& offer, Clock::time_point now) {
    std::uint8_t buffer[QUERY_LIMIT];
    std::optional<std::string> text;
    for (;;) {
        auto got = socket_.receive_from(buffer);
        if (!got) return;
        if (!take(std::span<const std::uint8_t>(buffer, got->first), got->second.ip, now)) continue;
        if (!text) text = to_json(offer);
        // An answer larger than a searcher reads would only serve to amplify forged queries.
        if (text->size() > OFFER_LIMIT) continue;
        (void)socket_.send_to(as_bytes(*text), got->second);
    }
}

}  // namespace qx::net

// Finding LAN games: the discovery port, the searcher's list and the host's answers.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>

#include "qx/net/codec.hpp"
#include "qx/net/search.hpp"

namespace {

using namespace qx::net;
using namespace std::chrono_literals;

// The span points into the string and copies nothing, so the string must outlive it. Calls that
// pass a to_json(...) temporary are fine, because the temporary lives until the end of the full
// expression, after take() has returned.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Packs the first part into the top byte, so ip(192, 168, 1, 5) is 0xC0A80105. Adding to the
// result therefore walks through neighbouring addresses: ip(10, 1, 0, 0) + 256 is 10.1.1.0.
constexpr std::uint32_t ip(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
    return (a << 24) | (b << 16) | (c << 8) | d;
}

// Sets or unsets an environment variable for one scope and puts back the state it found. Guards
// for the same name must end in reverse order of their making, as nested scopes do.
class EnvVar {
  public:
    EnvVar(const char* name, const char* value) : name_(name) {
        // The old value is copied before setenv runs, since a pointer from getenv may not survive
        // a change to the environment.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~EnvVar() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

  private:
    // Kept as a bare pointer and used again in the destructor, so the name has to outlive the
    // guard; the tests pass literals.
    const char* name_;
    // Holds no value when the variable was unset before, which makes the destructor unset it
    // again.
    std::optional<std::string> old_;
};

TEST(DiscoveryPort, ReadsOnlyAPlainDecimalPort) {
    // Text that does not read as a port falls back to 47610. A leading plus and leading zeros are
    // accepted, a leading blank or trailing letters are not. 65535 is the last value that fits;
    // 65536 and the twenty-digit number must fall back and not wrap. Zero is taken as given.
    const std::pair<const char*, std::uint16_t> cases[] = {{nullptr, 47610},
                                                           {"47700", 47700},
                                                           {"+47700", 47700},
                                                           {"047700", 47700},
                                                           {"", 47610},
                                                           {" 47700", 47610},
                                                           {"-1", 47610},
                                                           {"65535", 65535},
                                                           {"65536", 47610},
                                                           {"0", 0},
                                                           {"+", 47610},
                                                           {"12a", 47610},
                                                           {"99999999999999999999", 47610}};
    for (auto [value, port] : cases) {
        // Made anew for each case, so the variable is restored before the next value is tried.
        EnvVar env("QX_DISCOVERY_PORT", value);
        EXPECT_EQ(discovery_port(), port) << (value ? value : "(unset)");
    }
}

TEST(Addresses, LocalNetworkAndParsing) {
    for (auto a : {ip(192, 168, 1, 5), ip(10, 0, 0, 2), ip(172, 31, 0, 1), ip(169, 254, 3, 4),
                   ip(100, 64, 0, 1), ip(127, 0, 0, 1)})
        EXPECT_TRUE(is_local_network(a)) << Address{a, 0}.ip_string();
    for (auto a : {ip(8, 8, 8, 8), ip(172, 32, 0, 1), ip(100, 128, 0, 1), ip(203, 0, 113, 9)})
        EXPECT_FALSE(is_local_network(a)) << Address{a, 0}.ip_string();
    // An address without a port parses with port 0.
    EXPECT_EQ(Address::parse("192.168.0.7"), (Address{ip(192, 168, 0, 7), 0}));
    EXPECT_EQ(Address::parse("127.0.0.1:47611"), Address::loopback(47611));
    // The whole text must be an address: a part above 255, a colon with no port, a port above
    // 65535 and a trailing blank each refuse it.
    for (const char* bad : {"", "1.2.3", "1.2.3.256", "1.2.3.4:", "1.2.3.4:70000", "a.b.c.d", "1.2.3.4 "})
        EXPECT_FALSE(Address::parse(bad)) << bad;
}

// Leaves the other fields at their defaults, among them the magic, so that the offer is accepted
// unless a test changes it.
Offer offer_for(std::string game, std::uint16_t port) {
    Offer o;
    o.game = std::move(game);
    o.port = port;
    return o;
}

// One finder runs through the whole test, so each step builds on the list left by those before it.
// Time is passed in as t0, which lets the expiry be checked without waiting.
TEST(FinderList, DuplicatesCapAndExpiry) {
    auto finder = Finder::create();
    ASSERT_TRUE(finder) << finder.error().message();
    const auto t0 = Clock::now();
    const Address lan{ip(192, 168, 1, 5), 47610}, lo = Address::loopback(47610);
    const std::string a = to_json(offer_for("A", 47611));

    EXPECT_TRUE(finder->take(bytes_of(a), lan, t0));
    EXPECT_FALSE(finder->take(bytes_of(a), lan, t0));  // same sender, port and game
    EXPECT_FALSE(finder->take(bytes_of(a), lo, t0));   // our own host seen over loopback too
    EXPECT_TRUE(finder->take(bytes_of(a), Address{ip(192, 168, 1, 6), 47610}, t0));  // another machine
    EXPECT_TRUE(finder->take(bytes_of(to_json(offer_for("A", 47612))), lan, t0));    // another game port
    ASSERT_EQ(finder->found().size(), 3u);
    // The entry joins the sender's IP with the game port from the offer, 47611, and not with the
    // port 47610 the datagram came from.
    EXPECT_EQ(finder->found()[0].address, (Address{ip(192, 168, 1, 5), 47611}));

    // Not an offer, another magic, text after it.
    Offer wrong = offer_for("B", 1);
    wrong.magic = "qxport";
    EXPECT_FALSE(finder->take(bytes_of(to_json(wrong)), lan, t0));
    EXPECT_FALSE(finder->take(bytes_of(to_json(offer_for("B", 1)) + "x"), lan, t0));
    // Blanks and line ends after the JSON are accepted, while the single letter in the line above
    // makes the offer invalid.
    EXPECT_TRUE(finder->take(bytes_of(to_json(offer_for("B", 1)) + " \n"), lan, t0));

    // A flood of forged offers stops at a few per sender, and at the cap over many senders.
    for (std::uint16_t p = 0; p < 200; ++p)
        finder->take(bytes_of(to_json(offer_for("F", 2000 + p))), lan, t0);
    // The limit counts the entries this address already had from the steps above, so the flood
    // only fills what was left of its share.
    EXPECT_EQ(std::ranges::count_if(finder->found(), [&](const Found& f) { return f.address.ip == lan.ip; }),
              static_cast<std::ptrdiff_t>(FOUND_PER_ADDRESS));
    for (std::uint16_t p = 0; p < 200; ++p)
        finder->take(bytes_of(to_json(offer_for("F", 2000 + p))), Address{ip(10, 9, p / 100, p % 100), 1},
                     t0);
    EXPECT_EQ(finder->found().size(), FOUND_LIMIT);

    // The real game on this machine still gets a place, that of the newest forged one.
    const std::string real = to_json(offer_for("Echt", 47611));
    EXPECT_TRUE(finder->take(bytes_of(real), lo, t0));
    // The size is unchanged although an offer was added, so one entry had to go. The last entry is
    // now the real game and the first one is still the oldest.
    EXPECT_EQ(finder->found().size(), FOUND_LIMIT);
    EXPECT_EQ(finder->found().back().offer.game, "Echt");
    EXPECT_EQ(finder->found()[0].offer.game, "A");
    // With the list full, this new sender from another machine is refused, unlike the loopback
    // offer above.
    EXPECT_FALSE(finder->take(bytes_of(to_json(offer_for("G", 9))), Address{ip(10, 8, 0, 1), 1}, t0));

    // Entries not heard from again expire; one still answering stays.
    finder->take(bytes_of(a), lan, t0 + FOUND_EXPIRY - 1s);
    finder->poll(t0 + FOUND_EXPIRY);
    ASSERT_EQ(finder->found().size(), 1u);
    EXPECT_EQ(finder->found()[0].offer.game, "A");
}

// Forged answers to the broadcast from a few LAN addresses, before or after a real host's answer from its
// own LAN address: the real game is listed either way and stays listed while the forgers keep answering.
TEST(FinderList, ForgedAnswersFromAFewAddressesLeaveTheRealGameListed) {
    struct Case {
        const char* name;
        std::uint32_t forgers;  // addresses 10.7.0.1 … that forge FOUND_PER_ADDRESS games each
        bool real_first;
        std::size_t real_games;  // games the real host offers
    };
    const Case cases[] = {
        {"16 forgers, real after", 16, false, 1},
        {"16 forgers, real before", 16, true, 1},
        {"16 forgers, real host with two games", 16, false, 2},
        {"40 forgers, real after", 40, false, 1},
        {"8 forgers, real after", 8, false, 1},
    };
    const Address real{ip(192, 168, 1, 50), 47610};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto finder = Finder::create();
        ASSERT_TRUE(finder) << finder.error().message();
        const auto t0 = Clock::now();
        // Each game gets its own port, 47611 and then 47612, since a repeated port and game from
        // one sender would count as a duplicate.
        const auto answer_real = [&] {
            for (std::size_t g = 0; g < c.real_games; ++g)
                finder->take(bytes_of(to_json(offer_for("Echt", static_cast<std::uint16_t>(47611 + g)))),
                             real, t0);
        };
        const auto forge = [&] {
            for (std::uint32_t a = 0; a < c.forgers; ++a)
                for (std::uint16_t g = 0; g < FOUND_PER_ADDRESS; ++g)
                    finder->take(bytes_of(to_json(offer_for("Falsch", static_cast<std::uint16_t>(3000 + g)))),
                                 Address{ip(10, 7, 0, 1 + a), 47610}, t0);
        };
        if (c.real_first) answer_real();
        forge();
        if (!c.real_first) answer_real();
        // The repeats come after the real answer in both orders, so an offer that found no place
        // gets another try at pushing the real game out.
        forge();  // the forgers answer again and again
        forge();

        const auto listed = std::ranges::count_if(finder->found(), [&](const Found& f) {
            return f.address.ip == real.ip && f.offer.game == "Echt";
        });
        EXPECT_EQ(listed, static_cast<std::ptrdiff_t>(c.real_games));
        EXPECT_LE(finder->found().size(), FOUND_LIMIT);
        // Counted over the finished list, so that making room for the real host is shown not to
        // have broken the limit per address.
        std::map<std::uint32_t, std::size_t> per_address;
        for (const Found& f : finder->found())
            ++per_address[f.address.ip];
        for (const auto& [address, n] : per_address)
            EXPECT_LE(n, FOUND_PER_ADDRESS) << Address{address, 0}.ip_string();
    }
}

TEST(ResponderRules, FilterRateLimitAndMapReset) {
    // Port 0 lets the system pick a free port, so the test does not collide with a host already
    // running on the machine.
    auto responder = Responder::create(0);
    ASSERT_TRUE(responder) << responder.error().message();
    const auto t0 = Clock::now();
    const std::string query = to_json(Query{});
    Query v7;
    v7.version = 7;

    EXPECT_TRUE(responder->take(bytes_of(to_json(v7)), ip(192, 168, 0, 7), t0));
    EXPECT_FALSE(responder->take(bytes_of(query), ip(203, 0, 113, 9), t0));
    // One address is answered at most once in 100 ms, and the bound is inclusive: 99 ms after the
    // first answer is too early, 100 ms is enough.
    EXPECT_FALSE(responder->take(bytes_of(query), ip(192, 168, 0, 7), t0 + 99ms));
    EXPECT_TRUE(responder->take(bytes_of(query), ip(192, 168, 0, 7), t0 + 100ms));
    // The magic must match in case and in length, so neither lower case nor an extra letter
    // passes. The sender is a local address not used before, which rules out the filter and the
    // rate limit as the cause.
    for (const char* magic : {"qxport", "QXPORTX"}) {
        Query q;
        q.magic = magic;
        EXPECT_FALSE(responder->take(bytes_of(to_json(q)), ip(10, 0, 0, 9), t0)) << magic;
    }
    EXPECT_FALSE(responder->take(bytes_of(std::string("garbage")), ip(10, 0, 0, 8), t0));

    // After 257 addresses the map starts afresh, so each can be answered at once again.
    for (std::uint32_t i = 0; i < 257; ++i)
        ASSERT_TRUE(responder->take(bytes_of(query), ip(10, 1, 0, 0) + i, t0));
    EXPECT_LE(responder->answered().size(), ANSWERED_LIMIT + 1);
    EXPECT_TRUE(responder->take(bytes_of(query), ip(10, 1, 0, 0), t0));
}

TEST(Offers, FilledFromTheLobby) {
    Lobby lobby;
    lobby.game_name = "Spiel";
    lobby.host = "Ann";
    lobby.map.path = "map/m.map";
    lobby.map.name = "M";
    lobby.map.checksum = 9;
    for (SlotKind k :
         {SlotKind{slot_kind::Human{}}, SlotKind{slot_kind::Human{}}, SlotKind{slot_kind::Computer{}},
          SlotKind{slot_kind::Open{}}, SlotKind{slot_kind::Open{}}, SlotKind{slot_kind::Closed{}}}) {
        Slot slot;
        slot.kind = k;
        lobby.slots.push_back(slot);
    }
    Offer o = make_offer(lobby, 5000, 77, false, 3);
    // The total of six counts all slots, the open and closed ones included.
    EXPECT_EQ(o.players, "3/6");
    EXPECT_TRUE(o.open);
    EXPECT_FALSE(o.running);
    EXPECT_EQ(o.port, 5000);
    EXPECT_EQ(o.id, 77u);
    EXPECT_EQ(o.map, "map/m.map");
    // The lobby is the same and still has two open slots, but a running game is not offered as
    // open.
    o = make_offer(lobby, 5000, 77, true, 3);
    EXPECT_FALSE(o.open);
    EXPECT_TRUE(o.running);
}

TEST(DiscoveryLoopback, SearchFindsTheHostOnce) {
    auto responder = Responder::create(0);
    ASSERT_TRUE(responder);
    const std::string port = std::to_string(responder->port());
    // Set before the finder is made, so that its search goes to the port the system picked for
    // this responder.
    EnvVar env("QX_DISCOVERY_PORT", port.c_str());
    auto finder = Finder::create();
    ASSERT_TRUE(finder);
    Offer offer = offer_for("Loop", 47611);
    finder->search(ip(127, 0, 0, 1));  // the loopback target twice: one answer within the interval
    // Both ends are driven by hand on one thread, up to 400 rounds of 5 ms, about two seconds; the
    // loop ends with the first answer found.
    for (int i = 0; i < 400 && finder->found().empty(); ++i) {
        responder->answer(offer);
        finder->poll();
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_EQ(finder->found().size(), 1u);
    EXPECT_EQ(finder->found()[0].address, Address::loopback(47611));
    EXPECT_EQ(finder->found()[0].offer, offer);

    // A huge lobby is not answered at all: more than a searcher reads.
    Offer huge = offer_for(std::string(3000, 'x'), 47612);
    // A new search has to start with an empty list, or the "Loop" entry from above would fail the
    // last check.
    finder->search();
    // Waits out the 100 ms between answers to one address, so that the silence below comes from
    // the size of the offer and not from the rate limit.
    std::this_thread::sleep_for(150ms);
    for (int i = 0; i < 20; ++i) {
        responder->answer(huge);
        finder->poll();
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_TRUE(finder->found().empty());
}

}  // namespace

// The LAN screens over loopback: a host's lobby found by the search, joined, readied and started, with the
// join's checks refusing a game of other game data.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "menu_fixture.hpp"
#include "qx/front/lan.hpp"
#include "qx/net/codec.hpp"
#include "qx/testkit/env_guard.hpp"

namespace qx::front {
namespace {

using namespace std::chrono_literals;

class LanScreens : public ::testing::Test {
  protected:
    // Polls both menus until `done` or five seconds; the first action either gives is kept.
    bool pump(const std::function<bool()>& done) {
        for (int i = 0; i < 1000; ++i) {
            if (auto a = host.poll(*folder.inst)) host_action = std::move(a);
            if (auto a = guest.poll(*folder.inst)) guest_action = std::move(a);
            if (done()) return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }
    // The look of any element of that id, whether or not the test screens place one.
    static Shown look(const Frontend& f, std::uint16_t id) {
        formats::Element e{};
        e.id = id;
        return f.show(e);
    }
    static std::string shown(const Frontend& f, std::uint16_t id) { return look(f, id).text.value_or(""); }

    testkit::TempDir config;
    testkit::EnvGuard config_env{"QX_CONFIG_DIR", config.path().string()};
    // A port of its own, so that parallel runs do not find each other's games.
    testkit::EnvGuard port_env{"QX_DISCOVERY_PORT",
                               std::to_string(20000 + static_cast<unsigned>(::getpid()) % 20000)};
    test::MenuFolder folder;
    Frontend host = folder.front();
    Frontend guest = folder.front();
    std::optional<FrontAction> host_action, guest_action;
};

TEST_F(LanScreens, AHostedGameIsFoundJoinedReadiedAndStarted) {
    host.game_name = "Burg";
    host.open(*folder.inst, 4);
    ASSERT_EQ(host.screen, screen::LAN_LOBBY);
    ASSERT_TRUE(host.lobby);
    ASSERT_TRUE(host.net && host.net->session && host.net->session->host());

    guest.open(*folder.inst, 2);
    ASSERT_EQ(guest.screen, screen::LAN_SEARCH);
    ASSERT_TRUE(pump([&] { return guest.net->finder && !guest.net->finder->found().empty(); }));
    EXPECT_EQ(shown(guest, 2277), "Burg");
    EXPECT_EQ(shown(guest, 2314), host.lobby->map.name);
    EXPECT_EQ(look(guest, 2301).image, 29);
    EXPECT_EQ(look(guest, 2323).image, 124);
    // Rows past the list show nothing.
    EXPECT_EQ(shown(guest, 2278), "");
    EXPECT_FALSE(look(guest, 2286).visible);

    guest.player_name = "Gast";
    guest.command(*folder.inst, 2277);
    ASSERT_EQ(guest.screen, screen::LAN_LOBBY);
    ASSERT_TRUE(pump(
        [&] { return guest.lobby && host.lobby->slots.size() > 1 && host.lobby->slots[1].kind.human(); }));
    EXPECT_EQ(host.lobby->slots[1].name, "Gast");
    // The host may kick the guest; the guest sees no start button and kicks nobody.
    EXPECT_TRUE(look(host, 2231).visible);
    EXPECT_FALSE(look(guest, 2231).visible);
    EXPECT_TRUE(look(host, 2142).visible);
    EXPECT_FALSE(look(guest, 2142).visible);

    // A start before the guest is ready is refused with the reason.
    EXPECT_FALSE(host.command(*folder.inst, 2142));
    ASSERT_TRUE(host.dialog);
    host.dialog.reset();
    guest.command(*folder.inst, 2244);
    ASSERT_TRUE(pump([&] { return host.lobby->slots[1].ready; }));
    EXPECT_FALSE(guest.command(*folder.inst, 2142));

    auto started = host.command(*folder.inst, 2142);
    ASSERT_TRUE(started);
    ASSERT_TRUE(std::holds_alternative<action::Start>(*started));
    // A line right behind the start is for the game, which takes the connection over.
    host.net->session->say(~0u, "los");
    ASSERT_TRUE(pump([&] { return guest_action.has_value(); }));
    ASSERT_TRUE(std::holds_alternative<action::Start>(*guest_action));
    EXPECT_EQ(std::get<action::Start>(*guest_action).lobby.local, 1u);
    auto game = take_session(guest);
    ASSERT_TRUE(game && game->client());
    std::vector<net::Event> heard;
    for (int i = 0; i < 400 && heard.empty(); ++i) {
        std::optional<net::Lobby> none;
        heard = game->client()->poll(none);
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(std::get<net::event::Said>(heard[0]).text, "los");
    EXPECT_TRUE(take_session(host));
    EXPECT_FALSE(take_session(host));
}

// Joining never holds up the window: the lobby shows at once, and a host that cannot be reached sends the
// player back to the list with the reason.
TEST_F(LanScreens, AJoinThatCannotConnectReturnsToTheList) {
    host.open(*folder.inst, 4);
    guest.open(*folder.inst, 2);
    ASSERT_TRUE(pump([&] { return !guest.net->finder->found().empty(); }));
    host.drop_session();
    guest.command(*folder.inst, 2277);
    EXPECT_EQ(guest.screen, screen::LAN_LOBBY);
    ASSERT_TRUE(pump([&] { return guest.screen == screen::LAN_SEARCH; }));
    ASSERT_TRUE(guest.dialog);
    EXPECT_EQ(guest.dialog->second, "t2503");
    EXPECT_FALSE(guest.net->session);
}

TEST_F(LanScreens, AGameOfOtherGameDataIsRefused) {
    host.open(*folder.inst, 4);
    guest.open(*folder.inst, 2);
    ASSERT_TRUE(pump([&] { return !guest.net->finder->found().empty(); }));
    guest.net->fingerprint = 1;
    guest.command(*folder.inst, 2277);
    EXPECT_EQ(guest.screen, screen::LAN_SEARCH);
    ASSERT_TRUE(guest.dialog);
    EXPECT_EQ(guest.dialog->second, "t2496");
    EXPECT_FALSE(guest.net->session);
}

TEST_F(LanScreens, AKickedGuestIsBackOnTheSearchWithTheReason) {
    host.open(*folder.inst, 4);
    guest.open(*folder.inst, 2);
    ASSERT_TRUE(pump([&] { return !guest.net->finder->found().empty(); }));
    guest.command(*folder.inst, 2277);
    ASSERT_TRUE(pump([&] { return host.lobby->slots[1].kind.human(); }));
    host.command(*folder.inst, 2231);
    ASSERT_TRUE(pump([&] { return guest.screen == screen::LAN_SEARCH; }));
    ASSERT_TRUE(guest.dialog);
    EXPECT_EQ(guest.dialog->second, "t2494");
    EXPECT_TRUE(host.lobby->slots[1].kind.open());
}

// The list shows what the search takes in: a real host's answer from its own LAN address among 64 forged
// answers from 16 LAN addresses. The answers are handed to the search as its socket would hand them over,
// so nothing is sent anywhere.
TEST_F(LanScreens, TheListShowsARealGameAmongForgedAnswers) {
    guest.net = std::make_shared<LanNet>();
    auto finder = net::Finder::create();
    ASSERT_TRUE(finder) << finder.error().message();
    guest.net->finder.emplace(std::move(*finder));
    guest.screen = screen::LAN_SEARCH;
    const auto answer = [&](const char* game, std::uint16_t port, std::uint32_t from) {
        net::Offer offer;
        offer.game = game;
        offer.port = port;
        const std::string text = net::to_json(offer);
        guest.net->finder->take({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()},
                                net::Address{from, 47610}, std::chrono::steady_clock::now());
    };
    const std::uint32_t lan = 10u << 24 | 7u << 16;  // 10.7.0.0
    for (std::uint32_t a = 1; a <= 16; ++a)
        for (std::uint16_t g = 0; g < 4; ++g)
            answer("Falsch", static_cast<std::uint16_t>(3000 + g), lan + a);
    answer("Echt", 47611, 192u << 24 | 168u << 16 | 1u << 8 | 50u);

    // Down to the end of the list, as far as the arrow goes.
    for (int i = 0; i < 100; ++i)
        guest.command(*folder.inst, 2310);
    std::string rows;
    for (std::uint16_t id = 2277; id < 2277 + LAN_ROWS; ++id)
        rows += shown(guest, id) + ";";
    EXPECT_NE(rows.find("Echt;"), std::string::npos) << rows;
}

}  // namespace
}  // namespace qx::front

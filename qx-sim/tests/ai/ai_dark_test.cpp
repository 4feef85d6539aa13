// The dark tribe's computer player: nothing without a temple, extra mana, farms placed on its dark land
// (again when all are gone), the temple's orders, and no attack without a shaman.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dark/dark_fixture.hpp"
#include "qx/sim/world.hpp"

namespace qx::sim::testing::ai_dark {
namespace {

using namespace qx::sim::testing::dark;

std::shared_ptr<DarkRules> named_rules() {
    auto r = std::make_shared<DarkRules>();
    r->vesker_names.resize(64);
    r->vesker_names[SWORDSMAN] = "VESKER_SWORDSMAN_01";
    r->vesker_names[BOWMAN] = "VESKER_BOWMAN_01";
    r->vesker_names[SHAMAN] = "VESKER_SHAMAN";
    for (std::uint8_t race = 0; race < 5; ++race) {
        r->add_building(race, FARM).footprint = {{0, 0}};
        // The combat rules' fort, conquerable with its places: the attack's target kind.
        r->set_places(race, fight::FORT, {false, true}).conquerable = true;
    }
    return r;
}

// Player 0 of the dark tribe, a level-3 computer player, owning a dark square with its temple.
World dark_player(bool temple = true) {
    std::vector<std::string> rows = filled(48, '.');
    for (std::size_t y = 4; y < 36; ++y)
        for (std::size_t x = 4; x < 36; ++x)
            rows[y][x] = 'd';
    World w = dark_world(rows, 2, named_rules());
    w.players[0].race = 3;
    w.players[0].ai = 3;
    for (std::uint16_t y = 0; y < 40; ++y)
        for (std::uint16_t x = 0; x < 40; ++x)
            w.territory[w.grid.index(x, y)] = 0;
    if (temple) put_house(w, TEMPLE, 0, {12, 12});
    w.update_regions();
    w.ai_players.resize(2);
    w.ai_first_use(0);
    return w;
}

TEST(AiDarkTribe, WithoutATempleNothingHappens) {
    World w = dark_player(false);
    w.tick = 840;  // a multiple of the extra mana's 60 seconds
    w.dark_turn(0);
    EXPECT_EQ(w.players[0].mana, 0u);
    EXPECT_EQ(w.buildings.size(), 0u);
    EXPECT_EQ(w.ai_players[0].dark, DarkAi{});
}

TEST(AiDarkTribe, ExtraManaEveryMinuteUpToTheLimit) {
    World w = dark_player();
    put_house(w, FARM, 0, {20, 20});
    put_house(w, FARM, 0, {24, 20});
    put_house(w, FARM, 0, {28, 20});
    put_house(w, FARM, 0, {28, 24});
    w.tick = 840;
    w.dark_turn(0);
    EXPECT_EQ(w.players[0].mana, 3u + 3u * 2u);  // base 3, 3 per farm times the root of 4
    w.set_ai_var(0, "DTExtraManaLimit", {0, 0, 9});
    w.tick = 1680;
    w.dark_turn(0);
    EXPECT_EQ(w.players[0].mana, 9u);
}

// A dark player without a farm places one on its dark land, and again once all of them are gone.
TEST(AiDarkTribe, AFarmIsPlacedEvenWhenNoneIsLeft) {
    World w = dark_player();
    w.tick = 1;
    w.dark_turn(0);
    ASSERT_EQ(w.buildings.size(), 2u);
    EXPECT_EQ(w.buildings[1].kind, FARM);
    EXPECT_TRUE(w.dark[w.grid.index(w.buildings[1].pos)]);
    EXPECT_GE(w.ai_players[0].dark.next_farm, 1u + 300u * 14u);
    w.buildings.pop_back();
    w.tick = w.ai_players[0].dark.next_farm;
    w.dark_turn(0);
    EXPECT_EQ(w.buildings_of(0, FARM, 2), 1u);
}

TEST(AiDarkTribe, TempleOrdersFollowTheFightersAndMana) {
    World w = dark_player();
    w.players[0].mana = 10;
    w.dark_turn(0);
    const auto orders = [&] { return std::get<dark_house::Temple>(*w.buildings[0].dark).temple.orders; };
    EXPECT_FALSE(w.buildings[0].dark);  // untouched while mana is below 20
    w.players[0].mana = 30;
    w.ai_players[0].dark.next_agents = 0;
    w.dark_turn(0);
    ASSERT_TRUE(w.buildings[0].dark);
    // Fewer fighters than DTFightersMin: no gardeners or shamans; soldiers wanted.
    EXPECT_EQ(orders()[2], 0u);
    EXPECT_EQ(orders()[3], 0u);
    for (int k = 0; k < 20; ++k)
        put_unit(w, SWORDSMAN, 0, {static_cast<std::uint16_t>(6 + k), 30});
    w.ai_players[0].dark.next_agents = 0;
    w.dark_turn(0);
    // 20 fighters: min(16 x 20 / 256, 5 + 8 x 20 / 256) = 1 gardener and 1 shaman; bowmen for half of them.
    EXPECT_EQ(orders()[2], 1u);
    EXPECT_EQ(orders()[3], 1u);
    EXPECT_EQ(orders()[5], 10u);
    EXPECT_EQ(orders()[4], 0u);
}

TEST(AiDarkTribe, NoAttackWithoutAShaman) {
    World w = dark_player();
    put_building(w, fight::FORT, 1, {40, 40});
    w.players[1].team = 4;
    for (int k = 0; k < 5; ++k)
        put_unit(w, SWORDSMAN, 0, {static_cast<std::uint16_t>(10 + k), 20});
    w.tick = 30 * 845 + 1;
    w.dark_turn(0);
    EXPECT_TRUE(std::holds_alternative<dark_attack::Idle>(w.ai_players[0].dark.attack));
    put_unit(w, SHAMAN, 0, {16, 20});
    w.ai_players[0].dark.next_agents = 0;
    w.dark_turn(0);
    ASSERT_TRUE(std::holds_alternative<dark_attack::Gather>(w.ai_players[0].dark.attack));
    EXPECT_GE(std::get<dark_attack::Gather>(w.ai_players[0].dark.attack).units.size(), 5u);
    EXPECT_EQ(w.ai_players[0].dark.attacks, 1u);
}

}  // namespace
}  // namespace qx::sim::testing::ai_dark

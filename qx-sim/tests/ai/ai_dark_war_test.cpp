// A dark-tribe computer player against a light tribe's castle: it places farms on its dark land, has its hall
// build a manakopter, and flies its soldiers and shamans to the castle and sets them down there. Two worlds
// built alike stay alike.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "dark/dark_fixture.hpp"
#include "qx/sim/world.hpp"

namespace qx::sim::testing::ai_dark_war {
namespace {

using namespace qx::sim::testing::dark;

constexpr std::uint64_t TICKS = 12000;
constexpr std::uint64_t CHECK = 500;
constexpr std::uint8_t DARK = 0, LIGHT = 1;

std::shared_ptr<DarkRules> named_rules() {
    auto r = std::make_shared<DarkRules>();
    r->vesker_names.resize(64);
    r->vesker_names[SWORDSMAN] = "VESKER_SWORDSMAN_01";
    r->vesker_names[BOWMAN] = "VESKER_BOWMAN_01";
    r->vesker_names[SHAMAN] = "VESKER_SHAMAN";
    for (std::uint8_t race = 0; race < 5; ++race) {
        r->add_building(race, FARM).footprint = {{0, 0}};
        r->set_places(race, fight::FORT, {false, true}).conquerable = true;
    }
    return r;
}

// The dark tribe owns the north-west square of dark land with its temple and a hall stocked for one
// manakopter; the light tribe's castle stands in the south-east with a few swordsmen.
World dark_war() {
    constexpr std::uint16_t SIDE = 64;
    std::vector<std::string> rows = filled(SIDE, '.');
    for (std::size_t y = 4; y < 30; ++y)
        for (std::size_t x = 4; x < 30; ++x)
            rows[y][x] = 'd';
    World w = dark_world(rows, 2, named_rules());
    w.players[DARK].race = 3;
    w.players[DARK].ai = 3;
    w.players[DARK].mana = 60;
    w.players[LIGHT].team = 4;
    for (std::uint16_t y = 0; y < SIDE; ++y)
        for (std::uint16_t x = 0; x < SIDE; ++x)
            w.territory[w.grid.index(x, y)] = x < 34 && y < 34 ? DARK : (x > 40 && y > 40 ? LIGHT : NOBODY);
    put_house(w, TEMPLE, DARK, {10, 10});
    const std::size_t hall = put_house(w, HALL, DARK, {8, 24});
    w.ensure_dark(hall);
    hall_of(w, hall)->stock = w.rules->manakopter_needs;
    put_building(w, fight::FORT, LIGHT, {50, 50});
    for (std::uint16_t k = 0; k < 6; ++k)
        put_unit(w, SWORDSMAN, DARK, {static_cast<std::uint16_t>(12 + k), 16});
    for (std::uint16_t k = 0; k < 2; ++k)
        put_unit(w, SHAMAN, DARK, {static_cast<std::uint16_t>(12 + k), 18});
    for (std::uint16_t k = 0; k < 3; ++k)
        put_unit(w, SWORDSMAN, LIGHT, {static_cast<std::uint16_t>(48 + k), 53});
    // Attacks may start after a minute and be decided again at once.
    w.set_ai_var(0, "AttackDelay", {1, 1, 1});
    w.set_ai_var(0, "DTAttackCheckDelay", {0, 0, 0});
    w.set_ai_var(0, "DTManakopterDelay", {0, 0, 0});
    w.update_regions();
    w.tick = 1;
    return w;
}

TEST(AiDarkWar, TheDarkTribeFliesItsSoldiersToTheEnemy) {
    World w = dark_war();
    World twin = dark_war();
    bool kopter = false, gathered_aboard = false, flown = false, landed = false;
    for (std::uint64_t t = 1; t <= TICKS; ++t) {
        w.step();
        twin.step();
        kopter = kopter || !w.manakopters.empty();
        const DarkAttack& a = w.ai_players.at(DARK).dark.attack;
        if (const auto* g = std::get_if<dark_attack::Gather>(&a))
            gathered_aboard = gathered_aboard || g->kopter;
        flown = flown || std::holds_alternative<dark_attack::Fly>(a);
        if (const auto* at = std::get_if<dark_attack::Attack>(&a))
            landed = landed || (at->kopter && !at->units.empty());
        if (t % CHECK == 0) {
            ASSERT_EQ(w.state_hash(), twin.state_hash()) << "tick " << t;
        }
    }
    EXPECT_GE(w.buildings_of(DARK, FARM, 2), 1u);
    EXPECT_TRUE(kopter);
    EXPECT_TRUE(gathered_aboard);
    EXPECT_TRUE(flown);
    EXPECT_TRUE(landed);
    EXPECT_GE(w.ai_players[DARK].dark.attacks, 1u);
    EXPECT_EQ(w.ai_players, twin.ai_players);
}

}  // namespace
}  // namespace qx::sim::testing::ai_dark_war

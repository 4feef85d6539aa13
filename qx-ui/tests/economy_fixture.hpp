/*
 * Builds a small map scene in memory on which the economy panels can be tested without game data.
 * The constructor names the goods and building kinds and gives each kind its rule; the helpers
 * then place objects on the world under fresh ids. The numeric constants are indices into the name
 * lists, so constants, names and rules have to change together. Two free functions help the tests
 * read the UI's results: one takes the command out of an action, the other tells whether a screen
 * is visible.
 */
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qx/render/scene.hpp"
#include "qx/testkit/sim_rules.hpp"
#include "qx/ui/ui.hpp"

// A small world for the economy panels: two players, named goods and building kinds whose rules take
// goods as inputs, and helpers that put piles, stacks, carriers and vehicles on it.
namespace qx::ui::test {

// The scene's world and `rules` share one rules object, so a test that changes `rules` after
// construction changes what the world sees.
struct Economy {
    render::scene::MapScene scene;
    std::shared_ptr<testkit::SimRules> rules = std::make_shared<testkit::SimRules>();

    // Good indices of the names below.
    static constexpr std::uint8_t LOG = 1, BOARD = 2, STONE = 3, COAL = 4, GRAIN = 5, WATER = 6, BREAD = 7,
                                  FISH = 8, SCYTHE = 9, SWORD = 10, BOW = 11, ARMOR = 12, AXE = 13,
                                  HAMMER = 14;
    // Building kinds.
    static constexpr std::uint8_t SAWMILL = 1, COALMINE = 2, GOLDMINE = 3, IRONMINE = 4, STONEMINE = 5,
                                  SULFURMINE = 6, BARRACKS = 7, STORAGE = 8, MARKET = 9, WEAPONSMITH = 10,
                                  TOOLSMITH = 11, SHIPYARD = 12, VEHICLEHALL = 13;

    // Makes a world with two players, so that tests can check that another player's goods are left
    // out.
    explicit Economy(std::uint16_t size = 32) {
        scene.world = testkit::sim_world(size, 2);
        // The position in the list is the good's index: GOOD_LOG stands at 1 like LOG. Entry 0 is
        // the "no good" place, which keeps 0 free. Inserting a name in the middle shifts all later
        // constants.
        scene.names.goods = {"GOOD_NOTHING", "GOOD_LOG",   "GOOD_BOARD", "GOOD_STONE", "GOOD_COAL",
                             "GOOD_GRAIN",   "GOOD_WATER", "GOOD_BREAD", "GOOD_FISH",  "GOOD_SCYTHE",
                             "GOOD_SWORD",   "GOOD_BOW",   "GOOD_ARMOR", "GOOD_AXE",   "GOOD_HAMMER"};
        // Ordered like the building constants, again with 0 for "none". The same list goes to the
        // scene and to the rules, so both find a kind under the same index.
        const std::vector<std::string> buildings{
            "BUILDING_NO_BUILDING", "BUILDING_SAWMILL",     "BUILDING_COALMINE",    "BUILDING_GOLDMINE",
            "BUILDING_IRONMINE",    "BUILDING_STONEMINE",   "BUILDING_SULFURMINE",  "BUILDING_BARRACKS",
            "BUILDING_STORAGEAREA", "BUILDING_MARKETPLACE", "BUILDING_WEAPONSMITH", "BUILDING_TOOLSMITH",
            "BUILDING_SHIPYARDA",   "BUILDING_VEHICLEHALL"};
        scene.names.buildings = buildings;
        rules->building_names = buildings;
        input(SAWMILL, LOG);
        // The order of the foods matters: the first is the mine's main food. Coal mines take bread
        // first and gold mines fish first, and the distribution page marks only the former when
        // bread is shown.
        mine(COALMINE, {BREAD, FISH});
        mine(GOLDMINE, {FISH, BREAD});
        mine(IRONMINE, {BREAD});
        mine(STONEMINE, {BREAD});
        mine(SULFURMINE, {BREAD});
        // The sixth taker of bread beside the five mines, one more than the distribution page has
        // slots for.
        input(BARRACKS, BREAD);
        // This pile is an input and a storage at once. It lets tests check that a store is not
        // listed as a consumer of logs.
        rules->add_building(0, STORAGE).piles.push_back({.good = LOG, .input = true, .storage = true});
        rules->add_building(0, MARKET).trade_kind = 0;
        rules->add_building(0, WEAPONSMITH);
        rules->add_building(0, TOOLSMITH);
        rules->add_building(0, SHIPYARD).vehicle_yard = true;
        rules->add_building(0, VEHICLEHALL).vehicle_yard = true;
        rules->weapon_products = {{SWORD, BOW, ARMOR}};
        rules->tool_products = {{AXE, HAMMER, SCYTHE}};
        scene.world.rules = rules;
    }

    void input(std::uint8_t kind, std::uint8_t good) {
        rules->add_building(0, kind).piles.push_back({.good = good, .input = true});
    }
    // Sets the food list and adds one input pile for each food in the same order, so the kind
    // counts as a taker of all of them.
    void mine(std::uint8_t kind, std::vector<std::uint8_t> foods) {
        sim::BuildingRule& r = rules->add_building(0, kind);
        r.mountain = true;
        r.foods = foods;
        for (const std::uint8_t g : foods)
            r.piles.push_back({.good = g, .input = true});
    }

    // Adds a finished building and returns a reference into the world's list. Fill its piles
    // before adding the next building, since growing the list may move the elements.
    sim::Building& building(std::uint8_t kind, sim::Pos pos, std::uint8_t player = 0) {
        sim::Building b;
        b.id = scene.world.new_id();
        b.kind = kind;
        b.player = player;
        b.pos = pos;
        b.done = true;
        scene.world.buildings.push_back(b);
        return scene.world.buildings.back();
    }
    // Only good and amount are set; the pile is not flagged as an input or a storage here.
    void pile(sim::Building& b, std::uint8_t good, std::uint8_t amount) {
        sim::Pile p;
        p.good = good;
        p.amount = amount;
        b.piles.push_back(p);
    }
    void stack(std::uint8_t good, std::uint8_t amount, sim::Pos pos, std::uint8_t owner = 0) {
        sim::Stack s;
        s.id = scene.world.new_id();
        s.good = good;
        s.amount = amount;
        s.pos = pos;
        s.owner = owner;
        scene.world.stacks.push_back(s);
    }
    // Adds one unit carrying a single piece, so it raises the count of its good by 1.
    void carrier(std::uint8_t good, sim::Pos pos, std::uint8_t player = 0) {
        sim::Vesker v;
        v.id = scene.world.new_id();
        v.player = player;
        v.pos = pos;
        v.carrying = good;
        scene.world.veskers.push_back(v);
    }
};

// The command of an action that must be an order.
inline sim::Command command_of(const std::optional<Action>& a) {
    // Records a failure and goes on with an empty command, because `std::get` on the wrong
    // alternative would throw and hide the action that was really returned. The fatal ASSERT
    // macros can't be used in a function that returns a value.
    if (!a || !a->is<action::Order>()) {
        ADD_FAILURE() << "no order: " << debug_text(a);
        return {};
    }
    return std::get<action::Order>(*a).command;
}

// Whether the screen is on show.
inline bool shown(const Ui& ui, std::size_t screen) {
    // Asks `visible` on each call, so the answer follows the menu, page and selection of that
    // moment.
    return std::ranges::any_of(ui.visible(), [&](const Shown& s) { return s.screen == screen; });
}

}  // namespace qx::ui::test

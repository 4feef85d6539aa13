/*
 * Checks how the unit screens are read and served: which elements become buttons and texts, what a
 * player's counts add up to and show, and which units a find button selects. The count and find
 * tests place units, buildings and goods in a small scene, while the assignment tests work on bare
 * screen elements. Kinds are numbers in the scene but name keys in buttons and texts, and the
 * scene's name lists join the two. Whole maps and lists are compared, so an unexpected entry fails
 * as much as a missing one. The order in which a test creates its units matters, because the find
 * tests expect results by age.
 */
#include "qx/ui/veskers.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qx/testkit/sim_rules.hpp"

namespace qx::ui::veskers_test {
namespace {

using render::scene::MapScene;
using veskers::Button;
using veskers::ButtonKind;
using veskers::Found;
using veskers::Place;
using veskers::Scope;
using veskers::Text;
using veskers::TextKind;
using Ids = std::vector<std::uint32_t>;

// Vesker kinds of the fixture's catalog; the swordsmen's levels are listed out of order.
constexpr std::uint8_t NONE = 0, CARRIER = 1, SWORD_2 = 2, SWORD_1 = 3, SWORD_3 = 4, BOWMAN = 5,
                       GEOLOGIST = 6, WOODCUTTER = 7, SWORDSMAN_X = 8;
// Goods: the log and the board.
constexpr std::uint8_t LOG = 1, BOARD = 2;

// A 32 x 32 map of two players: player 0 owns the left half, player 1 the right; the two halves are two
// sectors.
struct Fixture {
    MapScene scene;
    // Held by its concrete type so that the constructor can fill in classes and beds; the world is
    // then given this same pointer.
    std::shared_ptr<testkit::SimRules> rules = std::make_shared<testkit::SimRules>();

    Fixture() {
        scene.world = testkit::sim_world(32, 2);
        // The position in this list is the kind number, so it must stay in step with the constants
        // above: index 2 is level 02 and index 3 is level 01. The last name begins like the
        // swordsmen's but has no level suffix.
        scene.names.veskers = {"VESKER_NO_VESKER",    "VESKER_CARRIER",      "VESKER_SWORDSMAN_02",
                               "VESKER_SWORDSMAN_01", "VESKER_SWORDSMAN_03", "VESKER_BOWMAN_01",
                               "VESKER_GEOLOGIST",    "VESKER_WOODCUTTER",   "VESKER_SWORDSMANX"};
        scene.names.goods = {"GOOD_NO_GOOD", "GOOD_LOG", "GOOD_BOARD"};
        rules->carrier_kind = CARRIER;
        // All three levels and the look-alike share class 1, so the class alone cannot tell them
        // apart; only the name can.
        for (const std::uint8_t k : {SWORD_1, SWORD_2, SWORD_3, SWORDSMAN_X})
            rules->vesker_class[k] = 1;
        // Classes 6 and 7 sit on either side of a limit: the screen search is expected to take
        // classes 1 to 6 together, so the bowman is just inside and the geologist just outside.
        rules->vesker_class[BOWMAN] = 6;
        rules->vesker_class[GEOLOGIST] = 7;
        rules->add_building(0, 1).beds = 8;
        // A building kind without beds, so that a finished building can also add nothing to the
        // sum.
        rules->add_building(0, 2).beds = 0;
        scene.world.rules = rules;
        sim::World& w = scene.world;
        // Ownership changes between x = 15 and x = 16, so a unit at x = 20 stands on player 1's
        // land whoever it belongs to.
        for (std::uint16_t y = 0; y < 32; ++y)
            for (std::uint16_t x = 0; x < 32; ++x)
                w.territory[w.grid.index(x, y)] = x < 16 ? 0 : 1;
        // One cell of the left half is taken out of player 0's land to serve as the unowned cell
        // of the sector search.
        w.territory[w.grid.index(0, 31)] = sim::NOBODY;
    }

    // Adds a unit at the end of the world's list and returns its id. Later calls stand for newer
    // units, and tests change the unit just added through back(). Player 0 is the default because
    // the tests collect and find for that player.
    std::uint32_t vesker(std::uint8_t kind, std::uint16_t x, std::uint16_t y, std::uint8_t player = 0) {
        sim::Vesker v;
        v.id = scene.world.new_id();
        v.kind = kind;
        v.player = player;
        v.pos = {x, y};
        scene.world.veskers.push_back(v);
        return v.id;
    }
    // Adds a building in row 5 and returns its id. The player is not set here, so it keeps the
    // default of sim::Building, and the tests expect such buildings to count for player 0.
    std::uint32_t building(std::uint8_t kind, std::uint16_t x, bool done, std::vector<sim::Pile> piles) {
        sim::Building b;
        b.id = scene.world.new_id();
        b.kind = kind;
        b.pos = {x, 5};
        b.done = done;
        b.piles = std::move(piles);
        scene.world.buildings.push_back(b);
        return b.id;
    }
};

sim::Pile pile(std::uint8_t good, std::uint8_t amount) {
    sim::Pile p;
    p.good = good;
    p.amount = amount;
    return p;
}

// The parameter `element` is stored in the field `text`, which is where the assignment finds the
// element id. Coordinates are narrowed to 16 bits without a check, so pass no negative values.
Element el(std::uint8_t kind, int x, int y, int w, int h, std::uint16_t element = 0,
           std::uint16_t image = 0) {
    Element e;
    e.kind = kind;
    e.x = static_cast<std::uint16_t>(x);
    e.y = static_cast<std::uint16_t>(y);
    e.width = static_cast<std::uint16_t>(w);
    e.height = static_cast<std::uint16_t>(h);
    e.text = element;
    e.image = image;
    return e;
}
// A text element carries neither id nor image, so its role can come only from where it lies
// relative to other elements.
Element text(int x, int y, int w = 20) {
    return el(kind::TEXT, x, y, w, 14);
}

TEST(VeskerAssign, ButtonsByElementId) {
    Screens s(32);
    // The expected keys are pairs of screen and position in this list. The last two entries must
    // yield no button: id 1836 on an element of kind 6, and the id 4000.
    s[31].elements = {el(2, 0, 0, 9, 9, 1726), el(2, 0, 0, 9, 9, 2129), el(2, 0, 0, 9, 9, 1730),
                      el(2, 0, 0, 9, 9, 2133), el(2, 0, 0, 9, 9, 2147), el(2, 0, 0, 9, 9, 1573),
                      el(2, 0, 0, 9, 9, 1581), el(2, 0, 0, 9, 9, 1583), el(2, 0, 0, 9, 9, 2109),
                      el(3, 0, 0, 9, 9, 1822), el(6, 0, 0, 9, 9, 1836), el(2, 0, 0, 9, 9, 4000)};
    s[29].elements = {el(2, 0, 0, 9, 9, 1778)};
    const auto add = [](std::int32_t n) {
        return Button{.kind = ButtonKind::Target, .change = sim::train_change::Add{n}};
    };
    const auto find = [](Scope scope) { return Button{.kind = ButtonKind::Find, .scope = scope}; };
    EXPECT_EQ(veskers::assign(s, {}).buttons,
              (std::map<At, Button>{
                  {{31, 0}, add(-1)},
                  {{31, 1}, add(1)},
                  {{31, 2}, add(-5)},
                  {{31, 3}, add(5)},
                  {{31, 4}, Button{.kind = ButtonKind::Target, .change = sim::train_change::Clear{}}},
                  {{31, 5}, find(Scope::One)},
                  {{31, 6}, find(Scope::Screen)},
                  {{31, 7}, find(Scope::Sector)},
                  {{31, 8}, Button{.kind = ButtonKind::Local}},
                  {{31, 9}, Button{.kind = ButtonKind::Choose, .key = "VESKER_SWORDSMAN"}},
                  {{29, 0}, Button{.kind = ButtonKind::ChooseOnly, .key = "VESKER_GEOLOGIST"}},
              }));
    // Screens(29) ends at index 28, so both screen 29 and screen 31 are missing and the lookup has
    // to cope with that.
    EXPECT_TRUE(veskers::assign(Screens(29), {}).buttons.empty()) << "screens the set lacks";
}

TEST(VeskerAssign, TextsJoinTheElementAboveElseTheOneLeftOfThem) {
    Screens s(32);
    // The first element covers 10 to 50 in both directions, with its middle at x = 30. Text 1
    // starts at x = 40 and becomes the target; text 2 is centred at x = 18 and becomes the count.
    // Text 13 is centred at x = 435, 20 px from the centres of both 11 and 12.
    s[31].elements = {
        el(3, 10, 10, 40, 40, 1836),     // 0: choose button with count and target
        text(40, 52),                    // 1: below 0, right half: the second text
        text(8, 56),                     // 2: below 0, left: the first
        el(6, 100, 10, 30, 30, 1105),    // 3: beds icon
        text(100, 46),                   // 4: 6 px below the bottom is still below
        text(140, 20),                   // 5: not below anything, but 10 px right of the icon's edge
        el(6, 200, 10, 30, 30, 0, 229),  // 6: carrier sum by image
        text(196, 47),                   // 7: 7 px below: not below; not right of it either: no role
        el(6, 300, 10, 30, 30, 0, 442),  // 8: the log's icon
        text(300, 40),                   // 9
        text(310, 42),                   // 10: a second text where the icon has only one
        el(6, 400, 10, 30, 30, 1760),    // 11: carriers
        el(6, 440, 10, 30, 30, 1774),  // 12: kindless; equally near the text below both: the lower index wins
        text(430, 42, 10),             // 13
    };
    // The image of a good's icon is supplied by the caller: 442 makes element 8 the log's icon,
    // whereas image 229 needs no entry here.
    const auto r = veskers::assign(s, {{"GOOD_LOG", 442}});
    EXPECT_EQ(r.texts, (std::map<At, Text>{
                           {{31, 2}, Text{TextKind::Count, "VESKER_WOODCUTTER"}},
                           {{31, 1}, Text{TextKind::Target, "VESKER_WOODCUTTER"}},
                           {{31, 4}, Text{TextKind::Beds}},
                           {{31, 5}, Text{TextKind::BedShares}},
                           {{31, 9}, Text{TextKind::Good, "GOOD_LOG"}},
                           {{31, 13}, Text{TextKind::Carriers}},
                       }));
}

// Works through one mixed scene three times: without a filter, with the left sector, and with a
// sector number that matches nothing.
TEST(VeskerCollect, CountsWithAndWithoutTheSectorFilter) {
    Fixture f;
    f.vesker(CARRIER, 1, 1);
    f.vesker(CARRIER, 20, 1);  // the other sector
    f.vesker(NONE, 2, 2);
    f.vesker(SWORD_1, 3, 3);
    f.vesker(SWORD_1, 3, 3, 1);  // foreign
    f.building(1, 4, true, {pile(LOG, 3), pile(BOARD, 2)});
    f.building(1, 20, true, {pile(LOG, 5)});
    f.building(1, 6, false, {pile(LOG, 1)});  // a site: its piles count, its beds not
    f.building(2, 7, true, {});
    sim::Stack stack{.id = 99, .good = LOG, .amount = 4, .pos = {8, 8}, .owner = 0};
    f.scene.world.stacks.push_back(stack);
    // The second stack differs only in its owner, so its 4 logs must not appear in player 0's sum.
    stack.owner = 1;
    f.scene.world.stacks.push_back(stack);
    f.scene.world.players[0].start_beds = 4;
    f.scene.world.players[0].targets = {{SWORD_1, 7}};
    // A damaged unit off the map: counted without a filter, in no sector with one.
    f.vesker(SWORD_1, 40, 3);

    const veskers::Counts all = veskers::collect(f.scene, 0, std::nullopt);
    EXPECT_EQ(all.veskers, (std::map<std::uint8_t, std::uint32_t>{{NONE, 1}, {CARRIER, 2}, {SWORD_1, 2}}));
    EXPECT_EQ(all.carriers, 2u);
    EXPECT_EQ(all.kindless, 1u);
    // Logs: 3 and 5 from the finished buildings, 1 from the site and 4 from the player's own stack
    // make 13.
    EXPECT_EQ(all.goods, (std::map<std::uint8_t, std::uint32_t>{{LOG, 13}, {BOARD, 2}}));
    // Two finished buildings of kind 1 give 8 beds each; the site and the building of kind 2 add
    // none.
    EXPECT_EQ(all.beds, 16u);
    EXPECT_EQ(all.start_beds, 4u);
    EXPECT_EQ(all.targets, (std::map<std::uint8_t, std::uint32_t>{{SWORD_1, 7}}));

    // Holds one sector number per cell, indexed like the grid. The filter takes a pointer to it,
    // so the vector has to outlive the calls below.
    const std::vector<std::uint32_t> sectors = f.scene.world.sectors();
    const std::uint32_t left = sectors[f.scene.world.grid.index(1, 1)];
    const veskers::Counts local = veskers::collect(f.scene, 0, veskers::SectorFilter{&sectors, left});
    EXPECT_EQ(local.veskers, (std::map<std::uint8_t, std::uint32_t>{{NONE, 1}, {CARRIER, 1}, {SWORD_1, 1}}));
    // The 5 logs of the building at x = 20 drop out, which leaves 3 + 1 + 4 = 8.
    EXPECT_EQ(local.goods, (std::map<std::uint8_t, std::uint32_t>{{LOG, 8}, {BOARD, 2}}));
    EXPECT_EQ(local.beds, 16u) << "beds count everywhere";
    // The unit off the map must not match this number either, so "no sector" may not be treated as
    // a sector of its own.
    const veskers::Counts nowhere = veskers::collect(f.scene, 0, veskers::SectorFilter{&sectors, 0xFFFFFFFF});
    EXPECT_TRUE(nowhere.veskers.empty());
    EXPECT_TRUE(nowhere.goods.empty());
    EXPECT_EQ(nowhere.start_beds, 4u);
}

TEST(VeskerCollect, TextsOfTheCounts) {
    Fixture f;
    veskers::Counts c;
    // The key without a level must add up levels 1 to 3 only: 2 + 3 + 1 = 6. Matching by the mere
    // beginning of the name would also take in SWORDSMAN_X and give 11.
    c.veskers = {{SWORD_1, 2}, {SWORD_2, 3}, {SWORD_3, 1}, {SWORDSMAN_X, 5}, {GEOLOGIST, 4}};
    c.targets = {{GEOLOGIST, 9}};
    c.goods = {{LOG, 12}};
    c.carriers = 6;
    c.kindless = 2;
    c.start_beds = 4;
    c.beds = 20;
    struct Case {
        Text role;
        std::optional<std::string> text;
    };
    // A target falls back to the present count when none is set: level 1 shows 2, while the
    // geologist shows 9 and not 4. No text at all differs from "0": a target for several levels
    // and an unknown good have no text, but an unknown unit kind counts as 0. Beds are the sum 4 +
    // 20, and the shares show the two parts.
    for (const Case& k : std::vector<Case>{
             {{TextKind::Count, "VESKER_SWORDSMAN"}, "6"},
             {{TextKind::Count, "VESKER_SWORDSMAN_02"}, "3"},
             {{TextKind::Count, "VESKER_WOODCUTTER"}, "0"},
             {{TextKind::Count, "VESKER_UNKNOWN"}, "0"},
             {{TextKind::Target, "VESKER_GEOLOGIST"}, "9"},
             {{TextKind::Target, "VESKER_SWORDSMAN_01"}, "2"},
             {{TextKind::Target, "VESKER_SWORDSMAN"}, std::nullopt},
             {{TextKind::CarrierSum}, "8"},
             {{TextKind::Carriers}, "6"},
             {{TextKind::Nothing}, "0"},
             {{TextKind::Kindless}, "2"},
             {{TextKind::Beds}, "24"},
             {{TextKind::BedShares}, "(4/20)"},
             {{TextKind::Good, "GOOD_LOG"}, "12"},
             {{TextKind::Good, "GOOD_BOARD"}, "0"},
             {{TextKind::Good, "GOOD_GOLD"}, std::nullopt},
         })
        EXPECT_EQ(c.text(k.role, f.scene), k.text) << k.role.key << " " << int(k.role.kind);
}

TEST(VeskerFind, OneStepsFromTheNewestToOlderOnes) {
    Fixture f;
    const std::uint32_t a = f.vesker(SWORD_1, 1, 1);
    f.vesker(SWORD_1, 1, 1, 1);
    const std::uint32_t b = f.vesker(SWORD_1, 2, 1);
    const std::uint32_t hidden = f.vesker(SWORD_1, 3, 1);
    // back() is the unit just added, so this has to stand before the next call of vesker.
    f.scene.world.veskers.back().visible = false;
    const std::uint32_t c = f.vesker(SWORD_1, 4, 1);
    const std::uint32_t level2 = f.vesker(SWORD_2, 5, 1);
    const Place place;
    const auto one = [&](std::string_view key, Ids marked) {
        return veskers::find(f.scene, 0, key, Scope::One, place, marked);
    };
    // The unit created between a and b belongs to player 1 and is passed over.
    EXPECT_EQ(one("VESKER_SWORDSMAN_01", {b}), (Found{{a}, sim::Pos{1, 1}}));
    EXPECT_EQ(one("VESKER_SWORDSMAN_01", {a}), (Found{{c}, sim::Pos{4, 1}}))
        << "from the oldest to the newest";
    EXPECT_EQ(one("VESKER_SWORDSMAN_01", {}), (Found{{c}, sim::Pos{4, 1}}));
    // A hidden unit still serves as the starting point: the step goes to the next older one, b,
    // and does not start again at c.
    EXPECT_EQ(one("VESKER_SWORDSMAN_01", {hidden}), (Found{{b}, sim::Pos{2, 1}})) << "a hidden one marked";
    // With more than one unit marked there is no single starting point, so the search begins again
    // at the newest.
    EXPECT_EQ(one("VESKER_SWORDSMAN_01", {b, c}), (Found{{c}, sim::Pos{4, 1}})) << "two marked";
    // The key without level: level 1 first, by name; level 2 only once level 1 has none.
    EXPECT_EQ(one("VESKER_SWORDSMAN", {level2}), (Found{{c}, sim::Pos{4, 1}}));
    // Leaves no unit of level 1, so the key without level has to move on to level 2.
    for (sim::Vesker& v : f.scene.world.veskers.all())
        if (v.kind == SWORD_1) v.kind = WOODCUTTER;
    EXPECT_EQ(one("VESKER_SWORDSMAN", {}), (Found{{level2}, sim::Pos{5, 1}}));
    EXPECT_EQ(one("VESKER_GEOLOGIST", {}), std::nullopt) << "none: the marked list stays";
    EXPECT_EQ(one("VESKER_UNKNOWN", {}), Found{}) << "a key of no kind";
}

TEST(VeskerFind, ScreenTakesEveryMilitaryClassInTheView) {
    Fixture f;
    Ids soldiers;
    // 150 level-2 swordsmen and bowmen across rows 1 to 8, one geologist and one in a garrison.
    for (std::size_t i = 0; i < 150; ++i)
        soldiers.push_back(f.vesker(i % 2 ? SWORD_2 : BOWMAN, static_cast<std::uint16_t>(8 + i % 20),
                                    static_cast<std::uint16_t>(1 + i / 20)));
    const std::uint32_t geologist = f.vesker(GEOLOGIST, 9, 1);
    f.vesker(SWORD_1, 9, 1);
    f.scene.world.veskers.back().task = sim::task::Garrison{3};
    const Place all{-1000, -1000, 1000, 1000, {}};
    const auto screen = [&](std::string_view key, const Place& p) {
        return veskers::find(f.scene, 0, key, Scope::Screen, p, Ids{});
    };
    // No unit of level 3 exists; the key only selects the group of classes. The hits include units
    // on player 1's land, and the position stays empty, unlike in the other two scopes.
    EXPECT_EQ(screen("VESKER_SWORDSMAN_03", all), (Found{Ids(soldiers.begin(), soldiers.begin() + 100), {}}))
        << "a kind of class 1 finds every class 1 to 6, the 100 lowest ids";
    // Class 7 lies outside the group, so only the key's own kind is found, although a soldier
    // stands on the same cell.
    EXPECT_EQ(screen("VESKER_GEOLOGIST", all), (Found{{geologist}, {}}));
    // Cell (8, 1) lies at (180, 12): the rectangle is closed at its left and top, open at its right and
    // bottom.
    EXPECT_EQ(screen("VESKER_BOWMAN", {180, 12, 181, 13, {}}), (Found{{soldiers[0]}, {}}));
    // The same one-pixel rectangle moved up and left by one ends at (180, 12), and the cell on
    // that open edge is no longer inside.
    EXPECT_EQ(screen("VESKER_BOWMAN", {179, 11, 180, 12, {}}), Found{});
}

TEST(VeskerFind, SectorTakesTheKeysKindsInTheSectorOfTheCell) {
    Fixture f;
    const std::uint32_t mine = f.vesker(SWORD_2, 3, 3);
    const std::uint32_t first = f.vesker(SWORD_1, 4, 4);
    const std::uint32_t over = f.vesker(SWORD_1, 20, 4);  // in player 1's half
    const std::uint32_t newer = f.vesker(SWORD_1, 5, 4);
    // The rectangle is left at zero because this scope goes by the cell alone.
    const auto sector = [&](sim::Pos cell) {
        return veskers::find(f.scene, 0, "VESKER_SWORDSMAN", Scope::Sector, {0, 0, 0, 0, cell}, Ids{});
    };
    // The list runs from the highest id to the lowest across both levels, and the position is that
    // of its first entry, newer at (5, 4).
    EXPECT_EQ(sector({10, 10}), (Found{{newer, first, mine}, sim::Pos{5, 4}}));
    EXPECT_EQ(sector({0, 31}), Found{}) << "an unowned cell";
    // The cell decides the sector and the player decides the units: on player 1's land the search
    // still returns player 0's unit.
    EXPECT_EQ(sector({20, 10}), (Found{{over}, sim::Pos{20, 4}})) << "the other player's sector";
    EXPECT_EQ(sector({40, 10}), Found{}) << "a cell off the map";
}

}  // namespace
}  // namespace qx::ui::veskers_test

/*
 * Drives the HUD's vehicle panels from selection to command: fleet (screen 40), cargo (41), ferry
 * (42) and the yard's order window (51), along with the yard's own screen 24. Fleet joins a Hud
 * with an Economy world and adds vehicles and passengers; Yard builds on it with a selected yard
 * whose window is open. Tests change the world, call update() to rebuild the views, then read
 * texts and images or click a control and compare the resulting action. A click that yields a
 * command does not alter the world by itself, so the order test applies the command and updates
 * again before it reads the new count.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "economy_fixture.hpp"
#include "hud_fixture.hpp"
#include "qx/testkit/ui_gpu_fake.hpp"

namespace qx::ui {
namespace {

using test::command_of;
using test::Economy;
using test::Hud;
using test::shown;
namespace cmd = sim::command;

// These are the vehicle kinds the simulation uses, not positions in a panel: the shipyard's window
// lists warship, trade ship and ferry, so kind 3 is in row 1 and kind 2 in row 2.
constexpr std::uint8_t WARSHIP = 1, FERRY = 2, TRADE_SHIP = 3, WAR_MACHINE = 4, CART = 5;

struct Fleet {
    Hud h;
    Economy w;

    Fleet() {
        // A passenger's kind is the index into this list, so 2 is a swordsman and 4 a priest.
        w.scene.names.veskers = {"VESKER_NOTHING", "VESKER_CARRIER", "VESKER_SWORDSMAN",
                                 "VESKER_BOWMAN",  "VESKER_PRIEST",  "VESKER_MEDIC"};
    }
    // The defaults make a finished vehicle of the local player, as nothing is set in needs; a test
    // turns it into one under construction through get().
    std::uint32_t vehicle(std::uint8_t kind, sim::Pos pos = {5, 5}, std::uint8_t player = 0) {
        sim::Vehicle v;
        v.id = w.scene.world.new_id();
        v.kind = kind;
        v.player = player;
        v.pos = pos;
        w.scene.world.vehicles.push_back(v);
        return v.id;
    }
    // The id must belong to a vehicle already in the world, because the search result is
    // dereferenced without a check for the end.
    sim::Vehicle& get(std::uint32_t id) {
        return *std::ranges::find(w.scene.world.vehicles, id, &sim::Vehicle::id);
    }
    // Being aboard is recorded on the passenger, whose task names the ferry; the ferry itself is
    // not touched. The ferry's counts therefore have to come from a search through the world's
    // veskers.
    void passenger(std::uint8_t kind, std::uint32_t ferry) {
        sim::Vesker v;
        v.id = w.scene.world.new_id();
        v.kind = kind;
        v.task = sim::task::Aboard{ferry};
        v.visible = false;
        w.scene.world.veskers.push_back(v);
    }
    // Gives "-" when the field has no text, which keeps an empty field apart from one that shows
    // "0".
    std::string text(std::size_t screen, std::uint16_t control) const {
        const At at = h.by_control(screen, control);
        const auto t = h.ui.field_text(at.first, at.second);
        return t ? t->first : "-";
    }
};

TEST(FleetPanel, CountsTheSelectionAndLoadsIt) {
    Fleet f;
    const std::vector<std::uint32_t> ids{f.vehicle(WAR_MACHINE), f.vehicle(WARSHIP), f.vehicle(FERRY),
                                         f.vehicle(FERRY), f.vehicle(CART)};
    const std::uint32_t theirs = f.vehicle(FERRY, {5, 5}, 1);
    const std::uint32_t building = f.vehicle(WARSHIP);
    // Material still needed makes this warship unfinished, so it must drop out just as the other
    // player's ferry does. Of the two warships and three ferries selected, one and two remain,
    // which with the war machine gives {1, 1, 2}.
    f.get(building).needs[0] = 3;
    std::vector<std::uint32_t> selection = ids;
    selection.push_back(theirs);
    selection.push_back(building);
    f.h.ui.select_vehicles(selection);
    f.h.ui.update(f.w.scene);
    ASSERT_EQ(f.h.ui.fleet, (fleet::View{1, 1, 2})) << "finished own ones of kinds 4, 1 and 2";
    ASSERT_TRUE(shown(f.h.ui, 40));
    EXPECT_EQ(f.text(40, 1757), "1");
    EXPECT_EQ(f.text(40, 1758), "1");
    EXPECT_EQ(f.text(40, 1759), "2");
    // The command carries the ui's filtered selection, not the list passed to select_vehicles(),
    // so it leaves out the foreign and the unfinished vehicle.
    const auto load = f.h.click(f.h.by_control(40, 1764));
    EXPECT_EQ(command_of(load), sim::Command(cmd::LoadVehicles{.player = 0, .vehicles = f.h.ui.vehicles}));
    EXPECT_EQ(f.h.ui.pending_sound, SUB);
    // Unloading needs one ferry's view: with several selected there is none.
    EXPECT_EQ(f.h.click(f.h.by_control(40, 1763)), Action(action::Consumed{}));

    // With nothing to count there is no view at all rather than one of zeros. A cart may stay in a
    // selection but does not bring up the panel on its own.
    EXPECT_EQ(fleet::view(f.w.scene, 0, std::vector<std::uint32_t>{}), std::nullopt);
    EXPECT_EQ(fleet::view(f.w.scene, 0, std::vector<std::uint32_t>{ids[4]}), std::nullopt) << "a cart only";
}

TEST(FerryPanel, CountsWhoIsAboardUnloadsAndStepsToTheNextFerry) {
    Fleet f;
    const std::uint32_t ferry = f.vehicle(FERRY, {6, 6});
    const std::uint32_t other = f.vehicle(FERRY, {20, 22});
    f.passenger(2, ferry);  // a swordsman
    f.passenger(2, ferry);
    f.passenger(5, ferry);  // the Roman third soldier
    f.passenger(4, ferry);  // a priest
    f.passenger(1, ferry);  // a carrier: not counted
    f.passenger(3, other);  // aboard the other ferry
    sim::Vehicle machine;
    machine.kind = WAR_MACHINE;
    sim::Vehicle cart;
    cart.kind = CART;
    // Vehicles aboard are held by value inside the ferry, so they need no id and are not added to
    // the world's list.
    f.get(ferry).cargo = {machine, cart, cart};
    f.h.ui.select_vehicle(ferry);
    f.h.ui.update(f.w.scene);
    ASSERT_TRUE(f.h.ui.ferry);
    ASSERT_TRUE(shown(f.h.ui, 42));
    // The sum is 7: four passengers and three vehicles. Swordsmen are at index 5, the war machine
    // at 10 and the two carts at 11; the carrier and the bowman on the other ferry leave no trace.
    const std::array<std::uint32_t, 12> counts{0, 0, 0, 0, 0, 2, 0, 1, 0, 1, 1, 2};
    EXPECT_EQ(f.h.ui.ferry->counts, counts);
    EXPECT_EQ(f.text(42, 736), "2") << "swordsmen";
    EXPECT_EQ(f.text(42, 741), "2") << "carts";
    EXPECT_EQ(f.text(42, 743), "1") << "priests";

    EXPECT_EQ(command_of(f.h.click(f.h.by_control(42, 730))),
              sim::Command(cmd::UnloadFerry{.player = 0, .ferry = ferry}));
    // The fleet button shows the fleet panel in place of the ferry's.
    EXPECT_EQ(f.h.click(f.h.by_control(42, 742)), Action(action::Consumed{}));
    EXPECT_TRUE(f.h.ui.ferry_pick);
    EXPECT_TRUE(shown(f.h.ui, 40));
    EXPECT_FALSE(shown(f.h.ui, 42));
    // The same button that only consumed the click with two ferries selected works here, because a
    // single ferry is selected and its view exists.
    EXPECT_EQ(command_of(f.h.click(f.h.by_control(40, 1763))),
              sim::Command(cmd::UnloadFerry{.player = 0, .ferry = ferry}));

    // Selecting the same ferry again is enough to drop ferry_pick, which brings the ferry's own
    // panel back for the next click.
    f.h.ui.select_vehicle(ferry);
    f.h.ui.update(f.w.scene);
    EXPECT_FALSE(f.h.ui.ferry_pick) << "a new selection";
    // The next button does two things: the action moves the map to the other ferry's position, and
    // the ui's selection changes to that ferry at once, without an update().
    EXPECT_EQ(f.h.click(f.h.by_control(42, 714)), Action(action::Jump{20, 22}));
    EXPECT_EQ(f.h.ui.vehicles, std::vector<std::uint32_t>{other});
}

TEST(CargoPanel, ATradeShipsHoldAndTheNextShip) {
    Fleet f;
    const std::uint32_t ship = f.vehicle(TRADE_SHIP);
    // Each pair is a good and its amount. Good 0 marks an empty slot, for which both the count and
    // the icon must vanish.
    f.get(ship).hold = {{Economy::LOG, 7}, {Economy::STONE, 100}, {0, 0}};
    f.h.ui.select_vehicle(ship);
    f.h.ui.update(f.w.scene);
    ASSERT_TRUE(f.h.ui.cargo);
    ASSERT_TRUE(shown(f.h.ui, 41));
    EXPECT_EQ(f.h.ui.cargo->title, 2246);
    EXPECT_EQ(f.h.ui.cargo->picture, 602);
    EXPECT_EQ(f.text(41, 1718), "7");
    EXPECT_EQ(f.text(41, 1719), "100");
    EXPECT_EQ(f.text(41, 1720), "-") << "an empty slot";
    EXPECT_TRUE(f.h.ui.hidden(41, f.h.by_control(41, 1736).second)) << "no icon for the empty slot";
    EXPECT_EQ(f.text(41, 1733), "-") << "no crew count without a founding kit";
    // The only ship: the next button only sounds.
    f.h.ui.pending_sound.reset();
    EXPECT_EQ(f.h.click(f.h.by_control(41, 1713)), Action(action::Consumed{}));
    EXPECT_EQ(f.h.ui.pending_sound, SUB);
    // The new ship becomes a target for the next button only after the update() below, as the
    // button works from the view and not from the world.
    const std::uint32_t second = f.vehicle(TRADE_SHIP, {9, 11});
    f.h.ui.update(f.w.scene);
    EXPECT_EQ(f.h.click(f.h.by_control(41, 1713)), Action(action::Jump{9, 11}));
    EXPECT_EQ(f.h.ui.vehicles, std::vector<std::uint32_t>{second});
    // Convert and found are no ship's buttons.
    f.h.ui.update(f.w.scene);
    // The update() before this click gives the second ship a view of its own, so the click is
    // refused because of the vehicle's kind and not for want of a view.
    EXPECT_EQ(f.h.click(f.h.by_control(41, 1750)), Action(action::Consumed{}));
}

TEST(CargoPanel, ACartCanBeConvertedAndAFoundingCartFounds) {
    Fleet f;
    const std::uint32_t cart = f.vehicle(CART);
    f.h.ui.select_vehicle(cart);
    f.h.ui.update(f.w.scene);
    ASSERT_TRUE(f.h.ui.cargo);
    EXPECT_EQ(f.h.ui.cargo->title, 2230);
    // What the world's checks decide, as the view carries it.
    f.h.ui.cargo->convertible = true;
    EXPECT_EQ(command_of(f.h.click(f.h.by_control(41, 1750))),
              sim::Command(cmd::ConvertCart{.player = 0, .cart = cart}));
    // The view's flags are set directly, with no update() before the click, because update() would
    // build the view anew from the world. This tests the buttons apart from the rules that decide
    // the flags.
    f.h.ui.cargo->convertible = false;
    EXPECT_EQ(f.h.click(f.h.by_control(41, 1750)), Action(action::Consumed{}));
    f.h.ui.cargo->founder = true;
    f.h.ui.cargo->needed = std::vector<std::uint8_t>{4, 4, 1};
    f.h.ui.cargo->can_found = true;
    EXPECT_EQ(command_of(f.h.click(f.h.by_control(41, 1751))),
              sim::Command(cmd::FoundRudidiment{.player = 0, .cart = cart}));

    // A founding cart: its kit against what the founding needs, and its crew.
    f.w.rules->founding_goods = {Economy::BOARD, Economy::STONE, Economy::HAMMER};
    // From here the world decides: the update() below replaces the values set by hand, so
    // can_found goes from true to false and the title from 2230 to 883.
    f.get(cart).founding = true;
    // The kit runs parallel to founding_goods: two boards, no stone and no hammer.
    f.get(cart).kit = {2, 0, 0};
    f.h.ui.update(f.w.scene);
    ASSERT_TRUE(f.h.ui.cargo && f.h.ui.cargo->founder && f.h.ui.cargo->needed);
    EXPECT_EQ(f.h.ui.cargo->title, 883);
    EXPECT_FALSE(f.h.ui.cargo->can_found);
    // Only the part before the slash is fixed. The amount needed comes from the world's rules and
    // may change without breaking this check.
    EXPECT_TRUE(f.text(41, 1718).starts_with("2/")) << f.text(41, 1718);
    EXPECT_TRUE(f.text(41, 1719).starts_with("0/")) << f.text(41, 1719);
    EXPECT_EQ(f.text(41, 1733), "0/10");
    EXPECT_EQ(f.h.click(f.h.by_control(41, 1751)), Action(action::Consumed{})) << "not ready";
}

TEST(CargoPanel, CountTexts) {
    struct Case {
        std::vector<std::pair<std::uint8_t, std::uint8_t>> rows;
        std::optional<std::vector<std::uint8_t>> needed;
        std::size_t k;
        std::optional<std::string> want;
    };
    using Needed = std::optional<std::vector<std::uint8_t>>;
    // A row without a good, or an index past the last row, has no text. Without a needed list an
    // amount of 0 is left blank, but with one it is written out, as in "0/4". A row beyond the end
    // of the needed list counts as needing 0, so amount 5 in row 1 against {4} reads "5/0". The
    // 255 case shows that the largest byte value is printed in full.
    const Case cases[] = {
        {{{1, 3}}, std::nullopt, 0, "3"},          {{{1, 3}}, Needed{{4}}, 0, "3/4"},
        {{{1, 0}}, Needed{{4}}, 0, "0/4"},         {{{0, 0}}, Needed{{4}}, 0, std::nullopt},
        {{{1, 0}}, std::nullopt, 0, std::nullopt}, {{{1, 2}, {2, 5}}, Needed{{4}}, 1, "5/0"},
        {{{1, 255}}, Needed{{255}}, 0, "255/255"}, {{{1, 3}}, std::nullopt, 1, std::nullopt},
    };
    for (const Case& c : cases) {
        cargo::View v;
        v.rows = c.rows;
        v.needed = c.needed;
        EXPECT_EQ(v.count_text(c.k), c.want) << ::testing::PrintToString(c.rows) << " k " << c.k;
    }
}

// A finished yard of the kind, selected, its window open.
struct Yard {
    // The explicit constructor leaves the ui in the state the yard tests start from: building
    // selected, view updated, window 51 open, no row picked yet.
    Fleet f;
    std::uint32_t id = 0;
    explicit Yard(std::uint8_t kind) {
        // The last two numbers are the boards and iron bars a vehicle costs, which the cost fields
        // show later: 6 and 2 for the trade ship, 5 and 3 for the war machine.
        f.w.rules->set_vehicle(0, 3, 100, 6, 2);
        f.w.rules->set_vehicle(0, 4, 100, 5, 3);
        id = f.w.building(kind, {10, 10}).id;
        f.h.ui.select(id);
        f.h.ui.update(f.w.scene);
        // The button on the yard's screen 24 opens the window, so the selection and the update()
        // must come first.
        f.h.click(f.h.by_element_id(24, 2243));
    }
    // Finds an element of the window by its role instead of a fixed element number. The step
    // matters only for the order buttons; the other roles are looked up with 0.
    At at(yard::RoleKind kind, std::uint8_t index, std::int8_t step = 0) const {
        for (const auto& [e, r] : f.h.ui.yard_roles)
            if (r.kind == kind && r.index == index && r.step == step) return {51, e};
        // Records a failure without stopping the test; the element returned after it is just a
        // placeholder to carry on with.
        ADD_FAILURE() << "no such yard role";
        return {51, 0};
    }
    std::string text(At at) const {
        const auto t = f.h.ui.field_text(at.first, at.second);
        return t ? t->first : "-";
    }
};

TEST(YardPanel, PickARowAndStepItsOrder) {
    Yard y(Economy::SHIPYARD);
    ASSERT_TRUE(shown(y.f.h.ui, 51));
    EXPECT_EQ(y.f.h.click(y.at(yard::RoleKind::OrderStep, 0, 1)), Action(action::Consumed{}))
        << "no row picked";
    EXPECT_EQ(y.text(y.at(yard::RoleKind::Cost, 0)), "-");
    y.f.h.click(y.at(yard::RoleKind::VehicleRow, 1));
    EXPECT_EQ(y.f.h.ui.yard_slot, 1);
    EXPECT_EQ(y.text(y.at(yard::RoleKind::Cost, 0)), "6") << "the trade ship's boards";
    EXPECT_EQ(y.text(y.at(yard::RoleKind::Cost, 1)), "2");
    struct Step {
        std::int8_t step;
        std::string shown;
    };
    // Each step builds on the order left by the one before: 0 + 5 = 5, then 4, and -5 stops at 0
    // instead of going below. Adding 100 gives the endless order "E", which a further 1 does not
    // change. A step of 0 is no empty change but resets the order to 0.
    const Step steps[] = {{5, "5"}, {-1, "4"}, {-5, "0"}, {100, "E"}, {1, "E"}, {0, "0"}};
    for (const Step& s : steps) {
        const auto a = y.f.h.click(y.at(yard::RoleKind::OrderStep, 0, s.step));
        EXPECT_EQ(command_of(a), sim::Command(cmd::ChangeVehicleOrder{
                                     .player = 0, .building = y.id, .kind = TRADE_SHIP, .change = s.step}));
        // The click only creates the command. The world has to apply it, and update() has to read
        // the result, before the row can show a new count.
        y.f.w.scene.world.apply(command_of(a));
        y.f.h.ui.update(y.f.w.scene);
        EXPECT_EQ(y.text(y.at(yard::RoleKind::RowCount, 1)), s.shown) << int{s.step};
    }
    // Row 0 is still at 0, so the orders went to the picked row alone.
    EXPECT_EQ(y.text(y.at(yard::RoleKind::RowCount, 0)), "0");
}

TEST(YardPanel, AVehicleHallHasTwoRows) {
    Yard y(Economy::VEHICLEHALL);
    // The window is shared with the shipyard and so does have an element for a third row; clicking
    // it must not pick a slot that the hall lacks.
    y.f.h.click(y.at(yard::RoleKind::VehicleRow, 2));
    EXPECT_FALSE(y.f.h.ui.yard_slot) << "no third row";
    y.f.h.click(y.at(yard::RoleKind::VehicleRow, 0));
    EXPECT_EQ(y.text(y.at(yard::RoleKind::Cost, 1)), "3") << "the war machine's iron bars";
    const At row0 = y.at(yard::RoleKind::VehicleRow, 0);
    EXPECT_EQ(y.f.h.ui.element_image(row0.first, row0.second), 608) << "the Roman war machine, picked";
    EXPECT_EQ(command_of(y.f.h.click(y.at(yard::RoleKind::OrderStep, 0, 5))),
              sim::Command(
                  cmd::ChangeVehicleOrder{.player = 0, .building = y.id, .kind = WAR_MACHINE, .change = 5}));
}

// The percentages match the share of the material no longer needed: cost {6, 2} with {3, 1} still
// needed gives 4 of 8, or 50, and {4, 0} with {1, 0} gives 3 of 4, or 75. A vehicle that costs
// nothing counts as 100 percent, which also avoids a division by zero.
TEST(YardPanel, TheVehicleBeingMadeShowsItsPictureNameAndProgress) {
    struct Case {
        std::uint8_t yard;
        std::uint8_t vehicle;
        std::array<std::uint8_t, 2> cost, needs;
        std::optional<std::size_t> row;  // the shipyard row whose image is the picture
        std::uint16_t image;             // else this one
        std::optional<std::string> name, help;
        std::uint32_t percent;
    };
    const Case cases[] = {
        {Economy::SHIPYARD, TRADE_SHIP, {6, 2}, {3, 1}, 1, 0, "Handelsschiff", "Ein Schiff für Waren.", 50},
        {Economy::SHIPYARD, FERRY, {4, 0}, {1, 0}, 2, 0, "Fähre", "Ein Schiff für Leute.", 75},
        {Economy::SHIPYARD, WARSHIP, {0, 0}, {0, 0}, 0, 0, "Kriegsschiff", "Ein Schiff für den Kampf.", 100},
        // Land vehicles show the hall's picture of the race.
        {Economy::VEHICLEHALL,
         WAR_MACHINE,
         {5, 3},
         {5, 3},
         std::nullopt,
         612,
         "Kriegsschiff",
         "Ein Schiff für den Kampf.",
         0},
        {Economy::VEHICLEHALL,
         CART,
         {4, 0},
         {2, 0},
         std::nullopt,
         609,
         "Handelsschiff",
         "Ein Schiff für Waren.",
         50},
    };
    for (const Case& c : cases) {
        Fleet f;
        f.h.ui.options.extended_help = true;
        const std::uint32_t made = f.vehicle(c.vehicle);
        f.get(made).cost = c.cost;
        f.get(made).needs = c.needs;
        sim::Building& yard = f.w.building(c.yard, {10, 10});
        // The yard refers to the vehicle by id, while cost and needs stay with the vehicle; the
        // progress has to be looked up through this link.
        yard.vehicle = made;
        f.h.ui.select(yard.id);
        f.h.ui.update(f.w.scene);
        ASSERT_TRUE(f.h.ui.selected && f.h.ui.selected->production) << int{c.vehicle};
        EXPECT_EQ(f.h.ui.selected->production->second, c.percent) << int{c.vehicle};
        // The picture is recognised by its size, as the one wide icon wanted on this screen, so a
        // layout change there can affect this search.
        const At picture =
            f.h.find(24, [&](const Element& e) { return e.kind == kind::ICON && e.width >= 100; });
        std::uint16_t image = c.image;
        // For ships the expected image is read from the window's layout, so the test demands that
        // both screens show the same picture without fixing its number.
        if (c.row)
            for (const auto& [e, role] : f.h.ui.yard_roles)
                if (role.kind == yard::RoleKind::VehicleRow && role.index == *c.row)
                    image = f.h.ui.screens[51].elements[e].image;
        EXPECT_EQ(f.h.ui.element_image(picture.first, picture.second), image) << int{c.vehicle};
        EXPECT_EQ(f.h.ui.tooltip_at(picture.first, picture.second), c.name) << int{c.vehicle};
        // The pointer over the picture, which is no button, finds it first.
        EXPECT_EQ(f.h.ui.hover(f.h.centre(picture)), c.name) << int{c.vehicle};
        EXPECT_EQ(f.h.ui.tooltip, picture);
        EXPECT_EQ(f.h.ui.help_text(picture.first, picture.second), c.help) << int{c.vehicle};
        // The gauge fills from the bottom in proportion; nothing at 0 percent.
        const At gauge = f.h.find(24, [](const Element& e) { return e.kind == 10; });
        const Element& g = f.h.ui.screens[24].elements[gauge.second];
        // The fill lies inside the gauge's frame, hence 2 less in height and width. The product
        // comes before the division, since c.percent / 100 alone would be 0 for every value below
        // 100.
        const std::uint32_t h = g.height - 2u, filled = c.percent * h / 100;
        testkit::RecordingUiGpu gpu({}, true);
        std::size_t fills = 0;
        for (const UiQuad& q : f.h.ui.quads(gpu))
            if (gpu.images.at(q.image) == fmt::format("fill {}x{} 196,160,72,255", g.width - 2, filled))
                ++fills;
        // At 0 percent the string looked for has height 0, so this also makes sure that no empty
        // quad is drawn.
        EXPECT_EQ(fills, c.percent == 0 ? 0u : 1u) << int{c.vehicle};
    }
    // Nothing being made: no picture and the picture's own tooltip.
    Fleet f;
    const std::uint32_t yard = f.w.building(Economy::SHIPYARD, {10, 10}).id;
    f.h.ui.select(yard);
    f.h.ui.update(f.w.scene);
    const At picture = f.h.find(24, [&](const Element& e) { return e.kind == kind::ICON && e.width >= 100; });
    EXPECT_EQ(f.h.ui.element_image(picture.first, picture.second), 0);
    EXPECT_EQ(f.h.ui.tooltip_at(picture.first, picture.second), std::nullopt);
}

// A founding cart's rows come from its needs as well as its load: stone and hammer are at 0 aboard
// and still show an icon with a name, unlike a trade ship's empty slot. The fourth control has no
// good behind it and so no tooltip.
TEST(CargoPanel, ShownRowsNameTheirGoods) {
    Fleet f;
    const std::uint32_t cart = f.vehicle(CART);
    f.w.rules->founding_goods = {Economy::BOARD, Economy::STONE, Economy::HAMMER};
    f.get(cart).founding = true;
    f.get(cart).kit = {2, 0, 0};
    f.h.ui.select_vehicle(cart);
    f.h.ui.update(f.w.scene);
    ASSERT_TRUE(f.h.ui.cargo && f.h.ui.cargo->needed);
    // Boards are aboard, stone is still needed: both rows show and name their good.
    const std::pair<std::uint16_t, std::optional<std::string_view>> rows[] = {
        {1734, "Bretter"}, {1735, "Steine"}, {1736, "Hammer"}, {1737, std::nullopt}};
    for (const auto& [control, name] : rows) {
        const At at = f.h.by_control(41, control);
        EXPECT_EQ(f.h.ui.tooltip_at(at.first, at.second), name) << control;
    }
}

}  // namespace
}  // namespace qx::ui

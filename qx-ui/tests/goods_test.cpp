/*
 * Tests the goods menu: the percentage arithmetic, the roles given to screen elements, and the
 * overview, distribution and order pages. The page tests click elements by role, compare the
 * returned order, and call `update` to bring the menu in line with the world. A sent change is
 * shown as pending until the test applies it to the world itself and updates again; nothing here
 * executes orders automatically.
 */
#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <string>
#include <vector>

#include "economy_fixture.hpp"
#include "hud_fixture.hpp"
#include "qx/testkit/ui_gpu_fake.hpp"
#include "qx/ui/drag.hpp"

namespace qx::ui {
namespace {

using test::Economy;
using test::Hud;
namespace cmd = sim::command;

// Two of these no longer fit into 32 bits when added, so the cases with MAX fail if the sum is
// kept in the values' own type.
constexpr std::uint32_t MAX = std::numeric_limits<std::uint32_t>::max();

TEST(GoodsPercentages, ShareOneHundredInProportion) {
    struct Case {
        std::vector<std::uint32_t> values;
        std::vector<std::uint8_t> want;
    };
    // Shares are whole numbers that must add up to 100. Three equal values give 33 each, and the
    // missing 1 goes to the first, hence 34, 33, 33. If all values are 0 there is no proportion,
    // and all shares stay 0 instead of being split evenly.
    const Case cases[] = {
        {{1, 1, 1}, {34, 33, 33}},
        {{2, 1}, {67, 33}},
        {{0, 5}, {0, 100}},
        {{}, {}},
        {{0, 0}, {0, 0}},
        {{1}, {100}},
        {{MAX, MAX}, {50, 50}},
        {{MAX, 1}, {100, 0}},
        {{MAX, MAX, MAX}, {34, 33, 33}},
    };
    for (const Case& c : cases) {
        const auto got = goods::percentages(c.values);
        EXPECT_EQ(got, c.want) << ::testing::PrintToString(c.values);
    }
}

TEST(GoodsPercentages, RebalanceKeepsTheSumAndTheOthersProportion) {
    struct Case {
        std::vector<std::uint8_t> percents;
        std::size_t k;
        std::uint8_t v;
        std::vector<std::uint8_t> want;
    };
    // Entry k is set to v and the rest is split among the others in their old proportion: 80
    // leaves 20, shared 30 : 20 as 12 and 8. With 34 : 33 the 100 splits into 50.75 and 49.25, so
    // 51 and 49. Others that are all 0 share equally. A v above 100 counts as 100, a single entry
    // stays at 100, and a k outside the list changes nothing.
    const Case cases[] = {
        {{50, 30, 20}, 0, 80, {80, 12, 8}},
        {{50, 50}, 0, 100, {100, 0}},
        {{100, 0, 0}, 0, 0, {0, 50, 50}},
        {{0, 0}, 0, 1, {1, 99}},
        {{34, 33, 33}, 1, 255, {0, 100, 0}},
        {{34, 33, 33}, 2, 0, {51, 49, 0}},
        {{100}, 0, 0, {100}},
        {{60, 40}, 5, 10, {60, 40}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(goods::rebalance(c.percents, c.k, c.v), c.want)
            << ::testing::PrintToString(c.percents) << " k " << c.k << " v " << int{c.v};
}

TEST(GoodsButtons, ImageIdsNameTheirGoods) {
    const std::pair<std::uint16_t, std::optional<std::string_view>> cases[] = {
        {403, "GOOD_LOG"}, {446, "GOOD_WINE"},  {447, "GOOD_WINE"},  {547, "GOOD_SUNFLOWER"},
        {0, std::nullopt}, {385, std::nullopt}, {449, std::nullopt}, {65535, std::nullopt}};
    // Two neighbouring images can stand for one good, as 446 and 447 do for wine. Ids that show no
    // good give no key, up to the largest 16-bit value.
    for (const auto& [image, key] : cases)
        EXPECT_EQ(goods::button_good(image), key) << image;
}

TEST(GoodsLayout, RolesOfTheThreeScreens) {
    const Hud h;
    const goods::Menu& m = h.ui.goods;
    std::map<goods::RoleKind, int> counts;
    // A kind that no element has is missing from the map and reads as 0 below, so it fails the
    // comparison rather than the lookup.
    for (const auto& [at, role] : m.roles)
        ++counts[role.kind];
    EXPECT_EQ(counts[goods::RoleKind::GoodButton], 6);
    // The distribution page has five consumer slots, and each needs all four parts; a slot lacking
    // its knob, for example, would show up here.
    for (const auto kind : {goods::RoleKind::ConsumerIcon, goods::RoleKind::ConsumerText,
                            goods::RoleKind::Slider, goods::RoleKind::Knob})
        EXPECT_EQ(counts[kind], 5) << int(kind);
    // Their indices 0 to 3 are top, up, down and bottom, as the order tests below use them.
    EXPECT_EQ(counts[goods::RoleKind::Move], 4);
    EXPECT_EQ(counts[goods::RoleKind::LocalToggle], 1);
    // The rows follow the screen from the top, the normal and the lit image of each.
    ASSERT_EQ(m.order_rows.size(), 10u);
    EXPECT_EQ(m.order_rows[0].key, "GOOD_LOG");
    EXPECT_EQ(m.order_rows[1].key, "GOOD_BOARD");
    EXPECT_EQ(m.order_rows[9].key, "GOOD_SWORD");
    EXPECT_EQ(m.order_rows[0].image, 403);
    EXPECT_EQ(m.order_rows[0].lit, 404);
    EXPECT_EQ(m.selected, "GOOD_LOG") << "the top-left good button";
    // The default order is the rows' keys turned into the scene's good indices, so it needs a
    // scene that names these goods.
    EXPECT_EQ(goods::default_order(m, Economy().scene),
              (std::vector<std::uint8_t>{Economy::LOG, Economy::BOARD, Economy::STONE, Economy::COAL,
                                         Economy::GRAIN, Economy::WATER, Economy::BREAD, Economy::FISH,
                                         Economy::SCYTHE, Economy::SWORD}));
}

// The overview's icons named as goods, as the info panels' icon table would.
std::map<std::string, std::uint16_t> overview_icons(const Hud& h) {
    // Pairs the first five icons of screen 27 with five keys, in the order of the screen's
    // elements. The pictures need not really show these goods; the counting tests only need a
    // known key for each icon.
    std::map<std::string, std::uint16_t> icons;
    const char* keys[] = {"GOOD_LOG", "GOOD_BOARD", "GOOD_STONE", "GOOD_BREAD", "GOOD_SWORD"};
    std::size_t k = 0;
    for (const Element& e : h.ui.screens[27].elements)
        if (e.kind == kind::ICON && k < std::size(keys)) icons[keys[k++]] = e.image;
    return icons;
}

TEST(GoodsOverview, CountsPilesStacksAndCarriedGoodsOfThePlayer) {
    Hud h;
    // A menu of the test's own, made with just these five names, so the number of name texts and
    // amounts is known.
    goods::Menu m = goods::Menu::make(h.ui.screens, overview_icons(h));
    EXPECT_EQ(m.name_texts.size(), 5u);
    std::set<std::string> amount_keys;
    for (const auto& [at, role] : m.roles)
        if (role.kind == goods::RoleKind::Amount) amount_keys.insert(role.key);
    EXPECT_EQ(amount_keys.size(), 5u) << "every named icon has its amount below it";

    Economy w;
    // The reference is used up before anything else is added to the building list.
    sim::Building& store = w.building(Economy::STORAGE, {4, 4});
    w.pile(store, Economy::LOG, 7);
    w.pile(store, Economy::BOARD, 2);
    w.stack(Economy::LOG, 3, {10, 10});
    w.stack(Economy::LOG, 50, {12, 12}, 1);  // another player's
    w.carrier(Economy::LOG, {20, 20});
    w.carrier(Economy::BREAD, {20, 21});
    // Without a sector filter all of player 0's logs count: 7 in the store, 3 on the ground and 1
    // carried make 11. The other player's 50 must not.
    m.update(w.scene, 0, std::nullopt, {});
    EXPECT_EQ(m.amounts.at("GOOD_LOG"), 11u);
    EXPECT_EQ(m.amounts.at("GOOD_BOARD"), 2u);
    EXPECT_EQ(m.amounts.at("GOOD_BREAD"), 1u);
    // A named good the player has none of is still in the map with 0; otherwise `at` would throw.
    EXPECT_EQ(m.amounts.at("GOOD_STONE"), 0u);
    EXPECT_EQ(m.text({goods::RoleKind::Amount, "GOOD_LOG", 0}, nullptr), "11");

    // The sector switch: only what stands in the sector counts; outside the player's land nothing.
    const std::size_t n = w.scene.world.grid.cells();
    // Every cell is in sector 2 except those of the log stack and the log carrier, which are in 5.
    // The store at 4,4 stays outside, so 3 + 1 = 4 logs and no boards are left.
    std::vector<std::uint32_t> sectors(n, 2);
    sectors[w.scene.world.grid.index({10, 10})] = 5;
    sectors[w.scene.world.grid.index({20, 20})] = 5;
    m.update(w.scene, 0, veskers::SectorFilter{&sectors, 5}, {});
    EXPECT_EQ(m.amounts.at("GOOD_LOG"), 4u);
    EXPECT_EQ(m.amounts.at("GOOD_BOARD"), 0u);
    // No cell has this sector number, so nothing matches. The amounts must drop to 0 and not keep
    // the values of the update before.
    m.update(w.scene, 0, veskers::SectorFilter{&sectors, 0xFFFFFFFFu}, {});
    for (const auto& [key, amount] : m.amounts)
        EXPECT_EQ(amount, 0u) << key;
}

// The goods menu open on a page of the world: menu 2, page 0 overview, 1 distribution, 2 order.
struct GoodsPage {
    Hud h;
    Economy w;
    explicit GoodsPage(std::size_t page) {
        // Menu and page are set before the update, so that the update already fills the page the
        // test wants to look at.
        h.ui.open_menu = 2;
        h.ui.page = page;
        h.ui.update(w.scene);
    }
    // Searches all roles for this kind and slot. If there is none, the failure is recorded and a
    // default position returned, so the test goes on and later checks may fail as a consequence.
    At role_at(goods::RoleKind kind, std::uint8_t index) const {
        for (const auto& [at, role] : h.ui.goods.roles)
            if (role.kind == kind && role.index == index) return at;
        ADD_FAILURE() << "no role " << int(kind) << " " << int{index};
        return {};
    }
    std::optional<Action> click(goods::RoleKind kind, std::uint8_t index) {
        return h.click(role_at(kind, index));
    }
};

TEST(GoodsOrder, MovesTheHighlightedRowAndHoldsTheOrderUntilTheWorldHasIt) {
    GoodsPage g(2);
    ASSERT_EQ(g.h.ui.panel(), 25u);
    goods::Menu& m = g.h.ui.goods;
    ASSERT_EQ(m.rows.size(), 10u);
    // A move without a highlighted row is swallowed as Consumed: the click does not fall through
    // to what lies beneath, and no order is sent.
    EXPECT_EQ(g.click(goods::RoleKind::Move, 1), Action(action::Consumed{})) << "nothing highlighted";

    EXPECT_EQ(g.click(goods::RoleKind::Row, 0), Action(action::Consumed{}));
    EXPECT_EQ(m.selected_row, "GOOD_LOG");
    EXPECT_EQ(g.h.ui.pending_sound, SUB);
    EXPECT_EQ(g.click(goods::RoleKind::Move, 1), Action(action::Consumed{})) << "up on the first row";
    EXPECT_EQ(g.click(goods::RoleKind::Move, 0), Action(action::Consumed{})) << "top on the first row";

    // Always the complete order, not just the moved good: logs and boards have changed places, the
    // other eight stand as before.
    const std::vector<std::uint8_t> down{Economy::BOARD,  Economy::LOG,   Economy::STONE, Economy::COAL,
                                         Economy::GRAIN,  Economy::WATER, Economy::BREAD, Economy::FISH,
                                         Economy::SCYTHE, Economy::SWORD};
    EXPECT_EQ(g.click(goods::RoleKind::Move, 2),
              Action(action::Order{cmd::SetTransportOrder{.player = 0, .goods = down}}));
    // In flight: the world still has no order, the rows keep the new one.
    g.h.ui.update(g.w.scene);
    EXPECT_EQ(m.rows[0].first, "GOOD_BOARD");
    EXPECT_EQ(m.rows[1].first, "GOOD_LOG");
    EXPECT_TRUE(m.pending_order);
    const At row1 = g.role_at(goods::RoleKind::Row, 1);
    // The lit image belongs to the good, not to the row: 404 is the lit log image, now shown in
    // the second row.
    EXPECT_EQ(g.h.ui.element_image(row1.first, row1.second), 404) << "the highlighted row is lit";

    // This second move builds on the pending order, not on the world's: boards stay first although
    // the world has not yet taken the earlier move.
    const auto bottom = g.click(goods::RoleKind::Move, 3);
    ASSERT_TRUE(bottom && bottom->is<action::Order>());
    const auto& order = std::get<cmd::SetTransportOrder>(std::get<action::Order>(*bottom).command);
    EXPECT_EQ(order.goods.back(), Economy::LOG);
    // No update lies between the two clicks, so the rows have to follow a move at once for this to
    // count as the last row.
    EXPECT_EQ(g.click(goods::RoleKind::Move, 2), Action(action::Consumed{})) << "down on the last row";

    // The world takes the order: the ranks give it, the pending order is dropped.
    g.w.scene.world.set_transport_order(0, order.goods);
    g.h.ui.update(g.w.scene);
    EXPECT_FALSE(m.pending_order);
    EXPECT_EQ(m.rows.back().first, "GOOD_LOG");
    EXPECT_EQ(m.rows.front().first, "GOOD_BOARD");
}

TEST(GoodsDistribution, ConsumersOfTheShownGoodAndTheirShares) {
    GoodsPage g(1);
    ASSERT_EQ(g.h.ui.panel(), 26u);
    goods::Menu& m = g.h.ui.goods;
    // Logs: the sawmill only; the storage takes logs to store them, no consumer.
    ASSERT_EQ(m.consumers.size(), 1u);
    EXPECT_EQ(m.consumers[0].kind, Economy::SAWMILL);
    EXPECT_EQ(m.consumers[0].percent, 100);
    const At icon2 = g.role_at(goods::RoleKind::ConsumerIcon, 1);
    // Unused slots keep their elements on the screen but show image 0.
    EXPECT_EQ(g.h.ui.element_image(icon2.first, icon2.second), 0) << "no second consumer";
    // The only consumer's slider cannot move: it stays at 100.
    const At track = g.role_at(goods::RoleKind::Slider, 0);
    // A click well left of the centre asks for a lower share. With one consumer there is nobody to
    // take the rest, so no order is sent.
    const auto [tx, ty] = g.h.centre(track);
    EXPECT_EQ(g.h.ui.click(64, tx - 60, ty), Action(action::Consumed{}));

    // Bread: five mines of six consumers, equal without shares; mines whose first food it is are marked.
    EXPECT_EQ(g.click(goods::RoleKind::GoodButton, 0), Action(action::Consumed{}));  // the log button
    // The bread button is found by its key, since its index depends on where it lies on the
    // screen.
    for (const auto& [at, role] : m.roles)
        if (role.kind == goods::RoleKind::GoodButton && role.key == "GOOD_BREAD") g.h.click(at);
    EXPECT_EQ(m.selected, "GOOD_BREAD");
    // The click only changes the selected good; the consumer list is worked out by the update.
    g.h.ui.update(g.w.scene);
    // Six kinds take bread, but there are five slots, so the last one is left out.
    ASSERT_EQ(m.consumers.size(), 5u) << "the barracks is the sixth";
    std::vector<std::uint8_t> kinds, percents;
    for (const goods::Consumer& c : m.consumers) {
        kinds.push_back(c.kind);
        percents.push_back(c.percent);
    }
    // The panel's own order of mines, not that of the building numbers, which would put the coal
    // mine first.
    EXPECT_EQ(kinds, (std::vector<std::uint8_t>{Economy::STONEMINE, Economy::IRONMINE, Economy::GOLDMINE,
                                                Economy::COALMINE, Economy::SULFURMINE}));
    EXPECT_EQ(percents, (std::vector<std::uint8_t>{20, 20, 20, 20, 20}));
    // The mark follows the first entry of a mine's food list: the stone mine's is bread, the gold
    // mine's is fish.
    EXPECT_TRUE(m.consumers[0].marked);
    EXPECT_FALSE(m.consumers[2].marked) << "the gold mine eats fish first";
    const At text0 = g.role_at(goods::RoleKind::ConsumerText, 0);
    const auto shown = g.h.ui.field_text(text0.first, text0.second);
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->first.ends_with("*  20 %")) << shown->first;
    EXPECT_EQ(shown->second, (render::Rgb{255, 200, 40}));
}

TEST(GoodsDistribution, DraggingASliderSendsTheNewSharesAndShowsThemUntilTheWorldHasThem) {
    GoodsPage g(1);
    goods::Menu& m = g.h.ui.goods;
    for (const auto& [at, role] : m.roles)
        if (role.kind == goods::RoleKind::GoodButton && role.key == "GOOD_BREAD") g.h.click(at);
    sim::Player& p = g.w.scene.world.players[0];
    // The world's shares: the stone and the iron mine 3 : 1, the others nothing.
    p.shares = {{Economy::BREAD, Economy::STONEMINE, 3, 0}, {Economy::BREAD, Economy::IRONMINE, 1, 0}};
    g.h.ui.update(g.w.scene);
    ASSERT_EQ(m.consumers.size(), 5u);
    // Weights are relative: 3 and 1 give 75 % and 25 %. Consumers without a share in the world get
    // 0 as soon as any consumer of the good has one.
    EXPECT_EQ(m.consumers[0].percent, 75);
    EXPECT_EQ(m.consumers[1].percent, 25);

    // The pointer at the track's left end (half a knob in) gives 0 %.
    const At track = g.role_at(goods::RoleKind::Slider, 0);
    const Element& t = g.h.ui.screens[26].elements[track.second];
    const At knob = g.role_at(goods::RoleKind::Knob, 0);
    const Element& k = g.h.ui.screens[26].elements[knob.second];
    // The knob travels the track's width less its own, so that it never sticks out. At 75 % it has
    // moved three quarters of that way.
    EXPECT_FLOAT_EQ(slider::knob_shift(g.h.ui, knob), float(t.width - k.width) * 0.75f);
    const float left = g.h.centre(track).first - float(t.width) / 2;  // the track's x on screen
    const float y = g.h.centre(track).second;
    // The pointer holds the knob by its middle, so half a knob in from the left is 0 %. The 100
    // freed goes to the others in proportion, and as only the iron mine had a share, it takes all.
    // The order lists all five consumers, zeros included.
    const auto sent = g.h.ui.click(64, left + float(k.width) / 2, y);
    const std::vector<std::pair<std::uint8_t, std::uint8_t>> weights{{Economy::STONEMINE, 0},
                                                                     {Economy::IRONMINE, 100},
                                                                     {Economy::GOLDMINE, 0},
                                                                     {Economy::COALMINE, 0},
                                                                     {Economy::SULFURMINE, 0}};
    EXPECT_EQ(
        sent,
        Action(action::Order{cmd::SetDistribution{.player = 0, .good = Economy::BREAD, .weights = weights}}));
    EXPECT_EQ(g.h.ui.dragging, track);
    // The share is the same as before, so dragging sends no second order.
    EXPECT_EQ(g.h.ui.drag(left), std::nullopt) << "further left is still 0";
    // Until the world has the shares, they are shown as sent.
    g.h.ui.update(g.w.scene);
    EXPECT_EQ(m.consumers[1].percent, 100);
    EXPECT_EQ(m.consumers[0].percent, 0);
    // Right of the end: 100 %, all others 0.
    const auto full = g.h.ui.drag(left + float(t.width) + 40);
    ASSERT_TRUE(full && full->is<action::Order>());
    g.w.scene.world.set_distribution(
        0, Economy::BREAD, std::get<cmd::SetDistribution>(std::get<action::Order>(*full).command).weights);
    g.h.ui.update(g.w.scene);
    EXPECT_TRUE(m.pending_weights.empty());
    EXPECT_EQ(m.consumers[0].percent, 100);
    EXPECT_EQ(m.consumers[4].percent, 0);
    EXPECT_FLOAT_EQ(slider::knob_shift(g.h.ui, knob), float(t.width - k.width));
}

TEST(GoodsOrder, EachRowShowsAndTellsItsGoodsName) {
    GoodsPage g(2);
    ASSERT_EQ(g.h.ui.panel(), 25u);
    g.h.ui.options.extended_help = true;
    ASSERT_TRUE(g.h.ui.help_screen);
    // The rows in the screen's order; the scythe has no icon on the overview and so no name.
    const std::optional<std::string> names[] = {"Baumstämme", "Bretter", "Steine", "Kohle",      "Getreide",
                                                "Wasser",     "Brot",    "Fisch",  std::nullopt, "Schwert"};
    ASSERT_EQ(g.h.ui.goods.rows.size(), std::size(names));
    // No image sizes are registered, since this test looks at text quads alone.
    testkit::RecordingUiGpu gpu({}, true);
    for (std::uint8_t k = 0; k < std::size(names); ++k) {
        const At row = g.role_at(goods::RoleKind::Row, k);
        const auto field = g.h.ui.field_text(row.first, row.second);
        EXPECT_EQ(field ? std::optional(field->first) : std::nullopt, names[k]) << int{k};
        // The hover also makes this row the source of the tooltip and the help box, which the
        // count of drawn names below relies on.
        const auto tip = g.h.ui.hover(g.h.centre(row));
        EXPECT_EQ(tip ? std::optional(std::string(*tip)) : std::nullopt, names[k]) << int{k};
        EXPECT_EQ(g.h.ui.tooltip, row) << int{k};
        const auto help = g.h.ui.help_text(row.first, row.second);
        EXPECT_EQ(help ? std::optional(std::string(*help)) : std::nullopt, names[k]) << int{k};
        // The name is drawn on the row, as its tooltip beside the pointer and in the help box.
        std::size_t drawn = 0;
        // The 12 and the blank after it close the name off, so a longer text that merely begins
        // with it is not counted.
        for (const UiQuad& q : g.h.ui.quads(gpu))
            if (names[k] && gpu.images.at(q.image).starts_with(fmt::format("text {} 12 ", *names[k])))
                ++drawn;
        EXPECT_EQ(drawn, names[k] ? 3u : 0u) << int{k};
    }
    // A moved row takes its name along.
    g.click(goods::RoleKind::Row, 0);
    g.click(goods::RoleKind::Move, 2);
    const At second = g.role_at(goods::RoleKind::Row, 1);
    EXPECT_EQ(g.h.ui.field_text(second.first, second.second)->first, "Baumstämme");
}

TEST(GoodsOverview, TheSectorSwitchAndItsPressedState) {
    GoodsPage g(0);
    ASSERT_EQ(g.h.ui.panel(), 27u);
    const At toggle = g.role_at(goods::RoleKind::LocalToggle, 0);
    // The state is inverted: the button looks pressed while `local_only` is false, and the click
    // that turns the filter on releases it.
    EXPECT_TRUE(g.h.ui.pressed(toggle.first, toggle.second)) << "pressed while the count covers all";
    EXPECT_EQ(g.h.click(toggle), Action(action::Consumed{}));
    EXPECT_TRUE(g.h.ui.goods.local_only);
    EXPECT_FALSE(g.h.ui.pressed(toggle.first, toggle.second));
}

}  // namespace
}  // namespace qx::ui

/*
 * Clicks through the market's two trade screens and the order screens of the smithies and the
 * barracks, checking both the command a click yields and what the screen shows once that command
 * has run. A fixture puts one building into a small economy, selects it and refreshes the
 * interface from the scene. A click hands back an optional action; the fixture's apply must run
 * its command on the world and refresh the interface before the new text or image can be read.
 * Picks and tabs stay inside the interface and come back as Consumed. Controls are found by role,
 * and only the buttons that open a screen by element id.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "economy_fixture.hpp"
#include "hud_fixture.hpp"
#include "qx/ui/drag.hpp"

namespace qx::ui {
namespace {

using test::command_of;
using test::Economy;
using test::Hud;
using test::shown;
namespace cmd = sim::command;

// The first element of a screen whose role passes the test, from a role map keyed by element.
template <class Roles, class Test>
At role_at(std::size_t screen, const Roles& roles, Test test) {
    // Stops at the first match in the map's own order, so a test that fits several roles quietly
    // yields one of them. Callers narrow it by kind plus index or step.
    for (const auto& [element, role] : roles)
        if (test(role)) return {screen, element};
    // ADD_FAILURE marks the test as failed but lets it run on, so a value must still be returned:
    // element 0 of the screen asked for.
    ADD_FAILURE() << "no such role on screen " << screen;
    return {screen, 0};
}

// ---- trade ----

// A market of player 0 with trade figures for every good, selected on the interface.
struct Market {
    Hud h;
    Economy w;
    std::uint32_t id = 0;

    Market() {
        sim::Building& b = w.building(Economy::MARKET, {8, 8});
        sim::Trade t;
        // Each figure list gets one entry per good name of the scene, so that a good's number can
        // index it. The lists must keep this common length.
        const std::size_t n = w.scene.names.goods.size();
        t.amount.assign(n, 0);
        t.rest.assign(n, 0);
        t.traded.assign(n, false);
        t.stage.assign(n, 0);
        t.amount2.assign(n, 0);
        t.rest2.assign(n, 0);
        // The building receives a copy, so the lists have to be filled before this line; later
        // changes to t would not reach the world.
        b.trade = t;
        id = b.id;
        // The selection comes before the refresh, so that the refresh already covers this building
        // and its trade figures.
        h.ui.select(id);
        h.ui.update(w.scene);
    }
    const trade::Roles& roles(std::size_t screen) const { return h.ui.trade_roles.at(screen); }
    At at(std::size_t screen, trade::RoleKind kind, std::uint8_t index) const {
        return role_at(screen, roles(screen),
                       [&](const trade::Role& r) { return r.kind == kind && r.index == index; });
    }
    // Finds a change button by its signed step instead of an index. The steps in use are 5, 1, -1,
    // -5, 100 and 0.
    At change(std::int8_t step) const {
        return role_at(53, roles(53), [&](const trade::Role& r) {
            return r.kind == trade::RoleKind::Change && r.step == step;
        });
    }
    // Opens a trade window with the info screen's button: 2332 amounts, 1521 stages and partners.
    void open(std::uint16_t button) { h.click(h.by_element_id(17, button)); }
    // Applies an order's command to the world and refreshes the interface.
    void apply(const std::optional<Action>& a) {
        w.scene.world.apply(command_of(a));
        h.ui.update(w.scene);
    }
    // A field without text gives "-", which keeps a good that has no figure apart from one whose
    // figure is 0.
    std::string amount_text(std::uint8_t slot) const {
        const At t = at(53, trade::RoleKind::SlotAmount, slot);
        const auto text = h.ui.field_text(t.first, t.second);
        return text ? text->first : "-";
    }
};

TEST(TradeRoles, BothScreensOfTheTestKit) {
    const Hud h;
    const auto& amounts = h.ui.trade_roles.at(53);
    const auto& stages = h.ui.trade_roles.at(54);
    // A kind that is absent starts at 0 when it is looked up below, so a lost role fails as a
    // wrong count and not as a missing key.
    std::map<trade::RoleKind, int> a, s;
    for (const auto& [e, r] : amounts)
        ++a[r.kind];
    for (const auto& [e, r] : stages)
        ++s[r.kind];
    EXPECT_EQ(a[trade::RoleKind::Group], 4);
    EXPECT_EQ(a[trade::RoleKind::Slot], 9);
    EXPECT_EQ(a[trade::RoleKind::SlotAmount], 9);
    // One button for each distinct step that the amounts test clicks: 5, 1, -1, -5, 100 and 0.
    EXPECT_EQ(a[trade::RoleKind::Change], 6);
    EXPECT_EQ(s[trade::RoleKind::Group], 4);
    EXPECT_EQ(s[trade::RoleKind::Slot], 9);
    EXPECT_EQ(s[trade::RoleKind::SlotStage], 9);
    EXPECT_EQ(s[trade::RoleKind::GroupMark], 4);
    EXPECT_EQ(s[trade::RoleKind::Partner], 8);
    EXPECT_TRUE(trade::roles(h.ui.screens, 50).empty()) << "no trade screen";
    EXPECT_TRUE(trade::roles({}, 53).empty()) << "a set without the screen";
}

// The arguments are race and group, and the result is indexed by slot, with nullopt for an empty
// one. Numbers out of range must still give a list that can be indexed: race 5 has nothing in slot
// 2, while group 9 still has the bow in slot 1.
TEST(TradeRoles, GroupGoodsByRace) {
    EXPECT_EQ(trade::group_goods(0, 0)[0], "GOOD_LOG");
    EXPECT_EQ(trade::group_goods(0, 0)[8], std::nullopt) << "slot 8 is always empty";
    EXPECT_EQ(trade::group_goods(3, 1)[6], std::nullopt) << "the dark tribe has no drink";
    EXPECT_EQ(trade::group_goods(1, 1)[6], "GOOD_MEAD");
    EXPECT_EQ(trade::group_goods(5, 3)[2], std::nullopt) << "an unknown race";
    EXPECT_EQ(trade::group_goods(0, 9)[1], "GOOD_BOW") << "a group above 3";
}

TEST(TradeAmounts, PickAGoodAndStepItsAmount) {
    Market m;
    m.open(2332);
    ASSERT_TRUE(shown(m.h.ui, 53));
    // Nothing highlighted: a change button does nothing.
    EXPECT_EQ(m.h.click(m.change(1)), Action(action::Consumed{}));
    EXPECT_EQ(m.h.click(m.at(53, trade::RoleKind::Slot, 1)), Action(action::Consumed{}));
    // The pick is kept as the good's name, not as a slot number. The change buttons carry no good
    // themselves, so their command takes it from this pick.
    EXPECT_EQ(m.h.ui.trade_pick, "GOOD_BOARD");
    const At slot1 = m.at(53, trade::RoleKind::Slot, 1);
    EXPECT_TRUE(m.h.ui.pressed(slot1.first, slot1.second));
    EXPECT_EQ(m.h.ui.element_image(slot1.first, slot1.second), 403) << "the board's lit row image";

    struct Step {
        std::int8_t step;
        std::string shown;
    };
    // The amount is held between 0 and 100, and 100 shows as "E". Traced: 0 + 5 = 5, then 4, then
    // 4 - 5 stops at 0, then 1. 1 + 100 stops at 100, one more stays there, and one less gives 99,
    // which proves that the surplus was not stored. Step 0 sets the amount to 0.
    const Step steps[] = {{5, "5"},   {-1, "4"}, {-5, "0"},  {1, "1"},
                          {100, "E"}, {1, "E"},  {-1, "99"}, {0, "0"}};
    for (const Step& s : steps) {
        const auto a = m.h.click(m.change(s.step));
        // The command carries the button's raw step even where the limit cuts it short, as with -5
        // on an amount of 4. The limiting happens when the world applies the command, not in the
        // interface.
        EXPECT_EQ(command_of(a),
                  sim::Command(cmd::ChangeTradeAmount{
                      .player = 0, .building = m.id, .good = Economy::BOARD, .change = s.step}));
        m.apply(a);
        EXPECT_EQ(m.amount_text(1), s.shown) << "after " << int{s.step};
    }
    // Another tab clears the highlight on this screen.
    EXPECT_EQ(m.h.click(m.at(53, trade::RoleKind::Group, 1)), Action(action::Consumed{}));
    EXPECT_EQ(m.h.ui.trade_group, 1);
    EXPECT_FALSE(m.h.ui.trade_pick);
    EXPECT_EQ(m.amount_text(0), "0") << "bread";
    EXPECT_EQ(m.amount_text(2), "-") << "meat is unknown to this world's good map";
}

TEST(TradeStages, CycleTheStageAndChoosePartners) {
    Market m;
    m.open(1521);
    ASSERT_TRUE(shown(m.h.ui, 54));
    // The two elements are looked up once and reused after each click, since a new stage changes
    // their image and not their place on the screen.
    const At stage0 = m.at(54, trade::RoleKind::SlotStage, 0);
    const At mark0 = m.at(54, trade::RoleKind::GroupMark, 0);
    EXPECT_EQ(m.h.ui.element_image(stage0.first, stage0.second), 0);
    EXPECT_EQ(m.h.ui.element_image(mark0.first, mark0.second), 0);
    // Three clicks bring the stage back to where it began, image 0. From here on this array hides
    // the helper function shown, so the check that the screen is open has to stand above it.
    const std::uint16_t shown[] = {161, 160, 0};
    for (const std::uint16_t image : shown) {
        const auto a = m.h.click(m.at(54, trade::RoleKind::Slot, 0));
        EXPECT_EQ(command_of(a),
                  sim::Command(cmd::CycleTradeStage{.player = 0, .building = m.id, .good = Economy::LOG}));
        m.apply(a);
        EXPECT_EQ(m.h.ui.element_image(stage0.first, stage0.second), image);
        // The group's mark is lit exactly while its good has a stage: on after the first and
        // second click, off again after the third.
        EXPECT_EQ(m.h.ui.element_image(mark0.first, mark0.second) != 0, image != 0);
    }
    EXPECT_EQ(m.h.click(m.at(54, trade::RoleKind::Slot, 8)), Action(action::Consumed{})) << "an empty slot";
    // Tabs keep the screen's slots on this screen.
    m.h.click(m.at(54, trade::RoleKind::Group, 3));
    EXPECT_EQ(m.h.ui.trade_group, 3);

    // Partners: the owner's own slot does nothing, another toggles on and off.
    EXPECT_EQ(m.h.click(m.at(54, trade::RoleKind::Partner, 0)), Action(action::Consumed{}));
    const At partner1 = m.at(54, trade::RoleKind::Partner, 1);
    const auto on = m.h.click(partner1);
    // The command names the wanted state instead of a toggle. The interface works it out from the
    // partner's current state, so the click after the applied command asks for false.
    EXPECT_EQ(command_of(on), sim::Command(cmd::SetTradePartner{.player = 0, .partner = 1, .on = true}));
    m.apply(on);
    EXPECT_TRUE(m.h.ui.pressed(partner1.first, partner1.second));
    const auto off = m.h.click(partner1);
    EXPECT_EQ(command_of(off), sim::Command(cmd::SetTradePartner{.player = 0, .partner = 1, .on = false}));
    // Either outcome will do for a slot without a player: the element is hidden, or it is visible
    // and its click is consumed without a command. The click is tried only if the element is not
    // hidden.
    EXPECT_TRUE(m.h.ui.hidden(54, m.at(54, trade::RoleKind::Partner, 2).second) ||
                m.h.click(m.at(54, trade::RoleKind::Partner, 2)) == Action(action::Consumed{}))
        << "a slot beyond the players";
}

// ---- production orders ----

// A finished building of the kind selected on the interface, its orders screen opened.
struct Smith {
    Hud h;
    Economy w;
    std::uint32_t id = 0;
    std::size_t screen = 0;

    explicit Smith(std::uint8_t kind) {
        // The orders must exist before the refresh below, which builds the view that the order
        // screens show.
        w.scene.world.players[0].orders = sim::Orders::make(*w.rules, 0);
        id = w.building(kind, {8, 8}).id;
        h.ui.select(id);
        h.ui.update(w.scene);
        const bool barracks = kind == Economy::BARRACKS;
        // Any kind other than the two smithies falls through to screen 48, the barracks' screen.
        // The barracks also have an info screen and a button of their own, hence the second choice
        // in the click below.
        screen = kind == Economy::WEAPONSMITH ? 46 : kind == Economy::TOOLSMITH ? 47 : 48;
        h.click(h.by_element_id(barracks ? 22 : 19, barracks ? 1348 : 1457));
    }
    // Each field is compared, those left at their default included. A product that has a key is
    // therefore not found without it, and a barracks product, which has no key, is found by its
    // slot. The step buttons carry neither, so they act on whatever was picked before.
    At at(orders::RoleKind kind, std::optional<std::string> key = {}, std::int8_t step = 0,
          std::uint8_t slot = 0, std::uint8_t index = 0) const {
        for (const auto& [where, r] : h.ui.orders_roles)
            if (where.first == screen && r.kind == kind && r.item.key == key && r.step == step &&
                r.item.slot == slot && r.index == index)
                return where;
        ADD_FAILURE() << "no such role";
        return {};
    }
    void apply(const std::optional<Action>& a) {
        w.scene.world.apply(command_of(a));
        h.ui.update(w.scene);
    }
    // The parameter hides the lookup method of the same name, so callers find the element first
    // and pass it in.
    std::string text(At at) const {
        const auto t = h.ui.field_text(at.first, at.second);
        return t ? t->first : "-";
    }
};

TEST(OrdersRoles, ProductsCountsStepsAndRatios) {
    const Hud h;
    std::map<std::pair<std::size_t, orders::RoleKind>, int> counts;
    for (const auto& [at, r] : h.ui.orders_roles)
        ++counts[{at.first, r.kind}];
    using K = orders::RoleKind;
    // The extra parentheses keep the macro from splitting its argument at the commas inside the
    // braces.
    EXPECT_EQ((counts[{46, K::Product}]), 4);
    EXPECT_EQ((counts[{46, K::Count}]), 4);
    EXPECT_EQ((counts[{46, K::Step}]), 6);
    EXPECT_EQ((counts[{46, K::Auto}]), 1);
    EXPECT_EQ((counts[{46, K::Ratio}]), 3);
    EXPECT_EQ((counts[{46, K::RatioKnob}]), 3);
    EXPECT_EQ((counts[{46, K::RatioText}]), 3);
    EXPECT_EQ((counts[{47, K::Product}]), 7);
    EXPECT_EQ((counts[{47, K::Count}]), 7) << "the counts beside the tools";
    EXPECT_EQ((counts[{48, K::Product}]), 10);
    EXPECT_EQ((counts[{48, K::Count}]), 10);
    EXPECT_EQ((counts[{48, K::Idle}]), 1);
    EXPECT_EQ(orders::count_text(0), "0");
    EXPECT_EQ(orders::count_text(99), "99");
    // Counts up to 99 are written as digits, and from 100 up to the largest byte value, 255, the
    // text is "E".
    EXPECT_EQ(orders::count_text(100), "E");
    EXPECT_EQ(orders::count_text(255), "E");
}

TEST(OrdersWeapons, PickAWeaponStepItsCountAndSwitchAuto) {
    Smith s(Economy::WEAPONSMITH);
    ASSERT_TRUE(shown(s.h.ui, 46));
    ASSERT_TRUE(s.h.ui.selected && s.h.ui.selected->orders);
    EXPECT_EQ(s.h.click(s.at(orders::RoleKind::Step, {}, 1)), Action(action::Consumed{})) << "nothing picked";
    // The battle axe is not among this race's weapons: it cannot be picked.
    s.h.click(s.at(orders::RoleKind::Product, "GOOD_BATTLEAXE"));
    // A refused pick must leave no entry behind; otherwise the step buttons would order a weapon
    // that this race cannot make.
    EXPECT_FALSE(s.h.ui.order_choices.contains(0));
    const At bow = s.at(orders::RoleKind::Product, "GOOD_BOW");
    s.h.click(bow);
    EXPECT_TRUE(s.h.ui.pressed(bow.first, bow.second));
    const At count = s.at(orders::RoleKind::Count, "GOOD_BOW");
    struct Step {
        std::int8_t step;
        std::string shown;
    };
    // Same limits as for trade amounts: 4 - 5 stops at 0, and after +100 another +1 still shows
    // "E".
    const Step steps[] = {{5, "5"}, {-1, "4"}, {-5, "0"}, {100, "E"}, {1, "E"}, {0, "0"}};
    for (const Step& st : steps) {
        const auto a = s.h.click(s.at(orders::RoleKind::Step, {}, st.step));
        EXPECT_EQ(command_of(a), sim::Command(cmd::ChangeProductOrder{
                                     .player = 0, .weapons = true, .good = Economy::BOW, .change = st.step}));
        s.apply(a);
        EXPECT_EQ(s.text(count), st.shown) << int{st.step};
    }
    // Read before the click, because the expected command holds the opposite of the state at that
    // moment. The button looks pressed again only once the command is applied.
    const bool was = s.w.scene.world.players[0].orders.auto_;
    const auto a = s.h.click(s.at(orders::RoleKind::Auto));
    EXPECT_EQ(command_of(a), sim::Command(cmd::SetWeaponAuto{.player = 0, .on = !was}));
    s.apply(a);
    const At automatic = s.at(orders::RoleKind::Auto);
    EXPECT_EQ(s.h.ui.pressed(automatic.first, automatic.second), !was);
}

TEST(OrdersWeapons, RatioSlidersSetOneRatioEach) {
    Smith s(Economy::WEAPONSMITH);
    const At track = s.at(orders::RoleKind::Ratio, {}, 0, 0, 1);
    const At knob = s.at(orders::RoleKind::RatioKnob, {}, 0, 0, 1);
    const At text = s.at(orders::RoleKind::RatioText, {}, 0, 0, 1);
    const Element& t = s.h.ui.screens[46].elements[track.second];
    const Element& k = s.h.ui.screens[46].elements[knob.second];
    EXPECT_EQ(s.text(text), "50%");
    // The knob travels the track's width less its own, so 50 % puts it at half of that difference.
    EXPECT_FLOAT_EQ(slider::knob_shift(s.h.ui, knob), float(t.width - k.width) * 0.5f);
    const float left = COLUMN + float(t.x);
    const float y = s.h.centre(track).second;
    // A quarter of the way: 25 %, the other ratios as they were.
    const float quarter = left + float(k.width) / 2 + float(t.width - k.width) / 4;
    const auto a = s.h.ui.click(64, quarter, y);
    EXPECT_EQ(command_of(a), sim::Command(cmd::SetWeaponRatio{.player = 0, .ratio = {50, 25, 0, 0}}));
    // The world still holds 50 here, as the command is not applied yet. That nothing is sent shows
    // that the drag compares with the value sent last, not with the world.
    EXPECT_EQ(s.h.ui.drag(quarter), std::nullopt) << "no change, nothing sent";
    s.apply(a);
    EXPECT_EQ(s.text(text), "25%");
    // 50 pixels past the right end counts as the end itself, 100 %. The command carries the full
    // set of ratios, so the first one's 50 has to be repeated unchanged.
    const auto full = s.h.ui.drag(left + float(t.width) + 50);
    EXPECT_EQ(command_of(full), sim::Command(cmd::SetWeaponRatio{.player = 0, .ratio = {50, 100, 0, 0}}));
}

TEST(OrdersWeapons, ARatioShowsItsPercentOnlyWithAWeaponBehindIt) {
    struct Case {
        std::vector<std::uint8_t> weapons;
        std::array<std::string, 3> shown;
    };
    const Case cases[] = {
        {{Economy::SWORD, Economy::BOW, Economy::ARMOR}, {"50%", "50%", "0%"}},
        {{Economy::SWORD}, {"50%", "-", "-"}},
        {{}, {"-", "-", "-"}},
    };
    for (const Case& c : cases) {
        Smith s(Economy::WEAPONSMITH);
        // The fixture has already refreshed with the old rules, so the new weapon list needs
        // another refresh to reach the texts.
        s.w.rules->weapon_products = {c.weapons};
        s.h.ui.update(s.w.scene);
        for (std::uint8_t k = 0; k < 3; ++k)
            EXPECT_EQ(s.text(s.at(orders::RoleKind::RatioText, {}, 0, 0, k)), c.shown[k])
                << c.weapons.size() << " weapons, ratio " << int{k};
    }
    orders::View four;
    // Five items, one more than there are ratios: index 4 is refused because of the ratio count
    // and not for want of an item.
    four.items.resize(5);
    EXPECT_EQ(four.ratio_text(3), "0%");
    EXPECT_EQ(four.ratio_text(4), std::nullopt) << "there are four ratios";
}

TEST(OrdersTools, StepsChangeToolOrders) {
    Smith s(Economy::TOOLSMITH);
    ASSERT_TRUE(shown(s.h.ui, 47));
    s.h.click(s.at(orders::RoleKind::Product, "GOOD_HAMMER"));
    const auto a = s.h.click(s.at(orders::RoleKind::Step, {}, 5));
    // The same command as for weapons, told apart by the weapons flag alone. The axe's count below
    // must stay at 0.
    EXPECT_EQ(command_of(a), sim::Command(cmd::ChangeProductOrder{
                                 .player = 0, .weapons = false, .good = Economy::HAMMER, .change = 5}));
    s.apply(a);
    EXPECT_EQ(s.text(s.at(orders::RoleKind::Count, "GOOD_HAMMER")), "5");
    EXPECT_EQ(s.text(s.at(orders::RoleKind::Count, "GOOD_AXE")), "0");
}

TEST(OrdersSoldiers, SlotsStepAndTheIdleCount) {
    Smith s(Economy::BARRACKS);
    ASSERT_TRUE(shown(s.h.ui, 48));
    for (int k = 0; k < 3; ++k) {
        sim::Vesker v;
        v.id = s.w.scene.world.new_id();
        v.kind = s.w.rules->carrier_kind;
        // The third carrier is hidden, so three carriers give an idle count of 2.
        v.visible = k != 2;
        s.w.scene.world.veskers.push_back(v);
    }
    s.h.ui.update(s.w.scene);
    EXPECT_EQ(s.text(s.at(orders::RoleKind::Idle)), "2") << "visible carriers";
    // Soldiers are picked by slot and have no good name, hence the empty key. Slot 4 is read at
    // the end to show that the order reached slot 3 alone.
    s.h.click(s.at(orders::RoleKind::Product, std::nullopt, 0, 3));
    const auto a = s.h.click(s.at(orders::RoleKind::Step, {}, 100));
    EXPECT_EQ(command_of(a), sim::Command(cmd::ChangeSoldierOrder{.player = 0, .slot = 3, .change = 100}));
    s.apply(a);
    EXPECT_EQ(s.text(s.at(orders::RoleKind::Count, std::nullopt, 0, 3)), "E");
    EXPECT_EQ(s.text(s.at(orders::RoleKind::Count, std::nullopt, 0, 4)), "0");
}

}  // namespace
}  // namespace qx::ui

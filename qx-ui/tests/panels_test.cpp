// The unit panels in the interface: each opened on a world built for it, its controls clicked, the commands
// they give applied by the world, and what the next update shows.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "hud_fixture.hpp"
#include "qx/testkit/sim_rules.hpp"

namespace qx::ui::panels_test {
namespace {

using render::scene::MapScene;
using test::Hud;
using Ids = std::vector<std::uint32_t>;

// These numbers are positions in the name lists that World fills in below. Reordering a list
// without changing them would give a vesker or good the wrong name.
constexpr std::uint8_t CARRIER = 1, SWORDSMAN = 2, BOWMAN = 3, PRIEST = 4, GEOLOGIST = 5, THIEF = 6;
constexpr std::uint8_t LOG = 1, BOARD = 2;
constexpr std::uint8_t HUT = 1;

// A 32 x 32 map of one player of race 0 whose catalog names its veskers, goods and one building kind.
struct World {
    MapScene scene;
    // Shared with the world, so a test can read the same rules that the world applies.
    std::shared_ptr<testkit::SimRules> rules = std::make_shared<testkit::SimRules>();

    World() {
        scene.world = testkit::sim_world(32, 1);
        scene.names.veskers = {"VESKER_NO_VESKER", "VESKER_CARRIER",   "VESKER_SWORDSMAN_01",
                               "VESKER_BOWMAN_02", "VESKER_PRIEST",    "VESKER_GEOLOGIST",
                               "VESKER_THIEF",     "VESKER_WOODCUTTER"};
        scene.names.goods = {"GOOD_NO_GOOD", "GOOD_LOG", "GOOD_BOARD"};
        scene.names.buildings = {"BUILDING_NO_BUILDING", "BUILDING_WOODCUTTERHUT"};
        rules->building_names = scene.names.buildings;
        rules->carrier_kind = CARRIER;
        rules->soldier[SWORDSMAN] = rules->soldier[BOWMAN] = true;
        rules->priest_kind = PRIEST;
        // Only the geologist and the thief can occur here: 20, 21 and 22 lie past the eight names
        // of the catalog and merely fill the other places.
        rules->specialist_kinds = {20, GEOLOGIST, 21, 22, THIEF};
        rules->vesker_class[SWORDSMAN] = 1;
        rules->vesker_class[BOWMAN] = 6;
        rules->add_building(0, HUT).work_radius = 6;
        scene.world.rules = rules;
        scene.world.players[0].mana = 100;
    }
    // The id comes from the world and the vesker goes to the end of the list, so creation order is
    // also list order; the search test depends on this.
    std::uint32_t vesker(std::uint8_t kind, std::uint16_t x, std::uint16_t y) {
        sim::Vesker v;
        v.id = scene.world.new_id();
        v.kind = kind;
        v.pos = {x, y};
        scene.world.veskers.push_back(v);
        return v.id;
    }
    void apply(const sim::Command& c) {
        // The assertion leaves only this function. After a refused command the calling test is
        // marked as failed but runs on.
        const auto result = scene.world.apply(c);
        ASSERT_TRUE(result.has_value()) << "the world refused the command";
    }
};

// The text an element shows now.
std::optional<std::string> shown(const Hud& h, At at) {
    // Only the text is compared, not its colour. Nothing at all means that the element shows no
    // text, which differs from showing an empty one.
    const auto t = h.ui.field_text(at.first, at.second);
    if (!t) return std::nullopt;
    return t->first;
}

bool on_show(const Hud& h, std::size_t screen) {
    for (const Shown& s : h.ui.visible())
        if (s.screen == screen) return true;
    return false;
}

TEST(ArmyPanel, SoldiersPriestsSpellsAndTheirButtons) {
    World w;
    Hud h;
    // The positions matter later: marked[3] is the only priest and marked[0] a swordsman.
    const Ids marked{w.vesker(SWORDSMAN, 5, 5), w.vesker(SWORDSMAN, 6, 5), w.vesker(BOWMAN, 7, 5),
                     w.vesker(PRIEST, 8, 5)};
    w.scene.selected = marked;
    // The panels show what the last update read from the scene, so each change to the world or the
    // selection needs another update before its effect is checked.
    h.ui.update(w.scene);
    ASSERT_TRUE(on_show(h, 45));
    EXPECT_EQ(shown(h, h.by_control(45, 1412)), "2") << "level-1 swordsmen";
    EXPECT_EQ(shown(h, h.by_control(45, 1416)), "1") << "level-2 bowmen";
    EXPECT_EQ(shown(h, h.by_control(45, 1413)), "0");
    EXPECT_EQ(shown(h, h.by_control(45, 1442)), "1") << "priests";
    EXPECT_EQ(shown(h, h.by_control(45, 1448)), "100") << "mana";
    EXPECT_FALSE(on_show(h, 56));

    // The spells window: each spell's cost and how often the mana pays for it.
    const At spells = h.by_control(45, 1444);
    EXPECT_FALSE(h.ui.hidden(spells.first, spells.second)) << "a priest is marked";
    // Opening a window concerns the interface alone, so the click gives no order for the world.
    EXPECT_EQ(h.click(spells), (Action{action::Consumed{}}));
    h.ui.update(w.scene);
    ASSERT_TRUE(on_show(h, 56));
    // The expected cost and number of casts are computed from the world and its rules, so the test
    // does not fix their figures; it only asks that 100 mana pays for at least one cast.
    const std::uint32_t cost = w.scene.world.spell_cost(0, 0);
    EXPECT_EQ(shown(h, h.by_control(56, 948)), std::to_string(cost));
    const auto casts = army::casts(w.rules->magic, 100, cost, w.rules->magic.race(0).costs[0]);
    EXPECT_EQ(shown(h, h.by_control(56, 940)), std::to_string(casts));
    EXPECT_GT(casts, 0u);

    // A spell button picks the spell; the priest that casts it is the application's choice.
    h.click(h.by_control(56, 932));
    EXPECT_TRUE(h.ui.army_mode);
    EXPECT_EQ(h.ui.army_mode_kind, 0);
    const auto priest = army::caster(w.scene, 0, w.scene.selected, 0, 9, 5);
    ASSERT_EQ(priest, marked[3]);
    w.apply(sim::command::CastSpell{0, *priest, 0, {9, 5}});
    h.ui.update(w.scene);
    // Mana and cost are read again from the world, since a cast may change both.
    EXPECT_EQ(shown(h, h.by_control(45, 1448)), std::to_string(w.scene.world.players[0].mana));
    EXPECT_EQ(shown(h, h.by_control(56, 948)), std::to_string(w.scene.world.spell_cost(0, 0)));
    EXPECT_LT(w.scene.world.players[0].mana, 100u) << "the cast was paid";

    // Hold, the moves window and a group.
    const auto hold = h.click(h.by_control(45, 1439));
    ASSERT_TRUE(hold && std::holds_alternative<action::Order>(*hold));
    const sim::Command& command = std::get<action::Order>(*hold).command;
    // The order names all four marked veskers, the priest included.
    EXPECT_EQ(command, sim::Command{(sim::command::Hold{0, marked})});
    w.apply(command);
    h.click(h.by_control(45, 1440));
    h.ui.update(w.scene);
    EXPECT_TRUE(on_show(h, 55));
    EXPECT_FALSE(on_show(h, 56)) << "the moves window closes the spells window";
    // This control stands for group 3, and the click hands that number out as an action of its
    // own.
    EXPECT_EQ(h.click(h.by_control(55, 875)), (Action{action::SelectGroup{3}}));
    h.click(h.by_control(45, 1438));
    EXPECT_TRUE(h.ui.army_pick);

    // Without the priest the spells button goes.
    w.scene.selected = {marked[0]};
    h.ui.update(w.scene);
    EXPECT_TRUE(h.ui.hidden(spells.first, spells.second));
    EXPECT_EQ(shown(h, h.by_control(45, 1442)), "0");
}

TEST(ArmyPanel, SpecialistsAloneAndTheirConversion) {
    World w;
    Hud h;
    // Without a soldier or priest among them, the specialists get screen 44 instead of 45. The
    // carrier is marked too, but none of the counts checked below includes it.
    const Ids marked{w.vesker(GEOLOGIST, 5, 5), w.vesker(THIEF, 6, 5), w.vesker(GEOLOGIST, 7, 5),
                     w.vesker(CARRIER, 8, 5)};
    w.scene.selected = marked;
    h.ui.update(w.scene);
    ASSERT_TRUE(on_show(h, 44));
    EXPECT_FALSE(on_show(h, 45));
    EXPECT_EQ(shown(h, h.by_control(44, 1456)), "2") << "geologists";
    EXPECT_EQ(shown(h, h.by_control(44, 1470)), "1") << "thieves";
    EXPECT_EQ(shown(h, h.by_control(44, 1455)), "0");
    const auto convert = h.click(h.by_control(44, 1467));
    ASSERT_TRUE(convert && std::holds_alternative<action::Order>(*convert));
    // The order passes on the whole selection, the carrier included; the panel does not filter it.
    EXPECT_EQ(std::get<action::Order>(*convert).command,
              sim::Command{(sim::command::ConvertSpecialists{0, marked})});

    // With the carrier alone there is no army state at all, so the panel closes.
    w.scene.selected = {marked[3]};
    h.ui.update(w.scene);
    EXPECT_FALSE(h.ui.army) << "carriers are no army";
    EXPECT_FALSE(on_show(h, 44));
}

TEST(VeskerPanel, CountsTargetsAndTheSearch) {
    World w;
    Hud h;
    // The two geologists are created first and last, which lets the search below tell the newer
    // from the older one.
    const std::uint32_t older = w.vesker(GEOLOGIST, 3, 3);
    w.vesker(CARRIER, 4, 3);
    w.vesker(CARRIER, 5, 3);
    const std::uint32_t newer = w.vesker(GEOLOGIST, 6, 3);
    w.scene.world.players[0].start_beds = 4;
    h.click(h.menu(1));
    // The pointer's cell is needed twice: the search reads it without a check, and the local count
    // takes its sector from it.
    h.ui.cursor_cell = sim::Pos{3, 3};
    h.ui.update(w.scene);
    ASSERT_TRUE(on_show(h, 31));

    const At geologist = h.by_element_id(31, 1778);
    // A row's texts directly follow its button in the screen's element list: the count is one
    // after it, the target two.
    const At count{31, geologist.second + 1}, target{31, geologist.second + 2};
    EXPECT_EQ(h.click(geologist), (Action{action::Consumed{}}));
    EXPECT_EQ(h.ui.vesker_choice.at(31), "VESKER_GEOLOGIST");
    EXPECT_TRUE(h.ui.pressed(geologist.first, geologist.second));
    h.ui.update(w.scene);
    EXPECT_EQ(shown(h, count), "2");
    EXPECT_EQ(shown(h, target), "2") << "no target yet: the count";
    const At carriers = h.by_element_id(31, 1760);
    EXPECT_EQ(shown(h, {31, carriers.second + 1}), "2");
    const At beds = h.by_element_id(31, 1105);
    EXPECT_EQ(shown(h, {31, beds.second + 1}), "4");
    EXPECT_EQ(shown(h, {31, beds.second + 2}), "(4/0)");

    // +5 on the chosen profession: the world raises the target, the panel shows it.
    const auto raise = h.click(h.by_element_id(31, 1732));
    // The action names the profession by text, while the world's command wants its number. The
    // test does that translation by hand and applies the command itself.
    ASSERT_EQ(raise, (Action{action::Target{"VESKER_GEOLOGIST", sim::train_change::Add{5}}}));
    w.apply(sim::command::SetTarget{0, GEOLOGIST, sim::train_change::Add{5}});
    h.ui.update(w.scene);
    // The target is read back from the world, while the count stays 2, as raising a target trains
    // nobody by itself here.
    EXPECT_EQ(shown(h, target), std::to_string(w.scene.world.players[0].targets.at(0).second));
    EXPECT_EQ(shown(h, count), "2");

    // The find buttons: the newest first, then older ones; on screen; in the sector.
    const auto one = h.click(h.by_element_id(31, 1573));
    ASSERT_EQ(one, (Action{action::Find{"VESKER_GEOLOGIST", veskers::Scope::One}}));
    // The box reaches from -1000 to 1000 both ways, wide enough for both geologists to count as on
    // screen.
    const veskers::Place place{-1000, -1000, 1000, 1000, *h.ui.cursor_cell};
    auto found = veskers::find(w.scene, 0, "VESKER_GEOLOGIST", veskers::Scope::One, place, w.scene.selected);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->ids, Ids{newer});
    // The step to an older one depends on the selection passed in: with nothing selected the
    // newest is found, and with the newest selected the one before it.
    w.scene.selected = found->ids;
    found = veskers::find(w.scene, 0, "VESKER_GEOLOGIST", veskers::Scope::One, place, w.scene.selected);
    EXPECT_EQ(found->ids, Ids{older});
    EXPECT_EQ(h.click(h.by_element_id(31, 1581)),
              (Action{action::Find{"VESKER_GEOLOGIST", veskers::Scope::Screen}}));
    // The wider scope returns all matches at once, oldest first, unlike the single search.
    EXPECT_EQ(veskers::find(w.scene, 0, "VESKER_GEOLOGIST", veskers::Scope::Screen, place, {})->ids,
              (Ids{older, newer}));

    // The local switch counts the pointer's sector only; the hut's cells are nobody's.
    h.click(h.by_element_id(31, 2109));
    EXPECT_TRUE(h.ui.vesker_local);
    // Cells 0 to 4 of row 3 become nobody's. The pointer and the older geologist, both at x 3, lie
    // within them; the newer one at x 6 does not, so the local count falls from 2 to 1.
    for (std::uint16_t x = 0; x < 5; ++x)
        w.scene.world.territory[w.scene.world.grid.index(x, 3)] = 0;
    // The cells were written directly, so the version is raised by hand to mark the territory as
    // changed.
    ++w.scene.world.territory_version;
    h.ui.update(w.scene);
    EXPECT_EQ(shown(h, count), "1") << "the newer geologist stands outside the sector";
}

TEST(InfoPanel, TheSelectedWorkshopsSlotsAndCounts) {
    World w;
    Hud h;
    sim::Building hut;
    hut.id = w.scene.world.new_id();
    hut.kind = HUT;
    hut.pos = {10, 10};
    hut.done = true;
    sim::Pile in;
    in.good = LOG;
    in.amount = 3;
    // This flag makes the pile an input; the second pile leaves it at its default and is shown as
    // an output.
    in.input = true;
    sim::Pile out;
    out.good = BOARD;
    out.amount = 7;
    hut.piles = {in, out};
    w.scene.world.buildings.push_back(hut);
    // Selecting only notes the id. The update then looks the building up and fills in the details
    // checked below.
    h.ui.select(hut.id);
    h.ui.update(w.scene);
    ASSERT_TRUE(h.ui.selected);
    EXPECT_EQ(h.ui.selected->screen, 18u);
    ASSERT_TRUE(on_show(h, 18));

    // The slots above the marker hold the inputs, those below the outputs, each with its amount.
    const auto slot_at = [&](bool upper, std::size_t k) {
        for (const auto& [at, image] : h.ui.info_roles.images)
            if (at.first == 18 && image.kind == info::ImageKind::Slot && image.upper == upper &&
                image.index == k)
                return at;
        ADD_FAILURE() << "no slot";
        return At{};
    };
    const At input = slot_at(true, 0), output = slot_at(false, 0);
    // A slot's amount is the element right after its image.
    EXPECT_EQ(shown(h, {18, input.second + 1}), "3");
    EXPECT_EQ(shown(h, {18, output.second + 1}), "7");
    // The hut has a single input pile, so the second input slot shows no text at all, not a zero.
    EXPECT_EQ(shown(h, {18, slot_at(true, 1).second + 1}), std::nullopt) << "an empty slot";
    EXPECT_EQ(h.ui.selected->inputs.front().first, 442) << "the log's icon";
    EXPECT_EQ(h.ui.selected->outputs.front().first, 445) << "the board's icon";

    // Stopping it: the world applies the stop and the button shows it.
    const At stop = h.by_element_id(18, 1515);
    // The action carries the state wanted, true for stopped. The button follows the world, so the
    // command is applied and an update made before its pressed look is checked.
    EXPECT_EQ(h.click(stop), (Action{action::Stop{hut.id, true}}));
    w.apply(sim::command::SetStopped{0, hut.id, true});
    h.ui.update(w.scene);
    EXPECT_TRUE(h.ui.selected->stopped);
    EXPECT_TRUE(h.ui.pressed(stop.first, stop.second));
}

}  // namespace
}  // namespace qx::ui::panels_test

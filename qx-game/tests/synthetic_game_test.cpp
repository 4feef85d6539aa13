// The test kit's synthetic game as a newcomer meets it: every screen of the menu and of the interface says
// what its buttons do, by a word or a symbol, and every text the screens ask for is there; its missions and
// tutorials, left alone, lose nothing.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include <fmt/format.h>

#include "qx/assets/catalog.hpp"
#include "qx/front/frontend.hpp"
#include "qx/game/app.hpp"
#include "qx/game/game_start.hpp"
#include "qx/render/scene.hpp"
#include "qx/script/lib.hpp"
#include "qx/sim/world.hpp"
#include "qx/testkit/fixtures.hpp"
#include "qx/testkit/hud_gui.hpp"
#include "qx/testkit/map_writer.hpp"
#include "qx/testkit/menu_screens.hpp"
#include "qx/testkit/synthetic_game.hpp"
#include "qx/ui/gui.hpp"
#include "qx/ui/ui.hpp"
// The texts the interface and the menu name, to check that the kit holds each of them.
#include "../../qx-front/src/ids.hpp"
#include "../../qx-ui/src/ids.hpp"

namespace qx::game {
namespace {

namespace tk = qx::testkit;

class SyntheticGameScreens : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = new tk::TempDir;
        tk::DataFolderBuilder folder;
        game_ = tk::add_synthetic_game(folder, {.legible = true});
        tk::add_synthetic_hud(folder);
        folder.write(dir_->path());
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    assets::Installation open() const {
        auto inst = assets::Installation::open_with_hd(dir_->path(), assets::HdSource::off());
        EXPECT_TRUE(inst);
        return std::move(*inst);
    }
    static tk::TempDir* dir_;
    static inline tk::SyntheticGame game_;
};
tk::TempDir* SyntheticGameScreens::dir_ = nullptr;

class SyntheticGameCampaign : public SyntheticGameScreens {
  protected:
    tk::ScopedMapKey key;
};
class SyntheticGameTutorials : public SyntheticGameCampaign {};

// Menu images that are bare frames: a button there needs its word from the menu.
bool bare_menu_image(std::uint16_t image) {
    namespace img = tk::menu_image;
    return image == 0 || image == img::BUTTON || image == img::BUTTON_DOWN || image == img::SMALL ||
           image == img::SMALL_DOWN || image == img::CHECK || image == img::CHECK_DOWN || image == img::ROW;
}

TEST_F(SyntheticGameScreens, EveryMenuButtonIsLabelledAndEveryTextIsThere) {
    const assets::Installation inst = open();
    auto set = assets::catalog::gui_set(inst, "Startscreens");
    auto texts = assets::catalog::texts(inst, 1);
    ASSERT_TRUE(set && texts);
    namespace sc = front::screen;
    const unsigned screens[] = {sc::MAIN,     sc::MULTIPLAYER, sc::LOAD,      sc::SINGLE,
                                sc::CAMPAIGN, sc::DARK,        sc::TUTORIALS, sc::SETUP};
    for (const unsigned n : screens) {
        front::Frontend f(set->first, *texts, {}, {});
        f.screen = n;
        const formats::Screen* screen = f.current();
        ASSERT_NE(screen, nullptr) << n;
        std::vector<std::pair<const formats::Element*, front::Shown>> shown;
        for (const formats::Element& e : screen->elements)
            shown.emplace_back(&e, f.show(e));
        for (const auto& [e, s] : shown) {
            if (!s.visible) continue;
            const std::string where = fmt::format("screen {}, element {}", n, e->id);
            // A text the screen asks for is in the table: a missing one shows as nothing.
            if (s.text) {
                EXPECT_FALSE(s.text->empty()) << where;
            }
            const std::uint16_t tip = s.tooltip.value_or(e->picture);
            if (tip != 0 && tip != 0xFFFF) {
                EXPECT_FALSE(f.text(tip).empty()) << where << ", tooltip " << tip;
                EXPECT_NE(f.text(tip), "Null") << where;
            }
            const bool clickable = e->kind == formats::element_kind::PLAIN ||
                                   e->kind == formats::element_kind::TEXT_BUTTON ||
                                   e->kind == formats::element_kind::LIST;
            if (!clickable || (s.text && !s.text->empty()) || !bare_menu_image(s.image)) continue;
            // A bare check box is labelled by the text right beside it.
            bool beside = false;
            for (const auto& [o, t] : shown)
                beside |= e->kind == formats::element_kind::LIST && t.visible && t.text && !t.text->empty() &&
                          o->x >= e->x + e->width && o->x <= e->x + e->width + 12 &&
                          o->y < e->y + e->height && e->y < o->y + o->height;
            EXPECT_TRUE(beside) << where << " shows neither a word nor a symbol";
        }
    }
}

TEST_F(SyntheticGameScreens, EveryInterfaceButtonHasAPictureOfItsOwnAndEveryTextIsThere) {
    const assets::Installation inst = open();
    const tk::HudGui gui = tk::hud_gui();
    for (const std::string_view race : {"Romans", "Vikings"}) {
        auto set = assets::catalog::gui_set(inst, race);
        auto texts = assets::catalog::texts(inst, 1);
        ASSERT_TRUE(set && texts);
        ui::Ui face = ui::Ui::make(std::move(set->first.screens), std::move(*texts));
        std::size_t buttons = 0;
        for (std::size_t s = 0; s < face.screens.size(); ++s) {
            const std::vector<formats::Element>& els = face.screens[s].elements;
            for (std::size_t i = 0; i < els.size(); ++i) {
                const formats::Element& e = els[i];
                const std::string where =
                    fmt::format("{}: screen {}, element {} (control {})", race, s, i, e.id);
                if (const std::uint16_t tip = ui::tooltip_id(e); tip != 0) {
                    const auto t = face.usable(tip);
                    EXPECT_TRUE(t) << where << ", tooltip " << tip;
                    if (t) {
                        EXPECT_NE(*t, "Null") << where;
                    }
                }
                const bool button = e.kind == ui::kind::BUTTON || e.kind == ui::kind::BUILD;
                if ((button || e.kind == ui::kind::ICON) && ui::element_id(e) != 0) {
                    EXPECT_TRUE(face.usable(ui::element_id(e))) << where << ", text " << ui::element_id(e);
                }
                if (!button || e.image == 0) continue;
                ++buttons;
                if (e.image < tk::HUD_FIRST_IMAGE) continue;  // the classic pictures: goods and vehicles
                ASSERT_LT(e.image - tk::HUD_FIRST_IMAGE, gui.images.size()) << where;
                EXPECT_FALSE(tk::bare(gui.images[e.image - tk::HUD_FIRST_IMAGE]))
                    << where << " is a bare frame";
            }
        }
        EXPECT_GT(buttons, 200u) << race;
        // The options page labels its open-messages switch, and the single-player screen's heading keeps
        // its own text under the same number the options page names a control by.
        EXPECT_EQ(face.usable(896).value_or(""), "Meldungen öffnen");
        EXPECT_EQ(face.usable(888).value_or(""), "Schwierigkeit der Kampagne");
    }
}

// Every text the program shows by its number is in the table: one missing shows as an empty row or label.
TEST_F(SyntheticGameScreens, EveryTextTheProgramShowsIsThere) {
    namespace ut = ui::text;
    namespace ft = front::text;
    struct Group {
        const char* what;
        std::vector<std::uint16_t> ids;
    };
    const std::vector<Group> groups{
        {"the interface's",
         {ut::GOAL_TITLE, ut::FLEET_TITLE, ut::ARMY_TITLE, ut::SPECIALISTS_TITLE, ut::OPTIONS_FIXED_LABEL,
          ut::HD_LABEL_ON, ut::HD_LABEL_OFF, ut::STATISTIC_PLAYER, ut::DEMOLISH_TITLE, ut::DEMOLISH_QUESTION,
          ut::DEMOLISH_CRITICAL, ut::QUIT_QUESTION, ut::ECONOMY_TITLE, 919 /* the microphone's label */}},
        {"the menu's",
         {ft::ERROR_TITLE,
          ft::NOTICE_TITLE,
          ft::START_TITLE,
          ft::NOT_OFFERED,
          ft::MAP_MISSING,
          ft::MAP_DIFFERS,
          ft::NO_CONNECTION,
          ft::NO_HOST,
          ft::SAVE_UNREADABLE,
          ft::SINGLE_PLAYER,
          ft::MULTIPLAYER,
          ft::QUIT,
          ft::LOAD,
          ft::TUTORIALS,
          ft::MULTIPLAYER_TITLE,
          ft::DIFFICULTY,
          ft::CAMPAIGNS_TITLE,
          ft::DARK_TITLE,
          ft::BRIEFING_TITLE,
          ft::LAN_LABEL_A,
          ft::LAN_LABEL_B,
          ft::SEARCH,
          ft::HOST,
          ft::NO_GAMES,
          ft::MAPS,
          ft::PLAYERS,
          ft::TEAMS,
          ft::SETUP_TITLE,
          ft::MODE,
          ft::RESOURCES,
          ft::PREVIEW,
          ft::TROJANS,
          ft::OPEN_SLOT,
          ft::COMPUTER,
          ft::CHAT,
          ft::READY,
          ft::SAVE_NAME,
          ft::SAVE_TIME,
          ft::STATISTICS_HEADING,
          ft::GAME,
          ft::LENGTH,
          ft::CLOSE,
          ft::SHOW_GROUP_B,
          ft::SHOW_GROUP_A,
          ft::PLAYER}},
        // The saved line, the save reminder, the game's end, its countdown and the failed load.
        {"the program's", {1957, 445, 1934, 2254, 2255, 2257, 2431, 2488}},
        // Missing tools, attacks, an unmanned or conquered fort, a founding cart or a vehicle short of
        // people or goods, idle workers, vehicles the yard released and the geologists' finds.
        {"the world's messages",
         {ut::TOOL_MISSING_BOW,
          2453,
          2454,
          2455,
          2456,
          2457,
          2458,
          ut::TOOL_MISSING_SHOVEL,
          ut::BUILDING_ATTACKED,
          ut::UNIT_ATTACKED,
          ut::UNMANNED,
          2462,
          2463,
          2464,
          2465,
          2466,
          2467,
          ut::MINE_IDLE,
          2528,
          ut::NO_STONE,
          ut::NO_TREES,
          1910,
          1925,
          1963,
          1919,
          1920,
          1921,
          1922,
          1923,
          1935,
          1936,
          1937,
          1938,
          1939}},
    };
    const assets::Installation inst = open();
    auto set = assets::catalog::gui_set(inst, "Romans");
    auto texts = assets::catalog::texts(inst, 1);
    ASSERT_TRUE(set && texts);
    const ui::Ui face = ui::Ui::make(std::move(set->first.screens), std::move(*texts));
    for (const Group& g : groups) {
        for (const std::uint16_t id : g.ids) {
            const auto t = face.usable(id);
            EXPECT_TRUE(t && *t != "Null") << g.what << " text " << id;
        }
    }
}

// Every message the program raises by number says in the kit's text table what raised it: a wrong text
// there tells the player of something that did not happen.
TEST_F(SyntheticGameScreens, EveryMessageSaysWhatRaisedIt) {
    namespace ut = ui::text;
    struct Case {
        std::uint16_t id;
        const char* event;
        const char* text;
    };
    const Case cases[] = {
        {ut::TOOL_MISSING_BOW, "a recruit waits for a bow", "Es fehlt ein Bogen."},
        {ut::TOOL_MISSING_FIRST, "a worker waits for an axe", "Es fehlt eine Axt."},
        {2454, "a worker waits for a hammer", "Es fehlt ein Hammer."},
        {2455, "a worker waits for a pickaxe", "Es fehlt eine Spitzhacke."},
        {2456, "a worker waits for a rod", "Es fehlt eine Angel."},
        {2457, "a worker waits for a saw", "Es fehlt eine Säge."},
        {ut::TOOL_MISSING_LAST, "a worker waits for a scythe", "Es fehlt eine Sense."},
        {ut::TOOL_MISSING_SHOVEL, "a worker waits for a shovel", "Es fehlt eine Schaufel."},
        {ut::BUILDING_ATTACKED, "an enemy strikes a building", "Ein Gebäude wird angegriffen!"},
        {ut::UNIT_ATTACKED, "an enemy strikes one of the player's people", "Deine Leute werden angegriffen!"},
        {ut::UNMANNED, "a finished fort stays empty", "Ein Turm ist nicht besetzt."},
        {2462, "an enemy conquers a fort", "Ein Turm wurde erobert."},
        {2463, "a founding cart finds no carrier", "Dem Gründungswagen fehlt ein Träger."},
        {2464, "a founding cart is sent without hammers", "Für die Gründung fehlen Hämmer."},
        {2465, "a founding cart finds no pioneer", "Dem Gründungswagen fehlt ein Pionier."},
        {2466, "a founding cart is sent without boards", "Für die Gründung fehlen Bretter."},
        {2467, "a founding cart is sent without stone", "Für die Gründung fehlen Steine."},
        {2528, "a cart has no donkey", "Dem Wagen fehlt ein Esel."},
        {ut::MINE_IDLE, "a mine's last sixteen rolls found nothing", "Die Mine findet nichts mehr."},
        {ut::NO_STONE, "a stonecutter finds no stone", "Der Steinmetz findet keine Steine."},
        {ut::NO_TREES, "a woodcutter finds no trees", "Der Holzfäller findet keine Bäume."},
        {1910, "the yard releases a war machine or a cart", "Ein Fahrzeug ist fertig."},
        {1925, "the yard releases a trade ship", "Ein Handelsschiff ist fertig."},
        {1963, "the yard releases a warship", "Ein Kriegsschiff ist fertig."},
        {ut::GEOLOGIST_FIRST, "a geologist's lone find", "Der Geologe hat einen Bodenschatz gefunden."},
        {1923, "a geologist's lone find", "Der Geologe hat einen Bodenschatz gefunden."},
        {1935, "a geologist's field of signs", "Der Geologe hat ein reiches Vorkommen gefunden."},
        {ut::GEOLOGIST_LAST, "a geologist's field of signs",
         "Der Geologe hat ein reiches Vorkommen gefunden."},
        {1957, "the game was saved", "Das Spiel wurde gespeichert."},
        {445, "the reminder to save", "Denk daran, das Spiel zu speichern."},
        {1934, "the game ended", "Das Spiel ist zu Ende."},
        {2254, "the local player lost", "Du hast verloren."},
        {2255, "the local player's team won", "Du hast gewonnen!"},
        {2257, "another player lost", "%s ist ausgeschieden."},
        {2431, "an economy game ends in so many minutes", "Das Spiel endet in %u Minuten."},
    };
    const assets::Installation inst = open();
    auto set = assets::catalog::gui_set(inst, "Romans");
    auto texts = assets::catalog::texts(inst, 1);
    ASSERT_TRUE(set && texts);
    const ui::Ui face = ui::Ui::make(std::move(set->first.screens), std::move(*texts));
    for (const Case& c : cases)
        EXPECT_EQ(face.usable(c.id).value_or(""), c.text) << c.id << ": " << c.event;
}

// The vesker pages and the player list hold what the interface draws on them.
TEST_F(SyntheticGameScreens, TheVeskerPagesAndThePlayerListHaveTheirElements) {
    const tk::HudGui gui = tk::hud_gui();
    for (const std::size_t s : {29u, 30u, 31u, 32u}) {
        std::size_t choose = 0;
        for (const formats::Element& e : gui.set.screens[s].elements)
            choose += e.kind == ui::kind::BUTTON && ui::element_id(e) != 0;
        EXPECT_GE(choose, 2u) << "vesker page " << s;
    }
    std::set<std::uint16_t> controls;
    for (const formats::Element& e : gui.set.screens[58].elements)
        controls.insert(e.id);
    for (const std::uint16_t id : std::initializer_list<std::uint16_t>{570, 577, 579, 586, 587, 588, 589})
        EXPECT_TRUE(controls.contains(id)) << "player list control " << id;
}

// Every campaign mission and tutorial started as the menu starts it at the higher difficulty (on the one
// start path: its script attached, the transport orders given, the computer players on) and left alone for
// 20,000 ticks: nothing is lost without a player's order. The forts hold their garrisons from the start, the
// colonies lie apart and the vehicles the script adds stand where their own hunt finds no enemy, so every
// building of the start keeps its owner and nobody destroys or conquers a building. Missions whose map, kind
// and script are the same play the same game, so each such game is played once; the campaign's and the
// tutorials' games are suites of their own, so that the test runner plays them side by side.
void nothing_is_lost_while_nobody_plays(const assets::Installation& inst,
                                        const std::vector<std::string>& paths) {
    constexpr std::uint64_t TICKS = 20000;
    std::set<std::string> played;
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        sim::Setup setup;
        setup.difficulty = 1;
        std::string script_lines;
        auto scene =
            new_game(inst, path, setup, {}, Seat{}, [&](std::string_view line) { script_lines += line; });
        ASSERT_TRUE(scene) << scene.error().to_string();
        sim::World& w = scene->world;
        const script::GameKind kind = script::GameKind::of_path(path);
        const auto disk = inst.disk_path(path);
        ASSERT_TRUE(disk);
        const tk::ByteVec bytes = tk::read_file(*disk);
        const std::string game =
            fmt::format("{}|{}|{}", int{kind.value}, script_lines, std::string(bytes.begin(), bytes.end()));
        if (!played.insert(game).second) continue;
        std::vector<std::pair<std::uint32_t, std::uint8_t>> start;
        for (const sim::Building& b : w.buildings)
            start.emplace_back(b.id, b.player);
        ASSERT_EQ(start.size(), 10u);
        for (std::uint64_t t = 0; t < TICKS; ++t)
            w.step();
        for (const auto& [id, player] : start) {
            const auto i = w.building_index(id);
            EXPECT_TRUE(i && w.buildings[*i].player == player)
                << "player " << int{player} << " lost building " << id << " by tick " << w.tick;
        }
        for (std::size_t p = 0; p < w.players.size(); ++p) {
            EXPECT_EQ(w.players[p].destroyed, 0u) << "player " << p << " destroyed buildings";
            EXPECT_EQ(w.players[p].conquered, 0u) << "player " << p << " conquered forts";
        }
    }
    EXPECT_EQ(played.size(), 1u) << "the missions of one kind share their map and script";
}

std::vector<std::string> missions_under(const std::vector<std::string>& missions, std::string_view folder) {
    std::vector<std::string> out;
    for (const std::string& m : missions)
        if (m.starts_with(folder)) out.push_back(m);
    return out;
}

TEST_F(SyntheticGameCampaign, NoMissionLosesABuildingWhileNobodyPlays) {
    ASSERT_EQ(game_.missions.size(), 9u);
    const std::vector<std::string> campaign = missions_under(game_.missions, "map/campaign/");
    ASSERT_EQ(campaign.size(), 6u);
    nothing_is_lost_while_nobody_plays(open(), campaign);
}

TEST_F(SyntheticGameTutorials, NoTutorialLosesABuildingWhileNobodyPlays) {
    const std::vector<std::string> tutorials = missions_under(game_.missions, "map/tutorial/");
    ASSERT_EQ(tutorials.size(), 3u);
    nothing_is_lost_while_nobody_plays(open(), tutorials);
}

}  // namespace
}  // namespace qx::game

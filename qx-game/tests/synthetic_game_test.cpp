// The test kit's synthetic game as a newcomer meets it: every screen of the menu and of the interface says
// what its buttons do, by a word or a symbol, and every text the screens ask for is there.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include <fmt/format.h>

#include "qx/assets/catalog.hpp"
#include "qx/front/frontend.hpp"
#include "qx/testkit/fixtures.hpp"
#include "qx/testkit/hud_gui.hpp"
#include "qx/testkit/menu_screens.hpp"
#include "qx/testkit/synthetic_game.hpp"
#include "qx/ui/gui.hpp"
#include "qx/ui/ui.hpp"

namespace qx::game {
namespace {

namespace tk = qx::testkit;

class SyntheticGameScreens : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = new tk::TempDir;
        tk::DataFolderBuilder folder;
        tk::add_synthetic_game(folder, {.legible = true});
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
};
tk::TempDir* SyntheticGameScreens::dir_ = nullptr;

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

}  // namespace
}  // namespace qx::game

/*
 * Draws a few prepared UI states and compares the complete quad lists with text files, so that any
 * moved, missing or additional quad is caught. Each case sets up a fresh Hud, `listed` draws it
 * through a recording fake and writes one line per quad, and the test compares that text with the
 * file named after the case.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "hud_fixture.hpp"
#include "qx/testkit/sim_rules.hpp"
#include "qx/testkit/ui_gpu_fake.hpp"

// Whole quad lists of a few screens compared with the lists kept in tests/golden/. A change of the drawing
// shows as a line diff; QX_UPDATE_GOLDEN=1 writes the lists anew (review the diff before committing).
namespace qx::ui {
namespace {

using test::Hud;

std::filesystem::path golden_dir() {
    // The directory comes from a macro, so it is fixed when the test is compiled and does not
    // depend on where it is run.
    return QX_UI_GOLDEN_DIR;
}

// Every quad as "what @x,y", in drawing order.
std::string listed(const Hud& h, Ui& face) {
    std::map<std::uint16_t, std::pair<std::uint16_t, std::uint16_t>> frames;
    for (std::size_t k = 0; k < h.gui.images.size(); ++k)
        frames[static_cast<std::uint16_t>(testkit::HUD_FIRST_IMAGE + k)] = {h.gui.images[k].width,
                                                                            h.gui.images[k].height};
    // A new fake for each listing, with a font so that texts appear in the list too. The lines
    // carry the fake's descriptions instead of bare image ids.
    testkit::RecordingUiGpu gpu(frames, true);
    std::string out;
    for (const UiQuad& q : face.quads(gpu))
        out += fmt::format("{} @{},{}\n", gpu.images.at(q.image), q.x, q.y);
    return out;
}

// The name serves both as the trace in failures and as the file name without ".txt", so renaming a
// case means renaming its file.
struct GoldenCase {
    std::string name;
    std::function<void(Hud&)> set_up;
};

// A finished workshop with logs in and boards out, selected.
void select_workshop(Hud& h) {
    // Built once and kept for the rest of the run, so the scene outlives every Hud that is shown
    // it and the building keeps the same id.
    static render::scene::MapScene scene = [] {
        render::scene::MapScene s;
        s.world = testkit::sim_world(32, 1);
        s.names.goods = {"GOOD_NO_GOOD", "GOOD_LOG", "GOOD_BOARD"};
        s.names.buildings = {"BUILDING_NO_BUILDING", "BUILDING_WOODCUTTERHUT"};
        auto rules = std::make_shared<testkit::SimRules>();
        rules->building_names = s.names.buildings;
        rules->add_building(0, 1).work_radius = 6;
        s.world.rules = rules;
        sim::Building hut;
        hut.id = s.world.new_id();
        hut.kind = 1;
        hut.pos = {10, 10};
        hut.done = true;
        // Three logs in the input pile and seven boards in a pile without the input flag, so both
        // sides of the panel have something to show.
        hut.piles = {{.good = 1, .input = true, .amount = 3}, {.good = 2, .amount = 7}};
        s.world.buildings.push_back(hut);
        return s;
    }();
    // Selecting passes just the id; `update` then hands over the scene in which that id is found.
    h.ui.select(scene.world.buildings.front().id);
    h.ui.update(scene);
}

const GoldenCase GOLDEN_CASES[] = {
    {"building_info", select_workshop},
    {"build_menu",
     [](Hud& h) {
         h.ui.built_counts["BUILDING_SAWMILL"] = {2, 1};
         h.ui.build_costs["BUILDING_SAWMILL"] = {4, 2, 0};
     }},
    {"message_window",
     [](Hud& h) {
         // The three messages cover different drawing paths: one in the default colour, one with
         // its own colour and a text too long for a line, and one of another category.
         h.ui.log_open = true;
         h.ui.log.push({"Ein Holzfäller ist fertig.", std::nullopt, 3, 4, 18});
         h.ui.log.push(
             {"Gruß an alle: eine lange Zeile, die in zwei Zeilen umbrochen werden muss, weil sie "
              "nicht in das Fenster passt.",
              std::array<std::uint8_t, 3>{200, 40, 40}, 0, 0, 0});
         h.ui.log.push({"Der Feind greift an!", std::nullopt, 9, 9, 8});
     }},
    {"tooltip",
     [](Hud& h) {
         const auto& b = *std::ranges::find(h.gui.build_buttons, 1064, &testkit::HudBuildButton::tooltip);
         h.ui.hover(h.centre({b.screen, b.element}));
         // Set after the hover, so the tooltip stays chosen while its place no longer depends on
         // where the button lies.
         h.ui.pointer = std::pair{300.0f, 400.0f};
     }},
};

TEST(HudGolden, QuadListsOfScreensMatchTheKeptLists) {
    // Only the variable's presence counts: QX_UPDATE_GOLDEN=0 switches updating on as well.
    const bool update = std::getenv("QX_UPDATE_GOLDEN") != nullptr;
    for (const GoldenCase& c : GOLDEN_CASES) {
        SCOPED_TRACE(c.name);
        Hud h;
        c.set_up(h);
        const std::string now = listed(h, h.ui);
        // Checked before the update branch, so an empty drawing is never written out as the
        // expected list.
        ASSERT_FALSE(now.empty());
        const std::filesystem::path path = golden_dir() / (c.name + ".txt");
        if (update) {
            // Binary here and when reading, so that line ends stay "\n" on platforms that would
            // translate them and the sizes compared below agree.
            std::ofstream(path, std::ios::binary) << now;
            continue;
        }
        std::ifstream in(path, std::ios::binary);
        ASSERT_TRUE(in) << path << " is missing: run with QX_UPDATE_GOLDEN=1";
        std::stringstream kept;
        kept << in.rdbuf();
        // Line by line, so that a failure names the first differing quad.
        std::istringstream a(kept.str()), b(now);
        std::string la, lb;
        std::size_t line = 1;
        // Stops at the end of the shorter list. A list that merely has extra quads at its end
        // passes this loop.
        for (; std::getline(a, la) && std::getline(b, lb); ++line)
            ASSERT_EQ(lb, la) << path << ":" << line;
        // Catches those extra lines: with 3 kept lines and 5 new ones the loop ends with `line` at
        // 4, the first line that only one list has.
        EXPECT_EQ(kept.str().size(), now.size()) << path << ": the lists differ in length from line " << line;
    }
}

}  // namespace
}  // namespace qx::ui

/*
 * Runs the UI against a recording fake GPU and checks what it would draw. A Hud fixture is put
 * into some state, its UI returns a quad list, and `described` turns each quad into a line such as
 * "frame 12 @x,y" that the tests search for. Image ids mean something only to the fake that handed
 * them out, so quads and descriptions must come from the same one. Word wrapping, clock texts and
 * hovering are tested here too, directly on their return values.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "hud_fixture.hpp"
#include "qx/testkit/ui_gpu_fake.hpp"

namespace qx::ui {
namespace {

using test::Hud;

// The fake renderer knowing every image of the test kit's screens.
testkit::RecordingUiGpu fake_for(const testkit::HudGui& gui, bool font = true) {
    // Sizes by image id: the fixture's image k is registered under HUD_FIRST_IMAGE + k, the id by
    // which screens and elements refer to it.
    std::map<std::uint16_t, std::pair<std::uint16_t, std::uint16_t>> frames;
    for (std::size_t k = 0; k < gui.images.size(); ++k)
        frames[static_cast<std::uint16_t>(testkit::HUD_FIRST_IMAGE + k)] = {gui.images[k].width,
                                                                            gui.images[k].height};
    // These three ids get a fixed 20 x 20 size, whatever the loop above gave them.
    for (const std::uint16_t id : {std::uint16_t{158}, std::uint16_t{159}, std::uint16_t{430}})
        frames[id] = {20, 20};
    return testkit::RecordingUiGpu(frames, font);
}

// What each quad shows, with its place.
std::vector<std::string> described(const std::vector<UiQuad>& quads, const testkit::RecordingUiGpu& gpu) {
    std::vector<std::string> out;
    // The position is printed as the UI computed it, so a quad half a pixel off gives another text
    // and no longer matches an expected line.
    for (const UiQuad& q : quads)
        out.push_back(fmt::format("{} @{},{}", gpu.images.at(q.image), q.x, q.y));
    return out;
}

// Matches the whole line, position included; tests that don't care about the place use
// `starts_with` instead.
bool has(const std::vector<std::string>& lines, const std::string& line) {
    return std::ranges::find(lines, line) != lines.end();
}

TEST(Wrap, WordsSpacesAndParagraphs) {
    // Measures 6 per byte, not per character: an umlaut in UTF-8 counts 12. Expected breaks have
    // to be worked out from byte lengths.
    const auto bytes = [](std::string_view s) { return 6.0f * float(s.size()); };
    struct Case {
        std::string text;
        float width;
        std::vector<std::string> lines;
    };
    // "ein zwei" is 8 bytes, so 48 wide: it breaks at width 40 and fits at 60, where the full 78
    // does not. A word wider than the line (21 letters, 126 against 30) stays whole on its own
    // line. Both a real newline and a backslash followed by n end a paragraph, and a trailing
    // newline leaves an empty last line. The literals are split after the \x escapes because a
    // following letter such as "e" or "b" would be read as another hex digit.
    const Case table[] = {
        {"", 100, {""}},
        {"ein zwei drei", 40, {"ein", "zwei", "drei"}},
        {"ein zwei drei", 60, {"ein zwei", "drei"}},
        {"ein   \t zwei", 200, {"ein zwei"}},
        {"a\\nb", 100, {"a", "b"}},
        {"a\nb\n", 100, {"a", "b", ""}},
        {"Donaudampfschifffahrt x", 30, {"Donaudampfschifffahrt", "x"}},
        {"\xc3\xa4u\xc3\x9f"
         "ere Gr\xc3\xb6\xc3\x9f"
         "e",
         60,
         {"\xc3\xa4u\xc3\x9f"
          "ere",
          "Gr\xc3\xb6\xc3\x9f"
          "e"}},
        {"a\xc2\xa0"
         "b",
         100,
         {"a b"}},
        {"   ", 100, {""}},
    };
    for (const Case& c : table)
        EXPECT_EQ(wrap(c.text, c.width, bytes), c.lines) << c.text;
    // The first word of a paragraph is never measured.
    int measured = 0;
    // The callback counts its own calls. Width 1 is too narrow for any word, yet the first one has
    // no earlier line to stay on, so its width can't change the result.
    wrap("solo", 1, [&](std::string_view) { return float(++measured); });
    EXPECT_EQ(measured, 0);
}

TEST(Wrap, ClockTexts) {
    // The values fit 71 ms a tick with the fraction of a second cut off: 2'535 ticks are 179.985 s
    // and show 02:59, not 03:00. 50'705 ticks are 3600.055 s, the first tick past the full hour.
    const std::pair<std::uint64_t, std::string> table[] = {
        {0, "00:00:00"}, {50'705, "01:00:00"}, {2'535, "00:02:59"}, {1'000'000, "19:43:20"}};
    for (const auto& [ticks, text] : table)
        EXPECT_EQ(clock_text(ticks), text) << ticks;
}

TEST(HudDrawing, ScreensInOrderWithTheirElements) {
    Hud h;
    auto gpu = fake_for(h.gui);
    const auto lines = described(h.ui.quads(gpu), gpu);
    ASSERT_FALSE(lines.empty());
    // Backgrounds in the order of `visible`: the status column, the tabs, the build page, the bar, the main
    // bar.
    std::vector<std::string> backgrounds;
    // The expected lines are built from `visible` itself, so the test checks the drawing order
    // against the UI's own list and holds no fixed coordinates.
    for (const Shown& s : h.ui.visible())
        backgrounds.push_back(fmt::format("frame {} @{},{}", h.ui.screens[s.screen].background, s.x, s.y));
    // Where the next search starts. Because each search begins at the previous match, a background
    // drawn too early is not found and the test fails.
    std::size_t at = 0;
    for (const std::string& b : backgrounds) {
        const auto it = std::find(lines.begin() + static_cast<std::ptrdiff_t>(at), lines.end(), b);
        ASSERT_NE(it, lines.end()) << b;
        at = static_cast<std::size_t>(it - lines.begin());
    }
    EXPECT_EQ(lines.back().substr(0, 5), "frame") << "screen 0's last element";
    // The open menu's button shows its pressed image, the others their own.
    const Element& open = h.ui.screens[0].elements[h.ui.menu_buttons()[0]];
    const Element& shut = h.ui.screens[0].elements[h.ui.menu_buttons()[1]];
    EXPECT_TRUE(has(lines, fmt::format("frame {} @{},{}", open.pressed_image, open.x, open.y)));
    EXPECT_TRUE(has(lines, fmt::format("frame {} @{},{}", shut.image, shut.x, shut.y)));
    // The fourth minimap switch is off: its plain image.
    const Element& fourth = h.ui.screens[0].elements[h.by_element_id(0, 1882).second];
    EXPECT_TRUE(has(lines, fmt::format("frame {} @{},{}", fourth.image, fourth.x, fourth.y)));
}

TEST(HudDrawing, BuildCountsAndCostsBesideTheButtons) {
    Hud h;
    h.ui.built_counts["BUILDING_SAWMILL"] = {1, 0};
    h.ui.build_costs["BUILDING_SAWMILL"] = {4, 2, 0};
    auto gpu = fake_for(h.gui);
    // Buttons are found by their tooltip's text id; 1064 is the sawmill's. The result is
    // dereferenced at once, so the fixture must have such a button.
    const auto& b = *std::ranges::find(h.gui.build_buttons, 1064, &testkit::HudBuildButton::tooltip);
    // The element right after a build button is the field for its count, so the layout's element
    // order matters here.
    const Element& built = h.ui.screens[b.screen].elements[b.element + 1];
    h.ui.placing = placing_for("BUILDING_SAWMILL");
    const auto lines = described(h.ui.quads(gpu), gpu);
    // "1" is 6 x 14: left-aligned, centred in its 14-pixel height.
    EXPECT_TRUE(has(lines, fmt::format("text 1 12 #f4ecd6 @{},{}", built.x, 240 + built.y)));
    // The status column below the build page shows its own figures, zeros among them.
    const auto on_page = [](const std::string& l) {
        // The comma is searched from the '@' onwards because a line may hold commas before it, as
        // colours do. `stoi` stops at the first character that is no digit, so a fractional y is
        // cut to whole pixels. Lines at y 600 or below belong to the status column and don't
        // count.
        const auto at = l.find('@');
        return at != std::string::npos && std::stoi(l.substr(l.find(',', at) + 1)) < 600;
    };
    // The second built count and the third cost are both 0 and must leave no text in this colour
    // on the page, rather than a drawn "0".
    EXPECT_EQ(
        std::ranges::count_if(
            lines, [&](const std::string& l) { return l.starts_with("text 0 12 #f4ecd6") && on_page(l); }),
        0)
        << "no count of 0";
    // Costs have a colour of their own, which tells this 4 from a count. The place is the page's
    // offset 240 plus 322, so y 562.
    EXPECT_TRUE(has(lines, fmt::format("text 4 12 #ffe8aa @{},{}", 34, 240 + 322)));
    EXPECT_TRUE(std::ranges::any_of(lines, [](const std::string& l) { return l.starts_with("text 2 12 "); }));
}

TEST(HudDrawing, ClickMarksShrinkAndFade) {
    Hud h;
    auto gpu = fake_for(h.gui);
    // Draws a single mark of the given age and returns its rings without their places. Assigning
    // the whole list replaces the mark of the previous call, so ages don't mix.
    const auto rings = [&](float age) {
        h.ui.marks = {Mark{100, 100, age, 0}};
        std::vector<std::string> out;
        for (const std::string& l : described(h.ui.quads(gpu), gpu))
            if (l.starts_with("ring")) out.push_back(l.substr(0, l.find(" @")));
        return out;
    };
    // At age 0.5 two rings show at full opacity (255). At 0.78 one is left, smaller and at 212,
    // and at 1.0 the mark draws nothing, even though it is still in the list.
    EXPECT_EQ(rings(0.5f), (std::vector<std::string>{"ring 8 140,255,110,255", "ring 14 140,255,110,255"}));
    EXPECT_EQ(rings(0.78f), std::vector<std::string>{"ring 7 140,255,110,212"});
    EXPECT_TRUE(rings(1.0f).empty());
}

TEST(HudDrawing, TheMinimapAndItsViewOutlineClipped) {
    Hud h;
    auto gpu = fake_for(h.gui);
    // Called twice with the same size on purpose: the first call creates the image, the second
    // must replace its pixels under the same id instead of creating another. The buffer holds 4
    // bytes a pixel.
    h.ui.set_minimap(gpu, 240, 160, std::vector<std::uint8_t>(240 * 160 * 4));
    h.ui.set_minimap(gpu, 240, 160, std::vector<std::uint8_t>(240 * 160 * 4));
    EXPECT_EQ(
        std::ranges::count_if(gpu.calls, [](const std::string& c) { return c.starts_with("image 240x160"); }),
        1);
    EXPECT_TRUE(has(gpu.calls, fmt::format("replace {}", *h.ui.minimap_image)));
    h.ui.map_width = 64;
    // s = 2.5: a = 2.5 x0 / 24 + 80, b = 2.5 y0 / 12.
    h.ui.view_rect = Rect{-24 * 40, -12 * 4, 24 * 100, 12 * 20};
    const auto lines = described(h.ui.quads(gpu), gpu);
    // The map image has to be the very first quad, so that everything else is drawn over it.
    EXPECT_EQ(lines.front(), fmt::format("image 240x160 @16,8"));
    const auto dots = std::ranges::count_if(lines, [](const std::string& l) { return l.starts_with("dot"); });
    // a = -20 (left edge off), b = -10 (top edge off), c = 330 (right edge off, clipped), e = 50.
    EXPECT_EQ(dots, 240);
    EXPECT_TRUE(has(lines, "dot 255,255,255,255 @16,58"));
    EXPECT_TRUE(has(lines, "dot 255,255,255,255 @255,58"));
}

TEST(HudDrawing, MessageRowsShowTheNewestEntriesAndRememberThem) {
    Hud h;
    auto gpu = fake_for(h.gui);
    h.ui.log_open = true;
    // No colour is given here, so the text takes the default #f4ecd6; the next entry's {10, 20,
    // 30} becomes #0a141e.
    h.ui.log.push({"eins", std::nullopt, 1, 1, 18});
    h.ui.log.push({"zwei", std::array<std::uint8_t, 3>{10, 20, 30}, 2, 2, 0});
    const auto lines = described(h.ui.quads(gpu), gpu);
    // Drawing fills `message_rows`, so `quads` must have run before it is read. The entries are
    // bottom-aligned: with two messages the upper two rows stay empty and the newest is in row 3.
    EXPECT_EQ(h.ui.message_rows,
              (std::array<std::optional<std::size_t>, 4>{std::nullopt, std::nullopt, 0, 1}));
    EXPECT_TRUE(std::ranges::any_of(
        lines, [](const std::string& l) { return l.starts_with("text eins 12 #f4ecd6"); }));
    EXPECT_TRUE(std::ranges::any_of(
        lines, [](const std::string& l) { return l.starts_with("text zwei 12 #0a141e"); }));
    // Category 18 is group 2: its icon on the entry's first line.
    EXPECT_TRUE(std::ranges::any_of(lines, [&](const std::string& l) {
        return l.starts_with(fmt::format("frame {} ", h.ui.group_icons[2]));
    }));
    EXPECT_TRUE(
        std::ranges::any_of(lines, [](const std::string& l) { return l.starts_with("shade 800x96"); }));
}

TEST(HudDrawing, LongMessagesShowTheirLastLinesAndTheChatLineTakesARow) {
    messages::Log log;
    const auto bytes = [](std::string_view s) { return 6.0f * float(s.size()); };
    log.push({"alt"});
    log.push({"a b c d e f"});
    // At width 6 one letter fits on a line, so the second message wraps into six lines. The four
    // rows hold its last four, c to f. None of these is the entry's first line, and "alt" is
    // pushed out altogether.
    const auto rows = log.rows(6, bytes);
    for (std::size_t k = 0; k < 4; ++k) {
        ASSERT_TRUE(rows[k]);
        EXPECT_EQ(rows[k]->entry, 1u);
        EXPECT_FALSE(rows[k]->first);
    }
    EXPECT_EQ(rows[0]->line, "c");
    // Once `chat` is set, the bottom row is given up to it and three rows remain for messages.
    log.chat = "";
    log.push({"neu"});
    // At width 100 the long message (11 bytes, 66 wide) fits on one line, so the three entries
    // fill the three rows, oldest on top, each marked as its entry's first line.
    const auto three = log.rows(100, bytes);
    EXPECT_EQ(three[3], std::nullopt);
    EXPECT_EQ(three[2], (messages::Log::Row{2, "neu", true}));
    EXPECT_EQ(three[1], (messages::Log::Row{1, "a b c d e f", true}));
    EXPECT_EQ(three[0], (messages::Log::Row{0, "alt", true}));
}

TEST(HudDrawing, TooltipsFlipAtTheViewsRealEdges) {
    // Two sizes are run so that the edges have to come from `view_size`; a fixed screen size would
    // pass at most one of them.
    for (const auto& [w, h_] : {std::pair{1024.0f, 768.0f}, {1920.0f, 1080.0f}}) {
        Hud h;
        h.ui.view_size = {w, h_};
        auto gpu = fake_for(h.gui);
        // The sawmill's tooltip "Sägewerk" (8 characters, 9 bytes: 54 x 14, box 62 x 18).
        const auto& b = *std::ranges::find(h.gui.build_buttons, 1064, &testkit::HudBuildButton::tooltip);
        h.ui.hover(h.centre({b.screen, b.element}));
        ASSERT_EQ(h.ui.tooltip, (At{b.screen, b.element}));
        // The pointer is set directly after the hover: calling `hover` at this place would look
        // for an element there and lose the sawmill's tooltip.
        h.ui.pointer = std::pair{w - 50, h_ - 5};
        const auto lines = described(h.ui.quads(gpu), gpu);
        // Normally the box stands 14 right of and 18 below the pointer. In the 1024 view that
        // would end at 974 + 14 + 62 = 1050, so it flips to the left with a gap of 4, giving x
        // 908. Below there is no flip: the box is pushed up until it ends at the view's edge, at y
        // 768 - 18 = 750.
        const float x = w - 50 - 62 - 4;
        const float y = h_ - 18;
        EXPECT_TRUE(has(lines, fmt::format("text_box 62x18 @{},{}", x, y))) << w;
        h.ui.pointer = std::pair{100.0f, 100.0f};
        EXPECT_TRUE(has(described(h.ui.quads(gpu), gpu), "text_box 62x18 @114,118")) << w;
    }
}

TEST(HudHover, ElementsTooltipsAndNoPointer) {
    Hud h;
    const auto& b = *std::ranges::find(h.gui.build_buttons, 1102, &testkit::HudBuildButton::tooltip);
    EXPECT_EQ(h.ui.hover(h.centre({b.screen, b.element})), "Holzfällerhütte");
    EXPECT_EQ(h.ui.hovered, (At{b.screen, b.element}));
    EXPECT_TRUE(h.ui.pressed(b.screen, b.element)) << "the hover element is drawn pressed";
    // A place without a tooltip must clear the one found before, not keep it.
    EXPECT_EQ(h.ui.hover(std::pair{600.0f, 300.0f}), std::nullopt);
    EXPECT_EQ(h.ui.tooltip, std::nullopt);
    // No pointer at all, as when it leaves the window: both the pointer and the hovered element
    // are forgotten.
    h.ui.hover(std::nullopt);
    EXPECT_EQ(h.ui.pointer, std::nullopt);
    EXPECT_EQ(h.ui.hovered, std::nullopt);
}

TEST(HudHover, TextZeroIsNoElementsTooltipOrHelp) {
    Hud h;
    // Text 0 gets a visible content so that an element whose id 0 is wrongly looked up as a text
    // would return "Null" and be noticed.
    h.ui.texts->strings.at(0) = "Null";
    h.ui.options.extended_help = true;
    std::size_t checked = 0;
    for (std::size_t s = 0; s < h.ui.screens.size(); ++s)
        for (std::size_t i = 0; i < h.ui.screens[s].elements.size(); ++i) {
            const Element& e = h.ui.screens[s].elements[i];
            // Skips elements with a tooltip id of their own, and the order rows, which take their
            // text from the good they show.
            if (tooltip_id(e) != 0 || h.ui.order_row(s, i)) continue;
            EXPECT_EQ(h.ui.tooltip_at(s, i), std::nullopt) << s << " " << i;
            // The help text is checked only if the element id is 0 as well, since an element with
            // an id may have help without having a tooltip.
            if (element_id(e) == 0) {
                EXPECT_EQ(h.ui.help_text(s, i), std::nullopt) << s << " " << i;
            }
            ++checked;
        }
    // Guards against an empty pass: if the skip condition ever matched nearly everything, the loop
    // would check nothing and still succeed.
    EXPECT_GT(checked, 100u);
    // The statistics panel's icons carry no tooltip: the pointer over one finds none.
    h.ui.open_menu = 3;
    for (const Shown& shown : h.ui.visible())
        for (std::size_t i = 0; i < h.ui.screens[shown.screen].elements.size(); ++i) {
            const Element& e = h.ui.screens[shown.screen].elements[i];
            if (e.kind != kind::ICON || tooltip_id(e) != 0) continue;
            // One pixel inside the icon's top-left corner, with the screen's offset added, because
            // `hover` takes view coordinates.
            const auto tip = h.ui.hover(std::pair{shown.x + float(e.x) + 1, shown.y + float(e.y) + 1});
            // Rules out only text 0. Another element may lie over this point and rightly give its
            // own tooltip.
            EXPECT_NE(tip, std::optional<std::string_view>("Null")) << shown.screen << " " << i;
        }
}

TEST(HudDrawing, WithoutAFontTextsAreLeftOut) {
    Hud h;
    auto gpu = fake_for(h.gui, false);
    h.ui.built_counts["BUILDING_SAWMILL"] = {3, 0};
    h.ui.log_open = true;
    h.ui.log.push({"eins zwei drei vier fuenf sechs sieben acht neun zehn elf zwoelf"});
    const auto quads = h.ui.quads(gpu);
    EXPECT_FALSE(quads.empty());
    // The prefix "text" also covers "text_box", so boxes around texts must be missing too.
    for (const std::string& l : described(quads, gpu))
        EXPECT_FALSE(l.starts_with("text")) << l;
    // The rows are still filled without a font, so the message list's state does not depend on
    // whether the text could be drawn.
    EXPECT_TRUE(h.ui.message_rows[3].has_value());
}

}  // namespace
}  // namespace qx::ui

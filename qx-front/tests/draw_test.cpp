#include <gtest/gtest.h>

#include "menu_fixture.hpp"
#include "menu_gpu_fake.hpp"
#include "qx/front/frontend.hpp"

namespace qx::front {
namespace {

using render::ui::UiQuad;

// Every element of a screen laid out by the test, on an otherwise empty set.
formats::GuiSet one_screen(unsigned n, std::vector<formats::Element> elements) {
    formats::GuiSet set = testkit::start_screens();
    set.screens.at(n).elements = std::move(elements);
    return set;
}

// Takes plain ints for short calls; a value outside 0 to 65535 would wrap in the casts. Alignment
// and picture keep their defaults until a test sets them.
formats::Element element(std::uint16_t id, std::uint8_t kind, int x, int y, int w, int h) {
    formats::Element e;
    e.id = id;
    e.kind = kind;
    e.x = static_cast<std::uint16_t>(x);
    e.y = static_cast<std::uint16_t>(y);
    e.width = static_cast<std::uint16_t>(w);
    e.height = static_cast<std::uint16_t>(h);
    return e;
}

// Gives a colour the form it has in the recorded text lines, such as #ffe8aa for 255, 232, 170.
std::string hex(Rgb c) {
    return fmt::format("#{:02x}{:02x}{:02x}", c[0], c[1], c[2]);
}

class DrawTest : public ::testing::Test {
  protected:
    // One recorder serves every draw of a test, so its calls add up over the frames and image ids
    // from an earlier frame can still be looked up.
    test::RecordingGpu gpu{{{testkit::menu_image::BACKGROUND, true}, {testkit::menu_image::DIALOG, true}}};

    // The quads that show a picture, by what the renderer recorded for it.
    std::vector<UiQuad> quads_of(const std::vector<UiQuad>& quads, std::string_view what) const {
        std::vector<UiQuad> out;
        for (const UiQuad& q : quads) {
            const auto it = gpu.images.find(q.image);
            if (it != gpu.images.end() && it->second.starts_with(what)) out.push_back(q);
        }
        return out;
    }
    std::vector<std::string> texts(const std::vector<UiQuad>& quads) const {
        std::vector<std::string> out;
        for (const UiQuad& q : quads) {
            const auto it = gpu.images.find(q.image);
            if (it != gpu.images.end() && it->second.starts_with("text ")) out.push_back(it->second);
        }
        return out;
    }
};

TEST_F(DrawTest, TheCanvasIsCentredAndTheBackgroundComesFirst) {
    Frontend f(testkit::start_screens(), test::menu_texts(), {}, {});
    // 1000 x 600 at scale 1: 100 pixels on either side.
    const auto quads = f.quads(gpu, 1000, 600, 1);
    ASSERT_FALSE(quads.empty());
    EXPECT_EQ(gpu.images.at(quads[0].image), fmt::format("frame {}", testkit::menu_image::BACKGROUND));
    EXPECT_EQ(quads[0].x, 100);
    EXPECT_EQ(quads[0].y, 0);
    // The side margin is taken off: 150 - 100 = 50. The height fits exactly, so y stays 50.
    EXPECT_EQ(to_canvas(150, 50, 1000, 600), (std::pair<float, float>{50, 50}));
    // The smaller ratio counts, so that the whole canvas fits: 1600 / 800 is 2, but 1000 / 600 is
    // 5/3.
    EXPECT_FLOAT_EQ(menu_scale(1600, 1000), 5.0f / 3.0f);
}

TEST_F(DrawTest, DisabledTextsAreGreyAndLabelsAreFittedAndAligned) {
    formats::Element narrow = element(2416, 5, 100, 100, 60, 20);
    formats::Element right = element(2474, 5, 100, 200, 300, 20);
    right.align = 5;
    Frontend f(one_screen(screen::SETUP, {narrow, right, element(2478, 0, 0, 0, 50, 20)}), test::menu_texts(),
               {}, {});
    f.screen = screen::SETUP;
    // An element's id decides which string it shows: 2416 takes string 2044 and 2474 takes 2033.
    f.texts->strings[2044] = "A rather long label";  // 19 bytes
    f.texts->strings[2033] = "Name";
    const auto quads = f.quads(gpu, 800, 600, 1);
    // 20 high: size 11, but 60 x 0.8 = 48 pixels allow no size down to 8; it stays at 8 and overflows.
    const auto label = quads_of(quads, "text A rather long label 8 ");
    ASSERT_EQ(label.size(), 1u);
    // At size 8 a character is 4 wide, so the label takes 76 of 60 pixels. Centring it puts it 8
    // pixels left of the element, at 92.
    EXPECT_EQ(label[0].x, std::round(100 + (60 - 6 * 8 / 12.0f * 19) / 2));
    // Right-aligned: 2 pixels from the right edge.
    const auto name = quads_of(quads, "text Name 11 ");
    ASSERT_EQ(name.size(), 1u);
    // Size 11 makes 5.5 pixels a character, 22 for the name: 400 - 22 - 2 = 376. The line is 13
    // high, so y is 203.5, rounded to 204.
    EXPECT_EQ(name[0].x, std::round(100 + 300 - std::round(6 * 11 / 12.0f * 4) - 2));
    EXPECT_EQ(name[0].y, std::round(200 + (20 - std::round(14 * 11 / 12.0f)) / 2));

    // A disabled button on the main screen: grey whatever its colour.
    Frontend main(testkit::start_screens(), test::menu_texts(), {}, {});
    const auto m = main.quads(gpu, 800, 600, 1);
    // This prefix matches the text in any size and colour, the next one only in grey. One match
    // for each means the text is drawn once, and in grey.
    EXPECT_EQ(quads_of(m, "text t2032 ").size(), 1u);
    EXPECT_EQ(quads_of(m, fmt::format("text t2032 15 {}", hex(GREY))).size(), 1u);
    EXPECT_EQ(quads_of(m, fmt::format("text t2071 15 {}", hex(GOLD))).size(), 1u);
    EXPECT_EQ(quads_of(m, "text Spieldaten …").size(), 1u);
}

TEST_F(DrawTest, WrappedTextsStopAtTheLastWholeLine) {
    Frontend f(testkit::start_screens(), test::menu_texts(), {}, {});
    f.screen = screen::BRIEFING;
    f.campaign = 1;
    // Element 2057 is 600 wide and 300 high: 592 pixels of line, 14 pixels a line at size 13 (rounded 15).
    std::string words;
    // At size 13 a word with its space takes 32.5 pixels, so 18 fit on a line and 400 words make
    // 23 lines. At most 20 lines of 15 pixels fit into 300, so some must be left out.
    for (int i = 0; i < 400; ++i)
        words += "wort ";
    f.texts->strings[3372] = words;
    const auto quads = f.quads(gpu, 800, 600, 1);
    const formats::Element& e = *f.element(2057);
    std::size_t lines = 0;
    float last = 0;
    for (const UiQuad& q : quads) {
        const auto& what = gpu.images.at(q.image);
        // The left inset of 4 tells the lines of this element from other text; the same inset on
        // the right leaves the 592 pixels.
        if (!what.starts_with("text wort") || q.x != std::round(e.x + 4.0f)) continue;
        ++lines;
        last = q.y;
    }
    ASSERT_GT(lines, 5u);
    // Together these pin the last line: it ends inside the element, and one more would cross the
    // bottom edge.
    EXPECT_LE(last + 15, float(e.y + e.height));
    EXPECT_GT(last + 15 + 15, float(e.y + e.height));
    // The draw stores the count of all wrapped lines, not just of those shown, because scrolling
    // needs the full number.
    EXPECT_GT(f.brief_lines, lines);
    // Scrolled to the last line: one line shows.
    f.brief_scroll = f.brief_lines + 5;
    const auto end = f.quads(gpu, 800, 600, 1);
    std::size_t shown = 0;
    for (const UiQuad& q : end)
        if (gpu.images.at(q.image).starts_with("text wort") && q.x == std::round(e.x + 4.0f)) ++shown;
    EXPECT_EQ(shown, 1u);
}

TEST_F(DrawTest, TooltipsStayOnTheCanvasAndSkipUnusableIds) {
    // Both elements cover the whole canvas, so both lie under the pointer. The later one carries
    // 65535, which gives no text, and the tip has to come from the 300 below it.
    formats::Element under = element(1, 5, 0, 0, 800, 600);
    under.picture = 300;
    formats::Element over = element(2, 5, 0, 0, 800, 600);
    over.picture = 65535;
    Frontend f(one_screen(screen::LOAD, {under, over}), test::menu_texts(), {}, {});
    f.screen = screen::LOAD;
    f.hover = std::pair{790.0f, 595.0f};
    const auto quads = f.quads(gpu, 800, 600, 1);
    const auto tip = quads_of(quads, "text t300 12 #ffe8aa");
    ASSERT_EQ(tip.size(), 1u);
    // The four characters of t300 at size 12 give a box of 24 + 8 = 32 by 14 + 4 = 18 pixels.
    const float bw = std::ceil(6 * 4 + 8.0f), bh = std::ceil(14 + 4.0f);
    const auto box = quads_of(quads, "text_box");
    ASSERT_EQ(box.size(), 1u);
    // To the right of the pointer the box would end beyond 800, so it flips to the left: 790 - 32
    // - 4 = 754. Vertically it is pushed up to end at the canvas edge, at 582.
    EXPECT_EQ(box[0].x, 790 - bw - 4);
    EXPECT_EQ(box[0].y, 600 - bh);
    EXPECT_EQ(tip[0].x, box[0].x + 4);

    f.hover = std::pair{10.0f, 10.0f};
    const auto near = f.quads(gpu, 800, 600, 1);
    ASSERT_EQ(quads_of(near, "text_box").size(), 1u);
    // With room to spare the box sits 14 pixels right of the pointer and 18 below it.
    EXPECT_EQ(quads_of(near, "text_box")[0].x, 24);
    EXPECT_EQ(quads_of(near, "text_box")[0].y, 28);

    // An open dialog hides the tooltip and shows its title and detail.
    f.message(2028, "Etwas fehlt");
    const auto dialog = f.quads(gpu, 800, 600, 1);
    EXPECT_TRUE(quads_of(dialog, "text_box").empty());
    EXPECT_EQ(quads_of(dialog, fmt::format("text t2028 15 {}", hex(GOLD))).size(), 1u);
    EXPECT_EQ(quads_of(dialog, "text Etwas fehlt 14").size(), 1u);
}

TEST_F(DrawTest, TheUpdateNoteShowsWhatTheUpdaterDoes) {
    Frontend f(testkit::start_screens(), test::menu_texts(), {}, {});
    f.quads(gpu, 800, 600, 1);
    // The note is filled in by drawing, not by setting the status, so each check of it follows a
    // draw.
    EXPECT_FALSE(f.update_note);
    f.update_status = {UpdateNote::State::Installed, "0.2.0"};
    const auto quads = f.quads(gpu, 800, 600, 1);
    EXPECT_EQ(quads_of(quads, fmt::format("text Version 0.2.0 installiert – hier klicken zum Neustart 12 {}",
                                          hex(GOLD)))
                  .size(),
              1u);
    ASSERT_TRUE(f.update_note);
    f.update_status = {UpdateNote::State::Failed, ""};
    EXPECT_EQ(quads_of(f.quads(gpu, 800, 600, 1), fmt::format("text Update fehlgeschlagen 12 {}", hex(GREY)))
                  .size(),
              1u);
}

TEST_F(DrawTest, ThePreviewIsUploadedOnceAndRedrawnForNewMarkers) {
    test::MenuFolder folder;
    Frontend f = folder.front();
    f.open(*folder.inst, 18);
    ASSERT_TRUE(f.preview);
    f.quads(gpu, 800, 600, 1);
    ASSERT_TRUE(f.preview_image);
    const auto count = [&](std::string_view prefix) {
        return std::count_if(gpu.calls.begin(), gpu.calls.end(),
                             [&](const std::string& c) { return c.starts_with(prefix); });
    };
    // The count covers all calls since the test began, so still finding 1 after the second draw
    // proves that nothing was uploaded again.
    EXPECT_EQ(count("image 240x160"), 1);
    const auto quads = f.quads(gpu, 800, 600, 1);
    EXPECT_EQ(count("image 240x160"), 1);
    EXPECT_EQ(count("replace"), 0);
    const formats::Element& area = *f.element(2495);
    EXPECT_TRUE(std::any_of(quads.begin(), quads.end(), [&](const UiQuad& q) {
        return q.image == *f.preview_image && q.x == area.x && q.y == area.y;
    }));
    // The first start point's marker in the first player colour, its rim dark.
    const auto& markers = *f.marker_colors;
    ASSERT_EQ(markers.size(), 2u);
    EXPECT_EQ(*markers[0], (Rgb{240, 21, 21}));
    // A lobby changes the colours: the picture is replaced, not added.
    f.game_settings(*folder.inst);
    // Opening slot 1 turns the second marker from a player colour to grey, which makes the
    // uploaded picture out of date.
    f.lobby->slots[1].kind = net::slot_kind::Open{};
    f.quads(gpu, 800, 600, 1);
    EXPECT_EQ(count("replace"), 1);
    EXPECT_EQ(*(*f.marker_colors)[1], (Rgb{150, 150, 150}));
    f.show_preview = false;
    // Back on the screen that showed the preview before, so only the switched-off flag can explain
    // why it is gone. The image itself is still held.
    f.screen = screen::SETUP;
    const auto hidden = f.quads(gpu, 800, 600, 1);
    EXPECT_FALSE(std::any_of(hidden.begin(), hidden.end(),
                             [&](const UiQuad& q) { return q.image == *f.preview_image; }));
}

}  // namespace
}  // namespace qx::front

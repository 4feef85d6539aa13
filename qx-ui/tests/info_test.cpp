/*
 * Checks how the information screens of selected buildings get their screen number, their element
 * roles, their icons and their worker marks. The tests build small screen sets by hand with the
 * helpers below, pass them to the functions of `info`, and compare whole maps where they can, so
 * an element missing from the expected map is also proven to have no role. Map keys are pairs of
 * screen and element index, which is why the position of an element in its list matters. The last
 * test also needs image pixels, which it defines in a recording GPU that the composing code reads
 * from and writes back to.
 */
#include "qx/ui/info.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "qx/testkit/ui_gpu_fake.hpp"

namespace qx::ui::info_test {
namespace {

using info::Image;
using info::ImageKind;
using info::Text;
using info::TextKind;

// Takes plain ints so that the tables below need no casts; values are narrowed to 16 bits, so they
// must lie within 0 to 65535.
Element el(std::uint8_t kind, int x, int y, int w, int h, std::uint16_t image = 0) {
    Element e;
    e.kind = kind;
    e.x = static_cast<std::uint16_t>(x);
    e.y = static_cast<std::uint16_t>(y);
    e.width = static_cast<std::uint16_t>(w);
    e.height = static_cast<std::uint16_t>(h);
    e.image = image;
    return e;
}
Element icon(int x, int y, std::uint16_t image, int w = 30, int h = 30) {
    return el(kind::ICON, x, y, w, h, image);
}
// Texts are 30 wide and 14 high throughout; the tests vary only place and colour.
Element text(int x, int y, std::uint8_t colour = 0) {
    Element e = el(kind::TEXT, x, y, 30, 14);
    e.text_color = colour;
    return e;
}
// Works on a copy and returns it, so calls can be nested around `icon`, `text` or `el`. The
// element id goes into the field `text` and the control id into `id`, so a rule that goes by
// control id needs a 0 first, as in `with_id(e, 0, 472)`.
Element with_id(Element e, std::uint16_t element, std::uint16_t control = 0) {
    e.text = element;
    e.id = control;
    return e;
}

// A set of 25 screens with the given elements on one of them.
Screens set_with(std::size_t screen, std::vector<Element> elements) {
    // Valid indices are 0 to 24, and the subscript below does not check them, so `screen` must be
    // less than 25.
    Screens s(25);
    s[screen].elements = std::move(elements);
    return s;
}

// Row and column keep their defaults, and the comparisons with these values therefore expect them
// untouched as well.
Image slot(bool upper, std::size_t k) {
    return Image{.kind = ImageKind::Slot, .index = k, .upper = upper};
}
Text caption(bool upper, std::size_t k) {
    return Text{.kind = TextKind::Caption, .index = k, .upper = upper};
}

// The order of the rules shows in the pairs: an unfinished castle gives 14 although the finished
// one gives 16, and a guard tower stays on 16 in spite of its radius of 5. For names without a
// screen of their own the radius decides: 6 gives 18, while 0 and -3 give 19. BUILDING_CASTLEX
// ends on 19, so the castle's name has to match as a whole.
TEST(InfoScreenFor, NamesPrefixesAndWorkAreas) {
    struct Case {
        std::string name;
        bool finished;
        std::int32_t radius;
        std::size_t screen;
    };
    for (const Case& c : std::vector<Case>{
             {"BUILDING_CASTLE", false, 0, 14},
             {"BUILDING_RESIDENCESMALL", true, 0, 15},
             {"BUILDING_CASTLE", true, 0, 16},
             {"BUILDING_GUARDTOWERSMALL", true, 5, 16},
             {"BUILDING_PORTA", true, 0, 17},
             {"BUILDING_MARKETPLACE", true, 0, 17},
             {"BUILDING_BARRACKS", true, 0, 22},
             {"BUILDING_SMALLTEMPLE", true, 0, 20},
             {"BUILDING_STORAGEAREA", true, 0, 23},
             {"BUILDING_SHIPYARDA", true, 0, 24},
             {"BUILDING_VEHICLEHALL", true, 0, 24},
             {"BUILDING_WOODCUTTERHUT", true, 6, 18},
             {"BUILDING_SAWMILL", true, 0, 19},
             {"BUILDING_SAWMILL", true, -3, 19},
             {"BUILDING_CASTLEX", true, 0, 19},
         })
        EXPECT_EQ(info::screen_for(c.name, c.finished, c.radius), c.screen) << c.name;
}

TEST(InfoAssign, RolesEveryInformationScreenShares) {
    Screens s = set_with(19, {text(10, 19, 4),                        // 0 heading
                              text(10, 20, 4),                        // 1 too low
                              text(20, 40, 1),                        // 2 info line
                              text(20, 75, 9),                        // 3 alt line
                              text(21, 60, 1),                        // 4 not at x 20
                              icon(25, 40, 999),                      // 5 emblem
                              icon(66, 40, 999),                      // 6 nothing
                              icon(20, 100, 999, 20, 45),             // 7 side icon
                              icon(20, 100, 430, 20, 44),             // 8 placeholder
                              el(kind::BUTTON, 30, 44, 9, 9, 430)});  // 9 no icon
    s.resize(15);  // screens 15 and beyond are missing and skipped
    s[14].elements = {icon(30, 50, 999)};
    // Only the icon on screen 14 can get a role now, because the resize has dropped screen 19 with
    // its ten elements.
    const info::Roles r = info::assign(s);
    EXPECT_EQ(r.images, (std::map<At, Image>{{{14, 0}, Image{.kind = ImageKind::Emblem}}}));
    EXPECT_TRUE(r.texts.empty());

    // The same ten elements again, since the resize destroyed the first list; the index notes
    // above still hold for this one.
    s = set_with(19, {text(10, 19, 4), text(10, 20, 4), text(20, 40, 1), text(20, 75, 9), text(21, 60, 1),
                      icon(25, 40, 999), icon(66, 40, 999), icon(20, 100, 999, 20, 45),
                      icon(20, 100, 430, 20, 44), el(kind::BUTTON, 30, 44, 9, 9, 430)});
    const info::Roles all = info::assign(s);
    // Element 1 differs from the heading by 1 px in y and element 4 stands 1 px to the right of
    // the other lines; neither may appear here.
    EXPECT_EQ(all.texts, (std::map<At, Text>{{{19, 0}, Text{.kind = TextKind::Heading}},
                                             {{19, 2}, Text{.kind = TextKind::InfoLine}},
                                             {{19, 3}, Text{.kind = TextKind::AltLine}}}));
    // Elements 7 and 8 share their place but not image and height: 45 high with image 999 is the
    // side icon, 44 high with image 430 a placeholder. Element 9 has that same image and still
    // gets nothing, because it is a button.
    EXPECT_EQ(all.images, (std::map<At, Image>{{{19, 5}, Image{.kind = ImageKind::Emblem}},
                                               {{19, 7}, Image{.kind = ImageKind::SideIcon}},
                                               {{19, 8}, Image{.kind = ImageKind::Placeholder}}}));
}

TEST(InfoAssign, SiteSlotsInRowsOfThreeWithCaptions) {
    // Seven placeholders, listed out of order: slots go top to bottom, then left to right.
    const Screens s =
        set_with(14, {icon(100, 200, 430), icon(10, 100, 430), icon(55, 100, 430), icon(100, 100, 430),
                      icon(10, 200, 430), icon(55, 200, 430), icon(10, 300, 430),
                      text(12, 134),     // 7: below (10, 100) within 2 px and 4 px
                      text(55, 226),     // 8: below (55, 200)
                      text(100, 235)});  // 9: 5 px too low for (100, 200)
    // A caption is matched against the bottom left corner of its icon. The icon at (10, 100) ends
    // at y 130, so the text at (12, 134) is 2 px right and 4 px low and still fits. The text at
    // (55, 226) is 4 px above the bottom edge 230 of its icon, so the tolerance works in both
    // directions, while 235 is 5 px past that edge.
    const info::Roles r = info::assign(s);
    const auto site = [](std::size_t row, std::size_t column) {
        return Image{.kind = ImageKind::SiteSlot, .row = row, .column = column};
    };
    // Element 0 is listed first but stands at (100, 200), the end of the second row, and so
    // becomes (1, 2). Two rows of three are all the site slots there are; the seventh icon falls
    // back to the generic placeholder.
    EXPECT_EQ(r.images, (std::map<At, Image>{{{14, 1}, site(0, 0)},
                                             {{14, 2}, site(0, 1)},
                                             {{14, 3}, site(0, 2)},
                                             {{14, 4}, site(1, 0)},
                                             {{14, 5}, site(1, 1)},
                                             {{14, 0}, site(1, 2)},
                                             {{14, 6}, Image{.kind = ImageKind::Placeholder}}}));
    EXPECT_EQ(r.texts,
              (std::map<At, Text>{{{14, 7}, Text{.kind = TextKind::SiteCaption, .row = 0, .column = 0}},
                                  {{14, 8}, Text{.kind = TextKind::SiteCaption, .row = 1, .column = 1}}}));
}

TEST(InfoAssign, WorkshopSlotsAboveAndBelowTheMarker) {
    std::vector<Element> els{icon(10, 150, 133)};  // 0: the marker
    // Element k + 1 gets x = 10 + 30 * (6 - k), so element 1 is at x 190 and element 7 at x 10:
    // list order is the reverse of slot order. Odd k, which means elements 2, 4 and 6, get image
    // 420 and the others 430.
    for (int k = 0; k < 7; ++k)                    // 1..7: above it, the last two beyond the first five
        els.push_back(icon(10 + 30 * (6 - k), 100, k % 2 ? 420 : 430));
    els.push_back(icon(10, 150, 430));  // 8: at the marker's height counts as below
    els.push_back(icon(50, 200, 420));  // 9
    els.push_back(text(10, 130));       // 10: caption of element 7 (x 10, y 100 + 30)
    els.push_back(text(50, 232));       // 11: caption of element 9
    // The first argument is the kind, so this is an element of kind 10 at (180, 10), 10 wide and
    // 100 high.
    Element gauge = el(10, 180, 10, 10, 100);
    els.push_back(gauge);  // 12
    const Screens s18 = set_with(18, els);
    const info::Roles r = info::assign(s18);
    // Above, by x: elements 7, 6, 5, 4, 3 (x 10 .. 130); 2 and 1 keep their generic role.
    EXPECT_EQ(r.images.at({18, 7}), slot(true, 0));
    // Element 3 has k = 2 and x 130, the fifth place from the left and the last one above the
    // marker that becomes a slot.
    EXPECT_EQ(r.images.at({18, 3}), slot(true, 4));
    EXPECT_EQ(r.images.at({18, 1}), Image{.kind = ImageKind::Placeholder});
    EXPECT_FALSE(r.images.contains({18, 2})) << "image 420 has no generic role";
    EXPECT_EQ(r.images.at({18, 8}), slot(false, 0));
    EXPECT_EQ(r.images.at({18, 9}), slot(false, 1));
    // Captions carry the number of their own slot: the text at y 130 touches the bottom of element
    // 7, and the one at 232 lies 2 px below element 9, which ends at 230.
    EXPECT_EQ(r.texts, (std::map<At, Text>{{{18, 10}, caption(true, 0)}, {{18, 11}, caption(false, 1)}}));
    EXPECT_FALSE(r.images.contains({18, 12})) << "gauges only on screen 19";

    // The same list on screen 19 keeps its slots and gains the gauge, so the two screens share the
    // slot rule but not the gauge rule.
    const info::Roles r19 = info::assign(set_with(19, els));
    EXPECT_EQ(r19.images.at({19, 12}), Image{.kind = ImageKind::WorkGauge});
    EXPECT_EQ(r19.images.at({19, 7}), slot(true, 0));

    // Erasing the marker moves each later element down by one index, so the checks below look at
    // the kinds of the roles and not at fixed positions.
    els.erase(els.begin());  // no marker: no slots
    const info::Roles none = info::assign(set_with(18, els));
    EXPECT_TRUE(none.texts.empty());
    for (const auto& [at, image] : none.images)
        EXPECT_EQ(image.kind, ImageKind::Placeholder);
}

TEST(InfoAssign, TheOtherScreensRules) {
    Screens s(25);
    // Kind 0 and 30 x 47 make a fort slot; the copy that is 46 high gets no role.
    Element fort = el(0, 10, 100, 30, 47);
    s[16].elements = {fort, el(0, 10, 100, 30, 46), el(10, 0, 0, 5, 5, 72), el(10, 0, 0, 5, 5, 71)};
    // Element 0 moves to x 50 and a second one at x 10 is appended, so list order and x order
    // disagree. Slot numbers follow x: element 4 becomes 0 and element 0 becomes 1.
    s[16].elements[0].x = 50;
    s[16].elements.push_back(fort);
    // Both elements carry control 472, one a text and one an icon, and both are expected among the
    // texts: the note goes by control id, not by kind.
    s[15].elements = {with_id(text(0, 0), 0, 472), with_id(icon(0, 300, 1), 0, 472)};
    // Image 429 gives no slot, 408 and 445 do. The icon at (40, 100) comes before the one at (10,
    // 140), so height counts before x here. The text at y 172 is 2 px below the second icon, hence
    // caption 1.
    s[17].elements = {icon(10, 100, 429), icon(10, 140, 408), icon(40, 100, 445), text(10, 172)};
    // Roles on screen 20 go by control id. The text at y 240 is 10 px below its icon's bottom edge
    // at 230, further than the 4 px that the site captions allow, and is still its caption.
    s[20].elements = {with_id(icon(0, 200, 5), 0, 1396), with_id(text(0, 240), 0, 1397),
                      with_id(text(0, 260), 0, 1399)};
    s[22].elements = {icon(10, 100, 430), text(10, 130)};
    s[23].elements = {icon(10, 100, 430), text(10, 130)};
    // The two large icons differ by 1 px: y 201 makes a picture, y 200 nothing.
    s[24].elements = {icon(10, 100, 445), el(10, 0, 0, 5, 5, 1), icon(0, 201, 7, 100, 40),
                      icon(0, 200, 7, 100, 40)};
    const info::Roles r = info::assign(s);
    EXPECT_EQ(r.images, (std::map<At, Image>{
                            {{16, 0}, Image{.kind = ImageKind::FortSlot, .index = 1}},
                            {{16, 4}, Image{.kind = ImageKind::FortSlot, .index = 0}},
                            {{16, 2}, Image{.kind = ImageKind::Placeholder}},
                            {{17, 2}, slot(false, 0)},
                            {{17, 1}, slot(false, 1)},
                            {{20, 0}, slot(true, 0)},
                            {{22, 0}, slot(true, 0)},
                            {{23, 0}, slot(false, 0)},
                            {{24, 0}, slot(true, 0)},
                            {{24, 1}, Image{.kind = ImageKind::VehicleGauge}},
                            {{24, 2}, Image{.kind = ImageKind::Picture}},
                        }));
    EXPECT_EQ(r.texts, (std::map<At, Text>{
                           {{15, 0}, Text{.kind = TextKind::ResidenceNote}},
                           {{15, 1}, Text{.kind = TextKind::ResidenceNote}},
                           {{17, 3}, caption(false, 1)},
                           {{20, 1}, caption(true, 0)},
                           {{20, 2}, Text{.kind = TextKind::TempleNote}},
                           {{22, 1}, caption(true, 0)},
                           {{23, 1}, caption(false, 0)},
                       }));
}

TEST(InfoIcons, GoodsWorkersAndSoldiers) {
    Screens s(32);
    // Id 270 has image 0 here and 602 on screen 5, so the search must go on past the empty icon.
    // Id 279 belongs to a button here and to an icon on screen 5, and only the latter may count.
    s[3].elements = {with_id(icon(0, 0, 0), 270), with_id(icon(0, 0, 600), 275),
                     with_id(el(kind::BUTTON, 0, 0, 1, 1, 601), 279)};
    s[5].elements = {with_id(icon(0, 0, 602), 270), with_id(icon(0, 0, 603), 279)};
    const auto goods = info::good_icons(s);
    // The map holds 40 goods although these elements supply just three of them; entries such as
    // GOOD_IRONORE come out without any element here that has their image.
    EXPECT_EQ(goods.size(), 40u);
    EXPECT_EQ(goods.at("GOOD_IRONORE"), 408);
    EXPECT_EQ(goods.at("GOOD_BREAD"), 430);
    EXPECT_EQ(goods.at("GOOD_BOARD"), 445);
    EXPECT_EQ(goods.at("GOOD_EXPLOSIVEARROW"), 602) << "image 0 does not count";
    EXPECT_EQ(goods.at("GOOD_GOOSE"), 600);
    EXPECT_EQ(goods.at("GOOD_SUNFLOWER"), 603) << "only icons";

    EXPECT_TRUE(info::worker_icons(s).empty()) << "nothing on screen 31";
    EXPECT_TRUE(info::worker_icons(Screens(31)).empty()) << "no screen 31";
    // Only 700 survives. Ids 1810 and 9999 give no entry, 1764 has image 0, and 1836 is a button
    // here and an icon only on screen 30, which is not searched for workers.
    s[31].elements = {with_id(icon(0, 0, 700), 1798), with_id(icon(0, 0, 701), 1810),
                      with_id(icon(0, 0, 0), 1764), with_id(icon(0, 0, 702), 9999),
                      with_id(el(kind::BUTTON, 0, 0, 1, 1, 703), 1836)};
    s[30].elements = {with_id(icon(0, 0, 704), 1836)};
    EXPECT_EQ(info::worker_icons(s), (std::map<std::string, std::uint16_t>{{"VESKER_FARMERANIMALS", 700}}));

    // Both stand for the same soldier, and the one with a pressed image wins although its screen
    // comes later: 801, not 800. A pressed image does not help an icon whose own image is 0, so id
    // 1354 takes 803 from screen 7, which has no pressed image.
    Element plain = with_id(icon(0, 0, 800), 1352);
    Element pressed = with_id(icon(0, 0, 801), 1352);
    pressed.pressed_image = 5;
    Element empty = with_id(icon(0, 0, 0), 1354);
    empty.pressed_image = 5;
    s[2].elements = {plain, empty};
    s[7].elements = {pressed, with_id(icon(0, 0, 802), 1338), with_id(icon(0, 0, 803), 1354)};
    EXPECT_EQ(info::soldier_icons(s), (std::map<std::pair<bool, std::uint8_t>, std::uint16_t>{
                                          {{false, 1}, 801}, {{false, 2}, 803}, {{true, 3}, 802}}));
}

// Keys are element indices on the screen, with gaps kept: the button at 1 and the unknown image
// 999 at 2 are left out, and the second good stays at 3. The build element on screen 49 must not
// leak in.
TEST(InfoIcons, StorageGoodsAreTheGoodButtonsOfScreen50) {
    EXPECT_TRUE(info::storage_goods(Screens(50)).empty()) << "no screen 50";
    Screens s(51);
    s[50].elements = {el(kind::BUILD, 0, 0, 9, 9, 403), el(kind::BUTTON, 0, 0, 9, 9, 402),
                      el(kind::BUILD, 0, 0, 9, 9, 999), el(kind::BUILD, 0, 0, 9, 9, 402)};
    s[49].elements = {el(kind::BUILD, 0, 0, 9, 9, 404)};
    EXPECT_EQ(info::storage_goods(s),
              (std::map<std::size_t, std::string>{{0, "GOOD_LOG"}, {3, "GOOD_BOARD"}}));
}

TEST(InfoMarks, HueSaturationAndValue) {
    struct Case {
        std::array<std::uint8_t, 4> rgba;
        info::Hsv hsv;
    };
    // Hue is in degrees, the rest runs to 255, and fractions are cut off. For (255, 200, 0) the
    // hue is 60 * 200 / 255 = 47.06, so 47; for (0, 200, 100) it is 120 + 60 * 100 / 200 = 150.
    // The saturation of (100, 50, 50) is 255 * 50 / 100 = 127.5, so 127. An alpha of 1 already
    // sets the flag, and 0 clears it.
    for (const Case& c : std::vector<Case>{
             {{0, 0, 0, 0}, {0, 0, false, 0}},
             {{255, 255, 255, 1}, {0, 0, true, 255}},
             {{255, 0, 0, 255}, {0, 255, true, 255}},
             {{255, 0, 10, 255}, {358, 255, true, 255}},  // -2 degrees wraps
             {{255, 200, 0, 255}, {47, 255, true, 255}},
             {{0, 200, 100, 255}, {150, 255, true, 200}},
             {{90, 0, 180, 255}, {270, 255, true, 180}},
             {{100, 50, 50, 255}, {0, 127, true, 100}},
         })
        EXPECT_EQ(info::hsv(c.rgba[0], c.rgba[1], c.rgba[2], c.rgba[3]), c.hsv)
            << int(c.rgba[0]) << " " << int(c.rgba[1]) << " " << int(c.rgba[2]);
}

// A w x h mark at scale k whose texels are `yellow` inside the given columns of row 0 and `rim` elsewhere.
FramePixels mark_image(std::uint32_t w, std::uint32_t h, std::uint32_t k, std::size_t yellow_from,
                       std::size_t yellow_to, std::array<std::uint8_t, 4> rim) {
    FramePixels f{{}, w, h, k};
    // Sizes are given before scaling, so the real image is k times as wide and high; a scale of 0
    // leaves it without texels.
    const std::size_t tw = std::size_t{w} * k, th = std::size_t{h} * k;
    for (std::size_t y = 0; y < th; ++y)
        for (std::size_t x = 0; x < tw; ++x) {
            // The column range is half open and counts scaled texels; equal bounds give an image
            // without any yellow.
            const bool mark = y == 0 && x >= yellow_from && x < yellow_to;
            const std::array<std::uint8_t, 4> c = mark ? std::array<std::uint8_t, 4>{255, 200, 0, 255} : rim;
            // Texels are appended row by row, 4 bytes each, so texel (x, y) starts at byte 4 * (y
            // * tw + x). The byte offsets in the composing test rely on this.
            f.pixels.insert(f.pixels.end(), c.begin(), c.end());
        }
    return f;
}

TEST(InfoMarks, TheMaskGrowsTwicePerScaleIntoTheRim) {
    // Dark opaque rim texels join one ring per pass; transparent ones never.
    const auto count = [](const std::vector<bool>& m) { return std::ranges::count(m, true); };
    const FramePixels one = mark_image(8, 1, 1, 0, 1, {20, 20, 20, 255});
    EXPECT_EQ(count(info::mark_mask(one)), 3) << "the seed and two passes along the row";
    // Ten texels need diagonal steps: column 4 of the lower row is four passes away from (0, 0)
    // only if corners count as neighbours. With edges alone there would be nine.
    const FramePixels two = mark_image(8, 1, 2, 0, 1, {20, 20, 20, 255});
    // 16 x 2 texels, four passes from (0, 0): columns 0..4 of both rows.
    EXPECT_EQ(count(info::mark_mask(two)), 10);
    const FramePixels clear = mark_image(8, 1, 2, 0, 1, {20, 20, 20, 0});
    EXPECT_EQ(count(info::mark_mask(clear)), 1);
    const FramePixels grey = mark_image(8, 1, 1, 0, 1, {150, 150, 150, 255});
    EXPECT_EQ(count(info::mark_mask(grey)), 1) << "mid grey is neither rim nor highlight";
    const FramePixels flat = mark_image(8, 1, 0, 0, 1, {20, 20, 20, 255});
    EXPECT_TRUE(info::mark_mask(flat).empty());
}

TEST(InfoMarks, ComposedFromTheWorkerIconAndBothMarks) {
    Screens s(32);
    s[31].elements = {with_id(icon(0, 0, 50), 1760)};
    // A button with the same id goes in front of the icon, so a search that ignored the kind would
    // take image 51, which has no pixels.
    s[31].elements.insert(s[31].elements.begin(), with_id(el(kind::BUTTON, 0, 0, 1, 1, 51), 1760));
    testkit::RecordingUiGpu gpu;
    EXPECT_FALSE(info::compose_worker_marks(s, gpu)) << "no base pixels";

    // The empty yellow range makes a plain image of one colour, so any copied mark texel stands
    // out.
    const FramePixels base = mark_image(4, 2, 1, 0, 0, {1, 2, 3, 255});
    gpu.define(50, 4, 2, 1, base.pixels);
    EXPECT_FALSE(info::compose_worker_marks(s, gpu)) << "no marks";
    // The transparent rim keeps the mask from growing, so exactly texel 1 of the upper row is
    // copied from this mark.
    const FramePixels first = mark_image(4, 2, 1, 1, 2, {9, 9, 9, 0});
    gpu.define(158, 4, 2, 1, first.pixels);
    const FramePixels wide = mark_image(5, 2, 1, 1, 2, {9, 9, 9, 0});
    gpu.define(159, 5, 2, 1, wide.pixels);
    // The marks are composed one after the other, so a false result does not mean that nothing was
    // written: image 65281 is already there when the second mark fails.
    EXPECT_FALSE(info::compose_worker_marks(s, gpu)) << "the second mark's size differs";
    ASSERT_NE(gpu.pixels(65281), nullptr) << "the first stays defined";

    const FramePixels second = mark_image(4, 2, 1, 2, 4, {9, 9, 9, 0});
    gpu.define(159, 4, 2, 1, second.pixels);
    EXPECT_TRUE(info::compose_worker_marks(s, gpu));
    std::vector<std::uint8_t> expected = base.pixels;
    // Texel 1 of row 0 takes up bytes 4 to 7; all else must still be the base.
    std::copy_n(first.pixels.begin() + 4, 4, expected.begin() + 4);
    EXPECT_EQ(gpu.pixels(65281)->pixels, expected);
    expected = base.pixels;
    // Columns 2 and 3 take up bytes 8 to 15. The expected value starts again from the base, since
    // the first mark must not show in the second image.
    std::copy_n(second.pixels.begin() + 8, 8, expected.begin() + 8);
    EXPECT_EQ(*gpu.pixels(65282), (FramePixels{expected, 4, 2, 1}));

    // A 4 x 2 image at scale 1 needs 32 bytes, so 5 must be refused before anything is read by
    // position.
    gpu.define(50, 4, 2, 1, std::vector<std::uint8_t>(5));
    EXPECT_FALSE(info::compose_worker_marks(s, gpu)) << "texels that do not fill the size";
    EXPECT_FALSE(info::compose_worker_marks(Screens(40), gpu)) << "no worker icon";
}

}  // namespace
}  // namespace qx::ui::info_test

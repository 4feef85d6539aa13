/*
 * Builds synthetic menu content for a data folder: screens made of positioned elements, the
 * pictures those elements name by index, the menu texts, map previews and a set of map files.
 * Screens and pictures are built apart and meet only through picture ids, so a change to one has
 * to keep the other in step. add_menu writes the screens as a GUI set, the pictures as a sprite
 * set and then the maps, and returns the maps' lower-case keys. The texts and previews are
 * separate helpers that a caller uses on its own.
 */
#include "qx/testkit/menu_screens.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "qx/testkit/gui_writer.hpp"
#include "qx/testkit/map_writer.hpp"
#include "qx/testkit/sprite_writer.hpp"
#include "qx/testkit/text_writer.hpp"
#include "synth_art.hpp"
#include "synth_letters.hpp"

namespace qx::testkit {

namespace {

using art::Canvas;
using art::Ramp;
namespace img = menu_image;
namespace kind = formats::element_kind;

// The buttons whose word the menu does not write itself: their pictures carry it. Each gets two images from
// img::COUNT on, the button and the button pressed; a check gets its box with the word to the right.
struct Worded {
    std::uint16_t element;
    const char* word;
    int width;
    int height;
    // A box as wide as the height is drawn at the left and the word after it; 110 by 22 gives a
    // 22-pixel box.
    bool check;
};
// An entry's place fixes its picture ids: entry 3, element 2391, gets img::COUNT + 6 and + 7.
// images() walks the same table in the same order, so entries can be moved or added here without
// touching either side.
constexpr std::array<Worded, 24> WORDED{{
    {2521, "Netzwerk (LAN)", 220, 34, false},
    {2520, "Internet", 220, 34, false},
    {2390, "Einzelspiele", 220, 34, false},
    {2391, "Netzwerkspiele", 220, 34, false},
    {2399, "Kampagnen", 220, 34, false},
    {2401, "Kampagne", 220, 34, false},
    {2400, "Die Dunklen", 220, 34, false},
    {2404, "Freies Spiel", 220, 34, false},
    {2413, "Leicht", 110, 22, true},
    {2414, "Schwer", 110, 22, true},
    {2433, "Weiter", 220, 34, false},
    {2475, "Name", 260, 18, false},
    {2476, "Sp.", 40, 18, false},
    {2477, "Größe", 50, 18, false},
    {2449, "Einzel", 110, 22, true},
    {2450, "Mehrsp.", 110, 22, true},
    {2451, "Eigene", 110, 22, true},
    {2478, "?", 28, 28, false},
    {2507, "Zufall", 110, 22, true},
    {2056, "Los!", 220, 34, false},
    {2073, "Mehr", 110, 22, true},
    {2142, "Spiel starten", 220, 34, false},
    {2584, "1", 28, 28, false},
    {2585, "2", 28, 28, false},
}};

// The image of a worded element, its pressed image the next id.
std::uint16_t worded_image(std::uint16_t element) {
    for (std::size_t k = 0; k < WORDED.size(); ++k)
        if (WORDED[k].element == element) return static_cast<std::uint16_t>(img::COUNT + 2 * k);
    // 0 can stand for no entry, since worded ids start at img::COUNT, which is far above it.
    return 0;
}

// The element with its worded pictures and size.
formats::Element worded(formats::Element e) {
    const std::uint16_t image = worded_image(e.id);
    if (image == 0) return e;
    // Undoes the numbering of worded_image: an offset of 6 from img::COUNT is entry 3 again.
    const Worded& w = WORDED[std::size_t(image - img::COUNT) / 2];
    // Kind, place and alignment stay; the picture ids and size given by the screen builders are
    // replaced, so a 22 by 22 check becomes 110 by 22 and covers its word.
    e.image = image;
    e.pressed_image = static_cast<std::uint16_t>(image + 1);
    e.width = static_cast<std::uint16_t>(w.width);
    e.height = static_cast<std::uint16_t>(w.height);
    return e;
}

// The int arguments spare the layout sums below their casts, but each value must lie within 0 to
// 65535, as the narrowing would wrap it silently.
formats::Element el(std::uint16_t id, std::uint8_t k, int x, int y, int w, int h, std::uint16_t image = 0,
                    std::uint16_t pressed = 0, std::uint32_t align = 0) {
    formats::Element e;
    e.id = id;
    e.kind = k;
    e.x = static_cast<std::uint16_t>(x);
    e.y = static_cast<std::uint16_t>(y);
    e.width = static_cast<std::uint16_t>(w);
    e.height = static_cast<std::uint16_t>(h);
    e.image = image;
    e.pressed_image = pressed;
    e.align = align;
    return e;
}

formats::Element label(std::uint16_t id, int x, int y, int w, int h, std::uint32_t align = 0) {
    return el(id, kind::LABEL, x, y, w, h, 0, 0, align);
}
// 220 by 34 is the size of the img::BUTTON pictures, so element and picture cover the same area.
formats::Element button(std::uint16_t id, int x, int y) {
    return el(id, kind::PLAIN, x, y, 220, 34, img::BUTTON, img::BUTTON_DOWN);
}
// Whatever the face, the pressed picture is SMALL_DOWN, so an arrow held down shows an empty box.
formats::Element small(std::uint16_t id, int x, int y, std::uint16_t image = img::SMALL) {
    return el(id, kind::PLAIN, x, y, 28, 28, image, img::SMALL_DOWN);
}
formats::Element check(std::uint16_t id, int x, int y) {
    return el(id, kind::LIST, x, y, 22, 22, img::CHECK, img::CHECK_DOWN);
}
formats::Element back(std::uint16_t id) {
    return el(id, kind::PLAIN, 40, 530, 28, 28, img::BACK, img::SMALL_DOWN);
}
// Centred on the 800-pixel screen, and inside the lighter band that background() paints down to
// row 89.
formats::Element title(std::uint16_t id) {
    return label(id, 100, 40, 600, 36);
}

constexpr std::uint32_t LEFT = 3;
constexpr std::uint32_t RIGHT = 5;

// The size equals that of the background() picture. A screen of another size, such as 17, has its
// fields changed afterwards.
formats::Screen screen_of(std::uint32_t n, std::vector<formats::Element> elements) {
    formats::Screen s;
    s.id = n;
    s.width = 800;
    s.height = 600;
    s.background = img::BACKGROUND;
    s.elements = std::move(elements);
    return s;
}

std::vector<formats::Element> main_screen() {
    std::vector<formats::Element> out;
    // The list gives the order from top to bottom, which is not the order of ids. Buttons 34 high
    // in steps of 44 leave 10 pixels between them, and the eighth starts at y 458.
    const std::uint16_t order[] = {2531, 2548, 2537, 2532, 2534, 2536, 2538, 2533};
    int y = 150;
    for (const std::uint16_t id : order) {
        out.push_back(el(id, kind::TEXT_BUTTON, 290, y, 220, 34, img::BUTTON, img::BUTTON_DOWN));
        y += 44;
    }
    out.push_back(label(2539, 560, 540, 220, 20, RIGHT));
    return out;
}

std::vector<formats::Element> setup_screen() {
    std::vector<formats::Element> out{label(2416, 40, 62, 200, 22, LEFT)};
    // The three headings pass image 0; the worded pass at the end of screens() gives them their
    // pictures.
    out.push_back(el(2475, kind::PLAIN, 40, 88, 260, 18, 0));
    out.push_back(el(2476, kind::PLAIN, 305, 88, 40, 18, 0));
    out.push_back(el(2477, kind::PLAIN, 350, 88, 50, 18, 0));
    // Row r uses three ids at the same offset, 2417 + r, 2424 + r and 2434 + r; row 3 is 2420,
    // 2427 and 2437 at y 188.
    for (int r = 0; r < 7; ++r) {
        const int y = 110 + 26 * r;
        out.push_back(
            el(static_cast<std::uint16_t>(2417 + r), kind::BUTTON, 40, y, 260, 24, img::ROW, 0, LEFT));
        out.push_back(label(static_cast<std::uint16_t>(2424 + r), 305, y, 40, 24));
        out.push_back(label(static_cast<std::uint16_t>(2434 + r), 350, y, 50, 24));
    }
    // The arrows stand level with the first and the last of the seven rows, at y 110 and 266.
    out.push_back(small(2431, 405, 110, img::UP));
    out.push_back(small(2432, 405, 110 + 26 * 6, img::DOWN));
    // Steps of 120 leave 10 pixels between the checks once worded() has widened each to 110.
    for (int c = 0; c < 3; ++c)
        out.push_back(check(static_cast<std::uint16_t>(2449 + c), 60 + 120 * c, 305));
    out.push_back(label(2474, 40, 350, 150, 24, LEFT));
    out.push_back(el(2452, kind::FIELD, 190, 350, 210, 24, img::ROW, 0, LEFT));
    out.push_back(check(2508, 40, 390));
    out.push_back(label(2509, 68, 390, 200, 22, LEFT));
    out.push_back(check(2505, 460, 40));
    out.push_back(label(2506, 488, 40, 200, 22, LEFT));
    out.push_back(el(2495, kind::AREA, 460, 70, 240, 160, 0));
    // Lays out one setting as name, down arrow, value and up arrow from left to right. The ids
    // follow no common step, so each call names all four; up comes before down in the arguments.
    const auto spin = [&](std::uint16_t name, std::uint16_t value, std::uint16_t up, std::uint16_t down,
                          int y) {
        out.push_back(label(name, 460, y, 130, 26, LEFT));
        out.push_back(small(down, 590, y, img::DOWN));
        out.push_back(label(value, 620, y, 110, 26));
        out.push_back(small(up, 730, y, img::UP));
    };
    spin(2444, 2443, 2441, 2442, 260);
    spin(2448, 2447, 2445, 2446, 294);
    spin(2481, 2484, 2488, 2487, 328);
    spin(2482, 2485, 2490, 2489, 362);
    out.push_back(el(2478, kind::PLAIN, 460, 400, 28, 28, img::SMALL));
    out.push_back(el(2507, kind::LIST, 500, 400, 22, 22, img::CHECK));
    out.push_back(back(2415));
    out.push_back(button(2433, 540, 526));
    return out;
}

std::vector<formats::Element> lobby_screen() {
    std::vector<formats::Element> out{title(2145)};
    // Eight rows of eight elements. at() adds the row to a column's first id, and those first ids
    // lie at least 8 apart, so no two columns collide: column 2155 ends at 2162, and 2163 starts
    // another.
    for (int r = 0; r < 8; ++r) {
        const int y = 100 + 30 * r;
        const auto at = [&](int base) { return static_cast<std::uint16_t>(base + r); };
        out.push_back(el(at(2155), kind::PLAIN, 30, y, 22, 22, img::CHECK, img::CHECK_DOWN));
        out.push_back(el(at(2265), kind::BUTTON, 60, y, 220, 24, img::ROW, 0, LEFT));
        out.push_back(el(at(2171), kind::ICON, 290, y, 24, 24));
        out.push_back(el(at(2163), kind::ICON, 320, y, 24, 24));
        out.push_back(el(at(2190), kind::ICON, 350, y, 24, 24));
        out.push_back(el(at(2214), kind::ICON, 380, y, 24, 24));
        out.push_back(el(at(2222), kind::PLAIN, 410, y, 24, 24));
        out.push_back(el(at(2230), kind::PLAIN, 440, y, 24, 24, img::SMALL));
    }
    const auto info = [&](std::uint16_t name, std::uint16_t value, int y) {
        out.push_back(label(name, 490, y, 130, 24, LEFT));
        out.push_back(label(value, 620, y, 150, 24, LEFT));
    };
    info(2147, 2152, 100);
    info(2148, 2146, 126);
    info(2149, 2143, 152);
    info(2150, 2144, 178);
    out.push_back(label(2151, 490, 216, 200, 24, LEFT));
    // Puts a shown icon between its two arrows; the down arrow is on the left, though up comes
    // first in the arguments.
    const auto pick = [&](std::uint16_t shown, std::uint16_t up, std::uint16_t down, int y) {
        out.push_back(small(down, 520, y, img::DOWN));
        out.push_back(el(shown, kind::ICON, 560, y, 24, 24));
        out.push_back(small(up, 600, y, img::UP));
    };
    pick(2179, 2182, 2183, 246);
    pick(2188, 2180, 2181, 280);
    pick(2189, 2184, 2185, 314);
    out.push_back(label(2154, 30, 350, 300, 22, LEFT));
    for (int i = 0; i < 4; ++i)
        out.push_back(label(static_cast<std::uint16_t>(2240 + i), 30, 376 + 24 * i, 420, 22, LEFT));
    out.push_back(el(2153, kind::FIELD, 30, 476, 420, 24, img::ROW, 0, LEFT));
    out.push_back(button(2244, 520, 420));
    out.push_back(back(2141));
    out.push_back(button(2142, 540, 526));
    return out;
}

// 13 and 22: the end statistics, a row of eight players each, the economy screen with its goods.
void statistics_screens(std::vector<formats::Screen>& out) {
    // The ids come in rising order, but on the screen ids[3] stands to the left of ids[2]; this
    // list follows the screen.
    const auto heads = [](std::array<std::uint16_t, 6> ids) {
        return std::vector<formats::Element>{
            label(ids[0], 100, 20, 600, 30),       label(ids[1], 40, 64, 110, 22, LEFT),
            label(ids[3], 150, 64, 300, 22, LEFT), label(ids[2], 480, 64, 120, 22, LEFT),
            label(ids[4], 600, 64, 140, 22, LEFT), label(ids[5], 40, 90, 200, 22, LEFT)};
    };
    const auto row_pictures = [](std::vector<formats::Element>& e, std::uint16_t name, std::uint16_t colour,
                                 std::uint16_t race, std::uint16_t team, std::uint16_t result) {
        for (int r = 0; r < 8; ++r) {
            // Rows step by 40 from y 170. The small offsets centre each picture on the 24-pixel
            // row: a 20-pixel one moves down 2, an 18-pixel one 3.
            const int y = 170 + 40 * r;
            const auto at = [&](std::uint16_t first) { return static_cast<std::uint16_t>(first + r); };
            e.push_back(el(at(colour), kind::ICON, 40, y + 2, 20, 20));
            e.push_back(label(at(name), 66, y, 140, 24, LEFT));
            e.push_back(el(at(race), kind::ICON, 210, y, 22, 24));
            e.push_back(el(at(team), kind::ICON, 238, y + 3, 18, 18));
            e.push_back(el(at(result), kind::ICON, 262, y + 2, 20, 20));
        }
    };
    {
        std::vector<formats::Element> e = heads({2658, 2659, 2660, 2661, 2662, 2673});
        e.push_back(small(2584, 660, 120));
        e.push_back(small(2585, 700, 120));
        for (int c = 0; c < 6; ++c)
            e.push_back(el(static_cast<std::uint16_t>(2663 + c), kind::ICON, 320 + 76 * c, 130, 24, 24));
        row_pictures(e, 2568, 2576, 2586, 2594, 2602);
        // Ids run down a column before the next column starts: column 2, row 3 is 2610 + 16 + 3 =
        // 2629. A column is 70 wide in a step of 76.
        for (int c = 0; c < 6; ++c)
            for (int r = 0; r < 8; ++r)
                e.push_back(label(static_cast<std::uint16_t>(2610 + 8 * c + r), 296 + 76 * c, 170 + 40 * r,
                                  70, 24, RIGHT));
        e.push_back(back(2567));
        out[13].elements = std::move(e);
    }
    {
        std::vector<formats::Element> e = heads({2763, 2764, 2765, 2766, 2767, 2795});
        e.push_back(small(2689, 660, 120));
        e.push_back(small(2690, 700, 120));
        // The seventh id breaks the run, so the list is spelled out.
        const std::array<std::uint16_t, 7> goods{2768, 2769, 2770, 2771, 2772, 2773, 2778};
        for (int c = 0; c < 7; ++c)
            e.push_back(el(goods[std::size_t(c)], kind::ICON, 318 + 66 * c, 130, 24, 24));
        row_pictures(e, 2779, 2681, 2691, 2699, 2707);
        for (int c = 0; c < 7; ++c)
            for (int r = 0; r < 8; ++r) {
                // The seventh column starts over at 2787, because the formula would go on with
                // 2763, which is already the first heading of this screen.
                const auto id = static_cast<std::uint16_t>(c < 6 ? 2715 + 8 * c + r : 2787 + r);
                e.push_back(label(id, 294 + 66 * c, 170 + 40 * r, 60, 24, RIGHT));
            }
        e.push_back(back(2680));
        out[22].elements = std::move(e);
    }
}

std::vector<formats::Screen> screens() {
    std::vector<formats::Screen> out;
    // Every number from 0 to 22 gets a screen, so that the position in the list equals the
    // screen's number. Those not filled below, such as 6 and 12, stay without elements.
    for (std::uint32_t n = 0; n <= 22; ++n)
        out.push_back(screen_of(n, {}));
    out[0].elements = main_screen();
    out[1].elements = {title(2522), button(2521, 290, 200), button(2520, 290, 250), back(2523)};
    out[2].elements = {label(2274, 40, 60, 200, 22, LEFT),
                       label(2275, 420, 60, 200, 22, LEFT),
                       el(2312, kind::FIELD, 40, 84, 300, 24, img::ROW, 0, LEFT),
                       el(2313, kind::FIELD, 420, 84, 300, 24, img::ROW, 0, LEFT),
                       el(2277, kind::BUTTON, 40, 130, 500, 24, img::ROW, 0, LEFT),
                       button(2276, 540, 470),
                       button(2311, 540, 526),
                       back(2273)};
    out[3].elements = setup_screen();
    out[4].elements = lobby_screen();
    out[5].elements = {title(2388), button(2390, 290, 180), button(2391, 290, 230), button(2399, 290, 280),
                       back(2389)};
    out[7].elements = {title(2402),
                       button(2401, 290, 150),
                       button(2400, 290, 200),
                       button(2404, 290, 250),
                       label(2405, 250, 320, 300, 24),
                       check(2413, 330, 352),
                       check(2414, 450, 352),
                       back(2403)};
    {
        std::vector<formats::Element> e{title(2036)};
        const std::uint16_t ids[3][3] = {{2044, 2045, 2046}, {2038, 2039, 2040}, {2041, 2042, 2043}};
        // One array row is one column on the screen: ids[1][2], 2040, lands at x 285, y 260.
        for (int c = 0; c < 3; ++c)
            for (int m = 0; m < 3; ++m)
                e.push_back(button(ids[c][m], 35 + 250 * c, 160 + 50 * m));
        e.push_back(back(2037));
        out[8].elements = std::move(e);
    }
    {
        std::vector<formats::Element> e{title(2079)};
        // Two columns of six: i / 6 picks the column and i % 6 the row, so i = 7 gives x 430, y
        // 168.
        for (int i = 0; i < 12; ++i)
            e.push_back(
                button(static_cast<std::uint16_t>(2081 + i), 150 + 280 * (i / 6), 120 + 48 * (i % 6)));
        e.push_back(back(2080));
        out[9].elements = std::move(e);
    }
    // 2057 and 2058 share one corner and differ in width: 2058 ends at x 460 and leaves the 120 by
    // 90 icon at x 500 free, while 2057 runs across it.
    out[10].elements = {label(2054, 100, 30, 600, 24),
                        label(2068, 60, 60, 680, 30),
                        label(2069, 60, 96, 680, 60),
                        label(2057, 60, 170, 600, 300),
                        label(2058, 60, 170, 400, 300),
                        el(2074, kind::ICON, 500, 200, 120, 90),
                        small(2070, 680, 170, img::UP),
                        small(2071, 680, 440, img::DOWN),
                        check(2073, 680, 300),
                        el(2072, kind::PLAIN, 0, 0, 10, 10),
                        back(2055),
                        button(2056, 540, 526)};
    {
        std::vector<formats::Element> e{title(2796)};
        for (int i = 0; i < 12; ++i)
            e.push_back(el(static_cast<std::uint16_t>(2798 + i), kind::PLAIN, 60, 100 + 34 * i, 260, 30,
                           img::ROW, 0, LEFT));
        e.push_back(label(2819, 360, 100, 380, 300));
        e.push_back(back(2797));
        out[11].elements = std::move(e);
    }
    // The dialog is drawn at its own place over any screen.
    out[17].id = (200u << 16) | 17u;
    // Centres the 180-pixel dialog in 600 rows; the 200 in the upper half of the id is likewise
    // the x that centres 400 pixels in 800.
    out[17].top = 210;
    out[17].width = 400;
    out[17].height = 180;
    out[17].background = img::DIALOG;
    // These positions fit the 400 by 180 dialog, not the full screen.
    out[17].elements = {label(2077, 20, 12, 360, 30), label(2076, 20, 50, 360, 110)};
    // 18 and 19 repeat the elements of 3 and 4, same ids included, so an element id alone does not
    // tell the screen.
    out[18].elements = setup_screen();
    out[19].elements = lobby_screen();
    {
        std::vector<formats::Element> e{title(2107), label(2108, 40, 74, 460, 22, LEFT),
                                        label(2109, 510, 74, 200, 22, LEFT)};
        for (int r = 0; r < 10; ++r) {
            e.push_back(el(static_cast<std::uint16_t>(2115 + r), kind::LABEL, 40, 100 + 30 * r, 460, 26,
                           img::ROW, 0, LEFT));
            e.push_back(label(static_cast<std::uint16_t>(2125 + r), 510, 100 + 30 * r, 200, 26, LEFT));
        }
        e.push_back(small(2136, 720, 100, img::UP));
        e.push_back(small(2135, 720, 370, img::DOWN));
        e.push_back(back(2106));
        out[21].elements = std::move(e);
    }
    // Needs entries 13 and 22 to exist and must run before the loop below, since screen 13 holds
    // the worded elements 2584 and 2585.
    statistics_screens(out);
    for (formats::Screen& screen : out)
        for (formats::Element& e : screen.elements)
            e = worded(e);
    return out;
}

// ---- images ----

void frame_box(Canvas& c, Ramp ramp, int light, int dark, int fill) {
    // Three nested rectangles: a dark outer line, a light line inside it and the fill. Callers
    // swap light and dark for the pressed look. Corners are inclusive, hence the w - 1.
    const int w = c.width(), h = c.height();
    c.rect(0, 0, w - 1, h - 1, art::shade(ramp, dark));
    c.rect(1, 1, w - 2, h - 2, art::shade(ramp, light));
    c.rect(2, 2, w - 3, h - 3, art::shade(ramp, fill));
}

Canvas background() {
    Canvas c(800, 600, 0, 0);
    // Dividing y by 3 makes the noise equal over three rows, so the grain shows as bands of shade
    // 1 or 2; rows 0 to 89 get a flat 3.
    for (int y = 0; y < 600; ++y) {
        // A dark wood panel with a lighter band behind the titles.
        const int s = y < 90 ? 3 : 1 + static_cast<int>(art::noise(0, static_cast<std::uint32_t>(y / 3)) % 2);
        c.rect(0, y, 799, y, art::shade(Ramp::Brown, s));
    }
    c.rect(0, 0, 799, 5, art::shade(Ramp::Gold, 4));
    c.rect(0, 594, 799, 599, art::shade(Ramp::Gold, 4));
    c.rect(0, 0, 5, 599, art::shade(Ramp::Gold, 4));
    c.rect(794, 0, 799, 599, art::shade(Ramp::Gold, 4));
    // The rule runs just below the bottom row of buttons, whose lowest edge is at 526 + 34 = 560.
    c.rect(20, 562, 780, 563, art::shade(Ramp::Gold, 3));
    return c;
}

// Draws a 28-pixel box with a triangle in it: 0 points left, 1 up and 2 down. Another value leaves
// the point list empty.
Canvas arrow(int dir) {
    Canvas c(28, 28, 0, 0);
    frame_box(c, Ramp::Wood, 7, 2, 5);
    std::vector<std::array<float, 2>> points;
    if (dir == 0) points = {{{7, 14}, {20, 6}, {20, 22}}};
    if (dir == 1) points = {{{14, 6}, {22, 20}, {6, 20}}};
    if (dir == 2) points = {{{6, 8}, {22, 8}, {14, 22}}};
    c.polygon(points, art::shade(Ramp::Gold, 9));
    return c;
}

Canvas solid(int w, int h, std::uint8_t index) {
    Canvas c(w, h, 0, 0);
    c.rect(0, 0, w - 1, h - 1, index);
    return c;
}

// The pictures of the statistics screens: results, column headers and economy goods.
void statistics_images(std::vector<Canvas>& out) {
    // The slots must exist already, as these pictures are assigned by id and not appended.
    const std::pair<std::uint16_t, Ramp> results[] = {
        {251, Ramp::Stone}, {252, Ramp::Fire}, {253, Ramp::Gold}};
    for (const auto& [id, ramp] : results) {
        Canvas c(20, 20, 0, 0);
        c.ball(10, 10, 9, 9, ramp, 9, 3);
        out[id] = c;
    }
    // Shades run from 4 to 11 and repeat after eight pictures, so 243 looks like 235 again.
    for (std::uint16_t id = 235; id <= 246; ++id)
        out[id] = solid(24, 24, art::shade(Ramp::Water, 4 + (id - 235) % 8));
    out[333] = solid(24, 24, art::shade(Ramp::Gold, 7));
    // Neighbours alternate between two ramps and also step in shade: 278 is Leaf 3, 279 Brown 4,
    // and the shade returns to 3 at 288.
    for (std::uint16_t id = 278; id <= 331; ++id)
        out[id] = solid(24, 24, art::shade(id % 2 == 0 ? Ramp::Leaf : Ramp::Brown, 3 + (id - 278) % 10));
}

std::vector<Canvas> images() {
    std::vector<Canvas> out;
    out.reserve(img::COUNT + 2 * WORDED.size());
    // A picture's index is its id, so each of the img::COUNT slots first gets a 1 by 1 picture;
    // ids not drawn below keep it, and the assignments can then come in any order.
    for (std::uint16_t i = 0; i < img::COUNT; ++i)
        out.emplace_back(1, 1, 0, 0);
    // Player colour chips: 2c for the statistics, 2c + 1 for the lobby.
    const std::pair<Ramp, int> colours[8] = {{Ramp::Fire, 5},  {Ramp::Blue, 6},   {Ramp::Green, 6},
                                             {Ramp::Gold, 10}, {Ramp::Purple, 7}, {Ramp::Fire, 9},
                                             {Ramp::Water, 8}, {Ramp::White, 11}};
    // Colour 3 fills slots 6 and 7; both chips of a colour look the same.
    for (int c = 0; c < 8; ++c) {
        out[static_cast<std::size_t>(2 * c)] = solid(20, 20, art::shade(colours[c].first, colours[c].second));
        out[static_cast<std::size_t>(2 * c + 1)] =
            solid(20, 20, art::shade(colours[c].first, colours[c].second));
    }
    out[27] = solid(20, 20, art::shade(Ramp::Green, 8));
    out[28] = solid(20, 20, art::shade(Ramp::Fire, 4));
    const std::pair<std::uint16_t, Ramp> races[] = {
        {33, Ramp::Fire}, {34, Ramp::Blue}, {32, Ramp::Green}, {35, Ramp::Gold}, {38, Ramp::Purple}};
    for (const auto& [id, ramp] : races) {
        Canvas c(22, 24, 0, 0);
        c.polygon(std::vector<std::array<float, 2>>{{{1, 1}, {21, 1}, {21, 12}, {11, 23}, {1, 12}}},
                  art::shade(ramp, 7));
        out[id] = c;
    }
    // Halving the distance gives these odd ids close shades: 87 gets 3, 89 gets 4 and 97 gets 8.
    for (const int id : {87, 89, 93, 95, 97})
        out[static_cast<std::size_t>(id)] = solid(22, 22, art::shade(Ramp::Stone, 3 + (id - 87) / 2));
    for (int t = 0; t <= 8; ++t)
        out[static_cast<std::size_t>(114 + t)] = solid(18, 18, art::shade(Ramp::Metal, 2 + t));
    // Drawn at 120 by 90, the size of icon 2074 on screen 10.
    for (const std::size_t id : {257u, 260u, 263u, 266u}) {
        Canvas c(120, 90, 0, 0);
        frame_box(c, Ramp::Gold, 8, 3, 5);
        c.ball(60, 50, 30, 22, Ramp::Leaf, 9, 3);
        out[id] = c;
    }
    out[img::BACKGROUND] = background();
    {
        Canvas c(220, 34, 0, 0);
        frame_box(c, Ramp::Wood, 8, 2, 5);
        out[img::BUTTON] = c;
        Canvas d(220, 34, 0, 0);
        frame_box(d, Ramp::Wood, 2, 8, 3);
        out[img::BUTTON_DOWN] = d;
    }
    {
        Canvas c(28, 28, 0, 0);
        frame_box(c, Ramp::Wood, 8, 2, 5);
        out[img::SMALL] = c;
        Canvas d(28, 28, 0, 0);
        frame_box(d, Ramp::Wood, 2, 8, 3);
        out[img::SMALL_DOWN] = d;
    }
    {
        Canvas c(260, 24, 0, 0);
        // Light and fill are the same shade, so only the outer line stands out.
        frame_box(c, Ramp::Brown, 0, 4, 0);
        out[img::ROW] = c;
        Canvas k(22, 22, 0, 0);
        frame_box(k, Ramp::Wood, 8, 2, 1);
        out[img::CHECK] = k;
        Canvas kd(22, 22, 0, 0);
        frame_box(kd, Ramp::Wood, 8, 2, 1);
        kd.rect(5, 5, 16, 16, art::shade(Ramp::Gold, 9));
        out[img::CHECK_DOWN] = kd;
    }
    {
        // Must stay the size of screen 17, whose background it is.
        Canvas c(400, 180, 0, 0);
        frame_box(c, Ramp::Gold, 9, 3, 2);
        out[img::DIALOG] = c;
    }
    out[img::BACK] = arrow(0);
    out[img::UP] = arrow(1);
    out[img::DOWN] = arrow(2);
    {
        Canvas c(248, 168, 0, 0);
        frame_box(c, Ramp::Gold, 8, 3, 0);
        out[img::FRAME] = c;
    }
    statistics_images(out);
    // Appends two pictures per entry, plain first and pressed second, at the very ids worded_image
    // computes. This holds only while out has exactly img::COUNT entries before the loop, so every
    // other picture has to be assigned to a slot and not appended.
    for (const Worded& w : WORDED) {
        for (const bool down : {false, true}) {
            Canvas c(w.width, w.height, 0, 0);
            const std::uint8_t ink = down ? art::shade(Ramp::Gold, 11) : art::shade(Ramp::Gold, 9);
            if (w.check) {
                // The box, filled when chosen, and the word beside it.
                c.rect(0, 0, w.height - 1, w.height - 1, art::shade(Ramp::Wood, 2));
                c.rect(1, 1, w.height - 2, w.height - 2, art::shade(Ramp::Wood, 8));
                c.rect(2, 2, w.height - 3, w.height - 3, art::shade(Ramp::Wood, 1));
                if (down) c.rect(5, 5, w.height - 6, w.height - 6, art::shade(Ramp::Gold, 9));
                // The box takes w.height pixels of the width, so the word gets only the rest.
                const int scale = letters::fitting_scale(w.word, w.width - w.height, w.height, 3);
                // The word starts 4 pixels after the box and is centred as 5 * scale pixels high:
                // with height 22 and scale 2 it starts at row 6.
                letters::draw(w.word, w.height + 4, (w.height - 5 * scale) / 2, scale,
                              [&](int x, int y) { c.put(x, y, ink); });
            } else {
                frame_box(c, Ramp::Wood, down ? 2 : 8, down ? 8 : 2, down ? 3 : 5);
                // Cut first, so that the scale and the drawing work on the same string.
                const std::string word = letters::cut(w.word, w.width, 3);
                const int scale = letters::fitting_scale(word, w.width, w.height, 4);
                letters::centred(word, w.width, w.height, scale, [&](int x, int y) { c.put(x, y, ink); });
            }
            out.push_back(std::move(c));
        }
    }
    return out;
}

// Preview colours of the synthetic grounds.
std::array<int, 3> ground_colour(std::uint8_t g, std::uint8_t height) {
    // Grounds 0 to 8 darken with the number, from {30, 70, 150} down to {30, 30, 86}; height plays
    // no part.
    if (g <= 8) return {30, 70 - 5 * g, 150 - 8 * g};
    if (g >= 96 && g <= 99) return {40, 90, 170};
    if (g == 48) return {220, 200, 140};
    if (g == 64 || g == 65) return {226, 196, 120};
    if (g == 128) return {130, 126, 120};
    if (g == 129) return {240, 240, 244};
    if (g >= 32 && g <= 35) return {120, 140, 100};
    if (g == 144 || g == 145) return {170, 80, 50};
    if (g == 80 || g == 81) return {70, 90, 50};
    if (g == 18) return {40, 100, 40};
    if (g == 28 || g == 29) return {150, 120, 80};
    // Every other ground is green and brightens with height up to 60, so height 200 gives {120,
    // 170, 50}, the same as 60.
    const int lift = std::min<int>(height, 60);
    return {60 + lift, 140 + lift / 2, 50};
}

}  // namespace

formats::GuiSet start_screens() {
    formats::GuiSet set;
    set.screens = screens();
    return set;
}

std::vector<std::uint8_t> map_preview(std::uint32_t side, const std::vector<std::uint8_t>& landscape) {
    std::vector<std::uint8_t> out(std::size_t{side} * side * 2);
    // Each cell has four bytes, height first and ground second. The second bound stops at the end
    // of a landscape that is too short, and the remaining pixels stay 0.
    for (std::size_t i = 0; i < std::size_t{side} * side && i * 4 + 1 < landscape.size(); ++i) {
        const auto [r, g, b] = ground_colour(landscape[i * 4 + 1], landscape[i * 4]);
        // Packs five, six and five bits, and the low byte is stored first: ground 48, {220, 200,
        // 140}, becomes 0xDE51 and goes out as 51 DE.
        const auto v = static_cast<std::uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
        out[i * 2] = static_cast<std::uint8_t>(v & 0xFF);
        out[i * 2 + 1] = static_cast<std::uint8_t>(v >> 8);
    }
    return out;
}

void add_menu_texts(std::vector<std::string>& texts) {
    // Each text goes to the slot of its id, so the table need not be sorted. The strings are UTF-8
    // here and are converted as they are stored.
    static const std::pair<std::uint32_t, const char*> TEXTS[] = {
        {297, "Trojaner erlaubt"},
        {851, "Schließen"},
        {854, "Siedlung zeigen"},
        {855, "Gebäude"},
        {856, "Nahrung"},
        {857, "Land"},
        {858, "Mana"},
        {859, "Abgebaut"},
        {860, "Siedler"},
        {861, "Spieldauer:"},
        {865, "Militär zeigen"},
        {866, "Besiegte Feinde"},
        {867, "Stärke zuletzt"},
        {868, "Stärke"},
        {869, "Truppenarten"},
        {871, "Soldaten"},
        {872, "Spieler"},
        {2781, "Punkte"},
        {864, "Karte:"},
        {875, "Statistik"},
        {792, "Die Ankunft"},
        {793, "Schatten im Wald"},
        {796, "Der dunkle Turm"},
        {797, "Verlorenes Land"},
        {798, "Die Pilzfelder"},
        {799, "Nebelmoor"},
        {802, "Die dunklen Herrscher sammeln ihre Diener. Baut eine Festung am Rand des Moores."},
        {814, "Die Späher berichten von Bewegungen im Norden."},
        {826, "Der Anfang vom Ende"},
        {838, "Das dunkle Volk"},
        {880, "Einsatzbesprechung"},
        {888, "Schwierigkeit der Kampagne"},
        {1140, "Offen"},
        {1142, "Computer"},
        {1182, "Spielstand"},
        {1224, "Neues Spiel"},
        {1253, "Adresse"},
        {1259, "Datum"},
        {2000, "Mitwirkende"},
        {2016, "Beenden"},
        {2018, "Spielleiter"},
        {2019, "Nachrichten"},
        {2020, "Größe"},
        {2021, "Auswahl"},
        {2022, "Karte"},
        {2023, "Spieler"},
        {2027, "Internet"},
        {2028, "Fehler"},
        {2030, "Spiel laden"},
        {2032, "Optionen"},
        {2033, "Spielname"},
        {2036, "Die Maya: Aufbruch"},
        {2037, "Die Maya: Der Tempel"},
        {2038, "Die Maya: Das Erbe"},
        {2040, "Konflikt"},
        {2041, "Zusammenarbeit"},
        {2042, "Wirtschaft"},
        {2043, "Freies Siedeln"},
        {2044, "Karten"},
        {2046, "Viel"},
        {2049, "Mittel"},
        {2050, "Spielart"},
        {2052, "Vorschau zeigen"},
        {2053, "Rohstoffe"},
        {2056, "Wenig"},
        {2057, "Mehrspieler"},
        {2062, "Spieler"},
        {2063, "Spielername"},
        {2064, "Bereit"},
        {2065, "Römer: Der Aufbruch"},
        {2066, "Römer: Die Grenze"},
        {2067, "Römer: Das Kastell"},
        {2068, "Suchen"},
        {2069, "Mehrspieler"},
        {2071, "Einzelspieler"},
        {2073, "Teams"},
        {2076, "Intro"},
        {2077, "Wege und Straßen: Träger bringen die Waren von Haus zu Haus."},
        {2078, "Handel: Märkte tauschen Waren mit anderen Völkern."},
        {2079, "Seefahrt: Werften bauen Schiffe für Handel und Krieg."},
        {2080, "Die ersten Schritte: Baue eine Holzfällerhütte und ein Sägewerk."},
        {2081, "Steine und Bretter: Ohne Baustoffe wächst keine Siedlung."},
        {2082, "Nahrung: Bauern und Fischer ernähren die Arbeiter."},
        {2083, "Werkzeug: Schmiede fertigen Werkzeug für neue Berufe."},
        {2084, "Soldaten: Eine Kaserne bildet Soldaten aus."},
        {2085, "Verteidigung: Türme sichern die Grenze."},
        {2086, "Angriff: Soldaten erobern feindliche Türme."},
        {2087, "Priester: Tempel und Zauber."},
        {2088, "Die Dunklen: Ein Gegner ohne Land."},
        {2089, "Handel"},
        {2090, "Seefahrt"},
        {2091, "Erste Schritte"},
        {2092, "Baustoffe"},
        {2093, "Nahrung"},
        {2094, "Werkzeug"},
        {2095, "Soldaten"},
        {2096, "Verteidigung"},
        {2097, "Angriff"},
        {2098, "Priester"},
        {2099, "Die Dunklen"},
        {2100, "Meisterprüfung"},
        {2101, "Lernspiele"},
        {2103, "Wikinger: Die Landung"},
        {2104, "Wikinger: Der Fjord"},
        {2105, "Wikinger: Die Sturmküste"},
        {2264, "Kampagne des dunklen Volkes"},
        {2309, "Gegeneinander"},
        {2324, "Kampagne der drei Völker"},
        {2392, "Die Karte fehlt."},
        {2402, "Das Spiel konnte nicht eröffnet werden."},
        {2414, "Deine Karte weicht von der des Spielleiters ab."},
        {2483, "Keine Spiele gefunden"},
        {2485, "Nicht alle Spieler sind bereit."},
        {2488, "Der Spielstand kann nicht gelesen werden."},
        {2490, "Ein Platz ist noch offen."},
        {2497, "Spiele im Internet werden nicht unterstützt."},
        {2503, "Keine Verbindung zum Spielleiter."},
        {2563, "Aufbruch nach Norden"},
        {2572, "Die Maya verlassen ihre Heimat und suchen neues Land jenseits der Berge."},
        {2575, "Die Priester warnen vor dem dunklen Volk."},
        {2578, "Die Maya: Aufbruch"},
        {3363, "Ein neues Land"},
        {3372,
         "Der Kaiser schickt euch an die Grenze des Reiches. Errichtet eine Siedlung, sammelt Holz und Stein "
         "und baut ein Lager für die Waren. Haltet Ausschau nach den Wikingern im Norden, die schon manche "
         "Siedlung überfallen haben. Sobald die Siedlung steht, sichert sie mit drei Türmen."},
        {3375, "Die Legionen stehen bereit."},
        {3378, "Römer: Der Aufbruch"},
        {3736, "Die Landung"},
        {3745, "Die Wikinger landen an einer fremden Küste."},
        {3748, "Die Schiffe liegen vor Anker."},
        {3751, "Wikinger: Die Landung"},
        {3739, "Das Tor"},
        {3740, "Die Brücke"},
        {3741, "Der Wall"},
        {3742, "Die Ebene"},
        {3743, "Der Sumpf"},
        {3744, "Das Ende"},
    };
    for (const auto& [id, text] : TEXTS) {
        // Grows the list only when needed and leaves gaps as empty strings; the highest id, 3751,
        // calls for 3752 entries. A text already at an id is replaced.
        if (texts.size() <= id) texts.resize(id + 1);
        texts[id] = latin1(text);
    }
}

MenuMaps add_menu(DataFolderBuilder& folder, const std::function<ByteVec(std::uint32_t, MenuMap)>& map) {
    folder.entry(Archive::Gfx, "menu\\guisetStartscreens.dat", gui_set(start_screens()));

    SpriteSetWriter w;
    const std::size_t first = w.add_colours(art::palette());
    std::size_t slot = 0;
    for (const Canvas& c : images()) {
        // Slots must advance with the images, because the screens refer to pictures by this
        // position. All of them share one palette.
        w.set_palette(slot++, first);
        w.add_image(c.image());
    }
    add_sprite_set(folder, 0, w.finish());

    MenuMaps maps;
    // map is called just four times; all results but this first one are written under several
    // names, so those files are byte for byte equal.
    const ByteVec large = map(128, MenuMap::Fixed);
    const ByteVec small_map = map(64, MenuMap::Fixed);
    const ByteVec free_map = map(64, MenuMap::FreeRaces);
    const ByteVec mission = map(64, MenuMap::Campaign);
    const auto put = [&](std::vector<std::string>& list, std::string_view dir, std::string_view name,
                         const ByteVec& bytes) {
        folder.file(fmt::format("Map/{}/{}.map", dir, name), bytes);
        // The file keeps its capitals while the returned key is lower case:
        // Map/singleplayer/Grenzland.map is listed as map/singleplayer/grenzland.map. Only A to Z
        // are changed, whatever the locale.
        std::string key = fmt::format("map/{}/{}.map", dir, name);
        std::transform(key.begin(), key.end(), key.begin(),
                       [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
        list.push_back(std::move(key));
    };
    put(maps.singleplayer, "singleplayer", "Grenzland", large);
    put(maps.singleplayer, "singleplayer", "Seenplatte", free_map);
    put(maps.singleplayer, "singleplayer", "Flussland", free_map);
    for (const std::string_view name : {"roman01", "roman02", "roman03", "viking01", "maya01", "dark01"})
        put(maps.campaign, "campaign", name, mission);
    for (const std::string_view name : {"tutorial1", "tutorial2", "tutorial3"})
        put(maps.tutorial, "tutorial", name, small_map);
    return maps;
}

}  // namespace qx::testkit

#include "qx/testkit/hud_gui.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <map>
#include <span>
#include <string_view>
#include <tuple>
#include <utility>

#include <fmt/format.h>

#include "qx/testkit/gui_writer.hpp"
#include "qx/testkit/menu_screens.hpp"
#include "qx/testkit/text_writer.hpp"
#include "synth_letters.hpp"

namespace qx::testkit {

namespace {

using formats::Element;
using formats::Screen;
namespace kind = formats::element_kind;

// ---- images ----

// What an image shows; the painter draws each kind at the element's size.
enum class Look : std::uint8_t {
    Panel,       // a wooden frame round a parchment field
    Window,      // the same, darker, for the windows right of the column
    MainBar,     // the main bar with the minimap's window left open
    Button,      // a bevelled button
    Pressed,     // the same pressed in
    Tab,         // a tab of a menu
    TabPressed,  // the open tab
    Menu,        // a main menu button with its symbol
    MenuPressed,
    Switch,  // a small switch
    SwitchOn,
    House,  // a build button: a house in its colour
    HousePressed,
    Icon,     // a round token in its colour
    Marker,   // the tutorial marker: an arrow
    Strip,    // the message bar
    Good,     // a good's token on a parchment tile
    GoodLit,  // the same, highlighted
};

struct ImageSpec {
    Look look = Look::Panel;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint8_t hue = 0;  // the colour ramp of houses, icons and menu symbols
    std::string word;      // a button's word
    auto operator<=>(const ImageSpec&) const = default;
};

// Palette: index 0 and 1 are never drawn; ramp r of 16 shades from dark to light starts at 16 + 16 r.
enum Ramp : std::uint8_t { Wood, Parchment, Stone, Gold, Red, Green, Blue, Purple, Dark, Tint, RAMPS };
constexpr std::array<std::array<std::uint8_t, 3>, RAMPS> RAMP_COLOURS{{
    {150, 96, 52},    // wood
    {236, 218, 170},  // parchment
    {150, 150, 145},  // stone
    {230, 180, 40},   // gold
    {200, 50, 40},    // red
    {70, 160, 60},    // green
    {60, 100, 200},   // blue
    {140, 70, 170},   // purple
    {60, 50, 40},     // dark
    {0, 0, 0},        // the race's tint, set per set
}};

std::uint8_t shade(Ramp r, int s) {
    return static_cast<std::uint8_t>(16 + 16 * r + std::clamp(s, 0, 15));
}

// An index canvas; 0 is transparent.
struct Canvas {
    int w, h;
    std::vector<std::uint8_t> px;
    Canvas(int width, int height) : w(width), h(height), px(std::size_t(width) * std::size_t(height), 0) {}
    void set(int x, int y, std::uint8_t v) {
        if (x >= 0 && y >= 0 && x < w && y < h) px[std::size_t(y) * std::size_t(w) + std::size_t(x)] = v;
    }
    void rect(int x0, int y0, int x1, int y1, std::uint8_t v) {
        for (int y = std::max(y0, 0); y < std::min(y1, h); ++y)
            for (int x = std::max(x0, 0); x < std::min(x1, w); ++x)
                set(x, y, v);
    }
    // A bevel: light top and left edges, dark bottom and right ones.
    void bevel(int x0, int y0, int x1, int y1, std::uint8_t light, std::uint8_t dark, int thick = 1) {
        for (int t = 0; t < thick; ++t) {
            rect(x0 + t, y0 + t, x1 - t, y0 + t + 1, light);
            rect(x0 + t, y0 + t, x0 + t + 1, y1 - t, light);
            rect(x0 + t, y1 - t - 1, x1 - t, y1 - t, dark);
            rect(x1 - t - 1, y0 + t, x1 - t, y1 - t, dark);
        }
    }
    void disc(float cx, float cy, float r, std::uint8_t v) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const float dx = float(x) + 0.5f - cx, dy = float(y) + 0.5f - cy;
                if (dx * dx + dy * dy <= r * r) set(x, y, v);
            }
    }
};

// Wood grain: darker streaks along the rows.
void wood(Canvas& c, int x0, int y0, int x1, int y1, Ramp ramp) {
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const int grain = ((y * 7 + (x / 23) * 3) % 11 == 0) ? 4 : ((x * 13 + y * 5) % 17 == 0 ? 6 : 8);
            c.set(x, y, shade(ramp, grain));
        }
}

void framed(Canvas& c, Ramp frame, Ramp field, int border) {
    wood(c, 0, 0, c.w, c.h, frame);
    c.bevel(0, 0, c.w, c.h, shade(frame, 12), shade(frame, 2), 2);
    c.rect(border, border, c.w - border, c.h - border, shade(field, 11));
    c.bevel(border, border, c.w - border, c.h - border, shade(frame, 3), shade(field, 14), 1);
}

// The symbol of main menu button j: a hammer-like shape, a figure, a crate, bars, a cog, a flag.
void menu_symbol(Canvas& c, std::uint8_t j, std::uint8_t v) {
    const int cx = c.w / 2, cy = c.h / 2;
    switch (j % 6) {
        case 0:  // build: a house
            c.rect(cx - 8, cy - 1, cx + 8, cy + 9, v);
            for (int k = 0; k < 9; ++k)
                c.rect(cx - k, cy - 9 + k, cx + k + 1, cy - 8 + k, v);
            break;
        case 1:  // people: a figure
            c.disc(float(cx), float(cy - 6), 4, v);
            c.rect(cx - 4, cy - 2, cx + 4, cy + 8, v);
            break;
        case 2:  // goods: a crate
            c.rect(cx - 8, cy - 7, cx + 8, cy + 8, v);
            c.rect(cx - 7, cy - 6, cx + 7, cy + 7, shade(Gold, 9));
            c.rect(cx - 1, cy - 6, cx + 1, cy + 7, v);
            break;
        case 3:  // statistics: bars
            c.rect(cx - 9, cy + 2, cx - 4, cy + 9, v);
            c.rect(cx - 2, cy - 4, cx + 3, cy + 9, v);
            c.rect(cx + 5, cy - 9, cx + 10, cy + 9, v);
            break;
        case 4:  // settings: a cog
            c.disc(float(cx), float(cy), 9, v);
            c.disc(float(cx), float(cy), 4, shade(Stone, 10));
            break;
        default:  // game: a flag
            c.rect(cx - 7, cy - 9, cx - 5, cy + 10, v);
            c.rect(cx - 5, cy - 9, cx + 8, cy - 1, shade(Red, 9));
            break;
    }
}

// Symbol k of a good, drawn in ramp r with dark outlines: a log, a stone, boards, a loaf, a fish, a drop, a
// sack, a sword, a bow, an axe, a hammer, an ingot, coal, a bottle, a ring, a crate.
void good_symbol(Canvas& c, std::uint8_t k, Ramp r) {
    const int cx = c.w / 2, cy = c.h / 2;
    const std::uint8_t dark = shade(Dark, 2), body = shade(r, 9), light = shade(r, 14);
    const auto fx = float(cx), fy = float(cy);
    switch (k % 16) {
        case 0:  // a log lying, its cut end to the right
            c.rect(cx - 9, cy - 4, cx + 7, cy + 5, dark);
            c.rect(cx - 8, cy - 3, cx + 7, cy + 4, body);
            c.disc(fx + 7, fy + 0.5f, 5, dark);
            c.disc(fx + 7, fy + 0.5f, 4, light);
            c.disc(fx + 7, fy + 0.5f, 1.5f, body);
            break;
        case 1:  // a heap of stones
            for (const auto& [dx, dy, rr] : {std::tuple{-4.f, 3.f, 5.f}, {4.f, 3.f, 5.f}, {0.f, -3.f, 5.f}}) {
                c.disc(fx + dx, fy + dy, rr + 1, dark);
                c.disc(fx + dx, fy + dy, rr, body);
                c.disc(fx + dx - 1.5f, fy + dy - 1.5f, 1.5f, light);
            }
            break;
        case 2:  // three boards
            for (int b = 0; b < 3; ++b) {
                c.rect(cx - 10, cy - 7 + b * 5, cx + 10, cy - 3 + b * 5, dark);
                c.rect(cx - 9, cy - 6 + b * 5, cx + 9, cy - 4 + b * 5, b % 2 ? body : light);
            }
            break;
        case 3:  // a loaf with cuts
            c.disc(fx, fy + 1, 9, dark);
            c.disc(fx, fy + 1, 8, body);
            c.rect(cx - 9, cy + 4, cx + 10, cy + 11, 0);
            c.rect(cx - 8, cy + 3, cx + 9, cy + 4, dark);
            for (int cut = -4; cut <= 4; cut += 4)
                c.rect(cx + cut, cy - 5, cx + cut + 1, cy, light);
            break;
        case 4:  // a fish swimming left
            c.disc(fx - 2, fy, 6, dark);
            c.disc(fx - 2, fy, 5, body);
            for (int t = 0; t < 6; ++t)
                c.rect(cx + 4 + t, cy - t, cx + 5 + t, cy + t + 1, dark);
            c.disc(fx - 5, fy - 1.5f, 1, dark);
            break;
        case 5:  // a drop
            c.disc(fx, fy + 3, 6, dark);
            c.disc(fx, fy + 3, 5, body);
            for (int t = 0; t < 8; ++t)
                c.rect(cx - t * 5 / 8, cy - 8 + t, cx + t * 5 / 8 + 1, cy - 7 + t, body);
            c.disc(fx - 2, fy + 2, 1.5f, light);
            break;
        case 6:  // a tied sack
            c.disc(fx, fy + 3, 7, dark);
            c.disc(fx, fy + 3, 6, body);
            c.rect(cx - 2, cy - 7, cx + 3, cy - 3, body);
            c.rect(cx - 4, cy - 4, cx + 5, cy - 3, dark);
            break;
        case 7:  // a sword, point up
            c.rect(cx - 1, cy - 10, cx + 2, cy + 4, light);
            c.rect(cx - 6, cy + 4, cx + 7, cy + 6, dark);
            c.rect(cx - 1, cy + 6, cx + 2, cy + 10, body);
            break;
        case 8:  // a bow and its string
            for (int t = -9; t <= 9; ++t) {
                const int x = cx - 6 + (81 - t * t) / 14;
                c.rect(x, cy + t, x + 2, cy + t + 1, body);
            }
            c.rect(cx - 6, cy - 9, cx - 5, cy + 10, dark);
            break;
        case 9:  // an axe
            c.rect(cx - 1, cy - 9, cx + 1, cy + 10, body);
            c.rect(cx + 1, cy - 8, cx + 7, cy - 1, dark);
            c.rect(cx + 2, cy - 7, cx + 6, cy - 2, light);
            break;
        case 10:  // a hammer
            c.rect(cx - 1, cy - 5, cx + 1, cy + 10, body);
            c.rect(cx - 7, cy - 9, cx + 8, cy - 4, dark);
            c.rect(cx - 6, cy - 8, cx + 7, cy - 5, light);
            break;
        case 11:  // an ingot
            for (int t = 0; t < 8; ++t)
                c.rect(cx - 10 + t / 2, cy - 3 + t, cx + 10 - t / 2, cy - 2 + t, t == 0 ? light : body);
            c.rect(cx - 10, cy + 5, cx + 10, cy + 6, dark);
            break;
        case 12:  // lumps of coal
            for (const auto& [dx, dy] : {std::pair{-4.f, 2.f}, {4.f, 3.f}, {0.f, -3.f}}) {
                c.disc(fx + dx, fy + dy, 5, shade(Dark, 0));
                c.disc(fx + dx - 1, fy + dy - 1, 1.5f, shade(r, 6));
            }
            break;
        case 13:  // a bottle
            c.rect(cx - 5, cy - 2, cx + 6, cy + 10, dark);
            c.rect(cx - 4, cy - 1, cx + 5, cy + 9, body);
            c.rect(cx - 2, cy - 9, cx + 3, cy - 1, dark);
            c.rect(cx - 1, cy - 8, cx + 2, cy - 1, light);
            break;
        case 14:  // a ring
            c.disc(fx, fy, 8, dark);
            c.disc(fx, fy, 7, body);
            c.disc(fx, fy, 4, dark);
            c.disc(fx, fy, 3, 0);
            c.disc(fx - 3, fy - 4, 1.5f, light);
            break;
        default:  // a crate
            c.rect(cx - 8, cy - 8, cx + 9, cy + 9, dark);
            c.rect(cx - 7, cy - 7, cx + 8, cy + 8, body);
            for (int t = -7; t < 8; ++t) {
                c.set(cx + t, cy + t, dark);
                c.set(cx + t, cy - t, dark);
            }
            break;
    }
}

Canvas paint(const ImageSpec& spec, Ramp tint) {
    Canvas c(spec.width, spec.height);
    const auto hue = static_cast<Ramp>(std::min<int>(spec.hue, RAMPS - 1));
    switch (spec.look) {
        case Look::Panel:
            framed(c, tint, Parchment, 6);
            break;
        case Look::Window:
            framed(c, Wood, Stone, 5);
            break;
        case Look::MainBar:
            framed(c, tint, Parchment, 6);
            // The minimap's window and its dark rim.
            c.rect(14, 6, c.w, 170, shade(Dark, 2));
            c.rect(16, 8, c.w, 168, 0);
            break;
        case Look::Button:
        case Look::Pressed: {
            const bool in = spec.look == Look::Pressed;
            c.rect(0, 0, c.w, c.h, shade(Stone, in ? 6 : 10));
            c.bevel(0, 0, c.w, c.h, shade(Stone, in ? 2 : 14), shade(Stone, in ? 13 : 3), 2);
            if (!spec.word.empty()) {
                const std::string word = letters::cut(spec.word, c.w, 2);
                const int scale = 1;  // one size throughout the interface
                const std::uint8_t ink = shade(Dark, in ? 4 : 0);
                letters::centred(word, c.w, c.h + (in ? 2 : 0), scale,
                                 [&](int x, int y) { c.set(x, y, ink); });
            }
            break;
        }
        case Look::Tab:
        case Look::TabPressed: {
            const bool in = spec.look == Look::TabPressed;
            c.rect(0, 0, c.w, c.h, shade(in ? Parchment : Wood, in ? 11 : 7));
            c.bevel(0, 0, c.w, c.h, shade(Wood, 13), shade(Wood, 2), 2);
            if (!spec.word.empty()) {
                const std::string word = letters::cut(spec.word, c.w, 2);
                const int scale = 1;  // one size throughout the interface
                const std::uint8_t ink = in ? shade(Dark, 0) : shade(Parchment, 13);
                letters::centred(word, c.w, c.h, scale, [&](int x, int y) { c.set(x, y, ink); });
            }
            break;
        }
        case Look::Menu:
        case Look::MenuPressed: {
            const bool in = spec.look == Look::MenuPressed;
            c.rect(0, 0, c.w, c.h, shade(in ? Gold : Stone, in ? 7 : 9));
            c.bevel(0, 0, c.w, c.h, shade(Stone, in ? 3 : 14), shade(Stone, in ? 14 : 2), 2);
            menu_symbol(c, spec.hue, shade(Dark, 1));
            break;
        }
        case Look::Switch:
        case Look::SwitchOn: {
            const bool on = spec.look == Look::SwitchOn;
            c.rect(0, 0, c.w, c.h, shade(Dark, 4));
            c.rect(2, 2, c.w - 2, c.h - 2, shade(on ? Green : Stone, on ? 10 : 5));
            break;
        }
        case Look::House:
        case Look::HousePressed: {
            const bool in = spec.look == Look::HousePressed;
            c.rect(0, 0, c.w, c.h, shade(in ? Gold : Parchment, in ? 8 : 9));
            c.bevel(0, 0, c.w, c.h, shade(Wood, in ? 3 : 13), shade(Wood, in ? 13 : 3), 2);
            const int cx = c.w / 2, base = c.h - 7;
            c.rect(cx - 11, base - 14, cx + 11, base, shade(Parchment, 13));
            c.rect(cx - 3, base - 8, cx + 3, base, shade(Wood, 4));
            for (int k = 0; k < 12; ++k)
                c.rect(cx - 13 + k, base - 14 - k, cx + 14 - k, base - 13 - k, shade(hue, 6 + k / 3));
            // The building's name over the roof, as far as it fits.
            if (!spec.word.empty()) {
                const std::string word = letters::cut(spec.word, c.w, 2);
                letters::draw(word, (c.w - letters::width(word, 1)) / 2, 3, 1,
                              [&](int x, int y) { c.set(x, y, shade(Dark, 0)); });
            }
            break;
        }
        case Look::Icon:
            c.disc(float(c.w) / 2, float(c.h) / 2, float(std::min(c.w, c.h)) / 2 - 1, shade(Dark, 3));
            c.disc(float(c.w) / 2, float(c.h) / 2, float(std::min(c.w, c.h)) / 2 - 2, shade(hue, 10));
            break;
        case Look::Marker:
            for (int k = 0; k < c.h; ++k)
                c.rect(c.w / 2 - (c.h - k) / 2, k, c.w / 2 + (c.h - k) / 2 + 1, k + 1, shade(Red, 10));
            break;
        case Look::Strip:
            wood(c, 0, 0, c.w, c.h, tint);
            c.bevel(0, 0, c.w, c.h, shade(tint, 13), shade(tint, 2), 2);
            break;
        case Look::Good:
        case Look::GoodLit: {
            // The hue's low half is the colour ramp, its high half the good's symbol.
            const bool lit = spec.look == Look::GoodLit;
            c.rect(0, 0, c.w, c.h, shade(lit ? Gold : Parchment, lit ? 11 : 9));
            c.bevel(0, 0, c.w, c.h, shade(Wood, lit ? 3 : 13), shade(Wood, lit ? 13 : 3), 2);
            good_symbol(c, static_cast<std::uint8_t>(spec.hue >> 4),
                        static_cast<Ramp>(std::min<int>(spec.hue & 0x0F, RAMPS - 1)));
            break;
        }
    }
    return c;
}

// ---- screens ----

// The interface's button texts: the tooltip of an element id and, after it, the word its picture shows
// (empty: the tooltip's first letters).
struct ButtonText {
    std::uint16_t id;
    const char* tooltip;
    const char* word;
};
constexpr ButtonText BUTTON_TEXTS[] = {
    {1422, "Gebäude abreißen", "Abriss"},
    {1447, "Nächstes Gebäude dieser Art", ">>"},
    {1515, "Arbeit anhalten", "Halt"},
    {1437, "Vorrang beim Bau", "Vorr."},
    {1430, "Besatzung verstärken", "+"},
    {1424, "Besatzung verringern", "-"},
    {1521, "Soldat entlassen", "Entl."},
    {2332, "Bogenschütze entlassen", "Bogen"},
    {1517, "Platz freigeben", "Frei"},
    {1358, "Arbeitsbereich zeigen", "Bereich"},
    {1457, "Aufträge", "Auftr."},
    {1348, "Aufträge", "Auftr."},
    {1511, "Handel", "Handel"},
    {2243, "Fahrzeug bauen", "Bauen"},
    {2235, "Bau anhalten", "Halt"},
    {2109, "Nur dieser Bereich", "Hier"},
    {2384, "Ganz nach oben", "Oben"},
    {2388, "Eins nach oben", "Auf"},
    {2368, "Eins nach unten", "Ab"},
    {2396, "Ganz nach unten", "Unten"},
    {1836, "Holzfäller", "Holz"},
    {1820, "Steinmetz", "Stein"},
    {1756, "Bauarbeiter", "Bau"},
    {1764, "Planierer", "Plan"},
    {1770, "Förster", "Förster"},
    {1778, "Geologe", "Geo"},
    {1822, "Schwertkämpfer", "Schwert"},
    {1754, "Bogenschütze", "Bogen"},
    {1569, "Geologe", "Geo"},
    {1575, "Pionier", "Pionier"},
    {1577, "Priester", "Priester"},
    {1587, "Schwertkämpfer", "Schwert"},
    {1565, "Bogenschütze", "Bogen"},
    {1730, "Fünf weniger", "-5"},
    {1726, "Einer weniger", "-1"},
    {1728, "Einer mehr", "+1"},
    {1732, "Fünf mehr", "+5"},
    {1740, "Ziel löschen", "0"},
    {2131, "Fünf weniger", "-5"},
    {2127, "Einer weniger", "-1"},
    {2129, "Einer mehr", "+1"},
    {2133, "Fünf mehr", "+5"},
    {2147, "Ziel löschen", "0"},
    {1573, "Nächsten suchen", "Einer"},
    {1581, "Auf dem Bildschirm suchen", "Bild"},
    {1583, "Im Bereich suchen", "Bereich"},
    {2151, "Zehn Minuten", "10 Min"},
    {2155, "Eine Stunde", "1 Std"},
    {2153, "Ganzes Spiel", "Alles"},
    {2562, "Siedler", "Leute"},
    {2558, "Gebäude", "Haus"},
    {2560, "Waren", "Waren"},
    {2556, "Soldaten", "Armee"},
    {1840, "Berufe", "Berufe"},
    {1838, "Soldaten", "Armee"},
    {1842, "Priester", "Priest"},
    {2157, "Kleiner", "-"},
    {2165, "Größer", "+"},
    {2163, "Ganz klein", "--"},
    {2159, "Ganz groß", "++"},
    {2161, "Spieler zeigen", "*"},
    {1394, "Einen weniger", "-1"},
    {1396, "Einen mehr", "+1"},
    {1398, "Fünf weniger", "-5"},
    {1400, "Fünf mehr", "+5"},
    {1408, "Ohne Ende", "Immer"},
    {1412, "Anhalten", "Stop"},
    {1404, "Verhältnis", "Anteil"},
    {1362, "Einen weniger", "-1"},
    {1364, "Einen mehr", "+1"},
    {1366, "Fünf weniger", "-5"},
    {1368, "Fünf mehr", "+5"},
    {1376, "Ohne Ende", "Immer"},
    {1392, "Anhalten", "Stop"},
    {1314, "Einen weniger", "-1"},
    {1316, "Einen mehr", "+1"},
    {1318, "Fünf weniger", "-5"},
    {1320, "Fünf mehr", "+5"},
    {1340, "Ohne Ende", "Immer"},
    {1360, "Anhalten", "Stop"},
    {1352, "Schwertkämpfer", "Schw"},
    {1354, "Bogenschütze", "Bogen"},
    {1356, "Axtkämpfer", "Axt"},
    {1334, "Sanitäter", "Sani"},
    {1336, "Blasrohrkämpfer", "Rohr"},
    {1338, "Truppführer", "Führer"},
    {245, "Katapultträger", "Kata"},
    {247, "Sprengpfeil", "Pfeil"},
    {249, "Rucksackkatapult", "Ruck"},
    {1350, "Rekrut", "Rekr"},
    {2223, "Eines weniger", "-1"},
    {2225, "Eines mehr", "+1"},
    {2227, "Fünf weniger", "-5"},
    {2229, "Fünf mehr", "+5"},
    {2241, "Ohne Ende", "Immer"},
    {2251, "Anhalten", "Stop"},
    {1414, "Nahrung", "Essen"},
    {1428, "Rohstoffe", "Roh"},
    {1519, "Waffen", "Waffen"},
    {1525, "Werkzeug", "Werkz"},
    {2334, "Einen weniger", "-1"},
    {2336, "Einen mehr", "+1"},
    {2338, "Zehn weniger", "-10"},
    {2340, "Zehn mehr", "+10"},
    {2342, "Alles", "Alles"},
    {2345, "Nichts", "Nichts"},
    {1549, "Handelspartner", "Partner"},
    {950, "Zierbauten", "Zier"},
    {YARD_ROW_TEXT, "Kriegsschiff", "Kriegsschiff"},
    {YARD_ROW_TEXT + 2, "Handelsschiff", "Handelsschiff"},
    {YARD_ROW_TEXT + 4, "Fähre", "Fähre"},
};

// Words of buttons the interface knows by their control id alone.
constexpr std::pair<std::uint16_t, const char*> CONTROL_WORDS[] = {
    {912, "Speichern"}, {913, "Löschen"},   {925, "Auf"},     {926, "Ab"},      {1071, "Beenden"},
    {1072, "Weiter"},   {1764, "Krieg"},    {1763, "Fähre"},  {1762, "Handel"}, {1765, "Alle"},
    {1713, "OK"},       {714, "Ein"},       {730, "Aus"},     {742, "Los"},     {1799, "Ja"},
    {1800, "Nein"},     {966, "Auf"},       {967, "Ab"},      {968, "X"},       {1444, "Zauber"},
    {1440, "Wache"},    {1439, "Halt"},     {1438, "Wählen"}, {1466, "Wache"},  {1467, "Wählen"},
    {1750, "Laden"},    {1751, "Gründen"},  {1752, "Los"},    {587, "Alle"},    {588, "Freunde"},
    {589, "Feinde"},    {970, "Meldungen"}, {873, "1"},       {874, "2"},       {875, "3"},
    {876, "4"},         {877, "5"},         {878, "6"},       {879, "7"},       {880, "8"},
    {881, "9"},         {932, "Heilen"},    {933, "Schild"},  {934, "Blitz"},   {935, "Nebel"},
    {936, "Eile"},      {937, "Stärke"},    {938, "Sicht"},   {939, "Ruf"},
};

// The word of a button: by its element (or tooltip) text id, else by its control id; empty if neither.
std::string_view button_word(std::uint16_t element_id, std::uint16_t control) {
    for (const ButtonText& t : BUTTON_TEXTS)
        if (element_id != 0 && t.id == element_id) return t.word;
    for (const auto& [id, word] : CONTROL_WORDS)
        if (control != 0 && id == control) return word;
    return {};
}

struct Builder {
    HudGui gui;
    std::map<ImageSpec, std::uint16_t> ids;
    std::vector<ImageSpec> specs;

    std::uint16_t image(Look look, int width, int height, std::uint8_t hue = 0, std::string_view word = {}) {
        const ImageSpec spec{look, static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), hue,
                             std::string(word)};
        const auto [it, added] =
            ids.try_emplace(spec, static_cast<std::uint16_t>(HUD_FIRST_IMAGE + specs.size()));
        if (added) specs.push_back(spec);
        return it->second;
    }

    Screen& screen(std::size_t index) { return gui.set.screens[index]; }

    void make(std::size_t index, int top, int width, int height, std::optional<Look> look = Look::Panel,
              std::uint16_t flags = 0) {
        Screen& s = screen(index);
        s.id = static_cast<std::uint32_t>(index);
        s.top = static_cast<std::uint16_t>(top);
        s.width = static_cast<std::uint16_t>(width);
        s.height = static_cast<std::uint16_t>(height);
        s.extra_b = flags;
        if (look) s.background = image(*look, width, height);
    }

    Element& add(std::size_t index, Element e) {
        screen(index).elements.push_back(e);
        return screen(index).elements.back();
    }

    static Element rect(int x, int y, int w, int h, std::uint8_t kind) {
        Element e;
        e.x = static_cast<std::uint16_t>(x);
        e.y = static_cast<std::uint16_t>(y);
        e.width = static_cast<std::uint16_t>(w);
        e.height = static_cast<std::uint16_t>(h);
        e.kind = kind;
        return e;
    }

    // A plain button unless another kind is given.
    Element& button(std::size_t s, int x, int y, int w, int h, std::uint16_t control,
                    std::uint16_t element_id, std::uint16_t tooltip = 0, std::uint8_t kind = kind::BUTTON) {
        Element e = rect(x, y, w, h, kind);
        e.id = control;
        e.text = element_id;
        e.picture = tooltip;
        const std::string_view word = button_word(element_id != 0 ? element_id : tooltip, control);
        e.image = image(Look::Button, w, h, 0, word);
        e.pressed_image = image(Look::Pressed, w, h, 0, word);
        return add(s, e);
    }

    Element& text(std::size_t s, int x, int y, int w, int h, std::uint16_t control = 0,
                  std::uint8_t colour = 0, std::uint32_t align = 0) {
        Element e = rect(x, y, w, h, kind::TEXT);
        e.id = control;
        e.text_color = colour;
        e.align = align;
        return add(s, e);
    }

    Element& icon(std::size_t s, int x, int y, int w, int h, std::uint8_t hue, std::uint16_t element_id = 0) {
        Element e = rect(x, y, w, h, kind::ICON);
        e.text = element_id;
        e.image = image(Look::Icon, w, h, hue);
        return add(s, e);
    }
};

// The build menu's tooltips: the buildings' names.
constexpr std::pair<std::uint16_t, std::string_view> BUILDINGS[] = {
    {1102, "Holzfällerhütte"}, {1026, "Försterhütte"},     {1070, "Steinmetzhütte"},
    {1064, "Sägewerk"},        {1062, "Kleines Wohnhaus"}, {1060, "Mittleres Wohnhaus"},
    {1058, "Großes Wohnhaus"}, {1074, "Lagerplatz"},       {1094, "Wasserwerk"},
    {1024, "Fischerhütte"},    {1042, "Jägerhütte"},       {1034, "Getreidefarm"},
    {1098, "Mühle"},           {934, "Bäckerei"},          {1054, "Metbrauerei"},
    {1100, "Weingut"},         {938, "Imkerei"},           {1082, "Tequilabrennerei"},
    {930, "Agavenfarm"},       {241, "Sonnenblumenfarm"},  {239, "Ölmühle"},
    {1028, "Tierfarm"},        {940, "Schlachterei"},      {1072, "Steinbruch"},
    {1044, "Eisenmine"},       {1030, "Goldmine"},         {946, "Kohlemine"},
    {295, "Schwefelmine"},     {1046, "Eisenschmelze"},    {1032, "Goldschmelze"},
    {944, "Köhlerei"},         {1084, "Werkzeugschmiede"}, {1096, "Waffenschmiede"},
    {1036, "Pulvermacher"},    {211, "Munitionsmacher"},   {1090, "Kleiner Wachturm"},
    {1086, "Großer Wachturm"}, {1088, "Aussichtsturm"},    {942, "Burg"},
    {936, "Kaserne"},          {1040, "Heilerhütte"},      {1092, "Fahrzeughalle"},
    {1068, "Werft"},           {948, "Eselzucht"},         {1078, "Großer Tempel"},
    {1080, "Kleiner Tempel"},  {1052, "Marktplatz"},       {1038, "Hafen"},
    {950, "Zierbauten"},
};

// The build pages: which buildings each of the five pages offers, by tooltip text id.
constexpr std::array<std::array<std::uint16_t, 12>, 5> BUILD_PAGES{{
    {1102, 1026, 1070, 1064, 1062, 1060, 1058, 1074, 1094, 1024, 1042, 0},  // wood, stone, homes, food
    {1034, 1098, 934, 1054, 1100, 938, 1082, 930, 241, 239, 1028, 940},     // farms and food
    {1072, 1044, 1030, 946, 295, 1046, 1032, 944, 1084, 1096, 1036, 211},   // mines and smiths
    {1090, 1086, 1088, 942, 936, 1040, 1092, 1068, 948, 0, 0, 0},           // military and vehicles
    {1078, 1080, 1052, 1038, 0, 0, 0, 0, 0, 0, 0, 0},                       // temples, trade, eyecatchers
}};

void build_page(Builder& b, std::size_t s, std::span<const std::uint16_t> tooltips) {
    std::size_t k = 0;
    for (const std::uint16_t tooltip : tooltips) {
        if (tooltip == 0) continue;
        const int x = 10 + int(k % 2) * 98;
        const int y = 10 + int(k / 2) * 46;
        Element e = Builder::rect(x, y, 40, 40, kind::BUILD);
        e.picture = tooltip;
        e.id = tooltip;
        const auto hue = static_cast<std::uint8_t>(Gold + (tooltip / 2) % 5);
        std::string name;
        for (const auto& [id, text] : BUILDINGS)
            if (id == tooltip) name = text;
        if (tooltip >= 976 && tooltip < 1000) name = fmt::format("Zier {}", (tooltip - 976) / 2 + 1);
        e.image = b.image(Look::House, 40, 40, hue, name);
        e.pressed_image = b.image(Look::HousePressed, 40, 40, hue, name);
        b.gui.build_buttons.push_back({s, b.screen(s).elements.size(), tooltip});
        b.add(s, e);
        b.text(s, x + 42, y + 4, 44, 14, 0, 1, 3);   // built
        b.text(s, x + 42, y + 22, 44, 14, 0, 9, 3);  // unfinished
        ++k;
    }
    // The three costs of the building under the pointer, each beside its material icon.
    for (int m = 0; m < 3; ++m) {
        b.icon(s, 10 + m * 66, 318, 22, 22, static_cast<std::uint8_t>(m == 0 ? Wood : m == 1 ? Stone : Gold));
        b.text(s, 34 + m * 66, 322, 36, 14, 0, 4, 3);
    }
}

// A progress gauge (kind 10) right of an information screen's middle.
void gauge(Builder& b, std::size_t s) {
    Element& e = b.add(s, Builder::rect(180, 140, 14, 60, kind::GAUGE));
    e.image = b.image(Look::Switch, 14, 60);
}

void info_screen(Builder& b, std::size_t s) {
    b.make(s, 212, 210, 388);
    b.text(s, 10, 6, 190, 14, 0, 4);  // heading
    b.icon(s, 30, 44, 40, 40, Blue);
    b.text(s, 20, 90, 170, 14, 0, 1, 3);
    b.button(s, 10, 350, 40, 28, 0, 1422);               // demolish
    b.button(s, 54, 350, 40, 28, 0, 1447);               // next of its kind
    if (s != 14) b.button(s, 98, 350, 40, 28, 0, 1515);  // stop
    switch (s) {
        case 14:
            b.button(s, 98, 350, 40, 28, 0, 1437);  // site priority
            for (int k = 0; k < 6; ++k)
                b.icon(s, 14 + (k % 3) * 62, 130 + (k / 3) * 60, 30, 30, Wood).image = 430;
            break;
        case 16:
            b.button(s, 142, 350, 28, 28, 0, 1430);
            b.button(s, 172, 350, 28, 28, 0, 1424);
            break;
        case 17:
            b.button(s, 142, 350, 28, 28, 0, 1521);
            b.button(s, 172, 350, 28, 28, 0, 2332);
            b.button(s, 142, 318, 28, 28, 1517, 1517);  // the trade target, chosen on the map
            break;
        case 18:
            b.button(s, 142, 350, 40, 28, 0, 1358);
            break;
        case 19:
            b.button(s, 142, 350, 40, 28, 0, 1457);
            gauge(b, s);  // a mine's productivity
            break;
        case 22:
            b.button(s, 142, 350, 40, 28, 0, 1348);
            break;
        case 23:
            b.button(s, 142, 350, 40, 28, 0, 1511);
            break;
        case 24:
            b.button(s, 142, 350, 28, 28, 0, 2243);
            b.button(s, 172, 350, 28, 28, 0, 2235);
            // The vehicle being made: its picture and how far it is.
            b.icon(s, 20, 220, 150, 48, Parchment);
            gauge(b, s);
            break;
        default:
            break;
    }
}

// A panel of a menu page with its title; each page adds what it shows.
void page_panel(Builder& b, std::size_t s) {
    b.make(s, 240, 210, 360);
    b.text(s, 10, 8, 190, 16, 0, 4);
}

// A vesker page: per kind its button (`choose_only`: no counts) with the count and the target below it,
// then the target and find buttons.
void vesker_page(Builder& b, std::size_t s, std::span<const std::uint16_t> kinds, bool choose_only,
                 std::array<std::uint16_t, 5> targets) {
    for (std::size_t k = 0; k < kinds.size(); ++k) {
        const int x = 12 + int(k % 3) * 66, y = 40 + int(k / 3) * 62;
        b.button(s, x, y, 40, 30, 0, kinds[k]);
        if (!choose_only) {
            b.text(s, x, y + 32, 24, 14, 0, 1);
            b.text(s, x + 26, y + 32, 24, 14, 0, 1);
        }
    }
    if (choose_only) return;
    for (std::size_t k = 0; k < targets.size(); ++k)
        b.button(s, 12 + int(k) * 38, 250, 36, 24, 0, targets[k]);
}

// The extras page 58: the players' names, a recipient switch each, and the all, allies and enemies buttons.
void extras_page(Builder& b) {
    for (int k = 0; k < 8; ++k) {
        const int y = 34 + k * 24;
        Element& e = b.add(58, Builder::rect(12, y, 20, 20, kind::BUTTON));
        e.id = static_cast<std::uint16_t>(579 + k);
        e.image = b.image(Look::Switch, 20, 20);
        e.pressed_image = b.image(Look::SwitchOn, 20, 20);
        b.text(58, 38, y + 3, 160, 14, static_cast<std::uint16_t>(570 + k), 1, 3);
    }
    b.button(58, 12, 238, 58, 26, 587, 0);
    b.button(58, 76, 238, 58, 26, 588, 0);
    b.button(58, 140, 238, 58, 26, 589, 0);
}

// The goods menu's pages: 27 the overview, 26 the distribution, 25 the transport order.
// Good buttons show the classic good images, the panels know the goods by them.
constexpr std::array<std::uint16_t, 10> ORDER_GOODS{403, 402, 404, 480, 470, 448, 484, 478, 398, 452};
constexpr std::array<std::uint16_t, 6> SHARED_GOODS{403, 402, 470, 480, 484, 478};

void goods_screens(Builder& b) {
    for (const std::size_t s : {25u, 26u, 27u}) {
        b.screen(s).elements.clear();
        b.text(s, 10, 8, 190, 16, 0, 4);
    }
    // 27: an icon per good with its amount below, and the sector switch.
    // The info panels' classic good icons: boards, stone, bread, water, logs, coal, grain, fish, sword, bow,
    // axe, hammer.
    constexpr std::array<std::uint16_t, 12> ICONS{445, 431, 430, 415, 442, 420, 424, 428, 414, 432, 436, 443};
    for (std::size_t k = 0; k < ICONS.size(); ++k) {
        const int x = 12 + int(k % 4) * 48, y = 34 + int(k / 4) * 56;
        Element& icon = b.icon(27, x, y, 30, 30, static_cast<std::uint8_t>(Wood + k % 8));
        icon.image = ICONS[k];
        icon.picture = static_cast<std::uint16_t>(GOOD_NAME_TEXT + k);
        b.text(27, x - 6, y + 32, 42, 14, 0, 1, 3);
    }
    b.button(27, 12, 310, 90, 28, 0, 2109);
    // 26: the good buttons, then five consumer rows of icon, text, track and knob.
    for (std::size_t k = 0; k < SHARED_GOODS.size(); ++k) {
        Element& e = b.button(26, 12 + int(k) * 32, 30, 30, 30, 0, 0);
        e.image = SHARED_GOODS[k];
        e.pressed_image = static_cast<std::uint16_t>(SHARED_GOODS[k] + 1);
    }
    for (int k = 0; k < 5; ++k) {
        const int y = 70 + k * 56;
        b.icon(26, 8, y, 64, 44, Blue);
        b.text(26, 76, y, 128, 14, 0, 1);
        Element& track = b.add(26, Builder::rect(76, y + 20, 126, 12, kind::TRACK));
        track.image = b.image(Look::Switch, 126, 12);
        Element& knob = b.add(26, Builder::rect(76, y + 18, 14, 16, kind::KNOB));
        knob.image = b.image(Look::Button, 14, 16);
    }
    // 25: the goods in the order carriers serve them, and the four moving buttons.
    for (std::size_t k = 0; k < ORDER_GOODS.size(); ++k) {
        Element& e = b.button(25, 12, 30 + int(k) * 30, 130, 28, 0, 0);
        e.image = ORDER_GOODS[k];
        e.pressed_image = static_cast<std::uint16_t>(ORDER_GOODS[k] + 1);
    }
    const std::array<std::uint16_t, 4> moves{2384, 2388, 2368, 2396};
    for (std::size_t d = 0; d < moves.size(); ++d)
        b.button(25, 152, 60 + int(d) * 50, 48, 40, static_cast<std::uint16_t>(2500 + d), moves[d]);
}

// The unit panels: the vesker overview (screen 31) with its choose, target and find buttons and the texts
// below and beside its icons, the army screens (44, 45) with their counts and buttons, the moves (55) and
// spells (56) windows, and the goods slots of two information screens (18, 19) around their marker.
void unit_panels(Builder& b) {
    constexpr std::array<std::uint16_t, 6> PROFESSIONS{1836, 1820, 1756, 1778, 1822, 1754};
    for (std::size_t k = 0; k < PROFESSIONS.size(); ++k) {
        const int x = 12 + int(k % 3) * 66, y = 80 + int(k / 3) * 62;
        b.button(31, x, y, 40, 30, 0, PROFESSIONS[k]);
        b.text(31, x, y + 32, 24, 14, 0, 1);
        b.text(31, x + 26, y + 32, 24, 14, 0, 1);
    }
    b.icon(31, 12, 210, 24, 24, Parchment, 1760);
    b.text(31, 40, 214, 40, 14, 0, 1, 3);
    b.icon(31, 110, 210, 24, 24, Wood, 1105);
    b.text(31, 138, 214, 30, 14, 0, 1, 3);
    b.text(31, 170, 214, 40, 14, 0, 1, 3);
    constexpr std::array<std::uint16_t, 5> TARGETS{1730, 1726, 1728, 1732, 1740};
    for (std::size_t k = 0; k < TARGETS.size(); ++k)
        b.button(31, 12 + int(k) * 38, 250, 36, 24, 0, TARGETS[k]);
    constexpr std::array<std::uint16_t, 3> FINDS{1573, 1581, 1583};
    for (std::size_t k = 0; k < FINDS.size(); ++k)
        b.button(31, 12 + int(k) * 64, 284, 58, 26, 0, FINDS[k]);
    b.button(31, 12, 318, 58, 26, 0, 2109);

    // 45: the soldiers by slot, the priests and the mana, and the panel's buttons.
    b.text(45, 10, 24, 190, 14, 1401, 4);
    for (int k = 0; k < 10; ++k) {
        const int x = 12 + (k % 5) * 40, y = 48 + (k / 5) * 52;
        b.icon(45, x, y, 24, 24,
               static_cast<std::uint8_t>(k < 3   ? Red
                                         : k < 6 ? Green
                                         : k < 9 ? Blue
                                                 : Gold));
        b.text(45, x - 4, y + 26, 32, 14, static_cast<std::uint16_t>(1412 + k), 1);
    }
    b.icon(45, 12, 160, 24, 24, Purple);
    b.text(45, 40, 164, 40, 14, 1442, 1, 3);
    b.icon(45, 110, 160, 24, 24, Blue);
    b.text(45, 138, 164, 50, 14, 1448, 1, 3);
    b.text(45, 12, 192, 80, 14, 1422, 1, 3);
    b.text(45, 110, 192, 80, 14, 1445, 1, 3);
    b.button(45, 12, 230, 58, 30, 1444, 0);
    b.button(45, 76, 230, 58, 30, 1440, 0);
    b.button(45, 140, 230, 58, 30, 1439, 0);
    b.button(45, 12, 266, 58, 30, 1438, 0);

    // 44: the specialists.
    b.text(44, 10, 24, 190, 14, 1450, 4);
    constexpr std::array<std::uint16_t, 5> SPECIALISTS{1455, 1456, 1457, 1458, 1470};
    for (std::size_t k = 0; k < SPECIALISTS.size(); ++k) {
        const int x = 12 + int(k) * 40;
        b.icon(44, x, 48, 24, 24, Green);
        b.text(44, x - 4, 74, 32, 14, SPECIALISTS[k], 1);
    }
    b.button(44, 12, 230, 58, 30, 1466, 0);
    b.button(44, 76, 230, 58, 30, 1467, 0);

    // 55: the nine groups; 56: per spell its button, cost and casts.
    for (int g = 0; g < 9; ++g)
        b.button(55, 12 + (g % 3) * 46, 36 + (g / 3) * 36, 40, 30, static_cast<std::uint16_t>(873 + g), 0);
    for (int i = 0; i < 8; ++i) {
        b.button(56, 12, 34 + i * 27, 110, 24, static_cast<std::uint16_t>(932 + i), 0);
        b.text(56, 130, 38 + i * 27, 60, 14, static_cast<std::uint16_t>(948 + i), 1, 5);
        b.text(56, 200, 38 + i * 27, 60, 14, static_cast<std::uint16_t>(940 + i), 9, 5);
    }

    // 18, 19: the finished count, two input slots above the marker and two output slots below it.
    for (const std::size_t s : {18u, 19u}) {
        b.text(s, 20, 75, 40, 14, 0, 1, 3);
        b.icon(s, 10, 180, 8, 8, Dark).image = 133;
        for (int k = 0; k < 4; ++k) {
            const int x = 14 + (k % 2) * 46, y = k < 2 ? 110 : 190;
            b.icon(s, x, y, 30, 30, Wood).image = 430;
            b.text(s, x, y + 32, 30, 14, 0, 1);
        }
    }
}

// 1: the statistics panel's eleven figures, each text beside its icon; 28, 75 and 76: the statistics
// windows with their graph, time scales, categories, zoom and player rows.
void statistics_screens(Builder& b) {
    constexpr std::array<std::uint16_t, 11> FIGURES{1663, 1675, 1641, 2330, 2326, 1774,
                                                    1772, 2328, 1449, 1418, 1874};
    b.screen(1).elements.clear();
    for (int k = 0; k < 11; ++k) {
        const int x = 6 + (k % 3) * 68, y = 8 + (k / 3) * 38;
        b.icon(1, x, y, 24, 24, static_cast<std::uint8_t>(Red + k % 5), FIGURES[std::size_t(k)]);
        b.text(1, x + 27, y + 2, 38, 14, 0, 1, 3);
    }
    const auto window = [&](std::size_t s, std::initializer_list<std::uint16_t> shows) {
        b.screen(s).elements.clear();
        b.make(s, 240, 210, 360);
        b.text(s, 10, 6, 190, 14, 0, 4);
        int x = 8;
        for (const std::uint16_t scale : std::array<std::uint16_t, 3>{2151, 2155, 2153}) {
            b.button(s, x, 24, 62, 18, 0, scale);
            x += 66;
        }
        x = 8;
        for (const std::uint16_t show : shows) {
            b.button(s, x, 46, 46, 18, 0, show);
            x += 50;
        }
        Element graph = Builder::rect(8, 70, 150, 100, kind::AREA);
        b.add(s, graph);
        for (int k = 0; k < 3; ++k)
            b.text(s, 162, 70 + k * 44, 44, 12, 0, 1, 3);
        for (int k = 0; k < 3; ++k)
            b.text(s, 8 + k * 56, 172, 44, 12, 0, 1, k == 0 ? 3 : 0);
        x = 8;
        for (const std::uint16_t step : std::array<std::uint16_t, 4>{2157, 2165, 2163, 2159}) {
            b.button(s, x, 188, 46, 18, 0, step);
            x += 50;
        }
    };
    window(28, {2562, 2558, 2560, 2556});
    window(75, {1840, 1838, 1842});
    for (const std::size_t s : {28u, 75u})
        for (int k = 0; k < 8; ++k) {
            const int y = 212 + k * 18;
            b.button(s, 8, y, 14, 14, 0, 2161);
            b.text(s, 26, y, 100, 14, 0, 1, 3);
            b.text(s, 130, y, 70, 14, 0, 1, 5);
        }
    // 76: the goods statistic with the buttons of boards, stone and gold bars, and the local figure.
    window(76, {});
    for (int k = 0; k < 3; ++k) {
        static constexpr std::array<std::uint16_t, 3> GOOD_BUTTONS{402, 404, 386};
        b.button(76, 8 + k * 50, 212, 46, 32, 0, 0).image = GOOD_BUTTONS[std::size_t(k)];
    }
    b.text(76, 8, 250, 190, 14, 0, 12, 3);
}

// A button that shows a classic image, its pressed image the next id.
Element& classic_button(Builder& b, std::size_t s, int x, int y, int w, int h, std::uint16_t element_id,
                        std::uint16_t image, std::uint8_t kind = kind::BUTTON) {
    Element& e = b.button(s, x, y, w, h, 0, element_id, 0, kind);
    e.image = image;
    e.pressed_image = static_cast<std::uint16_t>(image + 1);
    return e;
}

// Six step buttons (-1, +1, -5, +5, endless, stop) in a row.
void step_row(Builder& b, std::size_t s, int y, std::array<std::uint16_t, 6> ids) {
    for (std::size_t k = 0; k < ids.size(); ++k)
        b.button(s, 12 + int(k) * 46, y, 42, 28, 0, ids[k]);
}

// The production orders (46 weapons, 47 tools, 48 soldiers) and the trade windows (53 amounts, 54 stages
// and partners).
void order_and_trade_screens(Builder& b) {
    constexpr std::array<std::pair<std::uint16_t, std::uint16_t>, 4> WEAPONS{
        {{1410, 452}, {1406, 486}, {1402, 492}, {1619, 490}}};
    for (std::size_t k = 0; k < WEAPONS.size(); ++k) {
        const int x = 12 + int(k) * 48;
        classic_button(b, 46, x, 34, 40, 40, WEAPONS[k].first, WEAPONS[k].second);
        b.text(46, x, 76, 40, 14, 0, 1, 3);
    }
    step_row(b, 46, 96, {1394, 1396, 1398, 1400, 1408, 1412});
    b.button(46, 12, 140, 80, 26, 0, 1404);
    for (int k = 0; k < 3; ++k) {
        const int y = 150 + k * 34;
        b.text(46, 220, y - 14, 60, 14, 0, 1);
        Element& track = b.add(46, Builder::rect(104, y, 150, 12, kind::TRACK));
        track.image = b.image(Look::Switch, 150, 12);
        Element& knob = b.add(46, Builder::rect(104, y, 14, 12, kind::KNOB));
        knob.image = b.image(Look::Button, 14, 12);
    }
    constexpr std::array<std::pair<std::uint16_t, std::uint16_t>, 7> TOOLS{
        {{1370, 407}, {1372, 399}, {1374, 400}, {1380, 401}, {1382, 405}, {1384, 398}, {1388, 406}}};
    for (std::size_t k = 0; k < TOOLS.size(); ++k) {
        const int x = 12 + int(k % 2) * 140, y = 34 + int(k / 2) * 34;
        classic_button(b, 47, x, y, 40, 30, TOOLS[k].first, TOOLS[k].second);
        b.text(47, x + 40, y, 40, 30, 0, 1, 3);
    }
    step_row(b, 47, 180, {1362, 1364, 1366, 1368, 1376, 1392});
    constexpr std::array<std::uint16_t, 10> SLOTS{1352, 1354, 1356, 1334, 1336, 1338, 245, 247, 249, 1350};
    for (std::size_t k = 0; k < SLOTS.size(); ++k) {
        const int x = 12 + int(k % 5) * 56, y = 34 + int(k / 5) * 62;
        b.button(48, x, y, 36, 36, 0, SLOTS[k]);
        b.text(48, x, y + 38, 36, 14, 0, 1, 3);
    }
    step_row(b, 48, 170, {1314, 1316, 1318, 1320, 1340, 1360});
    b.icon(48, 240, 206, 30, 30, Blue, 1774);
    b.text(48, 240, 238, 30, 14, 0, 1, 3);

    constexpr std::array<std::uint16_t, 4> TABS{1414, 1428, 1519, 1525};
    for (const std::size_t s : {53u, 54u}) {
        for (std::size_t g = 0; g < TABS.size(); ++g)
            b.button(s, 12 + int(g) * 70, 30, 66, 24, 0, TABS[g]);
        for (int k = 0; k < 9; ++k) {
            const int x = 12 + (k % 3) * 60, y = 64 + (k / 3) * 62;
            classic_button(b, s, x, y, 40, 36, 0, 402, s == 53 ? 2 : 0);
            if (s == 53) {
                b.text(s, x, y + 38, 40, 14, 0, 1, 3);
            } else {
                b.icon(s, x, y + 38, 16, 16, Gold).image = 161;
            }
        }
    }
    constexpr std::array<std::uint16_t, 6> CHANGES{2334, 2336, 2338, 2340, 2342, 2345};
    for (std::size_t k = 0; k < CHANGES.size(); ++k)
        b.button(53, 200, 64 + int(k) * 30, 88, 26, 0, CHANGES[k]);
    for (int g = 0; g < 4; ++g)
        b.icon(54, 12 + g * 70 + 54, 26, 10, 10, Green).image = 155;
    for (int k = 0; k < 8; ++k)
        b.button(54, 200, 64 + k * 24, 88, 20, 0, 1549);
}

// The vehicle panels: 40 the fleet, 41 one vehicle's cargo, 42 a ferry, 51 the yard window.
void vehicle_screens(Builder& b) {
    b.text(40, 10, 30, 190, 14, 1753, 4);
    for (int k = 0; k < 3; ++k) {
        b.icon(40, 20 + k * 62, 60, 30, 30, static_cast<std::uint8_t>(Red + k));
        b.text(40, 14 + k * 62, 94, 42, 14, static_cast<std::uint16_t>(1757 + k), 1, 3);
    }
    b.button(40, 142, 340, 60, 28, 1762, 0);
    b.button(40, 10, 300, 60, 28, 1765, 0);

    b.text(41, 10, 30, 190, 14, 1714, 4);
    b.icon(41, 60, 50, 90, 60, Wood).id = 1716;
    for (int k = 0; k < 6; ++k) {
        const int x = 12 + (k % 3) * 64, y = 130 + (k / 3) * 60;
        b.icon(41, x, y, 30, 30, Gold).id = static_cast<std::uint16_t>(1734 + k);
        b.text(41, x, y + 32, 48, 14, static_cast<std::uint16_t>(1718 + k), 1, 3);
    }
    b.text(41, 12, 260, 80, 14, 1733, 1);
    b.button(41, 56, 340, 40, 28, 1750, 0).image = 272;
    b.button(41, 102, 340, 40, 28, 1751, 0);
    b.button(41, 148, 340, 40, 28, 1752, 0);

    b.text(42, 10, 30, 190, 14, 715, 4);
    Element& label = b.add(42, Builder::rect(0, 0, 0, 0, kind::TEXT));
    label.id = 717;
    label.picture = 2247;
    for (int k = 0; k < 12; ++k) {
        const int x = 12 + (k % 4) * 48, y = 56 + (k / 4) * 56;
        b.icon(42, x + 6, y, 26, 26, static_cast<std::uint8_t>(Red + k % 6));
        const std::uint16_t control = k < 9     ? static_cast<std::uint16_t>(731 + k)
                                      : k == 9  ? 743
                                      : k == 10 ? 740
                                                : 741;
        b.text(42, x, y + 28, 40, 14, control, 1, 3);
    }

    // Rows of warship, trade ship and ferry, each naming its vehicle.
    for (int r = 0; r < 3; ++r) {
        b.button(51, 12, 34 + r * 52, 150, 32, 0, 0, static_cast<std::uint16_t>(YARD_ROW_TEXT + 2 * r));
        b.text(51, 166, 34 + r * 52 + 34, 40, 14, 0, 1, 3);
    }
    b.text(51, 200, 40, 40, 14, 0, 9, 3);
    b.text(51, 246, 40, 40, 14, 0, 9, 3);
    step_row(b, 51, 200, {2223, 2225, 2227, 2229, 2241, 2251});
}

// A switch with its label to the right: the switch's control and element id, the label's control id.
void labelled_switch(Builder& b, std::size_t s, int x, int y, std::uint16_t control, std::uint16_t element_id,
                     std::uint16_t label) {
    Element& e = b.add(s, Builder::rect(x, y, 16, 16, kind::SWITCH));
    e.id = control;
    e.text = element_id;
    e.image = b.image(Look::Switch, 16, 16);
    e.pressed_image = b.image(Look::SwitchOn, 16, 16);
    b.text(s, x + 20, y + 1, 168, 14, label, 1);
}

// A horizontal slider: its track and its knob (`knob_kind`) at the track's start.
void slider_pair(Builder& b, std::size_t s, int x, int y, std::uint16_t track_id, std::uint16_t knob_id,
                 std::uint8_t knob_kind) {
    Element& track = b.add(s, Builder::rect(x, y, 180, 12, kind::TRACK));
    track.id = track_id;
    track.image = b.image(Look::Switch, 180, 12);
    Element& knob = b.add(s, Builder::rect(x, y, 14, 12, knob_kind));
    knob.id = knob_id;
    knob.image = b.image(Look::Button, 14, 12);
}

// The options pages 36, 38 and 39 and the sound page 37.
void option_screens(Builder& b) {
    for (const std::size_t s : {36u, 37u, 38u}) {
        b.screen(s).elements.clear();
        b.text(s, 10, 8, 190, 16, 0, 4);
    }
    // 36: the window size, HD graphics and the filter.
    b.text(36, 12, 30, 186, 14, 1152, 4);
    for (int k = 0; k < 3; ++k)
        labelled_switch(b, 36, 12, 50 + k * 22, static_cast<std::uint16_t>(1165 + k), 0,
                        static_cast<std::uint16_t>(1153 + k));
    b.text(36, 12, 124, 186, 14, 1158, 4);
    labelled_switch(b, 36, 12, 144, 1169, 0, 1156);
    labelled_switch(b, 36, 12, 166, 1168, 0, 1157);
    labelled_switch(b, 36, 12, 200, 1174, 0, 1177);
    // 38: help, edge scrolling and its speed, opening messages. The last switch's label is control 1164 (text
    // 896): control 1141 shows text 888, which the single-player screen shows as its difficulty heading.
    labelled_switch(b, 38, 12, 34, 1139, 0, 1140);
    labelled_switch(b, 38, 12, 64, 1146, 0, 1147);
    b.text(38, 12, 90, 186, 14, 1151, 1);
    slider_pair(b, 38, 12, 108, 1148, 1149, kind::KNOB);
    labelled_switch(b, 38, 12, 140, 1150, 0, 1164);
    // 39: the message categories.
    for (int k = 0; k < 13; ++k)
        labelled_switch(b, 39, 12, 30 + k * 20, static_cast<std::uint16_t>(1194 + k), 0,
                        static_cast<std::uint16_t>(1180 + k));
    // 37: effects, music, own music and voice, the volumes below their switches, the microphone last.
    labelled_switch(b, 37, 12, 34, 0, 2117, 0);
    slider_pair(b, 37, 12, 56, 0, 0, kind::VOLUME_KNOB);
    labelled_switch(b, 37, 12, 84, 0, 2113, 0);
    slider_pair(b, 37, 12, 106, 0, 0, kind::VOLUME_KNOB);
    labelled_switch(b, 37, 12, 134, 0, 2121, 0);
    labelled_switch(b, 37, 12, 164, 0, 2123, 0);
    slider_pair(b, 37, 12, 186, 0, 0, kind::VOLUME_KNOB);
    b.text(37, 12, 204, 180, 14, 0, 1);
    slider_pair(b, 37, 12, 220, 0, 0, kind::VOLUME_KNOB);
}

}  // namespace

HudGui hud_gui() {
    Builder b;
    b.gui.set.screens.resize(HUD_SCREENS);
    // Frame 0 is no image.
    for (std::size_t s = 0; s < HUD_SCREENS; ++s)
        b.screen(s).id = static_cast<std::uint32_t>(s);

    // 0: the main bar with the minimap, the six menu buttons and the minimap's four switches.
    b.make(0, 0, 256, 212, std::nullopt);
    b.screen(0).background = b.image(Look::MainBar, 210, 212);
    for (std::uint8_t j = 0; j < 6; ++j) {
        Element e = Builder::rect(6 + j * 34, 174, 32, 32, kind::BUTTON);
        e.id = static_cast<std::uint16_t>(1870 + j);
        e.text = static_cast<std::uint16_t>(1870 + j);
        e.picture = static_cast<std::uint16_t>(2600 + j);
        e.image = b.image(Look::Menu, 32, 32, j);
        e.pressed_image = b.image(Look::MenuPressed, 32, 32, j);
        b.add(0, e);
    }
    const std::array<std::uint16_t, 4> switches{1880, 1886, 1884, 1882};
    for (std::size_t k = 0; k < switches.size(); ++k) {
        Element e = Builder::rect(2, 10 + int(k) * 22, 12, 18, kind::SWITCH);
        e.text = switches[k];
        e.id = switches[k];
        e.image = b.image(Look::Switch, 12, 18);
        e.pressed_image = b.image(Look::SwitchOn, 12, 18);
        b.add(0, e);
    }

    // 1: the status column with the figures beside their icons; 2: the help box.
    b.make(1, 600, 210, 168);
    for (int k = 0; k < 6; ++k) {
        b.icon(1, 10 + (k % 3) * 66, 12 + (k / 3) * 70, 24, 24, static_cast<std::uint8_t>(Red + k % 4),
               static_cast<std::uint16_t>(1590 + k));
        b.text(1, 6 + (k % 3) * 66, 40 + (k / 3) * 70, 32, 14, 0, 1);
    }
    b.make(HUD_HELP_SCREEN, 560, 250, 208, Look::Window, 7);
    b.text(HUD_HELP_SCREEN, 8, 8, 234, 190, 0, 1, 3);

    // 3 to 8: the menus' tabs.
    constexpr std::array<int, 6> TABS{5, 4, 3, 3, 4, 4};
    for (std::size_t m = 0; m < 6; ++m) {
        const std::size_t s = m + 3;
        b.make(s, 212, 210, 28, Look::Strip);
        const int width = 200 / TABS[m];
        // The pages in tab order: see the interface's table of pages per menu.
        static constexpr std::array<std::array<const char*, 5>, 6> TAB_WORDS{{
            {"Holz", "Essen", "Minen", "Militär", "Tempel"},
            {"Alle", "Armee", "Spezial", "Berufe", ""},
            {"Lager", "Verteilen", "Reihenfolge", "", ""},
            {"Allgemein", "Leute", "Waren", "", ""},
            {"Grafik", "Ton", "Steuern", "Meldungen", ""},
            {"Speichern", "Ziel", "Spieler", "Ende", ""},
        }};
        for (int t = 0; t < TABS[m]; ++t) {
            Element e = Builder::rect(5 + t * width, 2, width - 2, 24, kind::BUTTON);
            e.id = static_cast<std::uint16_t>(1900 + m * 10 + t);
            const char* word = TAB_WORDS[m][std::size_t(t)];
            e.image = b.image(Look::Tab, width - 2, 24, 0, word);
            e.pressed_image = b.image(Look::TabPressed, width - 2, 24, 0, word);
            b.add(s, e);
        }
    }

    // 9 to 13: the build pages; 52: the eyecatchers.
    for (std::size_t p = 0; p < 5; ++p) {
        b.make(9 + p, 240, 210, 360);
        build_page(b, 9 + p, BUILD_PAGES[p]);
    }
    b.button(13, 108, 194, 40, 40, 0, 0, 950);  // the eyecatcher switch
    b.make(52, 240, 300, 300, Look::Window);
    {
        std::array<std::uint16_t, 12> eyecatchers{};
        for (std::size_t k = 0; k < 12; ++k)
            eyecatchers[k] = static_cast<std::uint16_t>(976 + 2 * k);
        build_page(b, 52, eyecatchers);
    }

    // 14 to 24: the building information screens.
    for (std::size_t s = 14; s <= 24; ++s)
        info_screen(b, s);

    // 25 to 39: the other menu pages.
    for (std::size_t s = 25; s <= 39; ++s)
        page_panel(b, s);
    // 32 the soldiers, 30 the specialists, 29 the professions to choose from.
    constexpr std::array<std::uint16_t, 2> SOLDIERS{1587, 1565};
    vesker_page(b, 32, SOLDIERS, false, {2131, 2127, 2129, 2133, 2147});
    constexpr std::array<std::uint16_t, 3> SPECIALISTS{1569, 1575, 1577};
    vesker_page(b, 30, SPECIALISTS, false, {2131, 2127, 2129, 2133, 2147});
    constexpr std::array<std::uint16_t, 6> PROFESSIONS{1836, 1820, 1756, 1764, 1770, 1778};
    vesker_page(b, 29, PROFESSIONS, true, {});
    // 35: the mission goal below its heading.
    b.text(35, 10, 160, 190, 120, 370, 1);
    // 33: the save panel.
    b.screen(33).elements.clear();
    b.text(33, 10, 8, 190, 16, 0, 4);
    b.button(33, 8, 30, 194, 22, 914, 0, 0, kind::LINE);
    for (int k = 0; k < 10; ++k)
        b.button(33, 8, 56 + k * 24, 170, 22, static_cast<std::uint16_t>(915 + k), 0, 0, kind::FIELD);
    b.button(33, 182, 56, 20, 22, 925, 0);
    b.button(33, 182, 272, 20, 22, 926, 0);
    b.button(33, 8, 316, 94, 28, 912, 0);
    b.button(33, 108, 316, 94, 28, 913, 0);
    // 34: leaving the game.
    b.screen(34).elements.clear();
    b.text(34, 10, 8, 190, 16, 0, 4);
    b.button(34, 20, 60, 170, 34, 1071, 0);
    b.button(34, 20, 104, 170, 34, 1072, 0);
    b.text(34, 20, 148, 170, 60, 1070, 1);  // the question, wrapped
    // 39 also holds the four message group icons.
    for (int k = 0; k < 4; ++k)
        b.icon(39, 12 + k * 30, 300, 20, 20, static_cast<std::uint8_t>(Red + k));

    // 40 to 45: the vehicle, demolish and army screens in the column.
    for (const std::size_t s : {40u, 41u, 42u, 44u, 45u}) {
        b.make(s, 212, 210, 388);
        b.text(s, 10, 6, 190, 14, 0, 4);
    }
    b.button(40, 10, 340, 60, 28, 1764, 0);
    b.button(40, 76, 340, 60, 28, 1763, 0);
    b.button(41, 10, 340, 40, 28, 1713, 0);
    b.button(42, 10, 340, 40, 28, 714, 0);
    b.button(42, 56, 340, 40, 28, 730, 0);
    b.button(42, 102, 340, 40, 28, 742, 0);
    b.make(43, 212, 210, 120);
    b.text(43, 10, 10, 190, 40, 0, 4);
    b.button(43, 20, 70, 80, 32, 1799, 0);
    b.button(43, 110, 70, 80, 32, 1800, 0);

    // 46 to 56 but 52: the windows right of the column.
    for (const std::size_t s : {46u, 47u, 48u, 49u, 50u, 51u, 53u, 54u, 55u, 56u}) {
        b.make(s, 212, 300, 260, Look::Window);
        b.text(s, 10, 8, 280, 16, 0, 4);
    }

    // 57: the tutorial marker; 58: the extras; 59 to 65: the message bar and windows.
    b.make(57, 0, 24, 24, Look::Marker);
    b.make(59, 744, 420, 24, Look::Strip);
    b.button(59, 4, 3, 412, 18, 970, 0);
    constexpr std::array<int, 6> MESSAGE_WIDTHS{420, 420, 600, 600, 800, 800};
    for (std::size_t s = 60; s <= 65; ++s) {
        const int w = MESSAGE_WIDTHS[s - 60];
        b.make(s, 672, w, 96, std::nullopt);
        for (int k = 0; k < 4; ++k) {
            Element icon = Builder::rect(6, 4 + k * 22, 20, 20, kind::ICON);
            icon.id = static_cast<std::uint16_t>(962 + k);
            b.add(s, icon);
            Element line = Builder::rect(30, 4 + k * 22, w - 84, 20, kind::LINE);
            line.id = static_cast<std::uint16_t>(958 + k);
            line.align = 3;
            line.text_color = 1;
            b.add(s, line);
        }
        b.button(s, w - 50, 4, 22, 40, 966, 0);
        b.button(s, w - 50, 50, 22, 40, 967, 0);
        b.button(s, w - 24, 4, 20, 20, 968, 0);
        Element chat = Builder::rect(30, 70, w - 84, 20, kind::LINE);
        chat.id = 969;
        chat.align = 3;
        b.add(s, chat);
    }
    // 66, 68, 70: the tutorial windows; 67, 69, 71, 73 stay empty.
    for (const auto& [s, w] : {std::pair<std::size_t, int>{66, 420}, {68, 600}, {70, 800}}) {
        b.make(s, 648, w, 120, Look::Window);
        b.text(s, 10, 8, w - 20, 48, 1711, 1, 3);
        b.text(s, 10, 58, w - 20, 30, 1712, 9, 3);
        b.button(s, w - 90, 90, 80, 24, 1713, 0, 0, kind::LINE);
    }
    // 72: the end banner; 74: the clock; 75 to 77: more menu pages.
    b.make(72, 120, 400, 64, Look::Window);
    b.text(72, 10, 10, 380, 44, 0, 4);
    b.make(74, 4, 100, 28, Look::Strip);
    b.text(74, 4, 4, 92, 20, 0, 4);
    for (const std::size_t s : {75u, 76u, 77u})
        page_panel(b, s);
    page_panel(b, 58);
    extras_page(b);
    unit_panels(b);
    goods_screens(b);
    statistics_screens(b);
    order_and_trade_screens(b);
    vehicle_screens(b);
    option_screens(b);

    for (const ImageSpec& spec : b.specs)
        b.gui.images.push_back(
            {static_cast<std::uint8_t>(spec.look), spec.width, spec.height, spec.hue, spec.word});
    return b.gui;
}

namespace {

// The classic image ids the economy panels show by number: goods, trade marks, vehicle pictures.
std::optional<ImageSpec> classic_image(std::uint16_t id) {
    static constexpr std::uint16_t GOODS[] = {386, 398, 399, 400, 401, 402, 403, 404, 405, 406, 407,
                                              446, 447, 448, 450, 452, 454, 456, 458, 460, 462, 464,
                                              466, 468, 470, 472, 474, 476, 478, 480, 484, 486, 488,
                                              490, 492, 494, 496, 498, 535, 538, 541, 544, 547};
    // A good's picture: its symbol and colour, unique among the goods by the good's place in the list;
    // the info panels' icons with the symbols of what they show.
    static constexpr std::array<std::pair<std::uint16_t, std::uint8_t>, 12> KNOWN{{{445, 2},
                                                                                   {431, 1},
                                                                                   {430, 3},
                                                                                   {415, 5},
                                                                                   {442, 0},
                                                                                   {420, 12},
                                                                                   {424, 6},
                                                                                   {428, 4},
                                                                                   {414, 7},
                                                                                   {432, 8},
                                                                                   {436, 9},
                                                                                   {443, 10}}};
    static constexpr std::array<Ramp, 3> LIST_RAMPS{Wood, Blue, Red};
    const auto good_hue = [&](std::uint16_t good) -> std::uint8_t {
        if (const auto* it = std::ranges::find(GOODS, good); it != std::end(GOODS)) {
            const auto k = static_cast<std::size_t>(it - std::begin(GOODS));
            return static_cast<std::uint8_t>((k % 16) << 4 | LIST_RAMPS[k / 16 % LIST_RAMPS.size()]);
        }
        for (const auto& [icon, symbol] : KNOWN)
            if (icon == good) return static_cast<std::uint8_t>(symbol << 4 | Gold);
        return static_cast<std::uint8_t>((good % 16) << 4 | (Stone + good / 16 % 6));
    };
    if (std::ranges::find(GOODS, id) != std::end(GOODS))
        return ImageSpec{Look::Good, 28, 28, good_hue(id), {}};
    if (id > 0 && std::ranges::find(GOODS, static_cast<std::uint16_t>(id - 1)) != std::end(GOODS))
        return ImageSpec{Look::GoodLit, 28, 28, good_hue(static_cast<std::uint16_t>(id - 1)), {}};
    switch (id) {
        case 155:
            return ImageSpec{Look::Icon, 10, 10, Gold, {}};
        case 160:
            return ImageSpec{Look::Icon, 16, 16, Red, {}};
        case 161:
            return ImageSpec{Look::Icon, 16, 16, Green, {}};
        case 272:
        case 274:
            return ImageSpec{Look::Button, 40, 28, 0, {}};
        case 273:
        case 275:
            return ImageSpec{Look::Pressed, 40, 28, 0, {}};
        case 602:
        case 616:
            return ImageSpec{Look::House, 90, 60, Wood, {}};
        default:
            break;
    }
    if (id >= 408 && id <= 445) return ImageSpec{Look::Good, 28, 28, good_hue(id), {}};
    if (id >= 608 && id <= 615)
        return ImageSpec{Look::House, 150, 32, static_cast<std::uint8_t>(Red + id % 4), {}};
    return std::nullopt;
}

}  // namespace

bool bare(const HudImage& image) {
    const auto look = static_cast<Look>(image.look);
    return image.word.empty() &&
           (look == Look::Button || look == Look::Pressed || look == Look::Tab || look == Look::TabPressed);
}

SpriteSetFiles hud_gui_images(const HudGui& gui, std::uint8_t race) {
    std::vector<std::uint16_t> palette(256, 0);
    constexpr std::array<Ramp, 5> TINTS{Red, Blue, Green, Dark, Gold};
    auto colours = RAMP_COLOURS;
    colours[Tint] = RAMP_COLOURS[race < TINTS.size() ? TINTS[race] : Red];
    for (std::size_t r = 0; r < RAMPS; ++r)
        for (int s = 0; s < 16; ++s) {
            // From a quarter of the colour (s = 0) to halfway towards white (s = 15).
            const float t = float(s) / 15.0f;
            const auto channel = [&](std::uint8_t c) {
                const float v = t < 0.66f ? float(c) * (0.25f + t / 0.66f * 0.75f)
                                          : float(c) + (255.0f - float(c)) * (t - 0.66f) / 0.34f * 0.5f;
                return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f));
            };
            palette[shade(static_cast<Ramp>(r), s)] =
                rgb565(channel(colours[r][0]), channel(colours[r][1]), channel(colours[r][2]));
        }
    SpriteSetWriter w;
    const std::size_t first = w.add_colours(palette);
    std::size_t slot = 0;
    const auto add = [&](const SpriteImage& image) {
        w.add_image(image);
        w.set_palette(slot++, first);
    };
    const auto painted = [&](const ImageSpec& spec) {
        const Canvas c = paint(spec, Tint);
        SpriteImage image;
        image.width = spec.width;
        image.height = spec.height;
        image.form = SpriteImage::Form::Long;
        image.pixels.reserve(c.px.size());
        for (const std::uint8_t v : c.px)
            image.pixels.push_back(v == 0 ? formats::Pixel::transparent() : formats::Pixel::color(v));
        add(image);
    };
    for (std::uint16_t id = 0; id < HUD_FIRST_IMAGE; ++id) {
        if (const auto spec = classic_image(id)) {
            painted(*spec);
            continue;
        }
        w.add_missing_image();
        w.set_palette(slot++, first);
    }
    for (const HudImage& spec : gui.images)
        painted({static_cast<Look>(spec.look), spec.width, spec.height, spec.hue, spec.word});
    return w.finish();
}

std::string cp1252(std::string_view utf8) {
    return latin1(utf8);
}

namespace {

// The labels of the options, sound and vehicle panels.
void economy_texts(std::vector<std::string>& t) {
    const std::pair<std::uint16_t, std::string_view> texts[] = {
        {1996, "Fenstergröße"},
        {879, "800 x 600"},
        {877, "1024 x 768"},
        {878, "1280 x 1024"},
        {903, "Glätten"},
        {900, "Grafik"},
        {897, "HD-Grafik an"},
        {899, "HD-Grafik aus"},
        {890, "Erweiterte Hilfe"},
        {894, "Am Rand scrollen"},
        {895, "Scrollgeschwindigkeit"},
        {896, "Meldungen öffnen"},
        {891, "Feste Einstellung"},
        {910, "Angriffe"},
        {915, "Bauplätze"},
        {913, "Gebäude"},
        {904, "Soldaten"},
        {918, "Feinde"},
        {909, "Zauber"},
        {908, "Vorräte"},
        {917, "Handel"},
        {906, "Träger"},
        {911, "Forschung"},
        {912, "Fahrzeuge"},
        {914, "Spieler"},
        {916, "Chat"},
        {921, "Geräusche"},
        {920, "Musik"},
        {922, "Eigene Musik"},
        {923, "Sprache"},
        {919, "Mikrofon"},
        {887, "Flotte"},
        {883, "Siedlerkarren"},
        {2230, "Karren"},
        {2246, "Handelsschiff"},
        {2247, "An Bord"},
        {1724, "An"},
        {2124, "Aus"},
        // The army view's two headings.
        {885, "Soldaten"},
        {886, "Priester"},
    };
    for (const auto& [id, text] : texts)
        if (id < t.size()) t[id] = cp1252(text);
}

}  // namespace

std::vector<std::string> hud_texts() {
    std::vector<std::string> t(2790);
    const auto set = [&](std::uint16_t id, std::string_view text) { t[id] = cp1252(text); };
    // The build menu's tooltips.
    for (const auto& [id, text] : BUILDINGS)
        set(id, text);
    for (std::uint16_t k = 0; k < 12; ++k)
        t[976 + 2 * k] = cp1252("Zierbau ") + std::to_string(k + 1);
    // The goods overview's icons name their goods; the transport rows show those names.
    const std::string_view goods[] = {"Bretter",  "Steine", "Brot",    "Wasser", "Baumstämme", "Kohle",
                                      "Getreide", "Fisch",  "Schwert", "Bogen",  "Axt",        "Hammer"};
    for (std::uint16_t k = 0; k < std::size(goods); ++k)
        set(static_cast<std::uint16_t>(GOOD_NAME_TEXT + k), goods[k]);
    // The yard's vehicles: name, then the description the extended help shows.
    const std::string_view vehicles[] = {"Kriegsschiff",  "Ein Schiff für den Kampf.",
                                         "Handelsschiff", "Ein Schiff für Waren.",
                                         "Fähre",         "Ein Schiff für Leute."};
    for (std::uint16_t k = 0; k < std::size(vehicles); ++k)
        set(static_cast<std::uint16_t>(YARD_ROW_TEXT + k), vehicles[k]);
    // The main menu buttons.
    const std::string_view menus[] = {"Bauen", "Sarnek", "Waren", "Statistik", "Einstellungen", "Spiel"};
    for (std::uint16_t j = 0; j < 6; ++j)
        set(static_cast<std::uint16_t>(2600 + j), menus[j]);
    set(1185, "Spieler");
    // The end statistics' heading and labels, shown by the menu after a game.
    set(861, "Spieldauer:");
    set(864, "Karte:");
    set(875, "Statistik");
    set(2449, "Ein Träger wartet auf Arbeit.");
    // The messages the world raises, each under the number the world raises it by, saying what happened:
    // a worker short of a tool, an attack, an empty fort, a fort taken, a founding cart short of people or
    // materials, a cart without a donkey, workers without work, vehicles the yard finished.
    const std::pair<std::uint16_t, std::string_view> messages[] = {
        {313, "Es fehlt ein Bogen."},
        {2453, "Es fehlt eine Axt."},
        {2454, "Es fehlt ein Hammer."},
        {2455, "Es fehlt eine Spitzhacke."},
        {2456, "Es fehlt eine Angel."},
        {2457, "Es fehlt eine Säge."},
        {2458, "Es fehlt eine Sense."},
        {2460, "Es fehlt eine Schaufel."},
        {2448, "Ein Gebäude wird angegriffen!"},
        {2450, "Deine Leute werden angegriffen!"},
        {2461, "Ein Turm ist nicht besetzt."},
        {2462, "Ein Turm wurde erobert."},
        {2463, "Dem Gründungswagen fehlt ein Träger."},
        {2464, "Für die Gründung fehlen Hämmer."},
        {2465, "Dem Gründungswagen fehlt ein Pionier."},
        {2466, "Für die Gründung fehlen Bretter."},
        {2467, "Für die Gründung fehlen Steine."},
        {2528, "Dem Wagen fehlt ein Esel."},
        {2526, "Die Mine findet nichts mehr."},
        {2543, "Der Steinmetz findet keine Steine."},
        {2554, "Der Holzfäller findet keine Bäume."},
        {1910, "Ein Fahrzeug ist fertig."},
        {1925, "Ein Handelsschiff ist fertig."},
        {1963, "Ein Kriegsschiff ist fertig."},
        // The program's: the game saved, the reminder to save, the game's end and its countdown in minutes.
        {1957, "Das Spiel wurde gespeichert."},
        {445, "Denk daran, das Spiel zu speichern."},
        {1934, "Das Spiel ist zu Ende."},
        {2254, "Du hast verloren."},
        {2255, "Du hast gewonnen!"},
        {2257, "%s ist ausgeschieden."},
        {2431, "Das Spiel endet in %u Minuten."},
    };
    for (const auto& [id, text] : messages)
        set(id, text);
    // The geologists' finds: a lone sign, then a field of signs, by resource.
    for (const std::uint16_t id : std::array<std::uint16_t, 5>{1919, 1920, 1921, 1922, 1923})
        set(id, "Der Geologe hat einen Bodenschatz gefunden.");
    for (const std::uint16_t id : std::array<std::uint16_t, 5>{1935, 1936, 1937, 1938, 1939})
        set(id, "Der Geologe hat ein reiches Vorkommen gefunden.");
    economy_texts(t);
    // The buttons' tooltips, and what the panels' icons and pages say.
    for (const ButtonText& b : BUTTON_TEXTS)
        if (t[b.id].empty()) set(b.id, b.tooltip);
    const std::pair<std::uint16_t, std::string_view> more[] = {
        {1870, "Bauen"},
        {1871, "Siedler"},
        {1872, "Waren"},
        {1873, "Statistik"},
        {1874, "Einstellungen"},
        {1875, "Spiel"},
        {1880, "Gelände zeigen"},
        {1882, "Gebäude zeigen"},
        {1884, "Siedler zeigen"},
        {1886, "Grenzen zeigen"},
        {1590, "Siedler"},
        {1591, "Träger"},
        {1592, "Soldaten"},
        {1593, "Gebäude"},
        {1594, "Betten"},
        {1595, "Mana"},
        {1663, "Siedler"},
        {1675, "Gebäude"},
        {1641, "Soldaten"},
        {2330, "Waren"},
        {2326, "Nahrung"},
        {1774, "Siedler ohne Beruf"},
        {1772, "Träger"},
        {2328, "Werkzeug"},
        {1449, "Priester"},
        {1418, "Mana"},
        {1760, "Träger"},
        {1105, "Betten"},
        {2117, "Geräusche"},
        {2113, "Musik"},
        {2121, "Eigene Musik"},
        {2123, "Sprache"},
        {880, "Einsatzbesprechung"},
        {1983, "Willst du das Spiel wirklich verlassen?"},
        {2042, "Wirtschaft"},
        {1421, "Abreißen?"},
        {1971, "Das Gebäude wird abgerissen."},
        {2550, "Die Baustelle wird abgerissen."},
        // The smiths' order buttons: weapons, then tools.
        {1410, "Schwert"},
        {1406, "Bogen"},
        {1402, "Streitaxt"},
        {1619, "Blasrohr"},
        {1370, "Axt"},
        {1372, "Säge"},
        {1374, "Spitzhacke"},
        {1380, "Hammer"},
        {1382, "Schaufel"},
        {1384, "Angel"},
        {1388, "Sense"},
    };
    for (const auto& [id, text] : more)
        if (t[id].empty()) set(id, text);
    return t;
}

void add_synthetic_hud(DataFolderBuilder& folder) {
    const HudGui gui = hud_gui();
    const formats::GuiSet& set = gui.set;
    const ByteVec bytes = gui_set(set);
    constexpr std::array<std::pair<std::string_view, std::uint32_t>, 4> RACES{
        {{"Romans", 9}, {"Vikings", 19}, {"Mayas", 29}, {"Trojans", 39}}};
    constexpr std::array<std::uint8_t, 4> RACE_OF{0, 1, 2, 4};
    for (std::size_t k = 0; k < RACES.size(); ++k) {
        folder.entry(Archive::Gfx, fmt::format("menu\\guiset{}.dat", RACES[k].first), bytes);
        add_sprite_set(folder, RACES[k].second, hud_gui_images(gui, RACE_OF[k]));
    }
    // Text table 1 holds the menu's texts as well as the interface's: one table, so the menu's are merged in
    // rather than replaced (where both name an id, the menu's text stays). Table 0 keeps its texts.
    std::vector<std::string> texts = catalog_set().texts1;
    add_menu_texts(texts);
    const std::vector<std::string> hud = hud_texts();
    if (texts.size() < hud.size()) texts.resize(hud.size());
    for (std::size_t id = 0; id < hud.size(); ++id)
        if (texts[id].empty()) texts[id] = hud[id];
    folder.entry(Archive::Game, "txt\\qx_texts.dat1", text_table(1, texts));
}

}  // namespace qx::testkit

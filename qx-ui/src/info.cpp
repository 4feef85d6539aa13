/*
 * Gives meaning to the elements of the information screens and collects the icon images of goods,
 * workers and soldiers. For each information screen, assign runs a general pass by position,
 * colour and size, then a pass for that one screen. Both write into the same role maps, so the
 * second pass overrides the first where they meet. screen_for chooses which of these screens a
 * building shows. The icon lookups scan the screens for element ids, and the last part builds two
 * marked worker icons by cutting the marks out of their pictures by colour.
 */
#include "qx/ui/info.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "ids.hpp"
#include "qx/ui/goods.hpp"
#include "vesker_buttons.hpp"

namespace qx::ui::info {

namespace {

// Pictures (image ids): the empty slot, the good icons from the first to the last with one gap, the coal
// icon that also stands in a workshop's slots, the full work gauge, the marker between a workshop's upper
// and lower slots, and the two marks drawn over the worker icon.
constexpr std::uint16_t PLACEHOLDER = 430;
// Both ends belong to the range, and PLACEHOLDER (430) lies inside it, because the same image also
// stands for GOOD_BREAD in the table below.
constexpr std::uint16_t GOOD_ICON_FIRST = 408;
constexpr std::uint16_t GOOD_ICON_LAST = 445;
constexpr std::uint16_t GOOD_ICON_GAP = 429;
constexpr std::uint16_t COAL_ICON = 420;
constexpr std::uint16_t GAUGE_FULL = 72;
constexpr std::uint16_t SLOTS_MARKER = 133;
constexpr std::uint16_t WORKER_MARK_FIRST = 158;
constexpr std::uint16_t WORKER_MARK_SECOND = 159;

// The image ids run without a break from 408 to 445 except for 429, which gives the 37 entries. A
// change to the range constants above has to be matched here, since good_icon_image tests the
// range and not this table.
constexpr std::array<std::pair<std::string_view, std::uint16_t>, 37> GOOD_ICONS{{
    {"GOOD_IRONORE", 408}, {"GOOD_ARMOR", 409},   {"GOOD_AMMO", 410},      {"GOOD_AGAVE", 411},
    {"GOOD_WINE", 412},    {"GOOD_MEAD", 413},    {"GOOD_SWORD", 414},     {"GOOD_WATER", 415},
    {"GOOD_TEQUILA", 416}, {"GOOD_SULFUR", 417},  {"GOOD_SHEEP", 418},     {"GOOD_PIG", 419},
    {"GOOD_COAL", 420},    {"GOOD_MEAT", 421},    {"GOOD_HONEY", 422},     {"GOOD_GUNPOWDER", 423},
    {"GOOD_GRAIN", 424},   {"GOOD_GOLDORE", 425}, {"GOOD_GOAT", 426},      {"GOOD_FLOUR", 427},
    {"GOOD_FISH", 428},    {"GOOD_BREAD", 430},   {"GOOD_STONE", 431},     {"GOOD_BOW", 432},
    {"GOOD_BLOWGUN", 433}, {"GOOD_IRONBAR", 434}, {"GOOD_BATTLEAXE", 435}, {"GOOD_AXE", 436},
    {"GOOD_SHOVEL", 437},  {"GOOD_SCYTHE", 438},  {"GOOD_SAW", 439},       {"GOOD_ROD", 440},
    {"GOOD_PICKAXE", 441}, {"GOOD_LOG", 442},     {"GOOD_HAMMER", 443},    {"GOOD_GOLDBAR", 444},
    {"GOOD_BOARD", 445},
}};

// Goods the built-in table lacks, found by their icons' element ids in the set.
constexpr std::array<std::pair<std::uint16_t, std::string_view>, 5> EXTRA_GOODS{{
    {270, "GOOD_EXPLOSIVEARROW"},
    {272, "GOOD_BACKPACKCATAPULT"},
    {275, "GOOD_GOOSE"},
    {277, "GOOD_SUNFLOWEROIL"},
    {279, "GOOD_SUNFLOWER"},
}};

// (bowman, rank) → element id of its icon.
constexpr std::array<std::pair<std::pair<bool, std::uint8_t>, std::uint16_t>, 6> SOLDIER_ICONS{{
    {{false, 1}, 1352},
    {{false, 2}, 1354},
    {{false, 3}, 1356},
    {{true, 1}, 1334},
    {{true, 2}, 1336},
    {{true, 3}, 1338},
}};

bool is_icon(const Element& e) {
    return e.kind == kind::ICON;
}
bool is_text(const Element& e) {
    return e.kind == kind::TEXT;
}
// An empty slot passes this test too, since 430 is within the range and only 429 is left out. The
// market and yard screens rely on that to find their slots whether they show a good or the
// placeholder.
bool good_icon_image(std::uint16_t image) {
    return image >= GOOD_ICON_FIRST && image <= GOOD_ICON_LAST && image != GOOD_ICON_GAP;
}

// The roles of one screen while they are built.
struct ScreenRoles {
    // Index of the screen in the set, which forms the first half of every key in the role maps.
    std::size_t screen;
    const std::vector<Element>& elements;
    // Belongs to assign and is shared by all screens. The other two members tell the elements of
    // one screen from those of the next.
    Roles& roles;

    // Assigns instead of inserting, so the last role given to an element wins. A placeholder icon
    // marked by generic_roles becomes a SiteSlot or Slot when screen_roles reaches it.
    void image(std::size_t i, Image role) { roles.images[{screen, i}] = role; }
    void text(std::size_t i, Text role) { roles.texts[{screen, i}] = role; }

    // The element indices that pass the test, top to bottom, then left to right.
    template <class Test>
    std::vector<std::size_t> slots(Test test) const {
        std::vector<std::size_t> out;
        for (std::size_t i = 0; i < elements.size(); ++i)
            if (test(elements[i])) out.push_back(i);
        // Rows are told apart by the exact y: a slot one pixel lower sorts after all slots of the
        // row above it, whatever its x. The sort is stable, so elements at the same position keep
        // their order in the screen.
        std::ranges::stable_sort(out, [&](std::size_t a, std::size_t b) {
            return std::pair{elements[a].y, elements[a].x} < std::pair{elements[b].y, elements[b].x};
        });
        return out;
    }

    // The first text element just below the slot, at its x.
    std::optional<std::size_t> caption(std::size_t slot) const {
        const Element& s = elements[slot];
        const int bottom = int(s.y) + int(s.height);
        for (std::size_t i = 0; i < elements.size(); ++i) {
            const Element& t = elements[i];
            // A slot at y 100 with height 30 ends at 130, so its caption may start at y 126 to 134
            // and at most 2 to either side of the slot's x. The coordinates are widened to int so
            // that the differences can go below zero.
            if (is_text(t) && std::abs(int(t.x) - int(s.x)) <= 2 && int(t.y) >= bottom - 4 &&
                int(t.y) <= bottom + 4)
                return i;
        }
        // A slot may have no caption; the callers then give it only its image role.
        return std::nullopt;
    }

    // The first `n` slots as `Slot`s with their captions.
    void goods_slots(const std::vector<std::size_t>& slots, std::size_t n, bool upper) {
        // The index is the slot's place in reading order, not its element index. Slots from n on
        // get no role here but keep one that the general pass gave them. Fewer than n slots are
        // fine.
        for (std::size_t k = 0; k < slots.size() && k < n; ++k) {
            image(slots[k], Image{.kind = ImageKind::Slot, .index = k, .upper = upper});
            if (const auto c = caption(slots[k]))
                text(*c, Text{.kind = TextKind::Caption, .index = k, .upper = upper});
        }
    }
};

// Gives the roles that depend on where an element stands and how it looks, not on the screen. It
// has to run before screen_roles, which replaces some of them with more exact ones.
void generic_roles(ScreenRoles& r) {
    for (std::size_t i = 0; i < r.elements.size(); ++i) {
        const Element& e = r.elements[i];
        if (is_text(e)) {
            // Text of colour 4 counts as a heading only in the top strip, y 0 to 19. The lines
            // below need colour 1 or 9, exactly x 20, and a y from 40 to 75.
            if (colour_index(e) == 4 && e.y <= 19) {
                r.text(i, Text{.kind = TextKind::Heading});
            } else if ((colour_index(e) == 1 || colour_index(e) == 9) && e.x == 20 && e.y >= 40 &&
                       e.y <= 75) {
                r.text(i, Text{.kind = colour_index(e) == 1 ? TextKind::InfoLine : TextKind::AltLine});
            }
        } else if (is_icon(e)) {
            // The emblem area starts at x 25, so it can't take a side icon, which must stand at x
            // 20. The placeholder test comes last and applies only to icons that neither place nor
            // size has claimed.
            if (e.x >= 25 && e.x <= 65 && e.y >= 40 && e.y <= 55)
                r.image(i, Image{.kind = ImageKind::Emblem});
            else if (e.x == 20 && e.width == 20 && e.height == 45)
                r.image(i, Image{.kind = ImageKind::SideIcon});
            else if (e.image == PLACEHOLDER)
                r.image(i, Image{.kind = ImageKind::Placeholder});
        }
    }
}

// Adds the roles that only one kind of information screen has. Slots are found by their picture or
// size and numbered in reading order, so moving elements in the screen data can renumber them.
void screen_roles(ScreenRoles& r) {
    const auto& els = r.elements;
    // Turns a test on an image id into a test on an element that also demands the icon kind. The
    // inner test is copied into the result, so it can be passed on as a temporary.
    const auto icon_with = [](auto test) {
        return [test](const Element& e) { return is_icon(e) && test(e.image); };
    };
    switch (r.screen) {
        case screen::SITE_INFO: {
            const auto slots = r.slots(icon_with([](std::uint16_t im) { return im == PLACEHOLDER; }));
            // At most six slots, laid out as two rows of three: the fifth has k = 4 and gets row 4
            // / 3 = 1 and column 4 % 3 = 1. This takes for granted that reading order matches the
            // rows on the screen.
            for (std::size_t k = 0; k < slots.size() && k < 6; ++k) {
                r.image(slots[k], Image{.kind = ImageKind::SiteSlot, .row = k / 3, .column = k % 3});
                if (const auto c = r.caption(slots[k]))
                    r.text(*c, Text{.kind = TextKind::SiteCaption, .row = k / 3, .column = k % 3});
            }
            break;
        }
        case screen::RESIDENCE_INFO:
            for (std::size_t i = 0; i < els.size(); ++i)
                if (control_id(els[i]) == element::RESIDENCE_NOTE)
                    r.text(i, Text{.kind = TextKind::ResidenceNote});
            break;
        case screen::FORT_INFO: {
            const auto slots = r.slots(
                [](const Element& e) { return e.kind == kind::PLAIN && e.width == 30 && e.height == 47; });
            // The index matters beyond drawing: Ui::building_click counts through the soldiers and
            // then the garrison places with it to learn what a clicked slot releases.
            for (std::size_t k = 0; k < slots.size(); ++k)
                r.image(slots[k], Image{.kind = ImageKind::FortSlot, .index = k});
            // The full gauge picture is treated as a placeholder here, while gauges with other
            // images get no role on this screen.
            for (std::size_t i = 0; i < els.size(); ++i)
                if (els[i].kind == kind::GAUGE && els[i].image == GAUGE_FULL)
                    r.image(i, Image{.kind = ImageKind::Placeholder});
            break;
        }
        case screen::MARKET_INFO:
            r.goods_slots(r.slots(icon_with(good_icon_image)), 15, false);
            break;
        case screen::WORK_AREA_INFO:
        case screen::BUILDING_INFO: {
            if (r.screen == screen::BUILDING_INFO)
                for (std::size_t i = 0; i < els.size(); ++i)
                    if (els[i].kind == kind::GAUGE) r.image(i, Image{.kind = ImageKind::WorkGauge});
            // The marker splits the slots into two groups by height. The first one in element
            // order is taken.
            const auto marker = std::ranges::find_if(
                els, [](const Element& e) { return is_icon(e) && e.image == SLOTS_MARKER; });
            // Without a marker nothing tells the upper slots from the lower ones, so no slot gets
            // a role. The work gauges were handled before this point and keep theirs.
            if (marker == els.end()) break;
            const auto slots =
                r.slots(icon_with([](std::uint16_t im) { return im == COAL_ICON || im == PLACEHOLDER; }));
            std::vector<std::size_t> upper, lower;
            // A slot at the marker's own y goes to the lower group. Each group keeps the reading
            // order of slots, so both are numbered from 0 independently.
            for (const std::size_t s : slots)
                (els[s].y < marker->y ? upper : lower).push_back(s);
            r.goods_slots(upper, 5, true);
            r.goods_slots(lower, 10, false);
            break;
        }
        case screen::TEMPLE_INFO:
            // The temple's elements are recognised by their control ids, so position and picture
            // play no part. It has a single upper slot, which is why the index is fixed at 0.
            for (std::size_t i = 0; i < els.size(); ++i) {
                const std::uint16_t c = control_id(els[i]);
                if (c == element::TEMPLE_SLOT)
                    r.image(i, Image{.kind = ImageKind::Slot, .index = 0, .upper = true});
                if (c == element::TEMPLE_CAPTION)
                    r.text(i, Text{.kind = TextKind::Caption, .index = 0, .upper = true});
                if (c == element::TEMPLE_NOTE) r.text(i, Text{.kind = TextKind::TempleNote});
            }
            break;
        case screen::BARRACKS_INFO:
        case screen::STOREHOUSE_INFO: {
            const auto slots = r.slots(icon_with([](std::uint16_t im) { return im == PLACEHOLDER; }));
            // The barracks show up to five slots, counted as upper ones; the storehouse shows up
            // to ten, counted as lower ones.
            r.goods_slots(slots, r.screen == screen::BARRACKS_INFO ? 5 : 10,
                          r.screen == screen::BARRACKS_INFO);
            break;
        }
        case screen::YARD_INFO:
            r.goods_slots(r.slots(icon_with(good_icon_image)), 5, true);
            for (std::size_t i = 0; i < els.size(); ++i) {
                const Element& e = els[i];
                if (e.kind == kind::GAUGE) r.image(i, Image{.kind = ImageKind::VehicleGauge});
                // Only a large icon in the lower part of the screen is the picture. The test runs
                // after the slots were assigned, so it would override a slot role on the same
                // element.
                if (is_icon(e) && e.width >= 100 && e.height >= 40 && e.y >= 201)
                    r.image(i, Image{.kind = ImageKind::Picture});
            }
            break;
        default:
            break;
    }
}

}  // namespace

// The order of the tests matters. An unfinished building gets the site screen whatever its name,
// and the named buildings are settled before the work radius counts. A finished building with none
// of these names and radius 0 gets BUILDING_INFO, with radius 5 WORK_AREA_INFO.
std::size_t screen_for(std::string_view name, bool finished, std::int32_t work_radius) {
    if (!finished) return screen::SITE_INFO;
    if (name.starts_with("BUILDING_RESIDENCE")) return screen::RESIDENCE_INFO;
    if (name == "BUILDING_CASTLE" || name == "BUILDING_LOOKOUTTOWER" || name == "BUILDING_GUARDTOWERBIG" ||
        name == "BUILDING_GUARDTOWERSMALL")
        return screen::FORT_INFO;
    if (name == "BUILDING_MARKETPLACE" || name.starts_with("BUILDING_PORT")) return screen::MARKET_INFO;
    if (name == "BUILDING_BARRACKS") return screen::BARRACKS_INFO;
    if (name == "BUILDING_BIGTEMPLE" || name == "BUILDING_SMALLTEMPLE") return screen::TEMPLE_INFO;
    if (name == "BUILDING_STORAGEAREA") return screen::STOREHOUSE_INFO;
    if (name == "BUILDING_VEHICLEHALL" || name.starts_with("BUILDING_SHIPYARD")) return screen::YARD_INFO;
    return work_radius > 0 ? screen::WORK_AREA_INFO : screen::BUILDING_INFO;
}

Roles assign(const Screens& screens) {
    Roles roles;
    // Also stops at the end of the set, so a set with fewer screens gives fewer roles instead of a
    // read past the end.
    for (std::size_t v = screen::INFO_FIRST; v <= screen::INFO_LAST && v < screens.size(); ++v) {
        ScreenRoles r{v, screens[v].elements, roles};
        generic_roles(r);
        screen_roles(r);
    }
    // The roles hold screen and element indices, not pointers. They fit only the set they were
    // made from and have to be assigned again when its elements change.
    return roles;
}

std::map<std::string, std::uint16_t> good_icons(const Screens& screens) {
    std::map<std::string, std::uint16_t> out;
    // The built-in table goes in first. Since emplace leaves an existing key alone, nothing found
    // in the screens can replace one of its icons.
    for (const auto& [key, image] : GOOD_ICONS)
        out.emplace(key, image);
    for (const formats::Screen& s : screens)
        for (const Element& e : s.elements) {
            // Image 0 is passed over, so a later element with the same id can still supply the
            // icon. Among several usable ones the first in screen order stays.
            if (!is_icon(e) || e.image == 0) continue;
            for (const auto& [id, key] : EXTRA_GOODS)
                if (element_id(e) == id) out.emplace(key, e.image);
        }
    return out;
}

std::map<std::string, std::uint16_t> worker_icons(const Screens& screens) {
    std::map<std::string, std::uint16_t> out;
    const formats::Screen* s = screen_at(screens, 31);
    if (s == nullptr) return out;
    // Elements whose id has no key in vesker_button are skipped. If two elements lead to the same
    // key, the first one with a picture decides.
    for (const Element& e : s->elements)
        if (is_icon(e) && e.image != 0)
            if (const auto key = detail::vesker_button(element_id(e))) out.emplace(*key, e.image);
    return out;
}

// Looks through all screens for each soldier's element id and prefers an element that also has a
// pressed picture. A soldier whose id is nowhere found with a picture is left out of the result.
std::map<std::pair<bool, std::uint8_t>, std::uint16_t> soldier_icons(const Screens& screens) {
    std::map<std::pair<bool, std::uint8_t>, std::uint16_t> out;
    for (const auto& [key, id] : SOLDIER_ICONS) {
        std::optional<std::uint16_t> first, pressed;
        for (const formats::Screen& s : screens) {
            for (const Element& e : s.elements) {
                if (e.image == 0 || element_id(e) != id) continue;
                if (!first) first = e.image;
                // The element's normal picture is taken; the pressed one only shows which element
                // to trust. If image 10 has no pressed picture and a later element with the same
                // id has image 20 and a pressed one, the result is 20.
                if (e.pressed_image != 0) {
                    pressed = e.image;
                    break;
                }
            }
            // The inner break leaves just one screen's elements, so the search over the screens
            // has to be ended separately.
            if (pressed) break;
        }
        if (const auto image = pressed ? pressed : first) out[key] = *image;
    }
    return out;
}

std::map<std::size_t, std::string> storage_goods(const Screens& screens) {
    std::map<std::size_t, std::string> out;
    const formats::Screen* s = screen_at(screens, 50);
    if (s == nullptr) return out;
    // The result is keyed by element index within this screen, so the loop counts instead of
    // iterating over the elements.
    for (std::size_t i = 0; i < s->elements.size(); ++i) {
        const Element& e = s->elements[i];
        if (e.kind == kind::BUILD)
            if (const auto good = goods::button_good(e.image)) out.emplace(i, *good);
    }
    return out;
}

// Works in whole numbers: hue 0 to 359, saturation and value 0 to 255. For (200, 150, 50) the
// value is 200, delta 150, saturation 150 * 255 / 200 = 191 and hue 100 * 60 / 150 = 40. The
// limits in mark_mask are set in these units.
Hsv hsv(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    const int value = std::max({r, g, b});
    const int delta = value - std::min({r, g, b});
    Hsv out;
    out.value = value;
    // Black has value 0 and would divide by zero. Grey does the same to the hue, so delta 0 is
    // settled first below.
    out.saturation = value == 0 ? 0 : delta * 255 / value;
    out.opaque = a != 0;
    if (delta == 0) {
        out.hue = 0;
    } else if (value == r) {
        // Reds that lean to blue come out negative and are turned round: (200, 50, 100) gives -50
        // * 60 / 150 = -20, stored as 340.
        out.hue = ((g - b) * 60 / delta) % 360;
        if (out.hue < 0) out.hue += 360;
    } else if (value == g) {
        out.hue = (b - r) * 60 / delta + 120;
    } else {
        out.hue = (r - g) * 60 / delta + 240;
    }
    return out;
}

// Tells which texels of a marked worker picture belong to the mark and not to the worker beneath.
// It starts from the clearly yellow to orange texels and grows from there. The pixels must hold
// four bytes for each of the width * height * scale * scale texels; compose_worker_marks checks
// this before calling.
std::vector<bool> mark_mask(const FramePixels& mark) {
    const std::size_t w = std::size_t{mark.width} * mark.scale, h = std::size_t{mark.height} * mark.scale;
    std::vector<Hsv> px(w * h);
    for (std::size_t i = 0; i < px.size(); ++i) {
        const std::uint8_t* p = &mark.pixels[i * 4];
        px[i] = hsv(p[0], p[1], p[2], p[3]);
    }
    std::vector<bool> mask(px.size());
    for (std::size_t i = 0; i < px.size(); ++i) {
        const Hsv& c = px[i];
        // The seed is strict so that only texels of the mark's own strong colour start the growth.
        // The example (200, 150, 50) with saturation 191, value 200 and hue 40 passes.
        mask[i] = c.opaque && c.saturation > 115 && c.value >= 90 && c.hue >= 18 && c.hue <= 61;
    }
    // Grown into the mark's darker rim and its pale highlights, one ring of texels per pass.
    for (std::uint32_t pass = 0; pass < 2 * mark.scale; ++pass) {
        // Neighbours are looked up in a copy from before the pass. Reading the mask while it
        // changes would let one pass run on to the right and downwards. With 2 * scale passes the
        // growth is two picture pixels at any scale: 6 texels at scale 3.
        const std::vector<bool> before = mask;
        for (std::size_t y = 0; y < h; ++y)
            for (std::size_t x = 0; x < w; ++x) {
                const std::size_t i = y * w + x;
                const Hsv& c = px[i];
                if (before[i] || !c.opaque) continue;
                // A texel joins if it is dark, if it has a wider range of the mark's hue with
                // weaker saturation, or if it is pale and bright. Such colours may also occur in
                // the worker, so they count only next to a texel already in the mask.
                if (!(c.value < 89 || (c.saturation > 64 && c.hue >= 11 && c.hue <= 72) ||
                      (c.saturation < 89 && c.value > 204)))
                    continue;
                bool near = false;
                // The start is clamped by a test because y - 1 would wrap round at 0 for an
                // unsigned type. The upper bounds stop at the picture's edge.
                for (std::size_t ny = y == 0 ? 0 : y - 1; ny <= y + 1 && ny < h && !near; ++ny)
                    for (std::size_t nx = x == 0 ? 0 : x - 1; nx <= x + 1 && nx < w; ++nx)
                        if (before[ny * w + nx]) {
                            near = true;
                            break;
                        }
                if (near) mask[i] = true;
            }
    }
    return mask;
}

// Defines two new images, each the worker icon with one mark laid over it. It returns false when
// the icon isn't in the screens or a picture is unavailable or of another size. A false result can
// come after the first mark was already defined.
bool compose_worker_marks(const Screens& screens, Gpu& gpu) {
    std::optional<std::uint16_t> base_image;
    for (const formats::Screen& s : screens) {
        for (const Element& e : s.elements)
            if (is_icon(e) && element_id(e) == element::WORKER_ICON) {
                base_image = e.image;
                break;
            }
        if (base_image) break;
    }
    if (!base_image) return false;
    // The size in bytes, four for each texel: 20 by 45 at scale 2 is 40 * 90 * 4 = 14400.
    const auto texels = [](const FramePixels& f) {
        return std::size_t{f.width} * f.scale * std::size_t{f.height} * f.scale * 4;
    };
    const FramePixels* found = gpu.pixels(*base_image);
    if (found == nullptr || found->pixels.size() != texels(*found)) return false;
    const FramePixels base = *found;  // the drawer may move its images on the next request
    for (const auto& [mark_image, id] :
         {std::pair<std::uint16_t, std::uint16_t>{WORKER_MARK_FIRST, WORKER_MARKS[0]},
          {WORKER_MARK_SECOND, WORKER_MARKS[1]}}) {
        const FramePixels* mark = gpu.pixels(mark_image);
        // The mark's picture must match the icon in size and scale, because one texel index is
        // used for both below. Equal byte counts also keep mark_mask and the copy within the
        // pixels.
        if (mark == nullptr || mark->width != base.width || mark->height != base.height ||
            mark->scale != base.scale || mark->pixels.size() != base.pixels.size())
            return false;
        const std::vector<bool> mask = mark_mask(*mark);
        // Each mark starts from the plain icon, so the second image doesn't carry the first mark.
        std::vector<std::uint8_t> out = base.pixels;
        for (std::size_t i = 0; i < mask.size(); ++i)
            if (mask[i])
                std::copy_n(mark->pixels.begin() + std::ptrdiff_t(i * 4), 4,
                            out.begin() + std::ptrdiff_t(i * 4));
        // The buffer is moved out here, and the mark's pixels are no longer needed by now, so it
        // doesn't matter if this call moves the stored images.
        gpu.define(id, static_cast<std::uint16_t>(base.width), static_cast<std::uint16_t>(base.height),
                   base.scale, std::move(out));
    }
    return true;
}

}  // namespace qx::ui::info

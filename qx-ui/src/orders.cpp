/*
 * Builds the order panels of the weaponsmith, the toolsmith and the barracks, numbered as bars 0,
 * 1 and 2. roles() works on the screen layouts alone: it finds buttons by id, and texts, tracks
 * and knobs by their position relative to other elements. view() gathers from the world the
 * numbers such a panel shows for one building. The two meet through the bar number, the item of a
 * product and the index of a ratio slider, so these must mean the same on both sides.
 */
#include "qx/ui/orders.hpp"

#include <algorithm>
#include <cstdlib>

#include <fmt/format.h>

namespace qx::ui::orders {

namespace {

// The screen of a bar is FIRST + bar: 46 for weapons, 47 for tools and 48 for soldiers.
constexpr std::size_t FIRST = 46;
constexpr std::uint16_t AUTO = 1404, IDLE_ICON = 1774;

// One button of a panel. A good is identified by its key and keeps slot 0; a soldier has no key
// and is identified by its slot.
struct Product {
    std::uint16_t id;
    std::string_view key;  // empty: a soldier slot
    std::uint8_t slot;
};

constexpr Product WEAPONS[] = {{1410, "GOOD_SWORD", 0},   {1406, "GOOD_BOW", 0},
                               {1402, "GOOD_ARMOR", 0},   {1619, "GOOD_BATTLEAXE", 0},
                               {1621, "GOOD_BLOWGUN", 0}, {252, "GOOD_BACKPACKCATAPULT", 0}};
constexpr Product TOOLS[] = {{1370, "GOOD_AXE", 0},     {1372, "GOOD_ROD", 0}, {1374, "GOOD_HAMMER", 0},
                             {1380, "GOOD_PICKAXE", 0}, {1382, "GOOD_SAW", 0}, {1384, "GOOD_SCYTHE", 0},
                             {1388, "GOOD_SHOVEL", 0}};
// Several buttons may stand for one slot: 245, 1322, 1328 and 1342 all lead to slot 6.
constexpr Product SOLDIERS[] = {{1352, {}, 0}, {1354, {}, 1}, {1356, {}, 2}, {1334, {}, 3}, {1336, {}, 4},
                                {1338, {}, 5}, {245, {}, 6},  {1322, {}, 6}, {1328, {}, 6}, {1342, {}, 6},
                                {247, {}, 7},  {1324, {}, 7}, {1330, {}, 7}, {1344, {}, 7}, {249, {}, 8},
                                {1326, {}, 8}, {1332, {}, 8}, {1346, {}, 8}, {1350, {}, 9}};
// Step ids per screen in the order -1, +1, -5, +5, endless, stop.
constexpr std::uint16_t STEP_IDS[3][6] = {{1394, 1396, 1398, 1400, 1408, 1412},
                                          {1362, 1364, 1366, 1368, 1376, 1392},
                                          {1314, 1316, 1318, 1320, 1340, 1360}};
// Runs parallel to each row of STEP_IDS, so both must keep the same order. The endless step is
// 100, the value from which count_text() shows "E"; it still fits the signed 8-bit type.
constexpr std::int8_t STEPS[6] = {-1, 1, -5, 5, 100, 0};

std::span<const Product> products_of(std::size_t bar) {
    switch (bar) {
        case 0:
            return WEAPONS;
        case 1:
            return TOOLS;
        default:
            return SOLDIERS;
    }
}

// The centre of an element, as the panels compare them: x plus half the width, halves dropped.
int centre(const Element& e) {
    // With x 10 and width 25 the centre is 10 + 12 = 22.
    return int{e.x} + int{e.width} / 2;
}

// A text below the element: its top within 4 of the element's bottom, the centres within 8.
bool below(const Element& text, const Element& e) {
    // For an element at y 100 with height 30, the text's top may lie from 126 to 134. Both limits
    // are inclusive.
    return std::abs(int{text.y} - (int{e.y} + int{e.height})) <= 4 && std::abs(centre(text) - centre(e)) <= 8;
}

// A text on the same line beside the element, touching it within 2 on either side.
bool beside(const Element& text, const Element& e) {
    // The y must match exactly. For an element at x 50 and 20 wide, the text may start at 68 to 72
    // or end at 48 to 52.
    return text.y == e.y && (std::abs(int{text.x} - (int{e.x} + int{e.width})) <= 2 ||
                             std::abs(int{text.x} + int{text.width} - int{e.x}) <= 2);
}

}  // namespace

std::optional<std::string> View::ratio_text(std::size_t k) const {
    // A ratio slider without a weapon behind it stays blank.
    if (k >= ratio.size() || k >= items.size()) return std::nullopt;
    return fmt::format("{}%", ratio[k]);
}

// Counts from 100 up mean endless and show as "E"; 99 is the highest one printed as a number.
std::string count_text(std::uint8_t count) {
    return count >= 100 ? std::string("E") : std::to_string(count);
}

// Goes over each screen in passes, since counts and ratios are found by position among texts
// collected beforehand. Assigning a role replaces an earlier one for the same element, so the
// order of the passes decides which wins. Missing screens are skipped.
Roles roles(const Screens& screens) {
    Roles out;
    for (std::size_t bar = 0; bar < 3; ++bar) {
        const std::size_t screen = FIRST + bar;
        const formats::Screen* s = screen_at(screens, screen);
        if (s == nullptr) continue;
        const auto& els = s->elements;
        std::vector<std::size_t> texts;
        for (std::size_t i = 0; i < els.size(); ++i) {
            const std::uint16_t id = element_id(els[i]);
            for (std::size_t k = 0; k < 6; ++k)
                if (id == STEP_IDS[bar][k]) out[{screen, i}] = Role{RoleKind::Step, {}, STEPS[k], 0};
            if (bar == 0 && id == AUTO) out[{screen, i}] = Role{RoleKind::Auto, {}, 0, 0};
            if (els[i].kind == kind::TEXT) texts.push_back(i);
        }
        // Tool counts stand beside their button, those of weapons and soldiers below it. The first
        // matching text in element order is taken.
        const auto text_for = [&](const Element& e) -> std::optional<std::size_t> {
            for (const std::size_t t : texts)
                if (bar == 1 ? beside(els[t], e) : below(els[t], e)) return t;
            return std::nullopt;
        };
        for (std::size_t i = 0; i < els.size(); ++i) {
            if (els[i].kind != kind::BUTTON) continue;
            for (const Product& p : products_of(bar)) {
                if (element_id(els[i]) != p.id) continue;
                Item item;
                if (!p.key.empty()) item.key = std::string(p.key);
                item.slot = p.slot;
                out[{screen, i}] = Role{RoleKind::Product, item, 0, 0};
                // The text gets the same item as its button, so both refer to the same order. A
                // button without a matching text still works as a product.
                if (const auto t = text_for(els[i])) out[{screen, *t}] = Role{RoleKind::Count, item, 0, 0};
                break;
            }
        }
        if (bar == 2)
            for (const Element& e : els)
                if (e.kind == kind::ICON && element_id(e) == IDLE_ICON) {
                    for (const std::size_t t : texts)
                        if (below(els[t], e)) {
                            out[{screen, t}] = Role{RoleKind::Idle, {}, 0, 0};
                            break;
                        }
                    // Only the first idle icon is considered, even if no text lies below it.
                    break;
                }
        if (bar == 0) {
            std::vector<std::size_t> tracks;
            for (std::size_t i = 0; i < els.size(); ++i)
                if (els[i].kind == kind::TRACK) tracks.push_back(i);
            // Sliders are numbered from top to bottom, and that number is the index into the
            // ratios. The stable sort keeps element order for tracks of equal y.
            std::ranges::stable_sort(tracks, {}, [&](std::size_t i) { return els[i].y; });
            // The index is stored in 8 bits, hence the bound of 256.
            for (std::size_t k = 0; k < tracks.size() && k < 256; ++k) {
                const Element& track = els[tracks[k]];
                const auto index = static_cast<std::uint8_t>(k);
                out[{screen, tracks[k]}] = Role{RoleKind::Ratio, {}, 0, index};
                // A knob belongs to the track with exactly the same y; the first one found is
                // taken.
                for (std::size_t i = 0; i < els.size(); ++i)
                    if (els[i].kind == kind::KNOB && els[i].y == track.y) {
                        out[{screen, i}] = Role{RoleKind::RatioKnob, {}, 0, index};
                        break;
                    }
                // The percentage stands above the track: its bottom must be within 2 of the
                // track's top and its left edge right of the track's. A text at y 90 with height
                // 10 fits a track at y 101, as 100 and 101 differ by 1.
                for (const std::size_t t : texts)
                    if (std::abs(int{els[t].y} + int{els[t].height} - int{track.y}) <= 2 &&
                        els[t].x > track.x) {
                        out[{screen, t}] = Role{RoleKind::RatioText, {}, 0, index};
                        break;
                    }
            }
        }
    }
    return out;
}

// Returns nothing for an unfinished building, a world without rules, a player outside the list, or
// a building that is none of the three with a panel. The player check must come first, as the
// number indexes world.players below.
std::optional<View> view(const render::scene::MapScene& scene, const sim::Building& building) {
    const sim::World& world = scene.world;
    if (!building.done || !world.rules || building.player >= world.players.size()) return std::nullopt;
    const auto name = world.rules->building_name(building.kind);
    if (!name) return std::nullopt;
    View v;
    if (*name == "BUILDING_WEAPONSMITH")
        v.bar = 0;
    else if (*name == "BUILDING_TOOLSMITH")
        v.bar = 1;
    else if (*name == "BUILDING_BARRACKS")
        v.bar = 2;
    else
        return std::nullopt;
    const sim::Player& p = world.players[building.player];
    const sim::Orders& o = p.orders;
    // The barracks has no items; its counts come from `soldiers` instead.
    if (v.bar < 2) {
        const auto products = world.products(p.race, v.bar == 0);
        const std::vector<std::uint8_t>& counts = v.bar == 0 ? o.weapons : o.tools;
        // Products and counts are matched by position, so both lists must share one order; the
        // longer one is cut to the shorter.
        for (std::size_t i = 0; i < products.size() && i < counts.size(); ++i)
            v.items.emplace_back(products[i], counts[i]);
    }
    // Both tables are looked up whichever bar is open. A good that the scene does not know, or
    // whose index exceeds 255 and would not fit the 8-bit value, gets no key entry.
    for (const auto table : {std::span<const Product>(WEAPONS), std::span<const Product>(TOOLS)})
        for (const Product& product : table)
            if (const auto g = scene.good_index(product.key); g && *g <= 255)
                v.keys[std::string(product.key)] = static_cast<std::uint8_t>(*g);
    v.ratio = o.ratio;
    // Counts the player's visible carriers; hidden ones are left out.
    for (const sim::Vesker& vesker : world.veskers)
        if (vesker.player == building.player && vesker.kind == world.rules->carrier_kind && vesker.visible)
            ++v.idle;
    v.soldiers = o.soldiers;
    v.auto_ = o.auto_;
    return v;
}

}  // namespace qx::ui::orders

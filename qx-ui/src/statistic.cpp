/*
 * Turns recorded samples of the world into a statistics graph and gives the elements of three
 * screens their roles around it. Menu::make fixes the roles and the first category once; click
 * then changes only the state: scale, offset, player mask, zoom and category. Menu::update reads
 * that state and the samples, sets the values, times and axis top, and draws pixels when the plot
 * differs from the last one. Menu::upload hands those pixels to the GPU, so it has to come after
 * update. The text and pressed methods read what update and click have left behind.
 */
#include "qx/ui/statistic.hpp"

#include <algorithm>
#include <cstdlib>

#include <fmt/format.h>

#include "ids.hpp"
#include "qx/render/ui.hpp"
#include "qx/sim/core/tick.hpp"
#include "qx/ui/goods.hpp"

namespace qx::ui::statistic {

namespace {

constexpr std::array<std::size_t, 3> SCREENS{screen::STATISTIC_SOLDIERS, screen::STATISTIC_LAND,
                                             screen::STATISTIC_GOODS};
// On this screen the series is the local player's alone, and the category is a good found by its
// button's image.
constexpr std::size_t GOODS_SCREEN = screen::STATISTIC_GOODS;
// The player toggles share this one id, so which player a toggle stands for comes from its
// position alone.
constexpr std::uint16_t PLAYER_TOGGLE = 2161;
// The byte at record offset 26 that marks the goods screen's local value.
constexpr std::uint8_t LOCAL_VALUE_MARK = 12;

// The role of a scale or category button. A Show role carries its category, which click later
// copies into the menu's shown entry; no match lets assign_screen try the goods and step buttons.
std::optional<Role> by_element_id(std::uint16_t id) {
    switch (id) {
        case element::STATISTIC_SCALE_FIRST:
            return Role{RoleKind::Scale, 0, {}};
        case element::STATISTIC_SCALE_SECOND:
            return Role{RoleKind::Scale, 1, {}};
        case element::STATISTIC_SCALE_THIRD:
            return Role{RoleKind::Scale, 2, {}};
        case element::SHOW_SOLDIERS:
            return Role{RoleKind::Show, 0, {ShownKind::Soldiers, {}}};
        case element::SHOW_KILLS:
            return Role{RoleKind::Show, 0, {ShownKind::Kills, {}}};
        case element::SHOW_LOSSES:
            return Role{RoleKind::Show, 0, {ShownKind::Losses, {}}};
        case element::SHOW_DESTROYED:
            return Role{RoleKind::Show, 0, {ShownKind::Destroyed, {}}};
        case element::SHOW_LAND:
            return Role{RoleKind::Show, 0, {ShownKind::Land, {}}};
        case element::SHOW_VESKERS:
            return Role{RoleKind::Show, 0, {ShownKind::Veskers, {}}};
        case element::SHOW_BUILDINGS:
            return Role{RoleKind::Show, 0, {ShownKind::Buildings, {}}};
        default:
            return std::nullopt;
    }
}

// Tried last in assign_screen: on the goods screen a button whose image names a good gets its Show
// role before its id is compared here.
std::optional<Role> by_step_id(std::uint16_t id) {
    switch (id) {
        case element::STATISTIC_EARLIER:
            return Role{RoleKind::Earlier, 0, {}};
        case element::STATISTIC_LATER:
            return Role{RoleKind::Later, 0, {}};
        case element::STATISTIC_ZOOM_IN:
            return Role{RoleKind::ZoomIn, 0, {}};
        case element::STATISTIC_ZOOM_OUT:
            return Role{RoleKind::ZoomOut, 0, {}};
        default:
            return std::nullopt;
    }
}

// One screen's roles; its initial category when it has one.
void assign_screen(Menu& menu, const Screens& screens, std::size_t s) {
    // The caller has checked that s is in range. Roles are keyed by screen and index into this
    // list, so they hold only while the elements keep their order.
    const auto& els = screens[s].elements;
    // 1. The player toggles, by (x, y).
    std::vector<std::size_t> toggles;
    for (std::size_t i = 0; i < els.size(); ++i)
        if (element_id(els[i]) == PLAYER_TOGGLE) toggles.push_back(i);
    // Column by column, each from top to bottom: toggles at (40, 10), (10, 50) and (10, 20) become
    // players 2, 1 and 0. Equal positions keep their element order.
    std::ranges::stable_sort(toggles, {}, [&](std::size_t i) { return std::pair{els[i].x, els[i].y}; });
    // The mask and the values are used for player indices below 8, so further toggles get no role.
    if (toggles.size() > 8) toggles.resize(8);
    for (std::size_t k = 0; k < toggles.size(); ++k)
        menu.roles[{s, toggles[k]}] = Role{RoleKind::Player, static_cast<std::uint8_t>(k), {}};
    // 2. The graph.
    std::optional<std::size_t> graph;
    // The first area element wins. Without one, step 4 is skipped and the screen's texts get no
    // roles.
    for (std::size_t i = 0; i < els.size() && !graph; ++i)
        if (els[i].kind == kind::AREA) graph = i;
    if (graph) menu.roles[{s, *graph}] = Role{RoleKind::Graph, 0, {}};
    // 3. Buttons by element id; the goods screen's goods buttons.
    std::optional<std::pair<std::pair<std::uint16_t, std::uint16_t>, std::string>> first_good;
    for (std::size_t i = 0; i < els.size(); ++i) {
        const Element& e = els[i];
        // A role found here replaces one that steps 1 and 2 gave the same element.
        if (auto role = by_element_id(element_id(e))) {
            menu.roles[{s, i}] = std::move(*role);
            continue;
        }
        if (s == GOODS_SCREEN && e.kind == kind::BUTTON)
            if (const auto good = goods::button_good(e.image)) {
                menu.roles[{s, i}] = Role{RoleKind::Show, 0, {ShownKind::Good, std::string(*good)}};
                // Ordered by y before x, so the first good is the leftmost of the topmost row: a
                // button at y 20, x 90 beats one at y 40, x 10. On equal places the earlier
                // element stays.
                const std::pair place{e.y, e.x};
                if (!first_good || place < first_good->first) first_good = {place, std::string(*good)};
                continue;
            }
        if (auto role = by_step_id(element_id(e))) menu.roles[{s, i}] = *role;
    }
    // 4. The texts, placed relative to the graph.
    if (graph) {
        const Element& g = els[*graph];
        const int right = g.x + g.width, bottom = g.y + g.height;
        std::vector<std::size_t> right_list, lower_list;
        for (std::size_t i = 0; i < els.size(); ++i) {
            const Element& t = els[i];
            if (t.kind != kind::TEXT) continue;
            // Tested before the rows and lists, or this text would count among the time labels
            // below the graph and shift them.
            if (s == GOODS_SCREEN && t.text_color == LOCAL_VALUE_MARK && t.y >= bottom) {
                menu.roles[{s, i}] = Role{RoleKind::LocalValue, 0, {}};
                continue;
            }
            std::optional<std::size_t> row;
            for (std::size_t k = 0; k < toggles.size(); ++k) {
                const Element& toggle = els[toggles[k]];
                // A text belongs to a toggle at most 2 units higher or lower and to its left; of
                // several, the rightmost wins. With toggles at x 10 and 200, a text at x 230 goes
                // to the second, one at x 60 to the first.
                if (std::abs(int{toggle.y} - int{t.y}) <= 2 && toggle.x < t.x &&
                    (!row || toggle.x >= els[toggles[*row]].x))
                    row = k;
            }
            if (row) {
                // Only the width tells a player's name from the value in the same row: 80 units or
                // more is the name.
                menu.roles[{s, i}] = Role{t.width >= 80 ? RoleKind::RowName : RoleKind::RowValue,
                                          static_cast<std::uint8_t>(*row),
                                          {}};
            } else if (t.x >= right) {
                // The right edge is tested first, so a text both right of and below the graph is
                // an axis value, not a time.
                right_list.push_back(i);
            } else if (t.y >= bottom) {
                lower_list.push_back(i);
            }
        }
        std::ranges::stable_sort(right_list, {}, [&](std::size_t i) { return els[i].y; });
        // From top to bottom the indices 0, 1 and 2 stand for the axis top, its half and zero, as
        // Menu::text prints them.
        for (std::size_t k = 0; k < right_list.size() && k < 3; ++k)
            menu.roles[{s, right_list[k]}] = Role{RoleKind::AxisValue, static_cast<std::uint8_t>(k), {}};
        std::ranges::stable_sort(lower_list, {}, [&](std::size_t i) { return els[i].x; });
        // The third time label is the rightmost text, not the third one: of five texts, numbers 0,
        // 1 and 4 get roles. With fewer than three, none does.
        if (lower_list.size() >= 3) {
            menu.roles[{s, lower_list[0]}] = Role{RoleKind::AxisTime, 0, {}};
            menu.roles[{s, lower_list[1]}] = Role{RoleKind::AxisTime, 1, {}};
            menu.roles[{s, lower_list.back()}] = Role{RoleKind::AxisTime, 2, {}};
        }
    }
    // 5. The initial category.
    if (s == screen::STATISTIC_SOLDIERS) menu.shown[s] = {ShownKind::Soldiers, {}};
    if (s == screen::STATISTIC_LAND) menu.shown[s] = {ShownKind::Land, {}};
    // A goods screen without a goods button gets no entry, and update then draws no series for it.
    if (s == GOODS_SCREEN && first_good) menu.shown[s] = {ShownKind::Good, std::move(first_good->second)};
}

// The value a category reads of one player's figures; none for a good the scene does not know.
std::uint32_t value_of(const sim::Values& v, ShownKind kind, std::size_t good) {
    switch (kind) {
        case ShownKind::Soldiers:
            return v.fixed[3];
        case ShownKind::Kills:
            return v.fixed[4];
        case ShownKind::Losses:
            return v.fixed[5];
        case ShownKind::Destroyed:
            return v.fixed[6];
        case ShownKind::Land:
            return v.fixed[0];
        case ShownKind::Veskers:
            return v.fixed[2];
        case ShownKind::Buildings:
            return v.fixed[1];
        case ShownKind::Good:
            // An index past the end of this player's goods reads as 0.
            return good < v.goods.size() ? v.goods[good] : 0;
    }
    return 0;
}

}  // namespace

// The smallest of 10, 20, 50, 100, 200, 500 and so on that reaches the largest value, halved once
// per zoom step. A largest value of 130 gives 200, and zoom 2 makes that 50. Without any values
// the start is 10.
std::uint32_t axis_top(std::uint32_t largest, bool any, std::uint8_t zoom) {
    std::uint64_t step = 10;
    if (any) {
        static constexpr std::array<std::uint64_t, 3> MANTISSA{1, 2, 5};
        std::uint64_t decade = 10;
        std::size_t k = 0;
        // The second limit ends the search at 2,000,000,000, since the next step, 5,000,000,000,
        // would not fit the 32-bit result.
        while (decade * MANTISSA[k] < largest && decade * MANTISSA[k] < 2'000'000'000ull) {
            if (++k == MANTISSA.size()) {
                k = 0;
                decade *= 10;
            }
        }
        step = decade * MANTISSA[k];
        // Values above the last step get the full 32-bit range: 3,000,000,000 leads to
        // 4,294,967,295.
        if (step < largest) step = 0xFFFFFFFFull;
    }
    const std::uint64_t top = step >> std::min<std::uint8_t>(zoom, 63);
    // Zoom can shift the step down to nothing, as 10 >> 4 does; an axis top of 0 would leave no
    // range to scale by.
    return static_cast<std::uint32_t>(std::max<std::uint64_t>(top, 1));
}

// Draws at twice the plot's width and height, four bytes a pixel, rows from the top. The result is
// empty when a doubled side exceeds the limit or a side is zero; update takes both as no image.
std::vector<std::uint8_t> draw(const Plot& plot) {
    // Doubled in 64 bits, so that a huge width cannot wrap round and pass the limit check.
    const std::uint64_t w64 = std::uint64_t{plot.width} * 2, h64 = std::uint64_t{plot.height} * 2;
    if (w64 > render::ui::MAX_IMAGE_SIDE || h64 > render::ui::MAX_IMAGE_SIDE) return {};
    const auto W = static_cast<std::int64_t>(w64), H = static_cast<std::int64_t>(h64);
    std::vector<std::uint8_t> px(static_cast<std::size_t>(W * H * 4), 0);
    // Too small for the margins that x_of and y_of keep, so the image stays all zero.
    if (W <= 7 || H <= 7) return px;
    // Clips at the borders, so blocks and the cursor may reach past them. It overwrites and does
    // not blend: the order of drawing, dashes, cursor, then series, decides what lies on top.
    const auto set = [&](std::int64_t x, std::int64_t y, std::array<std::uint8_t, 4> c) {
        if (x < 0 || y < 0 || x >= W || y >= H) return;
        std::ranges::copy(c, px.begin() + (y * W + x) * 4);
    };
    std::size_t m = 0;
    for (const Series& s : plot.series)
        m = std::max(m, s.values.size());
    const std::int64_t top = std::max<std::uint32_t>(plot.top, 1);
    // Spreads m samples from x 4 to W - 5. With W 200 and m 3 they land at 4, 99 and 195. A lone
    // sample sits at the right end, which also avoids dividing by m - 1 = 0.
    const auto x_of = [&](std::size_t i) -> std::int64_t {
        if (m < 2) return W - 5;
        return 4 + (W - 9) * static_cast<std::int64_t>(i) / static_cast<std::int64_t>(m - 1);
    };
    // Zero lies at H - 5 and the axis top at 4; larger values, common when zoomed in, run flat
    // along the top. With H 100 and top 50, the values 0, 25 and 80 give 95, 50 and 4.
    const auto y_of = [&](std::uint32_t v) -> std::int64_t {
        return (H - 5) - std::min<std::int64_t>(v, top) * (H - 9) / top;
    };
    // A dashed line, three pixels on and three off, at the height of the middle axis value.
    const std::int64_t dash = y_of(static_cast<std::uint32_t>(top / 2));
    for (std::int64_t x = 0; x < W; ++x)
        if (x % 6 < 3) set(x, dash, {255, 232, 170, 70});
    if (plot.cursor && m > 0) {
        const std::int64_t cx = x_of(*plot.cursor);
        for (std::int64_t y = 0; y < H; ++y) {
            set(cx - 1, y, {255, 200, 40, 150});
            set(cx, y, {255, 200, 40, 150});
        }
    }
    for (const Series& s : plot.series) {
        const auto& rgb = SERIES_COLOURS[s.colour & 7u];
        const std::array<std::uint8_t, 4> colour{rgb[0], rgb[1], rgb[2], 255};
        const auto block = [&](std::int64_t x, std::int64_t y) {
            for (std::int64_t dy = -1; dy <= 1; ++dy)
                for (std::int64_t dx = -1; dx <= 1; ++dx)
                    set(x + dx, y + dy, colour);
        };
        // One sample makes no segment, so the loop below would draw nothing for it.
        if (s.values.size() == 1) block(x_of(0), y_of(s.values[0]));
        for (std::size_t i = 1; i < s.values.size(); ++i) {
            const std::int64_t x0 = x_of(i - 1), y0 = y_of(s.values[i - 1]);
            const std::int64_t dx = x_of(i) - x0, dy = y_of(s.values[i]) - y0;
            // As many steps as the longer side has pixels, so the line has no gaps: for dx 4 and
            // dy -10 there are 10 steps, and step 5 lies at 2, -5. The 1 prevents a division by
            // zero when both points coincide.
            const std::int64_t n = std::max({std::abs(dx), std::abs(dy), std::int64_t{1}});
            for (std::int64_t j = 0; j <= n; ++j)
                block(x0 + j * dx / n, y0 + j * dy / n);
        }
    }
    return px;
}

Menu Menu::make(const Screens& screens) {
    Menu menu;
    for (const std::size_t s : SCREENS)
        if (s < screens.size()) assign_screen(menu, screens, s);
    return menu;
}

// Brings the figures, the labels and the plot up to date with the world and the last clicks. The
// order matters: the offset is limited before the cursor is taken from it, and the axis top needs
// the finished series.
void Menu::update(const render::scene::MapScene& scene, std::size_t screen, std::uint8_t local_slot,
                  std::uint32_t width, std::uint32_t height) {
    const sim::World& world = scene.world;
    local = local_slot;
    // Cleared first, so that a player not read below has no value and text returns nothing for the
    // row.
    values = {};
    const sim::Ring& ring = world.history.rings[std::min<std::size_t>(scale, 2)];
    const std::size_t n = ring.samples.size();

    std::optional<std::pair<ShownKind, std::size_t>> category;
    if (const auto it = shown.find(screen); it != shown.end()) {
        // A good is kept by name and looked up in this scene. If the scene lacks it, there is no
        // category, hence no series and no values.
        if (it->second.kind != ShownKind::Good)
            category = std::pair{it->second.kind, std::size_t{0}};
        else if (const auto good = scene.good_index(it->second.good))
            category = std::pair{ShownKind::Good, *good};
    }
    percent = category && category->first == ShownKind::Land;
    // click raises the offset without knowing the number of samples. The limited value is stored,
    // so that the next Later click takes effect at once: with 5 samples, 9 becomes 4.
    offset = n == 0 ? 0 : std::min<std::uint32_t>(offset, static_cast<std::uint32_t>(n - 1));
    players = std::min<std::size_t>(world.players.size(), 8);
    // The offset counts back from the newest sample: 10 samples and offset 3 put the cursor at
    // index 6.
    const std::size_t c = n == 0 ? 0 : n - 1 - offset;

    std::vector<Series> series;
    if (category) {
        std::vector<std::size_t> slots;
        if (screen == GOODS_SCREEN)
            slots.push_back(local);
        else
            for (std::size_t p = 0; p < players; ++p)
                slots.push_back(p);
        for (const std::size_t p : slots) {
            std::vector<std::uint32_t> list;
            list.reserve(n);
            // A sample that lacks the player adds a 0, so each list has n entries and index c
            // means the same moment in all of them.
            for (const sim::Sample& sample : ring.samples)
                list.push_back(p < sample.players.size()
                                   ? value_of(sample.players[p], category->first, category->second)
                                   : 0);
            // Stored before the mask is looked at: switching a player off removes the line but
            // keeps the number in the row.
            if (n > 0 && p < 8 && c < list.size()) values[p] = list[c];
            if (screen == GOODS_SCREEN || (p < 8 && ((mask >> p) & 1u) != 0)) {
                const auto colour = p < scene.colors.size() ? scene.colors[p] : static_cast<std::uint8_t>(p);
                series.push_back({colour, std::move(list)});
            }
        }
    }

    std::uint32_t largest = 0;
    bool any = false;
    for (const Series& s : series)
        for (const std::uint32_t v : s.values) {
            // Only drawn series count, so switching off the strongest player can lower the axis.
            largest = std::max(largest, v);
            any = true;
        }
    top = axis_top(largest, any, zoom);

    if (n > 0) {
        const std::uint64_t first = ring.samples.front().tick, last = ring.samples.back().tick;
        // The middle of both ticks without adding them, which could overflow. The last term
        // restores the half lost twice when both are odd: 3 and 5 give 1 + 2 + 1 = 4.
        times = std::array{first, first / 2 + last / 2 + (first % 2 + last % 2) / 2, last};
    } else {
        times.reset();
    }

    Plot next{n > 0 ? std::optional<std::size_t>{c} : std::nullopt, std::move(series), width, height, top};
    // Nothing visible has changed, so drawing is spared; pixels still pending stay in place for
    // upload.
    if (plot && *plot == next) return;
    std::vector<std::uint8_t> pixels = draw(next);
    // No picture can be made at this size, so the old one is dropped too. The plot is still stored
    // below, and the same plot is not tried again.
    if (pixels.empty()) {
        pending.reset();
        image.reset();
    } else {
        pending = std::move(pixels);
    }
    plot = std::move(next);
}

// Changes state only; the picture and the values follow with the next update.
void Menu::click(std::size_t screen, const Role& role) {
    switch (role.kind) {
        case RoleKind::Scale:
            scale = std::min<std::uint8_t>(role.index, 2);
            // The offset counts samples of the ring just left and would point to another time in
            // the new one.
            offset = 0;
            break;
        case RoleKind::Player:
            // Uses the player count of the last update, so a toggle without a player does nothing.
            if (role.index < players && role.index < 8) mask ^= static_cast<std::uint8_t>(1u << role.index);
            break;
        case RoleKind::Show:
            shown[screen] = role.shown;
            // The zoom suited the old category's axis. There is one zoom for all screens, while
            // the category is kept per screen.
            zoom = 0;
            break;
        case RoleKind::Earlier:
            if (offset < 0xFFFFFFFFu) ++offset;
            break;
        case RoleKind::Later:
            if (offset > 0) --offset;
            break;
        case RoleKind::ZoomIn:
            // At most six halvings: an axis of 200 ends at 3.
            zoom = static_cast<std::uint8_t>(std::min(zoom + 1, 6));
            break;
        case RoleKind::ZoomOut:
            zoom = static_cast<std::uint8_t>(std::max(zoom - 1, 0));
            break;
        default:
            break;
    }
}

// No value means that the role has no pressed state, as opposed to being released.
std::optional<bool> Menu::pressed(std::size_t screen, const Role& role) const {
    switch (role.kind) {
        case RoleKind::Player:
            return role.index < 8 && ((mask >> role.index) & 1u) != 0;
        case RoleKind::Scale:
            return role.index == scale;
        case RoleKind::Show: {
            const auto it = shown.find(screen);
            return it != shown.end() && it->second == role.shown;
        }
        default:
            return std::nullopt;
    }
}

// No value means that the menu has no text for the role. The numbers are those of the last update,
// with a percent sign for the land category.
std::optional<std::string> Menu::text(const Role& role, std::optional<std::string_view> word) const {
    const auto number = [&](std::uint32_t v) { return fmt::format("{}{}", v, percent ? "%" : ""); };
    switch (role.kind) {
        case RoleKind::RowName:
            // Players are numbered from 1 on screen: the word "Player" and index 2 give "Player
            // 3".
            if (role.index < players && word) return fmt::format("{} {}", *word, role.index + 1);
            return std::nullopt;
        case RoleKind::RowValue:
            if (role.index < 8 && values[role.index]) return number(*values[role.index]);
            return std::nullopt;
        case RoleKind::LocalValue:
            if (local < 8 && values[local]) return number(*values[local]);
            return std::nullopt;
        case RoleKind::AxisValue:
            return number(role.index == 0 ? top : role.index == 1 ? top / 2 : 0);
        case RoleKind::AxisTime: {
            if (!times) return std::nullopt;
            const std::uint64_t t = (*times)[std::min<std::size_t>(role.index, 2)];
            // Only the minutes wrap at 60; hours run on. Three hours and five minutes of ticks
            // print as 3:05.
            return fmt::format("{}:{:02}", t / sim::TICKS_PER_HOUR, (t / sim::TICKS_PER_MINUTE) % 60);
        }
        default:
            return std::nullopt;
    }
}

// Sends each drawn picture once: the pixels are moved out and pending is cleared before anything
// else, and without pending pixels the present image stays.
void Menu::upload(Gpu& gpu) {
    if (!pending) return;
    std::vector<std::uint8_t> pixels = std::move(*pending);
    pending.reset();
    if (!plot) return;
    const std::pair size{plot->width, plot->height};
    // An image of the same size is refilled; only a new size needs a new image.
    if (image && image_size == size) {
        gpu.replace(*image, std::move(pixels));
        return;
    }
    // The size is the plot's own; the factor 2 matches the doubled sides that draw produced.
    image = gpu.image_scaled(size.first, size.second, 2, std::move(pixels));
    image_size = size;
}

}  // namespace qx::ui::statistic

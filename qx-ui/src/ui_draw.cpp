// The interface as the list of quads the GUI renderer draws over the map, bottom first: click marks, the
// minimap, the screens with their elements' images and texts, the tutorial marker, the drag rectangle, the
// help and tooltip boxes. Each layer is one function below; what a panel adds to its elements is in
// draw_panels.cpp, an element's image in draw_image.cpp, a text field's text in draw_field.cpp.
#include <algorithm>
#include <cmath>

#include "draw.hpp"
#include "ids.hpp"
#include "qx/render/frames.hpp"
#include "qx/ui/drag.hpp"
#include "qx/ui/ui.hpp"

namespace qx::ui {

namespace draw {

// Only the colour indices 1, 4 and 9 have colours of their own; any other index falls back to
// light grey.
Rgb element_colour(const Element& e) {
    switch (colour_index(e)) {
        case 1:
            return {244, 236, 214};
        case 4:
            return {255, 232, 170};
        case 9:
            return {255, 206, 92};
        default:
            return {230, 230, 230};
    }
}

// If the GPU cannot measure a text, 6 pixels per byte are assumed, so four bytes count as 24. The
// function holds a reference to the GPU object and must not outlive it.
std::function<float(std::string_view)> hud_measure(const Gpu& gpu) {
    return [&gpu](std::string_view s) { return gpu.measure(s, TEXT_SIZE).value_or(6.0f * float(s.size())); };
}

// The low byte of align selects the horizontal place: 3 is left, 5 is right and anything else is
// centred. A 40 pixel text in a 100 pixel element starts at 0, 60 or 30. The height is always
// centred, and a text larger than its element spills over without being cut.
void element_text(Gpu& gpu, std::vector<UiQuad>& out, const Element& e, float ox, float oy,
                  std::string_view text, Rgb colour) {
    if (text.empty()) return;
    const auto image = gpu.text(text, TEXT_SIZE, colour);
    if (!image) return;
    float x = ox + 0.5f * (float(e.width) - image->width);
    if ((e.align & 0xFF) == 3) x = ox;
    if ((e.align & 0xFF) == 5) x = ox + float(e.width) - image->width;
    const float y = oy + 0.5f * (float(e.height) - image->height);
    out.push_back({image->image, rounded(x), rounded(y)});
}

}  // namespace draw

namespace {

using namespace draw;

constexpr std::array<Rgba, 4> MARK_COLOURS{
    {{140, 255, 110, 255}, {250, 205, 70, 255}, {110, 190, 255, 255}, {210, 130, 255, 255}}};
// Four colours, so that the two low bits of a mark's kind always name a valid entry.
constexpr Rgba WHITE{255, 255, 255, 255};
// Only a starting capacity; a longer list still grows as usual.
constexpr std::size_t QUADS_RESERVED = 256;
using Rows = std::array<std::optional<messages::Log::Row>, 4>;

// The ring's alpha and size at progress k, none when it is not drawn.
std::optional<std::pair<std::uint8_t, std::uint32_t>> ring_at(float k) {
    // Written as a negated range so that a NaN is turned away too, along with rings not yet
    // started or already over.
    if (!(k >= 0 && k < 1)) return std::nullopt;
    const float d = 1 - k;
    int alpha = 255;
    // The ring is opaque until 0.66 and then fades in twelve steps. At k = 0.83, d is 0.17, half
    // of 0.34, which gives step 6 of 12 and an alpha of 127. Near the end the step rounds to 0 and
    // the ring is dropped.
    if (k >= 0.66f) {
        const auto a = static_cast<int>(std::round(d / 0.34f * 12) / 12 * 255);
        alpha = std::min(255, a);
    }
    if (alpha <= 0) return std::nullopt;
    // The size is 5 + 23 * d * d, rounded: 28 at k = 0, 11 at k = 0.5 and close to 5 at the end.
    // It shrinks fastest at the start.
    const auto size = static_cast<std::uint32_t>(std::max(0.0f, std::round((1 - d * d) * -23 + 28)));
    return std::pair{static_cast<std::uint8_t>(alpha), size};
}

// 1. Click marks: two shrinking rings each.
void marks_layer(const Ui& ui, Gpu& gpu, std::vector<UiQuad>& out) {
    for (const Mark& m : ui.marks) {
        // The second ring starts 0.22 after the first and both run for 0.78, so the mark is
        // finished at age 1. At age 0.1 the second progress is negative and only the first ring is
        // drawn.
        for (const float k : {m.age / 0.78f, (m.age - 0.22f) / 0.78f}) {
            const auto ring = ring_at(k);
            if (!ring) continue;
            Rgba colour = MARK_COLOURS[m.kind & 3];
            colour[3] = ring->first;
            const RingImage r = gpu.ring(ring->second, colour);
            out.push_back({r.image, rounded(m.x - r.half_width), rounded(m.y - r.half_height)});
        }
    }
}

// 2. The minimap with the outline of the view.
void minimap_layer(const Ui& ui, Gpu& gpu, std::vector<UiQuad>& out) {
    if (!ui.minimap_image) return;
    out.push_back({*ui.minimap_image, 16, 8});
    // The minimap image is drawn even when the outline cannot be. The width test also prevents a
    // division by zero below.
    if (ui.map_width == 0 || !ui.view_rect) return;
    const Rect& view = *ui.view_rect;
    // Scales the view to the minimap, whose centre column is 80 at map x 0. With a map width of
    // 160, s is 1, and a view corner at (240, 240) lands at column 90, row 20.
    const float s = 160.0f / float(ui.map_width);
    const auto a = static_cast<int>(std::round(s * view.x0 / 24 + 80));
    const auto b = static_cast<int>(std::round(s * view.y0 / 12));
    // The right and bottom edges lie at least one pixel past the left and top ones, so a very
    // small view still shows as an outline.
    const int c = std::max(static_cast<int>(std::round(s * view.x1 / 24 + 80)), a + 1);
    const int e = std::max(static_cast<int>(std::round(s * view.y1 / 12)), b + 1);
    const std::uint32_t dot = gpu.dot(WHITE);
    // Top and bottom edges, dot by dot, clipped to 240 columns and 160 rows. Each edge is tested
    // on its own, so a view that reaches past the minimap keeps the sides that are still inside.
    for (int i = std::max(a, 0); i <= std::min(c, 239); ++i) {
        if (b >= 0 && b < 160) out.push_back({dot, float(16 + i), float(8 + b)});
        if (e >= 0 && e < 160) out.push_back({dot, float(16 + i), float(8 + e)});
    }
    // The sides start below the top edge and stop above the bottom edge, so the corners are not
    // drawn twice.
    for (int j = std::max(b + 1, 0); j < std::min(e, 160); ++j) {
        if (a >= 0 && a < 240) out.push_back({dot, float(16 + a), float(8 + j)});
        if (c >= 0 && c < 240) out.push_back({dot, float(16 + c), float(8 + j)});
    }
}

// 3. The message rows of this frame, laid out for the widest message window that fits beside the help box;
// keeps which log entry each row shows.
Rows lay_out_messages(Ui& ui, const std::function<float(std::string_view)>& measure) {
    Rows rows{};
    // Cleared before the early return, so that a closed log leaves no stale rows for a click to
    // jump to.
    ui.message_rows = {};
    if (!ui.log_open) return rows;
    const formats::Screen* help = ui.help_screen ? screen_at(ui.screens, *ui.help_screen) : nullptr;
    const bool with_help = ui.options.extended_help && help != nullptr;
    // The message windows alternate: even steps from the first are the ones used beside the help
    // box, odd steps the ones without it. That is why the sizes below are two screens apart.
    const std::size_t first = with_help ? screen::MESSAGES_FIRST : screen::MESSAGES_FIRST + 1;
    const float base = with_help ? float(help->width) : 0.0f;
    std::size_t window = first;
    // The widest candidate is tried first. Without the help box, a window 500 wide needs a view of
    // at least 709. If neither candidate fits, the smallest window is used without a test.
    for (const std::size_t k : {2u, 1u}) {
        const formats::Screen* s = screen_at(ui.screens, first + 2 * k);
        if (s != nullptr && base + float(s->width) + 209 <= ui.view_size.first) {
            window = first + 2 * k;
            break;
        }
    }
    float width = 200;
    // The line of row 0 sets the wrapping width for all four rows. If the window has no such line,
    // 200 is used.
    for (const auto& [at, role] : ui.message_roles)
        if (at.first == window && role.kind == messages::RoleKind::Line && role.row == 0) {
            width = float(ui.screens[at.first].elements[at.second].width);
            break;
        }
    rows = ui.log.rows(width, measure);
    for (std::size_t k = 0; k < 4; ++k)
        if (rows[k]) ui.message_rows[k] = rows[k]->entry;
    return rows;
}

// One element of a shown screen: the statistics graph, the message window's parts, a text field, what its
// panel draws for it, a gauge and the element's image.
void element_layer(Ui& ui, Gpu& gpu, std::vector<UiQuad>& out, const Spot& at, const Roles& roles,
                   const Rows& rows) {
    // Quads are listed bottom first, so the order here is the stacking order: the graph, then the
    // field's text, the panel's texts, the gauge, and the element's own image on top.
    const Element& e = at.e;
    if (roles.statistic && roles.statistic->kind == statistic::RoleKind::Graph && ui.statistic.image)
        out.push_back({*ui.statistic.image, at.ox, at.oy});
    // The message window's elements are drawn completely by their own function, so nothing below
    // applies to them.
    if (roles.message) {
        message_element(ui, gpu, out, at, *roles.message, rows);
        return;
    }
    const std::uint16_t image = draw::element_image(ui, at.screen, at.index, roles);
    // The transport rows are buttons that carry their good's name.
    const bool order_row = roles.goods && roles.goods->kind == goods::RoleKind::Row;
    if ((e.kind == kind::TEXT || order_row) && roles.field)
        if (const auto text = draw::field_text(ui, at.screen, at.index, *roles.field))
            element_text(gpu, out, e, at.ox, at.oy, text->first, text->second);
    panel_texts(ui, gpu, out, at);
    // The gauge is drawn only on the selected building's screen. An element normally needs an
    // image for it, but the switches of the main screen get one even when their image is 0.
    if ((image != 0 || (at.screen == screen::MAIN && e.kind == kind::SWITCH)) && ui.selected &&
        ui.selected->screen == at.screen)
        gauge(ui, gpu, out, at);
    if (image == 0) return;
    const auto frame = gpu.frame(image);
    if (!frame) return;
    float shift = 0;
    // Centres a side icon whose frame differs in width from its element: a 30 pixel frame in a 40
    // pixel element moves 5 to the right, a wider one moves left.
    if (roles.info && roles.info->kind == info::ImageKind::SideIcon)
        if (const auto size = gpu.frame_size(image))
            shift += std::round(0.5f * float(int{e.width} - size->first));
    shift += slider::knob_shift(ui, {at.screen, at.index});
    out.push_back({*frame, rounded(at.ox + shift), at.oy});
}

// 4. A shown screen: its shade or background, then its elements.
void screen_layer(Ui& ui, Gpu& gpu, std::vector<UiQuad>& out, const Shown& shown, const Rows& rows) {
    const std::size_t si = shown.screen;
    const formats::Screen& screen = ui.screens[si];
    const float x = shown.x, y = shown.y;
    const bool message_window = si >= screen::MESSAGES_FIRST && si <= screen::MESSAGES_LAST;
    const bool tutorial_window =
        si == screen::TUTORIAL_SMALL || si == screen::TUTORIAL_MEDIUM || si == screen::TUTORIAL_LARGE;
    // Message windows get a shade instead of their background image; tutorial windows get the
    // shade with the background over it.
    if (message_window || tutorial_window) out.push_back({gpu.shade(screen.width, screen.height), x, y});
    if (!message_window && screen.background != 0)
        if (const auto image = gpu.frame(screen.background)) out.push_back({*image, x, y});
    // A tutorial window's texts come from the tutorial itself, so its elements are not drawn one
    // by one.
    if (tutorial_window) {
        tutorial_texts(ui, gpu, out, si, x, y);
        return;
    }
    // One cursor per role table, each bound to this screen and asked for the elements in rising
    // order. An element may have a role in several tables at once.
    Cursor goods(ui.goods.roles, si);
    Cursor statistic(ui.statistic.roles, si);
    Cursor info(ui.info_roles.images, si);
    Cursor message(ui.message_roles, si);
    Cursor field(ui.fields, si);
    for (std::size_t i = 0; i < screen.elements.size(); ++i) {
        const Element& e = screen.elements[i];
        const Roles roles{goods.at(i), statistic.at(i), info.at(i), message.at(i), field.at(i)};
        // The spot carries both the screen's corner and the element's own absolute position.
        element_layer(ui, gpu, out, Spot{si, i, e, x, y, x + float(e.x), y + float(e.y)}, roles, rows);
    }
}

// 5. The tutorial marker.
void marker_layer(const Ui& ui, Gpu& gpu, std::vector<UiQuad>& out) {
    // The marker's picture is the background of a screen of its own; its elements are not drawn.
    if (!ui.tutorial || !ui.tutorial->marker) return;
    if (const formats::Screen* s = screen_at(ui.screens, screen::TUTORIAL_MARKER);
        s != nullptr && s->background != 0)
        if (const auto image = gpu.frame(s->background))
            out.push_back(
                {*image, rounded(ui.tutorial->marker->first), rounded(ui.tutorial->marker->second)});
}

// 6. The drag rectangle.
void drag_layer(const Ui& ui, Gpu& gpu, std::vector<UiQuad>& out) {
    if (!ui.drag_rect) return;
    const Rect& r = *ui.drag_rect;
    // The drag may run in any direction, so the corners are sorted first.
    const float left = rounded(std::min(r.x0, r.x1));
    const float right = rounded(std::max(r.x0, r.x1));
    const float top = rounded(std::min(r.y0, r.y1));
    const float bottom = rounded(std::max(r.y0, r.y1));
    const std::uint32_t across = gpu.text_box(4, 2);
    const std::uint32_t down = gpu.text_box(2, 4);
    if (left < right)
        for (float u = left; u < right; u += 4) {
            // The last piece is pulled back to end flush with the edge: from 10 to 20 the pieces
            // start at 10, 14 and 16. If the edge is shorter than a piece, the piece starts at the
            // left end and reaches past the right one.
            const float p = std::max(std::min(u, right - 4), left);
            out.push_back({across, p, top - 1});
            out.push_back({across, p, bottom - 1});
        }
    if (top < bottom)
        for (float v = top; v < bottom; v += 4) {
            const float q = std::max(std::min(v, bottom - 4), top);
            out.push_back({down, left - 1, q});
            out.push_back({down, right - 1, q});
        }
}

// 7. The extended-help box in the bottom right corner.
void help_layer(const Ui& ui, Gpu& gpu, std::vector<UiQuad>& out) {
    if (!ui.help_screen || !ui.tooltip || !ui.options.extended_help) return;
    const std::optional<std::string_view> text = ui.help_text(ui.tooltip->first, ui.tooltip->second);
    // The text table's mark of a help text not written yet.
    if (!text || *text == "xxx") return;
    const formats::Screen& help = ui.screens[*ui.help_screen];
    // The text keeps 6 pixels free on both sides of the box, hence 12 less than its width.
    const auto lines = wrap(*text, float(help.width) - 12,
                            [&](std::string_view s) { return gpu.measure(s, TEXT_SIZE).value_or(0); });
    std::vector<std::optional<SizedImage>> images;
    float line_height = 0;
    for (const std::string& line : lines) {
        // An empty line keeps its place in the list without an image, so a blank line still takes
        // up height in the box.
        images.push_back(line.empty() ? std::nullopt : gpu.text(line, TEXT_SIZE, HELP_TEXT));
        if (images.back()) line_height = std::max(line_height, images.back()->height);
    }
    const auto [view_w, view_h] = ui.view_size;
    const float w = float(help.width);
    // The box grows upwards with the text but is never lower than the help screen: ten lines of 14
    // need 152 pixels.
    const float h = std::max(std::ceil(line_height * float(lines.size()) + 12), float(help.height));
    out.push_back({gpu.shade(help.width, static_cast<std::uint32_t>(h)), view_w - w, view_h - h});
    for (std::size_t k = 0; k < images.size(); ++k)
        if (images[k])
            out.push_back(
                {images[k]->image, view_w - w + 6, rounded(view_h - h + 6 + line_height * float(k))});
}

// 8. The tooltip box beside the pointer, kept inside the view.
void tooltip_layer(const Ui& ui, Gpu& gpu, std::vector<UiQuad>& out) {
    if (!ui.tooltip || !ui.pointer) return;
    const auto text = ui.tooltip_at(ui.tooltip->first, ui.tooltip->second);
    if (!text) return;
    const auto image = gpu.text(*text, TEXT_SIZE, TOOLTIP_TEXT);
    if (!image) return;
    const float w = std::ceil(image->width + 8);
    const float h = std::ceil(image->height + 4);
    const auto [px, py] = *ui.pointer;
    // The box goes 14 to the right of the pointer if it fits, else to its left with a gap of 4. In
    // a view 800 wide, a box of 100 at pointer x 700 would end at 814, so it starts at 596.
    const float x = px + 14 + w <= ui.view_size.first ? px + 14 : std::max(px - w - 4, 0.0f);
    // The lower limit is applied first and 0 last, so a box taller than the view keeps its top
    // visible.
    const float y = std::max(std::min(py + 18, ui.view_size.second - h), 0.0f);
    out.push_back({gpu.text_box(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)), x, y});
    out.push_back({image->image, x + 4, rounded(y + 2)});
}

}  // namespace

// The image is created once and afterwards only its pixels are replaced. The width and height
// count only in the first call, so later pixels must have the same size.
void Ui::set_minimap(Gpu& gpu, std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> pixels) {
    if (minimap_image)
        gpu.replace(*minimap_image, std::move(pixels));
    else
        minimap_image = gpu.image(width, height, std::move(pixels));
}

void Ui::wrapped_quads(Gpu& gpu, std::vector<UiQuad>& out, const Element& e, std::string_view text,
                       Rgb colour, float x, float y) const {
    // The text starts 4 pixels in from the left and 3 down, and may reach 2 pixels below the
    // element. At height 40 with lines of 14, two lines end at 31 and a third would reach 45, past
    // the limit of 42.
    const float left = rounded(x + float(e.x) + 4);
    float top = y + float(e.y) + 3;
    const float limit = y + float(e.y) + float(e.height) + 2;
    for (const std::string& line : wrap(text, float(e.width) - 8, hud_measure(gpu))) {
        const auto image = line.empty() ? std::optional<SizedImage>{} : gpu.text(line, TEXT_SIZE, colour);
        // An empty line is skipped without taking up height, unlike in the help box. A line that
        // has text but gets no image ends the whole text.
        if (!image) {
            if (line.empty()) continue;
            return;
        }
        if (top + image->height > limit) return;
        out.push_back({image->image, left, rounded(top)});
        top += image->height;
    }
}

// The sources are tried in order: the good of a transport row, the vehicle of a production
// element, then the element's own id. The first that applies decides, even if it yields no text.
// The vehicle value 0xFFFF is caught before 1 is added, since the sum would wrap to 0 in 16 bits.
std::optional<std::string_view> Ui::help_text(std::size_t screen, std::size_t element) const {
    const Element* e = element_of(screens, {screen, element});
    if (e == nullptr) return std::nullopt;
    if (order_row(screen, element)) {
        const auto name = order_row_text(screen, element);
        return name ? usable(*name) : std::nullopt;
    }
    // The vehicle's description follows its name in the text table.
    if (const auto name = production_text(screen, element))
        return *name == 0xFFFF ? std::nullopt : usable(static_cast<std::uint16_t>(*name + 1));
    const std::uint16_t id = element_id(*e);
    return id == 0 ? std::nullopt : usable(id);
}

std::vector<UiQuad> Ui::quads(Gpu& gpu) {
    std::vector<UiQuad> out;
    // A frame's list runs to a few hundred quads: one allocation instead of a growing series.
    out.reserve(QUADS_RESERVED);
    // Has to come before the screens, because the statistics graph is drawn from the image held
    // there.
    statistic.upload(gpu);
    marks_layer(*this, gpu, out);
    minimap_layer(*this, gpu, out);
    // The rows are laid out once per frame, before any screen is drawn, since the message elements
    // take their texts from them. This step also records which entry a click on a row refers to.
    const Rows rows = lay_out_messages(*this, hud_measure(gpu));
    for (const Shown& shown : visible())
        screen_layer(*this, gpu, out, shown, rows);
    marker_layer(*this, gpu, out);
    drag_layer(*this, gpu, out);
    help_layer(*this, gpu, out);
    tooltip_layer(*this, gpu, out);
    return out;
}

}  // namespace qx::ui

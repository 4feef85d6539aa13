// The menu as quads: background, map preview with start markers, elements with images and texts, the
// update note, the dialog and the tooltip.

#include <algorithm>
#include <cmath>

#include "elements.hpp"
#include "qx/front/frontend.hpp"
#include "qx/render/frames.hpp"
#include "qx/ui/wrap.hpp"

namespace qx::front {

namespace {

using render::ui::UiQuad;

// The table is indexed modulo 8 below, so it has to hold at least eight colours.
constexpr const auto& PLAYER_COLORS = render::PLAYER_COLOURS;
constexpr Rgb OPEN_MARKER{150, 150, 150};
constexpr Rgb MARKER_RIM{20, 16, 8};
constexpr Rgb TOOLTIP{255, 232, 170};
// A tooltip text id that stands for none.
constexpr std::uint16_t NO_TEXT = 0xFFFF;

// Halves go away from zero: 2.5 becomes 3 and -2.5 becomes -3.
float round_half_away(float v) {
    return std::round(v);
}

// These kinds switch to their pressed image while held; an element of another kind looks pressed
// only when show() says so.
bool pressable(std::uint8_t kind) {
    return kind == kind::PLAIN || kind == kind::TEXT_BUTTON || kind == kind::LIST;
}

// Lines of a wrapped text from line `skip` on, from y + 2 down while they fit into the element.
void wrapped_lines(MenuGpu& gpu, std::vector<UiQuad>& out, const std::vector<std::string>& lines,
                   std::size_t skip, float x, float y, float height, Rgb colour) {
    float line_y = y + 2;
    for (std::size_t i = skip; i < lines.size(); ++i) {
        const auto img = gpu.text(lines[i], 13, colour);
        if (!img) continue;
        if (line_y + img->height > y + height) break;
        out.push_back({img->image, round_half_away(x + 4), round_half_away(line_y)});
        line_y += img->height;
    }
}

}  // namespace

std::vector<std::string> Frontend::wrap(MenuGpu& gpu, std::string_view text, float width,
                                        std::uint32_t size) {
    // A text that cannot be measured counts as zero wide.
    return ui::wrap(text, width, [&](std::string_view t) { return gpu.measure(t, size).value_or(0.0f); });
}

// Fits one line of text into an element: the size comes from the height and shrinks until the
// width fits, then the element's alignment places it. px and py already include the canvas offset.
void Frontend::text_quad(MenuGpu& gpu, std::vector<UiQuad>& out, const formats::Element& e,
                         std::string_view t, Rgb colour, float px, float py) {
    if (t.empty()) return;
    const float width = e.width, height = e.height;
    // Height 20 gives size 11; height 40 would give 22 and is held at 15.
    auto size = static_cast<std::uint32_t>(std::clamp(round_half_away(height * 0.55f), 10.0f, 15.0f));
    // Above a width of 40 the 80 percent are the tighter limit (100 gives 80), below it the 8
    // pixels are (20 gives 12).
    const float limit = std::min(width * 0.8f, width - 8);
    // Size 8 is the floor even if the text is still too wide, and a failed measurement keeps the
    // size reached so far.
    while (size > 8) {
        const auto w = gpu.measure(t, size);
        if (!w || *w <= limit) break;
        --size;
    }
    const auto img = gpu.text(t, size, colour);
    if (!img) return;
    const float y = round_half_away(py + (height - img->height) / 2);
    float x = 0;
    switch (e.text_align()) {
        case formats::TextAlign::Left:
            x = round_half_away(px + 4);
            break;
        case formats::TextAlign::Right:
            x = round_half_away(px + width - img->width - 2);
            break;
        default:
            x = round_half_away(px + (width - img->width) / 2);
            break;
    }
    out.push_back({img->image, x, y});
}

// Works out a marker colour for each start point and repaints the preview image when one of them
// changed. Without a lobby the start's number picks the colour; with one, its slot does, and a
// closed or absent slot leaves the start unmarked.
void Frontend::preview_quads(MenuGpu& gpu) {
    if (!preview) return;
    std::vector<std::optional<Rgb>> colours;
    for (std::size_t i = 0; i < preview->starts.size(); ++i) {
        if (!lobby) {
            colours.push_back(PLAYER_COLORS[i % 8]);
            continue;
        }
        if (i >= lobby->slots.size()) {
            colours.push_back(std::nullopt);
            continue;
        }
        const net::Slot& slot = lobby->slots[i];
        if (slot.kind.open())
            colours.push_back(OPEN_MARKER);
        else if (std::holds_alternative<net::slot_kind::Closed>(slot.kind))
            colours.push_back(std::nullopt);
        else
            colours.push_back(PLAYER_COLORS[slot.color % 8]);
    }
    // The colours alone are compared, not the map's pixels: another preview with equal colours
    // shows up once preview_image has been emptied.
    if (preview_image && marker_colors == colours) return;

    // Painting on a copy keeps the preview's own pixels free of markers, so the old ones vanish on
    // a repaint.
    std::vector<std::uint8_t> pixels = preview->pixels;
    for (std::size_t i = 0; i < colours.size(); ++i) {
        if (!colours[i]) continue;
        const float fx = round_half_away(preview->starts[i].first);
        const float fy = round_half_away(preview->starts[i].second);
        // Start points come from the map file: far-off ones draw nothing.
        if (!std::isfinite(fx) || !std::isfinite(fy) || std::fabs(fx) > 1e6f || std::fabs(fy) > 1e6f)
            continue;
        // The checks above keep this conversion defined, which it is not for NaN or a value beyond
        // the range of long.
        const auto cx = static_cast<long>(fx), cy = static_cast<long>(fy);
        for (long dy = -5; dy <= 5; ++dy) {
            for (long dx = -5; dx <= 5; ++dx) {
                const long d2 = dx * dx + dy * dy;
                const long x = cx + dx, y = cy + dy;
                // The squared distance shapes the marker: up to 9 is the filling, 10 to 20 the
                // rim, more is left alone. (3, 0) gives 9 and is filled, (4, 2) gives 20 and is
                // rim. Pixels outside the preview are cut off one by one.
                if (d2 > 20 || x < 0 || y < 0 || x >= long{PREVIEW_W} || y >= long{PREVIEW_H}) continue;
                const Rgb c = d2 <= 9 ? *colours[i] : MARKER_RIM;
                std::uint8_t* px =
                    &pixels[(static_cast<std::size_t>(y) * PREVIEW_W + static_cast<std::size_t>(x)) * 4];
                px[0] = c[0];
                px[1] = c[1];
                px[2] = c[2];
                px[3] = 255;
            }
        }
    }
    if (preview_image)
        gpu.replace(*preview_image, std::move(pixels));
    else
        preview_image = gpu.image(PREVIEW_W, PREVIEW_H, std::move(pixels));
    marker_colors = std::move(colours);
}

// Asks show() for the element's current look and adds its image, then its text. An AREA gets the
// map preview in place of an image.
void Frontend::element_quads(MenuGpu& gpu, std::vector<UiQuad>& out, const formats::Element& e, float ox,
                             float oy) {
    Shown s = show(e);
    if (!s.visible) return;
    const float px = ox + e.x, py = oy + e.y;
    if (e.kind == kind::AREA) {
        if (preview && show_preview && preview_image) out.push_back({*preview_image, px, py});
    } else {
        if (pressed == e.id && pressable(e.kind) && e.pressed_image != 0) s.pressed = true;
        const std::uint16_t image = s.pressed && e.pressed_image != 0 ? e.pressed_image : s.image;
        // Image 0 means none, unless show() sets force_image.
        if (image != 0 || s.force_image)
            if (const auto id = gpu.frame(image)) out.push_back({*id, px, py});
    }
    if (!s.text) return;
    const Rgb colour = s.enabled ? s.color : GREY;
    if (!s.scroll) {
        text_quad(gpu, out, e, *s.text, colour, px, py);
        return;
    }
    // The 8 pixels leave 4 on either side, and size 13 has to match the size wrapped_lines draws
    // with, or lines would come out wider than measured.
    const std::vector<std::string> lines = wrap(gpu, *s.text, float(e.width) - 8, 13);
    if (screen == screen::BRIEFING && e.id == element::briefing::TEXT)
        brief_lines = static_cast<std::uint32_t>(lines.size());
    // At least the last line stays in view: 10 lines and a scroll of 25 skip 9. The test for an
    // empty list keeps size() - 1 from wrapping round.
    const std::size_t skip = lines.empty() ? 0 : std::min<std::size_t>(*s.scroll, lines.size() - 1);
    wrapped_lines(gpu, out, lines, skip, px, py, e.height, colour);
}

// The update note and the button of the setup wizard at the foot of the main screen.
void Frontend::update_note_quads(MenuGpu& gpu, std::vector<UiQuad>& out, float ox, float oy) {
    // Cleared on every call, so the note's area exists only while a note is drawn.
    update_note.reset();
    std::string note;
    Rgb colour = CREAM;
    switch (update_status.state) {
        case UpdateNote::State::Downloading:
            note = "Update " + update_status.version + " wird geladen …";
            break;
        case UpdateNote::State::Installing:
            note = "Update " + update_status.version + " wird installiert …";
            break;
        case UpdateNote::State::Installed:
            note = "Version " + update_status.version + " installiert – hier klicken zum Neustart";
            colour = GOLD;
            break;
        case UpdateNote::State::Failed:
            note = "Update fehlgeschlagen";
            colour = GREY;
            break;
        default:
            break;
    }
    if (!note.empty())
        if (const auto img = gpu.text(note, 12, colour)) {
            out.push_back({img->image, round_half_away(ox + (CANVAS_W - img->width) / 2),
                           round_half_away(oy + 568 + (26 - img->height) / 2)});
            // Unlike the quad, the area is in canvas coordinates without ox and oy, and its width
            // does not follow the text.
            update_note = Rect{150, 568, 500, 26};
        }
    if (const auto img = gpu.text("Spieldaten …", 12, SAND))
        out.push_back(
            {img->image, round_half_away(ox + 36), round_half_away(oy + 568 + (26 - img->height) / 2)});
}

// Needs `dialog` to be set, which quads() checks before the call; the texts are read from it
// without a further test.
void Frontend::dialog_quads(MenuGpu& gpu, std::vector<UiQuad>& out, float ox, float oy) const {
    const formats::Screen* d = screen_at(screen::DIALOG);
    if (d == nullptr) return;
    // The upper 16 bits of the id are the left edge: 0x00C80003 gives 200.
    const float dx = ox + float(d->id >> 16), dy = oy + float(d->top);
    if (d->background != 0)
        if (const auto id = gpu.frame(d->background)) out.push_back({*id, dx, dy});
    for (const formats::Element& e : d->elements) {
        const float px = dx + e.x, py = dy + e.y;
        if (e.id == element::dialog::DETAIL) {
            float y = py;
            for (const std::string& line : wrap(gpu, dialog->second, e.width, 14)) {
                const auto img = gpu.text(line, 14, CREAM);
                if (!img) continue;
                out.push_back({img->image, round_half_away(px), round_half_away(y)});
                y += img->height;
            }
        } else if (e.id == element::dialog::TITLE) {
            text_quad(gpu, out, e, dialog->first, GOLD, px, py);
        }
    }
}

// The tooltip of the topmost visible element under the pointer.
void Frontend::tooltip_quads(MenuGpu& gpu, std::vector<UiQuad>& out, float ox, float oy) const {
    const formats::Screen* sc = current();
    if (!hover || sc == nullptr) return;
    std::optional<std::uint16_t> tip;
    // Later elements are drawn over earlier ones, so the search runs to the end and the last match
    // wins. One without a tooltip leaves an earlier match in place.
    for (const formats::Element& e : sc->elements) {
        if (!bounds(e).contains(hover->first, hover->second)) continue;
        const Shown look = show(e);
        if (!look.visible) continue;
        const std::uint16_t id = look.tooltip.value_or(e.picture);
        if (id != 0 && id != NO_TEXT) tip = id;
    }
    const std::string t = tip ? text(*tip) : std::string();
    if (t.empty()) return;
    if (const auto img = gpu.text(t, 12, TOOLTIP)) {
        const float bw = std::ceil(img->width + 8), bh = std::ceil(img->height + 4);
        // Near the right edge the box changes to the pointer's left: at x 700 a box 120 wide would
        // reach 834, and if that is past CANVAS_W it starts at 576.
        const float bx =
            hover->first + 14 + bw > CANVAS_W ? std::max(hover->first - bw - 4, 0.0f) : hover->first + 14;
        // At the bottom the box is pushed up instead; the outer max keeps its top in view even if
        // it is taller than the canvas.
        const float by = std::max(std::min(hover->second + 18, CANVAS_H - bh), 0.0f);
        out.push_back(
            {gpu.text_box(static_cast<std::uint32_t>(bw), static_cast<std::uint32_t>(bh)), ox + bx, oy + by});
        out.push_back({img->image, ox + bx + 4, oy + round_half_away(by + 2)});
    }
}

std::vector<UiQuad> Frontend::quads(MenuGpu& gpu, float width, float height, float scale) {
    std::vector<UiQuad> out;
    const float s = scale > 0 ? scale : 1;
    // Centres the canvas in the unscaled window; the offset is a whole number, and negative when
    // the window is smaller.
    const float ox = std::floor((width / s - CANVAS_W) * 0.5f);
    const float oy = std::floor((height / s - CANVAS_H) * 0.5f);

    const formats::Screen* sc = current();
    if (sc != nullptr && sc->background != 0)
        if (const auto id = gpu.frame(sc->background)) out.push_back({*id, ox, oy});
    // Has to come before the elements, as the AREA element shows the image made here.
    preview_quads(gpu);
    if (sc != nullptr)
        for (const formats::Element& e : sc->elements)
            element_quads(gpu, out, e, ox, oy);
    if (screen == screen::MAIN) update_note_quads(gpu, out, ox, oy);
    if (dialog)
        dialog_quads(gpu, out, ox, oy);
    else
        tooltip_quads(gpu, out, ox, oy);
    return out;
}

}  // namespace qx::front

/*
 * Paints the look of the setup window with ImGui draw lists: fonts and colours, the title header,
 * the parchment ground and the framed cards, boxes and status marks that hold the widgets. The
 * drawing works in immediate mode, so it is repeated on each frame and keeps no state between
 * calls. Fonts come from load_fonts and are passed back in by the caller, while apply sets the
 * spacing that the layout sums further down count on. Boxes and cards run their content first to
 * learn its height, then paint the background beneath it through a second draw channel.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>

#include "setup_draw.hpp"

namespace qx::front::setup_style {

namespace {

constexpr float PI = std::numbers::pi_v<float>;

// Opens the file for real instead of asking for its attributes, so missing files and missing
// rights both give false. load_fonts asks here first because ImGui's own loader can stop on an
// assertion when it cannot open a font. The copy into a std::string supplies the terminating zero
// that a string_view does not promise.
bool readable(std::string_view path) {
    std::FILE* f = std::fopen(std::string(path).c_str(), "rb");
    if (f == nullptr) return false;
    std::fclose(f);
    return true;
}

// The German texts need Latin-1 and a few typographic marks (– „ “ …).
const ImWchar* glyph_ranges() {
    // Inclusive first/last pairs closed by a zero; a single character such as 0x2026 is therefore
    // listed twice. The array is static because ImGui keeps the pointer and reads it when the
    // atlas is built, long after this call has returned.
    static const ImWchar ranges[] = {0x0020, 0x00FF, 0x2013, 0x2014, 0x201C, 0x201E, 0x2026, 0x2026, 0};
    return ranges;
}

// Loads one face at one pixel size with the glyph ranges above, so a typeface used at four sizes
// takes four calls. The result can be null when loading fails; load_fonts replaces such slots at
// its end.
ImFont* add(ImGuiIO& io, std::string_view path, float size) {
    ImFontConfig cfg;
    cfg.OversampleH = 2;
    return io.Fonts->AddFontFromFileTTF(std::string(path).c_str(), size, &cfg, glyph_ranges());
}

ImVec2 operator+(ImVec2 a, ImVec2 b) {
    return {a.x + b.x, a.y + b.y};
}

ImVec4 vec(Rgb c, int alpha = 255) {
    return ImGui::ColorConvertU32ToFloat4(col(c, alpha));
}

// A closed polygon filled as a fan around `centre` (the toolkit fills convex shapes only).
void fan(ImDrawList& dl, ImVec2 centre, const ImVec2* points, int n, ImU32 fill) {
    // The modulo joins the last point back to the first: with n = 24, i = 23 pairs points 23 and
    // 0. Each triangle touches `centre`, so the outline may be dented as long as every edge can be
    // seen from there.
    for (int i = 0; i < n; ++i)
        dl.AddTriangleFilled(centre, points[i], points[(i + 1) % n], fill);
}

void diamond(ImDrawList& dl, ImVec2 c, float half, ImU32 fill) {
    // Top, right, bottom, left: clockwise on screen, the winding ImGui's anti-aliased fill
    // expects.
    const ImVec2 p[4] = {{c.x, c.y - half}, {c.x + half, c.y}, {c.x, c.y + half}, {c.x - half, c.y}};
    dl.AddConvexPolyFilled(p, 4, fill);
}

// Draws one branch as seven stem pieces with a pair of leaves at each joint. `side` mirrors it: -1
// bends the stem to the right and 1 to the left, so both branches in the header lean towards the
// title. The angle t ends at 1.9, past a quarter turn, so the stem climbs about 36 px and its tip
// dips slightly again.
void laurel(ImDrawList& dl, ImVec2 base, float side) {
    constexpr float L = 66;
    ImVec2 prev = base;
    for (int i = 1; i <= 7; ++i) {
        const float t = static_cast<float>(i) / 7.0F * 1.9F;
        const ImVec2 p{base.x - side * L * 0.38F * (1 - std::cos(t)), base.y - L * 0.55F * std::sin(t)};
        dl.AddLine(prev, p, col(GOLD), 1.6F);
        const float a = std::atan2(p.y - prev.y, p.x - prev.x);
        // Leaves shrink towards the tip: about 15 px long at i = 1 and 10.6 px at i = 7.
        const float z = (0.24F - 0.08F * static_cast<float>(i) / 7.0F) * L;
        for (const float d : {a + 0.75F * side, a - 0.75F * side}) {
            // The leaf's middle sits 0.45 z from the joint while its half length is 0.5 z, so its
            // base overlaps the stem a little and leaves no gap.
            const ImVec2 c{p.x + 0.45F * z * std::cos(d), p.y + 0.45F * z * std::sin(d)};
            ImVec2 leaf[14];
            for (int j = 0; j < 14; ++j) {
                const float th = static_cast<float>(j) / 14.0F * 2 * PI;
                const float along = 0.5F * z * std::cos(th);
                const float cc = std::abs(std::cos(th));
                // The cubic term narrows the ellipse towards both ends, which gives the leaf its
                // points; at the middle, where the cosine is 0, the full 0.2 z remains.
                const float across = 0.2F * z * std::sin(th) * (1 - 0.6F * cc * cc * cc);
                leaf[j] = {c.x + along * std::cos(d) + across * std::cos(d + PI / 2),
                           c.y + along * std::sin(d) + across * std::sin(d + PI / 2)};
            }
            dl.AddConvexPolyFilled(leaf, 14, col(GOLD));
            dl.AddPolyline(leaf, 14, col(LIGHT_GOLD), ImDrawFlags_Closed, 0.8F);
        }
        // The next stem piece starts here, and the leaf angle is taken from the same two points,
        // so this must stay after the leaves.
        prev = p;
    }
}

}  // namespace

// Fits as many 12 px tiles as possible between 6 px margins and centres them. From 0 to 800 the
// free width is 788, which gives 65 tiles and 8 px left over, so the first starts at 6 + 4 = 10.
// At least one tile is returned, even where the space is too narrow for it.
Meander meander(float left, float right) {
    const float w = (right - 6) - (left + 6);
    const int n = std::max(static_cast<int>(std::floor(w / 12)), 1);
    return {n, left + 6 + (w - 12.0F * static_cast<float>(n)) / 2};
}

std::vector<Speckle> speckles(float left, float top, float width, float height) {
    // The fixed seed gives the same dots on each call. parchment calls this per frame, so a
    // changing seed would make the paper flicker; on a resize the dots keep their relative places.
    std::uint32_t s = 0x5EED1234u;
    const auto u = [&s] {
        // Unsigned arithmetic wraps at 32 bits, which the generator relies on. The upper 24 bits
        // divided by 2^24 fit a float exactly and give a value from 0 up to, but not including, 1.
        s = s * 1'664'525u + 1'013'904'223u;
        return static_cast<float>(s >> 8) / 16'777'216.0F;
    };
    std::vector<Speckle> out(520);
    for (Speckle& d : out) {
        // The four draws per dot come from one sequence, so reordering them or adding another
        // changes the whole pattern. Alpha ends up between 6 and 21 (a draw of 0.5 gives 14) and
        // the radius between 0.6 and 2.4 px.
        d.x = left + width * u();
        d.y = top + height * u();
        d.alpha = static_cast<std::uint8_t>(std::min(255.0F, std::trunc(u() * 16 + 6)));
        d.radius = u() * 1.8F + 0.6F;
    }
    return out;
}

// IM_COL32 shifts the parts into place without clamping, so alpha has to be within 0 to 255 on
// arrival.
ImU32 col(Rgb c, int alpha) {
    return IM_COL32(c.r, c.g, c.b, alpha);
}

// Takes the first pair in FONT_FILES whose regular face can be read, so the order of that table is
// the order of preference. A missing bold face is replaced by the regular one. Sizes that the
// drawing code names itself (34, 21, 15, 14 and 11.5) should match those loaded here, since ImGui
// would otherwise stretch the glyph bitmaps.
Fonts load_fonts(ImGuiIO& io) {
    Fonts f;
    ImFont* fallback = io.Fonts->AddFontDefault();
    for (const FontPair& pair : FONT_FILES) {
        if (!readable(pair.regular)) continue;
        f.serif = true;
        f.body = add(io, pair.regular, 14.5F);
        f.small = add(io, pair.regular, 11.5F);
        f.subtitle = add(io, pair.regular, 14.0F);
        const bool bold = readable(pair.bold);
        const std::string_view t = bold ? pair.bold : pair.regular;
        f.title = add(io, t, 34.0F);
        f.heading = add(io, t, 21.0F);
        f.button = add(io, t, 16.0F);
        f.notice = add(io, t, 15.5F);
        f.numeral = add(io, t, 15.0F);
        break;
    }
    // Slots still null, because no pair was found or a face failed to load, get ImGui's built-in
    // font, so callers can use the pointers without checking.
    for (ImFont** slot :
         {&f.body, &f.small, &f.subtitle, &f.title, &f.heading, &f.button, &f.notice, &f.numeral})
        if (*slot == nullptr) *slot = fallback;
    io.FontDefault = f.body;
    return f;
}

void apply(ImGuiStyle& style) {
    // Fills in the whole light palette first, so colours not set below still have a fitting value;
    // run later, it would undo them.
    ImGui::StyleColorsLight(&style);
    ImVec4* c = style.Colors;
    c[ImGuiCol_Text] = vec(TEXT);
    c[ImGuiCol_TextDisabled] = vec(TEXT, 150);
    c[ImGuiCol_WindowBg] = vec(LIGHT_PARCHMENT);
    // Fully transparent, so the parchment painted in the main window shows through the scrolling
    // child.
    c[ImGuiCol_ChildBg] = ImVec4(0, 0, 0, 0);
    c[ImGuiCol_PopupBg] = vec(LIGHT_PARCHMENT);
    c[ImGuiCol_Border] = vec(BROWN);
    c[ImGuiCol_FrameBg] = vec(LIGHT_PARCHMENT);
    c[ImGuiCol_FrameBgHovered] = vec(LIGHT_PARCHMENT);
    c[ImGuiCol_FrameBgActive] = vec(LIGHT_PARCHMENT);
    c[ImGuiCol_Button] = vec({222, 196, 146});
    c[ImGuiCol_ButtonHovered] = vec({238, 218, 172});
    c[ImGuiCol_ButtonActive] = vec({201, 170, 118});
    c[ImGuiCol_CheckMark] = vec(DARK_BROWN);
    c[ImGuiCol_PlotHistogram] = vec(GOLD);
    c[ImGuiCol_TextSelectedBg] = vec(GOLD);
    c[ImGuiCol_Header] = vec(GOLD, 120);
    c[ImGuiCol_HeaderHovered] = vec(GOLD, 170);
    c[ImGuiCol_HeaderActive] = vec(GOLD);
    c[ImGuiCol_ScrollbarBg] = vec({238, 218, 172});
    c[ImGuiCol_ScrollbarGrab] = vec({202, 171, 118});
    c[ImGuiCol_TitleBg] = vec(BAR);
    c[ImGuiCol_TitleBgActive] = vec(BAR);
    c[ImGuiCol_ModalWindowDimBg] = vec(DARK_BROWN, 90);
    // ImGui adds the 7 px between stacked items by itself. Spacers in both the cards and the
    // window subtract ItemSpacing.y from the gap they want, so they follow a change made here.
    style.ItemSpacing = {8, 7};
    style.FramePadding = {12, 6};
    style.FrameRounding = 3;
    style.FrameBorderSize = 1;
    style.WindowBorderSize = 1;
    style.WindowRounding = 0;
    style.PopupRounding = 3;
    style.GrabRounding = 3;
}

void header(ImDrawList& dl, ImVec2 min, ImVec2 max, const Fonts& fonts) {
    const float L = min.x, T = min.y, R = max.x, B = max.y, cx = (L + R) / 2;
    dl.AddRectFilledMultiColor(min, max, col(HEADER_TOP), col(HEADER_TOP), col(DARKEST_RED),
                               col(DARKEST_RED));
    dl.AddRectFilled({L, B - STRIP_HEIGHT}, max, col(HEADER_STRIP));
    dl.AddLine({L, B - STRIP_HEIGHT}, {R, B - STRIP_HEIGHT}, col(GOLD), 2);
    dl.AddLine({L, B - 1}, {R, B - 1}, col(GOLD), 2);

    const Meander m = meander(L, R);
    // y0 is the top of the meander; its foot lies 12 px lower, 5 px above the header's bottom
    // edge. The stroke comes out at 12 / 7, about 1.7 px.
    const float y0 = B - 17, width = std::max(12.0F / 7.0F, 1.2F);
    for (int i = 0; i < m.count; ++i) {
        const float x0 = m.first + 12.0F * static_cast<float>(i);
        const ImVec2 p[7] = {{x0 + 1.2F, y0 + 12},  {x0 + 1.2F, y0},     {x0 + 8.4F, y0},
                             {x0 + 8.4F, y0 + 9},   {x0 + 3.6F, y0 + 9}, {x0 + 3.6F, y0 + 4.5F},
                             {x0 + 6.0F, y0 + 4.5F}};
        dl.AddPolyline(p, 7, col(GOLD), ImDrawFlags_None, width);
        // The foot line runs to x0 + 13.2, exactly where the next tile begins (x0 + 12 + 1.2), so
        // the tiles join into one band.
        dl.AddLine({x0 + 1.2F, y0 + 12}, {x0 + 13.2F, y0 + 12}, col(GOLD), width);
    }

    constexpr const char* TITLE = "DIE SARNEK IV";
    const ImVec2 size = fonts.title->CalcTextSizeA(34, 1e9F, 0, TITLE);
    // Centre of the area above the strip. The title is raised 9 px from it to make room for the
    // subtitle below.
    const float mid = T + (B - T - STRIP_HEIGHT) / 2;
    const float ty = mid - size.y / 2 - 9, tx = cx - size.x / 2;
    dl.AddText(fonts.title, 34, {tx + 2, ty + 2}, IM_COL32(0, 0, 0, 140), TITLE);
    dl.AddText(fonts.title, 34, {tx, ty}, col(LIGHT_GOLD), TITLE);

    constexpr const char* SUB = "Einrichtung der Spieldaten";
    const ImVec2 ss = fonts.subtitle->CalcTextSizeA(14, 1e9F, 0, SUB);
    const float sl = cx - ss.x / 2, sr = cx + ss.x / 2, st = ty + size.y + 4, sy = st + ss.y / 2;
    dl.AddText(fonts.subtitle, 14, {sl, st}, IM_COL32(246, 237, 214, 230), SUB);
    // Mirrors the ornament around the subtitle: a 12 px gap, a 70 px line, then a diamond centred
    // at 74 whose near corner at 71 leaves 1 px free.
    for (const float s : {-1.0F, 1.0F}) {
        const float x0 = s < 0 ? sl - 12 : sr + 12;
        dl.AddLine({x0, sy}, {x0 + 70 * s, sy}, col(GOLD), 1);
        diamond(dl, {x0 + 74 * s, sy}, 3, col(GOLD));
    }
    laurel(dl, {tx - 62, mid + 30}, -1);
    laurel(dl, {tx + size.x + 62, mid + 30}, 1);
}

void parchment(ImDrawList& dl, ImVec2 min, ImVec2 max) {
    dl.AddRectFilled(min, max, col(PARCHMENT));
    for (const Speckle& d : speckles(min.x, min.y, max.x - min.x, max.y - min.y))
        dl.AddCircleFilled({d.x, d.y}, d.radius, col({120, 82, 36}, d.alpha), 8);
    // Darkens the rim with 18 nested frames. Each is 1.5 px thick and inset 1.5 px further, so
    // they touch without overlapping, while alpha falls from 28 at the edge to 1 at the innermost.
    for (int k = 0; k < 18; ++k) {
        const float in = 1.5F * static_cast<float>(k) + 0.75F;
        const int alpha = std::min(255, static_cast<int>((18.0F - static_cast<float>(k)) * 1.6F));
        dl.AddRect({min.x + in, min.y + in}, {max.x - in, max.y - in}, col({110, 70, 30}, alpha), 0, 0, 1.5F);
    }
}

// A piece drawn over its own background: the content goes to channel 1 of a splitter of its own (cards hold
// boxes), the background later to channel 0 beneath it.
struct Layered {
    // Initialised in this order, before the splitter is set up. boxed and tablet unpack the struct
    // by position, so adding or moving a field means changing both of them.
    ImDrawList& dl = *ImGui::GetWindowDrawList();
    const ImVec2 start = ImGui::GetCursorScreenPos();
    // The width the enclosing content gave its items.
    const float width = ImGui::CalcItemWidth();
    ImDrawListSplitter splitter;

    Layered() {
        splitter.Split(&dl, 2);
        splitter.SetCurrentChannel(&dl, 1);
    }
};

// Lays out `content` inside the margins, measures it, then paints fill and edge to that height.
// The content runs before this returns, so lambdas may capture locals by reference.
void boxed(ImU32 fill, ImU32 edge, float edge_width, float rounding, ImVec2 margin,
           const std::function<void()>& content) {
    Layered layer;
    auto& [dl, start, width, splitter] = layer;
    ImGui::SetCursorScreenPos(start + margin);
    ImGui::BeginGroup();
    // The wrap position counts from the window's left edge, not the screen's, hence GetCursorPosX
    // here and not start.x.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width - 2 * margin.x);
    ImGui::PushItemWidth(width - 2 * margin.x);
    // An item of no height but full width, so the group is as wide as the box even when the
    // content is narrow.
    ImGui::Dummy({width - 2 * margin.x, 0});
    content();
    ImGui::PopItemWidth();
    ImGui::PopTextWrapPos();
    ImGui::EndGroup();
    const float bottom = ImGui::GetItemRectMax().y + margin.y;
    splitter.SetCurrentChannel(&dl, 0);
    dl.AddRectFilled(start, {start.x + width, bottom}, fill, rounding);
    dl.AddRect(start, {start.x + width, bottom}, edge, rounding, 0, edge_width);
    splitter.Merge(&dl);
    // Goes back to the corner and claims the whole box as one item, so the margins count in the
    // layout and whatever follows starts below the edge.
    ImGui::SetCursorScreenPos(start);
    ImGui::Dummy({width, bottom - start.y});
}

void tablet(const Fonts& fonts, std::string_view numeral, std::string_view title, std::string_view badge,
            const std::function<void()>& content) {
    Layered layer;
    auto& [dl, start, width, splitter] = layer;
    // 18 px of margin on both sides; the header row, the wrapping and the item width share this
    // value.
    const float inner = width - 36;
    ImGui::SetCursorScreenPos({start.x + 18, start.y + 12});
    ImGui::BeginGroup();
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + inner);

    // Header row: seal, title, badge at the right.
    const ImVec2 row = ImGui::GetCursorScreenPos();
    seal(dl, {row.x + 18, row.y + 18}, numeral, fonts);
    const std::string t(title);
    const ImVec2 ts = fonts.heading->CalcTextSizeA(21, 1e9F, 0, t.c_str());
    dl.AddText(fonts.heading, 21, {row.x + 36 + 4 + 4, row.y + 18 - ts.y / 2}, col(DARK_BROWN), t.c_str());
    std::string upper(badge);
    // Only ASCII letters are raised, and the loops below measure and draw byte by byte, so a badge
    // has to be plain ASCII.
    for (char& ch : upper)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    float bw = 0;
    // The width is summed first so that the spaced letters can be set flush right. It must use the
    // same font, size and 1.5 px gap as the drawing loop, or the badge drifts from the edge.
    for (char ch : upper)
        bw += fonts.small->CalcTextSizeA(11.5F, 1e9F, 0, &ch, &ch + 1).x + 1.5F;
    float bx = row.x + inner - bw;
    for (char ch : upper) {
        dl.AddText(fonts.small, 11.5F, {bx, row.y + 18 - 7}, col(BROWN), &ch, &ch + 1);
        bx += fonts.small->CalcTextSizeA(11.5F, 1e9F, 0, &ch, &ch + 1).x + 1.5F;
    }
    ImGui::Dummy({inner, 36});
    const float rule = ImGui::GetItemRectMax().y + 2;
    dl.AddLine({row.x, rule}, {row.x + inner, rule}, col(GOLD), 1);
    // The rule lies 2 px below the row. With an item spacing of 7 this spacer is 5 high and ends
    // 12 px below the row, which is 10 px under the rule.
    ImGui::Dummy({inner, 10 - ImGui::GetStyle().ItemSpacing.y + 2});

    ImGui::PushItemWidth(inner);
    content();
    ImGui::PopItemWidth();
    ImGui::PopTextWrapPos();
    ImGui::EndGroup();
    const ImVec2 max{start.x + width, ImGui::GetItemRectMax().y + 16};

    splitter.SetCurrentChannel(&dl, 0);
    // A soft shadow below, then the card.
    for (int i = 4; i >= 1; --i) {
        // Four faint rectangles, largest first, reach 4, 3, 2 and 1 px past the sides and up to 7
        // px below. Where they overlap their alpha adds up, so the shadow is darkest next to the
        // card.
        const float g = static_cast<float>(i) * 2;
        dl.AddRectFilled({start.x - g / 2, start.y + 3 - g / 2 + 2}, {max.x + g / 2, max.y + 3 + g / 2},
                         IM_COL32(0, 0, 0, 10), 4 + g);
    }
    dl.AddRectFilled(start, max, col(LIGHT_PARCHMENT), 4);
    dl.AddRect(start, max, col(BROWN), 4, 0, 1.5F);
    // Back to the upper channel, so the inner line and corner diamonds lie over the card and
    // anything the content drew.
    splitter.SetCurrentChannel(&dl, 1);
    dl.AddRect({start.x + 4, start.y + 4}, {max.x - 4, max.y - 4}, col(GOLD), 2, 0, 0.8F);
    for (const ImVec2 c : {ImVec2{start.x + 4.5F, start.y + 4.5F}, ImVec2{max.x - 4.5F, start.y + 4.5F},
                           ImVec2{start.x + 4.5F, max.y - 4.5F}, ImVec2{max.x - 4.5F, max.y - 4.5F}})
        diamond(dl, c, 4, col(BROWN));
    splitter.Merge(&dl);
    ImGui::SetCursorScreenPos(start);
    ImGui::Dummy({width, max.y - start.y});
}

void seal(ImDrawList& dl, ImVec2 c, std::string_view numeral, const Fonts& fonts) {
    ImVec2 edge[24];
    for (int k = 0; k < 24; ++k) {
        const float a = static_cast<float>(k) * 15.0F * PI / 180.0F;
        // Alternating radii give the notched rim. A radius of 16 is below 17.5 * cos(15°), about
        // 16.9, so the outline is not convex and has to be filled with fan.
        const float r = k % 2 == 0 ? 17.5F : 16.0F;
        edge[k] = {c.x + r * std::cos(a), c.y + r * std::sin(a)};
    }
    fan(dl, c, edge, 24, col(DARK_RED));
    dl.AddPolyline(edge, 24, col(DARKEST_RED), ImDrawFlags_Closed, 1.0F);
    dl.AddCircle(c, 12.5F, col(GOLD), 32, 1.2F);
    const std::string n(numeral);
    const ImVec2 s = fonts.numeral->CalcTextSizeA(15, 1e9F, 0, n.c_str());
    dl.AddText(fonts.numeral, 15, {c.x - s.x / 2, c.y + 0.5F - s.y / 2}, col(LIGHT_GOLD), n.c_str());
}

void note(Rgb colour, std::string_view text) {
    // Scales the colour and its opacity by the same factor: at 0.08 the fill gets an alpha of 20
    // (255 * 0.08 = 20.4, rounded).
    const auto scaled = [](Rgb c, float f) {
        return IM_COL32(static_cast<int>(std::lround(c.r * f)), static_cast<int>(std::lround(c.g * f)),
                        static_cast<int>(std::lround(c.b * f)), static_cast<int>(std::lround(255 * f)));
    };
    const std::string t(text);
    boxed(scaled(colour, 0.08F), scaled(colour, 0.7F), 1.0F, 3, {10, 10}, [&] {
        ImGui::PushStyleColor(ImGuiCol_Text, vec(colour));
        ImGui::TextWrapped("%s", t.c_str());
        ImGui::PopStyleColor();
    });
}

void status(bool ok, Rgb colour, std::string_view text) {
    ImDrawList& dl = *ImGui::GetWindowDrawList();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float line = ImGui::GetTextLineHeight();
    // Keeps the 8.5 px disc inside the 18 px reserved below; with a line taller than 18 px it
    // centres on the first line of text instead.
    const ImVec2 c{p.x + 9, p.y + std::max(9.0F, line / 2)};
    dl.AddCircleFilled(c, 8.5F, col(colour), 24);
    const ImU32 mark = col(LIGHT_PARCHMENT);
    if (ok) {
        const ImVec2 tick[3] = {{c.x - 4, c.y + 0.2F}, {c.x - 1.2F, c.y + 3.2F}, {c.x + 4.2F, c.y - 3.4F}};
        dl.AddPolyline(tick, 3, mark, ImDrawFlags_None, 2);
    } else {
        dl.AddLine({c.x - 3.5F, c.y - 3.5F}, {c.x + 3.5F, c.y + 3.5F}, mark, 2);
        dl.AddLine({c.x - 3.5F, c.y + 3.5F}, {c.x + 3.5F, c.y - 3.5F}, mark, 2);
    }
    // Draw list shapes take no space in the layout, so this item reserves the mark's square and
    // lets SameLine put the text beside it.
    ImGui::Dummy({18, 18});
    ImGui::SameLine();
    const std::string t(text);
    ImGui::PushStyleColor(ImGuiCol_Text, vec(colour));
    ImGui::TextWrapped("%s", t.c_str());
    ImGui::PopStyleColor();
}

void warning_sign() {
    ImDrawList& dl = *ImGui::GetWindowDrawList();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const ImVec2 c{p.x + 11, p.y + 10};
    const ImVec2 tri[3] = {{c.x, c.y - 10}, {c.x + 11, c.y + 8.5F}, {c.x - 11, c.y + 8.5F}};
    dl.AddConvexPolyFilled(tri, 3, col(NOTICE_EDGE));
    dl.AddPolyline(tri, 3, col(NOTICE_TEXT), ImDrawFlags_Closed, 1);
    dl.AddLine({c.x, c.y - 4.5F}, {c.x, c.y + 2.5F}, col(LIGHT_PARCHMENT), 2.2F);
    dl.AddCircleFilled({c.x, c.y + 5.5F}, 1.3F, col(LIGHT_PARCHMENT), 8);
    // Reserves the sign's 22 by 20 px; a caller who wants text next to it follows with SameLine.
    ImGui::Dummy({22, 20});
}

}  // namespace qx::front::setup_style

#pragma once

#include <functional>
#include <string_view>

#include <imgui.h>

#include "qx/front/setup_style.hpp"

// Drawing the wizard's look with the GUI toolkit: fonts, style, header, parchment and the content pieces.
namespace qx::front::setup_style {

// The faces at the sizes the wizard sets text in; every entry is set (the toolkit's font when no serif
// file could be read).
struct Fonts {
    ImFont* body = nullptr;      // 14.5
    ImFont* small = nullptr;     // 11.5
    ImFont* subtitle = nullptr;  // 14
    ImFont* title = nullptr;     // 34, the header
    ImFont* heading = nullptr;   // 21
    ImFont* button = nullptr;    // 16
    ImFont* notice = nullptr;    // 15.5
    ImFont* numeral = nullptr;   // 15
    bool serif = false;
};

ImU32 col(Rgb c, int alpha = 255);

// Adds the fonts to the toolkit's atlas; run once before the first frame.
Fonts load_fonts(ImGuiIO& io);
// The wizard's colours, spacing and rounding.
void apply(ImGuiStyle& style);

void header(ImDrawList& dl, ImVec2 min, ImVec2 max, const Fonts& fonts);
void parchment(ImDrawList& dl, ImVec2 min, ImVec2 max);
// A card with a seal, a title and a badge over `content`, drawn at the full available width.
void tablet(const Fonts& fonts, std::string_view numeral, std::string_view title, std::string_view badge,
            const std::function<void()>& content);
void seal(ImDrawList& dl, ImVec2 centre, std::string_view numeral, const Fonts& fonts);
void note(Rgb colour, std::string_view text);
void status(bool ok, Rgb colour, std::string_view text);
// The HD notice's warning sign in a 22 × 20 area at the cursor.
void warning_sign();
// A framed box of the full available width around `content`.
void boxed(ImU32 fill, ImU32 edge, float edge_width, float rounding, ImVec2 margin,
           const std::function<void()>& content);

}  // namespace qx::front::setup_style

#pragma once

// The in-game interface's GUI screens 0 to 77 at the classic layout (a 1024 x 768 view, the menus in a
// 210-pixel column at the left, windows right of it, the message window at the bottom), their images as a
// GUI sprite set, and a text table with the texts the interface shows. Test-kit only.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "qx/formats/gui.hpp"
#include "qx/testkit/data_folder.hpp"
#include "qx/testkit/sprite_writer.hpp"

namespace qx::testkit {

inline constexpr std::size_t HUD_SCREENS = 78;
// The help screen (its three lowest flag bits set) and its width.
inline constexpr std::size_t HUD_HELP_SCREEN = 2;

// Where each build button of the build pages is: its page (screen 9 to 13, or 52 for the eyecatchers),
// its element index, and its tooltip text id.
struct HudBuildButton {
    std::size_t screen = 0;
    std::size_t element = 0;
    std::uint16_t tooltip = 0;
};

// What one GUI image of the set shows, for its painter.
struct HudImage {
    std::uint8_t look = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint8_t hue = 0;
    std::string word;  // what a button's picture says; empty for the plain frames
};

// The first GUI image id of the set's own images; below it only the classic ids the panels know by number.
inline constexpr std::uint16_t HUD_FIRST_IMAGE = 2000;
// The name texts of the goods overview's twelve icons, in icon order.
inline constexpr std::uint16_t GOOD_NAME_TEXT = 2700;
// The yard's three rows name their vehicles here, two texts apart (the name, then its description).
inline constexpr std::uint16_t YARD_ROW_TEXT = 2620;

struct HudGui {
    formats::GuiSet set;
    std::vector<HudBuildButton> build_buttons;
    // Image HUD_FIRST_IMAGE + k shows `images[k]`.
    std::vector<HudImage> images;
};

// Whether an image is a bare frame: a button or a tab without a word, which tells no button apart.
bool bare(const HudImage& image);

// The screens, with image ids that `hud_gui_images` draws.
HudGui hud_gui();

// The GUI sprite set of `hud_gui`: every image id the screens use, drawn; `race` picks the panels' tint.
SpriteSetFiles hud_gui_images(const HudGui& gui, std::uint8_t race);

// Text table 1 (Windows-1252): the texts of the build menu, the messages and the game's end, empty
// elsewhere.
std::vector<std::string> hud_texts();

// Text in UTF-8 as Windows-1252 bytes (Latin-1 letters; others become '?').
std::string cp1252(std::string_view utf8);

// Writes the four race GUI sets ("Romans", "Vikings", "Mayas", "Trojans"), their GUI sprite sets (9, 19,
// 29, 39) and text table 1 into the folder, replacing what it held under those names.
void add_synthetic_hud(DataFolderBuilder& folder);

}  // namespace qx::testkit

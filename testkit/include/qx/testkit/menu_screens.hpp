#pragma once

// The synthetic game's menu: the "Startscreens" GUI set laid out on the 800 x 600 canvas, its images
// (sprite set 0), the menu's texts and the single-player, campaign and tutorial maps.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "qx/formats/gui.hpp"
#include "qx/formats/map.hpp"
#include "qx/testkit/data_folder.hpp"

namespace qx::testkit {

// GUI image ids of the synthetic menu's own pictures.
namespace menu_image {
inline constexpr std::uint16_t BACKGROUND = 400;
inline constexpr std::uint16_t BUTTON = 401;
inline constexpr std::uint16_t BUTTON_DOWN = 402;
inline constexpr std::uint16_t SMALL = 403;
inline constexpr std::uint16_t SMALL_DOWN = 404;
inline constexpr std::uint16_t ROW = 405;
inline constexpr std::uint16_t CHECK = 406;
inline constexpr std::uint16_t CHECK_DOWN = 407;
inline constexpr std::uint16_t DIALOG = 408;
inline constexpr std::uint16_t BACK = 409;
inline constexpr std::uint16_t UP = 410;
inline constexpr std::uint16_t DOWN = 411;
inline constexpr std::uint16_t FRAME = 412;
inline constexpr std::uint16_t COUNT = 413;
}  // namespace menu_image

// Screens 0 .. 22 with every element the menu answers for.
formats::GuiSet start_screens();
// Text table 1 grown to hold the menu's texts (German, as the game's table would).
void add_menu_texts(std::vector<std::string>& texts);
// The single-player maps (with previews), the campaign missions and the tutorials.
struct MenuMaps {
    std::vector<std::string> singleplayer;
    std::vector<std::string> campaign;
    std::vector<std::string> tutorial;
};
// A 16-bit 5-6-5 preview of g x g pixels drawn from the map's landscape layer.
std::vector<std::uint8_t> map_preview(std::uint32_t side, const std::vector<std::uint8_t>& landscape);
// What a menu map is for: a single-player map or a tutorial with the players' races fixed, a single-player
// map whose races the lobby chooses, or a campaign mission.
enum class MenuMap { Fixed, FreeRaces, Campaign };
// Writes the GUI set, its images and the menu's maps; `map` makes a map file of a side for a use.
MenuMaps add_menu(DataFolderBuilder& folder, const std::function<ByteVec(std::uint32_t, MenuMap)>& map);

}  // namespace qx::testkit

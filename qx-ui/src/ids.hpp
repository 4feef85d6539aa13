#pragma once

// The numbers of the interface data that this code acts on by name: screens of the GUI set, elements and
// element groups within them, and entries of the text table. The data decides what they look like; these
// names say which of them a rule of the interface is about.

#include <cstddef>
#include <cstdint>

namespace qx::ui {

namespace screen {
// The menu bar with its menu buttons and switches; always shown.
inline constexpr std::size_t MAIN = 0;
// The build pages of the build menu, and the eyecatcher page beside them.
inline constexpr std::size_t BUILD_FIRST = 9;
inline constexpr std::size_t BUILD_LAST = 13;
inline constexpr std::size_t EYECATCHERS = 52;
// The vesker screens that offer a first choice, in the order they are searched; the last is the find screen.
inline constexpr std::size_t VESKER_TARGETS = 32;
inline constexpr std::size_t VESKER_GROUPS = 30;
inline constexpr std::size_t VESKER_FIND = 29;
// The game menu's pages.
inline constexpr std::size_t SAVE = 33;
inline constexpr std::size_t QUIT = 34;
inline constexpr std::size_t GOAL = 35;
inline constexpr std::size_t SOUND = 37;
inline constexpr std::size_t PLAYERS = 58;
inline constexpr std::size_t ECONOMY = 77;
// The vehicle panels.
inline constexpr std::size_t FLEET = 40;
inline constexpr std::size_t CARGO = 41;
inline constexpr std::size_t FERRY = 42;
inline constexpr std::size_t DEMOLISH = 43;
// The army panels with texts: specialists only, soldiers and priests, the priest's spells.
inline constexpr std::size_t ARMY_SPECIALISTS = 44;
inline constexpr std::size_t ARMY = 45;
inline constexpr std::size_t ARMY_SPELLS = 56;
inline constexpr std::size_t STORAGE = 50;
inline constexpr std::size_t YARD = 51;
// The trade windows: amounts, and stages with partners.
inline constexpr std::size_t TRADE_AMOUNTS = 53;
inline constexpr std::size_t TRADE_STAGES = 54;
// Drawn at the tutorial's marker position.
inline constexpr std::size_t TUTORIAL_MARKER = 57;
// The message windows: with the help box beside them 60, 62, 64 (small to wide), without it 61, 63, 65.
inline constexpr std::size_t MESSAGES_FIRST = 60;
inline constexpr std::size_t MESSAGES_LAST = 65;
// The tutorial and dialog windows.
inline constexpr std::size_t TUTORIAL_SMALL = 66;
inline constexpr std::size_t TUTORIAL_MEDIUM = 68;
inline constexpr std::size_t TUTORIAL_LARGE = 70;
inline constexpr std::size_t END_BANNER = 72;
inline constexpr std::size_t CLOCK = 74;
}  // namespace screen

namespace element {
// The save page: the name field and the ten visible save rows.
inline constexpr std::uint16_t SAVE_NAME = 914;
inline constexpr std::uint16_t SAVE_ROW_FIRST = 915;
inline constexpr std::uint16_t SAVE_ROW_LAST = 924;
inline constexpr std::uint16_t QUIT_QUESTION = 1070;
inline constexpr std::uint16_t GOAL_TITLE = 369;
inline constexpr std::uint16_t GOAL_TEXT = 370;
// The players page, one element of each group per player row (eight rows).
inline constexpr std::uint16_t PLAYER_NAME_FIRST = 570;
inline constexpr std::uint16_t PLAYER_NAME_LAST = 577;
inline constexpr std::uint16_t PLAYER_COLOUR_FIRST = 590;
inline constexpr std::uint16_t PLAYER_COLOUR_LAST = 597;
inline constexpr std::uint16_t PLAYER_STATE_FIRST = 598;
inline constexpr std::uint16_t PLAYER_STATE_LAST = 605;
// The economy page: its title, the two sides' names, the seven sums of each side and the goods' frames.
inline constexpr std::uint16_t ECONOMY_TITLE = 646;
inline constexpr std::uint16_t ECONOMY_SUM_FIRST = 649;
inline constexpr std::uint16_t ECONOMY_SUM_SECOND_SIDE = 656;
inline constexpr std::uint16_t ECONOMY_SUM_LAST = 662;
inline constexpr std::uint16_t ECONOMY_GOOD_FIRST = 663;
inline constexpr std::uint16_t ECONOMY_GOOD_LAST = 669;
inline constexpr std::uint16_t ECONOMY_SIDE_ONE = 670;
inline constexpr std::uint16_t ECONOMY_SIDE_TWO = 671;
// The one-vehicle cargo panel: picture, cargo row icons, convert button.
inline constexpr std::uint16_t CARGO_PICTURE = 1716;
inline constexpr std::uint16_t CARGO_ICON_FIRST = 1734;
inline constexpr std::uint16_t CARGO_ICON_LAST = 1748;
inline constexpr std::uint16_t CARGO_CONVERT = 1750;
// The ferry panel's picture, whose tooltip text names the ferry.
inline constexpr std::uint16_t FERRY_PICTURE = 717;
// The two texts of the tutorial windows.
inline constexpr std::uint16_t TUTORIAL_FIRST = 1711;
inline constexpr std::uint16_t TUTORIAL_SECOND = 1712;
inline constexpr std::uint16_t DEMOLISH_TITLE = 1796;
inline constexpr std::uint16_t DEMOLISH_QUESTION = 1798;
}  // namespace element

namespace text {
inline constexpr std::uint16_t GOAL_TITLE = 880;
inline constexpr std::uint16_t FLEET_TITLE = 887;
inline constexpr std::uint16_t ARMY_TITLE = 885;
inline constexpr std::uint16_t SPECIALISTS_TITLE = 886;
inline constexpr std::uint16_t OPTIONS_FIXED_LABEL = 891;
// The word before a player's number in the statistics window.
inline constexpr std::uint16_t STATISTIC_PLAYER = 1185;
inline constexpr std::uint16_t DEMOLISH_TITLE = 1421;
inline constexpr std::uint16_t DEMOLISH_QUESTION = 1971;
inline constexpr std::uint16_t DEMOLISH_CRITICAL = 2550;
inline constexpr std::uint16_t QUIT_QUESTION = 1983;
inline constexpr std::uint16_t ECONOMY_TITLE = 2042;
}  // namespace text

}  // namespace qx::ui

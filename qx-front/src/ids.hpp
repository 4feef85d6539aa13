#pragma once

// The numbers of the menu data that this code acts on by name: the control ids of the elements of the
// "Startscreens" set (by screen; the screens themselves are `screen::` in qx/front/frontend.hpp), the element
// kinds the menu tells apart and the entries of the text table it shows. The data decides what they look
// like; these names say which of them a rule of the menu is about. A family of rows is named by its first
// element (`..._FIRST`) and, where it is not a list of `..._ROWS`, its last.

#include <cstdint>

#include "qx/formats/gui.hpp"

namespace qx::front {

// Element kinds; the map preview area (`kind::AREA`) is drawn from the preview picture instead of a GUI
// image.
namespace kind = formats::element_kind;

namespace element {

// Screen 0.
namespace main_menu {
inline constexpr std::uint16_t SINGLE_PLAYER = 2531;
inline constexpr std::uint16_t MULTIPLAYER = 2532;
inline constexpr std::uint16_t QUIT = 2533;
inline constexpr std::uint16_t LOAD = 2537;
inline constexpr std::uint16_t TUTORIALS = 2548;
inline constexpr std::uint16_t VERSION = 2539;
}  // namespace main_menu

// Screen 1.
namespace multiplayer {
inline constexpr std::uint16_t TITLE = 2522;
// The one choice besides LAN; it only tells that it is not offered.
inline constexpr std::uint16_t NOT_OFFERED = 2520;
inline constexpr std::uint16_t LAN = 2521;
inline constexpr std::uint16_t BACK = 2523;
}  // namespace multiplayer

// Screen 2.
namespace lan_search {
inline constexpr std::uint16_t BACK = 2273;
inline constexpr std::uint16_t LABEL_A = 2274;
inline constexpr std::uint16_t LABEL_B = 2275;
inline constexpr std::uint16_t SEARCH = 2276;
inline constexpr std::uint16_t HOST = 2311;
inline constexpr std::uint16_t PLAYER_NAME = 2312;
inline constexpr std::uint16_t ADDRESS = 2313;
inline constexpr std::uint16_t NOTE = 2322;
// Rows of the found games, `LAN_ROWS` each.
inline constexpr std::uint16_t GAME_FIRST = 2277;
inline constexpr std::uint16_t PLAYERS_FIRST = 2285;
inline constexpr std::uint16_t HIDDEN_FIRST = 2293;
inline constexpr std::uint16_t LAMP_FIRST = 2301;
inline constexpr std::uint16_t MAP_FIRST = 2314;
inline constexpr std::uint16_t MAP_LAST = 2321;
inline constexpr std::uint16_t PRESENT_FIRST = 2323;
inline constexpr std::uint16_t PRESENT_LAST = 2330;
inline constexpr std::uint16_t SCROLL_UP = 2309;
inline constexpr std::uint16_t SCROLL_DOWN = 2310;
}  // namespace lan_search

// Screens 3 and 18.
namespace setup {
inline constexpr std::uint16_t BACK = 2415;
inline constexpr std::uint16_t MAPS_LABEL = 2416;
// Rows of the map list, `MAP_ROWS` each.
inline constexpr std::uint16_t MAP_NAME_FIRST = 2417;
inline constexpr std::uint16_t MAP_NAME_LAST = 2423;
inline constexpr std::uint16_t MAP_PLAYERS_FIRST = 2424;
inline constexpr std::uint16_t MAP_PLAYERS_LAST = 2430;
inline constexpr std::uint16_t MAP_SIZE_FIRST = 2434;
inline constexpr std::uint16_t MAP_SIZE_LAST = 2440;
inline constexpr std::uint16_t SCROLL_UP = 2431;
inline constexpr std::uint16_t SCROLL_DOWN = 2432;
inline constexpr std::uint16_t CONTINUE = 2433;
inline constexpr std::uint16_t SLOTS_MORE = 2441;
inline constexpr std::uint16_t SLOTS_FEWER = 2442;
inline constexpr std::uint16_t SLOTS = 2443;
inline constexpr std::uint16_t SLOTS_LABEL = 2444;
inline constexpr std::uint16_t TEAMS_MORE = 2445;
inline constexpr std::uint16_t TEAMS_FEWER = 2446;
inline constexpr std::uint16_t TEAMS = 2447;
inline constexpr std::uint16_t TEAMS_LABEL = 2448;
// The map categories 0 to 2.
inline constexpr std::uint16_t CATEGORY_FIRST = 2449;
inline constexpr std::uint16_t CATEGORY_LAST = 2451;
inline constexpr std::uint16_t GAME_NAME = 2452;
inline constexpr std::uint16_t HIDDEN_FIRST = 2453;
inline constexpr std::uint16_t HIDDEN_LAST = 2473;
inline constexpr std::uint16_t TITLE = 2474;
// The map list orders 0 to 2.
inline constexpr std::uint16_t SORT_FIRST = 2475;
inline constexpr std::uint16_t SORT_LAST = 2477;
inline constexpr std::uint16_t DISABLED_FIRST = 2478;
inline constexpr std::uint16_t DISABLED_LAST = 2480;
inline constexpr std::uint16_t MODE_LABEL = 2481;
inline constexpr std::uint16_t RESOURCES_LABEL = 2482;
inline constexpr std::uint16_t HIDDEN_A = 2483;
inline constexpr std::uint16_t MODE = 2484;
inline constexpr std::uint16_t RESOURCES = 2485;
inline constexpr std::uint16_t HIDDEN_B = 2486;
inline constexpr std::uint16_t MODE_PREVIOUS = 2487;
inline constexpr std::uint16_t MODE_NEXT = 2488;
inline constexpr std::uint16_t RESOURCES_FEWER = 2489;
inline constexpr std::uint16_t RESOURCES_MORE = 2490;
inline constexpr std::uint16_t HIDDEN_C_FIRST = 2491;
inline constexpr std::uint16_t HIDDEN_C_LAST = 2494;
inline constexpr std::uint16_t PREVIEW = 2505;
inline constexpr std::uint16_t PREVIEW_LABEL = 2506;
inline constexpr std::uint16_t DISABLED_D = 2507;
inline constexpr std::uint16_t TROJANS = 2508;
inline constexpr std::uint16_t TROJANS_LABEL = 2509;
}  // namespace setup

// Screens 4 and 19.
namespace lobby {
inline constexpr std::uint16_t BACK = 2141;
inline constexpr std::uint16_t START = 2142;
inline constexpr std::uint16_t PLAYERS = 2143;
inline constexpr std::uint16_t HOST = 2144;
inline constexpr std::uint16_t GAME_NAME = 2145;
inline constexpr std::uint16_t MAP_SIZE = 2146;
// Five labels in a row.
inline constexpr std::uint16_t LABEL_FIRST = 2147;
inline constexpr std::uint16_t LABEL_LAST = 2151;
inline constexpr std::uint16_t MAP_NAME = 2152;
inline constexpr std::uint16_t CHAT_LINE = 2153;
inline constexpr std::uint16_t CHAT_LABEL = 2154;
// Rows of the slots, `SLOT_ROWS` each.
inline constexpr std::uint16_t MARKER_FIRST = 2155;
inline constexpr std::uint16_t TEAM_FIRST = 2163;
inline constexpr std::uint16_t RACE_FIRST = 2171;
inline constexpr std::uint16_t COLOR_FIRST = 2190;
inline constexpr std::uint16_t READY_FIRST = 2214;
inline constexpr std::uint16_t KIND_FIRST = 2222;
inline constexpr std::uint16_t KICK_FIRST = 2230;
inline constexpr std::uint16_t NAME_FIRST = 2265;
// The selected slot and the buttons that change it.
inline constexpr std::uint16_t CHOSEN_RACE = 2179;
inline constexpr std::uint16_t TEAM_NEXT = 2180;
inline constexpr std::uint16_t TEAM_PREVIOUS = 2181;
inline constexpr std::uint16_t RACE_NEXT = 2182;
inline constexpr std::uint16_t RACE_PREVIOUS = 2183;
inline constexpr std::uint16_t COLOR_NEXT = 2184;
inline constexpr std::uint16_t COLOR_PREVIOUS = 2185;
inline constexpr std::uint16_t HIDDEN_A = 2186;
inline constexpr std::uint16_t HIDDEN_B = 2187;
inline constexpr std::uint16_t CHOSEN_TEAM = 2188;
inline constexpr std::uint16_t CHOSEN_COLOR = 2189;
inline constexpr std::uint16_t DISABLED_A = 2238;
inline constexpr std::uint16_t DISABLED_B = 2239;
// The last four chat lines, the newest last.
inline constexpr std::uint16_t CHAT_FIRST = 2240;
inline constexpr std::uint16_t CHAT_LAST = 2243;
inline constexpr std::uint16_t READY = 2244;
inline constexpr std::uint16_t HIDDEN_C = 2256;
}  // namespace lobby

// Screen 5.
namespace load {
inline constexpr std::uint16_t TITLE = 2388;
inline constexpr std::uint16_t BACK = 2389;
inline constexpr std::uint16_t FREE_GAMES = 2390;
inline constexpr std::uint16_t LAN_GAMES = 2391;
inline constexpr std::uint16_t STORY_GAMES = 2399;
}  // namespace load

// Screen 7.
namespace single {
inline constexpr std::uint16_t DARK_CAMPAIGN = 2400;
inline constexpr std::uint16_t CAMPAIGNS = 2401;
inline constexpr std::uint16_t TITLE = 2402;
inline constexpr std::uint16_t BACK = 2403;
inline constexpr std::uint16_t FREE_GAME = 2404;
inline constexpr std::uint16_t DIFFICULTY_LABEL = 2405;
inline constexpr std::uint16_t EASY = 2413;
inline constexpr std::uint16_t HARD = 2414;
}  // namespace single

// Screen 8.
namespace campaign {
inline constexpr std::uint16_t TITLE = 2036;
inline constexpr std::uint16_t BACK = 2037;
}  // namespace campaign

// Screen 9.
namespace dark {
inline constexpr std::uint16_t TITLE = 2079;
inline constexpr std::uint16_t BACK = 2080;
// The missions 0 to 11.
inline constexpr std::uint16_t MISSION_FIRST = 2081;
}  // namespace dark

// Screen 10.
namespace briefing {
inline constexpr std::uint16_t TITLE = 2054;
inline constexpr std::uint16_t BACK = 2055;
inline constexpr std::uint16_t START = 2056;
inline constexpr std::uint16_t TEXT = 2057;
inline constexpr std::uint16_t MORE_TEXT = 2058;
inline constexpr std::uint16_t MISSION_TITLE = 2068;
inline constexpr std::uint16_t SHORT_TEXT = 2069;
inline constexpr std::uint16_t SCROLL_UP = 2070;
inline constexpr std::uint16_t SCROLL_DOWN = 2071;
inline constexpr std::uint16_t HIDDEN_A = 2072;
inline constexpr std::uint16_t MORE = 2073;
inline constexpr std::uint16_t PICTURE = 2074;
inline constexpr std::uint16_t HIDDEN_B = 2075;
}  // namespace briefing

// Screen 11.
namespace tutorials {
inline constexpr std::uint16_t TITLE = 2796;
inline constexpr std::uint16_t BACK = 2797;
// The tutorials 1 to 12.
inline constexpr std::uint16_t TUTORIAL_FIRST = 2798;
inline constexpr std::uint16_t DESCRIPTION = 2819;
}  // namespace tutorials

// Screen 13.
namespace statistics {
inline constexpr std::uint16_t CLOSE = 2567;
inline constexpr std::uint16_t GROUP_B = 2584;
inline constexpr std::uint16_t GROUP_A = 2585;
// The header: heading, two labels, title, length and one more.
inline constexpr std::uint16_t HEAD_FIRST = 2658;
// Rows of the players, `STAT_ROWS` each.
inline constexpr std::uint16_t NAME_FIRST = 2568;
inline constexpr std::uint16_t COLOR_FIRST = 2576;
inline constexpr std::uint16_t RACE_FIRST = 2586;
inline constexpr std::uint16_t TEAM_FIRST = 2594;
inline constexpr std::uint16_t RESULT_FIRST = 2602;
// Six columns of rows: element VALUE_FIRST + 8 x column + row.
inline constexpr std::uint16_t VALUE_FIRST = 2610;
inline constexpr std::uint16_t VALUE_LAST = 2657;
// The six column headers.
inline constexpr std::uint16_t COLUMN_FIRST = 2663;
inline constexpr std::uint16_t COLUMN_LAST = 2668;
}  // namespace statistics

// Screen 22.
namespace economy {
inline constexpr std::uint16_t CLOSE = 2680;
inline constexpr std::uint16_t TEAMS = 2689;
inline constexpr std::uint16_t PLAYERS = 2690;
inline constexpr std::uint16_t NAME_FIRST = 2779;
inline constexpr std::uint16_t COLOR_FIRST = 2681;
inline constexpr std::uint16_t RACE_FIRST = 2691;
inline constexpr std::uint16_t TEAM_FIRST = 2699;
inline constexpr std::uint16_t RESULT_FIRST = 2707;
// Goods 0 to 5 of the rows: element VALUE_FIRST + 8 x good + row.
inline constexpr std::uint16_t VALUE_FIRST = 2715;
inline constexpr std::uint16_t VALUE_LAST = 2762;
// Good 6 of the rows.
inline constexpr std::uint16_t LAST_GOOD_FIRST = 2787;
}  // namespace economy

// Screen 17, drawn over any screen.
namespace dialog {
inline constexpr std::uint16_t DETAIL = 2076;
inline constexpr std::uint16_t TITLE = 2077;
}  // namespace dialog

// Screen 21.
namespace saves {
inline constexpr std::uint16_t BACK = 2106;
inline constexpr std::uint16_t TITLE = 2107;
inline constexpr std::uint16_t NAME_LABEL = 2108;
inline constexpr std::uint16_t TIME_LABEL = 2109;
// Rows of the saves, `SAVE_ROWS` each.
inline constexpr std::uint16_t NAME_FIRST = 2115;
inline constexpr std::uint16_t NAME_LAST = 2124;
inline constexpr std::uint16_t TIME_FIRST = 2125;
inline constexpr std::uint16_t TIME_LAST = 2134;
inline constexpr std::uint16_t SCROLL_DOWN = 2135;
inline constexpr std::uint16_t SCROLL_UP = 2136;
}  // namespace saves

}  // namespace element

// Entries of the text table.
namespace text {
// Dialog titles.
inline constexpr std::uint16_t ERROR_TITLE = 2028;
inline constexpr std::uint16_t NOTICE_TITLE = 2027;
inline constexpr std::uint16_t START_TITLE = 2050;
// Dialog details.
inline constexpr std::uint16_t NOT_OFFERED = 2497;
inline constexpr std::uint16_t MAP_MISSING = 2392;
inline constexpr std::uint16_t MAP_DIFFERS = 2414;
inline constexpr std::uint16_t NO_CONNECTION = 2503;
inline constexpr std::uint16_t NO_HOST = 2402;
inline constexpr std::uint16_t SAVE_UNREADABLE = 2488;
// Screen titles and buttons.
inline constexpr std::uint16_t SINGLE_PLAYER = 2071;
inline constexpr std::uint16_t MULTIPLAYER = 2057;
inline constexpr std::uint16_t QUIT = 2016;
inline constexpr std::uint16_t LOAD = 2030;
inline constexpr std::uint16_t TUTORIALS = 2101;
inline constexpr std::uint16_t MULTIPLAYER_TITLE = 2069;
inline constexpr std::uint16_t DIFFICULTY = 888;
inline constexpr std::uint16_t CAMPAIGNS_TITLE = 2324;
inline constexpr std::uint16_t DARK_TITLE = 2264;
inline constexpr std::uint16_t BRIEFING_TITLE = 880;
// The LAN search.
inline constexpr std::uint16_t LAN_LABEL_A = 2063;
inline constexpr std::uint16_t LAN_LABEL_B = 1253;
inline constexpr std::uint16_t SEARCH = 2068;
inline constexpr std::uint16_t HOST = 1224;
inline constexpr std::uint16_t NO_GAMES = 2483;
// The game setup.
inline constexpr std::uint16_t MAPS = 2044;
inline constexpr std::uint16_t PLAYERS = 2062;
inline constexpr std::uint16_t TEAMS = 2073;
inline constexpr std::uint16_t SETUP_TITLE = 2033;
inline constexpr std::uint16_t MODE = 2050;
inline constexpr std::uint16_t RESOURCES = 2053;
inline constexpr std::uint16_t PREVIEW = 2052;
inline constexpr std::uint16_t TROJANS = 297;
// The lobby.
inline constexpr std::uint16_t OPEN_SLOT = 1140;
inline constexpr std::uint16_t COMPUTER = 1142;
inline constexpr std::uint16_t CHAT = 2019;
inline constexpr std::uint16_t READY = 2064;
// The save list.
inline constexpr std::uint16_t SAVE_NAME = 1182;
inline constexpr std::uint16_t SAVE_TIME = 1259;
// The end statistics.
inline constexpr std::uint16_t STATISTICS_HEADING = 875;
inline constexpr std::uint16_t GAME = 864;
inline constexpr std::uint16_t LENGTH = 861;
inline constexpr std::uint16_t CLOSE = 851;
inline constexpr std::uint16_t SHOW_GROUP_B = 854;
inline constexpr std::uint16_t SHOW_GROUP_A = 865;
inline constexpr std::uint16_t PLAYER = 872;
}  // namespace text

}  // namespace qx::front

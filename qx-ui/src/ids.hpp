#pragma once

// The numbers of the interface data that this code acts on by name: screens of the GUI set, elements and
// element groups within them, and entries of the text table. The data decides what they look like; these
// names say which of them a rule of the interface is about.

#include <array>
#include <cstddef>
#include <cstdint>

namespace qx::ui {

namespace screen {
// The main bar at the top, with the menu buttons and the minimap switches; drawn over everything.
inline constexpr std::size_t MAIN = 0;
// The small statistics column below the main bar.
inline constexpr std::size_t STATUS_COLUMN = 1;
// The tab rows of the six menus: menu m shows screen MENU_TABS_FIRST + m.
inline constexpr std::size_t MENU_TABS_FIRST = 3;
inline constexpr std::size_t MENU_TABS_LAST = 8;
// The five pages of the build menu.
inline constexpr std::size_t BUILD_FIRST = 9;
inline constexpr std::size_t BUILD_LAST = 13;
// The information screens of a selected building: a construction site, a residence, a fort, a market or
// port, a workshop with or without a work area, a temple, the barracks, a storehouse and a vehicle yard.
inline constexpr std::size_t INFO_FIRST = 14;
inline constexpr std::size_t SITE_INFO = 14;
inline constexpr std::size_t RESIDENCE_INFO = 15;
inline constexpr std::size_t FORT_INFO = 16;
inline constexpr std::size_t MARKET_INFO = 17;
inline constexpr std::size_t WORK_AREA_INFO = 18;
inline constexpr std::size_t BUILDING_INFO = 19;
inline constexpr std::size_t TEMPLE_INFO = 20;
inline constexpr std::size_t BARRACKS_INFO = 22;
inline constexpr std::size_t STOREHOUSE_INFO = 23;
inline constexpr std::size_t YARD_INFO = 24;
inline constexpr std::size_t INFO_LAST = 24;
// The goods menu: transport order, distribution (with sliders) and the goods overview.
inline constexpr std::size_t GOODS_ORDER = 25;
inline constexpr std::size_t GOODS_DISTRIBUTION = 26;
inline constexpr std::size_t GOODS_OVERVIEW = 27;
// The statistics menu's pages.
inline constexpr std::size_t STATISTIC_SOLDIERS = 28;
inline constexpr std::size_t STATISTIC_LAND = 75;
inline constexpr std::size_t STATISTIC_GOODS = 76;
// The vesker menu's pages; the overview counts the local sector only on demand, the search finds veskers.
inline constexpr std::size_t VESKER_FIND = 29;
inline constexpr std::size_t VESKER_GROUPS = 30;
inline constexpr std::size_t VESKER_OVERVIEW = 31;
inline constexpr std::size_t VESKER_TARGETS = 32;
// The game menu's pages: saving, the game's goals (or the economy comparison of an economy game), the
// players with the chat, leaving.
inline constexpr std::size_t SAVE = 33;
inline constexpr std::size_t QUIT = 34;
inline constexpr std::size_t GOAL = 35;
inline constexpr std::size_t PLAYERS = 58;
inline constexpr std::size_t ECONOMY = 77;
// The options menu's pages; the sound panel and the page with the scroll speed have sliders.
inline constexpr std::size_t OPTIONS = 36;
inline constexpr std::size_t SOUND = 37;
inline constexpr std::size_t OPTIONS_SCROLL = 38;
inline constexpr std::size_t OPTIONS_MORE = 39;
// The side screens of a vehicle selection and of the demolish confirmation.
inline constexpr std::size_t FLEET = 40;
inline constexpr std::size_t CARGO = 41;
inline constexpr std::size_t FERRY = 42;
inline constexpr std::size_t DEMOLISH = 43;
// The army panel (specialists only, or soldiers and priests) and its moves and spells windows.
inline constexpr std::size_t ARMY_SPECIALISTS = 44;
inline constexpr std::size_t ARMY = 45;
inline constexpr std::size_t ARMY_MOVES = 55;
inline constexpr std::size_t ARMY_SPELLS = 56;
// The three orders windows, one per order bar (weapons, tools, soldiers): bar n is screen ORDERS_FIRST + n.
inline constexpr std::size_t ORDERS_FIRST = 46;
inline constexpr std::size_t ORDERS_LAST = 48;
// Windows right of the column; the trade windows set the amounts to trade and, with the partners, the
// stage of each good.
inline constexpr std::size_t STORAGE = 50;
inline constexpr std::size_t YARD = 51;
inline constexpr std::size_t EYECATCHERS = 52;
inline constexpr std::size_t TRADE_AMOUNTS = 53;
inline constexpr std::size_t TRADE_STAGES = 54;
// The marker a map script points with.
inline constexpr std::size_t TUTORIAL_MARKER = 57;
// The closed message log: one bar.
inline constexpr std::size_t MESSAGE_BAR = 59;
// The open message log in three widths, each with the help box beside it or without; the widest that fits
// beside the column is shown.
inline constexpr std::size_t MESSAGES_FIRST = 60;
inline constexpr std::size_t MESSAGES_NARROW_HELP = 60;
inline constexpr std::size_t MESSAGES_NARROW = 61;
inline constexpr std::size_t MESSAGES_MIDDLE_HELP = 62;
inline constexpr std::size_t MESSAGES_MIDDLE = 63;
inline constexpr std::size_t MESSAGES_WIDE_HELP = 64;
inline constexpr std::size_t MESSAGES_WIDE = 65;
inline constexpr std::size_t MESSAGES_LAST = 65;
// The windows of a map script's tutorial and dialogs, narrowest first.
inline constexpr std::size_t TUTORIAL_SMALL = 66;
inline constexpr std::size_t TUTORIAL_MEDIUM = 68;
inline constexpr std::size_t TUTORIAL_LARGE = 70;
inline constexpr std::size_t END_BANNER = 72;
inline constexpr std::size_t CLOCK = 74;

inline constexpr bool is_army(std::size_t s) {
    return s == ARMY_SPECIALISTS || s == ARMY || s == ARMY_MOVES || s == ARMY_SPELLS;
}
inline constexpr bool is_orders(std::size_t s) {
    return s >= ORDERS_FIRST && s <= ORDERS_LAST;
}
inline constexpr bool is_build_page(std::size_t s) {
    return s >= BUILD_FIRST && s <= BUILD_LAST;
}
inline constexpr bool is_dialog(std::size_t s) {
    return s == TUTORIAL_SMALL || s == TUTORIAL_MEDIUM || s == TUTORIAL_LARGE;
}
}  // namespace screen

namespace element {
// Main bar (element ids): the minimap switches in the order of `Ui::toggles`.
inline constexpr std::array<std::uint16_t, 4> MINIMAP_SWITCHES{1880, 1886, 1884, 1882};
// Building information screens (element ids).
inline constexpr std::uint16_t ORDERS_BUTTON = 1457;
inline constexpr std::uint16_t ORDERS_BUTTON_SOLDIERS = 1348;  // the button of the soldiers bar
inline constexpr std::uint16_t YARD_BUTTON = 2243;
inline constexpr std::uint16_t STORAGE_BUTTON = 1511;
inline constexpr std::uint16_t CANCEL_VEHICLE = 2235;
inline constexpr std::uint16_t TRADE_LATCH = 1517;
inline constexpr std::uint16_t TRADE_PARTNERS_BUTTON = 1521;
inline constexpr std::uint16_t TRADE_GOODS_BUTTON = 2332;
inline constexpr std::uint16_t WORK_AREA = 1358;
inline constexpr std::uint16_t WORK_AREA_SITE = 1527;
inline constexpr std::uint16_t DEMOLISH_BUTTON = 1422;
inline constexpr std::uint16_t GARRISON_ONE = 1424;
inline constexpr std::uint16_t GARRISON_FULL = 1430;
inline constexpr std::uint16_t PRIORITY = 1437;
inline constexpr std::uint16_t NEXT_BUILDING = 1447;
inline constexpr std::uint16_t STOP = 1515;
// Residence and temple information (control ids): the residence's note, the temple's good slot with its
// caption and the temple's note.
inline constexpr std::uint16_t RESIDENCE_NOTE = 472;
inline constexpr std::uint16_t TEMPLE_SLOT = 1396;
inline constexpr std::uint16_t TEMPLE_CAPTION = 1397;
inline constexpr std::uint16_t TEMPLE_NOTE = 1399;
// The carriers' icon (element id), whose picture the worker marks are also composed on.
inline constexpr std::uint16_t WORKER_ICON = 1760;
// Demolish confirmation (control ids).
inline constexpr std::uint16_t DEMOLISH_YES = 1799;
inline constexpr std::uint16_t DEMOLISH_NO = 1800;
// Leaving the game (control ids).
inline constexpr std::uint16_t QUIT = 1071;
inline constexpr std::uint16_t QUIT_CANCEL = 1072;
// Save panel (control ids): the buttons, the name field, the ten list rows and the list's arrows.
inline constexpr std::uint16_t SAVE_BUTTON = 912;
inline constexpr std::uint16_t SAVE_DELETE = 913;
inline constexpr std::uint16_t SAVE_NAME = 914;
inline constexpr std::uint16_t SAVE_ROW_FIRST = 915;
inline constexpr std::uint16_t SAVE_ROW_LAST = 924;
inline constexpr std::uint16_t SAVE_UP = 925;
inline constexpr std::uint16_t SAVE_DOWN = 926;
// The players' screen with the chat (control ids): four columns of eight player rows (name, chat
// recipient, colour, state) and three buttons that pick a group of recipients.
inline constexpr std::uint16_t PLAYER_ROWS = 8;
inline constexpr std::uint16_t PLAYER_NAME_FIRST = 570;
inline constexpr std::uint16_t PLAYER_RECIPIENT_FIRST = 579;
inline constexpr std::uint16_t PLAYER_RECIPIENT_LAST = 586;
inline constexpr std::uint16_t PLAYER_COLOUR_FIRST = 590;
inline constexpr std::uint16_t PLAYER_STATE_FIRST = 598;
inline constexpr std::uint16_t PLAYER_STATE_LAST = 605;
inline constexpr std::array<std::uint16_t, 4> PLAYER_ROW_COLUMNS{PLAYER_NAME_FIRST, PLAYER_RECIPIENT_FIRST,
                                                                 PLAYER_COLOUR_FIRST, PLAYER_STATE_FIRST};
inline constexpr std::uint16_t RECIPIENT_GROUP_FIRST = 587;
inline constexpr std::uint16_t RECIPIENT_GROUP_LAST = 589;
// Fleet (control ids): the title, the three vehicle counts, and what only warships, ferries or war machines
// in the selection, or exactly one war machine, show.
inline constexpr std::uint16_t FLEET_TITLE = 1753;
inline constexpr std::uint16_t FLEET_COUNT_FIRST = 1757;
inline constexpr std::uint16_t FLEET_COUNT_LAST = 1759;
inline constexpr std::uint16_t FLEET_WARSHIPS = 1762;
inline constexpr std::uint16_t FLEET_UNLOAD_FERRY = 1763;
inline constexpr std::uint16_t FLEET_LOAD = 1764;
inline constexpr std::uint16_t FLEET_ONE_MACHINE = 1765;
// Cargo (control ids): the next-vehicle button, the title, the texts and icons of the fifteen slots, the
// founding kit's texts, the convert and found buttons, the founder's note and an element never shown.
inline constexpr std::uint16_t CARGO_NEXT = 1713;
inline constexpr std::uint16_t CARGO_TITLE = 1714;
inline constexpr std::uint16_t CARGO_SLOT_TEXT_FIRST = 1718;
inline constexpr std::uint16_t CARGO_SLOT_TEXT_LAST = 1732;
inline constexpr std::uint16_t CARGO_ICON_FIRST = 1734;
inline constexpr std::uint16_t CARGO_ICON_LAST = 1748;
inline constexpr std::uint16_t CARGO_KIT_LABEL = 1733;
inline constexpr std::uint16_t CARGO_KIT_TEXT = 1749;
inline constexpr std::uint16_t CARGO_CONVERT = 1750;
inline constexpr std::uint16_t CARGO_FOUND = 1751;
inline constexpr std::uint16_t CARGO_FOUNDER_NOTE = 1752;
inline constexpr std::uint16_t CARGO_NEVER_SHOWN = 1717;
// The specialists' army panel (control ids): its title, the counts of the first four specialists and the
// fifth's, the elements never shown, and the moves and convert buttons.
inline constexpr std::uint16_t SPECIALISTS_TITLE = 1450;
inline constexpr std::uint16_t SPECIALIST_COUNT_FIRST = 1455;
inline constexpr std::uint16_t SPECIALIST_COUNT_LAST = 1458;
inline constexpr std::uint16_t SPECIALIST_COUNT_FIFTH = 1470;
inline constexpr std::uint16_t SPECIALISTS_HIDDEN_FIRST = 1461;
inline constexpr std::uint16_t SPECIALISTS_HIDDEN_LAST = 1464;
inline constexpr std::uint16_t SPECIALISTS_HIDDEN = 1469;
inline constexpr std::uint16_t SPECIALISTS_MOVES = 1466;
inline constexpr std::uint16_t SPECIALISTS_CONVERT = 1467;
// The soldiers' army panel (control ids): its title, the ten soldier counts, the two strength texts, the
// elements never shown, the pick, hold, moves and spells buttons, the priests' count and the mana.
inline constexpr std::uint16_t ARMY_TITLE = 1401;
inline constexpr std::uint16_t SOLDIER_COUNT_FIRST = 1412;
inline constexpr std::uint16_t SOLDIER_COUNT_LAST = 1421;
inline constexpr std::uint16_t ARMY_STRENGTH = 1445;
inline constexpr std::uint16_t ARMY_STRENGTH_SECOND = 1422;
inline constexpr std::uint16_t ARMY_HIDDEN_FIRST = 1427;
inline constexpr std::uint16_t ARMY_HIDDEN_LAST = 1436;
inline constexpr std::uint16_t ARMY_HIDDEN = 1443;
inline constexpr std::uint16_t ARMY_PICK = 1438;
inline constexpr std::uint16_t ARMY_HOLD = 1439;
inline constexpr std::uint16_t ARMY_MOVES_BUTTON = 1440;
inline constexpr std::uint16_t ARMY_PRIESTS = 1442;
inline constexpr std::uint16_t ARMY_SPELLS_BUTTON = 1444;
inline constexpr std::uint16_t ARMY_MANA = 1448;
// The army's moves window (control ids): the group buttons, group 1 first.
inline constexpr std::uint16_t GROUP_FIRST = 873;
inline constexpr std::uint16_t GROUP_LAST = 881;
// The spells window (control ids): per spell its button, how often it can be cast in a row and its cost.
inline constexpr std::uint16_t SPELL_BUTTON_FIRST = 932;
inline constexpr std::uint16_t SPELL_BUTTON_LAST = 939;
inline constexpr std::uint16_t SPELL_CASTS_FIRST = 940;
inline constexpr std::uint16_t SPELL_CASTS_LAST = 947;
inline constexpr std::uint16_t SPELL_COST_FIRST = 948;
inline constexpr std::uint16_t SPELL_COST_LAST = 955;
// The vesker menu (element ids): the buttons that change a training target by -1, +1, -5, +5 or clear it,
// each under two ids; the find buttons for one vesker, the screen or the sector; the switch that counts the
// local sector only; and the icons of the beds, the veskers without a kind and the empty count.
inline constexpr std::uint16_t TARGET_LESS_ONE = 1726;
inline constexpr std::uint16_t TARGET_LESS_ONE_OTHER = 2127;
inline constexpr std::uint16_t TARGET_MORE_ONE = 1728;
inline constexpr std::uint16_t TARGET_MORE_ONE_OTHER = 2129;
inline constexpr std::uint16_t TARGET_LESS_FIVE = 1730;
inline constexpr std::uint16_t TARGET_LESS_FIVE_OTHER = 2131;
inline constexpr std::uint16_t TARGET_MORE_FIVE = 1732;
inline constexpr std::uint16_t TARGET_MORE_FIVE_OTHER = 2133;
inline constexpr std::uint16_t TARGET_CLEAR = 1740;
inline constexpr std::uint16_t TARGET_CLEAR_OTHER = 2147;
inline constexpr std::uint16_t FIND_ONE = 1573;
inline constexpr std::uint16_t FIND_SCREEN = 1581;
inline constexpr std::uint16_t FIND_SECTOR = 1583;
inline constexpr std::uint16_t LOCAL_SECTOR = 2109;
inline constexpr std::uint16_t BEDS_ICON = 1105;
inline constexpr std::uint16_t KINDLESS_ICON = 1774;
inline constexpr std::uint16_t NOTHING_ICON = 2149;
// The options screens (control ids): the labels of the two display modes, the fixed label, the three
// resolutions, the switches off and on of the display mode and of the two fixed settings, and the filter,
// extended help, edge scrolling (with its speed and knob) and open messages switches.
inline constexpr std::uint16_t HD_LABEL_ON = 1156;
inline constexpr std::uint16_t HD_LABEL_OFF = 1157;
inline constexpr std::uint16_t OPTIONS_FIXED_LABEL = 1142;
inline constexpr std::uint16_t RESOLUTION_FIRST = 1165;
inline constexpr std::uint16_t RESOLUTION_LAST = 1167;
inline constexpr std::uint16_t HD_OFF = 1168;
inline constexpr std::uint16_t HD_ON = 1169;
inline constexpr std::uint16_t STATIC_A_OFF = 1172;
inline constexpr std::uint16_t STATIC_A_ON = 1173;
inline constexpr std::uint16_t STATIC_B_OFF = 1170;
inline constexpr std::uint16_t STATIC_B_ON = 1171;
inline constexpr std::uint16_t FILTER = 1174;
inline constexpr std::uint16_t EXTENDED_HELP = 1139;
inline constexpr std::uint16_t EDGE_SCROLL = 1146;
inline constexpr std::uint16_t SCROLL_SPEED = 1148;
inline constexpr std::uint16_t SCROLL_KNOB = 1149;
inline constexpr std::uint16_t OPEN_MESSAGES = 1150;
// The statistics menu (element ids): the three time scales, the categories the graph can show, and the
// steps back and forth in time and the zoom.
inline constexpr std::uint16_t STATISTIC_SCALE_FIRST = 2151;
inline constexpr std::uint16_t STATISTIC_SCALE_SECOND = 2155;
inline constexpr std::uint16_t STATISTIC_SCALE_THIRD = 2153;
inline constexpr std::uint16_t SHOW_SOLDIERS = 2562;
inline constexpr std::uint16_t SHOW_KILLS = 2558;
inline constexpr std::uint16_t SHOW_LOSSES = 2560;
inline constexpr std::uint16_t SHOW_DESTROYED = 2556;
inline constexpr std::uint16_t SHOW_LAND = 1840;
inline constexpr std::uint16_t SHOW_VESKERS = 1838;
inline constexpr std::uint16_t SHOW_BUILDINGS = 1842;
inline constexpr std::uint16_t STATISTIC_EARLIER = 2157;
inline constexpr std::uint16_t STATISTIC_LATER = 2165;
inline constexpr std::uint16_t STATISTIC_ZOOM_IN = 2163;
inline constexpr std::uint16_t STATISTIC_ZOOM_OUT = 2159;
// Message windows (control ids): the four lines and their icons, the older, newer and close buttons, and
// the frame that is drawn but never hit (the chat field).
inline constexpr std::uint16_t MESSAGE_LINE_FIRST = 958;
inline constexpr std::uint16_t MESSAGE_LINE_LAST = 961;
inline constexpr std::uint16_t MESSAGE_ICON_FIRST = 962;
inline constexpr std::uint16_t MESSAGE_ICON_LAST = 965;
inline constexpr std::uint16_t MESSAGES_OLDER = 966;
inline constexpr std::uint16_t MESSAGES_NEWER = 967;
inline constexpr std::uint16_t MESSAGES_CLOSE = 968;
inline constexpr std::uint16_t MESSAGES_FRAME = 969;

// Controls whose texts the drawing fills in: the quit question, the goal page, the players' rows.
inline constexpr std::uint16_t QUIT_QUESTION = 1070;
inline constexpr std::uint16_t GOAL_TITLE = 369;
inline constexpr std::uint16_t GOAL_TEXT = 370;
inline constexpr std::uint16_t PLAYER_NAME_LAST = 577;
inline constexpr std::uint16_t PLAYER_COLOUR_LAST = 597;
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
// The ferry panel's picture, whose tooltip text names the ferry.
inline constexpr std::uint16_t FERRY_PICTURE = 717;
// The ferry panel (control ids): the next-ferry button, the label naming the ferry, the unload and fleet
// buttons, the counts of the first nine unit kinds aboard and of the tenth, and of the two vehicle kinds.
inline constexpr std::uint16_t FERRY_NEXT = 714;
inline constexpr std::uint16_t FERRY_LABEL = 715;
inline constexpr std::uint16_t FERRY_UNLOAD = 730;
inline constexpr std::uint16_t FERRY_FLEET = 742;
inline constexpr std::uint16_t FERRY_UNIT_COUNT_FIRST = 731;
inline constexpr std::uint16_t FERRY_UNIT_COUNT_LAST = 739;
inline constexpr std::uint16_t FERRY_UNIT_COUNT_TENTH = 743;
inline constexpr std::uint16_t FERRY_VEHICLE_COUNT_FIRST = 740;
inline constexpr std::uint16_t FERRY_VEHICLE_COUNT_SECOND = 741;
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
// The labels of the two display modes on the options screen.
inline constexpr std::uint16_t HD_LABEL_ON = 897;
inline constexpr std::uint16_t HD_LABEL_OFF = 899;
// The word before a player's number in the statistics window.
inline constexpr std::uint16_t STATISTIC_PLAYER = 1185;
inline constexpr std::uint16_t DEMOLISH_TITLE = 1421;
inline constexpr std::uint16_t DEMOLISH_QUESTION = 1971;
inline constexpr std::uint16_t DEMOLISH_CRITICAL = 2550;
inline constexpr std::uint16_t QUIT_QUESTION = 1983;
inline constexpr std::uint16_t ECONOMY_TITLE = 2042;
// World messages by group: a tool is missing (the bow's text, then the other tools' run with one gap and
// the last tool); a building or a unit is attacked; a building stands unmanned; a worker finds no work
// (idle mine, no stone, no trees); a geologist's finds.
inline constexpr std::uint16_t TOOL_MISSING_BOW = 313;
inline constexpr std::uint16_t TOOL_MISSING_FIRST = 2453;
inline constexpr std::uint16_t TOOL_MISSING_LAST = 2458;
inline constexpr std::uint16_t TOOL_MISSING_SHOVEL = 2460;
inline constexpr std::uint16_t BUILDING_ATTACKED = 2448;
inline constexpr std::uint16_t UNIT_ATTACKED = 2450;
inline constexpr std::uint16_t UNMANNED = 2461;
inline constexpr std::uint16_t MINE_IDLE = 2526;
inline constexpr std::uint16_t NO_STONE = 2543;
inline constexpr std::uint16_t NO_TREES = 2554;
inline constexpr std::uint16_t GEOLOGIST_FIRST = 1919;
inline constexpr std::uint16_t GEOLOGIST_LAST = 1939;
}  // namespace text

// The six menus of the main bar, by button order.
namespace menu {
inline constexpr std::uint8_t BUILD = 0;
inline constexpr std::uint8_t VESKERS = 1;
inline constexpr std::uint8_t GOODS = 2;
inline constexpr std::uint8_t STATISTIC = 3;
inline constexpr std::uint8_t OPTIONS = 4;
inline constexpr std::uint8_t GAME = 5;
// The page of the game menu that shows the goals or the economy comparison.
inline constexpr std::size_t GOAL_PAGE = 1;
}  // namespace menu

// The order bars of the orders windows.
namespace orders_bar {
inline constexpr std::uint8_t WEAPONS = 0;
inline constexpr std::uint8_t SOLDIERS = 2;
}  // namespace orders_bar

// The role numbers of the side panels' elements, as `army::role`, `ferry::role`, `fleet::role` and
// `cargo::role` give them.
namespace army_role {
// The soldier counts by slot, the priests' count, the two strength texts and the mana.
inline constexpr std::uint8_t SOLDIERS = 0;
inline constexpr std::uint8_t PRIESTS = 1;
inline constexpr std::uint8_t STRENGTH = 2;
inline constexpr std::uint8_t STRENGTH_SECOND = 3;
inline constexpr std::uint8_t MANA = 4;
inline constexpr std::uint8_t SPELLS_WINDOW = 5;
inline constexpr std::uint8_t NEVER_SHOWN = 6;
inline constexpr std::uint8_t MOVES_WINDOW = 7;
inline constexpr std::uint8_t GROUP = 8;
inline constexpr std::uint8_t HOLD = 9;
inline constexpr std::uint8_t PICK = 10;
// The two panels' titles and the specialist counts by slot.
inline constexpr std::uint8_t ARMY_TITLE = 11;
inline constexpr std::uint8_t SPECIALISTS_TITLE = 12;
inline constexpr std::uint8_t SPECIALISTS = 13;
inline constexpr std::uint8_t CONVERT = 14;
// The spell buttons and their cost and cast texts, by spell.
inline constexpr std::uint8_t SPELL = 15;
inline constexpr std::uint8_t SPELL_COST = 16;
inline constexpr std::uint8_t SPELL_CASTS = 17;
}  // namespace army_role
namespace ferry_role {
inline constexpr std::uint8_t NEXT = 0;
inline constexpr std::uint8_t UNLOAD = 1;
inline constexpr std::uint8_t FLEET = 2;
inline constexpr std::uint8_t LABEL = 3;
// The counts aboard, by slot: unit kinds first, then the vehicles.
inline constexpr std::uint8_t COUNT = 4;
}  // namespace ferry_role
namespace fleet_role {
inline constexpr std::uint8_t TITLE = 0;
inline constexpr std::uint8_t COUNT = 1;
inline constexpr std::uint8_t WARSHIPS = 2;
inline constexpr std::uint8_t UNLOAD_FERRY = 3;
inline constexpr std::uint8_t LOAD = 4;
inline constexpr std::uint8_t ONE_MACHINE = 5;
}  // namespace fleet_role
namespace cargo_role {
inline constexpr std::uint8_t NEXT = 0;
inline constexpr std::uint8_t TITLE = 1;
inline constexpr std::uint8_t PICTURE = 2;
inline constexpr std::uint8_t ICON = 3;
inline constexpr std::uint8_t SLOT_TEXT = 4;
inline constexpr std::uint8_t CONVERT = 5;
inline constexpr std::uint8_t FOUND = 6;
inline constexpr std::uint8_t KIT_LABEL = 7;
inline constexpr std::uint8_t KIT_TEXT = 8;
inline constexpr std::uint8_t FOUNDER_NOTE = 9;
inline constexpr std::uint8_t NEVER_SHOWN = 10;
}  // namespace cargo_role

}  // namespace qx::ui

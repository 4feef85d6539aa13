// The end statistics of the game just left: screen 13 with two switchable value groups, and the economy
// view (screen 22) with the goods of the economy goal.

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "elements.hpp"
#include "qx/front/frontend.hpp"
#include "qx/ui/wrap.hpp"

namespace qx::front {

namespace {

// Fills the elements of the two end-of-game screens and carries out their buttons. show_statistic
// takes over the finished statistics, picks one of the screens and resets both view switches. The
// show methods then answer for one element at a time: the shared header and player rows are tried
// first, then the screen's own cells, column headers and buttons, and false means the element is
// not handled. Rows come from statistic_rows, so names and values on a screen agree in order and
// grouping. The commands flip a switch, or drop the statistics and return to the main menu.
struct Picture {
    std::uint16_t image = 0;
    std::uint16_t tooltip = 0;
};

// The economy goods by number 1 to 42.
constexpr std::array<Picture, 42> GOOD_PICTURES{{
    {281, 1610}, {280, 1612}, {279, 1614}, {305, 1616}, {304, 1618}, {302, 1620}, {314, 1662},
    {301, 1622}, {299, 1624}, {290, 1626}, {298, 1632}, {297, 1634}, {296, 1636}, {313, 1640},
    {295, 1638}, {294, 1642}, {293, 1664}, {312, 1644}, {292, 1646}, {303, 1650}, {278, 1648},
    {311, 1652}, {283, 1654}, {291, 1656}, {310, 1658}, {289, 1660}, {309, 1630}, {308, 1666},
    {307, 1668}, {288, 1670}, {306, 1672}, {300, 1674}, {287, 1676}, {284, 1678}, {286, 1680},
    {285, 1682}, {282, 1684}, {330, 271},  {328, 274},  {329, 269},  {327, 276},  {331, 278},
}};
// Stands in a goal slot that has no valid good. Good 7 in the table above has the same image, but
// here no tooltip is set with it.
constexpr std::uint16_t NO_GOOD_IMAGE = 314;

// The column headers of screen 13 with the second group shown, then with the first.
constexpr std::array<Picture, 6> HEADERS_B{
    {{240, 860}, {235, 855}, {237, 857}, {239, 859}, {236, 856}, {238, 858}}};
// The column index is checked against the size of this table and then used for either one, so both
// tables must keep the same length.
constexpr std::array<Picture, 6> HEADERS_A{
    {{246, 871}, {241, 866}, {243, 868}, {242, 867}, {244, 869}, {333, 2781}}};

// The elements both screens have, in different places: the header (heading, two labels, the title, the
// game's length and one more) and the first of each family of player rows.
struct Frame {
    // The position of an id in this array is the Head value that statistics_frame_show switches
    // on, so both frames must list their ids in the order of that enum.
    std::array<std::uint16_t, 6> heads;
    std::uint16_t names;
    std::uint16_t colours;
    std::uint16_t races;
    std::uint16_t teams;
    std::uint16_t results;
};
// Five names for six places: the sixth id of a frame, 2673 or 2795, has index 5 and falls into the
// default case, which hides it.
enum Head : std::size_t { HEADING, GAME_LABEL, LENGTH_LABEL, TITLE, LENGTH };
constexpr Frame STATISTICS_FRAME{{2658, 2659, 2660, 2661, 2662, 2673}, element::statistics::NAME_FIRST,
                                 element::statistics::COLOR_FIRST,     element::statistics::RACE_FIRST,
                                 element::statistics::TEAM_FIRST,      element::statistics::RESULT_FIRST};
// The fields are filled by position, not by id: the names come before the colours although their
// ids are higher here, 2779 against 2681.
constexpr Frame ECONOMY_FRAME{{2763, 2764, 2765, 2766, 2767, 2795}, element::economy::NAME_FIRST,
                              element::economy::COLOR_FIRST,        element::economy::RACE_FIRST,
                              element::economy::TEAM_FIRST,         element::economy::RESULT_FIRST};
// The economy goal's goods 1 to 7.
constexpr std::array<std::uint16_t, 7> ECONOMY_GOODS{2768, 2769, 2770, 2771, 2772, 2773, 2778};
// Rows of the players.
constexpr std::size_t STAT_ROWS = 8;

std::uint16_t race_image(std::uint8_t race) {
    constexpr std::array<std::uint16_t, 5> RACES{33, 34, 32, 35, 38};
    // A race past the table falls back to the image of race 0: race 4 gives 38, race 5 gives 33.
    return race < RACES.size() ? RACES[race] : 33;
}

std::uint16_t team_image(std::uint8_t team) {
    // Team 0 has an image apart from the others; team 1 gives 115 and team 2 gives 116.
    return team == 0 ? 14 : static_cast<std::uint16_t>(114 + team);
}

// By the two low bits of a result; none for 3.
std::optional<Picture> result_picture(std::uint8_t result) {
    constexpr std::array<Picture, 3> RESULTS{{{251, 862}, {253, 876}, {252, 863}}};
    // Higher bits are ignored: a result of 6 counts as 2 and gives image 252, while 7 counts as 3
    // and gives no picture.
    const std::size_t r = result & 3u;
    if (r >= RESULTS.size()) return std::nullopt;
    return RESULTS[r];
}

// The row of the table a row element of the family from `first` on shows.
std::optional<std::size_t> player_row(std::uint16_t id, std::uint16_t first) {
    return row_of(id, first, STAT_ROWS);
}

}  // namespace

void Frontend::show_statistic(ui::endstat::EndStats stats) {
    // The screen is chosen before the move below, after which stats must no longer be relied on.
    screen = stats.economy ? screen::ECONOMY : screen::STATISTICS;
    statistics = std::move(stats);
    // Each new set of statistics starts with group A and with single players, whatever was chosen
    // the last time.
    stats_view = true;
    team_view = false;
    lobby.reset();
}

// Builds a new vector on each call, so a caller has to keep it in a local while it holds
// references to its rows. Teams are merged only on the economy screen; screen 13 ignores
// team_view.
std::vector<ui::endstat::Row> Frontend::statistic_rows() const {
    if (!statistics) return {};
    if (screen == screen::ECONOMY && team_view) return ui::endstat::by_team(statistics->rows);
    return statistics->rows;
}

// The header and the player rows; hidden past the last row.
bool Frontend::statistics_frame_show(const formats::Element& e, Shown& s) const {
    const std::uint16_t id = e.id;
    const Frame& frame = screen == screen::ECONOMY ? ECONOMY_FRAME : STATISTICS_FRAME;
    if (const auto h = std::ranges::find(frame.heads, id); h != frame.heads.end()) {
        switch (h - frame.heads.begin()) {
            case HEADING:
                label(s, text(text::STATISTICS_HEADING), CREAM);
                break;
            case GAME_LABEL:
                label(s, text(text::GAME), SAND);
                break;
            case LENGTH_LABEL:
                label(s, text(text::LENGTH), SAND);
                break;
            case TITLE:
                label(s, statistics->title, CREAM);
                s.tooltip = text::GAME;
                break;
            case LENGTH:
                label(s, ui::clock_text(statistics->tick), CREAM);
                s.tooltip = text::LENGTH;
                break;
            default:
                s.visible = false;
                break;
        }
        return true;
    }
    // The families are tried in turn until one contains the id. Element 2578 is past the names of
    // screen 13, which end at 2575, and is row 2 of the colours.
    for (const std::uint16_t first : {frame.names, frame.colours, frame.races, frame.teams, frame.results}) {
        const auto r = player_row(id, first);
        if (!r) continue;
        const std::vector<ui::endstat::Row> rows = statistic_rows();
        // Each family has eight row elements, so with three players rows 3 to 7 are hidden.
        if (*r >= rows.size()) {
            s.visible = false;
            return true;
        }
        const ui::endstat::Row& row = rows[*r];
        if (first == frame.names) {
            label(s, row.name, GOLD);
            s.tooltip = text::PLAYER;
        } else if (first == frame.colours) {
            // Only every second image is used: colour 3 gives image 6. Colour 0 gives image 0,
            // which is a real choice here and goes along with force_image.
            s.image = static_cast<std::uint16_t>(2 * row.colour);
            s.force_image = true;
        } else if (first == frame.races) {
            s.image = race_image(row.race);
        } else if (first == frame.teams) {
            s.image = team_image(row.team);
        } else if (const auto p = result_picture(row.result)) {
            // A result without a picture skips this branch: the element keeps the image it came
            // with and still counts as handled.
            s.image = p->image;
            s.tooltip = p->tooltip;
        }
        return true;
    }
    return false;
}

bool Frontend::statistics_show(const formats::Element& e, Shown& s) const {
    if (!statistics) return false;
    if (statistics_frame_show(e, s)) return true;
    namespace stats = element::statistics;
    const std::uint16_t id = e.id;
    if (id >= stats::VALUE_FIRST && id <= stats::VALUE_LAST) {
        // The ids run down one column before the next begins: 2629 is 19 past the first, which
        // gives column 2 and row 3. The last id is 47 past it, so the column never exceeds 5.
        const std::size_t column = (id - stats::VALUE_FIRST) / STAT_ROWS,
                          r = (id - stats::VALUE_FIRST) % STAT_ROWS;
        const std::vector<ui::endstat::Row> rows = statistic_rows();
        if (r >= rows.size()) {
            s.visible = false;
            return true;
        }
        // Serves both the cell and the maximum below, so the two are taken from the same group.
        const auto values = [&](const ui::endstat::Row& row) {
            return stats_view ? row.group_a() : row.group_b();
        };
        const std::uint32_t v = values(rows[r])[column];
        // Column 2 is a percentage in both groups, column 3 only in group A.
        const bool percent = column == 2 || (stats_view && column == 3);
        label(s, fmt::format("{}{}", v, percent ? "%" : ""), CREAM);
        // Only the last column of group A marks its highest value. All rows that reach it turn
        // gold, so a tie colours more than one.
        if (stats_view && column == 5) {
            std::uint32_t most = 0;
            for (const ui::endstat::Row& row : rows)
                most = std::max(most, values(row)[column]);
            if (v == most) s.color = GOLD;
        }
        return true;
    }
    if (const auto c = row_of(id, stats::COLUMN_FIRST, HEADERS_A.size())) {
        const Picture p = (stats_view ? HEADERS_A : HEADERS_B)[*c];
        s.image = p.image;
        s.tooltip = p.tooltip;
        return true;
    }
    switch (id) {
        case stats::CLOSE:
            s.tooltip = text::CLOSE;
            return true;
        case stats::GROUP_B:
            s.pressed = !stats_view;
            s.tooltip = text::SHOW_GROUP_B;
            return true;
        case stats::GROUP_A:
            s.pressed = stats_view;
            s.tooltip = text::SHOW_GROUP_A;
            return true;
        default:
            return false;
    }
}

bool Frontend::economy_show(const formats::Element& e, Shown& s) const {
    if (!statistics) return false;
    if (statistics_frame_show(e, s)) return true;
    namespace economy = element::economy;
    const std::uint16_t id = e.id;
    std::optional<std::pair<std::size_t, std::size_t>> cell;  // (good, row)
    // Goods 0 to 5 lie in one block and good 6 in a family of its own; both are reduced to one
    // pair so that the code below treats them alike. Element 2733 is 18 past the first, so good 2
    // and row 2; element 2789 is good 6 and row 2.
    if (id >= economy::VALUE_FIRST && id <= economy::VALUE_LAST)
        cell = std::pair{std::size_t(id - economy::VALUE_FIRST) / STAT_ROWS,
                         std::size_t(id - economy::VALUE_FIRST) % STAT_ROWS};
    if (const auto r = player_row(id, economy::LAST_GOOD_FIRST))
        cell = std::pair{ECONOMY_GOODS.size() - 1, *r};
    if (cell) {
        const std::vector<ui::endstat::Row> rows = statistic_rows();
        if (cell->second >= rows.size()) {
            s.visible = false;
            return true;
        }
        const std::uint32_t v = rows[cell->second].economy_goods[cell->first];
        // The maximum is taken over the rows on show, so in the team view teams are compared with
        // teams. The test for zero keeps a column of zeros cream.
        label(s, fmt::format("{}", v),
              v != 0 && v == ui::endstat::economy_max(rows, cell->first) ? GOLD : CREAM);
        return true;
    }
    // Searched rather than computed, because the seventh id, 2778, does not follow on from the
    // sixth, 2773.
    if (const auto g = std::ranges::find(ECONOMY_GOODS, id); g != ECONOMY_GOODS.end()) {
        const std::size_t c = static_cast<std::size_t>(g - ECONOMY_GOODS.begin());
        // Goods are numbered from 1, hence the v - 1 below: 42 reads the last entry, 43 would be
        // past the table. A missing goal is treated like good 0 and gets the placeholder image.
        const std::uint8_t v = statistics->economy ? (*statistics->economy)[c] : 0;
        if (v >= 1 && v <= GOOD_PICTURES.size()) {
            s.image = GOOD_PICTURES[v - 1u].image;
            s.tooltip = GOOD_PICTURES[v - 1u].tooltip;
        } else {
            s.image = NO_GOOD_IMAGE;
        }
        return true;
    }
    switch (id) {
        case economy::CLOSE:
            s.tooltip = text::CLOSE;
            return true;
        case economy::TEAMS:
            s.pressed = team_view;
            return true;
        case economy::PLAYERS:
            s.pressed = !team_view;
            return true;
        default:
            return false;
    }
}

// Both screens' commands: their control ids differ.
std::optional<FrontAction> Frontend::statistics_command(const assets::Installation&, std::uint16_t id) {
    switch (id) {
        case element::statistics::CLOSE:
        case element::economy::CLOSE:
            // The screen has to change together with the reset: without statistics both show
            // methods refuse every element.
            statistics.reset();
            screen = screen::MAIN;
            break;
        case element::statistics::GROUP_B:
            stats_view = false;
            break;
        case element::statistics::GROUP_A:
            stats_view = true;
            break;
        case element::economy::TEAMS:
            team_view = true;
            break;
        case element::economy::PLAYERS:
            team_view = false;
            break;
        default:
            break;
    }
    // These buttons change only the state of the menu, so the caller never gets an action to carry
    // out.
    return std::nullopt;
}

}  // namespace qx::front

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "qx/front/frontend.hpp"
#include "qx/ui/wrap.hpp"

namespace qx::front {

namespace {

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
constexpr std::uint16_t NO_GOOD_IMAGE = 314;

// The column headers of screen 13 with the second group shown, then with the first.
constexpr std::array<Picture, 6> HEADERS_B{
    {{240, 860}, {235, 855}, {237, 857}, {239, 859}, {236, 856}, {238, 858}}};
constexpr std::array<Picture, 6> HEADERS_A{
    {{246, 871}, {241, 866}, {243, 868}, {242, 867}, {244, 869}, {333, 2781}}};

constexpr std::array<std::uint16_t, 6> HEADS_13{2658, 2659, 2660, 2661, 2662, 2673};
constexpr std::array<std::uint16_t, 6> HEADS_22{2763, 2764, 2765, 2766, 2767, 2795};
constexpr std::array<std::uint16_t, 7> GOODS_22{2768, 2769, 2770, 2771, 2772, 2773, 2778};

std::uint16_t race_image(std::uint8_t race) {
    constexpr std::array<std::uint16_t, 5> RACES{33, 34, 32, 35, 38};
    return race < RACES.size() ? RACES[race] : 33;
}

std::uint16_t team_image(std::uint8_t team) {
    return team == 0 ? 14 : static_cast<std::uint16_t>(114 + team);
}

std::optional<Picture> result_picture(std::uint8_t result) {
    switch (result & 3u) {
        case 0:
            return Picture{251, 862};
        case 1:
            return Picture{253, 876};
        case 2:
            return Picture{252, 863};
        default:
            return std::nullopt;
    }
}

// The offset of the id in the range of eight row elements starting at `first`.
std::optional<std::size_t> row_of(std::uint16_t id, std::uint16_t first) {
    if (id < first || id >= first + 8) return std::nullopt;
    return static_cast<std::size_t>(id - first);
}

}  // namespace

void Frontend::show_statistic(ui::endstat::EndStats stats) {
    screen = stats.economy ? screen::ECONOMY : screen::STATISTICS;
    statistics = std::move(stats);
    stats_view = true;
    team_view = false;
    lobby.reset();
}

std::vector<ui::endstat::Row> Frontend::statistic_rows() const {
    if (!statistics) return {};
    if (screen == screen::ECONOMY && team_view) return ui::endstat::by_team(statistics->rows);
    return statistics->rows;
}

bool Frontend::statistics_show(const formats::Element& e, Shown& s) const {
    if (!statistics) return false;
    const std::uint16_t id = e.id;
    const bool economy = screen == screen::ECONOMY;
    // The header: the heading, two labels, the title and the game's length.
    const auto& heads = economy ? HEADS_22 : HEADS_13;
    if (const auto h = std::ranges::find(heads, id); h != heads.end()) {
        switch (h - heads.begin()) {
            case 0:
                s.text = text(875);
                s.color = CREAM;
                break;
            case 1:
                s.text = text(864);
                s.color = SAND;
                break;
            case 2:
                s.text = text(861);
                s.color = SAND;
                break;
            case 3:
                s.text = statistics->title;
                s.color = CREAM;
                s.tooltip = 864;
                break;
            case 4:
                s.text = ui::clock_text(statistics->tick);
                s.color = CREAM;
                s.tooltip = 861;
                break;
            default:
                s.visible = false;
                break;
        }
        return true;
    }
    const std::vector<ui::endstat::Row> rows = statistic_rows();
    // The row elements: name, colour, race, team and result; hidden past the last row.
    const std::uint16_t names = economy ? 2779 : 2568, colours = economy ? 2681 : 2576,
                        races = economy ? 2691 : 2586, team_ids = economy ? 2699 : 2594,
                        results = economy ? 2707 : 2602;
    for (const std::uint16_t first : {names, colours, races, team_ids, results}) {
        const auto r = row_of(id, first);
        if (!r) continue;
        if (*r >= rows.size()) {
            s.visible = false;
            return true;
        }
        const ui::endstat::Row& row = rows[*r];
        if (first == names) {
            s.text = row.name;
            s.color = GOLD;
            s.tooltip = 872;
        } else if (first == colours) {
            s.image = static_cast<std::uint16_t>(2 * row.colour);
            s.force_image = true;
        } else if (first == races) {
            s.image = race_image(row.race);
        } else if (first == team_ids) {
            s.image = team_image(row.team);
        } else if (const auto p = result_picture(row.result)) {
            s.image = p->image;
            s.tooltip = p->tooltip;
        }
        return true;
    }
    if (economy) {
        std::optional<std::pair<std::size_t, std::size_t>> cell;  // (good, row)
        if (id >= 2715 && id <= 2762)
            cell = std::pair{std::size_t(id - 2715) / 8, std::size_t(id - 2715) % 8};
        if (const auto r = row_of(id, 2787)) cell = std::pair{std::size_t{6}, *r};
        if (cell) {
            if (cell->second >= rows.size()) {
                s.visible = false;
                return true;
            }
            const std::uint32_t v = rows[cell->second].economy_goods[cell->first];
            s.text = fmt::format("{}", v);
            s.color = v != 0 && v == ui::endstat::economy_max(rows, cell->first) ? GOLD : CREAM;
            return true;
        }
        if (const auto g = std::ranges::find(GOODS_22, id); g != GOODS_22.end()) {
            const std::size_t c = static_cast<std::size_t>(g - GOODS_22.begin());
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
            case 2680:
                s.tooltip = 851;
                return true;
            case 2689:
                s.pressed = team_view;
                return true;
            case 2690:
                s.pressed = !team_view;
                return true;
            default:
                return false;
        }
    }
    if (id >= 2610 && id <= 2657) {
        const std::size_t column = (id - 2610u) / 8, r = (id - 2610u) % 8;
        if (r >= rows.size()) {
            s.visible = false;
            return true;
        }
        const auto values = [&](const ui::endstat::Row& row) {
            return stats_view ? row.group_a() : row.group_b();
        };
        const std::uint32_t v = values(rows[r])[column];
        const bool percent = column == 2 || (stats_view && column == 3);
        s.text = fmt::format("{}{}", v, percent ? "%" : "");
        s.color = CREAM;
        if (stats_view && column == 5) {
            std::uint32_t most = 0;
            for (const ui::endstat::Row& row : rows)
                most = std::max(most, values(row)[column]);
            if (v == most) s.color = GOLD;
        }
        return true;
    }
    if (id >= 2663 && id <= 2668) {
        const Picture p = (stats_view ? HEADERS_A : HEADERS_B)[id - 2663u];
        s.image = p.image;
        s.tooltip = p.tooltip;
        return true;
    }
    switch (id) {
        case 2567:
            s.tooltip = 851;
            return true;
        case 2584:
            s.pressed = !stats_view;
            s.tooltip = 854;
            return true;
        case 2585:
            s.pressed = stats_view;
            s.tooltip = 865;
            return true;
        default:
            return false;
    }
}

std::optional<FrontAction> Frontend::statistics_command(std::uint16_t id) {
    switch (id) {
        case 2567:
        case 2680:
            statistics.reset();
            screen = screen::MAIN;
            break;
        case 2584:
            stats_view = false;
            break;
        case 2585:
            stats_view = true;
            break;
        case 2689:
            team_view = true;
            break;
        case 2690:
            team_view = false;
            break;
        default:
            break;
    }
    return std::nullopt;
}

}  // namespace qx::front

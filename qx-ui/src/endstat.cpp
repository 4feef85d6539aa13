/*
 * Gathers the figures for the end of a match. collect() takes one world sample, then builds a row
 * for each player who is not closed, mixing sampled values, the player's own counters and a count
 * over the buildings, and derives the score from them. Those rows can go through by_team() to be
 * merged per team, and economy_max() gives the largest value in one economy column, over either
 * kind of list.
 */
#include "qx/ui/endstat.hpp"

#include <algorithm>
#include <string_view>

#include <fmt/format.h>

namespace qx::ui::endstat {

namespace {

constexpr std::array<std::string_view, 4> MINED{"GOOD_COAL", "GOOD_GOLDORE", "GOOD_IRONORE", "GOOD_SULFUR"};
constexpr std::array<std::string_view, 3> FOOD{"GOOD_BREAD", "GOOD_FISH", "GOOD_MEAT"};
// Building kinds counted in `kind_count`.
constexpr std::array<std::uint8_t, 3> COUNTED_KINDS{46, 47, 48};

// The produced amount of the named good; 0 for a good the rules do not know or past the list.
std::uint32_t produced(const sim::World& world, const sim::Player& player, std::string_view good) {
    const auto& names = world.rules->good_names;
    const auto it = std::ranges::find(names, good);
    if (it == names.end()) return 0;
    const auto index = static_cast<std::size_t>(it - names.begin());
    return index < player.produced.size() ? player.produced[index] : 0;
}

}  // namespace

EndStats collect(const sim::World& world, const std::vector<std::string>& names,
                 const std::vector<std::uint8_t>& colours, std::string title) {
    EndStats out;
    out.title = std::move(title);
    out.tick = world.tick;
    if (world.economy) out.economy = world.economy->first;
    const sim::Sample sample = world.sample();
    // p stays the player's slot for names, colours, strength and the sample, while closed players
    // add no row, so a row's position in out.rows can be lower than its slot.
    for (std::size_t p = 0; p < world.players.size(); ++p) {
        const sim::Player& player = world.players[p];
        if (player.closed) continue;
        const sim::Values values = p < sample.players.size() ? sample.players[p] : sim::Values{};
        Row row;
        row.name = p < names.size() && !names[p].empty() ? names[p] : fmt::format("{}", p + 1);
        row.soldiers = values.fixed[3];
        row.kills = player.kills;
        const std::uint32_t s = p < world.strength.size() ? world.strength[p] : 256;
        // A strength of 256 is 100 percent. With 384 this gives 150, while strength_extra counts
        // half of the excess: 128 / 2 * 100 / 256 + 100 = 125. At 256 or below strength_extra
        // stays at 100.
        row.strength = s * 100 / 256;
        row.strength_extra = s <= 256 ? 100 : ((s - 256) / 2) * 100 / 256 + 100;
        for (const sim::Building& b : world.buildings)
            if (b.player == p && b.done) {
                ++row.buildings;
                if (std::ranges::find(COUNTED_KINDS, b.kind) != COUNTED_KINDS.end()) ++row.kind_count;
            }
        row.veskers = values.fixed[2];
        row.land = values.fixed[0];
        for (const std::string_view good : MINED)
            row.mined += produced(world, player, good);
        for (const std::string_view good : FOOD)
            row.food += produced(world, player, good);
        row.mana_total = player.mana_total;
        if (out.economy)
            for (std::size_t c = 0; c < 7; ++c) {
                const std::size_t good = (*out.economy)[c];
                row.economy_goods[c] = good < values.goods.size() ? values.goods[good] : 0;
            }
        // Sums of 32-bit figures wrap, as the figure is defined.
        row.score =
            (row.buildings + row.mined + row.food + row.mana_total +
             2 * (row.soldiers + row.veskers + produced(world, player, "GOOD_GOLDBAR")) + 5 * row.kills) /
            10;
        // Until the game is over the result keeps its default. Afterwards 1 marks the winning
        // team's players and 2 the others; without a winner each row gets 2.
        if (world.game_over) row.result = world.winner && *world.winner == player.team ? 1 : 2;
        row.colour = p < colours.size() ? colours[p] : static_cast<std::uint8_t>(p);
        row.race = player.race;
        row.team = player.team;
        out.rows.push_back(std::move(row));
    }
    return out;
}

// Teams appear in the order of their first row. That row is copied whole and renamed; later
// members add just their economy goods, so the other figures remain those of the first member.
std::vector<Row> by_team(const std::vector<Row>& rows) {
    std::vector<Row> out;
    for (const Row& row : rows) {
        const auto it = std::ranges::find(out, row.team, &Row::team);
        if (it == out.end()) {
            out.push_back(row);
            out.back().name = fmt::format("Team {}", row.team);
        } else {
            for (std::size_t c = 0; c < 7; ++c)
                it->economy_goods[c] += row.economy_goods[c];
        }
    }
    return out;
}

std::uint32_t economy_max(const std::vector<Row>& rows, std::size_t c) {
    std::uint32_t best = 0;
    for (const Row& row : rows)
        if (c < row.economy_goods.size()) best = std::max(best, row.economy_goods[c]);
    return best;
}

}  // namespace qx::ui::endstat

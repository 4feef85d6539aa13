// The end of the game: who has lost, whether a team has won, and the economy game's end at its time limit.

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "qx/sim/world.hpp"

namespace qx::sim {

namespace {

// Building kinds that keep a player in the game: the castles count as built, the forts and towers only
// while somebody holds them.
constexpr std::array<std::uint8_t, 2> CASTLE_KINDS{50, 51};
constexpr std::array<std::uint8_t, 3> FORT_KINDS{46, 47, 48};

// The economy game's warnings: (ticks before the limit, minutes announced).
constexpr std::array<std::pair<std::uint64_t, std::uint64_t>, 3> WARNINGS{{{8450, 10}, {4225, 5}, {845, 1}}};

// More than this many of the seven goods win an economy game.
constexpr std::uint32_t GOODS_TO_WIN = 3;

bool listed(std::span<const std::uint8_t> kinds, std::uint8_t kind) {
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

// A building still under construction never counts, whatever its kind and even with soldiers
// inside. Since the soldiers are looked at afresh on each call, a fort stops counting the moment
// its list is empty and counts again once somebody moves in.
bool qualifies(const Building& b) {
    if (!b.done) return false;
    return listed(CASTLE_KINDS, b.kind) || (listed(FORT_KINDS, b.kind) && !b.soldiers.empty());
}

// One team's row in two separate tallies: game_end_check reads all_lost and leaves totals at zero,
// while economy_end sums into totals and does not read all_lost. The index into totals is the
// position in the economy's goods list, not the number of the good.
struct TeamEntry {
    std::uint8_t team = 0;
    bool all_lost = true;
    std::array<std::uint64_t, 7> totals{};
};

}  // namespace

bool World::has_qualifying_building(std::uint8_t player) const {
    return std::any_of(buildings.begin(), buildings.end(),
                       [&](const Building& b) { return b.player == player && qualifies(b); });
}

std::vector<std::uint8_t> World::in_game() const {
    std::vector<std::uint8_t> slots;
    // Slots are handed on as bytes, so the walk stops at 255; a higher index would wrap in the
    // cast and name a lower slot.
    for (std::size_t p = 0; p < players.size() && p <= 0xFF; ++p)
        if (!players[p].closed && !players[p].lost) slots.push_back(static_cast<std::uint8_t>(p));
    return slots;
}

// The guard makes a repeated call harmless: one Lost event and one removal per player, and none
// for a closed slot. The end of the game is not decided here; game_end_check has to run afterwards
// to see the new flag.
void World::player_lost(std::uint8_t player) {
    if (player >= players.size() || players[player].lost || players[player].closed) return;
    players[player].lost = true;
    game_events.push_back(game_event::Lost{player});
    // The loop just collects ids, because removing rows here would change the table being walked.
    for (const Vesker& v : veskers)
        if (v.player == player) dead.push_back(v.id);
    remove_dead();
}

void World::enemy_players_lost(std::uint8_t player) {
    if (player >= players.size()) return;
    const std::uint8_t team = players[player].team;
    for (std::size_t p = 0; p < players.size(); ++p)
        if (players[p].team != team) player_lost(static_cast<std::uint8_t>(p));
}

void World::default_player_lost_check(std::uint8_t player) {
    if (player >= players.size() || players[player].closed || players[player].lost) return;
    if (!has_qualifying_building(player)) player_lost(player);
}

// Once the game is over nothing more happens, so the end is not announced twice by this route;
// game_end_check itself has no such guard. Passing no texts keeps those set earlier.
void World::default_game_end_check(std::optional<std::pair<std::uint16_t, std::uint16_t>> texts) {
    if (game_over) return;
    if (texts) end_texts = texts;
    game_end_check();
}

void World::default_players_lost_check() {
    // Everyone without a qualifying building is listed first; the losses follow in slot order.
    std::vector<std::uint8_t> losing;
    for (const std::uint8_t p : in_game())
        if (!has_qualifying_building(p)) losing.push_back(p);
    for (const std::uint8_t p : losing)
        player_lost(p);
}

void World::game_end_check() {
    std::vector<TeamEntry> teams;
    for (const Player& p : players) {
        if (p.closed) continue;
        const auto it =
            std::find_if(teams.begin(), teams.end(), [&](const TeamEntry& e) { return e.team == p.team; });
        // The first open player seeds the flag with his own state and later teammates are combined
        // with "and", so a team stays alive while one of them is still in.
        if (it == teams.end())
            teams.push_back({p.team, p.lost, {}});
        else
            it->all_lost = it->all_lost && p.lost;
    }
    std::vector<std::uint8_t> alive;
    for (const TeamEntry& e : teams)
        if (!e.all_lost) alive.push_back(e.team);
    // At least two teams are required, or a game with a single team would be won at the first
    // check. Such a game ends through the second branch instead, once its whole team has lost.
    if (alive.size() == 1 && teams.size() >= 2) {
        game_over = true;
        winner = alive.front();
        game_events.push_back(game_event::Won{alive.front()});
        update_fog();
    } else if (alive.empty() && !teams.empty()) {
        game_over = true;
        winner.reset();
        game_events.push_back(game_event::Ended{});
        update_fog();
    }
}

void World::economy_end() {
    if (!economy) return;
    const auto& [goods, limit] = *economy;
    // The equality test announces a warning on one exact tick. The check on the limit skips
    // warnings that do not fit into a short game and keeps the unsigned subtraction from wrapping:
    // with a limit of 5000 the first is dropped and the others come at ticks 775 and 4155.
    for (const auto& [before, minutes] : WARNINGS)
        if (limit > before && tick == limit - before) game_events.push_back(game_event::EndsIn{minutes});
    if (tick < limit) return;

    const Sample now = sample();
    std::vector<TeamEntry> teams;
    for (std::size_t p = 0; p < players.size(); ++p) {
        const Player& player = players[p];
        if (player.closed || player.lost) continue;
        auto it = std::find_if(teams.begin(), teams.end(),
                               [&](const TeamEntry& e) { return e.team == player.team; });
        if (it == teams.end()) it = teams.insert(teams.end(), TeamEntry{player.team, false, {}});
        const std::vector<std::uint32_t>& held = now.players[p].goods;
        for (std::size_t k = 0; k < goods.size(); ++k)
            if (goods[k] < held.size()) it->totals[k] += held[goods[k]];
    }
    std::vector<std::uint32_t> won(teams.size(), 0);
    for (std::size_t k = 0; k < goods.size(); ++k) {
        std::uint64_t most = 0;
        for (const TeamEntry& e : teams)
            most = std::max(most, e.totals[k]);
        // A good nobody holds is no point for anyone; without this a lone remaining team would win
        // it with zero.
        if (most == 0) continue;
        const auto holders = std::count_if(teams.begin(), teams.end(),
                                           [&](const TeamEntry& e) { return e.totals[k] == most; });
        // A tie for the most gives the good to no team: totals of 40, 40 and 10 have two holders
        // and are passed over.
        if (holders != 1) continue;
        for (std::size_t t = 0; t < teams.size(); ++t)
            if (teams[t].totals[k] == most) ++won[t];
    }
    winner.reset();
    // Winning takes at least four of the seven goods, which two teams cannot both reach, so the
    // first hit is the only one and the order of teams does not matter.
    for (std::size_t t = 0; t < teams.size(); ++t) {
        if (won[t] > GOODS_TO_WIN) {
            winner = teams[t].team;
            break;
        }
    }
    game_over = true;
    if (winner)
        game_events.push_back(game_event::Won{*winner});
    else
        game_events.push_back(game_event::Ended{});
    update_fog();
}

}  // namespace qx::sim

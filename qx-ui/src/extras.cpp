#include "qx/ui/extras.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace qx::ui::extras {

namespace {

constexpr std::size_t MAX_ROWS = 8;
constexpr std::uint16_t TOGGLE_FIRST = 579, ALL = 587, ALLIES = 588, ENEMIES = 589;

}  // namespace

void Extras::update_rows(const sim::World& world, std::uint8_t local,
                         const std::vector<std::uint8_t>& colours) {
    const std::size_t n = std::min(world.players.size(), MAX_ROWS);
    const std::optional<std::uint8_t> local_team =
        local < world.players.size() ? std::optional{world.players[local].team} : std::nullopt;
    rows.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const sim::Player& p = world.players[i];
        Row& row = rows[i];
        row.slot = static_cast<std::uint8_t>(i);
        row.name = i < names.size() && !names[i].empty() ? names[i] : fmt::format("Spieler {}", i + 1);
        row.state = p.closed ? 2 : (i == local || (network && !p.ai)) ? 0 : 1;
        // Only players who can receive a chat line can be chosen as recipients.
        row.excluded = row.state != 0;
        row.rival = !local_team || p.team != *local_team;
        row.colour = i < colours.size() ? colours[i] : static_cast<std::uint8_t>(i);
    }
}

bool Extras::chat_click(std::uint16_t control, std::uint8_t local) {
    const auto receives = [&](std::size_t k) { return k != local && k < rows.size() && rows[k].state == 0; };
    if (control >= TOGGLE_FIRST && control < TOGGLE_FIRST + MAX_ROWS) {
        const std::size_t k = control - TOGGLE_FIRST;
        if (!receives(k)) return false;
        recipients ^= 1u << k;
        return true;
    }
    if (control != ALL && control != ALLIES && control != ENEMIES) return false;
    std::uint32_t chosen = 0;
    bool any = false;
    for (std::size_t k = 0; k < rows.size(); ++k) {
        if (!receives(k)) continue;
        any = true;
        if (control == ALL || (control == ALLIES) == !rows[k].rival) chosen |= 1u << k;
    }
    if (!any) return false;
    recipients = chosen;
    return true;
}

}  // namespace qx::ui::extras

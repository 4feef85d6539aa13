#pragma once

// A whole game of computer players on the test kit's four-player world, watched as a player would watch it:
// every construction site from its placement to its end (finished, given up by its player, or lost to an
// enemy), how long each waited, and what became of the attacks. The scenario test checks the record; the
// benchmark of the same name and the table program beside it (bench/ai_whole_table_main.cpp) play the same
// game.

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "qx/sim/world.hpp"
#include "qx/testkit/ai_world.hpp"

namespace qx::sim::testing::ai {

inline constexpr std::uint64_t WHOLE_GAME_TICKS = 100000;

// The world's seed when none is named. The game is chaotic: any change to a rule plays it out differently.
inline constexpr std::uint64_t WHOLE_GAME_SEED = 3;

// The four players' castles on the 256 x 256 map, one of each light tribe and a fourth of the first.
inline World four_player_world(std::uint64_t seed = WHOLE_GAME_SEED) {
    using grid::Pos;
    return testkit::ai_kit::ai_world({.side = 256,
                                      .castles = {Pos{64, 64}, Pos{192, 64}, Pos{64, 192}, Pos{192, 192}},
                                      .rich_stone = true},
                                     {0, 1, 2, 0}, seed);
}

struct WholeGame {
    struct Sent {
        std::uint8_t attacker = 0;
        std::uint8_t enemy = 0;
        std::uint32_t target = 0;
        std::uint64_t tick = 0;
        std::int64_t attacker_soldiers = 0;
        std::int64_t enemy_soldiers = 0;
        bool taken = false;
        bool strong() const { return attacker_soldiers >= 2 * enemy_soldiers; }
    };
    enum class End : std::uint8_t { Open, Finished, GivenUp, Lost };
    // What a site showed at a look: per material (boards, stone, gold) needed, delivered and on the way, the
    // builders and diggers at work, the levelling left, its state and the work done.
    struct Look {
        std::array<std::uint8_t, 3> needed{};
        std::array<std::uint8_t, 3> delivered{};
        std::array<std::uint8_t, 3> incoming{};
        std::uint8_t builders = 0;
        std::uint8_t diggers = 0;
        std::uint32_t dig_left = 0;
        std::uint8_t state = 0;
        std::uint32_t work = 0;
        bool operator==(const Look&) const = default;
    };
    // A construction site: placed at a tick, ended at another (0 while open). Given up: removed while its
    // cell was still its player's land; lost: taken with the land or the building by another player. What it
    // waited for: the longest stretch it stood without any change, from when, and what it showed meanwhile.
    struct Site {
        std::uint32_t id = 0;
        std::uint8_t player = 0;
        std::uint8_t kind = 0;
        grid::Pos pos{};
        std::uint64_t placed = 0;
        std::uint64_t ended = 0;
        End end = End::Open;
        Look now{};
        std::uint64_t changed = 0;
        std::uint64_t still = 0;
        std::uint64_t still_from = 0;
        Look still_look{};
    };
    struct Player {
        std::uint32_t placed = 0;
        std::uint32_t finished = 0;
        std::uint32_t given_up = 0;
        std::uint32_t lost = 0;
        // The longest a site waited from its placement to its finish; a site still open at the end counts
        // until the end. Given-up and lost sites do not count here: they count as such.
        std::uint64_t longest_wait = 0;
        std::optional<std::size_t> longest{};  // that site, in `sites`
        std::uint32_t attacks = 0;
        std::uint32_t taken = 0;
        std::uint32_t buildings = 0;  // at the end, sites included
        bool beaten = false;          // no castle and no manned fort at the end
    };
    std::uint64_t ticks = 0;
    std::vector<Site> sites;
    std::vector<Player> players;
    std::vector<Sent> sent;
    // Buildings that went over to a player while its attack was under way.
    std::size_t conquered = 0;

    std::size_t taken_strong() const {
        return static_cast<std::size_t>(
            std::count_if(sent.begin(), sent.end(), [](const Sent& s) { return s.taken && s.strong(); }));
    }

    static std::string site_text(const Site& s, std::uint64_t end_tick) {
        const auto three = [](const std::array<std::uint8_t, 3>& a) {
            return std::to_string(a[0]) + "/" + std::to_string(a[1]) + "/" + std::to_string(a[2]);
        };
        const char* how = s.end == End::Finished  ? "finished"
                          : s.end == End::GivenUp ? "given up"
                          : s.end == End::Lost    ? "lost"
                                                  : "open";
        const Look& l = s.still_look;
        return "site " + std::to_string(s.id) + " kind " + std::to_string(s.kind) + " at " +
               std::to_string(s.pos.x) + "," + std::to_string(s.pos.y) + " placed " +
               std::to_string(s.placed) + ", " + how + " " +
               std::to_string(s.end == End::Open ? end_tick : s.ended) + "; stood still " +
               std::to_string(s.still) + " ticks from " + std::to_string(s.still_from) + " with needed " +
               three(l.needed) + ", delivered " + three(l.delivered) + ", on the way " + three(l.incoming) +
               ", builders " + std::to_string(l.builders) + ", diggers " + std::to_string(l.diggers) +
               ", levelling left " + std::to_string(l.dig_left) + ", state " + std::to_string(l.state) +
               ", work " + std::to_string(l.work);
    }

    std::string text() const {
        std::string out;
        for (std::size_t p = 0; p < players.size(); ++p) {
            const Player& r = players[p];
            out += "player " + std::to_string(p) + (r.beaten ? " (beaten)" : "") + ": " +
                   std::to_string(r.placed) + " sites placed, " + std::to_string(r.finished) + " finished, " +
                   std::to_string(r.given_up) + " given up, " + std::to_string(r.lost) +
                   " lost; longest wait " + std::to_string(r.longest_wait) + "; " +
                   std::to_string(r.attacks) + " attacks, " + std::to_string(r.taken) + " taken; " +
                   std::to_string(r.buildings) + " buildings\n";
            if (r.longest) out += "  " + site_text(sites[*r.longest], ticks) + "\n";
        }
        for (const Sent& s : sent)
            out += "attack at " + std::to_string(s.tick) + ": " + std::to_string(s.attacker) + " (" +
                   std::to_string(s.attacker_soldiers) + " soldiers) on " + std::to_string(s.enemy) + " (" +
                   std::to_string(s.enemy_soldiers) + ")" + (s.taken ? ", taken" : "") + "\n";
        out += "buildings taken during attacks: " + std::to_string(conquered) + "\n";
        return out;
    }
};

// Plays the world for `ticks` ticks and records what `WholeGame` holds, looking at every tick: a site that
// is placed and given up between two looks would otherwise go unseen.
inline WholeGame play_whole_game(World& w, std::uint64_t ticks = WHOLE_GAME_TICKS) {
    using End = WholeGame::End;
    const std::size_t n = w.players.size();
    WholeGame g;
    g.players.assign(n, {});
    const auto soldiers = [&](std::uint8_t p) {
        return std::count_if(w.veskers.begin(), w.veskers.end(), [&](const Vesker& v) {
            return v.player == p && w.rules->soldier[v.kind] && !w.is_dead(v.id);
        });
    };
    const auto note = [](WholeGame::Site& s, const Building& b, std::uint64_t t) {
        WholeGame::Look l;
        if (b.site)
            l = {.needed = b.site->needed,
                 .delivered = b.site->delivered,
                 .incoming = b.site->incoming,
                 .builders = b.site->builders,
                 .diggers = b.site->diggers,
                 .dig_left = b.site->dig_left,
                 .state = b.site->state,
                 .work = b.site->work};
        if (l != s.now) {
            s.now = l;
            s.changed = t;
        }
        if (t - s.changed > s.still || s.still_from == 0) {
            s.still = t - s.changed;
            s.still_from = s.changed;
            s.still_look = s.now;
        }
    };
    std::unordered_map<std::uint32_t, std::uint8_t> owner;
    std::vector<std::size_t> open;
    for (std::uint64_t t = 1; t <= ticks; ++t) {
        w.step();
        for (const Building& b : w.buildings) {
            auto [it, fresh] = owner.try_emplace(b.id, b.player);
            if (fresh) {
                // The world's own buildings at the start are no sites anyone placed.
                if (!b.done && b.player < n) {
                    WholeGame::Site s{.id = b.id,
                                      .player = b.player,
                                      .kind = b.kind,
                                      .pos = b.pos,
                                      .placed = t,
                                      .changed = t};
                    note(s, b, t);
                    open.push_back(g.sites.size());
                    g.sites.push_back(s);
                }
                continue;
            }
            if (it->second == b.player) continue;
            if (b.player < w.ai_players.size() && w.ai_players[b.player].attack) ++g.conquered;
            it->second = b.player;
        }
        std::erase_if(open, [&](std::size_t i) {
            WholeGame::Site& s = g.sites[i];
            const Building* b = w.building(s.id);
            if (b && b->player == s.player && !b->done) {
                note(s, *b, t);
                return false;
            }
            s.ended = t;
            if (b && b->player == s.player) {
                s.end = End::Finished;
            } else {
                const std::uint8_t land = w.territory[w.grid.index(s.pos)];
                s.end = !b && land == s.player ? End::GivenUp : End::Lost;
            }
            return true;
        });
        for (std::uint8_t p = 0; p < w.ai_players.size(); ++p)
            if (const auto& a = w.ai_players[p].attack;
                a && std::none_of(g.sent.begin(), g.sent.end(), [&](const WholeGame::Sent& s) {
                    return s.attacker == p && s.target == a->target;
                }))
                g.sent.push_back({.attacker = p,
                                  .enemy = a->enemy,
                                  .target = a->target,
                                  .tick = t,
                                  .attacker_soldiers = soldiers(p),
                                  .enemy_soldiers = soldiers(a->enemy),
                                  .taken = false});
        for (WholeGame::Sent& s : g.sent)
            if (const Building* b = s.taken ? nullptr : w.building(s.target); b && b->player == s.attacker)
                s.taken = true;
    }
    g.ticks = ticks;
    for (std::size_t i = 0; i < g.sites.size(); ++i) {
        const WholeGame::Site& s = g.sites[i];
        WholeGame::Player& r = g.players[s.player];
        ++r.placed;
        r.finished += s.end == End::Finished;
        r.given_up += s.end == End::GivenUp;
        r.lost += s.end == End::Lost;
        if (s.end != End::Finished && s.end != End::Open) continue;
        const std::uint64_t wait = (s.end == End::Open ? ticks : s.ended) - s.placed;
        if (wait > r.longest_wait || !r.longest) {
            r.longest_wait = wait;
            r.longest = i;
        }
    }
    for (const WholeGame::Sent& s : g.sent) {
        ++g.players[s.attacker].attacks;
        g.players[s.attacker].taken += s.taken;
    }
    for (const Building& b : w.buildings)
        if (b.player < n) ++g.players[b.player].buildings;
    // Beaten as the game's own end check sees it: no castle and no manned fort left.
    for (std::size_t p = 0; p < n; ++p)
        g.players[p].beaten = w.players[p].lost || !w.has_qualifying_building(static_cast<std::uint8_t>(p));
    return g;
}

}  // namespace qx::sim::testing::ai

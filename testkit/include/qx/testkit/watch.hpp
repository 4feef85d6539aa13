#pragma once

// A watch over a running game that sees a world standing still, as a player would: every construction
// site from its placement to its end (finished, given up by its player, or lost to an enemy) and how long
// it waited; every unit on an errand and the longest span in which its errand made no progress (the same
// errand, the same few cells: pacing counts); every computer player and the longest span in which it placed
// nothing while it had free land and material; and what became of the attacks. Any game can run it: it
// only reads the world, after each tick, so the watched game plays exactly as an unwatched one.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "qx/sim/world.hpp"

namespace qx::testkit::watch {

// What a player expects of a settlement game: no unit stalls longer while a way to its goal exists, no site
// waits longer from its placement to its finish, and no computer player places nothing for longer while it
// has free land and the material of a building that fits on it.
struct Bounds {
    std::uint64_t unit_stall = 5000;
    std::uint64_t site_wait = 20000;
    std::uint64_t computer_idle = 20000;
};

struct Options {
    // Ticks at which each player's buildings are counted (all, and finished ones).
    std::vector<std::uint64_t> checkpoints{};
    // How often the units are looked at. A unit walks at most a few cells in that time, so one that leaves
    // its few cells and comes back is still seen leaving them.
    std::uint64_t unit_every = 20;
    // How often the computer players' land and material are looked at, while they place nothing.
    std::uint64_t computer_every = 500;
};

struct Record {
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
        sim::grid::Pos pos{};
        std::uint64_t placed = 0;
        std::uint64_t ended = 0;
        End end = End::Open;
        Look now{};
        std::uint64_t changed = 0;
        std::uint64_t still = 0;
        std::uint64_t still_from = 0;
        Look still_look{};
    };
    // A unit whose errand made no progress: from when, for how long, where, and the errand.
    struct Stall {
        std::uint32_t unit = 0;
        std::uint8_t kind = 0;
        std::uint64_t from = 0;
        std::uint64_t ticks = 0;
        sim::grid::Pos at{};
        std::string errand;
    };
    // A player's buildings at a checkpoint: all of them (sites included, as the game's summary counts
    // them) and the finished ones.
    struct Count {
        std::uint64_t tick = 0;
        std::uint32_t all = 0;
        std::uint32_t finished = 0;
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
        // The longest stall of any of the player's units while a way to its goal existed.
        std::optional<Stall> stall{};
        // A computer player: the longest span in which it placed nothing while it had free land and
        // material, and its start.
        bool computer = false;
        std::uint64_t longest_idle = 0;
        std::uint64_t idle_from = 0;
        std::vector<Count> counts{};
    };
    std::uint64_t ticks = 0;
    std::vector<Site> sites;
    std::vector<Player> players;
    std::vector<Sent> sent;
    // Buildings that went over to a player while its attack was under way.
    std::size_t conquered = 0;

    std::size_t taken_strong() const;
    std::uint64_t longest_stall(std::size_t player) const {
        return players[player].stall ? players[player].stall->ticks : 0;
    }
    static std::string site_text(const Site& s, std::uint64_t end_tick);
    static std::string stall_text(const Stall& s);
    std::string text() const;
    // One line per bound the game broke; none when it kept them all.
    std::vector<std::string> breaches(const Bounds& bounds = {}) const;
};

class Watch {
  public:
    explicit Watch(const sim::World& w, Options options = {});
    // Looks at the world after a tick.
    void look(const sim::World& w);
    // The record of the game up to the world's present tick.
    Record record(const sim::World& w) const;

  private:
    struct Unit {
        std::uint64_t from = 0;
        sim::grid::Pos anchor{};
        // The errands (task and load) seen since `from`: one of them again is no progress.
        std::vector<std::pair<sim::Task, std::optional<std::uint8_t>>> errands;
        // The state of the site the errand serves, when it serves one.
        std::optional<std::array<std::uint32_t, 5>> site{};
        std::uint64_t seen = 0;
    };
    void look_at_units(const sim::World& w);
    void look_at_computers(const sim::World& w);
    void note_stall(std::uint8_t player, const sim::Vesker& v, const Unit& u, std::uint64_t now);

    Options options_;
    Record g_;
    std::uint32_t next_id_ = 0;
    std::unordered_map<std::uint32_t, std::uint8_t> owner_;
    std::vector<std::size_t> open_;
    std::unordered_map<std::uint32_t, Unit> units_;
    // Per player: the tick of its last site, and since when it has placed nothing with land and material.
    std::vector<std::uint64_t> last_placed_;
    std::vector<std::uint64_t> idle_since_;
    std::uint64_t computer_look_ = 0;
    std::size_t next_checkpoint_ = 0;
};

// Plays the world for `ticks` ticks under a watch that looks after every tick.
Record play(sim::World& w, std::uint64_t ticks, const Options& options = {});

}  // namespace qx::testkit::watch

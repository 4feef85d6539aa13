// What a loaded world's units are about to do: the cells of their tasks and routes, the computer players'
// targets, the fliers, and the lengths of the tables the rules index by cell or block.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "load_checks.hpp"
#include "qx/sim/world.hpp"

namespace qx::sim {

namespace {

// Carries the map's side through the checks below. They ask on_map first and build the text with
// off_map only once a cell has failed, so a sound world costs no formatting of these messages.
class Cells {
  public:
    explicit Cells(std::size_t side) : side_(side) {}

    // Both limits are exclusive, so on a map of side 0 no cell passes.
    bool on_map(grid::Pos p) const { return p.x < side_ && p.y < side_; }
    std::string off_map(std::string_view where, grid::Pos p) const {
        return fmt::format("`{}` ({}, {}) lies outside the map of side {}", where, p.x, p.y, side_);
    }
    // The first point of the route off the map.
    std::optional<std::string> route(std::string_view where, const std::optional<Route>& r) const {
        // A missing route passes, and so does one without points.
        if (!r) return std::nullopt;
        for (const grid::Pos p : r->points)
            if (!on_map(p)) return off_map(where, p);
        return std::nullopt;
    }

  private:
    std::size_t side_;
};

// The cells a task holds, by field name.
std::vector<std::pair<std::string_view, grid::Pos>> task_cells(const Task& task) {
    // The branches are chosen at compile time, so each may name fields that only its own task type
    // has. A type without a branch yields an empty list and passes, which means a new task that
    // holds a cell needs a branch here or its cell goes unchecked.
    return std::visit(
        [](const auto& t) -> std::vector<std::pair<std::string_view, grid::Pos>> {
            using T = std::decay_t<decltype(t)>;
            if constexpr (std::is_same_v<T, task::Dig>) return {{"cell", t.cell}};
            if constexpr (std::is_same_v<T, task::Go>) return {{"to", t.to}};
            // These three types share their field names; the centre stands first, so it is the one
            // reported when both cells are off the map.
            if constexpr (std::is_same_v<T, task::Explore> || std::is_same_v<T, task::Heal> ||
                          std::is_same_v<T, task::Seed>)
                return {{"center", t.center}, {"cell", t.cell}};
            if constexpr (std::is_same_v<T, task::Fight>) return {{"guard", t.guard}};
            if constexpr (std::is_same_v<T, task::Cast>) return {{"at", t.at}};
            return {};
        },
        static_cast<const Task::variant&>(task));
}

std::optional<std::string> vesker_breach(const Cells& c, std::size_t i, const Vesker& v) {
    for (const auto& [field, p] : task_cells(v.task))
        if (!c.on_map(p)) return c.off_map(fmt::format("veskers[{}].task.{}", i, field), p);
    // Both positions are optional and an unset one is skipped. Pairing each with its name lets one
    // loop serve both.
    for (const auto& [field, p] : {std::pair{"order_at", v.order_at}, std::pair{"group_last", v.group_last}})
        if (p && !c.on_map(*p)) return c.off_map(fmt::format("veskers[{}].{}", i, field), *p);
    return c.route(fmt::format("veskers[{}].route", i), v.route);
}

// Vehicles aboard ferries too, without recursion: the reader bounds the depth, not this walk.
std::optional<std::string> vehicle_breach(const Cells& c, const std::vector<Vehicle>& top) {
    // The vehicles still to be checked, each with the path that names it in a message. The
    // pointers lead into the world's own lists, which must not change during the walk.
    std::vector<std::pair<std::string, const Vehicle*>> open;
    // Pushed from last to first because the walk takes from the end: of three vehicles, number 0
    // is checked first. The test reads i before lowering it, so three entries give 2, 1, 0 and an
    // empty list gives no pass at all.
    for (std::size_t i = top.size(); i-- > 0;)
        open.emplace_back(fmt::format("vehicles[{}]", i), &top[i]);
    while (!open.empty()) {
        // Moved out into locals before the pop destroys the entry; the pushes below may also
        // reallocate `open`, so a reference into it would not do.
        auto [name, v] = std::move(open.back());
        open.pop_back();
        if (v->home && !c.on_map(*v->home)) return c.off_map(name + ".home", *v->home);
        if (auto bad = c.route(name + ".route", v->route)) return bad;
        // Cargo lands on top of the stack, so a ferry's whole load is checked before the next
        // vehicle: vehicles[0].cargo[0] comes ahead of vehicles[1].
        for (std::size_t k = v->cargo.size(); k-- > 0;)
            open.emplace_back(fmt::format("{}.cargo[{}]", name, k), &v->cargo[k]);
    }
    return std::nullopt;
}

std::optional<std::string> computer_breach(const Cells& c, const std::vector<AiPlayer>& players) {
    for (std::size_t i = 0; i < players.size(); ++i) {
        const AiPlayer& a = players[i];
        const auto at = [&](std::string_view field) { return fmt::format("ai_players[{}].{}", i, field); };
        if (a.attack && !c.on_map(a.attack->at)) return c.off_map(at("attack.at"), a.attack->at);
        // The target is a pair, and only its first half is a cell.
        if (a.specialists.target && !c.on_map(a.specialists.target->first))
            return c.off_map(at("specialists.target"), a.specialists.target->first);
        for (const auto& [id, p] : a.squads.vanishing)
            if (!c.on_map(p)) return c.off_map(at("squads.vanishing"), p);
        // Attack states differ in their fields; the requires test picks those with a member `at`
        // when compiling. A new state with that member is covered without a change here, but a
        // cell under another name would not be.
        const std::optional<grid::Pos> dark = std::visit(
            [](const auto& s) -> std::optional<grid::Pos> {
                if constexpr (requires { s.at; })
                    return s.at;
                else
                    return std::nullopt;
            },
            static_cast<const DarkAttack::variant&>(a.dark.attack));
        if (dark && !c.on_map(*dark)) return c.off_map(at("dark.attack.at"), *dark);
    }
    return std::nullopt;
}

// Computer players plan at most about an hour of game time ahead (plus chance); a timer further off than
// this would silence the player for the rest of the game.
constexpr std::uint64_t AI_TIMER_REACH = std::uint64_t{1} << 24;

// The computer players' unit lists name units of their own (a vesker of another player or a future id
// would be ordered about as theirs), and those they send to fight are fighters; their timers lie within
// reach of the saved tick.
std::optional<std::string> computer_unit_breach(const World& w) {
    // Held at UINT64_MAX where the sum would wrap round to a small number and make ordinary timers
    // look too far off. Otherwise it is a plain sum: tick 1000 gives 1000 + 16777216 = 16778216.
    const auto reach = w.tick > UINT64_MAX - AI_TIMER_REACH ? UINT64_MAX : w.tick + AI_TIMER_REACH;
    for (std::size_t i = 0; i < w.ai_players.size(); ++i) {
        const AiPlayer& a = w.ai_players[i];
        const auto at = [&](std::string_view field) { return fmt::format("ai_players[{}].{}", i, field); };
        // An id no unit has had yet, or a vesker of someone else; fighters also of a kind that fights.
        const auto unit = [&](std::string_view field, std::uint32_t id,
                              bool fighter) -> std::optional<std::string> {
            // The limit is exclusive: with `next_id` 50, id 49 may be looked up and id 50 is
            // refused.
            if (id >= w.next_id)
                return fmt::format("`{}` names unit {}, which is not below `next_id` {}", at(field), id,
                                   w.next_id);
            const Vesker* v = w.vesker(id);
            if (!v) return std::nullopt;  // gone since; the player drops it at its next turn
            // The owner is compared with the index in ai_players, so that list must run in step
            // with the player numbers.
            if (v->player != i)
                return fmt::format("`{}` names vesker {} of player {}, not its own", at(field), id,
                                   v->player);
            // Needs the rules, and is passed over without them. A kind counts as a fighter if the
            // soldier table marks it or if it is the priest kind. A priest_kind of 0 means there
            // is none, so kind 0 cannot pass merely by being equal to it.
            if (fighter && w.rules && !w.rules->soldier[v->kind] &&
                !(w.rules->priest_kind != 0 && v->kind == w.rules->priest_kind))
                return fmt::format("`{}` names vesker {} of kind {}, which does not fight", at(field), id,
                                   v->kind);
            return std::nullopt;
        };
        const auto units = [&](std::string_view field, const std::vector<std::uint32_t>& ids,
                               bool fighter) -> std::optional<std::string> {
            for (const std::uint32_t id : ids)
                if (auto bad = unit(field, id, fighter)) return bad;
            return std::nullopt;
        };
        const auto timer = [&](std::string_view field, std::uint64_t t) -> std::optional<std::string> {
            // Only the far side is limited: a timer already past, or 0, is accepted, and so is one
            // exactly at the reach.
            if (t <= reach) return std::nullopt;
            return fmt::format("`{}` {} lies more than {} ticks after tick {}", at(field), t, AI_TIMER_REACH,
                               w.tick);
        };

        for (const Squad& q : a.squads.squads) {
            // Members must be of a fighting kind, whereas the priests listed next need only belong
            // to the player.
            if (auto bad = units("squads.squads.members", q.members, true)) return bad;
            if (auto bad = units("squads.squads.priests", q.priests, false)) return bad;
            if (auto bad = timer("squads.squads.next_cast", q.next_cast)) return bad;
        }
        if (auto bad = units("squads.global", a.squads.global, true)) return bad;
        if (a.attack) {
            if (auto bad = units("attack.soldiers", a.attack->soldiers, true)) return bad;
            if (auto bad = timer("attack.until", a.attack->until)) return bad;
        }
        // The key is the player's own unit and is tested as a fighter; the value beside it is not
        // tested here.
        for (const auto& [id, hunted] : a.intruders.defenders)
            if (auto bad = unit("intruders.defenders", id, true)) return bad;
        for (const auto& [id, when] : a.specialists.geologists)
            if (auto bad = unit("specialists.geologists", id, false)) return bad;
        // In this list and in dark.woke only the time is tested, not the key it is stored under.
        for (const auto& [kind, until] : a.waiting)
            if (auto bad = timer("waiting", until)) return bad;
        for (const auto& [id, until] : a.dark.woke)
            if (auto bad = timer("dark.woke", until)) return bad;
        // Timers held as single fields, each with the name its message shows. The table is written
        // by hand, so a new timer is bounded only once it is added here.
        const std::pair<std::string_view, std::uint64_t> timers[] = {
            {"next_eco", a.next_eco},
            {"next_army", a.next_army},
            {"next_attack", a.next_attack},
            {"next_recruit", a.next_recruit},
            {"specialists.next", a.specialists.next},
            {"intruders.next", a.intruders.next},
            {"squads.next", a.squads.next},
            {"dark.next_farm", a.dark.next_farm},
            {"dark.next_agents", a.dark.next_agents},
            {"dark.next_hall", a.dark.next_hall},
            {"dark.next_check", a.dark.next_check},
        };
        for (const auto& [field, t] : timers)
            if (auto bad = timer(field, t)) return bad;
        const std::optional<std::string> dark = std::visit(
            [&](const auto& s) -> std::optional<std::string> {
                // A state may have units, a timer, both or neither; the units are tested first,
                // and a state with neither passes.
                if constexpr (requires { s.units; })
                    if (auto bad = units("dark.attack.units", s.units, false)) return bad;
                if constexpr (requires { s.until; }) return timer("dark.attack.until", s.until);
                return std::nullopt;
            },
            static_cast<const DarkAttack::variant&>(a.dark.attack));
        if (dark) return dark;
    }
    return std::nullopt;
}

}  // namespace

// Runs the checks of this source in a fixed order and stops at the first breach, so a world with
// several is reported one at a time.
std::optional<std::string> task_breach(const World& w) {
    const std::size_t side = w.grid.size;
    const Cells c(side);
    for (std::size_t i = 0; i < w.veskers.size(); ++i)
        if (auto bad = vesker_breach(c, i, w.veskers[i])) return bad;
    for (std::size_t i = 0; i < w.buildings.size(); ++i) {
        const std::vector<Pile>& piles = w.buildings[i].piles;
        for (std::size_t k = 0; k < piles.size(); ++k)
            if (!c.on_map(piles[k].cell))
                return c.off_map(fmt::format("buildings[{}].piles[{}].cell", i, k), piles[k].cell);
    }
    if (auto bad = vehicle_breach(c, w.vehicles)) return bad;
    if (auto bad = computer_breach(c, w.ai_players)) return bad;
    if (auto bad = computer_unit_breach(w)) return bad;
    // The message names the table only, not the entry.
    for (const auto& [id, p] : w.vanishing)
        if (!c.on_map(p)) return c.off_map("vanishing", p);
    for (std::size_t i = 0; i < w.fliers.list.size(); ++i) {
        const Flier& f = w.fliers.list[i];
        if (!c.on_map(f.from)) return c.off_map(fmt::format("fliers.list[{}].from", i), f.from);
        if (!c.on_map(f.pos)) return c.off_map(fmt::format("fliers.list[{}].pos", i), f.pos);
    }

    // The unit grid is empty until the first fighting pass sizes it in blocks of 16 cells a side.
    const std::uint64_t per_row = w.units.per_row.value;
    // Rounds up, so a partly filled block at the edge counts: side 96 gives 6 blocks a row and
    // side 100 gives 7.
    const std::uint64_t fitting = (std::uint64_t{side} + 15) / 16;
    // A width of 0 is the grid not yet sized and passes; anything else must match the map exactly.
    if (per_row != 0 && per_row != fitting)
        return fmt::format("`units.per_row` {} does not fit the map of side {} ({} blocks a row)", per_row,
                           side, fitting);
    // Covers both cases: a width of 0 demands an empty list, and a width of 7 demands 49 blocks.
    // Since the test above has already tied the width to the map, the square stays within the
    // map's own measure.
    if (w.units.blocks.size() != per_row * per_row)
        return fmt::format("`units.blocks` holds {} blocks, {} a row make {}", w.units.blocks.size(), per_row,
                           per_row * per_row);

    for (std::size_t i = 0; i < w.script_events.size(); ++i) {
        const script::ScriptEvent& e = w.script_events[i];
        // A count equal to the size of the array passes; a larger one would take a loop over the
        // first argc arguments past its end.
        if (e.argc > e.args.size())
            return fmt::format("`script_events[{}].argc` {} exceeds the {} arguments", i, e.argc,
                               e.args.size());
    }
    return std::nullopt;
}

}  // namespace qx::sim

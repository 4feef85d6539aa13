/*
 * Turns the run's options into changes of the world, partly as direct edits and partly as commands
 * submitted for the next step. setup_steps comes first and returns the ids of a cart and a ferry,
 * which tick_steps and after_ticks need later. The order inside it matters: buildings and units
 * are added before the orders that look them up by cell. The remaining functions act on the world
 * after the ticks, through the scene's selection or on its buildings. An error ends the work at
 * once, and changes already made are not undone.
 */
#include "qx/game/automation_steps.hpp"

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "qx/sim/save/codec.hpp"
#include "qx/ui/army.hpp"
#include "qx/ui/cargo.hpp"

namespace qx::game::automation {

namespace {

using render::scene::MapScene;
namespace cmd = sim::command;

// Player 1, the local player of every run.
constexpr std::uint8_t ME = 0;
// The reaches are inclusive distances in cells, so a vehicle exactly 2 cells away still counts.
constexpr std::uint32_t VEHICLE_REACH = 2;
constexpr std::uint32_t MARK_REACH = 4;
constexpr std::uint32_t BOARD_REACH = 12;
constexpr std::uint8_t SPACE_EVENT = 7;
// Compared with the world's tick before each step. A world starting at tick 0 reaches it in its
// 41st step, so 40 ticks are too few, and a save already past tick 40 does not meet it at all.
constexpr std::uint64_t CONVERT_TICK = 40;

// Returns the bare error wrapper, which converts to a Result of whatever type the calling function
// returns.
std::unexpected<Error> fail(std::string text) {
    return std::unexpected(Error::msg(std::move(text)));
}

// A report line; standard output when no log is given.
void print(const Log& out, std::string_view line) {
    if (out)
        out(fmt::format("{}\n", line));
    else
        fmt::print("{}\n", line);
}

// Hands out the id and not the pointer, because the commands name buildings by id and a pointer
// into the world could go stale when buildings are added.
Result<std::uint32_t> building_id_at(const sim::World& world, sim::Pos cell) {
    if (const sim::Building* b = world.building_at(cell.x, cell.y)) return b->id;
    return fail(fmt::format("no building at {},{}", cell.x, cell.y));
}

template <class Kind>
Result<std::uint8_t> kind_of(Kind kind, std::string_view what, std::string_view name) {
    // Tests for an unknown name and for the range before narrowing: kind 300 is refused instead of
    // becoming 44.
    if (!kind || *kind > std::numeric_limits<std::uint8_t>::max())
        return fail(fmt::format("unknown {} {}", what, name));
    return static_cast<std::uint8_t>(*kind);
}

bool soldier(const sim::World& w, const sim::Vesker& v) {
    // The kind is used directly as an index into the rules' table, so it must be a kind these
    // rules know.
    return w.rules->soldier[v.kind];
}
bool specialist(const sim::World& w, const sim::Vesker& v) {
    return w.rules->specialist(v.kind);
}
bool near(const sim::Vesker& v, sim::Pos cell, std::uint32_t reach) {
    return sim::grid::distance(v.pos, cell) <= reach;
}

// Player 1's veskers that pass the test, in list order.
template <class Test>
std::vector<std::uint32_t> my_veskers(const sim::World& w, Test test) {
    // Collects ids, which stay meaningful after the world's list changes. An empty result is no
    // error here, so callers that need a unit must check for themselves.
    std::vector<std::uint32_t> ids;
    for (const sim::Vesker& v : w.veskers)
        if (v.player == ME && test(v)) ids.push_back(v.id);
    return ids;
}

std::vector<std::uint32_t> waypoint_vehicles(const sim::World& w) {
    std::vector<std::uint32_t> ids;
    // Takes vehicles with both needs at zero. Unlike the vehicle report, it does not look at the
    // yard.
    for (const sim::Vehicle& v : w.vehicles)
        if (v.player == ME && v.needs == std::array<std::uint8_t, 2>{}) ids.push_back(v.id);
    return ids;
}

std::optional<std::uint32_t> vehicle_at(const sim::World& w, sim::Pos cell) {
    return ui::cargo::vehicle_at(w, ME, cell.x, cell.y, VEHICLE_REACH);
}

Result<void> place(MapScene& scene, const Args& args, const Log& out) {
    sim::World& w = scene.world;
    for (const NamedCell& p : args.place) {
        auto kind = kind_of(scene.building_kind(p.name), "building", p.name);
        if (!kind) return std::unexpected(kind.error());
        auto placed = w.place_building(ME, *kind, p.cell.x, p.cell.y);
        // A refusal ends the run unless the option for finished buildings is set. Then the nearest
        // allowed spot is tried instead, and the line printed tells where the building went.
        if (!placed) {
            const Error refusal = Error::msg(fmt::format("{}", placed.error()))
                                      .context(fmt::format("{} at {},{}", p.name, p.cell.x, p.cell.y));
            if (!args.done) return std::unexpected(refusal);
            // Asked anew for each refused building, so the spots reflect the buildings placed
            // earlier in this loop.
            const auto spots = w.build_spots(ME, *kind);
            const std::optional<sim::Pos> spot = nearest_spot(spots, p.cell.x, p.cell.y);
            if (!spot) return fail(fmt::format("no spot for {}", p.name));
            print(out, fmt::format("{} bei {},{}", p.name, spot->x, spot->y));
            placed = w.place_building(ME, *kind, spot->x, spot->y);
            if (!placed)
                return std::unexpected(Error::msg(fmt::format("{}", placed.error()))
                                           .context(fmt::format("{} at {},{}", p.name, spot->x, spot->y)));
        }
        // Finishes the site directly, without waiting for ticks, so later steps find a complete
        // building.
        if (args.done) w.complete_site(*placed);
    }
    return {};
}

Result<void> add_units(MapScene& scene, const Args& args) {
    sim::World& w = scene.world;
    for (const NamedCell& s : args.stack) {
        auto good = kind_of(scene.good_index(s.name), "good", s.name);
        if (!good) return std::unexpected(good.error());
        // Each stack holds 8 goods and belongs to player 1.
        w.add_stack(*good, 8, s.cell, ME);
    }
    for (const VeskerAt& v : args.vesker) {
        auto kind = kind_of(scene.vesker_kind(v.name), "vesker", v.name);
        if (!kind) return std::unexpected(kind.error());
        w.add_vesker(*kind, v.slot, v.cell.x, v.cell.y);
    }
    for (const NamedCell& v : args.vehicle) {
        auto kind = kind_of(scene.vehicle_kind(v.name), "vehicle", v.name);
        if (!kind) return std::unexpected(kind.error());
        w.add_vehicle(*kind, ME, v.cell.x, v.cell.y);
    }
    // Comes last so that the veskers added above can already be sent to the manakopter.
    for (const SlotCell& k : args.manakopter) {
        const auto id = w.add_manakopter(k.slot, k.cell.x, k.cell.y);
        if (!id) return fail("--manakopter");
        // Sending adds and removes no units: the indices stay valid.
        for (std::size_t i = 0; i < w.veskers.size(); ++i) {
            const sim::Vesker& v = w.veskers[i];
            // Compares with the manakopter's own slot and not with player 1, so another player's
            // soldiers board their own craft. The distance is measured from the cell asked for.
            if (v.player == k.slot && v.visible && soldier(w, v) && near(v, k.cell, BOARD_REACH))
                w.send_to_manakopter(i, *id);
        }
    }
    return {};
}

// Steps 7 to 11: the selected vehicle or the marks sent, waypoints, the group and the leaders.
Result<void> orders(MapScene& scene, const Args& args) {
    sim::World& w = scene.world;
    bool vehicle_sent = false;
    // A building on the selected cell takes precedence: the cell then means that building, and no
    // vehicle is looked for.
    if (args.select && !w.building_at(args.select->x, args.select->y)) {
        const auto v = vehicle_at(w, *args.select);
        if (args.send && v) {
            w.submit(cmd::SendVehicles{ME, {*v}, *args.send, false});
            vehicle_sent = true;
        }
    }
    // Also reached when a cell was selected but no vehicle was found near it. The order then goes
    // to the marked units.
    if (args.send && !vehicle_sent) {
        // Overwrites the scene's selection, because send_marked works on what is marked. The marks
        // remain after the order.
        scene.selected = my_veskers(w, [&](const sim::Vesker& v) {
            return specialist(w, v) || v.kind == w.rules->dark_gardener_kind;
        });
        auto send = ui::units::send_marked(scene, ME, args.send->x, args.send->y, false);
        if (!send) return fail("--send: player 1 has no specialists");
        w.submit(std::move(*send));
    }
    for (const sim::Pos to : args.waypoint) {
        // The list is moved into its command, so it has to be gathered again for each waypoint.
        auto soldiers = my_veskers(w, [&](const sim::Vesker& v) { return v.visible && soldier(w, v); });
        w.submit(cmd::Waypoint{ME, std::move(soldiers), waypoint_vehicles(w), to});
    }
    if (args.group) {
        const sim::Pos c = args.group->cell;
        // Groups soldiers and specialists within 4 cells of the given cell. The command is
        // submitted even when nobody is there.
        auto members = my_veskers(w, [&](const sim::Vesker& v) {
            return v.visible && near(v, c, MARK_REACH) && (soldier(w, v) || specialist(w, v));
        });
        w.submit(cmd::AssignGroup{ME, args.group->group, std::move(members)});
    }
    if (args.lead) {
        auto leaders =
            my_veskers(w, [&](const sim::Vesker& v) { return w.rules->vesker_class[v.kind] == 5; });
        w.submit(cmd::Send{ME, std::move(leaders), *args.lead, false});
    }
    return {};
}

// Steps 12 to 17: the buildings' work area, trade routes, manakopter and vehicle orders, carriers, mana.
Result<void> building_orders(MapScene& scene, const Args& args) {
    sim::World& w = scene.world;
    // The work area needs a selected cell to name the building. Without one the option has no
    // effect and gives no error.
    if (args.work_area && args.select) {
        auto b = building_id_at(w, *args.select);
        if (!b) return std::unexpected(b.error());
        const sim::Pos a = *args.work_area;
        // Set directly and not by command, so a refusal is known here and can end the run with the
        // place named in its text.
        if (auto set = w.set_work_area(*b, a.x, a.y); !set)
            return std::unexpected(Error::msg(fmt::format("{}", set.error()))
                                       .context(fmt::format("working area at {},{}", a.x, a.y)));
    }
    for (const RouteArg& r : args.route) {
        // Both buildings and the good are resolved before anything is submitted, so a route with
        // an error leaves no half of itself behind. Routes before it stay submitted.
        auto from = building_id_at(w, {r.x0, r.y0});
        if (!from) return std::unexpected(from.error());
        auto to = building_id_at(w, {r.x1, r.y1});
        if (!to) return std::unexpected(to.error());
        auto good = kind_of(scene.good_index(r.good), "good", r.good);
        if (!good) return std::unexpected(good.error());
        w.submit(cmd::SetTradeTarget{ME, *from, *to});
        w.submit(cmd::ChangeTradeAmount{ME, *from, *good, r.n});
    }
    for (const sim::Pos cell : args.build_kopter) {
        auto b = building_id_at(w, cell);
        if (!b) return std::unexpected(b.error());
        w.submit(cmd::BuildManakopter{ME, *b});
    }
    for (const OrderArg& o : args.order) {
        auto b = building_id_at(w, {o.x, o.y});
        if (!b) return std::unexpected(b.error());
        auto kind = kind_of(scene.vehicle_kind(o.vehicle), "vehicle", o.vehicle);
        if (!kind) return std::unexpected(kind.error());
        w.submit(cmd::ChangeVehicleOrder{ME, *b, *kind, o.n});
    }
    if (args.carriers) {
        // The option takes any u32; the command's count is an i32, so larger counts mean "as many as can be".
        const auto n = static_cast<std::int32_t>(
            std::min<std::uint32_t>(*args.carriers, std::numeric_limits<std::int32_t>::max()));
        const std::uint8_t carrier = w.rules->carrier_kind;
        // Clear has to be submitted before Add: in the other order it would act on the count just
        // added.
        w.submit(cmd::SetTarget{ME, carrier, sim::TrainChange{sim::train_change::Clear{}}});
        w.submit(cmd::SetTarget{ME, carrier, sim::TrainChange{sim::train_change::Add{n}}});
    }
    if (args.mana) {
        // Player 1 is used as an index below, so an empty player list must be caught first.
        if (w.players.empty()) return fail("--mana: the map has no player 1");
        w.players[ME].mana = *args.mana;
    }
    return {};
}

// Steps 18 to 21: the spell, the supply run, the cart to convert and the ferry to board.
Result<Remembered> vehicle_orders(MapScene& scene, const Args& args) {
    sim::World& w = scene.world;
    Remembered remembered;
    if (args.cast) {
        const auto priests =
            my_veskers(w, [&](const sim::Vesker& v) { return v.kind == w.rules->priest_kind; });
        const sim::Pos c = args.cast->cell;
        // All priests of player 1 are offered, and the choice of the one who casts is left to this
        // call. No result means that the run ends with an error.
        const auto priest = ui::army::caster(scene, ME, priests, args.cast->spell, c.x, c.y);
        if (!priest) return fail("--cast: no priest of player 1 in range");
        w.submit(cmd::CastSpell{ME, *priest, args.cast->spell, c});
    }
    if (args.supply) {
        const auto v = vehicle_at(w, *args.supply);
        if (!v) return fail("--supply: no vehicle of player 1 there");
        w.submit(cmd::LoadVehicles{ME, {*v}});
    }
    if (args.convert) {
        // Only remembered here: due_commands converts the cart at its tick, and after_ticks may
        // found with the same id.
        remembered.cart = vehicle_at(w, *args.convert);
        if (!remembered.cart) return fail("--convert: no cart of player 1 there");
    }
    if (args.board) {
        // Unlike supply and convert, a missing ferry is no error: nothing boards, and the later
        // unloading is skipped because no ferry is remembered.
        if (const auto ferry = vehicle_at(w, *args.board)) {
            // The ferry may lie up to 2 cells from the cell asked for, so the distances below are
            // measured from its real position.
            const auto f = std::ranges::find(w.vehicles, *ferry, &sim::Vehicle::id);
            const sim::Pos at = f != w.vehicles.end() ? f->pos : *args.board;
            auto units = my_veskers(w, [&](const sim::Vesker& v) {
                return near(v, at, BOARD_REACH) && (soldier(w, v) || specialist(w, v));
            });
            // Vehicles near the ferry join the same id list as the veskers. The ferry itself is
            // left out so that it is not told to board itself.
            for (const sim::Vehicle& v : w.vehicles)
                if (v.player == ME && v.id != *ferry && sim::grid::distance(v.pos, at) <= BOARD_REACH)
                    units.push_back(v.id);
            w.submit(cmd::Board{ME, std::move(units), *ferry});
            remembered.ferry = ferry;
        }
    }
    return remembered;
}

}  // namespace

// Finds the spot with the smallest sum of column and row distance, with no regard to the effort.
// The result is empty only when there are no spots.
std::optional<sim::Pos> nearest_spot(
    std::span<const std::tuple<std::uint16_t, std::uint16_t, std::uint32_t>> spots, std::uint16_t x,
    std::uint16_t y) {
    std::optional<std::tuple<std::uint32_t, std::uint16_t, std::uint16_t>> best;
    for (const auto& [sx, sy, effort] : spots) {
        const auto dx = static_cast<std::uint32_t>(std::abs(int(sx) - int(x)));
        const auto dy = static_cast<std::uint32_t>(std::abs(int(sy) - int(y)));
        // Tuples compare from left to right, so ties go to the smaller row and then the smaller
        // column. For 10,10 the spots 12,10 and 9,11 and 10,12 are all 2 away, and 12,10 wins with
        // row 10.
        const std::tuple key{dx + dy, sy, sx};
        if (!best || key < *best) best = key;
    }
    if (!best) return std::nullopt;
    // The key holds the row before the column, so the two are swapped back here.
    return sim::Pos{std::get<2>(*best), std::get<1>(*best)};
}

Result<Remembered> setup_steps(MapScene& scene, const Args& args, const Log& out) {
    // Darkening comes before the buildings and units are added.
    for (const Darken& d : args.darken)
        scene.world.darken_area(d.cell.x, d.cell.y, d.radius);
    if (auto r = place(scene, args, out); !r) return std::unexpected(r.error());
    if (auto r = add_units(scene, args); !r) return std::unexpected(r.error());
    if (auto r = orders(scene, args); !r) return std::unexpected(r.error());
    if (auto r = building_orders(scene, args); !r) return std::unexpected(r.error());
    return vehicle_orders(scene, args);
}

// Only reads the world and returns what is to be submitted before the coming step, so the timing
// can be checked without running a tick.
std::vector<sim::Command> due_commands(const sim::World& world, const Args& args,
                                       const Remembered& remembered, std::uint8_t view_player) {
    std::vector<sim::Command> due;
    if (remembered.cart && world.tick == CONVERT_TICK)
        due.emplace_back(cmd::ConvertCart{ME, *remembered.cart});
    // Compared before the step: a value T reaches the map script in tick T.
    if (std::ranges::find(args.space, world.tick + 1) != args.space.end())
        due.emplace_back(cmd::ScriptEvent{view_player, SPACE_EVENT, {}});
    return due;
}

Result<void> tick_steps(MapScene& scene, const Args& args, const Remembered& remembered,
                        std::uint8_t view_player) {
    sim::World& w = scene.world;
    for (std::uint32_t i = 0; i < args.ticks; ++i) {
        // The commands are gathered while the tick still has its old value. They are submitted
        // after the flight order and before the step, so that this step can carry them out.
        std::vector<sim::Command> due = due_commands(w, args, remembered, view_player);
        if (args.fly && w.tick == args.fly->t)
            w.fly_manakopter(w.last_manakopter, args.fly->cell.x, args.fly->cell.y);
        for (sim::Command& c : due)
            w.submit(std::move(c));
        w.step();
    }
    return {};
}

std::vector<std::string> founding_lines(std::span<const sim::Outcome> log) {
    std::vector<std::string> lines;
    // Only refusals make lines, so a successful founding prints nothing.
    for (const sim::Outcome& o : log)
        if (const sim::CommandError* e = o.result.error())
            lines.push_back(fmt::format("Gründung: Err({})", sim::debug_text(*e)));
    return lines;
}

Result<void> after_ticks(MapScene& scene, const Args& args, const Remembered& remembered, const Log& out) {
    sim::World& w = scene.world;
    if (args.mark) {
        const sim::Pos c = *args.mark;
        // Replaces the selection that a send order may have left from the set-up. An empty area
        // leaves nothing marked.
        scene.selected = my_veskers(w, [&](const sim::Vesker& v) {
            return v.visible && near(v, c, MARK_REACH) &&
                   (soldier(w, v) || specialist(w, v) || v.kind == w.rules->priest_kind);
        });
    }
    if (args.unload && remembered.ferry) {
        w.submit(cmd::UnloadFerry{ME, *remembered.ferry});
        // The command needs a step to take effect. Unloading and founding thus move the world up
        // to two ticks beyond the number asked for.
        w.step();
    }
    if (args.rudidi && remembered.cart) {
        w.submit(cmd::FoundRudidiment{ME, *remembered.cart});
        w.step();
        // Takes the whole list and not just the founding's outcome, so other refusals still in it
        // are printed here too and do not appear in the later report.
        const std::vector<sim::Outcome> log = std::exchange(w.outcomes, {});
        for (const std::string& line : founding_lines(log))
            print(out, line);
    }
    return {};
}

Result<void> double_click(MapScene& scene, const Args& args, ui::units::Rect view, float height_px,
                          const Log& out) {
    if (!args.double_click) return {};
    const sim::Pos d = *args.double_click;
    const auto unit = ui::units::specialist_at(scene, ME, d.x, d.y);
    if (!unit) return fail(fmt::format("--double: no unit of player 1 at {},{}", d.x, d.y));
    // The unit found at the cell decides which soldiers in the view are chosen. No result means
    // that it cannot start such a selection, and the run ends.
    auto soldiers = ui::units::soldiers_in_view(scene, ME, *unit, view, height_px);
    if (!soldiers) return fail(fmt::format("--double: no soldier at {},{}", d.x, d.y));
    // Replaces the marks made after the ticks, so a double click wins over the mark option.
    scene.selected = std::move(*soldiers);
    print(out, fmt::format("Doppelklick: {} Krieger markiert", scene.selected.size()));
    return {};
}

Result<void> demolish_steps(MapScene& scene, const Args& args) {
    for (const sim::Pos cell : args.demolish) {
        // Each cell is looked up just before its demolition. An empty cell ends the run, with the
        // buildings before it already demolished.
        auto b = building_id_at(scene.world, cell);
        if (!b) return std::unexpected(b.error());
        scene.world.demolish(*b);
    }
    return {};
}

}  // namespace qx::game::automation

/*
 * Maps the simulation's entity types to their saved forms at compile time, with one `describe`
 * overload per type, picked by an empty std::type_identity tag so that no object is needed. Each
 * overload returns a shape built from a saved name and member pointers, which carry no values
 * themselves. The small types in the source, dest, task and patch_state namespaces come first,
 * each group followed by Source, Dest, Task or PatchState back in qx::sim. Several type names
 * occur in more than one namespace, so the block an overload stands in decides which type it
 * describes. Names and field order are part of the saved format, so changing either affects
 * existing saves.
 */
#pragma once

// The saved shapes of the records in entities.hpp, for the codecs and the debug texts. Only sources that
// encode, decode or print these records include this; domain sources need only the records themselves.

#include <type_traits>

#include "qx/codec/describe.hpp"
#include "qx/sim/core/domain_record.hpp"
#include "qx/sim/core/entities.hpp"
#include "qx/sim/core/grid_record.hpp"

namespace qx::sim {

// The return type is deduced, so a source must see this definition, not just a declaration, before
// it uses the shape. Being constexpr also makes the function implicitly inline, which lets many
// sources include the header without clashing definitions.
constexpr auto describe(std::type_identity<JobRun>) {
    // Each field pairs a saved name with a member pointer, and the two are independent. Renaming
    // the member in C++ only needs a new pointer here; editing the string changes the name in the
    // saved form. A new member joins the shape only once it is listed.
    return codec::record("JobRun", codec::field("program", &JobRun::program),
                         codec::field("step", &JobRun::step), codec::field("timer", &JobRun::timer),
                         codec::field("anchor", &JobRun::anchor), codec::field("target", &JobRun::target),
                         codec::field("on_ways", &JobRun::on_ways),
                         codec::field("reverse", &JobRun::reverse));
}

}  // namespace qx::sim

namespace qx::sim::source {

// This is the `Stack` of the source namespace, not the `Stack` record with id, good and amount
// described near the end of the header.
constexpr auto describe(std::type_identity<Stack>) {
    // A newtype wraps one member and adds no field name. Rng uses the same form for its state,
    // which is saved as a bare integer, so here too the inner value stands alone.
    return codec::newtype("Stack", &Stack::stack);
}
// The tuple gives its members no names, so position alone tells `building` from `pile`. Swapping
// the two pointers would make existing saves read back with the two values exchanged.
constexpr auto describe(std::type_identity<Pile>) {
    return codec::tuple("Pile", &Pile::building, &Pile::pile);
}

}  // namespace qx::sim::source

namespace qx::sim {

// The overload stands outside the source namespace because `Source` itself is named from qx::sim;
// the block above had to close first.
constexpr auto describe(std::type_identity<Source>) {
    // Only the enumeration's own name is passed; its alternatives are not listed in this call, and
    // their saved names come from their own overloads, such as "Stack" and "Pile".
    return codec::enumeration("Source");
}

}  // namespace qx::sim

namespace qx::sim::dest {

// A place in a building, given as two unnamed values in the order building, slot. The construction
// record `Site` in qx::sim shares the name but is a different type with a named-field shape.
constexpr auto describe(std::type_identity<Site>) {
    return codec::tuple("Site", &Site::building, &Site::slot);
}
// Same name and shape as the `Pile` of the source namespace, yet a distinct C++ type, so it needs
// its own overload. In saved data the two look alike, and the type being read tells them apart.
constexpr auto describe(std::type_identity<Pile>) {
    return codec::tuple("Pile", &Pile::building, &Pile::pile);
}

}  // namespace qx::sim::dest

namespace qx::sim {

// Like Source, this leaves out the `bad_utf8_name_is_utf8_error` setting that Task and PatchState
// carry, so a variant name that is not UTF-8 gets the codec's ordinary treatment here.
constexpr auto describe(std::type_identity<Dest>) {
    return codec::enumeration("Dest");
}

}  // namespace qx::sim

namespace qx::sim::task {

// A unit has no members, so the name "Idle" is the whole of its content.
constexpr auto describe(std::type_identity<Idle>) {
    return codec::unit("Idle");
}
constexpr auto describe(std::type_identity<Fetch>) {
    return codec::record("Fetch", codec::field("src", &Fetch::src), codec::field("dst", &Fetch::dst),
                         codec::field("good", &Fetch::good));
}
// The fields are those of Fetch without `src`. Because the field sets differ, turning one task
// into the other in saved data takes more than changing the variant name.
constexpr auto describe(std::type_identity<Deliver>) {
    return codec::record("Deliver", codec::field("dst", &Deliver::dst), codec::field("good", &Deliver::good));
}
constexpr auto describe(std::type_identity<GetTool>) {
    return codec::record("GetTool", codec::field("src", &GetTool::src),
                         codec::field("new_kind", &GetTool::new_kind));
}
// GoBuild, Build and GoDig each hold a single `site`, so their contents look the same once saved.
// The type name is what separates them, and a changed name string would make an old save's task
// unrecognisable.
constexpr auto describe(std::type_identity<GoBuild>) {
    return codec::record("GoBuild", codec::field("site", &GoBuild::site));
}
constexpr auto describe(std::type_identity<Build>) {
    return codec::record("Build", codec::field("site", &Build::site));
}
// GoWork, Work, GoGarrison, Garrison and Serve share this shape, a lone `building`. As with the
// site tasks, only the name tells them apart.
constexpr auto describe(std::type_identity<GoWork>) {
    return codec::record("GoWork", codec::field("building", &GoWork::building));
}
constexpr auto describe(std::type_identity<Work>) {
    return codec::record("Work", codec::field("building", &Work::building));
}
constexpr auto describe(std::type_identity<GoDig>) {
    return codec::record("GoDig", codec::field("site", &GoDig::site));
}
// Dig stores a `cell` besides the site, which GoDig does not, so a digger saved in this task keeps
// its cell across a load.
constexpr auto describe(std::type_identity<Dig>) {
    return codec::record("Dig", codec::field("site", &Dig::site), codec::field("cell", &Dig::cell));
}
constexpr auto describe(std::type_identity<Enlist>) {
    return codec::record("Enlist", codec::field("building", &Enlist::building),
                         codec::field("kind", &Enlist::kind));
}
constexpr auto describe(std::type_identity<GoGarrison>) {
    return codec::record("GoGarrison", codec::field("building", &GoGarrison::building));
}
constexpr auto describe(std::type_identity<Garrison>) {
    return codec::record("Garrison", codec::field("building", &Garrison::building));
}
// Guard and Fight agree in their last three fields, `target`, `timer` and `striking`, but begin
// with `building` here and `guard` there. Keep the two lists separate, since a shared shape would
// lose that difference.
constexpr auto describe(std::type_identity<Guard>) {
    return codec::record("Guard", codec::field("building", &Guard::building),
                         codec::field("target", &Guard::target), codec::field("timer", &Guard::timer),
                         codec::field("striking", &Guard::striking));
}
constexpr auto describe(std::type_identity<Go>) {
    return codec::record("Go", codec::field("to", &Go::to), codec::field("force", &Go::force));
}
// Explore, Seed and Heal overlap closely. Explore and Seed differ only in their third field,
// `step` against `phase`, while Heal puts `mushroom` third and so moves `phase` to fourth. Copying
// a list from one to another therefore needs a check of names and positions.
constexpr auto describe(std::type_identity<Explore>) {
    return codec::record("Explore", codec::field("center", &Explore::center),
                         codec::field("cell", &Explore::cell), codec::field("step", &Explore::step),
                         codec::field("timer", &Explore::timer), codec::field("fails", &Explore::fails),
                         codec::field("batch", &Explore::batch));
}
constexpr auto describe(std::type_identity<Steal>) {
    return codec::record("Steal", codec::field("job", &Steal::job), codec::field("phase", &Steal::phase),
                         codec::field("timer", &Steal::timer), codec::field("src", &Steal::src));
}
constexpr auto describe(std::type_identity<Heal>) {
    return codec::record("Heal", codec::field("center", &Heal::center), codec::field("cell", &Heal::cell),
                         codec::field("mushroom", &Heal::mushroom), codec::field("phase", &Heal::phase),
                         codec::field("timer", &Heal::timer), codec::field("fails", &Heal::fails),
                         codec::field("batch", &Heal::batch));
}
constexpr auto describe(std::type_identity<Seed>) {
    return codec::record("Seed", codec::field("center", &Seed::center), codec::field("cell", &Seed::cell),
                         codec::field("phase", &Seed::phase), codec::field("timer", &Seed::timer),
                         codec::field("fails", &Seed::fails), codec::field("batch", &Seed::batch));
}
constexpr auto describe(std::type_identity<Fight>) {
    return codec::record("Fight", codec::field("guard", &Fight::guard),
                         codec::field("target", &Fight::target), codec::field("timer", &Fight::timer),
                         codec::field("striking", &Fight::striking));
}
// Tasks with one member are records rather than newtypes, so the member's name stays in the shape.
// Making this a newtype would drop "ending" and change the saved form.
constexpr auto describe(std::type_identity<Strike>) {
    return codec::record("Strike", codec::field("ending", &Strike::ending));
}
constexpr auto describe(std::type_identity<Haul>) {
    return codec::record("Haul", codec::field("state", &Haul::state), codec::field("source", &Haul::source),
                         codec::field("target", &Haul::target), codec::field("baskets", &Haul::baskets),
                         codec::field("phase", &Haul::phase));
}
// Board and Aboard both hold just `ferry`, so the saved name alone records which of the two a unit
// was in.
constexpr auto describe(std::type_identity<Board>) {
    return codec::record("Board", codec::field("ferry", &Board::ferry));
}
constexpr auto describe(std::type_identity<Aboard>) {
    return codec::record("Aboard", codec::field("ferry", &Aboard::ferry));
}
constexpr auto describe(std::type_identity<Cast>) {
    return codec::record("Cast", codec::field("spell", &Cast::spell), codec::field("at", &Cast::at),
                         codec::field("timer", &Cast::timer));
}
constexpr auto describe(std::type_identity<Serve>) {
    return codec::record("Serve", codec::field("building", &Serve::building));
}
constexpr auto describe(std::type_identity<Supply>) {
    return codec::record("Supply", codec::field("vehicle", &Supply::vehicle),
                         codec::field("src", &Supply::src), codec::field("good", &Supply::good),
                         codec::field("units", &Supply::units), codec::field("loaded", &Supply::loaded));
}

}  // namespace qx::sim::task

namespace qx::sim {

// A variant name in a str that is not UTF-8 cannot name a variant; it is reported as bad UTF-8.
constexpr auto describe(std::type_identity<Task>) {
    return codec::enumeration("Task").bad_utf8_name_is_utf8_error();
}

}  // namespace qx::sim

namespace qx::sim::patch_state {

// Hidden and Resting carry no data, unlike Running and Stopping, whose `since` has to be stored
// for the state to continue from the same moment.
constexpr auto describe(std::type_identity<Hidden>) {
    return codec::unit("Hidden");
}
constexpr auto describe(std::type_identity<Resting>) {
    return codec::unit("Resting");
}
constexpr auto describe(std::type_identity<Running>) {
    return codec::record("Running", codec::field("since", &Running::since));
}
// Stopping keeps `at` in addition to the `since` that Running has, so both values must be supplied
// when a running patch becomes a stopping one.
constexpr auto describe(std::type_identity<Stopping>) {
    return codec::record("Stopping", codec::field("since", &Stopping::since),
                         codec::field("at", &Stopping::at));
}
// Holds one value and is saved without a field name, in contrast to Running, which also has one
// member but keeps the name "since".
constexpr auto describe(std::type_identity<Frame>) {
    return codec::newtype("Frame", &Frame::frame);
}

}  // namespace qx::sim::patch_state

namespace qx::sim {

// A variant name in a str that is not UTF-8 is reported as bad UTF-8, as for tasks.
constexpr auto describe(std::type_identity<PatchState>) {
    return codec::enumeration("PatchState").bad_utf8_name_is_utf8_error();
}
constexpr auto describe(std::type_identity<Share>) {
    return codec::record("Share", codec::field("good", &Share::good), codec::field("kind", &Share::kind),
                         codec::field("weight", &Share::weight), codec::field("sent", &Share::sent));
}
// `ai` may be left off a map or off the end of an array: a player without it is run by no computer.
constexpr auto describe(std::type_identity<Player>) {
    // `ai` stands last because an array can only be cut short at its end; a new field placed after
    // it would take that away. `groups` is the one field here with a length bound, GROUPS, so that
    // constant is part of the format too.
    return codec::record(
        "Player", codec::field("race", &Player::race), codec::field("team", &Player::team),
        codec::field("lost", &Player::lost), codec::field("closed", &Player::closed),
        codec::field("start", &Player::start), codec::field("produced", &Player::produced),
        codec::field("transport_rank", &Player::transport_rank), codec::field("shares", &Player::shares),
        codec::field("targets", &Player::targets), codec::field("start_beds", &Player::start_beds),
        codec::field("strikers", &Player::strikers), codec::field("kills", &Player::kills),
        codec::field("losses", &Player::losses), codec::field("destroyed", &Player::destroyed),
        codec::field("conquered", &Player::conquered), codec::field("forts_lost", &Player::forts_lost),
        codec::field("orders", &Player::orders), codec::field("partners", &Player::partners),
        codec::field("mana", &Player::mana), codec::field("mana_total", &Player::mana_total),
        codec::field("farms_destroyed", &Player::farms_destroyed),
        codec::field("spell_costs", &Player::spell_costs), codec::field("spell_casts", &Player::spell_casts),
        codec::field("groups", &Player::groups).at_most(GROUPS), codec::field("ai", &Player::ai).defaulted());
}
// `anim_hold`, `route` and `walk_only` joined the record late: saves without them still load.
constexpr auto describe(std::type_identity<Vesker>) {
    // `route` and `walk_only` close the list, while `anim_hold` sits beside the other anim fields.
    // A further late field needs `defaulted()` as these three have, or saves written before it
    // would lack a required value.
    return codec::record(
        "Vesker", codec::field("id", &Vesker::id), codec::field("kind", &Vesker::kind),
        codec::field("player", &Vesker::player), codec::field("pos", &Vesker::pos),
        codec::field("dir", &Vesker::dir), codec::field("path", &Vesker::path),
        codec::field("progress", &Vesker::progress), codec::field("step_len", &Vesker::step_len),
        codec::field("steps", &Vesker::steps), codec::field("wait", &Vesker::wait),
        codec::field("stuck", &Vesker::stuck), codec::field("idle", &Vesker::idle),
        codec::field("idle_limit", &Vesker::idle_limit), codec::field("evading", &Vesker::evading),
        codec::field("task", &Vesker::task), codec::field("carrying", &Vesker::carrying),
        codec::field("visible", &Vesker::visible), codec::field("anim", &Vesker::anim),
        codec::field("anim_ticks", &Vesker::anim_ticks),
        codec::field("anim_hold", &Vesker::anim_hold).defaulted(), codec::field("job", &Vesker::job),
        codec::field("hurt", &Vesker::hurt), codec::field("effects", &Vesker::effects),
        codec::field("heals_used", &Vesker::heals_used), codec::field("heal_at", &Vesker::heal_at),
        codec::field("camouflaged", &Vesker::camouflaged), codec::field("next_check", &Vesker::next_check),
        codec::field("home", &Vesker::home), codec::field("last_sign", &Vesker::last_sign),
        codec::field("spent", &Vesker::spent), codec::field("order_at", &Vesker::order_at),
        codec::field("group", &Vesker::group), codec::field("group_next", &Vesker::group_next),
        codec::field("group_last", &Vesker::group_last), codec::field("route", &Vesker::route).defaulted(),
        codec::field("walk_only", &Vesker::walk_only).defaulted());
}
// No field here is marked `defaulted()`, so all thirteen are expected in a save. The type is the
// construction record of qx::sim, not the building and slot pair of the dest namespace.
constexpr auto describe(std::type_identity<Site>) {
    return codec::record("Site", codec::field("needed", &Site::needed),
                         codec::field("delivered", &Site::delivered),
                         codec::field("incoming", &Site::incoming), codec::field("used", &Site::used),
                         codec::field("work", &Site::work), codec::field("shown", &Site::shown),
                         codec::field("builders", &Site::builders), codec::field("diggers", &Site::diggers),
                         codec::field("state", &Site::state), codec::field("dig_left", &Site::dig_left),
                         codec::field("max_diggers", &Site::max_diggers), codec::field("plan", &Site::plan),
                         codec::field("next_update", &Site::next_update));
}
// The full pile record, as opposed to the two-value `Pile` types of source and dest. `input`,
// `storage` and `trade` are stored with each pile even though the rules' PilePlace has flags of
// the same names.
constexpr auto describe(std::type_identity<Pile>) {
    return codec::record("Pile", codec::field("cell", &Pile::cell), codec::field("good", &Pile::good),
                         codec::field("input", &Pile::input), codec::field("storage", &Pile::storage),
                         codec::field("amount", &Pile::amount), codec::field("reserved", &Pile::reserved),
                         codec::field("incoming", &Pile::incoming), codec::field("trade", &Pile::trade),
                         codec::field("state", &Pile::state), codec::field("want", &Pile::want),
                         codec::field("aside", &Pile::aside));
}
// None of these fields has a default, so a save must hold them all. That includes the progress
// values, such as `search_cursor`, `order_cursor`, `product_cursor` and `recruit_cursor`, which
// lets a loaded building go on from where it stood instead of starting its rounds afresh.
constexpr auto describe(std::type_identity<Building>) {
    return codec::record(
        "Building", codec::field("id", &Building::id), codec::field("kind", &Building::kind),
        codec::field("player", &Building::player), codec::field("race", &Building::race),
        codec::field("pos", &Building::pos), codec::field("done", &Building::done),
        codec::field("site", &Building::site), codec::field("piles", &Building::piles),
        codec::field("worker", &Building::worker), codec::field("staffed", &Building::staffed),
        codec::field("retry_at", &Building::retry_at), codec::field("priority", &Building::priority),
        codec::field("soldiers", &Building::soldiers), codec::field("places", &Building::places),
        codec::field("soldiers_incoming", &Building::soldiers_incoming),
        codec::field("residents", &Building::residents),
        codec::field("next_resident", &Building::next_resident), codec::field("stopped", &Building::stopped),
        codec::field("blessed", &Building::blessed), codec::field("priests", &Building::priests),
        codec::field("next_priest", &Building::next_priest),
        codec::field("door_safe_until", &Building::door_safe_until),
        codec::field("slaves", &Building::slaves), codec::field("refused", &Building::refused),
        codec::field("work_center", &Building::work_center), codec::field("patches", &Building::patches),
        codec::field("hp", &Building::hp), codec::field("garrison_target", &Building::garrison_target),
        codec::field("garrison_set", &Building::garrison_set),
        codec::field("mine_runs", &Building::mine_runs), codec::field("mine_log", &Building::mine_log),
        codec::field("mine_idle", &Building::mine_idle),
        codec::field("search_cursor", &Building::search_cursor),
        codec::field("search_empty", &Building::search_empty), codec::field("fort", &Building::fort),
        codec::field("animals", &Building::animals), codec::field("dark", &Building::dark),
        codec::field("trade", &Building::trade), codec::field("orders", &Building::orders),
        codec::field("order_cursor", &Building::order_cursor), codec::field("vehicle", &Building::vehicle),
        codec::field("product", &Building::product),
        codec::field("product_cursor", &Building::product_cursor),
        codec::field("recruit_cursor", &Building::recruit_cursor));
}
// The record form with its own `id`, where the `Stack` of the source namespace is a single bare
// value.
constexpr auto describe(std::type_identity<Stack>) {
    return codec::record("Stack", codec::field("id", &Stack::id), codec::field("good", &Stack::good),
                         codec::field("amount", &Stack::amount), codec::field("pos", &Stack::pos),
                         codec::field("reserved", &Stack::reserved), codec::field("owner", &Stack::owner));
}
// `to` is the only defaulted field, so an effect saved without it still loads. It also stands
// last, where an array may simply end before it; keep it there when adding fields.
constexpr auto describe(std::type_identity<Effect>) {
    return codec::record("Effect", codec::field("kind", &Effect::kind), codec::field("pos", &Effect::pos),
                         codec::field("offset", &Effect::offset), codec::field("start", &Effect::start),
                         codec::field("end", &Effect::end), codec::field("frame_ticks", &Effect::frame_ticks),
                         codec::field("sound", &Effect::sound), codec::field("once", &Effect::once),
                         codec::field("to", &Effect::to).defaulted());
}
// Unlike Effect, the shape has a `start` but no `end`, so a save does not tell when an angel is
// over.
constexpr auto describe(std::type_identity<Angel>) {
    return codec::record("Angel", codec::field("pos", &Angel::pos), codec::field("player", &Angel::player),
                         codec::field("anim", &Angel::anim), codec::field("start", &Angel::start));
}
constexpr auto describe(std::type_identity<Message>) {
    return codec::record("Message", codec::field("player", &Message::player),
                         codec::field("text", &Message::text), codec::field("pos", &Message::pos),
                         codec::field("tick", &Message::tick));
}

}  // namespace qx::sim

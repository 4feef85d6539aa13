/*
 * Describes World to the codecs as one named record that pairs each saved name with a pointer to
 * its member. The record headers included below give the shapes of the nested types, and the debug
 * writer descends through them from here, so a member type without a description stops the build
 * of that text. A member of World that is not listed is absent from the save and from the debug
 * text, and so from the state hash that reads the text. The carriers' `foot::Memo` stays out on
 * that ground, as it follows from the territory and `blocked`.
 */
#pragma once

// The world's fields in their saved order, and with them the saved shapes of every record it holds, for the
// codecs and the debug text. Only the sources that encode or decode a whole world include this.

#include <type_traits>

#include "qx/codec/describe.hpp"
#include "qx/sim/core/command_record.hpp"
#include "qx/sim/core/domain_record.hpp"
#include "qx/sim/core/entities_record.hpp"
#include "qx/sim/core/grid_record.hpp"
#include "qx/sim/core/rng_record.hpp"
#include "qx/sim/movement/crowd_record.hpp"
#include "qx/sim/script/script_record.hpp"
#include "qx/sim/world.hpp"

namespace qx::sim {

// The eight fields marked defaulted joined the save state late: a map without them reads with their defaults
// (the fliers' own seed, zero ticks, empty lists), and so does an array that ends before `ai_players`.
constexpr auto describe(std::type_identity<World>) {
    // The order is part of the format: in the array form a value is known by its place alone, so a
    // field put in the middle shifts each later value onto the wrong member. A field that older
    // saves lack belongs at the end, marked defaulted. An array that stops after `last_manakopter`
    // still reads, while one that stops after `fliers` lacks `history`, which has no default. The
    // names count as well: the debug text begins `World { grid: ` and follows this order, so a
    // rename or a move changes the state hash of an unchanged world.
    return codec::record(
        "World", codec::field("grid", &World::grid), codec::field("players", &World::players),
        codec::field("veskers", &World::veskers), codec::field("buildings", &World::buildings),
        codec::field("stacks", &World::stacks), codec::field("animals", &World::animals),
        codec::field("vehicles", &World::vehicles), codec::field("animal_spawns", &World::animal_spawns),
        codec::field("respawn_cursor", &World::respawn_cursor), codec::field("tick", &World::tick),
        codec::field("rng", &World::rng), codec::field("blocked", &World::blocked).cells(),
        codec::field("no_build", &World::no_build).cells(),
        codec::field("footprint", &World::footprint).cells(), codec::field("core", &World::core).cells(),
        codec::field("regions", &World::regions).cells(),
        codec::field("regions_dirty", &World::regions_dirty),
        codec::field("region_count", &World::region_count), codec::field("claimed", &World::claimed).cells(),
        codec::field("territory", &World::territory).cells(),
        codec::field("territory_version", &World::territory_version),
        codec::field("explored", &World::explored).cells(), codec::field("seen", &World::seen).cells(),
        codec::field("fog_version", &World::fog_version), codec::field("growth", &World::growth).cells(),
        codec::field("growing", &World::growing), codec::field("object_version", &World::object_version),
        codec::field("height_version", &World::height_version), codec::field("wear", &World::wear).cells(),
        codec::field("wear_cursor", &World::wear_cursor),
        codec::field("ground_version", &World::ground_version), codec::field("dark", &World::dark).cells(),
        codec::field("terrain_rings", &World::terrain_rings),
        codec::field("spell_blows", &World::spell_blows), codec::field("enslavements", &World::enslavements),
        codec::field("herbs", &World::herbs), codec::field("fast_growth", &World::fast_growth),
        codec::field("reveals", &World::reveals), codec::field("dark_version", &World::dark_version),
        codec::field("strength", &World::strength), codec::field("dead", &World::dead),
        codec::field("units", &World::units), codec::field("next_id", &World::next_id),
        codec::field("skipped", &World::skipped), codec::field("ship_blocked", &World::ship_blocked).cells(),
        codec::field("water_info", &World::water_info).cells(),
        codec::field("water_regions", &World::water_regions).cells(), codec::field("crowd", &World::crowd),
        codec::field("commands", &World::commands), codec::field("outcomes", &World::outcomes),
        codec::field("mode", &World::mode), codec::field("economy", &World::economy),
        codec::field("game_over", &World::game_over), codec::field("winner", &World::winner),
        codec::field("game_events", &World::game_events), codec::field("signs", &World::signs),
        codec::field("messages", &World::messages), codec::field("sounds", &World::sounds),
        codec::field("effects", &World::effects), codec::field("angels", &World::angels),
        codec::field("fliers", &World::fliers).defaulted(),
        codec::field("last_blow", &World::last_blow).defaulted(),
        codec::field("felled", &World::felled).defaulted(), codec::field("cut", &World::cut).defaulted(),
        codec::field("attack_notes", &World::attack_notes).defaulted(),
        codec::field("tool_notes", &World::tool_notes).defaulted(),
        codec::field("last_net_save", &World::last_net_save).defaulted(),
        codec::field("history", &World::history), codec::field("script_events", &World::script_events),
        codec::field("script_ui", &World::script_ui), codec::field("script_rng", &World::script_rng),
        codec::field("difficulty", &World::difficulty), codec::field("local_player", &World::local_player),
        codec::field("strength_fixed", &World::strength_fixed), codec::field("end_texts", &World::end_texts),
        codec::field("explore_check", &World::explore_check),
        codec::field("hidden_players", &World::hidden_players),
        codec::field("script_selection", &World::script_selection), codec::field("ai", &World::ai),
        codec::field("vanishing", &World::vanishing), codec::field("manakopters", &World::manakopters),
        codec::field("last_manakopter", &World::last_manakopter),
        codec::field("ai_players", &World::ai_players).defaulted());
}

}  // namespace qx::sim

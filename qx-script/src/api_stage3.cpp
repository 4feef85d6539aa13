// `install_stage3`: `Magic`, `Statistic`, `DarkTribe`, `Effects`, `Sounds` and the rest of `Map`.

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <variant>

#include <lua.h>

#include "qx/script/api.hpp"
#include "qx/sim/movement/region_work.hpp"
#include "qx/sim/world.hpp"

namespace qx::script::api {

namespace {

using sim::World;

constexpr std::uint32_t LAST_EFFECT = 85;
constexpr std::uint32_t LAST_SOUND = 108;
// Objects the scripts may name; the object layer holds one byte, so 256 and above place and match nothing.
constexpr std::int32_t LAST_OBJECT = 290;
constexpr std::int32_t LAST_LAYER_OBJECT = 255;
// The dark tribe's crew of a manakopter always belongs to the third player.
constexpr std::uint8_t CREW_PLAYER = 2;

// ---- Magic ----

// Negative and missing amounts count as 0.
std::int32_t amount(const Args& a, int pos) {
    return std::max(0, a.opt(pos).value_or(0));
}

ApiResult increase_mana(World& w, const Args& a) {
    if (const auto p = player(w, a, 1)) w.change_mana(*p, amount(a, 2));
    return {};
}

ApiResult decrease_mana(World& w, const Args& a) {
    if (const auto p = player(w, a, 1)) w.change_mana(*p, -amount(a, 2));
    return {};
}

ApiResult current_mana(World& w, const Args& a) {
    const auto p = player(w, a, 1);
    return std::int64_t{p ? w.players[*p].mana : 0};
}

ApiResult cast_spell(World& w, const Args& a) {
    const auto p = player(w, a, 1);
    const auto at = cell(w, a, 4);
    if (!p || !at) return std::int64_t{0};
    const auto spell = static_cast<std::uint32_t>(a.opt(3).value_or(0));
    if (spell > sim::LAST_SPELL) return std::int64_t{0};
    // A negative race casts with the player's own; a missing one is race 0.
    const std::int32_t race = a.opt(2).value_or(0);
    const bool given = race >= 0;
    const auto r = static_cast<std::uint8_t>(given ? std::min(race, 255) : 0);
    return truth(w.script_cast(*p, given, r, static_cast<std::uint8_t>(spell), at->x, at->y));
}

// ---- Effects, Sounds, Map ----

// Effects the world holds at once when a script adds one: a script cannot grow the queue without end, for
// example by effects delayed far into the future.
constexpr std::size_t MAX_EFFECTS = 1024;

ApiResult add_effect(World& w, const Args& a) {
    const auto at = cell(w, a, 3);
    if (!at || w.effects.size() >= MAX_EFFECTS) return {};
    const auto effect = static_cast<std::uint32_t>(a.opt(1).value_or(0));
    if (effect > LAST_EFFECT) return {};
    auto sound = static_cast<std::uint32_t>(a.opt(2).value_or(0));
    if (sound > LAST_SOUND) sound = 0;
    const std::int32_t delay = std::max(0, a.opt(5).value_or(0));
    w.script_effect(static_cast<std::uint16_t>(effect), static_cast<std::uint16_t>(sound), at->x, at->y,
                    static_cast<std::uint64_t>(delay));
    return {};
}

ApiResult play_sound(World& w, const Args& a) {
    const std::int32_t sound = a.opt(1).value_or(0);
    if (sound >= 1 && sound <= static_cast<std::int32_t>(LAST_SOUND))
        w.show_script_ui(sim::script::ui::Sound{static_cast<std::uint16_t>(sound)});
    return {};
}

ApiResult map_side(World& w, const Args&) {
    return std::int64_t{w.grid.size};
}

// An object the layer can hold: 1..255 of the accepted 1..290.
std::optional<std::uint8_t> layer_object(std::int32_t object) {
    if (object < 1 || object > LAST_LAYER_OBJECT) return std::nullopt;
    return static_cast<std::uint8_t>(object);
}

// A change of the map's objects pays for what it did to the regions: the cells the local searches of its
// blocking changes reached and, when those left the regions for a renumbering of the whole map, that
// renumbering, done at once rather than left unpaid to the world's next tick.
template <ApiResult (*BODY)(World&, const Args&)>
ApiResult paying_regions(World& w, const Args& a) {
    const bool dirty = w.regions_dirty;
    const sim::reach::WorkMeter meter;
    ApiResult result = BODY(w, a);
    if (!dirty && w.regions_dirty) w.update_regions();
    a.owe(cost::region_cells(meter.cells()));
    return result;
}

ApiResult add_deco_object(World& w, const Args& a) {
    const auto at = cell(w, a, 1);
    const auto object = layer_object(a.opt(3).value_or(0));
    if (at && object) w.script_add_object(at->x, at->y, *object);
    return {};
}

// The clearance circle's cells, each read from the map and from the index of the cells units stand on.
std::uint64_t object_cost(const World& w, const Args& a) {
    return cost::fixed(w, a) + cost::area_cells(w, 3) + cost::vesker_index(w, a);
}

ApiResult add_reef(World& w, const Args& a) {
    const auto at = cell(w, a, 1);
    std::int32_t n = a.opt(3).value_or(0);
    if (n == 108) n = 107;
    if (n == 110) n = 109;
    const auto object = layer_object(n);
    if (at && object) w.script_add_object(at->x, at->y, *object);
    return {};
}

ApiResult delete_deco_object(World& w, const Args& a) {
    const auto at = cell(w, a, 1);
    if (!at) return {};
    const std::int32_t filter = a.opt(4).value_or(0);
    // A filter past the layer's byte matches no object, so nothing goes.
    if (filter > LAST_LAYER_OBJECT && filter <= LAST_OBJECT) return {};
    const auto object = layer_object(filter);
    w.script_delete_objects(at->x, at->y, reach(a, 3), object.has_value(), object.value_or(0));
    return {};
}

ApiResult delete_reef(World& w, const Args& a) {
    if (const auto at = cell(w, a, 1)) w.script_delete_reef(at->x, at->y);
    return {};
}

// ---- Statistic ----

using Reader = std::uint32_t (*)(const World&, std::uint8_t, const Args&);

// The readers share one frame: an open player, else 0.
ApiBody statistic(Reader read) {
    return [read](World& w, const Args& a) -> ApiResult {
        const auto p = player(w, a, 1);
        return std::int64_t{p ? read(w, *p, a) : 0};
    };
}

std::uint32_t goods_produced(const World& w, std::uint8_t p, const Args& a) {
    const auto good = kind(a, 2, Kind::Good);
    const auto& produced = w.players[p].produced;
    return good && *good < produced.size() ? produced[*good] : 0;
}

std::uint32_t spells_cast(const World& w, std::uint8_t p, const Args& a) {
    const auto spell = static_cast<std::uint32_t>(a.opt(2).value_or(0));
    return spell <= sim::LAST_SPELL ? w.players[p].spell_casts[spell] : 0;
}

// ---- DarkTribe ----

struct CrewMember {
    std::uint8_t kind;
    std::int64_t dx, dy;
};
constexpr std::array<CrewMember, 3> CREW{{{32, 0, 0}, {54, 2, 2}, {55, -2, -2}}};

ApiResult add_manakopter(World& w, const Args& a) {
    const auto at = cell(w, a, 1);
    const auto p = player(w, a, 3);
    if (at && p) w.add_manakopter(*p, at->x, at->y);
    return {};
}

ApiResult fly_to(World& w, const Args& a) {
    if (const auto at = cell(w, a, 1)) w.fly_manakopter(w.last_manakopter, at->x, at->y);
    return {};
}

ApiResult create_crew(World& w, const Args& a) {
    if (w.players.size() <= CREW_PLAYER || w.players[CREW_PLAYER].closed) return {};
    const std::uint32_t manakopter = w.last_manakopter;
    const std::int64_t x = a.opt(1).value_or(0), y = a.opt(2).value_or(0);
    for (const CrewMember& m : CREW) {
        const std::int64_t cx = x + m.dx, cy = y + m.dy;
        if (cx < 0 || cy < 0 || cx >= w.grid.size || cy >= w.grid.size) continue;
        const std::uint32_t id =
            w.add_vesker(m.kind, CREW_PLAYER, static_cast<std::uint16_t>(cx), static_cast<std::uint16_t>(cy));
        if (const auto i = w.vesker_index(id)) w.send_to_manakopter(*i, manakopter);
    }
    return {};
}

ApiResult leave_manakopter(World& w, const Args&) {
    w.unload_manakopter(w.last_manakopter);
    return {};
}

}  // namespace

void install_stage3(lua_State* L) {
    const int magic = table(L, "Magic");
    def(L, magic, "IncreaseMana", increase_mana);
    def(L, magic, "DecreaseMana", decrease_mana);
    def(L, magic, "CurrentManaAmount", current_mana);
    def(L, magic, "CastSpell", cost::map, cast_spell);
    stub(L, magic, "DbgPrt");

    const int effects = table(L, "Effects");
    def(L, effects, "AddEffect", add_effect);
    const int sounds = table(L, "Sounds");
    def(L, sounds, "PlaySound", play_sound);
    const int map = table(L, "Map");
    const ApiBody side = map_side;
    def(L, map, "Width", side);
    def(L, map, "Height", side);
    def(L, map, "AddDecoObject", object_cost, paying_regions<add_deco_object>);
    def(L, map, "AddReef", object_cost, paying_regions<add_reef>);
    def(L, map, "DeleteDecoObject", cost::circle<3>, paying_regions<delete_deco_object>);
    def(L, map, "DeleteReef", paying_regions<delete_reef>);

    const int statistics = table(L, "Statistic");
    def(L, statistics, "UnitsDestroyed",
        statistic([](const World& w, std::uint8_t p, const Args&) { return w.players[p].kills; }));
    def(L, statistics, "BuildingsCaptured",
        statistic([](const World& w, std::uint8_t p, const Args&) { return w.players[p].conquered; }));
    def(L, statistics, "ManaCollected",
        statistic([](const World& w, std::uint8_t p, const Args&) { return w.players[p].mana_total; }));
    def(L, statistics, "MushroomFarmsDestroyed",
        statistic([](const World& w, std::uint8_t p, const Args&) { return w.players[p].farms_destroyed; }));
    def(L, statistics, "LandOwnedByPlayer", cost::map,
        statistic([](const World& w, std::uint8_t p, const Args&) { return w.land_percent(p); }));
    def(L, statistics, "GoodsProduced", statistic(goods_produced));
    def(L, statistics, "SpellsCast", statistic(spells_cast));
    def(L, statistics, "ServantsFreed", [](World&, const Args&) -> ApiResult { return std::int32_t{0}; });

    const int dark = table(L, "DarkTribe");
    def(L, dark, "AddManakopter", cost::entities, add_manakopter);
    def(L, dark, "FlyTo", cost::entities, fly_to);
    def(L, dark, "CreateCrew", cost::entities, create_crew);
    def(L, dark, "LeaveMk", cost::entities, leave_manakopter);

    const int game = table(L, "Game");
    stub(L, game, "SetAlliesDontRevealFog");
    lua_pop(L, 7);
}

}  // namespace qx::script::api

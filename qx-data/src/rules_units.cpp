// Unit values, worker rules, vehicles, animals, recruiting and unit kinds.
#include <fmt/format.h>

#include "qx/data/rules.hpp"
#include "rules_util.hpp"

namespace qx::data::rules {

namespace {

// A missing value and a negative one both become 0, and 300 becomes 255, so a result of 0 does not
// show whether the value was given.
std::uint8_t byte_of(const std::optional<std::int32_t>& v) {
    return v ? util::clamp<std::uint8_t>(*v, 0, 255) : std::uint8_t{0};
}

// The race's tool for a vesker kind, when its row has one.
std::optional<std::uint8_t> tool_at(std::span<const ToolRow> rows, std::size_t race, std::uint8_t kind) {
    // A race without a row, or a kind beyond the end of its row, has no tool. Both tests must come
    // before the indexing below.
    if (race >= rows.size() || kind >= rows[race].size()) return std::nullopt;
    return rows[race][kind];
}

}  // namespace

// A name unknown for this race gives a default-made UnitValues rather than an error, so callers
// cannot detect the miss from the return type.
UnitValues unit_values(const GameData& data, std::uint8_t race, std::string_view vesker_name) {
    const VeskerType* t = data.vesker(util::race_of(race), vesker_name);
    if (t == nullptr) return {};
    return UnitValues{.health = byte_of(t->health),
                      .damage = byte_of(t->damage),
                      .armor = byte_of(t->armor),
                      .misc = byte_of(t->misc)};
}

// Compiles only the vesker's second animation list, where building_programs compiles every list of
// a building. A type with fewer than two lists, or whose second list has no job for the race, has
// no rule.
std::optional<WorkerRule> worker_rule(const GameData& data, std::uint8_t race, std::string_view vesker_name,
                                      const CatalogNames& names, const Triggers& triggers) {
    const VeskerType* t = data.vesker(util::race_of(race), vesker_name);
    if (t == nullptr || t->anim_lists.size() < 2) return std::nullopt;
    const Job* job = data.job(util::race_of(race), t->anim_lists[1]);
    if (job == nullptr) return std::nullopt;
    WorkerRule rule;
    rule.steps = compile(job->nodes, names, triggers, race);
    std::optional<std::string_view> search_type;
    if (t->search_type) search_type = *t->search_type;
    // The vesker's own name is passed along because search_of treats the forester specially. The
    // rule is returned even when no search comes out.
    rule.search = search_of(vesker_name, search_type, rule.steps, names.goods);
    return rule;
}

// Numbers are held at the limits of their fields instead of wrapping: 70000 hitpoints become
// 65535, an armor of 300 becomes 255 and a negative cost becomes 0. An unknown vehicle gives a
// default-made pair.
std::pair<VehicleStats, VehicleCost> vehicle_rule(const RaceData& race_data, std::string_view vehicle_name) {
    const auto it = race_data.vehicles.find(vehicle_name);
    if (it == race_data.vehicles.end()) return {};
    const VehicleType& v = it->second;
    return {VehicleStats{.hitpoints = util::clamp<std::uint16_t>(v.hitpoints, 0, 65535),
                         .damage = util::clamp<std::uint16_t>(v.damage, 0, 65535),
                         .fire_delay = util::clamp<std::uint16_t>(v.ready_to_fire_delay, 0, 65535),
                         .armor = util::clamp<std::uint8_t>(v.armor, 0, 255),
                         .max_ammo = util::clamp<std::uint8_t>(v.max_ammo, 0, 255)},
            VehicleCost{util::clamp<std::uint8_t>(v.boards, 0, 255),
                        util::clamp<std::uint8_t>(v.ironbars, 0, 255)}};
}

// A sound needs both a name in the type and a place in sound_names that fits 16 bits. The interval
// is held to 0 to 100, so 250 becomes 100.
std::optional<AnimalSound> animal_sound(const AnimalType& type, std::span<const std::string> sound_names) {
    if (!type.sound) return std::nullopt;
    const auto sound = util::kind16(sound_names, *type.sound);
    if (!sound) return std::nullopt;
    return AnimalSound{.sound = *sound, .interval = util::clamp<std::uint8_t>(type.sound_interval, 0, 100)};
}

// Names must match exactly; every other text, the empty one included, falls into class 5.
std::uint8_t land_class(std::string_view land_type) {
    if (land_type == "PLAIN") return 0;
    if (land_type == "LIGHTFOREST") return 1;
    if (land_type == "DEEPFOREST") return 2;
    if (land_type == "DARK") return 3;
    if (land_type == "WATER") return 4;
    return 5;
}

// Only an unknown animal name gives no rule. An animal whose sound cannot be resolved still gets
// one, with the sound left unset.
std::optional<AnimalRule> animal_rule(const GameData& data, std::string_view animal_name,
                                      std::span<const std::string> sound_names) {
    const auto it = data.animals.find(animal_name);
    if (it == data.animals.end()) return std::nullopt;
    const AnimalType& a = it->second;
    AnimalRule rule;
    rule.sound = animal_sound(a, sound_names);
    // Unlike the counts below, a race outside 0 to 255 is ignored rather than clamped, since
    // clamping would name a different race.
    if (a.race && *a.race >= 0 && *a.race <= 255) rule.race = static_cast<std::uint8_t>(*a.race);
    rule.min_trees = util::clamp<std::uint16_t>(a.min_trees, 0, 65535);
    rule.max_trees = util::clamp<std::uint16_t>(a.max_trees, 0, 65535);
    rule.min_ground = util::clamp<std::uint16_t>(a.min_ground, 0, 65535);
    rule.huntable = a.huntable;
    rule.runaway = a.runaway;
    rule.land = land_class(a.land_type);
    return rule;
}

// Builds one list for each race except 3. With a tool for every kind, it holds bowman, swordsman
// and special of level 1, the same for levels 2 and 3, then the squad leader: ten entries in all.
PerRace<std::vector<Recruit>> recruit_table(std::span<const ToolRow> tool_rows, const CatalogNames& names,
                                            std::uint8_t sword_good, std::uint8_t armor_good) {
    // Indexed by race. The entry for race 3 is never read, because the loop below skips that race.
    static constexpr std::array<std::string_view, 5> SPECIAL = {"MEDIC", "AXEWARRIOR", "BLOWGUNWARRIOR", "",
                                                                "BACKPACKCATAPULTIST"};
    // Within a level the classes go bowman, swordsman, special.
    static constexpr std::array<std::uint8_t, 3> CLASS_ORDER = {1, 0, 2};
    PerRace<std::vector<Recruit>> table;
    for (std::uint8_t race = 0; race < 5; ++race) {
        // The dark tribe recruits nobody, not even a squad leader.
        if (race == 3) continue;
        std::vector<Recruit>& list = table[race];
        // A race without a tool row gets no soldiers but still reaches the squad leader below.
        if (race < tool_rows.size()) {
            for (std::uint8_t level = 1; level <= 3; ++level) {
                for (std::uint8_t class_ : CLASS_ORDER) {
                    const std::string_view word = class_ == 0   ? "SWORDSMAN"
                                                  : class_ == 1 ? "BOWMAN"
                                                                : SPECIAL[race];
                    // The catalogue name is built from class and level: a bowman of level 2 is
                    // looked up as "VESKER_BOWMAN_02".
                    const std::uint8_t kind =
                        util::kind_or0(names.veskers, fmt::format("VESKER_{}_0{}", word, level));
                    const auto tool = tool_at(tool_rows, race, kind);
                    // A kind without a tool is left out. The slots of the others do not shift,
                    // because they come from class and level and not from the position in the
                    // list.
                    if (!tool) continue;
                    // Each class owns three slots in a row: a bowman of level 2 has 1 * 3 + 2 - 1
                    // = 4. Swordsmen take 0 to 2, bowmen 3 to 5 and specials 6 to 8. Gold bars run
                    // from 0 at level 1 to 2 at level 3.
                    list.push_back(Recruit{.extra_good = std::nullopt,
                                           .kind = kind,
                                           .tool = *tool,
                                           .gold_bars = static_cast<std::uint8_t>(level - 1),
                                           .slot = static_cast<std::uint8_t>(class_ * 3 + level - 1),
                                           .class_ = class_,
                                           .level = level});
                }
            }
        }
        const std::uint8_t leader = util::kind_or0(names.veskers, "VESKER_SQUADLEADER");
        // The leader is added without a tool check, since sword_good stands in for a missing tool.
        // Slot 9 follows the soldiers' 0 to 8, and class 255 lies outside their classes 0 to 2.
        list.push_back(Recruit{.extra_good = armor_good,
                               .kind = leader,
                               .tool = tool_at(tool_rows, race, leader).value_or(sword_good),
                               .gold_bars = 3,
                               .slot = 9,
                               .class_ = 255,
                               .level = 4});
    }
    return table;
}

// Decides by the first word after the optional prefix, so all levels of a class agree:
// "VESKER_SWORDSMAN_03" is cut to "SWORDSMAN" and gives 2. A word that is not listed gives 0.
std::uint8_t unit_kind_of(std::string_view name) {
    if (name.starts_with("VESKER_")) name.remove_prefix(7);
    // Without an underscore find returns npos and substr keeps the whole name, which lets a single
    // word such as "DONKEY" match.
    const std::string_view word = name.substr(0, name.find('_'));
    if (word == "SLAVED" || word == "MUSHROOMFARMER") return 1;
    if (word == "SWORDSMAN") return 2;
    if (word == "BOWMAN") return 3;
    if (word == "MEDIC" || word == "SHAMAN" || word == "AXEWARRIOR" || word == "BLOWGUNWARRIOR" ||
        word == "BACKPACKCATAPULTIST")
        return 4;
    if (word == "SQUADLEADER") return 5;
    if (word == "PRIEST") return 6;
    if (word == "THIEF" || word == "PIONEER" || word == "SABOTEUR" || word == "GARDENER" ||
        word == "GEOLOGIST" || word == "DARKGARDENER")
        return 7;
    if (word == "DONKEY") return 14;
    return 0;
}

}  // namespace qx::data::rules

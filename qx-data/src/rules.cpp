// The rule record's look-ups and its compilation from the game data and the catalog names.
#include "qx/data/rules.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "rules_util.hpp"
#include "text.hpp"

namespace qx::data::rules {

QX_DEFAULT_SPECIAL_MEMBERS(BuildingRule)
QX_DEFAULT_SPECIAL_MEMBERS(Rules)

namespace {

// ---- configuration values ----

// The first entry with exactly that key, read as a signed 32-bit number (trimmed first where asked).
std::optional<std::int32_t> config(const cfg::Section& section, std::string_view key, bool trim) {
    // An absent key and a value that does not parse both end as an empty result, so callers cannot
    // tell them apart and use their fallback for either.
    const auto value = section.get(key);
    if (!value) return std::nullopt;
    return text::parse_i32(trim ? text::trim(*value) : *value);
}

// Trims before parsing, so blanks around a number in the AI section do not matter.
std::int32_t ai(const cfg::Section& s, std::string_view key, std::int32_t fallback) {
    return config(s, key, true).value_or(fallback);
}

// Hands the text to the parser untrimmed, which is the one difference from the AI reader. Merging
// the two could change which logic values are accepted.
std::int32_t logic(const cfg::Section& s, std::string_view key, std::int32_t fallback) {
    return config(s, key, false).value_or(fallback);
}

// ---- animations ----

std::optional<std::size_t> walk_anim(const GameData& data, std::uint8_t race, std::string_view name,
                                     std::span<const std::string> jobs) {
    // Tried in this order: the first "_WALK" part in the type's own jobs, this name-based kind, a
    // walk built from the prefix of a job part, and last "C_WALK".
    std::optional<std::size_t> own;  // the kind of the name's own "_WALK" job, when it is one
    // The 7 is the length of "VESKER_", so "VESKER_CARRIER" looks for "CARRIER_WALK".
    if (name.starts_with("VESKER_")) own = util::find(jobs, fmt::format("{}_WALK", name.substr(7)));

    const VeskerType* type = data.vesker(util::race_of(race), name);
    // Without a type for this race there are no jobs to search, so the name-based kind is the
    // whole answer, and it may be empty. The "C_WALK" fallback is not reached on this path.
    if (type == nullptr) return own;

    std::vector<const Job*> type_jobs;
    for (const std::string& list : type->anim_lists) {
        // Lists without a job for this race are skipped, while the rest keep their order. That
        // order matters because both searches below stop at their first hit.
        if (const Job* job = data.job(util::race_of(race), list)) type_jobs.push_back(job);
    }
    for (const Job* job : type_jobs) {
        for (const JobNode& node : job->nodes) {
            // The first walking part settles the matter even if the catalog does not know it; the
            // result is then empty and no later fallback is tried.
            if (node.job_part.size() > 4 && node.job_part.ends_with("_WALK"))
                return util::find(jobs, node.job_part);
        }
    }
    if (own) return own;
    for (const Job* job : type_jobs) {
        for (const JobNode& node : job->nodes) {
            // Takes the text before the first underscore, so a part "D_WORK" leads to "D_WALK".
            // Unlike the search above, a walk missing from the catalog lets the search go on.
            const std::size_t cut = node.job_part.find('_');
            if (cut == std::string::npos) continue;
            if (const auto kind = util::find(jobs, fmt::format("{}_WALK", node.job_part.substr(0, cut))))
                return kind;
        }
    }
    return util::find(jobs, "C_WALK");
}

// The animation that belongs to a walking animation: its name with "_WALK" replaced by the suffix.
std::optional<std::uint16_t> sibling_anim(const std::optional<std::size_t>& walk,
                                          std::span<const std::string> jobs, std::string_view suffix) {
    // An empty or out-of-range walk gives an empty result, so callers can pass on whatever the
    // walk search returned.
    if (!walk || *walk >= jobs.size()) return std::nullopt;
    const std::string_view w = jobs[*walk];
    if (w.size() <= 4 || !w.ends_with("_WALK")) return std::nullopt;
    // Removes the five characters of "_WALK" before adding the suffix: "C_WALK" with "_FIGHT"
    // becomes "C_FIGHT". The result is empty when no such animation can be found.
    return util::kind16(jobs, fmt::format("{}{}", w.substr(0, w.size() - 5), suffix));
}

// ---- per vesker name ----

std::uint8_t unit_level(std::string_view name) {
    // Checked first, because the squad leader's name carries no level number and its level is
    // fixed.
    if (name == "VESKER_SQUADLEADER") return 4;
    const std::uint8_t kind = unit_kind_of(name);
    // Units outside kinds 2 to 4 have no level and get 0, which keeps them apart from a levelled
    // unit whose name has no number and gets 1.
    if (kind < 2 || kind > 4) return 0;
    const std::size_t cut = name.rfind('_');
    // The level is read from the text behind the last underscore, so "VESKER_BOWMAN_03" leaves
    // "03". A name without an underscore is tried as a whole.
    const std::string_view tail = cut == std::string_view::npos ? name : name.substr(cut + 1);
    return util::parse_u8(tail).value_or(1);
}

std::uint8_t fight_class_of(std::string_view name) {
    if (name.starts_with("VESKER_")) name.remove_prefix(7);
    // Only the word up to the next underscore counts, so all levels of a unit share one class:
    // "VESKER_SWORDSMAN_01" is reduced to "SWORDSMAN" and gives 2.
    const std::string_view word = name.substr(0, name.find('_'));
    struct Entry {
        std::string_view word;
        std::uint8_t type;
    };
    static constexpr std::array<Entry, 9> TYPES = {{{"SWORDSMAN", 2},
                                                    {"BOWMAN", 3},
                                                    {"SQUADLEADER", 5},
                                                    {"MEDIC", 15},
                                                    {"AXEWARRIOR", 16},
                                                    {"BLOWGUNWARRIOR", 17},
                                                    {"SHAMAN", 18},
                                                    {"SABOTEUR", 19},
                                                    {"BACKPACKCATAPULTIST", 20}}};
    for (const Entry& e : TYPES) {
        // The whole word must match, not just its beginning. Names that match no entry fall
        // through to class 0.
        if (e.word == word) return e.type;
    }
    return 0;
}

// ---- objects ----

std::uint8_t clearance(std::string_view name, const ObjectType& t) {
    // The sum is kept in 64 bits, so adding two large 32-bit values cannot overflow before the
    // result is limited to one byte.
    std::int64_t sum = 0;
    if (name == "OBJECT_SHADOWHERB") {
        // The building value is left out here; the result is the blocking value, at least 0, plus
        // 1.
        sum = std::max(t.blocking, 0) + std::int64_t{1};
    } else if (name == "OBJECT_SUNFLOWER" || name == "OBJECT_WHEAT1" || name == "OBJECT_WHEAT2" ||
               name == "OBJECT_GRAPE" || name == "OBJECT_AGAVE") {
        // These five count a blocking value below 1 as 1. With building 2 and blocking 0 the
        // result is 3, where the general rule below would give 2.
        sum = std::int64_t{std::max(t.building, 0)} + (t.blocking >= 1 ? t.blocking : 1);
    } else {
        sum = std::int64_t{std::max(t.building, 0)} + std::max(t.blocking, 0);
    }
    return util::clamp<std::uint8_t>(sum, 0, 255);
}

}  // namespace

// ---- look-ups ----

std::optional<std::size_t> Rules::anim(std::string_view name) const {
    // Returns the position in the name list that the compilation copied from the catalog. That
    // position is the kind number used as an index in the other tables, so the name lists must
    // keep the catalog's order.
    return util::find(anim_names, name);
}
std::optional<std::size_t> Rules::sound(std::string_view name) const {
    return util::find(sound_names, name);
}
std::optional<std::size_t> Rules::object_kind(std::string_view name) const {
    return util::find(object_names, name);
}
std::optional<std::size_t> Rules::vesker_kind(std::string_view name) const {
    return util::find(vesker_names, name);
}
std::optional<std::size_t> Rules::good_kind(std::string_view name) const {
    return util::find(good_names, name);
}

// An unknown kind gives an empty view instead of an error. The view points into this record's own
// list, so it ends with the record or with a change to that list.
std::string_view Rules::vesker_name(std::uint8_t kind) const {
    return kind < vesker_names.size() ? std::string_view(vesker_names[kind]) : std::string_view{};
}

std::string_view Rules::building_name(std::uint8_t kind) const {
    return kind < building_names.size() ? std::string_view(building_names[kind]) : std::string_view{};
}

// A stored 0 means that no length is known and is reported as empty, just like a row or kind
// outside the table. Callers therefore never receive a length of 0.
std::optional<std::uint16_t> Rules::anim_length(std::uint8_t row, std::uint16_t anim_kind) const {
    if (row >= anim_lengths.size() || anim_kind >= anim_lengths[row].size()) return std::nullopt;
    const std::uint16_t n = anim_lengths[row][anim_kind];
    if (n == 0) return std::nullopt;
    return n;
}

// Follows the same rule as the animation lengths: 0 and out of range both come back empty.
std::optional<std::uint16_t> Rules::effect_length(std::uint16_t effect) const {
    if (effect >= effect_lengths.size() || effect_lengths[effect] == 0) return std::nullopt;
    return effect_lengths[effect];
}

// Splits the code into a high half for the type and a low half for the amount, then turns them
// into one position. For 0x27 the type is 2 and the amount 7, which gives stage 1 and position 3 *
// 2 + 1 - 2 = 5.
std::optional<std::uint8_t> Rules::shield(std::uint8_t code) const {
    const unsigned t = code >> 4;
    const unsigned n = code & 0x0Fu;
    std::size_t position = 0;
    // Type 0 and codes above 95 stay at position 0. The limit of 95 is 0x5F, so types 1 to 5
    // remain, with three positions each, from 1 to 15.
    if (t != 0 && code <= 95) {
        // Maps amounts 0 to 5 to stage 0, 6 to 10 to stage 1 and 11 to 15 to stage 2. Amount 0 is
        // handled apart because subtracting 1 from an unsigned 0 would wrap around.
        const unsigned stage = ((n == 0 ? 0 : n - 1) * 52) >> 8;
        position = 3 * t + stage - 2;
    }
    if (position >= shields.size()) return std::nullopt;
    return shields[position];
}

// Replaces the whole row and takes over the vector. A row outside the table is ignored without
// notice.
void Rules::set_anim_lengths(std::uint8_t row, std::vector<std::uint16_t> lengths) {
    if (row >= anim_lengths.size()) return;
    anim_lengths[row] = std::move(lengths);
}

void Rules::set_effect_lengths(std::vector<std::uint16_t> lengths) {
    effect_lengths = std::move(lengths);
}

// ---- compilation ----

Rules Rules::new_(const GameData& data, const CatalogNames& names) {
    // Later steps read what earlier ones stored: smith products need the building rules,
    // recruiting needs the tools, and the fighting animations need the walking ones. Moving a step
    // ahead of its source would make it work on empty tables.
    Rules r;
    const std::span<const std::string> jobs = names.dummy_jobs;
    const std::span<const std::string> veskers = names.veskers;
    const std::span<const std::string> buildings = names.buildings;
    const std::span<const std::string> objects = names.objects;
    const std::span<const std::string> goods = names.goods;

    // 1. Object tables.
    r.object_blocking.reserve(objects.size());
    r.object_clearance.reserve(objects.size());
    for (const std::string& name : objects) {
        const auto it = data.objects.find(name);
        // An object without data still gets an entry in both tables. Skipping it would shift all
        // later objects away from their kind numbers.
        if (it == data.objects.end()) {
            r.object_blocking.push_back(0);
            r.object_clearance.push_back(0);
            continue;
        }
        r.object_blocking.push_back(util::clamp<std::uint8_t>(it->second.blocking, 0, 255));
        r.object_clearance.push_back(clearance(name, it->second));
    }

    // 2. Building triggers.
    auto [triggers, spawns] = Triggers::build(data, names);
    // Only the spawns move into the record. The triggers stay local, since the building rules and
    // the workers below still read them.
    r.effect_spawns = std::move(spawns);

    // 3. Building rules, walking animations, tools.
    for (std::uint8_t race = 0; race < 5; ++race) {
        // The race number is also the index into the game data, so its races must stand in the
        // same order as the rows here.
        const RaceData& race_data = data.races[race].second;
        auto& rules_row = r.building_rules[race];
        rules_row.reserve(buildings.size());
        for (const std::string& name : buildings)
            rules_row.push_back(building_rule(race, race_data, data, names, triggers, name));
        auto& walk_row = r.walk_anims[race];
        auto& tool_row = r.vesker_tools[race];
        for (const std::string& name : veskers) {
            walk_row.push_back(walk_anim(data, race, name, jobs));
            const VeskerType* type = data.vesker(util::race_of(race), name);
            // No type, an empty tool and the explicit "GOOD_NO_GOOD" all mean that no tool is
            // needed. The empty entry keeps the row in step with the vesker kinds.
            if (type == nullptr || type->tool.empty() || type->tool == "GOOD_NO_GOOD") {
                tool_row.push_back(std::nullopt);
            } else {
                tool_row.push_back(util::kind_or0(goods, type->tool));
            }
        }
    }

    // 4. Workers.
    for (std::uint8_t race = 0; race < 5; ++race) {
        for (const std::string& name : veskers)
            r.workers[race].push_back(worker_rule(data, race, name, names, triggers));
    }

    // 5. Object classes, crops, animals.
    r.object_classes = rules::object_classes(objects);
    r.crops = rules::crops(r.object_classes);
    for (const std::string& name : names.animals)
        r.animal_rules.push_back(animal_rule(data, name, names.sounds));

    // 6. Animal data.
    const cfg::Section& animal_data = data.animal_data;
    // Limits a number to 16 bits instead of letting it wrap: 70000 becomes 65535 and -5 becomes 0.
    auto u16_of = [&](std::string_view key) {
        return util::clamp<std::uint16_t>(animal_data.int_(key), 0, 65535);
    };
    r.max_animals = u16_of("MAX_ANIMALS");
    r.max_mystic = u16_of("MAX_MYSTIC");
    r.land_pop = u16_of("LAND_POP");
    r.hunt_percent = u16_of("HUNT_PERCENT");
    r.plain_trees = u16_of("PLAIN_TREES");
    r.light_trees = u16_of("LIGHT_TREES");
    r.deep_trees = u16_of("DEEP_TREES");
    r.amount_butterfly = u16_of("AMOUNT_BUTTERFLY");
    r.amount_birds = u16_of("AMOUNT_BIRDS");
    r.amount_seagull = u16_of("AMOUNT_SEAGULL");
    // Tests for the key itself, so the 10 applies only when the entry is absent. A configured 0
    // stays 0.
    r.search_radius = animal_data.get("SEARCH_RAD") ? u16_of("SEARCH_RAD") : std::uint16_t{10};
    // Capped at 15, so a configured 40 is stored as 15, and the cast to one byte loses nothing.
    // The 2 stands in only for an absent key.
    r.fish_min = animal_data.get("FISH_MIN")
                     ? static_cast<std::uint8_t>(std::min<std::uint16_t>(u16_of("FISH_MIN"), 15))
                     : std::uint8_t{2};

    // 7. Ambient sounds of birds and seagulls.
    auto ambient = [&](std::string_view animal) -> std::optional<AnimalSound> {
        // An animal without data leaves its sound empty, which is not treated as an error.
        const auto it = data.animals.find(animal);
        if (it == data.animals.end()) return std::nullopt;
        return animal_sound(it->second, names.sounds);
    };
    r.bird_sound = ambient("EFFECT_BIRD");
    r.seagull_sound = ambient("EFFECT_SEAGULL1");

    // 8, 9. Unit values and kinds.
    for (std::uint8_t race = 0; race < 5; ++race) {
        for (const std::string& name : veskers)
            r.unit_values[race].push_back(rules::unit_values(data, race, name));
    }
    for (const std::string& name : veskers)
        r.unit_kinds.push_back(unit_kind_of(name));

    // 10. Smith products.
    r.weapon_smith_kind = util::kind_or0(buildings, "BUILDING_WEAPONSMITH");
    r.tool_smith_kind = util::kind_or0(buildings, "BUILDING_TOOLSMITH");
    for (std::uint8_t race = 0; race < 5; ++race) {
        // Reads the building rules of the same race from step 3, so each race gets its own product
        // list.
        r.weapons[race] = smith_products(r.building_rules[race], r.weapon_smith_kind);
        r.tools[race] = smith_products(r.building_rules[race], r.tool_smith_kind);
    }

    // 11. Recruiting.
    r.recruits = recruit_table(r.vesker_tools, names, util::kind_or0(goods, "GOOD_SWORD"),
                               util::kind_or0(goods, "GOOD_ARMOR"));

    // 12. Unit levels and fighting classes.
    for (const std::string& name : veskers) {
        // Both lists get one entry for each vesker name, so they can be indexed by vesker kind.
        // They do not depend on the race.
        r.unit_levels.push_back(unit_level(name));
        r.fight_class.push_back(fight_class_of(name));
    }

    // 13. Dark and light variants; the executable's pairs are (normal object, dark object).
    const auto& pairs = names.dark_objects;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        std::optional<std::uint8_t> dark;
        // The first pair that names the object wins. Objects in no pair keep an empty entry, so
        // the list still lines up with the object kinds.
        for (const auto& [normal, dark_kind] : pairs) {
            if (normal == i) {
                dark = static_cast<std::uint8_t>(dark_kind & 0xFF);
                break;
            }
        }
        r.dark_variants.push_back(dark);
        std::optional<std::uint8_t> light;
        // The same pairs are searched from the other side. As soon as the table has entries it
        // alone decides, and the names are not consulted even for an object it does not list.
        if (!pairs.empty()) {
            for (const auto& [normal, dark_kind] : pairs) {
                if (dark_kind == i) {
                    light = static_cast<std::uint8_t>(normal & 0xFF);
                    break;
                }
            }
        } else if (objects[i].size() > 10 && objects[i].starts_with("OBJECT_DARK")) {
            // The 11 is the length of "OBJECT_DARK", so "OBJECT_DARKTREE1" looks for
            // "OBJECT_TREE1". The result is empty if the catalog has no such object. There is no
            // matching fallback for the dark variants.
            light = util::kind8(objects, fmt::format("OBJECT_{}", std::string_view(objects[i]).substr(11)));
        }
        r.light_variants.push_back(light);
    }

    // 14. Fighting, shooting and healing animations.
    for (std::uint8_t race = 0; race < 5; ++race) {
        // Goes through the walking animations in vesker order and adds one entry to each list even
        // when nothing is found, so all four tables share the same index.
        for (const auto& walk : r.walk_anims[race]) {
            r.fight_anims[race].push_back(sibling_anim(walk, jobs, "_FIGHT"));
            r.shoot_anims[race].push_back(sibling_anim(walk, jobs, "_SHOOT"));
            r.heal_anims[race].push_back(sibling_anim(walk, jobs, "_HEAL"));
        }
    }

    // 15. Dark land.
    for (const std::string& name : objects)
        r.dark_land_objects.push_back((name.size() > 10 && name.starts_with("OBJECT_DARK")) ||
                                      (name.size() >= 19 && name.starts_with("OBJECT_STONEDARKISH")));

    // 16. The executable's tables.
    r.spiral_offsets = names.spiral;
    r.spiral_rings = names.spiral_rings;
    r.area_counts = names.area_counts;

    // 17, 18. Specialists, temples, spell casting.
    r.thief_kind = util::kind_or0(veskers, "VESKER_THIEF");
    r.saboteur_kind = util::kind_or0(veskers, "VESKER_SABOTEUR");
    r.gardener_kind = util::kind_or0(veskers, "VESKER_GARDENER");
    r.dark_gardener_kind = util::kind_or0(veskers, "VESKER_DARKGARDENER");
    r.donkey_kind = util::kind_or0(veskers, "VESKER_DONKEY");
    r.priest_kind = util::kind_or0(veskers, "VESKER_PRIEST");
    r.big_temple_kind = util::kind_or0(buildings, "BUILDING_BIGTEMPLE");
    r.small_temple_kind = util::kind_or0(buildings, "BUILDING_SMALLTEMPLE");
    r.cast_anim = util::kind16(jobs, "PR_CASTSPELL");

    // 19. Copies.
    r.magic = data.magic;
    r.anim_names = names.dummy_jobs;
    r.sound_names = names.sounds;

    // 20. Squad leader share: every race that has a squad leader gets the Roman value.
    auto leader_misc = [&](std::uint8_t race) -> std::optional<std::int32_t> {
        // Counts a race as having a squad leader only if the type exists and its value is at least
        // 1.
        const VeskerType* t = data.vesker(util::race_of(race), "VESKER_SQUADLEADER");
        if (t == nullptr || !t->misc || *t->misc < 1) return std::nullopt;
        return *t->misc;
    };
    const auto roman_misc = leader_misc(0);
    // Turns a percentage into a share of 256: 10 becomes 2560 / 100 = 25 and 50 becomes 128. The
    // 64-bit product cannot overflow. Without a usable Roman value the share is 25, the same as
    // for 10 percent.
    const std::uint32_t base =
        roman_misc ? util::clamp_to<std::uint32_t>(std::int64_t{*roman_misc} * 256 / 100) : std::uint32_t{25};
    r.squad_leader_share[0] = base;
    // The number configured for another race only decides whether it gets a share, not how large
    // it is. A race without a leader gets 0, while the Roman slot above is filled in any case.
    for (std::uint8_t race = 1; race < 5; ++race)
        r.squad_leader_share[race] = leader_misc(race) ? base : 0;

    // 21. Medics.
    r.medic_healings = util::clamp<std::uint8_t>(logic(data.logic, "MedicNumberOfHealings", 1), 0, 255);
    // Raised to at least 1 before the cast, because a negative number would turn into a huge
    // unsigned one.
    r.medic_regen_ticks = static_cast<std::uint64_t>(
        std::max<std::int32_t>(logic(data.logic, "MedicTicksToRegeneration", 28), 1));

    // 22. The dark tribe's values.
    const cfg::Section& a = data.ai;
    // The lower limit is 0 and the upper one comes from the caller. That upper limit must fit the
    // target: at most 65535 here, and at most 255 where the result is cast to one byte, as with
    // the limit of 99 below.
    auto ai_clamped = [&](std::string_view key, std::int32_t fallback, std::int32_t hi) {
        return static_cast<std::uint16_t>(std::clamp(ai(a, key, fallback), 0, hi));
    };
    r.shaman_mana_pool = ai_clamped("DTShamanManaPool", 10, 1000);
    r.mana_cost_enslave = ai_clamped("DTManaCostEnslave", 5, 1000);
    r.mana_cost_rot = ai_clamped("DTManaCostRot", 5, 1000);
    r.mana_cost_teleport = ai_clamped("DTManaCostTeleport", 5, 1000);
    // Values above 255 fall back to 250 rather than to the nearest limit: 255 stays 255, but 256
    // becomes 250. Zero and negative values become 1.
    const std::int32_t hitpoints = ai(a, "DTManakopterHitpoints", 250);
    r.manakopter_hitpoints =
        hitpoints > 255 ? std::uint16_t{250} : static_cast<std::uint16_t>(std::max(hitpoints, 1));
    r.manakopter_armor = ai_clamped("DTManakopterArmor", 10, 255);
    // Shares its slot numbers with the cost table below, so a unit and its price must stay at the
    // same position. Slot 0 is a placeholder.
    static constexpr std::array<std::string_view, 6> DARK_UNITS = {"",
                                                                   "VESKER_MUSHROOMFARMER",
                                                                   "VESKER_DARKGARDENER",
                                                                   "VESKER_SHAMAN",
                                                                   "VESKER_SWORDSMAN_01",
                                                                   "VESKER_BOWMAN_01"};
    struct Cost {
        std::string_view key;
        std::int32_t fallback;
    };
    static constexpr std::array<Cost, 6> DARK_COSTS = {{{"", 0},
                                                        {"DTCostMushroomFarmer", 5},
                                                        {"DTCostDarkGardener", 5},
                                                        {"DTCostShaman", 10},
                                                        {"DTCostSwordman", 15},
                                                        {"DTCostBowman", 15}}};
    // Starts at 1 to pass over the placeholder, so slot 0 keeps its initial content in both
    // tables.
    for (std::size_t slot = 1; slot < 6; ++slot) {
        r.dark_units[slot] = util::kind8(veskers, DARK_UNITS[slot]);
        r.dark_unit_costs[slot] = ai_clamped(DARK_COSTS[slot].key, DARK_COSTS[slot].fallback, 999);
    }
    // One key serves all three entries and only the fallbacks differ. Without the key they are 2,
    // 6 and 8; a configured 4 makes all three 4.
    r.mana_per_sphere = {ai_clamped("DTManaPerSphere", 2, 999), ai_clamped("DTManaPerSphere", 6, 999),
                         ai_clamped("DTManaPerSphere", 8, 999)};
    r.manakopter_mana = static_cast<std::uint8_t>(ai_clamped("DTManakopterRequiredMana", 4, 99));
    r.manakopter_boards = static_cast<std::uint8_t>(ai_clamped("DTManakopterRequiredBoards", 5, 99));
    r.manakopter_iron = static_cast<std::uint8_t>(ai_clamped("DTManakopterRequiredIron", 5, 99));
    r.mushroom_farm_kind = util::kind8(buildings, "BUILDING_MUSHROOMFARM");
    r.dark_temple_kind = util::kind8(buildings, "BUILDING_DARKTEMPLE");
    r.fortress_kind = util::kind8(buildings, "BUILDING_FORTRESS");
    r.manakopter_hall_kind = util::kind8(buildings, "BUILDING_MANACOPTERHALL");
    // From here to the end of the block the numbers are stored as read, without limits, so
    // negative values are passed on to whoever uses them.
    r.dark_fighters_min = ai(a, "DTFightersMin", 10);
    r.dark_bowman_ratio = ai(a, "DTBowmanToSwordsmanRatio256", 128);
    r.mushroom_farm_delay = ai(a, "DTMushroomFarmDelay", 300);
    r.dark_task_force_max = ai(a, "DTMaxSoldiersPerTaskForce", 6);
    r.gardener_max_1a = ai(a, "DTGardenerMax1A256", 16);
    r.gardener_max_1b = ai(a, "DTGardenerMax1B", 0);
    r.gardener_max_2a = ai(a, "DTGardenerMax2A256", 8);
    r.gardener_max_2b = ai(a, "DTGardenerMax2B", 5);
    r.gardener_max = ai(a, "DTGardenerMax", 21);
    r.shaman_max_1a = ai(a, "DTShamanMax1A256", 16);
    r.shaman_max_1b = ai(a, "DTShamanMax1B", 0);
    r.shaman_max_2a = ai(a, "DTShamanMax2A256", 8);
    r.shaman_max_2b = ai(a, "DTShamanMax2B", 5);
    r.shaman_max = ai(a, "DTShamanMax", 21);

    // 23. Dark mushrooms.
    for (std::string_view name :
         {"OBJECT_MUSHROOM_DARK1", "OBJECT_MUSHROOM_DARK2", "OBJECT_MUSHROOM_DARK3"}) {
        // Names that the catalog does not know are left out, so the list can be shorter than three
        // and a position in it does not tell which name it came from.
        if (const auto k = util::kind8(objects, name)) r.dark_mushrooms.push_back(*k);
    }

    // 24. The frame counts come later.
    r.anim_lengths = {};
    // Until the setters deliver the frame counts, the length look-ups return empty results for
    // every animation and effect.
    r.effect_lengths = {};

    // 25. Workers of the economy and the specialists.
    r.carrier_kind = util::kind_or0(veskers, "VESKER_CARRIER");
    r.builder_kind = util::kind_or0(veskers, "VESKER_BUILDER");
    r.digger_kind = util::kind_or0(veskers, "VESKER_DIGGER");
    r.no_vesker_kind = util::kind_or0(veskers, "VESKER_NO_VESKER");
    static constexpr std::array<std::string_view, 5> SPECIALISTS = {
        "VESKER_GARDENER", "VESKER_GEOLOGIST", "VESKER_SABOTEUR", "VESKER_PIONEER", "VESKER_THIEF"};
    // The order of the names above fixes the slot of each specialist, so a new order would change
    // what a stored slot number refers to.
    for (std::size_t i = 0; i < SPECIALISTS.size(); ++i)
        r.specialist_kinds[i] = util::kind_or0(veskers, SPECIALISTS[i]);
    r.geologist_kind = util::kind_or0(veskers, "VESKER_GEOLOGIST");
    r.pioneer_kind = util::kind_or0(veskers, "VESKER_PIONEER");

    // 26, 27. Resource signs, the dark tribe's work animation.
    r.shields = rules::shields(objects);
    r.dark_work_anim = util::kind16(jobs, "D_WORK");

    // 28. Soldiers and what can be sent on errands.
    for (const std::string& name : veskers) {
        // One flag covers all races: a single race that gives the vesker a fitting role is enough
        // to set it, and no later race clears it.
        bool soldier = false;
        // The donkey qualifies by its name alone, so its role in the game data has no influence
        // here.
        bool sendable = name == "VESKER_DONKEY";
        for (std::uint8_t race = 0; race < 5; ++race) {
            const VeskerType* t = data.vesker(util::race_of(race), name);
            // A race without this vesker has no say, but the other races are still checked.
            if (t == nullptr) continue;
            const std::string_view role = t->role;
            if (role == "SOLDIER_ROLE" || role == "SQUAD_LEADER_ROLE") soldier = true;
            if (role == "THIEF_ROLE" || role == "SOLDIER_ROLE" || role == "PIONEER_ROLE" ||
                role == "SABOTEUR_ROLE" || role == "GARDENER_ROLE" || role == "GEOLOGIST_ROLE" ||
                role == "SQUAD_LEADER_ROLE")
                sendable = true;
        }
        r.soldiers.push_back(soldier);
        r.sendable.push_back(sendable);
    }

    // 29. Idle animations.
    for (std::string_view name : {"C_IDLE1", "C_IDLE2", "C_IDLE3"}) {
        // Unknown animations are dropped, as with the dark mushrooms, so the list holds between
        // zero and three entries.
        if (const auto k = util::kind16(jobs, name)) r.idle_anims.push_back(*k);
    }

    // 30. Soldier levels.
    static constexpr std::array<std::string_view, 2> SOLDIER_WORDS = {"SWORDSMAN", "BOWMAN"};
    for (std::size_t row = 0; row < 2; ++row) {
        // Levels count from 1 in the names and from 0 in the table, so "VESKER_BOWMAN_03" is
        // stored in row 1, column 2.
        for (std::size_t level = 1; level <= 3; ++level)
            r.soldier_levels[row][level - 1] =
                util::kind_or0(veskers, fmt::format("VESKER_{}_0{}", SOLDIER_WORDS[row], level));
    }

    // 31. Iron and armour.
    r.iron_bar_good = util::kind_or0(goods, "GOOD_IRONBAR");
    r.armor_good = util::kind_or0(goods, "GOOD_ARMOR");

    // 32. Vehicles and ammunition.
    static constexpr std::array<std::string_view, 5> AMMO = {"GOOD_AMMO", "", "GOOD_GUNPOWDER", "",
                                                             "GOOD_EXPLOSIVEARROW"};
    for (std::uint8_t race = 0; race < 5; ++race) {
        // Stats and costs are pushed together, so one vehicle index fits both lists of a race.
        for (const std::string& name : names.vehicles) {
            auto [stats, cost] = vehicle_rule(data.races[race].second, name);
            r.vehicle_stats[race].push_back(stats);
            r.vehicle_costs[race].push_back(cost);
        }
        // Races 1 and 3 have an empty name in the table above, so their ammunition entry is left
        // at its initial state instead of being looked up.
        if (!AMMO[race].empty()) r.ammo_goods[race] = util::kind8(goods, AMMO[race]);
    }

    // 33. Name tables.
    r.building_names = names.buildings;
    r.vesker_names = names.veskers;
    r.object_names = names.objects;
    r.good_names = names.goods;

    // 34. Building materials.
    r.board_good = util::kind_or0(goods, "GOOD_BOARD");
    r.stone_good = util::kind_or0(goods, "GOOD_STONE");
    r.gold_bar_good = util::kind_or0(goods, "GOOD_GOLDBAR");

    // 35. Minimap.
    r.minimap_classes = names.vesker_classes;
    // The colours come from the game data, whereas the classes come from the catalog.
    r.minimap_colors = data.minimap_colors;

    return r;
}

}  // namespace qx::data::rules

// Object classes, crops, resource signs and building triggers.
#include <fmt/format.h>

#include "qx/data/rules.hpp"
#include "rules_util.hpp"

namespace qx::data::rules {

namespace {

// Derives lookup tables from object names and building triggers. object_classes makes one class
// per name, in catalogue order, so a position in its result is the object kind; crops then inverts
// the crop field into a list of kinds per crop. Triggers::build resolves effects into spawn lists
// shared by all races and records their indices, which Triggers::find returns by race and name.
constexpr std::string_view STONE_PREFIX = "OBJECT_STONEMINE1_";

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

bool is_tree(std::string_view name) {
    constexpr std::string_view prefix = "OBJECT_TREE";
    // The exact length makes the three index reads below valid: OBJECT_TREE07B passes,
    // OBJECT_TREE7B is too short.
    if (name.size() != prefix.size() + 3 || !name.starts_with(prefix)) return false;
    const std::string_view rest = name.substr(prefix.size());
    return is_digit(rest[0]) && is_digit(rest[1]) && (rest[2] == 'A' || rest[2] == 'B');
}

std::vector<ObjectClass> object_classes(std::span<const std::string> object_names) {
    std::vector<ObjectClass> out;
    out.reserve(object_names.size());
    for (const std::string& name : object_names) {
        ObjectClass c;
        for (std::size_t row = 0; row < CROPS.size(); ++row) {
            if (CROPS[row].matches(name)) {
                c.crop = static_cast<std::uint8_t>(row);
                // The first matching row wins, so the order of CROPS matters if a name fits
                // several.
                break;
            }
        }
        if (std::string_view(name).starts_with(STONE_PREFIX)) {
            const auto n = util::parse_u32(std::string_view(name).substr(STONE_PREFIX.size()));
            // A suffix that is no number, or is zero, leaves the object an ordinary one.
            if (n && *n >= 1) {
                c.stone = true;
                // Links to the stage numbered one lower, padded to two digits:
                // OBJECT_STONEMINE1_08 leads to OBJECT_STONEMINE1_07. Stage 1 has no successor.
                if (*n >= 2)
                    c.next_stone = util::kind8(object_names, fmt::format("{}{:02}", STONE_PREFIX, *n - 1));
            }
        }
        out.push_back(c);
    }
    return out;
}

std::vector<Crop> crops(std::span<const ObjectClass> classes) {
    std::vector<Crop> out;
    out.reserve(CROPS.size());
    for (std::size_t row = 0; row < CROPS.size(); ++row) {
        Crop crop{.objects = {},
                  .name = std::string(CROPS[row].search),
                  .grow = static_cast<std::uint16_t>(CROPS[row].growth),
                  .spaced = CROPS[row].spaced,
                  .regrows = CROPS[row].regrows};
        // Object kinds are stored in 8 bits; a class past that cannot be named by a kind.
        const std::size_t n = std::min<std::size_t>(classes.size(), 256);
        for (std::size_t k = 0; k < n; ++k) {
            if (classes[k].crop == row) crop.objects.push_back(static_cast<std::uint8_t>(k));
        }
        // Added even when no object matched, so that the index of a crop equals the row number
        // stored in ObjectClass.
        out.push_back(std::move(crop));
    }
    return out;
}

std::vector<std::uint8_t> shields(std::span<const std::string> object_names) {
    // Fixed order: the empty shield, then three stages per word. GOLD stage 2 therefore sits at 1
    // + 2 * 3 + 1 = 8.
    std::vector<std::string> wanted = {"OBJECT_SHIELD_EMPTY"};
    for (std::string_view word : {"COAL", "IRON", "GOLD", "SULFUR", "STONE"}) {
        for (int stage = 1; stage <= 3; ++stage)
            wanted.push_back(fmt::format("OBJECT_SHIELD_{}{}", word, stage));
    }
    std::vector<std::uint8_t> out;
    out.reserve(wanted.size());
    for (const std::string& name : wanted) {
        const auto k = util::kind8(object_names, name);
        // One missing name empties the whole result, since skipping it would shift every later
        // position.
        if (!k) return {};
        out.push_back(*k);
    }
    return out;
}

std::pair<Triggers, SpawnLists> Triggers::build(const GameData& data, const CatalogNames& names) {
    Triggers triggers;
    SpawnLists spawns;
    for (std::uint8_t race = 0; race < data.races.size(); ++race) {
        for (const auto& [name, effects] : data.races[race].second.triggers) {
            std::vector<EffectSpawn> list;
            for (const TriggerEffect& e : effects) {
                const auto effect = util::kind16(names.effects, e.def);
                if (!effect) continue;
                list.push_back(EffectSpawn{.x = util::clamp<std::int16_t>(e.x, -9999, 9999),
                                           .y = util::clamp<std::int16_t>(e.y, -9999, 9999),
                                           .effect = *effect,
                                           .duration = util::clamp<std::uint16_t>(e.duration, 1, 65535),
                                           .frames = util::clamp<std::uint16_t>(e.frame, 1, 65535)});
            }
            // A job step names a list by a 16-bit index; lists past that could never be named.
            if (list.empty() || spawns.size() > std::numeric_limits<std::uint16_t>::max()) continue;
            // The index is the size before the push, so this line must stay ahead of the
            // push_back. It is valid only with the SpawnLists returned in the same pair.
            triggers.index_[race].emplace(name, static_cast<std::uint16_t>(spawns.size()));
            spawns.push_back(std::move(list));
        }
    }
    return {std::move(triggers), std::move(spawns)};
}

// Gives nothing for an absent name, for a race without any stored list, and for a trigger that
// build skipped because none of its effects was known.
std::optional<std::uint16_t> Triggers::find(std::uint8_t race, std::optional<std::string_view> name) const {
    if (!name) return std::nullopt;
    const auto r = index_.find(race);
    if (r == index_.end()) return std::nullopt;
    const auto it = r->second.find(*name);
    if (it == r->second.end()) return std::nullopt;
    return it->second;
}

}  // namespace qx::data::rules

// Building rules: cells, piles, patches, territory and the kind flags of one building type of one race.
#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "qx/data/rules.hpp"
#include "rules_util.hpp"

namespace qx::data::rules {

namespace {

// Turns the data record of one building into a BuildingRule: masks become cell lists, names become
// catalogue numbers, and out-of-range numbers are clamped to narrower fields. building_rule drives
// the work and resolves the programs first, because building_patches scans them to decide whether
// a patch slot is ever cleared. Some facts come from fixed tables keyed by building name, others
// from the building's kind string. smith_products later reads finished rules and relies on the
// pile flags set here.
constexpr std::string_view NO_GOOD = "GOOD_NO_GOOD";

// Mask row r, bit i from the most significant: the cell (min_x + i, min_y + r).
std::vector<Offset> cells_of(std::span<const std::uint32_t> rows, std::int32_t min_x, std::int32_t min_y) {
    // Cells come out row by row, left to right, so the front one has the smallest y and then the
    // smallest x. A row of 0xC0000000 with min_x -3 sets bits 31 and 30 and gives x -3 and -2.
    std::vector<Offset> out;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (std::uint32_t i = 0; i < 32; ++i) {
            if ((rows[r] >> (31 - i) & 1u) == 0) continue;
            // Wide arithmetic: the bounds come from a data file and may sit at the ends of the range.
            out.push_back(
                Offset{static_cast<std::int32_t>(std::int64_t{min_x} + i),
                       static_cast<std::int32_t>(std::int64_t{min_y} + static_cast<std::int64_t>(r))});
        }
    }
    return out;
}

struct Territory {
    std::uint32_t d2;
    std::uint16_t cells;
    std::uint8_t radius;
};

// Matches whole names only; a building outside the table gets zeros even when its data gives it an
// influence radius.
Territory territory_of(std::string_view name) {
    if (name == "BUILDING_CASTLE") return {1381, 4999, 44};
    if (name == "BUILDING_GUARDTOWERBIG") return {1099, 3999, 40};
    if (name == "BUILDING_GUARDTOWERSMALL") return {967, 3499, 37};
    return {0, 0, 0};
}

// An explicit value is halved and capped at 255. Without one, the building cost decides: 3 boards
// and 2 stone give 5 * 4 = 20, capped at 250, and a cost of zero gives 1. The sum is 64-bit so
// that large costs can't overflow.
std::uint8_t hit_points_of(const Building& b) {
    if (b.hitpoints > 0) return static_cast<std::uint8_t>(std::min(b.hitpoints / 2, 255));
    const std::int64_t sum = std::int64_t{b.boards} + b.stone + b.gold;
    if (sum == 0) return 1;
    return util::clamp<std::uint8_t>(sum * 4, 0, 250);
}

}  // namespace

std::uint8_t building_sight(std::string_view name) {
    if (name == "BUILDING_CASTLE" || name == "BUILDING_LOOKOUTTOWER") return 45;
    if (name == "BUILDING_GUARDTOWERBIG") return 40;
    if (name == "BUILDING_GUARDTOWERSMALL") return 35;
    // Prefix matches, so names that carry a suffix after SHIPYARD or PORT get the same sight.
    if (name.starts_with("BUILDING_SHIPYARD") || name.starts_with("BUILDING_PORT")) return 20;
    return 0;
}

std::vector<PatchRule> building_patches(std::span<const Patch> patches, const CatalogNames& names,
                                        std::span<const Program> programs) {
    std::vector<PatchRule> out;
    for (const Patch& patch : patches) {
        if (patch.job.ends_with("_FRONTWALL")) continue;
        // A patch whose job isn't in the catalogue is dropped, so the result can be shorter than
        // the input and positions don't line up with it.
        const auto job = util::kind16(names.building_builds, patch.job);
        if (!job) continue;
        PatchRule rule;
        rule.job = *job;
        rule.slot = util::clamp<std::uint8_t>(patch.slot, 0, 255);
        rule.mode = patch.kind == "EVENT" ? 1 : patch.kind == "TIMED" ? 2 : 0;
        bool cleared = false;
        for (const Program& p : programs) {
            // Compares with the clamped slot, not the raw one, since the rule carries the clamped
            // number. One Clear step in any program of the building is enough.
            cleared = cleared || std::any_of(p.steps.begin(), p.steps.end(), [&](const JobStep& s) {
                          return s.command == PatchCommand::Clear && s.slot == rule.slot;
                      });
        }
        // An EVENT patch (mode 1) is not free, whether or not a step clears its slot; the other
        // modes are free only when no Clear step names it.
        rule.free = rule.mode != 1 && !cleared;
        if (patch.sound) {
            // An unknown sound costs the patch only its sound; the patch itself is still added.
            if (const auto sound = util::kind16(names.sounds, patch.sound->def)) {
                rule.sound =
                    PatchSoundRule{.sound = *sound,
                                   .frame = util::clamp<std::uint16_t>(patch.sound->frame, 0, 65535),
                                   .chance = util::clamp<std::uint16_t>(patch.sound->random, 0, 100)};
            }
        }
        rule.ticks = patch.ticks;
        out.push_back(rule);
    }
    return out;
}

std::optional<BuildingRule> building_rule(std::uint8_t race, const RaceData& race_data, const GameData& data,
                                          const CatalogNames& names, const Triggers& triggers,
                                          std::string_view building_name) {
    const auto found = race_data.buildings.find(building_name);
    if (found == race_data.buildings.end()) return std::nullopt;
    const Building& b = found->second;
    const std::string_view kind = b.kind;

    BuildingRule rule;
    // Must come before the patches, which look through these programs for Clear steps.
    rule.programs = building_programs(data, race, b, names, triggers);
    rule.patches = building_patches(b.patches, names, rule.programs);

    // All six masks share the origin min_x, min_y, so the same bit means the same cell in each
    // list.
    rule.cells = cells_of(b.building_lines, b.min_x, b.min_y);
    rule.block_cells = cells_of(b.block_lines, b.min_x, b.min_y);
    rule.dig_cells = cells_of(b.dig_lines, b.min_x, b.min_y);
    rule.water_cells = cells_of(b.water_lines, b.min_x, b.min_y);
    rule.water_free_cells = cells_of(b.water_free_lines, b.min_x, b.min_y);
    rule.water_block_cells = cells_of(b.water_block_lines, b.min_x, b.min_y);
    // Ships berth and leave the yard on a cell that must be open water, which every cell of the
    // open-water list is.
    if (!rule.water_free_cells.empty()) rule.water_point = rule.water_free_cells.front();

    for (const BuilderSlot& s : b.builders) {
        BuilderPlace place{
            .x = s.x_offset, .y = s.y_offset, .dir = std::nullopt, .kind = BuilderPlace::Listed};
        // A direction outside 0 to 5 stays unset, but the place is still listed.
        if (s.dir >= 0 && s.dir <= 5) place.dir = static_cast<std::uint8_t>(s.dir);
        rule.builders.push_back(place);
    }

    if (b.inhabitant.starts_with("VESKER_") && b.inhabitant != "VESKER_NO_VESKER")
        rule.inhabitant = util::kind_or0(names.veskers, b.inhabitant);

    const bool no_pixel =
        kind == "HOUSE_KIND_PRODUCTION" || kind == "HOUSE_KIND_BARRACK" || kind == "HOUSE_KIND_GATHER";
    for (const Pile& pile : b.piles) {
        // Piles of kind 4 are kept without a good; any other pile needs a real one.
        if (pile.kind != 4 && (pile.good.empty() || pile.good == NO_GOOD)) continue;
        PileRule p;
        if (pile.patch == 1 && !no_pixel) p.pixel = Offset{pile.x_pixel_offset, pile.y_pixel_offset};
        p.offset = Offset{pile.x_offset, pile.y_offset};
        p.input = pile.kind == 1;
        // Kind 4 means storage or trade depending on the building, never both. A pile with input,
        // storage and trade all false is an output, which is how smith_products recognises it.
        p.storage = pile.kind == 4 && kind != "HOUSE_KIND_TRADE";
        p.trade = pile.kind == 4 && kind == "HOUSE_KIND_TRADE";
        p.good = util::kind_or0(names.goods, pile.good);
        rule.piles.push_back(p);
    }

    // A position beyond 99 cells on either axis counts as no position; the bounds themselves are
    // accepted.
    if (b.working_pos && b.working_pos->x >= -99 && b.working_pos->x <= 99 && b.working_pos->y >= -99 &&
        b.working_pos->y <= 99)
        rule.work_pos = *b.working_pos;
    rule.door = b.door;
    rule.flag = b.flag;
    rule.mini_flag = b.mini_flag;

    // Vesker slots are filled in only for buildings with an influence radius of at least 1, along
    // with the territory figures.
    if (b.influence_radius >= 1) {
        const Territory t = territory_of(building_name);
        rule.territory_d2 = t.d2;
        rule.territory_cells = t.cells;
        rule.territory_radius = t.radius;
        rule.vesker_slots = b.veskers;
    }
    rule.sight = building_sight(building_name);

    if (kind == "HOUSE_KIND_MINE") {
        rule.mine = true;
        rule.mine_food = mine_food(building_name, names.goods);
    } else if (kind == "HOUSE_KIND_BARRACK") {
        rule.barrack = true;
    } else if (kind == "HOUSE_KIND_RESIDENCE") {
        rule.beds = util::clamp<std::uint8_t>(b.dummy_value, 0, 255);
    } else if (kind == "HOUSE_KIND_LOOKOUTTOWER") {
        rule.lookout = true;
    } else if (kind == "HOUSE_KIND_CASTLE") {
        rule.military = true;
        // The base job is looked up by name, so BUILDING_CASTLE needs an entry
        // BUILDING_CASTLE_BASE in the building job catalogue.
        rule.castle_base = util::kind16(names.building_builds, fmt::format("{}_BASE", building_name));
    } else if (kind == "HOUSE_KIND_MILITARY") {
        rule.military = true;
    } else if (kind == "HOUSE_KIND_TRADE") {
        // The trade kind alone isn't enough: only port names set this flag, while the trade flag
        // on the piles follows the kind.
        rule.trade = building_name.starts_with("BUILDING_PORT");
    }
    // Decided by name, independently of the kind chain above, so it can combine with any flag set
    // there.
    rule.vehicle_yard =
        building_name.starts_with("BUILDING_SHIPYARD") || building_name == "BUILDING_VEHICLEHALL";
    if (building_name == "BUILDING_ANIMALRANCH") rule.ranch = Ranch::Animals;
    if (building_name == "BUILDING_DONKEYRANCH") rule.ranch = Ranch::Donkeys;

    rule.boards = util::clamp<std::uint8_t>(b.boards, 0, 255);
    rule.stone = util::clamp<std::uint8_t>(b.stone, 0, 255);
    rule.gold = util::clamp<std::uint8_t>(b.gold, 0, 255);
    rule.builder_count = b.builder_number == 0 ? 1 : util::clamp<std::uint8_t>(b.builder_number, 0, 255);
    rule.delay = util::clamp<std::uint8_t>(b.production_delay, 0, 255);
    rule.influence = util::clamp<std::uint8_t>(b.influence_radius, 0, 255);
    rule.work_radius = b.working_area_radius;
    // Wide arithmetic: a huge delay would overflow 32 bits; it saturates instead.
    rule.work_ticks = b.production_delay > 0
                          ? util::clamp_to<std::int32_t>(std::int64_t{b.production_delay} * 14 + 28)
                          : 31;
    rule.hit_points = hit_points_of(b);
    return rule;
}

// Lists the goods of the output piles in pile order, repeating a good that has several piles. A
// kind beyond the row, or one with no rule, gives an empty list; the size test must come first, as
// it guards the indexing.
std::vector<std::uint8_t> smith_products(std::span<const std::optional<BuildingRule>> row,
                                         std::uint8_t kind) {
    std::vector<std::uint8_t> out;
    if (kind >= row.size() || !row[kind]) return out;
    for (const PileRule& p : row[kind]->piles) {
        if (!p.input && !p.storage && !p.trade) out.push_back(p.good);
    }
    return out;
}

}  // namespace qx::data::rules

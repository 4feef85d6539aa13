/*
 * Corrects particular values in loaded game data: building fields from a table, two spell limits
 * and the script text of one map. A table row names a race, a building, a field and the value
 * expected there; the field is resolved to a pointer and overwritten only while it holds that
 * value, so differing data is left alone. One environment switch, asked by each of the three
 * corrections, turns them all off.
 */
#include "qx/data/fixes.hpp"

#include <algorithm>
#include <cstdlib>

#include <fmt/format.h>

#include "text.hpp"

#include "qx/codec/strings.hpp"

namespace qx::data::fixes {

// Fields in order: kind, line, index, building, old, race, new. Races: 0 Roman, 1 Viking, 2 Maya, 4 Trojan.
const std::array<Correction, 88> CORRECTIONS = {{
    {0, 0, 7, "DONKEYRANCH", 0x2FF8'0000, 2, 0x0FF8'0000},
    {11, 0, 0, "FISHERHUT", 8, 2, 20},
    {0, 0, 7, "SLAUGHTERHOUSE", 0x7BE0'0000, 2, 0x73E0'0000},
    {0, 1, 8, "SLAUGHTERHOUSE", 0x7BF0'0000, 2, 0x7FF0'0000},
    {0, 0, 8, "SMALLTEMPLE", 0x3FC0'0000, 2, 0x1FC0'0000},
    {0, 1, 8, "SMALLTEMPLE", 0x0000'0000, 2, 0x2000'0000},
    {0, 0, 8, "WOODCUTTERHUT", 0x1A00'0000, 2, 0x1200'0000},
    {11, 0, 0, "FISHERHUT", 8, 0, 20},
    {0, 0, 10, "GRAINFARM", 0x0DE0'0000, 0, 0x0CE0'0000},
    {0, 0, 8, "HEALERHUT", 0x0780'0000, 0, 0x0380'0000},
    {0, 0, 12, "SMALLTEMPLE", 0x00F4'0000, 0, 0x00E4'0000},
    {0, 0, 6, "VINYARD", 0x2400'0000, 0, 0x2000'0000},
    {0, 0, 7, "WOODCUTTERHUT", 0x3600'0000, 0, 0x3200'0000},
    {3, 0, 0, "EYECATCHER02", 5, 4, 4},
    {1, 0, 0, "EYECATCHER02", 1, 4, 4},
    {3, 0, 1, "EYECATCHER02", 4, 4, 5},
    {1, 0, 1, "EYECATCHER02", 4, 4, 1},
    {2, 0, 1, "EYECATCHER02", 5, 4, 4},
    {11, 0, 0, "FISHERHUT", 8, 4, 20},
    {3, 0, 0, "GOLDMINE", 5, 4, 4},
    {1, 0, 0, "GOLDMINE", -1, 4, 2},
    {2, 0, 0, "GOLDMINE", 2, 4, 3},
    {3, 0, 1, "GOLDMINE", 4, 4, 5},
    {1, 0, 1, "GOLDMINE", 2, 4, -1},
    {2, 0, 1, "GOLDMINE", 3, 4, 1},
    {0, 0, 11, "GRAINFARM", 0x0A00'0000, 4, 0x0800'0000},
    {0, 0, 2, "HEALERHUT", 0x7600'0000, 4, 0x6600'0000},
    {12, 0, 0, "HEALERHUT", 15, 4, 5},
    {2, 0, 0, "MARKETPLACE", 9, 4, 7},
    {1, 0, 1, "MARKETPLACE", 8, 4, 6},
    {2, 0, 1, "MARKETPLACE", 10, 4, 9},
    {1, 0, 1, "RESIDENCESMALL", 4, 4, 3},
    {2, 0, 1, "RESIDENCESMALL", 3, 4, 4},
    {1, 0, 2, "RESIDENCESMALL", 4, 4, 3},
    {2, 0, 2, "RESIDENCESMALL", 5, 4, 2},
    {0, 0, 5, "SMALLTEMPLE", 0x2F80'0000, 4, 0x2780'0000},
    {0, 0, 4, "SULFURMINE", 0x1000'0000, 4, 0x0000'0000},
    {0, 0, 9, "SUNFLOWERFARMERHUT", 0x0786'0000, 4, 0x0386'0000},
    {0, 0, 8, "FISHERHUT", 0x1B00'0000, 1, 0x1300'0000},
    {11, 0, 0, "FISHERHUT", 8, 1, 20},
    {0, 0, 6, "GRAINFARM", 0x3B00'0000, 1, 0x3900'0000},
    {0, 1, 6, "GRAINFARM", 0x0400'0000, 1, 0x0600'0000},
    {1, 0, 3, "GUARDTOWERSMALL", 4, 1, 3},
    {2, 0, 3, "GUARDTOWERSMALL", 4, 1, 3},
    {0, 0, 12, "HEALERHUT", 0x0178'0000, 1, 0x0138'0000},
    {0, 0, 5, "SAWMILL", 0x5E00'0000, 1, 0x1E00'0000},
    {0, 1, 5, "SAWMILL", 0x2000'0000, 1, 0x6000'0000},
    {0, 1, 6, "SAWMILL", 0x0000'0000, 1, 0x2000'0000},
    {0, 0, 7, "SLAUGHTERHOUSE", 0x1D00'0000, 1, 0x1900'0000},
    {0, 1, 7, "SLAUGHTERHOUSE", 0x0200'0000, 1, 0x0600'0000},
    {0, 0, 11, "SMALLTEMPLE", 0x3D00'0000, 1, 0x3C00'0000},
    {0, 1, 11, "SMALLTEMPLE", 0x0200'0000, 1, 0x0300'0000},
    {0, 0, 9, "SMELTGOLD", 0x7B00'0000, 1, 0x7300'0000},
    {0, 0, 6, "SMELTIRON", 0x3480'0000, 1, 0x3080'0000},
    {5, 0, 0, "STONECUTTERHUT", 6, 1, 5},
    {7, 0, 0, "STONECUTTERHUT", 7, 1, 6},
    {4, 0, 0, "STONECUTTERHUT", -4, 1, -5},
    {6, 0, 0, "STONECUTTERHUT", -2, 1, -3},
    {0, 0, 3, "STONECUTTERHUT", 0x0F80'0000, 1, 0x3F80'0000},
    {0, 0, 4, "STONECUTTERHUT", 0x0FC0'0000, 1, 0x07C0'0000},
    {0, 0, 6, "STONECUTTERHUT", 0x02C0'0000, 1, 0x0240'0000},
    {0, 0, 7, "STONECUTTERHUT", 0x00C0'0000, 1, 0x0000'0000},
    {0, 0, 8, "STONECUTTERHUT", 0x0040'0000, 1, 0x0000'0000},
    {1, 0, 0, "STONECUTTERHUT", -2, 1, 0},
    {2, 0, 0, "STONECUTTERHUT", 1, 1, 3},
    {3, 0, 1, "STONECUTTERHUT", 4, 1, 5},
    {1, 0, 1, "STONECUTTERHUT", 6, 1, -2},
    {2, 0, 1, "STONECUTTERHUT", 3, 1, 1},
    {3, 0, 2, "STONECUTTERHUT", 5, 1, 4},
    {1, 0, 2, "STONECUTTERHUT", 1, 1, 5},
    {1, 0, 3, "STONECUTTERHUT", 6, 1, 5},
    {2, 0, 3, "STONECUTTERHUT", 5, 1, 2},
    {0, 2, 3, "STONECUTTERHUT", 0x0F80'0000, 1, 0x3F80'0000},
    {0, 2, 6, "STONECUTTERHUT", 0x02C0'0000, 1, 0x0240'0000},
    {0, 2, 7, "STONECUTTERHUT", 0x00C0'0000, 1, 0x0000'0000},
    {0, 2, 8, "STONECUTTERHUT", 0x0040'0000, 1, 0x0000'0000},
    {8, 0, 0, "STONECUTTERHUT", -1, 1, -2},
    {9, 0, 0, "STONECUTTERHUT", 4, 1, 5},
    {10, 0, 0, "STONECUTTERHUT", 2, 1, 3},
    {0, 1, 3, "STONECUTTERHUT", 0x1000'0000, 1, 0x0000'0000},
    {0, 1, 4, "STONECUTTERHUT", 0x1000'0000, 1, 0x1800'0000},
    {0, 1, 6, "STONECUTTERHUT", 0x0500'0000, 1, 0x0580'0000},
    {0, 1, 7, "STONECUTTERHUT", 0x0300'0000, 1, 0x03C0'0000},
    {0, 1, 8, "STONECUTTERHUT", 0x0100'0000, 1, 0x01C0'0000},
    {0, 0, 6, "STONEMINE", 0x0C00'0000, 1, 0x0400'0000},
    {0, 0, 10, "WATERWORKHUT", 0x1C00'0000, 1, 0x1800'0000},
    {0, 1, 10, "WATERWORKHUT", 0x0000'0000, 1, 0x0400'0000},
    {0, 0, 7, "WEAPONSMITH", 0x7B80'0000, 1, 0x7980'0000},
}};

namespace {

// Picks the mask list a correction's line number stands for. A number outside the three cases ends
// in null, which the caller must check. The pointer leads into the building itself, so writing
// through it edits the building in place.
std::vector<std::uint32_t>* mask_list(Building& b, std::uint8_t line) {
    switch (static_cast<MaskLine>(line)) {
        case MaskLine::Block:
            return &b.block_lines;
        case MaskLine::Repealing:
            return &b.repealing_lines;
        case MaskLine::Dig:
            return &b.dig_lines;
    }
    return nullptr;
}

// The 32-bit field a correction addresses, or null when the building does not have it.
std::int32_t* field_of(Building& b, const Correction& c) {
    // Evaluated only by the builder kinds, because the index has no meaning for the single fields.
    // An index past the last slot gives null, and the correction is then skipped.
    const auto slot = [&]() -> BuilderSlot* {
        return c.index < b.builders.size() ? &b.builders[c.index] : nullptr;
    };
    switch (static_cast<CorrectionKind>(c.kind)) {
        case CorrectionKind::MaskRow: {
            // Mask rows are stored unsigned; the comparison reads their bits as a signed number.
            auto* rows = mask_list(b, c.line);
            // A list too short for the index gives null, so a correction changes existing rows and
            // never adds one.
            if (rows == nullptr || c.index >= rows->size()) return nullptr;
            // C++ allows an unsigned integer to be accessed through its signed counterpart, so one
            // pointer type can serve mask rows and ordinary fields alike.
            return reinterpret_cast<std::int32_t*>(&(*rows)[c.index]);
        }
        case CorrectionKind::BuilderX:
            return slot() ? &slot()->x_offset : nullptr;
        case CorrectionKind::BuilderY:
            return slot() ? &slot()->y_offset : nullptr;
        case CorrectionKind::BuilderDir:
            return slot() ? &slot()->dir : nullptr;
        case CorrectionKind::MinX:
            return &b.min_x;
        case CorrectionKind::MaxX:
            return &b.max_x;
        case CorrectionKind::MinY:
            return &b.min_y;
        case CorrectionKind::MaxY:
            return &b.max_y;
        case CorrectionKind::DoorX:
            return b.door ? &b.door->x : nullptr;
        case CorrectionKind::HotSpotX:
            return &b.hot_spot_x;
        case CorrectionKind::HotSpotY:
            return &b.hot_spot_y;
        case CorrectionKind::WorkingAreaRadius:
            return &b.working_area_radius;
        case CorrectionKind::ExplorerRadius:
            return &b.explorer_radius;
    }
    return nullptr;
}

}  // namespace

bool disabled() {
    // Only the presence of the variable counts: setting it to "0" turns the corrections off as
    // well.
    return std::getenv("QX_NO_FIXES") != nullptr;
}

// Applies the rows of one race and returns how many fields changed. For race 0 the "FISHERHUT" row
// looks up "BUILDING_FISHERHUT" and turns an 8 into 20; a field holding 20 or another number stays
// as it is and is not counted.
std::size_t apply(std::uint8_t race, Map<Building>& buildings) {
    if (disabled()) return 0;
    std::size_t changed = 0;
    for (const Correction& c : CORRECTIONS) {
        if (c.race != race) continue;
        const auto it = buildings.find(fmt::format("BUILDING_{}", c.building));
        if (it == buildings.end()) continue;
        std::int32_t* field = field_of(it->second, c);
        // The field is widened with its sign, so a stored -4 equals an expected -4. The new value
        // is then cut to its low 32 bits: -5 becomes 0xFFFFFFFB, which is stored as -5 again.
        if (field == nullptr || static_cast<std::int64_t>(*field) != c.old) continue;
        *field =
            static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(c.new_value)));
        ++changed;
    }
    return changed;
}

bool fix_magic(Magic& magic) {
    // The size must be checked before `races[4]` is touched, which needs at least five entries.
    if (disabled() || magic.races.size() <= 4) return false;
    RaceSpells& trojan = magic.races[4];
    bool changed = false;
    // Each limit is tested by itself, so if one already differs from 1 the other is still raised
    // to 9.
    for (std::int32_t* limit : {&trojan.limits_min[2], &trojan.limits_max[2]}) {
        if (*limit == 1) {
            *limit = 9;
            changed = true;
        }
    }
    return changed;
}

std::string script_text(std::string_view map_path, std::string script) {
    // Both kinds of slash separate folders, so "Maps\Surrounded.map" and "maps/surrounded.map"
    // give the same lower-case file name. A path without a slash is taken whole.
    const std::size_t slash = map_path.find_last_of("/\\");
    const std::string file =
        codec::ascii_lower(slash == std::string_view::npos ? map_path : map_path.substr(slash + 1));
    if (disabled()) return script;
    // Only the text before the first NUL is compared; without a NUL the view covers the whole
    // script. It points into `script`, so it has to be used before that string is returned.
    const std::string_view before_nul = std::string_view(script).substr(0, script.find('\0'));
    // The campaign map refers to its folder with a single backslash before the closing "$".
    static constexpr std::string_view BROKEN = "$ZarododAR\\Singleplayer$";
    static constexpr std::string_view MENDED = "$ZarododAR\\Singleplayer\\$";
    // The whole text must match, apart from surrounding space; a script that merely contains the
    // broken text passes through unchanged. On a match the bytes after the NUL are dropped too.
    if (file == "surrounded.map" && !before_nul.empty() && text::trim_ascii(before_nul) == BROKEN) {
        return std::string(MENDED);
    }
    return script;
}

}  // namespace qx::data::fixes

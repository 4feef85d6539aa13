/*
 * Checks the built-in corrections to game data against a second copy of the table, written with
 * field names as text. The helper field() turns such a text into a reference, so one loop can set
 * up, apply and check every row on a building of its own. Later tests cover rows that must be
 * skipped, the separate repair of the magic limits and the repair of one script text. The variable
 * QX_NO_FIXES governs all of these repairs, so the tests that call them set or clear it first
 * through EnvGuard.
 */
#include "qx/data/fixes.hpp"

#include <cstdlib>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "qx/testkit/env_guard.hpp"

using qx::data::BuilderSlot;
using qx::testkit::EnvGuard;
using qx::data::Building;
using qx::data::Magic;
using qx::data::Map;
using qx::data::Offset;
using qx::data::Race;
namespace fixes = qx::data::fixes;

namespace {

// The corrections as their fields are named, independent of the table's kind, line and index columns.
struct Row {
    // Equals the position in ROWS; it serves only to name the row in failure messages.
    int row;
    Race race;
    // The full id, with the BUILDING_ prefix that the entries of CORRECTIONS leave out.
    const char* building;
    // Must be a text that field() understands, since that is how the tests reach the member.
    const char* field;
    // Holds a line mask or a signed value such as -4; the tests cast it to int32 before storing it
    // through field().
    std::int64_t old;
    std::int64_t new_value;
};

// The order must match fixes::CORRECTIONS, because the two tables are compared index by index. A
// mask row often changes a single bit: row 0 goes from 0x2FF8'0000 to 0x0FF8'0000, which clears
// 0x2000'0000.
const Row ROWS[] = {
    {0, Race::Maya, "BUILDING_DONKEYRANCH", "block_lines row 7", 0x2FF8'0000, 0x0FF8'0000},
    {1, Race::Maya, "BUILDING_FISHERHUT", "working_area_radius", 8, 20},
    {2, Race::Maya, "BUILDING_SLAUGHTERHOUSE", "block_lines row 7", 0x7BE0'0000, 0x73E0'0000},
    {3, Race::Maya, "BUILDING_SLAUGHTERHOUSE", "repealing_lines row 8", 0x7BF0'0000, 0x7FF0'0000},
    {4, Race::Maya, "BUILDING_SMALLTEMPLE", "block_lines row 8", 0x3FC0'0000, 0x1FC0'0000},
    {5, Race::Maya, "BUILDING_SMALLTEMPLE", "repealing_lines row 8", 0x0000'0000, 0x2000'0000},
    {6, Race::Maya, "BUILDING_WOODCUTTERHUT", "block_lines row 8", 0x1A00'0000, 0x1200'0000},
    {7, Race::Roman, "BUILDING_FISHERHUT", "working_area_radius", 8, 20},
    {8, Race::Roman, "BUILDING_GRAINFARM", "block_lines row 10", 0x0DE0'0000, 0x0CE0'0000},
    {9, Race::Roman, "BUILDING_HEALERHUT", "block_lines row 8", 0x0780'0000, 0x0380'0000},
    {10, Race::Roman, "BUILDING_SMALLTEMPLE", "block_lines row 12", 0x00F4'0000, 0x00E4'0000},
    {11, Race::Roman, "BUILDING_VINYARD", "block_lines row 6", 0x2400'0000, 0x2000'0000},
    {12, Race::Roman, "BUILDING_WOODCUTTERHUT", "block_lines row 7", 0x3600'0000, 0x3200'0000},
    {13, Race::Trojan, "BUILDING_EYECATCHER02", "builders slot 0 dir", 5, 4},
    {14, Race::Trojan, "BUILDING_EYECATCHER02", "builders slot 0 x_offset", 1, 4},
    {15, Race::Trojan, "BUILDING_EYECATCHER02", "builders slot 1 dir", 4, 5},
    {16, Race::Trojan, "BUILDING_EYECATCHER02", "builders slot 1 x_offset", 4, 1},
    {17, Race::Trojan, "BUILDING_EYECATCHER02", "builders slot 1 y_offset", 5, 4},
    {18, Race::Trojan, "BUILDING_FISHERHUT", "working_area_radius", 8, 20},
    {19, Race::Trojan, "BUILDING_GOLDMINE", "builders slot 0 dir", 5, 4},
    {20, Race::Trojan, "BUILDING_GOLDMINE", "builders slot 0 x_offset", -1, 2},
    {21, Race::Trojan, "BUILDING_GOLDMINE", "builders slot 0 y_offset", 2, 3},
    {22, Race::Trojan, "BUILDING_GOLDMINE", "builders slot 1 dir", 4, 5},
    {23, Race::Trojan, "BUILDING_GOLDMINE", "builders slot 1 x_offset", 2, -1},
    {24, Race::Trojan, "BUILDING_GOLDMINE", "builders slot 1 y_offset", 3, 1},
    {25, Race::Trojan, "BUILDING_GRAINFARM", "block_lines row 11", 0x0A00'0000, 0x0800'0000},
    {26, Race::Trojan, "BUILDING_HEALERHUT", "block_lines row 2", 0x7600'0000, 0x6600'0000},
    {27, Race::Trojan, "BUILDING_HEALERHUT", "explorer_radius", 15, 5},
    {28, Race::Trojan, "BUILDING_MARKETPLACE", "builders slot 0 y_offset", 9, 7},
    {29, Race::Trojan, "BUILDING_MARKETPLACE", "builders slot 1 x_offset", 8, 6},
    {30, Race::Trojan, "BUILDING_MARKETPLACE", "builders slot 1 y_offset", 10, 9},
    {31, Race::Trojan, "BUILDING_RESIDENCESMALL", "builders slot 1 x_offset", 4, 3},
    {32, Race::Trojan, "BUILDING_RESIDENCESMALL", "builders slot 1 y_offset", 3, 4},
    {33, Race::Trojan, "BUILDING_RESIDENCESMALL", "builders slot 2 x_offset", 4, 3},
    {34, Race::Trojan, "BUILDING_RESIDENCESMALL", "builders slot 2 y_offset", 5, 2},
    {35, Race::Trojan, "BUILDING_SMALLTEMPLE", "block_lines row 5", 0x2F80'0000, 0x2780'0000},
    {36, Race::Trojan, "BUILDING_SULFURMINE", "block_lines row 4", 0x1000'0000, 0x0000'0000},
    {37, Race::Trojan, "BUILDING_SUNFLOWERFARMERHUT", "block_lines row 9", 0x0786'0000, 0x0386'0000},
    {38, Race::Viking, "BUILDING_FISHERHUT", "block_lines row 8", 0x1B00'0000, 0x1300'0000},
    {39, Race::Viking, "BUILDING_FISHERHUT", "working_area_radius", 8, 20},
    {40, Race::Viking, "BUILDING_GRAINFARM", "block_lines row 6", 0x3B00'0000, 0x3900'0000},
    {41, Race::Viking, "BUILDING_GRAINFARM", "repealing_lines row 6", 0x0400'0000, 0x0600'0000},
    {42, Race::Viking, "BUILDING_GUARDTOWERSMALL", "builders slot 3 x_offset", 4, 3},
    {43, Race::Viking, "BUILDING_GUARDTOWERSMALL", "builders slot 3 y_offset", 4, 3},
    {44, Race::Viking, "BUILDING_HEALERHUT", "block_lines row 12", 0x0178'0000, 0x0138'0000},
    {45, Race::Viking, "BUILDING_SAWMILL", "block_lines row 5", 0x5E00'0000, 0x1E00'0000},
    {46, Race::Viking, "BUILDING_SAWMILL", "repealing_lines row 5", 0x2000'0000, 0x6000'0000},
    {47, Race::Viking, "BUILDING_SAWMILL", "repealing_lines row 6", 0x0000'0000, 0x2000'0000},
    {48, Race::Viking, "BUILDING_SLAUGHTERHOUSE", "block_lines row 7", 0x1D00'0000, 0x1900'0000},
    {49, Race::Viking, "BUILDING_SLAUGHTERHOUSE", "repealing_lines row 7", 0x0200'0000, 0x0600'0000},
    {50, Race::Viking, "BUILDING_SMALLTEMPLE", "block_lines row 11", 0x3D00'0000, 0x3C00'0000},
    {51, Race::Viking, "BUILDING_SMALLTEMPLE", "repealing_lines row 11", 0x0200'0000, 0x0300'0000},
    {52, Race::Viking, "BUILDING_SMELTGOLD", "block_lines row 9", 0x7B00'0000, 0x7300'0000},
    {53, Race::Viking, "BUILDING_SMELTIRON", "block_lines row 6", 0x3480'0000, 0x3080'0000},
    {54, Race::Viking, "BUILDING_STONECUTTERHUT", "max_x", 6, 5},
    {55, Race::Viking, "BUILDING_STONECUTTERHUT", "max_y", 7, 6},
    {56, Race::Viking, "BUILDING_STONECUTTERHUT", "min_x", -4, -5},
    {57, Race::Viking, "BUILDING_STONECUTTERHUT", "min_y", -2, -3},
    {58, Race::Viking, "BUILDING_STONECUTTERHUT", "block_lines row 3", 0x0F80'0000, 0x3F80'0000},
    {59, Race::Viking, "BUILDING_STONECUTTERHUT", "block_lines row 4", 0x0FC0'0000, 0x07C0'0000},
    {60, Race::Viking, "BUILDING_STONECUTTERHUT", "block_lines row 6", 0x02C0'0000, 0x0240'0000},
    {61, Race::Viking, "BUILDING_STONECUTTERHUT", "block_lines row 7", 0x00C0'0000, 0x0000'0000},
    {62, Race::Viking, "BUILDING_STONECUTTERHUT", "block_lines row 8", 0x0040'0000, 0x0000'0000},
    {63, Race::Viking, "BUILDING_STONECUTTERHUT", "builders slot 0 x_offset", -2, 0},
    {64, Race::Viking, "BUILDING_STONECUTTERHUT", "builders slot 0 y_offset", 1, 3},
    {65, Race::Viking, "BUILDING_STONECUTTERHUT", "builders slot 1 dir", 4, 5},
    {66, Race::Viking, "BUILDING_STONECUTTERHUT", "builders slot 1 x_offset", 6, -2},
    {67, Race::Viking, "BUILDING_STONECUTTERHUT", "builders slot 1 y_offset", 3, 1},
    {68, Race::Viking, "BUILDING_STONECUTTERHUT", "builders slot 2 dir", 5, 4},
    {69, Race::Viking, "BUILDING_STONECUTTERHUT", "builders slot 2 x_offset", 1, 5},
    {70, Race::Viking, "BUILDING_STONECUTTERHUT", "builders slot 3 x_offset", 6, 5},
    {71, Race::Viking, "BUILDING_STONECUTTERHUT", "builders slot 3 y_offset", 5, 2},
    {72, Race::Viking, "BUILDING_STONECUTTERHUT", "dig_lines row 3", 0x0F80'0000, 0x3F80'0000},
    {73, Race::Viking, "BUILDING_STONECUTTERHUT", "dig_lines row 6", 0x02C0'0000, 0x0240'0000},
    {74, Race::Viking, "BUILDING_STONECUTTERHUT", "dig_lines row 7", 0x00C0'0000, 0x0000'0000},
    {75, Race::Viking, "BUILDING_STONECUTTERHUT", "dig_lines row 8", 0x0040'0000, 0x0000'0000},
    {76, Race::Viking, "BUILDING_STONECUTTERHUT", "door x", -1, -2},
    {77, Race::Viking, "BUILDING_STONECUTTERHUT", "hot_spot_x", 4, 5},
    {78, Race::Viking, "BUILDING_STONECUTTERHUT", "hot_spot_y", 2, 3},
    {79, Race::Viking, "BUILDING_STONECUTTERHUT", "repealing_lines row 3", 0x1000'0000, 0x0000'0000},
    {80, Race::Viking, "BUILDING_STONECUTTERHUT", "repealing_lines row 4", 0x1000'0000, 0x1800'0000},
    {81, Race::Viking, "BUILDING_STONECUTTERHUT", "repealing_lines row 6", 0x0500'0000, 0x0580'0000},
    {82, Race::Viking, "BUILDING_STONECUTTERHUT", "repealing_lines row 7", 0x0300'0000, 0x03C0'0000},
    {83, Race::Viking, "BUILDING_STONECUTTERHUT", "repealing_lines row 8", 0x0100'0000, 0x01C0'0000},
    {84, Race::Viking, "BUILDING_STONEMINE", "block_lines row 6", 0x0C00'0000, 0x0400'0000},
    {85, Race::Viking, "BUILDING_WATERWORKHUT", "block_lines row 10", 0x1C00'0000, 0x1800'0000},
    {86, Race::Viking, "BUILDING_WATERWORKHUT", "repealing_lines row 10", 0x0000'0000, 0x0400'0000},
    {87, Race::Viking, "BUILDING_WEAPONSMITH", "block_lines row 7", 0x7B80'0000, 0x7980'0000},
};

// Gives the building the field that `desc` names (growing lists and adding a door as needed) and returns it.
std::int32_t& field(Building& b, const std::string& desc) {
    // "<list>_lines row <n>" and "builders slot <n> <field>".
    const auto number_after = [&](std::string_view word) {
        // stoul stops at the first character that is not a digit, so "builders slot 3 x_offset"
        // gives 3. Both callers have already matched the text that holds the word, so the npos
        // result is not reached from them.
        const std::size_t at = desc.find(word);
        return at == std::string::npos ? std::string::npos : std::stoul(desc.substr(at + word.size()));
    };
    // The pairs hold pointers to the lists, so the resize and the returned reference act on b
    // itself and not on copies.
    for (auto [name, rows] :
         {std::pair{"block_lines row ", &b.block_lines},
          std::pair{"repealing_lines row ", &b.repealing_lines}, std::pair{"dig_lines row ", &b.dig_lines}}) {
        if (!desc.starts_with(name)) continue;
        const std::size_t index = number_after(name);
        // Rows below the wanted one are filled with zero: "row 7" on an empty list makes eight
        // entries. Growing a list can move its entries, so a reference from an earlier call must
        // not be used afterwards.
        if (rows->size() <= index) rows->resize(index + 1);
        // The masks are unsigned while the other fields are int32. Viewing a uint32 as its signed
        // counterpart is allowed by the language, and it lets one return type serve both.
        return reinterpret_cast<std::int32_t&>((*rows)[index]);
    }
    if (desc.starts_with("builders slot ")) {
        const std::size_t index = number_after("slot ");
        // New slots before the wanted one keep their default values. A text with an unknown ending
        // falls through to the failure at the end.
        if (b.builders.size() <= index) b.builders.resize(index + 1);
        BuilderSlot& s = b.builders[index];
        if (desc.ends_with(" x_offset")) return s.x_offset;
        if (desc.ends_with(" y_offset")) return s.y_offset;
        if (desc.ends_with(" dir")) return s.dir;
    }
    if (desc == "door x") {
        // Only an absent door is created; an existing one keeps its y.
        if (!b.door) b.door = Offset{};
        return b.door->x;
    }
    if (desc == "min_x") return b.min_x;
    if (desc == "max_x") return b.max_x;
    if (desc == "min_y") return b.min_y;
    if (desc == "max_y") return b.max_y;
    if (desc == "hot_spot_x") return b.hot_spot_x;
    if (desc == "hot_spot_y") return b.hot_spot_y;
    if (desc == "working_area_radius") return b.working_area_radius;
    if (desc == "explorer_radius") return b.explorer_radius;
    // ADD_FAILURE marks the test as failed but does not leave the function, so a reference must
    // still be returned. The static variable outlives the call, which a local one would not.
    ADD_FAILURE() << "unknown field " << desc;
    static std::int32_t dummy;
    return dummy;
}

// Stores a copy under the building's own id. The caller's b therefore keeps its state from before
// the corrections and can be compared with the result.
Map<Building> one(const Building& b) {
    Map<Building> m;
    m.emplace(b.id, b);
    return m;
}

// The corrections are keyed by the number of the race. By the counts checked below, 0 is Roman, 1
// Viking, 2 Maya, 3 Dark and 4 Trojan.
std::uint8_t num(Race r) {
    return static_cast<std::uint8_t>(r);
}

}  // namespace

TEST(FixesTable, HasTheRowsOfEveryRaceInOrder) {
    // This must stop the test on a mismatch, because the loop at the end indexes CORRECTIONS by
    // the size of ROWS.
    ASSERT_EQ(fixes::CORRECTIONS.size(), std::size(ROWS));
    int per_race[5] = {};
    for (const auto& c : fixes::CORRECTIONS) {
        ++per_race[c.race];
        // Below 0x8000'0000 a value survives the cast to int32 that the tests make when they store
        // it through field().
        if (c.kind == 0) {
            EXPECT_LT(c.old, 0x8000'0000);
            EXPECT_LT(c.new_value, 0x8000'0000);
        }
    }
    // The counts add up to the 88 entries of ROWS: 6 + 50 + 7 + 0 + 25.
    EXPECT_EQ(per_race[0], 6);
    EXPECT_EQ(per_race[1], 50);
    EXPECT_EQ(per_race[2], 7);
    EXPECT_EQ(per_race[3], 0);
    EXPECT_EQ(per_race[4], 25);
    for (std::size_t i = 0; i < std::size(ROWS); ++i) {
        const auto& c = fixes::CORRECTIONS[i];
        // The field text is not compared here. The next test covers it by checking which member
        // each correction changes.
        EXPECT_EQ(std::string("BUILDING_") + std::string(c.building), ROWS[i].building) << i;
        EXPECT_EQ(c.race, num(ROWS[i].race)) << i;
        EXPECT_EQ(c.old, ROWS[i].old) << i;
        EXPECT_EQ(c.new_value, ROWS[i].new_value) << i;
    }
}

TEST(FixesApply, EveryRowTurnsItsOldValueIntoTheNewOne) {
    // Clears the variable, so a value set in the surrounding environment cannot turn the
    // corrections off.
    EnvGuard env("QX_NO_FIXES", std::nullopt);
    for (const Row& r : ROWS) {
        Building b;
        b.id = r.building;
        // Everything else stays at its default, so no other row of the same building finds its old
        // value.
        field(b, r.field) = static_cast<std::int32_t>(r.old);
        auto map = one(b);
        // The count must be exactly 1, even for buildings with several rows. Row 46 makes a
        // repealing_lines of six entries; row 47 expects 0 at index 6, which lies past the end, so
        // it is not applied as well.
        EXPECT_EQ(fixes::apply(num(r.race), map), 1u) << "row " << r.row;
        EXPECT_EQ(field(map.at(r.building), r.field), static_cast<std::int32_t>(r.new_value))
            << "row " << r.row;
        // Only that field changed.
        Building expect = b;
        // Starting from the uncorrected building and changing one field makes the whole-object
        // comparison catch a stray change in any compared member.
        field(expect, r.field) = static_cast<std::int32_t>(r.new_value);
        EXPECT_EQ(map.at(r.building), expect) << "row " << r.row;
        // A second pass finds nothing to do.
        EXPECT_EQ(fixes::apply(num(r.race), map), 0u) << "row " << r.row;
        // The Dark race has no corrections.
        auto other = one(b);
        EXPECT_EQ(fixes::apply(num(Race::Dark), other), 0u) << "row " << r.row;
    }
}

TEST(FixesApply, NoRowAppliesWhenSwitchedOff) {
    // The presence of the variable decides, not its value: an empty text and "0" switch the
    // corrections off just as "1" does.
    for (const char* value : {"", "0", "1"}) {
        EnvGuard env("QX_NO_FIXES", value);
        for (const Row& r : ROWS) {
            Building b;
            b.id = r.building;
            field(b, r.field) = static_cast<std::int32_t>(r.old);
            auto map = one(b);
            EXPECT_EQ(fixes::apply(num(r.race), map), 0u) << "row " << r.row;
            EXPECT_EQ(map.at(r.building), b) << "row " << r.row;
        }
    }
}

TEST(FixesApply, RowsThatDoNotFitAreSkippedAndNotCounted) {
    EnvGuard env("QX_NO_FIXES", std::nullopt);
    // Row 54: max_x already corrected.
    Building cutter;
    cutter.id = "BUILDING_STONECUTTERHUT";
    cutter.max_x = 5;
    auto map = one(cutter);
    // Row 54 expects 6 and finds 5. The other fields are at their defaults, which match no old
    // value of this building either.
    EXPECT_EQ(fixes::apply(num(Race::Viking), map), 0u);
    EXPECT_EQ(map.at(cutter.id), cutter);

    // Row 76 needs a door; the rows of the other fields still apply.
    cutter.max_x = 6;
    cutter.hot_spot_x = 4;
    map = one(cutter);
    // The two are row 54 (max_x from 6 to 5) and row 77 (hot_spot_x from 4 to 5). Row 76 is passed
    // over without creating a door.
    EXPECT_EQ(fixes::apply(num(Race::Viking), map), 2u);
    EXPECT_FALSE(map.at(cutter.id).door.has_value());
    EXPECT_EQ(map.at(cutter.id).max_x, 5);
    EXPECT_EQ(map.at(cutter.id).hot_spot_x, 5);

    // Rows 19 to 24: with one builder slot only slot 0 is corrected.
    Building mine;
    mine.id = "BUILDING_GOLDMINE";
    mine.builders = {BuilderSlot{.x_offset = -1, .y_offset = 2, .dir = 5}};
    map = one(mine);
    // Rows 19 to 21 turn dir 5 into 4, x -1 into 2 and y 2 into 3. Rows 22 to 24 address slot 1,
    // which does not exist and is not added.
    EXPECT_EQ(fixes::apply(num(Race::Trojan), map), 3u);
    EXPECT_EQ(map.at(mine.id).builders, (std::vector<BuilderSlot>{{2, 3, 4}}));

    // A mask list shorter than the row number.
    Building farm;
    farm.id = "BUILDING_GRAINFARM";
    // Every entry holds the old value of row 8, so the length alone keeps it from applying: ten
    // entries end at index 9.
    farm.block_lines.assign(10, 0x0DE0'0000);  // row 8 wants row 10
    map = one(farm);
    EXPECT_EQ(fixes::apply(num(Race::Roman), map), 0u);

    // No building of that name.
    Building other;
    other.id = "STONECUTTERHUT";  // the prefix is part of the id
    // This is the old value of row 54, so the correction would apply if the id matched.
    other.max_x = 6;
    map = one(other);
    EXPECT_EQ(fixes::apply(num(Race::Viking), map), 0u);
}

// The spell is at index 2 and the race at index 4. Minimum and maximum are treated separately, and
// exactly 1 becomes 9; other values stay.
TEST(FixMagic, RaisesTheTrojanThirdSpellLimitsFromOne) {
    EnvGuard env("QX_NO_FIXES", std::nullopt);
    struct Case {
        std::int32_t min, max;
        bool changed;
        std::int32_t min_after, max_after;
    };
    // In the first case the minimum stays 2 and the maximum goes from 1 to 9. A limit of 10 shows
    // that higher values are not lowered to 9.
    const Case cases[] = {
        {2, 1, true, 2, 9}, {1, 2, true, 9, 2}, {1, 1, true, 9, 9}, {10, 10, false, 10, 10}};
    for (const auto& c : cases) {
        Magic m;
        m.races[4].limits_min[2] = c.min;
        m.races[4].limits_max[2] = c.max;
        const Magic before = m;
        EXPECT_EQ(fixes::fix_magic(m), c.changed);
        EXPECT_EQ(m.races[4].limits_min[2], c.min_after);
        EXPECT_EQ(m.races[4].limits_max[2], c.max_after);
        // Putting the two old limits back leaves any other change visible in the comparison with
        // the copy.
        m.races[4].limits_min[2] = before.races[4].limits_min[2];
        m.races[4].limits_max[2] = before.races[4].limits_max[2];
        EXPECT_EQ(m, before);  // nothing else changed
    }
    Magic four;
    // Index 4 is gone, so the function must report no change instead of reaching past the end.
    four.races.resize(4);
    EXPECT_FALSE(fixes::fix_magic(four));
    {
        // Overrides the outer guard for this block. The empty value is enough to switch the repair
        // off.
        EnvGuard off("QX_NO_FIXES", "");
        Magic m;
        m.races[4].limits_min[2] = 1;
        EXPECT_FALSE(fixes::fix_magic(m));
        EXPECT_EQ(m.races[4].limits_min[2], 1);
    }
}

TEST(ScriptText, MendsTheOneBrokenReference) {
    EnvGuard env("QX_NO_FIXES", std::nullopt);
    const std::string broken = "$ZarododAR\\Singleplayer$";
    const std::string mended = "$ZarododAR\\Singleplayer\\$";
    ASSERT_EQ(broken.size(), 24u);
    ASSERT_EQ(mended.size(), 25u);
    using namespace std::string_literals;
    struct Case {
        std::string path;
        std::string script;
        std::string result;
    };
    // The last part of the path must be surrounded.map in any letter case, after either kind of
    // slash or none. The script is cut at its first NUL and trimmed before it is compared, and a
    // match yields the repaired reference alone. Without a match the script comes back whole, NUL
    // and blanks included. The s suffix keeps the characters after \0, which a plain literal would
    // lose on conversion to a string.
    const Case cases[] = {
        {"map/campaign/Surrounded.map", broken + "\n\0trailing"s, mended},
        {"Map\\Campaign\\SURROUNDED.MAP", " \t" + broken + "\r\n\f", mended},
        {"surrounded.map", broken, mended},
        {"map/surrounded.map.bak", broken, broken},
        {"map/other.map", broken + "\n\0x"s, broken + "\n\0x"s},
        {"map/surrounded.map", broken + " x", broken + " x"},
        {"map/surrounded.map", "\0"s + broken, "\0"s + broken},
        {"map/surrounded.map", "", ""},
        {"map/surrounded.map", "\v" + broken, "\v" + broken},  // vertical tab is not trimmed
        {"map/surrounded.map", mended, mended},
        {"surrounded.map/", broken, broken},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fixes::script_text(c.path, c.script), c.result) << c.path << " " << c.script;

    // Takes effect while the first guard is still alive; locals are destroyed in reverse order, so
    // this one ends first.
    EnvGuard off("QX_NO_FIXES", "");
    EXPECT_EQ(fixes::script_text("map/surrounded.map", broken), broken);
}

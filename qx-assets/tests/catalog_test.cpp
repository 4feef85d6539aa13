/*
 * Runs the catalog functions against small data folders and compares names, texts, sprite sets,
 * sounds, animation lengths, file digests and the map key with values worked out by hand. Where a
 * test needs files, it fills a DataFolderBuilder, open_folder writes that into a temporary
 * directory and opens it as an Installation, and the catalog call reads from there. Fixture does
 * the same with the complete catalog set, while the failure tests leave out or damage one piece at
 * a time. The TempDir has to stay alive while its Installation is in use. The map key and digest
 * tests work through process-wide state, namely environment variables and a stored setting, so the
 * order of setting, calling and clearing matters there.
 */
#include "qx/assets/catalog.hpp"
#include "qx/assets/map_key.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <optional>
#include <string>

#include "qx/formats/map.hpp"
#include "qx/formats/sha256.hpp"
#include "qx/testkit/data_folder.hpp"
#include "qx/testkit/exe_builder.hpp"
#include "qx/testkit/fixtures.hpp"
#include "qx/testkit/gui_writer.hpp"
#include "qx/testkit/map_writer.hpp"
#include "qx/testkit/sound_writer.hpp"
#include "qx/testkit/sprite_writer.hpp"
#include "qx/testkit/text_writer.hpp"

namespace catalog = qx::assets::catalog;
using catalog::FileCheck;
using catalog::GfxInfo;
using catalog::Names;
using catalog::Race;
using catalog::VersionRow;
using qx::assets::AssetError;
using qx::assets::HdSource;
using qx::assets::Installation;
using qx::formats::Error;
using qx::testkit::Archive;
using qx::testkit::ByteVec;
using qx::testkit::DataFolderBuilder;
using qx::testkit::TempDir;

namespace {

// The files must be on disk before the folder is opened, so this writes first and opens second.
// Calling it again on the same directory puts back any file a test has removed, which is why tests
// that delete files open the Installation themselves.
Installation open_folder(const DataFolderBuilder& folder, const TempDir& dir) {
    folder.write(dir.path());
    // HD sources are switched off, so the results depend on nothing but the files the builder
    // wrote.
    auto inst = Installation::open_with_hd(dir.path(), HdSource::off());
    // ADD_FAILURE records the problem without returning; the ASSERT macros return without a value
    // and so do not compile in a function that has a result.
    if (!inst) ADD_FAILURE() << inst.error().to_string();
    return std::move(inst.value());
}

// A folder holding the complete catalog set.
struct Fixture {
    TempDir dir;
    DataFolderBuilder folder;
    // Members are initialised in declaration order, so folder already exists when this initialiser
    // fills it. Moving set above folder would write into a builder that has not been constructed
    // yet.
    qx::testkit::CatalogSet set = qx::testkit::add_catalog_set(folder);

    // Each call writes the folder again and opens a new Installation; tests that make several
    // reads keep one result instead of calling this repeatedly.
    Installation open() const { return open_folder(folder, dir); }
};

Names sample_names() {
    return Names(qx::testkit::sample_exe_names());
}

// The braces pick the initializer-list constructor, so one_job(7) is a list holding the number 7,
// meaning one job of seven frames, and not a list of seven zeros.
std::vector<std::size_t> one_job(std::size_t frames) {
    return {frames};
}

}  // namespace

TEST(CatalogNames, ReadsTheMainExecutable) {
    Fixture f;
    auto names = catalog::names(f.open());
    ASSERT_TRUE(names) << names.error().to_string();
    // The cast views the result as plain ExeNames, so one comparison covers all the parsed name
    // lists together.
    EXPECT_EQ(static_cast<const qx::formats::ExeNames&>(*names), qx::testkit::sample_exe_names());
}

// Separates two failures: an absent file gives not_found with the path that was looked up, while a
// file that is there but is no executable gives a format error.
TEST(CatalogNames, MissingOrDamagedExecutableFails) {
    {
        TempDir dir;
        DataFolderBuilder folder;
        auto names = catalog::names(open_folder(folder, dir));
        ASSERT_FALSE(names);
        EXPECT_EQ(names.error(), AssetError::not_found("exe/qx_main.exe"));
    }
    {
        TempDir dir;
        DataFolderBuilder folder;
        // The path is stored in mixed case, yet the lookup that reports exe/qx_main.exe when
        // nothing is there finds it. Getting the format error here therefore also shows that the
        // lookup ignores case.
        folder.file("Exe/QX_Main.exe", "NotAnExe");
        auto names = catalog::names(open_folder(folder, dir));
        ASSERT_FALSE(names);
        EXPECT_EQ(names.error(), AssetError::format(Error::invalid("not a Windows executable")));
    }
}

// Writes out the whole table by hand and compares it with gfx_info number by number, so a change
// to one set's race or class shows up with that set's number.
TEST(GfxInfo, EveryNumberHasItsRaceAndClass) {
    const auto info = [](std::uint8_t race, std::uint8_t cls) { return GfxInfo{race, cls}; };
    constexpr std::uint8_t N = GfxInfo::NO_RACE;
    // All 45 numbers start as unknown and the lines below fill in the known ones. What stays
    // unknown is 2, 15 to 17, 25 to 27, 38 and 40 to 44.
    std::vector<GfxInfo> want(45, GfxInfo{GfxInfo::UNKNOWN_SET, 0});
    want[0] = info(N, 0);
    want[1] = want[35] = info(N, 1);
    want[3] = info(N, 2);
    want[4] = want[6] = info(N, 3);
    want[5] = info(N, 4);
    want[7] = info(N, 5);
    want[8] = info(N, 6);
    want[9] = want[19] = want[29] = want[39] = info(N, 7);
    want[18] = want[28] = info(N, 9);
    want[36] = want[37] = info(N, 12);
    // Three blocks hold one set per race, and the offset within the block is the race number. Race
    // 2, for example, has sets 12, 22 and 32, with classes 8, 10 and 11.
    for (std::uint8_t r = 0; r < 5; ++r) {
        want[10 + r] = info(r, 8);
        want[20 + r] = info(r, 10);
        want[30 + r] = info(r, 11);
    }
    for (std::uint32_t set = 0; set < want.size(); ++set) {
        const GfxInfo got = Names::gfx_info(set);
        EXPECT_EQ(got.race, want[set].race) << set;
        // UNKNOWN_SET in the race field is what marks an unknown number; the class that comes with
        // it is not part of the contract, so it is not compared.
        if (want[set].race != GfxInfo::UNKNOWN_SET) {
            EXPECT_EQ(got.job_class, want[set].job_class) << set;
        }
    }
    // The largest 32-bit number lies far beyond the table and must also come back as unknown
    // instead of being used as an index.
    EXPECT_EQ(Names::gfx_info(0xFFFF'FFFF).race, GfxInfo::UNKNOWN_SET);
}

// The two lookups are tested as inverses. find_job starts from a class and a name and gives an
// index, whereas job_name starts from a set number, which first has to be turned into its class,
// and gives the name back.
TEST(CatalogNames, FindJobAndJobNameUseTheListOfTheClass) {
    const Names n = sample_names();
    struct Case {
        std::uint8_t job_class;
        std::uint32_t set;
        const char* name;
        std::optional<std::size_t> index;
    };
    // Sets 4 and 6 are both of class 3 and so share one list, where EFFECT_NO_EFFECT has index 0
    // and EFFECT_FIRE index 2. Set 12 is race 2's set of class 8, which shows that per-race sets
    // reach the common building list too.
    const Case cases[] = {
        {2, 3, "GOOD_STONE", 2},        {3, 4, "EFFECT_FIRE", 2},         {3, 6, "EFFECT_NO_EFFECT", 0},
        {4, 5, "OBJECT_TREE_SMALL", 2}, {6, 8, "ANIMAL_WOLF_RUN", 2},     {8, 12, "BUILDING_SAWMILL", 2},
        {10, 24, "DUMMY_CARRY", 2},     {11, 31, "VEHICLE_SHIP_SAIL", 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(n.find_job(c.job_class, c.name), c.index) << c.name;
        // The index is dereferenced here, so a new row needs a value in that field; rows that
        // expect a failed lookup belong with the checks below the loop.
        EXPECT_EQ(n.job_name(c.set, *c.index), std::optional<std::string_view>(c.name)) << c.name;
    }
    EXPECT_FALSE(n.find_job(2, "good_stone"));  // exact and case-sensitive
    EXPECT_FALSE(n.find_job(8, "BUILDING_NO_BUILDING_BUILD"));
    // Classes 0, 1, 5, 7, 9 and 12 occur in the set table but have no job list; 13 and 255 are
    // beyond the classes that gfx_info gives. Both kinds must give nothing, even for a name that
    // exists in class 2.
    for (const int no_list : {0, 1, 5, 7, 9, 12, 13, 255})
        EXPECT_FALSE(n.find_job(static_cast<std::uint8_t>(no_list), "GOOD_STONE")) << no_list;
    EXPECT_FALSE(n.job_name(2, 0));   // not a known set
    EXPECT_FALSE(n.job_name(40, 0));  // not a known set
    EXPECT_FALSE(n.job_name(7, 0));   // class 5 has no list
    EXPECT_FALSE(n.job_name(3, 4));   // past the goods
    // Index 3 is the last good, so the check above with index 4 probes exactly one place past the
    // end of the list.
    EXPECT_EQ(n.job_name(3, 3), std::optional<std::string_view>("GOOD_BOARD"));
}

// Building sets are 10 to 14, and the checks use both ends of that block, 15 just behind it and 20
// from another class. The same Direction that gives a name for 10 and 14 must give none for the
// other two.
TEST(CatalogNames, DirectionNamesOnlyForBuildingSets) {
    const Names n = sample_names();
    const qx::formats::Direction d2{{0, 4}, 2};
    EXPECT_EQ(n.direction_name(10, d2), std::optional<std::string_view>("BUILDING_BUILD_EAST"));
    EXPECT_EQ(n.direction_name(14, d2), std::optional<std::string_view>("BUILDING_BUILD_EAST"));
    EXPECT_FALSE(n.direction_name(20, d2));
    EXPECT_FALSE(n.direction_name(15, d2));
    // The last member of the Direction selects the name: 2 gives BUILDING_BUILD_EAST and 3 gives
    // BUILDING_BUILD_SOUTH, while 4 has no name and gives nothing even in a building set.
    EXPECT_FALSE(n.direction_name(10, qx::formats::Direction{{0, 1}, 4}));
    EXPECT_EQ(n.direction_name(11, qx::formats::Direction{{0, 1}, 3}),
              std::optional<std::string_view>("BUILDING_BUILD_SOUTH"));
}

// An object's job is found by its name followed by an underscore and a suffix. The suffix decides
// the rank: _GROWNUP first, then _OBJECT, then another suffix, apart from ones such as _1 that are
// passed over.
TEST(CatalogNames, ObjectJobPrefersGrownUpThenObjectThenAPlainSuffix) {
    // The lists are filled by hand because the cases depend on the exact order of the entries.
    Names n;
    n.objects = {"OBJECT_NO_OBJECT", "OBJECT_TREE", "OBJECT_STONE", "OBJECT_X", "OBJECT_Y", "OBJECT_Z"};
    // The position in this list is the result, so weaker matches are placed before preferred ones.
    // OBJECT_TREE_SMALL at 2 comes before OBJECT_TREE_GROWNUP at 3, and a search that stopped at
    // the first matching prefix would return 2 and fail. Object 0 has candidates at 0 and 9 and
    // must still get none.
    n.object_jobs = {"OBJECT_NO_OBJECT_NOTHING", "OBJECT_X_1",       "OBJECT_TREE_SMALL",
                     "OBJECT_TREE_GROWNUP",      "OBJECT_STONE_BIG", "OBJECT_STONE_OBJECT",
                     "OBJECT_X_SMALL",           "OBJECT_XY",        "OBJECT_Y_",
                     "OBJECT_NO_OBJECT_GROWNUP"};
    struct Case {
        std::size_t object;
        std::optional<std::size_t> want;
    };
    const Case cases[] = {
        {0, std::nullopt},  // even though OBJECT_NO_OBJECT_GROWNUP exists
        {1, 3},             // _GROWNUP before the earlier _SMALL
        {2, 5},             // _OBJECT before the earlier _BIG
        {3, 6},             // OBJECT_X_1 is skipped, OBJECT_XY does not begin with OBJECT_X_
        {4, 8},             // the name may end right after the underscore
        {5, std::nullopt},
        {6, std::nullopt},  // past the list
    };
    for (const auto& c : cases)
        EXPECT_EQ(n.object_job(c.object), c.want) << c.object;
}

// The requested table has to exist, but the tables that fill its gaps may be absent. An entry that
// is empty in the requested table is taken from table 0 or 1 at the same position, and stays empty
// when neither has text there.
TEST(Texts, FillsEmptyEntriesFromTablesZeroAndOne) {
    using Strings = std::vector<std::string>;
    const Strings t0{"a0", "", "c0", ""};
    const Strings t1{"", "b1", "", "d1"};
    // This table is longer than the other two, so positions 4 and 5 have no counterpart to fall
    // back on. With all three present, position 0 becomes a0 from table 0, 1 becomes b1 and 3
    // becomes d1 from table 1, 2 keeps its own c5, 4 stays empty and 5 keeps f5.
    const Strings t5{"", "", "c5", "", "", "f5"};
    struct Case {
        const char* name;
        // These flags say which of the three tables are written to the archive for the case; n is
        // the table that is asked for.
        bool has0, has1, has5;
        std::uint32_t n;
        std::optional<Strings> want;
    };
    const Case cases[] = {
        {"1 over 0", true, true, false, 1, Strings{"a0", "b1", "c0", "d1"}},
        {"1 without 0", false, true, false, 1, t1},
        {"0 over 1", true, true, false, 0, Strings{"a0", "b1", "c0", "d1"}},
        {"5 over 0 then 1", true, true, true, 5, Strings{"a0", "b1", "c5", "d1", "", "f5"}},
        {"5 over 1 alone", false, true, true, 5, Strings{"", "b1", "c5", "d1", "", "f5"}},
        {"1 missing", true, false, false, 1, std::nullopt},
    };
    for (const auto& c : cases) {
        TempDir dir;
        DataFolderBuilder folder;
        if (c.has0) folder.entry(Archive::Game, "txt\\qx_texts.dat0", qx::testkit::text_table(0, t0));
        // Table 1 is stored with different capitals from the other two and still has to be found.
        if (c.has1) folder.entry(Archive::Game, "txt\\QX_Texts.dat1", qx::testkit::text_table(1, t1));
        if (c.has5) folder.entry(Archive::Game, "txt\\qx_texts.dat5", qx::testkit::text_table(5, t5));
        const Installation inst = open_folder(folder, dir);
        auto got = catalog::texts(inst, c.n);
        if (!c.want) {
            ASSERT_FALSE(got) << c.name;
            // The path is fixed to table 1 because the single case that expects a failure asks for
            // that table.
            EXPECT_EQ(got.error(), AssetError::not_found("txt/qx_texts.dat1")) << c.name;
            continue;
        }
        ASSERT_TRUE(got) << c.name << ": " << got.error().to_string();
        EXPECT_EQ(got->strings, *c.want) << c.name;
        // The header belongs to the requested table, whichever tables supplied the missing texts.
        EXPECT_EQ(got->header, c.n) << c.name;
    }
}

// The same damaged table is met in two roles. As a fallback for table 1 it is passed over as if
// absent, but when it is requested itself the damage is reported.
TEST(Texts, RawTableIsNotFilledAndADamagedFallbackIsSkipped) {
    TempDir dir;
    DataFolderBuilder folder;
    const std::vector<std::string> t1{"", "b1"};
    folder.entry(Archive::Game, "txt\\qx_texts.dat0", ByteVec{1, 2});  // too short to be a table
    folder.entry(Archive::Game, "txt\\qx_texts.dat1", qx::testkit::text_table(1, t1));
    const Installation inst = open_folder(folder, dir);
    // The raw reader leaves the empty first entry as it is. The filled reader gives the same list
    // on the next line, because table 0, the one place a text could come from, cannot be parsed.
    EXPECT_EQ(catalog::texts_raw(inst, 1)->strings, t1);
    EXPECT_EQ(catalog::texts(inst, 1)->strings, t1);
    auto broken = catalog::texts(inst, 0);
    ASSERT_FALSE(broken);
    EXPECT_TRUE(broken.error().is<AssetError::Format>());
}

// A GUI set name leads to two things, the parsed file and the number of the sprite set that holds
// its pictures. The name is checked against the known ones before a file is looked up, and the two
// failures can be told apart by their error text.
TEST(GuiSet, NamesMapToSpriteSetsAndUnknownNamesFailBeforeReading) {
    TempDir dir;
    DataFolderBuilder folder;
    qx::formats::GuiSet gui;
    // One screen with distinct numbers is enough to make the comparison of the whole set
    // meaningful; an empty set would equal any other empty set.
    gui.screens.push_back(qx::formats::Screen{7, 0, 320, 200, 0, 0, {}});
    folder.entry(Archive::Gfx, "menu\\GUISETROMANS.DAT", qx::testkit::gui_set(gui));
    folder.entry(Archive::Gfx, "menu\\guisetDark.dat", qx::testkit::gui_set(gui));
    folder.entry(Archive::Gfx, "menu\\guisetmd2startscreens.dat", qx::testkit::gui_set(gui));
    const Installation inst = open_folder(folder, dir);
    for (const char* name : {"Romans", "romans", "ROMANS"}) {
        auto got = catalog::gui_set(inst, name);
        ASSERT_TRUE(got) << name << ": " << got.error().to_string();
        EXPECT_EQ(got->first, gui);
        // The second half of the pair is the sprite set number, and all three spellings of the
        // name must lead to the same one.
        EXPECT_EQ(got->second, 9u);
    }
    EXPECT_EQ(catalog::gui_set(inst, "MD2StartScreens")->second, 28u);
    // The file for Dark is in the archive, yet the name is not a known one, so the error carries
    // the name in the form GUISetDark. Vikings below is known but has no file, and there the error
    // carries the path that was looked up.
    EXPECT_EQ(catalog::gui_set(inst, "Dark").error(), AssetError::not_found("GUISetDark"));
    // The trailing blank is kept and makes the name unknown; names are compared without regard to
    // case but are not trimmed.
    EXPECT_EQ(catalog::gui_set(inst, "Romans ").error(), AssetError::not_found("GUISetRomans "));
    EXPECT_EQ(catalog::gui_set(inst, "Vikings").error(), AssetError::not_found("menu/guisetVikings.dat"));

    // Several names may share one sprite set: aostartscreens and xmd3startscreens both give 28, as
    // MD2StartScreens does above.
    const std::pair<const char*, std::uint32_t> table[] = {
        {"startscreens", 0},      {"mdstartscreens", 18}, {"vikings", 19}, {"aostartscreens", 28},
        {"xmd3startscreens", 28}, {"mayas", 29},          {"trojans", 39},
    };
    for (const auto& [name, set] : table) {
        // Each name gets a folder holding its file alone, so a lookup that strayed to another
        // set's file would fail here.
        TempDir d;
        DataFolderBuilder f;
        f.entry(Archive::Gfx, std::string("menu\\guiset") + name + ".dat", qx::testkit::gui_set(gui));
        auto got = catalog::gui_set(open_folder(f, d), name);
        ASSERT_TRUE(got) << name;
        EXPECT_EQ(got->second, set) << name;
    }
}

// A sprite set can come with either of two palettes and with or without jobs. Each block changes
// which files are present and checks which of them open_gfx took.
TEST(OpenGfx, ChoosesThePaletteAndTheJobsByTheFilesPresent) {
    const std::vector<std::size_t> frames{2, 3};
    const auto files = qx::testkit::sprite_set_with_jobs(frames);
    // The second palette has 300 entries against 256 in the normal one, so the size of the loaded
    // palette tells which file was used.
    std::vector<std::uint16_t> other(300, 0xFFFF);
    const ByteVec white = qx::testkit::palette_file(other);

    {  // both palettes: the pa6 one with its pil index
        TempDir dir;
        DataFolderBuilder folder;
        qx::testkit::add_sprite_set(folder, 5, files);
        // The p26 palette is added next to pa6 together with its own empty index. If p26 were
        // chosen, the size check below would see 300.
        folder.file("Gfx/5.p26", white).file("Gfx/5.pi2", qx::testkit::index_file({}));
        auto gfx = catalog::open_gfx(open_folder(folder, dir), 5);
        ASSERT_TRUE(gfx) << gfx.error().to_string();
        EXPECT_EQ(gfx->palette().size(), 256u);
        EXPECT_EQ(gfx->jobs().size(), 2u);
        EXPECT_EQ(gfx->image_count(), 2u + 3u + 3u + 4u);
    }
    {  // only p26 and pi2
        TempDir dir;
        DataFolderBuilder folder;
        qx::testkit::add_sprite_set(folder, 5, files, qx::testkit::PaletteNames::P26);
        auto gfx = catalog::open_gfx(open_folder(folder, dir), 5);
        ASSERT_TRUE(gfx) << gfx.error().to_string();
        EXPECT_EQ(gfx->palette().size(), 256u);
        // The same index content is now stored under the pi2 name, so equality shows that the
        // index was taken from the file that belongs to the chosen palette.
        EXPECT_EQ(gfx->palette_index(), qx::formats::IndexFile::parse(files.palette_index).value());
    }
    {  // a job index without a direction index is ignored
        TempDir dir;
        DataFolderBuilder folder;
        qx::testkit::add_sprite_set(folder, 5, files);
        // This first open proves that the set has two jobs while the direction index is there;
        // without it the empty job list at the end could have another cause.
        auto with_jobs = catalog::open_gfx(open_folder(folder, dir), 5);
        ASSERT_TRUE(with_jobs) << with_jobs.error().to_string();
        EXPECT_EQ(with_jobs->jobs().size(), 2u);
        std::filesystem::remove(dir / "Gfx/5.dil");
        // open_folder would write 5.dil again, so the folder is reopened directly to see it
        // without that file.
        auto inst = Installation::open_with_hd(dir.path(), HdSource::off());
        ASSERT_TRUE(inst);
        auto gfx = catalog::open_gfx(*inst, 5);
        ASSERT_TRUE(gfx) << gfx.error().to_string();
        EXPECT_TRUE(gfx->jobs().empty());
    }
}

// Each case breaks one file of an otherwise complete set, and the error must name that file or
// report its damage.
TEST(OpenGfx, FirstMissingOrDamagedFileEndsIt) {
    const auto files = qx::testkit::sprite_set_with_jobs(std::vector<std::size_t>{2});
    struct Case {
        const char* name;
        // A case uses either drop or damage and leaves the other null.
        const char* drop;    // file left out
        const char* damage;  // file replaced by two bytes
        AssetError want;
    };
    // With the pa6 palette gone the p26 one is tried next, so the error names gfx/4.p26 and not
    // the file that was removed. With pa6 present, its own index pil is required and is named when
    // it is absent.
    const Case cases[] = {
        {"no gfx", "Gfx/4.gfx", nullptr, AssetError::not_found("gfx/4.gfx")},
        {"no gil", "Gfx/4.gil", nullptr, AssetError::not_found("gfx/4.gil")},
        {"no palette", "Gfx/4.pa6", nullptr, AssetError::not_found("gfx/4.p26")},
        {"no palette index", "Gfx/4.pil", nullptr, AssetError::not_found("gfx/4.pil")},
        {"damaged gil", nullptr, "Gfx/4.gil", AssetError::format(Error::eof(0, 4, 2))},
        {"damaged jil", nullptr, "Gfx/4.jil", AssetError::format(Error::eof(0, 4, 2))},
    };
    for (const auto& c : cases) {
        TempDir dir;
        DataFolderBuilder folder;
        qx::testkit::add_sprite_set(folder, 4, files);
        // Damage goes into the builder before writing and replaces the good content. Dropping
        // works the other way round: the whole set is written first and the file is then removed
        // from disk, before the folder is opened.
        if (c.damage != nullptr) folder.file(c.damage, ByteVec{1, 2});
        folder.write(dir.path());
        if (c.drop != nullptr) std::filesystem::remove(dir / c.drop);
        auto inst = Installation::open_with_hd(dir.path(), HdSource::off());
        ASSERT_TRUE(inst);
        auto gfx = catalog::open_gfx(*inst, 4);
        ASSERT_FALSE(gfx) << c.name;
        // A missing file is compared by its exact error, a damaged one by the kind of error.
        if (c.damage == nullptr) {
            EXPECT_EQ(gfx.error(), c.want) << c.name << ": " << gfx.error().to_string();
        } else {
            EXPECT_TRUE(gfx.error().is<AssetError::Format>()) << c.name << ": " << gfx.error().to_string();
        }
    }
}

// Slots are looked up by their number in the bank, not by their position in the vector. Slot 1 is
// empty and not stored, so number 2 is the second stored element.
TEST(SoundBank, SlotsAreFoundByNumberAndDecoded) {
    Fixture f;
    auto bank = catalog::sound_bank(f.open());
    ASSERT_TRUE(bank) << bank.error().to_string();
    // The count includes the empty slot, whereas the vector holds the two slots with sound.
    EXPECT_EQ(bank->count, 3u);
    ASSERT_EQ(bank->slots.size(), 2u);
    EXPECT_EQ(bank->slot(1), nullptr);  // the empty slot
    EXPECT_EQ(bank->slot(3), nullptr);
    // Number 3 is one past the last slot and 99 is far beyond it; both give a null pointer, as the
    // empty slot does, so callers have to check before they dereference.
    EXPECT_EQ(bank->slot(99), nullptr);
    const auto* first = bank->slot(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->word, 0x11u);
    auto sound = bank->decode(*first);
    ASSERT_TRUE(sound);
    // 32512 is 127 * 256 and -32768 is -128 * 256, which is what the extreme unsigned 8-bit
    // samples 255 and 0 become when they are widened to 16 bits.
    EXPECT_EQ(sound->samples, (std::vector<std::int16_t>{0, 32512, -32768, 0}));
    EXPECT_EQ(sound->rate, 22050u);
    const auto* third = bank->slot(2);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(bank->decode(*third)->samples, (std::vector<std::int16_t>{1000, -1000}));
}

// A bank consists of two files and needs both. With neither present the error names 0.snd, so that
// file is looked up before 0.sil.
TEST(SoundBank, MissingOrDamagedFilesFail) {
    qx::testkit::SoundBankWriter w;
    const std::uint8_t s[] = {1, 2};
    w.add(qx::testkit::wav_pcm8(s, 1, 8000));
    const auto files = w.finish();
    {
        TempDir dir;
        DataFolderBuilder folder;
        folder.file("Snd/0.snd", files.snd);
        EXPECT_EQ(catalog::sound_bank(open_folder(folder, dir)).error(), AssetError::not_found("snd/0.sil"));
    }
    {
        TempDir dir;
        DataFolderBuilder folder;
        EXPECT_EQ(catalog::sound_bank(open_folder(folder, dir)).error(), AssetError::not_found("snd/0.snd"));
    }
    {
        TempDir dir;
        DataFolderBuilder folder;
        ByteVec cut = files.snd;
        // The index is left unchanged and the sound file is one byte short, so slot 0 now ends one
        // byte past the end of the data. That must be refused when the bank is opened, not at the
        // first decode.
        cut.resize(cut.size() - 1);
        qx::testkit::add_sound_bank(folder, {cut, files.sil});
        EXPECT_EQ(catalog::sound_bank(open_folder(folder, dir)).error(),
                  AssetError::format(Error::invalid("sound slot 0 exceeds file")));
    }
}

// Effect numbers from 100 upwards belong to set 37, so set 6 has to fill exactly the first 100
// places whatever its real length.
TEST(AnimationLengths, EffectsAreSet6PaddedTo100ThenSet37) {
    Fixture f;
    auto lengths = catalog::effect_lengths(f.open());
    ASSERT_TRUE(lengths) << lengths.error().to_string();
    std::vector<std::uint16_t> want{3, 0, 5};
    // Set 6 supplies three lengths and zeros fill places 3 to 99. The two lengths of set 37 then
    // land at 100 and 101, which makes 102 in all.
    want.resize(100, 0);
    want.insert(want.end(), {2, 4});
    EXPECT_EQ(*lengths, want);
}

// Covers the edges of the joining at 100: set 37 absent, set 37 unreadable, set 6 too long, and at
// the end set 6 missing, which is an error because that set is required.
TEST(AnimationLengths, Set37IsOptionalAndSet6IsCutAt100) {
    std::vector<std::size_t> many(120);
    // The lengths repeat as 0, 1, 2, 3, so place 99 holds 3 and place 100 would hold 0. The 7 from
    // set 37 cannot be mistaken for a leftover of set 6.
    for (std::size_t i = 0; i < many.size(); ++i)
        many[i] = i % 4;
    struct Case {
        const char* name;
        std::vector<std::size_t> set6;
        bool set37;     // present
        bool broken37;  // present but damaged
        // A damaged set 37 counts like a missing one and leaves 100 lengths. For the long case,
        // 120 jobs are cut to 100 and one job of set 37 follows, giving 101.
        std::size_t want_size;
    };
    const Case cases[] = {
        {"without 37", {1, 2}, false, false, 100},
        {"damaged 37", {1, 2}, true, true, 100},
        {"120 jobs and 37", many, true, false, 101},
    };
    for (const auto& c : cases) {
        TempDir dir;
        DataFolderBuilder folder;
        qx::testkit::add_sprite_set(folder, 6, qx::testkit::sprite_set_with_jobs(c.set6));
        if (c.set37) qx::testkit::add_sprite_set(folder, 37, qx::testkit::sprite_set_with_jobs(one_job(7)));
        // This replaces the image index of the set added just before, so the other files of set 37
        // are intact and the failure comes from this one alone.
        if (c.broken37) folder.file("Gfx/37.gil", ByteVec{0});
        auto lengths = catalog::effect_lengths(open_folder(folder, dir));
        ASSERT_TRUE(lengths) << c.name;
        ASSERT_EQ(lengths->size(), c.want_size) << c.name;
        // Both short and long inputs have a value other than zero at place 1, so this shows that
        // real lengths were read and not just padding.
        EXPECT_EQ((*lengths)[1], c.set6[1]) << c.name;
        if (c.set6.size() > 100) {
            EXPECT_EQ((*lengths)[99], c.set6[99]) << c.name;
            EXPECT_EQ((*lengths)[100], 7u) << c.name;
        }
    }
    TempDir dir;
    DataFolderBuilder folder;
    qx::testkit::add_sprite_set(folder, 37, qx::testkit::sprite_set_with_jobs(one_job(7)));
    EXPECT_EQ(catalog::effect_lengths(open_folder(folder, dir)).error(), AssetError::not_found("gfx/6.gfx"));
}

// A length is found through two tables: the job's entry points to its first direction, and the
// distance from that direction's first image to the next entry is the number of frames. Building
// the tables by hand allows empty jobs and directions.
TEST(AnimationLengths, FrameCountIsTheFirstDirectionsImageCount) {
    qx::testkit::SpriteSetWriter w;
    const std::uint8_t px[] = {5};
    const auto image = qx::testkit::SpriteImage::from_indices(1, 1, px);
    for (int i = 0; i < 10; ++i)
        w.add_image(image);
    // Job 0: first direction covers images 10..14. Job 1: first direction 20..20 (empty). Job 2: no
    // directions.
    w.job_entry(qx::testkit::table_entry(0));
    // Each job's directions run up to the next job's entry, so job 0 has directions 0 and 1, job 1
    // has 2 and 3, and job 2 has none. The fourth job starts at 4, the end of the four-entry
    // direction table, and has none either.
    w.job_entry(qx::testkit::table_entry(2));
    w.job_entry(qx::testkit::table_entry(4));
    w.job_entry(qx::testkit::table_entry(4));
    w.direction_entry(qx::testkit::table_entry(10));
    w.direction_entry(qx::testkit::table_entry(14));
    w.direction_entry(qx::testkit::table_entry(20));
    w.direction_entry(qx::testkit::table_entry(20));
    for (int i = 0; i < 12; ++i)
        w.add_image(image);
    w.add_colours(std::vector<std::uint16_t>(256, 1));
    w.set_palette(0, 0);
    TempDir dir;
    DataFolderBuilder folder;
    qx::testkit::add_sprite_set(folder, 22, w.finish());
    // Race::Maya reads set 22, in the block where gfx_info places class 10, so the hand-made set
    // is stored under that number.
    auto lengths = catalog::vesker_anim_lengths(open_folder(folder, dir), Race::Maya);
    ASSERT_TRUE(lengths) << lengths.error().to_string();
    // Job 0 gives 14 - 10 = 4 and job 1 gives 20 - 20 = 0. The two jobs without directions also
    // give 0 and keep their places, so the list has one length per job.
    EXPECT_EQ(*lengths, (std::vector<std::uint16_t>{4, 0, 0, 0}));
}

// The set of each race has a different number of jobs, so reading the wrong race's set cannot pass
// unnoticed.
TEST(AnimationLengths, VeskerSetOfEachRace) {
    Fixture f;
    const Installation inst = f.open();
    for (const Race race : catalog::RACES) {
        const auto r = static_cast<std::size_t>(race);
        auto lengths = catalog::vesker_anim_lengths(inst, race);
        ASSERT_TRUE(lengths) << r;
        std::vector<std::uint16_t> want(f.set.vesker_frames.begin(), f.set.vesker_frames.end());
        // The common lengths are followed by as many extra ones as the race's number, counting
        // from 2. Race 3, for example, gets 2, 3 and 4, while race 0 gets none.
        for (std::size_t i = 0; i < r; ++i)
            want.push_back(static_cast<std::uint16_t>(2 + i));
        EXPECT_EQ(*lengths, want) << r;
    }
    TempDir dir;
    DataFolderBuilder folder;
    // Race::Trojan is the last of the block, and its missing set is reported as 24, which is 20
    // plus race number 4.
    EXPECT_EQ(catalog::vesker_anim_lengths(open_folder(folder, dir), Race::Trojan).error(),
              AssetError::not_found("gfx/24.gfx"));
}

// The same table goes through two functions: check_version gives one result per row, and
// version_warnings turns those worth reporting into text. Rows that match and rows that are
// unchecked produce no warning.
TEST(Version, ChecksEachRowAgainstItsExpectedDigest) {
    Fixture f;
    const Installation inst = f.open();
    const std::string exe = qx::formats::sha256::hex(f.set.main_exe);
    const std::string dll = qx::formats::sha256::hex(f.set.gfx_engine);
    // A well-formed digest that is not the file's own, so the row is compared and found different
    // instead of being dropped as malformed.
    const std::string other(64, 'a');
    const std::string missing_text =
        "Warnung: Exe/Missing.dll fehlt; einige Daten (Namen, Farben, Mauszeiger) fehlen.";
    // Builds the expected German warning for a file whose digest differs; the path is the one part
    // that varies.
    const auto differs_text = [](std::string_view path) {
        return fmt::format(
            "Warnung: {} ist eine andere Version als Sarnek IV Gold (Parvo 2.50.1516); Namen, Farben oder "
            "Mauszeiger können fehlen oder falsch sein.",
            path);
    };
    struct Case {
        const char* name;
        std::vector<VersionRow> table;
        std::vector<FileCheck> checks;
        std::vector<std::string> warnings;
    };
    // A differing row carries the digest computed from the file, not the expected one. A missing
    // file is unreadable whether or not a digest is configured, so the last two cases give the
    // same warning.
    const Case cases[] = {
        {"both match",
         {{"Exe/QX_Main.exe", exe}, {"Exe/GfxEngine.dll", dll}},
         {FileCheck::matches(), FileCheck::matches()},
         {}},
        {"one differs",
         {{"Exe/QX_Main.exe", other}, {"Exe/GfxEngine.dll", dll}},
         {FileCheck::differs(exe), FileCheck::matches()},
         {differs_text("Exe/QX_Main.exe")}},
        {"one missing",
         {{"Exe/QX_Main.exe", exe}, {"Exe/Missing.dll", dll}},
         {FileCheck::matches(), FileCheck::unreadable()},
         {missing_text}},
        {"not configured: present is not compared, missing still warns",
         {{"Exe/QX_Main.exe", std::nullopt}, {"Exe/Missing.dll", std::nullopt}},
         {FileCheck::unchecked(), FileCheck::unreadable()},
         {missing_text}},
    };
    for (const auto& c : cases) {
        const auto checks = catalog::check_version(inst, c.table);
        ASSERT_EQ(checks.size(), c.table.size()) << c.name;
        for (std::size_t i = 0; i < checks.size(); ++i) {
            // Results come back in the order of the table with the path spelled as in the row.
            EXPECT_EQ(checks[i].first, c.table[i].path) << c.name;
            EXPECT_EQ(checks[i].second, c.checks[i]) << c.name << " row " << i;
        }
        EXPECT_EQ(catalog::version_warnings(inst, c.table), c.warnings) << c.name;
    }
}

// The main executable's expected digest is computed from the very bytes written, so that row
// matches and the single warning must come from the absent library.
TEST(Version, WithoutTheEngineLibraryOnlyItIsReported) {
    TempDir dir;
    DataFolderBuilder folder;
    folder.file("Exe/QX_Main.exe", "main");
    const Installation inst = open_folder(folder, dir);
    const std::vector<VersionRow> table{
        {"Exe/QX_Main.exe", qx::formats::sha256::hex(qx::testkit::bytes_of("main"))},
        {"Exe/GfxEngine.dll", std::string(64, '0')}};
    EXPECT_EQ(catalog::version_warnings(inst, table),
              (std::vector<std::string>{
                  "Warnung: Exe/GfxEngine.dll fehlt; einige Daten (Namen, Farben, Mauszeiger) fehlen."}));
}

// A digest from the environment is brought to lower case. A value that is not a digest leaves the
// row without one, so the file would be unchecked rather than reported as different.
TEST(Version, TableDigestsComeFromTheEnvironmentWhenSet) {
    const std::string upper(64, 'A');
    ::setenv("QX_MAIN_EXE_SHA256", upper.c_str(), 1);
    ::setenv("QX_GFXENGINE_DLL_SHA256", "not a digest", 1);
    // The table is taken while both variables are set, and they are cleared before the first
    // assertion, so a failure below cannot leave them set for later tests.
    const auto table = catalog::version_table();
    ::unsetenv("QX_MAIN_EXE_SHA256");
    ::unsetenv("QX_GFXENGINE_DLL_SHA256");
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table[0], (VersionRow{"Exe/QX_Main.exe", std::string(64, 'a')}));
    EXPECT_EQ(table[1], (VersionRow{"Exe/GfxEngine.dll", std::nullopt}));

    // With the variables cleared, the table still lists the same two files in the same order; the
    // digests are not asserted here.
    const auto built_in = catalog::version_table();
    ASSERT_EQ(built_in.size(), 2u);
    EXPECT_EQ(built_in[0].path, "Exe/QX_Main.exe");
    EXPECT_EQ(built_in[1].path, "Exe/GfxEngine.dll");
}

// The lengths 63 and 65 surround the accepted 64, and one case has the right length but ends in a
// letter that is no hexadecimal digit. Accepted values come back in lower case.
TEST(Version, DigestSettingsMustBe64HexDigits) {
    EXPECT_EQ(catalog::digest_setting(std::string(64, 'F')), std::string(64, 'f'));
    EXPECT_EQ(catalog::digest_setting(std::string(64, '9')), std::string(64, '9'));
    EXPECT_FALSE(catalog::digest_setting(std::string(63, 'a')));
    EXPECT_FALSE(catalog::digest_setting(std::string(65, 'a')));
    EXPECT_FALSE(catalog::digest_setting(std::string(63, 'a') + "g"));
    EXPECT_FALSE(catalog::digest_setting(""));
}

// The first round uses the digits as the helper writes them and the second uses capitals; both
// must give the same 12 bytes.
TEST(MapKey, ReadFromTheSettingInEitherCase) {
    using qx::testkit::TEST_MAP_KEY;
    std::string hex = qx::testkit::map_key_hex(TEST_MAP_KEY);
    for (int round = 0; round < 2; ++round) {
        qx::testkit::ScopedMapKey env(hex);
        EXPECT_EQ(catalog::map_key(), TEST_MAP_KEY) << hex;
        // std::toupper is defined for values of unsigned char and EOF, so the character is
        // converted before the call and the result converted back.
        for (char& ch : hex)
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    }
}

// An empty variable counts as missing, not as malformed. The other two cases miss the rule in
// different ways, with 23 digits and with 24 characters of which the last is no hexadecimal digit.
TEST(MapKey, MissingOrMalformedSettingFailsNamingTheVariableNotTheValue) {
    const std::string missing =
        "map header key missing: set QX_MAP_KEY or MapKey in Config/GameSettings.cfg to the 12 key bytes "
        "as 24 hexadecimal digits";
    const std::string malformed =
        "map header key malformed: QX_MAP_KEY must hold the 12 key bytes as 24 hexadecimal digits";
    const std::pair<std::optional<std::string>, std::string> cases[] = {
        {std::nullopt, missing},
        {"", missing},
        {"5d13a73ce1096bf2842ec57", malformed},
        {"5d13a73ce1096bf2842ec57z", malformed},
    };
    for (const auto& [value, text] : cases) {
        SCOPED_TRACE(value.value_or("(unset)"));
        qx::testkit::ScopedMapKey env(value);
        const auto key = catalog::map_key();
        ASSERT_FALSE(key);
        EXPECT_EQ(key.error(), Error::invalid(text));
        // The message must not repeat the key text, since it may end up in logs. An empty value is
        // left out because searching for an empty string succeeds at position 0 in any text.
        if (value && !value->empty()) {
            EXPECT_EQ(key.error().to_string().find(*value), std::string::npos);
        }
    }
}

// The settings file's entry stands in where the variable is unset or empty; the variable still wins, and
// a malformed setting is named as the setting.
TEST(MapKey, SettingsFileEntryBehindTheVariable) {
    using qx::testkit::TEST_MAP_KEY;
    const std::string good = qx::testkit::map_key_hex(TEST_MAP_KEY);
    // This is a valid key of 24 digits, so the case with both sources set shows that the variable
    // takes precedence and not that the setting was rejected.
    const std::string other = "000102030405060708090a0b";
    const std::string setting_malformed =
        "map header key malformed: MapKey in Config/GameSettings.cfg must hold the 12 key bytes as 24 "
        "hexadecimal digits";
    struct Case {
        std::optional<std::string> variable;
        std::optional<std::string> setting;
        std::optional<std::string> key;  // none: fails
        std::string origin;
    };
    // An empty string counts as unset on either side. When neither source supplies a value, the
    // origin names both places where one could be put.
    const Case cases[] = {
        {std::nullopt, good, good, "MapKey in Config/GameSettings.cfg"},
        {"", good, good, "MapKey in Config/GameSettings.cfg"},
        {good, other, good, "QX_MAP_KEY"},
        {std::nullopt, "12345", std::nullopt, "MapKey in Config/GameSettings.cfg"},
        {std::nullopt, "", std::nullopt, "QX_MAP_KEY or MapKey in Config/GameSettings.cfg"},
        {std::nullopt, std::nullopt, std::nullopt, "QX_MAP_KEY or MapKey in Config/GameSettings.cfg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variable.value_or("(unset)") + " / " + c.setting.value_or("(unset)"));
        qx::testkit::ScopedMapKey env(c.variable);
        // The stored setting is replaced in each round, also by nullopt, so a value from the
        // previous case cannot carry over.
        catalog::set_map_key_setting(c.setting);
        const auto key = catalog::map_key();
        // The origin is checked for failing cases too, because it describes where the value came
        // from even when that value cannot be parsed.
        EXPECT_EQ(catalog::map_key_origin(), c.origin);
        if (c.key) {
            ASSERT_TRUE(key) << key.error().to_string();
            // The expected bytes are parsed from the case's own text, so this confirms which of
            // the two sources was used.
            EXPECT_EQ(std::optional(*key), qx::formats::parse_map_key(*c.key));
        } else if (c.setting && !c.setting->empty()) {
            ASSERT_FALSE(key);
            EXPECT_EQ(key.error(), Error::invalid(setting_malformed));
        } else {
            EXPECT_FALSE(key);
        }
    }
    // The setting outlives the loop, unlike the scoped variable, and is cleared so that later
    // tests start without one.
    catalog::set_map_key_setting(std::nullopt);
}

// Scopes may be nested: the inner one removes the variable, and its end must bring back the outer
// scope's value, not just leave the variable unset.
TEST(MapKey, ScopedKeyRestoresTheSetting) {
    qx::testkit::ScopedMapKey outer(std::string("aaaaaaaaaaaaaaaaaaaaaaaa"));
    {
        qx::testkit::ScopedMapKey inner(std::nullopt);
        EXPECT_EQ(std::getenv(catalog::MAP_KEY_VARIABLE), nullptr);
    }
    // The variable is read afresh here, because a pointer from std::getenv may no longer be valid
    // once the environment has changed.
    ASSERT_NE(std::getenv(catalog::MAP_KEY_VARIABLE), nullptr);
    EXPECT_STREQ(std::getenv(catalog::MAP_KEY_VARIABLE), "aaaaaaaaaaaaaaaaaaaaaaaa");
}

// Runs the loaders one after another on a single Installation, which shows that the fixture's set
// is complete enough for tests that rely on it.
TEST(CatalogSet, EveryLoaderReadsTheCompleteSet) {
    Fixture f;
    const Installation inst = f.open();
    EXPECT_TRUE(catalog::names(inst));
    auto t = catalog::texts(inst, 1);
    ASSERT_TRUE(t) << t.error().to_string();
    // Table 1 has a gap at position 2 that is filled from table 0, as the text itself says;
    // position 3 has no text in either table and stays empty.
    EXPECT_EQ(t->strings, (std::vector<std::string>{"Null", "Eins", "Zwei aus 0", "", "Vier"}));
    auto gui = catalog::gui_set(inst, "Romans");
    ASSERT_TRUE(gui) << gui.error().to_string();
    EXPECT_EQ(gui->second, 9u);
    // The number from the GUI set is passed straight on to open_gfx, the way the two results are
    // meant to be used together.
    EXPECT_TRUE(catalog::open_gfx(inst, gui->second));
    EXPECT_TRUE(catalog::sound_bank(inst));
    EXPECT_TRUE(catalog::effect_lengths(inst));
    for (const Race race : catalog::RACES)
        EXPECT_TRUE(catalog::vesker_anim_lengths(inst, race));
    const auto checks = catalog::check_version(
        inst,
        std::vector<VersionRow>{{"Exe/QX_Main.exe", std::nullopt}, {"Exe/GfxEngine.dll", std::nullopt}});
    // Without a configured digest, unchecked means that the file was found and readable; a missing
    // one would be unreadable.
    EXPECT_EQ(checks[0].second, FileCheck::unchecked());
    EXPECT_EQ(checks[1].second, FileCheck::unchecked());
}

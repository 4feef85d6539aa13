/*
 * Tests how an installation folder becomes one catalog of normalized keys, and what reading
 * through that catalog gives back. Most cases follow one path: a builder writes archives and loose
 * files into a temporary folder, `open_ok` opens it, and the test looks at keys, sources, bytes or
 * errors. Opening fixes the set of keys, while a loose file's bytes are fetched again on each
 * read, so the order of writing, opening and changing files matters. Other cases call the
 * normalizer, the file reader, the folder scan and the key list directly, without an installation.
 */
#include "qx/assets/installation.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <ranges>
#include <thread>

#include "qx/testkit/data_folder.hpp"
#include "qx/testkit/fixtures.hpp"

using qx::assets::AssetError;
using qx::assets::Catalog;
using qx::assets::HdSource;
using qx::assets::Installation;
using qx::assets::normalize;
using qx::assets::Source;
using qx::testkit::Archive;
using qx::testkit::ByteVec;
using qx::testkit::DataFolderBuilder;
using qx::testkit::Packing;
using qx::testkit::TempDir;

namespace fs = std::filesystem;

namespace {

// Folds a result into one string, so a failed read shows its error text in the mismatch output
// instead of needing a separate check.
std::string text_of(const qx::assets::AssetResult<ByteVec>& r) {
    return r ? std::string(r->begin(), r->end()) : "error: " + r.error().to_string();
}

// Returns owned strings, so the result stays valid even when `inst` is a temporary that dies at
// the end of the calling expression.
std::vector<std::string> keys(const Installation& inst, std::string_view prefix) {
    return inst.list(prefix).to_vector();
}

// HD sources are off unless a test passes one, so a catalog holds only what the archives and the
// scanned folders supply.
Installation open_ok(const fs::path& root, HdSource hd = HdSource::off()) {
    auto inst = Installation::open_with_hd(root, std::move(hd));
    if (!inst) ADD_FAILURE() << inst.error().to_string();
    return std::move(inst.value());
}

}  // namespace

// Only three things change: backslashes become slashes, leading separators are dropped, and ASCII
// capitals are lowered. Inner double slashes, dot segments and a trailing slash survive, so
// "Map/./../X/" becomes "map/./../x/" and is not resolved as a path.
TEST(Normalize, Table) {
    struct Case {
        const char* in;
        const char* out;
    };
    // The last row holds the four characters that sit just outside A-Z and a-z in ASCII (0x40,
    // 0x5B, 0x60, 0x7B). A range check that is off by one would change one of them.
    const Case cases[] = {
        {"Gfx\\5.GFX", "gfx/5.gfx"},
        {"/gfx/5.gfx", "gfx/5.gfx"},
        {"GFX/5.gfx", "gfx/5.gfx"},
        {"\\\\//Map\\A.MAP", "map/a.map"},
        {"///", ""},
        {"", ""},
        {"gfx//5.gfx", "gfx//5.gfx"},
        {"Map/./../X/", "map/./../x/"},
        {"Sp\xC3\x84t.TXT", "sp\xC3\x84t.txt"},  // non-ASCII letters stay
        {"@[`{", "@[`{"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(normalize(c.in), c.out) << c.in;
}

// Checks two renderings of each error: the message for users, and a debug form that names the kind
// and quotes its argument. Quoting escapes backslashes, so the single one in Gfx\Big.GFX is
// doubled in the debug text.
TEST(AssetError, DisplayAndDebugTexts) {
    const auto format = AssetError::format(qx::formats::Error::invalid("lib file too small"));
    const auto io = AssetError::io(std::make_error_code(std::errc::no_such_file_or_directory));
    struct Case {
        AssetError error;
        std::string text;
        std::string debug;
    };
    const Case cases[] = {
        {AssetError::not_an_installation("/data/Veskers"),
         "not a Veskers IV installation: /data/Veskers (expected Gfx/, Snd/ and gfx.lib)",
         "NotAnInstallation(\"/data/Veskers\")"},
        {AssetError::not_found("Gfx\\Big.GFX"), "file not found: Gfx\\Big.GFX",
         "NotFound(\"Gfx\\\\Big.GFX\")"},
        {format, "invalid data: lib file too small", "Format(Invalid(\"lib file too small\"))"},
        {io, "No such file or directory", "Io(\"No such file or directory\")"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.to_string(), c.text);
        // The fmt formatter has to agree with `to_string`, as either may be used to build a
        // message.
        EXPECT_EQ(fmt::format("{}", c.error), c.text);
        EXPECT_EQ(c.error.debug(), c.debug);
    }
}

TEST(Installation, ReadsBySpellingsOfOneKey) {
    TempDir tmp;
    DataFolderBuilder b;
    b.entry(Archive::Gfx, "gfx\\5.gfx", "five").entry(Archive::Game, "gamedata\\BuildingInfo.xml", "<xml/>");
    b.file("Snd/0.sil", "silence");
    b.write(tmp.path());
    auto inst = open_ok(tmp.path());

    // Each spelling normalizes to "gfx/5.gfx", the key under which the archive entry was stored.
    for (const char* p : {"Gfx\\5.GFX", "/gfx/5.gfx", "gfx/5.gfx", "GFX/5.gfx", "\\gfx\\5.gfx"})
        EXPECT_EQ(text_of(inst.read(p)), "five") << p;
    EXPECT_EQ(text_of(inst.read("GameData/buildinginfo.XML")), "<xml/>");
    EXPECT_EQ(text_of(inst.read("SND\\0.SIL")), "silence");

    // These stay different keys after normalizing: separators are not collapsed, a trailing slash
    // and dot segments are kept, and no extension is guessed.
    for (const char* p : {"gfx//5.gfx", "gfx/5.gfx/", "gfx/./5.gfx", "gfx/5", ""}) {
        auto r = inst.read(p);
        ASSERT_FALSE(r) << p;
        EXPECT_EQ(r.error(), AssetError::not_found(p));
        EXPECT_FALSE(inst.exists(p));
    }
    // The caller's spelling is kept in the message.
    EXPECT_EQ(inst.read("Gfx\\Missing.GFX").error().to_string(), "file not found: Gfx\\Missing.GFX");
    EXPECT_EQ(inst.root(), tmp.path());

    // The root is kept as given; a trailing separator does not change the keys.
    const fs::path slashed = tmp.path().string() + "/";
    auto again = open_ok(slashed);
    // Compares the native strings because `fs::path` equality works element by element and would
    // overlook some differences in separators.
    EXPECT_EQ(again.root().native(), slashed.native());
    EXPECT_EQ(text_of(again.read("snd/0.sil")), "silence");
}

// Precedence runs from gfx.lib through game.lib to loose files, with the later source replacing
// the earlier one under the same key. Key a exists only in gfx.lib, b in both archives, and c in
// both archives and on disk, so each step of the order decides one result.
TEST(Installation, LaterSourcesWin) {
    TempDir tmp;
    DataFolderBuilder b;
    b.entry(Archive::Gfx, "gfx\\a.gfx", "gfx.lib a")
        .entry(Archive::Gfx, "gfx\\b.gfx", "gfx.lib b")
        .entry(Archive::Gfx, "gfx\\c.gfx", "gfx.lib c", Packing::Stored)
        .entry(Archive::Game, "GFX\\B.gfx", "game.lib b")
        .entry(Archive::Game, "gfx\\c.gfx", "game.lib c")
        .entry(Archive::Game, "dup\\x", "first")
        .entry(Archive::Game, "DUP\\X", "second");
    b.file("Gfx/C.GFX", "loose c");
    b.write(tmp.path());
    auto inst = open_ok(tmp.path());

    EXPECT_EQ(text_of(inst.read("gfx/a.gfx")), "gfx.lib a");
    EXPECT_EQ(text_of(inst.read("gfx/b.gfx")), "game.lib b");
    EXPECT_EQ(text_of(inst.read("gfx/c.gfx")), "loose c");
    EXPECT_EQ(text_of(inst.read("dup/x")), "second");

    // The two numbers are the archive's position and the entry's position within it. game.lib is
    // archive 1, and its entries are b, c, dup\x and DUP\X, so the winning duplicate is entry 3.
    EXPECT_EQ(inst.files().at("gfx/a.gfx"), Source::lib(0, 0));
    EXPECT_EQ(inst.files().at("gfx/b.gfx"), Source::lib(1, 0));
    EXPECT_EQ(inst.files().at("dup/x"), Source::lib(1, 3));
    // The source keeps the spelling found on disk, not the lower-case key, since a case-sensitive
    // file system would not find the file under the key.
    EXPECT_EQ(inst.files().at("gfx/c.gfx"), Source::file(tmp.path() / "Gfx" / "C.GFX"));

    // Archive entries exist but have no path on disk.
    EXPECT_TRUE(inst.exists("GFX/A.GFX"));
    EXPECT_EQ(inst.disk_path("gfx/a.gfx"), std::nullopt);
    EXPECT_EQ(inst.disk_path("Gfx\\c.gfx"), tmp.path() / "Gfx" / "C.GFX");
    EXPECT_EQ(inst.disk_path("gfx/none"), std::nullopt);
    ASSERT_EQ(inst.archives().size(), 2u);
}

TEST(Installation, LooseFilesDifferingOnlyInCaseMakeOneKey) {
    TempDir tmp;
    DataFolderBuilder b;
    b.file("Map/Mission.MAP", "upper").file("Map/mission.map", "lower").file("Map/Sub/Deep.Map", "deep");
    b.write(tmp.path());
    auto inst = open_ok(tmp.path());
    EXPECT_EQ(keys(inst, "map/"), (std::vector<std::string>{"map/mission.map", "map/sub/deep.map"}));
    // Both files map to one key and the last one scanned stays. Directory listing order is
    // unspecified, so either content is accepted.
    const auto got = text_of(inst.read("MAP/MISSION.MAP"));
    EXPECT_TRUE(got == "upper" || got == "lower") << got;
    EXPECT_EQ(text_of(inst.read("map/sub/deep.map")), "deep");
}

// The scan matches folder names by exact case. Txt, a file in the root and a lower-case gfx folder
// add nothing, even though "gfx/lower.bin" would make a well-formed key.
TEST(Installation, OnlyTheSixFoldersAndTheHdPatchAreScanned) {
    TempDir tmp;
    DataFolderBuilder b;
    for (auto folder : DataFolderBuilder::LOOSE_FOLDERS)
        b.file(std::string(folder) + "/f.bin", folder);
    b.file("Txt/texts.dat", "not scanned").file("top.txt", "not scanned").file("gfx/lower.bin", "wrong case");
    b.write(tmp.path());
    auto inst = open_ok(tmp.path());
    EXPECT_EQ(keys(inst, ""), (std::vector<std::string>{"config/f.bin", "exe/f.bin", "gfx/f.bin", "map/f.bin",
                                                        "snd/f.bin", "video/f.bin"}));
}

TEST(Installation, NotAnInstallation) {
    // The ASSERT inside returns from this lambda only, so the blocks that follow still run after a
    // failure.
    const auto expect_refused = [](const fs::path& root) {
        auto inst = Installation::open_with_hd(root, HdSource::off());
        ASSERT_FALSE(inst);
        EXPECT_EQ(inst.error(), AssetError::not_an_installation(root));
        EXPECT_EQ(inst.error().to_string(), fmt::format("not a Veskers IV installation: {} (expected Gfx/, "
                                                        "Snd/ and gfx.lib)",
                                                        root.string()));
    };
    {
        TempDir tmp;
        DataFolderBuilder().write(tmp.path());
        fs::remove(tmp / "gfx.lib");
        expect_refused(tmp.path());
        // A folder called gfx.lib is refused as well: the name must belong to a file, just as Gfx
        // below must be a folder.
        fs::create_directory(tmp / "gfx.lib");
        expect_refused(tmp.path());
    }
    {
        TempDir tmp;
        DataFolderBuilder().write(tmp.path());
        fs::remove(tmp / "Gfx");
        expect_refused(tmp.path());
        qx::testkit::write_file(tmp / "Gfx", "a file, not a folder");
        expect_refused(tmp.path());
    }
    {
        TempDir tmp;
        expect_refused(tmp / "missing");
    }
    {
        // Snd and game.lib are not required.
        TempDir tmp;
        DataFolderBuilder().without_game_lib().write(tmp.path());
        fs::remove(tmp / "Snd");
        auto inst = open_ok(tmp.path());
        // A missing game.lib leaves no empty slot behind; the archive list holds gfx.lib alone.
        EXPECT_EQ(inst.archives().size(), 1u);
    }
}

// game.lib may be absent, but if present it must parse. Three bytes are too few for an archive,
// and either broken archive fails the whole opening.
TEST(Installation, BrokenArchivesFailTheOpening) {
    for (const char* lib : {"gfx.lib", "game.lib"}) {
        SCOPED_TRACE(lib);
        TempDir tmp;
        DataFolderBuilder().write(tmp.path());
        qx::testkit::write_file(tmp / lib, std::string_view("abc"));
        auto inst = Installation::open_with_hd(tmp.path(), HdSource::off());
        ASSERT_FALSE(inst);
        EXPECT_EQ(inst.error(), AssetError::format(qx::formats::Error::invalid("lib file too small")));
    }
}

TEST(Installation, DamagedEntryFailsOnlyItsRead) {
    TempDir tmp;
    DataFolderBuilder b;
    b.entry(Archive::Gfx, "gfx\\good", "good");
    // The override gives the last record, gfx\bad, a size of 65535 bytes, far beyond the end of
    // this small archive. Opening still succeeds and the bounds error appears only when that entry
    // is read.
    b.entry(Archive::Gfx, "gfx\\bad", "bad").archive(Archive::Gfx).records.back().size_override = 0xFFFF;
    b.write(tmp.path());
    auto inst = open_ok(tmp.path());
    EXPECT_EQ(text_of(inst.read("gfx/good")), "good");
    EXPECT_EQ(inst.read("gfx/bad").error(),
              AssetError::format(qx::formats::Error::invalid("entry gfx\\bad out of bounds")));
}

// The catalog is a snapshot of names, not of contents. Changed bytes are seen by the next read,
// but a file added after opening has no key until the folder is opened again.
TEST(Installation, ReadsAfreshAndSeesRemovedFiles) {
    TempDir tmp;
    DataFolderBuilder b;
    b.file("Snd/x.wav", "one");
    b.write(tmp.path());
    auto inst = open_ok(tmp.path());
    qx::testkit::write_file(tmp / "Snd/x.wav", std::string_view("two"));
    qx::testkit::write_file(tmp / "Snd/new.wav", std::string_view("new"));
    EXPECT_EQ(text_of(inst.read("snd/x.wav")), "two");
    EXPECT_FALSE(inst.exists("snd/new.wav"));
    fs::remove(tmp / "Snd/x.wav");
    auto r = inst.read("snd/x.wav");
    ASSERT_FALSE(r);
    // The key outlives the deleted file, so the failure is an operating system error and not
    // `not_found`, which is for keys missing from the catalog.
    EXPECT_EQ(r.error(), AssetError::io(std::make_error_code(std::errc::no_such_file_or_directory)));
}

TEST(ReadFile, WholeFilesAndOperatingSystemErrors) {
    TempDir tmp;
    // An empty file and one larger than the reader's 64 KiB default room.
    ByteVec big(200'000);
    // The cast keeps the low byte, so index 37 gives 259 and stores 3. As 7 is odd, the pattern
    // runs through 256 different values before repeating, which exposes chunks that are lost or
    // shifted by less than that.
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<std::uint8_t>(i * 7);
    qx::testkit::write_file(tmp / "big", big);
    qx::testkit::write_file(tmp / "empty", std::string_view());
    EXPECT_EQ(qx::assets::read_file(tmp / "big"), big);
    EXPECT_EQ(qx::assets::read_file(tmp / "empty"), ByteVec{});

    const std::pair<const char*, std::errc> failures[] = {
        {"missing", std::errc::no_such_file_or_directory},
        {".", std::errc::is_a_directory},
    };
    for (const auto& [name, errc] : failures) {
        auto r = qx::assets::read_file(tmp / name);
        ASSERT_FALSE(r) << name;
        EXPECT_EQ(r.error(), AssetError::io(std::make_error_code(errc))) << name;
    }
}

TEST(Installation, HdPatchSources) {
    TempDir tmp;
    DataFolderBuilder b;
    b.hd_file("paks/x.zip", "pak").hd_file("Sprites/Set 5/Sheet.JSON", "{}");
    b.write(tmp.path());
    // HD keys carry the prefix plugins/hdpatch/ wherever the folder really lies, so callers use
    // the same keys for the default place and for a chosen one.
    const std::vector<std::string> hd_keys{"plugins/hdpatch/paks/x.zip",
                                           "plugins/hdpatch/sprites/set 5/sheet.json"};

    auto by_default = open_ok(tmp.path(), HdSource::by_default());
    EXPECT_EQ(keys(by_default, "Plugins\\HDPatch\\"), hd_keys);
    EXPECT_EQ(by_default.disk_path("plugins/hdpatch/paks/x.zip"), tmp / "Plugins/HDPatch/paks/x.zip");
    EXPECT_TRUE(keys(open_ok(tmp.path(), HdSource::off()), "plugins/").empty());

    TempDir elsewhere;
    // Writes the HD files to a second place while the copy under `tmp` remains. The disk path
    // checked below shows which of the two was used.
    b.write_hd(elsewhere / "HD");
    auto dir = open_ok(tmp.path(), HdSource::dir(elsewhere / "HD"));
    EXPECT_EQ(keys(dir, "plugins/hdpatch/"), hd_keys);
    EXPECT_EQ(text_of(dir.read("Plugins/HDPatch/Paks/X.zip")), "pak");
    EXPECT_EQ(dir.disk_path("plugins/hdpatch/paks/x.zip"), elsewhere / "HD/paks/x.zip");
    // A trailing separator on the folder changes nothing.
    auto slash = open_ok(tmp.path(), HdSource::dir((elsewhere / "HD").string() + "/"));
    EXPECT_EQ(keys(slash, "plugins/hdpatch/"), hd_keys);

    // Missing folders enter nothing and are no error.
    TempDir plain;
    DataFolderBuilder().write(plain.path());
    EXPECT_TRUE(keys(open_ok(plain.path(), HdSource::by_default()), "plugins/").empty());
    EXPECT_TRUE(keys(open_ok(plain.path(), HdSource::dir(plain / "none")), "plugins/").empty());
    EXPECT_EQ(HdSource{}, HdSource::by_default());
}

TEST(Installation, ListsByPrefixInByteOrder) {
    TempDir tmp;
    DataFolderBuilder b;
    b.entry(Archive::Game, "map\\Zeta.map", "z").entry(Archive::Game, "map\\alpha.map", "a");
    b.entry(Archive::Game, "mapx\\other", "o").entry(Archive::Game, "map_\\under", "u");
    b.file("Map/Beta.MAP", "b").file("Map/user/1.map", "1");
    b.write(tmp.path());
    auto inst = open_ok(tmp.path());

    EXPECT_EQ(keys(inst, "MAP/"),
              (std::vector<std::string>{"map/alpha.map", "map/beta.map", "map/user/1.map", "map/zeta.map"}));
    // A prefix is plain text, not a folder name, so without the trailing slash it also matches
    // map_ and mapx. Byte order puts "/" (0x2F) before "_" (0x5F) before "x" (0x78). The leading
    // backslash is dropped by normalizing.
    EXPECT_EQ(keys(inst, "\\map"),
              (std::vector<std::string>{"map/alpha.map", "map/beta.map", "map/user/1.map", "map/zeta.map",
                                        "map_/under", "mapx/other"}));
    EXPECT_TRUE(keys(inst, "maps/").empty());
    EXPECT_TRUE(inst.list("nothing").empty());
    const auto all = keys(inst, "");
    EXPECT_EQ(all.size(), inst.files().size());
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
    // The items borrow the catalog's keys.
    auto listed = inst.list("map/user");
    // Equal data pointers prove that no copy was made, so listed items are valid only as long as
    // the catalog entry they point into.
    EXPECT_EQ((*listed.begin()).data(), inst.files().find("map/user/1.map")->first.data());
}

// Checked at compile time: a key list can be walked more than once and passed to standard range
// algorithms.
static_assert(std::forward_iterator<qx::assets::KeyList::iterator>);
static_assert(std::ranges::forward_range<qx::assets::KeyList>);

// Finding the end of a prefix range by raising its last byte breaks down at 0xFF, which has no
// successor. For "a\xFF" the range must still stop before "b", and for "\xFF" there is no larger
// key to stop at.
TEST(Installation, ListHandlesHighBytesInPrefix) {
    Catalog files;
    for (const char* k : {"a\xFF", "a\xFF\xFF", "a\xFF\xFFz", "b", "a"})
        files.insert_or_assign(k, Source::lib(0, 0));
    EXPECT_EQ(qx::assets::KeyList(files, "a\xFF").to_vector(),
              (std::vector<std::string>{"a\xFF", "a\xFF\xFF", "a\xFF\xFFz"}));
    EXPECT_EQ(qx::assets::KeyList(files, "\xFF").to_vector(), std::vector<std::string>{});
    EXPECT_EQ(qx::assets::KeyList(files, "").to_vector().size(), 5u);
}

// Keys are valid UTF-8 even when file names are not. The stray 0xFF and the cut-off 0xC3 each
// become one U+FFFD, while the complete pair C3 84 stays as U+00C4. Reads still reach the file, so
// its source keeps the raw name.
TEST(Installation, InvalidUtf8NamesGetReplacementCharacters) {
    TempDir tmp;
    DataFolderBuilder b;
    b.file(
         "Snd/bad\xFF"
         "name.wav",
         "ff")
        .file("Snd/trunc\xC3.wav", "c3")
        .file("Snd/ok\xC3\x84.wav", "ae");
    b.write(tmp.path());
    auto inst = open_ok(tmp.path());
    EXPECT_EQ(text_of(inst.read("snd/bad\uFFFDname.wav")), "ff");
    EXPECT_EQ(text_of(inst.read("snd/trunc\uFFFD.wav")), "c3");
    EXPECT_EQ(text_of(inst.read("snd/ok\u00C4.wav")), "ae");
    // The raw byte form is not a key; only the spelling with the replacement character is found.
    EXPECT_FALSE(
        inst.exists("snd/bad\xFF"
                    "name.wav"));
}

// Keys use the link's own name, not its target's: music/track.mp3 is listed under snd/user/. The
// links up and self both lead back to Gfx, which is already being walked, so nothing appears
// beneath them.
TEST(ScanDir, FollowsLinksButNotLoops) {
    TempDir tmp;
    DataFolderBuilder b;
    b.file("Gfx/sub/a.gfx", "a");
    b.write(tmp.path());
    TempDir outside;
    qx::testkit::write_file(outside / "music/track.mp3", std::string_view("mp3"));
    fs::create_directory_symlink(outside / "music", tmp / "Snd/user");  // an ordinary link into a folder
    fs::create_directory_symlink("..", tmp / "Gfx/sub/up");             // back to Gfx: a loop
    fs::create_directory_symlink(".", tmp / "Gfx/self");                // to itself
    fs::create_symlink(tmp / "Gfx/sub/a.gfx", tmp / "Gfx/link.gfx");    // a link to a file
    fs::create_symlink(tmp / "nowhere", tmp / "Gfx/dangling");          // entered like any other entry

    auto inst = open_ok(tmp.path());
    EXPECT_EQ(keys(inst, ""), (std::vector<std::string>{"gfx/dangling", "gfx/link.gfx", "gfx/sub/a.gfx",
                                                        "snd/user/track.mp3"}));
    EXPECT_EQ(text_of(inst.read("snd/user/track.mp3")), "mp3");
    EXPECT_EQ(text_of(inst.read("gfx/link.gfx")), "a");
    // The scan does not check a link's target, so the dangling one gets a key and fails only when
    // read.
    EXPECT_TRUE(inst.read("gfx/dangling").error().is<AssetError::Io>());
}

// a and b link to each other. Walking a enters b through to_b, where to_a leads back to a and is
// skipped. The guard covers the current branch only; a list of all folders seen so far would lose
// keys such as "b/to_a/x".
TEST(ScanDir, LoopsThroughTheBaseAndMutualLinks) {
    TempDir tmp;
    qx::testkit::write_file(tmp / "a/x", std::string_view("x"));
    qx::testkit::write_file(tmp / "b/y", std::string_view("y"));
    fs::create_directory_symlink(tmp / "b", tmp / "a/to_b");
    fs::create_directory_symlink(tmp / "a", tmp / "b/to_a");
    Catalog files;
    // The first path is the base that keys are relative to, the second is the folder to walk.
    ASSERT_TRUE(qx::assets::scan_dir(tmp.path(), tmp.path(), files));
    std::vector<std::string> got;
    for (const auto& [k, v] : files)
        got.push_back(k);
    // Each folder is walked again from a different branch, but never inside itself.
    EXPECT_EQ(got, (std::vector<std::string>{"a/to_b/y", "a/x", "b/to_a/x", "b/y"}));

    Catalog prefixed;
    // Here the keys start from a itself and get a prefix in front, which is lowered along with the
    // rest: "Pre/" and "x" give "pre/x".
    ASSERT_TRUE(qx::assets::scan_dir_as(tmp / "a", tmp / "a", "Pre/", prefixed));
    got.clear();
    for (const auto& [k, v] : prefixed)
        got.push_back(k);
    EXPECT_EQ(got, (std::vector<std::string>{"pre/to_b/y", "pre/x"}));
}

// A missing folder, or a file in place of one, counts as success and leaves the catalog as it was.
// A real scan then overwrites the archive source already held under "x", the rule that lets loose
// files win.
TEST(ScanDir, UnlistableFolderEntersNothingAndReplacesKeys) {
    TempDir tmp;
    Catalog files;
    files.insert_or_assign("x", Source::lib(0, 0));
    ASSERT_TRUE(qx::assets::scan_dir(tmp.path(), tmp / "missing", files));
    qx::testkit::write_file(tmp / "file", std::string_view("f"));
    ASSERT_TRUE(qx::assets::scan_dir(tmp.path(), tmp / "file", files));
    EXPECT_EQ(files.size(), 1u);
    qx::testkit::write_file(tmp / "d/X", std::string_view("f"));
    ASSERT_TRUE(qx::assets::scan_dir(tmp / "d", tmp / "d", files));
    EXPECT_EQ(files.at("x"), Source::file(tmp / "d/X"));
}

// One const installation serves four threads, with an archive entry and a loose file read in each
// round.
TEST(Installation, ConcurrentReads) {
    TempDir tmp;
    DataFolderBuilder b;
    qx::testkit::TestRng rng(3);
    const ByteVec big = rng.compressible(50000);
    b.entry(Archive::Gfx, "gfx\\big", big).file("Gfx/loose", "loose");
    b.write(tmp.path());
    const auto inst = open_ok(tmp.path());
    std::vector<std::thread> threads;
    std::atomic<int> good{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 5; ++i) {
                // Threads only count successes, and the main thread checks the total after
                // joining: 4 threads times 5 rounds gives 20. A failed read compares unequal and
                // is simply not counted.
                if (inst.read("gfx/big") == big && text_of(inst.read("gfx/loose")) == "loose") ++good;
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(good.load(), 20);
}

// Tries damaged copies of a small valid gfx.lib, one after another. Each must either be refused
// with a format error or open into a catalog whose entries can be read or fail with a format
// error. An I/O error at either stage fails the test.
TEST(Installation, DamagedGfxLibNeverCrashesTheOpening) {
    DataFolderBuilder b;
    b.entry(Archive::Gfx, "gfx\\a", "aaaa aaaa aaaa").entry(Archive::Gfx, "txt\\b", "b", Packing::Stored);
    const ByteVec lib = b.archive(Archive::Gfx).finish();
    TempDir tmp;
    b.write(tmp.path());
    qx::testkit::for_each_byte_flip(lib, [&](std::span<const std::uint8_t> bytes) {
        qx::testkit::write_file(tmp / "gfx.lib", bytes);
        auto inst = Installation::open_with_hd(tmp.path(), HdSource::off());
        if (!inst) {
            EXPECT_TRUE(inst.error().is<AssetError::Format>()) << inst.error().to_string();
            // Leaves the callback for this copy only; the next damaged copy is still tried.
            return;
        }
        for (std::string_view key : inst->list("")) {
            // The bytes of a successful read are not compared, because a flip inside an entry's
            // data or name can leave an archive that still parses.
            auto r = inst->read(key);
            if (!r) {
                EXPECT_TRUE(r.error().is<AssetError::Format>());
            }
        }
    });
}

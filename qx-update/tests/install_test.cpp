/*
 * Exercises the update installer from archive bytes to swapped bundle, along with the helpers it
 * rests on: path rules, signer lookup, running the signature tool, bundle paths, archive checks
 * and download. The install tests build an old Qx.app in a temporary folder, pack a new one in
 * memory and pass both to install_with with a scripted signature tool. They then compare the exact
 * error message and look at the disk, where the program text tells old from new. A refused or
 * failed install must leave the old program in place and no staging folder behind. The download
 * tests run against a local HTTP server.
 */
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "qx/testkit/fixtures.hpp"
#include "qx/testkit/http_server.hpp"
#include "qx/testkit/tar_writer.hpp"
#include "qx/update/updater.hpp"
#include "tools.hpp"

namespace {

using namespace qx::update;
using namespace qx::update::test;
using qx::testkit::bytes_of;
using qx::testkit::HttpResponse;
using qx::testkit::HttpServer;
using qx::testkit::read_file;
using qx::testkit::TarWriter;
using qx::testkit::TempDir;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

std::string text_of(const fs::path& p) {
    const auto b = read_file(p);
    return std::string(b.begin(), b.end());
}

// The mask 07777 keeps the setuid, setgid and sticky bits beside the usual nine, so a file left at
// 04755 does not pass for 0755. If stat fails, the zeroed struct gives mode 0, which matches none
// of the expected modes.
unsigned mode_of(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 07777;
}

// The members are initialised in the order they are declared: apps and tools need dir, and
// fake_settings writes the scripted signature tool into tools. Moving settings above tools would
// hand it a path that is not yet constructed.
class Install : public ::testing::Test {
  protected:
    TempDir dir;
    fs::path apps = dir / "Applications";
    fs::path tools = dir / "tools";
    Settings settings = fake_settings(tools);

    void SetUp() override { fs::create_directories(apps); }

    // The running bundle is as it was and nothing is left beside it.
    void expect_untouched(const fs::path& b) {
        EXPECT_EQ(text_of(b / "Contents/MacOS/qx"), "old program");
        EXPECT_FALSE(fs::exists(sibling(b, "update")));
        EXPECT_FALSE(fs::exists(sibling(b, "update-old")));
    }
};

TEST_F(Install, ReplacesTheBundleAndKeepsOnlySafeModes) {
    const fs::path b = make_bundle(apps, "TEAM1");
    TarWriter t = new_bundle("TEAM1");
    // Mode 04777 must come out as 0755: the setuid bit and write access for group and others are
    // dropped, while read and execute stay. Mode 0600 must stay 0600, so permissions are cut down
    // but not widened to a common default.
    t.file("Qx.app/Contents/Resources/setuid", "x", 04777);
    t.file("Qx.app/Contents/Resources/private", "y", 0600);
    // A 150-character last component does not fit the 100-byte name field of a tar header and
    // cannot be split at a slash either, so this entry depends on the reader handling long-name
    // extensions.
    t.file("Qx.app/Contents/Resources/" + std::string(150, 'n'), "long name");
    auto r = install_with(b, t.finish_gz(), settings);
    ASSERT_TRUE(r) << r.error().full();
    EXPECT_EQ(r->team, "TEAM1");
    // Counts files, not folders: new_bundle("TEAM1") adds the program, Info.plist, CodeResources
    // and the team file, which makes 4, and the three Resources entries above bring it to 7. The
    // three folder entries do not count.
    EXPECT_EQ(r->files, 7u);
    EXPECT_EQ(text_of(b / "Contents/MacOS/qx"), "new program");
    EXPECT_EQ(mode_of(b / "Contents/MacOS/qx"), 0755u);
    EXPECT_EQ(mode_of(b / "Contents/Resources/setuid"), 0755u);
    EXPECT_EQ(mode_of(b / "Contents/Resources/private"), 0600u);
    EXPECT_EQ(mode_of(b / "Contents/Info.plist"), 0644u);
    EXPECT_EQ(text_of(b / "Contents/Resources" / std::string(150, 'n')), "long name");
    EXPECT_FALSE(fs::exists(sibling(b, "update")));
    EXPECT_FALSE(fs::exists(sibling(b, "update-old")));
    // The new bundle was verified in the staging folder before the swap.
    EXPECT_THAT(
        text_of(tools / "codesign.log"),
        HasSubstr(fmt::format("--verify --deep --strict {}", (sibling(b, "update") / "Qx.app").string())));
}

TEST_F(Install, AdHocRunningBundleAcceptsAnyValidSignature) {
    const fs::path b = make_bundle(apps);
    // make_bundle without a team leaves out Contents/team, so the scripted tool answers "not set"
    // and there is no signer to compare with. The first install puts in place another bundle
    // without a team, which is why the second one may bring in OTHER.
    auto r = install_with(b, new_bundle().finish_gz(), settings);
    ASSERT_TRUE(r) << r.error().full();
    EXPECT_EQ(r->team, std::nullopt);
    auto again = install_with(b, new_bundle("OTHER").finish_gz(), settings);
    ASSERT_TRUE(again) << again.error().full();
    EXPECT_EQ(again->team, "OTHER");
}

TEST_F(Install, RefusesUnsafeOrForeignArchives) {
    struct Case {
        std::string name;
        std::vector<std::uint8_t> archive;
        std::string message;
    };
    // Appends the bad entry to an otherwise complete and signed bundle, so the refusal can come
    // from that entry alone. As it is the last one in the archive, the good entries before it must
    // not survive in the staging folder either.
    auto with = [](auto&& add) {
        TarWriter t = new_bundle();
        add(t);
        return t.finish_gz();
    };
    const std::vector<Case> cases = {
        {"dot prefix", TarWriter().folder("./Qx.app/").file("./Qx.app/Contents/Info.plist", "x").finish_gz(),
         "archive path ./Qx.app/ not allowed"},
        {"other top folder", with([](TarWriter& t) { t.file("Other.app/x", "x"); }),
         "archive path Other.app/x not allowed"},
        {"top is no app", TarWriter().file("Qx/Contents/Info.plist", "x").finish_gz(),
         "archive path Qx/Contents/Info.plist not allowed"},
        {"climbs out", with([](TarWriter& t) { t.file("Qx.app/../../evil", "x"); }),
         "archive path Qx.app/../../evil not allowed"},
        {"absolute", TarWriter().file("/Qx.app/evil", "x").finish_gz(),
         "archive path /Qx.app/evil not allowed"},
        {"dot inside", with([](TarWriter& t) { t.file("Qx.app/./x", "x"); }),
         "archive path Qx.app/./x not allowed"},
        {"symlink", with([](TarWriter& t) { t.symlink("Qx.app/Contents/link", "/etc"); }),
         "archive entry Qx.app/Contents/link is no file"},
        {"hard link",
         with([](TarWriter& t) { t.hardlink("Qx.app/Contents/hard", "Qx.app/Contents/Info.plist"); }),
         "archive entry Qx.app/Contents/hard is no file"},
        {"fifo", with([](TarWriter& t) { t.special("Qx.app/Contents/fifo", '6'); }),
         "archive entry Qx.app/Contents/fifo is no file"},
        {"device", with([](TarWriter& t) { t.special("Qx.app/Contents/dev", '3'); }),
         "archive entry Qx.app/Contents/dev is no file"},
        {"empty", TarWriter().finish_gz(), "empty archive"},
        {"no Info.plist", TarWriter().file("Qx.app/Contents/MacOS/qx", "x").finish_gz(),
         "the archive holds no app bundle"},
        {"no MacOS", TarWriter().file("Qx.app/Contents/Info.plist", "x").finish_gz(),
         "the archive holds no app bundle"},
        {"unsigned", new_bundle("", false).finish_gz(), "the new app's signature is not valid"},
        {"not gzip", new_bundle().finish(), "archive"},
        {"no archive", qx::testkit::gzip(bytes_of(std::string(2000, 'z'))), "archive"},
    };
    // The cases share one bundle path, and make_bundle writes the old files again before each
    // install. The messages are compared in full, so a case that is refused for some other reason
    // than the one it is meant for fails here.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path b = make_bundle(apps);
        auto r = install_with(b, c.archive, settings);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(), c.message);
        expect_untouched(b);
        // Staging is apps/.Qx.app.update, so Qx.app/../../evil joined to it resolves to apps/evil:
        // the first ".." leaves Qx.app and the second leaves the staging folder. The check in dir
        // covers one level further up.
        EXPECT_FALSE(fs::exists(dir / "evil"));
        EXPECT_FALSE(fs::exists(apps / "evil"));
    }
}

TEST_F(Install, CorruptGzipFailsCleanly) {
    const auto good = new_bundle().finish_gz();
    const fs::path b = make_bundle(apps);
    std::size_t refused = 0;
    // One bundle serves the whole sweep. A shortened archive that got installed would replace "old
    // program" and fail the check inside, so every sampled length has to be refused, not just
    // some.
    qx::testkit::for_each_truncation(good, [&](std::span<const std::uint8_t> bytes) {
        if (bytes.size() % 7 != 0) return;  // a sample keeps the sweep short; each runs the whole pipeline
        auto r = install_with(b, bytes, settings);
        if (!r) ++refused;
        EXPECT_EQ(text_of(b / "Contents/MacOS/qx"), "old program");
        EXPECT_FALSE(fs::exists(sibling(b, "update")));
    });
    // Guards against an empty pass: if the sampling let no length through, the checks inside the
    // lambda would not run and the test would prove nothing.
    EXPECT_GT(refused, 0u);
}

TEST_F(Install, ChecksTheSignerAgainstTheRunningBundle) {
    struct Case {
        std::string old_team;
        std::string new_team;
        std::string message;
    };
    // Both new bundles carry the signature marker and pass --verify, so the refusal comes from
    // comparing teams. An empty new_team leaves out the team file, which reads as no signer and
    // must not count as a match for OLD.
    const std::vector<Case> cases = {
        {"OLD", "", "the new app is signed by nobody, not by OLD"},
        {"OLD", "NEW", "the new app is signed by NEW, not by OLD"},
    };
    for (const auto& c : cases) {
        const fs::path b = make_bundle(apps, c.old_team);
        auto r = install_with(b, new_bundle(c.new_team).finish_gz(), settings);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(), c.message);
        expect_untouched(b);
        fs::remove_all(b);
    }
}

TEST_F(Install, WithoutTheSignatureToolNothingIsInstalled) {
    const fs::path b = make_bundle(apps);
    Settings none = settings;
    // A tool that cannot be started must end like a rejected signature: the install stops with the
    // same message instead of going on unchecked.
    none.codesign = dir / "no-such-tool";
    auto r = install_with(b, new_bundle().finish_gz(), none);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "the new app's signature is not valid");
    expect_untouched(b);
    // The platform's default tool path is what `install` uses.
    EXPECT_EQ(Settings{}.codesign, fs::path("/usr/bin/codesign"));
    // install takes no settings and would run the platform's real tool, so this part runs just
    // where that tool is absent and the outcome is known beforehand.
    if (!fs::exists("/usr/bin/codesign")) {
        auto plain = install(b, new_bundle().finish_gz());
        ASSERT_FALSE(plain);
        EXPECT_EQ(plain.error().message(), "the new app's signature is not valid");
    }
}

TEST_F(Install, TargetMustBeABundle) {
    // SetUp has created apps, so the parent folder exists and the missing bundle is the one thing
    // wrong. The refusal must come without leaving a staging folder behind.
    auto r = install_with(apps / "Nothing.app", new_bundle().finish_gz(), settings);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), fmt::format("{} is no app bundle", (apps / "Nothing.app").string()));
    EXPECT_FALSE(fs::exists(sibling(apps / "Nothing.app", "update")));
}

TEST_F(Install, FailedSwapPutsTheOldBundleBack) {
    const fs::path b = make_bundle(apps);
    const fs::path fresh = sibling(b, "update") / "Qx.app";
    // On the last signature question (about the running bundle) the new bundle vanishes, so moving it in
    // fails after the running one was moved aside.
    write_script(tools / "hook",
                 fmt::format(R"([ "$1" = "{}" ] && rm -rf "{}"; exit 0)", b.string(), fresh.string()));
    auto r = install_with(b, new_bundle().finish_gz(), settings);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "moving the new app in place");
    // Also checks that update-old is gone, which shows that the old bundle was moved back and not
    // merely left intact in the folder it had been moved to.
    expect_untouched(b);
}

TEST_F(Install, BundleThatCannotBeMovedAsideStays) {
    const fs::path b = make_bundle(apps);
    const fs::path old = sibling(b, "update-old");
    // The child folder x makes update-old a non-empty directory, and a directory cannot be renamed
    // onto one of those. The hook can run more than once during an install, hence mkdir -p, which
    // accepts a folder that exists.
    write_script(tools / "hook", fmt::format(R"(mkdir -p "{0}/x"; exit 0)", old.string()));
    auto r = install_with(b, new_bundle().finish_gz(), settings);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "moving the old app aside");
    // expect_untouched does not fit here, because the hook itself creates update-old. What counts
    // is that the program is still in its place and the staging folder is gone.
    EXPECT_EQ(text_of(b / "Contents/MacOS/qx"), "old program");
    EXPECT_FALSE(fs::exists(sibling(b, "update")));
}

TEST(TeamOf, ReadsTheFirstTeamLine) {
    TempDir dir;
    struct Case {
        std::string output;
        std::optional<std::string> team;
    };
    // The key must stand at the start of a line, so the indented one gives no team. The first
    // matching line wins and its value is trimmed: "  ABC \r" becomes "ABC". An empty value and
    // "not set" both mean no team.
    const std::vector<Case> cases = {
        {"Executable=/x\nTeamIdentifier=ABCDE12345\n", "ABCDE12345"},
        {"TeamIdentifier=  ABC \r\nTeamIdentifier=DEF\n", "ABC"},
        {"TeamIdentifier=not set\n", std::nullopt},
        {"TeamIdentifier=\n", std::nullopt},
        {"Identifier=x\n", std::nullopt},
        {" TeamIdentifier=X\n", std::nullopt},
    };
    Settings s;
    s.codesign = dir / "codesign";
    for (const auto& c : cases) {
        // The text goes through a file and cat, so its line breaks and "\r" reach the parser
        // without passing through shell quoting. The script also prints a decoy team on standard
        // output and exits with 1: the team must come from standard error, whatever the exit
        // status.
        qx::testkit::write_file(dir / "out.txt", c.output);
        write_script(s.codesign, fmt::format(R"(cat "{}" >&2; echo "TeamIdentifier=stdout"; exit 1)",
                                             (dir / "out.txt").string()));
        EXPECT_EQ(team_of(dir / "X.app", s), c.team) << c.output;
    }
    s.codesign = dir / "missing";
    EXPECT_EQ(team_of(dir / "X.app", s), std::nullopt);
}

TEST(RunTool, TrueOnlyForExitStatusZero) {
    TempDir dir;
    Settings s;
    s.codesign = dir / "codesign";
    // Arguments reach the tool unchanged, one by one: no shell sees them.
    write_script(s.codesign, R"([ "$#" = 4 ] && [ "$4" = "a b; exit 0" ] && [ "$1" = "--verify" ])");
    // If a shell took the arguments apart, "a b; exit 0" would arrive as several words or end the
    // command early. The script insists on exactly four arguments and compares the fourth as a
    // whole, so its status is 0 just when the text arrives intact.
    EXPECT_TRUE(run(std::array<std::string, 4>{"--verify", "--deep", "--strict", "a b; exit 0"}, s));
    EXPECT_FALSE(run(std::array<std::string, 4>{"--verify", "--deep", "--strict", "other"}, s));
    // A process killed by a signal has no exit status of its own, and that must not be mistaken
    // for success.
    write_script(s.codesign, "kill -9 $$");
    EXPECT_FALSE(run(std::array<std::string, 4>{"a", "b", "c", "d"}, s));
    s.codesign = dir / "missing";
    EXPECT_FALSE(run(std::array<std::string, 4>{"a", "b", "c", "d"}, s));
}

TEST(Allowed, PlainNamesBelowTheTopFolderOnly) {
    struct Case {
        std::string path;
        bool ok;
    };
    // The first component must equal the top folder exactly, including case, so "Qx.app.x/y" fails
    // although it begins with the same letters. A doubled slash inside the path is tolerated, but
    // a leading one makes the path absolute and is refused. "." and ".." are refused at any of the
    // depths tried, even where "Qx.app/a/../b" would stay inside the bundle.
    const std::vector<Case> cases = {
        {"Qx.app", true},
        {"Qx.app/", true},
        {"Qx.app/Contents/x", true},
        {"Qx.app//Contents", true},
        {"", false},
        {"/Qx.app/x", false},
        {"./Qx.app/x", false},
        {"Qx.app/../x", false},
        {"Qx.app/a/../b", false},
        {"Qx.app/./b", false},
        {"Other.app/x", false},
        {"qx.app/x", false},
        {"Qx.app.x/y", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(allowed(c.path, "Qx.app"), c.ok) << c.path;
}

TEST(BundlePaths, BundleOfSiblingAndClean) {
    // These paths need not exist, as the answer depends on their text: a folder with a non-empty
    // name ending in lower-case ".app", followed by Contents/MacOS and the program. A relative
    // path gives a relative bundle.
    EXPECT_EQ(bundle_of("/Applications/Qx.app/Contents/MacOS/qx"), fs::path("/Applications/Qx.app"));
    EXPECT_EQ(bundle_of("Qx.app/Contents/MacOS/qx"), fs::path("Qx.app"));
    EXPECT_EQ(bundle_of("/Applications/Qx.app/Contents/Resources/qx"), std::nullopt);
    EXPECT_EQ(bundle_of("/Applications/Qx.APP/Contents/MacOS/qx"), std::nullopt);
    EXPECT_EQ(bundle_of("/Applications/Qx/Contents/MacOS/qx"), std::nullopt);
    EXPECT_EQ(bundle_of("/Applications/.app/Contents/MacOS/qx"), std::nullopt);
    EXPECT_EQ(bundle_of("Contents/MacOS/qx"), std::nullopt);
    EXPECT_EQ(bundle_of("/usr/bin/qx"), std::nullopt);

    // The helper folders share the bundle's parent, which normally puts them on the same file
    // system, and a rename works only within one. A trailing slash on the bundle path must not
    // change the name.
    EXPECT_EQ(sibling("/Applications/Qx.app", "update"), fs::path("/Applications/.Qx.app.update"));
    EXPECT_EQ(sibling("/Applications/Qx.app/", "update-old"), fs::path("/Applications/.Qx.app.update-old"));

    TempDir dir;
    const fs::path b = make_bundle(dir.path());
    qx::testkit::write_file(sibling(b, "update") / "Qx.app/x", "x");
    qx::testkit::write_file(sibling(b, "update-old") / "Qx.app/x", "x");
    clean(b);
    EXPECT_FALSE(fs::exists(sibling(b, "update")));
    EXPECT_FALSE(fs::exists(sibling(b, "update-old")));
    clean(b);  // nothing there: no error

    // Without a bundle in place the old-bundle folder may hold the only copy: it stays.
    qx::testkit::write_file(sibling(b, "update-old") / "Qx.app/x", "x");
    fs::remove_all(b);
    clean(b);
    EXPECT_TRUE(fs::exists(sibling(b, "update-old") / "Qx.app/x"));
}

TEST(CurrentBundle, TestProgramIsNoBundle) {
    EXPECT_EQ(current_bundle(), std::nullopt);
}

// Describes the given bytes truthfully, so a test can spoil one field at a time. The archive
// argument changes just the name, which lets a manifest for good bytes point at a different file
// on the server.
Manifest manifest_for(std::span<const std::uint8_t> bytes, std::string archive = "Qx.tar.gz") {
    return Manifest{"1.0.0", "macos-arm64", std::move(archive), sha256_hex(bytes), bytes.size(), ""};
}

TEST(VerifyArchive, SizeAndDigestMustMatch) {
    const auto bytes = bytes_of("archive bytes");
    Manifest m = manifest_for(bytes);
    EXPECT_TRUE(verify_archive(bytes, m));
    Manifest upper = m;
    for (auto& c : upper.sha256)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(verify_archive(bytes, upper));

    // The digest is still right here, so the size must be checked in its own right.
    Manifest longer = m;
    longer.size = bytes.size() + 1;
    auto r = verify_archive(bytes, longer);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(),
              fmt::format("archive has {} bytes, the manifest says {}", bytes.size(), bytes.size() + 1));
    Manifest other = m;
    // Picks a digit that is sure to differ from the present one, so the digest is wrong while its
    // length and form stay valid.
    other.sha256[0] = other.sha256[0] == '0' ? '1' : '0';
    r = verify_archive(bytes, other);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "archive hash does not match the manifest");
    // 63 digits that agree with the true digest as far as they go must not pass as a match.
    Manifest short_hash = m;
    short_hash.sha256.pop_back();
    EXPECT_FALSE(verify_archive(bytes, short_hash));
}

TEST(Download, FetchesBesideTheManifestAndVerifies) {
    const auto archive = new_bundle().finish_gz();
    auto plus_one = archive;
    plus_one.push_back(0);
    auto plus_two = plus_one;
    plus_two.push_back(0);
    HttpServer server(qx::testkit::routes({{"/u/Qx.tar.gz", HttpResponse::bytes(archive)},
                                           {"/u/plus1.tar.gz", HttpResponse::bytes(plus_one)},
                                           {"/u/plus2.tar.gz", HttpResponse::bytes(plus_two)}}));
    const std::string url = server.url("/u/manifest.json");

    auto ok = download(url, manifest_for(archive));
    ASSERT_TRUE(ok) << ok.error().full();
    EXPECT_EQ(*ok, archive);

    // The manifest gives the size of the good archive, n. A body of n + 1 bytes is still read and
    // then refused with both sizes in the message, while n + 2 bytes already fail during the read.
    // A server therefore cannot make the client read on without end.
    auto one = download(url, manifest_for(archive, "plus1.tar.gz"));
    ASSERT_FALSE(one);
    EXPECT_EQ(one.error().message(),
              fmt::format("archive has {} bytes, the manifest says {}", archive.size() + 1, archive.size()));
    auto two = download(url, manifest_for(archive, "plus2.tar.gz"));
    ASSERT_FALSE(two);
    EXPECT_EQ(two.error().message(), "reading " + server.url("/u/plus2.tar.gz"));

    const auto before = server.requests().size();
    Manifest huge = manifest_for(archive, "huge.tar.gz");
    huge.size = MAX_ARCHIVE + 1;
    auto big = download(url, huge);
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error().full(), fmt::format("archive too big ({} bytes)", MAX_ARCHIVE + 1));
    // The size in the manifest is judged before any connection is made, so the server's request
    // count must not move.
    EXPECT_EQ(server.requests().size(), before);
    // Exactly the limit is asked for.
    huge.size = MAX_ARCHIVE;
    // MAX_ARCHIVE itself passes the size check, so one request goes out. The server has no such
    // file, and the error comes from the GET instead of the limit.
    auto limit = download(url, huge);
    ASSERT_FALSE(limit);
    EXPECT_EQ(limit.error().message(), "GET " + server.url("/u/huge.tar.gz"));
    EXPECT_EQ(server.requests().size(), before + 1);
}

TEST(Download, StalledArchiveEndsWithAReadingError) {
    const auto archive = bytes_of(std::string(4096, 'a'));
    HttpResponse slow = HttpResponse::bytes(archive);
    slow.cut_after = 100;
    slow.stall = std::chrono::milliseconds(10'000);
    HttpServer server(qx::testkit::routes({{"/u/Qx.tar.gz", slow}}));
    Settings s;
    // The limit of 1 second is well below the server's pause of 10 seconds, so the client gives up
    // first. The error names the reading step and not the GET, since the response had already
    // begun.
    s.archive.stall = std::chrono::seconds(1);
    auto r = download(server.url("/u/manifest.json"), manifest_for(archive), s);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "reading " + server.url("/u/Qx.tar.gz"));
}

}  // namespace

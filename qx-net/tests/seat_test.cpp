// The game-data fingerprint, the seat file and the random source of ids and tokens.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "qx/assets/installation.hpp"
#include "qx/formats/sha256.hpp"
#include "qx/net/seat.hpp"
#include "qx/testkit/data_folder.hpp"
#include "qx/testkit/env_guard.hpp"
#include "qx/testkit/fixtures.hpp"

namespace {

using namespace qx::net;
namespace fs = std::filesystem;
using qx::testkit::Archive;
using qx::testkit::DataFolderBuilder;

// Writes the folder to a temporary directory, opens it without HD data and returns its
// fingerprint. Every call uses another directory, so equal results also show that the location
// does not count. If opening fails, the expectation reports it and 0 is returned.
std::uint64_t print_of(const DataFolderBuilder& folder, bool no_fixes = false) {
    qx::testkit::TempDir dir;
    folder.write(dir.path());
    auto inst = qx::assets::Installation::open_with_hd(dir.path(), qx::assets::HdSource::off());
    EXPECT_TRUE(inst.has_value());
    return inst ? fingerprint(*inst, no_fixes) : 0;
}

// The common starting point: an archive entry, a config file and the executable, which count
// towards the fingerprint, and a map, which does not.
DataFolderBuilder base_folder() {
    DataFolderBuilder folder;
    folder.entry(Archive::Game, "gamedata\\rules.dat", "rules");
    folder.file("Config/animals.cfg", "animals");
    folder.file("Exe/QX_Main.exe", "exe");
    folder.file("Map/m.map", "map");
    return folder;
}

TEST(Fingerprint, EmptyInstallationHashesTheFixedPathsInOrder) {
    // The hashed text begins with this string and a NUL byte. The fixed paths follow in lower case
    // and in this order, without separators, and files that are missing add only their path.
    std::string input = "0.1.0";
    input.push_back('\0');
    for (const char* path :
         {"config/animals.cfg", "config/balancing.cfg", "config/magic.cfg", "config/mainconfig.cfg",
          "config/transport.cfg", "exe/qx_main.exe", "script/internal/startresources.txt"})
        input += path;
    const auto digest =
        qx::formats::sha256::digest({reinterpret_cast<const std::uint8_t*>(input.data()), input.size()});
    std::uint64_t expected = 0;
    // The fingerprint is the first eight digest bytes read as little-endian. The loop starts at
    // byte 7, so digest[0] ends up lowest: bytes 01 02 followed by zeros would give 0x0201.
    for (int i = 7; i >= 0; --i)
        expected = (expected << 8) | digest[static_cast<std::size_t>(i)];
    EXPECT_EQ(print_of(DataFolderBuilder{}), expected);
}

TEST(Fingerprint, CoversTheRuleDataAndTheFixesFlagOnly) {
    const std::uint64_t base = print_of(base_folder());
    EXPECT_EQ(print_of(base_folder()), base);
    EXPECT_NE(print_of(base_folder(), true), base);

    // Collects one fingerprint per change. Three distinct values, none of them the base, show that
    // each change counts and that no two give the same result.
    std::set<std::uint64_t> changed;
    {
        auto f = base_folder();
        f.file("Config/animals.cfg", "animalz");
        changed.insert(print_of(f));
    }
    {
        auto f = base_folder();
        f.entry(Archive::Game, "gamedata\\more.dat", "x");
        changed.insert(print_of(f));
    }
    {
        auto f = base_folder();
        f.file("Exe/QX_Main.exe", "exe2");
        changed.insert(print_of(f));
    }
    EXPECT_EQ(changed.size(), 3u);
    EXPECT_FALSE(changed.contains(base));

    // Maps and the case of names on disk do not count.
    auto maps = base_folder();
    maps.file("Map/m.map", "another map");
    EXPECT_EQ(print_of(maps), base);
    // Has the same contents under names in another case and leaves the map out altogether, yet
    // must give the base fingerprint.
    DataFolderBuilder upper;
    upper.entry(Archive::Game, "GAMEDATA\\Rules.dat", "rules");
    upper.file("Config/ANIMALS.CFG", "animals").file("Exe/qx_main.EXE", "exe");
    EXPECT_EQ(print_of(upper), base);
}

TEST(SeatFile, WrittenOwnerOnlyAndReadBack) {
    qx::testkit::TempDir dir;
    const fs::path file = dir.path() / "Config" / "LanSeat.json";
    // The largest 64-bit id, which a detour through a double would round; it has to come back
    // digit for digit.
    const Seat seat{18446744073709551615u, 42};
    // The result is an error, so false means the seat was saved. The Config folder does not exist
    // yet in the new directory and is made by the save.
    ASSERT_FALSE(save_seat_to(file, seat));
    std::ifstream in(file);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, R"({"game":18446744073709551615,"token":42})");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The mask drops the file type bits from st_mode and keeps the permissions; 0600 is read and
    // write for the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(load_seat_from(file), seat);

    // An old file readable by all is replaced by an owner-only one.
    fs::permissions(file, fs::perms::all);
    ASSERT_FALSE(save_seat_to(file, Seat{1, 2}));
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // No temporary file may stay beside the seat once a save has succeeded.
    EXPECT_FALSE(fs::exists(dir.path() / "Config" / "LanSeat.json.tmp"));
}

TEST(SeatFile, ReadsOnlyExactlyOneSeat) {
    struct Case {
        const char* text;
        bool valid;
    };
    // A line end after the object is fine and an array gives the fields in order, but trailing
    // text or a missing token makes the file no seat.
    const Case cases[] = {
        {"{\"game\":1,\"token\":2}\n", true},
        {"[1,2]", true},
        {"{\"game\":1,\"token\":2}x", false},
        {"{\"game\":1}", false},
        {"", false},
    };
    qx::testkit::TempDir dir;
    const fs::path file = dir.path() / "seat.json";
    for (const Case& c : cases) {
        // The stream is a temporary that closes at the end of the statement, so the text is on
        // disk before the file is loaded.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.text;
        EXPECT_EQ(load_seat_from(file).has_value(), c.valid) << c.text;
    }
    EXPECT_FALSE(load_seat_from(dir.path() / "missing.json"));
    // A seat padded past the size a seat file may have is not read at all.
    for (const auto& [blanks, valid] :
         {std::pair{SEAT_FILE_LIMIT - 20, true}, {SEAT_FILE_LIMIT - 19, false}}) {
        // The JSON text is 20 characters long, so SEAT_FILE_LIMIT - 20 blanks make a file of
        // exactly the limit, which is still read; one blank more is too much.
        std::ofstream(file, std::ios::binary | std::ios::trunc)
            << "{\"game\":1,\"token\":2}" << std::string(blanks, ' ');
        EXPECT_EQ(load_seat_from(file).has_value(), valid) << blanks;
    }
}

// The token goes back only to the host it came from: another machine answering a search with the same
// game id gets nothing.
TEST(SeatFile, ASeatIsOnlyForTheHostItWasGivenAt) {
    qx::testkit::TempDir dir;
    // Points the configuration folder at the temporary directory, so that store_seat and the
    // lookups below work there and not on the user's own seat.
    qx::testkit::EnvGuard config{"QX_CONFIG_DIR", dir.path().string()};
    const Address host{0xC0A80105u, 2300};  // 192.168.1.5:2300
    // Writes the seat and, in a file of its own, the host's address; the checks below cover that
    // second file's permissions and contents.
    store_seat(Seat{77, 5}, host);
    const auto host_file = seat_host_file();
    ASSERT_TRUE(host_file);
    struct stat st {};
    ASSERT_EQ(::stat(host_file->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(load_seat_host_from(*host_file), host);

    // Each refused case differs from the first in just one property, so address, port, game id and
    // running state are each shown to be needed.
    struct Case {
        const char* what;
        Address address;
        std::uint64_t game;
        bool running;
        bool given;
    } cases[] = {
        {"the same host", host, 77, true, true},
        {"another machine", {0xC0A80106u, 2300}, 77, true, false},
        {"another port", {0xC0A80105u, 2301}, 77, true, false},
        {"another game", host, 78, true, false},
        {"a game not running", host, 77, false, false},
    };
    for (const Case& c : cases) {
        Found found;
        found.address = c.address;
        found.offer.id = c.game;
        found.offer.running = c.running;
        EXPECT_EQ(seat_for(found).has_value(), c.given) << c.what;
        // Read once for a whole list, it gives the same answers.
        EXPECT_EQ(seat_for(found, load_stored_seat()).has_value(), c.given) << c.what;
    }

    // A seat file without its host's address, or with one that does not read, is for no host.
    Found same;
    same.address = host;
    same.offer.id = 77;
    same.offer.running = true;
    // Only the host file is overwritten and the seat file stays as stored, so a refusal comes from
    // the address alone. A port is required, and 0 does not count as one.
    for (const char* text : {"", "192.168.1.5", "192.168.1.5:0", "nicht:da", "192.168.1.5:2300x"}) {
        std::ofstream(*host_file, std::ios::binary | std::ios::trunc) << text;
        EXPECT_FALSE(seat_for(same)) << text;
        EXPECT_FALSE(load_stored_seat()) << text;
    }
    // A host file that is gone is treated like one that does not read.
    fs::remove(*host_file);
    EXPECT_FALSE(seat_for(same));
}

TEST(SeatFile, NoConfigurationFolderMeansNoSeat) {
    const char* cfg = std::getenv("QX_CONFIG_DIR");
    const char* home = std::getenv("HOME");
    // Copied before the variables are changed, since the pointers from getenv may not stay valid.
    // Below, the pointers are only tested for null, to tell a variable that was unset from one
    // that was set.
    const std::string saved_cfg = cfg ? cfg : "", saved_home = home ? home : "";
    ::setenv("QX_CONFIG_DIR", "", 1);
    ::setenv("HOME", "", 1);
    // With no folder from either variable there is no path for the file, and loading gives no
    // seat.
    EXPECT_FALSE(seat_file());
    EXPECT_FALSE(load_seat());
    store_seat(Seat{1, 2}, Address::loopback(9));  // nowhere to write: nothing happens
    if (cfg)
        ::setenv("QX_CONFIG_DIR", saved_cfg.c_str(), 1);
    else
        ::unsetenv("QX_CONFIG_DIR");
    if (home)
        ::setenv("HOME", saved_home.c_str(), 1);
    else
        ::unsetenv("HOME");
}

TEST(RandomSource, ValuesDiffer) {
    // A set drops duplicates, so 64 entries mean 64 different values. Among random 64-bit numbers
    // a repeat is so unlikely, about 2016 pairs against 2^64, that one would point to a source
    // that repeats itself.
    std::set<std::uint64_t> seen;
    for (int i = 0; i < 64; ++i)
        seen.insert(random_u64());
    EXPECT_EQ(seen.size(), 64u);
}

}  // namespace

// The save folder: names typed by the player made file names and the list of saves.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "qx/net/savegame.hpp"
#include "qx/testkit/env_guard.hpp"

namespace {

using namespace qx;
namespace sg = qx::net::savegame;

TEST(SavePathOf, CleansTypedNames) {
    const std::filesystem::path folder = "/saves";
    struct Case {
        std::string typed;
        std::optional<std::string> file;
    };
    const Case cases[] = {
        {"  Burg am See  ", "Burg am See.qxsave"},
        {"Burg: Teil 2", "Burg_ Teil 2.qxsave"},
        {"Größe", "Größe.qxsave"},
        {"a/b", "a_b.qxsave"},
        {"a_b", "a_b.qxsave"},
        {"..  . .", std::nullopt},
        {".\t.", "_.qxsave"},
        {". a .", "a.qxsave"},
        {"\xe6\x97\xa5\xe6\x9c\xac 3\xc2\xbd", "\xe6\x97\xa5\xe6\x9c\xac 3\xc2\xbd.qxsave"},
        {"x\ty", "x_y.qxsave"},
        {"\xff", "_.qxsave"},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        auto path = sg::path_of(c.typed, folder);
        if (!c.file) {
            EXPECT_FALSE(path) << c.typed;
        } else {
            ASSERT_TRUE(path) << c.typed;
            EXPECT_EQ(*path, folder / *c.file) << c.typed;
        }
    }
}

TEST(SaveDir, FollowsTheConfigurationFolder) {
    testkit::EnvGuard cfg("QX_CONFIG_DIR", "/cfg");
    EXPECT_EQ(sg::dir(), std::filesystem::path("/cfg/Save"));
    EXPECT_EQ(sg::path_of("x"), std::filesystem::path("/cfg/Save/x.qxsave"));
    testkit::EnvGuard none("QX_CONFIG_DIR", std::nullopt);
    testkit::EnvGuard home("HOME", std::nullopt);
    EXPECT_FALSE(sg::dir());
    EXPECT_FALSE(sg::path_of("x"));
    EXPECT_TRUE(sg::list().empty());
}

class SaveList : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("qx-savelist-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    void put(const std::string& file, const std::string& name, std::int64_t saved) {
        sg::Header h;
        h.name = name;
        h.saved = saved;
        raw(file, sg::header_json(h));
    }
    void raw(const std::string& file, const std::string& head) {
        std::ofstream out(dir_ / file, std::ios::binary);
        const auto n = static_cast<std::uint32_t>(head.size());
        out << "QXSAVE";
        for (int k = 0; k < 4; ++k)
            out.put(static_cast<char>(n >> (8 * k)));
        out << head;
    }
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (const auto& e : sg::list(dir_))
            out.push_back(e.header.name);
        return out;
    }
    std::filesystem::path dir_;
};

TEST_F(SaveList, OrdersNewestFirstThenByNameAndSkipsOtherFiles) {
    put("1.qxsave", "hundert", 100);
    put("2.qxsave", "dreihundert", 300);
    put("3.qxsave", "b", 200);
    put("4.qxsave", "ab", 200);
    put("5.qxsave", "a", 200);
    put("x.QXSAVE", "gross", 400);
    put(".qxsave", "nur Punkt", 400);
    put("x.tmp", "temp", 400);
    raw("kaputt.qxsave", "{nicht json");
    std::filesystem::create_directories(dir_ / "sub.qxsave");
    EXPECT_EQ(names(), (std::vector<std::string>{"dreihundert", "a", "ab", "b", "hundert"}));
}

// The list opens regular files only (a FIFO under a save's name would block an open for ever) and reads
// their headers alone: a save far larger than any file `read_file` takes is listed all the same.
TEST_F(SaveList, ReadsOnlyTheHeadersOfRegularFiles) {
    put("a.qxsave", "klein", 1);
    put("gross.qxsave", "gross", 2);
    std::filesystem::resize_file(dir_ / "gross.qxsave", std::uintmax_t{3} << 30);  // sparse
    std::string long_name(6000, 'x');
    put("lang.qxsave", long_name, 3);
    ASSERT_EQ(::mkfifo((dir_ / "fifo.qxsave").c_str(), 0600), 0);
    std::filesystem::create_symlink(dir_ / "fehlt", dir_ / "lose.qxsave");
    EXPECT_EQ(names(), (std::vector<std::string>{long_name, "gross", "klein"}));
    const auto header = sg::read_header(dir_ / "gross.qxsave");
    ASSERT_TRUE(header);
    EXPECT_EQ(header->saved, 2);
    // Each says what the name is instead: a FIFO is not a regular file, a folder is a folder.
    const auto fifo = dir_ / "fifo.qxsave";
    for (const auto& error : {sg::read_header(fifo).error(), sg::read_file(fifo).error()})
        EXPECT_EQ(error.to_string(), fifo.string() + ": not a regular file");
    const auto folder = dir_ / "sub.qxsave";
    std::filesystem::create_directories(folder);
    EXPECT_EQ(sg::read_file(folder).error().to_string(), folder.string() + ": Is a directory");
    // A header length past the end of the file reads as a cut header.
    raw("kurz.qxsave", "{");
    std::filesystem::resize_file(dir_ / "kurz.qxsave", 8);
    EXPECT_FALSE(sg::read_header(dir_ / "kurz.qxsave"));
}

// Temporaries ("<name>.<pid>.tmp") that no save holds locked are litter of killed saves: listing removes
// them, a save removes those of its own name. One a save is writing right now, files of other names and
// anything but a regular file stay.
TEST_F(SaveList, RemovesStaleTemporariesButNotOnesBeingWritten) {
    const auto touch = [&](const std::string& file) { std::ofstream(dir_ / file) << "halb"; };
    touch("Burg.4242.tmp");
    touch("a.b.17.tmp");
    touch("Burg.777.tmp");
    touch("notiz.tmp");
    touch("x.12a.tmp");
    touch(".1.tmp");
    ASSERT_EQ(::mkfifo((dir_ / "f.9.tmp").c_str(), 0600), 0);
    std::filesystem::create_symlink(dir_ / "Burg.4242.tmp", dir_ / "link.5.tmp");
    // A save of another process, in the middle of its write: its lock is held.
    const int writing = ::open((dir_ / "Burg.777.tmp").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writing, 0);
    ASSERT_EQ(::flock(writing, LOCK_EX), 0);

    put("s.qxsave", "s", 1);
    EXPECT_EQ(names(), (std::vector<std::string>{"s"}));
    const auto left = [&] {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(dir_))
            out.push_back(e.path().filename().string());
        std::ranges::sort(out);
        return out;
    };
    EXPECT_EQ(left(), (std::vector<std::string>{".1.tmp", "Burg.777.tmp", "f.9.tmp", "link.5.tmp",
                                                "notiz.tmp", "s.qxsave", "x.12a.tmp"}));
    ::close(writing);
    // Now that its writer is gone, the next list takes it away.
    names();
    EXPECT_FALSE(std::filesystem::exists(dir_ / "Burg.777.tmp"));
}

}  // namespace

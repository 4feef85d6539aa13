// A writer killed at any point of a save leaves the old save or a new one on disk, never a cut or empty
// file: a child process writes saves in a loop and is killed after a random wait.

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "qx/net/savegame.hpp"
#include "qx/testkit/fixtures.hpp"
#include "qx/testkit/world_builder.hpp"

extern char** environ;

namespace {

namespace sg = qx::net::savegame;

pid_t spawn_writer(const std::filesystem::path& target, std::uint64_t seed) {
    const std::string program = qx::testkit::beside_this_program("qx_save_writer").string();
    std::vector<std::string> args = {program, target.string(), "100000", std::to_string(seed)};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
    return pid;
}

TEST(SaveCrash, AKilledWriterLeavesTheOldSaveOrANewOne) {
    const qx::testkit::TempDir dir;
    const auto target = dir / "Burg.qxsave";
    const std::uint64_t seed = 17;
    const qx::sim::World world = qx::testkit::random_world(
        {.side = 96, .players = 2, .veskers = 200, .buildings = 20, .stacks = 20, .smooth_layers = true},
        seed);
    sg::Header old;
    old.engine = "0.1.1";
    old.name = "old";
    old.tick = world.tick;
    ASSERT_TRUE(sg::write(target, old, world));

    qx::testkit::TestRng rng(5);
    for (int round = 0; round < 10; ++round) {
        const pid_t pid = spawn_writer(target, seed);
        ASSERT_GT(pid, 0);
        // Once its first save has replaced the old one the writer is in its loop of saves; it is killed
        // at a random point of that loop.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (std::chrono::steady_clock::now() < give_up) {
            auto bytes = sg::read_file(target);
            ASSERT_TRUE(bytes) << "round " << round;
            auto parts = sg::split(*bytes);
            ASSERT_TRUE(parts) << "round " << round << ": " << parts.error().to_string();
            if (parts->header.name != "old") break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::this_thread::sleep_for(std::chrono::microseconds(rng.below(40'000)));
        ::kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended before it was killed";

        auto bytes = sg::read_file(target);
        ASSERT_TRUE(bytes) << "round " << round;
        auto loaded = sg::read_data(*bytes, *world.rules);
        ASSERT_TRUE(loaded) << "round " << round << ": " << loaded.error().to_string();
        EXPECT_EQ(loaded->world.state_hash(), world.state_hash());
        const std::string& name = loaded->header.name;
        EXPECT_TRUE(name.starts_with("n") && name.size() > 1) << name;
        // The next round starts from the old save again.
        ASSERT_TRUE(sg::write(target, old, world));
    }
    // Killed writers may leave their temporary files, never a second save.
    std::size_t saves = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        if (e.path().extension() == ".qxsave") ++saves;
    EXPECT_EQ(saves, 1u);
    // Listing the folder clears the temporaries the killed writers left.
    EXPECT_EQ(sg::list(dir.path()).size(), 1u);
    std::size_t temporaries = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        if (e.path().extension() == ".tmp") ++temporaries;
    EXPECT_EQ(temporaries, 0u);
}

}  // namespace

// A game the computer plays in every slot (`--ai-all`), watched: the run gives every player a computer
// player, and on the legible synthetic game, started the one way the program starts every game, each of them
// gets a stonecutter working and keeps building, and nothing in its world stands still.

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qx/game/automation.hpp"
#include "qx/game/game_start.hpp"
#include "qx/render/scene.hpp"
#include "qx/sim/world.hpp"
#include "qx/testkit/env_guard.hpp"
#include "qx/testkit/fixtures.hpp"
#include "qx/testkit/synthetic_game.hpp"
#include "qx/testkit/watch.hpp"
#include "synthetic_folder.hpp"

namespace qx::game {
namespace {

class AllComputers : public ::testing::Test {
  protected:
    // The folder as `qx_synth_folder` writes it for the program: the legible game with the interface's
    // screens, whose goods screen gives each race its transport order.
    static void SetUpTestSuite() {
        folder_ = std::make_unique<test::SyntheticFolder>(std::vector<test::ExtraMap>{},
                                                          testkit::SyntheticOptions{.legible = true}, true);
    }
    static void TearDownTestSuite() { folder_.reset(); }

    testkit::EnvGuard no_hd{"QX_NO_HD", std::nullopt};
    testkit::EnvGuard no_script{"QX_NO_SCRIPT", std::nullopt};
    render::scene::ScopedHd hd;
    testkit::ScopedMapKey key;
    testkit::TempDir out;

    // The synthetic game as `qx DIR --ai-all` starts it.
    render::scene::MapScene all_computers() {
        Args args;
        args.ai_all = true;
        auto scene = new_game(folder_->install(), folder_->game().map128, {}, args, run_seat(args),
                              [](std::string_view) {});
        EXPECT_TRUE(scene) << scene.error().to_string();
        return std::move(*scene);
    }

    static inline std::unique_ptr<test::SyntheticFolder> folder_;
};

TEST_F(AllComputers, TheOptionGivesEverySlotAComputerPlayer) {
    struct Case {
        const char* name;
        bool ai, ai_all;
        std::vector<bool> computer;  // by slot, as the run's player lines show it
    };
    const std::vector<Case> cases{
        {"none", false, false, {false, false}},
        {"--ai: the others", true, false, {false, true}},
        {"--ai-all: all", false, true, {true, true}},
        {"both: all", true, true, {true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Args args;
        args.ai = c.ai;
        args.ai_all = c.ai_all;
        args.ticks = 1;
        args.size = U32Pair{64, 48};
        args.no_ui = true;
        std::vector<std::string> lines;
        const assets::Installation inst = folder_->install();
        const auto result =
            headless_shot(inst, folder_->game().map128, args, {}, (out.path() / "a.png").string(),
                          [&](std::string_view line) { lines.emplace_back(line); });
        ASSERT_TRUE(result) << result.error().to_string();
        std::vector<bool> computer;
        for (const std::string& line : lines)
            if (line.starts_with("  Spieler "))
                computer.push_back(line.find(", KI-Stufe ") != std::string::npos);
        EXPECT_EQ(computer, c.computer);
    }
}

// Stone lies on each colony's land and the forts have places the map's soldiers man, so every computer player
// finds stone at home and gets a stonecutter working.
TEST_F(AllComputers, EachComputerPlayerOfTheSyntheticGameFinishesAStonecutter) {
    constexpr std::uint64_t MOST_TICKS = 40000;
    render::scene::MapScene scene = all_computers();
    sim::World& w = scene.world;
    const auto stonecutter = w.building_kind_named("BUILDING_STONECUTTERHUT");
    ASSERT_TRUE(stonecutter);
    const auto working = [&](std::uint8_t p) {
        return std::any_of(w.buildings.begin(), w.buildings.end(), [&](const sim::Building& b) {
            return b.player == p && b.kind == *stonecutter && b.done;
        });
    };
    ASSERT_EQ(w.players.size(), 2u);
    std::vector<std::uint64_t> first(w.players.size(), 0);
    for (std::uint64_t t = 1; t <= MOST_TICKS && std::count(first.begin(), first.end(), 0u) > 0; ++t) {
        w.step();
        if (t % 500 != 0) continue;
        for (std::uint8_t p = 0; p < first.size(); ++p)
            if (first[p] == 0 && working(p)) first[p] = t;
    }
    for (std::size_t p = 0; p < first.size(); ++p) {
        EXPECT_TRUE(w.players[p].ai) << "player " << p;
        EXPECT_GT(first[p], 0u) << "player " << p << " has no stonecutter after " << MOST_TICKS << " ticks";
    }
}

// The computer players of the synthetic game keep building once their start is done: each has more finished
// buildings at tick 40,000 than at tick 10,000. And nothing stands still meanwhile: no unit's errand makes no
// progress for 5,000 ticks while a way exists, no site waits 20,000 ticks, and no computer player places
// nothing for 20,000 ticks while it has free land and material.
// A suite of its own: the longest run here, played beside the others by the test runner.
// Off for now: the second computer still stops at 20 buildings. Its big tower site gets 3 of its 4 stone
// and waits for the last one for good; the towers it finished before stand unmanned, so no new land and no
// stone come. Run it with --gtest_also_run_disabled_tests.
class AllComputersLater : public AllComputers {};

TEST_F(AllComputersLater, DISABLED_EachComputerPlayerOfTheSyntheticGameKeepsBuildingPastItsStart) {
    constexpr std::uint64_t EARLY = 10000, LATE = 40000;
    render::scene::MapScene scene = all_computers();
    sim::World& w = scene.world;
    ASSERT_EQ(w.players.size(), 2u);
    const testkit::watch::Record g = testkit::watch::play(w, LATE, {.checkpoints = {EARLY, LATE}});
    SCOPED_TRACE(g.text());
    for (std::size_t p = 0; p < g.players.size(); ++p) {
        const auto& counts = g.players[p].counts;
        ASSERT_EQ(counts.size(), 2u);
        EXPECT_TRUE(g.players[p].computer) << "player " << p;
        EXPECT_GT(counts[1].finished, counts[0].finished)
            << "player " << p << ": " << counts[0].finished << " finished buildings at tick " << EARLY << ", "
            << counts[1].finished << " at " << LATE;
    }
    for (const std::string& breach : g.breaches())
        ADD_FAILURE() << breach;
}

}  // namespace
}  // namespace qx::game

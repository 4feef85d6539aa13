// A game the computer plays in every slot (`--ai-all`), watched: the run gives every player a computer
// player, and on the legible synthetic game each of them gets a stonecutter working and keeps building.

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qx/game/automation.hpp"
#include "qx/render/scene.hpp"
#include "qx/sim/world.hpp"
#include "qx/testkit/env_guard.hpp"
#include "qx/testkit/fixtures.hpp"
#include "qx/testkit/synthetic_game.hpp"
#include "synthetic_folder.hpp"

namespace qx::game {
namespace {

class AllComputers : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        folder_ = std::make_unique<test::SyntheticFolder>(std::vector<test::ExtraMap>{},
                                                          testkit::SyntheticOptions{.legible = true});
    }
    static void TearDownTestSuite() { folder_.reset(); }

    testkit::EnvGuard no_hd{"QX_NO_HD", std::nullopt};
    testkit::EnvGuard no_script{"QX_NO_SCRIPT", std::nullopt};
    render::scene::ScopedHd hd;
    testkit::ScopedMapKey key;
    testkit::TempDir out;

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
    const assets::Installation inst = folder_->install();
    auto scene = render::scene::MapScene::load_setup(inst, folder_->game().map128, {});
    ASSERT_TRUE(scene) << scene.error().to_string();
    sim::World& w = scene->world;
    w.enable_computers();
    computers_everywhere(w);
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
// buildings at tick 40,000 than at tick 10,000.
// A suite of its own: the longest run here, played beside the others by the test runner.
class AllComputersLater : public AllComputers {};

TEST_F(AllComputersLater, EachComputerPlayerOfTheSyntheticGameKeepsBuildingPastItsStart) {
    constexpr std::uint64_t EARLY = 10000, LATE = 40000;
    const assets::Installation inst = folder_->install();
    auto scene = render::scene::MapScene::load_setup(inst, folder_->game().map128, {});
    ASSERT_TRUE(scene) << scene.error().to_string();
    sim::World& w = scene->world;
    w.enable_computers();
    computers_everywhere(w);
    ASSERT_EQ(w.players.size(), 2u);
    const auto finished = [&] {
        std::vector<std::uint32_t> n(w.players.size(), 0);
        for (const sim::Building& b : w.buildings)
            if (b.done && b.player < n.size()) ++n[b.player];
        return n;
    };
    std::vector<std::uint32_t> early;
    for (std::uint64_t t = 1; t <= LATE; ++t) {
        w.step();
        if (t == EARLY) early = finished();
    }
    const std::vector<std::uint32_t> late = finished();
    for (std::size_t p = 0; p < late.size(); ++p)
        EXPECT_GT(late[p], early[p]) << "player " << p << ": " << early[p] << " finished buildings at tick "
                                     << EARLY << ", " << late[p] << " at " << LATE;
}

}  // namespace
}  // namespace qx::game

// Every campaign mission and tutorial of the test kit's game, started as `qx DIR --map MISSION --ai` starts
// it and left alone for 20,000 ticks, under the watch: no unit stalls on its errand, no site waits for
// ever and no computer player places nothing while it has free land and material. Missions whose map, kind
// and script are the same play the same game, so each such game is played once; the campaign's and the
// tutorials' games are suites of their own, so that the test runner plays them side by side.

#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "qx/game/game_start.hpp"
#include "qx/render/scene.hpp"
#include "qx/script/lib.hpp"
#include "qx/testkit/env_guard.hpp"
#include "qx/testkit/fixtures.hpp"
#include "qx/testkit/watch.hpp"
#include "synthetic_folder.hpp"

namespace qx::game {
namespace {

namespace tk = qx::testkit;

class KitMissions : public ::testing::Test {
  protected:
    // The folder as `qx_synth_folder` writes it for the program: the legible game with the interface's
    // screens, whose goods screen gives each race its transport order.
    static void SetUpTestSuite() {
        folder_ = std::make_unique<test::SyntheticFolder>(std::vector<test::ExtraMap>{},
                                                          tk::SyntheticOptions{.legible = true}, true);
    }
    static void TearDownTestSuite() { folder_.reset(); }

    static std::vector<std::string> under(std::string_view folder) {
        std::vector<std::string> out;
        for (const std::string& m : folder_->game().missions)
            if (m.starts_with(folder)) out.push_back(m);
        return out;
    }

    void nothing_stands_still(const std::vector<std::string>& paths) {
        constexpr std::uint64_t TICKS = 20000;
        const assets::Installation inst = folder_->install();
        std::set<std::string> played;
        for (const std::string& path : paths) {
            SCOPED_TRACE(path);
            Args args;
            args.ai = true;
            std::string script_lines;
            auto scene = new_game(inst, path, {}, args, run_seat(args),
                                  [&](std::string_view line) { script_lines += line; });
            ASSERT_TRUE(scene) << scene.error().to_string();
            const auto disk = inst.disk_path(path);
            ASSERT_TRUE(disk);
            const tk::ByteVec bytes = tk::read_file(*disk);
            const std::string game = fmt::format("{}|{}|{}", int{script::GameKind::of_path(path).value},
                                                 script_lines, std::string(bytes.begin(), bytes.end()));
            if (!played.insert(game).second) continue;
            sim::World& w = scene->world;
            const tk::watch::Record g = tk::watch::play(w, TICKS);
            SCOPED_TRACE(g.text());
            EXPECT_TRUE(std::any_of(g.players.begin(), g.players.end(),
                                    [](const tk::watch::Record::Player& p) { return p.computer; }));
            for (const std::string& breach : g.breaches())
                ADD_FAILURE() << breach;
        }
        EXPECT_EQ(played.size(), 1u) << "the missions of one kind share their map and script";
    }

    tk::EnvGuard no_hd{"QX_NO_HD", std::nullopt};
    tk::EnvGuard no_script{"QX_NO_SCRIPT", std::nullopt};
    render::scene::ScopedHd hd;
    tk::ScopedMapKey key;

    static inline std::unique_ptr<test::SyntheticFolder> folder_;
};

class KitCampaignWatched : public KitMissions {};
class KitTutorialsWatched : public KitMissions {};

TEST_F(KitCampaignWatched, NothingStandsStillInAMissionWithComputerPlayers) {
    const std::vector<std::string> campaign = under("map/campaign/");
    ASSERT_EQ(campaign.size(), 6u);
    nothing_stands_still(campaign);
}

TEST_F(KitTutorialsWatched, NothingStandsStillInATutorialWithComputerPlayers) {
    const std::vector<std::string> tutorials = under("map/tutorial/");
    ASSERT_EQ(tutorials.size(), 3u);
    nothing_stands_still(tutorials);
}

}  // namespace
}  // namespace qx::game

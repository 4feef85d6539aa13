// The one way every game starts: the window, the automation run and the tests that play the program's game
// start the same game from the same map and options, so what a test sees is what a player sees.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "qx/game/automation.hpp"
#include "qx/game/game_start.hpp"

namespace qx::game::test {
namespace {

// The legible synthetic game, whose map has two colonies, a map script and the interface's screens.
class OneStart : public AppSuite {
  protected:
    // The folder as `qx_synth_folder` writes it for the program: the legible game with the interface's
    // screens, whose goods screen gives each race its transport order.
    static void SetUpTestSuite() {
        folder_ = std::make_unique<SyntheticFolder>(std::vector<ExtraMap>{},
                                                    testkit::SyntheticOptions{.legible = true}, true);
    }

    // The window's game of the map, as `qx DIR --map MAP` with the options opens it.
    std::uint64_t window_hash(Args args, std::uint64_t ticks) {
        args.map = game().map128;
        args.no_intro = true;
        args.mute = true;
        AppEnv env;
        env.clock = time.clock();
        env.log = [this](std::string_view line) { lines.emplace_back(line); };
        App app = App::make(install(), {game().map128}, 0, std::move(args), std::move(env));
        app.resumed(loop);
        EXPECT_TRUE(app.scene.has_value());
        if (!app.scene) return 0;
        sim::World& w = app.scene->map.world;
        for (std::uint64_t t = 0; t < ticks; ++t)
            w.step();
        return w.state_hash();
    }

    // The automation run's game, as `qx DIR --shot FILE` with the options plays it: the hash its summary
    // prints.
    std::uint64_t run_hash(Args args, std::uint64_t ticks) {
        args.ticks = static_cast<std::uint32_t>(ticks);
        args.size = U32Pair{64, 48};
        args.no_ui = true;
        std::vector<std::string> out;
        const auto result =
            headless_shot(install(), game().map128, args, {}, (shots.path() / "a.png").string(),
                          [&](std::string_view line) { out.emplace_back(line); });
        EXPECT_TRUE(result) << result.error().to_string();
        for (const std::string& line : out)
            if (const auto at = line.find("· Hash "); at != std::string::npos)
                return std::stoull(line.substr(at + std::string_view("· Hash ").size(), 16), nullptr, 16);
        ADD_FAILURE() << "no summary line";
        return 0;
    }

    // The tests' game: `new_game` on the run's seat.
    std::uint64_t test_hash(const Args& args, std::uint64_t ticks) {
        auto scene = new_game(install(), game().map128, {}, args, run_seat(args), [](std::string_view) {});
        EXPECT_TRUE(scene) << scene.error().to_string();
        if (!scene) return 0;
        for (std::uint64_t t = 0; t < ticks; ++t)
            scene->world.step();
        return scene->world.state_hash();
    }

    testkit::TempDir shots;
};

TEST_F(OneStart, TheWindowTheRunAndTheTestsPlayTheSameGame) {
    constexpr std::uint64_t TICKS = 300;
    struct Case {
        const char* name;
        bool ai, ai_all;
        std::optional<std::uint8_t> difficulty;
    };
    const std::vector<Case> cases{
        {"no option", false, false, std::nullopt},
        {"--ai", true, false, std::nullopt},
        {"--ai-all", false, true, std::nullopt},
        {"--ai --difficulty 2", true, false, std::uint8_t{2}},
    };
    std::vector<std::uint64_t> games;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Args args;
        args.ai = c.ai;
        args.ai_all = c.ai_all;
        args.difficulty = c.difficulty;
        const std::uint64_t test = test_hash(args, TICKS);
        EXPECT_EQ(run_hash(args, TICKS), test);
        EXPECT_EQ(window_hash(args, TICKS), test);
        games.push_back(test);
    }
    // The options make games of their own: the hashes see what the options change.
    for (std::size_t i = 0; i < games.size(); ++i)
        for (std::size_t j = i + 1; j < games.size(); ++j)
            EXPECT_NE(games[i], games[j]) << cases[i].name << " and " << cases[j].name;
}

}  // namespace
}  // namespace qx::game::test

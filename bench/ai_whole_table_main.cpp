// The whole-game table: computer players play whole games under the test kit's watch (qx/testkit/watch.hpp),
// and the program prints, per game and player, the buildings at 10,000 and 40,000 ticks and at the end (all,
// sites included, as the game's summary counts them, and the finished ones in brackets), the construction
// sites placed, finished, given up and lost, the longest wait of a site from placement to finish (one still
// open at the end counts until the end), the longest stall of a unit's errand while a way to its goal
// existed, the longest span in which the computer player placed nothing while it had free land and
// material, and the attacks sent and taken, as a Markdown table; then the longest-waiting site, the longest
// idle span and the longest stall of each player, and per game the strong attacks (twice the defender's
// soldiers) that took their target. The worlds:
//   four   the kit's 256 x 256 four-player world (the game of qx-sim/tests/ai/ai_whole_game.hpp), seeds 1-8,
//          100,000 ticks
//   eight  the kit's 512 x 512 world with eight players and rocks for stone, seeds 1-3, 60,000 ticks
//   synth  the test kit's synthetic game as `qx DIR --ai-all` starts it (the program's own start), 100,000
//          ticks; it has no seed
// Run it from a release build:
//   qx_ai_whole_table [--world four|eight|synth] [--ticks N] [--jobs K] [SEED...]   (2 jobs by default)

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "../qx-sim/tests/ai/ai_whole_game.hpp"
#include "qx/assets/installation.hpp"
#include "qx/game/game_start.hpp"
#include "qx/testkit/data_folder.hpp"
#include "qx/testkit/fixtures.hpp"
#include "qx/testkit/hud_gui.hpp"
#include "qx/testkit/map_writer.hpp"
#include "qx/testkit/synthetic_game.hpp"
#include "qx/testkit/watch.hpp"

namespace {

using qx::testkit::watch::Record;

constexpr std::uint64_t EARLY = 10000, MIDDLE = 40000;

std::optional<std::uint64_t> number(std::string_view s) {
    std::uint64_t v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
    return v;
}

// The kit's 512 x 512 world of eight computer players, the light tribes in turn, with rocks for stone.
qx::sim::World eight_player_world(std::uint64_t seed) {
    using qx::sim::grid::Pos;
    return qx::testkit::ai_kit::ai_world(
        {.side = 512,
         .castles = {Pos{64, 96}, Pos{192, 64}, Pos{320, 96}, Pos{448, 64}, Pos{64, 352}, Pos{192, 416},
                     Pos{320, 352}, Pos{448, 416}},
         .rich_stone = true},
        {0, 1, 2, 0, 1, 2, 0, 1}, seed);
}

// The synthetic game as the program starts it with `--ai-all`, played and watched.
std::optional<Record> synthetic_game(std::uint64_t ticks, const qx::testkit::watch::Options& options) {
    qx::testkit::TempDir dir;
    qx::testkit::DataFolderBuilder folder;
    const qx::testkit::SyntheticGame game =
        qx::testkit::add_synthetic_game(folder, qx::testkit::SyntheticOptions{.legible = true});
    // As `qx_synth_folder` writes it: with the interface's screens, whose goods screen gives each race its
    // transport order.
    qx::testkit::add_synthetic_hud(folder);
    folder.write(dir.path());
    const qx::testkit::ScopedMapKey key;
    auto inst = qx::assets::Installation::open_with_hd(dir.path(), qx::assets::HdSource::off());
    if (!inst) {
        std::fprintf(stderr, "synthetic game: %s\n", inst.error().to_string().c_str());
        return std::nullopt;
    }
    qx::game::Args args;
    args.ai_all = true;
    auto scene =
        qx::game::new_game(*inst, game.map128, {}, args, qx::game::run_seat(args), [](std::string_view) {});
    if (!scene) {
        std::fprintf(stderr, "synthetic game: %s\n", scene.error().to_string().c_str());
        return std::nullopt;
    }
    return qx::testkit::watch::play(scene->world, ticks, options);
}

std::string count_at(const Record::Player& r, std::uint64_t tick) {
    for (const Record::Count& c : r.counts)
        if (c.tick == tick) return fmt::format("{} ({})", c.all, c.finished);
    return "–";
}

std::string row(const std::string& game, std::size_t p, const Record& g) {
    const Record::Player& r = g.players[p];
    return fmt::format("| {} | {}{} | {} | {} | {} | {} | {} | {} | {} | {} | {} | {} | {} / {} |\n", game,
                       p + 1, r.beaten ? " (beaten)" : "", count_at(r, EARLY), count_at(r, MIDDLE),
                       count_at(r, g.ticks), r.placed, r.finished, r.given_up, r.lost, r.longest_wait,
                       g.longest_stall(p), r.computer ? std::to_string(r.longest_idle) : "–", r.attacks,
                       r.taken);
}

}  // namespace

int main(int argc, char** argv) {
    std::string world = "four";
    std::optional<std::uint64_t> ticks;
    std::uint64_t jobs = 2;
    std::vector<std::uint64_t> seeds;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        bool ok = true;
        if (a == "--world" && i + 1 < argc) {
            world = argv[++i];
            ok = world == "four" || world == "eight" || world == "synth";
        } else if ((a == "--ticks" || a == "--jobs") && i + 1 < argc) {
            const auto v = number(argv[++i]);
            ok = v.has_value();
            if (v && a == "--ticks") ticks = *v;
            if (v && a == "--jobs") jobs = std::max<std::uint64_t>(*v, 1);
        } else {
            const auto v = number(a);
            ok = v.has_value();
            if (v) seeds.push_back(*v);
        }
        if (!ok) {
            std::fprintf(stderr, "usage: %s [--world four|eight|synth] [--ticks N] [--jobs K] [SEED...]\n",
                         argv[0]);
            return 2;
        }
    }
    if (!ticks) ticks = world == "eight" ? 60000 : qx::sim::testing::ai::WHOLE_GAME_TICKS;
    if (world == "synth") seeds = {0};
    if (seeds.empty())
        for (std::uint64_t s = 1; s <= (world == "eight" ? 3 : 8); ++s)
            seeds.push_back(s);
    const qx::testkit::watch::Options options{.checkpoints = {EARLY, MIDDLE, *ticks}};

    std::vector<std::optional<Record>> games(seeds.size());
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> threads;
    for (std::uint64_t j = 0; j < std::min<std::uint64_t>(jobs, seeds.size()); ++j)
        threads.emplace_back([&] {
            for (std::size_t k = next++; k < seeds.size(); k = next++) {
                if (world == "synth") {
                    games[k] = synthetic_game(*ticks, options);
                } else {
                    qx::sim::World w = world == "four" ? qx::sim::testing::ai::four_player_world(seeds[k])
                                                       : eight_player_world(seeds[k]);
                    games[k] = qx::testkit::watch::play(w, *ticks, options);
                }
                std::fprintf(stderr, "game %llu done\n", static_cast<unsigned long long>(seeds[k]));
            }
        });
    for (std::thread& t : threads)
        t.join();

    const std::string title = world == "four"    ? "the kit's four-player world (256 x 256)"
                              : world == "eight" ? "the kit's eight-player world (512 x 512, rocks for stone)"
                                                 : "the synthetic game as `qx DIR --ai-all` starts it";
    std::string out = fmt::format(
        "Whole games of {}, {} ticks each. Buildings: all (finished). Wait: ticks from a site's placement to "
        "its "
        "finish (open at the end: to the end). Stall: the longest a unit's errand made no progress while a "
        "way "
        "to its goal existed. Idle: the longest a computer player placed nothing while it had free land and "
        "material.\n\n"
        "| game | player | buildings at {} | at {} | at end | placed | finished | given up | lost | longest "
        "wait | longest stall | longest idle | attacks sent / taken |\n"
        "|---|---|---|---|---|---|---|---|---|---|---|---|---|\n",
        title, *ticks, EARLY, MIDDLE);
    const auto name = [&](std::size_t k) {
        return world == "synth" ? std::string("synth") : fmt::format("seed {}", seeds[k]);
    };
    int failed = 0;
    for (std::size_t k = 0; k < seeds.size(); ++k) {
        if (!games[k]) {
            ++failed;
            continue;
        }
        for (std::size_t p = 0; p < games[k]->players.size(); ++p)
            out += row(name(k), p, *games[k]);
    }
    out += "\nThe longest-waiting site, the longest idle span and the longest stall of each player:\n\n";
    for (std::size_t k = 0; k < seeds.size(); ++k) {
        if (!games[k]) continue;
        const Record& g = *games[k];
        for (std::size_t p = 0; p < g.players.size(); ++p) {
            const Record::Player& r = g.players[p];
            if (r.longest)
                out += fmt::format("- {}, player {}: {}\n", name(k), p + 1,
                                   Record::site_text(g.sites[*r.longest], g.ticks));
            if (r.computer)
                out += fmt::format(
                    "- {}, player {}: placed nothing for {} ticks from {} with free land and material\n",
                    name(k), p + 1, r.longest_idle, r.idle_from);
            if (r.stall)
                out += fmt::format("- {}, player {}: {}\n", name(k), p + 1, Record::stall_text(*r.stall));
        }
    }
    out += "\nAttacks with twice the defender's soldiers that took their target:";
    for (std::size_t k = 0; k < seeds.size(); ++k)
        if (games[k])
            out +=
                fmt::format(" {}: {}{}", name(k), games[k]->taken_strong(), k + 1 < seeds.size() ? "," : "");
    out += "\n";
    std::fputs(out.c_str(), stdout);
    return failed == 0 ? 0 : 1;
}

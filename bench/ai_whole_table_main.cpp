// The whole-game table: the four computer players of the test kit's 256 x 256 world play a whole game per
// seed (the game of qx-sim/tests/ai/ai_whole_game.hpp), and the program prints, per seed and player, the
// construction sites placed, finished, given up and lost, the longest wait of a site from placement to
// finish (one still open at the end counts until the end) with that site, and the attacks sent and taken,
// as a Markdown table; then, per seed, the strong attacks (twice the defender's soldiers) that took their
// target. Run it from a release build:
//   qx_ai_whole_table [--ticks N] [--jobs K] [SEED...]   (seeds 1 to 8, 100,000 ticks, 2 jobs by default)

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

#include "../qx-sim/tests/ai/ai_whole_game.hpp"

namespace {

using qx::sim::testing::ai::WholeGame;

std::optional<std::uint64_t> number(std::string_view s) {
    std::uint64_t v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
    return v;
}

std::string row(std::uint64_t seed, std::size_t p, const WholeGame& g) {
    const WholeGame::Player& r = g.players[p];
    std::string longest = "–";
    if (r.longest) longest = WholeGame::site_text(g.sites[*r.longest], g.ticks);
    return "| " + std::to_string(seed) + " | " + std::to_string(p) + (r.beaten ? " (beaten)" : "") + " | " +
           std::to_string(r.placed) + " | " + std::to_string(r.finished) + " | " +
           std::to_string(r.given_up) + " | " + std::to_string(r.lost) + " | " +
           std::to_string(r.longest_wait) + " | " + std::to_string(r.attacks) + " / " +
           std::to_string(r.taken) + " | " + std::to_string(r.buildings) + " | " + longest + " |\n";
}

}  // namespace

int main(int argc, char** argv) {
    std::uint64_t ticks = qx::sim::testing::ai::WHOLE_GAME_TICKS;
    std::uint64_t jobs = 2;
    std::vector<std::uint64_t> seeds;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        std::optional<std::uint64_t> v;
        if ((a == "--ticks" || a == "--jobs") && i + 1 < argc) {
            v = number(argv[++i]);
            if (v && a == "--ticks") ticks = *v;
            if (v && a == "--jobs") jobs = std::max<std::uint64_t>(*v, 1);
        } else {
            v = number(a);
            if (v) seeds.push_back(*v);
        }
        if (!v) {
            std::fprintf(stderr, "usage: %s [--ticks N] [--jobs K] [SEED...]\n", argv[0]);
            return 2;
        }
    }
    if (seeds.empty())
        for (std::uint64_t s = 1; s <= 8; ++s)
            seeds.push_back(s);

    std::vector<WholeGame> games(seeds.size());
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> threads;
    for (std::uint64_t j = 0; j < std::min<std::uint64_t>(jobs, seeds.size()); ++j)
        threads.emplace_back([&] {
            for (std::size_t k = next++; k < seeds.size(); k = next++) {
                qx::sim::World w = qx::sim::testing::ai::four_player_world(seeds[k]);
                games[k] = qx::sim::testing::ai::play_whole_game(w, ticks);
                std::fprintf(stderr, "seed %llu done\n", static_cast<unsigned long long>(seeds[k]));
            }
        });
    for (std::thread& t : threads)
        t.join();

    std::string out =
        "Whole games of the kit's four-player world, " + std::to_string(ticks) +
        " ticks each. Wait: ticks from a site's placement to its finish (open at the end: to the "
        "end). Site: kind, cell, placement and end, needed/delivered/on the way per material "
        "(boards/stone/gold).\n\n"
        "| seed | player | placed | finished | given up | lost | longest wait | attacks sent / "
        "taken | buildings at end | longest-waiting site |\n"
        "|---|---|---|---|---|---|---|---|---|---|\n";
    for (std::size_t k = 0; k < seeds.size(); ++k)
        for (std::size_t p = 0; p < games[k].players.size(); ++p)
            out += row(seeds[k], p, games[k]);
    out += "\nAttacks with twice the defender's soldiers that took their target:";
    for (std::size_t k = 0; k < seeds.size(); ++k)
        out += " seed " + std::to_string(seeds[k]) + ": " + std::to_string(games[k].taken_strong()) +
               (k + 1 < seeds.size() ? "," : "\n");
    std::fputs(out.c_str(), stdout);
    return 0;
}

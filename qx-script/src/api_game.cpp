// `install_game`: the `Game` table's functions.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

#include <lua.h>

#include "qx/script/api.hpp"
#include "qx/sim/core/tick.hpp"
#include "qx/sim/world.hpp"

namespace qx::script::api {

namespace {

using sim::World;

// The length of one tick in seconds as the single-precision 0.071 widened to double (0.07100000232458115):
// 71 / 1000 rounded once to single precision.
constexpr double TICK_SECONDS = static_cast<double>(static_cast<float>(sim::TICK_MILLISECONDS) / 1000.0f);
// Pins the widened value, so a changed tick length or a different rounding stops the build instead
// of quietly shifting the minutes scripts see.
static_assert(TICK_SECONDS == 0.07100000232458115);

ApiResult none() {
    return std::monostate{};
}

// Lambdas without a declared return type need the same type from each `return`. Going through
// `none` and `integer` makes them all `ApiResult`, so an early exit and a real result can share
// one body.
ApiResult integer(std::int64_t v) {
    return v;
}

// Whole minutes of game time. One plain multiply of an exactly converted tick, so every platform agrees.
std::int64_t game_minutes(std::uint64_t tick) {
    const double seconds = static_cast<double>(tick) * TICK_SECONDS;
    // The fraction of a second is cut off first, then the integer division drops the started
    // minute: tick 845 gives 59.995 s, so 59 and minute 0; tick 846 gives 60.066 s, so 60 and
    // minute 1.
    return static_cast<std::int64_t>(seconds) / 60;
}

// Every cell's fog for every player.
std::uint64_t fog(const World& w, const Args& a) {
    return 2 * cost::map(w, a);
}

// The regions are renumbered over the whole map when they are out of date.
std::uint64_t regions(const World& w, const Args& a) {
    return w.regions_dirty ? cost::regions(w) : cost::fixed(w, a);
}

}  // namespace

void install_game(lua_State* L) {
    const int game = table(L, "Game");
    // Two of the functions below capture `keys` by reference, so the registry's text keys must
    // stay in place for as long as scripts can call them.
    const TextKeys& keys = registry(L).text_keys;

    def(L, game, "Time", [](World& w, const Args&) { return integer(game_minutes(w.tick)); });
    def(L, game, "Random", [](World& w, const Args& a) {
        // A missing bound is passed as 0, and a negative one wraps: -1 arrives as 4294967295.
        return integer(w.script_random(static_cast<std::uint32_t>(a.opt(1).value_or(0))));
    });
    def(L, game, "Random100", [](World& w, const Args&) { return integer(w.script_random(100)); });
    def(L, game, "GetDifficulty", [](World& w, const Args&) { return integer(w.difficulty); });
    // Players are slots from 0 in the world but numbers from 1 in scripts, so slot 0 is reported
    // as 1.
    def(L, game, "LocalPlayer",
        [](World& w, const Args&) { return integer(std::int64_t{w.local_player} + 1); });
    // Counts every entry of the player table, whether or not its `closed` flag is set.
    def(L, game, "NumberOfPlayers",
        [](World& w, const Args&) { return integer(static_cast<std::int64_t>(w.players.size())); });
    def(L, game, "PlayerRace", [](World& w, const Args& a) {
        const auto p = player(w, a, 1);
        return integer(p ? w.players[*p].race : 0);
    });
    def(L, game, "ShowText", [&keys](World& w, const Args& a) {
        const auto text = text_key(keys, a, 1);
        if (!text) return none();
        // Only a call with both coordinates places the message; otherwise the local player's start cell.
        const std::optional<sim::grid::Pos> at = a.size() >= 3 ? cell(w, a, 2) : std::nullopt;
        // Coordinates that `cell` refuses leave `at` empty too, so they act like a call without a
        // position.
        w.script_message(*text, at);
        return none();
    });
    def(L, game, "ShowClock", [](World& w, const Args& a) {
        // Raised to 0 before the cast, since -5 would otherwise become 4294967291.
        const std::int32_t v = std::max(0, a.opt(1).value_or(0));
        w.show_script_ui(sim::script::ui::Clock{static_cast<std::uint32_t>(v)});
        return none();
    });
    def(L, game, "DefaultGameEndCheck", cost::map, [&keys](World& w, const Args& a) {
        const auto first = text_key(keys, a, 1);
        const auto second = text_key(keys, a, 2);
        std::optional<std::pair<std::uint16_t, std::uint16_t>> texts;
        // The texts go along only as a pair. If either key is not found both are dropped, yet the
        // check itself still runs.
        if (first && second) texts.emplace(*first, *second);
        w.default_game_end_check(texts);
        return none();
    });
    def(L, game, "DefaultPlayersLostCheck", cost::map, [](World& w, const Args&) {
        w.default_players_lost_check();
        return none();
    });
    def(L, game, "DefaultPlayerLostCheck", cost::map, [](World& w, const Args& a) {
        if (const auto p = player(w, a, 1)) w.default_player_lost_check(*p);
        return none();
    });
    def(L, game, "PlayerLost", cost::map, [](World& w, const Args& a) {
        if (const auto p = player(w, a, 1)) w.player_lost(*p);
        return none();
    });
    def(L, game, "EnemyPlayersLost", cost::map, [](World& w, const Args& a) {
        if (const auto p = player(w, a, 1)) w.enemy_players_lost(*p);
        return none();
    });
    def(L, game, "HasPlayerLost", [](World& w, const Args& a) {
        const auto p = player(w, a, 1);
        // A number that names no open player counts as lost. The order matters: `!p` must be
        // tested before `*p` is read.
        return truth(!p || w.players[*p].lost);
    });
    // The cost's <2, 4> are the argument positions of the cell and the radius and must match those
    // the body reads; the cell takes 2 and 3. The same holds for the `cost::circle` entries below,
    // which name the radius alone.
    def(L, game, "FindAnyUnit", cost::units_in_circle<2, 4>, [](World& w, const Args& a) {
        const auto p = player(w, a, 1);
        const auto c = cell(w, a, 2);
        if (!p || !c) return integer(0);
        return integer(w.units_in_area(*p, c->x, c->y, reach(a, 4)));
    });
    def(L, game, "IsAreaOwned", cost::circle<4>, [](World& w, const Args& a) {
        const auto p = player(w, a, 1);
        const auto c = cell(w, a, 2);
        return truth(p && c && w.area_owned(*p, c->x, c->y, reach(a, 4)));
    });
    def(L, game, "IsAreaGreen", cost::circle<3>, [](World& w, const Args& a) {
        const auto c = cell(w, a, 1);
        return truth(c && w.area_green(c->x, c->y, reach(a, 3)));
    });
    def(L, game, "IsAreaDarkLand", cost::circle<3>, [](World& w, const Args& a) {
        const auto c = cell(w, a, 1);
        return truth(c && w.area_dark(c->x, c->y, reach(a, 3)));
    });
    def(L, game, "GetNumberOfSquaresWithDarkLand", cost::map, [](World& w, const Args& a) {
        return integer(w.dark_squares(static_cast<std::uint32_t>(std::max(0, a.opt(1).value_or(0)))));
    });
    def(L, game, "GetAmountOfTreesInArea", cost::circle<3>, [](World& w, const Args& a) {
        const auto c = cell(w, a, 1);
        if (!c) return integer(0);
        return integer(w.trees_in_area(c->x, c->y, reach(a, 3)));
    });
    def(L, game, "ArePlayerAreasConnected", regions, [](World& w, const Args& a) {
        const auto p1 = player(w, a, 1);
        const auto c1 = cell(w, a, 2);
        const auto p2 = player(w, a, 4);
        const auto c2 = cell(w, a, 5);
        // Checked before the World recomputes its regions.
        return truth(p1 && c1 && p2 && c2 && w.areas_connected({*p1, *c1}, {*p2, *c2}));
    });
    def(L, game, "EnableLandExploredCheck", [](World& w, const Args& a) {
        // Assigned even when the argument names no open player, which clears a player set earlier.
        w.explore_check = player(w, a, 1);
        return none();
    });
    def(L, game, "IsAlmostAllLandExplored", cost::map,
        [](World& w, const Args&) { return truth(w.almost_all_explored()); });
    def(L, game, "SetFightingStrength", cost::entities, [](World& w, const Args& a) {
        if (const auto p = player(w, a, 1)) w.set_fixed_strength(*p, a.opt(2).value_or(0));
        return none();
    });
    def(L, game, "GetOffenceFightingStrength", [](World& w, const Args& a) {
        const auto p = player(w, a, 1);
        // The strength table may be shorter than the player table, so a valid slot still needs
        // this bound before it is used as an index.
        if (!p || *p >= w.strength.size()) return integer(0);
        // Scales 256 to 100 and rounds down: 128 gives 50, 300 gives 117. Widening comes first so
        // that the product is formed in 64 bits.
        return integer((std::int64_t{w.strength[*p]} * 100) >> 8);
    });
    def(L, game, "ResetFogging", fog, [](World& w, const Args&) {
        w.reset_fog();
        return none();
    });
    // `install_stage3` stubs the same name in `Game` again, so a real body given here has to
    // reckon with that second registration.
    stub(L, game, "SetAlliesDontRevealFog");
    def(L, game, "DisableLastNPlayersInStatistic", [](World& w, const Args& a) {
        // Clamped before narrowing to a byte: 300 becomes 8, where the cast alone would leave 44.
        w.hidden_players = static_cast<std::uint8_t>(std::clamp(a.opt(1).value_or(0), 0, 8));
        return none();
    });
    stub(L, game, "SetConfigVar");
    // Takes the `Game` table off the Lua stack again; the index `game` must not be used after
    // this.
    lua_pop(L, 1);
}

}  // namespace qx::script::api

// A mission script that reads and changes the world through the game API on every tick, run in two worlds
// side by side and in a third one restored from a save halfway: all three agree tick for tick.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <tuple>

#include "game_api_world.hpp"
#include "qx/sim/save/save.hpp"

namespace qx::script::test::game_api {
namespace {

// Every decision hangs on the script's own random numbers and the world's answers, so a peer that drew or
// counted differently would drift apart at once.
constexpr std::string_view MISSION = R"lua(
  local function on_tick()
    local t = Game.Time()
    local p = Game.Random(4) + 1
    local x, y = Game.Random(32), Game.Random(32)
    Vars.Save1 = (Vars.Save1 * 7 + Game.FindAnyUnit(1, x, y, 6) + Game.IsAreaOwned(p, x, y, 2) * 3
      + Game.IsAreaGreen(x, y, 1) + Game.IsAreaDarkLand(x, y, 1) + Game.GetAmountOfTreesInArea(x, y, 3)
      + Game.HasPlayerLost(p) + Game.PlayerRace(p) + Game.ArePlayerAreasConnected(1, x, y, p, 8, 8)) % 1000003
    Vars.Save2 = Vars.Save2 + Game.GetNumberOfSquaresWithDarkLand(Game.Random100())
      + Game.GetOffenceFightingStrength(1) + t
    if Game.Random(50) == 0 then Game.SetFightingStrength(1, Game.Random(200)) end
    if Game.Random(40) == 0 then AI.SetPlayerVar(p, "aggression", Game.Random(10), Game.Random(10)) end
    if Game.Random(30) == 0 then AI.SetFlagBits(p, Game.Random(256)) end
    if Game.Random(30) == 0 then AI.DarkTribeUseShamans(p, Game.Random(2)) end
    if Game.Random(60) == 0 then Veskers.AddVeskers(x, y, 1, 20, 1 + Game.Random(3)) end
    if Game.Random(80) == 0 then Goods.AddPileEx(x, y, 4, 1 + Game.Random(8)) end
    if Game.Random(90) == 0 then AI.NewSquad(1, 13, Game.Random(16), y) end
    Tutorial.SetMarker(x, y)
    Map.SetScreenPos(x, y)
    Game.ShowClock(t)
    if Game.Random(500) == 0 then Game.ShowText("KEY_B", x, y) end
    Vars.Save3 = Vars.Save3 + Map.PointIsOnScreen(x, y) + Tutorial.GetCurrentZoomFactor() + Game.LocalPlayer()
      + Game.NumberOfPlayers() + Game.GetDifficulty() + Veskers.Amount(1, 20)
    Game.EnableLandExploredCheck(p)
    Vars.Save4 = Vars.Save4 + Game.IsAlmostAllLandExplored()
    Game.DisableLastNPlayersInStatistic(Game.Random(9))
  end
  function register_functions()
    reg_func(on_tick)
    request_event(on_tick, Events.TICK)
  end)lua";

void attach(sim::World& w, std::unique_ptr<Script> s) {
    w.script = sim::script::ScriptSlot::make(std::move(s));
}

std::unique_ptr<Script> started(sim::World& w) {
    auto s = Script::create(sample_names(), "mission", bytes(MISSION));
    EXPECT_TRUE(s) << (s ? "" : s.error().message);
    const runtime::WorldScope scope(&w);
    (*s)->start(true);
    return std::move(*s);
}

// The script's part of the world beside the state hash.
auto scripted(const sim::World& w) {
    return std::tuple{w.state_hash(),  w.script_rng,           w.ai, w.strength_fixed, w.hidden_players,
                      w.explore_check, w.script->saved()->vars};
}

TEST(GameApiMission, TwoWorldsAndARestoredOneAgreeEverySixteenTicks) {
    sim::World a = api_world();
    sim::World b = a.clone();
    attach(a, started(a));
    attach(b, started(b));
    std::optional<sim::World> c;
    std::size_t compared = 0;
    for (int t = 1; t <= 3000; ++t) {
        a.step();
        b.step();
        if (c) c->step();
        if (t == 1500) {
            const auto bytes = a.to_bytes();
            ASSERT_TRUE(bytes) << bytes.error().to_string();
            auto loaded = sim::World::from_bytes(*bytes, a.rules);
            ASSERT_TRUE(loaded) << loaded.error().to_string();
            c.emplace(std::move(*loaded));
            auto restored = Script::restore(sample_names(), *a.script->saved(), *c);
            ASSERT_TRUE(restored) << restored.error().message;
            attach(*c, std::move(*restored));
        }
        if (t % 16 != 0) continue;
        ASSERT_EQ(scripted(a), scripted(b)) << "tick " << t;
        if (c) {
            ASSERT_EQ(scripted(a), scripted(*c)) << "tick " << t;
        }
        ++compared;
    }
    EXPECT_EQ(compared, 187u);
    // The mission did act: units came, settings were written, the strength was fixed.
    EXPECT_GT(a.veskers.size(), 2u);
    EXPECT_FALSE(a.ai.vars.empty());
    EXPECT_GT(a.script->saved()->vars[0], 0.0);
}

}  // namespace
}  // namespace qx::script::test::game_api

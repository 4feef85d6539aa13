#pragma once

// A script made from a source text in the test, attached to a small world without an installation.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <lauxlib.h>
#include <lua.h>

#include "qx/script/api.hpp"
#include "qx/script/runtime.hpp"
#include "qx/sim/world.hpp"
#include "qx/testkit/sim_rules.hpp"

namespace qx::script::test {

inline std::vector<std::uint8_t> bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

// Catalog names with a few entries per list, as the API tables read them.
inline assets::catalog::Names sample_names() {
    assets::catalog::Names n;
    n.buildings = {"BUILDING_NO_BUILDING", "BUILDING_WOODCUTTER", "OTHER", "BUILDING_", "BUILDING_READY"};
    n.veskers = {"VESKER_NO_VESKER", "VESKER_CARRIER"};
    n.goods = {"GOOD_NO_GOOD", "GOOD_WOOD"};
    n.vehicles = {"VEHICLE_NONE", "VEHICLE_SHIP"};
    n.effects = {"EFFECT_NONE", "EFFECT_FIRE"};
    n.sounds = {"SOUND_NONE", "SOUND_BELL"};
    n.text_keys = {"KEY_A", "KEY_B", "KEY_A"};
    n.dlg_nocommand_table = {{"DLG_NOCOMMAND", 0}, {"DLG_BUILD", 7}};
    n.dlg_minimap_table = {{"DLG_MINIMAP", 3}};
    n.building_basic_table = {{"BUILDING_BASIC", 11}};
    return n;
}

inline sim::World small_world() {
    sim::World w = testkit::sim_world(16, 2);
    w.rules = std::make_shared<testkit::SimRules>();
    w.regions_dirty = false;
    return w;
}

// Evaluates a Lua expression in the script's state (outside any budget of the script's own) as text.
inline std::string eval(const Script& s, const std::string& expr) {
    std::string out;
    s.registry().operation_left = OPERATION_BUDGET;
    const auto failure = runtime::protect(s.lua(), [&](lua_State* L) {
        const std::string code = "return tostring(" + expr + ")";
        if (luaL_loadbufferx(L, code.data(), code.size(), "=eval", "t") != LUA_OK) lua_error(L);
        lua_call(L, 0, 1);
        out = lua_tostring(L, -1);
    });
    return failure ? "error: " + *failure : out;
}

// Registers a game function body under `Test.<name>` in the script's state.
inline void define(const Script& s, const char* name, ApiBody body) {
    s.registry().operation_left = OPERATION_BUDGET;
    const auto failure = runtime::protect(s.lua(), [&](lua_State* L) {
        const int t = api::table(L, "Test");
        api::def(L, t, name, std::move(body));
        lua_pop(L, 1);
    });
    ASSERT_FALSE(failure) << *failure;
}

// A host that does nothing: with it in the slot, the world queues script events.
class NullHost : public sim::script::ScriptHost {
  public:
    void tick(sim::World&) override {}
    bool victory_check(sim::World&) override { return false; }
    std::array<double, 9> vars() const override { return {}; }
    std::optional<sim::script::SavedScript> saved() const override { return std::nullopt; }
};

struct ScriptTest : ::testing::Test {
    sim::World world = small_world();

    // A script created from `source`; `before_start` can add test functions before the chunk runs.
    std::unique_ptr<Script> make(std::string_view source, bool new_game = true,
                                 const std::function<void(Script&)>& before_start = {}) {
        auto s = Script::create(sample_names(), "test", bytes(source));
        EXPECT_TRUE(s) << (s ? "" : s.error().message);
        if (!s) return nullptr;
        if (before_start) before_start(**s);
        const runtime::WorldScope scope(&world);
        (*s)->start(new_game);
        return std::move(*s);
    }
};

}  // namespace qx::script::test

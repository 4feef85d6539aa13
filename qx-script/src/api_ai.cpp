// `install_ai`: the `AI` table's functions.

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include <lua.h>

#include "qx/script/api.hpp"
#include "qx/sim/world.hpp"

namespace qx::script::api {

namespace {

using sim::World;

constexpr std::uint32_t SHAMANS = 0x20000000;
constexpr std::uint32_t DARK_GARDENERS = 0x40000000;
// The squad orders 7 (home), 8 (move and vanish), 9 (suicide mission) and 13 (move and stay), as bits.
constexpr std::uint32_t SQUAD_ORDERS = 0x2380;

ApiResult none() {
    return std::monostate{};
}

// A missing or zero `use` sets the flag; only a non-zero number clears it (a boolean reads as missing).
ApiBody use_flag(std::uint32_t mask) {
    return [mask](World& w, const Args& a) {
        if (const auto p = player(w, a, 1)) w.set_ai_flags(*p, mask, !flag(a, 2, false));
        return none();
    };
}

ApiBody flag_bits(bool on) {
    return [on](World& w, const Args& a) {
        if (const auto p = player(w, a, 1))
            w.set_ai_flags(*p, static_cast<std::uint32_t>(a.opt(2).value_or(0)), on);
        return none();
    };
}

}  // namespace

void install_ai(lua_State* L) {
    const int ai = table(L, "AI");
    def(L, ai, "SetPlayerVar", [](World& w, const Args& a) {
        // 0 or a missing number is the entry for every player; else the number of an open player, stored as
        // given (not as the slot).
        const std::int32_t number = a.opt(1).value_or(0);
        if (number != 0 && !player(w, a, 1)) return none();
        const std::optional<std::string> name = a.str(2);
        if (!name) return none();
        const std::int32_t easy = a.opt(3).value_or(0);
        const std::int32_t normal = a.opt(4).value_or(easy);
        const std::int32_t hard = a.opt(5).value_or(normal);
        w.set_ai_var(static_cast<std::uint8_t>(number), *name, {easy, normal, hard});
        return none();
    });
    def(L, ai, "NewSquad", [](World& w, const Args& a) {
        const auto p = player(w, a, 1);
        const auto order = static_cast<std::uint32_t>(a.opt(2).value_or(0));
        if (!p || order > 13 || ((SQUAD_ORDERS >> order) & 1u) == 0) return none();
        const auto target = cell(w, a, 3);
        if ((order == 8 || order == 13) && !target) return none();
        w.script_squad(*p, static_cast<std::uint8_t>(order), target);
        return none();
    });
    def(L, ai, "AttackNow", [](World& w, const Args& a) {
        const auto p = player(w, a, 1);
        const auto enemy = player(w, a, 2);
        if (!p || !enemy) return none();
        const std::int32_t count = std::max(1, a.opt(3).value_or(1));
        w.script_attack(*p, *enemy, static_cast<std::uint32_t>(count));
        return none();
    });
    def(L, ai, "DarkTribeUseShamans", use_flag(SHAMANS));
    def(L, ai, "DarkTribeUseDarkGardeners", use_flag(DARK_GARDENERS));
    def(L, ai, "SetFlagBits", flag_bits(true));
    def(L, ai, "ClearFlagBits", flag_bits(false));
    def(L, ai, "DeactivateAllPlayerAIs", [](World& w, const Args&) {
        // Nothing switches the computer players back on during the game.
        w.ai.off = true;
        return none();
    });
    for (const char* name : std::array{"DarkTribeDbgIgnoreFighters", "DefineRegion", "GuardRegion",
                                       "CastGratisSpell", "DbgTst", "DbgSaveCfgVars", "DbgPrt"})
        stub(L, ai, name);
    lua_pop(L, 1);
}

}  // namespace qx::script::api

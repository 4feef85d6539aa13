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

// Named values a script may keep for the computer players, and the length of a name: a script cannot grow
// the world (and every save) without end.
constexpr std::size_t MAX_AI_VARS = 256;
constexpr std::size_t MAX_AI_NAME = 64;
// Soldiers a squad order sends off towards a cell that vanishes when reached, kept at once.
constexpr std::size_t MAX_VANISHING = 4096;
// A path search for each soldier of a squad: its work is not known before, so each counts this much.
constexpr std::uint64_t UNITS_PER_PATH = 2000;

std::uint64_t var_cost(const World& w, const Args& a) {
    return cost::fixed(w, a) + w.ai.vars.size();
}

// Every soldier of the player may get a path.
std::uint64_t squad_cost(const World& w, const Args& a) {
    const auto p = player(w, a, 1);
    std::uint64_t soldiers = 0;
    if (p) {
        for (const sim::Vesker& v : w.veskers)
            soldiers += v.player == *p && w.rules->soldier[v.kind];
    }
    return cost::veskers(w, a) + soldiers * UNITS_PER_PATH;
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
    def(L, ai, "SetPlayerVar", var_cost, [](World& w, const Args& a) {
        // 0 or a missing number is the entry for every player; else the number of an open player, stored
        // as given (not as the slot).
        const std::int32_t number = a.opt(1).value_or(0);
        if (number != 0 && !player(w, a, 1)) return none();
        const std::optional<std::string> name = a.str(2);
        if (!name || name->size() > MAX_AI_NAME) return none();
        const bool known = std::any_of(w.ai.vars.begin(), w.ai.vars.end(), [&](const auto& entry) {
            return std::get<0>(entry) == static_cast<std::uint8_t>(number) && std::get<1>(entry) == *name;
        });
        if (!known && w.ai.vars.size() >= MAX_AI_VARS) return none();
        const std::int32_t easy = a.opt(3).value_or(0);
        const std::int32_t normal = a.opt(4).value_or(easy);
        const std::int32_t hard = a.opt(5).value_or(normal);
        w.set_ai_var(static_cast<std::uint8_t>(number), *name, {easy, normal, hard});
        return none();
    });
    def(L, ai, "NewSquad", squad_cost, [](World& w, const Args& a) {
        const auto p = player(w, a, 1);
        const auto order = static_cast<std::uint32_t>(a.opt(2).value_or(0));
        if (!p || order > 13 || ((SQUAD_ORDERS >> order) & 1u) == 0) return none();
        const auto target = cell(w, a, 3);
        if ((order == 8 || order == 13) && !target) return none();
        if (order == 8 && w.vanishing.size() >= MAX_VANISHING) return none();
        w.script_squad(*p, static_cast<std::uint8_t>(order), target);
        return none();
    });
    def(L, ai, "AttackNow", cost::map, [](World& w, const Args& a) {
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

#pragma once

// A map script with its own restricted Lua state: the registry of handlers and events, the start sequence,
// firing, the saved variables, error reports, the host the world drives, and the per-thread world pointer
// through which the game API reaches the simulation.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "qx/assets/catalog.hpp"
#include "qx/sim/script/script.hpp"

struct lua_State;

namespace qx::sim {
struct World;
}

namespace qx::script {

namespace arena {
class Arena;
}

// An error of a Lua state: building it, its prelude or its game API.
struct LuaError {
    std::string message;

    const std::string& to_string() const { return message; }
    bool operator==(const LuaError&) const = default;
};

// Budgets in units of work: one unit is one instruction of the virtual machine, and the work done in C
// (library functions, the interpreter's own loops, memory, the game functions) counts at rates that make a
// unit cost about as much time as the slowest instruction. Counted work, never time, so every peer stops a
// script at the same point. A call is one entry into script code: the chunk, `register_functions`,
// `new_game` or one handler.
inline constexpr std::int64_t CALL_BUDGET = 300'000;
// What script code may spend within one tick of the game, the script's tick and its victory check together.
// Spent by the costliest mix of calls, it takes less than a tenth of a tick's real time in the release build
// (bench/script_budget_bench.cpp).
inline constexpr std::int64_t OPERATION_BUDGET = 1'500'000;
// Its share for the victory check, which the game makes in the same tick after the script's tick (every
// eighth tick); kept apart so that a busy tick never starves the check.
inline constexpr std::int64_t VICTORY_BUDGET = CALL_BUDGET;
inline constexpr std::int64_t TICK_BUDGET = OPERATION_BUDGET - VICTORY_BUDGET;
// The start sequence of a new or restored script, which one call (the chunk) may spend alone.
inline constexpr std::int64_t START_BUDGET = 15'000'000;
// A longer source is not loaded (its start reports it).
inline constexpr std::size_t MAX_SOURCE_BYTES = 4u << 20;
// Bytes a script's Lua state may hold, counted over the sizes Lua asks for. It also bounds the longest
// single step of the collector (one table's traversal), which runs in whatever tick it falls.
inline constexpr std::size_t MEMORY_LIMIT = 16u << 20;
// Reports a script writes in its lifetime, and the bytes of one report's text ("context: error") beyond
// which it is cut.
inline constexpr std::size_t MAX_REPORTS = 64;
inline constexpr std::size_t REPORT_BYTES = 1000;
inline constexpr std::size_t MAX_FUNCTIONS = 64;
inline constexpr std::size_t MAX_SLOTS = 64;
inline constexpr std::size_t EVENT_LISTS = 23;
inline constexpr std::uint8_t REMOVED = 255;

enum class RunState : std::uint8_t { NewGame = 0, LoadedGame = 1, Running = 2 };

namespace api {
class Args;
}

// What a game function's body gives back to Lua: nothing, one integer, or six (the ferry cargo).
using Six = std::array<std::uint32_t, 6>;
using ApiResult = std::variant<std::monostate, std::int64_t, std::int32_t, Six>;
using ApiBody = std::function<ApiResult(sim::World&, const api::Args&)>;
// Text key of the classic text tables to its text number.
using TextKeys = std::map<std::string, std::uint16_t, std::less<>>;

// The application data of a script's Lua state.
struct Registry {
    std::vector<int> functions;  // Lua registry references of the registered handlers, in order
    std::array<std::vector<std::uint8_t>, EVENT_LISTS> events{};
    std::vector<std::string> messages;
    std::string name;
    bool registering = false;

    // Game-function bodies and their costs, by the index their Lua closure carries; and the text keys they
    // share.
    std::vector<std::pair<ApiBody, std::uint64_t (*)(const sim::World&, const api::Args&)>> bodies;
    TextKeys text_keys;
    // Which parts of the world's area index the running operation has paid a build of; its first area
    // call pays one whatever the world holds, so that a peer that has just loaded the game pays the same.
    struct {
        bool veskers = false;
        bool piles = false;
    } index_paid;

    // The sandbox's counters.
    lua_State* L = nullptr;
    arena::Arena* arena = nullptr;
    std::size_t memory = 0;
    std::int64_t operation_left = 0;
    std::int64_t call_limit = CALL_BUDGET;  // of one call within the running operation
    int call_count = 0;                     // the count hook's start value for the running call
    bool spent = false;                     // the running call's budget ran out
    std::int64_t instructions = 0;          // units spent in all, for measurements
};

// The registry of a state made by `Script::create`.
Registry& registry(lua_State* L);

namespace runtime {

// The world of the running tick on this thread, or null.
extern thread_local sim::World* WORLD;

// Sets `WORLD` for its lifetime and puts the earlier value back.
class WorldScope {
  public:
    explicit WorldScope(sim::World* world) : saved_(WORLD) { WORLD = world; }
    ~WorldScope() { WORLD = saved_; }
    WorldScope(const WorldScope&) = delete;
    WorldScope& operator=(const WorldScope&) = delete;

  private:
    sim::World* saved_;
};

// A Lua value as an integer: integers as they are, finite floats and decimal texts truncated toward zero and
// saturated (texts after Unicode white space is trimmed; no hexadecimal; NaN 0); none for anything else.
std::optional<std::int64_t> to_int(lua_State* L, int index);
// A decimal text as a float, after Unicode white space is trimmed; none when the text is no decimal number
// or no valid UTF-8.
std::optional<double> parse_decimal(std::string_view text);

// Writes "Skript <name>: <context>: <text>" as one line (control bytes escaped, the text after the name cut
// to `REPORT_BYTES`) to standard error and keeps it, while the script has written fewer than 64.
void report(lua_State* L, std::string_view context, std::string_view text);

// Runs `body` as protected Lua code under the current call's budget; an error gives its rendered text
// ("runtime error: ..."). Never throws.
std::optional<std::string> protect(lua_State* L, const std::function<void(lua_State*)>& body);

}  // namespace runtime

class Script final : public sim::script::ScriptHost {
  public:
    static std::expected<std::unique_ptr<Script>, LuaError> create(const assets::catalog::Names& names,
                                                                   std::string name,
                                                                   std::vector<std::uint8_t> source);
    // A script rebuilt from a save: its source run again without `new_game`, its variables and event
    // lists put back.
    static std::expected<std::unique_ptr<Script>, LuaError> restore(const assets::catalog::Names& names,
                                                                    const sim::script::SavedScript& saved,
                                                                    sim::World& world);
    ~Script() override;
    Script(const Script&) = delete;
    Script& operator=(const Script&) = delete;

    // The chunk, `register_functions`, and for a new game `new_game`; errors are reported. Runs under the
    // start budget.
    void start(bool new_game);
    // Calls a global function without arguments when there is one; errors are reported.
    void call_global(const char* name, bool registering);
    // Calls the event's handlers in slot order with the arguments; errors are reported.
    void fire(std::uint8_t event, std::span<const std::int32_t> args);

    void tick(sim::World& world) override;
    bool victory_check(sim::World& world) override;
    // Read raw: no metamethod, so no script code, runs.
    std::array<double, 9> vars() const override;
    std::optional<sim::script::SavedScript> saved() const override;
    // Rebuilt from `saved` in place, as `restore` builds a loaded game's script; the reports written so far
    // still count toward the limit. When the new state cannot be built, the script runs on as it was and
    // the failure is reported.
    void restart(sim::World& world) override;
    // A loaded game's script that goes on as a running one: no first-tick handlers.
    void resume() override;

    const std::string& name() const { return name_; }
    const std::vector<std::uint8_t>& source() const { return source_; }
    RunState state() const { return state_; }
    lua_State* lua() const { return lua_; }
    Registry& registry() const { return *registry_; }

  private:
    using SharedNames = std::shared_ptr<const assets::catalog::Names>;
    Script() = default;
    static std::expected<std::unique_ptr<Script>, LuaError> build(SharedNames names, std::string name,
                                                                  std::vector<std::uint8_t> source,
                                                                  std::vector<std::string> messages);
    static std::expected<std::unique_ptr<Script>, LuaError> rebuild(SharedNames names,
                                                                    const sim::script::SavedScript& saved,
                                                                    sim::World& world,
                                                                    std::vector<std::string> messages);
    // Starts a host operation with its budget and the budget of one call within it.
    void begin_operation(std::int64_t budget, std::int64_t call = CALL_BUDGET) const;

    SharedNames names_;  // for a restart
    std::string name_;
    std::vector<std::uint8_t> source_;
    std::unique_ptr<arena::Arena> arena_;
    std::unique_ptr<Registry> registry_;
    lua_State* lua_ = nullptr;
    RunState state_ = RunState::NewGame;
};

}  // namespace qx::script

template <>
struct fmt::formatter<qx::script::LuaError> : fmt::formatter<std::string_view> {
    auto format(const qx::script::LuaError& e, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(e.message, ctx);
    }
};

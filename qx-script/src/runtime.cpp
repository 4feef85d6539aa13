#include "qx/script/runtime.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <utility>

#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>

#include "lua_arena.hpp"
#include "lua_budget.hpp"
#include "lua_quiet.hpp"
#include "qx/codec/text.hpp"
#include "qx/script/api.hpp"
#include "qx/script/compat.hpp"
#include "qx/script/sandbox.hpp"
#include "qx/sim/world.hpp"

namespace qx::script {

Registry& registry(lua_State* L) {
    return **static_cast<Registry**>(lua_getextraspace(L));
}

namespace runtime {

thread_local sim::World* WORLD = nullptr;

namespace {

// Lua's allocator: blocks from the state's arena, the bytes Lua asks for counted against the state's limit
// and every block and its bytes against the budget (the collector's work follows the bytes allocated).
// Freeing and shrinking always succeed; growing past the limit fails, which Lua reports as "not enough
// memory" (without a collection first, see cmake/lua.cmake). A new block's `osize` is the type of the object
// Lua makes in it (0 for other blocks): tables, functions and userdata are numbered (lua_arena.hpp).
void* allocate(void* ud, void* ptr, std::size_t osize, std::size_t nsize) {
    auto* r = static_cast<Registry*>(ud);
    const std::size_t made = ptr == nullptr ? osize : 0;
    if (ptr == nullptr) osize = 0;
    if (nsize == 0) {
        if (ptr != nullptr) r->arena->release(ptr, osize);
        r->memory -= osize;
        return nullptr;
    }
    const std::size_t grown = nsize > osize ? nsize - osize : 0;
    budget::later(r->L, budget::UNITS_PER_BLOCK + grown / budget::BLOCK_BYTES_PER_UNIT);
    const bool object = made == LUA_TTABLE || made == LUA_TFUNCTION || made == LUA_TUSERDATA;
    if (object && !r->arena->numbering_left()) return nullptr;
    void* block = nullptr;
    if (grown == 0 || r->memory + grown <= MEMORY_LIMIT) {
        block = ptr == nullptr ? r->arena->allocate(nsize) : r->arena->resize(ptr, osize, nsize);
    }
    if (block == nullptr) return nullptr;
    r->memory = r->memory - osize + nsize;
    if (object) r->arena->number(block);
    return block;
}

// Every entry into Lua is protected, so this is an internal fault.
int panic(lua_State* L) {
    const char* message = lua_tostring(L, -1);
    std::fprintf(stderr, "Skript: unprotected Lua error: %s\n", message ? message : "?");
    std::abort();
}

void discard_warning(void*, const char*, int) {}

// Raised when a call's budget runs out. From then on the hook runs at every instruction, so a `pcall` in the
// script cannot keep the call alive.
void count_hook(lua_State* L, lua_Debug*) {
    Registry& r = registry(L);
    r.spent = true;
    lua_sethook(L, count_hook, LUA_MASKCOUNT, 1);
    lua_pushliteral(L, "instruction budget exhausted");
    lua_error(L);
}

// The state that ran on this thread before the running call, put back when it ends.
struct Running {
    lua_State* before = nullptr;
};

Running begin_call(lua_State* L, Registry& r) {
    const std::int64_t left = std::min(r.call_limit, r.operation_left);
    r.spent = false;
    r.call_count = left > 0 ? static_cast<int>(left) : 1;
    if (left <= 0) r.spent = true;
    lua_sethook(L, count_hook, LUA_MASKCOUNT, r.call_count);
    return {budget::run(L)};
}

void end_call(lua_State* L, Registry& r, Running running) {
    // A call that started with nothing left ran no instruction of its own.
    const std::int64_t used = std::min<std::int64_t>(
        r.operation_left, r.spent ? r.call_count : std::max(0, r.call_count - budget::left(L)));
    r.operation_left = std::max<std::int64_t>(0, r.operation_left - used);
    r.instructions += used;
    r.spent = false;
    lua_sethook(L, nullptr, 0, 0);
    budget::run(running.before);
}

// At most `REPORT_BYTES` of a text, cut before a character that would not fit whole.
std::string_view cut(std::string_view text) {
    if (text.size() <= REPORT_BYTES) return text;
    std::size_t n = REPORT_BYTES;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xc0) == 0x80)
        --n;
    return text.substr(0, n);
}

// A Lua string as text for a report: only as much as a report can hold is converted.
std::string report_text(const char* s, std::size_t n) {
    return codec::utf8_lossy(std::string_view(s, std::min(n, REPORT_BYTES + 4)));
}

// The text of the error value on top of the stack; never runs metamethods.
std::string error_value(lua_State* L) {
    switch (lua_type(L, -1)) {
        case LUA_TSTRING: {
            std::size_t n = 0;
            const char* s = lua_tolstring(L, -1, &n);
            return report_text(s, n);
        }
        case LUA_TNUMBER: {
            // lua_tostring converts in place: render a copy.
            lua_pushvalue(L, -1);
            std::string text = lua_tostring(L, -1);
            lua_pop(L, 1);
            return text;
        }
        default:
            return fmt::format("(error object is a {} value)", luaL_typename(L, -1));
    }
}

using Body = std::function<void(lua_State*)>;

int trampoline(lua_State* L) {
    const auto* body = static_cast<const Body*>(lua_touserdata(L, 1));
    lua_settop(L, 0);
    std::string failure;
    try {
        (*body)(L);
        return 0;
    } catch (const std::exception& e) {
        failure = e.what();
    }
    return luaL_error(L, "%s", failure.c_str());
}

// Runs `body` protected; the error's text, or none.
std::optional<std::string> guarded(lua_State* L, const Body& body) {
    if (!lua_checkstack(L, 3)) return "runtime error: not enough memory";
    const int top = lua_gettop(L);
    lua_pushcfunction(L, trampoline);
    lua_pushlightuserdata(L, const_cast<Body*>(&body));
    const int status = lua_pcall(L, 1, 0, 0);
    std::optional<std::string> failure;
    if (status != LUA_OK) failure = "runtime error: " + error_value(L);
    lua_settop(L, top);
    return failure;
}

// Calls the function below `nargs` arguments under one call's budget; pops them.
std::optional<std::string> call(lua_State* L, int nargs) {
    Registry& r = registry(L);
    const Running running = begin_call(L, r);
    const int status = lua_pcall(L, nargs, 0, 0);
    end_call(L, r, running);
    if (status == LUA_OK) return std::nullopt;
    std::string failure = "runtime error: " + error_value(L);
    lua_pop(L, 1);
    return failure;
}

// Reports may not break the line they are written on.
std::string one_line(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b == '\n') {
            out += "\\n";
        } else if (b == '\r') {
            out += "\\r";
        } else if (b == '\t') {
            out += "\\t";
        } else if (b < 0x20 || b == 0x7f) {
            out += fmt::format("\\x{:02x}", b);
        } else {
            out += c;
        }
    }
    return out;
}

bool unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f ||
           c == 0x3000;
}

// The code point starting at `at` of valid UTF-8 and its length.
std::pair<char32_t, std::size_t> decode(std::string_view s, std::size_t at) {
    const auto b = static_cast<unsigned char>(s[at]);
    if (b < 0x80) return {b, 1};
    const std::size_t n = b >= 0xf0 ? 4 : b >= 0xe0 ? 3 : 2;
    char32_t c = b & (0x7f >> n);
    for (std::size_t i = 1; i < n; ++i)
        c = (c << 6) | (static_cast<unsigned char>(s[at + i]) & 0x3f);
    return {c, n};
}

std::string_view trim_unicode(std::string_view s) {
    std::size_t start = 0;
    while (start < s.size()) {
        const auto [c, n] = decode(s, start);
        if (!unicode_space(c)) break;
        start += n;
    }
    std::size_t end = s.size();
    while (end > start) {
        std::size_t at = end - 1;
        while (at > start && (static_cast<unsigned char>(s[at]) & 0xc0) == 0x80)
            --at;
        if (!unicode_space(decode(s, at).first)) break;
        end = at;
    }
    return s.substr(start, end - start);
}

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != b[i]) return false;
    }
    return true;
}

std::optional<std::int64_t> saturate(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    if (v < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(std::trunc(v));
}

}  // namespace

std::optional<double> parse_decimal(std::string_view text) {
    if (!codec::utf8_valid(text)) return std::nullopt;
    std::string_view s = trim_unicode(text);
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    if (iequals(s, "inf") || iequals(s, "infinity")) {
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    }
    if (iequals(s, "nan")) return std::numeric_limits<double>::quiet_NaN();
    // Digits with an optional point, at least one digit, then an optional exponent.
    std::size_t i = 0;
    std::size_t digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9')
        ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9')
            ++i, ++digits;
    }
    if (digits == 0) return std::nullopt;
    bool tiny = false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) tiny = s[i++] == '-';
        const std::size_t first = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9')
            ++i;
        if (i == first) return std::nullopt;
    }
    if (i != s.size()) return std::nullopt;
    // The syntax is checked; strtod's own forms beyond it (hexadecimal, words) cannot occur here. Its decimal
    // point is the C locale's, which the program never changes.
    const std::string copy(s);
    char* end = nullptr;
    double v = std::strtod(copy.c_str(), &end);
    if (std::isinf(v) && tiny) v = 0;
    return negative ? -v : v;
}

std::optional<std::int64_t> to_int(lua_State* L, int index) {
    switch (lua_type(L, index)) {
        case LUA_TNUMBER: {
            if (lua_isinteger(L, index)) return lua_tointeger(L, index);
            const double v = lua_tonumber(L, index);
            if (!std::isfinite(v)) return std::nullopt;
            return saturate(v);
        }
        case LUA_TSTRING: {
            std::size_t n = 0;
            const char* s = lua_tolstring(L, index, &n);
            const std::optional<double> v = parse_decimal(std::string_view(s, n));
            if (!v) return std::nullopt;
            return saturate(*v);
        }
        default:
            return std::nullopt;
    }
}

void report(lua_State* L, std::string_view context, std::string_view text) {
    Registry& r = registry(L);
    if (r.messages.size() >= MAX_REPORTS) return;
    std::string message(cut(fmt::format("{}: {}", cut(context), cut(text))));
    std::string line = fmt::format("Skript {}: {}\n", one_line(r.name), one_line(message));
    std::fwrite(line.data(), 1, line.size(), stderr);
    r.messages.push_back(std::move(message));
}

std::optional<std::string> protect(lua_State* L, const std::function<void(lua_State*)>& body) {
    Registry& r = registry(L);
    const Running running = begin_call(L, r);
    std::optional<std::string> failure = guarded(L, body);
    end_call(L, r, running);
    return failure;
}

}  // namespace runtime

namespace {

using runtime::call;
using runtime::guarded;

// The handler index of the function at `index`, compared by identity.
std::optional<std::uint8_t> function_index(lua_State* L, int index) {
    if (lua_type(L, index) != LUA_TFUNCTION) return std::nullopt;
    const Registry& r = registry(L);
    for (std::size_t k = 0; k < r.functions.size(); ++k) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, r.functions[k]);
        const bool same = lua_rawequal(L, -1, index) != 0;
        lua_pop(L, 1);
        if (same) return static_cast<std::uint8_t>(k);
    }
    return std::nullopt;
}

int reg_func(lua_State* L) {
    Registry& r = registry(L);
    if (lua_type(L, 1) != LUA_TFUNCTION || !r.registering || r.functions.size() >= MAX_FUNCTIONS) return 0;
    if (function_index(L, 1)) return 0;
    lua_pushvalue(L, 1);
    r.functions.push_back(luaL_ref(L, LUA_REGISTRYINDEX));  // capacity reserved: cannot throw
    return 0;
}

void change_request(lua_State* L, int event_index, std::uint8_t k, bool request) {
    const std::optional<std::int64_t> e = runtime::to_int(L, event_index);
    if (!e || *e < 1 || *e > 22) return;
    std::vector<std::uint8_t>& list = registry(L).events[static_cast<std::size_t>(*e)];
    if (request) {
        if (std::find(list.begin(), list.end(), k) != list.end()) return;
        if (auto free = std::find(list.begin(), list.end(), REMOVED); free != list.end()) {
            *free = k;
        } else if (list.size() < MAX_SLOTS) {
            list.push_back(k);  // capacity reserved: cannot throw
        }
    } else if (auto at = std::find(list.begin(), list.end(), k); at != list.end()) {
        *at = REMOVED;
    }
}

template <bool Request, bool Many>
int change_requests(lua_State* L) {
    const std::optional<std::uint8_t> k = function_index(L, 1);
    if (!k) return 0;
    const int last = Many ? lua_gettop(L) : std::min(lua_gettop(L), 2);
    lua_settop(L, last);
    budget::charge_strings(L, 2);
    for (int i = 2; i <= last; ++i)
        change_request(L, i, *k, Request);
    return 0;
}

int error_message(lua_State* L) {
    std::string text;
    switch (lua_type(L, 1)) {
        case LUA_TSTRING: {
            std::size_t n = 0;
            const char* s = lua_tolstring(L, 1, &n);
            text = runtime::report_text(s, n);
            break;
        }
        case LUA_TNUMBER:
            lua_pushvalue(L, 1);
            text = lua_tostring(L, -1);
            break;
        case LUA_TBOOLEAN:
            text = lua_toboolean(L, 1) ? "true" : "false";
            break;
        case LUA_TNONE:
        case LUA_TNIL:
            text = "nil";
            break;
        default:
            text = fmt::format("<{}>", luaL_typename(L, 1));
    }
    runtime::report(L, "Fehler", "runtime error: " + text);
    return 0;
}

// Closures (with an unused upvalue), so that they hash and print by their creation number in the state.
void set_managers(lua_State* L) {
    const std::pair<const char*, lua_CFunction> managers[] = {
        {"reg_func", reg_func},
        {"request_event", change_requests<true, false>},
        {"unrequest_event", change_requests<false, false>},
        {"request_events", change_requests<true, true>},
        {"unrequest_events", change_requests<false, true>},
        {"_ERRORMESSAGE", error_message},
    };
    for (const auto& [name, function] : managers) {
        lua_pushnil(L);
        lua_pushcclosure(L, function, 1);
        lua_setglobal(L, name);
    }
}

void push_globals(lua_State* L) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
}

// A value of a save from before the kinds were kept, which holds numbers as floats only: in Lua 5.4 a whole
// number that comes back as a float turns into text with ".0", so whole numbers come back as integers.
void push_saved_number(lua_State* L, double v) {
    constexpr double LIMIT = 9223372036854775808.0;  // 2^63
    if (std::isfinite(v) && v == std::trunc(v) && v >= -LIMIT && v < LIMIT && !(v == 0 && std::signbit(v))) {
        lua_pushinteger(L, static_cast<lua_Integer>(v));
    } else {
        lua_pushnumber(L, v);
    }
}

constexpr std::array<const char*, 9> SAVE_KEYS{"Save1", "Save2", "Save3", "Save4", "Save5",
                                               "Save6", "Save7", "Save8", "Save9"};

// Quiet, raw reads: a save must neither run the script's metamethods nor touch its state, since either could
// change the game that goes on after a save that is never loaded. What is no number saves as the integer 0,
// which `Vars` starts with.
std::array<quiet::Number, 9> saved_numbers(lua_State* L) {
    std::array<quiet::Number, 9> values{};
    for (std::size_t k = 0; k < SAVE_KEYS.size(); ++k)
        values[k] = quiet::global_number(L, "Vars", SAVE_KEYS[k]).value_or(quiet::Number{0.0, 0});
    return values;
}

}  // namespace

std::expected<std::unique_ptr<Script>, LuaError> Script::create(const assets::catalog::Names& names,
                                                                std::string name,
                                                                std::vector<std::uint8_t> source) {
    return build(std::make_shared<const assets::catalog::Names>(names), std::move(name), std::move(source),
                 {});
}

std::expected<std::unique_ptr<Script>, LuaError> Script::build(SharedNames names, std::string name,
                                                               std::vector<std::uint8_t> source,
                                                               std::vector<std::string> messages) {
    std::unique_ptr<Script> script(new Script());
    script->names_ = std::move(names);
    script->arena_ = arena::Arena::make();
    if (!script->arena_) return std::unexpected(LuaError{"not enough memory"});
    script->registry_ = std::make_unique<Registry>();
    Registry& r = *script->registry_;
    r.arena = script->arena_.get();
    r.name = name;
    r.messages = std::move(messages);
    r.functions.reserve(MAX_FUNCTIONS);
    for (auto& list : r.events)
        list.reserve(MAX_SLOTS);
    r.operation_left = START_BUDGET;
    r.call_limit = START_BUDGET;
    lua_State* L = lua_newstate(runtime::allocate, &r);
    if (L == nullptr) return std::unexpected(LuaError{"not enough memory"});
    script->lua_ = L;
    r.L = L;
    *static_cast<Registry**>(lua_getextraspace(L)) = &r;
    lua_atpanic(L, runtime::panic);
    lua_setwarnf(L, runtime::discard_warning, nullptr);
    lua_gc(L, LUA_GCINC, budget::COLLECTOR_PAUSE, budget::COLLECTOR_STEP_MULTIPLIER, 0);

    if (auto failure = runtime::protect(L, sandbox::install)) return std::unexpected(LuaError{*failure});
    if (auto prelude = compat::install(L); !prelude) return std::unexpected(prelude.error());
    if (auto failure = runtime::protect(L, set_managers)) return std::unexpected(LuaError{*failure});
    if (auto api = api::install(L, *script->names_); !api) return std::unexpected(api.error());
    const auto make_vars = [](lua_State* S) {
        lua_createtable(S, 0, 9);
        for (const char* key : SAVE_KEYS) {
            lua_pushinteger(S, 0);
            lua_setfield(S, -2, key);
        }
        lua_setglobal(S, "Vars");
    };
    if (auto failure = runtime::protect(L, make_vars)) return std::unexpected(LuaError{*failure});
    script->name_ = std::move(name);
    script->source_ = std::move(source);
    return script;
}

Script::~Script() {
    if (lua_ != nullptr) lua_close(lua_);
}

void Script::begin_operation(std::int64_t budget, std::int64_t call) const {
    registry_->operation_left = budget;
    registry_->call_limit = call;
    registry_->index_paid = {};
}

void Script::start(bool new_game) {
    try {
        begin_operation(START_BUDGET, START_BUDGET);
        lua_State* L = lua_;
        std::optional<std::string> failure = guarded(L, [&](lua_State* S) {
            if (source_.size() > MAX_SOURCE_BYTES) {
                runtime::report(
                    S, "Laden",
                    fmt::format("syntax error: the source is longer than {} bytes", MAX_SOURCE_BYTES));
                return;
            }
            const std::string chunk = "=" + name_;
            const int status = luaL_loadbufferx(S, reinterpret_cast<const char*>(source_.data()),
                                                source_.size(), chunk.c_str(), "t");
            if (status != LUA_OK) {
                const std::string prefix = status == LUA_ERRSYNTAX ? "syntax error: " : "runtime error: ";
                runtime::report(S, "Laden", prefix + runtime::error_value(S));
                return;
            }
            if (auto error = call(S, 0)) runtime::report(S, "Laden", *error);
        });
        if (failure) runtime::report(L, "Laden", *failure);
        call_global("register_functions", true);
        if (new_game) call_global("new_game", false);
        // The garbage of the start is collected now, not in pieces of uneven size during the first ticks.
        lua_gc(lua_, LUA_GCCOLLECT);
    } catch (...) {
        // Reports themselves failed (no memory): the game goes on without them.
    }
}

void Script::call_global(const char* global, bool registering) {
    lua_State* L = lua_;
    Registry& r = *registry_;
    std::optional<std::string> failure = guarded(L, [&](lua_State* S) {
        // Raw: a metamethod of the globals would run outside any budget here.
        push_globals(S);
        lua_pushstring(S, global);
        if (lua_rawget(S, -2) != LUA_TFUNCTION) return;
        r.registering = registering;
        std::optional<std::string> error = call(S, 0);
        r.registering = false;
        if (error) runtime::report(S, global, *error);
    });
    r.registering = false;
    if (failure) runtime::report(L, global, *failure);
}

void Script::fire(std::uint8_t event, std::span<const std::int32_t> args) {
    if (event >= EVENT_LISTS) return;
    lua_State* L = lua_;
    Registry& r = *registry_;
    const std::size_t n = r.events[event].size();
    if (n == 0) return;
    std::optional<std::string> failure = guarded(L, [&](lua_State* S) {
        luaL_checkstack(S, static_cast<int>(args.size()) + 2, nullptr);
        for (std::size_t i = 0; i < n; ++i) {
            const std::vector<std::uint8_t>& list = r.events[event];
            if (i >= list.size()) continue;
            const std::uint8_t slot = list[i];
            if (slot == REMOVED || slot >= r.functions.size()) continue;
            lua_rawgeti(S, LUA_REGISTRYINDEX, r.functions[slot]);
            for (const std::int32_t a : args)
                lua_pushinteger(S, a);
            if (auto error = call(S, static_cast<int>(args.size()))) {
                runtime::report(S, fmt::format("Ereignis {}", event), *error);
            }
        }
    });
    if (failure) runtime::report(L, fmt::format("Ereignis {}", event), *failure);
}

void Script::tick(sim::World& world) {
    try {
        begin_operation(TICK_BUDGET);
        const std::vector<sim::script::ScriptEvent> events = std::exchange(world.script_events, {});
        const std::uint64_t now = world.tick;
        const runtime::WorldScope scope(&world);
        if (state_ != RunState::Running) {
            if (state_ == RunState::NewGame) fire(1, {});
            fire(2, {});
            state_ = RunState::Running;
        }
        for (const sim::script::ScriptEvent& e : events) {
            fire(e.event, std::span(e.args.data(), std::min<std::size_t>(e.argc, e.args.size())));
        }
        fire(4, {});
        if (now % 5 == 0) fire(5, {});
    } catch (...) {
        // Only a failing report can get here; the tick is over either way.
    }
}

bool Script::victory_check(sim::World& world) {
    const std::vector<std::uint8_t>& list = registry_->events[3];
    if (std::all_of(list.begin(), list.end(), [](std::uint8_t s) { return s == REMOVED; })) return false;
    try {
        begin_operation(VICTORY_BUDGET);
        const runtime::WorldScope scope(&world);
        fire(3, {});
    } catch (...) {
    }
    return true;
}

std::array<double, 9> Script::vars() const {
    std::array<double, 9> values{};
    const auto numbers = saved_numbers(lua_);
    for (std::size_t k = 0; k < numbers.size(); ++k)
        values[k] = numbers[k].value;
    return values;
}

std::optional<sim::script::SavedScript> Script::saved() const {
    try {
        sim::script::SavedScript s;
        s.name = name_;
        s.source = source_;
        const auto numbers = saved_numbers(lua_);
        s.integers.emplace();
        for (std::size_t k = 0; k < numbers.size(); ++k) {
            s.vars[k] = numbers[k].value;
            (*s.integers)[k] = numbers[k].integer;
        }
        s.events.assign(registry_->events.begin(), registry_->events.end());
        s.objects = arena_->numbered();
        return s;
    } catch (...) {
        return std::nullopt;
    }
}

std::expected<std::unique_ptr<Script>, LuaError> Script::restore(const assets::catalog::Names& names,
                                                                 const sim::script::SavedScript& saved,
                                                                 sim::World& world) {
    // Checked before anything is built: the game that loads goes on as it was.
    if (saved.objects > arena::MAX_SAVED_NUMBERED) {
        return std::unexpected(LuaError{fmt::format(
            "the saved script counts {} objects made, more than a script can go on from (at most {})",
            saved.objects, arena::MAX_SAVED_NUMBERED)});
    }
    return rebuild(std::make_shared<const assets::catalog::Names>(names), saved, world, {});
}

void Script::restart(sim::World& world) {
    const std::optional<sim::script::SavedScript> now = saved();
    if (!now) return;
    // Built beside the running state, which stays as it is when the new one cannot be made.
    auto fresh = rebuild(names_, *now, world, registry_->messages);
    if (!fresh) {
        runtime::report(lua_, "Neustart", fresh.error().message);
        return;
    }
    Script& f = **fresh;
    std::swap(name_, f.name_);
    std::swap(source_, f.source_);
    std::swap(arena_, f.arena_);
    std::swap(registry_, f.registry_);
    std::swap(lua_, f.lua_);
    // The game was not loaded: it runs on, and the first tick's handlers do not run again.
}

void Script::resume() {
    if (state_ == RunState::LoadedGame) state_ = RunState::Running;
}

std::expected<std::unique_ptr<Script>, LuaError> Script::rebuild(SharedNames names,
                                                                 const sim::script::SavedScript& saved,
                                                                 sim::World& world,
                                                                 std::vector<std::string> messages) {
    auto created = build(std::move(names), saved.name, saved.source, std::move(messages));
    if (!created) return created;
    Script& s = **created;
    {
        const runtime::WorldScope scope(&world);
        s.start(false);
        // The source made its objects under the numbers it made them under before the save; what the saved
        // game made after them is gone, and the objects made from now on are numbered as the saved game
        // numbers them.
        s.arena_->continue_from(saved.objects);
        lua_State* L = s.lua_;
        // A chunk that replaced `Vars` keeps its value: the script runs on, and only the saved values are
        // lost. Set raw, as they were read.
        std::optional<std::string> failure = runtime::protect(L, [&](lua_State* S) {
            push_globals(S);
            lua_pushliteral(S, "Vars");
            if (lua_rawget(S, -2) != LUA_TTABLE) {
                runtime::report(S, "Laden",
                                "runtime error: Vars is not a table; the saved values are dropped");
                return;
            }
            for (std::size_t k = 0; k < SAVE_KEYS.size(); ++k) {
                lua_pushstring(S, SAVE_KEYS[k]);
                if (!saved.integers) {
                    push_saved_number(S, saved.vars[k]);
                } else if (const std::optional<std::int64_t> i = (*saved.integers)[k]) {
                    lua_pushinteger(S, *i);
                } else {
                    lua_pushnumber(S, saved.vars[k]);
                }
                lua_rawset(S, -3);
            }
        });
        if (failure) runtime::report(L, "Laden", *failure);
    }
    Registry& r = *s.registry_;
    // A save's reader keeps as many event lists as the script has.
    static_assert(sim::script::SavedScript::EVENT_LISTS == EVENT_LISTS);
    const std::size_t m = std::min(saved.events.size(), EVENT_LISTS);
    for (std::size_t j = 0; j < m; ++j) {
        const std::vector<std::uint8_t>& from = saved.events[j];
        std::vector<std::uint8_t>& list = r.events[j];
        list.assign(from.begin(),
                    from.begin() + static_cast<std::ptrdiff_t>(std::min(from.size(), MAX_SLOTS)));
        for (std::uint8_t& slot : list)
            if (slot >= r.functions.size()) slot = REMOVED;
    }
    s.state_ = RunState::LoadedGame;
    return created;
}

}  // namespace qx::script

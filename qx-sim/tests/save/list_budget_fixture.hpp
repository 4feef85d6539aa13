#pragma once

// Hostile save states that state a million or more records in a few hundred kilobytes, and the heap's
// highest use while one is read. The peak comes from AddressSanitizer's allocation hooks; a build without
// them measures nothing (`HeapPeak::measured`).

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qx/codec/msgpack.hpp"
#include "qx/formats/deflate.hpp"
#include "qx/sim/save/codec.hpp"
#include "qx/sim/world.hpp"
#include "qx/testkit/sim_rules.hpp"

#if defined(__SANITIZE_ADDRESS__)
#define QX_HEAP_HOOKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QX_HEAP_HOOKS 1
#endif
#endif

#ifdef QX_HEAP_HOOKS
// The sanitizer runtime's own entry points (its header is not installed with every compiler).
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                              void (*free_hook)(const volatile void*));
std::size_t __sanitizer_get_allocated_size(const volatile void* p);
}
#endif

namespace qx::sim::testing {

// The bytes the heap holds beyond what it held at `start`, at their highest.
class HeapPeak {
  public:
    static bool measured() {
#ifdef QX_HEAP_HOOKS
        return true;
#else
        return false;
#endif
    }
    HeapPeak() {
#ifdef QX_HEAP_HOOKS
        [[maybe_unused]] static const bool installed =
            (__sanitizer_install_malloc_and_free_hooks(on_malloc, on_free), true);
#endif
        in_use().store(0);
        peak().store(0);
        counting().store(true);
    }
    ~HeapPeak() {
        counting().store(false);
    }
    HeapPeak(const HeapPeak&) = delete;
    HeapPeak& operator=(const HeapPeak&) = delete;

    std::size_t bytes() const {
        return static_cast<std::size_t>(std::max<std::int64_t>(peak().load(), 0));
    }

  private:
    static std::atomic<std::int64_t>& in_use() {
        static std::atomic<std::int64_t> n{0};
        return n;
    }
    static std::atomic<std::int64_t>& peak() {
        static std::atomic<std::int64_t> n{0};
        return n;
    }
    static std::atomic<bool>& counting() {
        static std::atomic<bool> on{false};
        return on;
    }
#ifdef QX_HEAP_HOOKS
    static void on_malloc(const volatile void*, std::size_t size) {
        if (!counting().load(std::memory_order_relaxed)) return;
        const std::int64_t now =
            in_use().fetch_add(static_cast<std::int64_t>(size)) + static_cast<std::int64_t>(size);
        std::int64_t high = peak().load();
        while (now > high && !peak().compare_exchange_weak(high, now)) {
        }
    }
    static void on_free(const volatile void* p) {
        if (!counting().load(std::memory_order_relaxed) || p == nullptr) return;
        in_use().fetch_sub(static_cast<std::int64_t>(__sanitizer_get_allocated_size(p)));
    }
#endif
};

using Bytes = std::vector<std::uint8_t>;

// The writer's form of one record of a world's list: the state of a world with one more element, less the
// state without it. `add` appends one element to the world's list.
template <class Add>
Bytes one_record(const World& without, Add&& add, codec::msgpack::WriterOptions form) {
    World with = without;
    add(with);
    const Bytes a = *to_msgpack(without, form);
    const Bytes b = *to_msgpack(with, form);
    const auto differ = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    const std::size_t at = static_cast<std::size_t>(differ.first - a.begin());
    // An empty list (0x90) became a list of one (0x91) followed by the record.
    return Bytes(b.begin() + static_cast<std::ptrdiff_t>(at + 1),
                 b.begin() + static_cast<std::ptrdiff_t>(at + 1 + (b.size() - a.size())));
}

// A world's state with its empty list at `list_at` (the 0x90 at that offset) stating `count` copies of
// `record`.
inline Bytes spliced(const Bytes& state, std::size_t list_at, std::uint32_t count,
                     std::span<const std::uint8_t> record) {
    Bytes out(state.begin(), state.begin() + static_cast<std::ptrdiff_t>(list_at));
    out.reserve(out.size() + std::size_t{count} * record.size() + state.size());
    out.insert(out.end(),
               {0xdd, static_cast<std::uint8_t>(count >> 24), static_cast<std::uint8_t>(count >> 16),
                static_cast<std::uint8_t>(count >> 8), static_cast<std::uint8_t>(count)});
    for (std::uint32_t k = 0; k < count; ++k)
        out.insert(out.end(), record.begin(), record.end());
    out.insert(out.end(), state.begin() + static_cast<std::ptrdiff_t>(list_at + 1), state.end());
    return out;
}

// The side of a state in the writer's form (a positive fixint after "size") stated as `side` instead.
inline void state_side(Bytes& state, std::initializer_list<std::uint8_t> side) {
    const std::array<std::uint8_t, 5> size_key = {0xa4, 's', 'i', 'z', 'e'};
    const auto at = std::search(state.begin(), state.end(), size_key.begin(), size_key.end()) + 5;
    const auto pos = at - state.begin();
    state.erase(at);
    state.insert(state.begin() + pos, side);
}

// A state in the writer's form (a map of more than 15 entries) with an unknown key before the grid.
inline void other_key_first(Bytes& state) {
    const auto entries = static_cast<std::uint16_t>((state.at(1) << 8 | state.at(2)) + 1);
    state[1] = static_cast<std::uint8_t>(entries >> 8);
    state[2] = static_cast<std::uint8_t>(entries);
    const std::array<std::uint8_t, 6> junk = {0xa4, 'j', 'u', 'n', 'k', 0xc0};
    state.insert(state.begin() + 3, junk.begin(), junk.end());
}

// Packed as a save's state is.
inline Bytes packed(const Bytes& state) {
    return qx::formats::deflate_raw(state, 6);
}

// Where the empty list of an otherwise empty world's field sits in its state: the offset at which the
// state of the world with one element first differs.
template <class Add>
std::size_t list_offset(const World& without, Add&& add, codec::msgpack::WriterOptions form) {
    World with = without;
    add(with);
    const Bytes a = *to_msgpack(without, form);
    const Bytes b = *to_msgpack(with, form);
    return static_cast<std::size_t>(std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin());
}

// The heap a refused state may take at its highest.
inline constexpr std::size_t MOST_HEAP = std::size_t{400} << 20;

enum class Layout {
    Writer2048,  // the writer's form stating the largest side on a map of side 4
    Hidden,      // the writer's form behind another key, so that no side is stated where it is looked for
    Array,       // the records' array form, side 4
};

struct Hostile {
    const char* name;
    const char* list;  // "vehicles" or "veskers"
    std::uint32_t count;
    Layout layout;
    const char* error;  // a part of the refusal
};

// The state of a map of side 4 with `count` empty records in its list, laid out as asked, packed.
inline Bytes hostile_state(const Hostile& h) {
    const World w = qx::testkit::sim_world(4, 1);
    const std::function<void(World&)> add =
        std::string_view(h.list) == "vehicles"
            ? std::function<void(World&)>([](World& x) { x.vehicles.emplace_back(); })
            : std::function<void(World&)>([](World& x) { x.veskers.push_back(Vesker{}); });
    const codec::msgpack::WriterOptions array{.struct_map = false};
    const codec::msgpack::WriterOptions map{.struct_map = true};
    const codec::msgpack::WriterOptions form = h.layout == Layout::Array ? array : map;
    const Bytes record = one_record(w, add, array);
    Bytes state = spliced(*to_msgpack(w, form), list_offset(w, add, form), h.count, record);
    if (h.layout == Layout::Writer2048) state_side(state, {0xcd, 0x08, 0x00});
    if (h.layout == Layout::Hidden) other_key_first(state);
    return packed(state);
}

inline const Hostile HOSTILE_STATES[] = {
    {"1.1 million vehicles, side 2048 stated", "vehicles", 1'100'000, Layout::Writer2048, ""},
    {"1.1 million vehicles, side hidden", "vehicles", 1'100'000, Layout::Hidden,
     "too large: a list of 1100000"},
    {"1.1 million vehicles, array form", "vehicles", 1'100'000, Layout::Array, "too large"},
    {"1.2 million units, side 2048 stated", "veskers", 1'200'000, Layout::Writer2048,
     "too large: a list of 1200000"},
    {"1.2 million units, side hidden", "veskers", 1'200'000, Layout::Hidden, "too large: a list of 1200000"},
};

}  // namespace qx::sim::testing

namespace qx::sim::testing {

// ---- saves at the sizes of faults once found ----

// A little MessagePack for hostile states, written straight.
class Raw {
  public:
    Bytes bytes;
    Raw& map(std::uint32_t n) { return head(0xdf, n); }
    Raw& array(std::uint32_t n) { return head(0xdd, n); }
    Raw& str(std::string_view s) {
        head(0xdb, static_cast<std::uint32_t>(s.size()));
        bytes.insert(bytes.end(), s.begin(), s.end());
        return *this;
    }
    Raw& uint(std::uint64_t v) {
        bytes.push_back(0xcf);
        for (int k = 7; k >= 0; --k)
            bytes.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
        return *this;
    }
    Raw& raw(std::span<const std::uint8_t> b) {
        bytes.insert(bytes.end(), b.begin(), b.end());
        return *this;
    }
    Raw& repeat(std::span<const std::uint8_t> b, std::size_t n) {
        bytes.reserve(bytes.size() + b.size() * n);
        for (std::size_t k = 0; k < n; ++k)
            bytes.insert(bytes.end(), b.begin(), b.end());
        return *this;
    }

  private:
    Raw& head(std::uint8_t marker, std::uint32_t n) {
        bytes.push_back(marker);
        for (int k = 3; k >= 0; --k)
            bytes.push_back(static_cast<std::uint8_t>(n >> (8 * k)));
        return *this;
    }
};

// A world state with no grid whose computer-player settings name `count` values with names of `length`
// bytes, and `vehicles` empty vehicle records beside them.
inline Bytes named_values_state(std::uint32_t count, std::size_t length, std::uint32_t vehicles = 0) {
    Raw one;
    one.bytes = {0x93, 0x00};
    one.str(std::string(length, 'n'));
    one.bytes.insert(one.bytes.end(), {0x93, 0x00, 0x00, 0x00});
    Raw state;
    state.map(vehicles > 0 ? 2 : 1).str("ai").map(1).str("vars").array(count).repeat(one.bytes, count);
    if (vehicles > 0) {
        const World w = qx::testkit::sim_world(4, 1);
        const Bytes record =
            one_record(w, [](World& x) { x.vehicles.emplace_back(); }, {.struct_map = false});
        state.str("vehicles").array(vehicles).repeat(record, vehicles);
    }
    return packed(state.bytes);
}

// A script part with `lists` event lists of one handler each, as a save's body holds it.
inline Bytes many_event_lists(std::uint32_t lists) {
    Raw script;
    script.map(4)
        .str("name")
        .str("")
        .str("source")
        .array(0)
        .str("vars")
        .raw(Bytes{0x99})
        .repeat(Bytes{0x00}, 9);
    script.str("events").array(lists).repeat(Bytes{0x91, 0x00}, lists);
    return script.bytes;
}

// A world state of the given map side whose grid holds one height layer of `cells` cells and nothing more.
inline Bytes one_layer_state(std::uint16_t side, std::size_t cells) {
    Raw state;
    state.map(1).str("grid").map(2).str("size").uint(side).str("height").array(
        static_cast<std::uint32_t>(cells));
    state.bytes.resize(state.bytes.size() + cells, 0x00);
    return packed(state.bytes);
}

// The state of a map of side 4 whose computer player has given up `count` spots.
inline Bytes given_up_state(std::size_t count) {
    World w = qx::testkit::sim_world(4, 1);
    w.ai_players.resize(1);
    w.ai_players[0].given_up.resize(count);
    return packed(*to_msgpack(w, {.struct_map = true}));
}

}  // namespace qx::sim::testing

namespace qx::sim::testing {

// The state of a map of side 4 opened as a map of two entries, its grid the first: what a probe of a world's
// field (hostile_fields.hpp) follows, so that the reader knows the map's side.
inline Bytes world_probe_prefix() {
    const Bytes state = *to_msgpack(qx::testkit::sim_world(4, 1), {.struct_map = true});
    // A map 16 header, then "grid" and its value.
    const std::size_t at = 3 + 5;
    const std::span<const std::uint8_t> grid = std::span<const std::uint8_t>(state).subspan(at);
    codec::msgpack::Reader r(grid);
    r.skip_value();
    Raw out;
    out.map(2).str("grid");
    out.bytes.insert(out.bytes.end(), state.begin() + static_cast<std::ptrdiff_t>(at),
                     state.begin() + static_cast<std::ptrdiff_t>(at + r.position()));
    return out.bytes;
}

// A probe of a world's field (which opens the world as a map of one entry) behind the grid of a map of
// side 4; a probe inside the grid as it is.
inline Bytes world_probe_state(std::string_view path, const Bytes& probe, const Bytes& prefix) {
    if (path.starts_with("grid")) return probe;
    Bytes out = prefix;
    out.insert(out.end(), probe.begin() + 5, probe.end());
    return out;
}

}  // namespace qx::sim::testing

// The state hash, the save state and cloning of a whole world.

#include "qx/sim/save/save.hpp"

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "load_checks.hpp"
#include "qx/formats/deflate.hpp"
#include "qx/sim/core/rules_bridge.hpp"
#include "qx/sim/core/setup.hpp"
#include "qx/sim/save/codec.hpp"
#include "qx/sim/world.hpp"

namespace qx::sim {

std::string SaveError::to_string() const {
    return std::visit(
        [](const auto& e) -> std::string {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, save_error::Decode>) {
                return "decoding: " + e.error.to_string();
            } else if constexpr (std::is_same_v<E, save_error::Encode>) {
                return "encoding: " + e.error.to_string();
            } else if constexpr (std::is_same_v<E, save_error::Compact>) {
                return fmt::format("decoding ({}): {}", COMPACT_FORMAT_NAME, e.error.to_string());
            } else if constexpr (std::is_same_v<E, save_error::TooLarge>) {
                return fmt::format("packed data too large: inflates past {} bytes", e.limit);
            } else {
                return "packed data broken";
            }
        },
        static_cast<const SaveError::variant&>(*this));
}

namespace {

// FNV-1a 64 over the hash stream, with the stream's little-endian writers. Debug texts go through one
// reused buffer.
class StateHasher {
  public:
    std::uint64_t value() const { return h_; }

    void byte(std::uint8_t b) { h_ = (h_ ^ b) * 0x100000001b3ULL; }
    void bytes(std::span<const std::uint8_t> s) {
        std::uint64_t h = h_;
        for (const std::uint8_t b : s)
            h = (h ^ b) * 0x100000001b3ULL;
        h_ = h;
    }
    void w8(std::uint8_t v) { byte(v); }
    void w16(std::uint16_t v) {
        byte(static_cast<std::uint8_t>(v));
        byte(static_cast<std::uint8_t>(v >> 8));
    }
    void w32(std::uint32_t v) {
        for (int i = 0; i < 32; i += 8)
            byte(static_cast<std::uint8_t>(v >> i));
    }
    void w64(std::uint64_t v) {
        for (int i = 0; i < 64; i += 8)
            byte(static_cast<std::uint8_t>(v >> i));
    }
    void cell(grid::Pos p) { w32(std::uint32_t{p.x} | std::uint32_t{p.y} << 16); }
    void opt_cell(const std::optional<grid::Pos>& p) {
        w32(p ? std::uint32_t{p->x} | std::uint32_t{p->y} << 16 : NONE);
    }
    template <class T>
    void text(const T& value) {
        buf_.clear();
        append_debug_text(buf_, value);
        bytes(std::span(reinterpret_cast<const std::uint8_t*>(buf_.data()), buf_.size()));
    }

    static constexpr std::uint32_t NONE = 0xFFFFFFFF;

  private:
    std::uint64_t h_ = 0xcbf29ce484222325ULL;
    std::string buf_;
};

std::uint32_t w(bool v) {
    return v ? 1 : 0;
}

void hash_vesker(StateHasher& h, const Vesker& v) {
    h.w32(v.id);
    h.w32(v.kind);
    h.w32(v.player);
    h.w32(v.pos.x);
    h.w32(v.pos.y);
    h.w32(static_cast<std::uint32_t>(v.dir));
    h.w32(v.progress);
    h.w32(v.step_len);
    h.w32(v.steps);
    h.w32(v.wait);
    h.w32(v.stuck);
    h.w32(v.idle);
    h.w32(v.idle_limit);
    h.w32(w(v.evading));
    h.w32(static_cast<std::uint32_t>(v.path.size()));
    h.w32(v.carrying ? *v.carrying : StateHasher::NONE);
    h.w32(w(v.visible));
    h.w32(v.anim ? *v.anim : StateHasher::NONE);
    h.w32(v.hurt);
    h.w32(w(v.camouflaged));
    h.opt_cell(v.home);
    h.w32(v.last_sign);
    h.w32(v.spent);
    h.opt_cell(v.order_at);
    for (const std::uint64_t e : v.effects)
        h.w64(e);
    h.text(v.task);
    h.text(v.job);
    for (const grid::Pos p : v.path)
        h.cell(p);
}

void hash_building(StateHasher& h, const Building& b) {
    h.w64(b.door_safe_until);
    h.w16(b.slaves);
    h.w32(b.id);
    h.w32(b.kind);
    h.w32(b.player);
    h.w32(b.race);
    h.w32(b.pos.x);
    h.w32(b.pos.y);
    h.w32(w(b.done));
    h.text(b.fort);
    h.text(b.trade);
    h.text(b.dark);
    for (const std::uint8_t o : b.orders)
        h.w8(o);
    h.w8(b.order_cursor);
    h.w8(b.product.value_or(255));
    h.w8(b.product_cursor);
    h.w8(b.recruit_cursor);
    h.w32(b.vehicle);
    h.w32(b.worker ? *b.worker : 0);
    for (const std::uint8_t v :
         {b.hp, b.garrison_target[0], b.garrison_target[1], std::uint8_t{b.garrison_set},
          std::uint8_t{b.priority}, b.soldiers_incoming, b.residents, b.mine_runs, b.mine_idle, b.animals,
          std::uint8_t{b.search_empty}, std::uint8_t{b.stopped}, std::uint8_t{b.staffed}})
        h.w8(v);
    h.bytes(b.mine_log);
    h.w64(b.next_resident);
    h.w64(b.refused);
    h.w8(static_cast<std::uint8_t>(b.blessed));
    h.w8(b.priests);
    h.w64(b.next_priest);
    for (const auto& pair : b.search_cursor)
        for (const std::uint16_t c : pair)
            h.w32(c);
    if (b.work_center) h.cell(*b.work_center);
    for (const std::uint32_t id : b.soldiers)
        h.w32(id);
    for (const std::uint32_t id : b.places)
        h.w32(id);
    if (b.site) {
        const Site& s = *b.site;
        h.bytes(s.needed);
        h.bytes(s.delivered);
        h.bytes(s.incoming);
        h.bytes(s.used);
        h.w32(s.work);
        h.w32(s.shown);
        h.w32(s.dig_left);
        h.w8(s.builders);
        h.w8(s.diggers);
        h.w8(s.state);
        h.w8(s.max_diggers);
        h.w64(s.next_update);
        h.bytes(s.plan);
    }
    for (const Pile& p : b.piles) {
        for (const std::uint8_t v : {p.good, p.amount, p.reserved, p.incoming, p.state, p.want, p.aside})
            h.w8(v);
    }
}

void hash_player(StateHasher& h, const Player& p) {
    h.w32(p.team);
    h.w32(w(p.lost));
    for (const std::uint32_t v : p.produced)
        h.w32(v);
    h.bytes(p.transport_rank);
    for (const auto& [kind, value] : p.targets) {
        h.w32(kind);
        h.w32(value);
    }
    h.w32(static_cast<std::uint32_t>(p.targets.size()));
    h.text(p.orders);
    for (const std::uint32_t id : p.strikers)
        h.w32(id);
    h.w32(p.kills);
    h.w32(p.losses);
    h.w32(p.destroyed);
    h.w32(p.partners);
    h.w32(p.mana);
    h.w32(p.mana_total);
    for (std::size_t i = 0; i < p.spell_costs.size(); ++i) {
        h.w32(p.spell_costs[i]);
        h.w32(p.spell_casts[i]);
    }
    for (const Share& s : p.shares) {
        h.w8(s.good);
        h.w8(s.kind);
        h.w8(s.weight);
        h.w32(s.sent);
    }
}

// A cell with a byte in its top eight bits, OR-combined with the upper byte of y as the stream has it.
std::uint32_t cell_with(grid::Pos p, std::uint8_t a) {
    return std::uint32_t{p.x} | std::uint32_t{p.y} << 16 | std::uint32_t{a} << 24;
}

}  // namespace

std::uint64_t World::state_hash() const {
    StateHasher h;
    h.w64(tick);
    for (const Vesker& v : veskers)
        hash_vesker(h, v);
    for (const auto& [p, count] : cut) {
        h.cell(p);
        h.w32(count);
    }
    for (const Building& b : buildings)
        hash_building(h, b);
    h.text(vehicles);
    h.text(manakopters);
    h.text(last_manakopter);
    for (const Animal& a : animals) {
        h.w32(a.id);
        h.w32(a.kind);
        h.w32(a.pos.x);
        h.w32(a.pos.y);
        h.w32(static_cast<std::uint32_t>(a.dir));
        h.w32(a.progress);
        h.w32(a.wait);
        h.text(a.next);
        h.text(a.state);
    }
    h.w32(w(game_over));
    for (const Player& p : players)
        hash_player(h, p);
    for (const Stack& s : stacks) {
        h.w32(s.id);
        h.w32(s.good);
        h.w32(s.amount);
        h.w32(s.pos.x);
        h.w32(s.pos.y);
        h.w32(s.reserved);
        h.w32(s.owner);
    }
    for (const auto& [t, p, a, b] : terrain_rings) {
        h.w64(t);
        h.w32(cell_with(p, a));
        h.w32(b);
    }
    for (const std::uint32_t c : fast_growth)
        h.w32(c);
    for (const auto& [t, p, a] : reveals) {
        h.w64(t);
        h.w32(cell_with(p, a));
    }
    for (const auto& [t, id, v] : spell_blows) {
        h.w64(t);
        h.w32(id);
        h.w32(static_cast<std::uint32_t>(v));
    }
    for (const auto& [p, t] : herbs) {
        h.cell(p);
        h.w64(t);
    }
    for (const auto& [t, a, b, c] : enslavements) {
        h.w64(t);
        h.w32(a);
        h.w32(b);
        h.w32(c);
    }
    for (const auto& [p, t] : signs) {
        h.cell(p);
        h.w64(t);
    }
    for (const auto* layer :
         {&territory, &explored, &grid.object, &grid.height, &grid.resource, &grid.ground, &wear})
        h.bytes(*layer);
    h.w16(wear_cursor.first);
    h.w16(wear_cursor.second);
    for (const bool d : dark)
        h.byte(static_cast<std::uint8_t>(d));
    for (const std::uint32_t c : growing) {
        h.w32(c);
        h.w32(growth[c]);
    }
    return h.value();
}

namespace {

// Why a decoded world cannot be run: the first invariant it breaks that the simulation relies on when it
// indexes its cell layers and tables; none when it has none.
std::optional<std::string> breach(const World& w) {
    const std::size_t side = w.grid.size;
    if (side > MAX_MAP_SIZE)
        return fmt::format("`grid.size` {} exceeds the map-size limit {}", side, MAX_MAP_SIZE);
    const std::size_t cells = side * side;
    auto layer = [&](std::string_view name, std::size_t len,
                     bool may_be_empty = false) -> std::optional<std::string> {
        if (len == cells || (may_be_empty && len == 0)) return std::nullopt;
        return fmt::format("`{}` holds {} cells, the map {}", name, len, cells);
    };
    const std::pair<std::string_view, std::size_t> layers[] = {
        {"grid.height", w.grid.height.size()},
        {"grid.ground", w.grid.ground.size()},
        {"grid.object", w.grid.object.size()},
        {"grid.resource", w.grid.resource.size()},
        {"grid.owner", w.grid.owner.size()},
        {"grid.land_flags", w.grid.land_flags.size()},
        {"blocked", w.blocked.size()},
        {"no_build", w.no_build.size()},
        {"footprint", w.footprint.size()},
        {"core", w.core.size()},
        {"regions", w.regions.size()},
        {"claimed", w.claimed.size()},
        {"territory", w.territory.size()},
        {"explored", w.explored.size()},
        {"seen", w.seen.size()},
        {"growth", w.growth.size()},
        {"wear", w.wear.size()},
        {"dark", w.dark.size()},
        {"water_info", w.water_info.size()},
    };
    for (const auto& [name, len] : layers)
        if (auto bad = layer(name, len)) return bad;
    if (auto bad = layer("ship_blocked", w.ship_blocked.size(), true)) return bad;
    if (auto bad = layer("water_regions", w.water_regions.size(), true)) return bad;

    // The crowd is empty until the first walking pass sizes it, and indexed by cell after that.
    if (auto bad = layer("crowd.count", w.crowd.count.size(), true)) return bad;
    if (w.crowd.first.size() != w.crowd.count.size())
        return fmt::format("`crowd.first` holds {} cells, `crowd.count` {}", w.crowd.first.size(),
                           w.crowd.count.size());
    for (const std::uint32_t c : w.crowd.used) {
        if (c >= w.crowd.count.size())
            return fmt::format("`crowd.used` names cell {} outside the crowd of {} cells", c,
                               w.crowd.count.size());
    }

    for (const auto* list : {&w.growing, &w.fast_growth}) {
        for (const std::uint32_t c : *list) {
            if (c >= cells)
                return fmt::format("`{}` names cell {} outside the map of {} cells",
                                   list == &w.growing ? "growing" : "fast_growth", c, cells);
        }
    }

    auto on_map = [&](grid::Pos p) { return p.x < side && p.y < side; };
    auto off_map = [&](std::string_view table, std::size_t i, std::string_view field, grid::Pos p) {
        return fmt::format("`{}[{}].{}` ({}, {}) lies outside the map of side {}", table, i, field, p.x, p.y,
                           side);
    };
    const std::size_t player_count = w.players.size();
    for (std::size_t i = 0; i < player_count; ++i) {
        const std::size_t groups = w.players[i].groups.size();
        if (groups != GROUPS)
            return fmt::format("`players[{}].groups` holds {} groups, not {}", i, groups, GROUPS);
    }
    for (std::size_t i = 0; i < w.veskers.size(); ++i) {
        const Vesker& v = w.veskers[i];
        if (i > 0 && v.id <= w.veskers[i - 1].id)
            return fmt::format("`veskers` not ascending by id: {} follows {}", v.id, w.veskers[i - 1].id);
        if (v.id >= w.next_id)
            return fmt::format("`veskers[{}].id` {} is not below `next_id` {}", i, v.id, w.next_id);
        if (v.player >= player_count)
            return fmt::format("`veskers[{}].player` {} is no player slot of {}", i, v.player, player_count);
        if (!on_map(v.pos)) return off_map("veskers", i, "pos", v.pos);
        for (const grid::Pos p : v.path)
            if (!on_map(p)) return off_map("veskers", i, "path", p);
    }
    for (std::size_t i = 0; i < w.buildings.size(); ++i) {
        const Building& b = w.buildings[i];
        if (b.player >= player_count)
            return fmt::format("`buildings[{}].player` {} is no player slot of {}", i, b.player,
                               player_count);
        if (!on_map(b.pos)) return off_map("buildings", i, "pos", b.pos);
        if (b.site && b.site->plan.size() != 31 * 31)
            return fmt::format("`buildings[{}].site.plan` holds {} bytes, not {}", i, b.site->plan.size(),
                               31 * 31);
    }
    for (std::size_t i = 0; i < w.stacks.size(); ++i)
        if (!on_map(w.stacks[i].pos)) return off_map("stacks", i, "pos", w.stacks[i].pos);
    for (std::size_t i = 0; i < w.animals.size(); ++i)
        if (!on_map(w.animals[i].pos)) return off_map("animals", i, "pos", w.animals[i].pos);
    for (std::size_t i = 0; i < w.vehicles.size(); ++i) {
        const Vehicle& v = w.vehicles[i];
        if (!on_map(v.pos)) return off_map("vehicles", i, "pos", v.pos);
        for (const grid::Pos p : v.path)
            if (!on_map(p)) return off_map("vehicles", i, "path", p);
    }
    const auto [cx, cy] = w.wear_cursor;
    if (side > 0 && (cx >= side || cy >= side))
        return fmt::format("`wear_cursor` ({}, {}) lies outside the map of side {}", cx, cy, side);
    return std::nullopt;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, SaveError> World::to_bytes() const {
    if (cargo_deeper_than(vehicles, MAX_CARGO_NESTING)) {
        return std::unexpected(save_error::Encode{
            codec::msgpack::Error{codec::msgpack::Error::Kind::write, "depth limit exceeded", {}}});
    }
    auto encoded = to_msgpack(*this, codec::msgpack::WriterOptions{.struct_map = true});
    if (!encoded) return std::unexpected(save_error::Encode{std::move(encoded.error())});
    return formats::deflate_raw(*encoded, 6);
}

std::expected<World, SaveError> World::from_bytes(std::span<const std::uint8_t> bytes,
                                                  const data::rules::Rules& rules) {
    return from_bytes(bytes, bridge_rules(rules));
}

namespace {

// The save state states no inflated size. A world's MessagePack packs about 4 : 1 (mostly its cell layers),
// so a buffer of 16 times the packed bytes holds nearly every save at the first pass; it is not zero-filled,
// so the part the stream never reaches costs nothing.
std::size_t inflated_estimate(std::size_t packed, std::size_t limit) {
    return packed > limit / 16 ? limit : packed * 16;
}

// The map side the world's state begins with, as the writer puts it: a map whose first entry is "grid",
// a map whose first entry is "size"; or the same records in the array form the reader also takes (the grid
// the first element, its side the grid's first). None for any other layout (the reader takes keys in any
// order).
std::optional<std::uint64_t> stated_side(std::span<const std::uint8_t> packed) {
    const std::vector<std::uint8_t> head = formats::inflate_raw_prefix(packed, 32);
    std::size_t at = 0;
    const auto map = [&] {
        if (at >= head.size()) return false;
        const std::uint8_t b = head[at];
        if ((b & 0xf0) == 0x80) return ++at, true;
        if (b == 0xde) return at += 3, true;
        if (b == 0xdf) return at += 5, true;
        return false;
    };
    const auto array = [&] {
        if (at >= head.size()) return false;
        const std::uint8_t b = head[at];
        if ((b & 0xf0) == 0x90) return ++at, true;
        if (b == 0xdc) return at += 3, true;
        if (b == 0xdd) return at += 5, true;
        return false;
    };
    const auto key = [&](std::string_view name) {
        if (at + 1 + name.size() > head.size() || head[at] != (0xa0 | name.size())) return false;
        if (!std::equal(name.begin(), name.end(), head.begin() + static_cast<std::ptrdiff_t>(at + 1)))
            return false;
        at += 1 + name.size();
        return true;
    };
    // A record opened at its first field, named `name` in the map form.
    const auto first_field = [&](std::string_view name) { return map() ? key(name) : array(); };
    if (!first_field("grid") || !first_field("size") || at >= head.size()) return std::nullopt;
    const std::uint8_t b = head[at];
    if (b < 0x80) return b;
    const std::size_t width = b == 0xcc ? 1 : b == 0xcd ? 2 : b == 0xce ? 4 : b == 0xcf ? 8 : 0;
    if (width == 0 || at + 1 + width > head.size()) return std::nullopt;
    std::uint64_t v = 0;
    for (std::size_t k = 1; k <= width; ++k)
        v = v << 8 | head[at + k];
    return v;
}

// The map side of an older save: its first value, a varint of at most three bytes.
std::optional<std::uint64_t> stated_compact_side(std::span<const std::uint8_t> packed) {
    const std::vector<std::uint8_t> head = formats::inflate_raw_prefix(packed, 3);
    std::uint64_t v = 0;
    for (std::size_t k = 0; k < head.size(); ++k) {
        v |= std::uint64_t{head[k] & 0x7fu} << (7 * k);
        if ((head[k] & 0x80) == 0) return v;
    }
    return std::nullopt;
}

// The most a world of the given side may inflate to: its cell layers at their widest (six byte layers of
// the grid and four of the world at two bytes a cell, six of flags at one, five of 16-bit numbers at three,
// the region and water region numbers, the growing, fast growing and dead lists and the crowd's at five:
// 80 bytes a cell in all) and room for its units, buildings and history. The side is the one the state
// states, and never more than the largest map the program plays, so a file cannot raise its own limit: a
// state whose side is elsewhere is held to the largest map's.
std::size_t state_limit(std::optional<std::uint64_t> stated) {
    constexpr std::size_t BYTES_PER_CELL = 80;
    constexpr std::size_t BEYOND_CELLS = std::size_t{48} << 20;
    const std::uint64_t side = std::min<std::uint64_t>(stated.value_or(MAX_MAP_SIZE), MAX_MAP_SIZE);
    return std::min(MAX_SAVE_STATE_SIZE,
                    BEYOND_CELLS + static_cast<std::size_t>(side * side) * BYTES_PER_CELL);
}

// What the lists of a world of the given side may hold once read, counted as length times what an element
// holds (its size, what making it allocates, a table's side entries), with its strings:
// its cell layers (a cell takes six bytes in the grid, eleven in flags and bytes, ten in 16-bit numbers and
// 28 in 32-bit cell numbers and regions: 55, bounded by 64) and room for its units, buildings and history.
// Bound like the inflated size, so a stream within that cannot make the decoder take many times more.
std::size_t list_limit(std::optional<std::uint64_t> stated) {
    constexpr std::size_t BYTES_PER_CELL = 64;
    constexpr std::size_t BEYOND_CELLS = std::size_t{64} << 20;
    const std::uint64_t side = std::min<std::uint64_t>(stated.value_or(MAX_MAP_SIZE), MAX_MAP_SIZE);
    return BEYOND_CELLS + static_cast<std::size_t>(side * side) * BYTES_PER_CELL;
}

// The cells of the map a state states, as the readers hold its cell layers to.
std::uint64_t cells_of(std::uint64_t side) {
    const std::uint64_t s = std::min<std::uint64_t>(side, MAX_MAP_SIZE);
    return s * s;
}

// The side of the map a state's world holds, found without keeping anything of it: the world's grid by
// key or place, then its size. None when the state has no grid in either form.
std::optional<std::uint64_t> scanned_side(std::span<const std::uint8_t> state) {
    codec::msgpack::Reader r(state, codec::msgpack::ReaderOptions{.depth = 1024});
    // Opens the record at the next value and moves to the value of its first field, `name`.
    const auto first_field = [&r](std::string_view name) {
        codec::msgpack::Item it;
        if (!r.item(it)) return false;
        if (it.kind == codec::msgpack::Item::Kind::array) return it.count > 0 && r.enter();
        if (it.kind != codec::msgpack::Item::Kind::map || !r.enter()) return false;
        for (std::uint64_t e = 0; e < it.count; ++e) {
            std::string_view key;
            std::uint64_t index = 0;
            bool is_index = false;
            if (!r.identifier("field identifier", key, index, is_index)) return false;
            if (is_index ? index == 0 : key == name) return true;
            if (!r.skip_value()) return false;
        }
        return false;
    };
    std::uint64_t side = 0;
    if (!first_field("grid") || !first_field("size") || !r.read_unsigned(UINT64_MAX, "u64", side))
        return std::nullopt;
    return side;
}

// The save state's stream inflated within `limit`, or why not. A stream past its estimate is measured before
// it is inflated, so one beyond the limit takes no memory for what it would produce.
std::expected<formats::InflatedBytes, SaveError> inflate_state(std::span<const std::uint8_t> packed,
                                                               std::size_t limit) {
    auto out = formats::inflate_raw_estimated(packed, inflated_estimate(packed.size(), limit), limit);
    if (out) return std::move(*out);
    if (out.error() == formats::InflateError::TooLarge) return std::unexpected(save_error::TooLarge{limit});
    return std::unexpected(save_error::Packed{});
}

// The state inflated within what the budget and its map allow, its map's side found, and the budget held to
// what a world of that side may take from here on, the inflated bytes charged first. `stated` is the side
// the state states where the writer puts it; a state that states none there is searched for its side
// (`scan`), and one without any is held to a map of no cells.
struct Inflated {
    formats::InflatedBytes bytes;
    std::uint64_t side = 0;
};
template <class Scan>
std::expected<Inflated, SaveError> inflate_within(std::span<const std::uint8_t> packed,
                                                  std::optional<std::uint64_t> stated, codec::Budget& budget,
                                                  Scan&& scan) {
    const std::size_t before = budget.charged();
    auto encoded = inflate_state(packed, std::min(state_limit(stated), budget.left()));
    if (!encoded) return std::unexpected(encoded.error());
    const std::uint64_t side = stated ? *stated : scan(*encoded).value_or(0);
    // What the records read may take beside the inflated bytes is what a world of that side may hold, and
    // both together no more than its whole bound.
    budget.limit_to(before + std::min(save_decode_limit(side), encoded->capacity() + list_limit(side)));
    if (!budget.take(encoded->capacity())) return std::unexpected(save_error::TooLarge{budget.left()});
    return Inflated{std::move(*encoded), side};
}

}  // namespace

std::size_t save_decode_limit(std::optional<std::uint64_t> side) {
    return state_limit(side) + list_limit(side);
}

std::expected<World, SaveError> world_from_save_state(std::span<const std::uint8_t> bytes, SharedRules rules,
                                                      codec::Budget& budget) {
    auto state = inflate_within(bytes, stated_side(bytes), budget, scanned_side);
    if (!state) return std::unexpected(state.error());
    auto world = world_from_msgpack(state->bytes, codec::msgpack::ReaderOptions{
                                                      .depth = 1024,
                                                      .budget = &budget,
                                                      .cells = cells_of(state->side),
                                                  });
    budget.give(state->bytes.capacity());
    state->bytes = {};
    if (!world) return std::unexpected(save_error::Decode{std::move(world.error())});
    // The rules first: some checks hold records against them.
    if (rules) world->rules = std::move(rules);
    if (auto bad = breach(*world); bad || (bad = cell_breach(*world)))
        return std::unexpected(
            save_error::Decode{codec::msgpack::Error{codec::msgpack::Error::Kind::composed, *bad, {}}});
    return std::move(*world);
}

std::expected<World, SaveError> world_from_compact_state(std::span<const std::uint8_t> bytes,
                                                         const std::function<SharedRules()>& rules,
                                                         codec::Budget& budget) {
    // The side is an older save's first value; one that states none is broken and held to no cells.
    const auto no_scan = [](std::span<const std::uint8_t>) { return std::optional<std::uint64_t>{}; };
    auto state = inflate_within(bytes, stated_compact_side(bytes), budget, no_scan);
    if (!state) return std::unexpected(state.error());
    auto world = world_from_compact(state->bytes, codec::compact::Options{
                                                      .budget = &budget,
                                                      .cells = cells_of(state->side),
                                                  });
    budget.give(state->bytes.capacity());
    state->bytes = {};
    if (!world) return std::unexpected(save_error::Compact{std::move(world.error())});
    world->rules = rules();
    if (auto bad = breach(*world); bad || (bad = cell_breach(*world)))
        return std::unexpected(save_error::Compact{codec::compact::Error::generic(std::move(*bad))});
    return std::move(*world);
}

std::expected<World, SaveError> World::from_bytes(std::span<const std::uint8_t> bytes, SharedRules rules) {
    codec::Budget budget(save_decode_limit(std::nullopt));
    return world_from_save_state(bytes, std::move(rules), budget);
}

std::expected<World, SaveError> World::from_compact(std::span<const std::uint8_t> bytes,
                                                    const data::rules::Rules& rules) {
    codec::Budget budget(save_decode_limit(std::nullopt));
    return world_from_compact_state(
        bytes, [&] { return bridge_rules(rules); }, budget);
}

std::expected<World, SaveError> World::from_compact(std::span<const std::uint8_t> bytes, const Rules& rules) {
    codec::Budget budget(save_decode_limit(std::nullopt));
    return world_from_compact_state(
        bytes, [&] { return std::make_shared<const Rules>(rules); }, budget);
}

World World::clone() const {
    return *this;
}

Building Building::clone() const {
    return *this;
}

}  // namespace qx::sim

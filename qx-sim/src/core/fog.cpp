// Fog of war: `seen` holds what each player sees now, `explored` what it has ever seen.

#include "qx/sim/core/fog.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <utility>

#include "qx/sim/world.hpp"

namespace qx::sim {

namespace fog {

std::vector<Run> row_runs(std::span<const spiral::Step> offsets) {
    std::vector<std::pair<int, int>> cells;
    cells.reserve(offsets.size());
    for (const spiral::Step& s : offsets)
        cells.emplace_back(s.dy, s.dx);
    std::sort(cells.begin(), cells.end());
    std::vector<Run> out;
    for (const auto& [dy, dx] : cells) {
        if (!out.empty() && out.back().dy == dy && dx <= out.back().x1 + 1) {
            out.back().x1 = std::max(out.back().x1, dx);
            continue;
        }
        out.push_back({dy, dx, dx});
    }
    return out;
}

}  // namespace fog

namespace {

// A sight source as one number: player, row, column and radius from the high bits down, so that sorting
// gathers equal sources (marked once) with a plain integer compare. Radii stay below 2^16.
struct Sight {
    std::uint64_t key;
    static Sight of(std::uint8_t player, grid::Pos pos, std::uint16_t radius) {
        return {std::uint64_t{player} << 48 | std::uint64_t{pos.y} << 32 | std::uint64_t{pos.x} << 16 |
                radius};
    }
    std::uint8_t player() const { return static_cast<std::uint8_t>(key >> 48); }
    grid::Pos pos() const {
        return {static_cast<std::uint16_t>(key >> 16 & 0xFFFF),
                static_cast<std::uint16_t>(key >> 32 & 0xFFFF)};
    }
    std::uint32_t radius() const { return static_cast<std::uint32_t>(key & 0xFFFF); }
};

// Sorts the sources by key, a byte at a time from the lowest (stable, so the order builds up); a byte all
// keys share is skipped. Thousands of keys sort several times faster this way than by comparisons.
void sort_sources(std::vector<Sight>& sources) {
    if (sources.size() < 2) return;
    std::vector<Sight> out(sources.size());
    for (unsigned shift = 0; shift < 56; shift += 8) {
        std::array<std::size_t, 257> at{};
        for (const Sight s : sources)
            ++at[(s.key >> shift & 0xFF) + 1];
        if (at[(sources.front().key >> shift & 0xFF) + 1] == sources.size()) continue;
        for (std::size_t b = 1; b < at.size(); ++b)
            at[b] += at[b - 1];
        for (const Sight s : sources)
            out[at[s.key >> shift & 0xFF]++] = s;
        sources.swap(out);
    }
}

// Own land is seen and explored. The owner layer is read eight cells at a time: land lies in large areas
// of one owner or of none, so most words are uniform and take one OR per layer.
void mark_land(const std::vector<std::uint8_t>& territory, std::vector<std::uint8_t>& now,
               std::vector<std::uint8_t>& ever) {
    constexpr std::uint64_t EACH = 0x0101010101010101ULL;
    const std::size_t end = std::min({territory.size(), now.size(), ever.size()});
    const auto one = [&](std::size_t c) {
        if (territory[c] > 7) return;
        const auto bit = static_cast<std::uint8_t>(1u << territory[c]);
        now[c] |= bit;
        ever[c] |= bit;
    };
    const auto or8 = [](std::uint8_t* at, std::uint64_t bits) {
        std::uint64_t word;
        std::memcpy(&word, at, 8);
        word |= bits;
        std::memcpy(at, &word, 8);
    };
    std::size_t c = 0;
    for (; c + 8 <= end; c += 8) {
        std::uint64_t word;
        std::memcpy(&word, territory.data() + c, 8);
        const std::uint64_t owner = word & 0xFF;
        if (word != owner * EACH) {
            for (std::size_t k = c; k < c + 8; ++k)
                one(k);
            continue;
        }
        if (owner > 7) continue;
        const std::uint64_t bits = (std::uint64_t{1} << owner) * EACH;
        or8(now.data() + c, bits);
        or8(ever.data() + c, bits);
    }
    for (; c < end; ++c)
        one(c);
}

// How many spiral entries a disc of radius r takes: the area table where it reaches, else a count.
std::size_t disc_entries(std::span<const spiral::Step> s, std::span<const std::uint16_t> areas,
                         std::uint32_t r) {
    std::size_t n;
    if (r < areas.size()) {
        n = areas[r];
    } else {
        n = 0;
        const std::int64_t r2 = std::int64_t{r} * r;
        for (std::size_t k = 1; k < s.size(); ++k) {
            const std::int64_t dx = s[k].dx, dy = s[k].dy;
            if (dx * dx - dx * dy + dy * dy <= r2) ++n;
        }
    }
    return std::min(n, s.size());
}

void mark(std::vector<std::uint8_t>& layer, const grid::Grid& g, grid::Pos at,
          const std::vector<fog::Run>& runs, std::uint8_t bit) {
    const int size = g.size;
    for (const fog::Run& r : runs) {
        const int y = int{at.y} + r.dy;
        if (y < 0 || y >= size) continue;
        const int x0 = std::max(int{at.x} + r.x0, 0);
        const int x1 = std::min(int{at.x} + r.x1, size - 1);
        for (int x = x0; x <= x1; ++x)
            layer[static_cast<std::size_t>(y) * g.size + static_cast<std::size_t>(x)] |= bit;
    }
}

}  // namespace

void World::update_fog() {
    const std::size_t n = grid.cells();
    std::vector<std::uint8_t> now(n, 0);
    std::vector<std::uint8_t> ever = explored;
    ever.resize(n, 0);

    const Rules& tables = *rules;
    std::vector<Sight> sources;
    sources.reserve(buildings.size() + veskers.size() + reveals.size());
    for (const Building& b : buildings) {
        if (!b.done || b.player >= players.size()) continue;
        const std::uint8_t race = players[b.player].race;
        if (!tables.has_building(race, b.kind)) continue;
        const std::uint8_t s = tables.sight_radius(race, b.kind);
        if (s == 0) continue;
        // A military building sees only while somebody is inside.
        if (tables.has_soldier_places(race, b.kind) && b.soldiers.empty()) continue;
        sources.push_back(Sight::of(b.player, b.pos, s));
    }
    // Kind 0 stands for a catalog without thieves.
    const std::uint8_t thief = tables.thief_kind;
    // Place, kind and task only: the records as they stand, without bringing napping counters up to date.
    for (std::size_t i = 0; i < veskers.size(); ++i)
        if (const Vesker& v = veskers.raw(i); v.visible && !v.task.is<task::Garrison>())
            sources.push_back(Sight::of(v.player, v.pos, thief != 0 && v.kind == thief ? 25 : 15));
    // Vehicles become sight sources once their record carries position and completion.
    for (const auto& [expiry, pos, player] : reveals)
        if (expiry > tick) sources.push_back(Sight::of(player, pos, 35));
    sort_sources(sources);
    sources.erase(
        std::unique(sources.begin(), sources.end(), [](Sight a, Sight b) { return a.key == b.key; }),
        sources.end());

    const std::span<const spiral::Step> S = tables.territory_spiral;
    const std::span<const std::uint16_t> areas = tables.area_counts;
    std::map<std::uint32_t, std::pair<std::vector<fog::Run>, std::vector<fog::Run>>> discs;
    for (const Sight s : sources) {
        const std::uint8_t player = s.player();
        const grid::Pos pos = s.pos();
        const std::uint32_t radius = s.radius();
        if (player > 7 || !grid.contains(pos.x, pos.y)) continue;
        auto it = discs.find(radius);
        if (it == discs.end()) {
            const std::size_t n1 = disc_entries(S, areas, radius);
            const std::size_t n2 = disc_entries(S, areas, radius + 6);
            it = discs.emplace(radius, std::pair(fog::row_runs(S.first(n1)), fog::row_runs(S.first(n2))))
                     .first;
        }
        const auto bit = static_cast<std::uint8_t>(1u << player);
        mark(now, grid, pos, it->second.first, bit);
        mark(ever, grid, pos, it->second.second, bit);
    }
    mark_land(territory, now, ever);
    if (game_over) {
        std::fill(now.begin(), now.end(), 0xFF);
        std::fill(ever.begin(), ever.end(), 0xFF);
    }
    const bool changed = now != seen || ever != explored;
    seen = std::move(now);
    explored = std::move(ever);
    if (changed) ++fog_version;
}

void World::reset_fog() {
    std::fill(explored.begin(), explored.end(), 0);
    update_fog();
}

}  // namespace qx::sim

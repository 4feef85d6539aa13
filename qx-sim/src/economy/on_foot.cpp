// The pieces of the players' land that their carriers walk, numbered per player within its land box and kept
// while `blocked` changes cell by cell.

#include "qx/sim/economy/on_foot.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <optional>

#include "movement/row_runs.hpp"
#include "qx/sim/world.hpp"

namespace qx::sim::foot {

bool Pieces::contains(std::uint32_t id) const {
    return std::find(ids.begin(), ids.begin() + count, id) != ids.begin() + count;
}

void Pieces::insert(std::uint32_t id) {
    if (id == NONE || count >= ids.size() || contains(id)) return;
    ids[count++] = id;
}

bool Pieces::meets(const Pieces& other) const {
    for (std::uint8_t k = 0; k < count; ++k)
        if (other.contains(ids[k])) return true;
    return false;
}

namespace {

constexpr std::size_t OWNERS = 256;
constexpr std::int64_t NEAR = 4;

// Worlds built by hand may lack the layers; they have no land to number.
bool has_layers(const World& w) {
    return w.territory.size() == w.grid.cells() && w.blocked.size() == w.grid.cells();
}

bool current(const World& w) {
    const Memo& m = w.foot_memo;
    return m.piece.size() == w.grid.cells() && m.territory_version == w.territory_version;
}

// Every player's numbers are found anew at their next use.
void start_over(const World& w) {
    Memo& m = w.foot_memo;
    m.piece.assign(w.grid.cells(), NONE);
    m.stale.assign(OWNERS, 1);
    m.territory_version = w.territory_version;
    m.next = 0;
    ++m.start_overs;
}

// Numbers the pieces of `owner`'s land into `out` (its cells there must hold NONE), from `next` upwards, a
// walk over row runs each. Cells of the owner's land lie in its box, so nothing outside it is looked at.
void number_pieces(const World& w, std::uint8_t owner, const LandBox& box, std::vector<std::uint32_t>& out,
                   std::uint32_t& next) {
    const auto open = [&](std::int64_t x, std::int64_t y) {
        if (x < box.x0 || x > box.x1 || y < box.y0 || y > box.y1) return false;
        const std::size_t i = w.grid.index(static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y));
        return out[i] == NONE && w.territory[i] == owner && !w.blocked[i];
    };
    std::vector<grid::Pos> todo;
    const auto take = [&](std::int64_t from, std::int64_t to, std::int64_t y, std::uint32_t label) {
        const std::size_t row = w.grid.index(0, static_cast<std::uint16_t>(y));
        std::fill(out.begin() + static_cast<std::ptrdiff_t>(row + static_cast<std::size_t>(from)),
                  out.begin() + static_cast<std::ptrdiff_t>(row + static_cast<std::size_t>(to) + 1), label);
    };
    for (std::int64_t sy = box.y0; sy <= box.y1; ++sy)
        for (std::int64_t sx = box.x0; sx <= box.x1; ++sx) {
            if (!open(sx, sy)) continue;
            const std::uint32_t label = next++;
            todo.push_back({static_cast<std::uint16_t>(sx), static_cast<std::uint16_t>(sy)});
            row_runs::fill(todo, open, [&](std::int64_t from, std::int64_t to, std::int64_t y) {
                take(from, to, y, label);
            });
        }
}

// The owner's numbers brought up to date.
void refresh(const World& w, std::uint8_t owner) {
    if (!current(w)) start_over(w);
    Memo& m = w.foot_memo;
    if (!m.stale[owner]) return;
    const std::optional<LandBox> box = w.land_box(owner);
    if (!box) {
        m.stale[owner] = 0;
        return;
    }
    // Numbers are never given twice while kept; should they run out, every player starts over.
    const std::size_t area = (std::size_t{box->x1} - box->x0 + 1) * (std::size_t{box->y1} - box->y0 + 1);
    if (m.next > NONE - area) start_over(w);
    for (std::size_t y = box->y0; y <= box->y1; ++y)
        for (std::size_t x = box->x0; x <= box->x1; ++x) {
            const std::size_t i = y * w.grid.size + x;
            if (w.territory[i] == owner) m.piece[i] = NONE;
        }
    number_pieces(w, owner, *box, m.piece, m.next);
    m.stale[owner] = 0;
    ++m.numberings;
}

// Steps around a newly blocked cell within which its free neighbours are looked for each other.
constexpr std::int64_t ROUND = 6;
constexpr std::int64_t ROUND_SIDE = 2 * ROUND + 1;

// Whether the owner's free cells next to the newly blocked `cell` still reach each other over its free land
// within a few steps of it. Then the cell cut nothing and the numbers stand: a tree grown in a wood, a
// building's corner at the edge of a field. Farther round counts as cut.
bool still_joined(const World& w, std::uint8_t owner, std::size_t cell) {
    const grid::Pos p = w.grid.pos_of(cell);
    std::array<bool, ROUND_SIDE * ROUND_SIDE> seen{};
    const auto local = [&](std::int64_t x, std::int64_t y) {
        return static_cast<std::size_t>((y - p.y + ROUND) * ROUND_SIDE + (x - p.x + ROUND));
    };
    const auto open = [&](std::int64_t x, std::int64_t y) {
        if (x < std::int64_t{p.x} - ROUND || x > std::int64_t{p.x} + ROUND || y < std::int64_t{p.y} - ROUND ||
            y > std::int64_t{p.y} + ROUND || !w.grid.contains(x, y))
            return false;
        const std::size_t i = w.grid.index(static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y));
        return i != cell && w.territory[i] == owner && !w.blocked[i];
    };
    std::vector<grid::Pos> neighbours, todo;
    for (const grid::Dir d : grid::DIRS) {
        const grid::Offset o = grid::offset(d);
        const std::int64_t x = std::int64_t{p.x} + o.dx, y = std::int64_t{p.y} + o.dy;
        if (open(x, y)) neighbours.push_back({static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y)});
    }
    if (neighbours.empty()) return true;
    todo.push_back(neighbours.front());
    seen[local(neighbours.front().x, neighbours.front().y)] = true;
    while (!todo.empty()) {
        const grid::Pos q = todo.back();
        todo.pop_back();
        for (const grid::Dir d : grid::DIRS) {
            const grid::Offset o = grid::offset(d);
            const std::int64_t x = std::int64_t{q.x} + o.dx, y = std::int64_t{q.y} + o.dy;
            if (!open(x, y) || seen[local(x, y)]) continue;
            seen[local(x, y)] = true;
            todo.push_back({static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y)});
        }
    }
    return std::all_of(neighbours.begin(), neighbours.end(),
                       [&](grid::Pos n) { return seen[local(n.x, n.y)]; });
}

// The owner's numbered neighbours of a cell, NONE where none is: six, in the order of `grid::DIRS`.
std::array<std::uint32_t, 6> numbered_around(const World& w, std::uint8_t owner, std::size_t cell) {
    std::array<std::uint32_t, 6> near{};
    near.fill(NONE);
    const grid::Pos p = w.grid.pos_of(cell);
    for (std::size_t k = 0; k < grid::DIRS.size(); ++k) {
        const grid::Offset o = grid::offset(grid::DIRS[k]);
        const std::int64_t x = std::int64_t{p.x} + o.dx, y = std::int64_t{p.y} + o.dy;
        if (!w.grid.contains(x, y)) continue;
        const std::size_t q = w.grid.index(static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y));
        if (w.territory[q] == owner) near[k] = w.foot_memo.piece[q];
    }
    return near;
}

// A free cell of the owner's land that was not numbered (blocked, or not the owner's) now is: it joins the
// piece of its numbered neighbours, or starts a piece of its own. Should it touch two pieces, it joined them,
// and the owner's land is numbered anew.
void joins(const World& w, std::uint8_t owner, std::size_t cell, const std::array<std::uint32_t, 6>& near) {
    Memo& m = w.foot_memo;
    std::uint32_t label = NONE;
    for (const std::uint32_t n : near) {
        if (n == NONE || n == label) continue;
        if (label != NONE) {
            m.stale[owner] = 1;
            return;
        }
        label = n;
    }
    if (label == NONE) {
        // Should the numbers run out, every player starts over at the next use.
        if (m.next == NONE) {
            m.piece.clear();
            return;
        }
        label = m.next++;
    }
    m.piece[cell] = label;
}

}  // namespace

std::uint32_t piece(const World& w, std::size_t cell) {
    if (!has_layers(w) || cell >= w.grid.cells()) return NONE;
    const std::uint8_t owner = w.territory[cell];
    if (owner == NOBODY || w.blocked[cell]) return NONE;
    refresh(w, owner);
    return w.foot_memo.piece[cell];
}

Pieces around(const World& w, std::uint8_t player, grid::Pos cell) {
    Pieces out;
    if (player == NOBODY || !has_layers(w) || !w.grid.contains(cell.x, cell.y)) return out;
    refresh(w, player);
    const std::vector<std::uint32_t>& pieces = w.foot_memo.piece;
    // Only cells of the player's land carry its numbers: anything numbered there is its free land.
    const auto own = [&](std::size_t i) { return w.territory[i] == player ? pieces[i] : NONE; };
    const std::size_t at = w.grid.index(cell);
    if (own(at) != NONE) {
        out.insert(own(at));
        return out;
    }
    for (std::int64_t dy = -NEAR; dy <= NEAR; ++dy)
        for (std::int64_t dx = -NEAR; dx <= NEAR; ++dx) {
            const std::int64_t x = std::int64_t{cell.x} + dx, y = std::int64_t{cell.y} + dy;
            if (!w.grid.contains(x, y)) continue;
            const grid::Pos q{static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y)};
            if (grid::distance(cell, q) <= NEAR) out.insert(own(w.grid.index(q)));
        }
    return out;
}

bool errand_walkable(const World& w, std::uint8_t player, grid::Pos from, grid::Pos to) {
    if (!has_layers(w)) return true;
    if (!w.grid.contains(from.x, from.y) || !w.grid.contains(to.x, to.y)) return true;
    if (w.territory[w.grid.index(from)] != player && w.territory[w.grid.index(to)] != player) return true;
    return around(w, player, from).meets(around(w, player, to));
}

void blocked_changed(World& w, std::size_t cell, bool blocked) {
    if (!has_layers(w) || !current(w)) return;
    Memo& m = w.foot_memo;
    const std::uint8_t owner = w.territory[cell];
    if (owner == NOBODY || m.stale[owner]) return;
    const std::array<std::uint32_t, 6> near = numbered_around(w, owner, cell);
    if (blocked) {
        m.piece[cell] = NONE;
        // Two or more separate runs of numbered neighbours around the cell: it may have cut a piece in two.
        int runs = 0;
        for (std::size_t k = 0; k < near.size(); ++k)
            if (near[k] != NONE && near[(k + 1) % near.size()] == NONE) ++runs;
        if (runs >= 2 && !still_joined(w, owner, cell)) m.stale[owner] = 1;
        return;
    }
    joins(w, owner, cell, near);
}

void owners_changed(World& w, const std::vector<bool>& renumber, std::span<const std::size_t> taken) {
    Memo& m = w.foot_memo;
    // Numbers of an older territory than the one just before the change start over at their next use.
    if (!has_layers(w) || m.piece.size() != w.grid.cells() || m.territory_version + 1 != w.territory_version)
        return;
    m.territory_version = w.territory_version;
    for (std::size_t p = 0; p < std::min(m.stale.size(), renumber.size()); ++p)
        if (renumber[p]) m.stale[p] = 1;
    // The taken cells still carry what they held under nobody: cleared first, so that each joins only the
    // cells numbered before it, as if they were freed one after the other.
    const auto followed = [&](std::size_t cell) {
        const std::uint8_t owner = w.territory[cell];
        return owner != NOBODY && !m.stale[owner];
    };
    for (const std::size_t cell : taken)
        if (followed(cell)) m.piece[cell] = NONE;
    for (const std::size_t cell : taken) {
        if (!followed(cell) || w.blocked[cell]) continue;
        const std::uint8_t owner = w.territory[cell];
        joins(w, owner, cell, numbered_around(w, owner, cell));
        if (m.piece.empty()) return;
    }
}

bool matches_fresh(const World& w) {
    if (!has_layers(w) || !current(w)) return true;
    const Memo& m = w.foot_memo;
    std::vector<std::uint32_t> fresh(w.grid.cells(), NONE);
    std::uint32_t next = 0;
    for (std::size_t owner = 0; owner < NOBODY; ++owner)
        if (const auto box = w.land_box(static_cast<std::uint8_t>(owner)))
            number_pieces(w, static_cast<std::uint8_t>(owner), *box, fresh, next);
    // The kept numbers differ from a fresh numbering's: the two must split the land into the same pieces, one
    // number for one number. A stale owner's cells are not compared.
    // Kept numbers grow over a game: looked up in a map rather than a table of that size.
    std::map<std::uint32_t, std::uint32_t> to_fresh;
    std::vector<std::uint32_t> to_kept(next, NONE);
    for (std::size_t c = 0; c < fresh.size(); ++c) {
        const std::uint8_t owner = w.territory[c];
        if (owner == NOBODY || m.stale[owner]) continue;
        const std::uint32_t k = m.piece[c], f = fresh[c];
        if ((k == NONE) != (f == NONE)) return false;
        if (k == NONE) continue;
        const auto [it, fresh_pair] = to_fresh.try_emplace(k, f);
        if (fresh_pair) {
            if (to_kept[f] != NONE) return false;
            to_kept[f] = k;
        }
        if (it->second != f || to_kept[f] != k) return false;
    }
    return true;
}

}  // namespace qx::sim::foot

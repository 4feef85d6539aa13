/*
 * Works out which land a computer player's carriers can reach on foot from home, and from that
 * whether a building site can get its material. Start cells are chosen round the home's door, then
 * become either a set of land pieces or, when some cells are to count as closed, a fresh walk
 * inside the bounding box of the player's land. SupplyReach puts the ownership and land piece
 * tests in front of that foot test, so the dearer walk is made late and once per object. The check
 * on given up sites joins both halves: it lists the cells the material goes to and asks about each
 * with the site's own ground closed.
 */
#include "ai/land_scan.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <optional>

#include "movement/row_runs.hpp"
#include "qx/sim/economy/carrier.hpp"
#include "qx/sim/world.hpp"

namespace qx::sim::ai {

namespace {

// The offset of the first byte `value` in [from, from + n), or none.
std::optional<std::size_t> first_of(const std::uint8_t* from, std::size_t n, std::uint8_t value) {
    // An empty stretch ends here because its pointer may be null (an empty span) or lie just past
    // the map, as when owned_box looks right of a box that already touches the last column.
    if (n == 0) return std::nullopt;
    const void* hit = std::memchr(from, value, n);
    if (!hit) return std::nullopt;
    return static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - from);
}

// How far from the door a carrier fetches from a pile inside a building's ground.
constexpr std::int64_t DOOR_NEAR = 4;
// How far round the door, and over how many cells, a piece is followed to tell a pocket from land that holds
// buildings.
constexpr std::int64_t POCKET_WINDOW = 12;
// The door's own column and row count too, so a reach of 12 gives a side of 25.
constexpr std::int64_t WINDOW_SIDE = 2 * POCKET_WINDOW + 1;
constexpr std::uint32_t ROOMY = 48;

// The piece of a free cell of the player's land, else NONE.
std::uint32_t own_piece(const World& w, std::uint8_t player, std::size_t cell) {
    // The owner is compared as well as the piece, so a free cell on another player's land also
    // comes back as NONE.
    const std::uint32_t id = foot::piece(w, cell);
    return id != foot::NONE && w.territory[cell] == player ? id : foot::NONE;
}

// How much of a piece lies round the door: its cells within the window, and whether it is roomy (leaves the
// window, or has ROOMY cells in it).
struct Extent {
    // Complete only while roomy is false: the search stops as soon as it knows a piece is roomy,
    // so counts of roomy pieces must not be compared.
    std::uint32_t cells = 0;
    bool roomy = false;
};

// Followed from `start` depth first, so that a piece that leaves the window is seen to do so after a few
// steps; no farther than ROOMY cells.
Extent extent(const World& w, std::uint8_t player, grid::Pos door, grid::Pos start, std::uint32_t id) {
    // One flag per window cell on the stack. The door sits in the middle, at 12 * 25 + 12 = 312.
    std::array<bool, WINDOW_SIDE * WINDOW_SIDE> seen{};
    const auto local = [&](std::int64_t x, std::int64_t y) -> std::optional<std::size_t> {
        const std::int64_t dx = x - door.x, dy = y - door.y;
        if (dx < -POCKET_WINDOW || dx > POCKET_WINDOW || dy < -POCKET_WINDOW || dy > POCKET_WINDOW)
            return std::nullopt;
        return static_cast<std::size_t>((dy + POCKET_WINDOW) * WINDOW_SIDE + (dx + POCKET_WINDOW));
    };
    Extent out;
    const auto first = local(start.x, start.y);
    // A start outside the window has already left it, so the piece is roomy. home_start passes
    // cells within 4 of the door, well inside the 12.
    if (!first) return {1, true};
    seen[*first] = true;
    std::vector<grid::Pos> todo{start};
    while (!todo.empty()) {
        const grid::Pos q = todo.back();
        todo.pop_back();
        // Cells are flagged when pushed, not when popped, so none is counted twice. The 48th cell
        // settles the matter and the rest of the piece is left alone.
        if (++out.cells >= ROOMY) {
            out.roomy = true;
            return out;
        }
        for (const grid::Dir d : grid::DIRS) {
            const grid::Offset o = grid::offset(d);
            const std::int64_t x = std::int64_t{q.x} + o.dx, y = std::int64_t{q.y} + o.dy;
            if (!w.grid.contains(x, y)) continue;
            const grid::Pos n{static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y)};
            // The piece is compared before the window: a neighbour beyond the window shows that
            // the piece leaves it only if it belongs to that same piece.
            if (own_piece(w, player, w.grid.index(n)) != id) continue;
            const auto at = local(x, y);
            if (!at) {
                out.roomy = true;
                return out;
            }
            if (seen[*at]) continue;
            seen[*at] = true;
            todo.push_back(n);
        }
    }
    return out;
}

}  // namespace

HomeStart home_start(const World& w, std::uint8_t player) {
    HomeStart out;
    const grid::Pos door = w.ai_centre(player);
    // A centre off the map gives an empty start, which leaves OnFoot unknown.
    if (!w.grid.contains(door.x, door.y)) return out;
    // The free cells of the land within reach of the door, in row order, and their pieces with their extent.
    struct Near {
        grid::Pos cell;
        std::uint32_t id;
        bool at_door;
    };
    std::vector<Near> near;
    struct Found {
        std::uint32_t id;
        Extent extent;
    };
    std::vector<Found> found;
    for (std::int64_t dy = -DOOR_NEAR; dy <= DOOR_NEAR; ++dy)
        for (std::int64_t dx = -DOOR_NEAR; dx <= DOOR_NEAR; ++dx) {
            // Widened and signed, so that a door at column 0 gives -4 here and is turned away by
            // the grid test instead of wrapping round.
            const std::int64_t x = std::int64_t{door.x} + dx, y = std::int64_t{door.y} + dy;
            if (!w.grid.contains(x, y)) continue;
            const grid::Pos q{static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y)};
            const std::uint32_t ring = grid::distance(door, q);
            // The loops cover a square, and grid::distance trims it to the true reach of 4.
            if (ring > DOOR_NEAR) continue;
            const std::uint32_t id = own_piece(w, player, w.grid.index(q));
            if (id == foot::NONE) continue;
            near.push_back({q, id, ring <= 1});
            // Each piece is measured once, from the first of its cells met in row order.
            if (std::none_of(found.begin(), found.end(), [&](const Found& f) { return f.id == id; }))
                found.push_back({id, extent(w, player, door, q, id)});
        }
    if (found.empty()) return out;
    const bool any_roomy =
        std::any_of(found.begin(), found.end(), [](const Found& f) { return f.extent.roomy; });
    // Used when no piece is roomy, and then every count is complete because no search stopped
    // early.
    std::uint32_t largest = 0;
    for (const Found& f : found)
        largest = std::max(largest, f.extent.cells);
    const auto kept = [&](std::uint32_t id) {
        // The search cannot come up empty: each id in `near` was entered in `found` in the same
        // step.
        const auto f = std::find_if(found.begin(), found.end(), [&](const Found& g) { return g.id == id; });
        // With no roomy piece, pieces of 5 and 2 cells keep the one of 5; two pieces of 5 are both
        // kept.
        return any_roomy ? f->extent.roomy : f->extent.cells == largest;
    };
    // At the door itself when the land there is no pocket; else farther off.
    const bool at_door =
        std::any_of(near.begin(), near.end(), [&](const Near& n) { return n.at_door && kept(n.id); });
    for (const Near& n : near)
        if ((n.at_door || !at_door) && kept(n.id)) {
            out.pieces.insert(n.id);
            out.cells.push_back(n.cell);
        }
    return out;
}

std::optional<LandBox> owned_box(std::span<const std::uint8_t> territory, std::uint16_t side,
                                 std::uint8_t player) {
    const std::size_t w = side;
    const std::size_t cells = std::min(territory.size(), w * w);
    const std::uint8_t* base = territory.data();
    // The search runs in row order, so the first hit fixes the top row for good but gives just a
    // first guess for the columns. At width 10, offset 23 means row 2, column 3. A side of 0
    // returns here, before the divisions by w.
    const auto first = first_of(base, cells, player);
    if (!first) return std::nullopt;
    const std::size_t y0 = *first / w;
    std::size_t x0 = *first % w, x1 = x0;
    // The last row with the player's land, searched upwards from the bottom.
    std::size_t y1 = y0;
    // The test compares before it counts down, so the body sees rows from the last down to y0 + 1.
    // If none holds the player, y1 stays at y0.
    for (std::size_t y = cells / w; y-- > y0 + 1;)
        if (first_of(base + y * w, w, player)) {
            y1 = y;
            break;
        }
    for (std::size_t y = y0; y <= y1; ++y) {
        const std::uint8_t* row = base + y * w;
        // Only the columns left of the box and right of it can widen it.
        if (const auto left = first_of(row, x0, player)) x0 = *left;
        // The forward search only tells that the row widens the box; the scan back from the row's
        // end then finds how far, and that hit is sure to stop it. With x1 = 3 and the player at
        // columns 5 and 8, x1 becomes 8.
        if (const auto right = first_of(row + x1 + 1, w - x1 - 1, player)) {
            std::size_t last = w - 1;
            while (row[last] != player)
                --last;
            x1 = last;
        }
    }
    return LandBox{static_cast<std::uint16_t>(x0), static_cast<std::uint16_t>(y0),
                   static_cast<std::uint16_t>(x1), static_cast<std::uint16_t>(y1)};
}

OnFoot OnFoot::from_home(const World& w, std::uint8_t player, std::span<const grid::Pos> closed) {
    OnFoot out;
    out.player_ = player;
    const HomeStart start = home_start(w, player);
    // Without closed cells the shared pieces are enough and no walk is made. An empty set of
    // pieces leaves the result unknown.
    if (closed.empty()) {
        out.home_ = start.pieces;
        return out;
    }
    const auto found = owned_box(w.territory, w.grid.size, player);
    if (!found) return out;
    const LandBox box = *found;
    out.box_ = box;
    out.width_ = std::size_t{box.x1} - box.x0 + 1;
    // One byte per cell of the box, row by row: 0 not walked, 1 walked, 2 closed. In a box from
    // (10, 20) with width 5, cell (12, 21) has index 1 * 5 + 2 = 7.
    out.reached_.assign(out.width_ * (std::size_t{box.y1} - box.y0 + 1), 0);
    // Closed cells are marked as if walked already, and cleared again after the walk.
    constexpr std::uint8_t CLOSED = 2;
    for (const grid::Pos c : closed)
        if (c.x >= box.x0 && c.x <= box.x1 && c.y >= box.y0 && c.y <= box.y1)
            out.reached_[(std::size_t{c.y} - box.y0) * out.width_ + (c.x - box.x0)] = CLOSED;
    // Cells of the player's land lie in the box, so a step that leaves it leaves the land.
    const auto open = [&](std::int64_t x, std::int64_t y) {
        if (x < box.x0 || x > box.x1 || y < box.y0 || y > box.y1) return false;
        const auto cx = static_cast<std::uint16_t>(x), cy = static_cast<std::uint16_t>(y);
        const std::size_t i = w.grid.index(cx, cy);
        return out.reached_[(std::size_t{cy} - box.y0) * out.width_ + (cx - box.x0)] == 0 &&
               w.territory[i] == player && !w.blocked[i];
    };
    std::vector<grid::Pos> todo;
    for (const grid::Pos c : start.cells)
        if (open(c.x, c.y)) todo.push_back(c);
    if (todo.empty()) {
        // An empty reached_ makes known() false. The box stays set, so known() has to be asked
        // before serves(), as SupplyReach::why_not does.
        out.reached_.clear();
        return out;
    }
    row_runs::fill(todo, open, [&](std::int64_t from, std::int64_t to, std::int64_t y) {
        std::uint8_t* row = &out.reached_[(static_cast<std::size_t>(y) - box.y0) * out.width_];
        for (std::int64_t x = from; x <= to; ++x)
            row[static_cast<std::size_t>(x - box.x0)] = 1;
    });
    // reached() takes any value but 0 as walked, so a leftover 2 would turn closed cells into
    // reached ones.
    for (const grid::Pos c : closed)
        if (c.x >= box.x0 && c.x <= box.x1 && c.y >= box.y0 && c.y <= box.y1)
            out.reached_[(std::size_t{c.y} - box.y0) * out.width_ + (c.x - box.x0)] = 0;
    return out;
}

bool OnFoot::reached(const World& w, std::uint16_t x, std::uint16_t y) const {
    // A non-empty home_ selects the mode without closed cells, which reads owner and blocking from
    // the world as it is now. The other mode answers from the bytes stored by the walk.
    if (!home_.empty()) {
        const std::size_t i = w.grid.index(x, y);
        return w.territory[i] == player_ && !w.blocked[i] && home_.contains(foot::piece(w, i));
    }
    if (x < box_.x0 || x > box_.x1 || y < box_.y0 || y > box_.y1) return false;
    return reached_[(std::size_t{y} - box_.y0) * width_ + (x - box_.x0)] != 0;
}

bool OnFoot::serves(const World& w, std::size_t cell) const {
    const grid::Pos c = w.grid.pos_of(cell);
    // A free cell has to be reached itself; being close to a reached one helps blocked cells
    // alone.
    if (!w.blocked[cell]) return reached(w, c.x, c.y);
    constexpr std::int64_t NEAR = 4;
    for (std::int64_t dy = -NEAR; dy <= NEAR; ++dy)
        for (std::int64_t dx = -NEAR; dx <= NEAR; ++dx) {
            const std::int64_t x = std::int64_t{c.x} + dx, y = std::int64_t{c.y} + dy;
            if (!w.grid.contains(x, y)) continue;
            const grid::Pos q{static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y)};
            if (grid::distance(c, q) <= NEAR && reached(w, q.x, q.y)) return true;
        }
    return false;
}

std::optional<SupplyShape> supply_shape(const World& w, std::uint8_t race, std::uint8_t kind) {
    if (!w.rules->has_building(race, kind)) return std::nullopt;
    return SupplyShape{economy::material_offset(w, race, kind), w.rules->materials(race, kind)};
}

SupplyCells site_supply_cells(const World& w, const SupplyShape& shape, grid::Pos pos,
                              std::array<bool, 3> slots) {
    SupplyCells out;
    if (!w.grid.contains(pos.x, pos.y)) return out;
    const std::int64_t bx = std::int64_t{pos.x} + shape.offset.dx, by = std::int64_t{pos.y} + shape.offset.dy;
    const auto at = [&](std::int64_t x, std::int64_t y) {
        return w.grid.index(static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y));
    };
    // Off the map the position stands in for the base.
    const std::size_t base = w.grid.contains(bx, by) ? at(bx, by) : w.grid.index(pos);
    // The base comes first, followed by at most three slots, which just fills the array of 4.
    out.cells[out.count++] = base;
    // Slot 0 lies right of the base, slot 1 left of it and slot 2 on it: for a base at (20, 30)
    // these are (21, 30), (19, 30) and (20, 30).
    const std::array<std::int64_t, 3> xs{bx + 1, bx - 1, bx};
    for (std::size_t slot = 0; slot < 3; ++slot)
        if (slots[slot])
            out.cells[out.count++] =
                shape.costs[slot] != 0 && w.grid.contains(xs[slot], by) ? at(xs[slot], by) : base;
    return out;
}

SupplyCells site_supply_cells(const World& w, std::uint8_t race, std::uint8_t kind, grid::Pos pos,
                              std::array<bool, 3> slots) {
    const auto shape = supply_shape(w, race, kind);
    return shape ? site_supply_cells(w, *shape, pos, slots) : SupplyCells{};
}

// Keeps a reference to the world, so the object must not outlive `w`.
SupplyReach::SupplyReach(const World& w, std::uint8_t player, std::optional<OnFoot> on_foot)
    : w_(w),
      player_(player),
      sectors_(w.sectors_now()),
      home_(w.ai_land_piece(player, w.ai_home(player))),
      on_foot_(std::move(on_foot)) {}

const OnFoot& SupplyReach::on_foot() const {
    // An OnFoot given to the constructor is used even if it is unknown, because the optional then
    // holds a value and no second walk is made.
    if (!on_foot_) on_foot_ = OnFoot::from_home(w_, player_);
    return *on_foot_;
}

bool SupplyReach::foreign(std::size_t cell) const {
    const std::uint8_t t = w_.territory[cell];
    return t != player_ && t != NOBODY;
}

std::optional<GiveUpReason> SupplyReach::why_not(std::size_t cell, bool walk_failed) const {
    if (foreign(cell)) return GiveUpReason::Foreign;
    // Foreign land has been dealt with above, so this is nobody's land: still open to hope until a
    // walk there has failed.
    if (w_.territory[cell] != player_)
        return walk_failed ? std::optional{GiveUpReason::CutOff} : std::nullopt;
    // A plain lookup that spares the walk for land on another piece. Without a home piece the test
    // is skipped.
    if (home_ && sectors_[cell] != *home_) return GiveUpReason::CutOff;
    const OnFoot& walked = on_foot();
    // An unknown walk proves nothing, so the cell then passes instead of being called cut off.
    if (walked.known() && !walked.serves(w_, cell)) return GiveUpReason::CutOff;
    return std::nullopt;
}

bool still_given_up(const World& w, std::uint8_t player, const GivenUp& spot) {
    if (player >= w.players.size()) return false;
    const std::uint8_t race = w.players[player].race;
    // All three slots are asked for. Those without a cost repeat the base, which does no harm to a
    // test for any failing cell.
    const SupplyCells cells = site_supply_cells(w, race, spot.kind, spot.pos, {true, true, true});
    if (cells.empty()) return false;
    if (spot.reason == GiveUpReason::Foreign)
        return std::any_of(cells.begin(), cells.end(), [&](std::size_t c) {
            return w.territory[c] != player && w.territory[c] != NOBODY;
        });
    // The cells the site blocks once its building begins.
    std::vector<grid::Pos> closed;
    for (const grid::Offset o : w.rules->core(race, spot.kind)) {
        const std::int64_t x = std::int64_t{spot.pos.x} + o.dx, y = std::int64_t{spot.pos.y} + o.dy;
        if (w.grid.contains(x, y))
            closed.push_back({static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y)});
    }
    const SupplyReach reach(w, player, OnFoot::from_home(w, player, closed));
    // One failing cell is enough. supplies() also refuses nobody's and foreign land, so a spot
    // given up as cut off stays so if a rival has since taken one of its cells.
    return std::any_of(cells.begin(), cells.end(), [&](std::size_t c) { return !reach.supplies(c); });
}

}  // namespace qx::sim::ai

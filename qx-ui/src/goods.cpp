/*
 * Runs the goods menu: the overview of amounts, the distribution of a good among its consumers and
 * the transport order. Menu::make() reads the three screens once and records roles for the
 * elements it recognises, keyed by screen and element index. Menu::update() then refreshes
 * amounts, rows and consumers from the world, and frame() and text() answer from that state.
 * click() and set_weight() change the state at once and may return a command; what was sent is
 * kept as pending, so that update() goes on showing it until the world reports the same.
 */
#include "qx/ui/goods.hpp"

#include <algorithm>
#include <array>
#include <numeric>
#include <tuple>

#include <fmt/format.h>

namespace qx::ui::goods {

namespace {

constexpr std::size_t GOODS_SCREEN = 27, DISTRIBUTION = 26, ORDER = 25;
// The limit serves both the rows taken from the distribution screen and the consumers update()
// collects, so index k means the same line in both.
constexpr std::size_t MAX_CONSUMERS = 5;
constexpr std::uint16_t LOCAL_TOGGLE = 2109;
constexpr std::uint32_t NO_SECTOR = 0xFFFFFFFFu;

struct Button {
    std::uint16_t image;
    std::string_view key;
};
// GOOD_WINE has two images: button_good() recognises 446 and 447, and good_button() returns 446
// because it comes first.
constexpr std::array<Button, 43> BUTTONS{{
    {386, "GOOD_GOLDBAR"},
    {398, "GOOD_SCYTHE"},
    {399, "GOOD_ROD"},
    {400, "GOOD_HAMMER"},
    {401, "GOOD_PICKAXE"},
    {402, "GOOD_BOARD"},
    {403, "GOOD_LOG"},
    {404, "GOOD_STONE"},
    {405, "GOOD_SAW"},
    {406, "GOOD_SHOVEL"},
    {407, "GOOD_AXE"},
    {446, "GOOD_WINE"},
    {447, "GOOD_WINE"},
    {448, "GOOD_WATER"},
    {450, "GOOD_TEQUILA"},
    {452, "GOOD_SWORD"},
    {454, "GOOD_SULFUR"},
    {456, "GOOD_SHEEP"},
    {458, "GOOD_PIG"},
    {460, "GOOD_MEAT"},
    {462, "GOOD_MEAD"},
    {464, "GOOD_IRONORE"},
    {466, "GOOD_HONEY"},
    {468, "GOOD_GUNPOWDER"},
    {470, "GOOD_GRAIN"},
    {472, "GOOD_GOLDORE"},
    {474, "GOOD_GOAT"},
    {476, "GOOD_FLOUR"},
    {478, "GOOD_FISH"},
    {480, "GOOD_COAL"},
    {484, "GOOD_BREAD"},
    {486, "GOOD_BOW"},
    {488, "GOOD_BLOWGUN"},
    {490, "GOOD_BATTLEAXE"},
    {492, "GOOD_ARMOR"},
    {494, "GOOD_AMMO"},
    {496, "GOOD_AGAVE"},
    {498, "GOOD_IRONBAR"},
    {535, "GOOD_BACKPACKCATAPULT"},
    {538, "GOOD_EXPLOSIVEARROW"},
    {541, "GOOD_GOOSE"},
    {544, "GOOD_SUNFLOWEROIL"},
    {547, "GOOD_SUNFLOWER"},
}};

// The screen's elements of one kind of row, sorted by (y, x), the first five.
std::vector<std::size_t> first_rows(const formats::Screen& s, bool (*test)(const Element&)) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < s.elements.size(); ++i)
        if (test(s.elements[i])) out.push_back(i);
    // Sorting by position lets the k-th icon, text, slider and knob belong to the same line,
    // whatever their order in the screen data.
    std::ranges::stable_sort(out, {}, [&](std::size_t i) {
        return std::pair{s.elements[i].y, s.elements[i].x};
    });
    if (out.size() > MAX_CONSUMERS) out.resize(MAX_CONSUMERS);
    return out;
}

void assign_overview(const formats::Screen& s, const std::map<std::string, std::uint16_t>& good_icons,
                     Menu& m) {
    for (std::size_t i = 0; i < s.elements.size(); ++i) {
        const Element& e = s.elements[i];
        if (element_id(e) == LOCAL_TOGGLE) m.roles[{GOODS_SCREEN, i}] = Role{RoleKind::LocalToggle, {}, 0};
        if (e.kind != kind::ICON) continue;
        const auto icon =
            std::ranges::find_if(good_icons, [&](const auto& kv) { return kv.second == e.image; });
        if (icon == good_icons.end()) continue;
        const std::string& key = icon->first;
        // If a good's icon occurs twice, the first one supplies the name text.
        m.name_texts.try_emplace(key, tooltip_id(e));
        const int bottom = int{e.y} + int{e.height};
        for (std::size_t j = 0; j < s.elements.size(); ++j) {
            const Element& t = s.elements[j];
            // The amount is the first text whose top lies within 6 pixels of the icon's bottom
            // edge and which overlaps it sideways. An icon at y 100 with height 32 accepts texts
            // from y 126 to 138.
            if (t.kind != kind::TEXT || std::abs(int{t.y} - bottom) > 6) continue;
            if (int{t.x} < int{e.x} + int{e.width} && int{e.x} < int{t.x} + int{t.width}) {
                m.roles[{GOODS_SCREEN, j}] = Role{RoleKind::Amount, key, 0};
                break;
            }
        }
    }
}

void assign_distribution(const formats::Screen& s, Menu& m) {
    for (std::size_t i = 0; i < s.elements.size(); ++i) {
        const Element& e = s.elements[i];
        if (e.kind == kind::BUTTON)
            if (const auto key = button_good(e.image))
                m.roles[{DISTRIBUTION, i}] = Role{RoleKind::GoodButton, std::string(*key), 0};
    }
    // Only icons 64 wide count as consumer icons. The k given below is the index into consumers
    // that frame() and text() use.
    const std::pair<RoleKind, bool (*)(const Element&)> groups[] = {
        {RoleKind::ConsumerIcon, [](const Element& e) { return e.kind == kind::ICON && e.width == 64; }},
        {RoleKind::ConsumerText, [](const Element& e) { return e.kind == kind::TEXT; }},
        {RoleKind::Slider, [](const Element& e) { return e.kind == kind::TRACK; }},
        {RoleKind::Knob, [](const Element& e) { return e.kind == kind::KNOB; }},
    };
    for (const auto& [kind, test] : groups) {
        const std::vector<std::size_t> rows = first_rows(s, test);
        for (std::size_t k = 0; k < rows.size(); ++k)
            m.roles[{DISTRIBUTION, rows[k]}] = Role{kind, {}, static_cast<std::uint8_t>(k)};
    }
}

void assign_order(const formats::Screen& s, Menu& m) {
    // Rows follow each other on screen: from the top-left one, always the nearest remaining button.
    struct Candidate {
        std::size_t index;
        // Centres are kept doubled to avoid halves: x 10 and width 15 give 35 for 17.5. 64 bits
        // leave room for the squared distances.
        std::int64_t cx, cy;
    };
    std::vector<Candidate> left;
    for (std::size_t i = 0; i < s.elements.size(); ++i) {
        const Element& e = s.elements[i];
        if (e.kind == kind::BUTTON && button_good(e.image))
            left.push_back({i, 2 * std::int64_t{e.x} + e.width, 2 * std::int64_t{e.y} + e.height});
    }
    std::optional<Candidate> previous;
    while (!left.empty()) {
        std::size_t best = 0;
        for (std::size_t c = 1; c < left.size(); ++c) {
            const auto score = [&](const Candidate& k) {
                // The first button is the one with the smallest cx + cy; equal scores go to the
                // lower element index.
                if (!previous) return k.cx + k.cy;
                const std::int64_t dx = k.cx - previous->cx, dy = k.cy - previous->cy;
                return dx * dx + dy * dy;
            };
            if (std::pair{score(left[c]), left[c].index} < std::pair{score(left[best]), left[best].index})
                best = c;
        }
        previous = left[best];
        left.erase(left.begin() + static_cast<std::ptrdiff_t>(best));
        const Element& e = s.elements[previous->index];
        const std::size_t row = m.order_rows.size();
        m.roles[{ORDER, previous->index}] =
            Role{RoleKind::Row, {}, static_cast<std::uint8_t>(std::min<std::size_t>(row, 255))};
        // A button drawn lit at rest has the same image twice; its unlit image is then the one
        // before. With 447 for both, image becomes 446.
        const std::uint16_t image =
            e.image == e.pressed_image && e.image != 0 ? static_cast<std::uint16_t>(e.image - 1) : e.image;
        m.order_rows.push_back({std::string(*button_good(e.image)), image, e.pressed_image});
    }
    // The second number is the direction click() acts on: 0 to the top, 1 one up, 2 one down, 3 to
    // the bottom.
    static constexpr std::pair<std::uint16_t, std::uint8_t> MOVES[] = {
        {2384, 0}, {2388, 1}, {2368, 2}, {2396, 3}};
    for (std::size_t i = 0; i < s.elements.size(); ++i)
        for (const auto& [id, direction] : MOVES)
            if (element_id(s.elements[i]) == id) m.roles[{ORDER, i}] = Role{RoleKind::Move, {}, direction};
}

std::optional<std::uint8_t> good_of(const render::scene::MapScene& scene, std::string_view key) {
    const auto g = scene.good_index(key);
    // Goods are bytes in the commands and index a table of 256 totals, so a larger index counts as
    // unknown.
    if (!g || *g > 255) return std::nullopt;
    return static_cast<std::uint8_t>(*g);
}

}  // namespace

std::optional<std::string_view> button_good(std::uint16_t image) {
    for (const Button& b : BUTTONS)
        if (b.image == image) return b.key;
    return std::nullopt;
}

std::optional<std::uint16_t> good_button(std::string_view key) {
    for (const Button& b : BUTTONS)
        if (b.key == key) return b.image;
    return std::nullopt;
}

// Rounds by largest remainder, so that the result adds up to exactly 100 unless the sum is zero.
// {1, 1, 1} gives 33 each with 1 left over, and the stable sort hands it to the earliest: {34, 33,
// 33}.
std::vector<std::uint8_t> percentages(const std::vector<std::uint32_t>& values) {
    // 64 bits: a hundred times a 32-bit value, and their sum, do not fit in 32.
    const std::uint64_t sum = std::accumulate(values.begin(), values.end(), std::uint64_t{0});
    std::vector<std::uint8_t> out(values.size(), 0);
    if (sum == 0) return out;
    std::uint64_t given = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        out[i] = static_cast<std::uint8_t>(std::uint64_t{values[i]} * 100 / sum);
        given += out[i];
    }
    // The cut-off fractions add up to this number and each is below 1, so giving single extra
    // points to the first entries in the order is enough.
    std::uint64_t left = given < 100 ? 100 - given : 0;
    std::vector<std::size_t> order(values.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::ranges::stable_sort(order, [&](std::size_t a, std::size_t b) {
        return std::uint64_t{values[a]} * 100 % sum > std::uint64_t{values[b]} * 100 % sum;
    });
    for (const std::size_t i : order) {
        if (left == 0) break;
        if (values[i] == 0) continue;
        ++out[i];
        --left;
    }
    return out;
}

// Sets entry k to v and shares the rest among the others in their old ratio. {50, 30, 20} with k =
// 0 and v = 70 leaves 30; the others stand 60 to 40, which gives {70, 18, 12}. An index past the
// end changes nothing, and v above 100 counts as 100.
std::vector<std::uint8_t> rebalance(const std::vector<std::uint8_t>& percents, std::size_t k,
                                    std::uint8_t v) {
    std::vector<std::uint8_t> out = percents;
    if (k >= out.size()) return out;
    // A single consumer must take everything, whatever v says.
    if (out.size() == 1) {
        out[0] = 100;
        return out;
    }
    const std::uint32_t p = std::min<std::uint32_t>(v, 100);
    const std::uint32_t rest = 100 - p;
    std::vector<std::uint32_t> others;
    for (std::size_t i = 0; i < out.size(); ++i)
        if (i != k) others.push_back(out[i]);
    // Others that are all zero have no ratio to keep and are treated as equal: {100, 0, 0} with
    // the first set to 40 becomes {40, 30, 30}.
    if (std::ranges::all_of(others, [](std::uint32_t o) { return o == 0; })) std::ranges::fill(others, 1u);
    const std::vector<std::uint8_t> shares = percentages(others);
    std::vector<std::uint32_t> scaled(shares.size()), base(shares.size());
    std::uint32_t given = 0;
    for (std::size_t i = 0; i < shares.size(); ++i) {
        scaled[i] = std::uint32_t{shares[i]} * rest;
        base[i] = scaled[i] / 100;
        given += base[i];
    }
    // Rounding down can lose points again: 33 split 50 to 50 gives 16 and 16, and the missing one
    // goes to the larger remainder, or the earlier entry on a tie.
    std::uint32_t missing = given < rest ? rest - given : 0;
    std::vector<std::size_t> order(shares.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::ranges::stable_sort(order,
                             [&](std::size_t a, std::size_t b) { return scaled[a] % 100 > scaled[b] % 100; });
    for (const std::size_t i : order) {
        if (missing == 0) break;
        ++base[i];
        --missing;
    }
    // o advances just for entries other than k, since base has no place for k.
    for (std::size_t i = 0, o = 0; i < out.size(); ++i)
        out[i] = i == k ? static_cast<std::uint8_t>(p)
                        : static_cast<std::uint8_t>(std::min<std::uint32_t>(base[o++], 100));
    return out;
}

Menu Menu::make(const Screens& screens, const std::map<std::string, std::uint16_t>& good_icons) {
    Menu m;
    if (const formats::Screen* s = screen_at(screens, GOODS_SCREEN)) assign_overview(*s, good_icons, m);
    if (const formats::Screen* s = screen_at(screens, DISTRIBUTION)) assign_distribution(*s, m);
    if (const formats::Screen* s = screen_at(screens, ORDER)) assign_order(*s, m);
    // The good selected at the start is that of the topmost button, the leftmost on a tie.
    std::optional<std::tuple<std::uint16_t, std::uint16_t, std::string>> first;
    for (const auto& [at, role] : m.roles) {
        if (role.kind != RoleKind::GoodButton) continue;
        const Element& e = screens[at.first].elements[at.second];
        std::tuple<std::uint16_t, std::uint16_t, std::string> here{e.y, e.x, role.key};
        if (!first || here < *first) first = std::move(here);
    }
    if (first) m.selected = std::get<2>(*first);
    return m;
}

namespace {

// What the player holds of each good in buildings, stacks and carriers' hands; within the filter's sector
// when there is one. Sums stop at the largest count rather than wrap.
std::array<std::uint32_t, 256> held_totals(const sim::World& world, std::uint8_t player,
                                           const std::optional<veskers::SectorFilter>& filter) {
    const auto counts = [&](sim::Pos cell) {
        if (!filter) return true;
        // A filter without a usable sector matches no cell, unlike no filter at all, which accepts
        // everything.
        if (filter->sector == NO_SECTOR || filter->sectors == nullptr || !world.grid.contains(cell.x, cell.y))
            return false;
        const std::size_t i = world.grid.index(cell);
        return i < filter->sectors->size() && (*filter->sectors)[i] == filter->sector;
    };
    std::array<std::uint32_t, 256> totals{};
    const auto add = [&](std::uint8_t good, std::uint32_t amount) {
        // Comparing with the room that is left avoids overflow; a sum would have wrapped before it
        // could be tested.
        totals[good] = amount > 0xFFFFFFFFu - totals[good] ? 0xFFFFFFFFu : totals[good] + amount;
    };
    // A building's piles count by the building's own position, and construction need not be
    // finished.
    for (const sim::Building& b : world.buildings)
        if (b.player == player && counts(b.pos))
            for (const sim::Pile& p : b.piles)
                add(p.good, p.amount);
    for (const sim::Stack& s : world.stacks)
        if (s.owner == player && counts(s.pos)) add(s.good, s.amount);
    for (const sim::Vesker& v : world.veskers)
        if (v.player == player && v.carrying && counts(v.pos)) add(*v.carrying, 1);
    return totals;
}

}  // namespace

// Must run again after the world, the selection or the filter changes, since click() sets selected
// but leaves selected_good and consumers alone. The steps build on one another: rows are filled
// before the pending order is checked, and selected_good is set before the consumers are
// collected.
void Menu::update(const render::scene::MapScene& scene, std::uint8_t player,
                  std::optional<veskers::SectorFilter> filter, const std::vector<Candidate>& candidates) {
    const sim::World& world = scene.world;
    // 1. The totals, within the sector when filtered.
    const std::array<std::uint32_t, 256> totals = held_totals(world, player, filter);

    // 2. The amounts of the overview.
    amounts.clear();
    for (const auto& [key, text] : name_texts) {
        const auto g = good_of(scene, key);
        amounts[key] = g ? totals[*g] : 0;
    }

    // 3. The transport order: the world's ranks, or the order sent while it is on its way.
    const bool is_player = player < world.players.size();
    rows.clear();
    if (is_player) {
        const std::vector<std::uint8_t>& rank = world.players[player].transport_rank;
        for (const OrderRow& r : order_rows)
            if (const auto g = good_of(scene, r.key)) rows.emplace_back(r.key, *g);
        // A lower rank comes first. Goods past the end of the rank list get 255, and equal ranks
        // keep their screen order.
        const auto rank_of = [&](const auto& row) -> std::uint8_t {
            return row.second < rank.size() ? rank[row.second] : 255;
        };
        std::ranges::stable_sort(rows, {}, rank_of);
        std::vector<std::uint8_t> order;
        for (const auto& row : rows)
            order.push_back(row.second);
        if (pending_order) {
            // The world has caught up once it yields the very order that was sent; until then the
            // rows are shown in the sent order.
            if (*pending_order == order) {
                pending_order.reset();
            } else {
                const auto position = [&](const auto& row) -> std::ptrdiff_t {
                    const auto it = std::ranges::find(*pending_order, row.second);
                    // A good that the sent order lacks gets -1 and moves to the front.
                    return it == pending_order->end() ? -1 : it - pending_order->begin();
                };
                std::ranges::stable_sort(rows, {}, position);
            }
        }
    }

    // 4. The shown good.
    selected_good = selected ? good_of(scene, *selected) : std::nullopt;

    // 5. Distributions the world has taken.
    if (is_player) {
        const std::vector<sim::Share>& shares = world.players[player].shares;
        // An entry goes once the world's shares for that good match it in kinds, weights and
        // sequence.
        std::erase_if(pending_weights, [&](const auto& entry) {
            std::vector<std::pair<std::uint8_t, std::uint8_t>> current;
            for (const sim::Share& s : shares)
                if (s.good == entry.first) current.emplace_back(s.kind, s.weight);
            return current == entry.second;
        });
    }

    // 6. The consumers of the shown good.
    consumers.clear();
    if (!selected_good || !is_player || !world.rules) return;
    const std::uint8_t g = *selected_good;
    const sim::Player& p = world.players[player];
    // Without any share for this good the consumers weigh 1 each and split evenly. As soon as one
    // share exists, a kind not listed has weight 0.
    const bool none = std::ranges::none_of(p.shares, [&](const sim::Share& s) { return s.good == g; });
    std::vector<std::uint32_t> weights;
    for (const Candidate& c : candidates) {
        const auto kind = scene.building_kind(c.building);
        if (!kind || *kind > 255) continue;
        const auto k = static_cast<std::uint8_t>(*kind);
        const sim::BuildingRule* rule = world.rules->building(p.race, k);
        if (rule == nullptr) continue;
        // Several candidates can lead to the same kind, which must appear once because shares are
        // stored by kind.
        if (std::ranges::any_of(consumers, [&](const Consumer& x) { return x.kind == k; })) continue;
        // Storage piles do not make a building a consumer; it needs an input pile of another sort
        // for the good.
        if (std::ranges::none_of(rule->piles, [&](const sim::PilePlace& pile) {
                return pile.input && !pile.storage && pile.good == g;
            }))
            continue;
        if (consumers.size() >= MAX_CONSUMERS) break;
        std::uint32_t weight = none ? 1 : 0;
        if (!none)
            for (const sim::Share& s : p.shares)
                if (s.good == g && s.kind == k) {
                    weight = s.weight;
                    break;
                }
        weights.push_back(weight);
        const bool marked = rule->mountain && !rule->foods.empty() && rule->foods.front() == g;
        consumers.push_back({c.tooltip, c.image, k, 0, marked});
    }
    const std::vector<std::uint8_t> percents = percentages(weights);
    for (std::size_t i = 0; i < consumers.size(); ++i)
        consumers[i].percent = percents[i];
    // Weights already sent replace the world's shares, so a moved slider does not jump back before
    // the command takes effect. A kind they lack shows 0.
    if (const auto pending = pending_weights.find(g); pending != pending_weights.end())
        for (Consumer& c : consumers) {
            const auto it =
                std::ranges::find(pending->second, c.kind, &std::pair<std::uint8_t, std::uint8_t>::first);
            c.percent = it == pending->second.end() ? 0 : it->second;
        }
}

// Toggling and selecting change the menu alone; a command results from a move that really changes
// the order.
std::optional<sim::Command> Menu::click(const Role& role, std::uint8_t player) {
    switch (role.kind) {
        case RoleKind::LocalToggle:
            local_only = !local_only;
            return std::nullopt;
        case RoleKind::GoodButton:
            selected = role.key;
            return std::nullopt;
        case RoleKind::Row:
            if (role.index < rows.size())
                selected_row = rows[role.index].first;
            else
                selected_row.reset();
            return std::nullopt;
        case RoleKind::Move: {
            if (!selected_row) return std::nullopt;
            const auto at =
                std::ranges::find(rows, *selected_row, &std::pair<std::string, std::uint8_t>::first);
            if (at == rows.end()) return std::nullopt;
            const std::size_t i = static_cast<std::size_t>(at - rows.begin());
            const std::size_t n = rows.size();
            std::size_t target = i;
            switch (role.index) {
                case 0:
                    target = 0;
                    break;
                case 1:
                    target = i > 0 ? i - 1 : 0;
                    break;
                case 2:
                    target = std::min(i + 1, n - 1);
                    break;
                case 3:
                    target = n - 1;
                    break;
                default:
                    return std::nullopt;
            }
            if (target == i) return std::nullopt;
            auto row = std::move(rows[i]);
            // Removing first makes target the final position in both directions: C moved to 0 in
            // A, B, C, D gives C, A, B, D.
            rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(i));
            rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(target), std::move(row));
            std::vector<std::uint8_t> order;
            for (const auto& r : rows)
                order.push_back(r.second);
            // The copy must be made before order is moved into the command.
            pending_order = order;
            return sim::command::SetTransportOrder{.player = player, .goods = std::move(order)};
        }
        default:
            return std::nullopt;
    }
}

// Applies a slider's new percentage at once and returns the whole distribution, as changing one
// consumer shifts the others too. It relies on selected_good and consumers from the last update().
std::optional<sim::Command> Menu::set_weight(std::uint8_t player, std::size_t k, std::uint8_t percent) {
    if (!selected_good || k >= consumers.size() || consumers[k].percent == percent) return std::nullopt;
    std::vector<std::uint8_t> old;
    for (const Consumer& c : consumers)
        old.push_back(c.percent);
    const std::vector<std::uint8_t> next = rebalance(old, k, percent);
    if (next == old) return std::nullopt;
    std::vector<std::pair<std::uint8_t, std::uint8_t>> weights;
    for (std::size_t i = 0; i < consumers.size(); ++i) {
        consumers[i].percent = next[i];
        weights.emplace_back(consumers[i].kind, next[i]);
    }
    pending_weights[*selected_good] = weights;
    return sim::command::SetDistribution{
        .player = player, .good = *selected_good, .weights = std::move(weights)};
}

// Returns 0 for a line with no consumer or good behind it, and nothing where the menu has no image
// of its own to give.
std::optional<std::uint16_t> Menu::frame(const Role& role) const {
    switch (role.kind) {
        case RoleKind::ConsumerIcon:
            return role.index < consumers.size() ? consumers[role.index].image : std::uint16_t{0};
        case RoleKind::Slider:
        case RoleKind::Knob:
            if (role.index >= consumers.size()) return std::uint16_t{0};
            return std::nullopt;
        case RoleKind::Row: {
            if (role.index >= rows.size()) return std::uint16_t{0};
            const std::string& key = rows[role.index].first;
            const auto it = std::ranges::find(order_rows, key, &OrderRow::key);
            if (it == order_rows.end()) return std::nullopt;
            // The selection is held by key, so the lit image follows a good when it moves.
            return selected_row == key ? it->lit : it->image;
        }
        default:
            return std::nullopt;
    }
}

// Amounts need no text table, while consumer and row names give nothing without one. A marked
// consumer at 40 percent reads as its name, '*', two spaces and '40 %'.
std::optional<std::string> Menu::text(const Role& role, const formats::Texts* texts) const {
    const auto name = [&](std::uint16_t id) -> std::string_view {
        return texts != nullptr && id < texts->strings.size() ? std::string_view(texts->strings[id]) : "";
    };
    switch (role.kind) {
        case RoleKind::Amount: {
            const auto it = amounts.find(role.key);
            return std::to_string(it == amounts.end() ? 0 : it->second);
        }
        case RoleKind::ConsumerText: {
            if (role.index >= consumers.size() || texts == nullptr) return std::nullopt;
            const Consumer& c = consumers[role.index];
            return fmt::format("{}{}  {} %", name(c.text), c.marked ? "*" : "", c.percent);
        }
        case RoleKind::Row: {
            if (role.index >= rows.size() || texts == nullptr) return std::nullopt;
            const auto it = name_texts.find(rows[role.index].first);
            if (it == name_texts.end()) return std::nullopt;
            return std::string(name(it->second));
        }
        default:
            return std::nullopt;
    }
}

// Uses the buttons' screen order from Menu::make() and leaves out goods the scene does not know;
// ranks and pending moves play no part.
std::vector<std::uint8_t> default_order(const Menu& menu, const render::scene::MapScene& scene) {
    std::vector<std::uint8_t> out;
    for (const OrderRow& r : menu.order_rows)
        if (const auto g = good_of(scene, r.key)) out.push_back(*g);
    return out;
}

}  // namespace qx::ui::goods

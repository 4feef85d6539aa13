/*
 * Gives the elements of the vesker screens their roles, counts what a player owns, and finds units
 * for the find buttons. `assign` works on the screen layout alone and keys its result by screen
 * and element index; `collect` then takes a snapshot of the world as `Counts`, whose `text` turns
 * a text role from `assign` into the string to show. `find` reads the world directly and does not
 * use the counts. Vesker keys tie the parts together: a key may cover several numbered kinds, and
 * `key_names` decides which ones, both for counting and for finding.
 */
#include "qx/ui/veskers.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "ids.hpp"
#include "vesker_buttons.hpp"

namespace qx::ui::veskers {

namespace {

using render::scene::MapScene;

// `assign` looks at these screens only; elements of other screens get no role here.
constexpr std::array<std::size_t, 4> SCREENS{screen::VESKER_OVERVIEW, screen::VESKER_TARGETS,
                                             screen::VESKER_GROUPS, screen::VESKER_FIND};
// Upper limit on the ids returned for the Screen and Sector scopes; the One scope returns a single
// id.
constexpr std::size_t MAX_FOUND = 100;
// Marks a cell that belongs to no sector. `in_sector` refuses it as a filter value, since
// otherwise all cells with this mark would count as one common sector.
constexpr std::uint32_t NO_SECTOR = 0xFFFFFFFF;
// The picture (image id) of the icon beside the sum of carriers and veskers without a kind.
constexpr std::uint16_t CARRIER_SUM_IMAGE = 229;

// Sets the kind and leaves the other fields at their defaults, for buttons that need no key, scope
// or change.
Button button(ButtonKind kind) {
    Button b;
    b.kind = kind;
    return b;
}
// A text role without a key, for values that `Counts::text` reads straight from a total.
Text only(TextKind kind) {
    Text t;
    t.kind = kind;
    return t;
}

// Recognises the buttons whose meaning depends on the element id alone. nullopt tells `assign` to
// go on and try the element as a vesker button or an icon. Ids with an `_OTHER` twin give the same
// button, so both copies act alike.
std::optional<Button> fixed_button(std::uint16_t element) {
    const auto target = [](sim::TrainChange c) {
        Button b = button(ButtonKind::Target);
        b.change = c;
        return b;
    };
    // The step is signed: less-five becomes Add{-5}, and one change type serves both directions.
    const auto add = [&](std::int32_t n) { return target(sim::train_change::Add{n}); };
    const auto find = [](Scope s) {
        Button b = button(ButtonKind::Find);
        b.scope = s;
        return b;
    };
    namespace e = qx::ui::element;
    switch (element) {
        case e::TARGET_LESS_ONE:
        case e::TARGET_LESS_ONE_OTHER:
            return add(-1);
        case e::TARGET_MORE_ONE:
        case e::TARGET_MORE_ONE_OTHER:
            return add(1);
        case e::TARGET_LESS_FIVE:
        case e::TARGET_LESS_FIVE_OTHER:
            return add(-5);
        case e::TARGET_MORE_FIVE:
        case e::TARGET_MORE_FIVE_OTHER:
            return add(5);
        case e::TARGET_CLEAR:
        case e::TARGET_CLEAR_OTHER:
            return target(sim::train_change::Clear{});
        case e::FIND_ONE:
            return find(Scope::One);
        case e::FIND_SCREEN:
            return find(Scope::Screen);
        case e::FIND_SECTOR:
            return find(Scope::Sector);
        case e::LOCAL_SECTOR:
            return button(ButtonKind::Local);
        default:
            return std::nullopt;
    }
}

// The texts an icon shows beside or below it.
std::vector<Text> icon_texts(const Element& e, const std::map<std::string, std::uint16_t>& good_icons) {
    // The order of the tests matters: fixed ids come first, then vesker keys, then the picture. An
    // icon that passes an early test is not looked at by the later ones.
    switch (element_id(e)) {
        case element::BEDS_ICON:
            return {only(TextKind::Beds), only(TextKind::BedShares)};
        case element::WORKER_ICON:
            return {only(TextKind::Carriers)};
        case element::KINDLESS_ICON:
            return {only(TextKind::Kindless)};
        case element::NOTHING_ICON:
            return {only(TextKind::Nothing)};
        default:
            break;
    }
    // An icon shows only the count of its vesker kind; the target number is given to the Choose
    // buttons in `assign`.
    if (const auto key = detail::vesker_button(element_id(e)))
        return {Text{TextKind::Count, std::string(*key)}};
    // From here on the picture decides, not the element id, so any icon with the matching image
    // gets the text.
    if (e.image == CARRIER_SUM_IMAGE) return {only(TextKind::CarrierSum)};
    // The map is walked in name order, so when two goods share an image the alphabetically first
    // one is shown.
    for (const auto& [good, image] : good_icons)
        if (image == e.image) return {Text{TextKind::Good, good}};
    return {};
}

// The element among those with texts that a text element belongs to: the one above it, else the one left
// of it; the nearest centre wins, ties to the lower index.
std::optional<std::size_t> owner_of(const Element& t, const std::vector<Element>& els,
                                    const std::map<std::size_t, std::vector<Text>>& carriers) {
    const int tx = t.x, ty = t.y, tw = t.width;
    // Returns the best of the carriers that pass the given test. Pairs compare by distance first
    // and index second, which settles ties without extra code.
    const auto pick = [&](auto qualifies) -> std::optional<std::size_t> {
        std::optional<std::pair<int, std::size_t>> best;
        for (const auto& [i, texts] : carriers) {
            const Element& c = els[i];
            if (!qualifies(int(c.x), int(c.y), int(c.width), int(c.height))) continue;
            // Centres are compared at double scale to stay in whole numbers. A carrier at x 100
            // with width 40 gives 240, a text at x 110 with width 30 gives 250, so the distance is
            // 10 (5 pixels).
            const std::pair candidate{std::abs((2 * int(c.x) + int(c.width)) - (2 * tx + tw)), i};
            if (!best || candidate < *best) best = candidate;
        }
        if (!best) return std::nullopt;
        return best->second;
    };
    // The text's top must lie within 6 pixels of the carrier's bottom edge: with y 50 and height
    // 40, tops from 84 to 96 pass. Sideways the text must overlap the carrier's span widened by 16
    // pixels on the left and 24 on the right.
    if (const auto below = pick([&](int x, int y, int w, int h) {
            return y + h - 6 <= ty && ty <= y + h + 6 && tx < x + w + 24 && x - 16 < tx + tw;
        }))
        return below;
    // Tried only when nothing lies above. The text's top must be within the carrier's height, and
    // its left edge between 2 pixels before and 60 pixels after the carrier's right edge.
    return pick([&](int x, int y, int w, int h) {
        return y <= ty && ty < y + h && x + w - 2 <= tx && tx <= x + w + 60;
    });
}

// True for the key itself and for the key followed by `_0`, so `VESKER_BOWMAN` covers
// `VESKER_BOWMAN` and `VESKER_BOWMAN_01`. Requiring `_0` keeps out a different name that merely
// begins with the key.
bool key_names(std::string_view name, std::string_view key) {
    return name.starts_with(key) && (name.size() == key.size() || name.substr(key.size()).starts_with("_0"));
}

// Counts a unit on the cell under the filter; a cell off the map or outside the sector layer is in no sector.
bool in_sector(const sim::Grid& grid, sim::Pos pos, const std::optional<SectorFilter>& filter) {
    if (!filter) return true;
    // The map check has to come before `grid.index`, which turns the position into a cell number
    // used as an index below.
    if (filter->sectors == nullptr || filter->sector == NO_SECTOR || !grid.contains(pos.x, pos.y))
        return false;
    const std::size_t cell = grid.index(pos);
    return cell < filter->sectors->size() && (*filter->sectors)[cell] == filter->sector;
}

}  // namespace

// Works in two passes per screen, because a text may stand before its owner in the element list:
// the first pass collects buttons and the elements that want texts, the second joins text elements
// to them. Screens that are missing are skipped, and a text without an owner gets no role.
Roles assign(const Screens& screens, const std::map<std::string, std::uint16_t>& good_icons) {
    Roles roles;
    for (const std::size_t s : SCREENS) {
        const formats::Screen* screen = screen_at(screens, s);
        if (screen == nullptr) continue;
        const std::vector<Element>& els = screen->elements;
        std::map<std::size_t, std::vector<Text>> carriers;
        for (std::size_t i = 0; i < els.size(); ++i) {
            const Element& e = els[i];
            // Fixed buttons take precedence, so such an element is never treated as a vesker
            // button or icon and owns no texts.
            if (auto b = fixed_button(element_id(e))) {
                roles.buttons[{s, i}] = std::move(*b);
            } else if (const auto key = detail::vesker_button(element_id(e));
                       key && (e.kind == kind::BUTTON || e.kind == kind::BUILD)) {
                // On the find screen a vesker button only selects the kind. It is not entered in
                // `carriers`, so no text there is attached to it.
                if (s == screen::VESKER_FIND) {
                    roles.buttons[{s, i}] = Button{.kind = ButtonKind::ChooseOnly, .key = std::string(*key)};
                } else {
                    roles.buttons[{s, i}] = Button{.kind = ButtonKind::Choose, .key = std::string(*key)};
                    carriers[i] = {Text{TextKind::Count, std::string(*key)},
                                   Text{TextKind::Target, std::string(*key)}};
                }
            } else if (e.kind == kind::ICON) {
                if (auto texts = icon_texts(e, good_icons); !texts.empty()) carriers[i] = std::move(texts);
            }
        }
        // Owner index → indices of its text elements. Several texts may share an owner, so they
        // are gathered before any is given a role.
        std::map<std::size_t, std::vector<std::size_t>> joined;
        for (std::size_t i = 0; i < els.size(); ++i)
            if (els[i].kind == kind::TEXT)
                if (const auto owner = owner_of(els[i], els, carriers)) joined[*owner].push_back(i);
        for (auto& [owner, texts] : joined) {
            // Sorted from left to right so that the k-th text matches the k-th wanted role: for a
            // Choose button with texts at x 10 and x 40, the first shows the count and the second
            // the target. Equal x keeps the element order.
            std::ranges::stable_sort(texts, {}, [&](std::size_t i) { return els[i].x; });
            const std::vector<Text>& wanted = carriers[owner];
            // Stops at the shorter list: surplus text elements stay without a role, and surplus
            // roles are not shown.
            for (std::size_t k = 0; k < texts.size() && k < wanted.size(); ++k)
                roles.texts[{s, texts[k]}] = wanted[k];
        }
    }
    return roles;
}

// Builds all totals in one go for one player. Without a filter the whole map counts; with one,
// veskers and goods are limited to the sector, while beds and targets stay those of the whole
// player.
Counts collect(const MapScene& scene, std::uint8_t player, std::optional<SectorFilter> filter) {
    const sim::World& world = scene.world;
    const sim::Rules& rules = *world.rules;
    const auto kindless = scene.vesker_kind("VESKER_NO_VESKER");
    Counts out;
    for (const sim::Vesker& v : world.veskers) {
        if (v.player != player || !in_sector(world.grid, v.pos, filter)) continue;
        ++out.veskers[v.kind];
        // A carrier is counted as a carrier even if its kind were also the kindless one, so no
        // unit enters `CarrierSum` twice.
        if (v.kind == rules.carrier_kind)
            ++out.carriers;
        else if (kindless && v.kind == *kindless)
            ++out.kindless;
    }
    for (const sim::Building& b : world.buildings) {
        if (b.player != player) continue;
        // Beds are added before the sector test on purpose of scope: they count for finished
        // buildings anywhere on the map. Piles further down count for unfinished buildings as
        // well.
        if (b.done)
            if (const sim::BuildingRule* rule = rules.building(b.race, b.kind)) out.beds += rule->beds;
        if (!in_sector(world.grid, b.pos, filter)) continue;
        for (const sim::Pile& p : b.piles)
            out.goods[p.good] += p.amount;
    }
    for (const sim::Stack& s : world.stacks)
        if (s.owner == player && in_sector(world.grid, s.pos, filter)) out.goods[s.good] += s.amount;
    // A player number without an entry leaves the start beds and targets at their defaults instead
    // of reading past the end.
    if (player < world.players.size()) {
        const sim::Player& p = world.players[player];
        out.start_beds = p.start_beds;
        for (const auto& [kind, target] : p.targets)
            out.targets[kind] = target;
    }
    return out;
}

// nullopt means that the key is unknown to the scene, which differs from a known kind or good with
// none present, shown as "0".
std::optional<std::string> Counts::text(const Text& role, const MapScene& scene) const {
    // Adds up all kinds the key covers: 3 units of `VESKER_BOWMAN_01` and 2 of `VESKER_BOWMAN_02`
    // give "5" for `VESKER_BOWMAN`. Kinds beyond the name table are left out.
    const auto count = [&](std::string_view key) {
        std::uint32_t n = 0;
        for (const auto& [kind, number] : veskers)
            if (kind < scene.names.veskers.size() && key_names(scene.names.veskers[kind], key)) n += number;
        return std::to_string(n);
    };
    switch (role.kind) {
        case TextKind::Count:
            return count(role.key);
        case TextKind::Target: {
            const auto kind = scene.vesker_kind(role.key);
            // Targets are stored under 8-bit kinds, so a larger index must be turned away before
            // the cast would wrap it onto another kind.
            if (!kind || *kind > 255) return std::nullopt;
            if (const auto t = targets.find(static_cast<std::uint8_t>(*kind)); t != targets.end())
                return std::to_string(t->second);
            // Without a target set, the field shows the present number of units, the same as the
            // Count text.
            return count(role.key);
        }
        case TextKind::CarrierSum:
            // Widened to 64 bits before adding so that the sum cannot wrap.
            return std::to_string(std::uint64_t{carriers} + kindless);
        case TextKind::Carriers:
            return std::to_string(carriers);
        case TextKind::Nothing:
            return "0";
        case TextKind::Kindless:
            return std::to_string(kindless);
        case TextKind::Beds:
            return std::to_string(std::uint64_t{start_beds} + beds);
        case TextKind::BedShares:
            // With 20 start beds and 30 from buildings the Beds text is "50" and this one
            // "(20/30)".
            return "(" + std::to_string(start_beds) + "/" + std::to_string(beds) + ")";
        case TextKind::Good: {
            const auto good = scene.good_index(role.key);
            if (!good) return std::nullopt;
            // Goods are counted under 8-bit indices, so a good above 255 can have no entry; the
            // cast below would otherwise show another good's amount.
            if (*good > 255) return "0";
            const auto g = goods.find(static_cast<std::uint8_t>(*good));
            return std::to_string(g == goods.end() ? 0 : g->second);
        }
    }
    return std::nullopt;
}

// All kinds the key covers, ordered by name rather than by kind number, so `_01` comes before
// `_02` wherever they stand in the table. `find` relies on this when it takes the first kind.
// Kinds above 255 are left out, as they do not fit the result type.
std::vector<std::uint8_t> kinds_of(const MapScene& scene, std::string_view key) {
    const auto& names = scene.names.veskers;
    std::vector<std::uint8_t> out;
    for (std::size_t k = 0; k < names.size() && k <= 255; ++k)
        if (key_names(names[k], key)) out.push_back(static_cast<std::uint8_t>(k));
    std::ranges::stable_sort(out, [&](std::uint8_t a, std::uint8_t b) { return names[a] < names[b]; });
    return out;
}

// The player's units of one kind that can be picked: visible and not in a garrison. Highest id
// first, the order in which `find` steps through them. The pointers lead into `world.veskers` and
// hold only while that container is unchanged.
std::vector<const sim::Vesker*> listed(const sim::World& world, std::uint8_t player, std::uint8_t kind) {
    std::vector<const sim::Vesker*> out;
    for (const sim::Vesker& v : world.veskers)
        if (v.player == player && v.kind == kind && v.visible && !v.task.is<sim::task::Garrison>())
            out.push_back(&v);
    std::ranges::sort(out, [](const sim::Vesker* a, const sim::Vesker* b) { return a->id > b->id; });
    return out;
}

std::optional<Found> find(const MapScene& scene, std::uint8_t player, std::string_view key, Scope scope,
                          const Place& place, std::span<const std::uint32_t> marked) {
    const sim::World& world = scene.world;
    const std::vector<std::uint8_t> kinds = kinds_of(scene, key);
    // An unknown key gives an empty result, not nullopt.
    if (kinds.empty()) return Found{};
    switch (scope) {
        case Scope::One: {
            const std::uint8_t first = kinds.front();
            // With exactly one unit of the first kind marked, the search goes on to the next lower
            // id. For ids 9, 5 and 2, repeated presses give 9, 5, 2 and then 9 again, because
            // nothing is below 2 and the code falls through to the general case.
            if (marked.size() == 1) {
                const sim::Vesker* m = world.vesker(marked.front());
                if (m != nullptr && m->player == player && m->kind == first)
                    for (const sim::Vesker* v : listed(world, player, first))
                        if (v->id < m->id) return Found{{v->id}, v->pos};
            }
            // Starts afresh with the highest id of the first kind, and turns to later kinds only
            // when the earlier ones have no unit to offer.
            for (const std::uint8_t kind : kinds) {
                const auto list = listed(world, player, kind);
                if (!list.empty()) return Found{{list.front()->id}, list.front()->pos};
            }
            return std::nullopt;
        }
        case Scope::Screen: {
            // One pass over the veskers with a table of the wanted kinds.
            std::array<bool, 256> wanted{};
            const sim::Rules& rules = *world.rules;
            const auto military = [&](std::uint8_t k) {
                return rules.vesker_class[k] >= 1 && rules.vesker_class[k] <= 6;
            };
            // If the first kind is in class 1 to 6, the units of all those classes are wanted, not
            // just the chosen key. Otherwise only the first kind is taken, even if the key covers
            // more.
            if (military(kinds.front())) {
                for (std::size_t k = 0; k < wanted.size(); ++k)
                    wanted[k] = military(static_cast<std::uint8_t>(k));
            } else {
                wanted[kinds.front()] = true;
            }
            Found out;
            for (const sim::Vesker& v : world.veskers) {
                if (v.player != player || !wanted[v.kind] || !v.visible || v.task.is<sim::task::Garrison>())
                    continue;
                // Cell to map pixels: each row shifts half a cell to the left. Cell (10, 4) gives
                // sx = (10 - 2) * 24 = 192 and sy = 48.
                const float sx = (float(v.pos.x) - float(v.pos.y) * 0.5f) * 24.0f;
                const float sy = float(v.pos.y) * 12.0f;
                // The right and bottom edges are exclusive, so a unit on a border shared by two
                // adjoining areas belongs to one of them only.
                if (place.x0 <= sx && sx < place.x1 && place.y0 <= sy && sy < place.y1)
                    out.ids.push_back(v.id);
            }
            // Sorting comes before the cut, so the lowest ids are kept and the result does not
            // depend on the order of `world.veskers`.
            std::ranges::sort(out.ids);
            if (out.ids.size() > MAX_FOUND) out.ids.resize(MAX_FOUND);
            return out;
        }
        case Scope::Sector: {
            const sim::Grid& grid = world.grid;
            if (!grid.contains(place.cell.x, place.cell.y)) return Found{};
            const std::vector<std::uint32_t>& sectors = world.sectors_now();
            const std::size_t cell = grid.index(place.cell);
            const std::uint32_t sector = cell < sectors.size() ? sectors[cell] : NO_SECTOR;
            // Without a sector under the place there is nothing to compare with, so the result
            // stays empty.
            if (sector == NO_SECTOR) return Found{};
            const SectorFilter filter{&sectors, sector};
            Found out;
            // Ids follow the kind order and fall within each kind. The focus is the position of
            // the first unit accepted, so it belongs to the first id in the list.
            for (const std::uint8_t kind : kinds)
                for (const sim::Vesker* v : listed(world, player, kind))
                    if (out.ids.size() < MAX_FOUND && in_sector(grid, v->pos, filter)) {
                        if (!out.focus) out.focus = v->pos;
                        out.ids.push_back(v->id);
                    }
            return out;
        }
    }
    return Found{};
}

}  // namespace qx::ui::veskers

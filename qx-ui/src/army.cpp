/*
 * Gives the elements of the army screens their roles, sums up the marked veskers as the counts,
 * mana and spell figures shown there, and picks the priest who casts a spell. The kind and index
 * that `role` hands out are what `figure` looks up in a `View`, so both sides must agree on the
 * numbering. `view` builds that `View` from the scene and asks `casts` about each spell. `caster`
 * works from the marked ids directly and needs no `View`. The scene is only read.
 */
#include "qx/ui/army.hpp"

#include <algorithm>
#include <string_view>
#include <vector>

#include "ids.hpp"
#include "nearest.hpp"

namespace qx::ui::army {

namespace {

// The position here is the index into `View::specialists` and the one `role` derives from the
// element, so reordering the names would move counts to other elements. Index 4 has an element of
// its own, apart from the run of the other counts.
constexpr std::array<std::string_view, 5> SPECIALISTS{"VESKER_GARDENER", "VESKER_GEOLOGIST",
                                                      "VESKER_SABOTEUR", "VESKER_PIONEER", "VESKER_THIEF"};
// As with the specialists, the position is both the slot in `View::soldiers` and the offset from
// `SOLDIER_COUNT_FIRST`.
constexpr std::array<std::string_view, 10> SOLDIER_SLOTS{
    "VESKER_SWORDSMAN_01", "VESKER_SWORDSMAN_02", "VESKER_SWORDSMAN_03", "VESKER_BOWMAN_01",
    "VESKER_BOWMAN_02",    "VESKER_BOWMAN_03",    "VESKER_MEDIC_01",     "VESKER_MEDIC_02",
    "VESKER_MEDIC_03",     "VESKER_SQUADLEADER"};

// The world never prices a spell above this (its cost is a 16-bit field).
constexpr std::uint64_t MAX_COST = 0xFFFF;

template <std::size_t N>
std::optional<std::size_t> slot_of(const std::array<std::string_view, N>& names, std::string_view name) {
    for (std::size_t i = 0; i < N; ++i)
        if (names[i] == name) return i;
    return std::nullopt;
}

}  // namespace

std::optional<Role> role(std::size_t screen, std::uint16_t control) {
    const auto at = [](int r, int value = 0) {
        return Role{static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(value)};
    };
    const int c = control;
    namespace e = element;
    switch (screen) {
        case screen::ARMY_SPECIALISTS:
            if (c == e::SPECIALISTS_TITLE) return at(army_role::SPECIALISTS_TITLE);
            if (c >= e::SPECIALIST_COUNT_FIRST && c <= e::SPECIALIST_COUNT_LAST)
                return at(army_role::SPECIALISTS, c - e::SPECIALIST_COUNT_FIRST);
            if (c == e::SPECIALIST_COUNT_FIFTH) return at(army_role::SPECIALISTS, 4);
            if ((c >= e::SPECIALISTS_HIDDEN_FIRST && c <= e::SPECIALISTS_HIDDEN_LAST) ||
                c == e::SPECIALISTS_HIDDEN)
                return at(army_role::NEVER_SHOWN);
            if (c == e::SPECIALISTS_MOVES) return at(army_role::MOVES_WINDOW);
            if (c == e::SPECIALISTS_CONVERT) return at(army_role::CONVERT);
            break;
        case screen::ARMY:
            if (c == e::ARMY_TITLE) return at(army_role::ARMY_TITLE);
            if (c >= e::SOLDIER_COUNT_FIRST && c <= e::SOLDIER_COUNT_LAST)
                return at(army_role::SOLDIERS, c - e::SOLDIER_COUNT_FIRST);
            // Tested ahead of the hidden elements, so it would keep its own role even if their
            // range covered it.
            if (c == e::ARMY_STRENGTH_SECOND) return at(army_role::STRENGTH_SECOND);
            if ((c >= e::ARMY_HIDDEN_FIRST && c <= e::ARMY_HIDDEN_LAST) || c == e::ARMY_HIDDEN)
                return at(army_role::NEVER_SHOWN);
            if (c == e::ARMY_PICK) return at(army_role::PICK);
            if (c == e::ARMY_HOLD) return at(army_role::HOLD);
            if (c == e::ARMY_MOVES_BUTTON) return at(army_role::MOVES_WINDOW);
            if (c == e::ARMY_PRIESTS) return at(army_role::PRIESTS);
            if (c == e::ARMY_SPELLS_BUTTON) return at(army_role::SPELLS_WINDOW);
            if (c == e::ARMY_STRENGTH) return at(army_role::STRENGTH);
            if (c == e::ARMY_MANA) return at(army_role::MANA);
            break;
        case screen::ARMY_MOVES:
            // Groups count from 1.
            if (c >= e::GROUP_FIRST && c <= e::GROUP_LAST)
                return at(army_role::GROUP, c - e::GROUP_FIRST + 1);
            break;
        case screen::ARMY_SPELLS:
            if (c >= e::SPELL_BUTTON_FIRST && c <= e::SPELL_BUTTON_LAST)
                return at(army_role::SPELL, c - e::SPELL_BUTTON_FIRST);
            if (c >= e::SPELL_COST_FIRST && c <= e::SPELL_COST_LAST)
                return at(army_role::SPELL_COST, c - e::SPELL_COST_FIRST);
            if (c >= e::SPELL_CASTS_FIRST && c <= e::SPELL_CASTS_LAST)
                return at(army_role::SPELL_CASTS, c - e::SPELL_CASTS_FIRST);
            break;
        default:
            break;
    }
    return std::nullopt;
}

// Plays the casts through one by one: pay the price, raise it, repeat until the mana falls short
// or `MAX_CASTS` is reached. With mana 100, cost and base 10, an increase of 10 and a maximum
// increase of 50, the prices run 10, 11, 12, 13, 14, 15, 15; the 10 mana left buy no eighth cast,
// so the result is 7 if `MAX_CASTS` allows it.
std::uint32_t casts(const data::Magic& magic, std::uint32_t mana, std::uint32_t cost, std::int32_t base) {
    // Computed in 64 bits: the configured factors are any 32-bit numbers, which would wrap 32-bit products.
    const std::uint64_t b = static_cast<std::uint64_t>(std::clamp<std::int64_t>(base, 1, 1000));
    const std::uint64_t rise = static_cast<std::uint64_t>(std::max(magic.spell_cost_max_increase, 0));
    const std::uint64_t cap = std::min(b * (rise + 100) / 100, MAX_COST);
    // The percentage becomes 256ths, rounded down: 10 gives 25, 25 gives 64. A negative setting
    // counts as 0.
    const std::uint64_t step = static_cast<std::uint64_t>(std::max(magic.spell_cost_increase, 0)) * 256 / 100;
    std::uint64_t m = mana, v = cost;
    std::uint32_t count = 0;
    while (count < MAX_CASTS && m >= v) {
        m -= v;
        ++count;
        // The price grows by at least 1, since for small prices the division rounds to 0: 10 * 25
        // / 256 is 0, yet the next price is 11. Only the cap stops the growth.
        v += std::max<std::uint64_t>(v * step / 256, 1);
        v = std::min(v, cap);
    }
    return count;
}

// None when the marks hold neither military nor one of the five specialists, or when the player
// has no entry in the world. Ids that name no vesker, another player's or an invisible one are
// passed over.
std::optional<View> view(const render::scene::MapScene& scene, std::uint8_t player,
                         std::span<const std::uint32_t> marked) {
    const sim::World& world = scene.world;
    const sim::Rules& rules = *world.rules;
    const auto& names = scene.names.veskers;

    // Each marked id once, looked up by id rather than by a scan of the world per id.
    std::vector<std::uint32_t> ids(marked.begin(), marked.end());
    // `unique` drops only neighbouring duplicates, hence the sort; an id marked twice would
    // otherwise count twice. The order of the marks is lost, which does not matter to sums.
    std::ranges::sort(ids);
    const auto [tail, end] = std::ranges::unique(ids);
    ids.erase(tail, end);

    View out;
    bool military = false;
    for (const std::uint32_t id : ids) {
        const sim::Vesker* v = world.vesker(id);
        if (v == nullptr || v->player != player || !v->visible) continue;
        // A kind without a name gets the empty text, which matches no slot in either table.
        const std::string_view name = v->kind < names.size() ? std::string_view(names[v->kind]) : "";
        if (const auto s = slot_of(SPECIALISTS, name)) ++out.specialists[*s];
        if (v->kind == rules.priest_kind) {
            ++out.priests;
            military = true;
        } else if (const auto s = slot_of(SOLDIER_SLOTS, name)) {
            ++out.soldiers[*s];
            // A soldier kind without a slot of its own still makes the selection military, though
            // no count shows it.
            military = true;
        } else if (rules.soldier[v->kind]) {
            military = true;
        }
    }
    // Military wins over specialists in a mixed selection: two pioneers and a swordsman give
    // variant 0, one soldier and no specialists.
    if (military) {
        out.variant = 0;
        out.specialists = {};
    } else {
        if (std::ranges::all_of(out.specialists, [](std::uint32_t n) { return n == 0; })) return std::nullopt;
        out.variant = 1;
    }
    if (player >= world.players.size()) return std::nullopt;
    const sim::Player& p = world.players[player];
    out.mana = p.mana;
    const data::Magic& magic = rules.magic;
    for (std::uint8_t i = 0; i < SPELLS; ++i) {
        out.costs[i] = world.spell_cost(player, i);
        // The count starts from the world's present price, while the race's configured cost is the
        // base from which the cap is worked out.
        out.casts[i] = casts(magic, out.mana, out.costs[i], magic.race(p.race).costs[i]);
        // Spells 0, 1 and 3 are open to every race, the others to races 0, 2 and 4. Costs and
        // casts are filled in regardless; `figure` holds back those of unusable spells.
        out.usable[i] = i == 0 || i == 1 || i == 3 || p.race == 0 || p.race == 2 || p.race == 4;
    }
    return out;
}

// None means the role has no number to show: another kind of role, an index past the end, or an
// unusable spell. A count of zero is still returned as 0.
std::optional<std::uint32_t> figure(const View& view, std::uint16_t kind, std::uint16_t index) {
    switch (kind) {
        case army_role::SOLDIERS:
            if (index < view.soldiers.size()) return view.soldiers[index];
            break;
        case army_role::PRIESTS:
            return view.priests;
        case army_role::MANA:
            return view.mana;
        case army_role::SPECIALISTS:
            if (index < view.specialists.size()) return view.specialists[index];
            break;
        case army_role::SPELL_COST:
        case army_role::SPELL_CASTS:
            if (index < SPELLS && view.usable[index])
                return kind == army_role::SPELL_COST ? view.costs[index] : view.casts[index];
            break;
        default:
            break;
    }
    return std::nullopt;
}

// The nearest of the player's visible marked priests whose distance to the cell is within the
// spell's range; none when no priest reaches it.
std::optional<std::uint32_t> caster(const render::scene::MapScene& scene, std::uint8_t player,
                                    std::span<const std::uint32_t> marked, std::uint8_t spell,
                                    std::uint16_t x, std::uint16_t y) {
    const sim::World& world = scene.world;
    if (player >= world.players.size()) return std::nullopt;
    // A scene without compiled tables reads the magic file's defaults.
    static const data::Magic DEFAULTS;
    const data::Magic& magic = scene.tables ? scene.tables->magic : DEFAULTS;
    const std::uint32_t range = sim::spell_range(magic, world.players[player].race, spell);

    detail::Nearest nearest;
    for (const std::uint32_t id : marked) {
        const sim::Vesker* v = world.vesker(id);
        if (!v || v->player != player || !v->visible || v->kind != world.rules->priest_kind) continue;
        const std::uint32_t d = sim::grid::distance(v->pos.x, v->pos.y, x, y);
        // The limit is inclusive: with a range of 5, a priest 5 away can cast and one 6 away
        // cannot.
        if (d <= range) nearest.offer(d, id);
    }
    return nearest.id();
}

}  // namespace qx::ui::army

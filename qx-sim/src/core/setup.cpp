/*
 * Builds the opening state of a World from a map file, a rule set and the seats of a game.
 * World::from_setup runs numbered steps in a fixed order, since later ones read layers and lists
 * that earlier ones fill: players need the rules, kits need the players, and free spots need the
 * blocked cells. kit_records turns seat kits into the same kind of records the map holds, so both
 * go through the same placing code, and place_kits later moves kit veskers off the start cell.
 * Failures to read the map come back as a WorldError, while single records that don't fit are
 * skipped and counted. enable_computers isn't called during setup and works on a world that
 * already has its players.
 */
#include <algorithm>

#include <fmt/format.h>

#include "qx/sim/core/disk.hpp"
#include "qx/sim/core/setup.hpp"
#include "qx/sim/world.hpp"

namespace qx::sim {

// The cast to the variant base lets std::visit work on a class derived from std::variant. The last
// branch has no type test, so it takes whatever alternative isn't named above it; a new
// alternative needs its own branch before it.
std::string WorldError::to_string() const {
    return std::visit(
        [](const auto& e) -> std::string {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, world_error::Map>)
                return fmt::format("map: {}", e.error.to_string());
            else if constexpr (std::is_same_v<T, world_error::NoLandscape>)
                return "map has no landscape";
            else if constexpr (std::is_same_v<T, world_error::TooLarge>)
                return fmt::format("map size {} is above the limit of {} cells per side", e.size,
                                   MAX_MAP_SIZE);
            else if constexpr (std::is_same_v<T, world_error::ShortLandscape>)
                return fmt::format("map landscape holds {} of {} cells, less than {}%", e.held, e.cells,
                                   MIN_LANDSCAPE_PERCENT);
            else
                return fmt::format("map has {} players, at most {} are possible", e.count, MAX_PLAYERS);
        },
        static_cast<const variant&>(*this));
}

namespace {

WorldError map_error(formats::Error e) {
    return world_error::Map{std::move(e)};
}

// The first cell of the spiral around `start` (from its second entry on) where goods or a vesker may be put.
template <class Extra>
std::optional<Pos> free_kit_spot(const World& w, Pos start, std::span<const spiral::Step> steps,
                                 Extra&& extra) {
    for (std::size_t s = 1; s < steps.size(); ++s) {
        // Sums are made in signed 64 bits so that a step past the left or top edge stays negative
        // and fails the grid test. With start.x 0 and dx -1, a 16-bit sum would wrap to 65535.
        const std::int64_t x = std::int64_t{start.x} + steps[s].dx;
        const std::int64_t y = std::int64_t{start.y} + steps[s].dy;
        if (!w.grid.contains(x, y)) continue;
        const Pos p{static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y)};
        const std::size_t i = w.grid.index(p);
        if (w.blocked[i] || w.core[i] || w.footprint[i] || w.grid.ground[i] <= 8) continue;
        if (std::any_of(w.stacks.begin(), w.stacks.end(), [&](const Stack& st) { return st.pos == p; }))
            continue;
        // The caller's own test runs last because it may walk a whole list, as the vesker test in
        // place_kits does.
        if (!extra(p)) continue;
        return p;
    }
    return std::nullopt;
}

}  // namespace

// The first error ends the setup and the half-built world is dropped, so a caller gets either a
// complete World or none.
std::expected<World, WorldError> World::from_setup(const formats::MapFile& map, SharedRules rules,
                                                   std::uint8_t fallback_race, const Setup& setup) {
    World w;
    if (rules) w.rules = std::move(rules);
    // Bound only after the rules were moved in. It refers to the object w.rules holds, so w.rules
    // must not be replaced during the rest of the setup.
    const Rules& tables = *w.rules;

    // 1. Grid.
    auto info = map.general_info();
    if (!info) return std::unexpected(map_error(info.error()));
    // The limit is tested before the size is cut to 16 bits and before any layer is allocated from
    // it.
    if (info->size > MAX_MAP_SIZE) return std::unexpected(WorldError{world_error::TooLarge{info->size}});
    const auto size = static_cast<std::uint16_t>(info->size);
    const formats::Chunk* land_chunk = map.chunk(formats::ChunkKind::LANDSCAPE);
    if (!land_chunk) return std::unexpected(WorldError{world_error::NoLandscape{}});
    auto landscape = map.read(*land_chunk);
    if (!landscape) return std::unexpected(map_error(landscape.error()));
    const std::size_t map_cells = std::size_t{size} * size;
    // Four bytes make a cell, and a trailing part of one is dropped: 403 bytes hold 100 cells.
    // Multiplying both sides avoids a rounded percentage, and a map exactly at the minimum passes.
    if (const std::size_t held = landscape->size() / 4; held * 100 < map_cells * MIN_LANDSCAPE_PERCENT)
        return std::unexpected(WorldError{world_error::ShortLandscape{held, map_cells}});
    std::vector<std::uint8_t> objects;
    // A map without an objects chunk is accepted and gives an empty list, but a chunk that is
    // there and can't be read is an error.
    if (const formats::Chunk* object_chunk = map.chunk(formats::ChunkKind::OBJECTS)) {
        auto read = map.read(*object_chunk);
        if (!read) return std::unexpected(map_error(read.error()));
        objects = std::move(*read);
    }
    w.grid = Grid::from_chunks(size, *landscape, objects);
    const std::size_t cells = w.grid.cells();

    // 2. Players.
    auto map_players = map.players();
    if (!map_players) return std::unexpected(map_error(map_players.error()));
    if (map_players->size() > MAX_PLAYERS)
        return std::unexpected(WorldError{world_error::TooManyPlayers{map_players->size()}});
    const auto& seats = setup.players;
    for (std::size_t i = 0; i < map_players->size(); ++i) {
        const formats::MapPlayer& mp = (*map_players)[i];
        // Seats belong to map players by index. Map players past the last seat get defaults, and
        // seats past the last map player are ignored.
        const PlayerSetup* seat = i < seats.size() ? &seats[i] : nullptr;
        Player p;
        if (seat && seat->race)
            p.race = *seat->race;
        else if (mp.tribe <= 4)
            p.race = static_cast<std::uint8_t>(mp.tribe);
        else
            p.race = fallback_race;
        // A seat may take the start of another map player. An index outside the map's players
        // falls back to the player's own start.
        const formats::MapPlayer& start =
            seat && seat->start && *seat->start < map_players->size() ? (*map_players)[*seat->start] : mp;
        p.start = {static_cast<std::uint16_t>(start.x), static_cast<std::uint16_t>(start.y)};
        // Without a seat, each player gets a team number of its own, from 1 up.
        p.team = seat ? seat->team : static_cast<std::uint8_t>(i + 1);
        p.ai = seat ? seat->ai : std::nullopt;
        p.closed = seat ? seat->closed : setup.mode != GameMode::None;
        p.orders = Orders::make(tables, p.race);
        w.players.push_back(std::move(p));
    }
    const std::size_t player_count = w.players.size();

    // 3. Layers, counters and generators.
    w.footprint.assign(cells, false);
    w.core.assign(cells, false);
    w.claimed.assign(cells, false);
    w.explored.assign(cells, 0);
    w.seen.assign(cells, 0);
    w.wear.assign(cells, 0);
    w.territory.assign(cells, NOBODY);
    w.growth.assign(cells, 0);
    w.dark.assign(cells, false);
    // The flag is the third byte of a cell's four, so cell 2 reads byte 10. The landscape may be
    // shorter than the map, hence the bounds test; cells it doesn't hold stay not dark.
    for (std::size_t i = 0; i < cells; ++i) {
        const std::size_t flag = 4 * i + 2;
        w.dark[i] = flag < landscape->size() && ((*landscape)[flag] & 0x40) != 0 && w.grid.ground[i] > 7;
    }
    w.regions_dirty = true;
    w.next_id = 1;
    const std::uint32_t checksum = map.checksum();
    // The state depends only on the map's checksum and size, so the same map starts from the same
    // random state. The size fills the upper 32 bits, and the maximum keeps the state from being
    // 0.
    w.rng.state = std::max<std::uint64_t>(1, std::uint64_t{checksum} | (std::uint64_t{size} << 32));
    w.script_rng = checksum ^ 0x5EED;
    w.fliers = Fliers{.rng = FLIER_SEED};
    w.economy = setup.economy;
    w.mode = setup.mode;
    // Capped at 2, with 1 when the setup names none; enable_computers derives its level from this
    // value.
    w.difficulty = setup.difficulty ? std::min<std::uint8_t>(*setup.difficulty, 2) : 1;
    w.history = History::make();

    // 4. Presence.
    auto placed_veskers = map.veskers();
    if (!placed_veskers) return std::unexpected(map_error(placed_veskers.error()));
    auto placed_buildings = map.buildings();
    if (!placed_buildings) return std::unexpected(map_error(placed_buildings.error()));
    std::vector<bool> present(player_count, false);
    // Map records number players from 1, so 0 and numbers above the player count mark nobody.
    const auto mark = [&](std::uint8_t number) {
        if (number >= 1 && number <= player_count) present[number - 1u] = true;
    };
    for (const auto& v : *placed_veskers)
        mark(v.player);
    for (const auto& b : *placed_buildings)
        mark(b.player);

    // 5. Kits.
    const KitRecords kits = w.kit_records(seats, present);

    // 6. Veskers, map records first. Records off the map are left out like bad kinds and players.
    auto again = map.veskers();
    if (!again) return std::unexpected(map_error(again.error()));
    // Ids of kit veskers only; place_kits moves these and leaves the map's veskers where the map
    // put them.
    std::vector<std::uint32_t> kit_ids;
    const auto add_placed = [&](const formats::MapVesker& r, bool from_kit) {
        // All tests come before the player number is lowered by one, as a 0 would otherwise wrap
        // to 255.
        if (r.kind > 199 || r.player < 1 || r.player > player_count || !w.grid.contains(r.x, r.y)) {
            ++w.skipped;
            return;
        }
        const std::uint32_t id = w.add_vesker(r.kind, static_cast<std::uint8_t>(r.player - 1), r.x, r.y);
        if (from_kit) kit_ids.push_back(id);
    };
    for (const auto& r : *again)
        add_placed(r, false);
    for (const auto& r : kits.veskers)
        add_placed(r, true);

    // 7. Buildings.
    const auto add_building = [&](const formats::MapBuilding& r) {
        if (r.player < 1 || r.player > player_count || !w.grid.contains(r.x, r.y)) {
            ++w.skipped;
            return;
        }
        Building b;
        b.id = w.new_id();
        b.kind = r.kind;
        b.player = static_cast<std::uint8_t>(r.player - 1);
        // Race, kind and player are set first because the patches, piles, hit points and residents
        // below are looked up from them.
        b.race = w.players[b.player].race;
        b.pos = {r.x, r.y};
        b.done = true;
        b.patches = w.patches_for(b.player, b.kind);
        b.piles = w.piles_for(b);
        b.hp = tables.building_hp(b.race, b.kind).value_or(255);
        b.residents = tables.start_residents(b.race, b.kind);
        b.mine_runs = 10;
        b.animals = 1;
        b.recruit_cursor = 2;
        w.buildings.push_back(std::move(b));
        // Takes the index of the building just added, so it must follow the push_back.
        w.station_map_garrison(w.buildings.size() - 1, r.garrison);
    };
    for (const auto& r : *placed_buildings)
        add_building(r);
    for (const auto& r : kits.buildings)
        add_building(r);

    // 8. Start beds.
    const std::uint8_t carrier = tables.carrier_kind;
    // Rounds the carriers up to full tens and adds ten more: 0 gives 10, 1 to 10 give 20, 11 gives
    // 30. It must run before start_professions, which turns every second carrier into another kind
    // and would shrink the count.
    for (std::size_t p = 0; p < player_count; ++p) {
        const auto count = static_cast<std::uint32_t>(
            std::count_if(w.veskers.begin(), w.veskers.end(),
                          [&](const Vesker& v) { return v.player == p && v.kind == carrier; }));
        w.players[p].start_beds = 10 * ((count + 9) / 10) + 10;
    }

    // 9, 10.
    w.keep_map_garrisons();
    w.start_professions();
    w.init_territory();
    w.update_fog();

    // 11. Stacks; those off the map are left out and counted.
    auto placed_stacks = map.stacks();
    if (!placed_stacks) return std::unexpected(map_error(placed_stacks.error()));
    for (const auto& r : *placed_stacks) {
        if (!w.grid.contains(r.x, r.y)) {
            ++w.skipped;
            continue;
        }
        Stack s;
        s.id = w.new_id();
        s.pos = {r.x, r.y};
        s.good = r.good;
        s.amount = r.amount;
        s.owner = w.stack_owner(r.x, r.y);
        w.stacks.push_back(s);
    }

    // 12, 13.
    w.blocked = w.compute_blocked(tables);
    w.leave_cores();
    w.place_kits(kits.goods, kit_ids);

    // 14. No-build counts.
    w.no_build.assign(cells, 0);
    for (std::uint16_t y = 0; y < size; ++y) {
        for (std::uint16_t x = 0; x < size; ++x) {
            const std::uint8_t r = tables.no_build_radius(w.grid.object[w.grid.index(x, y)]);
            if (r == 0) continue;
            world::for_each_in_disk(size, x, y, r, [&](Pos p) { ++w.no_build[w.grid.index(p)]; });
        }
    }

    // 15, 16.
    w.water_info = w.compute_water_info();
    w.update_regions();
    for (std::size_t i = 0; i < cells; ++i)
        w.wear[i] = w.grid.ground[i] == 29 ? 15 : 0;

    // 17, 18.
    w.spawn_animals();
    w.spawn_fliers(tables.flier_count);
    // The waits are drawn from the world's generator in list order, after the spawning calls, so
    // changing that order changes the waits a given map starts with.
    for (Vesker& v : w.veskers.all())
        v.wait = static_cast<std::uint16_t>(w.rng.below(60));
    return w;
}

// Only builds records and changes nothing in the world. A player the map already gave a vesker or
// building gets no kit at all. Kit entries are read by sort: 0 is a building, 1 a good, 2 a
// vesker.
KitRecords World::kit_records(std::span<const PlayerSetup> seats, const std::vector<bool>& present) const {
    KitRecords out;
    const Rules& tables = *rules;
    const std::uint8_t soldier = tables.garrison_kinds[0];
    for (std::size_t j = 0; j < seats.size() && j < players.size(); ++j) {
        const PlayerSetup& seat = seats[j];
        if ((j < present.size() && present[j]) || seat.kit.empty()) continue;
        const Player& player = players[j];
        const auto number = static_cast<std::uint8_t>(j + 1);
        const bool has_soldier = std::any_of(seat.kit.begin(), seat.kit.end(), [&](const Kit& k) {
            return k.sort == 2 && k.item == soldier && k.count > 0;
        });
        bool stationed = false;
        for (const Kit& k : seat.kit) {
            if (k.sort != 0) continue;
            formats::MapBuilding b;
            b.x = player.start.x;
            b.y = player.start.y;
            b.kind = k.item;
            b.player = number;
            b.garrison[0] = 1;
            // The first building with room for a soldier gets one, and only when the kit holds a
            // soldier to take it from.
            if (has_soldier && !stationed && tables.soldier_places(player.race, k.item) > 0) {
                b.garrison[1] = 1;
                stationed = true;
            }
            out.buildings.push_back(b);
        }
        // Goods carry the player's index from 0, unlike the building and vesker records, which
        // count from 1 as the map does.
        for (const Kit& k : seat.kit)
            if (k.sort == 1) out.goods.push_back({static_cast<std::uint8_t>(j), k.item, k.count});
        // The stationed soldier comes out of the kit's count, so it isn't placed twice: 3 soldiers
        // and one fitting building give 1 in the garrison and 2 records. The flag is cleared after
        // the first entry that can pay, so just one is taken however many soldier entries there
        // are.
        bool one_fewer = stationed;
        for (const Kit& k : seat.kit) {
            if (k.sort != 2) continue;
            std::uint32_t count = k.count;
            if (one_fewer && k.item == soldier && count > 0) {
                --count;
                one_fewer = false;
            }
            for (std::uint32_t n = 0; n < count; ++n)
                out.veskers.push_back({player.start.x, player.start.y, k.item, number});
        }
    }
    return out;
}

// Needs the blocked, core and footprint layers filled. Goods are laid first, so the veskers then
// avoid their cells too.
void World::place_kits(std::span<const KitGood> goods, std::span<const std::uint32_t> kit_veskers) {
    const auto steps = spiral_in_force();
    for (const KitGood& g : goods) {
        if (g.player >= players.size()) continue;
        const auto spot = free_kit_spot(*this, players[g.player].start, steps, [](Pos) { return true; });
        if (!spot) continue;
        // Added at once, so the search for the next good sees this stack and picks another cell. A
        // good with no free spot is left out and uses up no id.
        stacks.push_back(Stack{new_id(), g.good, g.amount, *spot, 0, g.player});
    }
    for (const std::uint32_t id : kit_veskers) {
        const auto index = vesker_index(id);
        if (!index) continue;
        const Pos start = players[veskers[*index].player].start;
        // Each vesker moved counts as standing in its new cell for the next search, so kit veskers
        // spread out one to a cell. One that finds no spot stays at the start.
        const auto spot = free_kit_spot(*this, start, steps, [&](Pos p) {
            return std::none_of(veskers.begin(), veskers.end(), [&](const Vesker& v) { return v.pos == p; });
        });
        if (spot) veskers[*index].pos = *spot;
    }
}

// Every second carrier of a player, in list order, becomes the free kind. With 5 carriers the
// second and fourth change, and the carrier target is 5 - 2 = 3.
void World::start_professions() {
    const Rules& tables = *rules;
    const std::uint8_t carrier = tables.carrier_kind;
    for (std::size_t p = 0; p < players.size(); ++p) {
        std::uint32_t count = 0;
        for (Vesker& v : veskers.all()) {
            if (v.player != p || v.kind != carrier) continue;
            ++count;
            if (count % 2 == 0) v.kind = tables.free_kind;
        }
        std::vector<std::pair<std::uint8_t, std::uint32_t>> targets{
            {carrier, count - count / 2}, {tables.digger_kind, 2}, {tables.builder_kind, 2}};
        // Orders the targets by kind number, and by amount where two kinds are equal.
        std::stable_sort(targets.begin(), targets.end());
        players[p].targets = std::move(targets);
    }
}

// Difficulty 0, 1 or 2 gives level 1, 2 or 3, and the cap holds for anything higher. The local
// player, closed seats and players that already have a level are left as they are, so a second
// call changes nothing for those set by the first.
void World::enable_computers() {
    const auto level = static_cast<std::uint8_t>(std::min(difficulty + 1, 3));
    for (std::size_t slot = 0; slot < players.size(); ++slot) {
        Player& p = players[slot];
        if (slot == local_player || p.ai || p.closed) continue;
        p.ai = level;
    }
}

}  // namespace qx::sim

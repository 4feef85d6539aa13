#pragma once

// The World: the whole deterministic state of one running game. Its rules are methods, declared below under
// one heading per domain folder (core/, movement/, economy/, ...) in the order of the folders, in groups
// named after their source file. The fields' saved order, which the codecs read, is declared apart in
// core/world_record.hpp.
//
// One rule for all of qx-sim: hold an index or id, never a reference, across any call that may add or remove
// entities; additions and removals during a pass go through the world's deferred queue. A table grows and
// shrinks under such a call, so a held reference would dangle and a held index would name another entity:
// after the call, look the entity up again by its index (the pass's own tables do not move while the queue
// holds their changes) or by its id (core/entity_queue.hpp).

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "qx/sim/core/command.hpp"
#include "qx/sim/core/domain.hpp"
#include "qx/sim/core/entities.hpp"
#include "qx/sim/core/entity_queue.hpp"
#include "qx/sim/core/grid.hpp"
#include "qx/sim/core/id_index.hpp"
#include "qx/sim/core/rng.hpp"
#include "qx/sim/core/rules.hpp"
#include "qx/sim/core/spiral.hpp"
#include "qx/sim/core/stack_table.hpp"
#include "qx/sim/core/territory.hpp"
#include "qx/sim/core/vesker_table.hpp"
#include "qx/sim/economy/foot_memo.hpp"
#include "qx/sim/military/combat.hpp"
#include "qx/sim/movement/crowd.hpp"
#include "qx/sim/movement/path.hpp"
#include "qx/sim/movement/reach.hpp"
#include "qx/sim/script/area_index.hpp"
#include "qx/sim/script/script.hpp"
#include "qx/sim/transport/founding.hpp"

namespace qx::data::rules {
struct Rules;
}

namespace qx::formats {
struct MapFile;
}

namespace qx::sim {

struct SaveError;  // save.hpp
struct Setup;
struct PlayerSetup;
struct KitGood;
struct KitRecords;
struct WorldError;

inline constexpr std::uint8_t NOBODY = 255;
inline constexpr std::uint32_t NO_REGION = 0xFFFFFFFF;

struct World {
    grid::Grid grid{};
    std::vector<Player> players{};
    VeskerTable veskers{};
    std::vector<Building> buildings{};
    StackTable stacks{};
    std::vector<Animal> animals{};
    std::vector<Vehicle> vehicles{};
    std::vector<std::pair<std::uint8_t, grid::Pos>> animal_spawns{};
    std::uint64_t respawn_cursor = 0;
    std::uint64_t tick = 0;
    Rng rng{};
    std::vector<bool> blocked{};
    std::vector<std::uint16_t> no_build{};
    std::vector<bool> footprint{};
    std::vector<bool> core{};
    std::vector<std::uint32_t> regions{};
    bool regions_dirty = true;
    std::uint32_t region_count = 0;
    std::vector<bool> claimed{};
    std::vector<std::uint8_t> territory{};
    std::uint32_t territory_version = 0;
    std::vector<std::uint8_t> explored{};
    std::vector<std::uint8_t> seen{};
    std::uint32_t fog_version = 0;
    std::vector<std::uint16_t> growth{};
    std::vector<std::uint32_t> growing{};
    std::uint32_t object_version = 0;
    std::uint32_t height_version = 0;
    std::vector<std::uint8_t> wear{};
    std::pair<std::uint16_t, std::uint16_t> wear_cursor{};
    std::uint32_t ground_version = 0;
    std::vector<bool> dark{};
    std::vector<std::tuple<std::uint64_t, grid::Pos, std::uint8_t, std::uint8_t>> terrain_rings{};
    std::vector<std::tuple<std::uint64_t, std::uint32_t, std::int32_t>> spell_blows{};
    std::vector<std::tuple<std::uint64_t, std::uint32_t, std::uint32_t, std::uint8_t>> enslavements{};
    std::vector<std::pair<grid::Pos, std::uint64_t>> herbs{};
    std::vector<std::uint32_t> fast_growth{};
    std::vector<std::tuple<std::uint64_t, grid::Pos, std::uint8_t>> reveals{};
    std::uint32_t dark_version = 0;
    std::vector<std::uint16_t> strength{};
    std::vector<std::uint32_t> dead{};
    UnitGrid units{};
    std::uint32_t next_id = 1;
    std::uint32_t skipped = 0;
    std::vector<bool> ship_blocked{};
    std::vector<std::uint16_t> water_info{};
    std::vector<std::uint32_t> water_regions{};
    crowd::Crowd crowd{};
    std::vector<std::pair<std::uint64_t, Command>> commands{};
    std::vector<Outcome> outcomes{};
    GameMode mode = GameMode::None;
    std::optional<std::pair<std::array<std::uint8_t, 7>, std::uint64_t>> economy{};
    bool game_over = false;
    std::optional<std::uint8_t> winner{};
    std::vector<GameEvent> game_events{};
    std::vector<std::pair<grid::Pos, std::uint64_t>> signs{};
    std::vector<Message> messages{};
    std::vector<std::pair<std::uint16_t, grid::Pos>> sounds{};
    std::vector<Effect> effects{};
    std::vector<Angel> angels{};
    Fliers fliers{};
    std::uint64_t last_blow = 0;
    std::vector<Felled> felled{};
    std::vector<std::pair<grid::Pos, std::uint16_t>> cut{};
    std::vector<std::tuple<std::uint8_t, grid::Pos, std::uint64_t>> attack_notes{};
    std::vector<std::tuple<std::uint8_t, std::uint8_t, std::uint64_t>> tool_notes{};
    std::uint64_t last_net_save = 0;
    History history{};
    std::vector<script::ScriptEvent> script_events{};
    std::vector<script::ScriptUi> script_ui{};
    std::uint32_t script_rng = 0;
    std::uint8_t difficulty = 0;
    std::uint8_t local_player = 0;
    std::vector<std::uint16_t> strength_fixed{};
    std::optional<std::pair<std::uint16_t, std::uint16_t>> end_texts{};
    std::optional<std::uint8_t> explore_check{};
    std::uint8_t hidden_players = 0;
    script::ScriptView script_selection{};
    script::AiSettings ai{};
    std::vector<std::pair<std::uint32_t, grid::Pos>> vanishing{};
    std::vector<Manakopter> manakopters{};
    std::uint32_t last_manakopter = 0;
    std::vector<AiPlayer> ai_players{};
    // Not saved: the shared rule tables, never null (handed to the world again after a save is read), and the
    // save request of an accepted `SaveGame`.
    SharedRules rules = Rules::none();
    // Not saved: the map script's host, shared with every copy of this world; absent while no script runs.
    std::optional<script::ScriptSlot> script{};
    bool save_requested = false;
    // Not saved: every this many ticks (0: never) the caches derived from the tables are checked against a
    // fresh computation, and a difference stops the program (core/cache_check.hpp).
    std::uint32_t cache_check_every = 0;

    // Made and destroyed out of line (world.cpp): with every table inline they are tens of kilobytes of code
    // in each source that holds a world by value.
    World();
    ~World();
    World(const World&);
    World(World&&) noexcept;
    World& operator=(const World&);
    World& operator=(World&&) noexcept;

    // ==== core/: ids, grid, territory, fog, buildings, commands, creation, the tick, statistics ====
    // ---- rules ----
    // The rules' own spiral when they have one, else the built-in spiral.
    std::span<const spiral::Step> spiral_in_force() const;

    // ---- ids and look-ups (world.cpp) ----
    // Takes the next entity id.
    std::uint32_t new_id() { return next_id++; }
    // Binary search of the id-ordered vesker table.
    VeskerSearch find_vesker(std::uint32_t id) const;
    std::optional<std::size_t> vesker_index(std::uint32_t id) const;
    Vesker* vesker(std::uint32_t id);
    const Vesker* vesker(std::uint32_t id) const;
    // Through `building_ids`; a miss there falls back to a binary search of the id-ordered building table,
    // then a scan for a table read out of order.
    std::optional<std::size_t> building_index(std::uint32_t id) const;
    // Not saved: where each building stands in `buildings`, by id; checked on every use and rebuilt when
    // the table has changed under it.
    mutable IdIndex building_ids{};
    Building* building(std::uint32_t id);
    const Building* building(std::uint32_t id) const;
    // Linear scans from the start; the first match wins.
    std::optional<std::size_t> stack_index(std::uint32_t id) const;
    std::optional<StackRef> stack(std::uint32_t id);
    const Stack* stack(std::uint32_t id) const;

    // ---- small shared helpers (world.cpp) ----
    // The player's race; race 0 for a slot that does not exist.
    std::uint8_t race_of(std::uint8_t player) const;
    void message(std::uint8_t player, std::uint16_t text, grid::Pos pos);
    // The length of the animation for the vesker's race; none for a missing animation, race or length, or a
    // stored 0.
    std::optional<std::uint16_t> anim_length_of(const Vesker& v, std::optional<std::uint16_t> anim) const;
    // A one-shot effect at the cell from `start` on, as long as the rules make the kind (30 ticks when they
    // give no length); the end saturates instead of wrapping into the past.
    void show_effect(std::uint16_t kind, std::uint16_t sound, grid::Pos at, std::uint64_t start);
    std::optional<std::uint8_t> growth_stage(std::size_t cell) const;
    void plant(std::uint16_t x, std::uint16_t y, std::uint8_t object, std::uint16_t growth_time);
    bool is_cut(std::uint16_t x, std::uint16_t y) const;

    // ---- grid layers (grid.cpp) ----
    void set_object(std::uint16_t x, std::uint16_t y, std::uint8_t object);
    // The blocked layer of a freshly built world; fills `footprint` and `core` on the way.
    std::vector<bool> compute_blocked(const Rules& tables);
    // Moves idle veskers off building cores.
    void leave_cores();
    // The blocked rule re-evaluated for one cell against the current layers.
    bool blocked_by_rule(std::size_t cell) const;

    // ---- territory (territory.cpp) and fog (fog.cpp) ----
    void init_territory();
    void update_territory(std::uint16_t x, std::uint16_t y);
    void update_territory_spiral(std::uint16_t cx, std::uint16_t cy);
    void update_territory_d2(std::uint16_t cx, std::uint16_t cy);
    void confine_veskers(std::uint8_t player);
    void give_up(std::size_t vesker);
    void stop_at_border(std::size_t vesker);
    bool is_border(std::uint16_t x, std::uint16_t y) const;
    std::vector<std::uint32_t> sectors() const;
    // `sectors` as it stands, kept until the territory changes (`territory_version`).
    const std::vector<std::uint32_t>& sectors_now() const;
    void update_fog();
    void reset_fog();

    // ---- buildings (buildings.cpp) ----
    // The first building in table order whose footprint covers the cell.
    const Building* building_at(std::uint16_t x, std::uint16_t y) const;
    std::vector<Pile> piles_for(const Building& building) const;
    std::vector<PatchState> patches_for(std::uint8_t player, std::uint8_t kind) const;

    // ---- commands (command.cpp) ----
    // Queues a command for the next tick; no checks.
    void submit(Command command);
    // Applies every due command in queue order, logging one outcome each.
    void run_commands();
    ApplyResult apply(Command command);

    // ---- command arms (command_apply_units.cpp, command_apply_vehicles.cpp) ----
    // The player's training target of a trainable kind: cleared to 0, or moved from the current entry (else
    // the units counting toward the kind) within 0..999; the surplus is then dismissed.
    std::expected<void, CommandError> change_target(std::uint8_t player, std::uint8_t kind,
                                                    const TrainChange& change);
    void set_garrison(std::uint32_t building, bool full);
    void release_soldier(std::uint32_t building, bool bowman);
    void release_place(std::uint32_t building, bool coming);
    // The player's current mana cost of the spell (1 for a spell above 7), and its payment.
    std::uint32_t spell_cost(std::uint8_t player, std::uint8_t spell) const;
    void pay_spell(std::uint8_t player, std::uint8_t spell);

    // ---- who is still in the game and who has lost (victory.cpp); the end checks themselves are the tick's
    // rows `game_end_check`, `default_players_lost_check` and `economy_end` ----
    // A finished castle (kinds 50, 51), or a finished fort or tower (46 to 48) with a soldier inside.
    bool has_qualifying_building(std::uint8_t player) const;
    // The slots of the players neither closed nor lost, in slot order.
    std::vector<std::uint8_t> in_game() const;
    // The player is out: a `Lost` event, and all its units die. Unknown, closed or lost players: nothing.
    void player_lost(std::uint8_t player);
    // Every player of another team than the player's loses, in slot order.
    void enemy_players_lost(std::uint8_t player);
    // The player loses when it is in the game without a qualifying building.
    void default_player_lost_check(std::uint8_t player);
    // The scripts' end check: keeps the end screen's texts, then the end check; nothing once the game is
    // over.
    void default_game_end_check(std::optional<std::pair<std::uint16_t, std::uint16_t>> texts);

    // ---- units (world.cpp) ----
    // Adds at once: only outside a pass over the veskers (creation, commands, scripts, tests).
    std::uint32_t add_vesker(std::uint8_t kind, std::uint8_t player, std::uint16_t x, std::uint16_t y);
    // A new vesker with the next id, idle, visible, facing SouthEast, with the first sign of the rules' list
    // as its last sign; add_vesker and queue_add_vesker give it its place.
    Vesker new_vesker(std::uint8_t kind, std::uint8_t player, std::uint16_t x, std::uint16_t y);

    // ---- the deferred entity queue (entity_queue.cpp) ----
    // Not saved: empty between ticks.
    EntityQueue entity_queue{};
    // A vesker that joins the table when the queue is applied; its id is taken now and returned.
    std::uint32_t queue_add_vesker(std::uint8_t kind, std::uint8_t player, std::uint16_t x, std::uint16_t y);
    // A vesker that leaves the table when the queue is applied (a queued one never joins it). What the unit
    // had reserved is the caller's to release first (give_up). Unknown ids are passed over.
    void queue_remove_vesker(std::uint32_t id);
    // Removals first, then additions in queue order; the table stays in id order.
    void apply_entity_queue();

    // ---- creation (setup.cpp, rules_bridge.cpp, water.cpp, wildlife.cpp) ----
    // A new game's world; keeps the rule tables it is given (none: neutral tables). Deterministic in all its
    // inputs.
    static std::expected<World, WorldError> from_setup(const formats::MapFile& map, SharedRules rules,
                                                       std::uint8_t fallback_race, const Setup& setup);
    // The same from the compiled rule tables, turned into the world's own record (rules_bridge.cpp).
    static std::expected<World, WorldError> from_setup(const formats::MapFile& map,
                                                       const data::rules::Rules& rules,
                                                       std::uint8_t fallback_race, const Setup& setup);
    // Computer players for a game start (setup.cpp): every slot but the local one that is neither a
    // computer already nor vacant becomes one, at level min(difficulty + 1, 3).
    void enable_computers();
    KitRecords kit_records(std::span<const PlayerSetup> seats, const std::vector<bool>& present) const;
    void place_kits(std::span<const KitGood> goods, std::span<const std::uint32_t> kit_veskers);
    std::vector<std::uint16_t> compute_water_info() const;
    std::optional<std::array<std::uint8_t, 8>> water_variants(std::uint8_t kind) const;

    // ---- the tick (tick.cpp) ----
    // One tick: the rows of `tick_rows()` in their fixed order. The operations below are those of rows 3
    // to 11; the later rows' are declared after the manakopters.
    void step();
    void tick_regions();
    void tick_buildings();
    // Not saved: the ids in the order of the buildings pass, kept between ticks for its storage.
    std::vector<std::uint32_t> building_order{};
    void tick_dispatch();
    void tick_training();
    void tick_trade();
    void tick_magic();
    void tick_vehicles();
    void tick_founding_calls();
    void tick_cart_calls();

    // ---- statistics (stats.cpp) ----
    // The figures of every player slot at the current tick; changes nothing.
    Sample sample() const;

    // ==== movement/: regions, paths, walking, the arrival hub, sending, formations, groups, routes ====
    // ---- reachability regions (reach.cpp) ----
    // The only writer of `blocked` after creation; keeps `regions` current or marks them dirty.
    void set_blocked(std::size_t cell, bool value);
    // Renumbers the regions when they are dirty.
    void update_regions();
    // The region of the vesker's cell, or of the cell `approach` gives when that cell is blocked.
    std::uint32_t vesker_region(std::size_t vesker) const;
    // The regions from which a unit can serve the cell (a blocked cell: those within distance 4).
    reach::RegionSet handover_regions(std::uint16_t x, std::uint16_t y) const;
    // The node budget of a search from start to within `radius` of goal; none when regions rule it out.
    std::optional<std::uint64_t> search_limit(grid::Pos start, grid::Pos goal, std::uint32_t radius) const;
    // The nearest free cell in the 9 x 9 square around (x, y), the cell itself included.
    std::optional<grid::Pos> approach(std::uint16_t x, std::uint16_t y) const;

    // ---- movement orders (movement.cpp) over the path search (path.cpp) ----
    // Not saved: the path search's reusable scratch arrays (they start empty after a save is read).
    path::PathFinder path_finder{};
    // Not saved: the reroute search's window, reused the same way.
    path::Window reroute_window{};
    // A straight greedy path of at most 64 cells that ignores blocking.
    std::vector<grid::Pos> direct_path(std::uint16_t from_x, std::uint16_t from_y, std::uint16_t to_x,
                                       std::uint16_t to_y) const;
    void move_vesker_direct(std::size_t vesker, std::uint16_t x, std::uint16_t y);
    bool move_vesker(std::size_t vesker, std::uint16_t x, std::uint16_t y);
    bool move_near(std::size_t vesker, std::uint16_t x, std::uint16_t y, std::uint32_t radius);
    // Whether the vesker keeps to its player's land (a confined kind standing on it).
    bool keeps_to_land(std::size_t vesker) const;

    // ---- walking (walk.cpp) ----
    std::optional<grid::Pos> evade(std::size_t vesker, bool crowded);
    bool reroute(std::size_t vesker, std::uint16_t sx, std::uint16_t sy, grid::Dir facing,
                 std::span<const grid::Pos> lead_in);
    // One tick of walking for every vesker, the crowd table rebuilt first.
    void walk_step();
    // Wears the trail under a vesker that has just completed a step.
    void wear_trail(std::size_t vesker);

    // ---- the arrival hub (arrival.cpp) ----
    // What a standing vesker's task does on each tick its path is empty: one arm per task, most of them
    // handing the unit to the domain that owns the work.
    void on_arrival(std::size_t vesker);
    // Not saved: called at the end of each arrival handling with the vesker's index; lets tests act inside
    // the walking pass the way arrival arms do.
    std::function<void(World&, std::size_t)> arrival_probe{};

    // ---- sending units and ordering fighters (sending.cpp) ----
    std::expected<void, CommandError> send(std::uint8_t player, std::span<const std::uint32_t> ids,
                                           std::uint16_t x, std::uint16_t y, bool force);
    bool order_soldier_at(std::size_t vesker, std::uint16_t x, std::uint16_t y, std::uint16_t guard_x,
                          std::uint16_t guard_y);

    // ---- formations (formation.cpp) ----
    // The cells, two apart, over which `count` units sent to (x, y) spread within `region` of the layer;
    // at least one, at most 100.
    std::vector<grid::Pos> formation_places(std::uint16_t size, std::span<const std::uint32_t> layer,
                                            std::uint32_t region, std::uint16_t x, std::uint16_t y,
                                            std::size_t count) const;
    // One cell per vesker index, in the region of the first vesker's cell, the formation repeated.
    std::vector<grid::Pos> vesker_places(std::span<const std::size_t> indices, std::uint16_t x,
                                         std::uint16_t y) const;

    // ---- unit groups (group.cpp) and the orders that build routes (route.cpp) ----
    // Whether the vesker or vehicle id may be a member of one of the player's groups.
    bool member_ok(std::uint8_t player, std::uint32_t id) const;
    // Makes the units the group's new content: at most 100, at most one leader.
    void assign_group(std::uint8_t player, std::uint8_t group, std::span<const std::uint32_t> ids);
    void drop_member(std::uint8_t player, std::uint8_t group, std::uint32_t id);
    // Empty for a player or group number (1 to 10) that does not exist.
    std::span<const std::uint32_t> group_members(std::uint8_t player, std::uint8_t group) const;

    // One cell per vehicle index, in the region of the first vehicle (a ship's in the water regions), the
    // formation repeated.
    std::vector<grid::Pos> vehicle_places(std::span<const std::size_t> indices, std::uint16_t x,
                                          std::uint16_t y);
    // The `Waypoint` and `Queue` commands.
    std::expected<void, CommandError> add_waypoint(std::uint8_t player,
                                                   std::span<const std::uint32_t> vesker_ids,
                                                   std::span<const std::uint32_t> vehicle_ids, grid::Pos to);
    std::expected<void, CommandError> queue_order(std::uint8_t player,
                                                  std::span<const std::uint32_t> vesker_ids,
                                                  std::span<const std::uint32_t> vehicle_ids, grid::Pos to);
    // One step of the vesker's route, as `World::advance_vehicle_route` for vehicles.
    void advance_vesker_route(std::size_t vesker);

    // ==== economy/: carriers, dispatch, stacks, work, ranches, demolition, orders, housing, sites ====
    // Construction sites (construction.cpp): the end of a builder's work cycle; the end of a digger's dig
    // cycle with the plan height of its cell (none outside the plan); a digger's next cell.
    void build_step(std::size_t vesker, std::size_t building);
    void dig_step(std::size_t vesker, std::size_t building, std::optional<std::uint8_t> plan);
    void next_dig_cell(std::size_t vesker, std::uint32_t site);
    // A digger stops: its claimed dig cell is released, it turns idle without animation, and the site of
    // the building (an index; none when it is gone) counts one digger less while it has a site.
    void stop_digging(std::size_t vesker, std::optional<std::size_t> building);

    // Recruiting by tools (recruiting.cpp): a unit fetching its tool arrives.
    void arrive_tool(std::size_t vesker, const task::GetTool& errand);

    // Work programs (work.cpp): a worker reaches its workplace; a worker's tick at work.
    void arrive_work(std::size_t vesker, std::uint32_t building);
    void work_tick(std::size_t vesker, std::uint32_t building);

    // Soldier orders (orders.cpp): a recruit reaches its barracks.
    void arrive_enlist(std::size_t vesker, const task::Enlist& errand);

    // ---- goods stacks (stacks.cpp) ----
    std::uint32_t add_stack(std::uint8_t good, std::uint8_t amount, grid::Pos pos, std::uint8_t owner);
    std::uint8_t stack_owner(std::uint16_t x, std::uint16_t y) const;
    // Cell indices of all goods stacks, ascending.
    std::vector<std::size_t> stack_points() const;
    // Puts goods on the stacks and free cells nearest to (x, y), at most 8 to a stack.
    void drop_goods(std::uint16_t x, std::uint16_t y, std::uint8_t good, std::uint8_t count,
                    std::uint8_t owner);

    // ---- carriers and deliveries (carrier.cpp) ----
    // The nearest source of the good that can serve (x, y): the player's stacks on its own land, then the
    // offering piles of its finished buildings; ties by (distance, owner id, stack before pile, pile index).
    std::optional<std::pair<Source, grid::Pos>> nearest_supply(std::uint8_t player, std::uint8_t good,
                                                               std::uint16_t x, std::uint16_t y) const;
    // Idle, empty-handed units of the kind standing still in one of `regions`; the smallest (distance, id).
    std::optional<std::size_t> nearest_idle(std::uint8_t player, std::uint8_t kind, std::uint16_t x,
                                            std::uint16_t y) const;
    std::optional<std::size_t> nearest_idle_in(std::uint8_t player, std::uint8_t kind, std::uint16_t x,
                                               std::uint16_t y, const reach::RegionSet& within) const;
    // The same over visible carriers and free units.
    std::optional<std::size_t> nearest_transporter_in(std::uint8_t player, std::uint16_t x, std::uint16_t y,
                                                      const reach::RegionSet& within) const;
    // Sends the nearest transporter that can walk to the source; on a failed walk the destination's building
    // waits 60 ticks.
    bool send_carrier(std::uint8_t player, const Source& src, const Dest& dst, std::uint8_t good);
    // One promised pickup at the source counted, or released.
    void reserve(const Source& src);
    void release_pickup(const Source& src);
    // One promised delivery at the destination released (a pile's counter or the site's `incoming`).
    void release_delivery(const Dest& dst);
    // Releases one promised pickup and takes one unit; false when the source is gone or empty.
    bool take(const Source& src);
    std::optional<grid::Pos> dest_cell(const Dest& dst) const;
    // The cells of a site's three material slots; a slot without cost has none.
    std::array<std::optional<grid::Pos>, 3> site_material_cells(const Building& b) const;
    // Walks the unit onto the cell, stepping the last cells directly when it lies in blocked ground.
    bool move_onto(std::size_t vesker, std::uint16_t x, std::uint16_t y);
    // Gives up a delivery: the destination waits 60 ticks, its promise is released, the good is dropped.
    void abort_delivery(std::size_t vesker, const Dest& dst);
    // The errand on arrival at the source and at the destination (called by the arrival handling).
    void arrive_fetch(std::size_t vesker, const task::Fetch& errand);
    void arrive_deliver(std::size_t vesker, const task::Deliver& errand);

    // ---- goods dispatch (dispatch.cpp) ----
    void set_transport_order(std::uint8_t player, std::span<const std::uint8_t> goods);
    void set_distribution(std::uint8_t player, std::uint8_t good,
                          std::span<const std::pair<std::uint8_t, std::uint8_t>> weights);
    // Lower ranks are served first: 0 with an empty order, 255 for a good beyond it.
    std::uint8_t transport_rank(std::uint8_t player, std::uint8_t good) const;
    void dispatch_inputs();
    void dispatch_surplus();
    // The storage pile for a surplus of the good lying at `from`: (building id, pile index, its cell).
    std::optional<std::tuple<std::uint32_t, std::uint8_t, grid::Pos>> storage_place(std::uint8_t player,
                                                                                    std::uint8_t good,
                                                                                    grid::Pos from) const;

    // ---- errands that walking, territory and commands interrupt (work.cpp) ----
    // Ends a sent unit's activity and releases what it holds (specialist.cpp).
    void stop_exploring(std::size_t vesker);
    void drop_baskets(std::size_t vesker);

    // ---- work programs (work.cpp, work_steps.cpp) and work targets (work_target.cpp); free helpers in
    // work.hpp. A worker is its index in `veskers`, a workplace its index in `buildings` unless an id is
    // named. ----
    // The worker's program list at the workplace: the building rule's programs, else the worker kind's own.
    std::vector<Program> programs(std::size_t worker, std::size_t building) const;
    // Entry `index` of that list; 255 names the first.
    std::optional<Program> program(std::size_t worker, std::size_t building, std::uint8_t index) const;
    // Starts the first program that may run; true when one started.
    bool try_start(std::size_t worker, std::size_t building);
    // Carries out the running program's current step of `steps`.
    void begin_step(std::size_t worker, std::size_t building, std::span<const JobStep> steps);
    // The running program's timer, clamped to 1..65535.
    static void set_timer(VeskerTable& table, std::size_t worker, std::uint32_t ticks);
    // Ends the program inside the workplace: door cell, pause, nothing carried.
    void finish_job(std::size_t worker, std::uint32_t building);
    // The last step is done: finish inside, or chain the next program where the worker stands.
    void end_program(std::size_t worker, std::size_t building, std::span<const JobStep> steps);
    // finish_job, then a pause of 30.
    void abort_job(std::size_t worker, std::size_t building);
    // Back to the workplace's door, or finish where the worker stands.
    void walk_home(std::size_t worker, std::size_t building);
    // Calls a worker off its program (it gives up its work, a vehicle is cancelled).
    void recall_worker(std::size_t worker, std::uint32_t building);
    // Gives up the claimed target cell and a hunted animal on it.
    void release_target(std::size_t worker);
    void harvest(std::size_t worker, std::size_t building, std::uint16_t x, std::uint16_t y);
    void tree_blow(std::uint16_t x, std::uint16_t y, std::size_t blows);
    // The trees the race plants on the cell's ground; empty for a race without a tree list.
    std::vector<std::uint8_t> race_trees(std::uint8_t race, std::uint16_t x, std::uint16_t y) const;
    // Whether the cell fits a search (code and value bytes).
    bool matches(std::uint8_t code, std::uint8_t value, std::uint16_t x, std::uint16_t y) const;
    // A neighbour of the cell, or one of its neighbours, is walkable.
    bool near_land(std::uint16_t x, std::uint16_t y) const;
    // The default work-area centre, the centre in force and the area; none without a positive radius.
    grid::Pos default_work_center(const Building& building) const;
    grid::Pos work_center_of(const Building& building) const;
    std::optional<std::pair<grid::Pos, std::int32_t>> work_area(const Building& building) const;
    std::expected<grid::Pos, CommandError> work_area_target(std::uint32_t building, std::uint16_t x,
                                                            std::uint16_t y) const;
    std::expected<void, CommandError> set_work_area(std::uint32_t building, std::uint16_t x, std::uint16_t y);
    // (ring index, cell, ring count) of the rings drawn around the work area.
    std::vector<std::tuple<std::uint64_t, grid::Pos, std::uint64_t>> work_area_marks(
        std::uint32_t building) const;
    // The workplaces whose `Work` arm hands workers on to their own domain.
    void ranch_tick(std::size_t worker, std::size_t building);  // ranch.cpp
    void yard_tick(std::size_t worker, std::size_t building);   // vehicle.cpp

    // ---- ranches (ranch.cpp) ----
    // Sets the ranch's animal patches from its animal count: the first `animals` run, the others are hidden.
    void show_animals(std::size_t building);
    // Queues a donkey of the ranch's player on its door cell when that cell is free land; true when it did.
    bool let_donkey_out(std::size_t building);

    // ---- demolition (demolish.cpp) ----
    // Takes the building or site away: its units stop, its goods stay on the ground, half its materials
    // come back; false when no building has the id.
    bool demolish(std::uint32_t id);
    // Demolishes, in table order, every building of the player that stands off the player's land.
    void demolish_off_land(std::uint8_t player);
    // Whether a storage building takes the good; goods of 64 and more and unknown ids change nothing.
    void set_stored(std::uint32_t building, std::uint8_t good, bool stored);

    // ---- production and soldier orders (orders.cpp) ----
    // The race's weapon list (weapons) or tool list; empty when the race has none.
    std::span<const std::uint8_t> products(std::uint8_t race, bool weapons) const;
    // 0 clears an order, 100 makes it endless, any other change is added and clamped to 0..100. A good
    // missing from the list, a slot past 9 or an unknown player changes nothing.
    void change_product_order(std::uint8_t player, bool weapons, std::uint8_t good, std::int8_t change);
    void change_soldier_order(std::uint8_t player, std::uint8_t slot, std::int8_t change);
    // The good in the barracks' input piles not yet promised to recruits on their way.
    std::uint32_t barracks_stock(std::size_t building, std::uint8_t good) const;
    // The target kinds of the units enlisting at the building, in table order.
    std::vector<std::uint8_t> enlisting(std::uint32_t building) const;

    // ---- housing and strikes (residence.cpp) ----
    // The beds of the building's type (0 without rule).
    std::uint8_t residents_of(const Building& building) const;
    // Row 19: every player's strike balance every 32 ticks.
    void tick_strikes();
    // A striker whose task is taken from it: off its player's list, idle, without animation.
    void end_strike_now(std::size_t vesker);

    // ---- building placement (placement.cpp) and coast variants (water.cpp) ----
    // The footprint cells of the kind at (x, y) in footprint order, or why it cannot stand there.
    std::expected<std::vector<grid::Pos>, PlaceError> check_land_on(std::uint8_t player, std::uint8_t kind,
                                                                    std::uint16_t x, std::uint16_t y,
                                                                    bool check_territory) const;
    // The same with the coast variant chosen first and the territory checked.
    std::expected<std::vector<grid::Pos>, PlaceError> check_place(std::uint8_t player, std::uint8_t kind,
                                                                  std::uint16_t x, std::uint16_t y) const;
    // The kind that would be placed: the kind itself, or the fitting coast variant.
    std::expected<std::uint8_t, PlaceError> place_kind(std::uint8_t player, std::uint8_t kind,
                                                       std::uint16_t x, std::uint16_t y) const;
    // Whether a beach cell has six usable neighbours (always true off the beach, for mines, for race 3).
    bool beach_clear(std::uint8_t race, bool mountain, std::uint16_t x, std::uint16_t y) const;
    // Cell indices of every building's shore and water cells, ascending and without duplicates.
    std::vector<std::size_t> taken_water() const;
    // The number of water cells on the variant's shore when the variant fits the water at (x, y).
    std::optional<std::uint32_t> water_fit(std::uint8_t race, std::uint8_t kind, std::uint16_t x,
                                           std::uint16_t y, std::span<const std::size_t> taken) const;
    // The index of the placeable variant with the most shore water (only `required` when strict).
    std::optional<std::size_t> best_variant(std::uint8_t player, const std::array<std::uint8_t, 8>& variants,
                                            std::uint16_t x, std::uint16_t y,
                                            std::span<const std::size_t> taken, bool strict,
                                            std::size_t required) const;
    std::optional<std::uint8_t> water_variant_with(std::uint8_t player,
                                                   const std::array<std::uint8_t, 8>& variants,
                                                   std::uint16_t x, std::uint16_t y,
                                                   std::span<const std::size_t> taken) const;
    // The coast variant of a port or shipyard kind at (x, y); none for other kinds or when none fits.
    std::optional<std::uint8_t> water_variant(std::uint8_t player, std::uint8_t kind, std::uint16_t x,
                                              std::uint16_t y) const;

    // ---- construction sites: placing them (placement.cpp), their levelling plan and upkeep (leveling.cpp),
    // building and finishing (construction.cpp), and recruiting by tools (recruiting.cpp) ----
    // Places a construction site and returns the new building's id; a refusal changes nothing.
    std::expected<std::uint32_t, PlaceError> place_building_on(std::uint8_t player, std::uint8_t kind,
                                                               std::uint16_t x, std::uint16_t y,
                                                               bool check_territory);
    std::expected<std::uint32_t, PlaceError> place_building(std::uint8_t player, std::uint8_t kind,
                                                            std::uint16_t x, std::uint16_t y);
    // Every position where the kind may stand, with its levelling effort (smaller is less work), row by row.
    std::vector<std::tuple<std::uint16_t, std::uint16_t, std::uint32_t>> build_spots(std::uint8_t player,
                                                                                     std::uint8_t kind) const;
    // A new site's 961-entry levelling plan and its total height difference.
    std::pair<std::vector<std::uint8_t>, std::uint32_t> plan_site(std::uint8_t player, std::uint8_t kind,
                                                                  std::uint16_t x, std::uint16_t y) const;
    // The levelling cells in the map whose height differs from the target height, and that target.
    std::pair<std::vector<grid::Pos>, std::uint8_t> plan_leveling(std::span<const grid::Offset> offsets,
                                                                  std::uint16_t x, std::uint16_t y) const;
    std::uint32_t leveling_effort(std::span<const grid::Offset> offsets, std::uint16_t x,
                                  std::uint16_t y) const;
    // Cells some site still has to level (duplicates where plans overlap).
    std::vector<grid::Pos> levelling_points() const;
    bool being_levelled(std::uint16_t x, std::uint16_t y) const;
    // The building's levelling cells inside the map.
    std::vector<grid::Pos> site_cells(const Building& building) const;
    bool may_dig(std::uint16_t x, std::uint16_t y, std::uint8_t height, std::uint8_t target) const;
    bool may_dust(std::uint16_t x, std::uint16_t y) const;
    // Where a site's materials are brought: position + material offset, or the position itself when that
    // cell lies off the map.
    grid::Pos material_base(const Building& building) const;
    // A prioritised site among its player's first ten prioritised sites.
    bool first_ten(const Building& building) const;
    // The recruiting rules of a site for diggers (true) or builders (false).
    bool may_recruit(std::size_t building, bool diggers) const;
    bool wants_diggers(const Building& building) const;
    bool wants_builder(std::size_t building) const;
    void request_builder(std::size_t building);
    std::optional<grid::Pos> builder_cell(const Building& building, std::size_t slot) const;
    std::vector<grid::Pos> taken_builder_places(const Building& building) const;
    void order_materials(std::size_t building);
    bool urgent_other(std::size_t building, std::size_t material) const;
    // Blocks the core cells unless a unit stands on one of them; true when blocked.
    bool block_core(std::size_t building);
    void finish_site(std::size_t building);
    void complete_site(std::uint32_t id);
    // A unit of the kind the caller may send to (x, y) now; may instead start a tool errand.
    std::optional<std::size_t> recruit(std::uint8_t player, std::uint8_t kind, std::uint16_t x,
                                       std::uint16_t y);
    void note_missing_tool(std::uint8_t player, std::uint8_t kind, grid::Pos door);
    // The worker recruiting of one finished building (a step of row 4).
    void recruit_worker(std::size_t building);
    // Units counting toward the kind: of the kind, or fetching its tool.
    std::uint32_t counting_toward(std::uint8_t player, std::uint8_t kind) const;
    // The same among units that are not idle.
    std::uint32_t busy_toward(std::uint8_t player, std::uint8_t kind) const;
    void dismiss_surplus(std::uint8_t player, std::uint8_t kind, bool force);
    void retire(std::size_t vesker);

    // The barracks step (orders.cpp) and the residence step (residence.cpp) of row 4.
    void recruit_soldiers(std::size_t building);
    void spawn_residents(std::size_t building);
    void station_map_garrison(std::size_t building, const std::array<std::uint8_t, 14>& garrison);
    void keep_map_garrisons();
    void start_professions();
    void spawn_animals();
    void spawn_fliers(std::uint32_t count);

    // ==== transport/: markets and ports, partners, freight, ferries, founding carts, vehicles, water ====
    // Trade and freight (trade.cpp): a donkey's arrival.
    void arrive_haul(std::size_t vesker);

    // War-machine supply (supply.cpp): the pickup and the delivery.
    void arrive_supply(std::size_t vesker);

    // The market bookkeeping of a good delivered to a pile (trade.cpp).
    void trade_arrived(std::uint32_t building_id, std::uint8_t pile, std::uint8_t good);
    // (worker kind, state) for the building panel: 0 at work, 1 on the way, 2 none assigned, 255 no worker.
    std::pair<std::uint8_t, std::uint8_t> worker_state(const Building& b) const;
    // Whether the building type employs a worker (one shared predicate over the rule table).
    bool employs_worker(std::uint8_t race, std::uint8_t kind) const;

    // ---- markets and ports (trade.cpp). A building is an index into `buildings` unless an id is named, a
    // unit an index into `veskers`. ----
    // Row 7: one trade step of every finished trading building that is due, every 14 ticks each.
    void trade_tick(std::size_t building);
    // The building's trade state, made on first use; none for a type that does not trade.
    Trade* trade_mut(std::size_t building);
    // A finished market or port with the id.
    bool is_trading(std::uint32_t building_id) const;
    bool is_port(std::size_t building) const;
    // Goods of the good the building's trade piles can still take.
    std::uint32_t room_for(std::size_t building, std::uint8_t good) const;
    // Fills the trade piles with up to n goods; returns how many were placed.
    std::uint8_t put_into_piles(std::size_t building, std::uint8_t good, std::uint8_t n);
    // Calls a donkey to the building's door for a transport to the target; false when none can come.
    bool request_donkey(std::size_t building, std::uint32_t target_id, std::uint8_t phase);
    // A donkey's errand ends: baskets dropped, back to where it was called from.
    void haul_home(std::size_t vesker);
    // Whether nothing more the baskets could take is lying, promised or obtainable for the target.
    bool nothing_pending(std::size_t building,
                         const std::array<std::pair<std::uint8_t, std::uint8_t>, 2>& baskets);
    // Whether the donkey being loaded at the building leaves now.
    bool ready_to_leave(std::size_t building, const task::Haul& haul);
    // The commands: the target (another finished trading building of the same player, else none) and the
    // amount of a good to send (0 clears, 100 is endless, others are added within 0..100).
    void set_trade_target(std::uint32_t building_id, std::uint32_t target_id);
    void change_trade_amount(std::uint32_t building_id, std::uint8_t good, std::int8_t change);

    // ---- trade partners (partner.cpp) and freight by cart and ship (freight.cpp), as the trade step and
    // the donkey's arrival call them ----
    // Step 3 of the trade step: parcel top-up, partner matching, parcel piles.
    void trade_exchange(std::size_t building);
    // Step 8: the partner link is released when its partner no longer fits.
    void check_trade_link(std::size_t building);
    // Step 9: ships, then carts, at the building's loading and unloading berths.
    void serve_berths(std::size_t building);
    // Whether an exchange transport runs from or to the building.
    bool second_running(std::size_t building) const;
    // Exchange goods of pile n loadable for the target building; booking k of them loaded.
    std::uint8_t second_load(std::size_t building, std::size_t pile, std::size_t target, std::uint8_t phase,
                             bool same) const;
    void second_loaded(std::size_t building, std::size_t pile, std::size_t target, std::uint8_t phase,
                       std::uint8_t k);
    // Whether nothing more of the exchange fits the baskets.
    bool second_done(std::size_t building, std::size_t target, std::uint8_t phase,
                     const std::array<std::pair<std::uint8_t, std::uint8_t>, 2>& baskets) const;
    // Calls a trade ship (water) or a cart to the building's loading berth; false when none can come.
    bool request_vehicle(std::size_t building, std::uint32_t target_id, bool water, std::uint8_t phase);
    // Sends the vehicle to its target's unloading berth (or back to its source, or home).
    void head_for_target(std::size_t vehicle);
    // A donkey called to a cart reaches it (task `Haul`, state 7).
    void arrive_cart(std::size_t vesker);
    // Queries, the release of a link and the commands beside the exchange steps.
    // The player's first trading building of the kind (port or market) that wants the good from partners.
    std::optional<std::size_t> demanding(std::uint8_t player, std::uint8_t good, bool port) const;
    // Whether goods can travel between the two: the same trade kind, and a common sea or land region.
    bool trade_reachable(std::size_t building, std::size_t other);
    // The good's parcel stock (0 unless the building offers it), its set-aside stock, and all parcels
    // together.
    std::uint32_t lot_stock(std::size_t building, std::uint8_t good) const;
    std::uint32_t units_in(std::size_t building, std::uint8_t good) const;
    std::uint32_t lots_stock(std::size_t building) const;
    // The goods the building offers to partners, ascending.
    std::vector<std::uint8_t> offers(std::size_t building) const;
    // Whether goods slots (a donkey's baskets, a vehicle's hold) can take nothing more of the exchange here.
    bool exchange_done(std::size_t building, std::size_t target, std::uint8_t phase,
                       std::span<const std::pair<std::uint8_t, std::uint8_t>> slots) const;
    // Ends the building's link: its exchange transports go home, its parcels fall back to outgoing or free.
    void release_second(std::size_t building);
    // The commands: a good's exchange stage steps 0, 4, 8, 0; a partner mark is set or cleared.
    void cycle_trade_stage(std::uint32_t building_id, std::uint8_t good);
    void set_trade_partner(std::uint8_t player, std::uint8_t partner, bool on);

    // Whether goods of the kind lie where the player's carriers may take them (trade.cpp).
    bool has_supply(std::uint8_t player, std::uint8_t good) const;
    // Berths, the choice of a vehicle and its way home.
    // Where vehicles load and unload: the nearest water cell to the type's water point, or the door cell.
    std::optional<grid::Pos> berth_point(std::size_t building, bool water);
    // The player's free vehicle of the kind nearest to (x, y) by (distance, id, index) that can reach it.
    std::optional<std::size_t> nearest_free_vehicle(std::size_t building, std::uint8_t kind, std::uint16_t x,
                                                    std::uint16_t y);
    // The vehicle leaves every berth slot it holds.
    void leave_berths(std::uint32_t vehicle_id);
    // Empties the vehicle (a cart drops its goods beside it, a ship loses them) and sends it home.
    void vehicle_home(std::size_t vehicle);

    // ---- ferries (ferry.cpp), founding carts (founding.cpp) and war-machine supply (supply.cpp) ----
    // The first vehicle with the id.
    std::optional<std::size_t> vehicle_index(std::uint32_t id) const;
    // Where a ferry's passengers get on and off: the nearest free land cell within 10.
    std::optional<grid::Pos> ferry_landing(std::size_t ferry) const;
    // The nearest free land cell within 6 of (x, y) that is not in `taken`.
    std::optional<grid::Pos> free_spot(std::uint16_t x, std::uint16_t y,
                                       std::span<const grid::Pos> taken) const;
    // The veskers aboard the ferry or cart, in table order.
    std::vector<std::size_t> aboard(std::uint32_t ferry) const;
    // Those aboard the ferry, cart or manakopter step out onto free cells around `at` (onto `at` itself
    // when none is free), visible and idle.
    void set_down(std::uint32_t ferry, grid::Pos at);
    // Before a ferry is removed: those aboard die, those boarding stop.
    void ferry_sunk(std::uint32_t ferry);
    // Step 4 of the vehicle pass: standing vehicles that board a ferry close by go into its cargo.
    void board_vehicles();
    // Leaves the unit groups the vehicle or vesker id belongs to.
    void leave_groups(std::uint32_t id);
    FoundingCheck founding_possible(std::size_t vehicle) const;
    // None for a cart that is no founding cart.
    std::optional<FoundingView> founding_view(std::size_t vehicle) const;
    // Crew and kit off the cart where it stands.
    void unload_founding(std::size_t vehicle);
    // The founding kit's goods; none for a name the rules do not know.
    std::array<std::optional<std::uint8_t>, 3> material_goods() const;
    // The player's unpromised goods of one kind on its land and in its buildings' offering piles, within
    // the regions.
    std::uint32_t sector_stock(std::uint8_t player, std::uint8_t good, const reach::RegionSet& within) const;
    // Starts at most one ammunition errand for the player's war machine.
    void supply_machine(std::uint8_t player, std::uint32_t vehicle);
    // Ends the vehicle's running supply errand; `supplier` becomes 0.
    void recall_supplier(std::size_t vehicle);

    // Removes the vehicle, keeping the others' order (siege.cpp): those aboard a ferry or cart die with it, a
    // ferry's cargo is lost, a cart leaves its kit and hold as stacks and its donkey free, berths and aims
    // at it are cleared.
    void destroy_vehicle(std::size_t vehicle);
    // Frees the garrison place the soldier holds in the building.
    void leave_place(std::size_t building, std::uint32_t vesker);
    // A fort's guard that a spell takes from its duty leaves the fort: off its soldiers and places, and the
    // fort has no guard. Any other unit is left alone.
    void leave_fort(std::size_t vesker);

    // ---- vehicles and shipyards (vehicle.cpp), the water map (water.cpp), vehicle routes (route.cpp) ----
    // A finished vehicle of the kind; a ship goes onto the nearest navigable cell when there is one.
    std::uint32_t add_vehicle(std::uint8_t kind, std::uint8_t player, std::uint16_t x, std::uint16_t y);
    // Makes `ship_blocked` and `water_regions` once per game; every water query calls it first.
    void water();
    // The navigable cell of smallest (distance, y, x) within 16 of (x, y); (x, y) may lie off the map.
    std::optional<grid::Pos> nearest_water(std::int32_t x, std::int32_t y);
    // The water region of that cell; 0 when there is none.
    std::uint32_t water_region(std::int32_t x, std::int32_t y);
    // Where the vehicle is sent for a click on (x, y).
    std::optional<grid::Pos> vehicle_goal(std::size_t vehicle, std::uint16_t x, std::uint16_t y);
    // A land vehicle's path, leaving a blocked start through its approach cell.
    std::optional<std::vector<grid::Pos>> land_path(grid::Pos from, grid::Pos to);
    // Plans the vehicle's path to (x, y); false leaves the path as it was.
    bool send_vehicle(std::size_t vehicle, std::uint16_t x, std::uint16_t y);
    // The yard's order for the vehicle kind: 0 clears, 100 is endless, other changes are added within 0..99.
    void change_vehicle_order(std::uint32_t building, std::uint8_t kind, std::int8_t change);
    // Removes the yard's vehicle under construction, without refund.
    void cancel_vehicle(std::uint32_t building);
    // Where the yard's new vehicles stand: the type's water point, else the door cell; none off the map.
    std::optional<grid::Pos> yard_launch_cell(std::size_t building) const;
    // The indices of the listed vehicles that the player may send, in list order.
    std::vector<std::size_t> sendable_vehicles(std::uint8_t player, std::span<const std::uint32_t> ids) const;
    // Row 9, the vehicle pass: movement, routes, freight states, boarding, siege shots.
    void move_vehicles();
    void vehicle_routes();
    // One step of the vehicle's route; the route is dropped when it is used up or the send fails.
    void advance_vehicle_route(std::size_t vehicle);
    // Trading vehicles' freight states: to the berth, loading, under way, unloading and home again.
    void freight_states();

    // ==== military/: explorers and thieves, combat and damage, siege engines, fights, garrisons ====
    // Fights (fight.cpp): one fight step of a unit with the task `Fight`.
    void fight_tick(std::size_t vesker);

    // Garrisons (garrison.cpp): a soldier reaches the building (an index) whose garrison it joins.
    void arrive_garrison(std::size_t vesker, std::size_t building);

    // Specialists (specialist.cpp) and thieves: the first spot of an explorer, and the steps run when an
    // explorer's or a thief's countdown has run down.
    void find_spot(std::size_t vesker);
    void explore_step(std::size_t vesker);
    void steal_step(std::size_t vesker);

    // ---- explorers (specialist.cpp) ----
    // The explorer's work step (1 or 2) from its kind's job steps; the work ends at once without one.
    void start_explore_step(std::size_t vesker, std::uint8_t step);
    // Whether the pioneer may claim the cell; with `check_claims` the cell must also be unclaimed and empty.
    bool claim_ok(std::size_t vesker, grid::Pos cell, bool check_claims) const;
    // Whether the cell is mountain a geologist may search: already claimed (true) or free and empty (false).
    bool mountain_ok(grid::Pos cell, bool claimed) const;

    // ---- thieves (thief.cpp; `steal_step` and `camouflage_step` live there too) ----
    // Looks for loot around the thief and walks onto it; the thief ends idle when there is none.
    void go_to_pile(std::size_t thief);
    // Starts the drop animation of a stealing thief.
    void start_drop(std::size_t thief);
    // The good held at a source; none when the stack, building or pile is gone.
    std::optional<std::uint8_t> source_good(const Source& src) const;
    // Starts the animation from its first tick (none: the unit shows none) and returns it.
    std::optional<std::uint16_t> play(std::size_t vesker, std::optional<std::uint16_t> anim);

    // ---- combat: the unit grid, the enemy search and the threat and animal look-ups (combat.cpp); damage,
    // death and strength (damage.cpp). A unit is its index in `veskers` unless an id is named. The grid's
    // rebuild, the strength update and the removal of the dead are the tick's operations above. ----
    // The unit's fighting class and unit kind from the rules (0 past the tables).
    std::uint8_t fight_class_of(std::size_t vesker) const;
    std::uint8_t unit_kind_of(std::size_t vesker) const;
    // Whether the id stands in `dead`, without a scan of the list (a sorted mirror follows it).
    bool is_dead(std::uint32_t id) const;
    // Whether the target is a valid opponent of the attacker, with the attacker's priority for it.
    combat::Priority target_ok(std::size_t attacker, std::size_t target) const;
    // The best target in reach, else the nearest one to walk towards, else none.
    EnemySearch find_enemy(std::size_t attacker) const;
    // The search's callees of the siege and conquest rules: a finished enemy war machine or cart for the
    // classes that attack vehicles (siege.cpp); a fort's door to batter (conquest.cpp).
    bool vehicle_target_ok(std::size_t attacker, std::size_t vehicle) const;
    std::optional<grid::Pos> door_target(std::size_t attacker, std::size_t building) const;
    // The nearest visible vesker within `radius` of the animal, (distance, cell), ties by row, column, then
    // list order; with a race given, only veskers of existing players of another race count.
    std::optional<std::pair<std::uint32_t, grid::Pos>> threat(std::size_t animal, std::uint32_t radius,
                                                              std::optional<std::uint8_t> ignore_race) const;
    // The animal on the cell whose state is in `states` (ANIMAL_ROAM, ...): smallest id, then list order.
    std::optional<std::size_t> animal_at(grid::Pos cell, std::uint8_t states) const;
    // The unit's health from its unit values; 10 when the rules give 0 or nothing.
    std::uint32_t full_health(std::size_t vesker) const;
    // The damage of a blow of the player's strength: max(1, (damage × s + 127) / 256), s softened on the
    // land of the player's team. Kept in the i32 range.
    std::int32_t strength_damage(std::uint8_t player, std::int64_t damage, grid::Pos at) const;
    // A unit's blow against a unit: its strength-scaled damage, the bloodlust bonus and the squad leader's
    // share (one draw of the generator for a led unit, even with a share of 0). Kept in the i32 range.
    std::int32_t unit_blow(std::size_t attacker);
    // A hit on a unit: shield, armour, attack notice, wound; a kill when it dies of this hit.
    void deal_damage(std::uint8_t player, std::size_t target, std::int32_t amount);
    // A hit on a building; at 0 hit points it falls with its garrison.
    void damage_building(std::size_t building, std::int32_t amount, bool count_farm, std::uint8_t player);
    // The spell area of radius r around the cell, in spiral order, cells off the map dropped.
    std::vector<grid::Pos> spell_points(grid::Pos center, std::uint32_t radius) const;
    // The units a spell of the player at the cell affects: friends (own or allied) or enemies, of the unit
    // kinds in the mask; by (area order, id).
    std::vector<std::size_t> mark_units(std::uint8_t player, grid::Pos center, std::uint32_t radius,
                                        bool friends, std::uint32_t kind_mask) const;
    // The first n of them whose effect slot has run out.
    std::vector<std::size_t> mark_own_units(std::uint8_t player, grid::Pos center, std::uint32_t radius,
                                            bool friends, std::uint32_t kind_mask, std::size_t slot,
                                            std::size_t n) const;
    // Not saved: the sorted mirror of `dead` behind is_dead, and how much of the list it holds.
    mutable std::vector<std::uint32_t> dead_sorted{};
    mutable std::size_t dead_mirrored = 0;

    // Warships and war machines reload, aim and fire (siege.cpp).
    void siege_shots();

    // ---- siege engines (siege.cpp); damage_vehicle, siege_ok, siege_in_reach, siege_target and place_cost
    // are declared with the fights below ----
    // The target of the warship or war machine within 1..reach: the nearest enemy building, unless an enemy
    // finished vehicle of a higher priority for the aiming kind is in range (then the nearest of the best
    // priority); ties by id. With the target's cell.
    std::optional<std::pair<Target, grid::Pos>> find_aim(std::size_t vehicle, std::uint32_t reach) const;
    // The builder places of the building's type at its cell, those inside the map, in rule order.
    std::vector<grid::Pos> builder_places(const Building& building) const;
    // Where a saboteur or axe warrior walks to attack the building: the priced builder place of smallest
    // (cost, x, y); none when no place is priced.
    std::optional<grid::Pos> siege_place(std::size_t vesker, std::size_t building,
                                         const SiegeSpec& spec) const;
    // A siege blow at the building: its owner is told (message 2448), it takes the damage, and the player
    // counts it destroyed when it falls.
    void siege_hit(std::size_t building, std::int32_t damage, std::uint8_t player);

    // ---- fights (fight.cpp), soldier orders and targets (orders.cpp). A unit is its index in `veskers`, a
    // building or vehicle its index unless an id is named. ----
    // The next target by fighting class: a building for saboteurs (axe warriors first, then units), a
    // wounded friend for medics (then enemies), an enemy for every other class.
    EnemySearch next_target(std::size_t vesker);
    // The nearest unit the medic may heal at distance 1 or 2, as `InReach`; ties by id.
    EnemySearch heal_target(std::size_t vesker);
    // Where the attacker fights the target id: a unit's or vehicle's cell, a building's door; none when the
    // target is gone or no longer valid for it.
    std::optional<grid::Pos> target_pos(std::size_t attacker, std::uint32_t target) const;
    // An enemy soldier, squad leader or special fighter within the radius of the cell.
    bool enemy_military_within(std::uint8_t player, std::uint16_t x, std::uint16_t y,
                               std::uint32_t radius) const;
    // The periodic target check of the combat stage: every 30 ticks per unit, staggered by id.
    void target_check(std::size_t vesker);
    // A geologist's sign placed on the cell: it replaces the cell's old entry and lasts 6760 ticks.
    void add_sign(grid::Pos cell);
    // Players of different teams (a missing slot counts as no ally).
    bool hostile(std::uint8_t a, std::uint8_t b) const;
    // The shaman's mana left covers an enslavement (its cost, at least 1).
    bool mana_to_enslave(std::size_t vesker) const;
    void damage_vehicle(std::uint8_t player, std::size_t vehicle, std::int32_t damage);
    bool siege_ok(std::size_t vesker, std::size_t building, bool military_only) const;
    bool siege_in_reach(std::size_t vesker, std::uint32_t building, const SiegeSpec& spec) const;
    EnemySearch siege_target(std::size_t vesker, const SiegeSpec& spec);
    std::optional<std::uint32_t> place_cost(std::size_t vesker, grid::Pos origin, grid::Pos cell,
                                            const SiegeSpec& spec) const;
    bool call_soldier(std::size_t vesker, std::size_t building);
    // The top flag of each garrison place of the building's rule, in place order.
    std::vector<bool> places_on_top(std::size_t building) const;
    bool cure_ok(std::size_t healer, std::size_t patient) const;
    void cure(std::size_t healer, std::uint32_t patient);
    void target_effect(std::uint8_t race, std::uint8_t spell, grid::Pos at);
    void halted_step(std::size_t vesker);
    void camouflage_step(std::size_t vesker);

    // ---- garrisons (garrison.cpp) and the conquest of forts (conquest.cpp); `call_soldier`,
    // `places_on_top` and `leave_place` above belong here too. A building is its index in `buildings` unless
    // an id is named, a unit its index in `veskers`. ----
    // The unit takes the first free place of its class (swordsmen inner, bowmen top) and faces it.
    void take_place(std::size_t building, std::size_t vesker);
    // Turns the unit to the facing of the place it holds in the building; a unit without a place is left.
    void face_slot(std::size_t vesker, std::size_t building);
    // GarrisonCounts, packed.
    std::uint32_t garrison_counts(std::size_t building) const;
    // For the building panel: (soldiers coming, places still requested); (0, 0) for an id that names no
    // finished building with places.
    std::pair<std::uint8_t, std::uint8_t> garrison_requests(std::uint32_t building) const;
    // Step 5 of the garrison visit: calls at most one swordsman and one bowman; true when the building is
    // still empty (nothing inside, nothing coming, nobody called).
    bool garrison_recruit(std::size_t building, GarrisonCounts& counts);
    // Step 4 of the visit: the last soldier of the class (0 swordsmen, 1 bowmen) walks out through the door.
    void release_surplus(std::size_t building, std::size_t class_index);
    // The door and exit cells (position plus the rule's offset) when they lie inside the map.
    std::optional<grid::Pos> door_cell(std::size_t building) const;
    std::optional<grid::Pos> exit_cell(std::size_t building) const;
    // Finished, with a conquerable rule that has places.
    bool is_fort(std::size_t building) const;
    // Door up at full strength, not alarmed, its patch resting.
    void reset_door(std::size_t building);
    // Whether a fort of the player may shoot at or strike the unit.
    bool tower_target_ok(std::uint8_t player, std::size_t vesker) const;
    // The unit is such a target right next to the cell, on land the player's side may defend.
    bool next_to_enemy(std::uint8_t player, grid::Pos cell, std::size_t vesker) const;
    // The target next to the cell a guard or door bowman strikes: first neighbour in direction order, then
    // the lowest id.
    std::optional<std::size_t> enemy_next_to(std::uint8_t player, grid::Pos cell) const;
    // Starts the attacker's strike (or shot) animation towards the target; the blow's length, 1 to 31 ticks.
    std::uint16_t blow(std::size_t attacker, std::size_t target, bool shooting);
    // The damage of a guard's strike or a fort bowman's shot from the fort at (x, y), with its bonus.
    void tower_hit(std::size_t attacker, std::size_t target, std::uint16_t x, std::uint16_t y,
                   std::uint32_t bonus);
    // The bowmen of one fort shoot (part of the fort step, `capture_check`).
    void tower_shots(std::size_t building);
    // A foreign soldier called to the building arrives.
    Capture capture(std::size_t vesker, std::size_t building);

    // ==== magic/: spells, mana and temples ====
    // Magic (magic.cpp): the effect of a spell cast from (x, y) at (target_x, target_y).
    void spell_works(std::uint8_t player, std::uint8_t race, std::uint8_t spell, std::uint16_t x,
                     std::uint16_t y, std::uint16_t target_x, std::uint16_t target_y);
    // The spell's own effect once the frame has fixed the cast (spells.cpp); a spell the caster's race does
    // not have does nothing.
    void spell_effect(const SpellCast& cast);

    // The mana gift of a small temple's worker at the end of its program (magic.cpp).
    void donate(std::uint8_t player);

    // ---- spell effects (spells.cpp, spells_land.cpp); `spell_effect`, `terrain_step` and `halted_step` are
    // declared with their callers ----
    // The player's buildings whose position is a cell of the spell area, in building order.
    std::vector<std::size_t> spell_buildings(std::uint8_t player, grid::Pos centre,
                                             std::uint32_t radius) const;
    // Effect k at the cell now and at four cells around it over the next 13 ticks (those inside the map).
    void five_effects(std::uint16_t kind, grid::Pos at);
    // One point of the terrain spell at depth 3 down to 1; it spreads only through the cells it changes.
    void terrain_point(grid::Pos cell, std::uint8_t depth, std::uint8_t mode);
    // The due spell blows land on their buildings.
    void spell_blow_step();

    // ---- spells and mana (magic.cpp) ----
    // How far a priest of the race reaches with the spell.
    std::uint32_t spell_range(std::uint8_t race, std::uint8_t spell) const;
    // Whether the race may cast the spell at all (the dark tribe only 0, 1 and 3; races past 4 likewise).
    static bool spell_allowed(std::uint8_t race, std::uint8_t spell);
    // A map script's cast at (x, y), paid from the player's mana; false, with nothing changed, when a
    // check fails. Without `race_given` the player's own race casts.
    bool script_cast(std::uint8_t player, bool race_given, std::uint8_t race, std::uint8_t spell,
                     std::uint16_t x, std::uint16_t y);
    // The cast as the race's tables fix it: radius, amount (one draw of the generator when the limits
    // differ), duration in ticks and the area around the target. Spell 0..7.
    SpellCast spell_frame(std::uint8_t player, std::uint8_t race, std::uint8_t spell, grid::Pos from,
                          grid::Pos at);
    // Every medic that has spent healings regains one once the regeneration time has passed.
    void regain_healings();

    // ==== dark/: dark land, gardeners, dark houses, manakopters ====
    // ---- dark land (darktribe.cpp) and gardeners (gardener.cpp) ----
    // The cell turns dark; its object dies or turns into its dark variant (a shadow herb stays).
    void set_dark_point(std::uint16_t x, std::uint16_t y);
    // Darkens the cell and, with `spread`, some of the six around it; light cells enclosed by dark land
    // are filled on the way.
    void darken(std::uint16_t x, std::uint16_t y, bool spread);
    // Every darkable cell of the spell area of that radius turns dark, in area order.
    void darken_area(std::uint16_t x, std::uint16_t y, std::uint32_t radius);
    // Whether a dark gardener may seed the cell: light, free, empty, darkable land.
    bool seed_ok(std::uint16_t x, std::uint16_t y) const;
    // The dark gardener's next cell to walk to, or its next failed search.
    void find_seed_spot(std::size_t vesker);
    // The dark gardener's work cycle once its countdown has run down.
    void seed_step(std::size_t vesker);
    // The shadow herbs darken their land twice and then wither.
    void herb_step();
    // The flight time in ticks of a spore from the cell to the farm at `farm`.
    static std::uint64_t spore_ticks(grid::Pos from, grid::Pos farm);
    // The cell turns light; a dark-land object on it turns into its light variant or is removed.
    void set_light(std::uint16_t x, std::uint16_t y);
    // Heals the cell and the dark cells beside it that touch no other dark land.
    void heal(std::uint16_t x, std::uint16_t y);
    // Whether the cell is a gardener's target: a mushroom to beat on the cell up and right of it, or dark
    // land; its claim flag must equal `claimed`.
    bool heal_ok(std::uint16_t x, std::uint16_t y, bool mushroom, bool claimed) const;
    // The gardener's next cell to walk to (mushrooms first), or its next failed search.
    void find_heal_spot(std::size_t vesker);
    // The gardener's work cycle once its countdown has run down.
    void heal_step(std::size_t vesker);

    // Dark houses (darkhouse.cpp): mushroom farms, dark temples and manakopter halls. A building is its
    // index in `buildings` unless an id is named, a unit its index in `veskers`. A building whose dark state
    // is of another variant than its kind calls for counts as having none of that variant.
    // The mushroom farmer's work step at its farm.
    void farm_tick(std::size_t worker, std::size_t building);
    // Gives a building of a dark kind its state when it has none; other kinds get nothing.
    void ensure_dark(std::size_t building);
    // Every patch of the building whose rule gives that slot; `Running` keeps a running patch's start.
    void set_slot(std::size_t building, std::uint8_t slot, PatchState state);
    void show_hall(std::size_t building);
    // The farm's work centre and the number of leading spiral entries within its work radius.
    std::pair<grid::Pos, std::size_t> farm_area(std::size_t building) const;
    // Dark land touches the door cell (a darkable neighbour) or lies on the work cell.
    bool dark_at_door(std::size_t building) const;
    void farmer_leaves(std::size_t farmer, std::size_t farm);
    // The player's buildings whose kind bears exactly that name, in building order, finished or not.
    std::vector<std::size_t> buildings_named(std::uint8_t player, std::string_view name) const;
    // The id of the player's first finished dark temple, else of its first finished fortress.
    std::optional<std::uint32_t> dark_center(std::uint8_t player) const;
    // Sends a slave to the farm that needs it most, else to the dark centre; false when it stays idle.
    bool dispatch_slave(std::size_t vesker);
    // A serving unit arrived at the building.
    void serve_step(std::size_t vesker, std::size_t building);
    // The command bodies; false when they change nothing.
    bool change_temple_order(std::uint32_t building, std::uint8_t kind, std::int32_t change);
    bool build_manakopter(std::uint32_t building);
    // Halls, temples and farms, after the big temples; only when the rules know a dark kind.
    void dark_house_step();

    // Manakopters (manakopter.cpp)
    // A new landed manakopter of the player at the cell; none for a player slot or cell that does not exist.
    // Any number per player: the hall's command keeps its own limit.
    std::optional<std::uint32_t> add_manakopter(std::uint8_t player, std::uint16_t x, std::uint16_t y);
    // Sets the cell it flies to, clamped to the map; false for an unknown id.
    bool fly_manakopter(std::uint32_t id, std::uint16_t x, std::uint16_t y);
    // The unit walks to within 3 of the manakopter when farther, then boards it on arrival; false for an
    // unknown id or unit, or when no walk gets it there.
    bool send_to_manakopter(std::size_t vesker, std::uint32_t id);
    // Lets every passenger out around the cell behind the manakopter; false for an unknown id.
    bool unload_manakopter(std::uint32_t id);
    // The manakopter's place in `manakopters`.
    std::optional<std::size_t> manakopter_index(std::uint32_t id) const;
    // The flight of every manakopter, before the units move: climb, one step per three ticks, descent, and
    // repair when landed on dark land.
    void tick_manakopters();

    // The operations of the tick's rows 8 and 14 to 40, which `step` calls; each body lives with the domain
    // that owns the row.
    void tick_sites();
    void tick_fights();
    void terrain_step();
    void enslave_step();
    void temple_step();
    void update_strength();
    void rebuild_units();
    void remove_dead();
    void capture_check();
    void garrison_step();
    void balance_strike(std::uint8_t player);
    void clear_stacks();
    void tick_animals();
    void respawn_animal();
    void grow_plants();
    void fade_trails();
    void expire_signs();
    void tick_statistics();
    void squad_step();
    void tick_group_sweep();
    void group_step();
    void ai_step();
    void tick_script();
    bool end_checks_run() const;
    void economy_end();
    void tick_lose_check();
    void default_players_lost_check();
    void game_end_check();
    void expire_effects();
    void tick_fliers();
    void clear_felled();
    void cut_step();
    void effect_sounds();
    void expire_angels();

    // ==== nature/: fliers and wild animals ====
    // ---- ambient fliers (fliers.cpp) ----
    // Cells where a butterfly, a bird or a gull may be; false outside the map.
    bool butterfly_spot(std::int32_t x, std::int32_t y) const;
    bool bird_spot(std::int32_t x, std::int32_t y) const;
    bool gull_spot(std::int32_t x, std::int32_t y) const;

    // ---- wild animals' step (animal.cpp): row 21 runs it for every animal, then drops finished corpses ----
    // The cells a standing animal may flee to from a threat at `from`: free neighbours strictly farther
    // from it, in direction order.
    struct FleeSteps {
        std::array<std::pair<grid::Dir, grid::Pos>, 6> steps{};
        std::size_t count = 0;
    };
    FleeSteps flee_step(std::size_t animal, grid::Pos from) const;
    void step_animal(std::size_t animal);

    // ==== script/: the map-script bridge, its queries and actions ====
    // ---- map-script bridge (script.cpp): queued events, the scripts' generator, messages and requests ----
    // Queues an event for the script's next tick with at most three arguments; nothing without a script.
    void script_event(std::uint8_t event, std::span<const std::int32_t> args);
    // Queues the arrival event of a good at a building; nothing without a script or such a building.
    void good_arrived(std::uint32_t building_id, std::uint8_t good);
    // A draw below n for n in 1..10000, else 0 with the generator untouched.
    std::uint32_t script_random(std::uint32_t n);
    void script_message(std::uint16_t text, std::optional<grid::Pos> at);
    void show_script_ui(script::ScriptUi request);

    // ---- map-script queries (script_ops.cpp) and actions (script_actions.cpp). The script engine calls them
    // with slots from 0 and rule kinds; none fails: a slot, id or kind that matches nothing gives 0, false,
    // none or no change. A circle is the cells inside the map that the spiral in force reaches from (x, y):
    // the centre and the rules' circle size of entries after it (3 r (r + 1) past the table), at most one
    // walk of the spiral. "Within r" is a hex distance of at most r, off the map too. ----
    // Shared by the queries and the actions.
    std::vector<grid::Pos> circle(std::uint16_t x, std::uint16_t y, std::uint32_t r) const;
    // Not saved: where the veskers and piles stand, for the area calls below (script/area_index.hpp).
    mutable AreaIndex area_index{};
    // Not saved: the sectors of `sectors_now` and the territory version they were found for.
    mutable territory::SectorMemo sector_memo{};
    // Not saved: the pieces of the players' land that their carriers walk (economy/on_foot.hpp).
    mutable foot::Memo foot_memo{};
    // Bring its parts up to date with the tables; what that took.
    AreaIndex::Work index_veskers() const;
    AreaIndex::Work index_piles() const;
    // The cells the circle's steps of the spiral span, inside the map; none when the map has no cell there.
    std::optional<AreaIndex::Box> circle_box(std::uint16_t x, std::uint16_t y, std::uint32_t r) const;
    // What a look-up of the veskers on the circle reads of the index: the blocks the circle's box touches
    // and the veskers filed in them.
    AreaIndex::Reach circle_reach(std::uint16_t x, std::uint16_t y, std::uint32_t r) const;
    // Visible, living veskers on the circle matching both filters, in table order.
    std::vector<std::size_t> veskers_in(std::optional<std::uint8_t> player, std::optional<std::uint8_t> kind,
                                        std::uint16_t x, std::uint16_t y, std::uint32_t r) const;
    // The player's visible, living soldiers that are idle, walking or fighting nobody, in table order.
    std::vector<std::size_t> free_soldiers(std::uint8_t player) const;
    // The position of the nearest finished fort or castle of a player of another team still in the game.
    std::optional<grid::Pos> nearest_enemy_fort(std::uint8_t player, grid::Pos from) const;

    // Area queries.
    bool area_green(std::uint16_t x, std::uint16_t y, std::uint32_t r) const;
    bool area_dark(std::uint16_t x, std::uint16_t y, std::uint32_t r) const;
    bool area_owned(std::uint8_t player, std::uint16_t x, std::uint16_t y, std::uint32_t r) const;
    std::uint32_t trees_in_area(std::uint16_t x, std::uint16_t y, std::uint32_t r) const;
    std::uint32_t veskers_in_area(std::uint8_t player, std::optional<std::uint8_t> kind, std::uint16_t x,
                                  std::uint16_t y, std::uint32_t r) const;
    std::uint32_t units_in_area(std::uint8_t player, std::uint16_t x, std::uint16_t y, std::uint32_t r) const;
    std::uint32_t vehicles_in_area(std::uint8_t player, std::uint8_t kind, std::uint16_t x, std::uint16_t y,
                                   std::uint32_t r) const;
    // Mode 0: unfinished, 1: finished, other: any.
    bool building_in_area(std::uint8_t player, std::uint8_t kind, std::uint16_t x, std::uint16_t y,
                          std::uint32_t r, std::uint8_t mode) const;
    std::uint32_t goods_in_area(std::uint8_t owner, std::uint8_t good, std::uint16_t x, std::uint16_t y,
                                std::uint32_t r) const;
    // Aboard the player's ferries within r: units without a level, soldiers of levels 0 to 2, (never raised),
    // carts.
    std::array<std::uint32_t, 6> ferry_cargo_in_area(std::uint8_t player, std::uint16_t x, std::uint16_t y,
                                                     std::uint32_t r) const;
    std::uint32_t dark_squares(std::uint32_t min) const;
    bool almost_all_explored() const;
    // Recomputes dirty regions first.
    bool areas_connected(std::pair<std::uint8_t, grid::Pos> a, std::pair<std::uint8_t, grid::Pos> b);
    bool in_work_area(std::uint8_t player, std::uint8_t kind, std::uint16_t x, std::uint16_t y) const;

    // Counts and look-ups.
    std::uint32_t veskers_of(std::uint8_t player, std::uint8_t kind) const;
    // Mode 1: under construction, 2: finished, other: all; ferries' cargo included.
    std::uint32_t vehicles_of(std::uint8_t player, std::uint8_t kind, std::uint8_t mode) const;
    std::uint32_t buildings_of(std::uint8_t player, std::uint8_t kind, std::uint8_t mode) const;
    std::uint32_t first_building(std::uint8_t player, std::uint8_t kind) const;
    bool building_inhabited(std::uint8_t player, std::uint8_t kind) const;
    std::uint32_t inhabitants(std::uint8_t player, std::uint8_t kind) const;
    std::optional<std::uint16_t> vehicle_health_at(std::uint16_t x, std::uint16_t y) const;
    std::uint32_t trade_target(std::uint32_t building) const;
    std::uint32_t goods_amount(std::uint8_t player, std::uint8_t good) const;
    std::uint32_t land_percent(std::uint8_t player) const;
    // Veskers boarding or aboard, and 5 for each vehicle boarding or in the cargo.
    std::uint32_t ferry_load(std::size_t ferry) const;

    // Players and computer players.
    void change_mana(std::uint8_t player, std::int32_t delta);
    void set_fixed_strength(std::uint8_t player, std::int32_t percent);
    void set_ai_var(std::uint8_t player, std::string_view name, std::array<std::int32_t, 3> values);
    void set_ai_flags(std::uint8_t player, std::uint32_t bits, bool on);
    // Modes: 7 home, 8 move and vanish, 9 the nearest enemy fort, 13 move and stay.
    void script_squad(std::uint8_t player, std::uint8_t mode, std::optional<grid::Pos> target);
    void script_attack(std::uint8_t player, std::uint8_t enemy, std::uint32_t count);
    // The computer players' side of those two (nothing for a player that is no active computer player).
    bool active_computer(std::uint8_t player) const;
    void ai_new_squad(std::uint8_t player, std::uint8_t mode, std::optional<grid::Pos> target);
    void ai_attack_now(std::uint8_t player, std::uint8_t enemy, std::uint32_t count);

    // Veskers.
    // The new ids; fewer than n when the spiral runs out of free land.
    std::vector<std::uint32_t> script_add_veskers(std::uint16_t x, std::uint16_t y, std::uint8_t player,
                                                  std::uint8_t kind, std::uint32_t n);
    void script_add_to_ferry(std::uint32_t ferry, std::uint8_t kind, std::uint32_t n);
    void script_kill(std::uint32_t id);
    void kill_veskers(std::optional<std::uint8_t> player, std::optional<std::uint8_t> kind, std::uint16_t x,
                      std::uint16_t y, std::uint32_t r, bool show);
    void set_health_in_area(std::uint8_t player, std::optional<std::uint8_t> kind, std::uint16_t x,
                            std::uint16_t y, std::uint32_t r, std::uint32_t health);

    // Vehicles.
    std::uint32_t script_add_vehicle(std::uint16_t x, std::uint16_t y, std::uint8_t player, std::uint8_t kind,
                                     std::uint32_t dir, std::int32_t ammo);
    void script_add_vehicle_to_ferry(std::uint32_t ferry, std::uint8_t kind);
    void kill_vehicles(std::optional<std::uint8_t> player, std::optional<std::uint8_t> kind, std::uint16_t x,
                       std::uint16_t y, std::uint32_t r);

    // Buildings, goods, objects and effects.
    std::uint32_t script_add_building(std::uint16_t x, std::uint16_t y, std::uint8_t player,
                                      std::uint8_t kind);
    bool script_remove_building(std::uint32_t id);
    std::uint32_t script_add_pile(std::uint16_t x, std::uint16_t y, std::uint8_t good, std::uint8_t amount);
    void delete_goods(std::uint16_t x, std::uint16_t y, std::uint32_t r, std::uint8_t good);
    bool script_add_object(std::uint16_t x, std::uint16_t y, std::uint8_t object);
    // r in 1..74; trees stay.
    void script_delete_objects(std::uint16_t x, std::uint16_t y, std::uint32_t r, bool only,
                               std::uint8_t object);
    void script_delete_reef(std::uint16_t x, std::uint16_t y);
    void script_effect(std::uint16_t kind, std::uint16_t sound, std::uint16_t x, std::uint16_t y,
                       std::uint64_t delay);

    // ==== save/: state hash, save state and cloning ====
    // ---- state hash, save state and cloning (save.cpp; callers include save.hpp) ----
    // FNV-1a 64 over the deterministic state that peers compare; reads the world only.
    std::uint64_t state_hash() const;
    // MessagePack of every saved field, then raw DEFLATE.
    std::expected<std::vector<std::uint8_t>, SaveError> to_bytes() const;
    // A world read back, checked and handed the rule tables in the world's form; no path-finder scratch, no
    // script, no save request. Nothing partial is ever returned.
    static std::expected<World, SaveError> from_bytes(std::span<const std::uint8_t> bytes,
                                                      const data::rules::Rules& rules);
    // The same with rule tables already in the world's form (none: neutral tables).
    static std::expected<World, SaveError> from_bytes(std::span<const std::uint8_t> bytes, SharedRules rules);
    // An older save's world (format 12): its compact form, packed as raw DEFLATE, inflated within the bound
    // of the map side it begins with (beyond it: TooLarge; broken: Packed), read (the first failing read:
    // Compact; bytes after the world are ignored), checked as a current save is (a breach: Compact of the
    // generic kind), and given a handle of its own to a copy of the rule tables, compiled or in the world's
    // form. No path-finder scratch, no script, no save request; nothing partial is returned.
    static std::expected<World, SaveError> from_compact(std::span<const std::uint8_t> bytes,
                                                        const data::rules::Rules& rules);
    static std::expected<World, SaveError> from_compact(std::span<const std::uint8_t> bytes,
                                                        const Rules& rules);
    // A deep copy that shares the rule tables and the script host with this world.
    World clone() const;

    // ==== ai/: the computer players: driver and tunables, the economy turn, building spots, specialists and
    // expansion, the army, squads, attacks, defence and intruders, and the dark tribe's own turn. They act
    // only through `apply` with commands applied at once, never queued, and through the operations named
    // here; each reads the world and its player's own generator only. The driver is the tick's
    // `ai_step`. ====
    // ---- driver, tunables and shared queries (driver.cpp) ----
    // The tunable in the player's level column (the middle one for a slot that is no active computer
    // player): its own override, else the all-players one, else the built-in table, else 0.
    std::int32_t ai_var(std::uint8_t player, std::string_view key) const;
    // The fixed values of the computer players' squads and spells; 0 for an unknown key.
    static std::int32_t ai_cfg(std::string_view key);
    // One draw of the player's generator, 0..65535; the record must exist.
    std::uint32_t ai_random(std::uint8_t player);
    // Timers of a record driven for the first time, staggered by the slot.
    void ai_first_use(std::uint8_t player);
    // Veskers aboard a vanishing squad's vehicle that has arrived leave the game with it.
    void ai_vanish(std::uint8_t player);
    // The player's finished castle, else its first finished fort, else its start cell; and the cell in
    // front of that building.
    grid::Pos ai_home(std::uint8_t player) const;
    grid::Pos ai_centre(std::uint8_t player) const;
    // A fortification of the race: a conquerable kind with garrison places (the classic data's kinds 46,
    // 47, 48, 50 and 51).
    bool ai_fort_kind(std::uint8_t race, std::uint8_t kind) const;
    // The building kind of that catalog name; none when the catalog lacks it.
    std::optional<std::uint8_t> building_kind_named(std::string_view name) const;
    // The vesker exists, is the player's and is not dying.
    bool alive_of(std::uint8_t player, std::uint32_t id) const;
    // Ids held by the player's squads, global group, defenders and running attack, in that order.
    std::vector<std::uint32_t> ai_busy(std::uint8_t player) const;
    // Idle units of the list more than 2 cells away walk to the cell and guard it.
    void ai_order(std::span<const std::uint32_t> ids, grid::Pos cell);
    // The cell, or one up to four steps from it in a straight line, is the player's land.
    bool near_own_land(std::uint8_t player, grid::Pos cell) const;

    // ---- the economy turn (eco.cpp) ----
    // Builder, digger and carrier targets, tool orders, exhausted stonecutters, and one new site.
    void eco_turn(std::uint8_t player);
    // The kind to build next: a residence, a tower, a stock rule's kind, else the next build-order row.
    std::optional<std::uint8_t> ai_next_building(std::uint8_t player) const;
    // Unpromised goods on the player's stacks on its land and on its finished buildings' output piles.
    std::uint32_t ai_stock(std::uint8_t player, std::uint8_t good) const;
    // Goods waiting in the input piles of the player's finished barracks.
    std::uint32_t ai_recruits_waiting(std::uint8_t player) const;
    // Cells within (below) the radius of the cell on the player's land that fit the search, at most n; the
    // fish search also counts unowned water.
    std::uint32_t ai_targets(std::uint8_t player, grid::Pos cell, std::int32_t radius, Search search,
                             std::uint32_t n) const;
    // The player's finished buildings of the kind whose workers found nothing to do, in table order.
    std::vector<std::uint32_t> ai_clear_empty(std::uint8_t player, std::uint8_t kind) const;
    // The unowned cell of every fourth one holding at least 4 of the ore nearest to the cell (then by y, x).
    std::optional<grid::Pos> ai_ore_goal(std::uint8_t resource, grid::Pos cell) const;
    // The cell with a stone nearest to the cell (then by y, x) that the player's carriers cannot reach: on
    // nobody's land, or on the player's own land cut off from the cell.
    std::optional<grid::Pos> ai_stone_goal(std::uint8_t player, grid::Pos cell) const;
    // The bounding box of the player's land; none when it owns no cell.
    std::optional<LandBox> land_box(std::uint8_t player) const;
    // The piece of the player's land that holds the cell, as `sectors_now` numbers it: the cells of the same
    // number are the land joined to it, where the player's carriers, who keep to their land, can walk. None
    // when the cell is not the player's.
    std::optional<std::uint32_t> ai_land_piece(std::uint8_t player, grid::Pos cell) const;

    // ---- building spots (spot.cpp) ----
    // The best-scored cell of a lattice over the player's land where the kind fits; none for coast kinds.
    std::optional<grid::Pos> ai_find_spot(std::uint8_t player, std::uint8_t kind) const;

    // ---- specialists and expansion (specialists.cpp) ----
    // Geologists to mountains of their region, pioneers towards safe unclaimed land next to the player's.
    void specialists_turn(std::uint8_t player);
    // The player's visible, living veskers of the kind as (id, index), by id.
    std::vector<std::pair<std::uint32_t, std::size_t>> ai_specialists(std::uint8_t player,
                                                                      std::uint8_t kind) const;
    Influence ai_influence(std::uint8_t player) const;
    // An unowned cell of the region in a block near the player's land, the least hostile first.
    std::optional<grid::Pos> pioneer_target(std::uint8_t player, grid::Pos cell) const;
    // The first unowned cell of the block, row by row, in the region.
    std::optional<grid::Pos> unowned_spot(std::uint32_t region, std::int32_t bx, std::int32_t by) const;

    // ---- the army turn (army.cpp) ----
    // Soldier orders every 250 ticks within the soldier limits, and full garrisons near enemy forts.
    void army_turn(std::uint8_t player);
    // The order slots of the race's recruits, in the race's order.
    std::vector<std::uint8_t> ai_recruit(std::uint8_t player) const;
    // The player's finished fortifications without a garrison order that stand near an enemy's.
    std::vector<std::uint32_t> ai_garrisons(std::uint8_t player) const;
    // The other slot is no team mate (a slot outside the table counts as an enemy); never oneself.
    bool ai_enemies(std::uint8_t player, std::uint8_t other) const;

    // ---- squads and the priests' casting (squads.cpp) ----
    void squad_turn(std::uint8_t player);
    // The squads' priests cast, every tick.
    void priests_cast(std::uint8_t player);
    // The player's free soldiers (no squad leaders or priests) on its own land or off it, not held by a
    // squad, the global group, a defender or an attack; by id.
    std::vector<std::size_t> ai_reservoir(std::uint8_t player, bool on_own_land) const;
    // Takes up to n units of the pool nearest to the cell (then by id) out of it.
    std::vector<std::uint32_t> take_nearest(std::vector<std::size_t>& pool, grid::Pos cell,
                                            std::size_t n) const;
    // The member nearest to the group's mean cell.
    std::optional<grid::Pos> group_centre(std::span<const std::uint32_t> ids) const;
    std::vector<std::size_t> defence_squads(std::uint8_t player) const;
    // A building of a slot of another team that is not closed.
    bool enemy_building(std::uint8_t player, const Building& b) const;
    // The nearest enemy building within the reach of the cell, then by id: (id, position).
    std::optional<std::pair<std::uint32_t, grid::Pos>> nearest_enemy_building(std::uint8_t player,
                                                                              grid::Pos cell,
                                                                              std::uint32_t reach) const;
    // Each unit stops what it explores and is ordered to the cell.
    void ai_send(std::span<const std::uint32_t> ids, grid::Pos cell);
    // The region of a cell; NO_REGION off the map or the table.
    std::uint32_t region_of(grid::Pos cell) const;
    // The building's door cell, or its position when the door lies off the map.
    grid::Pos ai_door(const Building& b) const;
    // The vesker exists, is visible and is not dying.
    bool living(std::uint32_t id) const;

    // ---- attacks (attack.cpp) ----
    void attack_turn(std::uint8_t player);
    // The least defended enemy towers and castles reachable from home, at most 30: (minus the defence, id,
    // owner, position).
    std::vector<std::tuple<std::int64_t, std::uint32_t, std::uint8_t, grid::Pos>> offence_goals(
        std::uint8_t player) const;
    std::uint64_t ai_attack_strength(std::uint8_t player, std::uint64_t n) const;
    // The first goal whose owner's army is weaker than the strength: (id, owner, position).
    std::optional<std::tuple<std::uint32_t, std::uint8_t, grid::Pos>> ai_attack_target(
        std::uint8_t player, bool restrict, std::uint8_t enemy, std::uint64_t strength) const;
    // Sends the wanted number of defence squads (0: all but the reserve) and records the attack.
    bool ai_send_squads(std::uint8_t player, std::int64_t wanted, std::uint32_t target, std::uint8_t enemy,
                        grid::Pos at);

    // ---- defence and intruders (intruders.cpp) ----
    // Stages D1 to D9 of the squad turn; none when a squad was split, which ends the turn.
    std::optional<std::vector<AiGoal>> defence_turn(std::uint8_t player);
    void resend_defence(std::uint8_t player, const std::vector<AiGoal>& goals);
    void intruder_turn(std::uint8_t player);
    // Enemy units of the kind in the region on or near the player's land, by id: (id, cell).
    std::vector<std::pair<std::uint32_t, grid::Pos>> hunt(std::uint8_t player, std::uint8_t kind,
                                                          std::uint32_t region) const;

    // ---- the dark tribe's computer player (dark.cpp) ----
    void dark_turn(std::uint8_t player);
    void dark_attack_step(std::uint8_t player, grid::Pos home, std::optional<std::uint8_t> shaman);
    std::uint32_t count_kind(std::uint8_t player, std::optional<std::uint8_t> kind) const;
    std::vector<std::size_t> idle_of(std::uint8_t player, std::uint8_t kind) const;
    void dark_alive(std::uint8_t player, std::vector<std::uint32_t>& ids) const;
    std::optional<grid::Pos> dark_target(std::uint8_t player, grid::Pos from, grid::Pos centre,
                                         std::uint32_t reach, bool civilians_only) const;
    std::optional<grid::Pos> dark_rim(grid::Pos cell, std::uint32_t radius) const;
    std::optional<grid::Pos> dark_spot(std::uint8_t player, std::uint8_t kind, grid::Pos centre);
    std::optional<grid::Pos> dark_block_spot(std::uint8_t player, std::uint8_t kind, std::uint32_t region,
                                             std::int32_t bx, std::int32_t by) const;
    std::optional<std::pair<std::uint32_t, grid::Pos>> dark_attack_check(std::uint8_t player,
                                                                         grid::Pos from) const;
};

}  // namespace qx::sim

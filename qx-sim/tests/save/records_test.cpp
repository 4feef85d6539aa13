/*
 * Holds the saved records to fixed lists of field and variant names, to fixed debug texts and to a
 * round trip through the codecs. The name lists are compared as ordered vectors, so a renamed,
 * added, dropped or moved entry fails the test of its record. The debug texts are compared
 * character by character, because the state hash is taken of them and a changed space or name
 * changes the hash. The last tests read an effect from JSON that lacks a field, then write, read
 * and rewrite a filled world. A deliberate change to a record therefore has to be repeated in its
 * list here and in the debug texts that print it.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "qx/codec/debug.hpp"
#include "qx/codec/describe.hpp"
#include "qx/codec/json.hpp"
#include "qx/sim/save/codec.hpp"
#include "qx/sim/world.hpp"
#include "qx/sim/core/world_record.hpp"
#include "qx/testkit/sim_rules.hpp"
#include "qx/testkit/world_builder.hpp"

namespace {

using namespace qx::sim;
using qx::codec::field_names;
using Names = std::vector<std::string_view>;

TEST(Records, WorldFieldsInSavedOrder) {
    // The names are compared as plain strings in order. Swapping two neighbours such as `tick` and
    // `rng` fails although the set of names is the same, whereas a field that only changes its
    // type passes here.
    const Names want{"grid",
                     "players",
                     "veskers",
                     "buildings",
                     "stacks",
                     "animals",
                     "vehicles",
                     "animal_spawns",
                     "respawn_cursor",
                     "tick",
                     "rng",
                     "blocked",
                     "no_build",
                     "footprint",
                     "core",
                     "regions",
                     "regions_dirty",
                     "region_count",
                     "claimed",
                     "territory",
                     "territory_version",
                     "explored",
                     "seen",
                     "fog_version",
                     "growth",
                     "growing",
                     "object_version",
                     "height_version",
                     "wear",
                     "wear_cursor",
                     "ground_version",
                     "dark",
                     "terrain_rings",
                     "spell_blows",
                     "enslavements",
                     "herbs",
                     "fast_growth",
                     "reveals",
                     "dark_version",
                     "strength",
                     "dead",
                     "units",
                     "next_id",
                     "skipped",
                     "ship_blocked",
                     "water_info",
                     "water_regions",
                     "crowd",
                     "commands",
                     "outcomes",
                     "mode",
                     "economy",
                     "game_over",
                     "winner",
                     "game_events",
                     "signs",
                     "messages",
                     "sounds",
                     "effects",
                     "angels",
                     "fliers",
                     "last_blow",
                     "felled",
                     "cut",
                     "attack_notes",
                     "tool_notes",
                     "last_net_save",
                     "history",
                     "script_events",
                     "script_ui",
                     "script_rng",
                     "difficulty",
                     "local_player",
                     "strength_fixed",
                     "end_texts",
                     "explore_check",
                     "hidden_players",
                     "script_selection",
                     "ai",
                     "vanishing",
                     "manakopters",
                     "last_manakopter",
                     "ai_players"};
    // Counts the list above, not the world: adding a field means changing both the list and this
    // number. With the comparison that follows, it fixes the number of saved fields at 83.
    EXPECT_EQ(want.size(), 83u);
    EXPECT_EQ(qx::testkit::saved_field_names(), want);
}

TEST(Records, EntityFieldsInSavedOrder) {
    // The parentheses around `Names{...}` are needed: the preprocessor does not treat braces as
    // grouping, so without them each comma in the list would start a new macro argument and
    // EXPECT_EQ would not compile.
    EXPECT_EQ(
        field_names<Player>(),
        (Names{
            "race",        "team",        "lost",       "closed",   "start", "produced",   "transport_rank",
            "shares",      "targets",     "start_beds", "strikers", "kills", "losses",     "destroyed",
            "conquered",   "forts_lost",  "orders",     "partners", "mana",  "mana_total", "farms_destroyed",
            "spell_costs", "spell_casts", "groups",     "ai"}));
    EXPECT_EQ(field_names<Vesker>(),
              (Names{"id",         "kind",        "player",     "pos",        "dir",       "path",
                     "progress",   "step_len",    "steps",      "wait",       "stuck",     "idle",
                     "idle_limit", "evading",     "task",       "carrying",   "visible",   "anim",
                     "anim_ticks", "anim_hold",   "job",        "hurt",       "effects",   "heals_used",
                     "heal_at",    "camouflaged", "next_check", "home",       "last_sign", "spent",
                     "order_at",   "group",       "group_next", "group_last", "route",     "walk_only"}));
    // These are only the building's own fields. The records it holds, such as `site` and `piles`,
    // have lists of their own below, so a change inside one of them fails there and leaves this
    // list as it is.
    EXPECT_EQ(field_names<Building>(), (Names{"id",
                                              "kind",
                                              "player",
                                              "race",
                                              "pos",
                                              "done",
                                              "site",
                                              "piles",
                                              "worker",
                                              "staffed",
                                              "retry_at",
                                              "priority",
                                              "soldiers",
                                              "places",
                                              "soldiers_incoming",
                                              "residents",
                                              "next_resident",
                                              "stopped",
                                              "blessed",
                                              "priests",
                                              "next_priest",
                                              "door_safe_until",
                                              "slaves",
                                              "refused",
                                              "work_center",
                                              "patches",
                                              "hp",
                                              "garrison_target",
                                              "garrison_set",
                                              "mine_runs",
                                              "mine_log",
                                              "mine_idle",
                                              "search_cursor",
                                              "search_empty",
                                              "fort",
                                              "animals",
                                              "dark",
                                              "trade",
                                              "orders",
                                              "order_cursor",
                                              "vehicle",
                                              "product",
                                              "product_cursor",
                                              "recruit_cursor"}));
    EXPECT_EQ(field_names<Site>(),
              (Names{"needed", "delivered", "incoming", "used", "work", "shown", "builders", "diggers",
                     "state", "dig_left", "max_diggers", "plan", "next_update"}));
    EXPECT_EQ(field_names<Pile>(), (Names{"cell", "good", "input", "storage", "amount", "reserved",
                                          "incoming", "trade", "state", "want", "aside"}));
    EXPECT_EQ(field_names<Stack>(), (Names{"id", "good", "amount", "pos", "reserved", "owner"}));
    EXPECT_EQ(field_names<Share>(), (Names{"good", "kind", "weight", "sent"}));
    // `to` stands last and may be missing from the input. EffectWithoutEndPoint below reads a text
    // that has the other eight names but not this one.
    EXPECT_EQ(field_names<Effect>(),
              (Names{"kind", "pos", "offset", "start", "end", "frame_ticks", "sound", "once", "to"}));
    EXPECT_EQ(field_names<Angel>(), (Names{"pos", "player", "anim", "start"}));
    EXPECT_EQ(field_names<Message>(), (Names{"player", "text", "pos", "tick"}));
    EXPECT_EQ(field_names<JobRun>(),
              (Names{"program", "step", "timer", "anchor", "target", "on_ways", "reverse"}));
    EXPECT_EQ(field_names<Grid>(),
              (Names{"size", "height", "ground", "object", "resource", "owner", "land_flags"}));
    EXPECT_EQ(field_names<Animal>(), (Names{"id", "kind", "pos", "home", "dir", "next", "progress", "steps",
                                            "wait", "state", "flee", "flee_dir", "look"}));
}

TEST(Records, TaskVariantsInOrder) {
    // The alternatives are listed by name and order only; what each one carries is not seen here.
    // The debug texts and the equality test below look at the contents of some of them.
    EXPECT_EQ(qx::codec::variant_names<Task>(),
              (Names{"Idle", "Fetch",   "Deliver", "GetTool", "GoBuild",    "Build",    "GoWork",
                     "Work", "GoDig",   "Dig",     "Enlist",  "GoGarrison", "Garrison", "Guard",
                     "Go",   "Explore", "Steal",   "Heal",    "Seed",       "Fight",    "Strike",
                     "Haul", "Board",   "Aboard",  "Cast",    "Serve",      "Supply"}));
    EXPECT_EQ(qx::codec::variant_names<PatchState>(),
              (Names{"Hidden", "Resting", "Running", "Stopping", "Frame"}));
    // `Dir` is a plain enumeration, while `Task` and `PatchState` have alternatives that carry
    // data; `variant_names` serves both sorts. The order runs clockwise from east.
    EXPECT_EQ(qx::codec::variant_names<Dir>(),
              (Names{"East", "SouthEast", "SouthWest", "West", "NorthWest", "NorthEast"}));
}

// The texts the state hash takes of tasks and jobs.
TEST(DebugText, TasksAndJobs) {
    // Joins the two texts with nothing between them, which is why the expected strings end in
    // `}None` or run on into `}Some(`. The parameter types also turn a bare `task::Go` or
    // `std::nullopt` into the variant and the optional, so the printed form is that of the stored
    // types.
    auto task_job = [](const Task& t, const std::optional<JobRun>& j) {
        return debug_text(t) + debug_text(j);
    };
    EXPECT_EQ(task_job(task::Go{{12, 7}, false}, std::nullopt),
              "Go { to: Pos { x: 12, y: 7 }, force: false }None");
    EXPECT_EQ(task_job(task::Idle{}, std::nullopt), "IdleNone");
    // Shows both styles in one text: `Fetch` prints its members with names in braces, while the
    // pile and site inside it print theirs by position in parentheses, as `Pile(12, 0)`.
    EXPECT_EQ(task_job(task::Fetch{source::Pile{12, 0}, dest::Site{40, 1}, 3}, std::nullopt),
              "Fetch { src: Pile(12, 0), dst: Site(40, 1), good: 3 }None");
    // A variant adds no wrapper of its own, so a `Source` holding stack 17 prints just
    // `Stack(17)`. Only the optional around it adds text: `None` when empty, `Some(Stack(17))`
    // when filled.
    EXPECT_EQ(qx::codec::debug_text(Source{source::Stack{17}}), "Stack(17)");
    EXPECT_EQ(qx::codec::debug_text(std::optional<Source>{}), "None");
    EXPECT_EQ(qx::codec::debug_text(std::optional<Source>{source::Stack{17}}), "Some(Stack(17))");
    task::Haul haul;
    // The pairs print in parentheses inside square brackets, and an empty basket is printed as
    // `(0, 0)` rather than left out.
    haul.baskets = {{{0, 0}, {3, 8}}};
    EXPECT_EQ(qx::codec::debug_text(haul.baskets), "[(0, 0), (3, 8)]");
    EXPECT_EQ(debug_text(Task{haul}),
              "Haul { state: 0, source: 0, target: 0, baskets: [(0, 0), (3, 8)], phase: 0 }");
    // Filled by position, so the values depend on the field order that EntityFieldsInSavedOrder
    // lists for `JobRun`: program 2, step 0, timer 15, anchor (10, 20), no target, and both flags
    // false.
    JobRun job{2, 0, 15, {10, 20}, std::nullopt, false, false};
    EXPECT_EQ(
        task_job(task::Work{40}, job),
        "Work { building: 40 }Some(JobRun { program: 2, step: 0, timer: 15, anchor: Pos { x: 10, y: 20 }, "
        "target: None, on_ways: false, reverse: false })");
    // Only the target changes, so only the end of the text is compared. The job is passed bare
    // this time, without the optional, so the text ends in `}` and not in `})`.
    job.target = Pos{11, 21};
    EXPECT_TRUE(
        debug_text(job).ends_with("target: Some(Pos { x: 11, y: 21 }), on_ways: false, reverse: false }"));
    EXPECT_EQ(debug_text(Task{task::Steal{1, 2, 3, std::nullopt}}),
              "Steal { job: 1, phase: 2, timer: 3, src: None }");
    // Alternatives of different variants may print differently: `Frame` gives its value by
    // position, while `Dead` on the next line names its field, as `Dead { ticks: 9 }`.
    EXPECT_EQ(qx::codec::debug_text(PatchState{patch_state::Frame{4}}), "Frame(4)");
    EXPECT_EQ(qx::codec::debug_text(AnimalState{animal_state::Dead{9}}), "Dead { ticks: 9 }");
    EXPECT_EQ(qx::codec::debug_text(Dir::NorthWest), "NorthWest");
}

// The texts the state hash takes of the records of later domains: type, field and variant names in
// declaration order.
TEST(DebugText, DomainRecords) {
    // Builds the text of a table of 64 equal entries, with a comma before each entry but the
    // first. The 64 must match the argument of `Trade::make(64)` below, whose text holds six such
    // tables; one of them is made of `false` instead of `0`.
    auto zeros = [](std::string_view zero) {
        std::string out = "[";
        for (int i = 0; i < 64; ++i) {
            if (i > 0) out += ", ";
            out += zero;
        }
        return out + "]";
    };
    Vehicle ferry;
    ferry.id = 9;
    ferry.kind = 2;
    // The ferry aims at a vehicle and the cart below at a building, so both alternatives of the
    // target are printed: `Some(Vehicle(4))` and `Some(Building(40))`.
    ferry.aim = Target{target::Vehicle{4}};
    ferry.hold = {{3, 8}, {0, 0}};
    ferry.path = {{1, 2}};
    // By position: two points, `at` 1, `restart` 0 and `once` false. The separate route among the
    // cases sets `once` to true, so both values of the flag are printed.
    ferry.route = Route{{{1, 2}, {3, 4}}, 1, 0, false};
    Vehicle cart;
    cart.id = 11;
    cart.kind = 5;
    cart.aim = Target{target::Building{40}};
    cart.home = Pos{5, 6};
    // The cart is copied into the cargo here, so its fields have to be set before this line; a
    // later change to `cart` would not reach the ferry's text.
    ferry.cargo.push_back(cart);
    // The cart's text is kept apart because it appears whole inside the ferry's `cargo: [...]`,
    // which shows that a nested vehicle prints just like one standing alone. Fields left unset
    // print as 0, `false`, `None` or `[]`.
    const std::string cart_text =
        "Vehicle { id: 11, kind: 5, player: 0, race: 0, pos: Pos { x: 0, y: 0 }, dir: 0, cost: [0, 0], "
        "needs: [0, 0], yard: 0, donkey: 0, donkey_coming: false, state: 0, source: 0, target: 0, phase: 0, "
        "hp: 0, ammo: 0, aim: Some(Building(40)), fire_at: 0, reload_at: 0, force: false, fired: 0, "
        "supplier: 0, group: 0, founding: false, kit: [0, 0, 0], boarding: 0, cargo: [], "
        "home: Some(Pos { x: 5, y: 6 }), hold: [], path: [], progress: 0, steps: 0, route: None }";
    Temple temple;
    temple.orders = {0, 2, 0, 0, 100, 0};
    // The field is optional, so the plain 77 set here prints as `Some(77)`.
    temple.last_farmer = 77;
    // By position: id 31, player 3, pos (4, 5), from (4, 6), target (9, 9), height -200, hp 250,
    // progress 2, heading (1, -1). The three cells differ, so mixing them up would show, and the
    // negative height and heading would expose a field turned unsigned.
    Manakopter kopter{31, 3, {4, 5}, {4, 6}, {9, 9}, -200, 250, 2, {1, -1}};

    // The texts are made while this list is built, so the records above must be complete by now.
    // In the dark houses the name appears twice, as in `Farm(Farm { ... })`: the outer one is the
    // alternative, the inner one the record it holds. `door: None` in the empty fort is a door
    // value, not an empty optional, since a set door prints as plain `Locked`.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {debug_text(Route{{{1, 2}, {3, 4}}, 1, 0, true}),
         "Route { points: [Pos { x: 1, y: 2 }, Pos { x: 3, y: 4 }], at: 1, restart: 0, once: true }"},
        {debug_text(Trade::make(64)),
         "Trade { dest: 0, amount: " + zeros("0") + ", rest: " + zeros("0") + ", traded: " + zeros("false") +
             ", loading: 0, unloading: 0, ship_berth: [0, 0], cart_berth: [0, 0], transports: [], next: 0, "
             "second: 0, stage: " +
             zeros("0") + ", amount2: " + zeros("0") + ", rest2: " + zeros("0") + " }"},
        {debug_text(ferry),
         "Vehicle { id: 9, kind: 2, player: 0, race: 0, pos: Pos { x: 0, y: 0 }, dir: 0, cost: [0, 0], "
         "needs: [0, 0], yard: 0, donkey: 0, donkey_coming: false, state: 0, source: 0, target: 0, phase: 0, "
         "hp: 0, ammo: 0, aim: Some(Vehicle(4)), fire_at: 0, reload_at: 0, force: false, fired: 0, "
         "supplier: 0, group: 0, founding: false, kit: [0, 0, 0], boarding: 0, cargo: [" +
             cart_text +
             "], home: None, hold: [(3, 8), (0, 0)], path: [Pos { x: 1, y: 2 }], progress: 0, steps: 0, "
             "route: Some(Route { points: [Pos { x: 1, y: 2 }, Pos { x: 3, y: 4 }], at: 1, restart: 0, "
             "once: false }) }"},
        {debug_text(Fort{Door::Locked, 50, 12, 300, true}),
         "Fort { door: Locked, door_hp: 50, guard: 12, guard_since: 300, alarmed: true }"},
        {debug_text(Fort{}), "Fort { door: None, door_hp: 0, guard: 0, guard_since: 0, alarmed: false }"},
        {debug_text(std::optional<DarkHouse>{dark_house::Farm{Farm{FarmStage::Flow, 3, 7, 8, 90, 91, 92}}}),
         "Some(Farm(Farm { stage: Flow, count: 3, plant_cursor: 7, harvest_cursor: 8, harvested: 90, "
         "arrives: 91, wake: 92 }))"},
        {debug_text(DarkHouse{dark_house::Temple{temple}}),
         "Temple(Temple { orders: [0, 2, 0, 0, 100, 0], cursor: 0, last_farmer: Some(77), wake: 0 })"},
        {debug_text(DarkHouse{dark_house::Hall{Hall{{1, 2, 3}, {0, 1, 0}, true, 5}}}),
         "Hall(Hall { stock: [1, 2, 3], used: [0, 1, 0], building: true, wake: 5 })"},
        {debug_text(kopter),
         "Manakopter { id: 31, player: 3, pos: Pos { x: 4, y: 5 }, from: Pos { x: 4, y: 6 }, "
         "target: Pos { x: 9, y: 9 }, height: -200, hp: 250, progress: 2, heading: (1, -1) }"},
    };
    // EXPECT_EQ lets the loop go on after a mismatch, so one run reports all the texts that
    // changed.
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(text, expected);
    // The hold is {(3, 8), (0, 0)}, and the expected load is 8 + 0 = 8. The first number of a pair
    // does not count towards it, and the cart on board leaves it unchanged.
    EXPECT_EQ(ferry.load(), 8u);
}

TEST(Records, TaskEquality) {
    // The first two tasks are built separately from the same values, so equality has to come from
    // the contents. The third differs only in its flag, and that alone must make it unequal.
    const Task go = task::Go{{1, 2}, true};
    const Task go_again = task::Go{{1, 2}, true};
    const Task go_unforced = task::Go{{1, 2}, false};
    EXPECT_EQ(go, go_again);
    EXPECT_NE(go, go_unforced);
    // Both hold the same number 4, so only the chosen alternative tells them apart; comparing the
    // contents alone would call them equal.
    EXPECT_NE(Task{task::Build{4}}, Task{task::GoBuild{4}});
    const Source pile0 = source::Pile{1, 0};
    const Source pile1 = source::Pile{1, 1};
    EXPECT_NE(pile0, pile1);
}

// Effects saved before they had an end point read as having none.
TEST(Records, EffectWithoutEndPoint) {
    // The keys are the fields of `Effect` without `to`. The pair `offset` is written as a JSON
    // array, `[-2,3]`, while `pos` is an object with named members.
    const std::string text =
        R"({"kind":5,"pos":{"x":1,"y":2},"offset":[-2,3],"start":10,"end":20,"frame_ticks":4,"sound":0,"once":true})";
    // The reader takes bytes, so the characters are viewed as such without a copy; `text` must
    // stay alive for the whole call.
    const auto e = qx::codec::json::from_bytes<Effect>(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    // An ASSERT, because the lines after it dereference the result. The error text is built only
    // when the check fails, so `error()` is never called on a result that holds a value.
    ASSERT_TRUE(e.has_value()) << e.error().to_string();
    EXPECT_EQ(e->kind, 5);
    EXPECT_EQ(e->offset, (std::pair<std::int16_t, std::int16_t>{-2, 3}));
    EXPECT_FALSE(e->to.has_value());
}

// A world with something in most tables survives the saved form unchanged.
TEST(Records, WorldThroughMessagePack) {
    World w = qx::testkit::sim_world(6, 2);
    w.players[1].race = 4;
    w.players[1].ai = 2;
    w.players[0].groups.resize(10);
    w.add_vesker(3, 0, 1, 1);
    w.veskers[0].path = {{1, 2}, {2, 2}};
    // The task carries a source, which is itself a variant, and the job has its optional target
    // set. Reading this vesker back therefore goes through a variant inside a variant and a filled
    // optional.
    w.veskers[0].task = task::Supply{7, source::Pile{5, 1}, 2, 3, true};
    w.veskers[0].job = JobRun{1, 2, 3, {4, 5}, Pos{1, 1}, true, false};
    Building b;
    b.id = w.new_id();
    b.site = Site{};
    // 961 entries are more than a one-byte length can count, so the plan also exercises the longer
    // MessagePack length header, which the short lists here do not need.
    b.site->plan.assign(961, 4);
    // One patch state with values and one without, so both forms of alternative go through the
    // codec in the same list.
    b.patches = {patch_state::Stopping{3, 9}, patch_state::Hidden{}};
    b.piles.push_back(Pile{});
    w.buildings.push_back(b);
    w.add_stack(1, 4, {3, 3}, 1);
    // Moves the generator on from where the new world left it, so that its advanced state is what
    // has to be saved and read back.
    w.rng.next();
    w.submit(command::Send{0, {1}, {4, 4}, true});
    // Nests variants on both sides: the command is one, and the result holds an error that is
    // another. The 3 appears in the command and in the error, so both copies have to come back.
    w.outcomes.push_back(
        Outcome{1, command::Demolish{0, 3}, command_result::Err{command_error::NoSuchBuilding{3}}});
    w.economy = std::pair{std::array<std::uint8_t, 7>{1, 2, 3, 4, 5, 6, 7}, 9000};
    w.game_events = {game_event::Lost{1}, game_event::Ended{}};
    w.effects.push_back(Effect{5, {1, 1}, {-2, 3}, 10, 20, 4, 0, true, std::nullopt});
    w.felled.push_back(Felled{{2, 2}, 30, felled_stage::Chopped{2}, 11});
    // `Pos` is spelled out because `emplace_back` forwards its arguments and cannot deduce a type
    // from a bare braced list.
    w.terrain_rings.emplace_back(5, Pos{1, 2}, 3, 4);
    w.mode = GameMode::HeadToHead;

    // Calls the MessagePack functions directly rather than `World::to_bytes`, and passes no writer
    // options, so it is the default layout that is tested here.
    const auto bytes = to_msgpack(w);
    ASSERT_TRUE(bytes.has_value()) << bytes.error().to_string();
    const auto back = world_from_msgpack(*bytes);
    ASSERT_TRUE(back.has_value()) << back.error().to_string();
    // Gives the names of the fields that differ instead of a bare yes or no, so a failure says
    // which table was lost. An empty list means that the two worlds agree.
    EXPECT_EQ(qx::testkit::unequal_saved_fields(*back, w), Names{});
    EXPECT_EQ(back->mode, GameMode::HeadToHead);
    // Writing the read world again must give the same bytes. This also catches a difference in the
    // written form that comparing field by field would not show, and it needs the writer to give
    // the same output for equal worlds.
    const auto again = to_msgpack(*back);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, *bytes);
}

}  // namespace

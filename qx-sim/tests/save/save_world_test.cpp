// The world's saved form through the compiled entry points: its 83 keys in order, the defaulted and optional
// fields, the key and array forms, whole worlds with every record filled through the save and load, what a
// load leaves in the members that are not saved, the load checks on full worlds, damaged saves, the save
// error's chain, and built worlds with their cell lists, grid layers, script state, statistics, groups and
// crowd.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qx/codec/msgpack.hpp"
#include "qx/data/rules.hpp"
#include "qx/formats/deflate.hpp"
#include "qx/sim/core/rules_bridge.hpp"
#include "qx/sim/nature/fliers.hpp"
#include "qx/sim/save/codec.hpp"
#include "qx/sim/save/save.hpp"
#include "qx/sim/world.hpp"
#include "qx/testkit/fixtures.hpp"
#include "qx/testkit/sim_rules.hpp"
#include "qx/testkit/world_builder.hpp"
#include "save/save_forms_support.hpp"
#include "save/save_world_support.hpp"

namespace {

using namespace qx::sim;
using namespace save_forms;

// A map may lack these keys, and the reader then fills in the default value. Other keys outside
// this list and the next are required, as the missing-field cases for `tick`, `mode` or
// `respawn_cursor` show.
const std::vector<std::string> DEFAULTED = {"fliers",       "last_blow",  "felled",        "cut",
                                            "attack_notes", "tool_notes", "last_net_save", "ai_players"};
// These fields may be absent as well, but they read as none, and they are written as nil when they
// are empty.
const std::vector<std::string> OPTIONAL = {"economy", "winner", "end_texts", "explore_check"};

// A small world with every record and list filled and every optional field present.
World full_world(std::uint16_t side, std::uint64_t seed) {
    // The tests count on the three players: the load checks below expect slots 0 to 2.
    return qx::testkit::random_world({.side = side,
                                      .players = 3,
                                      .veskers = 6,
                                      .buildings = 4,
                                      .stacks = 4,
                                      .queued = 3,
                                      .goods = 2,
                                      .script_ui = 2,
                                      .every_record = true},
                                     seed);
}

// The default writer mode is the map, which Entries needs. A failed write is reported here and
// yields no bytes, so the caller goes on and fails again at the empty input.
Bytes map_of(const World& w) {
    auto r = to_msgpack(w);
    EXPECT_TRUE(r) << r.error().to_string();
    return r ? *r : Bytes{};
}

// A successful read gives a text that no case expects, so a row that should fail but loads shows
// up as a plain mismatch.
std::string read_error(const Bytes& in) {
    auto r = world_from_msgpack(in);
    return r ? std::string("(no error)") : r.error().to_string();
}

using qx::testkit::unequal_saved_fields;

// The comparison gives the names of the fields that differ, so a failure says which ones. The
// ASSERT leaves only this helper: the calling test goes on with its next case.
void expect_same_world(const Bytes& in, const World& want, const std::string& what) {
    auto r = world_from_msgpack(in);
    ASSERT_TRUE(r) << what << ": " << r.error().to_string();
    EXPECT_EQ(unequal_saved_fields(*r, want), std::vector<std::string_view>{}) << what;
}

TEST(WorldForms, WrittenKeysInTableOrder) {
    const World w = full_world(5, 1);
    for (const bool map : {true, false}) {
        // 83 is 0x53 and more than the 15 that a one-byte header can count, so the 16-bit headers
        // de and dc are used.
        const Bytes bytes = *to_msgpack(w, {.struct_map = map});
        EXPECT_EQ(to_hex(Bytes(bytes.begin(), bytes.begin() + 3)), map ? "de 00 53" : "dc 00 53");
    }
    const Bytes map = map_of(w);
    // After the header comes the first key, a string of four bytes: 67 72 69 64 is "grid".
    EXPECT_EQ(to_hex(Bytes(map.begin(), map.begin() + 8)), "de 00 53 a4 67 72 69 64");
    const Entries e(map);
    ASSERT_EQ(e.size(), 83u);
    EXPECT_EQ(keys_of(e), qx::testkit::saved_field_names());
    expect_same_world(map, w, "the map");
    // A world without options writes them as nil, and nothing is left out.
    World bare = w;
    // Emptying the four optional fields must not shorten the map. It keeps its 83 entries, with
    // nil as the value of these four.
    bare.economy.reset();
    bare.winner.reset();
    bare.end_texts.reset();
    bare.explore_check.reset();
    const Entries none(map_of(bare));
    EXPECT_EQ(none.size(), 83u);
    for (const std::string& key : OPTIONAL)
        EXPECT_EQ(to_hex(none.value(key)), "c0") << key;
    // A field that is not optional keeps the same bytes whether the options are there or not.
    EXPECT_EQ(to_hex(none.value("respawn_cursor")), to_hex(e.value("respawn_cursor")));
}

TEST(WorldForms, AbsentKeysTakeDefaultsOrNone) {
    const World w = full_world(5, 2);
    Entries e(map_of(w));
    for (const std::string& key : DEFAULTED)
        e.drop(key);
    for (const std::string& key : OPTIONAL)
        e.drop(key);
    // 83 keys less the 8 defaulted and the 4 optional ones.
    ASSERT_EQ(e.size(), 71u);
    auto r = world_from_msgpack(e.map());
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(r->fliers, Fliers{});
    // The default of `fliers` is not all zeros: its generator state starts at this number, so a
    // world read without the key must get the type's own default.
    EXPECT_EQ(r->fliers.rng, 19710629u);
    EXPECT_TRUE(r->fliers.list.empty() && r->fliers.coast.empty());
    EXPECT_EQ(r->last_blow, 0u);
    EXPECT_EQ(r->last_net_save, 0u);
    EXPECT_TRUE(r->felled.empty() && r->cut.empty() && r->attack_notes.empty() && r->tool_notes.empty());
    EXPECT_TRUE(r->ai_players.empty());
    EXPECT_FALSE(r->economy || r->winner || r->end_texts || r->explore_check);
    // The expected world is the original with just the twelve dropped fields put back to their
    // defaults. The comparison then also proves that the other 71 fields are read correctly with
    // the gaps between them.
    World want = w;
    want.fliers = Fliers{};
    want.last_blow = want.last_net_save = 0;
    want.felled.clear();
    want.cut.clear();
    want.attack_notes.clear();
    want.tool_notes.clear();
    want.ai_players.clear();
    want.economy.reset();
    want.winner.reset();
    want.end_texts.reset();
    want.explore_check.reset();
    EXPECT_EQ(unequal_saved_fields(*r, want), std::vector<std::string_view>{});
    // Present with nil reads as none too.
    Entries nils(map_of(w));
    for (const std::string& key : OPTIONAL)
        nils.set(key, hex("c0"));
    auto n = world_from_msgpack(nils.map());
    ASSERT_TRUE(n) << n.error().to_string();
    EXPECT_FALSE(n->economy || n->winner || n->end_texts || n->explore_check);
}

TEST(WorldForms, KeyFormsAndArrays) {
    const World w = full_world(4, 3);
    const Entries all(map_of(w));
    expect_same_world(Entries(all).reversed().map(), w, "reversed");
    expect_same_world(Entries(all).indexed().map(), w, "index keys");
    // `tick` has the index 9. One key may be an index while the others stay names, because each
    // key is resolved by itself.
    expect_same_world(Entries(all).rekey("tick", hex("09")).map(), w, "tick by index 9");
    expect_same_world(Entries(all).rekey("tick", hex("c4 04 74 69 63 6b")).map(), w, "tick as a bin key");
    // 0x53 is 83, the first index past the table, and `cd 03 e8` is 1000. Names are compared
    // exactly, so "Grid" and "vesker" are unknown although `grid` and `veskers` exist. All four
    // values are skipped, whatever their shape.
    expect_same_world(Entries(all)
                          .add(hex("53"), hex("91 91 90"))
                          .add(hex("cd 03 e8"), hex("81 a1 61 c0"))
                          .add(str("Grid"), hex("c3"))
                          .add(str("vesker"), hex("90"))
                          .map(),
                      w, "keys 83, 1000, Grid and vesker skipped");
    // The array form: the optional fields are required there, and only `ai_players` may be left off.
    expect_same_world(*to_msgpack(w, {.struct_map = false}), w, "array of 83");
    // `ai_players` is the last field. The array of 82 ends before it, so the world that comes back
    // has the default, an empty list.
    World no_ai = w;
    no_ai.ai_players.clear();
    // The values are taken from the map form, so the records inside this array still have named
    // keys. The reader accepts either form at each level.
    expect_same_world(all.array(82), no_ai, "array of 82");
}

TEST(WorldForms, Errors) {
    const World w = full_world(4, 4);
    const Entries all(map_of(w));
    struct Case {
        std::string what;
        Bytes in;
        std::string text;
    };
    // A missing key is reported in table order, so `tick` comes before `history` although
    // `history` was dropped first. The array of 60 is reported as 67: the text gives the position
    // of the first required field without a value, and the fields before it fall back to their
    // defaults. The bin of one byte fails at once, since 5 cannot be the grid.
    const std::vector<Case> cases = {
        {"empty map", hex("80"), "missing field `grid`"},
        {"no tick, no history", Entries(all).drop("history").drop("tick").map(), "missing field `tick`"},
        {"no mode", Entries(all).drop("mode").map(), "missing field `mode`"},
        {"no manakopters", Entries(all).drop("manakopters").map(), "missing field `manakopters`"},
        {"no respawn_cursor", Entries(all).drop("respawn_cursor").map(), "missing field `respawn_cursor`"},
        {"signed key 9", Entries(all).rekey("tick", hex("d0 09")).map(),
         "invalid type: integer `9`, expected field identifier"},
        {"a map as key", Entries(all).add(hex("80"), hex("00")).map(),
         "invalid type: map, expected field identifier"},
        {"tick and 9", Entries(all).again("tick", hex("09")).map(), "duplicate field `tick`"},
        {"players twice", Entries(all).set("players", hex("90")).again("players", str("players")).map(),
         "duplicate field `players`"},
        {"economy of 6", Entries(all).set("economy", hex("92 96 00 00 00 00 00 00 05")).map(),
         "invalid length 6, expected an array of length 7"},
        {"economy of 8", Entries(all).set("economy", hex("92 98 00 00 00 00 00 00 00 00 05")).map(),
         "array had incorrect length, expected 7"},
        {"winner 256", Entries(all).set("winner", hex("cd 01 00")).map(),
         "invalid value: integer `256`, expected u8"},
        {"tick -1", Entries(all).set("tick", hex("ff")).map(), "invalid value: integer `-1`, expected u64"},
        {"respawn_cursor -1", Entries(all).set("respawn_cursor", hex("d0 80")).map(),
         "invalid value: integer `-128`, expected u64"},
        {"last_blow nil", Entries(all).set("last_blow", hex("c0")).map(),
         "invalid type: unit value, expected u64"},
        {"felled nil", Entries(all).set("felled", hex("c0")).map(),
         "invalid type: unit value, expected a sequence"},
        {"array of 81", all.array(81), "invalid length 81, expected struct World with 83 elements"},
        {"array of 60", all.array(60), "invalid length 67, expected struct World with 83 elements"},
        {"array of 84", all.array(84), "array had incorrect length, expected 83"},
        {"a string", hex("'x"), "invalid type: string \"x\", expected struct World"},
        {"a string not UTF-8", hex("a1 ff"),
         "string found to be invalid utf8: invalid utf-8 sequence of 1 bytes from index 0"},
        {"an empty bin", hex("c4 00"), "invalid length 0, expected struct World with 83 elements"},
        {"a bin", hex("c4 01 05"), "invalid type: integer `5`, expected struct Grid"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(read_error(c.in), c.text) << c.what;
}

// ---- whole worlds through the save and the load ----

TEST(WorldSave, EveryFieldRoundTripsAndUnsavedMembersAreReset) {
    const qx::data::rules::Rules tables;
    // The tables are bridged once and shared, so that the test can compare the loaded world's
    // rules with this very object.
    const SharedRules shared = bridge_rules(tables);
    // The seeds also give the sides, 17 and 18.
    for (const std::uint64_t seed : {11u, 12u}) {
        World w = full_world(static_cast<std::uint16_t>(6 + seed), seed);
        // These guards keep the test from passing for lack of content: an optional field or list
        // that was empty would make its round trip prove little.
        ASSERT_TRUE(w.economy && w.winner && w.end_texts && w.explore_check);
        ASSERT_FALSE(w.vehicles.empty() || w.animals.empty() || w.ai_players.empty() || w.commands.empty());
        // The members that are not saved get values other than their defaults before the save.
        // Only then do the checks at the end show that the load resets them and does not carry
        // them over.
        w.save_requested = true;
        w.path_finder.nodes.assign(4, {1, 1, 1});
        w.path_finder.generation = 7;
        const auto bytes = w.to_bytes();
        ASSERT_TRUE(bytes) << bytes.error().to_string();
        auto back = World::from_bytes(*bytes, shared);
        ASSERT_TRUE(back) << back.error().to_string();
        EXPECT_EQ(unequal_saved_fields(*back, w), std::vector<std::string_view>{});
        // Saving the loaded world again must give the same bytes, which catches a field whose
        // value survives but whose written form or order changes.
        EXPECT_EQ(*back->to_bytes(), *bytes);
        EXPECT_EQ(back->state_hash(), w.state_hash());
        // The members that are not saved.
        EXPECT_EQ(back->rules, shared);
        EXPECT_TRUE(back->path_finder.nodes.empty());
        EXPECT_EQ(back->path_finder.generation, 0u);
        EXPECT_FALSE(back->script.has_value());
        EXPECT_FALSE(back->save_requested);
        EXPECT_FALSE(back->arrival_probe);
        // Read without rules: the neutral tables, never none.
        auto plain = world_from_msgpack(*qx::formats::inflate_raw(*bytes, MAX_SAVE_STATE_SIZE));
        // This world was unpacked and decoded by hand, without the load that takes rules, so it
        // has to have the neutral ones.
        ASSERT_TRUE(plain);
        EXPECT_EQ(plain->rules, Rules::none());
        EXPECT_FALSE(plain->save_requested);
    }
}

// Many random players, buildings (with and without sites, dark-tribe and trade states), piles, patches and
// stacks, in both writer modes.
TEST(WorldSave, RandomRecordsRoundTripInBothModes) {
    // Forty buildings and forty stacks on 144 cells give the random fill many chances to reach the
    // rarer forms of each record.
    const World w = qx::testkit::random_world({.side = 12,
                                               .players = 8,
                                               .veskers = 4,
                                               .buildings = 40,
                                               .stacks = 40,
                                               .queued = 2,
                                               .every_record = true},
                                              41);
    for (const bool map : {true, false}) {
        const auto bytes = to_msgpack(w, {.struct_map = map});
        ASSERT_TRUE(bytes);
        auto back = world_from_msgpack(*bytes);
        ASSERT_TRUE(back) << back.error().to_string();
        EXPECT_EQ(unequal_saved_fields(*back, w), std::vector<std::string_view>{});
        // The rewrite uses the same mode as the first write, since the two modes give different
        // bytes.
        EXPECT_EQ(*to_msgpack(*back, {.struct_map = map}), *bytes);
    }
}

// Worlds of every size from one cell to the benchmark's 512 x 512 pass the save and the load checks.
TEST(WorldSave, HonestWorldsOfEverySizeLoad) {
    const qx::data::rules::Rules tables;
    // The sizes include the borders of the list headers: 255 * 255 = 65025 cells still fit a
    // 16-bit length, while 256 * 256 = 65536 need a 32-bit one.
    for (const int n : {1, 2, 3, 16, 64, 255, 256, 512}) {
        const auto side = static_cast<std::uint16_t>(n);
        // The counts grow with the side, and the integer division leaves the smallest worlds
        // without some records: sides 1 to 3 have no stacks or buildings, apart from side / 4 and
        // side / 8 giving 128 stacks and 64 buildings at 512.
        const World w = qx::testkit::random_world({.side = side,
                                                   .players = 8,
                                                   .veskers = side,
                                                   .buildings = side / 8u,
                                                   .stacks = side / 4u,
                                                   .queued = 8,
                                                   .every_record = true,
                                                   .smooth_layers = side >= 64},
                                                  side);
        const auto bytes = w.to_bytes();
        ASSERT_TRUE(bytes) << side << ": " << bytes.error().to_string();
        auto back = World::from_bytes(*bytes, tables);
        ASSERT_TRUE(back) << side << ": " << back.error().to_string();
        EXPECT_EQ(back->state_hash(), w.state_hash()) << side;
        // The hash is one number for the whole state; the grid is compared as well so that a
        // failure points at it directly.
        EXPECT_EQ(back->grid, w.grid) << side;
    }
}

// Each load check refuses a full world that breaks it, naming the field, as `Decode`.
TEST(WorldSave, LoadChecksRefuseFullWorlds) {
    // A row changes a copy of a valid world in one respect and names a part of the error text it
    // must cause.
    struct Case {
        std::function<void(World&)> change;
        std::string text;
    };
    // The world has side 8, so it has 64 cells numbered 0 to 63 and coordinates from 0 to 7. The
    // changed values mostly lie just past these limits: cell 64, coordinate 8, player slot 3 of 3.
    // Besides sizes and places, the load wants vesker ids in ascending order and `next_id` above
    // them.
    const std::vector<Case> cases = {
        {[](World& w) { w.grid.size = 4000; }, "`grid.size` 4000 exceeds the map-size limit 2048"},
        {[](World& w) { w.grid.owner.pop_back(); }, "`grid.owner` holds 63 cells, the map 64"},
        {[](World& w) { w.seen.push_back(1); }, "`seen` holds 65 cells, the map 64"},
        {[](World& w) { w.water_regions.resize(3); }, "`water_regions` holds 3 cells, the map 64"},
        {[](World& w) { w.crowd.count.pop_back(); }, "`crowd.count` holds 63 cells, the map 64"},
        {[](World& w) { w.crowd.first.pop_back(); }, "`crowd.first` holds 63 cells, `crowd.count` 64"},
        {[](World& w) { w.crowd.used.push_back(64); },
         "`crowd.used` names cell 64 outside the crowd of 64 cells"},
        {[](World& w) { w.growing.push_back(64); }, "`growing` names cell 64 outside the map of 64 cells"},
        {[](World& w) { w.fast_growth.push_back(70); },
         "`fast_growth` names cell 70 outside the map of 64 cells"},
        {[](World& w) { w.players[1].groups.pop_back(); }, "`players[1].groups` holds 9 groups, not 10"},
        {[](World& w) { std::swap(w.veskers[0].id, w.veskers[1].id); }, "`veskers` not ascending by id"},
        {[](World& w) { w.next_id = w.veskers.back().id; }, "is not below `next_id`"},
        {[](World& w) { w.veskers[2].player = 3; }, "`veskers[2].player` 3 is no player slot of 3"},
        {[](World& w) {
             // Only x is out of range. Other rows put y outside instead, so that both coordinates
             // are covered.
             w.veskers[1].pos = {8, 0};
         },
         "`veskers[1].pos` (8, 0) lies outside the map of side 8"},
        {[](World& w) {
             // A path is checked point by point, not only the place where the vesker stands.
             w.veskers[1].path.push_back({0, 9});
         },
         "`veskers[1].path` (0, 9) lies outside"},
        {[](World& w) { w.buildings[3].player = 200; }, "`buildings[3].player` 200 is no player slot of 3"},
        {[](World& w) {
             w.buildings[0].pos = {8, 8};
         },
         "`buildings[0].pos` (8, 8) lies outside"},
        {[](World& w) {
             w.buildings[1].site.emplace();
             // The building is given a fresh site, so that the row does not depend on whether the
             // random world put one there. The plan is one byte longer than 31 * 31.
             w.buildings[1].site->plan.resize(962);
         },
         "`buildings[1].site.plan` holds 962 bytes, not 961"},
        {[](World& w) {
             // The stacks are not changed in place: the list is copied out, changed and assigned
             // back as a whole.
             std::vector<Stack> moved = w.stacks.list();
             moved[2].pos = {9, 1};
             w.stacks = moved;
         },
         "`stacks[2].pos` (9, 1) lies outside"},
        {[](World& w) {
             w.animals[1].pos = {1, 8};
         },
         "`animals[1].pos` (1, 8) lies outside"},
        {[](World& w) {
             w.vehicles[2].pos = {8, 1};
         },
         "`vehicles[2].pos` (8, 1) lies outside"},
        {[](World& w) {
             w.vehicles[0].path.push_back({3, 8});
         },
         "`vehicles[0].path` (3, 8) lies outside"},
        {[](World& w) {
             w.wear_cursor = {8, 0};
         },
         "`wear_cursor` (8, 0) lies outside the map of side 8"},
    };
    const qx::data::rules::Rules tables;
    const World good = full_world(8, 21);
    // The texts speak of "no player slot of 3", which holds only with exactly three players.
    ASSERT_EQ(good.players.size(), 3u);
    // The unchanged world has to load. Otherwise a refusal below could have a cause other than the
    // row's own change.
    ASSERT_TRUE(World::from_bytes(*good.to_bytes(), tables));
    for (const Case& c : cases) {
        World w = good;
        c.change(w);
        // Saving does not apply the load checks: a world that breaks them is still written without
        // an error, and only reading it back refuses it.
        const auto bytes = w.to_bytes();
        ASSERT_TRUE(bytes) << c.text;
        const auto r = World::from_bytes(*bytes, tables);
        ASSERT_FALSE(r) << c.text;
        EXPECT_TRUE(r.error().is<save_error::Decode>()) << c.text;
        EXPECT_TRUE(r.error().to_string().starts_with("decoding: ")) << r.error().to_string();
        // The row's text is searched for inside the message, because several rows give only a part
        // of it, such as "is not below `next_id`".
        EXPECT_NE(r.error().to_string().find(c.text), std::string::npos) << r.error().to_string();
    }
}

// ---- damaged saves ----

// A world small enough that the sweeps below visit every byte under the sanitizers: every record filled,
// but no cargo aboard and one sample in each ring of the history.
World small_world() {
    World w = qx::testkit::random_world({.side = 2,
                                         .players = 1,
                                         .veskers = 1,
                                         .buildings = 1,
                                         .stacks = 1,
                                         .queued = 1,
                                         .max_path = 1,
                                         .goods = 0,
                                         .script_ui = 1,
                                         .every_record = true},
                                        31);
    // Cargo and long histories would add bytes without adding new kinds of records, and the sweeps
    // read the world once for each byte.
    for (Vehicle& v : w.vehicles)
        v.cargo.clear();
    for (Ring& ring : w.history.rings)
        ring.samples.resize(1);
    return w;
}

// The front part of a valid save contains nothing wrong, it only stops. So each cut has to fail
// with the text for input that ran out; any other error would mean that the reader had misread
// good bytes.
TEST(WorldSave, EveryCutOfTheMessagePackFailsAtTheEnd) {
    const Bytes whole = map_of(small_world());
    // The uncut bytes must load, or the failures below would say nothing about the cuts.
    ASSERT_TRUE(world_from_msgpack(whole));
    qx::testkit::for_each_truncation(whole, [&](std::span<const std::uint8_t> cut) {
        auto r = world_from_msgpack(cut);
        ASSERT_FALSE(r) << cut.size();
        EXPECT_TRUE(r.error().text.starts_with("IO error while reading "))
            << cut.size() << ": " << r.error().text;
    });
}

TEST(WorldSave, EveryFlippedByteLoadsACheckedWorldOrFails) {
    const qx::data::rules::Rules tables;
    const SharedRules shared = bridge_rules(tables);
    // The flips are made in the MessagePack form, which is kept here to compare and to take the
    // length from.
    const Bytes whole = map_of(small_world());
    // Packed once in one stored block (a header of 5 bytes, then the bytes as they are), so that each flip
    // of the state is a flip of the packed bytes and the sweep costs no packing. Each byte is changed once,
    // by a low bit, the high bit or all bits in turn.
    ASSERT_LT(whole.size(), 65536u);
    // Level 0 stores the bytes without compressing them. One stored block holds at most 65535
    // bytes, which is why the size is checked first, and the two checks after this line confirm
    // the layout that the index 5 + i relies on.
    Bytes packed = qx::formats::deflate_raw(whole, 0);
    ASSERT_EQ(packed.size(), whole.size() + 5);
    ASSERT_TRUE(std::equal(whole.begin(), whole.end(), packed.begin() + 5));
    std::size_t loaded = 0;
    constexpr std::uint8_t MASKS[] = {0x01, 0x80, 0xff};
    for (std::size_t i = 0; i < whole.size(); ++i) {
        // The masks take turns by position, so byte 0 has its lowest bit flipped, byte 1 its
        // highest, byte 2 all eight, and byte 3 the lowest again.
        const std::uint8_t mask = MASKS[i % 3];
        packed[5 + i] ^= mask;
        auto r = World::from_bytes(packed, shared);
        // The same XOR a second time restores the byte, so each round differs from the good save
        // in one byte only and no copy is needed.
        packed[5 + i] ^= mask;
        // Many flips change only a number and leave a valid world. Such a world must also be
        // usable, so it is hashed and written again.
        if (r) {
            ++loaded;
            (void)r->state_hash();
            EXPECT_TRUE(to_msgpack(*r));
        } else {
            // The packed form is intact in each round, so a refusal has to come from the decoding
            // or the load checks and never from the unpacking.
            EXPECT_TRUE(r.error().is<save_error::Decode>()) << i << ": " << r.error().to_string();
        }
    }
    // If no flip had loaded, the branch for usable worlds would never have run.
    EXPECT_GT(loaded, 0u);
    // Here the packed data itself is broken: the first byte ff announces a block type that deflate
    // does not define. The error is then `Packed` and not `Decode`.
    EXPECT_TRUE(World::from_bytes(Bytes{0xff, 0xff, 0x00}, shared).error().is<save_error::Packed>());
}

// ---- the save error ----

// The decoder's text is part of the error's own text, not a cause of its own: a report that walks the
// chain shows it once.
TEST(WorldSave, ErrorChainShowsTheDecoderTextOnce) {
    const World w = full_world(4, 5);
    const Bytes no_tick = Entries(map_of(w)).drop("tick").map();
    // The state without `tick` is packed properly, so that the error arises in the decoder and not
    // in the unpacking.
    const auto r = World::from_bytes(qx::formats::deflate_raw(no_tick, 6), Rules::none());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), "decoding: missing field `tick`");
    // The chain has one entry, equal to the error's own text. If the decoder's error were also
    // kept as a cause, its text would appear a second time.
    EXPECT_EQ(r.error().chain(), std::vector<std::string>{"decoding: missing field `tick`"});
    const std::string utf8 =
        "string found to be invalid utf8: invalid utf-8 sequence of 1 bytes from index 0";
    const auto bad = World::from_bytes(qx::formats::deflate_raw(hex("a1 ff"), 6), Rules::none());
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().chain(), std::vector<std::string>{"decoding: " + utf8});
    EXPECT_EQ(SaveError{save_error::Packed{}}.chain(), std::vector<std::string>{"packed data broken"});
}

// ---- built worlds: the cell lists, the grid layers, damaged saves ----

TEST(SaveForms, BuiltWorldsRoundTripThroughTheSaveState) {
    const qx::data::rules::Rules tables;
    for (const std::uint64_t seed : {1u, 2u, 3u}) {
        qx::testkit::WorldShape shape;
        // The three seeds give the sides 13, 18 and 23, with 2, 3 and 4 players.
        shape.side = static_cast<std::uint16_t>(8 + seed * 5);
        shape.players = seed + 1;
        const World w = qx::testkit::random_world(shape, seed);
        ASSERT_EQ(w.grid.height.size(), w.grid.cells());
        const auto bytes = w.to_bytes();
        ASSERT_TRUE(bytes) << bytes.error().to_string();
        auto back = World::from_bytes(*bytes, tables);
        ASSERT_TRUE(back) << back.error().to_string();
        EXPECT_EQ(*back->to_bytes(), *bytes);
        EXPECT_EQ(back->state_hash(), w.state_hash());
        EXPECT_EQ(qx::testkit::unequal_saved_fields(*back, w), std::vector<std::string_view>{});
        // The array form through the entry points.
        const auto arrays = to_msgpack(w, {.struct_map = false});
        ASSERT_TRUE(arrays);
        auto again = world_from_msgpack(*arrays);
        ASSERT_TRUE(again) << again.error().to_string();
        EXPECT_EQ(*to_msgpack(*again, {.struct_map = false}), *arrays);
    }
}

// The reader takes grid layers of any length; the load refuses a world whose layers do not hold size² cells.
TEST(SaveForms, LoadRefusesGridLayersThatDoNotFitTheSide) {
    const qx::data::rules::Rules tables;
    // The default shape has side 16, hence the 256 cells in the texts below.
    const World good = qx::testkit::random_world({}, 5);
    ASSERT_TRUE(World::from_bytes(*good.to_bytes(), tables));
    // The layers are checked against the square of `size`, whichever of the two was changed. With
    // a size of 17 the map would have 289 cells, and the height layer is the one named, although
    // no layer fits any more.
    const std::vector<std::pair<std::function<void(Grid&)>, std::string>> cases = {
        {[](Grid& g) { g.height.pop_back(); }, "decoding: `grid.height` holds 255 cells, the map 256"},
        {[](Grid& g) { g.ground.clear(); }, "decoding: `grid.ground` holds 0 cells, the map 256"},
        {[](Grid& g) { g.object.push_back(1); }, "decoding: `grid.object` holds 257 cells, the map 256"},
        {[](Grid& g) { g.resource.resize(16); }, "decoding: `grid.resource` holds 16 cells, the map 256"},
        {[](Grid& g) { g.owner.pop_back(); }, "decoding: `grid.owner` holds 255 cells, the map 256"},
        {[](Grid& g) { g.land_flags.resize(1000); },
         "decoding: `grid.land_flags` holds 1000 cells, the map 256"},
        {[](Grid& g) { g.size = 17; }, "decoding: `grid.height` holds 256 cells, the map 289"},
    };
    for (const auto& [change, text] : cases) {
        // Each row works on its own clone, so the changes do not add up.
        World w = good.clone();
        change(w.grid);
        const auto encoded = w.to_bytes();
        ASSERT_TRUE(encoded);
        const auto r = World::from_bytes(*encoded, tables);
        ASSERT_FALSE(r) << text;
        // The whole text is compared here, not a part of it, so it begins with "decoding: ".
        EXPECT_EQ(r.error().to_string(), text);
    }
}

// A damaged save of a built world fails or reads a world that passes the load checks; sampled over the
// MessagePack so that the sweep stays short under the sanitizers.
TEST(SaveForms, DamagedSavesOfBuiltWorldsFailCleanly) {
    // Bridged once: loading with the tables would bridge them again for each of the 1,200 reads.
    const SharedRules tables = bridge_rules(qx::data::rules::Rules{});
    const World w = qx::testkit::random_world({.side = 6, .players = 2, .veskers = 4, .buildings = 2}, 8);
    const auto encoded = to_msgpack(w);
    ASSERT_TRUE(encoded);
    // The fixed seed makes the same places and bits come up in each run, so a failure can be
    // repeated.
    qx::testkit::TestRng rng(8);
    for (int i = 0; i < 600; ++i) {
        Bytes damaged = *encoded;
        const std::size_t at = rng.below(static_cast<std::uint32_t>(damaged.size()));
        // Exactly one bit of one byte is flipped.
        damaged[at] = static_cast<std::uint8_t>(damaged[at] ^ (1u << rng.below(8)));
        // Packing at level 0 spares the compression, which would otherwise be done twice in each
        // of the 600 rounds.
        auto r = World::from_bytes(qx::formats::deflate_raw(damaged, 0), tables);
        if (r) {
            (void)r->state_hash();
            EXPECT_TRUE(r->to_bytes());
        } else {
            EXPECT_TRUE(r.error().to_string().starts_with("decoding: ")) << r.error().to_string();
        }
        // The cut is shorter than the whole, so at least one byte is missing, and the load can
        // never succeed. It may also be 0, which leaves an empty state.
        const std::size_t cut = rng.below(static_cast<std::uint32_t>(encoded->size()));
        auto t = World::from_bytes(qx::formats::deflate_raw(std::span(*encoded).first(cut), 0), tables);
        EXPECT_FALSE(t);
    }
}

// ---- built worlds: the script state, statistics, groups and crowd ----

TEST(ScriptForms, BuiltWorldsKeepTheirScriptStatisticsAndCrowd) {
    const qx::data::rules::Rules tables;
    const World w = qx::testkit::random_world({.side = 12, .players = 3, .goods = 5, .script_ui = 6}, 37);
    // The two guards make sure that there is something to keep: a ring of the history that is
    // full, and a crowd that covers the map.
    ASSERT_EQ(w.history.rings[2].samples.size(), RING_SAMPLES);
    ASSERT_EQ(w.crowd.count.size(), w.grid.cells());
    const auto bytes = w.to_bytes();
    ASSERT_TRUE(bytes) << bytes.error().to_string();
    auto back = World::from_bytes(*bytes, tables);
    ASSERT_TRUE(back) << back.error().to_string();
    EXPECT_EQ(qx::testkit::unequal_saved_fields(*back, w), std::vector<std::string_view>{});
    EXPECT_EQ(*back->to_bytes(), *bytes);
}

// The readers take groups and crowd lists of any length; the load refuses what the group operations and
// the walking pass would index outside.
TEST(ScriptForms, LoadRefusesGroupsAndCrowdsThatDoNotFit) {
    const qx::data::rules::Rules tables;
    const World good = qx::testkit::random_world({.side = 8, .players = 2}, 3);
    ASSERT_TRUE(World::from_bytes(*good.to_bytes(), tables));
    // Groups must number exactly ten for each player, so nine, eleven and none are all refused. In
    // the crowd, `count` is measured against the map, `first` against `count`, and the cells in
    // `used` against the crowd's own size.
    const std::vector<std::pair<std::function<void(World&)>, std::string>> cases = {
        {[](World& w) { w.players[1].groups.pop_back(); },
         "decoding: `players[1].groups` holds 9 groups, not 10"},
        {[](World& w) { w.players[0].groups.resize(11); },
         "decoding: `players[0].groups` holds 11 groups, not 10"},
        {[](World& w) { w.players[0].groups.clear(); },
         "decoding: `players[0].groups` holds 0 groups, not 10"},
        {[](World& w) { w.crowd.count.pop_back(); }, "decoding: `crowd.count` holds 63 cells, the map 64"},
        {[](World& w) { w.crowd.first.push_back(0); },
         "decoding: `crowd.first` holds 65 cells, `crowd.count` 64"},
        {[](World& w) { w.crowd.first.clear(); }, "decoding: `crowd.first` holds 0 cells, `crowd.count` 64"},
        {[](World& w) { w.crowd.used.push_back(64); },
         "decoding: `crowd.used` names cell 64 outside the crowd of 64 cells"},
        {[](World& w) {
             // An empty crowd is allowed by itself, as the end of this test shows. With no cells,
             // though, even cell 0 in `used` lies outside it.
             w.crowd = {};
             w.crowd.used.push_back(0);
         },
         "decoding: `crowd.used` names cell 0 outside the crowd of 0 cells"},
    };
    for (const auto& [change, text] : cases) {
        World w = good.clone();
        change(w);
        const auto encoded = w.to_bytes();
        ASSERT_TRUE(encoded);
        const auto r = World::from_bytes(*encoded, tables);
        ASSERT_FALSE(r) << text;
        EXPECT_EQ(r.error().to_string(), text);
    }
    // A world saved before its first walking pass has no crowd yet: it loads, and its first tick sizes it.
    // The test kit's worlds have every layer a save needs.
    World fresh = qx::testkit::sim_world(8, 2);
    // This confirms the starting point: the world has not been stepped, so its crowd lists are
    // still empty when it is saved.
    ASSERT_TRUE(fresh.crowd.count.empty());
    auto loaded = World::from_bytes(*fresh.to_bytes(), tables);
    ASSERT_TRUE(loaded) << loaded.error().to_string();
    // The first step has to work with the crowd lists empty as loaded, and it leaves both with one
    // entry for each cell of the grid.
    loaded->step();
    EXPECT_EQ(loaded->crowd.count.size(), loaded->grid.cells());
    EXPECT_EQ(loaded->crowd.first.size(), loaded->grid.cells());
}

}  // namespace

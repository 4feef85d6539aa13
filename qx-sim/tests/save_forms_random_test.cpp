// The saved forms of cells, directions, the generator, the grid, goods ends, shares, jobs, the front-end
// queues and the world's cell lists: random round trips, damaged input, and built worlds through the save
// state.

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "qx/codec/msgpack.hpp"
#include "qx/data/rules.hpp"
#include "qx/formats/deflate.hpp"
#include "qx/sim/ai.hpp"
#include "qx/sim/codec.hpp"
#include "qx/sim/rules_bridge.hpp"
#include "qx/sim/save.hpp"
#include "qx/sim/world.hpp"
#include "qx/sim/world_record.hpp"
#include "qx/testkit/fixtures.hpp"
#include "qx/testkit/random_value.hpp"
#include "qx/testkit/world_builder.hpp"
#include "save_forms_cells.hpp"
#include "save_forms_support.hpp"

namespace {

using namespace qx::sim;
using script::ScriptUi;
namespace ui = script::ui;
using namespace save_forms;

using namespace save_forms::cells;

// Drives the save-state types with seeded random values rather than fixed bytes, from single
// records up to whole worlds. The small types go through round_trips and damaged_inputs, which
// work on MessagePack directly in map and array mode. The world tests go through World::to_bytes
// and World::from_bytes, so compression and the load checks take part as well. Each call has its
// own fixed seed, so a failure repeats on the next run and a new row does not shift the values of
// the others. A failed ASSERT inside round_trips ends only that type's run, and the remaining
// types are still tried.
TEST(SaveForms, RandomRoundTrips) {
    round_trips<Pos>(1);
    round_trips<Dir>(2);
    round_trips<Rng>(3);
    round_trips<std::optional<Pos>>(4);
    round_trips<std::optional<Dir>>(5);
    round_trips<std::vector<Pos>>(6);
    round_trips<std::deque<Pos>>(7);
    round_trips<CellOffsets>(8);
    round_trips<std::optional<CellOffsets>>(9);
    round_trips<ui::WorldCursor>(10);
    round_trips<Grid>(11);
    round_trips<std::vector<CellU16>>(12);
    round_trips<std::vector<CellU64>>(13);
    round_trips<std::vector<U8Cell>>(14);
    round_trips<std::vector<U16Cell>>(15);
    round_trips<std::vector<U32Cell>>(16);
    round_trips<std::optional<CellU64>>(17);
    round_trips<std::vector<AttackNote>>(18);
    round_trips<std::vector<Reveal>>(19);
    round_trips<std::vector<TerrainRing>>(20);
    round_trips<Share>(21);
    round_trips<std::vector<Share>>(22);
    round_trips<Source>(23);
    round_trips<Dest>(24);
    round_trips<std::optional<Source>>(25);
    round_trips<JobRun>(26);
    round_trips<std::optional<JobRun>>(27);
    round_trips<Effect>(28);
    round_trips<std::vector<Effect>>(29);
    round_trips<Angel>(30);
    round_trips<std::vector<Angel>>(31);
    round_trips<Message>(32);
    round_trips<std::vector<Message>>(33);
    round_trips<SquadAi>(34);
    round_trips<SpecialistAi>(35);
}

// The filler reaches what the round trips need: both states of an optional, every variant, both ends of
// an integer's range.
TEST(SaveForms, RandomValuesCoverVariantsOptionalsAndEdges) {
    qx::testkit::TestRng rng(99);
    bool stack = false, pile = false, target = false, no_target = false, zero = false, top = false;
    for (int i = 0; i < 200; ++i) {
        // Index 0 is the Stack alternative, so each draw marks exactly one of the two flags.
        const auto src = qx::testkit::random_value<Source>(rng);
        (src.index() == 0 ? stack : pile) = true;
        const auto job = qx::testkit::random_value<JobRun>(rng);
        (job.target ? target : no_target) = true;
        // The timer is a 16-bit field, so 0 and 65535 are its two ends. An even spread over 65,536
        // values would hit a given one in 200 draws only about 0.3 % of the time; the check
        // therefore holds only while the filler favours the edges.
        zero |= job.timer == 0;
        top |= job.timer == 65535;
    }
    EXPECT_TRUE(stack && pile && target && no_target && zero && top);
}

// One random value per type, with lists kept to three elements, because damaged_inputs reads the
// bytes again for each cut and each changed byte in both writer modes. A cut must fail with a
// marker or data read error; a changed byte may still give a value, which then has to be writable.
TEST(SaveForms, TruncatedAndFlippedInputFailsCleanly) {
    damaged_inputs<Pos>(1);
    damaged_inputs<Dir>(2);
    damaged_inputs<Rng>(3);
    damaged_inputs<std::deque<Pos>>(4);
    damaged_inputs<std::optional<CellOffsets>>(5);
    damaged_inputs<Grid>(6);
    damaged_inputs<std::vector<U32Cell>>(7);
    damaged_inputs<std::vector<TerrainRing>>(8);
    damaged_inputs<std::vector<Share>>(9);
    damaged_inputs<Source>(10);
    damaged_inputs<Dest>(11);
    damaged_inputs<JobRun>(12);
    damaged_inputs<std::vector<Effect>>(13);
    damaged_inputs<std::vector<Angel>>(14);
    damaged_inputs<std::vector<Message>>(15);
}

// ---- whole worlds from the builder ----

TEST(SaveForms, BuiltWorldsRoundTripThroughTheSaveState) {
    const qx::data::rules::Rules tables;
    for (const std::uint64_t seed : {1u, 2u, 3u}) {
        qx::testkit::WorldShape shape;
        // Seeds 1, 2 and 3 give sides of 13, 18 and 23 cells with 2, 3 and 4 players.
        shape.side = static_cast<std::uint16_t>(8 + seed * 5);
        shape.players = seed + 1;
        const World w = qx::testkit::random_world(shape, seed);
        // A precondition for the load below, which refuses a layer whose length is not the side
        // squared.
        ASSERT_EQ(w.grid.height.size(), w.grid.cells());
        const auto bytes = w.to_bytes();
        ASSERT_TRUE(bytes) << bytes.error().to_string();
        auto back = World::from_bytes(*bytes, tables);
        ASSERT_TRUE(back) << back.error().to_string();
        // Equal bytes already cover whatever the save writes; the comparisons of single fields
        // after it show which part differs when this fails.
        EXPECT_EQ(*back->to_bytes(), *bytes);
        EXPECT_EQ(back->state_hash(), w.state_hash());
        EXPECT_EQ(back->grid, w.grid);
        EXPECT_EQ(back->rng, w.rng);
        EXPECT_EQ(back->players, w.players);
        EXPECT_EQ(back->veskers, w.veskers);
        EXPECT_EQ(back->effects, w.effects);
        EXPECT_EQ(back->angels, w.angels);
        EXPECT_EQ(back->messages, w.messages);
        EXPECT_EQ(back->animal_spawns, w.animal_spawns);
        EXPECT_EQ(back->herbs, w.herbs);
        EXPECT_EQ(back->signs, w.signs);
        EXPECT_EQ(back->sounds, w.sounds);
        EXPECT_EQ(back->cut, w.cut);
        EXPECT_EQ(back->vanishing, w.vanishing);
        EXPECT_EQ(back->attack_notes, w.attack_notes);
        EXPECT_EQ(back->reveals, w.reveals);
        EXPECT_EQ(back->terrain_rings, w.terrain_rings);
        // The array form through the entry points.
        const auto arrays = to_msgpack(w, {.struct_map = false});
        ASSERT_TRUE(arrays);
        // This entry point takes the MessagePack itself and needs no rule tables, unlike
        // World::from_bytes.
        auto again = world_from_msgpack(*arrays);
        ASSERT_TRUE(again) << again.error().to_string();
        // Both sides have to be written in array mode, as the map form of the same world has other
        // bytes.
        EXPECT_EQ(*to_msgpack(*again, {.struct_map = false}), *arrays);
    }
}

// The reader takes grid layers of any length; the load refuses a world whose layers do not hold size² cells.
TEST(SaveForms, LoadRefusesGridLayersThatDoNotFitTheSide) {
    const qx::data::rules::Rules tables;
    const World good = qx::testkit::random_world({}, 5);
    // Shows that the unchanged world loads, so each refusal below comes from the change made to
    // the grid.
    ASSERT_TRUE(World::from_bytes(*good.to_bytes(), tables));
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
        // Each case changes a fresh copy; otherwise the first bad layer would hide the later ones.
        World w = good.clone();
        change(w.grid);
        // Writing does not check the layer lengths, so the refusal has to come from the load.
        const auto encoded = w.to_bytes();
        ASSERT_TRUE(encoded);
        const auto r = World::from_bytes(*encoded, tables);
        ASSERT_FALSE(r) << text;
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
    qx::testkit::TestRng rng(8);
    for (int i = 0; i < 600; ++i) {
        Bytes damaged = *encoded;
        const std::size_t at = rng.below(static_cast<std::uint32_t>(damaged.size()));
        // The xor flips exactly one bit, so the byte is sure to differ from the original.
        damaged[at] = static_cast<std::uint8_t>(damaged[at] ^ (1u << rng.below(8)));
        // The damage is done before compression, so it reaches the MessagePack reader and the load
        // checks instead of stopping at the inflater.
        auto r = World::from_bytes(qx::formats::deflate_raw(damaged, 0), tables);
        if (r) {
            (void)r->state_hash();
            // A flip may only change a value, such as one cell's height. The world read from it
            // must then still hash and write.
            EXPECT_TRUE(r->to_bytes());
        } else {
            EXPECT_TRUE(r.error().to_string().starts_with("decoding: ")) << r.error().to_string();
        }
        // The cut is below the full size, so the complete save never comes up here and each prefix
        // must be refused.
        const std::size_t cut = rng.below(static_cast<std::uint32_t>(encoded->size()));
        auto t = World::from_bytes(qx::formats::deflate_raw(std::span(*encoded).first(cut), 0), tables);
        EXPECT_FALSE(t);
    }
}

}  // namespace

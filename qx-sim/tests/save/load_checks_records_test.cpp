// The load checks of the records that hold cells, blocks, slots and nesting beyond their own positions:
// animals, felled trees, the fliers' coast, the dark houses and ferries' cargo. A save that breaks one is
// refused naming the field; one the writer made reads again.

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qx/data/rules.hpp"
#include "qx/formats/deflate.hpp"
#include "qx/sim/save/codec.hpp"
#include "qx/sim/save/save.hpp"
#include "qx/sim/world.hpp"
#include "qx/testkit/compact_writer.hpp"
#include "qx/testkit/sim_rules.hpp"
#include "qx/testkit/world_builder.hpp"

namespace {

using namespace qx::sim;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t FARM = 3, TEMPLE = 4, HALL = 5, PLAIN = 6;

// The dark tribe's house kinds, so that a house's state can be held against its kind.
SharedRules dark_rules() {
    auto r = std::make_shared<qx::testkit::SimRules>();
    r->mushroom_farm_kind = FARM;
    r->dark_temple_kind = TEMPLE;
    r->manakopter_hall_kind = HALL;
    return r;
}

Building house(std::uint32_t id, std::uint8_t kind, std::optional<DarkHouse> state) {
    Building b;
    b.id = id;
    b.kind = kind;
    b.pos = {1, 1};
    b.dark = std::move(state);
    return b;
}

// A 32 x 32 world with one of each record these checks look at, all sound: an animal stepping, a felled
// tree, a flier, two coast blocks, the three dark houses and a house without state.
World sound_world() {
    World w = qx::testkit::sim_world(32, 1);
    Animal a;
    a.id = 1;
    a.pos = {5, 5};
    a.home = {31, 31};
    a.next = Pos{5, 6};
    w.animals.push_back(a);
    w.felled.push_back(Felled{.pos = {31, 0}, .object = 7, .stage = felled_stage::Rest{}, .since = 3});
    w.fliers.list.push_back(Flier{.kind = 14, .from = {0, 31}, .pos = {1, 31}, .dir = 3, .start = 2});
    w.fliers.coast = {0, 3};
    Temple temple;
    temple.cursor = 5;
    w.buildings.push_back(house(2, FARM, DarkHouse{dark_house::Farm{}}));
    w.buildings.push_back(house(3, TEMPLE, DarkHouse{dark_house::Temple{temple}}));
    w.buildings.push_back(house(4, HALL, DarkHouse{dark_house::Hall{}}));
    w.buildings.push_back(house(5, PLAIN, std::nullopt));
    w.next_id = 6;
    return w;
}

std::string failure_of(const std::expected<World, SaveError>& r) {
    return r ? std::string("a world") : r.error().to_string();
}

TEST(RecordChecks, EachBreachIsRefusedNamingTheField) {
    struct Case {
        std::function<void(World&)> change;
        std::string text;
    };
    const std::vector<Case> cases = {
        {[](World& w) {
             w.animals[0].home = {32, 0};
         },
         "`animals[0].home` (32, 0) lies outside the map of side 32"},
        {[](World& w) {
             w.animals[0].next = Pos{0, 40};
         },
         "`animals[0].next` (0, 40) lies outside"},
        {[](World& w) {
             w.felled[0].pos = {65535, 0};
         },
         "`felled[0].pos` (65535, 0) lies outside"},
        {[](World& w) { w.fliers.coast.insert(4); },
         "`fliers.coast` names block 4 outside the map's 4 blocks"},
        {[](World& w) { std::get<dark_house::Temple>(*w.buildings[1].dark).temple.cursor = 6; },
         "`buildings[1].dark` temple cursor 6 names no slot (0 to 5)"},
        {[](World& w) { w.buildings[0].dark = DarkHouse{dark_house::Hall{}}; },
         "`buildings[0].dark` is a Hall, but its kind 3 calls for a Farm"},
        {[](World& w) { w.buildings[3].dark = DarkHouse{dark_house::Temple{}}; },
         "`buildings[3].dark` is a Temple, but its kind 6 has no such state"},
    };
    const SharedRules rules = dark_rules();
    ASSERT_EQ(failure_of(World::from_bytes(*sound_world().to_bytes(), rules)), "a world");
    for (const Case& c : cases) {
        World w = sound_world();
        c.change(w);
        const auto bytes = w.to_bytes();
        ASSERT_TRUE(bytes) << c.text;
        const auto r = World::from_bytes(*bytes, rules);
        ASSERT_FALSE(r) << c.text;
        EXPECT_TRUE(r.error().is<save_error::Decode>()) << c.text;
        EXPECT_TRUE(r.error().to_string().starts_with("decoding: " + c.text)) << r.error().to_string();
    }
}

TEST(RecordChecks, HousesWithoutTheDarkKinds) {
    World w = sound_world();
    // Without the dark kinds a house's state cannot be held against its kind; the cursor still can.
    w.buildings[0].dark = DarkHouse{dark_house::Hall{}};
    const auto plain = std::make_shared<qx::testkit::SimRules>();
    EXPECT_EQ(failure_of(World::from_bytes(*w.to_bytes(), plain)), "a world");
    std::get<dark_house::Temple>(*w.buildings[1].dark).temple.cursor = 200;
    EXPECT_TRUE(failure_of(World::from_bytes(*w.to_bytes(), plain))
                    .starts_with("decoding: `buildings[1].dark` temple cursor 200"));
}

// `levels` ferries, each carrying the next; the innermost carries nothing.
Vehicle nested(std::size_t levels) {
    Vehicle v;
    for (std::size_t i = 0; i < levels; ++i) {
        Vehicle ferry;
        ferry.cargo.push_back(std::move(v));
        v = std::move(ferry);
    }
    return v;
}

// The world's MessagePack as a save holds it, past the writer's own check.
Bytes packed_unchecked(const World& w) {
    const auto encoded = to_msgpack(w, qx::codec::msgpack::WriterOptions{.struct_map = true});
    EXPECT_TRUE(encoded);
    return qx::formats::deflate_raw(encoded ? *encoded : Bytes{}, 1);
}

TEST(RecordChecks, FerriesNestedDeeperThanTheWriterWritesAreRefused) {
    World w = qx::testkit::sim_world(4, 1);
    w.vehicles.push_back(nested(500));
    const auto deepest = World::from_bytes(*w.to_bytes(), std::make_shared<qx::testkit::SimRules>());
    ASSERT_TRUE(deepest) << deepest.error().to_string();
    EXPECT_TRUE(deepest->to_bytes());
    // Deeper than the writer goes but within the reader's nesting budget: refused by the check, for each
    // depth the budget still lets through.
    for (const std::size_t levels : {501u, 505u, 509u}) {
        w.vehicles = {nested(levels)};
        EXPECT_EQ(
            failure_of(World::from_bytes(packed_unchecked(w), std::make_shared<qx::testkit::SimRules>())),
            "decoding: `vehicles` nest ferries deeper than the 500 levels a save holds")
            << levels;
    }
    w.vehicles = {nested(520)};
    EXPECT_EQ(failure_of(World::from_bytes(packed_unchecked(w), std::make_shared<qx::testkit::SimRules>())),
              "decoding: depth limit exceeded");
}

// Older saves: the compact reader has the same nesting budget, and the same check follows it.
TEST(RecordChecks, CompactCargoDepth) {
    const qx::sim::Rules plain;
    World w = qx::testkit::sim_world(4, 1);
    const auto read = [&] {
        return World::from_compact(qx::formats::deflate_raw(qx::testkit::world_to_compact(w), 1), plain);
    };
    w.vehicles = {nested(500)};
    EXPECT_EQ(failure_of(read()), "a world");
    w.vehicles = {nested(505)};
    EXPECT_EQ(failure_of(read()),
              "decoding (compact records): deserialization error: `vehicles` nest ferries "
              "deeper than the 500 levels a save holds");
    // A crafted input far deeper than any save: the budget ends the read, not the stack.
    w.vehicles = {nested(1000)};
    EXPECT_EQ(failure_of(read()), "decoding (compact records): deserialization error: depth limit exceeded");
}

}  // namespace

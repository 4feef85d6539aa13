// The exact bytes of a save: a small world with every record filled, its MessagePack, its packed state and
// the whole file, pinned by their SHA-256. The writer and reader may get faster but never write other bytes:
// saves of the same world stay identical, and files written before still load to the same world. A change of
// a saved record changes these digests on purpose; renew them in the same commit.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "qx/formats/deflate.hpp"
#include "qx/formats/sha256.hpp"
#include "qx/net/savegame.hpp"
#include "qx/sim/core/rules.hpp"
#include "qx/sim/save/codec.hpp"
#include "qx/sim/world.hpp"
#include "qx/testkit/world_builder.hpp"

namespace {

using namespace qx;
namespace sg = qx::net::savegame;

// Small, but with every record, list and optional field of the world filled and layers as maps have them.
const sim::World& pinned_world() {
    static const sim::World w = [] {
        sim::World world = testkit::random_world({.side = 48,
                                                  .players = 3,
                                                  .veskers = 40,
                                                  .buildings = 6,
                                                  .stacks = 6,
                                                  .queued = 5,
                                                  .max_path = 8,
                                                  .job_percent = 60,
                                                  .goods = 6,
                                                  .script_ui = 3,
                                                  .every_record = true,
                                                  .smooth_layers = true},
                                                 74);
        testkit::fit_to_map(world, 83);
        return world;
    }();
    return w;
}

sg::Header pinned_header() {
    sg::Header h;
    h.engine = "0.1.1";
    h.name = "Burg am See";
    h.saved = 1'700'000'000;
    h.map = "map/multiplayer/small.map";
    h.map_name = "small";
    h.tick = pinned_world().tick;
    h.colors = {0, 1, 2};
    h.names = {"A", "B", "C"};
    h.view = {10, 20, 1};
    return h;
}

std::string digest(const std::vector<std::uint8_t>& bytes) {
    return formats::sha256::hex(bytes);
}

TEST(SaveBytes, AreThePinnedOnes) {
    const sim::World& w = pinned_world();
    const auto state = sim::to_msgpack(w);
    ASSERT_TRUE(state) << state.error().to_string();
    const auto packed = w.to_bytes();
    ASSERT_TRUE(packed) << packed.error().to_string();
    const auto file = sg::encode(pinned_header(), w);
    ASSERT_TRUE(file) << file.error().to_string();

    EXPECT_EQ(state->size(), 138'496u);
    EXPECT_EQ(digest(*state), "45463d9f5a45b04e64a499506effd1bea2d6e87c3c8d320d2c6360580d628d6f");
    EXPECT_EQ(packed->size(), 34'554u);
    EXPECT_EQ(digest(*packed), "fec8cdd78f6e706be9b8846e43e759e00434c8723e3aff2e98604b02232e2c1e");
    EXPECT_EQ(file->size(), 52'241u);
    EXPECT_EQ(digest(*file), "5bfcad9598aecfeccd1dde7a5098aa1cebf8643e7d72577093be30573407f19c");
}

// The packing alone, on bytes that do not depend on any record: long runs, short repeats and noise.
TEST(SaveBytes, PackingIsThePinnedOne) {
    std::vector<std::uint8_t> input;
    std::uint32_t x = 1;
    for (int i = 0; i < 200'000; ++i) {
        x = x * 1'103'515'245u + 12'345u;
        const int part = (i / 10'000) % 3;
        input.push_back(part == 0   ? std::uint8_t{7}
                        : part == 1 ? static_cast<std::uint8_t>(i % 13)
                                    : static_cast<std::uint8_t>(x >> 24));
    }
    const std::vector<std::uint8_t> packed = formats::deflate_raw(input, 6);
    EXPECT_EQ(packed.size(), 60'885u);
    EXPECT_EQ(digest(packed), "b095f8837a811602c2f9ef1ab748c2004ac13d62754db85abcbccd74a15abf7a");
    const auto back = formats::inflate_raw(packed, input.size() * 2);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, input);
}

// A file as it is written today loads to the same world, and that world saves to the same bytes again.
TEST(SaveBytes, LoadAndSaveAgainGiveTheSameFile) {
    const sim::World& w = pinned_world();
    const auto file = sg::encode(pinned_header(), w);
    ASSERT_TRUE(file) << file.error().to_string();
    const sim::Rules rules;
    auto loaded = sg::read_data(*file, rules);
    ASSERT_TRUE(loaded) << loaded.error().to_string();
    EXPECT_EQ(testkit::unequal_saved_fields(loaded->world, w), std::vector<std::string_view>{});
    EXPECT_EQ(loaded->header, pinned_header());
    const auto again = sg::encode(loaded->header, loaded->world);
    ASSERT_TRUE(again) << again.error().to_string();
    EXPECT_TRUE(*again == *file);
}

}  // namespace

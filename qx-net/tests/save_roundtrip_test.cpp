// Games saved in the middle and run on beside the original: computer players building, expanding and
// fighting, saved at tick 3,000 in the current format and in the older compact one, must stay alike to tick
// 10,000, their state hashes compared every 100 ticks.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "qx/formats/deflate.hpp"
#include "qx/net/savegame.hpp"
#include "qx/sim/world.hpp"
#include "qx/testkit/ai_world.hpp"
#include "qx/testkit/world_builder.hpp"

namespace {

using namespace qx;
namespace sg = qx::net::savegame;

constexpr std::uint64_t SAVED_AT = 3'000;
constexpr std::uint64_t RUN_TO = 10'000;

// Two computer players of different tribes close enough to meet.
sim::World contested_world() {
    return testkit::ai_kit::ai_world({.side = 64, .castles = {{20, 20}, {44, 44}}}, {0, 2}, 5);
}

sg::Header header_of(const sim::World& w, std::uint32_t format) {
    sg::Header h;
    h.format = format;
    h.engine = "0.1.1";
    h.name = "Mitte";
    h.map = "map/multiplayer/ai64.map";
    h.map_name = "ai64";
    h.tick = w.tick;
    h.colors = {0, 1};
    h.names = {"A", "B"};
    h.view = {10, 20, 1};
    return h;
}

// A format-12 file as older versions wrote it: the compact world's length as a varint, the packed world,
// and a script marker of 0 (no script).
std::vector<std::uint8_t> compact_file(const sim::World& w) {
    const std::string head = sg::header_json(header_of(w, sg::FORMAT_COMPACT));
    std::vector<std::uint8_t> out(sg::MAGIC.begin(), sg::MAGIC.end());
    const auto h = static_cast<std::uint32_t>(head.size());
    for (int k = 0; k < 4; ++k)
        out.push_back(static_cast<std::uint8_t>(h >> (8 * k)));
    out.insert(out.end(), head.begin(), head.end());
    const auto packed = formats::deflate_raw(testkit::world_to_compact(w), 6);
    for (std::size_t n = packed.size();; n >>= 7) {
        out.push_back(static_cast<std::uint8_t>((n & 0x7f) | (n >= 0x80 ? 0x80 : 0)));
        if (n < 0x80) break;
    }
    out.insert(out.end(), packed.begin(), packed.end());
    out.push_back(0);
    return out;
}

void runs_on_alike(sim::World original, sim::World loaded) {
    loaded.rules = original.rules;
    ASSERT_EQ(loaded.state_hash(), original.state_hash());
    while (original.tick < RUN_TO) {
        original.step();
        loaded.step();
        if (original.tick % 100 == 0) {
            ASSERT_EQ(loaded.state_hash(), original.state_hash()) << "tick " << original.tick;
        }
    }
    EXPECT_EQ(loaded.ai_players, original.ai_players);
}

class SaveRoundTrip : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        world_ = new sim::World(contested_world());
        while (world_->tick < SAVED_AT)
            world_->step();
    }
    static void TearDownTestSuite() {
        delete world_;
        world_ = nullptr;
    }
    static inline sim::World* world_ = nullptr;
};

TEST_F(SaveRoundTrip, CurrentFormatRunsOnAlike) {
    const sim::World& w = *world_;
    // The game is under way: both players have built and own soldiers.
    ASSERT_EQ(w.players.size(), 2u);
    ASSERT_GT(w.buildings.size(), 6u);
    auto file = sg::encode(header_of(w, sg::FORMAT), w);
    ASSERT_TRUE(file) << file.error().to_string();
    auto loaded = sg::read_data(*file, *w.rules);
    ASSERT_TRUE(loaded) << loaded.error().to_string();
    EXPECT_EQ(loaded->header.tick, SAVED_AT);
    runs_on_alike(w.clone(), std::move(loaded->world));
}

// A suite of its own: each run is a test program's start under the test runner.
using SaveRoundTripCompact = SaveRoundTrip;

TEST_F(SaveRoundTripCompact, OlderCompactFormatRunsOnAlike) {
    const sim::World& w = *world_;
    auto loaded = sg::read_data(compact_file(w), *w.rules);
    ASSERT_TRUE(loaded) << loaded.error().to_string();
    runs_on_alike(w.clone(), std::move(loaded->world));
}

}  // namespace

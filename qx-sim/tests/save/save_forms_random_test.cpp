// The saved forms of cells, directions, the generator, the grid, goods ends, shares, jobs, the front-end
// queues and the world's cell lists: random round trips and damaged input (built worlds through the save
// state: save_world_test.cpp).

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <optional>
#include <tuple>
#include <vector>

#include "qx/codec/msgpack.hpp"
#include "qx/sim/ai/ai.hpp"
#include "qx/sim/core/world_record.hpp"
#include "qx/sim/world.hpp"
#include "qx/testkit/fixtures.hpp"
#include "qx/testkit/random_value.hpp"
#include "save/save_forms_cells.hpp"
#include "save/save_forms_support.hpp"

namespace {

using namespace qx::sim;
using script::ScriptUi;
namespace ui = script::ui;
using namespace save_forms;

using namespace save_forms::cells;

// The number passed is the seed of a fresh generator, so a type draws the same 40 values on each
// run and a failure can be repeated. Leaving out `with_compact` keeps these calls to the map and
// array modes.
TEST(SaveForms, RandomRoundTrips) {
    round_trips<Pos>(1);
    round_trips<Dir>(2);
    round_trips<Rng>(3);
    round_trips<std::optional<Pos>>(4);
    round_trips<std::optional<Dir>>(5);
    round_trips<std::vector<Pos>>(6);
    round_trips<std::deque<Pos>>(7);
    round_trips<PathCells>(71);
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
    // With a fixed seed the 200 draws are the same on each run, so the outcome changes only when
    // the filler, the generator or the types do.
    qx::testkit::TestRng rng(99);
    bool stack = false, pile = false, target = false, no_target = false, zero = false, top = false;
    for (int i = 0; i < 200; ++i) {
        const auto src = qx::testkit::random_value<Source>(rng);
        (src.index() == 0 ? stack : pile) = true;
        const auto job = qx::testkit::random_value<JobRun>(rng);
        (job.target ? target : no_target) = true;
        // Even draws over 0 to 65535 would hit a given end in 200 tries with a chance of about
        // 0.3%, so these two flags need a filler that favours the ends of the range.
        zero |= job.timer == 0;
        top |= job.timer == 65535;
    }
    EXPECT_TRUE(stack && pile && target && no_target && zero && top);
}

// A type gets one sample here, not 40, because its whole encoding is read again for the cuts and
// the changed bytes.
TEST(SaveForms, TruncatedAndFlippedInputFailsCleanly) {
    damaged_inputs<Pos>(1);
    damaged_inputs<Dir>(2);
    damaged_inputs<Rng>(3);
    damaged_inputs<std::deque<Pos>>(4);
    damaged_inputs<PathCells>(41);
    // The seed decides what an optional exercises: an empty one is written as the single byte c0,
    // which leaves only the empty prefix to cut, while a filled one brings its nested arrays into
    // the sweep.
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

}  // namespace

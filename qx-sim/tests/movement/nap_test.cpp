#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "qx/sim/world.hpp"
#include "qx/testkit/colony.hpp"
#include "qx/testkit/economy256.hpp"
#include "qx/testkit/fixtures.hpp"
#include "qx/testkit/world256.hpp"

namespace {

using namespace qx::sim;
using Count = VeskerTable::Count;

Vesker unit(std::uint32_t id, std::uint16_t wait = 0, std::uint16_t progress = 0) {
    Vesker v;
    v.id = id;
    v.wait = wait;
    v.progress = progress;
    return v;
}

// Runs one row over the table the way the walking row does, with `visit` standing for a full visit.
void row(VeskerTable& t, const std::function<void(std::size_t)>& visit = {}) {
    t.begin_row();
    for (std::size_t i = 0; i < t.size(); ++i) {
        t.row_at(i);
        if (t.skip(i)) continue;
        if (visit) visit(i);
    }
    t.end_row();
}

// ---- the table ----

TEST(VeskerTable, ANappingVeskersCountersReadAsIfEveryVisitHadCounted) {
    VeskerTable t{unit(1, 5), unit(2, 0, 3), unit(3)};
    t.begin_row();
    t.nap(0, 5, Count::Wait, 10);
    t.nap(1, 4, Count::Progress, 11);
    t.nap(2, 1000, Count::Ticks, 12);
    t.end_row();
    for (int r = 1; r <= 4; ++r) {
        row(t, [](std::size_t) { ADD_FAILURE() << "visited before its visit was due"; });
        EXPECT_EQ(std::as_const(t)[0].wait, 5 - r);
        EXPECT_EQ(std::as_const(t)[1].progress, 3 + r);
        EXPECT_EQ(std::as_const(t)[2].anim_ticks, r);
    }
    // The fifth row still only counts for the waiting vesker; the sixth visits it in full, counted up to
    // then.
    row(t, [](std::size_t i) { EXPECT_EQ(i, 1u); });
    EXPECT_EQ(std::as_const(t)[0].wait, 0);
    std::vector<std::size_t> visited;
    // The progressing vesker was visited in full last row and no longer naps: this row visits it again.
    row(t, [&](std::size_t i) {
        visited.push_back(i);
        if (i == 0) {
            EXPECT_EQ(t.raw(i).anim_ticks, 5);
        }
    });
    EXPECT_EQ(visited, (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(std::as_const(t)[2].anim_ticks, 6);
    EXPECT_EQ(t.nap_cell(2), 12u);
}

TEST(VeskerTable, DuringARowOnlyTheVisitsAlreadyMadeHaveCounted) {
    VeskerTable t{unit(1, 9), unit(2, 9), unit(3, 9)};
    t.begin_row();
    for (std::size_t i = 0; i < 3; ++i)
        t.nap(i, 9, Count::Wait, 0);
    t.end_row();
    t.begin_row();
    t.row_at(0);
    EXPECT_TRUE(t.skip(0));
    t.row_at(1);
    // The row has passed the first vesker, not yet the second or third.
    EXPECT_EQ(std::as_const(t)[0].wait, 8);
    EXPECT_EQ(std::as_const(t)[1].wait, 9);
    EXPECT_EQ(std::as_const(t)[2].wait, 9);
    EXPECT_TRUE(t.skip(1));
    t.row_at(2);
    EXPECT_TRUE(t.skip(2));
    t.end_row();
    EXPECT_EQ(std::as_const(t)[1].wait, 8);
    EXPECT_EQ(std::as_const(t)[2].wait, 8);
    EXPECT_EQ(t.napping(), 3u);
}

TEST(VeskerTable, ChangingAVeskerEndsItsNapWithItsCountersUpToDate) {
    VeskerTable t{unit(1, 9), unit(2, 9)};
    t.begin_row();
    t.nap(0, 9, Count::Wait, 0);
    t.nap(1, 9, Count::Wait, 0);
    t.end_row();
    row(t);
    row(t);
    t[0].wait += 10;
    EXPECT_FALSE(t.napping(0));
    EXPECT_TRUE(t.napping(1));
    EXPECT_EQ(t.raw(0).wait, 17);
    EXPECT_EQ(t.wakes(), 1u);
    std::size_t visits = 0;
    row(t, [&](std::size_t i) {
        EXPECT_EQ(i, 0u);
        ++visits;
    });
    EXPECT_EQ(visits, 1u);
    // The plain list and every change to all of them wake everybody.
    for (Vesker& v : t.all())
        v.stuck = 1;
    EXPECT_EQ(t.napping(), 0u);
    EXPECT_EQ(t.raw(1).wait, 6);
}

TEST(VeskerTable, NapsMoveWithTheirVeskersWhenTheTableChanges) {
    VeskerTable t{unit(1, 4), unit(3, 6), unit(5, 8)};
    t.begin_row();
    t.nap(0, 4, Count::Wait, 100);
    t.nap(2, 8, Count::Wait, 102);
    t.end_row();
    row(t);
    t.insert(1, unit(2, 1));
    t.erase(2);  // id 3
    ASSERT_EQ(t.size(), 3u);
    EXPECT_TRUE(t.napping(0));
    EXPECT_FALSE(t.napping(1));
    EXPECT_TRUE(t.napping(2));
    EXPECT_EQ(t.nap_cell(2), 102u);
    row(t);
    EXPECT_EQ(std::as_const(t)[0].wait, 2);
    EXPECT_EQ(std::as_const(t)[2].wait, 6);
    EXPECT_EQ(t.erase_if([](const Vesker& v) { return v.id == 1; }), 1u);
    EXPECT_EQ(t.napping(), 1u);
    EXPECT_EQ(std::as_const(t)[1].wait, 6);
    t.resize(1);
    EXPECT_EQ(t.napping(), 0u);
}

TEST(VeskerTable, CopiesKeepTheNapsAndEqualityLooksAtTheVeskersAlone) {
    VeskerTable napping{unit(1, 4)};
    napping.begin_row();
    napping.nap(0, 4, Count::Wait, 0);
    napping.end_row();
    row(napping);
    const VeskerTable copy = napping;
    EXPECT_EQ(copy[0].wait, 3);
    Vesker counted = unit(1, 3);
    counted.anim_ticks = 1;
    const VeskerTable awake{counted};
    EXPECT_EQ(napping, awake);
    EXPECT_EQ(copy, awake);
}

// Caches of who stands where are good while the table shows the version they were built from: every way to
// change a record gives a new one, reading never does, and no copy shares a version with its original.
TEST(VeskerTable, EveryChangingAccessAndEveryCopyGivesANewVersion) {
    struct Case {
        const char* name;
        std::function<void(VeskerTable&)> change;
    };
    const Case cases[] = {
        {"index", [](VeskerTable& t) { t[1].pos.x = 9; }},
        {"at", [](VeskerTable& t) { (void)t.at(0); }},
        {"front", [](VeskerTable& t) { (void)t.front(); }},
        {"back", [](VeskerTable& t) { (void)t.back(); }},
        {"all", [](VeskerTable& t) { (void)t.all(); }},
        {"push_back", [](VeskerTable& t) { t.push_back(unit(9)); }},
        {"emplace_back", [](VeskerTable& t) { t.emplace_back(unit(9)); }},
        {"insert", [](VeskerTable& t) { t.insert(0, unit(0)); }},
        {"erase", [](VeskerTable& t) { t.erase(0); }},
        {"pop_back", [](VeskerTable& t) { t.pop_back(); }},
        {"erase_if", [](VeskerTable& t) { (void)t.erase_if([](const Vesker&) { return false; }); }},
        {"clear", [](VeskerTable& t) { t.clear(); }},
        {"resize", [](VeskerTable& t) { t.resize(3); }},
        {"assign", [](VeskerTable& t) { t = std::vector<Vesker>{unit(1)}; }},
        {"copy assign",
         [](VeskerTable& t) {
             t = VeskerTable{unit(1), unit(2), unit(3)};
         }},
        {"move assign",
         [](VeskerTable& t) {
             VeskerTable other{unit(1)};
             t = std::move(other);
         }},
    };
    for (const Case& c : cases) {
        VeskerTable t{unit(1), unit(2), unit(3)};
        const VeskerTable::Version before = t.version();
        c.change(t);
        EXPECT_NE(t.version(), before) << c.name;
    }
    VeskerTable t{unit(1, 4), unit(2)};
    t.begin_row();
    t.nap(0, 4, Count::Wait, 0);
    t.end_row();
    row(t);
    const VeskerTable::Version before = t.version();
    const VeskerTable& read = t;
    (void)read[0];
    (void)read.at(1);
    (void)read.list();
    for (const Vesker& v : read)
        (void)v;
    EXPECT_EQ(t.version(), before);
    const VeskerTable copy = t;
    EXPECT_NE(copy.version(), t.version());
    VeskerTable moved = std::move(t);
    EXPECT_NE(moved.version(), before);
    EXPECT_NE(t.version(), before);  // NOLINT(bugprone-use-after-move): a moved-from table is empty
}

TEST(VeskerTable, CheckedAccessRefusesIndicesPastTheEndAndGrowingAddsAwakeVeskers) {
    VeskerTable t{unit(1, 4), unit(2, 4)};
    t.begin_row();
    t.nap(1, 4, Count::Wait, 0);
    t.end_row();
    row(t);
    EXPECT_THROW((void)std::as_const(t).at(2), std::out_of_range);
    EXPECT_THROW((void)t.at(2), std::out_of_range);
    EXPECT_TRUE(t.napping(1));  // a refused access wakes nobody
    EXPECT_EQ(std::as_const(t).at(1).wait, 3);
    t.resize(4);
    EXPECT_TRUE(t.napping(1));
    EXPECT_FALSE(t.napping(2));
    EXPECT_FALSE(t.napping(3));
    EXPECT_EQ(t.napping(), 1u);
    t.push_back(unit(9));
    EXPECT_FALSE(t.napping(4));
    row(t);
    EXPECT_EQ(std::as_const(t)[1].wait, 2);
    t.at(1).wait = 7;
    EXPECT_EQ(t.napping(), 0u);
}

// The passes over every vesker read the first cache line of each record alone, a full visit of the walking
// row the first two: a field added in front, or records that no longer start on a line, make every tick
// slower without any test failing for it.
TEST(VeskerTable, KeepsTheFieldsEveryTickReadsInEachRecordsFirstCacheLines) {
    VeskerTable t{unit(1), unit(2), unit(3)};
    const Vesker& v = std::as_const(t)[1];
    const auto at = [&](const void* field) {
        return static_cast<std::size_t>(static_cast<const char*>(field) - reinterpret_cast<const char*>(&v));
    };
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(t.list().data()) % 64, 0u);
    EXPECT_EQ(sizeof(Vesker) % 64, 0u);
    struct Hot {
        const char* name;
        std::size_t offset;
        std::size_t size;
        std::size_t line;
    };
    const Hot hot[] = {
        {"task", at(&v.task), sizeof v.task, 0},
        {"pos", at(&v.pos), sizeof v.pos, 0},
        {"id", at(&v.id), sizeof v.id, 0},
        {"group", at(&v.group), sizeof v.group, 0},
        {"carrying", at(&v.carrying), sizeof v.carrying, 0},
        {"kind", at(&v.kind), sizeof v.kind, 0},
        {"player", at(&v.player), sizeof v.player, 0},
        {"visible", at(&v.visible), sizeof v.visible, 0},
        {"heals_used", at(&v.heals_used), sizeof v.heals_used, 0},
        // The path's length: a look at whether a vesker walks.
        {"path.size", at(&v.path), 16, 0},
        {"steps", at(&v.steps), sizeof v.steps, 1},
        {"anim", at(&v.anim), sizeof v.anim, 1},
        {"progress", at(&v.progress), sizeof v.progress, 1},
        {"step_len", at(&v.step_len), sizeof v.step_len, 1},
        {"wait", at(&v.wait), sizeof v.wait, 1},
        {"stuck", at(&v.stuck), sizeof v.stuck, 1},
        {"idle", at(&v.idle), sizeof v.idle, 1},
        {"anim_ticks", at(&v.anim_ticks), sizeof v.anim_ticks, 1},
        {"job", at(&v.job), sizeof v.job, 1},
        {"dir", at(&v.dir), sizeof v.dir, 1},
        {"evading", at(&v.evading), sizeof v.evading, 1},
        {"effects[1]", at(&v.effects[1]), sizeof v.effects[1], 1},
    };
    for (const Hot& h : hot) {
        SCOPED_TRACE(h.name);
        EXPECT_EQ(h.offset / 64, h.line);
        EXPECT_EQ((h.offset + h.size - 1) / 64, h.line);
    }
}

// ---- the walking row with naps against the row that visits everyone ----

struct Scenario {
    std::string name;
    std::function<World()> make;
    // Called before each tick on both worlds alike.
    std::function<void(World&, std::uint64_t)> before_tick;
    int ticks;
};

// Steps two copies of a world, one letting veskers nap and one not, and compares them after every tick.
void expect_same_with_and_without_naps(const Scenario& s) {
    SCOPED_TRACE(s.name);
    World napping = s.make();
    World awake = napping;
    awake.veskers.allow_naps(false);
    std::size_t most_napping = 0;
    for (int t = 0; t < s.ticks; ++t) {
        if (s.before_tick) {
            s.before_tick(napping, napping.tick);
            s.before_tick(awake, awake.tick);
        }
        napping.step();
        awake.step();
        most_napping = std::max(most_napping, napping.veskers.napping());
        ASSERT_EQ(napping.veskers.list(), awake.veskers.list()) << "tick " << napping.tick;
        ASSERT_EQ(napping.rng, awake.rng) << "tick " << napping.tick;
        ASSERT_EQ(napping.crowd, awake.crowd) << "tick " << napping.tick;
        if (t % 50 == 49) {
            ASSERT_EQ(napping.state_hash(), awake.state_hash()) << "tick " << napping.tick;
        }
    }
    EXPECT_EQ(awake.veskers.napping(), 0u);
    // The check means something only if veskers did nap.
    EXPECT_GT(most_napping, napping.veskers.size() / 10);
}

TEST(WalkingNaps, ChangeNothingInTheWorldsTheyAreMeantFor) {
    const std::vector<Scenario> scenarios = {
        {"idle", [] { return qx::testkit::world256(); }, {}, 150},
        {"walking",
         [] {
             World w = qx::testkit::world256();
             qx::testkit::TestRng rng(7);
             qx::testkit::send_idle_walkers(w, rng);
             return w;
         },
         [](World& w, std::uint64_t tick) {
             if (tick % 40 != 0) return;
             qx::testkit::TestRng rng(tick);
             qx::testkit::send_idle_walkers(w, rng);
         },
         120},
        {"economy", [] { return qx::testkit::economy256(3); },
         [](World& w, std::uint64_t tick) {
             qx::testkit::TestRng rng(tick + 11);
             qx::testkit::economy_churn(w, rng);
         },
         120},
    };
    for (const Scenario& s : scenarios)
        expect_same_with_and_without_naps(s);
}

TEST(WalkingNaps, ChangeNothingInAColonyThatBuildsAndProduces) {
    const std::vector<qx::testkit::colony::Order> orders = qx::testkit::colony::orders();
    std::size_t next_napping = 0, next_awake = 0;
    World napping = qx::testkit::colony::colony();
    World awake = napping;
    awake.veskers.allow_naps(false);
    std::size_t most_napping = 0;
    for (int t = 0; t < 3000; ++t) {
        qx::testkit::colony::submit_due(napping, orders, next_napping);
        qx::testkit::colony::submit_due(awake, orders, next_awake);
        napping.step();
        awake.step();
        most_napping = std::max(most_napping, napping.veskers.napping());
        ASSERT_EQ(napping.veskers.list(), awake.veskers.list()) << "tick " << napping.tick;
        ASSERT_EQ(napping.rng, awake.rng) << "tick " << napping.tick;
    }
    EXPECT_EQ(napping.state_hash(), awake.state_hash());
    EXPECT_GT(most_napping, 0u);
}

}  // namespace

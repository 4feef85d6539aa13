/*
 * Checks a path container by applying the same edits to it and to a std::deque, which serves as
 * the reference for what the cells should be. Scripted cases are lists of steps that one function
 * plays on both containers, and the two are compared after each step, so a mismatch is pinned to
 * the step that caused it. Separate tests cover what a deque cannot vouch for: how much capacity
 * is held, whether a buffer is reused and that equality ignores where the cells sit in it. Another
 * feeds the path its own cells while it grows.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "qx/sim/movement/path_cells.hpp"

namespace {

using qx::sim::PathCells;
using qx::sim::grid::Pos;

// Gives distinct cells for distinct numbers from 0 to 65535, because x is the number itself:
// cell(3) is (3, 997). Past 1000 the y value wraps around, so cell(2000) is (2000, 64536), which
// is still unique.
Pos cell(int k) {
    return Pos{static_cast<std::uint16_t>(k), static_cast<std::uint16_t>(1000 - k)};
}

std::deque<Pos> as_deque(const PathCells& p) {
    return {p.begin(), p.end()};
}

enum class Op {
    PushBack,
    PushFront,
    PopFront,
    PopBack,
    InsertFront,
    InsertAt,
    InsertRange,
    EraseFront,
    EraseAt,
    Resize,
    Clear,
    AssignCount,
    AssignRange,
    CopyOut,
    MoveOut
};

// What a and b mean depends on the op. InsertAt takes an index and a cell number, EraseAt an index
// and a count, and PopBack reads neither.
struct Step {
    Op op;
    int a = 0;  // the count, index or size
    int b = 0;  // the first cell's number
};

// Applies one step to the path and to a deque that stands for it.
void apply(const Step& s, PathCells& p, std::deque<Pos>& d) {
    // Holds the a cells numbered from b upwards, so {PushBack, 5, 1} appends cells 1 to 5. It is
    // built for every op, though only the two pushes and the two range ops read it.
    std::vector<Pos> range;
    for (int k = 0; k < s.a; ++k)
        range.push_back(cell(s.b + k));
    switch (s.op) {
        case Op::PushBack:
            for (const Pos c : range) {
                p.push_back(c);
                d.push_back(c);
            }
            break;
        // Pushing one at a time reverses the order: {PushFront, 2, 1} leaves cell 2 ahead of cell
        // 1.
        case Op::PushFront:
            for (const Pos c : range) {
                p.push_front(c);
                d.push_front(c);
            }
            break;
        case Op::PopFront:
            for (int k = 0; k < s.a; ++k) {
                p.pop_front();
                d.pop_front();
            }
            break;
        case Op::PopBack:
            p.pop_back();
            d.pop_back();
            break;
        case Op::InsertFront:
            p.insert(p.begin(), static_cast<std::size_t>(s.a), cell(s.b));
            d.insert(d.begin(), static_cast<std::size_t>(s.a), cell(s.b));
            break;
        case Op::InsertAt:
            p.insert(p.begin() + s.a, cell(s.b));
            d.insert(d.begin() + s.a, cell(s.b));
            break;
        // Here b is both the insert position and the first cell's number: {InsertRange, 9, 3} puts
        // cells 3 to 11 at index 3. The path must already hold at least b cells.
        case Op::InsertRange:
            p.insert(p.begin() + s.b, range.begin(), range.end());
            d.insert(d.begin() + s.b, range.begin(), range.end());
            break;
        case Op::EraseFront:
            p.erase(p.begin(), p.begin() + s.a);
            d.erase(d.begin(), d.begin() + s.a);
            break;
        case Op::EraseAt:
            p.erase(p.begin() + s.a, p.begin() + s.a + s.b);
            d.erase(d.begin() + s.a, d.begin() + s.a + s.b);
            break;
        // The deque fills added places with value-initialized cells, so growing the path must
        // produce the same ones.
        case Op::Resize:
            p.resize(static_cast<std::size_t>(s.a));
            d.resize(static_cast<std::size_t>(s.a));
            break;
        case Op::Clear:
            p.clear();
            d.clear();
            break;
        case Op::AssignCount:
            p.assign(static_cast<std::size_t>(s.a), cell(s.b));
            d.assign(static_cast<std::size_t>(s.a), cell(s.b));
            break;
        case Op::AssignRange:
            p.assign(range.begin(), range.end());
            d.assign(range.begin(), range.end());
            break;
        case Op::CopyOut: {
            // A copy of a path with slack at both ends, assigned back over it.
            const PathCells copy = p;
            EXPECT_EQ(as_deque(copy), d);
            p = copy;
            break;
        }
        // The deque is left alone, since moving out and back must not change the cells.
        case Op::MoveOut: {
            PathCells moved = std::move(p);
            EXPECT_TRUE(p.empty());  // NOLINT(bugprone-use-after-move): a moved-from path is empty
            p = std::move(moved);
            break;
        }
    }
}

struct Case {
    std::string name;
    std::vector<Step> steps;
};

// Steps are not range checked, so a new case must keep its counts and indices within the current
// length. In the first case 5 pushed less 3 popped leaves 2, 20 more make 22, and popping 22
// empties the path exactly.
TEST(PathCells, MatchesADequeOverEditSequences) {
    const std::vector<Case> cases{
        {"walk off the front then refill",
         {{Op::PushBack, 5, 1},
          {Op::PopFront, 3},
          {Op::PushBack, 20, 10},
          {Op::PopFront, 22},
          {Op::PushBack, 2, 50}}},
        {"step aside twice on an empty buffer",
         {{Op::PushFront, 2, 1}, {Op::PushFront, 9, 5}, {Op::PopFront, 4}}},
        {"step aside into the head's slack",
         {{Op::PushBack, 8, 1}, {Op::PopFront, 5}, {Op::PushFront, 2, 30}, {Op::PushFront, 7, 40}}},
        {"replan longer and shorter at the front",
         {{Op::PushBack, 16, 1},
          {Op::InsertFront, 3, 90},
          {Op::EraseFront, 7},
          {Op::InsertFront, 40, 91},
          {Op::EraseFront, 50},
          {Op::InsertFront, 0, 92}}},
        {"edit inside",
         {{Op::PushBack, 6, 1},
          {Op::PopFront, 2},
          {Op::InsertAt, 2, 70},
          {Op::InsertRange, 9, 3},
          {Op::EraseAt, 1, 4},
          {Op::InsertAt, 4, 71},
          {Op::EraseAt, 9, 1},
          {Op::PopBack}}},
        {"append a range at the end",
         {{Op::PushBack, 3, 1}, {Op::InsertRange, 12, 3}, {Op::InsertRange, 1, 0}}},
        {"grow past the capacity many times", {{Op::PushBack, 1000, 1}, {Op::PushFront, 300, 2000}}},
        {"cut to one step and grow again",
         {{Op::PushBack, 9, 1},
          {Op::PopFront, 2},
          {Op::Resize, 1},
          {Op::Resize, 12},
          {Op::Resize, 0},
          {Op::PushBack, 1, 5}}},
        {"reuse after clear",
         {{Op::PushBack, 30, 1},
          {Op::PopFront, 10},
          {Op::Clear},
          {Op::PushFront, 1, 7},
          {Op::PushBack, 40, 100},
          {Op::Clear},
          {Op::AssignCount, 3, 8}}},
        {"assign over a used buffer",
         {{Op::PushBack, 10, 1},
          {Op::PopFront, 4},
          {Op::AssignRange, 3, 60},
          {Op::AssignRange, 50, 61},
          {Op::AssignCount, 0, 0}}},
        {"copies and moves keep the cells",
         {{Op::PushBack, 12, 1},
          {Op::PopFront, 5},
          {Op::PushFront, 1, 80},
          {Op::CopyOut},
          {Op::MoveOut},
          {Op::PopFront, 8},
          {Op::CopyOut},
          {Op::MoveOut}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PathCells p;
        std::deque<Pos> d;
        for (std::size_t k = 0; k < c.steps.size(); ++k) {
            apply(c.steps[k], p, d);
            ASSERT_EQ(p.size(), d.size()) << "after step " << k;
            ASSERT_EQ(as_deque(p), d) << "after step " << k;
            // Reading the front or back of an empty deque is undefined, so these checks need a
            // cell to look at.
            if (!d.empty()) {
                EXPECT_EQ(p.front(), d.front());
                EXPECT_EQ(p.back(), d.back());
                EXPECT_EQ(p[d.size() / 2], d[d.size() / 2]);
            }
        }
    }
}

TEST(PathCells, AnEmptyPathOwnsNoMemoryAndAClearedOneKeepsItsBuffer) {
    PathCells p;
    EXPECT_EQ(p.capacity(), 0u);
    EXPECT_EQ(PathCells(p).capacity(), 0u);
    p.assign(20, cell(1));
    EXPECT_EQ(p.capacity(), 20u) << "a path given its cells at once takes just what it holds";
    p.clear();
    EXPECT_EQ(p.capacity(), 20u);
    const Pos* buffer = p.begin();
    for (int k = 0; k < 20; ++k)
        p.push_back(cell(k));
    EXPECT_EQ(p.begin(), buffer) << "refilled without a new buffer";
    // Walking a short path off the front while adding at its end keeps using the one buffer.
    p.resize(8);
    // With 8 cells in 20 places, the first 12 rounds use up the room at the end. The later ones
    // must reuse the places freed at the front.
    for (int round = 0; round < 50; ++round) {
        p.pop_front();
        p.push_back(cell(round));
    }
    // Capacity is counted from the first cell to the buffer's end, so this sum stays at buffer +
    // 20 however far the head has moved.
    EXPECT_EQ(p.begin() + p.capacity(), buffer + 20);
    EXPECT_EQ(PathCells(p).capacity(), p.size()) << "a copy takes just what it holds";
}

// The added cell is read from the path itself, so its value must survive a change of buffer during
// the same call. Three additions a round over 40 rounds take the path from 3 to 123 cells, forcing
// growth along the way.
TEST(PathCells, AddsItsOwnCellsWhileGrowing) {
    PathCells p{cell(1), cell(2), cell(3)};
    std::deque<Pos> d{cell(1), cell(2), cell(3)};
    for (int k = 0; k < 40; ++k) {
        p.push_back(p.front());
        d.push_back(d.front());
        p.push_front(p[p.size() / 2]);
        d.push_front(d[d.size() / 2]);
        p.insert(p.begin(), 1, p.back());
        d.insert(d.begin(), 1, d.back());
    }
    EXPECT_EQ(as_deque(p), d);
}

TEST(PathCells, ComparesByCellsOnly) {
    PathCells a{cell(1), cell(2), cell(3)};
    PathCells b{cell(0), cell(1), cell(2), cell(3)};
    b.pop_front();
    EXPECT_EQ(a, b) << "the head offset is no part of the value";
    b.back() = cell(4);
    EXPECT_NE(a, b);
    // Now b holds cells 1 and 2, a mere prefix of a, so the lengths must count in the comparison
    // too.
    b.pop_back();
    EXPECT_NE(a, b);
    EXPECT_EQ(PathCells{}, PathCells(a.begin(), a.begin()));
}

}  // namespace

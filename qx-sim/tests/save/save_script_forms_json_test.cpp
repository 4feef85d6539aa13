// The saved forms of the script records, the statistics history, groups, orders, the crowd, the end-of-game
// events, the game mode and routes: JSON of cells and snapshots, random round trips and damaged input (built
// worlds with them, and the load checks that keep them indexable: save_world_test.cpp).

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "qx/codec/compact.hpp"
#include "qx/codec/json.hpp"
#include "qx/codec/msgpack.hpp"
#include "qx/sim/core/world_record.hpp"
#include "qx/testkit/compact_writer.hpp"
#include "qx/testkit/fixtures.hpp"
#include "qx/testkit/random_value.hpp"
#include "save/save_forms_support.hpp"

namespace {

using namespace qx::sim;
using script::AiSettings;
using script::SavedScript;
using script::ScriptEvent;
using script::ScriptUi;
using script::ScriptView;
namespace ui = script::ui;
namespace ge = game_event;
namespace json = qx::codec::json;
using namespace save_forms;
using qx::testkit::to_compact;

// The fields in order are one entry for kind 3 with count 2, no vehicles, building 5, zoom 15 and
// a view from (10, 20) to (40, 50). The JSON texts and the snapshot queries below spell these
// numbers out again, so a change here has to be carried into both tests.
ScriptView example_view() {
    return {{{3, 2}}, {}, 5, 15, std::tuple{10, 20, 40, 50}};
}

// ---- JSON: cells and the interface snapshot travel in commands ----

template <class T>
std::string json_message(std::string_view text) {
    // Only the message is returned, without the line and column that `to_string()` adds, so the
    // tables of bad input don't depend on where in the text the reader gave up.
    auto r = json::from_string<T>(text);
    return r ? std::string("(no error)") : r.error().message;
}

TEST(ScriptForms, JsonOfCellsAndSnapshots) {
    EXPECT_EQ(json::to_string(Pos{12, 34}), R"({"x":12,"y":34})");
    EXPECT_EQ(json::to_string(Pos{0, 0}), R"({"x":0,"y":0})");
    EXPECT_EQ(json::to_string(example_view()),
              R"({"veskers":[[3,2]],"vehicles":[],"building":5,"zoom":15,"view":[10,20,40,50]})");
    // Absent optional fields are written as null and not dropped, so the output has the same five
    // keys whatever the snapshot holds. Reading is more lenient and takes a missing key as absent.
    EXPECT_EQ(json::to_string(ScriptView{}),
              R"({"veskers":[],"vehicles":[],"building":null,"zoom":0,"view":null})");
    EXPECT_EQ(json::to_string(ScriptView{{}, {}, {}, -3, {}}),
              R"({"veskers":[],"vehicles":[],"building":null,"zoom":-3,"view":null})");
    // The accepted spellings: keys in either order, unknown keys skipped even when their value is
    // nested, and a plain array read by position. 65535 is the largest coordinate a u16 holds; the
    // table of bad cells has 65536.
    const std::pair<const char*, Pos> cells[] = {
        {R"({"y":2,"x":1})", {1, 2}},
        {R"({"x":1,"y":2,"z":3})", {1, 2}},
        {R"({"x":1,"z":{"a":[1,2.5]},"y":2})", {1, 2}},
        {R"([5,6])", {5, 6}},
        {R"( { "x" : 0 , "y" : 65535 } )", {0, 65535}},
    };
    for (const auto& [text, cell] : cells)
        EXPECT_EQ(json::from_string<Pos>(text), cell) << text;
    // Numbers aren't converted: 1.0 is refused although it is whole, and 1e2 counts as floating
    // point and is reported as 100.0. Unlike in MessagePack, a surplus element gives "trailing
    // characters" and not a length error.
    const std::pair<const char*, const char*> bad_cells[] = {
        {"[5]", "invalid length 1, expected struct Pos with 2 elements"},
        {"[]", "invalid length 0, expected struct Pos with 2 elements"},
        {"[5,6,7]", "trailing characters"},
        {R"({"x":1})", "missing field `y`"},
        {R"({"y":1})", "missing field `x`"},
        {R"({"x":1,"x":2,"y":3})", "duplicate field `x`"},
        {R"({"x":65536,"y":0})", "invalid value: integer `65536`, expected u16"},
        {R"({"x":-1,"y":0})", "invalid value: integer `-1`, expected u16"},
        {R"({"x":1.0,"y":0})", "invalid type: floating point `1.0`, expected u16"},
        {R"({"x":1e2,"y":0})", "invalid type: floating point `100.0`, expected u16"},
        {"null", "invalid type: null, expected struct Pos"},
        {"7", "invalid type: integer `7`, expected struct Pos"},
        {R"("x")", "invalid type: string \"x\", expected struct Pos"},
    };
    for (const auto& [text, message] : bad_cells)
        EXPECT_EQ(json_message<Pos>(text), message) << text;
    const auto placed = json::from_string<Pos>("[5]");
    // The check has to stop the test here, because the next line reads the error, which exists
    // only if the parse failed.
    ASSERT_FALSE(placed);
    EXPECT_EQ(placed.error().to_string(),
              "invalid length 1, expected struct Pos with 2 elements at line 1 column 2");

    // `building` and `view` are missing and come back empty, and the other keys arrive in reverse
    // order, so neither order nor completeness matters for the named form.
    EXPECT_EQ(json::from_string<ScriptView>(R"({"zoom":15,"vehicles":[],"veskers":[[3,2]]})"),
              (ScriptView{{{3, 2}}, {}, {}, 15, {}}));
    EXPECT_EQ(json::from_string<ScriptView>(R"([[[3,2]],[],5,15,[10,20,40,50]])"), example_view());
    EXPECT_EQ(json::from_string<ScriptView>(
                  R"({"veskers":[],"vehicles":[],"building":null,"zoom":0,"view":null,"x":[]})"),
              ScriptView{});
    // The array form is stricter than the named one: four elements are refused although the fifth,
    // `view`, may be left out of an object. In the first row `building` is missing as well, but
    // only the required `zoom` is reported.
    const std::pair<const char*, const char*> bad_views[] = {
        {R"({"veskers":[],"vehicles":[]})", "missing field `zoom`"},
        {R"({"veskers":[],"vehicles":[],"zoom":0,"zoom":1})", "duplicate field `zoom`"},
        {R"([[],[],null,0])", "invalid length 4, expected struct ScriptView with 5 elements"},
        {R"({"veskers":[],"vehicles":[],"zoom":1.5})", "invalid type: floating point `1.5`, expected i32"},
        {R"({"veskers":[],"vehicles":[],"zoom":2147483648})",
         "invalid value: integer `2147483648`, expected i32"},
        {R"({"veskers":[[256,1]],"vehicles":[],"zoom":0})", "invalid value: integer `256`, expected u8"},
        {R"({"veskers":[],"vehicles":[],"zoom":0,"building":256})",
         "invalid value: integer `256`, expected u8"},
        {R"({"veskers":[],"vehicles":[],"zoom":0,"view":[1,2,3]})",
         "invalid length 3, expected a tuple of size 4"},
        {"null", "invalid type: null, expected struct ScriptView"},
    };
    for (const auto& [text, message] : bad_views)
        EXPECT_EQ(json_message<ScriptView>(text), message) << text;
}

// ---- what the map script reads of the snapshot ----

TEST(ScriptForms, SnapshotQueries) {
    const ScriptView v = example_view();
    struct BuildingCase {
        std::optional<std::uint8_t> building;
        std::int64_t kind;
        bool selected;
    };
    // Equality alone isn't enough: 82 matches itself, while 83 and 0 don't, so only buildings from
    // 1 to 82 can count as selected. The kind must be compared at full width, since 5 + 256 cut to
    // eight bits would be 5 again.
    const BuildingCase buildings[] = {
        {5, 5, true},  {5, 6, false}, {std::nullopt, 5, false}, {82, 82, true},   {83, 83, false},
        {0, 0, false}, {1, 1, true},  {5, 5 + 256, false},      {255, -1, false},
    };
    for (const auto& c : buildings) {
        ScriptView w;
        w.building = c.building;
        EXPECT_EQ(building_selected(w, c.kind), c.selected) << c.kind;
    }
    struct CellCase {
        std::int64_t x, y;
        bool inside;
    };
    // Both corners belong to the view: (10, 20) and (40, 50) are inside, and one step past any
    // edge is outside. The pair (-1, -1) checks that negative coordinates from a script aren't
    // wrapped into large unsigned ones.
    const CellCase cells[] = {{40, 50, true},  {41, 50, false}, {10, 20, true},  {9, 20, false},
                              {10, 19, false}, {25, 35, true},  {40, 51, false}, {-1, -1, false}};
    for (const auto& c : cells)
        EXPECT_EQ(on_screen(v, c.x, c.y), c.inside) << c.x << ", " << c.y;
    // Without a view no cell is on screen, not even (0, 0), which a view of four zeros would
    // contain.
    EXPECT_FALSE(on_screen(ScriptView{}, 0, 0));
    EXPECT_EQ(veskers(v, 3), 2u);
}

// ---- random values: MessagePack in both modes, the compact form through the test writer, JSON ----

TEST(ScriptForms, RandomRoundTrips) {
    // The compact form of older saves holds no object count and no kinds of the values.
    round_trips<SavedScript>(1, 30);
    round_trips<std::optional<SavedScript>>(2, 30);
    qx::testkit::TestRng scripts(23);
    for (int i = 0; i < 30; ++i) {
        SavedScript s = qx::testkit::random_value<SavedScript>(scripts);
        const auto read =
            qx::codec::compact::from_bytes<std::optional<SavedScript>>(to_compact(std::optional(s)));
        ASSERT_TRUE(read) << read.error().to_string();
        // These two fields are cleared after the bytes are written, to match what a reader can get
        // back from a form that lacks them. Without this the comparison would fail for any random
        // script that has them set.
        s.objects = 0;
        s.integers.reset();
        EXPECT_EQ(*read, std::optional(s));
    }
    round_trips<ScriptEvent, with_compact>(3, 30);
    round_trips<std::vector<ScriptEvent>, with_compact>(4, 30);
    round_trips<AiSettings, with_compact>(5, 30);
    round_trips<ScriptUi, with_compact>(6, 80);
    round_trips<std::vector<ScriptUi>, with_compact>(7, 30);
    round_trips<ScriptView, with_compact>(8, 30);
    round_trips<Values, with_compact>(9, 30);
    round_trips<Sample, with_compact>(10, 30);
    round_trips<Ring, with_compact>(11, 30);
    round_trips<History, with_compact>(12, 10);
    round_trips<Group, with_compact>(13, 30);
    round_trips<std::vector<Group>, with_compact>(14, 30);
    round_trips<Orders, with_compact>(15, 30);
    round_trips<crowd::Crowd, with_compact>(16, 30);
    round_trips<GameEvent, with_compact>(17, 30);
    round_trips<std::vector<GameEvent>, with_compact>(18, 30);
    round_trips<GameMode, with_compact>(19, 30);
    round_trips<Route, with_compact>(20, 30);
    round_trips<std::optional<Route>, with_compact>(21, 30);
    qx::testkit::TestRng rng(22);
    for (int i = 0; i < 40; ++i) {
        const auto cell = qx::testkit::random_value<Pos>(rng);
        EXPECT_EQ(json::from_string<Pos>(json::to_string(cell)), cell);
        const auto view = qx::testkit::random_value<ScriptView>(rng);
        EXPECT_EQ(json::from_string<ScriptView>(json::to_string(view)), view) << json::to_string(view);
    }
}

TEST(ScriptForms, TruncatedAndFlippedInputFailsCleanly) {
    damaged_inputs<SavedScript, with_compact>(1);
    damaged_inputs<std::vector<ScriptEvent>, with_compact>(2);
    damaged_inputs<AiSettings, with_compact>(3);
    damaged_inputs<std::vector<ScriptUi>, with_compact>(4);
    damaged_inputs<ScriptView, with_compact>(5);
    damaged_inputs<History, with_compact>(6);
    damaged_inputs<std::vector<Group>, with_compact>(7);
    damaged_inputs<Orders, with_compact>(8);
    damaged_inputs<crowd::Crowd, with_compact>(9);
    damaged_inputs<std::vector<GameEvent>, with_compact>(10);
    damaged_inputs<GameMode, with_compact>(11);
    damaged_inputs<std::optional<Route>, with_compact>(12);
}

// A new player holds its ten groups from the start.
TEST(ScriptForms, PlayersStartWithTenGroups) {
    EXPECT_EQ(Player{}.groups.size(), GROUPS);
    // The check above ties the size to the constant, and this one ties it to a literal ten and to
    // the content: each group must be saved just like a default one.
    EXPECT_EQ(bytes_of(Player{}.groups, true), bytes_of(std::vector<Group>(10), true));
}

// A ring loaded with more entries than the simulation keeps is cut back at its next recording instead of
// growing on.
TEST(ScriptForms, LoadedLongRingShrinksAtItsNextRecording) {
    // A period of 1 with a count of 0 lets the very next recording add its sample, so one call
    // below is enough to trigger the cut.
    Ring ring{1, 0, {}};
    for (std::uint64_t t = 0; t < 20; ++t)
        ring.samples.push_back(Sample{t, {}});
    auto loaded = mp::from_bytes<Ring>(bytes_of(ring, true));
    ASSERT_TRUE(loaded);
    // Loading itself keeps all 20 entries; the length is only corrected by `record`.
    ASSERT_EQ(loaded->samples.size(), 20u);
    // The new sample makes 21. Ticks 0 to 4 are dropped from the front, which leaves 5 to 19 and
    // 99, or 16 entries, so a single call removes several old samples and not just one.
    loaded->record(Sample{99, {}});
    ASSERT_EQ(loaded->samples.size(), RING_SAMPLES);
    EXPECT_EQ(loaded->samples.front().tick, 5u);
    EXPECT_EQ(loaded->samples.back().tick, 99u);
    // From a full ring the next recording must drop as many as it adds, so the size stays put.
    loaded->record(Sample{100, {}});
    EXPECT_EQ(loaded->samples.size(), RING_SAMPLES);
}

}  // namespace

// The saved forms of the script records, the statistics history, groups, orders, the crowd, the end-of-game
// events, the game mode and routes: exact bytes in MessagePack and the compact form, and the further forms
// the readers take.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "qx/codec/compact.hpp"
#include "qx/codec/json.hpp"
#include "qx/codec/msgpack.hpp"
#include "qx/data/rules.hpp"
#include "qx/sim/core/world_record.hpp"
#include "qx/sim/save/save.hpp"
#include "qx/testkit/compact_writer.hpp"
#include "qx/testkit/fixtures.hpp"
#include "qx/testkit/random_value.hpp"
#include "qx/testkit/sim_rules.hpp"
#include "qx/testkit/world_builder.hpp"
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

// The expected bytes use a short notation: two hex digits for a byte, and a quote before a word
// for a MessagePack string with its length byte in front, so 'rings stands for six bytes. This
// text holds three empty rings with the periods 1, 3 and 15. It takes 8 bytes up to and including
// the 93, then 25 for each ring, which gives the 83 that GoldenBytes checks near its end.
const std::string EMPTY_HISTORY =
    "81 'rings 93 83 'period 01 'count 00 'samples 90 83 'period 03 'count 00 'samples 90 83 'period 0f "
    "'count 00 'samples 90";

// Shared by the map, array and compact rows, so the three expected texts describe one value. The
// vehicles stay empty while the building and the view are set, which puts an empty list and two
// filled optionals into the same bytes.
ScriptView example_view() {
    return {{{3, 2}}, {}, 5, 15, std::tuple{10, 20, 40, 50}};
}

// The values cross the borders between integer sizes: 1 takes one byte, 200 takes cc c8, 300 takes
// cd 01 2c and -1 takes ff. A writer that used a wider form than needed would still be readable,
// but it would fail here, because the comparison is on bytes and not on values read back.
TEST(ScriptForms, GoldenBytes) {
    // The braces fill the fields by position: name, source, vars, then two event lists, one
    // holding 0 and 255 and the other empty. Reordering the fields of the record would change what
    // these braces mean as well as the array form.
    SavedScript script{"m", {1, 200}, {}, {{0, 255}, {}}};
    // The vars are written as float 64 whatever they held before, so 1.5 becomes cb 3f f8 and six
    // zero bytes, and the whole number 3 becomes cb 40 08 and six zero bytes. That a slot held an
    // integer can be seen only in the separate integers list.
    script.vars[0] = 1.5;
    script.vars[1] = 3;
    script.vars[8] = -1;
    // 300 no longer fits one byte, so the count is written as cd 01 2c.
    script.objects = 300;
    // Save2 and Save9 were integers, Save1 a float; the rest integer zeros.
    script.integers.emplace();
    // The fill must come before the reset and the two assignments below, since it overwrites all
    // nine slots. Without it the six untouched slots would be empty optionals and would be written
    // as c0 instead of 00.
    script.integers->fill(0);
    (*script.integers)[0].reset();
    (*script.integers)[1] = 3;
    (*script.integers)[8] = -1;
    // Covers slots 2 to 7, the six between the values set at 0, 1 and 8. A float zero still costs
    // nine bytes: the cb marker and eight zero bytes.
    std::string zero_vars;
    for (int i = 0; i < 6; ++i)
        zero_vars += " cb 00 00 00 00 00 00 00 00";
    // 99 announces nine elements: 1.5, 3, the six zeros and -1.
    const std::string vars = "99 cb 3f f8 00 00 00 00 00 00 cb 40 08 00 00 00 00 00 00" + zero_vars +
                             " cb bf f0 00 00 00 00 00 00";
    // Slot 0 held a float and is written as c0, which keeps it apart from an integer zero, written
    // as 00. The 03 and the closing ff are the integers of slots 1 and 8.
    const std::string integers = "99 c0 03 00 00 00 00 00 00 ff";
    // Named so that the row below can pass a default group: no members, and the leader flag false,
    // hence 92 90 c2.
    const Group empty_group{};
    // 9a is an array of ten, so the loop has to append exactly ten groups for the header to be
    // true.
    std::string new_groups = "9a";
    for (int i = 0; i < 10; ++i)
        new_groups += " 82 'members 90 'leader c2";
    // Spelled out with three weapons and five tools, because a default Orders has empty lists
    // there, as the 00 00 at the start of its compact row shows. The ratio of 50 and 50 is written
    // as 32 32.
    const Orders new_orders{{0, 0, 0}, {0, 0, 0, 0, 0}, {}, true, {50, 50, 0, 0}, {}};
    // Two points with `at` on the second one, so that `at` and `restart` differ and swapping them
    // would change the bytes.
    const Route patrol{{{5, 7}, {9, 7}}, 1, 0, false};
    // Map mode writes named fields and array mode writes the same fields by position, so a value
    // with fields has a row for each under one label. Mode::both is for values whose bytes are the
    // same either way, such as bare names, nil, lists of numbers and a one-entry map around a
    // number. In the compact rows a signed number n is written as 2n, or as -2n-1 when negative,
    // in groups of seven bits: -5 becomes 09, and 200 becomes 400, written 90 03.
    const std::vector<Golden> rows = {
        // The map script's state, events and settings.
        golden("script", script, Mode::map,
               "86 'name 'm 'source 92 01 cc c8 'vars " + vars +
                   " 'events 92 92 00 cc ff 90 'objects cd 01 2c 'integers " + integers),
        golden("script", script, Mode::array,
               "96 'm 92 01 cc c8 " + vars + " 92 92 00 cc ff 90 cd 01 2c " + integers),
        golden("event 17", ScriptEvent{17, {12, 5, 1}, 3}, Mode::map,
               "83 'event 11 'args 93 0c 05 01 'argc 03"),
        golden("event 17", ScriptEvent{17, {12, 5, 1}, 3}, Mode::array, "93 11 93 0c 05 01 03"),
        golden("event with -1", ScriptEvent{9, {-1, 0, 0}, 1}, Mode::map,
               "83 'event 09 'args 93 ff 00 00 'argc 01"),
        golden("no events", std::vector<ScriptEvent>{}, Mode::both, "90"),
        golden("settings", AiSettings{{}, false, {0, 1u << 29}}, Mode::map,
               "83 'vars 90 'off c2 'flags 92 00 ce 20 00 00 00"),
        golden("settings", AiSettings{{{3, "UsePioneers", {1, -2, 300}}}, true, {}}, Mode::map,
               "83 'vars 91 93 03 'UsePioneers 93 01 fe cd 01 2c 'off c3 'flags 90"),
        golden("settings", AiSettings{{{3, "UsePioneers", {1, -2, 300}}}, true, {}}, Mode::array,
               "93 91 93 03 'UsePioneers 93 01 fe cd 01 2c c3 90"),
        // Interface requests.
        golden("EnableAll", ScriptUi{ui::EnableAll{}}, Mode::both, "'EnableAll"),
        golden("TutorialWon", ScriptUi{ui::TutorialWon{}}, Mode::both, "'TutorialWon"),
        golden("TutorialExit", ScriptUi{ui::TutorialExit{}}, Mode::both, "'TutorialExit"),
        golden("ScreenPos", ScriptUi{ui::ScreenPos{{1, 2}}}, Mode::map, "81 'ScreenPos 82 'x 01 'y 02"),
        golden("Clock(300)", ScriptUi{ui::Clock{300}}, Mode::both, "81 'Clock cd 01 2c"),
        golden("TutorialText", ScriptUi{ui::TutorialText{1, 7}}, Mode::map,
               "81 'TutorialText 82 'window 01 'text 07"),
        golden("TutorialText", ScriptUi{ui::TutorialText{1, 7}}, Mode::array, "81 'TutorialText 92 01 07"),
        golden("Marker some", ScriptUi{ui::Marker{std::pair{-5, 200}}}, Mode::both, "81 'Marker 92 fb cc c8"),
        golden("Marker none", ScriptUi{ui::Marker{}}, Mode::both, "81 'Marker c0"),
        golden("WorldCursor none", ScriptUi{ui::WorldCursor{}}, Mode::both, "81 'WorldCursor c0"),
        golden("PressButton", ScriptUi{ui::PressButton{3, -1}}, Mode::map,
               "81 'PressButton 82 'dialog 03 'control ff"),
        golden("DisableExcept", ScriptUi{ui::DisableExcept{{2, 300}}}, Mode::both,
               "81 'DisableExcept 92 02 cd 01 2c"),
        golden("DisableExcept []", ScriptUi{ui::DisableExcept{}}, Mode::both, "81 'DisableExcept 90"),
        golden("SelectNextBuilding", ScriptUi{ui::SelectNextBuilding{5}}, Mode::both,
               "81 'SelectNextBuilding 05"),
        golden("Sound", ScriptUi{ui::Sound{70}}, Mode::both, "81 'Sound 46"),
        golden("Zoom(-1)", ScriptUi{ui::Zoom{-1}}, Mode::both, "81 'Zoom ff"),
        golden("Zoom(15)", ScriptUi{ui::Zoom{15}}, Mode::both, "81 'Zoom 0f"),
        golden("no requests", std::vector<ScriptUi>{}, Mode::both, "90"),
        // The interface snapshot.
        golden("view", example_view(), Mode::map,
               "85 'veskers 91 92 03 02 'vehicles 90 'building 05 'zoom 0f 'view 94 0a 14 28 32"),
        golden("view", example_view(), Mode::array, "95 91 92 03 02 90 05 0f 94 0a 14 28 32"),
        golden("empty view", ScriptView{}, Mode::map,
               "85 'veskers 90 'vehicles 90 'building c0 'zoom 00 'view c0"),
        golden("zoom -3", ScriptView{{}, {}, {}, -3, {}}, Mode::array, "95 90 90 c0 fd c0"),
        // Statistics.
        golden("new history", History::make(), Mode::map, EMPTY_HISTORY),
        golden("new history", History::make(), Mode::array, "91 93 93 01 00 90 93 03 00 90 93 0f 00 90"),
        golden("values", Values{{12, 16, 5, 2, 0, 0, 0}, {0, 4, 200}}, Mode::map,
               "82 'fixed 97 0c 10 05 02 00 00 00 'goods 93 00 04 cc c8"),
        golden("sample", Sample{4294967296, {}}, Mode::map,
               "82 'tick cf 00 00 00 01 00 00 00 00 'players 90"),
        // Groups, orders, crowd.
        golden("new groups", std::vector<Group>(10), Mode::map, new_groups),
        golden("group", Group{{5, 9}, true}, Mode::array, "92 92 05 09 c3"),
        golden("empty group", empty_group, Mode::array, "92 90 c2"),
        golden("new orders", new_orders, Mode::map,
               "86 'weapons 93 00 00 00 'tools 95 00 00 00 00 00 'soldiers 9a" + zeros(10) +
                   " 'auto c3 'ratio 94 32 32 00 00 'made 94 00 00 00 00"),
        golden("crowd", crowd::Crowd{{1, 0}, {0, crowd::Crowd::NONE}, {0}}, Mode::map,
               "83 'count 92 01 00 'first 92 00 ce ff ff ff ff 'used 91 00"),
        // The end of the game.
        golden("Lost(0)", GameEvent{ge::Lost{0}}, Mode::both, "81 'Lost 00"),
        golden("Lost(2)", GameEvent{ge::Lost{2}}, Mode::both, "81 'Lost 02"),
        golden("Won(3)", GameEvent{ge::Won{3}}, Mode::both, "81 'Won 03"),
        golden("EndsIn(1)", GameEvent{ge::EndsIn{1}}, Mode::both, "81 'EndsIn 01"),
        golden("EndsIn(10)", GameEvent{ge::EndsIn{10}}, Mode::both, "81 'EndsIn 0a"),
        golden("Ended", GameEvent{ge::Ended{}}, Mode::both, "'Ended"),
        golden("no game events", std::vector<GameEvent>{}, Mode::both, "90"),
        golden("Economy", GameMode::Economy, Mode::both, "'Economy"),
        golden("FreeRudidi", GameMode::FreeRudidi, Mode::both, "'FreeRudidi"),
        // Routes.
        golden("route", patrol, Mode::map,
               "84 'points 92 82 'x 05 'y 07 82 'x 09 'y 07 'at 01 'restart 00 'once c2"),
        golden("route", patrol, Mode::array, "94 92 92 05 07 92 09 07 01 00 c2"),
        golden("empty route", Route{{}, 0, 0, true}, Mode::map, "84 'points 90 'at 00 'restart 00 'once c3"),
        golden("no route", std::optional<Route>{}, Mode::both, "c0"),
        // The compact form.
        compact_golden("TutorialText", ScriptUi{ui::TutorialText{1, 300}}, "02 01 ac 02"),
        compact_golden("PressButton", ScriptUi{ui::PressButton{3, -1}}, "05 06 01"),
        compact_golden("Marker some", ScriptUi{ui::Marker{std::pair{-5, 200}}}, "03 01 09 90 03"),
        compact_golden("EnableAll", ScriptUi{ui::EnableAll{}}, "07"),
        compact_golden("Sound", ScriptUi{ui::Sound{70}}, "0c 46"),
        compact_golden("WorldCursor none", ScriptUi{ui::WorldCursor{}}, "04 00"),
        compact_golden("DisableExcept", ScriptUi{ui::DisableExcept{{2, -300}}}, "06 02 04 d7 04"),
        compact_golden("view", example_view(), "01 03 02 00 01 05 1e 01 14 28 50 64"),
        compact_golden("empty view", ScriptView{}, "00 00 00 00 00"),
        compact_golden("zoom -3", ScriptView{{}, {}, {}, -3, {}}, "00 00 00 05 00"),
        compact_golden("group", Group{{5, 9}, true}, "02 05 09 01"),
        compact_golden("orders", Orders{}, "00 00" + zeros(10) + " 01 32 32 00 00 00 00 00 00"),
        compact_golden("route", Route{{{5, 7}}, 0, 0, true}, "01 05 07 00 00 01"),
        compact_golden("some route", std::optional<Route>{Route{{{5, 7}}, 0, 0, true}},
                       "01 01 05 07 00 00 01"),
        compact_golden("event 17", ScriptEvent{17, {12, 5, 1}, 3}, "11 18 0a 02 03"),
        compact_golden("settings", AiSettings{{{3, "ab", {1, -2, 300}}}, true, {0, 1u << 29}},
                       "01 03 02 61 62 02 03 d8 04 01 02 00 80 80 80 80 02"),
        compact_golden("script", SavedScript{"m", {1, 200}, {}, {{0, 255}, {}}},
                       "01 6d 02 01 c8" + zeros(72) + " 02 02 00 ff 00"),
        compact_golden("new history", History::make(), "01 00 00 03 00 00 0f 00 00"),
        compact_golden("crowd", crowd::Crowd{{1, 0}, {0, crowd::Crowd::NONE}, {0}},
                       "02 01 00 02 00 ff ff ff ff 0f 01 00"),
        compact_golden("EndsIn(300)", GameEvent{ge::EndsIn{300}}, "03 ac 02"),
        compact_golden("Lost(2)", GameEvent{ge::Lost{2}}, "00 02"),
        compact_golden("Economy", GameMode::Economy, "03"),
    };
    // The rows are compared here; the three size checks that follow count bytes independently of
    // the texts' content.
    check_goldens(rows);
    // If this fails along with the history row, the expected text itself has been changed.
    EXPECT_EQ(hex(EMPTY_HISTORY).size(), 83u);
    // The Golden is built just for its `written` call. The 42 bytes are 1 for the map header, 8
    // for 'points and its array header, 14 for the two points, 4 for 'at, 9 for 'restart and 6 for
    // 'once, each with its value.
    EXPECT_EQ(hex(golden("route", patrol, Mode::map, "").written(Mode::map)).size(), 42u);
    // Two empty lists take 2 bytes, the soldiers 10, the auto flag 1, the ratio 4 and the made
    // counts 4.
    EXPECT_EQ(to_compact(Orders{}).size(), 21u);
}

// The readers' other accepted forms.
TEST(ScriptForms, AcceptedForms) {
    // 7 is the variant's index, the same number that opens its compact form. Inserting a variant
    // before it would shift the index and break this line and the compact rows together.
    EXPECT_EQ(mp::from_bytes<ScriptUi>(hex("07")), ScriptUi{ui::EnableAll{}});
    // A variant without fields may also come as a one-entry map whose value is nil.
    EXPECT_EQ(mp::from_bytes<ScriptUi>(hex("81 'EnableAll c0")), ScriptUi{ui::EnableAll{}});
    // The name as a bin of nine bytes, which is matched like a string.
    EXPECT_EQ(mp::from_bytes<ScriptUi>(hex("c4 09 45 6e 61 62 6c 65 41 6c 6c")), ScriptUi{ui::EnableAll{}});
    // Index and nil combined: the key 3 selects Marker, and here c0 is its empty optional, not the
    // placeholder of a variant without fields.
    EXPECT_EQ(mp::from_bytes<ScriptUi>(hex("81 03 c0")), ScriptUi{ui::Marker{}});
    EXPECT_EQ(mp::from_bytes<ScriptUi>(hex("81 'TutorialText 92 01 07")), (ScriptUi{ui::TutorialText{1, 7}}));
    // Map keys are matched by name, so `text` may come before `window`, and the unknown 'font is
    // passed over together with its value.
    EXPECT_EQ(mp::from_bytes<ScriptUi>(hex("81 'TutorialText 83 'text 07 'font 05 'window 01")),
              (ScriptUi{ui::TutorialText{1, 7}}));
    // Keys can be field indices: 1 is `control` and 0 is `dialog`, so their order in the map does
    // not matter.
    EXPECT_EQ(mp::from_bytes<ScriptUi>(hex("81 'PressButton 82 01 ff 00 03")),
              (ScriptUi{ui::PressButton{3, -1}}));
    // A bin stands for an array of small integers. The first two bytes fill dialog and control,
    // and the third is ignored.
    EXPECT_EQ(mp::from_bytes<ScriptUi>(hex("81 'PressButton c4 03 03 09 01")),
              (ScriptUi{ui::PressButton{3, 9}}));
    // An empty bin reads as an empty list, even though the elements are not bytes.
    EXPECT_EQ(mp::from_bytes<std::vector<ScriptUi>>(hex("c4 00")), std::vector<ScriptUi>{});
    // Ended has index 2, between Won and EndsIn.
    EXPECT_EQ(mp::from_bytes<GameEvent>(hex("02")), GameEvent{ge::Ended{}});
    EXPECT_EQ(mp::from_bytes<GameEvent>(hex("81 'Ended c0")), GameEvent{ge::Ended{}});
    // The width of an integer is free for the reader: ten spelled out as a uint 64 is still 10,
    // provided the value fits the field.
    EXPECT_EQ(mp::from_bytes<GameEvent>(hex("81 03 cf 00 00 00 00 00 00 00 0a")), GameEvent{ge::EndsIn{10}});
    // One mode in three spellings: its index, its name, and its name as the key of a nil.
    for (const char* in : {"05", "'FreeRudidi", "81 'FreeRudidi c0"})
        EXPECT_EQ(mp::from_bytes<GameMode>(hex(in)), GameMode::FreeRudidi) << in;
    // Scripts: vars under the integer key 2 and from integer and float 32 forms; source as bin.
    auto s = mp::from_bytes<SavedScript>(
        hex("84 00 'm 01 c4 02 01 c8 02 99 01 ff ca 3f c0 00 00 00 00 00 00 00 00 03 90"));
    // An ASSERT, because the next line dereferences the result.
    ASSERT_TRUE(s) << s.error().to_string();
    // The first three vars come from 01, ff and ca 3f c0 00 00, which give 1, -1 and 1.5. The
    // object count is absent from the input and stays 0.
    EXPECT_EQ(*s, (SavedScript{"m", {1, 200}, {1, -1, 1.5, 0, 0, 0, 0, 0, 0}, {}}));
    // Saves from before the object count: without it in either form, and in the compact form.
    EXPECT_EQ(mp::from_bytes<SavedScript>(hex("94 'm 90 99" + zeros(9) + " 90")),
              (SavedScript{"m", {}, {}, {}}));
    EXPECT_EQ(mp::from_bytes<SavedScript>(hex("84 'name 'm 'source 90 'vars 99" + zeros(9) + " 'events 90")),
              (SavedScript{"m", {}, {}, {}}));
    EXPECT_EQ(compact::from_bytes<SavedScript>(hex("01 6d 00" + zeros(72) + " 00")),
              (SavedScript{"m", {}, {}, {}}));
    // Five elements carry the object count but no integers list, so 300 is read and the list stays
    // unset.
    EXPECT_EQ(mp::from_bytes<SavedScript>(hex("95 'm 90 99" + zeros(9) + " 90 cd 01 2c")),
              (SavedScript{"m", {}, {}, {}, 300}));
    // Saves from before the kinds of the values were kept, and kinds written as nothing: none.
    for (const char* kinds : {"", " c0"}) {
        // The header has to match what follows: 96 when the nil is appended as a sixth element, 95
        // when the array stops after the object count.
        EXPECT_EQ(mp::from_bytes<SavedScript>(
                      hex(std::string(*kinds ? "96" : "95") + " 'm 90 99" + zeros(9) + " 90 00" + kinds)),
                  (SavedScript{"m", {}, {}, {}, 0, std::nullopt}))
            << kinds;
    }
    // An event may claim more arguments than it has; the reader keeps the count as it stands.
    EXPECT_EQ(mp::from_bytes<ScriptEvent>(hex("83 'event 01 'args c4 04 07 08 09 0a 'argc 07")),
              (ScriptEvent{1, {7, 8, 9}, 7}));
    // The arguments are signed, so 02 04 06 decode to 1, 2 and 3, while the count is a plain
    // unsigned 7.
    EXPECT_EQ(compact::from_bytes<ScriptEvent>(hex("01 02 04 06 07")), (ScriptEvent{1, {1, 2, 3}, 7}));
    // The snapshot's optional fields may be left out of a map, never out of the array form.
    EXPECT_EQ(mp::from_bytes<ScriptView>(hex("83 'zoom 0f 'vehicles 90 'veskers 91 92 03 02")),
              (ScriptView{{{3, 2}}, {}, {}, 15, {}}));
    // Here the zoom is found by its index 3, and the unknown 'extra is skipped with its whole
    // array, not just one byte.
    EXPECT_EQ(mp::from_bytes<ScriptView>(hex("84 'veskers 90 'vehicles 90 03 0f 'extra 92 01 02")),
              (ScriptView{{}, {}, {}, 15, {}}));
    // History: keys out of order, by index, unknown keys skipped; a tick past 32 bits; bins for byte lists.
    EXPECT_EQ(mp::from_bytes<Ring>(hex("84 'samples 90 'count 02 'period 03 'speed 05")), (Ring{3, 2, {}}));
    // The keys 2, 1 and 0 are samples, count and period in reverse. Key 3 is past the last field,
    // so its value, a map holding a nil, is skipped as a unit.
    EXPECT_EQ(mp::from_bytes<Ring>(hex("84 02 c4 00 01 02 00 03 03 81 00 c0")), (Ring{3, 2, {}}));
    // Seven fixed values are taken from a bin of eight and the last byte is dropped, whereas the
    // goods list takes as many bytes as there are.
    EXPECT_EQ(mp::from_bytes<Values>(hex("82 'fixed c4 08 01 02 03 04 05 06 07 08 'goods c4 02 00 09")),
              (Values{{1, 2, 3, 4, 5, 6, 7}, {0, 9}}));
    // Rings load as they stand: any count, period and number of entries.
    const auto long_ring = mp::from_bytes<Ring>(bytes_of(Ring{3, 7, std::vector<Sample>(20)}, true));
    // The size and count are read through the pointer below, so a failed read has to stop the test
    // here.
    ASSERT_TRUE(long_ring);
    EXPECT_EQ(long_ring->samples.size(), 20u);
    EXPECT_EQ(long_ring->count, 7u);
    // Groups, orders and crowds of any lengths read as written.
    EXPECT_EQ(mp::from_bytes<Group>(hex("92 92 05 09 c3")), (Group{{5, 9}, true}));
    EXPECT_EQ(mp::from_bytes<std::vector<Group>>(hex("c4 00")), std::vector<Group>{});
    // Only the length is checked: one group is accepted, although new groups come as a list of
    // ten.
    EXPECT_EQ(mp::from_bytes<std::vector<Group>>(hex("91 92 90 c2"))->size(), 1u);
    auto orders =
        mp::from_bytes<Orders>(hex("86 'weapons 91 cc c8 'tools 90 'soldiers c4 0a 01 02 03 04 05 06 07 "
                                   "08 09 0a 'auto c2 'ratio c4 04 64 00 00 01 'made 94 00 00 00 00"));
    ASSERT_TRUE(orders) << orders.error().to_string();
    // One weapon is kept as one; the reader does not pad the list to the three that new orders
    // have.
    EXPECT_EQ(orders->weapons, (std::vector<std::uint8_t>{200}));
    EXPECT_EQ(orders->ratio, (std::array<std::uint8_t, 4>{100, 0, 0, 1}));
    // The last of the ten bytes of the bin, which shows that the fixed array was filled to its
    // end.
    EXPECT_EQ(orders->soldiers[9], 10);
    // Routes: the defaulted `once` may be left out of the map and off the end of the array.
    const Route one{{{5, 7}}, 0, 0, false};
    EXPECT_EQ(mp::from_bytes<Route>(hex("83 'points 91 92 05 07 'at 00 'restart 00")), one);
    EXPECT_EQ(mp::from_bytes<Route>(hex("93 91 92 05 07 00 00")), one);
    // Index 3 names `once` among keys given by name, and cc ff puts 255 into `at`, the largest
    // value of a single byte.
    EXPECT_EQ(mp::from_bytes<Route>(hex("85 'speed 07 'points 91 92 05 07 03 c2 'at cc ff 'restart 00")),
              (Route{{{5, 7}}, 255, 0, false}));
    // Indices beyond the points are the route rules' business; the readers keep them.
    EXPECT_EQ(mp::from_bytes<Route>(hex("94 91 92 05 07 cc c8 09 c3")), (Route{{{5, 7}}, 200, 9, true}));
    // `at` is one raw byte in the compact form. If it were written in seven-bit groups, c8 would
    // claim the 09 after it as its continuation.
    EXPECT_EQ(compact::from_bytes<Route>(hex("00 c8 09 00")), (Route{{}, 200, 9, false}));
}

}  // namespace

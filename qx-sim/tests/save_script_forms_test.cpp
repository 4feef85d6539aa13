// The saved forms of the script records, the statistics history, groups, orders, the crowd, the end-of-game
// events, the game mode and routes: exact bytes in MessagePack, the compact form and JSON, exact error
// texts, random round trips, damaged input, and the load checks that keep such records indexable.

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
#include "qx/sim/save.hpp"
#include "qx/sim/world_record.hpp"
#include "qx/testkit/compact_writer.hpp"
#include "qx/testkit/fixtures.hpp"
#include "qx/testkit/random_value.hpp"
#include "qx/testkit/sim_rules.hpp"
#include "qx/testkit/world_builder.hpp"
#include "save_forms_support.hpp"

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

// MessagePack bytes of a new history in map form: three rings with periods 1, 3 and 15, count 0
// and no samples. A word after a quote stands for a string, its one-byte length marker and then
// its letters, so 'rings is six bytes. The opening takes 8 bytes and each ring 25, which gives the
// 83 checked in GoldenBytes.
const std::string EMPTY_HISTORY =
    "81 'rings 93 83 'period 01 'count 00 'samples 90 83 'period 03 'count 00 'samples 90 83 'period 0f "
    "'count 00 'samples 90";

// The snapshot shared by the byte, JSON and query tests: two of vesker kind 3, no vehicles,
// building 5, zoom 15, and a view from (10, 20) to (40, 50). Changing a number here means changing
// the expected bytes, the JSON text and the corner cases of SnapshotQueries together.
ScriptView example_view() {
    return {{{3, 2}}, {}, 5, 15, std::tuple{10, 20, 40, 50}};
}

// Pins what the writers produce, byte for byte. A renamed field, a reordered variant or a
// different integer width changes these bytes, and worlds already saved would then read
// differently or be refused. Changing an expected string here is therefore a change of the save
// format.
TEST(ScriptForms, GoldenBytes) {
    // The source holds 1 and 200 to show both integer sizes in MessagePack: 1 is the single byte
    // 01, while 200 is past 127 and needs the marker cc before c8. The events are two lists, the
    // first holding 0 and 255 and the second empty.
    SavedScript script{"m", {1, 200}, {}, {{0, 255}, {}}};
    // The three non-zero variables sit at both ends of the array, so a writer that reversed,
    // shifted or shortened it would not match. As 64-bit floats 1.5 begins 3f f8, 3 begins 40 08
    // and -1 begins bf f0; the whole number 3 is still written as a float, not as the integer 03.
    script.vars[0] = 1.5;
    script.vars[1] = 3;
    script.vars[8] = -1;
    // Six zero variables, indices 2 to 7, each written as the marker cb and eight zero bytes.
    // Zeros are not shortened, so a script's variables take the same space whatever they hold.
    std::string zero_vars;
    for (int i = 0; i < 6; ++i)
        zero_vars += " cb 00 00 00 00 00 00 00 00";
    // The marker 99 announces nine elements: two values, the six zeros and the last value. The
    // reader insists on nine as well; ErrorTexts has the texts for eight and for ten.
    const std::string vars = "99 cb 3f f8 00 00 00 00 00 00 cb 40 08 00 00 00 00 00 00" + zero_vars +
                             " cb bf f0 00 00 00 00 00 00";
    const Group empty_group{};
    // The marker 9a announces ten elements, so the loop below must append exactly ten groups, each
    // with no members and `leader` false.
    std::string new_groups = "9a";
    for (int i = 0; i < 10; ++i)
        new_groups += " 82 'members 90 'leader c2";
    // The list lengths are spelled out here, three weapons and five tools, because a default
    // Orders has both lists empty; the compact row and the size check at the end use that default.
    // The soldiers are a ten-element array that is written in full even when it is all zero.
    const Orders new_orders{{0, 0, 0}, {0, 0, 0, 0, 0}, {}, true, {50, 50, 0, 0}, {}};
    // Two points with the position on the second one, so the row tells `at` (1) from `restart`
    // (0); with equal values a swap of the two fields would go unnoticed.
    const Route patrol{{{5, 7}, {9, 7}}, 1, 0, false};
    // Map mode writes field names, array mode only the values in field order, and Mode::both
    // states one expectation for the two. Variant names stay in array mode: 81 'TutorialText 92 01
    // 07. The compact form has neither names nor markers. There a u8 is one raw byte (200 is c8),
    // wider integers are varints (300 is ac 02), and signed ones are zigzag coded first: -5
    // becomes 9, and 200 becomes 400, written 90 03. An optional is 00, or 01 and its value; a
    // variant is its index.
    const std::vector<Golden> rows = {
        // The map script's state, events and settings.
        golden("script", script, Mode::map,
               "84 'name 'm 'source 92 01 cc c8 'vars " + vars + " 'events 92 92 00 cc ff 90"),
        golden("script", script, Mode::array, "94 'm 92 01 cc c8 " + vars + " 92 92 00 cc ff 90"),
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
        golden("TutorialText", ScriptUi{ui::TutorialText{1, 300}}, Mode::compact, "02 01 ac 02"),
        golden("PressButton", ScriptUi{ui::PressButton{3, -1}}, Mode::compact, "05 06 01"),
        golden("Marker some", ScriptUi{ui::Marker{std::pair{-5, 200}}}, Mode::compact, "03 01 09 90 03"),
        golden("EnableAll", ScriptUi{ui::EnableAll{}}, Mode::compact, "07"),
        golden("Sound", ScriptUi{ui::Sound{70}}, Mode::compact, "0c 46"),
        golden("WorldCursor none", ScriptUi{ui::WorldCursor{}}, Mode::compact, "04 00"),
        golden("DisableExcept", ScriptUi{ui::DisableExcept{{2, -300}}}, Mode::compact, "06 02 04 d7 04"),
        golden("view", example_view(), Mode::compact, "01 03 02 00 01 05 1e 01 14 28 50 64"),
        golden("empty view", ScriptView{}, Mode::compact, "00 00 00 00 00"),
        golden("zoom -3", ScriptView{{}, {}, {}, -3, {}}, Mode::compact, "00 00 00 05 00"),
        golden("group", Group{{5, 9}, true}, Mode::compact, "02 05 09 01"),
        golden("orders", Orders{}, Mode::compact, "00 00" + zeros(10) + " 01 32 32 00 00 00 00 00 00"),
        golden("route", Route{{{5, 7}}, 0, 0, true}, Mode::compact, "01 05 07 00 00 01"),
        golden("some route", std::optional<Route>{Route{{{5, 7}}, 0, 0, true}}, Mode::compact,
               "01 01 05 07 00 00 01"),
        golden("event 17", ScriptEvent{17, {12, 5, 1}, 3}, Mode::compact, "11 18 0a 02 03"),
        golden("settings", AiSettings{{{3, "ab", {1, -2, 300}}}, true, {0, 1u << 29}}, Mode::compact,
               "01 03 02 61 62 02 03 d8 04 01 02 00 80 80 80 80 02"),
        golden("script", SavedScript{"m", {1, 200}, {}, {{0, 255}, {}}}, Mode::compact,
               "01 6d 02 01 c8" + zeros(72) + " 02 02 00 ff 00"),
        golden("new history", History::make(), Mode::compact, "01 00 00 03 00 00 0f 00 00"),
        golden("crowd", crowd::Crowd{{1, 0}, {0, crowd::Crowd::NONE}, {0}}, Mode::compact,
               "02 01 00 02 00 ff ff ff ff 0f 01 00"),
        golden("EndsIn(300)", GameEvent{ge::EndsIn{300}}, Mode::compact, "03 ac 02"),
        golden("Lost(2)", GameEvent{ge::Lost{2}}, Mode::compact, "00 02"),
        golden("Economy", GameMode::Economy, Mode::compact, "03"),
    };
    check_goldens(rows);
    // Counts the expected text itself, apart from any writer, so a slip in the notation or in the
    // hex helper shows up here: 8 bytes of opening and three rings of 25.
    EXPECT_EQ(hex(EMPTY_HISTORY).size(), 83u);
    // Adds up as 1 for the map, 8 for 'points and its list marker, 14 for two cells of 7 bytes, 4
    // for `at`, 9 for `restart` and 6 for `once`, which makes 42.
    EXPECT_EQ(hex(golden("route", patrol, Mode::map, "").written(Mode::map)).size(), 42u);
    // Two empty lists take 2 bytes, the soldiers 10, the flag 1, the ratio 4 and the four zero
    // varints of `made` another 4: 21 in all. ErrorTexts cuts this same value to 20 bytes to reach
    // the end-of-buffer error.
    EXPECT_EQ(to_compact(Orders{}).size(), 21u);
}

// The readers' other accepted forms.
TEST(ScriptForms, AcceptedForms) {
    // A variant may be named by its index: EnableAll is number 7, counting from 0 in the order of
    // UI_NAMES. Inserting a variant in the middle would shift the later numbers and change what
    // such input means.
    EXPECT_EQ(mp::from_bytes<ScriptUi>(hex("07")), ScriptUi{ui::EnableAll{}});
    // A variant without data may also come as a one-entry map, but then its value has to be nil;
    // ErrorTexts shows the integer 0 refused in that place.
    EXPECT_EQ(mp::from_bytes<ScriptUi>(hex("81 'EnableAll c0")), ScriptUi{ui::EnableAll{}});
    // The name may come as binary data instead of a string: c4 09 announces nine bytes, and they
    // spell EnableAll.
    EXPECT_EQ(mp::from_bytes<ScriptUi>(hex("c4 09 45 6e 61 62 6c 65 41 6c 6c")), ScriptUi{ui::EnableAll{}});
    // Index and payload combined: key 3 is Marker, and nil is its empty optional. The same bytes
    // would mean something else for a variant without data, where nil stands for no payload at
    // all.
    EXPECT_EQ(mp::from_bytes<ScriptUi>(hex("81 03 c0")), ScriptUi{ui::Marker{}});
    // The array payload is accepted without telling the reader which mode wrote it, so input from
    // either mode loads through the same call.
    EXPECT_EQ(mp::from_bytes<ScriptUi>(hex("81 'TutorialText 92 01 07")), (ScriptUi{ui::TutorialText{1, 7}}));
    // Fields are matched by name, so their order is free and the unknown `font` is skipped
    // together with its value. Leaving out `window` or giving it twice is still an error.
    EXPECT_EQ(mp::from_bytes<ScriptUi>(hex("81 'TutorialText 83 'text 07 'font 05 'window 01")),
              (ScriptUi{ui::TutorialText{1, 7}}));
    // Field keys may be indices too, and out of order: key 1 is `control` with ff, that is -1, and
    // key 0 is `dialog` with 3.
    EXPECT_EQ(mp::from_bytes<ScriptUi>(hex("81 'PressButton 82 01 ff 00 03")),
              (ScriptUi{ui::PressButton{3, -1}}));
    // A binary payload is read as a sequence of small integers, here 3 and 9, and the third byte
    // is left unread without an error. A real array with one element too many is refused, so the
    // two forms differ in how strict they are. A byte also arrives unsigned, which means a
    // negative `control` cannot come this way.
    EXPECT_EQ(mp::from_bytes<ScriptUi>(hex("81 'PressButton c4 03 03 09 01")),
              (ScriptUi{ui::PressButton{3, 9}}));
    // An empty binary value counts as an empty list. Once it holds a byte, that byte is offered as
    // an integer element, which an enumeration refuses; see the "from a byte" rows of ErrorTexts.
    EXPECT_EQ(mp::from_bytes<std::vector<ScriptUi>>(hex("c4 00")), std::vector<ScriptUi>{});
    // Ended is index 2, between Won and EndsIn. As it has no payload the bare index is enough,
    // whereas a bare 0 for Lost is an error.
    EXPECT_EQ(mp::from_bytes<GameEvent>(hex("02")), GameEvent{ge::Ended{}});
    EXPECT_EQ(mp::from_bytes<GameEvent>(hex("81 'Ended c0")), GameEvent{ge::Ended{}});
    // The number 10 is written here in the nine-byte 64-bit form. The readers judge the value and
    // not the width it was stored in, so a writer that does not pick the shortest form is still
    // understood.
    EXPECT_EQ(mp::from_bytes<GameEvent>(hex("81 03 cf 00 00 00 00 00 00 00 0a")), GameEvent{ge::EndsIn{10}});
    // The mode by index, by name and as a one-entry map with nil. FreeRudidi is number 5, the last
    // one, so index 6 is the first to be refused.
    for (const char* in : {"05", "'FreeRudidi", "81 'FreeRudidi c0"})
        EXPECT_EQ(mp::from_bytes<GameMode>(hex(in)), GameMode::FreeRudidi) << in;
    // Scripts: vars under the integer key 2 and from integer and float 32 forms; source as bin.
    auto s = mp::from_bytes<SavedScript>(
        hex("84 00 'm 01 c4 02 01 c8 02 99 01 ff ca 3f c0 00 00 00 00 00 00 00 00 03 90"));
    // The input uses the integer keys 0 to 3. Its nine variables are the integers 1 and -1, the
    // 32-bit float 1.5 (ca 3f c0 00 00) and six zeros, all converted to the stored float type.
    // Stopping here on failure also keeps the next line from reading a value that is not there.
    ASSERT_TRUE(s) << s.error().to_string();
    EXPECT_EQ(*s, (SavedScript{"m", {1, 200}, {1, -1, 1.5, 0, 0, 0, 0, 0, 0}, {}}));
    // An event may claim more arguments than it has; the reader keeps the count as it stands.
    EXPECT_EQ(mp::from_bytes<ScriptEvent>(hex("83 'event 01 'args c4 04 07 08 09 0a 'argc 07")),
              (ScriptEvent{1, {7, 8, 9}, 7}));
    // The compact form keeps the count as well. The arguments are zigzag coded, so 02 04 06 are 1,
    // 2 and 3, while the event number and the count are raw bytes. Code that walks the arguments
    // has to limit itself to three and not rely on `argc`, which is 7 here.
    EXPECT_EQ(compact::from_bytes<ScriptEvent>(hex("01 02 04 06 07")), (ScriptEvent{1, {1, 2, 3}, 7}));
    // The snapshot's optional fields may be left out of a map, never out of the array form.
    EXPECT_EQ(mp::from_bytes<ScriptView>(hex("83 'zoom 0f 'vehicles 90 'veskers 91 92 03 02")),
              (ScriptView{{{3, 2}}, {}, {}, 15, {}}));
    // Key 3 is `zoom`, and the unknown `extra` is skipped along with its nested list. `building`
    // and `view` are absent and come out empty, the same as if nil had been written.
    EXPECT_EQ(mp::from_bytes<ScriptView>(hex("84 'veskers 90 'vehicles 90 03 0f 'extra 92 01 02")),
              (ScriptView{{}, {}, {}, 15, {}}));
    // History: keys out of order, by index, unknown keys skipped; a tick past 32 bits; bins for byte lists.
    EXPECT_EQ(mp::from_bytes<Ring>(hex("84 'samples 90 'count 02 'period 03 'speed 05")), (Ring{3, 2, {}}));
    // The same ring by index: key 2 has the samples as an empty binary value, key 1 the count 2
    // and key 0 the period 3. Key 3 lies past the last field, so it is skipped like an unknown
    // name, including the map it holds.
    EXPECT_EQ(mp::from_bytes<Ring>(hex("84 02 c4 00 01 02 00 03 03 81 00 c0")), (Ring{3, 2, {}}));
    // Eight bytes are given for the seven-element `fixed`; the first seven are taken and the 8 is
    // dropped. An array of eight is an error, and so is a binary value of six. `goods` has no set
    // length and keeps both of its bytes.
    EXPECT_EQ(mp::from_bytes<Values>(hex("82 'fixed c4 08 01 02 03 04 05 06 07 08 'goods c4 02 00 09")),
              (Values{{1, 2, 3, 4, 5, 6, 7}, {0, 9}}));
    // Rings load as they stand: any count, period and number of entries.
    const auto long_ring = mp::from_bytes<Ring>(bytes_of(Ring{3, 7, std::vector<Sample>(20)}, true));
    // The ring holds 20 samples, more than RING_SAMPLES, and still has to load. Cutting it back is
    // left to the next recording, as LoadedLongRingShrinksAtItsNextRecording shows.
    ASSERT_TRUE(long_ring);
    EXPECT_EQ(long_ring->samples.size(), 20u);
    // Count 7 stays next to 20 samples, since the reader does not relate the two numbers to each
    // other.
    EXPECT_EQ(long_ring->count, 7u);
    // Groups, orders and crowds of any lengths read as written.
    EXPECT_EQ(mp::from_bytes<Group>(hex("92 92 05 09 c3")), (Group{{5, 9}, true}));
    EXPECT_EQ(mp::from_bytes<std::vector<Group>>(hex("c4 00")), std::vector<Group>{});
    // A list of a single group reads without complaint although a player needs ten. That rule
    // belongs to World::from_bytes, where the error can name the player.
    EXPECT_EQ(mp::from_bytes<std::vector<Group>>(hex("91 92 90 c2"))->size(), 1u);
    auto orders =
        mp::from_bytes<Orders>(hex("86 'weapons 91 cc c8 'tools 90 'soldiers c4 0a 01 02 03 04 05 06 07 "
                                   "08 09 0a 'auto c2 'ratio c4 04 64 00 00 01 'made 94 00 00 00 00"));
    ASSERT_TRUE(orders) << orders.error().to_string();
    // One weapon where new_orders has three, and an empty tool list: the reader checks neither
    // length, so code that indexes these lists cannot take their size from the fact that the bytes
    // were readable.
    EXPECT_EQ(orders->weapons, (std::vector<std::uint8_t>{200}));
    EXPECT_EQ(orders->ratio, (std::array<std::uint8_t, 4>{100, 0, 0, 1}));
    // The soldiers came as a binary value of ten bytes counting from 1 to 10, so the last element
    // shows that the whole array was filled and in order.
    EXPECT_EQ(orders->soldiers[9], 10);
    // Routes: the defaulted `once` may be left out of the map and off the end of the array.
    const Route one{{{5, 7}}, 0, 0, false};
    // Only `once` has a default, which is false. Leaving out `restart` is an error, as the "no
    // restart" row of ErrorTexts shows.
    EXPECT_EQ(mp::from_bytes<Route>(hex("83 'points 91 92 05 07 'at 00 'restart 00")), one);
    // The array form may stop after three elements because the missing one is the last and has a
    // default. ScriptView is stricter: its optional `view` must be present in an array.
    EXPECT_EQ(mp::from_bytes<Route>(hex("93 91 92 05 07 00 00")), one);
    // Key 3 is `once`, mixed here with named keys and the unknown `speed`. The position 255 is the
    // largest u8, far beyond the single point, and is kept.
    EXPECT_EQ(mp::from_bytes<Route>(hex("85 'speed 07 'points 91 92 05 07 03 c2 'at cc ff 'restart 00")),
              (Route{{{5, 7}}, 255, 0, false}));
    // Indices beyond the points are the route rules' business; the readers keep them.
    EXPECT_EQ(mp::from_bytes<Route>(hex("94 91 92 05 07 cc c8 09 c3")), (Route{{{5, 7}}, 200, 9, true}));
    // c8 is the raw byte 200, not the start of a varint, because u8 fields are not varint coded.
    // The last 00 is needed: the compact form has no markers from which a reader could tell that a
    // field was left out.
    EXPECT_EQ(compact::from_bytes<Route>(hex("00 c8 09 00")), (Route{{}, 200, 9, false}));
}

// The names in declaration order, as the unknown-variant error lists them. A name's position is
// also its index, so a new variant means extending this text, the "index 13" rows and their "below
// 13" limits together.
const std::string UI_NAMES =
    "`ScreenPos`, `Clock`, `TutorialText`, `Marker`, `WorldCursor`, `PressButton`, `DisableExcept`, "
    "`EnableAll`, `SelectNextBuilding`, `Zoom`, `TutorialWon`, `TutorialExit`, `Sound`";

// Error texts are compared as whole strings, so their wording is part of what the readers promise.
// Each row aims at one fault; the bytes may simply end after it, because reading stops there. In
// "event 256", for instance, the map announces three entries and ends inside the first.
TEST(ScriptForms, ErrorTexts) {
    // These three texts belong to the compact rows. MessagePack rows report the same kinds of
    // fault in words of their own, for example "expected a boolean" for a number in place of a
    // flag.
    const std::string eof = "Hit the end of buffer, expected more data";
    const std::string bad_bool = "Found a bool that wasn't 0 or 1";
    const std::string bad_option = "Found an Option discriminant that wasn't 0 or 1";
    // A complete snapshot with nothing in it. The check after the table reads it to show that the
    // field names and the order used by the ScriptView rows are themselves valid.
    const std::string empty_view = "85 'veskers 90 'vehicles 90 'building c0 'zoom 00 'view c0";
    // Some patterns run through the rows. An array that is too short reports its own length, one
    // that is too long only the length expected. A value of the right kind but out of range is an
    // "invalid value", one of the wrong kind an "invalid type". Indices count only in the one-byte
    // integer form, so d0 00 is refused as a key although it is 0. In the compact rows a varint
    // fails when its last byte carries more than the type holds: 80 80 04 is 65536, one past u16.
    const std::vector<ErrorCase> cases = {
        // Interface requests.
        err<ScriptUi>("7 as int 8", "d0 07", "invalid type: integer `7`, expected variant identifier"),
        err<ScriptUi>("{EnableAll: 0}", "81 'EnableAll 00", "wrong msgpack marker FixPos(0)"),
        err<ScriptUi>("bare 0", "00", "invalid type: unit variant, expected newtype variant"),
        err<ScriptUi>("bare Zoom", "'Zoom", "invalid type: unit variant, expected newtype variant"),
        err<ScriptUi>("bare TutorialText", "02", "invalid type: unit variant, expected struct variant"),
        err<ScriptUi>("bare PressButton", "'PressButton",
                      "invalid type: unit variant, expected struct variant"),
        err<ScriptUi>("index 13", "0d", "invalid value: integer `13`, expected variant index 0 <= i < 13"),
        err<ScriptUi>("lower case", "'enableall", "unknown variant `enableall`, expected one of " + UI_NAMES),
        err<ScriptUi>("nil", "c0", "invalid type: unit value, expected variant identifier"),
        err<ScriptUi>("two entries", "82 'EnableAll c0 'Zoom 01", "array had incorrect length, expected 2"),
        err<ScriptUi>("no window", "81 'TutorialText 81 'text 07", "missing field `window`"),
        err<ScriptUi>("window 300", "81 'TutorialText 82 'window cd 01 2c 'text 07",
                      "invalid value: integer `300`, expected u8"),
        err<ScriptUi>("window twice", "81 'TutorialText 82 'window 01 'window 01",
                      "duplicate field `window`"),
        err<ScriptUi>("int 8 key", "81 'TutorialText 82 d0 00 01 'text 07",
                      "invalid type: integer `0`, expected field identifier"),
        err<ScriptUi>("no control", "81 'PressButton 81 'dialog 03", "missing field `control`"),
        err<ScriptUi>("TutorialText nil", "81 'TutorialText c0",
                      "invalid type: unit value, expected struct variant ScriptUi::TutorialText"),
        err<ScriptUi>("PressButton [3]", "81 'PressButton 91 03",
                      "invalid length 1, expected struct variant ScriptUi::PressButton with 2 elements"),
        err<ScriptUi>("TutorialText bin", "81 'TutorialText c4 01 01",
                      "invalid length 1, expected struct variant ScriptUi::TutorialText with 2 elements"),
        err<ScriptUi>("Marker [1, 2, 3]", "81 'Marker 93 01 02 03", "array had incorrect length, expected 2"),
        err<ScriptUi>("Marker [1]", "81 'Marker 91 01", "invalid length 1, expected a tuple of size 2"),
        err<ScriptUi>("Clock -1", "81 'Clock ff", "invalid value: integer `-1`, expected u32"),
        err<ScriptUi>("Sound 65536", "81 'Sound ce 00 01 00 00",
                      "invalid value: integer `65536`, expected u16"),
        err<ScriptUi>("Zoom 2^31", "81 'Zoom ce 80 00 00 00",
                      "invalid value: integer `2147483648`, expected i32"),
        err<ScriptUi>("SelectNextBuilding nil", "81 'SelectNextBuilding c0",
                      "invalid type: unit value, expected u8"),
        err<std::vector<ScriptUi>>("from a byte", "c4 01 07",
                                   "invalid type: integer `7`, expected enum ScriptUi"),
        // Scripts.
        err<SavedScript>("3 elements", "93 'm 90 99" + zeros(9),
                         "invalid length 3, expected struct SavedScript with 4 elements"),
        err<SavedScript>("5 elements", "95 'm 90 99" + zeros(9) + " 90 90",
                         "array had incorrect length, expected 4"),
        err<SavedScript>("8 vars", "84 'name 'm 'source 90 'vars 98" + zeros(8) + " 'events 90",
                         "invalid length 8, expected an array of length 9"),
        err<SavedScript>("10 vars", "84 'name 'm 'source 90 'vars 9a" + zeros(10) + " 'events 90",
                         "array had incorrect length, expected 9"),
        err<SavedScript>("no events", "83 'name 'm 'source 90 'vars 99" + zeros(9), "missing field `events`"),
        err<SavedScript>("empty map", "80", "missing field `name`"),
        err<SavedScript>("integer", "05", "invalid type: integer `5`, expected struct SavedScript"),
        err<SavedScript>("name bin not UTF-8", "84 'name c4 01 ff",
                         "invalid value: byte array, expected a string"),
        err<SavedScript>("source 256", "84 'name 'm 'source 91 cd 01 00",
                         "invalid value: integer `256`, expected u8"),
        err<SavedScript>("var as string", "84 'name 'm 'source 90 'vars 99 'x",
                         "wrong msgpack marker FixStr(1)"),
        err<std::vector<std::optional<SavedScript>>>("from a byte", "c4 01 05",
                                                     "invalid type: integer `5`, expected option"),
        err<ScriptEvent>("2 args", "83 'event 01 'args 92 01 02 'argc 02",
                         "invalid length 2, expected an array of length 3"),
        err<ScriptEvent>("4 args", "83 'event 01 'args 94 01 02 03 04 'argc 02",
                         "array had incorrect length, expected 3"),
        err<ScriptEvent>("arg 2^31", "83 'event 01 'args 93 ce 80 00 00 00",
                         "invalid value: integer `2147483648`, expected i32"),
        err<ScriptEvent>("event 256", "83 'event cd 01 00", "invalid value: integer `256`, expected u8"),
        err<ScriptEvent>("2 elements", "92 01 93 00 00 00",
                         "invalid length 2, expected struct ScriptEvent with 3 elements"),
        err<std::vector<ScriptEvent>>("from a byte", "c4 01 05",
                                      "invalid type: integer `5`, expected struct ScriptEvent"),
        err<AiSettings>("pair for a triple", "83 'vars 91 92 03 'a",
                        "invalid length 2, expected a tuple of size 3"),
        err<AiSettings>("2 values", "83 'vars 91 93 03 'a 92 01 02",
                        "invalid length 2, expected an array of length 3"),
        err<AiSettings>("player 256", "83 'vars 91 93 cd 01 00", "invalid value: integer `256`, expected u8"),
        err<AiSettings>("off 1", "83 'vars 90 'off 01", "invalid type: integer `1`, expected a boolean"),
        err<AiSettings>("flag 2^32", "83 'vars 90 'off c2 'flags 91 cf 00 00 00 01 00 00 00 00",
                        "invalid value: integer `4294967296`, expected u32"),
        err<AiSettings>("2 elements", "92 90 c2",
                        "invalid length 2, expected struct AiSettings with 3 elements"),
        // The interface snapshot.
        err<ScriptView>("4 elements", "94 90 90 c0 00",
                        "invalid length 4, expected struct ScriptView with 5 elements"),
        err<ScriptView>("6 elements", "96 90 90 c0 00 c0 c0", "array had incorrect length, expected 5"),
        err<ScriptView>("array without view", "94 90 90 05 00",
                        "invalid length 4, expected struct ScriptView with 5 elements"),
        err<ScriptView>("no zoom", "83 'veskers 90 'vehicles 90 'building c0", "missing field `zoom`"),
        err<ScriptView>("no vehicles", "82 'veskers 90 'zoom 00", "missing field `vehicles`"),
        err<ScriptView>("zoom twice", "84 'veskers 90 'vehicles 90 'zoom 00 'zoom 00",
                        "duplicate field `zoom`"),
        err<ScriptView>("int 8 key 3", "83 'veskers 90 'vehicles 90 d0 03 00",
                        "invalid type: integer `3`, expected field identifier"),
        err<ScriptView>("kind 256", "83 'veskers 91 92 cd 01 00 01",
                        "invalid value: integer `256`, expected u8"),
        err<ScriptView>("count -1", "83 'veskers 91 92 01 ff", "invalid value: integer `-1`, expected u32"),
        err<ScriptView>("building 256", "84 'veskers 90 'vehicles 90 'building cd 01 00",
                        "invalid value: integer `256`, expected u8"),
        err<ScriptView>("zoom 2^31", "83 'veskers 90 'vehicles 90 'zoom ce 80 00 00 00",
                        "invalid value: integer `2147483648`, expected i32"),
        err<ScriptView>("view of 3", "84 'veskers 90 'vehicles 90 'zoom 00 'view 93 01 02 03",
                        "invalid length 3, expected a tuple of size 4"),
        err<ScriptView>("empty bin", "c4 00", "invalid length 0, expected struct ScriptView with 5 elements"),
        err<ScriptView>("bin", "c4 01 05", "invalid type: integer `5`, expected a sequence"),
        err<ScriptView>("integer", "05", "invalid type: integer `5`, expected struct ScriptView"),
        // Statistics.
        err<History>("2 rings", "81 'rings 92 93 01 00 90 93 01 00 90",
                     "invalid length 2, expected an array of length 3"),
        err<History>("4 rings", "81 'rings 94 93 01 00 90 93 01 00 90 93 01 00 90 93 01 00 90",
                     "array had incorrect length, expected 3"),
        err<History>("rings nil", "81 'rings c0", "invalid type: unit value, expected an array of length 3"),
        err<History>("rings empty bin", "81 'rings c4 00", "invalid length 0, expected an array of length 3"),
        err<History>("rings bin", "81 'rings c4 01 05", "invalid type: integer `5`, expected struct Ring"),
        err<History>("empty bin", "c4 00", "invalid length 0, expected struct History with 1 element"),
        err<History>("bin", "c4 01 05", "invalid type: integer `5`, expected an array of length 3"),
        err<History>("no rings", "80", "missing field `rings`"),
        err<Ring>("2 elements", "92 01 00", "invalid length 2, expected struct Ring with 3 elements"),
        err<Ring>("4 elements", "94 01 00 90 00", "array had incorrect length, expected 3"),
        err<Ring>("period 2^32", "83 'period cf 00 00 00 01 00 00 00 00",
                  "invalid value: integer `4294967296`, expected u32"),
        err<Ring>("count -1", "83 'period 01 'count ff", "invalid value: integer `-1`, expected u32"),
        err<Ring>("period twice", "82 'period 01 'period 01", "duplicate field `period`"),
        err<Ring>("no period", "82 'count 00 'samples 90", "missing field `period`"),
        err<Ring>("int 8 key", "81 d0 00 01", "invalid type: integer `0`, expected field identifier"),
        err<Ring>("samples bin", "83 'period 01 'count 00 'samples c4 01 05",
                  "invalid type: integer `5`, expected struct Sample"),
        err<Ring>("samples nil", "83 'period 01 'count 00 'samples c0",
                  "invalid type: unit value, expected a sequence"),
        err<Ring>("float period", "81 'period cb 3f f0 00 00 00 00 00 00",
                  "invalid type: floating point `1.0`, expected u32"),
        err<Sample>("no players", "81 'tick 00", "missing field `players`"),
        err<Sample>("tick -1", "81 'tick ff", "invalid value: integer `-1`, expected u64"),
        err<Sample>("players bin", "82 'tick 00 'players c4 01 05",
                    "invalid type: integer `5`, expected struct Values"),
        err<Values>("6 fixed", "81 'fixed 96" + zeros(6), "invalid length 6, expected an array of length 7"),
        err<Values>("8 fixed", "81 'fixed 98" + zeros(8), "array had incorrect length, expected 7"),
        err<Values>("short fixed bin", "81 'fixed c4 06" + zeros(6),
                    "invalid length 6, expected an array of length 7"),
        err<Values>("bin", "c4 02 01 02", "invalid type: integer `1`, expected an array of length 7"),
        err<Values>("goods map", "82 'fixed 97" + zeros(7) + " 'goods 80",
                    "invalid type: map, expected a sequence"),
        err<Values>("3 fields", "93 97" + zeros(7) + " 90 90", "array had incorrect length, expected 2"),
        // Groups, orders, crowd.
        err<Group>("short", "91 92 05 09", "invalid length 1, expected struct Group with 2 elements"),
        err<Group>("no members", "81 'leader c3", "missing field `members`"),
        err<Group>("leader 1", "82 'members 90 'leader 01", "invalid type: integer `1`, expected a boolean"),
        err<Group>("integer", "05", "invalid type: integer `5`, expected struct Group"),
        err<std::vector<Group>>("from a byte", "c4 01 05",
                                "invalid type: integer `5`, expected struct Group"),
        err<std::vector<Group>>("map", "80", "invalid type: map, expected a sequence"),
        err<Orders>("no auto",
                    "85 'weapons 90 'tools 90 'soldiers 9a" + zeros(10) + " 'ratio 94" + zeros(4) +
                        " 'made 94" + zeros(4),
                    "missing field `auto`"),
        err<Orders>("9 soldiers", "83 'weapons 90 'tools 90 'soldiers 99" + zeros(9),
                    "invalid length 9, expected an array of length 10"),
        err<Orders>("11 soldiers", "83 'weapons 90 'tools 90 'soldiers 9b" + zeros(11),
                    "array had incorrect length, expected 10"),
        err<Orders>("3 made", "81 'made 93 00 00 00", "invalid length 3, expected an array of length 4"),
        err<Orders>("made 2^32", "81 'made 94 cf 00 00 00 01 00 00 00 00",
                    "invalid value: integer `4294967296`, expected u32"),
        err<Orders>("ratio 256", "81 'ratio 94 cd 01 00", "invalid value: integer `256`, expected u8"),
        err<Orders>("5 elements", "95 90 90 9a" + zeros(10) + " c3 94" + zeros(4),
                    "invalid length 5, expected struct Orders with 6 elements"),
        err<crowd::Crowd>("2 elements", "92 90 90",
                          "invalid length 2, expected struct Crowd with 3 elements"),
        err<crowd::Crowd>("first -1", "82 'count 90 'first 91 ff",
                          "invalid value: integer `-1`, expected u32"),
        err<crowd::Crowd>("no used", "82 'count 90 'first 90", "missing field `used`"),
        // The end of the game.
        err<GameEvent>("bare Lost", "00", "invalid type: unit variant, expected newtype variant"),
        err<GameEvent>("bare EndsIn", "'EndsIn", "invalid type: unit variant, expected newtype variant"),
        err<GameEvent>("index 4", "04", "invalid value: integer `4`, expected variant index 0 <= i < 4"),
        err<GameEvent>("{Ended: 0}", "81 'Ended 00", "wrong msgpack marker FixPos(0)"),
        err<GameEvent>("lower case", "'ended",
                       "unknown variant `ended`, expected one of `Lost`, `Won`, `Ended`, `EndsIn`"),
        err<GameEvent>("Lost 256", "81 'Lost cd 01 00", "invalid value: integer `256`, expected u8"),
        err<GameEvent>("EndsIn -1", "81 'EndsIn ff", "invalid value: integer `-1`, expected u64"),
        err<GameEvent>("int 8 2", "d0 02", "invalid type: integer `2`, expected variant identifier"),
        err<std::vector<GameEvent>>("from a byte", "c4 01 02",
                                    "invalid type: integer `2`, expected enum GameEvent"),
        err<GameMode>("index 6", "06", "invalid value: integer `6`, expected variant index 0 <= i < 6"),
        err<GameMode>("lower case", "'freerudidi",
                      "unknown variant `freerudidi`, expected one of `None`, `Conflict`, `Cooperation`, "
                      "`Economy`, `HeadToHead`, `FreeRudidi`"),
        err<GameMode>("{FreeRudidi: 0}", "81 'FreeRudidi 00", "wrong msgpack marker FixPos(0)"),
        err<std::vector<GameMode>>("from a byte", "c4 01 02",
                                   "invalid type: integer `2`, expected enum GameMode"),
        // Routes.
        err<Route>("2 elements", "92 90 00", "invalid length 2, expected struct Route with 4 elements"),
        err<Route>("empty array", "90", "invalid length 0, expected struct Route with 4 elements"),
        err<Route>("empty bin", "c4 00", "invalid length 0, expected struct Route with 4 elements"),
        err<Route>("bin", "c4 01 05", "invalid type: integer `5`, expected a sequence"),
        err<Route>("5 elements", "95 90 00 00 c2 00", "array had incorrect length, expected 4"),
        err<Route>("empty map", "80", "missing field `points`"),
        err<Route>("no restart", "82 'points 90 'at 00", "missing field `restart`"),
        err<Route>("at 256", "81 'at cd 01 00", "invalid value: integer `256`, expected u8"),
        err<Route>("once twice", "85 'points 90 'at 00 'restart 00 'once c2 'once c2",
                   "duplicate field `once`"),
        err<Route>("true key", "81 c3 00", "invalid type: boolean `true`, expected field identifier"),
        err<Route>("integer", "05", "invalid type: integer `5`, expected struct Route"),
        err<std::vector<std::optional<Route>>>("from a byte", "c4 01 05",
                                               "invalid type: integer `5`, expected option"),
        // The compact form.
        compact_err<ScriptUi>("bad tag", "04 02", bad_option),
        compact_err<ScriptUi>("index 13", "0d",
                              "deserialization error: variant index 13 out of range, expected below 13"),
        compact_err<ScriptUi>("cut TutorialText", "02 01", eof),
        compact_err<ScriptUi>("long varint", "80 80 80 80 80 00",
                              "Found a varint that didn't terminate. Is the size of the varint correct?"),
        compact_err<ScriptUi>("text past u16", "02 01 80 80 04",
                              "Found a varint that didn't terminate. Is the size of the varint correct?"),
        compact_err<Ring>("period ff ff ff ff 10", "ff ff ff ff 10",
                          "Found a varint that didn't terminate. Is the size of the varint correct?"),
        compact_err<Group>("leader 2", "02 05 09 02", bad_bool),
        compact_err<Route>("once 2", "01 05 07 00 00 02", bad_bool),
        compact_err<std::optional<Route>>("tag 2", "02", bad_option),
        compact_err<AiSettings>("off 2", "00 02 00", bad_bool),
        compact_err<AiSettings>("cut", "01 03 05 61", eof),
        compact_err<ScriptView>("bad tag", "00 00 02", bad_option),
        compact_err<ScriptView>("cut view", "00 00 00 00 01 02 04", eof),
        compact_err<Orders>("auto 2", "00 00" + zeros(10) + " 02", bad_bool),
        compact_err<Orders>("20 bytes", "00 00" + zeros(10) + " 01 32 32 00 00 00 00 00", eof),
        compact_err<SavedScript>("name not UTF-8", "01 ff", "Tried to parse invalid utf-8"),
        compact_err<SavedScript>("8 vars", "00 00" + zeros(64), eof),
        compact_err<GameEvent>("index 4", "04",
                               "deserialization error: variant index 4 out of range, expected below 4"),
        compact_err<GameMode>("index 6", "06",
                              "deserialization error: variant index 6 out of range, expected below 6"),
        compact_err<History>("2 rings", "01 00 00 03 00 00", eof),
        compact_err<crowd::Crowd>("first past u32", "00 01 ff ff ff ff 10",
                                  "Found a varint that didn't terminate. Is the size of the varint correct?"),
    };
    check_errors(cases);
    // A valid value of each table row's type, so that no row passes by a fault of its own bytes.
    EXPECT_EQ(compact::from_bytes<Ring>(hex("ff ff ff ff 0f 00 00"))->period, 4294967295u);
    // Reads the empty snapshot, so the failures in the ScriptView rows come from what was changed
    // there and not from a misspelt field name.
    EXPECT_TRUE(mp::from_bytes<ScriptView>(hex(empty_view)));
}

// The one-entry map of these enumerations takes a level of the nesting budget; that of the world's cell
// records (a direction) does not.
TEST(ScriptForms, EnumerationMapsCountTowardTheDepth) {
    // The std::type_identity argument carries the type into the lambda, since a lambda's template
    // argument is awkward to name in a call. The result is plain text for success as well, so both
    // outcomes can be compared in one line.
    auto error_at = [](auto type, const Bytes& in, unsigned depth) {
        using T = typename decltype(type)::type;
        // `depth` is the nesting budget for this one call. Raising or lowering it by one is how
        // the checks below find out what a value costs.
        auto r = mp::from_bytes<T>(in, {.depth = depth});
        return r ? std::string("(no error)") : r.error().to_string();
    };
    const std::string limit = "depth limit exceeded";
    // A direction in its one-entry map passes with a budget of 1, so this map costs nothing. The
    // next check gives the same shape to a GameEvent and runs out.
    EXPECT_EQ(error_at(std::type_identity<Dir>{}, hex("81 'West c0"), 1), "(no error)");
    // The budget has to stay above zero after each level is entered. The map uses up the only
    // level here, which is already the error; with 2 there is one left and the value loads.
    EXPECT_EQ(error_at(std::type_identity<GameEvent>{}, hex("81 'Ended c0"), 1), limit);
    EXPECT_EQ(error_at(std::type_identity<GameEvent>{}, hex("81 'Ended c0"), 2), "(no error)");
    EXPECT_EQ(error_at(std::type_identity<GameMode>{}, hex("81 'Economy c0"), 1), limit);
    // The rule holds for variants with a payload too: Zoom has the number 1 here, and the map
    // around it is what uses up the budget.
    EXPECT_EQ(error_at(std::type_identity<ScriptUi>{}, hex("81 'Zoom 01"), 1), limit);
    // Inside a list: the list and the map each take one.
    EXPECT_EQ(error_at(std::type_identity<std::vector<Dir>>{}, hex("91 81 'West c0"), 2), "(no error)");
    // The list takes one level and the map of the event the other, leaving none. The direction
    // above passes with the same budget of 2, because there only the list counts.
    EXPECT_EQ(error_at(std::type_identity<std::vector<GameEvent>>{}, hex("91 81 'Lost 01"), 2), limit);
    EXPECT_EQ(error_at(std::type_identity<std::vector<GameEvent>>{}, hex("91 81 'Lost 01"), 3), "(no error)");
    // A bare name takes nothing.
    EXPECT_EQ(error_at(std::type_identity<GameMode>{}, hex("'Economy"), 1), "(no error)");
}

// ---- JSON: cells and the interface snapshot travel in commands ----

template <class T>
std::string json_message(std::string_view text) {
    // Returns only the message, without the position that to_string adds, so the tables below need
    // not state a line and column for each text.
    auto r = json::from_string<T>(text);
    return r ? std::string("(no error)") : r.error().message;
}

TEST(ScriptForms, JsonOfCellsAndSnapshots) {
    // Cells are written without spaces and with `x` first. The reader is looser, as the table
    // below shows: it takes any key order, extra keys and spaces.
    EXPECT_EQ(json::to_string(Pos{12, 34}), R"({"x":12,"y":34})");
    EXPECT_EQ(json::to_string(Pos{0, 0}), R"({"x":0,"y":0})");
    // Pairs and tuples become arrays, so a vesker entry is [3,2] with the kind first, and the view
    // is a flat list of four numbers.
    EXPECT_EQ(json::to_string(example_view()),
              R"({"veskers":[[3,2]],"vehicles":[],"building":5,"zoom":15,"view":[10,20,40,50]})");
    // Empty optionals are written as null and not left out. A reader of this text finds the same
    // five keys whether or not a building is selected.
    EXPECT_EQ(json::to_string(ScriptView{}),
              R"({"veskers":[],"vehicles":[],"building":null,"zoom":0,"view":null})");
    EXPECT_EQ(json::to_string(ScriptView{{}, {}, {}, -3, {}}),
              R"({"veskers":[],"vehicles":[],"building":null,"zoom":-3,"view":null})");
    // Inputs that differ from what the writer produces but mean the same. The third one has an
    // object with a list and a fraction under an unknown key, so skipping must step over nested
    // values. 65535 is the largest coordinate.
    const std::pair<const char*, Pos> cells[] = {
        {R"({"y":2,"x":1})", {1, 2}},
        {R"({"x":1,"y":2,"z":3})", {1, 2}},
        {R"({"x":1,"z":{"a":[1,2.5]},"y":2})", {1, 2}},
        {R"([5,6])", {5, 6}},
        {R"( { "x" : 0 , "y" : 65535 } )", {0, 65535}},
    };
    for (const auto& [text, cell] : cells)
        EXPECT_EQ(json::from_string<Pos>(text), cell) << text;
    // Here an array that is too long ends in "trailing characters", unlike the MessagePack text. A
    // number written with a point or an exponent counts as a float even when it is whole: 1.0 is
    // refused, and 1e2 is reported as 100.0.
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
    // Checks once that an error's full text has a position. The input has three characters, and
    // the short array is reported at column 2.
    const auto placed = json::from_string<Pos>("[5]");
    ASSERT_FALSE(placed);
    EXPECT_EQ(placed.error().to_string(),
              "invalid length 1, expected struct Pos with 2 elements at line 1 column 2");

    // As in MessagePack, `building` and `view` may be missing from an object, and the keys may
    // come in any order.
    EXPECT_EQ(json::from_string<ScriptView>(R"({"zoom":15,"vehicles":[],"veskers":[[3,2]]})"),
              (ScriptView{{{3, 2}}, {}, {}, 15, {}}));
    // In the array form the values go by position, so all five must be there. The table below has
    // a list of four, with only the optional view missing, and it is refused.
    EXPECT_EQ(json::from_string<ScriptView>(R"([[[3,2]],[],5,15,[10,20,40,50]])"), example_view());
    // An explicit null gives the same empty value as a missing key, and the unknown `x` is
    // ignored.
    EXPECT_EQ(json::from_string<ScriptView>(
                  R"({"veskers":[],"vehicles":[],"building":null,"zoom":0,"view":null,"x":[]})"),
              ScriptView{});
    // The limits are those of the field types: kinds and the building stop at 255, the zoom at
    // 2147483647. 2147483648 is one too many and is reported as a bad value, while 1.5 is a bad
    // type.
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
    // The second number is the kind asked for. 82 and 1 are found when selected, but 83 and 0 are
    // not even though the snapshot names the same number, so being equal is not enough. The last
    // two cases guard against narrowing: 261 cut to eight bits would be 5, and -1 would be 255.
    const BuildingCase buildings[] = {
        {5, 5, true},  {5, 6, false}, {std::nullopt, 5, false}, {82, 82, true},   {83, 83, false},
        {0, 0, false}, {1, 1, true},  {5, 5 + 256, false},      {255, -1, false},
    };
    for (const auto& c : buildings) {
        // Starts from an empty snapshot for each case, so a building set by an earlier case cannot
        // carry over into the one without a building.
        ScriptView w;
        w.building = c.building;
        EXPECT_EQ(building_selected(w, c.kind), c.selected) << c.kind;
    }
    struct CellCase {
        std::int64_t x, y;
        bool inside;
    };
    // The view runs from (10, 20) to (40, 50) and both corners belong to it. One step past an edge
    // is outside: x 41 or 9, y 51 or 19. (-1, -1) must compare as negative and not wrap round to a
    // large number.
    const CellCase cells[] = {{40, 50, true},  {41, 50, false}, {10, 20, true},  {9, 20, false},
                              {10, 19, false}, {25, 35, true},  {40, 51, false}, {-1, -1, false}};
    for (const auto& c : cells)
        EXPECT_EQ(on_screen(v, c.x, c.y), c.inside) << c.x << ", " << c.y;
    // Without a view no cell is on screen, not even (0, 0), which a view made of four zeros would
    // contain.
    EXPECT_FALSE(on_screen(ScriptView{}, 0, 0));
    // The query returns the number paired with the kind, 2 for kind 3, and not how many pairs
    // there are, which would be 1.
    EXPECT_EQ(veskers(v, 3), 2u);
}

// ---- random values: MessagePack in both modes, the compact form through the test writer, JSON ----

TEST(ScriptForms, RandomRoundTrips) {
    // The lists and optionals are tried next to their element types because they add bytes of
    // their own, a length or a present mark, and a reader can go wrong there while the bare record
    // is right. The first argument differs on each line, 1 to 21, and the generator below
    // continues with 22.
    round_trips<SavedScript>(1, 30, true);
    round_trips<std::optional<SavedScript>>(2, 30, true);
    round_trips<ScriptEvent>(3, 30, true);
    round_trips<std::vector<ScriptEvent>>(4, 30, true);
    round_trips<AiSettings>(5, 30, true);
    round_trips<ScriptUi>(6, 80, true);
    round_trips<std::vector<ScriptUi>>(7, 30, true);
    round_trips<ScriptView>(8, 30, true);
    round_trips<Values>(9, 30, true);
    round_trips<Sample>(10, 30, true);
    round_trips<Ring>(11, 30, true);
    round_trips<History>(12, 10, true);
    round_trips<Group>(13, 30, true);
    round_trips<std::vector<Group>>(14, 30, true);
    round_trips<Orders>(15, 30, true);
    round_trips<crowd::Crowd>(16, 30, true);
    round_trips<GameEvent>(17, 30, true);
    round_trips<std::vector<GameEvent>>(18, 30, true);
    round_trips<GameMode>(19, 30, true);
    round_trips<Route>(20, 30, true);
    round_trips<std::optional<Route>>(21, 30, true);
    // One generator feeds both types in turn, so an extra draw in the loop changes the values that
    // come after it. When a failure is being reproduced, the order of the draws has to stay as it
    // is.
    qx::testkit::TestRng rng(22);
    for (int i = 0; i < 40; ++i) {
        const auto cell = qx::testkit::random_value<Pos>(rng);
        EXPECT_EQ(json::from_string<Pos>(json::to_string(cell)), cell);
        const auto view = qx::testkit::random_value<ScriptView>(rng);
        // Prints the JSON on failure, since the snapshot is drawn at random and could not be
        // worked out from the source.
        EXPECT_EQ(json::from_string<ScriptView>(json::to_string(view)), view) << json::to_string(view);
    }
}

TEST(ScriptForms, TruncatedAndFlippedInputFailsCleanly) {
    damaged_inputs<SavedScript>(1, true);
    damaged_inputs<std::vector<ScriptEvent>>(2, true);
    damaged_inputs<AiSettings>(3, true);
    damaged_inputs<std::vector<ScriptUi>>(4, true);
    damaged_inputs<ScriptView>(5, true);
    damaged_inputs<History>(6, true);
    damaged_inputs<std::vector<Group>>(7, true);
    damaged_inputs<Orders>(8, true);
    damaged_inputs<crowd::Crowd>(9, true);
    damaged_inputs<std::vector<GameEvent>>(10, true);
    damaged_inputs<GameMode>(11, true);
    damaged_inputs<std::optional<Route>>(12, true);
}

// ---- whole worlds ----

TEST(ScriptForms, BuiltWorldsKeepTheirScriptStatisticsAndCrowd) {
    const qx::data::rules::Rules tables;
    const World w = qx::testkit::random_world({.side = 12, .players = 3, .goods = 5, .script_ui = 6}, 37);
    // Makes sure the built world really has statistics: the last ring is full. With an empty
    // history the comparison below would pass even if the samples were lost on the way.
    ASSERT_EQ(w.history.rings[2].samples.size(), RING_SAMPLES);
    // The same precaution for the crowd, which must already have one count per cell and not be the
    // empty one of a world that has not been stepped.
    ASSERT_EQ(w.crowd.count.size(), w.grid.cells());
    const auto bytes = w.to_bytes();
    ASSERT_TRUE(bytes) << bytes.error().to_string();
    auto back = World::from_bytes(*bytes, tables);
    ASSERT_TRUE(back) << back.error().to_string();
    // The parts are compared one by one, so a failure names the part that changed, which a
    // comparison of the whole world would not do.
    EXPECT_EQ(back->history, w.history);
    EXPECT_EQ(back->crowd, w.crowd);
    EXPECT_EQ(back->script_ui, w.script_ui);
    EXPECT_EQ(back->script_events, w.script_events);
    EXPECT_EQ(back->script_selection, w.script_selection);
    EXPECT_EQ(back->ai, w.ai);
    EXPECT_EQ(back->game_events, w.game_events);
    EXPECT_EQ(back->mode, w.mode);
    EXPECT_EQ(back->players, w.players);
    EXPECT_EQ(back->veskers, w.veskers);
    // Writing the loaded world again must give the same bytes. This covers the parts not compared
    // above, and it would also catch a value that loads as equal but is written differently.
    EXPECT_EQ(*back->to_bytes(), *bytes);
}

// The readers take groups and crowd lists of any length; the load refuses what the group operations and
// the walking pass would index outside.
TEST(ScriptForms, LoadRefusesGroupsAndCrowdsThatDoNotFit) {
    const qx::data::rules::Rules tables;
    // A side of 8 gives the 64 cells that the expected texts mention, and the two players give the
    // indices 0 and 1. Changing either means changing those texts.
    const World good = qx::testkit::random_world({.side = 8, .players = 2}, 3);
    // The unchanged world has to load, otherwise the refusals below could come from something
    // other than the change under test.
    ASSERT_TRUE(World::from_bytes(*good.to_bytes(), tables));
    // Each change breaks one relation. `groups` must hold exactly ten, `count` is measured against
    // the map, `first` against `count`, and the entries of `used` must be below the number of
    // cells, so that 64 is the first bad one for cells 0 to 63.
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
             // Emptying the whole crowd first matters: an empty crowd passes the length checks, as
             // the fresh world below shows, so the entry in `used` is the only thing left to
             // refuse. With no cells even cell 0 is outside.
             w.crowd = {};
             w.crowd.used.push_back(0);
         },
         "decoding: `crowd.used` names cell 0 outside the crowd of 0 cells"},
    };
    for (const auto& [change, text] : cases) {
        // Works on a copy, so that one case's damage does not reach the next and `good` stays
        // loadable throughout.
        World w = good.clone();
        change(w);
        const auto encoded = w.to_bytes();
        // Writing does not check these relations, so the broken world encodes without an error and
        // the refusal has to come from the load.
        ASSERT_TRUE(encoded);
        const auto r = World::from_bytes(*encoded, tables);
        ASSERT_FALSE(r) << text;
        // The text names the player, the list and both numbers, so a refused save can be traced to
        // the record at fault.
        EXPECT_EQ(r.error().to_string(), text);
    }
    // A world saved before its first walking pass has no crowd yet: it loads, and its first tick sizes it.
    World fresh = qx::testkit::sim_world(8, 2);
    fresh.water_info.assign(fresh.grid.cells(), 0);
    // States what the rest depends on: if sim_world began to fill the crowd, the load below would
    // no longer be trying the empty case.
    ASSERT_TRUE(fresh.crowd.count.empty());
    auto loaded = World::from_bytes(*fresh.to_bytes(), tables);
    ASSERT_TRUE(loaded) << loaded.error().to_string();
    // One step is enough to give the loaded world its crowd. Until then `count` and `first` are
    // empty, so code that runs between load and first step must not index them by cell.
    loaded->step();
    EXPECT_EQ(loaded->crowd.count.size(), loaded->grid.cells());
    EXPECT_EQ(loaded->crowd.first.size(), loaded->grid.cells());
}

// A new player holds its ten groups from the start.
TEST(ScriptForms, PlayersStartWithTenGroups) {
    EXPECT_EQ(Player{}.groups.size(), GROUPS);
    // Comparing bytes covers both the number and the content. The list marker carries the length,
    // which ties GROUPS to ten, and any group with a member or a leader would differ from a
    // default one.
    EXPECT_EQ(bytes_of(Player{}.groups, true), bytes_of(std::vector<Group>(10), true));
}

// A ring loaded with more entries than the simulation keeps is cut back at its next recording instead of
// growing on.
TEST(ScriptForms, LoadedLongRingShrinksAtItsNextRecording) {
    // The samples are numbered by tick from 0 to 19, so the first one left after the cut tells how
    // many were dropped.
    Ring ring{1, 0, {}};
    for (std::uint64_t t = 0; t < 20; ++t)
        ring.samples.push_back(Sample{t, {}});
    auto loaded = mp::from_bytes<Ring>(bytes_of(ring, true));
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->samples.size(), 20u);
    // The new sample makes 21. The five oldest go, ticks 0 to 4, so the ring starts at 5 and ends
    // with the new 99. Dropping only one entry per recording would leave a long ring at its length
    // for good.
    loaded->record(Sample{99, {}});
    ASSERT_EQ(loaded->samples.size(), RING_SAMPLES);
    EXPECT_EQ(loaded->samples.front().tick, 5u);
    EXPECT_EQ(loaded->samples.back().tick, 99u);
    // A full ring stays at its length: as tick 100 comes in, one older sample has to go.
    loaded->record(Sample{100, {}});
    EXPECT_EQ(loaded->samples.size(), RING_SAMPLES);
}

}  // namespace

// The saved forms of the script records, the statistics history, groups, orders, the crowd, the end-of-game
// events, the game mode and routes: exact error texts and the nesting budget of enumerations.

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

// The names stand in the order of their indices, `ScreenPos` at 0 to `Sound` at 12, in the form
// the unknown-variant text prints them: in backquotes, with a comma and a space between. The
// comparison is exact, so a variant that is added, renamed or moved changes this string. The
// numeric rows lean on the same order: 02 is `TutorialText`, and 0d, which is 13, is the first
// index past the end. A fourteenth variant would make 13 valid and move the bound in both `index
// 13` rows.
const std::string UI_NAMES =
    "`ScreenPos`, `Clock`, `TutorialText`, `Marker`, `WorldCursor`, `PressButton`, `DisableExcept`, "
    "`EnableAll`, `SelectNextBuilding`, `Zoom`, `TutorialWon`, `TutorialExit`, `Sound`";

// Since whole texts are compared, the rows fix the order in which a reader notices faults as well
// as its wording. Many inputs stop right behind the fault: `source 256` states a map of four
// entries but ends in the second, and the error still names 256, because values are checked as
// they are read. A list that is too short and one that is too long fail differently: eight `vars`
// give "invalid length 8", while ten give "array had incorrect length", so the surplus rows need
// valid elements up to the limit.
TEST(ScriptForms, ErrorTexts) {
    // The compact form has no field names or type markers, so an input that is cut short shows up
    // only when the next read finds no byte. In `cut TutorialText`, 02 picks the variant, 01 is
    // the window and the text is gone. In `8 vars`, two zero bytes give an empty name and an empty
    // source, and the 64 after them fill eight values of eight bytes, so the ninth has nothing to
    // read. In `2 rings`, each ring takes three bytes and the third ring finds none.
    const std::string eof = "Hit the end of buffer, expected more data";
    // A compact bool is a whole byte, and values from 2 up are refused instead of being taken as
    // true. Each row that expects this text needs valid bytes up to the bool: in `leader 2`, 02 is
    // the member count, 05 and 09 are the members, and the last 02 lands on `leader`. One byte too
    // few in front would shift the 02 onto another field and give another error or none.
    const std::string bad_bool = "Found a bool that wasn't 0 or 1";
    // An optional value in the compact form starts with a byte that is 0 for absent or 1 for
    // present. For `ScriptView` the row `00 00 02` passes two empty lists and then puts 2 where
    // the tag of `building` belongs. For `ScriptUi` the row `04 02` picks variant 4 first, and 2
    // is then the tag of its optional content. In `tag 2` the option is the outermost value, so
    // its first byte already fails.
    const std::string bad_option = "Found an Option discriminant that wasn't 0 or 1";
    // This is the smallest full snapshot: 85 opens a map of five entries, 90 is an empty list, c0
    // is nil for the two optional fields and 00 is the zoom. It isn't a row of the table, since it
    // has to load; the last check of the test reads it. The `ScriptView` rows are mostly this map
    // with one thing left out, doubled or out of range, so if this text stopped loading, those
    // rows could fail for the wrong reason.
    const std::string empty_view = "85 'veskers 90 'vehicles 90 'building c0 'zoom 00 'view c0";
    // In the input text a pair of digits is one byte, and a word behind a quote mark becomes a
    // MessagePack string with its header, which is why `'x` in place of a number is reported as
    // FixStr(1). `zeros(n)` adds n zero bytes, so the header before it must agree: 99 with nine is
    // a full array, 98 with eight is one short. A binary value is read as a list of its bytes: c4
    // 01 07 hands the number 7 to the first element, and the error then names the element's type,
    // or gives length 0 for c4 00.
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
                         "invalid length 3, expected struct SavedScript with 6 elements"),
        err<SavedScript>("7 elements", "97 'm 90 99" + zeros(9) + " 90 00 c0 90",
                         "array had incorrect length, expected 6"),
        err<SavedScript>("8 kinds", "96 'm 90 99" + zeros(9) + " 90 00 98" + zeros(8),
                         "invalid length 8, expected an array of length 9"),
        err<SavedScript>("kind as float", "96 'm 90 99" + zeros(9) + " 90 00 99 ca 3f c0 00 00" + zeros(8),
                         "invalid type: floating point `1.5`, expected i64"),
        err<SavedScript>("objects -1", "95 'm 90 99" + zeros(9) + " 90 ff",
                         "invalid value: integer `-1`, expected u64"),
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
    // The compact rows at the end of the table sit just past the edge of a number's range. A u32
    // takes at most five bytes of seven bits each, and the fifth has room for four bits only: ff
    // ff ff ff 0f is 4294967295 and loads below, while a last byte of 10 would need a 33rd bit. In
    // the same way 80 80 04 is 4 times 16384, or 65536, one more than a u16 holds. Both are
    // reported as a varint that didn't terminate, the same text as for one with too many bytes.
    check_errors(cases);
    // A valid value of each table row's type, so that no row passes by a fault of its own bytes.
    EXPECT_EQ(compact::from_bytes<Ring>(hex("ff ff ff ff 0f 00 00"))->period, 4294967295u);
    // The result is only tested for success, as the bytes hold nothing but empty lists, nils and a
    // zero. `building` and `view` are spelled out as nil here, although a map may leave them out:
    // the `no zoom` row has no `view` either, and the error names only `zoom`.
    EXPECT_TRUE(mp::from_bytes<ScriptView>(hex(empty_view)));
}

// The one-entry map of these enumerations takes a level of the nesting budget; that of the world's cell
// records (a direction) does not.
TEST(ScriptForms, EnumerationMapsCountTowardTheDepth) {
    // The type comes in as an empty `std::type_identity` object, because a lambda with an `auto`
    // parameter can't be called neatly with an explicit template argument. Passing the wrapper
    // also avoids building a `T` just to name it. Input and budget are ordinary arguments, so the
    // same bytes can be read twice with only the depth changed, which is what shows that a failure
    // comes from the budget and not from the bytes.
    auto error_at = [](auto type, const Bytes& in, unsigned depth) {
        using T = typename decltype(type)::type;
        // The designated initializer sets just the depth and leaves the other options of the
        // reader at their defaults. The nested type has to be written out as `T` first, since the
        // wrapper itself isn't a type the reader can load.
        auto r = mp::from_bytes<T>(in, {.depth = depth});
        // Success turns into a text of its own, so one string comparison covers both outcomes. If
        // a read that should hit the limit went through, the failed check would print "(no error)"
        // beside the expected text.
        return r ? std::string("(no error)") : r.error().to_string();
    };
    // The checks below fit one rule: each level takes one from the budget, and the read is refused
    // when nothing is left. A budget of 1 is therefore enough only for a value that takes no level
    // at all, and a value nested n levels deep needs n + 1.
    const std::string limit = "depth limit exceeded";
    // The direction is written as a one-entry map too, yet it loads with a budget of 1, so its map
    // takes no level. This is the counterpart to the next check, which has the same shape of
    // bytes, a name with nil, and the same budget, but another type.
    EXPECT_EQ(error_at(std::type_identity<Dir>{}, hex("81 'West c0"), 1), "(no error)");
    // The map takes the only level, 1 - 1 = 0, and the read stops with the limit. Nil is the right
    // content for a variant without a value, so the bytes have no other fault that could be
    // reported.
    EXPECT_EQ(error_at(std::type_identity<GameEvent>{}, hex("81 'Ended c0"), 1), limit);
    // One level more is enough for the very same bytes: 2 - 1 leaves 1 for the nil inside. With
    // the check above this pins the cost of the map at exactly one level, neither none nor two.
    EXPECT_EQ(error_at(std::type_identity<GameEvent>{}, hex("81 'Ended c0"), 2), "(no error)");
    // `GameMode` is charged for the map even though `Economy` carries nothing but nil. What counts
    // is the written form and not the variant: the bare name at the end of this test loads under
    // the same budget of 1.
    EXPECT_EQ(error_at(std::type_identity<GameMode>{}, hex("81 'Economy c0"), 1), limit);
    // A variant with a number inside is treated like one with nil: the level is taken on entering
    // the map, before the content matters. The 01 would be a valid zoom, so the limit is the only
    // thing that can fail here.
    EXPECT_EQ(error_at(std::type_identity<ScriptUi>{}, hex("81 'Zoom 01"), 1), limit);
    // Inside a list: the list and the map each take one.
    EXPECT_EQ(error_at(std::type_identity<std::vector<Dir>>{}, hex("91 81 'West c0"), 2), "(no error)");
    // The list takes one level and leaves 1, then the map of its first element takes the last one:
    // 2 - 1 - 1 = 0. The list of directions above has the same nesting and loads with 2, since
    // only its list is charged.
    EXPECT_EQ(error_at(std::type_identity<std::vector<GameEvent>>{}, hex("91 81 'Lost 01"), 2), limit);
    // With 3 the list and the map leave 1, which is enough for the player number inside. A type
    // that contains lists of these enumerations thus needs one level more for each such list
    // around them, on top of the one for the map, and a lower default depth would refuse the map
    // form first while bare names still loaded.
    EXPECT_EQ(error_at(std::type_identity<std::vector<GameEvent>>{}, hex("91 81 'Lost 01"), 3), "(no error)");
    // A bare name takes nothing.
    EXPECT_EQ(error_at(std::type_identity<GameMode>{}, hex("'Economy"), 1), "(no error)");
}

}  // namespace

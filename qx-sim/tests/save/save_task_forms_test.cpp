// The saved forms of a vesker's task: exact bytes in both writer modes, what the readers accept and their
// exact error texts.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qx/codec/describe.hpp"
#include "qx/codec/msgpack.hpp"
#include "qx/data/rules.hpp"
#include "qx/sim/save/save.hpp"
#include "qx/sim/world.hpp"
#include "qx/sim/core/world_record.hpp"
#include "qx/testkit/fixtures.hpp"
#include "qx/testkit/random_value.hpp"
#include "qx/testkit/world_builder.hpp"
#include "save/save_forms_support.hpp"

namespace {

using namespace qx::sim;
using namespace save_forms;
using grid::Dir;
using grid::Pos;

// The order is that of the variant indices, from Idle at 0 to Supply at 26, and it is part of the
// error text. Adding, renaming or moving a variant means changing this list, the rows of
// struct_variants and the indices written out in the tests.
const std::string TASK_NAMES =
    "`Idle`, `Fetch`, `Deliver`, `GetTool`, `GoBuild`, `Build`, `GoWork`, `Work`, `GoDig`, `Dig`, `Enlist`, "
    "`GoGarrison`, `Garrison`, `Guard`, `Go`, `Explore`, `Steal`, `Heal`, `Seed`, `Fight`, `Strike`, `Haul`, "
    "`Board`, `Aboard`, `Cast`, `Serve`, `Supply`";

// The name appears in the message as it was read, including a trailing blank or a replacement
// character, so the callers pass it in that form.
std::string unknown_task(std::string_view name) {
    return fmt::format("unknown variant `{}`, expected one of {}", name, TASK_NAMES);
}

// ---- tasks: written forms ----

TEST(TaskForms, WrittenBytes) {
    // 70000 is 0x11170 and needs the four-byte form ce 00 01 11 70. The other numbers stay in one
    // byte, so the row also shows that sizes are chosen per field.
    Task haul = task::Haul{2, 70000, 12, {{{3, 4}, {0, 0}}}, 1};
    // A task with fields is a one-entry map from its name to its body, and the mode decides
    // whether the body has keys or positions. Source and destination variants such as Stack and
    // Site have no field names, so Site{9, 1} is 92 09 01 even inside a map-mode body. An absent
    // `src` is written as c0 and keeps its place, which the array form depends on.
    check_goldens({
        golden("Idle, never wrapped", Task{}, Mode::both, "'Idle"),
        golden("Dig", Task{task::Dig{5, {10, 300}}}, Mode::map,
               "81 'Dig 82 'site 05 'cell 82 'x 0a 'y cd 01 2c"),
        golden("Dig", Task{task::Dig{5, {10, 300}}}, Mode::array, "81 'Dig 92 05 92 0a cd 01 2c"),
        golden("Strike", Task{task::Strike{false}}, Mode::map, "81 'Strike 81 'ending c2"),
        golden("Strike", Task{task::Strike{false}}, Mode::array, "81 'Strike 91 c2"),
        golden("Haul", haul, Mode::map,
               "81 'Haul 85 'state 02 'source ce 00 01 11 70 'target 0c 'baskets 92 92 03 04 92 00 00 "
               "'phase 01"),
        golden("Haul", haul, Mode::array, "81 'Haul 95 02 ce 00 01 11 70 0c 92 92 03 04 92 00 00 01"),
        golden("GoBuild", Task{task::GoBuild{7}}, Mode::map, "81 'GoBuild 81 'site 07"),
        golden("GoBuild", Task{task::GoBuild{7}}, Mode::array, "81 'GoBuild 91 07"),
        golden("Enlist", Task{task::Enlist{300, 5}}, Mode::map, "81 'Enlist 82 'building cd 01 2c 'kind 05"),
        golden("Enlist", Task{task::Enlist{300, 5}}, Mode::array, "81 'Enlist 92 cd 01 2c 05"),
        golden("Steal without src", Task{task::Steal{1, 2, 3, std::nullopt}}, Mode::map,
               "81 'Steal 84 'job 01 'phase 02 'timer 03 'src c0"),
        golden("Steal without src", Task{task::Steal{1, 2, 3, std::nullopt}}, Mode::array,
               "81 'Steal 94 01 02 03 c0"),
        golden("Steal with src", Task{task::Steal{1, 2, 3, Source{source::Pile{9, 1}}}}, Mode::array,
               "81 'Steal 94 01 02 03 81 'Pile 92 09 01"),
        golden("Fetch", Task{task::Fetch{source::Stack{4}, dest::Site{9, 1}, 3}}, Mode::map,
               "81 'Fetch 83 'src 81 'Stack 04 'dst 81 'Site 92 09 01 'good 03"),
        golden("Guard, each integer in its smallest form", Task{task::Guard{65536, 4294967295u, 128, true}},
               Mode::map,
               "81 'Guard 84 'building ce 00 01 00 00 'target ce ff ff ff ff 'timer cc 80 'striking c3"),
        golden("Heal, fields in declared order", Task{task::Heal{{1, 2}, {3, 4}, true, 5, 65535, 0, 127}},
               Mode::array, "81 'Heal 97 92 01 02 92 03 04 c3 05 cd ff ff 00 7f"),
    });
}

// ---- tasks: what the reader accepts ----

const std::string FETCH_BODY = "83 'src 81 'Stack 04 'dst 81 'Site 92 09 01 'good 03";
// Without a map header on purpose of use: the cases put 87 in front for these seven entries alone,
// 88 with one more entry and 8b with four more. Changing the number of entries here means changing
// those headers too.
const std::string HEAL_BODY =
    "'center 82 'x 01 'y 02 'cell 82 'x 03 'y 04 'mushroom c3 'phase 05 'timer 06 'fails 07 'batch 08";

// Different spellings of one task must give equal values. Names, bins and unsigned integers of any
// width shown here select a variant, and bodies may be maps, arrays or bins.
TEST(TaskForms, ReadForms) {
    const Task fetch = task::Fetch{source::Stack{4}, dest::Site{9, 1}, 3};
    // The values run from 1 to 8 around the flag, so a field stored in the wrong place cannot
    // compare equal by chance.
    const Task heal = task::Heal{{1, 2}, {3, 4}, true, 5, 6, 7, 8};
    // `what` names the case in a failure, `in` is in the byte notation, and `want` is the task it
    // must give. The cases around 2^40 and 2^56 guard the comparison of keys at full width: cut to
    // 32 bits, both would be 0.
    const struct {
        std::string what;
        std::string in;
        Task want;
    } cases[] = {
        {"Idle by name", "'Idle", Task{}},
        {"Idle by bin", "c4 04 49 64 6c 65", Task{}},
        {"Idle by index", "00", Task{}},
        {"Idle as a map to nil", "81 'Idle c0", Task{}},
        {"Idle as a map by index", "81 00 c0", Task{}},
        {"Fetch by str", "81 'Fetch " + FETCH_BODY, fetch},
        {"Fetch by bin", "81 c4 05 46 65 74 63 68 " + FETCH_BODY, fetch},
        {"Fetch by fixint", "81 01 " + FETCH_BODY, fetch},
        {"Fetch by uint 8", "81 cc 01 " + FETCH_BODY, fetch},
        {"Fetch by uint 64", "81 cf 00 00 00 00 00 00 00 01 " + FETCH_BODY, fetch},
        {"Fetch in a map 32", "df 00 00 00 01 'Fetch " + FETCH_BODY, fetch},
        {"Build by uint 16", "81 cd 00 05 81 'site 07", Task{task::Build{7}}},
        {"Supply by index 26", "81 1a 95 07 81 'Stack 04 02 03 c3",
         Task{task::Supply{7, source::Stack{4}, 2, 3, true}}},
        {"Board by field name", "81 'Board 81 'ferry 07", Task{task::Board{7}}},
        {"Board by field index", "81 'Board 81 00 07", Task{task::Board{7}}},
        {"Board with an unknown key skipped", "81 'Board 82 'ferry 07 'extra 92 01 02", Task{task::Board{7}}},
        {"Board as an array", "81 'Board 91 07", Task{task::Board{7}}},
        {"Board as a bin, extra bytes ignored", "81 'Board c4 02 07 08", Task{task::Board{7}}},
        {"Enlist: key 1 sets kind, key 2 is skipped", "81 'Enlist 83 00 07 01 03 02 c3",
         Task{task::Enlist{7, 3}}},
        {"Cast with a Pos map", "81 'Cast 93 03 82 'x 01 'y 02 28", Task{task::Cast{3, {1, 2}, 40}}},
        {"Cast with a Pos array", "81 'Cast 93 03 92 01 02 28", Task{task::Cast{3, {1, 2}, 40}}},
        {"Haul baskets as nested arrays", "81 'Haul 95 00 01 02 92 92 01 02 92 03 04 05",
         Task{task::Haul{0, 1, 2, {{{1, 2}, {3, 4}}}, 5}}},
        {"Steal without src in a map", "81 'Steal 83 'job 01 'phase 02 'timer 03",
         Task{task::Steal{1, 2, 3, std::nullopt}}},
        {"Heal by names", "81 'Heal 87 " + HEAL_BODY, heal},
        {"Heal with mushroom by index",
         "81 'Heal 87 " +
             [] {
                 // `mushroom` is the third field, so its index is 2. The 9 covers the quote and
                 // the eight letters, and the other six keys stay names, which mixes both kinds in
                 // one map.
                 std::string b = HEAL_BODY;
                 b.replace(b.find("'mushroom"), 9, "02");
                 return b;
             }(),
         heal},
        // Other case, another variant's field, an index past the fields and a wide index are all ignored;
        // 2^40 would be field 0 if cut to 32 bits, and `center` would then be a duplicate.
        {"Heal with ignored keys",
         "81 'Heal 8b " + HEAL_BODY + " 'Mushroom c2 'ferry 09 07 c2 cf 00 00 01 00 00 00 00 00 c2", heal},
        {"Heal with the 2^56 key", "81 'Heal 88 cf 01 00 00 00 00 00 00 00 c2 " + HEAL_BODY, heal},
    };
    // An ASSERT ends the test at the first input that is refused, because the comparison needs a
    // value. A wrong value is reported and the loop goes on.
    for (const auto& c : cases) {
        auto r = mp::from_bytes<Task>(hex(c.in));
        ASSERT_TRUE(r) << c.what << ": " << r.error().to_string();
        EXPECT_TRUE(*r == c.want) << c.what;
    }
    // A task as the next element of an array.
    auto list = mp::from_bytes<std::vector<Task>>(hex("92 'Idle 81 'Board 91 07"));
    // Idle has no body, so the reader must stop right after its name. If it looked for a value, it
    // would swallow the 81 that starts the Board task.
    ASSERT_TRUE(list) << list.error().to_string();
    EXPECT_EQ(*list, (std::vector<Task>{Task{}, task::Board{7}}));
}

// These inputs fail while the variant is being identified, or at the entry around it, before any
// field is stored. The texts are compared in full, so a change of wording counts as a change of
// behaviour.
TEST(TaskForms, IdentificationErrors) {
    // Used when a marker was read but the fixed-size bytes after it are cut off. Input that ends
    // where a marker should start gives the similar text about reading the marker.
    const std::string eof_data = "IO error while reading data: failed to fill whole buffer";
    // The shared ending for a key or bare value whose type cannot name a variant.
    const std::string not_identifier = ", expected variant identifier";
    // An index must be an unsigned form: 00 is Idle, but d0 00 is the signed zero and is refused.
    // Index 26 is valid, yet bare it fails differently from 27, because Supply needs a body. Bad
    // UTF-8 in a bin is replaced and reported as an unknown name, while in a str it is an error of
    // its own. For the outer map, the number after "expected" is the count that was found, 2 for
    // the header 82 and 0 for 80.
    check_errors({
        err<Task>("26 is the last index", "1a", "invalid type: unit variant, expected struct variant"),
        err<Task>("27", "1b", "invalid value: integer `27`, expected variant index 0 <= i < 27"),
        err<Task>("27 as a key", "81 1b c0",
                  "invalid value: integer `27`, expected variant index 0 <= i < 27"),
        err<Task>("2^32", "cf 00 00 00 01 00 00 00 00",
                  "invalid value: integer `4294967296`, expected variant index 0 <= i < 27"),
        err<Task>("2^32 + 4 is not GoBuild", "81 cf 00 00 00 01 00 00 00 04 81 'site 07",
                  "invalid value: integer `4294967300`, expected variant index 0 <= i < 27"),
        err<Task>("signed zero", "d0 00", "invalid type: integer `0`" + not_identifier),
        err<Task>("signed one as a key", "81 d0 01 c0", "invalid type: integer `1`" + not_identifier),
        err<Task>("negative fixint", "ff", "invalid type: integer `-1`" + not_identifier),
        err<Task>("lower case", "81 'fetch " + FETCH_BODY, unknown_task("fetch")),
        err<Task>("trailing blank", "a5 49 64 6c 65 20", unknown_task("Idle ")),
        err<Task>("bin not UTF-8", "81 c4 02 ff 49 c0", unknown_task("\xef\xbf\xbdI")),
        err<Task>("str not UTF-8", "81 a2 ff 49 c0",
                  "string found to be invalid utf8: invalid utf-8 sequence of 1 bytes from index 0"),
        err<Task>("nil", "c0", "invalid type: unit value" + not_identifier),
        err<Task>("true", "c3", "invalid type: boolean `true`" + not_identifier),
        err<Task>("float 1", "cb 3f f0 00 00 00 00 00 00",
                  "invalid type: floating point `1.0`" + not_identifier),
        err<Task>("array", "91 00", "invalid type: sequence" + not_identifier),
        err<Task>("map as the key", "81 80 c0", "invalid type: map" + not_identifier),
        err<Task>("fixext", "d4 01 00", "invalid type: newtype struct" + not_identifier),
        err<Task>("uint 16 cut off", "cd 00", eof_data),
        err<Task>("uint 16 key cut off", "81 cd 00", eof_data),
        err<Task>("map 16 count cut off", "de 00", eof_data),
        err<Task>("map 32 count cut off", "df 00 00 00", eof_data),
        err<Task>("nothing", "", "IO error while reading marker: failed to fill whole buffer"),
        err<Task>("Idle's value is not nil", "81 'Idle 00", "wrong msgpack marker FixPos(0)"),
        err<Task>("Idle's value missing", "81 'Idle",
                  "IO error while reading marker: failed to fill whole buffer"),
        err<Task>("two entries", "82 'Idle c0 'Idle c0", "array had incorrect length, expected 2"),
        err<Task>("no entry", "80", "array had incorrect length, expected 0"),
        err<Task>("reserved marker", "c1", "wrong msgpack marker Reserved"),
    });
}

// The 26 variants with fields: their field counts, and what each reads from the bin 01 02 03 ... 08.
struct StructVariant {
    // Compared with the name that the codec reports for the same index, so a row in the wrong
    // place is noticed.
    std::string_view name;
    // Goes into the text of the length errors, including the choice between "element" and
    // "elements".
    int fields;
    std::optional<Task> from_bin;  // else `bin_error`
    // The full message of the first field that cannot be read from a byte; left blank in the rows
    // that have a task.
    std::string bin_error;
};

// The message for a field that is given a single byte of a bin but needs something other than an
// integer. The byte's value tells which field it was, since the bytes count up from 1.
std::string byte_refused(int byte, std::string_view expected) {
    return fmt::format("invalid type: integer `{}`, expected {}", byte, expected);
}

// Built on the first call and kept, so the returned reference stays valid for the whole run.
const std::vector<StructVariant>& struct_variants() {
    // The rows follow the variant indices from 1, without Idle. Each byte goes to the next field,
    // so the number in an error is the position of the first field that is not a plain integer.
    // For Dig, `site` takes 1 and `cell` is offered 2, which gives "integer `2`, expected struct
    // Pos". Haul stores 1, 2 and 3 and stops at `baskets` with 4. Variants made of integers alone
    // succeed and ignore the rest of the eight bytes.
    static const std::vector<StructVariant> rows = {
        {"Fetch", 3, {}, byte_refused(1, "enum Source")},
        {"Deliver", 2, {}, byte_refused(1, "enum Dest")},
        {"GetTool", 2, {}, byte_refused(1, "enum Source")},
        {"GoBuild", 1, Task{task::GoBuild{1}}, ""},
        {"Build", 1, Task{task::Build{1}}, ""},
        {"GoWork", 1, Task{task::GoWork{1}}, ""},
        {"Work", 1, Task{task::Work{1}}, ""},
        {"GoDig", 1, Task{task::GoDig{1}}, ""},
        {"Dig", 2, {}, byte_refused(2, "struct Pos")},
        {"Enlist", 2, Task{task::Enlist{1, 2}}, ""},
        {"GoGarrison", 1, Task{task::GoGarrison{1}}, ""},
        {"Garrison", 1, Task{task::Garrison{1}}, ""},
        {"Guard", 4, {}, byte_refused(4, "a boolean")},
        {"Go", 2, {}, byte_refused(1, "struct Pos")},
        {"Explore", 6, {}, byte_refused(1, "struct Pos")},
        {"Steal", 4, {}, byte_refused(4, "option")},
        {"Heal", 7, {}, byte_refused(1, "struct Pos")},
        {"Seed", 6, {}, byte_refused(1, "struct Pos")},
        {"Fight", 4, {}, byte_refused(1, "struct Pos")},
        {"Strike", 1, {}, byte_refused(1, "a boolean")},
        {"Haul", 5, {}, byte_refused(4, "an array of length 2")},
        {"Board", 1, Task{task::Board{1}}, ""},
        {"Aboard", 1, Task{task::Aboard{1}}, ""},
        {"Cast", 3, {}, byte_refused(2, "struct Pos")},
        {"Serve", 1, Task{task::Serve{1}}, ""},
        {"Supply", 5, {}, byte_refused(2, "enum Source")},
    };
    return rows;
}

// Writes the one-entry map that holds a task with fields. The body is pasted as it stands, so a
// test can pass a cut or malformed one.
std::string under(std::string_view variant, std::string_view body) {
    return fmt::format("81 '{} {}", variant, body);
}

// Runs the same set of inputs over the variants with fields, so that one of them with its own
// reading rules would stand out.
TEST(TaskForms, EveryStructVariantAlike) {
    // Idle and the 26 rows. A new variant fails here first, as a reminder to add its row.
    ASSERT_EQ(qx::codec::variant_count<Task>(), 27u);
    // Starts at 1 because index 0 is Idle, which has no body to test.
    std::size_t index = 1;
    for (const StructVariant& v : struct_variants()) {
        // The checks in the loop are the same for each row; the trace adds the variant's name to a
        // failure.
        SCOPED_TRACE(std::string(v.name));
        // Ties the row to its index. The checks below use the index as a byte, so a shifted table
        // would otherwise test another variant than the one it names.
        ASSERT_EQ(qx::codec::variant_name<Task>(index), v.name);
        const std::string body_expected = fmt::format("struct variant Task::{}", v.name);
        // For Board this gives "struct variant Task::Board with 1 element", and for Cast it ends
        // in "3 elements".
        const std::string length_text =
            fmt::format("{} with {} element{}", body_expected, v.fields, v.fields == 1 ? "" : "s");
        // Gives the error as text, or "(no error)" when the read succeeds, so an input that is
        // wrongly accepted shows up as a plain mismatch.
        const auto read = [](const std::string& in) { return error_of<Task>(hex(in)); };
        // Named bare, by name or index.
        EXPECT_EQ(read(fmt::format("'{}", v.name)), "invalid type: unit variant, expected struct variant");
        // Two hex digits are enough, since the indices 01 to 1a are single-byte integers in
        // MessagePack.
        EXPECT_EQ(read(fmt::format("{:02x}", index)), "invalid type: unit variant, expected struct variant");
        // The same refused body differs only in the expectation; a refused key not at all.
        EXPECT_EQ(read(under(v.name, "c3")), "invalid type: boolean `true`, expected " + body_expected);
        // The nil key is refused before its value is looked at, and the text does not mention the
        // variant.
        EXPECT_EQ(read(under(v.name, "81 c0 00")), "invalid type: unit value, expected field identifier");
        // Too short.
        EXPECT_EQ(read(under(v.name, "90")), "invalid length 0, expected " + length_text);
        // An empty bin counts as a sequence of length 0, the same as the empty array above.
        EXPECT_EQ(read(under(v.name, "c4 00")), "invalid length 0, expected " + length_text);
        // A bin of eight bytes, one per field.
        auto r = mp::from_bytes<Task>(hex(under(v.name, "c4 08 01 02 03 04 05 06 07 08")));
        // Which outcome is due depends on whether the row has a task; `bin_error` is read only in
        // the other branch.
        if (v.from_bin) {
            ASSERT_TRUE(r) << r.error().to_string();
            EXPECT_TRUE(*r == *v.from_bin);
        } else {
            // Needed before error() is used: a variant that began to accept the bytes would have
            // no error to show.
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().to_string(), v.bin_error);
        }
        // Must stay the last step of the loop, as the checks above belong to the old value.
        ++index;
    }
    // 1 plus the 26 rows, so the table is complete and not merely right as far as it goes.
    EXPECT_EQ(index, 27u);
    // A task read from a single byte of a bin.
    EXPECT_EQ(error_of<std::vector<Task>>(hex("c4 01 05")), "invalid type: integer `5`, expected enum Task");
    // With no bytes there is no element to refuse, so the same kind of list is read as empty.
    EXPECT_EQ(error_of<std::vector<Task>>(hex("c4 00")), "(no error)");
}

// Here the variant is known and its body is a map, an array or a bin, but the contents do not fit
// the fields.
TEST(TaskForms, BodyErrors) {
    // Puts the variant's name and the one-entry map around a body, so the rows below show just the
    // part that is wrong.
    const auto t = [](std::string what, std::string_view variant, std::string_view body, std::string text) {
        return err<Task>(std::move(what), under(variant, body), std::move(text));
    };
    // A repeated key is reported as soon as the key is read: the second 'ferry is followed by c1,
    // which would give a marker error if it were reached. Missing fields are found only at the end
    // of the map, so Guard with two timers complains of the duplicate and not of `building`. When
    // several are missing, the first in declared order is named, `target` before `striking`. `src`
    // of Steal may be left out of a map, but an array needs all four places.
    check_errors({
        t("ferry twice, before the second value", "Board", "82 'ferry 07 'ferry c1",
          "duplicate field `ferry`"),
        t("no ferry", "Board", "80", "missing field `ferry`"),
        t("one element too many", "Board", "92 07 08", "array had incorrect length, expected 1"),
        t("no at", "Cast", "82 'spell 03 'timer 28", "missing field `at`"),
        t("array of 1", "Cast", "91 03",
          "invalid length 1, expected struct variant Task::Cast with 3 elements"),
        t("loaded as an integer", "Supply", "85 'vehicle 07 'src 81 'Stack 04 'good 02 'units 03 'loaded 01",
          "invalid type: integer `1`, expected a boolean"),
        t("bin of one byte", "Supply", "c4 01 07",
          "invalid length 1, expected struct variant Task::Supply with 5 elements"),
        t("one basket", "Haul", "95 00 01 02 91 92 01 02 05",
          "invalid length 1, expected an array of length 2"),
        t("three baskets", "Haul", "95 00 01 02 93 92 01 02 92 03 04 92 05 06 05",
          "array had incorrect length, expected 2"),
        t("a basket of one", "Haul", "95 00 01 02 92 91 01 92 03 04 05",
          "invalid length 1, expected a tuple of size 2"),
        t("a basket count past u8", "Haul", "95 00 01 02 92 92 01 cd 01 00 92 03 04 05",
          "invalid value: integer `256`, expected u8"),
        t("bin of three bytes", "Haul", "c4 03 01 02 03",
          "invalid length 3, expected struct variant Task::Haul with 5 elements"),
        t("no timer", "Steal", "83 'job 01 'phase 02 'src c0", "missing field `timer`"),
        t("src is optional, not defaulted", "Steal", "93 01 02 03",
          "invalid length 3, expected struct variant Task::Steal with 4 elements"),
        t("neither target nor striking", "Guard", "82 'building 01 'timer 02", "missing field `target`"),
        t("timer twice", "Guard", "82 'timer 01 'timer 02", "duplicate field `timer`"),
        t("step past u8", "Explore",
          "86 'center 92 01 02 'cell 92 03 04 'step cd 01 00 'timer 00 'fails 00 'batch 00",
          "invalid value: integer `256`, expected u8"),
        t("three elements after to and force", "Go", "93 92 01 02 c3 00",
          "array had incorrect length, expected 2"),
        t("neither dst nor good", "Fetch", "81 'src 81 'Stack 04", "missing field `dst`"),
        t("good twice", "Fetch", "82 'good 01 'good 02", "duplicate field `good`"),
        t("site past u32", "GoBuild", "81 'site cf 00 00 00 01 00 00 00 00",
          "invalid value: integer `4294967296`, expected u32"),
        t("Supply's src is required", "Supply", "84 'vehicle 07 'good 02 'units 03 'loaded c3",
          "missing field `src`"),
    });
}

// Covers bodies that are not a map, an array or a bin, and keys that are not field names or
// indices.
TEST(TaskForms, RefusedBodiesAndKeys) {
    // The label is made of the variant and its body, so a failure shows the bytes that were tried.
    const auto t = [](std::string_view variant, std::string_view body, std::string text) {
        return err<Task>(std::string(variant) + " " + std::string(body), under(variant, body),
                         std::move(text));
    };
    // The refusal names the found value first and the variant second; `what` already contains the
    // kind and the value, as in "integer `-3`".
    const auto body = [](std::string_view what, std::string_view variant) {
        return fmt::format("invalid type: {}, expected struct variant Task::{}", what, variant);
    };
    // Does not depend on the variant, unlike the text for a refused body.
    const std::string key = ", expected field identifier";
    // Integers print the same from any width: 05 and d1 00 05 both give 5. A float 32 is widened
    // before printing, so the nearest value to 0.1 appears as 0.10000000149011612, and whole
    // floats keep a ".0". Quotes and backslashes in strings are escaped. A string cut short
    // reports "unexpected end of file", while a cut integer reports "failed to fill whole buffer".
    // Among the keys, the signed forms d0 00 and d0 02 are refused although 00 and 02 would name
    // fields.
    check_errors({
        t("Fetch", "c3", body("boolean `true`", "Fetch")),
        t("Go", "fd", body("integer `-3`", "Go")),
        t("Go", "05", body("integer `5`", "Go")),
        t("Go", "d1 00 05", body("integer `5`", "Go")),
        t("Strike", "cf ff ff ff ff ff ff ff ff", body("integer `18446744073709551615`", "Strike")),
        t("Strike", "d3 80 00 00 00 00 00 00 00", body("integer `-9223372036854775808`", "Strike")),
        t("Cast", "ca 3d cc cc cd", body("floating point `0.10000000149011612`", "Cast")),
        t("Cast", "cb 40 00 00 00 00 00 00 00", body("floating point `2.0`", "Cast")),
        t("Cast", "cb 44 4b 1a e4 d6 e2 ef 50", body("floating point `1000000000000000000000.0`", "Cast")),
        t("Cast", "cb 7f f8 00 00 00 00 00 00", body("floating point `NaN`", "Cast")),
        t("Cast", "cb ff f0 00 00 00 00 00 00", body("floating point `-inf`", "Cast")),
        t("Board", "c0", body("unit value", "Board")),
        t("Heal", "a3 61 62 63", body("string \"abc\"", "Heal")),
        t("Heal", "a4 61 22 5c 62", body("string \"a\\\"\\\\b\"", "Heal")),
        t("Supply", "d4 01 00", body("newtype struct", "Supply")),
        // An ext is refused on its header alone: its type byte and data are never read.
        t("Supply", "d4", body("newtype struct", "Supply")),
        t("Supply", "c7 ff", body("newtype struct", "Supply")),
        t("Guard", "a1 ff",
          "string found to be invalid utf8: invalid utf-8 sequence of 1 bytes from index 0"),
        t("Guard", "cd 01", "IO error while reading data: failed to fill whole buffer"),
        t("Guard", "a3 61", "IO error while reading data: unexpected end of file"),
        t("Board", "81 c0 07", "invalid type: unit value" + key),
        t("Board", "81 d0 00 07", "invalid type: integer `0`" + key),
        t("Board", "81 91 00 07", "invalid type: sequence" + key),
        t("Board", "81 80 07", "invalid type: map" + key),
        t("Board", "81 cb 00 00 00 00 00 00 00 00 07", "invalid type: floating point `0.0`" + key),
        t("Board", "81 d4 01 00 07", "invalid type: newtype struct" + key),
        t("Heal", "81 d0 02 c3", "invalid type: integer `2`" + key),
    });
    // uint 8 zero and fixint zero name the first field.
    EXPECT_TRUE(*mp::from_bytes<Task>(hex(under("Board", "81 cc 00 07"))) == Task{task::Board{7}});
    // A refused container or ext takes its unit of the nesting budget before the refusal.
    for (const std::string_view refused : {"d4 01 00", "90", "80"}) {
        // The refused item stands as a key inside the body map, so it is the third level: the
        // outer map takes one unit, the body map the second, and the key the third.
        const Bytes in = hex(under("Cast", fmt::format("81 {} 00", refused)));
        // With a budget of 2 nothing is left for the key, and the depth error hides the usual text
        // about the field identifier.
        EXPECT_EQ(mp::from_bytes<Task>(in, {.depth = 2}).error().to_string(), "depth limit exceeded")
            << refused;
        // One more unit is enough for the reader to reach the ordinary refusal. The read still
        // fails, which is why its error can be taken without a check.
        EXPECT_NE(mp::from_bytes<Task>(in, {.depth = 3}).error().to_string(), "depth limit exceeded")
            << refused;
    }
}

}  // namespace

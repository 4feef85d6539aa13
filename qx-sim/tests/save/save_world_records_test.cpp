// The saved forms of stacks, piles and patch states, and the rules every record of the save state shares:
// exact bytes in both writer modes, the accepted key and array forms, and exact error texts.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "qx/codec/msgpack.hpp"
#include "qx/sim/core/entities_record.hpp"
#include "save/save_forms_support.hpp"
#include "save/save_world_support.hpp"

namespace {

using namespace qx::sim;
using namespace save_forms;
namespace ps = patch_state;

// ---- the rules all records share ----

struct Holder {
    // A plain member makes the field required: nil in its place is refused with "expected u8", and
    // so is a value that does not fit, such as 256 for a u8.
    std::uint8_t a = 0;
    // An optional member takes nil as none, so the map `82 'b c0 'a 01` reads as {1, none},
    // whichever key comes first.
    std::optional<std::uint8_t> b{};
    bool operator==(const Holder&) const = default;
    // The order of the fields here is part of the format. It fixes the order of the written
    // entries and the index that may stand for a name, so the key 00 means `a` and the key 01
    // means `b`.
    static constexpr auto describe() {
        return qx::codec::record("Holder", qx::codec::field("a", &Holder::a),
                                 qx::codec::field("b", &Holder::b));
    }
};

// `n` arrays nested in one another, the innermost empty.
std::string nested_arrays(int n) {
    // Each "91 " opens an array of one element that holds the next array, and the last round
    // writes the empty "90". For n = 3 the text is "91 91 90", which is three containers deep; for
    // n = 0 it is empty and adds no value at all.
    std::string out;
    for (int i = 0; i < n; ++i)
        out += i + 1 == n ? "90" : "91 ";
    return out;
}

// " 61" n times: the letter a.
std::string letters(int n) {
    // Each letter brings its own leading space, so the result can be appended straight to a
    // header: "bf" + letters(2) gives "bf 61 61".
    std::string out;
    for (int i = 0; i < n; ++i)
        out += " 61";
    return out;
}

// Writing is strict and reading is lenient. A value has one written form, the shortest that holds
// it, while the reader takes wider integers, bins for lists of bytes, and keys in any order. The
// three parts below pin the written bytes, then the other forms that are accepted, then the texts
// of the refusals.
TEST(SaveRules, SharedEdgeCases) {
    // Integer forms at their boundaries, whatever the declared width.
    const std::vector<Golden> written = {
        golden("127", std::uint64_t{127}, Mode::both, "7f"),
        golden("128", std::uint64_t{128}, Mode::both, "cc 80"),
        golden("255", std::uint64_t{255}, Mode::both, "cc ff"),
        golden("256", std::uint64_t{256}, Mode::both, "cd 01 00"),
        golden("65535", std::uint64_t{65535}, Mode::both, "cd ff ff"),
        golden("65536", std::uint64_t{65536}, Mode::both, "ce 00 01 00 00"),
        golden("2^32 - 1", std::uint64_t{4294967295}, Mode::both, "ce ff ff ff ff"),
        golden("2^32", std::uint64_t{4294967296}, Mode::both, "cf 00 00 00 01 00 00 00 00"),
        golden("-32", std::int64_t{-32}, Mode::both, "e0"),
        golden("-33", std::int64_t{-33}, Mode::both, "d0 df"),
        golden("-128", std::int64_t{-128}, Mode::both, "d0 80"),
        golden("-129", std::int64_t{-129}, Mode::both, "d1 ff 7f"),
        golden("-32768", std::int64_t{-32768}, Mode::both, "d1 80 00"),
        golden("-32769", std::int64_t{-32769}, Mode::both, "d2 ff ff 7f ff"),
        golden("-2^31", std::int64_t{-2147483648LL}, Mode::both, "d2 80 00 00 00"),
        golden("i32 200", std::int32_t{200}, Mode::both, "cc c8"),
        golden("bytes", std::vector<std::uint8_t>{1, 200}, Mode::both, "92 01 cc c8"),
        golden("no bytes", std::vector<std::uint8_t>{}, Mode::both, "90"),
        golden("empty string", std::string{}, Mode::both, "a0"),
        golden("31 bytes", std::string(31, 'a'), Mode::both, "bf" + letters(31)),
        golden("32 bytes", std::string(32, 'a'), Mode::both, "d9 20" + letters(32)),
    };
    // The size of the value picks the form, not its type: an i32 of 200 goes out as the unsigned
    // `cc c8`, because the signed one-byte form ends at 127. Negative values use the signed forms,
    // so -32 still fits the single byte e0 and -33 needs `d0 df`. A string of 31 bytes has its
    // length in the header byte (a0 + 1f = bf); with 32 bytes the length moves to a byte of its
    // own, `d9 20`.
    check_goldens(written);
    // Only the value has to fit, not the width it was written with: `cd 00 05` is a 16-bit five
    // and goes into a u8.
    reads_as(hex("cd 00 05"), std::uint8_t{5}, "u8 from uint 16");
    reads_as(hex("cc c8"), std::int16_t{200}, "i16 from uint 8");
    // In a bin the elements are raw bytes, so 200 is the single byte c8; in the array form above
    // the same element takes two, `cc c8`. Lists of bytes are written as arrays, and the bin is
    // accepted on reading only.
    reads_as(hex("c4 02 01 c8"), std::vector<std::uint8_t>{1, 200}, "bytes from a bin");
    reads_as(hex("82 'b c0 'a 01"), Holder{1, std::nullopt}, "optional present as nil");
    // Skipping an unknown value counts its depth too. The record's own map is one container and
    // the value adds 1022, which makes 1023, the deepest that passes; the error table below adds
    // one more and meets the depth limit.
    reads_as(hex("83 'a 01 'zz " + nested_arrays(1022) + " 'b 02"), Holder{1, 2},
             "an unknown key however deep (1023 containers)");
    // The texts tell three kinds of refusal apart: "invalid value" for a number out of range,
    // "invalid type" for a value of the wrong kind, and the IO texts for input that ends early.
    // `82` ends where the next marker should be, while `81 a5 61` has its marker, which announces
    // five bytes of text, and only one follows. An index and a name for the same field count as a
    // duplicate.
    check_errors({
        err<std::uint8_t>("u8 of 256", "cd 01 00", "invalid value: integer `256`, expected u8"),
        err<std::uint8_t>("u8 of -1", "ff", "invalid value: integer `-1`, expected u8"),
        err<std::uint32_t>("u32 of a str", "a3 61 62 63", "wrong msgpack marker FixStr(3)"),
        err<bool>("bool of 1", "01", "invalid type: integer `1`, expected a boolean"),
        err<std::uint32_t>("u32 of 2.0", "cb 40 00 00 00 00 00 00 00",
                           "invalid type: floating point `2.0`, expected u32"),
        err<Holder>("required nil", "82 'a c0 'b 01", "invalid type: unit value, expected u8"),
        err<Holder>("index and name", "82 00 01 'a 02", "duplicate field `a`"),
        err<Holder>("one element more", "93 01 02 03", "array had incorrect length, expected 2"),
        err<Holder>("1024 containers", "83 'a 01 'zz " + nested_arrays(1023) + " 'b 02",
                    "depth limit exceeded"),
        err<Holder>("ends after the header", "82",
                    "IO error while reading marker: failed to fill whole buffer"),
        err<Holder>("a str past the end", "81 a5 61", "IO error while reading data: unexpected end of file"),
        err<std::string>("string not UTF-8", "a1 ff",
                         "string found to be invalid utf8: invalid utf-8 sequence of 1 bytes from index 0"),
    });
    // The same bytes as a key are compared as bytes and name no field.
    reads_as(hex("83 a1 ff 07 'a 01 'b c0"), Holder{1, std::nullopt}, "a key not UTF-8");
}

// ---- Stack ----

const Stack STACK{300, 5, 8, Pos{10, 20}, 0, 2};

// The bytes follow the order of the record's fields: id, good, amount, pos, reserved, owner. Any
// change to that order or to a name changes these bytes, and with them the saves that can be read.
TEST(StackForms, WrittenBytes) {
    // The mode reaches into nested records: `pos` is `82 'x 0a 'y 14` in a map and `92 0a 14` in
    // an array. The id 300 is 0x012c and so takes the 16-bit form `cd 01 2c`. The third row puts
    // values at the top of their ranges next to a zero, which stays the single byte 00.
    check_goldens({
        golden("stack", STACK, Mode::map,
               "86 'id cd 01 2c 'good 05 'amount 08 'pos 82 'x 0a 'y 14 'reserved 00 'owner 02"),
        golden("stack", STACK, Mode::array, "96 cd 01 2c 05 08 92 0a 14 00 02"),
        golden("stack at the top", Stack{UINT32_MAX, 255, 200, Pos{65535, 0}, 255, 255}, Mode::array,
               "96 ce ff ff ff ff cc ff cc c8 92 cd ff ff 00 cc ff cc ff"),
        golden("no stacks", std::vector<Stack>{}, Mode::both, "90"),
    });
}

TEST(StackForms, AcceptedFormsAndErrors) {
    // The editing methods of Entries change the object they are called on and return it. Each case
    // below therefore starts from a copy, Entries(all), or the changes of one row would leak into
    // the next.
    const Entries all(bytes_of(STACK, true));
    reads_as(Entries(all).reversed().map(), STACK, "reversed");
    reads_as(Entries(all).indexed().map(), STACK, "index keys");
    // The fields have the indexes 0 to 5, so 6 is the first index that names none. The reader
    // passes over the key and its value, as it does with an unknown name.
    reads_as(Entries(all).add(hex("06"), hex("c0")).map(), STACK, "index 6 skipped");
    Stack big = STACK;
    // The id is the largest u32, and 200 is above 127, so both fields leave the one-byte form.
    big.id = UINT32_MAX;
    big.amount = 200;
    reads_as(bytes_of(big, true), big, "largest id, amount 200");
    // An empty bin reads as an empty list of records, but a bin with content does not: its bytes
    // are integers, and the last row of the table shows the first of them refused where a Stack is
    // expected.
    reads_as(hex("c4 00"), std::vector<Stack>{}, "no stacks as an empty bin");
    // Of several missing fields the first in field order is named, so dropping `owner` and then
    // `good` reports `good`. A name in another case is an unknown key: it is skipped, and the
    // error is the missing field. A key must not use a signed form, even when its value is a valid
    // index. The bin of 6 supplies id, good and amount as 1, 2 and 3 and then fails at 4, where
    // `pos` needs a record.
    check_errors({
        map_err<Stack>("no reserved", Entries(all).drop("reserved"), "missing field `reserved`"),
        map_err<Stack>("no good, no owner", Entries(all).drop("owner").drop("good"), "missing field `good`"),
        map_err<Stack>("pos twice", Entries(all).again("pos", str("pos")), "duplicate field `pos`"),
        map_err<Stack>("Amount instead of amount", Entries(all).rekey("amount", str("Amount")),
                       "missing field `amount`"),
        map_err<Stack>("signed key 2", Entries(all).add(hex("d0 02"), hex("00")),
                       "invalid type: integer `2`, expected field identifier"),
        map_err<Stack>("good 256", Entries(all).set("good", hex("cd 01 00")),
                       "invalid value: integer `256`, expected u8"),
        map_err<Stack>("id 2^32", Entries(all).set("id", hex("cf 00 00 00 01 00 00 00 00")),
                       "invalid value: integer `4294967296`, expected u32"),
        err<Stack>("array of 5", to_hex(all.array(5)),
                   "invalid length 5, expected struct Stack with 6 elements"),
        err<Stack>("array of 7", to_hex(all.array(7)), "array had incorrect length, expected 6"),
        err<Stack>("bin of 3", "c4 03 01 02 03", "invalid length 3, expected struct Stack with 6 elements"),
        err<Stack>("bin of 6", "c4 06 01 02 03 04 05 06", "invalid type: integer `4`, expected struct Pos"),
        err<Stack>("fixint", "05", "invalid type: integer `5`, expected struct Stack"),
        err<Stack>("string", "a1 78", "invalid type: string \"x\", expected struct Stack"),
        err<Stack>("nil", "c0", "invalid type: unit value, expected struct Stack"),
        err<std::vector<Stack>>("a bin of stacks", "c4 01 05",
                                "invalid type: integer `5`, expected struct Stack"),
    });
}

// ---- Pile ----

const Pile PILE{Pos{1, 2}, 3, true, false, 200, 1, 2, false, 4, 5, 6};

TEST(PileForms, WrittenBytes) {
    // A variation of the sample with the input flag off and an amount of 8. In the array form it
    // differs from PILE in those two places: c3 becomes c2, and `cc c8` becomes the single byte
    // 08.
    Pile out = PILE;
    out.input = false;
    out.amount = 8;
    check_goldens({
        golden("pile", PILE, Mode::map,
               "8b 'cell 82 'x 01 'y 02 'good 03 'input c3 'storage c2 'amount cc c8 'reserved 01 "
               "'incoming 02 'trade c2 'state 04 'want 05 'aside 06"),
        golden("pile", PILE, Mode::array, "9b 92 01 02 03 c3 c2 cc c8 01 02 c2 04 05 06"),
        golden("output pile", out, Mode::array, "9b 92 01 02 03 c2 c2 08 01 02 c2 04 05 06"),
        golden("no piles", std::vector<Pile>{}, Mode::both, "90"),
    });
    // A pile's place in the list is its index: the order survives.
    std::vector<Pile> three = {PILE, out, PILE};
    // Without this the first and third piles would be equal, and a list read back in reverse order
    // would still compare equal.
    three[2].good = 9;
    reads_as(bytes_of(three, true), three, "three piles");
}

TEST(PileForms, AcceptedFormsAndErrors) {
    const Entries all(bytes_of(PILE, true));
    reads_as(Entries(all).reversed().map(), PILE, "reversed");
    reads_as(Entries(all).indexed().map(), PILE, "index keys");
    // The value under the unknown index 11 is itself nested, and it has to be skipped as a whole.
    // If only its first byte were passed over, the bytes after it would be taken for more content.
    reads_as(Entries(all).add(hex("0b"), hex("91 91 90")).map(), PILE, "index 11 skipped");
    // For a list the empty bin means no piles. The same two bytes read as a single Pile are a
    // record of no elements and fail, as the "empty bin" row below shows.
    reads_as(hex("c4 00"), std::vector<Pile>{}, "no piles as an empty bin");
    // Flags must be real booleans: 1 is not taken for true. An array may be neither shorter nor
    // longer than the 11 fields, and the two cases have different texts: the short one gives the
    // length found, the long one the length expected.
    check_errors({
        map_err<Pile>("no aside", Entries(all).drop("aside"), "missing field `aside`"),
        map_err<Pile>("no cell, no aside", Entries(all).drop("aside").drop("cell"), "missing field `cell`"),
        map_err<Pile>("good twice", Entries(all).again("good", hex("01")), "duplicate field `good`"),
        map_err<Pile>("Want instead of want", Entries(all).rekey("want", str("Want")),
                      "missing field `want`"),
        map_err<Pile>("trade as 1", Entries(all).set("trade", hex("01")),
                      "invalid type: integer `1`, expected a boolean"),
        map_err<Pile>("amount 256", Entries(all).set("amount", hex("cd 01 00")),
                      "invalid value: integer `256`, expected u8"),
        err<Pile>("array of 10", to_hex(all.array(10)),
                  "invalid length 10, expected struct Pile with 11 elements"),
        err<Pile>("array of 12", to_hex(all.array(12)), "array had incorrect length, expected 11"),
        err<Pile>("empty bin", "c4 00", "invalid length 0, expected struct Pile with 11 elements"),
        err<Pile>("bin of 3", "c4 01 03", "invalid type: integer `3`, expected struct Pos"),
        err<std::vector<Pile>>("a bin of piles", "c4 01 07",
                               "invalid type: integer `7`, expected struct Pile"),
    });
}

// ---- PatchState ----

TEST(PatchStateForms, WrittenBytes) {
    // A state without data is written as its bare name. A state with data is a map of one entry
    // from the name to the data, in both modes. The mode changes only the inside of Running and
    // Stopping, which is a map with names or an array; Frame holds its number directly and so
    // looks the same in both.
    check_goldens({
        golden("Hidden", PatchState{ps::Hidden{}}, Mode::both, "'Hidden"),
        golden("Resting", PatchState{ps::Resting{}}, Mode::both, "'Resting"),
        golden("Frame 7", PatchState{ps::Frame{7}}, Mode::both, "81 'Frame 07"),
        golden("Running 100", PatchState{ps::Running{100}}, Mode::map, "81 'Running 81 'since 64"),
        golden("Running 100", PatchState{ps::Running{100}}, Mode::array, "81 'Running 91 64"),
        golden("Stopping 100 300", PatchState{ps::Stopping{100, 300}}, Mode::map,
               "81 'Stopping 82 'since 64 'at cd 01 2c"),
        golden("Stopping 100 300", PatchState{ps::Stopping{100, 300}}, Mode::array,
               "81 'Stopping 92 64 cd 01 2c"),
        golden("Stopping at the ends", PatchState{ps::Stopping{0, UINT64_MAX}}, Mode::array,
               "81 'Stopping 92 00 cf ff ff ff ff ff ff ff ff"),
    });
    // One header byte and the six letters of the name.
    EXPECT_EQ(bytes_of(PatchState{ps::Hidden{}}, true).size(), 7u);
    // The map header, six bytes for the name with its own header, and one byte for the number: 1 +
    // 6 + 1.
    EXPECT_EQ(bytes_of(PatchState{ps::Frame{7}}, true).size(), 8u);
}

TEST(PatchStateForms, ReadForms) {
    // Five spellings of one state: the name as a string, the name as a bin of its seven letters,
    // the index 1, and a map whose key is the name or the index and whose value is nil.
    const PatchState resting{ps::Resting{}};
    for (const char* in : {"'Resting", "c4 07 52 65 73 74 69 6e 67", "01", "81 'Resting c0", "81 01 c0"})
        reads_as(hex(in), resting, in);
    reads_as(hex("81 02 91 64"), PatchState{ps::Running{100}}, "Running by index");
    reads_as(hex("81 'Running c4 01 09"), PatchState{ps::Running{9}}, "Running from a bin");
    // Bytes of a bin past the last field are ignored, so 0a and 0b have no effect. An array is
    // held to its exact length: `92 01 02` for Running is refused in the error table.
    reads_as(hex("81 'Running c4 03 09 0a 0b"), PatchState{ps::Running{9}}, "Running from a longer bin");
    reads_as(hex("81 'Stopping 82 'at 05 'since 03"), PatchState{ps::Stopping{3, 5}}, "Stopping reversed");
    // The two fields have the indexes 0 and 1, so the key 02 is as unknown as 'hold. Both are
    // skipped with their values, and `at` is still found behind them.
    reads_as(hex("81 'Stopping 84 'since 03 'hold 91 90 02 07 'at 05"), PatchState{ps::Stopping{3, 5}},
             "unknown keys skipped");
    reads_as(hex("81 'Stopping 83 a1 ff 07 'since 01 'at 02"), PatchState{ps::Stopping{1, 2}},
             "a key not UTF-8 skipped");
    reads_as(hex("81 'Frame cd ff ff"), PatchState{ps::Frame{65535}}, "Frame 65535");
    reads_as(hex("c4 00"), std::vector<PatchState>{}, "no patches as an empty bin");
    // The index 0 stands for Hidden, and inside a list too it needs no map around it.
    reads_as(hex("91 00"), std::vector<PatchState>{ps::Hidden{}}, "one patch by index");
}

TEST(PatchStateForms, Errors) {
    // The names are listed in index order, from Hidden at 0 to Frame at 4. This is why a bare 4
    // below is a Frame without its number, while 5 is out of range.
    const std::string five = "expected one of `Hidden`, `Resting`, `Running`, `Stopping`, `Frame`";
    // The map around a state must have exactly one entry, and for a wrong count the text repeats
    // the count found, 2 or 0. A state without data takes nil only. A variant name that is not
    // UTF-8 is an error, unlike an unknown field key, which is skipped; in a bin the bad byte is
    // shown as the replacement character, ef bf bd.
    check_errors({
        err<PatchState>("unit with 0", "81 'Resting 00", "wrong msgpack marker FixPos(0)"),
        err<PatchState>("unit cut off", "81 'Resting",
                        "IO error while reading marker: failed to fill whole buffer"),
        err<PatchState>("bare Running", "'Running", "invalid type: unit variant, expected struct variant"),
        err<PatchState>("bare Frame", "'Frame", "invalid type: unit variant, expected newtype variant"),
        err<PatchState>("bare 4", "04", "invalid type: unit variant, expected newtype variant"),
        err<PatchState>("bare 5", "05", "invalid value: integer `5`, expected variant index 0 <= i < 5"),
        err<PatchState>("key 5", "81 05 c0", "invalid value: integer `5`, expected variant index 0 <= i < 5"),
        err<PatchState>("hidden", "'hidden", "unknown variant `hidden`, " + five),
        err<PatchState>("signed index", "d0 01", "invalid type: integer `1`, expected variant identifier"),
        err<PatchState>("two entries", "82 'Hidden c0 'Resting c0", "array had incorrect length, expected 2"),
        err<PatchState>("no entry", "80", "array had incorrect length, expected 0"),
        err<PatchState>("Running of no element", "81 02 90",
                        "invalid length 0, expected struct variant PatchState::Running with 1 element"),
        err<PatchState>("Running of two", "81 02 92 01 02", "array had incorrect length, expected 1"),
        err<PatchState>("Stopping of one", "81 'Stopping 91 01",
                        "invalid length 1, expected struct variant PatchState::Stopping with 2 elements"),
        err<PatchState>("Running of an empty bin", "81 'Running c4 00",
                        "invalid length 0, expected struct variant PatchState::Running with 1 element"),
        err<PatchState>("Running of nil", "81 'Running c0",
                        "invalid type: unit value, expected struct variant PatchState::Running"),
        err<PatchState>("Stopping without at", "81 'Stopping 81 'since 01", "missing field `at`"),
        err<PatchState>("since twice", "81 'Stopping 83 'since 01 'at 02 00 03", "duplicate field `since`"),
        err<PatchState>("signed field key", "81 'Running 81 d0 00 01",
                        "invalid type: integer `0`, expected field identifier"),
        err<PatchState>("Frame 65536", "81 'Frame ce 00 01 00 00",
                        "invalid value: integer `65536`, expected u16"),
        err<PatchState>("Frame nil", "81 'Frame c0", "invalid type: unit value, expected u16"),
        err<PatchState>("name not UTF-8", "a1 ff",
                        "string found to be invalid utf8: invalid utf-8 sequence of 1 bytes from index 0"),
        err<PatchState>("key not UTF-8", "81 a1 ff c0",
                        "string found to be invalid utf8: invalid utf-8 sequence of 1 bytes from index 0"),
        err<PatchState>("bin name unknown", "c4 02 48 ff", "unknown variant `H\xef\xbf\xbd`, " + five),
        err<std::vector<PatchState>>("a bin of patches", "c4 01 00",
                                     "invalid type: integer `0`, expected enum PatchState"),
    });
}

// ---- random records ----

TEST(WorldRecordForms, RandomRoundTrips) {
    round_trips<Stack>(1402);
    round_trips<Pile>(1403);
    round_trips<PatchState>(1404);
    // In a list the states stand back to back, so one that was read a byte too short or too long
    // would shift all that follow it.
    round_trips<std::vector<PatchState>>(1405);
}

TEST(WorldRecordForms, DamagedInputsFailCleanly) {
    damaged_inputs<std::vector<Stack>>(1412);
    damaged_inputs<std::vector<Pile>>(1413);
    damaged_inputs<std::vector<PatchState>>(1414);
}

}  // namespace

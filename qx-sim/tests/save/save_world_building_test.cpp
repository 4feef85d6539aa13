// The saved form of a building: exact bytes in both writer modes, the accepted key and array forms, the
// optional fields, and exact error texts.

#include <gtest/gtest.h>

#include <cstdint>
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

// Of the six optional fields only `worker` is set, so one sample covers both a present value and
// nil. Fields not named here, such as `mine_log`, keep their defaults, and the tests check some of
// those bytes too.
Building sample_building() {
    Building b;
    b.id = 70000;
    b.kind = 3;
    b.player = 1;
    b.race = 2;
    b.pos = {10, 20};
    b.piles = {Pile{Pos{11, 20}, 3, true, false, 8, 0, 1, false, 0, 2, 0}};
    b.worker = 0;  // a present worker id 0, not none
    b.retry_at = 5000;
    b.soldiers = {7, 8};
    b.places = {0, 7};
    // Only the top bit is set, so the number needs the full unsigned 64-bit form, `cf 80` followed
    // by seven zero bytes.
    b.refused = 1ULL << 63;
    // The three patches cover three shapes of a variant: a bare name for `Hidden`, a name with a
    // map of fields for `Running`, and a name with a plain number for `Frame`.
    b.patches = {ps::Hidden{}, ps::Running{5}, ps::Frame{2}};
    b.hp = 200;
    b.garrison_target = {2, 1};
    b.search_cursor = {{{1, 2}, {3, 4}}};
    // 255 does not fit a one-byte integer, so all six orders are written as `cc ff`.
    b.orders.fill(255);
    b.vehicle = 9;
    return b;
}

// Keys a map may leave out. The writer still emits them, with nil for an absent value, so a
// written map has 44 entries while 38 are enough to read one.
const std::vector<std::string> OPTIONAL_KEYS = {"site", "worker", "work_center", "dark", "trade", "product"};

// ---- Building ----

TEST(BuildingForms, WrittenMapAndArray) {
    const Building b = sample_building();
    const Bytes map = bytes_of(b, true);
    // `de` is the map 16 marker and 0x002c is 44, the number of fields.
    EXPECT_EQ(to_hex(Bytes(map.begin(), map.begin() + 3)), "de 00 2c");
    const Entries e(map);
    EXPECT_EQ(keys_of(e), qx::codec::field_names<Building>());
    EXPECT_EQ(to_hex(e.value("orders")), "96 cc ff cc ff cc ff cc ff cc ff cc ff");
    // `9f` is the largest one-byte array header, for 15 elements, here all at their default zero.
    EXPECT_EQ(to_hex(e.value("mine_log")), to_hex(hex("9f" + zeros(15))));
    // Even in map mode the cursor is two arrays of two numbers, without `x` and `y` keys.
    EXPECT_EQ(to_hex(e.value("search_cursor")), "92 92 01 02 92 03 04");
    // Worker id 0 must be written as a number. As nil it would read back as no worker.
    EXPECT_EQ(to_hex(e.value("worker")), "00");
    EXPECT_EQ(to_hex(e.value("refused")), "cf 80 00 00 00 00 00 00 00");
    for (const std::string& key : OPTIONAL_KEYS) {
        if (key != "worker") {
            EXPECT_EQ(to_hex(e.value(key)), "c0") << key;
        }
    }
    EXPECT_EQ(to_hex(e.value("patches")), to_hex(hex("93 'Hidden 81 'Running 81 'since 05 81 'Frame 02")));
    reads_as(map, b, "building map");
    const Bytes array = bytes_of(b, false);
    EXPECT_EQ(to_hex(Bytes(array.begin(), array.begin() + 3)), "dc 00 2c");
    reads_as(array, b, "building array");
    // Without a site: nil under its key, and a map without the key reads as none.
    EXPECT_EQ(to_hex(e.value("site")), "c0");
    reads_as(Entries(map).drop("site").map(), b, "without the site key");
}

TEST(BuildingForms, OptionalFieldsAndKeys) {
    const Building plain = sample_building();
    Entries required(bytes_of(plain, true));
    for (const std::string& key : OPTIONAL_KEYS)
        required.drop(key);
    ASSERT_EQ(required.size(), 38u);
    Building without = plain;
    // The sample's worker 0 is lost with its key. The other five optional fields were absent
    // already, so nothing else differs.
    without.worker.reset();
    reads_as(required.map(), without, "the 38 required keys");
    EXPECT_EQ(Entries(bytes_of(without, true)).size(), 44u);

    // With `worker` still set from the sample, the lines below give all six optional fields a
    // value, so later edits start from a map without nil under those keys.
    Building full = plain;
    full.site = Site{};
    full.site->needed = {4, 3, 0};
    full.site->plan = {0, 7};
    full.work_center = Pos{12, 22};
    full.dark = DarkHouse{dark_house::Farm{}};
    full.trade = Trade{};
    full.trade->dest = 4;
    full.product = 6;
    const Entries all(bytes_of(full, true));
    reads_as(Entries(all).indexed().map(), full, "index keys 0 to 43");
    reads_as(Entries(all).reversed().map(), full, "reversed");
    // 0x2c is 44, the first index past the last field, and `cc c8` is 200. The value `91 90` is an
    // array inside an array, so skipping has to step over nested content and not just one byte.
    reads_as(Entries(all).add(hex("2c"), hex("c0")).add(hex("cc c8"), hex("91 90")).map(), full,
             "index keys 44 and 200 skipped");
    // The array form needs all 44 elements: nil for the six optional ones.
    reads_as(Entries(bytes_of(without, true)).array(44), without, "array with six nils");
    // An empty bin counts as a sequence without elements. One with a byte in it fails below, as
    // the byte is taken for a building.
    reads_as(hex("c4 00"), std::vector<Building>{}, "no buildings as an empty bin");

    // The map cases differ from the valid `all` in one entry, so the error belongs to that edit.
    // In the bins, four bytes fill the first four fields and then the length fails, while with six
    // the fifth byte, 5, meets `pos` and is refused by type.
    check_errors({
        map_err<Building>("no hp", Entries(all).drop("hp"), "missing field `hp`"),
        map_err<Building>("HP instead of hp", Entries(all).rekey("hp", str("HP")), "missing field `hp`"),
        map_err<Building>("no fort", Entries(all).drop("fort"), "missing field `fort`"),
        map_err<Building>("site twice", Entries(all).again("site", str("site")), "duplicate field `site`"),
        map_err<Building>("signed key 1", Entries(all).rekey("kind", hex("d0 01")),
                          "invalid type: integer `1`, expected field identifier"),
        map_err<Building>("hp 256", Entries(all).set("hp", hex("cd 01 00")),
                          "invalid value: integer `256`, expected u8"),
        map_err<Building>("slaves 70000", Entries(all).set("slaves", hex("ce 00 01 11 70")),
                          "invalid value: integer `70000`, expected u16"),
        map_err<Building>("id -1", Entries(all).set("id", hex("ff")),
                          "invalid value: integer `-1`, expected u32"),
        map_err<Building>("five orders", Entries(all).set("orders", hex("95 00 00 00 00 00")),
                          "invalid length 5, expected an array of length 6"),
        map_err<Building>("search_cursor of three",
                          Entries(all).set("search_cursor", hex("92 92 01 02 93 03 04 05")),
                          "array had incorrect length, expected 2"),
        map_err<Building>("dark as a str", Entries(all).set("dark", hex("'Barn")),
                          "unknown variant `Barn`, expected one of `Farm`, `Temple`, `Hall`"),
        err<Building>("array of 43", to_hex(all.array(43)),
                      "invalid length 43, expected struct Building with 44 elements"),
        err<Building>("array of 45", to_hex(all.array(45)), "array had incorrect length, expected 44"),
        err<Building>("bin of 4", "c4 04 01 02 03 04",
                      "invalid length 4, expected struct Building with 44 elements"),
        err<Building>("bin of 6", "c4 06 01 02 03 04 05 06",
                      "invalid type: integer `5`, expected struct Pos"),
        err<Building>("fixint", "05", "invalid type: integer `5`, expected struct Building"),
        err<Building>("string", "a1 62", "invalid type: string \"b\", expected struct Building"),
        err<Building>("boolean", "c3", "invalid type: boolean `true`, expected struct Building"),
        err<std::vector<Building>>("a bin of buildings", "c4 01 05",
                                   "invalid type: integer `5`, expected struct Building"),
    });
}

}  // namespace

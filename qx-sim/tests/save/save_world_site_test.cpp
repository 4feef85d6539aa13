// The saved form of a construction site: exact bytes in both writer modes, the accepted key and array
// forms, and exact error texts.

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

// The values are chosen so that several integer forms occur: 128 needs two bytes, 300 three, and
// 70000 is above 65535 and needs five. The tests below rely on these exact numbers.
Site sample_site() {
    Site s;
    s.needed = {4, 3, 0};
    s.delivered = {128, 1, 0};
    s.work = 70000;
    s.shown = 5;
    s.builders = 2;
    s.state = 3;
    s.dig_left = 300;
    s.max_diggers = 4;
    // The plan covers a square of 31 by 31, which is 961 bytes. The one entry that is not zero, at
    // 480 = 15 * 31 + 15, is the middle of the square.
    s.plan.assign(31 * 31, 0);
    s.plan[480] = 200;
    s.next_update = 1000;
    return s;
}

// ---- Site ----

TEST(SiteForms, WrittenBytes) {
    const Site s = sample_site();
    const Bytes map = bytes_of(s, true);
    // Thirteen fields still fit the short headers, whose low four bits hold the count: 80 + 0d for
    // the map and 90 + 0d for the array.
    EXPECT_EQ(map[0], 0x8d);
    EXPECT_EQ(bytes_of(s, false)[0], 0x9d);
    const Entries e(map);
    // The keys must match the record's own field table in order as well as in content, since the
    // array form and the index keys depend on the position.
    EXPECT_EQ(keys_of(e), qx::codec::field_names<Site>());

    EXPECT_EQ(to_hex(e.value("needed")), "93 04 03 00");
    EXPECT_EQ(to_hex(e.value("delivered")), "93 cc 80 01 00");
    const Bytes plan = e.value("plan");
    // 961 elements are too many for a one-byte header, so the length follows dc in 16 bits: 0x03c1
    // = 3 * 256 + 193.
    EXPECT_EQ(to_hex(Bytes(plan.begin(), plan.begin() + 3)), "dc 03 c1");
    EXPECT_EQ(plan.size(), 3u + 960u + 2u);  // one 200 as cc c8
    reads_as(map, s, "site map");
    reads_as(bytes_of(s, false), s, "site array");
    Site empty = s;
    // The reader accepts a plan of any length, here none and further down three bytes. The length
    // of 961 is a matter for the load of a whole world.
    empty.plan.clear();
    EXPECT_EQ(to_hex(Entries(bytes_of(empty, true)).value("plan")), "90");
    reads_as(bytes_of(empty, true), empty, "empty plan");
}

TEST(SiteForms, AcceptedFormsAndErrors) {
    const Site s = sample_site();
    const Entries all(bytes_of(s, true));
    reads_as(Entries(all).reversed().map(), s, "reversed");
    reads_as(Entries(all).indexed().map(), s, "index keys");
    // The indexes run from 0 to 12, so 0d names no field and is skipped with its value.
    reads_as(Entries(all).add(hex("0d"), hex("91 c0")).map(), s, "index 13 skipped");
    Site from_bin = s;
    from_bin.plan = {1, 2, 3};
    reads_as(Entries(all).set("plan", hex("c4 03 01 02 03")).map(), from_bin, "plan as a bin");
    // The three-element arrays are as strict as records: two elements and four are both refused,
    // with different texts. The key 08 is the index of `state`, so adding it next to the name
    // makes a duplicate. The last rows read an optional site, and the text still asks for a struct
    // Site, as the optional adds no wording of its own.
    check_errors({
        map_err<Site>("no plan", Entries(all).drop("plan"), "missing field `plan`"),
        map_err<Site>("no work, no plan", Entries(all).drop("plan").drop("work"), "missing field `work`"),
        map_err<Site>("Plan instead of plan", Entries(all).rekey("plan", str("Plan")),
                      "missing field `plan`"),
        map_err<Site>("state twice", Entries(all).again("state", hex("08")), "duplicate field `state`"),
        map_err<Site>("needed of two", Entries(all).set("needed", hex("92 01 02")),
                      "invalid length 2, expected an array of length 3"),
        map_err<Site>("needed of four", Entries(all).set("needed", hex("94 01 02 03 04")),
                      "array had incorrect length, expected 3"),
        map_err<Site>("needed 300", Entries(all).set("needed", hex("93 01 cd 01 2c 03")),
                      "invalid value: integer `300`, expected u8"),
        map_err<Site>("builders 256", Entries(all).set("builders", hex("cd 01 00")),
                      "invalid value: integer `256`, expected u8"),
        map_err<Site>("work 2^32", Entries(all).set("work", hex("cf 00 00 00 01 00 00 00 00")),
                      "invalid value: integer `4294967296`, expected u32"),
        err<Site>("array of 12", to_hex(all.array(12)),
                  "invalid length 12, expected struct Site with 13 elements"),
        err<Site>("array of 14", to_hex(all.array(14)), "array had incorrect length, expected 13"),
        err<Site>("empty bin", "c4 00", "invalid length 0, expected struct Site with 13 elements"),
        err<Site>("bin of 7", "c4 01 07", "invalid type: integer `7`, expected an array of length 3"),
        err<std::optional<Site>>("fixint for a site", "05",
                                 "invalid type: integer `5`, expected struct Site"),
        err<std::optional<Site>>("string for a site", "a1 73",
                                 "invalid type: string \"s\", expected struct Site"),
        err<std::optional<Site>>("false for a site", "c2",
                                 "invalid type: boolean `false`, expected struct Site"),
    });
}

// ---- random records ----

TEST(SiteForms, RandomRoundTripsAndDamage) {
    round_trips<Site>(1502);
    // The damage is tried on a single site here, not on a list of them.
    damaged_inputs<Site>(1512);
}

}  // namespace

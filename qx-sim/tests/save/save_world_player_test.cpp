// The saved form of a player: exact bytes in both writer modes, the accepted key and array forms, the one
// defaulted field, and exact error texts.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "qx/codec/msgpack.hpp"
#include "qx/sim/core/entities_record.hpp"
#include "save/save_forms_support.hpp"
#include "save/save_world_support.hpp"

namespace {

using namespace qx::sim;
using namespace save_forms;

// `ai` is left unset, so the sample covers the absent case of the one field that may be missing.
// The tests set it where they need a value.
Player sample_player() {
    Player p;
    p.race = 2;
    p.team = 1;
    p.start = {10, 20};
    p.produced = {1, 70000};
    p.transport_rank = {3, 255, 0};
    p.shares = {Share{1, 2, 3, 4}};
    p.targets = {{4, 300}};
    p.strikers = {9};
    p.kills = 5;
    // The highest and lowest of the 16 bits are set, so the value is written as `cd 80 01` and a
    // reader that took it as signed would change it.
    p.partners = 0x8001;
    p.mana = 200;
    // Seven one-byte numbers and 300 show that width is chosen per element: the last takes `cd 01
    // 2c`.
    p.spell_costs = {1, 2, 3, 4, 5, 6, 7, 300};
    p.spell_casts[7] = 70000;
    return p;
}

TEST(PlayerForms, WrittenMapAndArray) {
    Player p = sample_player();
    const Bytes map = bytes_of(p, true);
    // 0x0019 is 25, the number of fields.
    EXPECT_EQ(to_hex(Bytes(map.begin(), map.begin() + 3)), "de 00 19");
    const Entries e(map);
    EXPECT_EQ(keys_of(e), qx::codec::field_names<Player>());
    EXPECT_EQ(to_hex(e.value("ai")), "c0");
    EXPECT_EQ(to_hex(e.value("transport_rank")), "93 03 cc ff 00");
    EXPECT_EQ(to_hex(e.value("spell_costs")), "98 01 02 03 04 05 06 07 cd 01 2c");
    EXPECT_EQ(to_hex(e.value("partners")), "cd 80 01");
    reads_as(map, p, "player map");
    const Bytes array = bytes_of(p, false);
    EXPECT_EQ(to_hex(Bytes(array.begin(), array.begin() + 3)), "dc 00 19");
    // `ai` is the last field. The writer keeps its place with nil instead of shortening the array
    // to 24.
    EXPECT_EQ(array.back(), 0xc0);
    reads_as(array, p, "player array");
    p.ai = 3;
    EXPECT_EQ(to_hex(Entries(bytes_of(p, true)).value("ai")), "03");
    reads_as(bytes_of(p, true), p, "player with ai");
}

TEST(PlayerForms, AcceptedForms) {
    const Player p = sample_player();
    const Entries all(bytes_of(p, true));
    // A missing `ai` reads as none, the same as the nil that the writer puts there.
    reads_as(Entries(all).drop("ai").map(), p, "without ai");
    reads_as(Entries(all).reversed().map(), p, "reversed");
    reads_as(Entries(all).indexed().map(), p, "index keys");
    // 0x11 is 17. The other keys stay names, so names and indices may be mixed in one map.
    reads_as(Entries(all).rekey("partners", hex("11")).map(), p, "partners by index 17");
    // The key is the five letters of `kills` as raw bytes and not as a string, and it still
    // selects the field.
    reads_as(Entries(all).rekey("kills", hex("c4 05 6b 69 6c 6c 73")).map(), p, "kills as a bin key");
    // 0x19 is 25, one past the last index, and its value is a map holding nested arrays that must
    // be skipped whole. `Kills` differs from the known name in case only, so its 5 does not count
    // as a duplicate.
    reads_as(Entries(all).add(hex("19"), hex("81 a1 61 91 90")).add(str("Kills"), hex("05")).map(), p,
             "index 25 and an unknown name skipped");
    // In a bin each byte is an element, so 255 is plain `ff` here where the array form needs `cc
    // ff`.
    reads_as(Entries(all).set("transport_rank", hex("c4 03 03 ff 00")).map(), p, "transport_rank as a bin");
    // 24 elements end right before `ai`, which then takes its default. At 23 a required field is
    // missing too, and `Errors` expects a refusal.
    reads_as(all.array(24), p, "array of 24");
    Player with_ai = p;
    with_ai.ai = 7;
    reads_as(Entries(bytes_of(with_ai, true)).array(25), with_ai, "array of 25");
    reads_as(hex("c4 00"), std::vector<Player>{}, "no players as an empty bin");
}

TEST(PlayerForms, Errors) {
    const Entries all(bytes_of(sample_player(), true));
    // With both `mana` and `race` gone, the error names `race`, the first in declared order,
    // whichever was dropped first. `ai` given by name and again as index 0x18, or 24, is one field
    // given twice. A bin of two bytes fills two fields before the length fails, while in a bin of
    // five the third byte meets a boolean field and is refused by type.
    check_errors({
        map_err<Player>("no team", Entries(all).drop("team"), "missing field `team`"),
        map_err<Player>("no race, no mana", Entries(all).drop("mana").drop("race"), "missing field `race`"),
        map_err<Player>("kills twice", Entries(all).again("kills", str("kills")), "duplicate field `kills`"),
        map_err<Player>("ai twice", Entries(all).again("ai", hex("18")), "duplicate field `ai`"),
        map_err<Player>("signed key 3", Entries(all).add(hex("d0 03"), hex("00")),
                        "invalid type: integer `3`, expected field identifier"),
        map_err<Player>("partners 65536", Entries(all).set("partners", hex("ce 00 01 00 00")),
                        "invalid value: integer `65536`, expected u16"),
        map_err<Player>("race 256", Entries(all).set("race", hex("cd 01 00")),
                        "invalid value: integer `256`, expected u8"),
        map_err<Player>("mana -1", Entries(all).set("mana", hex("ff")),
                        "invalid value: integer `-1`, expected u32"),
        map_err<Player>("7 spell costs", Entries(all).set("spell_costs", hex("97 00 00 00 00 00 00 00")),
                        "invalid length 7, expected an array of length 8"),
        map_err<Player>("9 spell costs",
                        Entries(all).set("spell_costs", hex("99 00 00 00 00 00 00 00 00 00")),
                        "array had incorrect length, expected 8"),
        err<Player>("array of 23", to_hex(all.array(23)),
                    "invalid length 23, expected struct Player with 25 elements"),
        err<Player>("array of 26", to_hex(all.array(26)), "array had incorrect length, expected 25"),
        err<Player>("bin of 2", "c4 02 01 02", "invalid length 2, expected struct Player with 25 elements"),
        err<Player>("bin of 5", "c4 05 01 02 03 04 05", "invalid type: integer `3`, expected a boolean"),
        err<Player>("nil", "c0", "invalid type: unit value, expected struct Player"),
        err<std::vector<Player>>("a bin of players", "c4 01 05",
                                 "invalid type: integer `5`, expected struct Player"),
    });
}

TEST(PlayerForms, RandomRoundTripsAndDamage) {
    // Random players bring in values and list lengths that the fixed sample does not have.
    round_trips<Player>(1401);
    damaged_inputs<Player>(1411);
}

}  // namespace

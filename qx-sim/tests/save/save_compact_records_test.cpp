// The compact form of older saves for players, buildings and the goods places: every field at its place and
// width in exact bytes, what a tag or an index of the wrong value does, and damaged input.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "qx/codec/compact.hpp"
#include "qx/sim/core/entities_record.hpp"
#include "save/save_forms_support.hpp"

namespace {

using namespace qx::sim;
using namespace save_forms;
using qx::testkit::to_compact;
namespace ps = patch_state;

// Checks the compact save form of players, buildings, sites, piles, stacks and patches against
// bytes written out by hand. The sample functions fill a record with known values, the hex
// constants spell the same record byte by byte, and the hex functions join those pieces around the
// tags that a test varies. A sample and its text must therefore change together. The error cases
// reuse the texts with a byte altered or the end missing, and the last test turns to random
// records and damage.
const std::string END = "Hit the end of buffer, expected more data";
const std::string BAD_BOOL = "Found a bool that wasn't 0 or 1";
const std::string BAD_OPTION = "Found an Option discriminant that wasn't 0 or 1";
// One message covers two cases: a varint with too many bytes for its type, and one whose last byte
// carries bits beyond it, such as 80 80 04 in a 16-bit field.
const std::string BAD_VARINT = "Found a varint that didn't terminate. Is the size of the varint correct?";

// Integers wider than a byte are written seven bits at a time, lowest first, with the top bit set
// on all but the last byte, so 70000 becomes f0 a2 04. Byte-wide fields stay one raw byte: 255 in
// transport_rank is ff. Fields not set here, such as lost and forts_lost, stand as 00 in the
// expected text.
Player sample_player() {
    Player p;
    p.race = 2;
    p.team = 1;
    p.closed = true;
    p.start = {10, 20};
    p.produced = {1, 70000};
    p.transport_rank = {3, 255, 0};
    p.shares = {Share{1, 2, 3, 4}};
    p.targets = {{4, 300}};
    p.start_beds = 128;
    p.strikers = {9};
    p.kills = 5;
    p.conquered = 3;
    p.orders = Orders{};
    // This is 32769, with the highest and the lowest of 16 bits set, so it takes the full three
    // bytes, 81 80 02.
    p.partners = 0x8001;
    p.mana = 200;
    p.spell_costs = {1, 2, 3, 4, 5, 6, 7, 300};
    p.spell_casts[7] = 70000;
    p.groups = {Group{{5, 9}, true}};
    return p;
}

// race, team, lost, closed, start; produced; transport_rank; shares; targets; start_beds; strikers; kills,
// losses, destroyed, conquered, forts_lost.
const std::string PLAYER_HEAD =
    "02 01 00 01 0a 14  02 01 f0 a2 04  03 03 ff 00  01 01 02 03 04  01 04 ac 02  80 01  01 09"
    "  05 00 00 03 00";
// partners, mana, mana_total, farms_destroyed; spell_costs (8 u16, no count); spell_casts (8 u32);
// groups.
const std::string PLAYER_TAIL =
    "  81 80 02  c8 01  00  00  01 02 03 04 05 06 07 ac 02  00 00 00 00 00 00 00 f0 a2 04"
    "  01 02 05 09 01";

std::string player_hex(const std::string& ai) {
    // The codec itself writes Orders here, so this text fixes where it sits but not its bytes. ai
    // comes last, which lets a caller pass a tag with its value, a bad tag or nothing.
    return PLAYER_HEAD + " " + to_hex(to_compact(Orders{})) + PLAYER_TAIL + " " + ai;
}

// needed, delivered, incoming and used have a fixed length of three and no count in the bytes,
// while plan is a list and gets one: 02 07 08.
Site sample_site() {
    Site s;
    s.needed = {1, 2, 3};
    s.delivered = {0, 1, 0};
    s.incoming = {0, 0, 1};
    s.used = {1, 1, 1};
    s.work = 300;
    s.shown = 5;
    s.builders = 2;
    s.diggers = 1;
    s.state = 3;
    s.dig_left = 128;
    s.max_diggers = 4;
    s.plan = {7, 8};
    s.next_update = 99;
    return s;
}
const std::string SITE_HEX = "01 02 03 00 01 00 00 00 01 01 01 01 ac 02 05 02 01 03 80 01 04 02 07 08 63";

Pile sample_pile() {
    return Pile{{3, 4}, 5, true, false, 8, 1, 2, true, 3, 9, 0};
}
// Each value takes one byte, so byte n, counted from zero, starts at character 3n. The error test
// relies on this when it replaces the text at offset 9.
const std::string PILE_HEX = "03 04 05 01 00 08 01 02 01 03 09 00";

Building sample_building() {
    Building b;
    b.id = 300;
    b.kind = 7;
    b.player = 1;
    b.race = 2;
    b.pos = {10, 20};
    b.piles = {sample_pile()};
    b.worker = 70000;
    b.staffed = true;
    b.retry_at = 129;
    b.priority = true;
    b.soldiers = {5, 6};
    b.soldiers_incoming = 2;
    b.residents = 3;
    b.next_resident = 1000;
    b.blessed = true;
    b.priests = 1;
    b.door_safe_until = 16384;
    b.slaves = 65535;
    // The largest 64-bit value needs ten bytes: nine of ff carry 63 bits, and a final 01 carries
    // the last.
    b.refused = std::numeric_limits<std::uint64_t>::max();
    b.work_center = grid::Pos{1, 2};
    // Each entry is its variant index followed by that variant's own fields: 00, then 02 05, then
    // 03 0a 14, then 04 80 80 01.
    b.patches = {ps::Hidden{}, ps::Running{5}, ps::Stopping{10, 20}, ps::Frame{16384}};
    b.hp = 200;
    b.garrison_target = {1, 2};
    b.garrison_set = true;
    b.mine_runs = 4;
    b.mine_log[0] = 1;
    b.mine_idle = 6;
    b.search_cursor = {{{1, 2}, {300, 4}}};
    b.search_empty = true;
    b.animals = 3;
    b.orders = {1, 2, 3, 4, 5, 6};
    b.order_cursor = 2;
    b.vehicle = 9;
    b.product = 4;
    b.product_cursor = 1;
    b.recruit_cursor = 255;
    return b;
}

// id, kind, player, race, pos, done.
const std::string BUILDING_HEAD = "ac 02 07 01 02 0a 14 00";
// piles; worker; staffed, retry_at, priority; soldiers; places; soldiers_incoming, residents,
// next_resident; stopped, blessed, priests, next_priest; door_safe_until; slaves; refused; work_center;
// patches; hp; garrison_target; garrison_set, mine_runs; mine_log (15 bytes); mine_idle; search_cursor;
// search_empty.
const std::string BUILDING_MIDDLE =
    "01 " + PILE_HEX +
    "  01 f0 a2 04  01 81 01 01  02 05 06  00  02 03 e8 07  00 01 01 00  80 80 01"
    "  ff ff 03  ff ff ff ff ff ff ff ff ff 01  01 01 02  04 00 02 05 03 0a 14 04 80 80 01  c8  01 02"
    "  01 04  01" +
    zeros(14) + "  06  01 02 ac 02 04  01";
// animals, dark, trade, orders (6 bytes), order_cursor, vehicle, product, product_cursor, recruit_cursor.
std::string building_tail(const std::string& dark_and_trade) {
    return " 03 " + dark_and_trade + " 01 02 03 04 05 06 02 09 01 04 01 ff";
}

std::string building_hex(const std::string& site, const Building& b, const std::string& dark_and_trade) {
    // Only the fort is taken from b. The rest is fixed text, so a change to another field of b
    // needs a matching change in the pieces or the arguments.
    return BUILDING_HEAD + " " + site + " " + BUILDING_MIDDLE + " " + to_hex(to_compact(b.fort)) +
           building_tail(dark_and_trade);
}

TEST(CompactRecords, PlayersFieldByField) {
    Player p = sample_player();
    check_goldens({compact_golden("player", p, player_hex("00"))});
    p.ai = 3;
    check_goldens({compact_golden("player with ai", p, player_hex("01 03"))});
    // The player texts take Orders from the codec and would follow a change in its length without
    // failing, so the length is pinned here.
    EXPECT_EQ(to_compact(Orders{}).size(), 21u);
    // The ai tag ends a player: the next byte belongs to the next one.
    const Bytes one = hex(player_hex("00"));
    Bytes two = {0x02};
    two.insert(two.end(), one.begin(), one.end());
    two.insert(two.end(), one.begin(), one.end());
    auto players = compact::from_bytes<std::vector<Player>>(two);
    ASSERT_TRUE(players) << players.error().to_string();
    EXPECT_EQ(*players, (std::vector<Player>{sample_player(), sample_player()}));
}

TEST(CompactRecords, BuildingsFieldByField) {
    Building b = sample_building();
    check_goldens({compact_golden("building, no site", b, building_hex("00", b, "00 00"))});
    b.site = sample_site();
    b.done = false;
    check_goldens({compact_golden("building with a site", b, building_hex("01 " + SITE_HEX, b, "00 00"))});
    b.site.reset();
    b.trade = Trade{};
    b.dark = DarkHouse{};
    check_goldens({compact_golden(
        "building with dark and trade", b,
        building_hex("00", b,
                     "01 " + to_hex(to_compact(DarkHouse{})) + " 01 " + to_hex(to_compact(Trade{}))))});
    // Site tag 0 leaves the next byte to the piles' count: 00 piles here, and the rest as before.
    std::string no_piles = building_hex("00", sample_building(), "00 00");
    // Removes the count 01 with its space, the pile and one of the two spaces after it, then puts
    // the count 00 in their place.
    no_piles.replace(no_piles.find(BUILDING_MIDDLE), 3 + PILE_HEX.size() + 1, "00 ");
    auto read = compact::from_bytes<Building>(hex(no_piles));
    ASSERT_TRUE(read) << read.error().to_string();
    Building want = sample_building();
    want.piles.clear();
    EXPECT_TRUE(*read == want);
}

TEST(CompactRecords, SitesPilesStacksAndPatches) {
    // In the wide stack 255 stays one byte while a coordinate of 65535 takes three, ff ff 03.
    // Resting needs its own entry because the sample building holds no such patch.
    check_goldens({
        compact_golden("site", sample_site(), SITE_HEX),
        compact_golden("pile", sample_pile(), PILE_HEX),
        compact_golden("stack", Stack{5, 3, 2, {10, 20}, 0, 1}, "05 03 02 0a 14 00 01"),
        compact_golden("stack, wide", Stack{70000, 255, 0, {65535, 128}, 7, 8},
                       "f0 a2 04 ff 00 ff ff 03 80 01 07 08"),
        compact_golden("Hidden", PatchState{ps::Hidden{}}, "00"),
        compact_golden("Resting", PatchState{ps::Resting{}}, "01"),
        compact_golden("Running", PatchState{ps::Running{300}}, "02 ac 02"),
        compact_golden("Stopping", PatchState{ps::Stopping{10, 20}}, "03 0a 14"),
        compact_golden("Frame", PatchState{ps::Frame{16384}}, "04 80 80 01"),
    });
    // An overlong index is still an index.
    EXPECT_EQ(compact::from_bytes<PatchState>(hex("84 00 05")), (PatchState{ps::Frame{5}}));
}

TEST(CompactRecords, Errors) {
    std::string bad_input = PILE_HEX;
    bad_input.replace(9, 2, "02");
    std::string player_lost_2 = player_hex("00");
    player_lost_2.replace(6, 2, "02");
    // A 32-bit varint can end in a fifth byte of at most 0f, so 10 there means 2^32; a 16-bit one
    // can end in a third byte of at most 03, so 04 means 65536. The 17 zero bytes fill the fields
    // from worker to work_center, one byte each while options and lists are empty, so that 01 05
    // lands on the patches.
    check_errors({
        compact_err<Pile>("pile input 2", bad_input, BAD_BOOL),
        compact_err<Pile>("pile cut short", "03 04 05 01 00 08", END),
        compact_err<PatchState>("patch index 5", "05",
                                "deserialization error: variant index 5 out of range, "
                                "expected below 5"),
        compact_err<PatchState>("patch index 2^32", "80 80 80 80 10", BAD_VARINT),
        compact_err<PatchState>("Frame 65536", "04 80 80 04", BAD_VARINT),
        compact_err<Stack>("stack id of six bytes", "80 80 80 80 80 00 03 02 0a 14 00 01", BAD_VARINT),
        compact_err<Player>("player lost 2", player_lost_2, BAD_BOOL),
        compact_err<Player>("player ai tag 2", player_hex("02"), BAD_OPTION),
        compact_err<Player>("player ai missing", player_hex(""), END),
        compact_err<Building>("building site tag 2", building_hex("02", sample_building(), "00 00"),
                              BAD_OPTION),
        compact_err<Building>("building trade tag 2", building_hex("00", sample_building(), "00 02"),
                              BAD_OPTION),
        compact_err<Building>("building patch index 5",
                              BUILDING_HEAD + " 00 01 " + PILE_HEX + zeros(17) + " 01 05",
                              "deserialization error: variant index 5 out of range, expected below 5"),
    });
}

// Stack takes part only in the round trips; damage runs on the two records that hold lists,
// options and nested records.
TEST(CompactRecords, RandomRoundTripsAndDamage) {
    round_trips<Player, with_compact>(11301, 20);
    round_trips<Building, with_compact>(11302, 20);
    round_trips<Stack, with_compact>(11303, 20);
    damaged_inputs<Building, with_compact>(11311);
    damaged_inputs<Player, with_compact>(11312);
}

}  // namespace

// The compact form of older saves for veskers and what they hold (tasks, their goods ends, running jobs),
// the front end's queues, the map grid and the world's lists of tuples with a cell: every field at its
// place and width in exact bytes, every variant by its index, and the errors of tags and indices.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "qx/codec/compact.hpp"
#include "qx/sim/core/entities_record.hpp"
#include "qx/sim/movement/route_record.hpp"
#include "save/save_forms_support.hpp"

namespace {

using namespace qx::sim;
using namespace save_forms;
using grid::Pos;

// Compares the compact save form of veskers, tasks, jobs, effects, messages, grids and tuple lists
// with bytes written out by hand. Each golden pairs a value with its hex text, and the error
// tables feed similar texts with a wrong or absent byte and name the message expected. The
// vesker's text contains the job's text and leaves two bytes open for error cases, so both samples
// and both texts must stay in step.
const std::string END = "Hit the end of buffer, expected more data";
const std::string BAD_BOOL = "Found a bool that wasn't 0 or 1";
const std::string BAD_OPTION = "Found an Option discriminant that wasn't 0 or 1";
const std::string BAD_VARINT = "Found a varint that didn't terminate. Is the size of the varint correct?";

// count is the number of alternatives, so the highest valid index is one less: with 27 tasks, 26
// is read and 27 is refused.
std::string out_of_range(int index, int count) {
    return fmt::format("deserialization error: variant index {} out of range, expected below {}", index,
                       count);
}

JobRun sample_job() {
    return JobRun{1, 2, 300, {3, 4}, Pos{5, 6}, true, false};
}
// The optional target puts a tag before its cell, so 01 05 06 stands for Pos{5, 6}. Without a
// target, a lone 00 replaces these three bytes.
const std::string JOB_HEX = "01 02 ac 02 03 04 01 05 06 01 00";

Vesker sample_vesker() {
    Vesker v;
    v.id = 300;
    v.kind = 4;
    v.player = 1;
    v.pos = {10, 20};
    v.dir = grid::Dir::NorthEast;
    v.path = {{1, 2}, {3, 4}};
    v.progress = 128;
    v.step_len = 9;
    v.steps = 70000;
    v.wait = 1;
    v.stuck = 2;
    v.idle = 3;
    v.idle_limit = 65535;
    v.evading = true;
    v.task = task::Go{{10, 20}, true};
    v.carrying = 7;
    v.visible = true;
    v.anim_ticks = 5;
    v.anim_hold = true;
    v.job = sample_job();
    v.hurt = 9;
    // Five 64-bit values with no count. The lone top bit needs ten bytes: nine of 80 carry 63 zero
    // bits, then 01 is bit 63.
    v.effects = {1, 0, 0, 0, std::uint64_t{1} << 63};
    v.heals_used = 2;
    v.next_check = 16384;
    v.home = Pos{7, 8};
    v.last_sign = 3;
    v.spent = 300;
    v.group = 513;
    v.group_next = 1;
    v.group_last = Pos{1, 1};
    // The route is optional in a vesker, so its bytes are tag 01, count 01, the cell 05 07, then
    // 00 00 01 for the other three members.
    v.route = Route{{{5, 7}}, 0, 0, true};
    v.walk_only = true;
    return v;
}

// id, kind, player, pos, dir; path; progress, step_len, steps, wait, stuck, idle, idle_limit, evading;
// task; carrying; visible; anim; anim_ticks; anim_hold; job; hurt; effects (5 u64); heals_used; heal_at;
// camouflaged; next_check; home; last_sign; spent; order_at; group; group_next; group_last; route;
// walk_only.
std::string vesker_hex(const std::string& dir = "05", const std::string& walk_only = "01") {
    // walk_only is the last byte, so passing empty text for it drops exactly one field and leaves
    // the rest whole.
    return "ac 02 04 01 0a 14 " + dir + "  02 01 02 03 04  80 01 09 f0 a2 04 01 02 03 ff ff 03 01" +
           "  0e 0a 14 01  01 07  01  00  05  01  01 " + JOB_HEX +
           "  09  01 00 00 00 80 80 80 80 80 80 80 80 80 01  02  00  00  80 80 01  01 07 08  03  ac 02  00"
           "  81 04  01  01 01 01  01 01 05 07 00 00 01  " +
           walk_only;
}

TEST(CompactVeskers, FieldByField) {
    check_goldens({compact_golden("vesker", sample_vesker(), vesker_hex())});
    // The late fields are always there: a vesker with their defaults still writes and reads them.
    Vesker plain;
    // The flag has to be off for the text to be zeros alone. The 41 bytes are one for each field,
    // except two for pos and five for effects, so a new field changes this number.
    plain.visible = false;
    check_goldens({compact_golden("plain vesker", plain, zeros(41))});
    // Directions run from 0 to 5, which makes 06 the first bad one. The job's timer is 16 bits
    // wide and must end within three bytes, so 80 80 80 fails whatever follows.
    check_errors({
        compact_err<Vesker>("dir 6", vesker_hex("06"), out_of_range(6, 6)),
        compact_err<Vesker>("walk_only 2", vesker_hex("05", "02"), BAD_BOOL),
        compact_err<Vesker>("walk_only missing", vesker_hex("05", ""), END),
        compact_err<JobRun>("job target tag 2", "01 02 ac 02 03 04 02 05 06 01 00", BAD_OPTION),
        compact_err<JobRun>("job reverse 2", "01 02 ac 02 03 04 00 01 02", BAD_BOOL),
        compact_err<JobRun>("job timer of four bytes", "01 02 80 80 80 01", BAD_VARINT),
    });
}

// The list covers all 27 indices, 00 to 1a. Saves hold them as plain numbers, so an alternative
// inserted in the middle would shift the later ones and make old bytes read as other tasks. Adding
// one at the end keeps old bytes valid but moves the first bad index past 27.
TEST(CompactVeskers, TasksByIndex) {
    using namespace task;
    const Source stack5 = source::Stack{5};
    const Source pile72 = source::Pile{7, 2};
    // Source and Dest number their alternatives separately: 00 is a stack in one and a site in the
    // other, and only the place within the task tells which is meant. The Fetch bytes 01 00 05 01
    // 07 02 03 read as index 1, source stack 5, destination pile 7 2, then 3.
    check_goldens({
        compact_golden("Idle", Task{Idle{}}, "00"),
        compact_golden("Fetch", Task{Fetch{stack5, dest::Pile{7, 2}, 3}}, "01 00 05 01 07 02 03"),
        compact_golden("Deliver", Task{Deliver{dest::Site{300, 2}, 4}}, "02 00 ac 02 02 04"),
        compact_golden("GetTool", Task{GetTool{source::Pile{7, 1}, 9}}, "03 01 07 01 09"),
        compact_golden("GoBuild", Task{GoBuild{300}}, "04 ac 02"),
        compact_golden("Build", Task{Build{5}}, "05 05"),
        compact_golden("GoWork", Task{GoWork{6}}, "06 06"),
        compact_golden("Work", Task{Work{70000}}, "07 f0 a2 04"),
        compact_golden("GoDig", Task{GoDig{8}}, "08 08"),
        compact_golden("Dig", Task{Dig{9, {1, 2}}}, "09 09 01 02"),
        compact_golden("Enlist", Task{Enlist{10, 3}}, "0a 0a 03"),
        compact_golden("GoGarrison", Task{GoGarrison{11}}, "0b 0b"),
        compact_golden("Garrison", Task{Garrison{12}}, "0c 0c"),
        compact_golden("Guard", Task{Guard{13, 14, 300, true}}, "0d 0d 0e ac 02 01"),
        compact_golden("Go", Task{Go{{10, 20}, true}}, "0e 0a 14 01"),
        compact_golden("Explore", Task{Explore{{1, 2}, {3, 4}, 5, 6, 7, 300}},
                       "0f 01 02 03 04 05 06 07 ac 02"),
        compact_golden("Steal", Task{Steal{1, 2, 3, pile72}}, "10 01 02 03 01 01 07 02"),
        compact_golden("Steal, no source", Task{Steal{1, 2, 300, std::nullopt}}, "10 01 02 ac 02 00"),
        compact_golden("Heal", Task{Heal{{1, 2}, {3, 4}, true, 5, 6, 7, 8}}, "11 01 02 03 04 01 05 06 07 08"),
        compact_golden("Seed", Task{Seed{{1, 2}, {3, 4}, 5, 6, 7, 8}}, "12 01 02 03 04 05 06 07 08"),
        compact_golden("Fight", Task{Fight{{1, 2}, 70000, 3, false}}, "13 01 02 f0 a2 04 03 00"),
        compact_golden("Strike", Task{Strike{true}}, "14 01"),
        compact_golden("Haul", Task{Haul{1, 9, 10, {{{2, 3}, {4, 5}}}, 6}}, "15 01 09 0a 02 03 04 05 06"),
        compact_golden("Board", Task{Board{22}}, "16 16"),
        compact_golden("Aboard", Task{Aboard{23}}, "17 17"),
        compact_golden("Cast", Task{Cast{4, {5, 6}, 300}}, "18 04 05 06 ac 02"),
        compact_golden("Serve", Task{Serve{25}}, "19 19"),
        compact_golden("Supply", Task{Supply{26, stack5, 2, 3, true}}, "1a 1a 00 05 02 03 01"),
        compact_golden("Source Pile", pile72, "01 07 02"),
        compact_golden("Source Stack", Source{source::Stack{7}}, "00 07"),
        compact_golden("Dest Site", Dest{dest::Site{7, 2}}, "00 07 02"),
        compact_golden("Dest Pile", Dest{dest::Pile{70000, 1}}, "01 f0 a2 04 01"),
    });
    // Idle takes one byte: the next one is the next task's.
    auto two = compact::from_bytes<std::vector<Task>>(hex("02 00 0e 0a 14 01"));
    ASSERT_TRUE(two) << two.error().to_string();
    EXPECT_EQ(*two, (std::vector<Task>{Idle{}, Go{{10, 20}, true}}));
    // A nested index is checked against its own count, so a bad source inside Fetch reports 2
    // against 2, not 27. Steal shows two checks in order: the option tag first, then, after a tag
    // of 01, the source index. Haul's basket cells are four numbers with no count, so giving three
    // runs into the end.
    check_errors({
        compact_err<Task>("index 27", "1b", out_of_range(27, 27)),
        compact_err<Task>("index 2^32", "80 80 80 80 10", BAD_VARINT),
        compact_err<Task>("Go force 2", "0e 0a 14 02", BAD_BOOL),
        compact_err<Task>("Strike ending 2", "14 02", BAD_BOOL),
        compact_err<Task>("Heal mushroom 2", "11 01 02 03 04 02 05 06 07 08", BAD_BOOL),
        compact_err<Task>("Supply loaded 2", "1a 1a 00 05 02 03 02", BAD_BOOL),
        compact_err<Task>("Fetch, source index 2", "01 02 05 01 07 02 03", out_of_range(2, 2)),
        compact_err<Task>("Fetch, dest index 2", "01 00 05 02 07 02 03", out_of_range(2, 2)),
        compact_err<Task>("Steal source tag 2", "10 01 02 03 02 01 07 02", BAD_OPTION),
        compact_err<Task>("Steal source index 2", "10 01 02 03 01 02 07", out_of_range(2, 2)),
        compact_err<Task>("Haul with three basket bytes", "15 01 09 0a 02 03 04", END),
        compact_err<Source>("source 02 07", "02 07", out_of_range(2, 2)),
        compact_err<Dest>("dest 02 07 01", "02 07 01", out_of_range(2, 2)),
        compact_err<Task>("nothing", "", END),
    });
}

TEST(CompactVeskers, QueuesAndGrid) {
    // The offset is signed and mapped so that small values stay short: 0, -1, 1, -2, 2 become 0,
    // 1, 2, 3, 4. So {-1, 1} is written 01 02, the same bytes as the cell before it.
    const Effect effect{300, {1, 2}, {-1, 1}, 5, 16384, 3, 0, true, std::nullopt};
    Effect moving = effect;
    moving.to = std::pair{Pos{4, 5}, std::pair<std::int16_t, std::int16_t>{-2, 2}};
    grid::Grid empty;
    empty.size = 2;
    // Each layer is written with its own count, whatever size says. After the size, 01 05 00 02 06
    // 07 00 00 00 is six layers, of which the first and the third hold entries.
    grid::Grid ragged;
    ragged.size = 1;
    ragged.height = {5};
    ragged.object = {6, 7};
    check_goldens({
        compact_golden("effect", effect, "ac 02 01 02 01 02 05 80 80 01 03 00 01 00"),
        compact_golden("effect moving", moving, "ac 02 01 02 01 02 05 80 80 01 03 00 01 01 04 05 03 04"),
        compact_golden("angel", Angel{{1, 2}, 3, 300, 7}, "01 02 03 ac 02 07"),
        compact_golden("message", Message{1, 2465, {3, 4}, 128}, "01 a1 13 03 04 80 01"),
        compact_golden("share", Share{1, 2, 3, 70000}, "01 02 03 f0 a2 04"),
        compact_golden("empty grid", empty, "02 00 00 00 00 00 00"),
        // The lengths are taken as they come; the world's load checks judge them.
        compact_golden("ragged grid", ragged, "01 01 05 00 02 06 07 00 00 00"),
    });
    EXPECT_EQ(compact::from_bytes<Effect>(hex("00 00 00 01 02 00 00 00 00 00 00"))->offset,
              (std::pair<std::int16_t, std::int16_t>{-1, 1}));
    check_errors({
        compact_err<Effect>("effect without its to tag", "ac 02 01 02 01 02 05 80 80 01 03 00 01", END),
        compact_err<Effect>("effect once 2", "ac 02 01 02 01 02 05 80 80 01 03 00 02 00", BAD_BOOL),
        compact_err<Effect>("effect to tag 2", "ac 02 01 02 01 02 05 80 80 01 03 00 01 02", BAD_OPTION),
        compact_err<Message>("message text of four bytes", "01 80 80 80 01 03 04 00", BAD_VARINT),
        compact_err<grid::Grid>("grid layer cut short", "02 04 01 02 03", END),
    });
}

TEST(CompactVeskers, TupleListsWithACell) {
    const Pos p{128, 5};
    // With 128 the first coordinate takes two bytes and the second one, so swapped coordinates
    // would show in the text.
    const std::string P = "80 01 05";
    // The (Pos, u64) list holds the same cell twice, and both entries stay, in order. Byte-wide
    // members are raw: 200 is c8 here, where a wider type would give c8 01.
    check_goldens({
        compact_golden("(u8, Pos)", std::vector<std::pair<std::uint8_t, Pos>>{{7, p}}, "01 07 " + P),
        compact_golden("(Pos, u16)", std::vector<std::pair<Pos, std::uint16_t>>{{p, 300}},
                       "01 " + P + " ac 02"),
        compact_golden("(Pos, u64)", std::vector<std::pair<Pos, std::uint64_t>>{{p, 1}, {p, 2}},
                       "02 " + P + " 01 " + P + " 02"),
        compact_golden("(u8, Pos, u64)",
                       std::vector<std::tuple<std::uint8_t, Pos, std::uint64_t>>{{255, p, 300}},
                       "01 ff " + P + " ac 02"),
        compact_golden("(u32, Pos)", std::vector<std::pair<std::uint32_t, Pos>>{{70000, p}},
                       "01 f0 a2 04 " + P),
        compact_golden("(u16, Pos)", std::vector<std::pair<std::uint16_t, Pos>>{{65535, p}},
                       "01 ff ff 03 " + P),
        compact_golden("(u64, Pos, u8)",
                       std::vector<std::tuple<std::uint64_t, Pos, std::uint8_t>>{{128, p, 200}},
                       "01 80 01 " + P + " c8"),
        compact_golden("(u64, Pos, u8, u8)",
                       std::vector<std::tuple<std::uint64_t, Pos, std::uint8_t, std::uint8_t>>{{0, p, 1, 2}},
                       "01 00 " + P + " 01 02"),
    });
    // The first input has its count and a whole first coordinate, 80 01, but no second. In the
    // other, nine bytes already carry 63 bits, so the tenth can add only one more and 02 goes
    // over.
    check_errors({
        compact_err<std::vector<std::pair<Pos, std::uint16_t>>>("(Pos, u16) cut in the cell", "01 80 01",
                                                                END),
        compact_err<std::vector<std::tuple<std::uint64_t, Pos, std::uint8_t>>>(
            "u64 with a tenth byte 2", "01 ff ff ff ff ff ff ff ff ff 02", BAD_VARINT),
    });
}

// Effect takes part only in the round trips; damage runs on the vesker, which nests a task and a
// job, and on the task by itself.
TEST(CompactVeskers, RandomRoundTripsAndDamage) {
    round_trips<Vesker, with_compact>(11401, 20);
    round_trips<Task, with_compact>(11501, 60);
    round_trips<Effect, with_compact>(11402, 20);
    damaged_inputs<Vesker, with_compact>(11411);
    damaged_inputs<Task, with_compact>(11511);
}

}  // namespace

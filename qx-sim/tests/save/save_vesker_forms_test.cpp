// The saved forms of the vesker record: exact bytes in both writer modes, array lengths and map forms, the
// list's reservation, random round trips of tasks and veskers, damaged input, and the world's check of the
// vesker table's order.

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

// ---- veskers ----

// A vesker with every optional present and the three late fields away from their defaults.
Vesker full_vesker() {
    // The values straddle msgpack's size steps, so the golden bytes show several integer widths.
    // `stuck` is not set here, so its default is pinned too, as `00`.
    Vesker v;
    // 70000 is 0x11170, too wide for 16 bits, so it is written as `ce 00 01 11 70`.
    v.id = 70000;
    v.kind = 3;
    v.player = 1;
    // 10 fits the one-byte form `0a`, while 300 needs a marker and two bytes, `cd 01 2c`.
    v.pos = {10, 300};
    v.dir = Dir::West;
    v.path = {{11, 300}};
    v.progress = 2;
    // 128 is the first value past the one-byte positive integers, so it takes a marker: `cc 80`.
    // 127 would be a single byte.
    v.step_len = 128;
    v.steps = 9;
    v.wait = 1;
    v.idle = 5;
    v.idle_limit = 65535;
    v.evading = true;
    v.task = task::Dig{5, {10, 300}};
    v.carrying = 4;
    v.visible = false;
    v.anim = 200;
    v.anim_ticks = 7;
    v.anim_hold = true;
    // The job is present but its own target is not, so a nil `c0` also appears inside a nested
    // record.
    v.job = JobRun{1, 2, 3, {4, 5}, std::nullopt, true, false};
    v.hurt = 6;
    v.effects = {1, 0, 0, 0, UINT64_MAX};
    v.heals_used = 1;
    // 2^32 is the smallest value that does not fit in 32 bits, which forces the nine-byte `cf`
    // form.
    v.heal_at = 4294967296;
    v.camouflaged = true;
    v.next_check = 12;
    v.home = Pos{7, 8};
    v.last_sign = 2;
    v.spent = 3;
    v.order_at = Pos{1, 1};
    v.group = 4;
    v.group_next = 5;
    v.group_last = Pos{2, 2};
    v.route = Route{{{3, 4}}, 0, 1, true};
    v.walk_only = true;
    return v;
}

// The same with every optional absent and the late fields at their defaults.
Vesker bare_vesker() {
    // Starting from the full vesker keeps the required fields equal in both, so a map of the full
    // one with the optional and defaulted keys removed must read back as this one.
    Vesker v = full_vesker();
    v.carrying.reset();
    v.anim.reset();
    v.anim_hold = false;
    v.job.reset();
    v.home.reset();
    v.order_at.reset();
    v.group_last.reset();
    v.route.reset();
    v.walk_only = false;
    return v;
}

// 36 fields are more than the 15 a one-byte map or array header can count, hence `de 00 24` and
// `dc 00 24`. Array mode drops the field names of nested records as well, but the direction stays
// a string and the task stays a one-entry map keyed by its variant name.
TEST(VeskerForms, WrittenBytes) {
    check_goldens({
        golden(
            "full vesker", full_vesker(), Mode::map,
            "de 00 24 'id ce 00 01 11 70 'kind 03 'player 01 'pos 82 'x 0a 'y cd 01 2c 'dir 'West "
            "'path 91 82 'x 0b 'y cd 01 2c 'progress 02 'step_len cc 80 'steps 09 'wait 01 'stuck 00 "
            "'idle 05 'idle_limit cd ff ff 'evading c3 'task 81 'Dig 82 'site 05 'cell 82 'x 0a 'y cd 01 2c "
            "'carrying 04 'visible c2 'anim cc c8 'anim_ticks 07 'anim_hold c3 'job 87 'program 01 'step 02 "
            "'timer 03 'anchor 82 'x 04 'y 05 'target c0 'on_ways c3 'reverse c2 'hurt 06 "
            "'effects 95 01 00 00 00 cf ff ff ff ff ff ff ff ff 'heals_used 01 "
            "'heal_at cf 00 00 00 01 00 00 00 00 'camouflaged c3 'next_check 0c 'home 82 'x 07 'y 08 "
            "'last_sign 02 'spent 03 'order_at 82 'x 01 'y 01 'group 04 'group_next 05 "
            "'group_last 82 'x 02 'y 02 'route 84 'points 91 82 'x 03 'y 04 'at 00 'restart 01 'once c3 "
            "'walk_only c3"),
        golden("full vesker", full_vesker(), Mode::array,
               "dc 00 24 ce 00 01 11 70 03 01 92 0a cd 01 2c 'West 91 92 0b cd 01 2c 02 cc 80 09 01 00 05 "
               "cd ff ff c3 81 'Dig 92 05 92 0a cd 01 2c 04 c2 cc c8 07 c3 97 01 02 03 92 04 05 c0 c3 c2 06 "
               "95 01 00 00 00 cf ff ff ff ff ff ff ff ff 01 cf 00 00 00 01 00 00 00 00 c3 0c 92 07 08 02 03 "
               "92 01 01 04 05 92 02 02 94 91 92 03 04 00 01 c3 c3"),
    });
    // An idle vesker's task entry is the key and the bare name, in map form ten bytes.
    Vesker idle = bare_vesker();
    idle.task = Task{};
    const std::string map = to_hex(bytes_of(idle, true));
    // The pattern goes through `hex` and back through `to_hex` so that it is spelled like the text
    // searched, with quoted names expanded to their bytes. The absent `carrying` after it ties the
    // match to the task's place.
    EXPECT_NE(map.find(to_hex(hex("a4 74 61 73 6b a4 49 64 6c 65 'carrying c0"))), std::string::npos) << map;
    const std::string array = to_hex(bytes_of(idle, false));
    // Without keys the neighbours mark the place: `c3` is `evading`, `c0` the absent `carrying`
    // and `c2` the false `visible`.
    EXPECT_NE(array.find(to_hex(hex("c3 a4 49 64 6c 65 c0 c2"))), std::string::npos) << array;
    // List headers: a fixarray up to 15 records, then an array 16.
    EXPECT_TRUE(bytes_of(std::vector<Vesker>(15), true).front() == 0x9f);
    // Eight characters are three bytes with their spaces: the marker and the count 0x0010, which
    // is 16.
    EXPECT_EQ(to_hex(bytes_of(std::vector<Vesker>(16), true)).substr(0, 8), "dc 00 10");
}

// The written value of each field, in declared order, keyed by name.
std::vector<std::pair<std::string, Bytes>> entries_of(const Vesker& v) {
    // Values are encoded in map mode, so when `array_of` joins them the outer record is an array
    // while the records inside it are still maps. The reader has to accept that mixture.
    std::vector<std::pair<std::string, Bytes>> out;
    qx::codec::for_each_field(
        v, [&](std::string_view name, const auto& value) { out.emplace_back(name, bytes_of(value, true)); });
    return out;
}

using Entries = std::vector<std::pair<std::string, Bytes>>;

// Builds the map by hand, in the order given and with repeated keys kept, so tests can form input
// the writer would not produce. The count goes into one byte, so a list may hold at most 255
// entries.
Bytes map_of(const Entries& entries) {
    Bytes out = {0xde, 0x00, static_cast<std::uint8_t>(entries.size())};
    for (const auto& [key, value] : entries) {
        // A key starting with `#` is raw hex for the key's bytes, so `#05` becomes the integer key
        // 5. Other keys become strings: `hurt` becomes `a4 68 75 72 74`.
        const Bytes k = key.starts_with('#') ? hex(key.substr(1)) : hex("'" + key);
        out.insert(out.end(), k.begin(), k.end());
        out.insert(out.end(), value.begin(), value.end());
    }
    return out;
}

// The first `n` values (past the 36 fields: nils) as an array.
Bytes array_of(const Entries& entries, std::size_t n) {
    // As in `map_of`, the count must fit one byte. The header states `n` even when there are fewer
    // entries than that.
    Bytes out = {0xdc, 0x00, static_cast<std::uint8_t>(n)};
    for (std::size_t i = 0; i < n; ++i) {
        // Positions past the last entry are filled with nil, so the declared length and the
        // content agree and a refusal is about the length alone.
        if (i < entries.size()) {
            out.insert(out.end(), entries[i].second.begin(), entries[i].second.end());
        } else {
            out.push_back(0xc0);
        }
    }
    return out;
}

// Works on its own copy and leaves the order of the other entries unchanged. A name that matches
// no entry is ignored without complaint.
Entries without(Entries entries, std::initializer_list<std::string_view> names) {
    std::erase_if(entries, [&](const auto& e) { return std::ranges::find(names, e.first) != names.end(); });
    return entries;
}

// Success also yields a text, so one table can hold refused input and accepted edge values side by
// side.
std::string read_error(const Bytes& in) {
    auto r = mp::from_bytes<Vesker>(in);
    return r ? "(no error)" : r.error().to_string();
}

TEST(VeskerForms, ArrayLengths) {
    const Entries all = entries_of(full_vesker());
    // The cases below and the fixed positions in `MapForms` count on these 36 fields in this
    // order. A field added to the record shifts them, and this check stops the test first.
    ASSERT_EQ(all.size(), 36u);
    Vesker no_walk_only = full_vesker();
    no_walk_only.walk_only = false;
    Vesker no_route = no_walk_only;
    no_route.route.reset();
    // An empty `want` marks a length that must be refused with `error`. Of the last three fields,
    // `walk_only` (35) and `route` (34) may be cut off, but `group_last` (33) may not: being
    // optional is not enough in an array, although a map may leave its key out.
    const struct {
        std::size_t n;
        std::optional<Vesker> want;
        std::string error;
    } cases[] = {
        {36, full_vesker(), ""},
        {35, no_walk_only, ""},
        {34, no_route, ""},
        {33, {}, "invalid length 33, expected struct Vesker with 36 elements"},
        {21, {}, "invalid length 21, expected struct Vesker with 36 elements"},
        // `anim_hold` (19) takes its default; `job` (20) is the first missing field without one.
        {19, {}, "invalid length 20, expected struct Vesker with 36 elements"},
        {18, {}, "invalid length 18, expected struct Vesker with 36 elements"},
        {0, {}, "invalid length 0, expected struct Vesker with 36 elements"},
        {37, {}, "array had incorrect length, expected 36"},
    };
    for (const auto& c : cases) {
        auto r = mp::from_bytes<Vesker>(array_of(all, c.n));
        if (c.want) {
            // The assertion leaves the test on failure, so `*r` below is not reached without a
            // value.
            ASSERT_TRUE(r) << c.n << ": " << r.error().to_string();
            EXPECT_TRUE(*r == *c.want) << c.n;
        } else {
            ASSERT_FALSE(r) << c.n;
            EXPECT_EQ(r.error().to_string(), c.error) << c.n;
        }
    }
}

TEST(VeskerForms, MapForms) {
    const Entries all = entries_of(full_vesker());
    // Gives a text instead of a bool so that a failed check prints the reader's error, and tells a
    // refusal from a wrong value.
    const auto reads = [](const Bytes& in, const Vesker& want) {
        auto r = mp::from_bytes<Vesker>(in);
        return r ? (*r == want ? std::string("equal") : std::string("different")) : r.error().to_string();
    };
    // Absent optionals and defaulted fields.
    EXPECT_EQ(reads(map_of(without(all, {"anim_hold", "walk_only", "route", "job", "carrying", "anim", "home",
                                         "order_at", "group_last"})),
                    bare_vesker()),
              "equal");
    // Other order, map 32, keys as indices.
    Entries reversed(all.rbegin(), all.rend());
    EXPECT_EQ(reads(map_of(reversed), full_vesker()), "equal");
    // The three-byte map 16 header is swapped for a map 32 header with the same count, 0x24 or 36.
    // The entries behind it stay as they were.
    Bytes map32 = map_of(all);
    map32.erase(map32.begin(), map32.begin() + 3);
    map32.insert(map32.begin(), {0xdf, 0x00, 0x00, 0x00, 0x24});
    EXPECT_EQ(reads(map32, full_vesker()), "equal");
    Entries by_index = all;
    // Indices 0 to 35 become `#00` to `#23`, each a single byte since all are below 128.
    for (std::size_t i = 0; i < by_index.size(); ++i)
        by_index[i].first = fmt::format("#{:02x}", i);
    EXPECT_EQ(reads(map_of(by_index), full_vesker()), "equal");
    // Unknown keys are skipped: a name in other case, the index 36, a wide index whose low bits are 0.
    Entries extra = all;
    // The last entry is `walk_only`. Under the changed name it no longer sets the field, so the
    // expected vesker has the default false although the value sent is true.
    extra.back().first = "Walk_only";
    extra.emplace_back("#24", hex("c3"));
    // This key is 2^32. Cut to 32 bits it would be index 0 and count as a second `id`, so the
    // reader must compare the whole number.
    extra.emplace_back("#cf 00 00 00 01 00 00 00 00", hex("c3"));
    Vesker no_walk_only = full_vesker();
    no_walk_only.walk_only = false;
    EXPECT_EQ(reads(map_of(extra), no_walk_only), "equal");

    Entries twice = all;
    // Position 15 is right behind the first `task` (14). The value `c1` is a marker msgpack never
    // uses, so the duplicate error shows that the key is refused before its value is read.
    twice.insert(twice.begin() + 15, {"task", hex("c1")});
    Entries signed_key = all;
    // `d0 05` is the number 5 in signed form. As a field index it is refused, though the same
    // number as `05` is accepted.
    signed_key.emplace_back("#d0 05", hex("00"));
    Entries big_id = all;
    big_id[0].second = hex("cf 00 00 00 01 00 00 00 00");
    // The largest u32 is the accepted neighbour of the refused 2^32 above.
    Entries top_id = all;
    top_id[0].second = hex("ce ff ff ff ff");
    Entries big_kind = all;
    big_kind[1].second = hex("cd 01 00");
    const auto effects = [&](std::string_view value) {
        Entries e = all;
        // `effects` is field 22 in declared order. The change is made on a copy, so `all` stays
        // whole for the next call.
        e[22].second = hex(value);
        return map_of(e);
    };
    // When several fields are missing, the first in declared order is named. A bin is read as a
    // sequence of integers: three bytes fill `id`, `kind` and `player` before the length fails,
    // and a fourth meets `pos`, which cannot be an integer.
    const struct {
        std::string what;
        Bytes in;
        std::string text;
    } cases[] = {
        {"no hurt", map_of(without(all, {"hurt"})), "missing field `hurt`"},
        {"no id, no task", map_of(without(all, {"id", "task"})), "missing field `id`"},
        {"empty", hex("80"), "missing field `id`"},
        {"task twice, the second invalid", map_of(twice), "duplicate field `task`"},
        {"signed key", map_of(signed_key), "invalid type: integer `5`, expected field identifier"},
        {"id 2^32", map_of(big_id), "invalid value: integer `4294967296`, expected u32"},
        {"id 2^32 - 1", map_of(top_id), "(no error)"},
        {"kind 256", map_of(big_kind), "invalid value: integer `256`, expected u8"},
        {"effects of 4", effects("94 01 02 03 04"), "invalid length 4, expected an array of length 5"},
        {"effects of 6", effects("96 01 02 03 04 05 06"), "array had incorrect length, expected 5"},
        {"effects as a bin of 6", effects("c4 06 01 02 03 04 05 06"), "(no error)"},
        {"bin of 3", hex("c4 03 01 02 03"), "invalid length 3, expected struct Vesker with 36 elements"},
        {"bin of 4", hex("c4 04 01 02 03 04"), "invalid type: integer `4`, expected struct Pos"},
        {"string", hex("a1 61"), "invalid type: string \"a\", expected struct Vesker"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(read_error(c.in), c.text) << c.what;
    // An array of six is refused, but a bin of six is accepted: the first five bytes fill the
    // field and the sixth is dropped.
    EXPECT_EQ(mp::from_bytes<Vesker>(effects("c4 06 01 02 03 04 05 06"))->effects,
              (std::array<std::uint64_t, 5>{1, 2, 3, 4, 5}));
}

TEST(VeskerForms, Lists) {
    check_errors({
        err<std::vector<Vesker>>("empty array", "90", "(no error)"),
        err<std::vector<Vesker>>("empty bin", "c4 00", "(no error)"),
        err<std::vector<Vesker>>("bin", "c4 01 05", "invalid type: integer `5`, expected struct Vesker"),
        err<std::vector<Vesker>>("map", "80", "invalid type: map, expected a sequence"),
    });
    // A declared count of 2^32 - 1 reserves no more than the shared allowance before the records arrive,
    // even with more than a megabyte of input behind the first record.
    Bytes in = hex("dd ff ff ff ff");
    const Bytes one = bytes_of(full_vesker(), true);
    in.insert(in.end(), one.begin(), one.end());
    // The padding is nil bytes, so the second record fails at once, while the input left behind
    // the first is large enough not to limit a reservation by itself.
    in.resize(in.size() + (std::size_t{1} << 20), 0xc0);
    mp::Reader r(in);
    std::vector<Vesker> list;
    // Reading into a list owned by the test keeps what was decoded before the failure, so its
    // first record and its capacity can be inspected afterwards.
    EXPECT_FALSE(mp::read_value(r, list));
    EXPECT_EQ(r.error().to_string(), "invalid type: unit value, expected struct Vesker");
    EXPECT_TRUE(list.front() == full_vesker());
    // The bound is on memory, not on records: capacity times the record size may not pass 2^20
    // bytes.
    EXPECT_LE(list.capacity() * sizeof(Vesker), std::size_t{1} << 20);
}

// ---- round trips and damaged input ----

// One vesker per task variant, with a random task of that variant.
std::vector<Vesker> veskers_with_every_task(std::uint64_t seed) {
    // One generator serves all the tasks in turn, so each random task depends on the draws made
    // before it.
    qx::testkit::TestRng rng(seed);
    std::vector<Vesker> out;
    for (std::size_t i = 0; i < qx::codec::variant_count<Task>(); ++i) {
        // Alternating the two bases puts tasks next to both present and absent optional fields.
        Vesker v = i % 2 == 0 ? full_vesker() : bare_vesker();
        // Ids run upward from 1, so no two veskers in the list share one.
        v.id = static_cast<std::uint32_t>(i + 1);
        qx::codec::emplace_variant(v.task, i,
                                   [&](auto& alternative) { qx::testkit::random_fill(alternative, rng); });
        out.push_back(std::move(v));
    }
    return out;
}

TEST(TaskForms, RandomRoundTrips) {
    round_trips<Task>(381, 600);
}

TEST(VeskerForms, RandomRoundTrips) {
    round_trips<Vesker>(382, 200);
    round_trips<std::vector<Vesker>>(383, 10);
    // Random veskers may miss a task variant, so this list adds one of each.
    const std::vector<Vesker> every = veskers_with_every_task(384);
    for (const bool map : {true, false}) {
        const Bytes once = bytes_of(every, map);
        auto back = mp::from_bytes<std::vector<Vesker>>(once);
        ASSERT_TRUE(back) << back.error().to_string();
        EXPECT_TRUE(*back == every);
        // Writing the value read must give the same bytes again, which also catches a difference
        // that comparing the values would not show.
        EXPECT_EQ(bytes_of(*back, map), once);
    }
}

TEST(VeskerForms, DamagedListsFailCleanly) {
    // Every task variant, in three lists of nine, as the sweeps cost the square of a list's size.
    const std::vector<Vesker> every = veskers_with_every_task(385);
    // The slices are 0 to 8, 9 to 17 and 18 to 26. The end is always `part + 9`, so the number of
    // task variants has to be a multiple of nine.
    for (std::size_t part = 0; part < every.size(); part += 9) {
        for (const bool map : {true, false}) {
            const std::vector<Vesker> list(every.begin() + static_cast<std::ptrdiff_t>(part),
                                           every.begin() + static_cast<std::ptrdiff_t>(part + 9));
            const Bytes whole = bytes_of(list, map);
            // The list header states the count up front, so a cut anywhere leaves less than was
            // promised and must fail. The two accepted kinds both stand for input that ended too
            // early, at a marker or in the data behind one.
            qx::testkit::for_each_truncation(whole, [&](std::span<const std::uint8_t> cut) {
                auto r = mp::from_bytes<std::vector<Vesker>>(cut);
                // A failure here leaves only the lambda, so the sweep goes on to the next cut.
                ASSERT_FALSE(r) << cut.size();
                EXPECT_TRUE(r.error().kind == mp::Error::Kind::marker_read ||
                            r.error().kind == mp::Error::Kind::data_read)
                    << r.error().to_string();
            });
            qx::testkit::for_each_byte_flip(whole, [&](std::span<const std::uint8_t> flipped) {
                auto r = mp::from_bytes<std::vector<Vesker>>(flipped);
                // A flipped byte may still form a valid list, for example with another number in
                // it. Then the result must be writable, and otherwise the error must carry a text.
                if (r) {
                    EXPECT_TRUE(mp::to_bytes(*r));
                } else {
                    EXPECT_FALSE(r.error().text.empty());
                }
            });
        }
    }
}

// ---- the world's vesker table ----

TEST(VeskerForms, WorldRefusesVeskersOutOfOrder) {
    // The world looks veskers up by binary search over their ids, so a table out of order cannot load.
    World w = qx::testkit::random_world({.veskers = 2}, 386);
    const qx::data::rules::Rules tables;
    // The untouched world has to load first, so that the refusal below can only come from the
    // swapped ids.
    const auto in_order = World::from_bytes(*w.to_bytes(), tables);
    ASSERT_TRUE(in_order) << in_order.error().to_string();
    // Only the ids trade places, so the records stay valid one by one and just their order is
    // wrong. With ids 1 and 2 the table then holds 2 and 1, and the error says that 1 follows 2.
    std::swap(w.veskers[0].id, w.veskers[1].id);
    const auto r = World::from_bytes(*w.to_bytes(), tables);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), fmt::format("decoding: `veskers` not ascending by id: {} follows {}",
                                                 w.veskers[1].id, w.veskers[0].id));
}

}  // namespace

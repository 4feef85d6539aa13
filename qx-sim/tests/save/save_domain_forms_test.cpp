// The saved forms of the records whose fields may be absent when read: fliers, wild animals, the computer
// players' specialists and squads, and dark temples. Which field may be left out of the map form, which of
// the array form's end, and the exact errors when one that may not is missing.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "qx/codec/msgpack.hpp"
#include "qx/sim/ai/ai_record.hpp"
#include "qx/sim/core/domain_record.hpp"
#include "qx/sim/dark/dark_record.hpp"
#include "qx/sim/nature/fliers_record.hpp"
#include "save/save_forms_support.hpp"
#include "save/save_world_support.hpp"

namespace {

using namespace qx::sim;
using namespace save_forms;

// ---- Fliers: `coast` may be absent, from the map and from the array's end ----

TEST(FliersForms, CoastMayBeLeftOut) {
    // The goldens fix what the writer puts out: all three entries, even when coast is empty
    // (`'coast 90`). So leaving it out is something only the reader accepts.
    check_goldens({
        golden("no fliers, rng 12345, coast {3, 17}", Fliers{{}, 12345, {3, 17}}, Mode::map,
               "83 'list 90 'rng cd 30 39 'coast 92 03 11"),
        golden("no fliers, rng 0, no coast", Fliers{{}, 0, {}}, Mode::map, "83 'list 90 'rng 00 'coast 90"),
    });
    const Fliers seven{{}, 7, {}};
    reads_as(hex("82 'list 90 'rng 07"), seven, "a map of list and rng");
    reads_as(hex("92 90 07"), seven, "an array of list and rng");
    // Integer keys count the fields from 0, and entries may come in either order: here 01 is rng
    // with 7 and 00 is the empty list.
    reads_as(hex("82 01 07 00 90"), seven, "index keys");
    // The bytes hold 17, 3, 3 and the result is {3, 17}: coast comes back sorted and with
    // duplicates merged.
    reads_as(hex("83 'list 90 'rng 07 'coast 93 11 03 03"), Fliers{{}, 7, {3, 17}}, "coast in any order");
    // An array may be one short of three, since only the last field has a default; with one
    // element rng is missing as well. Too few and too many elements fail with different texts.
    check_errors({
        err<Fliers>("a map without rng", "82 'list 90 'coast 90", "missing field `rng`"),
        err<Fliers>("a map without list", "81 'rng 07", "missing field `list`"),
        err<Fliers>("an array of one", "91 90", "invalid length 1, expected struct Fliers with 3 elements"),
        err<Fliers>("an array of four", "94 90 07 90 00", "array had incorrect length, expected 3"),
        err<Fliers>("coast twice", "84 'list 90 'rng 07 'coast 90 'coast 90", "duplicate field `coast`"),
    });
}

// ---- Animal: `next` may be absent from the map only; `flee`, `flee_dir` and `look` from either ----

Animal fleeing_animal() {
    // The four fields that may be absent all get values other than their defaults here. Otherwise
    // a read that ignored or wrongly cleared one of them would still compare equal.
    Animal a;
    a.id = 300;
    a.kind = 2;
    a.pos = {10, 20};
    a.home = {11, 21};
    a.dir = Dir::West;
    a.next = Pos{10, 21};
    a.progress = 4;
    a.steps = 70000;
    a.wait = 6;
    a.state = animal_state::Dead{300};
    a.flee = 3;
    a.flee_dir = Dir::East;
    a.look = 1;
    return a;
}

// The animal with the last `n` defaulted fields at their defaults.
Animal without_last(std::size_t n) {
    // The steps add up from the end of the record: n = 2 clears look and flee_dir but keeps flee
    // at 3. The order must follow the array form, where only a tail can be missing.
    Animal a = fleeing_animal();
    if (n >= 1) a.look = 0;
    if (n >= 2) a.flee_dir.reset();
    if (n >= 3) a.flee = 0;
    return a;
}

TEST(AnimalForms, DefaultedFieldsMayBeLeftOut) {
    const Animal a = fleeing_animal();
    const Entries all(bytes_of(a, true));
    ASSERT_EQ(all.size(), 13u);
    // next needs its own reset because it lies before the required fields at the end of the
    // record, so without_last doesn't touch it.
    Animal bare = without_last(3);
    bare.next.reset();
    reads_as(Entries(all).drop("next").drop("flee").drop("flee_dir").drop("look").map(), bare,
             "a map of the nine required keys");
    // A map can have gaps: flee is gone while flee_dir, which follows it, stays East. No shortened
    // array can express that.
    reads_as(
        Entries(all).drop("flee").drop("look").map(),
        [&] {
            Animal x = a;
            x.flee = 0;
            x.look = 0;
            return x;
        }(),
        "a map without flee and look");
    // An array of 10 lacks the last three fields and must equal without_last(3), with next still
    // set; 13 lacks none and gives the animal unchanged.
    for (const std::size_t n : {10u, 11u, 12u, 13u})
        reads_as(all.array(n), without_last(13 - n), "an array of " + std::to_string(n));
    // Nine elements end before a field without a default, so the length is refused. When wait and
    // state are both gone, the error names only wait.
    check_errors({
        err<Animal>("an array of nine", to_hex(all.array(9)),
                    "invalid length 9, expected struct Animal with 13 elements"),
        err<Animal>("an array of fourteen", to_hex(all.array(14)), "array had incorrect length, expected 13"),
        map_err<Animal>("a map without state", Entries(all).drop("state"), "missing field `state`"),
        map_err<Animal>("a map without wait and state", Entries(all).drop("state").drop("wait"),
                        "missing field `wait`"),
    });
}

// ---- SpecialistAi: `target` may be absent from the map, never from the array ----

TEST(SpecialistAiForms, TargetMayBeAbsentFromTheMapOnly) {
    const SpecialistAi seven{100, {{7, 0}}, std::nullopt};
    check_goldens({
        golden("one geologist without order, no target", seven, Mode::map,
               "83 'next 64 'geologists 91 92 07 00 'target c0"),
        golden("one geologist without order, no target", seven, Mode::array, "93 64 91 92 07 00 c0"),
    });
    // The absent key gives the same value as the written nil (c0) in the golden above.
    reads_as(hex("82 'next 64 'geologists 91 92 07 00"), seven, "a map without target");
    reads_as(hex("83 'next 64 'geologists 90 'target 92 82 'x 03 'y 04 cd 05 78"),
             SpecialistAi{100, {}, std::pair{Pos{3, 4}, std::uint64_t{1400}}}, "a map with a target");
    // The array of two lacks nothing but target and still fails. Unlike coast of Fliers, target
    // needs its nil as a placeholder there.
    check_errors({
        err<SpecialistAi>("an array of two", "92 64 90",
                          "invalid length 2, expected struct SpecialistAi with 3 elements"),
        err<SpecialistAi>("a map without geologists", "82 'next 64 'target c0", "missing field `geologists`"),
    });
}

// ---- Squad and Temple: their optional fields may be absent from the map ----

TEST(OptionalFieldForms, SquadAndTempleMapsWithoutThem) {
    Squad squad;
    squad.kind = SquadKind::Suicide;
    squad.members = {4, 5};
    squad.goal = 9;
    squad.since = 300;
    squad.target = std::pair{std::uint32_t{12}, std::uint64_t{400}};
    squad.priests = {6};
    squad.next_cast = 500;
    const Entries squad_entries(bytes_of(squad, true));
    Squad aimless = squad;
    aimless.goal.reset();
    aimless.target.reset();
    reads_as(Entries(squad_entries).drop("goal").drop("target").map(), aimless,
             "a squad without goal, target");

    const Temple temple{{0, 2, 0, 0, 100, 0}, 3, std::nullopt, 0};
    // The golden has DarkHouse's one-entry map around the temple; the reads below take the inner
    // map alone, as a bare Temple.
    check_goldens({golden("a temple, no farmer yet", DarkHouse{dark_house::Temple{temple}}, Mode::map,
                          "81 'Temple 84 'orders 96 00 02 00 00 64 00 'cursor 03 'last_farmer c0 'wake 00")});
    reads_as(hex("83 'orders 96 00 02 00 00 64 00 'cursor 03 'wake 00"), temple,
             "a temple without last_farmer");
    // Zero must not be taken for absence: 00 gives an optional holding 0, c0 an empty one.
    Temple farmer = temple;
    farmer.last_farmer = 0;
    reads_as(hex("84 'orders 96 00 02 00 00 64 00 'cursor 03 'last_farmer 00 'wake 00"), farmer,
             "last_farmer 0 is a farmer at tick 0");
    // Only wake is missing from this array, and it has no default; last_farmer is there as nil.
    check_errors({
        err<Temple>("an array of three", "93 96 00 00 00 00 00 00 03 c0",
                    "invalid length 3, expected struct Temple with 4 elements"),
        map_err<Squad>("a squad without since", Entries(squad_entries).drop("since"),
                       "missing field `since`"),
    });
}

}  // namespace

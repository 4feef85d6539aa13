// The command table's rows of the commands on units and on vehicles: compiled apart from the table's
// other rows, which keeps each source small.

#include "core/apply_fixture.hpp"

#include <gtest/gtest.h>

namespace qx::sim::testing {

namespace ce = command_error;

// Each row builds its units and its command on a new fixture and names the result it wants. The
// commands come from player 0 throughout, and a last argument of 1 to f.unit gives the unit to
// another player.
std::vector<ApplyRow> apply_unit_rows() {
    std::vector<ApplyRow> rows{
        {"CastSpell with spell 8",
         [](ApplyFixture& f) {
             // The replay world sets eight spell costs, for the numbers 0 to 7, so 8 is the first
             // past them. The refusal names the priest, not the spell.
             const std::uint32_t priest = f.unit(PRIEST, {5, 5});
             return std::pair{Command{command::CastSpell{0, priest, 8, {6, 6}}},
                              refused(ce::NotSendable{priest})};
         }},
        {"CastSpell at distance 51 (a range of 60 is clamped to 50)",
         [](ApplyFixture& f) {
             // From (0, 20) to (39, 8) the columns differ by +39 and the rows by -12; with
             // opposite signs these add up to 51, one past the clamped range. The refusal carries
             // the target.
             return std::pair{Command{command::CastSpell{0, f.unit(PRIEST, {0, 20}), 0, {39, 8}}},
                              refused(ce::Unreachable{{39, 8}})};
         }},
        {"CastSpell at distance 50",
         [](ApplyFixture& f) {
             // One column less gives 38 + 12 = 50, so the limit itself is still in range. The
             // check looks at veskers[0] and relies on the priest being the first unit in the
             // world.
             return std::pair{Command{command::CastSpell{0, f.unit(PRIEST, {0, 20}), 0, {38, 8}}}, ok()};
         },
         [](ApplyFixture& f) { EXPECT_TRUE(f.w.veskers[0].task.is<task::Cast>()); }},
        {"CastSpell by an unknown priest",
         [](ApplyFixture&) {
             return std::pair{Command{command::CastSpell{0, UNKNOWN, 0, {6, 6}}},
                              refused(ce::NoSuchVesker{UNKNOWN})};
         }},
        {"CastSpell by another player's priest",
         [](ApplyFixture& f) {
             const std::uint32_t priest = f.unit(PRIEST, {5, 5}, 1);
             // The priest exists, so the refusal is NotSendable and not the NoSuchVesker that an
             // unknown id gets.
             return std::pair{Command{command::CastSpell{0, priest, 0, {6, 6}}},
                              refused(ce::NotSendable{priest})};
         }},
        {"CastSpell off the map",
         [](ApplyFixture& f) {
             return std::pair{Command{command::CastSpell{0, f.unit(PRIEST, {39, 3}), 0, OFF_MAP}},
                              refused(ce::Unreachable{OFF_MAP})};
         }},
        {"Send another player's unit",
         [](ApplyFixture& f) {
             const std::uint32_t u = f.unit(SOLDIER, {5, 5}, 1);
             // Send answers a foreign unit with NoSuchVesker, where CastSpell answers NotSendable
             // for a foreign priest.
             return std::pair{Command{command::Send{0, {u}, {8, 8}, false}}, refused(ce::NoSuchVesker{u})};
         }},
        {"Send off the map",
         [](ApplyFixture& f) {
             return std::pair{Command{command::Send{0, {f.unit(SOLDIER, {5, 5})}, OFF_MAP, false}},
                              refused(ce::Unreachable{OFF_MAP})};
         }},
        {"Waypoint off the map",
         [](ApplyFixture& f) {
             return std::pair{Command{command::Waypoint{0, {f.unit(SOLDIER, {5, 5})}, {}, OFF_MAP}},
                              refused(ce::Unreachable{OFF_MAP})};
         }},
        {"Queue off the map",
         [](ApplyFixture& f) {
             return std::pair{Command{command::Queue{0, {f.unit(SOLDIER, {5, 5})}, {}, OFF_MAP}},
                              refused(ce::Unreachable{OFF_MAP})};
         }},
        {"Hold of unknown units succeeds",
         [](ApplyFixture&) {
             // Ids that match no unit are passed over, so a list of nothing else still succeeds.
             return std::pair{Command{command::Hold{0, {UNKNOWN}}}, ok()};
         }},
        {"Hold of another player's unit",
         [](ApplyFixture& f) {
             const std::uint32_t u = f.unit(SOLDIER, {5, 5}, 1);
             // UNKNOWN comes first in the list, yet the refusal names u: the unknown id is skipped
             // and the foreign unit refuses the command. That unit must still be idle afterwards.
             return std::pair{Command{command::Hold{0, {UNKNOWN, u}}}, refused(ce::NoSuchVesker{u})};
         },
         [](ApplyFixture& f) { EXPECT_EQ(f.w.veskers[0].task, Task{task::Idle{}}); }},
        {"ConvertSpecialists of unknown units succeeds",
         [](ApplyFixture&) {
             return std::pair{Command{command::ConvertSpecialists{0, {UNKNOWN}}}, ok()};
         }},
        {"ConvertSpecialists of another player's unit",
         [](ApplyFixture& f) {
             const std::uint32_t u = f.unit(GARDENER, {5, 5}, 1);
             return std::pair{Command{command::ConvertSpecialists{0, {UNKNOWN, u}}},
                              refused(ce::NoSuchVesker{u})};
         },
         [](ApplyFixture& f) { EXPECT_EQ(f.w.veskers[0].kind, GARDENER); }},
    };
    return rows;
}

// Six rows are written out and six more come from the three cart commands, each tried on an
// unknown and on a foreign cart. A refusal over the vehicle itself is NotSendable with its id, the
// same error that priests get.
std::vector<ApplyRow> apply_vehicle_rows() {
    std::vector<ApplyRow> rows{
        {"SendVehicles off the map touches no vehicle",
         [](ApplyFixture& f) {
             const std::size_t m = put_vehicle(f.w, MACHINE, {5, 5});
             // The route gives the check something to lose, and the command asks for force: a
             // vehicle changed before the target is tested would show up by a cleared route or a
             // set flag.
             f.w.vehicles[m].route = Route{.points = {{5, 5}, {9, 9}}, .at = 1};
             return std::pair{Command{command::SendVehicles{0, {f.w.vehicles[m].id}, OFF_MAP, true}},
                              refused(ce::Unreachable{OFF_MAP})};
         },
         [](ApplyFixture& f) {
             EXPECT_TRUE(f.w.vehicles[0].route.has_value());
             EXPECT_FALSE(f.w.vehicles[0].force);
         }},
        {"SendVehicles of another player's vehicle",
         [](ApplyFixture& f) {
             // put_vehicle returns an index into w.vehicles, not an id, so the id is read through
             // it.
             const std::uint32_t id = f.w.vehicles[put_vehicle(f.w, MACHINE, {5, 5}, 1)].id;
             return std::pair{Command{command::SendVehicles{0, {id}, {9, 9}, false}},
                              refused(ce::NotSendable{id})};
         }},
        {"SendVehicles of nothing",
         [](ApplyFixture&) {
             // With an empty list there is no vehicle to name, so the refusal carries id 0.
             // LoadVehicles below is more lenient and succeeds when it finds none of its vehicles.
             return std::pair{Command{command::SendVehicles{0, {}, {9, 9}, false}},
                              refused(ce::NotSendable{0})};
         }},
        {"LoadVehicles of unknown vehicles succeeds",
         [](ApplyFixture&) {
             return std::pair{Command{command::LoadVehicles{0, {UNKNOWN}}}, ok()};
         }},
        {"Board an unknown ferry",
         [](ApplyFixture&) {
             return std::pair{Command{command::Board{0, {}, UNKNOWN}}, refused(ce::NotSendable{UNKNOWN})};
         }},
        {"UnloadFerry of another player's ferry",
         [](ApplyFixture& f) {
             const std::uint32_t id = f.w.vehicles[put_vehicle(f.w, FERRY, {5, 5}, 1)].id;
             return std::pair{Command{command::UnloadFerry{0, id}}, refused(ce::NotSendable{id})};
         }},
    };
    const std::vector<std::pair<std::string, std::function<Command(std::uint32_t)>>> carts{
        {"ConvertCart",
         [](std::uint32_t id) {
             return command::ConvertCart{0, id};
         }},
        {"FoundRudidiment",
         [](std::uint32_t id) {
             return command::FoundRudidiment{0, id};
         }},
        {"CancelFounding",
         [](std::uint32_t id) {
             return command::CancelFounding{0, id};
         }},
    };
    for (const auto& [name, make] : carts) {
        // make is captured by value because carts is gone once the function returns, while the
        // rows run later.
        rows.push_back({name + " of an unknown cart", [make](ApplyFixture&) {
                            return std::pair{make(UNKNOWN), refused(ce::NotSendable{UNKNOWN})};
                        }});
        rows.push_back({name + " of another player's cart", [make](ApplyFixture& f) {
                            const std::uint32_t id = f.w.vehicles[put_cart(f.w, {5, 5}, 1)].id;
                            return std::pair{make(id), refused(ce::NotSendable{id})};
                        }});
    }
    return rows;
}

}  // namespace qx::sim::testing

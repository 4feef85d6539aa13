/*
 * Tests what World::apply answers to a command and what it leaves behind in the world. A row pairs
 * a name with a builder, which prepares the fixture and returns a command with the result it
 * should give, and an optional check. Two functions here and two from apply_rows.cpp supply the
 * rows, and one test runs them all. Builder, apply and check must run in that order on the same
 * fixture, since the check reads what the first two changed. A second test sends a default command
 * of every variant to two worlds.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/apply_fixture.hpp"
#include "qx/sim/save/codec.hpp"

namespace qx::sim {
namespace {

namespace ce = command_error;
using testing::apply_unit_rows;
using testing::apply_vehicle_rows;
using testing::ApplyRules;
using testing::BUILDER;
using testing::FERRY;
using testing::GARDENER;
using testing::LEADER;
using testing::MACHINE;
using testing::NO_PLAYER;
using testing::ok;
using testing::PRIEST;
using testing::put_cart;
using testing::put_vehicle;
using testing::refused;
using testing::SOLDIER;
using testing::SPADE;
using testing::UNKNOWN;
using Fixture = testing::ApplyFixture;
using Row = testing::ApplyRow;

// ---- the table: one row per variant and refusal ----

std::vector<Row> building_rows() {
    std::vector<Row> rows;
    // Fifteen commands that name a building by id, each as a function from the id to the command.
    // The loop below turns every entry into two rows, so a new command of this kind needs only an
    // entry here.
    const std::vector<std::pair<std::string, std::function<Command(std::uint32_t)>>> owned{
        {"SetSitePriority",
         [](std::uint32_t b) {
             return command::SetSitePriority{0, b, true};
         }},
        {"Demolish",
         [](std::uint32_t b) {
             return command::Demolish{0, b};
         }},
        {"SetStopped",
         [](std::uint32_t b) {
             return command::SetStopped{0, b, true};
         }},
        {"SetStored",
         [](std::uint32_t b) {
             return command::SetStored{0, b, 1, true};
         }},
        {"SetWorkArea",
         [](std::uint32_t b) {
             return command::SetWorkArea{0, b, {5, 5}};
         }},
        {"SetGarrison",
         [](std::uint32_t b) {
             return command::SetGarrison{0, b, true};
         }},
        {"ReleaseSoldier",
         [](std::uint32_t b) {
             return command::ReleaseSoldier{0, b, true};
         }},
        {"ReleasePlace",
         [](std::uint32_t b) {
             return command::ReleasePlace{0, b, true};
         }},
        {"SetTradeTarget",
         [](std::uint32_t b) {
             return command::SetTradeTarget{0, b, 0};
         }},
        {"ChangeTradeAmount",
         [](std::uint32_t b) {
             return command::ChangeTradeAmount{0, b, 1, 5};
         }},
        {"CycleTradeStage",
         [](std::uint32_t b) {
             return command::CycleTradeStage{0, b, 1};
         }},
        {"ChangeVehicleOrder",
         [](std::uint32_t b) {
             return command::ChangeVehicleOrder{0, b, 4, 1};
         }},
        {"CancelVehicle",
         [](std::uint32_t b) {
             return command::CancelVehicle{0, b};
         }},
        {"SetTempleOrder",
         [](std::uint32_t b) {
             return command::SetTempleOrder{0, b, 1, 1};
         }},
        {"BuildManakopter",
         [](std::uint32_t b) {
             return command::BuildManakopter{0, b};
         }},
    };
    for (const auto& [name, make] : owned) {
        // make is captured by value, as owned ends with this function and the rows run after it. A
        // foreign building gets the same NoSuchBuilding as an unknown one, with the id that was
        // sent.
        rows.push_back({name + " on another player's building",
                        [make](Fixture& f) {
                            return std::pair{make(f.theirs), refused(ce::NoSuchBuilding{f.theirs})};
                        },
                        [](Fixture& f) {
                            // The assertion ends the check when a building is gone, before index 1
                            // is read, which matters for Demolish. The flags below matter for
                            // SetSitePriority and SetStopped, whose commands ask for true.
                            ASSERT_EQ(f.w.buildings.size(), 2u);
                            EXPECT_FALSE(f.w.buildings[1].priority || f.w.buildings[1].stopped);
                        }});
        rows.push_back({name + " on an unknown building", [make](Fixture&) {
                            return std::pair{make(UNKNOWN), refused(ce::NoSuchBuilding{UNKNOWN})};
                        }});
    }
    // Target 0 passes on the player's own building, while the loop's row with the same target is
    // refused on a foreign one: ownership still counts.
    rows.push_back({"SetTradeTarget 0 needs no trading building", [](Fixture& f) {
                        return std::pair{Command{command::SetTradeTarget{0, f.mine, 0}}, ok()};
                    }});
    rows.push_back({"SetTradeTarget to itself needs no trading building", [](Fixture& f) {
                        return std::pair{Command{command::SetTradeTarget{0, f.mine, f.mine}}, ok()};
                    }});
    // The building exists, but the answer is NoSuchBuilding with the id of the target, not of the
    // building that was to trade.
    rows.push_back({"SetTradeTarget to a building that does not trade", [](Fixture& f) {
                        return std::pair{Command{command::SetTradeTarget{0, f.mine, f.theirs}},
                                         refused(ce::NoSuchBuilding{f.theirs})};
                    }});
    return rows;
}

std::vector<Row> player_rows() {
    // Makes the builder for a command whose refusal names NO_PLAYER. The command is held by value
    // since the row runs later. It also serves SetTradePartner from player 0, where NO_PLAYER is
    // the partner and not the sender.
    const auto refused_slot = [](Command c) {
        return [c](Fixture&) { return std::pair{c, refused(ce::NoSuchPlayer{NO_PLAYER})}; };
    };
    std::vector<Row> rows{
        {"ChangeProductOrder from no player",
         refused_slot(command::ChangeProductOrder{NO_PLAYER, true, 1, 1})},
        {"SetWeaponAuto from no player", refused_slot(command::SetWeaponAuto{NO_PLAYER, true})},
        {"SaveGame from no player", refused_slot(command::SaveGame{NO_PLAYER})},
        {"SetWeaponRatio from no player", refused_slot(command::SetWeaponRatio{NO_PLAYER, {1, 2, 3, 4}})},
        {"ChangeSoldierOrder from no player", refused_slot(command::ChangeSoldierOrder{NO_PLAYER, 0, 1})},
        {"SetTradePartner from no player", refused_slot(command::SetTradePartner{NO_PLAYER, 0, true})},
        {"SetTradePartner with no partner", refused_slot(command::SetTradePartner{0, NO_PLAYER, true})},
        {"SetTarget from no player",
         [](Fixture&) {
             // BUILDER from NO_PLAYER is answered with NotTrainable, so a caller cannot count on
             // NoSuchPlayer from this command.
             return std::pair{Command{command::SetTarget{NO_PLAYER, BUILDER, train_change::Add{1}}},
                              refused(ce::NotTrainable{BUILDER})};
         }},
        {"SetTarget of a kind that is not trained",
         [](Fixture&) {
             return std::pair{Command{command::SetTarget{0, SOLDIER, train_change::Add{1}}},
                              refused(ce::NotTrainable{SOLDIER})};
         }},
        {"SetDistribution from no player changes nothing",
         [](Fixture&) {
             // This command and SetTransportOrder accept a slot without a player, so their ok does
             // not prove that anything was stored.
             return std::pair{Command{command::SetDistribution{NO_PLAYER, 1, {{2, 3}}}}, ok()};
         }},
        {"SetTransportOrder from no player changes nothing",
         [](Fixture&) {
             return std::pair{Command{command::SetTransportOrder{NO_PLAYER, {1, 2}}}, ok()};
         }},
        {"SetWeaponRatio stores at most 100 each",
         [](Fixture&) {
             // 200 and 101 are cut to 100, while 50 and 0 stay as sent; the command succeeds
             // instead of being refused.
             return std::pair{Command{command::SetWeaponRatio{0, {200, 50, 0, 101}}}, ok()};
         },
         [](Fixture& f) {
             EXPECT_EQ(f.w.players[0].orders.ratio, (std::array<std::uint8_t, 4>{100, 50, 0, 100}));
         }},
        {"SetDistribution with one share per building kind",
         [](Fixture& f) {
             f.rules->add_building(0, 5);
             // The parentheses make one {1, 1} for each building kind. That is 6 after
             // add_building, as the check's six shares show, and exactly as many weights as kinds
             // is still accepted.
             std::vector<std::pair<std::uint8_t, std::uint8_t>> weights(f.rules->building_kinds(), {1, 1});
             return std::pair{Command{command::SetDistribution{0, 1, std::move(weights)}}, ok()};
         },
         [](Fixture& f) { EXPECT_EQ(f.w.players[0].shares.size(), 6u); }},
        {"SetDistribution with more shares than building kinds",
         [](Fixture& f) {
             f.w.players[0].shares = {{1, 2, 3, 0}};
             f.rules->add_building(0, 5);
             // One weight more than there are kinds, so 7 with the same rules as in the row above.
             // The error holds this count, not a building's id, and the share set beforehand must
             // survive.
             const std::size_t n = f.rules->building_kinds() + 1;
             std::vector<std::pair<std::uint8_t, std::uint8_t>> weights(n, {1, 1});
             return std::pair{Command{command::SetDistribution{0, 1, std::move(weights)}},
                              refused(ce::NoSuchBuilding{static_cast<std::uint32_t>(n)})};
         },
         [](Fixture& f) {
             EXPECT_EQ(f.w.players[0].shares, (std::vector<Share>{{1, 2, 3, 0}}));
         }},
        {"SetDistribution with no weights removes the good's shares",
         [](Fixture& f) {
             // A share's first field is the good. Clearing good 1 drops the first and third
             // entries and keeps the one of good 4.
             f.w.players[0].shares = {{1, 2, 3, 0}, {4, 2, 3, 0}, {1, 5, 6, 0}};
             return std::pair{Command{command::SetDistribution{0, 1, {}}}, ok()};
         },
         [](Fixture& f) {
             EXPECT_EQ(f.w.players[0].shares, (std::vector<Share>{{4, 2, 3, 0}}));
         }},
        {"ScriptView from another player",
         [](Fixture&) {
             // A view from player 1 is answered with ok, but the selection stays at its default.
             // In the next row the same view from player 0 arrives.
             return std::pair{
                 Command{command::ScriptView{1, script::ScriptView{{{1, 2}}, {}, 4, -1, std::nullopt}}},
                 ok()};
         },
         [](Fixture& f) { EXPECT_EQ(f.w.script_selection, script::ScriptView{}); }},
        {"ScriptView from the local player",
         [](Fixture&) {
             return std::pair{
                 Command{command::ScriptView{0, script::ScriptView{{{1, 2}}, {}, 4, -1, std::nullopt}}},
                 ok()};
         },
         [](Fixture& f) { EXPECT_EQ(f.w.script_selection.building, std::optional<std::uint8_t>{4}); }},
        {"ScriptEvent from another player",
         [](Fixture&) {
             return std::pair{Command{command::ScriptEvent{1, 7, {1}}}, ok()};
         },
         [](Fixture& f) { EXPECT_TRUE(f.w.script_events.empty()); }},
        {"PlaceBuilding of a kind the race lacks",
         [](Fixture&) {
             return std::pair{Command{command::PlaceBuilding{0, 9, {5, 5}}},
                              refused(ce::Place{place_error::UnknownType{}})};
         }},
    };
    // 0 and 11 lie just outside the valid groups 1 to 10. g is a loop variable, so the lambdas
    // copy it.
    for (const std::uint8_t g : {std::uint8_t{0}, std::uint8_t{11}})
        rows.push_back({"AssignGroup " + std::to_string(g), [g](Fixture& f) {
                            return std::pair{Command{command::AssignGroup{0, g, {f.unit(SOLDIER, {5, 5})}}},
                                             refused(ce::NoSuchGroup{g})};
                        }});
    // Both ends of the valid range. Groups are numbered from 1 but stored from 0, so group 10 is
    // groups[9].
    for (const std::uint8_t g : {std::uint8_t{1}, std::uint8_t{10}})
        rows.push_back(
            {"AssignGroup " + std::to_string(g),
             [g](Fixture& f) {
                 return std::pair{Command{command::AssignGroup{0, g, {f.unit(SOLDIER, {5, 5})}}}, ok()};
             },
             [g](Fixture& f) { EXPECT_EQ(f.w.players[0].groups[g - 1].members.size(), 1u); }});
    return rows;
}

TEST(Apply, EveryArmRefusesOrActsAsItsRuleSays) {
    for (const auto& group : {building_rows(), player_rows(), apply_unit_rows(), apply_vehicle_rows()}) {
        for (const Row& row : group) {
            SCOPED_TRACE(row.name);
            // A new fixture for each row keeps units, shares and rule changes of one row out of
            // the next, and lets a check rely on index 0 for the first unit its row added.
            Fixture f;
            f.w.players[0].mana = 1000;
            const auto [command, want] = row.make(f);
            // apply is called directly, without submit and step, so no tick runs between the
            // command and the check.
            EXPECT_EQ(f.w.apply(command), want);
            if (row.check) row.check(f);
        }
    }
}

// Every variant with default fields, on an empty world and on a populated one: each arm answers, none
// crashes.
TEST(Apply, DefaultCommandsOfEveryVariantAnswer) {
    World empty = testkit::sim_world(8, 2);
    Fixture f;
    // Both worlds are kept from one command to the next, so a later variant meets whatever the
    // earlier ones left.
    const auto check = [&](Command c) {
        SCOPED_TRACE(debug_text(c));
        (void)empty.apply(c);
        (void)f.w.apply(c);
    };
    // The fold over the comma operator runs check for index 0, 1 and so on through the whole
    // variant, so a command added to it is tested without a change here.
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (check(Command{std::in_place_index<I>}), ...);
    }
    (std::make_index_sequence<std::variant_size_v<Command::variant>>{});
}

}  // namespace
}  // namespace qx::sim

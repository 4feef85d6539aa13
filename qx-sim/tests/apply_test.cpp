/*
 * Checks how World::apply answers player commands and what it changes in the world. A table of
 * rows runs commands on fresh small worlds and compares the exact result. The tests after it build
 * larger scenes for saving, training targets, holding, specialists, spells, vehicles, ferries and
 * founding carts, and look at the state left behind. Commands there are applied directly, without
 * stepping the world. The replay at the end instead submits a long command log tick by tick to
 * worlds built alike, one of them joining from a save, and demands equal hashes and outcomes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "qx/sim/codec.hpp"
#include "qx/sim/save.hpp"
#include "qx/testkit/command_mix.hpp"
#include "vehicle_fixture.hpp"

namespace qx::sim {
namespace {

namespace ce = command_error;
using testing::add_building;
using testing::add_unit;
using testing::BOARD;
using testing::CART;
using testing::economy_world;
using testing::FERRY;
using testing::HAMMER;
using testing::MACHINE;
using testing::open_map;
using testing::PIONEER;
using testing::put_cart;
using testing::put_vehicle;
using testing::STONE;
using testing::VehicleRules;

// Kinds: carriers 1, donkeys 2, free 3, thieves 4, pioneers 5 (the vehicle rules), builders 6, diggers 7,
// soldiers 10, leaders 11, gardeners 12 (specialist class, made with a spade), priests 13.
constexpr std::uint8_t BUILDER = 6, DIGGER = 7, SOLDIER = 10, LEADER = 11, GARDENER = 12, PRIEST = 13;
// The good a gardener is made with. Turning a gardener back into a carrier must leave one stack of
// it on the gardener's cell.
constexpr std::uint8_t SPADE = 20;
constexpr std::uint16_t CAST_ANIM = 40;

// The vehicle rules extended by the kinds above. The fixtures hold these rules through a shared
// pointer and hand the same object to the world, so a test may still change a field after the
// world is built and apply will see it.
struct ApplyRules : VehicleRules {
    ApplyRules() {
        builder_kind = BUILDER;
        digger_kind = DIGGER;
        for (const std::uint8_t k : {SOLDIER, LEADER}) {
            soldier[k] = true;
            sendable[k] = true;
        }
        vesker_class[LEADER] = 5;
        vesker_class[GARDENER] = 7;
        vesker_class[PIONEER] = 7;
        unit_kind[GARDENER] = 7;
        unit_kind[PIONEER] = 7;
        specialist_kinds = {GARDENER, GARDENER, GARDENER, PIONEER, 4};
        priest_kind = PRIEST;
        set_tool(0, GARDENER, SPADE);
        // Deliberately above the cap of 50 on the casting distance: the rows at distance 50 and 51
        // can only differ because of the cap, not because of this value.
        magic.default_spell_range = 60;
        cast_anim = CAST_ANIM;
        // The length becomes the timer of a cast, so a cast under unchanged rules is expected with
        // timer 30.
        set_anim_length(CAST_ANIM, 30);
    }
};

// A 40 x 40 land owned by player 0; player 1 exists and owns nothing.
struct Fixture {
    // Must stay above the world, because members are initialized in the order of their declaration
    // and the world's initializer reads this pointer.
    std::shared_ptr<ApplyRules> rules = std::make_shared<ApplyRules>();
    World w = economy_world(open_map(40), rules);
    // Added first, so it is buildings[0] and the other player's is buildings[1]; the rows rely on
    // these positions. No unit is added here, so the first unit a row creates is veskers[0].
    std::uint32_t mine = add_building(w, {10, 10}, {});
    std::uint32_t theirs = add_building(w, {30, 30}, {}, 1, 1);

    // Returns the new unit's id, which is what commands take, and not its position in the unit
    // list.
    std::uint32_t unit(std::uint8_t kind, grid::Pos at, std::uint8_t player = 0) {
        return w.add_vesker(kind, player, at.x, at.y);
    }
    // Dereferences the lookup without a check, so the id must belong to a unit that is in the
    // world.
    Vesker& v(std::uint32_t id) { return *w.vesker(id); }
};

// Success with an empty value inside. Comparing with it fails on a refusal and also on a success
// that carries a value.
ApplyResult ok() {
    return ApplyResult{std::nullopt};
}

// A refusal compares equal only with the same kind of error and the same content, so the rows also
// pin which id, slot or cell the error names.
ApplyResult refused(CommandError e) {
    return std::unexpected(std::move(e));
}

// Holding a position is a fight task with a cell to guard and no target; the hold tests compare
// whole tasks with it.
Task fight_at(grid::Pos guard) {
    return task::Fight{.guard = guard};
}

// ---- the table: one row per variant and refusal ----

struct Row {
    // One case of the table. The maker may first add units or change the world, since it runs on
    // the row's own fixture before the command is applied.
    std::string name;
    // Makes what the row needs; the command and the result it must give.
    std::function<std::pair<Command, ApplyResult>(Fixture&)> make;
    // Looks at the world after the command. It may be left empty, and the loop tests for that
    // before calling it.
    std::function<void(Fixture&)> check = {};
};

// An id that belongs to nothing in the small worlds built here.
constexpr std::uint32_t UNKNOWN = 999;
// The fixture's map is 40 cells wide, so x runs from 0 to 39 and 40 is the first column outside; y
// is valid, which leaves x as the only reason for a refusal.
constexpr grid::Pos OFF_MAP{40, 3};
constexpr std::uint8_t NO_PLAYER = 7;

// Rows for commands aimed at a building. Each maker takes the building's id, so one entry gives
// two rows: one aimed at the other player's building and one at an unknown id. The 15 entries give
// 30 rows, and three about trade targets follow.
std::vector<Row> building_rows() {
    std::vector<Row> rows;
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
        // The maker is captured by copy because the rows outlive the local list it comes from; a
        // reference would dangle once this function returns.
        rows.push_back({name + " on another player's building",
                        [make](Fixture& f) {
                            // A building of another player is answered exactly like one that does
                            // not exist, with the same error and the id that was asked for.
                            return std::pair{make(f.theirs), refused(ce::NoSuchBuilding{f.theirs})};
                        },
                        [](Fixture& f) {
                            // Two buildings left shows that the refused demolition removed
                            // nothing; the flags show the same for the priority and the stop.
                            ASSERT_EQ(f.w.buildings.size(), 2u);
                            EXPECT_FALSE(f.w.buildings[1].priority || f.w.buildings[1].stopped);
                        }});
        rows.push_back({name + " on an unknown building", [make](Fixture&) {
                            return std::pair{make(UNKNOWN), refused(ce::NoSuchBuilding{UNKNOWN})};
                        }});
    }
    // Target 0 and the building's own id are accepted although the fixture's building does not
    // trade. Only a different building as target must be a trading one, and the refusal then names
    // the target, not the building that was to send.
    rows.push_back({"SetTradeTarget 0 needs no trading building", [](Fixture& f) {
                        return std::pair{Command{command::SetTradeTarget{0, f.mine, 0}}, ok()};
                    }});
    rows.push_back({"SetTradeTarget to itself needs no trading building", [](Fixture& f) {
                        return std::pair{Command{command::SetTradeTarget{0, f.mine, f.mine}}, ok()};
                    }});
    rows.push_back({"SetTradeTarget to a building that does not trade", [](Fixture& f) {
                        return std::pair{Command{command::SetTradeTarget{0, f.mine, f.theirs}},
                                         refused(ce::NoSuchBuilding{f.theirs})};
                    }});
    return rows;
}

std::vector<Row> player_rows() {
    // Wraps a fixed command that needs nothing from the fixture. The command is copied into the
    // row, as the temporary passed in is gone by the time the table runs.
    const auto refused_slot = [](Command c) {
        return [c](Fixture&) { return std::pair{c, refused(ce::NoSuchPlayer{NO_PLAYER})}; };
    };
    std::vector<Row> rows{
        {"ChangeProductOrder from no player",
         refused_slot(command::ChangeProductOrder{NO_PLAYER, true, 1, 1})},
        {"SetWeaponAuto from no player", refused_slot(command::SetWeaponAuto{NO_PLAYER, true})},
        {"SetWeaponRatio from no player", refused_slot(command::SetWeaponRatio{NO_PLAYER, {1, 2, 3, 4}})},
        {"ChangeSoldierOrder from no player", refused_slot(command::ChangeSoldierOrder{NO_PLAYER, 0, 1})},
        {"SetTradePartner from no player", refused_slot(command::SetTradePartner{NO_PLAYER, 0, true})},
        {"SetTradePartner with no partner", refused_slot(command::SetTradePartner{0, NO_PLAYER, true})},
        {"SetTarget from no player",
         [](Fixture&) {
             // The kind is trainable for player 0, as the training tests show, yet an unknown slot
             // gets the error about the kind and not the one about the player.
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
             // Unlike the commands above, this one and the transport order answer success for an
             // unknown slot, so their result does not tell a sender that nothing was stored.
             return std::pair{Command{command::SetDistribution{NO_PLAYER, 1, {{2, 3}}}}, ok()};
         }},
        {"SetTransportOrder from no player changes nothing",
         [](Fixture&) {
             return std::pair{Command{command::SetTransportOrder{NO_PLAYER, {1, 2}}}, ok()};
         }},
        {"SetWeaponRatio stores at most 100 each",
         [](Fixture&) {
             // Each part is capped by itself and the ratio is not rescaled: 200 and 101 both
             // become 100, while 50 and 0 stay.
             return std::pair{Command{command::SetWeaponRatio{0, {200, 50, 0, 101}}}, ok()};
         },
         [](Fixture& f) {
             EXPECT_EQ(f.w.players[0].orders.ratio, (std::array<std::uint8_t, 4>{100, 50, 0, 100}));
         }},
        {"SetDistribution with no weights removes the good's shares",
         [](Fixture& f) {
             // The first number of a share is its good. Both entries of good 1 must go, also the
             // one behind good 4, and the entry of good 4 must stay as it was.
             f.w.players[0].shares = {{1, 2, 3, 0}, {4, 2, 3, 0}, {1, 5, 6, 0}};
             return std::pair{Command{command::SetDistribution{0, 1, {}}}, ok()};
         },
         [](Fixture& f) {
             EXPECT_EQ(f.w.players[0].shares, (std::vector<Share>{{4, 2, 3, 0}}));
         }},
        {"ScriptView from another player",
         [](Fixture&) {
             // Only the local player's view reaches the world. From another player the command
             // still succeeds, but the selection stays at its default; the next row sends the same
             // view as player 0 and finds it stored.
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
             // A refused placement arrives wrapped: the outer error says that placing failed, the
             // inner one why.
             return std::pair{Command{command::PlaceBuilding{0, 9, {5, 5}}},
                              refused(ce::Place{place_error::UnknownType{}})};
         }},
    };
    // The numbers just outside the valid range of 1 to 10. The unit named is a proper one, so the
    // group number is the only cause for refusal.
    for (const std::uint8_t g : {std::uint8_t{0}, std::uint8_t{11}})
        rows.push_back({"AssignGroup " + std::to_string(g), [g](Fixture& f) {
                            return std::pair{Command{command::AssignGroup{0, g, {f.unit(SOLDIER, {5, 5})}}},
                                             refused(ce::NoSuchGroup{g})};
                        }});
    // Groups count from 1 in commands and from 0 in the player's list, so group 10 is stored at
    // index 9. Both ends of the range are tried.
    for (const std::uint8_t g : {std::uint8_t{1}, std::uint8_t{10}})
        rows.push_back(
            {"AssignGroup " + std::to_string(g),
             [g](Fixture& f) {
                 return std::pair{Command{command::AssignGroup{0, g, {f.unit(SOLDIER, {5, 5})}}}, ok()};
             },
             [g](Fixture& f) { EXPECT_EQ(f.w.players[0].groups[g - 1].members.size(), 1u); }});
    return rows;
}

std::vector<Row> unit_rows() {
    std::vector<Row> rows{
        {"CastSpell with spell 8",
         [](Fixture& f) {
             // Spells are numbered 0 to 7, which makes 8 the first invalid one. The refusal names
             // the priest, not the spell.
             const std::uint32_t priest = f.unit(PRIEST, {5, 5});
             return std::pair{Command{command::CastSpell{0, priest, 8, {6, 6}}},
                              refused(ce::NotSendable{priest})};
         }},
        {"CastSpell at distance 51 (a range of 60 is clamped to 50)",
         [](Fixture& f) {
             // From (0, 20) x grows by 39 and y falls by 12. With opposite signs the two add up to
             // 51, while with equal signs the larger one alone would count. One column less gives
             // 50, which the next row accepts.
             return std::pair{Command{command::CastSpell{0, f.unit(PRIEST, {0, 20}), 0, {39, 8}}},
                              refused(ce::Unreachable{{39, 8}})};
         }},
        {"CastSpell at distance 50",
         [](Fixture& f) {
             return std::pair{Command{command::CastSpell{0, f.unit(PRIEST, {0, 20}), 0, {38, 8}}}, ok()};
         },
         [](Fixture& f) { EXPECT_TRUE(f.w.veskers[0].task.is<task::Cast>()); }},
        {"CastSpell by an unknown priest",
         [](Fixture&) {
             return std::pair{Command{command::CastSpell{0, UNKNOWN, 0, {6, 6}}},
                              refused(ce::NoSuchVesker{UNKNOWN})};
         }},
        {"CastSpell by another player's priest",
         [](Fixture& f) {
             // A foreign priest is refused as not sendable, whereas an unknown one is reported as
             // no such unit. The send command below differs: there a foreign unit is also reported
             // as no such unit.
             const std::uint32_t priest = f.unit(PRIEST, {5, 5}, 1);
             return std::pair{Command{command::CastSpell{0, priest, 0, {6, 6}}},
                              refused(ce::NotSendable{priest})};
         }},
        {"CastSpell off the map",
         [](Fixture& f) {
             // The priest stands right beside the target cell, so the edge of the map and not the
             // range must cause the refusal.
             return std::pair{Command{command::CastSpell{0, f.unit(PRIEST, {39, 3}), 0, OFF_MAP}},
                              refused(ce::Unreachable{OFF_MAP})};
         }},
        {"Send another player's unit",
         [](Fixture& f) {
             const std::uint32_t u = f.unit(SOLDIER, {5, 5}, 1);
             return std::pair{Command{command::Send{0, {u}, {8, 8}, false}}, refused(ce::NoSuchVesker{u})};
         }},
        {"Send off the map",
         [](Fixture& f) {
             return std::pair{Command{command::Send{0, {f.unit(SOLDIER, {5, 5})}, OFF_MAP, false}},
                              refused(ce::Unreachable{OFF_MAP})};
         }},
        {"Waypoint off the map",
         [](Fixture& f) {
             return std::pair{Command{command::Waypoint{0, {f.unit(SOLDIER, {5, 5})}, {}, OFF_MAP}},
                              refused(ce::Unreachable{OFF_MAP})};
         }},
        {"Queue off the map",
         [](Fixture& f) {
             return std::pair{Command{command::Queue{0, {f.unit(SOLDIER, {5, 5})}, {}, OFF_MAP}},
                              refused(ce::Unreachable{OFF_MAP})};
         }},
        {"Hold of unknown and foreign units succeeds",
         [](Fixture& f) {
             // Commands that take a list of units pass over ids that do not qualify. They succeed
             // even when nobody is left to obey, so the check must look at the unit itself.
             return std::pair{Command{command::Hold{0, {UNKNOWN, f.unit(SOLDIER, {5, 5}, 1)}}}, ok()};
         },
         [](Fixture& f) { EXPECT_EQ(f.w.veskers[0].task, Task{task::Idle{}}); }},
        {"ConvertSpecialists of unknown and foreign units succeeds",
         [](Fixture& f) {
             return std::pair{Command{command::ConvertSpecialists{0, {UNKNOWN, f.unit(GARDENER, {5, 5}, 1)}}},
                              ok()};
         },
         [](Fixture& f) { EXPECT_EQ(f.w.veskers[0].kind, GARDENER); }},
    };
    return rows;
}

// Rows for commands aimed at vehicles. The helpers return a position in the vehicle list while
// commands take ids, hence the detour through the list to read the id.
std::vector<Row> vehicle_rows() {
    std::vector<Row> rows{
        {"SendVehicles off the map touches no vehicle",
         [](Fixture& f) {
             const std::size_t m = put_vehicle(f.w, MACHINE, {5, 5});
             // The route is there to be lost: an off-map target must be refused before any vehicle
             // is touched. A target on the map that cannot be reached behaves differently and does
             // clear the route, as a later test shows.
             f.w.vehicles[m].route = Route{.points = {{5, 5}, {9, 9}}, .at = 1};
             return std::pair{Command{command::SendVehicles{0, {f.w.vehicles[m].id}, OFF_MAP, true}},
                              refused(ce::Unreachable{OFF_MAP})};
         },
         [](Fixture& f) {
             EXPECT_TRUE(f.w.vehicles[0].route.has_value());
             EXPECT_FALSE(f.w.vehicles[0].force);
         }},
        {"SendVehicles of another player's vehicle",
         [](Fixture& f) {
             const std::uint32_t id = f.w.vehicles[put_vehicle(f.w, MACHINE, {5, 5}, 1)].id;
             return std::pair{Command{command::SendVehicles{0, {id}, {9, 9}, false}},
                              refused(ce::NotSendable{id})};
         }},
        {"SendVehicles of nothing",
         [](Fixture&) {
             // With an empty list there is no vehicle to name, so the refusal carries id 0.
             return std::pair{Command{command::SendVehicles{0, {}, {9, 9}, false}},
                              refused(ce::NotSendable{0})};
         }},
        {"LoadVehicles of unknown vehicles succeeds",
         [](Fixture&) {
             return std::pair{Command{command::LoadVehicles{0, {UNKNOWN}}}, ok()};
         }},
        {"Board an unknown ferry",
         [](Fixture&) {
             return std::pair{Command{command::Board{0, {}, UNKNOWN}}, refused(ce::NotSendable{UNKNOWN})};
         }},
        {"UnloadFerry of another player's ferry",
         [](Fixture& f) {
             const std::uint32_t id = f.w.vehicles[put_vehicle(f.w, FERRY, {5, 5}, 1)].id;
             return std::pair{Command{command::UnloadFerry{0, id}}, refused(ce::NotSendable{id})};
         }},
    };
    // As with the buildings, each maker takes an id and gives two rows, one for an unknown cart
    // and one for a cart of the other player. Both get the same refusal.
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
        rows.push_back({name + " of an unknown cart", [make](Fixture&) {
                            return std::pair{make(UNKNOWN), refused(ce::NotSendable{UNKNOWN})};
                        }});
        rows.push_back({name + " of another player's cart", [make](Fixture& f) {
                            const std::uint32_t id = f.w.vehicles[put_cart(f.w, {5, 5}, 1)].id;
                            return std::pair{make(id), refused(ce::NotSendable{id})};
                        }});
    }
    return rows;
}

TEST(Apply, EveryArmRefusesOrActsAsItsRuleSays) {
    for (const auto& group : {building_rows(), player_rows(), unit_rows(), vehicle_rows()}) {
        for (const Row& row : group) {
            SCOPED_TRACE(row.name);
            // A new fixture for each row, so units added or changes made by one row cannot
            // influence the next.
            Fixture f;
            // Enough mana for the spell rows, so that a refusal there comes from the rule under
            // test and not from the price.
            f.w.players[0].mana = 1000;
            // The maker must run before the command is applied, because it creates the units and
            // vehicles whose ids the command and the expected result contain.
            const auto [command, want] = row.make(f);
            EXPECT_EQ(f.w.apply(command), want);
            if (row.check) row.check(f);
        }
    }
}

// Every variant with default fields, on an empty world and on a populated one: each arm answers, none
// crashes.
TEST(Apply, DefaultCommandsOfEveryVariantAnswer) {
    // Both worlds are kept through the whole run, so later variants meet whatever earlier ones
    // left behind. The results are thrown away: the test passes when each call returns.
    World empty = testkit::sim_world(8, 2);
    Fixture f;
    const auto check = [&](Command c) {
        SCOPED_TRACE(debug_text(c));
        (void)empty.apply(c);
        (void)f.w.apply(c);
    };
    // Builds one command per alternative of the variant from its index, with default values. A new
    // alternative is covered without an edit here, but it must be default constructible.
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (check(Command{std::in_place_index<I>}), ...);
    }
    (std::make_index_sequence<std::variant_size_v<Command::variant>>{});
}

// ---- the save request ----

TEST(ApplySaveGame, ARequestWithin840TicksOfTheLastAcceptedOneIsDropped) {
    struct Case {
        std::uint64_t first, second;
        bool second_accepted;
    };
    for (const Case& c :
         {Case{0, 839, false}, Case{0, 840, true}, Case{100, 939, false}, Case{100, 940, true}}) {
        SCOPED_TRACE(c.second);
        Fixture f;
        f.w.tick = c.first;
        ASSERT_EQ(f.w.apply(command::SaveGame{0}), ok());
        EXPECT_TRUE(f.w.save_requested);
        // Tick 0 is stored as 1: 0 means that no request was accepted yet.
        EXPECT_EQ(f.w.last_net_save, std::max<std::uint64_t>(c.first, 1));
        // Nothing steps the world here, so the flag is cleared by hand; otherwise it would still
        // be set from the first request and say nothing about the second.
        f.w.save_requested = false;
        // The distance is counted from the stored tick, which is 1 for a first request at tick 0.
        // For the pair 0 and 839 the second request therefore comes at tick 840, 839 after the
        // stored one, and is dropped; for 840 it comes at 841 and is accepted.
        f.w.tick = std::max<std::uint64_t>(c.first, 1) + (c.second - c.first);
        // The second request comes from another player, so the waiting time is shared and not kept
        // per player. A dropped request still answers success; only the flag tells the difference.
        EXPECT_EQ(f.w.apply(command::SaveGame{1}), ok());
        EXPECT_EQ(f.w.save_requested, c.second_accepted);
        EXPECT_NE(f.w.last_net_save, 0u);
    }
}

// ---- training targets ----

TEST(ApplySetTarget, MovesTheTargetFromTheEntryOrTheUnitCountWithin0To999) {
    // The target list before the command, the units in the world, the change and the list expected
    // after it. Units matter only where the list has no entry for the kind.
    struct Case {
        std::string name;
        std::vector<std::pair<std::uint8_t, std::uint32_t>> targets;
        int builders, fetching_tools;
        TrainChange change;
        std::vector<std::pair<std::uint8_t, std::uint32_t>> want;
    };
    // The start is the entry if there is one, else the number of units. Two builders and one unit
    // fetching a builder's tool make 3, plus 3 gives 6; with an entry of 4 and nine builders, plus
    // 1 gives 5. Of two entries the first counts, 3 plus 1 being 4, and the other is removed. An
    // entry of 0 is kept, since without it the next change would start from the unit count again.
    const std::vector<Case> cases{
        {"Add 5000 without an entry stores 999", {}, 0, 0, train_change::Add{5000}, {{BUILDER, 999}}},
        {"without an entry the units counting toward the kind are the start",
         {},
         2,
         1,
         train_change::Add{3},
         {{BUILDER, 6}}},
        {"an entry is the start", {{BUILDER, 4}}, 9, 0, train_change::Add{1}, {{BUILDER, 5}}},
        {"below 0 stores 0", {{BUILDER, 4}}, 0, 0, train_change::Add{-10}, {{BUILDER, 0}}},
        {"Clear keeps the entry at 0", {{BUILDER, 7}}, 0, 0, train_change::Clear{}, {{BUILDER, 0}}},
        {"the list stays sorted by kind",
         {{DIGGER, 2}, {1, 5}},
         0,
         0,
         train_change::Add{1},
         {{1, 5}, {BUILDER, 1}, {DIGGER, 2}}},
        {"a second entry of the kind goes",
         {{BUILDER, 3}, {BUILDER, 8}},
         0,
         0,
         train_change::Add{1},
         {{BUILDER, 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.w.players[0].targets = c.targets;
        for (int k = 0; k < c.builders; ++k)
            f.v(f.unit(BUILDER, {5, 5})).task = task::Go{{6, 6}};
        // A free unit on its way to a tool already counts toward the kind it will become. Its
        // stack need not exist, because the world is not stepped.
        for (int k = 0; k < c.fetching_tools; ++k)
            f.v(f.unit(3, {5, 5})).task = task::GetTool{source::Stack{UNKNOWN}, BUILDER};
        ASSERT_EQ(f.w.apply(command::SetTarget{0, BUILDER, c.change}), ok());
        EXPECT_EQ(f.w.players[0].targets, c.want);
    }
}

TEST(ApplySetTarget, DismissesTheUnitsBeyondTheNewTarget) {
    Fixture f;
    for (int k = 0; k < 4; ++k)
        f.unit(BUILDER, {5, 5});
    f.w.players[0].targets = {{BUILDER, 4}};
    // The target falls from 4 to 1, so three builders go back to kind 3 within the same call; no
    // step is needed for it.
    ASSERT_EQ(f.w.apply(command::SetTarget{0, BUILDER, train_change::Add{-3}}), ok());
    EXPECT_EQ(f.w.counting_toward(0, BUILDER), 1u);
    EXPECT_EQ(f.w.counting_toward(0, 3), 3u);
}

// ---- holding position ----

TEST(ApplyHold, FinishesTheStepItIsOnAndGuardsThatCell) {
    Fixture f;
    const std::uint32_t walking = f.unit(SOLDIER, {5, 5});
    // The front of the path is the step being made. A hold may not cut it off, since the unit is
    // between two cells: the path is shortened to (6, 5) and that cell, not the old one, becomes
    // the guarded cell.
    f.v(walking).path = {{6, 5}, {7, 5}, {8, 5}};
    f.v(walking).task = task::Go{{8, 5}};
    f.v(walking).route = Route{.points = {{5, 5}, {8, 5}}, .at = 1};
    const std::uint32_t standing = f.unit(SOLDIER, {9, 9});
    const std::uint32_t thief = f.unit(4, {12, 12});
    // A thief may hold with goods on him. For a soldier the same condition prevents it, as the
    // next test shows.
    f.v(thief).carrying = 3;
    ASSERT_EQ(f.w.apply(command::Hold{0, {walking, standing, thief}}), ok());
    EXPECT_EQ(f.v(walking).path, (std::deque<grid::Pos>{{6, 5}}));
    EXPECT_EQ(f.v(walking).task, fight_at({6, 5}));
    EXPECT_FALSE(f.v(walking).route);
    EXPECT_EQ(f.v(standing).task, fight_at({9, 9}));
    EXPECT_EQ(f.v(thief).task, fight_at({12, 12}));
}

// Each case takes a unit and gives it one reason not to hold. The command succeeds all the same,
// and the whole unit is compared with a copy taken before, so a partial change such as a shortened
// path would be noticed too.
TEST(ApplyHold, PassesOverUnitsThatMayNotHold) {
    struct Case {
        std::string name;
        std::uint8_t kind;
        std::function<void(Vesker&)> make;
    };
    const std::vector<Case> cases{
        {"a specialist", GARDENER, [](Vesker&) {}},
        {"a priest", PRIEST, [](Vesker&) {}},
        {"an invisible unit", SOLDIER, [](Vesker& v) { v.visible = false; }},
        {"a carrier with goods", SOLDIER, [](Vesker& v) { v.carrying = 2; }},
        {"a unit at work", SOLDIER, [](Vesker& v) { v.task = task::GoWork{1}; }},
        {"another player's unit", SOLDIER, [](Vesker& v) { v.player = 1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        const std::uint32_t id = f.unit(c.kind, {5, 5});
        c.make(f.v(id));
        const Vesker before = f.v(id);
        ASSERT_EQ(f.w.apply(command::Hold{0, {id}}), ok());
        EXPECT_EQ(f.v(id), before);
    }
}

// ---- specialists back to carriers ----

TEST(ApplyConvertSpecialists, TurnsSpecialistsOnOwnLandIntoCarriersAndLowersTheTarget) {
    Fixture f;
    // Given a task, an animation and a route, all of which must be gone after the change; a
    // carrier may not go on with the errand of its former trade.
    const std::uint32_t a = f.unit(GARDENER, {5, 5});
    f.v(a).task = task::Go{{9, 9}};
    f.v(a).anim = 3;
    f.v(a).route = Route{.points = {{5, 5}, {9, 9}}, .at = 1};
    const std::uint32_t b = f.unit(GARDENER, {20, 20});
    const std::uint32_t abroad = f.unit(GARDENER, {30, 30});
    // Only this one cell is handed to player 1. The unit itself still belongs to player 0, so the
    // land under it is what keeps it a gardener.
    f.w.territory[f.w.grid.index(30, 30)] = 1;
    const std::uint32_t soldier = f.unit(SOLDIER, {6, 6});
    f.w.players[0].targets = {{GARDENER, 5}};

    ASSERT_EQ(f.w.apply(command::ConvertSpecialists{0, {a, abroad, soldier}}), ok());
    EXPECT_EQ(f.v(a).kind, testing::WalkRules{}.carrier_kind);
    EXPECT_EQ(f.v(a).task, Task{task::Idle{}});
    EXPECT_FALSE(f.v(a).anim);
    EXPECT_FALSE(f.v(a).route);
    EXPECT_EQ(f.v(b).kind, GARDENER);
    EXPECT_EQ(f.v(abroad).kind, GARDENER);
    EXPECT_EQ(f.v(soldier).kind, SOLDIER);
    // The spade stays where the gardener stood; the target follows the two gardeners left.
    ASSERT_EQ(f.w.stacks.size(), 1u);
    EXPECT_EQ(f.w.stacks[0].good, SPADE);
    EXPECT_EQ(f.w.stacks[0].pos, (grid::Pos{5, 5}));
    // Counted over all gardeners of the player and not only those named in the command: the one
    // that was not listed and the one abroad remain, so 5 becomes 2.
    EXPECT_EQ(f.w.players[0].target_of(GARDENER), 2u);
}

// ---- spells ----

struct Caster : Fixture {
    // Created by the member initializer, which works because the base fixture with its world is
    // complete by then.
    std::uint32_t priest = unit(PRIEST, {10, 10});
    Caster() {
        w.players[0].mana = 100;
        // Spell 3 costs 30 of the 100 mana, so one cast leaves 70, and 29 mana is just too little.
        w.players[0].spell_costs[3] = 30;
    }
};

TEST(ApplyCastSpell, PaysAndStartsTheCastTurnedTowardTheTarget) {
    Caster f;
    // A step in progress, to show that casting stops the walk at once, whereas a hold lets the
    // current step finish.
    f.v(f.priest).path = {{11, 10}};
    ASSERT_EQ(f.w.apply(command::CastSpell{0, f.priest, 3, {14, 10}}), ok());
    EXPECT_EQ(f.w.players[0].mana, 70u);
    EXPECT_EQ(f.w.players[0].spell_casts[3], 1u);
    const Vesker& p = f.v(f.priest);
    EXPECT_EQ(p.task, (Task{task::Cast{.spell = 3, .at = {14, 10}, .timer = 30}}));
    EXPECT_EQ(p.anim, std::optional<std::uint16_t>{CAST_ANIM});
    EXPECT_EQ(p.anim_ticks, 0);
    EXPECT_EQ(p.dir, grid::Dir::East);
    EXPECT_TRUE(p.path.empty());
}

TEST(ApplyCastSpell, RefusesWithoutManaAndChangesNothing) {
    Caster f;
    f.w.players[0].mana = 29;
    const std::uint64_t before = f.w.state_hash();
    // The refusal carries the price of the spell, not the amount that is lacking. The equal hash
    // shows that no mana was taken and no cast was counted.
    EXPECT_EQ(f.w.apply(command::CastSpell{0, f.priest, 3, {14, 10}}), refused(ce::NoMana{30}));
    EXPECT_EQ(f.w.state_hash(), before);
}

// The timer is the length of the race's cast animation, cut to 255: a length of 300 gives 255. A
// length of 0 or no animation at all gives 24 instead, so a cast cannot get a timer of 0.
TEST(ApplyCastSpell, CastTimeComesFromTheRaceAnimationAtMost255) {
    struct Case {
        std::optional<std::uint16_t> anim;
        std::uint16_t length;
        std::uint16_t timer;
    };
    for (const Case& c : {Case{CAST_ANIM, 30, 30}, Case{CAST_ANIM, 300, 255}, Case{CAST_ANIM, 0, 24},
                          Case{std::nullopt, 30, 24}}) {
        Caster f;
        f.rules->cast_anim = c.anim;
        f.rules->set_anim_length(CAST_ANIM, c.length);
        ASSERT_EQ(f.w.apply(command::CastSpell{0, f.priest, 0, {10, 12}}), ok());
        EXPECT_EQ(std::get<task::Cast>(f.v(f.priest).task).timer, c.timer);
    }
}

TEST(ApplyCastSpell, RaceSpellsReachFurtherAndSomeRacesCannotCastSome) {
    struct Case {
        std::uint8_t race, spell;
        grid::Pos at;
        bool cast;
    };
    // The priest stands at (10, 10): (39, 39) is 29 away, (0, 39) 39 (both within 50); the rules' range
    // is 60.
    const std::vector<Case> cases{
        {2, 4, {39, 39}, true},  {4, 7, {39, 39}, true},  {3, 3, {12, 12}, true},
        {0, 2, {12, 12}, true},  {3, 2, {12, 12}, false}, {3, 4, {12, 12}, false},
        {5, 7, {12, 12}, false}, {4, 5, {12, 12}, true}, {4, 3, {12, 12}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "race " << int{c.race} << " spell " << int{c.spell});
        Caster f;
        f.w.players[0].race = c.race;
        const ApplyResult r = f.w.apply(command::CastSpell{0, f.priest, c.spell, c.at});
        // The targets are all in range, so the pairing of race and spell alone decides. A spell
        // closed to the race gets the same error as a target too far away, with the target cell in
        // it.
        EXPECT_EQ(r, c.cast ? ok() : refused(ce::Unreachable{c.at}));
    }
    // Across the map: only the race spells reach.
    Caster far;
    far.rules->magic.default_spell_range = 5;
    far.v(far.priest).pos = {0, 0};
    far.w.players[0].race = 2;
    // The target is 30 away and the rules' range is now 5. Spell 7 is refused for race 2 while
    // spell 4 goes through, so the longer reach belongs to the pair of race and spell and not to
    // the race as a whole.
    EXPECT_EQ(far.w.apply(command::CastSpell{0, far.priest, 7, {30, 30}}),
              refused(ce::Unreachable{{30, 30}}));
    EXPECT_EQ(far.w.apply(command::CastSpell{0, far.priest, 4, {30, 30}}), ok());
}

// What counts is the task. Walking and guarding may be interrupted, and so the same kind of task
// is accepted without a target and refused with one. A cast under way blocks the next.
TEST(ApplyCastSpell, APriestMustBeFree) {
    struct Case {
        std::string name;
        Task task;
        bool cast;
    };
    const std::vector<Case> cases{
        {"walking", task::Go{{3, 3}}, true},
        {"guarding", task::Fight{.guard = {10, 10}}, true},
        {"fighting", task::Fight{.guard = {10, 10}, .target = 77}, false},
        {"casting", task::Cast{}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Caster f;
        f.v(f.priest).task = c.task;
        EXPECT_EQ(f.w.apply(command::CastSpell{0, f.priest, 0, {12, 12}}),
                  c.cast ? ok() : refused(ce::NotSendable{f.priest}));
    }
}

// ---- vehicles ----

TEST(ApplySendVehicles, SendsEachToItsCellAndRecallsItsSupplier) {
    Fixture f;
    const std::size_t a = put_vehicle(f.w, MACHINE, {5, 5});
    const std::size_t b = put_vehicle(f.w, MACHINE, {6, 5});
    f.w.vehicles[a].aim = Target{target::Building{f.theirs}};
    f.w.vehicles[b].route = Route{.points = {{6, 5}, {1, 1}}, .at = 1};
    const std::uint32_t supplier = f.unit(1, {2, 2});
    f.v(supplier).task = task::Supply{f.w.vehicles[a].id, source::Stack{UNKNOWN}, 1, 1, false};
    // The errand is linked from both sides, the unit's task naming the machine and the machine
    // naming its supplier. A send order must undo both, or the carrier would chase a machine that
    // has moved off.
    f.w.vehicles[a].supplier = supplier;
    const std::vector<std::uint32_t> ids{f.w.vehicles[a].id, f.w.vehicles[b].id};

    ASSERT_EQ(f.w.apply(command::SendVehicles{0, ids, {25, 25}, true}), ok());
    for (const std::size_t i : {a, b}) {
        const Vehicle& v = f.w.vehicles[i];
        EXPECT_FALSE(v.path.empty());
        // Several vehicles sent to one cell are spread over cells near it, at most 4 away, and the
        // two paths must not end on the same cell.
        EXPECT_LE(grid::distance(v.path.back(), {25, 25}), 4u);
        EXPECT_TRUE(v.force);
        EXPECT_FALSE(v.aim);
        EXPECT_FALSE(v.route);
    }
    EXPECT_NE(f.w.vehicles[a].path.back(), f.w.vehicles[b].path.back());
    EXPECT_EQ(f.w.vehicles[a].supplier, 0u);
    EXPECT_EQ(f.v(supplier).task, Task{task::Idle{}});

    ASSERT_EQ(f.w.apply(command::SendVehicles{0, {ids[0]}, {30, 5}, false}), ok());
    // The flag follows the latest order, so a plain order takes back an earlier forced one.
    EXPECT_FALSE(f.w.vehicles[a].force);
}

TEST(ApplySendVehicles, NoWayThereIsUnreachableWithTheRoutesCleared) {
    // Land west of x = 8 and east of x = 35, water between: no cell the machine can reach lies near the
    // target.
    Fixture f;
    std::vector<std::string> rows(40, std::string(40, '.'));
    for (auto& r : rows)
        std::fill(r.begin() + 8, r.begin() + 36, '#');
    // Replaces the fixture's world, so the two building ids of the fixture no longer mean anything
    // in this test.
    f.w = economy_world(rows, f.rules);
    const std::size_t m = put_vehicle(f.w, MACHINE, {5, 5});
    f.w.vehicles[m].route = Route{.points = {{5, 5}, {9, 9}}, .at = 1};
    EXPECT_EQ(f.w.apply(command::SendVehicles{0, {f.w.vehicles[m].id}, {38, 38}, false}),
              refused(ce::Unreachable{{38, 38}}));
    // The refusal comes after the old route was dropped: the vehicle is left with neither route
    // nor path. Callers may not assume that a refused send order leaves vehicles as they were.
    EXPECT_FALSE(f.w.vehicles[m].route);
    EXPECT_TRUE(f.w.vehicles[m].path.empty());
}

TEST(ApplyLoadVehicles, GivesEachMachineLackingShotsOneErrand) {
    Fixture f;
    const std::size_t m = put_vehicle(f.w, MACHINE, {20, 20});
    const std::size_t full = put_vehicle(f.w, MACHINE, {22, 20});
    f.w.vehicles[full].ammo = testing::MACHINE_SHOTS;
    // One stack and two free carriers stand ready, so neither goods nor hands limit the number of
    // errands to one. The full machine and the unknown id are passed over without a refusal.
    f.w.add_stack(testing::SHOT, 8, {15, 15}, 0);
    f.unit(1, {14, 14});
    f.unit(1, {16, 16});
    ASSERT_EQ(f.w.apply(command::LoadVehicles{0, {f.w.vehicles[m].id, f.w.vehicles[full].id, UNKNOWN}}),
              ok());
    const auto errands = std::count_if(f.w.veskers.begin(), f.w.veskers.end(),
                                       [](const Vesker& v) { return v.task.is<task::Supply>(); });
    EXPECT_EQ(errands, 1);
    EXPECT_NE(f.w.vehicles[m].supplier, 0u);
}

// ---- ferries ----

// Land west of x = 20, water east of it; the ferry lies in the water four cells off the shore.
struct Harbour {
    std::shared_ptr<ApplyRules> rules = std::make_shared<ApplyRules>();
    World w;
    std::size_t ferry = 0;
    grid::Pos landing{};

    Harbour() {
        std::vector<std::string> rows(40, std::string(40, '.'));
        for (auto& r : rows)
            std::fill(r.begin() + 20, r.end(), '#');
        w = economy_world(rows, rules);
        ferry = put_vehicle(w, FERRY, {23, 10});
        // The cell on land where units and vehicles gather to board and where cargo is put ashore.
        // The lookup is dereferenced unchecked, so the ferry must lie close enough to the shore to
        // have one.
        landing = *w.ferry_landing(ferry);
    }
    std::uint32_t ferry_id() const { return w.vehicles[ferry].id; }
    std::uint32_t unit(std::uint8_t kind, grid::Pos at, Task task = task::Idle{}) {
        return add_unit(w, kind, at, task);
    }
};

TEST(ApplyBoard, SeatsAreCountedAnewForEveryUnit) {
    Harbour h;
    // Units still on their way to the ferry hold a seat as if aboard. Together with the two
    // vehicles in the hold, at five seats each, that makes 3 + 10 = 13.
    for (int k = 0; k < 3; ++k)
        h.unit(SOLDIER, {5, 5}, task::Board{h.ferry_id()});
    for (int k = 0; k < 2; ++k) {
        Vehicle aboard;
        aboard.id = h.w.new_id();
        aboard.kind = MACHINE;
        // Cargo lives inside the ferry and not in the world's vehicle list. It still takes its id
        // from the world's counter, so it stays unique when it is put ashore.
        h.w.vehicles[h.ferry].cargo.push_back(aboard);
    }
    const std::uint32_t first = h.unit(SOLDIER, {10, 10});
    const std::uint32_t second = h.unit(SOLDIER, {10, 12});
    const std::uint32_t third = h.unit(SOLDIER, {10, 14});
    const std::size_t machine = put_vehicle(h.w, MACHINE, {8, 8});
    const std::uint32_t machine_id = h.w.vehicles[machine].id;

    // 13 of 15 seats taken: no room for a vehicle's five, room for two more units.
    ASSERT_EQ(h.w.apply(command::Board{0, {machine_id, first, second, third}, h.ferry_id()}), ok());
    // The machine is first in the list but would need 18 seats, so it is passed over and does not
    // hold up those behind it. The two units then bring the count to 15 and the third stays idle,
    // while the command as a whole succeeds.
    EXPECT_EQ(h.w.vehicles[machine].boarding, 0u);
    for (const std::uint32_t id : {first, second}) {
        EXPECT_EQ(h.w.vesker(id)->task, Task{task::Board{h.ferry_id()}});
        EXPECT_FALSE(h.w.vesker(id)->path.empty());
    }
    EXPECT_EQ(h.w.vesker(third)->task, Task{task::Idle{}});
}

TEST(ApplyBoard, VehiclesDriveToTheLandingAndUnitsWalkThere) {
    Harbour h;
    const std::uint32_t soldier = h.unit(SOLDIER, {5, 5});
    h.w.vesker(soldier)->anim = 9;
    // A unit that is on the landing already needs no path, but it must get the boarding task all
    // the same.
    const std::uint32_t on_landing = h.unit(GARDENER, h.landing);
    const std::size_t machine = put_vehicle(h.w, MACHINE, {8, 8});
    h.w.vehicles[machine].aim = Target{target::Vehicle{h.ferry_id()}};
    const std::size_t cart = put_cart(h.w, {8, 12});
    // Placed without the cart helper, so it has no donkey to pull it.
    const std::size_t lame_cart = put_vehicle(h.w, CART, {8, 14});
    const std::uint32_t carrier = h.unit(1, {6, 6});
    const auto id = [&](std::size_t i) { return h.w.vehicles[i].id; };

    ASSERT_EQ(h.w.apply(command::Board{
                  0, {soldier, on_landing, id(machine), id(cart), id(lame_cart), carrier}, h.ferry_id()}),
              ok());
    EXPECT_EQ(h.w.vesker(soldier)->path.back(), h.landing);
    EXPECT_FALSE(h.w.vesker(soldier)->anim);
    EXPECT_EQ(h.w.vesker(on_landing)->task, Task{task::Board{h.ferry_id()}});
    EXPECT_TRUE(h.w.vesker(on_landing)->path.empty());
    for (const std::size_t v : {machine, cart}) {
        EXPECT_EQ(h.w.vehicles[v].boarding, h.ferry_id());
        EXPECT_EQ(h.w.vehicles[v].path.back(), h.landing);
        EXPECT_FALSE(h.w.vehicles[v].aim);
    }
    EXPECT_EQ(h.w.vehicles[lame_cart].boarding, 0u) << "a cart without its donkey stays";
    EXPECT_EQ(h.w.vesker(carrier)->task, Task{task::Idle{}}) << "a carrier is not sent";
}

TEST(ApplyBoard, NobodyToTakeOrNoLandingIsRefused) {
    Harbour h;
    // Neither unit in the first command qualifies, and the refusal names the ferry, not the units.
    // An empty list gives the same answer.
    const std::uint32_t foreign = add_unit(h.w, SOLDIER, {5, 5});
    h.w.vesker(foreign)->player = 1;
    EXPECT_EQ(h.w.apply(command::Board{0, {foreign, UNKNOWN}, h.ferry_id()}),
              refused(ce::NotSendable{h.ferry_id()}));
    EXPECT_EQ(h.w.apply(command::Board{0, {}, h.ferry_id()}), refused(ce::NotSendable{h.ferry_id()}));
    // The soldier would be taken otherwise, so the ferry's open needs alone cause this refusal.
    h.w.vehicles[h.ferry].needs = {1, 0};
    EXPECT_EQ(h.w.apply(command::Board{0, {h.unit(SOLDIER, {5, 6})}, h.ferry_id()}),
              refused(ce::NotSendable{h.ferry_id()}));
    h.w.vehicles[h.ferry].needs = {};
    // Twenty columns from the nearest land there is no landing. The refusal then carries the
    // ferry's own position.
    h.w.vehicles[h.ferry].pos = {39, 39};
    EXPECT_EQ(h.w.apply(command::Board{0, {h.unit(SOLDIER, {5, 7})}, h.ferry_id()}),
              refused(ce::Unreachable{{39, 39}}));
}

TEST(ApplyUnloadFerry, PutsPassengersOnFreeCellsAndCargoOnTheLanding) {
    Harbour h;
    const std::uint64_t empty = h.w.state_hash();
    EXPECT_EQ(h.w.apply(command::UnloadFerry{0, h.ferry_id()}), ok());
    EXPECT_EQ(h.w.state_hash(), empty) << "an empty ferry";

    // Occupies the landing, so that passengers put there without a look at who stands on it would
    // share his cell.
    const std::uint32_t standing = h.unit(1, h.landing);
    const std::uint32_t a = h.unit(SOLDIER, {23, 10}, task::Aboard{h.ferry_id()});
    const std::uint32_t b = h.unit(SOLDIER, {23, 10}, task::Aboard{h.ferry_id()});
    // Aboard a ferry with another id though on the same cell. He must stay invisible, which shows
    // that passengers are found by the ferry in their task and not by position.
    const std::uint32_t elsewhere = h.unit(SOLDIER, {23, 10}, task::Aboard{UNKNOWN});
    Vehicle machine;
    machine.id = h.w.new_id();
    machine.kind = MACHINE;
    // Remains of an old drive. They must be cleared when the machine is put ashore, or it would
    // set off toward a cell from before the crossing.
    machine.path = {{1, 1}};
    machine.progress = 7;
    h.w.vehicles[h.ferry].cargo.push_back(machine);

    ASSERT_EQ(h.w.apply(command::UnloadFerry{0, h.ferry_id()}), ok());
    std::vector<grid::Pos> cells{h.w.vesker(standing)->pos};
    for (const std::uint32_t id : {a, b}) {
        const Vesker& v = *h.w.vesker(id);
        EXPECT_TRUE(v.visible);
        EXPECT_EQ(v.task, Task{task::Idle{}});
        EXPECT_LE(grid::distance(v.pos, h.landing), 6u);
        EXPECT_LT(v.pos.x, 20) << "on land";
        EXPECT_EQ(std::count(cells.begin(), cells.end(), v.pos), 0) << "a cell of its own";
        cells.push_back(v.pos);
    }
    EXPECT_FALSE(h.w.vesker(elsewhere)->visible);
    EXPECT_TRUE(h.w.vehicles[h.ferry].cargo.empty());
    ASSERT_EQ(h.w.vehicles.size(), 2u);
    // Vehicles put ashore join the end of the world's list and keep their id, so orders and groups
    // that name them stay valid.
    EXPECT_EQ(h.w.vehicles[1].id, machine.id);
    EXPECT_EQ(h.w.vehicles[1].pos, h.landing);
    EXPECT_TRUE(h.w.vehicles[1].path.empty());
    EXPECT_EQ(h.w.vehicles[1].progress, 0);
}

// ---- founding carts ----

constexpr grid::Pos CART_AT{20, 20};

// A cart on open land that belongs to nobody, with its donkey; `ready` loads the kit and eight pioneers.
struct Founding {
    std::shared_ptr<ApplyRules> rules = std::make_shared<ApplyRules>();
    World w = economy_world(open_map(40), rules, NOBODY);
    std::size_t cart = put_cart(w, CART_AT);

    std::uint32_t cart_id() const { return w.vehicles[cart].id; }
    // Gives the cart what founding demands: the kit of 4 boards, 8 stones and 2 hammers, and eight
    // pioneers aboard. The pioneers are added last, and a later case relies on the final unit in
    // the list being one of them.
    void ready() {
        w.vehicles[cart].founding = true;
        w.vehicles[cart].kit = {4, 8, 2};
        for (int k = 0; k < 8; ++k)
            add_unit(w, PIONEER, CART_AT, task::Aboard{cart_id()});
    }
    // Spiral entry k around the cart.
    grid::Pos around(std::size_t k) const {
        // Entry 0 is the cart's own cell and entries 1 to 36 are the candidate cells around it.
        // The steps may be negative, so the sum is made in int and cast back; the cart stands far
        // enough from the edge for the entries used here.
        const auto step = w.spiral_in_force()[k];
        return {static_cast<std::uint16_t>(CART_AT.x + step.dx),
                static_cast<std::uint16_t>(CART_AT.y + step.dy)};
    }
    // Puts an object on the first n candidate cells around the cart.
    void clutter(std::size_t n) {
        for (std::size_t k = 1; k <= n; ++k)
            w.grid.object[w.grid.index(around(k))] = 1;
    }
    // Adds up all stacks of the good, as one load may be spread over several cells.
    std::uint32_t goods_on_ground(std::uint8_t good) const {
        std::uint32_t n = 0;
        for (const Stack& s : w.stacks)
            if (s.good == good) n += s.amount;
        return n;
    }
};

// The stock is given as boards, stones and hammers, the order of the kit. Each case with too
// little expects its own message at the cart, besides the refusal.
TEST(ApplyConvertCart, BecomesAFoundingCartOrTellsWhatIsMissing) {
    struct Case {
        std::string name;
        std::array<std::uint8_t, 3> stock;
        std::optional<std::uint16_t> message;
    };
    const std::vector<Case> cases{
        {"everything at hand", {4, 8, 2}, std::nullopt},
        {"no boards", {0, 8, 2}, 2466},
        {"too few stones", {4, 7, 2}, 2467},
        {"no hammers", {4, 8, 0}, 2464},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Founding f;
        // The fixture's land belongs to nobody; here it is player 0's, so that the stacks lie on
        // the player's own land.
        std::fill(f.w.territory.begin(), f.w.territory.end(), 0);
        const std::array<std::uint8_t, 3> goods{BOARD, STONE, HAMMER};
        for (std::size_t k = 0; k < 3; ++k)
            if (c.stock[k] != 0)
                f.w.add_stack(goods[k], c.stock[k], {static_cast<std::uint16_t>(10 + 2 * k), 10}, 0);
        // Leftovers that the conversion has to clear: a founding cart starts with an empty kit,
        // even with everything at hand.
        f.w.vehicles[f.cart].kit = {1, 1, 1};
        const ApplyResult r = f.w.apply(command::ConvertCart{0, f.cart_id()});
        if (!c.message) {
            EXPECT_EQ(r, ok());
            EXPECT_TRUE(f.w.vehicles[f.cart].founding);
            EXPECT_EQ(f.w.vehicles[f.cart].kit, (std::array<std::uint8_t, 3>{}));
            EXPECT_TRUE(f.w.messages.empty());
            continue;
        }
        EXPECT_EQ(r, refused(ce::NotSendable{f.cart_id()}));
        EXPECT_FALSE(f.w.vehicles[f.cart].founding);
        ASSERT_EQ(f.w.messages.size(), 1u);
        EXPECT_EQ(f.w.messages[0].text, *c.message);
        EXPECT_EQ(f.w.messages[0].pos, CART_AT);
    }
    // A cart without a donkey is refused before the goods are looked at, so no message about them
    // is sent.
    Founding lame;
    lame.w.vehicles[lame.cart].donkey = 0;
    EXPECT_EQ(lame.w.apply(command::ConvertCart{0, lame.cart_id()}),
              refused(ce::NotSendable{lame.cart_id()}));
    EXPECT_TRUE(lame.w.messages.empty());
}

TEST(ApplyFoundRudidiment, ClaimsTheLandAndLeavesCrewKitBoardsAndDonkeyBehind) {
    Founding f;
    f.ready();
    // Both ids are read now because founding removes the cart, and asking the fixture for them
    // afterwards would index an empty list.
    const std::uint32_t donkey = f.w.vehicles[f.cart].donkey;
    const std::uint32_t cart = f.cart_id();
    // Groups may hold vehicles too. The id has to leave the group together with the cart, or the
    // group would keep a member that is gone.
    f.w.assign_group(0, 1, std::vector<std::uint32_t>{cart});
    ASSERT_EQ(f.w.players[0].groups[0].members.size(), 1u);
    const std::uint32_t version = f.w.territory_version;

    ASSERT_EQ(f.w.apply(command::FoundRudidiment{0, cart}), ok());
    EXPECT_TRUE(f.w.vehicles.empty());
    EXPECT_TRUE(f.w.players[0].groups[0].members.empty());
    // The version rises once for each cell claimed: the centre and three rings of 6, 12 and 18
    // cells make 37. Entry 37 of the spiral is the first one beyond and must still belong to
    // nobody.
    EXPECT_EQ(f.w.territory_version, version + 37);
    for (std::size_t k = 0; k <= 36; ++k)
        EXPECT_EQ(f.w.territory[f.w.grid.index(f.around(k))], 0) << k;
    EXPECT_EQ(f.w.territory[f.w.grid.index(f.around(37))], NOBODY);
    // The kit's four boards and the five of the cart.
    EXPECT_EQ(f.goods_on_ground(BOARD), 9u);
    EXPECT_EQ(f.goods_on_ground(STONE), 8u);
    const Vesker& d = *f.w.vesker(donkey);
    EXPECT_TRUE(d.visible);
    EXPECT_EQ(d.pos, CART_AT);
    EXPECT_FALSE(d.home);
    EXPECT_EQ(d.task, Task{task::Haul{.state = 6}});
    for (const Vesker& v : f.w.veskers)
        if (v.kind == PIONEER) {
            EXPECT_TRUE(v.visible && v.task.is<task::Idle>());
        }
}

// Of the 36 candidate cells, 8 with an object leave 28, which is just enough; 9 leave 27 and the
// command is refused.
TEST(ApplyFoundRudidiment, Needs28CandidateCells) {
    for (const std::size_t cluttered : {8u, 9u}) {
        SCOPED_TRACE(cluttered);
        Founding f;
        f.ready();
        f.clutter(cluttered);
        // Brings the regions in line with the new objects before the copy is made, so the
        // comparison after a refusal shows only what the command itself did.
        f.w.update_regions();
        const World before = f.w.clone();
        const ApplyResult r = f.w.apply(command::FoundRudidiment{0, f.cart_id()});
        if (cluttered == 8) {
            EXPECT_EQ(r, ok());
            EXPECT_TRUE(f.w.vehicles.empty());
            continue;
        }
        EXPECT_EQ(r, refused(ce::Unreachable{CART_AT}));
        EXPECT_EQ(f.w.state_hash(), before.state_hash());
        EXPECT_EQ(f.w.vehicles, before.vehicles);
    }
}

TEST(ApplyFoundRudidiment, TakesLandFromAnotherPlayerWhoseBuildingsThereGoAtOnce) {
    Founding f;
    f.ready();
    f.w.territory[f.w.grid.index(CART_AT)] = 1;
    // Stands on the cart's cell, inside the claimed land, while the other building at (5, 5) lies
    // outside it. The first must be gone when the command returns, without a step in between.
    const std::uint32_t lost = add_building(f.w, CART_AT, {}, 1, 1);
    const std::uint32_t kept = add_building(f.w, {5, 5}, {}, 1, 1);
    f.w.territory[f.w.grid.index(5, 5)] = 1;
    ASSERT_EQ(f.w.apply(command::FoundRudidiment{0, f.cart_id()}), ok());
    EXPECT_EQ(f.w.territory[f.w.grid.index(CART_AT)], 0);
    EXPECT_EQ(f.w.building(lost), nullptr);
    EXPECT_NE(f.w.building(kept), nullptr);
}

TEST(ApplyFoundRudidiment, OnlyAReadyStandingCartFounds) {
    struct Case {
        std::string name;
        std::function<void(Founding&)> make;
    };
    const std::vector<Case> cases{
        {"an ordinary cart", [](Founding&) {}},
        {"one pioneer short",
         [](Founding& f) {
             f.ready();
             // The last unit added is a pioneer. He still stands on the cart's cell, but without
             // the task he is not aboard and the crew counts seven.
             f.w.veskers.back().task = task::Idle{};
         }},
        {"on its way",
         [](Founding& f) {
             f.ready();
             f.w.vehicles[f.cart].path = {{21, 20}};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Founding f;
        c.make(f);
        EXPECT_EQ(f.w.apply(command::FoundRudidiment{0, f.cart_id()}), refused(ce::NotSendable{f.cart_id()}));
        EXPECT_EQ(f.w.vehicles.size(), 1u);
    }
}

TEST(ApplyCancelFounding, UnloadsAndTurnsBackIntoACart) {
    Founding f;
    // An ordinary cart has no founding to cancel and is refused. The same cart is made ready only
    // afterwards.
    EXPECT_EQ(f.w.apply(command::CancelFounding{0, f.cart_id()}), refused(ce::NotSendable{f.cart_id()}));
    f.ready();
    ASSERT_EQ(f.w.apply(command::CancelFounding{0, f.cart_id()}), ok());
    EXPECT_FALSE(f.w.vehicles[f.cart].founding);
    EXPECT_EQ(f.w.vehicles[f.cart].kit, (std::array<std::uint8_t, 3>{}));
    // Only the four boards of the kit come out. The five that founding adds are the cart's own,
    // and the cart remains.
    EXPECT_EQ(f.goods_on_ground(BOARD), 4u);
    for (const Vesker& v : f.w.veskers)
        if (v.kind == PIONEER) {
            EXPECT_TRUE(v.visible);
        }
}

// ---- replay ----

// The closed economy of four players on two islands, with soldiers, a leader, a gardener, a priest, a war
// machine, a cart with its donkey and a ferry for each player, mana and spell costs.
World replay_world() {
    World w = testing::closed_economy(11, std::make_shared<ApplyRules>());
    for (std::uint8_t p = 0; p < 4; ++p) {
        // Players 0 and 1 get the western island, 2 and 3 the eastern; odd numbers start further
        // south. The corners are (3, 3), (3, 24), (24, 3) and (24, 24).
        const auto x0 = static_cast<std::uint16_t>(p >= 2 ? 24 : 3);
        const auto y0 = static_cast<std::uint16_t>(p % 2 ? 24 : 3);
        const auto at = [&](int dx, int dy) {
            return grid::Pos{static_cast<std::uint16_t>(x0 + dx), static_cast<std::uint16_t>(y0 + dy)};
        };
        for (const std::uint8_t kind : {SOLDIER, SOLDIER, LEADER, GARDENER, PRIEST, std::uint8_t{4}})
            w.add_vesker(kind, p, at(kind % 7, kind % 5).x, at(kind % 7, kind % 5).y);
        put_vehicle(w, MACHINE, at(8, 2), p);
        put_cart(w, at(8, 6), p);
        put_vehicle(w, FERRY, {static_cast<std::uint16_t>(p >= 2 ? 20 : 19), at(0, 10).y}, p);
        w.players[p].mana = 500;
        w.players[p].spell_costs = {5, 10, 15, 20, 25, 30, 35, 40};
        // A different race for each player, so that the log also meets the spells that depend on
        // the race.
        w.players[p].race = p;
    }
    w.add_stack(SPADE, 2, {5, 5}, 0);
    w.add_stack(testing::SHOT, 8, {25, 25}, 2);
    w.water_info = w.compute_water_info();
    return w;
}

// The mix of every variant as a log: one command every `every` ticks.
std::vector<std::pair<std::uint64_t, Command>> command_log(const World& w, std::uint64_t ticks,
                                                           std::uint64_t every) {
    const std::vector<std::uint8_t> kinds{1, BUILDER, GARDENER, SOLDIER};
    std::vector<Command> mix = testkit::command_mix(w, ticks / every, 2024, kinds);
    std::vector<std::pair<std::uint64_t, Command>> log;
    for (std::size_t k = 0; k < mix.size(); ++k) {
        // The mix goes through the variants in turn, so a log longer than the number of variants
        // holds each at least once. This check fails if the generator departs from that order.
        EXPECT_EQ(mix[k].index(), k % std::variant_size_v<Command::variant>);
        // Ticks rise strictly with the position, which the cursor of the feeding function relies
        // on.
        log.emplace_back(k * every, std::move(mix[k]));
    }
    return log;
}

// Feeds the log's commands of the coming tick and steps once.
void step_with(World& w, const std::vector<std::pair<std::uint64_t, Command>>& log, std::size_t& at) {
    // The cursor stops at the first command for another tick. The log must therefore be sorted and
    // the world stepped without gaps: a command whose tick has passed would hold up all that
    // follow.
    for (; at < log.size() && log[at].first == w.tick; ++at)
        w.submit(log[at].second);
    w.step();
}

TEST(ApplyReplay, ACommandLogGivesEqualHashesAndOutcomesAlsoAfterASaveAndLoad) {
    constexpr std::uint64_t TICKS = 10000;
    constexpr std::uint64_t SAVE_AT = 5000;
    World a = replay_world();
    World b = replay_world();
    // One command every 4 ticks over 10000 ticks makes 2500, the last at tick 9996. One log serves
    // all the worlds, so a difference between them can only come from the simulation.
    const auto log = command_log(a, TICKS, 4);
    // Empty until the save; from then on it is stepped along with the other two.
    std::optional<World> c;
    std::size_t at_a = 0, at_b = 0, at_c = 0;
    std::size_t accepted = 0;
    while (a.tick < TICKS) {
        step_with(a, log, at_a);
        step_with(b, log, at_b);
        if (c) step_with(*c, log, at_c);
        if (a.tick == SAVE_AT) {
            const auto bytes = a.to_bytes();
            ASSERT_TRUE(bytes.has_value());
            // The rules are passed in again on loading, and the loaded world shares the same
            // object as the first one.
            auto loaded = World::from_bytes(*bytes, a.rules);
            ASSERT_TRUE(loaded.has_value()) << loaded.error().to_string();
            c = std::move(*loaded);
            // The world is at tick 5000 and the commands up to tick 4996 are already in the save.
            // The loaded world goes on with the entry for tick 5000, neither repeating nor
            // skipping one.
            at_c = at_a;
        }
        if (a.tick % 16 != 0) continue;
        const std::uint64_t hash = a.state_hash();
        ASSERT_EQ(b.state_hash(), hash) << "tick " << a.tick;
        if (c) {
            ASSERT_EQ(c->state_hash(), hash) << "tick " << a.tick << " after the load";
        }
    }
    EXPECT_EQ(a.outcomes, b.outcomes);
    ASSERT_TRUE(c);
    // Holds only if the save also carries the outcomes from before tick 5000.
    EXPECT_EQ(c->outcomes, a.outcomes);
    for (const Outcome& o : a.outcomes)
        accepted += o.result.error() == nullptr;
    // The log must do something: a good share of the commands is carried out.
    EXPECT_GT(accepted, log.size() / 5);
    // Each submitted command leaves exactly one outcome, whether carried out or refused.
    EXPECT_EQ(a.outcomes.size(), log.size());
}

}  // namespace
}  // namespace qx::sim

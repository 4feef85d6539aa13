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
#include "qx/sim/save/save.hpp"
#include "qx/testkit/command_mix.hpp"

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
        rows.push_back({name + " on another player's building",
                        [make](Fixture& f) {
                            return std::pair{make(f.theirs), refused(ce::NoSuchBuilding{f.theirs})};
                        },
                        [](Fixture& f) {
                            ASSERT_EQ(f.w.buildings.size(), 2u);
                            EXPECT_FALSE(f.w.buildings[1].priority || f.w.buildings[1].stopped);
                        }});
        rows.push_back({name + " on an unknown building", [make](Fixture&) {
                            return std::pair{make(UNKNOWN), refused(ce::NoSuchBuilding{UNKNOWN})};
                        }});
    }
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
             return std::pair{Command{command::SetDistribution{NO_PLAYER, 1, {{2, 3}}}}, ok()};
         }},
        {"SetTransportOrder from no player changes nothing",
         [](Fixture&) {
             return std::pair{Command{command::SetTransportOrder{NO_PLAYER, {1, 2}}}, ok()};
         }},
        {"SetWeaponRatio stores at most 100 each",
         [](Fixture&) {
             return std::pair{Command{command::SetWeaponRatio{0, {200, 50, 0, 101}}}, ok()};
         },
         [](Fixture& f) {
             EXPECT_EQ(f.w.players[0].orders.ratio, (std::array<std::uint8_t, 4>{100, 50, 0, 100}));
         }},
        {"SetDistribution with one share per building kind",
         [](Fixture& f) {
             f.rules->add_building(0, 5);
             std::vector<std::pair<std::uint8_t, std::uint8_t>> weights(f.rules->building_kinds(), {1, 1});
             return std::pair{Command{command::SetDistribution{0, 1, std::move(weights)}}, ok()};
         },
         [](Fixture& f) { EXPECT_EQ(f.w.players[0].shares.size(), 6u); }},
        {"SetDistribution with more shares than building kinds",
         [](Fixture& f) {
             f.w.players[0].shares = {{1, 2, 3, 0}};
             f.rules->add_building(0, 5);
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
             f.w.players[0].shares = {{1, 2, 3, 0}, {4, 2, 3, 0}, {1, 5, 6, 0}};
             return std::pair{Command{command::SetDistribution{0, 1, {}}}, ok()};
         },
         [](Fixture& f) {
             EXPECT_EQ(f.w.players[0].shares, (std::vector<Share>{{4, 2, 3, 0}}));
         }},
        {"ScriptView from another player",
         [](Fixture&) {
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
    for (const std::uint8_t g : {std::uint8_t{0}, std::uint8_t{11}})
        rows.push_back({"AssignGroup " + std::to_string(g), [g](Fixture& f) {
                            return std::pair{Command{command::AssignGroup{0, g, {f.unit(SOLDIER, {5, 5})}}},
                                             refused(ce::NoSuchGroup{g})};
                        }});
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
            Fixture f;
            f.w.players[0].mana = 1000;
            const auto [command, want] = row.make(f);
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
    const auto check = [&](Command c) {
        SCOPED_TRACE(debug_text(c));
        (void)empty.apply(c);
        (void)f.w.apply(c);
    };
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (check(Command{std::in_place_index<I>}), ...);
    }
    (std::make_index_sequence<std::variant_size_v<Command::variant>>{});
}

// ---- replay ----

// The closed economy of four players on two islands, with soldiers, a leader, a gardener, a priest, a war
// machine, a cart with its donkey and a ferry for each player, mana and spell costs.
World replay_world() {
    World w = testing::closed_economy(11, std::make_shared<ApplyRules>());
    for (std::uint8_t p = 0; p < 4; ++p) {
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
        EXPECT_EQ(mix[k].index(), k % std::variant_size_v<Command::variant>);
        log.emplace_back(k * every, std::move(mix[k]));
    }
    return log;
}

// Feeds the log's commands of the coming tick and steps once.
void step_with(World& w, const std::vector<std::pair<std::uint64_t, Command>>& log, std::size_t& at) {
    for (; at < log.size() && log[at].first == w.tick; ++at)
        w.submit(log[at].second);
    w.step();
}

TEST(ApplyReplay, ACommandLogGivesEqualHashesAndOutcomesAlsoAfterASaveAndLoad) {
    constexpr std::uint64_t TICKS = 10000;
    constexpr std::uint64_t SAVE_AT = 5000;
    World a = replay_world();
    World b = replay_world();
    const auto log = command_log(a, TICKS, 4);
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
            auto loaded = World::from_bytes(*bytes, a.rules);
            ASSERT_TRUE(loaded.has_value()) << loaded.error().to_string();
            c = std::move(*loaded);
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
    EXPECT_EQ(c->outcomes, a.outcomes);
    for (const Outcome& o : a.outcomes)
        accepted += o.result.error() == nullptr;
    // The log must do something: a good share of the commands is carried out.
    EXPECT_GT(accepted, log.size() / 5);
    EXPECT_EQ(a.outcomes.size(), log.size());
}

}  // namespace
}  // namespace qx::sim

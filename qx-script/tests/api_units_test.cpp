// The `Veskers`, `Buildings`, `Goods` and `Vehicles` functions called from Lua: argument handling, what
// reaches the world, and the results.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "api_world.hpp"

namespace qx::script::test {
namespace {

using sim::World;

// Looks a vehicle up by id. An unknown id fails the test but does not end it, so the lookup goes
// on with index 0, and `at` throws if there are no vehicles at all. The reference stays valid only
// as long as the vehicle list is not changed.
const sim::Vehicle& vehicle(const World& w, std::uint32_t id) {
    const auto i = w.vehicle_index(id);
    EXPECT_TRUE(i.has_value()) << id;
    return w.vehicles.at(i.value_or(0));
}

// Counts the veskers whose current task is to be aboard this ferry. Vehicles in its hold are not
// included; they are in the ferry's own cargo list.
std::size_t aboard(const World& w, std::uint32_t ferry) {
    return static_cast<std::size_t>(
        std::count_if(w.veskers.begin(), w.veskers.end(), [&](const sim::Vesker& v) {
            // get_if gives null for a vesker with another task, so the ferry id is read only when
            // there is one.
            const auto* a = std::get_if<sim::task::Aboard>(&v.task);
            return a && a->ferry == ferry;
        }));
}

// Amount of the first stack found on the cell. 0 can mean no stack as well as an empty one.
std::uint32_t stack_amount(const World& w, sim::grid::Pos at) {
    for (const sim::Stack& s : w.stacks)
        if (s.pos == at) return s.amount;
    return 0;
}

// Adds to the common world what these tests need: player starts, a partly reserved stack, an
// unfinished war machine and a selection. The changes go into `base`, the state from which the
// calls start and with which results are compared.
struct Units : ApiWorld {
    void SetUp() override {
        // Has to come first: the lines below change players and stacks that must already exist.
        ApiWorld::SetUp();
        // The starts lie in three corners of the map, so that each unowned cell used in the Goods
        // test has one clearly nearest player.
        base.players[0].start = {2, 2};
        base.players[1].start = {13, 13};
        base.players[2].start = {2, 13};
        // Of the 5 goods in this stack, 2 are promised elsewhere; Goods.Delete may take only the
        // other 3.
        base.stacks.back().reserved = 2;
        // An unfinished war machine beside the finished one.
        const std::uint32_t id = base.add_vehicle(sim::vehicle_kind::WAR_MACHINE, 0, 14, 12);
        // Open needs are what make the machine unfinished. It then counts as Vehicles.BIRTH and
        // not as Vehicles.READY.
        base.vehicles[*base.vehicle_index(id)].needs = {1, 0};
        // Two entries of the same kind, so that IsSelected has to add them up: 2 + 1 = 3 farmers.
        base.script_selection.veskers = {{FARMER, 2}, {FARMER, 1}};
        base.script_selection.vehicles = {{sim::vehicle_kind::WAR_MACHINE, 1}};
        base.script_selection.building = HUT;
    }
    std::string id_of(std::uint32_t id) const { return std::to_string(id); }
};

TEST_F(Units, BadPlayersAndCellsChangeNothing) {
    const std::string f = id_of(ferry);
    // Each row gives a call with {P} for the player and {C} for the cell, a valid cell, the answer
    // for valid arguments and the answer for refused ones. An empty answer means that the call
    // returns nothing. GetHealth refuses with -1 and the cargo query with six zeros, the others
    // that return a value with 0. The kill calls are marked with `true`; their player may also be
    // -1, which stands for every player.
    conventions({
        {"Veskers.AddVeskers({C}, {P}, 10, 3)", "12, 12", "", ""},
        {"Veskers.Amount({P}, 10)", "", "4", "0"},
        {"Veskers.AmountInArea({P}, 10, {C}, 3)", "5, 5", "2", "0"},
        {"Veskers.KillSelectableVeskers({P}, 10, {C}, 3)", "5, 5", "", "", true},
        {"Veskers.SetHealthInArea({P}, 10, {C}, 3, 4)", "5, 5", "", ""},
        {"Buildings.AddBuilding({C}, {P}, 12)", "12, 7", id_of(base.next_id), "0"},
        {"Buildings.AddBuildingEx({C}, {P}, 12)", "12, 7", id_of(base.next_id), "0"},
        {"Buildings.Amount({P}, 12, 2)", "", "2", "0"},
        {"Buildings.ExistsBuildingInArea({P}, 12, {C})", "8, 8", "1", "0"},
        {"Buildings.ExistsNearPt({P}, 12, {C})", "8, 8", "1", "0"},
        {"Buildings.GetFirstBuilding({P}, 12)", "", id_of(hut), "0"},
        {"Buildings.CheckBuildingInhabitants({P}, 12)", "", "1", "0"},
        {"Buildings.GetInhabitantAmount({P}, 12)", "", "1", "0"},
        {"Buildings.IsWorkingArea({P}, 12, {C})", "9, 8", "1", "0"},
        {"Buildings.WaNearPt({P}, 12, {C})", "9, 8", "1", "0"},
        {"Goods.AddPileEx({C}, 4, 3)", "5, 10", "", ""},
        {"Goods.Amount({P}, 4)", "", std::to_string(base.goods_amount(0, WOOD)), "0"},
        {"Goods.GetAmountInArea({P}, 4, {C}, 1)", "12, 4", "5", "0"},
        {"Goods.Delete({C}, 1, 4)", "12, 4", "", ""},
        {"Vehicles.AddVehicle({C}, {P}, 4)", "7, 10", id_of(base.next_id), "0"},
        {"Vehicles.Amount({P}, 4)", "", "2", "0"},
        {"Vehicles.AmountInArea({P}, 4, {C}, 3)", "12, 12", "1", "0"},
        {"Vehicles.KillVehicles({P}, 4, {C}, 3)", "12, 12", "", "", true},
        {"Vehicles.GetFerryCargoInArea({P}, {C}, 1)", "3, 13", "2,0,0,0,0,1", "0,0,0,0,0,0"},
        {"Vehicles.GetHealth({C})", "12, 12", "40", "-1"},
    });
    // The ferry functions take no player: their owner is the ferry's.
    EXPECT_EQ(call("Veskers.AddVeskersToFerry(" + f + ", 10, 1)"), "");
    // Two farmers were aboard already and one joins them.
    EXPECT_EQ(aboard(world, ferry), 3u);
}

TEST_F(Units, Veskers) {
    const std::string f = id_of(ferry);
    // The difference is signed because the kill rows pass a negative n; unsigned sizes would wrap
    // around.
    const auto veskers_added = [](std::ptrdiff_t n) {
        return [n](const World& before, const World& after) {
            EXPECT_EQ(static_cast<std::ptrdiff_t>(after.veskers.size()),
                      static_cast<std::ptrdiff_t>(before.veskers.size()) + n);
        };
    };
    // The world stores damage, not health: with 10 hit points, setting health 4 leaves a hurt of
    // 6, and health 1 a hurt of 9.
    const auto hurt_of_farmers = [](std::uint8_t hurt) {
        return [hurt](const World&, const World& after) {
            for (const sim::Vesker& v : after.veskers) {
                // The farmers in the ferry are invisible and are not touched by area calls, so
                // they are left out. The kind is not tested, so each visible vesker of the first
                // player must have the same damage.
                if (v.visible && v.player == 0) {
                    EXPECT_EQ(v.hurt, hurt) << v.id;
                }
            }
        };
    };
    const auto aboard_now = [this](std::size_t n) {
        return [this, n](const World&, const World& after) { EXPECT_EQ(aboard(after, ferry), n); };
    };
    // Each row gives a call, the expected text and, where the effect matters, a check of the world
    // before and after. Radius limits differ: AmountInArea treats a missing or negative radius as
    // 0, the single cell, while KillSelectableVeskers refuses 0 and accepts at most 74. Ferry
    // places add up as 15 - 2 - 5 = 8, so even a request for 100000 farmers ends with 2 + 8 = 10
    // aboard.
    run({
        // 1000 is accepted and fills every free land cell of the map (four hold units already); 1001, 0 and a
        // missing amount are not.
        {"Veskers.AddVeskers(0, 0, 1, 10, 1000)", "", veskers_added(256 - 4)},
        {"Veskers.AddVeskers(0, 0, 1, 10, 1001)", ""},
        {"Veskers.AddVeskers(0, 0, 1, 10, 0)", ""},
        {"Veskers.AddVeskers(0, 0, 1, 10)", ""},
        {"Veskers.AddVeskers(0, 0, 1, 67, 1)", ""},
        {"Veskers.AddVeskers(0, 0, 2, 66, 2)", "", veskers_added(2)},
        // Amount takes no any-kind value; AmountInArea does, and 0 is never any kind.
        {"Veskers.Amount(1, 1094)", "0"},
        {"Veskers.Amount(1, -1)", "0"},
        {"Veskers.Amount(1, 10)", "4"},  // the two aboard the ferry too
        {"Veskers.Amount(1, 10.9)", "4"},
        {"Veskers.AmountInArea(1, Veskers.ANY_VESKER, 5, 5, 1)", "2"},
        {"Veskers.AmountInArea(1, -1, 5, 5, 1)", "2"},
        {"Veskers.AmountInArea(1, 11, 5, 5, 1)", "0"},
        {"Veskers.AmountInArea(1, nil, 5, 5, 1)", "0"},
        {"Veskers.AmountInArea(1, 10, 5, 5)", "1"},  // radius 0: the one cell
        {"Veskers.AmountInArea(1, 10, 5, 5, -4)", "1"},
        // Every visible vesker of every player on the disc; the invisible ones aboard the ferry stay.
        {"Veskers.KillSelectableVeskers(-1, -1, 5, 5, 5)", "",
         [](const World& before, const World& after) {
             // Two veskers of the first player and one of the second stand on the disc. The ones
             // in the ferry survive because they are invisible.
             EXPECT_EQ(after.veskers.size(), before.veskers.size() - 3);
             // Without the last argument the dead leave no angels; the next row passes 1 and gets
             // one for each of the three.
             EXPECT_TRUE(after.angels.empty());
         }},
        {"Veskers.KillSelectableVeskers(-1, 1094, 5, 5, 5, 1)", "",
         [](const World& before, const World& after) {
             EXPECT_EQ(after.veskers.size(), before.veskers.size() - 3);
             EXPECT_EQ(after.angels.size(), 3u);
         }},
        {"Veskers.KillSelectableVeskers(2, 10, 5, 5, 5, 0)", "", veskers_added(-1)},
        {"Veskers.KillSelectableVeskers(-1, -1, 3, 12, 5)", ""},
        {"Veskers.KillSelectableVeskers(-1, -1, 5, 5, 0)", ""},
        {"Veskers.KillSelectableVeskers(-1, -1, 5, 5, 75)", ""},
        {"Veskers.KillSelectableVeskers(-1, nil, 5, 5, 5)", ""},
        {"Veskers.KillSelectableVeskers(-1, -1, 5, 5, 74)", "", veskers_added(-3)},
        // Health below 1 and a missing health leave 1 hit point of 10; 255 and more heal fully.
        {"Veskers.SetHealthInArea(1, 10, 5, 5, 1)", "", hurt_of_farmers(9)},
        {"Veskers.SetHealthInArea(1, 10, 5, 5, 1, 0)", "", hurt_of_farmers(9)},
        {"Veskers.SetHealthInArea(1, 10, 5, 5, 1, 4)", "", hurt_of_farmers(6)},
        {"Veskers.SetHealthInArea(1, -1, 5, 5, 1, 4)", "", hurt_of_farmers(6)},
        {"Veskers.SetHealthInArea(1, 0, 5, 5, 1, 4)", ""},
        // The ferry holds 15: two farmers and a cart (5) leave room for eight; no upper bound is checked.
        {"Veskers.AddVeskersToFerry(" + f + ", 10, 100000)", "", aboard_now(10)},
        {"Veskers.AddVeskersToFerry(" + f + ", 10, 3)", "", aboard_now(5)},
        {"Veskers.AddVeskersToFerry(" + f + ", 10, 0)", ""},
        {"Veskers.AddVeskersToFerry(" + f + ", 67, 3)", ""},
        {"Veskers.AddVeskersToFerry(" + id_of(machine) + ", 10, 3)", ""},
        // The selection holds three farmers in two entries.
        {"Veskers.IsSelected(10)", "1"},
        {"Veskers.IsSelected(10, 3)", "1"},
        {"Veskers.IsSelected(10, 4)", "0"},
        {"Veskers.IsSelected(10, -2)", "1"},
        {"Veskers.IsSelected(11)", "0"},
        {"Veskers.IsSelected(1094)", "0"},
        {"Veskers.Kill(" + id_of(base.veskers.front().id) + ")", "", veskers_added(-1)},
        {"Veskers.Kill(-3)", ""},
        {"Veskers.Kill()", ""},
        {"Veskers.Kill(" + id_of(hut) + ")", ""},
        {"Veskers.AmountInSector(1, 10)", "0"},
        {"Veskers.ProductionAmount(1, 10)", "0"},
    });
}

TEST_F(Units, Buildings) {
    // Expects one new finished building at the end of the list. `player` is the world's index, one
    // below the number in the script: player 3 is stored as 2.
    const auto building_at = [](sim::grid::Pos at, std::uint8_t player) {
        return [at, player](const World& before, const World& after) {
            // Stops the check if nothing was added, since `back` would then return an older
            // building or read an empty list.
            ASSERT_EQ(after.buildings.size(), before.buildings.size() + 1);
            const sim::Building& b = after.buildings.back();
            EXPECT_EQ(b.pos, at);
            EXPECT_EQ(b.player, player);
            EXPECT_TRUE(b.done);
        };
    };
    // Checks both sides, because a building that was missing from the start would also be absent
    // afterwards.
    const auto gone = [](std::uint32_t id) {
        return [id](const World& before, const World& after) {
            EXPECT_NE(before.building(id), nullptr);
            EXPECT_EQ(after.building(id), nullptr);
        };
    };
    const std::string next = id_of(base.next_id), h = id_of(hut), s = id_of(site);
    // The default state differs between the functions: Amount without a state counts unfinished
    // buildings (0), while the area queries look for finished ones (1). The hut at (8, 8) is
    // finished and the one at (10, 3) is not. State 9 is clamped to 2, which accepts both, and -1
    // to 0, which misses the hut. Kind 268 is 256 + 12: cut to eight bits it would become 12 and
    // match the hut, but clamped to 255 it matches nothing.
    run({
        // Another player's land is no reason to fail; a taken cell or a kind past 82 is.
        {"Buildings.AddBuilding(12, 6, 3, 12)", next, building_at({12, 6}, 2)},
        {"Buildings.AddBuildingEx(12, 6, 3, 12)", next, building_at({12, 6}, 2)},
        {"Buildings.AddBuilding(8, 8, 1, 12)", "0"},
        {"Buildings.AddBuilding(12, 6, 1, 83)", "0"},
        {"Buildings.AddBuilding(12, 6, 1, 0)", "0"},
        // Without a state only unfinished buildings count.
        {"Buildings.Amount(1, 12)", "1"},
        {"Buildings.Amount(1, 12, Buildings.READY)", "1"},
        {"Buildings.Amount(1, 12, Buildings.ALL)", "2"},
        {"Buildings.Amount(1, 12, 3)", "0"},
        {"Buildings.Amount(1, 12, -1)", "0"},
        {"Buildings.Amount(1, 83, 2)", "0"},
        // Kind clamped to 0..255, state to 0..2 with finished buildings by default.
        {"Buildings.ExistsBuildingInArea(1, 12, 8, 8)", "1"},
        {"Buildings.ExistsBuildingInArea(1, 12, 9, 8)", "0"},
        {"Buildings.ExistsBuildingInArea(1, 12, 9, 8, 1)", "1"},
        {"Buildings.ExistsBuildingInArea(1, 12, 10, 3)", "0"},
        {"Buildings.ExistsBuildingInArea(1, 12, 10, 3, 0, 0)", "1"},
        {"Buildings.ExistsBuildingInArea(1, 12, 10, 3, 0, 9)", "1"},
        {"Buildings.ExistsBuildingInArea(1, 12, 8, 8, 0, -1)", "0"},
        {"Buildings.ExistsBuildingInArea(1, 268, 8, 8)", "0"},
        {"Buildings.ExistsBuildingInArea(1, 300, 8, 8)", "0"},
        {"Buildings.ExistsNearPt(1, 12, 10, 3, 0, 0)", "1"},
        {"Buildings.ExistsNearPt(1, 12, 9, 8)", "0"},
        {"Buildings.GetFirstBuilding(1, 12)", h},
        {"Buildings.GetFirstBuilding(3, 12)", "0"},
        {"Buildings.GetFirstBuilding(1, 83)", "0"},
        {"Buildings.CrushBuilding(" + h + ")", "", gone(hut)},
        {"Buildings.Delete(" + s + ")", "", gone(site)},
        {"Buildings.CrushBuilding(0)", ""},
        {"Buildings.Delete(-5)", ""},
        {"Buildings.CheckBuildingInhabitants(1, 12)", "1"},
        {"Buildings.CheckBuildingInhabitants(2, 12)", "0"},
        {"Buildings.CheckBuildingInhabitants(1, 83)", "0"},
        {"Buildings.GetInhabitantAmount(1, 12)", "1"},
        {"Buildings.GetInhabitantAmount(1, 0)", "0"},
        {"Buildings.IsSelected(12)", "1"},
        {"Buildings.IsSelected(13)", "0"},
        {"Buildings.IsSelected()", "0"},
        {"Buildings.IsWorkingArea(1, 12, 14, 14)", "0"},
        {"Buildings.IsWorkingArea(1, 83, 9, 8)", "0"},
        {"Buildings.WaNearPt(1, 12, 14, 14)", "0"},
        {"Buildings.GetTarget(" + h + ")", "77"},
        {"Buildings.GetTarget(" + s + ")", "0"},
        {"Buildings.GetTarget(-1)", "0"},
    });
}

// 0 is the failure value of AddBuilding and GetFirstBuilding: no building may carry it.
TEST_F(Units, NoBuildingHasIdZero) {
    // Ids are handed out from 1 upwards, which keeps 0 free as the failure value.
    EXPECT_EQ(sim::World{}.next_id, 1u);
    for (const sim::Building& b : base.buildings) {
        EXPECT_NE(b.id, 0u);
    }
    // The returned id is the one the counter held before the call, so the next line can test the
    // counter in its place.
    EXPECT_EQ(call("Buildings.AddBuilding(12, 6, 1, 12)"), id_of(base.next_id));
    EXPECT_NE(base.next_id, 0u);
    EXPECT_EQ(call("Buildings.GetTarget(0)"), "0");
    EXPECT_EQ(call("Buildings.CrushBuilding(0)"), "");
    // Crushing id 0 has changed nothing. The building added a few lines above is not in this world
    // either, since the calls do not build on one another and start from `base`.
    EXPECT_EQ(fingerprint(world), fingerprint(base));
}

TEST_F(Units, Goods) {
    // The values are captured by copy because the returned check runs after this function has
    // ended and its parameters are gone.
    const auto pile = [](sim::grid::Pos at, std::uint8_t amount, std::uint8_t owner) {
        return [=](const World& before, const World& after) {
            // Ends the check early if no stack was added; the values below would otherwise be read
            // from an older one.
            ASSERT_EQ(after.stacks.size(), before.stacks.size() + 1);
            const sim::Stack& s = after.stacks.back();
            EXPECT_EQ(s.pos, at);
            EXPECT_EQ(s.good, WOOD);
            EXPECT_EQ(s.amount, amount);
            // AddPileEx takes no player, so the owner comes from the land under the cell, or from
            // the nearest start where nobody owns it.
            EXPECT_EQ(s.owner, owner);
        };
    };
    const auto left = [](std::uint32_t n) {
        return [n](const World&, const World& after) { EXPECT_EQ(stack_amount(after, {12, 3}), n); };
    };
    // A pile holds 1 to 8 goods, and a missing amount counts as 0 and is refused. Cell (13, 10) is
    // 3 cells from the start at (13, 13), which gives owner 1; (3, 11) is closest to (2, 13),
    // which gives owner 2. A missing radius means the one cell, so the stack at (12, 3) is not
    // found from (12, 4). Deleting from it leaves the 2 reserved goods out of 5.
    run({
        {"Goods.AddPileEx(5, 5, 4, 8)", "", pile({5, 5}, 8, 0)},
        {"Goods.AddPileEx(5, 5, 4, 1)", "", pile({5, 5}, 1, 0)},
        {"Goods.AddPileEx(5, 5, 4, 9)", ""},
        {"Goods.AddPileEx(5, 5, 4, 0)", ""},
        {"Goods.AddPileEx(5, 5, 4)", ""},
        {"Goods.AddPileEx(5, 5, 43, 3)", ""},
        // Unowned land: the player whose start is nearest.
        {"Goods.AddPileEx(13, 10, 4, 2)", "", pile({13, 10}, 2, 1)},
        {"Goods.AddPileEx(3, 11, 4, 2)", "", pile({3, 11}, 2, 2)},
        {"Goods.Amount(1, 43)", "0"},
        {"Goods.Amount(1, 0)", "0"},
        {"Goods.GetAmountInArea(1, 4, 12, 3)", "5"},
        {"Goods.GetAmountInArea(1, 4, 12, 4)", "0"},
        {"Goods.GetAmountInArea(2, 4, 12, 3, 3)", "0"},
        {"Goods.GetAmountInArea(1, 5, 12, 3, 3)", "0"},
        // The goods reserved from the stack stay.
        {"Goods.Delete(12, 3, 0, 4)", "", left(2)},
        {"Goods.Delete(12, 4, 0, 4)", ""},
        {"Goods.Delete(12, 4, 1, 5)", ""},
        {"Goods.Delete(12, 4, 1)", ""},
    });
}

TEST_F(Units, Vehicles) {
    const std::string f = id_of(ferry), next = id_of(base.next_id);
    // The rows that use this check create the vehicle for player 1, which is index 0 in the world.
    const auto made = [](std::uint8_t kind, std::uint8_t dir, std::uint8_t ammo) {
        return [=](const World& before, const World& after) {
            // A new vehicle takes the id that the counter held before the call, so it can be found
            // without relying on its place in the list.
            const sim::Vehicle& v = vehicle(after, before.next_id);
            EXPECT_EQ(v.kind, kind);
            EXPECT_EQ(v.player, 0);
            EXPECT_EQ(v.dir, dir);
            EXPECT_EQ(v.ammo, ammo);
        };
    };
    const auto destroyed = [](std::size_t n) {
        return [n](const World& before, const World& after) {
            // Adds n to the smaller side instead of subtracting, so that the unsigned sizes cannot
            // wrap around.
            EXPECT_EQ(after.vehicles.size() + n, before.vehicles.size());
        };
    };
    // Counts the vehicles in the ferry's hold; it starts with one cart.
    const auto carried = [this](std::size_t n) {
        return
            [this, n](const World&, const World& after) { EXPECT_EQ(vehicle(after, ferry).cargo.size(), n); };
    };
    // Vehicle states are numbered unlike building states: 0 is all and 2 is ready, so 7 is clamped
    // to ready and -7 to all. AmountInArea around (13, 12) counts only the finished machine, but
    // KillVehicles also destroys the unfinished one at (14, 12), two in total. Two farmers and a
    // cart take 2 + 5 = 7 places, so a second cart fits; with four more farmers only 4 are left.
    // That row makes both calls in one expression so that they act on the same world. In the cargo
    // answer, the 2 stands for the farmers and the 1 for the cart.
    run({
        // A missing facing is 0; one past 0..5 keeps the default 2. Ammunition up to the capacity of 6.
        {"Vehicles.AddVehicle(7, 10, 1, 4)", next, made(4, 0, 0)},
        {"Vehicles.AddVehicle(7, 10, 1, 4, 3, 2)", next, made(4, 3, 2)},
        {"Vehicles.AddVehicle(7, 10, 1, 4, 6, 50)", next, made(4, 2, 6)},
        {"Vehicles.AddVehicle(7, 10, 1, 4, -1, -3)", next, made(4, 2, 0)},
        {"Vehicles.AddVehicle(7, 10, 1, Vehicles.FOUNDATION_CART)", next, made(5, 0, 0)},
        {"Vehicles.AddVehicle(7, 10, 1, 6)", "0"},
        {"Vehicles.AddVehicle(7, 10, 1)", "0"},
        // States clamped to 0..2; the cart aboard the ferry counts.
        {"Vehicles.Amount(1, 4, Vehicles.BIRTH)", "1"},
        {"Vehicles.Amount(1, 4, Vehicles.READY)", "1"},
        {"Vehicles.Amount(1, 4, 7)", "1"},
        {"Vehicles.Amount(1, 4, -7)", "2"},
        {"Vehicles.Amount(1, Vehicles.FOUNDATION_CART)", "1"},
        {"Vehicles.Amount(1, 0)", "0"},
        // Neither the unfinished machine nor the cart in the ferry stands in an area.
        {"Vehicles.AmountInArea(1, 4, 13, 12, 1)", "1"},
        {"Vehicles.AmountInArea(1, 1030, 3, 12, 2)", "0"},
        {"Vehicles.KillVehicles(-1, -1, 13, 12, 1)", "", destroyed(2)},
        {"Vehicles.KillVehicles(1, 4, 12, 12)", "", destroyed(1)},
        {"Vehicles.KillVehicles(1, nil, 13, 12, 1)", ""},
        {"Vehicles.KillVehicles(2, -1, 13, 12, 1)", ""},
        // A vehicle needs five free places of 15; four more farmers leave four.
        {"Vehicles.AddWheelerToFerry(" + f + ", 1030)", "", carried(2)},
        {"Vehicles.AddWheelerToFerry(" + f + ", 6)", ""},
        {"Vehicles.AddWheelerToFerry(" + id_of(machine) + ", 5)", ""},
        {"Veskers.AddVeskersToFerry(" + f + ", 10, 4), Vehicles.AddWheelerToFerry(" + f + ", 5)", "",
         carried(1)},
        {"Vehicles.GetFerryCargoInArea(1, 3, 14)", "0,0,0,0,0,0"},
        {"Vehicles.GetFerryCargoInArea(1, 3, 14, 2)", "2,0,0,0,0,1"},
        {"Vehicles.GetFerryCargoInArea(2, 3, 12, 5)", "0,0,0,0,0,0"},
        {"select('#', Vehicles.GetFerryCargoInArea(9, 3, 12))", "6"},
        {"Vehicles.IsSelected(4)", "1"},
        {"Vehicles.IsSelected(4, 2)", "0"},
        {"Vehicles.IsSelected(4, 0)", "1"},
        {"Vehicles.IsSelected(1030)", "0"},
        {"Vehicles.IsSelected(-1)", "0"},
        {"Vehicles.GetHealth(13, 12)", "-1"},
        {"Vehicles.GetHealth(14, 12)", "40"},
        {"Vehicles.GetHealth()", "-1"},
        {"Vehicles.AmountInSector(1, 4)", "0"},
    });
}

// The functions of the four tables, in registration order; stubs answer 0 even outside a tick.
TEST_F(Units, EveryFunctionIsRegistered) {
    // Written out by hand, so a new function is covered only once its name is added here.
    const std::vector<std::pair<std::string, std::vector<std::string>>> tables{
        {"Veskers",
         {"AddVeskers", "Amount", "AmountInArea", "KillSelectableVeskers", "SetHealthInArea",
          "AddVeskersToFerry", "IsSelected", "Kill", "AmountInSector", "ProductionAmount"}},
        {"Buildings",
         {"AddBuilding", "AddBuildingEx", "Amount", "ExistsBuildingInArea", "ExistsNearPt",
          "GetFirstBuilding", "CrushBuilding", "Delete", "CheckBuildingInhabitants", "GetInhabitantAmount",
          "IsSelected", "IsWorkingArea", "WaNearPt", "GetTarget"}},
        {"Goods", {"AddPileEx", "Amount", "GetAmountInArea", "Delete"}},
        {"Vehicles",
         {"AddVehicle", "Amount", "AmountInArea", "KillVehicles", "AddWheelerToFerry", "GetFerryCargoInArea",
          "IsSelected", "GetHealth", "AmountInSector"}},
    };
    for (const auto& [table, names] : tables)
        for (const std::string& name : names) {
            const std::string f = table + "." + name;
            // A misspelt or unregistered name gives "nil" here, which keeps it apart from a
            // function that fails when called.
            EXPECT_EQ(eval(*script, "type(" + f + ")"), "function") << f;
            // Stubs are told by the bare name, whatever the table, so a working function must not
            // share one of these two names.
            const bool is_stub = name == "AmountInSector" || name == "ProductionAmount";
            // No tick is open here, and the check for one comes before the arguments matter, so
            // the same (1, 2) serves for every function.
            const std::string answer = eval(*script, f + "(1, 2)");
            if (is_stub) {
                EXPECT_EQ(answer, "0") << f;
            } else {
                // The answer is searched for the message rather than compared, because Lua may add
                // text around it.
                EXPECT_NE(answer.find("script function called outside the game"), std::string::npos) << f;
            }
        }
    // The constants stay beside the functions.
    EXPECT_EQ(eval(*script, "Buildings.READY + Vehicles.READY + Goods.PILE_ANYWHERE"), "6");
}

}  // namespace
}  // namespace qx::script::test

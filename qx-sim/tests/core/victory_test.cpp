// The end of the game: the lose checks, the team rule, the economy game's warnings and its end.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "qx/sim/world.hpp"
#include "qx/testkit/sim_rules.hpp"

namespace {

using namespace qx::sim;

// Building kinds as the lose check tells them apart: when finished, 50 and 51 keep a player in
// without soldiers, 46 to 48 need at least one, and 49 and 52 do not count even with soldiers
// inside.
constexpr std::uint8_t FORT = 46, TOWER = 48, CASTLE = 50, BIG_CASTLE = 51, FARM = 49;

// Starting state of one player slot, the slot being the seat's place in the list. The field order
// matters to the tables below: {1, true} is a lost player of team 1, {0, false, true} a closed one
// of team 0.
struct Seat {
    std::uint8_t team = 0;
    bool lost = false;
    bool closed = false;
};

// Marks players lost or closed by writing the flags directly, so a new world holds no Lost event
// and a test sees just the events its own calls produce.
World world_of(std::vector<Seat> seats) {
    World w = qx::testkit::sim_world(16, seats.size());
    w.rules = std::make_shared<qx::testkit::SimRules>();
    w.regions_dirty = false;
    for (std::size_t p = 0; p < seats.size(); ++p) {
        w.players[p].team = seats[p].team;
        w.players[p].lost = seats[p].lost;
        w.players[p].closed = seats[p].closed;
    }
    return w;
}

// Appends the building straight to the list, with no placement check. The cell depends on the
// player alone, x = 2 + 3 * player, so player 2 builds at (8, 2) and a second building of the same
// player would share that cell.
std::uint32_t add_building(World& w, std::uint8_t player, std::uint8_t kind, bool done = true,
                           std::size_t soldiers = 0) {
    Building b;
    b.id = w.new_id();
    b.kind = kind;
    b.player = player;
    b.pos = {static_cast<std::uint16_t>(2 + 3 * player), 2};
    b.done = done;
    // The soldier ids from 1000 up belong to no vesker in these worlds; the lose check is tested
    // on how many there are.
    for (std::size_t s = 0; s < soldiers; ++s)
        b.soldiers.push_back(1000 + static_cast<std::uint32_t>(s));
    w.buildings.push_back(std::move(b));
    // The id is read back from the list because b has been moved from.
    return w.buildings.back().id;
}

// Stops as soon as the tick is reached and does nothing if it already has been. Events are not
// cleared between steps, so after a run game_events holds all that happened on the way.
void run_to(World& w, std::uint64_t tick) {
    while (w.tick < tick)
        w.step();
}

// Turns the events into one string, such as "Lost 0;Won 1;", so a single comparison covers kind,
// number and order. No events give an empty string.
std::string describe(const std::vector<GameEvent>& events) {
    std::string out;
    for (const GameEvent& e : events) {
        std::visit(
            [&](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                // The last branch takes whatever is not Lost, Won or Ended and reads its minutes,
                // so a new event kind without that member stops the build here until it gets a
                // branch.
                if constexpr (std::is_same_v<T, game_event::Lost>)
                    out += "Lost " + std::to_string(v.player);
                else if constexpr (std::is_same_v<T, game_event::Won>)
                    out += "Won " + std::to_string(v.team);
                else if constexpr (std::is_same_v<T, game_event::Ended>)
                    out += "Ended";
                else
                    out += "EndsIn " + std::to_string(v.minutes);
            },
            static_cast<const GameEvent::variant&>(e));
        out += ";";
    }
    return out;
}

// ---- the team rule ----

TEST(GameEndCheck, TeamsDecideTheEnd) {
    struct Case {
        const char* name;
        std::vector<Seat> seats;
        std::string events;  // empty: the game goes on
        std::optional<std::uint8_t> winner;
    };
    // Two counts over the players not closed explain the table: teams present and teams with a
    // living member. With two or more present and one alive, that team wins; with some present and
    // none alive, the game ends without a winner; otherwise it goes on. In {3, lost}, {5, lost},
    // {3}, teams 3 and 5 are present and only 3 lives, so the result is "Won 3;" although slot 0
    // has lost.
    const std::vector<Case> cases{
        {"two teams alive", {{0}, {1}}, "", std::nullopt},
        {"one of two teams alive", {{0}, {1, true}}, "Won 0;", 0},
        {"a team alive while one member lost", {{3, true}, {5, true}, {3, false}}, "Won 3;", 3},
        {"a living member keeps a team in", {{3, true}, {5}, {3, false}}, "", std::nullopt},
        {"a team lost when all members lost", {{2, true}, {2, true}, {7}}, "Won 7;", 7},
        {"the winner is a team number, not a slot", {{1, true}, {9}}, "Won 9;", 9},
        {"a single team alive goes on", {{0}, {0, true}}, "", std::nullopt},
        {"a single team that lost", {{0, true}, {0, true}}, "Ended;", std::nullopt},
        {"every team lost", {{0, true}, {1, true}}, "Ended;", std::nullopt},
        {"closed players do not count as a team", {{0}, {1, true, true}}, "", std::nullopt},
        {"a closed player keeps no team alive", {{0, true}, {1}, {0, false, true}}, "Won 1;", 1},
        {"nobody but closed players", {{0, false, true}, {1, true, true}}, "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w = world_of(c.seats);
        w.game_end_check();
        EXPECT_EQ(describe(w.game_events), c.events);
        // The expected text doubles as the expected flag: an empty one means game_over must still
        // be false.
        EXPECT_EQ(w.game_over, !c.events.empty());
        EXPECT_EQ(w.winner, c.winner);
    }
}

TEST(GameEndCheck, TheEndShowsTheWholeMap) {
    World w = world_of({{0}, {1, true}});
    // Only growth of the version is checked, not by how much, so the end may raise it more than
    // once.
    const std::uint32_t before = w.fog_version;
    w.game_end_check();
    ASSERT_TRUE(w.game_over);
    EXPECT_GT(w.fog_version, before);
    // The expected vector takes its size from explored itself, so the check holds for any map
    // size: each byte must have all its bits set.
    EXPECT_EQ(w.explored, std::vector<std::uint8_t>(w.explored.size(), 0xFF));
}

// ---- who has lost ----

TEST(LostCheck, OnlyCastlesAndHeldFortsKeepAPlayerIn) {
    struct Case {
        std::uint8_t kind;
        bool done;
        std::size_t soldiers;
        bool stays;
    };
    for (const Case c : {
             Case{CASTLE, true, 0, true},
             Case{BIG_CASTLE, true, 0, true},
             Case{CASTLE, false, 0, false},
             Case{FORT, true, 0, false},
             Case{FORT, true, 1, true},
             Case{47, true, 2, true},
             Case{TOWER, true, 1, true},
             Case{TOWER, false, 1, false},
             Case{FARM, true, 3, false},
             Case{52, true, 1, false},
         }) {
        // The kind is widened to int because a std::uint8_t would be printed as a character.
        SCOPED_TRACE(::testing::Message()
                     << "kind " << int{c.kind} << ", done " << c.done << ", soldiers " << c.soldiers);
        World w = world_of({{0}, {1}});
        add_building(w, 0, c.kind, c.done, c.soldiers);
        // Another player's castle keeps nobody else in.
        add_building(w, 1, CASTLE);
        // Checks slot 0 alone, which is why player 1 must come out not lost in each case.
        w.default_player_lost_check(0);
        EXPECT_EQ(w.players[0].lost, !c.stays);
        EXPECT_FALSE(w.players[1].lost);
    }
}

TEST(LostCheck, ALosingPlayerLosesItsUnitsOnce) {
    World w = world_of({{0}, {1}});
    w.add_vesker(3, 0, 4, 4);
    // The other player's vesker stands between the two that go, so the removal has to skip over
    // it; it moves from index 1 to index 0 and keeps its id.
    const std::uint32_t other = w.add_vesker(3, 1, 5, 5);
    w.add_vesker(4, 0, 6, 6);
    w.player_lost(0);
    EXPECT_TRUE(w.players[0].lost);
    ASSERT_EQ(w.veskers.size(), 1u);
    EXPECT_EQ(w.veskers[0].id, other);
    // The units leave the list without being entered among the dead.
    EXPECT_TRUE(w.dead.empty());
    EXPECT_EQ(describe(w.game_events), "Lost 0;");
    // A second loss, a closed player and an unknown slot change nothing.
    w.player_lost(0);
    w.players[1].closed = true;
    w.player_lost(1);
    w.player_lost(7);
    w.default_player_lost_check(9);
    EXPECT_EQ(describe(w.game_events), "Lost 0;");
    EXPECT_FALSE(w.players[1].lost);
}

// Slot 1 is lost and slot 2 closed, which leaves 0 and 3; the result holds slot numbers in rising
// order, not team numbers.
TEST(LostCheck, InGameListsTheSlotsNeitherClosedNorLost) {
    World w = world_of({{0}, {0, true}, {1, false, true}, {1}});
    EXPECT_EQ(w.in_game(), (std::vector<std::uint8_t>{0, 3}));
}

TEST(LostCheck, EnemiesOfAPlayerLoseInSlotOrder) {
    World w = world_of({{1}, {0}, {1}, {2}});
    // The argument is a slot, not a team. Slot 2 is in team 1, so slot 0 is spared as its ally and
    // slots 1 and 3 lose; read as team 2, it would have cost slots 0, 1 and 2 the game.
    w.enemy_players_lost(2);
    EXPECT_EQ(describe(w.game_events), "Lost 1;Lost 3;");
    // There is no slot 9, so the call adds no event.
    w.enemy_players_lost(9);
    EXPECT_EQ(w.game_events.size(), 2u);
}

// The schedule: every 8th tick after 140, in a game whose mode runs the default checks.
TEST(LostCheck, AnEmptyFortLosesAtTheNextCheckAndTheOtherTeamWins) {
    World w = world_of({{0}, {1}, {1}});
    w.mode = GameMode::Conflict;
    // With no soldiers given, this fort does not count, so player 0 meets the lose condition from
    // the start and stays in only until the first check.
    add_building(w, 0, FORT);
    add_building(w, 1, CASTLE);
    add_building(w, 2, FORT, true, 1);
    // 136 is a multiple of 8 but not past 140, so the first check falls on 144 = 18 * 8 and the
    // world is still quiet at 143.
    run_to(w, 143);
    EXPECT_TRUE(w.game_events.empty());
    run_to(w, 144);
    // Both events come within the same tick: the loss is recorded first, and the end check that
    // follows already sees team 0 without a living member.
    EXPECT_EQ(describe(w.game_events), "Lost 0;Won 1;");
    EXPECT_EQ(w.winner, std::optional<std::uint8_t>{1});
    EXPECT_TRUE(w.game_over);
    // Nothing more is decided once the game is over.
    w.buildings.clear();
    // Further checks would be due at 152, 160 and 168. With the buildings gone, players 1 and 2
    // would lose there if the checks still ran.
    run_to(w, 170);
    EXPECT_EQ(w.game_events.size(), 2u);
}

TEST(LostCheck, WithoutAModeForTheChecksNobodyLoses) {
    World w = world_of({{0}, {1}});
    w.mode = GameMode::None;
    // Runs past 144 and 152 up to 160, all of them check ticks in other modes. Neither player has
    // a building, so a single check would have produced a Lost event.
    run_to(w, 160);
    EXPECT_TRUE(w.game_events.empty());
    EXPECT_FALSE(w.players[0].lost);
}

TEST(DefaultGameEndCheck, KeepsTheEndTextsOnlyWhileTheGameRuns) {
    World w = world_of({{0}, {1}});
    // Two teams are alive, so this call stores the texts without ending the game.
    w.default_game_end_check(std::pair<std::uint16_t, std::uint16_t>{11, 12});
    EXPECT_FALSE(w.game_over);
    EXPECT_EQ(w.end_texts, (std::pair<std::uint16_t, std::uint16_t>{11, 12}));
    // Without texts the stored ones stay.
    w.players[1].lost = true;
    // The loss was written into the flag directly, without a Lost event, so the end itself is the
    // one event counted below.
    w.default_game_end_check(std::nullopt);
    EXPECT_TRUE(w.game_over);
    EXPECT_EQ(w.end_texts, (std::pair<std::uint16_t, std::uint16_t>{11, 12}));
    // Once the game is over the call neither replaces the texts nor reports a second end.
    w.default_game_end_check(std::pair<std::uint16_t, std::uint16_t>{21, 22});
    EXPECT_EQ(w.end_texts, (std::pair<std::uint16_t, std::uint16_t>{11, 12}));
    EXPECT_EQ(w.game_events.size(), 1u);
}

// ---- the economy game ----

constexpr std::array<std::uint8_t, 7> GOODS{1, 2, 3, 4, 5, 6, 7};

// Gives each pair of good and player its own cell and names the owner outright. The amounts in the
// tables stay within 1 to 8, since add_stack clamps to that range.
void hold(World& w, std::uint8_t player, std::uint8_t good, std::uint8_t amount) {
    w.add_stack(good, amount, {static_cast<std::uint16_t>(good), static_cast<std::uint16_t>(player)}, player);
}

TEST(EconomyEnd, WarningsBeforeTheLimitWhereItAllowsThem) {
    struct Case {
        std::uint64_t limit;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> warnings;  // (tick, minutes)
    };
    // A warning for m minutes falls at limit - m * 845, provided that is later than tick 0. For
    // 5000 this gives 5000 - 4225 = 775 and 5000 - 845 = 4155. For 8450 the ten-minute warning
    // would fall on tick 0 and is left out, while 8451 gets it at tick 1.
    for (const Case& c : std::vector<Case>{
             {5000, {{775, 5}, {4155, 1}}},
             {10000, {{1550, 10}, {5775, 5}, {9155, 1}}},
             {8450, {{4225, 5}, {7605, 1}}},
             {8451, {{1, 10}, {4226, 5}, {7606, 1}}},
             {4226, {{1, 5}, {3381, 1}}},
             {846, {{1, 1}}},
             {845, {}},
         }) {
        SCOPED_TRACE(c.limit);
        World w = world_of({{0}, {1}});
        w.economy = std::pair(GOODS, c.limit);
        std::vector<std::pair<std::uint64_t, std::uint64_t>> seen;
        // Sets the tick by hand and calls only the economy check, so nothing else in a step can
        // add events. The loop stops one short of the limit, so the end itself is not reached.
        for (std::uint64_t t = 0; t < c.limit; ++t) {
            w.tick = t;
            w.economy_end();
            for (const GameEvent& e : w.game_events)
                seen.emplace_back(t, std::get<game_event::EndsIn>(e).minutes);
            // Emptied each round, so that an event is noted with the tick that raised it and not
            // again later.
            w.game_events.clear();
        }
        EXPECT_EQ(seen, c.warnings);
        EXPECT_FALSE(w.game_over);
    }
}

TEST(EconomyEnd, AGameWithLimit5000WarnsTwiceAndEndsAt5000) {
    World w = world_of({{0}, {1}});
    w.mode = GameMode::Economy;
    w.economy = std::pair(GOODS, 5000);
    // A castle each keeps both players clear of the lose condition, so the end can come only from
    // the time limit.
    add_building(w, 0, CASTLE);
    add_building(w, 1, CASTLE);
    std::vector<std::pair<std::uint64_t, std::string>> seen;
    // Runs 100 ticks past the limit, so a second end report would show up in the list.
    while (w.tick < 5100) {
        w.step();
        // The exchange takes the events and leaves an empty list, so each entry holds one tick's
        // events.
        if (!w.game_events.empty()) seen.emplace_back(w.tick, describe(std::exchange(w.game_events, {})));
    }
    EXPECT_EQ(seen, (std::vector<std::pair<std::uint64_t, std::string>>{
                        {775, "EndsIn 5;"}, {4155, "EndsIn 1;"}, {5000, "Ended;"}}));
    EXPECT_TRUE(w.game_over);
}

TEST(EconomyEnd, TheTeamWithMostOfMoreThanThreeGoodsWins) {
    struct Holding {
        std::uint8_t player, good, amount;
    };
    struct Case {
        const char* name;
        std::vector<Seat> seats;
        std::vector<Holding> held;
        std::string events;
        std::optional<std::uint8_t> winner;
    };
    // A team leads in a good when it holds strictly more than each other team, and it needs the
    // lead in at least four of the seven. In the case with added members, team 4 has 2 + 2 = 4 of
    // good 1 against 3 and is alone in goods 2, 3, 6 and 7. That makes five, though neither member
    // leads in four by itself.
    const std::vector<Case> cases{
        {"four goods win",
         {{0}, {1}},
         {{0, 1, 5}, {0, 2, 5}, {0, 3, 5}, {0, 4, 5}, {1, 1, 2}, {1, 5, 8}},
         "Won 0;",
         0},
        {"three goods do not",
         {{0}, {1}},
         {{0, 1, 5}, {0, 2, 5}, {0, 3, 5}, {1, 4, 1}},
         "Ended;",
         std::nullopt},
        {"a tie wins nothing for that good",
         {{0}, {1}},
         {{0, 1, 5}, {0, 2, 5}, {0, 3, 5}, {0, 4, 3}, {1, 4, 3}},
         "Ended;",
         std::nullopt},
        {"the team's members add up",
         {{4}, {6}, {4}},
         {{0, 1, 2}, {2, 1, 2}, {1, 1, 3}, {0, 2, 1}, {2, 3, 1}, {2, 6, 1}, {0, 7, 1}},
         "Won 4;",
         4},
        {"a lost player's goods do not count",
         {{0}, {1, true}, {2}},
         {{1, 1, 8}, {1, 2, 8}, {1, 3, 8}, {1, 4, 8}, {2, 1, 1}, {2, 2, 1}, {2, 3, 1}, {2, 4, 1}},
         "Won 2;",
         2},
        {"goods outside the seven do not count",
         {{0}, {1}},
         {{0, 8, 8}, {0, 9, 8}, {0, 10, 8}, {0, 11, 8}},
         "Ended;",
         std::nullopt},
        {"a single team wins with four goods",
         {{3}},
         {{0, 1, 1}, {0, 2, 1}, {0, 3, 1}, {0, 4, 1}},
         "Won 3;",
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w = world_of(c.seats);
        w.economy = std::pair(GOODS, 900);
        for (const Holding& h : c.held)
            hold(w, h.player, h.good, h.amount);
        // Jumps straight to the limit, where economy_end decides the game; the warnings that fall
        // earlier are skipped.
        w.tick = 900;
        w.economy_end();
        EXPECT_EQ(describe(w.game_events), c.events);
        EXPECT_EQ(w.winner, c.winner);
        // The game is over in each case, with or without a winner.
        EXPECT_TRUE(w.game_over);
    }
}

TEST(EconomyEnd, PilesAndCarriedGoodsCountAsHeld) {
    World w = world_of({{0}, {1}});
    w.economy = std::pair(GOODS, 900);
    const std::uint32_t id = add_building(w, 0, FARM);
    // The piles supply three goods, one short of a win, so the result hangs on the carried one.
    for (const std::uint8_t good : {std::uint8_t{1}, std::uint8_t{2}, std::uint8_t{3}}) {
        Pile pile;
        pile.good = good;
        pile.amount = 2;
        w.building(id)->piles.push_back(pile);
    }
    w.veskers.clear();
    const std::uint32_t carrier = w.add_vesker(3, 0, 8, 8);
    // The fourth good exists only in the carrier's hands; if carried goods were not counted, the
    // outcome would be "Ended;".
    w.vesker(carrier)->carrying = 4;
    w.tick = 900;
    w.economy_end();
    EXPECT_EQ(describe(w.game_events), "Won 0;");
}

}  // namespace

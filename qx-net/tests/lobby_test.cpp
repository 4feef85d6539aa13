// The lobby's operations: a new lobby, colours, races, moves, texts, chat, the economy draw and the actions
// of players, with out-of-range indexes doing nothing.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qx/net/lobby.hpp"

namespace {

using namespace qx::net;
using Bytes = std::vector<std::uint8_t>;

// Exercises the lobby's rules directly in memory: building a lobby, changing it through its own
// methods, applying players' actions and checking a lobby for faults. Most tests start from
// Lobby::create on a map made here, set a few fields by hand to reach a corner case, and then
// compare single fields or the whole lobby. Whole-lobby comparison is how the tests prove that a
// refused operation left nothing behind. The step methods work on the selected slot, whereas apply
// names the sender's slot, so selected matters to the order of the setup lines.
MapInfo map_of(std::uint64_t players, Bytes races = {}) {
    return MapInfo{"map/m.map", "m", 64, players, std::move(races), 1};
}

TEST(Lobby, NewLobbyClampsItsCounts) {
    struct Case {
        std::uint64_t map_players;
        std::size_t players;
        std::size_t teams;
        Bytes teams_expected;
    };
    // The slot count is held between 1 and the map's players: 0 becomes 1, 9 on a map of 4 becomes
    // 4, and a map of 0 still gets one slot. Teams go round from 1, so eight slots in three teams
    // give 1, 2, 3, 1, 2, 3, 1, 2. A team count of 0 acts as 1.
    const Case cases[] = {
        {4, 0, 2, {1}},          {4, 9, 2, {1, 2, 1, 2}}, {0, 3, 1, {1}},
        {4, 4, 0, {1, 1, 1, 1}}, {3, 3, 7, {1, 2, 3}},    {8, 8, 3, {1, 2, 3, 1, 2, 3, 1, 2}},
    };
    for (const Case& c : cases) {
        const Lobby l = Lobby::create(map_of(c.map_players), false, "Ann", c.players, c.teams);
        Bytes teams;
        for (const Slot& s : l.slots)
            teams.push_back(s.team);
        EXPECT_EQ(teams, c.teams_expected) << c.map_players << " " << c.players << " " << c.teams;
    }
}

TEST(Lobby, NewLobbySeatsTheHostAndFillsTheRest) {
    const Lobby lan = Lobby::create(map_of(4), true, "Ann", 4, 2);
    EXPECT_EQ(lan.game_name, "Anns Spiel");
    EXPECT_EQ(lan.host, "Ann");
    EXPECT_EQ(lan.resources, qx::data::startres::Amount::Medium);
    EXPECT_TRUE(lan.trojans);
    ASSERT_EQ(lan.slots.size(), 4u);
    EXPECT_EQ(lan.slots[0], (Slot{slot_kind::Human{}, "Ann", 0, 1, 0, false, 0}));
    for (std::size_t i = 1; i < 4; ++i) {
        EXPECT_TRUE(lan.slots[i].kind.open());
        EXPECT_EQ(lan.slots[i].color, i);
        EXPECT_FALSE(lan.slots[i].ready);
    }
    const Lobby single = Lobby::create(map_of(3), false, "Ann", 3, 3);
    // With the second argument false the remaining slots hold computers instead of being open.
    // They start ready, unlike the host and the open slots above.
    EXPECT_EQ(single.slots[2].kind, SlotKind{slot_kind::Computer{2}});
    EXPECT_TRUE(single.slots[2].ready);
}

TEST(Lobby, FixedRacesStayWithTheirPositions) {
    Lobby l = Lobby::create(map_of(2, {FREE_RACE, 2}), true, "Ann", 2, 2);
    EXPECT_EQ(l.slots[0].race, 0);
    EXPECT_EQ(l.slots[1].race, 2);
    EXPECT_EQ(l.slots[1].team, 2);
    l.selected = 1;
    // The map fixes race 2 at this position, so stepping has no effect.
    l.step_race(1);
    EXPECT_EQ(l.slots[1].race, 2);
    l.selected = 0;
    l.move_player(0, 1);
    // Kind, name and colour travel with the player, while the team belongs to the position: Ann
    // arrives with colour 0 but takes team 2. Her race becomes the fixed 2.
    EXPECT_EQ(l.slots[1], (Slot{slot_kind::Human{}, "Ann", 2, 2, 0, false, 0}));
    // The open slot comes back in exchange with its colour 1 and race 2, which may stay because
    // position 0 is free, and it takes team 1 there.
    EXPECT_EQ(l.slots[0], (Slot{slot_kind::Open{}, "", 2, 1, 1, false, 0}));
    EXPECT_EQ(l.local, 1u);
    EXPECT_EQ(l.selected, 1u);
}

TEST(Lobby, MoveOnlyIntoAnotherOpenSlot) {
    const Lobby start = [] {
        Lobby l = Lobby::create(map_of(3), true, "Ann", 3, 3);
        l.slots[2].kind = slot_kind::Closed{};
        return l;
    }();
    // In order: a closed target, the player's own slot, a target one past the end, a source past
    // the end, and a target far past the end.
    const std::pair<std::size_t, std::size_t> nothing[] = {{0, 2}, {0, 0}, {0, 3}, {5, 1}, {1, 9}};
    for (const auto& [from, to] : nothing) {
        Lobby l = start;
        l.move_player(from, to);
        EXPECT_EQ(l, start) << from << " -> " << to;
    }
}

TEST(Lobby, StepColorTakesTheNextFreeColour) {
    Lobby l = Lobby::create(map_of(8), true, "Ann", 3, 1);
    l.slots[0].color = 7;
    l.slots[1].color = 0;
    l.slots[2].color = 1;
    // From 7 the search wraps to 0 and 1, which the other slots hold, and stops at 2.
    l.step_color(1);
    EXPECT_EQ(l.slots[0].color, 2);
    l.slots[0].color = 0;
    l.slots[1].color = 3;
    // Only the sign counts: one step down from 0 wraps to 7, which is free. Five real steps would
    // land on 3, which is taken.
    l.step_color(-5);
    EXPECT_EQ(l.slots[0].color, 7);
    // Eight slots start with colours 0 to 7, so none is free and the slot must keep its own
    // instead of searching on.
    Lobby full = Lobby::create(map_of(8), true, "Ann", 8, 1);
    full.step_color(1);
    EXPECT_EQ(full.slots[0].color, 0);
    // One past the last slot, so there is nothing to step.
    full.selected = 8;
    const Lobby before = full;
    full.step_color(1);
    EXPECT_EQ(full, before);
}

TEST(Lobby, StepRaceWalksTheOfferedRaces) {
    Lobby l = Lobby::create(map_of(2), true, "Ann", 2, 1);
    EXPECT_EQ(l.races(), (Bytes{0, 1, 2, 4}));
    l.step_race(-1);
    EXPECT_EQ(l.slots[0].race, 4);
    l.slots[0].race = 0;
    l.trojans = false;
    EXPECT_EQ(l.races(), (Bytes{0, 1, 2}));
    // Again only the direction counts: one step back from 0 gives 2, while three steps through a
    // list of three would return to 0.
    l.step_race(-3);
    EXPECT_EQ(l.slots[0].race, 2);
    l.slots[0].race = 3;  // Dark is never offered: it counts as the first place
    l.step_race(1);
    EXPECT_EQ(l.slots[0].race, 1);
    l.selected = 2;
    const Lobby before = l;
    l.step_race(1);
    EXPECT_EQ(l, before);
}

TEST(Lobby, ColorsCompleteTheListWithinTheEightColours) {
    Lobby l = Lobby::create(map_of(2), true, "Ann", 2, 1);
    l.slots[0].color = 3;
    l.slots[1].color = 0;
    // The slots' own colours come first in slot order, then the lowest unused ones fill up the
    // list: 3, 0, then 1, 2, 4, 5.
    EXPECT_EQ(l.colors(6), (Bytes{3, 0, 1, 2, 4, 5}));
    // A count below the number of slots cuts the list short.
    EXPECT_EQ(l.colors(1), (Bytes{3}));
    Lobby none = l;
    none.slots.clear();
    // Past eight entries the colours repeat from 0, so no entry ever leaves the range 0 to 7.
    EXPECT_EQ(none.colors(10), (Bytes{0, 1, 2, 3, 4, 5, 6, 7, 0, 1}));
    EXPECT_EQ(none.colors(0), Bytes{});
}

TEST(Lobby, PlayersTextStartBlockerAndWaiting) {
    Lobby l = Lobby::create(map_of(5), true, "Ann", 5, 1);
    l.slots[1].kind = slot_kind::Human{};
    l.slots[2].kind = slot_kind::Computer{1};
    l.slots[4].kind = slot_kind::Closed{};
    // Two humans and one computer count as present; the open and the closed slot do not.
    EXPECT_EQ(l.players_text(), "3/5");
    for (std::uint64_t mode = 0; mode < 5; ++mode) {
        l.mode = mode;
        // Slot 3 is still open, and that blocks the start in each of these modes.
        EXPECT_EQ(l.start_blocker(), std::optional<std::uint16_t>(2490));
    }
    l.slots[3].kind = slot_kind::Closed{};
    l.mode = 0;
    EXPECT_EQ(l.start_blocker(), std::nullopt);
    l.mode = 1;
    // With no slot open, mode 1 is still blocked by the computer in slot 2, which mode 0 allowed.
    // Closing that slot lifts the block.
    EXPECT_EQ(l.start_blocker(), std::optional<std::uint16_t>(2500));
    l.slots[2].kind = slot_kind::Closed{};
    EXPECT_EQ(l.start_blocker(), std::nullopt);

    l.slots[2].kind = slot_kind::Computer{1};
    l.slots[2].ready = false;
    l.slots[1].ready = true;
    EXPECT_FALSE(l.waiting());  // the local player's own readiness and computers do not count
    l.slots[1].ready = false;
    EXPECT_TRUE(l.waiting());
    // Seen from slot 1, the host in slot 0 is now the one who is not ready.
    l.local = 1;
    EXPECT_TRUE(l.waiting());
    l.slots[0].ready = true;
    EXPECT_FALSE(l.waiting());
}

TEST(Lobby, ChatKeepsCleanLinesAndTheLastFifty) {
    Lobby l = Lobby::create(map_of(1), true, "Ann", 1, 1);
    l.add_chat("Bo", std::string(250, 'x'));
    // The limit of 200 applies to the message alone; the name and separator come on top.
    EXPECT_EQ(l.chat.back(), "Bo: " + std::string(200, 'x'));
    // Control characters are dropped, including 0x7F and U+0085, which takes two bytes. The
    // literal is split before d because a hex escape would otherwise take it as another digit.
    l.add_chat("Bo",
               "a\nb\r\tc\x7F\xC2\x85"
               "d");
    EXPECT_EQ(l.chat.back(), "Bo: abcd");
    std::string umlauts;
    for (int i = 0; i < 210; ++i)
        umlauts += "\xC3\xA4";
    l.add_chat("Bo", umlauts);
    EXPECT_EQ(l.chat.back(), "Bo: " + umlauts.substr(0, 400));  // characters, not bytes
    l.add_chat("Bo", "bad \xFF byte");
    // Only the stray byte goes; the spaces on both sides of it stay.
    EXPECT_EQ(l.chat.back(), "Bo: bad  byte");
    // Sequences that look like UTF-8 but are not (an overlong space, a surrogate, past U+10FFFF, cut off)
    // are dropped as well: the line stays valid text. A real U+FFFD stays.
    l.add_chat("Bo",
               "a\xC0\xA0"
               "b\xED\xA0\x80"
               "c\xF4\x90\x80\x80"
               "d\xEF\xBF\xBD\xE2\x82");
    EXPECT_EQ(l.chat.back(), "Bo: abcd\xEF\xBF\xBD");
    l.chat.clear();
    // Of 51 lines the oldest, "Bo: 0", falls out, leaving 1 to 50.
    for (int i = 0; i < 51; ++i)
        l.add_chat("Bo", std::to_string(i));
    ASSERT_EQ(l.chat.size(), 50u);
    EXPECT_EQ(l.chat.front(), "Bo: 1");
    EXPECT_EQ(l.chat.back(), "Bo: 50");
}

TEST(Lobby, EconomyDrawIsFixedBySeed) {
    Lobby l = Lobby::create(map_of(1), true, "Ann", 1, 1);
    l.draw_economy_goods(0);
    // Pins the exact draw for seed 0, so a change in the generator or in the order of drawing is
    // noticed.
    EXPECT_EQ(l.economy_goods, (Bytes{12, 3, 8, 18, 36, 24, 16}));
    for (std::uint64_t seed : {1ull, 99ull, 0xFFFFFFFFFFFFFFFFull}) {
        l.draw_economy_goods(seed);
        const Bytes first = l.economy_goods;
        // The second draw runs on a list that is already filled: it must replace it, not add to
        // it, and must not depend on what was there.
        l.draw_economy_goods(seed);
        EXPECT_EQ(l.economy_goods, first);
        ASSERT_EQ(first.size(), 7u);
        // Compares every pair, since no good may be drawn twice.
        for (std::size_t i = 0; i < first.size(); ++i)
            for (std::size_t j = i + 1; j < first.size(); ++j)
                EXPECT_NE(first[i], first[j]);
    }
}

TEST(Lobby, ApplyChangesOnlyTheSendersSlot) {
    Lobby l = Lobby::create(map_of(3), true, "Ann", 3, 3);
    l.slots[1] = Slot{slot_kind::Human{}, "Bo", 0, 8, 1, false, 5};
    // Differs from the senders' slots below, so an action that wrongly fell on the selected slot
    // would show.
    l.selected = 2;
    // Team 8 wraps to 1: an amount of 5 moves just one step, and -3 below likewise takes team 1 to
    // 8.
    apply(l, 1, lobby_act::Team{5});
    EXPECT_EQ(l.slots[1].team, 1);
    l.slots[0].team = 1;
    apply(l, 0, lobby_act::Team{-3});
    EXPECT_EQ(l.slots[0].team, 8);
    apply(l, 1, lobby_act::Ready{});
    EXPECT_TRUE(l.slots[1].ready);
    apply(l, 1, lobby_act::Ready{});
    EXPECT_FALSE(l.slots[1].ready);
    apply(l, 1, lobby_act::Race{7});
    EXPECT_EQ(l.slots[1].race, 1);
    // One step down from 1 meets 0, which the host holds, and wraps to 7.
    apply(l, 1, lobby_act::Color{-100});
    EXPECT_EQ(l.slots[1].color, 7);
    apply(l, 1, lobby_act::Chat{"hallo"});
    EXPECT_EQ(l.chat.back(), "Bo: hallo");
    EXPECT_EQ(l.selected, 2u);
    apply(l, 1, lobby_act::Position{2});
    EXPECT_EQ(l.slots[2].name, "Bo");
    EXPECT_TRUE(l.slots[1].kind.open());
    EXPECT_EQ(l.selected, 2u);
}

TEST(Lobby, ApplyFromASlotOutOfRangeChangesNothingButChat) {
    const Lobby start = Lobby::create(map_of(2), true, "Ann", 2, 2);
    // Position{1} aims at an open slot, so only the sender's bad index can stop it.
    const LobbyAct acts[] = {lobby_act::Race{1}, lobby_act::Team{1},     lobby_act::Color{1},
                             lobby_act::Ready{}, lobby_act::Position{1}, lobby_act::Position{0}};
    // One past the last slot, far past it, and the largest value, which would wrap to 0 if one
    // were added to it.
    for (const std::uint64_t slot : {2ull, 1000ull, 0xFFFFFFFFFFFFFFFFull}) {
        for (const LobbyAct& act : acts) {
            Lobby l = start;
            apply(l, slot, act);
            EXPECT_EQ(l, start) << slot << " " << act.index();
        }
        Lobby l = start;
        apply(l, slot, lobby_act::Chat{"x"});
        ASSERT_EQ(l.chat.size(), 1u);
        // A sender without a slot has no name, so the line starts with the bare separator.
        EXPECT_EQ(l.chat[0], ": x");
    }
    Lobby l = start;
    apply(l, 0, lobby_act::Position{0xFFFFFFFFFFFFFFFFull});
    EXPECT_EQ(l, start);
}

// A lobby from another machine is checked before anything indexes or sizes by it.
TEST(Lobby, FaultsOfALobbyFromElsewhere) {
    struct Case {
        const char* what;
        void (*change)(Lobby&);
        bool usable;
    };
    // Limits are tested in pairs: 255 and 256 players, slot 3 and slot 4 of four, colour 7 and
    // colour 8. The 255 players case also shows that the slots need not match the map's number of
    // players.
    const Case cases[] = {
        {"as made", [](Lobby&) {}, true},
        {"255 players", [](Lobby& l) { l.map.players = 255; }, true},
        {"last slot chosen", [](Lobby& l) { l.local = l.selected = 3; }, true},
        {"colour 7", [](Lobby& l) { l.slots[3].color = 7; }, true},
        {"a map of 10^12 players", [](Lobby& l) { l.map.players = 1'000'000'000'000; }, false},
        {"a map of 256 players", [](Lobby& l) { l.map.players = 256; }, false},
        {"no slots", [](Lobby& l) { l.slots.clear(); }, false},
        {"256 slots", [](Lobby& l) { l.slots.resize(256); }, false},
        {"256 map races", [](Lobby& l) { l.map.races.assign(256, FREE_RACE); }, false},
        {"own slot past the slots", [](Lobby& l) { l.local = 4; }, false},
        {"own slot far past", [](Lobby& l) { l.local = ~std::uint64_t{0}; }, false},
        {"chosen slot past the slots", [](Lobby& l) { l.selected = 9; }, false},
        {"colour 8", [](Lobby& l) { l.slots[2].color = 8; }, false},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh lobby of four slots, so its one change is the only
        // possible fault.
        Lobby l = Lobby::create(map_of(4), true, "Ann", 4, 2);
        c.change(l);
        const auto fault = lobby_fault(l);
        EXPECT_EQ(!fault.has_value(), c.usable) << c.what << ": " << fault.value_or("");
    }
}

}  // namespace

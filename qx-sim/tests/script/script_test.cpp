/*
 * Drives a World step by step with a recording script host in its slot and checks what passes
 * between the two. The world queues events, the host takes them during its tick, may settle the
 * end of the game in its victory check, and hands out its saved state through the slot. What the
 * host saw lands in a shared record that tests read back, even after the host is gone. Other tests
 * pin the script random generator, the bounded queues for messages and interface requests, and the
 * saved bytes of the records. Where events are expected, a host must be attached first, since a
 * world without a slot drops them.
 */
#include "qx/sim/script/script.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "qx/codec/describe.hpp"
#include "qx/codec/msgpack.hpp"
#include "qx/data/rules.hpp"
#include "qx/sim/core/rules_bridge.hpp"
#include "qx/sim/script/script_record.hpp"
#include "qx/sim/world.hpp"
#include "qx/testkit/sim_rules.hpp"

namespace {

using namespace qx::sim;
using namespace qx::sim::script;
using Bytes = std::vector<std::uint8_t>;

// What a test host saw; shared with the test so that it outlives the host.
struct Calls {
    std::vector<std::uint64_t> ticks;
    std::vector<std::uint64_t> checks;
    // Addresses to compare with, not to read through: they tell which World object was being
    // stepped when a host is shared between copies.
    std::vector<const World*> worlds;
    // Gets one entry per host tick, an empty one when nothing was queued, so delivered[i] belongs
    // to ticks[i].
    std::vector<std::vector<ScriptEvent>> delivered;
    // The five switches from here to drop_slot_in_tick steer the host from the test. The host
    // reads them during its calls, so a test can flip one between two steps without attaching
    // again.
    bool win = false;
    bool end_game = false;
    bool throw_in_tick = false;
    bool throw_in_saved = false;
    bool drop_slot_in_tick = false;
    // Set by the host's destructor, so it shows when the last owner of the host let go.
    bool destroyed = false;
};

// Writes its calls into the shared record, then acts out what the switches ask for. It has no
// state of its own besides the pointer, so two hosts built on one Calls append to the same lists.
class RecordingHost : public ScriptHost {
  public:
    explicit RecordingHost(std::shared_ptr<Calls> calls) : calls_(std::move(calls)) {}
    ~RecordingHost() override { calls_->destroyed = true; }

    void tick(World& world) override {
        // Recording comes before the switches are looked at, so a tick that throws or detaches the
        // host still shows up in the lists.
        calls_->ticks.push_back(world.tick);
        calls_->worlds.push_back(&world);
        // Takes the events and leaves the world's queue empty. Without this the next tick would be
        // handed the old events again.
        calls_->delivered.push_back(std::exchange(world.script_events, {}));
        // Gives up the world's hold on this host while its tick is still running. The next line
        // still reads calls_, so whoever called the tick has to keep the host alive until it
        // returns.
        if (calls_->drop_slot_in_tick) world.script.reset();
        if (calls_->throw_in_tick) throw std::runtime_error("script fault");
    }
    // Returning true tells the world that the script has settled the outcome, and the default
    // checks are then skipped. Ending the game is a separate step: win without end_game leaves
    // game_over as it was.
    bool victory_check(World& world) override {
        calls_->checks.push_back(world.tick);
        if (calls_->end_game) world.game_over = true;
        return calls_->win;
    }
    std::array<double, 9> vars() const override { return {1, 2, 3, 4, 5, 6, 7, 8, 9}; }
    std::optional<SavedScript> saved() const override {
        if (calls_->throw_in_saved) throw std::runtime_error("script fault");
        // Fixed values a test can recognise: one changed entry in vars and one event record
        // holding 0 and 255, the two ends of a byte's range.
        SavedScript s;
        s.name = "map#16";
        s.source = {'x'};
        s.vars[0] = 2.5;
        s.events = {{0, 255}};
        return s;
    }

  private:
    std::shared_ptr<Calls> calls_;
};

// World, rules and call record for the tests that need a host. No host is attached at the start,
// so a test can first check how the world behaves without one.
struct ScriptTest : ::testing::Test {
    World w = qx::testkit::sim_world(16, 2);
    std::shared_ptr<qx::testkit::SimRules> rules = std::make_shared<qx::testkit::SimRules>();
    std::shared_ptr<Calls> calls = std::make_shared<Calls>();

    void SetUp() override {
        w.rules = rules;
        w.regions_dirty = false;
    }
    // Builds a new host on the same Calls each time. Attaching twice therefore continues the old
    // lists instead of starting fresh ones.
    void attach() { w.script = ScriptSlot::make(std::make_unique<RecordingHost>(calls)); }
    // Takes the world as a parameter so that a copy can be stepped as well as w. An exception from
    // a step leaves the loop at once, and the remaining steps are not made.
    void run(World& world, int ticks) {
        for (int i = 0; i < ticks; ++i)
            world.step();
    }
};

// ---- the scripts' generator ----

TEST(ScriptRandom, DrawsBelowNAndLeavesTheStateAloneOutsideTheRange) {
    struct Case {
        std::uint32_t state;
        std::uint32_t n;
        std::uint32_t result;
        std::uint32_t state_after;
    };
    for (const Case c : {
             // An n of 0 or 10001 returns 0 and spends no draw, while 10000 is still accepted. An
             // n of 1 also returns 0 but does move the state on. In the rows that draw, the new
             // state is state * 1812433253 + 1 modulo 2^32 and the result is n * new state / 2^32
             // rounded down: for state 1 and n 100, 1812433254 * 100 / 4294967296 is 42.19, so 42.
             Case{1, 0, 0, 1},
             Case{1, 10001, 0, 1},
             Case{1, 100, 42, 1812433254},
             Case{1, 1, 0, 1812433254},
             Case{0, 10000, 0, 1},
             Case{0xFFFFFFFF, 10000, 5780, 2482534044},
             Case{12345, 7, 3, 2003863422},
         }) {
        SCOPED_TRACE(::testing::Message() << "state " << c.state << ", n " << c.n);
        World w;
        w.script_rng = c.state;
        EXPECT_EQ(w.script_random(c.n), c.result);
        EXPECT_EQ(w.script_rng, c.state_after);
    }
}

TEST(ScriptRandom, EveryDrawStaysBelowN) {
    World w;
    // The state runs on through all five values of n, 10000 draws in a row, so each n is tried on
    // a different stretch of the sequence. For n 1 the bound leaves 0 as the sole legal result.
    w.script_rng = 0x5EED;
    for (const std::uint32_t n : {1u, 2u, 7u, 9999u, 10000u}) {
        for (int i = 0; i < 2000; ++i)
            ASSERT_LT(w.script_random(n), n);
    }
}

// ---- queued events ----

TEST_F(ScriptTest, EventsKeepAtMostThreeArgumentsAndNeedASlot) {
    const std::vector<std::int32_t> four{7, 8, 9, 10};
    const std::vector<std::int32_t> one{-1};
    // With no slot these events are dropped, not kept for later: after attach() the queue holds
    // just the three events queued from then on.
    w.script_event(18, four);
    w.script_event(9, {});
    EXPECT_TRUE(w.script_events.empty());

    attach();
    w.script_event(18, four);
    w.script_event(9, {});
    w.script_event(17, one);
    // The fourth argument, 10, is cut off and argc says 3, not 4. Unused places are filled with 0,
    // so argc is what tells a missing argument from a real 0.
    EXPECT_EQ(w.script_events, (std::vector<ScriptEvent>{
                                   {18, {7, 8, 9}, 3},
                                   {9, {0, 0, 0}, 0},
                                   {17, {-1, 0, 0}, 1},
                               }));
}

TEST_F(ScriptTest, GoodArrivalNamesTheBuildingKind) {
    Building b;
    b.id = 40;
    b.kind = 12;
    w.buildings.push_back(b);
    // The building exists but nobody listens yet, so nothing is queued.
    w.good_arrived(40, 5);
    EXPECT_TRUE(w.script_events.empty());

    attach();
    // Building 41 does not exist. The event needs the building's kind, so an unknown id queues
    // nothing even with a host attached.
    w.good_arrived(41, 5);
    EXPECT_TRUE(w.script_events.empty());
    w.good_arrived(40, 5);
    // The first argument is the building's kind, 12, and not its id, 40. The good, 5, comes
    // second.
    EXPECT_EQ(w.script_events, (std::vector<ScriptEvent>{{17, {12, 5, 1}, 3}}));
}

TEST_F(ScriptTest, EventsQueuedBetweenTicksReachTheHostOnItsNextTick) {
    attach();
    w.script_event(21, std::vector<std::int32_t>{3, 1});
    run(w, 1);
    w.script_event(9, {});
    run(w, 1);
    // Each event must arrive once, in the tick after it was queued. An event left in the queue by
    // the first tick would appear again in delivered[1].
    ASSERT_EQ(calls->delivered.size(), 2u);
    EXPECT_EQ(calls->delivered[0], (std::vector<ScriptEvent>{{21, {3, 1, 0}, 2}}));
    EXPECT_EQ(calls->delivered[1], (std::vector<ScriptEvent>{{9, {0, 0, 0}, 0}}));
    EXPECT_TRUE(w.script_events.empty());
}

// ---- messages and interface requests ----

TEST_F(ScriptTest, ScriptMessagesGoToTheLocalPlayer) {
    w.players[1].start = {6, 7};
    w.local_player = 1;
    w.tick = 33;
    struct Case {
        std::uint8_t local;
        std::optional<Pos> at;
        Pos want;
    };
    // A given position wins. Without one the message points at the local player's start, here 6,
    // 7. Player 5 is not in this world of two, so its message falls back to 0, 0 but is still
    // queued under number 5, stamped with the current tick.
    for (const Case c : {Case{1, Pos{2, 3}, {2, 3}}, Case{1, std::nullopt, {6, 7}},
                         Case{5, std::nullopt, {0, 0}}, Case{5, Pos{4, 4}, {4, 4}}}) {
        w.local_player = c.local;
        w.messages.clear();
        w.script_message(70, c.at);
        ASSERT_EQ(w.messages.size(), 1u);
        EXPECT_EQ(w.messages[0], (Message{c.local, 70, c.want, 33}));
    }
}

TEST_F(ScriptTest, ScriptMessagesShareTheMessageBound) {
    // Fills the queue to 512 entries with texts 0 to 511, so that the front entry shows how many
    // were dropped.
    for (std::uint16_t i = 0; i < 512; ++i)
        w.message(0, i, {});
    // The queue is full, so its oldest 256 entries go before this one is added: 512 - 256 + 1 =
    // 257, and the front is now text 256.
    w.script_message(9999, std::nullopt);
    ASSERT_EQ(w.messages.size(), 257u);
    EXPECT_EQ(w.messages.front().text, 256);
    EXPECT_EQ(w.messages.back().text, 9999);
}

TEST_F(ScriptTest, RequestQueueDropsItsOldestHalfPastTheLimit) {
    for (std::uint32_t i = 0; i < 512; ++i)
        w.show_script_ui(ui::Clock{i});
    // Reaching 512 drops nothing; it takes the next request to cut the queue.
    EXPECT_EQ(w.script_ui.size(), 512u);
    // Halving and then adding gives 256 + 1 = 257 entries, with Clock 256 as the oldest left. A
    // different kind of request is used here so that the newest entry can't be mistaken for one of
    // the clocks.
    w.show_script_ui(ui::DisableExcept{{2, 300}});
    ASSERT_EQ(w.script_ui.size(), 257u);
    EXPECT_EQ(w.script_ui.front(), ScriptUi{ui::Clock{256}});
    EXPECT_EQ(w.script_ui.back(), (ScriptUi{ui::DisableExcept{{2, 300}}}));
}

// ---- records ----

TEST(ScriptView, CountsSumEveryEntryOfAKind) {
    ScriptView v;
    // Kind 3 is listed twice, as 2 and 4, and must count as 6. A lookup that stopped at the first
    // match would return 2.
    v.veskers = {{3, 2}, {5, 1}, {3, 4}};
    v.vehicles = {{1, 1}, {1, 2}};
    EXPECT_EQ(veskers(v, 3), 6u);
    EXPECT_EQ(veskers(v, 5), 1u);
    EXPECT_EQ(veskers(v, 4), 0u);
    EXPECT_EQ(vehicles(v, 1), 3u);
    EXPECT_EQ(vehicles(v, 3), 0u);
    EXPECT_EQ(veskers(ScriptView{}, 0), 0u);
}

TEST(ScriptRecords, FieldsAndVariantsInTheirSavedOrder) {
    using Names = std::vector<std::string_view>;
    // These names and their order are part of the saved form. Renaming or moving a field or a
    // variant alternative fails here, even where the byte tests below have no case for it.
    EXPECT_EQ(qx::codec::field_names<ScriptEvent>(), (Names{"event", "args", "argc"}));
    EXPECT_EQ(qx::codec::field_names<AiSettings>(), (Names{"vars", "off", "flags"}));
    EXPECT_EQ(qx::codec::field_names<ScriptView>(),
              (Names{"veskers", "vehicles", "building", "zoom", "view"}));
    EXPECT_EQ(
        qx::codec::variant_names<ScriptUi>(),
        (Names{"ScreenPos", "Clock", "TutorialText", "Marker", "WorldCursor", "PressButton", "DisableExcept",
               "EnableAll", "SelectNextBuilding", "Zoom", "TutorialWon", "TutorialExit", "Sound"}));
}

Bytes bytes_of(std::initializer_list<int> b) {
    Bytes out;
    for (const int x : b)
        out.push_back(static_cast<std::uint8_t>(x));
    return out;
}

// The saved forms fix field order, variant order and each payload's shape.
template <class T>
void expect_saved_form(const T& value, const Bytes& want) {
    // Checks both directions on their own: the value must give exactly these bytes, and the
    // expected bytes, not the ones just made, must read back to an equal value. A matching mistake
    // in writer and reader therefore still fails.
    const auto bytes = qx::codec::msgpack::to_bytes(value);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(*bytes, want);
    const auto back = qx::codec::msgpack::from_bytes<T>(want);
    ASSERT_TRUE(back.has_value()) << back.error().to_string();
    EXPECT_EQ(*back, value);
}

TEST(ScriptRecords, SavedForms) {
    // The cases go through the different payload shapes: plain structs, alternatives without a
    // payload, with one number, with two named fields and with a pair. Numbers such as 300, 200,
    // -1 and -5 are there because MessagePack writes them differently from small positive ones.
    expect_saved_form(ScriptEvent{17, {12, 5, 1}, 3},
                      bytes_of({0x83, 0xA5, 0x65, 0x76, 0x65, 0x6E, 0x74, 0x11, 0xA4, 0x61, 0x72, 0x67,
                                0x73, 0x93, 0x0C, 0x05, 0x01, 0xA4, 0x61, 0x72, 0x67, 0x63, 0x03}));
    expect_saved_form(AiSettings{{}, false, {0, 1u << 29}},
                      bytes_of({0x83, 0xA4, 0x76, 0x61, 0x72, 0x73, 0x90, 0xA3, 0x6F, 0x66, 0x66, 0xC2, 0xA5,
                                0x66, 0x6C, 0x61, 0x67, 0x73, 0x92, 0x00, 0xCE, 0x20, 0x00, 0x00, 0x00}));
    expect_saved_form(ScriptUi{ui::EnableAll{}},
                      bytes_of({0xA9, 0x45, 0x6E, 0x61, 0x62, 0x6C, 0x65, 0x41, 0x6C, 0x6C}));
    expect_saved_form(ScriptUi{ui::Clock{300}},
                      bytes_of({0x81, 0xA5, 0x43, 0x6C, 0x6F, 0x63, 0x6B, 0xCD, 0x01, 0x2C}));
    expect_saved_form(
        ScriptUi{ui::TutorialText{1, 7}},
        bytes_of({0x81, 0xAC, 0x54, 0x75, 0x74, 0x6F, 0x72, 0x69, 0x61, 0x6C, 0x54, 0x65, 0x78, 0x74, 0x82,
                  0xA6, 0x77, 0x69, 0x6E, 0x64, 0x6F, 0x77, 0x01, 0xA4, 0x74, 0x65, 0x78, 0x74, 0x07}));
    expect_saved_form(ScriptUi{ui::Marker{std::pair{-5, 200}}},
                      bytes_of({0x81, 0xA6, 0x4D, 0x61, 0x72, 0x6B, 0x65, 0x72, 0x92, 0xFB, 0xCC, 0xC8}));
    expect_saved_form(ScriptUi{ui::WorldCursor{}}, bytes_of({0x81, 0xAB, 0x57, 0x6F, 0x72, 0x6C, 0x64, 0x43,
                                                             0x75, 0x72, 0x73, 0x6F, 0x72, 0xC0}));
    expect_saved_form(ScriptUi{ui::PressButton{3, -1}},
                      bytes_of({0x81, 0xAB, 0x50, 0x72, 0x65, 0x73, 0x73, 0x42, 0x75, 0x74, 0x74,
                                0x6F, 0x6E, 0x82, 0xA6, 0x64, 0x69, 0x61, 0x6C, 0x6F, 0x67, 0x03,
                                0xA7, 0x63, 0x6F, 0x6E, 0x74, 0x72, 0x6F, 0x6C, 0xFF}));
    expect_saved_form(ScriptUi{ui::SelectNextBuilding{5}},
                      bytes_of({0x81, 0xB2, 0x53, 0x65, 0x6C, 0x65, 0x63, 0x74, 0x4E, 0x65, 0x78,
                                0x74, 0x42, 0x75, 0x69, 0x6C, 0x64, 0x69, 0x6E, 0x67, 0x05}));
    expect_saved_form(ScriptUi{ui::Zoom{-1}}, bytes_of({0x81, 0xA4, 0x5A, 0x6F, 0x6F, 0x6D, 0xFF}));
    expect_saved_form(ScriptUi{ui::Sound{70}}, bytes_of({0x81, 0xA5, 0x53, 0x6F, 0x75, 0x6E, 0x64, 0x46}));
}

// ---- the slot ----

TEST_F(ScriptTest, TheHostLivesAsLongAsAnyHolderOfItsSlot) {
    attach();
    // Copying a World shares the slot's host instead of making a second one, so the reset below
    // leaves the copy as its holder.
    World copy = w;
    w.script.reset();
    EXPECT_FALSE(calls->destroyed);
    run(copy, 1);
    EXPECT_EQ(calls->ticks, (std::vector<std::uint64_t>{1}));
    // Attaching another script releases the old one.
    copy.script = ScriptSlot::make(std::make_unique<RecordingHost>(std::make_shared<Calls>()));
    EXPECT_TRUE(calls->destroyed);
}

TEST_F(ScriptTest, SavedStateComesFromTheHostUnderTheLock) {
    attach();
    const auto saved = w.script->saved();
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->name, "map#16");
    EXPECT_EQ(saved->vars[0], 2.5);
    EXPECT_EQ(saved->events, (std::vector<std::vector<std::uint8_t>>{{0, 255}}));
    EXPECT_FALSE(w.script->poisoned());
}

TEST_F(ScriptTest, AFailedTickPoisonsTheSlotButTheTickStillCallsTheHost) {
    attach();
    calls->throw_in_tick = true;
    // The exception passes through step() to the caller. The world's tick had already moved to 1
    // by then, which is why the following step reports 2.
    EXPECT_THROW(run(w, 1), std::runtime_error);
    EXPECT_TRUE(w.script->poisoned());
    // A poisoned slot answers nullopt instead of asking the host, since a script that stopped
    // halfway may hold half-changed state.
    EXPECT_EQ(w.script->saved(), std::nullopt);

    calls->throw_in_tick = false;
    run(w, 1);
    EXPECT_EQ(calls->ticks, (std::vector<std::uint64_t>{1, 2}));
    // A later tick that succeeds does not lift the poisoning.
    EXPECT_EQ(w.script->saved(), std::nullopt);
}

TEST_F(ScriptTest, AFailedSavePoisonsTheSlot) {
    attach();
    calls->throw_in_saved = true;
    // The first failure reaches the caller as an exception; later calls return nullopt quietly,
    // even once the host would answer again.
    EXPECT_THROW((void)w.script->saved(), std::runtime_error);
    EXPECT_TRUE(w.script->poisoned());
    calls->throw_in_saved = false;
    EXPECT_EQ(w.script->saved(), std::nullopt);
    // The lock was released on the way out: the host is still driven.
    run(w, 1);
    EXPECT_EQ(calls->ticks.size(), 1u);
}

TEST_F(ScriptTest, AHostThatDetachesItselfFinishesItsTick) {
    attach();
    calls->drop_slot_in_tick = true;
    // The host must survive until its own tick returns and be destroyed right after. The second
    // run then steps a world without a script, and the count stays at 1.
    run(w, 1);
    EXPECT_FALSE(w.script.has_value());
    EXPECT_TRUE(calls->destroyed);
    run(w, 1);
    EXPECT_EQ(calls->ticks.size(), 1u);
}

// ---- the tick ----

TEST_F(ScriptTest, HostTicksEveryStepAndChecksVictoryOnCheckTicks) {
    attach();
    // Each player keeps a castle, so the default checks that follow the script's do not end the game.
    for (std::uint8_t p = 0; p < 2; ++p) {
        Building castle;
        castle.id = w.new_id();
        castle.kind = 50;
        castle.player = p;
        castle.done = true;
        w.buildings.push_back(castle);
    }
    // The checks start at tick 144 and come every 8 ticks. 170 steps take in four of them; the
    // next would be at 176.
    run(w, 170);
    std::vector<std::uint64_t> every(170);
    for (std::size_t i = 0; i < every.size(); ++i)
        every[i] = i + 1;
    EXPECT_EQ(calls->ticks, every);
    EXPECT_EQ(calls->checks, (std::vector<std::uint64_t>{144, 152, 160, 168}));
}

TEST_F(ScriptTest, WhenTheEndChecksRun) {
    struct Case {
        bool scripted;
        GameMode mode;
        bool game_over;
        bool run;
    };
    for (const Case c : {
             // A script makes the checks run even in mode None, where an unscripted game has none.
             // FreeRudidi switches them off with or without a script, and so does a game that is
             // already over.
             Case{true, GameMode::None, false, true},
             Case{true, GameMode::Conflict, false, true},
             Case{true, GameMode::Economy, false, true},
             Case{true, GameMode::FreeRudidi, false, false},
             Case{true, GameMode::None, true, false},
             Case{false, GameMode::None, false, false},
             Case{false, GameMode::FreeRudidi, false, false},
             Case{false, GameMode::Conflict, false, true},
             Case{false, GameMode::Cooperation, false, true},
             Case{false, GameMode::Economy, false, true},
             Case{false, GameMode::HeadToHead, false, true},
             Case{false, GameMode::HeadToHead, true, false},
         }) {
        SCOPED_TRACE(::testing::Message() << "scripted " << c.scripted << ", mode "
                                          << static_cast<int>(c.mode) << ", over " << c.game_over);
        w.script.reset();
        if (c.scripted) attach();
        w.mode = c.mode;
        w.game_over = c.game_over;
        EXPECT_EQ(w.end_checks_run(), c.run);
    }
}

TEST_F(ScriptTest, NoChecksOnAFreeRudidiMapOrOnceTheGameIsOver) {
    attach();
    w.mode = GameMode::FreeRudidi;
    // 150 steps go past tick 144, where the first check would otherwise have come.
    run(w, 150);
    EXPECT_TRUE(calls->checks.empty());

    w.mode = GameMode::None;
    calls->win = true;
    calls->end_game = true;
    // Ticks 151 to 200 hold several check ticks, but the check at 152 sets game_over, so the one
    // at 160 and those after it are not made.
    run(w, 50);
    EXPECT_EQ(calls->checks, (std::vector<std::uint64_t>{152}));
    // The script's tick goes on after the end.
    EXPECT_EQ(calls->ticks.back(), 200u);
}

TEST_F(ScriptTest, AScriptThatDecidesTheEndReplacesTheDefaultChecks) {
    // Two players without a single building: the default rule would put both out of the game.
    w.mode = GameMode::Conflict;
    attach();
    calls->win = true;
    // The host answers true at each check without setting game_over, so the game goes on and the
    // question is put again 8 ticks later.
    run(w, 160);
    EXPECT_EQ(calls->checks, (std::vector<std::uint64_t>{144, 152, 160}));
    EXPECT_FALSE(w.game_over);
    EXPECT_TRUE(w.game_events.empty());
    for (const Player& p : w.players)
        EXPECT_FALSE(p.lost);
}

TEST_F(ScriptTest, ACopiedWorldDrivesTheSameHost) {
    attach();
    run(w, 3);
    World copy = w;
    run(copy, 2);
    run(w, 1);
    // The copy goes on from tick 3 to 4 and 5, then the original makes its own tick 4. A shared
    // host can thus see the tick number go back, and must work on the world it is handed, not on
    // one it remembers.
    EXPECT_EQ(calls->ticks, (std::vector<std::uint64_t>{1, 2, 3, 4, 5, 4}));
    ASSERT_EQ(calls->worlds.size(), 6u);
    EXPECT_EQ(calls->worlds[3], &copy);
    EXPECT_EQ(calls->worlds[5], &w);
}

// ---- units sent by the local player ----

class SentUnits : public ::testing::Test {
  protected:
    void SetUp() override {
        qx::data::rules::Rules r;
        r.specialist_kinds = {21};
        // The tables are indexed by unit kind, so they need more than 21 entries for the
        // specialist.
        r.sendable.assign(30, false);
        r.sendable[1] = true;
        // Units of the specialist class walk on their own errand instead of being ordered.
        r.minimap_classes.assign(30, 0);
        r.minimap_classes[21] = 7;
        r.unit_kinds.assign(30, 0);
        r.unit_kinds[21] = 7;
        w.rules = bridge_rules(r);
        w.update_regions();
        geologist = w.add_vesker(21, 0, 2, 2);
        soldier = w.add_vesker(1, 0, 2, 3);
        other_soldier = w.add_vesker(1, 1, 5, 5);
    }
    // Nobody reads what this host saw; the tests just need the slot to be filled, so its Calls is
    // thrown away.
    void attach() { w.script = ScriptSlot::make(std::make_unique<RecordingHost>(std::make_shared<Calls>())); }
    // Returns whether the world accepted the order, which lets a test tell a silent success from a
    // refusal.
    bool send(std::uint8_t player, std::uint32_t id) {
        const std::vector<std::uint32_t> ids{id};
        return w.send(player, ids, 8, 8, false).has_value();
    }

    World w = qx::testkit::sim_world(16, 2);
    std::uint32_t geologist = 0, soldier = 0, other_soldier = 0;
};

TEST_F(SentUnits, OrderedSoldiersOfTheLocalPlayerTellTheScript) {
    ASSERT_TRUE(send(0, soldier));
    EXPECT_TRUE(w.script_events.empty());

    attach();
    // Three accepted orders, of which the last alone counts: the first goes to a specialist, the
    // second comes from player 1 while player 0 is the local one, and the third sends the local
    // player's soldier.
    ASSERT_TRUE(send(0, geologist));
    EXPECT_TRUE(w.script_events.empty());
    ASSERT_TRUE(send(1, other_soldier));
    EXPECT_TRUE(w.script_events.empty());
    ASSERT_TRUE(send(0, soldier));
    EXPECT_EQ(w.script_events, (std::vector<ScriptEvent>{{9, {0, 0, 0}, 0}}));
    // A refused order tells nothing.
    EXPECT_FALSE(w.send(0, std::vector<std::uint32_t>{soldier}, 99, 99, false).has_value());
    EXPECT_EQ(w.script_events.size(), 1u);
}

}  // namespace

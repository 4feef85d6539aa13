/*
 * Checks how job nodes are compiled into steps and how the job lists of a building become
 * programs. Task names give step kinds and trigger texts give patch commands; rules::compile joins
 * both with catalog positions and trigger numbers, so Triggers::build has to run first. search_of
 * then reads the finished steps, together with a vesker name and search type, to decide what a
 * worker looks for. building_programs runs the whole chain for one race and adds the input goods
 * and, in some cases, a put step. The building tests share a fixture that each test may change
 * before compiling.
 */
#include <gtest/gtest.h>

#include "qx/data/game_data.hpp"
#include "qx/data/rules.hpp"
#include "qx/formats/names.hpp"

namespace rules = qx::data::rules;
using qx::data::Building;
using qx::data::GameData;
using qx::data::Job;
using qx::data::JobNode;
using qx::data::Pile;
using qx::data::VeskerType;
using rules::JobStep;
using rules::PatchCommand;
using rules::Search;
using rules::StepKind;

namespace {

// The tests below use positions in these lists as plain numbers: board 1, log 2, coal 3, gold ore
// 5, stone 7, bread 8, meat 9 and fish 10. Reordering a list shifts those expectations.
qx::formats::ExeNames catalog() {
    qx::formats::ExeNames n;
    n.dummy_jobs = {"DUMMY_NONE", "C_WALK", "C_WORK", "C_CARRY"};
    n.goods = {"GOOD_NO_GOOD", "GOOD_BOARD", "GOOD_LOG",   "GOOD_COAL", "GOOD_IRONORE", "GOOD_GOLDORE",
               "GOOD_SULFUR",  "GOOD_STONE", "GOOD_BREAD", "GOOD_MEAT", "GOOD_FISH"};
    n.effects = {"EFFECT_NO_EFFECT", "EFFECT_SMOKE"};
    return n;
}

JobNode node(std::string task, std::optional<std::string> entity = std::nullopt) {
    JobNode n;
    n.task = std::move(task);
    n.entity = std::move(entity);
    return n;
}

// Builds a compiled step directly, so search_of and productive can be tested without compiling
// nodes first.
JobStep step(StepKind kind, std::optional<std::uint8_t> good = std::nullopt) {
    JobStep s;
    s.kind = kind;
    s.good = good;
    return s;
}

// Reduces a program to its step kinds, which makes the place of an inserted step easy to compare.
std::vector<StepKind> kinds(const rules::Program& p) {
    std::vector<StepKind> out;
    for (const JobStep& s : p.steps)
        out.push_back(s.kind);
    return out;
}

// In these tests kind 0 marks an output pile and kind 1 an input pile.
Pile pile(std::string good, std::int32_t kind) {
    Pile p;
    p.good = std::move(good);
    p.kind = kind;
    return p;
}

}  // namespace

TEST(RulesSteps, TaskNamesGiveStepKinds) {
    struct Case {
        const char* task;
        StepKind kind;
    };
    // Virtual tasks share the kind of their plain form; the difference is kept in is_virtual. The
    // last rows show that the match is exact: lower case, an empty text or a trailing space gives
    // Other.
    const Case cases[] = {
        {"GO_TO_POS", StepKind::GoTo},
        {"GO_TO_TARGET", StepKind::GoTo},
        {"GO_TO_TARGET_ROUGHLY", StepKind::GoTo},
        {"GO_VIRTUAL", StepKind::GoVirtual},
        {"GO_TO_DESTINATION_PILE", StepKind::GoToDestinationPile},
        {"GO_TO_SOURCE_PILE", StepKind::GoToSourcePile},
        {"GO_HOME", StepKind::GoHome},
        {"CHECKIN", StepKind::CheckIn},
        {"WORK", StepKind::Work},
        {"WORK_VIRTUAL", StepKind::Work},
        {"PRODUCE_VIRTUAL", StepKind::Work},
        {"WORK_ON_ENTITY", StepKind::WorkOnEntity},
        {"WORK_ON_ENTITY_VIRTUAL", StepKind::WorkOnEntity},
        {"RESOURCE_GATHERING", StepKind::Gather},
        {"RESOURCE_GATHERING_VIRTUAL", StepKind::Gather},
        {"PLANT", StepKind::Plant},
        {"GET_GOOD", StepKind::GetGood},
        {"GET_GOOD_VIRTUAL", StepKind::GetGood},
        {"PUT_GOOD", StepKind::PutGood},
        {"PUT_GOOD_VIRTUAL", StepKind::PutGood},
        {"WAIT", StepKind::Wait},
        {"WAIT_VIRTUAL", StepKind::Wait},
        {"work", StepKind::Other},
        {"DANCE", StepKind::Other},
        {"", StepKind::Other},
        {"GO_TO_POS ", StepKind::Other},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rules::step_kind(c.task), c.kind) << c.task;
}

// A command is "TRIGGER_", then START, STOP or CLEAR, then "_SLOT" and a number that ends the
// text. The slot must fit a byte, so 255 is accepted and 256 is not; a plus sign and leading zeros
// are allowed, while a minus sign, a space or trailing text makes the whole command fail.
TEST(RulesSteps, PatchCommandSyntax) {
    struct Case {
        const char* text;
        std::optional<PatchCommand> command;
    };
    const Case cases[] = {
        {"TRIGGER_START_SLOT2", PatchCommand{PatchCommand::Start, 2}},
        {"TRIGGER_STOP_SLOT0", PatchCommand{PatchCommand::Stop, 0}},
        {"TRIGGER_CLEAR_SLOT+10", PatchCommand{PatchCommand::Clear, 10}},
        {"TRIGGER_START_SLOT255", PatchCommand{PatchCommand::Start, 255}},
        {"TRIGGER_START_SLOT007", PatchCommand{PatchCommand::Start, 7}},
        {"TRIGGER_START_SLOT256", std::nullopt},
        {"TRIGGER_START_SLOT", std::nullopt},
        {"TRIGGER_START_SLOT+", std::nullopt},
        {"TRIGGER_START_SLOT-1", std::nullopt},
        {"TRIGGER_START_SLOT 1", std::nullopt},
        {"TRIGGER_START_SLOT1x", std::nullopt},
        {"TRIGGER_PAUSE_SLOT1", std::nullopt},
        {"TRIGGER_START1", std::nullopt},
        {"START_SLOT1", std::nullopt},
        {"trigger_START_SLOT1", std::nullopt},
        {"TRIGGER_START_SLOT99999999999999999999", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PatchCommand::parse(c.text), c.command) << c.text;
}

TEST(RulesSteps, NodesCompileFieldByField) {
    GameData data;
    // This trigger is named like a patch command and also has an effect, so one node text must
    // fill both the trigger number and the command with its slot.
    data.races[1].second.triggers["TRIGGER_START_SLOT3"] = {{.def = "EFFECT_SMOKE"}};
    const auto names = catalog();
    auto [triggers, spawns] = rules::Triggers::build(data, names);

    JobNode a = node("PUT_GOOD_VIRTUAL", "GOOD_COAL");
    a.job_part = "C_CARRY";
    a.x = -2;
    a.y = 5;
    a.duration = 12;
    // 5 is the highest direction these nodes show being kept; 6 in the second node and -1 in the
    // third both compile to no direction.
    a.dir = 5;
    a.visible = false;
    a.trigger = "TRIGGER_START_SLOT3";
    JobNode b = node("WORK", "GOOD_NO_GOOD");
    b.job_part = "C_UNKNOWN";
    b.dir = 6;
    b.forward = false;
    b.trigger = "TRIGGER_CLEAR_SLOT1";  // a patch command, but no trigger of that name
    JobNode c = node("GO_HOME", "GOOD_UNKNOWN");
    c.dir = -1;
    c.trigger = "TRIGGER_NOTHING";

    const auto steps = rules::compile(std::vector<JobNode>{a, b, c}, names, triggers, 1);
    ASSERT_EQ(steps.size(), 3u);
    // Starts from a default step and sets what the node should change, so comparing whole steps
    // also catches a field that was filled by mistake.
    JobStep want_a;
    want_a.anim = 3;
    want_a.trigger = 0;
    want_a.offset = {-2, 5};
    want_a.duration = 12;
    want_a.dir = 5;
    want_a.good = 3;
    want_a.command = PatchCommand::Start;
    want_a.slot = 3;
    want_a.visible = false;
    want_a.is_virtual = true;
    // Reverse is expected although the node left forward at its default. The third node has the
    // same default and stays false, so here the value does not come from forward alone.
    want_a.reverse = true;
    want_a.kind = StepKind::PutGood;
    EXPECT_EQ(steps[0], want_a);

    EXPECT_EQ(steps[1].anim, std::nullopt);
    EXPECT_EQ(steps[1].trigger, std::nullopt);
    EXPECT_EQ(steps[1].dir, std::nullopt);
    // "GOOD_NO_GOOD" means that the step has no good, unlike a name the catalog lacks, which gives
    // good 0 in the third step.
    EXPECT_EQ(steps[1].good, std::nullopt);
    EXPECT_EQ(steps[1].command, PatchCommand::Clear);
    EXPECT_EQ(steps[1].slot, 1);
    EXPECT_TRUE(steps[1].reverse);
    EXPECT_FALSE(steps[1].is_virtual);

    EXPECT_EQ(steps[2].good, 0);  // a good the catalog lacks
    EXPECT_EQ(steps[2].command, rules::NO_COMMAND);
    EXPECT_EQ(steps[2].dir, std::nullopt);
    EXPECT_FALSE(steps[2].reverse);

    // The same trigger name of another race is not found.
    EXPECT_EQ(rules::compile(std::vector<JobNode>{a}, names, triggers, 0)[0].trigger, std::nullopt);
}

// The decision depends on walking. A program with a go step needs a search type that is known,
// otherwise there is no search; one without a go step works at home or, if it puts an ore, on that
// resource.
TEST(RulesSearch, SearchOfFollowsStepsAndSearchType) {
    const auto goods = catalog().goods;
    const JobStep go = step(StepKind::GoTo);
    const JobStep plant = step(StepKind::Plant);
    const JobStep get = step(StepKind::GetGood, 2);
    const JobStep gather = step(StepKind::Gather);
    struct Case {
        const char* what;
        std::string name;
        std::optional<std::string_view> type;
        std::vector<JobStep> steps;
        std::optional<Search> search;
    };
    // The forester plants trees whatever its search type says, while the farmer plants the crop of
    // its type and needs a go step for it. In the gold mine row the board is no ore and is passed
    // over, and gold comes before coal, so the first ore among the steps decides and the result is
    // resource 3.
    const Case cases[] = {
        {"no steps", "VESKER_X", "SEARCH_FISH", {}, std::nullopt},
        {"fisher", "VESKER_FISHER", "SEARCH_FISH", {go}, Search::resource(0)},
        {"forester plants trees", "VESKER_FORESTER", "SEARCH_GRAIN", {go, plant}, Search::plant(0)},
        {"forester without type", "VESKER_FORESTER", std::nullopt, {plant, go}, Search::plant(0)},
        {"farmer", "VESKER_FARMER", "SEARCH_GRAIN", {go, plant}, Search::plant(1)},
        {"plant without walking", "VESKER_FARMER", "SEARCH_GRAIN", {plant}, std::nullopt},
        {"plant of unknown type", "VESKER_FARMER", "SEARCH_FISH", {go, plant}, std::nullopt},
        {"woodcutter", "VESKER_WOODCUTTER", "SEARCH_TREE", {go}, Search::harvest(0)},
        {"vine", "VESKER_X", "SEARCH_VINE", {go}, Search::harvest(2)},
        {"mushrooms", "VESKER_X", "SEARCH_MUSHROOM", {go}, Search::harvest(6)},
        {"stone", "VESKER_X", "SEARCH_STONE", {go}, Search::stone()},
        {"water", "VESKER_X", "SEARCH_WATER", {go}, Search::water()},
        {"hunter", "VESKER_HUNTER", "SEARCH_VENISON", {go}, Search::hunt()},
        {"hunter gathering", "VESKER_HUNTER", "SEARCH_VENISON", {go, gather}, Search::hunt_gather()},
        {"walker without type", "VESKER_X", std::nullopt, {go}, std::nullopt},
        {"walker of other type", "VESKER_X", "SEARCH_NOTHING", {go, get}, std::nullopt},
        {"fetcher", "VESKER_X", std::nullopt, {get}, Search::home()},
        {"gold mine",
         "VESKER_MINER",
         std::nullopt,
         {step(StepKind::PutGood, 1), step(StepKind::PutGood, 5), step(StepKind::PutGood, 3)},
         Search::resource(3)},
        {"stone mine", "VESKER_MINER", std::nullopt, {step(StepKind::PutGood, 7)}, Search::resource(5)},
        {"put without ore",
         "VESKER_X",
         std::nullopt,
         {step(StepKind::PutGood, 1), step(StepKind::Work)},
         Search::home()},
        {"put without good", "VESKER_X", std::nullopt, {step(StepKind::PutGood)}, Search::home()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rules::search_of(c.name, c.type, c.steps, goods), c.search) << c.what;
}

TEST(RulesSearch, MissingOreNamesCountAsGoodZero) {
    const std::vector<std::string> goods = {"GOOD_NO_GOOD", "GOOD_BOARD"};
    // Every ore is good 0, so a step putting good 0 is coal, the first of them.
    EXPECT_EQ(rules::search_of("VESKER_X", std::nullopt, std::vector{step(StepKind::PutGood, 0)}, goods),
              Search::resource(1));
}

TEST(RulesSearch, EqualityAndDedup) {
    // The number stored beside the tag does not count for Home and Hunt, but it does for Harvest
    // and Plant, where it selects the crop.
    EXPECT_EQ(Search::home(), (Search{Search::Tag::Home, 7}));
    EXPECT_NE(Search::harvest(1), Search::harvest(2));
    EXPECT_NE(Search::harvest(1), Search::plant(1));
    EXPECT_EQ(Search::hunt(), (Search{Search::Tag::Hunt, 3}));
    std::vector<Search> list = {Search::harvest(1), Search::harvest(1), Search::harvest(2), Search::home(),
                                Search{Search::Tag::Home, 4}};
    // The last element carries a 4 yet equals the home search before it, so it has to go. Dedup
    // must therefore use the same equality as above, and the remaining order is kept.
    rules::dedup(list);
    EXPECT_EQ(list, (std::vector<Search>{Search::harvest(1), Search::harvest(2), Search::home()}));
}

TEST(RulesPrograms, MineFoodByBuilding) {
    const auto goods = catalog().goods;
    using V = std::vector<std::uint8_t>;
    // All three kinds of mine food are listed for each mine, and the building decides which one
    // comes first: bread for coal and stone, meat for iron and sulfur, fish for gold.
    EXPECT_EQ(rules::mine_food("BUILDING_COALMINE", goods), (V{8, 9, 10}));
    EXPECT_EQ(rules::mine_food("BUILDING_STONEMINE", goods), (V{8, 9, 10}));
    EXPECT_EQ(rules::mine_food("BUILDING_IRONMINE", goods), (V{9, 8, 10}));
    EXPECT_EQ(rules::mine_food("BUILDING_SULFURMINE", goods), (V{9, 8, 10}));
    EXPECT_EQ(rules::mine_food("BUILDING_GOLDMINE", goods), (V{10, 8, 9}));
    EXPECT_EQ(rules::mine_food("BUILDING_SAWMILL", goods), V{});
    // Foods the catalog lacks stay in the list as good 0, so the length remains 3 and only the
    // fish gets a real number.
    EXPECT_EQ(rules::mine_food("BUILDING_GOLDMINE", std::vector<std::string>{"GOOD_NO_GOOD", "GOOD_FISH"}),
              (V{1, 0, 0}));
}

namespace {

// A sawmill-like building: the worker fetches logs and works; the data leaves out putting the boards.
struct ProgramFixture {
    GameData data;
    qx::formats::ExeNames names = catalog();
    Building building;

    // The first job has two check-ins, so a test can tell the last one from the first, and the
    // second job has none. "JOB_NONE" is defined for no race. The piles give exactly one output
    // good and, as inputs, a fetched good, an unfetched one, an empty name, the no-good name and
    // an unknown good.
    ProgramFixture() {
        Job fetch{.id = "JOB_FETCH",
                  .nodes = {node("GET_GOOD", "GOOD_LOG"), node("WORK"), node("CHECKIN"), node("GO_HOME"),
                            node("CHECKIN")}};
        Job put{.id = "JOB_PUT", .nodes = {node("WORK"), node("PUT_GOOD", "GOOD_BOARD")}};
        Job idle{.id = "JOB_IDLE", .nodes = {node("GET_GOOD", "GOOD_FISH"), node("WAIT")}};
        data.races[0].second.jobs = {{"JOB_FETCH", fetch}, {"JOB_PUT", put}};
        // The idle job exists only for the Maya; other races find it there.
        data.races[2].second.jobs = {{"JOB_IDLE", idle}};
        building.id = "BUILDING_SAWMILL";
        building.kind = "HOUSE_KIND_PRODUCTION";
        building.inhabitant = "VESKER_SAWMILLWORKER";
        building.anim_lists = {"JOB_FETCH", "JOB_NONE", "JOB_IDLE", "JOB_PUT"};
        building.piles = {pile("GOOD_BOARD", 0), pile("GOOD_LOG", 1),     pile("GOOD_STONE", 1),
                          pile("", 1),           pile("GOOD_NO_GOOD", 1), pile("GOOD_WHATEVER", 1)};
    }

    // Race 1 has no jobs of its own, so the default already exercises the fallback to other races.
    // The triggers are rebuilt on each call, so changes a test makes to the data or the building
    // take effect at the next one.
    std::vector<rules::Program> programs(std::uint8_t race = 1) {
        auto [triggers, spawns] = rules::Triggers::build(data, names);
        return rules::building_programs(data, race, building, names, triggers);
    }
};

}  // namespace

TEST(RulesPrograms, OneProgramPerFoundJobInListOrder) {
    ProgramFixture f;
    const auto programs = f.programs();
    // Four jobs are listed but only three exist: "JOB_NONE" is left out without an empty program
    // in its place, so later programs move up by one.
    ASSERT_EQ(programs.size(), 3u);
    EXPECT_EQ(programs[0].steps[0].good, 2);                  // JOB_FETCH (Roman fallback)
    EXPECT_EQ(programs[1].steps[0].good, 10);                 // JOB_IDLE (Maya fallback)
    EXPECT_EQ(programs[2].steps[1].kind, StepKind::PutGood);  // JOB_PUT
}

TEST(RulesPrograms, OneOutputGoodAddsAPutStepBeforeTheLastCheckIn) {
    ProgramFixture f;
    const auto programs = f.programs();
    using K = StepKind;
    // The compiled job has five steps with check-ins at 2 and 4. The new step goes in front of the
    // second one, so it lands at index 4 and the early check-in keeps its place.
    EXPECT_EQ(kinds(programs[0]),
              (std::vector<K>{K::GetGood, K::Work, K::CheckIn, K::GoHome, K::PutGood, K::CheckIn}));
    // The added step puts the single output good, boards at 1, for a duration of 1 and out of
    // sight; its other fields keep their defaults.
    JobStep added;
    added.kind = K::PutGood;
    added.good = 1;
    added.duration = 1;
    added.visible = false;
    EXPECT_EQ(programs[0].steps[4], added);
    // No check-in: appended.
    EXPECT_EQ(kinds(programs[1]), (std::vector<K>{K::GetGood, K::Wait, K::PutGood}));
    // A program that already puts is left alone.
    EXPECT_EQ(kinds(programs[2]), (std::vector<K>{K::Work, K::PutGood}));
}

TEST(RulesPrograms, NothingAddedForTwoOutputsOrAnAnimalRanch) {
    {
        ProgramFixture f;
        // With a second output good it is no longer clear which one to put, so the program keeps
        // the five steps that come from its nodes.
        f.building.piles.push_back(pile("GOOD_COAL", 0));
        EXPECT_EQ(f.programs()[0].steps.size(), 5u);
    }
    {
        ProgramFixture f;
        f.building.kind = "HOUSE_KIND_ANIMALRANCH";
        EXPECT_EQ(f.programs()[0].steps.size(), 5u);
    }
}

TEST(RulesPrograms, InputsAreTheUnfetchedInputGoodsOfProductivePrograms) {
    ProgramFixture f;
    const auto programs = f.programs();
    // Logs and fish are fetched; stone and the unknown good (0) are not; empty and no-good piles don't count.
    for (const auto& p : programs) {
        EXPECT_TRUE(p.productive());
        // Fetching is judged over the whole building: the third program fetches nothing itself,
        // yet logs are missing from its inputs because the first one gets them. The remaining
        // goods keep the order of the piles, stone at 7 and then 0.
        EXPECT_EQ(p.inputs, (std::vector<std::uint8_t>{7, 0}));
    }
    // Without an added put step the fetching programs produce nothing and list no inputs, while
    // "JOB_PUT" has its own put step and keeps both.
    f.building.piles[0].kind = 3;  // no output pile: nothing added, fetch programs stay unproductive
    const auto unproductive = f.programs();
    EXPECT_FALSE(unproductive[0].productive());
    EXPECT_TRUE(unproductive[0].inputs.empty());
    EXPECT_TRUE(unproductive[2].productive());
    EXPECT_EQ(unproductive[2].inputs, (std::vector<std::uint8_t>{7, 0}));
}

TEST(RulesPrograms, SearchComesFromTheInhabitantsSearchType) {
    ProgramFixture f;
    VeskerType fisher;
    fisher.id = "VESKER_SAWMILLWORKER";
    fisher.search_type = "SEARCH_FISH";
    f.data.races[0].second.veskers["VESKER_SAWMILLWORKER"] = fisher;
    // The go step has to be added here because a search type counts only for a program that walks;
    // without it the first program would search at home like the other two.
    f.data.races[0].second.jobs["JOB_FETCH"].nodes.insert(
        f.data.races[0].second.jobs["JOB_FETCH"].nodes.begin(), node("GO_TO_POS"));
    // Race 3 has neither the job nor the vesker type, so both the steps and the search type come
    // from the Roman data changed above.
    const auto programs = f.programs(3);
    EXPECT_EQ(programs[0].search, Search::resource(0));
    EXPECT_EQ(programs[1].search, Search::home());
    EXPECT_EQ(programs[2].search, Search::home());
}

// One put or gather step is enough, wherever it stands. An empty program, or one that only works
// and fetches, is not productive.
TEST(RulesPrograms, ProductiveMeansPutOrGather) {
    rules::Program p;
    EXPECT_FALSE(p.productive());
    p.steps = {step(StepKind::Work), step(StepKind::GetGood)};
    EXPECT_FALSE(p.productive());
    p.steps.push_back(step(StepKind::Gather));
    EXPECT_TRUE(p.productive());
    p.steps = {step(StepKind::PutGood)};
    EXPECT_TRUE(p.productive());
}

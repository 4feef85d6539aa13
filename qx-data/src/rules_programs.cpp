// Work programs: job steps, their patch commands, map searches and the programs of a building.
#include <algorithm>
#include <array>

#include "qx/data/rules.hpp"
#include "rules_util.hpp"

namespace qx::data::rules {

namespace {

// Entity or pile value that stands for no good: compile leaves a step's good unset for it, and
// names_a_good rejects it.
constexpr std::string_view NO_GOOD = "GOOD_NO_GOOD";

bool has_kind(std::span<const JobStep> steps, StepKind kind) {
    return std::any_of(steps.begin(), steps.end(), [&](const JobStep& s) { return s.kind == kind; });
}

// The row position in CROPS is itself the crop number passed on to Search::plant and
// Search::harvest, so reordering CROPS changes the compiled searches. An unlisted search type
// gives none.
std::optional<std::uint8_t> crop_of_search(std::string_view search_type) {
    for (std::size_t row = 0; row < CROPS.size(); ++row) {
        if (CROPS[row].search == search_type) return static_cast<std::uint8_t>(row);
    }
    return std::nullopt;
}

bool names_a_good(std::string_view good) {
    return !good.empty() && good != NO_GOOD;
}

}  // namespace

// Several task names fold into one kind, for example WORK and PRODUCE_VIRTUAL both give Work;
// compile records the "_VIRTUAL" ending separately. Names are matched exactly, and an unlisted
// task becomes Other rather than an error.
StepKind step_kind(std::string_view task) {
    struct Entry {
        std::string_view task;
        StepKind kind;
    };
    // Keep the size equal to the number of rows: a larger size would leave trailing rows with an
    // empty task name, which an empty task would then match.
    static constexpr std::array<Entry, 22> TABLE = {{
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
    }};
    for (const Entry& e : TABLE) {
        if (e.task == task) return e.kind;
    }
    return StepKind::Other;
}

// Splits "TRIGGER_START_SLOT3" into the word "START" and the slot 3. A trigger name of another
// shape or with another word gives no command, which compile accepts as normal.
std::optional<PatchCommand> PatchCommand::parse(std::string_view text) {
    constexpr std::string_view prefix = "TRIGGER_";
    if (!text.starts_with(prefix)) return std::nullopt;
    text.remove_prefix(prefix.size());
    const std::size_t split = text.find("_SLOT");
    if (split == std::string_view::npos) return std::nullopt;
    const std::string_view word = text.substr(0, split);
    Op op;
    if (word == "START") {
        op = Start;
    } else if (word == "STOP") {
        op = Stop;
    } else if (word == "CLEAR") {
        op = Clear;
    } else {
        return std::nullopt;
    }
    // The 5 is the length of "_SLOT". The rest must be a number from 0 to 255, so
    // "TRIGGER_STOP_SLOT" and "TRIGGER_STOP_SLOT256" give no command.
    const auto slot = util::parse_u8(text.substr(split + 5));
    if (!slot) return std::nullopt;
    return PatchCommand{op, *slot};
}

// std::unique compares neighbours only, so A, A, B, A becomes A, B, A. The order is kept; equal
// searches must stand next to each other to be merged.
void dedup(std::vector<Search>& searches) {
    searches.erase(std::unique(searches.begin(), searches.end()), searches.end());
}

// building_programs asks this after adding its implied PutGood steps, so a program that got one
// there counts as productive too.
bool Program::productive() const {
    return has_kind(steps, StepKind::PutGood) || has_kind(steps, StepKind::Gather);
}

// Yields one step per node in the same order, so a step's position is also its node's position.
// Unknown names and tasks never drop a step.
std::vector<JobStep> compile(std::span<const JobNode> nodes, const CatalogNames& names,
                             const Triggers& triggers, std::uint8_t race) {
    std::vector<JobStep> steps;
    steps.reserve(nodes.size());
    for (const JobNode& node : nodes) {
        JobStep s;
        s.anim = util::kind16(names.dummy_jobs, node.job_part);
        if (node.trigger) {
            // The trigger name is used twice, independently: it is looked up for the race and also
            // read as a patch command. If it is no command, command and slot keep their defaults.
            s.trigger = triggers.find(race, std::string_view(*node.trigger));
            if (const auto command = PatchCommand::parse(*node.trigger)) {
                s.command = command->op;
                s.slot = command->slot;
            }
        }
        s.offset = Offset{node.x, node.y};
        s.duration = node.duration;
        // Only directions 0 to 5 are stored; a value such as -1 leaves dir at its default.
        if (node.dir >= 0 && node.dir <= 5) s.dir = static_cast<std::uint8_t>(node.dir);
        // A named good that is missing from the catalogue becomes 0, while an absent or
        // placeholder entity leaves good unset. search_of and building_programs skip steps with an
        // unset good.
        if (node.entity && *node.entity != NO_GOOD) s.good = util::kind_or0(names.goods, *node.entity);
        s.visible = node.visible;
        s.is_virtual = node.task.ends_with("_VIRTUAL");
        // PUT_GOOD_VIRTUAL is reversed whatever the node's own forward flag says.
        s.reverse = !node.forward || node.task == "PUT_GOOD_VIRTUAL";
        s.kind = step_kind(node.task);
        steps.push_back(s);
    }
    return steps;
}

// Chooses by the kinds of step present, first match wins: planting, then walking to a target, then
// fetching a good, then putting an ore. No search results for an empty program, for planting
// without a crop or a GoTo step, and for walking with a missing or unknown search type.
std::optional<Search> search_of(std::string_view vesker_name, std::optional<std::string_view> search_type,
                                std::span<const JobStep> steps, std::span<const std::string> good_names) {
    if (steps.empty()) return std::nullopt;
    const bool go_to = has_kind(steps, StepKind::GoTo);
    if (has_kind(steps, StepKind::Plant)) {
        std::optional<std::uint8_t> crop;
        // The forester gets row 0 of CROPS without a look at its search type; other planters need
        // a search type that is listed there.
        if (vesker_name == "VESKER_FORESTER") {
            crop = 0;
        } else if (search_type) {
            crop = crop_of_search(*search_type);
        }
        if (!crop || !go_to) return std::nullopt;
        return Search::plant(*crop);
    }
    if (go_to) {
        if (!search_type) return std::nullopt;
        const std::string_view t = *search_type;
        if (t == "SEARCH_FISH") return Search::resource(0);
        if (t == "SEARCH_STONE") return Search::stone();
        if (t == "SEARCH_WATER") return Search::water();
        if (t == "SEARCH_VENISON") {
            return has_kind(steps, StepKind::Gather) ? Search::hunt_gather() : Search::hunt();
        }
        // Plant programs have returned above, so here the same CROPS row means harvesting instead
        // of planting.
        if (const auto crop = crop_of_search(t)) return Search::harvest(*crop);
        return std::nullopt;
    }
    if (has_kind(steps, StepKind::GetGood)) return Search::home();
    // The order fixes the resource number, which is the position plus one: coal gives 1 and stone
    // gives 5. Number 0 is the one used for fish above.
    static constexpr std::array<std::string_view, 5> ORES = {"GOOD_COAL", "GOOD_IRONORE", "GOOD_GOLDORE",
                                                             "GOOD_SULFUR", "GOOD_STONE"};
    std::array<std::uint8_t, 5> ore_goods{};
    for (std::size_t i = 0; i < ORES.size(); ++i)
        ore_goods[i] = util::kind_or0(good_names, ORES[i]);
    // The first PutGood step whose good is one of the ores decides. With gold ore, at position 2,
    // the result is resource(3).
    for (const JobStep& s : steps) {
        if (s.kind != StepKind::PutGood || !s.good) continue;
        for (std::size_t i = 0; i < ore_goods.size(); ++i) {
            if (*s.good == ore_goods[i]) return Search::resource(static_cast<std::uint8_t>(i + 1));
        }
    }
    return Search::home();
}

// The same three goods are returned in an order that depends on the mine, so the order is part of
// the result. A building that is not one of the five mines gets an empty list.
std::vector<std::uint8_t> mine_food(std::string_view building_name, std::span<const std::string> good_names) {
    std::array<std::string_view, 3> foods;
    if (building_name == "BUILDING_COALMINE" || building_name == "BUILDING_STONEMINE") {
        foods = {"GOOD_BREAD", "GOOD_MEAT", "GOOD_FISH"};
    } else if (building_name == "BUILDING_IRONMINE" || building_name == "BUILDING_SULFURMINE") {
        foods = {"GOOD_MEAT", "GOOD_BREAD", "GOOD_FISH"};
    } else if (building_name == "BUILDING_GOLDMINE") {
        foods = {"GOOD_FISH", "GOOD_BREAD", "GOOD_MEAT"};
    } else {
        return {};
    }
    std::vector<std::uint8_t> out;
    for (std::string_view food : foods)
        out.push_back(util::kind_or0(good_names, food));
    return out;
}

// Works in three passes that must keep their order: compile the jobs, add implied PutGood steps,
// then hand out inputs. The last pass relies on productive(), which looks for the steps that the
// second one adds.
std::vector<Program> building_programs(const GameData& data, std::uint8_t race, const Building& building,
                                       const CatalogNames& names, const Triggers& triggers) {
    const VeskerType* inhabitant = data.vesker(util::race_of(race), building.inhabitant);
    std::optional<std::string_view> search_type;
    if (inhabitant && inhabitant->search_type) search_type = *inhabitant->search_type;

    std::vector<Program> programs;
    for (const std::string& anim : building.anim_lists) {
        const Job* job = data.job(util::race_of(race), anim);
        // A list without a job for this race is skipped, so positions in the result need not match
        // positions in anim_lists.
        if (job == nullptr) continue;
        Program p;
        p.steps = compile(job->nodes, names, triggers, race);
        p.search = search_of(building.inhabitant, search_type, p.steps, names.goods);
        programs.push_back(std::move(p));
    }

    std::vector<std::uint8_t> outputs;
    std::vector<std::uint8_t> inputs;
    // Piles of kind 0 are outputs and those of kind 1 inputs; other kinds are ignored. Repeats are
    // kept, so the one-product test below counts piles, not distinct goods.
    for (const Pile& pile : building.piles) {
        if (!names_a_good(pile.good)) continue;
        if (pile.kind == 0) outputs.push_back(util::kind_or0(names.goods, pile.good));
        if (pile.kind == 1) inputs.push_back(util::kind_or0(names.goods, pile.good));
    }

    // A fetch-and-work program of a one-product building puts its product without saying so.
    if (outputs.size() == 1 && building.kind != "HOUSE_KIND_ANIMALRANCH") {
        for (Program& p : programs) {
            if (!has_kind(p.steps, StepKind::GetGood) || has_kind(p.steps, StepKind::PutGood)) continue;
            JobStep put;
            put.kind = StepKind::PutGood;
            put.good = outputs[0];
            put.duration = 1;
            put.visible = false;
            const auto last_check_in = std::find_if(p.steps.rbegin(), p.steps.rend(), [](const JobStep& s) {
                return s.kind == StepKind::CheckIn;
            });
            if (last_check_in == p.steps.rend()) {
                p.steps.push_back(put);
            } else {
                // base() of a reverse iterator points one past the step found, so std::prev leads
                // back to the check-in itself and the new step lands just before it. GetGood,
                // Work, CheckIn becomes GetGood, Work, PutGood, CheckIn.
                p.steps.insert(std::prev(last_check_in.base()), put);
            }
        }
    }

    // Collected over all programs of the building, so a good fetched by one program is missing
    // from the inputs of every other program too.
    std::vector<std::uint8_t> fetched;
    for (const Program& p : programs) {
        for (const JobStep& s : p.steps) {
            if (s.kind == StepKind::GetGood && s.good) fetched.push_back(*s.good);
        }
    }
    std::vector<std::uint8_t> unfetched;
    for (std::uint8_t good : inputs) {
        if (std::find(fetched.begin(), fetched.end(), good) == fetched.end()) unfetched.push_back(good);
    }
    // Each productive program gets the same list. With input piles {4, 7} and a program that
    // fetches 7, the list is {4}.
    for (Program& p : programs) {
        if (p.productive()) p.inputs = unfetched;
    }
    return programs;
}

}  // namespace qx::data::rules

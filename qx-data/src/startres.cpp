/*
 * Reads a script line by line and turns its calls that add goods, veskers and buildings into
 * entries, each tagged with the amount level, race and AI value in force at that line. While
 * parsing, the current level and a stack of open blocks carry that context; an "end" closes the
 * innermost block first and the level's function only when no block is left. The entries are
 * filtered later, when items is asked for one level, race and AI value. start_resources loads the
 * script from the installation and converts it from Latin-1 to UTF-8 before parsing.
 */
#include "qx/data/startres.hpp"

#include <algorithm>

#include "qx/formats/reader.hpp"
#include "rules_util.hpp"
#include "text.hpp"

namespace qx::data::startres {

namespace {

// A stack entry: a recognised condition, or none for an unrecognised one or a loop, which only pair with
// their "end".
using Level = std::optional<Cond>;

// For "_AI >= 2" the operator is found at position 4, the value is 2 and the left side trims to
// "_AI". The right side must be a plain number up to 255 and the left side one of two exact
// spellings; otherwise there is no condition.
std::optional<Cond> parse_condition(std::string_view cond) {
    std::size_t op = cond.find("==");
    if (op == std::string_view::npos) op = cond.find(">=");
    if (op == std::string_view::npos) return std::nullopt;
    const auto value = rules::util::parse_u8(text::trim(cond.substr(op + 2)));
    if (!value) return std::nullopt;
    const std::string_view left = text::trim(cond.substr(0, op));
    if (left == "_AI") return Cond{Cond::Kind::Ai, *value};
    if (left == "Game.PlayerRace(_Player)") return Cond{Cond::Kind::Race, *value};
    return std::nullopt;
}

// The opening line of a loop or a plain block, whose "end" must not close an enclosing "if" or the level.
bool opens_block(std::string_view line) {
    if (line == "do") return true;
    // A loop counts only when its "do" ends the same line.
    return (line.starts_with("for ") || line.starts_with("while ")) && line.ends_with(" do");
}

// Cuts at every comma, with no regard to brackets or quotes, and trims each piece. Empty input
// still yields one empty argument, so the result is never empty.
std::vector<std::string_view> split_args(std::string_view args) {
    std::vector<std::string_view> out;
    for (;;) {
        const std::size_t comma = args.find(',');
        out.push_back(text::trim(args.substr(0, comma)));
        if (comma == std::string_view::npos) break;
        args.remove_prefix(comma + 1);
    }
    return out;
}

// Recognises three calls, each with an exact number of arguments. "Goods.AddPileEx(1, 2, Goods.X,
// 20)" becomes the good "GOOD_X" with count 20; a missing prefix or a count above 255 rejects the
// line.
std::optional<StartItem> parse_item(std::string_view line) {
    const std::size_t open = line.find('(');
    if (open == std::string_view::npos || !line.ends_with(')') || open + 1 >= line.size())
        return std::nullopt;
    const std::string_view name = text::trim(line.substr(0, open));
    // The length leaves out everything up to the opening bracket and the final closing one, hence
    // the 2.
    const auto args = split_args(line.substr(open + 1, line.size() - open - 2));
    auto strip = [](std::string_view arg, std::string_view prefix) -> std::optional<std::string_view> {
        if (!arg.starts_with(prefix)) return std::nullopt;
        return arg.substr(prefix.size());
    };
    if (name == "Goods.AddPileEx" && args.size() == 4) {
        const auto good = strip(args[2], "Goods.");
        const auto count = rules::util::parse_u8(args[3]);
        if (!good || !count) return std::nullopt;
        return StartItem::good("GOOD_" + std::string(*good), *count);
    }
    if (name == "Veskers.AddVeskers" && args.size() == 5) {
        const auto vesker = strip(args[3], "Veskers.");
        const auto count = rules::util::parse_u8(args[4]);
        if (!vesker || !count) return std::nullopt;
        return StartItem::vesker("VESKER_" + std::string(*vesker), *count);
    }
    if (name == "Buildings.AddBuildingEx" && args.size() == 4) {
        const auto building = strip(args[3], "Buildings.");
        if (!building) return std::nullopt;
        return StartItem::building("BUILDING_" + std::string(*building));
    }
    return std::nullopt;
}

}  // namespace

StartResources StartResources::parse(std::string_view input) {
    StartResources out;
    // Empty outside the three level functions; item lines met there are dropped.
    std::optional<Amount> level;
    std::vector<Level> stack;
    while (!input.empty()) {
        const std::size_t lf = input.find('\n');
        std::string_view line = input.substr(0, lf);
        input = lf == std::string_view::npos ? std::string_view{} : input.substr(lf + 1);
        if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);

        // The comment is cut off before any test, so a line such as "end -- pile" is still
        // recognised as "end".
        line = text::trim(line.substr(0, line.find("--")));
        if (line.empty()) continue;
        if (line == "end") {
            // Only an "end" with no open block closes the function. Every block opener must
            // therefore push a level, or the block's "end" would stop the collecting too early.
            if (stack.empty()) {
                level.reset();
            } else {
                stack.pop_back();
            }
            continue;
        }
        if (line.starts_with("function ")) {
            // Blocks left open by the function before must not swallow an "end" of this one or
            // lend it their conditions.
            stack.clear();
            if (line.starts_with("function CreateStartResourcesFew")) {
                level = Amount::Few;
            } else if (line.starts_with("function CreateStartResourcesMedium")) {
                level = Amount::Medium;
            } else if (line.starts_with("function CreateStartResourcesMany")) {
                level = Amount::Many;
            } else {
                level.reset();
            }
            continue;
        }
        // The 8 is the length of "if " plus " then". Without the size test "if then", with 7
        // characters, would pass both other tests by sharing its space, and the length below would
        // wrap around.
        if (line.size() >= 8 && line.starts_with("if ") && line.ends_with(" then")) {
            // Pushed even when the condition is not recognised, so that the matching "end" has
            // something to remove.
            stack.push_back(parse_condition(line.substr(3, line.size() - 8)));
            continue;
        }
        if (opens_block(line)) {
            stack.push_back(std::nullopt);
            continue;
        }
        if (!level) continue;
        auto item = parse_item(line);
        if (!item) continue;
        Entry entry{.item = std::move(*item), .amount = *level, .race = std::nullopt, .ai = std::nullopt};
        // Goes from the innermost block outwards, so the nearest race and the nearest AI condition
        // win. An AI test of 2 inside a race test of 1 gives the entry race 1 and AI 2.
        for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
            if (!*it) continue;
            if ((*it)->kind == Cond::Kind::Race && !entry.race) entry.race = (*it)->value;
            if ((*it)->kind == Cond::Kind::Ai && !entry.ai) entry.ai = (*it)->value;
        }
        out.entries.push_back(std::move(entry));
    }
    return out;
}

// Keeps the script's order. An entry without a condition suits everyone; the race must be equal,
// while the AI value is a minimum: an entry with 2 is refused for 1 and taken for 3. Without an AI
// value, only entries free of an AI condition remain.
std::vector<StartItem> StartResources::items(Amount level, std::uint8_t race,
                                             std::optional<std::uint8_t> ai) const {
    std::vector<StartItem> out;
    for (const Entry& e : entries) {
        if (e.amount != level) continue;
        if (e.race && *e.race != race) continue;
        if (e.ai && (!ai || *ai < *e.ai)) continue;
        out.push_back(e.item);
    }
    return out;
}

// Only reading can fail here. Parsing skips lines it does not know, so a text without usable lines
// gives an empty list and no error.
DataResult<StartResources> start_resources(const assets::Installation& installation) {
    auto bytes = installation.read("Script/Internal/StartResources.txt");
    if (!bytes) return std::unexpected(DataError::asset(std::move(bytes.error())));
    return StartResources::parse(formats::latin1_to_utf8(*bytes));
}

}  // namespace qx::data::startres

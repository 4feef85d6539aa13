/*
 * The parser under test reads a start-resource script line by line without running it, and these
 * tests fix which lines it understands. A function line picks the resource level, recognised
 * conditions add a race or computer-player filter, and item lines become entries carrying the
 * level and filters in force. Nested blocks matter because each "end" must close the right one.
 * Later tests cover choosing entries for a player, the JSON form of a level, loading the script
 * from an installation, and damaged input.
 */
#include <gtest/gtest.h>

#include "qx/codec/json.hpp"
#include "qx/data/startres.hpp"
#include "qx/testkit/data_folder.hpp"
#include "qx/testkit/fixtures.hpp"

namespace json = qx::codec::json;
using qx::data::startres::Amount;
using qx::data::startres::Entry;
using qx::data::startres::StartItem;
using qx::data::startres::StartResources;

namespace {

// An absent race or ai means that the entry has no such filter, which is not the same as a filter
// of 0.
Entry entry(StartItem item, Amount amount, std::optional<std::uint8_t> race = std::nullopt,
            std::optional<std::uint8_t> ai = std::nullopt) {
    return Entry{.item = std::move(item), .amount = amount, .race = race, .ai = ai};
}

StartItem good(std::string name, std::uint8_t n) {
    return StartItem::good(std::move(name), n);
}

// A script in the classic file's shape: three level functions with nested conditions.
constexpr std::string_view SCRIPT = R"(-- start resources
Goods.AddPileEx(_Player, _Pos, Goods.BOARD, 1)
function CreateStartResourcesFew(_Player, _Pos, _AI)
  Goods.AddPileEx(_Player, _Pos, Goods.BOARD, 20) -- boards
  Buildings.AddBuildingEx(_Player, 10, 12, Buildings.CASTLE)
  if Game.PlayerRace(_Player) == 1 then
    Veskers.AddVeskers(_Player, 10, 12, Veskers.CARRIER, 5)
    if _AI >= 1 then
      Goods.AddPileEx(_Player, _Pos, Goods.STONE, 7)
    end
    Goods.AddPileEx(_Player, _Pos, Goods.GOLD, 2)
  end
end
function CreateStartResourcesMany(_Player, _Pos, _AI)
  Goods.AddPileEx(_Player, _Pos, Goods.BOARD, 8)
end
Goods.AddPileEx(_Player, _Pos, Goods.STONE, 3)
)";

}  // namespace

TEST(StartResources, LevelsConditionsAndComments) {
    // The first and last item lines of the script stand outside the level functions, so they yield
    // no entry. The stone sits in both conditions and carries race 1 and ai 1; the gold follows
    // the inner "end" and keeps the race alone. Map positions such as 10, 12 are not kept in the
    // entries.
    const auto parsed = StartResources::parse(SCRIPT);
    const std::vector<Entry> expected = {
        entry(good("GOOD_BOARD", 20), Amount::Few),
        entry(StartItem::building("BUILDING_CASTLE"), Amount::Few),
        entry(StartItem::vesker("VESKER_CARRIER", 5), Amount::Few, 1),
        entry(good("GOOD_STONE", 7), Amount::Few, 1, 1),
        entry(good("GOOD_GOLD", 2), Amount::Few, 1),
        entry(good("GOOD_BOARD", 8), Amount::Many),
    };
    EXPECT_EQ(parsed.entries, expected);
}

TEST(StartResources, LineEndingsAndTheLastLine) {
    // The carriage return before each line feed must not stick to the line, or the closing
    // parenthesis would no longer be its last character.
    const std::string crlf =
        "function CreateStartResourcesMedium()\r\n  Goods.AddPileEx(a, b, Goods.FISH, 4)\r\nend\r\n";
    EXPECT_EQ(StartResources::parse(crlf).entries,
              (std::vector<Entry>{entry(good("GOOD_FISH", 4), Amount::Medium)}));
    // Neither a closing "end" nor a final line break is needed for the last item to count.
    const std::string no_final =
        "function CreateStartResourcesMedium()\n  Goods.AddPileEx(a, b, Goods.FISH, 4)";
    EXPECT_EQ(StartResources::parse(no_final).entries,
              (std::vector<Entry>{entry(good("GOOD_FISH", 4), Amount::Medium)}));
    EXPECT_TRUE(StartResources::parse("").entries.empty());
    EXPECT_TRUE(StartResources::parse("\n\r\n-- only a comment\n").entries.empty());
}

TEST(StartResources, ItemLineForms) {
    struct Case {
        const char* line;
        std::optional<StartItem> item;
    };
    // Each rejected line differs from an accepted form in one respect: a count outside 0 to 255 or
    // not a number, a wrong argument count, a missing or foreign table prefix, a trailing
    // semicolon, or different case. Spaces around arguments and a plus sign before the count are
    // accepted.
    const Case cases[] = {
        {"Goods.AddPileEx(p, q, Goods.BOARD, 8)", good("GOOD_BOARD", 8)},
        {"Goods.AddPileEx( p , q , Goods.BOARD , +7 )", good("GOOD_BOARD", 7)},
        {"Goods.AddPileEx(p, q, Goods.BOARD, 255)", good("GOOD_BOARD", 255)},
        {"Goods.AddPileEx(p, q, Goods.BOARD, 256)", std::nullopt},
        {"Goods.AddPileEx(p, q, Goods.BOARD, -1)", std::nullopt},
        {"Goods.AddPileEx(p, q, Goods.BOARD, many)", std::nullopt},
        {"Goods.AddPileEx(p, q, BOARD, 8)", std::nullopt},
        {"Goods.AddPileEx(p, Goods.BOARD, 8)", std::nullopt},
        {"Goods.AddPileEx(p, q, Goods.BOARD, 8);", std::nullopt},
        {"goods.AddPileEx(p, q, Goods.BOARD, 8)", std::nullopt},
        {"Veskers.AddVeskers(p, x, y, Veskers.CARRIER, 3)", StartItem::vesker("VESKER_CARRIER", 3)},
        {"Veskers.AddVeskers(p, x, y, Veskers.CARRIER)", std::nullopt},
        {"Veskers.AddVeskers(p, x, y, Goods.CARRIER, 3)", std::nullopt},
        {"Buildings.AddBuildingEx(p, x, y, Buildings.CASTLE)", StartItem::building("BUILDING_CASTLE")},
        {"Buildings.AddBuildingEx(p, x, Buildings.CASTLE)", std::nullopt},
        {"Game.ShowText(1, 2, 3, 4)", std::nullopt},
        {"Goods.AddPileEx", std::nullopt},
    };
    for (const Case& c : cases) {
        // The line needs a level function in front of it, because an item outside one is dropped
        // whatever its form, and the rejected cases would then prove nothing.
        const auto parsed =
            StartResources::parse(std::string("function CreateStartResourcesMany()\n") + c.line);
        if (c.item) {
            ASSERT_EQ(parsed.entries.size(), 1u) << c.line;
            EXPECT_EQ(parsed.entries[0].item, *c.item) << c.line;
            EXPECT_EQ(parsed.entries[0].amount, Amount::Many);
        } else {
            // A line that is not understood is skipped without an error, so parsing has no failure
            // result to check.
            EXPECT_TRUE(parsed.entries.empty()) << c.line;
        }
    }
}

TEST(StartResources, UnrecognisedConditionsKeepTheirPlace) {
    // A condition that is not understood adds no filter but still opens a block, so its "end"
    // closes that block. If it did not, the "end" after item A would close the race condition, and
    // B, C and D would lose race 2. The value 300 does not fit the ai field, so that condition
    // counts as not understood too. Item G comes after the function's own "end" and is dropped.
    const std::string script =
        "function CreateStartResourcesFew()\n"
        "if Game.PlayerRace(_Player) == 2 then\n"
        "  if Game.Difficulty() == 1 then\n"
        "    Goods.AddPileEx(a, b, Goods.A, 1)\n"
        "  end\n"
        "  if _AI == 300 then\n"
        "    Goods.AddPileEx(a, b, Goods.B, 1)\n"
        "  end\n"
        "  if _AI < 2 then\n"
        "  end\n"
        "  Goods.AddPileEx(a, b, Goods.C, 1)\n"
        "else\n"
        "  Goods.AddPileEx(a, b, Goods.D, 1)\n"
        "end\n"
        "if Game.Difficulty() == 1 then\n"
        "  Goods.AddPileEx(a, b, Goods.E, 1)\n"
        "end\n"
        "Goods.AddPileEx(a, b, Goods.F, 1)\n"
        "end\n"
        "Goods.AddPileEx(a, b, Goods.G, 1)\n";
    const auto parsed = StartResources::parse(script);
    EXPECT_EQ(parsed.entries, (std::vector<Entry>{
                                  entry(good("GOOD_A", 1), Amount::Few, 2),
                                  entry(good("GOOD_B", 1), Amount::Few, 2),
                                  entry(good("GOOD_C", 1), Amount::Few, 2),
                                  entry(good("GOOD_D", 1), Amount::Few, 2),  // "else" is not recognised
                                  entry(good("GOOD_E", 1), Amount::Few),
                                  entry(good("GOOD_F", 1), Amount::Few),
                              }));
}

TEST(StartResources, ConditionForms) {
    struct Case {
        const char* line;
        std::optional<std::uint8_t> race;
        std::optional<std::uint8_t> ai;
    };
    // Both == and >= store just the number, so the entry does not remember which was written.
    // Spacing around the operator is free, but the spelling of _AI and of the PlayerRace call is
    // exact. A condition that is not understood, such as one with 256 or "> 1", leaves the item in
    // the result without a filter.
    const Case cases[] = {
        {"if Game.PlayerRace(_Player) == 4 then", 4, std::nullopt},
        {"if Game.PlayerRace(_Player)>=+3 then", 3, std::nullopt},
        {"if   _AI   ==   0   then", std::nullopt, 0},
        {"if _AI >= 255 then", std::nullopt, 255},
        {"if _AI >= 256 then", std::nullopt, std::nullopt},
        {"if _AI > 1 then", std::nullopt, std::nullopt},
        {"if _ai == 1 then", std::nullopt, std::nullopt},
        {"if Game.PlayerRace( _Player ) == 1 then", std::nullopt, std::nullopt},
        {"if _AI == 1 and _AI == 2 then", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        // No "end" lines are added: the item is read while the condition is still open, which is
        // enough to see its filters.
        const std::string script = std::string("function CreateStartResourcesFew()\n") + c.line +
                                   "\nGoods.AddPileEx(a, b, Goods.X, 1)\n";
        const auto parsed = StartResources::parse(script);
        ASSERT_EQ(parsed.entries.size(), 1u) << c.line;
        EXPECT_EQ(parsed.entries[0].race, c.race) << c.line;
        EXPECT_EQ(parsed.entries[0].ai, c.ai) << c.line;
    }
}

TEST(StartResources, FunctionLinesResetTheConditions) {
    // The _AI condition is never closed, yet X has no ai filter, because a new function line
    // discards the open blocks. Level names match by their beginning, so "MediumAndMore" counts as
    // Medium and "ManyExtra" as Many, even without parentheses. Helper names no level, so Y is
    // dropped.
    const std::string script =
        "function CreateStartResourcesFew()\n"
        "if _AI >= 1 then\n"
        "function CreateStartResourcesMediumAndMore()\n"
        "Goods.AddPileEx(a, b, Goods.X, 1)\n"
        "function Helper()\n"
        "Goods.AddPileEx(a, b, Goods.Y, 1)\n"
        "end\n"
        "function CreateStartResourcesManyExtra\n"
        "Goods.AddPileEx(a, b, Goods.Z, 1)\n";
    EXPECT_EQ(StartResources::parse(script).entries,
              (std::vector<Entry>{entry(good("GOOD_X", 1), Amount::Medium),
                                  entry(good("GOOD_Z", 1), Amount::Many)}));
}

TEST(StartResources, LoopsConsumeTheirOwnEnd) {
    // The for, while and bare do blocks each open a block that takes the next "end". Otherwise the
    // loop's "end" would close the race condition and AFTER_LOOP would lose race 0. Loops are not
    // run, so the item inside "for i = 1, 3" is recorded once.
    const std::string script =
        "function CreateStartResourcesMedium()\n"
        "  if Game.PlayerRace(_Player) == 0 then\n"
        "    for i = 1, 3 do\n"
        "      Goods.AddPileEx(a, b, Goods.IN_LOOP, 1)\n"
        "    end\n"
        "    Goods.AddPileEx(a, b, Goods.AFTER_LOOP, 2)\n"
        "    while x < 3 do\n"
        "    end\n"
        "    do\n"
        "    end\n"
        "  end\n"
        "  Goods.AddPileEx(a, b, Goods.AFTER_IF, 3)\n"
        "end\n"
        "Goods.AddPileEx(a, b, Goods.OUTSIDE, 4)\n";
    EXPECT_EQ(StartResources::parse(script).entries, (std::vector<Entry>{
                                                         entry(good("GOOD_IN_LOOP", 1), Amount::Medium, 0),
                                                         entry(good("GOOD_AFTER_LOOP", 2), Amount::Medium, 0),
                                                         entry(good("GOOD_AFTER_IF", 3), Amount::Medium),
                                                     }));
}

TEST(StartResources, ItemsSelectByLevelRaceAndComputerPlayer) {
    StartResources res;
    // The entries cover no filter, race alone, three ai values, another level, and race with ai
    // together. The names returned by a query therefore show which filter let an entry through.
    res.entries = {
        entry(good("GOOD_ALL", 1), Amount::Few),
        entry(good("GOOD_RACE1", 1), Amount::Few, 1),
        entry(good("GOOD_AI0", 1), Amount::Few, std::nullopt, 0),
        entry(good("GOOD_AI1", 1), Amount::Few, std::nullopt, 1),
        entry(good("GOOD_AI2", 1), Amount::Few, std::nullopt, 2),
        entry(good("GOOD_MANY", 1), Amount::Many),
        entry(good("GOOD_RACE1_AI1", 1), Amount::Few, 1, 1),
    };
    auto names = [&](Amount level, std::uint8_t race, std::optional<std::uint8_t> ai) {
        std::vector<std::string> out;
        // std::get throws for any other kind of item, which is fine here because the entries above
        // are all goods.
        for (const StartItem& item : res.items(level, race, ai))
            out.push_back(std::get<StartItem::Good>(item.value).name);
        return out;
    };
    using V = std::vector<std::string>;
    // A player without an ai value gets no entry with an ai filter, not even GOOD_AI0, so an
    // absent value is not treated as 0.
    EXPECT_EQ(names(Amount::Few, 0, std::nullopt), (V{"GOOD_ALL"}));
    EXPECT_EQ(names(Amount::Few, 1, std::nullopt), (V{"GOOD_ALL", "GOOD_RACE1"}));
    // An ai filter is a minimum: value 1 passes the filters 0 and 1 but not 2. Results keep the
    // order of the entries.
    EXPECT_EQ(names(Amount::Few, 0, 1), (V{"GOOD_ALL", "GOOD_AI0", "GOOD_AI1"}));
    EXPECT_EQ(names(Amount::Few, 1, 0), (V{"GOOD_ALL", "GOOD_RACE1", "GOOD_AI0"}));
    // The race must be equal while the ai value only has to reach the minimum, so 5 passes all
    // three ai filters. GOOD_RACE1_AI1 needs both tests to pass.
    EXPECT_EQ(names(Amount::Few, 1, 5),
              (V{"GOOD_ALL", "GOOD_RACE1", "GOOD_AI0", "GOOD_AI1", "GOOD_AI2", "GOOD_RACE1_AI1"}));
    EXPECT_EQ(names(Amount::Many, 1, 5), (V{"GOOD_MANY"}));
    // A level without entries gives an empty list and does not borrow from a neighbouring level.
    EXPECT_EQ(names(Amount::Medium, 1, 5), V{});
}

TEST(StartResources, AmountJson) {
    EXPECT_EQ(json::to_string(Amount::Medium), "\"Medium\"");
    EXPECT_EQ(json::to_string(Amount::Few), "\"Few\"");
    EXPECT_EQ(json::to_string(Amount::Many), "\"Many\"");
    EXPECT_EQ(json::from_string<Amount>("\"Many\""), Amount::Many);
    // A level may also be read from an object with the level as its single key and null as the
    // value, though writing uses the plain string. Surrounding spaces are ignored.
    EXPECT_EQ(json::from_string<Amount>(" {\"Few\": null} "), Amount::Few);
    // The rejected inputs cover wrong case, an unknown name, other JSON types, a value other than
    // null, two keys at once and an empty object.
    for (const char* bad : {"\"few\"", "\"Lots\"", "1", "null", "{\"Few\": 1}",
                            "{\"Few\": null, \"Many\": null}", "[\"Few\"]", "{}"}) {
        EXPECT_FALSE(json::from_string<Amount>(bad)) << bad;
    }
    const auto err = json::from_string<Amount>("\"Lots\"");
    ASSERT_FALSE(err);
    // The message has to contain both the rejected name and the accepted ones, so whoever edits
    // the data can correct it from the message alone.
    EXPECT_NE(err.error().message.find("Lots"), std::string::npos) << err.error().message;
    EXPECT_NE(err.error().message.find("`Few`, `Medium`, `Many`"), std::string::npos) << err.error().message;
}

TEST(StartResources, ReadThroughTheInstallation) {
    qx::testkit::TempDir dir;
    qx::testkit::DataFolderBuilder folder;
    // Latin-1 bytes: 0xC4 is "Ä".
    const std::string script =
        "function CreateStartResourcesFew()\nGoods.AddPileEx(a, b, Goods.K\xC4SE, 2)\nend\n";
    // The escape \xC4 ends before the S because S is not a hexadecimal digit. A following letter
    // from A to F would be read as part of the escape, so a changed name may need a split literal.
    folder.entry(qx::testkit::Archive::Game, "Script\\Internal\\StartResources.txt", script);
    folder.write(dir.path());
    const auto inst = qx::assets::Installation::open_with_hd(dir.path(), qx::assets::HdSource::off());
    ASSERT_TRUE(inst) << inst.error().to_string();
    const auto res = qx::data::startres::start_resources(*inst);
    ASSERT_TRUE(res) << res.error().to_string();
    // The loader converts the text before parsing: the single byte 0xC4 arrives as the two UTF-8
    // bytes 0xC3 0x84.
    EXPECT_EQ(res->entries, (std::vector<Entry>{entry(good("GOOD_K\xC3\x84SE", 2), Amount::Few)}));

    qx::testkit::TempDir empty;
    // This folder is written without the script. The installation itself still opens, so the
    // failure has to come from start_resources and is reported as an asset error.
    qx::testkit::DataFolderBuilder().write(empty.path());
    const auto none = qx::assets::Installation::open_with_hd(empty.path(), qx::assets::HdSource::off());
    ASSERT_TRUE(none);
    const auto missing = qx::data::startres::start_resources(*none);
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().is<qx::data::DataError::Asset>());
}

TEST(StartResources, DamagedScriptsParseWithoutFailing) {
    const auto full = StartResources::parse(SCRIPT);
    const std::vector<std::uint8_t> bytes(SCRIPT.begin(), SCRIPT.end());
    qx::testkit::for_each_truncation(bytes, [&](std::span<const std::uint8_t> prefix) {
        const auto parsed = StartResources::parse(
            std::string_view(reinterpret_cast<const char*>(prefix.data()), prefix.size()));
        // A prefix holds no item that the whole script lacks, in the same order.
        ASSERT_LE(parsed.entries.size(), full.entries.size());
        for (std::size_t i = 0; i < parsed.entries.size(); ++i) {
            if (parsed.entries[i] != full.entries[i]) {
                // Only the last item may differ: its count can be cut short.
                EXPECT_EQ(i + 1, parsed.entries.size());
            }
        }
    });
    qx::testkit::for_each_byte_flip(bytes, [&](std::span<const std::uint8_t> flipped) {
        const auto parsed = StartResources::parse(
            std::string_view(reinterpret_cast<const char*>(flipped.data()), flipped.size()));
        // A flipped byte can damage a function or "end" line and so bring in items that normally
        // fall outside the functions. The script has two such lines beside its 6 entries, which
        // gives the limit of 8.
        EXPECT_LE(parsed.entries.size(), full.entries.size() + 2);
    });
}

/*
 * Checks the command-line parser against a table of argument lists, then its number and pair
 * helpers directly. Each table row gives the arguments and either the complete record expected or
 * the complete error text, and one parameterised test runs them all. Records start from the
 * defaults and are compared whole, so a row also proves that nothing else was changed. Two rules
 * show in the table: some options append while others keep their last value, and some errors carry
 * the option's usage while others are the bare number error.
 */
#include "qx/game/options.hpp"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

namespace qx::game {
namespace {

// Plain function pointers keep the case table cheap to compile.
Args with(void (*change)(Args&)) {
    // Starts from the defaults, so a row names just the fields its arguments change. A lambda
    // passed here must capture nothing, or it won't convert to the function pointer.
    Args a;
    change(a);
    return a;
}

// The name becomes part of the test's name in gtest, so it has to be unique in the table and made
// of letters, digits and underscores.
struct Case {
    std::string name;
    std::vector<std::string> args;
    std::variant<Args, std::string> want;  // the record, or the whole error text
};

// Built on the first call and kept for the whole program, so the returned reference stays valid
// while gtest registers the rows.
const std::vector<Case>& cases() {
    static const std::vector<Case> table{
        {"NoArgumentsGiveTheDefaults", {}, Args{}},
        {"MapLastNeedsAValue", {"--map"}, std::string("--map needs a value")},
        {"ValueMayLookLikeAnOption", {"--map", "--shot"}, with([](Args& a) { a.map = "--shot"; })},
        {"ShortAndSingleDashArgumentsArePositional", {"-x", "x", ""}, with([](Args& a) { a.data_dir = ""; })},
        {"LastPositionalWins", {"a", "b"}, with([](Args& a) { a.data_dir = "b"; })},
        {"DoubleDashIsUnknown", {"--x"}, std::string("unknown option --x")},
        {"BareDoubleDashIsUnknown", {"--"}, std::string("unknown option --")},
        {"NoEqualsForm", {"--ticks=3"}, std::string("unknown option --ticks=3")},
        {"FlagsSet", {"--no-ui", "--ai", "--setup-demo"}, with([](Args& a) {
             // Flags take no value: the argument after each is read as an option of its own, so
             // three in a row set three fields.
             a.no_ui = a.ai = a.setup_demo = true;
         })},
        {"AiAllIsAFlagOfItsOwn", {"--ai-all"}, with([](Args& a) { a.ai_all = true; })},
        {"SizeWxH", {"--size", "800x600"}, with([](Args& a) {
             a.size = U32Pair{800, 600};
         })},
        {"SizeWithCommaFails", {"--size", "800,600"}, std::string("--size WxH")},
        {"SizeOfNoWidthFails", {"--size", "0x600"}, std::string("--size WxH: each side at least 1")},
        {"SizeOfNoHeightFails", {"--size", "800x0"}, std::string("--size WxH: each side at least 1")},
        {"AtTakesComma", {"--at", "+3,4"}, with([](Args& a) {
             // A leading plus is accepted for unsigned numbers as well, so "+3,4" reads as 3 and
             // 4.
             a.at = U32Pair{3, 4};
         })},
        {"ClickPoint", {"--click", "1.5,2"}, with([](Args& a) {
             a.click = {{1.5f, 2.0f}};
         })},
        {"ClickThreeValuesFails", {"--click", "1,2,3"}, std::string("--click X,Y")},
        {"CellOutOfRangeFails", {"--select", "65536,1"}, std::string("--select X,Y")},
        {"CellsAppend", {"--demolish", "1,2", "--demolish", "3,4"}, with([](Args& a) {
             // Repeating this option appends in command-line order; the next row's --select keeps
             // just its last cell.
             a.demolish = {{1, 2}, {3, 4}};
         })},
        {"LastOptionalWins", {"--select", "1,2", "--select", "3,4"}, with([](Args& a) {
             a.select = Pos{3, 4};
         })},
        {"VeskerWithoutPlayerIsSlot0", {"--vesker", "NAME@10,20"}, with([](Args& a) {
             // Without a second @ the player defaults to slot 0.
             a.vesker = {{"NAME", {10, 20}, 0}};
         })},
        {"VeskerPlayer2IsSlot1", {"--vesker", "NAME@10,20@2"}, with([](Args& a) {
             // The command line counts players from 1 and the record from 0, so @2 becomes slot 1.
             // That leaves no slot for @0, which the next row refuses.
             a.vesker = {{"NAME", {10, 20}, 1}};
         })},
        {"VeskerPlayer0Fails", {"--vesker", "NAME@10,20@0"}, std::string("--vesker NAME@X,Y@P")},
        {"VeskerBadCellFails", {"--vesker", "NAME@10@2"}, std::string("--vesker NAME@X,Y[@P]")},
        {"VeskerWithoutAtFails", {"--vesker", "NAME"}, std::string("--vesker NAME@X,Y[@P]")},
        {"VeskerEmptyNameKept", {"--vesker", "@10,20"}, with([](Args& a) {
             // The name is not checked while parsing: an empty one before the @ is stored as it
             // stands.
             a.vesker = {{"", {10, 20}, 0}};
         })},
        {"ManakopterPlayer", {"--manakopter", "1,2@3"}, with([](Args& a) {
             // Player 3 is slot 2, by the same shift as for --vesker.
             a.manakopter = {{{1, 2}, 2}};
         })},
        {"ManakopterBadPlayer", {"--manakopter", "1,2@x"}, std::string("--manakopter X,Y@P")},
        {"Defeat0And1GiveSlot0", {"--defeat", "0", "--defeat", "1", "--defeat", "3"}, with([](Args& a) {
             // Here 0 is accepted and lands on slot 0 just as 1 does, while 3 gives 2. Duplicates
             // stay in the list, unlike the strict @0 of --vesker.
             a.defeat = {0, 0, 2};
         })},
        {"DefeatBadNumber", {"--defeat", "256"}, std::string("number too large to fit in target type")},
        {"MenuBadAIsAbsent", {"--menu", "x,3"}, with([](Args& a) {
             // An unreadable first part is dropped to an absent value and the tab is still kept.
             // An unreadable tab, two rows below, fails the parse.
             a.menu = MenuArg{std::nullopt, 3};
         })},
        {"MenuWithoutTab", {"--menu", "4"}, with([](Args& a) {
             // Without a comma the tab is 0.
             a.menu = MenuArg{4, 0};
         })},
        {"MenuBadTabFails", {"--menu", "4,x"}, std::string("invalid digit found in string")},
        {"RclickIndexesClicks", {"--click", "1,1", "--click", "2,2", "--rclick", "3,3"}, with([](Args& a) {
             // Right clicks share the list with the left ones, which keeps the order in which all
             // were given.
             a.click = {{1, 1}, {2, 2}, {3, 3}};
             // Holds positions in the click list: two clicks came before this one, so its index is
             // 2.
             a.rclicks = {2};
         })},
        {"RouteNegativeChange", {"--route", "1,2,3,4,Holz,-1"}, with([](Args& a) {
             // The good comes fifth on the command line but first in the record. The change is a
             // signed 8-bit number: -1 fits, while the -129 two rows below is one under the lowest
             // value.
             a.route = {{"Holz", 1, 2, 3, 4, -1}};
         })},
        {"RouteFiveValuesFails", {"--route", "1,2,3,4,Holz"}, std::string("--route X0,Y0,X1,Y1,GOOD,N")},
        {"RouteChangeTooSmall",
         {"--route", "1,2,3,4,Holz,-129"},
         std::string("number too small to fit in target type")},
        {"RouteBadCoordinateIsPlain",
         {"--route", "1,x,3,4,Holz,1"},
         std::string("invalid digit found in string")},
        {"OrderValues", {"--order", "5,6,Karren,+2"}, with([](Args& a) {
             a.order = {{"Karren", 5, 6, 2}};
         })},
        {"OrderThreeValuesFails", {"--order", "5,6,Karren"}, std::string("--order X,Y,VEHICLE,N")},
        {"ChatTextKeepsAt", {"--chat", "100@a@b"}, with([](Args& a) {
             // Only the first @ splits, so "100@a@b" gives time 100 and a text that still holds an
             // @.
             a.chat = ChatArg{100, "a@b"};
         })},
        {"ChatWithoutAtFails", {"--chat", "100"}, std::string("--chat T@TEXT")},
        {"ChatBadTime", {"--chat", "x@a"}, std::string("invalid digit found in string")},
        {"TicksOverflow", {"--ticks", "4294967296"}, std::string("number too large to fit in target type")},
        {"TicksEmpty", {"--ticks", ""}, std::string("cannot parse integer from empty string")},
        {"TicksBareSign", {"--ticks", "+"}, std::string("invalid digit found in string")},
        {"TicksNoMinus", {"--ticks", "-1"}, std::string("invalid digit found in string")},
        {"TicksPlus", {"--ticks", "+12"}, with([](Args& a) { a.ticks = 12; })},
        {"ComputersCount", {"--computers", "2"}, with([](Args& a) { a.computers = 2; })},
        {"ComputersOverflow", {"--computers", "256"}, std::string("number too large to fit in target type")},
        {"ComputersNoMinus", {"--computers", "-1"}, std::string("invalid digit found in string")},
        {"GroupBadGroupCarriesUsage",
         {"--group", "x@1,2"},
         std::string("--group G@X,Y: invalid digit found in string")},
        {"GroupBadCellBeforeGroup", {"--group", "x@1"}, std::string("--group G@X,Y")},
        {"GroupValues", {"--group", "3@1,2"}, with([](Args& a) {
             // The number before the @ is the group, the rest its cell. The row above shows that
             // the cell is checked first: "x@1" reports the usage alone, not the bad digit of the
             // group.
             a.group = GroupArg{3, {1, 2}};
         })},
        {"CastBadSpellIsPlain", {"--cast", "x@1,2"}, std::string("invalid digit found in string")},
        {"CastValues", {"--cast", "7@1,2"}, with([](Args& a) {
             // Same shape as --group, but a bad number is reported bare, without the option's
             // usage in front.
             a.cast = CastArg{7, {1, 2}};
         })},
        {"DragFourFloats", {"--drag", "1,2.5,-3,4e1"}, with([](Args& a) {
             // Floats may be negative or carry an exponent: 4e1 is 40.
             a.drag = DragArg{1, 2.5f, -3, 40};
         })},
        {"DragBadFloatCarriesUsage",
         {"--drag", "1,2,x,4"},
         std::string("--drag X0,Y0,X1,Y1: invalid float literal")},
        {"DragEmptyFloatCarriesUsage",
         {"--drag", "1,2,,4"},
         std::string("--drag X0,Y0,X1,Y1: cannot parse float from empty string")},
        {"DragThreeValuesFails", {"--drag", "1,2,3"}, std::string("--drag X0,Y0,X1,Y1")},
        {"ZoomFloat", {"--zoom", ".5"}, with([](Args& a) { a.zoom = 0.5f; })},
        {"ZoomBadFloat", {"--zoom", "1.5x"}, std::string("invalid float literal")},
        {"ZoomDotAloneFails", {"--zoom", "."}, std::string("invalid float literal")},
        {"WheelPointAndSteps", {"--wheel", "1.5,2@-3"}, with([](Args& a) {
             // The point is made of floats, while the steps after the @ are signed, so -3 is kept.
             a.wheel = {{1.5f, 2, -3}};
         })},
        {"FlyCellAndTick", {"--fly", "4,5@600"}, with([](Args& a) {
             a.fly = FlyArg{{4, 5}, 600};
         })},
        {"FlyBadTickIsPlain", {"--fly", "4,5@x"}, std::string("invalid digit found in string")},
        {"DarkenRadius", {"--darken", "4,5@3"}, with([](Args& a) {
             a.darken = {{{4, 5}, 3}};
         })},
        {"PlaceAppends", {"--place", "Burg@1,2", "--place", "Haus@3,4"}, with([](Args& a) {
             a.place = {{"Burg", {1, 2}}, {"Haus", {3, 4}}};
         })},
        {"PreviewWithoutAtFails", {"--preview", "Burg"}, std::string("--preview NAME@X,Y")},
        {"SayAppends", {"--say", "a", "--say", "--b"}, with([](Args& a) {
             // Whatever follows the option is its value, even when it starts with two dashes.
             a.say = {"a", "--b"};
         })},
        {"NonUtf8IsRefused", {"--map", "a\xff"}, std::string("argument is not valid UTF-8: a\xef\xbf\xbd")},
    };
    return table;
}

// The table's tests run under the prefix Table, so they stay apart from the plain ParseArgs test
// further down.
class ParseArgs : public ::testing::TestWithParam<Case> {};

TEST_P(ParseArgs, GivesTheRecordOrTheError) {
    const Case& c = GetParam();
    const auto got = parse_args(c.args);
    // Null when the row holds an error text, which makes the variant itself choose between the two
    // checks.
    if (const auto* want = std::get_if<Args>(&c.want)) {
        // Asserted, not just expected, because the next line dereferences the result. The error
        // text is printed when a row that should parse does not.
        ASSERT_TRUE(got.has_value()) << got.error().full();
        EXPECT_TRUE(*got == *want);
    } else {
        ASSERT_FALSE(got.has_value());
        // Compares the full text, so any change of wording or of the usage prefix has to be made
        // in the table too.
        EXPECT_EQ(got.error().full(), std::get<std::string>(c.want));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ParseArgs, ::testing::ValuesIn(cases()),
                         [](const auto& param_info) { return param_info.param.name; });

TEST(ParseArgs, EveryOptionIsKnownAndTakesItsValue) {
    // Adding or removing an option changes this count, a reminder to look at the table as well.
    EXPECT_EQ(option_names().size(), 78u);
    // Each option alone, given a value it cannot take whole: none may be unknown or crash.
    for (const std::string_view name : option_names()) {
        // One argument list serves flags and valued options alike, as the value is a separate
        // argument.
        const std::vector<std::string> args{std::string(name), "1,2,3,4,5,6"};
        const auto got = parse_args(args);
        if (!got) {
            // Any other refusal is fine here, since few options can read six numbers; only a
            // listed name that the parser does not know fails.
            EXPECT_FALSE(got.error().full().starts_with("unknown option")) << name;
        }
    }
}

TEST(ParsePair, SplitsAtTheFirstSeparator) {
    EXPECT_EQ(parse_pair<std::uint32_t>("800x600", 'x'), (std::pair<std::uint32_t, std::uint32_t>{800, 600}));
    EXPECT_EQ(parse_pair<std::uint16_t>("1,2", ','), (std::pair<std::uint16_t, std::uint16_t>{1, 2}));
    // Both halves go through the number parser of the requested type, so signs and exponents work:
    // 2e2 is 200.
    EXPECT_EQ(parse_pair<float>("-1.5,2e2", ','), (std::pair<float, float>{-1.5f, 200.0f}));
    // No separator, an empty half and a minus for an unsigned type all end in an empty optional,
    // with no hint of which it was.
    EXPECT_EQ(parse_pair<std::uint16_t>("1", ','), std::nullopt);
    EXPECT_EQ(parse_pair<std::uint16_t>("1,", ','), std::nullopt);
    EXPECT_EQ(parse_pair<std::uint16_t>("1,-2", ','), std::nullopt);
}

TEST(ParseNumber, FloatsInTheUsualNotation) {
    EXPECT_EQ(parse_number<float>("inf").value(), std::numeric_limits<float>::infinity());
    EXPECT_EQ(parse_number<float>("-Infinity").value(), -std::numeric_limits<float>::infinity());
    // Beyond the float range, about 3.4e38, the result is infinity and not an error; below it,
    // 1e-50 becomes 0. Integers differ: they refuse what does not fit.
    EXPECT_EQ(parse_number<float>("1e39").value(), std::numeric_limits<float>::infinity());
    EXPECT_EQ(parse_number<float>("1e-50").value(), 0.0f);
    EXPECT_EQ(parse_number<float>("5.").value(), 5.0f);
    // The text must be a number from its first to its last character: leading blanks, hexadecimal
    // and an exponent without digits are refused.
    EXPECT_FALSE(parse_number<float>(" 5").has_value());
    EXPECT_FALSE(parse_number<float>("0x10").has_value());
    EXPECT_FALSE(parse_number<float>("1e").has_value());
    EXPECT_EQ(parse_number<std::int8_t>("-128").value(), -128);
    EXPECT_EQ(parse_number<std::uint64_t>("18446744073709551615").value(), UINT64_MAX);
    // One more than the largest 64-bit value, which the line above still accepts.
    EXPECT_FALSE(parse_number<std::uint64_t>("18446744073709551616").has_value());
}

}  // namespace
}  // namespace qx::game

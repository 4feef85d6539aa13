/*
 * Pins the exact text the JSON codec writes, the spellings it accepts when reading, and the
 * message and position of its errors. Small types at the top state their shape through a constexpr
 * describe(), and the tests pass them through to_string, to_pretty, from_string and from_bytes,
 * then compare values with the defaulted operator==. Failed reads are turned into text by error_of
 * and message_of, so tables of inputs can be checked against literal messages. Later tests cover
 * nesting limits, damaged and random input, the helpers that format floats and variant names, and
 * a type that supplies its own Adapter instead of a description.
 */
#include "qx/codec/json.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "qx/testkit/fixtures.hpp"

namespace json = qx::codec::json;
using qx::codec::field;

namespace {

struct Pos {
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    bool operator==(const Pos&) const = default;
    // Each field pairs a key with a member pointer. The order given here is the order of the keys
    // when written and of the values in the array form, so swapping two entries changes both,
    // while the object form still reads in either order.
    static constexpr auto describe() {
        return qx::codec::record("Pos", field("x", &Pos::x), field("y", &Pos::y));
    }
};

// A unit carries no data, so inside SlotKind it is written as its bare name. A reader also takes
// the longer spelling with a null body, as in {"Open":null}.
struct Human {
    bool operator==(const Human&) const = default;
    static constexpr auto describe() { return qx::codec::unit("Human"); }
};
struct Open {
    bool operator==(const Open&) const = default;
    static constexpr auto describe() { return qx::codec::unit("Open"); }
};
struct Closed {
    bool operator==(const Closed&) const = default;
    static constexpr auto describe() { return qx::codec::unit("Closed"); }
};
struct Computer {
    std::uint8_t level = 0;
    bool operator==(const Computer&) const = default;
    // A newtype puts the member's value where the body goes, without a key for it: Computer{2}
    // becomes {"Computer":2}, not {"Computer":{"level":2}}.
    static constexpr auto describe() { return qx::codec::newtype("Computer", &Computer::level); }
};
struct SlotKind : std::variant<Human, Open, Closed, Computer> {
    using variant::variant;
    // Gives just the enumeration's own name. The tag of each variant comes from the describe() of
    // that alternative, and the order of the std::variant's arguments is the order in which an
    // unknown name's error lists them.
    static constexpr auto describe() { return qx::codec::enumeration("SlotKind"); }
};

struct Slot {
    // Has no initialiser because a default-made variant holds its first alternative, so Slot{}
    // starts as Human.
    SlotKind kind;
    std::string name;
    std::uint8_t race = 0;
    bool ready = false;
    std::uint32_t peer = 0;
    bool operator==(const Slot&) const = default;
    // Only peer is marked defaulted, and it stands last. That lets the array form stop after four
    // values, while three values fail with "invalid length 3, expected struct Slot with 5
    // elements": the 5 counts the defaulted field too.
    static constexpr auto describe() {
        return qx::codec::record("Slot", field("kind", &Slot::kind), field("name", &Slot::name),
                                 field("race", &Slot::race), field("ready", &Slot::ready),
                                 field("peer", &Slot::peer).defaulted());
    }
};

enum class Amount { Few, Medium, Many };
// An enum cannot have member functions, so its description is a free function, which
// argument-dependent lookup can find through the type_identity<Amount> argument. The names are
// matched to the enumerators by position and must keep their order.
constexpr auto describe(std::type_identity<Amount>) {
    return qx::codec::names<Amount>("Amount", "Few", "Medium", "Many");
}

// A message-like enumeration with every kind of variant.
struct Hello {
    std::uint32_t version = 0;
    std::string name;
    std::uint64_t data = 0;
    bool operator==(const Hello&) const = default;
    static constexpr auto describe() {
        return qx::codec::record("Hello", field("version", &Hello::version), field("name", &Hello::name),
                                 field("data", &Hello::data));
    }
};
struct Refused {
    std::uint16_t text = 0;
    bool operator==(const Refused&) const = default;
    static constexpr auto describe() { return qx::codec::record("Refused", field("text", &Refused::text)); }
};
struct Kicked {
    bool operator==(const Kicked&) const = default;
    static constexpr auto describe() { return qx::codec::unit("Kicked"); }
};
struct SeatMsg {
    Slot slot;
    bool operator==(const SeatMsg&) const = default;
    // The tag in the text is "Seat", taken from here and not from the C++ name. The body is the
    // Slot itself, so the result is {"Seat":{"kind":...}} with no key for the member slot.
    static constexpr auto describe() { return qx::codec::newtype("Seat", &SeatMsg::slot); }
};
struct Turns {
    std::uint32_t peer = 0;
    // A pair is written as an array of two, so one turn with one position reads
    // [8,[{"x":1,"y":2}]] and a turn without positions [7,[]].
    std::vector<std::pair<std::uint32_t, std::vector<Pos>>> turns;
    // Optional but not marked defaulted, which makes the two forms differ: a missing key in an
    // object reads as none, while an array that stops before this value is an error. When written,
    // none appears as null.
    std::optional<std::string> save;
    bool operator==(const Turns&) const = default;
    static constexpr auto describe() {
        return qx::codec::record("Resume", field("peer", &Turns::peer), field("turns", &Turns::turns),
                                 field("save", &Turns::save));
    }
};
struct Move {
    std::int32_t dx = 0;
    std::int32_t dy = 0;
    bool operator==(const Move&) const = default;
    // A tuple has no keys, so members are given as bare pointers and the body is an array in this
    // order: Move{-1, 2} becomes {"Move":[-1,2]}.
    static constexpr auto describe() { return qx::codec::tuple("Move", &Move::dx, &Move::dy); }
};
struct Msg : std::variant<Hello, Refused, Kicked, SeatMsg, Turns, Move> {
    using variant::variant;
    static constexpr auto describe() { return qx::codec::enumeration("Msg"); }
};

// One field for each integer width under test, so that a single value can hold the limits of them
// together and an error can name the width it expected.
struct Numbers {
    std::uint8_t u8 = 0;
    std::uint16_t u16 = 0;
    std::uint32_t u32 = 0;
    std::uint64_t u64 = 0;
    std::int8_t i8 = 0;
    std::int32_t i32 = 0;
    std::int64_t i64 = 0;
    bool operator==(const Numbers&) const = default;
    static constexpr auto describe() {
        return qx::codec::record("Numbers", field("u8", &Numbers::u8), field("u16", &Numbers::u16),
                                 field("u32", &Numbers::u32), field("u64", &Numbers::u64),
                                 field("i8", &Numbers::i8), field("i32", &Numbers::i32),
                                 field("i64", &Numbers::i64));
    }
};

struct Paths {
    std::optional<std::string> game;
    std::optional<std::string> hd;
    bool hd_off = false;
    std::vector<std::uint8_t> list;
    bool operator==(const Paths&) const = default;
    // With each field defaulted, both {} and [] read as Paths{}. Being defaulted matters for
    // reading only: the writer still puts out absent optionals as null and the empty list as [].
    static constexpr auto describe() {
        return qx::codec::record(
            "Paths", field("game", &Paths::game).defaulted(), field("hd", &Paths::hd).defaulted(),
            field("hd_off", &Paths::hd_off).defaulted(), field("list", &Paths::list).defaulted());
    }
};

// A record whose fields are still to come.
struct Hull {
    bool operator==(const Hull&) const = default;
    static constexpr auto describe() { return qx::codec::record("Hull"); }
};

// Returns a marker text instead of an error when the read succeeds, so an unexpected success shows
// up as a plain string mismatch. T must be named by the caller, since it cannot be deduced from
// the text.
template <class T>
std::string error_of(std::string_view text) {
    auto r = json::from_string<T>(text);
    if (r) return "(no error)";
    return r.error().to_string();
}

// The message alone, without the position.
template <class T>
std::string message_of(std::string_view text) {
    auto r = json::from_string<T>(text);
    if (r) return "(no error)";
    // Drops the line and column that to_string() would add. The tables below can then state
    // messages without counting columns, which PositionsAreLineAndColumn checks on its own.
    return r.error().message;
}

}  // namespace

// ---- writing ----

TEST(JsonWrite, RecordsAndEnumerationsInDeclaredForm) {
    EXPECT_EQ(json::to_string(Pos{3, 5}), R"({"x":3,"y":5})");
    EXPECT_EQ(json::to_string(Msg{Hello{1, "x", 5}}), R"({"Hello":{"version":1,"name":"x","data":5}})");
    EXPECT_EQ(json::to_string(Msg{Kicked{}}), R"("Kicked")");
    EXPECT_EQ(json::to_string(Msg{Move{-1, 2}}), R"({"Move":[-1,2]})");
    // Four shapes nested in one value: the enumeration's tag, a newtype body, a record, and a
    // second enumeration inside it. Only the two tags, Seat and Computer, add an object of their
    // own around the data.
    EXPECT_EQ(json::to_string(Msg{SeatMsg{Slot{Computer{2}, "a", 1, true, 7}}}),
              R"({"Seat":{"kind":{"Computer":2},"name":"a","race":1,"ready":true,"peer":7}})");
    EXPECT_EQ(json::to_string(Msg{Turns{1, {{7, {}}, {8, {Pos{1, 2}}}}, std::nullopt}}),
              R"({"Resume":{"peer":1,"turns":[[7,[]],[8,[{"x":1,"y":2}]]],"save":null}})");
    EXPECT_EQ(json::to_string(Amount::Medium), R"("Medium")");
    EXPECT_EQ(json::to_string(SlotKind{Open{}}), R"("Open")");
}

TEST(JsonWrite, IntegersInFull) {
    // The values follow the order of the members and sit at a limit of their type. The i32 minimum
    // is spelled -2147483647 - 1 because 2147483648 does not fit an int, so negating that literal
    // would not give an int.
    Numbers n{255,
              65535,
              4294967295u,
              std::numeric_limits<std::uint64_t>::max(),
              -128,
              -2147483647 - 1,
              std::numeric_limits<std::int64_t>::min()};
    EXPECT_EQ(json::to_string(n),
              R"({"u8":255,"u16":65535,"u32":4294967295,"u64":18446744073709551615,"i8":-128,)"
              R"("i32":-2147483648,"i64":-9223372036854775808})");
    EXPECT_EQ(json::from_string<Numbers>(json::to_string(n)), n);
}

TEST(JsonWrite, StringEscapes) {
    // Holds a backslash followed by the letter n and then a real newline, which must come out
    // differently, as \\n and \n. The space after \x01 ends that hex escape.
    std::string s = "q\"b\\n\nc\x01 /\x7f\xc3\xa4\b\f\r\t\x1f";
    EXPECT_EQ(json::to_string(s), R"("q\"b\\n\nc\u0001 /)"
                                  "\x7f\xc3\xa4"
                                  R"(\b\f\r\t\u001f")");
    EXPECT_EQ(json::from_string<std::string>(json::to_string(s)), s);
}

TEST(JsonWrite, PrettyForm) {
    // Chosen to show one present optional, one absent, a flag and an empty list: in the pretty
    // form the empty list stays on its line as [] and null is still written.
    Paths p{std::string("/data/game"), std::nullopt, true, {}};
    EXPECT_EQ(json::to_pretty(p),
              "{\n  \"game\": \"/data/game\",\n  \"hd\": null,\n  \"hd_off\": true,\n  \"list\": []\n}");
    EXPECT_EQ(json::to_pretty(std::vector<Pos>{{1, 2}}), "[\n  {\n    \"x\": 1,\n    \"y\": 2\n  }\n]");
    EXPECT_EQ(json::from_string<Paths>(json::to_pretty(p)), p);
}

// ---- reading: accepted forms ----

TEST(JsonRead, RecordFormsAndKeyOrder) {
    const Hello want{1, "x", 5};
    for (const char* text :
         {R"({"Hello":{"version":1,"name":"x","data":5}})", R"({"Hello":{"data":5,"name":"x","version":1}})",
          R"({"Hello":[1,"x",5]})", " \t\r\n{ \"Hello\" : [ 1 , \"x\" , 5 ] } \n ",
          R"({"Hello":{"data":5,"extra":[1,{"a":[null,true,-1.5e3,"s"]}],"name":"x","version":1}})",
          R"({"\u0048ello":{"d\u0061ta":5,"name":"x","version":1}})"}) {
        auto r = json::from_string<Msg>(text);
        // The assertion has to come before *r, since a failed result holds no value to compare.
        // The text is streamed in because the loop would otherwise not say which input failed.
        ASSERT_TRUE(r) << text << ": " << r.error().to_string();
        EXPECT_EQ(*r, Msg{want}) << text;
    }
}

TEST(JsonRead, EnumerationForms) {
    struct Case {
        const char* text;
        SlotKind want;
    };
    // A unit is accepted as a bare string and with a null body, a variant with data only under its
    // tag. Spaces around the tag and the colon make no difference.
    const Case cases[] = {
        {R"("Human")", Human{}},
        {R"({"Open":null})", Open{}},
        {R"({"Computer":3})", Computer{3}},
        {R"( { "Computer" : 0 } )", Computer{0}},
    };
    for (const auto& c : cases) {
        auto r = json::from_string<SlotKind>(c.text);
        ASSERT_TRUE(r) << c.text << ": " << r.error().to_string();
        EXPECT_EQ(*r, c.want) << c.text;
    }
    EXPECT_EQ(json::from_string<Amount>(R"({"Many":null})"), Amount::Many);
    EXPECT_EQ(json::from_string<Msg>(R"({"Kicked":null})"), Msg{Kicked{}});
    // The outer parentheses keep the comma inside the braces from being taken as a separator of
    // macro arguments. Msg{Kicked{}} above has no comma and needs none.
    EXPECT_EQ(json::from_string<Msg>(R"({"Move":[3,-4]})"), (Msg{Move{3, -4}}));
}

TEST(JsonRead, OptionalAndDefaultedFields) {
    // An absent optional reads as none; a defaulted field may be absent from the object or the array's end.
    auto t = json::from_string<Msg>(R"({"Resume":{"peer":1,"turns":[[7,[]]]}})");
    ASSERT_TRUE(t) << t.error().to_string();
    EXPECT_EQ(*t, (Msg{Turns{1, {{7, {}}}, std::nullopt}}));
    // The array stops before save, which is optional but not defaulted, so this fails although the
    // same two fields as an object were read just above.
    EXPECT_EQ(message_of<Msg>(R"({"Resume":[1,[]]})"),
              "invalid length 2, expected struct variant Msg::Resume with 3 elements");
    // Four values fill kind to ready, and peer keeps its default of 0.
    EXPECT_EQ(json::from_string<Slot>(R"(["Human","n",1,true])"), (Slot{Human{}, "n", 1, true, 0}));
    EXPECT_EQ(json::from_string<Slot>(R"({"ready":false,"race":2,"name":"","kind":"Open"})"),
              (Slot{Open{}, "", 2, false, 0}));
    EXPECT_EQ(json::from_string<Paths>("{}"), Paths{});
    EXPECT_EQ(json::from_string<Paths>("[]"), Paths{});
}

TEST(JsonRead, ExactIntegerLimits) {
    // Uses the array form, so the numbers must stand in the declared order of Numbers. Each is the
    // last value that fits; one step further is refused in ErrorTextsOfValues.
    auto n = json::from_string<Numbers>(
        R"([255,65535,4294967295,18446744073709551615,-128,-2147483648,-9223372036854775808])");
    ASSERT_TRUE(n) << n.error().to_string();
    EXPECT_EQ(n->u64, std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(n->i64, std::numeric_limits<std::int64_t>::min());
    // This is two below 2^64, and the next one is 2^53 + 1. A reader that went through a double
    // would round the second to 9007199254740992, so both must be parsed as integers.
    EXPECT_EQ(json::from_string<std::uint64_t>("18446744073709551614"), 18446744073709551614u);
    EXPECT_EQ(json::from_string<std::uint64_t>("9007199254740993"), 9007199254740993u);  // not a double
}

TEST(JsonRead, StringEscapesAndSurrogates) {
    struct Case {
        const char* text;
        const char* want;
    };
    const Case cases[] = {
        {R"("a\"b\\c\/d")", "a\"b\\c/d"},
        {R"("\b\f\n\r\t")", "\b\f\n\r\t"},
        {R"("\u0041\u00e4\u20AC")", "A\xc3\xa4\xe2\x82\xac"},
        {R"("\ud83d\ude00")", "\xf0\x9f\x98\x80"},
        {R"("\uD834\uDD1E!")", "\xf0\x9d\x84\x9e!"},
        {R"("\u0000")", std::string_view("\0", 1).data()},
        {"\"\xc3\xa4\xe2\x82\xac\xf0\x9f\x98\x80\"", "\xc3\xa4\xe2\x82\xac\xf0\x9f\x98\x80"},
    };
    for (const auto& c : cases) {
        auto r = json::from_string<std::string>(c.text);
        ASSERT_TRUE(r) << c.text << ": " << r.error().to_string();
        // The expected value is a C string, and comparing with one stops at the first zero byte,
        // so this row would be compared with an empty string. It is checked against a string of
        // one zero byte instead.
        if (std::string_view(c.text) == R"("\u0000")") {
            EXPECT_EQ(*r, std::string(1, '\0'));
        } else {
            EXPECT_EQ(*r, c.want) << c.text;
        }
    }
}

// ---- reading: errors ----

TEST(JsonRead, ErrorTextsOfRecords) {
    struct Case {
        const char* text;
        const char* message;
    };
    // Missing fields are named in declared order: {"data":1} lacks version and name, and version
    // is reported. An array that is too short gives a length error, but one that is too long fails
    // as "trailing characters", since the reader wants the closing bracket there. Variant names
    // are case-sensitive, so hello is unknown. An enumeration object holds exactly one key: both
    // an empty object and a second key give "expected value".
    const Case cases[] = {
        {R"({"Hello":{"version":1,"name":"x"}})", "missing field `data`"},
        {R"({"Hello":{"data":1}})", "missing field `version`"},
        {R"({"Hello":{"version":1,"version":2,"name":"x","data":5}})", "duplicate field `version`"},
        {R"({"Hello":[1,"x"]})", "invalid length 2, expected struct variant Msg::Hello with 3 elements"},
        {R"({"Refused":[]})", "invalid length 0, expected struct variant Msg::Refused with 1 element"},
        {R"({"Hello":[1,"x",5,6]})", "trailing characters"},
        {R"({"Hello":[1,"x",5,]})", "trailing comma"},
        {R"({"Hello":null})", "invalid type: null, expected struct variant Msg::Hello"},
        {R"({"Hello":5})", "invalid type: integer `5`, expected struct variant Msg::Hello"},
        {R"({"Hello":"x"})", "invalid type: string \"x\", expected struct variant Msg::Hello"},
        {R"("Hello")", "invalid type: unit variant, expected struct variant"},
        {R"("Seat")", "invalid type: unit variant, expected newtype variant"},
        {R"("Move")", "invalid type: unit variant, expected tuple variant"},
        {R"({"Move":{}})", "invalid type: map, expected tuple variant Msg::Move"},
        {R"({"Move":[1]})", "invalid length 1, expected tuple variant Msg::Move with 2 elements"},
        {R"("Nope")",
         "unknown variant `Nope`, expected one of `Hello`, `Refused`, `Kicked`, `Seat`, `Resume`, `Move`"},
        {R"({"hello":{}})",
         "unknown variant `hello`, expected one of `Hello`, `Refused`, `Kicked`, `Seat`, `Resume`, `Move`"},
        {R"({"Kicked":{}})", "invalid type: map, expected unit"},
        {R"({"Kicked":null,"Refused":[1]})", "expected value"},
        {R"({})", "expected value"},
        {R"({1:2})", "key must be a string"},
        {R"({"Kicked" null})", "expected `:`"},
        {R"(5)", "expected value"},
        {R"([])", "expected value"},
        {"", "EOF while parsing a value"},
        {"   ", "EOF while parsing a value"},
        {R"({"Hello")", "EOF while parsing an object"},
        {R"({"Hello":[1,"x")", "EOF while parsing a list"},
        {R"({"Hello":{"version":1)", "EOF while parsing an object"},
        {R"({"Hello":{"version":1 "name":"x"}})", "expected `,` or `}`"},
        {R"({"Hello":{"version":1,}})", "trailing comma"},
        {R"({"Resume":{"peer":1,"turns":[[7]]}})", "invalid length 1, expected a tuple of size 2"},
        {R"({"Resume":{"peer":1,"turns":[[7,[],1]]}})", "trailing characters"},
        {R"({"Resume":{"peer":1,"turns":[7]}})", "invalid type: integer `7`, expected a tuple of size 2"},
        {R"({"Resume":{"peer":1,"turns":[[7,[] 1]]}})", "trailing characters"},
        {R"({"Hello":{"version":1,"name":"x","data":5}} x)", "trailing characters"},
        {R"({"Hello":{"version":1,"name":null,"data":5}})", "invalid type: null, expected a string"},
        {R"({"Resume":{"peer":1,"turns":{}}})", "invalid type: map, expected a sequence"},
    };
    // All rows are read as Msg, whichever variant they name, so the expected names in the texts
    // carry the prefix Msg:: where a variant's body is at fault.
    for (const auto& c : cases)
        EXPECT_EQ(message_of<Msg>(c.text), c.message) << c.text;

    EXPECT_EQ(message_of<Slot>(R"({"ready":true})"), "missing field `kind`");
    EXPECT_EQ(message_of<Slot>(R"({"kind":"Human","race":1,"ready":true})"), "missing field `name`");
    // The repeated key is reported although kind, name, race and ready are missing too: a
    // duplicate fails as soon as it is met, while missing fields are looked for at the end of the
    // object.
    EXPECT_EQ(message_of<Slot>(R"({"peer":1,"peer":2})"), "duplicate field `peer`");
    EXPECT_EQ(message_of<Slot>(R"(["Human","n",1])"),
              "invalid length 3, expected struct Slot with 5 elements");
    EXPECT_EQ(message_of<Slot>("true"), "invalid type: boolean `true`, expected struct Slot");
    // The fault lies in the first array element. A newtype variant named without its value is
    // refused there, and the message is that of the inner enumeration, not of Slot.
    EXPECT_EQ(message_of<Slot>(R"(["Computer","n",1,true])"),
              "invalid type: unit variant, expected newtype variant");
    EXPECT_EQ(message_of<SlotKind>(R"("Robot")"),
              "unknown variant `Robot`, expected one of `Human`, `Open`, `Closed`, `Computer`");
    EXPECT_EQ(message_of<Amount>(R"("Lots")"),
              "unknown variant `Lots`, expected one of `Few`, `Medium`, `Many`");
    // A unit variant written as an object takes null as its body and refuses other values.
    EXPECT_EQ(message_of<Amount>(R"({"Few":1})"), "invalid type: integer `1`, expected unit");
    EXPECT_EQ(message_of<SlotKind>(R"({"Open":null,"Human":null})"), "expected value");
}

TEST(JsonRead, ErrorTextsOfValues) {
    struct Case {
        const char* text;
        const char* message;
    };
    // A number with a fraction or exponent is a floating point value even when it is whole, so 1e2
    // is refused for a u8 and shown as 100.0, and -0 counts as one too. Integers outside 64 bits
    // also become floating point: 2^64 is shown as 18446744073709552000.0. An integer that does
    // fit 64 bits but not the field is an "invalid value" instead. A broken word such as nul}
    // gives "expected ident", and the end of the text inside a word gives the EOF message.
    const Case cases[] = {
        {R"({"u8":256})", "invalid value: integer `256`, expected u8"},
        {R"({"u8":-1})", "invalid value: integer `-1`, expected u8"},
        {R"({"u8":1.0})", "invalid type: floating point `1.0`, expected u8"},
        {R"({"u8":1e2})", "invalid type: floating point `100.0`, expected u8"},
        {R"({"u8":-0})", "invalid type: floating point `-0.0`, expected u8"},
        {R"({"u8":"1"})", "invalid type: string \"1\", expected u8"},
        {R"({"u8":true})", "invalid type: boolean `true`, expected u8"},
        {R"({"u8":[]})", "invalid type: sequence, expected u8"},
        {R"({"u16":65536})", "invalid value: integer `65536`, expected u16"},
        {R"({"u32":4294967296})", "invalid value: integer `4294967296`, expected u32"},
        {R"({"u32":-1})", "invalid value: integer `-1`, expected u32"},
        {R"({"u64":18446744073709551616})",
         "invalid type: floating point `18446744073709552000.0`, expected u64"},
        {R"({"i8":128})", "invalid value: integer `128`, expected i8"},
        {R"({"i8":-129})", "invalid value: integer `-129`, expected i8"},
        {R"({"i32":2147483648})", "invalid value: integer `2147483648`, expected i32"},
        {R"({"i32":-2147483649})", "invalid value: integer `-2147483649`, expected i32"},
        {R"({"i64":-9223372036854775809})",
         "invalid type: floating point `-9223372036854776000.0`, expected i64"},
        {R"({"u8":01})", "invalid number"},
        {R"({"u8":-})", "invalid number"},
        {R"({"u8":1.})", "invalid number"},
        {R"({"u8":1e})", "invalid number"},
        {R"({"u8":1e999})", "number out of range"},
        {R"({"u8":+1})", "expected value"},
        {R"({"u8":nul})", "expected ident"},
        {R"({"u8":tru})", "expected ident"},
        {R"({"u8":nu)", "EOF while parsing a value"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(message_of<Numbers>(c.text), c.message) << c.text;
}

TEST(JsonRead, StringErrors) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string"},
        {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string"},
        {R"("\x")", "invalid escape"},
        {R"("\u12G4")", "invalid escape"},
        {R"("\udc00")", "lone leading surrogate in hex escape"},
        {R"("\ud800x")", "unexpected end of hex escape"},
        {R"("\ud800\n")", "unexpected end of hex escape"},
        {R"("\ud800\u0041")", "lone leading surrogate in hex escape"},
        {"\"\xff\"", "invalid unicode code point"},
        {"\"\xc3\"", "invalid unicode code point"},
        {"\"\xed\xa0\x80\"", "invalid unicode code point"},  // an encoded surrogate
        {"\"\xc0\xaf\"", "invalid unicode code point"},      // overlong
        {"\"abc", "EOF while parsing a string"},
        {R"("\u12)", "EOF while parsing a string"},
        {"\"\\", "EOF while parsing a string"},
        {"5", "invalid type: integer `5`, expected a string"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(message_of<std::string>(c.text), c.message) << c.text;
    // Strings skipped with an unknown key are checked just the same.
    EXPECT_EQ(message_of<Pos>("{\"z\":\"\xff\",\"x\":1,\"y\":2}"), "invalid unicode code point");
    EXPECT_EQ(message_of<Pos>(R"({"z":"\q","x":1,"y":2})"), "invalid escape");
}

TEST(JsonRead, ShownStringsAreEscaped) {
    EXPECT_EQ(message_of<std::uint8_t>(R"("a\"b\\c\n\t\u0001\u00e4")"),
              "invalid type: string \"a\\\"b\\\\c\\n\\t\\u{1}\xc3\xa4\", expected u8");
}

TEST(JsonRead, PositionsAreLineAndColumn) {
    // Columns count from 1, and the position is that of the last character read. On the second
    // line two spaces, "y" and the colon take columns 1 to 6, so 70000 ends at column 11.
    EXPECT_EQ(error_of<Pos>("{\"x\":1,\n  \"y\":70000}"),
              "invalid value: integer `70000`, expected u16 at line 2 column 11");
    EXPECT_EQ(error_of<Pos>("{\"x\":1,\"y\":2} x"), "trailing characters at line 1 column 15");
    EXPECT_EQ(error_of<Pos>("{\"x\":1}"), "missing field `y` at line 1 column 7");
    // With no character read yet the column is 0, while the line already counts from 1.
    EXPECT_EQ(error_of<Pos>(""), "EOF while parsing a value at line 1 column 0");
    EXPECT_EQ(error_of<Pos>("\n\n  {\"x\" 1}"), "expected `:` at line 3 column 8");
    const json::Error e{"m", 4, 2};
    EXPECT_EQ(fmt::format("{}", e), "m at line 4 column 2");
}

TEST(JsonRead, NestingLimit) {
    // The enumeration object is level 1 and the body level 2, so a skipped value may add 125 levels.
    auto nested = [](int levels) {
        return std::string(static_cast<std::size_t>(levels), '[') +
               std::string(static_cast<std::size_t>(levels), ']');
    };
    // One level for the enumeration object, one for the body and 125 for the skipped value make
    // 127, which is accepted. The next text has one level more and fails.
    const std::string ok = R"({"Hello":{"version":1,"name":"x","data":5,"extra":)" + nested(125) + "}}";
    const std::string deep = R"({"Hello":{"version":1,"name":"x","data":5,"extra":)" + nested(126) + "}}";
    EXPECT_TRUE(json::from_string<Msg>(ok)) << error_of<Msg>(ok);
    EXPECT_EQ(message_of<Msg>(deep), "recursion limit exceeded");
    // The same limit holds for values read into types.
    using Deep = std::vector<std::vector<std::vector<int>>>;
    EXPECT_TRUE(json::from_string<Deep>("[[[1]]]"));
    // The type error comes first: the second bracket already stands where a u8 is expected, so the
    // remaining levels are not entered. The next check moves the same error one list deeper.
    EXPECT_EQ(message_of<std::vector<std::uint8_t>>(nested(127)), "invalid type: sequence, expected u8");
    EXPECT_EQ(message_of<std::vector<std::vector<std::uint8_t>>>(nested(127)),
              "invalid type: sequence, expected u8");
    // A very deep text ends with the limit, not with the stack.
    EXPECT_EQ(message_of<Pos>(R"({"z":)" + nested(100000) + "}"), "recursion limit exceeded");
    std::string objects;
    for (int i = 0; i < 100000; ++i)
        objects += R"({"a":)";
    // These objects are never closed, so an EOF message would also be conceivable. Getting the
    // limit instead shows that the reader stops at the limit without going on to the end of the
    // text.
    EXPECT_EQ(message_of<Pos>(R"({"z":)" + objects), "recursion limit exceeded");
}

TEST(JsonRead, RoundTripOfEveryShape) {
    // One value for each alternative of Msg, with limits where a width could be lost: the largest
    // u64, u16 and u32 and both ends of i32. The name mixes a quote, a backslash, a newline, a
    // control character and a non-ASCII letter.
    const Msg msgs[] = {
        Hello{7, "n\"\\\n\x01/\xc3\xa4", 18446744073709551615u},
        Refused{65535},
        Kicked{},
        SeatMsg{Slot{Closed{}, "", 255, false, 4294967295u}},
        Turns{3, {{1, {Pos{1, 2}, Pos{3, 4}}}, {2, {}}}, std::string("save")},
        Move{-2147483647 - 1, 2147483647},
    };
    for (const auto& m : msgs) {
        const std::string text = json::to_string(m);
        auto r = json::from_string<Msg>(text);
        ASSERT_TRUE(r) << text << ": " << r.error().to_string();
        EXPECT_EQ(*r, m) << text;
        // The indented text must read back to the same value as the compact one.
        auto p = json::from_string<Msg>(json::to_pretty(m));
        ASSERT_TRUE(p) << json::to_pretty(m);
        EXPECT_EQ(*p, m);
    }
}

TEST(JsonRead, FromBytes) {
    const auto bytes = qx::testkit::bytes_of(R"({"x":1,"y":2})");
    EXPECT_EQ(json::from_bytes<Pos>(bytes), (Pos{1, 2}));
}

// ---- robustness ----

TEST(JsonRead, EveryListElementCostsInput) {
    // Lists declare no count: each element, even a record without fields, is text of its own.
    std::string many = "[{}";
    // Starts at 1 because the string already holds the first element, so 5000 come out in total.
    for (int i = 1; i < 5000; ++i)
        many += ",{}";
    auto read = json::from_string<std::vector<Hull>>(many + "]");
    ASSERT_TRUE(read) << read.error().to_string();
    EXPECT_EQ(read->size(), 5000u);
    EXPECT_NE(error_of<std::vector<Hull>>(many), "(no error)");
}

TEST(JsonRobustness, TruncationsAndByteFlipsFailCleanly) {
    // The save text contains a two-byte letter, a backslash, a quote and a control character. Cuts
    // and flips therefore also land inside an escape or in the middle of a character.
    const Msg m = Turns{3, {{1, {Pos{1, 2}}}, {2, {}}}, std::string("s\xc3\xa4\\\"\u0001")};
    const std::string text = json::to_string(m);
    const auto bytes = qx::testkit::bytes_of(text);
    qx::testkit::for_each_truncation(bytes, [](std::span<const std::uint8_t> cut) {
        auto r = json::from_bytes<Msg>(cut);
        EXPECT_FALSE(r);
        if (!r) {
            EXPECT_NE(r.error().line, 0u);
        }
    });
    // A changed byte may still give a valid message, such as another digit, so success is allowed
    // here. What does read is written again to check that the writer can handle it.
    qx::testkit::for_each_byte_flip(bytes, [](std::span<const std::uint8_t> flipped) {
        auto r = json::from_bytes<Msg>(flipped);
        if (r) (void)json::to_string(*r);  // whatever reads must also write
    });
}

TEST(JsonRobustness, RandomInputNeverCrashes) {
    qx::testkit::TestRng rng(7);
    // Made of the characters JSON itself uses, the letters of true, false and null, exponent
    // signs, and a few bytes outside ASCII. Random texts from it get further into the parser than
    // arbitrary bytes would; those follow in the second loop.
    const std::string alphabet = "{}[],:\"\\u0123456789-+.eEtrufalsn \n\xc3\xa4\xff";
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        const std::size_t len = rng.below(64);
        for (std::size_t i = 0; i < len; ++i)
            text += alphabet[rng.below(static_cast<std::uint32_t>(alphabet.size()))];
        (void)json::from_string<Msg>(text);
        (void)json::from_string<Slot>(text);
        (void)json::from_string<std::vector<std::optional<std::string>>>(text);
    }
    // Random bytes too.
    for (int round = 0; round < 1000; ++round) {
        const auto b = rng.bytes(rng.below(48));
        (void)json::from_bytes<Msg>(b);
    }
}

TEST(Text, FloatsInShortestPositionalForm) {
    struct Case {
        double v;
        const char* text;
    };
    // Values are shown without an exponent and with at least one digit after the point. The digits
    // are the fewest that give back the same double: 2^64 is 18446744073709551616, but
    // 18446744073709552 followed by zeros already identifies it. The float 0.1f widened to double
    // is a different number from 0.1 and needs more digits.
    const Case cases[] = {
        {2.0, "2.0"},
        {0.1, "0.1"},
        {static_cast<double>(0.1f), "0.10000000149011612"},
        {1e20, "100000000000000000000.0"},
        {-1.5, "-1.5"},
        {-0.0, "-0.0"},
        {0.0, "0.0"},
        {1.25e-7, "0.000000125"},
        {123456.789, "123456.789"},
        {18446744073709551616.0, "18446744073709552000.0"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qx::codec::show_float(c.v), c.text);
}

TEST(Text, UnknownVariantNameLists) {
    const std::string_view one[] = {"Add"};
    const std::string_view two[] = {"Add", "Clear"};
    const std::string_view three[] = {"A", "B", "C"};
    // The wording depends on the count of names: one stands alone, two are joined by "or", and
    // three or more follow "one of".
    EXPECT_EQ(qx::codec::unknown_variant("x", one), "unknown variant `x`, expected `Add`");
    EXPECT_EQ(qx::codec::unknown_variant("x", two), "unknown variant `x`, expected `Add` or `Clear`");
    EXPECT_EQ(qx::codec::unknown_variant("x", three), "unknown variant `x`, expected one of `A`, `B`, `C`");
    // The literal is split after \xff because the b would otherwise be read as another hex digit.
    // The bad byte and the unfinished two-byte sequence each become one replacement character, ef
    // bf bd.
    EXPECT_EQ(qx::codec::utf8_lossy("a\xff"
                                    "b\xe2\x82"),
              "a\xef\xbf\xbd"
              "b\xef\xbf\xbd");
    // Gives the length of the valid start: a and b are whole, and the sequence from index 2 is cut
    // short.
    EXPECT_EQ(qx::codec::utf8_valid_up_to("ab\xe2\x82"), 2u);
}

// A type with a form of its own: a colour written as "#rrggbb".
namespace {
// Has no describe(), so its form comes from the Adapter below.
struct Color {
    std::uint32_t rgb = 0;
    bool operator==(const Color&) const = default;
};
}  // namespace

// The specialisation belongs to the codec's namespace, which is why the unnamed namespace is
// closed before it. It must also be declared before code that reads or writes a Color is
// instantiated, so keep it above the test that uses Theme.
template <>
struct qx::codec::json::Adapter<Color> {
    // Pads to six lower-case digits, so 0x1 gives #000001. A value above 0xffffff would need more
    // digits, and read() refuses a text that is not exactly seven characters long; rgb has to stay
    // within 24 bits to come back.
    static void write(Writer& w, const Color& c) { w.string(fmt::format("#{:06x}", c.rgb)); }
    static bool read(Reader& r, Color& c) {
        std::string s;
        if (!r.read_string_value(s)) return false;
        // Checks the length first, so that s[0] is looked at only when there is a character. The
        // failure carries a text of the adapter's own, and the reader adds the position.
        if (s.size() != 7 || s[0] != '#') return r.fail(fmt::format("invalid colour {}", s));
        c.rgb = static_cast<std::uint32_t>(std::stoul(s.substr(1), nullptr, 16));
        return true;
    }
};

namespace {
struct Theme {
    std::string name;
    std::vector<Color> colors;
    bool operator==(const Theme&) const = default;
    // The list of colours needs no special mention here: its elements go through the Adapter, just
    // as described types go through their describe().
    static constexpr auto describe() {
        return qx::codec::record("Theme", field("name", &Theme::name), field("colors", &Theme::colors));
    }
};
}  // namespace

TEST(JsonAdapter, OwnFormInsideDescribedRecords) {
    const Theme t{"dark", {Color{0x102030}, Color{0xffffff}}};
    EXPECT_EQ(json::to_string(t), R"({"name":"dark","colors":["#102030","#ffffff"]})");
    EXPECT_EQ(json::from_string<Theme>(json::to_string(t)), t);
    // Column 27 is the closing quote of "red". The error is raised once the string has been read,
    // so the position is its end.
    EXPECT_EQ(error_of<Theme>(R"({"name":"x","colors":["red"]})"), "invalid colour red at line 1 column 27");
}

// The JSON text of every LAN message, the frame around it and what the message reader accepts and refuses.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "qx/net/codec.hpp"
#include "qx/net/msg.hpp"

namespace {

using namespace qx;
using namespace qx::net;

// The map offers the races FREE_RACE and 2. In LOBBY_JSON these come out as 255 and 2 under the
// map, while the slots show race 0 for the host in the first place and the fixed 2 for the open
// second one.
Lobby two_player_lobby() {
    return Lobby::create(MapInfo{"map/multiplayer/two.map", "two", 64, 2, {FREE_RACE, 2}, 77}, true, "Ann", 2,
                         2);
}

// The expected texts are compared as whole strings, so key order and the absence of spaces count
// here as much as the values. It must describe exactly what two_player_lobby() builds: a change to
// either one has to be made in both. The game name is not passed to create(): "Anns Spiel" comes
// from the host name "Ann".
constexpr std::string_view LOBBY_JSON =
    R"({"map":{"path":"map/multiplayer/two.map","name":"two","size":64,"players":2,"races":[255,2],"checksum":77},)"
    R"("game_name":"Anns Spiel","host":"Ann","resources":"Medium","mode":0,"trojans":true,"slots":[)"
    R"({"kind":"Human","name":"Ann","race":0,"team":1,"color":0,"ready":false,"peer":0},)"
    R"({"kind":"Open","name":"","race":2,"team":2,"color":1,"ready":false,"peer":0}],)"
    R"("local":0,"selected":0,"chat":[],"economy_goods":[]})";

// Puts LOBBY_JSON in place of each upper-case LOBBY, so that the cases stay readable. The search
// is case-sensitive and leaves the message key alone: {"Lobby":LOBBY} keeps its first word and
// gets the object after the colon.
std::string with_lobby(std::string_view text) {
    std::string out(text);
    // The search restarts at the beginning after each replacement. It ends only because LOBBY_JSON
    // itself has no upper-case LOBBY in it; a map or host of that name would make the loop
    // endless.
    for (std::size_t at; (at = out.find("LOBBY")) != std::string::npos;)
        out.replace(at, 5, LOBBY_JSON);
    return out;
}

// Turns both outcomes into one string, so that tables can compare them directly. A text that was
// expected to fail but is accepted shows up as "read" against the expected message instead of
// touching an error that is not there.
std::string message_error(std::string_view text) {
    auto m = msg_from_json(text);
    return m ? std::string("read") : m.error().message;
}

// Each case is checked in both directions, writer against golden text and reader against message,
// so an error made alike in both cannot cancel out. The writer has one form per message: variants
// without data are a bare string such as "Kicked", the others an object with the variant name as
// its single key.
TEST(MsgJson, EveryVariantIsWrittenAsItsGoldenTextAndReadsBack) {
    const sim::Command demolish = sim::command::Demolish{2, 17};
    struct Case {
        Msg msg;
        std::string text;
    };
    // The extremes are here on purpose. 18446744073709551615 is the largest 64-bit value and would
    // lose digits if it ever passed through a double. The smallest int is spelled -2147483647 - 1
    // because 2147483648 alone does not fit an int. Resume appears with and without a save, as an
    // absent one must still be written as null.
    const std::vector<Case> cases{
        {msg::Hello{1, "x", 5}, R"({"Hello":{"version":1,"name":"x","data":5}})"},
        {msg::Welcome{3, two_player_lobby()}, with_lobby(R"({"Welcome":{"peer":3,"lobby":LOBBY}})")},
        {msg::Refused{2410}, R"({"Refused":{"text":2410}})"},
        {msg::Lobby{two_player_lobby()}, with_lobby(R"({"Lobby":LOBBY})")},
        {msg::Act{lobby_act::Race{-1}}, R"({"Act":{"Race":-1}})"},
        {msg::Act{lobby_act::Team{1}}, R"({"Act":{"Team":1}})"},
        {msg::Act{lobby_act::Color{-2147483647 - 1}}, R"({"Act":{"Color":-2147483648}})"},
        {msg::Act{lobby_act::Ready{}}, R"({"Act":"Ready"})"},
        {msg::Act{lobby_act::Position{18446744073709551615u}},
         R"({"Act":{"Position":18446744073709551615}})"},
        {msg::Act{lobby_act::Chat{"hi"}}, R"({"Act":{"Chat":"hi"}})"},
        {msg::Start{two_player_lobby()}, with_lobby(R"({"Start":LOBBY})")},
        {msg::StartSaved{two_player_lobby(), "AAE="},
         with_lobby(R"({"StartSaved":{"lobby":LOBBY,"save":"AAE="}})")},
        {msg::Kicked{}, R"("Kicked")"},
        {msg::Closed{}, R"("Closed")"},
        {msg::Input{4, {}}, R"({"Input":{"turn":4,"commands":[]}})"},
        {msg::Turn{5, {demolish, demolish}},
         R"({"Turn":{"turn":5,"commands":[{"Demolish":{"player":2,"building":17}},{"Demolish":{"player":2,"building":17}}]}})"},
        {msg::Hash{31, 18446744073709551615u}, R"({"Hash":{"turn":31,"hash":18446744073709551615}})"},
        {msg::Desync{47}, R"({"Desync":{"turn":47}})"},
        {msg::Left{3}, R"({"Left":{"slot":3}})"},
        {msg::Seat{Seat{9, 10}}, R"({"Seat":{"game":9,"token":10}})"},
        {msg::Rejoin{1, Seat{9, 10}, 100, 7},
         R"({"Rejoin":{"version":1,"seat":{"game":9,"token":10},"from":100,"data":7}})"},
        {msg::Resume{4, two_player_lobby(), {{7, {demolish}}, {8, {}}}, std::nullopt},
         with_lobby(
             R"({"Resume":{"peer":4,"lobby":LOBBY,"turns":[[7,[{"Demolish":{"player":2,"building":17}}]],[8,[]]],"save":null}})")},
        {msg::Resume{4, two_player_lobby(), {}, "AAAA"},
         with_lobby(R"({"Resume":{"peer":4,"lobby":LOBBY,"turns":[],"save":"AAAA"}})")},
        {msg::Back{2}, R"({"Back":{"slot":2}})"},
        {msg::Say{5, "hallo"}, R"({"Say":{"to":5,"text":"hallo"}})"},
        {msg::Said{1, "hallo"}, R"({"Said":{"from":1,"text":"hallo"}})"},
        {msg::Piece{"AAE="}, R"({"Piece":{"save":"AAE="}})"},
        {msg::Waiting{{2, 5}}, R"({"Waiting":{"slots":[2,5]}})"},
        {msg::Waiting{}, R"({"Waiting":{"slots":[]}})"},
    };
    // One flag for each alternative of the variant, sized at compile time. An alternative added to
    // Msg without a golden case leaves its flag false and fails in the last loop, so the table
    // cannot silently fall behind.
    std::vector<bool> seen(std::variant_size_v<Msg::variant>);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        seen[c.msg.index()] = true;
        EXPECT_EQ(to_json(c.msg), c.text);
        const auto back = msg_from_json(c.text);
        // This must be an ASSERT, because the next line dereferences the result. It leaves the
        // whole test, so after a failed read neither the later cases nor the check of the flags
        // run.
        ASSERT_TRUE(back.has_value()) << back.error().to_string();
        EXPECT_EQ(*back, c.msg);
    }
    for (std::size_t i = 0; i < seen.size(); ++i)
        EXPECT_TRUE(seen[i]) << "variant " << i;
}

TEST(MsgJson, TextsAreEscapedOnlyWhereJsonNeedsIt) {
    const Msg say = msg::Say{1, "\"\\\n\x01/\xC3\xA4"};
    const std::string text = to_json(say);
    EXPECT_EQ(text, "{\"Say\":{\"to\":1,\"text\":\"\\\"\\\\\\n\\u0001/\xC3\xA4\"}}");
    EXPECT_EQ(msg_from_json(text).value(), say);
}

// The length counts the text alone and not its own four bytes: "Kicked" with its quotes is 8
// bytes, so the frame has 12.
TEST(MsgJson, FrameIsTheBigEndianLengthAndTheText) {
    const auto f = frame(msg::Kicked{});
    ASSERT_TRUE(f.has_value());
    const std::vector<std::uint8_t> expected{0, 0, 0, 8, '"', 'K', 'i', 'c', 'k', 'e', 'd', '"'};
    EXPECT_EQ(**f, expected);
    // A text longer than 255 bytes is needed to see the byte order at work. Here 23 bytes stand
    // before the 300 letters and 3 after them, 326 in all, which is 1 * 256 + 70: byte 2 must be 1
    // and byte 3 must be 70.
    const auto big = frame(msg::Say{0, std::string(300, 'a')});
    const std::string text = to_json(msg::Say{0, std::string(300, 'a')});
    ASSERT_EQ((*big)->size(), text.size() + 4);
    EXPECT_EQ((**big)[2], text.size() >> 8);
    EXPECT_EQ((**big)[3], text.size() & 255);
    EXPECT_EQ(std::string((*big)->begin() + 4, (*big)->end()), text);
}

// The reader is more lenient than the writer. Keys may come in any order, unknown keys are skipped
// with all their content, a body may be an array in field order, and whitespace may follow the
// message. A missing "save" key reads as no save, but in the array form its null has to be
// present, since places there are counted.
TEST(MsgJson, ReaderTakesOtherFormsOfTheSameMessage) {
    struct Case {
        std::string text;
        Msg expected;
    };
    const std::vector<Case> cases{
        {R"({"Kicked":null})", msg::Kicked{}},
        {R"({"Hello":{"data":5,"name":"x","version":1}})", msg::Hello{1, "x", 5}},
        {R"({"Hello":[1,"x",5]})", msg::Hello{1, "x", 5}},
        {R"({"Hello":{"version":1,"extra":{"a":[1,[2,{}]]},"name":"x","data":5}})", msg::Hello{1, "x", 5}},
        {R"({"Act":{"Ready":null}})", msg::Act{lobby_act::Ready{}}},
        {with_lobby(R"({"Resume":{"peer":1,"lobby":LOBBY,"turns":[[7,[]]]}})"),
         msg::Resume{1, two_player_lobby(), {{7, {}}}, std::nullopt}},
        {with_lobby(R"({"Resume":[1,LOBBY,[],null]})"), msg::Resume{1, two_player_lobby(), {}, std::nullopt}},
        {"\"Closed\" \n\t\r ", msg::Closed{}},
        {R"({"Say":{"to":0,"text":"\ud83d\ude00\u00e4\/"}})", msg::Say{0, "\xF0\x9F\x98\x80\xC3\xA4/"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto back = msg_from_json(c.text);
        ASSERT_TRUE(back.has_value()) << back.error().to_string();
        EXPECT_EQ(*back, c.expected);
    }
    // Reading {"Ready":null} does not make the writer use that form: it keeps to the bare string.
    EXPECT_EQ(to_json(msg::Act{lobby_act::Ready{}}), R"({"Act":"Ready"})");
}

// Builds arrays inside each other with nothing in the innermost one: 2 gives [[]]. The count must
// not be negative, as the cast would turn it into a huge size.
std::string nested_arrays(int levels) {
    return std::string(static_cast<std::size_t>(levels), '[') +
           std::string(static_cast<std::size_t>(levels), ']');
}

TEST(MsgJson, NestingStopsAtTheHundredTwentyEighthLevel) {
    // The message object and the Hello body are levels 1 and 2.
    const auto hello = [](int levels) {
        // The arrays sit under a key that Hello does not have, so this shows that the depth limit
        // also holds for values the reader merely skips.
        return R"({"Hello":{"version":1,"name":"x","data":5,"extra":)" + nested_arrays(levels) + "}}";
    };
    // 125 arrays and the two objects around them make 127 levels, which is still read. One array
    // more reaches 128 and is refused.
    EXPECT_EQ(message_error(hello(125)), "read");
    EXPECT_EQ(message_error(hello(126)), "recursion limit exceeded");
}

TEST(MsgJson, ReaderErrorsCarryTheFixedTexts) {
    // An unknown variant is answered with the full list of names, so a new or renamed message
    // changes this text too.
    const std::string msg_names =
        "one of `Hello`, `Welcome`, `Refused`, `Lobby`, `Act`, `Start`, `StartSaved`, `Kicked`, `Closed`, "
        "`Input`, `Turn`, `Hash`, `Desync`, `Left`, `Seat`, `Rejoin`, `Resume`, `Back`, `Say`, `Said`, "
        "`Piece`, `Waiting`";
    // Act has variants of its own, and an unknown name inside it is answered with this list
    // instead of the message names.
    const std::string act_names = "one of `Race`, `Team`, `Color`, `Ready`, `Position`, `Chat`";
    struct Case {
        std::string text;
        std::string message;
    };
    // Neighbouring cases mark where one error turns into another. Too few array elements give
    // "invalid length", too many give "trailing characters". 4294967296 is one past u32 and an
    // invalid value, while 18446744073709551616 no longer fits 64 bits, is taken as floating point
    // and so becomes an invalid type. The raw bytes \x01 and \xFF stand in ordinary literals
    // between the raw ones, because a raw literal would keep the backslash as text.
    const std::vector<Case> cases{
        {"", "EOF while parsing a value"},
        {"5", "expected value"},
        {"[]", "expected value"},
        {"{}", "expected value"},
        {R"({"Kicked":{}})", "invalid type: map, expected unit"},
        {R"({"Hello":null})", "invalid type: null, expected struct variant Msg::Hello"},
        {R"("Hello")", "invalid type: unit variant, expected struct variant"},
        {R"("Lobby")", "invalid type: unit variant, expected newtype variant"},
        {R"("Seat")", "invalid type: unit variant, expected newtype variant"},
        {R"("Bye")", "unknown variant `Bye`, expected " + msg_names},
        {R"({"hello":{}})", "unknown variant `hello`, expected " + msg_names},
        {R"({"Hello" 1})", "expected `:`"},
        {R"({"Kicked":null,"Closed":null})", "expected value"},
        {R"({"Hello":[1,"x"]})", "invalid length 2, expected struct variant Msg::Hello with 3 elements"},
        {R"({"Refused":[]})", "invalid length 0, expected struct variant Msg::Refused with 1 element"},
        {R"({"Desync":[]})", "invalid length 0, expected struct variant Msg::Desync with 1 element"},
        {R"({"Left":[]})", "invalid length 0, expected struct variant Msg::Left with 1 element"},
        {R"({"Back":[]})", "invalid length 0, expected struct variant Msg::Back with 1 element"},
        {R"({"Hello":[1,"x",5,6]})", "trailing characters"},
        {R"({"Hello":{"version":1,"name":"x","version":2,"data":5}})", "duplicate field `version`"},
        {R"({"Hello":{"version":1,"name":"x"}})", "missing field `data`"},
        {R"({"Hello":{"version":1,"name":"x","data":5,}})", "trailing comma"},
        {R"({"Hello":{"version":4294967296,"name":"x","data":5}})",
         "invalid value: integer `4294967296`, expected u32"},
        {R"({"Hello":{"version":-1,"name":"x","data":5}})", "invalid value: integer `-1`, expected u32"},
        {R"({"Hello":{"version":1.0,"name":"x","data":5}})",
         "invalid type: floating point `1.0`, expected u32"},
        {R"({"Hello":{"version":1,"name":null,"data":5}})", "invalid type: null, expected a string"},
        {R"({"Hash":{"turn":1,"hash":18446744073709551616}})",
         "invalid type: floating point `18446744073709552000.0`, expected u64"},
        {R"({"Refused":{"text":65536}})", "invalid value: integer `65536`, expected u16"},
        {R"({"Act":"Chat"})", "invalid type: unit variant, expected newtype variant"},
        {R"({"Act":"Race"})", "invalid type: unit variant, expected newtype variant"},
        {R"({"Act":{"Jump":1}})", "unknown variant `Jump`, expected " + act_names},
        {R"({"Act":{"Race":2147483648}})", "invalid value: integer `2147483648`, expected i32"},
        {R"({"Act":{"Race":1,"Team":1}})", "expected value"},
        {with_lobby(R"({"Resume":[1,LOBBY,[]]})"),
         "invalid length 3, expected struct variant Msg::Resume with 4 elements"},
        {with_lobby(R"({"Resume":{"peer":1,"lobby":LOBBY,"turns":[7]}})"),
         "invalid type: integer `7`, expected a tuple of size 2"},
        {with_lobby(R"({"Resume":{"peer":1,"lobby":LOBBY,"turns":[[7]]}})"),
         "invalid length 1, expected a tuple of size 2"},
        {with_lobby(R"({"Resume":{"peer":1,"lobby":LOBBY,"turns":[[7,[],1]]}})"), "trailing characters"},
        {R"({"Say":{"to":1,"text":"a)"
         "\x01"
         R"("}})",
         "control character (\\u0000-\\u001F) found while parsing a string"},
        {R"({"Say":{"to":1,"text":"\q"}})", "invalid escape"},
        {R"({"Say":{"to":1,"text":")"
         "\xFF"
         R"("}})",
         "invalid unicode code point"},
        {R"("Kicked" x)", "trailing characters"},
        {R"("Kicked""Closed")", "trailing characters"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(message_error(c.text), c.message);
    }
}

// The outermost brace closes with the very last byte, so no shorter piece can be a complete
// message. Resume is used because it nests a lobby, tuples, commands and an optional string, and
// the cuts fall inside all of them.
TEST(MsgJson, EveryPrefixOfAMessageFailsCleanly) {
    const std::string text = with_lobby(
        R"({"Resume":{"peer":4,"lobby":LOBBY,"turns":[[7,[{"Demolish":{"player":2,"building":17}}]]],"save":"AAAA"}})");
    // Without this check a mistake in the text would make the loop below pass for the wrong
    // reason. The loop runs from the empty text to one byte short of the whole.
    ASSERT_TRUE(msg_from_json(text).has_value());
    for (std::size_t n = 0; n < text.size(); ++n) {
        const auto r = msg_from_json(std::string_view(text).substr(0, n));
        EXPECT_FALSE(r.has_value()) << n;
    }
}

}  // namespace

// The JSON of the lobby records: what the writer produces, the forms and defaults the reader accepts and
// its errors.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "qx/net/codec.hpp"
#include "qx/net/lobby.hpp"

namespace {

using namespace qx::net;

// Checks the JSON of lobby records in both directions, using one small two-slot lobby as the
// shared sample. The writer's output is compared with exact text, while the reader gets
// hand-written text for slot kinds, slots, maps and whole lobbies. Accepted text is compared by
// value and refused text by its exact error message. Each test builds its own sample, so no state
// passes between them.
Lobby lan_lobby() {
    return Lobby::create(MapInfo{"map/multiplayer/two.map", "two", 64, 2, {FREE_RACE, 2}, 77}, true, "Ann", 2,
                         2);
}

// A successful read gives "read", which equals none of the expected messages, so text that is
// accepted by mistake shows up as a failed comparison and error() is never asked of a result that
// holds a value.
template <class R>
std::string error_of(const R& r) {
    return r ? std::string("read") : r.error().message;
}

TEST(LobbyJson, NewLanLobbyIsWrittenWithEveryFieldInOrder) {
    // The match is exact, so reordering, renaming or adding a field breaks it. FREE_RACE appears
    // as 255 in the map's races, while the slot at that position starts with race 0; the fixed
    // race 2 goes straight into the second slot.
    EXPECT_EQ(
        to_json(lan_lobby()),
        R"({"map":{"path":"map/multiplayer/two.map","name":"two","size":64,"players":2,"races":[255,2],)"
        R"("checksum":77},"game_name":"Anns Spiel","host":"Ann","resources":"Medium","mode":0,"trojans":true,)"
        R"("slots":[{"kind":"Human","name":"Ann","race":0,"team":1,"color":0,"ready":false,"peer":0},)"
        R"({"kind":"Open","name":"","race":2,"team":2,"color":1,"ready":false,"peer":0}],"local":0,)"
        R"("selected":0,"chat":[],"economy_goods":[]})");
}

TEST(LobbyJson, WrittenLobbyReadsBackEqual) {
    Lobby l = lan_lobby();
    l.slots[1].kind = slot_kind::Computer{2};
    // The largest 32-bit value here and the largest 64-bit value for mode below show that numbers
    // keep every digit; a reader that went through a double would round the mode.
    l.slots[1].peer = 4294967295u;
    l.resources = qx::data::startres::Amount::Many;
    l.mode = 18446744073709551615u;
    // The quote and backslash need escaping, and the rest are two-byte and three-byte UTF-8
    // characters.
    l.add_chat("Ann", "sagt \"hallo\" \\ \xC3\xA4\xC3\xB6\xC3\xBC \xE2\x82\xAC");
    l.draw_economy_goods(0);
    const std::string text = to_json(l);
    // The round trip alone would also pass if writer and reader agreed on some other form, so the
    // text itself is checked too.
    EXPECT_NE(text.find(R"("kind":{"Computer":2})"), std::string::npos);
    const auto back = lobby_from_json(text);
    ASSERT_TRUE(back.has_value()) << back.error().to_string();
    EXPECT_EQ(*back, l);
}

TEST(LobbyJson, SlotKindForms) {
    struct Case {
        std::string_view text;
        SlotKind expected;
    };
    // A kind without data may be a bare name or an object holding null, so Open appears in both
    // forms. Computer carries a number and needs the object.
    const Case cases[] = {
        {R"("Human")", slot_kind::Human{}},      {R"("Open")", slot_kind::Open{}},
        {R"("Closed")", slot_kind::Closed{}},    {R"({"Computer":3})", slot_kind::Computer{3}},
        {R"({"Open":null})", slot_kind::Open{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto r = slot_kind_from_json(c.text);
        ASSERT_TRUE(r.has_value()) << r.error().to_string();
        EXPECT_EQ(*r, c.expected);
    }
    EXPECT_EQ(error_of(slot_kind_from_json(R"("Computer")")),
              "invalid type: unit variant, expected newtype variant");
    EXPECT_EQ(error_of(slot_kind_from_json(R"("Robot")")),
              "unknown variant `Robot`, expected one of `Human`, `Open`, `Closed`, `Computer`");
    // 256 is one above the largest u8, and must be refused rather than wrapped to 0.
    EXPECT_EQ(error_of(slot_kind_from_json(R"({"Computer":256})")),
              "invalid value: integer `256`, expected u8");
    // The object must name exactly one kind: two entries and none give the same error.
    EXPECT_EQ(error_of(slot_kind_from_json(R"({"Open":null,"Human":null})")), "expected value");
    EXPECT_EQ(error_of(slot_kind_from_json(R"({})")), "expected value");
}

TEST(LobbyJson, SlotFormsAndDefaults) {
    const Slot full{slot_kind::Human{}, "Bo", 1, 2, 3, true, 9};
    struct Case {
        std::string_view text;
        Slot expected;
    };
    // Object fields may come in any order and the unknown "x" is skipped with its nested value.
    // The array form goes by position: kind, name, race, team, color, ready, peer. Only the last
    // may be left out, and it then becomes 0.
    const Case cases[] = {
        {R"({"peer":9,"ready":true,"color":3,"team":2,"race":1,"name":"Bo","kind":"Human","x":[{}]})", full},
        {R"({"kind":"Human","name":"Bo","race":1,"team":2,"color":3,"ready":true})",
         Slot{slot_kind::Human{}, "Bo", 1, 2, 3, true, 0}},
        {R"(["Human","Bo",1,2,3,true,9])", full},
        {R"(["Human","Bo",1,2,3,true])", Slot{slot_kind::Human{}, "Bo", 1, 2, 3, true, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto r = slot_from_json(c.text);
        ASSERT_TRUE(r.has_value()) << r.error().to_string();
        EXPECT_EQ(*r, c.expected);
    }
    struct Bad {
        std::string_view text;
        std::string_view message;
    };
    // When both kind and name are absent, kind is reported. The array of five ends before ready,
    // which has no default, so it fails although six elements are enough; an eighth element is
    // refused as well.
    const Bad bad[] = {
        {R"({"kind":"Human","race":1,"team":2,"color":3,"ready":true})", "missing field `name`"},
        {R"({"race":1,"team":2,"color":3,"ready":true})", "missing field `kind`"},
        {R"({"kind":"Human","name":"","race":1,"team":2,"color":3,"ready":true,"peer":1,"peer":2})",
         "duplicate field `peer`"},
        {R"(["Human","Bo",1,2,3])", "invalid length 5, expected struct Slot with 7 elements"},
        {R"(["Human","Bo",1,2,3,true,9,0])", "trailing characters"},
        {R"({"kind":"Human","name":"","race":256,"team":2,"color":3,"ready":true})",
         "invalid value: integer `256`, expected u8"},
        {R"({"kind":"Human","name":"","race":-1,"team":2,"color":3,"ready":true})",
         "invalid value: integer `-1`, expected u8"},
        {R"({"kind":"Human","name":"","race":1,"team":2,"color":3,"ready":1})",
         "invalid type: integer `1`, expected a boolean"},
        {R"({"kind":"Human","name":null,"race":1,"team":2,"color":3,"ready":true})",
         "invalid type: null, expected a string"},
        {R"(7)", "invalid type: integer `7`, expected struct Slot"},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.text);
        EXPECT_EQ(error_of(slot_from_json(b.text)), b.message);
    }
}

TEST(LobbyJson, MapInfoAndLobbyDefaults) {
    const auto map = map_info_from_json(R"({"path":"p","name":"n","size":1,"players":2,"races":[]})");
    ASSERT_TRUE(map.has_value());
    EXPECT_EQ(map->checksum, 0u);
    // Five elements are enough because checksum, the last one, defaults to 0; with four, races is
    // missing and the read fails.
    EXPECT_EQ(map_info_from_json(R"(["p","n",1,2,[3]])").value(), (MapInfo{"p", "n", 1, 2, {3}, 0}));
    EXPECT_EQ(error_of(map_info_from_json(R"(["p","n",1,2])")),
              "invalid length 4, expected struct MapInfo with 6 elements");
    EXPECT_EQ(error_of(map_info_from_json(R"("p")")), "invalid type: string \"p\", expected struct MapInfo");

    std::string text = to_json(lan_lobby());
    const std::string goods = R"(,"economy_goods":[])";
    // The erased piece includes its leading comma, so the rest stays valid JSON. If the writer no
    // longer produced this piece, find would return npos and erase would throw.
    text.erase(text.find(goods), goods.size());
    const auto lobby = lobby_from_json(text);
    ASSERT_TRUE(lobby.has_value()) << lobby.error().to_string();
    EXPECT_EQ(*lobby, lan_lobby());
    const std::string chat = R"(,"chat":[])";
    text.erase(text.find(chat), chat.size());
    EXPECT_EQ(error_of(lobby_from_json(text)), "missing field `chat`");
    EXPECT_EQ(error_of(lobby_from_json("[]")), "invalid length 0, expected struct Lobby with 11 elements");
    // All the other fields are missing here too, yet the bad value is what gets reported: it is
    // met while reading, before absent fields are counted.
    EXPECT_EQ(error_of(lobby_from_json(R"({"resources":"Lots"})")),
              "unknown variant `Lots`, expected one of `Few`, `Medium`, `Many`");
}

}  // namespace

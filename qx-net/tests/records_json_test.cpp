// The discovery records and the seat as JSON texts of their own.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "qx/net/codec.hpp"
#include "qx/net/discovery.hpp"

namespace {

using namespace qx::net;

// A template because the readers for offers, queries and seats return different result types. As
// in the message tests, "read" stands for success.
template <class R>
std::string record_error(const R& r) {
    return r ? std::string("read") : r.error().message;
}

// The id is the largest 64-bit value, so a reader or writer that went through a double would
// change it and break the comparison.
const Offer OFFER{"QXPORT", 1,     "Anns Spiel",          "Ann", "map/m.map", "m", 77, "3/8",
                  true,     47611, 18446744073709551615u, false, 42};
constexpr std::string_view OFFER_JSON =
    R"({"magic":"QXPORT","version":1,"game":"Anns Spiel","host":"Ann","map":"map/m.map","map_name":"m",)"
    R"("checksum":77,"players":"3/8","open":true,"port":47611,"id":18446744073709551615,"running":false,"data":42})";

TEST(RecordsJson, WrittenTexts) {
    EXPECT_EQ(to_json(Query{}), R"({"magic":"QXPORT","version":1})");
    // Pins the length of the default query text: 30 bytes, without spaces or a line end.
    EXPECT_EQ(to_json(Query{}).size(), 30u);
    EXPECT_EQ(to_json(Seat{5, 18446744073709551615u}), R"({"game":5,"token":18446744073709551615})");
    EXPECT_EQ(to_json(OFFER), OFFER_JSON);
    // All other fields keep their defaults, so the read further down also shows that an Offer with
    // default values survives the round trip.
    Offer quoted;
    quoted.game = "a\"b\nc\xC3\xA4";
    const std::string text = to_json(quoted);
    EXPECT_NE(text.find(R"("game":"a\"b\nc)"
                        "\xC3\xA4\""),
              std::string::npos);
    EXPECT_EQ(offer_from_json(text).value(), quoted);
}

TEST(RecordsJson, ReadersTakeBothFormsAndSkipUnknownKeys) {
    EXPECT_EQ(offer_from_json(OFFER_JSON).value(), OFFER);
    EXPECT_EQ(
        offer_from_json(R"({"data":42,"running":false,"id":18446744073709551615,"port":47611,"open":true,)"
                        R"("players":"3/8","checksum":77,"map_name":"m","map":"map/m.map","host":"Ann",)"
                        R"("game":"Anns Spiel","version":1,"magic":"QXPORT","more":{"a":[]}})")
            .value(),
        OFFER);
    EXPECT_EQ(query_from_json(R"(["QXPORT",1])").value(), Query{});
    // A foreign magic and another version are returned as they stand and not refused: reading
    // checks the form of a record, not whether it belongs to this game.
    EXPECT_EQ(query_from_json(R"({"magic":"OTHER","version":9})").value(), (Query{"OTHER", 9}));
    EXPECT_EQ(seat_from_json("{\"game\":1,\"token\":2}\n").value(), (Seat{1, 2}));
}

TEST(RecordsJson, ReaderErrors) {
    std::string no_data(OFFER_JSON);
    // The erased part is exactly 10 characters long, comma included, so the closing brace stays
    // and the text is still valid JSON. The edits below keep to the same rule, so that only the
    // intended error can be reported.
    no_data.erase(no_data.find(R"(,"data":42)"), 10);
    EXPECT_EQ(record_error(offer_from_json(no_data)), "missing field `data`");
    std::string twice(OFFER_JSON);
    // Inserts before the closing brace, which is the last character of OFFER_JSON.
    twice.insert(twice.size() - 1, R"(,"data":1)");
    EXPECT_EQ(record_error(offer_from_json(twice)), "duplicate field `data`");
    EXPECT_EQ(record_error(query_from_json(R"(["QXPORT",1,2])")), "trailing characters");
    EXPECT_EQ(record_error(query_from_json(R"(["QXPORT"])")),
              "invalid length 1, expected struct Query with 2 elements");
    EXPECT_EQ(record_error(seat_from_json(R"([1])")),
              "invalid length 1, expected struct Seat with 2 elements");
    EXPECT_EQ(record_error(offer_from_json("[]")),
              "invalid length 0, expected struct Offer with 13 elements");
    EXPECT_EQ(record_error(seat_from_json(R"({"game":1,"token":2}{"game":1,"token":2})")),
              "trailing characters");
    EXPECT_EQ(record_error(seat_from_json("null")), "invalid type: null, expected struct Seat");
    std::string port(OFFER_JSON);
    port.replace(port.find("47611"), 5, "65536");
    EXPECT_EQ(record_error(offer_from_json(port)), "invalid value: integer `65536`, expected u16");
    EXPECT_EQ(record_error(query_from_json(R"({"magic":"QXPORT","version":-1})")),
              "invalid value: integer `-1`, expected u32");
    std::string open(OFFER_JSON);
    open.replace(open.find("\"open\":true"), 11, "\"open\":\"true\"");
    EXPECT_EQ(record_error(offer_from_json(open)), "invalid type: string \"true\", expected a boolean");
    std::string checksum(OFFER_JSON);
    checksum.replace(checksum.find("77"), 2, "1.0");
    EXPECT_EQ(record_error(offer_from_json(checksum)), "invalid type: floating point `1.0`, expected u32");
    // Goes on with the text edited above, where 1.0 now stands in place of 77. Null is refused as
    // well: it does not count as zero or as a missing field.
    checksum.replace(checksum.find("1.0"), 3, "null");
    EXPECT_EQ(record_error(offer_from_json(checksum)), "invalid type: null, expected u32");
    // The seat object is level 1, so 126 arrays reach level 127 and are read, while the 127 arrays
    // below reach 128 and are refused. That is one array more than in a message, where two objects
    // surround them.
    const std::string deep =
        R"({"game":1,"token":2,"x":)" + std::string(126, '[') + std::string(126, ']') + "}";
    EXPECT_EQ(record_error(seat_from_json(deep)), "read");
    const std::string deeper =
        R"({"game":1,"token":2,"x":)" + std::string(127, '[') + std::string(127, ']') + "}";
    EXPECT_EQ(record_error(seat_from_json(deeper)), "recursion limit exceeded");
}

}  // namespace

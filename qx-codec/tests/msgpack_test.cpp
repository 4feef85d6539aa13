/*
 * Pins the MessagePack codec byte for byte: which form the writer picks for a value, which forms
 * the reader takes, and the text and kind of each error. Bytes are written as spaced hex, turned
 * into input by hex and back by to_hex, while bytes_of and error_of wrap writing and failed
 * reading. The described types near the top are shared by most tests, and later groups add their
 * own next to the tests that use them. After the basic forms come nesting, memory budgets and
 * output caps. The list tests compare std::vector, which the codec handles in bulk, with
 * std::deque, which it handles one element at a time.
 */
#include "qx/codec/msgpack.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <variant>
#include <vector>

#include "qx/testkit/fixtures.hpp"

namespace mp = qx::codec::msgpack;
using qx::codec::field;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Joins lower-case hex digits in pairs and skips other characters, so spaces are free. For "cc 80"
// the first c is held, the second gives 12 << 4 | 12 = 0xcc, and 80 follows in the same way.
// Upper-case digits are skipped as well, and a digit left without a partner at the end is dropped.
Bytes hex(std::string_view text) {
    Bytes out;
    // Holds the first digit of a pair, with -1 meaning that none is waiting. Zero could not serve
    // for that, since it is a digit.
    int nibble = -1;
    for (char c : text) {
        int v = -1;
        if (c >= '0' && c <= '9') v = c - '0';
        if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        if (v < 0) continue;
        if (nibble < 0) {
            nibble = v;
        } else {
            out.push_back(static_cast<std::uint8_t>(nibble << 4 | v));
            nibble = -1;
        }
    }
    return out;
}

// Gives two lower-case digits for each byte with one space between and none at the ends, so the
// result can be compared directly with the literals in the tables. No bytes give an empty string.
std::string to_hex(const Bytes& b) {
    std::string out;
    for (auto x : b) {
        if (!out.empty()) out += ' ';
        out += fmt::format("{:02x}", x);
    }
    return out;
}

struct Pos {
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    bool operator==(const Pos&) const = default;
    // The position of a field in this list is also its index. On input x may be named by the
    // string "x" or the number 0, and in the array form it is the first value.
    static constexpr auto describe() {
        return qx::codec::record("Pos", field("x", &Pos::x), field("y", &Pos::y));
    }
};

enum class Dir { East, SouthEast, SouthWest, West, NorthWest, NorthEast };
// The place in this list is the variant's index on the wire, so 05 reads as NorthEast. Moving a
// name would change the meaning of input that uses indices, while names would still be read as
// before.
constexpr auto describe(std::type_identity<Dir>) {
    return qx::codec::names<Dir>("Dir", "East", "SouthEast", "SouthWest", "West", "NorthWest", "NorthEast");
}

struct Rng {
    std::uint64_t state = 0;
    bool operator==(const Rng&) const = default;
    // The value stands for the record without a header of its own: Rng{7} is the single byte 07.
    static constexpr auto describe() { return qx::codec::newtype("Rng", &Rng::state); }
};

// An enumeration with every kind of variant.
struct Hidden {
    bool operator==(const Hidden&) const = default;
    static constexpr auto describe() { return qx::codec::unit("Hidden"); }
};
struct Running {
    std::uint32_t done = 0;
    bool operator==(const Running&) const = default;
    static constexpr auto describe() { return qx::codec::record("Running", field("done", &Running::done)); }
};
struct Pile {
    std::uint32_t id = 0;
    Pos at;
    bool operator==(const Pile&) const = default;
    // A tuple body is an array in either writer mode. The Pos inside is a record again and follows
    // struct_map, so it appears as a map or an array within that array.
    static constexpr auto describe() { return qx::codec::tuple("Pile", &Pile::id, &Pile::at); }
};
struct Wait {
    // A newtype around an optional, so the body is nil or the position itself. Wait{nullopt} is
    // written as a map of one entry from "Wait" to nil and is thereby still different from a bare
    // name.
    std::optional<Pos> at;
    bool operator==(const Wait&) const = default;
    static constexpr auto describe() { return qx::codec::newtype("Wait", &Wait::at); }
};
struct Fetch {
    std::uint8_t good = 0;
    std::int32_t amount = 0;
    std::vector<Pos> path;
    bool operator==(const Fetch&) const = default;
    static constexpr auto describe() {
        return qx::codec::record("Fetch", field("good", &Fetch::good), field("amount", &Fetch::amount),
                                 field("path", &Fetch::path));
    }
};
// The order of the alternatives gives the indices 0 to 4 that the tests use, such as 81 03 c0 for
// a Wait without a position. Inserting a type in the middle would shift the indices after it.
struct State : std::variant<Hidden, Running, Pile, Wait, Fetch> {
    using variant::variant;
    static constexpr auto describe() { return qx::codec::enumeration("State"); }
};

struct Script {
    std::string name;
    std::vector<std::uint8_t> source;
    // A fixed-size array expects exactly three numbers when read from a MessagePack array.
    std::array<double, 3> vars{};
    std::optional<Dir> dir;
    // The initialiser is what a reader leaves in place when the field is missing. It is not 0, so
    // the tests can tell a kept default from a value that was read as zero.
    std::uint32_t extra = 7;
    bool operator==(const Script&) const = default;
    // Here dir is optional but not defaulted: a map may leave it out, an array may not stop before
    // it. For extra, which is defaulted and last, both are allowed.
    static constexpr auto describe() {
        return qx::codec::record("Script", field("name", &Script::name), field("source", &Script::source),
                                 field("vars", &Script::vars), field("dir", &Script::dir),
                                 field("extra", &Script::extra).defaulted());
    }
};

// A recursive record: a cart that carries carts.
struct Cart {
    std::uint8_t kind = 0;
    // A vector of the type being defined is allowed although Cart is still incomplete at this
    // point. It lets the nesting test go deep through typed reading instead of through skipped
    // values.
    std::vector<Cart> cargo;
    bool operator==(const Cart&) const = default;
    static constexpr auto describe() {
        return qx::codec::record("Cart", field("kind", &Cart::kind), field("cargo", &Cart::cargo));
    }
};

struct Small {
    std::uint8_t a = 0;
    std::int8_t b = 0;
    double c = 0;
    bool operator==(const Small&) const = default;
    static constexpr auto describe() {
        return qx::codec::record("Small", field("a", &Small::a), field("b", &Small::b),
                                 field("c", &Small::c));
    }
};

// The same variants under the rules of another record family: the variant map counts toward the budget, a
// wrong entry count is reported against 1, a str name that is not UTF-8 is a UTF-8 error.
struct Counted : std::variant<Running, Hidden> {
    using variant::variant;
    // Holds two types that State uses as well, but in the other order, so Running is index 0 here
    // and index 1 there. Differences in the error texts then come from the options and not from
    // the variants.
    static constexpr auto describe() {
        return qx::codec::enumeration("Counted")
            .map_takes_depth()
            .count_error_expects_one()
            .bad_utf8_name_is_utf8_error();
    }
};

// An enumeration still without variants: every name is unknown, every index out of range.
enum class Void {};
constexpr auto describe(std::type_identity<Void>) {
    return qx::codec::names<Void>("Void");
}

// A record with a defaulted field before a required one.
struct Gap {
    std::uint8_t a = 0;
    std::uint8_t b = 9;
    std::uint8_t c = 0;
    std::uint8_t d = 4;
    bool operator==(const Gap&) const = default;
    static constexpr auto describe() {
        // The defaulted b stands before the required c. An array of one value therefore fails at
        // c, whose index is 2, and not at the first position without a value.
        return qx::codec::record("Gap", field("a", &Gap::a), field("b", &Gap::b).defaulted(),
                                 field("c", &Gap::c), field("d", &Gap::d).defaulted());
    }
};

// A record whose fields are still to come.
struct Hull {
    // Without fields a Hull is nothing but the header of an empty map or array, one byte, which is
    // the least an element of a list can take.
    bool operator==(const Hull&) const = default;
    static constexpr auto describe() { return qx::codec::record("Hull"); }
};

// Returns a marker text for success, so that tests can also use it to state that no error occurs.
// The options argument lets the same input be tried under different limits.
template <class T>
std::string error_of(const Bytes& bytes, mp::ReaderOptions options = {}) {
    auto r = mp::from_bytes<T>(bytes, options);
    if (r) return "(no error)";
    return r.error().to_string();
}

// Uses EXPECT and not ASSERT, because ASSERT returns without a value and so cannot be used in a
// function that returns one. On failure the caller gets an empty list, which then also fails its
// comparison.
template <class T>
Bytes bytes_of(const T& v, mp::WriterOptions options = {}) {
    auto r = mp::to_bytes(v, options);
    EXPECT_TRUE(r) << r.error().to_string();
    return r ? *r : Bytes{};
}

}  // namespace

// ---- writing ----

TEST(MsgpackWrite, IntegerFormsAtEveryBoundary) {
    struct Case {
        std::int64_t v;
        const char* bytes;
    };
    // The writer takes the shortest form that holds the value. Up to 127 the value is the byte
    // itself, then come cc, cd, ce and cf for one, two, four and eight bytes. From -32 to -1 one
    // byte is enough, and below that d0 to d3 are used. The rows sit on both sides of each change,
    // such as 255 and 256 or -32 and -33.
    const Case cases[] = {
        {0, "00"},
        {127, "7f"},
        {128, "cc 80"},
        {255, "cc ff"},
        {256, "cd 01 00"},
        {65535, "cd ff ff"},
        {65536, "ce 00 01 00 00"},
        {4294967295, "ce ff ff ff ff"},
        {4294967296, "cf 00 00 00 01 00 00 00 00"},
        {-1, "ff"},
        {-32, "e0"},
        {-33, "d0 df"},
        {-128, "d0 80"},
        {-129, "d1 ff 7f"},
        {-32768, "d1 80 00"},
        {-32769, "d2 ff ff 7f ff"},
        {-2147483648LL, "d2 80 00 00 00"},
        {-2147483649LL, "d3 ff ff ff ff 7f ff ff ff"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to_hex(bytes_of(c.v)), c.bytes) << c.v;
        EXPECT_EQ(mp::from_bytes<std::int64_t>(hex(c.bytes)), c.v);
    }
    // The sign of the C++ type does not matter, only that of the value: a positive int32 is
    // written in an unsigned form.
    EXPECT_EQ(to_hex(bytes_of(std::int32_t{200})), "cc c8");
    EXPECT_EQ(to_hex(bytes_of(std::uint64_t{5})), "05");
    EXPECT_EQ(to_hex(bytes_of(std::numeric_limits<std::uint64_t>::max())), "cf ff ff ff ff ff ff ff ff");
    EXPECT_EQ(to_hex(bytes_of(std::numeric_limits<std::int64_t>::min())), "d3 80 00 00 00 00 00 00 00");
    // The same boundaries through an unsigned type, whose largest value an int64 could not hold.
    for (std::uint64_t v : {std::uint64_t{0}, std::uint64_t{127}, std::uint64_t{128}, std::uint64_t{65535},
                            std::uint64_t{65536}, std::numeric_limits<std::uint64_t>::max()}) {
        EXPECT_EQ(mp::from_bytes<std::uint64_t>(bytes_of(v)), v);
    }
}

TEST(MsgpackWrite, RecordsEnumerationsAndContainers) {
    // A map of two entries with the keys "x" and "y", as 82 is the header and a1 starts a string
    // of one byte. With struct_map off the keys go away and 92 starts an array of two values.
    EXPECT_EQ(to_hex(bytes_of(Pos{3, 5})), "82 a1 78 03 a1 79 05");
    EXPECT_EQ(to_hex(bytes_of(Pos{3, 5}, {.struct_map = false})), "92 03 05");
    EXPECT_EQ(to_hex(bytes_of(Dir::East)), "a4 45 61 73 74");
    EXPECT_EQ(to_hex(bytes_of(State{Hidden{}})), "a6 48 69 64 64 65 6e");
    EXPECT_EQ(to_hex(bytes_of(State{Running{2}})), "81 a7 52 75 6e 6e 69 6e 67 81 a4 64 6f 6e 65 02");
    // Turning struct_map off changes the body of the variant but not its wrapper, which stays a
    // map of one entry from name to body: 81 remains and 81 a4 ... becomes 91.
    EXPECT_EQ(to_hex(bytes_of(State{Running{2}}, {.struct_map = false})), "81 a7 52 75 6e 6e 69 6e 67 91 02");
    EXPECT_EQ(to_hex(bytes_of(State{Pile{1, Pos{3, 5}}})), "81 a4 50 69 6c 65 92 01 82 a1 78 03 a1 79 05");
    EXPECT_EQ(to_hex(bytes_of(State{Wait{std::nullopt}})), "81 a4 57 61 69 74 c0");
    EXPECT_EQ(to_hex(bytes_of(Rng{7})), "07");
    // A list of bytes is written as an ordinary array of integers and not as a bin, so 200 takes
    // the two bytes cc c8. Bins are written through Writer::binary.
    EXPECT_EQ(to_hex(bytes_of(std::vector<std::uint8_t>{1, 200})), "92 01 cc c8");
    EXPECT_EQ(to_hex(bytes_of(std::vector<std::uint8_t>{})), "90");
    EXPECT_EQ(to_hex(bytes_of(std::string())), "a0");
    EXPECT_EQ(to_hex(bytes_of(std::optional<bool>{})), "c0");
    EXPECT_EQ(to_hex(bytes_of(std::pair<bool, double>{true, 2.0})), "92 c3 cb 40 00 00 00 00 00 00 00");
    // The one-byte header has five bits for the length, so 31 is the longest string it can
    // describe: 0xa0 + 31 = 0xbf. With 32 characters the header becomes d9 and a length byte.
    EXPECT_EQ(bytes_of(std::string(31, 'a'))[0], 0xbf);
    const auto s32 = bytes_of(std::string(32, 'a'));
    EXPECT_EQ(to_hex(Bytes(s32.begin(), s32.begin() + 2)), "d9 20");
    // An array of 200 elements needs the 16-bit header, dc and then 00 c8. Each element has the
    // value 200 and takes two bytes, which makes 3 + 400 in all.
    const auto big = bytes_of(std::vector<std::uint8_t>(200, 200));
    EXPECT_EQ(to_hex(Bytes(big.begin(), big.begin() + 5)), "dc 00 c8 cc c8");
    EXPECT_EQ(big.size(), 3u + 400u);
    // 70000 is 0x11170 and no longer fits 16 bits, hence the header dd with four bytes of count.
    const auto many = bytes_of(std::vector<bool>(70000, false));
    EXPECT_EQ(to_hex(Bytes(many.begin(), many.begin() + 5)), "dd 00 01 11 70");
}

// A bin has no one-byte header: even an empty one carries its length byte.
TEST(MsgpackWrite, BinsInEachLengthForm) {
    const struct {
        std::size_t size;
        const char* head;
    } cases[] = {{0, "c4 00"}, {1, "c4 01"}, {255, "c4 ff"}, {256, "c5 01 00"}, {65536, "c6 00 01 00 00"}};
    for (const auto& c : cases) {
        Bytes out;
        // The writer appends to the list given to it, so out has to outlive w and can be looked at
        // directly afterwards.
        mp::Writer w(out);
        ASSERT_TRUE(w.binary(Bytes(c.size, 7)));
        // What is not payload must be header, so its length is found by subtraction. This way the
        // table needs only the expected header bytes and not their number.
        const std::size_t head = out.size() - c.size;
        EXPECT_EQ(to_hex(Bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(head))), c.head);
        EXPECT_EQ(mp::from_bytes<Bytes>(out), Bytes(c.size, 7));
    }
}

// Byte lists take their own quick path in both directions; every integer form and every error stays.
TEST(MsgpackRead, ByteListsInEveryIntegerForm) {
    EXPECT_EQ(to_hex(bytes_of(Bytes{0, 127, 128, 255})), "94 00 7f cc 80 cc ff");
    EXPECT_EQ(to_hex(bytes_of(std::array<std::uint8_t, 3>{1, 200, 3})), "93 01 cc c8 03");
    // Seven elements that use six different integer forms: 05 directly, cc c8 for 200, d0 07
    // signed, cd 00 09 in two bytes, cf in eight, ce in four, and 00. What counts is whether the
    // value fits a u8, not how wide its form is.
    EXPECT_EQ(
        mp::from_bytes<Bytes>(hex("97 05 cc c8 d0 07 cd 00 09 cf 00 00 00 00 00 00 00 0a ce 00 00 00 0b 00")),
        (Bytes{5, 200, 7, 9, 10, 11, 0}));
    // The last two rows differ in where the input ends. After 92 01 cc the marker is there and its
    // value byte is missing, so the data is reported; after 92 01 the second element has no marker
    // at all.
    const struct {
        const char* in;
        const char* want;
    } cases[] = {
        {"93 01 cd 01 00 02", "invalid value: integer `256`, expected u8"},
        {"92 01 ff", "invalid value: integer `-1`, expected u8"},
        {"92 01 ca 3f 80 00 00", "invalid type: floating point `1.0`, expected u8"},
        {"92 01 c0", "invalid type: unit value, expected u8"},
        {"92 01 a1 35", "wrong msgpack marker FixStr(1)"},
        {"92 01 cc", "IO error while reading data: failed to fill whole buffer"},
        {"92 01", "IO error while reading marker: failed to fill whole buffer"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(error_of<Bytes>(hex(c.in)), c.want) << c.in;
}

TEST(MsgpackWrite, CountsBeyondThirtyTwoBitsAreRefused) {
    Bytes out;
    mp::Writer w(out);
    // A count of 2^32 has no MessagePack form. It is refused before the header's first byte, which
    // is why out must still be empty.
    EXPECT_FALSE(w.array_header(std::size_t{1} << 32));
    EXPECT_EQ(w.error().kind, mp::Error::Kind::write);
    EXPECT_TRUE(out.empty());
    Bytes out2;
    mp::Writer w2(out2);
    // The largest count that does fit, 2^32 - 1. Only the header is written; the entries would be
    // the caller's part.
    EXPECT_TRUE(w2.map_header(0xffffffffu));
    EXPECT_EQ(to_hex(out2), "df ff ff ff ff");
}

namespace {

// A list that says it holds more elements than any MessagePack header can count, without holding them.
struct HugeList {
    using value_type = std::uint32_t;
    // This is the number size() reports. Both begin() and end() return null, so the range itself
    // is empty and no memory is needed for the elements.
    std::size_t claimed = 0;
    std::size_t size() const { return claimed; }
    const std::uint32_t* begin() const { return nullptr; }
    const std::uint32_t* end() const { return nullptr; }
};

}  // namespace

// Makes the codec treat HugeList as a list. It has to be declared before write_value is
// instantiated for the type, so it stands ahead of the test.
template <>
struct qx::codec::IsList<HugeList> : std::true_type {};

// A list of 2^32 elements or more is refused before anything of it is written, never written with its
// count cut to 32 bits.
TEST(MsgpackWrite, ListsBeyondThirtyTwoBitsAreRefused) {
    // Cut to 32 bits these counts would be 0, 5 and 0xffffffff, all of them valid headers. The
    // test therefore checks that the full count appears in the error and that nothing was written.
    for (const std::size_t n : {std::size_t{1} << 32, (std::size_t{1} << 32) + 5, SIZE_MAX}) {
        Bytes out;
        mp::Writer w(out);
        EXPECT_FALSE(mp::write_value(w, HugeList{n})) << n;
        ASSERT_TRUE(w.failed());
        EXPECT_EQ(w.error().kind, mp::Error::Kind::write);
        EXPECT_EQ(w.error().to_string(), "invalid value write: array length of " + std::to_string(n) +
                                             " does not fit a 32-bit count");
        EXPECT_TRUE(out.empty()) << n;
    }
    // The same failure one level down: the pair's header and its first value are fine, and the
    // list's error becomes the error of the whole call.
    auto r = mp::to_bytes(std::pair<std::uint8_t, HugeList>{1, HugeList{std::size_t{1} << 32}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, mp::Error::Kind::write);
    // At the boundary the count still has its form: the 32-bit header, then the elements.
    Bytes out;
    // The cap keeps the output small. What is compared is the header for the largest possible
    // count, five bytes, which fits well within 16.
    mp::Writer w(out, {.max_capacity = 16});
    EXPECT_FALSE(mp::write_value(w, HugeList{0xffffffffu}));
    EXPECT_EQ(to_hex(out), "dd ff ff ff ff");
}

// ---- reading: accepted forms ----

TEST(MsgpackRead, RecordForms) {
    const Pos want{3, 5};
    // A bin stands for a list of small integers, one per byte, so c4 03 03 05 09 gives x = 3 and y
    // = 5. Its surplus third byte is ignored, whereas the array 93 03 05 07 with a surplus value
    // is refused in ErrorTexts.
    for (const char* text : {
             "82 a1 78 03 a1 79 05",                                            // map by name
             "82 a1 79 05 a1 78 03",                                            // other order
             "82 00 03 01 05",                                                  // keys as indices
             "82 c4 01 78 03 c4 01 79 05",                                      // keys as bins
             "82 cc 00 03 cf 00 00 00 00 00 00 00 01 05",                       // index keys in wide forms
             "92 03 05",                                                        // array
             "c4 03 03 05 09",                                                  // bin, third byte ignored
             "83 a1 78 03 a1 7a 92 92 01 81 a1 61 c0 c7 02 05 aa bb a1 79 05",  // unknown key skipped whole
             "83 00 03 02 92 90 80 01 05",                                      // unknown index key skipped
             "82 a1 78 d0 03 a1 79 cf 00 00 00 00 00 00 00 05",                 // any integer form that fits
             "82 a2 ff fe 03 a1 78 03",  // a key that is not UTF-8 names no field ...
         }) {
        auto r = mp::from_bytes<Pos>(hex(text));
        // This row is the one that must fail. Both of its entries are read, but the first key
        // names no field, so x is set by the second and y has no value.
        if (std::string_view(text).starts_with("82 a2 ff fe")) {
            EXPECT_EQ(r.error().to_string(), "missing field `y`");  // ... and is skipped
            continue;
        }
        ASSERT_TRUE(r) << text << ": " << r.error().to_string();
        EXPECT_EQ(*r, want) << text;
    }
}

TEST(MsgpackRead, EnumerationForms) {
    struct Case {
        const char* text;
        State want;
    };
    // A unit variant may be a str, a bin holding the name or an index, each alone or, as for str
    // and index here, in a map of one entry with nil. A body may be a map, an array or a bin. In
    // 81 04 93 01 ff 90 index 4 selects Fetch and its array gives good = 1, amount = -1 and an
    // empty path.
    const Case cases[] = {
        {"a6 48 69 64 64 65 6e", Hidden{}},
        {"c4 06 48 69 64 64 65 6e", Hidden{}},
        {"00", Hidden{}},
        {"81 a6 48 69 64 64 65 6e c0", Hidden{}},
        {"81 00 c0", Hidden{}},
        {"81 a7 52 75 6e 6e 69 6e 67 81 a4 64 6f 6e 65 02", Running{2}},
        {"81 01 91 02", Running{2}},
        {"81 01 c4 01 02", Running{2}},
        {"81 02 92 01 92 03 05", Pile{1, Pos{3, 5}}},
        {"81 03 c0", Wait{std::nullopt}},
        {"81 03 92 03 05", Wait{Pos{3, 5}}},
        {"81 04 93 01 ff 90", Fetch{1, -1, {}}},
    };
    for (const auto& c : cases) {
        auto r = mp::from_bytes<State>(hex(c.text));
        ASSERT_TRUE(r) << c.text << ": " << r.error().to_string();
        EXPECT_EQ(*r, c.want) << c.text;
    }
    // Plain enums follow the same rules as variants that carry no data: an index alone is enough,
    // and a name with nil works too.
    EXPECT_EQ(mp::from_bytes<Dir>(hex("05")), Dir::NorthEast);
    EXPECT_EQ(mp::from_bytes<Dir>(hex("81 a4 45 61 73 74 c0")), Dir::East);
}

TEST(MsgpackRead, ScalarsListsAndOptionals) {
    // The width and sign of the form are free as long as the value fits the target: 5 may come in
    // two bytes for a u8, and 200 in an unsigned form for an i16.
    EXPECT_EQ(mp::from_bytes<std::uint8_t>(hex("cd 00 05")), 5);
    EXPECT_EQ(mp::from_bytes<std::uint8_t>(hex("cf 00 00 00 00 00 00 00 c8")), 200);
    EXPECT_EQ(mp::from_bytes<std::uint16_t>(hex("d0 05")), 5);
    EXPECT_EQ(mp::from_bytes<std::int16_t>(hex("cc c8")), 200);
    EXPECT_EQ(mp::from_bytes<std::int8_t>(hex("ce 00 00 00 05")), 5);
    // Integers are accepted where a double is expected, negative ones included. The reverse is
    // refused, even for a whole number such as 2.0.
    EXPECT_EQ(mp::from_bytes<double>(hex("03")), 3.0);
    EXPECT_EQ(mp::from_bytes<double>(hex("ff")), -1.0);
    EXPECT_EQ(mp::from_bytes<double>(hex("ca 3f 80 00 00")), 1.0);
    EXPECT_EQ(mp::from_bytes<std::string>(hex("c4 02 68 69")), "hi");
    EXPECT_EQ(mp::from_bytes<std::vector<std::uint8_t>>(hex("c4 02 01 c8")), (Bytes{1, 200}));
    // The bytes of a bin become the elements and are widened to the element type. The payload is
    // not reinterpreted as two-byte numbers: 01 c8 gives 1 and 200.
    EXPECT_EQ(mp::from_bytes<std::vector<std::uint16_t>>(hex("c4 02 01 c8")),
              (std::vector<std::uint16_t>{1, 200}));
    // An empty bin is an empty list whatever the element type. With a byte in it the same read
    // would fail, since an integer is no Pos.
    EXPECT_EQ(mp::from_bytes<std::vector<Pos>>(hex("c4 00")), std::vector<Pos>{});
    // Calling value() takes the optional out of the result, so that the comparison is between two
    // optionals and "read as none" is not confused with "not read".
    EXPECT_EQ(mp::from_bytes<std::optional<Pos>>(hex("c0")).value(), std::optional<Pos>{});
    EXPECT_EQ(mp::from_bytes<std::optional<Pos>>(hex("92 01 02")).value(), (std::optional<Pos>{Pos{1, 2}}));
    // The third byte of the bin is left unread. An array of three would be refused for the same
    // target.
    EXPECT_EQ((mp::from_bytes<std::array<std::uint8_t, 2>>(hex("c4 03 01 02 03"))),
              (std::array<std::uint8_t, 2>{1, 2}));
    EXPECT_EQ((mp::from_bytes<std::pair<std::uint8_t, Pos>>(hex("92 01 92 02 03"))),
              (std::pair<std::uint8_t, Pos>{1, Pos{2, 3}}));
    EXPECT_EQ(mp::from_bytes<Rng>(hex("cf 00 00 00 00 00 00 01 00")), Rng{256});
    // An absent optional field is none in the map form; a defaulted one may also end the array early.
    auto s = mp::from_bytes<Script>(
        hex("83 a4 6e 61 6d 65 a1 61 a6 73 6f 75 72 63 65 90 a4 76 61 72 73 93 00 01 02"));
    ASSERT_TRUE(s) << s.error().to_string();
    EXPECT_EQ(*s, (Script{"a", {}, {0, 1, 2}, std::nullopt, 7}));
    // Four values: the name, an empty source, three numbers and 01 for the second direction. The
    // array ends before extra, which keeps its 7.
    auto s2 = mp::from_bytes<Script>(hex("94 a1 61 90 93 00 01 02 01"));
    ASSERT_TRUE(s2) << s2.error().to_string();
    EXPECT_EQ(s2->dir, Dir::SouthEast);
    EXPECT_EQ(s2->extra, 7u);
}

TEST(MsgpackRead, RoundTripsInBothWriterModes) {
    const State states[] = {Hidden{}, Running{4000000000u}, Pile{9, Pos{65535, 0}}, Wait{Pos{1, 1}},
                            Fetch{255, -2147483647 - 1, {Pos{1, 2}, Pos{3, 4}}}};
    // Names and positions are two independent ways to describe a record, and the reader is not
    // told which one the writer used. It has to find out from the header.
    for (bool map : {true, false}) {
        for (const auto& s : states) {
            auto r = mp::from_bytes<State>(bytes_of(s, {.struct_map = map}));
            ASSERT_TRUE(r) << r.error().to_string();
            EXPECT_EQ(*r, s);
        }
        const Script script{"n\xc3\xa4", {0, 127, 128, 255}, {0.5, -1e300, 3}, Dir::West, 99};
        EXPECT_EQ(mp::from_bytes<Script>(bytes_of(script, {.struct_map = map})), script);
        // One cart holding two, of which the first holds another, so lists of records inside
        // records are covered together with empty lists at different depths.
        const Cart cart{1, {Cart{2, {Cart{3, {}}}}, Cart{4, {}}}};
        EXPECT_EQ(mp::from_bytes<Cart>(bytes_of(cart, {.struct_map = map})), cart);
    }
}

// ---- reading: errors ----

TEST(MsgpackRead, ErrorTexts) {
    struct Case {
        const char* text;
        const char* error;
    };
    // A key may be a str, a bin or an unsigned integer. The signed form d0 00 is refused although
    // its value 0 would name x. A key met twice is an error before its value is looked at: in 83
    // a1 78 03 a1 78 c1 the reserved byte is not reached. A str or container where a number
    // belongs is reported by its marker, while nil, booleans and floats are described by type.
    const Case pos_cases[] = {
        {"81 d0 00 03", "invalid type: integer `0`, expected field identifier"},
        {"81 c0 03", "invalid type: unit value, expected field identifier"},
        {"81 c3 03", "invalid type: boolean `true`, expected field identifier"},
        {"81 cb 40 00 00 00 00 00 00 00 03", "invalid type: floating point `2.0`, expected field identifier"},
        {"81 90 03", "invalid type: sequence, expected field identifier"},
        {"81 80 03", "invalid type: map, expected field identifier"},
        {"81 d4 01 00 03", "invalid type: newtype struct, expected field identifier"},
        {"81 c1", "wrong msgpack marker Reserved"},
        {"81 a1 78 03", "missing field `y`"},
        {"80", "missing field `x`"},
        {"83 a1 78 03 a1 78 c1", "duplicate field `x`"},  // before its value is read
        {"82 a1 78 03 00 03", "duplicate field `x`"},
        {"91 03", "invalid length 1, expected struct Pos with 2 elements"},
        {"90", "invalid length 0, expected struct Pos with 2 elements"},
        {"93 03 05 07", "array had incorrect length, expected 2"},
        {"c4 01 03", "invalid length 1, expected struct Pos with 2 elements"},
        {"82 a1 78 ce 00 01 11 70 a1 79 00", "invalid value: integer `70000`, expected u16"},
        {"82 a1 78 ff a1 79 00", "invalid value: integer `-1`, expected u16"},
        {"82 a1 78 c0 a1 79 00", "invalid type: unit value, expected u16"},
        {"82 a1 78 cb 40 00 00 00 00 00 00 00", "invalid type: floating point `2.0`, expected u16"},
        {"82 a1 78 a1 33", "wrong msgpack marker FixStr(1)"},
        {"82 a1 78 c4 01 33", "wrong msgpack marker Bin8"},
        {"82 a1 78 91 01", "wrong msgpack marker FixArray(1)"},
        {"81 a1 78 d1 00 01", "missing field `y`"},
        {"a2 61 62", "invalid type: string \"ab\", expected struct Pos"},
        {"a1 ff", "string found to be invalid utf8: invalid utf-8 sequence of 1 bytes from index 0"},
        {"a2 e2 82", "string found to be invalid utf8: incomplete utf-8 byte sequence from index 0"},
        {"c0", "invalid type: unit value, expected struct Pos"},
        {"07", "invalid type: integer `7`, expected struct Pos"},
        {"c7 01 05 aa", "invalid type: newtype struct, expected struct Pos"},
        {"c1", "wrong msgpack marker Reserved"},
        {"", "IO error while reading marker: failed to fill whole buffer"},
        {"cd 01", "IO error while reading marker: failed to fill whole buffer"},
        {"82 a1 78 cd 01", "IO error while reading data: failed to fill whole buffer"},
        {"a5 78 79", "IO error while reading data: unexpected end of file"},
        {"82", "IO error while reading marker: failed to fill whole buffer"},
        {"dc 00", "IO error while reading data: failed to fill whole buffer"},
    };
    for (const auto& c : pos_cases) {
        if (std::string_view(c.text) == "cd 01") continue;  // checked below for a u16
        EXPECT_EQ(error_of<Pos>(hex(c.text)), c.error) << c.text;
    }
    // Two bytes of value are announced and one is there. For a u16 this is missing data, since the
    // marker itself was read.
    EXPECT_EQ(error_of<std::uint16_t>(hex("cd 01")),
              "IO error while reading data: failed to fill whole buffer");

    // Without count_error_expects_one the number in the length error is the count that was found:
    // 2 for 82 and 0 for 80. A bare name or index that selects a variant with data fails as "unit
    // variant". In 81 02 c4 02 01 02 the bin fills id with 1, and then the byte 2 stands where a
    // Pos is expected.
    const Case state_cases[] = {
        {"81 a6 48 69 64 64 65 6e 00", "wrong msgpack marker FixPos(0)"},
        {"81 a6 48 69 64 64 65 6e", "IO error while reading marker: failed to fill whole buffer"},
        {"82 00 c0 00 c0", "array had incorrect length, expected 2"},
        {"80", "array had incorrect length, expected 0"},
        {"a2 55 70", "unknown variant `Up`, expected one of `Hidden`, `Running`, `Pile`, `Wait`, `Fetch`"},
        {"c4 02 55 ff",
         "unknown variant `U\xef\xbf\xbd`, expected one of `Hidden`, `Running`, `Pile`, `Wait`, `Fetch`"},
        {"05", "invalid value: integer `5`, expected variant index 0 <= i < 5"},
        {"ff", "invalid type: integer `-1`, expected variant identifier"},
        {"d0 00", "invalid type: integer `0`, expected variant identifier"},
        {"c0", "invalid type: unit value, expected variant identifier"},
        {"90", "invalid type: sequence, expected variant identifier"},
        {"a7 52 75 6e 6e 69 6e 67", "invalid type: unit variant, expected struct variant"},
        {"02", "invalid type: unit variant, expected tuple variant"},
        {"03", "invalid type: unit variant, expected newtype variant"},
        {"81 01 c3", "invalid type: boolean `true`, expected struct variant State::Running"},
        {"81 01 90", "invalid length 0, expected struct variant State::Running with 1 element"},
        {"81 04 92 01 02", "invalid length 2, expected struct variant State::Fetch with 3 elements"},
        {"81 02 91 01", "invalid length 1, expected tuple variant State::Pile with 2 elements"},
        {"81 02 93 01 92 03 05 00", "array had incorrect length, expected 2"},
        {"81 02 80", "invalid type: map, expected tuple variant State::Pile"},
        {"81 02 c4 02 01 02", "invalid type: integer `2`, expected struct Pos"},
    };
    for (const auto& c : state_cases)
        EXPECT_EQ(error_of<State>(hex(c.text)), c.error) << c.text;

    EXPECT_EQ(error_of<std::uint8_t>(hex("c3")), "invalid type: boolean `true`, expected u8");
    EXPECT_EQ(error_of<bool>(hex("01")), "invalid type: integer `1`, expected a boolean");

    // Rules that differ by record family.
    EXPECT_EQ(error_of<State>(hex("a2 ff fe")),
              "unknown variant `\xef\xbf\xbd\xef\xbf\xbd`, expected one of `Hidden`, `Running`, `Pile`, "
              "`Wait`, `Fetch`");
    EXPECT_EQ(error_of<Counted>(hex("a2 ff fe")),
              "string found to be invalid utf8: invalid utf-8 sequence of 1 bytes from index 0");
    // The stricter rule is about str names. The same two bytes as a bin are still an unknown
    // variant, shown with replacement characters.
    EXPECT_EQ(error_of<Counted>(hex("c4 02 ff fe")),
              "unknown variant `\xef\xbf\xbd\xef\xbf\xbd`, expected `Running` or `Hidden`");
    // With count_error_expects_one the text says 1 for an empty map and for one with two entries,
    // unlike State above.
    EXPECT_EQ(error_of<Counted>(hex("80")), "array had incorrect length, expected 1");
    EXPECT_EQ(error_of<Counted>(hex("82 00 c0 00 c0")), "array had incorrect length, expected 1");
    EXPECT_EQ(error_of<Counted>(hex("00")), "invalid type: unit variant, expected struct variant");
    EXPECT_EQ(error_of<bool>(hex("c0")), "invalid type: unit value, expected a boolean");
    EXPECT_EQ(error_of<bool>(hex("a0")), "wrong msgpack marker FixStr(0)");
    EXPECT_EQ(error_of<std::uint8_t>(hex("cd 01 00")), "invalid value: integer `256`, expected u8");
    EXPECT_EQ(error_of<std::uint8_t>(hex("ff")), "invalid value: integer `-1`, expected u8");
    EXPECT_EQ(error_of<std::int8_t>(hex("cc 80")), "invalid value: integer `128`, expected i8");
    EXPECT_EQ(error_of<std::int8_t>(hex("d1 ff 7f")), "invalid value: integer `-129`, expected i8");
    EXPECT_EQ(error_of<std::uint32_t>(hex("a3 61 62 63")), "wrong msgpack marker FixStr(3)");
    // The 32-bit float is widened before it is shown, so the digits are those of the double and
    // not 0.1.
    EXPECT_EQ(error_of<std::uint32_t>(hex("ca 3d cc cc cd")),
              "invalid type: floating point `0.10000000149011612`, expected u32");
    EXPECT_EQ(error_of<std::uint32_t>(hex("cb 7f f8 00 00 00 00 00 00")),
              "invalid type: floating point `NaN`, expected u32");
    EXPECT_EQ(error_of<double>(hex("c2")), "invalid type: boolean `false`, expected f64");
    EXPECT_EQ(error_of<double>(hex("90")), "wrong msgpack marker FixArray(0)");
    EXPECT_EQ(error_of<std::string>(hex("c4 01 ff")), "invalid value: byte array, expected a string");
    EXPECT_EQ(error_of<std::string>(hex("07")), "invalid type: integer `7`, expected a string");
    EXPECT_EQ(error_of<std::string>(hex("91 00")), "invalid type: sequence, expected a string");
    // The index in the message is that of the first bad byte: 1 here, after a valid letter. In the
    // next case e2 82 starts a three-byte character that 41 does not continue, so two bytes from
    // index 0 are reported.
    EXPECT_EQ(error_of<std::string>(hex("a3 61 ff 62")),
              "string found to be invalid utf8: invalid utf-8 sequence of 1 bytes from index 1");
    EXPECT_EQ(error_of<std::string>(hex("a3 e2 82 41")),
              "string found to be invalid utf8: invalid utf-8 sequence of 2 bytes from index 0");
    EXPECT_EQ(error_of<std::vector<Pos>>(hex("80")), "invalid type: map, expected a sequence");
    // Elements taken from a bin are plain integers, so types that are not read from one fail with
    // their own expectation, Rng and optional included, although both would accept the same
    // integer as an element of an array.
    EXPECT_EQ(error_of<std::vector<Pos>>(hex("c4 01 05")), "invalid type: integer `5`, expected struct Pos");
    EXPECT_EQ(error_of<std::vector<Dir>>(hex("c4 01 05")), "invalid type: integer `5`, expected enum Dir");
    EXPECT_EQ(error_of<std::vector<Rng>>(hex("c4 01 05")),
              "invalid type: integer `5`, expected tuple struct Rng");
    EXPECT_EQ(error_of<std::vector<std::optional<std::uint8_t>>>(hex("c4 01 05")),
              "invalid type: integer `5`, expected option");
    EXPECT_EQ(error_of<std::vector<bool>>(hex("c4 01 01")), "invalid type: integer `1`, expected a boolean");
    // Bytes of a bin are unsigned: c8 is 200 and not -56, and so does not fit an i8.
    EXPECT_EQ(error_of<std::vector<std::int8_t>>(hex("c4 01 c8")),
              "invalid value: integer `200`, expected i8");
    EXPECT_EQ((error_of<std::array<std::uint8_t, 3>>(hex("92 01 02"))),
              "invalid length 2, expected an array of length 3");
    EXPECT_EQ((error_of<std::array<std::uint8_t, 2>>(hex("93 01 02 03"))),
              "array had incorrect length, expected 2");
    EXPECT_EQ((error_of<std::pair<std::uint8_t, std::uint8_t>>(hex("c4 01 01"))),
              "invalid length 1, expected a tuple of size 2");
    EXPECT_EQ((error_of<std::pair<std::uint8_t, std::uint8_t>>(hex("a1 61"))),
              "invalid type: string \"a\", expected a tuple of size 2");
    // Three values end the array before dir, which has no default, so the length is wrong even
    // though a map without dir would be read.
    EXPECT_EQ(error_of<Script>(hex("93 a1 61 90 93 00 01 02")),
              "invalid length 3, expected struct Script with 5 elements");
    EXPECT_EQ(error_of<Script>(hex("82 a4 6e 61 6d 65 a1 61 a4 76 61 72 73 93 00 01 02")),
              "missing field `source`");
    // Fields chosen by index 0 to 3, with nil for dir. Leaving out extra is allowed, so this read
    // succeeds.
    EXPECT_EQ(error_of<Script>(hex("84 00 a1 61 01 90 02 93 00 01 02 03 c0")), "(no error)");
    EXPECT_EQ(error_of<Script>(hex("81 a4 6e 61 6d 65 c0")), "invalid type: unit value, expected a string");
}

TEST(MsgpackRead, ShortArrayNamesTheFirstMissingFieldWithoutDefault) {
    // The number is the index of the first missing field that has no default: it equals the count of values
    // present unless a defaulted field was passed over first.
    const struct {
        // For 91 01 the value goes to a, b is passed over because it has a default, and c at index
        // 2 is the first that cannot be left out. With 92 01 02 the count of values and the index
        // happen to agree.
        const char* in;
        const char* want;
    } cases[] = {
        {"90", "invalid length 0, expected struct Gap with 4 elements"},
        {"91 01", "invalid length 2, expected struct Gap with 4 elements"},
        {"c4 01 01", "invalid length 2, expected struct Gap with 4 elements"},
        {"92 01 02", "invalid length 2, expected struct Gap with 4 elements"},
        {"c4 00", "invalid length 0, expected struct Gap with 4 elements"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(error_of<Gap>(hex(c.in)), c.want) << c.in;
    // Trailing defaulted fields may still be left off, and keep their defaults.
    EXPECT_EQ(mp::from_bytes<Gap>(hex("93 01 02 03")), (Gap{1, 2, 3, 4}));
    EXPECT_EQ(mp::from_bytes<Gap>(hex("c4 03 01 02 03")), (Gap{1, 2, 3, 4}));
    // Keys 0 and 2 set a and c. Both defaulted fields are absent and keep 9 and 4, one from the
    // middle and one from the end.
    EXPECT_EQ(mp::from_bytes<Gap>(hex("82 00 01 02 03")), (Gap{1, 9, 3, 4}));
}

TEST(MsgpackRead, IndicesAreComparedInAllSixtyFourBits) {
    // A wide key whose low bits name a field is no field: it is skipped, so the later key 0 is no duplicate.
    for (const char* key : {
             "ce ff ff ff ff",              // 2^32 - 1
             "cf 00 00 00 01 00 00 00 00",  // 2^32
             "cf 00 00 01 00 00 00 00 00",  // 2^40
             "cf 01 00 00 00 00 00 00 00",  // 2^56
             "cf 00 00 00 01 00 00 00 01",  // 2^32 + 1
             "cf ff ff ff ff ff ff ff ff",  // 2^64 - 1
         }) {
        auto r = mp::from_bytes<Pos>(hex(std::string("83 ") + key + " 07 00 03 01 05"));
        // The map has three entries: the wide key with the value 7, then 0 with 3 and 1 with 5. If
        // 2^32 were cut to 32 bits it would become key 0, set x to 7 and turn the real key 0 into
        // a duplicate.
        ASSERT_TRUE(r) << key << ": " << r.error().to_string();
        EXPECT_EQ(*r, (Pos{3, 5})) << key;
    }
    // A wide variant index is out of range, never the variant its low bits name.
    const struct {
        // Cut to 32 bits these would be 0, 1 and 1, so the first would read as Hidden and the
        // others as a Running with done = 2. The full number in the text shows that no bits were
        // dropped.
        const char* in;
        const char* want;
    } cases[] = {
        {"cf 00 00 00 01 00 00 00 00",
         "invalid value: integer `4294967296`, expected variant index 0 <= i < 5"},
        {"81 cf 00 00 00 01 00 00 00 01 91 02",
         "invalid value: integer `4294967297`, expected variant index 0 <= i < 5"},
        {"81 cf 00 00 01 00 00 00 00 01 91 02",
         "invalid value: integer `1099511627777`, expected variant index 0 <= i < 5"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(error_of<State>(hex(c.in)), c.want) << c.in;
    EXPECT_EQ(error_of<Dir>(hex("cf 00 00 00 01 00 00 00 03")),
              "invalid value: integer `4294967299`, expected variant index 0 <= i < 6");
}

TEST(MsgpackRead, BadUtf8VariantNameRuleLeavesFieldKeysAlone) {
    // Under the rule a str variant name that is not UTF-8 is a UTF-8 error, but inside the body such a key
    // is compared as bytes like any other: it names no field and is skipped.
    auto r = mp::from_bytes<Counted>(hex("81 a7 52 75 6e 6e 69 6e 67 82 a2 ff fe 01 a4 64 6f 6e 65 02"));
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(*r, Counted{Running{2}});
    // The same kind of bytes as the name of the variant. Now the rule applies, and the read ends
    // before the body.
    EXPECT_EQ(error_of<Counted>(hex("81 a2 ff 49 91 02")),
              "string found to be invalid utf8: invalid utf-8 sequence of 1 bytes from index 0");
    // Without the rule the same name is an unknown variant, shown lossily.
    EXPECT_EQ(
        error_of<State>(hex("81 a2 ff 49 91 02")),
        "unknown variant `\xef\xbf\xbdI`, expected one of `Hidden`, `Running`, `Pile`, `Wait`, `Fetch`");
}

TEST(MsgpackRead, ErrorKindsAndCauses) {
    auto r = mp::from_bytes<std::string>(hex("a1 ff"));
    ASSERT_FALSE(r);
    // An error carries a kind for code to act on, a cause with the inner reason alone, and the
    // full text that formatting it gives.
    EXPECT_EQ(r.error().kind, mp::Error::Kind::invalid_utf8);
    EXPECT_EQ(r.error().cause, "invalid utf-8 sequence of 1 bytes from index 0");
    EXPECT_EQ(fmt::format("{}", r.error()), r.error().text);
    EXPECT_EQ(mp::from_bytes<Pos>(hex("")).error().kind, mp::Error::Kind::marker_read);
    EXPECT_EQ(mp::from_bytes<Pos>(hex("c1")).error().kind, mp::Error::Kind::wrong_marker);
    EXPECT_EQ(mp::from_bytes<Pos>(hex("93 01 02 03")).error().kind, mp::Error::Kind::array_length);
    // A marker that carries a value in its low bits is named together with it: 0xe0 is the byte
    // for -32, and 0x8f is 0x80 plus a count of 15.
    EXPECT_EQ(mp::marker_name(0xe0), "FixNeg(-32)");
    EXPECT_EQ(mp::marker_name(0x8f), "FixMap(15)");
    EXPECT_EQ(mp::marker_name(0xd8), "FixExt16");
    EXPECT_EQ(mp::marker_name(0xdf), "Map32");
}

// ---- nesting, reservation, robustness ----

namespace {
// Gives n nested levels: n - 1 headers of one-element arrays and then the leaf, which is an empty
// array unless another byte is passed. n must be at least 1, as n - 1 would wrap around for 0.
Bytes nested_arrays(std::size_t n, std::uint8_t leaf = 0x90) {
    Bytes b(n - 1, 0x91);
    b.push_back(leaf);
    return b;
}
}  // namespace

TEST(MsgpackRead, NestingBudget) {
    // A key naming no field whose value nests arrays: the record takes one level itself.
    auto pos_with = [](const Bytes& value) {
        // A complete Pos followed by a third entry with the unknown key "z". The value is appended
        // as given, so what is tested is how skipping it counts levels.
        Bytes b = hex("83 a1 78 03 a1 79 05 a1 7a");
        b.insert(b.end(), value.begin(), value.end());
        return b;
    };
    // The record is one level and the value 1022, which makes 1023 open at once and is accepted.
    // One more reaches the default budget and fails.
    EXPECT_EQ(error_of<Pos>(pos_with(nested_arrays(1022))), "(no error)");
    EXPECT_EQ(error_of<Pos>(pos_with(nested_arrays(1023))), "depth limit exceeded");
    EXPECT_EQ(error_of<Pos>(pos_with(nested_arrays(1100))), "depth limit exceeded");
    EXPECT_EQ(error_of<Pos>(pos_with(nested_arrays(10))), "(no error)");
    // Arrays read into types: 1023 open at once read, 1024 fail.
    EXPECT_EQ(error_of<Cart>(hex("92 01 90")), "(no error)");
    Bytes carts;
    // Each round opens two arrays, the cart's own and that of its cargo. The limit is therefore
    // met around the 512th cart, long before the input runs out.
    for (int i = 0; i < 1023; ++i) {
        const Bytes level = hex("92 01 91");
        carts.insert(carts.end(), level.begin(), level.end());
    }
    EXPECT_EQ(error_of<Cart>(carts), "depth limit exceeded");
    // Extension values count too; enumeration maps do not unless asked.
    EXPECT_EQ(error_of<Pos>(pos_with(nested_arrays(1023, 0xd4))), "depth limit exceeded");
    // The leaf d4 starts an extension value but its content is missing. With 1022 levels the
    // budget suffices and the missing content is reported, which shows that the case before failed
    // on depth and not on the data.
    EXPECT_EQ(error_of<Pos>(pos_with(nested_arrays(1022, 0xd4))),
              "IO error while reading data: failed to fill whole buffer");
    Bytes states;
    for (int i = 0; i < 1000; ++i) {
        const Bytes level = hex("81 03");  // Wait(Some(...)) around the next
        states.insert(states.end(), level.begin(), level.end());
    }
    EXPECT_EQ(error_of<State>(states), "IO error while reading marker: failed to fill whole buffer");
    // One record and ten arrays are 11 levels. They pass with a budget of 12 and fail with 11, so
    // a budget of n allows n - 1 levels at once.
    EXPECT_EQ(error_of<Pos>(pos_with(nested_arrays(10)), {.depth = 12}), "(no error)");
    EXPECT_EQ(error_of<Pos>(pos_with(nested_arrays(10)), {.depth = 11}), "depth limit exceeded");
    // For Counted the variant map takes a level and the body's map another. Two levels need a
    // budget of 3. State leaves its variant map out of the count, so the same shape passes with 2.
    EXPECT_EQ(error_of<Counted>(hex("81 00 81 00 05"), {.depth = 2}), "depth limit exceeded");
    EXPECT_EQ(error_of<Counted>(hex("81 00 81 00 05"), {.depth = 3}), "(no error)");
    EXPECT_EQ(error_of<State>(hex("81 01 81 00 05"), {.depth = 2}), "(no error)");
}

TEST(MsgpackRead, DeclaredCountsDoNotReserveMemory) {
    // Lists nested in lists, each declaring 2^32 - 1 elements: the input backs none of them.
    Bytes b;
    for (int i = 0; i < 4; ++i) {
        const Bytes level = hex("dd ff ff ff ff");
        b.insert(b.end(), level.begin(), level.end());
    }
    using Deep = std::vector<std::vector<std::vector<std::vector<std::uint64_t>>>>;
    EXPECT_EQ(error_of<Deep>(b), "IO error while reading marker: failed to fill whole buffer");
    mp::Reader r(b);
    // The reader grants at most as many elements as the input has bytes, since an element takes at
    // least one. Here 20 bytes back a claim of 2^32 - 1.
    EXPECT_LE(r.reserve(0xffffffff, 8) * 8, b.size() * 8);
    EXPECT_EQ(r.reserve(0xffffffff, 8) * 8 + r.reserve(0xffffffff, 8) * 8 <= (std::size_t{1} << 20), true);
    // The allowance is shared: what one list holds, the next cannot take.
    Bytes big(4 << 20, 0);
    // Four MiB of input, so that the length of the input is no longer what limits the grant and
    // the shared allowance of 1 MiB is.
    mp::Reader r2(big);
    const std::size_t first = r2.reserve(0xffffffff, 1);
    EXPECT_EQ(first, std::size_t{1} << 20);
    EXPECT_EQ(r2.reserve(0xffffffff, 1), 0u);
    // Giving the elements back makes room again. The count and the element size must be those of
    // the grant, as their product is what was taken.
    r2.unreserve(first, 1);
    EXPECT_EQ(r2.reserve(10, 1), 10u);
}

TEST(MsgpackRead, EveryListElementCostsInput) {
    // Even a record without fields is a header byte, so a declared count of 133,000,000 ends at the input.
    EXPECT_EQ(error_of<std::vector<Hull>>(hex("dd 07 ed 6b 40 90 90")),
              "IO error while reading marker: failed to fill whole buffer");
    Bytes many = hex("dc 13 88");  // 5,000 elements, each an empty array
    // The elements are bytes 90, each an empty array and thereby a whole Hull, so 5000 records
    // need exactly 5000 bytes after the header.
    many.insert(many.end(), 5000, 0x90);
    auto read = mp::from_bytes<std::vector<Hull>>(many);
    ASSERT_TRUE(read) << read.error().to_string();
    EXPECT_EQ(read->size(), 5000u);
}

TEST(MsgpackRobustness, TruncationsAndByteFlipsFailCleanly) {
    const Script script{"name", {1, 2, 200}, {0.5, 1, 2}, Dir::West, 3};
    const State state = Fetch{3, -70000, {Pos{1, 2}, Pos{300, 70}}};
    // In the array form a shortened input could be mistaken for one that leaves off the defaulted
    // extra. It is not, because the header still announces five values, so each cut must fail in
    // this mode too.
    for (bool map : {true, false}) {
        const Bytes a = bytes_of(script, {.struct_map = map});
        const Bytes b = bytes_of(state, {.struct_map = map});
        qx::testkit::for_each_truncation(
            a, [](std::span<const std::uint8_t> cut) { EXPECT_FALSE(mp::from_bytes<Script>(cut)); });
        qx::testkit::for_each_truncation(
            b, [](std::span<const std::uint8_t> cut) { EXPECT_FALSE(mp::from_bytes<State>(cut)); });
        // A flipped bit may turn one valid value into another, so the result is not checked. If
        // the input reads, the value is written again.
        qx::testkit::for_each_byte_flip(a, [](std::span<const std::uint8_t> f) {
            auto r = mp::from_bytes<Script>(f);
            if (r) (void)mp::to_bytes(*r);
        });
        qx::testkit::for_each_byte_flip(b, [](std::span<const std::uint8_t> f) {
            auto r = mp::from_bytes<State>(f);
            if (r) (void)mp::to_bytes(*r);
        });
    }
    qx::testkit::TestRng rng(11);
    for (int i = 0; i < 3000; ++i) {
        // Arbitrary bytes, including none. The three types lead through recursion, variants and
        // fixed-size arrays, and the test asks only that each read returns.
        const auto junk = rng.bytes(rng.below(40));
        (void)mp::from_bytes<Cart>(junk);
        (void)mp::from_bytes<State>(junk);
        (void)mp::from_bytes<Script>(junk);
    }
}

// The command family: every variant is a struct variant, a body may come as a map, an array or a bin,
// and every other kind of value is refused with a type error naming what was found.
namespace {
struct ChangeTradeAmount {
    std::uint8_t player = 0;
    std::uint32_t building = 0;
    std::uint8_t good = 0;
    std::int8_t change = 0;
    bool operator==(const ChangeTradeAmount&) const = default;
    static constexpr auto describe() {
        return qx::codec::record("ChangeTradeAmount", field("player", &ChangeTradeAmount::player),
                                 field("building", &ChangeTradeAmount::building),
                                 field("good", &ChangeTradeAmount::good),
                                 field("change", &ChangeTradeAmount::change));
    }
};
struct SetWeaponAuto {
    std::uint8_t player = 0;
    bool on = false;
    bool operator==(const SetWeaponAuto&) const = default;
    // Both fields are required, and the second is a boolean. That makes it impossible to fill this
    // record from a bin, whose bytes count as integers.
    static constexpr auto describe() {
        return qx::codec::record("SetWeaponAuto", field("player", &SetWeaponAuto::player),
                                 field("on", &SetWeaponAuto::on));
    }
};
struct Command : std::variant<ChangeTradeAmount, SetWeaponAuto> {
    using variant::variant;
    static constexpr auto describe() {
        // Two of the options Counted uses, without map_takes_depth, so the variant map is left out
        // of the nesting budget.
        return qx::codec::enumeration("Command").count_error_expects_one().bad_utf8_name_is_utf8_error();
    }
};
}  // namespace

TEST(MsgpackRead, CommandBodyTypeErrors) {
    // The first member is only the body of the command. The loop puts the same map header and name
    // in front of it.
    struct Case {
        const char* body;
        const char* error;
    };
    // After the wrapper {"SetWeaponAuto": body}.
    const Case cases[] = {
        {"c3", "invalid type: boolean `true`, expected struct variant Command::SetWeaponAuto"},
        {"05", "invalid type: integer `5`, expected struct variant Command::SetWeaponAuto"},
        {"cf 00 00 00 00 00 00 00 05",
         "invalid type: integer `5`, expected struct variant Command::SetWeaponAuto"},
        {"ff", "invalid type: integer `-1`, expected struct variant Command::SetWeaponAuto"},
        {"cb 40 00 00 00 00 00 00 00",
         "invalid type: floating point `2.0`, expected struct variant Command::SetWeaponAuto"},
        {"ca 3d cc cc cd",
         "invalid type: floating point `0.10000000149011612`, expected struct variant "
         "Command::SetWeaponAuto"},
        {"cb 7f f8 00 00 00 00 00 00",
         "invalid type: floating point `NaN`, expected struct variant Command::SetWeaponAuto"},
        {"c0", "invalid type: unit value, expected struct variant Command::SetWeaponAuto"},
        {"d6 01 00 00 00 00", "invalid type: newtype struct, expected struct variant Command::SetWeaponAuto"},
        {"c8 00 10 07", "invalid type: newtype struct, expected struct variant Command::SetWeaponAuto"},
        {"a3 61 62 63", "invalid type: string \"abc\", expected struct variant Command::SetWeaponAuto"},
        {"a2 c3 28", "string found to be invalid utf8: invalid utf-8 sequence of 1 bytes from index 0"},
        {"c4 02 01 01",
         "invalid type: integer `1`, expected a boolean"},  // a bin body: its bytes are the fields
        {"c4 01 01", "invalid length 1, expected struct variant Command::SetWeaponAuto with 2 elements"},
        {"82 d0 01 c3 00 01", "invalid type: integer `1`, expected field identifier"},
        {"81 c0 c3", "invalid type: unit value, expected field identifier"},
        {"81 ca 3f 80 00 00 c3", "invalid type: floating point `1.0`, expected field identifier"},
        {"81 c7 00 05 c3", "invalid type: newtype struct, expected field identifier"},
        {"80", "missing field `player`"},
        {"93 01 c3 00", "array had incorrect length, expected 2"},
    };
    // A map of one entry whose key is the 13-byte string "SetWeaponAuto"; 0xad is the string
    // marker 0xa0 plus 13. The value is left for the loop to add.
    const Bytes wrapper = hex("81 ad 53 65 74 57 65 61 70 6f 6e 41 75 74 6f");
    for (const auto& c : cases) {
        Bytes b = wrapper;
        const Bytes body = hex(c.body);
        b.insert(b.end(), body.begin(), body.end());
        EXPECT_EQ(error_of<Command>(b), c.error) << c.body;
    }
    // A key as positive fixint 1 selects field 1 of ChangeTradeAmount; the same value as int 8 is refused.
    auto ok = mp::from_bytes<Command>(hex("81 00 84 00 02 01 cd 01 2c 02 07 03 ff"));
    ASSERT_TRUE(ok) << ok.error().to_string();
    // Index 0 selects ChangeTradeAmount and 84 announces four fields by index: 02 for player, cd
    // 01 2c = 300 for building, 07 for good, and ff = -1 for change.
    EXPECT_EQ(*ok, (Command{ChangeTradeAmount{2, 300, 7, -1}}));
    EXPECT_EQ(error_of<Command>(hex("81 00 81 d0 01 00")),
              "invalid type: integer `1`, expected field identifier");
    // The first three fields are valid zeros and the last is 128, one more than an i8 holds.
    EXPECT_EQ(error_of<Command>(hex("81 00 94 00 00 00 cc 80")), "invalid value: integer `128`, expected i8");
    EXPECT_EQ(error_of<Command>(hex("ad 53 65 74 57 65 61 70 6f 6e 41 75 74 6f")),
              "invalid type: unit variant, expected struct variant");
    // 1e is the index 30, while the two variants have 0 and 1. The index is checked before the nil
    // that follows is considered.
    EXPECT_EQ(error_of<Command>(hex("81 1e c0")),
              "invalid value: integer `30`, expected variant index 0 <= i < 2");
    EXPECT_EQ(error_of<Command>(hex("82 00 c0 01 c0")), "array had incorrect length, expected 1");
    EXPECT_EQ(error_of<std::vector<Command>>(hex("c4 01 05")),
              "invalid type: integer `5`, expected enum Command");
    EXPECT_EQ(error_of<Command>(hex("81 a4 68 6f 6c 64 c0")),
              "unknown variant `hold`, expected `ChangeTradeAmount` or `SetWeaponAuto`");
}

TEST(MsgpackRead, EnumerationWithoutVariantsAndFloat32Widening) {
    // An unknown name usually ends in a list of the known ones. With none to list the text says so
    // instead, both for a bare name and for one used as a key.
    EXPECT_EQ(error_of<Void>(hex("a1 78")), "unknown variant `x`, there are no variants");
    EXPECT_EQ(error_of<Void>(hex("81 a1 78 c0")), "unknown variant `x`, there are no variants");
    EXPECT_EQ(error_of<Void>(hex("00")), "invalid value: integer `0`, expected variant index 0 <= i < 0");
    // A float 32 is widened to f64 exactly, the sign of a NaN kept; integers convert to the nearest f64.
    EXPECT_EQ(mp::from_bytes<double>(hex("ca 3e 20 00 00")), 0.15625);
    const auto nan = mp::from_bytes<double>(hex("ca ff c0 00 00"));
    ASSERT_TRUE(nan);
    // A NaN compares unequal to everything, itself included, so the test asks for the class and
    // the sign separately instead of using EXPECT_EQ.
    EXPECT_TRUE(std::isnan(*nan));
    EXPECT_TRUE(std::signbit(*nan));
    const auto positive = mp::from_bytes<double>(hex("ca 7f c0 00 00"));
    ASSERT_TRUE(positive);
    EXPECT_TRUE(std::isnan(*positive) && !std::signbit(*positive));
    // The largest u64 lies between two doubles and is rounded up to 2^64. The smallest i64 in the
    // next check is a power of two and converts exactly.
    EXPECT_EQ(mp::from_bytes<double>(hex("cf ff ff ff ff ff ff ff ff")), 18446744073709551616.0);
    EXPECT_EQ(mp::from_bytes<double>(hex("d3 80 00 00 00 00 00 00 00")), -9223372036854775808.0);
}

// ---- a writer whose storage cannot grow past a cap ----

TEST(MsgpackWrite, OutputCapFailsLikeRunningOutOfMemory) {
    Script s;
    s.name = "a longer name than a short string holds, to take the copying path";
    // The value is 144, which needs a marker and a byte, so the cap falls both between elements
    // and inside them as it grows.
    s.source.assign(300, 0x90);
    s.dir = Dir::West;
    const Bytes whole = *mp::to_bytes(s);
    ASSERT_GT(whole.size(), 300u);
    // Starts at no room at all and ends one byte short of enough, so each possible place of the
    // refused write is covered, headers and strings included.
    for (std::size_t cap = 0; cap < whole.size(); ++cap) {
        Bytes out;
        mp::Writer w(out, {.max_capacity = cap});
        ASSERT_FALSE(mp::write_value(w, s)) << cap;
        EXPECT_EQ(w.error().kind, mp::Error::Kind::write);
        EXPECT_EQ(w.error().to_string(),
                  "invalid value write: error while writing multi-byte MessagePack value");
        // What was written stays, is the start of the whole, and nothing past the refused write follows.
        EXPECT_LE(out.size(), cap);
        EXPECT_EQ(to_hex(out), to_hex(Bytes(whole.begin(), whole.begin() + static_cast<long>(out.size()))));
        // After the first refusal the writer stays failed. A nil would take one byte and might
        // still fit under the cap, but writing it would leave a gap in the output. As each call
        // returns false, the || goes on to the next and all three are tried.
        EXPECT_FALSE(w.nil() || w.unsigned_integer(1 << 20) || w.string(s.name));
        EXPECT_LE(out.size(), cap);
    }
    // The exact size suffices, and the result does not depend on the cap.
    auto exact = mp::to_bytes(s, {.max_capacity = whole.size()});
    ASSERT_TRUE(exact);
    EXPECT_EQ(*exact, whole);
}

// ---- an enumeration whose identifier expects the list of its names ----

namespace {
struct Good {
    // The body is an optional, so a nil under "Ok" is a value in its own right, Good{} and not an
    // error.
    std::optional<std::uint32_t> value;
    bool operator==(const Good&) const = default;
    static constexpr auto describe() { return qx::codec::newtype("Ok", &Good::value); }
};
struct Bad {
    Pos at;
    bool operator==(const Bad&) const = default;
    static constexpr auto describe() { return qx::codec::newtype("Err", &Bad::at); }
};
struct Verdict : std::variant<Good, Bad> {
    using variant::variant;
    // The names in the texts are those given to describe(), so the tests speak of Result, Ok and
    // Err. With identifier_expects_names a bad identifier is reported against the list of names,
    // where the default says "variant identifier" or gives the range of indices.
    static constexpr auto describe() {
        return qx::codec::enumeration("Result")
            .count_error_expects_one()
            .bad_utf8_name_is_utf8_error()
            .identifier_expects_names();
    }
};
}  // namespace

TEST(MsgpackRead, IdentifierThatExpectsTheVariantNames) {
    EXPECT_EQ(mp::from_bytes<Verdict>(hex("81 a2 4f 6b 05")), Verdict{Good{5}});
    EXPECT_EQ(mp::from_bytes<Verdict>(hex("81 00 c0")), Verdict{Good{}});
    // The key is a bin with the three letters of Err, and the next check uses the index 1 in its
    // eight-byte form. Both select the second alternative.
    EXPECT_EQ(mp::from_bytes<Verdict>(hex("81 c4 03 45 72 72 92 01 02")), (Verdict{Bad{{1, 2}}}));
    EXPECT_EQ(mp::from_bytes<Verdict>(hex("81 cf 00 00 00 00 00 00 00 01 92 01 02")), (Verdict{Bad{{1, 2}}}));
    struct Case {
        const char* in;
        const char* error;
    };
    // A name that is not UTF-8 is treated by its kind: as a bin it is "byte array", as a str a
    // UTF-8 error. An index given as d0 00 is a type error and not an index, in line with the rule
    // for field keys. Once the identifier is accepted, later errors speak of the body, as with the
    // -1 for a u32.
    const Case cases[] = {
        {"81 02 c0", "invalid value: integer `2`, expected `Ok` or `Err`"},
        {"81 cf ff ff ff ff ff ff ff ff c0",
         "invalid value: integer `18446744073709551615`, expected `Ok` or `Err`"},
        {"81 a2 6f 6b c0", "unknown variant `ok`, expected `Ok` or `Err`"},
        {"81 c4 02 6f 6b c0", "unknown variant `ok`, expected `Ok` or `Err`"},
        {"81 c4 02 c3 28 c0", "invalid value: byte array, expected `Ok` or `Err`"},
        {"81 a2 c3 28 c0", "string found to be invalid utf8: invalid utf-8 sequence of 1 bytes from index 0"},
        {"81 ff c0", "invalid type: integer `-1`, expected `Ok` or `Err`"},
        {"81 d0 00 c0", "invalid type: integer `0`, expected `Ok` or `Err`"},
        {"81 c0 c0", "invalid type: unit value, expected `Ok` or `Err`"},
        {"81 c3 c0", "invalid type: boolean `true`, expected `Ok` or `Err`"},
        {"81 cb 3f f8 00 00 00 00 00 00 c0", "invalid type: floating point `1.5`, expected `Ok` or `Err`"},
        {"81 90 c0", "invalid type: sequence, expected `Ok` or `Err`"},
        {"81 80 c0", "invalid type: map, expected `Ok` or `Err`"},
        {"81 d4 00 00 c0", "invalid type: newtype struct, expected `Ok` or `Err`"},
        {"81 c1", "wrong msgpack marker Reserved"},
        {"80", "array had incorrect length, expected 1"},
        {"82 a2 4f 6b c0 a2 4f 6b c0", "array had incorrect length, expected 1"},
        {"a2 4f 6b", "invalid type: unit variant, expected newtype variant"},
        {"01", "invalid type: unit variant, expected newtype variant"},
        {"02", "invalid value: integer `2`, expected `Ok` or `Err`"},
        {"81 a2 4f 6b ff", "invalid value: integer `-1`, expected u32"},
        {"c4 01 00", "invalid type: integer `0`, expected enum Result"},
    };
    for (const auto& c : cases) {
        // A bin stands for the value only inside a sequence.
        const bool in_list = std::string_view(c.in).starts_with("c4 01");
        const std::string got =
            in_list ? error_of<std::vector<Verdict>>(hex(c.in)) : error_of<Verdict>(hex(c.in));
        EXPECT_EQ(got, c.error) << c.in;
    }
    // The identifier's array, map or ext still takes a unit of the nesting budget first.
    EXPECT_EQ(error_of<Verdict>(hex("81 90 c0"), {.depth = 1}), "depth limit exceeded");
    // Without the option the same inputs give the default texts.
    EXPECT_EQ(error_of<Counted>(hex("81 05 c0")),
              "invalid value: integer `5`, expected variant index 0 <= i < 2");
    EXPECT_EQ(error_of<Counted>(hex("81 c3 c0")),
              "invalid type: boolean `true`, expected variant identifier");
}

// ---- lists of numbers and booleans, which the writer and reader take in bulk ----

namespace {

// A std::deque goes through the element-by-element writer and reader: the bulk forms must match it.
template <class T>
void bulk_list_matches_elementwise(const std::vector<T>& values) {
    // Holds the same values in the container that goes through the other code path. Equal bytes
    // show that the bulk writer picks the same form for each element.
    const std::deque<T> one_by_one(values.begin(), values.end());
    const Bytes bulk = bytes_of(values);
    EXPECT_EQ(to_hex(bulk), to_hex(bytes_of(one_by_one))) << typeid(T).name();
    auto back = mp::from_bytes<std::vector<T>>(bulk);
    ASSERT_TRUE(back) << back.error().to_string();
    EXPECT_EQ(*back, values);
    // Behind a held marker (an optional's), and after other input.
    auto optional = mp::from_bytes<std::pair<std::uint8_t, std::optional<std::vector<T>>>>(
        bytes_of(std::pair<std::uint8_t, std::optional<std::vector<T>>>{7, values}));
    ASSERT_TRUE(optional) << optional.error().to_string();
    EXPECT_EQ(optional->second, values);
}

template <class T>
std::vector<T> boundary_values() {
    std::vector<T> out;
    // Values on both sides of each change of form, given as u64 and then filtered. For a u8 this
    // leaves 0, 1, 127, 128 and 255, so the cast below cannot lose bits. T has to be an unsigned
    // type for the comparison to work as meant.
    for (const std::uint64_t v :
         {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{127}, std::uint64_t{128}, std::uint64_t{255},
          std::uint64_t{256}, std::uint64_t{65535}, std::uint64_t{65536}, std::uint64_t{0xffffffff},
          std::uint64_t{1} << 32, std::numeric_limits<std::uint64_t>::max()}) {
        if (v <= std::numeric_limits<T>::max()) out.push_back(static_cast<T>(v));
    }
    return out;
}

// The same input read as a bulk list and one element at a time: the same value, or the same error.
template <class T>
void bulk_read_matches_elementwise(const Bytes& in) {
    // Both calls get identical bytes and differ in the container alone, which decides whether the
    // reader takes the bulk path.
    const auto bulk = mp::from_bytes<std::vector<T>>(in);
    const auto one_by_one = mp::from_bytes<std::deque<T>>(in);
    // Success must agree before the contents are compared. Otherwise one of the two would have no
    // value, or no error, to look at.
    ASSERT_EQ(bulk.has_value(), one_by_one.has_value()) << typeid(T).name() << ": " << to_hex(in);
    if (bulk) {
        EXPECT_EQ(*bulk, std::vector<T>(one_by_one->begin(), one_by_one->end())) << to_hex(in);
    } else {
        // Compares the error objects and not just the fact of failure, so the bulk path must stop
        // for the same reason.
        EXPECT_EQ(bulk.error(), one_by_one.error()) << typeid(T).name() << ": " << to_hex(in);
    }
}

}  // namespace

TEST(MsgpackLists, BulkWritesAreTheElementwiseBytes) {
    bulk_list_matches_elementwise(boundary_values<std::uint8_t>());
    bulk_list_matches_elementwise(boundary_values<std::uint16_t>());
    bulk_list_matches_elementwise(boundary_values<std::uint32_t>());
    bulk_list_matches_elementwise(boundary_values<std::uint64_t>());
    bulk_list_matches_elementwise(std::vector<bool>{true, false, false, true, true});
    bulk_list_matches_elementwise(std::vector<std::uint32_t>{});
    // A list of more than 65,535 elements has the 32-bit header.
    std::vector<std::uint16_t> long_list(70'000);
    // The product is cut to 16 bits and starts over after 65535, for example 9363 * 7 = 65541
    // becomes 5. That way one-, two- and three-byte forms alternate throughout the list.
    for (std::size_t i = 0; i < long_list.size(); ++i)
        long_list[i] = static_cast<std::uint16_t>(i * 7);
    bulk_list_matches_elementwise(long_list);
}

TEST(MsgpackLists, BulkReadsAcceptAndRefuseAsTheElementwiseReader) {
    // Many of these are meant to fail for some of the types: the first row is a valid list of u64
    // but stops a u8 reader at its fifth element, 256. The two readers only have to agree. The
    // last row is a bin, which has no markers for its elements at all.
    const char* inputs[] = {
        // every unsigned form, canonical or not, at the edges of each type
        "9a 00 7f cc 80 cc ff cd 01 00 cd ff ff ce 00 01 00 00 ce ff ff ff ff "
        "cf 00 00 00 01 00 00 00 00 cf ff ff ff ff ff ff ff ff",
        "94 cd 00 05 ce 00 00 00 06 cf 00 00 00 00 00 00 00 07 cc 08",
        // signed forms holding positive and negative values, floats, booleans and other types
        "95 d0 05 d1 00 80 d2 00 01 00 00 d3 00 00 00 00 00 00 00 09 e0", "92 01 ff", "92 01 d0 80",
        "92 01 ca 3f 80 00 00", "92 01 cb 3f f0 00 00 00 00 00 00", "93 c3 c2 c3", "92 c3 01", "92 01 c0",
        "92 01 a1 35", "92 01 c1", "92 01 90",
        // cut short inside an element, between elements, and a count the input does not hold
        "93 01 cd 01", "93 01 ce 00 00 00", "93 01 cf 00", "92 01 cc", "92 01", "dd 00 00 ff ff 01 02",
        "dc 00 03 c3 c2", "90", "c4 03 01 02 03"};
    for (const char* text : inputs) {
        const Bytes in = hex(text);
        bulk_read_matches_elementwise<std::uint8_t>(in);
        bulk_read_matches_elementwise<std::uint16_t>(in);
        bulk_read_matches_elementwise<std::uint32_t>(in);
        bulk_read_matches_elementwise<std::uint64_t>(in);
        bulk_read_matches_elementwise<bool>(in);
    }
    // Every cut of a valid list of mixed forms.
    const Bytes whole = bytes_of(boundary_values<std::uint64_t>());
    // Runs from no input to the complete list, both included. Reading it as u32 adds a second
    // reason to fail, since the last two values do not fit.
    for (std::size_t n = 0; n <= whole.size(); ++n) {
        const Bytes cut(whole.begin(), whole.begin() + static_cast<long>(n));
        bulk_read_matches_elementwise<std::uint32_t>(cut);
        bulk_read_matches_elementwise<std::uint64_t>(cut);
    }
}

TEST(MsgpackLists, BulkWritesUnderAnOutputCapKeepWhatFitted) {
    // The elements take 1, 3, 5, 1, 5 and 1 bytes, which with the header makes 17. As the cap
    // grows the refused write moves through forms of different width.
    const std::vector<std::uint32_t> values{1, 300, 70'000, 5, 0xffffffff, 2};
    const std::deque<std::uint32_t> one_by_one(values.begin(), values.end());
    const Bytes whole = bytes_of(values);
    for (std::size_t cap = 0; cap <= whole.size(); ++cap) {
        Bytes bulk_out, elementwise_out;
        mp::Writer bulk(bulk_out, {.max_capacity = cap});
        mp::Writer elementwise(elementwise_out, {.max_capacity = cap});
        // Compares the two return values first. Together with the bytes written and the failed
        // state this requires the bulk writer to stop at the very element where the other one
        // stops, without leaving out one that would have fitted.
        EXPECT_EQ(mp::write_value(bulk, values), mp::write_value(elementwise, one_by_one)) << cap;
        EXPECT_EQ(to_hex(bulk_out), to_hex(elementwise_out)) << cap;
        EXPECT_EQ(bulk.failed(), elementwise.failed()) << cap;
    }
}

TEST(MsgpackLists, LongByteListsReadAsTheElementwiseReader) {
    // Long enough for the reader's blocks of 64 input bytes: values at random (half of them with a marker),
    // 204 in a row (its marker is its value's byte too), small values only, and each with one other form
    // put in at the edges of a block.
    std::vector<std::vector<std::uint8_t>> lists(3);
    // A small generator written out here, so the lists are the same in each run. Unsigned
    // arithmetic wraps at 2^32, which the recurrence relies on, and the top byte is taken because
    // the low bits of such a sequence repeat quickly.
    std::uint32_t x = 5;
    for (int i = 0; i < 700; ++i) {
        x = x * 1'103'515'245u + 12'345u;
        lists[0].push_back(static_cast<std::uint8_t>(x >> 24));
        // Forty of each fifty values are 204, written as cc cc. Looking at a single byte cannot
        // tell a marker from a value there; the reader has to know where the element began.
        lists[1].push_back(i % 50 < 40 ? std::uint8_t{0xcc} : static_cast<std::uint8_t>(x >> 24));
        lists[2].push_back(static_cast<std::uint8_t>((x >> 24) & 0x7f));
    }
    // Unsigned, signed and wide forms of values that fit, and then four that must stop the reader:
    // -1, nil, a string and 256.
    const char* others[] = {"cd 00 07", "d0 05",   "cf 00 00 00 00 00 00 00 09", "ff", "c0",
                            "a1 35",    "cd 01 00"};
    for (const auto& list : lists) {
        const Bytes whole = bytes_of(list);
        bulk_read_matches_elementwise<std::uint8_t>(whole);
        // Followed by another list: the first ends at its count.
        const auto two = mp::from_bytes<std::pair<std::vector<std::uint8_t>, std::vector<std::uint8_t>>>(
            bytes_of(std::pair{list, list}));
        ASSERT_TRUE(two) << two.error().to_string();
        EXPECT_EQ(two->first, list);
        EXPECT_EQ(two->second, list);
        for (const std::size_t at : {0, 1, 62, 63, 64, 65, 100, 127, 128, 129, 690}) {
            // Another form spliced in `at` bytes into the elements, in place of one or two bytes.
            const std::size_t start = 3 + at;  // after the array's 16-bit header
            // Where the byte is a marker its value goes too, so that the rest still starts on an
            // element. In the mixed lists the position can also fall on a value byte; the input is
            // then shifted, and the two readers must still agree on the result.
            const std::size_t width = whole[start] == 0xcc ? 2 : 1;
            for (const char* other : others) {
                Bytes changed(whole.begin(), whole.begin() + static_cast<long>(start));
                const Bytes form = hex(other);
                changed.insert(changed.end(), form.begin(), form.end());
                changed.insert(changed.end(), whole.begin() + static_cast<long>(start + width), whole.end());
                bulk_read_matches_elementwise<std::uint8_t>(changed);
            }
        }
        // With the three header bytes these cuts fall on either side of the first block's end at
        // 64 element bytes and of the second's at 128, as well as within the second block.
        for (std::size_t cut = 60; cut < 200; ++cut)
            bulk_read_matches_elementwise<std::uint8_t>(
                Bytes(whole.begin(), whole.begin() + static_cast<long>(cut)));
    }
}

// Lists held together may not pass ReaderOptions::list_bytes: each counts its declared length times its
// element's size as soon as the length is read, nested ones too, arrays and bins alike.
TEST(MsgpackRead, ListBytesBoundWhatAllListsHoldTogether) {
    using List32 = std::vector<std::uint32_t>;
    const Bytes three = {0x93, 0x01, 0x02, 0x03};                     // 12 bytes as u32
    const Bytes declared = {0xdd, 0x10, 0x00, 0x00, 0x00, 0x01};      // 2^28 declared, one there
    const Bytes nested = {0x92, 0x92, 0x01, 0x02, 0x92, 0x03, 0x04};  // 2 inner lists + 4 elements
    const Bytes bin = {0xc4, 0x03, 0x01, 0x02, 0x03};
    struct Case {
        // The last two members are neighbouring budgets for most rows: the smallest that holds the
        // lists, and one byte less.
        const char* name;
        std::function<std::string(mp::ReaderOptions)> read;
        std::size_t fits, refused;
    };
    // Three u32 take 12 bytes, whether they come from an array or from three bytes of a bin. The
    // declared list claims 2^28 elements of 4 bytes, which is 2^30. For the nested one the outer
    // list holds two vector objects, and the inner ones add four elements of 4 bytes, hence the
    // 16.
    const Case cases[] = {
        {"array", [&](auto o) { return error_of<List32>(three, o); }, 12, 11},
        {"declared far past the bytes", [&](auto o) { return error_of<List32>(declared, o); }, SIZE_MAX,
         (1u << 30) - 1},
        {"nested", [&](auto o) { return error_of<std::vector<List32>>(nested, o); }, 2 * sizeof(List32) + 16,
         2 * sizeof(List32) + 15},
        {"bin as u32", [&](auto o) { return error_of<List32>(bin, o); }, 12, 11},
    };
    for (const Case& c : cases) {
        const std::string fits = c.read(mp::ReaderOptions{.list_bytes = c.fits});
        // Looks for the budget's message instead of asking for success, because the list that
        // declares 2^28 elements still fails for lack of input when the budget allows it.
        EXPECT_EQ(fits.find("too large"), std::string::npos) << c.name << ": " << fits;
        EXPECT_TRUE(c.read(mp::ReaderOptions{.list_bytes = c.refused}).starts_with("too large: a list of"))
            << c.name << ": " << c.read(mp::ReaderOptions{.list_bytes = c.refused});
    }
}

// Records that allocate when made: a queue takes its map and first block before any cell is read into it.
struct Trail {
    std::uint8_t kind = 0;
    // Even an empty deque may own memory, depending on the library, which is what the budget has
    // to take into account beyond sizeof(Trail).
    std::deque<Pos> cells;
    bool operator==(const Trail&) const = default;
    static constexpr auto describe() {
        return qx::codec::record("Trail", field("kind", &Trail::kind), field("cells", &Trail::cells));
    }
};
struct Convoy {
    std::array<Trail, 2> trails{};
    std::pair<std::deque<std::uint8_t>, std::uint8_t> spare{};
    // A vector allocates nothing until it gets an element, so this member adds only its own size
    // to the sum below.
    std::vector<Trail> later;  // empty when made
    bool operator==(const Convoy&) const = default;
    static constexpr auto describe() {
        return qx::codec::record("Convoy", field("trails", &Convoy::trails), field("spare", &Convoy::spare),
                                 field("later", &Convoy::later));
    }
};

// A list's elements count what making them allocates, also inside records, arrays and pairs: a list of
// empty records that each take a queue's block is refused where counting their size alone lets it through.
TEST(MsgpackRead, ListBytesCountWhatMakingAnElementAllocates) {
    // The elements are default-made and hold no cells, so whatever is counted beyond their size
    // comes from making them.
    const Bytes trails = bytes_of(std::vector<Trail>(3));
    const Bytes convoys = bytes_of(std::vector<Convoy>(2));
    struct Case {
        const char* name;
        std::function<std::string(mp::ReaderOptions)> read;
        std::size_t held;  // what the list holds once read
        std::size_t size;  // its elements' size alone
    };
    // What the codec counts for making one deque. Taking the constant from the codec keeps the
    // sums right for a library whose deque needs another amount.
    const std::size_t block = qx::codec::DEQUE_MADE_BYTES;
    // A Trail has one deque. A Convoy has three, two in its array of trails and one in the pair,
    // so each of its elements adds three blocks.
    const Case cases[] = {
        {"records with a queue", [&](auto o) { return error_of<std::vector<Trail>>(trails, o); },
         3 * (sizeof(Trail) + block), 3 * sizeof(Trail)},
        {"queues in an array and a pair", [&](auto o) { return error_of<std::vector<Convoy>>(convoys, o); },
         2 * (sizeof(Convoy) + 3 * block), 2 * sizeof(Convoy)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.read(mp::ReaderOptions{.list_bytes = c.held}), "(no error)");
        // One byte less must be refused, which proves that the figure above is exact and not just
        // large enough. The size alone, checked last, is the sum that leaves the deques out.
        const std::string short_by_one = c.read(mp::ReaderOptions{.list_bytes = c.held - 1});
        EXPECT_TRUE(short_by_one.starts_with("too large: a list of")) << short_by_one;
        EXPECT_TRUE(c.read(mp::ReaderOptions{.list_bytes = c.size}).starts_with("too large: a list of"));
    }
}

// Under a list budget a list reserves its whole length at once, as far as the input holds it: the budget
// counted those bytes, and growing by doubling would hold up to three times as many. Without a budget the
// shared allowance still bounds what a declared length reserves.
TEST(MsgpackRead, UnderAListBudgetAListReservesItsLengthOnce) {
    const std::size_t n = 300'000;  // 2.4 MB of u64, past the 1 MiB allowance
    // A 32-bit header with 0x000493e0 = 300000 as its count. The elements added next are zero
    // bytes, each a complete integer, so the input really holds the full number.
    Bytes zeros = {0xdd, 0x00, 0x04, 0x93, 0xe0};
    zeros.resize(zeros.size() + n, 0x00);
    const auto budgeted =
        mp::from_bytes<std::vector<std::uint64_t>>(zeros, mp::ReaderOptions{.list_bytes = 8 * n});
    ASSERT_TRUE(budgeted) << budgeted.error().to_string();
    EXPECT_EQ(budgeted->size(), n);
    // Equal capacity and size show that the list was reserved once at its final length. Growing in
    // steps would normally end at a larger capacity.
    EXPECT_EQ(budgeted->capacity(), n);
    // The same for records, which take several input bytes each and whose budget is measured by
    // sizeof(Pos).
    const auto records = mp::from_bytes<std::vector<Pos>>(bytes_of(std::vector<Pos>(n)),
                                                          mp::ReaderOptions{.list_bytes = sizeof(Pos) * n});
    ASSERT_TRUE(records) << records.error().to_string();
    EXPECT_EQ(records->capacity(), n);
}

// Strings count their heap bytes against the budget as lists count theirs: names of 16,000 bytes in a list
// of names are refused once they pass it, where counting each as a string's own size let them through.
TEST(MsgpackRead, StringsCountTheirBytesAgainstTheBudget) {
    const std::string name(16'000, 'a');
    const Bytes names = bytes_of(std::vector<std::string>(4, name));
    // Three letters fit inside the string object itself, so these strings take no memory of their
    // own and only the list counts.
    const Bytes short_names = bytes_of(std::vector<std::string>(4, "abc"));
    const std::size_t list = 4 * sizeof(std::string);
    // The codec's own figure for the memory of one long string. The assertion after it makes sure
    // that it is more than the bare 16000 bytes.
    const std::size_t one = qx::codec::Budget::string_bytes(name.size());
    ASSERT_GT(one, name.size());
    struct Case {
        const char* name;
        const Bytes& bytes;
        std::size_t held;  // what the strings and their list hold once read
    };
    const Case cases[] = {
        {"long strings", names, list + 4 * one},
        {"strings within themselves", short_names, list},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Passing a Budget object and not just a limit allows the test to ask afterwards how much
        // was charged, which must be the whole sum.
        qx::codec::Budget budget(c.held);
        EXPECT_EQ(error_of<std::vector<std::string>>(c.bytes, {.budget = &budget}), "(no error)");
        EXPECT_EQ(budget.charged(), c.held);
        // For the short strings one byte less would already refuse the list, with another message.
        // The check below is about a string that passes the limit, here the last of the four.
        if (c.held == list) continue;
        const std::string short_by_one =
            error_of<std::vector<std::string>>(c.bytes, {.list_bytes = c.held - 1});
        EXPECT_TRUE(short_by_one.starts_with("too large: a string of 16000 bytes passes the"))
            << short_by_one;
    }
}

// One budget shared by several readers holds them together: what the first read holds counts against the
// second.
TEST(MsgpackRead, ABudgetSharedByReadersHoldsThemTogether) {
    const Bytes a = bytes_of(std::vector<std::uint32_t>(100, 7));
    // One read of 100 elements of 4 bytes takes 400 bytes, so 700 is enough for one but not for
    // two. The second is refused against the 300 that are left.
    qx::codec::Budget budget(700);
    EXPECT_EQ(error_of<std::vector<std::uint32_t>>(a, {.budget = &budget}), "(no error)");
    EXPECT_EQ(budget.charged(), 400u);
    const std::string second = error_of<std::vector<std::uint32_t>>(a, {.budget = &budget});
    EXPECT_TRUE(second.starts_with("too large: a list of 100 elements of 4 bytes passes the 300 bytes left"))
        << second;
}

// Lists whose length the program keeps to a bound declared with the field: one far past it is refused as
// soon as its length is read (before its elements, which need not even be there), one a little past it read
// for the load checks to name; a list that keeps its first elements reads the rest past; a list of cells is
// held to the reader's cell count. Arrays and bins alike.
struct Keeper {
    std::vector<std::uint8_t> few;
    std::vector<std::vector<std::uint8_t>> first;
    std::optional<std::vector<std::uint16_t>> layer;
    bool operator==(const Keeper&) const = default;
    // The bounds belong to the fields and not to their types: few is expected to hold at most 3,
    // first keeps 2 and reads past the rest, and layer is measured by the cell count in the
    // reader's options.
    static constexpr auto describe() {
        return qx::codec::record("Keeper", field("few", &Keeper::few).at_most(3),
                                 field("first", &Keeper::first).keeps_first(2),
                                 field("layer", &Keeper::layer).cells());
    }
};

TEST(MsgpackRead, DeclaredBoundsHoldListsAtTheirLength) {
    // {few: .., first: .., layer: ..} with the three values given.
    const auto keeper = [](Bytes few, Bytes first, Bytes layer) {
        // 0x83 announces three entries and a3 a key of three letters. The parts are appended as
        // they are, so each argument must be one complete value for the map to stay valid.
        Bytes out = {0x83, 0xa3, 'f', 'e', 'w'};
        out.insert(out.end(), few.begin(), few.end());
        // The literal is split after \xa5 because the f of "first" is a hex digit and would be
        // taken into the escape.
        for (const char c : std::string_view("\xa5"
                                             "first"))
            out.push_back(static_cast<std::uint8_t>(c));
        out.insert(out.end(), first.begin(), first.end());
        for (const char c : std::string_view("\xa5"
                                             "layer"))
            out.push_back(static_cast<std::uint8_t>(c));
        out.insert(out.end(), layer.begin(), layer.end());
        return out;
    };
    // An empty array, for the fields a row is not about.
    const Bytes none = {0x90};
    const Bytes million = {0xdd, 0x00, 0x0f, 0x42, 0x40, 0x01};  // 1,000,000 stated, one there
    struct Case {
        const char* name;
        Bytes bytes;
        const char* error;  // empty: read
        // Has a default so that rows which expect an error can leave it out.
        Keeper read{};
    };
    // A bin with a 16-bit length, 0x2000 = 8192. Unlike the list of a million its bytes are all
    // there, so the refusal cannot come from missing input.
    Bytes bin_far = {0xc5, 0x20, 0x00};  // 8192 bytes
    bin_far.resize(bin_far.size() + 8192, 1);
    // Four values for a bound of 3 and five cells for a map of 4 are still read in full, as the
    // bounds refuse only lists far beyond them. With keeps_first(2) the third and fourth inner
    // lists are dropped, one an array and one a bin, and layer after them is still found, so they
    // were passed over completely.
    const Case cases[] = {
        {"within",
         keeper({0x93, 1, 2, 3}, {0x91, 0x91, 9}, {0x92, 5, 6}),
         "",
         {{1, 2, 3}, {{9}}, std::vector<std::uint16_t>{5, 6}}},
        {"a little past, read for the load checks",
         keeper({0x94, 1, 2, 3, 4}, none, none),
         "",
         {{1, 2, 3, 4}, {}, std::vector<std::uint16_t>{}}},
        {"a million stated", keeper(million, none, none),
         "too large: a list of 1000000 elements where at most 3 are kept"},
        {"a bin far past", keeper(bin_far, none, none),
         "too large: a list of 8192 elements where at most 3 are kept"},
        {"first kept, rest read past",
         keeper(none, {0x94, 0x91, 1, 0x91, 2, 0x92, 3, 3, 0xc4, 1, 4}, none),
         "",
         {{}, {{1}, {2}}, std::vector<std::uint16_t>{}}},
        {"cells a little past the map",
         keeper(none, none, {0x95, 1, 2, 3, 4, 5}),
         "",
         {{}, {}, std::vector<std::uint16_t>{1, 2, 3, 4, 5}}},
        {"cells stated far past the map", keeper(none, none, million),
         "too large: a list of 1000000 elements for a map of 4 cells"},
        {"no cells", keeper(none, none, {0xc0}), "", {{}, {}, std::nullopt}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qx::codec::Budget budget;
        // The cell count of 4 is what layer is held to. The budget has no limit given here and
        // serves to show how much was charged.
        auto r = mp::from_bytes<Keeper>(c.bytes, {.budget = &budget, .cells = 4});
        if (*c.error) {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().to_string(), c.error);
            // Refused at the length: nothing of the list was held.
            EXPECT_LT(budget.charged(), 64u);
        } else {
            ASSERT_TRUE(r) << r.error().to_string();
            EXPECT_EQ(*r, c.read);
        }
    }
    // The same declaration, read back by the load checks' walk.
    std::vector<std::pair<std::string, std::size_t>> seen;
    // Three lists in first, more than the two it keeps when read, so the walk must report the
    // length as it is. An absent layer counts as 0.
    const Keeper k{{1}, {{}, {}, {}}, std::nullopt};
    qx::codec::for_each_bound(std::vector<Keeper>{k},
                              [&](std::string_view name, std::size_t n, qx::codec::Bound) {
                                  seen.emplace_back(name, n);
                                  return true;
                              });
    // The fields come in declared order, each with its name and length, from the one Keeper inside
    // the vector.
    EXPECT_EQ(seen,
              (std::vector<std::pair<std::string, std::size_t>>{{"few", 1}, {"first", 3}, {"layer", 0}}));
}

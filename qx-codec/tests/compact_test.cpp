/*
 * Feeds hand-written byte strings to the compact reader and compares the values or errors that
 * come back. The describe() declarations below give each sample type its layout,
 * compact::from_bytes reads by them, and error_of and kind_of turn a failed read into a text or a
 * kind that can be compared. Some tests drive compact::Reader directly to watch how it reserves
 * memory and where it stops, others pass Options to tighten its limits. The test kit's writer is
 * then checked against the same byte forms, and random values are written and read back to tie the
 * two directions together.
 */
#include "qx/codec/compact.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "qx/testkit/compact_writer.hpp"
#include "qx/testkit/fixtures.hpp"
#include "qx/testkit/random_value.hpp"

namespace compact = qx::codec::compact;
using qx::codec::field;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Two varints with x first and no field names in the bytes, so the order of the fields in
// describe() is the layout. A Pos takes two to six bytes: 128 and 5 are 0x80 0x01 0x05.
struct Pos {
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    bool operator==(const Pos&) const = default;
    static constexpr auto describe() {
        return qx::codec::record("Pos", field("x", &Pos::x), field("y", &Pos::y));
    }
};

// The order of the enumerators is the wire index, 0 for East up to 5 for NorthEast; moving one
// changes what the bytes below mean.
enum class Dir { East, SouthEast, SouthWest, West, NorthWest, NorthEast };
// An enum can't have a member describe(), so a free function tagged with std::type_identity is
// found through the enum's namespace instead.
constexpr auto describe(std::type_identity<Dir>) {
    return qx::codec::names<Dir>("Dir", "East", "SouthEast", "SouthWest", "West", "NorthWest", "NorthEast");
}

// A unit has no payload: as a Job it is the index byte 0x00 and nothing more.
struct Idle {
    bool operator==(const Idle&) const = default;
    static constexpr auto describe() { return qx::codec::unit("Idle"); }
};
// A newtype adds no bytes of its own. After the Job index comes the option's 0 or 1 at once, then
// the position if there is one.
struct Walk {
    std::optional<Pos> to;
    bool operator==(const Walk&) const = default;
    static constexpr auto describe() { return qx::codec::newtype("Walk", &Walk::to); }
};
// Puts both integer forms side by side: good is one raw byte, amount a zigzag varint, so 0x07 0x03
// reads as 7 and -2.
struct Carry {
    std::uint8_t good = 0;
    std::int32_t amount = 0;
    bool operator==(const Carry&) const = default;
    static constexpr auto describe() {
        return qx::codec::record("Carry", field("good", &Carry::good), field("amount", &Carry::amount));
    }
};
// The order of the alternatives gives the index in the bytes: 0 Idle, 1 Walk, 2 Carry. An index of
// 3 or more is an error.
struct Job : std::variant<Idle, Walk, Carry> {
    using variant::variant;
    static constexpr auto describe() { return qx::codec::enumeration("Job"); }
};

// Mixes the kinds of length: the string, the byte list and both levels of events carry a count,
// while vars has its length from the type and so has none in the bytes.
struct Script {
    std::string name;
    std::vector<std::uint8_t> source;
    std::array<double, 2> vars{};
    std::vector<std::vector<std::uint8_t>> events;
    bool operator==(const Script&) const = default;
    static constexpr auto describe() {
        return qx::codec::record("Script", field("name", &Script::name), field("source", &Script::source),
                                 field("vars", &Script::vars), field("events", &Script::events));
    }
};

// Contains a list of itself, so nesting depth is set by the input alone; two bytes, a kind and a
// count of 1, open one more level.
struct Cart {
    std::uint8_t kind = 0;
    std::vector<Cart> cargo;
    bool operator==(const Cart&) const = default;
    static constexpr auto describe() {
        return qx::codec::record("Cart", field("kind", &Cart::kind), field("cargo", &Cart::cargo));
    }
};

// A record whose fields are still to come: it takes no input.
struct Hull {
    bool operator==(const Hull&) const = default;
    static constexpr auto describe() { return qx::codec::record("Hull"); }
};
// A fleet of many hulls costs no more bytes than its owner and the count, since a Hull reads
// nothing. The end of the input therefore can't stop the list, and a separate allowance has to.
struct Fleet {
    std::uint8_t owner = 0;
    std::vector<Hull> hulls;
    bool operator==(const Fleet&) const = default;
    static constexpr auto describe() {
        return qx::codec::record("Fleet", field("owner", &Fleet::owner), field("hulls", &Fleet::hulls));
    }
};

// Gives the error text of a read, or a marker text when it succeeds, so that a comparison with an
// expected message fails readably and never touches error() on a good result.
template <class T>
std::string error_of(const Bytes& b) {
    auto r = compact::from_bytes<T>(b);
    if (r) return "(no error)";
    return r.error().to_string();
}

// Empty when the read succeeds, so an unexpected success differs from every error kind it is
// compared with.
template <class T>
std::optional<compact::Error::Kind> kind_of(const Bytes& b) {
    auto r = compact::from_bytes<T>(b);
    if (r) return std::nullopt;
    return r.error().kind;
}

}  // namespace

TEST(Compact, Varints) {
    struct Case {
        Bytes bytes;
        std::uint64_t value;
    };
    // Each byte gives seven bits, lowest first, and its top bit says that more follow: 0x80 0x80
    // 0x03 is 3 << 14 = 49152. The pair 0x80 0x00 is an overlong zero and is accepted.
    const Case u16s[] = {{{0x00}, 0},         {{0x80, 0x00}, 0},           {{0x7f}, 127},
                         {{0x80, 0x01}, 128}, {{0x80, 0x80, 0x03}, 49152}, {{0xff, 0xff, 0x03}, 65535}};
    for (const auto& c : u16s)
        EXPECT_EQ(compact::from_bytes<std::uint16_t>(c.bytes), c.value);
    EXPECT_EQ(compact::from_bytes<std::uint32_t>(Bytes{0xff, 0xff, 0xff, 0xff, 0x0f}), 0xffffffffu);
    EXPECT_EQ(
        compact::from_bytes<std::uint64_t>(Bytes{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01}),
        0xffffffffffffffffu);
    // Signed integers wider than a byte are zigzag coded, even numbers for zero and up, odd ones
    // for negatives: 3 becomes -(3 + 1) / 2 = -2.
    EXPECT_EQ(compact::from_bytes<std::int32_t>(Bytes{0x03}), -2);
    EXPECT_EQ(compact::from_bytes<std::int32_t>(Bytes{0xff, 0xff, 0xff, 0xff, 0x0f}), -2147483647 - 1);
    EXPECT_EQ(compact::from_bytes<std::int32_t>(Bytes{0xfe, 0xff, 0xff, 0xff, 0x0f}), 2147483647);
    const std::int16_t zigzag[] = {0, -1, 1, -2, 2};
    for (std::uint8_t b = 0; b < 5; ++b)
        EXPECT_EQ(compact::from_bytes<std::int16_t>(Bytes{b}), zigzag[b]);
    EXPECT_EQ(
        compact::from_bytes<std::int64_t>(Bytes{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01}),
        INT64_MIN);
    // One-byte integers are raw, neither varint nor zigzag. As a varint 0xff would ask for another
    // byte.
    EXPECT_EQ(compact::from_bytes<std::int8_t>(Bytes{0xff}), -1);
    EXPECT_EQ(compact::from_bytes<std::uint8_t>(Bytes{0xff}), 255);
    // Eight bytes with the lowest first, no count and no varint: 0x3ff0000000000000 is 1.0.
    EXPECT_EQ(compact::from_bytes<double>(Bytes{0, 0, 0, 0, 0, 0, 0xf0, 0x3f}), 1.0);
}

TEST(Compact, ErrorKinds) {
    const std::string varint = "Found a varint that didn't terminate.";
    // Three bytes carry 21 bits, so the last one may add only two to a u16: 4 << 14 = 65536 is one
    // too large. It is refused, not cut down to 0.
    EXPECT_TRUE(error_of<std::uint16_t>({0x80, 0x80, 0x04}).starts_with(varint));
    // The value bits would fit here, but the third byte still announces a fourth, which a u16 may
    // not have.
    EXPECT_TRUE(error_of<std::uint16_t>({0x80, 0x80, 0x83}).starts_with(varint));
    // The fifth byte is shifted by 28, so 0x10 would set bit 32. For the u64 below, the tenth byte
    // is shifted by 63 and can only be 0 or 1.
    EXPECT_TRUE(error_of<std::uint32_t>({0xff, 0xff, 0xff, 0xff, 0x10}).starts_with(varint));
    EXPECT_TRUE(error_of<std::uint64_t>({0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x02})
                    .starts_with(varint));
    EXPECT_EQ(compact::from_bytes<std::uint16_t>(Bytes{0x80, 0x80, 0x04}).error().kind,
              compact::Error::Kind::bad_varint);
    // A varint cut off by the end of the input is an end-of-input error, kept apart from one that
    // is too long or too large.
    EXPECT_EQ(error_of<std::uint16_t>({0x80}), "Hit the end of buffer, expected more data");
    EXPECT_EQ(error_of<bool>({2}), "Found a bool that wasn't 0 or 1");
    EXPECT_EQ(error_of<std::optional<bool>>({2}), "Found an Option discriminant that wasn't 0 or 1");
    // The length 2 is fine, but 0xc3 opens a two-byte character and 0x28 can't continue it.
    EXPECT_EQ(error_of<std::string>({2, 0xc3, 0x28}), "Tried to parse invalid utf-8");
    EXPECT_EQ(error_of<std::string>({5, 'a'}), "Hit the end of buffer, expected more data");
    EXPECT_EQ(error_of<double>({1, 2, 3}), "Hit the end of buffer, expected more data");
    // The varint itself is valid; 6 is just past the last of six directions. The Job below fails
    // in the same way with 3.
    EXPECT_EQ(compact::from_bytes<Dir>(Bytes{0x06}).error().kind, compact::Error::Kind::generic);
    EXPECT_EQ(compact::from_bytes<Job>(Bytes{0x03}).error().kind, compact::Error::Kind::generic);
    EXPECT_EQ(error_of<Dir>({}), "Hit the end of buffer, expected more data");
}

TEST(Compact, RecordsEnumerationsAndLists) {
    EXPECT_EQ(compact::from_bytes<Pos>(Bytes{0x80, 0x01, 0x05}), (Pos{128, 5}));
    // An error in the first field ends the record, and its text comes out unchanged.
    EXPECT_TRUE(error_of<Pos>({0x80, 0x80, 0x04}).starts_with("Found a varint"));
    EXPECT_EQ(compact::from_bytes<Dir>(Bytes{0x05}), Dir::NorthEast);
    EXPECT_EQ(compact::from_bytes<std::optional<Dir>>(Bytes{0x01, 0x03}).value(),
              std::optional<Dir>(Dir::West));
    EXPECT_EQ(compact::from_bytes<std::optional<Pos>>(Bytes{0x00}).value(), std::optional<Pos>{});
    EXPECT_EQ(compact::from_bytes<Job>(Bytes{0x00}), Job{Idle{}});
    // Read in turn: index 1 for Walk, 1 for a present option, then x = 2 and y = 3.
    EXPECT_EQ(compact::from_bytes<Job>(Bytes{0x01, 0x01, 0x02, 0x03}), (Job{Walk{Pos{2, 3}}}));
    EXPECT_EQ(compact::from_bytes<Job>(Bytes{0x02, 0x07, 0x03}), (Job{Carry{7, -2}}));
    EXPECT_EQ(compact::from_bytes<std::vector<Pos>>(Bytes{0x02, 0x01, 0x02, 0x03, 0x04}),
              (std::vector<Pos>{{1, 2}, {3, 4}}));
    EXPECT_EQ((compact::from_bytes<std::pair<std::uint8_t, Pos>>(Bytes{0x09, 0x01, 0x02})),
              (std::pair<std::uint8_t, Pos>{9, Pos{1, 2}}));
    // A list of bool takes one whole byte for each element; the bits aren't packed.
    EXPECT_EQ(compact::from_bytes<std::vector<bool>>(Bytes{0x02, 0x01, 0x00}),
              (std::vector<bool>{true, false}));
    // A length of 2 and "hi", three source bytes, sixteen bytes for the two doubles without a
    // count, then two events: one byte 0x07, and an empty one.
    const Bytes script = {0x02, 'h', 'i', 0x03, 0x01, 0xff, 0x80, 0, 0, 0,    0,    0,    0,   0xf0,
                          0x3f, 0,   0,   0,    0,    0,    0,    0, 0, 0x02, 0x01, 0x07, 0x00};
    auto s = compact::from_bytes<Script>(script);
    ASSERT_TRUE(s) << s.error().to_string();
    EXPECT_EQ(*s, (Script{"hi", {0x01, 0xff, 0x80}, {1.0, 0.0}, {{0x07}, {}}}));
}

TEST(Compact, PositionAndDirectionForms) {
    // Sequences and deques of cells front first, sets keep a member met twice once, options and lists of
    // directions by index.
    EXPECT_EQ(compact::from_bytes<std::deque<Pos>>(Bytes{0x03, 0x01, 0x02, 0x80, 0x01, 0x05, 0x00, 0x00}),
              (std::deque<Pos>{{1, 2}, {128, 5}, {0, 0}}));
    // The count covers the members as written, so three are read although only two remain in the
    // set.
    EXPECT_EQ(compact::from_bytes<std::set<std::uint32_t>>(Bytes{0x03, 0x07, 0x02, 0x07}),
              (std::set<std::uint32_t>{2, 7}));
    EXPECT_EQ(compact::from_bytes<std::vector<Dir>>(Bytes{0x02, 0x00, 0x05}),
              (std::vector<Dir>{Dir::East, Dir::NorthEast}));
    EXPECT_EQ(compact::from_bytes<std::optional<Pos>>(Bytes{0x01, 0xff, 0xff, 0x03, 0x00}).value(),
              std::optional<Pos>(Pos{65535, 0}));
    // A direction's index is a u32 varint, even in its overlong form; 6 and beyond are no direction.
    EXPECT_EQ(compact::from_bytes<Dir>(Bytes{0x82, 0x80, 0x00}), Dir::SouthWest);
    using K = compact::Error::Kind;
    EXPECT_EQ(kind_of<Dir>({0x06}), K::generic);
    // The fifth byte takes the index past 32 bits, so the varint fails before any range check,
    // with another kind than a plain 6.
    EXPECT_EQ(kind_of<Dir>({0x80, 0x80, 0x80, 0x80, 0x10}), K::bad_varint);
    // The option's own byte is judged first: 2 is a bad option, and only after a 1 is the
    // direction read, with the end of input or a bad index as its own errors.
    EXPECT_EQ(kind_of<std::optional<Dir>>({0x02}), K::bad_option);
    EXPECT_EQ(kind_of<std::optional<Dir>>({0x01}), K::end_of_input);
    EXPECT_EQ(kind_of<std::optional<Dir>>({0x01, 0x06}), K::generic);
    EXPECT_EQ(kind_of<std::vector<Dir>>({0x02, 0x00, 0x06}), K::generic);
    EXPECT_EQ(error_of<Dir>({0x06}), "deserialization error: variant index 6 out of range, expected below 6");
    // The zigzag form of an i16 uses the full 16 bits: 65535 is odd and gives -32768, 65534 gives
    // 32767, and 65536 below no longer fits.
    EXPECT_EQ(compact::from_bytes<std::int16_t>(Bytes{0xff, 0xff, 0x03}), -32768);
    EXPECT_EQ(compact::from_bytes<std::int16_t>(Bytes{0xfe, 0xff, 0x03}), 32767);
    EXPECT_EQ(kind_of<std::int16_t>({0xff, 0xff, 0x04}), K::bad_varint);
}

TEST(Compact, ReservationIsBoundedBy1MiBAndTheBytesLeft) {
    // Three million bytes left: a count they can hold reserves at most 1 MiB's worth of elements ahead,
    // shared by the lists open at once and given back when a list is done.
    const Bytes input(3'000'000, 0);
    compact::Reader r(input);
    // 1 MiB divided by elements of 8 bytes is 131072, fewer than the two million asked for.
    EXPECT_EQ(r.reserve(2'000'000, 8), std::size_t{1} << 17);
    // The call before took the whole allowance, so even ten bytes get nothing until unreserve
    // returns it.
    EXPECT_EQ(r.reserve(10, 1), 0u);
    r.unreserve(std::size_t{1} << 17, 8);
    EXPECT_EQ(r.reserve(100, 8), 100u);
    // One more element than there are bytes left, so the count can't be true and nothing is set
    // aside for it.
    EXPECT_EQ(r.reserve(3'000'001, 1), 0u);
    // The count now fits the input, so the allowance decides: 1 MiB less the 800 bytes still held
    // from the 100 elements of 8.
    EXPECT_EQ(r.reserve(3'000'000, 1), (std::size_t{1} << 20) - 800);
    // A read with a damaged count keeps within the bound: two million cells claimed, the bytes run out.
    Bytes cells = {0x80, 0x89, 0x7a};
    cells.resize(cells.size() + 4'000'000, 0x00);
    // Two bytes short is exactly one position: 1,999,999 are read and the last one meets the end.
    cells.resize(cells.size() - 2, 0x00);
    EXPECT_EQ(error_of<std::vector<Pos>>(cells), "Hit the end of buffer, expected more data");
}

// read_value leaves the reader just behind the value it read, so values of different types can
// follow each other in one input.
TEST(Compact, ReadingGoesOnAfterAValue) {
    const Bytes b = {0x01, 0x02, 0x05};
    compact::Reader r(b);
    Pos p;
    ASSERT_TRUE(compact::read_value(r, p));
    EXPECT_EQ(p, (Pos{1, 2}));
    Dir d{};
    ASSERT_TRUE(compact::read_value(r, d));
    EXPECT_EQ(d, Dir::NorthEast);
    EXPECT_EQ(r.remaining(), 0u);
}

TEST(Compact, DepthLimitAndReservation) {
    // Carts carrying one cart each, 2000 deep: the budget ends it, not the stack.
    Bytes deep;
    for (int i = 0; i < 2000; ++i) {
        deep.push_back(0x01);  // kind
        deep.push_back(0x01);  // one cart of cargo
    }
    // The bytes would also run out after 2000 carts, so the depth error shows that the limit came
    // first.
    EXPECT_EQ(error_of<Cart>(deep), "deserialization error: depth limit exceeded");
    Bytes shallow;
    for (int i = 0; i < 10; ++i) {
        shallow.push_back(0x01);
        shallow.push_back(0x01);
    }
    // An eleventh cart with no cargo closes the chain; without it the read would end for lack of
    // bytes and prove nothing about depth.
    shallow.push_back(0x01);
    shallow.push_back(0x00);
    EXPECT_TRUE(compact::from_bytes<Cart>(shallow));
    // A count far beyond the input reserves nothing and ends at the input's end.
    const Bytes huge = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01, 0x01};
    EXPECT_EQ(error_of<std::vector<Pos>>(huge), "Hit the end of buffer, expected more data");
    EXPECT_EQ(error_of<std::vector<std::uint8_t>>(huge), "Hit the end of buffer, expected more data");
    EXPECT_EQ(error_of<std::string>(huge), "Hit the end of buffer, expected more data");
    compact::Reader r(huge);
    // Eleven bytes are left: 1000 elements can't fit, while 5 can. The count is compared with the
    // bytes, not the size in memory, which would be 20.
    EXPECT_EQ(r.reserve(1000, 4), 0u);
    EXPECT_EQ(r.reserve(5, 4), 5u);
}

TEST(Compact, ListsOfElementsThatTakeNoInputAreCapped) {
    const std::string too_many = "deserialization error: too many list elements that take no input";
    // The count 133,000,000 costs four bytes; its elements cost nothing. The read ends at the allowance.
    EXPECT_EQ(error_of<Fleet>({0x00, 0xde, 0xde, 0xde, 0x3f}), too_many);
    // Within the allowance such a list reads as declared.
    auto few = compact::from_bytes<Fleet>(Bytes{0x02, 0x03});
    ASSERT_TRUE(few);
    EXPECT_EQ(few->hulls.size(), 3u);
    compact::Options options;
    // The limit is inclusive: three hulls pass and the fourth is refused.
    options.empty_elements = 3;
    EXPECT_TRUE(compact::from_bytes<Fleet>(Bytes{0x02, 0x03}, options));
    EXPECT_EQ(compact::from_bytes<Fleet>(Bytes{0x02, 0x04}, options).error().text, too_many);
    // The allowance holds for the whole value: many small lists cannot add up to a large one.
    Bytes fleets = {0x80, 0x02};  // 256 fleets
    for (int i = 0; i < 256; ++i) {
        fleets.push_back(0x01);                     // owner
        fleets.insert(fleets.end(), {0x80, 0x01});  // 128 hulls
    }
    // 256 fleets of 128 hulls make 32,768 elements without input, more than the default allowance
    // for one value.
    EXPECT_EQ(error_of<std::vector<Fleet>>(fleets), too_many);
    // Elements that take input are bounded by the input alone: 5,000 positions read in full.
    Bytes positions = {0x88, 0x27};
    for (int i = 0; i < 5000; ++i)
        positions.insert(positions.end(), {0x01, 0x02});
    auto read = compact::from_bytes<std::vector<Pos>>(positions);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->size(), 5000u);
}

TEST(Compact, TruncationsAndByteFlips) {
    const Bytes script = {0x02, 'h', 'i', 0x03, 0x01, 0xff, 0x80, 0, 0, 0,    0,    0,    0,   0xf0,
                          0x3f, 0,   0,   0,    0,    0,    0,    0, 0, 0x02, 0x01, 0x07, 0x00};
    // Every cut has to fail, even the one that loses only the final byte, because that byte is the
    // length of the second event.
    qx::testkit::for_each_truncation(script, [](std::span<const std::uint8_t> cut) {
        auto r = compact::from_bytes<Script>(cut);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind, compact::Error::Kind::end_of_input);
    });
    // A flipped byte may still give a valid script, so the result is ignored; the check is that
    // each read returns at all.
    qx::testkit::for_each_byte_flip(
        script, [](std::span<const std::uint8_t> f) { (void)compact::from_bytes<Script>(f); });
    // A fixed seed keeps the junk the same from run to run, so a failure can be repeated.
    qx::testkit::TestRng rng(5);
    for (int i = 0; i < 2000; ++i) {
        const auto junk = rng.bytes(rng.below(32));
        (void)compact::from_bytes<Cart>(junk);
        (void)compact::from_bytes<Job>(junk);
        (void)compact::from_bytes<Script>(junk);
    }
}

// The test kit's writer is the reader's exact inverse: the golden inputs of the save-state tests rest on it.
TEST(CompactWriter, WritesTheFormsTheReaderReads) {
    using qx::testkit::to_compact;
    EXPECT_EQ(to_compact(std::uint16_t{65535}), (Bytes{0xff, 0xff, 0x03}));
    // The writer picks the shortest form. The reader also takes overlong ones, so bytes it accepts
    // needn't come out the same when written again.
    EXPECT_EQ(to_compact(std::uint16_t{128}), (Bytes{0x80, 0x01}));
    EXPECT_EQ(to_compact(std::uint32_t{0xffffffff}), (Bytes{0xff, 0xff, 0xff, 0xff, 0x0f}));
    EXPECT_EQ(to_compact(std::uint64_t{0xffffffffffffffff}),
              (Bytes{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01}));
    EXPECT_EQ(to_compact(std::int32_t{-2}), Bytes{0x03});
    EXPECT_EQ(to_compact(std::int32_t{2147483647}), (Bytes{0xfe, 0xff, 0xff, 0xff, 0x0f}));
    EXPECT_EQ(to_compact(std::int64_t{INT64_MIN}),
              (Bytes{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01}));
    EXPECT_EQ(to_compact(std::int16_t{-32768}), (Bytes{0xff, 0xff, 0x03}));
    // As in the reader, one raw byte; zigzag would have made it 0x01.
    EXPECT_EQ(to_compact(std::int8_t{-1}), Bytes{0xff});
    EXPECT_EQ(to_compact(true), Bytes{0x01});
    EXPECT_EQ(to_compact(1.0), (Bytes{0, 0, 0, 0, 0, 0, 0xf0, 0x3f}));
    EXPECT_EQ(to_compact(Dir::NorthEast), Bytes{0x05});
    EXPECT_EQ(to_compact(std::optional<Dir>(Dir::West)), (Bytes{0x01, 0x03}));
    EXPECT_EQ(to_compact(std::optional<Pos>{}), Bytes{0x00});
    EXPECT_EQ(to_compact(Job{Walk{Pos{2, 3}}}), (Bytes{0x01, 0x01, 0x02, 0x03}));
    EXPECT_EQ(to_compact(Job{Carry{7, -2}}), (Bytes{0x02, 0x07, 0x03}));
    EXPECT_EQ(to_compact(std::vector<bool>{true, false}), (Bytes{0x02, 0x01, 0x00}));
    EXPECT_EQ(to_compact(Script{"hi", {0x01, 0xff, 0x80}, {1.0, 0.0}, {{0x07}, {}}}),
              (Bytes{0x02, 'h', 'i', 0x03, 0x01, 0xff, 0x80, 0, 0, 0,    0,    0,    0,   0xf0,
                     0x3f, 0,   0,   0,    0,    0,    0,    0, 0, 0x02, 0x01, 0x07, 0x00}));
}

TEST(CompactWriter, RandomValuesReadBackEqual) {
    qx::testkit::TestRng rng(11);
    // The type_identity argument only carries T, since nothing else in the call would let it be
    // deduced. The generator is captured by reference, so each type goes on from where the one
    // before left it.
    const auto round_trip = [&]<class T>(std::type_identity<T>) {
        for (int i = 0; i < 200; ++i) {
            const auto v = qx::testkit::random_value<T>(rng);
            const Bytes b = qx::testkit::to_compact(v);
            auto back = compact::from_bytes<T>(b);
            ASSERT_TRUE(back) << back.error().to_string();
            // Compares with ==, so a NaN among a Script's doubles would fail here even if its
            // bytes survived.
            EXPECT_EQ(*back, v);
            // The second read checks what equality can't: that the value uses up all the bytes
            // written for it.
            compact::Reader r(b);
            T again{};
            ASSERT_TRUE(compact::read_value(r, again));
            EXPECT_EQ(r.remaining(), 0u);
        }
    };
    round_trip(std::type_identity<Job>{});
    round_trip(std::type_identity<Script>{});
    round_trip(std::type_identity<Cart>{});
    round_trip(std::type_identity<std::vector<std::optional<Dir>>>{});
    round_trip(std::type_identity<std::tuple<std::int16_t, std::uint64_t, std::int64_t, std::string>>{});
}

// Lists held together may not pass Options::list_bytes, counted as length times element size when the
// length is read; without the option a count far past the bytes still ends at the input's end.
TEST(Compact, ListBytesBoundWhatAllListsHoldTogether) {
    const Bytes three = {0x03, 0x01, 0x02, 0x03};
    const Bytes declared = {0x80, 0x80, 0x80, 0x80, 0x01, 0x01};  // 2^28 declared, one there
    const auto read = [](const Bytes& b, std::size_t limit) {
        auto r = compact::from_bytes<std::vector<std::uint32_t>>(b, compact::Options{.list_bytes = limit});
        return r ? std::string("(no error)") : r.error().to_string();
    };
    // Three u32 of 4 bytes are 12, so a limit of 12 is just enough and 11 is refused.
    EXPECT_EQ(read(three, 12), "(no error)");
    EXPECT_TRUE(read(three, 11).starts_with("deserialization error: too large: a list of 3 elements"))
        << read(three, 11);
    // 2^28 elements of 4 bytes are 2^30, one more than this limit. The error comes from the count
    // alone, before the missing elements are noticed.
    EXPECT_TRUE(read(declared, (1u << 30) - 1).starts_with("deserialization error: too large"))
        << read(declared, (1u << 30) - 1);
    EXPECT_EQ(read(declared, SIZE_MAX), "Hit the end of buffer, expected more data");
    // Lists of bytes count as well: three bytes against a limit of two.
    const auto bytes =
        compact::from_bytes<std::vector<std::uint8_t>>(three, compact::Options{.list_bytes = 2});
    ASSERT_FALSE(bytes);
    EXPECT_TRUE(bytes.error().to_string().starts_with("deserialization error: too large"));
}

// The older form holds strings and declared bounds as the MessagePack reader does: a long string counts
// its bytes, a list past its bound is refused at its length, the first elements of one that keeps them are
// kept and the rest read and dropped.
struct Roster {
    std::vector<std::string> names;
    std::vector<std::uint8_t> few;
    std::vector<std::uint16_t> first;
    bool operator==(const Roster&) const = default;
    static constexpr auto describe() {
        return qx::codec::record("Roster", field("names", &Roster::names),
                                 field("few", &Roster::few).at_most(2),
                                 field("first", &Roster::first).keeps_first(1));
    }
};

TEST(Compact, StringsAndDeclaredBoundsAsInTheMessagePackReader) {
    Bytes long_name = {0x01, 0x80, 0x01};  // one name of 128 bytes
    long_name.resize(long_name.size() + 128, 'a');
    const Bytes tail = {0x00, 0x00};
    struct Case {
        const char* name;
        Bytes bytes;
        std::size_t budget;
        const char* error;  // a part of it; empty: read
    };
    Bytes named = long_name;
    named.insert(named.end(), tail.begin(), tail.end());
    const Case cases[] = {
        {"a long name within", named, sizeof(std::string) + qx::codec::Budget::string_bytes(128), ""},
        {"a long name past", named, sizeof(std::string) + 100, "too large: a string of 128 bytes"},
        {"a little past the bound", {0x00, 0x03, 1, 2, 3, 0x00}, SIZE_MAX, ""},
        {"far past the bound",
         {0x00, 0x80, 0x80, 0x04, 1, 2, 3, 0x00},
         SIZE_MAX,
         "too large: a list of 65536 elements where at most 2 are kept"},
        {"first kept", {0x00, 0x02, 1, 2, 0x03, 0x05, 0x80, 0x01, 0x07}, SIZE_MAX, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Options only points to the budget, so it must outlive the read. A new one for each case
        // keeps the cases from sharing what is left.
        qx::codec::Budget budget(c.budget);
        auto r = compact::from_bytes<Roster>(c.bytes, compact::Options{.budget = &budget});
        if (*c.error) {
            ASSERT_FALSE(r);
            EXPECT_NE(r.error().to_string().find(c.error), std::string::npos) << r.error().to_string();
        } else {
            ASSERT_TRUE(r) << r.error().to_string();
        }
    }
    auto kept = compact::from_bytes<Roster>(Bytes{0x00, 0x02, 1, 2, 0x03, 0x05, 0x80, 0x01, 0x07});
    ASSERT_TRUE(kept);
    // The dropped elements still have to be decoded: 128 takes two bytes, so skipping one byte for
    // each element would go wrong before the 7.
    EXPECT_EQ(kept->first, std::vector<std::uint16_t>{5});
}

// Even without cells a Trail may own memory, because making its deque can allocate; sizeof alone
// would count too little.
struct Trail {
    std::uint8_t kind = 0;
    std::deque<std::uint8_t> cells;
    bool operator==(const Trail&) const = default;
    static constexpr auto describe() {
        return qx::codec::record("Trail", field("kind", &Trail::kind), field("cells", &Trail::cells));
    }
};

// The older form counts the same: what making an element allocates (a queue's first block), and under a
// budget a list reserves its whole length at once instead of growing by doubling.
TEST(Compact, ListBytesCountWhatMakingAnElementAllocatesAndReserveOnce) {
    const Bytes trails = {0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};  // three records: kind 0, no cells
    const auto read_trails = [&](std::size_t limit) {
        auto r = compact::from_bytes<std::vector<Trail>>(trails, compact::Options{.list_bytes = limit});
        return r ? std::string("(no error)") : r.error().to_string();
    };
    // Exactly what three empty trails are counted for, so one byte less has to fail.
    const std::size_t held = 3 * (sizeof(Trail) + qx::codec::DEQUE_MADE_BYTES);
    EXPECT_EQ(read_trails(held), "(no error)");
    EXPECT_TRUE(read_trails(held - 1).starts_with("deserialization error: too large"))
        << read_trails(held - 1);

    const std::size_t n = 300'000;  // 2.4 MB of u64, past the 1 MiB allowance
    // 96 + (39 << 7) + (18 << 14) = 300,000, followed by one zero byte for each element.
    Bytes zeros = {0xe0, 0xa7, 0x12};
    zeros.resize(zeros.size() + n, 0x00);
    const auto list =
        compact::from_bytes<std::vector<std::uint64_t>>(zeros, compact::Options{.list_bytes = 8 * n});
    ASSERT_TRUE(list) << list.error().to_string();
    EXPECT_EQ(list->size(), n);
    // Equal only if the whole length was reserved at once: doubling from the 131,072 elements that
    // fit 1 MiB would go to 262,144 and then 524,288.
    EXPECT_EQ(list->capacity(), n);
}

// One declaration serves every codec: the same types through JSON, MessagePack, the compact reader and the
// debug text, including the container kinds the save state holds.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "qx/codec/compact.hpp"
#include "qx/codec/debug.hpp"
#include "qx/codec/json.hpp"
#include "qx/codec/msgpack.hpp"

using qx::codec::field;
using qx::codec::Usize;

namespace {

struct Pos {
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    bool operator==(const Pos&) const = default;
    auto operator<=>(const Pos&) const = default;
    static constexpr auto describe() {
        return qx::codec::record("Pos", field("x", &Pos::x), field("y", &Pos::y));
    }
};

struct Clear {
    bool operator==(const Clear&) const = default;
    static constexpr auto describe() { return qx::codec::unit("Clear"); }
};
struct Add {
    std::int32_t n = 0;
    bool operator==(const Add&) const = default;
    static constexpr auto describe() { return qx::codec::newtype("Add", &Add::n); }
};
// Add comes first, so it has index 0 and is also what a default TrainChange holds: Add with n = 0.
struct TrainChange : std::variant<Add, Clear> {
    using variant::variant;
    static constexpr auto describe() { return qx::codec::enumeration("TrainChange"); }
};

// Holds one of each container kind, and through towed a chain of further vehicles. The unique_ptr
// makes it movable but not copyable.
struct Vehicle {
    Usize slot;
    std::deque<Pos> path;
    std::set<std::uint32_t> seen;
    std::vector<bool> flags;
    TrainChange change;
    std::unique_ptr<Vehicle> towed;
    // Written by hand because a defaulted comparison would compare the addresses in towed. Here
    // two vehicles are equal if both tow nothing or if the towed ones are equal in turn, down the
    // chain.
    bool operator==(const Vehicle& o) const {
        return slot == o.slot && path == o.path && seen == o.seen && flags == o.flags && change == o.change &&
               ((!towed && !o.towed) || (towed && o.towed && *towed == *o.towed));
    }
    static constexpr auto describe() {
        return qx::codec::record("Vehicle", field("slot", &Vehicle::slot), field("path", &Vehicle::path),
                                 field("seen", &Vehicle::seen), field("flags", &Vehicle::flags),
                                 field("change", &Vehicle::change), field("towed", &Vehicle::towed));
    }
};

// Builds a chain of three vehicles. The last keeps its defaults and tows nothing, so one empty box
// remains at the end; the members of seen are given out of order to show that they come out
// sorted.
Vehicle sample() {
    Vehicle v;
    v.slot = 12;
    v.path = {Pos{1, 2}, Pos{3, 4}};
    v.seen = {9, 3, 7};
    v.flags = {true, false, true};
    v.change = Add{-1};
    v.towed = std::make_unique<Vehicle>();
    v.towed->change = Clear{};
    v.towed->towed = std::make_unique<Vehicle>();
    return v;
}

}  // namespace

TEST(Describe, JsonRoundTripOfContainerKinds) {
    Vehicle v = sample();
    // Drops the third vehicle, which leaves the second with the empty box that appears as null in
    // the text.
    v.towed->towed.reset();
    const std::string text = qx::codec::json::to_string(v);
    EXPECT_EQ(
        text,
        R"({"slot":12,"path":[{"x":1,"y":2},{"x":3,"y":4}],"seen":[3,7,9],"flags":[true,false,true],)"
        R"("change":{"Add":-1},"towed":{"slot":0,"path":[],"seen":[],"flags":[],"change":"Clear","towed":null}})");
    // null is no vehicle: a box is not optional, so its text cannot read back.
    EXPECT_EQ(qx::codec::json::from_string<Vehicle>(text).error().message,
              "invalid type: null, expected struct Vehicle");
    // A member met twice is no error; the set keeps it once.
    EXPECT_EQ(qx::codec::json::from_string<std::set<int>>("[3,1,3,2]").value(), (std::set<int>{1, 2, 3}));
    // A negative number is refused, not wrapped round to a huge unsigned one.
    EXPECT_EQ(qx::codec::json::from_string<Usize>("-1").error().message,
              "invalid value: integer `-1`, expected usize");
}

TEST(Describe, MsgpackAndCompactReadTheSameDeclarations) {
    // An empty box is refused on writing; the boxed chain is written whole.
    Vehicle v = sample();
    // The empty box sits two levels down here, and after the resets below in the outermost
    // vehicle; the write fails both times.
    EXPECT_FALSE(qx::codec::msgpack::to_bytes(v));
    v.towed->towed.reset();
    v.towed.reset();
    EXPECT_FALSE(qx::codec::msgpack::to_bytes(v));
    // The fields of Vehicle without the box, so it can be written and the defaulted comparison is
    // enough.
    struct Plain {
        Usize slot;
        std::deque<Pos> path;
        std::set<std::uint32_t> seen;
        std::vector<bool> flags;
        TrainChange change;
        bool operator==(const Plain&) const = default;
        static constexpr auto describe() {
            return qx::codec::record("Plain", field("slot", &Plain::slot), field("path", &Plain::path),
                                     field("seen", &Plain::seen), field("flags", &Plain::flags),
                                     field("change", &Plain::change));
        }
    };
    const Plain p{Usize{12}, {Pos{1, 2}}, {9, 3}, {true, false}, Add{-1}};
    const auto bytes = qx::codec::msgpack::to_bytes(p).value();
    EXPECT_EQ(qx::codec::msgpack::from_bytes<Plain>(bytes).value(), p);
    // 0xc4 opens a MessagePack binary of up to 255 bytes, here 3. A set of bytes can be read from
    // it, and the repeated 5 is kept once.
    EXPECT_EQ(
        qx::codec::msgpack::from_bytes<std::set<std::uint8_t>>(std::vector<std::uint8_t>{0xc4, 3, 5, 1, 5})
            .value(),
        (std::set<std::uint8_t>{1, 5}));
    // 0xc0 is MessagePack's nil, which the error text calls a unit value; it isn't taken as 0.
    EXPECT_EQ(qx::codec::msgpack::from_bytes<Usize>(std::vector<std::uint8_t>{0xc0}).error().text,
              "invalid type: unit value, expected usize");
    // Compact: slot, path (count, x, y), seen (count, members), flags, change (index 0 = Add, zigzag -1).
    const std::vector<std::uint8_t> compact_bytes = {12, 1, 1, 2, 3, 9, 3, 9, 2, 1, 0, 0, 1};
    auto c = qx::codec::compact::from_bytes<Plain>(compact_bytes);
    ASSERT_TRUE(c) << c.error().to_string();
    EXPECT_EQ(*c, (Plain{Usize{12}, {Pos{1, 2}}, {3, 9}, {true, false}, Add{-1}}));
}

// A filled box prints as the vehicle itself, without Some around it, while the empty one at the
// end prints None. The innermost change is Add(0), the default. A whole double keeps its ".0", and
// quotes inside a string are escaped.
TEST(Describe, DebugText) {
    Vehicle v = sample();
    EXPECT_EQ(qx::codec::debug_text(Pos{3, 5}), "Pos { x: 3, y: 5 }");
    EXPECT_EQ(qx::codec::debug_text(TrainChange{Clear{}}), "Clear");
    EXPECT_EQ(qx::codec::debug_text(TrainChange{Add{-2}}), "Add(-2)");
    EXPECT_EQ(qx::codec::debug_text(std::optional<std::string>("a\"b")), "Some(\"a\\\"b\")");
    EXPECT_EQ(qx::codec::debug_text(std::pair<double, bool>{2, true}), "(2.0, true)");
    EXPECT_EQ(
        qx::codec::debug_text(v),
        "Vehicle { slot: 12, path: [Pos { x: 1, y: 2 }, Pos { x: 3, y: 4 }], seen: {3, 7, 9}, "
        "flags: [true, false, true], change: Add(-1), towed: Vehicle { slot: 0, path: [], seen: {}, "
        "flags: [], change: Clear, towed: Vehicle { slot: 0, path: [], seen: {}, flags: [], change: Add(0), "
        "towed: None } } }");
}

TEST(Describe, FieldsCanBeVisitedInOrder) {
    // A digest over selected fields, as a state hash would build it.
    Pos p{3, 5};
    std::uint64_t h = 0xcbf29ce484222325u;
    std::string names;
    // Multiplying after each XOR makes the result depend on the order of the fields, so the digest
    // also proves that x is visited before y.
    qx::codec::for_each_field(p, [&](std::string_view name, const auto& value) {
        names += name;
        h = (h ^ value) * 0x100000001b3u;
    });
    EXPECT_EQ(names, "xy");
    // The product binds tighter than ^, so this is the same fold by hand: 3 goes in and is
    // multiplied, then 5 goes in and is multiplied.
    EXPECT_EQ(h, ((0xcbf29ce484222325u ^ 3u) * 0x100000001b3u ^ 5u) * 0x100000001b3u);
    // Taking the value by plain reference lets the visitor change the fields in place. The sum is
    // an int, hence the cast back to 16 bits.
    qx::codec::for_each_field(
        p, [](std::string_view, auto& value) { value = static_cast<std::uint16_t>(value + 1); });
    EXPECT_EQ(p, (Pos{4, 6}));
    EXPECT_EQ(qx::codec::field_names<Pos>(), (std::vector<std::string_view>{"x", "y"}));
    EXPECT_EQ(qx::codec::variant_names<TrainChange>(), (std::vector<std::string_view>{"Add", "Clear"}));
}

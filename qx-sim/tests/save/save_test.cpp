#include "qx/sim/save/save.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "qx/data/rules.hpp"
#include "qx/formats/deflate.hpp"
#include "qx/sim/core/rules_bridge.hpp"
#include "qx/sim/save/codec.hpp"
#include "qx/sim/world.hpp"
#include "qx/testkit/fixtures.hpp"
#include "qx/testkit/sim_rules.hpp"
#include "qx/testkit/world256.hpp"
#include "qx/testkit/world_builder.hpp"
#include "qx/testkit/zeros_stream.hpp"

namespace {

using namespace qx::sim;
using ByteVec = std::vector<std::uint8_t>;

// The hash stream written out independently of the hasher: little-endian values and literal texts.
struct Stream {
    ByteVec bytes;
    void le(std::uint64_t v, int width) {
        for (int i = 0; i < width; ++i)
            bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    void w8(std::uint64_t v) { le(v, 1); }
    void w16(std::uint64_t v) { le(v, 2); }
    void w32(std::uint64_t v) { le(v, 4); }
    void w64(std::uint64_t v) { le(v, 8); }
    void text(std::string_view t) { bytes.insert(bytes.end(), t.begin(), t.end()); }
    std::uint64_t fnv1a() const {
        std::uint64_t h = 0xcbf29ce484222325ULL;
        for (const std::uint8_t b : bytes) {
            h ^= b;
            h *= 0x100000001b3ULL;
        }
        return h;
    }
};

// One vesker with a path and a job, one building with a site, piles, soldiers and a work centre, one stack,
// one animal, one cut cell, one terrain ring at y = 300, one reveal, one growing cell, on a 4 x 4 map.
World tiny_world() {
    World w = qx::testkit::sim_world(4, 1);
    w.tick = 7;
    Vesker v;
    v.id = 5;
    v.kind = 2;
    v.pos = {1, 2};
    v.dir = Dir::SouthWest;
    v.path = {{2, 2}, {3, 2}};
    v.progress = 3;
    v.step_len = 10;
    v.steps = 4;
    v.wait = 6;
    v.idle = 1;
    v.idle_limit = 9;
    v.evading = true;
    v.task = task::Go{{3, 2}, false};
    v.carrying = 7;
    v.job = JobRun{2, 0, 15, {1, 2}, std::nullopt, false, false};
    v.effects = {1, 0, 0, 0, 2};
    v.last_sign = 2;
    v.spent = 1;
    v.order_at = Pos{3, 3};
    w.veskers.push_back(v);
    w.cut.emplace_back(Pos{1, 1}, 300);

    Building b;
    b.id = 8;
    b.kind = 3;
    b.race = 1;
    b.pos = {2, 1};
    b.door_safe_until = 99;
    b.slaves = 0x0102;
    b.site = Site{};
    b.site->needed = {1, 2, 3};
    b.site->work = 70000;
    b.site->state = 2;
    b.site->next_update = 12;
    b.site->plan.assign(961, 4);
    b.piles.push_back(Pile{.cell = {2, 2}, .good = 6, .amount = 3, .want = 1, .aside = 2});
    b.worker = 12;
    b.soldiers = {11};
    b.places = {13, 14};
    b.work_center = Pos{3, 3};
    b.hp = 40;
    b.garrison_target = {1, 2};
    b.mine_log[14] = 9;
    b.search_cursor = {{{1, 2}, {3, 4}}};
    b.next_priest = 5;
    w.buildings.push_back(b);

    w.stacks.push_back(Stack{9, 3, 2, {0, 3}, 1, 0});
    Animal a;
    a.id = 10;
    a.kind = 1;
    a.pos = {3, 3};
    a.progress = 2;
    a.wait = 5;
    a.next = Pos{3, 2};
    w.animals.push_back(a);
    w.players[0].team = 1;
    w.players[0].produced = {1, 2};
    w.players[0].transport_rank = {3};
    w.players[0].targets = {{4, 5}};
    w.players[0].spell_costs[7] = 6;
    w.players[0].shares = {Share{1, 2, 3, 400}};
    w.terrain_rings.emplace_back(50, Pos{1, 300}, 1, 2);
    w.reveals.emplace_back(60, Pos{2, 3}, 4);
    w.growing = {5};
    w.growth[5] = 77;
    w.dark[6] = true;
    w.wear[1] = 3;
    w.wear_cursor = {1, 2};
    w.next_id = 15;
    return w;
}

TEST(StateHash, FollowsTheStreamStepByStep) {
    const World w = tiny_world();
    Stream s;
    s.w64(7);  // tick
    // the vesker
    for (std::uint64_t v : {5, 2, 0, 1, 2, 2, 3, 10, 4, 6, 0, 1, 9, 1, 2, 7, 1})
        s.w32(v);       // id .. visible, the path length and the good carried among them
    s.w32(0xFFFFFFFF);  // no animation
    s.w32(0);
    s.w32(0);
    s.w32(0xFFFFFFFF);  // no home
    s.w32(2);
    s.w32(1);
    s.w32(3 | 3 << 16);  // order_at
    for (std::uint64_t e : {1, 0, 0, 0, 2})
        s.w64(e);
    s.text("Go { to: Pos { x: 3, y: 2 }, force: false }");
    s.text(
        "Some(JobRun { program: 2, step: 0, timer: 15, anchor: Pos { x: 1, y: 2 }, target: None, "
        "on_ways: false, reverse: false })");
    s.w32(2 | 2 << 16);
    s.w32(3 | 2 << 16);
    // the cut cell
    s.w32(1 | 1 << 16);
    s.w32(300);
    // the building
    s.w64(99);
    s.w16(0x0102);
    for (std::uint64_t v : {8, 3, 0, 1, 2, 1, 0})
        s.w32(v);
    s.text("Fort { door: None, door_hp: 0, guard: 0, guard_since: 0, alarmed: false }");
    s.text("None");
    s.text("None");
    for (int i = 0; i < 6; ++i)
        s.w8(0);  // orders
    s.w8(0);
    s.w8(255);  // no product
    s.w8(0);
    s.w8(0);
    s.w32(0);   // vehicle
    s.w32(12);  // worker
    for (std::uint64_t v : {40, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})
        s.w8(v);
    for (int i = 0; i < 14; ++i)
        s.w8(0);
    s.w8(9);  // mine_log
    s.w64(0);
    s.w64(0);
    s.w8(0);
    s.w8(0);
    s.w64(5);
    for (std::uint64_t c : {1, 2, 3, 4})
        s.w32(c);
    s.w32(3 | 3 << 16);  // work centre
    s.w32(11);
    s.w32(13);
    s.w32(14);
    for (std::uint64_t v : {1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0})
        s.w8(v);
    s.w32(70000);
    s.w32(0);
    s.w32(0);
    for (std::uint64_t v : {0, 0, 2, 0})
        s.w8(v);
    s.w64(12);
    for (int i = 0; i < 961; ++i)
        s.w8(4);
    for (std::uint64_t v : {6, 3, 0, 0, 0, 1, 2})
        s.w8(v);
    s.text("[]");   // vehicles
    s.text("[]0");  // manakopters and the last one
    // the animal
    for (std::uint64_t v : {10, 1, 3, 3, 0, 2, 5})
        s.w32(v);
    s.text("Some(Pos { x: 3, y: 2 })Roam");
    s.w32(0);  // game_over
    // the player
    s.w32(1);
    s.w32(0);
    s.w32(1);
    s.w32(2);
    s.w8(3);
    s.w32(4);
    s.w32(5);
    s.w32(1);  // number of targets
    s.text(
        "Orders { weapons: [], tools: [], soldiers: [0, 0, 0, 0, 0, 0, 0, 0, 0, 0], auto: true, "
        "ratio: [50, 50, 0, 0], made: [0, 0, 0, 0] }");
    for (int i = 0; i < 3 + 1 + 2; ++i)
        s.w32(0);  // kills, losses, destroyed, partners, mana, mana_total
    for (int i = 0; i < 8; ++i) {
        s.w32(i == 7 ? 6 : 0);
        s.w32(0);
    }
    s.w8(1);
    s.w8(2);
    s.w8(3);
    s.w32(400);
    // the stack
    for (std::uint64_t v : {9, 3, 2, 0, 3, 1, 0})
        s.w32(v);
    // the terrain ring: y = 300 puts 0x01 in the top byte, and a = 1 is ORed into it
    s.w64(50);
    s.w32(1 | 300 << 16 | 1 << 24);
    s.w32(2);
    // the reveal
    s.w64(60);
    s.w32(2 | 3 << 16 | 4 << 24);
    // territory, explored, object, height, resource, ground, wear
    for (int i = 0; i < 16; ++i)
        s.w8(255);
    for (int layer = 0; layer < 4; ++layer)
        for (int i = 0; i < 16; ++i)
            s.w8(0);
    for (int i = 0; i < 16; ++i)
        s.w8(20);
    for (int i = 0; i < 16; ++i)
        s.w8(i == 1 ? 3 : 0);
    s.w16(1);
    s.w16(2);
    for (int i = 0; i < 16; ++i)
        s.w8(i == 6 ? 1 : 0);
    s.w32(5);
    s.w32(77);

    EXPECT_EQ(w.state_hash(), s.fnv1a());
}

// Pairs of worlds that differ in one thing: the hash ignores what peers may differ in and catches the rest.
TEST(StateHash, SeesWhatPeersMustShareAndNothingElse) {
    struct Case {
        const char* name;
        std::function<void(World&)> change;
        bool same;
    };
    const std::vector<Case> cases = {
        {"rng", [](World& w) { w.rng.next(); }, true},
        {"next_id", [](World& w) { ++w.next_id; }, true},
        {"messages",
         [](World& w) {
             w.message(0, 12, {1, 1});
         },
         true},
        {"outcomes",
         [](World& w) {
             w.outcomes.push_back(
                 Outcome{1, command::Demolish{0, 3}, command_result::Err{command_error::NoSuchBuilding{3}}});
         },
         true},
        {"commands",
         [](World& w) {
             w.submit(command::Send{0, {5}, {2, 2}, true});
         },
         true},
        {"regions", [](World& w) { w.regions.assign(w.regions.size(), 3), w.region_count = 1; }, true},
        {"fog", [](World& w) { w.seen.assign(w.seen.size(), 1), ++w.fog_version; }, true},
        {"history", [](World& w) { w.history.rings[0].samples.emplace_back(), ++w.history.rings[0].count; },
         true},
        {"vesker wait", [](World& w) { ++w.veskers[0].wait; }, false},
        {"building slaves", [](World& w) { w.buildings[0].slaves = 0x0202; }, false},
        {"stack owner", [](World& w) { w.stacks[0].owner = 1; }, false},
        {"one dark cell", [](World& w) { w.dark[0] = true; }, false},
        {"wear_cursor", [](World& w) { w.wear_cursor.second = 3; }, false},
        {"pile aside", [](World& w) { w.buildings[0].piles[0].aside = 0; }, false},
        {"vehicle", [](World& w) { w.vehicles.emplace_back(); }, false},
        {"fort door", [](World& w) { w.buildings[0].fort.door = Door::Up; }, false},
        {"no work centre", [](World& w) { w.buildings[0].work_center.reset(); }, false},
    };
    const World base = tiny_world();
    for (const auto& c : cases) {
        World other = tiny_world();
        c.change(other);
        if (c.same)
            EXPECT_EQ(other.state_hash(), base.state_hash()) << c.name;
        else
            EXPECT_NE(other.state_hash(), base.state_hash()) << c.name;
    }
}

TEST(SaveError, TextsInVariantOrder) {
    using qx::codec::msgpack::Error;
    const SaveError decode = save_error::Decode{Error{Error::Kind::depth_limit, "depth limit exceeded", {}}};
    const SaveError encode = save_error::Encode{Error{Error::Kind::write, "boom", {}}};
    const auto inner = qx::codec::compact::Error::generic("bad");
    const SaveError compact = save_error::Compact{inner};
    const SaveError packed = save_error::Packed{};
    const SaveError large = save_error::TooLarge{1000};
    EXPECT_EQ(fmt::format("{}", decode), "decoding: depth limit exceeded");
    EXPECT_EQ(encode.to_string(), "encoding: boom");
    EXPECT_EQ(compact.to_string(), "decoding (compact records): " + inner.to_string());
    EXPECT_EQ(packed.to_string(), "packed data broken");
    EXPECT_EQ(packed.index(), 3u);
    EXPECT_EQ(large.to_string(), "packed data too large: inflates past 1000 bytes");
    EXPECT_EQ(large.index(), 4u);
}

// After a walk of 1,000 ticks the world reads back equal, writes the same bytes and ticks on in step.
TEST(SaveState, RoundTripOfAWalkedWorld) {
    World w = qx::testkit::world256();
    qx::testkit::TestRng rng(11);
    for (int t = 0; t < 1000; ++t) {
        qx::testkit::send_idle_walkers(w, rng);
        w.step();
    }
    const qx::data::rules::Rules tables;
    w.rules = bridge_rules(tables);  // both tick on under the same tables
    const auto bytes = w.to_bytes();
    ASSERT_TRUE(bytes) << bytes.error().to_string();
    auto back = World::from_bytes(*bytes, tables);
    ASSERT_TRUE(back) << back.error().to_string();
    EXPECT_EQ(back->state_hash(), w.state_hash());
    EXPECT_EQ(*back->to_bytes(), *bytes);
    EXPECT_EQ(qx::testkit::unequal_saved_fields(*back, w), std::vector<std::string_view>{});
    EXPECT_NE(back->rules, nullptr);
    EXPECT_NE(back->rules, w.rules);
    EXPECT_FALSE(back->script.has_value());
    EXPECT_TRUE(back->path_finder.nodes.empty());
    for (int t = 0; t < 50; ++t) {
        w.step();
        back->step();
    }
    EXPECT_EQ(back->state_hash(), w.state_hash());
}

using qx::testkit::deflated_zeros;

std::string failure_of(const std::expected<World, SaveError>& r) {
    return r ? std::string("a world") : r.error().to_string();
}

TEST(SaveState, BrokenPackingAndDataFailCleanly) {
    const qx::data::rules::Rules tables;
    const ByteVec not_deflate{0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_TRUE(World::from_bytes(not_deflate, tables).error().is<save_error::Packed>());
    EXPECT_TRUE(World::from_bytes(ByteVec{}, tables).error().is<save_error::Packed>());
    const ByteVec garbage{0x93, 0x01, 0xC1, 0x7F, 0x10};
    const auto r = World::from_bytes(qx::formats::deflate_raw(garbage), tables);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is<save_error::Decode>()) << r.error().to_string();
    EXPECT_TRUE(r.error().to_string().starts_with("decoding: ")) << r.error().to_string();
    // One byte past the cap: a bomb of well under a megabyte is refused for its size before it is decoded.
    const ByteVec bomb = deflated_zeros(MAX_SAVE_STATE_SIZE + 1);
    ASSERT_LT(bomb.size(), std::size_t{1} << 20);
    const auto r_bomb = World::from_bytes(bomb, tables);
    ASSERT_FALSE(r_bomb);
    EXPECT_TRUE(r_bomb.error().is<save_error::TooLarge>()) << r_bomb.error().to_string();
    EXPECT_TRUE(r_bomb.error().to_string().starts_with("packed data too large"))
        << r_bomb.error().to_string();
}

// A raw DEFLATE stream of `head` (in stored blocks, not final) followed by `zeros` zero bytes.
ByteVec head_then_zeros(const ByteVec& head, std::size_t zeros) {
    ByteVec out;
    for (std::size_t at = 0; at < head.size(); at += 0xffff) {
        const std::size_t n = std::min<std::size_t>(0xffff, head.size() - at);
        out.insert(out.end(), {0x00, static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                               static_cast<std::uint8_t>(~n), static_cast<std::uint8_t>(~n >> 8)});
        out.insert(out.end(), head.begin() + static_cast<std::ptrdiff_t>(at),
                   head.begin() + static_cast<std::ptrdiff_t>(at + n));
    }
    const ByteVec tail = deflated_zeros(zeros);
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

// A state of about half a megabyte that inflates to 500 MiB is refused for its size, whatever map side it
// states, wherever it puts it and in either format: no side lifts the limit past what the largest map
// needs, which is well below the stream's size.
TEST(SaveState, AStreamPastItsMapIsRefusedForItsSize) {
    const qx::data::rules::Rules tables;
    const ByteVec world = *to_msgpack(tiny_world(), qx::codec::msgpack::WriterOptions{.struct_map = true});
    ASSERT_GE(world.size(), 12u);
    ASSERT_EQ(std::string_view(reinterpret_cast<const char*>(world.data()) + 4, 4), "grid");
    // The world's own bytes with its side (a positive fixint after "size") stated as `side`.
    const auto stating = [&](std::initializer_list<std::uint8_t> side) {
        ByteVec b = world;
        const std::array<std::uint8_t, 5> size_key = {0xa4, 's', 'i', 'z', 'e'};
        const auto at = std::search(b.begin(), b.end(), size_key.begin(), size_key.end()) + 5;
        const auto pos = at - b.begin();
        b.erase(at);
        b.insert(b.begin() + pos, side);
        return b;
    };
    // Another key first: a map of one entry whose value is a bin of all the zeros.
    const ByteVec other_key_first = {0x81, 0xa4, 'j', 'u', 'n', 'k', 0xc6, 0x1f, 0x40, 0x00, 0x00};
    const std::size_t most = MAX_SAVE_STATE_SIZE;
    struct Case {
        const char* name;
        ByteVec head;
        bool compact;
        std::size_t limit_below;  // the limit the refusal names is at most this
    };
    const std::size_t largest = std::size_t{400} << 20;
    const Case cases[] = {
        {"side 2048", stating({0xcd, 0x08, 0x00}), false, largest},
        {"side 2^40", stating({0xcf, 0, 0, 1, 0, 0, 0, 0, 0}), false, largest},
        {"side 64", stating({0x40}), false, std::size_t{64} << 20},
        {"another key before the grid", other_key_first, false, largest},
        {"older format, side 65535", {0xff, 0xff, 0x03}, true, largest},
        {"older format, side 64", {0x40}, true, std::size_t{64} << 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ByteVec packed = head_then_zeros(c.head, std::size_t{500} << 20);
        ASSERT_LT(packed.size(), std::size_t{520} << 10);
        const auto r = c.compact ? World::from_compact(packed, tables) : World::from_bytes(packed, tables);
        ASSERT_FALSE(r);
        ASSERT_TRUE(r.error().is<save_error::TooLarge>()) << r.error().to_string();
        EXPECT_LE(std::get<save_error::TooLarge>(r.error()).limit, std::min(c.limit_below, most));
        EXPECT_TRUE(r.error().to_string().starts_with("packed data too large")) << r.error().to_string();
    }
}

// The inflated size is bounded by the map the state begins with: a small world whose stream goes on for tens
// of megabytes is refused once it passes its map's bound, not inflated to the cap of any map first. Worlds
// of the largest maps keep the whole cap.
TEST(SaveState, InflatedSizeIsBoundedByTheStatedMap) {
    const qx::data::rules::Rules tables;
    const World w = tiny_world();
    ByteVec padded = *to_msgpack(w, qx::codec::msgpack::WriterOptions{.struct_map = true});
    const std::size_t state = padded.size();
    padded.resize(state + (std::size_t{96} << 20), 0);
    const ByteVec packed = qx::formats::deflate_raw(padded, 1);
    padded = {};
    EXPECT_TRUE(failure_of(World::from_bytes(packed, tables)).starts_with("packed data too large"));
    // The same tail after a world that states the largest map is inflated, and only then refused.
    ByteVec large = *to_msgpack(w, qx::codec::msgpack::WriterOptions{.struct_map = true});
    const std::array<std::uint8_t, 7> side4 = {0xa4, 's', 'i', 'z', 'e', 0x04, 0xa6};
    const auto at = std::search(large.begin(), large.end(), side4.begin(), side4.begin() + 6);
    ASSERT_NE(at, large.end());
    large.erase(at + 5);
    const std::array<std::uint8_t, 3> side2048 = {0xcd, 0x08, 0x00};
    large.insert(at + 5, side2048.begin(), side2048.end());
    large.resize(large.size() + (std::size_t{96} << 20), 0);
    const auto r = World::from_bytes(qx::formats::deflate_raw(large, 1), tables);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is<save_error::Decode>()) << r.error().to_string();
}

// Within its inflated size a state cannot make the reader take many times more: a list that declares more
// than a world of its map holds is refused as soon as its length is read, in either format, whatever comes
// after it (here nothing).
TEST(SaveState, AListPastWhatTheMapHoldsIsRefusedAtItsLength) {
    const qx::data::rules::Rules tables;
    const ByteVec regions_first = {0x81, 0xa7, 'r',  'e',  'g',  'i',  'o',
                                   'n',  's',  0xdd, 0x12, 0x00, 0x00, 0x00};
    const ByteVec side4_layer = {0x84, 0xa4, 'g', 'r', 'i', 'd', 0x82, 0xa4, 's',  'i',  'z',  'e', 0x04,
                                 0xa6, 'h',  'e', 'i', 'g', 'h', 't',  0xdd, 0x05, 0x00, 0x00, 0x00};
    // The older format: side 2048, then a height layer of 400,000,000 bytes.
    const ByteVec compact_layer = {0x80, 0x10, 0x80, 0x88, 0xde, 0xbe, 0x01};
    struct Case {
        const char* name;
        ByteVec state;
        bool compact;
    };
    const Case cases[] = {
        {"a cell layer of 300 million before the grid", regions_first, false},
        {"a layer of 80 million on a map of side 4", side4_layer, false},
        {"older format, a layer past the largest map", compact_layer, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ByteVec packed = qx::formats::deflate_raw(c.state);
        const auto r = c.compact ? World::from_compact(packed, tables) : World::from_bytes(packed, tables);
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().to_string().find("too large: a list of") != std::string::npos)
            << r.error().to_string();
    }
}

// Cargo nested past what a reader may open fails to write rather than writing a save nobody can read.
TEST(SaveState, CargoTooDeepToReadIsNotWritten) {
    auto nested = [](std::size_t levels) {
        Vehicle v;
        for (std::size_t i = 0; i < levels; ++i) {
            Vehicle ferry;
            ferry.cargo.push_back(std::move(v));
            v = std::move(ferry);
        }
        return v;
    };
    World w = tiny_world();
    w.vehicles.push_back(nested(500));
    const qx::data::rules::Rules tables;
    const auto bytes = w.to_bytes();
    ASSERT_TRUE(bytes);
    EXPECT_EQ(failure_of(World::from_bytes(*bytes, tables)), "a world");
    w.vehicles.push_back(nested(502));
    EXPECT_EQ(w.to_bytes().error().to_string(), "encoding: depth limit exceeded");
}

// Every invariant the simulation indexes by, broken once: the read fails as `Decode` naming the field.
TEST(SaveState, WorldsThatBreakAnInvariantAreRefused) {
    struct Case {
        std::function<void(World&)> change;
        std::string text;
    };
    const std::vector<Case> cases = {
        {[](World& w) { w.grid.size = 2049; }, "`grid.size` 2049 exceeds the map-size limit 2048"},
        {[](World& w) { w.grid.height.pop_back(); }, "`grid.height` holds 15 cells, the map 16"},
        {[](World& w) { w.grid.land_flags.push_back(0); }, "`grid.land_flags` holds 17 cells, the map 16"},
        {[](World& w) { w.blocked.clear(); }, "`blocked` holds 0 cells, the map 16"},
        {[](World& w) { w.no_build.pop_back(); }, "`no_build` holds 15 cells"},
        {[](World& w) { w.footprint.pop_back(); }, "`footprint` holds 15 cells"},
        {[](World& w) { w.core.pop_back(); }, "`core` holds 15 cells"},
        {[](World& w) { w.regions.pop_back(); }, "`regions` holds 15 cells"},
        {[](World& w) { w.claimed.pop_back(); }, "`claimed` holds 15 cells"},
        {[](World& w) { w.territory.pop_back(); }, "`territory` holds 15 cells"},
        {[](World& w) { w.explored.pop_back(); }, "`explored` holds 15 cells"},
        {[](World& w) { w.seen.pop_back(); }, "`seen` holds 15 cells"},
        {[](World& w) { w.growth.pop_back(); }, "`growth` holds 15 cells"},
        {[](World& w) { w.wear.pop_back(); }, "`wear` holds 15 cells"},
        {[](World& w) { w.dark.pop_back(); }, "`dark` holds 15 cells"},
        {[](World& w) { w.water_info.clear(); }, "`water_info` holds 0 cells"},
        {[](World& w) { w.ship_blocked.assign(5, false); }, "`ship_blocked` holds 5 cells"},
        {[](World& w) { w.water_regions.assign(17, 0); }, "`water_regions` holds 17 cells"},
        {[](World& w) { w.growing.push_back(16); }, "`growing` names cell 16 outside the map of 16 cells"},
        {[](World& w) { w.fast_growth = {99}; }, "`fast_growth` names cell 99 outside the map of 16 cells"},
        {[](World& w) {
             w.veskers[0].pos = {4, 0};
         },
         "`veskers[0].pos` (4, 0) lies outside the map of side 4"},
        {[](World& w) {
             w.veskers[0].path.push_back({0, 4});
         },
         "`veskers[0].path` (0, 4) lies outside"},
        {[](World& w) {
             w.buildings[0].pos = {9, 9};
         },
         "`buildings[0].pos` (9, 9) lies outside"},
        {[](World& w) {
             std::vector<Stack> moved = w.stacks.list();
             moved[0].pos = {0, 4};
             w.stacks = moved;
         },
         "`stacks[0].pos` (0, 4) lies outside"},
        {[](World& w) {
             w.animals[0].pos = {65535, 1};
         },
         "`animals[0].pos` (65535, 1) lies outside"},
        {[](World& w) {
             w.vehicles.emplace_back().pos = {5, 5};
         },
         "`vehicles[0].pos` (5, 5) lies outside"},
        {[](World& w) {
             w.vehicles.emplace_back().path = {{1, 1}, {1, 7}};
         },
         "`vehicles[0].path` (1, 7) lies outside"},
        {[](World& w) {
             w.wear_cursor = {0, 4};
         },
         "`wear_cursor` (0, 4) lies outside the map of side 4"},
        {[](World& w) { w.veskers.push_back(w.veskers[0]); }, "`veskers` not ascending by id: 5 follows 5"},
        {[](World& w) { w.next_id = 5; }, "`veskers[0].id` 5 is not below `next_id` 5"},
        {[](World& w) { w.buildings[0].site->plan.pop_back(); },
         "`buildings[0].site.plan` holds 960 bytes, not 961"},
        {[](World& w) { w.veskers[0].player = 1; }, "`veskers[0].player` 1 is no player slot of 1"},
        {[](World& w) { w.buildings[0].player = 8; }, "`buildings[0].player` 8 is no player slot of 1"},
    };
    const qx::data::rules::Rules tables;
    ASSERT_EQ(failure_of(World::from_bytes(*tiny_world().to_bytes(), tables)), "a world");
    for (const auto& c : cases) {
        World w = tiny_world();
        c.change(w);
        const auto r = World::from_bytes(*w.to_bytes(), tables);
        ASSERT_FALSE(r) << c.text;
        EXPECT_TRUE(r.error().is<save_error::Decode>()) << c.text;
        EXPECT_TRUE(r.error().to_string().starts_with("decoding: " + c.text)) << r.error().to_string();
    }
}

// A damaged save never reads out of bounds: each cut or flipped byte fails, or reads a world that passes the
// checks and that the hash and the writer can walk.
void expect_usable_if_read(const std::expected<World, SaveError>& r) {
    if (!r) return;
    (void)r->state_hash();
    ASSERT_TRUE(r->to_bytes());
}

// Damaged MessagePack packed again so that it reaches the decoder: in stored blocks, which cost next to
// nothing, as the sweeps below pack thousands of inputs.
ByteVec stored(std::span<const std::uint8_t> encoded) {
    return qx::formats::deflate_raw(encoded, 0);
}

// The sweeps bridge the rule tables once: loading with the tables bridges them on every call, which
// costs more than reading the small world itself.
TEST(SaveState, TruncatedAndFlippedSavesFailCleanly) {
    const SharedRules rules = bridge_rules(qx::data::rules::Rules{});
    const ByteVec packed = *tiny_world().to_bytes();
    qx::testkit::for_each_truncation(packed, [&](std::span<const std::uint8_t> cut) {
        expect_usable_if_read(World::from_bytes(cut, rules));
    });
    qx::testkit::for_each_byte_flip(packed, [&](std::span<const std::uint8_t> flipped) {
        expect_usable_if_read(World::from_bytes(flipped, rules));
    });
    // Cuts of the MessagePack itself, packed again, so that they reach the decoder.
    const auto encoded = qx::formats::inflate_raw(packed, MAX_SAVE_STATE_SIZE);
    ASSERT_TRUE(encoded);
    for (std::size_t n = 0; n < encoded->size(); n += 7)
        expect_usable_if_read(World::from_bytes(stored(std::span(*encoded).first(n)), rules));
}

// Flips in the MessagePack itself, packed again, so that they reach the decoder and the checks.
TEST(SaveState, FlippedMessagePackFailsCleanly) {
    const SharedRules rules = bridge_rules(qx::data::rules::Rules{});
    const auto encoded = qx::formats::inflate_raw(*tiny_world().to_bytes(), MAX_SAVE_STATE_SIZE);
    ASSERT_TRUE(encoded);
    // Packed once in one stored block (a header of 5 bytes, then the bytes as they are): each flip is
    // copied into it, so the sweep packs nothing.
    ASSERT_LT(encoded->size(), 65536u);
    ByteVec packed = stored(*encoded);
    ASSERT_EQ(packed.size(), encoded->size() + 5);
    ASSERT_TRUE(std::equal(encoded->begin(), encoded->end(), packed.begin() + 5));
    qx::testkit::for_each_byte_flip(*encoded, [&](std::span<const std::uint8_t> flipped) {
        std::copy(flipped.begin(), flipped.end(), packed.begin() + 5);
        expect_usable_if_read(World::from_bytes(packed, rules));
    });
}

// A script host that counts the ticks it is driven by, from any world.
class CountingHost : public script::ScriptHost {
  public:
    explicit CountingHost(std::shared_ptr<std::atomic<int>> ticks) : ticks_(std::move(ticks)) {}
    void tick(World&) override { ++*ticks_; }
    bool victory_check(World&) override { return false; }
    std::array<double, 9> vars() const override { return {}; }
    std::optional<script::SavedScript> saved() const override { return std::nullopt; }

  private:
    std::shared_ptr<std::atomic<int>> ticks_;
};

TEST(Clone, IsIndependentButSharesRulesAndScript) {
    const qx::data::rules::Rules tables;
    World w = tiny_world();
    w.rules = bridge_rules(tables);
    auto ticks = std::make_shared<std::atomic<int>>(0);
    w.script = script::ScriptSlot::make(std::make_unique<CountingHost>(ticks));
    w.save_requested = true;
    w.buildings[0].trade = Trade::make(TRADE_GOODS);
    w.buildings[0].dark = DarkHouse{dark_house::Hall{}};
    const std::uint64_t hash = w.state_hash();
    const ByteVec bytes = *w.to_bytes();

    World c = w.clone();
    EXPECT_EQ(c.state_hash(), hash);
    EXPECT_TRUE(c.save_requested);
    EXPECT_EQ(c.rules, w.rules);
    ++c.veskers[0].wait;
    c.veskers[0].path.clear();
    c.buildings[0].trade->amount[3] = 8;
    std::get<dark_house::Hall>(*c.buildings[0].dark).hall.stock[1] = 2;
    c.buildings[0].site->plan[0] = 9;
    c.dark[0] = true;
    c.players[0].produced[0] = 50;
    EXPECT_NE(c.state_hash(), hash);
    EXPECT_EQ(w.state_hash(), hash);
    EXPECT_EQ(*w.to_bytes(), bytes);

    w.step();
    c.step();
    EXPECT_EQ(*ticks, 2);

    Building b = w.buildings[0].clone();
    EXPECT_EQ(b, w.buildings[0]);
    b.trade->rest[0] = 1;
    b.dark = DarkHouse{dark_house::Farm{}};
    EXPECT_EQ(w.buildings[0].trade->rest[0], 0);
    EXPECT_TRUE(std::holds_alternative<dark_house::Hall>(*w.buildings[0].dark));
}

}  // namespace

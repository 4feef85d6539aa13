// Worlds of older saves: the compact form, raw DEFLATE, read by World::from_compact and checked like a
// current save; the rule tables it is handed, its errors, and damaged bytes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "qx/data/rules.hpp"
#include "qx/formats/deflate.hpp"
#include "qx/sim/core/entities_record.hpp"
#include "qx/sim/save/save.hpp"
#include "qx/sim/script/script_record.hpp"
#include "qx/sim/core/stats.hpp"
#include "qx/sim/world.hpp"
#include "qx/testkit/compact_writer.hpp"
#include "qx/testkit/fixtures.hpp"
#include "qx/testkit/world_builder.hpp"
#include "qx/testkit/zeros_stream.hpp"

namespace {

using qx::sim::SaveError;
using qx::sim::World;
namespace save_error = qx::sim::save_error;
using Bytes = std::vector<std::uint8_t>;

const std::string PREFIX = "decoding (compact records): ";
const std::string END = PREFIX + "Hit the end of buffer, expected more data";

Bytes packed(std::span<const std::uint8_t> raw) {
    return qx::formats::deflate_raw(raw, 1);
}

// The rule tables in the world's form, told apart from the neutral ones by a value.
const qx::sim::Rules& marked_rules() {
    static const qx::sim::Rules rules = [] {
        qx::sim::Rules r;
        r.specialist_kinds = {7, 8, 9, 10, 11};
        return r;
    }();
    return rules;
}

std::expected<World, SaveError> read(std::span<const std::uint8_t> raw) {
    return qx::sim::World::from_compact(packed(raw), marked_rules());
}

std::string failure_of(const std::expected<World, SaveError>& r) {
    return r ? std::string("a world") : r.error().to_string();
}

// A world of a few cells and one of each record.
World small_world() {
    return qx::testkit::random_world({.side = 4,
                                      .players = 1,
                                      .veskers = 2,
                                      .buildings = 1,
                                      .stacks = 1,
                                      .queued = 1,
                                      .max_path = 2,
                                      .goods = 1,
                                      .script_ui = 1},
                                     4161);
}

// Fewer bytes still, for the sweeps that read the world once per byte: one cell row of a tiny map, no
// building (a site's plan alone is 961 bytes) and a fresh history.
World sweep_world() {
    World w = qx::testkit::random_world({.side = 2,
                                         .players = 1,
                                         .veskers = 1,
                                         .buildings = 0,
                                         .stacks = 1,
                                         .queued = 1,
                                         .max_path = 1,
                                         .goods = 0,
                                         .script_ui = 1},
                                        4171);
    w.history = qx::sim::History::make();
    return w;
}

// The compact fields of a world with one field's bytes replaced.
class Fields {
  public:
    explicit Fields(const World& w)
        : names_(qx::testkit::saved_field_names()), fields_(qx::testkit::compact_world_fields(w)) {}

    Fields& set(std::string_view name, Bytes bytes) {
        const auto at = std::find(names_.begin(), names_.end(), name);
        EXPECT_NE(at, names_.end()) << name;
        if (at != names_.end()) fields_[static_cast<std::size_t>(at - names_.begin())] = std::move(bytes);
        return *this;
    }
    const Bytes& get(std::string_view name) const {
        return fields_[static_cast<std::size_t>(std::find(names_.begin(), names_.end(), name) -
                                                names_.begin())];
    }
    // The fields in order, up to and with the named one (all of them by default).
    Bytes joined(std::string_view last = {}) const {
        Bytes out;
        for (std::size_t i = 0; i < fields_.size(); ++i) {
            out.insert(out.end(), fields_[i].begin(), fields_[i].end());
            if (names_[i] == last) break;
        }
        return out;
    }

  private:
    std::vector<std::string_view> names_;
    std::vector<Bytes> fields_;
};

TEST(CompactWorld, RandomWorldsReadBackInEveryField) {
    EXPECT_EQ(qx::testkit::saved_field_names().size(), 83u);
    for (const std::uint64_t seed : {4101u, 4102u, 4103u}) {
        qx::testkit::WorldShape shape;
        shape.every_record = seed != 4101;
        shape.players = 3;
        const World w = qx::testkit::random_world(shape, seed);
        const Bytes raw = qx::testkit::world_to_compact(w);
        EXPECT_EQ(qx::testkit::compact_world_fields(w).size(), 83u);
        auto back = read(raw);
        ASSERT_TRUE(back) << back.error().to_string();
        EXPECT_EQ(qx::testkit::unequal_saved_fields(w, *back), std::vector<std::string_view>{}) << seed;
        EXPECT_EQ(back->to_bytes(), w.to_bytes()) << seed;
        EXPECT_EQ(back->state_hash(), w.state_hash()) << seed;
    }
}

TEST(CompactWorld, TrailingBytesAndTheRuleTables) {
    const World w = small_world();
    Bytes raw = qx::testkit::world_to_compact(w);
    raw.insert(raw.end(), {0xff, 0x02, 0x80, 0x00});
    auto back = read(raw);
    ASSERT_TRUE(back) << back.error().to_string();
    EXPECT_EQ(qx::testkit::unequal_saved_fields(w, *back), std::vector<std::string_view>{});
    // A handle of its own to a copy of the tables; no script, no save request.
    ASSERT_TRUE(back->rules);
    EXPECT_NE(back->rules.get(), &marked_rules());
    EXPECT_EQ(back->rules->specialist_kinds, marked_rules().specialist_kinds);
    EXPECT_EQ(back->rules.use_count(), 1);
    EXPECT_FALSE(back->script.has_value());
    EXPECT_FALSE(back->save_requested);
    auto again = read(raw);
    ASSERT_TRUE(again);
    EXPECT_NE(again->rules.get(), back->rules.get());
    // The compiled tables go through the bridge into a handle of the world's own.
    auto bridged = qx::sim::World::from_compact(packed(raw), qx::data::rules::Rules{});
    ASSERT_TRUE(bridged) << bridged.error().to_string();
    EXPECT_NE(bridged->rules.get(), qx::sim::Rules::none().get());
    EXPECT_EQ(bridged->rules.use_count(), 1);
}

TEST(CompactWorld, BrokenPacking) {
    const Bytes raw = qx::testkit::world_to_compact(small_world());
    Bytes cut = packed(raw);
    cut.resize(cut.size() / 2);
    const Bytes cases[] = {{}, cut, {0xff, 0xff, 0xff, 0xff}};
    for (const Bytes& c : cases) {
        const auto r = qx::sim::World::from_compact(c, marked_rules());
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().is<save_error::Packed>());
        EXPECT_EQ(r.error().to_string(), "packed data broken");
    }
    // One byte past the cap: refused by the inflation for its size, never read.
    const Bytes bomb = qx::testkit::deflated_zeros(qx::sim::MAX_SAVE_STATE_SIZE + 1);
    const auto r = qx::sim::World::from_compact(bomb, marked_rules());
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is<save_error::TooLarge>()) << r.error().to_string();
    EXPECT_TRUE(failure_of(r).starts_with("packed data too large")) << failure_of(r);
}

TEST(CompactWorld, ErrorsOfEachKind) {
    const World w = small_world();
    const Fields fields(w);
    qx::sim::script::AiSettings bad_text;
    bad_text.vars.push_back({1, std::string("\xc3\x28"), {}});
    const Bytes raw = fields.joined();
    struct Case {
        std::string what;
        Bytes bytes;
        std::string text;
    };
    const Case cases[] = {
        {"cut before the last byte", Bytes(raw.begin(), raw.end() - 1), END},
        {"tick with a tenth byte ff", Fields(fields).set("tick", Bytes(10, 0xff)).joined(),
         PREFIX + "Found a varint that didn't terminate. Is the size of the varint correct?"},
        {"regions_dirty 2", Fields(fields).set("regions_dirty", {2}).joined(),
         PREFIX + "Found a bool that wasn't 0 or 1"},
        {"settings name not UTF-8", Fields(fields).set("ai", qx::testkit::to_compact(bad_text)).joined(),
         PREFIX + "Tried to parse invalid utf-8"},
        {"winner tag 2", Fields(fields).set("winner", {2, 0}).joined(),
         PREFIX + "Found an Option discriminant that wasn't 0 or 1"},
        {"mode 6", Fields(fields).set("mode", {6}).joined(),
         PREFIX + "deserialization error: variant index 6 out of range, expected below 6"},
    };
    for (const Case& c : cases) {
        const auto r = read(c.bytes);
        ASSERT_FALSE(r) << c.what;
        EXPECT_TRUE(r.error().is<save_error::Compact>()) << c.what;
        EXPECT_EQ(r.error().to_string(), c.text) << c.what;
    }
}

TEST(CompactWorld, LoadChecksAfterTheRead) {
    World w = small_world();
    w.veskers[0].player = 9;
    EXPECT_EQ(failure_of(read(qx::testkit::world_to_compact(w))),
              PREFIX + "deserialization error: `veskers[0].player` 9 is no player slot of 1");
    w = small_world();
    w.grid.height.pop_back();
    const auto r = read(qx::testkit::world_to_compact(w));
    ASSERT_FALSE(r);
    EXPECT_EQ(std::get<save_error::Compact>(r.error()).error.kind, qx::codec::compact::Error::Kind::generic);
    EXPECT_EQ(r.error().to_string(),
              PREFIX + "deserialization error: `grid.height` holds 15 cells, the map 16");
}

TEST(CompactWorld, VeskerCountFarBeyondTheBytes) {
    // 100,000 veskers announced, one there and nothing after it: nothing is reserved ahead, and the read
    // ends at the bytes' end. 2^32 - 1 of them would hold more than a world of any map and are refused at
    // the count.
    const Fields fields(small_world());
    const Bytes& two = fields.get("veskers");
    ASSERT_EQ(two.front(), 2);
    const Bytes one_more = qx::testkit::to_compact(small_world().veskers[0]);
    const std::pair<Bytes, std::string> cases[] = {
        {{0xa0, 0x8d, 0x06}, END},
        {{0xff, 0xff, 0xff, 0xff, 0x0f},
         PREFIX + "deserialization error: too large: a list of 4294967295 elements"},
    };
    for (const auto& [count, failure] : cases) {
        Bytes veskers = count;
        veskers.insert(veskers.end(), one_more.begin(), one_more.end());
        EXPECT_TRUE(
            failure_of(read(Fields(fields).set("veskers", veskers).joined("veskers"))).starts_with(failure))
            << failure;
    }
}

TEST(CompactWorld, EveryPrefixAndEveryChangedByte) {
    const Bytes raw = qx::testkit::world_to_compact(sweep_world());
    ASSERT_TRUE(read(raw));
    for (std::size_t n = 0; n < raw.size(); ++n)
        ASSERT_EQ(failure_of(read(std::span(raw).first(n))), END) << n << " of " << raw.size();
    qx::testkit::for_each_byte_flip(raw, [](std::span<const std::uint8_t> changed) {
        const auto r = read(changed);
        if (r) {
            (void)r->state_hash();
        } else {
            EXPECT_TRUE(r.error().is<save_error::Compact>()) << r.error().to_string();
        }
    });
}

}  // namespace

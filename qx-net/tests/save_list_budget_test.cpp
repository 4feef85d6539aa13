// A save received over the network is read as a save file is: one whose state states more records than its
// map can hold is refused while the heap holds at most a few hundred megabytes.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "../../qx-sim/tests/save/hostile_fields.hpp"
#include "../../qx-sim/tests/save/list_budget_fixture.hpp"
#include "qx/codec/json.hpp"
#include "qx/data/rules.hpp"
#include "qx/net/savegame.hpp"
#include "qx/sim/core/world_record.hpp"
#include "qx/sim/save/codec_records.hpp"
#include "qx/testkit/sim_rules.hpp"
#include "received_save_fixture.hpp"

namespace {

using namespace qx;
namespace sg = net::savegame;
using sim::testing::Bytes;

using net::testing::received_save_file;

TEST(ReceivedSave, ManyEmptyRecordsAreRefusedWithinAFewHundredMegabytes) {
    const data::rules::Rules tables;
    // The fixture's own world in the same file loads: the file is well formed around the state.
    const Bytes plain =
        sim::testing::packed(*sim::to_msgpack(testkit::sim_world(4, 1), {.struct_map = true}));
    const auto loaded = sg::read_data(received_save_file(plain), tables);
    ASSERT_TRUE(loaded) << loaded.error().to_string();
    for (const sim::testing::Hostile& h : sim::testing::HOSTILE_STATES) {
        SCOPED_TRACE(h.name);
        const Bytes file = received_save_file(sim::testing::hostile_state(h));
        std::string refused;
        std::size_t peak = 0;
        {
            const sim::testing::HeapPeak heap;
            const auto r = sg::read_data(file, tables);
            peak = heap.bytes();
            ASSERT_FALSE(r);
            refused = r.error().to_string();
        }
        EXPECT_NE(refused.find(h.error), std::string::npos) << refused;
        if (sim::testing::HeapPeak::measured()) {
            EXPECT_LE(peak, sim::testing::MOST_HEAP) << (peak >> 20) << " MiB";
        }
    }
}

// Saves at the sizes of faults once found, each refused or loaded while the heap holds at most a few hundred
// megabytes (counted by the allocation hooks, not by time): names of 16,000 bytes counted by their bytes,
// the script part under the same budget as the world (the event lists past those a script keeps read and
// dropped), a cell layer held to its map's side, a list the game keeps short held to its length.
TEST(ReceivedSave, SavesAtTheSizesOfFoundFaultsStayWithinTheBudget) {
    const data::rules::Rules tables;
    const Bytes plain =
        sim::testing::packed(*sim::to_msgpack(testkit::sim_world(4, 1), {.struct_map = true}));
    struct Case {
        const char* name;
        std::function<Bytes()> file;
        const char* error;  // a part of the refusal; empty: it loads
        std::size_t event_lists = 0;
    };
    const Case cases[] = {
        {"23,900 names of 16,000 bytes",
         [] { return received_save_file(sim::testing::named_values_state(23'900, 16'000)); },
         "packed data too large"},
        {"20 million event lists",
         [&] { return received_save_file(plain, sim::testing::many_event_lists(20'000'000)); }, "",
         sim::script::SavedScript::EVENT_LISTS},
        {"a 300 MiB layer at side 2048",
         [] { return received_save_file(sim::testing::one_layer_state(2048, std::size_t{300} << 20)); },
         "too large: a list of 314572800 elements for a map of 4194304 cells"},
        {"1,000,000 spots given up",
         [] { return received_save_file(sim::testing::given_up_state(1'000'000)); },
         "too large: a list of 1000000 elements where at most 16 are kept"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = c.file();
        std::size_t peak = 0;
        {
            const sim::testing::HeapPeak heap;
            const auto r = sg::read_data(file, tables);
            peak = heap.bytes();
            if (*c.error) {
                ASSERT_FALSE(r);
                EXPECT_NE(r.error().to_string().find(c.error), std::string::npos) << r.error().to_string();
            } else {
                ASSERT_TRUE(r) << r.error().to_string();
                ASSERT_TRUE(r->script);
                EXPECT_EQ(r->script->events.size(), c.event_lists);
            }
        }
        RecordProperty(c.name, std::to_string(peak >> 20) + " MiB");
        if (sim::testing::HeapPeak::measured()) {
            EXPECT_LE(peak, sim::testing::MOST_HEAP) << (peak >> 20) << " MiB";
        }
    }
}

// The header's fields stated as large as a header may be (a list reads no more than a megabyte of one),
// each alone in a header: a string of that length, or a list of its default elements.
std::vector<sim::testing::FieldProbe> header_probes() {
    std::vector<sim::testing::FieldProbe> out;
    constexpr std::size_t HEADER_BYTES = (std::size_t{1} << 20) - 64;
    const sg::Header h;
    codec::for_each_field(h, [&](std::string_view name, const auto& value) {
        using M = std::remove_cvref_t<decltype(value)>;
        std::string text = "{\"" + std::string(name) + "\":";
        if constexpr (std::is_same_v<M, std::string>) {
            text += "\"" + std::string(HEADER_BYTES, 'h') + "\"";
        } else if constexpr (codec::IsList<M>::value) {
            const std::string one = codec::json::to_string(typename M::value_type{});
            text += "[";
            while (text.size() + one.size() + 2 < HEADER_BYTES)
                text += one + ",";
            text += one + "]";
        } else {
            return;
        }
        text += "}";
        out.push_back({std::string(name), Bytes(text.begin(), text.end())});
    });
    return out;
}

Bytes file_with_header(const Bytes& head, const Bytes& state) {
    Bytes out(sg::MAGIC.begin(), sg::MAGIC.end());
    for (int k = 0; k < 4; ++k)
        out.push_back(static_cast<std::uint8_t>(head.size() >> (8 * k)));
    out.insert(out.end(), head.begin(), head.end());
    const Bytes body = received_save_file(state);
    const std::size_t old_head = body[6] | body[7] << 8 | body[8] << 16 | body[9] << 24;
    out.insert(out.end(), body.begin() + static_cast<std::ptrdiff_t>(10 + old_head), body.end());
    return out;
}

// Every list and string field of the saved types, found from their own descriptions (the world, the script
// part, the header), stated as large as a small file allows: each save is refused or loaded while the heap
// holds at most a few hundred megabytes. A field added later is stated here without a new test.
TEST(ReceivedSave, EveryListAndStringFieldStatedLargeStaysWithinTheBudget) {
    const data::rules::Rules tables;
    const Bytes plain =
        sim::testing::packed(*sim::to_msgpack(testkit::sim_world(4, 1), {.struct_map = true}));
    const Bytes prefix = sim::testing::world_probe_prefix();
    struct Made {
        std::string path;
        Bytes file;
    };
    std::vector<std::function<Made()>> files;
    const auto worlds =
        std::make_shared<std::vector<sim::testing::FieldProbe>>(sim::testing::field_probes<sim::World>());
    for (std::size_t i = 0; i < worlds->size(); ++i)
        files.push_back([&, worlds, i] {
            const auto& p = (*worlds)[i];
            return Made{"world." + p.path, received_save_file(sim::testing::packed(
                                               sim::testing::world_probe_state(p.path, p.bytes, prefix)))};
        });
    for (auto& p : sim::testing::field_probes<sim::script::SavedScript>())
        files.push_back([&, p = std::move(p)] {
            return Made{"script." + p.path, received_save_file(plain, p.bytes)};
        });
    for (auto& p : header_probes())
        files.push_back([&, p = std::move(p)] {
            return Made{"header." + p.path, file_with_header(p.bytes, plain)};
        });
    // Every kind of field is there: the fields of records met first and deep ones alike.
    ASSERT_GT(files.size(), 100u);
    std::size_t refused = 0;
    for (const auto& make : files) {
        const Made m = make();
        SCOPED_TRACE(m.path);
        std::size_t peak = 0;
        bool loaded = false;
        {
            const sim::testing::HeapPeak heap;
            loaded = sg::read_data(m.file, tables).has_value();
            peak = heap.bytes();
        }
        refused += loaded ? 0 : 1;
        if (sim::testing::HeapPeak::measured()) {
            EXPECT_LE(peak, sim::testing::MOST_HEAP) << (peak >> 20) << " MiB";
        }
    }
    RecordProperty("refused", std::to_string(refused) + " of " + std::to_string(files.size()));
}

}  // namespace

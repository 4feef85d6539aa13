// Random lists of commands and outcomes, damaged lists, and the world's own lists through the save state.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "save/command_forms.hpp"
#include "qx/codec/msgpack.hpp"
#include "qx/data/rules.hpp"
#include "qx/sim/core/command.hpp"
#include "qx/sim/save/save.hpp"
#include "qx/sim/world.hpp"
#include "qx/testkit/fixtures.hpp"
#include "qx/testkit/random_value.hpp"
#include "qx/testkit/world_builder.hpp"

namespace {

using namespace cmd_forms;

// Ticks are drawn at random and left unsorted, so a list that comes back equal has also kept its
// order. The limits bound only the commands.
CommandList random_commands(qx::testkit::TestRng& rng, std::size_t count,
                            const qx::testkit::RandomLimits& limits) {
    CommandList list;
    // Both draws are arguments of one call, and C++ leaves their order open, so a seed need not
    // give the same list with every compiler.
    for (std::size_t i = 0; i < count; ++i)
        list.emplace_back(qx::testkit::random_value<std::uint64_t>(rng),
                          qx::testkit::random_value<Command>(rng, limits));
    return list;
}

std::vector<Outcome> random_outcomes(qx::testkit::TestRng& rng, std::size_t count,
                                     const qx::testkit::RandomLimits& limits) {
    std::vector<Outcome> list;
    for (std::size_t i = 0; i < count; ++i)
        list.push_back(qx::testkit::random_value<Outcome>(rng, limits));
    return list;
}

// Write → read → equal → write again, byte for byte, for lists of 1,000 commands and outcomes.
TEST(CommandForms, RandomListsRoundTrip) {
    // The coverage counts below depend on these draws: another seed, a smaller count or an extra
    // draw before them can leave a variant unseen.
    qx::testkit::TestRng rng(39);
    const CommandList commands = random_commands(rng, 1000, {});
    const std::vector<Outcome> outcomes = random_outcomes(rng, 1000, {});
    // One flag per variant index. The sizes must keep up with the variants, because operator[]
    // checks no bounds: a 42nd command would have index 41, one past the last flag.
    std::vector<bool> variants(41), results(2), errors(12);
    for (const auto& [tick, c] : commands)
        variants[c.index()] = true;
    for (const Outcome& o : outcomes) {
        results[o.result.index()] = true;
        // The pointer is null for an outcome that holds no error, so only failed outcomes mark an
        // error variant.
        if (const CommandError* e = o.result.error()) errors[e->index()] = true;
    }
    // Without these counts the round trip could pass while some variant was never drawn.
    EXPECT_EQ(std::count(variants.begin(), variants.end(), true), 41);
    EXPECT_EQ(std::count(results.begin(), results.end(), true), 2);
    EXPECT_EQ(std::count(errors.begin(), errors.end(), true), 12);
    // The mode goes only to the writer; the reader is not told it and must recognise either form
    // from the bytes.
    for (const bool map : {true, false}) {
        const Bytes c_once = enc(commands, map);
        auto c_back = dec<CommandList>(c_once);
        ASSERT_TRUE(c_back) << c_back.error().to_string();
        EXPECT_TRUE(*c_back == commands);
        EXPECT_EQ(enc(*c_back, map), c_once);
        const Bytes o_once = enc(outcomes, map);
        auto o_back = dec<std::vector<Outcome>>(o_once);
        ASSERT_TRUE(o_back) << o_back.error().to_string();
        EXPECT_TRUE(*o_back == outcomes);
        EXPECT_EQ(enc(*o_back, map), o_once);
    }
    // Command errors alone, every variant, both modes.
    for (int i = 0; i < 100; ++i) {
        const auto e = qx::testkit::random_value<CommandError>(rng);
        for (const bool map : {true, false}) {
            const Bytes once = enc(e, map);
            EXPECT_EQ(dec<CommandError>(once), e) << to_hex(once);
        }
    }
}

// Every prefix of an encoded list fails with an end-of-input error; every changed byte gives a list or one of
// the reader's errors, never a crash.
template <class T>
void damaged(const T& value) {
    for (const bool map : {true, false}) {
        const Bytes whole = enc(value, map);
        qx::testkit::for_each_truncation(whole, [&](std::span<const std::uint8_t> cut) {
            auto r = dec<T>(Bytes(cut.begin(), cut.end()));
            // ASSERT leaves only this lambda call, so the other cuts still run, and it keeps
            // error() from being read on a success.
            ASSERT_FALSE(r) << cut.size();
            EXPECT_TRUE(r.error().kind == mp::Error::Kind::marker_read ||
                        r.error().kind == mp::Error::Kind::data_read)
                << r.error().to_string();
        });
        qx::testkit::for_each_byte_flip(whole, [&](std::span<const std::uint8_t> flipped) {
            auto r = dec<T>(Bytes(flipped.begin(), flipped.end()));
            // Success is allowed and not compared with the original: a flip inside a number, say,
            // can give a different but valid list. Such a list must still be writable.
            if (r) {
                EXPECT_FALSE(enc(*r, map).empty());
            } else {
                EXPECT_FALSE(r.error().text.empty());
                // The write kind belongs to encoding, so a read must not report it.
                EXPECT_NE(r.error().kind, mp::Error::Kind::write);
            }
        });
    }
}

TEST(CommandForms, TruncatedAndFlippedListsFailCleanly) {
    qx::testkit::TestRng rng(40);
    qx::testkit::RandomLimits limits;
    // Short inner lists keep the encoding small, as every cut and every flip decodes it afresh.
    limits.max_list = 2;
    // Every variant once, then a few outcomes of each result.
    CommandList commands;
    for (std::size_t i = 0; i < 41; ++i) {
        Command c = qx::testkit::random_value<Command>(rng, limits);
        // Redraws until the wanted variant turns up, so the loop ends only if the generator can
        // produce each index from 0 to 40.
        while (c.index() != i)
            c = qx::testkit::random_value<Command>(rng, limits);
        commands.emplace_back(i * 1000, std::move(c));
    }
    damaged(commands);
    damaged(random_outcomes(rng, 24, limits));
}

// The world's own lists go through the save state and come back in order.
TEST(CommandForms, WorldCommandsAndOutcomesThroughTheSaveState) {
    const qx::data::rules::Rules tables;
    World w = qx::testkit::random_world({}, 39);
    qx::testkit::TestRng rng(41);
    // Replaces whatever lists the random world had; this must come before to_bytes.
    w.commands = random_commands(rng, 50, {});
    w.outcomes = random_outcomes(rng, 50, {});
    const auto bytes = w.to_bytes();
    ASSERT_TRUE(bytes) << bytes.error().to_string();
    auto back = World::from_bytes(*bytes, tables);
    ASSERT_TRUE(back) << back.error().to_string();
    EXPECT_TRUE(back->commands == w.commands);
    EXPECT_TRUE(back->outcomes == w.outcomes);
    // Compares the whole save, so the rest of the world's state must also be written back
    // identically, not just the two lists.
    EXPECT_EQ(*back->to_bytes(), *bytes);
}

}  // namespace

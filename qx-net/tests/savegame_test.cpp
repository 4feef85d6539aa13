// Save files: the header's JSON, the body's two encodings, the refusals of damaged files, and games saved,
// loaded and run on beside the original with equal state.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qx/codec/msgpack.hpp"
#include "qx/formats/deflate.hpp"
#include "qx/net/savegame.hpp"
#include "qx/sim/save/save.hpp"
#include "qx/sim/world.hpp"
#include "qx/testkit/command_mix.hpp"
#include "qx/testkit/economy256.hpp"
#include "qx/testkit/fixtures.hpp"
#include "qx/testkit/sim_rules.hpp"
#include "qx/testkit/world_builder.hpp"
#include "qx/testkit/zeros_stream.hpp"

namespace {

using namespace qx;
namespace sg = qx::net::savegame;

// Adds two flags to the economy kit's tables: the free unit kind counts as a soldier and can be
// sent. `small_world` installs these rules, and tests that load such a world pass the same tables
// to `read_data` through `*w.rules`.
struct Rules : testkit::EconomyKitRules {
    Rules() {
        soldier[testkit::ECONOMY256_FREE] = true;
        sendable[testkit::ECONOMY256_FREE] = true;
    }
};

// Three players with carriers, free units and goods on the ground.
sim::World small_world() {
    sim::World w = testkit::sim_world(40, 3);
    w.rules = std::make_shared<Rules>();
    w.update_regions();
    w.water_info = w.compute_water_info();
    testkit::TestRng rng(7);
    for (std::uint8_t p = 0; p < 3; ++p) {
        // Each player gets a band of columns 12 apart: x0 is 4, 16 and 28. Units and goods use x0
        // to x0 + 5 and the start x0 + 4, so bands do not overlap and the last column used is 33.
        const auto x0 = static_cast<std::uint16_t>(4 + 12 * p);
        w.players[p].start = {static_cast<std::uint16_t>(x0 + 4), 20};
        // Twelve units in two rows of six, free ones at odd k and carriers at even k: k = 7 is a
        // free unit at column x0 + 1, row 11.
        for (std::uint16_t k = 0; k < 12; ++k)
            w.add_vesker(k % 2 ? testkit::ECONOMY256_FREE : testkit::ECONOMY256_CARRIER, p,
                         static_cast<std::uint16_t>(x0 + k % 6), static_cast<std::uint16_t>(10 + k / 6));
        for (std::uint16_t k = 0; k < 6; ++k)
            w.add_stack(static_cast<std::uint8_t>(rng.below(testkit::ECONOMY256_GOODS)), 3,
                        {static_cast<std::uint16_t>(x0 + k), 30}, p);
    }
    return w;
}

// Only the tick comes from the world. `format`, `mission` and `humans` keep their defaults, so a
// test that wants another format sets it afterwards. The view's numbers are exact in binary, so
// their JSON text is predictable; the view test searches for that text.
sg::Header header_for(const sim::World& w) {
    sg::Header h;
    h.engine = "0.1.1";
    h.name = "Burg am See";
    h.saved = 1'700'000'000;
    h.kind = sg::Kind::Free;
    h.map = "Maps/Burg.map";
    h.map_name = "Burg";
    h.tick = w.tick;
    h.me = 1;
    h.colors = {0, 3, 5};
    h.names = {"Anna", "Bert", "Cäsar"};
    h.view = {120.5f, 64.25f, 1.5f};
    return h;
}

// Builds a save by hand from any header text and any body, neither of them checked, so tests can
// state files the encoder would not write. The layout is the magic, the header's length in four
// bytes, the header, then the body.
std::vector<std::uint8_t> file_with(std::string_view head, std::span<const std::uint8_t> body) {
    std::vector<std::uint8_t> out(sg::MAGIC.begin(), sg::MAGIC.end());
    const auto h = static_cast<std::uint32_t>(head.size());
    // The length goes out low byte first: a header of 300 bytes gives 2c 01 00 00.
    for (int k = 0; k < 4; ++k)
        out.push_back(static_cast<std::uint8_t>(h >> (8 * k)));
    out.insert(out.end(), head.begin(), head.end());
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// The folder's name holds the process id and the test's name, so tests running side by side do not
// share it. `SetUp` clears what an earlier run may have left but does not create the folder: that
// is left to `sg::write`.
class TempDir : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("qx-savegame-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::filesystem::path dir_;
};

TEST(SaveHeader, IsCompactJsonInFieldOrder) {
    sg::Header h = header_for(small_world());
    // Short lists and simple numbers keep the expected text readable. Whole floats must still be
    // written with their ".0", and an absent mission and an empty `humans` are written out, not
    // left out.
    h.view = {1.0f, 2.5f, 1.0f};
    h.names = {"A"};
    h.colors = {2};
    h.tick = 42;
    EXPECT_EQ(
        sg::header_json(h),
        "{\"format\":13,\"engine\":\"0.1.1\",\"name\":\"Burg am See\",\"saved\":1700000000,\"kind\":\"Free\","
        "\"map\":\"Maps/"
        "Burg.map\",\"map_name\":\"Burg\",\"tick\":42,\"me\":1,\"colors\":[2],\"names\":[\"A\"],"
        "\"mission\":null,\"view\":[1.0,2.5,1.0],\"humans\":[]}");
}

// The body is empty in each case, and formats 11 and 14 pass here: `split` judges the header
// alone, and the limit on formats is applied by `read_data`.
TEST(SaveSplit, ReadsWhatTheReaderAcceptsAndRefusesTheRest) {
    // `tick` is left out so that each case can add it, omit it or state it twice. `mission` and
    // `humans` are missing too, which the first case shows to be allowed.
    const std::string base =
        "\"format\":11,\"engine\":\"x\",\"name\":\"n\",\"saved\":1,\"kind\":\"Lan\",\"map\":\"m\",\"map_"
        "name\":\"mn\","
        "\"me\":0,\"colors\":[],\"names\":[],\"view\":[0.0,0.0,1.0]";
    struct Case {
        std::string head;
        std::string error;  // empty: reads
    };
    // Unknown keys and spaces after the object are accepted, other text after it is not. The array
    // form gives the fields by position and stops before the last one, `humans`. The "Other" case
    // cuts the kind out of `base` and puts its own in; the error must mention "Free", which that
    // input does not contain.
    const Case cases[] = {
        {"{" + base + ",\"tick\":5}", ""},
        {"{" + base + ",\"tick\":5,\"comment\":[1,{\"a\":2}]}", ""},
        {"{" + base + ",\"tick\":5,\"mission\":[4,2],\"humans\":[true,false]}  ", ""},
        {"{" + base + "}", "missing field `tick`"},
        {"{" + base + ",\"tick\":5,\"tick\":6}", "duplicate field `tick`"},
        {"[14,\"e\",\"n\",0,{\"DarkTribe\":null},\"m\",\"mn\",9,0,[1],[\"a\"],null,[1.0,2.0,1.0]]", ""},
        {"{" + base + ",\"tick\":5} x", "trailing"},
        {"{" + base.substr(0, base.find("\"kind\"")) + "\"kind\":\"Other\"" +
             base.substr(base.find(",\"map\"")) + ",\"tick\":5}",
         "Free"},
        {"", "EOF"},
    };
    for (const Case& c : cases) {
        const auto file = file_with(c.head, {});
        auto parts = sg::split(file);
        if (c.error.empty()) {
            ASSERT_TRUE(parts.has_value()) << c.head << ": " << parts.error().to_string();
        } else {
            ASSERT_FALSE(parts.has_value()) << c.head;
            EXPECT_NE(parts.error().to_string().find(c.error), std::string::npos)
                << c.head << ": " << parts.error().to_string();
        }
    }
    // Reads the array case again to check that values landed in the right fields. The index 5
    // depends on the table's order: a case inserted above it must move this number too.
    auto array_form = sg::split(file_with(cases[5].head, {}));
    ASSERT_TRUE(array_form);
    EXPECT_EQ(array_form->header.kind, sg::Kind::DarkTribe);
    EXPECT_EQ(array_form->header.format, 14u);
    EXPECT_TRUE(array_form->header.humans.empty());
}

// JSON reads a number past the float range as infinity, which no writer could write back and no camera can
// hold: such views, and views far off any map, are refused with the header.
TEST(SaveSplit, RefusesViewsNoCameraCanHold) {
    const sim::World w = testkit::sim_world(8, 1);
    struct Case {
        std::string view;
        bool reads;
    };
    // The limits differ by position: 49152 either way is read for the first two numbers and 1e7
    // refused, while the third is refused at 1e5 already. 3.4e38 still fits a float, so it must be
    // refused for its size and not for being infinite.
    const Case cases[] = {
        {"[120.5,64.25,1.5]", true}, {"[-49152.0,49152.0,0.0]", true}, {"[0.0,0.0,-2.0]", true},
        {"[1e39,0.0,1.0]", false},   {"[0.0,-1e39,1.0]", false},       {"[0.0,0.0,1e39]", false},
        {"[1e300,0.0,1.0]", false},  {"[0.0,1e7,1.0]", false},         {"[0.0,0.0,1e5]", false},
        {"[3.4e38,0.0,1.0]", false},
    };
    for (const Case& c : cases) {
        // The view is replaced in the finished text because the header's floats could not hold a
        // number such as 1e300. The assertion below comes first because `replace` throws when
        // given `npos`.
        std::string head = sg::header_json(header_for(w));
        const std::string written = "\"view\":[120.5,64.25,1.5]";
        const auto at = head.find(written);
        ASSERT_NE(at, std::string::npos) << head;
        head.replace(at, written.size(), "\"view\":" + c.view);
        const auto parts = sg::split(file_with(head, {}));
        EXPECT_EQ(parts.has_value(), c.reads) << c.view;
        if (!parts) {
            EXPECT_NE(parts.error().to_string().find("`view`"), std::string::npos) << c.view;
        }
    }
}

TEST(SaveSplit, RefusesShortFilesWrongMagicAndCutHeaders) {
    // Magic and length together take ten bytes; these nine have the right magic but are one byte
    // short of a full length.
    std::vector<std::uint8_t> nine(sg::MAGIC.begin(), sg::MAGIC.end());
    nine.resize(9);
    EXPECT_EQ(sg::split(nine).error().message, "kein Spielstand");
    auto wrong = file_with("{}", {});
    wrong[0] = 'X';
    EXPECT_EQ(sg::split(wrong).error().message, "kein Spielstand");
    std::vector<std::uint8_t> cut(sg::MAGIC.begin(), sg::MAGIC.end());
    // The header claims 1000 bytes, but the file ends at 500, which leaves 490 after the magic and
    // length.
    cut.insert(cut.end(), {0xe8, 0x03, 0, 0});  // 1000
    cut.resize(500, ' ');
    EXPECT_EQ(sg::split(cut).error().message, "Kopf abgeschnitten");
    // A length of zero is not a cut header: the empty text reaches the JSON reader and fails
    // there, with a different message.
    auto empty = file_with("", {});
    ASSERT_FALSE(sg::split(empty));
    EXPECT_NE(sg::split(empty).error().message, "Kopf abgeschnitten");
}

TEST(SaveReadData, RefusesFormatsOtherThanTwelveAndThirteen) {
    const sim::World w = small_world();
    for (std::uint32_t format : {11u, 14u}) {
        sg::Header h = header_for(w);
        h.format = format;
        // The body is empty, yet the error must name the format, so an unsupported format is
        // reported ahead of anything wrong with the body.
        const auto file = file_with(sg::header_json(h), {});
        ASSERT_TRUE(sg::split(file));
        auto loaded = sg::read_data(file, *w.rules);
        ASSERT_FALSE(loaded);
        EXPECT_EQ(loaded.error().to_string(),
                  fmt::format("Format {} wird nicht mehr gelesen (aktuell 13)", format));
    }
}

TEST(SaveReadData, ReadsTheWorldsBytesAsBinAndIgnoresTrailingBytes) {
    const sim::World w = small_world();
    const sg::Header h = header_for(w);
    auto world_bytes = w.to_bytes();
    ASSERT_TRUE(world_bytes);
    std::vector<std::uint8_t> body;
    codec::msgpack::Writer out(body);
    // The map has one entry only. With no script entry beside the world, the loaded save must have
    // no script.
    out.map_header(1);
    out.string("world");
    out.binary(*world_bytes);
    body.push_back(0x00);  // after the body: ignored
    auto loaded = sg::read_data(file_with(sg::header_json(h), body), *w.rules);
    ASSERT_TRUE(loaded) << loaded.error().to_string();
    EXPECT_EQ(loaded->world.state_hash(), w.state_hash());
    EXPECT_FALSE(loaded->script);
    EXPECT_EQ(loaded->header, h);
}

TEST(SaveReadData, ReportsADecodeErrorOnce) {
    const sim::World w = small_world();
    std::vector<std::uint8_t> body;
    codec::msgpack::Writer out(body);
    out.map_header(1);
    out.string("world");
    // The world is a packed map whose `tick` is the boolean true where a number belongs.
    out.binary(formats::deflate_raw(std::vector<std::uint8_t>{0x81, 0xa4, 't', 'i', 'c', 'k', 0xc3}));
    auto loaded = sg::read_data(file_with(sg::header_json(header_for(w)), body), *w.rules);
    ASSERT_FALSE(loaded);
    const std::string text = loaded.error().to_string();
    const auto first = text.find("invalid type");
    // The search starts again just past the first match, so a message repeated while the error is
    // passed up through the layers is caught.
    ASSERT_NE(first, std::string::npos) << text;
    EXPECT_EQ(text.find("invalid type", first + 1), std::string::npos) << text;
}

TEST_F(TempDir, WriteThenReadGivesTheSameGameAndRunsOnInStep) {
    sim::World original = small_world();
    // Commands and 500 steps come before the save, so that it is taken from a game in motion and
    // not from a fresh world.
    for (const auto& c : testkit::command_mix(original, 40, 3, std::vector<std::uint8_t>{1, 2}))
        original.submit(c);
    for (int t = 0; t < 500; ++t)
        original.step();

    const sg::Header h = header_for(original);
    const auto path = dir_ / "deep" / "Burg.qxsave";
    ASSERT_TRUE(sg::write(path, h, original));
    EXPECT_FALSE(std::filesystem::exists(sg::temp_path(path)));
    auto bytes = sg::read_file(path);
    ASSERT_TRUE(bytes);
    auto loaded = sg::read_data(*bytes, *original.rules);
    ASSERT_TRUE(loaded) << loaded.error().to_string();
    EXPECT_EQ(loaded->header, h);
    // Compares field by field before any step; a failure names the fields that differ, which a
    // state hash cannot do.
    EXPECT_EQ(testkit::unequal_saved_fields(loaded->world, original), std::vector<std::string_view>{});
    // From here both worlds share one rules object, so a later difference must come from the saved
    // state.
    loaded->world.rules = original.rules;
    for (int t = 0; t < 2'000; ++t) {
        original.step();
        loaded->world.step();
        // Comparing every 100 steps and stopping at the first mismatch narrows down where the
        // games parted. The last check in the loop is at t = 1900; the one after it covers the
        // remaining steps.
        if (t % 100 == 0) {
            ASSERT_EQ(loaded->world.state_hash(), original.state_hash()) << "tick " << t;
        }
    }
    EXPECT_EQ(loaded->world.state_hash(), original.state_hash());
}

TEST_F(TempDir, WriteReplacesAnOldSaveAndNamesItsTemporaryWithThePid) {
    const sim::World w = small_world();
    // The dot inside the name matters: only the last extension is replaced for the temporary,
    // giving "a.b.<pid>.tmp".
    const auto path = dir_ / "a.b.qxsave";
    sg::Header first = header_for(w);
    first.name = "eins";
    ASSERT_TRUE(sg::write(path, first, w));
    sg::Header second = first;
    second.name = "zwei";
    ASSERT_TRUE(sg::write(path, second, w));
    EXPECT_EQ(sg::temp_path(path), dir_ / fmt::format("a.b.{}.tmp", ::getpid()));
    auto parts = sg::split(*sg::read_file(path));
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->header.name, "zwei");
    // A killed save of this name left its temporary; the next save of the name takes it away, those of
    // other names stay until the folder is listed.
    std::ofstream(dir_ / "a.b.999999.tmp") << "halb";
    std::ofstream(dir_ / "c.999999.tmp") << "halb";
    ASSERT_TRUE(sg::write(path, second, w));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "a.b.999999.tmp"));
    // Removed by hand so that the count below sees only the save itself and whatever `write` might
    // have left behind.
    std::filesystem::remove(dir_ / "c.999999.tmp");
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir_))
        ++files;
    EXPECT_EQ(files, 1u);
}

TEST(SaveReadData, ReadsAnOlderCompactSave) {
    const sim::World w = testkit::random_world({.side = 16, .players = 2}, 11);
    const auto compact = formats::deflate_raw(testkit::world_to_compact(w));
    std::vector<std::uint8_t> body;
    // The length is a varint: seven bits a byte, lowest first, the high bit set while more follow.
    // A length of 300 becomes ac 02.
    for (std::size_t n = compact.size();; n >>= 7) {
        body.push_back(static_cast<std::uint8_t>((n & 0x7f) | (n >= 0x80 ? 0x80 : 0)));
        if (n < 0x80) break;
    }
    body.insert(body.end(), compact.begin(), compact.end());
    body.push_back(0);
    sg::Header h = header_for(w);
    h.format = 12;
    auto loaded = sg::read_data(file_with(sg::header_json(h), body), *w.rules);
    ASSERT_TRUE(loaded) << loaded.error().to_string();
    EXPECT_EQ(loaded->world.state_hash(), w.state_hash());
    // The last byte is the script marker, 0 for no script. A value of 2 must be refused although
    // the world before it is intact.
    body.back() = 2;
    EXPECT_FALSE(sg::read_data(file_with(sg::header_json(h), body), *w.rules));
}

// A file of about half a megabyte whose world inflates to 500 MiB, as a host could send it at a start or a
// return: refused for its size in either format, before any of it is decoded.
TEST(SaveReadData, RefusesAWorldThatInflatesPastItsMap) {
    const sim::World w = small_world();
    const auto packed = testkit::deflated_zeros(std::size_t{500} << 20);
    // The same packed zeros go into both body layouts, since each format reaches the inflater by
    // its own way of stating the world's length.
    for (const std::uint32_t format : {13u, 12u}) {
        SCOPED_TRACE(format);
        std::vector<std::uint8_t> body;
        if (format == 13) {
            codec::msgpack::Writer out(body);
            out.map_header(1);
            out.string("world");
            out.binary(packed);
        } else {
            for (std::size_t n = packed.size();; n >>= 7) {
                body.push_back(static_cast<std::uint8_t>((n & 0x7f) | (n >= 0x80 ? 0x80 : 0)));
                if (n < 0x80) break;
            }
            body.insert(body.end(), packed.begin(), packed.end());
            body.push_back(0);
        }
        sg::Header h = header_for(w);
        h.format = format;
        const auto file = file_with(sg::header_json(h), body);
        // Checks the fixture itself: deflate packs at most about 1032 to 1, so 500 MiB take at
        // least some 508,000 bytes, just below this limit of 532,480.
        ASSERT_LT(file.size(), std::size_t{520} << 10);
        auto loaded = sg::read_data(file, *w.rules);
        ASSERT_FALSE(loaded);
        EXPECT_TRUE(loaded.error().to_string().starts_with("packed data too large"))
            << loaded.error().to_string();
    }
}

// Every cut of a small save and many single-byte flips give an error or a world that passed the load checks;
// under the sanitizers nothing reads out of bounds or crashes.
TEST(SaveDamage, TruncationsAndByteFlipsFailCleanly) {
    // The world is kept tiny because the loop below reads the file once for each possible length,
    // so the work grows with the square of its size.
    const sim::World w = testkit::random_world({.side = 8, .players = 2, .veskers = 3}, 5);
    auto file = sg::encode(header_for(w), w);
    ASSERT_TRUE(file);
    const sim::Rules rules = *w.rules;
    for (std::size_t n = 0; n < file->size(); ++n) {
        auto loaded = sg::read_data(std::span(*file).first(n), rules);
        EXPECT_FALSE(loaded) << "cut at " << n;
    }
    testkit::TestRng rng(99);
    std::size_t refused = 0;
    for (int k = 0; k < 2'000; ++k) {
        auto damaged = *file;
        const auto at = static_cast<std::size_t>(rng.below(static_cast<std::uint32_t>(damaged.size())));
        // The mask is between 1 and 255, so the byte does change; a mask of 0 would leave the file
        // whole. Some flips still load, for instance one that only alters a letter of the save's
        // name.
        damaged[at] ^= static_cast<std::uint8_t>(1 + rng.below(255));
        auto loaded = sg::read_data(damaged, rules);
        if (!loaded) {
            ++refused;
            EXPECT_FALSE(loaded.error().to_string().empty());
        } else {
            // A damaged save that loads is run for three ticks, so that values which passed the
            // checks are also put to use.
            for (int t = 0; t < 3; ++t)
                loaded->world.step();
        }
    }
    // Keeps the loop from passing without a single refusal.
    EXPECT_GT(refused, 0u);
}

// Cells inside records are checked against the map too: a worker whose job target lies off the map would
// index the cell layers with it on the first tick.
TEST(SaveDamage, CellsInsideRecordsMustLieOnTheMap) {
    sim::World w = small_world();
    // Cells run from 0 to side - 1, so `side` is the first coordinate off the map, the closest
    // miss a check could let through.
    const auto side = static_cast<std::uint16_t>(w.grid.size);
    struct Case {
        std::string field;
        std::function<void(sim::World&)> damage;
    };
    // Each case damages one field, with x, y or both off the map, so a check of only one axis
    // would be noticed.
    const Case cases[] = {
        {"job.target",
         [&](sim::World& d) {
             d.veskers[0].job = sim::JobRun{.target = sim::grid::Pos{side, 2}};
         }},
        {"job.anchor",
         [&](sim::World& d) {
             d.veskers[1].job = sim::JobRun{.anchor = {3, side}};
         }},
        {"home",
         [&](sim::World& d) {
             d.veskers[2].home = sim::grid::Pos{side, side};
         }},
        {"start",
         [&](sim::World& d) {
             d.players[1].start = {side, 0};
         }},
    };
    for (const Case& c : cases) {
        // A fresh clone for each case keeps damage from adding up; otherwise the error could name
        // an earlier case's field.
        sim::World damaged = w.clone();
        c.damage(damaged);
        auto file = sg::encode(header_for(damaged), damaged);
        // Encoding must succeed with the bad cell in place: the refusal belongs to the reader, and
        // its message must name the field.
        ASSERT_TRUE(file);
        auto loaded = sg::read_data(*file, *w.rules);
        ASSERT_FALSE(loaded) << c.field;
        EXPECT_NE(loaded.error().to_string().find(c.field), std::string::npos) << loaded.error().to_string();
    }
}

}  // namespace

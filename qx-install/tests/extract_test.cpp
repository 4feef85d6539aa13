/*
 * Exercises extraction from installers that the tests build themselves. A Fixture gathers a
 * description and the expected contents, writes the built bytes as setup.exe in a temporary folder
 * and opens it; the tests then compare the files below the target with the expected ones. Faults
 * enter through the description before the build or through the finished bytes after it, and the
 * error text is checked together with what is left in the target. Larger inputs bring failure and
 * cancelling to extractions that use several threads, and the closing tests cover unpack_installer
 * with its marker file and numbered temporaries.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <functional>

#include "qx/install/folders.hpp"
#include "qx/install/inno.hpp"
#include "qx/testkit/alloc_counter.hpp"
#include "qx/testkit/fixtures.hpp"
#include "qx/testkit/inno_writer.hpp"

namespace qx::install {
namespace {

namespace tk = qx::testkit;
namespace iw = qx::testkit::inno;
namespace fs = std::filesystem;
using tk::ByteVec;

// The filter for tests that are not about filtering: it takes whatever path it is given.
bool all(std::string_view) {
    return true;
}

// Machine-code-like bytes: many E8/E9 operands that the transform rewrites.
ByteVec code_like(std::size_t n) {
    // The fixed seed makes each call with the same n return the same bytes, so a failure can be
    // repeated.
    tk::TestRng rng(77);
    ByteVec b = rng.compressible(n);
    // Each round sets an opcode and the top byte of the little-endian operand behind it. As 13 is
    // odd, bits 1 and 2 of i run through their four combinations: i = 0 gives E9 with 00, 13 gives
    // E9 with FF, 26 gives E8 with 00 and 39 gives E8 with FF. The bound keeps b[i + 4] inside the
    // buffer and leaves a short buffer unmarked.
    for (std::size_t i = 0; i + 5 < n; i += 13) {
        b[i] = (i & 2) ? 0xE8 : 0xE9;
        b[i + 4] = (i & 4) ? 0xFF : 0x00;
    }
    return b;
}

// The spec and the expected files grow together through plain() and multi(). A test that edits
// spec directly must bring expect into line itself where it compares contents. The layout and
// bytes mean something only after write() has run.
struct Fixture {
    tk::TempDir dir;
    iw::Spec spec;
    // Relative path and unpacked content, in the order the files were added; tests index it by
    // that order.
    std::vector<std::pair<std::string, ByteVec>> expect;
    // Offsets inside the built installer, filled by write(); damage is aimed with them.
    iw::Layout layout;
    // The installer image as last built. Changing it does not touch the file on disk until it is
    // written out again.
    ByteVec bytes;

    void plain(std::string path, ByteVec b, std::uint32_t chunk = 0, bool transform = false) {
        // The spec must take path and content first, because the next line moves both away.
        iw::add_plain(spec, path, b, chunk, transform);
        expect.emplace_back(std::move(path), std::move(b));
    }
    void multi(std::string path, ByteVec b, std::uint32_t parts, std::string lang = "",
               std::uint32_t chunk = 0) {
        iw::add_multipart(spec, path, b, parts, lang, chunk);
        expect.emplace_back(std::move(path), std::move(b));
    }
    fs::path write() {
        // Builds afresh from spec on each call, so earlier edits to bytes are lost and the offsets
        // in layout belong to the new image.
        bytes = iw::build(spec, &layout);
        tk::write_file(dir / "setup.exe", bytes);
        return dir / "setup.exe";
    }
    Installer open() {
        auto inst = Installer::open(write());
        EXPECT_TRUE(inst.has_value()) << inst.error().full();
        return std::move(*inst);
    }
    fs::path out() const { return dir / "out"; }
    // Writes the installer, lets `damage` change its bytes, and opens it.
    Result<Installer> open_damaged(const std::function<void(Fixture&)>& damage) {
        // Building comes first because damage works on bytes and layout, which are filled here.
        // The damaged image then replaces the good one on disk before the open. Unlike open(), the
        // Result goes back to the caller untested.
        write();
        if (damage) {
            damage(*this);
            tk::write_file(dir / "setup.exe", bytes);
        }
        return Installer::open(dir / "setup.exe");
    }
};

// A small set with the cases that tend to differ: an empty file, a file with the call transform, a
// file in several parts and an uncompressed chunk between two compressed ones. The contents come
// to 268000 bytes. Different seeds keep the random contents apart, so files written under each
// other's names would show.
void standard(Fixture& f, iw::Method method) {
    f.spec.compression = method;
    f.spec.chunks = {iw::Chunk{true}, iw::Chunk{false}, iw::Chunk{true}};
    f.plain("gfx.lib", tk::TestRng(1).compressible(70000), 0);
    f.plain("Gfx/0.gfx", tk::TestRng(2).bytes(3000), 0);
    f.plain("Gfx/empty.dat", {}, 0);
    // Goes into chunk 2 before the next file goes into chunk 1, so the files are not added in
    // chunk order.
    f.plain("Exe/qx_main.exe", code_like(150000), 2, true);
    f.plain("Map/stored.map", tk::TestRng(3).bytes(5000), 1);  // a chunk whose lead lacks bit 7
    f.multi("Snd/0.snd", tk::TestRng(4).compressible(40000), 3, "en", 2);
}

TEST(Extract, EveryMethodGivesTheExactBytes) {
    for (auto method : {iw::Method::Stored, iw::Method::Zlib, iw::Method::Lzma1, iw::Method::Lzma2}) {
        Fixture f;
        standard(f, method);
        const Installer inst = f.open();
        std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;
        // Extraction takes the flag by reference, so it must outlive the call; here it stays false
        // throughout.
        std::atomic<bool> cancel{false};
        auto r = inst.extract(
            f.out(), all, [&](std::uint64_t d, std::uint64_t t) { calls.emplace_back(d, t); }, cancel);
        ASSERT_TRUE(r.has_value()) << static_cast<int>(method) << ": " << r.error().full();
        std::uint64_t total = 0;
        for (const auto& [path, b] : f.expect) {
            EXPECT_EQ(tk::read_file(f.out() / path), b) << path;
            total += b.size();
        }
        // The result holds the number of files and the number of unpacked bytes. The empty file
        // counts as a file and adds nothing to the bytes.
        EXPECT_EQ(r->first, f.expect.size());
        EXPECT_EQ(r->second, total);
        // front() and back() need at least one element, hence an ASSERT that ends the test here.
        ASSERT_FALSE(calls.empty());
        // The progress contract: the first call reports 0 of the total, the last one the full
        // total, and the amount done never falls in between. The total counts unpacked bytes,
        // whatever the compression.
        EXPECT_EQ(calls.front(), std::pair(std::uint64_t{0}, total));
        EXPECT_EQ(calls.back(), std::pair(total, total));
        for (std::size_t i = 1; i < calls.size(); ++i)
            EXPECT_LE(calls[i - 1].first, calls[i].first);
    }
}

// Only keep.txt and english.txt may come through. KEEP.TXT names the same file in another case and
// loses to the earlier record, the "!en" file drops out while the "en#!de" file stays, and the
// filter takes away the skip folder.
TEST(Extract, ChoosesByFilterLanguageAndFirstPath) {
    Fixture f;
    f.plain("keep.txt", tk::bytes_of("first"));
    f.plain("KEEP.TXT", tk::bytes_of("second"));
    f.multi("german.txt", tk::bytes_of("nur deutsch"), 1, "!en");
    f.multi("english.txt", tk::bytes_of("english"), 1, "en#!de");
    f.plain("skip/x.txt", tk::bytes_of("filtered"));
    const Installer inst = f.open();
    std::atomic<bool> cancel{false};
    auto r = inst.extract(
        f.out(), [](std::string_view p) { return !p.starts_with("skip"); }, nullptr, cancel);
    ASSERT_TRUE(r.has_value()) << r.error().full();
    EXPECT_EQ(r->first, 2u);
    // "first" has 5 bytes and "english" 7, so files that were left out do not count towards the
    // bytes either.
    EXPECT_EQ(r->second, 12u);
    EXPECT_EQ(tk::read_file(f.out() / "keep.txt"), tk::bytes_of("first"));
    EXPECT_EQ(tk::read_file(f.out() / "english.txt"), tk::bytes_of("english"));
    EXPECT_FALSE(fs::exists(f.out() / "german.txt"));
    // Not even the folder of a filtered file may be created.
    EXPECT_FALSE(fs::exists(f.out() / "skip"));

    // A filter that takes nothing: one progress call, no files.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;
    auto none = inst.extract(
        f.dir / "none", [](std::string_view) { return false; },
        [&](std::uint64_t d, std::uint64_t t) { calls.emplace_back(d, t); }, cancel);
    ASSERT_TRUE(none.has_value());
    EXPECT_EQ(*none, std::pair(std::size_t{0}, std::uint64_t{0}));
    EXPECT_EQ(calls, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0, 0}}));
    EXPECT_FALSE(fs::exists(f.dir / "none"));
}

TEST(Extract, SharedDataEntryIsReadOnceAndWrittenTwice) {
    Fixture f;
    f.plain("a.bin", tk::bytes_of("shared bytes"));
    // The copied record still points at the data entry of a.bin, so one entry serves two
    // destinations.
    iw::Record twin = f.spec.records[0];
    twin.destination = "{app}\\b.bin";
    f.spec.records.push_back(twin);
    const Installer inst = f.open();
    std::uint64_t last = 0;
    std::atomic<bool> cancel{false};
    auto r = inst.extract(
        f.out(), all, [&](std::uint64_t d, std::uint64_t) { last = d; }, cancel);
    ASSERT_TRUE(r.has_value()) << r.error().full();
    EXPECT_EQ(r->first, 2u);
    // Progress counts bytes per file written and not per entry read: 12 bytes for each of two
    // files make 24.
    EXPECT_EQ(last, 24u);
    EXPECT_EQ(tk::read_file(f.out() / "b.bin"), tk::bytes_of("shared bytes"));
}

// The bad paths are put straight into inst.files, behind the reader, so that extraction has to
// refuse them by itself.
TEST(Extract, NeverWritesOutsideTheTarget) {
    Fixture f;
    f.plain("gfx.lib", tk::bytes_of("g"));
    Installer inst = f.open();
    // Paths that a hand-made installer record could carry; the reader drops them, and extraction
    // refuses them again.
    for (std::string bad : {"../evil", "/tmp/evil", "a/../../evil", "a\\..\\..\\evil", "./x"}) {
        // Starting from a good entry leaves the path as the only reason to refuse it.
        FileEntry e = inst.files[0];
        e.path = bad;
        inst.files.push_back(e);
    }
    std::atomic<bool> cancel{false};
    auto r = inst.extract(f.out(), all, nullptr, cancel);
    // Refused paths are skipped without failing the extraction, and only gfx.lib is counted as
    // written.
    ASSERT_TRUE(r.has_value()) << r.error().full();
    EXPECT_EQ(r->first, 1u);
    EXPECT_FALSE(fs::exists(f.dir / "evil"));
    EXPECT_FALSE(fs::exists(f.out() / "x"));
    // Walks the whole temporary folder and not just the target, so a file that landed beside "out"
    // under another name would also raise the count.
    std::size_t count = 0;
    for (auto& e : fs::recursive_directory_iterator(f.dir.path()))
        count += e.is_regular_file();
    EXPECT_EQ(count, 2u);  // setup.exe and out/gfx.lib
}

// One way to spoil an installer of two files and the error it must give. Either function may be
// null, which means that step is left out.
struct FaultCase {
    std::string name;
    std::function<void(Fixture&)> before;  // changes the description
    std::function<void(Fixture&)> after;   // changes the written bytes
    // The message after the installer's name. "{chunk}" stands for the offset of the first chunk;
    // an empty text accepts an error that begins with "reading " or "checksum of ".
    std::string want;
    bool decided_by_header = false;  // refused before anything is written
};

// After a failure the target holds only complete, checked files: no temporary and no half-written one.
void expect_only_whole_files(const Fixture& f, const std::string& name) {
    // A target that was never created holds nothing to check, and iterating over it would throw.
    if (!fs::exists(f.out())) return;
    for (const auto& e : fs::recursive_directory_iterator(f.out())) {
        if (!e.is_regular_file()) continue;
        const auto rel = fs::relative(e.path(), f.out()).string();
        const auto want =
            std::find_if(f.expect.begin(), f.expect.end(), [&](const auto& x) { return x.first == rel; });
        // An unknown name means a temporary or a stray file was left behind. The ASSERT ends only
        // this helper, not the test that called it.
        ASSERT_NE(want, f.expect.end()) << name << ": " << rel;
        EXPECT_EQ(tk::read_file(e.path()), want->second) << name << ": " << rel;
    }
}

TEST(Extract, FaultsAreReportedAndStop) {
    // Of the two size cases, 1 << 40 bytes is refused from the header alone, while 500 MiB is a
    // size an entry may have and fails only when the chunk runs out. The overlap case moves b.bin
    // to offset 10, inside the 3000 bytes of a.bin. The corrupt and truncated cases leave the
    // message open, because the damage can surface in the decoder or in a checksum.
    const std::vector<FaultCase> cases = {
        {"wrong sha1", [](Fixture& f) { f.spec.entries[1].sha1 = std::array<std::uint8_t, 20>{}; }, nullptr,
         "checksum of b.bin does not match"},
        {"wrong md5",
         [](Fixture& f) {
             // Drops both files and puts in m.bin with an MD5 that its content does not have. The
             // expected files still list only a.bin and b.bin, so an m.bin left in the target
             // would fail the final check.
             f.spec.records.clear();
             f.spec.entries.clear();
             iw::add_multipart(f.spec, "m.bin", tk::bytes_of("multi part content"), 2, "", 0,
                               std::string(32, 'a'));
         },
         nullptr, "checksum of m.bin does not match"},
        {"corrupt chunk", nullptr, [](Fixture& f) { f.bytes[f.layout.chunk_at[0] + 40] ^= 0x55; }, ""},
        {"bad chunk mark", nullptr, [](Fixture& f) { f.bytes[f.layout.chunk_at[0]] = 'Z'; },
         "reading a.bin: bad chunk at {chunk}"},
        {"truncated", nullptr, [](Fixture& f) { f.bytes.erase(f.bytes.end() - 30, f.bytes.end()); }, ""},
        {"overlap", [](Fixture& f) { f.spec.entries[1].file_offset = 10; }, nullptr,
         "overlapping files in a chunk", true},
        {"encrypted", [](Fixture& f) { f.spec.entries[0].extra_flags = 1u << 6; }, nullptr,
         "the installer is encrypted", true},
        {"several disks", [](Fixture& f) { f.spec.entries[1].first_slice = 1; }, nullptr,
         "installers in several parts are not supported", true},
        {"bzip2", [](Fixture& f) { f.spec.compression = iw::Method::Bzip2; }, nullptr,
         "bzip2 compression is not supported", true},
        {"huge entry", [](Fixture& f) { f.spec.entries[1].file_size = 1ull << 40; }, nullptr,
         "reading b.bin: 1099511627776 bytes are more than one data entry may hold", true},
        {"entry beyond the chunk", [](Fixture& f) { f.spec.entries[1].file_size = 500ull << 20; }, nullptr,
         "reading b.bin: unexpected end of file"},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.spec.compression = iw::Method::Lzma2;
        f.plain("a.bin", tk::TestRng(1).compressible(3000));
        f.plain("b.bin", tk::TestRng(2).compressible(3000));
        if (c.before) c.before(f);
        auto inst = f.open_damaged(c.after);
        // Opening succeeds even for encrypted or bzip2 installers; the refusal belongs to
        // extract() and check().
        ASSERT_TRUE(inst.has_value()) << c.name << ": " << inst.error().full();
        std::atomic<bool> cancel{false};
        auto r = inst->extract(f.out(), all, nullptr, cancel);
        ASSERT_FALSE(r.has_value()) << c.name;
        // Every one of these is damage in the installer, and the error names it first.
        const std::string exe = fmt::format("reading the installer {}: ", (f.dir / "setup.exe").string());
        std::string want = c.want;
        // The offset is known only after the build, so the table carries a placeholder, and 7 is
        // its length.
        if (auto at = want.find("{chunk}"); at != std::string::npos)
            want.replace(at, 7, std::to_string(f.layout.chunk_at[0]));
        if (want.empty()) {
            EXPECT_THAT(r.error().full(), testing::AnyOf(testing::StartsWith(exe + "reading "),
                                                         testing::StartsWith(exe + "checksum of ")))
                << c.name;
        } else {
            EXPECT_EQ(r.error().full(), exe + want) << c.name;
        }
        // What the header alone shows must be refused before the target is created, and check()
        // must give the same error without extracting. Damage that sits in the data gets past
        // check().
        if (c.decided_by_header) {
            EXPECT_FALSE(fs::exists(f.out())) << c.name;
            EXPECT_TRUE(inst->check(all).error() == r.error()) << c.name;
        } else {
            EXPECT_TRUE(inst->check(all).has_value()) << c.name;
        }
        expect_only_whole_files(f, c.name);
    }
}

// The parts hold 3000 bytes each. Declaring 2999 for the last one makes unpacking stop at that
// limit; declaring 3001 lets unpacking finish, and the sum shows the gap: 9000 bytes against 3000
// + 3000 + 3001 = 9001.
TEST(Extract, PartsThatUnpackWrongAreRefused) {
    for (const bool larger : {true, false}) {
        Fixture f;
        f.spec.compression = iw::Method::Zlib;
        f.multi("m.bin", tk::TestRng(8).compressible(9000), 3);
        // Declare the last part one byte shorter or longer than it unpacks to.
        auto& last = f.spec.records.back().after_install;
        const std::string size = larger ? "2999" : "3001";
        // The part's size is the last argument in the text, so the four digits behind the final
        // comma are replaced. As last is a reference, the spec itself changes, which must happen
        // before the build.
        last.replace(last.rfind(", ") + 2, 4, size);
        const Installer inst = f.open();
        std::atomic<bool> cancel{false};
        auto r = inst.extract(f.out(), all, nullptr, cancel);
        ASSERT_FALSE(r.has_value());
        const std::string exe = fmt::format("reading the installer {}: ", (f.dir / "setup.exe").string());
        if (larger)
            EXPECT_EQ(r.error().full(), exe + "unpacking m.bin: unpacked data exceeds 2999 bytes");
        else
            EXPECT_EQ(r.error().full(), exe + "m.bin has 9000 bytes, expected 9001");
    }
}

// The declared size of 100 bytes has to limit the unpacking itself. Measuring the result only
// afterwards would let the 64 MiB be produced first.
TEST(Extract, ZlibBombIsRefusedBeforeItGrows) {
    Fixture f;
    const ByteVec zeros(64u << 20, 0);  // 64 MiB of zeros pack into about 64 KiB
    // With the chunk stored, the part's own packing is the only one at work.
    f.spec.compression = iw::Method::Stored;
    iw::add_multipart(f.spec, "bomb.bin", zeros, 1);
    auto& rec = f.spec.records.back().after_install;
    // Replaces everything from the last argument to the end of the text, so the closing bracket
    // has to be put back.
    rec.replace(rec.rfind(", ") + 2, std::string::npos, "100)");
    const Installer inst = f.open();
    std::atomic<bool> cancel{false};
    auto r = inst.extract(f.out(), all, nullptr, cancel);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().full(), fmt::format("reading the installer {}: unpacking bomb.bin: unpacked data "
                                            "exceeds 100 bytes",
                                            (f.dir / "setup.exe").string()));
    // is_empty throws for a missing path, so this also shows that the folder was made and that the
    // temporary in it is gone.
    EXPECT_TRUE(fs::is_empty(f.out()));
}

TEST(Extract, CancelStopsAtTheNextDataEntry) {
    Fixture f;
    standard(f, iw::Method::Lzma2);
    const Installer inst = f.open();
    // Already set before the call, so the extraction must end before it creates the target.
    std::atomic<bool> cancel{true};
    auto r = inst.extract(f.out(), all, nullptr, cancel);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().full(), "cancelled");
    EXPECT_FALSE(fs::exists(f.out()));

    // Set from the progress callback: the entry in hand is finished, the next one is not started.
    std::atomic<bool> later{false};
    int calls = 0;
    auto r2 = inst.extract(
        f.dir / "out2", all,
        [&](std::uint64_t, std::uint64_t) {
            // The first call is the report of 0 bytes at the start and the second follows gfx.lib,
            // the first data entry.
            if (++calls == 2) later = true;
        },
        later);
    ASSERT_FALSE(r2.has_value());
    EXPECT_EQ(r2.error().full(), "cancelled");
    // No progress may be reported after the cancel.
    EXPECT_EQ(calls, 2);
    // The first data entry's file is complete; nothing else is there.
    std::vector<fs::path> left;
    for (const auto& e : fs::recursive_directory_iterator(f.dir / "out2"))
        if (e.is_regular_file()) left.push_back(e.path());
    EXPECT_EQ(left, std::vector<fs::path>{f.dir / "out2" / "gfx.lib"});
    EXPECT_EQ(tk::read_file(f.dir / "out2" / "gfx.lib"), f.expect[0].second);
}

}  // namespace
}  // namespace qx::install

namespace qx::install {
namespace {

// Sweeps cuts and byte flips over a tiny installer. The extraction may fail or succeed, but a
// success must deliver the real contents.
TEST(Extract, DamagedDataAreaNeverCrashes) {
    for (auto method : {iw::Method::Zlib, iw::Method::Lzma1, iw::Method::Lzma2}) {
        Fixture f;
        f.spec.compression = method;
        f.plain("a.bin", tk::TestRng(1).compressible(300));
        f.plain("x.exe", code_like(200), 0, true);
        f.multi("m.bin", tk::TestRng(2).compressible(400), 2);
        // Opened once from the good file. The sweep changes only bytes from layout.data on, so the
        // headers read here stay right for each damaged version.
        const Installer inst = f.open();
        const ByteVec head(f.bytes.begin(), f.bytes.begin() + static_cast<long>(f.layout.data));
        // A view into f.bytes, which therefore must not change while the sweep runs.
        const iw::Span area = iw::Span(f.bytes).subspan(f.layout.data);
        std::atomic<bool> cancel{false};
        auto check = [&](iw::Span damaged) {
            ByteVec file = head;
            file.insert(file.end(), damaged.begin(), damaged.end());
            // Rewritten in place and the target emptied: truncating a file to nothing or renaming over
            // one makes the file system flush it, which would dominate this sweep's time.
            const int fd = ::open((f.dir / "setup.exe").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::pwrite(fd, file.data(), file.size(), 0), static_cast<ssize_t>(file.size()));
            // Cuts off what an earlier, longer version left behind its end. Coming after the
            // write, it never leaves the file empty.
            ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(file.size())), 0);
            ::close(fd);
            // Removing the files of the round before also keeps an old good copy from passing for
            // the output of this one.
            for (const auto& [path, b] : f.expect)
                fs::remove(f.out() / path);
            auto r = inst.extract(f.out(), all, nullptr, cancel);
            // An error is a proper outcome for damaged input; what matters is that the call
            // returns.
            if (!r) return;
            // Bytes the decoders never need (a stream's trailer) may change; whatever passes every check is
            // the real content.
            for (const auto& [path, b] : f.expect)
                EXPECT_EQ(tk::read_file(f.out() / path), b) << path;
        };
        tk::for_each_truncation(area, check);
        tk::for_each_byte_flip(area, check);
    }
}

TEST(Extract, LargeFilesStreamWithBoundedMemory) {
    // Files larger than the whole memory budget: a stored one with the call transform, copied twice from
    // one shared entry, and one of zlib parts.
    constexpr std::size_t SIZE = 33u << 20;
    // One MiB less than a single file, so holding one whole file in memory is already too much.
    constexpr std::size_t BUDGET = 32u << 20;
    ByteVec code(SIZE), sparse(SIZE);
    // The code buffer has a call opcode at each 13th byte with a zero as the operand's top byte.
    // The sparse buffer is zero except at page starts, where the value follows the position:
    // offset 8192 holds 2. It packs small, yet misplaced blocks would show.
    for (std::size_t i = 0; i < SIZE; ++i) {
        code[i] = i % 13 == 0 ? 0xE8 : i % 13 == 4 ? 0x00 : static_cast<std::uint8_t>(i >> 7);
        if (i % 4096 == 0) sparse[i] = static_cast<std::uint8_t>(i >> 12);
    }
    Fixture f;
    f.spec.compression = iw::Method::Stored;
    f.plain("x.exe", code, 0, true);
    iw::Record twin = f.spec.records.back();
    twin.destination = "{app}\\y.exe";
    f.spec.records.push_back(twin);
    // The twin was added to the records directly, so its expected content has to be added here.
    f.expect.emplace_back("y.exe", code);
    f.multi("m.bin", sparse, 1);
    const Installer inst = f.open();
    std::atomic<bool> cancel{false};
    std::size_t peak = 0;
    {
        // The inner scope ends the counting before the files are read back for comparison, since
        // those buffers are larger than the budget themselves.
        tk::AllocationPeak counter;
        auto r = inst.extract(f.out(), all, nullptr, cancel);
        peak = counter.peak();
        ASSERT_TRUE(r.has_value()) << r.error().full();
    }
    EXPECT_LT(peak, BUDGET);
    for (const auto& [path, b] : f.expect)
        EXPECT_TRUE(tk::read_file(f.out() / path) == b) << path;
}

TEST(Extract, HugeDeclaredDictionaryCostsOnlyWhatTheChunkNeeds) {
    for (auto method : {iw::Method::Lzma1, iw::Method::Lzma2}) {
        Fixture f;
        f.spec.compression = method;
        f.plain("a.bin", tk::TestRng(5).compressible(100000));
        f.write();
        // Declare a 4 GiB dictionary: far beyond the memory limit, but no read needs more than 100000 bytes.
        const std::size_t props = f.layout.chunk_at[0] + 4;
        // LZMA1 keeps the dictionary size in four little-endian bytes behind its first property
        // byte, so FF in each declares 4294967295 bytes. LZMA2 has a single property byte, and 40,
        // its highest value, declares the same size.
        if (method == iw::Method::Lzma1)
            for (int i = 1; i <= 4; ++i)
                f.bytes[props + static_cast<std::size_t>(i)] = 0xFF;
        else
            f.bytes[props] = 40;
        tk::write_file(f.dir / "setup.exe", f.bytes);
        auto inst = Installer::open(f.dir / "setup.exe");
        ASSERT_TRUE(inst.has_value());
        std::atomic<bool> cancel{false};
        auto r = inst->extract(f.out(), all, nullptr, cancel);
        ASSERT_TRUE(r.has_value()) << r.error().full();
        EXPECT_EQ(tk::read_file(f.out() / "a.bin"), f.expect[0].second);
    }
}

// Extractions of this many bytes or more, of compressed data, hand hashing and writing to threads of
// their own.
constexpr std::size_t THREADED = 3u << 20;

// Writes beyond `bytes` fail with "File too large", as they would on a full disk, until it goes.
class FileSizeLimit {
  public:
    // Crossing the limit raises SIGXFSZ, which ends the process by default; with the signal
    // ignored, the write fails with an error instead. The old handler is kept for the destructor.
    explicit FileSizeLimit(rlim_t bytes) : handler_(std::signal(SIGXFSZ, SIG_IGN)) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        rlimit lower = old_;
        // Only the soft limit goes down. The hard one stays, so the destructor can raise the soft
        // limit again without privileges. The limit holds for the whole process, worker threads
        // included.
        lower.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lower);
    }
    // Undoes the steps in reverse: the limit goes first, so the signal is not restored while the
    // lowered limit still applies.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, handler_);
    }

  private:
    rlimit old_{};
    void (*handler_)(int);
};

// Relative paths of the regular files below dir. They are sorted because directory order is
// unspecified; a missing folder gives an empty list.
std::vector<std::string> files_below(const fs::path& dir) {
    std::vector<std::string> out;
    if (!fs::exists(dir)) return out;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) out.push_back(fs::relative(e.path(), dir).string());
    std::sort(out.begin(), out.end());
    return out;
}

// When several stages run at once, the error reported must be the one that comes first in the
// installer's order and not the one noticed first. Files finished before that point stay, and
// nothing else does.
TEST(Extract, FailureInAnyStageStopsWithTheEarliestError) {
    // a.bin comes first and is large, so decoding runs ahead of hashing and writing; b.bin follows.
    struct Case {
        std::string name;
        std::function<void(Fixture&)> before;
        std::function<void(Fixture&)> after;
        rlim_t size_limit;  // 0: none
        // A format string: "{exe}" becomes the prefix that names the installer and "{out}" the
        // target folder.
        std::string want;
        // The files that must remain in the target, sorted as files_below() returns them.
        std::vector<std::string> left;
    };
    // The last entry is the third part of b.bin; its new size reaches far beyond the end of the
    // chunk.
    const auto cut_short = [](Fixture& f) { f.spec.entries.back().file_size = 500u << 20; };
    // Entry 0 is a.bin and entries 1 to 3 are the parts of b.bin. The deflate case flips a bit in
    // the first byte of the second part, which breaks the zlib header. The last case has two
    // faults, and the one in a.bin must win although decoding may reach b.bin's fault earlier.
    const std::vector<Case> cases = {
        {"decoding: b.bin beyond the chunk's end",
         cut_short,
         nullptr,
         0,
         "{exe}reading b.bin: unexpected end of file",
         {"a.bin"}},
        {"decoding: bad deflate data in a part",
         [](Fixture& f) { f.spec.entries[2].bytes[0] ^= 0x40; },
         nullptr,
         0,
         "{exe}unpacking b.bin: incorrect header check",
         {"a.bin"}},
        {"hashing: a.bin's SHA-1",
         [](Fixture& f) { f.spec.entries[0].sha1 = std::array<std::uint8_t, 20>{}; },
         nullptr,
         0,
         "{exe}checksum of a.bin does not match",
         {}},
        {"hashing: b.bin's MD5",
         [](Fixture& f) {
             // Takes out b.bin's record with its three entries and adds the same content again
             // with an MD5 that does not match. The expected contents stay valid.
             f.spec.records.pop_back();
             f.spec.entries.erase(f.spec.entries.begin() + 1, f.spec.entries.end());
             iw::add_multipart(f.spec, "b.bin", f.expect[1].second, 3, "", 0, std::string(32, 'a'));
         },
         nullptr,
         0,
         "{exe}checksum of b.bin does not match",
         {"a.bin"}},
        {"writing: a.bin beyond the size limit",
         nullptr,
         nullptr,
         1u << 20,
         "writing {out}/a.bin: File too large",
         {}},
        // The write failure in a.bin comes before the end of b.bin, whichever thread meets its fault first.
        {"writing before a later decoding fault",
         cut_short,
         nullptr,
         1u << 20,
         "writing {out}/a.bin: File too large",
         {}},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.spec.compression = iw::Method::Lzma2;
        // This file alone reaches the size at which hashing and writing move to their own threads.
        f.plain("a.bin", tk::TestRng(1).bytes(THREADED));
        f.multi("b.bin", tk::TestRng(2).compressible(1u << 20), 3);
        if (c.before) c.before(f);
        auto inst = f.open_damaged(c.after);
        ASSERT_TRUE(inst.has_value()) << c.name << ": " << inst.error().full();
        std::atomic<bool> cancel{false};
        Result<std::pair<std::size_t, std::uint64_t>> r;
        {
            // The limit covers only the extraction. The installer is larger than 1 MiB itself and
            // had to be written before, and the limit is gone again before the results are
            // examined.
            std::optional<FileSizeLimit> limit;
            if (c.size_limit) limit.emplace(c.size_limit);
            r = inst->extract(f.out(), all, nullptr, cancel);
        }
        ASSERT_FALSE(r.has_value()) << c.name;
        const std::string want = fmt::format(
            fmt::runtime(c.want),
            fmt::arg("exe", fmt::format("reading the installer {}: ", (f.dir / "setup.exe").string())),
            fmt::arg("out", f.out().string()));
        EXPECT_EQ(r.error().full(), want) << c.name;
        // This compares the exact list of names; the call after it compares the contents.
        EXPECT_EQ(files_below(f.out()), c.left) << c.name;
        expect_only_whole_files(f, c.name);
    }
}

// Two runs from the same open installer must give equal files, however the threads are scheduled.
// It also shows that extract() leaves the Installer fit for another call.
TEST(Extract, LargeExtractionsGiveTheSameBytesEveryTime) {
    for (auto method : {iw::Method::Stored, iw::Method::Zlib, iw::Method::Lzma2}) {
        Fixture f;
        standard(f, method);
        f.plain("big.bin", code_like(THREADED), 2, true);
        f.multi("Snd/big.snd", tk::TestRng(9).compressible(THREADED), 5);
        const Installer inst = f.open();
        std::atomic<bool> cancel{false};
        for (const char* run : {"one", "two"}) {
            auto r = inst.extract(f.dir / run, all, nullptr, cancel);
            ASSERT_TRUE(r.has_value()) << static_cast<int>(method) << ": " << r.error().full();
            for (const auto& [path, b] : f.expect)
                EXPECT_TRUE(tk::read_file(f.dir / run / path) == b)
                    << static_cast<int>(method) << " " << path;
        }
    }
}

// One large file moves the progress while it is decoded, and a cancel during it stops it there: the file
// is never finished and the extraction ends cancelled.
TEST(Extract, ProgressAndCancelWithinOneLargeFile) {
    // Large enough for several progress reports within the one file.
    constexpr std::size_t SIZE = 20u << 20;
    for (auto method : {iw::Method::Stored, iw::Method::Lzma2}) {
        Fixture f;
        f.spec.compression = method;
        f.plain("big.bin", tk::TestRng(3).compressible(SIZE));
        const Installer inst = f.open();
        std::vector<std::uint64_t> seen;
        // Shared by both runs below; it is set only during the second, after which the loop makes
        // a new one.
        std::atomic<bool> cancel{false};
        auto r = inst.extract(
            f.out(), all, [&](std::uint64_t d, std::uint64_t) { seen.push_back(d); }, cancel);
        ASSERT_TRUE(r.has_value()) << r.error().full();
        // Reporting only at the start and after each entry would give two calls, 0 and SIZE, for
        // this installer. A third call and a value strictly between them show progress inside the
        // file.
        ASSERT_GE(seen.size(), 3u);
        EXPECT_EQ(seen.front(), 0u);
        EXPECT_EQ(seen.back(), SIZE);
        EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](std::uint64_t d) { return d > 0 && d < SIZE; }));
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));

        auto stopped = inst.extract(
            f.dir / "stopped", all,
            [&](std::uint64_t d, std::uint64_t) {
                // Sets the flag at the first report above 0. For big.bin to stay away, that report
                // must come before the file is complete, and the flag must be looked at again
                // within the same entry.
                if (d > 0) cancel = true;
            },
            cancel);
        ASSERT_FALSE(stopped.has_value()) << static_cast<int>(method);
        EXPECT_EQ(stopped.error().full(), "cancelled");
        EXPECT_FALSE(fs::exists(f.dir / "stopped" / "big.bin"));
    }
}

TEST(Extract, CancelInsideAFileOfSeveralPartsLeavesNothingOfIt) {
    Fixture f;
    f.spec.compression = iw::Method::Lzma2;
    // Reaches THREADED by itself, so the cancel comes while threads for hashing and writing are in
    // use.
    f.plain("a.bin", tk::TestRng(1).bytes(THREADED));
    f.multi("m.bin", tk::TestRng(2).compressible(THREADED), 3);
    const Installer inst = f.open();
    // Calls: the start, after a.bin, after m.bin's first part.
    std::atomic<bool> cancel{false};
    int calls = 0;
    auto r = inst.extract(
        f.out(), all,
        [&](std::uint64_t, std::uint64_t) {
            // At the third call the first of three parts is done, so m.bin is begun but not
            // complete.
            if (++calls == 3) cancel = true;
        },
        cancel);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().full(), "cancelled");
    EXPECT_EQ(calls, 3);
    // The cancel must not lose a.bin, whose bytes were already decoded, and must take away what
    // was begun for m.bin.
    EXPECT_EQ(files_below(f.out()), std::vector<std::string>{"a.bin"});
    EXPECT_TRUE(tk::read_file(f.out() / "a.bin") == f.expect[0].second);
}

}  // namespace
}  // namespace qx::install

namespace qx::install {
namespace {

TEST(Extract, TemporariesNeverMeetTheInstallersFiles) {
    // Brings a spec whose file names clash with those of the temporaries, together with the
    // contents expected from it.
    const iw::Crafted crafted = iw::temporary_names();
    tk::TempDir t;
    tk::write_file(t / "setup.exe", iw::build(crafted.spec));
    auto inst = Installer::open(t / "setup.exe");
    ASSERT_TRUE(inst.has_value()) << inst.error().full();
    std::atomic<bool> cancel{false};

    // Every file, those at the top named like the folder of temporaries included.
    auto r = inst->extract(t / "all", all, nullptr, cancel);
    ASSERT_TRUE(r.has_value()) << r.error().full();
    // No file is dropped because its name looks like a temporary.
    EXPECT_EQ(r->first, crafted.files.size());
    std::vector<std::string> want;
    for (const auto& [path, bytes] : crafted.files) {
        EXPECT_EQ(tk::read_file(t / "all" / path), bytes) << path;
        want.push_back(path);
    }
    std::sort(want.begin(), want.end());
    EXPECT_EQ(files_below(t / "all"), want);
    // files_below() lists regular files only, so an empty folder left from the temporaries would
    // go unnoticed there. This list takes in folders too.
    std::vector<std::string> top;
    for (const auto& e : fs::directory_iterator(t / "all"))
        top.push_back(e.path().filename().string());
    std::sort(top.begin(), top.end());
    EXPECT_EQ(top, (std::vector<std::string>{".QX-Unpack-0", ".qx-unpack-1", "Gfx", "gfx.lib"}));

    // The game's files only, as a game-data folder is made.
    auto u = unpack_installer(t / "setup.exe", t / "data", nullptr, cancel);
    ASSERT_TRUE(u.has_value()) << u.error().full();
    // Four of the crafted files count as game files; the loop below works out the same selection
    // with is_game_file().
    EXPECT_EQ(u->first, 4u);
    want.clear();
    for (const auto& [path, bytes] : crafted.files) {
        if (!is_game_file(path)) continue;
        EXPECT_EQ(tk::read_file(t / "data" / path), bytes) << path;
        want.push_back(path);
    }
    std::sort(want.begin(), want.end());
    EXPECT_EQ(files_below(t / "data"), want);
}

TEST(Unpack, TemporariesOfAKilledRunGoWhenTheFolderIsUnpackedAgain) {
    tk::TempDir t;
    iw::Spec s;
    iw::add_plain(s, "gfx.lib", tk::TestRng(1).compressible(5000));
    iw::add_plain(s, "Gfx/0.gfx", tk::TestRng(2).bytes(300));
    tk::write_file(t / "setup.exe", iw::build(s));
    // What a run killed inside a file leaves: the marker, some files, a temporary (of another installer
    // whose files were more).
    const fs::path data = t / "data";
    // The marker says that the folder was not completely unpacked, and a successful run must
    // remove it.
    tk::write_file(data / INCOMPLETE_MARKER, "");
    tk::write_file(data / "gfx.lib", tk::TestRng(1).compressible(5000));
    tk::write_file(data / ".qx-unpack-17", tk::TestRng(2).bytes(100));
    std::atomic<bool> cancel{false};
    ASSERT_TRUE(unpack_installer(t / "setup.exe", data, nullptr, cancel).has_value());
    // Both the marker and the old temporary are gone, although its number is higher than this run
    // of two files would reach.
    EXPECT_EQ(files_below(data), (std::vector<std::string>{"Gfx/0.gfx", "gfx.lib"}));
    EXPECT_TRUE(is_game_dir(data));

    // Also on its own, as when a folder is recorded: only files named as the temporaries are.
    tk::write_file(data / ".qx-unpack-0", "stale");
    // These three must survive the clean-up: a name that does not end in a number, a matching name
    // below the top level, and a folder with a matching name.
    tk::write_file(data / ".qx-unpack-x", "mine");
    tk::write_file(data / "Gfx/.qx-unpack-1", "mine too");
    fs::create_directories(data / ".qx-unpack-2");
    ASSERT_TRUE(remove_unpack_leftovers(data).has_value());
    EXPECT_EQ(files_below(data),
              (std::vector<std::string>{".qx-unpack-x", "Gfx/.qx-unpack-1", "Gfx/0.gfx", "gfx.lib"}));
    EXPECT_TRUE(fs::is_directory(data / ".qx-unpack-2"));
    // A missing folder counts as success, and the call must not create it.
    EXPECT_TRUE(remove_unpack_leftovers(t / "none").has_value());
    EXPECT_FALSE(fs::exists(t / "none"));
    // A folder named like a temporary stays and is stepped round; a dangling link where the marker goes is
    // replaced by the marker, never followed, and gone at the end.
    fs::create_directories(data / ".qx-unpack-0/inside");
    fs::create_directories(data / ".qx-unpack-1");
    // The link's target does not exist. Writing through the link would create it, which the check
    // for "elsewhere" below would show.
    fs::create_symlink(t / "elsewhere", data / INCOMPLETE_MARKER);
    auto again = unpack_installer(t / "setup.exe", data, nullptr, cancel);
    ASSERT_TRUE(again.has_value()) << again.error().full();
    EXPECT_TRUE(fs::is_directory(data / ".qx-unpack-0/inside"));
    EXPECT_TRUE(fs::is_directory(data / ".qx-unpack-1"));
    EXPECT_FALSE(fs::exists(t / "elsewhere"));
    // exists() on a path follows links and would call a dangling link absent even if it were still
    // there. symlink_status looks at the link itself.
    EXPECT_FALSE(fs::exists(fs::symlink_status(data / INCOMPLETE_MARKER)));
    EXPECT_TRUE(is_game_dir(data));
    fs::remove_all(data / ".qx-unpack-0");
    fs::remove_all(data / ".qx-unpack-1");
    // A failed extraction takes its temporaries with it.
    iw::Spec bad = s;
    // Entry 1 is Gfx/0.gfx, so gfx.lib is finished before the failure. It stays, and so does the
    // marker, because the folder is incomplete.
    bad.entries[1].sha1 = std::array<std::uint8_t, 20>{};
    tk::write_file(t / "bad.exe", iw::build(bad));
    ASSERT_FALSE(unpack_installer(t / "bad.exe", t / "bad", nullptr, cancel).has_value());
    EXPECT_EQ(files_below(t / "bad"), (std::vector<std::string>{".qx-incomplete", "gfx.lib"}));
}

// A game installer whose header block spans two pieces: gfx.lib packed in chunk 0, the Gfx files stored
// in chunk 1.
iw::Spec damage_spec() {
    iw::Spec s;
    s.compression = iw::Method::Lzma2;
    s.chunks = {iw::Chunk{true}, iw::Chunk{false}};
    iw::add_plain(s, "gfx.lib", tk::TestRng(1).compressible(1u << 20), 0);
    // Forty short files make the header block long enough for a second piece. At exactly 300 bytes
    // each in a stored chunk, the offset of a given file can be worked out by hand.
    for (int i = 0; i < 40; ++i)
        iw::add_plain(s, fmt::format("Gfx/{}.gfx", i),
                      tk::TestRng(static_cast<std::uint64_t>(10 + i)).bytes(300), 1);
    return s;
}

// Damages one place at a time and compares the whole chain of error contexts, from the outermost
// step to the cause. A context that is missing, added or out of order fails the case.
TEST(Unpack, EveryDamageNamesWhereItHappened) {
    struct Damage {
        std::string name;
        std::function<void(ByteVec&, const iw::Layout&)> bytes;  // damages the installer
        // Runs on the target path before unpacking, to put a file or folder where the unpacker
        // wants something else.
        std::function<void(const fs::path& target)> place;       // puts something in the target's way
        // Format strings, filled in once the layout and the temporary paths are known.
        std::vector<std::string> chain;                          // outermost first
        rlim_t size_limit = 0;
        // Leaves setup.exe unwritten, so that opening it fails.
        bool no_installer = false;
    };
    // Turns a function that picks an offset into one that damages the byte there. The XOR always
    // changes the byte. Lambdas passed in must not capture, or they would not convert to the
    // function pointer.
    const auto flip = [](std::uint64_t (*at)(const iw::Layout&)) {
        return [at](ByteVec& b, const iw::Layout& l) { b[at(l)] ^= 0x20; };
    };
    const std::string exe = "reading the installer {exe}";
    // The version takes 64 bytes from l.header on, so a cut 10 bytes in ends within it and the
    // header block starts at l.header + 64. In the stored chunk, 4 + 3 * 300 + 7 skips the mark
    // and three files and hits byte 7 of Gfx/3.gfx. Cutting 100 bytes off the end reaches only the
    // last file, Gfx/39.gfx. The value 41 lies just above the highest valid LZMA2 property.
    const std::vector<Damage> cases = {
        {"no installer", nullptr, nullptr, {"opening {exe}", "No such file or directory"}, 0, true},
        {"loader table",
         flip([](const iw::Layout& l) { return l.loader + 33; }),
         nullptr,
         {exe, "loader table checksum"}},
        {"cut in the version",
         [](ByteVec& b, const iw::Layout& l) { b.resize(l.header + 10); },
         nullptr,
         {exe, "setup data version", "unexpected end of file"}},
        {"header block's header",
         flip([](const iw::Layout& l) { return l.header + 64 + 5; }),
         nullptr,
         {exe, "header block at {H}", "block header checksum"}},
        {"first header piece",
         flip([](const iw::Layout& l) { return iw::stored_payload_at(l.header + 64, 2); }),
         nullptr,
         {exe, "header block at {H}", "setup header", "block piece checksum"}},
        {"second header piece",
         flip([](const iw::Layout& l) { return iw::stored_payload_at(l.header + 64, 4096 + 10); }),
         nullptr,
         {exe, "header block at {H}", "file record {record} of 41", "block piece checksum"}},
        {"data-entry piece",
         flip([](const iw::Layout& l) { return iw::stored_payload_at(l.data_block, 30); }),
         nullptr,
         {exe, "data-entry block at {D}", "data entry 1 of 41", "block piece checksum"}},
        {"chunk mark",
         flip([](const iw::Layout& l) { return l.chunk_at[0]; }),
         nullptr,
         {exe, "reading gfx.lib", "bad chunk at {chunk0}"}},
        {"chunk's LZMA2 properties",
         [](ByteVec& b, const iw::Layout& l) { b[l.chunk_at[0] + 4] = 41; },
         nullptr,
         {exe, "reading gfx.lib", "LZMA2 properties", "Unsupported options"}},
        {"stored chunk",
         flip([](const iw::Layout& l) { return l.chunk_at[1] + 4 + 3 * 300 + 7; }),
         nullptr,
         {exe, "checksum of Gfx/3.gfx does not match"}},
        {"cut in the data",
         [](ByteVec& b, const iw::Layout&) { b.resize(b.size() - 100); },
         nullptr,
         {exe, "reading Gfx/39.gfx", "unexpected end of file"}},
        {"full disk", nullptr, nullptr, {"writing {out}/gfx.lib", "File too large"}, 512u << 10},
        {"a folder where the marker goes",
         nullptr,
         [](const fs::path& out) { fs::create_directories(out / INCOMPLETE_MARKER); },
         {"writing {out}/.qx-incomplete", "Is a directory"}},
        {"a folder where a file goes",
         nullptr,
         [](const fs::path& out) { fs::create_directories(out / "Gfx/5.gfx"); },
         {"writing {out}/Gfx/5.gfx", "Is a directory"}},
        {"a file where a folder goes",
         nullptr,
         [](const fs::path& out) { tk::write_file(out / "Gfx", "x"); },
         {"creating {out}/Gfx", "Not a directory"}},
        {"a file where the target goes",
         nullptr,
         [](const fs::path& out) { tk::write_file(out, "x"); },
         {"creating {out}", "Not a directory"}},
    };
    // Built once and copied for each case, so the offsets in layout fit each copy before its
    // damage.
    iw::Layout layout;
    const ByteVec good = iw::build(damage_spec(), &layout);
    // The file record that holds the first byte of the header block's second piece.
    std::size_t record = 0;
    // Moves on while the next record still starts at or before byte 4096 of the block. With starts
    // at 3900, 4050 and 4200 it stops at 4050, the record that contains byte 4096.
    while (record + 1 < layout.record_at.size() && layout.record_at[record + 1] <= 4096)
        ++record;
    // Fails if no record starts beyond byte 4096, for then the block might not reach into a second
    // piece as the cases assume.
    ASSERT_LT(record + 1, layout.record_at.size());
    for (const Damage& c : cases) {
        tk::TempDir t;
        const fs::path setup = t / "setup.exe";
        const fs::path out = t / "data";
        ByteVec bytes = good;
        if (c.bytes) c.bytes(bytes, layout);
        if (!c.no_installer) tk::write_file(setup, bytes);
        if (c.place) c.place(out);
        std::atomic<bool> cancel{false};
        Result<std::pair<std::size_t, std::uint64_t>> r;
        {
            // Starts after setup.exe is written and ends before the checks, so only the unpacking
            // meets the limit.
            std::optional<FileSizeLimit> limit;
            if (c.size_limit) limit.emplace(c.size_limit);
            r = unpack_installer(setup, out, nullptr, cancel);
        }
        ASSERT_FALSE(r.has_value()) << c.name;
        std::vector<std::string> want;
        // Each link is formatted with the full set of names, and the ones it does not use are
        // ignored. The messages count records from 1, hence record + 1.
        for (const std::string& link : c.chain)
            want.push_back(fmt::format(fmt::runtime(link), fmt::arg("exe", setup.string()),
                                       fmt::arg("out", out.string()), fmt::arg("H", layout.header + 64),
                                       fmt::arg("D", layout.data_block), fmt::arg("record", record + 1),
                                       fmt::arg("chunk0", layout.chunk_at[0])));
        EXPECT_EQ(r.error().chain(), want) << c.name;
    }
}

}  // namespace
}  // namespace qx::install

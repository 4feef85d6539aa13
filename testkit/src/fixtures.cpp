/*
 * Gives tests temporary directories, whole-file reading and writing, repeatable pseudo-random
 * bytes, damaged copies of an input and packed runs of zeros. The random methods share the one
 * state in TestRng, so the data a test gets depends on the calls made before it as well as on the
 * starting state. The truncation and flip helpers call the test's function once per variant with a
 * view of a buffer they own, so the function must not keep that view after it returns.
 */
#include "qx/testkit/fixtures.hpp"
#include "qx/testkit/zeros_stream.hpp"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <stdexcept>

#include <unistd.h>
#include <zlib.h>

namespace qx::testkit {

TempDir::TempDir() {
    static std::atomic<unsigned> counter{0};
    const auto base = std::filesystem::temp_directory_path();
    // create_directory returns false when the name exists already, for instance left behind by an
    // ended process with the same id, and the next counter value is tried. Other failures throw,
    // so a missing parent cannot keep the loop running.
    for (;;) {
        path_ = base / ("qx-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        if (std::filesystem::create_directory(path_)) break;
    }
}

TempDir::~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor, which
    // would end the program.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

void write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Tested after the write because a failed open leaves the stream in the failed state too, so
    // one check covers both.
    if (!f) throw std::runtime_error("cannot write " + path.string());
}

void write_file(const std::filesystem::path& path, std::string_view text) {
    write_file(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

ByteVec read_file(const std::filesystem::path& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) throw std::runtime_error("cannot read " + path.string());
    // Read in blocks: byte by byte through a stream iterator, a file of tens of megabytes took seconds in the
    // sanitizer build. The size is only a hint, so a file that grows or shrinks meanwhile still reads whole.
    ByteVec out;
    std::error_code ec;
    const std::uintmax_t hint = std::filesystem::file_size(path, ec);
    if (!ec) out.reserve(static_cast<std::size_t>(hint));
    constexpr std::size_t BLOCK = 1u << 16;
    // The last, short read sets the fail state, but gcount still tells how many bytes arrived, and
    // the buffer is cut to them before the loop ends. A file of exactly 65536 bytes takes two
    // rounds, the second adding nothing.
    for (;;) {
        const std::size_t have = out.size();
        out.resize(have + BLOCK);
        f.read(reinterpret_cast<char*>(out.data() + have), static_cast<std::streamsize>(BLOCK));
        out.resize(have + static_cast<std::size_t>(f.gcount()));
        if (!f) break;
    }
    // Reaching the end of the file also makes the stream test false, so bad() is what tells a real
    // read error apart.
    if (f.bad()) throw std::runtime_error("cannot read " + path.string());
    return out;
}

ByteVec bytes_of(std::string_view text) {
    return ByteVec(text.begin(), text.end());
}

std::uint64_t TestRng::next() {
    // A SplitMix64 step: the state advances by a constant and a copy of it is mixed. The mixed
    // value is not fed back, and the arithmetic wraps modulo 2^64.
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

ByteVec TestRng::bytes(std::size_t n) {
    ByteVec out(n);
    for (auto& b : out)
        b = static_cast<std::uint8_t>(next());
    return out;
}

ByteVec TestRng::compressible(std::size_t n) {
    static constexpr std::string_view WORDS[] = {"Holz", "Stein", "Eisen",  "Gold", "Brot",  "Fisch",
                                                 " ",    "\n",    "Soldat", "Turm", "Lager", "Werkstatt"};
    ByteVec out;
    out.reserve(n);
    while (out.size() < n) {
        // Values 0 to 5 give a word and 6 to 8 a repeat; the rest give one random byte, as do 6 to
        // 8 while there are 16 bytes or fewer to repeat from.
        const auto pick = below(10);
        if (pick < 6) {
            auto w = WORDS[below(std::size(WORDS))];
            out.insert(out.end(), w.begin(), w.end());
        } else if (pick < 9 && out.size() > 16) {
            // Repeat an earlier run from a random distance, near or far.
            const std::size_t dist =
                1 + (below(4) == 0
                         ? below(static_cast<std::uint32_t>(std::min<std::size_t>(out.size(), 65535)))
                         : below(static_cast<std::uint32_t>(std::min<std::size_t>(out.size(), 64))));
            const std::size_t len = 1 + (below(8) == 0 ? below(600) : below(24));
            const std::size_t from = out.size() - dist;
            // Goes byte by byte because len may exceed dist: after "AB", a distance of 2 and a
            // length of 5 read bytes just added and append "ABABA".
            for (std::size_t i = 0; i < len; ++i)
                out.push_back(out[from + i]);
        } else {
            out.push_back(static_cast<std::uint8_t>(next()));
        }
    }
    // The last word or repeat may run past n, so the surplus is cut off.
    out.resize(n);
    return out;
}

void for_each_truncation(std::span<const std::uint8_t> bytes,
                         const std::function<void(std::span<const std::uint8_t>)>& check) {
    // Stops short of the full length, so the intact input is not passed on, and an empty input
    // makes no call.
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        ByteVec prefix(bytes.begin(),
                       bytes.begin() + static_cast<std::ptrdiff_t>(n));  // own buffer: ASan sees overreads
        check(prefix);
    }
}

void for_each_byte_flip(std::span<const std::uint8_t> bytes,
                        const std::function<void(std::span<const std::uint8_t>)>& check) {
    static constexpr std::uint8_t MASKS[] = {0x01, 0x80, 0xFF};
    ByteVec copy(bytes.begin(), bytes.end());
    for (std::size_t i = 0; i < copy.size(); ++i) {
        for (std::uint8_t m : MASKS) {
            // Applying the same mask twice restores the byte, so one byte differs from the input
            // in each call. Ten bytes make thirty calls.
            copy[i] ^= m;
            check(copy);
            copy[i] ^= m;
        }
    }
}

std::vector<std::uint8_t> deflated_zeros(std::size_t n) {
    // A megabyte of zeros packed once and closed with a full flush needs nothing of what came before it, so
    // its bytes are repeated as often as needed; the rest closes the stream.
    constexpr std::size_t MB = std::size_t{1} << 20;
    const std::vector<std::uint8_t> zeros(std::min(n, MB), 0);
    z_stream z{};
    // Negative window bits select raw deflate, which has no header or checksum, so repeated chunks
    // need no total corrected afterwards.
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    auto pack = [&](std::size_t len, int flush) {
        std::vector<std::uint8_t> out;
        std::uint8_t buf[1 << 16];
        z.next_in = const_cast<std::uint8_t*>(zeros.data());
        z.avail_in = static_cast<uInt>(len);
        // A completely filled buffer may mean that more output is waiting, so deflate is called
        // until it leaves room.
        do {
            z.next_out = buf;
            z.avail_out = sizeof buf;
            deflate(&z, flush);
            out.insert(out.end(), buf, buf + (sizeof buf - z.avail_out));
        } while (z.avail_out == 0);
        return out;
    };
    std::vector<std::uint8_t> out;
    // For two and a half megabytes the chunk is packed once and appended twice, and the tail packs
    // the remaining half. Below one megabyte the tail is the whole stream.
    if (n >= MB) {
        const std::vector<std::uint8_t> chunk = pack(MB, Z_FULL_FLUSH);
        for (std::size_t k = 0; k < n / MB; ++k)
            out.insert(out.end(), chunk.begin(), chunk.end());
    }
    const std::vector<std::uint8_t> tail = pack(n % MB, Z_FINISH);
    out.insert(out.end(), tail.begin(), tail.end());
    deflateEnd(&z);
    return out;
}

std::filesystem::path beside_this_program(std::string_view name) {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path() / name;
}

}  // namespace qx::testkit

// The stand-in for libFuzzer's main where the compiler has none (GCC): runs every file of the given
// folders through the target once, then, for -max_total_time seconds or -runs inputs, random mutations of
// them. No coverage guidance: it finds what plain mutation reaches, under the sanitizers the libraries are
// built with. Understands the libFuzzer options scripts/fuzz.sh passes; ignores the others.
//   fuzz_TARGET [-max_total_time=S] [-runs=N] [-seed=N] [-max_len=N] [-artifact_prefix=P] DIR|FILE...

#include <sanitizer/common_interface_defs.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

// QX_FUZZ_TARGET defines this in the target's own file; C linkage gives it the same symbol for
// every target.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

using Bytes = std::vector<std::uint8_t>;

// The input being run, kept where the crash handlers can write it out.
const Bytes* current = nullptr;
// main puts the artifact prefix in front before it installs the crash handlers.
std::string crash_path = "crash-input";

// Does nothing between inputs, when current is null, so a failure outside the target leaves no
// misleading file.
void write_current() {
    if (current == nullptr) return;
    if (std::FILE* f = std::fopen(crash_path.c_str(), "wb")) {
        std::fwrite(current->data(), 1, current->size(), f);
        std::fclose(f);
        std::fprintf(stderr, "fuzz driver: the input is in %s\n", crash_path.c_str());
    }
}

// Saves the input, then restores the default action and raises the signal again, so the process
// still ends by that signal and the caller sees the failure.
void on_signal(int sig) {
    write_current();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

// A file that cannot be opened gives an empty input instead of an error.
Bytes read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// current borrows the caller's bytes, so it is cleared before they can go away; the handlers would
// otherwise read a dangling pointer.
void run(const Bytes& in) {
    current = &in;
    LLVMFuzzerTestOneInput(in.data(), in.size());
    current = nullptr;
}

// One to four random edits of the kinds that find parser faults: bit flips, boundary values, inserted,
// erased and repeated runs, cuts, and a splice with another input.
Bytes mutate(const std::vector<Bytes>& pool, std::mt19937_64& rng, std::size_t max_len) {
    // Gives 0 to n - 1, and 0 for n = 0, where the modulo would divide by zero.
    auto pick = [&](std::size_t n) { return n == 0 ? std::size_t{0} : std::size_t(rng() % n); };
    Bytes out = pool.empty() ? Bytes{} : pool[pick(pool.size())];
    const std::size_t edits = 1 + pick(4);
    for (std::size_t e = 0; e < edits; ++e) {
        // Empty bytes can take just the first two edits, insert and splice; the others need at
        // least one existing byte to index or cut.
        switch (pick(out.empty() ? 2 : 8)) {
            case 0:  // insert random bytes
            {
                // The + 1 here and in the splice makes the end a valid position, so bytes can also
                // be appended.
                const std::size_t at = pick(out.size() + 1);
                const std::size_t n = 1 + pick(8);
                for (std::size_t k = 0; k < n; ++k)
                    out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), std::uint8_t(rng()));
                break;
            }
            case 1:  // splice: a head of this with a tail of another
                if (!pool.empty()) {
                    const Bytes& other = pool[pick(pool.size())];
                    // With 10 bytes cut to 6 and an 8-byte other taken from 5, the result has 9
                    // bytes. Either piece may be empty.
                    out.resize(pick(out.size() + 1));
                    const std::size_t from = pick(other.size() + 1);
                    out.insert(out.end(), other.begin() + static_cast<std::ptrdiff_t>(from), other.end());
                }
                break;
            case 2:
                out[pick(out.size())] ^= std::uint8_t(1u << pick(8));
                break;
            case 3:
                out[pick(out.size())] = std::uint8_t(rng());
                break;
            case 4: {
                static constexpr std::uint8_t VALUES[] = {0, 1, 0x7F, 0x80, 0xFF, 0xFE, 0x40, 0x10};
                const std::size_t at = pick(out.size());
                // Clipped to what follows at: with 10 bytes, at = 8 and a draw of 4, n is 2. As at
                // is below the size, n is at least 1.
                const std::size_t n = std::min<std::size_t>(1 + pick(4), out.size() - at);
                const std::uint8_t v = VALUES[pick(std::size(VALUES))];
                std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(at), n, v);
                break;
            }
            case 5:  // erase a run
            {
                const std::size_t at = pick(out.size());
                const std::size_t n = std::min<std::size_t>(1 + pick(16), out.size() - at);
                out.erase(out.begin() + static_cast<std::ptrdiff_t>(at),
                          out.begin() + static_cast<std::ptrdiff_t>(at + n));
                break;
            }
            case 6:  // repeat a run
            {
                const std::size_t at = pick(out.size());
                const std::size_t n = std::min<std::size_t>(1 + pick(32), out.size() - at);
                // Copied first, because a vector's insert must not be given a range of its own
                // elements.
                const Bytes run_(out.begin() + static_cast<std::ptrdiff_t>(at),
                                 out.begin() + static_cast<std::ptrdiff_t>(at + n));
                out.insert(out.begin() + static_cast<std::ptrdiff_t>(pick(out.size() + 1)), run_.begin(),
                           run_.end());
                break;
            }
            default:
                // The new size is below the old one, so at least one byte goes; the result may be
                // empty, which the next edit allows for.
                out.resize(pick(out.size()));
                break;  // cut
        }
    }
    // Limits mutated inputs after all edits; the files themselves run at full length.
    if (out.size() > max_len) out.resize(max_len);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 0;
    long long runs = -1;
    std::uint64_t seed = std::random_device{}();
    std::size_t max_len = 1u << 20;
    std::string prefix;
    std::vector<std::filesystem::path> inputs;
    for (int k = 1; k < argc; ++k) {
        const std::string_view a = argv[k];
        // Returns the text after the option's name, or null for another option. It points into
        // argv because the number parsers need the terminating zero.
        auto value = [&](std::string_view name) -> const char* {
            return a.starts_with(name) ? argv[k] + name.size() : nullptr;
        };
        if (const char* v = value("-max_total_time=")) seconds = std::atof(v);
        if (const char* v = value("-runs=")) runs = std::atoll(v);
        if (const char* v = value("-seed=")) seed = std::strtoull(v, nullptr, 10);
        if (const char* v = value("-max_len=")) max_len = std::strtoull(v, nullptr, 10);
        if (const char* v = value("-artifact_prefix=")) prefix = v;
        if (!a.starts_with("-")) inputs.emplace_back(a);
    }
    // Joined as plain text: a prefix of out/ gives out/crash-input, while out gives
    // outcrash-input.
    crash_path = prefix + "crash-input";
    // Covers sanitizer reports that end the process without one of the signals handled below.
    __sanitizer_set_death_callback(write_current);
    for (int sig : {SIGILL, SIGABRT, SIGFPE, SIGSEGV, SIGBUS})
        std::signal(sig, on_signal);

    std::vector<Bytes> pool;
    for (const auto& path : inputs) {
        std::error_code ec;
        // With ec, a path that does not exist is skipped rather than throwing.
        if (std::filesystem::is_directory(path, ec)) {
            std::vector<std::filesystem::path> files;
            for (const auto& entry : std::filesystem::directory_iterator(path, ec))
                if (entry.is_regular_file()) files.push_back(entry.path());
            // Directory order is unspecified; sorting keeps pool indices stable, so the same seed
            // and files give the same mutations.
            std::ranges::sort(files);
            for (const auto& f : files)
                pool.push_back(read_file(f));
        } else if (std::filesystem::is_regular_file(path, ec)) {
            pool.push_back(read_file(path));
        }
    }
    for (const Bytes& in : pool)
        run(in);
    std::fprintf(stderr, "fuzz driver: %zu inputs run\n", pool.size());

    std::mt19937_64 rng(seed);
    const auto start = std::chrono::steady_clock::now();
    long long done = 0;
    const bool timed = seconds > 0;
    // Without -runs, mutation needs a time limit; with neither, the files alone are run. With
    // both, whichever limit is reached first ends the loop.
    while (runs < 0 ? timed : done < runs) {
        // Reads the clock once per 64 inputs to keep the loop cheap, so a run may overshoot its
        // time by up to 64 inputs.
        if (timed && (done & 63) == 0 &&
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() >= seconds)
            break;
        run(mutate(pool, rng, max_len));
        ++done;
    }
    // The count includes the files: 3 files and 100 mutations give 103. The seed is shown so that
    // a run can be repeated with -seed.
    std::fprintf(stderr, "fuzz driver: seed %llu\nstat::number_of_executed_units: %lld\n",
                 static_cast<unsigned long long>(seed), done + static_cast<long long>(pool.size()));
    return 0;
}

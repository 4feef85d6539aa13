// Installer extraction against raw decoding of the same chunks with plain liblzma, zlib and read calls, one
// pair per method: stored files, zip (multi-part files of zlib parts) and LZMA2. Extraction does more than
// raw decoding: it checks every entry's SHA-1 and each multi-part file's MD5 and writes the files. A second
// reference does that same work in one plain pass (decode, digests, write), which shows what the
// extraction's own structure costs. Each extraction also reports how much its run raised the process's
// peak resident memory (Linux).
// Extraction decodes on the calling thread and hashes and writes on two more, so its CPU column is the
// decoding thread's alone. `runq_ms` (Linux) is how long per iteration the calling thread was ready but
// waited for a core: on a loaded machine it, not the work, decides the wall time.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <lzma.h>
#include <malloc.h>
#include <openssl/evp.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>

#include "qx/install/inno.hpp"
#include "qx/testkit/fixtures.hpp"
#include "qx/testkit/inno_writer.hpp"
#include "ratio.hpp"

namespace {

namespace tk = qx::testkit;
namespace iw = qx::testkit::inno;
namespace fs = std::filesystem;

// Files larger than the memory goal (the dictionary plus 32 MiB), so holding one whole would show.
constexpr std::size_t FILE_SIZE = 48u << 20;
constexpr int FILES = 2;
constexpr std::uint32_t DICT = 8u << 20;
constexpr std::uint64_t TOTAL = std::uint64_t{FILES} * FILE_SIZE;
constexpr std::size_t BLOCK = 1u << 20;

enum class Case { Stored, Zip, Lzma2 };

struct Fixture {
    tk::TempDir dir;
    iw::Layout layout;
    // The packed zlib parts of the zip case, where they lie in the installer.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> parts;
    std::uint64_t chunk_size = 0;

    explicit Fixture(Case c) {
        iw::Spec spec;
        spec.lzma_preset = 1;
        spec.lzma_dict = DICT;
        spec.compression = c == Case::Lzma2 ? iw::Method::Lzma2 : iw::Method::Stored;
        for (int i = 0; i < FILES; ++i) {
            const std::string path = "Gfx/" + std::to_string(i) + ".gfx";
            auto bytes = tk::TestRng(10 + static_cast<std::uint64_t>(i)).compressible(FILE_SIZE);
            if (c == Case::Zip)
                iw::add_multipart(spec, path, bytes, 4);
            else
                iw::add_plain(spec, path, std::move(bytes));
        }
        const auto installer = iw::build(spec, &layout);
        tk::write_file(dir / "setup.exe", installer);
        chunk_size = installer.size() - layout.chunk_at[0] - 4;
        // Stored chunks hold the entries back to back, in order.
        std::uint64_t at = layout.chunk_at[0] + 4;
        for (const auto& e : spec.entries) {
            parts.emplace_back(at, e.bytes.size());
            at += e.bytes.size();
        }
    }
};

Fixture& fixture(Case c) {
    static std::optional<Fixture> fixtures[3];
    auto& f = fixtures[static_cast<int>(c)];
    if (!f) f.emplace(c);
    return *f;
}

std::uint64_t status_kib(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::size_t n = std::strlen(key);
    while (std::getline(in, line))
        if (line.compare(0, n, key) == 0) return std::stoull(line.substr(n + 1));
    return 0;
}

// Milliseconds this thread has spent ready to run but waiting for a core; nothing where unknown.
std::optional<double> runq_ms() {
    std::ifstream in("/proc/thread-self/schedstat");
    std::uint64_t run = 0, wait = 0;
    if (!(in >> run >> wait)) return std::nullopt;
    return double(wait) / 1e6;
}

// Reports the run-queue wait of the iterations of `state` since `start`.
void report_runq(benchmark::State& state, std::optional<double> start) {
    const auto end = runq_ms();
    if (start && end && state.iterations() > 0)
        state.counters["runq_ms"] = (*end - *start) / double(state.iterations());
}

// How far `run` raises the peak resident memory above what the process holds before it, in MiB; nothing
// where the peak cannot be reset.
template <class Run>
std::optional<double> peak_growth_mib(Run&& run) {
    // Free heap pages go back to the system first, so whatever the run takes has to raise the peak.
#ifdef __GLIBC__
    malloc_trim(0);
#endif
    std::ofstream reset("/proc/self/clear_refs");
    reset << "5" << std::flush;
    const std::uint64_t before = status_kib("VmRSS:");
    const bool ok = reset.good() && before > 0;
    run();
    if (!ok) return std::nullopt;
    const std::uint64_t peak = status_kib("VmHWM:");
    return peak > before ? double(peak - before) / 1024.0 : 0.0;
}

void extract(benchmark::State& state, Case c) {
    auto& f = fixture(c);
    auto inst = qx::install::Installer::open(f.dir / "setup.exe");
    if (!inst) {
        state.SkipWithError("open failed");
        return;
    }
    std::atomic<bool> cancel{false};
    auto once = [&] {
        auto r = inst->extract(
            f.dir / "out", [](std::string_view) { return true; }, nullptr, cancel);
        if (!r) state.SkipWithError("extract failed");
    };
    const auto peak = peak_growth_mib(once);
    const auto waited = runq_ms();
    for (auto _ : state) {
        // Into an empty folder each time, as a first unpack writes: replacing files costs the file
        // system extra work that is not the extraction's.
        state.PauseTiming();
        std::filesystem::remove_all(f.dir / "out");
        state.ResumeTiming();
        once();
    }
    report_runq(state, waited);
    if (peak) state.counters["peak_MiB"] = *peak;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * TOTAL));
}

// Reads [at, at + n) of the installer in blocks, handing each to `use`.
template <class Use>
bool read_range(int fd, std::uint64_t at, std::uint64_t n, std::vector<std::uint8_t>& buf, Use&& use) {
    while (n > 0) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(n, buf.size()));
        const ssize_t got = ::pread(fd, buf.data(), want, static_cast<off_t>(at));
        if (got <= 0) return false;
        use(buf.data(), static_cast<std::size_t>(got));
        at += static_cast<std::uint64_t>(got);
        n -= static_cast<std::uint64_t>(got);
    }
    return true;
}

bool raw_stored(const Fixture& f, int fd, std::vector<std::uint8_t>& in, std::vector<std::uint8_t>&) {
    return read_range(fd, f.layout.chunk_at[0] + 4, f.chunk_size, in,
                      [](const std::uint8_t* p, std::size_t) { benchmark::DoNotOptimize(p); });
}

bool raw_zip(const Fixture& f, int fd, std::vector<std::uint8_t>& in, std::vector<std::uint8_t>& out) {
    for (const auto& [at, size] : f.parts) {
        z_stream z{};
        if (inflateInit(&z) != Z_OK) return false;
        int r = Z_OK;
        const bool ok = read_range(fd, at, size, in, [&](const std::uint8_t* p, std::size_t n) {
            z.next_in = const_cast<Bytef*>(p);
            z.avail_in = static_cast<uInt>(n);
            while (z.avail_in > 0 && r == Z_OK) {
                z.next_out = out.data();
                z.avail_out = static_cast<uInt>(out.size());
                r = inflate(&z, Z_NO_FLUSH);
                benchmark::DoNotOptimize(out.data());
            }
        });
        inflateEnd(&z);
        if (!ok || r != Z_STREAM_END) return false;
    }
    return true;
}

bool raw_lzma2(const Fixture& f, int fd, std::vector<std::uint8_t>& in, std::vector<std::uint8_t>& out) {
    const std::uint64_t at = f.layout.chunk_at[0] + 4;
    std::uint8_t prop = 0;
    if (::pread(fd, &prop, 1, static_cast<off_t>(at)) != 1) return false;
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA2, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_stream s = LZMA_STREAM_INIT;
    if (lzma_properties_decode(&filters[0], nullptr, &prop, 1) != LZMA_OK) return false;
    const bool init = lzma_raw_decoder(&s, filters) == LZMA_OK;
    std::free(filters[0].options);
    if (!init) return false;
    lzma_ret r = LZMA_OK;
    const bool ok = read_range(fd, at + 1, f.chunk_size - 1, in, [&](const std::uint8_t* p, std::size_t n) {
        s.next_in = p;
        s.avail_in = n;
        while (s.avail_in > 0 && r == LZMA_OK) {
            s.next_out = out.data();
            s.avail_out = out.size();
            r = lzma_code(&s, LZMA_RUN);
            benchmark::DoNotOptimize(out.data());
        }
    });
    lzma_end(&s);
    return ok && r == LZMA_STREAM_END;
}

// The work an extraction cannot avoid, in one plain pass: each entry's SHA-1, each file's MD5 where it
// has parts, and the file written.
class PlainSink {
  public:
    PlainSink(const fs::path& dir) : dir_(dir) {}
    ~PlainSink() {
        EVP_MD_CTX_free(sha_);
        EVP_MD_CTX_free(md5_);
    }
    void open(int file) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = ::open((dir_ / std::to_string(file)).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        EVP_DigestInit_ex(md5_, EVP_md5(), nullptr);
    }
    void entry() { EVP_DigestInit_ex(sha_, EVP_sha1(), nullptr); }
    void packed(const std::uint8_t* p, std::size_t n) { EVP_DigestUpdate(sha_, p, n); }
    void out(const std::uint8_t* p, std::size_t n, bool md5) {
        if (md5) EVP_DigestUpdate(md5_, p, n);
        if (::write(fd_, p, n) != static_cast<ssize_t>(n)) ok_ = false;
    }
    bool finish() {
        std::uint8_t sum[EVP_MAX_MD_SIZE];
        unsigned len = 0;
        EVP_DigestFinal_ex(sha_, sum, &len);
        EVP_DigestFinal_ex(md5_, sum, &len);
        benchmark::DoNotOptimize(sum);
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        return ok_;
    }

  private:
    fs::path dir_;
    EVP_MD_CTX* sha_ = EVP_MD_CTX_new();
    EVP_MD_CTX* md5_ = EVP_MD_CTX_new();
    int fd_ = -1;
    bool ok_ = true;
};

bool plain_stored(const Fixture& f, int fd, std::vector<std::uint8_t>& in, PlainSink& sink) {
    for (int i = 0; i < FILES; ++i) {
        sink.open(i);
        sink.entry();
        if (!read_range(fd, f.parts[static_cast<std::size_t>(i)].first, FILE_SIZE, in,
                        [&](const std::uint8_t* p, std::size_t n) {
                            sink.packed(p, n);
                            sink.out(p, n, false);
                        }))
            return false;
    }
    return sink.finish();
}

bool plain_zip(const Fixture& f, int fd, std::vector<std::uint8_t>& in, std::vector<std::uint8_t>& out,
               PlainSink& sink) {
    const std::size_t per_file = f.parts.size() / FILES;
    for (std::size_t k = 0; k < f.parts.size(); ++k) {
        if (k % per_file == 0) sink.open(static_cast<int>(k / per_file));
        sink.entry();
        z_stream z{};
        if (inflateInit(&z) != Z_OK) return false;
        int r = Z_OK;
        const bool ok = read_range(fd, f.parts[k].first, f.parts[k].second, in,
                                   [&](const std::uint8_t* p, std::size_t n) {
                                       sink.packed(p, n);
                                       z.next_in = const_cast<Bytef*>(p);
                                       z.avail_in = static_cast<uInt>(n);
                                       while (z.avail_in > 0 && r == Z_OK) {
                                           z.next_out = out.data();
                                           z.avail_out = static_cast<uInt>(out.size());
                                           r = inflate(&z, Z_NO_FLUSH);
                                           sink.out(out.data(), out.size() - z.avail_out, true);
                                       }
                                   });
        inflateEnd(&z);
        if (!ok || r != Z_STREAM_END) return false;
    }
    return sink.finish();
}

bool plain_lzma2(const Fixture& f, int fd, std::vector<std::uint8_t>& in, std::vector<std::uint8_t>& out,
                 PlainSink& sink) {
    const std::uint64_t at = f.layout.chunk_at[0] + 4;
    std::uint8_t prop = 0;
    if (::pread(fd, &prop, 1, static_cast<off_t>(at)) != 1) return false;
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA2, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_stream s = LZMA_STREAM_INIT;
    if (lzma_properties_decode(&filters[0], nullptr, &prop, 1) != LZMA_OK) return false;
    const bool init = lzma_raw_decoder(&s, filters) == LZMA_OK;
    std::free(filters[0].options);
    if (!init) return false;
    lzma_ret r = LZMA_OK;
    std::uint64_t made = 0;
    const bool ok = read_range(fd, at + 1, f.chunk_size - 1, in, [&](const std::uint8_t* p, std::size_t n) {
        s.next_in = p;
        s.avail_in = n;
        while (s.avail_in > 0 && r == LZMA_OK) {
            // Output up to the next file's start, so each file's bytes are handled apart.
            const std::uint64_t room = FILE_SIZE - made % FILE_SIZE;
            s.next_out = out.data();
            s.avail_out = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), room));
            const std::size_t asked = s.avail_out;
            r = lzma_code(&s, LZMA_RUN);
            const std::size_t got = asked - s.avail_out;
            if (got > 0 && made % FILE_SIZE == 0) {
                sink.open(static_cast<int>(made / FILE_SIZE));
                sink.entry();
            }
            sink.packed(out.data(), got);
            sink.out(out.data(), got, false);
            made += got;
        }
    });
    lzma_end(&s);
    return ok && r == LZMA_STREAM_END && sink.finish();
}

void plain(benchmark::State& state, Case c) {
    auto& f = fixture(c);
    const int fd = ::open((f.dir / "setup.exe").c_str(), O_RDONLY | O_CLOEXEC);
    std::vector<std::uint8_t> in(BLOCK), out(BLOCK);
    std::filesystem::create_directories(f.dir / "plain");
    PlainSink sink(f.dir / "plain");
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove_all(f.dir / "plain");
        std::filesystem::create_directories(f.dir / "plain");
        state.ResumeTiming();
        const bool ok = c == Case::Stored ? plain_stored(f, fd, in, sink)
                        : c == Case::Zip  ? plain_zip(f, fd, in, out, sink)
                                          : plain_lzma2(f, fd, in, out, sink);
        if (!ok) state.SkipWithError("plain pass failed");
    }
    ::close(fd);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * TOTAL));
}

void raw(benchmark::State& state, Case c) {
    auto& f = fixture(c);
    const int fd = ::open((f.dir / "setup.exe").c_str(), O_RDONLY | O_CLOEXEC);
    std::vector<std::uint8_t> in(BLOCK), out(BLOCK);
    const auto waited = runq_ms();
    for (auto _ : state) {
        const bool ok = c == Case::Stored ? raw_stored(f, fd, in, out)
                        : c == Case::Zip  ? raw_zip(f, fd, in, out)
                                          : raw_lzma2(f, fd, in, out);
        if (!ok) state.SkipWithError("raw decoding failed");
    }
    report_runq(state, waited);
    ::close(fd);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * TOTAL));
}

void BM_PlainPass_Stored_2x48MiB(benchmark::State& state) {
    plain(state, Case::Stored);
}
void BM_PlainPass_Zip_2x48MiBIn4Parts(benchmark::State& state) {
    plain(state, Case::Zip);
}
void BM_PlainPass_Lzma2_2x48MiBDict8MiB(benchmark::State& state) {
    plain(state, Case::Lzma2);
}
void BM_InstallExtract_Stored_2x48MiB(benchmark::State& state) {
    extract(state, Case::Stored);
}
void BM_RawRead_Stored_2x48MiB(benchmark::State& state) {
    raw(state, Case::Stored);
}
void BM_InstallExtract_Zip_2x48MiBIn4Parts(benchmark::State& state) {
    extract(state, Case::Zip);
}
void BM_RawInflate_Zip_2x48MiBIn4Parts(benchmark::State& state) {
    raw(state, Case::Zip);
}
void BM_InstallExtract_Lzma2_2x48MiBDict8MiB(benchmark::State& state) {
    extract(state, Case::Lzma2);
}
void BM_RawDecode_Lzma2_2x48MiBDict8MiB(benchmark::State& state) {
    raw(state, Case::Lzma2);
}

}  // namespace

BENCHMARK(BM_InstallExtract_Stored_2x48MiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_RawRead_Stored_2x48MiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_InstallExtract_Zip_2x48MiBIn4Parts)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_RawInflate_Zip_2x48MiBIn4Parts)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_InstallExtract_Lzma2_2x48MiBDict8MiB)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(BM_RawDecode_Lzma2_2x48MiBDict8MiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PlainPass_Stored_2x48MiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_PlainPass_Zip_2x48MiBIn4Parts)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_PlainPass_Lzma2_2x48MiBDict8MiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
QX_BENCH_RATIO(BM_InstallExtract_Stored_2x48MiB, BM_RawRead_Stored_2x48MiB);
QX_BENCH_RATIO(BM_InstallExtract_Zip_2x48MiBIn4Parts, BM_RawInflate_Zip_2x48MiBIn4Parts);
QX_BENCH_RATIO(BM_InstallExtract_Lzma2_2x48MiBDict8MiB, BM_RawDecode_Lzma2_2x48MiBDict8MiB);
QX_BENCH_RATIO(BM_InstallExtract_Stored_2x48MiB, BM_PlainPass_Stored_2x48MiB);
QX_BENCH_RATIO(BM_InstallExtract_Zip_2x48MiBIn4Parts, BM_PlainPass_Zip_2x48MiBIn4Parts);
QX_BENCH_RATIO(BM_InstallExtract_Lzma2_2x48MiBDict8MiB, BM_PlainPass_Lzma2_2x48MiBDict8MiB);

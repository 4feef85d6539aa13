#include "qx/formats/deflate.hpp"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>

#include <sys/mman.h>

namespace qx::formats {

namespace {

struct FreeDecompressor {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};
struct FreeCompressor {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

// libdeflate's state is reused across calls, one per thread (it is not shared between threads): a
// compressor at the higher levels is most of a megabyte, which costs more to set up than to pack a small
// save, and the decompressor is rebuilt for every entry of an archive otherwise.
libdeflate_decompressor& thread_decompressor() {
    thread_local const std::unique_ptr<libdeflate_decompressor, FreeDecompressor> d(
        libdeflate_alloc_decompressor());
    if (!d) throw std::bad_alloc();
    return *d;
}

libdeflate_compressor& thread_compressor(int level) {
    thread_local std::array<std::unique_ptr<libdeflate_compressor, FreeCompressor>, 13> compressors;
    auto& c = compressors[static_cast<std::size_t>(level)];
    if (!c) c.reset(libdeflate_alloc_compressor(level));
    if (!c) throw std::bad_alloc();
    return *c;
}

// A large buffer about to be filled from its start gets huge pages where the system grants them on request:
// the first touch of each page costs a fault, and a save's tens of megabytes are thousands of small pages
// but a few dozen huge ones. Pages that are never touched still take no memory.
void prefer_huge_pages(void* data, std::size_t size) {
    constexpr std::uintptr_t HUGE_PAGE = std::uintptr_t{2} << 20;
    if (size < 4 * HUGE_PAGE) return;
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t begin = (start + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    const std::uintptr_t end = (start + size) & ~(HUGE_PAGE - 1);
    // Only advice: where it is refused, the buffer works as before.
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace

std::string_view to_string(InflateError e) {
    switch (e) {
        case InflateError::Broken:
            return "invalid or truncated deflate stream";
        case InflateError::TooLarge:
            return "output exceeds the limit";
    }
    return "invalid or truncated deflate stream";
}

std::expected<std::vector<std::uint8_t>, InflateError> inflate_raw(Bytes input, std::size_t limit) {
    libdeflate_decompressor& d = thread_decompressor();

    // libdeflate wants the whole output at once: start from a guess and grow fourfold on "no room", which
    // costs at most a third more work than one right-sized pass and never allocates past twice the output.
    std::size_t room = std::min(limit, std::max<std::size_t>(input.size() * 4, 64 * 1024));
    std::vector<std::uint8_t> out;
    for (;;) {
        out = std::vector<std::uint8_t>();  // the failed attempt's bytes are not kept: no copy when growing
        out.resize(room);
        std::size_t produced = 0;
        const auto r =
            libdeflate_deflate_decompress(&d, input.data(), input.size(), out.data(), room, &produced);
        if (r == LIBDEFLATE_SUCCESS) {
            out.resize(produced);
            if (produced < room / 2) out.shrink_to_fit();
            return out;
        }
        if (r != LIBDEFLATE_INSUFFICIENT_SPACE) return std::unexpected(InflateError::Broken);
        if (room >= limit) return std::unexpected(InflateError::TooLarge);
        room = room > limit / 4 ? limit : room * 4;
    }
}

std::expected<std::vector<std::uint8_t>, InflateError> inflate_raw(Bytes input, std::size_t stated,
                                                                   std::size_t limit) {
    libdeflate_decompressor& d = thread_decompressor();
    // One pass into a buffer of the stated size: a stream that needs more is refused rather than regrown.
    // The statement comes from a file, so the buffer is also capped by what DEFLATE can produce from this
    // input at all (at most 258 bytes per two bits): a false size cannot make a small stream allocate more.
    const std::size_t most =
        input.size() > (SIZE_MAX - 65'536) / 1'040 ? SIZE_MAX : input.size() * 1'040 + 65'536;
    std::vector<std::uint8_t> out(std::min({stated, limit, most}));
    std::size_t produced = 0;
    const auto r =
        libdeflate_deflate_decompress(&d, input.data(), input.size(), out.data(), out.size(), &produced);
    if (r == LIBDEFLATE_INSUFFICIENT_SPACE) return std::unexpected(InflateError::TooLarge);
    if (r != LIBDEFLATE_SUCCESS) return std::unexpected(InflateError::Broken);
    out.resize(produced);  // a shorter stream keeps its buffer: shrinking would copy
    return out;
}

std::expected<std::size_t, InflateError> inflated_size(Bytes input, std::size_t limit) {
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) throw std::bad_alloc();
    // The output goes into one small window, again and again: only its count is kept.
    InflatedBytes window(256 * 1024);
    std::size_t total = 0;
    std::size_t fed = 0;
    int r = Z_OK;
    while (r == Z_OK) {
        if (z.avail_in == 0 && fed < input.size()) {
            const std::size_t n = std::min<std::size_t>(input.size() - fed, UINT32_MAX);
            z.next_in = const_cast<Bytef*>(input.data() + fed);
            z.avail_in = static_cast<uInt>(n);
            fed += n;
        }
        z.next_out = window.data();
        z.avail_out = static_cast<uInt>(window.size());
        r = inflate(&z, Z_NO_FLUSH);
        total += window.size() - z.avail_out;
        if (total > limit) {
            inflateEnd(&z);
            return std::unexpected(InflateError::TooLarge);
        }
        // No progress with all input fed: the stream is cut short.
        if (r == Z_BUF_ERROR && z.avail_in == 0 && fed == input.size()) break;
        if (r == Z_BUF_ERROR) r = Z_OK;
    }
    inflateEnd(&z);
    if (r != Z_STREAM_END) return std::unexpected(InflateError::Broken);
    return total;
}

std::expected<InflatedBytes, InflateError> inflate_raw_estimated(Bytes input, std::size_t estimate,
                                                                 std::size_t limit) {
    libdeflate_decompressor& d = thread_decompressor();
    std::size_t room = std::min(limit, std::max<std::size_t>(estimate, 64 * 1024));
    for (bool measured = false;; measured = true) {
        InflatedBytes out(room);
        prefer_huge_pages(out.data(), room);
        std::size_t produced = 0;
        const auto r =
            libdeflate_deflate_decompress(&d, input.data(), input.size(), out.data(), room, &produced);
        if (r == LIBDEFLATE_SUCCESS) {
            out.resize(produced);  // the unwritten rest stays untouched; shrinking would copy
            return out;
        }
        if (r != LIBDEFLATE_INSUFFICIENT_SPACE) return std::unexpected(InflateError::Broken);
        if (room >= limit || measured) return std::unexpected(InflateError::TooLarge);
        // Past the estimate the stream is measured first, in a pass that keeps nothing: a stream beyond
        // the limit is refused without memory for it, and one within gets a buffer of its own size.
        out = InflatedBytes();
        const auto size = inflated_size(input, limit);
        if (!size) return std::unexpected(size.error());
        room = *size;
    }
}

std::vector<std::uint8_t> inflate_raw_prefix(Bytes input, std::size_t size) {
    std::vector<std::uint8_t> out(size);
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) return {};
    // zlib counts in 32-bit units; a prefix is small and the input is fed only as far as it goes.
    z.next_in = const_cast<Bytef*>(input.data());
    z.avail_in = static_cast<uInt>(std::min<std::size_t>(input.size(), UINT32_MAX));
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(std::min<std::size_t>(size, UINT32_MAX));
    while (z.avail_out > 0) {
        const int r = inflate(&z, Z_NO_FLUSH);
        if (r != Z_OK) break;  // the end, damage, or no more input
    }
    out.resize(static_cast<std::size_t>(z.next_out - out.data()));
    inflateEnd(&z);
    return out;
}

std::vector<std::uint8_t> deflate_raw(Bytes input, int level) {
    libdeflate_compressor& c = thread_compressor(std::clamp(level, 0, 12));
    // Packed into an uninitialised buffer of the worst case, then copied out at its size: the worst case is
    // larger than the input, and zeroing it would cost more than the copy of the few bytes a save packs to.
    InflatedBytes room(libdeflate_deflate_compress_bound(&c, input.size()));
    prefer_huge_pages(room.data(), room.size());
    const std::size_t n =
        libdeflate_deflate_compress(&c, input.data(), input.size(), room.data(), room.size());
    // The bound always suffices; zero would mean libdeflate broke its own promise.
    if (n == 0) std::abort();
    return std::vector<std::uint8_t>(room.begin(), room.begin() + static_cast<std::ptrdiff_t>(n));
}

}  // namespace qx::formats

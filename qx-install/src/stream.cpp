/*
 * Moves bytes between files and callers as pull-style streams that can be stacked. A read on an
 * outer stream pulls compressed or checksummed bytes from the source beneath it, decodes them and
 * hands back whatever is ready, so short counts are normal. For a non-empty request, a count of 0
 * means the end of the data, and read_exact and discard turn that into an error when more was
 * needed. Failures travel up as Result values. Decoders own their source, while FileStream only
 * points at a File, which must stay alive and in place while the stream is used.
 */
#include "qx/install/stream.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <lzma.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "qx/formats/bytes.hpp"

namespace qx::install {

namespace {

// Data bytes in a full checksummed piece. This is part of the input's layout, so changing it would
// put every later checksum at the wrong offset; the two sizes below only set how much a decoder
// fetches at once.
constexpr std::size_t PIECE = 4096;
constexpr std::size_t LZMA_INPUT = 8 * 1024;
constexpr std::size_t ZLIB_INPUT = 32 * 1024;

// Codes not listed keep their number in the text so that a failure can still be told apart.
std::string lzma_text(lzma_ret r) {
    switch (r) {
        case LZMA_MEM_ERROR:
            return "Cannot allocate memory";
        case LZMA_MEMLIMIT_ERROR:
            return "Memory usage limit was reached";
        case LZMA_FORMAT_ERROR:
            return "File format not recognized";
        case LZMA_OPTIONS_ERROR:
            return "Unsupported options";
        case LZMA_DATA_ERROR:
            return "Compressed data is corrupt";
        case LZMA_BUF_ERROR:
            return "Unexpected end of input";
        case LZMA_PROG_ERROR:
            return "Internal error (bug)";
        default:
            return fmt::format("liblzma error {}", static_cast<int>(r));
    }
}

// Decodes raw LZMA data, with no container header, so init must succeed with a filter chain before
// the first read. Copying is barred because strm_ holds liblzma state that must be released once
// and a pointer into in_.
class LzmaStream final : public Stream {
  public:
    explicit LzmaStream(std::unique_ptr<Stream> source) : source_(std::move(source)), in_(LZMA_INPUT) {}
    // lzma_end accepts a stream that only had LZMA_STREAM_INIT applied, so this also holds when
    // init was never called or failed.
    ~LzmaStream() override { lzma_end(&strm_); }
    LzmaStream(const LzmaStream&) = delete;
    LzmaStream& operator=(const LzmaStream&) = delete;

    lzma_ret init(const lzma_filter* filters) { return lzma_raw_decoder(&strm_, filters); }

    // Loops until there is output, the end or an error, because the decoder may swallow a whole
    // input buffer without producing a byte; returning 0 then would look like the end.
    Result<std::size_t> read(std::span<std::uint8_t> out) override {
        if (out.empty()) return 0;
        if (finished_) return 0;
        for (;;) {
            // Refill only once the old input is used up, since the new data overwrites in_ from
            // its start.
            if (strm_.avail_in == 0 && !eof_) {
                auto got = source_->read(in_);
                if (!got) return fail(std::move(got.error()));
                if (*got == 0) eof_ = true;
                strm_.next_in = in_.data();
                strm_.avail_in = *got;
            }
            const std::size_t in_before = strm_.avail_in;
            strm_.next_out = out.data();
            strm_.avail_out = out.size();
            // After LZMA_FINISH liblzma expects the same action on later calls, which holds
            // because eof_ is never reset.
            const lzma_ret r = lzma_code(&strm_, eof_ ? LZMA_FINISH : LZMA_RUN);
            const std::size_t produced = out.size() - strm_.avail_out;
            const std::size_t consumed = in_before - strm_.avail_in;
            if (r == LZMA_STREAM_END) {
                finished_ = true;
                return produced;
            }
            // LZMA_BUF_ERROR only says that this call could make no progress; the checks below
            // decide whether that is fatal.
            if (r != LZMA_OK && r != LZMA_BUF_ERROR) return fail(Error::invalid_data(lzma_text(r)));
            if (produced > 0) return produced;
            // The source ran dry before the decoder reported its own end, so the data counts as
            // cut off even if earlier reads delivered output.
            if (eof_ && strm_.avail_in == 0) return fail(Error::invalid_data("premature eof"));
            // Input is waiting and there is room for output, yet nothing moved; another pass would
            // spin forever.
            if (consumed == 0 && strm_.avail_in != 0) return fail(Error::invalid_data("corrupt xz stream"));
        }
    }

  private:
    ::lzma_stream strm_ = LZMA_STREAM_INIT;
    std::unique_ptr<Stream> source_;
    std::vector<std::uint8_t> in_;
    bool eof_ = false;
    bool finished_ = false;
};

// Inflates zlib-wrapped data with the same refill and progress rules as LzmaStream. It must not be
// copied or moved, because zlib's internal state refers back to the address of z_.
class ZlibStream final : public Stream {
  public:
    explicit ZlibStream(std::unique_ptr<Stream> source) : source_(std::move(source)), in_(ZLIB_INPUT) {
        // A constructor can't return a Result, so a failed setup is remembered here and reported
        // by read; the destructor then skips inflateEnd.
        ok_ = inflateInit(&z_) == Z_OK;
    }
    ~ZlibStream() override {
        if (ok_) inflateEnd(&z_);
    }
    ZlibStream(const ZlibStream&) = delete;
    ZlibStream& operator=(const ZlibStream&) = delete;

    Result<std::size_t> read(std::span<std::uint8_t> out) override {
        if (!ok_) return fail(Error::invalid_data("zlib decoder"));
        if (out.empty() || finished_) return 0;
        for (;;) {
            if (z_.avail_in == 0 && !eof_) {
                auto got = source_->read(in_);
                if (!got) return fail(std::move(got.error()));
                if (*got == 0) eof_ = true;
                z_.next_in = in_.data();
                z_.avail_in = static_cast<uInt>(*got);
            }
            // zlib counts in uInt, so a huge request is capped at 1 GiB per call and the caller
            // gets a short count.
            const std::size_t want = std::min<std::size_t>(out.size(), 1u << 30);
            z_.next_out = out.data();
            z_.avail_out = static_cast<uInt>(want);
            const uInt in_before = z_.avail_in;
            const int r = inflate(&z_, Z_NO_FLUSH);
            const std::size_t produced = want - z_.avail_out;
            if (r == Z_STREAM_END) {
                finished_ = true;
                return produced;
            }
            // Z_NEED_DICT also ends up here, so streams that need a preset dictionary are refused.
            if (r != Z_OK && r != Z_BUF_ERROR)
                return fail(Error::invalid_data(z_.msg ? z_.msg : "corrupt deflate stream"));
            if (produced > 0) return produced;
            if (eof_ && z_.avail_in == 0) return fail(unexpected_eof());
            if (in_before == z_.avail_in && z_.avail_in != 0)
                return fail(Error::invalid_data("corrupt deflate stream"));
        }
    }

  private:
    std::unique_ptr<Stream> source_;
    std::vector<std::uint8_t> in_;
    z_stream z_{};
    bool ok_ = false;
    bool eof_ = false;
    bool finished_ = false;
};

}  // namespace

Result<File> File::open(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(Error::io(std::error_code(errno, std::generic_category())));
    return File(fd);
}

// With append the old content stays and writes go to the end; otherwise the file is emptied.
// Without follow_links the open fails if the last path component is a symlink, though links in
// parent directories are still followed. The mode 0666 is narrowed by the umask.
Result<File> File::create(const std::filesystem::path& path, bool append, bool follow_links) {
    const int flags =
        O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC) | (follow_links ? 0 : O_NOFOLLOW);
    const int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) return fail(Error::io(std::error_code(errno, std::generic_category())));
    return File(fd);
}

// Repeats after partial writes and interrupted calls until all data is out. On an error, the
// leading part may already be in the file.
Result<void> File::write(std::span<const std::uint8_t> data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd_, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(Error::io(std::error_code(errno, std::generic_category())));
        data = data.subspan(static_cast<std::size_t>(n));
    }
    return {};
}

Result<void> File::write(std::string_view text) {
    return write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// The descriptor is given up before closing, so even after a failure the destructor won't close a
// number that may since have been reused. A second call succeeds and does nothing. Call this to
// learn of close errors, since the destructor drops them.
Result<void> File::close() {
    const int fd = std::exchange(fd_, -1);
    if (fd >= 0 && ::close(fd) != 0) return fail(Error::io(std::error_code(errno, std::generic_category())));
    return {};
}

File& File::operator=(File&& o) noexcept {
    if (this != &o) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = o.fd_;
        o.fd_ = -1;
    }
    return *this;
}

File::~File() {
    if (fd_ >= 0) ::close(fd_);
}

// Uses pread, which leaves the shared file position alone, so several readers can use one File. A
// count below out.size() means the end of the file or the largest off_t was reached, not an error.
Result<std::size_t> File::read_at(std::uint64_t offset, std::span<std::uint8_t> out) const {
    std::size_t done = 0;
    while (done < out.size()) {
        const auto pos = offset + done;
        if (pos > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) break;
        const ssize_t n = ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(pos));
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(Error::io(std::error_code(errno, std::generic_category())));
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

Result<std::uint64_t> File::size() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return fail(Error::io(std::error_code(errno, std::generic_category())));
    return static_cast<std::uint64_t>(st.st_size);
}

Error unexpected_eof() {
    return Error::invalid_data("unexpected end of file");
}

// An empty span succeeds without touching the stream. On failure, out may be partly overwritten
// and the bytes read so far are gone from the stream.
Result<void> read_exact(Stream& s, std::span<std::uint8_t> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        auto n = s.read(out.subspan(done));
        if (!n) return fail(std::move(n.error()));
        if (*n == 0) return fail(unexpected_eof());
        done += *n;
    }
    return {};
}

// Skips by reading, as streams have no seek: 20000 bytes go as 8192, 8192 and 3616 when the source
// fills each request.
Result<void> discard(Stream& s, std::uint64_t n) {
    std::uint8_t scratch[8192];
    while (n > 0) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(n, sizeof scratch));
        auto got = s.read(std::span(scratch, want));
        if (!got) return fail(std::move(got.error()));
        if (*got == 0) return fail(unexpected_eof());
        n -= *got;
    }
    return {};
}

// The buffer is never larger than the limit, so a small range costs little memory. A buffer of 0
// sends every read straight to the file.
FileStream::FileStream(const File& file, std::uint64_t offset, std::uint64_t limit, std::size_t buffer)
    : file_(&file),
      offset_(offset),
      limit_(limit),
      buf_(static_cast<std::size_t>(std::min<std::uint64_t>(buffer, limit))) {}

// offset_ and limit_ track what is still to be fetched from the file, not what the caller has
// received. With a limit of 10000 and a 4096-byte buffer, a 100-byte read fetches 4096, leaves
// limit_ at 5904 and keeps 3996 bytes buffered.
Result<std::size_t> FileStream::read(std::span<std::uint8_t> out) {
    if (out.empty()) return 0;
    if (buf_pos_ == buf_len_) {
        if (limit_ == 0) return 0;
        // Large requests bypass the buffer.
        if (out.size() >= buf_.size()) {
            const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), limit_));
            auto n = file_->read_at(offset_, out.first(want));
            if (!n) return fail(std::move(n.error()));
            offset_ += *n;
            // A file shorter than the limit ends the stream here, and later reads return 0 without
            // another system call.
            limit_ = *n == 0 ? 0 : limit_ - *n;
            return *n;
        }
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(buf_.size(), limit_));
        auto n = file_->read_at(offset_, std::span(buf_).first(want));
        if (!n) return fail(std::move(n.error()));
        if (*n == 0) {
            limit_ = 0;
            return 0;
        }
        offset_ += *n;
        limit_ -= *n;
        buf_pos_ = 0;
        buf_len_ = *n;
    }
    const std::size_t n = std::min(out.size(), buf_len_ - buf_pos_);
    std::memcpy(out.data(), buf_.data() + buf_pos_, n);
    buf_pos_ += n;
    return n;
}

// The input is a run of pieces, each a 4-byte CRC-32 followed by up to PIECE data bytes. One
// checksum covers a whole piece, so it is loaded in full even when the caller wants a single byte.
Result<std::size_t> Pieces::read(std::span<std::uint8_t> out) {
    while (pos_ >= buf_.size()) {
        const std::uint64_t r = source_.remaining();
        if (r == 0) return 0;
        // A piece needs its 4 checksum bytes and at least one data byte.
        if (r < 5) return fail(Error::invalid_data("block piece cut off"));
        std::uint8_t sum[4];
        if (auto ok = read_exact(source_, sum); !ok) return fail(std::move(ok.error()));
        // Only the last piece may be short. With 5000 bytes left, this piece holds 4096 and takes
        // 4100 in all; the 900 that remain give a last piece of 896.
        const std::size_t len = r <= PIECE + 4 ? static_cast<std::size_t>(r - 4) : PIECE;
        buf_.resize(len);
        if (auto ok = read_exact(source_, buf_); !ok) return fail(std::move(ok.error()));
        if (crc32(buf_) != formats::load_u32(sum)) return fail(Error::invalid_data("block piece checksum"));
        pos_ = 0;
        if (len == 0) buf_.clear();
    }
    const std::size_t n = std::min(out.size(), buf_.size() - pos_);
    std::memcpy(out.data(), buf_.data() + pos_, n);
    pos_ += n;
    return n;
}

// The source must start with the filter properties, 5 bytes for LZMA1 or 1 for LZMA2; they are
// consumed here and the decoder gets the rest. output_bound must cover all the output the caller
// will ever read.
Result<std::unique_ptr<Stream>> lzma_decoder(std::unique_ptr<Stream> source, LzmaKind kind,
                                             std::optional<std::uint64_t> output_bound) {
    const bool one = kind == LzmaKind::Lzma1;
    const std::string props_ctx = one ? "LZMA properties" : "LZMA2 properties";
    std::uint8_t props[5];
    const std::size_t nprops = one ? 5 : 1;
    if (auto ok = read_exact(*source, std::span(props, nprops)); !ok)
        return fail(std::move(ok.error()).context(props_ctx));
    lzma_filter filters[2] = {{one ? LZMA_FILTER_LZMA1 : LZMA_FILTER_LZMA2, nullptr},
                              {LZMA_VLI_UNKNOWN, nullptr}};
    if (const lzma_ret r = lzma_properties_decode(&filters[0], nullptr, props, nprops); r != LZMA_OK)
        return fail(Error::msg(lzma_text(r)).context(props_ctx));
    auto* opts = static_cast<lzma_options_lzma*>(filters[0].options);
    // The decoder never looks back further than the output it has made, so a dictionary larger than all
    // the output ever requested is never used; shrinking it changes nothing but the memory taken.
    if (output_bound) {
        // A 64 MiB dictionary with a bound of 1 MiB shrinks to 1 MiB, while a bound of 100 is
        // raised to liblzma's minimum. This must come before the memory check and init, which both
        // use the reduced size.
        const std::uint64_t need = std::max<std::uint64_t>(*output_bound, LZMA_DICT_SIZE_MIN);
        if (opts->dict_size > need) opts->dict_size = static_cast<std::uint32_t>(need);
    }
    auto out = std::make_unique<LzmaStream>(std::move(source));
    lzma_ret r = LZMA_OK;
    // An unsupported chain makes memusage return UINT64_MAX, so it is also reported as over the
    // limit.
    if (lzma_raw_decoder_memusage(filters) > LZMA_MEMORY_LIMIT)
        r = LZMA_MEMLIMIT_ERROR;
    else
        r = out->init(filters);
    // The options came from malloc, because a null allocator was passed when decoding the
    // properties. The decoder no longer needs them after init, and freeing here covers success and
    // failure alike.
    std::free(opts);
    if (r != LZMA_OK) return fail(Error::msg(lzma_text(r)).context("LZMA decoder"));
    return std::unique_ptr<Stream>(std::move(out));
}

std::unique_ptr<Stream> zlib_stream(std::unique_ptr<Stream> source) {
    return std::make_unique<ZlibStream>(std::move(source));
}

// zlib takes the length as uInt, so long input is fed in steps of at most 1 GiB; chaining the
// value gives the same result as one pass. Empty input yields 0.
std::uint32_t crc32(std::span<const std::uint8_t> bytes) {
    uLong c = ::crc32(0L, Z_NULL, 0);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const std::size_t n = std::min<std::size_t>(bytes.size() - done, 1u << 30);
        c = ::crc32(c, bytes.data() + done, static_cast<uInt>(n));
        done += n;
    }
    return static_cast<std::uint32_t>(c);
}

}  // namespace qx::install

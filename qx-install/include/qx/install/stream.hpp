#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "qx/install/error.hpp"

namespace qx::install {

// An open file. Reads name their offset, so several readers can share one handle without disturbing each
// other.
class File {
  public:
    // For reading.
    static Result<File> open(const std::filesystem::path& path);
    // For writing, created when missing and emptied unless `append`. Without `follow_links` a symbolic link
    // in the last place of the path is refused instead of written through.
    static Result<File> create(const std::filesystem::path& path, bool append = false,
                               bool follow_links = true);
    File(File&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    File& operator=(File&& o) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();

    // Fills as much of `out` as the file holds from `offset` on; short only at the end of the file.
    Result<std::size_t> read_at(std::uint64_t offset, std::span<std::uint8_t> out) const;
    Result<std::uint64_t> size() const;
    Result<void> write(std::span<const std::uint8_t> data);
    Result<void> write(std::string_view text);
    // Closes the file and reports the system's answer: a delayed write can fail only here.
    Result<void> close();

  private:
    explicit File(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// A byte stream: `read` fills up to out.size() bytes and returns how many, 0 at the end.
class Stream {
  public:
    virtual ~Stream() = default;
    virtual Result<std::size_t> read(std::span<std::uint8_t> out) = 0;
};

// Reads exactly out.size() bytes; an early end is the error "unexpected end of file".
Result<void> read_exact(Stream& s, std::span<std::uint8_t> out);
// Reads and drops exactly n bytes, with the same early-end error.
Result<void> discard(Stream& s, std::uint64_t n);
Error unexpected_eof();

// `limit` bytes of a file from `offset` on, read through a buffer of `buffer` bytes.
class FileStream final : public Stream {
  public:
    FileStream(const File& file, std::uint64_t offset, std::uint64_t limit, std::size_t buffer);
    Result<std::size_t> read(std::span<std::uint8_t> out) override;
    // Bytes of the limit not yet handed out.
    std::uint64_t remaining() const { return limit_ + (buf_len_ - buf_pos_); }

  private:
    const File* file_;
    std::uint64_t offset_;
    std::uint64_t limit_;  // bytes not yet pulled into the buffer
    std::vector<std::uint8_t> buf_;
    std::size_t buf_pos_ = 0;
    std::size_t buf_len_ = 0;
};

// The payload of a block: checksummed pieces of 4096 data bytes (the last one shorter).
class Pieces final : public Stream {
  public:
    explicit Pieces(FileStream source) : source_(std::move(source)) {}
    Result<std::size_t> read(std::span<std::uint8_t> out) override;

  private:
    FileStream source_;
    std::vector<std::uint8_t> buf_;
    std::size_t pos_ = 0;
};

// Memory a raw LZMA decoder may use; dictionaries that need more are refused.
inline constexpr std::uint64_t LZMA_MEMORY_LIMIT = 512ull << 20;

enum class LzmaKind { Lzma1, Lzma2 };

// Raw LZMA1 (5 property bytes) or LZMA2 (1 property byte) decoding of `source`. The property bytes are read
// from `source` first. `output_bound`, when known, is the most output that will ever be asked for: the
// dictionary never needs to be larger, so a huge declared dictionary costs no memory.
Result<std::unique_ptr<Stream>> lzma_decoder(std::unique_ptr<Stream> source, LzmaKind kind,
                                             std::optional<std::uint64_t> output_bound);

// A zlib (RFC 1950) stream decoder over `source`.
std::unique_ptr<Stream> zlib_stream(std::unique_ptr<Stream> source);

std::uint32_t crc32(std::span<const std::uint8_t> bytes);

}  // namespace qx::install

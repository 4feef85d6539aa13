#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qx::testkit {

// A ustar archive builder for tests. Names longer than 100 bytes get a GNU long-name record before their
// header, so readers see the whole name.
class TarWriter {
  public:
    TarWriter& file(std::string name, std::span<const std::uint8_t> data, std::uint32_t mode = 0644);
    TarWriter& file(std::string name, std::string_view text, std::uint32_t mode = 0644);
    TarWriter& folder(std::string name, std::uint32_t mode = 0755);
    TarWriter& symlink(std::string name, std::string target);
    TarWriter& hardlink(std::string name, std::string target);
    // An entry of any type flag ('3' character device, '6' FIFO, ...), without data.
    TarWriter& special(std::string name, char type);

    // The archive with its two closing zero blocks.
    std::vector<std::uint8_t> finish() const;
    // The same, gzip-compressed.
    std::vector<std::uint8_t> finish_gz() const;

  private:
    void header(const std::string& name, char type, std::uint64_t size, std::uint32_t mode,
                const std::string& link);

    std::vector<std::uint8_t> out_;
};

// A gzip member (RFC 1952) holding `data`.
std::vector<std::uint8_t> gzip(std::span<const std::uint8_t> data);

}  // namespace qx::testkit

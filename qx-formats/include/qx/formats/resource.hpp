#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "qx/formats/error.hpp"
#include "qx/formats/reader.hpp"

namespace qx::formats {

// A Windows PE file opened for resource look-ups. It borrows the file bytes, which must outlive it.
// Look-ups never read outside the file: entries and data that do not fit are skipped or give none.
class Resources {
  public:
    struct Section {
        std::uint32_t virtual_address = 0;
        std::uint32_t size = 0;  // the virtual size, at least 1
        std::uint32_t file_offset = 0;
        bool operator==(const Section&) const = default;
    };
    struct Entry {
        std::uint32_t id = 0;
        std::uint32_t offset = 0;  // high bit set: a subdirectory
        bool operator==(const Entry&) const = default;
    };

    static constexpr std::uint32_t CURSOR = 1;
    static constexpr std::uint32_t GROUP_CURSOR = 12;

    static Result<Resources> parse(Bytes file);

    // The bytes of resource `number` of `type` (its first language), or none.
    std::optional<Bytes> find(std::uint32_t type, std::uint32_t number) const;
    // The file offset of the directory of `type`, or none.
    std::optional<std::uint64_t> subdir(std::uint32_t type) const;
    // The id entries of the directory at `offset`; named entries are dropped.
    std::vector<Entry> entries(std::uint64_t offset) const;

    Bytes data() const { return data_; }
    const std::vector<Section>& sections() const { return sections_; }
    std::uint32_t root() const { return root_; }

  private:
    std::optional<std::uint32_t> file_position(std::uint32_t address) const;

    Bytes data_;
    std::vector<Section> sections_;
    std::uint32_t root_ = 0;
};

}  // namespace qx::formats

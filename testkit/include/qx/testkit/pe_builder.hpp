#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qx/testkit/fixtures.hpp"

namespace qx::testkit {

// Appends little-endian values to a byte vector and patches them in place; the building block of the
// executable, resource and layout writers.
class LeWriter {
  public:
    LeWriter() = default;
    explicit LeWriter(ByteVec bytes) : out_(std::move(bytes)) {}

    LeWriter& u8(std::uint8_t v);
    LeWriter& u16(std::uint16_t v);
    LeWriter& u32(std::uint32_t v);
    LeWriter& u64(std::uint64_t v);
    LeWriter& i32(std::int32_t v) { return u32(static_cast<std::uint32_t>(v)); }
    LeWriter& bytes(std::span<const std::uint8_t> b);
    LeWriter& text(std::string_view s);  // the characters' bytes, no terminator
    LeWriter& zeros(std::size_t n);
    LeWriter& align(std::size_t alignment);  // zero bytes up to the next multiple

    // Overwrite values already written (the vector grows when the position lies past its end).
    void set_u16(std::size_t offset, std::uint16_t v);
    void set_u32(std::size_t offset, std::uint32_t v);

    std::size_t size() const { return out_.size(); }
    const ByteVec& view() const { return out_; }
    ByteVec take() { return std::move(out_); }

  private:
    ByteVec out_;
};

// Overwrites little-endian values in a finished fixture, to break it on purpose.
void poke_u16(ByteVec& bytes, std::size_t offset, std::uint16_t v);
void poke_u32(ByteVec& bytes, std::size_t offset, std::uint32_t v);

// Builds a Windows PE file: DOS header, PE headers, sections in the order added, and an optional resource
// section built from the added resources (placed after all other sections).
class PeBuilder {
  public:
    static constexpr std::size_t PE_OFFSET = 0x80;  // where the DOS header points
    static constexpr std::uint32_t RT_CURSOR = 1;
    static constexpr std::uint32_t RT_GROUP_CURSOR = 12;

    struct Options {
        bool pe32_plus = false;  // the 64-bit optional-header layout
        std::uint32_t image_base = 0x400000;
        std::uint32_t section_alignment = 0x1000;
        std::uint32_t file_alignment = 0x200;
    };

    struct Placed {
        std::string name;
        std::uint32_t virtual_address = 0;
        std::uint32_t virtual_size = 0;
        std::uint32_t file_offset = 0;
        std::uint32_t raw_size = 0;
    };

    struct Image {
        ByteVec bytes;
        std::size_t section_table = 0;       // file offset of the first section header
        std::size_t resource_entry = 0;      // file offset of the resource table's address in the headers
        std::vector<Placed> sections;        // the resource section, when built, is the last
        std::uint32_t resource_address = 0;  // virtual address of the resource directory (0: none)
    };

    PeBuilder() = default;
    explicit PeBuilder(Options options) : options_(options) {}

    // Adds a section; its contents become its raw data. `virtual_size` 0 means the contents' size.
    // Returns the section's index. Its addresses are final once the sections before it are.
    std::size_t add_section(std::string name, ByteVec contents, std::uint32_t virtual_size = 0);
    ByteVec& section_contents(std::size_t index) { return sections_[index].contents; }
    std::uint32_t virtual_address(std::size_t index) const;
    std::uint32_t file_offset(std::size_t index) const;
    // The address a running program would see for a byte of a section (image base included).
    std::uint32_t address_of(std::size_t index, std::uint32_t offset) const {
        return options_.image_base + virtual_address(index) + offset;
    }

    // A resource with a numeric type and number (one language per resource).
    void add_resource(std::uint32_t type, std::uint32_t number, ByteVec data, std::uint32_t language = 0);
    // A resource named by a text instead of a number; named entries precede the numbered ones.
    void add_named_resource(std::uint32_t type, std::u16string name, ByteVec data,
                            std::uint32_t language = 0);

    Image build() const;
    ByteVec bytes() const { return build().bytes; }

  private:
    struct Section {
        std::string name;
        ByteVec contents;
        std::uint32_t virtual_size = 0;
    };
    struct Resource {
        std::uint32_t type = 0;
        std::uint32_t number = 0;
        std::u16string name;  // non-empty: a named entry
        std::uint32_t language = 0;
        ByteVec data;
    };

    std::size_t headers_size() const;
    ByteVec resource_section(std::uint32_t section_address) const;

    Options options_;
    std::vector<Section> sections_;
    std::vector<Resource> resources_;
};

}  // namespace qx::testkit

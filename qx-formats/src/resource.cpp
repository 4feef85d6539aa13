/*
 * Finds resources inside a PE executable without loading it. Parsing records the section table and
 * the file offset of the resource directory root; a lookup then walks three directory levels,
 * type, number and language, and ends at a record with the data's address and size. Directory
 * offsets count from the root, but that final address is a virtual one and has to be mapped
 * through the sections. The object keeps a view of the file, so the bytes must outlive it and the
 * results of its lookups.
 */
#include "qx/formats/resource.hpp"

#include "qx/formats/bytes.hpp"

namespace qx::formats {

namespace {

constexpr std::uint32_t PE_SIGNATURE = 0x4550;
constexpr std::uint16_t PE32_PLUS = 0x20B;
constexpr std::uint32_t HIGH_BIT = 0x8000'0000;

// The first section holding the virtual address; the test is written so that it cannot wrap.
template <class Sections>
const Resources::Section* section_of(const Sections& sections, std::uint32_t address) {
    for (const auto& s : sections)
        if (address >= s.virtual_address && address - s.virtual_address < s.size) return &s;
    return nullptr;
}

}  // namespace

Result<Resources> Resources::parse(Bytes file) {
    // Offset 60 of the DOS header holds the position of the PE signature.
    QX_READ(e, u32_at(file, 60));
    QX_READ(signature, u32_at(file, e));
    if (signature != PE_SIGNATURE) return fail(Error::invalid("not a PE file"));

    Reader r = Reader::new_at(file, std::size_t{e} + 4);
    QX_READ(machine, r.u16());
    QX_READ(section_count, r.u16());
    if (auto skipped = r.skip(12); !skipped) return fail(std::move(skipped.error()));
    QX_READ(optional_size, r.u16());
    QX_READ(characteristics, r.u16());
    QX_READ(magic, r.u16());
    (void)machine;
    (void)characteristics;
    // The resource entry is the third 8-byte data directory. The directories begin 96 bytes into a
    // PE32 optional header and 112 into a PE32+ one, so 24 + 96 + 16 = 136 and 24 + 112 + 16 =
    // 152.
    QX_READ(resource_address, u32_at(file, std::size_t{e} + (magic == PE32_PLUS ? 152 : 136)));

    Resources res;
    res.data_ = file;
    // The section table follows the optional header, whose length varies, so its stored size is
    // used.
    const std::size_t table = std::size_t{e} + 24 + optional_size;
    for (std::size_t i = 0; i < section_count; ++i) {
        const std::size_t h = table + 40 * i;
        QX_READ(virtual_size, u32_at(file, h + 8));
        QX_READ(virtual_address, u32_at(file, h + 12));
        QX_READ(raw_size, u32_at(file, h + 16));
        QX_READ(file_offset, u32_at(file, h + 20));
        (void)raw_size;
        // A virtual size of 0 becomes 1, so that the section still contains its own start address.
        res.sections_.push_back({virtual_address, virtual_size <= 1 ? 1u : virtual_size, file_offset});
    }

    const Section* s = section_of(res.sections_, resource_address);
    if (s == nullptr) return fail(Error::invalid("no resource section"));
    res.root_ = resource_address - s->virtual_address + s->file_offset;
    return res;
}

std::vector<Resources::Entry> Resources::entries(std::uint64_t offset) const {
    std::vector<Entry> out;
    // Checked before the additions below, which therefore cannot overflow.
    if (offset > data_.size()) return out;
    const auto d = static_cast<std::size_t>(offset);
    auto named = u16_at(data_, d + 12);
    auto ids = u16_at(data_, d + 14);
    if (!named || !ids) return out;
    const std::size_t count = std::size_t{*named} + *ids;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = d + 16 + 8 * i;
        if (!Reader::fits(at, 8, data_.size())) break;  // every later entry lies further out
        // The fits test above covers all 8 bytes, so both reads can be dereferenced unchecked.
        const std::uint32_t name = *u32_at(data_, at);
        const std::uint32_t target = *u32_at(data_, at + 4);
        // A set high bit marks an entry identified by a string; such entries are left out because
        // lookups go by number.
        if ((name & HIGH_BIT) == 0) out.push_back({name, target});
    }
    return out;
}

std::optional<std::uint64_t> Resources::subdir(std::uint32_t type) const {
    // The high bit of an entry's offset says that it leads to another directory rather than to
    // data.
    for (const Entry& en : entries(root_))
        if (en.id == type && (en.offset & HIGH_BIT) != 0)
            return std::uint64_t{root_} + (en.offset & ~HIGH_BIT);
    return std::nullopt;
}

std::optional<std::uint32_t> Resources::file_position(std::uint32_t address) const {
    const Section* s = section_of(sections_, address);
    if (s == nullptr) return std::nullopt;
    return address - s->virtual_address + s->file_offset;
}

std::optional<Bytes> Resources::find(std::uint32_t type, std::uint32_t number) const {
    const auto dir = subdir(type);
    if (!dir) return std::nullopt;

    std::optional<Entry> named;
    for (const Entry& en : entries(*dir)) {
        if (en.id == number) {
            named = en;
            break;
        }
    }
    if (!named) return std::nullopt;

    const auto languages = entries(std::uint64_t{root_} + (named->offset & ~HIGH_BIT));
    if (languages.empty()) return std::nullopt;

    // The first language listed is taken, whichever it is.
    const std::uint64_t entry = std::uint64_t{root_} + languages.front().offset;
    if (entry > data_.size()) return std::nullopt;
    auto address = u32_at(data_, static_cast<std::size_t>(entry));
    auto size = u32_at(data_, static_cast<std::size_t>(entry) + 4);
    if (!address || !size) return std::nullopt;

    const auto pos = file_position(*address);
    if (!pos || !Reader::fits(*pos, *size, data_.size())) return std::nullopt;
    return data_.subspan(*pos, *size);
}

}  // namespace qx::formats

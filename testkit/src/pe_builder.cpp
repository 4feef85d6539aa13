/*
 * Builds a PE image in memory, in the 32-bit or 64-bit layout, from sections and resources added
 * beforehand. Adding stores the input, and layout happens on demand: build() turns the resources,
 * if there are any, into one last section, places every section in memory and in the file, then
 * writes headers and contents front to back through a little-endian writer. The address and offset
 * queries repeat build()'s placement rules so that they can be asked earlier, which means a change
 * to one must be made in the other.
 */
#include "qx/testkit/pe_builder.hpp"

#include <algorithm>
#include <map>

namespace qx::testkit {

LeWriter& LeWriter::u8(std::uint8_t v) {
    out_.push_back(v);
    return *this;
}
LeWriter& LeWriter::u16(std::uint16_t v) {
    // Low byte first: 0x1234 is appended as 34 12. The wider writers work the same way.
    for (int i = 0; i < 2; ++i)
        out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return *this;
}
LeWriter& LeWriter::u32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return *this;
}
LeWriter& LeWriter::u64(std::uint64_t v) {
    for (int i = 0; i < 8; ++i)
        out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return *this;
}
LeWriter& LeWriter::bytes(std::span<const std::uint8_t> b) {
    out_.insert(out_.end(), b.begin(), b.end());
    return *this;
}
// Writes the bare characters with neither length nor terminator; callers add any padding
// themselves.
LeWriter& LeWriter::text(std::string_view s) {
    for (char c : s)
        out_.push_back(static_cast<std::uint8_t>(c));
    return *this;
}
LeWriter& LeWriter::zeros(std::size_t n) {
    out_.insert(out_.end(), n, 0);
    return *this;
}
LeWriter& LeWriter::align(std::size_t alignment) {
    // Testing the alignment first makes 0 and 1 mean no padding and keeps 0 away from the modulo.
    while (alignment > 1 && out_.size() % alignment != 0)
        out_.push_back(0);
    return *this;
}
// Overwrites at an absolute offset instead of appending, for fields whose value is filled in
// later.
void LeWriter::set_u16(std::size_t offset, std::uint16_t v) {
    poke_u16(out_, offset, v);
}
void LeWriter::set_u32(std::size_t offset, std::uint32_t v) {
    poke_u32(out_, offset, v);
}

void poke_u16(ByteVec& bytes, std::size_t offset, std::uint16_t v) {
    // A write past the end grows the buffer, and the gap is filled with zeros.
    if (bytes.size() < offset + 2) bytes.resize(offset + 2);
    for (std::size_t i = 0; i < 2; ++i)
        bytes[offset + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void poke_u32(ByteVec& bytes, std::size_t offset, std::uint32_t v) {
    if (bytes.size() < offset + 4) bytes.resize(offset + 4);
    for (std::size_t i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

namespace {

constexpr std::size_t MIN_SECTION_HEADERS = 16;  // header room, so that adding resources moves no section
// High bit of a 32-bit resource entry field. In the target field it marks a directory rather than
// a data entry; in the name field it marks a string offset rather than a number.
constexpr std::uint32_t SUBDIRECTORY = 0x8000'0000;

// Rounds up to a multiple of a, which need not be a power of two: 0x1234 with 0x200 gives 0x1400.
// The sum is done in 64 bits so that adding a - 1 cannot wrap a 32-bit value; the result is then
// cut to 32 bits.
std::uint32_t align_up(std::uint64_t v, std::uint32_t a) {
    if (a <= 1) return static_cast<std::uint32_t>(v);
    return static_cast<std::uint32_t>((v + a - 1) / a * a);
}

std::size_t optional_header_size(bool pe32_plus) {
    // Fixed fields of 112 or 96 bytes plus 16 data directories of 8 bytes each. It must match what
    // build() writes.
    return pe32_plus ? 240 : 224;
}

}  // namespace

// The returned index is the one virtual_address() and file_offset() take. A virtual size below the
// content length, such as 0, is raised to that length by build().
std::size_t PeBuilder::add_section(std::string name, ByteVec contents, std::uint32_t virtual_size) {
    sections_.push_back({std::move(name), std::move(contents), virtual_size});
    return sections_.size() - 1;
}

std::size_t PeBuilder::headers_size() const {
    // The extra slot is for the resource section. Up to 15 added sections keep the header room
    // constant; from the 16th on it grows, which can move sections whose addresses were already
    // asked for.
    const std::size_t count = std::max(MIN_SECTION_HEADERS, sections_.size() + 1);
    // 24 is the 4-byte PE signature plus the 20-byte file header, and each section header takes 40
    // bytes.
    return align_up(PE_OFFSET + 24 + optional_header_size(options_.pe32_plus) + 40 * count,
                    options_.file_alignment);
}

// Walks the sections before the index, so an index equal to the section count gives the address
// where the next section would go. build() relies on this for the resources.
std::uint32_t PeBuilder::virtual_address(std::size_t index) const {
    std::uint32_t va = align_up(headers_size(), options_.section_alignment);
    for (std::size_t i = 0; i < index && i < sections_.size(); ++i) {
        const auto& s = sections_[i];
        // The minimum of 1 gives an empty section its own address; without it, the next section
        // would share it.
        const std::uint64_t span = std::max<std::uint64_t>({s.virtual_size, s.contents.size(), 1});
        va = align_up(std::uint64_t{va} + span, options_.section_alignment);
    }
    return va;
}

std::uint32_t PeBuilder::file_offset(std::size_t index) const {
    std::uint32_t off = static_cast<std::uint32_t>(headers_size());
    for (std::size_t i = 0; i < index && i < sections_.size(); ++i)
        off = align_up(std::uint64_t{off} + sections_[i].contents.size(), options_.file_alignment);
    return off;
}

void PeBuilder::add_resource(std::uint32_t type, std::uint32_t number, ByteVec data, std::uint32_t language) {
    resources_.push_back({type, number, {}, language, std::move(data)});
}

void PeBuilder::add_named_resource(std::uint32_t type, std::u16string name, ByteVec data,
                                   std::uint32_t language) {
    resources_.push_back({type, 0, std::move(name), language, std::move(data)});
}

// Lays out the tree of type, name or number, and language in two passes: the first assigns an
// offset to every structure, the second writes them. For one numbered resource, the directories
// start at 0, 24 and 48, the data entry at 72 and the data at 88.
ByteVec PeBuilder::resource_section(std::uint32_t section_address) const {
    // type -> resources of that type, named ones first (in the order added), then numbered ones ascending
    std::map<std::uint32_t, std::vector<const Resource*>> types;
    for (const auto& r : resources_)
        types[r.type].push_back(&r);
    for (auto& [type, list] : types) {
        std::stable_sort(list.begin(), list.end(), [](const Resource* a, const Resource* b) {
            if (a->name.empty() != b->name.empty()) return !a->name.empty();
            // Two named resources compare as equal, so the stable sort keeps them in the order
            // added.
            return a->name.empty() && a->number < b->number;
        });
    }

    // Offsets of every structure, in the usual order: directories, data entries, names, data.
    std::size_t at = 16 + 8 * types.size();
    std::map<std::uint32_t, std::size_t> type_dir;
    for (const auto& [type, list] : types) {
        type_dir[type] = at;
        at += 16 + 8 * list.size();
    }
    std::map<const Resource*, std::size_t> language_dir, data_entry, name_at, data_at;
    for (const auto& [type, list] : types)
        for (const Resource* r : list) {
            language_dir[r] = at;
            // Each resource has its own language directory with a single entry: 16 + 8 bytes.
            at += 24;
        }
    for (const auto& [type, list] : types)
        for (const Resource* r : list) {
            data_entry[r] = at;
            at += 16;
        }
    for (const auto& [type, list] : types)
        for (const Resource* r : list)
            if (!r->name.empty()) {
                name_at[r] = at;
                // A 16-bit length, then the UTF-16 units, with no terminator.
                at += 2 + 2 * r->name.size();
            }
    for (const auto& [type, list] : types)
        for (const Resource* r : list) {
            // Names can end off a 4-byte boundary, so each data block is rounded up: 94 becomes
            // 96.
            at = (at + 3) / 4 * 4;
            data_at[r] = at;
            at += r->data.size();
        }

    ByteVec out(at, 0);
    auto directory = [&out](std::size_t d, std::uint16_t named, std::uint16_t ids) {
        poke_u16(out, d + 12, named);
        poke_u16(out, d + 14, ids);
    };
    auto entry = [&out](std::size_t d, std::size_t i, std::uint32_t name, std::uint32_t target) {
        poke_u32(out, d + 16 + 8 * i, name);
        poke_u32(out, d + 20 + 8 * i, target);
    };

    directory(0, 0, static_cast<std::uint16_t>(types.size()));
    std::size_t ti = 0;
    for (const auto& [type, list] : types) {
        const std::size_t d = type_dir[type];
        entry(0, ti++, type, static_cast<std::uint32_t>(d) | SUBDIRECTORY);
        const auto named =
            std::count_if(list.begin(), list.end(), [](const Resource* r) { return !r->name.empty(); });
        directory(d, static_cast<std::uint16_t>(named),
                  static_cast<std::uint16_t>(list.size() - static_cast<std::size_t>(named)));
        for (std::size_t i = 0; i < list.size(); ++i) {
            const Resource* r = list[i];
            const std::uint32_t name =
                r->name.empty() ? r->number : static_cast<std::uint32_t>(name_at[r]) | SUBDIRECTORY;
            entry(d, i, name, static_cast<std::uint32_t>(language_dir[r]) | SUBDIRECTORY);
            directory(language_dir[r], 0, 1);
            entry(language_dir[r], 0, r->language, static_cast<std::uint32_t>(data_entry[r]));
            // Data entries hold an address relative to the image base, unlike the section-relative
            // offsets elsewhere in the tree. That is why the section's address must be known
            // first.
            poke_u32(out, data_entry[r], section_address + static_cast<std::uint32_t>(data_at[r]));
            poke_u32(out, data_entry[r] + 4, static_cast<std::uint32_t>(r->data.size()));
            if (!r->name.empty()) {
                poke_u16(out, name_at[r], static_cast<std::uint16_t>(r->name.size()));
                for (std::size_t c = 0; c < r->name.size(); ++c)
                    poke_u16(out, name_at[r] + 2 + 2 * c, static_cast<std::uint16_t>(r->name[c]));
            }
            std::copy(r->data.begin(), r->data.end(), out.begin() + static_cast<std::ptrdiff_t>(data_at[r]));
        }
    }
    return out;
}

PeBuilder::Image PeBuilder::build() const {
    Image img;
    std::vector<Section> all = sections_;
    if (!resources_.empty()) {
        // Matches the address the loop below reaches for this last section, as both use the same
        // spans and rounding.
        const std::uint32_t rsrc_va = virtual_address(sections_.size());
        all.push_back({".rsrc", resource_section(rsrc_va), 0});
        img.resource_address = rsrc_va;
    }

    const std::size_t headers = headers_size();
    std::uint32_t va = align_up(headers, options_.section_alignment);
    std::uint32_t off = static_cast<std::uint32_t>(headers);
    for (const auto& s : all) {
        const std::uint32_t vsize =
            std::max<std::uint32_t>(s.virtual_size, static_cast<std::uint32_t>(s.contents.size()));
        img.sections.push_back({s.name, va, vsize, off, static_cast<std::uint32_t>(s.contents.size())});
        va = align_up(std::uint64_t{va} + std::max<std::uint32_t>(vsize, 1), options_.section_alignment);
        off = align_up(std::uint64_t{off} + s.contents.size(), options_.file_alignment);
    }
    // End of the last section, rounded to the section alignment; with no sections, just the
    // rounded headers.
    const std::uint32_t image_size = va;

    LeWriter w;
    // DOS header: the signature, and the PE header's offset at 60.
    w.text("MZ").zeros(58).u32(static_cast<std::uint32_t>(PE_OFFSET));
    // The DOS header so far is 64 bytes, so PE_OFFSET must not be less than that.
    w.zeros(PE_OFFSET - w.size());

    const bool plus = options_.pe32_plus;
    w.text("PE").zeros(2);
    w.u16(plus ? 0x8664 : 0x14C)
        .u16(static_cast<std::uint16_t>(all.size()))
        .u32(0)  // time stamp
        .u32(0)
        .u32(0)
        .u16(static_cast<std::uint16_t>(optional_header_size(plus)))
        .u16(plus ? 0x22 : 0x102);  // executable image; large-address aware or 32-bit machine

    w.u16(plus ? 0x20B : 0x10B).u8(14).u8(0);
    w.u32(0).u32(0).u32(0);  // sizes of code and data
    w.u32(0);                // entry point
    w.u32(0);                // base of code
    if (plus) {
        w.u64(options_.image_base);
    } else {
        // This field and the 32-bit base together fill the 8 bytes of the 64-bit base, so the
        // fields that follow have the same offsets in both layouts.
        w.u32(0);  // base of data
        w.u32(options_.image_base);
    }
    w.u32(options_.section_alignment).u32(options_.file_alignment);
    w.u16(6).u16(0).u16(0).u16(0).u16(6).u16(0);  // OS, image and subsystem versions
    w.u32(0);                                     // win32 version
    w.u32(image_size).u32(static_cast<std::uint32_t>(headers));
    w.u32(0);                      // checksum
    w.u16(2).u16(0);               // GUI subsystem, DLL characteristics
    for (int i = 0; i < 4; ++i) {  // stack and heap sizes
        if (plus) {
            w.u64(0x100000);
        } else {
            w.u32(0x100000);
        }
    }
    w.u32(0).u32(16);  // loader flags, number of data directories
    const std::size_t directories = w.size();
    w.zeros(16 * 8);
    // The resource directory is the third entry, index 2. Its file offset is reported even without
    // resources, when the entry stays zero.
    img.resource_entry = directories + 2 * 8;
    if (img.resource_address != 0) {
        w.set_u32(img.resource_entry, img.resource_address);
        w.set_u32(img.resource_entry + 4, static_cast<std::uint32_t>(all.back().contents.size()));
    }

    img.section_table = w.size();
    for (std::size_t i = 0; i < all.size(); ++i) {
        std::string name = all[i].name;
        // Names longer than 8 bytes are cut and shorter ones padded with zeros, keeping each
        // header at 40 bytes.
        name.resize(8, '\0');
        w.text(name)
            .u32(img.sections[i].virtual_size)
            .u32(img.sections[i].virtual_address)
            .u32(align_up(img.sections[i].raw_size, options_.file_alignment))
            .u32(img.sections[i].file_offset)
            .zeros(12)
            .u32(0x40000040);  // initialised, readable data
    }
    w.zeros(headers - w.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        // Pads up to the planned offset. The offsets were derived from the same content sizes in
        // the same order, so the subtraction does not go below zero.
        w.zeros(img.sections[i].file_offset - w.size());
        w.bytes(all[i].contents);
    }
    // Pads the last section, so that the file covers the rounded size given in its header.
    w.align(options_.file_alignment);
    img.bytes = w.take();
    return img;
}

}  // namespace qx::testkit

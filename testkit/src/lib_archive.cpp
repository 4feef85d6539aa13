/*
 * Collects files as records and lays them out as one LIB archive image in memory. Adding a file
 * splits its path into folder and name, stores the bytes plain or packed, and appends a record;
 * finish then writes padding, the stored data, a header, the two name tables, one fixed-size entry
 * per record and a last word that points back to the header. Override fields replace written
 * numbers without moving any data.
 */
#include "qx/testkit/lib_archive.hpp"

#include "qx/testkit/le.hpp"

#include <stdexcept>

namespace qx::testkit {

namespace {

void put_cstr(ByteVec& out, std::string_view s) {
    out.insert(out.end(), s.begin(), s.end());
    out.push_back(0);
}

std::uint32_t u32_of(std::size_t v) {
    if (v > 0xFFFFFFFFu) throw std::length_error("LIB archive larger than 4 GiB");
    return static_cast<std::uint32_t>(v);
}

}  // namespace

// Returns the index of an equal name or appends a new one, so indices match the order of the
// folder table. The limit keeps the count itself within 16 bits, since finish writes that count
// for records without a folder.
std::uint16_t LibArchiveWriter::dir(std::string_view name) {
    for (std::size_t i = 0; i < dirs.size(); ++i) {
        if (dirs[i] == name) return static_cast<std::uint16_t>(i);
    }
    if (dirs.size() >= 0xFFFF) throw std::length_error("too many LIB folder names");
    dirs.emplace_back(name);
    return static_cast<std::uint16_t>(dirs.size() - 1);
}

LibRecord& LibArchiveWriter::add(std::string_view full_name, std::span<const std::uint8_t> data,
                                 Packing packing, const LibEncodeOptions& options) {
    LibRecord r;
    // Splits at the last backslash: menu\a\x.dat gives folder menu\a and name x.dat.
    const auto slash = full_name.rfind('\\');
    if (slash == std::string_view::npos) {
        r.name = std::string(full_name);
    } else {
        r.dir_index = dir(full_name.substr(0, slash));
        r.name = std::string(full_name.substr(slash + 1));
    }
    r.unpacked_size = u32_of(data.size());
    if (packing == Packing::Packed) {
        r.flags = 1;
        r.stored = lib_encode(data, options);
    } else {
        r.stored.assign(data.begin(), data.end());
    }
    return add_record(std::move(r));
}

LibRecord& LibArchiveWriter::add(std::string_view full_name, std::string_view text, Packing packing) {
    return add(full_name, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
               packing);
}

LibRecord& LibArchiveWriter::add_record(LibRecord record) {
    records.push_back(std::move(record));
    return records.back();
}

ByteVec LibArchiveWriter::finish() const {
    ByteVec out(data_padding, 0);
    std::vector<std::uint32_t> offsets;
    offsets.reserve(records.size());
    for (const auto& r : records) {
        // Taken before the append, so the first record starts at data_padding.
        offsets.push_back(u32_of(out.size()));
        out.insert(out.end(), r.stored.begin(), r.stored.end());
    }

    ByteVec dir_table;
    for (const auto& d : dirs)
        put_cstr(dir_table, d);
    // The padding goes in before the size is taken, so the written table length includes it.
    dir_table.resize(dir_table.size() + dir_table_padding, 0);
    ByteVec name_table;
    for (const auto& r : records)
        put_cstr(name_table, r.name);
    name_table.resize(name_table.size() + name_table_padding, 0);

    // The header's start, kept for the closing word because everything after it still has to be
    // appended.
    const std::uint32_t d = u32_of(out.size());
    put_u32(out, header0);
    put_u32(out, header4);
    put_u32(out, u32_of(dir_table.size()));
    put_u32(out, dir_count_override.value_or(u32_of(dirs.size())));
    put_u32(out, name_table_len_override.value_or(u32_of(name_table.size())));
    put_u32(out, entry_count_override.value_or(u32_of(records.size())));
    out.insert(out.end(), dir_table.begin(), dir_table.end());
    out.insert(out.end(), name_table.begin(), name_table.end());
    for (std::size_t i = 0; i < records.size(); ++i) {
        const auto& r = records[i];
        put_u32(out, r.offset_override.value_or(offsets[i]));
        put_u32(out, r.size_override.value_or(u32_of(r.stored.size())));
        put_u32(out, r.unpacked_size);
        // One past the last folder index means no folder: with three folders, 3.
        put_u16(out, r.dir_index.value_or(static_cast<std::uint16_t>(dirs.size())));
        put_u16(out, r.reserved16);
        put_u32(out, r.flags);
        put_u32(out, r.reserved32);
    }
    put_u32(out, d);
    // Called only for its throw when the finished size no longer fits 32 bits.
    u32_of(out.size());
    return out;
}

}  // namespace qx::testkit

#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qx/formats/names.hpp"
#include "qx/testkit/fixtures.hpp"
#include "qx/testkit/pe_builder.hpp"

namespace qx::testkit {

// One entry of the executable's spiral as stored: offsets, ring and the direction it was reached in.
struct SpiralEntry {
    std::int8_t dx = 0;
    std::int8_t dy = 0;
    std::uint8_t ring = 0;
    std::uint8_t direction = 0;
};

// The first `count` cells of the hexagonal spiral, centre first, ring after ring; its first seven entries
// are the signature the reader looks for.
std::vector<SpiralEntry> spiral_entries(std::size_t count);
ByteVec spiral_bytes(std::span<const SpiralEntry> entries);
// 3 r (r + 1) for r = 0, 1, ...: the cells within each radius.
std::vector<std::uint16_t> hex_area_counts(std::size_t count);
// The 302 bytes that precede the spiral: the counts in 4-byte steps, zeros after the last given one (at most
// 75 counts).
ByteVec area_count_bytes(std::span<const std::uint16_t> counts);

// The class signature, then one (kind, class, 0, 0) record per pair; `terminate` adds the closing zero
// record.
ByteVec vesker_class_bytes(std::span<const std::pair<std::uint8_t, std::uint8_t>> records,
                           bool terminate = true);

enum class Reg8 : std::uint8_t { Cl, Dl, Bl };

// The x86 instructions that the colour-table code is built from.
class X86Writer {
  public:
    X86Writer& push_ebx() { return raw({0x53}); }
    X86Writer& push_esi() { return raw({0x56}); }
    X86Writer& push_edi() { return raw({0x57}); }
    X86Writer& xor_self(Reg8 r, bool alt_opcode = false);  // xor ecx, ecx (31 or 33 form)
    X86Writer& mov_imm(Reg8 r, std::uint8_t v);            // mov cl, imm8
    X86Writer& sub_esp(std::uint8_t v) { return raw({0x83, 0xEC, v}); }
    X86Writer& mov_eax_ecx() { return raw({0x8B, 0xC1}); }
    X86Writer& mov_ecx_eax() { return raw({0x8B, 0xC8}); }     // where the reader stops
    X86Writer& lea_esi(std::uint32_t d);                       // lea esi, [eax+d32]
    X86Writer& store(Reg8 r, std::uint32_t d);                 // mov [eax+d32], cl
    X86Writer& store8(Reg8 r, std::uint8_t d);                 // mov [eax+d8], cl
    X86Writer& store_cx() { return raw({0x66, 0x89, 0x08}); }  // mov [eax], cx
    X86Writer& store_cx8(std::uint8_t d) { return raw({0x66, 0x89, 0x48, d}); }
    X86Writer& store_cx32(std::uint32_t d);
    X86Writer& store_esi_imm(std::uint8_t v) { return raw({0xC6, 0x06, v}); }  // mov byte [esi], imm8
    X86Writer& store_imm8(std::uint8_t d, std::uint8_t v) { return raw({0xC6, 0x40, d, v}); }
    X86Writer& store_imm(std::uint32_t d, std::uint8_t v);  // mov byte [eax+d32], imm8
    X86Writer& raw(std::initializer_list<std::uint8_t> bytes);

    const ByteVec& bytes() const { return out_; }
    ByteVec take() { return std::move(out_); }

  private:
    ByteVec out_;
};

// Code that fills the ground-colour table with the given (table byte, value) writes, using every store form
// in turn: prologue with sub esp, 8 and lea esi, [eax+0x201], the stores, then mov ecx, eax.
ByteVec ground_color_code(std::span<const std::pair<std::uint16_t, std::uint8_t>> writes);

// A synthetic main executable: code, read-only data and data sections whose contents refer to each other
// by the addresses the running program would see.
class ExeBuilder {
  public:
    enum class Section : std::size_t { Text, Rdata, Data };
    struct Ref {
        Section section = Section::Rdata;
        std::size_t offset = 0;
    };

    explicit ExeBuilder(PeBuilder::Options options = {}) : options_(options) {}

    // Bytes at the end of a section; returns where they start.
    Ref append(Section s, std::span<const std::uint8_t> bytes);
    void align(Section s, std::size_t alignment);
    void u32(Section s, std::uint32_t v);
    void f64(Section s, double v);
    // A u32 that will hold the running address of `target`.
    Ref pointer(Section where, Ref target);

    // A zero byte, the name and a zero byte in the read-only data; returns where the name starts.
    Ref name(std::string_view text);
    // Identifiers in file order, each followed by `gap` zero bytes, the run closed by eight zero bytes.
    void string_run(std::span<const std::string> strings, std::size_t gap = 1);
    // An enumeration's names as the compiler lays them out: the last first, so that reading back from the
    // first name (the sentinel) yields the list in order.
    void enum_table(std::span<const std::string> list);
    // The text-key records (index, address of the name), closed by a record that breaks the sequence.
    void text_keys(std::span<const std::string> keys);
    // Constant records (address of the name, 0, value as a double), closed by a zero record.
    void const_table(std::span<const std::pair<std::string, double>> entries);
    // Records (key, object), closed by a zero record.
    void dark_objects(std::span<const std::pair<std::uint32_t, std::uint32_t>> records);

    std::size_t size(Section s) const { return sections_[index(s)].size(); }
    PeBuilder::Image image() const;
    ByteVec build() const { return image().bytes; }

  private:
    static std::size_t index(Section s) { return static_cast<std::size_t>(s); }

    PeBuilder::Options options_;
    std::array<ByteVec, 3> sections_;
    std::vector<std::pair<Ref, Ref>> pointers_;  // where, target
};

// Writes every list and table of `names` into the builder so that `ExeNames::parse` reads them back.
// Empty tables are left out; the spiral needs its signature entries first.
void add_exe_names(ExeBuilder& exe, const formats::ExeNames& names);
ByteVec exe_from_names(const formats::ExeNames& names);

// Small but complete catalog names: every required list with its markers and every optional table.
formats::ExeNames sample_exe_names();

}  // namespace qx::testkit

/*
 * Assembles sample PE images whose sections hold name lists, number tables and strings, and
 * encodes a short run of x86 code. ExeBuilder appends bytes to three section buffers and hands out
 * Refs, which are section offsets; pointers stay zero until image() can compute addresses and
 * patch them in. add_exe_names lays out an ExeNames value through this builder in a fixed order of
 * tables, and sample_exe_names supplies such a value. X86Writer works apart from the builder and
 * serves ground_color_code.
 */
#include "qx/testkit/exe_builder.hpp"

#include <algorithm>
#include <bit>
#include <cstdlib>

#include "qx/formats/minimap.hpp"
#include "qx/formats/spiral.hpp"
#include "qx/testkit/sound_writer.hpp"

namespace qx::testkit {

namespace {

// The six neighbours in turning order. spiral_entries relies on step[k + 2] being step[k + 1] -
// step[k], for example (0, 1) = (1, 1) - (1, 0), so another order would break its rings.
constexpr std::array<std::pair<int, int>, 6> HEX_STEPS{{{1, 0}, {1, 1}, {0, 1}, {-1, 0}, {-1, -1}, {0, -1}}};

void put_u32(ByteVec& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

std::uint8_t reg_bits(Reg8 r) {
    return static_cast<std::uint8_t>(r);
}

}  // namespace

// Lists the centre, then rings of 6 * ring cells, cut off once count is reached: count 7 is the
// centre and ring 1. Offsets are narrowed to int8, so rings must stay at 127 or below.
std::vector<SpiralEntry> spiral_entries(std::size_t count) {
    std::vector<SpiralEntry> out;
    out.reserve(count);
    if (count > 0) out.push_back({0, 0, 0, 0});
    for (int ring = 1; out.size() < count; ++ring) {
        // Ring r: from each corner r * step[k], r cells along step[k + 2], all reached in direction k.
        for (std::size_t k = 0; k < 6 && out.size() < count; ++k) {
            // Walking from corner k along step[k + 2] stops one cell short of the next corner, so
            // no cell appears twice. Ring 2 begins (2, 0), (2, 1), then turns at (2, 2).
            const auto [cx, cy] = HEX_STEPS[k];
            const auto [sx, sy] = HEX_STEPS[(k + 2) % 6];
            for (int i = 0; i < ring && out.size() < count; ++i)
                out.push_back({static_cast<std::int8_t>(ring * cx + i * sx),
                               static_cast<std::int8_t>(ring * cy + i * sy), static_cast<std::uint8_t>(ring),
                               static_cast<std::uint8_t>(k)});
        }
    }
    return out;
}

ByteVec spiral_bytes(std::span<const SpiralEntry> entries) {
    ByteVec out;
    out.reserve(4 * entries.size());
    for (const auto& e : entries) {
        out.push_back(static_cast<std::uint8_t>(e.dx));
        out.push_back(static_cast<std::uint8_t>(e.dy));
        out.push_back(e.ring);
        out.push_back(e.direction);
    }
    return out;
}

// Entry r counts the cells within r rings without the centre: 0, 6, 18, 36. The last value to fit
// 16 bits is 65268, at r = 147.
std::vector<std::uint16_t> hex_area_counts(std::size_t count) {
    std::vector<std::uint16_t> out;
    for (std::size_t r = 0; r < count; ++r)
        out.push_back(static_cast<std::uint16_t>(3 * r * (r + 1)));
    return out;
}

ByteVec area_count_bytes(std::span<const std::uint16_t> counts) {
    // The block has a fixed length whatever the number of counts, with zeros after them, so a
    // spiral appended next starts at a known distance from the first count. A count takes four
    // bytes, the upper two zero.
    ByteVec out(formats::spiral::AREA_COUNTS_BEFORE, 0);
    if (counts.size() > formats::spiral::MAX_AREA_COUNTS) std::abort();
    for (std::size_t k = 0; k < counts.size(); ++k) {
        out[4 * k] = static_cast<std::uint8_t>(counts[k]);
        out[4 * k + 1] = static_cast<std::uint8_t>(counts[k] >> 8);
    }
    return out;
}

ByteVec vesker_class_bytes(std::span<const std::pair<std::uint8_t, std::uint8_t>> records, bool terminate) {
    ByteVec out(formats::minimap::CLASS_SIGNATURE.begin(), formats::minimap::CLASS_SIGNATURE.end());
    for (const auto& [kind, cls] : records)
        out.insert(out.end(), {kind, cls, 0, 0});
    if (terminate) out.insert(out.end(), {0, 0, 0, 0});
    return out;
}

X86Writer& X86Writer::raw(std::initializer_list<std::uint8_t> bytes) {
    out_.insert(out_.end(), bytes);
    return *this;
}

X86Writer& X86Writer::xor_self(Reg8 r, bool alt_opcode) {
    static constexpr std::array<std::uint8_t, 3> MODRM{0xC9, 0xD2, 0xDB};
    return raw({static_cast<std::uint8_t>(alt_opcode ? 0x33 : 0x31), MODRM[reg_bits(r)]});
}

X86Writer& X86Writer::mov_imm(Reg8 r, std::uint8_t v) {
    // 0xB1 is mov cl, imm8, and the opcodes for dl and bl follow it, so Reg8 must number cl, dl,
    // bl as 0, 1, 2.
    return raw({static_cast<std::uint8_t>(0xB1 + reg_bits(r)), v});
}

X86Writer& X86Writer::lea_esi(std::uint32_t d) {
    raw({0x8D, 0xB0});
    put_u32(out_, d);
    return *this;
}

X86Writer& X86Writer::store(Reg8 r, std::uint32_t d) {
    // Encodes mov [eax + d], r with a 32-bit displacement: cl gives ModRM 0x88, dl 0x90, bl 0x98.
    // store8 starts from 0x48 instead, the form with a one-byte displacement.
    raw({0x88, static_cast<std::uint8_t>(0x88 + 8 * reg_bits(r))});
    put_u32(out_, d);
    return *this;
}

X86Writer& X86Writer::store8(Reg8 r, std::uint8_t d) {
    return raw({0x88, static_cast<std::uint8_t>(0x48 + 8 * reg_bits(r)), d});
}

X86Writer& X86Writer::store_cx32(std::uint32_t d) {
    raw({0x66, 0x89, 0x88});
    put_u32(out_, d);
    return *this;
}

X86Writer& X86Writer::store_imm(std::uint32_t d, std::uint8_t v) {
    raw({0xC6, 0x80});
    put_u32(out_, d);
    out_.push_back(v);
    return *this;
}

// Encodes one store per write at COLOR_TABLE_AT + entry, in the order given, rotating through four
// instruction forms: an immediate store, then stores from cl, dl and bl. The fifth write is an
// immediate store again, so four writes are enough to use every form.
ByteVec ground_color_code(std::span<const std::pair<std::uint16_t, std::uint8_t>> writes) {
    constexpr std::uint32_t BASE = formats::minimap::COLOR_TABLE_AT;
    X86Writer w;
    w.push_ebx()
        .push_esi()
        .sub_esp(8)
        .push_edi()
        .xor_self(Reg8::Cl)
        .xor_self(Reg8::Dl, true)
        .lea_esi(BASE + 1);
    std::size_t i = 0;
    for (const auto& [entry, value] : writes) {
        const std::uint32_t d = BASE + entry;
        switch (i++ % 4) {
            case 0:
                w.store_imm(d, value);
                break;
            case 1:
                w.mov_imm(Reg8::Cl, value).store(Reg8::Cl, d);
                break;
            case 2:
                // The extra store at displacement 4, like the one at 8 below and those after the
                // loop, belongs to no entry in writes.
                w.mov_imm(Reg8::Dl, value).store(Reg8::Dl, d).store8(Reg8::Dl, 4);
                break;
            default:
                w.mov_imm(Reg8::Bl, value).store(Reg8::Bl, d).store_cx8(8);
                break;
        }
    }
    return w.mov_eax_ecx().store_cx().store_cx32(0x10).store_imm8(2, 0).mov_ecx_eax().take();
}

ExeBuilder::Ref ExeBuilder::append(Section s, std::span<const std::uint8_t> bytes) {
    ByteVec& out = sections_[index(s)];
    // An offset stays valid when the buffer grows later, which a pointer into it would not.
    const Ref at{s, out.size()};
    out.insert(out.end(), bytes.begin(), bytes.end());
    return at;
}

void ExeBuilder::align(Section s, std::size_t alignment) {
    ByteVec& out = sections_[index(s)];
    while (out.size() % alignment != 0)
        out.push_back(0);
}

void ExeBuilder::u32(Section s, std::uint32_t v) {
    put_u32(sections_[index(s)], v);
}

void ExeBuilder::f64(Section s, double v) {
    const auto bits = std::bit_cast<std::uint64_t>(v);
    u32(s, static_cast<std::uint32_t>(bits));
    u32(s, static_cast<std::uint32_t>(bits >> 32));
}

ExeBuilder::Ref ExeBuilder::pointer(Section where, Ref target) {
    const Ref at{where, size(where)};
    // Reserves four bytes at the current end of the section and notes the place; image() fills in
    // the address. Alignment is up to the caller.
    u32(where, 0);
    pointers_.emplace_back(at, target);
    return at;
}

ExeBuilder::Ref ExeBuilder::name(std::string_view text) {
    ByteVec& out = sections_[index(Section::Rdata)];
    // Makes sure a zero byte precedes the text, so it can't read as the tail of an earlier string.
    if (out.empty() || out.back() != 0) out.push_back(0);
    const Ref at{Section::Rdata, out.size()};
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
    return at;
}

void ExeBuilder::string_run(std::span<const std::string> strings, std::size_t gap) {
    ByteVec& out = sections_[index(Section::Rdata)];
    // Eight zero bytes on both sides keep the run apart from its neighbours; inside it, a gap of 0
    // would join the strings.
    out.insert(out.end(), 8, 0);
    for (const auto& s : strings) {
        out.insert(out.end(), s.begin(), s.end());
        out.insert(out.end(), gap, 0);
    }
    out.insert(out.end(), 8, 0);
}

void ExeBuilder::enum_table(std::span<const std::string> list) {
    // Names are stored last to first: A, B, C becomes C, B, A. An empty list still leaves the zero
    // bytes of string_run.
    std::vector<std::string> reversed(list.rbegin(), list.rend());
    string_run(reversed);
}

void ExeBuilder::text_keys(std::span<const std::string> keys) {
    std::vector<Ref> names;
    for (const auto& k : keys)
        names.push_back(name(k));
    align(Section::Data, 4);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        u32(Section::Data, static_cast<std::uint32_t>(i));
        pointer(Section::Data, names[i]);
    }
    // The end mark can't be index 0, since that belongs to the first key.
    u32(Section::Data, 0xFFFF'FFFF);
    u32(Section::Data, 0);
}

void ExeBuilder::const_table(std::span<const std::pair<std::string, double>> entries) {
    std::vector<Ref> names;
    for (const auto& e : entries)
        names.push_back(name(e.first));
    align(Section::Data, 4);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // A record takes 16 bytes: name pointer, zero word, double. Sixteen zero bytes end the
        // table, so two entries use 48 bytes.
        pointer(Section::Data, names[i]);
        u32(Section::Data, 0);
        f64(Section::Data, entries[i].second);
    }
    for (int i = 0; i < 4; ++i)
        u32(Section::Data, 0);
}

void ExeBuilder::dark_objects(std::span<const std::pair<std::uint32_t, std::uint32_t>> records) {
    align(Section::Data, 4);
    for (const auto& [key, object] : records) {
        u32(Section::Data, key);
        u32(Section::Data, object);
    }
    // A zero pair ends the list, so a record 0, 0 would look like its end.
    u32(Section::Data, 0);
    u32(Section::Data, 0);
}

PeBuilder::Image ExeBuilder::image() const {
    PeBuilder pe(options_);
    static constexpr std::array<const char*, 3> NAMES{".text", ".rdata", ".data"};
    // NAMES must follow the order of index(). All sections go in before pointers are resolved,
    // because a pointer may aim at a section later than its own.
    for (std::size_t i = 0; i < sections_.size(); ++i)
        pe.add_section(NAMES[i], sections_[i]);
    for (const auto& [where, target] : pointers_) {
        const std::uint32_t address =
            pe.address_of(index(target.section), static_cast<std::uint32_t>(target.offset));
        // Patches the contents held by pe; sections_ keeps its zero slots, so image() can be
        // called again after more data is added.
        ByteVec& contents = pe.section_contents(index(where.section));
        for (std::size_t i = 0; i < 4; ++i)
            contents[where.offset + i] = static_cast<std::uint8_t>(address >> (8 * i));
    }
    return pe.build();
}

void add_exe_names(ExeBuilder& exe, const formats::ExeNames& n) {
    using S = ExeBuilder::Section;
    const auto joined = [](std::initializer_list<const formats::NameList*> parts) {
        formats::NameList out;
        for (const auto* p : parts)
            out.insert(out.end(), p->begin(), p->end());
        return out;
    };
    exe.enum_table(n.dummy_jobs);
    exe.enum_table(n.veskers);
    // Joined lists form one run that is reversed as a whole, so the building_builds names precede
    // the buildings in the section.
    exe.enum_table(joined({&n.buildings, &n.building_builds}));
    exe.enum_table(joined({&n.objects, &n.object_jobs}));
    exe.enum_table(joined({&n.animals, &n.animal_jobs, &n.animal_lands}));
    exe.enum_table(joined({&n.vehicles, &n.vehicle_jobs}));
    exe.enum_table(n.goods);
    exe.enum_table(n.effects);
    exe.enum_table(n.sounds);

    exe.align(S::Data, 4);
    if (!n.sound_variants.empty()) exe.append(S::Data, variant_records(n.sound_variants));
    exe.u32(S::Data, 0xFFFF'FFFF);
    if (!n.area_counts.empty()) exe.append(S::Data, area_count_bytes(n.area_counts));
    // Area counts are followed directly by a spiral, so when just the counts are given, one of the
    // centre and ring 1 is made up for them.
    if (!n.spiral.empty() || !n.area_counts.empty()) {
        std::vector<SpiralEntry> entries;
        if (n.spiral.empty()) {
            entries = spiral_entries(7);
        } else {
            for (std::size_t i = 0; i < n.spiral.size(); ++i) {
                // Missing rings become 0. The direction is computed rather than read from n,
                // cycling through 0 to 5 from entry 1 on: entry 6 gets 5 and entry 7 gets 0.
                const auto ring = i < n.spiral_rings.size() ? n.spiral_rings[i] : std::uint8_t{0};
                const auto direction = static_cast<std::uint8_t>(i == 0 ? 0 : (i - 1) % 6);
                entries.push_back({n.spiral[i].dx, n.spiral[i].dy, ring, direction});
            }
        }
        exe.append(S::Data, spiral_bytes(entries));
        // Direction 255 lies outside the 0 to 5 used above, so this entry can't be mistaken for a
        // cell.
        const std::uint8_t stop[] = {0x7F, 0x7F, 0xFF, 0xFF};
        exe.append(S::Data, stop);
    }
    if (!n.vesker_classes.empty()) {
        std::vector<std::pair<std::uint8_t, std::uint8_t>> records;
        // Starts at 1 because a record of kind 0 and class 0 would equal the zero terminator.
        for (std::size_t k = 1; k < n.vesker_classes.size(); ++k)
            records.emplace_back(static_cast<std::uint8_t>(k), n.vesker_classes[k]);
        exe.append(S::Data, vesker_class_bytes(records));
    }
    if (!n.dark_objects.empty()) {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> records(n.dark_objects.begin(),
                                                                     n.dark_objects.end());
        exe.dark_objects(records);
    }
    if (!n.text_keys.empty()) exe.text_keys(n.text_keys);
    for (const auto* table : {&n.dlg_nocommand_table, &n.dlg_minimap_table, &n.building_basic_table}) {
        std::vector<std::pair<std::string, double>> entries;
        for (const auto& [name, value] : *table)
            entries.emplace_back(name, value);
        if (!entries.empty()) exe.const_table(entries);
    }
}

ByteVec exe_from_names(const formats::ExeNames& names) {
    ExeBuilder exe;
    add_exe_names(exe, names);
    return exe.build();
}

formats::ExeNames sample_exe_names() {
    formats::ExeNames n;
    n.dummy_jobs = {"DUMMY_NONE", "DUMMY_WALK", "DUMMY_CARRY", "DUMMY_DIG", "DUMMY_BUILD"};
    n.veskers = {"VESKER_NO_VESKER", "VESKER_CARRIER", "VESKER_DIGGER", "VESKER_BUILDER",
                 "VESKER_WOODCUTTER"};
    n.buildings = {"BUILDING_NO_BUILDING", "BUILDING_WOODCUTTER", "BUILDING_SAWMILL"};
    n.building_builds = {"BUILDING_NO_BUILDING_BUILD", "BUILDING_BUILD_NORTH", "BUILDING_BUILD_EAST",
                         "BUILDING_BUILD_SOUTH"};
    n.objects = {"OBJECT_NO_OBJECT",   "OBJECT_TREE",      "OBJECT_STONE",    "OBJECT_DARK",
                 "OBJECT_DARK_TEMPLE", "OBJECT_DARK_FARM", "OBJECT_DARK_HALL"};
    n.object_jobs = {"OBJECT_NO_OBJECT_NOTHING", "OBJECT_TREE_1",       "OBJECT_TREE_SMALL",
                     "OBJECT_TREE_GROWNUP",      "OBJECT_STONE_OBJECT", "OBJECT_DARK_TEMPLE_BIG"};
    n.animals = {"ANIMAL_NO_ANIMAL", "ANIMAL_DEER", "ANIMAL_WOLF"};
    n.animal_jobs = {"ANIMAL_NO_ANIMAL_WALK", "ANIMAL_DEER_WALK", "ANIMAL_WOLF_RUN"};
    n.animal_lands = {"ANIMAL_LAND_NONE", "ANIMAL_LAND_MEADOW"};
    n.vehicles = {"VEHICLE_NO_VEHICLE", "VEHICLE_CART", "VEHICLE_SHIP"};
    n.vehicle_jobs = {"VEHICLE_NO_VEHICLE_NOTHING", "VEHICLE_CART_DRIVE", "VEHICLE_SHIP_SAIL"};
    n.goods = {"GOOD_NO_GOOD", "GOOD_WOOD", "GOOD_STONE", "GOOD_BOARD"};
    n.effects = {"EFFECT_NO_EFFECT", "EFFECT_SMOKE", "EFFECT_FIRE"};
    n.sounds = {"SOUND_NO_SOUND", "SOUND_HAMMER", "SOUND_SAW"};
    n.sound_variants = {{0, 1}, {1, 3}, {4, 2}};
    for (const auto& e : spiral_entries(formats::spiral::MIN_ENTRIES)) {
        n.spiral.push_back({e.dx, e.dy});
        n.spiral_rings.push_back(e.ring);
    }
    n.area_counts = hex_area_counts(formats::spiral::MAX_AREA_COUNTS);
    // As read: the signature's own records give types 29 to 31 class 2.
    n.vesker_classes = {0, 1, 2, 0, 3};
    // The vector must grow to 32 before the fill, which writes indexes 29 to 31; the list above
    // has just 5.
    n.vesker_classes.resize(32, 0);
    std::fill_n(n.vesker_classes.begin() + 29, 3, std::uint8_t{2});
    // Values 3 to 6 are the positions of the four OBJECT_DARK names in n.objects; keys 2 and 5
    // both lead to 4.
    n.dark_objects = {{1, 3}, {2, 4}, {3, 5}, {4, 6}, {5, 4}};
    n.text_keys = {"AO_BONUS_BRIEFING_01", "AO_BONUS_BRIEFING_02", "MISSION_GOAL_1"};
    n.dlg_nocommand_table = {{"DLG_NOCOMMAND", 0}, {"DLG_BUILD", 1}, {"DLG_DESTROY", 2}};
    n.dlg_minimap_table = {{"DLG_MINIMAP", 10}, {"DLG_MINIMAP_ZOOM", -3}};
    n.building_basic_table = {{"BUILDING_BASIC", 100}, {"BUILDING_BASIC_BIG", 250000}};
    return n;
}

}  // namespace qx::testkit

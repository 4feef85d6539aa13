/*
 * Recovers name lists and constant tables from the bytes of a Windows executable. ExeNames::parse
 * first collects the identifier-like strings into runs of close neighbours and cuts the enum name
 * lists out of them, each found through a known sentinel name. Other tables are found by searching
 * for the address of a known name, which AddressMap converts to and from file offsets. A missing
 * enum list fails the parse, while a missing table only leaves its member empty. The runs hold
 * views into the executable's bytes, so those must outlive them; the results are copied into
 * strings of their own.
 */
#include "qx/formats/names.hpp"

#include "qx/formats/bytes.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "qx/formats/minimap.hpp"
#include "qx/formats/snd.hpp"
#include "qx/formats/spiral_scan.hpp"

namespace qx::formats {

namespace {

std::string_view view_of(Bytes b, std::size_t at, std::size_t n) {
    return {reinterpret_cast<const char*>(b.data() + at), n};
}

// Where a zero byte, the name and a zero byte first occur: the offset of the name.
std::optional<std::size_t> find_name(Bytes exe, std::string_view name) {
    // The zero bytes on both sides keep a longer name from matching: BUILDING_BASIC is found
    // neither inside OLD_BUILDING_BASIC nor at the start of BUILDING_BASIC_2.
    std::string needle;
    needle.reserve(name.size() + 2);
    needle.push_back('\0');
    needle.append(name);
    needle.push_back('\0');
    const auto found =
        find_bytes(exe, Bytes(reinterpret_cast<const std::uint8_t*>(needle.data()), needle.size()));
    if (!found) return std::nullopt;
    // Steps over the leading zero byte to the first letter.
    return *found + 1;
}

// NotMatching is how a table normally ends, at an address that leads to no identifier.
// Unterminated is kept apart because text_key_table then drops the whole table, while const_table
// merely stops there.
enum class NameRead { Ok, NotMatching, Unterminated };

// The zero-terminated name at an address of the running program.
NameRead read_name(Bytes exe, const names::AddressMap& map, std::uint32_t address, std::string_view& out) {
    const auto offset = map.offset_of(address);
    // An address inside a section can still map past the end of the file, so the offset is checked
    // before the bytes are touched.
    if (!offset || *offset >= exe.size()) return NameRead::NotMatching;
    const void* zero = std::memchr(exe.data() + *offset, 0, exe.size() - *offset);
    if (zero == nullptr) return NameRead::Unterminated;
    const auto end = static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - exe.data());
    out = view_of(exe, *offset, end - *offset);
    return is_identifier(out) ? NameRead::Ok : NameRead::NotMatching;
}

// A value of a constant table: an integer below one million in magnitude.
std::optional<std::int32_t> table_value(Bytes exe, std::size_t at) {
    const std::uint64_t bits =
        std::uint64_t{load_u32(exe, at)} | (std::uint64_t{load_u32(exe, at + 4)} << 32);
    const double v = std::bit_cast<double>(bits);
    // These tests must come before the cast, which is undefined for NaN, infinity and values
    // outside the integer range. 999999.0 passes; 1000000.0 and 2.5 do not.
    if (!std::isfinite(v) || std::trunc(v) != v || std::fabs(v) >= 1'000'000.0) return std::nullopt;
    return static_cast<std::int32_t>(v);
}

Error name_table_missing(std::string_view name) {
    return Error::invalid(fmt::format("name table '{}' not found in executable", name));
}

}  // namespace

// Capital letters, digits and underscores, starting with a letter: DLG_1 passes, _DLG and Dlg do
// not. The byte classes in string_runs encode the same rule, so the two must change together.
bool is_identifier(std::string_view text) {
    if (text.empty() || text[0] < 'A' || text[0] > 'Z') return false;
    return std::all_of(text.begin() + 1, text.end(),
                       [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; });
}

namespace names {

// Looks for the whole string and takes its first occurrence. The result is the run's number and
// the position inside that run, which is what enum_list walks back from.
std::optional<std::pair<std::size_t, std::size_t>> StringRuns::find(std::string_view s) const {
    const auto found = std::find(strings_.begin(), strings_.end(), s);
    if (found == strings_.end()) return std::nullopt;
    // With bounds 0, 5, 9 and index 6, upper_bound stops at the 9, place 2, so the run is 1 and
    // the position 6 - 5 = 1.
    const auto index = static_cast<std::size_t>(found - strings_.begin());
    // bounds_ is ascending; the run is the last one starting at or before the index.
    const auto run =
        static_cast<std::size_t>(std::upper_bound(bounds_.begin(), bounds_.end(), index) - bounds_.begin()) -
        1;
    return std::pair{run, index - bounds_[run]};
}

// A run is a series of identifiers separated only by the short zero padding between neighbouring
// string constants. Any other printable string, a longer gap or a gap with a nonzero byte ends it.
StringRuns string_runs(Bytes exe) {
    // Byte classes, so that one pass both finds a string's end and tells whether it is an identifier.
    enum : std::uint8_t { GAP = 0, OTHER = 1, INNER = 2, UPPER = 3 };
    static constexpr auto CLASSES = [] {
        std::array<std::uint8_t, 256> c{};
        for (int b = 0x20; b <= 0x7E; ++b)
            c[static_cast<std::size_t>(b)] = OTHER;
        for (int b = '0'; b <= '9'; ++b)
            c[static_cast<std::size_t>(b)] = INNER;
        c['_'] = INNER;
        // Must come after the loop over all printable bytes, which has already marked the capitals
        // as OTHER.
        for (int b = 'A'; b <= 'Z'; ++b)
            c[static_cast<std::size_t>(b)] = UPPER;
        return c;
    }();

    StringRuns runs;
    const std::size_t n = exe.size();
    const std::uint8_t* bytes = exe.data();
    std::size_t pos = 0;
    while (pos < n) {
        const std::size_t s = pos;
        // Only a capital may come first. At a gap byte, as when the file starts with one, this is
        // false and the string is empty; the gap loop below still moves pos forward.
        bool identifier = CLASSES[bytes[pos]] == UPPER;
        while (pos < n && CLASSES[bytes[pos]] != GAP) {
            // Relies on the order of the classes: INNER and UPPER both continue an identifier,
            // OTHER and GAP rank below them.
            identifier = identifier && CLASSES[bytes[pos]] >= INNER;
            ++pos;
        }
        const std::size_t s_end = pos;
        bool zeros = true;
        while (pos < n && CLASSES[bytes[pos]] == GAP) {
            zeros = zeros && bytes[pos] == 0;
            ++pos;
        }
        const std::size_t gap = pos - s_end;
        // One terminating zero plus padding to a multiple of 4 gives 1 to 4 zeros: a 7-letter name
        // is followed by 1, an 8-letter name by 4.
        const bool short_gap = gap >= 1 && gap <= 4 && zeros;
        if (identifier) {
            runs.push(view_of(exe, s, s_end - s));
            if (!short_gap) runs.close();
        } else {
            // This may happen several times in a row with nothing pushed in between, so close()
            // has to accept an empty run.
            runs.close();
        }
    }
    runs.close();
    return runs;
}

// The names lie in the file in reverse order, so the walk goes backwards from the sentinel, which
// becomes entry 0. For GOOD_B, GOOD_A, GOOD_NO_GOOD the result is GOOD_NO_GOOD, GOOD_A, GOOD_B. It
// ends at the first other prefix or at the start of the run.
Result<NameList> enum_list(const StringRuns& runs, std::string_view sentinel, std::string_view prefix) {
    const auto found = runs.find(sentinel);
    if (!found) return fail(name_table_missing(sentinel));
    const Run run = runs[found->first];
    NameList out;
    // The decrement happens inside the test, so the first pass sees the sentinel's own position
    // and the loop ends after position 0 without wrapping.
    for (std::size_t i = found->second + 1; i-- > 0;) {
        if (!run[i].starts_with(prefix)) break;
        out.emplace_back(run[i]);
    }
    return out;
}

// The marker becomes the first entry of the second list, so positions there count from 0 again.
// Without the marker the call fails and the list, taken by value, is gone.
Result<std::pair<NameList, NameList>> split_at(NameList list, std::string_view marker) {
    const auto at = std::find(list.begin(), list.end(), marker);
    if (at == list.end()) return fail(Error::invalid(fmt::format("marker '{}' missing", marker)));
    NameList rest(std::make_move_iterator(at), std::make_move_iterator(list.end()));
    list.erase(at, list.end());
    return std::pair{std::move(list), std::move(rest)};
}

// Reads the PE headers of a 32-bit executable. The word at 0x3C leads to the PE header, which
// holds the section count at 6, the size of the optional header at 20 and the image base at 52.
std::optional<AddressMap> AddressMap::read(Bytes exe) {
    if (exe.size() < 64) return std::nullopt;
    const std::size_t header = load_u32(exe, 0x3C);
    if (!Reader::fits(header, 56, exe.size())) return std::nullopt;
    const std::size_t count = load_u16(exe, header + 6);
    if (count == 0) return std::nullopt;
    AddressMap map;
    map.image_base_ = load_u32(exe, header + 52);
    // The section table follows the 24 bytes of signature and file header and the optional header:
    // a size of 224 puts it at header + 248. Each entry takes 40 bytes.
    const std::size_t table = header + 24 + load_u16(exe, header + 20);
    if (!Reader::fits(table, 40 * count, exe.size())) return std::nullopt;
    map.sections_.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = table + 40 * i;
        map.sections_.push_back(
            {load_u32(exe, at + 8), load_u32(exe, at + 12), load_u32(exe, at + 16), load_u32(exe, at + 20)});
    }
    return map;
}

// With image base 0x400000 and a section at file offset 0x400 and virtual address 0x1000, file
// offset 0x450 becomes 0x401050. The sum is kept in 64 bits so that it cannot wrap to a wrong
// 32-bit address. Offsets outside every section, such as those in the headers, have no address.
std::optional<std::uint64_t> AddressMap::address_of(std::size_t file_offset) const {
    const std::uint64_t f = file_offset;
    for (const Section& s : sections_)
        if (s.raw_offset <= f && f < std::uint64_t{s.raw_offset} + s.raw_size)
            return std::uint64_t{image_base_} + s.virtual_address + (f - s.raw_offset);
    return std::nullopt;
}

std::optional<std::size_t> AddressMap::offset_of(std::uint32_t address) const {
    if (address < image_base_) return std::nullopt;
    const std::uint32_t rel = address - image_base_;
    for (const Section& s : sections_) {
        if (rel < s.virtual_address) continue;
        const std::uint32_t inside = rel - s.virtual_address;
        // The larger of the two sizes is accepted, and the virtual one may exceed what is stored,
        // so the offset can lie outside the section's stored bytes; callers compare it with the
        // file size.
        if (inside < std::max(s.virtual_size, s.raw_size))
            return static_cast<std::size_t>(std::uint64_t{s.raw_offset} + inside);
    }
    return std::nullopt;
}

NameList text_key_table(Bytes exe) {
    const auto map = AddressMap::read(exe);
    if (!map) return {};
    const auto name = find_name(exe, "AO_BONUS_BRIEFING_01");
    if (!name) return {};
    const auto address = map->address_of(*name);
    if (!address) return {};
    // Looks for an 8-byte entry made of number 0 and the address of the known first key. Tables
    // are expected at multiples of 4 in the file, and the first hit decides: later ones are not
    // tried.
    for (std::size_t p = 0; Reader::fits(p, 8, exe.size()); p += 4) {
        if (load_u32(exe, p) != 0 || load_u32(exe, p + 4) != *address) continue;
        NameList out;
        for (std::size_t at = p; Reader::fits(at, 8, exe.size()); at += 8) {
            // Entries are numbered without gaps, so each number must equal the count read so far;
            // the first that differs ends the table.
            if (load_u32(exe, at) != out.size()) break;
            std::string_view text;
            const NameRead r = read_name(exe, *map, load_u32(exe, at + 4), text);
            if (r == NameRead::Unterminated) return {};
            if (r != NameRead::Ok) break;
            out.emplace_back(text);
        }
        return out;
    }
    return {};
}

ConstTable const_table(Bytes exe, std::string_view first) {
    const auto map = AddressMap::read(exe);
    if (!map) return {};
    const auto name = find_name(exe, first);
    if (!name) return {};
    const auto address = map->address_of(*name);
    if (!address) return {};
    for (std::size_t p = 0; Reader::fits(p, 16, exe.size()); p += 4) {
        // An entry takes 16 bytes: the name's address, a zero word and the value as an 8-byte
        // double. All three parts are tested because the address alone may also occur elsewhere.
        if (load_u32(exe, p) != *address || load_u32(exe, p + 4) != 0 || !table_value(exe, p + 8)) continue;
        ConstTable out;
        for (std::size_t at = p; Reader::fits(at, 16, exe.size()); at += 16) {
            if (load_u32(exe, at + 4) != 0) break;
            const auto value = table_value(exe, at + 8);
            if (!value) break;
            std::string_view text;
            if (read_name(exe, *map, load_u32(exe, at), text) != NameRead::Ok) break;
            out.emplace_back(std::string(text), *value);
        }
        return out;
    }
    return {};
}

std::vector<std::pair<std::uint16_t, std::uint16_t>> dark_object_table(Bytes exe,
                                                                       std::span<const std::string> objects) {
    const std::size_t n = objects.size();
    const auto dark = [&](std::uint32_t object) {
        return object < n && objects[object].find("DARK") != std::string::npos;
    };
    // No name leads to this table, so it is recognised by content: four pairs in a row with keys
    // 1, 2, 3 and 4, each with an object whose name contains DARK. With an empty object list
    // nothing can match.
    for (std::size_t p = 0; Reader::fits(p, 32, exe.size()); p += 4) {
        bool match = true;
        for (std::uint32_t i = 0; i < 4 && match; ++i)
            match = load_u32(exe, p + 8 * i) == i + 1 && dark(load_u32(exe, p + 8 * i + 4));
        if (!match) continue;
        std::vector<std::pair<std::uint16_t, std::uint16_t>> out;
        for (std::size_t at = p; Reader::fits(at, 8, exe.size()); at += 8) {
            const std::uint32_t key = load_u32(exe, at);
            const std::uint32_t object = load_u32(exe, at + 4);
            // Past the first four pairs, keys need not follow each other and objects need not be
            // dark; a pair only has to stay inside the object list, and key 0 ends the table.
            if (key == 0 || key >= n || object >= n) break;
            out.emplace_back(static_cast<std::uint16_t>(key), static_cast<std::uint16_t>(object));
        }
        return out;
    }
    return {};
}

}  // namespace names

Result<ExeNames> ExeNames::parse(Bytes exe) {
    if (exe.size() < 2 || exe[0] != 'M' || exe[1] != 'Z')
        return fail(Error::invalid("not a Windows executable"));

    const names::StringRuns runs = names::string_runs(exe);
    ExeNames out;

    const auto dummy = runs.find("DUMMY_NONE");
    if (!dummy) return fail(name_table_missing("DUMMY_NONE"));
    const names::Run dummy_run = runs[dummy->first];
    // These names are not tested for a prefix, so everything from the sentinel back to the start
    // of its run is taken, and only the run's boundary ends the list.
    for (std::size_t i = dummy->second + 1; i-- > 0;)
        out.dummy_jobs.emplace_back(dummy_run[i]);

    struct Split {
        NameList* before;
        NameList* after;
        std::string_view marker;
    };
    // A list goes either to whole, undivided, or through its splits, for enums that share a prefix
    // and lie in the same run.
    struct List {
        std::string_view sentinel;
        std::string_view prefix;
        NameList* whole;
        std::vector<Split> splits;  // applied in order, each to the second part of the one before
    };
    const List lists[] = {
        {"VESKER_NO_VESKER", "VESKER_", &out.veskers, {}},
        {"BUILDING_NO_BUILDING",
         "BUILDING_",
         nullptr,
         {{&out.buildings, &out.building_builds, "BUILDING_NO_BUILDING_BUILD"}}},
        {"OBJECT_NO_OBJECT",
         "OBJECT_",
         nullptr,
         {{&out.objects, &out.object_jobs, "OBJECT_NO_OBJECT_NOTHING"}}},
        {"ANIMAL_NO_ANIMAL",
         "ANIMAL_",
         nullptr,
         {{&out.animals, &out.animal_jobs, "ANIMAL_NO_ANIMAL_WALK"},
          {&out.animal_jobs, &out.animal_lands, "ANIMAL_LAND_NONE"}}},
        {"VEHICLE_NO_VEHICLE",
         "VEHICLE_",
         nullptr,
         {{&out.vehicles, &out.vehicle_jobs, "VEHICLE_NO_VEHICLE_NOTHING"}}},
        {"GOOD_NO_GOOD", "GOOD_", &out.goods, {}},
        {"EFFECT_NO_EFFECT", "EFFECT_", &out.effects, {}},
        {"SOUND_NO_SOUND", "SOUND_", &out.sounds, {}},
    };
    for (const List& list : lists) {
        auto names = names::enum_list(runs, list.sentinel, list.prefix);
        if (!names) return fail(std::move(names.error()));
        if (list.whole != nullptr) {
            *list.whole = std::move(*names);
            continue;
        }
        NameList rest = std::move(*names);
        for (const Split& split : list.splits) {
            auto parts = names::split_at(std::move(rest), split.marker);
            if (!parts) return fail(std::move(parts.error()));
            *split.before = std::move(parts->first);
            // The rest is stored after each split and also kept for the next one. For animals, the
            // first split puts jobs and lands together into animal_jobs; the second overwrites
            // that with the jobs alone and puts the lands into animal_lands.
            rest = std::move(parts->second);
            *split.after = rest;
        }
    }

    // Needs the sound names from the loop above, since their number is passed on;
    // dark_object_table below depends on the object names in the same way.
    if (auto variants = snd::variant_table(exe, out.sounds.size())) out.sound_variants = std::move(*variants);
    if (auto found = spiral::entries(exe)) {
        // The two lists run in parallel: the ring at a position belongs to the step at the same
        // position.
        out.spiral.reserve(found->size());
        out.spiral_rings.reserve(found->size());
        for (const spiral::Entry& e : *found) {
            out.spiral.push_back({e.dx, e.dy});
            out.spiral_rings.push_back(e.ring);
        }
    }
    if (auto counts = spiral::area_counts(exe)) out.area_counts = std::move(*counts);
    if (auto classes = minimap::vesker_classes(exe)) out.vesker_classes = std::move(*classes);
    out.dark_objects = names::dark_object_table(exe, out.objects);
    out.text_keys = names::text_key_table(exe);
    out.dlg_nocommand_table = names::const_table(exe, "DLG_NOCOMMAND");
    out.dlg_minimap_table = names::const_table(exe, "DLG_MINIMAP");
    out.building_basic_table = names::const_table(exe, "BUILDING_BASIC");
    return out;
}

}  // namespace qx::formats

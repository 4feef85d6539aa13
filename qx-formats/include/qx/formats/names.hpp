#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qx/formats/error.hpp"
#include "qx/formats/reader.hpp"
#include "qx/formats/spiral.hpp"

namespace qx::formats {

using NameList = std::vector<std::string>;
using ConstTable = std::vector<std::pair<std::string, std::int32_t>>;

// The name lists and tables that exist only inside the classic main executable. Index positions are the
// classic game's enumeration values.
struct ExeNames {
    NameList dummy_jobs;
    NameList veskers;
    NameList buildings;
    NameList building_builds;
    NameList objects;
    NameList object_jobs;
    NameList animals;
    NameList animal_jobs;
    NameList animal_lands;
    NameList vehicles;
    NameList vehicle_jobs;
    NameList goods;
    NameList effects;
    NameList sounds;
    // The tables below are empty when the executable does not hold them.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> sound_variants;  // (first slot, count) per sound
    std::vector<spiral::Offset> spiral;
    std::vector<std::uint8_t> spiral_rings;
    std::vector<std::uint16_t> area_counts;
    std::vector<std::uint8_t> vesker_classes;
    std::vector<std::pair<std::uint16_t, std::uint16_t>> dark_objects;  // (key, object type)
    NameList text_keys;
    ConstTable dlg_nocommand_table;
    ConstTable dlg_minimap_table;
    ConstTable building_basic_table;

    // Fails with `Invalid` when the bytes are no Windows executable or a required list is missing.
    static Result<ExeNames> parse(Bytes exe);

    bool operator==(const ExeNames&) const = default;
};

// Non-empty, an upper-case ASCII letter, then upper-case letters, digits and underscores.
bool is_identifier(std::string_view text);

// The building blocks of `ExeNames::parse`.
namespace names {

// One string table of the executable: consecutive identifiers separated by a few zero bytes.
using Run = std::span<const std::string_view>;

// Every run of a file, borrowed from its bytes, in file order.
class StringRuns {
  public:
    std::size_t size() const { return bounds_.size() - 1; }
    Run operator[](std::size_t i) const {
        return Run(strings_).subspan(bounds_[i], bounds_[i + 1] - bounds_[i]);
    }
    // The first run (in file order) that holds the string, and its position there.
    std::optional<std::pair<std::size_t, std::size_t>> find(std::string_view s) const;

    void push(std::string_view s) { strings_.push_back(s); }
    void close() {
        if (strings_.size() > bounds_.back()) bounds_.push_back(strings_.size());
    }

  private:
    std::vector<std::string_view> strings_;  // the strings of all runs, one run after the other
    std::vector<std::size_t> bounds_{0};     // run i is strings_[bounds_[i] .. bounds_[i + 1])
};

StringRuns string_runs(Bytes exe);

// From the first run holding `sentinel`: the sentinel, then the strings before it, nearest first, as long as
// they begin with `prefix`.
Result<NameList> enum_list(const StringRuns& runs, std::string_view sentinel, std::string_view prefix);

// The elements before the first one equal to `marker`, and the elements from it on.
Result<std::pair<NameList, NameList>> split_at(NameList list, std::string_view marker);

// The executable's file-offset / address mapping through its PE section table.
class AddressMap {
  public:
    // None when the headers do not fit or there are no sections.
    static std::optional<AddressMap> read(Bytes exe);

    std::optional<std::uint64_t> address_of(std::size_t file_offset) const;
    std::optional<std::size_t> offset_of(std::uint32_t address) const;

  private:
    struct Section {
        std::uint32_t virtual_size = 0;
        std::uint32_t virtual_address = 0;
        std::uint32_t raw_size = 0;
        std::uint32_t raw_offset = 0;
    };
    std::uint32_t image_base_ = 0;
    std::vector<Section> sections_;
};

// The text-key names in index order, from the table whose record 0 names "AO_BONUS_BRIEFING_01".
NameList text_key_table(Bytes exe);
// The table of (name, value) records that begins with the name `first`.
ConstTable const_table(Bytes exe, std::string_view first);
// The dark tribe's (key, object) pairs; `objects` names the object types.
std::vector<std::pair<std::uint16_t, std::uint16_t>> dark_object_table(Bytes exe,
                                                                       std::span<const std::string> objects);

}  // namespace names

}  // namespace qx::formats

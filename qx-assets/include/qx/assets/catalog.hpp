#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "qx/assets/installation.hpp"
#include "qx/assets/race.hpp"
#include "qx/formats/crypt.hpp"
#include "qx/formats/error.hpp"
#include "qx/formats/gfx.hpp"
#include "qx/formats/gui.hpp"
#include "qx/formats/names.hpp"
#include "qx/formats/snd.hpp"
#include "qx/formats/text.hpp"

// The classic asset loaders of the installation and the look-ups on the catalog names.
namespace qx::assets::catalog {

// What a sprite-set number holds: its race (or NO_RACE, or UNKNOWN_SET for a number that is no known set)
// and the class that says which name list names its jobs.
struct GfxInfo {
    static constexpr std::uint8_t NO_RACE = 255;
    static constexpr std::uint8_t UNKNOWN_SET = 254;

    std::uint8_t race = UNKNOWN_SET;
    std::uint8_t job_class = 0;

    bool operator==(const GfxInfo&) const = default;
};

// The catalog names: the lists and tables of the main executable, unchanged, with the look-ups that tie
// sprite sets, jobs and names together.
struct Names : formats::ExeNames {
    Names() = default;
    explicit Names(formats::ExeNames names) : formats::ExeNames(std::move(names)) {}

    static GfxInfo gfx_info(std::uint32_t set);

    // The job-name list of a sprite-set class; none for a class without one.
    const formats::NameList* job_list(std::uint8_t job_class) const;
    // Position of the exact name in the class's job-name list.
    std::optional<std::size_t> find_job(std::uint8_t job_class, std::string_view name) const;
    // Name of a job of a sprite set, borrowed from these names.
    std::optional<std::string_view> job_name(std::uint32_t set, std::size_t job) const;
    // The building-direction name of a building set's direction.
    std::optional<std::string_view> direction_name(std::uint32_t set,
                                                   const formats::Direction& direction) const;
    // The entry of `object_jobs` that shows an object type.
    std::optional<std::size_t> object_job(std::size_t object) const;
};

// The sound bank, kept whole, with its used slots in slot order.
struct SoundBank {
    std::vector<std::uint8_t> data;
    std::vector<formats::snd::Slot> slots;
    std::size_t count = 0;  // entries of the index, used or empty

    const formats::snd::Slot* slot(std::size_t number) const;
    formats::Result<formats::snd::Sound> decode(const formats::snd::Slot& slot) const;
};

// The result of checking one classic file against its expected digest.
struct FileCheck {
    struct Matches {
        bool operator==(const Matches&) const = default;
    };
    struct Unreadable {
        bool operator==(const Unreadable&) const = default;
    };
    struct Differs {
        std::string actual;  // 64 lower-case hexadecimal digits
        bool operator==(const Differs&) const = default;
    };
    // Present, but no expected digest is configured for it, so it is not compared.
    struct Unchecked {
        bool operator==(const Unchecked&) const = default;
    };

    std::variant<Matches, Unreadable, Differs, Unchecked> kind;

    static FileCheck matches() { return {Matches{}}; }
    static FileCheck unreadable() { return {Unreadable{}}; }
    static FileCheck differs(std::string actual) { return {Differs{std::move(actual)}}; }
    static FileCheck unchecked() { return {Unchecked{}}; }

    template <class T>
    bool is() const {
        return std::holds_alternative<T>(kind);
    }

    bool operator==(const FileCheck&) const = default;
};

// One row of the version table: a classic file and the digest of the supported edition's copy, when known.
struct VersionRow {
    std::string path;
    std::optional<std::string> expected;  // 64 lower-case hexadecimal digits

    bool operator==(const VersionRow&) const = default;
};

// The version table: "Exe/QX_Main.exe" and "Exe/GfxEngine.dll", their digests from the build settings
// QX_MAIN_EXE_SHA256 and QX_GFXENGINE_DLL_SHA256, each overridden by a non-empty environment variable of the
// same name. A value that is not 64 hexadecimal digits counts as not configured.
std::vector<VersionRow> version_table();
// A configured digest in its compared form, or none when the text is not 64 hexadecimal digits.
std::optional<std::string> digest_setting(std::string_view text);

// The map files' header key is not part of the program: this setting holds it as 24 hexadecimal digits.
inline constexpr char MAP_KEY_VARIABLE[] = "QX_MAP_KEY";
// The key from QX_MAP_KEY, or `Invalid` naming the variable (never echoing its value) when it is unset or
// malformed.
formats::Result<formats::AraKey> map_key();

AssetResult<Names> names(const Installation& inst);
AssetResult<formats::Texts> texts_raw(const Installation& inst, std::uint32_t n);
// Table n with its empty entries filled from tables 0 and 1 (those that are not n and that load).
AssetResult<formats::Texts> texts(const Installation& inst, std::uint32_t n);
// The GUI layout and the number of the sprite set that holds its images.
AssetResult<std::pair<formats::GuiSet, std::uint32_t>> gui_set(const Installation& inst,
                                                               std::string_view name);
AssetResult<formats::GfxFile> open_gfx(const Installation& inst, std::uint32_t n);
AssetResult<SoundBank> sound_bank(const Installation& inst);
// Frame counts of the effect animations: 100 from set 6, then those of set 37 when it opens.
AssetResult<std::vector<std::uint16_t>> effect_lengths(const Installation& inst);
AssetResult<std::vector<std::uint16_t>> vesker_anim_lengths(const Installation& inst, Race race);

std::vector<std::pair<std::string, FileCheck>> check_version(const Installation& inst);
std::vector<std::pair<std::string, FileCheck>> check_version(const Installation& inst,
                                                             std::span<const VersionRow> table);
std::vector<std::string> version_warnings(const Installation& inst);
std::vector<std::string> version_warnings(const Installation& inst, std::span<const VersionRow> table);

}  // namespace qx::assets::catalog

/*
 * Turns raw bytes read through an Installation into parsed names, texts, GUI layouts, sprite sets
 * and sounds, and passes the first error of a required file back to the caller. Sprite-set numbers
 * are mapped to a race and a job class, and the class picks the name list that the job look-ups
 * search. The map key and the expected digests come from the environment first, then from a
 * setting or a build value. The only changeable state shared between calls is the map key setting,
 * which a mutex guards; the loaders keep no cache, so each call reads and parses again.
 */
#include "qx/assets/catalog.hpp"
#include "qx/assets/map_key.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <mutex>

#include <fmt/format.h>

#include "qx/codec/strings.hpp"
#include "qx/formats/map.hpp"
#include "qx/formats/sha256.hpp"

#ifndef QX_EXPECTED_MAIN_EXE_SHA256
#define QX_EXPECTED_MAIN_EXE_SHA256 ""
#endif
#ifndef QX_EXPECTED_GFXENGINE_DLL_SHA256
#define QX_EXPECTED_GFXENGINE_DLL_SHA256 ""
#endif

namespace qx::assets::catalog {

namespace {

// Bridges the two error types: a reader's error is wrapped as the Format kind, a value is moved
// out unchanged.
template <class T>
AssetResult<T> format_result(formats::Result<T> r) {
    if (!r) return std::unexpected(AssetError::format(std::move(r.error())));
    return std::move(*r);
}

// Only the first direction is counted, and a job without directions has 0 frames. The cap comes
// before the cast because 65536 images would otherwise wrap to 0.
std::uint16_t frame_count(const formats::Job& job) {
    if (job.directions.empty()) return 0;
    return static_cast<std::uint16_t>(std::min<std::size_t>(job.directions.front().images.size(), 65535));
}

// Keeps one count per job in job order, zeros included, so a position in the result is still the
// job number.
std::vector<std::uint16_t> frame_counts(const formats::GfxFile& gfx) {
    std::vector<std::uint16_t> out;
    out.reserve(gfx.jobs().size());
    for (const auto& job : gfx.jobs())
        out.push_back(frame_count(job));
    return out;
}

AssetResult<formats::IndexFile> read_index(const Installation& inst, const std::string& path) {
    auto bytes = inst.read(path);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    return format_result(formats::IndexFile::parse(*bytes));
}

struct SettingRow {
    const char* path;
    const char* variable;  // the environment variable that overrides the build setting
    const char* built_in;
};

// The path serves both as the key to read and as the name shown in results and warnings.
constexpr SettingRow VERSION_ROWS[] = {
    {"Exe/QX_Main.exe", "QX_MAIN_EXE_SHA256", QX_EXPECTED_MAIN_EXE_SHA256},
    {"Exe/GfxEngine.dll", "QX_GFXENGINE_DLL_SHA256", QX_EXPECTED_GFXENGINE_DLL_SHA256},
};

}  // namespace

// Single sets are matched first, then the three blocks of five in which the last digit is the
// race: set 23 gives race 3 and class 10. Numbers between the blocks that have no case of their
// own, such as 15, are unknown.
GfxInfo Names::gfx_info(std::uint32_t set) {
    constexpr std::uint8_t NONE = GfxInfo::NO_RACE;
    switch (set) {
        case 0:
            return {NONE, 0};
        case 1:
        case 35:
            return {NONE, 1};
        case 3:
            return {NONE, 2};
        case 4:
        case 6:
            return {NONE, 3};
        case 5:
            return {NONE, 4};
        case 7:
            return {NONE, 5};
        case 8:
            return {NONE, 6};
        case 9:
        case 19:
        case 29:
        case 39:
            return {NONE, 7};
        case 18:
        case 28:
            return {NONE, 9};
        case 36:
        case 37:
            return {NONE, 12};
        default:
            break;
    }
    if (set >= 10 && set <= 14) return {static_cast<std::uint8_t>(set - 10), 8};
    if (set >= 20 && set <= 24) return {static_cast<std::uint8_t>(set - 20), 10};
    if (set >= 30 && set <= 34) return {static_cast<std::uint8_t>(set - 30), 11};
    return {GfxInfo::UNKNOWN_SET, 0};
}

// The list is borrowed from this object. Classes 0, 1, 5, 7, 9 and 12 belong to known sets but
// have no list, so callers must handle null even for a known set.
const formats::NameList* Names::job_list(std::uint8_t job_class) const {
    switch (job_class) {
        case 2:
            return &goods;
        case 3:
            return &effects;
        case 4:
            return &object_jobs;
        case 6:
            return &animal_jobs;
        case 8:
            return &buildings;
        case 10:
            return &dummy_jobs;
        case 11:
            return &vehicle_jobs;
        default:
            return nullptr;
    }
}

// The comparison is case-sensitive, and the first of several equal names wins.
std::optional<std::size_t> Names::find_job(std::uint8_t job_class, std::string_view name) const {
    const auto* list = job_list(job_class);
    if (list == nullptr) return std::nullopt;
    const auto found = std::find(list->begin(), list->end(), name);
    if (found == list->end()) return std::nullopt;
    return static_cast<std::size_t>(found - list->begin());
}

// None can mean an unknown set, a class without a name list, or a job number past the end of the
// list.
std::optional<std::string_view> Names::job_name(std::uint32_t set, std::size_t job) const {
    const GfxInfo info = gfx_info(set);
    if (info.race == GfxInfo::UNKNOWN_SET) return std::nullopt;
    const auto* list = job_list(info.job_class);
    if (list == nullptr || job >= list->size()) return std::nullopt;
    return (*list)[job];
}

std::optional<std::string_view> Names::direction_name(std::uint32_t set,
                                                      const formats::Direction& direction) const {
    const GfxInfo info = gfx_info(set);
    // Only class 8, which is sets 10 to 14, has direction names. The index is the direction's own
    // slot number, not its position among the job's directions.
    if (info.race == GfxInfo::UNKNOWN_SET || info.job_class != 8 || direction.slot >= building_builds.size())
        return std::nullopt;
    return building_builds[direction.slot];
}

// Joins two lists by name: the object number gives a name, and the job is found by that name plus
// a suffix. Object 0 and numbers past the list have no job.
std::optional<std::size_t> Names::object_job(std::size_t object) const {
    if (object == 0 || object >= objects.size()) return std::nullopt;
    const std::string& name = objects[object];
    const auto exact = [&](const std::string& wanted) -> std::optional<std::size_t> {
        const auto found = std::find(object_jobs.begin(), object_jobs.end(), wanted);
        if (found == object_jobs.end()) return std::nullopt;
        return static_cast<std::size_t>(found - object_jobs.begin());
    };
    // The order sets the preference: the grown-up form wins over the plain object form, and both
    // win over any other suffix, wherever they stand in the list.
    if (auto found = exact(name + "_GROWNUP")) return found;
    if (auto found = exact(name + "_OBJECT")) return found;
    const std::string prefix = name + "_";
    // The first job with an acceptable suffix wins, so list order matters here. Only the first
    // character after the underscore is tested for a digit.
    for (std::size_t i = 0; i < object_jobs.size(); ++i) {
        const std::string& job = object_jobs[i];
        if (!job.starts_with(prefix)) continue;
        // OBJECT_X_1 is a numbered variant of another object; OBJECT_X_SMALL shows OBJECT_X.
        if (job.size() == prefix.size() || job[prefix.size()] < '0' || job[prefix.size()] > '9') return i;
    }
    return std::nullopt;
}

// Takes a slot number, not a position in the vector: empty slots are left out, so the two can
// differ. The binary search needs the slots in ascending order. The pointer is valid only while
// the vector is unchanged.
const formats::snd::Slot* SoundBank::slot(std::size_t number) const {
    const auto found =
        std::lower_bound(slots.begin(), slots.end(), number,
                         [](const formats::snd::Slot& s, std::size_t n) { return s.slot < n; });
    if (found == slots.end() || found->slot != number) return nullptr;
    return &*found;
}

// Expects a slot that belongs to this bank. The range is checked before the bytes are cut out,
// since a subspan past the end is undefined behaviour; a misfit ends the program, while a decoding
// failure is returned as an error.
formats::Result<formats::snd::Sound> SoundBank::decode(const formats::snd::Slot& s) const {
    // The slot list is built against this data and never holds a slot outside it.
    if (!formats::Reader::fits(s.offset, s.length, data.size())) {
        std::fputs("internal error: sound slot outside the bank\n", stderr);
        std::abort();
    }
    return formats::snd::decode_wav(formats::Bytes(data).subspan(s.offset, s.length));
}

std::optional<std::string> digest_setting(std::string_view text) {
    if (text.size() != 64) return std::nullopt;
    std::string out(text);
    for (char& c : out) {
        // Letters are lowered before the check because check_version compares the digest as text
        // with a lower-case one.
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
    }
    return out;
}

std::vector<VersionRow> version_table() {
    std::vector<VersionRow> out;
    for (const auto& row : VERSION_ROWS) {
        std::string_view value = row.built_in;
        // A non-empty variable replaces the built-in value before it is validated. A malformed one
        // therefore leaves the row without a digest instead of falling back to the built-in one.
        if (const char* env = std::getenv(row.variable); env != nullptr && *env != '\0') value = env;
        out.push_back({row.path, digest_setting(value)});
    }
    return out;
}

namespace {

constexpr std::string_view SETTING_ORIGIN = "MapKey in Config/GameSettings.cfg";

// Guards the value behind key_setting; hold it for every access to that value.
std::mutex& key_setting_mutex() {
    static std::mutex m;
    return m;
}

// Returns a reference to the one stored setting, so the caller must hold the lock for as long as
// it uses the reference.
std::optional<std::string>& key_setting() {
    static std::optional<std::string> value;
    return value;
}

// The key's text and where it came from; none when neither the variable nor the setting holds one.
std::optional<std::pair<std::string, std::string_view>> key_text() {
    // An empty variable counts as unset. A malformed one is still chosen here, so it hides a good
    // setting and map_key then reports the variable as the culprit.
    if (const char* env = std::getenv(MAP_KEY_VARIABLE); env != nullptr && *env != 0)
        return std::pair{std::string(env), std::string_view(MAP_KEY_VARIABLE)};
    const std::lock_guard lock(key_setting_mutex());
    // The text is copied while the lock is held, so a later set_map_key_setting cannot change it
    // under the caller. The origin is a view of a constant and needs no copy.
    if (const auto& setting = key_setting(); setting && !setting->empty())
        return std::pair{*setting, SETTING_ORIGIN};
    return std::nullopt;
}

}  // namespace

void set_map_key_setting(std::optional<std::string> hex) {
    const std::lock_guard lock(key_setting_mutex());
    key_setting() = std::move(hex);
}

std::string map_key_origin() {
    if (const auto text = key_text()) return std::string(text->second);
    return fmt::format("{} or {}", MAP_KEY_VARIABLE, SETTING_ORIGIN);
}

// Looks the key up and parses it on every call, so a newly stored setting counts from the next
// call on.
formats::Result<formats::AraKey> map_key() {
    const auto text = key_text();
    if (!text)
        return std::unexpected(formats::Error::invalid(
            fmt::format("map header key missing: set QX_MAP_KEY or {} to the 12 key bytes as 24 "
                        "hexadecimal digits",
                        SETTING_ORIGIN)));
    auto key = formats::parse_map_key(text->first);
    if (!key)
        return std::unexpected(formats::Error::invalid(
            fmt::format("map header key malformed: {} must hold the 12 key bytes as 24 hexadecimal digits",
                        text->second)));
    return *key;
}

std::optional<std::string> map_key_warning(const Installation& inst) {
    // A damaged map is the map's fault; the key is blamed only when none of the first few opens.
    constexpr std::size_t TRIED = 4;
    std::vector<std::string> maps;
    // Comparing with lower-case text is enough because catalog keys are normalized. The first four
    // maps in key order are taken.
    for (std::string_view path : inst.list("map/"))
        if (path.ends_with(".map") && maps.size() < TRIED) maps.emplace_back(path);
    if (maps.empty()) return std::nullopt;
    // The key is examined only after a map has been found, so a folder without maps gives no
    // warning even when the key is missing.
    const auto key = map_key();
    if (!key) {
        // map_key fails both for a missing and for a malformed key; asking for the text again
        // tells the two apart.
        if (!key_text())
            return fmt::format("Kartenschlüssel fehlt: Karten brauchen {} oder {} (24 Hexziffern)",
                               MAP_KEY_VARIABLE, SETTING_ORIGIN);
        return fmt::format("Kartenschlüssel ungültig: {} braucht 24 Hexziffern", map_key_origin());
    }
    for (const std::string& path : maps) {
        auto bytes = inst.read(path);
        if (!bytes) continue;
        // The header alone may decipher to an early end; the general chunk read back shows the key fits.
        if (auto map = formats::MapFile::parse(std::move(*bytes), *key); map && map->general_info())
            return std::nullopt;
    }
    return fmt::format("Kartenschlüssel falsch: mit {} öffnet sich keine Karte", map_key_origin());
}

AssetResult<Names> names(const Installation& inst) {
    auto bytes = inst.read("exe/qx_main.exe");
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    auto parsed = formats::ExeNames::parse(*bytes);
    if (!parsed) return std::unexpected(AssetError::format(std::move(parsed.error())));
    return Names(std::move(*parsed));
}

// The table number is appended directly to the extension, so table 3 is "txt/qx_texts.dat3".
AssetResult<formats::Texts> texts_raw(const Installation& inst, std::uint32_t n) {
    auto bytes = inst.read(fmt::format("txt/qx_texts.dat{}", n));
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    return format_result(formats::Texts::parse(*bytes));
}

// Only table n has to load. A fallback that is missing or damaged is skipped silently.
AssetResult<formats::Texts> texts(const Installation& inst, std::uint32_t n) {
    auto table = texts_raw(inst, n);
    if (!table) return table;
    std::vector<formats::Texts> fallbacks;
    // Table 0 is offered before table 1, and the table itself is left out: n = 0 leaves only table
    // 1, while n = 5 gets both.
    for (const std::uint32_t other : {0u, 1u}) {
        if (other == n) continue;
        if (auto loaded = texts_raw(inst, other)) fallbacks.push_back(std::move(*loaded));
    }
    // The pointers are collected in a second pass because growing the fallbacks vector would move
    // its elements and leave earlier pointers dangling.
    std::vector<const formats::Texts*> others;
    for (const auto& f : fallbacks)
        others.push_back(&f);
    return std::move(*table).with_fallbacks(others);
}

AssetResult<std::pair<formats::GuiSet, std::uint32_t>> gui_set(const Installation& inst,
                                                               std::string_view name) {
    // Keys must be lower case to match the lowered name. Several layouts may share one image set,
    // as the three with 28 do.
    static constexpr std::pair<std::string_view, std::uint32_t> SETS[] = {
        {"startscreens", 0},      {"romans", 9},          {"mdstartscreens", 18},
        {"vikings", 19},          {"aostartscreens", 28}, {"md2startscreens", 28},
        {"xmd3startscreens", 28}, {"mayas", 29},          {"trojans", 39},
    };
    const std::string key = codec::ascii_lower(name);
    const auto* found =
        std::find_if(std::begin(SETS), std::end(SETS), [&](const auto& row) { return row.first == key; });
    // A name outside the table is refused before any read, even if a layout file of that name
    // exists, because its image set would be unknown.
    if (found == std::end(SETS)) return std::unexpected(AssetError::not_found(fmt::format("GUISet{}", name)));
    auto bytes = inst.read(fmt::format("menu/guiset{}.dat", name));
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    auto set = formats::GuiSet::parse(*bytes);
    if (!set) return std::unexpected(AssetError::format(std::move(set.error())));
    return std::pair{std::move(*set), found->second};
}

// Data, image index, palette and palette index are all required, and the first that fails ends the
// call. The job and direction indexes are optional.
AssetResult<formats::GfxFile> open_gfx(const Installation& inst, std::uint32_t n) {
    const auto path = [n](std::string_view ext) { return fmt::format("gfx/{}.{}", n, ext); };
    auto data = inst.read(path("gfx"));
    if (!data) return std::unexpected(std::move(data.error()));
    auto images = read_index(inst, path("gil"));
    if (!images) return std::unexpected(std::move(images.error()));
    // This one choice selects both palette files: "pa6" goes with "pil", "p26" with "pi2". Mixing
    // the pairs would apply an index to a palette it was not made for.
    const bool pa6 = inst.exists(path("pa6"));
    auto palette_bytes = inst.read(path(pa6 ? "pa6" : "p26"));
    if (!palette_bytes) return std::unexpected(std::move(palette_bytes.error()));
    auto palette = formats::Palette::parse_16bit(*palette_bytes, true);
    if (!palette) return std::unexpected(AssetError::format(std::move(palette.error())));
    auto palette_index = read_index(inst, path(pa6 ? "pil" : "pi2"));
    if (!palette_index) return std::unexpected(std::move(palette_index.error()));
    std::optional<formats::GfxFile::JobPair> jobs;
    // Jobs need both indexes, so a lone one is ignored and the set opens without jobs. Once both
    // exist, a failure to read or parse either is an error.
    if (inst.exists(path("jil")) && inst.exists(path("dil"))) {
        auto job_index = read_index(inst, path("jil"));
        if (!job_index) return std::unexpected(std::move(job_index.error()));
        auto direction_index = read_index(inst, path("dil"));
        if (!direction_index) return std::unexpected(std::move(direction_index.error()));
        jobs.emplace(std::move(*job_index), std::move(*direction_index));
    }
    return formats::GfxFile(std::move(*data), std::move(*images), std::move(*palette),
                            std::move(*palette_index), std::move(jobs));
}

AssetResult<SoundBank> sound_bank(const Installation& inst) {
    SoundBank bank;
    auto data = inst.read("snd/0.snd");
    if (!data) return std::unexpected(std::move(data.error()));
    // The data goes into the bank before the slots are derived from it. Slots refer to it by
    // offset and length, so they still hold when the bank is moved.
    bank.data = std::move(*data);
    auto index = read_index(inst, "snd/0.sil");
    if (!index) return std::unexpected(std::move(index.error()));
    bank.count = index->entries.size();
    auto slots = formats::snd::entries(bank.data, *index);
    if (!slots) return std::unexpected(AssetError::format(std::move(slots.error())));
    bank.slots = std::move(*slots);
    return bank;
}

AssetResult<std::vector<std::uint16_t>> effect_lengths(const Installation& inst) {
    constexpr std::size_t FIRST_SET_EFFECTS = 100;
    auto effects = open_gfx(inst, 6);
    if (!effects) return std::unexpected(std::move(effects.error()));
    std::vector<std::uint16_t> out = frame_counts(*effects);
    // Pads or cuts the first set to exactly 100 entries, so that the second set starts at a fixed
    // place: with 90 jobs in set 6, ten zeros follow, and job 3 of set 37 is found at 103.
    out.resize(FIRST_SET_EFFECTS, 0);
    // If set 37 does not open, its error is dropped and the result keeps just the first 100
    // entries.
    if (auto more = open_gfx(inst, 37)) {
        const auto counts = frame_counts(*more);
        out.insert(out.end(), counts.begin(), counts.end());
    }
    return out;
}

AssetResult<std::vector<std::uint16_t>> vesker_anim_lengths(const Installation& inst, Race race) {
    // Race values 0 to 4 select sets 20 to 24, the same block that gfx_info maps back to a race;
    // Dark, value 3, opens set 23.
    auto set = open_gfx(inst, 20 + static_cast<std::uint32_t>(race));
    if (!set) return std::unexpected(std::move(set.error()));
    return frame_counts(*set);
}

std::vector<std::pair<std::string, FileCheck>> check_version(const Installation& inst) {
    return check_version(inst, version_table());
}

// Yields one result per row, in table order. Expected digests must be in lower case, as
// digest_setting returns them, because the comparison is plain text.
std::vector<std::pair<std::string, FileCheck>> check_version(const Installation& inst,
                                                             std::span<const VersionRow> table) {
    std::vector<std::pair<std::string, FileCheck>> out;
    for (const VersionRow& row : table) {
        auto bytes = inst.read(row.path);
        // Every read failure lands here, not just an absent file, and it is reported before a
        // missing digest is considered.
        if (!bytes) {
            out.emplace_back(row.path, FileCheck::unreadable());
        } else if (!row.expected) {
            out.emplace_back(row.path, FileCheck::unchecked());
        } else {
            std::string actual = formats::sha256::hex(*bytes);
            // The comparison is finished before the digest is moved, and the move happens only in
            // the branch that keeps the text.
            out.emplace_back(row.path, actual == *row.expected ? FileCheck::matches()
                                                               : FileCheck::differs(std::move(actual)));
        }
    }
    return out;
}

std::vector<std::string> version_warnings(const Installation& inst) {
    return version_warnings(inst, version_table());
}

// Only unreadable and differing files produce a line. A match stays silent, and so does a file
// without a configured digest, so an empty list does not prove that the files were compared.
std::vector<std::string> version_warnings(const Installation& inst, std::span<const VersionRow> table) {
    std::vector<std::string> out;
    for (const auto& [path, check] : check_version(inst, table)) {
        if (check.is<FileCheck::Unreadable>())
            out.push_back(
                fmt::format("Warnung: {} fehlt; einige Daten (Namen, Farben, Mauszeiger) fehlen.", path));
        else if (check.is<FileCheck::Differs>())
            out.push_back(
                fmt::format("Warnung: {} ist eine andere Version als Sarnek IV Gold (Parvo 2.50.1516); "
                            "Namen, Farben oder "
                            "Mauszeiger können fehlen oder falsch sein.",
                            path));
    }
    return out;
}

}  // namespace qx::assets::catalog

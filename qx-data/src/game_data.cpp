/*
 * Builds the game's data tables from the XML and configuration files of an installation and
 * answers lookups in them. Each XML file is read, decoded and parsed into a tree, whose elements
 * small parse functions turn into records that own their strings; the records then go into maps by
 * id, for most files one map per race. Building corrections run right after the buildings are
 * read, and the spell correction after the magic settings. Lookups by race fall back to other
 * races, and playlists and minimap colours are worked out from configuration sections.
 */
#include "qx/data/game_data.hpp"

#include <algorithm>

#include "qx/data/fixes.hpp"
#include "text.hpp"

namespace qx::data {

namespace {

// Copies the text out of the tree, which is dropped after loading. A missing value becomes an
// empty string; `owned_opt` is for fields that must keep the difference.
std::string owned(std::optional<std::string_view> s) {
    return s ? std::string(*s) : std::string();
}

std::optional<std::string> owned_opt(std::optional<std::string_view> s) {
    return s ? std::optional<std::string>(std::string(*s)) : std::nullopt;
}

// Removes the prefix as often as it repeats, so "CEntityTask::CEntityTask::X" becomes "X". The
// prefix must not be empty, or the loop would not end.
std::string_view strip_prefixes(std::string_view s, std::string_view prefix) {
    while (s.starts_with(prefix))
        s.remove_prefix(prefix.size());
    return s;
}

// Both a missing number and a negative one become 0, so -3 gives 0 and 7 stays 7.
std::int32_t not_negative(std::optional<std::int32_t> v) {
    return std::max(v.value_or(0), 0);
}

std::optional<Offset> offset(const xml::Node* n) {
    if (n == nullptr) return std::nullopt;
    const auto x = n->int_("xOffset");
    const auto y = n->int_("yOffset");
    // A position needs both coordinates; with only one of them readable the whole offset counts as
    // absent instead of being filled up with 0.
    if (!x || !y) return std::nullopt;
    return Offset{*x, *y};
}

std::vector<std::string> anim_lists(const xml::Node& element) {
    std::vector<std::string> out;
    if (const xml::Node* lists = element.child("animLists")) {
        // An empty "animList" still adds an empty string, so the later lists keep their positions.
        for (const xml::Node& l : lists->children_named("animList"))
            out.emplace_back(text::trim(l.text));
    }
    return out;
}

Patch parse_patch(const xml::Node& n) {
    // Without "ticks" the value is -1, which keeps a missing entry apart from a written 0.
    Patch p{.slot = n.int_("slot").value_or(0),
            .ticks = n.int_("ticks").value_or(-1),
            .job = owned(n.string("job")),
            .kind = owned(n.string("type")),
            .sound = std::nullopt};
    if (const xml::Node* s = n.child("sound")) {
        // A "sound" element counts only when its "def" has text; its other numbers are then filled
        // with 0 for the frame and 100 for `random`.
        if (const auto def = s->string("def")) {
            p.sound = PatchSound{.def = std::string(*def),
                                 .frame = s->int_("frame").value_or(0),
                                 .random = s->int_("random").value_or(100)};
        }
    }
    return p;
}

VeskerType parse_vesker(const xml::Node& n) {
    // A "search" child, when there is one, names the search type; the element's own is the fallback.
    std::optional<std::string_view> search_type;
    if (const xml::Node* search = n.child("search")) search_type = search->string("searchType");
    // This also covers a "search" child that has no "searchType" of its own. The views point into
    // the tree and are copied into the record below.
    if (!search_type) search_type = n.string("searchType");
    return VeskerType{.id = owned(n.attr("id")),
                      .anim_lists = anim_lists(n),
                      .armor = n.int_("armor"),
                      .damage = n.int_("damage"),
                      .health = n.int_("health"),
                      .speed = n.int_("speed"),
                      .role = owned(n.string("role")),
                      .search_type = owned_opt(search_type),
                      .tool = owned(n.string("tool")),
                      .other = owned_opt(n.string("other")),
                      .misc = n.int_("misc")};
}

VehicleType parse_vehicle(const xml::Node& n) {
    // Missing numbers become 0 here, whereas `parse_vesker` keeps them as absent.
    return VehicleType{.id = owned(n.attr("id")),
                       .boards = n.int_("Boards").value_or(0),
                       .ironbars = n.int_("Ironbars").value_or(0),
                       .hitpoints = n.int_("Hitpoints").value_or(0),
                       .armor = n.int_("Armor").value_or(0),
                       .damage = n.int_("Damage").value_or(0),
                       .ready_to_fire_delay = n.int_("ReadyToFireDelay").value_or(0),
                       .max_ammo = n.int_("MaxAmmo").value_or(0)};
}

std::vector<TriggerEffect> parse_trigger(const xml::Node& n) {
    std::vector<TriggerEffect> out;
    for (const xml::Node& e : n.children_named("effect")) {
        const auto def = e.string("def");
        // An effect without a "def", or with one that lacks the "EFFECT_" prefix, is left out, so
        // the result can be empty even when the trigger has effects. The loader relies on that to
        // skip such triggers.
        if (!def || !def->starts_with("EFFECT_")) continue;
        // Missing, zero and negative frames all end up as 2 in the record; a written 5 stays 5.
        const std::int32_t frame = e.int_("frame").value_or(0);
        out.push_back(TriggerEffect{.def = std::string(*def),
                                    .x = e.int_("x").value_or(0),
                                    .y = e.int_("y").value_or(0),
                                    .duration = e.int_("duration").value_or(0),
                                    .frame = frame > 0 ? frame : 2});
    }
    return out;
}

ObjectType parse_object(const xml::Node& n) {
    // `anim_type` and `layer` stay optional so that an absent value can be told from 0, while the
    // other numbers fall back to 0.
    return ObjectType{.id = owned(n.attr("id")),
                      .blocking = n.int_("blocking").value_or(0),
                      .building = n.int_("building").value_or(0),
                      .repellent = n.int_("repellent").value_or(0),
                      .anim_type = n.int_("animType"),
                      .layer = n.int_("layer"),
                      .ping_pong = n.bool_("pingPong").value_or(false)};
}

std::vector<JobSound> parse_job_sounds(const xml::Node& n) {
    std::vector<JobSound> out;
    for (const xml::Node& s : n.children_named("sound")) {
        const auto id = s.attr("id");
        // A sound without an "id" attribute is skipped, but a job left with no sounds still gets
        // its empty list in the loader.
        if (!id) continue;
        out.push_back(JobSound{.id = std::string(*id), .frame = s.int_("frame").value_or(0)});
    }
    return out;
}

AnimalType parse_animal(const cfg::Section& s) {
    AnimalType a{.land_type = std::string(strip_prefixes(s.get("LAND_TYPE").value_or(""), "ANIMAL_LAND_")),
                 .huntable = s.int_("HUNTABLE") != 0,
                 .runaway = s.int_("RUNAWAY") != 0,
                 .min_trees = s.int_("MIN_TREES"),
                 .max_trees = s.int_("MAX_TREES"),
                 .min_ground = s.int_("MIN_GROUND"),
                 .race = std::nullopt,
                 .sound = std::nullopt,
                 .sound_interval = s.int_("SOUND_INTERVAL")};
    // Read through `get` and not `int_`, because `int_` would turn a missing key into 0, which is
    // a race number of its own.
    if (const auto race = s.get("RACE")) a.race = text::parse_i32(*race);
    if (auto sound = s.get("SOUND")) {
        // The configuration parser strips "<" only from the front and ">" only from the back. From
        // "<>WOLF<>" it leaves ">WOLF<", and these two loops reduce that to "WOLF".
        while (!sound->empty() && (sound->front() == '<' || sound->front() == '>'))
            sound->remove_prefix(1);
        while (!sound->empty() && (sound->back() == '<' || sound->back() == '>'))
            sound->remove_suffix(1);
        a.sound = std::string(*sound);
    }
    return a;
}

// Calls `take(race, record)` for every element named `record` of every race element of a per-race document,
// resolving each race id before its records are read.
template <class F>
DataResult<void> each_race_record(const xml::Node& root, std::string_view record, F&& take) {
    // A document without a top-level element yields no records and is no error. Otherwise only the
    // first top-level element is searched.
    if (root.children.empty()) return {};
    for (const xml::Node& race_element : root.children.front().children_named("race")) {
        const auto race = race_from_id(race_element.attr("id").value_or(""));
        // An unknown or missing race id stops the whole walk. Records of earlier race elements
        // have been handed to `take` by then, so the caller has to discard what it collected.
        if (!race) return std::unexpected(race.error());
        for (const xml::Node& n : race_element.children_named(record))
            take(*race, n);
    }
    return {};
}

// The elements named `record` directly below the first top-level element.
auto top_records(const xml::Node& root, std::string_view record) {
    static const xml::Node empty;
    return (root.children.empty() ? empty : root.children.front()).children_named(record);
}

// A failed read is wrapped as an asset error. Decoding does not fail, since bytes that are not
// valid text are replaced.
DataResult<std::string> read_text(const assets::Installation& installation, std::string_view path) {
    auto bytes = installation.read(path);
    if (!bytes) return std::unexpected(DataError::asset(std::move(bytes.error())));
    return text::utf8_lossy(*bytes);
}

DataResult<std::vector<cfg::Section>> read_cfg(const assets::Installation& installation,
                                               std::string_view path) {
    auto t = read_text(installation, path);
    if (!t) return std::unexpected(std::move(t.error()));
    // Parsing a configuration file cannot fail, so an error from here means the file could not be
    // read.
    return cfg::parse(*t);
}

// For the files whose absence is allowed: a failed read counts as an empty file.
std::vector<cfg::Section> read_cfg_or_empty(const assets::Installation& installation, std::string_view path) {
    auto sections = read_cfg(installation, path);
    return sections ? std::move(*sections) : std::vector<cfg::Section>{};
}

// With several sections of the same name the first one counts. The pointer leads into the vector
// and holds only while that vector lives and is not resized.
const cfg::Section* first_named(const std::vector<cfg::Section>& sections, std::string_view name) {
    const auto it =
        std::find_if(sections.begin(), sections.end(), [&](const cfg::Section& s) { return s.name == name; });
    return it == sections.end() ? nullptr : &*it;
}

template <class T>
const T* three_step(const GameData& data, Race race, std::string_view id, Map<T> RaceData::*table) {
    // The table is a pointer to a member of `RaceData`, so this one search serves every map type
    // and needs only the race changed between steps.
    const auto find = [&](Race r) -> const T* {
        const Map<T>& m = data.race(r).*table;
        const auto it = m.find(id);
        return it == m.end() ? nullptr : &it->second;
    };
    // The player's own race comes first, then Roman, then all races in the order of `RACES`. An id
    // that only the Viking table has is thus found for a Maya player in the third step. Trying a
    // race twice changes nothing, as it missed before.
    if (const T* found = find(race)) return found;
    if (const T* found = find(Race::Roman)) return found;
    for (Race r : RACES) {
        if (const T* found = find(r)) return found;
    }
    return nullptr;
}

}  // namespace

std::vector<std::uint32_t> mask(const xml::Node* element) {
    std::vector<std::uint32_t> rows;
    if (element == nullptr) return rows;
    for (const xml::Node& v : element->children_named("value")) {
        // Parsed as 64 bits and cut to 32, so a mask may be written signed or unsigned: "-1" and
        // "4294967295" both give 0xFFFFFFFF. A value that does not parse adds no row, and the rows
        // after it move up by one.
        if (const auto n = text::parse_i64(text::trim(v.text)))
            rows.push_back(static_cast<std::uint32_t>(*n));
    }
    return rows;
}

// Builds one building record, with absent numbers read as 0 and lists kept in document order. The
// order matters for mask rows and builder slots, because `fixes::apply` addresses them by index.
Building parse_building(const xml::Node& n) {
    Building b;
    b.id = owned(n.attr("id"));
    b.hot_spot_x = n.int_("iHotSpotX").value_or(0);
    b.hot_spot_y = n.int_("iHotSpotY").value_or(0);
    if (const xml::Node* rect = n.child("bitBoundingRect")) {
        b.min_x = rect->int_("minX").value_or(0);
        b.max_x = rect->int_("maxX").value_or(0);
        b.min_y = rect->int_("minY").value_or(0);
        b.max_y = rect->int_("maxY").value_or(0);
    }
    b.building_lines = mask(n.child("buildingPosLines"));
    b.dig_lines = mask(n.child("digPosLines"));
    b.repealing_lines = mask(n.child("repealingPosLines"));
    b.block_lines = mask(n.child("blockPosLines"));
    b.water_lines = mask(n.child("waterPosLines"));
    b.water_free_lines = mask(n.child("waterFreePosLines"));
    b.water_block_lines = mask(n.child("waterBlockPosLines"));
    // Costs and the number of builders are held at 0 or above; the fields further down keep a
    // negative number as written.
    b.boards = not_negative(n.int_("boards"));
    b.stone = not_negative(n.int_("stone"));
    b.gold = not_negative(n.int_("gold"));
    b.builder_number = not_negative(n.int_("builderNumber"));
    for (const xml::Node& s : n.children_named("builderInfo")) {
        // A slot is added even when its numbers are missing, so that the indexes of the following
        // slots do not shift.
        b.builders.push_back(BuilderSlot{.x_offset = s.int_("xOffset").value_or(0),
                                         .y_offset = s.int_("yOffset").value_or(0),
                                         .dir = s.int_("dir").value_or(0)});
    }
    b.flag = offset(n.child("flag"));
    b.door = offset(n.child("door"));
    b.mini_flag = offset(n.child("miniflag"));
    b.working_pos = offset(n.child("workingpos"));
    for (const xml::Node& p : n.children_named("pile")) {
        b.piles.push_back(Pile{.good = owned(p.string("good")),
                               .x_offset = p.int_("xOffset").value_or(0),
                               .y_offset = p.int_("yOffset").value_or(0),
                               .x_pixel_offset = p.int_("xPixelOffset").value_or(0),
                               .y_pixel_offset = p.int_("yPixelOffset").value_or(0),
                               .kind = p.int_("type").value_or(0),
                               .patch = p.int_("patch").value_or(0),
                               .appearance = p.int_("appearance").value_or(0)});
    }
    if (const xml::Node* patches = n.child("patches")) {
        for (const xml::Node& p : patches->children_named("patch"))
            b.patches.push_back(parse_patch(p));
    }
    b.kind = owned(n.string("kind"));
    b.inhabitant = owned(n.string("inhabitant"));
    b.tool = owned(n.string("tool"));
    b.production_delay = n.int_("productiondelay").value_or(0);
    b.dummy_value = n.int_("dummyValue").value_or(0);
    b.influence_radius = n.int_("influenceRadius").value_or(0);
    b.hitpoints = n.int_("Hitpoints").value_or(0);
    b.explorer_radius = n.int_("explorerRadius").value_or(0);
    b.working_area_radius = n.int_("workingAreaRadius").value_or(0);
    b.vesker_number = n.int_("veskerNumber").value_or(0);
    for (const xml::Node& v : n.children_named("vesker")) {
        // `top` is true only for the exact text "true". A "1" gives false here, unlike the fields
        // read with `bool_`.
        b.veskers.push_back(VeskerSlot{.x_offset = v.int_("xOffset").value_or(0),
                                       .y_offset = v.int_("yOffset").value_or(0),
                                       .direction = v.int_("direction").value_or(0),
                                       .top = v.string("top") == "true"});
    }
    b.anim_lists = anim_lists(n);
    return b;
}

Job parse_job(const xml::Node& n) {
    Job job{.id = owned(n.attr("id")), .nodes = {}};
    for (const xml::Node& e : n.children_named("node")) {
        // Absent values take defaults that differ from a written 0: -1 for `duration` and `dir`,
        // and true for `forward` and `visible`. Text that `bool_` does not know, such as "yes",
        // also gives the default. `use_work` stays optional, so absent and false remain distinct.
        job.nodes.push_back(
            JobNode{.task = std::string(strip_prefixes(e.string("task").value_or(""), "CEntityTask::")),
                    .job_part = owned(e.string("jobPart")),
                    .x = e.int_("x").value_or(0),
                    .y = e.int_("y").value_or(0),
                    .duration = e.int_("duration").value_or(-1),
                    .dir = e.int_("dir").value_or(-1),
                    .forward = e.bool_("forward").value_or(true),
                    .visible = e.bool_("visible").value_or(true),
                    .use_work = e.bool_("useWork"),
                    .entity = owned_opt(e.string("entity")),
                    .trigger = owned_opt(e.string("trigger"))});
    }
    return job;
}

DataResult<Race> race_from_id(std::string_view id) {
    static constexpr std::array<std::pair<std::string_view, Race>, 5> IDS = {{{"RACE_ROMAN", Race::Roman},
                                                                              {"RACE_VIKING", Race::Viking},
                                                                              {"RACE_MAYA", Race::Maya},
                                                                              {"RACE_DARK", Race::Dark},
                                                                              {"RACE_TROJAN", Race::Trojan}}};
    for (const auto& [name, race] : IDS) {
        // The comparison is exact, so "race_roman" is unknown, and so is the empty id passed for a
        // race element without one.
        if (name == id) return race;
    }
    return std::unexpected(DataError::unknown_race(std::string(id)));
}

DataResult<xml::Node> doc(const assets::Installation& installation, std::string_view path) {
    auto t = read_text(installation, path);
    if (!t) return std::unexpected(std::move(t.error()));
    // Two kinds of error can come out of this function: an asset error when reading fails, and the
    // parser's error when the text is not an accepted document.
    return xml::parse(*t);
}

// Loads file by file and returns the first error, which drops the partly filled data. Only
// "balancing.cfg" and "magic.cfg" may be absent. Where an id occurs twice within a race or an
// object list, the later record replaces the earlier one.
DataResult<GameData> GameData::load(const assets::Installation& installation) {
    GameData data;
    // Uses the race's number as the index, so `races` must hold its entries in the order of the
    // enum values.
    auto race_data = [&](Race r) -> RaceData& { return data.races[static_cast<std::size_t>(r)].second; };

    // Each step reads one file; the trees are dropped as soon as their records are taken out.
    {
        auto root = doc(installation, "gamedata/buildinginfo.xml");
        if (!root) return std::unexpected(std::move(root.error()));
        auto ok = each_race_record(*root, "building", [&](Race r, const xml::Node& n) {
            Building b = parse_building(n);
            race_data(r).buildings.insert_or_assign(b.id, std::move(b));
        });
        if (!ok) return std::unexpected(std::move(ok.error()));
    }
    // Must run after all buildings are in place, since a building not in the map is passed over
    // without an error. The count of changed fields is summed over the races.
    for (Race r : RACES)
        data.fixes += fixes::apply(static_cast<std::uint8_t>(r), race_data(r).buildings);
    {
        auto root = doc(installation, "gamedata/jobinfo.xml");
        if (!root) return std::unexpected(std::move(root.error()));
        auto ok = each_race_record(*root, "job", [&](Race r, const xml::Node& n) {
            Job j = parse_job(n);
            race_data(r).jobs.insert_or_assign(j.id, std::move(j));
        });
        if (!ok) return std::unexpected(std::move(ok.error()));
    }
    {
        auto root = doc(installation, "gamedata/veskervalues.xml");
        if (!root) return std::unexpected(std::move(root.error()));
        auto ok = each_race_record(*root, "vesker", [&](Race r, const xml::Node& n) {
            VeskerType v = parse_vesker(n);
            race_data(r).veskers.insert_or_assign(v.id, std::move(v));
        });
        if (!ok) return std::unexpected(std::move(ok.error()));
    }
    {
        auto root = doc(installation, "gamedata/vehicleinfo.xml");
        if (!root) return std::unexpected(std::move(root.error()));
        auto ok = each_race_record(*root, "vehicle", [&](Race r, const xml::Node& n) {
            VehicleType v = parse_vehicle(n);
            race_data(r).vehicles.insert_or_assign(v.id, std::move(v));
        });
        if (!ok) return std::unexpected(std::move(ok.error()));
    }
    {
        auto root = doc(installation, "gamedata/buildingtrigger.xml");
        if (!root) return std::unexpected(std::move(root.error()));
        auto ok = each_race_record(*root, "trigger", [&](Race r, const xml::Node& n) {
            auto effects = parse_trigger(n);
            // Because empty results are not stored, a later trigger of the same id without usable
            // effects leaves the earlier one standing.
            if (!effects.empty())
                race_data(r).triggers.insert_or_assign(owned(n.attr("id")), std::move(effects));
        });
        if (!ok) return std::unexpected(std::move(ok.error()));
    }
    {
        auto root = doc(installation, "gamedata/objectinfo.xml");
        if (!root) return std::unexpected(std::move(root.error()));
        for (const xml::Node& n : top_records(*root, "object")) {
            ObjectType o = parse_object(n);
            data.objects.insert_or_assign(o.id, std::move(o));
        }
    }
    {
        auto root = doc(installation, "gamedata/jobsoundlist.xml");
        if (!root) return std::unexpected(std::move(root.error()));
        for (const xml::Node& n : top_records(*root, "job")) {
            data.job_sounds.insert_or_assign(owned(n.attr("id")), parse_job_sounds(n));
        }
    }

    auto soundfx = read_cfg(installation, "config/soundfx.cfg");
    if (!soundfx) return std::unexpected(std::move(soundfx.error()));
    for (const cfg::Section& s : *soundfx) {
        if (s.name != "SOUND_VOLUMES") continue;
        // Clearing first means that the last "SOUND_VOLUMES" section replaces earlier ones instead
        // of being merged with them. Within a section the first entry of a repeated key counts,
        // both for `try_emplace` and for `int_`.
        data.sound_volumes.clear();
        for (const auto& [key, value] : s.entries)
            data.sound_volumes.try_emplace(key, s.int_(key));
    }

    auto soundtracks = read_cfg(installation, "config/soundtracks.cfg");
    if (!soundtracks) return std::unexpected(std::move(soundtracks.error()));
    // The sections are kept whole, because `playlist` needs the track lists and their fade times
    // together later.
    data.soundtracks = std::move(*soundtracks);

    auto mainconfig = read_cfg(installation, "config/mainconfig.cfg");
    if (!mainconfig) return std::unexpected(std::move(mainconfig.error()));
    if (const cfg::Section* colors = first_named(*mainconfig, "MINIMAP_COLORS")) {
        // The qualified name is needed: inside this member function the plain name would find the
        // data member and not the free function. A section with a malformed channel leaves the
        // colours unset.
        data.minimap_colors = qx::data::minimap_colors(*colors);
    }

    const auto balancing = read_cfg_or_empty(installation, "config/balancing.cfg");
    // The section belongs to a local vector that ends with this function, so the data keeps its
    // own copy.
    if (const cfg::Section* logic = first_named(balancing, "LOGIC")) data.logic = logic->clone();
    if (const cfg::Section* ai = first_named(balancing, "AI")) data.ai = ai->clone();

    const auto magic_cfg = read_cfg_or_empty(installation, "config/magic.cfg");
    // `new_` receives null when the file or its "MAGIC" section is absent. The correction has to
    // follow it, and its result is not added to `fixes`.
    data.magic = Magic::new_(first_named(magic_cfg, "MAGIC"));
    fixes::fix_magic(data.magic);

    auto animals = read_cfg(installation, "config/animals.cfg");
    if (!animals) return std::unexpected(std::move(animals.error()));
    for (cfg::Section& s : *animals) {
        // This section holds general settings and is kept as it is; every other section describes
        // one animal and is filed under its section name.
        if (s.name == "ANIMAL_DATA") {
            data.animal_data = std::move(s);
        } else {
            AnimalType a = parse_animal(s);
            data.animals.insert_or_assign(s.name, std::move(a));
        }
    }
    return data;
}

// The result points into this object's tables, or is null when no race has the id; it must not be
// used after the object is gone.
const Job* GameData::job(Race race, std::string_view id) const {
    return three_step(*this, race, id, &RaceData::jobs);
}

const VeskerType* GameData::vesker(Race race, std::string_view id) const {
    return three_step(*this, race, id, &RaceData::veskers);
}

// Joins a track list with its fade times by key. An unknown list name gives no tracks, and a list
// without a fade section gives tracks with a fade time of 0.
std::vector<Track> GameData::playlist(std::string_view name) const {
    std::vector<Track> tracks;
    const cfg::Section* list = first_named(soundtracks, name);
    if (list == nullptr) return tracks;
    // The classic file names some fade-time sections with the stem "VESEE" where the playlist has "VESKE".
    const cfg::Section* fades = first_named(soundtracks, fmt::format("{}_FADETIME", name));
    if (fades == nullptr) {
        std::string alias(name);
        // Used only when the plain name has no fade section, so an exact match wins. "VESKE_A"
        // then leads to "VESEE_A_FADETIME". Both stems have five letters, so stepping on by 5
        // lands just behind the replaced text.
        for (std::size_t at = alias.find("VESKE"); at != std::string::npos;
             at = alias.find("VESKE", at + 5)) {
            alias.replace(at, 5, "VESEE");
        }
        fades = first_named(soundtracks, fmt::format("{}_FADETIME", alias));
    }
    for (const auto& [key, value] : list->entries) {
        std::string_view path = value;
        while (path.starts_with('"'))
            path.remove_prefix(1);
        while (path.ends_with('"'))
            path.remove_suffix(1);
        Track t{.path = std::string(path), .fade_time = 0};
        std::replace(t.path.begin(), t.path.end(), '\\', '/');
        // A key missing from the fade section and a negative time both give 0; without the clamp,
        // -1 would become 4294967295 in the unsigned field.
        if (fades != nullptr) t.fade_time = static_cast<std::uint32_t>(std::max(fades->int_(key), 0));
        tracks.push_back(std::move(t));
    }
    return tracks;
}

std::optional<MinimapColors> minimap_colors(const cfg::Section& section) {
    // One list of exactly four bytes per channel.
    const auto channel = [&](std::string_view key) -> std::optional<std::array<std::uint8_t, 4>> {
        const auto value = section.get(key);
        if (!value) return std::nullopt;
        std::array<std::uint8_t, 4> bytes{};
        std::size_t count = 0;
        std::string_view rest = *value;
        while (true) {
            const std::size_t comma = rest.find(',');
            std::string_view piece = text::trim(rest.substr(0, comma));
            // Empty pieces are passed over, so "1,,2,3,4," still counts as four numbers.
            if (!piece.empty()) {
                if (piece.starts_with('+')) piece.remove_prefix(1);
                // The digit test refuses a minus sign, inner spaces and a "+" standing alone, so
                // "+5" is read as 5 but "-5" spoils the whole channel.
                if (piece.empty() ||
                    !std::all_of(piece.begin(), piece.end(), [](char c) { return c >= '0' && c <= '9'; })) {
                    return std::nullopt;
                }
                const auto v = text::parse_i32(piece);
                // The count is tested before the write below, so a fifth number ends in failure
                // and not in a write past the array.
                if (!v || *v > 255 || count == bytes.size()) return std::nullopt;
                bytes[count++] = static_cast<std::uint8_t>(*v);
            }
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
        if (count != bytes.size()) return std::nullopt;
        return bytes;
    };
    const auto r = channel("R[4]");
    const auto g = channel("G[4]");
    const auto b = channel("B[4]");
    // One bad channel voids the whole set, so colours are never built from partial lists.
    if (!r || !g || !b) return std::nullopt;
    MinimapColors colors{};
    // The lists hold one channel each and are turned into one colour per position: with R
    // "10,20,30,40", G "1,2,3,4" and B "5,6,7,8", the colour at index 1 is (20, 2, 6).
    for (std::size_t i = 0; i < colors.size(); ++i)
        colors[i] = Rgb{(*r)[i], (*g)[i], (*b)[i]};
    return colors;
}

}  // namespace qx::data

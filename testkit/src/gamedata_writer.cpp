/*
 * Makes the XML and configuration texts of a set of game data in memory, for tests to change
 * before use. XmlElement is a small tree that is written out as indented text; the free functions
 * build one filled-in record for each kind of data. GameDataWriter starts with default
 * configuration texts and empty race elements, and its add, cfg, replace and remove methods just
 * record changes. files() applies them in a fixed order, and text() and add_to() both take their
 * content from it.
 */
#include "qx/testkit/gamedata_writer.hpp"

#include <algorithm>
#include <stdexcept>

#include <fmt/format.h>

namespace qx::testkit {

namespace {

// Looks at each input character once, so the ampersands it writes are not escaped again. Quotes
// are replaced in attribute values alone, where they would end the value.
std::string escape(std::string_view s, bool in_attr) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += in_attr ? "&quot;" : "\"";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// One row per XML file: its path, the name of its root element, and whether the constructor
// creates a race element for each id in RACE_IDS.
struct FileInfo {
    GameFile file;
    std::string_view path;
    std::string_view top;
    bool per_race;
};

// The constructor, files() and info() all work from this table. The views point at string
// literals, so they stay valid for the whole program.
constexpr std::array<FileInfo, 7> FILES = {{
    {GameFile::Buildings, "gamedata/buildinginfo.xml", "buildings", true},
    {GameFile::Jobs, "gamedata/jobinfo.xml", "jobs", true},
    {GameFile::Veskers, "gamedata/veskervalues.xml", "veskers", true},
    {GameFile::Vehicles, "gamedata/vehicleinfo.xml", "vehicles", true},
    {GameFile::Triggers, "gamedata/buildingtrigger.xml", "triggers", true},
    {GameFile::Objects, "gamedata/objectinfo.xml", "objects", false},
    {GameFile::JobSounds, "gamedata/jobsoundlist.xml", "jobsounds", false},
}};

const FileInfo& info(GameFile file) {
    // The search result is used without a check for a miss, so a new GameFile value needs a row in
    // FILES first.
    return *std::find_if(FILES.begin(), FILES.end(), [&](const FileInfo& f) { return f.file == file; });
}

// These two sound names are the ones job_sounds_xml refers to, and building_xml uses the first, so
// a rename has to be made in each place.
constexpr std::string_view SOUNDFX = "[SOUND_VOLUMES]\nSOUND_SAW = 80\nSOUND_HAMMER = 60\n";

constexpr std::string_view SOUNDTRACKS =
    "[ROMANSOUNDTRACKS]\n"
    "TRACK1 = \"Music\\Roman1.mp3\"\n"
    "TRACK2 = \"Music\\Roman2.mp3\"\n"
    "[ROMANSOUNDTRACKS_FADETIME]\n"
    "TRACK1 = 3000\n"
    "TRACK2 = 1500\n";

constexpr std::string_view MAINCONFIG =
    "[MINIMAP_COLORS]\n"
    "R[4] = 255, 0, 0, 128\n"
    "G[4] = 0, 255, 0, 128\n"
    "B[4] = 0, 0, 255, 128\n";

constexpr std::string_view BALANCING = "[LOGIC]\nTICKS_PER_DAY = 1000\n[AI]\nAGGRESSION = 3\n";

constexpr std::string_view MAGIC = "[MAGIC]\nManaPerDonation = 2\nSpellCostsRoman[8] = 11, 21\n";

constexpr std::string_view ANIMALS =
    "[ANIMAL_DATA]\nMAX_ANIMALS = 50\n"
    "[DEER]\n"
    "LAND_TYPE = ANIMAL_LAND_MEADOW\n"
    "HUNTABLE = 1\n"
    "RUNAWAY = 1\n"
    "MIN_TREES = 2\n"
    "MAX_TREES = 20\n"
    "MIN_GROUND = 5\n"
    "SOUND = <SOUND_DEER>\n"
    "SOUND_INTERVAL = 300\n";

}  // namespace

XmlElement& XmlElement::attr(std::string key, std::string value) {
    // Attributes are written in the order they were added, and a repeated key is not merged but
    // appears twice.
    attrs_.emplace_back(std::move(key), std::move(value));
    return *this;
}

// Returns this element and not the new child, so chained calls add siblings. Even an empty text is
// stored as an item, so such a child is written with an opening and a closing tag instead of the
// short form.
XmlElement& XmlElement::add(std::string name, std::string text) {
    XmlElement child(std::move(name));
    child.text(std::move(text));
    return add(std::move(child));
}

XmlElement& XmlElement::add(XmlElement child) {
    // An Element item holds exactly one child, which set, remove, child and write read as
    // element[0].
    items_.push_back(Item{Item::Kind::Element, {std::move(child)}, {}});
    return *this;
}

XmlElement& XmlElement::text(std::string text) {
    // Stored unescaped; write() does the escaping, so callers pass plain text.
    items_.push_back(Item{Item::Kind::Text, {}, std::move(text)});
    return *this;
}

XmlElement& XmlElement::raw(std::string markup) {
    // Written out exactly as given, which lets a test put in markup that the tree itself could not
    // express, even malformed markup.
    items_.push_back(Item{Item::Kind::Raw, {}, std::move(markup)});
    return *this;
}

// Changes the first direct child of that name and leaves later ones alone. The child keeps its
// place and its attributes, but loses everything inside it, nested elements included. Without a
// match a new child is added at the end.
XmlElement& XmlElement::set(std::string_view name, std::string text) {
    for (Item& item : items_) {
        if (item.kind == Item::Kind::Element && item.element[0].name_ == name) {
            item.element[0].items_.clear();
            item.element[0].text(std::move(text));
            return *this;
        }
    }
    return add(std::string(name), std::move(text));
}

XmlElement& XmlElement::remove(std::string_view name) {
    // Unlike set and child, this takes out every direct child of that name. Deeper levels are not
    // searched, and a name that is absent changes nothing.
    std::erase_if(items_, [&](const Item& item) {
        return item.kind == Item::Kind::Element && item.element[0].name_ == name;
    });
    return *this;
}

// Gives access to a nested element, so that a test can alter part of a finished record. The
// reference points into this element and ends when that child is removed. A missing name throws,
// so a misspelt one shows up at once.
XmlElement& XmlElement::child(std::string_view name) {
    for (Item& item : items_) {
        if (item.kind == Item::Kind::Element && item.element[0].name_ == name) return item.element[0];
    }
    throw std::logic_error(fmt::format("fixture element <{}> has no child <{}>", name_, name));
}

std::string XmlElement::str() const {
    std::string out;
    write(out, 0);
    return out;
}

void XmlElement::write(std::string& out, int depth) const {
    out += '<';
    out += name_;
    for (const auto& [k, v] : attrs_)
        out += fmt::format(" {}=\"{}\"", k, escape(v, true));
    // An element that was given no content takes the short, self-closing form.
    if (items_.empty()) {
        out += "/>";
        return;
    }
    out += '>';
    // Decides whether the closing tag goes on a line of its own. An element with text alone stays
    // on one line, so no line break or indent becomes part of its value. Raw markup does not count
    // as an element here.
    const bool has_elements = std::any_of(items_.begin(), items_.end(),
                                          [](const Item& i) { return i.kind == Item::Kind::Element; });
    for (const Item& item : items_) {
        switch (item.kind) {
            case Item::Kind::Element:
                out += '\n';
                // Two spaces per level: a child of the root, written with depth 0, is indented by
                // 2 and a grandchild by 4.
                out.append(static_cast<std::size_t>(2 * (depth + 1)), ' ');
                item.element[0].write(out, depth + 1);
                break;
            case Item::Kind::Text:
                out += escape(item.text, false);
                break;
            case Item::Kind::Raw:
                out += item.text;
                break;
        }
    }
    if (has_elements) {
        out += '\n';
        out.append(static_cast<std::size_t>(2 * depth), ' ');
    }
    out += fmt::format("</{}>", name_);
}

// One value child per row, in the given order. An empty list gives an element without children,
// which is written in the short form.
XmlElement mask_xml(std::string name, const std::vector<long long>& rows) {
    XmlElement m(std::move(name));
    for (long long r : rows)
        m.add("value", r);
    return m;
}

// Builds the same building for any id, so tests change single fields afterwards with set, remove
// or child.
XmlElement building_xml(std::string_view id) {
    XmlElement b("building");
    b.attr("id", std::string(id));
    b.add("iHotSpotX", 3).add("iHotSpotY", 4);
    b.add(XmlElement("bitBoundingRect").add("minX", -2).add("maxX", 2).add("minY", -3).add("maxY", 1));
    // Each row is a bit mask. These three set one, three and five neighbouring bits around bit 24,
    // so the shape widens from row to row.
    b.add(mask_xml("buildingPosLines", {0x0100'0000, 0x0380'0000, 0x07C0'0000}));
    b.add(mask_xml("digPosLines", {0x0380'0000, 0x07C0'0000}));
    b.add(mask_xml("repealingPosLines", {0x0100'0000}));
    b.add(mask_xml("blockPosLines", {0x0380'0000, 0x07C0'0000, 0x0FE0'0000}));
    b.add(mask_xml("waterPosLines", {}));
    b.add(mask_xml("waterFreePosLines", {0x0040'0000}));
    b.add(mask_xml("waterBlockPosLines", {}));
    // builderNumber agrees with the two builderInfo elements that follow; change them together.
    b.add("boards", 4).add("stone", 2).add("gold", 1).add("builderNumber", 2);
    b.add(XmlElement("builderInfo").add("xOffset", 1).add("yOffset", 2).add("dir", 3));
    b.add(XmlElement("builderInfo").add("xOffset", -1).add("yOffset", 2).add("dir", 4));
    b.add(XmlElement("flag").add("xOffset", 2).add("yOffset", 1));
    b.add(XmlElement("door").add("xOffset", 0).add("yOffset", 1));
    b.add(XmlElement("miniflag").add("xOffset", 1).add("yOffset", -1));
    b.add(XmlElement("workingpos").add("xOffset", -1).add("yOffset", 0));
    b.add(XmlElement("pile")
              .add("good", "GOOD_WOOD")
              .add("xOffset", 1)
              .add("yOffset", 2)
              .add("xPixelOffset", -5)
              .add("yPixelOffset", 6)
              .add("type", 1)
              .add("patch", 0)
              .add("appearance", 2));
    // The job named here, like the inhabitant below, has a matching record in what sample()
    // builds.
    b.add(XmlElement("patches").add(
        XmlElement("patch")
            .add("slot", 1)
            .add("ticks", 40)
            .add("job", "JOB_SAW")
            .add("type", "WORK")
            .add(XmlElement("sound").add("def", "SOUND_SAW").add("frame", 3).add("random", 50))));
    b.add("kind", "WORKSHOP").add("inhabitant", "VESKER_CARPENTER").add("tool", "GOOD_SAW");
    b.add("productiondelay", 100).add("dummyValue", 7).add("influenceRadius", 9).add("Hitpoints", 500);
    b.add("explorerRadius", 8).add("workingAreaRadius", 10).add("veskerNumber", 1);
    b.add(XmlElement("vesker").add("xOffset", 0).add("yOffset", 1).add("direction", 2).add("top", "true"));
    b.add(XmlElement("animLists").add("animList", "ANIM_WORK").add("animList", "ANIM_IDLE"));
    return b;
}

XmlElement job_xml(std::string_view id) {
    XmlElement j("job");
    j.attr("id", std::string(id));
    // The first node fills in many fields and the second has a task alone, so a reader meets both
    // a full node and one that leaves the rest out.
    j.add(XmlElement("node")
              .add("task", "CEntityTask::GOTO")
              .add("jobPart", "PART_FETCH")
              .add("x", 1)
              .add("y", 2)
              .add("duration", 10)
              .add("dir", 3)
              .add("forward", "false")
              .add("visible", "1")
              .add("useWork", "true")
              .add("entity", "ENTITY_TREE")
              .add("trigger", "TRIGGER_CHOP"));
    j.add(XmlElement("node").add("task", "CEntityTask::WORK"));
    return j;
}

XmlElement vesker_xml(std::string_view id) {
    XmlElement v("vesker");
    v.attr("id", std::string(id));
    v.add(XmlElement("animLists").add("animList", "ANIM_WALK"));
    v.add("armor", 2).add("damage", 5).add("health", 100).add("speed", 12);
    v.add("role", "WORKER");
    v.add(XmlElement("search").add("searchType", "SEARCH_TREE"));
    v.add("tool", "GOOD_AXE").add("other", "OTHER_X").add("misc", 4);
    return v;
}

XmlElement vehicle_xml(std::string_view id) {
    XmlElement v("vehicle");
    v.attr("id", std::string(id));
    v.add("Boards", 10).add("Ironbars", 2).add("Hitpoints", 300).add("Armor", 4).add("Damage", 20);
    v.add("ReadyToFireDelay", 30).add("MaxAmmo", 5);
    return v;
}

XmlElement trigger_xml(std::string_view id) {
    XmlElement t("trigger");
    t.attr("id", std::string(id));
    // As with the job nodes, a full effect is followed by one that gives just its def.
    t.add(XmlElement("effect")
              .add("def", "EFFECT_SMOKE")
              .add("x", 1)
              .add("y", -2)
              .add("duration", 30)
              .add("frame", 4));
    t.add(XmlElement("effect").add("def", "EFFECT_DUST"));
    return t;
}

XmlElement object_xml(std::string_view id) {
    XmlElement o("object");
    o.attr("id", std::string(id));
    o.add("blocking", 1).add("building", 0).add("repellent", 2).add("animType", 3).add("layer", 1);
    o.add("pingPong", "true");
    return o;
}

XmlElement job_sounds_xml(std::string_view job_id) {
    XmlElement j("job");
    j.attr("id", std::string(job_id));
    // Here the sound is named by an id attribute, while the sound in a building patch uses a def
    // child.
    j.add(XmlElement("sound").attr("id", "SOUND_SAW").add("frame", 2));
    j.add(XmlElement("sound").attr("id", "SOUND_HAMMER").add("frame", 6));
    return j;
}

std::string_view game_file_path(GameFile file) {
    return info(file).path;
}

GameDataWriter::GameDataWriter() {
    // Files with per_race set begin with an empty race element for each id, in the order of
    // RACE_IDS, so these elements are written even if no record is added.
    for (const FileInfo& f : FILES) {
        XmlFile x{std::string(f.top), {}, {}};
        if (f.per_race) {
            for (std::string_view id : RACE_IDS)
                x.races.push_back(RaceElement{std::string(id), {}});
        }
        xml_.emplace(f.file, std::move(x));
    }
    // The keys are bare file names; files() puts "config/" in front of them.
    cfg_.emplace("soundfx.cfg", SOUNDFX);
    cfg_.emplace("soundtracks.cfg", SOUNDTRACKS);
    cfg_.emplace("mainconfig.cfg", MAINCONFIG);
    cfg_.emplace("balancing.cfg", BALANCING);
    cfg_.emplace("magic.cfg", MAGIC);
    cfg_.emplace("animals.cfg", ANIMALS);
}

GameDataWriter& GameDataWriter::add(GameFile file, std::string_view race_id, XmlElement record) {
    XmlFile& x = xml_.at(file);
    // A race element without an id matches no race_id, so records cannot reach it this way. If
    // several have the same id, the first one gets the record.
    auto it =
        std::find_if(x.races.begin(), x.races.end(), [&](const RaceElement& r) { return r.id == race_id; });
    if (it == x.races.end()) {
        x.races.push_back(RaceElement{std::string(race_id), {}});
        // Adding to the list may move its elements, so the iterator is taken afresh instead of
        // reusing the old one.
        it = x.races.end() - 1;
    }
    it->records.push_back(std::move(record));
    return *this;
}

GameDataWriter& GameDataWriter::add(GameFile file, XmlElement record) {
    // The record goes directly under the root element, and files() writes it after the race
    // elements.
    xml_.at(file).records.push_back(std::move(record));
    return *this;
}

GameDataWriter& GameDataWriter::add_race(GameFile file, std::optional<std::string> race_id) {
    // Appends without looking for an existing race of that id, so a test can produce a duplicate,
    // or an element with no id attribute when given an empty optional.
    xml_.at(file).races.push_back(RaceElement{std::move(race_id), {}});
    return *this;
}

GameDataWriter& GameDataWriter::cfg(std::string_view name, std::string text) {
    // Replaces the whole text, defaults included. cfg_append is the call that keeps them.
    cfg_.insert_or_assign(std::string(name), std::move(text));
    return *this;
}

GameDataWriter& GameDataWriter::cfg_append(std::string_view name, std::string_view lines) {
    // Nothing is put between the old and the new text. The defaults end with a line break, so
    // added lines start cleanly and belong to the last section unless they open another. An
    // unknown name starts a new file.
    cfg_[std::string(name)] += lines;
    return *this;
}

// Takes a full path as files() returns it, such as "config/magic.cfg", and also accepts paths that
// are not there yet. The text goes out as it is, in place of anything the other methods built for
// that path.
GameDataWriter& GameDataWriter::replace(std::string_view path, std::string text) {
    replaced_.insert_or_assign(std::string(path), std::move(text));
    // Takes back earlier removals of the path, since files() applies removals last and would
    // otherwise drop the new text.
    std::erase(removed_, std::string(path));
    return *this;
}

GameDataWriter& GameDataWriter::remove(std::string_view path) {
    // Recorded now and applied in files(), so it also hides a text set earlier by replace. For one
    // path, the later of the two calls therefore wins. An unknown path has no effect.
    removed_.emplace_back(path);
    return *this;
}

// Builds the complete set anew on each call and leaves the writer unchanged. The order of steps
// matters: generated XML and configuration first, then replacements over them, then removals.
std::map<std::string, std::string> GameDataWriter::files() const {
    std::map<std::string, std::string> out;
    for (const FileInfo& f : FILES) {
        const XmlFile& x = xml_.at(f.file);
        XmlElement top(x.top);
        for (const RaceElement& r : x.races) {
            XmlElement race("race");
            if (r.id) race.attr("id", *r.id);
            for (const XmlElement& rec : r.records)
                race.add(rec);
            top.add(std::move(race));
        }
        for (const XmlElement& rec : x.records)
            top.add(rec);
        out.emplace(f.path, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n" + top.str() + "\n");
    }
    for (const auto& [name, text] : cfg_)
        out.emplace("config/" + name, text);
    for (const auto& [path, text] : replaced_)
        out.insert_or_assign(path, text);
    for (const std::string& path : removed_)
        out.erase(path);
    return out;
}

std::string GameDataWriter::text(std::string_view path) const {
    // Renders the whole set to fetch one file. A missing path gives an empty string, the same as a
    // file whose text is empty.
    const auto all = files();
    const auto it = all.find(std::string(path));
    return it == all.end() ? std::string() : it->second;
}

void GameDataWriter::add_to(DataFolderBuilder& folder) const {
    for (const auto& [path, text] : files()) {
        // Configuration goes in as separate files under "Config/", the rest as archive entries.
        // substr(7) cuts "config/" off, so "config/magic.cfg" becomes "Config/magic.cfg".
        if (path.starts_with("config/")) {
            folder.file("Config/" + path.substr(7), text);
        } else {
            // Archive entries are named "folder\file".
            std::string name = path;
            // Turns "gamedata/jobinfo.xml" into the entry name "gamedata\jobinfo.xml".
            std::replace(name.begin(), name.end(), '/', '\\');
            folder.entry(Archive::Game, name, text);
        }
    }
}

GameDataWriter GameDataWriter::sample() {
    GameDataWriter w;
    for (std::size_t r = 0; r < RACE_IDS.size(); ++r) {
        const std::string_view race = RACE_IDS[r];
        // Drops the first five characters of the race id and uses the rest in record names. An id
        // shorter than five characters would make substr throw.
        const std::string tag = std::string(race.substr(5));
        // Each race gets one building and one job under ids shared by all races, and one of each
        // under an id made from its tag. Tests can thus look up both a common record and one that
        // differs between races.
        w.add(GameFile::Buildings, race, building_xml("BUILDING_SAWMILL"));
        w.add(GameFile::Buildings, race, building_xml(fmt::format("BUILDING_{}_HALL", tag)));
        w.add(GameFile::Jobs, race, job_xml("JOB_SAW"));
        w.add(GameFile::Jobs, race, job_xml(fmt::format("JOB_{}_ONLY", tag)));
        w.add(GameFile::Veskers, race, vesker_xml("VESKER_CARPENTER"));
        w.add(GameFile::Vehicles, race, vehicle_xml("VEHICLE_CART"));
        w.add(GameFile::Triggers, race, trigger_xml("TRIGGER_CHOP"));
    }
    w.add(GameFile::Objects, object_xml("OBJECT_TREE"));
    w.add(GameFile::Objects, object_xml("OBJECT_STONE"));
    w.add(GameFile::JobSounds, job_sounds_xml("JOB_SAW"));
    return w;
}

// Produces data of a chosen size. With 2 buildings and 3 jobs, each race gets 2 buildings, 2
// triggers, 3 jobs, 3 veskers and 1 vehicle, which makes 11 records, and 3 job sounds and 2
// objects are added once for all races.
GameDataWriter GameDataWriter::sized(std::size_t buildings, std::size_t jobs) {
    GameDataWriter w;
    for (std::string_view race : RACE_IDS) {
        for (std::size_t i = 0; i < buildings; ++i) {
            // Numbers are padded to four digits, so index 7 gives BUILDING_B0007. Every race uses
            // the same ids.
            w.add(GameFile::Buildings, race, building_xml(fmt::format("BUILDING_B{:04}", i)));
            w.add(GameFile::Triggers, race, trigger_xml(fmt::format("TRIGGER_T{:04}", i)));
        }
        for (std::size_t i = 0; i < jobs; ++i) {
            w.add(GameFile::Jobs, race, job_xml(fmt::format("JOB_J{:04}", i)));
            w.add(GameFile::Veskers, race, vesker_xml(fmt::format("VESKER_V{:04}", i)));
        }
        w.add(GameFile::Vehicles, race, vehicle_xml("VEHICLE_CART"));
    }
    // Runs over the same numbers as the jobs above, so each sound list belongs to a job that
    // exists.
    for (std::size_t i = 0; i < jobs; ++i)
        w.add(GameFile::JobSounds, job_sounds_xml(fmt::format("JOB_J{:04}", i)));
    for (std::size_t i = 0; i < buildings; ++i)
        w.add(GameFile::Objects, object_xml(fmt::format("OBJECT_O{:04}", i)));
    return w;
}

}  // namespace qx::testkit

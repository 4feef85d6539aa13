/*
 * Checks how the game's XML and cfg files become one GameData value. Most tests describe the files
 * with a GameDataWriter, write them to a temporary folder and load them through an Installation,
 * so they cover the whole path from disk to tables. The record parsers are also called directly on
 * a single element, without files. The rest covers error texts, what wins when records repeat,
 * defaults for bad values, corrections made during loading and lookups that fall back to other
 * races.
 */
#include "qx/data/game_data.hpp"

#include <gtest/gtest.h>

#include "qx/testkit/env_guard.hpp"
#include "qx/testkit/data_folder.hpp"
#include "qx/testkit/fixtures.hpp"
#include "qx/testkit/gamedata_writer.hpp"

using qx::assets::AssetError;
using qx::assets::HdSource;
using qx::assets::Installation;
using qx::data::BuilderSlot;
using qx::testkit::EnvGuard;
using qx::data::Building;
using qx::data::DataError;
using qx::data::DataResult;
using qx::data::GameData;
using qx::data::Job;
using qx::data::JobNode;
using qx::data::Offset;
using qx::data::Race;
using qx::testkit::building_xml;
using qx::testkit::DataFolderBuilder;
using qx::testkit::GameDataWriter;
using qx::testkit::GameFile;
using qx::testkit::TempDir;
using qx::testkit::XmlElement;
namespace xml = qx::data::xml;

namespace {

// Builds a fresh folder on every call, so one writer can be loaded several times. The folder and
// the installation are locals of this function; callers use the result after both have ended and
// so rely on GameData holding its own copies.
DataResult<GameData> load(const GameDataWriter& writer) {
    DataFolderBuilder folder;
    writer.add_to(folder);
    TempDir dir;
    folder.write(dir.path());
    // HdSource::off() keeps the load to the files written here.
    auto installation = Installation::open_with_hd(dir.path(), HdSource::off());
    EXPECT_TRUE(installation) << installation.error().to_string();
    return GameData::load(*installation);
}

GameData loaded(const GameDataWriter& writer) {
    auto data = load(writer);
    EXPECT_TRUE(data) << data.error().to_string();
    // EXPECT_TRUE does not stop the test, so a failed load is recorded and the caller goes on with
    // an empty GameData.
    return data ? *data : GameData{};
}

std::string error_text(const GameDataWriter& writer) {
    auto data = load(writer);
    // A load that succeeds gives a marker text, so a test that expects an error shows a readable
    // mismatch.
    return data ? "<loaded>" : data.error().to_string();
}

xml::Node element_of(const XmlElement& e) {
    auto doc = xml::parse(e.str());
    EXPECT_TRUE(doc) << e.str();
    // The parsed document is a node whose first child is the element itself. It is returned by
    // value, so it outlives doc.
    return doc && !doc->children.empty() ? doc->children.front() : xml::Node{};
}

}  // namespace

TEST(RaceFromId, KnowsTheFiveIdsExactly) {
    EXPECT_EQ(qx::data::race_from_id("RACE_ROMAN"), Race::Roman);
    EXPECT_EQ(qx::data::race_from_id("RACE_VIKING"), Race::Viking);
    EXPECT_EQ(qx::data::race_from_id("RACE_MAYA"), Race::Maya);
    EXPECT_EQ(qx::data::race_from_id("RACE_DARK"), Race::Dark);
    EXPECT_EQ(qx::data::race_from_id("RACE_TROJAN"), Race::Trojan);
    // The match is exact: lower case, a trailing blank and the bare prefix are all refused.
    // Trimming happens earlier, when attribute values are read.
    for (const char* id : {"race_roman", "RACE_ROMAN ", "RACE_", "", "RACE_ELF"}) {
        const auto r = qx::data::race_from_id(id);
        ASSERT_FALSE(r) << id;
        // The error carries the id as it was given; for "RACE_ROMAN " the blank stays inside the
        // quotes.
        EXPECT_EQ(r.error(), DataError::unknown_race(id));
        EXPECT_EQ(r.error().to_string(), fmt::format("unknown race id '{}'", id));
    }
}

TEST(DataErrorText, EachVariantHasItsFixedText) {
    EXPECT_EQ(DataError::xml("1 unclosed elements").to_string(), "xml: 1 unclosed elements");
    EXPECT_EQ(DataError::missing("building").to_string(), "missing element <building>");
    EXPECT_EQ(DataError::unknown_race("X").to_string(), "unknown race id 'X'");
    const auto asset = AssetError::not_found("config/Animals.cfg");
    // An asset error passes its own text through, without a prefix such as the "xml: " above.
    EXPECT_EQ(DataError::asset(asset).to_string(), asset.to_string());
    EXPECT_EQ(fmt::format("{}", DataError::unknown_race("")), "unknown race id ''");
    EXPECT_EQ(DataError::unknown_race("X").debug(), "UnknownRace(\"X\")");
}

TEST(ParseBuilding, ReadsEveryFieldOfTheTemplate) {
    // Parses the element without loading, so no corrections can touch the values.
    const Building b = qx::data::parse_building(element_of(building_xml("BUILDING_SAWMILL")));
    EXPECT_EQ(b.id, "BUILDING_SAWMILL");
    EXPECT_EQ(b.hot_spot_x, 3);
    EXPECT_EQ(b.hot_spot_y, 4);
    EXPECT_EQ(std::tuple(b.min_x, b.max_x, b.min_y, b.max_y), std::tuple(-2, 2, -3, 1));
    EXPECT_EQ(b.building_lines, (std::vector<std::uint32_t>{0x0100'0000, 0x0380'0000, 0x07C0'0000}));
    EXPECT_EQ(b.dig_lines, (std::vector<std::uint32_t>{0x0380'0000, 0x07C0'0000}));
    EXPECT_EQ(b.repealing_lines, (std::vector<std::uint32_t>{0x0100'0000}));
    EXPECT_EQ(b.block_lines.size(), 3u);
    // The two water lists are filled independently: this one is empty while the next has an entry.
    EXPECT_TRUE(b.water_lines.empty());
    EXPECT_EQ(b.water_free_lines, (std::vector<std::uint32_t>{0x0040'0000}));
    EXPECT_EQ(std::tuple(b.boards, b.stone, b.gold, b.builder_number), std::tuple(4, 2, 1, 2));
    EXPECT_EQ(b.builders, (std::vector<BuilderSlot>{{1, 2, 3}, {-1, 2, 4}}));
    EXPECT_EQ(b.flag, (Offset{2, 1}));
    EXPECT_EQ(b.door, (Offset{0, 1}));
    EXPECT_EQ(b.mini_flag, (Offset{1, -1}));
    EXPECT_EQ(b.working_pos, (Offset{-1, 0}));
    ASSERT_EQ(b.piles.size(), 1u);
    EXPECT_EQ(b.piles[0], (qx::data::Pile{"GOOD_WOOD", 1, 2, -5, 6, 1, 0, 2}));
    ASSERT_EQ(b.patches.size(), 1u);
    EXPECT_EQ(b.patches[0],
              (qx::data::Patch{1, 40, "JOB_SAW", "WORK", qx::data::PatchSound{"SOUND_SAW", 3, 50}}));
    EXPECT_EQ(b.kind, "WORKSHOP");
    EXPECT_EQ(b.inhabitant, "VESKER_CARPENTER");
    EXPECT_EQ(b.tool, "GOOD_SAW");
    EXPECT_EQ(std::tuple(b.production_delay, b.dummy_value, b.influence_radius, b.hitpoints),
              std::tuple(100, 7, 9, 500));
    EXPECT_EQ(std::tuple(b.explorer_radius, b.working_area_radius, b.vesker_number), std::tuple(8, 10, 1));
    EXPECT_EQ(b.veskers, (std::vector<qx::data::VeskerSlot>{{0, 1, 2, true}}));
    EXPECT_EQ(b.anim_lists, (std::vector<std::string>{"ANIM_WORK", "ANIM_IDLE"}));
}

TEST(ParseBuilding, MissingAndBadValuesTakeTheirDefaults) {
    XmlElement x("building");
    // Three ways to end at 0: a negative count, a text that is no number, and 2147483648, which is
    // one above the int32 maximum.
    x.add("boards", -3).add("stone", "x").add("gold", "2147483648");
    // An offset needs both coordinates. The flag lacks y and the door has a y that is no number,
    // so both come out absent instead of half filled.
    x.add(XmlElement("flag").add("xOffset", 1));
    x.add(XmlElement("door").add("xOffset", 1).add("yOffset", "y"));
    // The rectangle works differently from an offset: maxX is kept and the three missing sides
    // become 0.
    x.add(XmlElement("bitBoundingRect").add("maxX", 4));
    x.add(XmlElement("pile"));
    // A def of blanks only counts as missing, so the patch is kept but has no sound.
    x.add(XmlElement("patches").add(XmlElement("patch").add(XmlElement("sound").add("def", " "))));
    // Only the word true sets the flag, with blanks around it allowed; "1" does not.
    x.add(XmlElement("vesker").add("top", "1"));
    x.add(XmlElement("vesker").add("top", " true "));
    x.add(XmlElement("animLists").add("animList", " A ").add("animList", "").add("other", "B"));
    const Building b = qx::data::parse_building(element_of(x));
    EXPECT_EQ(b.id, "");
    EXPECT_EQ(std::tuple(b.boards, b.stone, b.gold, b.builder_number), std::tuple(0, 0, 0, 0));
    EXPECT_FALSE(b.flag);
    EXPECT_FALSE(b.door);
    EXPECT_EQ(std::tuple(b.min_x, b.max_x, b.min_y, b.max_y), std::tuple(0, 4, 0, 0));
    // An empty pile element still gives one pile with default values, so the number of records
    // follows the number of elements.
    EXPECT_EQ(b.piles, (std::vector<qx::data::Pile>{{}}));
    ASSERT_EQ(b.patches.size(), 1u);
    EXPECT_EQ(b.patches[0].slot, 0);
    // The default here is -1 and not 0, so a missing value differs from a written 0.
    EXPECT_EQ(b.patches[0].ticks, -1);
    EXPECT_FALSE(b.patches[0].sound);
    EXPECT_EQ(b.veskers.size(), 2u);
    EXPECT_FALSE(b.veskers[0].top);
    EXPECT_TRUE(b.veskers[1].top);
    // Names are trimmed, an empty animList keeps its place in the list, and elements with another
    // tag are ignored.
    EXPECT_EQ(b.anim_lists, (std::vector<std::string>{"A", ""}));
    EXPECT_TRUE(b.kind.empty());
    EXPECT_TRUE(b.building_lines.empty());
}

TEST(Mask, SkipsTextsThatAreNotNumbersAndKeepsLow32Bits) {
    XmlElement m("blockPosLines");
    m.add("value", "16").add("value", "").add("value", "a").add("value", -1).add("value", " 4294967297 ");
    m.add("value", "99999999999999999999").add("other", "7");
    const auto node = element_of(m);
    // -1 wraps to 4294967295, and 4294967297 is 2^32 + 1, so its low 32 bits are 1. The
    // twenty-digit value does not fit in 64 bits and is dropped, as are the empty text and the
    // letter. Dropped values leave no gap, so later rows move up.
    EXPECT_EQ(qx::data::mask(&node), (std::vector<std::uint32_t>{16, 4294967295u, 1}));
    // A null pointer stands for an absent list and gives an empty mask.
    EXPECT_TRUE(qx::data::mask(nullptr).empty());
}

TEST(ParseJob, NodesWithTasksAndDefaults) {
    XmlElement j = qx::testkit::job_xml("JOB_SAW");
    // The task loses its blanks and both copies of the prefix, which leaves CHOP. "maybe" is no
    // truth value, so forward keeps its default of true.
    j.add(XmlElement("node").add("task", " CEntityTask::CEntityTask::CHOP ").add("forward", "maybe"));
    const Job job = qx::data::parse_job(element_of(j));
    EXPECT_EQ(job.id, "JOB_SAW");
    ASSERT_EQ(job.nodes.size(), 3u);
    EXPECT_EQ(job.nodes[0],
              (JobNode{"GOTO", "PART_FETCH", 1, 2, 10, 3, false, true, true, "ENTITY_TREE", "TRIGGER_CHOP"}));
    // Setting nothing but the task shows that the second node of the template takes its default in
    // every other member.
    JobNode work;
    work.task = "WORK";
    EXPECT_EQ(job.nodes[1], work);
    EXPECT_EQ(job.nodes[2].task, "CHOP");
    EXPECT_EQ(job.nodes[2].duration, -1);
    EXPECT_EQ(job.nodes[2].dir, -1);
    EXPECT_TRUE(job.nodes[2].forward);
    EXPECT_TRUE(job.nodes[2].visible);
    EXPECT_FALSE(job.nodes[2].use_work);
}

TEST(GameDataLoad, SampleLoadsEveryKindOfRecord) {
    EnvGuard env("QX_NO_FIXES", std::nullopt);
    const GameData d = loaded(GameDataWriter::sample());
    // The table position must equal the number of the race in the enum, since other code here
    // indexes races by number.
    for (std::size_t r = 0; r < 5; ++r)
        EXPECT_EQ(d.races[r].first, static_cast<Race>(r));
    const auto& roman = d.race(Race::Roman);
    EXPECT_EQ(roman.buildings.size(), 2u);
    // Loading adds nothing to what the parser gives. The sawmill rows among the corrections belong
    // to the Viking race, so the Roman one stays as written.
    EXPECT_EQ(roman.buildings.at("BUILDING_SAWMILL"),
              qx::data::parse_building(element_of(building_xml("BUILDING_SAWMILL"))));
    EXPECT_TRUE(roman.buildings.contains("BUILDING_ROMAN_HALL"));
    EXPECT_FALSE(roman.buildings.contains("BUILDING_VIKING_HALL"));
    EXPECT_TRUE(d.race(Race::Viking).buildings.contains("BUILDING_VIKING_HALL"));
    EXPECT_EQ(roman.jobs.at("JOB_SAW").nodes.size(), 2u);

    const auto& v = d.race(Race::Maya).veskers.at("VESKER_CARPENTER");
    EXPECT_EQ(v.anim_lists, (std::vector<std::string>{"ANIM_WALK"}));
    // The four values are optional, so a missing number can be told from 0.
    EXPECT_EQ(std::tuple(v.armor, v.damage, v.health, v.speed),
              std::tuple(std::optional(2), std::optional(5), std::optional(100), std::optional(12)));
    EXPECT_EQ(v.role, "WORKER");
    EXPECT_EQ(v.search_type, "SEARCH_TREE");
    EXPECT_EQ(v.tool, "GOOD_AXE");
    EXPECT_EQ(v.other, "OTHER_X");
    EXPECT_EQ(v.misc, 4);

    EXPECT_EQ(d.race(Race::Dark).vehicles.at("VEHICLE_CART"),
              (qx::data::VehicleType{"VEHICLE_CART", 10, 2, 300, 4, 20, 30, 5}));
    EXPECT_EQ(
        d.race(Race::Trojan).triggers.at("TRIGGER_CHOP"),
        (std::vector<qx::data::TriggerEffect>{{"EFFECT_SMOKE", 1, -2, 30, 4}, {"EFFECT_DUST", 0, 0, 0, 2}}));
    EXPECT_EQ(d.objects.at("OBJECT_TREE"), (qx::data::ObjectType{"OBJECT_TREE", 1, 0, 2, 3, 1, true}));
    EXPECT_EQ(d.job_sounds.at("JOB_SAW"),
              (std::vector<qx::data::JobSound>{{"SOUND_SAW", 2}, {"SOUND_HAMMER", 6}}));

    EXPECT_EQ(d.sound_volumes, (qx::data::Map<std::int32_t>{{"SOUND_HAMMER", 60}, {"SOUND_SAW", 80}}));
    EXPECT_EQ(d.soundtracks.size(), 2u);
    EXPECT_EQ(d.minimap_colors,
              (qx::data::MinimapColors{{{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {128, 128, 128}}}));
    EXPECT_EQ(d.logic.name, "LOGIC");
    EXPECT_EQ(d.logic.int_("TICKS_PER_DAY"), 1000);
    EXPECT_EQ(d.ai.int_("AGGRESSION"), 3);
    EXPECT_EQ(d.magic.mana_per_donation, 2);
    EXPECT_EQ(d.magic.races[0].costs[0], 11);
    EXPECT_EQ(d.magic.races[0].costs[2], 15);
    EXPECT_EQ(d.animal_data.name, "ANIMAL_DATA");
    EXPECT_EQ(d.animals.at("DEER"),
              (qx::data::AnimalType{"MEADOW", true, true, 2, 20, 5, std::nullopt, "SOUND_DEER", 300}));
    // None of the sample's records holds a value that a correction looks for, so the count stays 0
    // although corrections are on.
    EXPECT_EQ(d.fixes, 0u);
}

TEST(GameDataLoad, FilesWithoutRecordsGiveEmptyTables) {
    GameDataWriter w;
    // The race element with an unknown id stands outside the root, where it is not read; inside
    // the root it would fail the load.
    w.replace("gamedata/buildinginfo.xml", "<buildings><other/></buildings><race id='RACE_ELF'/>");
    w.cfg("soundfx.cfg", "").cfg("soundtracks.cfg", "").cfg("mainconfig.cfg", "").cfg("animals.cfg", "");
    const GameData d = loaded(w);
    // The five races are present even without records, each with empty tables.
    for (const auto& [race, data] : d.races)
        EXPECT_EQ(data, qx::data::RaceData{});
    EXPECT_TRUE(d.objects.empty());
    EXPECT_TRUE(d.job_sounds.empty());
    EXPECT_TRUE(d.sound_volumes.empty());
    EXPECT_TRUE(d.soundtracks.empty());
    // Without the section the colours are absent as a whole, not a set of zeros.
    EXPECT_FALSE(d.minimap_colors);
    EXPECT_EQ(d.animal_data, qx::data::cfg::Section{});
    EXPECT_TRUE(d.animals.empty());
}

TEST(GameDataLoad, RaceElementsNeedAKnownId) {
    struct Case {
        GameFile file;
        std::optional<std::string> id;
        std::string message;
    };
    // A race element with a bad id fails the load even though it holds no records. A missing id
    // attribute reads as an empty text, so both give the same message. In the last case the
    // message shows the id already trimmed, without its leading blank.
    const Case cases[] = {
        {GameFile::Buildings, "RACE_ELF", "unknown race id 'RACE_ELF'"},
        {GameFile::Jobs, std::nullopt, "unknown race id ''"},
        {GameFile::Veskers, "race_roman", "unknown race id 'race_roman'"},
        {GameFile::Vehicles, "", "unknown race id ''"},
        {GameFile::Triggers, " RACE_DARK_", "unknown race id 'RACE_DARK_'"},
    };
    for (const auto& c : cases) {
        GameDataWriter w;
        w.add_race(c.file, c.id);
        EXPECT_EQ(error_text(w), c.message);
    }
    // An id with blanks around it is trimmed like every attribute value.
    GameDataWriter w;
    w.add(GameFile::Buildings, " RACE_MAYA ", building_xml("BUILDING_X"));
    EXPECT_TRUE(loaded(w).race(Race::Maya).buildings.contains("BUILDING_X"));
}

TEST(GameDataLoad, LaterRecordsReplaceEarlierOnesAndRacesMerge) {
    GameDataWriter w;
    w.add(GameFile::Buildings, "RACE_ROMAN", building_xml("BUILDING_X").set("boards", 1));
    w.add(GameFile::Buildings, "RACE_ROMAN", building_xml("BUILDING_X").set("boards", 2));
    // An empty element for a race that already has records must not clear them.
    w.add_race(GameFile::Buildings, "RACE_ROMAN");
    w.add(GameFile::Jobs, "RACE_VIKING", qx::testkit::job_xml("JOB_A"));
    w.add(GameFile::Objects, qx::testkit::object_xml("OBJECT_A").set("blocking", 1));
    w.add(GameFile::Objects, qx::testkit::object_xml("OBJECT_A").set("blocking", 2));
    const GameData d = loaded(w);
    // The second record replaces the first under the same id, so boards is 2; the two are not
    // added up.
    EXPECT_EQ(d.race(Race::Roman).buildings.at("BUILDING_X").boards, 2);
    EXPECT_EQ(d.objects.at("OBJECT_A").blocking, 2);
}

TEST(GameDataLoad, TriggersAndJobSoundsKeepOnlyUsableEntries) {
    GameDataWriter w;
    XmlElement t("trigger");
    t.attr("id", "TRIGGER_A");
    // Neither effect is usable: the first def lacks the EFFECT_ prefix that the kept ones below
    // have, and the second effect has no def. A trigger left with no effects gets no entry at all.
    t.add(XmlElement("effect").add("def", "SMOKE")).add(XmlElement("effect").add("x", 1));
    w.add(GameFile::Triggers, "RACE_ROMAN", t);
    XmlElement t2("trigger");
    t2.attr("id", "TRIGGER_B");
    t2.add(XmlElement("effect").add("def", "EFFECT_X").add("frame", 0));
    t2.add(XmlElement("effect").add("def", "EFFECT_Y").add("frame", -4));
    w.add(GameFile::Triggers, "RACE_ROMAN", t2);
    XmlElement js("job");
    js.attr("id", "JOB_QUIET");
    js.add(XmlElement("sound").add("frame", 3));
    w.add(GameFile::JobSounds, js);
    const GameData d = loaded(w);
    EXPECT_FALSE(d.race(Race::Roman).triggers.contains("TRIGGER_A"));
    // Frames 0 and -4 both come out as 2, the last value of each effect.
    EXPECT_EQ(d.race(Race::Roman).triggers.at("TRIGGER_B"),
              (std::vector<qx::data::TriggerEffect>{{"EFFECT_X", 0, 0, 0, 2}, {"EFFECT_Y", 0, 0, 0, 2}}));
    // Unlike a trigger, a job whose sounds are all unusable keeps its entry, with an empty list.
    ASSERT_TRUE(d.job_sounds.contains("JOB_QUIET"));
    EXPECT_TRUE(d.job_sounds.at("JOB_QUIET").empty());
}

TEST(GameDataLoad, VeskerSearchTypeFallsBackToTheElement) {
    GameDataWriter w;
    // Covers the choice in three steps: without search the searchType element is used, with both
    // present search wins, and an empty search counts as missing.
    w.add(GameFile::Veskers, "RACE_ROMAN",
          qx::testkit::vesker_xml("VESKER_A").remove("search").add("searchType", "OWN"));
    w.add(GameFile::Veskers, "RACE_ROMAN", qx::testkit::vesker_xml("VESKER_B").add("searchType", "OWN"));
    w.add(GameFile::Veskers, "RACE_ROMAN",
          qx::testkit::vesker_xml("VESKER_C").set("search", "").add("searchType", "OWN"));
    XmlElement bare("vesker");
    bare.attr("id", "VESKER_D").add("armor", "x");
    w.add(GameFile::Veskers, "RACE_ROMAN", bare);
    const GameData d = loaded(w);
    const auto& v = d.race(Race::Roman).veskers;
    EXPECT_EQ(v.at("VESKER_A").search_type, "OWN");
    EXPECT_EQ(v.at("VESKER_B").search_type, "SEARCH_TREE");
    EXPECT_EQ(v.at("VESKER_C").search_type, "OWN");
    // The unreadable armor must leave the default, so the record equals a new VeskerType with just
    // its id set.
    qx::data::VeskerType bare_type;
    bare_type.id = "VESKER_D";
    EXPECT_EQ(v.at("VESKER_D"), bare_type);
}

TEST(GameDataLoad, CfgSectionsAndAnimals) {
    GameDataWriter w;
    // The last SOUND_VOLUMES section replaces the earlier one, so A is gone. Inside a section the
    // first entry wins, so B is 2 and not 3. C is no number and becomes 0.
    w.cfg("soundfx.cfg", "[SOUND_VOLUMES]\nA=1\n[OTHER]\nZ=9\n[SOUND_VOLUMES]\nB=2\nB=3\nC=x\n");
    // R[4] in the first section has three values where G[4] and B[4] have four, so no colours
    // result. The complete second section is not used in its place.
    w.cfg("mainconfig.cfg",
          "[MINIMAP_COLORS]\nR[4]=1,2,3\nG[4]=1,2,3,4\nB[4]=1,2,3,4\n[MINIMAP_COLORS]\nR[4]=1,2,3,4\nG[4]=1,"
          "2,3,4\nB[4]=1,2,3,4\n");
    w.cfg("balancing.cfg", "[LOGIC]\nA=1\n[LOGIC]\nA=2\n[AI]\nB=1\n");
    w.cfg("animals.cfg",
          "[ANIMAL_DATA]\nN=1\n[WOLF]\nHUNTABLE=5\nRUNAWAY=no\nLAND_TYPE=ANIMAL_LAND_ANIMAL_LAND_"
          "FOREST\nRACE=x\n"
          "SOUND=<<>\n[ANIMAL_DATA]\nN=2\n[BEAR]\nRACE= -3\n[WOLF]\nHUNTABLE=word\n");
    const GameData d = loaded(w);
    EXPECT_EQ(d.sound_volumes, (qx::data::Map<std::int32_t>{{"B", 2}, {"C", 0}}));
    EXPECT_FALSE(d.minimap_colors);  // only the first section counts
    // LOGIC takes its first section, while ANIMAL_DATA below takes its last; the two rules must
    // not be mixed up.
    EXPECT_EQ(d.logic.int_("A"), 1);
    EXPECT_EQ(d.ai.int_("B"), 1);
    EXPECT_EQ(d.animal_data.int_("N"), 2);
    // WOLF and BEAR count once each. ANIMAL_DATA is kept apart and is not an animal.
    EXPECT_EQ(d.animals.size(), 2u);
    EXPECT_FALSE(d.animals.at("WOLF").huntable);  // the later section replaced the first
    const auto& bear = d.animals.at("BEAR");
    EXPECT_EQ(bear.race, -3);
    EXPECT_EQ(bear.sound, std::nullopt);
    EXPECT_EQ(bear.land_type, "");

    // Loads the first WOLF section alone, because in the file above the later one hides its
    // values.
    GameDataWriter w2;
    w2.cfg("animals.cfg",
           "[WOLF]\nHUNTABLE=5\nRUNAWAY=no\nLAND_TYPE=ANIMAL_LAND_ANIMAL_LAND_FOREST\nRACE=x\nSOUND=<<>\n");
    const auto wolf = loaded(w2).animals.at("WOLF");
    // A number other than 0, here 5, reads as true and "no" as false.
    EXPECT_TRUE(wolf.huntable);
    EXPECT_FALSE(wolf.runaway);
    // The prefix is removed as often as it repeats, which leaves FOREST.
    EXPECT_EQ(wolf.land_type, "FOREST");
    EXPECT_EQ(wolf.race, std::nullopt);
    // Stripping the brackets from <<> leaves an empty text, but the entry exists, so the sound is
    // present and empty. BEAR has no SOUND entry and gets nullopt.
    EXPECT_EQ(wolf.sound, "");
}

TEST(GameDataLoad, MissingFiles) {
    struct Case {
        std::string path;
        bool fails;
    };
    // balancing.cfg and magic.cfg are optional; every other file listed here fails the load when
    // it is missing.
    const Case cases[] = {
        {"gamedata/buildinginfo.xml", true},
        {"gamedata/jobinfo.xml", true},
        {"gamedata/veskervalues.xml", true},
        {"gamedata/vehicleinfo.xml", true},
        {"gamedata/buildingtrigger.xml", true},
        {"gamedata/objectinfo.xml", true},
        {"gamedata/jobsoundlist.xml", true},
        {"config/soundfx.cfg", true},
        {"config/soundtracks.cfg", true},
        {"config/mainconfig.cfg", true},
        {"config/animals.cfg", true},
        {"config/balancing.cfg", false},
        {"config/magic.cfg", false},
    };
    for (const auto& c : cases) {
        GameDataWriter w;
        w.remove(c.path);
        auto data = load(w);
        if (c.fails) {
            ASSERT_FALSE(data) << c.path;
            // The error names the path in the form used to ask for the file, so the message tells
            // which one is missing.
            EXPECT_EQ(data.error(), DataError::asset(AssetError::not_found(c.path))) << c.path;
            EXPECT_EQ(data.error().to_string(), "file not found: " + c.path);
        } else {
            ASSERT_TRUE(data) << c.path;
        }
    }
    GameDataWriter w;
    w.remove("config/magic.cfg").remove("config/balancing.cfg");
    const GameData d = loaded(w);
    // Without their files these parts equal default-constructed values.
    EXPECT_EQ(d.magic, qx::data::Magic{});
    EXPECT_EQ(d.logic, qx::data::cfg::Section{});
    EXPECT_EQ(d.ai, qx::data::cfg::Section{});
}

TEST(GameDataLoad, MalformedXmlFailsWithTheReadersMessage) {
    GameDataWriter w;
    w.replace("gamedata/vehicleinfo.xml", "<vehicles><race id='RACE_ROMAN'>");
    // Both vehicles and race are still open when the text ends, which makes two.
    EXPECT_EQ(error_text(w), "xml: 2 unclosed elements");
    GameDataWriter w2;
    w2.replace("gamedata/objectinfo.xml", "<objects></object>");
    // The position counts from 0: <objects> fills 0 to 8, so the wrong end tag starts at 9.
    EXPECT_EQ(error_text(w2), "xml: at 9: end tag </object> does not match start tag <objects>");
}

TEST(GameDataLoad, InvalidUtf8IsReplaced) {
    GameDataWriter w;
    w.replace("gamedata/objectinfo.xml",
              "<objects><object id='OBJECT_\xE4'><layer>\xFF</layer></object></objects>");
    w.cfg("soundfx.cfg", "[SOUND_VOLUMES]\nS\xC3=1\n");
    const GameData d = loaded(w);
    // The stray byte becomes U+FFFD, whose UTF-8 form is EF BF BD. The record stays reachable, but
    // under the changed id.
    ASSERT_TRUE(d.objects.contains("OBJECT_\xEF\xBF\xBD"));
    EXPECT_EQ(d.objects.at("OBJECT_\xEF\xBF\xBD").layer, std::nullopt);
    // C3 would start a two-byte character, but '=' follows. Only the stray byte is replaced, so
    // the '=' still splits the line.
    EXPECT_TRUE(d.sound_volumes.contains("S\xEF\xBF\xBD"));
}

TEST(GameDataLoad, EveryLoadReadsTheFilesAfresh) {
    EnvGuard env("QX_NO_FIXES", std::nullopt);
    DataFolderBuilder folder;
    GameDataWriter::sample().add_to(folder);
    TempDir dir;
    folder.write(dir.path());
    auto installation = Installation::open_with_hd(dir.path(), HdSource::off());
    ASSERT_TRUE(installation);
    auto first = GameData::load(*installation);
    ASSERT_TRUE(first);
    // Rewrites one file between two loads of the same installation; a result kept from the first
    // load would show up as 2 below.
    qx::testkit::write_file(dir / "Config/magic.cfg", "[MAGIC]\nManaPerDonation = 5\n");
    auto second = GameData::load(*installation);
    ASSERT_TRUE(second);
    EXPECT_EQ(first->magic.mana_per_donation, 2);
    EXPECT_EQ(second->magic.mana_per_donation, 5);
    // Levels the one intended difference, so the comparison of everything else must hold.
    second->magic = first->magic;
    EXPECT_EQ(*first, *second);
}

TEST(GameDataLoad, CorrectionsApplyWhileLoadingUnlessSwitchedOff) {
    // The Viking stone-cutter hut with every value its corrections expect.
    XmlElement cutter("building");
    cutter.attr("id", "BUILDING_STONECUTTERHUT");
    cutter.add("iHotSpotX", 4).add("iHotSpotY", 2);
    cutter.add(XmlElement("bitBoundingRect").add("minX", -4).add("maxX", 6).add("minY", -2).add("maxY", 7));
    // Nine values are needed, because the highest corrected row has index 8; a shorter list would
    // leave rows out and lower the count.
    cutter.add(qx::testkit::mask_xml("digPosLines",
                                     {0, 0, 0, 0x0F80'0000, 0, 0, 0x02C0'0000, 0x00C0'0000, 0x0040'0000}));
    cutter.add(qx::testkit::mask_xml(
        "repealingPosLines", {0, 0, 0, 0x1000'0000, 0x1000'0000, 0, 0x0500'0000, 0x0300'0000, 0x0100'0000}));
    cutter.add(qx::testkit::mask_xml(
        "blockPosLines", {0, 0, 0, 0x0F80'0000, 0x0FC0'0000, 0, 0x02C0'0000, 0x00C0'0000, 0x0040'0000}));
    cutter.add(XmlElement("builderInfo").add("xOffset", -2).add("yOffset", 1).add("dir", 0));
    cutter.add(XmlElement("builderInfo").add("xOffset", 6).add("yOffset", 3).add("dir", 4));
    cutter.add(XmlElement("builderInfo").add("xOffset", 1).add("yOffset", 0).add("dir", 5));
    cutter.add(XmlElement("builderInfo").add("xOffset", 6).add("yOffset", 5).add("dir", 0));
    cutter.add(XmlElement("door").add("xOffset", -1).add("yOffset", 0));
    GameDataWriter w;
    w.add(GameFile::Buildings, "RACE_VIKING", cutter);
    w.add(GameFile::Buildings, "RACE_ROMAN", cutter);  // the rows are the Viking race's
    // Only the third value in each list is the one that gets raised. The 10 before it would stay
    // even in that place.
    w.cfg("magic.cfg", "[MAGIC]\nSpellLimitsMinTrojan = 3, 10, 1\nSpellLimitsMaxTrojan = 5, 10, 1\n");
    {
        EnvGuard env("QX_NO_FIXES", std::nullopt);
        const GameData d = loaded(w);
        // These are rows 54 to 83 of the corrections, all thirty for this hut. The two raised
        // magic limits are not part of the count.
        EXPECT_EQ(d.fixes, 30u);
        const Building& b = d.race(Race::Viking).buildings.at("BUILDING_STONECUTTERHUT");
        EXPECT_EQ(std::tuple(b.min_x, b.max_x, b.min_y, b.max_y), std::tuple(-5, 5, -3, 6));
        EXPECT_EQ(std::tuple(b.hot_spot_x, b.hot_spot_y), std::tuple(5, 3));
        EXPECT_EQ(b.door, (Offset{-2, 0}));
        // Slot 1 goes from (6, 3) with dir 4 to (-2, 1) with dir 5. Members without a row, such as
        // the y of slot 2, keep the value from the file.
        EXPECT_EQ(b.builders, (std::vector<BuilderSlot>{{0, 3, 0}, {-2, 1, 5}, {5, 0, 4}, {5, 2, 0}}));
        EXPECT_EQ(b.block_lines,
                  (std::vector<std::uint32_t>{0, 0, 0, 0x3F80'0000, 0x07C0'0000, 0, 0x0240'0000, 0, 0}));
        EXPECT_EQ(b.dig_lines, (std::vector<std::uint32_t>{0, 0, 0, 0x3F80'0000, 0, 0, 0x0240'0000, 0, 0}));
        EXPECT_EQ(b.repealing_lines, (std::vector<std::uint32_t>{0, 0, 0, 0, 0x1800'0000, 0, 0x0580'0000,
                                                                 0x03C0'0000, 0x01C0'0000}));
        // The same hut under another race keeps its 6, since corrections are looked up by race as
        // well as by building.
        EXPECT_EQ(d.race(Race::Roman).buildings.at("BUILDING_STONECUTTERHUT").max_x, 6);
        EXPECT_EQ(d.magic.races[4].limits_min[2], 9);
        EXPECT_EQ(d.magic.races[4].limits_max[2], 9);
        // Loading again starts from the files and corrects again.
        EXPECT_EQ(loaded(w).fixes, 30u);
    }
    {
        EnvGuard env("QX_NO_FIXES", "");
        const GameData d = loaded(w);
        EXPECT_EQ(d.fixes, 0u);
        // Both races were given the same element, so with corrections off their huts must be equal
        // in full.
        EXPECT_EQ(d.race(Race::Viking).buildings.at("BUILDING_STONECUTTERHUT"),
                  d.race(Race::Roman).buildings.at("BUILDING_STONECUTTERHUT"));
        EXPECT_EQ(d.magic.races[4].limits_min[2], 1);
        EXPECT_EQ(d.magic.races[4].limits_max[2], 1);
    }
}

TEST(GameDataLookup, JobAndVeskerFallBackToRomanThenAnyRace) {
    GameDataWriter w;
    w.add(GameFile::Jobs, "RACE_ROMAN", qx::testkit::job_xml("JOB_ROMAN"));
    w.add(GameFile::Jobs, "RACE_MAYA", qx::testkit::job_xml("JOB_MAYA"));
    // Gives JOB_MAYA a second owner, to show which race wins in the search through all of them.
    w.add(GameFile::Jobs, "RACE_TROJAN", qx::testkit::job_xml("JOB_MAYA").set("node", ""));
    w.add(GameFile::Jobs, "RACE_VIKING", qx::testkit::job_xml("JOB_SHARED"));
    w.add(GameFile::Jobs, "RACE_ROMAN", qx::testkit::job_xml("JOB_SHARED").remove("node"));
    w.add(GameFile::Veskers, "RACE_DARK", qx::testkit::vesker_xml("VESKER_DARK"));
    const GameData d = loaded(w);
    // Comparing addresses shows which race's record was chosen, even where two records share an
    // id. The pointers lead into d and are valid only while it lives.
    EXPECT_EQ(d.job(Race::Viking, "JOB_ROMAN"), &d.race(Race::Roman).jobs.at("JOB_ROMAN"));
    // Neither Viking nor Roman has this job, so the races are searched in order; Maya at 2 comes
    // before Trojan at 4.
    EXPECT_EQ(d.job(Race::Viking, "JOB_MAYA"), &d.race(Race::Maya).jobs.at("JOB_MAYA"));
    // A race's own record comes before any fallback, although Maya stands earlier in the order.
    EXPECT_EQ(d.job(Race::Trojan, "JOB_MAYA"), &d.race(Race::Trojan).jobs.at("JOB_MAYA"));
    EXPECT_EQ(d.job(Race::Viking, "JOB_SHARED"), &d.race(Race::Viking).jobs.at("JOB_SHARED"));
    // Dark has no such job, so the Roman record is taken before the Viking one.
    EXPECT_EQ(d.job(Race::Dark, "JOB_SHARED"), &d.race(Race::Roman).jobs.at("JOB_SHARED"));
    EXPECT_EQ(d.job(Race::Roman, "JOB_NONE"), nullptr);
    EXPECT_EQ(d.vesker(Race::Roman, "VESKER_DARK"), &d.race(Race::Dark).veskers.at("VESKER_DARK"));
    // Jobs and veskers have separate tables, so the id of an existing job finds nothing here.
    EXPECT_EQ(d.vesker(Race::Roman, "JOB_ROMAN"), nullptr);
}

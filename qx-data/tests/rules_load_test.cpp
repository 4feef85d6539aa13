// The rule compilation end to end: game data loaded from a synthetic data folder for all five races.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "qx/assets/catalog.hpp"
#include "qx/data/game_data.hpp"
#include "qx/data/rules.hpp"
#include "qx/testkit/data_folder.hpp"
#include "qx/testkit/fixtures.hpp"
#include "qx/testkit/gamedata_writer.hpp"

namespace rules = qx::data::rules;
using qx::data::GameData;
using qx::testkit::GameDataWriter;
using qx::testkit::GameFile;
using qx::testkit::XmlElement;
using rules::Recruit;
using rules::Rules;

namespace {

// Indexed by race. Entry 3 stays empty because writer() skips that race before it reads the table.
constexpr std::array<const char*, 5> SPECIAL = {"MEDIC", "AXEWARRIOR", "BLOWGUNWARRIOR", "",
                                                "BACKPACKCATAPULTIST"};

// Positions are the ids expected in the tests. SMITH_WALK is animation 2, SMITH_FIGHT 4 and
// PR_CASTSPELL 5; GOOD_IRONBAR is good 1, GOOD_SWORD 2, GOOD_BOW 3, GOOD_SPECIAL 4 and GOOD_ARMOR
// 5.
qx::formats::ExeNames catalog() {
    qx::formats::ExeNames n;
    n.dummy_jobs = {"DUMMY_NONE", "C_WALK", "SMITH_WALK", "SMITH_FORGE", "SMITH_FIGHT", "PR_CASTSPELL"};
    n.veskers = {"VESKER_NO_VESKER", "VESKER_CARRIER", "VESKER_SMITH"};  // 0..2
    // Six words of three levels fill ids 3 to 20, so a word at position k starts at 3 + 3 * k. The
    // bowmen are 6 to 8, the medics 9 to 11 and the catapultists 18 to 20.
    for (const char* word :
         {"SWORDSMAN", "BOWMAN", "MEDIC", "AXEWARRIOR", "BLOWGUNWARRIOR", "BACKPACKCATAPULTIST"}) {
        for (int level = 1; level <= 3; ++level)
            n.veskers.push_back(fmt::format("VESKER_{}_0{}", word, level));  // 3..20
    }
    n.veskers.push_back("VESKER_SQUADLEADER");  // 21
    n.buildings = {"BUILDING_NO_BUILDING", "BUILDING_CASTLE", "BUILDING_WEAPONSMITH"};
    n.building_builds = {"BUILDING_NO_BUILDING_BUILD", "BUILDING_CASTLE_BASE", "BUILDING_FORGE_FIRE"};
    n.objects = {"OBJECT_NO_OBJECT", "OBJECT_TREE01A", "OBJECT_WHEAT1"};
    n.animals = {"ANIMAL_NO_ANIMAL", "EFFECT_BIRD"};
    n.vehicles = {"VEHICLE_NO_VEHICLE", "VEHICLE_CART"};
    n.goods = {"GOOD_NO_GOOD", "GOOD_IRONBAR", "GOOD_SWORD",  "GOOD_BOW",
               "GOOD_SPECIAL", "GOOD_ARMOR",   "GOOD_GOLDBAR"};
    n.effects = {"EFFECT_NO_EFFECT", "EFFECT_SPARK"};
    n.sounds = {"SOUND_NO_SOUND", "SOUND_BIRDS", "SOUND_ANVIL"};
    return n;
}

// A missing entity or trigger leaves the element out altogether instead of writing an empty one.
XmlElement node(const char* task, const char* part, std::optional<const char*> entity = std::nullopt,
                std::optional<const char*> trigger = std::nullopt) {
    XmlElement n("node");
    n.add("task", std::string("CEntityTask::") + task).add("jobPart", part);
    if (entity) n.add("entity", *entity);
    if (trigger) n.add("trigger", *trigger);
    return n;
}

// Health, damage and armor are the same for every unit, so only role, tool and misc tell the
// written records apart. The single animation list matters as well: the worker test expects no
// work job because of it.
XmlElement vesker(const std::string& id, const char* role, const char* tool, int misc) {
    XmlElement v("vesker");
    v.attr("id", id);
    v.add(XmlElement("animLists").add("animList", "JOB_WALK"));
    v.add("health", 120)
        .add("damage", 9)
        .add("armor", 3)
        .add("role", role)
        .add("tool", tool)
        .add("misc", misc);
    return v;
}

// Every race has a castle, a weapon smith with its worker and job, soldiers with tools and a cart (except the
// Maya); the trigger of the forge differs per race only in its position.
GameDataWriter writer() {
    GameDataWriter w;
    for (std::size_t r = 0; r < 5; ++r) {
        const std::string_view race = GameDataWriter::RACE_IDS[r];
        // Starts from a ready-made building and changes only what the tests look at. Values left
        // alone, such as the hit points, still come from the template and appear in the expected
        // numbers.
        XmlElement castle = qx::testkit::building_xml("BUILDING_CASTLE");
        castle.set("kind", "HOUSE_KIND_CASTLE").set("inhabitant", "VESKER_NO_VESKER").remove("pile");
        castle.remove("animLists").remove("patches");
        w.add(GameFile::Buildings, race, castle);

        XmlElement smith = qx::testkit::building_xml("BUILDING_WEAPONSMITH");
        smith.set("kind", "HOUSE_KIND_PRODUCTION")
            .set("inhabitant", "VESKER_SMITH")
            .set("influenceRadius", 0);
        // Must come before the additions below; otherwise the template's own piles, lists and
        // patches would stand beside them and the exact counts would fail.
        smith.remove("pile").remove("animLists").remove("patches");
        smith.add(XmlElement("pile").add("good", "GOOD_IRONBAR").add("type", 1));
        smith.add(XmlElement("pile").add("good", "GOOD_SWORD").add("type", 0));
        smith.add(XmlElement("pile").add("good", "GOOD_BOW").add("type", 0));
        smith.add(XmlElement("animLists").add("animList", "JOB_FORGE"));
        // The sound has neither a frame nor a random value, which lets the test see the defaults:
        // frame 0 and chance 100.
        smith.add(XmlElement("patches").add(XmlElement("patch")
                                                .add("slot", 2)
                                                .add("ticks", 12)
                                                .add("job", "BUILDING_FORGE_FIRE")
                                                .add("type", "TIMED")
                                                .add(XmlElement("sound").add("def", "SOUND_ANVIL"))));
        w.add(GameFile::Buildings, race, smith);

        // The program names the iron bar and the sword but not the bow. The bow still counts as a
        // product, since products come from the piles.
        w.add(GameFile::Jobs, race,
              XmlElement("job")
                  .attr("id", "JOB_FORGE")
                  .add(node("GET_GOOD", "SMITH_WALK", "GOOD_IRONBAR"))
                  .add(node("WORK", "SMITH_FORGE", std::nullopt, "TRIGGER_SPARKS"))
                  .add(node("WORK", "SMITH_FORGE", std::nullopt, "TRIGGER_STOP_SLOT2"))
                  .add(node("PUT_GOOD", "SMITH_WALK", "GOOD_SWORD"))
                  .add(node("CHECKIN", "SMITH_WALK")));
        w.add(GameFile::Jobs, race,
              XmlElement("job").attr("id", "JOB_WALK").add(node("GO_TO_POS", "SMITH_WALK")));
        // The race number is used as the x offset, so a spawn compiled into the wrong race's list
        // can be recognised.
        w.add(GameFile::Triggers, race,
              XmlElement("trigger")
                  .attr("id", "TRIGGER_SPARKS")
                  .add(XmlElement("effect").add("def", "EFFECT_SPARK").add("x", static_cast<long long>(r))));

        w.add(GameFile::Veskers, race, vesker("VESKER_SMITH", "WORKER", "GOOD_NO_GOOD", 0));
        // Skips everything below for race 3, including the squad leader and the cart, and not just
        // the soldiers.
        if (r == 3) continue;  // the dark tribe has no soldiers of its own here
        for (int level = 1; level <= 3; ++level) {
            w.add(GameFile::Veskers, race,
                  vesker(fmt::format("VESKER_SWORDSMAN_0{}", level), "SOLDIER_ROLE", "GOOD_SWORD", 0));
            w.add(GameFile::Veskers, race,
                  vesker(fmt::format("VESKER_BOWMAN_0{}", level), "SOLDIER_ROLE", "GOOD_BOW", 0));
            w.add(GameFile::Veskers, race,
                  vesker(fmt::format("VESKER_{}_0{}", SPECIAL[r], level), "SOLDIER_ROLE", "GOOD_SPECIAL", 0));
        }
        w.add(GameFile::Veskers, race, vesker("VESKER_SQUADLEADER", "SQUAD_LEADER_ROLE", "GOOD_SWORD", 50));
        // Race 2 gets no cart. The others get 10 boards plus their race number, so the costs of
        // race 0, 1 and 4 are 10, 11 and 14.
        if (r != 2)
            w.add(GameFile::Vehicles, race,
                  qx::testkit::vehicle_xml("VEHICLE_CART").set("Boards", static_cast<long long>(r + 10)));
    }
    w.add(GameFile::Objects, qx::testkit::object_xml("OBJECT_TREE01A"));
    w.add(GameFile::Objects, qx::testkit::object_xml("OBJECT_WHEAT1").set("blocking", 0).set("building", 2));
    // Gives only a few keys, one of them in angle brackets, so the expected values mix configured
    // numbers with ones the files do not set.
    w.cfg("balancing.cfg",
          "[LOGIC]\nMedicTicksToRegeneration = 40\n[AI]\nDTManaPerSphere = <40>\nDTCostShaman = 12\n");
    w.cfg("animals.cfg",
          "[ANIMAL_DATA]\nMAX_ANIMALS = 50\nFISH_MIN = 40\n[EFFECT_BIRD]\nLAND_TYPE = ANIMAL_LAND_PLAIN\n"
          "SOUND = <SOUND_BIRDS>\nSOUND_INTERVAL = 30\n");
    return w;
}

// Writes the folder, loads it and compiles the rules once, keeping the inputs so that tests can
// compare against them or compile again. The directory is declared first and is therefore
// destroyed last.
struct Loaded {
    qx::testkit::TempDir dir;
    GameData data;
    qx::formats::ExeNames names = catalog();
    Rules rules;

    // Uses EXPECT with an early return because the fatal ASSERT macros cannot be used in a
    // constructor. After a failure, rules stays default-constructed and the tests that read it
    // report further failures.
    Loaded() {
        qx::testkit::DataFolderBuilder folder;
        writer().add_to(folder);
        folder.write(dir.path());
        auto inst = qx::assets::Installation::open_with_hd(dir.path(), qx::assets::HdSource::off());
        // The streamed message is evaluated only when the check fails, so error() is not called on
        // a successful result.
        EXPECT_TRUE(inst) << inst.error().to_string();
        if (!inst) return;
        auto loaded = GameData::load(*inst);
        EXPECT_TRUE(loaded) << loaded.error().to_string();
        if (!loaded) return;
        data = std::move(*loaded);
        // Has to follow the move into data, since the rules are compiled from the member and not
        // from the local result.
        rules = Rules::new_(data, names);
    }
};

// A function-local static: the first test to call it pays for writing and loading, and the later
// ones share the result. It is const, so no test can change what another one sees.
const Loaded& loaded() {
    static const Loaded l;
    return l;
}

}  // namespace

// Rows are as long as the catalog lists and not as the race's records: 3 buildings, 22 veskers and
// 2 vehicles for all five races. An id can therefore index any race's row, and entries may be
// empty.
TEST(RulesLoad, EveryRaceHasItsRows) {
    const Rules& r = loaded().rules;
    for (std::size_t race = 0; race < 5; ++race) {
        EXPECT_EQ(r.building_rules[race].size(), 3u);
        EXPECT_EQ(r.walk_anims[race].size(), 22u);
        EXPECT_EQ(r.workers[race].size(), 22u);
        EXPECT_EQ(r.unit_values[race].size(), 22u);
        EXPECT_EQ(r.vehicle_stats[race].size(), 2u);
        EXPECT_TRUE(r.anim_lengths[race].empty());
        EXPECT_FALSE(r.building_rules[race][0]);
        // Fatal on purpose, because an empty optional here means the row lacks a building that the
        // folder supplies for every race.
        ASSERT_TRUE(r.building_rules[race][1]) << race;
        ASSERT_TRUE(r.building_rules[race][2]) << race;
    }
    EXPECT_EQ(r.building_names, loaded().names.buildings);
    EXPECT_EQ(r.vesker_names, loaded().names.veskers);
}

// Race 3 is left out of the loop and checked at the end: it must have no recruits even though its
// soldier values are filled in.
TEST(RulesLoad, RecruitTablesFollowTheFixedOrder) {
    const Rules& r = loaded().rules;
    for (std::size_t race : {0u, 1u, 2u, 4u}) {
        const auto& list = r.recruits[race];
        ASSERT_EQ(list.size(), 10u) << int(race);
        // A slot is 3 * class + level - 1, so class 1 at level 1 is slot 3. The list runs level by
        // level, each time with class 1 first, then 0, then 2, and the squad leader comes last in
        // slot 9.
        const std::uint8_t slots[] = {3, 0, 6, 4, 1, 7, 5, 2, 8, 9};
        for (std::size_t i = 0; i < 10; ++i)
            EXPECT_EQ(list[i].slot, slots[i]) << int(race) << " " << i;
        // First id of the race's special soldier. Races 0 to 2 give 9, 12 and 15; race 4 uses the
        // fourth block of special units, so 9 + 3 * 3 = 18.
        const std::uint8_t special_first = static_cast<std::uint8_t>(9 + 3 * (race == 4 ? 3 : race));
        EXPECT_EQ(list[0], (Recruit{.extra_good = std::nullopt,
                                    .kind = 6,
                                    .tool = 3,
                                    .gold_bars = 0,
                                    .slot = 3,
                                    .class_ = 1,
                                    .level = 1}));
        EXPECT_EQ(list[2], (Recruit{.extra_good = std::nullopt,
                                    .kind = special_first,
                                    .tool = 4,
                                    .gold_bars = 0,
                                    .slot = 6,
                                    .class_ = 2,
                                    .level = 1}));
        // The third-level swordsman, id 5. Gold bars are one less than the level, here 2, and the
        // level 1 entries above cost none.
        EXPECT_EQ(list[7], (Recruit{.extra_good = std::nullopt,
                                    .kind = 5,
                                    .tool = 2,
                                    .gold_bars = 2,
                                    .slot = 2,
                                    .class_ = 0,
                                    .level = 3}));
        // The squad leader is the odd one out: it needs armor, good 5, as an extra, and its class
        // is 255 because it belongs to none of the three.
        EXPECT_EQ(list[9], (Recruit{.extra_good = 5,
                                    .kind = 21,
                                    .tool = 2,
                                    .gold_bars = 3,
                                    .slot = 9,
                                    .class_ = 255,
                                    .level = 4}));
    }
    EXPECT_TRUE(r.recruits[3].empty());
}

// Follows one building through loading and compilation: piles become products, the job becomes a
// program, and the named trigger becomes a numbered spawn list.
TEST(RulesLoad, WeaponSmithProgramsAndProducts) {
    const Rules& r = loaded().rules;
    for (std::size_t race = 0; race < 5; ++race) {
        const rules::BuildingRule& smith = *r.building_rules[race][2];
        // Sword and bow, the two output piles, in pile order. The iron bar is an input and must
        // not appear.
        EXPECT_EQ(r.weapons[race], (std::vector<std::uint8_t>{2, 3})) << race;
        EXPECT_TRUE(r.tools[race].empty());
        ASSERT_EQ(smith.programs.size(), 1u);
        const rules::Program& p = smith.programs[0];
        ASSERT_EQ(p.steps.size(), 5u);
        EXPECT_EQ(p.steps[0].kind, rules::StepKind::GetGood);
        EXPECT_EQ(p.steps[0].good, 1);
        EXPECT_EQ(p.steps[0].anim, 2);
        // The trigger lists are numbered across the races, one per race here.
        EXPECT_EQ(p.steps[1].trigger, race);
        // TRIGGER_STOP_SLOT2 has no record in the folder; the command and the slot number are read
        // from the name itself.
        EXPECT_EQ(p.steps[2].command, rules::PatchCommand::Stop);
        EXPECT_EQ(p.steps[2].slot, 2);
        EXPECT_EQ(p.search, rules::Search::home());
        EXPECT_TRUE(p.productive());
        EXPECT_TRUE(p.inputs.empty());  // the iron bar is fetched by the program
        EXPECT_EQ(smith.inhabitant, 2);
        ASSERT_EQ(smith.patches.size(), 1u);
        // The patch stays free although a step stops its slot, because stopping a slot is not the
        // same as clearing it.
        EXPECT_EQ(smith.patches[0],
                  (rules::PatchRule{.sound = rules::PatchSoundRule{.sound = 2, .frame = 0, .chance = 100},
                                    .ticks = 12,
                                    .job = 2,
                                    .free = true,
                                    .mode = 2,
                                    .slot = 2}));
        EXPECT_EQ(smith.territory_radius, 0);  // no influence
        EXPECT_EQ(smith.hit_points, 250);      // "Hitpoints" 500
        // The formula is written out for a production delay of 100, which gives 1428.
        EXPECT_EQ(smith.work_ticks, 100 * 14 + 28);
        // Exactly one spawn per race: each list holds only its own race's effect, and x equal to
        // the race number proves which one it is.
        ASSERT_EQ(r.effect_spawns[race].size(), 1u);
        EXPECT_EQ(static_cast<std::size_t>(r.effect_spawns[race][0].x), race);
        EXPECT_EQ(r.effect_spawns[race][0].effect, 1);

        const rules::BuildingRule& castle = *r.building_rules[race][1];
        EXPECT_TRUE(castle.military);
        EXPECT_EQ(castle.castle_base, 1);
        EXPECT_EQ(castle.territory_radius, 44);
        EXPECT_EQ(castle.sight, 45);
        // The castle names VESKER_NO_VESKER, which must end up as no inhabitant and not as id 0.
        EXPECT_EQ(castle.inhabitant, std::nullopt);
        // Three rows of 1, 3 and 5 cells, taken from the template's building mask.
        EXPECT_EQ(castle.cells.size(), 1u + 3u + 5u);
    }
}

TEST(RulesLoad, UnitsWorkersAndVehicles) {
    const Rules& r = loaded().rules;
    // The dark tribe has only the smith of its own; its soldiers come from the Roman data.
    for (std::size_t race = 0; race < 5; ++race) {
        // Id 3 is the first swordsman. Race 3 has no such record, so this also checks the values
        // borrowed for it.
        EXPECT_EQ(r.unit_values[race][3],
                  (rules::UnitValues{.health = 120, .damage = 9, .armor = 3, .misc = 0}));
        // GOOD_NO_GOOD becomes an absent tool, so callers need not treat good 0 as a special case.
        EXPECT_EQ(r.vesker_tools[race][2], std::nullopt);
        EXPECT_EQ(r.vesker_tools[race][21], 2);
        EXPECT_EQ(r.walk_anims[race][2], 2u);  // the smith walks with "SMITH_WALK"
        // No job in the folder uses SMITH_FIGHT; it appears only in the catalog, so the entry has
        // to be found by name.
        EXPECT_EQ(r.fight_anims[race][2], 4);
        EXPECT_FALSE(r.workers[race][2]);  // one animation list: no work job
        const auto cost = r.vehicle_costs[race][1];
        // Vehicles are not borrowed as soldiers are: a race without a cart record keeps zero costs
        // and default stats.
        if (race == 2 || race == 3) {
            EXPECT_EQ(cost, (rules::VehicleCost{0, 0}));
            EXPECT_EQ(r.vehicle_stats[race][1], rules::VehicleStats{});
        } else {
            EXPECT_EQ(cost, (rules::VehicleCost{static_cast<std::uint8_t>(race + 10), 2}));
            EXPECT_EQ(r.vehicle_stats[race][1].hitpoints, 300);
        }
    }
    EXPECT_EQ(r.unit_values[3][21].misc, 50);
    // The leader's misc value of 50 becomes 128, which is 50 percent of 256. Race 3 has the same
    // share through its borrowed leader.
    EXPECT_EQ(r.squad_leader_share, (std::array<std::uint32_t, 5>{128, 128, 128, 128, 128}));
    // The index here and in the next two checks is a vesker id and not a race: swordsman 3, squad
    // leader 21 and smith 2.
    EXPECT_TRUE(r.soldiers[3]);
    EXPECT_TRUE(r.sendable[21]);
    EXPECT_FALSE(r.sendable[2]);
}

TEST(RulesLoad, ConfigurationObjectsAndAnimals) {
    const Rules& r = loaded().rules;
    EXPECT_EQ(r.mana_per_sphere, (std::array<std::uint16_t, 3>{40, 40, 40}));
    // Only the 12 is set by the configuration written above; the other costs must hold without a
    // key in the file.
    EXPECT_EQ(r.dark_unit_costs, (std::array<std::uint16_t, 6>{0, 5, 5, 12, 15, 15}));
    EXPECT_EQ(r.medic_regen_ticks, 40u);
    EXPECT_EQ(r.max_animals, 50);
    // The file asks for 40, yet 15 is expected, so this setting is not handed through unchanged as
    // MAX_ANIMALS is.
    EXPECT_EQ(r.fish_min, 15);
    EXPECT_EQ(r.search_radius, 10);
    EXPECT_EQ(r.bird_sound, (rules::AnimalSound{.sound = 1, .interval = 30}));
    ASSERT_TRUE(r.animal_rules[1]);
    EXPECT_EQ(r.animal_rules[1]->land, 0);
    // Indexed by object id: the wheat, id 2, is written with blocking 0, and the unused id 0 does
    // not block either.
    EXPECT_EQ(r.object_blocking, (std::vector<std::uint8_t>{0, 1, 0}));
    // The wheat's building value of 2 comes out as 3, so the raw number must not be compared
    // directly with this table.
    EXPECT_EQ(r.object_clearance, (std::vector<std::uint8_t>{0, 1, 3}));
    EXPECT_EQ(r.crops[1].objects, (std::vector<std::uint8_t>{2}));
    EXPECT_EQ(r.cast_anim, 5);
    EXPECT_EQ(r.magic, loaded().data.magic);
    EXPECT_EQ(r.minimap_colors, loaded().data.minimap_colors);
    // Compiling the same input twice must give equal rules, which fails if any field depends on
    // leftover state or is left unset.
    EXPECT_EQ(Rules::new_(loaded().data, loaded().names), r);
}

// The compiler also accepts the asset catalog's name type. Equality with the shared rules shows
// that both sources of names number everything alike.
TEST(RulesLoad, CompilesFromTheCatalogNames) {
    const qx::assets::catalog::Names names(catalog());
    EXPECT_EQ(Rules::new_(loaded().data, names), loaded().rules);
}

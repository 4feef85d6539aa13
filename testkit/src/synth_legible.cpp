/*
 * Builds a small but complete game folder out of drawn pictures: sprite sets, name tables,
 * building and job data, sounds, texts, maps and the landscape, and returns a description of what
 * it wrote. The entry point at the end runs the parts in order and records for each sprite set how
 * many frames each direction has. Sprite jobs are known only by their position, so most lists of
 * names and pictures come from one shared list or walk the same table; where two lists are kept by
 * hand, their order has to match. The job names also tie the work programs and job sounds to the
 * pictures, so renaming a job means following it through the data as well.
 */
#include "synth_legible.hpp"
#include "qx/testkit/menu_screens.hpp"

#include <functional>
#include <string>

#include <fmt/format.h>

#include "qx/testkit/exe_builder.hpp"
#include "qx/testkit/gamedata_writer.hpp"
#include "qx/testkit/gh_writer.hpp"
#include "qx/testkit/hd_patch.hpp"
#include "qx/testkit/map_writer.hpp"
#include "qx/testkit/sound_writer.hpp"
#include "qx/testkit/sprite_writer.hpp"
#include "qx/testkit/zip_writer.hpp"
#include "synth_art.hpp"
#include "synth_ground.hpp"

namespace qx::testkit::legible {

namespace {

using art::Canvas;
using art::Ramp;
using Layout = std::vector<std::vector<std::size_t>>;

// Work actions of the veskers use this count too; only idle jobs have fewer frames.
constexpr int WALK_FRAMES = 8;
constexpr int DIRECTIONS = 6;
constexpr int HEADINGS = 16;
constexpr std::size_t BORDER_JOB = 533;

// Cuts by the prefix's length without comparing it, so the caller has to know that the name begins
// with it: GOOD_WOOD with GOOD_ gives WOOD. The result points into the given name.
std::string_view tag_of(std::string_view name, std::string_view prefix) {
    return name.substr(prefix.size());
}

// ---- the vesker sets 20 to 24 ----

struct VeskerJob {
    std::string name;
    art::Look look;
    art::Action action;
    // Held as a plain int so that -1 can stand for empty hands.
    int load = -1;  // ramp of the carried good
};

// LOOKS runs parallel to VESKERS by index, so a new vesker type needs its look at the same place
// and the array must not be shorter than VESKERS. An unknown name is drawn as a carrier.
art::Look look_of(std::string_view vesker) {
    static constexpr std::array<art::Look, 13> LOOKS{
        art::Look::Carrier,    art::Look::Carrier,     art::Look::Builder,  art::Look::Digger,
        art::Look::Woodcutter, art::Look::Stonecutter, art::Look::Forester, art::Look::Swordsman,
        art::Look::Bowman,     art::Look::Priest,      art::Look::Pioneer,  art::Look::Geologist,
        art::Look::Donkey};
    for (std::size_t i = 0; i < VESKERS.size(); ++i)
        if (VESKERS[i] == vesker) return LOOKS[i];
    return art::Look::Carrier;
}

// RAMPS runs parallel to GOODS by index. The ramp is returned as an int to fit the load of a
// VeskerJob.
int good_ramp(std::string_view good) {
    static constexpr std::array<Ramp, 8> RAMPS{Ramp::Brown, Ramp::Wood,  Ramp::Stone, Ramp::Straw,
                                               Ramp::Gold,  Ramp::Metal, Ramp::Straw, Ramp::Metal};
    for (std::size_t i = 0; i < GOODS.size(); ++i)
        if (GOODS[i] == good) return static_cast<int>(RAMPS[i]);
    return static_cast<int>(Ramp::Brown);
}

std::vector<VeskerJob> vesker_jobs() {
    // The position in this list is the job number. vesker_set() draws from it and names_of() takes
    // its names from it, so an insertion shifts pictures and names together.
    std::vector<VeskerJob> jobs{{"DUMMY_NONE", art::Look::Carrier, art::Action::Idle},
                                {"C_WALK", art::Look::Carrier, art::Action::Walk}};
    // Entry 0 of GOODS is left out. The names built here, such as C_WALK_WOOD, are the ones
    // programs() uses for the way home with a load.
    for (std::size_t g = 1; g < GOODS.size(); ++g)
        jobs.push_back({fmt::format("C_WALK_{}", tag_of(GOODS[g], "GOOD_")), art::Look::Carrier,
                        art::Action::Walk, good_ramp(GOODS[g])});
    jobs.push_back({"B_WORK", art::Look::Builder, art::Action::Work});
    jobs.push_back(
        {"DONKEY_WALK_FULLBASKET", art::Look::Donkey, art::Action::Walk, static_cast<int>(Ramp::Straw)});
    // game_data() builds the same name, tag plus _WALK, for each type's walking job, so the two
    // formats have to stay equal.
    for (std::size_t v = 1; v < VESKERS.size(); ++v)
        jobs.push_back(
            {fmt::format("{}_WALK", tag_of(VESKERS[v], "VESKER_")), look_of(VESKERS[v]), art::Action::Walk});
    // These work jobs are named one by one because programs() and the job sounds refer to several
    // of them by these exact names.
    jobs.push_back({"WOODCUTTER_CHOP", art::Look::Woodcutter, art::Action::Work});
    jobs.push_back({"STONECUTTER_WORK", art::Look::Stonecutter, art::Action::Work});
    jobs.push_back({"DIGGER_DIG", art::Look::Digger, art::Action::Work});
    jobs.push_back({"FORESTER_PLANT", art::Look::Forester, art::Action::Work});
    jobs.push_back({"GEOLOGIST_WORK", art::Look::Geologist, art::Action::Work});
    jobs.push_back({"SWORDSMAN_01_FIGHT", art::Look::Swordsman, art::Action::Work});
    jobs.push_back({"BOWMAN_01_SHOOT", art::Look::Bowman, art::Action::Work});
    jobs.push_back({"PR_CASTSPELL", art::Look::Priest, art::Action::Work});
    jobs.push_back({"C_IDLE1", art::Look::Carrier, art::Action::Idle});
    return jobs;
}

// A set builder: every job in its own palette slot, all slots sharing the art palette.
class SetBuilder {
  public:
    // The palette is added once and its start kept, so that each job's slot can point at the same
    // colours.
    SetBuilder() : first_(w_.add_colours(art::palette())) {}

    // A job of directions, each a list of canvases.
    void job(const std::vector<std::vector<Canvas>>& directions) {
        // The slot number is the number of the job about to begin, and the counter moves on here,
        // once per job, even for an empty one.
        w_.set_palette(jobs_++, first_);
        w_.begin_job();
        std::vector<std::size_t> counts;
        for (const auto& frames : directions) {
            w_.begin_direction();
            for (const Canvas& c : frames)
                w_.add_image(c.image());
            counts.push_back(frames.size());
        }
        // Stored in step with the writer, so layout_[job][direction] is the frame count of what
        // was just added.
        layout_.push_back(std::move(counts));
    }
    // A job of `directions` directions of `frames` frames drawn by `draw(direction, frame)`.
    void job(int directions, int frames, const std::function<Canvas(int, int)>& draw) {
        // Draws the pictures first and then passes them to the overload above, so there is one
        // place that writes jobs. The draw function is not kept after the call.
        std::vector<std::vector<Canvas>> all(static_cast<std::size_t>(directions));
        for (int d = 0; d < directions; ++d)
            for (int f = 0; f < frames; ++f)
                all[static_cast<std::size_t>(d)].push_back(draw(d, f));
        job(all);
    }
    // A job without directions still takes a number and a palette slot, which keeps the jobs after
    // it in their places.
    void empty_job() { job(std::vector<std::vector<Canvas>>{}); }
    // This is also the number the next job will get; object_set() pads by it.
    std::size_t jobs() const { return jobs_; }

    SpriteSetFiles finish() const { return w_.finish(); }
    const Layout& layout() const { return layout_; }

  private:
    // Has to be declared before first_, because members are initialised in this order and first_
    // comes from a call on the writer.
    SpriteSetWriter w_;
    std::size_t first_;
    std::size_t jobs_ = 0;
    Layout layout_;
};

struct Set {
    SpriteSetFiles files;
    Layout layout;
};

Set finish(const SetBuilder& b) {
    return {b.finish(), b.layout()};
}

// One set per race, with each job in six directions. Idle jobs have 2 frames, walking and working
// ones 8.
Set vesker_set(int race) {
    SetBuilder b;
    for (const VeskerJob& j : vesker_jobs()) {
        const int frames = j.action == art::Action::Idle ? 2 : WALK_FRAMES;
        b.job(DIRECTIONS, frames,
              [&](int d, int f) { return art::figure(j.look, j.action, d, f, frames, race, j.load); });
    }
    return finish(b);
}

// ---- the building sets 10 to 14 ----

constexpr std::array<std::string_view, 4> STAGE_NAMES{"_BUILD", "_STANDARD", "_FRONTWALL", "_WORK"};
// The smoke in art::building() repeats after four frames and the saw blade nearly so, so another
// count would make the loop jump.
constexpr int WORK_FRAMES = 4;

// Ties the building number to its name and picture. Several kinds may share a picture, as both
// residences and both guard towers do.
struct HouseKind {
    std::uint8_t kind;
    std::string_view name;
    art::House house;
};
// The classic catalog's names, which the computer players build by.
constexpr std::array<HouseKind, 10> HOUSE_KINDS{
    {{building::WOODCUTTER, "BUILDING_WOODCUTTERHUT", art::House::Woodcutter},
     {building::SAWMILL, "BUILDING_SAWMILL", art::House::Sawmill},
     {building::STONECUTTER, "BUILDING_STONECUTTERHUT", art::House::Stonecutter},
     {building::RESIDENCE, "BUILDING_RESIDENCESMALL", art::House::Residence},
     {building::FARM, "BUILDING_FARM", art::House::Farm},
     {building::HALL, "BUILDING_MANACOPTERHALL", art::House::Hall},
     {building::RESIDENCE_MEDIUM, "BUILDING_RESIDENCEMEDIUM", art::House::Residence},
     {building::TOWER, "BUILDING_GUARDTOWERSMALL", art::House::Tower},
     {building::TOWER_BIG, "BUILDING_GUARDTOWERBIG", art::House::Tower},
     {building::CASTLE, "BUILDING_CASTLE", art::House::Castle}}};

// Returns null for a number without a house, and callers that walk the whole range have to allow
// for it. The pointer refers to the constant table.
const HouseKind* house_of(std::size_t kind) {
    for (const HouseKind& h : HOUSE_KINDS)
        if (h.kind == kind) return &h;
    return nullptr;
}

Set building_set(int race) {
    SetBuilder b;
    // Job 0 has the one direction "BUILDING_NO_BUILDING_BUILD"; spare kinds have none.
    b.job({{Canvas(1, 1, 0, 0)}});
    // The job number is the building kind, so the loop has to visit each number in order and
    // CASTLE has to remain the highest kind.
    for (std::size_t k = 1; k <= building::CASTLE; ++k) {
        const HouseKind* h = house_of(k);
        if (h == nullptr) {
            // A spare kind keeps its job number but has no directions, and names_of() likewise
            // gives it no direction names.
            b.empty_job();
            continue;
        }
        std::vector<std::vector<Canvas>> dirs;
        for (const art::Stage s : {art::Stage::Build, art::Stage::Standard, art::Stage::FrontWall})
            dirs.push_back({art::building(h->house, s, 0, race)});
        std::vector<Canvas> work;
        for (int f = 0; f < WORK_FRAMES; ++f)
            work.push_back(art::building(h->house, art::Stage::Work, f, race));
        // The order Build, Standard, FrontWall, Work has to match STAGE_NAMES, from which the
        // direction names are made.
        dirs.push_back(std::move(work));
        b.job(dirs);
    }
    return finish(b);
}

// ---- objects (set 5) ----

constexpr std::array<std::string_view, 9> WAVES{"WAVE216X99",   "WAVE120X63",   "WAVE96X63",
                                                "WAVE96X54",    "WAVE48X18",    "WAVE24X9",
                                                "WAVE48X18_V1", "WAVE48X18_V2", "WAVE48X18_V3"};
// Runs parallel to WAVES. The value is half the width in the name, 60 for WAVE120X63, except for
// the first, which is 96 for 216.
constexpr std::array<int, 9> WAVE_WIDTHS{96, 60, 48, 48, 24, 12, 24, 24, 24};

// Keeps a job's name beside its pictures, so the name table and the sprite set come from the same
// list in the same order.
struct ObjectJob {
    std::string name;
    std::vector<std::vector<Canvas>> directions;
};

std::vector<Canvas> frames_of(int n, const std::function<Canvas(int)>& draw) {
    std::vector<Canvas> out;
    for (int f = 0; f < n; ++f)
        out.push_back(draw(f));
    return out;
}

// Adds twelve jobs per tree in a fixed order, from the grown tree through felling and cutting up
// to its disappearance. The cut tree and the one without logs share a picture.
void tree_jobs(std::vector<ObjectJob>& jobs, std::string_view name, art::Tree kind) {
    const std::string n(name);
    jobs.push_back({n + "_GROWNUP", {frames_of(5, [&](int f) { return art::tree(kind, f); })}});
    jobs.push_back({n + "_CUT", {{art::tree_cut(kind)}}});
    for (int stage = 1; stage <= 3; ++stage)
        jobs.push_back({fmt::format("{}_GROW_0{}", n, stage), {{art::tree_growing(kind, stage)}}});
    jobs.push_back({n + "_FALLDOWN", {frames_of(8, [&](int f) { return art::tree_falling(kind, f, 8); })}});
    // The second argument drops from 3 for the whole trunk to 2, 1 and 0 in the three CHOPLOG jobs
    // below, so the fallen tree shrinks as it is chopped.
    jobs.push_back({n + "_LYING", {{art::tree_lying(kind, 3)}}});
    for (int k = 1; k <= 3; ++k)
        jobs.push_back({fmt::format("{}_CHOPLOG_0{}", n, k), {{art::tree_lying(kind, 3 - k)}}});
    jobs.push_back({n + "_NO_MORE_LOG", {{art::tree_cut(kind)}}});
    jobs.push_back({n + "_DISAPPEAR", {frames_of(3, [&](int f) { return art::tree_gone(kind, f, 3); })}});
}

std::vector<ObjectJob> object_jobs() {
    std::vector<ObjectJob> jobs;
    // Job 0 has a name but no directions, so real objects begin at 1.
    jobs.push_back({"OBJECT_NO_OBJECT_NOTHING", {}});
    tree_jobs(jobs, "OBJECT_TREE01A", art::Tree::Leafy);
    tree_jobs(jobs, "OBJECT_TREE02A", art::Tree::Pine);
    for (int s = 1; s <= 3; ++s)
        jobs.push_back({fmt::format("OBJECT_STONEMINE1_0{}_OBJECT", s), {{art::stone(s)}}});
    jobs.push_back({"OBJECT_GRASS1_OBJECT", {{art::grass(1)}}});
    jobs.push_back({"OBJECT_GRASS2_OBJECT", {{art::grass(2)}}});
    jobs.push_back({"OBJECT_BUSH1_OBJECT", {{art::bush(1)}}});
    jobs.push_back({"OBJECT_DARKBUSH1_OBJECT", {{art::dark_bush()}}});
    jobs.push_back({"OBJECT_MUSHROOM_DARK1_OBJECT", {{art::mushroom(0)}}});
    jobs.push_back({"OBJECT_MUSHROOM_DARK2_OBJECT", {{art::mushroom(1)}}});
    jobs.push_back({"OBJECT_PEG01_OBJECT", {{art::peg()}}});
    // One flag job per player colour, right after the first; direction 1 is the stopped work.
    for (int colour = 0; colour < 8; ++colour) {
        // The eight flag jobs have to follow each other without a gap, as the colour is an offset
        // from the first. Direction 0 waves over four frames, direction 1 is a single still one.
        jobs.push_back({fmt::format("OBJECT_FLAG0{}_OBJECT", colour + 1),
                        {frames_of(4, [&](int f) { return art::flag(colour, f, false); }),
                         {art::flag(colour, 0, true)}}});
    }
    jobs.push_back({"OBJECT_STANDARTE_R_OBJECT", {{art::standard(0)}}});
    jobs.push_back({"OBJECT_STANDARTE_V_OBJECT", {{art::standard(1)}}});
    jobs.push_back({"OBJECT_STANDARTE_M_OBJECT", {{art::standard(2)}}});
    jobs.push_back({"OBJECT_SHADOWHERB_GROW", {frames_of(14, [](int f) { return art::shadow_herb(0, f); })}});
    jobs.push_back({"OBJECT_SHADOWHERB_GROWNUP", {{art::shadow_herb(1, 0)}}});
    jobs.push_back({"OBJECT_SHADOWHERB_ROT", {frames_of(3, [](int f) { return art::shadow_herb(2, f); })}});
    // WAVES and WAVE_WIDTHS are read with the same index; names_of() later lists the objects from
    // WAVES as well.
    for (std::size_t w = 0; w < WAVES.size(); ++w)
        jobs.push_back({fmt::format("OBJECT_{}_OBJECT", WAVES[w]),
                        {frames_of(4, [&](int f) { return art::wave(WAVE_WIDTHS[w], f); })}});
    return jobs;
}

// The list fills jobs 0 to 57, so 475 empty jobs follow before the border stones. If the list ever
// grew past 533, the padding would stop working and the stones would get a later number.
Set object_set(const std::vector<ObjectJob>& jobs) {
    SetBuilder b;
    for (const ObjectJob& j : jobs)
        b.job(j.directions);
    // Border stones are job 533 of the set, one frame per player colour.
    while (b.jobs() < BORDER_JOB)
        b.empty_job();
    b.job({frames_of(8, [](int c) { return art::border_stone(c); })});
    return finish(b);
}

// ---- the small sets ----

Set flags_set() {
    SetBuilder b;
    // Two frames in a row share a value: frames 0 and 1 draw flag 0, frames 14 and 15 draw flag 7.
    b.job({frames_of(16, [](int f) { return art::small_flag(f / 2); })});
    return finish(b);
}

Set goods_set() {
    SetBuilder b;
    // The job is the good's index, and direction n - 1 holds the single picture for a pile of n,
    // from 1 to 8.
    for (std::size_t g = 0; g < GOODS.size(); ++g) {
        std::vector<std::vector<Canvas>> dirs;
        for (int n = 1; n <= 8; ++n)
            dirs.push_back({art::goods(static_cast<int>(g), n)});
        b.job(dirs);
    }
    return finish(b);
}

// Effect kinds share set 6 with the fliers, whose kinds are 11 (butterfly), 14 (bird) and 15 (gull).
constexpr std::array<std::string_view, 16> EFFECTS{
    "EFFECT_NO_EFFECT",  "EFFECT_SMOKE",      "EFFECT_FIRE",     "EFFECT_DUST",
    "EFFECT_SPARKLE",    "EFFECT_SPLASH",     "EFFECT_MAGIC",    "EFFECT_SMOKE2",
    "EFFECT_FIRE2",      "EFFECT_DUST2",      "EFFECT_SPARKLE2", "EFFECT_BUTTERFLY1",
    "EFFECT_BUTTERFLY2", "EFFECT_BUTTERFLY3", "EFFECT_BIRD",     "EFFECT_SEAGULL1"};

Set effects_set() {
    SetBuilder b;
    // Covers kinds 0 to 10 by index; kind 0 is drawn as smoke too. From 11 on the fliers take
    // over, so the array must reach exactly to that limit.
    constexpr std::array<art::Effect, 11> LOOKS{art::Effect::Smoke, art::Effect::Smoke,   art::Effect::Fire,
                                                art::Effect::Dust,  art::Effect::Sparkle, art::Effect::Splash,
                                                art::Effect::Magic, art::Effect::Smoke,   art::Effect::Fire,
                                                art::Effect::Dust,  art::Effect::Sparkle};
    for (std::size_t k = 0; k < EFFECTS.size(); ++k) {
        if (k >= 11) {
            const art::Flier f = k == 14   ? art::Flier::Bird
                                 : k == 15 ? art::Flier::Gull
                                           : art::Flier::Butterfly;
            // Fliers have 16 headings of 4 frames, while the effects below have one direction of
            // 8.
            b.job(HEADINGS, 4, [f](int h, int frame) { return art::flier(f, h, frame); });
        } else {
            const art::Effect e = LOOKS[k];
            b.job(1, 8, [e](int, int f) { return art::effect(e, f, 8); });
        }
    }
    return finish(b);
}

Set markers_set() {
    SetBuilder b;
    // Seventeen jobs: 0 and 1 are blank, 2 to 9 show health markers 0 to 7, and 10 to 16 show spot
    // markers 0 to 6.
    for (int f = 0; f < 17; ++f) {
        if (f >= 2 && f <= 9)
            b.job({{art::health_marker(f - 2)}});
        else if (f >= 10)
            b.job({{art::spot_marker(f - 10)}});
        else
            b.job({{Canvas(1, 1, 0, 0)}});
    }
    return finish(b);
}

// Thirteen jobs, whose order animal_jobs() repeats by hand: nothing, four each for deer and
// rabbit, two for the fish and two for the Nessy views. A change in one has to be made in the
// other.
Set animals_set() {
    SetBuilder b;
    b.empty_job();  // ANIMAL_NO_ANIMAL_WALK
    for (const art::Animal a : {art::Animal::Deer, art::Animal::Rabbit}) {
        b.job(DIRECTIONS, 8, [a](int d, int f) { return art::animal(a, d, f, 8, false); });      // walk
        // Four frames that switch between the first two steps of the walk: 0, 1, 0, 1.
        b.job(DIRECTIONS, 4, [a](int d, int f) { return art::animal(a, d, f % 2, 8, false); });  // smell
        b.job(DIRECTIONS, 6, [a](int d, int f) { return art::animal(a, d, f, 6, true); });       // die
        b.job(DIRECTIONS, 8, [a](int d, int f) { return art::animal(a, d, f, 4, false); });      // jump
    }
    b.job(DIRECTIONS, 8,
          [](int d, int f) { return art::animal(art::Animal::Fish, d, f, 8, false); });  // swim
    b.job(DIRECTIONS, 8,
          [](int d, int f) { return art::animal(art::Animal::Fish, d, f, 8, false); });  // jump
    // The direction is ignored: each of the six shows the same view, 0 in this job and 1 in the
    // next, matching the names for left and right.
    b.job(DIRECTIONS, 12, [](int, int f) { return art::animal(art::Animal::Nessy, 0, f, 12, false); });
    b.job(DIRECTIONS, 12, [](int, int f) { return art::animal(art::Animal::Nessy, 1, f, 12, false); });
    return finish(b);
}

std::vector<std::string> animal_jobs() {
    std::vector<std::string> jobs{"ANIMAL_NO_ANIMAL_WALK"};
    for (std::string_view a : {"ANIMAL_DEER", "ANIMAL_RABBIT"})
        for (std::string_view s : {"_WALK", "_SMELL", "_DIE", "_JUMP"})
            jobs.push_back(fmt::format("{}{}", a, s));
    for (std::string_view j :
         {"ANIMAL_FISH_SWIM", "ANIMAL_FISH_JUMP", "ANIMAL_NESSY_VIEW_LEFT", "ANIMAL_NESSY_VIEW_RIGHT"})
        jobs.emplace_back(j);
    return jobs;
}

// Runs parallel to VEHICLES by index and has to be at least as long. Indices 1 to 3 are the ships,
// which the checks by number in vehicle_job_list() rely on.
constexpr std::array<art::Vehicle, 6> VEHICLE_LOOKS{art::Vehicle::Cart,     art::Vehicle::Warship,
                                                    art::Vehicle::Ferry,    art::Vehicle::TradeShip,
                                                    art::Vehicle::Catapult, art::Vehicle::Cart};

// Per vehicle: move, build, move full, bow wave (ships), fire (warship and catapult).
std::vector<std::pair<std::string, std::pair<art::Vehicle, art::VehiclePart>>> vehicle_job_list() {
    // The position is the job number for both the names and vehicle_set(). The optional jobs make
    // the count differ per vehicle: the warship has five, the ferry four, and the catapult also
    // four because it fires but has no bow wave.
    std::vector<std::pair<std::string, std::pair<art::Vehicle, art::VehiclePart>>> out{
        {"VEHICLE_NO_VEHICLE_NOTHING", {art::Vehicle::Cart, art::VehiclePart::Body}}};
    for (std::size_t v = 1; v < VEHICLES.size(); ++v) {
        const art::Vehicle look = VEHICLE_LOOKS[v];
        const std::string n(VEHICLES[v]);
        out.push_back({n + "_MOVE", {look, art::VehiclePart::Body}});
        out.push_back({n + "_BUILD", {look, art::VehiclePart::Build}});
        out.push_back({n + "_MOVE_FULL", {look, art::VehiclePart::Full}});
        if (v <= 3) out.push_back({n + "_BOWWAVE", {look, art::VehiclePart::BowWave}});
        if (v == 1 || v == 4) out.push_back({n + "_FIRE", {look, art::VehiclePart::Fire}});
    }
    return out;
}

Set vehicle_set() {
    SetBuilder b;
    for (const auto& [name, what] : vehicle_job_list()) {
        const auto [look, part] = what;
        // The first entry only holds job 0, so its look and part are never drawn.
        if (name == "VEHICLE_NO_VEHICLE_NOTHING") {
            b.empty_job();
            continue;
        }
        // A vehicle under construction is one still frame, firing takes 6, and moving, loaded or
        // not, and the bow wave take 4.
        const int frames = part == art::VehiclePart::Build ? 1 : part == art::VehiclePart::Fire ? 6 : 4;
        b.job(DIRECTIONS, frames, [look, part](int d, int f) { return art::vehicle(look, part, d, f); });
    }
    return finish(b);
}

Set kopter_set() {
    SetBuilder b;
    // Jobs 0 to 8 are the effects 100 to 108; then the body, the shadow and the rotor.
    for (int k = 0; k < 9; ++k) {
        // Even jobs show magic and odd ones sparkle, so neighbouring effects can be told apart.
        const art::Effect e = k % 2 == 0 ? art::Effect::Magic : art::Effect::Sparkle;
        b.job(1, 8, [e](int, int f) { return art::effect(e, f, 8); });
    }
    b.job(HEADINGS, 1, [](int h, int) { return art::manakopter(art::KopterPart::Body, h, 0); });
    b.job(HEADINGS, 1, [](int h, int) { return art::manakopter(art::KopterPart::Shadow, h, 0); });
    // The rotor has one direction of 8 frames, while body and shadow at jobs 9 and 10 have a still
    // frame for each of 16 headings.
    b.job(1, 8, [](int, int f) { return art::manakopter(art::KopterPart::Rotor, 0, f); });
    return finish(b);
}

// ---- names, game data, sounds ----

formats::ExeNames names_of(const std::vector<ObjectJob>& objects) {
    // Starts from the sample tables and replaces the lists that have to agree with the sets drawn
    // here; a list not touched below keeps the sample's content.
    formats::ExeNames n = sample_exe_names();
    n.dark_objects.clear();
    n.dummy_jobs.clear();
    for (const VeskerJob& j : vesker_jobs())
        n.dummy_jobs.push_back(j.name);
    n.veskers.assign(VESKERS.begin(), VESKERS.end());
    n.buildings.clear();
    for (const std::string& b : building_names())
        n.buildings.push_back(b);
    // The direction names in the order of the building sets' directions.
    n.building_builds = {"BUILDING_NO_BUILDING_BUILD"};
    // Adds four names per known house and none for a spare kind, so the names count through the
    // directions of building_set() in order. Sawmill names, for instance, end in _BUILD,
    // _STANDARD, _FRONTWALL and _WORK.
    for (std::size_t k = 1; k <= building::CASTLE; ++k)
        if (const HouseKind* h = house_of(k))
            for (std::string_view s : STAGE_NAMES)
                n.building_builds.push_back(fmt::format("{}{}", h->name, s));
    // This part does not depend on the objects argument, which is why game_data() can call
    // names_of() with an empty list to get it. The order gives the object numbers: 18 entries
    // here, then the nine waves.
    n.objects = {"OBJECT_NO_OBJECT",     "OBJECT_TREE01A",        "OBJECT_TREE02A",
                 "OBJECT_STONEMINE1_01", "OBJECT_STONEMINE1_02",  "OBJECT_STONEMINE1_03",
                 "OBJECT_GRASS1",        "OBJECT_GRASS2",         "OBJECT_BUSH1",
                 "OBJECT_DARKBUSH1",     "OBJECT_MUSHROOM_DARK1", "OBJECT_MUSHROOM_DARK2",
                 "OBJECT_PEG01",         "OBJECT_FLAG01",         "OBJECT_STANDARTE_R",
                 "OBJECT_STANDARTE_V",   "OBJECT_STANDARTE_M",    "OBJECT_SHADOWHERB"};
    for (std::string_view w : WAVES)
        n.objects.push_back(fmt::format("OBJECT_{}", w));
    n.object_jobs.clear();
    // One name per job in list order, so a name's index is the job number in set 5.
    for (const ObjectJob& j : objects)
        n.object_jobs.push_back(j.name);
    n.animals.assign(ANIMALS.begin(), ANIMALS.end());
    n.animal_jobs = animal_jobs();
    n.animal_lands = {"ANIMAL_LAND_NONE", "ANIMAL_LAND_PLAIN", "ANIMAL_LAND_WATER"};
    n.vehicles.assign(VEHICLES.begin(), VEHICLES.end());
    n.vehicle_jobs.clear();
    for (const auto& [name, what] : vehicle_job_list())
        n.vehicle_jobs.push_back(name);
    n.goods.assign(GOODS.begin(), GOODS.end());
    n.effects.assign(EFFECTS.begin(), EFFECTS.end());
    n.sounds = {"SOUND_NO_SOUND",  "SOUND_HAMMER",    "SOUND_SAW",      "SOUND_CHOP",
                "SOUND_AMB_OCEAN", "SOUND_AMB_RIVER", "SOUND_AMB_BIRD", "SOUND_WORK_TREEFALL",
                "SOUND_FIGHT_DIE", "SOUND_GUI_BELL01"};
    n.sound_variants.clear();
    // Each sound gets one entry with its own index, in line with the bank, which holds one sample
    // per name.
    for (std::uint32_t i = 0; i < n.sounds.size(); ++i)
        n.sound_variants.emplace_back(i, 1);
    n.vesker_classes.assign(32, 0);
    return n;
}

// A hexagon of cells about the building's point, without the rows in front of it (y > 0): the door and
// the builders stand there.
std::vector<std::pair<int, int>> footprint(int r) {
    // The test |x - y| <= r cuts two corners off the square to give the hexagon. Radius 1 leaves 5
    // cells, two at y = -1 and three at y = 0; radius 2 leaves 12.
    std::vector<std::pair<int, int>> cells;
    for (int y = -r; y <= 0; ++y)
        for (int x = -r; x <= r; ++x)
            if (std::abs(x - y) <= r) cells.emplace_back(x, y);
    return cells;
}

XmlElement mask_of(std::string name, const std::vector<std::pair<int, int>>& cells, int r) {
    // There is one row per y from -r to r, with the leftmost column x = -r in bit 31. For r = 1
    // the rows are 0xC0000000, 0xE0000000 and 0. The 64-bit type keeps bit 31 from becoming a
    // sign, and r may not exceed 15 or the shift would turn negative.
    std::vector<long long> rows(static_cast<std::size_t>(2 * r + 1), 0);
    for (const auto& [x, y] : cells)
        rows[static_cast<std::size_t>(y + r)] |= 1LL << (31 - (x + r));
    return mask_xml(std::move(name), rows);
}

struct HouseData {
    std::uint8_t kind;
    int radius;
    std::string_view house_kind;
    std::string_view inhabitant;
    // In the sawmill's entry the wood it fetches has type 1 and the boards it puts out have type
    // 0; the castle's piles have type 4 and no fixed good.
    std::vector<std::tuple<std::string_view, int, int, int>> piles;  // good, dx, dy, type
    int boards, stone, gold;
    // Only castle and towers have a value above 0 here.
    int influence;
    // Garrison places: swordsmen's inside, bowmen's on top.
    int swordsmen, bowmen;
};

std::vector<HouseData> houses() {
    using namespace building;
    // Piles lie at dy = 1, the row in front of the footprint, so they do not fall on blocked
    // cells. Each kind listed has to be in HOUSE_KINDS, because house_xml() looks its name up
    // without a check.
    return {
        {CASTLE,
         2,
         "HOUSE_KIND_CASTLE",
         "VESKER_NO_VESKER",
         {{"GOOD_NO_GOOD", 1, 1, 4}, {"GOOD_NO_GOOD", 2, 1, 4}, {"GOOD_NO_GOOD", -1, 1, 4}},
         0,
         0,
         0,
         9,
         3,
         3},
        {WOODCUTTER,
         1,
         "HOUSE_KIND_PRODUCTION",
         "VESKER_WOODCUTTER",
         {{"GOOD_WOOD", 1, 1, 0}},
         2,
         1,
         0,
         0,
         0,
         0},
        {SAWMILL,
         1,
         "HOUSE_KIND_PRODUCTION",
         "VESKER_CARRIER",
         {{"GOOD_WOOD", 1, 1, 1}, {"GOOD_BOARD", -1, 1, 0}},
         3,
         2,
         0,
         0,
         0,
         0},
        {STONECUTTER,
         1,
         "HOUSE_KIND_PRODUCTION",
         "VESKER_STONECUTTER",
         {{"GOOD_STONE", 1, 1, 0}},
         2,
         1,
         0,
         0,
         0,
         0},
        {TOWER, 1, "HOUSE_KIND_MILITARY", "VESKER_NO_VESKER", {}, 2, 3, 0, 7, 1, 2},
        {TOWER_BIG, 1, "HOUSE_KIND_MILITARY", "VESKER_NO_VESKER", {}, 3, 4, 0, 9, 2, 3},
        {RESIDENCE, 1, "HOUSE_KIND_RESIDENCE", "VESKER_NO_VESKER", {}, 3, 2, 0, 0, 0, 0},
        {RESIDENCE_MEDIUM, 1, "HOUSE_KIND_RESIDENCE", "VESKER_NO_VESKER", {}, 4, 3, 0, 0, 0, 0},
        {FARM, 1, "HOUSE_KIND_PRODUCTION", "VESKER_CARRIER", {{"GOOD_BREAD", 1, 1, 0}}, 3, 1, 0, 0, 0, 0},
        {HALL, 1, "HOUSE_KIND_PRODUCTION", "VESKER_NO_VESKER", {}, 3, 3, 1, 0, 0, 0},
    };
}

// An empty part or good means that the step has none, and program_xml() then leaves the element
// out.
struct Step {
    std::string_view task;
    std::string_view part;
    int duration;
    std::string_view good;
};

// Turns each step into a node in the given order. The woodcutter's first step becomes the task
// CEntityTask::GO_TO_TARGET with the part WOODCUTTER_WALK and duration 10, without an entity.
XmlElement program_xml(std::string id, std::initializer_list<Step> steps) {
    XmlElement job("job");
    job.attr("id", std::move(id));
    for (const Step& s : steps) {
        XmlElement node("node");
        node.add("task", fmt::format("CEntityTask::{}", s.task));
        if (!s.part.empty()) node.add("jobPart", std::string(s.part));
        node.add("duration", s.duration);
        if (!s.good.empty()) node.add("entity", std::string(s.good));
        job.add(std::move(node));
    }
    return job;
}

// The work of the producing houses: the woodcutter fells a tree, chops it and brings the logs home; the
// sawmill saws boards of them; the stonecutter breaks stone off the rocks.
std::vector<XmlElement> programs() {
    std::vector<XmlElement> out;
    // The ids have to equal what house_xml() builds from the house name: BUILDING_WOODCUTTERHUT
    // gives ANIM_WOODCUTTERHUT_WORK. The parts have to be job names from vesker_jobs(), and the
    // good has to be one the house has a pile for.
    out.push_back(
        program_xml("ANIM_WOODCUTTERHUT_WORK", {{"GO_TO_TARGET", "WOODCUTTER_WALK", 10, ""},
                                             {"WORK_ON_ENTITY", "WOODCUTTER_CHOP", 16, ""},
                                             {"WORK_ON_ENTITY", "WOODCUTTER_CHOP", 16, ""},
                                             {"WORK_ON_ENTITY", "WOODCUTTER_CHOP", 16, ""},
                                             {"WORK_ON_ENTITY", "WOODCUTTER_CHOP", 16, ""},
                                             {"RESOURCE_GATHERING", "WOODCUTTER_CHOP", 8, "GOOD_WOOD"},
                                             {"GO_HOME", "C_WALK_WOOD", 10, ""},
                                             {"PUT_GOOD", "", 4, "GOOD_WOOD"},
                                             {"CHECKIN", "", 1, ""}}));
    // No step names a part, since the carrier works inside; the visible work is the saw in the
    // house's patch animation.
    out.push_back(program_xml("ANIM_SAWMILL_WORK", {{"GET_GOOD", "", 4, "GOOD_WOOD"},
                                                    {"WORK", "", 80, ""},
                                                    {"PUT_GOOD", "", 4, "GOOD_BOARD"},
                                                    {"CHECKIN", "", 1, ""}}));
    out.push_back(
        program_xml("ANIM_STONECUTTERHUT_WORK", {{"GO_TO_TARGET", "STONECUTTER_WALK", 10, ""},
                                              {"WORK_ON_ENTITY", "STONECUTTER_WORK", 40, ""},
                                              {"RESOURCE_GATHERING", "STONECUTTER_WORK", 8, "GOOD_STONE"},
                                              {"GO_HOME", "C_WALK_STONE", 10, ""},
                                              {"PUT_GOOD", "", 4, "GOOD_STONE"},
                                              {"CHECKIN", "", 1, ""}}));
    return out;
}

XmlElement house_xml(const HouseData& h) {
    // Dereferences the lookup directly, so a kind that is missing from HOUSE_KINDS must not get
    // here.
    const std::string_view name = house_of(h.kind)->name;
    XmlElement b("building");
    b.attr("id", std::string(name));
    const int r = h.radius;
    b.add("iHotSpotX", 0).add("iHotSpotY", 0);
    // The rectangle reaches down to +r although the footprint ends at y = 0; the masks have the
    // same 2r + 1 rows, so both start from the same corner.
    b.add(XmlElement("bitBoundingRect").add("minX", -r).add("maxX", r).add("minY", -r).add("maxY", r));
    const auto cells = footprint(r);
    // Building ground, digging ground and blocked ground are the same cells, while the water masks
    // and the repealing one stay empty.
    b.add(mask_of("buildingPosLines", cells, r));
    b.add(mask_of("digPosLines", cells, r));
    b.add(mask_xml("repealingPosLines", {}));
    b.add(mask_of("blockPosLines", cells, r));
    b.add(mask_xml("waterPosLines", {}));
    b.add(mask_xml("waterFreePosLines", {}));
    b.add(mask_xml("waterBlockPosLines", {}));
    b.add("boards", h.boards).add("stone", h.stone).add("gold", h.gold).add("builderNumber", 2);
    // The two builders stand at x = 1 and x = -1 in the row below the footprint, either side of
    // the door at (0, 1).
    b.add(XmlElement("builderInfo").add("xOffset", 1).add("yOffset", 1).add("dir", 4));
    b.add(XmlElement("builderInfo").add("xOffset", -1).add("yOffset", 1).add("dir", 5));
    b.add(XmlElement("flag").add("xOffset", 0).add("yOffset", 0));
    b.add(XmlElement("door").add("xOffset", 0).add("yOffset", 1));
    b.add(XmlElement("workingpos").add("xOffset", 0).add("yOffset", 1));
    for (const auto& [good, dx, dy, type] : h.piles)
        b.add(XmlElement("pile")
                  .add("good", std::string(good))
                  .add("xOffset", dx)
                  .add("yOffset", dy)
                  .add("xPixelOffset", 0)
                  .add("yPixelOffset", 0)
                  .add("type", type)
                  .add("patch", 0)
                  .add("appearance", 0));
    // The job is the house's _WORK name, the fourth direction name that names_of() writes for it.
    b.add(XmlElement("patches").add(XmlElement("patch")
                                        .add("slot", 1)
                                        .add("ticks", 40)
                                        .add("job", fmt::format("{}_WORK", name))
                                        .add("type", "TIMED")));
    b.add("kind", std::string(h.house_kind))
        .add("inhabitant", std::string(h.inhabitant))
        .add("tool", "GOOD_NO_GOOD");
    b.add("productiondelay", 4)
        .add("dummyValue", 8)
        .add("influenceRadius", h.influence)
        .add("Hitpoints", 400);
    // The number of veskers is the garrison, 6 for the castle, and has to agree with the places
    // added at the end.
    b.add("explorerRadius", 8).add("workingAreaRadius", 12).add("veskerNumber", h.swordsmen + h.bowmen);
    // Only these three have a program in programs(). The farm and the hall are production houses
    // as well but get no list, so no id here lacks its job.
    if (h.kind == building::WOODCUTTER || h.kind == building::SAWMILL || h.kind == building::STONECUTTER) {
        const std::string_view tag = tag_of(name, "BUILDING_");
        b.add(XmlElement("animLists").add("animList", fmt::format("ANIM_{}_WORK", tag)));
    }
    // The places spread 10 pixels apart about the middle, by whole-number division: three men
    // stand at -10, 0 and 10, two at 0 and 10, one at 0.
    for (int s = 0; s < h.swordsmen; ++s)
        b.add(XmlElement("vesker")
                  .add("xOffset", (s - (h.swordsmen - 1) / 2) * 10)
                  .add("yOffset", -8)
                  .add("direction", 1)
                  .add("top", "false"));
    // The bowmen stand on top, 12 pixels apart. The castle, the only house of radius 2, has them
    // at -34; the towers, with their higher walls, at -40.
    for (int s = 0; s < h.bowmen; ++s)
        b.add(XmlElement("vesker")
                  .add("xOffset", (s - (h.bowmen - 1) / 2) * 12)
                  .add("yOffset", h.radius == 2 ? -34 : -40)
                  .add("direction", 1)
                  .add("top", "true"));
    return b;
}

// Prefixes are compared for the two soldier types so that numbered names such as
// VESKER_SWORDSMAN_01 match too. Anyone not listed is a worker.
std::string_view role_of(std::string_view vesker) {
    if (vesker.starts_with("VESKER_SWORDSMAN") || vesker.starts_with("VESKER_BOWMAN")) return "SOLDIER_ROLE";
    if (vesker == "VESKER_PIONEER") return "PIONEER_ROLE";
    if (vesker == "VESKER_GEOLOGIST") return "GEOLOGIST_ROLE";
    return "WORKER_ROLE";
}

GameDataWriter game_data() {
    GameDataWriter w;
    // Each race gets the same buildings, veskers, jobs and vehicles; only the pictures differ
    // between them.
    for (auto race : GameDataWriter::RACE_IDS) {
        for (const HouseData& h : houses())
            w.add(GameFile::Buildings, race, house_xml(h));
        for (std::size_t v = 1; v < VESKERS.size(); ++v) {
            const std::string_view tag = tag_of(VESKERS[v], "VESKER_");
            XmlElement x = vesker_xml(VESKERS[v]);
            // The sample's list is replaced by a single id, and the job with that id is added a
            // few lines further down.
            x.remove("animLists").add(XmlElement("animLists").add("animList", fmt::format("ANIM_{}", tag)));
            x.set("role", std::string(role_of(VESKERS[v]))).set("tool", "GOOD_NO_GOOD");
            // The stonecutter's search is turned to stone, the woodcutter keeps the one from the
            // sample, and the others lose theirs.
            if (VESKERS[v] == "VESKER_STONECUTTER")
                x.child("search").set("searchType", "SEARCH_STONE");
            else if (VESKERS[v] != "VESKER_WOODCUTTER")
                x.remove("search");
            w.add(GameFile::Veskers, race, std::move(x));
            XmlElement job("job");
            job.attr("id", fmt::format("ANIM_{}", tag));
            job.add(XmlElement("node")
                        .add("task", "CEntityTask::GOTO")
                        .add("jobPart", fmt::format("{}_WALK", tag))
                        .add("duration", 10));
            w.add(GameFile::Jobs, race, std::move(job));
        }
        for (std::size_t i = 1; i < VEHICLES.size(); ++i)
            w.add(GameFile::Vehicles, race, vehicle_xml(VEHICLES[i]));
        // The list is built anew for each race because its elements are moved out here.
        for (XmlElement& p : programs())
            w.add(GameFile::Jobs, race, std::move(p));
    }
    // Only the object names are wanted, and they do not depend on the job list, so an empty one
    // will do.
    const auto objects = names_of({}).objects;
    for (std::size_t i = 1; i < objects.size(); ++i) {
        XmlElement o = object_xml(objects[i]);
        // Plants and waves do not block the way.
        const bool blocks = objects[i].starts_with("OBJECT_TREE") || objects[i].starts_with("OBJECT_STONE");
        // The prefix OBJECT_STONE also covers the STONEMINE names. Things with 0 can be walked
        // through and built over.
        o.set("blocking", blocks ? 1 : 0).set("building", blocks ? 1 : 0).set("repellent", 0);
        w.add(GameFile::Objects, std::move(o));
    }
    for (const auto& [job, sound, frame] :
         {std::tuple{"WOODCUTTER_CHOP", "SOUND_CHOP", 4}, std::tuple{"B_WORK", "SOUND_HAMMER", 4},
          std::tuple{"STONECUTTER_WORK", "SOUND_HAMMER", 4}}) {
        XmlElement j("job");
        j.attr("id", job);
        // Frame 4 is the middle of the eight-frame work animation, so the sound comes once per
        // swing.
        j.add(XmlElement("sound").attr("id", sound).add("frame", frame));
        w.add(GameFile::JobSounds, std::move(j));
    }
    // The section and sound names have to be names from names_of(), as with EFFECT_BIRD and
    // SOUND_AMB_BIRD.
    w.cfg(
        "animals.cfg",
        "[ANIMAL_DATA]\nMAX_ANIMALS = 40\nLAND_POP = 60\nPLAIN_TREES = 4\nLIGHT_TREES = 10\nDEEP_TREES = 30\n"
        "AMOUNT_BUTTERFLY = 6\nAMOUNT_BIRDS = 6\nAMOUNT_SEAGULL = 6\n"
        "[ANIMAL_DEER]\nLAND_TYPE = ANIMAL_LAND_LIGHTFOREST\nHUNTABLE = 1\nRUNAWAY = 1\nMIN_TREES = 2\n"
        "MAX_TREES = 60\n"
        "[ANIMAL_RABBIT]\nLAND_TYPE = ANIMAL_LAND_PLAIN\nHUNTABLE = 1\nRUNAWAY = 1\n"
        "[ANIMAL_FISH]\nLAND_TYPE = ANIMAL_LAND_WATER\n"
        "[EFFECT_BIRD]\nSOUND = <SOUND_AMB_BIRD>\nSOUND_INTERVAL = 200\n");
    w.cfg("soundfx.cfg", "[SOUND_VOLUMES]\nSOUND_CHOP = 80\nSOUND_HAMMER = 70\n");
    return w;
}

SoundBankFiles sound_bank(std::size_t count) {
    SoundBankWriter bank;
    for (std::size_t i = 0; i < count; ++i) {
        std::vector<std::uint8_t> samples(64);
        // A square wave about 128, the middle of unsigned 8-bit sound, switching between 148 and
        // 108 every 2 + i samples. Sound 0 repeats every 4 samples, about 5,500 Hz, and sound 9
        // every 22, about 1,000 Hz, so they can be told apart by ear.
        for (std::size_t s = 0; s < samples.size(); ++s)
            samples[s] = static_cast<std::uint8_t>(128 + ((s / (2 + i)) % 2 == 0 ? 20 : -20));
        bank.add(wav_pcm8(samples, 1, 22050), static_cast<std::uint32_t>(i));
    }
    return bank.finish();
}

ByteVec landscape_strip() {
    GhWriter gh;
    // The height is passed in units of 256 rows so that it fits a byte: 11,264 rows count as 44.
    gh.block_16bit(1, static_cast<std::uint8_t>(SYNTH_STRIP_ROWS / 256), art::landscape_565());
    return gh.finish();
}

// Appends the colours of grounds 0 to 31 to the caller's table and returns the library's bytes;
// the table is not cleared first.
ByteVec engine_library(std::vector<std::array<std::uint8_t, 3>>& table) {
    // The minimap's ground colours: the base colour of each ground type the strip paints.
    std::vector<std::pair<std::uint16_t, std::uint8_t>> writes;
    for (int g = 0; g < 256; ++g) {
        const auto rgb = art::ground_rgb(g);
        if (g < 32) table.push_back(rgb);
        // The target is a table of three bytes per ground. Ground 16 starts at 48, so its green
        // value 150 goes to offset 49; 256 grounds make 768 writes.
        for (std::size_t c = 0; c < 3; ++c)
            writes.emplace_back(static_cast<std::uint16_t>(g * 3 + static_cast<int>(c)), rgb[c]);
    }
    ByteVec out = bytes_of("MZ engine library");
    // Pads the head to 64 bytes, so the code that follows starts at a fixed offset.
    out.resize(64, 0xCC);
    const ByteVec code = ground_color_code(writes);
    out.insert(out.end(), code.begin(), code.end());
    out.insert(out.end(), 8, 0xCC);
    return out;
}

void add_hd_landscape(DataFolderBuilder& folder) {
    // Twice the classic strip's size, normal rows in the first picture and the dark ones in the second.
    const std::vector<std::uint8_t> strip = art::landscape_rgba(2);
    // The strip holds as many dark rows as normal ones, so the middle of the buffer is the border
    // between them. At scale 2 a row is 512 * 4 bytes, which gives 11,264 rows per picture.
    const std::size_t half = strip.size() / 2;
    const std::uint32_t rows = static_cast<std::uint32_t>(half / (512 * 4));
    const std::vector<std::uint8_t> first(strip.begin(), strip.begin() + static_cast<std::ptrdiff_t>(half));
    const std::vector<std::uint8_t> second(strip.begin() + static_cast<std::ptrdiff_t>(half), strip.end());
    add_hd_pak(
        folder, "2#Orig",
        ZipWriter().stored("1.png", png_rgba(512, rows, first)).stored("2.png", png_rgba(512, rows, second)));
}

}  // namespace

std::vector<std::string> building_names() {
    std::vector<std::string> out{"BUILDING_NO_BUILDING"};
    // There is one name for each number up to CASTLE, so a name's index is the building kind.
    // Spare kinds get a filler name with a two-digit number to hold their place.
    for (std::size_t k = 1; k <= building::CASTLE; ++k) {
        const HouseKind* h = house_of(k);
        out.push_back(h != nullptr ? std::string(h->name) : fmt::format("BUILDING_SPARE_{:02}", k));
    }
    return out;
}

// Writes the folder part by part and fills in the description on the way; with hd set it also adds
// the landscape at twice the size.
SyntheticGame add(DataFolderBuilder& folder, bool hd) {
    SyntheticGame game;
    // Made once and used for both the names and set 5, which keeps the object jobs and their
    // pictures in the same order.
    const std::vector<ObjectJob> objects = object_jobs();
    game.names = names_of(objects);
    game.key = TEST_MAP_KEY;
    game.map128 = "map/multiplayer/synth128.map";

    folder.file("Exe/QX_Main.exe", exe_from_names(game.names));
    // The call also fills game.ground_colours, so the returned colours are those written into the
    // library.
    folder.file("Exe/GfxEngine.dll", engine_library(game.ground_colours));
    CatalogSet texts = catalog_set();
    // Text 0 stands for "no text": elements without a tooltip ask for it, and a word there shows as one.
    texts.texts0[0].clear();
    // The menu's texts have to be in place before the next call writes the texts out.
    add_menu_texts(texts.texts1);
    add_texts_and_gui(folder, texts);
    const MenuMaps menu =
        add_menu(folder, [](std::uint32_t side, MenuMap use) {
            // The two flags single out the map for free choice of races and the campaign maps;
            // other uses get a plain map of the asked size.
            return map_file(side, use == MenuMap::FreeRaces, use == MenuMap::Campaign);
        });
    game.missions = menu.campaign;
    // Campaign missions come first and the tutorial ones after them.
    game.missions.insert(game.missions.end(), menu.tutorial.begin(), menu.tutorial.end());
    game_data().add_to(folder);
    folder.file("Gfx/2.gh6", landscape_strip());

    // The files are written before the layout is moved out of the set. The layout is stored with
    // the set number, since the numbers are neither complete nor added in order.
    const auto put = [&](std::uint32_t n, Set set, PaletteNames names = PaletteNames::Pa6) {
        add_sprite_set(folder, n, set.files, names);
        game.layouts.emplace_back(n, std::move(set.layout));
    };
    put(1, flags_set());
    put(3, goods_set());
    put(5, object_set(objects));
    put(6, effects_set());
    put(7, markers_set());
    put(8, animals_set());
    // The race is the offset within both groups: race 3 gets buildings in set 13 and veskers in
    // set 23.
    for (int race = 0; race < 5; ++race) {
        put(static_cast<std::uint32_t>(10 + race), building_set(race));
        put(static_cast<std::uint32_t>(20 + race), vesker_set(race));
    }
    // Vehicles look the same for each race, so the set is drawn once and copied into the five
    // numbers.
    const Set vehicles = vehicle_set();
    for (std::uint32_t n = 30; n <= 34; ++n)
        put(n, vehicles);
    put(37, kopter_set(), PaletteNames::P26);
    // Set 9 consists of one blank pixel, enough for the set to exist with a valid first job.
    put(9, finish([] {
            SetBuilder b;
            b.job({{Canvas(1, 1, 0, 0)}});
            return b;
        }()));

    // The bank takes its size from the sound names, so there is one sample for each of them.
    add_sound_bank(folder, sound_bank(game.names.sounds.size()));
    folder.file("Map/multiplayer/synth128.map", map_file(128));
    if (hd) add_hd_landscape(folder);
    return game;
}

}  // namespace qx::testkit::legible

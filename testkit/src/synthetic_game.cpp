/*
 * Writes a complete small game into a data folder, with names, program files, game data, sprites,
 * sounds and maps, where a sprite's colour can be computed from its set and job. synthetic_names()
 * comes first, because its lists decide how many jobs the main sprite sets have, which game data
 * entries exist and how many sounds are written. add_synthetic_game() puts the pieces together and
 * keeps each set's layout in the returned SyntheticGame. Its frames() and frame_colour() answer
 * from those layouts, so a test can work out which frame and colour to expect without reading the
 * files back.
 */
#include "qx/testkit/synthetic_game.hpp"

#include <string_view>

#include <fmt/format.h>

#include "qx/testkit/exe_builder.hpp"
#include "qx/testkit/font_writer.hpp"
#include "qx/testkit/gamedata_writer.hpp"
#include "qx/testkit/gh_writer.hpp"
#include "qx/testkit/hd_patch.hpp"
#include "qx/testkit/map_writer.hpp"
#include "qx/testkit/photo_writer.hpp"
#include "qx/testkit/sound_writer.hpp"
#include "qx/testkit/sprite_writer.hpp"
#include "qx/testkit/zip_writer.hpp"
#include "synth_legible.hpp"

namespace qx::testkit {

namespace {

using Layout = std::vector<std::vector<std::size_t>>;  // per job, the frames of each direction

// Vesker and building names by their tags; the tag names the walk job ("<TAG>_WALK").
constexpr std::array<std::string_view, 7> VESKER_TAGS{"CARRIER", "PRIEST", "SOLDIER", "WOODCUTTER",
                                                      "BUILDER", "DONKEY", "SCOUT"};
// The order sets the building numbers: after the placeholder at 0, WOODCUTTER is 1, SAWMILL 2 and
// TOWER 3. map64() places buildings by these numbers, so a new tag belongs at the end.
constexpr std::array<std::string_view, 3> BUILDING_TAGS{"WOODCUTTER", "SAWMILL", "TOWER"};
// The directions of every building job after the first, in slot order.
constexpr std::array<std::string_view, 4> BUILDING_DIRECTIONS{"_BUILD", "_STANDARD", "_FRONTWALL", "_WORK"};
// layout_of() takes the length of this table as the number of wave jobs at the end of the object
// jobs.
constexpr std::array<std::string_view, 9> WAVES{"WAVE216X99",   "WAVE120X63",   "WAVE96X63",
                                                "WAVE96X54",    "WAVE48X18",    "WAVE24X9",
                                                "WAVE48X18_V1", "WAVE48X18_V2", "WAVE48X18_V3"};

// Starts from the sample names, so a list that is not cleared or replaced here keeps the sample's
// content. Lists that belong together are filled in step, and other functions rely on their order
// and length.
formats::ExeNames synthetic_names() {
    formats::ExeNames n = sample_exe_names();
    n.dark_objects.clear();
    n.dummy_jobs = {"DUMMY_NONE",
                    "C_WALK",
                    "C_WALK_WOOD",
                    "C_WALK_STONE",
                    "C_WALK_BOARD",
                    "B_WORK",
                    "DONKEY_WALK_FULLBASKET",
                    "WOODCUTTER_CHOP"};
    // Entry 0 is a placeholder, so the vesker at index k of the tags gets number k + 1: CARRIER is
    // 1 and WOODCUTTER is 4.
    n.veskers = {"VESKER_NO_VESKER"};
    for (auto tag : VESKER_TAGS) {
        n.veskers.push_back(fmt::format("VESKER_{}", tag));
        // The walk jobs follow the eight fixed ones, so CARRIER_WALK is job 8. walk_job() refers
        // to the same "<TAG>_WALK" names, so both places must spell them alike.
        n.dummy_jobs.push_back(fmt::format("{}_WALK", tag));
    }
    n.buildings = {"BUILDING_NO_BUILDING"};
    n.building_builds = {"BUILDING_NO_BUILDING_BUILD"};
    for (auto tag : BUILDING_TAGS) {
        n.buildings.push_back(fmt::format("BUILDING_{}", tag));
        // One flat entry per building and direction: with the placeholder that makes 1 + 3 * 4 =
        // 13 names, and BUILDING_SAWMILL_WORK stands at 1 + 4 + 3 = 8. layout_of() gives the
        // building sets the same 13 directions in the same order.
        for (auto d : BUILDING_DIRECTIONS)
            n.building_builds.push_back(fmt::format("BUILDING_{}{}", tag, d));
    }
    n.objects = {"OBJECT_NO_OBJECT",   "OBJECT_TREE",        "OBJECT_STONE",     "OBJECT_GRASS1",
                 "OBJECT_GRASSLAND",   "OBJECT_PEG01",       "OBJECT_FLAG01",    "OBJECT_STANDARTE_R",
                 "OBJECT_STANDARTE_V", "OBJECT_STANDARTE_M", "OBJECT_SHADOWHERB"};
    n.object_jobs = {"OBJECT_NO_OBJECT_NOTHING", "OBJECT_TREE_GROWNUP",    "OBJECT_TREE_CUT",
                     "OBJECT_TREE_GROW_01",      "OBJECT_TREE_GROW",       "OBJECT_TREE_FALLDOWN",
                     "OBJECT_TREE_LYING",        "OBJECT_TREE_CHOPLOG_01", "OBJECT_TREE_NO_MORE_LOG",
                     "OBJECT_TREE_DISAPPEAR",    "OBJECT_SHADOWHERB_GROW", "OBJECT_SHADOWHERB_GROWNUP",
                     "OBJECT_SHADOWHERB_ROT"};
    // Starts at 2 because the placeholder and the tree have their jobs written out above. It must
    // run before the waves are added to the objects, or they would get their jobs twice.
    for (std::size_t i = 2; i < n.objects.size(); ++i)
        n.object_jobs.push_back(n.objects[i] + "_OBJECT");
    // The wave jobs have to stay the last object jobs, since layout_of() finds them by counting
    // back from the end.
    for (auto w : WAVES) {
        n.objects.push_back(fmt::format("OBJECT_{}", w));
        n.object_jobs.push_back(fmt::format("OBJECT_{}_OBJECT", w));
    }
    n.animals = {"ANIMAL_NO_ANIMAL", "ANIMAL_DEER", "ANIMAL_FISH", "ANIMAL_NESSY"};
    n.animal_jobs = {"ANIMAL_NO_ANIMAL_WALK", "ANIMAL_DEER_WALK",       "ANIMAL_DEER_SMELL",
                     "ANIMAL_DEER_DIE",       "ANIMAL_DEER_JUMP",       "ANIMAL_FISH_SWIM",
                     "ANIMAL_FISH_JUMP",      "ANIMAL_NESSY_VIEW_LEFT", "ANIMAL_NESSY_VIEW_RIGHT"};
    n.animal_lands = {"ANIMAL_LAND_NONE", "ANIMAL_LAND_PLAIN", "ANIMAL_LAND_WATER"};
    n.vehicles = {"VEHICLE_NO_VEHICLE", "VEHICLE_CART", "VEHICLE_SHIP"};
    n.vehicle_jobs = {"VEHICLE_NO_VEHICLE_NOTHING", "VEHICLE_CART_MOVE",  "VEHICLE_CART_MOVE_FULL",
                      "VEHICLE_SHIP_MOVE_EMPTY",    "VEHICLE_SHIP_BUILD", "VEHICLE_SHIP_MOVE_FULL",
                      "VEHICLE_SHIP_BOWWAVE",       "VEHICLE_SHIP_FIRE"};
    n.goods = {"GOOD_NO_GOOD", "GOOD_WOOD", "GOOD_STONE", "GOOD_BOARD"};
    n.effects = {"EFFECT_NO_EFFECT", "EFFECT_SMOKE", "EFFECT_FIRE"};
    n.sounds = {"SOUND_NO_SOUND", "SOUND_HAMMER", "SOUND_SAW", "SOUND_CHOP", "SOUND_AMBIENT_WATER",
                "SOUND_AMBIENT_FOREST", "SOUND_BELL",
                // The bell the application rings for messages.
                "SOUND_GUI_BELL01"};
    n.sound_variants.clear();
    // Runs after the sound list is final, so that every sound gets its entry.
    for (std::uint32_t i = 0; i < n.sounds.size(); ++i)
        n.sound_variants.emplace_back(i, 1);
    return n;
}

// Uniform layouts: `jobs` jobs of `directions` directions of `frames` frames each.
Layout uniform(std::size_t jobs, std::size_t directions, std::size_t frames) {
    return Layout(jobs, std::vector<std::size_t>(directions, frames));
}

// Gives the shape of a sprite set: jobs, their directions and the frames in each. Job counts come
// from the name lists where a set has one, so a name added there also adds pictures. sprite_set()
// writes the frames in this order and SyntheticGame::frames() counts them in the same order.
Layout layout_of(std::uint32_t set, const formats::ExeNames& n) {
    if (set >= 10 && set <= 14) {
        // Job 0 has the one direction "BUILDING_NO_BUILDING_BUILD"; each building its four, in slot order;
        // the work direction is the patch animation.
        Layout l{{1}};
        // Job k is building k, with 1 + 1 + 1 + 4 = 7 frames. With the single frame of job 0
        // before them, the sawmill's frames are 8 to 14.
        for (std::size_t k = 1; k < n.buildings.size(); ++k)
            l.push_back({1, 1, 1, 4});
        return l;
    }
    if (set >= 20 && set <= 24) return uniform(n.dummy_jobs.size(), 6, 2);
    if (set >= 30 && set <= 34) return uniform(n.vehicle_jobs.size(), 6, 2);
    switch (set) {
        case 1:
            return uniform(4, 1, 2);
        case 3:
            // A direction per pile height of 1 to 8 goods.
            return uniform(n.goods.size(), 8, 1);
        case 5: {
            Layout l = uniform(n.object_jobs.size(), 1, 2);
            // The object jobs number 13 written out, 9 by object name and 9 waves, 31 in all, so
            // this gives jobs 22 to 30 one direction of four frames.
            for (std::size_t j = l.size() - WAVES.size(); j < l.size(); ++j)
                l[j] = {4};
            l[1] = {5};  // the grown tree
            return l;
        }
        case 6:
            return uniform(n.effects.size(), 1, 3);
        case 7:
            return uniform(17, 1, 1);
        case 8:
            return uniform(n.animal_jobs.size(), 6, 2);
        case 37:
            return uniform(2, 1, 3);
        // A set without a case of its own still gets one picture, so a new set number yields a
        // valid, if tiny, set.
        default:
            return uniform(1, 1, 1);
    }
}

// All frames share one image, and only the palette differs from job to job. Two frames of the same
// job therefore look the same, and a picture identifies its set and job but not its direction or
// frame.
SpriteSetFiles sprite_set(std::uint32_t set, const Layout& layout) {
    SpriteSetWriter w;
    std::vector<formats::Pixel> pixels(std::size_t{SYNTH_FRAME_W} * SYNTH_FRAME_H,
                                       formats::Pixel::color(SYNTH_BODY_INDEX));
    // The bottom row uses the player index instead of the body index, so each picture also shows
    // whether player colours are applied.
    for (std::size_t x = 0; x < SYNTH_FRAME_W; ++x)
        pixels[std::size_t{SYNTH_FRAME_H - 1} * SYNTH_FRAME_W + x] =
            formats::Pixel::color(SYNTH_PLAYER_INDEX);
    SpriteImage image;
    image.width = SYNTH_FRAME_W;
    image.height = SYNTH_FRAME_H;
    image.left = SYNTH_LEFT;
    image.top = SYNTH_TOP;
    image.pixels = pixels;
    for (std::size_t j = 0; j < layout.size(); ++j) {
        // Each job has its palette: the job colour at the body index, player shades after the 256 entries.
        std::vector<std::uint16_t> colours = player_palette(static_cast<std::uint16_t>(set * 31 + j));
        // Must come after player_palette() has filled the table, as it replaces one entry of it,
        // and before add_colours() takes the table.
        colours[SYNTH_BODY_INDEX] = synthetic_colour(set, j);
        w.set_palette(j, w.add_colours(colours));
        w.begin_job();
        for (const std::size_t frames : layout[j]) {
            w.begin_direction();
            for (std::size_t f = 0; f < frames; ++f)
                w.add_image(image);
        }
    }
    return w.finish();
}

// Fills each row of 256 pixels with the one colour that synthetic_strip_colour() gives for it, so
// a sampled colour tells which band it came from.
ByteVec landscape_strip() {
    std::vector<std::uint16_t> colours(std::size_t{256} * SYNTH_STRIP_ROWS);
    for (std::uint32_t y = 0; y < SYNTH_STRIP_ROWS; ++y)
        std::fill_n(colours.begin() + std::ptrdiff_t{256} * y, 256, synthetic_strip_colour(y));
    GhWriter gh;
    // The height is passed in units of 256 rows and the division drops a remainder, so
    // SYNTH_STRIP_ROWS has to be a multiple of 256.
    gh.block_16bit(1, static_cast<std::uint8_t>(SYNTH_STRIP_ROWS / 256), colours);
    return gh.finish();
}

// Stays within a byte for the 32 grounds in use: ground 31 gives 248, 131 and 94. The red part
// alone already differs for each of them.
std::array<std::uint8_t, 3> ground_colour(std::size_t g) {
    return {static_cast<std::uint8_t>(g * 8), static_cast<std::uint8_t>(255 - g * 4),
            static_cast<std::uint8_t>(g * 3 + 1)};
}

// Appends the colours to the caller's table and builds the code from the same values, so the
// expected colours and the file cannot drift apart.
ByteVec engine_library(std::vector<std::array<std::uint8_t, 3>>& table) {
    std::vector<std::pair<std::uint16_t, std::uint8_t>> writes;
    for (std::size_t g = 0; g < 32; ++g) {
        table.push_back(ground_colour(g));
        // Three bytes per ground, one after the other: ground 2 writes at offsets 6, 7 and 8, and
        // the last write goes to 95.
        for (std::size_t c = 0; c < 3; ++c)
            writes.emplace_back(static_cast<std::uint16_t>(g * 3 + c), table.back()[c]);
    }
    ByteVec out = bytes_of("MZ engine library");
    // Pads the header text to 64 bytes, so the code starts at a fixed offset whatever the text's
    // length up to that size.
    out.resize(64, 0xCC);
    const ByteVec code = ground_color_code(writes);
    out.insert(out.end(), code.begin(), code.end());
    out.insert(out.end(), 8, 0xCC);
    return out;
}

// Joins two name spaces: the id is what game_data() puts into the vesker's animLists, and jobPart
// is a job name from synthetic_names().
XmlElement walk_job(std::string_view tag) {
    XmlElement j("job");
    j.attr("id", fmt::format("ANIM_{}", tag));
    j.add(XmlElement("node")
              .add("task", "CEntityTask::GOTO")
              .add("jobPart", fmt::format("{}_WALK", tag))
              .add("duration", 10));
    return j;
}

GameDataWriter game_data(const formats::ExeNames& n) {
    GameDataWriter w;
    for (auto race : GameDataWriter::RACE_IDS) {
        for (auto tag : BUILDING_TAGS)
            w.add(GameFile::Buildings, race, building_xml(fmt::format("BUILDING_{}", tag)));
        for (auto tag : VESKER_TAGS) {
            XmlElement v = vesker_xml(fmt::format("VESKER_{}", tag));
            // The default animation lists are removed first, so the vesker refers only to the walk
            // job added two lines below under the same race.
            v.remove("animLists").add(XmlElement("animLists").add("animList", fmt::format("ANIM_{}", tag)));
            w.add(GameFile::Veskers, race, std::move(v));
            w.add(GameFile::Jobs, race, walk_job(tag));
        }
        for (std::size_t i = 1; i < n.vehicles.size(); ++i)
            w.add(GameFile::Vehicles, race, vehicle_xml(n.vehicles[i]));
    }
    for (std::size_t i = 1; i < n.objects.size(); ++i)
        w.add(GameFile::Objects, object_xml(n.objects[i]));
    XmlElement chop("job");
    chop.attr("id", "WOODCUTTER_CHOP");
    chop.add(XmlElement("sound").attr("id", "SOUND_CHOP").add("frame", 1));
    // This sound name is not in synthetic_names(), so the entry cannot be matched to a sound.
    chop.add(XmlElement("sound").attr("id", "SOUND_UNKNOWN").add("frame", 0));
    // The sound is known, but frame 70000 is above 65535 and does not fit into 16 bits.
    chop.add(XmlElement("sound").attr("id", "SOUND_HAMMER").add("frame", 70000));
    w.add(GameFile::JobSounds, std::move(chop));
    // Here the job itself is missing from the name lists, whereas WOODCUTTER_CHOP above is one of
    // the fixed jobs.
    w.add(GameFile::JobSounds, job_sounds_xml("NO_SUCH_JOB"));
    w.cfg("animals.cfg",
          "[ANIMAL_DATA]\nMAX_ANIMALS = 50\n"
          "[ANIMAL_DEER]\nLAND_TYPE = ANIMAL_LAND_PLAIN\nHUNTABLE = 1\nMIN_TREES = 2\nMAX_TREES = 20\n"
          "SOUND = <SOUND_AMBIENT_FOREST>\nSOUND_INTERVAL = 30\n"
          "[ANIMAL_FISH]\nLAND_TYPE = ANIMAL_LAND_WATER\n");
    w.cfg("soundfx.cfg", "[SOUND_VOLUMES]\nSOUND_CHOP = 80\nSOUND_BELL = 60\n");
    return w;
}

SoundBankFiles sound_bank(std::size_t count) {
    SoundBankWriter bank;
    for (std::size_t i = 0; i < count; ++i) {
        // The second sample carries the sound's number, so the entries of the bank can be told
        // apart: sound 3 has 0x93 there. The value would wrap to 0 at sound 112.
        const std::uint8_t samples[] = {0x80, static_cast<std::uint8_t>(0x90 + i), 0x70, 0x80};
        bank.add(wav_pcm8(samples, 1, 22050), static_cast<std::uint32_t>(i));
    }
    return bank.finish();
}

// Player p's start point, tribe p.
formats::MapPlayer player(std::uint32_t p, std::uint32_t x, std::uint32_t y) {
    // p counts from 0, but the name and the owner numbers of veskers and buildings count from 1:
    // player(0, ...) is "Spieler 1", who owns what is marked 1.
    return formats::MapPlayer{p, x, y, fmt::format("Spieler {}", p + 1)};
}

// Layer 0 of the landscape is the height and layer 1 the ground. Both are filled first, and the
// lake and the step then overwrite parts of them.
ByteVec map64() {
    MapDesc d(64);
    d.landscape.fill(0, 4);
    d.landscape.fill(1, 20);
    // A lake of 20 x 16 deep-water points inside a shallow ring; a height step east of column 40.
    for (std::uint32_t y = 29; y < 47; ++y) {
        for (std::uint32_t x = 7; x < 29; ++x) {
            // The loops cover 22 x 18 points, of which the outermost line on each side becomes the
            // ring of ground 5.
            const bool inner = y >= 30 && y < 46 && x >= 8 && x < 28;
            d.landscape.set(x, y, 1, inner ? 1 : 5);
            d.landscape.set(x, y, 0, 0);
        }
    }
    for (std::uint32_t y = 0; y < 64; ++y) {
        for (std::uint32_t x = 40; x < 64; ++x)
            d.landscape.set(x, y, 0, 10);
    }
    CellLayer objects(64);
    for (std::uint32_t i = 0; i < 12; ++i) {
        // Twelve trees in three rows of four with an empty row between them: i = 5 lands at (35,
        // 6).
        objects.set(34 + i % 4, 4 + i / 4 * 2, 0, 1);  // trees
        objects.set(4 + i, 56, 0, 3);                  // grass with a digit
    }
    objects.set(60, 4, 0, 2);
    objects.set(61, 4, 0, 4);
    d.objects = objects;
    d.players = {player(0, 16, 16), player(1, 48, 48)};
    for (std::uint16_t i = 0; i < 6; ++i) {
        // Kinds run 1, 2, 3, 4, 1, 2 along the row, and the second player gets the same row
        // elsewhere.
        d.veskers.push_back(
            {static_cast<std::uint16_t>(14 + i), 20, static_cast<std::uint8_t>(1 + i % 4), 1});
        d.veskers.push_back(
            {static_cast<std::uint16_t>(44 + i), 44, static_cast<std::uint8_t>(1 + i % 4), 2});
    }
    d.buildings = {formats::MapBuilding{20, 12, 1, 1, {}}, formats::MapBuilding{50, 52, 2, 2, {}}};
    d.stacks = {formats::MapStack{24, 20, 1, 5, 0}};
    return write_map(d);
}

ByteVec map16() {
    MapDesc d(16);
    d.landscape.fill(1, 20);
    d.players = {player(0, 8, 8)};
    d.veskers = {{6, 8, 1, 1}, {9, 8, 4, 1}};
    return write_map(d);
}

std::vector<std::uint8_t> solid(std::uint32_t width, std::uint32_t height, std::array<std::uint8_t, 4> rgba) {
    std::vector<std::uint8_t> out;
    out.reserve(std::size_t{width} * height * 4);
    for (std::size_t i = 0; i < std::size_t{width} * height; ++i)
        out.insert(out.end(), rgba.begin(), rgba.end());
    return out;
}

// Adds the high-resolution pictures on top of the classic files, at twice the classic frame size
// and in plain colours of their own, so a test can see from a pixel which version was drawn.
void add_hd(DataFolderBuilder& folder) {
    constexpr std::uint32_t W = 2 * SYNTH_FRAME_W;
    constexpr std::uint32_t H = 2 * SYNTH_FRAME_H;
    std::vector<SheetFrameDesc> frames;
    for (std::uint32_t k = 0; k < 4; ++k)
        frames.push_back(sheet_frame(std::to_string(k), k * W, 0, W, H));
    add_hd_sheet(folder, "5", "sheet.json", "sheet.png", 4 * W, H, frames,
                 png_rgba(4 * W, H, solid(4 * W, H, SYNTH_HD_SHEET)));
    add_hd_sheet(folder, "5-m", "mask.json", "mask.png", 4 * W, H, frames,
                 png_rgba(4 * W, H, solid(4 * W, H, {255, 0, 0, 255})));
    // Each picture holds half of the strip at twice the classic size: the normal rows, then the dark ones.
    const auto texture = png_rgba(512, SYNTH_STRIP_ROWS, solid(512, SYNTH_STRIP_ROWS, SYNTH_HD_LANDSCAPE));
    add_hd_pak(folder, "2#Orig", ZipWriter().stored("1.png", texture).stored("2.png", texture));
    add_hd_pak(folder, "9#Orig", ZipWriter().stored("1.png", png_rgba(4, 4, solid(4, 4, SYNTH_HD_SHEET))));
    FontDesc font;
    font.glyphs = {{0, 500, {}}, {U'A', 600, {font_box(50, 0, 550, 700)}}, {U' ', 300, {}}};
    add_hd_font(folder, "Lucida", truetype_font(font));
}

}  // namespace

std::uint16_t synthetic_colour(std::uint32_t set, std::size_t job) {
    // The job takes the low ten bits and the set the six above: set 10, job 2 gives 10242. Colours
    // stay distinct for sets below 64 and jobs below 1024.
    return static_cast<std::uint16_t>((set << 10) | (job & 0x3FF));
}

std::uint16_t synthetic_strip_colour(std::uint32_t y) {
    // The dark rows repeat the bands of the normal ones, so a row and its dark partner get the
    // same band.
    const std::uint32_t band = (y % SYNTH_DARK_ROWS) / SYNTH_BAND_ROWS;
    // The + 1 keeps band 0 from being black. The product is cut to 16 bits, which happens from
    // band 5 on.
    const auto normal = static_cast<std::uint16_t>((band + 1) * 0x2F3B);
    // Halves each channel of a 5-6-5 colour: the mask clears the bits that the shift carried over
    // from the neighbouring channel. For band 0, 0x2F3B becomes 0x179D and then 0x138D.
    return y < SYNTH_DARK_ROWS ? normal : static_cast<std::uint16_t>((normal >> 1) & 0x7BEF);
}

// Returns the first frame and the one past the last, counted through the whole set. For set 10,
// job 2, direction 3 it adds 1 + 7 + 3 and returns 11 and 15. An unknown set, job or direction
// gives nullopt.
std::optional<std::pair<std::size_t, std::size_t>> SyntheticGame::frames(std::uint32_t set, std::size_t job,
                                                                         std::size_t direction) const {
    std::size_t start = 0;
    for (const auto& [n, layout] : layouts) {
        if (n != set) continue;
        for (std::size_t j = 0; j < layout.size(); ++j) {
            for (std::size_t d = 0; d < layout[j].size(); ++d) {
                if (j == job && d == direction) return std::pair{start, start + layout[j][d]};
                start += layout[j][d];
            }
        }
    }
    return std::nullopt;
}

// Goes the other way from a frame number to its job's colour: frame 11 of set 10 falls into job 2,
// which covers 8 to 14. A frame past the end of the set gives nullopt.
std::optional<std::uint16_t> SyntheticGame::frame_colour(std::uint32_t set, std::size_t frame) const {
    for (const auto& [n, layout] : layouts) {
        if (n != set) continue;
        std::size_t start = 0;
        for (std::size_t j = 0; j < layout.size(); ++j)
            for (const std::size_t count : layout[j]) {
                if (frame < start + count) return synthetic_colour(set, j);
                start += count;
            }
    }
    return std::nullopt;
}

SyntheticGame add_synthetic_game(DataFolderBuilder& folder, const SyntheticOptions& options) {
    add_intro_photos(folder);
    // The legible game replaces everything below and handles the hd option itself; only the intro
    // photos are common to both.
    if (options.legible) return legible::add(folder, options.hd);
    SyntheticGame game;
    // Has to be set before the files are written, since the program, game data, sprite layouts and
    // sound bank are all made from these names.
    game.names = synthetic_names();
    game.key = TEST_MAP_KEY;

    folder.file("Exe/QX_Main.exe", exe_from_names(game.names));
    folder.file("Exe/GfxEngine.dll", engine_library(game.ground_colours));
    add_texts_and_gui(folder, catalog_set());
    game_data(game.names).add_to(folder);
    folder.file("Gfx/2.gh6", landscape_strip());
    for (const std::uint32_t set : SYNTH_SETS) {
        Layout layout = layout_of(set, game.names);
        add_sprite_set(folder, set, sprite_set(set, layout),
                       set == 37 ? PaletteNames::P26 : PaletteNames::Pa6);
        // The layout is moved away here, so sprite_set() must have used it before.
        game.layouts.emplace_back(set, std::move(layout));
    }
    add_sound_bank(folder, sound_bank(game.names.sounds.size()));
    folder.file("Map/multiplayer/synth64.map", map64());
    folder.file("Map/multiplayer/synth16.map", map16());
    if (options.hd) add_hd(folder);
    return game;
}

}  // namespace qx::testkit

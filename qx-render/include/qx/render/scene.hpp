#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "qx/assets/catalog.hpp"
#include "qx/assets/installation.hpp"
#include "qx/data/game_data.hpp"
#include "qx/data/rules.hpp"
#include "qx/render/frames.hpp"
#include "qx/render/sprites.hpp"
#include "qx/render/terrain.hpp"
#include "qx/sim/world.hpp"

// The renderer's view of one running game: the world, and beside it everything derived from the classic
// game's data for drawing it (terrain, catalog names, sprite frames, animation tables, water life, waves,
// minimap colours), built once when a game starts or a save is loaded.
namespace qx::render::scene {

// A failure to build a scene: the text of the underlying error, or one of this module's own.
struct SceneError {
    std::string message;

    const std::string& to_string() const { return message; }
    // SceneError("message")
    std::string debug() const;
    bool operator==(const SceneError&) const = default;
};

template <class T>
using SceneResult = std::expected<T, SceneError>;

// Indices into a catalog job list, and image indices of a sprite set.
using JobIndex = std::size_t;
using FrameIndex = std::size_t;

// The animation of a cached object sprite: it shows frame start + ((tick / 2) + phase) mod count.
struct ObjectAnim {
    std::size_t start = 0;
    std::size_t count = 0;
    std::size_t phase = 0;
    std::uint32_t set = 0;
    float factor = 1;  // 1 for `Frames::get`, else the `Frames::get_small` factor
    bool operator==(const ObjectAnim&) const = default;
};

// A fish or monster jump of the water-life decoration.
struct Jump {
    JobIndex job = 0;            // animal job
    std::uint8_t direction = 0;  // direction of the job in sprite set 8: 0..5
    std::uint64_t tick = 0;      // tick the jump started
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    bool operator==(const Jump&) const = default;
};

inline constexpr std::uint32_t WATER_SEED = 19710629;

// One draw of the water life's own generator: it never touches the world's.
inline std::uint32_t water_draw(std::uint32_t& seed) {
    seed = seed * 1812433253u + 1u;
    return seed >> 16;
}

struct WaterLife {
    std::optional<JobIndex> nessy_left;
    std::optional<JobIndex> nessy_right;
    std::optional<JobIndex> fish;
    std::vector<Jump> jumps;
    std::vector<JobIndex> swimmers;
    std::uint64_t last_tick = 0;
    std::uint32_t seed = WATER_SEED;

    // The three fixed jobs, and the "_SWIM" job of every water animal that has one.
    static WaterLife new_(const assets::catalog::Names& names, const data::rules::Rules& rules);
    bool operator==(const WaterLife&) const = default;
};

inline constexpr std::array<std::string_view, 9> WAVE_NAMES{
    "OBJECT_WAVE216X99_OBJECT",   "OBJECT_WAVE120X63_OBJECT",   "OBJECT_WAVE96X63_OBJECT",
    "OBJECT_WAVE96X54_OBJECT",    "OBJECT_WAVE48X18_OBJECT",    "OBJECT_WAVE24X9_OBJECT",
    "OBJECT_WAVE48X18_V1_OBJECT", "OBJECT_WAVE48X18_V2_OBJECT", "OBJECT_WAVE48X18_V3_OBJECT"};

// The standard object of each race; the fifth race shows the third race's, the dark tribe none.
inline constexpr std::array<std::string_view, 5> STANDARD_NAMES{
    "OBJECT_STANDARTE_R_OBJECT", "OBJECT_STANDARTE_V_OBJECT", "OBJECT_STANDARTE_M_OBJECT", "",
    "OBJECT_STANDARTE_M_OBJECT"};

// The fog state last uploaded; fog 2 means nothing uploaded yet.
struct FogKey {
    std::uint32_t version = 0;
    std::uint8_t fog = 2;
    std::uint8_t player = 0;
    bool operator==(const FogKey&) const = default;
};

// The world versions and view of the last object-layer rebuild; fog 2 means never built.
struct ObjectKey {
    std::uint32_t objects = 0;
    std::uint32_t territory = 0;
    std::uint32_t heights = 0;
    std::uint32_t fog_version = 0;
    std::uint8_t fog = 2;
    std::uint8_t player = 0;
    bool operator==(const ObjectKey&) const = default;
};

// The view for which the object memory was made.
struct MemoryView {
    std::uint8_t fog = 0;
    std::uint8_t player = 0;
    bool operator==(const MemoryView&) const = default;
};

// The state of the remembered buildings and stacks: whether and at which tick / 16 they were last refreshed,
// and whether they are valid for the view player.
struct MemoryKey {
    bool refreshed = false;
    std::uint64_t period = 0;
    bool valid = false;
    std::uint8_t player = 0;
    bool operator==(const MemoryKey&) const = default;
};

// The inputs of the build-spot markers last made.
struct SpotKey {
    std::uint64_t period = 0;  // tick / 16
    std::uint8_t player = 0;
    std::uint8_t kind = 0;
    std::uint32_t objects = 0;
    std::uint32_t territory = 0;
    std::uint32_t heights = 0;
    bool operator==(const SpotKey&) const = default;
};

// The inputs of the work-area marks last made; state 0 = building absent or without a work area, 1 = work
// area present, 2 = nothing cached.
struct AreaKey {
    std::uint32_t state = 2;
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    std::uint32_t radius = 0;
    std::uint32_t building = 0;
    std::uint32_t territory = 0;
    std::uint32_t heights = 0;
    bool operator==(const AreaKey&) const = default;
};

// An object-layer entry: depth, sprite, and its animation when it has more than one frame.
struct LayerEntry {
    float depth = 0;
    SpriteInstance sprite;
    std::optional<ObjectAnim> anim;
};

// Sorts the object layer stably by depth. Built as waves, objects and border stones, each row by row, it is
// two sorted runs split at `second_run`: merging them is much cheaper than sorting, and gives the same order.
void order_layer(std::vector<LayerEntry>& layer, std::size_t second_run);

// One sprite whose image is not yet known.
struct SpriteRequest {
    std::uint32_t set = 0;
    FrameIndex frame = 0;
    std::optional<std::uint8_t> tint;  // player slot whose colours the frame takes
    float x = 0;
    float y = 0;
    float height = 0;
    float depth = 0;
    float fill = 1;
};

// A resolved sprite with its drawing order key.
using DepthSprite = std::pair<float, SpriteInstance>;

// World pixel of map point (col, row); row / 2 is not truncated, so each row lies half a tile left of the one
// above. Its y is also the point's base depth.
inline std::pair<float, float> world_flat(std::uint32_t col, std::uint32_t row) {
    return {TILE_W * (float(col) - float(row) / 2), TILE_H * float(row)};
}

// Orders depths by the IEEE-754 total order (-0 before +0) as unsigned integers.
inline std::uint32_t depth_key(float depth) {
    const auto bits = std::bit_cast<std::uint32_t>(depth);
    return (bits & 0x8000'0000u) != 0 ? ~bits : bits | 0x8000'0000u;
}

// (race, building kind) and (race, direction id) keys.
using RaceKind = std::pair<std::uint8_t, std::uint8_t>;
using RaceDirection = std::pair<std::uint8_t, std::uint16_t>;

// A sound to play at a scene position (world pixels); `sound` indexes the catalog's sound names.
struct SoundCue {
    float x = 0;
    float y = 0;
    std::uint16_t sound = 0;
    bool operator==(const SoundCue&) const = default;
};

// Whether a building patch's sound plays at this tick: a 64-bit hash of tick, building and patch kind
// against the chance in percent.
bool patch_sound_roll(std::uint64_t tick, std::uint32_t building, std::uint8_t kind, std::uint16_t chance);

// The minimap's display switches.
struct MinimapLayers {
    bool buildings = false;
    bool military = false;
    bool civilian = false;
    bool territory = false;
};

// An RGBA picture of the whole map, rows of width x 4 bytes, top row first.
struct Minimap {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;
};

struct MapScene {
    sim::World world;
    // The compiled rule tables the world was made from, for what the scene shows of them (patch sounds,
    // walk animations, water life, minimap markers); the world itself reads only its own record.
    data::rules::SharedRules tables;
    TerrainData terrain;
    assets::catalog::Names names;
    Frames frames;
    std::vector<LayerEntry> objects;
    std::vector<std::pair<SpriteInstance, ObjectAnim>> waves;
    std::vector<std::array<std::uint8_t, 2>> object_memory;
    std::vector<SpriteInstance> spots;
    std::vector<std::pair<float, SpriteInstance>> area_marks;
    std::map<std::pair<std::uint8_t, std::uint8_t>, std::optional<std::pair<std::uint32_t, FrameRange>>>
        object_sprites;
    // Construction image and finished image of each building.
    std::map<RaceKind, std::pair<std::optional<FrameIndex>, std::optional<FrameIndex>>> building_images;
    std::map<RaceDirection, FrameRange> direction_frames;
    std::map<RaceKind, std::vector<FrameIndex>> front_walls;
    // Per vehicle type: move, build, move full, bow wave, fire.
    std::vector<std::array<std::optional<JobIndex>, 5>> vehicle_jobs;
    // Per race and vesker kind.
    std::vector<std::vector<std::optional<JobIndex>>> walk_jobs;
    // Per good: the carrier's walk while carrying it.
    std::vector<std::optional<JobIndex>> good_jobs;
    // Per vesker job: (sound, animation frame) in the order found.
    std::map<JobIndex, std::vector<std::pair<std::uint16_t, std::uint16_t>>> job_sounds;
    // Per animal type: walk, smell, die, jump.
    std::vector<std::array<std::optional<JobIndex>, 4>> animal_jobs;
    WaterLife water;
    std::optional<std::array<Rgb, 256>> minimap_colors;
    std::map<std::uint32_t, sim::Building> remembered_buildings;
    std::map<std::uint32_t, sim::Stack> remembered_stacks;
    std::vector<std::uint32_t> selected;
    // Colour index (0..7) per player slot; a slot beyond the list uses its own number.
    std::vector<std::uint8_t> colors;
    std::optional<JobIndex> donkey_job;
    std::optional<JobIndex> build_job;
    std::optional<FrameIndex> peg_frame;
    std::optional<JobIndex> flag_job;
    std::array<std::optional<FrameIndex>, 5> standard_frames{};
    std::uint32_t size = 0;
    std::uint32_t heights_seen = 0;
    std::uint32_t ground_seen = 0;
    std::uint32_t dark_seen = 0;
    FogKey fog_key;
    bool fog = true;
    std::uint8_t view_player = 0;
    bool show_spots = false;
    std::uint8_t spot_player = 0;
    std::uint8_t spot_kind = 0;
    std::optional<std::uint32_t> selected_building;
    std::optional<std::tuple<std::uint8_t, std::uint8_t, std::uint16_t, std::uint16_t>> preview;
    ObjectKey object_key;
    // The half tick whose frames the object layer's animated entries show; none after a rebuild.
    std::optional<std::uint64_t> anim_half;
    MemoryView memory_view;
    MemoryKey memory_key;
    std::optional<SpotKey> spot_key;
    AreaKey area_key;
    // The frames of the felled trees' and shadow herbs' jobs by (object, stage) and by herb stage, looked up
    // by name once instead of in every frame (the producers are const: these are caches).
    mutable std::map<std::pair<std::uint8_t, std::uint8_t>, std::optional<FrameRange>> felled_ranges;
    mutable std::array<std::optional<std::optional<FrameRange>>, 3> herb_ranges{};
    // The request list and the resolved list of the last frame, kept so that a frame reuses their storage.
    std::vector<SpriteRequest> request_buffer;
    std::vector<DepthSprite> list_buffer;
    std::vector<DepthSprite> marker_buffer;

    // A new game: the map at `path`, its world from the setup, and the scene around it.
    static SceneResult<MapScene> load_setup(const assets::Installation& inst, std::string_view path,
                                            const sim::Setup& setup);
    // The scene around a world restored from a save.
    static SceneResult<MapScene> from_world(const assets::Installation& inst, sim::World world);
    // The rule tables without a scene.
    static SceneResult<data::rules::Rules> rules(const assets::Installation& inst);
    static SceneResult<MapScene> build(const assets::Installation& inst, sim::World world,
                                       assets::catalog::Names names, const data::GameData& data,
                                       data::rules::SharedRules rules);

    // This frame's sprites, back to front: the object layer merged with everything the producers request.
    std::vector<SpriteInstance> instances();
    // Steps 6 to 10 of a frame: the requests resolved, the spots, work-area marks and markers added, all
    // sorted, the object layer's animations advanced and the two lists merged.
    std::vector<SpriteInstance> assemble(std::span<const SpriteRequest> requests,
                                         std::span<const DepthSprite> markers);

    // The fog of war: a point is seen when the fog is off or `view_player` sees it; an owned thing shows
    // also when it belongs to `view_player`.
    bool seen(std::size_t point) const;
    bool shows_owned(std::uint8_t owner, std::size_t point) const;

    // One brightness byte per point for `view_player` (255 seen, 140 explored, 0 unknown), softened twice.
    std::vector<std::uint8_t> fog_light() const;
    // The light with land next to dark land darkened: the terrain's light.
    std::vector<std::uint8_t> dark_border(std::span<const std::uint8_t> light) const;
    // The map in its parallelogram shape, `h` pixels high and h + h / 2 wide.
    Minimap minimap(std::uint32_t h, MinimapLayers layers) const;
    // The minimap's ground colour of point m: relief shade, dark land, fog.
    Rgb minimap_ground(std::size_t m) const;

    // The appearance of a camouflaged enemy unit under the fog: the player whose race and colours it wears
    // and the job it shows; none when it is shown as itself.
    std::optional<std::pair<std::uint8_t, JobIndex>> disguise(const sim::Vesker& v) const;
    // The sprite set and frame range of the animation the vesker shows now, in its direction.
    std::optional<std::pair<std::uint32_t, FrameRange>> vesker_anim(const sim::Vesker& v) const;
    // The vesker's full hit points: its race's and kind's health, 10 when the rules give 0 or nothing.
    std::uint8_t full_health(const sim::Vesker& v) const;

    // This tick's sounds: job sounds of standing veskers at their sound frame, the world's queued sounds
    // where seen, then the building patches reaching their sound frame.
    std::vector<SoundCue> sound_cues() const;
    // The shares of water, river and forest among the known points around the view centre (world pixels).
    std::array<float, 3> surroundings(float cx, float cy, float hw, float hh) const;

    // The water-life decoration caught up to the world's tick around the view centre (world pixels).
    void water_life_step(float vx, float vy);
    // The active jumps: their job's name in sprite set 8 (empty when unknown) and point.
    std::vector<std::pair<std::string, sim::grid::Pos>> water_jumps() const;

    // Position of the first entry equal, byte for byte, to the name in the catalog's list.
    std::optional<std::size_t> good_index(std::string_view name) const;
    std::optional<std::size_t> vesker_kind(std::string_view name) const;
    std::optional<std::size_t> vehicle_kind(std::string_view name) const;
    std::optional<std::size_t> building_kind(std::string_view name) const;

    // One German line: size, players, texture fallback share, objects, buildings, units, fliers, atlas.
    std::string summary_de() const;
};

// The compiled rules with each race's vesker animation lengths and the effect lengths where they load.
data::rules::Rules rules_of(const assets::Installation& inst, const data::GameData& data,
                            const assets::catalog::Names& names);

// The race of every player, ascending, each once.
std::vector<std::uint8_t> races_of(const sim::World& world);
// The lookup tables of a scene, resolved from the catalog names once (set by `MapScene::build`).
void build_tables(MapScene& scene, const data::GameData& data);
// The wave sprites over open water; runs last in construction.
std::vector<std::pair<SpriteInstance, ObjectAnim>> build_waves(MapScene& scene);

// The landscape objects (scene_objects.cpp): the object layer rebuilt when its key changed, and the
// requests of the shadow herbs and the felled trees.
void refresh_objects(MapScene& scene);
void herb_requests(const MapScene& scene, std::vector<SpriteRequest>& out);
void felled_requests(const MapScene& scene, std::vector<SpriteRequest>& out);

// The fog memory and the map markers (scene_buildings.cpp): the remembered buildings and stacks refreshed
// every 16 ticks under the fog, and the build-spot markers and work-area rings remade when their keys change.
void refresh_memory(MapScene& scene);
void refresh_markers(MapScene& scene);
// The marker frame of set 7 for a build-spot value (the levelling effort: lower fits better).
FrameIndex spot_frame(std::uint32_t value);
// The ring frame of set 7 for ring `ring` of `rings`; none for a ring the rings cannot have.
std::optional<FrameIndex> ring_frame(std::uint64_t ring, std::uint64_t rings);

// Buildings with their sites, patches, walls, flags and piles (live, then remembered), the placement
// preview, and the goods stacks (live, then remembered), in the frame's push order.
void building_requests(const MapScene& scene, std::vector<SpriteRequest>& out);
void preview_requests(const MapScene& scene, std::vector<SpriteRequest>& out);
void stack_requests(const MapScene& scene, std::vector<SpriteRequest>& out);
// The frame offset a building patch of `count` frames shows at tick t, or none when it shows nothing.
std::optional<std::size_t> patch_frame(const data::rules::PatchRule& rule, const sim::PatchState& state,
                                       std::uint64_t t, std::uint32_t building, std::size_t count);

// The health-marker images of selected veskers, index 0 (full health) to 7 (nearly dead).
using MarkerImages = std::array<std::optional<std::uint32_t>, 8>;
MarkerImages marker_images(MapScene& scene);

// The vesker sprites (scene_veskers.cpp), with the health markers of the selected ones when `markers` is
// given.
void vesker_requests(const MapScene& scene, const MarkerImages* markers, std::vector<SpriteRequest>& out,
                     std::vector<DepthSprite>& marker_list);

// Everything else that moves (scene_moving.cpp), one producer each, in the frame's push order.
void vehicle_requests(const MapScene& scene, std::vector<SpriteRequest>& out);
void effect_requests(const MapScene& scene, std::vector<SpriteRequest>& out);
void flier_requests(const MapScene& scene, std::vector<SpriteRequest>& out);
void manakopter_requests(const MapScene& scene, std::vector<SpriteRequest>& out);
void angel_requests(const MapScene& scene, std::vector<SpriteRequest>& out);
void animal_requests(const MapScene& scene, std::vector<SpriteRequest>& out);
void jump_requests(const MapScene& scene, std::vector<SpriteRequest>& out);

// One of the 16 sprite directions of a movement between two world pixels; 10 for none.
std::uint8_t heading(float ax, float ay, float bx, float by);

// The point's index in the grid layers, or SIZE_MAX outside the map.
std::size_t point_index(const sim::World& world, sim::grid::Pos p);
// The terrain height at a point index; 0 beyond the layer.
float point_height(const sim::World& world, std::size_t point);

// Whether HD graphics are used: set by `set_hd`, else on unless QX_NO_HD is set (to anything).
bool hd_enabled();
void set_hd(bool on);

// Restores the HD switch's state at the end of a scope (tests).
class ScopedHd {
  public:
    ScopedHd();
    ~ScopedHd();
    ScopedHd(const ScopedHd&) = delete;
    ScopedHd& operator=(const ScopedHd&) = delete;

  private:
    std::uint8_t saved_;
};

}  // namespace qx::render::scene

template <>
struct fmt::formatter<qx::render::scene::SceneError> : fmt::formatter<std::string_view> {
    auto format(const qx::render::scene::SceneError& e, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(e.to_string(), ctx);
    }
};

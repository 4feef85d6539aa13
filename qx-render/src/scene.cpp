/*
 * Builds a drawable scene from an installation and a world, and turns it into a depth-ordered
 * sprite list on each call of instances(). load_setup and from_world both gather names, game data
 * and rules and end in build, which makes the terrain, opens the sprite sets and then moves the
 * world into the scene. instances() refreshes the cached objects and markers, collects sprite
 * requests and lets assemble sort them and merge them with the objects. A missing classic
 * landscape, name list or data set ends the load with a SceneError, while HD graphics, single
 * sprite sets and minimap colours may be absent.
 */
#include "qx/render/scene.hpp"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <limits>
#include <string>

#include "qx/assets/hd.hpp"
#include "qx/formats/gh.hpp"
#include "qx/formats/map.hpp"
#include "qx/formats/minimap.hpp"
#include "qx/sim/core/setup.hpp"

namespace qx::render::scene {

namespace {

namespace catalog = assets::catalog;

// 0 off, 1 on, 2 not set: the environment decides.
std::atomic<std::uint8_t> hd_switch{2};

// Works for error types that offer to_string(); only the text survives, not the kind of error.
template <class E>
SceneError error_of(const E& e) {
    return SceneError{e.to_string()};
}

// The strip rows the ground table addresses: its normal rows and their dark variants below them.
constexpr std::uint64_t GROUND_ROWS = 2 * std::uint64_t{DARK_OFFSET};
constexpr std::uint64_t HD_SCALE = 2;

// The HD landscape is optional: when it cannot be used the classic one stays, and the program says so once.
void classic_ground_stays(const std::string& why) {
    static std::atomic<bool> said{false};
    // exchange returns the old value, so just the first caller prints, even with several threads.
    // A later call with another reason stays silent.
    if (!said.exchange(true))
        fmt::print(stderr, "Grafik: HD-Landschaft Orig: {}, die klassische bleibt\n", why);
}

// The classic landscape strip (scale 1), or the HD "Orig" landscape (two 512-pixel textures, scale 2) when
// it covers the ground table.
SceneResult<std::pair<std::vector<std::uint8_t>, std::uint64_t>> landscape(const assets::Installation& inst) {
    // The classic strip is read and decoded before HD is looked at, so an unusable classic file
    // ends the load even where an HD landscape exists. The second value of the result is the
    // scale, which must travel with the pixels to TerrainData::make.
    constexpr std::string_view FILE = "gfx/2.gh6";
    auto bytes = inst.read(FILE);
    if (!bytes) return std::unexpected(SceneError{fmt::format("{}: {}", FILE, bytes.error().to_string())});
    auto blocks = formats::gh::parse_blocks(*bytes);
    if (!blocks) return std::unexpected(SceneError{fmt::format("{}: {}", FILE, blocks.error().to_string())});
    if (blocks->empty()) return std::unexpected(SceneError{"2.gh6 is empty"});
    auto strip = formats::gh::block_rgba(*bytes, blocks->front(), true);
    if (!strip) return std::unexpected(SceneError{fmt::format("{}: {}", FILE, strip.error().to_string())});
    if (hd_enabled()) {
        // Three outcomes: an error is reported, an absent or empty landscape silently leaves the
        // classic one, and pixels go on to the size check.
        auto hd = assets::hd_landscape(inst, "Orig");
        if (!hd) {
            classic_ground_stays(hd.error().to_string());
        } else if (*hd && !(*hd)->pixels.empty()) {
            // A strip too short for the table drew black ground where its rows were missing.
            const std::uint64_t rows = (*hd)->pixels.size() / (256 * HD_SCALE * 4);
            if (rows >= GROUND_ROWS * HD_SCALE) return std::pair{std::move((*hd)->pixels), HD_SCALE};
            classic_ground_stays(
                fmt::format("{} Zeilen, die Bodentabelle braucht {}", rows, GROUND_ROWS * HD_SCALE));
        }
    }
    return std::pair{std::move(*strip), std::uint64_t{1}};
}

// What is wrong with an opened set: an image starting past the end of the image file (cut), a header that
// does not read, a palette shorter than an image's 256 colours (cut). The set is used as it is, but a
// damaged set draws nothing or noise where a working one draws units and trees.
std::optional<std::string> damage_of(const formats::GfxFile& set) {
    const auto& entries = set.images().entries;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // An offset that would lie inside the file header cannot be the start of an image, so such
        // an entry is passed over and not reported as damage.
        if (entries[i] < formats::IndexFile::HEADER) continue;
        if (entries[i] >= set.data().size())
            return fmt::format("image {} starts at {}, past the end of its {} bytes", i, entries[i],
                               set.data().size());
        if (auto header = set.header(i); !header)
            return fmt::format("image {}: {}", i, header.error().to_string());
        // An image with palette base 512 uses colours 512 to 767, so the palette must hold at
        // least 768. The first damage found ends the search.
        if (set.palette_base(i) + 256 > set.palette().size())
            return fmt::format("image {} takes colours {} to {}, the palette holds {}", i,
                               set.palette_base(i), set.palette_base(i) + 255, set.palette().size());
    }
    return std::nullopt;
}

// Sets 1, 3, 5, 6, 7, 8 and 37, then each race's building, vesker and vehicle sets; what does not open is
// left out, with a line naming it, and a damaged set is named too: missing or broken units and trees must
// not pass for a working game.
Frames open_frames(const assets::Installation& inst, std::span<const std::uint8_t> races) {
    std::vector<std::uint32_t> numbers{1, 3, 5, 6, 7, 8, 37};
    for (const std::uint8_t r : races) {
        // Race 2 adds the sets 12, 22 and 32.
        for (const std::uint32_t base : {10u, 20u, 30u})
            numbers.push_back(base + r);
    }
    Frames frames;
    for (const std::uint32_t n : numbers) {
        auto set = catalog::open_gfx(inst, n);
        if (!set) {
            fmt::print(stderr, "Grafik: Satz {} (gfx/{}.*) fehlt: {}\n", n, n, set.error().to_string());
            continue;
        }
        // The check has to come before the move below, which empties the local set. A damaged set
        // is still stored, and its number is remembered in reported.
        if (auto damage = damage_of(*set)) {
            fmt::print(stderr, "Grafik: Satz {} (gfx/{}.*) beschädigt: {}\n", n, n, *damage);
            frames.reported.insert(n);
        }
        frames.sets.insert_or_assign(n, std::move(*set));
        if (!hd_enabled()) continue;
        // Sheets and masks are looked up independently, so one can be present without the other.
        // An error is printed, while an empty result means there is nothing to store and passes
        // silently.
        if (auto sheets = assets::hd_sprites(inst, n); !sheets)
            fmt::print(stderr, "Grafik: HD-Satz {} fehlt: {}\n", n, sheets.error().to_string());
        else if (*sheets)
            frames.hd.insert_or_assign(n, std::move(**sheets));
        if (auto masks = assets::hd_masks(inst, n); !masks)
            fmt::print(stderr, "Grafik: HD-Masken {} fehlen: {}\n", n, masks.error().to_string());
        else if (*masks)
            frames.masks.insert_or_assign(n, std::move(**masks));
    }
    return frames;
}

SceneError names_error(const assets::AssetError& e) {
    return SceneError{fmt::format("exe/qx_main.exe: {}", e.to_string())};
}

// Gives nothing when the library cannot be read or holds no table; build stores that empty result
// and carries on. The table has three bytes for each ground, so ground 16 takes bytes 48, 49 and
// 50.
std::optional<std::array<Rgb, 256>> read_minimap_colors(const assets::Installation& inst) {
    auto bytes = inst.read("Exe/GfxEngine.dll");
    if (!bytes) return std::nullopt;
    const auto table = formats::minimap::ground_colors(*bytes);
    if (!table) return std::nullopt;
    std::array<Rgb, 256> out{};
    for (std::size_t g = 0; g < out.size(); ++g)
        out[g] = {(*table)[3 * g], (*table)[3 * g + 1], (*table)[3 * g + 2]};
    return out;
}

// Exact, case-sensitive search. The position in the list is the index the public lookups return,
// and with duplicate names the first one counts.
std::optional<std::size_t> position(const formats::NameList& list, std::string_view name) {
    const auto found = std::find(list.begin(), list.end(), name);
    if (found == list.end()) return std::nullopt;
    return static_cast<std::size_t>(found - list.begin());
}

}  // namespace

std::string SceneError::debug() const {
    return fmt::format("SceneError({:?})", message);
}

bool hd_enabled() {
    switch (hd_switch.load()) {
        case 0:
            return false;
        case 1:
            return true;
        default:
            // Only the presence of the variable counts: QX_NO_HD=0 or an empty value turns HD off
            // too. It is read again on each call as long as the switch is not set.
            return std::getenv("QX_NO_HD") == nullptr;
    }
}

void set_hd(bool on) {
    hd_switch.store(on ? 1 : 0);
}

// Saves the raw switch value, not the answer of hd_enabled(), so that "not set" comes back as "not
// set" and the environment decides again afterwards. The switch is global, so a change inside the
// scope is seen by other threads as well.
ScopedHd::ScopedHd() : saved_(hd_switch.load()) {}
ScopedHd::~ScopedHd() {
    hd_switch.store(saved_);
}

// Animation and effect lengths are optional: where they cannot be read, the rules keep what new_
// gave them and loading goes on.
data::rules::Rules rules_of(const assets::Installation& inst, const data::GameData& data,
                            const catalog::Names& names) {
    data::rules::Rules rules = data::rules::Rules::new_(data, names);
    for (const catalog::Race race : catalog::RACES) {
        if (auto lengths = catalog::vesker_anim_lengths(inst, race))
            rules.set_anim_lengths(static_cast<std::uint8_t>(race), std::move(*lengths));
    }
    if (auto lengths = catalog::effect_lengths(inst)) rules.set_effect_lengths(std::move(*lengths));
    return rules;
}

SceneResult<data::rules::Rules> MapScene::rules(const assets::Installation& inst) {
    auto names = catalog::names(inst);
    if (!names) return std::unexpected(names_error(names.error()));
    auto data = data::GameData::load(inst);
    if (!data) return std::unexpected(error_of(data.error()));
    return rules_of(inst, *data, *names);
}

// The world is created from the same shared rules that build then stores in the scene, so both
// work from one set of tables. Each step returns at its first error, and nothing half-built leaves
// the function.
SceneResult<MapScene> MapScene::load_setup(const assets::Installation& inst, std::string_view path,
                                           const sim::Setup& setup) {
    auto bytes = inst.read(path);
    if (!bytes) return std::unexpected(error_of(bytes.error()));
    auto key = catalog::map_key();
    if (!key) return std::unexpected(error_of(key.error()));
    auto map = formats::MapFile::parse(std::move(*bytes), *key);
    // Deciphered with the wrong key, every chunk header is noise: the file ends early or its chunks are of
    // no known kind, which the error alone does not tell.
    const bool garbled = !map || std::none_of(map->chunks().begin(), map->chunks().end(), [](const auto& c) {
        return c.kind != formats::ChunkKind::OTHER;
    });
    if (garbled)
        return std::unexpected(
            SceneError{fmt::format("{} (the map key QX_MAP_KEY is probably wrong)",
                                   map ? std::string("no known chunk") : map.error().to_string())});
    auto names = catalog::names(inst);
    if (!names) return std::unexpected(names_error(names.error()));
    auto data = data::GameData::load(inst);
    if (!data) return std::unexpected(error_of(data.error()));
    data::rules::SharedRules rules = data::rules::share(rules_of(inst, *data, *names));
    auto world = sim::World::from_setup(*map, *rules, 0, setup);
    if (!world) return std::unexpected(error_of(world.error()));
    return build(inst, std::move(*world), std::move(*names), *data, std::move(rules));
}

// For a world that already exists: no map file and no map key are needed, but names, data and
// rules are still read from the installation.
SceneResult<MapScene> MapScene::from_world(const assets::Installation& inst, sim::World world) {
    auto names = catalog::names(inst);
    if (!names) return std::unexpected(names_error(names.error()));
    auto data = data::GameData::load(inst);
    if (!data) return std::unexpected(error_of(data.error()));
    data::rules::SharedRules rules = data::rules::share(rules_of(inst, *data, *names));
    return build(inst, std::move(world), std::move(*names), *data, std::move(rules));
}

SceneResult<MapScene> MapScene::build(const assets::Installation& inst, sim::World world,
                                      catalog::Names names, const data::GameData& data,
                                      data::rules::SharedRules rules) {
    // This refers into world, so everything that needs the grid must run before the world is moved
    // into the scene below.
    const sim::grid::Grid& grid = world.grid;
    // The shorter list sets the count, so neither is read past its end.
    const std::size_t points = std::min(grid.height.size(), grid.ground.size());
    // Four bytes for each point: height, ground and two that stay zero. Point 5 has its height in
    // byte 20 and its ground in byte 21.
    std::vector<std::uint8_t> cells(points * 4, 0);
    for (std::size_t i = 0; i < points; ++i) {
        cells[4 * i] = grid.height[i];
        cells[4 * i + 1] = grid.ground[i];
    }
    auto strip = landscape(inst);
    if (!strip) return std::unexpected(std::move(strip.error()));

    MapScene scene;
    scene.terrain = TerrainData::make(grid.size, cells, strip->first, strip->second);
    const std::vector<std::uint8_t> dark(world.dark.begin(), world.dark.end());
    scene.terrain.set_dark(dark);
    scene.frames = open_frames(inst, races_of(world));
    scene.names = std::move(names);
    scene.size = grid.size;
    scene.world = std::move(world);
    scene.tables = std::move(rules);
    // Takes its input from the scene, so names, world, frames and rules have to be in place by
    // now. The same holds for build_waves below.
    build_tables(scene, data);
    scene.minimap_colors = read_minimap_colors(inst);
    scene.waves = build_waves(scene);
    return scene;
}

// Without fog every point counts as seen, even one out of range. With fog, each point has one bit
// for each player: a value of 5 (binary 101) is seen by players 0 and 2 but not by player 1. A
// view_player of 8 or more has no bit and sees nothing.
bool MapScene::seen(std::size_t point) const {
    if (!fog) return true;
    if (view_player >= 8 || point >= world.seen.size()) return false;
    return ((world.seen[point] >> view_player) & 1) != 0;
}

// With fog on, the viewing player's own things show even on points that player has not seen.
bool MapScene::shows_owned(std::uint8_t owner, std::size_t point) const {
    return !fog || owner == view_player || seen(point);
}

std::vector<SpriteInstance> MapScene::instances() {
    // The refreshes come first because assemble reads the objects and marks kept in the scene, not
    // just the requests passed to it.
    refresh_objects(*this);
    // The fog memory (emptied without fog) and the markers, each only when its inputs changed.
    refresh_memory(*this);
    refresh_markers(*this);
    MarkerImages markers;
    if (!selected.empty()) markers = marker_images(*this);
    // Push order breaks ties of equal depth.
    std::vector<SpriteRequest> requests = std::move(request_buffer);
    std::vector<DepthSprite> marker_list = std::move(marker_buffer);
    requests.clear();
    marker_list.clear();
    building_requests(*this, requests);
    preview_requests(*this, requests);
    stack_requests(*this, requests);
    vehicle_requests(*this, requests);
    vesker_requests(*this, selected.empty() ? nullptr : &markers, requests, marker_list);
    effect_requests(*this, requests);
    flier_requests(*this, requests);
    manakopter_requests(*this, requests);
    herb_requests(*this, requests);
    felled_requests(*this, requests);
    angel_requests(*this, requests);
    animal_requests(*this, requests);
    jump_requests(*this, requests);
    auto out = assemble(requests, marker_list);
    request_buffer = std::move(requests);
    marker_buffer = std::move(marker_list);
    return out;
}

std::vector<SpriteInstance> MapScene::assemble(std::span<const SpriteRequest> requests,
                                               std::span<const DepthSprite> markers) {
    std::vector<DepthSprite> list = std::move(list_buffer);
    list.clear();
    list.reserve(requests.size() + spots.size() + area_marks.size() + markers.size());
    for (const SpriteRequest& r : requests) {
        std::uint8_t colour = 0;
        // A tint is an index into colors when it fits, otherwise the colour itself: with four
        // colours, tint 2 gives colors[2] and tint 9 gives 9.
        if (r.tint) colour = *r.tint < colors.size() ? colors[*r.tint] : *r.tint;
        const auto image = frames.get(r.set, r.frame, r.tint.has_value(), colour);
        // A request whose image is not available is dropped, so a missing set leaves gaps but does
        // not stop the drawing.
        if (image) list.emplace_back(r.depth, SpriteInstance{r.x, r.y, r.height, *image, r.fill});
    }
    for (const SpriteInstance& spot : spots)
        list.emplace_back(-std::numeric_limits<float>::infinity(), spot);
    list.insert(list.end(), area_marks.begin(), area_marks.end());
    list.insert(list.end(), markers.begin(), markers.end());
    // The sort must be stable: at equal depth, requests stay in push order, followed by area marks
    // and then markers.
    std::stable_sort(list.begin(), list.end(), [](const DepthSprite& a, const DepthSprite& b) {
        return depth_key(a.first) < depth_key(b.first);
    });

    // The animations advance every second tick; in between the images stay as they are.
    const std::uint64_t half = world.tick / 2;
    if (anim_half != half) {
        for (LayerEntry& e : objects) {
            // A count of 0 has to be skipped, as the remainder below would divide by zero.
            if (!e.anim || e.anim->count == 0) continue;
            const ObjectAnim& a = *e.anim;
            // With start 40, phase 3 and count 8, tick 14 gives half 7 and (7 + 3) % 8 = 2, so
            // frame 42. The phase lets objects with the same animation run out of step.
            const std::size_t frame = a.start + static_cast<std::size_t>((half + a.phase) % a.count);
            const auto image =
                a.factor == 1 ? frames.get(a.set, frame, false, 0) : frames.get_small(a.set, frame, a.factor);
            // If the frame cannot be had, the object keeps its previous image.
            if (image) e.sprite.image = *image;
        }
        anim_half = half;
    }

    // An object wins a tie with a requested sprite.
    std::vector<SpriteInstance> out;
    out.reserve(objects.size() + list.size());
    std::size_t i = 0;
    std::size_t j = 0;
    // Merges two sorted lists in one pass. The objects must already be in ascending depth, since
    // they are not sorted here. Objects at 1 and 4 with sprites at 1 and 3 come out as object 1,
    // sprite 1, sprite 3, object 4.
    while (i < objects.size() && j < list.size()) {
        if (objects[i].depth <= list[j].first) {
            out.push_back(objects[i++].sprite);
        } else {
            out.push_back(list[j++].second);
        }
    }
    for (; i < objects.size(); ++i)
        out.push_back(objects[i].sprite);
    for (; j < list.size(); ++j)
        out.push_back(list[j].second);
    list_buffer = std::move(list);
    return out;
}

std::optional<std::size_t> MapScene::good_index(std::string_view name) const {
    return position(names.goods, name);
}
std::optional<std::size_t> MapScene::vesker_kind(std::string_view name) const {
    return position(names.veskers, name);
}
std::optional<std::size_t> MapScene::vehicle_kind(std::string_view name) const {
    return position(names.vehicles, name);
}
std::optional<std::size_t> MapScene::building_kind(std::string_view name) const {
    return position(names.buildings, name);
}

std::string MapScene::summary_de() const {
    // Each grid square counts as two triangles: size 64 gives 8192, and 41 fallbacks are then 0.50
    // %. Computing in double avoids integer overflow, and size 0 yields a share of 0 instead of a
    // division by zero.
    const double triangles = double(size) * double(size) * 2;
    const double share = triangles > 0 ? double(terrain.fallback) * 100 / triangles : 0;
    const auto sites = std::count_if(world.buildings.begin(), world.buildings.end(),
                                     [](const sim::Building& b) { return !b.done; });
    std::string out = fmt::format(
        "{}×{} · {} Spieler · Textur-Fallback {:.2f} % · {} Objekte, {} Gebäude ({} im Bau), {} Sarnek, {} "
        "Tiere, "
        "{} Stapel, {} Effekte, {} Flieger",
        size, size, world.players.size(), share, objects.size(), world.buildings.size(), sites,
        world.veskers.size(), world.animals.size(), world.stacks.size(), world.effects.size(),
        world.fliers.list.size());
    // Adds the position of the first flier of each kind, in list order; a kind with no flier adds
    // nothing.
    for (const std::uint16_t kind : {sim::FLIER_BUTTERFLY, sim::FLIER_BIRD, sim::FLIER_GULL}) {
        const auto& list = world.fliers.list;
        const auto first =
            std::find_if(list.begin(), list.end(), [&](const sim::Flier& f) { return f.kind == kind; });
        if (first != list.end()) out += fmt::format(" {}@{},{}", kind, first->pos.x, first->pos.y);
    }
    // An atlas that has no layers yet is still reported as one page.
    out += fmt::format(" · Atlas {} Seite(n)", std::max<std::uint32_t>(frames.atlas.layers(), 1));
    return out;
}

}  // namespace qx::render::scene

#include "qx/render/scene.hpp"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <limits>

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

template <class E>
SceneError error_of(const E& e) {
    return SceneError{e.to_string()};
}

// The classic landscape strip (scale 1), or the HD "Orig" landscape (two 512-pixel textures, scale 2).
SceneResult<std::pair<std::vector<std::uint8_t>, std::uint64_t>> landscape(const assets::Installation& inst) {
    auto bytes = inst.read("gfx/2.gh6");
    if (!bytes) return std::unexpected(error_of(bytes.error()));
    auto blocks = formats::gh::parse_blocks(*bytes);
    if (!blocks) return std::unexpected(error_of(blocks.error()));
    if (blocks->empty()) return std::unexpected(SceneError{"2.gh6 is empty"});
    auto strip = formats::gh::block_rgba(*bytes, blocks->front(), true);
    if (!strip) return std::unexpected(error_of(strip.error()));
    if (hd_enabled()) {
        auto hd = assets::hd_landscape(inst, "Orig");
        if (hd && *hd && !(*hd)->pixels.empty()) return std::pair{std::move((*hd)->pixels), std::uint64_t{2}};
    }
    return std::pair{std::move(*strip), std::uint64_t{1}};
}

// Sets 1, 3, 5, 6, 7, 8 and 37, then each race's building, vesker and vehicle sets; what does not open is
// left out.
Frames open_frames(const assets::Installation& inst, std::span<const std::uint8_t> races) {
    std::vector<std::uint32_t> numbers{1, 3, 5, 6, 7, 8, 37};
    for (const std::uint8_t r : races) {
        for (const std::uint32_t base : {10u, 20u, 30u})
            numbers.push_back(base + r);
    }
    Frames frames;
    for (const std::uint32_t n : numbers) {
        auto set = catalog::open_gfx(inst, n);
        if (!set) continue;
        frames.sets.insert_or_assign(n, std::move(*set));
        if (!hd_enabled()) continue;
        if (auto sheets = assets::hd_sprites(inst, n); sheets && *sheets)
            frames.hd.insert_or_assign(n, std::move(**sheets));
        if (auto masks = assets::hd_masks(inst, n); masks && *masks)
            frames.masks.insert_or_assign(n, std::move(**masks));
    }
    return frames;
}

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
            return std::getenv("QX_NO_HD") == nullptr;
    }
}

void set_hd(bool on) {
    hd_switch.store(on ? 1 : 0);
}

ScopedHd::ScopedHd() : saved_(hd_switch.load()) {}
ScopedHd::~ScopedHd() {
    hd_switch.store(saved_);
}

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
    if (!names) return std::unexpected(error_of(names.error()));
    auto data = data::GameData::load(inst);
    if (!data) return std::unexpected(error_of(data.error()));
    return rules_of(inst, *data, *names);
}

SceneResult<MapScene> MapScene::load_setup(const assets::Installation& inst, std::string_view path,
                                           const sim::Setup& setup) {
    auto bytes = inst.read(path);
    if (!bytes) return std::unexpected(error_of(bytes.error()));
    auto key = catalog::map_key();
    if (!key) return std::unexpected(error_of(key.error()));
    auto map = formats::MapFile::parse(std::move(*bytes), *key);
    if (!map) return std::unexpected(error_of(map.error()));
    auto names = catalog::names(inst);
    if (!names) return std::unexpected(error_of(names.error()));
    auto data = data::GameData::load(inst);
    if (!data) return std::unexpected(error_of(data.error()));
    data::rules::SharedRules rules = data::rules::share(rules_of(inst, *data, *names));
    auto world = sim::World::from_setup(*map, *rules, 0, setup);
    if (!world) return std::unexpected(error_of(world.error()));
    return build(inst, std::move(*world), std::move(*names), *data, std::move(rules));
}

SceneResult<MapScene> MapScene::from_world(const assets::Installation& inst, sim::World world) {
    auto names = catalog::names(inst);
    if (!names) return std::unexpected(error_of(names.error()));
    auto data = data::GameData::load(inst);
    if (!data) return std::unexpected(error_of(data.error()));
    data::rules::SharedRules rules = data::rules::share(rules_of(inst, *data, *names));
    return build(inst, std::move(world), std::move(*names), *data, std::move(rules));
}

SceneResult<MapScene> MapScene::build(const assets::Installation& inst, sim::World world,
                                      catalog::Names names, const data::GameData& data,
                                      data::rules::SharedRules rules) {
    const sim::grid::Grid& grid = world.grid;
    const std::size_t points = std::min(grid.height.size(), grid.ground.size());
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
    build_tables(scene, data);
    scene.minimap_colors = read_minimap_colors(inst);
    scene.waves = build_waves(scene);
    return scene;
}

bool MapScene::seen(std::size_t point) const {
    if (!fog) return true;
    if (view_player >= 8 || point >= world.seen.size()) return false;
    return ((world.seen[point] >> view_player) & 1) != 0;
}

bool MapScene::shows_owned(std::uint8_t owner, std::size_t point) const {
    return !fog || owner == view_player || seen(point);
}

std::vector<SpriteInstance> MapScene::instances() {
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
        if (r.tint) colour = *r.tint < colors.size() ? colors[*r.tint] : *r.tint;
        const auto image = frames.get(r.set, r.frame, r.tint.has_value(), colour);
        if (image) list.emplace_back(r.depth, SpriteInstance{r.x, r.y, r.height, *image, r.fill});
    }
    for (const SpriteInstance& spot : spots)
        list.emplace_back(-std::numeric_limits<float>::infinity(), spot);
    list.insert(list.end(), area_marks.begin(), area_marks.end());
    list.insert(list.end(), markers.begin(), markers.end());
    std::stable_sort(list.begin(), list.end(), [](const DepthSprite& a, const DepthSprite& b) {
        return depth_key(a.first) < depth_key(b.first);
    });

    // The animations advance every second tick; in between the images stay as they are.
    const std::uint64_t half = world.tick / 2;
    if (anim_half != half) {
        for (LayerEntry& e : objects) {
            if (!e.anim || e.anim->count == 0) continue;
            const ObjectAnim& a = *e.anim;
            const std::size_t frame = a.start + static_cast<std::size_t>((half + a.phase) % a.count);
            const auto image =
                a.factor == 1 ? frames.get(a.set, frame, false, 0) : frames.get_small(a.set, frame, a.factor);
            if (image) e.sprite.image = *image;
        }
        anim_half = half;
    }

    // An object wins a tie with a requested sprite.
    std::vector<SpriteInstance> out;
    out.reserve(objects.size() + list.size());
    std::size_t i = 0;
    std::size_t j = 0;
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
    for (const std::uint16_t kind : {sim::FLIER_BUTTERFLY, sim::FLIER_BIRD, sim::FLIER_GULL}) {
        const auto& list = world.fliers.list;
        const auto first =
            std::find_if(list.begin(), list.end(), [&](const sim::Flier& f) { return f.kind == kind; });
        if (first != list.end()) out += fmt::format(" {}@{},{}", kind, first->pos.x, first->pos.y);
    }
    out += fmt::format(" · Atlas {} Seite(n)", std::max<std::uint32_t>(frames.atlas.layers(), 1));
    return out;
}

}  // namespace qx::render::scene

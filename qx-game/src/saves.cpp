/*
 * Turns save files, or save bytes already in memory, into a playable scene with its header, and
 * supplies the save panel's rows. Both loading entry points run through scene_of and differ only
 * in whether the caller names the player's slot. Each failing step ends the load with an error, so
 * no half-built scene is returned.
 */
#include "qx/game/saves.hpp"

#include <chrono>

#include <fmt/format.h>

#include "qx/script/lib.hpp"

namespace qx::game {

namespace {

namespace sg = net::savegame;

// Builds the chain from the innermost cause outwards: message m with causes a, b starts as b, then
// gains the contexts a and m. Without causes the message stands alone.
install::Error error_of(const sg::Error& e) {
    install::Error out = install::Error::msg(e.causes.empty() ? e.message : e.causes.back());
    for (std::size_t i = e.causes.size(); i-- > 0;)
        out = std::move(out).context(i == 0 ? e.message : e.causes[i - 1]);
    return out;
}

install::Result<SavedGame> scene_of(const assets::Installation& installation,
                                    std::span<const std::uint8_t> bytes, std::optional<std::uint8_t> slot) {
    auto rules = render::scene::MapScene::rules(installation);
    if (!rules) return install::fail(rules.error().to_string());
    auto loaded = sg::read_data(bytes, *rules);
    if (!loaded) return std::unexpected(error_of(loaded.error()));
    // A given slot replaces the header's player and sets the world's local player to 0; otherwise
    // the world takes the header's player.
    if (slot) {
        loaded->header.me = *slot;
        loaded->world.local_player = 0;
    } else {
        loaded->world.local_player = loaded->header.me;
    }
    // The script is restored into the world before that world is moved into the scene.
    if (loaded->script) {
        if (auto restored = script::restore(installation, *loaded->script, loaded->world); !restored)
            return install::fail(restored.error().to_string());
    }
    auto scene = render::scene::MapScene::from_world(installation, std::move(loaded->world));
    if (!scene) return install::fail(scene.error().to_string());
    return SavedGame{std::move(loaded->header), std::move(*scene)};
}

}  // namespace

install::Result<SavedGame> load_save(const assets::Installation& installation,
                                     const std::filesystem::path& path) {
    auto bytes = sg::read_file(path);
    if (!bytes) return std::unexpected(error_of(bytes.error()));
    return scene_of(installation, *bytes, std::nullopt);
}

install::Result<SavedGame> saved_scene(const assets::Installation& installation,
                                       std::span<const std::uint8_t> bytes, std::uint8_t slot) {
    return scene_of(installation, bytes, slot);
}

std::vector<ui::SavePanel::Row> save_rows() {
    std::vector<ui::SavePanel::Row> rows;
    for (auto& e : sg::list())
        rows.emplace_back(std::move(e.path), std::move(e.header.name));
    return rows;
}

std::int64_t now_seconds() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto s = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    // A clock set before the epoch counts as 0.
    return s < 0 ? 0 : static_cast<std::int64_t>(s);
}

std::string run_map_name(std::string_view map_path) {
    std::string_view name =
        map_path.substr(map_path.rfind('/') == std::string_view::npos ? 0 : map_path.rfind('/') + 1);
    // Repeated endings all go: "a/b.map.map" gives "b", while "b.MAP" stays as it is.
    while (name.ends_with(".map"))
        name.remove_suffix(4);
    return std::string(name);
}

}  // namespace qx::game

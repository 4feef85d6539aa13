#pragma once

// The program's side of saved games: reading a save into a scene ready to play, and the header of a save
// written by the automation run.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qx/assets/installation.hpp"
#include "qx/install/error.hpp"
#include "qx/net/savegame.hpp"
#include "qx/render/scene.hpp"
#include "qx/ui/save_panel.hpp"

namespace qx::game {

struct SavedGame {
    net::savegame::Header header;
    render::scene::MapScene scene;
};

// A save file read, its world given the compiled rule tables, its map script restored under the same
// limits as a map's own script, and a scene built around it; the world's local player is the header's.
install::Result<SavedGame> load_save(const assets::Installation& installation,
                                     const std::filesystem::path& path);
// The same from a save's bytes that a host sent: the header's player becomes `slot` and the world's local
// player 0, since every peer holds the same world.
install::Result<SavedGame> saved_scene(const assets::Installation& installation,
                                       std::span<const std::uint8_t> bytes, std::uint8_t slot);

// The save folder's saves as the in-game save panel lists them, in the save module's order.
std::vector<ui::SavePanel::Row> save_rows();

// Seconds since 1970 of the system clock; 0 before it.
std::int64_t now_seconds();
// The map's display name of the automation run: the path's last part without its trailing ".map"s.
std::string run_map_name(std::string_view map_path);

}  // namespace qx::game

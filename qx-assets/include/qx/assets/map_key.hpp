#pragma once

#include <optional>
#include <string>

#include "qx/assets/installation.hpp"

// Where the maps' header key comes from besides the environment variable, and what the user is told when
// the maps cannot be opened for want of it (implemented with the catalog's `map_key`).
namespace qx::assets::catalog {

// The settings file's entry that holds the key where QX_MAP_KEY is unset or empty.
inline constexpr char MAP_KEY_SETTING[] = "MapKey";

// Sets the key the settings file holds (none: no such entry). The program gives it once at start; the
// environment variable, when set and not empty, still wins.
void set_map_key_setting(std::optional<std::string> hex);

// Where the key comes from, as the user gives it: "QX_MAP_KEY", "MapKey in Config/GameSettings.cfg", or
// both names when neither holds one.
std::string map_key_origin();

// One line for the user when the installation's maps cannot be opened for want of the right key: the key
// missing, malformed, or opening none of the first maps; none when a map opens or there is no map.
std::optional<std::string> map_key_warning(const Installation& inst);

}  // namespace qx::assets::catalog

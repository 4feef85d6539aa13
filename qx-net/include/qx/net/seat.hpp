#pragma once

// What a player needs to play with others: the fingerprint of the game data that peers must share, and the
// seat with which a dropped player takes back its slot, kept in a file only this user can read.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "qx/net/discovery.hpp"

namespace qx::assets {
class Installation;
}

namespace qx::net {

// The rule data (every "gamedata/" file, the config files, the start resources, the main program) and the
// QX_NO_FIXES presence reduced to one number. Computed on demand only: it reads every file of the set.
std::uint64_t fingerprint(const assets::Installation& installation);
// The same with the QX_NO_FIXES presence given, for the tests.
std::uint64_t fingerprint(const assets::Installation& installation, bool no_fixes);

// Config/LanSeat.json under the configuration folder; none without one.
std::optional<std::filesystem::path> seat_file();
// The stored seat; none when there is no file or it does not hold exactly one seat.
std::optional<Seat> load_seat();
std::optional<Seat> load_seat_from(const std::filesystem::path& file);
// Replaces the file whole with owner-only access (the token lets anyone take the slot). Missing folders are
// created.
std::error_code save_seat_to(const std::filesystem::path& file, const Seat& seat);
// Writes the seat file if there is a configuration folder; a failure is printed (never the token).
void store_seat(const Seat& seat);

// An unpredictable value from the system's random source, for game ids and seat tokens.
std::uint64_t random_u64();

}  // namespace qx::net

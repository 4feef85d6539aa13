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
#include "qx/net/search.hpp"
#include "qx/net/socket.hpp"

namespace qx::assets {
class Installation;
}

namespace qx::net {

// The rule data (every "gamedata/" file, the config files, the start resources, the main program) and the
// QX_NO_FIXES presence reduced to one number. Computed on demand only: it reads every file of the set.
std::uint64_t fingerprint(const assets::Installation& installation);
// The same with the QX_NO_FIXES presence given, for the tests.
std::uint64_t fingerprint(const assets::Installation& installation, bool no_fixes);

// A seat file is a few dozen bytes; a larger one is not read.
inline constexpr std::size_t SEAT_FILE_LIMIT = 4096;

// Config/LanSeat.json under the configuration folder; none without one.
std::optional<std::filesystem::path> seat_file();
// The stored seat; none when there is no file or it does not hold exactly one seat.
std::optional<Seat> load_seat();
std::optional<Seat> load_seat_from(const std::filesystem::path& file);
// Replaces the file whole with owner-only access (the token lets anyone take the slot). Missing folders are
// created.
std::error_code save_seat_to(const std::filesystem::path& file, const Seat& seat);
// Config/LanSeatHost.txt beside the seat file: the address of the game the seat was given at, so that the
// token only ever goes back to that host and not to whoever answers a search with the same game id.
std::optional<std::filesystem::path> seat_host_file();
std::error_code save_seat_host_to(const std::filesystem::path& file, const Address& host);
// "a.b.c.d:port" with a port; none for anything else.
std::optional<Address> load_seat_host_from(const std::filesystem::path& file);
// Writes the host's address and the seat if there is a configuration folder; a failure is printed (never
// the token).
void store_seat(const Seat& seat, const Address& host);
// The stored seat with the address of the host it was given at.
struct StoredSeat {
    Seat seat;
    Address host;
};
// Both files read; none when either is missing or unreadable.
std::optional<StoredSeat> load_stored_seat();
// The stored seat for a found running game: its game id and the address it was given at both match.
std::optional<Seat> seat_for(const Found& found);
// The same with the files read before, for a list shown every frame.
std::optional<Seat> seat_for(const Found& found, const std::optional<StoredSeat>& stored);

// An unpredictable value from the system's random source, for game ids and seat tokens.
std::uint64_t random_u64();

}  // namespace qx::net

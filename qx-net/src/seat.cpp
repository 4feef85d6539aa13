/*
 * Hashes the game's data files into one 64-bit fingerprint, keeps a player's seat on disk together
 * with its host's address, and draws random numbers from the system. store_seat writes two files,
 * each replaced whole by write_private, and load_stored_seat yields a result only if both can be
 * read. seat_for then hands the seat out only for a running game that matches the stored id and
 * address. The loaders report a missing or malformed file as an empty optional, not as an error.
 */
#include "qx/net/seat.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <vector>

#include <fmt/format.h>
#include <fmt/std.h>

#include "qx/assets/installation.hpp"
#include "qx/formats/sha256.hpp"
#include "qx/install/folders.hpp"
#include "qx/net/codec.hpp"

namespace qx::net {

namespace {

// These files are hashed along with everything under gamedata/. Their order here has no effect,
// since fingerprint sorts the merged list.
constexpr std::array<std::string_view, 7> FIXED_PATHS = {
    "config/animals.cfg",   "config/balancing.cfg",  "config/magic.cfg",
    "config/transport.cfg", "config/mainconfig.cfg", "script/internal/startresources.txt",
    "exe/qx_main.exe"};

void append(std::vector<std::uint8_t>& out, std::string_view text) {
    out.insert(out.end(), text.begin(), text.end());
}

}  // namespace

// Hashes a fixed text, the flag byte and then each path followed by the digest of its content. A
// file that cannot be read adds its path alone, so a missing file and an empty one give different
// results.
std::uint64_t fingerprint(const assets::Installation& installation, bool no_fixes) {
    std::vector<std::string> paths = installation.list("gamedata/").to_vector();
    paths.insert(paths.end(), FIXED_PATHS.begin(), FIXED_PATHS.end());
    // Sorting makes the result independent of the order in which the installation lists its files,
    // and unique removes only neighbouring duplicates.
    std::ranges::sort(paths);
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());

    std::vector<std::uint8_t> input;
    append(input, "0.1.0");
    input.push_back(no_fixes ? 1 : 0);
    for (const std::string& path : paths) {
        append(input, path);
        if (auto bytes = installation.read(path)) {
            const auto digest = formats::sha256::digest(*bytes);
            input.insert(input.end(), digest.begin(), digest.end());
        }
    }
    const auto digest = formats::sha256::digest(input);
    std::uint64_t value = 0;
    // Takes the first eight digest bytes with byte 0 lowest: 01 02 followed by zeros gives 0x0201.
    // Shifting instead of copying memory gives the same value on any byte order.
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | digest[static_cast<std::size_t>(i)];
    return value;
}

std::uint64_t fingerprint(const assets::Installation& installation) {
    // Only the variable's presence counts; even an empty value or "0" sets the flag.
    return fingerprint(installation, std::getenv("QX_NO_FIXES") != nullptr);
}

std::optional<std::filesystem::path> seat_file() {
    auto base = install::base_dir();
    if (!base) return std::nullopt;
    return *base / "Config" / "LanSeat.json";
}

std::optional<Seat> load_seat_from(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    // One more byte than a seat may have tells a larger file, which is no seat, without reading it all.
    std::string text(SEAT_FILE_LIMIT + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A file shorter than the buffer ends the read with eof and fail set, which is the normal case
    // here; only bad() means a real read error. gcount() then tells how much arrived.
    if (in.bad()) return std::nullopt;
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > SEAT_FILE_LIMIT) return std::nullopt;
    auto seat = seat_from_json(text);
    if (!seat) return std::nullopt;
    return *seat;
}

std::optional<Seat> load_seat() {
    auto file = seat_file();
    if (!file) return std::nullopt;
    return load_seat_from(*file);
}

namespace {

// Replaces `file` whole with `text`, readable by its owner only.
std::error_code write_private(const std::filesystem::path& file, const std::string& text) {
    // A folder that could not be created shows up as the error of the open below.
    std::error_code ignored;
    std::filesystem::create_directories(file.parent_path(), ignored);
    // The temporary file lies beside the target, so the rename stays within one file system and
    // swaps the file in a single step.
    std::filesystem::path temp = file;
    temp += ".tmp";
    // Created with owner-only access from the start, so the token is never readable by others.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return {errno, std::system_category()};
    // Takes the error number as an argument because close and unlink may overwrite errno.
    auto fail = [&](int err) {
        ::close(fd);
        ::unlink(temp.c_str());
        return std::error_code(err, std::system_category());
    };
    // The mode given to open applies only to a newly created file; a leftover temporary file would
    // keep its old one.
    if (::fchmod(fd, 0600) != 0) return fail(errno);
    std::size_t done = 0;
    while (done < text.size()) {
        // write may take only part of the text, so the loop goes on from where it stopped.
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        done += static_cast<std::size_t>(n);
    }
    // The content has to reach the disk before the rename, or a crash could leave an empty or
    // partial file under the final name.
    if (::fsync(fd) != 0) return fail(errno);
    // fail is not used from here on, as it would close the descriptor a second time.
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        return {err, std::system_category()};
    }
    if (::rename(temp.c_str(), file.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        return {err, std::system_category()};
    }
    return {};
}

}  // namespace

std::error_code save_seat_to(const std::filesystem::path& file, const Seat& seat) {
    return write_private(file, to_json(seat));
}

std::optional<std::filesystem::path> seat_host_file() {
    auto file = seat_file();
    if (!file) return std::nullopt;
    return file->parent_path() / "LanSeatHost.txt";
}

std::error_code save_seat_host_to(const std::filesystem::path& file, const Address& host) {
    return write_private(file, host.to_string() + "\n");
}

std::optional<Address> load_seat_host_from(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text(64, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    // Address::parse refuses trailing characters, so the line end added by save_seat_host_to has
    // to go first.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    auto host = Address::parse(text);
    // Nobody can be reached on port 0, so such an address counts as none.
    if (!host || host->port == 0) return std::nullopt;
    return host;
}

// Without a base folder nothing is stored. If only the second write fails, the older seat remains
// beside the new address, and seat_for still demands that a running game match both.
void store_seat(const Seat& seat, const Address& host) {
    auto file = seat_file();
    auto host_file = seat_host_file();
    if (!file || !host_file) return;
    // The address first: a seat without its own host's address is never used.
    if (auto err = save_seat_host_to(*host_file, host)) {
        fmt::print(stderr, "Netz: {}: {}\n", host_file->string(), err.message());
        return;
    }
    if (auto err = save_seat_to(*file, seat))
        fmt::print(stderr, "Netz: {}: {}\n", file->string(), err.message());
}

std::optional<StoredSeat> load_stored_seat() {
    const auto seat = load_seat();
    if (!seat) return std::nullopt;
    const auto host_file = seat_host_file();
    const auto host = host_file ? load_seat_host_from(*host_file) : std::nullopt;
    if (!host) return std::nullopt;
    return StoredSeat{*seat, *host};
}

// The id in an offer is merely what its sender wrote, so the address has to match too before the
// seat is handed out.
std::optional<Seat> seat_for(const Found& found, const std::optional<StoredSeat>& stored) {
    if (!found.offer.running || !stored) return std::nullopt;
    if (stored->seat.game != found.offer.id || stored->host != found.address) return std::nullopt;
    return stored->seat;
}

std::optional<Seat> seat_for(const Found& found) {
    // Tested here as well, to spare reading two files for a game that cannot match.
    if (!found.offer.running) return std::nullopt;
    return seat_for(found, load_stored_seat());
}

// Fills all eight bytes or ends the program, so callers need not handle a failure. getrandom with
// no flags waits until the kernel's source is ready.
std::uint64_t random_u64() {
    std::uint64_t value = 0;
    auto* out = reinterpret_cast<unsigned char*>(&value);
    std::size_t done = 0;
    while (done < sizeof value) {
        const ssize_t n = ::getrandom(out + done, sizeof value - done, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Without a random source ids and tokens would be guessable; there is no safe fallback.
            fmt::print(stderr, "Netz: keine Zufallsquelle: {}\n",
                       std::error_code(errno, std::system_category()).message());
            std::abort();
        }
        done += static_cast<std::size_t>(n);
    }
    return value;
}

}  // namespace qx::net

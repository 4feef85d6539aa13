#include "qx/net/savegame.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <unicode/uchar.h>

#include "qx/codec/compact.hpp"
#include "qx/codec/json.hpp"
#include "qx/codec/msgpack.hpp"
#include "qx/codec/text.hpp"
#include "qx/install/folders.hpp"
#include "qx/sim/core/rules.hpp"
#include "qx/sim/core/rules_bridge.hpp"
#include "qx/sim/save/save.hpp"
#include "qx/sim/script/script_record.hpp"

namespace qx::net::savegame {

namespace {

struct Body {
    std::vector<std::uint8_t> world;
    std::optional<sim::script::SavedScript> script;

    static constexpr auto describe() {
        return codec::record("Body", codec::field("world", &Body::world),
                             codec::field("script", &Body::script));
    }
};

constexpr std::size_t PREFIX = 10;
// A save file larger than this is refused before it is read: the world's state inflates to at most half a
// gigabyte and is stored packed, so no real save comes near it.
constexpr std::uintmax_t MAX_FILE_SIZE = std::uintmax_t{1} << 30;

// Headers are a few hundred bytes; a list reads no more than this of a file that claims a longer one.
constexpr std::uint32_t MAX_LISTED_HEADER = 1 << 20;
// Camera positions are world pixels of a map of at most 2048 cells a side (24 x 12 pixels a cell); a view far
// outside every map is damage, not a camera. A zoom within the range is brought to the camera's own on load.
constexpr float MAX_VIEW = 24.0f * 2048 * 4;
constexpr float MAX_VIEW_ZOOM = 1024.0f;

Error fail(std::string message) {
    return Error{std::move(message), {}};
}

// Why a parsed header cannot be used, or none. JSON reads a number beyond the float range as infinity,
// which the writer could not write back.
std::optional<std::string> header_breach(const Header& h) {
    const auto [x, y, zoom] = h.view;
    const bool finite = std::isfinite(x) && std::isfinite(y) && std::isfinite(zoom);
    if (!finite || std::fabs(x) > MAX_VIEW || std::fabs(y) > MAX_VIEW || std::fabs(zoom) > MAX_VIEW_ZOOM)
        return fmt::format("invalid value: `view` [{}, {}, {}] lies outside the range of a camera", x, y,
                           zoom);
    return std::nullopt;
}

std::string errno_text(int e) {
    return std::error_code(e, std::generic_category()).message();
}

// The code points of the text; a byte that starts no well-formed sequence reads as U+FFFD on its own.
std::vector<char32_t> decode_lenient(std::string_view s) {
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < s.size();)
        out.push_back(codec::utf8_next_lenient(s, i));
    return out;
}

bool is_space(char32_t c) {
    return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0;
}

bool is_alnum(char32_t c) {
    const auto u = static_cast<UChar32>(c);
    if (u_hasBinaryProperty(u, UCHAR_ALPHABETIC)) return true;
    const auto type = u_charType(u);
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

template <class Pred>
void trim(std::vector<char32_t>& s, Pred pred) {
    std::size_t b = 0, e = s.size();
    while (b < e && pred(s[b]))
        ++b;
    while (e > b && pred(s[e - 1]))
        --e;
    s = std::vector<char32_t>(s.begin() + static_cast<std::ptrdiff_t>(b),
                              s.begin() + static_cast<std::ptrdiff_t>(e));
}

bool has_save_extension(const std::string& file_name) {
    const auto dot = file_name.rfind('.');
    if (dot == std::string::npos || dot == 0) return false;
    return std::string_view(file_name).substr(dot + 1) == EXTENSION;
}

// Writes all of `data` to `fd`, through short writes and interruptions.
bool write_all(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

int close_keep_errno(int fd) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return -1;
}

// The folder's entries are on disk: without this a crash after the rename may bring back the old name.
void sync_folder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Reads up to `size` bytes at `offset`, through short reads and interruptions; the count read, or -1.
ssize_t read_at(int fd, std::uint8_t* out, std::size_t size, off_t offset) {
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::pread(fd, out + got, size - got, offset + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

// Opens a regular file for reading without blocking: a FIFO or device under a save's name is refused, not
// waited on. The descriptor, or -1 with the reason in `why`.
int open_regular(const std::filesystem::path& path, std::string& why) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        why = errno_text(errno);
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        why = errno_text(errno);
        ::close(fd);
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        why = S_ISDIR(st.st_mode) ? errno_text(EISDIR) : "not a regular file";
        ::close(fd);
        return -1;
    }
    return fd;
}

// A save's temporary file as `write` names it: "<name>.<pid>.tmp". Its stem ("<name>"), or none.
std::optional<std::string> temporary_stem(const std::string& file_name) {
    constexpr std::string_view TMP = ".tmp";
    if (!file_name.ends_with(TMP)) return std::nullopt;
    const std::string_view rest = std::string_view(file_name).substr(0, file_name.size() - TMP.size());
    const auto dot = rest.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == rest.size()) return std::nullopt;
    const std::string_view digits = rest.substr(dot + 1);
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return std::string(rest.substr(0, dot));
}

// Removes one temporary file unless a save is writing it: the writer holds a lock on it from its creation
// to its rename, and a process's locks go with it, so a lock that can be taken marks one left by a killed
// or failed save.
void remove_if_stale(const std::filesystem::path& path) {
    struct stat before {};
    if (::lstat(path.c_str(), &before) != 0 || !S_ISREG(before.st_mode)) return;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_ino == before.st_ino &&
        st.st_dev == before.st_dev && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        // Still the file that was locked: not one a new save has created under the name meanwhile.
        struct stat now {};
        if (::lstat(path.c_str(), &now) == 0 && now.st_ino == st.st_ino && now.st_dev == st.st_dev)
            ::unlink(path.c_str());
    }
    ::close(fd);
}

// Removes the stale temporary files in `folder`; with a stem, only those of saves of that name.
void remove_stale_temporaries(const std::filesystem::path& folder, std::optional<std::string_view> stem) {
    std::error_code ec;
    std::filesystem::directory_iterator it(folder.empty() ? std::filesystem::path(".") : folder, ec);
    if (ec) return;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const auto of = temporary_stem(it->path().filename().string());
        if (!of || (stem && *of != *stem)) continue;
        remove_if_stale(it->path());
    }
}

// Creates (or opens) the temporary file and locks it, so that no list or other save takes it for a stale
// one. A list may have removed the name between the open and the lock; then it is created again.
int create_locked(const std::filesystem::path& tmp) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0) return -1;
        int locked;
        do {
            locked = ::flock(fd, LOCK_EX);
        } while (locked != 0 && errno == EINTR);
        if (locked != 0) return close_keep_errno(fd);
        struct stat mine {};
        struct stat named {};
        if (::fstat(fd, &mine) != 0) return close_keep_errno(fd);
        if (::lstat(tmp.c_str(), &named) == 0 && named.st_ino == mine.st_ino && named.st_dev == mine.st_dev) {
            // Truncated only once it is ours: another writer of the same name may have held it until now.
            if (::ftruncate(fd, 0) != 0) return close_keep_errno(fd);
            return fd;
        }
        ::close(fd);
    }
    errno = EBUSY;
    return -1;
}

Result<sim::World> world_of(std::expected<sim::World, sim::SaveError> world) {
    if (!world) return std::unexpected(fail(world.error().to_string()));
    return std::move(*world);
}

// One budget for the whole decode of a save: the body's bytes and script part, then the world's inflated
// state and everything read from it, held to what a world of the map the state states may take.
template <class RulesT>
Result<Loaded> read_with(std::span<const std::uint8_t> data, const RulesT& rules) {
    auto parts = split(data);
    if (!parts) return std::unexpected(std::move(parts.error()));
    codec::Budget budget(sim::save_decode_limit(std::nullopt));
    Body body;
    Result<sim::World> world = std::unexpected(Error{});
    if (parts->header.format == FORMAT_COMPACT) {
        auto read = codec::compact::from_bytes<Body>(parts->body, codec::compact::Options{.budget = &budget});
        if (!read) return std::unexpected(fail(read.error().to_string()));
        body = std::move(*read);
        const auto make = [&]() -> sim::SharedRules {
            if constexpr (std::is_same_v<RulesT, sim::Rules>)
                return std::make_shared<const sim::Rules>(rules);
            else
                return sim::bridge_rules(rules);
        };
        world = world_of(sim::world_from_compact_state(body.world, make, budget));
    } else if (parts->header.format == FORMAT) {
        auto read = codec::msgpack::from_bytes<Body>(
            parts->body, codec::msgpack::ReaderOptions{.depth = 1024, .budget = &budget});
        if (!read) return std::unexpected(fail(read.error().to_string()));
        body = std::move(*read);
        if constexpr (std::is_same_v<RulesT, sim::Rules>)
            world = world_of(
                sim::world_from_save_state(body.world, std::make_shared<const sim::Rules>(rules), budget));
        else
            world = world_of(sim::world_from_save_state(body.world, sim::bridge_rules(rules), budget));
    } else {
        return std::unexpected(fail(
            fmt::format("Format {} wird nicht mehr gelesen (aktuell {})", parts->header.format, FORMAT)));
    }
    if (!world) return std::unexpected(std::move(world.error()));
    return Loaded{std::move(*world), std::move(parts->header), std::move(body.script)};
}

}  // namespace

std::string Error::to_string() const {
    std::string out = message;
    for (const auto& c : causes)
        out += ": " + c;
    return out;
}

std::string header_json(const Header& header) {
    return codec::json::to_string(header);
}

Result<std::vector<std::uint8_t>> encode(const Header& header, const sim::World& world) {
    auto world_bytes = world.to_bytes();
    if (!world_bytes) return std::unexpected(fail(world_bytes.error().to_string()));
    Body body{std::move(*world_bytes), world.script ? world.script->saved() : std::nullopt};
    const std::string head = header_json(header);
    if (head.size() > UINT32_MAX) return std::unexpected(fail("Kopf zu lang"));

    // The packed world is written as a list of byte values, up to two bytes each; the body goes straight
    // after the header, into room made once.
    std::vector<std::uint8_t> out;
    out.reserve(PREFIX + head.size() + 2 * body.world.size() + 4096);
    out.insert(out.end(), MAGIC.begin(), MAGIC.end());
    const auto h = static_cast<std::uint32_t>(head.size());
    for (int k = 0; k < 4; ++k)
        out.push_back(static_cast<std::uint8_t>(h >> (8 * k)));
    out.insert(out.end(), head.begin(), head.end());

    codec::msgpack::Writer writer(out, codec::msgpack::WriterOptions{.struct_map = true});
    if (!codec::msgpack::write_value(writer, body)) return std::unexpected(fail(writer.error().to_string()));
    return out;
}

std::filesystem::path temp_path(const std::filesystem::path& target) {
    std::filesystem::path tmp = target;
    tmp.replace_extension(fmt::format("{}.tmp", static_cast<long>(::getpid())));
    return tmp;
}

Result<void> write(const std::filesystem::path& target, const Header& header, const sim::World& world) {
    auto bytes = encode(header, world);
    if (!bytes) return std::unexpected(std::move(bytes.error()));

    const std::filesystem::path folder = target.parent_path();
    if (!folder.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        if (ec) return std::unexpected(fail(ec.message()));
    }

    // Temporaries that killed saves of this name left behind go first; a save writing one right now keeps it.
    remove_stale_temporaries(folder, target.stem().string());

    const std::filesystem::path tmp = temp_path(target);
    const auto tmp_error = [&](int e) {
        ::unlink(tmp.c_str());
        return std::unexpected(Error{tmp.string(), {errno_text(e)}});
    };
    int fd = create_locked(tmp);
    if (fd < 0) return std::unexpected(Error{tmp.string(), {errno_text(errno)}});
    if (!write_all(fd, bytes->data(), bytes->size()) || ::fsync(fd) != 0) {
        const int e = errno;
        close_keep_errno(fd);
        return tmp_error(e);
    }
    if (::close(fd) != 0) return tmp_error(errno);
    if (::rename(tmp.c_str(), target.c_str()) != 0) {
        const int e = errno;
        ::unlink(tmp.c_str());
        return std::unexpected(fail(errno_text(e)));
    }
    sync_folder(folder);
    return {};
}

Result<Split> split(std::span<const std::uint8_t> data) {
    if (data.size() < PREFIX || !std::equal(MAGIC.begin(), MAGIC.end(), data.begin()))
        return std::unexpected(fail("kein Spielstand"));
    const std::uint32_t h = std::uint32_t{data[6]} | std::uint32_t{data[7]} << 8 |
                            std::uint32_t{data[8]} << 16 | std::uint32_t{data[9]} << 24;
    if (data.size() - PREFIX < h) return std::unexpected(fail("Kopf abgeschnitten"));
    // As a list reads it: a header is a few hundred bytes, and its text must not decode into gigabytes.
    if (h > MAX_LISTED_HEADER) return std::unexpected(fail("Kopf zu lang"));
    auto header = codec::json::from_bytes<Header>(data.subspan(PREFIX, h));
    if (!header) return std::unexpected(fail(header.error().to_string()));
    if (auto bad = header_breach(*header)) return std::unexpected(fail(std::move(*bad)));
    return Split{std::move(*header), data.subspan(PREFIX + h)};
}

Result<Loaded> read_data(std::span<const std::uint8_t> data, const data::rules::Rules& rules) {
    return read_with(data, rules);
}

Result<Loaded> read_data(std::span<const std::uint8_t> data, const sim::Rules& rules) {
    return read_with(data, rules);
}

Result<std::vector<std::uint8_t>> read_file(const std::filesystem::path& path) {
    std::string why;
    const int fd = open_regular(path, why);
    if (fd < 0) return std::unexpected(Error{path.string(), {std::move(why)}});
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int e = errno;
        ::close(fd);
        return std::unexpected(Error{path.string(), {errno_text(e)}});
    }
    if (static_cast<std::uintmax_t>(st.st_size) > MAX_FILE_SIZE) {
        ::close(fd);
        return std::unexpected(Error{path.string(), {"Datei zu groß"}});
    }
    std::vector<std::uint8_t> out(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    while (got < out.size()) {
        const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int e = errno;
            ::close(fd);
            return std::unexpected(Error{path.string(), {errno_text(e)}});
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    out.resize(got);
    return out;
}

Result<Header> read_header(const std::filesystem::path& path) {
    std::string why;
    const int fd = open_regular(path, why);
    if (fd < 0) return std::unexpected(Error{path.string(), {std::move(why)}});
    // One read holds the prefix and a header of the usual size; a longer header takes a second.
    std::vector<std::uint8_t> bytes(4096);
    ssize_t n = read_at(fd, bytes.data(), bytes.size(), 0);
    if (n < 0) {
        const int e = errno;
        ::close(fd);
        return std::unexpected(Error{path.string(), {errno_text(e)}});
    }
    bytes.resize(static_cast<std::size_t>(n));
    if (bytes.size() >= PREFIX && std::equal(MAGIC.begin(), MAGIC.end(), bytes.begin())) {
        const std::uint32_t h = std::uint32_t{bytes[6]} | std::uint32_t{bytes[7]} << 8 |
                                std::uint32_t{bytes[8]} << 16 | std::uint32_t{bytes[9]} << 24;
        if (h > MAX_LISTED_HEADER) {
            ::close(fd);
            return std::unexpected(Error{path.string(), {"Kopf zu lang"}});
        }
        const std::size_t want = PREFIX + h;
        if (want > bytes.size() && bytes.size() == 4096) {
            const std::size_t had = bytes.size();
            bytes.resize(want);
            n = read_at(fd, bytes.data() + had, want - had, static_cast<off_t>(had));
            if (n < 0) {
                const int e = errno;
                ::close(fd);
                return std::unexpected(Error{path.string(), {errno_text(e)}});
            }
            bytes.resize(had + static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    auto parts = split(bytes);
    if (!parts) return std::unexpected(std::move(parts.error()));
    return std::move(parts->header);
}

std::optional<std::filesystem::path> dir() {
    auto base = install::base_dir();
    if (!base) return std::nullopt;
    return *base / "Save";
}

std::optional<std::string> clean_name(std::string_view typed) {
    auto chars = decode_lenient(typed);
    trim(chars, is_space);
    for (char32_t& c : chars) {
        const bool kept =
            is_alnum(c) || c == U' ' || c == U'-' || c == U'_' || c == U'.' || c == U'(' || c == U')';
        if (!kept) c = U'_';
    }
    // Dots and spaces go from both ends until neither is left there: a single pass leaves ". ." as ".",
    // whose file would start with its only dot and never be listed.
    trim(chars, [](char32_t c) { return c == U'.' || is_space(c); });
    if (chars.empty()) return std::nullopt;
    std::string out;
    for (char32_t c : chars)
        codec::utf8_append(out, c);
    return out;
}

std::optional<std::filesystem::path> path_of(std::string_view typed, const std::filesystem::path& folder) {
    auto name = clean_name(typed);
    if (!name) return std::nullopt;
    return folder / (*name + "." + std::string(EXTENSION));
}

std::optional<std::filesystem::path> path_of(std::string_view typed) {
    auto folder = dir();
    if (!folder) return std::nullopt;
    return path_of(typed, *folder);
}

std::vector<Entry> list(const std::filesystem::path& folder) {
    std::vector<Entry> out;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec) return out;
    bool litter = false;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const std::filesystem::path path = it->path();
        const std::string file_name = path.filename().string();
        if (!has_save_extension(file_name)) {
            litter = litter || temporary_stem(file_name).has_value();
            continue;
        }
        // The type comes from the folder entry (or a stat through a link), so nothing but a regular file
        // is ever opened.
        std::error_code type_ec;
        if (!it->is_regular_file(type_ec) || type_ec) continue;
        auto header = read_header(path);
        if (!header) continue;
        out.push_back(Entry{path, std::move(*header)});
    }
    if (litter) remove_stale_temporaries(folder, std::nullopt);
    std::stable_sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) {
        if (a.header.saved != b.header.saved) return a.header.saved > b.header.saved;
        return a.header.name < b.header.name;
    });
    return out;
}

std::vector<Entry> list() {
    auto folder = dir();
    if (!folder) return {};
    return list(*folder);
}

}  // namespace qx::net::savegame

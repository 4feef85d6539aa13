/*
 * Finds the game's data folders and stores the user's choice of them as a JSON settings file under
 * the base folder. Loading is forgiving: a missing, unreadable or malformed file gives default
 * settings. Saving reports each failure it checks for and replaces the file in one step. Stored
 * paths are not trusted when used: the getters test the folder on disk again, and a folder
 * carrying the incomplete marker counts as neither game nor HD data.
 */
#include "qx/install/folders.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "qx/codec/json.hpp"
#include "qx/codec/strings.hpp"
#include "qx/codec/text.hpp"

namespace qx::install {

namespace fs = std::filesystem;

namespace {

// The JSON form of the data-paths file; paths travel as UTF-8 text.
struct PathsJson {
    std::optional<std::string> game;
    std::optional<std::string> hd;
    bool hd_off = false;
    std::optional<std::string> hd_version;

    static constexpr auto describe() {
        return qx::codec::record("DataPaths", qx::codec::field("game", &PathsJson::game),
                                 qx::codec::field("hd", &PathsJson::hd),
                                 qx::codec::field("hd_off", &PathsJson::hd_off).defaulted(),
                                 qx::codec::field("hd_version", &PathsJson::hd_version));
    }
};

std::optional<std::string> env(const char* name) {
    // A variable set to the empty string counts as unset, so base_dir moves on to its next choice
    // instead of building paths from an empty folder.
    const char* v = std::getenv(name);
    if (!v || !*v) return std::nullopt;
    return std::string(v);
}

Error os_error(int err) {
    return Error::io(std::error_code(err, std::generic_category()));
}

// A single write may take only part of the data, so the loop resumes where the last one stopped:
// if 4 of 10 bytes go out, the next call starts at offset 4 with 6 left. An interrupted call is
// simply repeated.
Result<void> write_all(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(os_error(errno));
        }
        done += static_cast<std::size_t>(n);
    }
    return {};
}

// Writes `bytes` to a fresh file beside `target`, flushes it to the disk and renames it over `target`, so
// a crash leaves either the old file or the new one, never a half-written one.
Result<void> replace_file(const fs::path& target, std::string_view bytes) {
    fs::path tmp = target;
    // The temporary file must sit in the target's own folder, since rename cannot cross file
    // systems. The process id keeps two processes from writing to the same one.
    tmp += fmt::format(".tmp{}", ::getpid());
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return fail(os_error(errno));
    auto ok = write_all(fd, bytes);
    // The data has to reach the disk before the rename; otherwise a crash could leave the new name
    // pointing at missing content.
    if (ok && ::fsync(fd) != 0) ok = fail(os_error(errno));
    // The close comes first in the condition so that it runs even after a failure, while the
    // earlier error is the one kept.
    if (::close(fd) != 0 && ok) ok = fail(os_error(errno));
    if (ok && std::rename(tmp.c_str(), target.c_str()) != 0) ok = fail(os_error(errno));
    if (!ok) {
        std::error_code ec;
        fs::remove(tmp, ec);
        return ok;
    }
    // Make the rename itself durable.
    const int dir =
        ::open(target.parent_path().empty() ? "." : target.parent_path().c_str(), O_RDONLY | O_CLOEXEC);
    // By now the new file is in place, so failing to open or flush the folder is not reported as a
    // failed write.
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

}  // namespace

std::optional<fs::path> base_dir() {
    if (auto v = env("QX_CONFIG_DIR")) return fs::path(*v);
    if (auto home = env("HOME")) return fs::path(*home) / "Library/Application Support/Sarnek IV";
    return std::nullopt;
}

std::optional<fs::path> default_game_dir() {
    auto base = base_dir();
    if (!base) return std::nullopt;
    return *base / "Data";
}

std::optional<fs::path> default_hd_dir() {
    auto base = base_dir();
    if (!base) return std::nullopt;
    return *base / "HDPatch";
}

bool is_game_dir(const fs::path& dir) {
    std::error_code ec;
    if (!fs::is_regular_file(dir / "gfx.lib", ec)) return false;
    if (!fs::is_directory(dir / "Gfx", ec)) return false;
    return !is_marked_incomplete(dir);
}

bool is_marked_incomplete(const fs::path& dir) {
    // The entry itself counts, not what it points to: a symbolic link by that name is a marker too.
    std::error_code ec;
    const auto st = fs::symlink_status(dir / INCOMPLETE_MARKER, ec);
    return !ec && st.type() != fs::file_type::not_found;
}

// Deletes entries named as the prefix followed by digits alone. With the prefix "part", "part12"
// goes, while "part" and "part1a" stay. A folder that doesn't exist has no leftovers and counts as
// success.
Result<void> remove_unpack_leftovers(const fs::path& dir, std::string_view prefix) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) {
        if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory) return {};
        return fail(Error::io(ec).context(fmt::format("reading {}", dir.string())));
    }
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with(prefix) || name.size() == prefix.size()) continue;
        if (!std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                         [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        // Only files: an unpacking never makes a folder by that name.
        std::error_code type_ec;
        // The type is read without following links, so a link to a folder is itself unlinked and
        // its target left alone.
        if (it->symlink_status(type_ec).type() == fs::file_type::directory) continue;
        // An entry that vanished since it was listed is already in the wanted state, so ENOENT is
        // no error.
        if (::unlink(it->path().c_str()) != 0 && errno != ENOENT)
            return fail(os_error(errno).context(fmt::format("removing {}", it->path().string())));
    }
    // A failed increment turns the iterator into the end iterator, so the loop ends as if
    // finished; this check tells the two apart.
    if (ec) return fail(Error::io(ec).context(fmt::format("reading {}", dir.string())));
    return {};
}

// Tests the path itself and then up to two parents, so "D/Gfx/a.bmp" yields D when D is a game
// folder. A match at the first step returns the path as given, with its trailing slash.
std::optional<fs::path> game_dir_of(const fs::path& path) {
    // "a/b/" names the folder b; its parent is a.
    std::optional<fs::path> p = (!path.empty() && !path.has_filename()) ? path.parent_path() : path;
    for (int up = 0; up < 3 && p; ++up) {
        if (is_game_dir(*p)) return up == 0 ? path : *p;
        // The parent of a root is the root itself, so the climb stops there or at an empty path.
        if (p->empty() || p->parent_path() == *p)
            p.reset();
        else
            p = p->parent_path();
    }
    return std::nullopt;
}

bool is_hd_dir(const fs::path& dir) {
    std::error_code ec;
    if (!fs::is_directory(dir / "paks", ec)) return false;
    return !is_marked_incomplete(dir);
}

// Compares just the first component, ignoring ASCII case and taking either slash as separator:
// "gfx\a.bmp" matches through "gfx". A name with a leading slash has an empty first component and
// doesn't match.
bool is_game_file(std::string_view name) {
    const auto sep = name.find_first_of("/\\");
    const std::string_view first = name.substr(0, sep);
    static constexpr std::array<std::string_view, 8> NAMES = {"gfx.lib", "game.lib", "Gfx",   "Snd",
                                                              "Map",     "Config",   "Video", "Exe"};
    for (auto n : NAMES)
        if (codec::ascii_iequal(first, n)) return true;
    return false;
}

std::optional<fs::path> DataPaths::file() {
    auto base = base_dir();
    if (!base) return std::nullopt;
    return *base / "Config" / "DataPaths.json";
}

DataPaths DataPaths::parse(std::string_view text) {
    auto j = qx::codec::json::from_string<PathsJson>(text);
    // Text that fails to parse gives the defaults as a whole, never a partly filled result.
    if (!j) return {};
    DataPaths out;
    if (j->game) out.game = fs::path(*j->game);
    if (j->hd) out.hd = fs::path(*j->hd);
    out.hd_off = j->hd_off;
    out.hd_version = j->hd_version;
    return out;
}

DataPaths DataPaths::load() {
    auto path = file();
    if (!path) return {};
    auto f = File::open(*path);
    if (!f) return {};
    auto size = f->size();
    // A settings file is small; anything huge is not ours and reads as the defaults.
    if (!size || *size > (16u << 20)) return {};
    std::string text(static_cast<std::size_t>(*size), '\0');
    auto n = f->read_at(0, std::span(reinterpret_cast<std::uint8_t*>(text.data()), text.size()));
    if (!n) return {};
    // The read may return fewer bytes than the size asked for; trimming keeps the zero padding out
    // of the parser.
    text.resize(*n);
    return parse(text);
}

Result<std::string> DataPaths::to_json() const {
    PathsJson j;
    auto conv = [](const std::optional<fs::path>& p) -> Result<std::optional<std::string>> {
        if (!p) return std::optional<std::string>();
        // JSON text must be UTF-8 but a native path can hold other bytes, so such a path is
        // refused rather than altered.
        if (!codec::utf8_valid(p->native())) return fail("path contains invalid UTF-8 characters");
        return std::optional<std::string>(p->native());
    };
    auto g = conv(game);
    if (!g) return fail(std::move(g.error()));
    auto h = conv(hd);
    if (!h) return fail(std::move(h.error()));
    j.game = std::move(*g);
    j.hd = std::move(*h);
    j.hd_off = hd_off;
    j.hd_version = hd_version;
    return qx::codec::json::to_pretty(j);
}

Result<void> DataPaths::save() const {
    auto path = file();
    if (!path) return fail("no settings folder");
    std::error_code ec;
    fs::create_directories(path->parent_path(), ec);
    if (ec) return fail(Error::io(ec));
    // The text is complete before the file is touched, so a path that can't be encoded leaves the
    // old settings as they were.
    auto text = to_json();
    if (!text) return fail(std::move(text.error()));
    if (auto ok = replace_file(*path, *text); !ok)
        return fail(std::move(ok.error()).context(fmt::format("writing {}", path->string())));
    return {};
}

std::optional<fs::path> DataPaths::game_dir() const {
    if (game && is_game_dir(*game)) return game;
    return std::nullopt;
}

std::optional<fs::path> DataPaths::hd_dir(const fs::path& game_dir) const {
    if (hd_off) return std::nullopt;
    // An explicit HD folder is final: if it fails the test, the result is empty and the plugin
    // folder inside the game is not tried.
    if (hd) return is_hd_dir(*hd) ? hd : std::nullopt;
    fs::path candidate = game_dir / "Plugins/HDPatch";
    if (is_hd_dir(candidate)) return candidate;
    return std::nullopt;
}

}  // namespace qx::install

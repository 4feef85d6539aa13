/*
 * Builds one catalog of a game folder, mapping normalised names to either a library entry or a
 * file on disk, and reads data through it. Opening fills the catalog in order of rising priority:
 * library archives, then loose folders, then the high-resolution patch, with a later source
 * replacing an earlier one of the same name. Lookups normalise the requested path the same way as
 * the stored keys, so letter case and slash direction do not matter. Library entries are held as
 * archive and entry positions, so the archive list must keep its order once the catalog is filled.
 */
#include "qx/assets/installation.hpp"

#include "qx/codec/overload.hpp"
#include "qx/codec/text.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qx::assets {

namespace fs = std::filesystem;

namespace {

// The catalog never holds an index that does not exist; if it ever did, carrying on would read out of bounds.
[[noreturn]] void invariant_failed(const char* what) {
    std::fprintf(stderr, "qx: internal error: %s\n", what);
    std::abort();
}

// Call this straight after the failing call, since any later library or system call may overwrite
// errno.
std::error_code last_os_error() {
    return {errno, std::generic_category()};
}

// The components of a path that carry a name: a trailing separator yields an empty one, which is dropped.
std::vector<fs::path> named_components(const fs::path& p) {
    std::vector<fs::path> out;
    for (const auto& c : p) {
        if (!c.empty()) out.push_back(c);
    }
    return out;
}

// `path` relative to `base` as slash-separated UTF-8 text, or nothing when it does not lie under `base`.
std::optional<std::string> relative_text(const std::vector<fs::path>& base, const fs::path& path) {
    // Compares whole components, so "/games/ab" does not count as lying under "/games/a". With
    // base "/g/v", the path "/g/v/Gfx/x.bmp" gives "Gfx/x.bmp", and the base itself gives an empty
    // text. Links and ".." are not resolved.
    const auto parts = named_components(path);
    if (parts.size() < base.size() || !std::equal(base.begin(), base.end(), parts.begin()))
        return std::nullopt;
    std::string out;
    for (std::size_t i = base.size(); i < parts.size(); ++i) {
        if (i > base.size()) out.push_back('/');
        out += codec::utf8_lossy(parts[i].native());
    }
    return out;
}

// Identifies a folder by what it is, not by the path that led to it. The device is needed as well
// because inode numbers are unique only within one file system.
struct DirId {
    ::dev_t dev;
    ::ino_t ino;
    bool operator==(const DirId&) const = default;
};

// The folder walk without recursion: one listing per folder on the current path. A folder reached again
// through a symbolic link while it is still being walked (a link loop) is skipped; a folder met again on a
// different branch is walked again, as any ordinary link would be.
AssetResult<void> walk(const fs::path& base, const fs::path& folder, std::string_view prefix,
                       Catalog& files) {
    struct Frame {
        fs::directory_iterator it;
        DirId id;
        // Advancing is put off until the frame is on top again, so the iterator still stands on a
        // subfolder while that subfolder is walked.
        bool started = false;
    };
    std::vector<Frame> stack;
    const auto enter = [&stack](const fs::path& dir, DirId id) {
        std::error_code ec;
        // A folder that cannot be opened is passed over without an error; the walk goes on with
        // the rest.
        fs::directory_iterator it(dir, ec);
        if (!ec) stack.push_back({std::move(it), id, false});
    };

    struct stat st {};
    // A missing folder is a success that adds nothing, which lets open_with_hd scan optional
    // folders without testing for them first.
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
    enter(folder, {st.st_dev, st.st_ino});

    const auto base_parts = named_components(base);
    while (!stack.empty()) {
        Frame& top = stack.back();
        // A new iterator already stands on its first entry, so the first visit must not advance it
        // or that entry would be lost.
        if (top.started) {
            std::error_code ec;
            top.it.increment(ec);
            if (ec) return std::unexpected(AssetError::io(ec));
        }
        top.started = true;
        if (top.it == fs::directory_iterator()) {
            stack.pop_back();
            continue;
        }

        // Taken as a copy before enter is called: pushing a frame may move the stack's storage,
        // after which top must not be used.
        const fs::path path = top.it->path();
        // stat follows symbolic links, so a link to a folder is walked like the folder itself.
        if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            const DirId id{st.st_dev, st.st_ino};
            const bool loop =
                std::any_of(stack.begin(), stack.end(), [&](const Frame& f) { return f.id == id; });
            if (!loop) enter(path, id);
            continue;
        }

        auto rel = relative_text(base_parts, path);
        if (!rel) continue;
        // The prefix is joined without a separator, so it has to bring its own closing slash.
        std::string key(prefix);
        key += *rel;
        // The normalised key serves for lookup alone. The source keeps the path as found on disk,
        // which opening needs on a case-sensitive file system.
        files.insert_or_assign(normalize(key), Source::file(path));
    }
    return {};
}

AssetResult<formats::LibArchive> load_archive(const fs::path& path) {
    auto bytes = read_file(path);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    auto archive = formats::LibArchive::parse(std::move(*bytes));
    if (!archive) return std::unexpected(AssetError::format(std::move(archive.error())));
    return std::move(*archive);
}

}  // namespace

std::string AssetError::to_string() const {
    return std::visit(Overload{
                          [](const NotAnInstallation& e) {
                              return fmt::format(
                                  "not a Veskers IV installation: {} (expected Gfx/, Snd/ and gfx.lib)",
                                  e.folder.string());
                          },
                          [](const NotFound& e) { return fmt::format("file not found: {}", e.path); },
                          [](const Format& e) { return e.error.to_string(); },
                          [](const Io& e) { return e.code.message(); },
                      },
                      kind);
}

// The {:?} format quotes and escapes the text, so stray spaces and control characters in a path
// become visible.
std::string AssetError::debug() const {
    return std::visit(Overload{
                          [](const NotAnInstallation& e) {
                              return fmt::format("NotAnInstallation({:?})", e.folder.string());
                          },
                          [](const NotFound& e) { return fmt::format("NotFound({:?})", e.path); },
                          [](const Format& e) { return fmt::format("Format({})", e.error.debug()); },
                          [](const Io& e) { return fmt::format("Io({:?})", e.code.message()); },
                      },
                      kind);
}

// The size from fstat is only a hint for the first allocation: the file may change while it is read, so the
// loop reads until the end whatever the hint said.
AssetResult<std::vector<std::uint8_t>> read_file(const fs::path& path) {
    // O_CLOEXEC keeps the descriptor from leaking into a program started while the file is open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(AssetError::io(last_os_error()));
    std::vector<std::uint8_t> out;
    struct stat st {};
    std::size_t room = 1 << 16;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0)
        room = static_cast<std::size_t>(st.st_size) + 1;  // one more byte shows the end in one read
    std::size_t used = 0;
    for (;;) {
        // Grows only when the buffer is full. A 10-byte file gets 11 bytes: the first read returns
        // 10, the next has one byte of room and returns 0, and no second allocation is needed.
        if (out.size() - used == 0) out.resize(used + room);
        const ::ssize_t n = ::read(fd, out.data() + used, out.size() - used);
        if (n < 0) {
            // A signal arrived before any data was transferred, so the same read is tried again.
            if (errno == EINTR) continue;
            // The error is saved before close, which may change errno.
            const auto ec = last_os_error();
            ::close(fd);
            return std::unexpected(AssetError::io(ec));
        }
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
        // Raises the step to at least 64 KiB for later growth. A regular file that reports size 0
        // but has content starts with one byte of room and would otherwise go on growing one byte
        // at a time.
        room = std::max<std::size_t>(room, 1 << 16);
    }
    ::close(fd);
    // Cuts off the part of the buffer that was allocated but not filled.
    out.resize(used);
    return out;
}

// Turns "\Gfx\Foo.BMP" into "gfx/foo.bmp". Only ASCII letters are lowered, so the bytes of other
// UTF-8 characters pass unchanged, and repeated slashes inside the path stay. Catalog keys and
// lookups must both go through here, or they would not meet.
std::string normalize(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    bool leading = true;
    for (char c : path) {
        // Has to come before the leading-slash test so that leading backslashes are dropped too.
        if (c == '\\') c = '/';
        if (leading && c == '/') continue;
        leading = false;
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        out.push_back(c);
    }
    return out;
}

// Keys are relative to base, not to folder: scanning root/Gfx with base root yields keys that
// start with "gfx/".
AssetResult<void> scan_dir(const fs::path& base, const fs::path& folder, Catalog& files) {
    return walk(base, folder, {}, files);
}

AssetResult<void> scan_dir_as(const fs::path& base, const fs::path& folder, std::string_view prefix,
                              Catalog& files) {
    return walk(base, folder, prefix, files);
}

// Finds the half-open range of keys that start with the prefix by two searches in the sorted
// catalog. For "gfx/" the upper bound is "gfx0", because '0' is the byte after '/'. The prefix is
// compared as given, so it must already be in normalised form, and the catalog must outlive the
// list, which holds iterators into it.
KeyList::KeyList(const Catalog& files, std::string prefix) : prefix_(std::move(prefix)) {
    first_ = files.lower_bound(prefix_);
    // The first text above every key that starts with the prefix: drop trailing 0xFF bytes, raise the last.
    std::string above = prefix_;
    // 0xFF cannot be raised within a byte, so the byte before it is raised instead: "a" followed
    // by 0xFF gives "b".
    while (!above.empty() && static_cast<unsigned char>(above.back()) == 0xFF)
        above.pop_back();
    // An empty prefix, or one made up of 0xFF bytes, has no text above it, so the range runs to
    // the end of the catalog.
    if (above.empty()) {
        last_ = files.end();
    } else {
        above.back() = static_cast<char>(static_cast<unsigned char>(above.back()) + 1);
        last_ = files.lower_bound(above);
    }
}

// Copies the keys, so the result stays valid without the catalog.
std::vector<std::string> KeyList::to_vector() const {
    std::vector<std::string> out;
    for (std::string_view key : *this)
        out.emplace_back(key);
    return out;
}

AssetResult<Installation> Installation::open_with_hd(fs::path root, HdSource hd) {
    std::error_code ec;
    // The error_code overloads do not throw; a path that cannot be examined counts as not being
    // there.
    if (!fs::is_directory(root / "Gfx", ec) || !fs::is_regular_file(root / "gfx.lib", ec))
        return std::unexpected(AssetError::not_an_installation(std::move(root)));

    Installation inst;
    inst.root_ = std::move(root);
    for (const char* name : {"gfx.lib", "game.lib"}) {
        const fs::path path = inst.root_ / name;
        // gfx.lib was tested above; game.lib is optional.
        if (inst.archives_.size() == 1 && !fs::is_regular_file(path, ec)) break;
        auto archive = load_archive(path);
        if (!archive) return std::unexpected(std::move(archive.error()));
        // Taken before the push_back below, so it equals the position the archive is about to get.
        const std::size_t index = inst.archives_.size();
        const auto& entries = archive->entries();
        // Within one archive, and from gfx.lib to game.lib, a later entry replaces an earlier one
        // with the same normalised name.
        for (std::size_t i = 0; i < entries.size(); ++i)
            inst.files_.insert_or_assign(normalize(entries[i].full_name()), Source::lib(index, i));
        inst.archives_.push_back(std::move(*archive));
    }

    // Scanned after the archives so that a loose file takes the place of a packed one with the
    // same name.
    for (const char* folder : {"Gfx", "Snd", "Map", "Config", "Video", "Exe"}) {
        auto scanned = scan_dir(inst.root_, inst.root_ / folder, inst.files_);
        if (!scanned) return std::unexpected(std::move(scanned.error()));
    }

    // Starts out as success, so a source kind that matches neither branch adds no patch files and
    // raises no error.
    AssetResult<void> scanned;
    if (std::holds_alternative<HdSource::Default>(hd.kind)) {
        scanned = scan_dir(inst.root_, inst.root_ / "Plugins" / "HDPatch", inst.files_);
    } else if (const auto* dir = std::get_if<HdSource::Dir>(&hd.kind)) {
        // The folder is its own base, so its location drops out of the keys and HD_PREFIX stands
        // in for it. Files from elsewhere thus answer to the prefix the HD lookups use.
        scanned = scan_dir_as(dir->path, dir->path, HD_PREFIX, inst.files_);
    }
    if (!scanned) return std::unexpected(std::move(scanned.error()));
    return inst;
}

AssetResult<std::vector<std::uint8_t>> Installation::read(std::string_view path) const {
    const auto found = files_.find(normalize(path));
    // The error carries the path as the caller wrote it, not its normalised form.
    if (found == files_.end()) return std::unexpected(AssetError::not_found(std::string(path)));
    const Source& source = found->second;
    if (const auto* file = source.get<Source::File>()) {
        return read_file(file->path);
    }
    const auto& lib = std::get<Source::Lib>(source.kind);
    // The archive position is tested first, since the entry test indexes archives_ with it.
    if (lib.archive >= archives_.size() || lib.entry >= archives_[lib.archive].entries().size())
        invariant_failed("catalog entry points outside the archives");
    const auto& archive = archives_[lib.archive];
    auto bytes = archive.read(archive.entries()[lib.entry]);
    if (!bytes) return std::unexpected(AssetError::format(std::move(bytes.error())));
    return std::move(*bytes);
}

bool Installation::exists(std::string_view path) const {
    return files_.contains(normalize(path));
}

// An entry inside an archive has no path of its own, so it gives nothing here even though exists
// and read accept its name.
std::optional<fs::path> Installation::disk_path(std::string_view path) const {
    const auto found = files_.find(normalize(path));
    if (found == files_.end()) return std::nullopt;
    if (const auto* file = found->second.get<Source::File>()) return file->path;
    return std::nullopt;
}

}  // namespace qx::assets

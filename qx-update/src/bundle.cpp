/*
 * Downloads a release archive and swaps it in for the application bundle on disk. `download`
 * returns the bytes once `verify_archive` has matched size and hash against the manifest.
 * `install_with` unpacks them into a hidden folder beside the bundle, checks layout, code
 * signature and signing team, and exchanges old and new by two renames; the bundle's own path is
 * left alone until those checks have passed. `current_bundle` derives the bundle to replace from
 * the path of the running program. Leftovers of an interrupted run go through `clean`, which
 * `install_with` calls before it unpacks.
 */
#include "qx/update/bundle.hpp"

#include <algorithm>
#include <memory>
#include <system_error>
#include <utility>

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include "qx/codec/strings.hpp"
#include "qx/codec/text.hpp"
#include "qx/update/process.hpp"

#ifdef __APPLE__
#include <mach-o/dyld.h>
#endif

namespace qx::update {

namespace fs = std::filesystem;

namespace {

struct ArchiveFree {
    void operator()(archive* a) const { archive_read_free(a); }
};

// archive_error_string returns null when the handle holds no text, hence the fallback.
Error archive_error(archive* a) {
    const char* text = archive_error_string(a);
    return Error::msg(text ? text : "unknown archive error");
}

// Splits at '/' and drops empty pieces: "Foo.app//Contents/" gives "Foo.app" and "Contents". The
// views point into `path`, so the caller's string has to outlive them.
std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (start <= path.size()) {
        const auto slash = path.find('/', start);
        const auto end = slash == std::string_view::npos ? path.size() : slash;
        if (end > start) out.push_back(path.substr(start, end - start));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return out;
}

// Writes the entry's data to `target` with `mode`, streamed so that no size from the archive decides an
// allocation.
Result<void> write_entry(archive* a, const fs::path& target, mode_t mode) {
    // O_NOFOLLOW makes the open fail when a symbolic link stands at the target, so a link is not
    // written through. The file starts as 0600 and gets its real mode after the last byte.
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return fail(Error::io(std::error_code(errno, std::generic_category())));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    std::vector<char> buf(1 << 16);
    for (;;) {
        const la_ssize_t n = archive_read_data(a, buf.data(), buf.size());
        if (n < 0) return fail(archive_error(a).context("archive entry"));
        if (n == 0) break;
        const char* p = buf.data();
        std::size_t left = static_cast<std::size_t>(n);
        while (left > 0) {
            // write may take fewer bytes than offered, so `p` and `left` advance by what it took;
            // a call interrupted by a signal is repeated with the same range.
            const ssize_t w = ::write(fd, p, left);
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) return fail(Error::io(std::error_code(errno, std::generic_category())));
            p += w;
            left -= static_cast<std::size_t>(w);
        }
    }
    // fchmod sets exactly these bits, whereas a mode passed to open would be reduced by the umask.
    if (::fchmod(fd, mode) != 0) return fail(Error::io(std::error_code(errno, std::generic_category())));
    return {};
}

bool is_dir(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

bool is_file(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

}  // namespace

Result<std::vector<std::uint8_t>> download(std::string_view manifest_url, const Manifest& manifest,
                                           const Settings& settings) {
    if (manifest.size > MAX_ARCHIVE) return fail(fmt::format("archive too big ({} bytes)", manifest.size));
    // The limit is one byte above the announced size, so a body that is one byte too long still
    // reaches verify_archive and is reported there as a size mismatch.
    auto bytes = fetch(archive_url(manifest_url, manifest.archive), manifest.size + 1, settings.archive);
    if (!bytes) return fail(bytes.error());
    if (auto ok = verify_archive(*bytes, manifest); !ok) return fail(ok.error());
    return std::move(*bytes);
}

Result<void> verify_archive(Bytes bytes, const Manifest& manifest) {
    if (bytes.size() != manifest.size) {
        return fail(fmt::format("archive has {} bytes, the manifest says {}", bytes.size(), manifest.size));
    }
    const std::string digest = sha256_hex(bytes);
    // The manifest may spell its hash in upper or lower case.
    if (!codec::ascii_iequal(digest, manifest.sha256))
        return fail("archive hash does not match the manifest");
    return {};
}

std::optional<fs::path> current_bundle() {
    std::error_code ec;
#ifdef __APPLE__
    std::uint32_t size = 0;
    // This call only asks for the buffer size; the second one fills the buffer. The path ends at
    // the first NUL, which is why it is built from c_str().
    _NSGetExecutablePath(nullptr, &size);
    std::string buf(size, '\0');
    if (_NSGetExecutablePath(buf.data(), &size) != 0) return std::nullopt;
    const fs::path exe(buf.c_str());
#else
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
#endif
    // Resolves symbolic links, so a program started through a link still leads to the bundle it
    // lies in.
    const fs::path real = fs::canonical(exe, ec);
    if (ec) return std::nullopt;
    return bundle_of(real);
}

// Goes up three levels and checks each name: /Applications/Foo.app/Contents/MacOS/foo gives
// /Applications/Foo.app, a program outside such a layout gives nothing.
std::optional<fs::path> bundle_of(const fs::path& executable) {
    const fs::path macos = executable.parent_path();
    const fs::path contents = macos.parent_path();
    const fs::path bundle = contents.parent_path();
    if (!executable.has_filename() || macos.filename() != "MacOS" || contents.filename() != "Contents" ||
        bundle.filename().extension() != ".app") {
        return std::nullopt;
    }
    return bundle;
}

// A hidden name in the bundle's own parent folder: /Applications/Foo.app with "update" gives
// /Applications/.Foo.app.update. Staying beside the bundle lets the swap work by rename. A path
// with a trailing slash has no file name, so its parent is used as the bundle.
fs::path sibling(const fs::path& bundle, std::string_view suffix) {
    const fs::path b = bundle.has_filename() ? bundle : bundle.parent_path();
    const std::string name = codec::utf8_lossy(b.filename().native());
    return b.parent_path() / fmt::format(".{}.{}", name, suffix);
}

// Errors are ignored, so a folder that cannot be removed does not stop the caller here.
void clean(const fs::path& bundle) {
    std::error_code ec;
    fs::remove_all(sibling(bundle, "update"), ec);
    // After a failed swap whose way back failed too, the old-bundle folder holds the only copy of the
    // application: it stays until a bundle is in place again.
    if (is_dir(bundle / "Contents/MacOS")) fs::remove_all(sibling(bundle, "update-old"), ec);
}

// Accepts a relative path whose first component is `top` and which has no "." or ".." component:
// with top "Foo.app", "Foo.app/Contents/x" passes, while "/Foo.app/x" and "Foo.app/../x" do not.
// This keeps the joined path below the staging folder.
bool allowed(std::string_view path, std::string_view top) {
    if (path.empty() || path.front() == '/') return false;
    const auto parts = components(path);
    if (parts.empty() || parts.front() != top) return false;
    return std::none_of(parts.begin(), parts.end(), [](std::string_view p) { return p == "." || p == ".."; });
}

// False covers both a tool that could not be started and one that ended with an error.
bool run(std::span<const std::string, 4> args, const Settings& settings) {
    const auto outcome = process::run(settings.codesign, args, false);
    return outcome && outcome->success;
}

// Reads the signing team from the tool's standard error, where codesign -dv writes its report. The
// first "TeamIdentifier=" line decides; an empty value or "not set" counts as no team, as does a
// tool that did not start.
std::optional<std::string> team_of(const fs::path& bundle, const Settings& settings) {
    const std::string args[] = {"-dv", "--verbose=2", bundle.string()};
    const auto outcome = process::run(settings.codesign, args, true);
    if (!outcome) return std::nullopt;
    const std::string text = codec::utf8_lossy(outcome->err);
    std::string_view rest = text;
    while (!rest.empty()) {
        const auto nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (!line.starts_with("TeamIdentifier=")) continue;
        // 15 is the length of "TeamIdentifier=".
        const std::string_view id = codec::trim(line.substr(15));
        if (id.empty() || id == "not set") return std::nullopt;
        return std::string(id);
    }
    return std::nullopt;
}

Result<Installed> install(const fs::path& bundle, Bytes archive) {
    return install_with(bundle, archive, Settings{});
}

namespace {

// Unpacks entry by entry and stops at the first one that is not acceptable, leaving earlier files
// in `staging` for the caller to remove. Returns the path of the unpacked bundle and the number of
// files written; folders are not counted.
Result<std::pair<fs::path, std::uint64_t>> unpack_bundle(Bytes bytes, const fs::path& staging) {
    std::unique_ptr<archive, ArchiveFree> a(archive_read_new());
    if (!a) return fail(Error::msg("out of memory").context("archive"));
    archive_read_support_filter_gzip(a.get());
    archive_read_support_format_tar(a.get());
    if (archive_read_open_memory(a.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) {
        return fail(archive_error(a.get()).context("archive"));
    }
    // libarchive counts its own pass-through stage as a filter, so gzip data shows at least 2 and
    // a bare tar shows 1.
    if (archive_filter_count(a.get()) < 2 || archive_filter_code(a.get(), 0) != ARCHIVE_FILTER_GZIP) {
        return fail(Error::msg("not gzip data").context("archive"));
    }
    std::string top;
    std::uint64_t entries = 0;
    std::uint64_t files = 0;
    for (;;) {
        archive_entry* entry = nullptr;
        const int r = archive_read_next_header(a.get(), &entry);
        if (r == ARCHIVE_EOF) break;
        // Warnings are let through; results worse than ARCHIVE_WARN end the unpacking.
        if (r < ARCHIVE_WARN) return fail(archive_error(a.get()).context("archive entry"));
        const char* raw = archive_entry_pathname(entry);
        if (!raw) return fail(Error::msg("the entry has no path").context("archive path"));
        const std::string path(raw);
        // The first entry fixes the top folder, and later entries have to lie under the same name.
        if (entries == 0) {
            const auto parts = components(path);
            top = parts.empty() ? std::string() : codec::utf8_lossy(parts.front());
        }
        ++entries;
        if (!top.ends_with(".app") || !allowed(path, top)) {
            return fail(fmt::format("archive path {} not allowed", path));
        }
        const fs::path target = staging / path;
        std::error_code ec;
        const auto type = archive_entry_filetype(entry);
        if (type == AE_IFDIR && !archive_entry_hardlink(entry)) {
            fs::create_directories(target, ec);
            if (ec) return fail(Error::io(ec));
            continue;
        }
        // Links and special files are refused, so no later entry can be written through a link
        // from the archive.
        if (type != AE_IFREG || archive_entry_hardlink(entry) || archive_entry_symlink(entry)) {
            return fail(fmt::format("archive entry {} is no file", path));
        }
        // Drops set-user-ID, set-group-ID and sticky bits and write access for group and others:
        // 0666 becomes 0644, 04775 becomes 0755.
        const mode_t mode = archive_entry_perm(entry) & 0755;
        fs::create_directories(target.parent_path(), ec);
        if (ec) return fail(Error::io(ec));
        if (auto ok = write_entry(a.get(), target, mode); !ok) return fail(ok.error());
        ++files;
    }
    if (entries == 0) return fail("empty archive");
    return std::pair(staging / top, files);
}

}  // namespace

// The order matters: clean first, so old leftovers cannot mix with the new files, then unpack,
// check, and only then touch the installed bundle.
Result<Installed> install_with(const fs::path& bundle, Bytes archive, const Settings& settings) {
    if (!is_dir(bundle / "Contents/MacOS")) return fail(fmt::format("{} is no app bundle", bundle.string()));
    clean(bundle);
    const fs::path staging = sibling(bundle, "update");
    std::error_code ec;
    fs::create_directories(staging, ec);
    if (ec) return fail(Error::io(ec));
    // Whatever happens from here on, the staging folder goes.
    struct Staging {
        fs::path path;
        ~Staging() {
            std::error_code e;
            fs::remove_all(path, e);
        }
    } guard{staging};

    auto unpacked = unpack_bundle(archive, staging);
    if (!unpacked) return fail(unpacked.error());
    const auto& [fresh, files] = *unpacked;
    if (!is_dir(fresh / "Contents/MacOS") || !is_file(fresh / "Contents/Info.plist")) {
        return fail("the archive holds no app bundle");
    }
    const std::array<std::string, 4> verify = {"--verify", "--deep", "--strict", fresh.string()};
    if (!run(verify, settings)) return fail("the new app's signature is not valid");
    auto team = team_of(fresh, settings);
    const auto old_team = team_of(bundle, settings);
    // An installed app with a team accepts only the same team; one without a team makes no demand
    // here.
    if (old_team && team != old_team) {
        return fail(
            fmt::format("the new app is signed by {}, not by {}", team.value_or("nobody"), *old_team));
    }

    const fs::path old = sibling(bundle, "update-old");
    // A folder cannot be renamed onto a non-empty one, so this relies on clean having removed
    // `old`. Until the second rename nothing stands at `bundle`.
    fs::rename(bundle, old, ec);
    if (ec) return fail(Error::io(ec).context("moving the old app aside"));
    fs::rename(fresh, bundle, ec);
    if (ec) {
        Error e = Error::io(ec).context("moving the new app in place");
        std::error_code back;
        fs::rename(old, bundle, back);
        if (back) {
            // The running application now exists only at `old`; say where it is.
            return fail(std::move(e).context(fmt::format("moving the old app back failed ({}); it is at {}",
                                                         back.message(), old.string())));
        }
        return fail(std::move(e));
    }
    // The new app is in place by now, so an error here does not fail the installation; a later
    // clean tries again.
    fs::remove_all(old, ec);
    return Installed{std::move(team), files};
}

}  // namespace qx::update

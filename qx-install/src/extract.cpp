// Extraction of an opened installer's files below a target folder.
#include <algorithm>
#include <cerrno>
#include <map>
#include <set>

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include "qx/install/folders.hpp"
#include "qx/install/inno.hpp"

#include "qx/codec/strings.hpp"

namespace qx::install {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t CHUNK_BUFFER = 1u << 20;
constexpr std::uint8_t CHUNK_MARK[4] = {'z', 'l', 'b', 0x1A};

Error os_error(int err) {
    return Error::io(std::error_code(err, std::generic_category()));
}

std::uint64_t add_sat(std::uint64_t a, std::uint64_t b) {
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

class Digest {
  public:
    explicit Digest(const EVP_MD* md) : ctx_(EVP_MD_CTX_new()) { EVP_DigestInit_ex(ctx_, md, nullptr); }
    ~Digest() { EVP_MD_CTX_free(ctx_); }
    Digest(const Digest&) = delete;
    Digest& operator=(const Digest&) = delete;
    void update(std::span<const std::uint8_t> b) { EVP_DigestUpdate(ctx_, b.data(), b.size()); }
    template <std::size_t N>
    std::array<std::uint8_t, N> finish() {
        std::array<std::uint8_t, N> out{};
        unsigned len = 0;
        EVP_DigestFinal_ex(ctx_, out.data(), &len);
        return out;
    }

  private:
    EVP_MD_CTX* ctx_;
};

// Reads exactly n bytes into `out` (its room is reused), growing it as the bytes arrive so a forged size
// costs only what the stream really delivers.
Result<void> read_entry(Stream& s, std::uint64_t n, std::vector<std::uint8_t>& out) {
    constexpr std::size_t STEP = 16u << 20;
    out.clear();
    while (out.size() < n) {
        const std::size_t at = out.size();
        const auto step = static_cast<std::size_t>(std::min<std::uint64_t>(n - at, STEP));
        out.resize(at + step);
        if (auto ok = read_exact(s, std::span(out).subspan(at, step)); !ok) return ok;
    }
    return {};
}

Result<void> write_at(const fs::path& path, std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return fail(os_error(errno).context(fmt::format("writing {}", path.string())));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(fd);
            return fail(os_error(err));
        }
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) return fail(os_error(errno));
    return {};
}

// Size and, when asked for, MD5 of a written file, read back in pieces.
Result<std::pair<std::uint64_t, std::array<std::uint8_t, 16>>> read_back(const fs::path& path,
                                                                         bool want_md5) {
    auto f = File::open(path);
    if (!f) return fail(std::move(f.error()));
    Digest md5(EVP_md5());
    std::vector<std::uint8_t> buf(CHUNK_BUFFER);
    std::uint64_t total = 0;
    for (;;) {
        auto n = f->read_at(total, buf);
        if (!n) return fail(std::move(n.error()));
        if (*n == 0) break;
        if (want_md5) md5.update(std::span(buf).first(*n));
        total += *n;
    }
    return std::pair(total, md5.finish<16>());
}

struct User {
    std::size_t file;      // position in the selection
    std::uint64_t offset;  // of the part in its file
    bool zlib;
    std::uint64_t room;  // declared size of the part
};

}  // namespace

Result<std::pair<std::size_t, std::uint64_t>> Installer::extract(const fs::path& target,
                                                                 const PathFilter& filter,
                                                                 const Progress& progress,
                                                                 const std::atomic<bool>& cancel) const {
    std::vector<const FileEntry*> chosen;
    std::set<std::string> seen;
    for (const FileEntry& f : files) {
        // Paths come from the installer: only plain relative ones are ever joined to the target.
        if (!safe_path(f.path) || f.path.find('\\') != std::string::npos) continue;
        if (!filter(f.path) || !for_english(f.languages)) continue;
        if (!seen.insert(codec::ascii_lower(f.path)).second) continue;
        chosen.push_back(&f);
    }

    std::map<std::uint32_t, std::vector<User>> users;
    for (std::size_t i = 0; i < chosen.size(); ++i) {
        const FileEntry& f = *chosen[i];
        for (std::size_t k = 0; k < f.parts.size(); ++k) {
            const Part& p = f.parts[k];
            if (p.data >= data.size()) return fail(fmt::format("{} names a missing data entry", f.path));
            const std::uint64_t end = k + 1 < f.parts.size() ? f.parts[k + 1].offset : f.size;
            users[p.data].push_back(User{i, p.offset, p.zlib, end > p.offset ? end - p.offset : 0});
        }
    }
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::vector<std::uint32_t>> chunks;
    for (const auto& [index, list] : users) {
        const DataEntry& d = data[index];
        if (d.flags & DataEntry::ENCRYPTED) return fail("the installer is encrypted");
        if (d.first_slice != 0) return fail("installers in several parts are not supported");
        chunks[{0u, d.chunk_offset}].push_back(index);
    }

    std::uint64_t total = 0;
    for (const FileEntry* f : chosen)
        total = add_sat(total, f->size);
    if (progress) progress(0, total);

    std::vector<fs::path> out_paths;
    for (const FileEntry* f : chosen) {
        fs::path p = target / f->path;
        std::error_code ec;
        if (p.has_parent_path()) fs::create_directories(p.parent_path(), ec);
        if (ec) return fail(Error::io(ec));
        const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0) return fail(os_error(errno).context(fmt::format("writing {}", p.string())));
        ::close(fd);
        out_paths.push_back(std::move(p));
    }

    auto file = File::open(path);
    if (!file) return fail(std::move(file.error()));

    std::uint64_t done = 0;
    // Reused for every data entry, so large entries do not each take fresh memory.
    std::vector<std::uint8_t> entry, unpacked;
    for (auto& [key, list] : chunks) {
        std::stable_sort(list.begin(), list.end(), [&](std::uint32_t a, std::uint32_t b) {
            return data[a].file_offset < data[b].file_offset;
        });
        const DataEntry& lead = data[list.front()];
        const std::uint64_t at = add_sat(data_offset, key.second);
        auto raw = std::make_unique<FileStream>(*file, at, add_sat(lead.chunk_size, 4), CHUNK_BUFFER);
        std::uint8_t mark[4];
        if (auto ok = read_exact(*raw, mark); !ok || !std::equal(mark, mark + 4, CHUNK_MARK))
            return fail(fmt::format("bad chunk at {}", at));

        std::uint64_t bound = 0;
        for (auto i : list)
            bound = std::max(bound, add_sat(data[i].file_offset, data[i].file_size));
        const std::uint8_t method = (lead.flags & DataEntry::COMPRESSED) ? compression : 0;
        std::unique_ptr<Stream> reader;
        switch (method) {
            case 0:
                reader = std::move(raw);
                break;
            case 1:
                reader = zlib_stream(std::move(raw));
                break;
            case 2:
                return fail("bzip2 compression is not supported");
            case 3:
            case 4: {
                auto lz =
                    lzma_decoder(std::move(raw), method == 3 ? LzmaKind::Lzma1 : LzmaKind::Lzma2, bound);
                if (!lz) return fail(std::move(lz.error()));
                reader = std::move(*lz);
                break;
            }
            default:
                return fail(fmt::format("unknown compression {}", method));
        }

        std::uint64_t pos = 0;
        for (auto index : list) {
            if (cancel.load(std::memory_order_relaxed)) return fail("cancelled");
            const DataEntry& d = data[index];
            const auto& us = users[index];
            const std::string& first = chosen[us.front().file]->path;
            if (d.file_offset < pos) return fail("overlapping files in a chunk");
            const auto reading = fmt::format("reading {}", first);
            if (d.file_size > MAX_ENTRY_SIZE)
                return fail(Error::invalid_data(
                                fmt::format("{} bytes are more than one data entry may hold", d.file_size))
                                .context(reading));
            if (auto ok = discard(*reader, d.file_offset - pos); !ok)
                return fail(std::move(ok.error()).context(reading));
            if (auto ok = read_entry(*reader, d.file_size, entry); !ok)
                return fail(std::move(ok.error()).context(reading));
            if (d.file_size != 0 && (d.flags & DataEntry::CALL_TRANSFORM)) undo_call_transform(entry);
            Digest sha(EVP_sha1());
            sha.update(entry);
            if (sha.finish<20>() != d.sha1) return fail(fmt::format("checksum of {} does not match", first));
            const std::vector<std::uint8_t>* bytes = &entry;
            if (us.front().zlib) {
                // The part's declared size (and the cap of any one entry) bounds what its stream may unpack
                // to.
                if (auto ok = zlib_unpack(entry, std::min(us.front().room, MAX_ENTRY_SIZE), unpacked); !ok)
                    return fail(std::move(ok.error()).context(fmt::format("unpacking {}", first)));
                bytes = &unpacked;
            }
            for (const User& u : us) {
                const FileEntry& f = *chosen[u.file];
                // Nothing is written beyond a file's declared size.
                const std::uint64_t end = add_sat(u.offset, bytes->size());
                if (end > f.size)
                    return fail(fmt::format("{} has {} bytes, expected {}", f.path, end, f.size));
                if (auto ok = write_at(out_paths[u.file], u.offset, *bytes); !ok)
                    return fail(std::move(ok.error()));
                done = add_sat(done, bytes->size());
            }
            if (progress) progress(std::min(done, total), total);
            pos = d.file_offset + d.file_size;
        }
    }

    for (std::size_t i = 0; i < chosen.size(); ++i) {
        const FileEntry& f = *chosen[i];
        auto back = read_back(out_paths[i], f.md5.has_value());
        if (!back) return fail(std::move(back.error()));
        if (back->first != f.size)
            return fail(fmt::format("{} has {} bytes, expected {}", f.path, back->first, f.size));
        if (f.md5 && *f.md5 != back->second)
            return fail(fmt::format("checksum of {} does not match", f.path));
    }
    return std::pair(chosen.size(), total);
}

Result<std::pair<std::size_t, std::uint64_t>> unpack_installer(const fs::path& installer,
                                                               const fs::path& target,
                                                               const Progress& progress,
                                                               const std::atomic<bool>& cancel) {
    auto inst = Installer::open(installer);
    if (!inst) return fail(std::move(inst.error()));
    const bool has_gfx = std::any_of(inst->files.begin(), inst->files.end(), [](const FileEntry& f) {
        return codec::ascii_iequal(f.path, "gfx.lib");
    });
    if (!has_gfx)
        return fail(
            fmt::format("{} ({}) is not the installer of Die Sarnek IV", installer.string(), inst->app_name));
    std::error_code ec;
    fs::create_directories(target, ec);
    if (ec) return fail(Error::io(ec).context(fmt::format("creating {}", target.string())));
    const fs::path marker = target / INCOMPLETE_MARKER;
    {
        const int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0) return fail(os_error(errno));
        ::close(fd);
    }
    auto done = inst->extract(target, is_game_file, progress, cancel);
    if (!done) return fail(std::move(done.error()));
    if (!fs::remove(marker, ec) || ec) return fail(ec ? Error::io(ec) : os_error(ENOENT));
    return *done;
}

}  // namespace qx::install

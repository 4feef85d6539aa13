// Extraction of an opened installer's files below a target folder. Every data entry streams from its
// chunk through its digest into temporary files beside the destinations; a file takes its real name only
// once all its parts are in and every check passed.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "qx/install/folders.hpp"
#include "qx/install/inno.hpp"

#include "qx/codec/strings.hpp"

namespace qx::install {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t CHUNK_BUFFER = 1u << 20;
// Bytes of a data entry handled at once; also the room of the zlib output.
constexpr std::size_t BLOCK = 1u << 20;
// Room for the few bytes of an operand held over between two reads, whatever the entries' sizes.
constexpr std::size_t MIN_BLOCK = 4096;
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

// Unpacks one zlib stream handed over in pieces into a caller's room. Output beyond `max_out` bytes is
// refused before it is passed on, so a small stream cannot grow without bound; input after the stream's
// end is ignored.
class ZlibUnpacker {
  public:
    ZlibUnpacker(std::uint64_t max_out, std::span<std::uint8_t> room) : max_(max_out), room_(room) {
        ok_ = inflateInit(&z_) == Z_OK;
    }
    ~ZlibUnpacker() {
        if (ok_) inflateEnd(&z_);
    }
    ZlibUnpacker(const ZlibUnpacker&) = delete;
    ZlibUnpacker& operator=(const ZlibUnpacker&) = delete;

    template <class Sink>
    Result<void> feed(std::span<const std::uint8_t> in, Sink&& sink) {
        if (!ok_) return fail(Error::msg("zlib decoder"));
        z_.next_in = const_cast<Bytef*>(in.data());
        z_.avail_in = static_cast<uInt>(in.size());
        while (!ended_ && z_.avail_in > 0) {
            z_.next_out = room_.data();
            z_.avail_out = static_cast<uInt>(room_.size());
            const int r = inflate(&z_, Z_NO_FLUSH);
            const std::size_t got = room_.size() - z_.avail_out;
            if (produced_ + got > max_)
                return fail(Error::invalid_data(fmt::format("unpacked data exceeds {} bytes", max_)));
            if (got > 0) {
                if (auto ok = sink(room_.first(got), produced_); !ok) return ok;
                produced_ += got;
            }
            if (r == Z_STREAM_END)
                ended_ = true;
            else if (r == Z_BUF_ERROR && got == 0)
                return fail(Error::invalid_data("corrupt deflate stream"));
            else if (r != Z_OK && r != Z_BUF_ERROR)
                return fail(Error::invalid_data(z_.msg ? z_.msg : "corrupt deflate stream"));
        }
        return {};
    }
    // The stream must have ended within the input.
    Result<void> finish() const {
        if (!ended_) return fail(unexpected_eof());
        return {};
    }

  private:
    z_stream z_{};
    std::uint64_t max_;
    std::span<std::uint8_t> room_;
    std::uint64_t produced_ = 0;
    bool ok_ = false;
    bool ended_ = false;
};

Result<void> write_at(int fd, std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(os_error(errno));
        }
        done += static_cast<std::size_t>(n);
    }
    return {};
}

// MD5 of a written file, read back in pieces: for a file whose parts did not arrive in order.
Result<std::array<std::uint8_t, 16>> md5_of(const fs::path& path, std::span<std::uint8_t> buf) {
    auto f = File::open(path);
    if (!f) return fail(std::move(f.error()));
    Digest md5(EVP_md5());
    for (std::uint64_t at = 0;;) {
        auto n = f->read_at(at, buf);
        if (!n) return fail(std::move(n.error()));
        if (*n == 0) break;
        md5.update(buf.first(*n));
        at += *n;
    }
    return md5.finish<16>();
}

struct User {
    std::size_t file;      // position in the selection
    std::uint64_t offset;  // of the part in its file
    bool zlib;
    std::uint64_t room;  // declared size of the part
};

// What extraction will read and write, with every refusal that the installer's header decides.
struct Plan {
    std::vector<const FileEntry*> chosen;
    std::map<std::uint32_t, std::vector<User>> users;
    // Data-entry indices by (slice, chunk offset), each list in file_offset order.
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::vector<std::uint32_t>> chunks;
    std::uint64_t total = 0;
    std::uint64_t largest_entry = 0;
    std::uint64_t largest_part = 0;  // declared size of a zlib part
};

// A chosen file on its way: written under a temporary name, renamed once complete and checked.
struct Output {
    fs::path path;
    fs::path temp;
    std::size_t parts_left = 0;
    std::uint64_t written = 0;
    bool started = false;
    bool done = false;
    // The MD5 over the bytes written so far while they arrive in order.
    std::unique_ptr<Digest> md5;
    std::uint64_t md5_at = 0;
    bool in_order = true;
};

// The chosen files being written; temporary files of unfinished ones go when extraction stops early.
class Outputs {
  public:
    explicit Outputs(std::vector<Output> outs) : outs_(std::move(outs)) {}
    ~Outputs() {
        for (const Output& o : outs_)
            if (o.started && !o.done) ::unlink(o.temp.c_str());
    }
    Outputs(const Outputs&) = delete;
    Outputs& operator=(const Outputs&) = delete;
    Output& operator[](std::size_t i) { return outs_[i]; }
    std::size_t size() const { return outs_.size(); }

  private:
    std::vector<Output> outs_;
};

// Opens a file's temporary for writing; the first opening creates it empty, with its folders.
Result<int> open_output(Output& o) {
    int flags = O_WRONLY | O_CLOEXEC | O_NOFOLLOW;
    if (!o.started) {
        std::error_code ec;
        fs::create_directories(o.temp.parent_path(), ec);
        if (ec) return fail(Error::io(ec));
        flags |= O_CREAT | O_TRUNC;
    }
    const int fd = ::open(o.temp.c_str(), flags, 0666);
    if (fd < 0) return fail(os_error(errno).context(fmt::format("writing {}", o.path.string())));
    o.started = true;
    return fd;
}

// Checks a file whose parts are all written and gives it its real name.
Result<void> finish_output(Output& o, const FileEntry& f, std::span<std::uint8_t> buf) {
    if (!o.started) {
        auto fd = open_output(o);
        if (!fd) return fail(std::move(fd.error()));
        if (::close(*fd) != 0) return fail(os_error(errno));
    }
    if (o.written != f.size)
        return fail(fmt::format("{} has {} bytes, expected {}", f.path, o.written, f.size));
    if (f.md5) {
        std::array<std::uint8_t, 16> sum{};
        if (o.in_order && o.md5_at == f.size) {
            sum = o.md5->finish<16>();
        } else {
            auto back = md5_of(o.temp, buf);
            if (!back) return fail(std::move(back.error()));
            sum = *back;
        }
        if (sum != *f.md5) return fail(fmt::format("checksum of {} does not match", f.path));
    }
    if (::rename(o.temp.c_str(), o.path.c_str()) != 0)
        return fail(os_error(errno).context(fmt::format("writing {}", o.path.string())));
    o.done = true;
    return {};
}

Result<Plan> make_plan(const Installer& inst, const PathFilter& filter) {
    Plan plan;
    std::set<std::string> seen;
    for (const FileEntry& f : inst.files) {
        // Paths come from the installer: only plain relative ones are ever joined to the target.
        if (!safe_path(f.path) || f.path.find('\\') != std::string::npos) continue;
        if (!filter(f.path) || !for_english(f.languages)) continue;
        if (!seen.insert(codec::ascii_lower(f.path)).second) continue;
        plan.chosen.push_back(&f);
    }
    for (std::size_t i = 0; i < plan.chosen.size(); ++i) {
        const FileEntry& f = *plan.chosen[i];
        for (std::size_t k = 0; k < f.parts.size(); ++k) {
            const Part& p = f.parts[k];
            if (p.data >= inst.data.size()) return fail(fmt::format("{} names a missing data entry", f.path));
            const std::uint64_t end = k + 1 < f.parts.size() ? f.parts[k + 1].offset : f.size;
            plan.users[p.data].push_back(User{i, p.offset, p.zlib, end > p.offset ? end - p.offset : 0});
        }
        plan.total = add_sat(plan.total, f.size);
    }
    for (const auto& [index, list] : plan.users) {
        const DataEntry& d = inst.data[index];
        if (d.flags & DataEntry::ENCRYPTED) return fail("the installer is encrypted");
        if (d.first_slice != 0) return fail("installers in several parts are not supported");
        plan.chunks[{0u, d.chunk_offset}].push_back(index);
    }
    for (auto& [key, list] : plan.chunks) {
        std::stable_sort(list.begin(), list.end(), [&](std::uint32_t a, std::uint32_t b) {
            return inst.data[a].file_offset < inst.data[b].file_offset;
        });
        const DataEntry& lead = inst.data[list.front()];
        if (lead.flags & DataEntry::COMPRESSED) {
            if (inst.compression == 2) return fail("bzip2 compression is not supported");
            if (inst.compression > 4) return fail(fmt::format("unknown compression {}", inst.compression));
        }
        std::uint64_t pos = 0;
        for (auto index : list) {
            const DataEntry& d = inst.data[index];
            const auto& us = plan.users[index];
            const FileEntry& first = *plan.chosen[us.front().file];
            if (d.file_offset < pos) return fail("overlapping files in a chunk");
            if (d.file_size > MAX_ENTRY_SIZE)
                return fail(Error::invalid_data(
                                fmt::format("{} bytes are more than one data entry may hold", d.file_size))
                                .context(fmt::format("reading {}", first.path)));
            // Nothing is written beyond a file's declared size.
            for (const User& u : us) {
                const FileEntry& f = *plan.chosen[u.file];
                const std::uint64_t end = add_sat(u.offset, d.file_size);
                if (!u.zlib && end > f.size)
                    return fail(fmt::format("{} has {} bytes, expected {}", f.path, end, f.size));
            }
            pos = d.file_offset + d.file_size;
            plan.largest_entry = std::max(plan.largest_entry, d.file_size);
            if (us.front().zlib) plan.largest_part = std::max(plan.largest_part, us.front().room);
        }
    }
    return plan;
}

// Streams one data entry from its chunk to every user: call transform undone, SHA-1 checked, zlib parts
// unpacked on the way.
class EntryCopy {
  public:
    EntryCopy(std::span<std::uint8_t> block, std::span<std::uint8_t> room) : block_(block), room_(room) {}

    Result<std::uint64_t> run(Stream& reader, const DataEntry& d, const std::vector<User>& us,
                              const Plan& plan, Outputs& outs) {
        const std::string& first = plan.chosen[us.front().file]->path;
        std::vector<int> fds;
        struct Closer {
            std::vector<int>& fds;
            ~Closer() {
                for (int fd : fds)
                    ::close(fd);
            }
        } closer{fds};
        for (const User& u : us) {
            auto fd = open_output(outs[u.file]);
            if (!fd) return fail(std::move(fd.error()));
            fds.push_back(*fd);
        }
        // The first user's zlib flag decides for all: the same bytes serve every user.
        const bool zlib = us.front().zlib;
        std::optional<ZlibUnpacker> unpacker;
        if (zlib) unpacker.emplace(std::min(us.front().room, MAX_ENTRY_SIZE), room_);
        std::optional<Error> unpack_error;
        bool write_failed = false;
        std::uint64_t written = 0;

        auto put = [&](std::span<const std::uint8_t> bytes, std::uint64_t at) -> Result<void> {
            for (std::size_t k = 0; k < us.size(); ++k) {
                if (auto ok = write_at(fds[k], us[k].offset + at, bytes); !ok) {
                    write_failed = true;
                    return ok;
                }
                Output& o = outs[us[k].file];
                if (o.md5 && o.in_order) {
                    if (us[k].offset + at == o.md5_at) {
                        o.md5->update(bytes);
                        o.md5_at += bytes.size();
                    } else {
                        o.in_order = false;
                    }
                }
                o.written += bytes.size();
                written += bytes.size();
            }
            return {};
        };

        Digest sha(EVP_sha1());
        const bool transform = d.file_size != 0 && (d.flags & DataEntry::CALL_TRANSFORM);
        std::uint64_t left = d.file_size;  // bytes still to read from the chunk
        std::uint64_t base = 0;            // entry position of block_[0]
        std::size_t carry = 0;             // bytes at the start of block_ held over from the last read
        while (left > 0 || carry > 0) {
            std::size_t have = carry;
            if (left > 0) {
                const auto want =
                    static_cast<std::size_t>(std::min<std::uint64_t>(left, block_.size() - carry));
                auto n = reader.read(block_.subspan(carry, want));
                if (!n) return fail(std::move(n.error()).context(fmt::format("reading {}", first)));
                if (*n == 0) return fail(unexpected_eof().context(fmt::format("reading {}", first)));
                have += *n;
                left -= *n;
            }
            const auto bytes = block_.first(have);
            const std::size_t ready = transform ? undo_call_transform(bytes, base, left == 0) : have;
            const auto out = bytes.first(ready);
            sha.update(out);
            if (!unpack_error) {
                Result<void> ok;
                if (unpacker)
                    ok = unpacker->feed(out, put);
                else
                    ok = put(out, base);
                // A write failure ends at once; bad packed data is reported after the checksum, which
                // names the cause better when the entry itself is damaged.
                if (!ok && write_failed) return fail(std::move(ok.error()));
                if (!ok) unpack_error = std::move(ok.error());
            }
            std::memmove(block_.data(), block_.data() + ready, have - ready);
            carry = have - ready;
            base += ready;
        }
        if (sha.finish<20>() != d.sha1) return fail(fmt::format("checksum of {} does not match", first));
        if (!unpack_error && unpacker) {
            if (auto ok = unpacker->finish(); !ok) unpack_error = std::move(ok.error());
        }
        if (unpack_error) return fail(std::move(*unpack_error).context(fmt::format("unpacking {}", first)));
        for (int& fd : fds) {
            const int f = std::exchange(fd, -1);
            if (::close(f) != 0) return fail(os_error(errno));
        }
        fds.clear();
        return written;
    }

  private:
    std::span<std::uint8_t> block_;
    std::span<std::uint8_t> room_;
};

}  // namespace

Result<void> Installer::check(const PathFilter& filter) const {
    auto plan = make_plan(*this, filter);
    if (!plan) return fail(std::move(plan.error()));
    return {};
}

Result<std::pair<std::size_t, std::uint64_t>> Installer::extract(const fs::path& target,
                                                                 const PathFilter& filter,
                                                                 const Progress& progress,
                                                                 const std::atomic<bool>& cancel) const {
    auto planned = make_plan(*this, filter);
    if (!planned) return fail(std::move(planned.error()));
    const Plan& plan = *planned;
    if (progress) progress(0, plan.total);

    std::vector<Output> started(plan.chosen.size());
    for (std::size_t i = 0; i < plan.chosen.size(); ++i) {
        const FileEntry& f = *plan.chosen[i];
        Output& o = started[i];
        o.path = target / f.path;
        // Unique within one extraction, whatever paths name the same file.
        o.temp = o.path.parent_path() / fmt::format(".qx-unpack-{}", i);
        o.parts_left = f.parts.size();
        if (f.md5) o.md5 = std::make_unique<Digest>(EVP_md5());
    }
    Outputs outs(std::move(started));

    auto file = File::open(path);
    if (!file) return fail(std::move(file.error()));

    // One block for the entries' bytes and one room for unpacked zlib parts, reused throughout, no larger
    // than the entries need and not zero-filled.
    auto size_for = [](std::uint64_t need) {
        return static_cast<std::size_t>(std::clamp<std::uint64_t>(need, MIN_BLOCK, BLOCK));
    };
    const std::size_t block_size = size_for(plan.largest_entry);
    const std::size_t room_size = size_for(plan.largest_part);
    const auto block = std::make_unique_for_overwrite<std::uint8_t[]>(block_size);
    const auto room = std::make_unique_for_overwrite<std::uint8_t[]>(room_size);
    const std::span<std::uint8_t> room_span(room.get(), room_size);
    EntryCopy copy(std::span(block.get(), block_size), room_span);

    std::uint64_t done = 0;
    for (const auto& [key, list] : plan.chunks) {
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
        if (method == 0) {
            reader = std::move(raw);
        } else if (method == 1) {
            reader = zlib_stream(std::move(raw));
        } else {
            // The plan refused every other method.
            auto lz = lzma_decoder(std::move(raw), method == 3 ? LzmaKind::Lzma1 : LzmaKind::Lzma2, bound);
            if (!lz) return fail(std::move(lz.error()));
            reader = std::move(*lz);
        }

        std::uint64_t pos = 0;
        for (auto index : list) {
            if (cancel.load(std::memory_order_relaxed)) return fail("cancelled");
            const DataEntry& d = data[index];
            const auto& us = plan.users.at(index);
            if (auto ok = discard(*reader, d.file_offset - pos); !ok)
                return fail(std::move(ok.error())
                                .context(fmt::format("reading {}", plan.chosen[us.front().file]->path)));
            auto written = copy.run(*reader, d, us, plan, outs);
            if (!written) return fail(std::move(written.error()));
            done = add_sat(done, *written);
            for (const User& u : us) {
                Output& o = outs[u.file];
                if (--o.parts_left == 0) {
                    if (auto ok = finish_output(o, *plan.chosen[u.file], room_span); !ok)
                        return fail(std::move(ok.error()));
                }
            }
            if (progress) progress(std::min(done, plan.total), plan.total);
            pos = d.file_offset + d.file_size;
        }
    }

    // Files without parts.
    for (std::size_t i = 0; i < outs.size(); ++i) {
        if (outs[i].done) continue;
        if (auto ok = finish_output(outs[i], *plan.chosen[i], room_span); !ok)
            return fail(std::move(ok.error()));
    }
    return std::pair(plan.chosen.size(), plan.total);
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
    // What the header decides is refused before the target folder is touched.
    if (auto ok = inst->check(is_game_file); !ok) return fail(std::move(ok.error()));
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

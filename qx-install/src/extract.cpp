// Extraction of an opened installer's files below a target folder. Every data entry streams from its
// chunk through its digest into temporary files at the top of the target, under names that no chosen file
// has; a file takes its real name only once all its parts are in and every check passed.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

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
// Extractions of fewer bytes, or of stored data only, run on the caller's thread alone.
constexpr std::uint64_t THREADS_FROM = 256u << 10;
constexpr std::uint8_t CHUNK_MARK[4] = {'z', 'l', 'b', 0x1A};

Error os_error(int err) {
    return Error::io(std::error_code(err, std::generic_category()));
}

// Damage found in the installer's bytes: the error names the installer.
Error in_installer(const Installer& inst, Error e) {
    return std::move(e).context(fmt::format("reading the installer {}", inst.path.string()));
}

Error writing(const fs::path& path, Error e) {
    return std::move(e).context(fmt::format("writing {}", path.string()));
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
    void restart() { EVP_DigestInit_ex(ctx_, nullptr, nullptr); }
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

// Unpacks one zlib stream handed over in pieces into rooms that `acquire` lends; a full room goes to
// `sink` with its position in the unpacked data. Output beyond `max_out` bytes is refused before it is
// passed on, so a small stream cannot grow without bound; input after the stream's end is ignored.
class ZlibUnpacker {
  public:
    explicit ZlibUnpacker(std::uint64_t max_out) : max_(max_out) { ok_ = inflateInit(&z_) == Z_OK; }
    ~ZlibUnpacker() {
        if (ok_) inflateEnd(&z_);
    }
    ZlibUnpacker(const ZlibUnpacker&) = delete;
    ZlibUnpacker& operator=(const ZlibUnpacker&) = delete;

    // `acquire()` gives an empty span once nothing more is wanted; `sink(room, filled, at)` takes the room.
    template <class Acquire, class Sink>
    Result<void> feed(std::span<const std::uint8_t> in, Acquire&& acquire, Sink&& sink) {
        if (!ok_) return fail(Error::msg("zlib decoder"));
        z_.next_in = const_cast<Bytef*>(in.data());
        z_.avail_in = static_cast<uInt>(in.size());
        while (!ended_ && z_.avail_in > 0) {
            if (room_.empty()) {
                room_ = acquire();
                if (room_.empty()) return fail(Error::msg("stopped"));
            }
            z_.next_out = room_.data() + fill_;
            z_.avail_out = static_cast<uInt>(room_.size() - fill_);
            const int r = inflate(&z_, Z_NO_FLUSH);
            const std::size_t got = room_.size() - fill_ - z_.avail_out;
            if (produced_ + got > max_)
                return fail(Error::invalid_data(fmt::format("unpacked data exceeds {} bytes", max_)));
            fill_ += got;
            produced_ += got;
            if (r == Z_STREAM_END)
                ended_ = true;
            else if (r == Z_BUF_ERROR && got == 0)
                return fail(Error::invalid_data("corrupt deflate stream"));
            else if (r != Z_OK && r != Z_BUF_ERROR)
                return fail(Error::invalid_data(z_.msg ? z_.msg : "corrupt deflate stream"));
            if (fill_ == room_.size() || ended_) flush(sink);
        }
        return {};
    }
    // The stream must have ended within the input.
    Result<void> finish() const {
        if (!ended_) return fail(unexpected_eof());
        return {};
    }
    // The room in hand, if any, for the caller to give back.
    std::span<std::uint8_t> take_room() { return std::exchange(room_, {}); }

  private:
    template <class Sink>
    void flush(Sink& sink) {
        if (fill_ == 0) return;
        const std::size_t n = std::exchange(fill_, 0);
        sink(std::exchange(room_, {}), n, produced_ - n);
    }

    z_stream z_{};
    std::uint64_t max_;
    std::span<std::uint8_t> room_;
    std::size_t fill_ = 0;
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
    bool compressed = false;         // a chosen entry lies in a compressed chunk or is a zlib part
};

// A chosen file on its way: written under a temporary name, renamed once complete and checked.
struct Output {
    fs::path path;
    fs::path temp;
    // Kept by the writing thread.
    std::size_t parts_left = 0;
    std::uint64_t written = 0;
    bool started = false;
    bool done = false;
    // Kept by the hashing thread: the MD5 over the bytes so far while they arrive in order, and its sum,
    // which passes to the writing thread with the file's last part.
    std::unique_ptr<Digest> md5;
    std::uint64_t md5_at = 0;
    std::size_t md5_parts_left = 0;
    bool in_order = true;
    std::optional<std::array<std::uint8_t, 16>> md5_sum;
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

// Opens a file's temporary for writing; the first opening creates it empty, with the target folder and the
// destination's folder.
Result<int> open_output(Output& o) {
    int flags = O_WRONLY | O_CLOEXEC | O_NOFOLLOW;
    if (!o.started) {
        for (const fs::path& dir : {o.path.parent_path(), o.temp.parent_path()}) {
            std::error_code ec;
            fs::create_directories(dir, ec);
            if (ec) return fail(Error::io(ec).context(fmt::format("creating {}", dir.string())));
        }
        flags |= O_CREAT | O_TRUNC;
    }
    const int fd = ::open(o.temp.c_str(), flags, 0666);
    if (fd < 0) return fail(writing(o.path, os_error(errno)));
    o.started = true;
    return fd;
}

// Checks a file whose parts are all written and gives it its real name.
Result<void> finish_output(const Installer& inst, Output& o, const FileEntry& f,
                           std::span<std::uint8_t> buf) {
    if (!o.started) {
        auto fd = open_output(o);
        if (!fd) return fail(std::move(fd.error()));
        if (::close(*fd) != 0) return fail(writing(o.path, os_error(errno)));
    }
    if (o.written != f.size)
        return fail(in_installer(
            inst, Error::msg(fmt::format("{} has {} bytes, expected {}", f.path, o.written, f.size))));
    if (f.md5) {
        std::array<std::uint8_t, 16> sum{};
        if (o.md5_sum) {
            sum = *o.md5_sum;
        } else {
            auto back = md5_of(o.temp, buf);
            if (!back)
                return fail(std::move(back.error()).context(fmt::format("checking {}", o.path.string())));
            sum = *back;
        }
        if (sum != *f.md5)
            return fail(in_installer(inst, Error::msg(fmt::format("checksum of {} does not match", f.path))));
    }
    if (::rename(o.temp.c_str(), o.path.c_str()) != 0) return fail(writing(o.path, os_error(errno)));
    o.done = true;
    return {};
}

// The first component of a relative "/"-separated path, in ASCII lower case.
std::string top_name(std::string_view path) {
    return codec::ascii_lower(path.substr(0, path.find('/')));
}

Result<Plan> plan_files(const Installer& inst, const PathFilter& filter) {
    Plan plan;
    std::set<std::string> seen;
    for (const FileEntry& f : inst.files) {
        // Paths come from the installer: only plain relative ones are ever joined to the target, and none
        // that the system would cut short at a NUL.
        if (!safe_path(f.path) || f.path.find_first_of(std::string_view("\\\0", 2)) != std::string::npos)
            continue;
        if (!filter(f.path) || !for_english(f.languages)) continue;
        // "a//b" and "a/./b" name the file "a/b": the first of them wins as for letter case.
        if (!seen.insert(codec::ascii_lower(fs::path(f.path).lexically_normal().string())).second) continue;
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
            plan.compressed = plan.compressed || inst.compression != 0;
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
            if (us.front().zlib) {
                plan.largest_part = std::max(plan.largest_part, us.front().room);
                plan.compressed = true;
            }
        }
    }
    return plan;
}

// What extraction will do, or the refusal, which names the installer.
Result<Plan> make_plan(const Installer& inst, const PathFilter& filter) {
    auto plan = plan_files(inst, filter);
    if (!plan) return fail(in_installer(inst, std::move(plan.error())));
    return plan;
}

// The start of the temporaries' names: one that no chosen file's first component begins with, in any
// letter case, so that no temporary can ever be a file of the installer.
// Nor one under which the target holds a folder named like a temporary: that would stand in the way of one
// and is never removed.
std::string temp_prefix(const Plan& plan, const fs::path& target) {
    std::vector<std::string> tops;
    for (const FileEntry* f : plan.chosen)
        tops.push_back(top_name(f->path));
    std::vector<std::string> folders;
    std::error_code ec;
    for (fs::directory_iterator it(target, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code type_ec;
        if (it->symlink_status(type_ec).type() == fs::file_type::directory)
            folders.push_back(it->path().filename().string());
    }
    std::string prefix(UNPACK_TEMP_PREFIX);
    const auto taken = [&] {
        const std::string lower = codec::ascii_lower(prefix);
        if (std::any_of(tops.begin(), tops.end(), [&](const std::string& t) { return t.starts_with(lower); }))
            return true;
        return std::any_of(folders.begin(), folders.end(), [&](const std::string& f) {
            return f.starts_with(prefix) && f.size() > prefix.size() &&
                   std::all_of(f.begin() + static_cast<std::ptrdiff_t>(prefix.size()), f.end(),
                               [](char c) { return c >= '0' && c <= '9'; });
        });
    };
    for (std::size_t k = 1; taken(); ++k)
        prefix = fmt::format("{}{}-", UNPACK_TEMP_PREFIX.substr(0, UNPACK_TEMP_PREFIX.size() - 1), k);
    return prefix;
}

// A queue between two threads of an extraction. Bounded, so a fast producer waits for a slow consumer;
// every consumer drains its queue until it is closed, so a producer never waits forever.
template <class T>
class Channel {
  public:
    explicit Channel(std::size_t capacity) : capacity_(capacity) {}
    void push(T item) {
        std::unique_lock lock(mutex_);
        not_full_.wait(lock, [&] { return items_.size() < capacity_; });
        items_.push_back(std::move(item));
        not_empty_.notify_one();
    }
    // Nothing once the queue is closed and empty.
    std::optional<T> pop() {
        std::unique_lock lock(mutex_);
        not_empty_.wait(lock, [&] { return !items_.empty() || closed_; });
        if (items_.empty()) return std::nullopt;
        T item = std::move(items_.front());
        items_.pop_front();
        not_full_.notify_one();
        return item;
    }
    void close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
        not_empty_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable not_empty_;
    std::condition_variable not_full_;
    std::deque<T> items_;
    std::size_t capacity_;
    bool closed_ = false;
};

// What the decoding thread hands on: a data entry's start and end, and its bytes in between. Entry bytes
// (`sha`) go through the entry's SHA-1; output bytes (`out`) are written at `at` for every user of the
// entry and go through their files' MD5. A stored or LZMA block is both, a zlib part's packed bytes only
// the first and its unpacked bytes only the second.
struct Item {
    enum class Kind : std::uint8_t { Start, Bytes, End };
    Kind kind = Kind::Bytes;
    std::uint32_t entry = 0;
    std::uint8_t* buffer = nullptr;  // lent from the pool; back when the last stage is done with it
    std::size_t size = 0;
    std::uint64_t at = 0;
    bool sha = false;
    bool out = false;
    std::unique_ptr<Error> unpack_error;  // End: bad packed data, reported after the checksum
    bool sha_ok = false;                  // End: set by the hashing thread

    static Item edge(Kind kind, std::uint32_t entry, std::unique_ptr<Error> unpack_error = nullptr) {
        Item item;
        item.kind = kind;
        item.entry = entry;
        item.unpack_error = std::move(unpack_error);
        return item;
    }
    static Item bytes(std::uint32_t entry, std::uint8_t* buffer, std::size_t size, std::uint64_t at, bool sha,
                      bool out) {
        Item item;
        item.entry = entry;
        item.buffer = buffer;
        item.size = size;
        item.at = at;
        item.sha = sha;
        item.out = out;
        return item;
    }
};

// The stages after decoding, each on its own thread: hashing (SHA-1 of entries, MD5 of files) and writing
// (files, checks, renames). The decoding thread does nothing else. Bytes travel in a fixed set of buffers
// that come back once written, so memory stays at the buffers whatever the files' sizes. The first failure
// of a stage ends its work; the later stages pass items on without doing them, so nobody waits forever,
// and the decoding thread stops at its next block.
class Pipeline {
  public:
    static constexpr std::size_t BUFFERS = 8;
    static constexpr std::size_t QUEUE = 32;

    // Without `threaded` the stages run on the caller's thread, one item at a time: starting threads costs
    // more than a small extraction.
    Pipeline(const Installer& inst, const Plan& plan, Outputs& outs, std::size_t buffer_size, bool threaded)
        : inst_(inst), plan_(plan), outs_(outs), buffer_size_(buffer_size) {
        // On one thread a buffer comes back as soon as it is handed on; the decoder holds at most two.
        for (std::size_t i = 0; i < (threaded ? BUFFERS : 2); ++i) {
            buffers_.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(buffer_size));
            free_.push(buffers_.back().get());
        }
        if (!threaded) return;
        // Where the system gives no threads, the stages run on the caller's thread as for a small extraction.
        try {
            writer_ = std::thread([this] { write(); });
            hasher_ = std::thread([this] { hash(); });
        } catch (const std::system_error&) {
            if (writer_.joinable()) {
                to_writer_.close();
                writer_.join();
            }
        }
    }
    ~Pipeline() { (void)finish(); }
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    // A buffer to fill; waits until the later stages give one back.
    std::span<std::uint8_t> acquire() { return {*free_.pop(), buffer_size_}; }
    void release(std::uint8_t* buffer) {
        if (buffer) free_.push(buffer);
    }
    void push(Item item) {
        if (hasher_.joinable()) {
            to_hasher_.push(std::move(item));
            return;
        }
        hash_stage(item);
        write_stage(item);
    }
    bool failed() const { return failed_.load(std::memory_order_relaxed); }

    // Lets the stages finish what they were given and waits for them; the first failure, if any.
    std::optional<Error> finish() {
        if (hasher_.joinable()) {
            to_hasher_.close();
            hasher_.join();
        }
        if (writer_.joinable()) writer_.join();
        for (int fd : fds_)
            ::close(fd);
        fds_.clear();
        return std::move(error_);
    }

  private:
    void hash() {
        while (auto item = to_hasher_.pop()) {
            hash_stage(*item);
            to_writer_.push(std::move(*item));
        }
        to_writer_.close();
    }

    void write() {
        while (auto item = to_writer_.pop())
            write_stage(*item);
    }

    void hash_stage(Item& item) {
        if (!failed()) hash_item(item);
    }

    void write_stage(Item& item) {
        if (!failed()) {
            if (auto ok = write_item(item); !ok) {
                error_ = std::move(ok.error());
                failed_.store(true, std::memory_order_relaxed);
            }
        }
        release(item.buffer);
    }

    void hash_item(Item& item) {
        const auto& us = plan_.users.at(item.entry);
        const std::span<const std::uint8_t> bytes(item.buffer, item.size);
        switch (item.kind) {
            case Item::Kind::Start:
                sha_.restart();
                break;
            case Item::Kind::Bytes:
                if (item.sha) sha_.update(bytes);
                if (!item.out) break;
                for (const User& u : us) {
                    Output& o = outs_[u.file];
                    if (!o.md5 || !o.in_order) continue;
                    if (u.offset + item.at == o.md5_at) {
                        o.md5->update(bytes);
                        o.md5_at += bytes.size();
                    } else {
                        o.in_order = false;
                    }
                }
                break;
            case Item::Kind::End:
                item.sha_ok = sha_.finish<20>() == inst_.data[item.entry].sha1;
                for (const User& u : us) {
                    Output& o = outs_[u.file];
                    const FileEntry& f = *plan_.chosen[u.file];
                    if (++o.md5_parts_left == f.parts.size() && o.md5 && o.in_order && o.md5_at == f.size)
                        o.md5_sum = o.md5->finish<16>();
                }
                break;
        }
    }

    Result<void> write_item(Item& item) {
        auto& fds = fds_;
        const auto& us = plan_.users.at(item.entry);
        switch (item.kind) {
            case Item::Kind::Start:
                for (const User& u : us) {
                    auto fd = open_output(outs_[u.file]);
                    if (!fd) return fail(std::move(fd.error()));
                    fds.push_back(*fd);
                }
                return {};
            case Item::Kind::Bytes:
                if (!item.out) return {};
                for (std::size_t k = 0; k < us.size(); ++k) {
                    Output& o = outs_[us[k].file];
                    if (auto ok = write_at(fds[k], us[k].offset + item.at, {item.buffer, item.size}); !ok)
                        return fail(writing(o.path, std::move(ok.error())));
                    o.written += item.size;
                }
                return {};
            case Item::Kind::End:
                break;
        }
        const std::string& first = plan_.chosen[us.front().file]->path;
        if (!item.sha_ok)
            return fail(in_installer(inst_, Error::msg(fmt::format("checksum of {} does not match", first))));
        if (item.unpack_error)
            return fail(in_installer(
                inst_, std::move(*item.unpack_error).context(fmt::format("unpacking {}", first))));
        std::optional<Error> close_error;
        for (std::size_t k = 0; k < fds.size(); ++k)
            if (::close(fds[k]) != 0 && !close_error)
                close_error = writing(outs_[us[k].file].path, os_error(errno));
        fds.clear();
        if (close_error) return fail(std::move(*close_error));
        for (const User& u : us) {
            Output& o = outs_[u.file];
            if (--o.parts_left > 0) continue;
            if (!scratch_) scratch_ = std::make_unique_for_overwrite<std::uint8_t[]>(buffer_size_);
            if (auto ok = finish_output(inst_, o, *plan_.chosen[u.file], {scratch_.get(), buffer_size_}); !ok)
                return ok;
        }
        return {};
    }

    const Installer& inst_;
    const Plan& plan_;
    Outputs& outs_;
    std::size_t buffer_size_;
    std::vector<std::unique_ptr<std::uint8_t[]>> buffers_;
    Channel<std::uint8_t*> free_{BUFFERS};
    Channel<Item> to_hasher_{QUEUE};
    Channel<Item> to_writer_{QUEUE};
    Digest sha_{EVP_sha1()};  // the hashing stage's
    // The writing stage's: the open files of the entry in hand, room for reading a file back, its failure.
    std::vector<int> fds_;
    std::unique_ptr<std::uint8_t[]> scratch_;
    std::optional<Error> error_;
    std::atomic<bool> failed_{false};
    std::thread hasher_;
    std::thread writer_;
};

// Told after every block of an entry how many bytes its users have received so far; false stops the entry
// (a cancel), so that one large file is not decoded to its end first.
using BlockTick = std::function<bool(std::uint64_t)>;

// Decodes one data entry from its chunk into the pipeline: call transform undone, zlib parts unpacked.
// Returns the bytes its users receive.
Result<std::uint64_t> decode_entry(Stream& reader, std::uint32_t index, const DataEntry& d,
                                   const std::vector<User>& us, const Plan& plan, Pipeline& pipe,
                                   const BlockTick& tick) {
    const std::string& first = plan.chosen[us.front().file]->path;
    pipe.push(Item::edge(Item::Kind::Start, index));
    // The first user's zlib flag decides for all: the same bytes serve every user.
    std::optional<ZlibUnpacker> unpacker;
    if (us.front().zlib) unpacker.emplace(std::min(us.front().room, MAX_ENTRY_SIZE));
    std::optional<Error> unpack_error;
    std::uint64_t written = 0;
    auto acquire = [&] { return pipe.failed() ? std::span<std::uint8_t>{} : pipe.acquire(); };
    auto sink = [&](std::span<std::uint8_t> room, std::size_t n, std::uint64_t at) {
        pipe.push(Item::bytes(index, room.data(), n, at, false, true));
        written += n * us.size();
    };
    struct Lease {
        Pipeline& pipe;
        std::span<std::uint8_t> block;
        ~Lease() { pipe.release(block.data()); }
    } lease{pipe, {}};
    struct RoomBack {
        Pipeline& pipe;
        std::optional<ZlibUnpacker>& unpacker;
        ~RoomBack() {
            if (unpacker) pipe.release(unpacker->take_room().data());
        }
    } room_back{pipe, unpacker};

    const bool transform = d.file_size != 0 && (d.flags & DataEntry::CALL_TRANSFORM);
    std::uint64_t left = d.file_size;  // bytes still to read from the chunk
    std::uint64_t base = 0;            // entry position of the block's first byte
    std::uint8_t held[8];              // the start of an operand held over between two blocks
    std::size_t carry = 0;
    while (left > 0 || carry > 0) {
        if (pipe.failed()) return fail(Error::msg("stopped"));
        lease.block = pipe.acquire();
        const std::span<std::uint8_t> block = lease.block;
        std::memcpy(block.data(), held, carry);
        std::size_t have = carry;
        if (left > 0) {
            const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size() - carry));
            auto n = reader.read(block.subspan(carry, want));
            if (!n) return fail(std::move(n.error()).context(fmt::format("reading {}", first)));
            if (*n == 0) return fail(unexpected_eof().context(fmt::format("reading {}", first)));
            have += *n;
            left -= *n;
        }
        const auto bytes = block.first(have);
        const std::size_t ready = transform ? undo_call_transform(bytes, base, left == 0) : have;
        carry = have - ready;
        if (carry > sizeof held) std::abort();  // an operand is 5 bytes
        std::memcpy(held, bytes.data() + ready, carry);
        const std::uint64_t at = base;
        base += ready;
        if (!unpacker) {
            written += ready * us.size();
            pipe.push(Item::bytes(index, std::exchange(lease.block, {}).data(), ready, at, true, true));
        } else {
            if (!unpack_error) {
                // Bad packed data is reported after the checksum, which names the cause better when the
                // entry itself is damaged.
                if (auto ok = unpacker->feed(bytes.first(ready), acquire, sink); !ok) {
                    if (pipe.failed()) return fail(Error::msg("stopped"));
                    unpack_error = std::move(ok.error());
                }
            }
            pipe.push(Item::bytes(index, std::exchange(lease.block, {}).data(), ready, at, true, false));
        }
        if (!tick(written)) return fail(Error::msg("cancelled"));
    }
    if (unpacker && !unpack_error) {
        if (auto ok = unpacker->finish(); !ok) unpack_error = std::move(ok.error());
    }
    pipe.push(Item::edge(Item::Kind::End, index,
                         unpack_error ? std::make_unique<Error>(std::move(*unpack_error)) : nullptr));
    return written;
}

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

    // Temporaries of an earlier extraction that was killed go first.
    if (auto ok = remove_unpack_leftovers(target); !ok) return fail(std::move(ok.error()));
    const std::string prefix = temp_prefix(plan, target);
    if (prefix != UNPACK_TEMP_PREFIX)
        if (auto ok = remove_unpack_leftovers(target, prefix); !ok) return fail(std::move(ok.error()));
    std::vector<Output> started(plan.chosen.size());
    for (std::size_t i = 0; i < plan.chosen.size(); ++i) {
        const FileEntry& f = *plan.chosen[i];
        Output& o = started[i];
        o.path = target / f.path;
        o.temp = target / fmt::format("{}{}", prefix, i);
        o.parts_left = f.parts.size();
        if (f.md5) o.md5 = std::make_unique<Digest>(EVP_md5());
    }
    Outputs outs(std::move(started));

    auto file = File::open(path);
    if (!file) return fail(std::move(file.error()).context(fmt::format("opening {}", path.string())));

    // Buffers no larger than the entries need; a zlib part's unpacked bytes fill whole ones.
    const std::size_t buffer_size = static_cast<std::size_t>(
        std::clamp<std::uint64_t>(std::max(plan.largest_entry, plan.largest_part), MIN_BLOCK, BLOCK));
    // Stored data leave the decoding thread almost nothing to do: handing the work on would only cost.
    Pipeline pipe(*this, plan, outs, buffer_size, plan.compressed && plan.total >= THREADS_FROM);
    bool cancelled = false;
    auto decoded = [&]() -> Result<void> {
        std::uint64_t done = 0;
        // Progress within an entry every few mebibytes, so that a file of hundreds of them moves the bar
        // too; the cancel flag is read after every block.
        constexpr std::uint64_t STEP = 8u << 20;
        std::uint64_t reported = 0;
        const BlockTick tick = [&](std::uint64_t in_entry) {
            if (cancel.load(std::memory_order_relaxed)) {
                cancelled = true;
                return false;
            }
            const std::uint64_t now = std::min(add_sat(done, in_entry), plan.total);
            if (progress && now >= reported + STEP) {
                reported = now;
                progress(now, plan.total);
            }
            return true;
        };
        for (const auto& [key, list] : plan.chunks) {
            const DataEntry& lead = data[list.front()];
            // A chunk is read for the first file of its first entry.
            const auto reading =
                fmt::format("reading {}", plan.chosen[plan.users.at(list.front()).front().file]->path);
            const std::uint64_t at = add_sat(data_offset, key.second);
            auto raw = std::make_unique<FileStream>(*file, at, add_sat(lead.chunk_size, 4), CHUNK_BUFFER);
            std::uint8_t mark[4];
            if (auto ok = read_exact(*raw, mark); !ok || !std::equal(mark, mark + 4, CHUNK_MARK))
                return fail(Error::msg(fmt::format("bad chunk at {}", at)).context(reading));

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
                auto lz =
                    lzma_decoder(std::move(raw), method == 3 ? LzmaKind::Lzma1 : LzmaKind::Lzma2, bound);
                if (!lz) return fail(std::move(lz.error()).context(reading));
                reader = std::move(*lz);
            }

            std::uint64_t pos = 0;
            for (auto index : list) {
                if (cancel.load(std::memory_order_relaxed)) {
                    cancelled = true;
                    return fail("cancelled");
                }
                const DataEntry& d = data[index];
                const auto& us = plan.users.at(index);
                if (auto ok = discard(*reader, d.file_offset - pos); !ok)
                    return fail(std::move(ok.error())
                                    .context(fmt::format("reading {}", plan.chosen[us.front().file]->path)));
                auto written = decode_entry(*reader, index, d, us, plan, pipe, tick);
                if (!written) return fail(std::move(written.error()));
                done = add_sat(done, *written);
                reported = std::min(done, plan.total);
                if (progress) progress(reported, plan.total);
                pos = d.file_offset + d.file_size;
            }
        }
        // A cancel during the last entry counts as well: the files are not finished yet.
        if (cancel.load(std::memory_order_relaxed)) {
            cancelled = true;
            return fail("cancelled");
        }
        return {};
    }();
    // A failure in a later stage came first: it concerns bytes decoded earlier.
    if (auto later = pipe.finish()) return fail(std::move(*later));
    if (!decoded)
        return fail(cancelled ? std::move(decoded.error()) : in_installer(*this, std::move(decoded.error())));

    // Files without parts.
    const auto scratch = std::make_unique_for_overwrite<std::uint8_t[]>(MIN_BLOCK);
    for (std::size_t i = 0; i < outs.size(); ++i) {
        if (outs[i].done) continue;
        if (auto ok = finish_output(*this, outs[i], *plan.chosen[i], {scratch.get(), MIN_BLOCK}); !ok)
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
        // A symbolic link by the marker's name is replaced, never followed: the file it names may lie
        // anywhere.
        struct stat st {};
        if (::lstat(marker.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && ::unlink(marker.c_str()) != 0)
            return fail(writing(marker, os_error(errno)));
        const int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0) return fail(writing(marker, os_error(errno)));
        ::close(fd);
    }
    auto done = inst->extract(target, is_game_file, progress, cancel);
    if (!done) return fail(std::move(done.error()));
    if (!fs::remove(marker, ec) || ec)
        return fail(
            (ec ? Error::io(ec) : os_error(ENOENT)).context(fmt::format("removing {}", marker.string())));
    return *done;
}

}  // namespace qx::install

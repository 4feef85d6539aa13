/*
 * Decodes palette images from a data file and its index tables. The GfxFile constructor does the
 * cross-table work once: it turns table entries into ranges, gives images to jobs and finds where
 * each image's data end. Later calls look these results up: header finds and parses an image
 * header, palette_base picks the colours through the image's job, and rgba_player joins both into
 * RGBA. The jobs hold spans into directions_, so that vector must not be reallocated under them,
 * and a copied object needs its spans rebuilt.
 */
#include "qx/formats/gfx.hpp"

#include <algorithm>
#include <numeric>

namespace qx::formats {

namespace {

constexpr std::size_t NONE = static_cast<std::size_t>(-1);

// Turns a byte position in a table file into an entry number, at four bytes an entry: HEADER + 12
// is entry 3. A value that falls inside the header points to no entry.
std::size_t start_of(std::uint32_t v) {
    return v >= IndexFile::HEADER ? (v - IndexFile::HEADER) / 4 : NONE;
}

// Smallest index >= x not yet taken; lets every image and direction be visited once however the ranges
// of a damaged set overlap.
class NextFree {
  public:
    // The extra slot n is never taken, so a search with nothing left ends there instead of running
    // off the vector.
    explicit NextFree(std::size_t n) : next_(n + 1) { std::iota(next_.begin(), next_.end(), std::size_t{0}); }
    std::size_t find(std::size_t x) {
        std::size_t root = x;
        while (next_[root] != root)
            root = next_[root];
        // Points every slot passed on the way straight at the result, which keeps later searches
        // short. After 1 and 2 are taken, find(1) walks 1, 2, 3 and leaves 1 linked directly to 3.
        while (next_[x] != root)
            x = std::exchange(next_[x], root);
        return root;
    }
    // x must be below n: taking the end slot would link it to a place outside the vector.
    void take(std::size_t x) { next_[x] = x + 1; }

  private:
    std::vector<std::size_t> next_;
};

// How many pixels an image has. Raw data hold one pixel a byte and must hold them all. Run-length data that
// end early leave a transparent tail, so their size is bounded only by the header itself: at most
// 860 x 65535 pixels in the long form and 255 x 255 in the short one.
Result<std::size_t> pixel_budget(const ImageHeader& h, std::size_t end) {
    const std::size_t count = std::size_t{h.width} * h.height;
    if (count == 0 || !h.raw()) return count;
    // Data that start past the end count as none. The error names the first missing byte: 100
    // pixels at offset 100 with an end of 150 report offset 150.
    const std::size_t avail = end > h.data ? end - h.data : 0;
    if (avail < count) return fail(Error::eof(h.data + avail, 1, end));
    return count;
}

// Walks the pixel data of an image: `color(v)` per coloured pixel, `run(kind, n)` per transparent or shadow
// run.
template <class ColorFn, class RunFn>
void walk_pixels(Bytes gfx, const ImageHeader& h, std::size_t end, std::size_t count, ColorFn&& color,
                 RunFn&& run) {
    const std::uint8_t* src = gfx.data();
    std::size_t pos = h.data;
    // No bounds check is made here: pixel_budget has already refused raw data shorter than count,
    // so it must run first.
    if (h.raw()) {
        for (std::size_t i = 0; i < count; ++i)
            color(src[pos + i]);
        return;
    }
    std::size_t done = 0;
    while (done < count && pos < end) {
        const std::uint8_t c = src[pos++];
        // Values from 2 up are one coloured pixel. 0 and 1 start a transparent or shadow run, and
        // the next byte is its length. For 6 pixels, the bytes 5 0 3 1 1 give one colour, three
        // transparent, one shadow, and a transparent tail of one.
        if (c >= 2) {
            color(c);
            ++done;
            continue;
        }
        std::size_t n = pos < end ? src[pos++] : 0;
        // Callers size their output for count pixels, so a run that claims more must be cut here
        // or it would write past the buffer.
        n = std::min(n, count - done);
        run(c == 0 ? Pixel::Kind::Transparent : Pixel::Kind::Shadow, n);
        done += n;
    }
    if (done < count) run(Pixel::Kind::Transparent, count - done);
}

}  // namespace

Result<IndexFile> IndexFile::parse(Bytes bytes) {
    // The reported offset is that of the first incomplete word: 10 bytes give 8.
    if (bytes.size() < HEADER) return fail(Error::eof(bytes.size() / 4 * 4, 4, bytes.size()));
    IndexFile out;
    Reader r(bytes);
    for (auto& w : out.header)
        w = *r.u32();
    out.entries.reserve(r.remaining() / 4);
    // One to three stray bytes at the end are ignored.
    while (r.remaining() >= 4)
        out.entries.push_back(*r.u32());
    return out;
}

Result<ImageHeader> ImageHeader::parse(Bytes gfx, std::size_t pos) {
    ImageHeader h;
    h.offset = static_cast<std::uint32_t>(pos);
    auto first = u16_at(gfx, pos);
    if (!first) return fail(first.error());
    // A first word too large to be a long-form width marks the short form, which packs both sides
    // into it, width in the low byte: 0x2010 is 16 wide and 32 high. The pixel data then follow
    // after 8 bytes instead of 12.
    if (*first > LONG_FORM_MAX_WIDTH) {
        h.short_form = true;
        h.width = *first & 0xFF;
        h.height = *first >> 8;
        auto left = u8_at(gfx, pos + 2);
        if (!left) return fail(left.error());
        auto top = u8_at(gfx, pos + 3);
        if (!top) return fail(top.error());
        auto ra = u16_at(gfx, pos + 4);
        if (!ra) return fail(ra.error());
        auto rb = u16_at(gfx, pos + 6);
        if (!rb) return fail(rb.error());
        h.left = *left;
        h.top = *top;
        h.reserved_a = *ra;
        h.reserved_b = *rb;
        h.data = pos + 8;
        return h;
    }
    h.width = *first;
    auto height = u16_at(gfx, pos + 2);
    if (!height) return fail(height.error());
    auto left = u16_at(gfx, pos + 4);
    if (!left) return fail(left.error());
    auto top = u16_at(gfx, pos + 6);
    if (!top) return fail(top.error());
    auto enc = u8_at(gfx, pos + 8);
    if (!enc) return fail(enc.error());
    auto ra = u8_at(gfx, pos + 9);
    if (!ra) return fail(ra.error());
    auto rb = u16_at(gfx, pos + 10);
    if (!rb) return fail(rb.error());
    h.height = *height;
    // Long-form offsets are signed, so 0xFFFE means -2; the short form's single bytes are taken as
    // unsigned.
    h.left = static_cast<std::int16_t>(*left);
    h.top = static_cast<std::int16_t>(*top);
    h.encoding = *enc;
    h.reserved_a = *ra;
    h.reserved_b = *rb;
    h.data = pos + 12;
    return h;
}

// Gives each entry the half-open range from its start to the nearest later start that is not
// smaller, or to total. Starts 0, 5, 3 with total 10 give 0..5, 5..10 and 3..10. An entry without
// a start gets no range and does not end the one before it.
std::vector<std::optional<SlotRange>> slot_ranges(std::span<const std::uint32_t> entries, std::size_t total) {
    std::vector<std::optional<SlotRange>> out(entries.size());
    // Right to left with a stack of later starts: what stays on top after dropping the smaller starts is the
    // nearest later start that is not below this one.
    std::vector<std::size_t> later;
    for (std::size_t i = entries.size(); i-- > 0;) {
        const std::size_t s = start_of(entries[i]);
        if (s == NONE) continue;
        // Dropping smaller starts loses nothing: for entries further left, s is both nearer and
        // larger. Equal starts stay, so the earlier of two equal entries gets an empty range.
        while (!later.empty() && later.back() < s)
            later.pop_back();
        // The max keeps a start beyond total from producing a range that ends before it begins.
        out[i] = SlotRange{s, later.empty() ? std::max(s, total) : later.back()};
        later.push_back(s);
    }
    return out;
}

// Returns exactly width times height pixels on success, since walk_pixels cuts long runs and fills
// a missing tail.
Result<std::vector<Pixel>> decode_pixels(Bytes gfx, const ImageHeader& header, std::size_t data_end) {
    const std::size_t end = std::min(gfx.size(), data_end);
    auto count = pixel_budget(header, end);
    if (!count) return fail(count.error());
    std::vector<Pixel> out;
    out.reserve(*count);
    walk_pixels(
        gfx, header, end, *count, [&](std::uint8_t v) { out.push_back(Pixel::color(v)); },
        [&](Pixel::Kind kind, std::size_t n) {
            out.insert(out.end(), n, Pixel{kind, 0});
        });
    return out;
}

GfxFile::GfxFile(std::vector<std::uint8_t> data, IndexFile images, Palette palette, IndexFile palette_index,
                 std::optional<JobPair> jobs)
    : data_(std::move(data)),
      images_(std::move(images)),
      palette_(std::move(palette.colors)),
      palette_index_(std::move(palette_index)) {
    const std::size_t n = images_.entries.size();
    job_of_image_.assign(n, std::nullopt);

    if (jobs) {
        const auto& job_entries = jobs->first.entries;
        const auto& dir_entries = jobs->second.entries;
        const std::size_t dirs = dir_entries.size();
        const auto dir_ranges = slot_ranges(dir_entries, n);
        const auto job_ranges = slot_ranges(job_entries, dirs);

        // Directions are kept once; a job's directions are the ones whose numbers fall in its range, which
        // form one run of this list. Ranges past the image table (damaged sets) are cut at its end.
        std::vector<std::size_t> first_at(dirs + 1);
        // first_at[d] is the list position of the first kept direction numbered d or higher. If
        // direction 1 of three has no range, the table is 0, 1, 1, 2, and a job covering
        // directions 1 and 2 gets the single list entry at position 1.
        for (std::size_t d = 0; d < dirs; ++d) {
            first_at[d] = directions_.size();
            if (const auto& r = dir_ranges[d]) {
                directions_.push_back(
                    {SlotRange{std::min(r->start, n), std::min(r->end, n)}, static_cast<std::uint32_t>(d)});
            }
        }
        first_at[dirs] = directions_.size();

        NextFree free_dir(directions_.size());
        NextFree free_image(n);
        jobs_.reserve(job_entries.size());
        for (std::size_t j = 0; j < job_entries.size(); ++j) {
            const auto& r = job_ranges[j];
            if (!r) {
                jobs_.push_back(Job{});
                continue;
            }
            const std::size_t a = first_at[std::min(r->start, dirs)];
            const std::size_t b = first_at[std::min(r->end, dirs)];
            // Spans are taken only now that directions_ is complete; a later push_back could move
            // its storage and leave them dangling.
            jobs_.push_back(Job{std::span<const Direction>(directions_).subspan(a, b - a)});
            // The first job to cover an image keeps it; a direction seen by an earlier job has nothing left.
            for (std::size_t k = free_dir.find(a); k < b; k = free_dir.find(k)) {
                free_dir.take(k);
                const SlotRange imgs = directions_[k].images;
                // find returns n when no image is left, and imgs.end is at most n, so the loop
                // stops there. If an earlier job took images 0..4, a later direction covering 3..7
                // gets 5, 6 and 7.
                for (std::size_t i = free_image.find(imgs.start); i < imgs.end; i = free_image.find(i)) {
                    job_of_image_[i] = static_cast<std::uint32_t>(j);
                    free_image.take(i);
                }
            }
        }
    }

    // An image's data end at the next larger start, wherever that stands in the table. Entries
    // 100, 300, 100 get ends 300, the file size, and 300: upper_bound skips equal starts, so
    // images that share data share an end too.
    std::vector<std::size_t> starts;
    starts.reserve(n);
    for (std::uint32_t v : images_.entries)
        if (v != 0) starts.push_back(v);
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    ends_.reserve(n);
    for (std::uint32_t v : images_.entries) {
        auto it = std::upper_bound(starts.begin(), starts.end(), std::size_t{v});
        ends_.push_back(it == starts.end() ? data_.size() : *it);
    }
}

// jobs_ is not copied with the rest, because its spans would still point into the other object's
// directions_.
GfxFile::GfxFile(const GfxFile& other)
    : data_(other.data_),
      images_(other.images_),
      palette_(other.palette_),
      palette_index_(other.palette_index_),
      directions_(other.directions_),
      job_of_image_(other.job_of_image_),
      ends_(other.ends_) {
    rebase_jobs(other);
}

// The copy is built aside first, so a failed allocation leaves this object as it was.
GfxFile& GfxFile::operator=(const GfxFile& other) {
    if (this != &other) {
        GfxFile copy(other);
        *this = std::move(copy);
    }
    return *this;
}

// directions_ must already hold a copy of from's list, as only the positions are carried over.
// from must be a different object, since jobs_ is cleared before from.jobs_ is read.
void GfxFile::rebase_jobs(const GfxFile& from) {
    jobs_.clear();
    jobs_.reserve(from.jobs_.size());
    for (const Job& job : from.jobs_) {
        if (job.directions.empty()) {
            jobs_.push_back(Job{});
            continue;
        }
        const auto at = static_cast<std::size_t>(job.directions.data() - from.directions_.data());
        jobs_.push_back(Job{std::span<const Direction>(directions_).subspan(at, job.directions.size())});
    }
}

Result<ImageHeader> GfxFile::header(std::size_t image) const {
    if (image >= images_.entries.size()) return fail(Error::invalid("frame out of range"));
    const std::uint32_t p = images_.entries[image];
    if (p < IndexFile::HEADER) return fail(Error::invalid(fmt::format("frame {} has no data", image)));
    return ImageHeader::parse(data_, p);
}

// The palette slot is the image's job number when there are jobs, otherwise the image number; an
// image that no job covers uses slot 0. The entry is a byte position at two bytes a colour, so
// HEADER + 512 gives colour 256. A missing or too small entry gives 0.
std::size_t GfxFile::palette_base(std::size_t image) const {
    std::size_t slot = image;
    if (!jobs_.empty()) slot = image < job_of_image_.size() ? job_of_image_[image].value_or(0) : 0;
    if (slot >= palette_index_.entries.size()) return 0;
    const std::uint32_t v = palette_index_.entries[slot];
    return v < IndexFile::HEADER ? 0 : (v - IndexFile::HEADER) / 2;
}

Result<RgbaImage> GfxFile::rgba_player(std::size_t image, std::optional<PlayerTint> player) const {
    auto h = header(image);
    if (!h) return fail(h.error());
    // header has already checked the image number, and ends_ has one element per index entry, so
    // this lookup is in range.
    const std::size_t end = std::min(data_.size(), ends_[image]);
    auto count = pixel_budget(*h, end);
    if (!count) return fail(count.error());

    // Every colour an index can take for this image, worked out once instead of per pixel.
    constexpr Rgba MAGENTA{255, 0, 255, 255};
    const std::size_t base = palette_base(image);
    std::array<Rgba, 256> lut;
    for (std::size_t v = 0; v < 256; ++v) {
        const std::size_t at = base + v;
        lut[v] = at < palette_.size() ? palette_[at] : MAGENTA;
    }
    if (player) {
        // These 32 indexes are shades of the player's colour, replacing the palette's. 0xDF is the
        // full colour and each step down takes 8 off every channel, stopping at zero: a red of 200
        // becomes 192 at 0xDE and 0 at 0xC0.
        for (int v = 0xC0; v <= 0xDF; ++v) {
            const int k = (0xDF - v) * 8;
            const auto shade = [k](std::uint8_t c) { return static_cast<std::uint8_t>(std::max(0, c - k)); };
            lut[static_cast<std::size_t>(v)] = {shade(player->red), shade(player->green), shade(player->blue),
                                                255};
        }
        // The last 32 indexes come from a row of 32 colours per player slot, starting 256 colours
        // after the base: slot 2 maps 0xE0 to base + 320. Where the palette is too short, the
        // colour set earlier stays.
        for (std::size_t v = 0xE0; v <= 0xFF; ++v) {
            const std::size_t at = base + 256 + 32 * std::size_t{player->slot} + (v - 0xE0);
            if (at < palette_.size()) lut[v] = palette_[at];
        }
    }

    // walk_pixels reports count pixels in total, so dst moves through this buffer exactly once and
    // needs no check of its own.
    RgbaImage out{*h, std::vector<std::uint8_t>(*count * 4, 0)};
    std::uint8_t* dst = out.rgba.data();
    walk_pixels(
        data_, *h, end, *count,
        [&](std::uint8_t v) {
            std::copy_n(lut[v].data(), 4, dst);
            dst += 4;
        },
        [&](Pixel::Kind kind, std::size_t n) {
            // Transparent pixels are already zero; shadow is black at half opacity.
            if (kind == Pixel::Kind::Shadow)
                for (std::size_t i = 0; i < n; ++i)
                    dst[4 * i + 3] = 128;
            dst += 4 * n;
        });
    return out;
}

}  // namespace qx::formats

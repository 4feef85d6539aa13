/*
 * Builds a small TrueType font in memory from a list of glyphs, so that tests need no font file.
 * truetype_font first turns the outlines into glyph data and offsets while collecting the largest
 * values and the common box, then fills the other tables from those results, and last writes the
 * directory, the padded tables and the checksum adjustment. A glyph's position in the description
 * is its glyph id, and the character map, offsets and metrics all rely on that same order.
 */
#include "qx/testkit/font_writer.hpp"

#include <algorithm>
#include <bit>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>

namespace qx::testkit {

namespace {

// TrueType is big-endian.
void be16(ByteVec& out, std::uint32_t v) {
    // Bits above the lower 16 are dropped without an error, so callers must keep their values in
    // range.
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}
void be32(ByteVec& out, std::uint32_t v) {
    be16(out, v >> 16);
    be16(out, v & 0xFFFF);
}
void s16(ByteVec& out, std::int32_t v) {
    // The mask keeps the two's complement form: -1 is written as FF FF.
    be16(out, static_cast<std::uint32_t>(v) & 0xFFFF);
}

std::uint32_t checksum(const ByteVec& table) {
    std::uint32_t sum = 0;
    // Adds the table up as big-endian 32-bit words, wrapping on overflow, with missing bytes of
    // the last word taken as zero. The five bytes 00 00 00 01 02 give 1 + 0x02000000 = 0x02000001.
    // The sum is therefore the same before and after the table is padded.
    for (std::size_t i = 0; i < table.size(); i += 4) {
        std::uint32_t word = 0;
        for (std::size_t k = 0; k < 4; ++k)
            word = (word << 8) | (i + k < table.size() ? table[i + k] : 0u);
        sum += word;
    }
    return sum;
}

// searchRange, entrySelector and rangeShift of a binary-searchable table of `count` items of `size` bytes.
void search_fields(ByteVec& out, std::uint32_t count, std::uint32_t size) {
    // power is the largest power of two not above count. For 10 records of 16 bytes it is 8, so
    // the fields are 128, 3 and 160 - 128 = 32.
    const std::uint32_t power = count == 0 ? 1 : std::bit_floor(count);
    be16(out, power * size);
    be16(out, static_cast<std::uint32_t>(std::countr_zero(power)));
    be16(out, count * size - power * size);
}

struct Bounds {
    std::int16_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

Bounds bounds_of(const FontGlyph& g) {
    Bounds b;
    bool first = true;
    for (const auto& contour : g.contours) {
        for (const FontPoint& p : contour) {
            // The box starts from the first point and not from zero, or an outline lying wholly
            // right of the origin would get a left edge of 0. A glyph without points keeps the
            // zero box.
            if (first) {
                b = {p[0], p[1], p[0], p[1]};
                first = false;
            }
            b.x0 = std::min(b.x0, p[0]);
            b.y0 = std::min(b.y0, p[1]);
            b.x1 = std::max(b.x1, p[0]);
            b.y1 = std::max(b.y1, p[1]);
        }
    }
    return b;
}

// A simple glyph of on-curve points with 16-bit coordinate deltas; padded to an even length.
ByteVec glyph_data(const FontGlyph& g) {
    ByteVec out;
    // No bytes at all for a glyph without contours: its offset then equals the next one, which is
    // how the format marks an empty glyph such as a space.
    if (g.contours.empty()) return out;
    const Bounds b = bounds_of(g);
    s16(out, static_cast<std::int32_t>(g.contours.size()));
    for (const std::int16_t v : {b.x0, b.y0, b.x1, b.y1})
        s16(out, v);
    std::size_t points = 0;
    for (const auto& contour : g.contours) {
        points += contour.size();
        // Holds the index of the contour's last point, counted through the whole glyph: two boxes
        // of four points give 3 and 7.
        be16(out, static_cast<std::uint32_t>(points - 1));
    }
    be16(out, 0);  // no instructions
    for (std::size_t i = 0; i < points; ++i)
        out.push_back(0x01);  // on curve, x and y as 16-bit deltas
    // The format wants the x deltas of all points before the y deltas. last restarts at 0 for each
    // axis but runs on from one contour to the next. The box (0,0) (0,700) (500,700) (500,0) gives
    // x deltas 0, 0, 500, 0 and y deltas 0, 700, 0, -700.
    for (const std::size_t axis : {std::size_t{0}, std::size_t{1}}) {
        std::int32_t last = 0;
        for (const auto& contour : g.contours) {
            for (const FontPoint& p : contour) {
                s16(out, p[axis] - last);
                last = p[axis];
            }
        }
    }
    // The short offsets count in units of two bytes, so the next glyph has to start at an even
    // position.
    if (out.size() % 2) out.push_back(0);
    return out;
}

ByteVec cmap_table(const FontDesc& desc) {
    // The map sorts by character, as the segments must be in ascending order for a binary search.
    std::map<std::uint32_t, std::uint32_t> codes;  // character to glyph id
    for (std::size_t i = 0; i < desc.glyphs.size(); ++i) {
        const char32_t c = desc.glyphs[i].code;
        // A code of 0 means the glyph has no character and can be reached by its id alone.
        if (c == 0) continue;
        // 0xFFFF itself is refused as well, since the closing segment uses it.
        if (c >= 0xFFFF) throw std::invalid_argument("truetype_font: format 4 maps the BMP only");
        // emplace keeps the first entry, so when two glyphs name the same character the earlier
        // one is mapped.
        codes.emplace(c, static_cast<std::uint32_t>(i));
    }
    // One segment per character, then the closing 0xFFFF segment.
    const auto segments = static_cast<std::uint32_t>(codes.size() + 1);
    ByteVec sub;
    be16(sub, 4);
    be16(sub, 0);  // length, set below
    be16(sub, 0);  // language
    be16(sub, segments * 2);
    search_fields(sub, segments, 2);
    for (const auto& [code, glyph] : codes)
        be16(sub, code);
    be16(sub, 0xFFFF);
    be16(sub, 0);  // reserved pad
    for (const auto& [code, glyph] : codes)
        be16(sub, code);
    be16(sub, 0xFFFF);
    // A reader adds this delta to the character modulo 65536. Glyph 3 for character 0x41 stores 3
    // - 65 as 0xFFC2, and 0x41 + 0xFFC2 wraps to 3.
    for (const auto& [code, glyph] : codes)
        be16(sub, (glyph - code) & 0xFFFF);
    // The closing segment's delta: 0xFFFF + 1 wraps to 0, the missing glyph.
    be16(sub, 1);
    for (std::uint32_t i = 0; i < segments; ++i)
        be16(sub, 0);  // idRangeOffset
    // The length is known only now. It comes to 16 + 8 bytes per segment, so two characters, with
    // three segments, give 40.
    sub[2] = static_cast<std::uint8_t>(sub.size() >> 8);
    sub[3] = static_cast<std::uint8_t>(sub.size());

    ByteVec out;
    be16(out, 0);
    be16(out, 1);
    be16(out, 3);  // Windows
    be16(out, 1);  // Unicode BMP
    // The subtable follows 4 header bytes and one 8-byte record.
    be32(out, 12);
    out.insert(out.end(), sub.begin(), sub.end());
    return out;
}

ByteVec name_table() {
    // One Windows record: the family name "Test".
    const std::u16string family = u"Test";
    ByteVec out;
    be16(out, 0);
    be16(out, 1);
    // The string starts after the 6-byte header and the single 12-byte record.
    be16(out, 6 + 12);
    be16(out, 3);
    be16(out, 1);
    be16(out, 0x409);
    be16(out, 1);
    // Lengths count bytes, not characters: "Test" takes 8 in UTF-16.
    be16(out, static_cast<std::uint32_t>(family.size() * 2));
    be16(out, 0);
    for (const char16_t c : family)
        be16(out, c);
    return out;
}

}  // namespace

std::vector<FontPoint> font_box(std::int16_t x0, std::int16_t y0, std::int16_t x1, std::int16_t y1) {
    // With x0 < x1 and y0 < y1 the corners run clockwise, the TrueType direction for a filled
    // outline. Swapping one pair of coordinates reverses it, as a hole needs.
    return {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}};
}

ByteVec truetype_font(const FontDesc& desc) {
    if (desc.glyphs.empty()) throw std::invalid_argument("truetype_font: no glyphs");
    const auto count = static_cast<std::uint32_t>(desc.glyphs.size());

    ByteVec glyf, loca;
    std::uint16_t max_advance = 0;
    std::size_t max_points = 0, max_contours = 0;
    Bounds all;
    for (const FontGlyph& g : desc.glyphs) {
        // Written before the glyph's data is appended, so it is the glyph's start, halved for the
        // short format. A single box takes 34 bytes, which puts the next entry at 17. The extra
        // entry after the loop marks the end of the last glyph.
        be16(loca, static_cast<std::uint32_t>(glyf.size() / 2));
        const ByteVec data = glyph_data(g);
        glyf.insert(glyf.end(), data.begin(), data.end());
        max_advance = std::max(max_advance, g.advance);
        std::size_t points = 0;
        for (const auto& c : g.contours)
            points += c.size();
        max_points = std::max(max_points, points);
        max_contours = std::max(max_contours, g.contours.size());
        const Bounds b = bounds_of(g);
        all = {std::min(all.x0, b.x0), std::min(all.y0, b.y0), std::max(all.x1, b.x1),
               std::max(all.y1, b.y1)};
    }
    be16(loca, static_cast<std::uint32_t>(glyf.size() / 2));
    // Offsets only grow, so checking the last one covers those already written.
    if (glyf.size() / 2 > 0xFFFF) throw std::invalid_argument("truetype_font: too much glyph data");

    // The map keeps the tags in the byte order the directory needs, with "OS/2" before "cmap". Its
    // references stay valid as further tables are inserted, so head and the others can be held by
    // reference.
    std::map<std::string, ByteVec> tables;
    ByteVec& head = tables["head"];
    be32(head, 0x00010000);
    be32(head, 0x00010000);  // font revision
    be32(head, 0);           // checksum adjustment, set below
    be32(head, 0x5F0F3CF5);
    be16(head, 0x000B);  // baseline at y 0, left sidebearing at x 0, integer scaling
    be16(head, desc.units_per_em);
    for (int i = 0; i < 4; ++i)
        be32(head, 0);  // created, modified
    for (const std::int16_t v : {all.x0, all.y0, all.x1, all.y1})
        s16(head, v);
    be16(head, 0);  // mac style
    be16(head, 8);  // smallest readable size
    s16(head, 2);
    s16(head, 0);  // short loca offsets
    s16(head, 0);

    ByteVec& hhea = tables["hhea"];
    be32(hhea, 0x00010000);
    s16(hhea, desc.ascender);
    s16(hhea, desc.descender);
    s16(hhea, 0);
    be16(hhea, max_advance);
    s16(hhea, all.x0);
    s16(hhea, 0);
    s16(hhea, all.x1);
    s16(hhea, 1);  // upright caret
    s16(hhea, 0);
    s16(hhea, 0);
    for (int i = 0; i < 5; ++i)
        s16(hhea, 0);  // reserved, metric data format
    // One full metric per glyph, matching the loop that fills hmtx.
    be16(hhea, count);

    ByteVec& maxp = tables["maxp"];
    be32(maxp, 0x00010000);
    be16(maxp, count);
    be16(maxp, static_cast<std::uint32_t>(max_points));
    be16(maxp, static_cast<std::uint32_t>(max_contours));
    be16(maxp, 0);
    be16(maxp, 0);
    be16(maxp, 2);  // zones
    for (int i = 0; i < 8; ++i)
        be16(maxp, 0);

    ByteVec& os2 = tables["OS/2"];
    // Version 1 is the one that ends with the two code page words written below.
    be16(os2, 1);
    s16(os2, max_advance / 2);
    be16(os2, 400);
    be16(os2, 5);
    be16(os2, 0);
    for (int i = 0; i < 10; ++i)
        s16(os2, 0);                 // sub- and superscript, strikeout
    s16(os2, 0);                     // family class
    os2.resize(os2.size() + 10, 0);  // PANOSE
    for (int i = 0; i < 4; ++i)
        be32(os2, 0);  // Unicode ranges
    os2.insert(os2.end(), {'q', 'x', ' ', ' '});
    be16(os2, 0x40);  // regular
    be16(os2, 0x20);
    be16(os2, 0xFFFF);
    s16(os2, desc.ascender);
    s16(os2, desc.descender);
    s16(os2, 0);
    be16(os2, static_cast<std::uint32_t>(std::max<std::int32_t>(all.y1, 0)));
    // The descent is stored as a positive distance below the baseline: a lowest y of -200 gives
    // 200.
    be16(os2, static_cast<std::uint32_t>(std::max<std::int32_t>(-all.y0, 0)));
    be32(os2, 1);  // code pages
    be32(os2, 0);

    tables["cmap"] = cmap_table(desc);
    ByteVec& hmtx = tables["hmtx"];
    for (const FontGlyph& g : desc.glyphs) {
        be16(hmtx, g.advance);
        // The left side bearing equals the outline's own left edge, which agrees with the flag in
        // head that puts it at x 0.
        s16(hmtx, bounds_of(g).x0);
    }
    tables["loca"] = std::move(loca);
    tables["glyf"] = std::move(glyf);
    tables["name"] = name_table();
    ByteVec& post = tables["post"];
    be32(post, 0x00030000);  // no glyph names
    for (int i = 0; i < 7; ++i)
        be32(post, 0);

    if (!desc.kerning.empty()) {
        auto pairs = desc.kerning;
        // Readers may search the pairs by left and right glyph as one 32-bit key, so they must be
        // in that order: the pair 3, 5 sorts as 0x00030005. The sort works on a copy because desc
        // is const.
        std::ranges::sort(pairs, {}, [](const FontKerning& k) { return (k.left << 16) | k.right; });
        ByteVec& kern = tables["kern"];
        be16(kern, 0);
        be16(kern, 1);
        be16(kern, 0);
        // 14 bytes of subtable header and 6 per pair, so two pairs give 26.
        be16(kern, static_cast<std::uint32_t>(14 + 6 * pairs.size()));
        be16(kern, 0x0001);  // horizontal, format 0
        be16(kern, static_cast<std::uint32_t>(pairs.size()));
        search_fields(kern, static_cast<std::uint32_t>(pairs.size()), 6);
        for (const FontKerning& k : pairs) {
            be16(kern, k.left);
            be16(kern, k.right);
            s16(kern, k.value);
        }
    }

    // Offset table, then the table records in tag order, then the tables on 4-byte boundaries.
    const auto n = static_cast<std::uint32_t>(tables.size());
    ByteVec out;
    be32(out, 0x00010000);
    be16(out, n);
    search_fields(out, n, 16);
    // The tables begin after the 12-byte header and 16 bytes per record, at 172 for ten tables.
    std::size_t offset = 12 + 16 * std::size_t{n};
    std::size_t head_at = 0;
    for (const auto& [tag, table] : tables) {
        out.insert(out.end(), tag.begin(), tag.end());
        be32(out, checksum(table));
        be32(out, static_cast<std::uint32_t>(offset));
        be32(out, static_cast<std::uint32_t>(table.size()));
        if (tag == "head") head_at = offset;
        // The record keeps the true length while the offset moves on by the padded one: head has
        // 54 bytes and takes up 56. The second loop must walk the same map and pad alike, or the
        // offsets would miss their tables.
        offset += (table.size() + 3) / 4 * 4;
    }
    for (const auto& [tag, table] : tables) {
        out.insert(out.end(), table.begin(), table.end());
        out.resize((out.size() + 3) / 4 * 4, 0);
    }
    // Computed while the field in head is still zero, so that storing it brings the sum of the
    // whole file to 0xB1B0AFBA. The checksum of head in the directory also stays the one taken
    // with a zero field.
    const std::uint32_t adjustment = 0xB1B0AFBA - checksum(out);
    for (std::size_t i = 0; i < 4; ++i)
        out[head_at + 8 + i] = static_cast<std::uint8_t>(adjustment >> (24 - 8 * i));
    return out;
}

}  // namespace qx::testkit

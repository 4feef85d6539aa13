/*
 * Reads a GUISet file into screens and their elements. GuiSet::parse checks the version and size,
 * collects the table of screen offsets, and hands each offset to screen_at together with the place
 * where that screen must end. screen_at reads the fixed header and then calls element once per
 * entry on a single reader, which moves on only after a complete element. The first error anywhere
 * ends the whole parse, so no partial set is returned.
 */
#include "qx/formats/gui.hpp"

#include "qx/formats/bytes.hpp"

#include <algorithm>

namespace qx::formats {

namespace {

// Here e is the screen's offset in the file and next is where it must end; k only serves the error
// message.
Result<Screen> screen_at(Bytes data, std::size_t k, std::uint32_t e, std::uint64_t next) {
    QX_READ(id, u32_at(data, e));
    QX_READ(top, u16_at(data, std::size_t{e} + 4));
    QX_READ(width, u16_at(data, std::size_t{e} + 6));
    QX_READ(height, u16_at(data, std::size_t{e} + 8));
    QX_READ(background, u16_at(data, std::size_t{e} + 10));
    QX_READ(count, u16_at(data, std::size_t{e} + 12));
    QX_READ(extra_b, u16_at(data, std::size_t{e} + 14));

    const std::uint64_t span = next - std::uint64_t{e};  // wraps when the next offset lies below this one
    // Header and elements must end exactly at next, so screens lie back to back in table order.
    // Comparing by addition in 64 bits means an offset below this one cannot pass through a
    // wrapped difference.
    if (next != std::uint64_t{e} + Screen::HEADER_SIZE + Element::SIZE * std::uint64_t{count})
        return fail(
            Error::invalid(fmt::format("GUISet screen {}: {} elements do not fill {}", k, count, span)));

    Screen s{id, top, width, height, background, extra_b, {}};
    // The span test does not tie a screen to the end of the file, so reserve only what the file can hold.
    Reader r = Reader::new_at(data, std::size_t{e} + Screen::HEADER_SIZE);
    s.elements.reserve(std::min<std::size_t>(count, r.remaining() / Element::SIZE));
    for (std::uint16_t i = 0; i < count; ++i) {
        QX_READ(el, element(r));
        s.elements.push_back(el);
    }
    return s;
}

}  // namespace

Result<Element> element(Reader& r) {
    Reader c = r;  // a failed element leaves the caller's reader where it was
    Element el;
    // The order of this list is the order in the file, so it must not be sorted or regrouped. An
    // element takes 36 bytes: 12 words here, then 4 single bytes, then two 32-bit values.
    for (std::uint16_t* f : {&el.x, &el.y, &el.width, &el.height, &el.image, &el.id, &el.extra_a,
                             &el.pressed_image, &el.extra_b, &el.extra_c, &el.picture, &el.text}) {
        QX_READ(v, c.u16());
        *f = v;
    }
    for (std::uint8_t* f : {&el.kind, &el.extra_d, &el.text_color, &el.extra_e}) {
        QX_READ(v, c.u8());
        *f = v;
    }
    QX_READ(extra_f, c.u32());
    QX_READ(align, c.u32());
    el.extra_f = extra_f;
    el.align = align;
    r = c;
    return el;
}

Result<GuiSet> GuiSet::parse(Bytes data) {
    const std::size_t len = data.size();
    QX_READ(version, u32_at(data, 0));
    if (version != 1) return fail(Error::invalid(fmt::format("GUISet version {}", version)));
    QX_READ(count, u32_at(data, 4));
    // Not used, but reading it makes a file that ends here fail.
    QX_READ(reserved, u32_at(data, 8));
    (void)reserved;
    QX_READ(size, u32_at(data, 12));
    if (size != len) return fail(Error::invalid(fmt::format("GUISet size {} != file size {}", size, len)));

    Reader r = Reader::new_at(data, 16);
    std::vector<std::uint32_t> offsets;
    // The count is unchecked, so the reservation is capped by what the file can hold: 100 bytes
    // leave room for (100 - 16) / 4 = 21 offsets, whatever the count says.
    offsets.reserve(std::min<std::size_t>(count, r.remaining() / 4));
    for (std::uint32_t k = 0; k < count; ++k) {
        QX_READ(offset, r.u32());
        offsets.push_back(offset);
    }

    GuiSet set;
    set.screens.reserve(offsets.size());
    for (std::size_t k = 0; k < offsets.size(); ++k) {
        // The last screen has no successor and must reach exactly to the end of the file.
        const std::uint64_t next =
            k + 1 < offsets.size() ? std::uint64_t{offsets[k + 1]} : std::uint64_t{len};
        auto s = screen_at(data, k, offsets[k], next);
        if (!s) return fail(std::move(s.error()));
        set.screens.push_back(std::move(*s));
    }
    return set;
}

}  // namespace qx::formats

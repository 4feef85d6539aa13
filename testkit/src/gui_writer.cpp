/*
 * Writes a GUI set as a 16-byte header, a table with one offset per screen, and the screens in
 * order, each a 16-byte record followed by its 36-byte elements.
 */
#include "qx/testkit/gui_writer.hpp"

#include "qx/testkit/pe_builder.hpp"

namespace qx::testkit {

ByteVec gui_element(const formats::Element& e) {
    LeWriter w;
    w.u16(e.x).u16(e.y).u16(e.width).u16(e.height).u16(e.image).u16(e.id).u16(e.extra_a).u16(e.pressed_image);
    w.u16(e.extra_b).u16(e.extra_c).u16(e.picture).u16(e.text);
    w.u8(e.kind).u8(e.extra_d).u8(e.text_color).u8(e.extra_e);
    w.u32(e.extra_f).u32(e.align);
    return w.take();
}

ByteVec gui_screen(const formats::Screen& s) {
    LeWriter w;
    w.u32(s.id).u16(s.top).u16(s.width).u16(s.height).u16(s.background);
    w.u16(static_cast<std::uint16_t>(s.elements.size())).u16(s.extra_b);
    for (const auto& e : s.elements)
        w.bytes(gui_element(e));
    return w.take();
}

ByteVec gui_set(const formats::GuiSet& set) {
    LeWriter w;
    w.u32(1).u32(static_cast<std::uint32_t>(set.screens.size())).u32(0).u32(0);
    const std::size_t table = w.size();
    w.zeros(4 * set.screens.size());
    for (std::size_t k = 0; k < set.screens.size(); ++k) {
        // Offsets count from the start of the output and are known only now, so the table was
        // reserved as zeros. With two screens it starts at 16 and the first screen at 24.
        w.set_u32(table + 4 * k, static_cast<std::uint32_t>(w.size()));
        w.bytes(gui_screen(set.screens[k]));
    }
    w.set_u32(GUI_SIZE, static_cast<std::uint32_t>(w.size()));
    return w.take();
}

}  // namespace qx::testkit

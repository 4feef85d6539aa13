#include "input.hpp"
#include "qx/render/text.hpp"

// HD-patch font bytes: parsed by FreeType, then measured and drawn with glyphs, kerning and a missing one.
QX_FUZZ_TARGET(in) {
    const auto font = qx::render::text::Font::parse({in.begin(), in.end()});
    if (!font) return;
    (void)font->measure("AV Wa\xc3\xa4\xe2\x82\xac", 18);
    (void)font->render("AV Wa\xc3\xa4\xe2\x82\xac", {255, 255, 255}, 18);
}

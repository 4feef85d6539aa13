#include "input.hpp"
#include "qx/formats/snd.hpp"

// Two files: the index file and the data file; every slot decoded.
QX_FUZZ_TARGET(in) {
    const auto p = qx::fuzz::parts(in, 2);
    auto index = qx::formats::IndexFile::parse(p[0]);
    if (!index) return;
    auto slots = qx::formats::snd::entries(p[1], *index);
    if (!slots) return;
    for (const auto& slot : *slots)
        (void)qx::formats::snd::decode_wav(p[1].subspan(slot.offset, slot.length));
    (void)qx::formats::snd::variant_table(p[1], 8);
}

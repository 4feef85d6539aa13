/*
 * Decodes one small region under the parsed header, then the whole picture.
 */
#include "qx/formats/dds.hpp"
#include "input.hpp"

QX_FUZZ_TARGET(in) {
    auto header = qx::formats::DdsHeader::parse(in);
    if (!header) return;
    (void)qx::formats::decode_region(in, *header, {1, 1, 5, 3});
    (void)qx::formats::decode(in);
}

/*
 * Parses the input as an archive, then builds each entry's full name and reads its data.
 */
#include "input.hpp"
#include "qx/formats/archive.hpp"

QX_FUZZ_TARGET(in) {
    auto archive = qx::formats::LibArchive::parse({in.begin(), in.end()});
    if (!archive) return;
    for (const auto& entry : archive->entries()) {
        (void)entry.full_name();
        (void)archive->read(entry);
    }
}

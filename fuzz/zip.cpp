/*
 * Parses the input as a ZIP archive and reads every entry it lists.
 */
#include "qx/formats/zip.hpp"
#include "input.hpp"

QX_FUZZ_TARGET(in) {
    auto zip = qx::formats::ZipArchive::parse({in.begin(), in.end()});
    if (!zip) return;
    for (const auto& entry : zip->entries())
        (void)zip->read(entry);
}

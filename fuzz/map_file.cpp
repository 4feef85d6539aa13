/*
 * Parses the input as a map under the test key, then reads every chunk and the typed sections,
 * each whatever the others returned.
 */
#include "input.hpp"
#include "qx/formats/map.hpp"
#include "qx/testkit/map_writer.hpp"

QX_FUZZ_TARGET(in) {
    auto map = qx::formats::MapFile::parse({in.begin(), in.end()}, qx::testkit::TEST_MAP_KEY);
    if (!map) return;
    for (const auto& chunk : map->chunks())
        (void)map->read(chunk);
    (void)map->general_info();
    (void)map->players();
    (void)map->veskers();
    (void)map->buildings();
    (void)map->stacks();
}

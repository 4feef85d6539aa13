#include "input.hpp"
#include "qx/formats/minimap.hpp"
#include "qx/formats/names.hpp"
#include "qx/formats/resource.hpp"

// The executable readers: name lists, tables, resources and the minimap tables.
QX_FUZZ_TARGET(in) {
    (void)qx::formats::ExeNames::parse(in);
    (void)qx::formats::names::text_key_table(in);
    (void)qx::formats::names::AddressMap::read(in);
    (void)qx::formats::minimap::vesker_classes(in);
    (void)qx::formats::minimap::ground_colors(in);
    if (auto resources = qx::formats::Resources::parse(in)) (void)resources->find(3, 1);
}

/*
 * Parses the input as start resources and looks up the medium items for races 0 to 4.
 */
#include "input.hpp"
#include "qx/data/startres.hpp"

QX_FUZZ_TARGET(in) {
    const auto resources = qx::data::startres::StartResources::parse(qx::fuzz::text(in));
    for (std::uint8_t race = 0; race < 5; ++race)
        (void)resources.items(qx::data::startres::Amount::Medium, race, std::nullopt);
}

/*
 * Parses the input as XML text and drops the result.
 */
#include "qx/data/xml.hpp"
#include "input.hpp"

QX_FUZZ_TARGET(in) {
    (void)qx::data::xml::parse(qx::fuzz::text(in));
}

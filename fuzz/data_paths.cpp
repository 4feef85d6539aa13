/*
 * Parses the input as data paths and turns them back into JSON.
 */
#include "input.hpp"
#include "qx/install/folders.hpp"

QX_FUZZ_TARGET(in) {
    (void)qx::install::DataPaths::parse(qx::fuzz::text(in)).to_json();
}

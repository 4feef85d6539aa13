#include "qx/data/cfg.hpp"
#include "input.hpp"
#include "qx/data/magic.hpp"

// The cfg reader, and the magic values read from its first section.
QX_FUZZ_TARGET(in) {
    const auto sections = qx::data::cfg::parse(qx::fuzz::text(in));
    (void)qx::data::Magic::new_(sections.empty() ? nullptr : &sections.front());
}

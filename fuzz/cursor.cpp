#include "qx/formats/cursor.hpp"
#include "input.hpp"

// The same bytes as a cursor file and as an executable with cursor group 1.
QX_FUZZ_TARGET(in) {
    (void)qx::formats::parse_cur(in);
    (void)qx::formats::pe_cursor(in, 1);
}

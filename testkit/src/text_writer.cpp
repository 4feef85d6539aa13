#include "qx/testkit/text_writer.hpp"

#include "qx/testkit/pe_builder.hpp"

namespace qx::testkit {

ByteVec text_table(std::uint32_t header, std::span<const std::string> entries) {
    LeWriter w;
    w.u32(header);
    for (const auto& e : entries)
        w.u32(static_cast<std::uint32_t>(e.size())).text(e);
    return w.take();
}

}  // namespace qx::testkit

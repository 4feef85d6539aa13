#pragma once

// One command's JSON inside a longer text (the LAN messages carry lists of them), on the caller's writer or
// reader; compiled with the other command codecs in codec_json.cpp.

namespace qx::codec::json {
class Writer;
class Reader;
}  // namespace qx::codec::json

namespace qx::sim {

struct Command;

void write_json(codec::json::Writer& w, const Command& command);
// False on a failure, which the reader holds.
bool read_json(codec::json::Reader& r, Command& command);

}  // namespace qx::sim

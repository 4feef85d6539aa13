#pragma once

// A save file as a peer would send it around a given packed state: the header of a small network game and a
// body of that state with no script. The received-save tests and the hostile-save measuring program
// (bench/hostile_save_main.cpp) wrap their states in it.

#include <cstdint>
#include <string>
#include <vector>

#include "qx/codec/msgpack.hpp"
#include "qx/net/savegame.hpp"

namespace qx::net::testing {

// `script`, when given, is the body's script part as MessagePack (nil when empty).
inline std::vector<std::uint8_t> received_save_file(const std::vector<std::uint8_t>& state,
                                                    const std::vector<std::uint8_t>& script = {}) {
    namespace sg = net::savegame;
    sg::Header header;
    header.engine = "0.1.1";
    header.name = "Netz";
    header.map = "Maps/Netz.map";
    header.map_name = "Netz";
    header.colors = {0};
    header.names = {"Anna"};
    const std::string head = sg::header_json(header);
    std::vector<std::uint8_t> out(sg::MAGIC.begin(), sg::MAGIC.end());
    for (int k = 0; k < 4; ++k)
        out.push_back(static_cast<std::uint8_t>(head.size() >> (8 * k)));
    out.insert(out.end(), head.begin(), head.end());
    codec::msgpack::Writer body(out);
    body.map_header(2);
    body.string("world");
    body.binary(state);
    body.string("script");
    if (script.empty())
        body.nil();
    else
        out.insert(out.end(), script.begin(), script.end());
    return out;
}

}  // namespace qx::net::testing

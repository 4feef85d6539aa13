#pragma once

// Helpers of the command forms' tests: hex input, the encoders and decoders of the command types, and the
// table of the 41 variants as their declarations must read.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "qx/codec/msgpack.hpp"
#include "qx/sim/save/codec.hpp"
#include "qx/sim/core/command_record.hpp"
#include "save/save_forms_support.hpp"

using CommandList = std::vector<std::pair<std::uint64_t, qx::sim::Command>>;

// Compiled once in the simulation's own sources; the reservation tests call them on a reader of their own.
namespace qx::codec::msgpack {
extern template bool read_value(Reader&, sim::Command&);
extern template bool read_value(Reader&, CommandList&);
}  // namespace qx::codec::msgpack

namespace cmd_forms {

using namespace qx::sim;
namespace mp = qx::codec::msgpack;
namespace cmd = qx::sim::command;
namespace ce = qx::sim::command_error;
using Bytes = std::vector<std::uint8_t>;
using Ok = command_result::Ok;
using Err = command_result::Err;

using save_forms::hex;
using save_forms::to_hex;

inline Bytes cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The types that hold commands go through the simulation's entry points; the small ones are read here.
inline Bytes enc(const Command& v, bool map) {
    return *to_msgpack(v, {.struct_map = map});
}
inline Bytes enc(const Outcome& v, bool map) {
    return *to_msgpack(v, {.struct_map = map});
}
inline Bytes enc(const CommandList& v, bool map) {
    return *to_msgpack(v, {.struct_map = map});
}
inline Bytes enc(const std::vector<Outcome>& v, bool map) {
    return *to_msgpack(v, {.struct_map = map});
}
template <class T>
inline Bytes enc(const T& v, bool map) {
    return *mp::to_bytes(v, {.struct_map = map});
}

template <class T>
mp::Result<T> dec(const Bytes& in, mp::ReaderOptions options = {}) {
    if constexpr (std::is_same_v<T, Command>) {
        return command_from_msgpack(in, options);
    } else if constexpr (std::is_same_v<T, Outcome>) {
        return outcome_from_msgpack(in, options);
    } else if constexpr (std::is_same_v<T, CommandList>) {
        return commands_from_msgpack(in, options);
    } else if constexpr (std::is_same_v<T, std::vector<Outcome>>) {
        return outcomes_from_msgpack(in, options);
    } else {
        return mp::from_bytes<T>(in, options);
    }
}

template <class T>
std::string error_of(const Bytes& in, mp::ReaderOptions options = {}) {
    auto r = dec<T>(in, options);
    return r ? std::string("(no error)") : r.error().to_string();
}

// The command wrapper: a map of one entry keyed by the variant name.
inline Bytes wrapper(std::string_view name) {
    return hex(std::string("81 '") + std::string(name));
}

inline const std::string PLACE = "81 'PlaceBuilding 83 'player 01 'kind 05 'pos 82 'x 64 'y cc c8";
inline const std::string HOLD_BODY = "82 'player 01 'veskers 91 07";

// Every variant's declaration, written and read through one table: the field table of its Part, the bin
// body of every length, the array bodies one short and one long, the empty map, the bodies of no body kind.
struct VariantRow {
    std::string_view name;
    std::string_view fields;  // "name type, ..." as the Parts list them
    // The first field that one byte of a bin cannot fill, and what it expects; fail_at == N: the bin reads.
    std::size_t fail_at;
    std::string_view from_byte;
};

inline const std::string_view SEQ = "a sequence";
inline const std::string_view BOOL = "a boolean";
inline const std::string_view POS = "struct Pos";
inline const std::string_view IDS = "list of u32";

inline constexpr std::size_t READS = 99;

inline const std::array<VariantRow, 41> VARIANTS = {{
    {"PlaceBuilding", "player u8, kind u8, pos Pos", 2, POS},
    {"SetSitePriority", "player u8, building u32, priority bool", 2, BOOL},
    {"Demolish", "player u8, building u32", READS, ""},
    {"SetStopped", "player u8, building u32, stopped bool", 2, BOOL},
    {"SetStored", "player u8, building u32, good u8, stored bool", 3, BOOL},
    {"SetWorkArea", "player u8, building u32, center Pos", 2, POS},
    {"SetTarget", "player u8, kind u8, change TrainChange", 2, "enum TrainChange"},
    {"Send", "player u8, veskers list of u32, to Pos, force bool", 1, SEQ},
    {"SendVehicles", "player u8, vehicles list of u32, to Pos, force bool", 1, SEQ},
    {"Waypoint", "player u8, veskers list of u32, vehicles list of u32, to Pos", 1, SEQ},
    {"Queue", "player u8, veskers list of u32, vehicles list of u32, to Pos", 1, SEQ},
    {"SaveGame", "player u8", READS, ""},
    {"Hold", "player u8, veskers list of u32", 1, SEQ},
    {"ConvertSpecialists", "player u8, veskers list of u32", 1, SEQ},
    {"CastSpell", "player u8, priest u32, spell u8, at Pos", 3, POS},
    {"Board", "player u8, units list of u32, ferry u32", 1, SEQ},
    {"AssignGroup", "player u8, group u8, veskers list of u32", 2, SEQ},
    {"UnloadFerry", "player u8, ferry u32", READS, ""},
    {"LoadVehicles", "player u8, vehicles list of u32", 1, SEQ},
    {"ConvertCart", "player u8, cart u32", READS, ""},
    {"FoundRudidiment", "player u8, cart u32", READS, ""},
    {"CancelFounding", "player u8, cart u32", READS, ""},
    {"SetGarrison", "player u8, building u32, full bool", 2, BOOL},
    {"ReleaseSoldier", "player u8, building u32, bowman bool", 2, BOOL},
    {"ReleasePlace", "player u8, building u32, coming bool", 2, BOOL},
    {"SetTransportOrder", "player u8, goods list of u8", 1, SEQ},
    {"SetDistribution", "player u8, good u8, weights list of (u8, u8)", 2, SEQ},
    {"SetTradeTarget", "player u8, building u32, target u32", READS, ""},
    {"ChangeTradeAmount", "player u8, building u32, good u8, change i8", READS, ""},
    {"CycleTradeStage", "player u8, building u32, good u8", READS, ""},
    {"SetTradePartner", "player u8, partner u8, on bool", 2, BOOL},
    {"ChangeVehicleOrder", "player u8, building u32, kind u8, change i8", READS, ""},
    {"CancelVehicle", "player u8, building u32", READS, ""},
    {"ChangeProductOrder", "player u8, weapons bool, good u8, change i8", 1, BOOL},
    {"SetWeaponAuto", "player u8, on bool", 1, BOOL},
    {"SetWeaponRatio", "player u8, ratio [u8; 4]", 1, "an array of length 4"},
    {"ChangeSoldierOrder", "player u8, slot u8, change i8", READS, ""},
    {"SetTempleOrder", "player u8, building u32, kind u8, change i32", READS, ""},
    {"BuildManakopter", "player u8, building u32", READS, ""},
    {"ScriptEvent", "player u8, event u8, args list of i32", 2, SEQ},
    {"ScriptView", "player u8, view ScriptView", 1, "struct ScriptView"},
}};

}  // namespace cmd_forms

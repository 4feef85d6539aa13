#pragma once

// The failure of the save state (World::to_bytes, World::from_bytes) and the limit on what it inflates.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "qx/codec/budget.hpp"
#include "qx/codec/compact.hpp"
#include "qx/codec/msgpack.hpp"

namespace qx::sim {

// The most bytes a save state may inflate to. The cell layers of the largest map that world creation
// allows (2048 x 2048) take at most 45 bytes per cell in MessagePack, about 190 MB; the entity tables add
// little beside them. Twice that and more leaves room, while a packed stream of a few hundred kilobytes can
// no longer ask for gigabytes.
inline constexpr std::size_t MAX_SAVE_STATE_SIZE = std::size_t{512} << 20;

// The name of the older compact world format in error texts.
inline constexpr std::string_view COMPACT_FORMAT_NAME = "compact records";

namespace save_error {

// The MessagePack reader failed, or the world it read breaks an invariant the simulation relies on.
struct Decode {
    codec::msgpack::Error error;
    bool operator==(const Decode&) const = default;
};

struct Encode {
    codec::msgpack::Error error;
    bool operator==(const Encode&) const = default;
};

// The reader of the older compact world format failed.
struct Compact {
    codec::compact::Error error;
    bool operator==(const Compact&) const = default;
};

// The bytes are no raw DEFLATE stream.
struct Packed {
    bool operator==(const Packed&) const = default;
};

// The stream inflates past `limit`, the most a world of its map may take (at most MAX_SAVE_STATE_SIZE).
struct TooLarge {
    std::size_t limit = 0;
    bool operator==(const TooLarge&) const = default;
};

}  // namespace save_error

struct SaveError : std::variant<save_error::Decode, save_error::Encode, save_error::Compact,
                                save_error::Packed, save_error::TooLarge> {
    using variant::variant;
    template <class T>
    bool is() const {
        return std::holds_alternative<T>(*this);
    }
    // The fixed display text.
    std::string to_string() const;
    // The texts a report appends one after another, outermost first. The codec's error is part of the
    // display text ("decoding: missing field `tick`") and no cause of its own, so a report that walks the
    // chain shows it once.
    std::vector<std::string> chain() const { return {to_string()}; }
};

struct World;
struct Rules;

// The most one save's decode may hold, for a world whose map is `side` cells a side (none: the largest
// map): the world's inflated state and everything read from it. A save file's body and script part come on
// top of it, in the same budget.
std::size_t save_decode_limit(std::optional<std::uint64_t> side);

// World::from_bytes and World::from_compact within `budget`, which the rest of a save's decode shares: the
// inflated state and everything read from it are charged to it, and it is held to what a world of the
// state's map may take (save_decode_limit) beyond what it had been charged before.
std::expected<World, SaveError> world_from_save_state(std::span<const std::uint8_t> bytes,
                                                      std::shared_ptr<const Rules> rules,
                                                      codec::Budget& budget);
std::expected<World, SaveError> world_from_compact_state(
    std::span<const std::uint8_t> bytes, const std::function<std::shared_ptr<const Rules>()>& rules,
    codec::Budget& budget);

}  // namespace qx::sim

template <>
struct fmt::formatter<qx::sim::SaveError> : fmt::formatter<std::string_view> {
    auto format(const qx::sim::SaveError& e, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(e.to_string(), ctx);
    }
};

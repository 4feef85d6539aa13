#pragma once

// The map-script bridge's records that the world holds.

#include <cstdint>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "qx/codec/describe.hpp"

namespace qx::sim::script {

// The local player's selection as the interface reports it.
struct ScriptView {
    std::vector<std::pair<std::uint8_t, std::uint32_t>> veskers;
    std::vector<std::pair<std::uint8_t, std::uint32_t>> vehicles;
    std::optional<std::uint8_t> building;
    std::int32_t zoom = 0;
    std::optional<std::tuple<std::int32_t, std::int32_t, std::int32_t, std::int32_t>> view;

    bool operator==(const ScriptView&) const = default;
    static constexpr auto describe() {
        return codec::record(
            "ScriptView", codec::field("veskers", &ScriptView::veskers),
            codec::field("vehicles", &ScriptView::vehicles), codec::field("building", &ScriptView::building),
            codec::field("zoom", &ScriptView::zoom), codec::field("view", &ScriptView::view));
    }
};

// An event waiting for delivery to the map script (the script bridge fills in its fields).
struct ScriptEvent {
    bool operator==(const ScriptEvent&) const = default;
    static constexpr auto describe() { return codec::record("ScriptEvent"); }
};

// An interface request of the map script (the script bridge fills in its fields).
struct ScriptUi {
    bool operator==(const ScriptUi&) const = default;
    static constexpr auto describe() { return codec::record("ScriptUi"); }
};

// Computer-player settings written by the map script (the script bridge fills in its fields).
struct AiSettings {
    bool operator==(const AiSettings&) const = default;
    static constexpr auto describe() { return codec::record("AiSettings"); }
};

}  // namespace qx::sim::script

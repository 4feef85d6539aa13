#pragma once

// The map-script bridge: the host interface the tick drives, the shared slot that holds the host, and the
// records through which world and script talk (queued events, interface requests, the local selection and
// the computer-player settings).

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "qx/sim/core/grid.hpp"

namespace qx::sim {
struct World;
}

namespace qx::sim::script {

// The local player's selection as the interface reports it.
struct ScriptView {
    std::vector<std::pair<std::uint8_t, std::uint32_t>> veskers;
    std::vector<std::pair<std::uint8_t, std::uint32_t>> vehicles;
    std::optional<std::uint8_t> building;
    std::int32_t zoom = 0;
    std::optional<std::tuple<std::int32_t, std::int32_t, std::int32_t, std::int32_t>> view;

    bool operator==(const ScriptView&) const = default;
};

// Selected units of one kind, summed over every entry of that kind (a kind may be listed more than once).
// Free functions because the record's fields already carry these names.
std::uint32_t veskers(const ScriptView& view, std::uint8_t kind);
std::uint32_t vehicles(const ScriptView& view, std::uint8_t kind);
// Whether the selected building is of `kind`; only building kinds 1 to 82 can be.
bool building_selected(const ScriptView& view, std::int64_t kind);
// Whether the cell lies in the visible rectangle, its edges included; never without a rectangle.
bool on_screen(const ScriptView& view, std::int64_t x, std::int64_t y);

// Event numbers the world queues itself.
inline constexpr std::uint8_t EVENT_WARRIOR_SENT = 9;
inline constexpr std::uint8_t EVENT_GOODARRIVE = 17;
inline constexpr std::uint8_t EVENT_VESKER_CHANGE_TYPE = 18;
inline constexpr std::uint8_t EVENT_PRODUCTION = 21;

// An event waiting for delivery to the map script; places of `args` from `argc` on are 0.
struct ScriptEvent {
    std::uint8_t event = 0;
    std::array<std::int32_t, 3> args{};
    std::uint8_t argc = 0;

    bool operator==(const ScriptEvent&) const = default;
};

// The variants of an interface request, in their numbered order.
namespace ui {

struct ScreenPos {
    grid::Pos pos{};
    bool operator==(const ScreenPos&) const = default;
};
struct Clock {
    std::uint32_t seconds = 0;
    bool operator==(const Clock&) const = default;
};
struct TutorialText {
    std::uint8_t window = 0;
    std::uint16_t text = 0;
    bool operator==(const TutorialText&) const = default;
};
struct Marker {
    std::optional<std::pair<std::int32_t, std::int32_t>> at{};
    bool operator==(const Marker&) const = default;
};
struct WorldCursor {
    std::optional<grid::Pos> cell{};
    bool operator==(const WorldCursor&) const = default;
};
struct PressButton {
    std::int32_t dialog = 0;
    std::int32_t control = 0;
    bool operator==(const PressButton&) const = default;
};
struct DisableExcept {
    std::vector<std::int32_t> controls{};
    bool operator==(const DisableExcept&) const = default;
};
struct EnableAll {
    bool operator==(const EnableAll&) const = default;
};
struct SelectNextBuilding {
    std::uint8_t kind = 0;
    bool operator==(const SelectNextBuilding&) const = default;
};
struct Zoom {
    std::int32_t factor = 0;
    bool operator==(const Zoom&) const = default;
};
struct TutorialWon {
    bool operator==(const TutorialWon&) const = default;
};
struct TutorialExit {
    bool operator==(const TutorialExit&) const = default;
};
struct Sound {
    std::uint16_t sound = 0;
    bool operator==(const Sound&) const = default;
};

}  // namespace ui

// A request of the map script to the front end; the world only queues it.
struct ScriptUi : std::variant<ui::ScreenPos, ui::Clock, ui::TutorialText, ui::Marker, ui::WorldCursor,
                               ui::PressButton, ui::DisableExcept, ui::EnableAll, ui::SelectNextBuilding,
                               ui::Zoom, ui::TutorialWon, ui::TutorialExit, ui::Sound> {
    using variant::variant;
};

// Computer-player settings written by the map script: named values per player byte (0 = every player,
// else slot + 1) with one value per difficulty level, the switch that turns all computer players off, and
// one flag word per player slot.
struct AiSettings {
    std::vector<std::tuple<std::uint8_t, std::string, std::array<std::int32_t, 3>>> vars{};
    bool off = false;
    std::vector<std::uint32_t> flags{};

    bool operator==(const AiSettings&) const = default;
};

// The script's state for a save file. The simulation only carries it from the host to the save writer; its
// content belongs to the script engine.
struct SavedScript {
    std::string name;
    std::vector<std::uint8_t> source;
    std::array<double, 9> vars{};
    std::vector<std::vector<std::uint8_t>> events;
    // How many objects (tables, functions) the script had made: the rebuilt script numbers the objects it
    // makes after the load on from there, as the saved one does. 0 in saves from before it was kept.
    std::uint64_t objects = 0;
    // Which of `vars` were integers of the script's, exactly (a float is none): a loaded script gets each
    // value back as the kind it was, as `tostring`, `math.type` and integer overflow tell them apart. None
    // in saves from before the kinds were kept.
    std::optional<std::array<std::optional<std::int64_t>, 9>> integers{};

    bool operator==(const SavedScript&) const = default;

    // The event lists a script has: a restore keeps the first this many of a save's and drops the rest, and
    // so does the reader of a save.
    static constexpr std::size_t EVENT_LISTS = 23;
};

// The running map script as the world sees it. The script engine supplies the implementation.
class ScriptHost {
  public:
    virtual ~ScriptHost() = default;
    // This tick's script work: takes and delivers `World::script_events`, runs the per-tick handlers.
    virtual void tick(World& world) = 0;
    // True when the script decides the end of the game itself on this check tick.
    virtual bool victory_check(World& world) = 0;
    // The script's nine mission values.
    virtual std::array<double, 9> vars() const = 0;
    // The state for a save file; none when the script has nothing to save.
    virtual std::optional<SavedScript> saved() const = 0;
    // Rebuilds the script from its own saved state, as loading a save of this moment would: what it keeps
    // beyond the saved state is dropped. Peers of a network game do this at the same turns, so that one
    // that comes back through a save of such a turn runs the same script as those that never left. A host
    // whose saved state is all it keeps has nothing to do.
    virtual void restart(World&) {}
    // The game goes on from a save of a game that runs on elsewhere (a network player coming back): the
    // handlers of a game's first tick ran when that game began, so a rebuilt script does not run them again.
    virtual void resume() {}
};

// A shared handle to one host behind a mutex. Copies (a copied world's among them) drive the same host,
// which is destroyed when the last handle goes. Every host call runs under the lock.
//
// A host call that ends by an exception leaves the slot poisoned (the exception goes on to the caller):
// `saved` then gives none, as the host's state may be half-changed, while `tick` and `victory_check` still
// call the host.
class ScriptSlot {
  public:
    // A new slot holding `host`, which must not be null.
    static ScriptSlot make(std::unique_ptr<ScriptHost> host);

    void tick(World& world) const;
    bool victory_check(World& world) const;
    std::optional<SavedScript> saved() const;
    void restart(World& world) const;
    void resume() const;
    bool poisoned() const;

  private:
    struct Shared {
        std::mutex mutex;
        std::unique_ptr<ScriptHost> host;
        std::atomic<bool> poisoned{false};
    };
    explicit ScriptSlot(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    std::shared_ptr<Shared> shared_;
};

}  // namespace qx::sim::script

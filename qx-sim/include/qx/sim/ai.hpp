/*
 * Plain value types that hold what a computer player carries from one tick to the next; no
 * decisions are made here. AiPlayer is the root: it nests the specialist, intruder, squad and dark
 * states, so comparing or describing one AiPlayer reaches all of them. Each describe() hands the
 * codec a name plus, for records, pairs of field name and member pointer, which ties the stored
 * form to the members. Equality is memberwise and comes from the compiler, while the field lists
 * are written by hand, so a new member has to be added to its describe() as well.
 */
#pragma once

// The saved state of the computer players.

#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "qx/codec/describe.hpp"
#include "qx/sim/grid.hpp"

namespace qx::sim {

struct SpecialistAi {
    // Every member in these records has an initialiser, so a value-initialised record has a
    // definite state and two fresh ones compare equal.
    std::uint64_t next = 0;
    // (geologist vesker id, tick of the last order sent to it; 0 = never)
    std::vector<std::pair<std::uint32_t, std::uint64_t>> geologists{};
    // The pioneer target cell and the tick it was chosen.
    std::optional<std::pair<grid::Pos, std::uint64_t>> target{};
    // Vectors compare element by element in order, so the same geologists listed in another order
    // make the states unequal.
    bool operator==(const SpecialistAi&) const = default;
    static constexpr auto describe() {
        // The strings are separate from the member names: renaming a member leaves the described
        // name as it was, while changing a string changes it. Here target alone carries the
        // defaulted() mark.
        return codec::record("SpecialistAi", codec::field("next", &SpecialistAi::next),
                             codec::field("geologists", &SpecialistAi::geologists),
                             codec::field("target", &SpecialistAi::target).defaulted());
    }
};

enum class SquadKind : std::uint8_t { Defence, Home, Suicide };
// An enum cannot have a static member function, so its description is a free overload. The
// type_identity argument carries the type without a value, and argument-dependent lookup finds the
// overload in this namespace through SquadKind.
constexpr auto describe(std::type_identity<SquadKind>) {
    // The names stand in enumerator order, Defence 0, Home 1, Suicide 2; a new enumerator needs
    // its name at the same position.
    return codec::names<SquadKind>("SquadKind", "Defence", "Home", "Suicide");
}

struct Squad {
    SquadKind kind = SquadKind::Defence;
    std::vector<std::uint32_t> members{};
    // An empty goal is not the same as a goal of 0: equality tells the two apart.
    std::optional<std::uint32_t> goal{};
    std::uint64_t since = 0;
    std::optional<std::pair<std::uint32_t, std::uint64_t>> target{};
    // Held apart from members; nothing in the type stops one id from standing in both lists.
    std::vector<std::uint32_t> priests{};
    std::uint64_t next_cast = 0;
    bool operator==(const Squad&) const = default;
    static constexpr auto describe() {
        // Being optional does not by itself bring the defaulted() mark: goal and target are both
        // optional and both described without it.
        return codec::record("Squad", codec::field("kind", &Squad::kind),
                             codec::field("members", &Squad::members), codec::field("goal", &Squad::goal),
                             codec::field("since", &Squad::since), codec::field("target", &Squad::target),
                             codec::field("priests", &Squad::priests),
                             codec::field("next_cast", &Squad::next_cast));
    }
};

struct SquadAi {
    std::uint64_t next = 0;
    std::vector<Squad> squads{};
    std::vector<std::uint32_t> global{};
    std::optional<std::pair<std::uint32_t, std::uint64_t>> global_target{};
    // A list of pairs, not a map: it keeps insertion order and does not itself prevent two entries
    // for one id.
    std::vector<std::pair<std::uint32_t, grid::Pos>> vanishing{};
    bool operator==(const SquadAi&) const = default;
    static constexpr auto describe() {
        return codec::record(
            "SquadAi", codec::field("next", &SquadAi::next), codec::field("squads", &SquadAi::squads),
            codec::field("global", &SquadAi::global), codec::field("global_target", &SquadAi::global_target),
            codec::field("vanishing", &SquadAi::vanishing));
    }
};

// An attack under way.
struct Attack {
    std::uint32_t target = 0;
    std::uint8_t enemy = 0;
    grid::Pos at{};
    std::vector<std::uint32_t> soldiers{};
    std::uint64_t until = 0;
    bool operator==(const Attack&) const = default;
    static constexpr auto describe() {
        return codec::record("Attack", codec::field("target", &Attack::target),
                             codec::field("enemy", &Attack::enemy), codec::field("at", &Attack::at),
                             codec::field("soldiers", &Attack::soldiers),
                             codec::field("until", &Attack::until));
    }
};

struct IntruderAi {
    std::uint64_t next = 0;
    std::uint8_t kind = 0;
    // (defender vesker id, hunted intruder id or 0 when free)
    std::vector<std::pair<std::uint32_t, std::uint32_t>> defenders{};
    bool operator==(const IntruderAi&) const = default;
    static constexpr auto describe() {
        return codec::record("IntruderAi", codec::field("next", &IntruderAi::next),
                             codec::field("kind", &IntruderAi::kind),
                             codec::field("defenders", &IntruderAi::defenders));
    }
};

namespace dark_attack {

// The state without data, described as a unit because it has no fields. It still needs operator==,
// since comparing the variant requires it of every alternative.
struct Idle {
    bool operator==(const Idle&) const = default;
    static constexpr auto describe() { return codec::unit("Idle"); }
};

struct Gather {
    std::uint32_t target = 0;
    grid::Pos at{};
    std::vector<std::uint32_t> units{};
    // Optional here and in this namespace's Attack, but a plain id in Fly, so code that builds a
    // Fly from a Gather must first check that a value is present.
    std::optional<std::uint32_t> kopter{};
    std::uint64_t until = 0;
    bool operator==(const Gather&) const = default;
    static constexpr auto describe() {
        return codec::record("Gather", codec::field("target", &Gather::target),
                             codec::field("at", &Gather::at), codec::field("units", &Gather::units),
                             codec::field("kopter", &Gather::kopter), codec::field("until", &Gather::until));
    }
};

struct Fly {
    std::uint32_t target = 0;
    grid::Pos at{};
    std::uint32_t kopter = 0;
    std::uint64_t until = 0;
    bool operator==(const Fly&) const = default;
    static constexpr auto describe() {
        return codec::record("Fly", codec::field("target", &Fly::target), codec::field("at", &Fly::at),
                             codec::field("kopter", &Fly::kopter), codec::field("until", &Fly::until));
    }
};

// A different type from sim::Attack, although both are described as "Attack"; the namespace keeps
// them apart, and this one has no enemy field.
struct Attack {
    std::uint32_t target = 0;
    grid::Pos at{};
    std::vector<std::uint32_t> units{};
    std::optional<std::uint32_t> kopter{};
    std::uint64_t until = 0;
    bool operator==(const Attack&) const = default;
    static constexpr auto describe() {
        return codec::record("Attack", codec::field("target", &Attack::target),
                             codec::field("at", &Attack::at), codec::field("units", &Attack::units),
                             codec::field("kopter", &Attack::kopter), codec::field("until", &Attack::until));
    }
};

}  // namespace dark_attack

// Exactly one phase is held at a time. A default-constructed value holds Idle, the first
// alternative, so reordering the list changes both the starting phase and each index (Gather is 1,
// Fly 2). The inherited constructors let a phase value convert straight to DarkAttack.
struct DarkAttack
    : std::variant<dark_attack::Idle, dark_attack::Gather, dark_attack::Fly, dark_attack::Attack> {
    using variant::variant;
    // Passes just the name; the alternatives are in the variant's type list, and each has a
    // describe() of its own.
    static constexpr auto describe() { return codec::enumeration("DarkAttack"); }
};

struct DarkAi {
    std::uint64_t next_farm = 0;
    std::uint64_t next_agents = 0;
    std::uint64_t next_hall = 0;
    std::uint64_t last_kopter = 0;
    // (vesker id, tick until which it is left alone)
    std::vector<std::pair<std::uint32_t, std::uint64_t>> woke{};
    DarkAttack attack{};
    std::uint64_t next_check = 0;
    std::uint32_t attacks = 0;
    // DarkAttack declares no operator== and uses that of its std::variant base: different phases
    // are unequal, and equal phases compare their fields.
    bool operator==(const DarkAi&) const = default;
    static constexpr auto describe() {
        return codec::record(
            "DarkAi", codec::field("next_farm", &DarkAi::next_farm),
            codec::field("next_agents", &DarkAi::next_agents), codec::field("next_hall", &DarkAi::next_hall),
            codec::field("last_kopter", &DarkAi::last_kopter), codec::field("woke", &DarkAi::woke),
            codec::field("attack", &DarkAi::attack), codec::field("next_check", &DarkAi::next_check),
            codec::field("attacks", &DarkAi::attacks));
    }
};

// Per-slot state of a computer player; `rng` 0 marks a record not yet set up.
struct AiPlayer {
    // Zero is also the initial value, so a default-constructed AiPlayer counts as not yet set up.
    std::uint32_t rng = 0;
    std::uint64_t next_eco = 0;
    std::uint64_t next_army = 0;
    std::uint64_t next_attack = 0;
    // (building kind whose placement failed, tick until which it is not chosen again)
    std::vector<std::pair<std::uint8_t, std::uint64_t>> waiting{};
    std::uint32_t chance = 0;
    // This is sim::Attack, not the one in dark_attack; that one is reached through dark.attack, so
    // the two can be present together.
    std::optional<Attack> attack{};
    std::uint32_t attacks = 0;
    DarkAi dark{};
    SpecialistAi specialists{};
    IntruderAi intruders{};
    SquadAi squads{};
    std::uint64_t next_recruit = 0;
    bool operator==(const AiPlayer&) const = default;
    static constexpr auto describe() {
        return codec::record(
            "AiPlayer", codec::field("rng", &AiPlayer::rng), codec::field("next_eco", &AiPlayer::next_eco),
            codec::field("next_army", &AiPlayer::next_army),
            codec::field("next_attack", &AiPlayer::next_attack), codec::field("waiting", &AiPlayer::waiting),
            codec::field("chance", &AiPlayer::chance), codec::field("attack", &AiPlayer::attack).defaulted(),
            codec::field("attacks", &AiPlayer::attacks), codec::field("dark", &AiPlayer::dark),
            codec::field("specialists", &AiPlayer::specialists),
            codec::field("intruders", &AiPlayer::intruders), codec::field("squads", &AiPlayer::squads),
            codec::field("next_recruit", &AiPlayer::next_recruit));
    }
};

}  // namespace qx::sim

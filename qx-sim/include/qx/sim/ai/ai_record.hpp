/*
 * Gives each saved AI record a free `describe` overload that pairs field names with member
 * pointers, so the records themselves stay free of codec code. The overloads take an empty
 * std::type_identity tag, so no record has to be built to ask for its shape. Argument-dependent
 * lookup finds them through the tag's template argument, which is why an overload must stand in
 * the namespace of its record. Larger shapes rest on smaller ones: AiPlayer contains Attack,
 * DarkAi, SpecialistAi, IntruderAi, SquadAi and GivenUp.
 */
#pragma once

// The saved shapes of the records in ai.hpp, for the codecs and the debug texts. Only sources that
// encode, decode or print these records include this; domain sources need only the records themselves.

#include <type_traits>

#include "qx/codec/describe.hpp"
#include "qx/sim/ai/ai.hpp"
#include "qx/sim/core/grid_record.hpp"

namespace qx::sim {

// `target` may be absent from the map, as every optional field; the array form holds all three.
constexpr auto describe(std::type_identity<SpecialistAi>) {
    return codec::record("SpecialistAi", codec::field("next", &SpecialistAi::next),
                         codec::field("geologists", &SpecialistAi::geologists),
                         codec::field("target", &SpecialistAi::target));
}
// The names carry no values, so they are tied to the enumerators by position: Defence is 0, Home
// 1, Suicide 2. A reordered enum needs the same change here.
constexpr auto describe(std::type_identity<SquadKind>) {
    return codec::names<SquadKind>("SquadKind", "Defence", "Home", "Suicide");
}
constexpr auto describe(std::type_identity<Squad>) {
    // `goal` and `target` are optional, so an absent goal stays distinct from a goal holding 0.
    return codec::record("Squad", codec::field("kind", &Squad::kind),
                         codec::field("members", &Squad::members), codec::field("goal", &Squad::goal),
                         codec::field("since", &Squad::since), codec::field("target", &Squad::target),
                         codec::field("priests", &Squad::priests),
                         codec::field("next_cast", &Squad::next_cast));
}
constexpr auto describe(std::type_identity<SquadAi>) {
    return codec::record("SquadAi", codec::field("next", &SquadAi::next),
                         codec::field("squads", &SquadAi::squads), codec::field("global", &SquadAi::global),
                         codec::field("global_target", &SquadAi::global_target),
                         codec::field("vanishing", &SquadAi::vanishing));
}
// Not the `Attack` of dark_attack: this one has `enemy` and `soldiers`, that one `units` and
// `kopter`. Both use the name "Attack", so the enclosing type tells them apart.
constexpr auto describe(std::type_identity<Attack>) {
    return codec::record("Attack", codec::field("target", &Attack::target),
                         codec::field("enemy", &Attack::enemy), codec::field("at", &Attack::at),
                         codec::field("soldiers", &Attack::soldiers), codec::field("until", &Attack::until));
}
constexpr auto describe(std::type_identity<IntruderAi>) {
    return codec::record("IntruderAi", codec::field("next", &IntruderAi::next),
                         codec::field("kind", &IntruderAi::kind),
                         codec::field("defenders", &IntruderAi::defenders));
}

}  // namespace qx::sim

namespace qx::sim::dark_attack {

// Idle has no members, so the choice of this alternative is all there is to record.
constexpr auto describe(std::type_identity<Idle>) {
    return codec::unit("Idle");
}
// `kopter` is optional here and in Attack, but a plain id in Fly, which cannot express having
// none.
constexpr auto describe(std::type_identity<Gather>) {
    return codec::record("Gather", codec::field("target", &Gather::target), codec::field("at", &Gather::at),
                         codec::field("units", &Gather::units), codec::field("kopter", &Gather::kopter),
                         codec::field("until", &Gather::until));
}
constexpr auto describe(std::type_identity<Fly>) {
    return codec::record("Fly", codec::field("target", &Fly::target), codec::field("at", &Fly::at),
                         codec::field("kopter", &Fly::kopter), codec::field("until", &Fly::until));
}
constexpr auto describe(std::type_identity<Attack>) {
    return codec::record("Attack", codec::field("target", &Attack::target), codec::field("at", &Attack::at),
                         codec::field("units", &Attack::units), codec::field("kopter", &Attack::kopter),
                         codec::field("until", &Attack::until));
}

}  // namespace qx::sim::dark_attack

namespace qx::sim {

// No alternatives are listed here; they stand in the base list of DarkAttack, and each has its own
// overload in dark_attack above. A new alternative needs one there too.
constexpr auto describe(std::type_identity<DarkAttack>) {
    return codec::enumeration("DarkAttack");
}
constexpr auto describe(std::type_identity<DarkAi>) {
    return codec::record(
        "DarkAi", codec::field("next_farm", &DarkAi::next_farm),
        codec::field("next_agents", &DarkAi::next_agents), codec::field("next_hall", &DarkAi::next_hall),
        codec::field("last_kopter", &DarkAi::last_kopter), codec::field("woke", &DarkAi::woke),
        codec::field("attack", &DarkAi::attack), codec::field("next_check", &DarkAi::next_check),
        codec::field("attacks", &DarkAi::attacks));
}
// Paired by position as for SquadKind: Foreign is 0, CutOff 1.
constexpr auto describe(std::type_identity<GiveUpReason>) {
    return codec::names<GiveUpReason>("GiveUpReason", "Foreign", "CutOff");
}
constexpr auto describe(std::type_identity<GivenUp>) {
    return codec::record("GivenUp", codec::field("kind", &GivenUp::kind), codec::field("pos", &GivenUp::pos),
                         codec::field("reason", &GivenUp::reason));
}
// The bound on `given_up` uses the constant of the record itself, so the saved list and the live
// one share a single limit of 16.
constexpr auto describe(std::type_identity<AiPlayer>) {
    return codec::record(
        "AiPlayer", codec::field("rng", &AiPlayer::rng), codec::field("next_eco", &AiPlayer::next_eco),
        codec::field("next_army", &AiPlayer::next_army), codec::field("next_attack", &AiPlayer::next_attack),
        codec::field("waiting", &AiPlayer::waiting), codec::field("chance", &AiPlayer::chance),
        codec::field("attack", &AiPlayer::attack).defaulted(), codec::field("attacks", &AiPlayer::attacks),
        codec::field("dark", &AiPlayer::dark), codec::field("specialists", &AiPlayer::specialists),
        codec::field("intruders", &AiPlayer::intruders), codec::field("squads", &AiPlayer::squads),
        codec::field("next_recruit", &AiPlayer::next_recruit),
        codec::field("given_up", &AiPlayer::given_up).defaulted().at_most(AiPlayer::MOST_GIVEN_UP));
}

}  // namespace qx::sim

/*
 * Turns a world and a seed into a repeatable list of player commands whose arguments are partly
 * valid and partly out of range. The ids are gathered from the world first, small lambdas then
 * draw arguments from one shared generator, and a table of makers combines them. The world is only
 * read and no command is applied here, so a later command may well name a building that an earlier
 * one would demolish.
 */
#include "qx/testkit/command_mix.hpp"

#include <array>
#include <functional>

#include "qx/testkit/fixtures.hpp"

namespace qx::testkit {

std::vector<sim::Command> command_mix(const sim::World& w, std::size_t count, std::uint64_t seed,
                                      std::span<const std::uint8_t> kinds) {
    namespace command = sim::command;
    constexpr std::uint32_t UNKNOWN = 999999;
    TestRng rng(seed);
    // Each list starts with the id 999999, so pick has something to draw even when the world holds
    // no vehicles, for example. With three vehicles the list has four entries, and about one pick
    // in four gives that id.
    std::vector<std::uint32_t> units{UNKNOWN}, buildings{UNKNOWN}, vehicles{UNKNOWN};
    for (const sim::Vesker& v : w.veskers)
        units.push_back(v.id);
    for (const sim::Building& b : w.buildings)
        buildings.push_back(b.id);
    for (const sim::Vehicle& v : w.vehicles)
        vehicles.push_back(v.id);
    const auto pick = [&](const std::vector<std::uint32_t>& ids) {
        return ids[rng.below(static_cast<std::uint32_t>(ids.size()))];
    };
    // Draws one to four ids independently, so the same id can occur twice in one command.
    const auto some = [&](const std::vector<std::uint32_t>& ids) {
        std::vector<std::uint32_t> out(1 + rng.below(4));
        for (std::uint32_t& id : out)
            id = pick(ids);
        return out;
    };
    // One more than the number of players: with 4 players the draw runs from 0 to 4, and 4 is no
    // player's index.
    const auto slots = static_cast<std::uint32_t>(w.players.size() + 1);
    const auto player = [&] { return static_cast<std::uint8_t>(rng.below(slots)); };
    const auto byte = [&](std::uint32_t n) { return static_cast<std::uint8_t>(rng.below(n)); };
    const auto flag = [&] { return rng.below(2) == 0; };
    // The draw is cast to int before the subtraction, as an unsigned 3 - 10 would wrap. The result
    // runs from -10 to 10, zero included.
    const auto change = [&] { return static_cast<std::int8_t>(static_cast<int>(rng.below(21)) - 10); };
    // Two beyond the side, so on a 256-cell map coordinates run from 0 to 257, and 256 and 257 lie
    // off the map.
    const std::uint32_t side = w.grid.size + 2u;
    const auto cell = [&] {
        return sim::grid::Pos{static_cast<std::uint16_t>(rng.below(side)),
                              static_cast<std::uint16_t>(rng.below(side))};
    };
    const auto kind = [&] {
        // An empty kinds gives 0 without a draw, so the same seed yields other arguments
        // afterwards than it does with kinds given.
        return kinds.empty() ? std::uint8_t{0} : kinds[rng.below(static_cast<std::uint32_t>(kinds.size()))];
    };
    // The position in this table decides which command comes when, and each maker takes its draws
    // from the shared generator. Adding, removing or moving an entry therefore changes the
    // commands that follow for a given seed. Within a braced list the arguments are evaluated from
    // left to right, which keeps the order of draws fixed.
    const std::vector<std::function<sim::Command()>> make{
        [&] {
            return command::PlaceBuilding{player(), byte(4), cell()};
        },
        [&] {
            return command::SetSitePriority{player(), pick(buildings), flag()};
        },
        [&] {
            return command::Demolish{player(), pick(buildings)};
        },
        [&] {
            return command::SetStopped{player(), pick(buildings), flag()};
        },
        [&] {
            return command::SetStored{player(), pick(buildings), byte(4), flag()};
        },
        [&] {
            return command::SetWorkArea{player(), pick(buildings), cell()};
        },
        [&] {
            // About one in three clears the target; the rest add -3 to 3, so a change of zero
            // occurs too.
            if (rng.below(3) == 0) return command::SetTarget{player(), kind(), sim::train_change::Clear{}};
            return command::SetTarget{player(), kind(),
                                      sim::train_change::Add{static_cast<int>(rng.below(7)) - 3}};
        },
        [&] {
            return command::Send{player(), some(units), cell(), flag()};
        },
        [&] {
            return command::SendVehicles{player(), some(vehicles), cell(), flag()};
        },
        [&] {
            return command::Waypoint{player(), some(units), some(vehicles), cell()};
        },
        [&] {
            return command::Queue{player(), some(units), some(vehicles), cell()};
        },
        [&] { return command::SaveGame{player()}; },
        [&] {
            return command::Hold{player(), some(units)};
        },
        [&] {
            return command::ConvertSpecialists{player(), some(units)};
        },
        [&] {
            return command::CastSpell{player(), pick(units), byte(9), cell()};
        },
        [&] {
            // Mixes one to four unit ids with one vehicle id as passengers. The carrier is drawn
            // separately, so a vehicle may be told to board itself.
            std::vector<std::uint32_t> both = some(units);
            both.push_back(pick(vehicles));
            return command::Board{player(), both, pick(vehicles)};
        },
        [&] {
            // The group runs from 0 to 11, past the ten groups a player has.
            return command::AssignGroup{player(), byte(12), some(units)};
        },
        [&] {
            return command::UnloadFerry{player(), pick(vehicles)};
        },
        [&] {
            return command::LoadVehicles{player(), some(vehicles)};
        },
        [&] {
            return command::ConvertCart{player(), pick(vehicles)};
        },
        [&] {
            return command::FoundRudidiment{player(), pick(vehicles)};
        },
        [&] {
            return command::CancelFounding{player(), pick(vehicles)};
        },
        [&] {
            return command::SetGarrison{player(), pick(buildings), flag()};
        },
        [&] {
            return command::ReleaseSoldier{player(), pick(buildings), flag()};
        },
        [&] {
            return command::ReleasePlace{player(), pick(buildings), flag()};
        },
        [&] {
            return command::SetTransportOrder{player(), {byte(3), byte(3)}};
        },
        [&] {
            return command::SetDistribution{player(), byte(3), {{byte(3), byte(10)}}};
        },
        [&] {
            // Both ends are drawn from the same list, so a building can be given itself as its
            // target.
            return command::SetTradeTarget{player(), pick(buildings), pick(buildings)};
        },
        [&] {
            return command::ChangeTradeAmount{player(), pick(buildings), byte(3), change()};
        },
        [&] {
            return command::CycleTradeStage{player(), pick(buildings), byte(3)};
        },
        [&] {
            return command::SetTradePartner{player(), player(), flag()};
        },
        [&] {
            return command::ChangeVehicleOrder{player(), pick(buildings), byte(6), change()};
        },
        [&] {
            return command::CancelVehicle{player(), pick(buildings)};
        },
        [&] {
            return command::ChangeProductOrder{player(), flag(), byte(3), change()};
        },
        [&] {
            return command::SetWeaponAuto{player(), flag()};
        },
        [&] {
            return command::SetWeaponRatio{player(), {byte(200), byte(200), byte(200), byte(200)}};
        },
        [&] {
            return command::ChangeSoldierOrder{player(), byte(11), change()};
        },
        [&] {
            return command::SetTempleOrder{player(), pick(buildings), byte(3), change()};
        },
        [&] {
            return command::BuildManakopter{player(), pick(buildings)};
        },
        [&] {
            return command::ScriptEvent{player(), byte(20), {1, 2}};
        },
        [&] {
            return command::ScriptView{
                player(), sim::script::ScriptView{{{1, pick(units)}}, {}, byte(3), 1, std::nullopt}};
        },
    };
    std::vector<sim::Command> out;
    out.reserve(count);
    // Goes round the table instead of drawing the kind at random, so a count of at least the
    // table's size contains every maker's command, while a smaller one stops short of the later
    // entries.
    for (std::size_t k = 0; k < count; ++k)
        out.push_back(make[k % make.size()]());
    return out;
}

}  // namespace qx::testkit

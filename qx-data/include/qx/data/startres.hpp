#pragma once

// The start resources of a game: what each player gets at the start for the chosen level, read from the
// classic start-resource script by a line reader that knows only the few statement forms the file uses (the
// script is not run).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "qx/assets/installation.hpp"
#include "qx/codec/describe.hpp"
#include "qx/data/error.hpp"

namespace qx::data::startres {

// The start-resource level chosen for a game.
enum class Amount : std::uint8_t { Few = 0, Medium = 1, Many = 2 };

// The JSON form is the bare name; an object with the name as its only key and null as its value reads too.
constexpr auto describe(std::type_identity<Amount>) {
    return codec::names<Amount>("Amount", "Few", "Medium", "Many");
}

// A condition of an enclosing "if": the player's race, or the computer-player number, compared with a number.
struct Cond {
    enum class Kind : std::uint8_t { Race, Ai };
    Kind kind = Kind::Race;
    std::uint8_t value = 0;
    bool operator==(const Cond&) const = default;
};

// One thing a player gets at the start; names carry their catalog prefix ("BUILDING_", "GOOD_", "VESKER_").
struct StartItem {
    struct Building {
        std::string name;
        bool operator==(const Building&) const = default;
    };
    struct Good {
        std::string name;
        std::uint8_t count = 0;
        bool operator==(const Good&) const = default;
    };
    struct Vesker {
        std::string name;
        std::uint8_t count = 0;
        bool operator==(const Vesker&) const = default;
    };

    std::variant<Building, Good, Vesker> value;

    static StartItem building(std::string name) { return {Building{std::move(name)}}; }
    static StartItem good(std::string name, std::uint8_t count) { return {Good{std::move(name), count}}; }
    static StartItem vesker(std::string name, std::uint8_t count) { return {Vesker{std::move(name), count}}; }

    bool operator==(const StartItem&) const = default;
};

// One item with the level it was written in and its innermost race and computer-player conditions.
struct Entry {
    StartItem item;
    Amount amount = Amount::Few;
    std::optional<std::uint8_t> race;
    std::optional<std::uint8_t> ai;
    bool operator==(const Entry&) const = default;
};

struct StartResources {
    std::vector<Entry> entries;  // in file order

    // Never fails: lines it does not recognise are ignored.
    static StartResources parse(std::string_view text);

    // The items of the level for a player of that race; `ai` is the computer-player number, none for a human.
    std::vector<StartItem> items(Amount level, std::uint8_t race, std::optional<std::uint8_t> ai) const;

    bool operator==(const StartResources&) const = default;
};

// Reads "Script/Internal/StartResources.txt" (ISO 8859-1) from the installation and parses it.
DataResult<StartResources> start_resources(const assets::Installation& installation);

}  // namespace qx::data::startres

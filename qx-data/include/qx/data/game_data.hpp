#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qx/assets/installation.hpp"
#include "qx/data/cfg.hpp"
#include "qx/data/error.hpp"
#include "qx/data/magic.hpp"
#include "qx/data/records.hpp"
#include "qx/data/xml.hpp"

namespace qx::data {

// The classic game's rule data as its XML and cfg files state it, per race, after the built-in corrections.
struct GameData {
    std::array<std::pair<Race, RaceData>, 5> races = {
        {{Race::Roman, {}}, {Race::Viking, {}}, {Race::Maya, {}}, {Race::Dark, {}}, {Race::Trojan, {}}}};
    cfg::Section animal_data;
    cfg::Section logic;
    cfg::Section ai;
    Magic magic;
    std::vector<cfg::Section> soundtracks;
    // Building fields changed by the corrections, over all races.
    std::size_t fixes = 0;
    Map<ObjectType> objects;
    Map<AnimalType> animals;
    Map<std::vector<JobSound>> job_sounds;
    Map<std::int32_t> sound_volumes;
    std::optional<MinimapColors> minimap_colors;

    // Reads every XML and cfg file of the game data from the installation, every file afresh.
    static DataResult<GameData> load(const assets::Installation& installation);

    // The job of that id in the race's jobs, else in the Roman jobs, else in the first race that has it.
    const Job* job(Race race, std::string_view id) const;
    // The same look-up over the vesker types.
    const VeskerType* vesker(Race race, std::string_view id) const;

    // The tracks of the soundtrack section of that name with their fade times; empty when there is none.
    std::vector<Track> playlist(std::string_view name) const;

    const RaceData& race(Race r) const { return races[static_cast<std::size_t>(r)].second; }

    bool operator==(const GameData&) const = default;
};

// Reads a file of the installation, decodes it as UTF-8 (invalid sequences replaced) and parses it as XML.
DataResult<xml::Node> doc(const assets::Installation& installation, std::string_view path);

// "RACE_ROMAN" and the other four race ids, compared exactly.
DataResult<Race> race_from_id(std::string_view id);

Building parse_building(const xml::Node& element);
Job parse_job(const xml::Node& element);
// The rows of a mask element (null: none): each numeric "value" child's low 32 bits, others skipped.
std::vector<std::uint32_t> mask(const xml::Node* element);

// The four colours of a "MINIMAP_COLORS" section, absent unless all twelve bytes are given.
std::optional<MinimapColors> minimap_colors(const cfg::Section& section);

}  // namespace qx::data

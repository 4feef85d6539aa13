#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qx/testkit/data_folder.hpp"

namespace qx::testkit {

// A small XML element writer for game-data fixtures. Texts and attribute values are escaped; `raw` puts
// markup in as it is (for entities, comments or damaged input).
class XmlElement {
  public:
    explicit XmlElement(std::string name) : name_(std::move(name)) {}

    const std::string& name() const { return name_; }

    XmlElement& attr(std::string key, std::string value);
    // A child element holding only text.
    XmlElement& add(std::string name, std::string text);
    XmlElement& add(std::string name, long long number) {
        return add(std::move(name), std::to_string(number));
    }
    XmlElement& add(XmlElement child);
    // Character data (escaped) or markup (as it is) after the children so far.
    XmlElement& text(std::string text);
    XmlElement& raw(std::string markup);
    // Replaces the text of the first child of that name (appending the child when there is none).
    XmlElement& set(std::string_view name, std::string text);
    XmlElement& set(std::string_view name, long long number) { return set(name, std::to_string(number)); }
    // Removes every child of that name.
    XmlElement& remove(std::string_view name);
    // The first child of that name; it must exist.
    XmlElement& child(std::string_view name);

    std::string str() const;

  private:
    void write(std::string& out, int depth) const;

    struct Item {
        enum class Kind { Element, Text, Raw } kind;
        std::vector<XmlElement> element;  // one element when kind is Element
        std::string text;
    };
    std::string name_;
    std::vector<std::pair<std::string, std::string>> attrs_;
    std::vector<Item> items_;
};

// A mask element ("blockPosLines" and the like) of "value" rows written in decimal.
XmlElement mask_xml(std::string name, const std::vector<long long>& rows);

// Templates of the records, each with a typical value in every field the loader reads; tests vary them.
XmlElement building_xml(std::string_view id);
XmlElement job_xml(std::string_view id);
XmlElement vesker_xml(std::string_view id);
XmlElement vehicle_xml(std::string_view id);
XmlElement trigger_xml(std::string_view id);
XmlElement object_xml(std::string_view id);
XmlElement job_sounds_xml(std::string_view job_id);

// The game-data files that a data folder holds.
enum class GameFile { Buildings, Jobs, Veskers, Vehicles, Triggers, Objects, JobSounds };

// The catalog path of a game-data file ("gamedata/buildinginfo.xml", ...).
std::string_view game_file_path(GameFile file);

// The XML files under "gamedata/" (written as "game.lib" entries) and the cfg files under "config/" (written
// as loose files in "Config") of a data folder. A fresh writer holds every file the loader needs: the five
// race elements in each per-race file, empty lists of objects and job sounds, and small cfg files.
class GameDataWriter {
  public:
    static constexpr std::array<std::string_view, 5> RACE_IDS = {"RACE_ROMAN", "RACE_VIKING", "RACE_MAYA",
                                                                 "RACE_DARK", "RACE_TROJAN"};

    GameDataWriter();

    // A record under the race element of that id (a new race element at the end when the file has none).
    GameDataWriter& add(GameFile file, std::string_view race_id, XmlElement record);
    // A record of "objectinfo.xml" or "jobsoundlist.xml" (no race level).
    GameDataWriter& add(GameFile file, XmlElement record);
    // A race element without any attribute, or with an id of any text.
    GameDataWriter& add_race(GameFile file, std::optional<std::string> race_id);

    // The whole text of a cfg file by name ("soundfx.cfg"), or lines appended to it.
    GameDataWriter& cfg(std::string_view name, std::string text);
    GameDataWriter& cfg_append(std::string_view name, std::string_view lines);

    // The whole text of any file (catalog path), replacing what the writer would produce; and a file left
    // out.
    GameDataWriter& replace(std::string_view path, std::string text);
    GameDataWriter& remove(std::string_view path);

    // The text of a file as it will be written; empty for a removed file.
    std::string text(std::string_view path) const;
    // Every file, catalog path to text.
    std::map<std::string, std::string> files() const;

    // Adds the files to a data-folder builder.
    void add_to(DataFolderBuilder& folder) const;

    // A few records of every kind for every race, and cfg files with every section the loader reads.
    static GameDataWriter sample();
    // Data of a given size: per race `buildings` buildings and `jobs` jobs (and as many vesker types),
    // with every field filled.
    static GameDataWriter sized(std::size_t buildings, std::size_t jobs);

  private:
    struct RaceElement {
        std::optional<std::string> id;
        std::vector<XmlElement> records;
    };
    struct XmlFile {
        std::string top;
        std::vector<RaceElement> races;   // per-race files
        std::vector<XmlElement> records;  // files without race level
    };
    std::map<GameFile, XmlFile> xml_;
    std::map<std::string, std::string, std::less<>> cfg_;  // by file name
    std::map<std::string, std::string, std::less<>> replaced_;
    std::vector<std::string> removed_;
};

}  // namespace qx::testkit

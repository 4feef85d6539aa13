/*
 * Finds the script for a map, creates and starts it, and hands it to the world; a second path
 * rebuilds a script from saved state instead. The source is either a text file in the installation
 * or a chunk inside the map, chosen by the chunk's content and the kind of game. The world's
 * script slot is filled last on both paths, after each step that can return an error.
 */
#include "qx/script/lib.hpp"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "qx/assets/catalog.hpp"
#include "qx/codec/text.hpp"
#include "qx/data/fixes.hpp"
#include "qx/formats/map.hpp"
#include "qx/sim/world.hpp"

namespace qx::script {

namespace {

// Changes only ASCII letters, so the bytes of other UTF-8 characters stay as they are and the
// locale has no effect on catalog keys.
std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool blank(char c) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and would count
    // as blank.
    return static_cast<unsigned char>(c) <= 0x20;
}

// The folder prefix a folder marker names: "$a\b\$" is "script/a/b/"; other markers give "script/". The
// folder becomes part of a catalog key, so it can name nothing outside the installation.
std::string marker_prefix(std::string_view marker) {
    if (marker.size() < 3 || marker.size() > 65 || marker[marker.size() - 2] != '\\') return "script/";
    // Only the two dollar signs are dropped; the closing backslash stays and becomes the slash
    // before the file name.
    std::string folder = codec::utf8_lossy(marker.substr(1, marker.size() - 2));
    std::replace(folder.begin(), folder.end(), '\\', '/');
    return "script/" + lowered(folder);
}

void install(sim::World& world, std::unique_ptr<Script> script) {
    world.script = sim::script::ScriptSlot::make(std::move(script));
}

}  // namespace

GameKind GameKind::of_path(std::string_view path) {
    std::string p = lowered(path);
    std::replace(p.begin(), p.end(), '\\', '/');
    // Matches anywhere in the path, in any ASCII case and with either slash:
    // "D:\Map\Tutorial\a.map" is Tutorial, while "maps/tutorial/a.map" is Other.
    if (p.find("map/tutorial/") != std::string::npos) return Tutorial;
    if (p.find("map/campaign/") != std::string::npos) return Campaign;
    return Other;
}

std::string Origin::debug() const {
    if (const File* f = std::get_if<File>(&value)) return fmt::format("File(\"{}\")", f->path);
    return "Map";
}

std::string ScriptError::to_string() const {
    if (const Lua* e = std::get_if<Lua>(&kind)) return fmt::format("Lua: {}", e->error.message);
    if (const Map* e = std::get_if<Map>(&kind)) return fmt::format("map: {}", e->error.to_string());
    return fmt::format("assets: {}", std::get<Assets>(kind).error.to_string());
}

std::expected<std::optional<Origin>, ScriptError> attach(const assets::Installation& installation,
                                                         std::string_view map_path, GameKind kind,
                                                         sim::World& world) {
    if (const char* off = std::getenv("QX_NO_SCRIPT"); off != nullptr && std::string_view(off) == "1") {
        return std::nullopt;
    }
    auto bytes = installation.read(map_path);
    if (!bytes) return std::unexpected(ScriptError{ScriptError::Assets{bytes.error()}});
    auto key = assets::catalog::map_key();
    if (!key) return std::unexpected(ScriptError{ScriptError::Map{key.error()}});
    auto map = formats::MapFile::parse(std::move(*bytes), *key);
    if (!map) return std::unexpected(ScriptError{ScriptError::Map{map.error()}});

    std::string chunk_text;
    // A missing or unreadable chunk is no error: the text stays empty, and script_text still gets
    // to see it.
    if (const formats::Chunk* chunk = map->chunk(11, 16)) {
        if (auto payload = map->read(*chunk)) chunk_text.assign(payload->begin(), payload->end());
    }
    chunk_text = data::fixes::script_text(map_path, std::move(chunk_text));
    // Script text ends at the first NUL; without one, find gives npos and the whole text is kept.
    // This is a view into chunk_text, which must stay unchanged until source is filled.
    const std::string_view effective = std::string_view(chunk_text).substr(0, chunk_text.find('\0'));

    enum class Mode { FileOnly, FileFirst };
    Mode mode = Mode::FileOnly;
    std::string prefix = "script/";
    // The length is tested before trimming: three spaces count as no chunk script, while four
    // spaces in an Other game become a blank script from the map.
    if (effective.size() >= 4) {
        std::size_t first = 0;
        std::size_t last = effective.size();
        while (first < last && blank(effective[first]))
            ++first;
        while (last > first && blank(effective[last - 1]))
            --last;
        const std::string_view trimmed = effective.substr(first, last - first);
        if (trimmed.size() >= 2 && trimmed.front() == '$' && trimmed.back() == '$') {
            // The mode stays FileOnly, so a marker whose file is absent means no script; the
            // marker itself is never run as Lua.
            prefix = marker_prefix(trimmed);
        } else if (kind == GameKind::Other) {
            mode = Mode::FileFirst;
            prefix.clear();  // the chunk is the script; no file is looked for
        } else {
            // Tutorial and campaign maps prefer a file under "script/" and fall back to the chunk.
            mode = Mode::FileFirst;
        }
    }

    std::optional<Origin> origin;
    std::vector<std::uint8_t> source;
    if (!prefix.empty()) {
        const std::size_t slash = map_path.find_last_of("/\\");
        const std::string file_name =
            lowered(slash == std::string_view::npos ? map_path : map_path.substr(slash + 1));
        // The name is already lowercase, so "Intro.MAP" passes and, with the prefix "script/",
        // gives "script/intro.txt". Both endings have four characters, which the next line cuts
        // off.
        if (file_name.size() >= 4 && (file_name.ends_with(".map") || file_name.ends_with(".edm"))) {
            std::string path = prefix + file_name.substr(0, file_name.size() - 4) + ".txt";
            // A failed read is not reported; origin stays empty and the mode decides below.
            if (auto file = installation.read(path)) {
                source = std::move(*file);
                origin = Origin{Origin::File{std::move(path)}};
            }
        }
    }
    if (!origin) {
        if (mode == Mode::FileOnly) return std::nullopt;
        source.assign(effective.begin(), effective.end());
        origin = Origin{Origin::Map{}};
    }

    auto names = assets::catalog::names(installation);
    if (!names) return std::unexpected(ScriptError{ScriptError::Assets{names.error()}});
    // Copied rather than moved out of origin, since origin is returned to the caller at the end.
    std::string name = std::holds_alternative<Origin::Map>(origin->value)
                           ? std::string(map_path) + "#16"
                           : std::get<Origin::File>(origin->value).path;
    auto script = Script::create(*names, std::move(name), std::move(source));
    if (!script) return std::unexpected(ScriptError{ScriptError::Lua{script.error()}});
    {
        // The scope closes before install, so the script starts with the world set but is not yet
        // in world.script.
        const runtime::WorldScope scope(&world);
        (*script)->start(true);
    }
    install(world, std::move(*script));
    return origin;
}

// Reads no map or script file and does not call start: the script comes from the saved state, and
// only the names come from the installation. On an error the function returns before install.
std::expected<void, ScriptError> restore(const assets::Installation& installation,
                                         const sim::script::SavedScript& saved, sim::World& world) {
    auto names = assets::catalog::names(installation);
    if (!names) return std::unexpected(ScriptError{ScriptError::Assets{names.error()}});
    auto script = Script::restore(*names, saved, world);
    if (!script) return std::unexpected(ScriptError{ScriptError::Lua{script.error()}});
    install(world, std::move(*script));
    return {};
}

}  // namespace qx::script

// Writes a few valid inputs per fuzz target, made with the test kit's writers, into DIR/TARGET/.
//   qx_fuzz_seeds DIR

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "input.hpp"
#include "qx/formats/map.hpp"
#include "qx/sim/core/setup.hpp"
#include "qx/sim/save/codec.hpp"
#include "qx/sim/world.hpp"
#include "qx/testkit/cursor_writer.hpp"
#include "qx/testkit/dds_writer.hpp"
#include "qx/testkit/exe_builder.hpp"
#include "qx/testkit/fixtures.hpp"
#include "qx/testkit/font_writer.hpp"
#include "qx/testkit/gamedata_writer.hpp"
#include "qx/testkit/gh_writer.hpp"
#include "qx/testkit/gui_writer.hpp"
#include "qx/testkit/hd_patch.hpp"
#include "qx/testkit/inno_writer.hpp"
#include "qx/testkit/lib_archive.hpp"
#include "qx/testkit/lib_encoder.hpp"
#include "qx/testkit/map_writer.hpp"
#include "qx/testkit/sim_rules.hpp"
#include "qx/testkit/sound_writer.hpp"
#include "qx/testkit/sprite_writer.hpp"
#include "qx/testkit/text_writer.hpp"
#include "qx/testkit/zip_writer.hpp"
#include "script_seeds.hpp"

namespace tk = qx::testkit;
using tk::ByteVec;

namespace {

// Inputs by target name. The builders below fill it through add() and main writes it out, so an
// input's position in its vector becomes the number in its file name.
std::map<std::string, std::vector<ByteVec>> seeds;

void add(const std::string& target, ByteVec bytes) {
    seeds[target].push_back(std::move(bytes));
}
// Takes the length from the view, so a zero byte inside a std::string is kept, while a bare
// literal would be cut at its first zero.
void add(const std::string& target, std::string_view text) {
    add(target, tk::bytes_of(text));
}

// Lowest byte first, as the lib_decompress target reads its stated size: 600 is 0x258 and gives 58
// 02 00 00. That target uses the low 20 bits and skips all four bytes before the stream.
ByteVec le32(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
            static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
}

// Takes the vector by value so that callers can pass a braced list. The order of the files
// matters: the targets take the parts back by position.
ByteVec joined(std::vector<ByteVec> files) {
    return qx::fuzz::join(files);
}

// Player B stands as far from the far corner as A from the near one: for side 16 that is 12, 12
// against 3, 3. The subtraction is unsigned, so a side below 4 would wrap to a huge position.
tk::MapDesc sample_map(std::uint32_t side) {
    tk::MapDesc d(side);
    d.landscape.fill(1, 20);
    d.players = {qx::formats::MapPlayer{1, 3, 3, "A"}, qx::formats::MapPlayer{2, side - 4, side - 4, "B"}};
    d.veskers = {qx::formats::MapVesker{2, 2, 1, 1}};
    return d;
}

void archives_and_maps() {
    tk::TestRng rng(7);
    const ByteVec text = rng.compressible(3000);
    tk::LibArchiveWriter lib;
    lib.add("gamedata\\a.xml", "<a/>");
    lib.add("gfx\\b.bin", text, tk::Packing::Packed);
    add("lib_archive", lib.finish());
    // Each input is the stated size followed by the packed stream. The parts are prefixes of the
    // 3000-byte text, so no size here may exceed 3000, or the end iterator would pass the end of
    // the text.
    for (std::size_t n : {16u, 600u, 3000u}) {
        const ByteVec part(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n));
        ByteVec in = le32(static_cast<std::uint32_t>(n));
        const ByteVec packed = tk::lib_encode(part);
        in.insert(in.end(), packed.begin(), packed.end());
        add("lib_decompress", in);
    }
    // One file serves both targets, since both begin by parsing it under the same test key;
    // map_world then builds a world from it.
    for (std::uint32_t side : {16u, 40u}) {
        const ByteVec map = tk::write_map(sample_map(side));
        add("map_file", map);
        add("map_world", map);
    }
    // The menu's readers: a small preview, one larger than its map, none, and four players.
    for (const auto& [side, preview] : {std::pair{16u, 16u}, std::pair{16u, 90u}, std::pair{40u, 0u}}) {
        tk::MapDesc d = sample_map(side);
        // Two bytes per pixel of a square preview: side 16 gives 512 bytes, side 90 gives 16200.
        // For 0 the description keeps its default preview field.
        if (preview != 0) d.preview = ByteVec(2 * preview * preview, 0x5A);
        const ByteVec map = tk::write_map(d);
        add("map_info", map);
        add("map_preview", map);
    }
    {
        // With side 24 the sample puts its two players at 3, 3 and 20, 20; the two added here take
        // the remaining corners, so a changed side needs changed positions.
        tk::MapDesc d = sample_map(24);
        d.players.push_back(qx::formats::MapPlayer{3, 20, 3, "C"});
        d.players.push_back(qx::formats::MapPlayer{4, 3, 20, "D"});
        d.preview = ByteVec(2 * 24 * 24, 0xA5);
        const ByteVec map = tk::write_map(d);
        add("map_info", map);
        add("map_preview", map);
    }
}

void tables_and_screens() {
    // Covers a two-byte UTF-8 character and an empty entry. The hex escape before the n ends there
    // because n is no hex digit; a letter from a to f would be read as part of the escape.
    const std::vector<std::string> entries = {"Holz", "Stein", "Gr\xC3\xBCn", ""};
    add("text_table", tk::text_table(0, entries));
    add("text_table", tk::text_table(3, std::vector<std::string>(40, "Text")));

    qx::formats::Screen screen;
    screen.id = 4;
    screen.width = 320;
    screen.height = 200;
    screen.elements.push_back(qx::formats::Element{.x = 5, .y = 6, .width = 40, .height = 20, .image = 3});
    qx::formats::GuiSet set;
    // A filled screen followed by a default one, so the set also holds a screen with nothing set
    // by hand.
    set.screens = {screen, qx::formats::Screen{}};
    add("gui_set", tk::gui_set(set));

    std::vector<std::uint8_t> rgba(8 * 8 * 4, 0x80);
    add("cursor", tk::cur_file(tk::CurImage{3, 4, tk::dib_32bit(8, 8, rgba)}));
    add("exe_names", tk::exe_from_names(tk::sample_exe_names()));
}

void sprites_and_sounds() {
    tk::SpriteSetWriter writer;
    std::vector<std::uint16_t> colours(16);
    // Sixteen even steps; the last is 15 * 0x0841 = 0x7BCF, so the cast loses nothing. Colour
    // indices in the images below have to stay under 16.
    for (std::size_t i = 0; i < colours.size(); ++i)
        colours[i] = static_cast<std::uint16_t>(i * 0x0841);
    writer.set_palette(0, writer.add_colours(colours));
    tk::SpriteImage image;
    image.width = 4;
    image.height = 3;
    // Twelve is width times height, 4 * 3. In the loop that follows, pixels 0, 5 and 10 are
    // default ones and the rest are colours from 3 (i = 1) to 13 (i = 11).
    image.pixels.resize(12);
    // Run-length codes 0 and 1 mean transparent and shadow runs, so colours start at index 2.
    for (std::size_t i = 0; i < image.pixels.size(); ++i)
        image.pixels[i] = i % 5 == 0 ? qx::formats::Pixel{}
                                     : qx::formats::Pixel{qx::formats::Pixel::Kind::Color,
                                                          static_cast<std::uint8_t>(2 + i % 14)};
    writer.add_image(image);
    // A raw image holds colours only.
    for (std::size_t i = 0; i < image.pixels.size(); ++i)
        image.pixels[i] = qx::formats::Pixel::color(static_cast<std::uint8_t>(i % 16));
    // The form changes only after the loop above has replaced the default pixels carried over from
    // the first image, as a raw image cannot hold them.
    image.form = tk::SpriteImage::Form::Raw;
    writer.add_image(image);
    const tk::SpriteSetFiles files = writer.finish();
    // The order must match the six parts of the sprite_set target: image index, image data,
    // palette, palette index, job index, direction index.
    add("sprite_set",
        joined({files.gil, files.gfx, files.palette, files.palette_index, files.jil, files.dil}));

    tk::GhWriter gh;
    gh.block_16bit(0, 1, std::vector<std::uint16_t>(128 * 128, 0x1234));
    add("landscape_blocks", gh.finish());

    // Values close to both ends of the 16-bit range next to tiny ones. Written as two channels,
    // the eight samples make four frames, so their count must stay even.
    const std::vector<std::int16_t> samples = {0, 1000, -1000, 32000, -32000, 5, 7, 9};
    const std::vector<std::uint8_t> bytes8 = {0, 128, 255, 1};
    const ByteVec pcm8 = tk::wav_pcm8(bytes8, 1, 11025);
    const ByteVec pcm16 = tk::wav_pcm16(samples, 2, 22050);
    // Long enough for a second ADPCM block: a mono block of 256 bytes holds one sample in its
    // 4-byte header and 252 * 2 in the rest, 505 in all. The sawtooth drops from 3977 to 74 at i =
    // 42, which gives the encoder a steep step.
    std::vector<std::int16_t> long_samples(600);
    for (std::size_t i = 0; i < long_samples.size(); ++i)
        long_samples[i] = static_cast<std::int16_t>((i * 97) % 4000);
    const ByteVec adpcm = tk::wav_ima_adpcm(long_samples, 1, 22050, 256);
    // Pointers, because a braced list of the vectors themselves would copy each file.
    for (const ByteVec* wav : {&pcm8, &pcm16, &adpcm})
        add("wave", *wav);
    tk::SoundBankWriter bank;
    // The bank mixes two encodings and puts an empty slot between the filled ones.
    bank.add(pcm8);
    bank.add_empty();
    bank.add(adpcm, 7);
    const tk::SoundBankFiles bank_files = bank.finish();
    // Index file first, data file second, as the sound_bank target takes them.
    add("sound_bank", joined({bank_files.sil, bank_files.snd}));
}

void hd_patch() {
    const std::vector<std::uint8_t> rgba = tk::coordinate_pixels(6, 4);
    const ByteVec png = tk::png_rgba(6, 4, rgba);
    add("png", png);
    add("png", tk::png_encode(tk::png_layout(2, 1, tk::PngColour::Grey, 8, {7, 8})));
    // Two bits per pixel, leftmost pixel in the highest bits: 00 01 10 are the indices 0, 1 and 2,
    // and the last two bits are padding. The palette therefore needs at least three entries.
    tk::PngLayout indexed = tk::png_layout(3, 1, tk::PngColour::Indexed, 2, {0b00011000});
    indexed.palette = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}};
    add("png", tk::png_encode(indexed));

    const std::vector<std::uint8_t> dxt5 = tk::solid_dxt5_level(8, 8);
    const ByteVec dds = tk::dds_file(8, 8, tk::dds_fourcc("DXT5"), dxt5);
    add("dds", dds);
    // Uncompressed, four bytes per pixel: 2 * 2 * 4 = 16.
    add("dds", tk::dds_file(2, 2, tk::dds_bgra(), std::vector<std::uint8_t>(16, 0x40)));

    add("zip", tk::ZipWriter().stored("a.txt", "hallo").deflated("b/c.bin", rgba).finish());
    // The entries are the complete picture files seeded above, one stored and one deflated, so
    // both ways of unpacking lead on to a picture decoder.
    add("hd_patch", tk::ZipWriter().stored("12.png", png).deflated("13.dds", dds).finish());
    // A glyph's place in the list is its index, and TrueType keeps index 0 for the missing glyph.
    // The space has a width but no outline.
    tk::FontDesc font;
    font.glyphs = {
        {0, 500, {tk::font_box(50, 0, 450, 700)}},
        {U'A', 700, {tk::font_box(0, 0, 650, 700), tk::font_box(100, 300, 550, 400)}},
        {U'V', 650, {{{0, 700}, {300, 0}, {350, 0}, {650, 700}, {550, 700}, {325, 100}, {100, 700}}}},
        {U' ', 250, {}}};
    // The pair names glyph indices, not characters: 1 is A and 2 is V. A glyph inserted before
    // them would move the kerning to another pair.
    font.kerning = {{1, 2, -80}};
    add("font", tk::truetype_font(font));
    add("sprite_sheet", tk::sheet_json("sheet.png", 64, 64,
                                       {tk::sheet_frame("1.png", 0, 0, 10, 12),
                                        tk::sheet_frame("2.png", 10, 0, 8, 6, true)}));
}

void installer() {
    tk::TestRng rng(3);
    // The spec is made anew for each method, so files do not pile up across rounds. Each installer
    // states about 2005 bytes, far below the 16 MiB above which the target skips unpacking.
    for (auto method : {tk::inno::Method::Lzma2, tk::inno::Method::Zlib}) {
        tk::inno::Spec spec;
        spec.compression = method;
        tk::inno::add_plain(spec, "Data/a.bin", rng.compressible(2000));
        tk::inno::add_plain(spec, "Data/b.txt", tk::bytes_of("hallo"));
        add("installer", tk::inno::build(spec));
    }
    // Longer than the 4096-byte buffer of the installer_block target, so reading a block to its
    // end takes more than one call.
    const ByteVec payload = rng.compressible(5000);
    add("installer_block", tk::inno::block(payload, tk::inno::BlockMode::Stored));
    add("installer_block", tk::inno::block(payload, tk::inno::BlockMode::Lzma1));
}

void records() {
    add("data_paths", R"({"game":"/daten/spiel","hd":"/daten/hd","hd_off":false,"hd_version":"1.2"})");
    add("data_paths", "{}");

    auto rules = std::make_shared<tk::SimRules>();
    rules->blocking = {0, 1};
    rules->no_build = {0, 2};
    // The map is written and parsed back to get a world by the same path as the map_world target.
    // If a step fails, this seed is left out and the others are still made.
    auto map = qx::formats::MapFile::parse(tk::write_map(sample_map(16)), tk::TEST_MAP_KEY);
    if (map) {
        if (auto world = qx::sim::World::from_setup(*map, rules, 0, qx::sim::Setup{})) {
            if (auto bytes = qx::sim::to_msgpack(*world)) add("world_msgpack", *bytes);
        }
    }
    if (auto empty = qx::sim::to_msgpack(qx::sim::World{})) add("world_msgpack", *empty);
    // The compact form has no writer: small inputs that read as worlds with a few cells.
    add("world_compact", ByteVec(64, 0));
    // The resize fills just the 95 new bytes with 0x01, so the 0x02 stays in front.
    ByteVec cells = {0x02};
    cells.resize(96, 0x01);
    add("world_compact", cells);

    const qx::sim::Command commands[] = {
        qx::sim::command::BuildManakopter{1, 42},
        qx::sim::Command{},
    };
    // The JSON form is added even when the MessagePack form of the same command could not be made.
    for (const auto& c : commands) {
        if (auto bytes = qx::sim::to_msgpack(c)) add("command_msgpack", *bytes);
        add("command_json", qx::sim::to_json(c));
    }
    // An outcome wraps a command and goes to the same target as the bare commands.
    qx::sim::Outcome outcome;
    outcome.command = commands[0];
    if (auto bytes = qx::sim::to_msgpack(outcome)) add("command_msgpack", *bytes);
}

void game_data() {
    const auto data = tk::GameDataWriter::sample();
    const auto files = data.files();
    std::size_t k = 0;
    for (const auto& [path, text] : files) {
        // The game_data input carries the file's position in the list as its first byte; the xml
        // and cfg inputs below are the bare text. The cast would wrap after 256 files.
        ByteVec in = {static_cast<std::uint8_t>(k++)};
        in.insert(in.end(), text.begin(), text.end());
        add("game_data", in);
        if (path.ends_with(".xml")) add("xml", text);
        if (path.ends_with(".cfg")) add("cfg", text);
    }
    add("start_resources", R"(-- start resources
function CreateStartResourcesFew(_Player, _Pos, _AI)
  Goods.AddPileEx(_Player, _Pos, Goods.BOARD, 20) -- boards
  Buildings.AddBuildingEx(_Player, 10, 12, Buildings.CASTLE)
  if Game.PlayerRace(_Player) == 1 then
    Veskers.AddVeskers(_Player, 10, 12, Veskers.CARRIER, 5)
    if _AI >= 1 then
      Goods.AddPileEx(_Player, _Pos, Goods.STONE, 7)
    end
  end
end
function CreateStartResourcesMedium(_Player, _Pos, _AI)
  Goods.AddPileEx(_Player, _Pos, Goods.FISH, 8)
end
)");
}

// The targets where the last findings were.
void found_targets() {
    add("settings", "//\r\n[GAMESETTINGS]\r\n{\r\n    MusicVolume = 75\r\n    PlayerName = \"Ann\"\r\n}\r\n");
    // Bare line feeds, with a lone CR inside two keys: the case in which the settings target's
    // comparison of first and second reading once failed.
    add("settings", "[GAMESETTINGS]\nMusic\rVolume=10\nS\rcreenmode=2\n");

    std::vector<std::int16_t> tone(64);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<std::int16_t>((i % 8) * 1000);
    add("audio_sdl", tk::wav_pcm16(tone, 1, 22050));
    // A mono block of 36 bytes holds 1 + 32 * 2 = 65 samples, so the 64 samples of the tone fit in
    // one block.
    add("audio_sdl", tk::wav_ima_adpcm(tone, 1, 22050, 36));

    const ByteVec picture = tk::png_rgba(8, 4, ByteVec(8 * 4 * 4, 0x80));
    // The two 4 x 4 frames lie side by side and cover the 8 x 4 picture exactly, so the sizes here
    // and in the picture change together.
    const std::string sheet =
        tk::sheet_json("s.png", 8, 4, {tk::sheet_frame("0", 0, 0, 4, 4), tk::sheet_frame("1", 4, 0, 4, 4)});
    add("hd_sheets", joined({tk::bytes_of(sheet), picture}));

    // A leading 6, then 36 = 6 * 6 records of four bytes, 145 bytes in all. The second byte of a
    // record alternates between 16 and 0.
    ByteVec cells = {6};
    for (std::uint8_t i = 0; i < 36; ++i)
        cells.insert(cells.end(), {static_cast<std::uint8_t>(i % 5),
                                   i % 2 == 0 ? std::uint8_t{16} : std::uint8_t{0}, 0, 0});
    add("terrain_strip", joined({cells, ByteVec(256 * 4 * 96, 0x40)}));

    add("hd_unpack", tk::ZipWriter()
                         .stored("paks/2#Orig.pak", tk::bytes_of("x"))
                         .deflated("fonts/a.ttf", tk::bytes_of("yy"))
                         .finish());

    // Three shapes of text for one target: a bare version, a link with the version in its path,
    // and a JSON record.
    add("version_texts", "1.2.3");
    add("version_texts", "https://example.invalid/hd/2.0.1/patch.zip");
    add("version_texts",
        R"({"version":"0.2.0","platform":"linux","archive":"qx.tar.gz","sha256":"00","size":10,"notes":"n"})");

    // The same tables that the save_run target gives a world after loading it, so this seed runs
    // on under the rules it was made with.
    auto rules = std::make_shared<tk::SimRules>();
    rules->blocking = {0, 1};
    rules->no_build = {0, 2};
    if (auto map = qx::formats::MapFile::parse(tk::write_map(sample_map(24)), tk::TEST_MAP_KEY)) {
        if (auto world = qx::sim::World::from_setup(*map, rules, 0, qx::sim::Setup{}))
            if (auto bytes = qx::sim::to_msgpack(*world)) add("save_run", *bytes);
    }
    const qx::sim::Command commands[] = {
        qx::sim::command::PlaceBuilding{0, 1, {10, 10}},
        qx::sim::command::BuildManakopter{0, 42},
    };
    for (const auto& c : commands)
        if (auto bytes = qx::sim::to_msgpack(c)) add("command_apply", *bytes);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: qx_fuzz_seeds DIR\n");
        return 2;
    }
    archives_and_maps();
    tables_and_screens();
    sprites_and_sounds();
    hd_patch();
    installer();
    records();
    game_data();
    // The texts are std::string, so their full length reaches add(), including the zero byte in
    // one of the call sequences.
    for (const auto& [target, text] : qx::fuzz::script_seeds())
        add(target, text);
    found_targets();
    // Writing starts after all builders have run, since the loop sees only what the map holds by
    // then. The target name becomes the folder name, so it has to match the target's own name.
    const std::filesystem::path root = argv[1];
    for (const auto& [target, inputs] : seeds) {
        for (std::size_t k = 0; k < inputs.size(); ++k)
            tk::write_file(root / target / ("seed-" + std::to_string(k)), inputs[k]);
    }
    std::size_t total = 0;
    for (const auto& [target, inputs] : seeds)
        total += inputs.size();
    std::fprintf(stderr, "fuzz seeds: %zu inputs for %zu targets in %s\n", total, seeds.size(), argv[1]);
    return 0;
}

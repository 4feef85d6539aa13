// The saved forms of the commands, the queued-command list, the outcome log, its results and the command
// errors: exact error texts, the nesting budget of bodies, forged counts and a full output.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "save/command_forms.hpp"
#include "qx/codec/msgpack.hpp"
#include "qx/sim/core/command.hpp"
#include "qx/testkit/fixtures.hpp"
#include "qx/testkit/random_value.hpp"

namespace {

using namespace cmd_forms;

// Input → exact error text, from the edge cases of identification, ticks, outcomes, results, command errors
// and bodies; read through the simulation's entry points for the types that hold commands.
using save_forms::ErrorCase;

// T appears only inside the lambda, so cases for Command, CommandList, Outcome and the other types
// share one ErrorCase type and one table. Building a case decodes nothing: the input stays as hex
// text, and the lambda waits for the bytes made from it.
template <class T>
ErrorCase err(std::string what, std::string in, std::string text) {
    return {std::move(what), [](const Bytes& b) { return error_of<T>(b); }, std::move(in), std::move(text)};
}

// Joins names as the unknown-variant texts list them, in the order given: Place and TooFar become
// "`Place`, `TooFar`". No names give an empty string.
std::string names_list(std::span<const std::string_view> names) {
    std::string out;
    // out is empty only before the first name, so that one alone goes without the comma in front.
    for (const std::string_view n : names)
        out += (out.empty() ? "`" : ", `") + std::string(n) + "`";
    return out;
}

// Many of these inputs have more than one fault, and which one is reported is part of the check.
// Decoding stops at the first fault in byte order: a bad value or a repeated key is reported
// before a missing field, which shows only at the end of the body. A pair of three with a bad
// command fails on the command, not on its length. If several fields are missing, one is named: an
// Outcome with only a command reports tick, though result is missing too.
TEST(CommandForms, ErrorTexts) {
    std::vector<std::string_view> command_names;
    // The expected text lists the commands in the reader's order, so VARIANTS has to hold all of
    // them in that order. The index cases below fix their number separately: index 41 is the first
    // one refused.
    for (const VariantRow& row : VARIANTS)
        command_names.push_back(row.name);
    const std::string commands = names_list(command_names);
    // The position in this list is the variant index: NoMana is 8 and NoSuchPlayer 11, so 12 is
    // the first index refused. A new command error has to be entered at its place here, and the
    // bound in the index case raised with it.
    const std::vector<std::string_view> error_names = {
        "Place",        "NoSuchBuilding", "NoWorkArea", "OffTerritory", "TooFar",      "NotTrainable",
        "NoSuchVesker", "NotSendable",    "NoMana",     "Unreachable",  "NoSuchGroup", "NoSuchPlayer"};
    const std::string errors = names_list(error_names);
    // A short command that is complete, for cases whose fault lies around it. In `91 92 ff` plus
    // this, a list of one pair, the tick -1 fails before the command is reached; in an outcome
    // without result, the command has to be read without error first.
    const std::string sg = "81 'SaveGame 81 'player 01";
    // Only the wrapper and the name; each case adds the body. With `81 'kind cd 01 00` the body
    // has one entry, kind 256, and the u8 range error comes first although player and pos are
    // missing too.
    const std::string pb = "81 'PlaceBuilding ";
    // This text belongs to input that stops just where a value's first byte is due: empty input,
    // or input ending after the name or after a body's header. Input that stops inside a value
    // says "reading data" instead, with "failed to fill whole buffer" for a cut number or length
    // and "unexpected end of file" for cut string or bin contents.
    const std::string marker_end = "IO error while reading marker: failed to fill whole buffer";
    // The encoding of a number matters, not just its value. As a variant name, 29 and cf are taken
    // as an index and checked against the range, while d0 05 is a type error although it holds 5.
    // As a tick, -1 is a value out of range. After a repeated key the value is not read: several
    // of those cases put the reserved byte c1 there and still expect the duplicate-field text. A
    // bin stands for a sequence of its bytes: `c4 02 05 07` as a pair is tick 5, then 7 where a
    // command should be.
    const std::vector<ErrorCase> cases = {
        // Identification.
        err<Command>("empty", "", marker_end),
        err<Command>("hold", "81 'hold " + HOLD_BODY, "unknown variant `hold`, expected one of " + commands),
        err<Command>("index 41", "81 29 " + HOLD_BODY,
                     "invalid value: integer `41`, expected variant index 0 <= i < 41"),
        err<Command>("index uint 64", "81 cf 00 00 00 01 00 00 00 00 80",
                     "invalid value: integer `4294967296`, expected variant "
                     "index 0 <= i < 41"),
        err<Command>("int 8 index", "81 d0 05 80", "invalid type: integer `5`, expected variant identifier"),
        err<Command>("negative index", "81 ff 80", "invalid type: integer `-1`, expected variant identifier"),
        err<Command>("nil name", "81 c0 80", "invalid type: unit value, expected variant identifier"),
        err<Command>("false name", "81 c2 80", "invalid type: boolean `false`, expected variant identifier"),
        err<Command>("float name", "81 cb 3f f8 00 00 00 00 00 00 80",
                     "invalid type: floating point `1.5`, expected variant identifier"),
        err<Command>("array name", "81 90 80", "invalid type: sequence, expected variant identifier"),
        err<Command>("map name", "81 80 80", "invalid type: map, expected variant identifier"),
        err<Command>("ext name", "81 d4 00 00 80",
                     "invalid type: newtype struct, expected variant identifier"),
        err<Command>("reserved name", "81 c1", "wrong msgpack marker Reserved"),
        err<Command>("bad UTF-8 name", "81 a2 c3 28 80",
                     "string found to be invalid utf8: invalid utf-8 sequence of "
                     "1 bytes from index 0"),
        err<Command>("bad UTF-8 bin name", "81 c4 02 c3 28 80",
                     "unknown variant `\xef\xbf\xbd(`, expected one of " + commands),
        err<Command>("empty map", "80", "array had incorrect length, expected 1"),
        err<Command>("two entries", "82 'Hold " + HOLD_BODY + " 'Hold " + HOLD_BODY,
                     "array had incorrect length, expected 1"),
        err<Command>("empty map 16", "de 00 00", "array had incorrect length, expected 1"),
        err<Command>("cut map 16", "de 00", "IO error while reading data: failed to fill whole buffer"),
        err<Command>("bare Hold", "'Hold", "invalid type: unit variant, expected struct variant"),
        err<Command>("bare 12", "0c", "invalid type: unit variant, expected struct variant"),
        err<Command>("bare unknown", "'hold", "unknown variant `hold`, expected one of " + commands),
        err<Command>("nil", "c0", "invalid type: unit value, expected variant identifier"),
        err<Command>("cut name", "81 a4 48 6f", "IO error while reading data: unexpected end of file"),
        err<Command>("no body", "81 'Hold", marker_end),
        // The queued-command list and its pairs.
        err<CommandList>("tick -1", "91 92 ff " + sg, "invalid value: integer `-1`, expected u64"),
        err<CommandList>("tick int 64 -1", "91 92 d3 ff ff ff ff ff ff ff ff " + sg,
                         "invalid value: integer `-1`, expected u64"),
        err<CommandList>("tick nil", "91 92 c0 " + sg, "invalid type: unit value, expected u64"),
        err<CommandList>("tick true", "91 92 c3 " + sg, "invalid type: boolean `true`, expected u64"),
        err<CommandList>("tick 1.5", "91 92 ca 3f c0 00 00 " + sg,
                         "invalid type: floating point `1.5`, expected u64"),
        err<CommandList>("tick string", "91 92 a1 35 " + sg, "wrong msgpack marker FixStr(1)"),
        err<CommandList>("tick bin", "91 92 c4 01 05 " + sg, "wrong msgpack marker Bin8"),
        err<CommandList>("tick array", "91 92 92 01 02 " + sg, "wrong msgpack marker FixArray(2)"),
        err<CommandList>("tick map", "91 92 81 01 02 " + sg, "wrong msgpack marker FixMap(1)"),
        err<CommandList>("tick reserved", "91 92 c1 " + sg, "wrong msgpack marker Reserved"),
        err<CommandList>("pair []", "91 90", "invalid length 0, expected a tuple of size 2"),
        err<CommandList>("pair [5]", "91 91 05", "invalid length 1, expected a tuple of size 2"),
        err<CommandList>("pair of three", "91 93 05 " + sg + " 00", "array had incorrect length, expected 2"),
        err<CommandList>("pair of three, bad command", "91 93 05 c0 00",
                         "invalid type: unit value, expected variant identifier"),
        err<CommandList>("pair as bin", "91 c4 02 05 07", "invalid type: integer `7`, expected enum Command"),
        err<CommandList>("pair as one-byte bin", "91 c4 01 05",
                         "invalid length 1, expected a tuple of size 2"),
        err<CommandList>("pair as empty bin", "91 c4 00", "invalid length 0, expected a tuple of size 2"),
        err<CommandList>("pair 7", "91 07", "invalid type: integer `7`, expected a tuple of size 2"),
        err<CommandList>("pair nil", "91 c0", "invalid type: unit value, expected a tuple of size 2"),
        err<CommandList>("pair map", "91 80", "invalid type: map, expected a tuple of size 2"),
        err<CommandList>("pair string", "91 a1 61", "invalid type: string \"a\", expected a tuple of size 2"),
        err<CommandList>("list as bin", "c4 01 05", "invalid type: integer `5`, expected a tuple of size 2"),
        err<CommandList>("list as map", "80", "invalid type: map, expected a sequence"),
        err<CommandList>("list nil", "c0", "invalid type: unit value, expected a sequence"),
        err<CommandList>("list true", "c3", "invalid type: boolean `true`, expected a sequence"),
        err<CommandList>("list 5", "05", "invalid type: integer `5`, expected a sequence"),
        err<CommandList>("list 1.5", "cb 3f f8 00 00 00 00 00 00",
                         "invalid type: floating point `1.5`, expected a sequence"),
        err<CommandList>("list ext", "d4 00 00", "invalid type: newtype struct, expected a sequence"),
        err<CommandList>("list bad UTF-8", "a1 ff",
                         "string found to be invalid utf8: invalid utf-8 "
                         "sequence of 1 bytes from index 0"),
        err<CommandList>("list reserved", "c1", "wrong msgpack marker Reserved"),
        err<CommandList>("second pair fails", "92 92 01 " + sg + " 91 05",
                         "invalid length 1, expected a tuple of size 2"),
        err<CommandList>("100 announced, one there", "dc 00 64 92 01 " + sg, marker_end),
        // Outcomes.
        err<Outcome>("key -1", "84 ff 00 'tick 01 'command " + sg + " 'result 81 'Ok c0",
                     "invalid type: integer `-1`, expected field identifier"),
        err<Outcome>("no result", "82 'tick 01 'command " + sg, "missing field `result`"),
        err<Outcome>("command only", "81 'command " + sg, "missing field `tick`"),
        err<Outcome>("tick twice", "83 'tick 01 00 c1 'command " + sg, "duplicate field `tick`"),
        err<Outcome>("two elements", "92 01 " + sg,
                     "invalid length 2, expected struct Outcome with 3 elements"),
        err<Outcome>("four elements", "94 01 " + sg + " 81 'Ok c0 00",
                     "array had incorrect length, expected 3"),
        err<Outcome>("integer", "03", "invalid type: integer `3`, expected struct Outcome"),
        err<Outcome>("tick -1", "83 'tick ff", "invalid value: integer `-1`, expected u64"),
        err<std::vector<Outcome>>("empty bin", "91 c4 00",
                                  "invalid length 0, expected struct Outcome with 3 elements"),
        err<std::vector<Outcome>>("one-byte bin", "91 c4 01 05",
                                  "invalid length 1, expected struct Outcome with 3 elements"),
        err<std::vector<Outcome>>("bin", "91 c4 02 05 07",
                                  "invalid type: integer `7`, expected enum Command"),
        err<std::vector<Outcome>>("list as bin", "c4 01 05",
                                  "invalid type: integer `5`, expected struct Outcome"),
        err<std::vector<Outcome>>("nil", "c0", "invalid type: unit value, expected a sequence"),
        err<std::vector<Outcome>>("true", "c3", "invalid type: boolean `true`, expected a sequence"),
        err<std::vector<Outcome>>("map", "80", "invalid type: map, expected a sequence"),
        err<std::vector<Outcome>>("ext", "c7 00 01", "invalid type: newtype struct, expected a sequence"),
        err<std::vector<Outcome>>("string", "a2 6f 6b", "invalid type: string \"ok\", expected a sequence"),
        err<std::vector<Outcome>>("reserved", "c1", "wrong msgpack marker Reserved"),
        err<std::vector<Outcome>>("second fails", "92 93 01 " + sg + " 81 'Ok c0 93 01 " + sg + " 81 'Ok ff",
                                  "invalid value: integer `-1`, expected u32"),
        // Results.
        err<CommandResult>("index 2", "81 02 c0", "invalid value: integer `2`, expected `Ok` or `Err`"),
        err<CommandResult>("ok", "81 'ok c0", "unknown variant `ok`, expected `Ok` or `Err`"),
        err<CommandResult>("bin not UTF-8", "81 c4 01 ff c0",
                           "invalid value: byte array, expected `Ok` or `Err`"),
        err<CommandResult>("str not UTF-8", "81 a1 ff c0",
                           "string found to be invalid utf8: invalid utf-8 "
                           "sequence of 1 bytes from index 0"),
        err<CommandResult>("-1", "81 ff c0", "invalid type: integer `-1`, expected `Ok` or `Err`"),
        err<CommandResult>("nil", "81 c0 c0", "invalid type: unit value, expected `Ok` or `Err`"),
        err<CommandResult>("true", "81 c3 c0", "invalid type: boolean `true`, expected `Ok` or `Err`"),
        err<CommandResult>("float", "81 cb 3f f8 00 00 00 00 00 00 c0",
                           "invalid type: floating point `1.5`, expected `Ok` or `Err`"),
        err<CommandResult>("array", "81 90 c0", "invalid type: sequence, expected `Ok` or `Err`"),
        err<CommandResult>("map", "81 80 c0", "invalid type: map, expected `Ok` or `Err`"),
        err<CommandResult>("ext", "81 d4 00 00 c0", "invalid type: newtype struct, expected `Ok` or `Err`"),
        err<CommandResult>("empty map", "80", "array had incorrect length, expected 1"),
        err<CommandResult>("two entries", "82 'Ok c0 'Ok c0", "array had incorrect length, expected 1"),
        err<CommandResult>("bare Ok", "'Ok", "invalid type: unit variant, expected newtype variant"),
        err<CommandResult>("bare 1", "01", "invalid type: unit variant, expected newtype variant"),
        err<CommandResult>("Ok -1", "81 'Ok ff", "invalid value: integer `-1`, expected u32"),
        err<CommandResult>("Ok 2^32", "81 'Ok cf 00 00 00 01 00 00 00 00",
                           "invalid value: integer `4294967296`, expected u32"),
        err<std::vector<CommandResult>>("from a byte", "c4 01 00",
                                        "invalid type: integer `0`, expected enum Result"),
        // Command errors.
        err<CommandError>("index 12", "81 0c 09",
                          "invalid value: integer `12`, expected variant index 0 <= i < 12"),
        err<CommandError>("index -1", "81 ff 09", "invalid type: integer `-1`, expected variant identifier"),
        err<CommandError>("true", "81 c3 09", "invalid type: boolean `true`, expected variant identifier"),
        err<CommandError>("bare NoMana", "'NoMana", "invalid type: unit variant, expected newtype variant"),
        err<CommandError>("bare 11", "0b", "invalid type: unit variant, expected newtype variant"),
        err<CommandError>("empty map", "80", "array had incorrect length, expected 1"),
        err<CommandError>("two entries", "82 'NoMana 01 'NoMana 02",
                          "array had incorrect length, expected 1"),
        err<CommandError>("noMana", "81 'noMana 01", "unknown variant `noMana`, expected one of " + errors),
        err<CommandError>("bin not UTF-8", "81 c4 02 4e ff 01",
                          "unknown variant `N\xef\xbf\xbd`, expected one of " + errors),
        err<CommandError>("str not UTF-8", "81 a2 4e ff 01",
                          "string found to be invalid utf8: invalid utf-8 "
                          "sequence of 1 bytes from index 1"),
        err<CommandError>("NoSuchPlayer 300", "81 'NoSuchPlayer cd 01 2c",
                          "invalid value: integer `300`, expected u8"),
        err<CommandError>("NoMana 2^32", "81 'NoMana cf 00 00 00 01 00 00 00 00",
                          "invalid value: integer `4294967296`, expected u32"),
        err<CommandError>("Place Blocked bare", "81 'Place 'Blocked",
                          "invalid type: unit variant, expected tuple variant"),
        err<CommandError>("Place empty map", "81 'Place 80", "array had incorrect length, expected 0"),
        err<CommandError>("Place two entries", "81 'Place 82 'OutsideMap c0 'OutsideMap c0",
                          "array had incorrect length, expected 2"),
        err<CommandError>("Place index 6", "81 'Place 81 06 c0",
                          "invalid value: integer `6`, expected variant index 0 <= i < 6"),
        err<CommandError>("TooFar nil", "81 'TooFar c0", "invalid type: unit value, expected struct Pos"),
        err<std::vector<CommandError>>("from a byte", "c4 01 00",
                                       "invalid type: integer `0`, expected enum CommandError"),
        err<std::vector<TrainChange>>("from a byte", "c4 01 07",
                                      "invalid type: integer `7`, expected enum TrainChange"),
        err<TrainChange>("bare Add", "'Add", "invalid type: unit variant, expected newtype variant"),
        err<TrainChange>("Add 2^31", "81 'Add ce 80 00 00 00",
                         "invalid value: integer `2147483648`, expected i32"),
        // Field keys of a body.
        err<Command>("int 8 key", pb + "81 d0 01 05", "invalid type: integer `1`, expected field identifier"),
        err<Command>("-1 key", pb + "81 ff 05", "invalid type: integer `-1`, expected field identifier"),
        err<Command>("nil key", pb + "81 c0 05", "invalid type: unit value, expected field identifier"),
        err<Command>("true key", pb + "81 c3 05", "invalid type: boolean `true`, expected field identifier"),
        err<Command>("1.5 key", pb + "81 cb 3f f8 00 00 00 00 00 00 05",
                     "invalid type: floating point `1.5`, expected field identifier"),
        err<Command>("map key", pb + "81 80 05", "invalid type: map, expected field identifier"),
        err<Command>("array key", pb + "81 91 00 05", "invalid type: sequence, expected field identifier"),
        err<Command>("ext key", pb + "81 d5 00 00 00 05",
                     "invalid type: newtype struct, expected field identifier"),
        err<Command>("reserved key", pb + "81 c1 05", "wrong msgpack marker Reserved"),
        // Bodies.
        err<Command>("no pos", pb + "82 'player 01 'kind 05", "missing field `pos`"),
        err<Command>("player twice", pb + "83 'player 01 00 c1 'kind 05", "duplicate field `player`"),
        err<Command>("duplicate before missing", pb + "82 'kind 01 'kind 05", "duplicate field `kind`"),
        err<Command>("bad entry before missing", pb + "82 'kind 01 'pos c0",
                     "invalid type: unit value, expected struct Pos"),
        err<Command>("kind 300", pb + "83 'player 01 'kind cd 01 2c 'pos 92 00 00",
                     "invalid value: integer `300`, expected u8"),
        err<Command>("kind 256", pb + "81 'kind cd 01 00", "invalid value: integer `256`, expected u8"),
        err<Command>("kind \"5\"", pb + "81 'kind a1 35", "wrong msgpack marker FixStr(1)"),
        err<Command>("kind map 16", pb + "81 'kind de 00 00", "wrong msgpack marker Map16"),
        err<Command>("kind nil", pb + "81 'kind c0", "invalid type: unit value, expected u8"),
        err<Command>("kind 1.5", pb + "81 'kind cb 3f f8 00 00 00 00 00 00",
                     "invalid type: floating point `1.5`, expected u8"),
        err<Command>("priority 1", "81 'SetSitePriority 81 'priority 01",
                     "invalid type: integer `1`, expected a boolean"),
        err<Command>("priority nil", "81 'SetSitePriority 81 'priority c0",
                     "invalid type: unit value, expected a boolean"),
        err<Command>("priority 0.5", "81 'SetSitePriority 81 'priority cb 3f e0 00 00 00 00 00 00",
                     "invalid type: floating point `0.5`, expected a boolean"),
        err<Command>("building -1", "81 'Demolish 81 'building ff",
                     "invalid value: integer `-1`, expected u32"),
        err<Command>("Demolish of three", "81 'Demolish 93 01 02 03",
                     "array had incorrect length, expected 2"),
        err<Command>("Stored", "81 'SetStored 84 'player 01 'building 02 'good 03 'Stored c3",
                     "missing field `stored`"),
        err<Command>("stopped twice", "81 'SetStopped 82 02 c3 'stopped c3", "duplicate field `stopped`"),
        err<Command>("no vehicles, no to", "81 'Waypoint 82 'player 01 'veskers 90",
                     "missing field `vehicles`"),
        err<Command>("to twice", "81 'SendVehicles 82 'to 92 00 00 'to c1", "duplicate field `to`"),
        err<Command>("veskers of nil", "81 'Send 81 'veskers 91 c0",
                     "invalid type: unit value, expected u32"),
        err<Command>("veskers map", "81 'Send 81 'veskers 80", "invalid type: map, expected a sequence"),
        err<Command>("ratio of five", "81 'SetWeaponRatio 81 'ratio 95 01 02 03 04 05",
                     "array had incorrect length, expected 4"),
        err<Command>("ratio of three", "81 'SetWeaponRatio 81 'ratio 93 01 02 03",
                     "invalid length 3, expected an array of length 4"),
        err<Command>("ratio bin of three", "81 'SetWeaponRatio 81 'ratio c4 03 01 02 03",
                     "invalid length 3, expected an array of length 4"),
        err<Command>("ratio nil", "81 'SetWeaponRatio 81 'ratio c0",
                     "invalid type: unit value, expected an array of length 4"),
        err<Command>("weights bin", "81 'SetDistribution 81 'weights c4 01 05",
                     "invalid type: integer `5`, expected a tuple of size 2"),
        err<Command>("weight of three", "81 'SetDistribution 81 'weights 91 93 01 02 03",
                     "array had incorrect length, expected 2"),
        err<Command>("weight of one", "81 'SetDistribution 81 'weights 91 91 01",
                     "invalid length 1, expected a tuple of size 2"),
        err<Command>("weight bin of one", "81 'SetDistribution 81 'weights 91 c4 01 01",
                     "invalid length 1, expected a tuple of size 2"),
        err<Command>("args 2^31", "81 'ScriptEvent 81 'args 91 ce 80 00 00 00",
                     "invalid value: integer `2147483648`, expected i32"),
        err<Command>("change 128", "81 'ChangeSoldierOrder 81 'change cc 80",
                     "invalid value: integer `128`, expected i8"),
        err<Command>("change -129", "81 'ChangeSoldierOrder 81 'change d1 ff 7f",
                     "invalid value: integer `-129`, expected i8"),
        err<Command>("TrainChange index 2", "81 'SetTarget 81 'change 81 02 00",
                     "invalid value: integer `2`, expected variant index 0 <= i < 2"),
        err<Command>("TrainChange empty map", "81 'SetTarget 81 'change 80",
                     "array had incorrect length, expected 0"),
        err<Command>("view from a byte", "81 'ScriptView c4 02 01 05",
                     "invalid type: integer `5`, expected struct ScriptView"),
        err<Command>("view without zoom", "81 'ScriptView 81 'view 82 'veskers 90 'vehicles 90",
                     "missing field `zoom`"),
        err<Command>("SetWorkArea bin", "81 'SetWorkArea c4 03 01 02 07",
                     "invalid type: integer `7`, expected struct Pos"),
        err<Command>("Send bin", "81 'Send c4 02 01 09", "invalid type: integer `9`, expected a sequence"),
        err<Command>("Send one-byte bin", "81 'Send c4 01 01",
                     "invalid length 1, expected struct variant Command::Send "
                     "with 4 elements"),
        err<Command>("SendVehicles 5", "81 'SendVehicles 05",
                     "invalid type: integer `5`, expected struct variant "
                     "Command::SendVehicles"),
        err<Command>("SaveGame empty array", "81 'SaveGame 90",
                     "invalid length 0, expected struct variant "
                     "Command::SaveGame with 1 element"),
        // Input that ends early.
        err<Command>("after the body header", pb + "83", marker_end),
        err<Command>("str 8 key without length", pb + "81 d9",
                     "IO error while reading data: failed to fill whole buffer"),
        err<Command>("key cut", pb + "81 a6 70 6c 61", "IO error while reading data: unexpected end of file"),
        err<Command>("bin body cut", pb + "c4 05 01", "IO error while reading data: unexpected end of file"),
        err<Command>("uint 32 cut", "81 'Demolish 82 'player 01 'building ce 00 01",
                     "IO error while reading data: failed to fill whole buffer"),
    };
    // Two differences between the texts are easy to lose in a change. A sequence that is too short
    // says "invalid length" with the length found, one that is too long says "array had incorrect
    // length" with the length expected. And a variant's map with the wrong number of entries says
    // "expected 1" at the top level, but inside another value the text carries the number of
    // entries found: 0 for an empty map in Place or TrainChange, 2 for two entries.
    save_forms::check_errors(cases);
}

// The limit counts as exceeded once the budget reaches zero, not below it: a body that takes one
// unit fails with a depth of 1 and passes with 2. The cases use the same Demolish command, so only
// the form of its body and the budget differ.
TEST(CommandForms, NestingBudgetOfBodies) {
    // The wrapper takes no unit; a map or array body takes one, a bin body none.
    EXPECT_EQ(error_of<Command>(hex("81 'Demolish 82 'player 01 'building 02"), {.depth = 1}),
              "depth limit exceeded");
    EXPECT_EQ(error_of<Command>(hex("81 'Demolish 92 01 02"), {.depth = 1}), "depth limit exceeded");
    // The two bytes of the bin are read as the fields in order, player 1 and building 2. It passes
    // with the budget that fails the other two forms.
    EXPECT_EQ(dec<Command>(hex("81 'Demolish c4 02 01 02"), {.depth = 1}), (Command{cmd::Demolish{1, 2}}));
    // The same bytes as in the first case with one unit more, which shows that the limit is exact.
    EXPECT_EQ(dec<Command>(hex("81 'Demolish 82 'player 01 'building 02"), {.depth = 2}),
              (Command{cmd::Demolish{1, 2}}));
    // A skipped value keeps to the budget without recursing.
    Bytes deep = hex("81 'Demolish 83 'player 01 'building 02 'extra");
    // Each 91 opens an array whose only element is the next one, which makes 1100 levels under a
    // key Demolish doesn't have. No depth is passed when this is read, so the default budget
    // applies; if that were raised beyond these levels, the test would need more of them.
    for (int i = 0; i < 1100; ++i)
        deep.push_back(0x91);
    // Closes the innermost array, so the input is complete and can't fail for ending early.
    deep.push_back(0x00);
    EXPECT_EQ(error_of<Command>(deep), "depth limit exceeded");
}

// Forged counts reserve no more than the shared 1 MiB before the elements arrive.
TEST(CommandForms, ForgedCountsReserveAtMostOneMebibyte) {
    {
        // 100,000 pairs announced, one there.
        const Bytes in = cat(hex("dd 00 01 86 a0 92 01"), hex(PLACE));
        // The reader is used directly because the list has to be inspected after the failed read.
        mp::Reader r(in);
        CommandList list;
        EXPECT_FALSE(mp::read_value(r, list));
        // The first pair is read whole; the input ends where the second one's marker is due.
        EXPECT_EQ(r.error().to_string(), "IO error while reading marker: failed to fill whole buffer");
        // Capacity shows what was allocated, which size would hide. A pair holds a 64-bit tick and
        // a command, so it takes at least 16 bytes, and room for all 100,000 would be at least
        // 1,600,000 bytes, above the limit of 1,048,576.
        EXPECT_LE(list.capacity() * sizeof(CommandList::value_type), std::size_t{1} << 20);
    }
    {
        // 100,000 pairs announced over 2 MiB of input: the reservation stops at 1 MiB of pairs.
        Bytes in = hex("dd 00 01 86 a0");
        // The filler makes the input longer than the count: 2,097,152 bytes for 100,000 pairs. A
        // bound by the input left would therefore let the whole count through, and only the 1 MiB
        // limit can hold it back.
        in.resize(in.size() + (std::size_t{2} << 20), 0xc0);
        mp::Reader r(in);
        CommandList list;
        EXPECT_FALSE(mp::read_value(r, list));
        // The first filler byte is a nil where a pair should be, so no element is read and the
        // capacity below comes from the reservation alone.
        EXPECT_EQ(r.error().to_string(), "invalid type: unit value, expected a tuple of size 2");
        // Without this check a reader that reserved nothing would pass the upper bound too.
        EXPECT_GT(list.capacity(), 0u);
        EXPECT_LE(list.capacity() * sizeof(CommandList::value_type), std::size_t{1} << 20);
    }
    {
        // 2³² − 1 ids announced in a Send, then 2 MiB of ids and a nil.
        Bytes in = hex("81 'Send 84 'player 01 'veskers dd ff ff ff ff");
        // Each byte 05 is a whole id, so 2,097,152 ids arrive. At four bytes each they need 8 MiB,
        // eight times the reservation, and the list has to grow while reading.
        in.resize(in.size() + (std::size_t{2} << 20), 0x05);
        // The nil ends the read with a type error, which tells this case from one that runs out of
        // input.
        in.push_back(0xc0);
        mp::Reader r(in);
        Command c;
        EXPECT_FALSE(mp::read_value(r, c));
        EXPECT_EQ(r.error().to_string(), "invalid type: unit value, expected u32");
        // A failed read leaves the command as far as it got: the variant is already Send and keeps
        // the ids read before the nil.
        const auto* send = std::get_if<cmd::Send>(&c);
        ASSERT_NE(send, nullptr);
        // The ids that were there were read, past the reservation.
        EXPECT_GE(send->veskers.size(), std::size_t{2} << 20);
    }
    {
        // The same count with two ids after it: the list reserves for the input left and grows only with what
        // arrives.
        const Bytes in = hex("81 'Send 84 'player 01 'veskers dd ff ff ff ff 01 02");
        // Only two bytes follow the count, one for each id, and the read then fails for lack of a
        // third.
        mp::Reader r(in);
        Command c;
        EXPECT_FALSE(mp::read_value(r, c));
        EXPECT_EQ(r.error().to_string(), "IO error while reading marker: failed to fill whole buffer");
        // The bound is tight on purpose: two ids arrived, and 4 leaves a little room for how the
        // vector grows. Reserving even the 1 MiB limit, 262,144 ids, would fail here. std::get
        // throws if the command is not a Send.
        EXPECT_LE(std::get<cmd::Send>(c).veskers.capacity(), 4u);
    }
    {
        // Between the two: 2³² − 1 announced over 2 MiB of input; the ids reserved fit 1 MiB.
        Bytes in = hex("81 'Send 84 'player 01 'veskers dd ff ff ff ff");
        // As with the pairs above, nil filler stops the read at the first element, so the capacity
        // is the reservation itself and not the result of growth.
        in.resize(in.size() + (std::size_t{2} << 20), 0xc0);
        mp::Reader r(in);
        Command c;
        EXPECT_FALSE(mp::read_value(r, c));
        EXPECT_EQ(r.error().to_string(), "invalid type: unit value, expected u32");
        const auto& ids = std::get<cmd::Send>(c).veskers;
        EXPECT_GT(ids.capacity(), 0u);
        // The input left would allow 2,097,152 ids, or 8 MiB; the limit brings that down to at
        // most 262,144. Here the limit is the smaller bound, in the case before it was the input.
        EXPECT_LE(ids.capacity() * sizeof(std::uint32_t), std::size_t{1} << 20);
    }
}

// A writer whose output cannot grow past a cap fails with the out-of-memory text and returns no bytes.
TEST(CommandForms, WriterOutOfRoom) {
    // The fixed seed gives the same commands on each run, so a cap that fails can be tried again.
    qx::testkit::TestRng rng(5);
    CommandList list;
    for (int i = 0; i < 20; ++i)
        list.emplace_back(static_cast<std::uint64_t>(i), qx::testkit::random_value<Command>(rng));
    // The full output sets both ends of the test: its size is the first cap that must be enough,
    // and its bytes are what the last line compares with.
    const Bytes whole = enc(list, true);
    // The step grows with the cap: 0 to 7 one by one, then 9, 11, 13, 15, 18 and so on. Small caps
    // are all tried, where the first headers are written, and larger ones are sampled so that the
    // sweep stays short. The full size is left out because it must succeed.
    for (std::size_t cap = 0; cap < whole.size(); cap += 1 + cap / 7) {
        auto r = to_msgpack(list, {.max_capacity = cap});
        ASSERT_FALSE(r) << cap;
        // Kind and text are the same wherever the room runs out, even at cap 0 where not one byte
        // fits.
        EXPECT_EQ(r.error().kind, mp::Error::Kind::write);
        EXPECT_EQ(r.error().to_string(),
                  "invalid value write: error while writing "
                  "multi-byte MessagePack value");
    }
    // A cap of exactly the output's size must do: the writer may not ask for spare room beyond the
    // bytes it returns.
    EXPECT_EQ(*to_msgpack(list, {.max_capacity = whole.size()}), whole);
}

}  // namespace

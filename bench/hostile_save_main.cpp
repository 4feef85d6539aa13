// qx_hostile_save: the cost of refusing the save tests' hostile saves (a few hundred kilobytes stating a
// million or more empty records), in time and memory, on both ways a save comes in.
//   qx_hostile_save write DIR   writes each hostile save of the save tests (hostile-N.qxsave, N as in
//                               HOSTILE_STATES), the saves at the sizes of faults once found
//                               (fault-*.qxsave), one save per list and string field of the saved types
//                               stated large (field-*.qxsave, from their descriptions) and a save of the same
//                               small world that loads (plain.qxsave)
//   qx_hostile_save load FILE   reads FILE as a load does: the file read, then the save read from its bytes
//   qx_hostile_save lan FILE    reads FILE as a peer reads a save it received: the base64 text the host
//                               sends is made first; then it is decoded and the save read from its bytes
// Both read with the default rule tables, as the save tests do. A reading mode prints whether the save
// loaded, the CPU time of the reading and the process's peak resident memory during it (the peak is reset
// just before, so what the program held already is in it but nothing it did earlier); one file a run, so that
// each peak is its own. Status 0 when the save loaded or was refused with a message, 2 on wrong use or a file
// that cannot be made.

#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "../qx-net/tests/received_save_fixture.hpp"
#include "../qx-sim/tests/save/hostile_fields.hpp"
#include "../qx-sim/tests/save/list_budget_fixture.hpp"
#include "qx/data/rules.hpp"
#include "qx/net/base64.hpp"
#include "qx/net/savegame.hpp"
#include "qx/sim/core/world_record.hpp"
#include "qx/sim/save/codec_records.hpp"
#include "qx/testkit/sim_rules.hpp"
#include "qx/testkit/world_builder.hpp"

namespace {

namespace sg = qx::net::savegame;
using Bytes = std::vector<std::uint8_t>;

using qx::net::testing::received_save_file;

bool write_bytes(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        fmt::print(stderr, "{}: nicht geschrieben\n", path.string());
        return false;
    }
    fmt::print("{}: {} Bytes\n", path.string(), bytes.size());
    return true;
}

int write_all(const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    const Bytes plain = received_save_file(
        qx::sim::testing::packed(*qx::sim::to_msgpack(qx::testkit::sim_world(4, 1), {.struct_map = true})));
    if (!write_bytes(dir / "plain.qxsave", plain)) return 2;
    int n = 0;
    for (const auto& h : qx::sim::testing::HOSTILE_STATES) {
        fmt::print("{}: ", h.name);
        if (!write_bytes(dir / fmt::format("hostile-{}.qxsave", n++),
                         received_save_file(qx::sim::testing::hostile_state(h))))
            return 2;
    }
    namespace t = qx::sim::testing;
    const Bytes packed_plain =
        t::packed(*qx::sim::to_msgpack(qx::testkit::sim_world(4, 1), {.struct_map = true}));
    const std::pair<const char*, std::function<Bytes()>> faults[] = {
        {"fault-names", [] { return received_save_file(t::named_values_state(23'900, 16'000)); }},
        {"fault-names-vehicles",
         [] { return received_save_file(t::named_values_state(23'900, 16'000, 1'300'000)); }},
        {"fault-events", [&] { return received_save_file(packed_plain, t::many_event_lists(20'000'000)); }},
        {"fault-layer", [] { return received_save_file(t::one_layer_state(2048, std::size_t{300} << 20)); }},
        {"fault-given-up", [] { return received_save_file(t::given_up_state(1'000'000)); }},
    };
    for (const auto& [name, make] : faults)
        if (!write_bytes(dir / fmt::format("{}.qxsave", name), make())) return 2;
    // A large save that loads, for comparing the cost of a load: the save benchmarks' world of side 512.
    {
        qx::sim::World big = qx::testkit::random_world({.side = 512,
                                                        .players = 8,
                                                        .veskers = 10000,
                                                        .buildings = 1500,
                                                        .stacks = 3000,
                                                        .queued = 500,
                                                        .max_path = 24,
                                                        .job_percent = 100,
                                                        .goods = 64,
                                                        .script_ui = 512,
                                                        .every_record = true,
                                                        .smooth_layers = true},
                                                       36);
        qx::testkit::fit_to_map(big, 38);
        sg::Header h;
        h.engine = "0.1.1";
        h.name = "Burg am See";
        h.map = "map/multiplayer/big.map";
        h.map_name = "big";
        h.colors = {0, 1, 2, 3, 4, 5, 6, 7};
        h.names = {"A", "B", "C", "D", "E", "F", "G", "H"};
        h.view = {100, 100, 1};
        const auto file = sg::encode(h, big);
        if (!file || !write_bytes(dir / "big-512.qxsave", *file)) return 2;
    }
    const Bytes prefix = t::world_probe_prefix();
    const auto file_name = [](std::string path) {
        for (char& c : path)
            if (c == '[' || c == ']' || c == ':') c = '_';
        return path;
    };
    for (const auto& p : t::field_probes<qx::sim::World>())
        if (!write_bytes(dir / fmt::format("field-world.{}.qxsave", file_name(p.path)),
                         received_save_file(t::packed(t::world_probe_state(p.path, p.bytes, prefix)))))
            return 2;
    for (const auto& p : t::field_probes<qx::sim::script::SavedScript>())
        if (!write_bytes(dir / fmt::format("field-script.{}.qxsave", file_name(p.path)),
                         received_save_file(packed_plain, p.bytes)))
            return 2;
    return 0;
}

double cpu_ms() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return (static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3) +
           (static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3);
}

// A line of /proc/self/status in KiB (VmRSS, VmHWM).
long status_kib(std::string_view key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.starts_with(key) && line.size() > key.size() && line[key.size()] == ':')
            return std::stol(line.substr(key.size() + 1));
    return -1;
}

// The peak resident memory starts again from what is resident now.
void reset_peak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

int read_one(std::string_view mode, const std::filesystem::path& path) {
    const qx::data::rules::Rules rules;
    std::optional<std::string> text;
    if (mode == "lan") {
        auto bytes = sg::read_file(path);
        if (!bytes) {
            fmt::print(stderr, "{}\n", bytes.error().to_string());
            return 2;
        }
        text = qx::net::base64(*bytes);
    }
    const long before = status_kib("VmRSS");
    reset_peak();
    const double start = cpu_ms();
    sg::Result<sg::Loaded> loaded = std::unexpected(sg::Error{"leer", {}});
    if (text) {
        auto bytes = qx::net::unbase64(std::exchange(*text, {}));
        if (!bytes) {
            fmt::print(stderr, "kein base64\n");
            return 2;
        }
        loaded = sg::read_data(*bytes, rules);
    } else {
        auto bytes = sg::read_file(path);
        if (!bytes) {
            fmt::print(stderr, "{}\n", bytes.error().to_string());
            return 2;
        }
        loaded = sg::read_data(*bytes, rules);
    }
    const double took = cpu_ms() - start;
    const long peak = status_kib("VmHWM");
    fmt::print("{} {}: {} · CPU {:.0f} ms · Spitze {:.1f} MiB (davor {:.1f} MiB)\n", mode,
               path.filename().string(),
               loaded ? std::string("geladen") : "abgelehnt: " + loaded.error().to_string(), took,
               static_cast<double>(peak) / 1024.0, static_cast<double>(before) / 1024.0);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        fmt::print(stderr, "Aufruf: qx_hostile_save write DIR | load FILE | lan FILE\n");
        return 2;
    }
    const std::string_view mode = argv[1];
    if (mode == "write") return write_all(argv[2]);
    if (mode == "load" || mode == "lan") return read_one(mode, argv[2]);
    fmt::print(stderr, "unbekannte Art: {}\n", mode);
    return 2;
}

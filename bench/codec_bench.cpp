// JSON and MessagePack throughput on LAN-message-sized records and on large arrays of small records.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "qx/codec/json.hpp"
#include "qx/codec/msgpack.hpp"

namespace {

using qx::codec::field;

// Times the codec's two formats on data shaped like the program's own: JSON on one Turn and on
// about a megabyte of Send records, MessagePack on 100,000 Unit records and on a plain byte array.
// The describe functions name the fields the codec handles, so a field left out there would not be
// part of the measured work. Inputs are built before the loops. Writers add up the bytes they
// produced and readers multiply the input's length by the iterations, so the rates are in encoded
// bytes.
struct Pos {
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    static constexpr auto describe() {
        return qx::codec::record("Pos", field("x", &Pos::x), field("y", &Pos::y));
    }
};

// About the size of a turn message with a few commands.
struct Send {
    std::uint8_t player = 0;
    std::vector<std::uint32_t> veskers;
    Pos to;
    bool force = false;
    static constexpr auto describe() {
        return qx::codec::record("Send", field("player", &Send::player), field("veskers", &Send::veskers),
                                 field("to", &Send::to), field("force", &Send::force));
    }
};
struct Demolish {
    std::uint8_t player = 0;
    std::uint32_t building = 0;
    static constexpr auto describe() {
        return qx::codec::record("Demolish", field("player", &Demolish::player),
                                 field("building", &Demolish::building));
    }
};
// Inheriting the variant's constructors lets a Send or a Demolish be pushed directly into a vector
// of commands. The description gives only a name, as the alternatives already stand in the base
// class.
struct Command : std::variant<Send, Demolish> {
    using variant::variant;
    static constexpr auto describe() { return qx::codec::enumeration("Command"); }
};
struct Turn {
    std::uint32_t turn = 0;
    std::vector<Command> commands;
    std::optional<std::string> note;
    static constexpr auto describe() {
        return qx::codec::record("Turn", field("turn", &Turn::turn), field("commands", &Turn::commands),
                                 field("note", &Turn::note));
    }
};

// Twelve commands, a Send and a Demolish in turn. The six Sends carry eight ids each, running from
// 1000 to 1047 without a gap, and the Demolishes name buildings 70000 to 70005.
Turn message() {
    Turn t;
    t.turn = 123456;
    for (std::uint32_t i = 0; i < 6; ++i) {
        Send s;
        s.player = 3;
        for (std::uint32_t k = 0; k < 8; ++k)
            s.veskers.push_back(1000 + i * 8 + k);
        s.to = Pos{static_cast<std::uint16_t>(100 + i), 200};
        t.commands.push_back(s);
        t.commands.push_back(Demolish{3, 70000 + i});
    }
    // The inner quotation marks have to be escaped in JSON, so the string is not a plain copy for
    // the writer or the reader.
    t.note = "Wir greifen \"jetzt\" an";
    return t;
}

// Adds records until their JSON reaches the wanted size, so the result overshoots by less than one
// record, and a size of 0 gives an empty vector. The records differ in their numbers and in the
// flag, and so slightly in length.
std::vector<Send> many_records(std::size_t bytes) {
    std::vector<Send> out;
    std::size_t size = 0;
    for (std::uint32_t i = 0; size < bytes; ++i) {
        Send s{static_cast<std::uint8_t>(i % 8),
               {i, i + 1, i * 7},
               Pos{static_cast<std::uint16_t>(i), 9},
               i % 2 == 0};
        // Each record is encoded once just to measure it; the extra byte stands for the separator
        // between array elements.
        size += qx::codec::json::to_string(s).size() + 1;
        out.push_back(std::move(s));
    }
    return out;
}

void BM_JsonWrite_LanMessage(benchmark::State& state) {
    const Turn t = message();
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto text = qx::codec::json::to_string(t);
        // The total grows over all iterations, so it is passed on below without multiplying by
        // their number.
        bytes += text.size();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

void BM_JsonRead_LanMessage(benchmark::State& state) {
    // The text is encoded once up front, so the loop times reading alone.
    const std::string text = qx::codec::json::to_string(message());
    for (auto _ : state) {
        auto t = qx::codec::json::from_string<Turn>(text);
        if (!t) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(t);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_JsonWrite_1MB_Records(benchmark::State& state) {
    const auto records = many_records(1 << 20);
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto text = qx::codec::json::to_string(records);
        bytes += text.size();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

void BM_JsonRead_1MB_Records(benchmark::State& state) {
    const std::string text = qx::codec::json::to_string(many_records(1 << 20));
    for (auto _ : state) {
        auto r = qx::codec::json::from_string<std::vector<Send>>(text);
        if (!r) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// A small save-state record, as the world holds hundreds of thousands of.
struct Unit {
    std::uint32_t id = 0;
    Pos at;
    std::uint8_t kind = 0;
    std::int32_t health = 0;
    std::optional<Pos> home;
    static constexpr auto describe() {
        return qx::codec::record("Unit", field("id", &Unit::id), field("at", &Unit::at),
                                 field("kind", &Unit::kind), field("health", &Unit::health),
                                 field("home", &Unit::home));
    }
};

// Fills the records from their index, so the data is the same on every run. Record 701 stands at
// (1, 1) with kind 11 and health 1 and has no home. Health runs from -100 to 99, which brings in
// negative numbers, and one record in three has a home, so the optional field is met both set and
// empty.
std::vector<Unit> units(std::size_t n) {
    std::vector<Unit> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        const auto k = static_cast<std::uint32_t>(i);
        out[i] = Unit{k, Pos{static_cast<std::uint16_t>(k % 700), static_cast<std::uint16_t>(k / 700)},
                      static_cast<std::uint8_t>(k % 30), static_cast<std::int32_t>(k % 200) - 100,
                      k % 3 == 0 ? std::optional<Pos>(Pos{1, 2}) : std::nullopt};
    }
    return out;
}

std::vector<std::uint8_t> layer(std::size_t n) {
    std::vector<std::uint8_t> out(n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<std::uint8_t>((i * 131) ^ (i >> 7));
    return out;
}

void BM_MsgpackWrite_100k_Records(benchmark::State& state) {
    const auto records = units(100000);
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto out = qx::codec::msgpack::to_bytes(records);
        // The writer returns a result that may hold no bytes; a failed write adds nothing to the
        // total.
        bytes += out ? out->size() : 0;
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

void BM_MsgpackRead_100k_Records(benchmark::State& state) {
    // Units are encoded here once, and the loop must read them back as the same vector type.
    const auto bytes = qx::codec::msgpack::to_bytes(units(100000)).value();
    for (auto _ : state) {
        auto r = qx::codec::msgpack::from_bytes<std::vector<Unit>>(bytes);
        if (!r) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void BM_MsgpackWrite_4MB_ByteLayer(benchmark::State& state) {
    // 4 << 20 is 4,194,304 elements of one byte, so this measures bulk data where the record
    // benchmarks measure many small fields.
    const auto data = layer(4 << 20);
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto out = qx::codec::msgpack::to_bytes(data);
        bytes += out ? out->size() : 0;
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

void BM_MsgpackRead_4MB_ByteLayer(benchmark::State& state) {
    const auto bytes = qx::codec::msgpack::to_bytes(layer(4 << 20)).value();
    // The element type has to stay std::uint8_t, as in layer(), for the bytes to be read back as
    // what was written.
    for (auto _ : state) {
        auto r = qx::codec::msgpack::from_bytes<std::vector<std::uint8_t>>(bytes);
        if (!r) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

}  // namespace

BENCHMARK(BM_MsgpackWrite_100k_Records)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MsgpackRead_100k_Records)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MsgpackWrite_4MB_ByteLayer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MsgpackRead_4MB_ByteLayer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonWrite_LanMessage);
BENCHMARK(BM_JsonRead_LanMessage);
BENCHMARK(BM_JsonWrite_1MB_Records);
BENCHMARK(BM_JsonRead_1MB_Records);

/*
 * Checks two readers that pull tables out of the bytes of an executable, using short byte
 * sequences built for each case. vesker_classes looks for a 12-byte signature and reads the (kind,
 * class) records that follow. ground_colors finds lea esi, [eax+0x201], goes back to a nearby sub
 * esp, 8 and follows the code from there to mov ecx, eax, tracking register values and collecting
 * the bytes stored at eax + 0x200 to eax + 0x4FF. Both return an empty optional when the bytes do
 * not fit.
 */
#include "qx/formats/minimap.hpp"

#include <gtest/gtest.h>

#include "qx/testkit/exe_builder.hpp"
#include "qx/testkit/fixtures.hpp"

namespace minimap = qx::formats::minimap;
using qx::testkit::ByteVec;
using qx::testkit::Reg8;
using qx::testkit::vesker_class_bytes;
using qx::testkit::X86Writer;

namespace {

using Writes = std::vector<std::pair<std::uint16_t, std::uint8_t>>;

// Entry and value both follow from i, so a misplaced write shows: i = 19 gives entry 59 and value
// 0x23. The gaps between entries must stay 0.
Writes writes(std::size_t n) {
    Writes out;
    for (std::size_t i = 0; i < n; ++i)
        out.emplace_back(static_cast<std::uint16_t>(3 * i + 2), static_cast<std::uint8_t>(0x10 + i));
    return out;
}

ByteVec with_padding(ByteVec code) {
    // The bytes in front make the reader search for the code. Those behind it matter too, because
    // code that ends exactly with the file gives no table.
    ByteVec out(40, 0xCC);
    out.insert(out.end(), code.begin(), code.end());
    out.insert(out.end(), 8, 0xCC);
    return out;
}

// The prologue the reader needs: sub esp, 8 and lea esi, [eax+0x201].
X86Writer prologue() {
    X86Writer w;
    w.sub_esp(8).push_esi().lea_esi(0x201);
    return w;
}

}  // namespace

namespace {

// The classes as read: the signature's own three records (types 29, 30, 31 of class 2), then `records`.
std::vector<std::uint8_t> classes_with(std::initializer_list<std::pair<std::uint8_t, std::uint8_t>> records) {
    // The index is the kind and the value its class, with 0 for a kind that has no record.
    std::vector<std::uint8_t> out(32, 0);
    out[29] = out[30] = out[31] = 2;
    for (const auto& [kind, cls] : records) {
        // Only a kind above 31 makes the table longer: kind 255 gives 256 entries.
        if (out.size() <= kind) out.resize(std::size_t{kind} + 1, 0);
        out[kind] = cls;
    }
    return out;
}

}  // namespace

TEST(VeskerClasses, TheSignatureRecordsAndTheRecordsAfterThem) {
    // Records (3, 7), (1, 2), (0, ...) give 0, 2, 0, 7; the signature before them gives types 29 to 31
    // class 2.
    ByteVec exe(20, 0x55);
    const ByteVec table = vesker_class_bytes({{{3, 7}, {1, 2}}});
    exe.insert(exe.end(), table.begin(), table.end());
    exe.insert(exe.end(), {9, 9, 9, 9});  // after the zero record: not read
    const auto got = minimap::vesker_classes(exe);
    ASSERT_TRUE(got);
    ASSERT_EQ(got->size(), 32u);
    EXPECT_EQ(std::vector<std::uint8_t>(got->begin(), got->begin() + 4),
              (std::vector<std::uint8_t>{0, 2, 0, 7}));
    for (std::size_t kind : {29u, 30u, 31u})
        EXPECT_EQ((*got)[kind], 2) << kind;
    EXPECT_EQ(*got, classes_with({{3, 7}, {1, 2}}));
}

TEST(VeskerClasses, EdgeCases) {
    struct Case {
        const char* name;
        ByteVec exe;
        std::optional<std::vector<std::uint8_t>> want;
    };
    // The false leaves out the zero record, so the end of the file has to end the table.
    ByteVec unterminated = vesker_class_bytes({{{2, 5}}}, false);
    ByteVec half = unterminated;
    half.insert(half.end(), {4, 9});  // a record cut by the end of the file
    ByteVec later = vesker_class_bytes({{{1, 1}}});
    const ByteVec second = vesker_class_bytes({{{2, 2}}});
    later.insert(later.end(), second.begin(), second.end());
    const auto sig = minimap::CLASS_SIGNATURE;
    // Only a missing or incomplete signature gives nullopt; once found, its own three records are
    // a result even with nothing behind them. Records apply in order, so a later one for the same
    // kind wins, also over kinds 29 to 31.
    const Case cases[] = {
        {"empty file", {}, std::nullopt},
        {"eleven signature bytes", ByteVec(sig.begin(), sig.end() - 1), std::nullopt},
        {"no signature", ByteVec(64, 0x1D), std::nullopt},
        {"zero record at once", vesker_class_bytes({}), classes_with({})},
        {"signature at the end", ByteVec(sig.begin(), sig.end()), classes_with({})},
        {"end of file ends the table", unterminated, classes_with({{2, 5}})},
        {"partial record is not read", half, classes_with({{2, 5}})},
        {"first table only", later, classes_with({{1, 1}})},
        {"kind 255", vesker_class_bytes({{{255, 4}}}), classes_with({{255, 4}})},
        {"later record wins", vesker_class_bytes({{{2, 1}, {2, 6}}}), classes_with({{2, 6}})},
        {"a record after the signature overrides it", vesker_class_bytes({{{30, 5}}}),
         classes_with({{30, 5}})},
    };
    for (const auto& c : cases)
        EXPECT_EQ(minimap::vesker_classes(c.exe), c.want) << c.name;
}

TEST(GroundColors, FollowsTheCodeThatFillsTheTable) {
    const Writes w = writes(20);
    const auto table = minimap::ground_colors(with_padding(qx::testkit::ground_color_code(w)));
    ASSERT_TRUE(table);
    // Starts as all zeros, so entries the code does not write are compared as well.
    minimap::GroundColors want{};
    for (const auto& [entry, value] : w)
        want[entry] = value;
    EXPECT_EQ(*table, want);
}

TEST(GroundColors, NeedsMoreThanFifteenTableWrites) {
    EXPECT_TRUE(minimap::ground_colors(with_padding(qx::testkit::ground_color_code(writes(16)))));
    EXPECT_FALSE(minimap::ground_colors(with_padding(qx::testkit::ground_color_code(writes(15)))));
}

TEST(GroundColors, InstructionCases) {
    struct Case {
        const char* name;
        ByteVec code;
        std::optional<std::pair<std::size_t, std::uint8_t>> probe;  // an entry to check when a table results
        bool table;
    };
    // Adds just enough table writes to reach the minimum, so that each case turns on its own
    // instruction. The value 1 goes to displacements 0x300 to 0x30F, which are entries 0x100 to
    // 0x10F, since entry 0 is displacement 0x200.
    const auto sixteen = [](X86Writer w) {
        w.mov_imm(Reg8::Bl, 1);
        for (std::uint32_t i = 0; i < 16; ++i)
            w.store(Reg8::Bl, 0x300 + i);
        return w;
    };
    std::vector<Case> cases;
    {
        X86Writer w = sixteen(prologue());
        // After the lea, esi is eax + 0x201, so this store lands in entry 0x201 - 0x200 = 1.
        w.store_esi_imm(0x77).mov_ecx_eax();
        cases.push_back({"store through esi", w.take(), std::pair{std::size_t{1}, std::uint8_t{0x77}}, true});
    }
    {
        X86Writer w;
        // esi has no known address yet, and that discards the whole result although 16 good writes
        // follow.
        w.sub_esp(8).store_esi_imm(0x77).lea_esi(0x201);
        w = sixteen(std::move(w));
        w.mov_ecx_eax();
        cases.push_back({"esi used before lea", w.take(), std::nullopt, false});
    }
    {
        X86Writer w = prologue();
        w.store(Reg8::Dl, 0x250);  // dl unknown, displacement in the table
        w = sixteen(std::move(w));
        w.mov_ecx_eax();
        cases.push_back({"unknown register stored into the table", w.take(), std::nullopt, false});
    }
    {
        X86Writer w = prologue();
        w.store(Reg8::Dl, 0x100).store(Reg8::Dl, 0x500);  // unknown, but outside the table: ignored
        w = sixteen(std::move(w));
        // 0x4FF - 0x200 = 767 is the last entry, while 0x1FF lies one byte below the table and is
        // passed over.
        w.store_imm(0x200, 0x41).store_imm(0x4FF, 0x42).store_imm(0x1FF, 0x43).mov_ecx_eax();
        cases.push_back({"displacements 0x200 and 0x4ff are the table's ends", w.take(),
                         std::pair{std::size_t{767}, std::uint8_t{0x42}}, true});
    }
    for (const std::uint32_t n : {15u, 16u}) {
        X86Writer w = prologue();
        // These 30 writes fall just below and just above the table; if they counted, the case with
        // n = 15 would reach the minimum.
        for (int i = 0; i < 15; ++i)
            w.store_imm(0x1FF, 1).store_imm(0x500, 1);  // outside the table: not counted
        w.mov_imm(Reg8::Cl, 9);
        for (std::uint32_t i = 0; i < n; ++i)
            w.store(Reg8::Cl, 0x210 + i);
        w.mov_ecx_eax();
        cases.push_back({n == 15 ? "only table writes count (15)" : "only table writes count (16)", w.take(),
                         std::nullopt, n == 16});
    }
    {
        X86Writer w = sixteen(prologue());
        // 0x90 is a nop and changes nothing, yet an instruction the reader does not know ends the
        // attempt even after enough writes.
        w.raw({0x90}).mov_ecx_eax();
        cases.push_back({"unknown instruction", w.take(), std::nullopt, false});
    }
    {
        X86Writer w = sixteen(prologue());
        w.raw({0x31, 0xC0}).mov_ecx_eax();
        cases.push_back({"xor of another register", w.take(), std::nullopt, false});
    }
    {
        X86Writer w;
        // Starting from the first sub esp would run into the 0x90 and give nothing, so getting a
        // table proves that the nearer one was used.
        w.sub_esp(8).raw({0x90}).sub_esp(8).lea_esi(0x201);
        w = sixteen(std::move(w));
        w.mov_ecx_eax();
        cases.push_back({"the last sub esp before the mark", w.take(),
                         std::pair{std::size_t{0x100}, std::uint8_t{1}}, true});
    }
    {
        X86Writer w;
        // sub esp, 8 takes 3 bytes and each push ebx takes 1, so the distance is 3 + 61 = 64.
        w.sub_esp(8);
        for (int i = 0; i < 61; ++i)
            w.push_ebx();
        w.lea_esi(0x201);  // sub esp starts exactly 64 bytes before the mark
        w = sixteen(std::move(w));
        w.mov_ecx_eax();
        cases.push_back({"sub esp 64 bytes before", w.take(), std::nullopt, true});
    }
    {
        X86Writer w;
        w.sub_esp(8);
        // 3 + 62 = 65, one byte beyond the distance searched.
        for (int i = 0; i < 62; ++i)
            w.push_ebx();
        w.lea_esi(0x201);
        w = sixteen(std::move(w));
        w.mov_ecx_eax();
        cases.push_back({"sub esp 65 bytes before", w.take(), std::nullopt, false});
    }
    {
        X86Writer w;
        w.sub_esp(4).lea_esi(0x201);
        w = sixteen(std::move(w));
        w.mov_ecx_eax();
        cases.push_back({"sub esp, 4 is no start", w.take(), std::nullopt, false});
    }
    {
        X86Writer w = prologue();
        // A register combined with itself by xor is 0 whatever it held, so bl can be stored
        // without a mov before it.
        w.xor_self(Reg8::Bl, true);
        for (std::uint32_t i = 0; i < 16; ++i)
            w.store(Reg8::Bl, 0x300 + i);
        w.mov_ecx_eax();
        cases.push_back(
            {"xor makes a register known", w.take(), std::pair{std::size_t{0x100}, std::uint8_t{0}}, true});
    }
    for (const auto& c : cases) {
        const auto table = minimap::ground_colors(with_padding(c.code));
        ASSERT_EQ(table.has_value(), c.table) << c.name;
        if (table && c.probe) {
            EXPECT_EQ((*table)[c.probe->first], c.probe->second) << c.name;
        }
    }
}

TEST(GroundColors, CodeRunningIntoTheEndOfTheFileGivesNothing) {
    ByteVec code = qx::testkit::ground_color_code(writes(20));
    EXPECT_FALSE(minimap::ground_colors(code));  // mov ecx, eax is the last two bytes
    code.push_back(0xCC);
    EXPECT_TRUE(minimap::ground_colors(code));
    // The lea takes 6 bytes and its last one is cut off, so the mark is not recognised.
    EXPECT_FALSE(minimap::ground_colors(ByteVec{0x8D, 0xB0, 0x01, 0x02, 0x00}));
}

TEST(GroundColors, EveryPrefixAndByteFlipIsReadSafely) {
    const ByteVec exe = with_padding(qx::testkit::ground_color_code(writes(18)));
    // The results are dropped because either outcome is acceptable; the point is that no input
    // makes the reader crash.
    qx::testkit::for_each_truncation(exe, [](qx::formats::Bytes b) { (void)minimap::ground_colors(b); });
    qx::testkit::for_each_byte_flip(exe, [](qx::formats::Bytes b) {
        (void)minimap::ground_colors(b);
        (void)minimap::vesker_classes(b);
    });
    // The sweeps above run over code, so the class reader gets its cuts through an actual class
    // table here.
    const ByteVec classes = vesker_class_bytes({{{3, 7}, {1, 2}}});
    qx::testkit::for_each_truncation(classes, [](qx::formats::Bytes b) { (void)minimap::vesker_classes(b); });
}

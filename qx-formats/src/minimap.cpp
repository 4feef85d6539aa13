#include "qx/formats/minimap.hpp"

#include "qx/formats/bytes.hpp"

#include <algorithm>
#include <span>

namespace qx::formats::minimap {

namespace {

// Follows the few instructions that the table-filling code is made of.
class ColorCode {
  public:
    explicit ColorCode(Bytes exe) : exe_(exe) {}

    std::optional<GroundColors> run(std::size_t pc) {
        for (;;) {
            // Stopping near the end keeps every two-byte opcode look-up inside the file.
            if (exe_.size() - pc <= 2) return std::nullopt;
            const std::uint8_t op = exe_[pc];
            const std::uint8_t op2 = exe_[pc + 1];
            std::size_t length = 0;
            switch (op) {
                case 0x53:  // push ebx / esi / edi
                case 0x56:
                case 0x57:
                    length = 1;
                    break;
                case 0x31:  // xor reg, reg
                case 0x33: {
                    const int r = op2 == 0xC9 ? 0 : op2 == 0xD2 ? 1 : op2 == 0xDB ? 2 : -1;
                    if (r < 0) return std::nullopt;
                    regs_[static_cast<std::size_t>(r)] = 0;
                    length = 2;
                    break;
                }
                case 0xB1:  // mov cl / dl / bl, imm8
                case 0xB2:
                case 0xB3:
                    regs_[static_cast<std::size_t>(op - 0xB1)] = op2;
                    length = 2;
                    break;
                case 0x83:  // sub esp, imm8
                    if (op2 != 0xEC) return std::nullopt;
                    length = 3;
                    break;
                case 0x8B:
                    if (op2 == 0xC8) {  // mov ecx, eax: the function is done with the table
                        if (writes_ > 15) return table_;
                        return std::nullopt;
                    }
                    if (op2 != 0xC1) return std::nullopt;  // mov eax, ecx
                    length = 2;
                    break;
                case 0x8D:  // lea esi, [eax+d32]
                    if (op2 != 0xB0 || !fits(pc, 6)) return std::nullopt;
                    esi_ = load_u32(exe_, pc + 2);
                    length = 6;
                    break;
                case 0x88:
                    if (op2 == 0x88 || op2 == 0x90 || op2 == 0x98) {  // mov [eax+d32], cl / dl / bl
                        if (!fits(pc, 6)) return std::nullopt;
                        const auto& reg = regs_[static_cast<std::size_t>((op2 - 0x88) / 8)];
                        const std::uint32_t d = load_u32(exe_, pc + 2);
                        if (in_table(d)) {
                            if (!reg) return std::nullopt;
                            write(d, *reg);
                        }
                        length = 6;
                    } else if (op2 == 0x48 || op2 == 0x50 || op2 == 0x58) {  // mov [eax+d8], reg8
                        length = 3;
                    } else {
                        return std::nullopt;
                    }
                    break;
                case 0x66: {
                    if (op2 != 0x89 || !fits(pc, 3)) return std::nullopt;
                    const std::uint8_t modrm = exe_[pc + 2];
                    if (modrm == 0x08)  // mov [eax], cx
                        length = 3;
                    else if (modrm == 0x48)  // mov [eax+d8], cx
                        length = 4;
                    else if (modrm == 0x88)  // mov [eax+d32], cx
                        length = 7;
                    else
                        return std::nullopt;
                    break;
                }
                case 0xC6:
                    if (op2 == 0x06) {  // mov byte [esi], imm8
                        if (!fits(pc, 3) || !esi_) return std::nullopt;
                        write(*esi_, exe_[pc + 2]);
                        length = 3;
                    } else if (op2 == 0x40) {  // mov byte [eax+d8], imm8
                        length = 4;
                    } else if (op2 == 0x80) {  // mov byte [eax+d32], imm8
                        if (!fits(pc, 7)) return std::nullopt;
                        write(load_u32(exe_, pc + 2), exe_[pc + 6]);
                        length = 7;
                    } else {
                        return std::nullopt;
                    }
                    break;
                default:
                    return std::nullopt;
            }
            if (!fits(pc, length)) return std::nullopt;
            pc += length;
        }
    }

  private:
    bool fits(std::size_t pc, std::size_t n) const { return Reader::fits(pc, n, exe_.size()); }
    static bool in_table(std::uint32_t d) {
        return d >= COLOR_TABLE_AT && d - COLOR_TABLE_AT < GROUND_COLORS;
    }
    void write(std::uint32_t d, std::uint8_t v) {
        if (!in_table(d)) return;
        table_[d - COLOR_TABLE_AT] = v;
        ++writes_;
    }

    Bytes exe_;
    GroundColors table_{};
    std::array<std::optional<std::uint8_t>, 3> regs_{};  // cl, dl, bl
    std::optional<std::uint32_t> esi_;
    std::size_t writes_ = 0;
};

}  // namespace

std::optional<std::vector<std::uint8_t>> vesker_classes(Bytes exe) {
    if (exe.size() < CLASS_SIGNATURE.size()) return std::nullopt;
    const auto sig = find_bytes(exe, CLASS_SIGNATURE);
    if (!sig) return std::nullopt;
    // The signature is the table's first three records (types 29, 30 and 31 of class 2), so reading starts
    // at it, not after it.
    std::vector<std::uint8_t> out;
    for (std::size_t p = *sig; Reader::fits(p, 4, exe.size()); p += 4) {
        const std::uint8_t kind = exe[p];
        if (kind == 0) break;
        if (out.size() <= kind) out.resize(std::size_t{kind} + 1, 0);
        out[kind] = exe[p + 1];
    }
    return out;
}

std::optional<GroundColors> ground_colors(Bytes exe) {
    if (exe.size() < COLOR_CODE_MARK.size()) return std::nullopt;
    const auto mark = find_bytes(exe, COLOR_CODE_MARK);
    if (!mark) return std::nullopt;
    // The last sub esp, 8 that ends at or before the mark and starts at most 64 bytes before it.
    const std::size_t lowest = *mark > COLOR_CODE_REACH ? *mark - COLOR_CODE_REACH : 0;
    std::optional<std::size_t> start;
    for (std::size_t s = lowest; s + 3 <= *mark; ++s)
        if (exe[s] == 0x83 && exe[s + 1] == 0xEC && exe[s + 2] == 0x08) start = s;
    if (!start) return std::nullopt;
    return ColorCode(exe).run(*start);
}

}  // namespace qx::formats::minimap

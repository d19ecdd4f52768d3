// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#ifndef MEMCFG_FIELDCODES_H
#define MEMCFG_FIELDCODES_H

#include <cstdint>
#include <string>
#include <vector>

namespace regwords
{

// The numbers the codes of one memory-parameter field stand for: the
// register holds the code, the Memory page shows the number and bootkiln's
// options take it. Both sides read these tables, so they cannot drift.
struct FieldCodes {
    enum class Shape {
        linear,          // factor * code + offset
        power,           // 2 to the power (code + shift)
        power_with_zero, // 0 for code 0, else 2 to the power (code + shift - 1)
        power_except,    // as power, but code except_code stands for except_value
    };
    Shape shape = Shape::linear;
    int shift = 0; // the power's shift, or the linear factor
    int offset = 0;
    int count = 0; // codes 0 to count - 1
    int except_code = 0;
    std::uint32_t except_value = 0;

    std::uint32_t value(int code) const;
    // The code showing `value`; where two codes show the same number (the
    // one an exception replaced), the higher code wins. False when none does.
    bool code_of(std::uint32_t value, int *code) const;
    // Every number, "8, 16, 32, 39", for messages.
    std::string list() const;
};

extern const FieldCodes io_width;       // bits
extern const FieldCodes rom_kb;         // PROM size
extern const FieldCodes rom_waitstates; // PROM read wait states
extern const FieldCodes rom_width;      // bits
extern const FieldCodes ram_bank_kb;    // SRAM size of one bank
extern const FieldCodes ram_width;      // bits
extern const FieldCodes sdram_bank_mb;  // SDRAM size of one bank
extern const FieldCodes sdram_columns;  // column size in words
extern const FieldCodes cas_cycles;     // SDRAM CAS delay
extern const FieldCodes ddr_bank_mb;    // DDR size of one bank
extern const FieldCodes ddr_columns;    // DDR column size

} // namespace regwords

#endif

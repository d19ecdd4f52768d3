// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#include "fieldcodes.h"

#include <gtest/gtest.h>

namespace
{

using regwords::FieldCodes;

// Checks the FieldCodes tables in both directions. The first test compares each table's printed
// list with the expected numbers, then sends every code through value() and back through
// code_of(). The second covers numbers missing from the printed lists.
TEST(FieldCodes, EveryTableShowsTheControllersNumbers)
{
    const std::pair<const FieldCodes *, const char *> tables[] = {
        {&regwords::io_width, "8, 16, 32"},
        {&regwords::rom_kb,
         "0, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096, 8192, 16384, 32768, 65536, 131072, "
         "262144"},
        {&regwords::rom_waitstates, "0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30"},
        {&regwords::rom_width, "8, 16, 32, 39"},
        {&regwords::ram_bank_kb,
         "8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096, 8192, 16384, 32768, 65536, 131072, "
         "262144"},
        {&regwords::ram_width, "8, 16, 32, 39"},
        {&regwords::sdram_bank_mb, "4, 8, 16, 32, 64, 128, 256, 512"},
        {&regwords::sdram_columns, "256, 512, 1024, 4096"},
        {&regwords::cas_cycles, "2, 3"},
        {&regwords::ddr_bank_mb, "8, 16, 32, 64, 128, 256, 512, 1024"},
        {&regwords::ddr_columns, "512, 1024, 2048, 4096"},
    };
    for (const auto &[codes, numbers] : tables) {
        EXPECT_EQ(codes->list(), numbers);
        for (int code = 0; code < codes->count; ++code) {
            // Starting from -1 means a code_of() that returns true without storing a code cannot
            // pass for code 0.
            int back = -1;
            EXPECT_TRUE(codes->code_of(codes->value(code), &back)) << numbers;
            EXPECT_EQ(back, code) << numbers;
        }
    }
}

TEST(FieldCodes, NumbersOffTheTable)
{
    int code = -1;
    // The number an exception replaced still leads to its code, as typing it
    // into the Memory page does.
    EXPECT_TRUE(regwords::rom_width.code_of(64, &code));
    EXPECT_EQ(code, 3);
    EXPECT_TRUE(regwords::sdram_columns.code_of(2048, &code));
    // The list shows 4096 at code 3, where doubling from 256 would give 2048; both lead to code 3.
    EXPECT_EQ(code, 3);
    for (uint32_t off : {0u, 7u, 24u, 40u, 128u})
        EXPECT_FALSE(regwords::ram_width.code_of(off, &code)) << off;
    EXPECT_FALSE(regwords::rom_waitstates.code_of(3, &code));
    // Code 15 stands for 262144, so 524288 would need code 16, which the four-bit bank size field
    // cannot hold.
    EXPECT_FALSE(regwords::ram_bank_kb.code_of(524288, &code)) << "one past the last code";
}

} // namespace

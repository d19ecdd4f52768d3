// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
// The copy-only loader against a host section table and the fake console.
#include <gtest/gtest.h>

#include "bootimage.h"
#include "fake_hw.h"

// Runs the copy-only loader on section tables that each test sets up, then checks what it leaves
// in the fake memory, on the console and as start address. The fixture resets the shared hardware
// and image state before each test and fills four PROM blocks. A test sets its flags and table
// entries first and only then calls run_loader, whose result is the start address the loader hands
// over.
extern "C" int kiln_loader_main(void);

using kiln_fake::Hw;
using kiln_fake::Image;
using kiln_fake::set_section;
using kiln_fake::UartKind;

namespace
{

class Sectcopy : public ::testing::Test
{
protected:
    void SetUp() override
    {
        hw.reset();
        image.reset();
        hw.attach_uart(UartKind::orva, KILN_ORVA2_UART_BASE);
        // Block i starts with 0xAB000000 + i and 0xCD000000 + i, so a word found in RAM tells its
        // source: 0xAB000002 can only come from 0x12000.
        for (uint32_t i = 0; i < 4; i++) {
            hw.store(0x10000 + 0x1000 * i, 0xAB000000 + i);
            hw.store(0x10004 + 0x1000 * i, 0xCD000000 + i);
        }
        _entry = 0x40009000; // not used by this loader
    }
    Hw &hw = Hw::get();
    Image &image = Image::get();
};

TEST_F(Sectcopy, CopiesEverySectionAsStoredAndStartsAtTheFirst)
{
    bmsg = 1;
    // Length 4 copies (4 >> 2) + 1 = 2 words; length 0 in the next entry still copies one, which
    // is why 0x40004004 stays zero.
    set_section(0, 0x40000000, 0x10000, 4, 0, ".text");
    set_section(1, 0x40004000, 0x11000, 0, 1, ".data"); // comp is not looked at

    uint32_t prog = kiln_fake::run_loader(kiln_loader_main);

    EXPECT_EQ(hw.output, " moving .text from 0x00010000 to 0x40000000\n\r"
                         " moving .data from 0x00011000 to 0x40004000\n\r");
    EXPECT_TRUE(hw.faults.empty());
    EXPECT_EQ(hw.load(0x40000000), 0xAB000000u);
    EXPECT_EQ(hw.load(0x40000004), 0xCD000000u);
    EXPECT_EQ(hw.load(0x40004000), 0xAB000001u);
    EXPECT_EQ(hw.load(0x40004004), 0u);
    EXPECT_EQ(prog, 0x40000000u);
    EXPECT_TRUE(image.decode_calls.empty());
    EXPECT_EQ(image.prom_mp_calls, 0);
}

TEST_F(Sectcopy, EntriesAt0x800AreNeitherCopiedNorReportedYetStartTheApplication)
{
    bmsg = 1;
    set_section(0, 0x800, 0x10000, 0, 0, "vectors");
    set_section(1, 0x40000000, 0x11000, 0, 0, ".text");
    set_section(2, 0x800, 0x12000, 0, 0, "again");

    uint32_t prog = kiln_fake::run_loader(kiln_loader_main);

    EXPECT_EQ(hw.output, " moving .text from 0x00011000 to 0x40000000\n\r");
    EXPECT_EQ(hw.load(0x800), 0u);
    EXPECT_EQ(hw.load(0x40000000), 0xAB000001u);
    // The start address comes from entry 0 even though its copy is skipped.
    EXPECT_EQ(prog, 0x800u);
}

TEST_F(Sectcopy, PaddrZeroEndsTheTableWhateverRaddrHolds)
{
    set_section(0, 0x40000000, 0x10000, 0, 0, ".text");
    set_section(1, 0, 0x11000, 0, 0, "low");
    set_section(2, 0x40004000, 0x12000, 0, 0, ".data");

    kiln_fake::run_loader(kiln_loader_main);

    EXPECT_EQ(hw.load(0x40000000), 0xAB000000u);
    EXPECT_EQ(hw.load(0x0), 0u);
    EXPECT_EQ(hw.load(0x40004000), 0u);
}

TEST_F(Sectcopy, SilentBootTouchesNoUart)
{
    _mp = 1;
    _iserc32 = 0;
    freq = 1234;
    set_section(0, 0x40000000, 0x10000, 0, 0, ".text");
    set_section(1, 0x40004000, 0x11000, 0, 0, ".data");

    kiln_fake::run_loader(kiln_loader_main);

    EXPECT_TRUE(hw.events.empty());
    EXPECT_EQ(image.getpsr_calls, 0);
    EXPECT_EQ(image.prom_mp_calls, 0);
    EXPECT_EQ(hw.load(0x40004000), 0xAB000001u);
}

} // namespace

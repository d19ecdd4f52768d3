// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
// The decompressing loader against a host section table, a stand-in Decode
// and the fake console UART.
#include <gtest/gtest.h>

#include <cstring>

#include "bootimage.h"
#include "fake_hw.h"

// Boots the decompressing loader on section tables that each test sets up and checks the placed
// words, the exact console text, the start address and the calls to Decode and _prom_mp. The
// fixture resets the shared state and installs a simple Decode; tests put streams or plain words
// in the PROM, fill the table and then call run_loader. A test may replace Decode to make it fail
// or to change the image's data in the middle of the boot.
extern "C" int kiln_loader_main(void);

using kiln_fake::Hw;
using kiln_fake::Image;
using kiln_fake::set_section;
using kiln_fake::UartKind;

namespace
{

// Only the fixed part of the greeting: the loader prints configmsg and a line end straight after
// it, so the expected texts append those themselves.
const std::string banner = "\n\n\r  BOOTKILN boot loader v2.0.62\n\r"
                           "  Copyright (C) Boot Kiln developers\n\n\r";

class Sectunpack : public ::testing::Test
{
protected:
    void SetUp() override
    {
        hw.reset();
        image.reset();
        hw.attach_uart(UartKind::orva, KILN_ORVA2_UART_BASE);
        // Stand-in stream: a word count, then the words.
        image.decode = [this](uint32_t src, uint32_t dst) {
            // The count sits at src and the data starts one word later, so a stream 2, A, B puts A
            // at dst and B at dst + 4.
            uint32_t n = hw.load(src);
            for (uint32_t i = 0; i < n; i++)
                hw.store(dst + 4 * i, hw.load(src + 4 + 4 * i));
            return 0;
        };
        std::strcpy(reinterpret_cast<char *>(configmsg), "ORVA3, 50 MHz");
        std::strcpy(reinterpret_cast<char *>(filename), "hello.elf");
        _entry = 0x40001000;
    }

    // Writes the layout the fixture's Decode reads. Two words at 0x10000 put the count 2 there and
    // the data at 0x10004 and 0x10008.
    void put_stream(uint32_t addr, std::vector<uint32_t> words)
    {
        hw.store(addr, uint32_t(words.size()));
        for (size_t i = 0; i < words.size(); i++)
            hw.store(addr + 4 + 4 * uint32_t(i), words[i]);
    }

    // For sections stored plain: no count in front, so the loader's copy finds the first word at
    // addr itself.
    void put_words(uint32_t addr, std::vector<uint32_t> words)
    {
        for (size_t i = 0; i < words.size(); i++)
            hw.store(addr + 4 * uint32_t(i), words[i]);
    }

    Hw &hw = Hw::get();
    Image &image = Image::get();
};

TEST_F(Sectunpack, BootPrintsEveryTextAndPlacesEverySection)
{
    bmsg = 1;
    put_stream(0x10000, {0xC0DE0001, 0xC0DE0002});
    put_words(0x20000, {0xDA7A0001, 0xDA7A0002, 0xDA7A0003});
    set_section(0, 0x40000000, 0x10000, 0, 1, ".text");
    set_section(1, 0x40002000, 0x20000, 8, 0, "fifteen_chars_1"); // name fills 15 bytes

    uint32_t prog = kiln_fake::run_loader(kiln_loader_main);

    EXPECT_EQ(hw.output, banner + "ORVA3, 50 MHz\n\r"
                                  "  decompressing .text to 0x40000000\n\r"
                                  "  loading fifteen_chars_1\n\r"
                                  "\n\r  starting hello.elf\n\n\r");
    EXPECT_TRUE(hw.faults.empty());
    EXPECT_EQ(hw.load(0x40000000), 0xC0DE0001u);
    EXPECT_EQ(hw.load(0x40000004), 0xC0DE0002u);
    EXPECT_EQ(hw.load(0x40002008), 0xDA7A0003u); // (8 >> 2) + 1 words
    EXPECT_EQ(hw.load(0x4000200C), 0u);
    EXPECT_EQ(prog, 0x40001000u);
    EXPECT_EQ(image.prom_mp_calls, 0);
}

TEST_F(Sectunpack, SilentBootPrintsNothing)
{
    put_stream(0x10000, {1});
    set_section(0, 0x40000000, 0x10000, 0, 1, ".text");
    set_section(1, 0x40002000, 0x20000, 0, 0, ".data");

    kiln_fake::run_loader(kiln_loader_main);

    EXPECT_EQ(hw.output, "");
    EXPECT_TRUE(hw.events.empty());
    EXPECT_EQ(image.decode_calls.size(), 1u);
}

TEST_F(Sectunpack, DecodeFailureIsTheOnlyTextOfASilentBootAndTheBootGoesOn)
{
    image.decode = [](uint32_t, uint32_t) { return -2; };
    put_words(0x20000, {0x12345678});
    set_section(0, 0x40000000, 0x10000, 0, 1, ".text");
    set_section(1, 0x40002000, 0x20000, 0, 0, ".data");

    uint32_t prog = kiln_fake::run_loader(kiln_loader_main);

    // Decode's result is printed as eight hex digits of its 32-bit pattern, so -2 reads fffffffe.
    // The plain section after the failed one is still placed and the start address is unchanged.
    EXPECT_EQ(hw.output, "  decompression failed (fffffffe)\n\r");
    EXPECT_EQ(hw.load(0x40002000), 0x12345678u);
    EXPECT_EQ(prog, 0x40001000u);
}

TEST_F(Sectunpack, DecodeFailureFollowsTheProgressLine)
{
    bmsg = 1;
    // A positive result counts as a failure too; only 0 is success. 0x2A is padded to 0000002a.
    image.decode = [](uint32_t, uint32_t) { return 0x2A; };
    set_section(0, 0x40000000, 0x10000, 0, 1, ".text");

    kiln_fake::run_loader(kiln_loader_main);

    EXPECT_EQ(hw.output, banner + "ORVA3, 50 MHz\n\r"
                                  "  decompressing .text to 0x40000000\n\r"
                                  "  decompression failed (0000002a)\n\r"
                                  "\n\r  starting hello.elf\n\n\r");
}

TEST_F(Sectunpack, OnlyPaddrAndRaddrBothZeroEndTheTable)
{
    put_words(0x20000, {0xAAAA0000});
    put_words(0x30000, {0xBBBB0000});
    put_words(0x50000, {0xDDDD0000});
    set_section(0, 0x00000000, 0x20000, 0, 0, "zero");    // placed at RAM address 0
    set_section(1, 0x00000800, 0x30000, 0, 0, "at800");   // placed like any other
    set_section(2, 0x40000000, 0x00000000, 0, 0, "rom0"); // raddr 0 alone does not end it
    set_section(3, 0, 0, 0, 0, "");
    set_section(4, 0x40003000, 0x50000, 0, 0, "after");

    kiln_fake::run_loader(kiln_loader_main);

    // Entry 0 must be copied before entry 2 reads address 0, since that is where entry 2 finds
    // 0xAAAA0000. Entry 3 then stops the walk, so the entry behind it is never placed.
    EXPECT_EQ(hw.load(0x0), 0xAAAA0000u);
    EXPECT_EQ(hw.load(0x800), 0xBBBB0000u);
    EXPECT_EQ(hw.load(0x40000000), 0xAAAA0000u); // copied from PROM address 0, now placed
    EXPECT_EQ(hw.load(0x40003000), 0u);
}

TEST_F(Sectunpack, Erc32ClockWordIsStoredAfterAllSections)
{
    _iserc32 = 1;
    freq = 50000000;
    hw.attach_uart(UartKind::mec, ERC32_MEC);
    // Entry 0's own image holds another value where the clock word goes.
    std::vector<uint32_t> image0(0x800 / 4, 0x01010101);
    image0[0x7E0 / 4] = 0xEEEEEEEE;
    put_words(0x10000, image0);
    // Length 0x7FC copies (0x7FC >> 2) + 1 = 512 words, the whole 0x800 bytes of image0, including
    // the word at 0x7E0. A clock word stored before this copy would be overwritten with
    // 0xEEEEEEEE.
    set_section(0, 0x02000000, 0x10000, 0x7FC, 0, ".text");
    set_section(1, 0x02010000, 0x18000, 0, 0, ".data");

    kiln_fake::run_loader(kiln_loader_main);

    EXPECT_EQ(hw.load(0x020007E0), 50000000u);
    EXPECT_EQ(hw.load(0x020007DC), 0x01010101u);
    EXPECT_EQ(hw.load(0x020107E0), 0u); // not the last section's
}

TEST_F(Sectunpack, NoClockWordOffErc32)
{
    freq = 50000000;
    // freq is set but _iserc32 is not, so the word at 0x7E0 past the first section must stay
    // untouched.
    set_section(0, 0x40000000, 0x10000, 0, 0, ".text");

    kiln_fake::run_loader(kiln_loader_main);

    EXPECT_EQ(hw.load(0x400007E0), 0u);
}

TEST_F(Sectunpack, FurtherProcessorsStartOnceAfterTheStartMessage)
{
    bmsg = 1;
    _mp = 1;
    set_section(0, 0x40000000, 0x10000, 0, 0, ".text");

    uint32_t prog = kiln_fake::run_loader(kiln_loader_main);

    EXPECT_EQ(image.prom_mp_calls, 1);
    // The output length noted at the _prom_mp call equals the final length, so nothing is printed
    // after the other processors are started.
    EXPECT_EQ(image.output_at_prom_mp, hw.output.size());
    // The start message is 25 characters long: 13 up to the name, 9 for hello.elf and 3 for the
    // line ends.
    EXPECT_EQ(hw.output.substr(hw.output.size() - 25), "\n\r  starting hello.elf\n\n\r");
    EXPECT_EQ(prog, 0x40001000u);
}

TEST_F(Sectunpack, StartAddressIsEntryAsReadBeforeAnySectionIsPlaced)
{
    set_section(0, 0x40000000, 0x10000, 0, 1, ".text");
    // Decode runs while the table is being walked, so a loader that read _entry only after the
    // walk would return 0x40009999 here.
    image.decode = [](uint32_t, uint32_t) {
        _entry = 0x40009999; // a section overwriting the word must not move the start
        return 0;
    };

    EXPECT_EQ(kiln_fake::run_loader(kiln_loader_main), 0x40001000u);
}

} // namespace

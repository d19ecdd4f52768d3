// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
// The console and memory primitives, compiled for the host behind the
// register seam and run against the fake UARTs.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "bootimage.h"
#include "fake_hw.h"

using kiln_fake::Hw;
using kiln_fake::Image;
using kiln_fake::RegEvent;
using kiln_fake::UartKind;

namespace
{

const unsigned char *text(const char *s)
{
    return reinterpret_cast<const unsigned char *>(s);
}

constexpr uint32_t uaddr = 0x80000100;

class Primitives : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Hw::get().reset();
        Image::get().reset();
        // Must follow Image::reset, which sets _uaddr to 0.
        _uaddr = uaddr;
    }
    Hw &hw = Hw::get();
    Image &image = Image::get();
};

// One row per way of choosing the console.
struct ConsoleCase {
    const char *name;
    int32_t iserc32;
    int32_t agga4;
    // Only bits 24 to 27 choose the console: 0xF3FFFFFF gives version 3, 0x30000003 gives 0.
    uint32_t psr;
    UartKind kind;
    uint32_t base; // 0: the MEC block
    // putsx tests the ERC32 and AGGA4 flags first, so the PSR is read, once per call, only when
    // both are 0.
    int getpsr_calls;
};

class ConsolePaths : public Primitives, public ::testing::WithParamInterface<ConsoleCase>
{
protected:
    // Call it once at the start of a test: it sets the words putsx chooses by and puts the fake
    // UART where that choice should lead. A wrong choice then shows up as missing output or
    // accesses elsewhere.
    void attach()
    {
        const ConsoleCase &c = GetParam();
        _iserc32 = c.iserc32;
        _agga4 = c.agga4;
        image.psr = c.psr;
        if (c.base)
            hw.attach_uart(c.kind, c.base);
        else
            hw.attach_uart(c.kind, ERC32_MEC);
    }
};

TEST_P(ConsolePaths, SendsEveryByteInOrderAfterItsReadyTest)
{
    attach();
    // The 0xff byte catches sign extension: as a signed char it would reach the register as
    // 0xFFFFFFFF and raise a fault.
    putsx(text("ok\n\r\xff"));

    EXPECT_EQ(hw.output, "ok\n\r\xff");
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(hw.faults.empty()) << hw.faults.front();
    EXPECT_TRUE(hw.other_reads.empty());
    EXPECT_EQ(image.getpsr_calls, GetParam().getpsr_calls);

    const ConsoleCase &c = GetParam();
    // AGGA4 events hold the address of a buffer on the driver's stack, which cannot be listed in
    // advance; that UART has its own test below.
    if (c.kind != UartKind::agga4) {
        uint32_t status = c.kind == UartKind::mec ? 0xE8 : 4;
        uint32_t data = c.kind == UartKind::mec ? 0xE0 : 0;
        std::vector<RegEvent> expected;
        // An unsigned loop variable keeps 0xff at 255, the value the event must hold. Five bytes
        // at four events each give 20 events.
        for (unsigned char ch : std::string("ok\n\r\xff")) {
            auto one = kiln_fake::polled_byte(status, data, ch, hw.busy_polls);
            expected.insert(expected.end(), one.begin(), one.end());
        }
        EXPECT_EQ(hw.events, expected);
    }
}

TEST_P(ConsolePaths, EmptyStringTouchesNoRegister)
{
    attach();
    putsx(text(""));

    EXPECT_TRUE(hw.events.empty());
    EXPECT_TRUE(hw.other_reads.empty());
    // The ORVA path picks its base before looking at the string, so even an empty one costs a PSR
    // read.
    EXPECT_EQ(image.getpsr_calls, GetParam().getpsr_calls);
}

// The ERC32 and AGGA4 rows carry PSR version 3 where it could mislead, to show that the flags
// decide first. The ORVA rows vary the version field and the bits around it: only version 3 leads
// to _uaddr, and 0, 2 and 15 lead to the fixed base.
INSTANTIATE_TEST_SUITE_P(
    Targets, ConsolePaths,
    ::testing::Values(ConsoleCase{"erc32", 1, 0, 0x03000000, UartKind::mec, 0, 0},
                      ConsoleCase{"erc32_wins_over_agga4", 1, 1, 0, UartKind::mec, 0, 0},
                      ConsoleCase{"agga4", 0, 1, 0x03000000, UartKind::agga4, uaddr, 0},
                      ConsoleCase{"orva3_at_uaddr", 0, 0, 0x03000000, UartKind::orva, uaddr, 1},
                      ConsoleCase{"orva3_other_psr_bits_set", 0, 0, 0xF3FFFFFF, UartKind::orva,
                                  uaddr, 1},
                      ConsoleCase{"psr_version_0_fixed_base", 0, 0, 0x00000000, UartKind::orva,
                                  KILN_ORVA2_UART_BASE, 1},
                      ConsoleCase{"psr_version_2_fixed_base", 0, 0, 0x02000000, UartKind::orva,
                                  KILN_ORVA2_UART_BASE, 1},
                      ConsoleCase{"psr_version_15_fixed_base", 0, 0, 0x0F000000, UartKind::orva,
                                  KILN_ORVA2_UART_BASE, 1},
                      ConsoleCase{"psr_3_outside_version_field", 0, 0, 0x30000003, UartKind::orva,
                                  KILN_ORVA2_UART_BASE, 1}),
    [](const ::testing::TestParamInfo<ConsoleCase> &p) { return std::string(p.param.name); });

TEST_F(Primitives, Agga4HandsEachByteOverThroughAWordAlignedBufferAndWaitsForWord2)
{
    _agga4 = 1;
    // Set before attaching, because attach_uart copies the count for the first byte.
    hw.busy_polls = 3;
    hw.attach_uart(UartKind::agga4, uaddr);
    putsx(text("AB"));

    EXPECT_EQ(hw.output, "AB");
    EXPECT_TRUE(hw.faults.empty()) << hw.faults.front();
    // Per byte: buffer address to word 0, then word 1, then word 2 read until
    // it passes the buffer (equal does not count).
    ASSERT_EQ(hw.events.size(), 2u * (2 + 3 + 1));
    // Six events per byte: two address writes, three reads that equal the buffer address, and one
    // read past it.
    for (int byte = 0; byte < 2; byte++) {
        const RegEvent *ev = &hw.events[byte * 6];
        EXPECT_EQ(ev[0].op, 'w');
        EXPECT_EQ(ev[0].offset, 0u);
        EXPECT_EQ(ev[1].op, 'w');
        EXPECT_EQ(ev[1].offset, 4u);
        EXPECT_EQ(ev[1].value, ev[0].value);
        // The value is compared with itself, so this checks only that the access is a read of word
        // 2; the values are checked below.
        for (int i = 2; i < 6; i++)
            EXPECT_EQ(ev[i], (RegEvent{'r', 8, ev[i].value}));
        // The last busy answer equals the buffer address, so a wait that stopped on equality would
        // end before the sixth event.
        EXPECT_EQ(ev[4].value, ev[0].value);
        EXPECT_GT(ev[5].value, ev[0].value);
    }
}

TEST_F(Primitives, UartAddressIsReadAgainOnEveryCall)
{
    image.psr = 0x03000000;
    hw.attach_uart(UartKind::orva, uaddr);
    putsx(text("a"));
    _uaddr = 0x80000300;
    // The old block is now plain zeroed memory. A driver that kept the first address would poll it
    // without ever seeing the ready bit.
    hw.attach_uart(UartKind::orva, 0x80000300);
    putsx(text("b"));

    EXPECT_EQ(hw.output, "ab"); // "b" reached only the UART at the new address
    EXPECT_TRUE(hw.faults.empty());
    EXPECT_EQ(image.getpsr_calls, 2);
}

struct HexCase {
    const char *name;
    uint32_t value;
    const char *text;
};

class Puthex : public Primitives, public ::testing::WithParamInterface<HexCase>
{
};

TEST_P(Puthex, EightLowerCaseDigits)
{
    // Image::reset leaves the PSR and both flags at 0, so putsx goes to the fixed base.
    hw.attach_uart(UartKind::orva, KILN_ORVA2_UART_BASE);
    puthex(GetParam().value);
    EXPECT_EQ(hw.output, GetParam().text);
}

// 0x9A0B1C2F has 9 next to a, the two sides of the step from decimal digits to letters; the small
// value checks that leading zeros are kept.
INSTANTIATE_TEST_SUITE_P(Values, Puthex,
                         ::testing::Values(HexCase{"zero", 0, "00000000"},
                                           HexCase{"top_digits", 0xFFF00000, "fff00000"},
                                           HexCase{"every_digit_kind", 0x9A0B1C2F, "9a0b1c2f"},
                                           HexCase{"small", 0x2A, "0000002a"},
                                           HexCase{"all_ones", 0xFFFFFFFF, "ffffffff"}),
                         [](const ::testing::TestParamInfo<HexCase> &p) {
                             return std::string(p.param.name);
                         });

// A copy or clear region with guard words on both sides.
struct Counted {
    const char *name;
    int32_t len;
    // The count is (len >> 2) + 1 or (len >> 3) + 1, and 0 for a negative len: a len that is an
    // exact multiple still takes one unit more.
    int units; // words for mmov, 8-byte units for clean
};

class Mmov : public Primitives, public ::testing::WithParamInterface<Counted>
{
};

TEST_P(Mmov, CopiesLenShiftedRightByTwoPlusOneWords)
{
    // The largest case, len 76, copies all 20 source words, which leaves dst[0] and dst[21] as
    // guards.
    uint32_t src[20], dst[22];
    for (int i = 0; i < 20; i++)
        src[i] = 0x11110000u + i;
    std::fill(std::begin(dst), std::end(dst), 0xCCCCCCCCu);

    mmov(src, dst + 1, GetParam().len);

    EXPECT_EQ(dst[0], 0xCCCCCCCCu);
    for (int i = 0; i < 20; i++)
        EXPECT_EQ(dst[1 + i], i < GetParam().units ? src[i] : 0xCCCCCCCCu) << "word " << i;
    EXPECT_EQ(dst[21], 0xCCCCCCCCu);
}

// The lengths reach both loops of mmov. Len 28 starts at index 7 and is one round of eight; 32
// copies word 8 alone first; 40 copies words 10, 9 and 8 alone; 76 copies four single words and
// then two rounds. For -1 the shift gives -1, so neither loop runs.
INSTANTIATE_TEST_SUITE_P(
    Lengths, Mmov,
    ::testing::Values(Counted{"len_0", 0, 1}, Counted{"len_3", 3, 1}, Counted{"len_4", 4, 2},
                      Counted{"len_7", 7, 2}, Counted{"len_28", 28, 8}, Counted{"len_32", 32, 9},
                      Counted{"len_40", 40, 11}, Counted{"len_76", 76, 20},
                      Counted{"len_minus_1", -1, 0}, Counted{"len_minus_4", -4, 0},
                      Counted{"len_min", INT32_MIN, 0}),
    [](const ::testing::TestParamInfo<Counted> &p) { return std::string(p.param.name); });

TEST_F(Primitives, MmovCopiesTheHighestWordFirst)
{
    // Destination one word below the source: copying downwards from the top
    // smears the highest word over the region, copying upwards would shift it.
    // Nineteen words: the order holds within the rounds of eight too.
    uint32_t buf[20];
    for (uint32_t i = 0; i < 20; i++)
        buf[i] = 0xA0 + i;
    // Len 72 gives indexes 18 down to 0. Word 18 takes 0xA0 + 19 = 0xB3 from word 19, word 17 then
    // takes it from word 18, and so on down to word 0.
    mmov(buf + 1, buf, 18 * 4);
    for (int i = 0; i < 20; i++)
        EXPECT_EQ(buf[i], 0xB3u) << "word " << i;
}

class Clean : public Primitives, public ::testing::WithParamInterface<Counted>
{
};

// The region starts at byte 8 of 48. Len 31 gives 31 >> 3 = 3, so four units, bytes 8 to 39, are
// cleared and bytes 40 to 47 stay as the upper guard.
TEST_P(Clean, ClearsLenShiftedRightByThreePlusOneUnits)
{
    double area[6];
    unsigned char *bytes = reinterpret_cast<unsigned char *>(area);
    std::memset(area, 0xCC, sizeof area);

    clean(area + 1, GetParam().len);

    for (size_t i = 0; i < sizeof area; i++) {
        // With 0 units the range is empty, so each byte must still hold the fill value.
        bool cleared = i >= 8 && i < 8 + 8u * GetParam().units;
        EXPECT_EQ(bytes[i], cleared ? 0 : 0xCC) << "byte " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Lengths, Clean,
                         ::testing::Values(Counted{"len_0", 0, 1}, Counted{"len_7", 7, 1},
                                           Counted{"len_8", 8, 2}, Counted{"len_31", 31, 4},
                                           Counted{"len_minus_1", -1, 0},
                                           Counted{"len_minus_8", -8, 0}),
                         [](const ::testing::TestParamInfo<Counted> &p) {
                             return std::string(p.param.name);
                         });

} // namespace

// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#include "kilnlibc.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{

TEST(KilnLibc, SprintfConversions)
{
    // Each row wraps its call in a lambda without captures, which converts to a plain function
    // pointer, so one loop can run calls whose variadic arguments differ in number and type.
    struct Case {
        const char *expected;
        int (*print)(char *);
    };
    // Expected texts as the host's C library prints them.
    const Case cases[] = {
        {"Unknown vendor 7f", [](char *b) { return kiln_sprintf(b, "Unknown vendor %2x", 0x7f); }},
        {"Unknown device  5", [](char *b) { return kiln_sprintf(b, "Unknown device %2x", 5); }},
        {"Unknown device abc",
         [](char *b) { return kiln_sprintf(b, "Unknown device %2x", 0xabc); }},
        {"0 ffffffff DEAD",
         [](char *b) { return kiln_sprintf(b, "%x %x %X", 0, 0xffffffffu, 0xdead); }},
        {"0042|   -7|-0007|-2147483648",
         [](char *b) { return kiln_sprintf(b, "%04d|%5d|%05d|%d", 42, -7, -7, int(0x80000000u)); }},
        {"4294967295 0 1000000000",
         [](char *b) { return kiln_sprintf(b, "%u %u %u", 0xffffffffu, 0u, 1000000000u); }},
        {"[  ab] c 100%", [](char *b) { return kiln_sprintf(b, "[%4s] %c 100%%", "ab", 'c'); }},
    };
    for (const Case &c : cases) {
        char buf[64];
        // With no zero byte left in the buffer, a missing terminator shows up as trailing 0x55
        // characters in the comparison.
        std::memset(buf, 0x55, sizeof buf);
        const int n = c.print(buf);
        EXPECT_STREQ(buf, c.expected);
        // The return value counts the characters written without the terminator.
        EXPECT_EQ(n, int(std::strlen(c.expected)));
    }
}

TEST(KilnLibc, MemsetFillsExactlyTheRangeAtAnyAlignment)
{
    for (size_t offset = 0; offset < 4; ++offset) {
        // The counts cover an empty fill, runs shorter than a 4-byte word, and longer ones with
        // and without a tail.
        for (size_t count : {0, 1, 3, 4, 5, 11, 64}) {
            unsigned char buf[80];
            std::memset(buf, 0xee, sizeof buf);
            // The fill value is wider than a byte, and just its low eight bits, 0xa5, may reach
            // memory.
            EXPECT_EQ(kiln_memset(buf + 4 + offset, 0x1a5, count), buf + 4 + offset);
            for (size_t i = 0; i < sizeof buf; ++i) {
                const bool inside = i >= 4 + offset && i < 4 + offset + count;
                ASSERT_EQ(buf[i], inside ? 0xa5 : 0xee)
                    << "offset " << offset << " count " << count << " byte " << i;
            }
        }
    }
}

TEST(KilnLibc, StrcpyCopiesTheTerminator)
{
    char buf[8];
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(kiln_strcpy(buf, "abc"), buf);
    // Eight bytes are compared, so the copy must write the zero at index 3 and leave the four
    // bytes after it as 'x'.
    EXPECT_EQ(std::memcmp(buf, "abc\0xxxx", 8), 0);
}

} // namespace

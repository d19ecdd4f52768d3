// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#include "memwords.h"
#include "options.h"

#include <gtest/gtest.h>

namespace
{

// What one command line gives: the three words if ok is true, otherwise the option at fault in
// culprit and the reason in what.
struct Words {
    bool ok;
    uint32_t w[3];
    std::string culprit;
    std::string what;
};

// Goes through the real option parser, so options that are not named keep their defaults. The
// parse is checked with EXPECT because gtest's ASSERT macros return without a value and cannot be
// used in a function that returns one.
Words words_for(std::vector<std::string> args)
{
    Options options;
    Failure failure;
    EXPECT_TRUE(parse_options(args, &options, &failure)) << failure.what;
    Words out{};
    out.ok = memory_words(options, out.w, &out.culprit, &out.what);
    return out;
}

TEST(MemoryWords, DefaultsGiveTheCalculatorsWords)
{
    // Field by field: PROM 4 wait states (code 2, twice), 8 bits, 512 kB
    // (code 6); I/O 7 wait states, 32 bits; SRAM 32 bits, 2048 kB (code 8);
    // SDRAM absent but its timing encoded (tRFC count 1, column code 1);
    // refresh reload trunc(7.8 * 50 - 0.5) = 389.
    const Words w = words_for({});
    ASSERT_TRUE(w.ok) << w.what;
    // As fields this is 2 | 2 << 4 | 6 << 14 | 7 << 20 | 2 << 27.
    EXPECT_EQ(w.w[0], 0x10718022u);
    EXPECT_EQ(w.w[1], 0x08201020u);
    EXPECT_EQ(w.w[2], 389u << 12);
}

TEST(MemoryWords, OptionsReachTheirFields)
{
    // The mask isolates the field a row is about, so defaults in the rest of the word do not
    // matter. The word member indexes Words::w from 0, so -memcfg2 is index 1.
    struct Case {
        std::vector<std::string> args;
        int word;
        uint32_t mask;
        uint32_t expected;
    };
    // Size codes count doublings. PROM code 1 is 16 kB, so 262144 kB is code 15, and code 0 means
    // none. An SRAM bank starts at 8 kB as code 0, so 2048 kB is code 8. SDRAM of 512 over two
    // banks is 256 each, code 6, counting from 4 as code 0. The refresh row is trunc(15.6 * 100 -
    // 0.5) = 1559.
    const Case cases[] = {
        {{"-romws", "30"}, 0, 0xff, 0xff},
        {{"-romsize", "0"}, 0, 0xf << 14, 0},
        {{"-romsize", "262144"}, 0, 0xf << 14, 15u << 14},
        {{"-romwidth", "39"}, 0, 3 << 8, 3 << 8},
        {{"-iowidth", "8"}, 0, 3u << 27, 0},
        {{"-ramsize", "4096", "-ramcs", "2"}, 1, 0xf << 9, 8 << 9}, // two banks of 2048 kB
        {{"-ramsize", "8"}, 1, 0xf << 9, 0},
        {{"-ramws", "3"}, 1, 0xf, 0xf}, // read and write alike
        {{"-ramws", "3", "-ramwws", "1"}, 1, 0xf, (1 << 2) | 3},
        {{"-nosram"}, 1, 1 << 13, 1 << 13},
        {{"-rmw"}, 1, 1 << 6, 1 << 6},
        {{"-sdram", "512", "-sdrambanks", "2"}, 1, (7u << 23) | (1 << 14), (6u << 23) | (1 << 14)},
        {{"-sdram", "64", "-col", "11", "-cas", "3"},
         1,
         (3 << 21) | (1 << 26),
         (3 << 21) | (1 << 26)},
        {{"-edac"}, 2, 1 << 9, 1 << 9},
        {{"-freq", "100", "-refresh", "15.6"}, 2, 0x7fffu << 12, 1559u << 12},
        {{"-memcfg2", "0x12345678"}, 1, 0xffffffff, 0x12345678}, // typed words win
    };
    for (const Case &c : cases) {
        const Words w = words_for(c.args);
        ASSERT_TRUE(w.ok) << c.args[0] << ": " << w.what;
        EXPECT_EQ(w.w[c.word] & c.mask, c.expected) << c.args[0] << " " << c.args[1];
    }
}

TEST(MemoryWords, SizesTheControllerCannotTakeAreRefused)
{
    struct Case {
        std::vector<std::string> args;
        const char *culprit;
        const char *what;
    };
    // The parser accepts these values, and memory_words refuses them. PROM wait states go in steps
    // of two, so 3 has no code. A size of 8 kB is valid for an SRAM bank but not for PROM. When
    // the total does not divide into a valid bank, the message gives both numbers and still blames
    // -ramsize, not -ramcs.
    const Case cases[] = {
        {{"-romws", "3"},
         "-romws",
         "3 is not one of 0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30"},
        {{"-romsize", "8"},
         "-romsize",
         "8 is not one of 0, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096, 8192, 16384, 32768, "
         "65536, 131072, 262144"},
        {{"-ramsize", "3000"},
         "-ramsize",
         "3000 is not one of 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096, 8192, 16384, "
         "32768, 65536, 131072, 262144"},
        {{"-ramsize", "2049", "-ramcs", "2"},
         "-ramsize",
         "2049 kB over 2 banks is not a bank size of 8, 16, 32, 64, 128, 256, 512, 1024, 2048, "
         "4096, 8192, 16384, 32768, 65536, 131072, 262144 kB"},
        {{"-sdram", "1024"}, "-sdram", "1024 is not one of 4, 8, 16, 32, 64, 128, 256, 512"},
    };
    for (const Case &c : cases) {
        const Words w = words_for(c.args);
        EXPECT_FALSE(w.ok) << c.args[0];
        EXPECT_EQ(w.culprit, c.culprit);
        EXPECT_EQ(w.what, c.what);
    }
}

} // namespace

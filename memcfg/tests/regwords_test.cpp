// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
// Known answers are the worked examples of the memory-configuration
// calculator's design notes, computed by hand from the field tables.

#include "regwords.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

using namespace regwords;

namespace
{

// Checks the conversion between memory parameters and six 32-bit register words in both
// directions, along with the count formulas and the text form of a word. Encoding tests adjust a
// default MemParams, run encode_static for the three memcfg words and encode_ddr for the three DDR
// words, and compare the result with known hex values. The encoders update words in place, so the
// starting value matters: bits that belong to no field must survive. Decoding tests go from a word
// to parameters, and some encode again to show which bits get normalised.
Words words_of(std::uint32_t m1, std::uint32_t m2, std::uint32_t m3, std::uint32_t d1,
               std::uint32_t d21, std::uint32_t d23)
{
    Words w;
    // The order is memcfg1, memcfg2, memcfg3, then ddrspa_cfg1, ddr2spa_cfg1 and ddr2spa_cfg3; the
    // expected values below rely on it.
    w.value = {m1, m2, m3, d1, d21, d23};
    return w;
}

// Joining the six words into one string makes a single failed comparison show them all in hex.
std::string texts(const Words &w)
{
    std::string out;
    for (std::uint32_t v : w.value)
        out += word_text(v) + " ";
    return out;
}

struct EncodeCase {
    const char *name;
    // Applied to a fresh default MemParams, so a case states only what differs from the defaults.
    std::function<void(MemParams &)> change;
    // The words before encoding; set bits here reveal which positions the encoders leave alone.
    Words start;
    Words expected;
};

class EncodeWords : public testing::TestWithParam<EncodeCase>
{
};

TEST_P(EncodeWords, GivesTheKnownWords)
{
    const EncodeCase &c = GetParam();
    MemParams m;
    c.change(m);
    Words w = c.start;
    encode_static(m, w);
    encode_ddr(m, w);
    EXPECT_EQ(texts(w), texts(c.expected));
}

const Words empty{};

// The two unowned-bit cases start from set bits. From all ones, ddrspa_cfg1 ends up the same as
// from zero, ddr2spa_cfg1 keeps just bit 27, and ddr2spa_cfg3 keeps bits 29-31 and the low 16.
INSTANTIATE_TEST_SUITE_P(
    Examples, EncodeWords,
    testing::Values(EncodeCase{"defaults", [](MemParams &) {}, empty,
                               words_of(0x10718022, 0x08201020, 0x00185000, 0xa1a082bc, 0x91a082bc,
                                        0x02290000)},
                    EncodeCase{"sdram_on", [](MemParams &m) { m.nosdram = false; }, empty,
                               words_of(0x10718022, 0x8bb85020, 0x00185000, 0xa1a082bc, 0x91a082bc,
                                        0x02290000)},
                    EncodeCase{"fast_clock_sdram_sram",
                               [](MemParams &m) {
                                   // At 100 MHz, 66 ns is 6.6 periods, rounded up to 7 and stored
                                   // as 4 in bits 27-29 of memcfg2. A trp of 25 ns exceeds two
                                   // periods and sets bit 30. The refresh reload 779 (0x30b)
                                   // starts at bit 12 of memcfg3.
                                   m.freq = 100;
                                   m.nosdram = false;
                                   m.trfc = 66;
                                   m.trp = 25;
                                   m.cas = 1;
                                   m.sdramsz = 3;
                                   m.col = 2;
                                   m.rmw = true;
                                   m.nosram = true;
                                   m.ramrws = 1;
                                   m.ramwws = 2;
                                   m.edac = true;
                               },
                               empty,
                               words_of(0x10718022, 0xe5d87069, 0x0030b200, 0xa1a082bc, 0x91a082bc,
                                        0x02290000)},
                    EncodeCase{"prom_io_maxima",
                               [](MemParams &m) {
                                   // The wait states land twice in memcfg1, in bits 0-3 and as a
                                   // copy in bits 4-7, hence the 0xff at the bottom of the
                                   // expected word.
                                   m.romws = 15;
                                   m.romwidth = 3;
                                   m.romsize = 15;
                                   m.iows = 15;
                                   m.iowidth = 0;
                               },
                               empty,
                               words_of(0x00f3c3ff, 0x08201020, 0x00185000, 0xa1a082bc, 0x91a082bc,
                                        0x02290000)},
                    EncodeCase{"unowned_bits_kept", [](MemParams &) {},
                               words_of(0xe0000c00, 0, 0, 0, 0x08000000, 0xe000ffff),
                               words_of(0xf0718c22, 0x08201020, 0x00185000, 0xa1a082bc, 0x99a082bc,
                                        0xe229ffff)},
                    EncodeCase{"all_ones_keeps_only_unowned_bits", [](MemParams &) {},
                               words_of(~0u, ~0u, ~0u, ~0u, ~0u, ~0u),
                               words_of(0xf77dbc22, 0x082791a0, 0xf8185dff, 0xa1a082bc, 0x99a082bc,
                                        0xe229ffff)},
                    EncodeCase{"ddr_largest_bank_and_column",
                               [](MemParams &m) {
                                   // Size code 7 fills bits 23-25 and column code 3 fills bits
                                   // 21-22, in ddrspa_cfg1 and ddr2spa_cfg1 alike.
                                   m.ddrram = 7;
                                   m.ddrcol = 3;
                               },
                               empty,
                               words_of(0x10718022, 0x08201020, 0x00185000, 0xa3e082bc, 0x93e082bc,
                                        0x02290000)},
                    EncodeCase{"ddr_200mhz", [](MemParams &m) { m.ddrfreq = 200; }, empty,
                               words_of(0x10718022, 0x08201020, 0x00185000, 0xfda08616, 0x95a08616,
                                        0x13650000)},
                    EncodeCase{"ddr_0mhz_wraps_reload", [](MemParams &m) { m.ddrfreq = 0; }, empty,
                               words_of(0x10718022, 0x08201020, 0x00185000, 0x81a0ffff, 0x91a0ffff,
                                        0x02010000)},
                    EncodeCase{"clock_0_counts_0", [](MemParams &m) { m.freq = 0; }, empty,
                               words_of(0x10718022, 0x00201020, 0x00000000, 0xa1a082bc, 0x91a082bc,
                                        0x02290000)}),
    [](const testing::TestParamInfo<EncodeCase> &p) { return std::string(p.param.name); });

// Crossing from 100 to 101 MHz sets bits 30 and 26 together, while the 70 ns count in bits 27-29
// stays at 5. The low bits differ as well because the refresh reload follows the frequency, 778
// against 786.
TEST(EncodeWords, DdrHighFlagIsExclusiveAt100MHz)
{
    for (auto [f, ddr] : {std::pair{100, 0xa9a0830au}, std::pair{101, 0xeda08312u}}) {
        MemParams m;
        m.ddrfreq = f;
        Words w;
        encode_ddr(m, w);
        EXPECT_EQ(word_text(w[Word::ddrspa_cfg1]), word_text(ddr)) << f << " MHz";
    }
}

// The masks remove the clock-dependent fields: trfc and trp in bits 27-30 of memcfg2, and the
// refresh reload in bits 12-26 of memcfg3. The final inequality guards against an encoder that
// ignores the clock altogether.
TEST(EncodeWords, OnlyTheClockFieldsFollowTheClock)
{
    MemParams m;
    m.nosdram = false;
    Words slow, fast;
    encode_static(m, slow);
    m.freq = 80;
    encode_static(m, fast);
    EXPECT_EQ(slow[Word::memcfg1], fast[Word::memcfg1]);
    EXPECT_EQ(slow[Word::memcfg2] & ~0x78000000u, fast[Word::memcfg2] & ~0x78000000u);
    EXPECT_EQ(slow[Word::memcfg3] & ~0x07fff000u, fast[Word::memcfg3] & ~0x07fff000u);
    EXPECT_NE(slow[Word::memcfg3], fast[Word::memcfg3]);
}

// The same words are encoded three times, so the second pass has to clear size bits left by the
// first. The mask covers bit 31, the size in bits 23-25, bits 19-20 and bit 14. Size 5 returns in
// the third pass because it is still held in the parameters.
TEST(EncodeWords, NoSdramClearsTheSizeButNotTheParameter)
{
    MemParams m;
    m.nosdram = false;
    m.sdramsz = 5;
    Words w;
    encode_static(m, w);
    EXPECT_EQ(get_field(w[Word::memcfg2], field::sdramsz), 5u);
    m.nosdram = true;
    encode_static(m, w);
    EXPECT_EQ(w[Word::memcfg2] & 0x83984000u, 0u) << word_text(w[Word::memcfg2]);
    EXPECT_EQ(get_field(w[Word::memcfg2], field::sdramsz), 0u);
    m.nosdram = false;
    encode_static(m, w);
    EXPECT_EQ(get_field(w[Word::memcfg2], field::sdramsz), 5u);
}

struct CountCase {
    const char *name;
    // A callable, so the formula runs inside the test body and not while the cases are being
    // listed.
    std::function<std::uint32_t()> count;
    std::uint32_t expected;
};

class Counts : public testing::TestWithParam<CountCase>
{
};

TEST_P(Counts, Match)
{
    EXPECT_EQ(GetParam().count(), GetParam().expected);
}

// Out-of-range results are handled differently per formula. trfc_count stores periods minus 3 in
// three bits, so 2 periods give -1, kept as 7, and 11 periods give 8, kept as 0. refresh_reload
// clamps to 0..32767, whereas ddr_reload wraps within 15 bits. The 70 ns and 130 ns counts stop at
// 7 and 31.
INSTANTIATE_TEST_SUITE_P(
    Formulas, Counts,
    testing::Values(
        CountCase{"trfc_default", [] { return trfc_count(66, 50); }, 1},
        CountCase{"trfc_100mhz", [] { return trfc_count(66, 100); }, 4},
        CountCase{"trfc_below_three_periods_wraps_to_7", [] { return trfc_count(40, 50); }, 7},
        CountCase{"trfc_count_8_wraps_to_0", [] { return trfc_count(100, 105); }, 0},
        CountCase{"trfc_clock_0", [] { return trfc_count(66, 0); }, 0},
        CountCase{"trp_two_periods_exactly", [] { return trp_code(20, 100); }, 0},
        CountCase{"trp_one_ns_more", [] { return trp_code(21, 100); }, 1},
        CountCase{"trp_clock_0", [] { return trp_code(100, 0); }, 0},
        CountCase{"refresh_rounds_to_nearest", [] { return refresh_reload(7.8, 50); }, 389},
        CountCase{"refresh_100mhz", [] { return refresh_reload(7.8, 100); }, 779},
        CountCase{"refresh_clamped_high", [] { return refresh_reload(100.0, 1024); }, 32767},
        CountCase{"refresh_period_0", [] { return refresh_reload(0.0, 50); }, 0},
        CountCase{"refresh_clock_0", [] { return refresh_reload(7.8, 0); }, 0},
        CountCase{"ddr_reload_rounds_down", [] { return ddr_reload(90, 7.8); }, 700},
        CountCase{"ddr_reload_wraps_high", [] { return ddr_reload(1024, 100.0); }, 4094},
        CountCase{"ddr_reload_wraps_negative", [] { return ddr_reload(0, 7.8); }, 32767},
        CountCase{"ddr_70ns_below_limit", [] { return ddr_count_70ns(128); }, 6},
        CountCase{"ddr_70ns_reaches_7", [] { return ddr_count_70ns(129); }, 7},
        CountCase{"ddr_70ns_stays_7", [] { return ddr_count_70ns(1024); }, 7},
        CountCase{"ddr_70ns_clock_0", [] { return ddr_count_70ns(0); }, 0},
        CountCase{"ddr_130ns_below_limit", [] { return ddr_count_130ns(246); }, 30},
        CountCase{"ddr_130ns_reaches_31", [] { return ddr_count_130ns(247); }, 31},
        CountCase{"ddr_130ns_stays_31", [] { return ddr_count_130ns(1024); }, 31},
        CountCase{"ddr_10ns_at_1024mhz", [] { return ddr_count_10ns(1024); }, 14},
        CountCase{"ddr_10ns_clock_0", [] { return ddr_count_10ns(0); }, 4}),
    [](const testing::TestParamInfo<CountCase> &p) { return std::string(p.param.name); });

// Bits 4-7 hold 2 while bits 0-3 hold 3; decoding takes the 3, and encoding writes it to both
// places. I/O width code 3 reads as 2, so bit 27 is clear after the round trip.
TEST(DecodeWords, Memcfg1IgnoresTheCopyAndMapsWidth3To32Bits)
{
    MemParams m;
    decode_memcfg1(0x18f00123, m);
    EXPECT_EQ(m.iowidth, 2);
    EXPECT_EQ(m.iows, 15);
    EXPECT_EQ(m.romsize, 0);
    EXPECT_EQ(m.romws, 3);
    EXPECT_EQ(m.romwidth, 1);
    Words w = words_of(0x18f00123, 0, 0, 0, 0, 0);
    encode_static(m, w);
    EXPECT_EQ(word_text(w[Word::memcfg1]), "0x10f00133");
}

TEST(DecodeWords, Memcfg2StaticRam)
{
    MemParams m;
    decode_memcfg2(0x00003a5b, 50, m);
    EXPECT_EQ(m.ramrws, 3);
    EXPECT_EQ(m.ramwws, 2);
    EXPECT_EQ(m.ramwidth, 1);
    EXPECT_TRUE(m.rmw);
    EXPECT_EQ(m.ramsz, 13);
    EXPECT_TRUE(m.nosram);
    EXPECT_TRUE(m.nosdram);
}

// Bits 27-29 hold 1, meaning 1 + 3 = 4 periods of 20 ns, which is 80 ns. Bit 30 clear means two
// periods, 40 ns.
TEST(DecodeWords, Memcfg2SdramReturnsWholePeriods)
{
    MemParams m;
    decode_memcfg2(0x8bb85020, 50, m);
    EXPECT_FALSE(m.nosdram);
    EXPECT_EQ(m.sdramsz, 7);
    EXPECT_EQ(m.col, 1);
    EXPECT_EQ(m.cas, 0);
    EXPECT_EQ(m.trfc, 80);
    EXPECT_EQ(m.trp, 40);

    // Fractions are dropped: four periods at 33 MHz are 121.2 ns and two are 60.6 ns. Bit 14 is
    // clear in this word, so the durations are decoded even without SDRAM.
    decode_memcfg2(0x08201020, 33, m);
    EXPECT_EQ(m.trfc, 121);
    EXPECT_EQ(m.trp, 60);

    // A zero clock has no period, and both durations come back as 0.
    decode_memcfg2(0x08201020, 0, m);
    EXPECT_EQ(m.trfc, 0);
    EXPECT_EQ(m.trp, 0);
}

TEST(DecodeWords, SdramPresenceRoundTripsThroughBit14Alone)
{
    // Bit 14 set with bits 19-20 clear still means SDRAM, and encoding
    // then completes the switch bits.
    MemParams m;
    decode_memcfg2(0x00004000, 50, m);
    EXPECT_FALSE(m.nosdram);
    Words w = words_of(0, 0x00004000, 0, 0, 0, 0);
    encode_static(m, w);
    EXPECT_EQ(w[Word::memcfg2] & 0x80184000u, 0x80184000u);
}

// The period is the reload plus one, divided by the clock: (389 + 1) / 50 = 7.8 us. At clock 0 the
// result is positive infinity, which callers have to be ready for.
TEST(DecodeWords, Memcfg3Refresh)
{
    MemParams m;
    decode_memcfg3(0x00185000, 50, m);
    EXPECT_FALSE(m.edac);
    EXPECT_DOUBLE_EQ(m.refresh, 7.8);
    decode_memcfg3(0x00000200, 0, m);
    EXPECT_TRUE(m.edac);
    EXPECT_TRUE(std::isinf(m.refresh) && m.refresh > 0);
}

TEST(DecodeWords, DdrFrequencyComesFromThe70nsCount)
{
    // Each entry is (count + 2) periods in 70 ns, rounded to the nearest MHz: count 4 gives 6000 /
    // 70 = 85.7, so 86.
    const int expected[8] = {29, 43, 57, 71, 86, 100, 114, 129};
    for (std::uint32_t count = 0; count < 8; ++count)
        EXPECT_EQ(ddr_freq_from_count(count), expected[count]) << count;

    // This is the word encoded for the default parameters, whose reload of 700 matches 90 MHz.
    // Decoding can recover only 86 MHz, since the 70 ns count is coarser than the frequency.
    MemParams m;
    decode_ddrspa_cfg1(0xa1a082bc, m);
    EXPECT_EQ(m.ddrram, 3);
    EXPECT_EQ(m.ddrcol, 1);
    EXPECT_EQ(m.ddrfreq, 86);
    EXPECT_DOUBLE_EQ(m.ddrrefresh, 701.0 / 86);

    // The form keeps one decimal: 8.2 us at 86 MHz re-encodes as 703.
    m.ddrrefresh = 8.2;
    Words w;
    encode_ddr(m, w);
    EXPECT_EQ(word_text(w[Word::ddrspa_cfg1]), "0xa1a082bf");
}

TEST(WordText, FormatsEightLowerCaseDigits)
{
    EXPECT_EQ(word_text(0), "0x00000000");
    EXPECT_EQ(word_text(0x10718022), "0x10718022");
    EXPECT_EQ(word_text(0xABCDEF01), "0xabcdef01");
}

// Outer blanks and either case of the prefix are accepted, inner blanks and signs are not. The
// limit is the value, not the digit count: nine digits pass if the number fits 32 bits.
TEST(WordText, ParsesHexWithOptionalPrefix)
{
    struct {
        const char *text;
        bool ok;
        std::uint32_t value;
    } cases[] = {
        {"0x10718022", true, 0x10718022},
        {"10718022", true, 0x10718022},
        {" 0XabCDef01 ", true, 0xabcdef01},
        {"0x000000001", true, 1},
        {"ffffffff", true, 0xffffffff},
        {"", false, 0},
        {"x", false, 0},
        {"0x", false, 0},
        {"0x123456789", false, 0},
        {"0x12g", false, 0},
        {"-1", false, 0},
        {"0x 1", false, 0},
    };
    for (const auto &c : cases) {
        // A marker value, to show that a failed parse leaves the output untouched; word_value
        // gives 0 for the same text.
        std::uint32_t v = 0xdeadbeef;
        EXPECT_EQ(parse_word(c.text, &v), c.ok) << '"' << c.text << '"';
        EXPECT_EQ(v, c.ok ? c.value : 0xdeadbeef) << '"' << c.text << '"';
        EXPECT_EQ(word_value(c.text), c.value) << '"' << c.text << '"';
    }
}

// A Field is its lowest bit and its width. One reaching past bit 31 loses the excess, so 0xf at
// bit 30 leaves bits 30 and 31. Width 32 needs care in any change to the mask, as shifting a
// 32-bit value by 32 is undefined.
TEST(FieldHelpers, SetFieldMasksTheValueAndKeepsOtherBits)
{
    EXPECT_EQ(set_field(0xffffffff, Field{4, 4}, 0), 0xffffff0fu);
    EXPECT_EQ(set_field(0, Field{30, 3}, 0xf), 0xc0000000u);
    EXPECT_EQ(set_field(0x12345678, Field{0, 32}, 7), 7u);
    EXPECT_EQ(get_field(0xf0718c22, field::romsize), 6u);
}

} // namespace

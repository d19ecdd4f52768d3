// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
// The section codec: round trips through the compressor and Decode, the
// bounds Decode keeps on any stream, and one damaged stream per status code.
// Every stream goes through both of Decode's paths: the host's fast one and
// the plain one that the target runs (decode_plain.c).
#include "byteorder.h"
#include "compress.h"
#include "decode.h"
#include "sections.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" {
int kiln_plain_decode(const unsigned char *source, unsigned char *destination);
int kiln_plain_decode_bounded(const unsigned char *source, unsigned long source_size,
                              unsigned char *destination, unsigned long destination_size);
}

// The random mixes' rounds and seed; a longer hunt builds with more (1500
// rounds, 600 of them with regions, found nothing).
#ifndef KILN_MIX_ROUNDS
#define KILN_MIX_ROUNDS 12
#endif
#ifndef KILN_MIX_SEED
#define KILN_MIX_SEED 7
#endif

namespace
{

using kiln::codec::get_be32;
using kiln::codec::put_be32;

struct DecodePath {
    const char *name;
    int (*whole)(const unsigned char *, unsigned char *);
    int (*bounded)(const unsigned char *, unsigned long, unsigned char *, unsigned long);
};

const DecodePath kPaths[] = {{"host path", Decode, kiln_decode_bounded},
                             {"target's plain path", kiln_plain_decode, kiln_plain_decode_bounded}};

// The sections and the guarded decoding both formats share.
using namespace codectest;

Bytes compress(const Bytes &data, std::uint32_t load = 0x40000000, bool code = false)
{
    kiln::CompressOptions options;
    options.code = code;
    Bytes stream;
    std::string error;
    EXPECT_TRUE(kiln::compress_section(data.data(), data.size(), load, options, &stream, &error))
        << error;
    return stream;
}

Decoded decode(const Bytes &stream, std::size_t room, const DecodePath &path)
{
    return decode_guarded(stream, room, path.bounded);
}

// The room a stream declares, up to 16 MB.
Decoded decode(const Bytes &stream, const DecodePath &path = kPaths[0])
{
    return decode(stream,
                  std::min<std::uint32_t>(kiln::stream_decoded_size(stream.data(), stream.size()),
                                          1u << 24),
                  path);
}

// Words drawn from a set of 512: short matches everywhere, which the
// compressor's first parse takes so many of that Decode would be slow, so it
// parses again at higher charges.
Bytes few_words(std::size_t words, std::uint32_t seed)
{
    std::mt19937 rng(seed);
    std::uint32_t set[512];
    for (auto &w : set)
        w = std::uint32_t(rng());
    Bytes out;
    for (std::size_t i = 0; i < words; i++)
        append_word(&out, set[rng() % 512]);
    return out;
}

Bytes text(std::size_t n)
{
    static const char words[] = "the boot loader places every section of the table ";
    Bytes out;
    while (out.size() < n)
        out.insert(out.end(), words, words + sizeof words - 1);
    out.resize(n);
    return out;
}

struct RoundTripCase {
    const char *name;
    Bytes data;
    std::uint32_t load;
    bool code;
};

class RoundTrip : public testing::TestWithParam<RoundTripCase>
{
};

TEST_P(RoundTrip, DecodesToTheSectionWithinItsRegion)
{
    const RoundTripCase &c = GetParam();
    Bytes stream = compress(c.data, c.load, c.code);
    ASSERT_EQ(kiln::stream_decoded_size(stream.data(), stream.size()), c.data.size());
    for (const DecodePath &path : kPaths) {
        SCOPED_TRACE(path.name);
        Decoded r = decode(stream, path);
        EXPECT_EQ(r.status, KILN_DECODE_OK);
        EXPECT_TRUE(r.output == c.data);

        // Decode itself, as the loader calls it.
        std::vector<std::uint32_t> words(c.data.size() / 4 + 1);
        auto *region = reinterpret_cast<unsigned char *>(words.data());
        EXPECT_EQ(path.whole(stream.data(), region), KILN_DECODE_OK);
        EXPECT_TRUE(c.data.empty() || std::memcmp(region, c.data.data(), c.data.size()) == 0);

        // The bounded form: one byte less room for stream or output fails
        // before anything is written.
        EXPECT_EQ(path.bounded(stream.data(), stream.size() - 1, region, c.data.size()),
                  stream.size() - 1 < kiln::kStreamHeaderSize ? KILN_DECODE_TRUNCATED
                                                              : KILN_DECODE_BAD_REGION);
        if (!c.data.empty()) {
            std::memset(region, kCanaryByte, c.data.size());
            EXPECT_EQ(path.bounded(stream.data(), stream.size(), region, c.data.size() - 1),
                      KILN_DECODE_BAD_REGION);
            EXPECT_EQ(region[0], kCanaryByte);
        }
    }
}

Bytes zeros_then_random()
{
    Bytes d(70000, 0);
    Bytes r = random_bytes(9000, 7);
    d.insert(d.end(), r.begin(), r.end());
    return d;
}

// Lengths and offsets past the format's limits for one code: long zero runs
// (matches split at 4096), incompressible data (literal runs split at 4095,
// one of exactly that length), and repeats farther than the offset limit.
Bytes limits()
{
    Bytes d = random_bytes(4095, 3);
    Bytes far = random_bytes(1200000, 4);
    d.insert(d.end(), far.begin(), far.end());
    d.insert(d.end(), far.begin(), far.begin() + 5000);
    d.insert(d.end(), 20000, 0x11);
    return d;
}

INSTANTIATE_TEST_SUITE_P(
    Sections, RoundTrip,
    testing::Values(RoundTripCase{"empty", {}, 0x40000000, false},
                    RoundTripCase{"one_byte", {0x42}, 0x40000000, false},
                    RoundTripCase{"three_bytes_tail_only", {1, 2, 3}, 0, true},
                    RoundTripCase{"text_size_not_a_word_multiple", text(10001), 0x40000000, false},
                    RoundTripCase{"zeros_then_random", zeros_then_random(), 0x40000000, false},
                    RoundTripCase{"format_limits", limits(), 0x40000000, false},
                    RoundTripCase{"code_with_calls", code_section(30000, 1), 0x40000000, true},
                    RoundTripCase{"code_loaded_at_zero", code_section(5000, 2), 0, true},
                    RoundTripCase{"code_parsed_again_for_decode_speed", few_words(12500, 8),
                                  0x40000000, true},
                    // Large enough to be sampled first for its charge.
                    RoundTripCase{"large_code_sampled_for_its_charge", few_words(140000, 9),
                                  0x40000000, true},
                    RoundTripCase{"large_data_sampled_for_its_charge", few_words(140000, 10),
                                  0x40000000, false},
                    RoundTripCase{"code_near_address_wrap", code_section(5000, 3), 0xfffff000u,
                                  true},
                    RoundTripCase{"code_at_unaligned_load_stays_plain", code_section(3000, 4),
                                  0x40000002u, true}),
    [](const testing::TestParamInfo<RoundTripCase> &p) { return std::string(p.param.name); });

// Decode's fixed work (the header, the checks, the checksum's set-up)
// weighs most on a small section: where no parse keeps Decode within its
// budget, or the stream would be no smaller than the section, a caller that
// can store the section as it is is asked to (an empty stream); one that
// cannot still gets a stream that decodes.
TEST(SmallSections, AreStoredWhereDecodeWouldNotPay)
{
    struct Case {
        const char *name;
        Bytes data;
        bool code;
        bool stored;
    };
    const Case cases[] = {
        {"eight_bytes", random_bytes(8, 1), false, true},
        {"incompressible", random_bytes(300, 2), false, true},
        {"text", text(100), false, false},
        {"small_code", code_section(16, 5), true, true},
        {"zeros", Bytes(512, 0), false, false},
        {"code_of_a_few_kb", code_section(1024, 6), true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        kiln::CompressOptions options;
        options.code = c.code;
        options.can_store_plain = true;
        Bytes stream{1};
        std::string error;
        kiln::CompressStats stats;
        ASSERT_TRUE(kiln::compress_section(c.data.data(), c.data.size(), 0x40000000, options,
                                           &stream, &error, &stats))
            << error;
        EXPECT_EQ(stats.store_plain, c.stored);
        EXPECT_EQ(stream.empty(), c.stored);
        if (!c.stored) {
            EXPECT_LE(stats.decode_per_byte, 20.0);
            EXPECT_LT(stream.size(), c.data.size());
        }
        // Without the choice, a stream.
        Bytes plain = compress(c.data, 0x40000000, c.code);
        EXPECT_EQ(decode(plain).output, c.data);
    }
}

TEST(CallRewriting, MakesRepeatedCallsCheaperAndRestoresEveryDisplacement)
{
    Bytes code = code_section(50000, 9);
    // Displacements at the edges of the rewritten range and just outside.
    const std::uint32_t edges[] = {0x403fffffu, 0x40400000u, 0x7fc00000u,
                                   0x7fbfffffu, 0x40000000u, 0x7fffffffu};
    for (std::uint32_t w : edges)
        append_word(&code, w);
    Bytes plain = compress(code, 0x40000000, false);
    Bytes rewritten = compress(code, 0x40000000, true);
    EXPECT_LT(rewritten.size(), plain.size() * 95 / 100);
    for (const DecodePath &path : kPaths) {
        Decoded r = decode(rewritten, path);
        EXPECT_EQ(r.status, KILN_DECODE_OK) << path.name;
        EXPECT_TRUE(r.output == code) << path.name;
    }
}

// The word at i, with zeros for bytes past a damaged stream's end.
std::uint32_t word_at(const Bytes &s, std::size_t i)
{
    unsigned char word[4] = {};
    for (std::size_t k = 0; k < 4 && i + k < s.size(); k++)
        word[k] = s[i + k];
    return get_be32(word);
}

// Each token costs Decode a fixed amount of work whatever its length, so a
// match that saves only a few bits over the literals it replaces is not
// worth taking: here short matches between random bytes stay literals,
// while long ones are still found. The byte part holds every literal and one
// byte per match, so it shows how many bytes the matches covered.
TEST(Parse, LeavesShortMatchesThatSaveLittleAsLiterals)
{
    struct Case {
        std::size_t length; // of each repeat
        bool matched;
    };
    for (Case c : {Case{2, false}, Case{12, true}}) {
        Bytes data = random_bytes(8192, 11);
        // One repeat every 200 bytes, of bytes alternately 32 and 96 back
        // (never the last offset, which would make them cheap).
        for (std::size_t at = 300; at + c.length < data.size(); at += 200) {
            long back = at / 200 % 2 ? 32 : 96;
            std::copy_n(data.begin() + long(at) - back, c.length, data.begin() + long(at));
        }
        Bytes stream = compress(data);
        std::uint32_t byte_part = word_at(stream, KILN_STREAM_BYTE_PART);
        if (c.matched)
            EXPECT_LT(byte_part, data.size() - 20 * (c.length - 1)) << "length " << c.length;
        else
            EXPECT_EQ(byte_part, data.size()) << "length " << c.length;
        EXPECT_EQ(decode(stream).output, data);
    }
}

// `s` with its checksum as FORMAT.md gives it.
Bytes resummed(Bytes s)
{
    std::uint32_t a = word_at(s, KILN_STREAM_HEAD), b = a;
    for (std::size_t i = KILN_STREAM_SUMMED_FROM; i < s.size(); i += 4) {
        a += word_at(s, i);
        b += a;
    }
    put_be32(&s[KILN_STREAM_SUM_A], a);
    put_be32(&s[KILN_STREAM_SUM_B], b);
    return s;
}

// A hand-built stream: the header with the given output size, then the
// switch list when `switches` is not empty (its count, then its positions),
// the byte part, then the control bits (a string of '0' and '1'); its
// checksum is right unless `bad_checksum`.
Bytes stream_of(std::uint32_t size, const Bytes &byte_part, const std::string &bit_string,
                bool bad_checksum = false, const std::vector<std::uint32_t> &switches = {})
{
    Bytes bits;
    for (std::size_t i = 0; i < bit_string.size(); i++) {
        if (i % 8 == 0)
            bits.push_back(0);
        if (bit_string[i] == '1')
            bits.back() |= (unsigned char)(0x80 >> (i % 8));
    }
    Bytes s;
    auto put = [&s](std::size_t at, std::uint32_t v) { put_be32(&s[at], v); };
    std::size_t list = switches.empty() ? 0 : 4 * (switches.size() + 1);
    s.resize(kiln::kStreamHeaderSize + list);
    s.insert(s.end(), byte_part.begin(), byte_part.end());
    s.insert(s.end(), bits.begin(), bits.end());
    s.resize((s.size() + 3) & ~std::size_t(3), 0);
    put(KILN_STREAM_HEAD, KILN_STREAM_MAGIC << 16 | KILN_STREAM_VERSION << 8 |
               (switches.empty() ? 0 : KILN_STREAM_FLAG_SWITCHES));
    if (list) {
        put(kiln::kStreamHeaderSize, std::uint32_t(switches.size()));
        for (std::size_t k = 0; k < switches.size(); k++)
            put(kiln::kStreamHeaderSize + 4 * (k + 1), switches[k]);
    }
    put(KILN_STREAM_SIZE, size);
    put(KILN_STREAM_LENGTH, std::uint32_t(s.size()));
    put(KILN_STREAM_BYTE_PART, std::uint32_t(byte_part.size()));
    s = resummed(s);
    if (bad_checksum)
        put(KILN_STREAM_SUM_A, word_at(s, KILN_STREAM_SUM_A) + 1);
    return s;
}

struct DamageCase {
    const char *name;
    Bytes stream;
    int status;
};

class Damage : public testing::TestWithParam<DamageCase>
{
};

TEST_P(Damage, IsReportedWithItsCode)
{
    const DamageCase &c = GetParam();
    for (const DecodePath &path : kPaths)
        EXPECT_EQ(decode(c.stream, path).status, c.status) << path.name;
}

Bytes with_byte(Bytes s, std::size_t at, unsigned char v)
{
    s[at] = v;
    return s;
}

// Literals "ab" (bits 0, gamma 2 = 100) then a match at offset 2 of
// length 4 (bits 0, gamma 1 = 0, byte 0x01, length code 10): "ababab".
const char kGoodBits[] = "0100"
                         "00"
                         "10";

INSTANTIATE_TEST_SUITE_P(
    Streams, Damage,
    testing::Values(
        DamageCase{"bad_magic", with_byte(stream_of(6, {'a', 'b', 1}, kGoodBits), 0, 'X'),
                   KILN_DECODE_BAD_HEADER},
        DamageCase{"unknown_flag", with_byte(stream_of(6, {'a', 'b', 1}, kGoodBits), 3, 0x08),
                   KILN_DECODE_BAD_HEADER},
        DamageCase{"empty_switch_list",
                   resummed(with_byte(stream_of(6, {'a', 'b', 1}, kGoodBits, false, {2}), 31, 0)),
                   KILN_DECODE_BAD_HEADER},
        DamageCase{"switch_list_past_the_bit_part",
                   resummed(with_byte(stream_of(6, {'a', 'b', 1}, kGoodBits, false, {2}), 31, 3)),
                   KILN_DECODE_BAD_HEADER},
        DamageCase{"switch_at_the_output_end", stream_of(6, {'a', 'b', 1}, kGoodBits, false, {6}),
                   KILN_DECODE_BAD_HEADER},
        DamageCase{"switches_not_rising",
                   stream_of(6, {'a', 'b', 1}, kGoodBits, false, {4, 2}),
                   KILN_DECODE_BAD_HEADER},
        DamageCase{"match_across_a_switch",
                   stream_of(6, {'a', 'b', 1}, kGoodBits, false, {4}),
                   KILN_DECODE_OVERRUN},
        DamageCase{"byte_part_longer_than_stream",
                   with_byte(stream_of(6, {'a', 'b', 1}, kGoodBits), 23, 0x7f),
                   KILN_DECODE_BAD_HEADER},
        DamageCase{"length_not_whole_words",
                   with_byte(stream_of(6, {'a', 'b', 1}, kGoodBits), 19, 0x25),
                   KILN_DECODE_BAD_HEADER},
        DamageCase{"literals_past_byte_part", stream_of(6, {'a'}, kGoodBits),
                   KILN_DECODE_TRUNCATED},
        DamageCase{"bits_end_inside_a_code",
                   stream_of(6, {'a', 'b', 1},
                             "0100"
                             "0"),
                   KILN_DECODE_TRUNCATED},
        DamageCase{"match_before_output_start", stream_of(6, {'a', 'b', 2}, kGoodBits),
                   KILN_DECODE_BAD_OFFSET},
        DamageCase{"repeat_before_any_match",
                   stream_of(6, {'a', 'b'},
                             "0100"
                             "1"
                             "110"),
                   KILN_DECODE_BAD_OFFSET},
        DamageCase{"match_past_declared_size", stream_of(5, {'a', 'b', 1}, kGoodBits),
                   KILN_DECODE_OVERRUN},
        DamageCase{"code_longer_than_any_valid",
                   stream_of(6, {'a', 'b', 1},
                             "0" + std::string(40, '1') + "0" +
                                 "00"
                                 "10"),
                   KILN_DECODE_BAD_CODE},
        DamageCase{"byte_left_over", stream_of(6, {'a', 'b', 1, 9}, kGoodBits),
                   KILN_DECODE_TRAILING},
        DamageCase{"padding_bit_set", stream_of(6, {'a', 'b', 1}, std::string(kGoodBits) + "01"),
                   KILN_DECODE_TRAILING},
        DamageCase{"word_of_padding_left_over",
                   stream_of(6, {'a', 'b', 1}, std::string(kGoodBits) + std::string(32, '0')),
                   KILN_DECODE_TRAILING},
        DamageCase{"checksum_mismatch", stream_of(6, {'a', 'b', 1}, kGoodBits, true),
                   KILN_DECODE_CHECKSUM}),
    [](const testing::TestParamInfo<DamageCase> &p) { return std::string(p.param.name); });

// At a switch the offset unit flips and the next token is read as after a
// match: "abcd" as literals, then (after a switch to word offsets) bit 1, a
// new offset of one word and length 4. Read in bytes, or as after literals,
// the same bits would give "abcddddd" or a repeat with no offset.
TEST(Switches, FlipTheOffsetUnitAndStartAfterAMatch)
{
    Bytes expected = {'a', 'b', 'c', 'd', 'a', 'b', 'c', 'd'};
    Bytes stream = stream_of(8, {'a', 'b', 'c', 'd', 0},
                             "010100"
                             "1010",
                             false, {4});
    for (const DecodePath &path : kPaths) {
        Decoded r = decode(stream, path);
        EXPECT_EQ(r.status, KILN_DECODE_OK) << path.name;
        EXPECT_TRUE(r.output == expected) << path.name;
    }
}

// Code with tables after it, and text before: the compressor gives each
// stretch the offset unit that suits it, and the stream decodes exactly.
TEST(Switches, MixedSectionsGetRegionsOfEitherUnit)
{
    Bytes mixed = prose(20000, 1);
    Bytes code = code_section(12000, 13);
    Bytes tables = prose(30000, 2);
    mixed.insert(mixed.end(), code.begin(), code.end());
    mixed.insert(mixed.end(), tables.begin(), tables.end());
    kiln::CompressOptions options;
    options.code = true;
    Bytes stream;
    std::string error;
    kiln::CompressStats stats;
    ASSERT_TRUE(kiln::compress_section(mixed.data(), mixed.size(), 0x40000000, options, &stream,
                                       &error, &stats))
        << error;
    // Regions parsed again with the budget the byte regions left still keep to it.
    EXPECT_LE(stats.decode_per_byte, 20.0);
    ASSERT_GE(stream.size(), kiln::kStreamHeaderSize + 4);
    EXPECT_TRUE(word_at(stream, KILN_STREAM_HEAD) & KILN_STREAM_FLAG_SWITCHES);
    EXPECT_GE(word_at(stream, kiln::kStreamHeaderSize), 2u);
    for (const DecodePath &path : kPaths) {
        Decoded r = decode(stream, path);
        EXPECT_EQ(r.status, KILN_DECODE_OK) << path.name;
        EXPECT_TRUE(r.output == mixed) << path.name;
    }
}

// Sections pieced together from code, prose, random bytes and zeros in
// random sizes (odd ones too, so that code lies off word boundaries):
// wherever the regions fall, every stream decodes exactly on both paths.
TEST(Switches, AnyMixRoundTrips)
{
    std::mt19937 rng(KILN_MIX_SEED);
    int with_switches = 0;
    for (int round = 0; round < KILN_MIX_ROUNDS; round++) {
        Bytes mixed;
        int pieces = 2 + int(rng() % 5);
        for (int k = 0; k < pieces; k++) {
            std::size_t n = 1 + rng() % 24000;
            Bytes piece;
            switch (rng() % 4) {
            case 0:
                piece = code_section(n / 4 + 1, rng());
                break;
            case 1:
                piece = prose(n, rng());
                break;
            case 2:
                piece = random_bytes(n % 2000, rng());
                break;
            default:
                piece.assign(n % 3000, 0);
                break;
            }
            mixed.insert(mixed.end(), piece.begin(), piece.end());
        }
        Bytes stream = compress(mixed, 0x40000000, true);
        with_switches += (word_at(stream, KILN_STREAM_HEAD) & KILN_STREAM_FLAG_SWITCHES) != 0;
        for (const DecodePath &path : kPaths) {
            Decoded r = decode(stream, path);
            ASSERT_EQ(r.status, KILN_DECODE_OK) << "round " << round << ", " << path.name;
            ASSERT_TRUE(r.output == mixed) << "round " << round << ", " << path.name;
        }
    }
    EXPECT_GT(with_switches, 0) << "no mix was written with regions";
}

// A data section may go to any address; a code section, whose CALL words
// are restored in place, only to a word-aligned one, and the stream must be
// word-aligned.
TEST(Alignment, DataSectionsGoAnywhereCodeAndStreamsAreWordAligned)
{
    Bytes data = text(1001);
    Bytes stream = compress(data);
    Bytes code = code_section(200, 6);
    Bytes code_stream = compress(code, 0x40000000, true);
    for (const DecodePath &path : kPaths) {
        SCOPED_TRACE(path.name);
        std::vector<std::uint32_t> words(300);
        auto *region = reinterpret_cast<unsigned char *>(words.data()) + 1;
        EXPECT_EQ(path.whole(stream.data(), region), KILN_DECODE_OK);
        EXPECT_EQ(std::memcmp(region, data.data(), data.size()), 0);

        std::memset(words.data(), 0, words.size() * 4);
        EXPECT_EQ(path.whole(code_stream.data(), region), KILN_DECODE_BAD_REGION);
        EXPECT_EQ(region[0], 0);

        std::vector<std::uint32_t> moved(stream.size() / 4 + 2);
        auto *unaligned = reinterpret_cast<unsigned char *>(moved.data()) + 2;
        std::memcpy(unaligned, stream.data(), stream.size());
        EXPECT_EQ(path.whole(unaligned, reinterpret_cast<unsigned char *>(words.data())),
                  KILN_DECODE_BAD_REGION);
    }
}

// Damaged tokens behind a valid checksum, in a stream large enough that the
// host build decodes its start in the loop that skips the end checks: the
// errors it checks for are reported, and no damage leads outside the
// output region.
TEST(Damage, TokensFarFromTheEndsAreCheckedToo)
{
    Bytes data = code_section(40000, 12);
    Bytes stream = compress(data, 0x40000000, true);
    std::size_t bit_part = kiln::kStreamHeaderSize + word_at(stream, KILN_STREAM_BYTE_PART);
    struct Case {
        const char *name;
        std::string bits; // the first control bits
        int status;
    };
    for (const Case &c : {Case{"match_before_output_start", "1", KILN_DECODE_BAD_OFFSET},
                          Case{"code_longer_than_any_valid", "0" + std::string(40, '1'),
                               KILN_DECODE_BAD_CODE}}) {
        Bytes damaged = stream;
        for (std::size_t i = 0; i < c.bits.size(); i++) {
            unsigned char mask = (unsigned char)(0x80 >> (i % 8));
            if (c.bits[i] == '1')
                damaged[bit_part + i / 8] |= mask;
            else
                damaged[bit_part + i / 8] &= (unsigned char)~mask;
        }
        damaged = resummed(damaged);
        for (const DecodePath &path : kPaths)
            EXPECT_EQ(decode(damaged, path).status, c.status) << c.name << ", " << path.name;
    }
    // Single flipped control bits all over, the checksum set right each
    // time: most make the tokens fail (the canary checks that none writes
    // outside the region).
    for (const DecodePath &path : kPaths) {
        int failed = 0, tried = 0;
        for (std::size_t bit = bit_part * 8; bit < stream.size() * 8; bit += 37) {
            Bytes damaged = stream;
            damaged[bit / 8] ^= (unsigned char)(1u << (bit % 8));
            damaged = resummed(damaged);
            Decoded r = decode(damaged, path);
            tried++;
            failed += r.status != KILN_DECODE_OK;
        }
        EXPECT_GT(failed, tried / 2) << path.name;
    }
}

TEST(Damage, HeaderShorterThanItsSizeIsTruncated)
{
    Bytes stream = compress(text(100));
    unsigned char out[128];
    for (const DecodePath &path : kPaths)
        EXPECT_EQ(path.bounded(stream.data(), kiln::kStreamHeaderSize - 1, out, sizeof out),
                  KILN_DECODE_TRUNCATED)
            << path.name;
}

// Every single flipped bit of a stream, and every truncation (the rest of
// the stream's declared room filled with other bytes), fails and writes
// nothing outside the region.
TEST(Damage, EveryFlippedBitAndEveryTruncationFails)
{
    Bytes data = code_section(150, 5);
    Bytes more = text(200);
    data.insert(data.end(), more.begin(), more.end());
    Bytes stream = compress(data, 0x40001000, true);
    for (const DecodePath &path : kPaths) {
        SCOPED_TRACE(path.name);
        for (std::size_t bit = 0; bit < stream.size() * 8; bit++) {
            Bytes damaged = stream;
            damaged[bit / 8] ^= (unsigned char)(1u << (bit % 8));
            EXPECT_NE(decode(damaged, path).status, KILN_DECODE_OK) << "bit " << bit;
        }
        for (std::size_t cut = 0; cut < stream.size(); cut++) {
            for (unsigned char fill : {0x00, 0xff, 0x5a}) {
                Bytes damaged(stream.begin(), stream.begin() + cut);
                damaged.resize(stream.size(), fill);
                if (damaged == stream)
                    continue;
                EXPECT_NE(decode(damaged, path).status, KILN_DECODE_OK) << "cut " << cut;
            }
        }
    }
}

// The benchmark corpus (bench/codec/run builds it), when it is there.
TEST(Corpus, EveryFileRoundTrips)
{
    DIR *dir = opendir(KILN_CORPUS_DIR);
    if (!dir)
        GTEST_SKIP() << KILN_CORPUS_DIR << " not built";
    std::vector<std::string> names;
    while (dirent *e = readdir(dir)) {
        std::string n = e->d_name;
        if (n.size() > 4 && n.compare(n.size() - 4, 4, ".bin") == 0)
            names.push_back(n);
    }
    closedir(dir);
    if (names.empty())
        GTEST_SKIP() << KILN_CORPUS_DIR << " is empty";
    for (const std::string &n : names) {
        Bytes data = read_file(std::string(KILN_CORPUS_DIR) + "/" + n);
        Bytes stream = compress(data, 0x40000000, true);
        for (const DecodePath &path : kPaths) {
            Decoded r = decode(stream, path);
            EXPECT_EQ(r.status, KILN_DECODE_OK) << n << ", " << path.name;
            EXPECT_TRUE(r.output == data) << n << ", " << path.name;
        }
    }
}

} // namespace

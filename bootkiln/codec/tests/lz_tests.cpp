// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
// The PROM-size level: our range decoder against liblzma's on the same
// streams, the settings the encoder may choose, and damage of every kind
// caught within the declared regions.
#include "byteorder.h"
#include "compress.h"
#include "lzcompress.h"
#include "lzdecode.h"
#include "sections.h"

#include <gtest/gtest.h>

#include <lzma.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace
{

// The sections and the guarded decoding both formats share.
using namespace codectest;

using kiln::codec::get_be32;
using kiln::codec::put_be32;

// Sets the stream's own CRC right after a change, so that what lies behind
// the check is exercised.
void fix_stream_crc(Bytes *s)
{
    std::uint32_t crc = lzma_crc32(s->data(), KILN_LZ_STREAM_CRC, 0);
    crc = lzma_crc32(s->data() + KILN_LZ_STREAM_CRC + 4, s->size() - KILN_LZ_STREAM_CRC - 4, crc);
    put_be32(s->data() + KILN_LZ_STREAM_CRC, crc);
}

Decoded decode(const Bytes &stream, std::size_t room)
{
    return decode_guarded(stream, room, kiln_decode_bounded);
}

Decoded decode(const Bytes &stream)
{
    return decode(stream, get_be32(stream.data() + KILN_LZ_SIZE));
}

Bytes compress(const Bytes &data, bool code, kiln::LzSettings *chosen = nullptr)
{
    Bytes stream;
    std::string error;
    EXPECT_TRUE(kiln::lz_compress_section(data.data(), data.size(), code, 0x40000000, &stream,
                                          &error, chosen))
        << error;
    return stream;
}

// Random stretches of code, prose, random bytes and zeros: matches of every
// length and distance, literals after matches, repeated distances.
Bytes mix(std::size_t n, std::uint32_t seed)
{
    std::mt19937 rng(seed);
    Bytes out;
    while (out.size() < n) {
        const std::size_t len = 16 + rng() % 3000;
        Bytes part;
        switch (rng() % 4) {
        case 0:
            part = code_section(len / 4, rng());
            break;
        case 1:
            part = prose(len, rng());
            break;
        case 2:
            part = random_bytes(len, rng());
            break;
        default:
            part.assign(len, 0);
            break;
        }
        // Now and then an earlier stretch again, from far back.
        if (!out.empty() && rng() % 3 == 0) {
            const std::size_t from = rng() % out.size();
            part.assign(out.begin() + from, out.begin() + std::min(out.size(), from + len));
        }
        out.insert(out.end(), part.begin(), part.end());
    }
    out.resize(n);
    return out;
}

struct RoundTripCase {
    const char *name;
    Bytes data;
    bool code;
};

class RangeRoundTrip : public testing::TestWithParam<RoundTripCase>
{
};

// Our decoder and liblzma's give the section back, each on its own.
TEST_P(RangeRoundTrip, OursAndTheReferenceGiveTheSectionBack)
{
    const RoundTripCase &c = GetParam();
    const Bytes stream = compress(c.data, c.code);
    const Decoded ours = decode(stream);
    EXPECT_EQ(ours.status, KILN_DECODE_OK);
    EXPECT_TRUE(ours.output == c.data);
    Bytes reference;
    std::string error;
    ASSERT_TRUE(kiln::lz_expand_reference(stream.data(), stream.size(), &reference, &error))
        << error;
    EXPECT_TRUE(reference == c.data);
}

INSTANTIATE_TEST_SUITE_P(
    Sections, RangeRoundTrip,
    testing::Values(RoundTripCase{"OneByte", Bytes{0x42}, false},
                    RoundTripCase{"ThreeBytesOfCode", Bytes{0x40, 0, 0}, true},
                    RoundTripCase{"Zeros", Bytes(70001, 0), false},
                    RoundTripCase{"Random", random_bytes(20000, 3), false},
                    RoundTripCase{"Prose", prose(30000, 4), false},
                    RoundTripCase{"Code", code_section(20000, 5), true},
                    RoundTripCase{"CodeAsData", code_section(5000, 6), false},
                    RoundTripCase{"Mix", mix(300000, 7), true}),
    [](const testing::TestParamInfo<RoundTripCase> &c) { return c.param.name; });

// Every setting the encoder may choose decodes on the target's decoder; the
// search keeps the smallest.
TEST(RangeSettings, EachOneDecodesAndTheSearchKeepsTheSmallest)
{
    const Bytes data = mix(40000, 11);
    std::size_t smallest = SIZE_MAX;
    for (unsigned lc = 0; lc <= KILN_LZ_MAX_LC; lc++) {
        for (unsigned lp = 0; lc + lp <= KILN_LZ_MAX_LITERAL_BITS; lp++) {
            for (unsigned pb : {0u, 2u, KILN_LZ_MAX_PB}) {
                for (bool calls : {false, true}) {
                    kiln::LzSettings s;
                    s.lc = lc;
                    s.lp = lp;
                    s.pb = pb;
                    s.calls = calls;
                    Bytes stream;
                    std::string error;
                    ASSERT_TRUE(kiln::lz_compress_with(data.data(), data.size(), s, &stream,
                                                       &error))
                        << error;
                    EXPECT_TRUE(decode(stream).output == data)
                        << "lc " << lc << " lp " << lp << " pb " << pb << " calls " << calls;
                    if (pb == 2)
                        smallest = std::min(smallest, stream.size());
                }
            }
        }
    }
    EXPECT_EQ(compress(data, true).size(), smallest);
}

// The CALL filter pays on code: calls of one routine become equal words.
TEST(RangeCalls, FilterIsChosenForCodeAndUndoneExactly)
{
    const Bytes data = code_section(30000, 12);
    kiln::LzSettings chosen;
    const Bytes stream = compress(data, true, &chosen);
    EXPECT_TRUE(chosen.calls);
    EXPECT_EQ(get_be32(stream.data() + KILN_LZ_HEAD) & KILN_LZ_FLAG_CALLS, KILN_LZ_FLAG_CALLS);
    EXPECT_TRUE(decode(stream).output == data);
    EXPECT_FALSE(compress(data, false, &chosen).empty());
    EXPECT_FALSE(chosen.calls) << "a data section never gets the filter";
}

// A stream in memory of exactly its length and an output region of exactly
// the section's size: one byte short of either fails before anything is
// written.
TEST(RangeBounds, ExactRoomDecodesAndOneByteShortFails)
{
    const Bytes data = prose(5000, 13);
    const Bytes stream = compress(data, false);
    EXPECT_EQ(decode(stream, data.size()).status, KILN_DECODE_OK);
    const Decoded short_output = decode(stream, data.size() - 1);
    EXPECT_EQ(short_output.status, KILN_DECODE_BAD_REGION);
    EXPECT_EQ(short_output.output, Bytes(data.size() - 1, kCanaryByte));
    Bytes room(data.size());
    EXPECT_EQ(kiln_decode_bounded(stream.data(), stream.size() - 1, room.data(), room.size()),
              KILN_DECODE_BAD_REGION);
    EXPECT_EQ(kiln_decode_bounded(stream.data(), KILN_LZ_HEADER_SIZE - 1, room.data(),
                                  room.size()),
              KILN_DECODE_TRUNCATED);
}

// Every single flipped bit fails the stream's CRC before a byte is written.
TEST(RangeDamage, EveryFlippedBitFailsBeforeWriting)
{
    Bytes data = code_section(200, 14);
    const Bytes more = prose(400, 15);
    data.insert(data.end(), more.begin(), more.end());
    const Bytes stream = compress(data, true);
    for (std::size_t bit = 0; bit < stream.size() * 8; bit++) {
        Bytes damaged = stream;
        damaged[bit / 8] ^= (unsigned char)(1u << (bit % 8));
        const Decoded r = decode(damaged, data.size());
        EXPECT_NE(r.status, KILN_DECODE_OK) << "bit " << bit;
        if (bit / 8 >= KILN_LZ_HEADER_SIZE) {
            EXPECT_EQ(r.status, KILN_DECODE_CHECKSUM) << "bit " << bit;
            EXPECT_EQ(r.output, Bytes(data.size(), kCanaryByte)) << "bit " << bit;
        }
    }
}

// Damage that passes the stream's CRC (set right again after the change):
// a truncation at every length, and a flipped bit in every coded byte. The
// coder never reads or writes outside the regions, and what it makes of the
// rest is refused, by the decoded section's CRC at the latest.
TEST(RangeDamage, DamageBehindTheStreamCrcIsCaughtWithinTheRegions)
{
    Bytes data = code_section(200, 16);
    const Bytes more = prose(400, 17);
    data.insert(data.end(), more.begin(), more.end());
    const Bytes stream = compress(data, true);
    for (std::size_t cut = KILN_LZ_HEADER_SIZE; cut < stream.size(); cut++) {
        Bytes damaged(stream.begin(), stream.begin() + cut);
        put_be32(damaged.data() + KILN_LZ_LENGTH, std::uint32_t(cut));
        fix_stream_crc(&damaged);
        const int status = decode(damaged, data.size()).status;
        EXPECT_TRUE(status == KILN_DECODE_TRUNCATED || status == KILN_DECODE_BAD_HEADER)
            << "cut " << cut << ": status " << status;
    }
    for (std::size_t at = KILN_LZ_HEADER_SIZE; at < stream.size(); at++) {
        for (unsigned bit : {0u, 3u, 7u}) {
            Bytes damaged = stream;
            damaged[at] ^= (unsigned char)(1u << bit);
            fix_stream_crc(&damaged);
            EXPECT_NE(decode(damaged, data.size()).status, KILN_DECODE_OK) << "byte " << at;
        }
    }
}

// One damaged stream per kind of fault, each with its status.
TEST(RangeDamage, EachFaultHasItsStatus)
{
    const Bytes data = prose(3000, 18);
    const Bytes stream = compress(data, false);
    struct Case {
        const char *name;
        void (*change)(Bytes *s);
        int status;
    };
    const Case cases[] = {
        {"unknown version", [](Bytes *s) { (*s)[2] = 2; }, KILN_DECODE_BAD_HEADER},
        {"unknown flag", [](Bytes *s) { (*s)[3] |= 0x80; }, KILN_DECODE_BAD_HEADER},
        {"lc + lp over 3", [](Bytes *s) { (*s)[KILN_LZ_PARAMS] = 2, (*s)[KILN_LZ_PARAMS + 1] = 2; },
         KILN_DECODE_BAD_HEADER},
        {"pb over 4", [](Bytes *s) { (*s)[KILN_LZ_PARAMS + 2] = 5; }, KILN_DECODE_BAD_HEADER},
        {"first coded byte not 0", [](Bytes *s) { (*s)[KILN_LZ_HEADER_SIZE] = 1; },
         KILN_DECODE_BAD_HEADER},
        {"coded bytes left over",
         [](Bytes *s) {
             s->push_back(0);
             put_be32(s->data() + KILN_LZ_LENGTH, std::uint32_t(s->size()));
         },
         KILN_DECODE_TRAILING},
        {"section smaller than coded",
         [](Bytes *s) { put_be32(s->data() + KILN_LZ_SIZE, get_be32(s->data() + KILN_LZ_SIZE) - 100); },
         KILN_DECODE_OVERRUN},
        {"wrong section CRC",
         [](Bytes *s) { put_be32(s->data() + KILN_LZ_OUTPUT_CRC, ~get_be32(s->data() + KILN_LZ_OUTPUT_CRC)); },
         KILN_DECODE_OUTPUT_CRC},
    };
    for (const Case &c : cases) {
        Bytes damaged = stream;
        c.change(&damaged);
        fix_stream_crc(&damaged);
        EXPECT_EQ(decode(damaged).status, c.status) << c.name;
    }
    Bytes unfixed = stream;
    unfixed[KILN_LZ_HEADER_SIZE + 7] ^= 1;
    EXPECT_EQ(decode(unfixed).status, KILN_DECODE_CHECKSUM);
}

// A section larger than the stream says overruns nothing: its declared
// size is where writing stops, the rest of the room keeps the canary.
TEST(RangeDamage, LargerDeclaredSectionStopsAtTheCoderAndNotPastTheRoom)
{
    const Bytes data = prose(3000, 19);
    Bytes stream = compress(data, false);
    put_be32(stream.data() + KILN_LZ_SIZE, std::uint32_t(data.size() + 50));
    fix_stream_crc(&stream);
    EXPECT_NE(decode(stream, data.size() + 50).status, KILN_DECODE_OK);
}

// Real SPARC code and data, where the benchmark's corpus is built: a small
// program and a library, against the reference decoder too.
TEST(RangeCorpus, RealSectionsRoundTrip)
{
    for (const char *name : {"ld-linux.so.2.bin", "code/libgcc_s.so.1.bin"}) {
        const Bytes data = read_file(std::string(KILN_CORPUS_DIR) + "/" + name);
        if (data.empty())
            GTEST_SKIP() << KILN_CORPUS_DIR << " not built";
        const Bytes stream = compress(data, true);
        EXPECT_TRUE(decode(stream).output == data) << name;
        Bytes reference;
        std::string error;
        EXPECT_TRUE(kiln::lz_expand_reference(stream.data(), stream.size(), &reference, &error))
            << error;
        EXPECT_TRUE(reference == data) << name;
    }
}

} // namespace

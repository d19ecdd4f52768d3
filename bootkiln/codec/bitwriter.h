// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
// Writing the section compressor's stream (FORMAT.md): tokens, the gamma
// codes of their values, and the stream's two parts as they grow. Internal
// to the codec.
#ifndef KILN_CODEC_BITWRITER_H
#define KILN_CODEC_BITWRITER_H

#include "decode.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kiln::codec
{

using u8 = unsigned char;
using u32 = std::uint32_t;

// Format limits: the longest match at a new offset and at the last one, and
// the farthest offset in units (a gamma-coded high part and a low byte).
constexpr u32 kMaxMatch = KILN_STREAM_MAX_MATCH;
constexpr u32 kMaxRepeat = KILN_STREAM_MAX_CODE;
constexpr u32 kMaxOffset = KILN_STREAM_MAX_CODE * 256;

// Bits after the leading 1 of v >= 1: a gamma code of v has a flag bit
// before each, and one more.
inline u32 value_bits(u32 v)
{
    return 31 - u32(__builtin_clz(v | 1));
}

inline u32 code_bits(u32 v)
{
    return 2 * value_bits(v) + 1;
}

// The gamma-coded high part of a match offset counted in units of
// 1 << `shift` bytes (the byte part holds the low byte).
inline u32 offset_high(u32 offset, u32 shift)
{
    return (((offset >> shift) - 1) >> 8) + 1;
}

struct Token {
    enum Kind : u8 { Literals, NewMatch, Repeat } kind;
    u32 length;
    u32 offset;
};

// Control bits, most significant first within each byte.
class BitWriter
{
public:
    explicit BitWriter(std::vector<u8> &out) : out_(out) {}

    void bit(u32 b)
    {
        if (used_ == 8) {
            out_.push_back(0);
            used_ = 0;
        }
        if (b)
            out_.back() |= u8(0x80u >> used_);
        used_++;
    }

    void gamma(u32 v)
    {
        for (int i = int(value_bits(v)) - 1; i >= 0; i--) {
            bit(1);
            bit((v >> i) & 1);
        }
        bit(0);
    }

    // Where the writer stands, to come back to after a trial.
    struct Mark {
        std::size_t size;
        u8 last;
        int used;
    };
    Mark mark() const { return {out_.size(), out_.empty() ? u8(0) : out_.back(), used_}; }
    void rewind(const Mark &m);

private:
    std::vector<u8> &out_;
    int used_ = 8;
};

// The stream as it is written: the header's room and the byte part
// (literals, offset low bytes), the control bits, and where the tokens
// written so far leave the decoder.
class StreamWriter
{
public:
    // `switches` words of room after the header for the switch list (none
    // when 0).
    StreamWriter(const u8 *data, u32 shift, std::size_t switches = 0);

    // A region switch: the decoder reads the next token as after a match,
    // with offsets in units of 1 << `shift` bytes.
    void start_region(u32 shift)
    {
        shift_ = shift;
        after_literals_ = false;
    }

    void write(const Token &t);

    struct Mark {
        std::size_t bytes;
        BitWriter::Mark bits;
        u32 pos;
        bool after_literals;
        u32 offset;
    };
    Mark mark() const { return {bytes.size(), w_.mark(), pos_, after_literals_, offset_}; }
    void rewind(const Mark &m);

    bool after_literals() const { return after_literals_; }
    // The last match offset, 0 before the first match.
    u32 offset() const { return offset_; }
    // Output bytes written so far.
    u32 position() const { return pos_; }
    // Stream bits written so far (byte part and control bits).
    std::size_t bit_count() const;

    std::vector<u8> bytes;
    std::vector<u8> bits;

private:
    void write_literals(u32 length);
    void write_new_match(const Token &t);

    const u8 *data_;
    u32 shift_;
    BitWriter w_;
    u32 pos_ = 0;
    bool after_literals_ = false;
    u32 offset_ = 0;
};

} // namespace kiln::codec

#endif

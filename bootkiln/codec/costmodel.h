// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
// What a parse costs: the stream bits of a token with charges for Decode's
// work on it, which the parser minimises, and the model of Decode's work on
// the target, which keeps each section within Decode's budget of
// instructions per output byte. Internal to the codec.
#ifndef KILN_CODEC_COSTMODEL_H
#define KILN_CODEC_COSTMODEL_H

#include "bitwriter.h"

#include <cstddef>
#include <vector>

namespace kiln::codec
{

// The parse weighs decoding time as well as size: costs count in eighths of
// a bit, and each token adds a charge for the work Decode spends on it
// whatever its length (its flag and codes, its checks, entering the copy
// loop): about 50 target instructions for a match at a new offset, 35 for
// one at the last offset and 30 for a literal run, at 0.095 bits per
// instruction. A token that saves only a bit or two then loses to longer
// tokens that decode faster; the rate keeps the size within 1.5% of the
// smallest parse while Decode's time per byte on code drops by about 7%.
// These are the charges at 100 percent; a section whose parse would still
// take Decode too long is parsed again at a higher percentage.
constexpr u32 kCostScale = 8;
constexpr u32 kLiteralRunCharge = 23;
constexpr u32 kNewMatchCharge = 38;
constexpr u32 kRepeatCharge = 27;
// Decode's work that grows with a token is charged too (at about the same
// rate, tuned on the corpus): each value bit of a gamma code (about 8
// instructions: a far offset or a long run costs time as well as bits), the
// second code of a long match (about 13), and a literal byte over a copied
// one (about 2.5). On code whose parse is held back by the budget this
// makes the stream 1 to 2 per cent smaller within the same time.
constexpr u32 kValueBitCharge = 8;
constexpr u32 kLongMatchCharge = 5;
constexpr u32 kLiteralByteCharge = 2;

// The charges scaled to `percent` of those above, and the costs of codes.
struct Charges {
    explicit Charges(u32 percent = 0)
        : literal_run(kLiteralRunCharge * percent / 100),
          new_match(kNewMatchCharge * percent / 100), repeat(kRepeatCharge * percent / 100),
          value_bit(kValueBitCharge * percent / 100), long_match(kLongMatchCharge * percent / 100),
          literal_byte(kLiteralByteCharge * percent / 100)
    {
    }

    // A gamma code of v >= 1: its bits and the charge for its value bits.
    u32 code(u32 v) const { return code_bits(v) * kCostScale + value_bits(v) * value_bit; }

    // A match length at a new offset: two bits, and a code for the longer.
    u32 length(u32 len) const
    {
        return len <= 4 ? 2 * kCostScale : 2 * kCostScale + long_match + code(len - 4);
    }

    u32 literal_run, new_match, repeat, value_bit, long_match, literal_byte;
};

// Decode's time on the target, in instructions per output byte, that a
// section's parse must keep to (by the estimate below, which comes within
// about 0.15 of the count measured on SPARC over whole sections). On small
// sections Decode's fixed work (kCallWork: reading and checking the header,
// setting up the checksum and the CALL pass, returning) weighs most: where
// no parse keeps to the budget, the section is better stored as it is, if
// the caller can (CompressOptions::can_store_plain).
constexpr double kDecodeBudget = 19.85;
constexpr double kCallWork = 420;
// On sections under kSmallSection bytes (mostly literals and short
// matches) the estimate runs up to 0.3 low, and below a few KB up to about
// 0.5 (100 to 250 instructions over the section): their budget is
// kSmallMargin and kSmallWork per byte less.
constexpr u32 kSmallSection = 32 * 1024;
constexpr double kSmallMargin = 0.3;
constexpr double kSmallWork = 160;

// Decode's work at a switch: reading and checking its position, leaving the
// token loop and entering it again.
constexpr double kSwitchWork = 24;

// The budget of a section of `n` bytes, in instructions per output byte.
double decode_budget(u32 n);

// Decode's work on the target for `tokens` written as `byte_part` and
// `bit_part` bytes of a stream, in instructions, after a literal run when
// `after_literals`: a model of the decoder's paths fitted to counts on SPARC
// under emulation (costs per token, per bit of its codes, per byte copied
// and per byte of control bits), plus the checksum over those bytes and the
// CALL pass over `size` output bytes of a code section.
double decode_work(const std::vector<Token> &tokens, u32 shift, bool after_literals, u32 size,
                   bool calls, std::size_t byte_part, std::size_t bit_part);

// Decode's work outside the tokens of a stream with `regions` regions: the
// header, the CALL pass's set-up and the switches.
double fixed_work(std::size_t regions);

} // namespace kiln::codec

#endif

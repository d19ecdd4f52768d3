// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#include "costmodel.h"

#include "decode.h"

namespace kiln::codec
{

double decode_budget(u32 n)
{
    // With n = 1000 this gives 19.85 - 0.3 - 0.16 = 19.39; at 8 bytes or fewer it is negative, so
    // no parse can meet it.
    return n < kSmallSection ? kDecodeBudget - kSmallMargin - kSmallWork / n : kDecodeBudget;
}

double decode_work(const std::vector<Token> &tokens, u32 shift, bool after_literals, u32 size,
                   bool calls, std::size_t byte_part, std::size_t bit_part)
{
    double work =
        1.5 * double(byte_part + bit_part) + 13.5 * double(bit_part) + (calls ? 1.5 * size : 0.0);
    for (const Token &t : tokens) {
        // Decode copies an odd byte singly before its two-byte rounds, so the per-byte rate covers
        // only the even part: 4 of 5 bytes.
        double odd = t.length & 1;
        if (t.kind == Token::Literals) {
            work += 25.0 + 4.9 * t.length + 8.1 * value_bits(t.length);
            // The stream can name the last offset only right after literals; a Repeat elsewhere is
            // costed as a new offset.
            after_literals = true;
        } else if (t.kind == Token::Repeat && after_literals) {
            work += 27.8 + 3.9 * (t.length - odd) + 8.1 * value_bits(t.length);
            after_literals = false;
        } else {
            work += 45.1 + 3.9 * (t.length - odd) + 8.1 * value_bits(offset_high(t.offset, shift));
            if (t.length > 4)
                work += 13.4 + 8.1 * value_bits(t.length - 4);
            after_literals = false;
        }
    }
    return work;
}

double fixed_work(std::size_t regions)
{
    double work = kCallWork + 1.5 * KILN_STREAM_HEADER_SIZE;
    // Three regions mean two switches: 2 * (24 + 6) = 60, the 6 for summing each four-byte
    // position.
    if (regions > 1)
        work += (regions - 1) * (kSwitchWork + 4 * 1.5);
    return work;
}

} // namespace kiln::codec

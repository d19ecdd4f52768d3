// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#include "bitwriter.h"

#include "decode.h"

#include <algorithm>

namespace kiln::codec
{

void BitWriter::rewind(const Mark &m)
{
    out_.resize(m.size);
    if (m.size)
        out_.back() = m.last;
    used_ = m.used;
}

StreamWriter::StreamWriter(const u8 *data, u32 shift, std::size_t switches)
    : bytes(KILN_STREAM_HEADER_SIZE + (switches ? 4 * (switches + 1) : 0), 0), data_(data),
      shift_(shift), w_(bits)
{
}

void StreamWriter::write(const Token &t)
{
    if (t.kind == Token::Literals) {
        write_literals(t.length);
    } else if (t.kind == Token::Repeat && after_literals_) {
        w_.bit(1);
        w_.gamma(t.length);
        after_literals_ = false;
    } else {
        write_new_match(t);
    }
    pos_ += t.length;
}

// Runs longer than the format's limit go in runs of that length, each
// followed by another token that may be literals.
void StreamWriter::write_literals(u32 length)
{
    for (u32 done = 0; done < length;) {
        u32 run = std::min(length - done, u32(KILN_STREAM_MAX_RUN));
        w_.bit(0);
        w_.gamma(run);
        bytes.insert(bytes.end(), data_ + pos_ + done, data_ + pos_ + done + run);
        done += run;
        after_literals_ = run != KILN_STREAM_MAX_RUN;
    }
}

// A match written with its offset (a match at the last offset is too,
// where a literal run does not come before it).
void StreamWriter::write_new_match(const Token &t)
{
    w_.bit(after_literals_ ? 0 : 1);
    w_.gamma(offset_high(t.offset, shift_));
    bytes.push_back(u8((t.offset >> shift_) - 1));
    if (t.length <= 4) {
        w_.bit((t.length - 2) >> 1);
        w_.bit((t.length - 2) & 1);
    } else {
        w_.bit(1);
        w_.bit(1);
        w_.gamma(t.length - 4);
    }
    after_literals_ = false;
    offset_ = t.offset;
}

void StreamWriter::rewind(const Mark &m)
{
    bytes.resize(m.bytes);
    w_.rewind(m.bits);
    pos_ = m.pos;
    after_literals_ = m.after_literals;
    offset_ = m.offset;
}

std::size_t StreamWriter::bit_count() const
{
    BitWriter::Mark m = w_.mark();
    return 8 * (bytes.size() + m.size) - std::size_t(8 - m.used);
}

} // namespace kiln::codec

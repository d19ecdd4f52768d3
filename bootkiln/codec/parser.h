// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
// The section compressor's parser: the cheapest tokens for a block of a
// section by dynamic programming over exact bit costs and the charges of
// the cost model. Internal to the codec.
#ifndef KILN_CODEC_PARSER_H
#define KILN_CODEC_PARSER_H

#include "bitwriter.h"

#include <memory>
#include <vector>

namespace kiln::codec
{

// The state of the stream where a block's parse begins: after a match (or
// at the start), or in a literal run of `run` bytes so far, with the last
// match offset (0 before the first match).
struct BlockStart {
    bool literals = false;
    u32 run = 0;
    u32 offset = 0;
};

// The parser works through a section in blocks, each parsed to its
// cheapest tokens before the next: its memory then grows with the block,
// not the section (matches still reach into earlier blocks).
class Parser
{
public:
    virtual ~Parser() = default;

    // Starts the block [begin, end), whose parse begins in state `start`;
    // the blocks before it are parsed for good.
    virtual void begin_block(u32 begin, u32 end, const BlockStart &start) = 0;

    // Enters the places of [begin, end), which the parser for the other
    // offset unit parsed, so that later blocks find matches there too.
    virtual void pass_over(u32 begin, u32 end) = 0;

    // The cheapest parse of the block with the token charges scaled to
    // `percent`. A parse finds the matches, and keeps them with the places
    // it visited when `keep` is set (which costs it about a quarter more
    // time); once they are kept, a later parse weighs them at the same
    // places, in a fraction of the time. Without them, a later parse
    // searches again from empty tables, which only a section's only block
    // can do. A literal run that goes on from the block before comes first
    // with its whole length.
    virtual std::vector<Token> parse(u32 percent, bool keep) = 0;
};

// A parser of `size` bytes of `data` with match offsets in units of
// 1 << `shift` bytes. Its workings stay in parser.cpp, where the compiler
// folds its steps into the loop over the places of a block.
std::unique_ptr<Parser> make_parser(const u8 *data, u32 size, u32 shift);

} // namespace kiln::codec

#endif

// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#include "sectionparse.h"

#include "costmodel.h"
#include "parser.h"

#include <algorithm>
#include <memory>

namespace kiln::codec
{
namespace
{

// How many parses at rising charges a block may take to keep to its budget,
// and by how much the estimate usually falls per percent of charge on code.
constexpr int kMaxParses = 8;
constexpr double kWorkPerPercent = 0.02;
constexpr double kLeastWorkPerPercent = 0.002;
constexpr u32 kMostPercentStep = 100;

// The parser's memory grows with a block of this many bytes, not with the
// section: a larger section is parsed in blocks, one after the other.
constexpr u32 kBlockSize = 1u << 20;

// A block's section of the stream and how it is parsed. A literal run at
// the end of a block that has a successor is held over: the next block's
// parse may go on with it, and writes it either way.
struct Block {
    u32 bytes;         // output bytes
    u32 shift;         // offsets in units of 1 << shift bytes
    bool calls;        // a code section: the CALL pass runs over it
    bool last;         // a region's last block: nothing is held over
    double fixed_work; // Decode's work outside the tokens (the header)
    bool held_before;  // the block before held over `held`
    Token held;
};

// One parse of a block: its charge, Decode's work per output byte, the
// stream bytes it adds, its tokens to write and the literal run it holds
// over.
struct Trial {
    u32 percent = 0;
    double per_byte = 0;
    std::size_t size = 0;
    std::vector<Token> tokens;
    bool holds = false;
    Token held{Token::Literals, 0, 0};
};

// A charge and Decode's work per byte at it.
struct Charge {
    u32 percent = 0;
    double per_byte = 0;
};

// Where the search for a charge within the budget stands: the last charge
// over it and the one before, and the lowest found within it.
struct Search {
    Charge over, before, within;
    bool found = false;
};

// The stream bytes the parse's tokens add after `out` and Decode's work per
// output byte on them.
void measure(StreamWriter &out, const Block &block, Trial *t)
{
    StreamWriter::Mark m = out.mark();
    for (const Token &token : t->tokens)
        out.write(token);
    std::size_t byte_part = out.bytes.size() - m.bytes, bit_part = out.bits.size() - m.bits.size;
    t->size = byte_part + bit_part;
    t->per_byte = (block.fixed_work + decode_work(t->tokens, block.shift, m.after_literals,
                                                  block.bytes, block.calls, byte_part, bit_part)) /
                  block.bytes;
    out.rewind(m);
}

Trial parse_once(Parser &parser, StreamWriter &out, const Block &block, u32 percent, bool keep)
{
    Trial t;
    t.percent = percent;
    t.tokens = parser.parse(percent, keep);
    // A first literal run goes on with the one held over, or that one goes first.
    if (block.held_before && t.tokens.front().kind != Token::Literals)
        t.tokens.insert(t.tokens.begin(), block.held);
    if (!block.last && t.tokens.back().kind == Token::Literals) {
        t.holds = true;
        t.held = t.tokens.back();
        t.tokens.pop_back();
    }
    measure(out, block, &t);
    return t;
}

// Room under the budget: lower charges take the matches that save only a
// few bits too, for a smaller stream that Decode still expands within it
// (without charges, else at half of them). The smaller of `best` and that.
Trial lower_charges(Parser &parser, StreamWriter &out, const Block &block, Trial best,
                    double budget)
{
    const u32 percent = best.percent;
    for (u32 low : {0u, percent / 2}) {
        if (low >= percent)
            continue;
        Trial t = parse_once(parser, out, block, low, true);
        if (t.per_byte <= budget) {
            if (t.size < best.size)
                best = std::move(t);
            break;
        }
    }
    return best;
}

// The next charge to try: first by as much as Decode's work fell per
// percent between the last two charges over the budget (at first, as much
// as it usually falls), then between the highest charge found over the
// budget and the lowest found within it; 0 when none is left between them.
u32 next_percent(const Search &s, double budget)
{
    if (!s.found) {
        double slope = kWorkPerPercent;
        if (s.before.percent)
            slope = std::max(kLeastWorkPerPercent, (s.before.per_byte - s.over.per_byte) /
                                                       (s.over.percent - s.before.percent));
        return s.over.percent +
               std::min(kMostPercentStep, u32((s.over.per_byte - budget) / slope) + 1);
    }
    if (s.within.percent - s.over.percent <= 1)
        return 0;
    return s.over.percent +
           std::max<u32>(1, std::min<u32>(s.within.percent - s.over.percent - 1,
                                          u32((s.over.per_byte - budget) /
                                              (s.over.per_byte - s.within.per_byte) *
                                              (s.within.percent - s.over.percent))));
}

// Decode would take longer than `budget` on `first`: the block again at
// higher charges, on kept matches. The smallest parse within the budget,
// else the last one.
Trial raise_charges(Parser &parser, StreamWriter &out, const Block &block, Trial first,
                    double budget)
{
    Search s;
    s.over = {first.percent, first.per_byte};
    Trial best = std::move(first);
    for (int pass = 1; pass < kMaxParses && s.over.per_byte > budget; pass++) {
        u32 next = next_percent(s, budget);
        if (!next)
            break;
        Trial t = parse_once(parser, out, block, next, true);
        if (t.per_byte <= budget) {
            s.within = {t.percent, t.per_byte};
            if (!s.found || t.size <= best.size)
                best = std::move(t);
            s.found = true;
        } else {
            s.before = s.over;
            s.over = {t.percent, t.per_byte};
            if (!s.found)
                best = std::move(t);
        }
    }
    return best;
}

// The block's parse at `percent` of the usual charges (keeping its matches
// when `keep` is set), then at lower or higher charges as the budget allows
// or needs.
Trial parse_within_budget(Parser &parser, StreamWriter &out, const Block &block, u32 percent,
                          bool keep, double budget)
{
    Trial first = parse_once(parser, out, block, percent, keep);
    if (first.per_byte > budget)
        return raise_charges(parser, out, block, std::move(first), budget);
    if (block.bytes < kSmallestFrom)
        return first;
    return lower_charges(parser, out, block, std::move(first), budget);
}

// One parse of a section: its parsers (one per offset unit; each enters
// the places the other parsed), and where it stands between blocks.
class SectionParser
{
public:
    SectionParser(const u8 *data, u32 n, const std::vector<Region> &regions, bool calls,
                  StreamWriter &out);

    ParseResult run(u32 percent, bool keep, double budget, std::vector<u32> *profile);

private:
    void parse_region(const Region &region);
    double block_budget(const Region &region, u32 end) const;
    void parse_block(const Region &region, u32 end);
    void write(const std::vector<Token> &tokens);

    u32 n_;
    const std::vector<Region> &regions_;
    StreamWriter &out_;
    std::unique_ptr<Parser> parsers_[2];
    u32 percent_ = 0;
    bool keep_ = false;
    double budget_ = 0;
    std::vector<u32> *profile_ = nullptr;
    Block block_;
    BlockStart start_;
    u32 begin_ = 0;        // the next block's first byte
    u32 region_begin_ = 0; // its region's
    double work_ = 0;      // Decode's work on the blocks so far
    double planned_ = 0;   // the plans of the regions before the block's
    ParseResult result_;
};

SectionParser::SectionParser(const u8 *data, u32 n, const std::vector<Region> &regions, bool calls,
                             StreamWriter &out)
    : n_(n), regions_(regions),
      out_(out), block_{0, 0, calls, false, fixed_work(regions.size()), false, {}}
{
    for (const Region &r : regions)
        if (!parsers_[r.shift != 0])
            parsers_[r.shift != 0] = make_parser(data, n, r.shift);
}

ParseResult SectionParser::run(u32 percent, bool keep, double budget, std::vector<u32> *profile)
{
    percent_ = percent;
    keep_ = keep;
    budget_ = budget;
    profile_ = profile;
    result_.first_percent = percent;
    for (const Region &region : regions_) {
        const double work_before = work_;
        parse_region(region);
        result_.region_work.push_back(work_ - work_before);
    }
    result_.work = work_;
    return result_;
}

void SectionParser::parse_region(const Region &region)
{
    block_.shift = region.shift;
    region_begin_ = begin_;
    if (begin_ > 0) {
        out_.start_region(region.shift);
        start_ = BlockStart{false, 0, out_.offset()};
    }
    while (begin_ < region.end)
        parse_block(region, region.end - begin_ > kBlockSize ? begin_ + kBlockSize : region.end);
    planned_ += region.plan;
}

// Decode's work per byte that the block ending at `end` may take: what the
// budget (in a planned region, the plan) gives up to its end, less the
// work the blocks before it took.
double SectionParser::block_budget(const Region &region, u32 end) const
{
    if (!region.plan)
        return (budget_ * end - work_) / block_.bytes;
    return (planned_ + region.plan * (end - region_begin_) / (region.end - region_begin_) - work_) /
           block_.bytes;
}

void SectionParser::parse_block(const Region &region, u32 end)
{
    Parser &parser = *parsers_[region.shift != 0];
    block_.bytes = end - begin_;
    block_.last = end == region.end;
    parser.begin_block(begin_, end, start_);
    // Later blocks keep their first parse's matches: the tables hold the
    // blocks before them, which a new search could not restore.
    Trial t = parse_within_budget(parser, out_, block_, percent_, keep_ || begin_ > 0 || end != n_,
                                  block_budget(region, end));
    if (begin_ == 0)
        result_.first_percent = t.percent;
    write(t.tokens);
    if (Parser *other = parsers_[region.shift == 0].get())
        other->pass_over(begin_, end);
    work_ += t.per_byte * block_.bytes;
    block_.fixed_work = 0;
    block_.held_before = t.holds;
    block_.held = t.held;
    start_ = BlockStart{t.holds, t.holds ? t.held.length : 0, out_.offset()};
    begin_ = end;
}

void SectionParser::write(const std::vector<Token> &tokens)
{
    for (const Token &token : tokens) {
        std::size_t before = out_.bit_count();
        u32 at = out_.position();
        out_.write(token);
        if (profile_)
            (*profile_)[at / kProfileChunk] += u32(out_.bit_count() - before);
    }
}

} // namespace

ParseResult parse_section(const u8 *data, u32 n, const std::vector<Region> &regions, bool calls,
                          u32 percent, bool keep, double budget, StreamWriter &out,
                          std::vector<u32> *profile)
{
    return SectionParser(data, n, regions, calls, out).run(percent, keep, budget, profile);
}

} // namespace kiln::codec

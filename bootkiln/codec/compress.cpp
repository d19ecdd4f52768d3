// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
// The section compressor: an LZ77 parse chosen by dynamic programming over
// exact bit costs, written in the stream format that decode.c reads.
#include "compress.h"

#include "decode.h"
#include "lzdecode.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#ifdef __linux__
#include <sys/mman.h>
#endif
#include <limits>
#include <memory>

namespace kiln
{
namespace
{

using u8 = unsigned char;
using u32 = std::uint32_t;

constexpr u8 kMagic0 = u8(KILN_STREAM_MAGIC >> 8);
constexpr u8 kMagic1 = u8(KILN_STREAM_MAGIC);
constexpr u8 kVersion = KILN_STREAM_VERSION;
constexpr u8 kFlagCalls = KILN_STREAM_FLAG_CALLS;
constexpr u8 kFlagWordOffsets = KILN_STREAM_FLAG_WORD_OFFSETS;
constexpr u8 kFlagSwitches = KILN_STREAM_FLAG_SWITCHES;

constexpr u32 kCallOp = 0x40000000u;
constexpr u32 kDispMask = 0x3fffffffu;
constexpr u32 kDispBias = 0x00400000u;
constexpr u32 kDispSet = 0x00800000u;

// Parser limits, a trade of ratio for time (a 2 MB section in about a
// second): how many earlier places with the same hash are tried, and a
// quarter of that once a match of kGoodLength is known; the match length
// from which the parser takes a match without weighing alternatives (long
// runs and repeated blocks would otherwise cost time quadratic in their
// length); and up to which length every shorter length of a match is
// weighed (beyond it only the longest).
constexpr int kChainDepth = 64;
constexpr u32 kGoodLength = 16;
constexpr u32 kNiceLength = 48;
constexpr u32 kFullLengths = 24;
constexpr int kHashBits = 17;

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

// Decode's time on the target, in instructions per output byte, that a
// section's parse must keep to (by the estimate below, which comes within
// about 0.15 of the count measured on SPARC over whole sections), how many
// parses at rising charges the compressor tries for it, and by how much the
// estimate usually falls per percent of charge on code. On small sections
// Decode's fixed work (kCallWork: reading and checking the header, setting
// up the checksum and the CALL pass, returning) weighs most: where no parse
// keeps to the budget, the section is better stored as it is, if the caller
// can (CompressOptions::can_store_plain).
constexpr double kDecodeBudget = 19.85;
constexpr double kCallWork = 420;
// On sections under kSmallSection bytes (mostly literals and short
// matches) the estimate runs up to 0.3 low, and below a few KB up to about
// 0.5 (100 to 250 instructions over the section): their budget is
// kSmallMargin and kSmallWork per byte less.
constexpr u32 kSmallSection = 32 * 1024;
constexpr double kSmallMargin = 0.3;
constexpr double kSmallWork = 160;
constexpr int kMaxParses = 8;
constexpr double kWorkPerPercent = 0.02;
constexpr double kLeastWorkPerPercent = 0.002;
constexpr u32 kMostPercentStep = 100;
// From this size a section is made as small as the budget allows: a block
// with room under the budget is parsed again at lower charges, and code is
// also tried with CALLs rewritten but byte offsets. Below it the few bytes
// that saves would cost the boot more time in Decode than they save in
// reading the PROM.
constexpr u32 kSmallestFrom = 8 * 1024;

// A section of kCalibrateFrom bytes or more, where a second parse costs
// noticeable time, is first sampled: kSampleSlices slices of kSliceBytes
// spread over it are parsed as one section, and the charge that sample needs
// to keep kSampleMargin under the budget is the charge of the section's
// first parse. The sample's figure strays from the section's by a few tenths
// either way (its matches find less before them, but not always the same
// kind); with the margin the first parse is most often the only one, and a
// section that still misses the budget is parsed again.
constexpr u32 kCalibrateFrom = 512 * 1024;
constexpr u32 kSampleSlices = 8;
constexpr u32 kSliceBytes = 16 * 1024;
constexpr double kSampleMargin = 0.2;

// A code section of kChooseBySampleFrom bytes or more chooses how it is
// written (as code or as plain bytes) by the same sample; a smaller one is
// written both ways and keeps the smaller stream.
constexpr u32 kChooseBySampleFrom = 192 * 1024;

// The parser's memory grows with a block of this many bytes, not with the
// section: a larger section is parsed in blocks, one after the other.
constexpr u32 kBlockSize = 1u << 20;

// Format limits: every gamma-coded value stays under 2^12.
constexpr u32 kMaxRun = KILN_STREAM_MAX_RUN;
constexpr u32 kMaxMatch = 4096;
constexpr u32 kMaxRepeat = 4095;
constexpr u32 kMaxOffset = 4095u * 256;

u32 get_be32(const u8 *p)
{
    return (u32(p[0]) << 24) | (u32(p[1]) << 16) | (u32(p[2]) << 8) | u32(p[3]);
}

void put_be32(u8 *p, u32 v)
{
    p[0] = u8(v >> 24);
    p[1] = u8(v >> 16);
    p[2] = u8(v >> 8);
    p[3] = u8(v);
}

// Bits after the leading 1 of v >= 1: a gamma code of v has a flag bit
// before each, and one more.
u32 value_bits(u32 v)
{
    return 31 - u32(__builtin_clz(v | 1));
}

u32 code_bits(u32 v)
{
    return 2 * value_bits(v) + 1;
}

// The gamma-coded high part of a match offset counted in units of
// 1 << `shift` bytes (the byte part holds the low byte).
u32 offset_high(u32 offset, u32 shift)
{
    return (((offset >> shift) - 1) >> 8) + 1;
}

// Rewrites the displacement of every CALL within +-16 MB into the absolute
// target's word address (modulo 2^23), so that calls of one routine from
// different places become equal words. Decode applies the inverse.
void rewrite_calls(std::vector<u8> &data, u32 load_address)
{
    u32 pc = load_address >> 2;
    for (std::size_t i = 0; i + 4 <= data.size(); i += 4, pc++) {
        u32 w = get_be32(&data[i]);
        if ((w & 0xc0000000u) != kCallOp)
            continue;
        u32 field = ((w & kDispMask) + kDispBias) & kDispMask;
        if (field >= kDispSet)
            continue;
        field = ((field + pc) & (kDispSet - 1)) - kDispBias;
        put_be32(&data[i], kCallOp | (field & kDispMask));
    }
}

// The two running sums that Decode checks, over the stream's first word
// and every word after the sums (the stream is a whole number of words).
void put_checksum(std::vector<u8> &stream)
{
    u32 a = get_be32(&stream[0]), b = a;
    for (std::size_t i = 12; i < stream.size(); i += 4) {
        a += get_be32(&stream[i]);
        b += a;
    }
    put_be32(&stream[KILN_STREAM_SUM_A], a);
    put_be32(&stream[KILN_STREAM_SUM_B], b);
}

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
    void rewind(const Mark &m)
    {
        out_.resize(m.size);
        if (m.size)
            out_.back() = m.last;
        used_ = m.used;
    }

private:
    std::vector<u8> &out_;
    int used_ = 8;
};

struct Token {
    enum Kind : u8 { Literals, NewMatch, Repeat } kind;
    u32 length;
    u32 offset;
};

// The parser's tables take tens of megabytes for a large section and are
// read at scattered places: in huge pages where the system has them, they
// cost far fewer page faults and address translation misses.
template <typename T> struct TableAllocator {
    using value_type = T;
    static constexpr std::size_t kHugePage = std::size_t(2) << 20;

    TableAllocator() = default;
    template <typename U> TableAllocator(const TableAllocator<U> &) {}

    T *allocate(std::size_t count)
    {
        std::size_t bytes = count * sizeof(T);
        void *p;
        if (bytes >= kHugePage) {
            bytes = (bytes + kHugePage - 1) & ~(kHugePage - 1);
            p = std::aligned_alloc(kHugePage, bytes);
#ifdef MADV_HUGEPAGE
            if (p)
                madvise(p, bytes, MADV_HUGEPAGE);
#endif
        } else {
            p = std::malloc(bytes ? bytes : 1);
        }
        if (!p)
            throw std::bad_alloc();
        return static_cast<T *>(p);
    }

    void deallocate(T *p, std::size_t) { std::free(p); }

    template <typename U> bool operator==(const TableAllocator<U> &) const { return true; }
    template <typename U> bool operator!=(const TableAllocator<U> &) const { return false; }
};

template <typename T> using Table = std::vector<T, TableAllocator<T>>;

constexpr u32 kInfinity = std::numeric_limits<u32>::max();

// Per position, the cheapest known way to reach it ending in a literal run
// (state L) and ending in a match (state M).
struct Node {
    u32 cost_l = kInfinity;
    u32 run_l = 0; // length of the literal run that ends here
    u32 rep_l = 0; // last match offset before that run
    u32 cost_m = kInfinity;
    u32 off_m = 0;      // offset of the match that ends here (the next repeat offset)
    uint16_t len_m = 0; // its length
    u8 kind_m = 0;      // Token::NewMatch or Token::Repeat
    u8 from_l = 0;      // the match follows state L (else state M)
};

// The state of the stream where a block's parse begins: after a match (or
// at the start), or in a literal run of `run` bytes so far, with the last
// match offset (0 before the first match).
struct BlockStart {
    bool literals = false;
    u32 run = 0;
    u32 offset = 0;
};

// The parser works through a section in blocks of at most kBlockSize bytes,
// each parsed to its cheapest tokens before the next: its memory then grows
// with the block, not the section (matches still reach into earlier
// blocks). The chain links form a ring as long as the farthest offset.
class Parser
{
public:
    Parser(const u8 *data, u32 size, u32 shift)
        : data_(data), size_(size), shift_(shift), unit_mask_((1u << shift) - 1),
          ring_mask_(ring_size(size, shift) - 1), head_(size_t(1) << (kHashBits + shift), -1),
          prev_(ring_mask_ + size_t(1)), last2_(size_t(65536) << shift, -1)
    {
    }

    // Starts the block [begin, end), whose parse begins in state `start`;
    // the blocks before it are parsed for good.
    void begin_block(u32 begin, u32 end, const BlockStart &start)
    {
        base_ = begin;
        end_ = end;
        start_ = start;
        parses_ = 0;
        visits_.clear();
        found_.clear();
    }

    // Enters the places of [begin, end), which the parser for the other
    // offset unit parsed, so that later blocks find matches there too.
    void pass_over(u32 begin, u32 end)
    {
        for (u32 i = begin; i < end; i++)
            insert(i);
    }

    // The cheapest parse of the block with the token charges scaled to
    // `percent`. A parse finds the matches, and keeps them with the places
    // it visited when `keep` is set (which costs it about a quarter more
    // time); once they are kept, a later parse weighs them at the same
    // places, in a fraction of the time. Without them, a later parse
    // searches again from empty tables, which only a section's only block
    // can do. A literal run that goes on from the block before comes first
    // with its whole length.
    std::vector<Token> parse(u32 percent, bool keep)
    {
        literal_charge_ = kLiteralRunCharge * percent / 100;
        new_match_charge_ = kNewMatchCharge * percent / 100;
        repeat_charge_ = kRepeatCharge * percent / 100;
        value_bit_charge_ = kValueBitCharge * percent / 100;
        long_match_charge_ = kLongMatchCharge * percent / 100;
        literal_byte_charge_ = kLiteralByteCharge * percent / 100;
        nodes_.assign(size_t(end_ - base_) + 1, Node());
        if (start_.literals) {
            nodes_[0].cost_l = 0;
            nodes_[0].run_l = start_.run;
            nodes_[0].rep_l = start_.offset;
        } else {
            nodes_[0].cost_m = 0;
            nodes_[0].off_m = start_.offset;
        }
        if (parses_++ && visits_.empty()) {
            std::fill(head_.begin(), head_.end(), -1);
            std::fill(last2_.begin(), last2_.end(), -1);
            std::fill(last3_.begin(), last3_.end(), -1);
        }
        if (visits_.empty()) {
            keep_ = keep;
            if (keep_) {
                visits_.reserve(size_t(end_ - base_) + 1);
                // Address space only: pages are touched as they fill.
                found_.reserve(size_t(end_ - base_) * 3);
            }
            u32 i = base_;
            while (i < end_) {
                u32 jump = step(i);
                if (jump) {
                    for (u32 k = i + 1; k < i + jump; k++)
                        insert(k);
                    i += jump;
                } else {
                    i++;
                }
            }
            if (keep_)
                visits_.push_back({end_, u32(found_.size())});
            keep_ = false;
        } else {
            for (std::size_t v = 0; v + 1 < visits_.size(); v++)
                replay(visits_[v].at, visits_[v].first, visits_[v + 1].first);
        }
        return trace();
    }

private:
    // Chain links for every place within the farthest offset, or for the
    // whole section when it is shorter: a power of two.
    static u32 ring_size(u32 size, u32 shift)
    {
        u32 need = std::min(size, (kMaxOffset << shift) + 1), ring = 1;
        while (ring < need)
            ring <<= 1;
        return ring;
    }

    Node &node(u32 i) { return nodes_[i - base_]; }

    // A gamma code of v >= 1: its bits and the charge for its value bits.
    u32 code_cost(u32 v) const
    {
        return code_bits(v) * kCostScale + value_bits(v) * value_bit_charge_;
    }

    // A match length at a new offset: two bits, and a code for the longer.
    u32 length_cost(u32 len) const
    {
        return len <= 4 ? 2 * kCostScale
                        : 2 * kCostScale + long_match_charge_ + code_cost(len - 4);
    }

    // Hash heads and the two-byte table keep one list per place within a
    // unit, so that with word offsets every place on a list is at a whole
    // number of words.
    u32 hash3(u32 i) const
    {
        u32 v = (u32(data_[i]) << 16) | (u32(data_[i + 1]) << 8) | data_[i + 2];
        return ((v * 2654435761u) >> (32 - kHashBits)) << shift_;
    }

    u32 hash4(u32 i) const
    {
        u32 v = (u32(data_[i]) << 24) | (u32(data_[i + 1]) << 16) | (u32(data_[i + 2]) << 8) |
                data_[i + 3];
        return ((v * 2654435761u) >> (32 - kHashBits)) << shift_;
    }

    u32 pair(u32 i) const
    {
        return ((u32(data_[i]) << 8 | data_[i + 1]) << shift_) | (i & unit_mask_);
    }

    void insert(u32 i)
    {
        if (i + 4 <= size_) {
            u32 h = hash4(i);
            prev_[i & ring_mask_] = head_[h | (i & unit_mask_)];
            head_[h | (i & unit_mask_)] = int32_t(i);
        }
        if (i + 3 <= size_)
            last3_[hash3(i) | (i & unit_mask_)] = int32_t(i);
        if (i + 2 <= size_)
            last2_[pair(i)] = int32_t(i);
    }

    u32 match_length(u32 i, u32 from, u32 limit) const
    {
        u32 n = 0;
        while (n < limit && data_[from + n] == data_[i + n])
            n++;
        return n;
    }

    void relax_m(u32 target, u32 cost, u32 len, u32 off, u8 kind, bool from_l)
    {
        Node &t = node(target);
        if (cost < t.cost_m) {
            t.cost_m = cost;
            t.len_m = uint16_t(len);
            t.off_m = off;
            t.kind_m = kind;
            t.from_l = from_l;
        }
    }

    // The literal and the match at the last offset from i; returns the
    // length of that match.
    u32 extend(u32 i)
    {
        Node &node = this->node(i);
        u32 limit = end_ - i;

        // Literal: extends a run, or starts one after a match.
        {
            Node &next = this->node(i + 1);
            if (node.cost_l != kInfinity) {
                u32 r = node.run_l;
                u32 c = node.cost_l + 8 * kCostScale + literal_byte_charge_ + code_cost(r + 1) -
                        code_cost(r);
                if (c < next.cost_l) {
                    next.cost_l = c;
                    next.run_l = r + 1;
                    next.rep_l = node.rep_l;
                }
            }
            if (node.cost_m != kInfinity) {
                u32 c = node.cost_m + literal_charge_ + (1 + 1 + 8) * kCostScale;
                if (c < next.cost_l) {
                    next.cost_l = c;
                    next.run_l = 1;
                    next.rep_l = node.off_m;
                }
            }
        }

        // Match at the last offset, only after literals.
        u32 rep_len = 0;
        if (node.cost_l != kInfinity && node.rep_l != 0 && node.rep_l <= i) {
            rep_len = match_length(i, i - node.rep_l, std::min(limit, kMaxRepeat));
            u32 top = std::min(rep_len, std::min(kNiceLength, kFullLengths));
            u32 rep_base = node.cost_l + repeat_charge_ + kCostScale;
            for (u32 len = 1; len <= top; len++)
                relax_m(i + len, rep_base + code_cost(len), len, node.rep_l, Token::Repeat, true);
            if (rep_len > top)
                relax_m(i + rep_len, rep_base + code_cost(rep_len), rep_len, node.rep_l,
                        Token::Repeat, true);
        }

        return rep_len;
    }

    // Matches at new offsets from i, each (length, offset) of `count`.
    void relax_new(u32 i, const u32 *found_len, const u32 *found_off, int count)
    {
        const Node &node = this->node(i);
        u32 base;
        bool from_l;
        if (node.cost_l < node.cost_m) {
            base = node.cost_l;
            from_l = true;
        } else {
            base = node.cost_m;
            from_l = false;
        }
        if (base == kInfinity)
            return;
        u32 len = 2;
        for (int k = 0; k < count; k++) {
            u32 off = found_off[k];
            u32 c0 = base + new_match_charge_ + kCostScale +
                     code_cost(offset_high(off, shift_)) + 8 * kCostScale;
            u32 top = std::min(found_len[k], kNiceLength);
            if (top > kFullLengths)
                top = std::max(kFullLengths, len - 1);
            for (; len <= top; len++)
                relax_m(i + len, c0 + length_cost(len), len, off, Token::NewMatch, from_l);
            if (found_len[k] > top)
                relax_m(i + found_len[k], c0 + length_cost(found_len[k]), found_len[k], off,
                        Token::NewMatch, from_l);
        }
    }

    // A later parse at a place the first one visited, with its matches.
    void replay(u32 i, u32 first, u32 end)
    {
        extend(i);
        u32 lens[65];
        u32 offs[65];
        int count = 0;
        for (u32 k = first; k < end; k++, count++) {
            lens[count] = found_[k].length;
            offs[count] = found_[k].offset;
        }
        relax_new(i, lens, offs, count);
    }

    // Extends the paths reaching i by one token; returns a length to skip
    // when a match of at least kNiceLength was taken outright, else 0.
    u32 step(u32 i)
    {
        // The next place's chain head, fetched while this one is parsed.
        if (i + 5 <= size_)
            __builtin_prefetch(&head_[hash4(i + 1) | ((i + 1) & unit_mask_)]);
        u32 rep_len = extend(i);
        u32 limit = end_ - i;

        // Matches at new offsets: for each length, the nearest place.
        u32 found_len[65];
        u32 found_off[65];
        int found = 0;
        u32 best = 1;
        if (limit >= 2) {
            int32_t p2 = last2_[pair(i)];
            if (p2 >= 0 && i - u32(p2) <= (kMaxOffset << shift_) &&
                ((i - u32(p2)) & unit_mask_) == 0) {
                u32 len = match_length(i, u32(p2), std::min(limit, kMaxMatch));
                if (len >= 2) {
                    found_len[found] = len;
                    found_off[found++] = i - u32(p2);
                    best = len;
                }
            }
        }
        if (limit >= 3) {
            int32_t p3 = last3_[hash3(i) | (i & unit_mask_)];
            if (p3 >= 0 && i - u32(p3) <= (kMaxOffset << shift_) &&
                ((i - u32(p3)) & unit_mask_) == 0) {
                u32 len = match_length(i, u32(p3), std::min(limit, kMaxMatch));
                if (len > best) {
                    found_len[found] = len;
                    found_off[found++] = i - u32(p3);
                    best = len;
                }
            }
        }
        if (limit >= 4) {
            int32_t p = head_[hash4(i) | (i & unit_mask_)];
            u32 max_len = std::min(limit, kMaxMatch);
            u32 max_off = kMaxOffset << shift_;
            // Once a good match is known, only a quarter of the rest of
            // the chain is worth walking.
            int depth = kChainDepth;
            for (; p >= 0 && depth > 0 && best < max_len; depth--, p = prev_[u32(p) & ring_mask_]) {
                u32 from = u32(p);
                // The next place's link, fetched while this one is compared.
                __builtin_prefetch(&prev_[from & ring_mask_]);
                if (i - from > max_off)
                    break;
                if (data_[from + best] != data_[i + best])
                    continue;
                u32 len = match_length(i, from, max_len);
                if (len > best) {
                    if (found == 63)
                        break;
                    found_len[found] = len;
                    found_off[found++] = i - from;
                    best = len;
                    if (best >= kNiceLength)
                        break;
                    if (best >= kGoodLength && depth > kChainDepth / 4)
                        depth = kChainDepth / 4;
                }
            }
        }
        insert(i);
        // Nearest first, keeping only places that give a longer match than
        // every nearer one: each length then goes with its nearest place.
        for (int k = 1; k < found; k++)
            for (int j = k; j > 0 && found_off[j] < found_off[j - 1]; j--) {
                std::swap(found_off[j], found_off[j - 1]);
                std::swap(found_len[j], found_len[j - 1]);
            }
        {
            int kept = 0;
            for (int k = 0; k < found; k++)
                if (kept == 0 || found_len[k] > found_len[kept - 1]) {
                    found_len[kept] = found_len[k];
                    found_off[kept++] = found_off[k];
                }
            found = kept;
        }

        relax_new(i, found_len, found_off, found);

        u32 longest = std::max(rep_len, best);
        // Kept for later parses; when the match at the last offset made
        // this parse skip ahead, a later one may not have that offset at
        // hand, so the match goes in as one at a new offset.
        if (keep_) {
            visits_.push_back({i, u32(found_.size())});
            for (int k = 0; k < found; k++)
                found_.push_back({found_len[k], found_off[k]});
            if (longest >= kNiceLength && rep_len > best)
                found_.push_back({rep_len, node(i).rep_l});
        }
        return longest >= kNiceLength ? longest : 0;
    }

    std::vector<Token> trace() const
    {
        std::vector<Token> tokens;
        u32 i = end_ - base_;
        bool in_l = nodes_[i].cost_l < nodes_[i].cost_m;
        while (i > 0) {
            const Node &n = nodes_[i];
            if (in_l) {
                tokens.push_back({Token::Literals, n.run_l, 0});
                i -= std::min(n.run_l, i);
                in_l = false;
            } else {
                tokens.push_back({Token::Kind(n.kind_m), n.len_m, n.off_m});
                i -= n.len_m;
                in_l = n.from_l;
            }
        }
        std::reverse(tokens.begin(), tokens.end());
        return tokens;
    }

    const u8 *data_;
    u32 size_;
    u32 shift_;
    u32 unit_mask_;
    u32 ring_mask_;
    u32 base_ = 0;
    u32 end_ = 0;
    BlockStart start_;
    u32 literal_charge_ = 0;
    u32 new_match_charge_ = 0;
    u32 repeat_charge_ = 0;
    u32 value_bit_charge_ = 0;
    u32 long_match_charge_ = 0;
    u32 literal_byte_charge_ = 0;
    Table<Node> nodes_;
    Table<int32_t> head_;
    Table<int32_t> prev_;
    Table<int32_t> last2_;
    Table<int32_t> last3_ = Table<int32_t>(size_t(1) << (kHashBits + shift_), -1);
    // The kept parse's places, each with its first match in `found_`.
    struct Visit {
        u32 at;
        u32 first;
    };
    struct Found {
        u32 length;
        u32 offset;
    };
    int parses_ = 0;
    bool keep_ = false;
    Table<Visit> visits_;
    Table<Found> found_;
};

// The stream as it is written: the header's room and the byte part
// (literals, offset low bytes), the control bits, and where the tokens
// written so far leave the decoder.
class StreamWriter
{
public:
    // `switches` words of room after the header for the switch list (none
    // when 0).
    StreamWriter(const u8 *data, u32 shift, std::size_t switches = 0)
        : bytes(kStreamHeaderSize + (switches ? 4 * (switches + 1) : 0), 0), data_(data),
          shift_(shift), w_(bits)
    {
    }

    // A region switch: the decoder reads the next token as after a match,
    // with offsets in units of 1 << `shift` bytes.
    void start_region(u32 shift)
    {
        shift_ = shift;
        after_literals_ = false;
    }

    void write(const Token &t)
    {
        if (t.kind == Token::Literals) {
            // Runs longer than the format's limit go in runs of that
            // length, each followed by another token that may be literals.
            for (u32 done = 0; done < t.length;) {
                u32 run = std::min(t.length - done, kMaxRun);
                w_.bit(0);
                w_.gamma(run);
                bytes.insert(bytes.end(), data_ + pos_ + done, data_ + pos_ + done + run);
                done += run;
                after_literals_ = run != kMaxRun;
            }
        } else if (t.kind == Token::Repeat && after_literals_) {
            w_.bit(1);
            w_.gamma(t.length);
            after_literals_ = false;
        } else {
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
        pos_ += t.length;
    }

    struct Mark {
        std::size_t bytes;
        BitWriter::Mark bits;
        u32 pos;
        bool after_literals;
        u32 offset;
    };
    Mark mark() const { return {bytes.size(), w_.mark(), pos_, after_literals_, offset_}; }
    void rewind(const Mark &m)
    {
        bytes.resize(m.bytes);
        w_.rewind(m.bits);
        pos_ = m.pos;
        after_literals_ = m.after_literals;
        offset_ = m.offset;
    }

    bool after_literals() const { return after_literals_; }
    // The last match offset, 0 before the first match.
    u32 offset() const { return offset_; }
    // Output bytes written so far.
    u32 position() const { return pos_; }
    // Stream bits written so far (byte part and control bits).
    std::size_t bit_count() const
    {
        BitWriter::Mark m = w_.mark();
        return 8 * (bytes.size() + m.size) - std::size_t(8 - m.used);
    }

    std::vector<u8> bytes;
    std::vector<u8> bits;

private:
    const u8 *data_;
    u32 shift_;
    BitWriter w_;
    u32 pos_ = 0;
    bool after_literals_ = false;
    u32 offset_ = 0;
};

// Decode's work on the target for `tokens` written as `byte_part` and
// `bit_part` bytes of a stream, in instructions, after a literal run when
// `after_literals`: a model of the decoder's paths fitted to counts on SPARC
// under emulation (costs per token, per bit of its codes, per byte copied
// and per byte of control bits), plus the checksum over those bytes and the
// CALL pass over `size` output bytes of a code section.
double decode_work(const std::vector<Token> &tokens, u32 shift, bool after_literals, u32 size,
                   bool calls, std::size_t byte_part, std::size_t bit_part)
{
    double work = 1.5 * double(byte_part + bit_part) + 13.5 * double(bit_part) +
                  (calls ? 1.5 * size : 0.0);
    for (const Token &t : tokens) {
        double odd = t.length & 1;
        if (t.kind == Token::Literals) {
            work += 25.0 + 4.9 * t.length + 8.1 * value_bits(t.length);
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

// A block's section of the stream and how it is parsed. A literal run at
// the end of a block that has a successor is held over: the next block's
// parse may go on with it, and writes it either way.
struct Block {
    u32 bytes;            // output bytes
    u32 shift;            // offsets in units of 1 << shift bytes
    bool calls;           // a code section: the CALL pass runs over it
    bool last;            // a region's last block: nothing is held over
    double fixed_work;    // Decode's work outside the tokens (the header)
    bool held_before;     // the block before held over `held`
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
    StreamWriter::Mark m = out.mark();
    for (const Token &token : t.tokens)
        out.write(token);
    std::size_t byte_part = out.bytes.size() - m.bytes, bit_part = out.bits.size() - m.bits.size;
    t.size = byte_part + bit_part;
    t.per_byte = (block.fixed_work + decode_work(t.tokens, block.shift, m.after_literals,
                                                 block.bytes, block.calls, byte_part, bit_part)) /
                 block.bytes;
    out.rewind(m);
    return t;
}

// The block's parse at `percent` of the usual charges (keeping its matches
// when `keep` is set); when Decode takes less than `budget` on it, the
// smaller of it and a parse at lower charges that stays within; when Decode
// would take longer than `budget` on it,
// again at higher charges, all but the first of these on kept matches:
// first by as much as Decode's work fell per percent between the last two
// charges over the budget (at first, as much as it usually falls), then
// between the highest charge found over the budget and the lowest found
// within it. Returns the smallest parse within the budget, else the last
// one.
Trial parse_within_budget(Parser &parser, StreamWriter &out, const Block &block, u32 percent,
                          bool keep, double budget)
{
    Trial best = parse_once(parser, out, block, percent, keep);
    if (best.per_byte <= budget && block.bytes < kSmallestFrom)
        return best;
    if (best.per_byte <= budget) {
        // Room under the budget: lower charges take the matches that save
        // only a few bits too, for a smaller stream that Decode still
        // expands within it (without charges, else at half of them).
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
    Trial over{best.percent, best.per_byte, 0, {}, false, {}};
    Trial within, before;
    bool found = false;
    for (int pass = 1; pass < kMaxParses && over.per_byte > budget; pass++) {
        u32 next;
        if (!found) {
            double slope = kWorkPerPercent;
            if (before.percent)
                slope = std::max(kLeastWorkPerPercent, (before.per_byte - over.per_byte) /
                                                           (over.percent - before.percent));
            next = over.percent +
                   std::min(kMostPercentStep, u32((over.per_byte - budget) / slope) + 1);
        } else if (within.percent - over.percent > 1) {
            next = over.percent +
                   std::max<u32>(1, std::min<u32>(within.percent - over.percent - 1,
                                                  u32((over.per_byte - budget) /
                                                      (over.per_byte - within.per_byte) *
                                                      (within.percent - over.percent))));
        } else {
            break;
        }
        Trial t = parse_once(parser, out, block, next, true);
        if (t.per_byte <= budget) {
            within.percent = t.percent;
            within.per_byte = t.per_byte;
            if (!found || t.size <= best.size)
                best = std::move(t);
            found = true;
        } else {
            before.percent = over.percent;
            before.per_byte = over.per_byte;
            over.percent = t.percent;
            over.per_byte = t.per_byte;
            if (!found)
                best = std::move(t);
        }
    }
    return best;
}

// A stretch of the section whose matches count offsets in units of
// 1 << `shift` bytes, up to output position `end`. A stream with more than
// one lists where each after the first begins (the switch list): there the
// unit flips, so neighbouring regions differ in it.
struct Region {
    u32 end;
    u32 shift;
    // Decode's work the region may take, in instructions; 0 where the
    // blocks share the section's budget as they come.
    double plan = 0;
};

// Decode's work at a switch: reading and checking its position, leaving the
// token loop and entering it again.
constexpr double kSwitchWork = 24;

// Parses `data` region by region and block by block and writes its tokens
// to `out`, keeping Decode within `budget` instructions per output byte over
// the whole (each block gets the budget of the bytes before it and its own,
// less the work they took; in planned regions, the plan up to the block's
// end instead). Each block's first parse is at `percent`; returns the
// charge of the first block's parse, and Decode's estimated work in
// `*work`, and per region in `*region_work`. With `profile`, adds each
// token's stream bits to the entry of the kProfileChunk bytes where it
// starts.
constexpr u32 kProfileChunk = 512;
u32 parse_section(const u8 *data, u32 n, const std::vector<Region> &regions, bool calls,
                  u32 percent, bool keep, double budget, StreamWriter &out,
                  double *work_out = nullptr, std::vector<u32> *profile = nullptr,
                  std::vector<double> *region_work = nullptr)
{
    // One parser per offset unit; each enters the places the other parsed.
    std::unique_ptr<Parser> parsers[2];
    for (const Region &r : regions)
        if (!parsers[r.shift != 0])
            parsers[r.shift != 0] = std::make_unique<Parser>(data, n, r.shift);
    BlockStart start;
    Block block{0, 0, calls, false, kCallWork + 1.5 * kStreamHeaderSize, false, {}};
    if (regions.size() > 1)
        block.fixed_work += (regions.size() - 1) * (kSwitchWork + 4 * 1.5);
    double work = 0, planned = 0;
    u32 first = percent;
    u32 begin = 0;
    if (region_work)
        region_work->clear();
    for (const Region &region : regions) {
        const u32 region_begin = begin;
        const double work_before = work, planned_before = planned;
        planned += region.plan;
        Parser &parser = *parsers[region.shift != 0];
        Parser *other = parsers[region.shift == 0].get();
        block.shift = region.shift;
        if (begin > 0) {
            out.start_region(region.shift);
            start = BlockStart{false, 0, out.offset()};
        }
        while (begin < region.end) {
            u32 end = region.end - begin > kBlockSize ? begin + kBlockSize : region.end;
            block.bytes = end - begin;
            block.last = end == region.end;
            parser.begin_block(begin, end, start);
            // Later blocks keep their first parse's matches: the tables hold
            // the blocks before them, which a new search could not restore.
            double target =
                region.plan ? (planned_before +
                               region.plan * (end - region_begin) / (region.end - region_begin) -
                               work) / block.bytes
                            : (budget * end - work) / block.bytes;
            Trial t = parse_within_budget(parser, out, block, percent,
                                          keep || begin > 0 || end != n, target);
            if (begin == 0)
                first = t.percent;
            for (const Token &token : t.tokens) {
                std::size_t before = out.bit_count();
                u32 at = out.position();
                out.write(token);
                if (profile)
                    (*profile)[at / kProfileChunk] += u32(out.bit_count() - before);
            }
            if (other)
                other->pass_over(begin, end);
            work += t.per_byte * block.bytes;
            block.fixed_work = 0;
            block.held_before = t.holds;
            block.held = t.held;
            start = BlockStart{t.holds, t.holds ? t.held.length : 0, out.offset()};
            begin = end;
        }
        if (region_work)
            region_work->push_back(work - work_before);
    }
    if (work_out)
        *work_out = work;
    return first;
}

// The stream bits a quick greedy parse (one earlier place per hash, and the
// last offset) spends on each kProfileChunk bytes of `data` with offsets in
// units of 1 << `shift` bytes: where the full parse costs too much time to
// run in both units, it shows which unit suits which stretch.
std::vector<u32> quick_profile(const u8 *data, u32 n, u32 shift)
{
    constexpr int kQuickHashBits = 16;
    const u32 unit_mask = (1u << shift) - 1, max_offset = kMaxOffset << shift;
    std::vector<int32_t> head(std::size_t(1) << (kQuickHashBits + shift), -1);
    std::vector<u32> profile((n + kProfileChunk - 1) / kProfileChunk, 0);
    auto slot = [&](u32 i) {
        return ((get_be32(data + i) * 2654435761u) >> (32 - kQuickHashBits)) << shift |
               (i & unit_mask);
    };
    auto length_at = [&](u32 i, u32 from) {
        u32 len = 0, limit = std::min(n - i, kMaxMatch);
        while (len < limit && data[from + len] == data[i + len])
            len++;
        return len;
    };
    u32 last = 0;
    for (u32 i = 0; i < n;) {
        u32 len = 0, bits = 9;
        if (i + 4 <= n) {
            if (last && last <= i)
                len = length_at(i, i - last);
            if (len >= 3) {
                bits = 1 + code_bits(len);
            } else {
                len = 0;
                int32_t p = head[slot(i)];
                if (p >= 0 && i - u32(p) <= max_offset) {
                    u32 l = length_at(i, u32(p));
                    if (l >= 4) {
                        len = l;
                        last = i - u32(p);
                        bits = 1 + code_bits(offset_high(last, shift)) + 8 +
                               (len <= 4 ? 2 : 2 + code_bits(len - 4));
                    }
                }
            }
        }
        profile[i / kProfileChunk] += bits;
        u32 next = i + std::max(len, 1u);
        for (; i < next; i++)
            if (i + 4 <= n)
                head[slot(i)] = int32_t(i);
    }
    return profile;
}

// Sections with regions of up to kReplanUpTo bytes whose Decode takes
// kReplanFrom instructions per byte or more under the budget are parsed
// again (see compress_section).
constexpr u32 kReplanUpTo = 1024 * 1024;
constexpr double kReplanFrom = 0.1;

// `regions` with each planned to take the work it took (`work`), and the
// word regions `left` more in proportion to their size.
std::vector<Region> planned_regions(std::vector<Region> regions, const std::vector<double> &work,
                                    double left)
{
    u32 word_bytes = 0;
    for (std::size_t r = 0; r < regions.size(); r++)
        if (regions[r].shift)
            word_bytes += regions[r].end - (r ? regions[r - 1].end : 0);
    for (std::size_t r = 0; r < regions.size(); r++) {
        u32 bytes = regions[r].end - (r ? regions[r - 1].end : 0);
        regions[r].plan = work[r] + (regions[r].shift ? left * bytes / word_bytes : 0);
    }
    return regions;
}

// Bits a switch costs, by what the parse on either side of it loses (the
// last offset and a literal run's state) and its entry in the list: where
// the regions are found by the full parse's bits, and where they are found
// by the quick parse's. The quick parse's figures stray more: on code alone
// a lower charge finds regions that make the stream a little larger.
constexpr u32 kSwitchBits = 96;
constexpr u32 kQuickSwitchBits = 1024;

// The regions that make the smallest stream by the bits each unit spent on
// every chunk (`bytes` with byte offsets, `words` with word offsets), each
// switch charged `switch_bits`, and at most as many as the switch list holds.
std::vector<Region> choose_regions(const std::vector<u32> &bytes, const std::vector<u32> &words,
                                   u32 n, u32 switch_bits)
{
    std::size_t chunks = bytes.size();
    for (u32 charge = switch_bits;; charge *= 2) {
        // Cheapest total up to the chunk in each unit, and whether the
        // chunk's unit was reached by a switch.
        std::vector<u8> switched(2 * chunks);
        std::uint64_t cost[2] = {bytes[0], words[0]};
        for (std::size_t c = 1; c < chunks; c++) {
            std::uint64_t next[2];
            for (int unit = 0; unit < 2; unit++) {
                std::uint64_t stay = cost[unit], flip = cost[!unit] + charge;
                switched[2 * c + unit] = flip < stay;
                next[unit] = std::min(stay, flip) + (unit ? words[c] : bytes[c]);
            }
            cost[0] = next[0];
            cost[1] = next[1];
        }
        std::vector<Region> regions;
        int unit = cost[1] < cost[0];
        u32 end = n;
        for (std::size_t c = chunks; c-- > 0;) {
            if (c > 0 && switched[2 * c + unit]) {
                regions.push_back({end, unit ? 2u : 0u});
                end = u32(c * kProfileChunk);
                unit = !unit;
            }
        }
        regions.push_back({end, unit ? 2u : 0u});
        if (regions.size() <= KILN_STREAM_MAX_SWITCHES + 1) {
            std::reverse(regions.begin(), regions.end());
            return regions;
        }
    }
}

// For calibrating a large section: kSampleSlices slices of kSliceBytes
// spread evenly over it, at whole words, in one buffer.
std::vector<u8> calibration_sample(const std::vector<u8> &data, u32 n)
{
    std::vector<u8> sample;
    sample.reserve(std::size_t(kSampleSlices) * kSliceBytes);
    for (u32 k = 0; k < kSampleSlices; k++) {
        u32 at = u32(std::uint64_t(n - kSliceBytes) * k / (kSampleSlices - 1)) & ~3u;
        sample.insert(sample.end(), data.begin() + at, data.begin() + at + kSliceBytes);
    }
    return sample;
}

// Completes the stream in `out` (its header's room, the switch list's room
// and the byte part): the switch list, the control bits, padding to a whole
// number of words, the header and the checksum.
bool finish_stream(std::vector<u8> *out, const std::vector<u8> &bits,
                   const std::vector<Region> &regions, bool calls, u32 n, u32 load_address,
                   std::string *error)
{
    std::size_t list = regions.size() > 1 ? 4 * regions.size() : 0;
    u32 byte_part = u32(out->size() - kStreamHeaderSize - list);
    if (list) {
        put_be32(&(*out)[kStreamHeaderSize], u32(regions.size() - 1));
        for (std::size_t r = 0; r + 1 < regions.size(); r++)
            put_be32(&(*out)[kStreamHeaderSize + 4 * (r + 1)], regions[r].end);
    }
    out->insert(out->end(), bits.begin(), bits.end());
    // Zero bytes after the bits make the stream a whole number of words.
    out->resize((out->size() + 3) & ~std::size_t(3), 0);
    if (out->size() > 0xffffffffu) {
        *error = "compressed stream longer than 4 GB";
        return false;
    }
    u32 head = (u32(kMagic0) << 24) | (u32(kMagic1) << 16) | (u32(kVersion) << 8) |
               (calls ? kFlagCalls : 0) | (regions[0].shift ? kFlagWordOffsets : 0) |
               (list ? kFlagSwitches : 0);
    put_be32(&(*out)[0], head);
    put_be32(&(*out)[KILN_STREAM_SIZE], n);
    put_be32(&(*out)[KILN_STREAM_LENGTH], u32(out->size()));
    put_be32(&(*out)[KILN_STREAM_BYTE_PART], byte_part);
    put_be32(&(*out)[KILN_STREAM_LOAD], calls ? load_address : 0);
    put_checksum(*out);
    return true;
}

// Whether Decode gives `size` bytes of `data` back from `stream`; an
// internal error in `*error` when not.
bool decodes_to(const std::vector<u8> &stream, const u8 *data, std::size_t size,
                std::string *error)
{
    // Decode wants word-aligned regions.
    std::vector<u32> check(size / 4 + 1);
    std::vector<u32> copy(stream.size() / 4 + 1);
    std::memcpy(copy.data(), stream.data(), stream.size());
    int status = kiln_decode_bounded(reinterpret_cast<const u8 *>(copy.data()), stream.size(),
                                     reinterpret_cast<u8 *>(check.data()), size);
    if (status != KILN_DECODE_OK || (size && std::memcmp(check.data(), data, size) != 0)) {
        *error = "internal error: the compressed stream does not decode to the section (status " +
                 std::to_string(status) + ")";
        return false;
    }
    return true;
}

} // namespace

bool compress_section(const unsigned char *data, std::size_t size, std::uint32_t load_address,
                      const CompressOptions &options, std::vector<unsigned char> *stream,
                      std::string *error, CompressStats *stats)
{
    if (size > kMaxSectionSize) {
        *error = "section of " + std::to_string(size) + " bytes is larger than the " +
                 std::to_string(kMaxSectionSize) + " bytes a stream can hold";
        return false;
    }
    u32 n = u32(size);
    // The ways to write the section: for code, CALL targets made absolute
    // with offsets in words (instructions match instructions), or in bytes
    // (for code mixed with data, as in a small program's one segment); and
    // plain bytes, for data. The smallest stream wins:
    // sections large enough for the time to matter choose by a sample, and
    // start at the charge the sample needs (most often the usual one).
    struct Way {
        bool calls;
        u32 shift;
    };
    std::vector<Way> ways;
    if (options.code && (load_address & 3) == 0) {
        ways.push_back({true, 2});
        if (n >= kSmallestFrom)
            ways.push_back({true, 0});
    }
    ways.push_back({false, 0});
    std::vector<u8> plain(data, data + size), called;
    if (ways.size() > 1) {
        called = plain;
        rewrite_calls(called, load_address);
    }
    u32 percent = 100;
    std::size_t way = 0;
    bool by_sample = ways.size() > 1 ? n >= kChooseBySampleFrom : n >= kCalibrateFrom;
    if (by_sample) {
        std::size_t best = 0;
        for (std::size_t k = 0; k < ways.size(); k++) {
            std::vector<u8> sample = calibration_sample(ways[k].calls ? called : plain, n);
            StreamWriter sample_out(sample.data(), ways[k].shift);
            u32 p = parse_section(sample.data(), u32(sample.size()), {{u32(sample.size()),
                                  ways[k].shift}}, ways[k].calls, 100, true,
                                  kDecodeBudget - kSampleMargin, sample_out);
            std::size_t bytes = sample_out.bytes.size() + sample_out.bits.size();
            if (k == 0 || bytes < best) {
                best = bytes;
                way = k;
                percent = n >= kCalibrateFrom ? p : 100;
            }
        }
    }
    std::vector<u8> out, best_bits;
    double decode_work = 0;
    const double budget =
        n < kSmallSection ? kDecodeBudget - kSmallMargin - kSmallWork / n : kDecodeBudget;
    // Code mixed with data (a program's one segment: instructions, then
    // tables and strings) is written in regions, with word offsets where
    // they suit and byte offsets elsewhere. A section parsed both ways
    // finds them by the bits each way spent on every stretch, and keeps
    // them only where the stream comes out smaller; a larger one, parsed
    // once, finds them by a quick parse in both units.
    bool mixable = ways.size() > 2;
    std::vector<Region> regions, mixed;
    std::vector<u32> profiles[2];
    if (mixable && by_sample)
        mixed = choose_regions(quick_profile(called.data(), n, 0),
                               quick_profile(called.data(), n, 2), n, kQuickSwitchBits);
    // The smallest stream wins, but never one over the budget against one
    // within it.
    std::vector<double> region_work;
    auto parse_way = [&](const std::vector<u8> &work, const std::vector<Region> &try_regions,
                         bool calls, std::vector<u32> *profile) {
        StreamWriter writer(work.data(), try_regions[0].shift, try_regions.size() - 1);
        double estimate = 0;
        std::vector<double> spent;
        parse_section(work.data(), n, try_regions, calls, percent, false, budget, writer,
                      &estimate, profile, &spent);
        bool within = estimate <= budget * n, best_within = decode_work <= budget * n;
        if (out.empty() || within > best_within ||
            (within == best_within &&
             writer.bytes.size() + writer.bits.size() < out.size() + best_bits.size())) {
            region_work = std::move(spent);
            out = std::move(writer.bytes);
            best_bits = std::move(writer.bits);
            decode_work = estimate;
            regions = try_regions;
            return true;
        }
        return false;
    };
    for (std::size_t k = 0; k < ways.size(); k++) {
        if (by_sample && (k != way || mixed.size() > 1))
            continue;
        std::vector<u32> *profile = nullptr;
        if (mixable && !by_sample && ways[k].calls) {
            profile = &profiles[ways[k].shift != 0];
            profile->assign((n + kProfileChunk - 1) / kProfileChunk, 0);
        }
        if (parse_way(ways[k].calls ? called : plain, {{n, ways[k].shift}}, ways[k].calls, profile))
            way = k;
    }
    if (mixable && !by_sample)
        mixed = choose_regions(profiles[0], profiles[1], n, kSwitchBits);
    if (mixed.size() > 1 && parse_way(called, mixed, true, nullptr)) {
        way = 0;
        // The regions parsed in turn each kept to the budget, though the
        // byte regions, most often tables and strings, take Decode less:
        // up to kReplanUpTo bytes, the section is parsed again with what
        // they left over planned for the word regions.
        double left = budget * n - decode_work;
        if (n <= kReplanUpTo && left > kReplanFrom * n)
            parse_way(called, planned_regions(mixed, region_work, left), true, nullptr);
    }
    // Stored as it is where that is as small, or where Decode would be slow.
    std::size_t stream_size = (out.size() + best_bits.size() + 3) & ~std::size_t(3);
    if (options.can_store_plain && n &&
        (stream_size >= ((std::size_t(n) + 3) & ~std::size_t(3)) || decode_work > budget * n)) {
        stream->clear();
        if (stats)
            *stats = CompressStats{0, true};
        return true;
    }
    if (!finish_stream(&out, best_bits, regions, ways[way].calls, n, load_address, error) ||
        !decodes_to(out, data, size, error))
        return false;
    *stream = std::move(out);
    if (stats)
        *stats = CompressStats{n ? decode_work / n : 0, false};
    return true;
}

std::uint32_t stream_decoded_size(const unsigned char *stream, std::size_t size)
{
    StreamLayout layout;
    return read_stream_layout(stream, size, &layout) ? layout.output_size : 0;
}

bool read_stream_layout(const unsigned char *stream, std::size_t size, StreamLayout *layout)
{
    if (size >= KILN_LZ_HEADER_SIZE && get_be32(stream) >> 8 == (KILN_LZ_MAGIC << 8 | KILN_LZ_VERSION)) {
        *layout = StreamLayout();
        layout->output_size = get_be32(stream + KILN_LZ_SIZE);
        layout->length = get_be32(stream + KILN_LZ_LENGTH);
        layout->code = (stream[3] & KILN_LZ_FLAG_CALLS) != 0;
        layout->range_coded = true;
        return true;
    }
    if (size < kStreamHeaderSize || stream[0] != kMagic0 || stream[1] != kMagic1 ||
        stream[2] != kVersion)
        return false;
    *layout = StreamLayout();
    layout->output_size = get_be32(stream + 12);
    layout->length = get_be32(stream + 16);
    layout->byte_part = get_be32(stream + 20);
    layout->code = (stream[3] & kFlagCalls) != 0;
    return true;
}

} // namespace kiln

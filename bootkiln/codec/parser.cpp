// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#include "parser.h"

#include "byteorder.h"
#include "costmodel.h"
#include "hugepages.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <new>

namespace kiln::codec
{
namespace
{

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

// The parser's tables take tens of megabytes for a large section and are
// read at scattered places: from a huge page's size on, they are allocated
// in huge pages where the system has them.
template <typename T> struct TableAllocator {
    using value_type = T;

    TableAllocator() = default;
    template <typename U> TableAllocator(const TableAllocator<U> &) {}

    T *allocate(std::size_t count)
    {
        if (void *p = allocate_huge(count * sizeof(T), kHugePage))
            return static_cast<T *>(p);
        throw std::bad_alloc();
    }

    void deallocate(T *p, std::size_t) { std::free(p); }

    template <typename U> bool operator==(const TableAllocator<U> &) const { return true; }
    template <typename U> bool operator!=(const TableAllocator<U> &) const { return false; }
};

template <typename T> using Table = std::vector<T, TableAllocator<T>>;

// The parser over hash chains of earlier places: per block, the cheapest
// path through its places. The chain links form a ring as long as the
// farthest offset.
class BlockParser final : public Parser
{
public:
    BlockParser(const u8 *data, u32 size, u32 shift);

    void begin_block(u32 begin, u32 end, const BlockStart &start) override;
    void pass_over(u32 begin, u32 end) override;
    std::vector<Token> parse(u32 percent, bool keep) override;

private:
    static constexpr u32 kInfinity = std::numeric_limits<u32>::max();

    // Per position, the cheapest known way to reach it ending in a literal
    // run (state L) and ending in a match (state M).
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

    // Matches at new offsets from one place, each longer than the one
    // before, and the longest length.
    struct Matches {
        u32 length[65];
        u32 offset[65];
        int count = 0;
        u32 best = 1;

        void add(u32 len, u32 off)
        {
            length[count] = len;
            offset[count++] = off;
            best = len;
        }
        void keep_nearest();
    };

    // The kept parse's places, each with its first match in `found_`.
    struct Visit {
        u32 at;
        u32 first;
    };
    struct Found {
        u32 length;
        u32 offset;
    };

    static u32 ring_size(u32 size, u32 shift);
    Node &node(u32 i) { return nodes_[i - base_]; }
    u32 hash3(u32 i) const;
    u32 hash4(u32 i) const;
    u32 pair(u32 i) const;
    void insert(u32 i);
    u32 match_length(u32 i, u32 from, u32 limit) const;

    void start_nodes();
    void clear_tables();
    void search(bool keep);
    u32 step(u32 i);
    void try_place(u32 i, int32_t p, u32 limit, Matches &m) const;
    void chain_matches(u32 i, u32 limit, Matches &m) const;
    void keep_matches(u32 i, const Matches &m, u32 rep_len, u32 longest);
    void replay(u32 i, u32 first, u32 end);

    u32 extend(u32 i);
    void extend_literal(u32 i);
    u32 relax_repeat(u32 i);
    void relax_new(u32 i, const Matches &m);
    void relax_m(u32 target, u32 cost, u32 len, u32 off, u8 kind, bool from_l);
    std::vector<Token> trace() const;

    const u8 *data_;
    u32 size_;
    u32 shift_;
    u32 unit_mask_;
    u32 ring_mask_;
    u32 base_ = 0;
    u32 end_ = 0;
    BlockStart start_;
    Charges charges_;
    Table<Node> nodes_;
    Table<int32_t> head_;
    Table<int32_t> prev_;
    Table<int32_t> last2_;
    Table<int32_t> last3_;
    int parses_ = 0;
    bool keep_ = false;
    Table<Visit> visits_;
    Table<Found> found_;
};

BlockParser::BlockParser(const u8 *data, u32 size, u32 shift)
    : data_(data), size_(size), shift_(shift), unit_mask_((1u << shift) - 1),
      ring_mask_(ring_size(size, shift) - 1), head_(size_t(1) << (kHashBits + shift), -1),
      prev_(ring_mask_ + size_t(1)), last2_(size_t(65536) << shift, -1),
      last3_(size_t(1) << (kHashBits + shift), -1)
{
}

void BlockParser::begin_block(u32 begin, u32 end, const BlockStart &start)
{
    base_ = begin;
    end_ = end;
    start_ = start;
    parses_ = 0;
    visits_.clear();
    found_.clear();
}

void BlockParser::pass_over(u32 begin, u32 end)
{
    for (u32 i = begin; i < end; i++)
        insert(i);
}

std::vector<Token> BlockParser::parse(u32 percent, bool keep)
{
    charges_ = Charges(percent);
    start_nodes();
    if (parses_++ && visits_.empty())
        clear_tables();
    if (visits_.empty()) {
        search(keep);
    } else {
        for (std::size_t v = 0; v + 1 < visits_.size(); v++)
            replay(visits_[v].at, visits_[v].first, visits_[v + 1].first);
    }
    return trace();
}

// Chain links for every place within the farthest offset, or for the whole
// section when it is shorter: a power of two.
u32 BlockParser::ring_size(u32 size, u32 shift)
{
    u32 need = std::min(size, (kMaxOffset << shift) + 1), ring = 1;
    while (ring < need)
        ring <<= 1;
    return ring;
}

// Hash heads and the two-byte table keep one list per place within a unit,
// so that with word offsets every place on a list is at a whole number of
// words.
inline u32 BlockParser::hash3(u32 i) const
{
    u32 v = (u32(data_[i]) << 16) | (u32(data_[i + 1]) << 8) | data_[i + 2];
    return ((v * 2654435761u) >> (32 - kHashBits)) << shift_;
}

inline u32 BlockParser::hash4(u32 i) const
{
    return ((get_be32(data_ + i) * 2654435761u) >> (32 - kHashBits)) << shift_;
}

inline u32 BlockParser::pair(u32 i) const
{
    return ((u32(data_[i]) << 8 | data_[i + 1]) << shift_) | (i & unit_mask_);
}

void BlockParser::insert(u32 i)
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

inline u32 BlockParser::match_length(u32 i, u32 from, u32 limit) const
{
    u32 n = 0;
    while (n < limit && data_[from + n] == data_[i + n])
        n++;
    return n;
}

// The block's start: the state the block before left.
void BlockParser::start_nodes()
{
    nodes_.assign(size_t(end_ - base_) + 1, Node());
    if (start_.literals) {
        nodes_[0].cost_l = 0;
        nodes_[0].run_l = start_.run;
        nodes_[0].rep_l = start_.offset;
    } else {
        nodes_[0].cost_m = 0;
        nodes_[0].off_m = start_.offset;
    }
}

void BlockParser::clear_tables()
{
    std::fill(head_.begin(), head_.end(), -1);
    std::fill(last2_.begin(), last2_.end(), -1);
    std::fill(last3_.begin(), last3_.end(), -1);
}

// A parse that finds its matches, keeping them when `keep` is set.
void BlockParser::search(bool keep)
{
    keep_ = keep;
    if (keep_) {
        visits_.reserve(size_t(end_ - base_) + 1);
        // Address space only: pages are touched as they fill.
        found_.reserve(size_t(end_ - base_) * 3);
    }
    for (u32 i = base_; i < end_;) {
        u32 jump = step(i);
        if (!jump) {
            i++;
            continue;
        }
        for (u32 k = i + 1; k < i + jump; k++)
            insert(k);
        i += jump;
    }
    if (keep_)
        visits_.push_back({end_, u32(found_.size())});
    keep_ = false;
}

// Extends the paths reaching i by one token; returns a length to skip when
// a match of at least kNiceLength was taken outright, else 0.
inline u32 BlockParser::step(u32 i)
{
    // The next place's chain head, fetched while this one is parsed.
    if (i + 5 <= size_)
        __builtin_prefetch(&head_[hash4(i + 1) | ((i + 1) & unit_mask_)]);
    u32 rep_len = extend(i);
    u32 limit = end_ - i;

    // Matches at new offsets: for each length, the nearest place.
    Matches m;
    if (limit >= 2)
        try_place(i, last2_[pair(i)], limit, m);
    if (limit >= 3)
        try_place(i, last3_[hash3(i) | (i & unit_mask_)], limit, m);
    if (limit >= 4)
        chain_matches(i, limit, m);
    insert(i);
    m.keep_nearest();
    relax_new(i, m);

    u32 longest = std::max(rep_len, m.best);
    if (keep_)
        keep_matches(i, m, rep_len, longest);
    return longest >= kNiceLength ? longest : 0;
}

// The match with the earlier place `p` (none when negative), where it is
// within reach at a whole number of units and longer than those found.
inline void BlockParser::try_place(u32 i, int32_t p, u32 limit, Matches &m) const
{
    if (p < 0 || i - u32(p) > (kMaxOffset << shift_) || ((i - u32(p)) & unit_mask_) != 0)
        return;
    u32 len = match_length(i, u32(p), std::min(limit, kMaxMatch));
    if (len > m.best)
        m.add(len, i - u32(p));
}

// The matches along the hash chain of i's four bytes.
inline void BlockParser::chain_matches(u32 i, u32 limit, Matches &m) const
{
    int32_t p = head_[hash4(i) | (i & unit_mask_)];
    u32 max_len = std::min(limit, kMaxMatch);
    u32 max_off = kMaxOffset << shift_;
    // Once a good match is known, only a quarter of the rest of the chain
    // is worth walking.
    int depth = kChainDepth;
    for (; p >= 0 && depth > 0 && m.best < max_len; depth--, p = prev_[u32(p) & ring_mask_]) {
        u32 from = u32(p);
        // The next place's link, fetched while this one is compared.
        __builtin_prefetch(&prev_[from & ring_mask_]);
        if (i - from > max_off)
            break;
        if (data_[from + m.best] != data_[i + m.best])
            continue;
        u32 len = match_length(i, from, max_len);
        if (len > m.best) {
            if (m.count == 63)
                break;
            m.add(len, i - from);
            if (m.best >= kNiceLength)
                break;
            if (m.best >= kGoodLength && depth > kChainDepth / 4)
                depth = kChainDepth / 4;
        }
    }
}

// Nearest first, keeping only places that give a longer match than every
// nearer one: each length then goes with its nearest place.
void BlockParser::Matches::keep_nearest()
{
    for (int k = 1; k < count; k++)
        for (int j = k; j > 0 && offset[j] < offset[j - 1]; j--) {
            std::swap(offset[j], offset[j - 1]);
            std::swap(length[j], length[j - 1]);
        }
    int kept = 0;
    for (int k = 0; k < count; k++)
        if (kept == 0 || length[k] > length[kept - 1]) {
            length[kept] = length[k];
            offset[kept++] = offset[k];
        }
    count = kept;
}

// Kept for later parses; when the match at the last offset made this parse
// skip ahead, a later one may not have that offset at hand, so the match
// goes in as one at a new offset.
void BlockParser::keep_matches(u32 i, const Matches &m, u32 rep_len, u32 longest)
{
    visits_.push_back({i, u32(found_.size())});
    for (int k = 0; k < m.count; k++)
        found_.push_back({m.length[k], m.offset[k]});
    if (longest >= kNiceLength && rep_len > m.best)
        found_.push_back({rep_len, node(i).rep_l});
}

// A later parse at a place the first one visited, with its matches.
void BlockParser::replay(u32 i, u32 first, u32 end)
{
    extend(i);
    Matches m;
    for (u32 k = first; k < end; k++) {
        m.length[m.count] = found_[k].length;
        m.offset[m.count++] = found_[k].offset;
    }
    relax_new(i, m);
}

// The literal and the match at the last offset from i; returns the length
// of that match.
u32 BlockParser::extend(u32 i)
{
    extend_literal(i);
    return relax_repeat(i);
}

// A literal: extends a run, or starts one after a match.
inline void BlockParser::extend_literal(u32 i)
{
    const Node &node = this->node(i);
    Node &next = this->node(i + 1);
    if (node.cost_l != kInfinity) {
        u32 r = node.run_l;
        u32 c = node.cost_l + 8 * kCostScale + charges_.literal_byte + charges_.code(r + 1) -
                charges_.code(r);
        if (c < next.cost_l) {
            next.cost_l = c;
            next.run_l = r + 1;
            next.rep_l = node.rep_l;
        }
    }
    if (node.cost_m != kInfinity) {
        u32 c = node.cost_m + charges_.literal_run + (1 + 1 + 8) * kCostScale;
        if (c < next.cost_l) {
            next.cost_l = c;
            next.run_l = 1;
            next.rep_l = node.off_m;
        }
    }
}

// The match at the last offset, only after literals; returns its length.
inline u32 BlockParser::relax_repeat(u32 i)
{
    const Node &node = this->node(i);
    if (node.cost_l == kInfinity || node.rep_l == 0 || node.rep_l > i)
        return 0;
    u32 rep_len = match_length(i, i - node.rep_l, std::min(end_ - i, kMaxRepeat));
    u32 top = std::min(rep_len, std::min(kNiceLength, kFullLengths));
    u32 rep_base = node.cost_l + charges_.repeat + kCostScale;
    for (u32 len = 1; len <= top; len++)
        relax_m(i + len, rep_base + charges_.code(len), len, node.rep_l, Token::Repeat, true);
    if (rep_len > top)
        relax_m(i + rep_len, rep_base + charges_.code(rep_len), rep_len, node.rep_l, Token::Repeat,
                true);
    return rep_len;
}

// Matches at new offsets from i.
void BlockParser::relax_new(u32 i, const Matches &m)
{
    const Node &node = this->node(i);
    bool from_l = node.cost_l < node.cost_m;
    u32 base = from_l ? node.cost_l : node.cost_m;
    if (base == kInfinity)
        return;
    u32 len = 2;
    for (int k = 0; k < m.count; k++) {
        u32 off = m.offset[k];
        u32 c0 = base + charges_.new_match + kCostScale + charges_.code(offset_high(off, shift_)) +
                 8 * kCostScale;
        u32 top = std::min(m.length[k], kNiceLength);
        if (top > kFullLengths)
            top = std::max(kFullLengths, len - 1);
        for (; len <= top; len++)
            relax_m(i + len, c0 + charges_.length(len), len, off, Token::NewMatch, from_l);
        if (m.length[k] > top)
            relax_m(i + m.length[k], c0 + charges_.length(m.length[k]), m.length[k], off,
                    Token::NewMatch, from_l);
    }
}

inline void BlockParser::relax_m(u32 target, u32 cost, u32 len, u32 off, u8 kind, bool from_l)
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

std::vector<Token> BlockParser::trace() const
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

} // namespace

std::unique_ptr<Parser> make_parser(const u8 *data, u32 size, u32 shift)
{
    return std::make_unique<BlockParser>(data, size, shift);
}

} // namespace kiln::codec

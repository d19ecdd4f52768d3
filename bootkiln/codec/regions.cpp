// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#include "regions.h"

#include "byteorder.h"
#include "decode.h"

#include <algorithm>
#include <cstdint>

namespace kiln::codec
{
namespace
{

// The quick parse's state: the latest place of each hash of four bytes, one
// list per place within a unit, and the last match offset.
class QuickParse
{
public:
    QuickParse(const u8 *data, u32 n, u32 shift)
        : data_(data), n_(n), shift_(shift), unit_mask_((1u << shift) - 1),
          max_offset_(kMaxOffset << shift), head_(std::size_t(1) << (kHashBits + shift), -1)
    {
    }

    // The token at i: its length (0 for a literal) and its stream bits.
    u32 token(u32 i, u32 *bits);

    void insert(u32 i)
    {
        if (i + 4 <= n_)
            head_[slot(i)] = int32_t(i);
    }

private:
    static constexpr int kHashBits = 16;

    u32 slot(u32 i) const
    {
        return ((get_be32(data_ + i) * 2654435761u) >> (32 - kHashBits)) << shift_ |
               (i & unit_mask_);
    }
    u32 length_at(u32 i, u32 from) const;

    const u8 *data_;
    u32 n_;
    u32 shift_;
    u32 unit_mask_;
    u32 max_offset_;
    std::vector<int32_t> head_;
    u32 last_ = 0;
};

u32 QuickParse::token(u32 i, u32 *bits)
{
    *bits = 9;
    if (i + 4 > n_)
        return 0;
    u32 len = last_ && last_ <= i ? length_at(i, i - last_) : 0;
    if (len >= 3) {
        *bits = 1 + code_bits(len);
        return len;
    }
    int32_t p = head_[slot(i)];
    if (p < 0 || i - u32(p) > max_offset_)
        return 0;
    len = length_at(i, u32(p));
    if (len < 4)
        return 0;
    last_ = i - u32(p);
    *bits = 1 + code_bits(offset_high(last_, shift_)) + 8 + (len <= 4 ? 2 : 2 + code_bits(len - 4));
    return len;
}

u32 QuickParse::length_at(u32 i, u32 from) const
{
    u32 len = 0, limit = std::min(n_ - i, kMaxMatch);
    while (len < limit && data_[from + len] == data_[i + len])
        len++;
    return len;
}

// The cheapest way through the chunks in each unit, each switch charged
// `charge`: per chunk and unit, whether the chunk's unit was reached by a
// switch, and the unit the cheapest way ends in.
struct Ways {
    std::vector<u8> switched;
    int last_unit;
};

Ways cheapest_ways(const std::vector<u32> &bytes, const std::vector<u32> &words, u32 charge)
{
    std::size_t chunks = bytes.size();
    Ways ways{std::vector<u8>(2 * chunks), 0};
    std::uint64_t cost[2] = {bytes[0], words[0]};
    for (std::size_t c = 1; c < chunks; c++) {
        std::uint64_t next[2];
        for (int unit = 0; unit < 2; unit++) {
            std::uint64_t stay = cost[unit], flip = cost[!unit] + charge;
            ways.switched[2 * c + unit] = flip < stay;
            next[unit] = std::min(stay, flip) + (unit ? words[c] : bytes[c]);
        }
        cost[0] = next[0];
        cost[1] = next[1];
    }
    ways.last_unit = cost[1] < cost[0];
    return ways;
}

// The regions of the cheapest way, from the last chunk back.
std::vector<Region> trace_regions(const Ways &ways, u32 n)
{
    std::vector<Region> regions;
    int unit = ways.last_unit;
    u32 end = n;
    for (std::size_t c = ways.switched.size() / 2; c-- > 0;) {
        if (c > 0 && ways.switched[2 * c + unit]) {
            regions.push_back({end, unit ? 2u : 0u});
            end = u32(c * kProfileChunk);
            unit = !unit;
        }
    }
    regions.push_back({end, unit ? 2u : 0u});
    std::reverse(regions.begin(), regions.end());
    return regions;
}

} // namespace

std::vector<u32> quick_profile(const u8 *data, u32 n, u32 shift)
{
    QuickParse quick(data, n, shift);
    std::vector<u32> profile((n + kProfileChunk - 1) / kProfileChunk, 0);
    for (u32 i = 0; i < n;) {
        u32 bits;
        u32 next = i + std::max(quick.token(i, &bits), 1u);
        profile[i / kProfileChunk] += bits;
        for (; i < next; i++)
            quick.insert(i);
    }
    return profile;
}

std::vector<Region> choose_regions(const std::vector<u32> &bytes, const std::vector<u32> &words,
                                   u32 n, u32 switch_bits)
{
    for (u32 charge = switch_bits;; charge *= 2) {
        std::vector<Region> regions = trace_regions(cheapest_ways(bytes, words, charge), n);
        if (regions.size() <= KILN_STREAM_MAX_SWITCHES + 1)
            return regions;
    }
}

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

} // namespace kiln::codec

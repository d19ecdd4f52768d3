// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#include "regwords.h"

#include <cassert>
#include <cmath>
#include <cstdio>

namespace regwords
{

namespace
{

// Truncation toward zero that is defined for every double: NaN gives 0 and
// values beyond the 64-bit range saturate. Within the range the form allows
// this is plain truncation; the guard only keeps odd generator input from
// reaching an undefined conversion.
std::int64_t truncate(double x)
{
    // NaN fails both comparisons below and would reach the cast, so it is answered first.
    if (std::isnan(x))
        return 0;
    // A power of two is exact as a double, and 2^62 leaves room below the 64-bit limit, so both
    // the casts and the negation are defined. Infinities are caught by the comparisons too.
    constexpr double limit = 4611686018427387904.0; // 2^62
    if (x >= limit)
        return static_cast<std::int64_t>(limit);
    if (x <= -limit)
        return -static_cast<std::int64_t>(limit);
    return static_cast<std::int64_t>(x);
}

std::uint32_t clamp_count(std::int64_t n, std::int64_t hi)
{
    // The bounds are tested while the count is still signed; after the conversion a negative count
    // would look like a huge one.
    return static_cast<std::uint32_t>(n < 0 ? 0 : (n > hi ? hi : n));
}

// Low bits of a signed count in two's complement.
std::uint32_t low_bits(std::int64_t n, std::uint32_t mask)
{
    // Conversion to unsigned is defined for negative counts, so -1 with mask 7 gives 7. Counts too
    // large for the mask wrap, where clamp_count would saturate.
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(n) & mask);
}

double period_ns(int freq)
{
    // A frequency in MHz gives nanoseconds per cycle: 50 gives 20. The callers deal with a
    // frequency of 0 before they come here.
    return 1000.0 / freq;
}

std::uint32_t code(int v)
{
    return static_cast<std::uint32_t>(v);
}

Writes single(Word w, Field f, std::uint32_t value)
{
    Writes out;
    out.add(w, f, value);
    return out;
}

int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool is_blank(char c)
{
    // Listed by hand so that the result depends neither on the locale nor on the sign of char, as
    // it would with isspace.
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

} // namespace

std::string word_text(std::uint32_t value)
{
    char text[11];
    // Ten characters and the terminating zero fill the buffer exactly; a wider format needs a
    // larger one.
    std::snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(value));
    return text;
}

// Accepts hexadecimal digits with or without 0x and with blanks around them, but not between them:
// " 0x1F " gives 31. On failure *value is left untouched.
bool parse_word(std::string_view text, std::uint32_t *value)
{
    while (!text.empty() && is_blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back()))
        text.remove_suffix(1);
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text.remove_prefix(2);
    // Catches blank text as well as a bare "0x", which is empty once the prefix is gone.
    if (text.empty())
        return false;
    std::uint64_t v = 0;
    for (char c : text) {
        int d = hex_digit(c);
        if (d < 0)
            return false;
        v = (v << 4) | static_cast<unsigned>(d);
        // Tested after each digit, so v never outgrows 36 bits however long the text is. Leading
        // zeros do no harm: the limit is on the value, not on the number of digits.
        if (v > 0xffffffffu)
            return false;
    }
    *value = static_cast<std::uint32_t>(v);
    return true;
}

std::uint32_t word_value(std::string_view text)
{
    // Failure and a real zero look the same to the caller; parse_word() tells them apart.
    std::uint32_t v = 0;
    return parse_word(text, &v) ? v : 0;
}

void Writes::add(Word word, Field f, std::uint32_t value)
{
    // Debug builds stop when the list is full, while builds without assertions drop the write. The
    // longest list is the one from encode_ddrram(), with thirteen entries, so the capacity must
    // not fall below that.
    assert(count < items.size());
    if (count < items.size())
        items[count++] = FieldWrite{word, f, value};
}

void apply(Words &words, const Writes &writes)
{
    // The writes run in order, each on the result of the one before, so several fields of one word
    // add up.
    for (const FieldWrite &w : writes)
        words[w.word] = set_field(words[w.word], w.field, w.value);
}

std::uint32_t trfc_count(double t_ns, int freq)
{
    if (freq == 0)
        return 0;
    double p = period_ns(freq);
    // The field counts cycles beyond the first three, rounded up so that the time is not cut
    // short. At 50 MHz, 110 ns is 5.5 cycles, which leaves 2.5 and gives 3; trfc_ns() turns that
    // back into 120 ns.
    return low_bits(truncate(std::ceil((p * -3.0 + t_ns) / p)), 7);
}

std::uint32_t trp_code(double t_ns, int freq)
{
    if (freq == 0)
        return 0;
    // The code chooses between two and three cycles. At 50 MHz, 40 ns still fits two cycles and
    // gives 0, while 41 ns gives 1.
    return t_ns > 2 * period_ns(freq) ? 1 : 0;
}

std::uint32_t refresh_reload(double r_us, int freq)
{
    // The period lasts one cycle more than the reload value, hence the minus 1; the 0.5 turns
    // truncation into rounding. 7.8 us at 50 MHz is 390 cycles, so 389.5 is cut to 389. Results
    // outside 0 to 32767 are clamped, not wrapped.
    return clamp_count(truncate(r_us * freq - 1.0 + 0.5), 32767);
}

int trfc_ns(std::uint32_t count, int freq)
{
    if (freq == 0)
        return 0;
    return static_cast<int>(truncate((count + 3) * period_ns(freq)));
}

int trp_ns(std::uint32_t code_, int freq)
{
    if (freq == 0)
        return 0;
    return static_cast<int>(truncate((code_ + 2) * period_ns(freq)));
}

double refresh_us(std::uint32_t reload, int freq)
{
    // Undoes refresh_reload(): 389 at 50 MHz is 390 / 50 = 7.8 us. A frequency of 0 gives
    // infinity, which callers must expect.
    return (reload + 1.0) / freq;
}

std::uint32_t ddr_high_flag(int f)
{
    // Exactly 100 still counts as low; 101 is the first value that sets the flag.
    return f > 100 ? 1 : 0;
}

std::uint32_t ddr_count_70ns(int f)
{
    // Widened to 64 bits before multiplying, so a large f cannot overflow int. For f = 100 this is
    // 7 + 1 - 3 = 5; from about 129 upwards the count stays at 7.
    return clamp_count(truncate(7 * static_cast<std::int64_t>(f) / 100.0 + 1 - 3), 7);
}

std::uint32_t ddr_count_130ns(int f)
{
    // For f = 100 this is 13 + 1 - 2 = 12.
    return clamp_count(truncate(13 * static_cast<std::int64_t>(f) / 100.0 + 1 - 2), 31);
}

std::uint32_t ddr_count_10ns(int f)
{
    // For f = 100 this is 1 + 1 + 3 = 5, and f = 150 gives 5 as well, since the fraction is
    // dropped.
    return clamp_count(truncate(f / 100.0 + 1 + 3), 31);
}

std::uint32_t ddr_reload(int f, double r_us)
{
    return low_bits(truncate(f * r_us - 0.5 - 1.0), 0x7fff);
}

int ddr_freq_from_count(std::uint32_t count70)
{
    // The factor is 100 / 7, which inverts ddr_count_70ns(), and the 0.5 rounds to the nearest
    // integer. Count 5 gives 100 and count 7 gives 129, so higher frequencies cannot be recovered.
    return static_cast<int>(truncate(14.285714285714286 * (count70 + 2) + 0.5));
}

double ddr_refresh_us(std::uint32_t reload, int f)
{
    return (reload + 1.0) / f;
}

// One line per encoder reads as a table.
// clang-format off
Writes encode_edac(bool on) { return single(Word::memcfg3, field::edac, on); }
Writes encode_rmw(bool on) { return single(Word::memcfg2, field::rmw, on); }
Writes encode_nosram(bool on) { return single(Word::memcfg2, field::nosram, on); }

Writes encode_nosdram(bool on)
{
    // Presence is spread over three fields that have to change together; decode_memcfg2() looks
    // only at sdram_present.
    Writes out;
    out.add(Word::memcfg2, field::sdram_present, on ? 0 : 1);
    out.add(Word::memcfg2, field::sdram_pair, on ? 0 : 3);
    out.add(Word::memcfg2, field::sdram_top, on ? 0 : 1);
    return out;
}

Writes encode_iows(int c) { return single(Word::memcfg1, field::iows, code(c)); }
Writes encode_iowidth(int c) { return single(Word::memcfg1, field::iowidth, code(c)); }
Writes encode_romsize(int c) { return single(Word::memcfg1, field::romsize, code(c)); }

Writes encode_romws(int c)
{
    // The same code goes into two fields. Decoding reads only romws, so a word typed with two
    // different values shows the first.
    Writes out;
    out.add(Word::memcfg1, field::romws, code(c));
    out.add(Word::memcfg1, field::romws_copy, code(c));
    return out;
}

Writes encode_romwidth(int c) { return single(Word::memcfg1, field::romwidth, code(c)); }
Writes encode_ramsz(int c) { return single(Word::memcfg2, field::ramsz, code(c)); }
Writes encode_ramwidth(int c) { return single(Word::memcfg2, field::ramwidth, code(c)); }
Writes encode_ramrws(int c) { return single(Word::memcfg2, field::ramrws, code(c)); }
Writes encode_ramwws(int c) { return single(Word::memcfg2, field::ramwws, code(c)); }

Writes encode_sdramsz(int c, bool nosdram)
{
    return single(Word::memcfg2, field::sdramsz, nosdram ? 0 : code(c));
}

Writes encode_col(int c) { return single(Word::memcfg2, field::col, code(c)); }

Writes encode_trfc(double t_ns, int freq)
{
    return single(Word::memcfg2, field::trfc, trfc_count(t_ns, freq));
}

Writes encode_trp(double t_ns, int freq)
{
    return single(Word::memcfg2, field::trp, trp_code(t_ns, freq));
}

Writes encode_cas(int c) { return single(Word::memcfg2, field::cas, code(c)); }

Writes encode_refresh(double r_us, int freq)
{
    return single(Word::memcfg3, field::refresh, refresh_reload(r_us, freq));
}

Writes encode_ddrram(int c)
{
    // Besides the size code, this sets constant fields in all three DDR words, so a word that
    // starts out as 0 gets them on the first encoding.
    Writes out;
    out.add(Word::ddrspa_cfg1, field::ddr_ram, code(c));
    out.add(Word::ddr2spa_cfg1, field::ddr_ram, code(c));
    out.add(Word::ddrspa_cfg1, field::ddr_bits18, 0);
    out.add(Word::ddrspa_cfg1, field::ddr_bit15, 1);
    out.add(Word::ddrspa_cfg1, field::ddr_bit16, 0);
    out.add(Word::ddrspa_cfg1, field::ddr_bit17, 0);
    out.add(Word::ddr2spa_cfg1, field::ddr_bits18, 0);
    out.add(Word::ddr2spa_cfg1, field::ddr_bit15, 1);
    out.add(Word::ddr2spa_cfg1, field::ddr_bit16, 0);
    out.add(Word::ddr2spa_cfg1, field::ddr_bit17, 0);
    // Constant in this word; encode_ddrfreq() sets the field of the same name from the frequency
    // only in ddrspa_cfg1.
    out.add(Word::ddr2spa_cfg1, field::ddr_high30, 0);
    out.add(Word::ddr2spa_cfg1, field::ddr2_bits28, 1);
    out.add(Word::ddr2spa_cfg3, field::ddr2_bits16, 1);
    return out;
}

Writes encode_ddrfreq(int f)
{
    std::uint32_t h = ddr_high_flag(f);
    Writes out;
    out.add(Word::ddrspa_cfg1, field::ddr_high, h);
    out.add(Word::ddrspa_cfg1, field::ddr_high30, h);
    out.add(Word::ddrspa_cfg1, field::ddr_count70, ddr_count_70ns(f));
    out.add(Word::ddr2spa_cfg1, field::ddr_high, h);
    out.add(Word::ddr2spa_cfg3, field::ddr2_high, h);
    out.add(Word::ddr2spa_cfg3, field::ddr2_count130, ddr_count_130ns(f));
    out.add(Word::ddr2spa_cfg3, field::ddr2_count10, ddr_count_10ns(f));
    return out;
}

Writes encode_ddrcol(int c)
{
    Writes out;
    out.add(Word::ddrspa_cfg1, field::ddr_col, code(c));
    out.add(Word::ddr2spa_cfg1, field::ddr_col, code(c));
    return out;
}

Writes encode_ddrrefresh(double r_us, int f)
{
    // Computed once so that both words carry the same reload value.
    std::uint32_t n = ddr_reload(f, r_us);
    Writes out;
    out.add(Word::ddrspa_cfg1, field::ddr_bit31, 1);
    out.add(Word::ddrspa_cfg1, field::ddr_reload, n);
    out.add(Word::ddr2spa_cfg1, field::ddr_bit31, 1);
    out.add(Word::ddr2spa_cfg1, field::ddr_reload, n);
    return out;
}
// clang-format on

void encode_static(const MemParams &m, Words &words)
{
    // Each step changes only its own fields, so bits of words that no encoder covers survive from
    // what the caller passed in.
    apply(words, encode_edac(m.edac));
    apply(words, encode_rmw(m.rmw));
    apply(words, encode_nosram(m.nosram));
    apply(words, encode_nosdram(m.nosdram));
    apply(words, encode_iows(m.iows));
    apply(words, encode_iowidth(m.iowidth));
    apply(words, encode_romsize(m.romsize));
    apply(words, encode_romws(m.romws));
    apply(words, encode_romwidth(m.romwidth));
    apply(words, encode_ramsz(m.ramsz));
    apply(words, encode_ramwidth(m.ramwidth));
    apply(words, encode_ramrws(m.ramrws));
    apply(words, encode_ramwws(m.ramwws));
    apply(words, encode_sdramsz(m.sdramsz, m.nosdram));
    apply(words, encode_col(m.col));
    apply(words, encode_trfc(m.trfc, m.freq));
    apply(words, encode_trp(m.trp, m.freq));
    apply(words, encode_cas(m.cas));
    apply(words, encode_refresh(m.refresh, m.freq));
}

void encode_ddr(const MemParams &m, Words &words)
{
    apply(words, encode_ddrram(m.ddrram));
    apply(words, encode_ddrfreq(m.ddrfreq));
    apply(words, encode_ddrcol(m.ddrcol));
    // Must get the same DDR frequency as encode_ddrfreq() above, not m.freq, because the reload
    // value counts DDR cycles.
    apply(words, encode_ddrrefresh(m.ddrrefresh, m.ddrfreq));
}

void decode_memcfg1(std::uint32_t w, MemParams &m)
{
    std::uint32_t width = get_field(w, field::iowidth);
    // The io_width table has only codes 0 to 2, so a field value of 3 is read as 2, which stands
    // for 32 bits.
    m.iowidth = width == 3 ? 2 : static_cast<int>(width);
    m.iows = static_cast<int>(get_field(w, field::iows));
    m.romsize = static_cast<int>(get_field(w, field::romsize));
    m.romws = static_cast<int>(get_field(w, field::romws));
    m.romwidth = static_cast<int>(get_field(w, field::romwidth));
}

void decode_memcfg2(std::uint32_t w, int freq, MemParams &m)
{
    m.rmw = get_field(w, field::rmw) != 0;
    m.nosram = get_field(w, field::nosram) != 0;
    m.nosdram = get_field(w, field::sdram_present) == 0;
    m.ramsz = static_cast<int>(get_field(w, field::ramsz));
    m.ramwidth = static_cast<int>(get_field(w, field::ramwidth));
    m.ramrws = static_cast<int>(get_field(w, field::ramrws));
    m.ramwws = static_cast<int>(get_field(w, field::ramwws));
    m.sdramsz = static_cast<int>(get_field(w, field::sdramsz));
    m.col = static_cast<int>(get_field(w, field::col));
    m.cas = static_cast<int>(get_field(w, field::cas));
    // Both times depend on freq as well as on the word, and are 0 when freq is 0.
    m.trfc = trfc_ns(get_field(w, field::trfc), freq);
    m.trp = trp_ns(get_field(w, field::trp), freq);
}

void decode_memcfg3(std::uint32_t w, int freq, MemParams &m)
{
    m.edac = get_field(w, field::edac) != 0;
    // Infinite when freq is 0, so a caller that displays it has to test for that first.
    m.refresh = refresh_us(get_field(w, field::refresh), freq);
}

void decode_ddrspa_cfg1(std::uint32_t w, MemParams &m)
{
    m.ddrram = static_cast<int>(get_field(w, field::ddr_ram));
    m.ddrcol = static_cast<int>(get_field(w, field::ddr_col));
    m.ddrfreq = ddr_freq_from_count(get_field(w, field::ddr_count70));
    // Uses the frequency set on the line before, so the order matters. That frequency is at least
    // 29, the result for count 0, so the division never meets a zero.
    m.ddrrefresh = ddr_refresh_us(get_field(w, field::ddr_reload), m.ddrfreq);
}

} // namespace regwords

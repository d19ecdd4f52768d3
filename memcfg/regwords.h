// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#ifndef MEMCFG_REGWORDS_H
#define MEMCFG_REGWORDS_H

// Register-word arithmetic of the memory controllers: where each memory
// parameter lives in the six configuration words, how it is encoded into
// them and how it is decoded back. The front end's calculator and the image
// generator both use it, so it knows nothing of widgets or Qt.
//
// Parameters are held as the form holds them: field codes (table indexes),
// check-box states, durations in ns and refresh periods in us, and clock
// frequencies in whole MHz.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace regwords
{

// The six words, in the order the Memory page lists them.
enum class Word { memcfg1, memcfg2, memcfg3, ddrspa_cfg1, ddr2spa_cfg1, ddr2spa_cfg3 };
constexpr std::size_t word_count = 6;

// A bit field: the lowest bit's number and the number of bits.
struct Field {
    unsigned shift;
    unsigned width;
};

constexpr std::uint32_t field_mask(Field f)
{
    return (f.width >= 32 ? 0xffffffffu : ((1u << f.width) - 1u)) << f.shift;
}

constexpr std::uint32_t get_field(std::uint32_t word, Field f)
{
    return (word & field_mask(f)) >> f.shift;
}

// The read-modify-write of one field: clears the field and ORs in the low
// bits of value that fit it. Every other bit of word is kept.
constexpr std::uint32_t set_field(std::uint32_t word, Field f, std::uint32_t value)
{
    return (word & ~field_mask(f)) | ((value << f.shift) & field_mask(f));
}

namespace field
{
// memcfg1: PROM and I/O.
constexpr Field romws{0, 4};
constexpr Field romws_copy{4, 4}; // written with romws, never read
constexpr Field romwidth{8, 2};
constexpr Field romsize{14, 4};
constexpr Field iows{20, 4};
constexpr Field iowidth{27, 2};

// memcfg2: static RAM (bits 0-13) and SDRAM (bits 14-31).
constexpr Field ramrws{0, 2};
constexpr Field ramwws{2, 2};
constexpr Field ramwidth{4, 2};
constexpr Field rmw{6, 1};
constexpr Field ramsz{9, 4};
constexpr Field nosram{13, 1};
constexpr Field sdram_present{14, 1}; // 1 with SDRAM; the only SDRAM switch read back
constexpr Field sdram_pair{19, 2};    // 11 with SDRAM, never read
constexpr Field col{21, 2};
constexpr Field sdramsz{23, 3};
constexpr Field cas{26, 1};
constexpr Field trfc{27, 3};
constexpr Field trp{30, 1};
constexpr Field sdram_top{31, 1}; // 1 with SDRAM, never read

// memcfg3: EDAC and SDRAM refresh.
constexpr Field edac{9, 1};
constexpr Field refresh{12, 15};

// DDR first word; the DDR2 first word shares the layout of bits 0-26 and 31.
constexpr Field ddr_reload{0, 15};
constexpr Field ddr_bit15{15, 1};  // always 1
constexpr Field ddr_bit16{16, 1};  // always 0
constexpr Field ddr_bit17{17, 1};  // always 0
constexpr Field ddr_bits18{18, 3}; // always 0
constexpr Field ddr_col{21, 2};
constexpr Field ddr_ram{23, 3};
constexpr Field ddr_high{26, 1};
constexpr Field ddr_count70{27, 3}; // DDR word only
constexpr Field ddr_high30{30, 1};  // DDR word: the high flag again; DDR2 word: always 0
constexpr Field ddr_bit31{31, 1};   // always 1

// DDR2 first word, own fields (bit 27 belongs to no parameter).
constexpr Field ddr2_bits28{28, 2}; // always binary 01

// DDR2 third word (bits 0-15 and 29-31 belong to no parameter).
constexpr Field ddr2_bits16{16, 2}; // always binary 01
constexpr Field ddr2_count130{18, 5};
constexpr Field ddr2_count10{23, 5};
constexpr Field ddr2_high{28, 1};
} // namespace field

// Word text: "0x" and exactly eight lower-case hexadecimal digits.
std::string word_text(std::uint32_t value);

// Reads text as an unsigned 32-bit hexadecimal number with an optional
// leading "0x" or "0X"; blanks around it are allowed. Returns false, and
// leaves *value alone, when the text is not such a number (empty, other
// characters, more than 32 bits).
bool parse_word(std::string_view text, std::uint32_t *value);

// The tolerant form used on word fields: a text that does not convert
// counts as 0.
std::uint32_t word_value(std::string_view text);

// One read-modify-write of one field of one word.
struct FieldWrite {
    Word word;
    Field field;
    std::uint32_t value;
};

// The read-modify-writes of one parameter, in the order they must be done.
class Writes
{
public:
    // Holds at most 13 writes, as many as the largest encoder needs; more
    // are a programming error and are not stored.
    void add(Word word, Field f, std::uint32_t value);
    const FieldWrite *begin() const { return items.data(); }
    const FieldWrite *end() const { return items.data() + count; }
    std::size_t size() const { return count; }

private:
    std::array<FieldWrite, 13> items{}; // the bank-size encoder needs 13
    std::size_t count = 0;
};

// The six words, indexed by Word.
struct Words {
    std::array<std::uint32_t, word_count> value{};

    std::uint32_t &operator[](Word w) { return value[static_cast<std::size_t>(w)]; }
    std::uint32_t operator[](Word w) const { return value[static_cast<std::size_t>(w)]; }
};

void apply(Words &words, const Writes &writes);

// SDRAM timing and refresh at a system clock of freq MHz (period
// P = 1000.0 / freq ns). At freq 0 the period is infinite: every encoded
// count is 0 and the decoded durations are 0.

// The low three bits of ceil((t - 3P) / P): wraps, never clamps.
std::uint32_t trfc_count(double t_ns, int freq);
// 1 when t > 2P, strictly.
std::uint32_t trp_code(double t_ns, int freq);
// trunc(r * freq - 0.5), clamped to 0..32767.
std::uint32_t refresh_reload(double r_us, int freq);
// trunc((count + 3) * P).
int trfc_ns(std::uint32_t count, int freq);
// trunc((code + 2) * P).
int trp_ns(std::uint32_t code, int freq);
// (reload + 1) / freq; at freq 0 positive infinity, which a caller caps at
// its own maximum.
double refresh_us(std::uint32_t reload, int freq);

// DDR counts at a DDR clock of f MHz; the divisions by 100 are done in
// floating point on integer products.

// 1 when f > 100.
std::uint32_t ddr_high_flag(int f);
// clamp(trunc(7f / 100 + 1 - 3), 0, 7): cycles in 70 ns.
std::uint32_t ddr_count_70ns(int f);
// clamp(trunc(13f / 100 + 1 - 2), 0, 31): cycles in 130 ns.
std::uint32_t ddr_count_130ns(int f);
// clamp(trunc(f / 100 + 1 + 3), 0, 31): cycles in 10 ns.
std::uint32_t ddr_count_10ns(int f);
// trunc(f * r - 1.5) masked to 15 bits: rounds down and wraps.
std::uint32_t ddr_reload(int f, double r_us);
// trunc(100/7 * (count + 2) + 0.5): 29 to 129 MHz, never 0.
int ddr_freq_from_count(std::uint32_t count70);
// (reload + 1) / f.
double ddr_refresh_us(std::uint32_t reload, int f);

// The memory parameters of the Memory page, with the form's defaults.
struct MemParams {
    int freq = 50; // system clock, MHz

    bool edac = false;
    bool rmw = false;
    bool nosram = false;
    bool nosdram = true;
    int iows = 7;
    int iowidth = 2;
    int romsize = 6;
    int romws = 2;
    int romwidth = 0;
    int ramsz = 8;
    int ramwidth = 2;
    int ramrws = 0;
    int ramwws = 0;
    int sdramsz = 7;
    int col = 1;
    int trfc = 66; // ns
    int trp = 20;  // ns
    int cas = 0;
    double refresh = 7.8; // us

    int ddrram = 3;
    int ddrfreq = 90; // MHz
    int ddrcol = 1;
    double ddrrefresh = 7.8; // us
};

// One encoder per parameter: the read-modify-writes it performs, in order.
Writes encode_edac(bool on);
Writes encode_rmw(bool on);
Writes encode_nosram(bool on);
Writes encode_nosdram(bool on);
Writes encode_iows(int code);
Writes encode_iowidth(int code);
Writes encode_romsize(int code);
Writes encode_romws(int code);
Writes encode_romwidth(int code);
Writes encode_ramsz(int code);
Writes encode_ramwidth(int code);
Writes encode_ramrws(int code);
Writes encode_ramwws(int code);
Writes encode_sdramsz(int code, bool nosdram); // 0 while there is no SDRAM
Writes encode_col(int code);
Writes encode_trfc(double t_ns, int freq);
Writes encode_trp(double t_ns, int freq);
Writes encode_cas(int code);
Writes encode_refresh(double r_us, int freq);
Writes encode_ddrram(int code);
Writes encode_ddrfreq(int f);
Writes encode_ddrcol(int code);
Writes encode_ddrrefresh(double r_us, int f);

// Every encoder of a group, in the calculator's order, applied to words:
// bits that no parameter owns keep what words held.
void encode_static(const MemParams &m, Words &words);
void encode_ddr(const MemParams &m, Words &words);

// Decoders: set the parameters a word holds and leave the others alone.
// Values are not limited to the form's ranges (a long tRFC count at a slow
// clock gives more than 100 ns, and refresh is infinite at freq 0).
void decode_memcfg1(std::uint32_t w, MemParams &m);
void decode_memcfg2(std::uint32_t w, int freq, MemParams &m);
void decode_memcfg3(std::uint32_t w, int freq, MemParams &m);
void decode_ddrspa_cfg1(std::uint32_t w, MemParams &m); // sets ddrfreq too

} // namespace regwords

#endif

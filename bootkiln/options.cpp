// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#include "options.h"

#include "bootestimate.h"
#include "family.h"
#include "textform.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <type_traits>

namespace
{

using K = ValueKind;

// Shared by -romwidth and -ramwidth; -iowidth has its own list without 39. This vector and
// baud_rates must stay above the option lists, which copy them during static initialisation:
// objects at namespace scope in one file are initialised in the order they are defined.
const std::vector<uint32_t> widths = {8, 16, 32, 39};
const std::vector<uint32_t> baud_rates = {300,  600,   1200,  2400,  4800,  7200,
                                          9600, 14400, 19200, 38400, 57600, 115200};

// Describes an option that takes no value. The field is a pointer to a member of Options, so the
// table holds no state: parse_options sets the bool through it, in whichever Options object it is
// filling. With own set, the option is written with two dashes.
OptionDef flag(const char *name, bool Options::*field, const char *help, bool own = false)
{
    OptionDef s;
    s.name = name;
    s.kind = K::none;
    s.field = field;
    s.help = help;
    s.own = own;
    return s;
}

// The common base of the options that take a value. T is deduced from the field, but kind is
// passed separately, and the two must agree: take_value and default_text pick the variant
// alternative by kind, and std::get throws std::bad_variant_access when the field holds another
// type.
template <typename T>
OptionDef value(const char *name, K kind, Setting<T> Options::*field, const char *value_name,
                const char *help, bool own = false)
{
    OptionDef s;
    s.name = name;
    s.kind = kind;
    s.field = field;
    s.value_name = value_name;
    s.help = help;
    s.own = own;
    return s;
}

// An empty allowed list admits the whole range from min to max. Where a list is given, take_value
// tests the range first, so every listed value must also lie within min and max or it could not be
// chosen.
OptionDef number(const char *name, Setting<uint32_t> Options::*field, const char *value_name,
                 const char *help, uint32_t min, uint32_t max, std::vector<uint32_t> allowed = {})
{
    OptionDef s = value(name, K::number, field, value_name, help);
    s.min = min;
    s.max = max;
    s.allowed = std::move(allowed);
    return s;
}

// Address text may be decimal or hexadecimal; parse_address decides from the digits.
OptionDef address(const char *name, Setting<uint32_t> Options::*field, const char *help)
{
    return value(name, K::address, field, "<addr>", help);
}

// Words are read as hexadecimal with or without a prefix, so "10" means 16 here, while an address
// written "10" means ten.
OptionDef word(const char *name, Setting<uint32_t> Options::*field, const char *help)
{
    return value(name, K::word, field, "<hex>", help);
}

// The first word after such an option is a count, and take_list reads that many addresses after
// it. The count itself is not stored; it is the length of the resulting vector.
OptionDef list(const char *name, Setting<std::vector<uint32_t>> Options::*field,
               const char *value_name, const char *help)
{
    return value(name, K::list, field, value_name, help);
}

OptionDef clock(const char *name, Setting<uint32_t> Options::*field, const char *help)
{
    OptionDef s = number(name, field, "<MHz>", help, 0, 1024);
    // Lets take_value treat "0" and "Default" as a request for the built-in clock instead of
    // storing a frequency of zero.
    s.zero_is_default = true;
    return s;
}

// -selfcheck, or -selfcheck continue: the word is taken only when it is
// one of the two, so an input file may follow the bare option.
OptionDef selfcheck_option()
{
    // The square brackets in the value name tell the reader that the word may be left out. Without
    // it parse_options marks the option as given and leaves the setting's value as it was.
    OptionDef s = value("selfcheck", K::choice, &Options::selfcheck, "[continue]",
                        "check the image's CRC-32 at boot, before loading (see\n"
                        "                            Self-check); on a mismatch print the damaged\n"
                        "                            region and stop, or with 'continue' go on");
    // Both words are accepted after the option, and parse_options compares them exactly, so any
    // other word is left for the next round of its loop.
    s.words = {"stop", "continue"};
    return s;
}

// The long options of our own start with "--" so they can never clash with
// the form's single-dash vocabulary. The families' switches follow -o.
const std::vector<OptionDef> leading_options = {
    flag("help", &Options::help, "show this help and exit", true),
    flag("version", &Options::version, "show the version and exit", true),
    value("binary", K::text, &Options::binary, "<file>",
          "also write the image as a raw binary from -rstaddr", true),
    value("srec", K::text, &Options::srec, "<file>", "also write the image as S-records", true),
    flag("info", &Options::info,
         "read the image file given instead of building one: print\n"
         "                            what it holds, and verify every byte",
         true),
    flag("json", &Options::json,
         "print the report as JSON (see INFO.md): of the image --info\n"
         "                            reads, or of the image a build wrote, with\n"
         "                            the files written",
         true),
    value("o", K::text, &Options::output, "<outfile>", "the ELF image (default {default})"),
};

// A family's switch, with the help its record gives.
OptionDef family_flag(const KilnFamily &family)
{
    // All the family switches share one field, a list of names in Options. parse_options therefore
    // appends the switch's name instead of setting a bool, and given() searches the list for it. A
    // new family needs no member of its own in Options.
    OptionDef s;
    s.name = family.option;
    s.kind = K::none;
    s.field = &Options::families;
    s.help = family.help;
    return s;
}

// The options after the families' switches.
const std::vector<OptionDef> build_options = {
    clock("freq", &Options::freq, "system clock (default {default})"),
    number("baud", &Options::baud, "<baudrate>", "console baud rate (default {default})", 300,
           115200, baud_rates),
    value("ccprefix", K::text, &Options::ccprefix, "<prefix>", "toolchain prefix, e.g. sparc-elf"),
    flag("msoft-float", &Options::msoft_float, "no FPU set-up; passed to the compiler"),
    flag("mqsvt", &Options::mqsvt, "accepted; the image's own code is built in advance"),
    flag("mflat", &Options::mflat, "passed to the compiler"),
    flag("mv8", &Options::mv8,
         "passed to the compiler (as -mcpu=v8 to a 64-bit GCC);\n"
         "                            with -maxcomp the decompressor uses the V8\n"
         "                            multiply (not on ERC32, a V7 without it)"),
    flag("q", &Options::quiet,
         "quiet: nothing on standard output on success; errors\n"
         "                            and warnings still on standard error"),
    flag("v", &Options::verbose, "report compression and commands"),
    flag("V", &Options::more_verbose, "report more"),
    flag("nomsg", &Options::nomsg, "no boot messages"),
    flag("nocomp", &Options::nocomp, "store sections uncompressed"),
    flag("maxcomp", &Options::maxcomp,
         "smallest PROM image: sections range-coded (slower to\n"
         "                            decompress, see Compression below)"),
    flag("noinit", &Options::noinit, "no peripheral set-up"),
    flag("nocache", &Options::nocache,
         "ORVA3, ORVA2: caches off while loading, and untouched\n"
         "                            since reset when the application starts"),
    flag("watchdog", &Options::watchdog,
         "ERC32: leave the MEC's watchdog running for an\n"
         "                            application that services it (default: off\n"
         "                            for good from reset; see ERC32 below)"),
    flag("ecos", &Options::ecos,
         "ROM resident application (e.g. eCos): its segments\n"
         "                            below RAM stay in PROM where linked, the\n"
         "                            others are loaded; it starts at its entry"),
    flag("bdinit", &Options::bdinit,
         "call bdinit1 (registers set, no stack) and bdinit2 (before\n"
         "                            loading) from ./bdinit.o"),
    flag("dump", &Options::dump, "leave the generated assembly in dump.s"),
    selfcheck_option(),
    address("entry", &Options::entry, "application entry (default: first file's)"),
    address("start", &Options::entry, "same as -entry"),
    address("rstaddr", &Options::rstaddr, "PROM address of the image (default {default})"),
    address("stack", &Options::stack, "initial stack pointer (default: top of RAM)"),
    flag("mp", &Options::mp,
         "start the further processors (ORVA3); with no list, as many\n"
         "                            as the interrupt controller reports, each at\n"
         "                            the entry with 64 KiB of stack below the last"),
    list("mpentry", &Options::mpentry, "<ncpu> <entry1> ...",
         "entry points of processors 0 to ncpu-1"),
    list("mpstack", &Options::mpstack, "<ncpu> <stack1> ...",
         "stack tops of processors 0 to ncpu-1"),
    list("mpuart", &Options::mpuart, "<nuart> <uart1> ...",
         "console UARTs of the processors, all set to -baud\n"
         "                            (with -nopnp)"),
    flag("nopnp", &Options::nopnp, "no plug-and-play scan; fixed addresses"),
    address("pnp", &Options::pnp, "plug-and-play area (default {default})"),
    address("uart", &Options::uart, "console UART (default {default})"),
    address("gpt", &Options::gpt, "timer unit (default {default})"),
    address("irqmp", &Options::irqmp, "interrupt controller (default {default})"),
    address("memc", &Options::memc, "memory controller (default {default})"),
    flag("dsutrace", &Options::dsutrace,
         "write the debug unit's control word (0xcf: trace\n"
         "                            buffer on) at reset (ORVA3)"),
    flag("dsubreak", &Options::dsubreak, "the same, with the BZ bit (0x20) set"),
    address("dsustart", &Options::dsustart, "debug unit registers (default {default})"),
    address("duart", &Options::duart, "debug unit UART (default {default})"),
    number("dsubaud", &Options::dsubaud, "<rate>",
           "debug unit UART rate (default: its own detection)", 300, 115200, baud_rates),
    flag("nosram", &Options::nosram, "no SRAM; SDRAM at 0x40000000"),
    flag("edac", &Options::edac, "clear memory, enable EDAC"),
    flag("rmw", &Options::rmw, "read-modify-write for sub-word stores"),
    flag("spimeas", &Options::spimeas,
         "SPI memory controller's alternate scaler on, right\n"
         "                            after the plug-and-play scan"),
    word("memcfg1", &Options::memcfg1, "memory config word 1"),
    word("memcfg2", &Options::memcfg2, "memory config word 2"),
    word("memcfg3", &Options::memcfg3, "memory config word 3"),
    word("ddrspa_cfg1", &Options::ddrspa_cfg1,
         "DDR config word 1 (DDR and DDR2 controllers\n"
         "                            are found by plug and play)"),
    word("ddr2spa_cfg1", &Options::ddr2spa_cfg1, "DDR2 config word 1"),
    word("ddr2spa_cfg3", &Options::ddr2spa_cfg3, "DDR2 config word 3"),
    number("iows", &Options::iows, "<ws>", "I/O wait states (default {default})", 0, 15),
    number("iowidth", &Options::iowidth, "<width>", "I/O width (default {default})", 8, 32,
           {8, 16, 32}),
    number("romsize", &Options::romsize, "<kB>", "PROM size (default {default})", 0, 262144),
    number("romwidth", &Options::romwidth, "<width>", "PROM width (default {default})", 8, 39,
           widths),
    number("romws", &Options::romws, "<ws>", "PROM wait states (default {default})", 0, 30),
    number("ramsize", &Options::ramsize, "<kB>", "SRAM size (default {default})", 0, 2097152),
    number("ramcs", &Options::ramcs, "<chip_selects>", "SRAM banks (default {default})", 0, 8),
    number("ramwidth", &Options::ramwidth, "<width>", "SRAM width (default {default})", 8, 39,
           widths),
    number("ramws", &Options::ramws, "<ws>", "SRAM read and write wait states (default {default})",
           0, 3),
    number("ramrws", &Options::ramrws, "<ws>", "SRAM read wait states (default: -ramws)", 0, 3),
    number("ramwws", &Options::ramwws, "<ws>", "SRAM write wait states (default: -ramws)", 0, 3),
    number("sdram", &Options::sdram, "<MB>", "SDRAM size (default {default})", 0, 2048),
    number("sdrambanks", &Options::sdrambanks, "<num_banks>", "SDRAM banks (default {default})", 0,
           4),
    number("col", &Options::col, "<bits>", "SDRAM column bits (default {default})", 8, 11),
    value("refresh", K::real, &Options::refresh, "<us>",
          "SDRAM refresh period (default {default})"),
    number("trfc", &Options::trfc, "<ns>", "SDRAM tRFC (default {default})", 0, 100),
    number("trp", &Options::trp, "<ns>", "SDRAM tRP (default {default})", 0, 100),
    number("cas", &Options::cas, "<cycles>", "SDRAM CAS delay (default {default})", 2, 3),
    number("ddrram", &Options::ddrram, "<MB>",
           "DDR bank size (default {default}); with -nosram and no\n"
           "                            SDRAM, DDR holds the stack",
           8, 1024),
    number("ddrbanks", &Options::ddrbanks, "<count>", "DDR banks (default {default})", 0, 99),
    number("ddrcol", &Options::ddrcol, "<size>", "DDR column size (default {default})", 512, 4096,
           {512, 1024, 2048, 4096}),
    value("ddrrefresh", K::real, &Options::ddrrefresh, "<us>",
          "DDR refresh period (default {default})"),
    number("ddrfreq", &Options::ddrfreq, "<MHz>", "DDR clock (default {default})", 0, 1024),
};

// Built once, on the first call, and not changed afterwards, so the pointers that find_option
// returns into it stay valid. Its order is the order of --help, the manual page, the completion
// script and equally good spelling hints.
const std::vector<OptionDef> &table()
{
    static const std::vector<OptionDef> options = [] {
        // The family switches are placed between the two fixed lists, after -o, which is the last
        // of the leading options.
        std::vector<OptionDef> all = leading_options;
        for (const KilnFamily &family : kiln_families())
            all.push_back(family_flag(family));
        all.insert(all.end(), build_options.begin(), build_options.end());
        return all;
    }();
    return options;
}

// Takes the name without dashes and compares it exactly and with case, which keeps -v and -V
// apart. It does not look at own, so a caller that cares about the number of dashes has to check
// that itself, as parse_options does.
const OptionDef *find_option(const std::string &name)
{
    for (const OptionDef &def : table()) {
        if (name == def.name)
            return &def;
    }
    return nullptr;
}

// Stricter than strtoul: no sign, no blanks, no prefix and no trailing text. The output is written
// only on success, so a caller's earlier value survives a failure.
bool parse_unsigned(const std::string &text, int base, uint32_t *value)
{
    // Without this test an empty text would skip the loop and count as a valid 0.
    if (text.empty())
        return false;
    uint64_t result = 0;
    for (char c : text) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return false;
        // Before this step result is at most 0xffffffff, so even times 16 plus 15 it fits easily
        // in 64 bits. Testing after every digit keeps that true however long the text is;
        // "4294967296" is refused at its last digit.
        result = result * base + digit;
        if (result > UINT32_MAX)
            return false;
    }
    *value = static_cast<uint32_t>(result);
    return true;
}

// Accepts 0x, 0X, x and X. "0x40" and "x40" both give "40". A prefix with nothing behind it is
// returned whole with had_prefix false, and parse_unsigned then refuses the x, so "0x" does not
// turn into zero.
std::string strip_hex_prefix(const std::string &text, bool *had_prefix)
{
    *had_prefix = true;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        return text.substr(2);
    if (text.size() > 1 && (text[0] == 'x' || text[0] == 'X'))
        return text.substr(1);
    *had_prefix = false;
    return text;
}

bool parse_real(const std::string &text, double *value)
{
    // Restricting the characters first shuts out what strtod would otherwise accept: signs,
    // exponents, leading blanks, hexadecimal, "inf" and "nan".
    if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos)
        return false;
    // strtod sets errno on a range error but does not clear it on success, so an old value would
    // be taken for a failure.
    errno = 0;
    char *end = nullptr;
    *value = std::strtod(text.c_str(), &end);
    // The end test catches text that passes the character check without being one number: "1.2.3"
    // stops at the second point, and "." converts nothing.
    return errno == 0 && end == text.c_str() + text.size();
}

// Phrases the limit for an error message: -iowidth gives "expected one of 8, 16, 32", while -iows,
// which has no list, gives "expected a number from 0 to 15".
std::string describe_range(const OptionDef &def)
{
    std::ostringstream out;
    if (!def.allowed.empty()) {
        out << "expected one of";
        for (size_t i = 0; i < def.allowed.size(); ++i)
            out << (i ? ", " : " ") << def.allowed[i];
    } else {
        out << "expected a number from " << def.min << " to " << def.max;
    }
    return out.str();
}

// Checks and stores one value; `culprit` is the option as written.
bool take_value(const OptionDef &def, const std::string &culprit, const std::string &text,
                Options *options, Failure *failure)
{
    // Returns false, so that a case can report and leave in one statement. The failure carries the
    // option as the user typed it and the exit status for a bad command line.
    auto fail = [&](const std::string &what) {
        *failure = {culprit, what, exit_usage};
        return false;
    };
    // Generic over the member's type, so one helper serves numbers, reals and texts. It sets given
    // along with the value; code that needs to tell a typed default from an untouched one depends
    // on that mark.
    auto store = [&](auto field, auto value) {
        (options->*field).value = value;
        (options->*field).given = true;
        return true;
    };
    uint32_t value = 0;
    switch (def.kind) {
    case K::number: {
        auto field = std::get<Setting<uint32_t> Options::*>(def.field);
        // Copies the whole setting from a fresh Options, the given mark included, so "-freq 40
        // -freq 0" ends up as if neither had been typed. This must come before parsing, since
        // "Default" is not a number.
        if (def.zero_is_default && (text == "Default" || text == "0")) {
            options->*field = Options().*field;
            return true;
        }
        if (!parse_unsigned(text, 10, &value))
            return fail("'" + text + "' is not a decimal number");
        // Range first, then list, so the message fits the mistake: -iowidth 40 is out of range,
        // while -iowidth 20 lies within 8 to 32 and is refused as not allowed.
        if (value < def.min || value > def.max)
            return fail("'" + text + "' is out of range, " + describe_range(def));
        if (!def.allowed.empty()) {
            bool found = false;
            for (uint32_t a : def.allowed)
                found = found || a == value;
            if (!found)
                return fail("'" + text + "' is not allowed, " + describe_range(def));
        }
        return store(field, value);
    }
    // No range is applied to a real; parse_real has already ruled out a sign, so the value cannot
    // be negative.
    case K::real: {
        double real = 0;
        if (!parse_real(text, &real))
            return fail("'" + text + "' is not a decimal number");
        return store(std::get<Setting<double> Options::*>(def.field), real);
    }
    case K::address:
        if (!parse_address(text, &value))
            return fail("'" + text + "' is not an address (hexadecimal with 0x, or decimal)");
        return store(std::get<Setting<uint32_t> Options::*>(def.field), value);
    case K::word:
        if (!parse_word(text, &value))
            return fail("'" + text + "' is not a 32-bit hexadecimal word");
        return store(std::get<Setting<uint32_t> Options::*>(def.field), value);
    case K::text:
        // An empty word can still arrive from the shell, as in -o "", and would otherwise be
        // stored as a file name or prefix.
        if (text.empty())
            return fail("empty value");
        return store(std::get<Setting<std::string> Options::*>(def.field), text);
    // These kinds do not come this way: parse_options handles flags and choices itself and hands
    // lists to take_list. Naming them here keeps the switch complete, and the message after it
    // covers a wrong call.
    case K::none:
    case K::list:
    case K::choice:
        break;
    }
    return fail("internal error: unexpected value kind");
}

} // namespace

const std::vector<OptionDef> &option_table()
{
    return table();
}

namespace
{

// Whether the command line gave this option (by any of its spellings).
bool given(const Options &options, const OptionDef &def)
{
    // The visitor is compiled for every type the field can hold, and a bool or a list of names has
    // no given member, so the branches have to be chosen with if constexpr. A family switch counts
    // as given when its name is in the shared list. Options that share a field answer alike: after
    // -start, -entry counts as given too.
    return std::visit(
        [&](auto field) {
            using Field = decltype(field);
            if constexpr (std::is_same_v<Field, bool Options::*>)
                return options.*field;
            else if constexpr (std::is_same_v<Field, std::vector<std::string> Options::*>)
                return std::find((options.*field).begin(), (options.*field).end(), def.name) !=
                       (options.*field).end();
            else
                return (options.*field).given;
        },
        def.field);
}

} // namespace

// Expects the name without dashes. A name that is not in the table gives false, the same answer as
// for an option that was not typed, so a misspelt name in the calling code goes unnoticed.
bool option_given(const Options &options, const std::string &name)
{
    const OptionDef *def = find_option(name);
    return def && given(options, *def);
}

bool parse_address(const std::string &text, uint32_t *value)
{
    bool prefixed = false;
    const std::string digits = strip_hex_prefix(text, &prefixed);
    // A single character other than a digit is enough to choose base 16: "4000000a" is
    // hexadecimal, while "40000000" is forty million. The test only picks the base; parse_unsigned
    // still refuses letters beyond f, so "12g" fails.
    if (prefixed || digits.find_first_not_of("0123456789") != std::string::npos)
        return parse_unsigned(digits, 16, value);
    return parse_unsigned(digits, 10, value);
}

// Here the prefix makes no difference to the base, so the flag is fetched and ignored.
bool parse_word(const std::string &text, uint32_t *value)
{
    bool prefixed = false;
    return parse_unsigned(strip_hex_prefix(text, &prefixed), 16, value);
}

namespace
{

// Edits (insert, delete, change, swap two neighbours) from a to b.
size_t edit_distance(const std::string &a, const std::string &b)
{
    // d[i][j] is the number of edits from the first i letters of a to the first j letters of b.
    // The extra row and column stand for the empty prefix, where the distance is simply the length
    // of the other one.
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i)
        d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j)
        d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        for (size_t j = 1; j <= b.size(); ++j) {
            // In order: drop a letter of a, add a letter of b, or move on along both, which costs
            // nothing when the letters are equal.
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1,
                                d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
            // Two swapped neighbours cost one edit instead of two changes, so "buad" is at
            // distance 1 from "baud". Testing i and j above 1 keeps the unsigned indices from
            // wrapping below zero.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

// `typed` with letters left out: an abbreviation of `name`.
bool abbreviates(const std::string &typed, const std::string &name)
{
    // Walks through name once and advances in typed at each letter that matches, so the letters
    // must appear in the same order: "frq" abbreviates "freq", "fqr" does not. An empty typed
    // abbreviates every name.
    size_t at = 0;
    for (const char c : name) {
        if (at < typed.size() && typed[at] == c)
            ++at;
    }
    return at == typed.size();
}

std::string spelled(const OptionDef &def)
{
    return std::string(def.own ? "--" : "-") + def.name;
}

} // namespace

std::vector<std::string> option_hints(const std::string &word)
{
    // For a word made only of dashes find_first_not_of returns npos, and substr would throw for
    // that position; the minimum turns it into the word's length and so into an empty name.
    const size_t dashes = std::min(word.find_first_not_of('-'), word.size());
    const std::string bare = word.substr(dashes);
    // Handles a value attached with an equals sign. With no sign, equals is npos and substr takes
    // the whole word as the name.
    const size_t equals = bare.find('=');
    const std::string name = bare.substr(0, equals);
    // The name itself is right, so the mistake lies in the dashes or the equals sign, and the hint
    // shows the accepted form: "--freq=40" gives "-freq 40". A value attached to a flag is
    // dropped, so "-nocomp=1" gives "-nocomp".
    if (const OptionDef *def = find_option(name)) {
        if (equals == std::string::npos)
            return {spelled(*def)};
        const std::string value = bare.substr(equals + 1);
        return {def->kind == K::none || value.empty() ? spelled(*def)
                                                      : spelled(*def) + " " + value};
    }
    // Near names: few edits for a short name, a few more for a long one;
    // of names as near, those the word abbreviates first.
    const size_t most = name.size() <= 2 ? 0 : name.size() <= 4 ? 1 : name.size() < 8 ? 2 : 3;
    // One above the highest rank a candidate can reach, so the first acceptable name always gets
    // in. For a four-letter word most is 1, ranks go up to 3 and best starts at 4.
    size_t best = 2 * most + 2;
    std::vector<std::string> hints;
    for (const OptionDef &def : table()) {
        const size_t d = edit_distance(name, def.name);
        if (d > most)
            continue;
        // Doubling the distance leaves the lowest bit for the tie-break, so an abbreviation wins
        // among equally near names but cannot beat a nearer one. "frq" is one edit from "freq" and
        // abbreviates it, which gives rank 2; another name one edit away that it does not
        // abbreviate gets 3.
        const size_t rank = 2 * d + (abbreviates(name, def.name) ? 0 : 1);
        if (rank > best)
            continue;
        // A strictly better name discards the hints collected so far; an equal one joins them. The
        // list thus holds names of a single rank, at most three, in table order.
        if (rank < best)
            hints.clear();
        best = rank;
        if (hints.size() < 3)
            hints.push_back(spelled(def));
    }
    return hints;
}

std::vector<std::string> build_options_given(const Options &options)
{
    std::vector<std::string> given_options;
    // Options that choose what is shown rather than what is built; they are left out of the result
    // even when given. A new option of that sort has to be added here by its name without dashes.
    static const char *const reading[] = {"help", "version", "info", "json", "v", "V", "q"};
    for (const OptionDef &def : table()) {
        // Converting to std::string makes this a comparison of text; two const char pointers would
        // be compared by address.
        if (std::find_if(std::begin(reading), std::end(reading), [&](const char *name) {
                return std::string(name) == def.name;
            }) != std::end(reading))
            continue;
        if (given(options, def))
            given_options.push_back(std::string(def.own ? "--" : "-") + def.name);
    }
    return given_options;
}

// Reads the initial values from a freshly made Options, so the member initialisers there are the
// single source for the defaults in --help and in the manual page.
std::string default_text(const OptionDef &def)
{
    const Options defaults;
    switch (def.kind) {
    case K::number:
        return std::to_string((defaults.*std::get<Setting<uint32_t> Options::*>(def.field)).value);
    case K::address:
    case K::word: {
        const uint32_t value = (defaults.*std::get<Setting<uint32_t> Options::*>(def.field)).value;
        // Zero is written plainly and does not go through hex().
        return value == 0 ? "0" : hex(value);
    }
    case K::real: {
        // A stream prints 7.5 as "7.5", where std::to_string would give "7.500000".
        std::ostringstream out;
        out << (defaults.*std::get<Setting<double> Options::*>(def.field)).value;
        return out.str();
    }
    case K::text:
    case K::choice:
        return (defaults.*std::get<Setting<std::string> Options::*>(def.field)).value;
    // Flags and lists have no default to print, so {default} in the help of such an option would
    // be replaced by nothing.
    case K::none:
    case K::list:
        break;
    }
    return "";
}

namespace
{

// A word that stands for a negative number rather than for an option.
bool negative_number(const std::string &word)
{
    // Matches words such as "-5", "-.5", "-0x10" and "-x40", so that they are reported as negative
    // values instead of unknown options. An option whose name began with a digit, a point or an x
    // would no longer be recognised where a value is expected.
    return word.size() > 1 && word[0] == '-' &&
           ((word[1] >= '0' && word[1] <= '9') || word[1] == '.' || word[1] == 'x' ||
            word[1] == 'X');
}

// A word that looks like an option (and so cannot be a file name value).
bool option_like(const std::string &word)
{
    // A lone "-" is too short to match, so it can be taken as a value.
    return word.size() > 1 && word[0] == '-' && !negative_number(word);
}

// Returns false like the helpers after it, so a caller can report and give up in one return
// statement.
bool missing(const std::string &arg, const OptionDef &def, Failure *failure)
{
    *failure = {arg, "missing value " + std::string(def.value_name), exit_usage};
    return false;
}

bool negative(const std::string &arg, const std::string &value, Failure *failure)
{
    *failure = {arg, "'" + value + "' must not be negative", exit_usage};
    return false;
}

} // namespace

namespace
{

// An unknown option, with the ones its spelling comes close to.
bool unknown_option(const std::string &arg, Failure *failure)
{
    // Joins the hints into a sentence: one gives "did you mean a?", two "a or b?", three "a, b or
    // c?". Without hints the question is left out and the text just points to --help.
    const std::vector<std::string> hints = option_hints(arg);
    std::string what = "unknown option";
    for (size_t h = 0; h < hints.size(); ++h)
        what += (h == 0 ? "; did you mean " : h + 1 == hints.size() ? " or " : ", ") + hints[h];
    *failure = {arg, what + (hints.empty() ? " (see --help)" : "? (see --help)"), exit_usage};
    return false;
}

// A list option at args[*i]: a count, then that many addresses. Leaves *i
// at the last word taken.
bool take_list(const OptionDef &def, const std::vector<std::string> &args, size_t *i,
               Options *options, Failure *failure)
{
    // A reference into args, so it still names the option in the messages below after *i has moved
    // on.
    const std::string &arg = args[*i];
    uint32_t count = 0;
    // There is certain to be a next word: parse_options has already refused a list option at the
    // end of the line or in front of another option.
    const std::string &count_text = args[++*i];
    if (!parse_unsigned(count_text, 10, &count) || count == 0 || count > 16) {
        *failure = {arg, "'" + count_text + "' is not a count from 1 to 16", exit_usage};
        return false;
    }
    std::vector<uint32_t> values;
    // For "-mpentry 2 0x40000000 0x40001000" the loop takes two addresses and leaves *i at the
    // second, and the loop in parse_options then steps to the word after it.
    for (uint32_t n = 0; n < count; ++n) {
        // Stops in front of the next option, so a list that is too short is reported with the
        // number of addresses found and does not swallow the option. A negative number passes this
        // test and gets its own message below.
        if (*i + 1 >= args.size() || option_like(args[*i + 1])) {
            *failure = {arg, "expected " + count_text + " addresses, got " + std::to_string(n),
                        exit_usage};
            return false;
        }
        uint32_t value = 0;
        const std::string &text = args[++*i];
        if (negative_number(text))
            return negative(arg, text, failure);
        if (!parse_address(text, &value)) {
            *failure = {arg, "'" + text + "' is not an address (hexadecimal with 0x, or decimal)",
                        exit_usage};
            return false;
        }
        values.push_back(value);
    }
    // Stored only once every address has been read, so a faulty list leaves the setting alone. A
    // repeated option replaces the earlier list; it does not add to it.
    auto &list = options->*std::get<Setting<std::vector<uint32_t>> Options::*>(def.field);
    list.value = values;
    list.given = true;
    return true;
}

} // namespace

// Goes through the words once from left to right and stops at the first error, when options may
// already be partly filled and should not be used. For a repeated option with a value the last one
// counts.
bool parse_options(const std::vector<std::string> &args, Options *options, Failure *failure)
{
    // The option whose text value was the last word, when it was one.
    const std::string *took_last_word = nullptr;
    const OptionDef *took_last_def = nullptr;
    bool only_inputs = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        // An empty word and a lone "-" are too short to be options and are kept as inputs, as is
        // everything after "--".
        if (only_inputs || arg.size() < 2 || arg[0] != '-') {
            options->inputs.push_back(arg);
            continue;
        }
        if (arg == "--") {
            only_inputs = true;
            continue;
        }
        const bool long_form = arg.compare(0, 2, "--") == 0;
        const std::string name = arg.substr(long_form ? 2 : 1);
        // The lookup ignores the dashes, so they are checked separately below: "--freq" finds its
        // entry but is refused, with "-freq" as the hint. The short form -h is handled before that
        // check, which would refuse it because help takes two dashes.
        const OptionDef *def = find_option(name);
        // Our own options take two dashes; the form's vocabulary one.
        if (arg == "-h")
            def = find_option("help");
        else if (!def || def->own != long_form)
            return unknown_option(arg, failure);
        if (def->kind == K::none) {
            // A family switch adds its name to the shared list, and repeating it adds the name
            // again; any other flag just becomes true, and no option turns it off.
            if (const auto *list = std::get_if<std::vector<std::string> Options::*>(&def->field))
                (options->**list).push_back(def->name);
            else
                options->*std::get<bool Options::*>(def->field) = true;
            continue;
        }
        if (def->kind == K::choice) {
            // Marked as given before the next word is looked at. That word is consumed only when
            // it is one of the listed ones, so in "-selfcheck app.elf" the file remains an input.
            auto &setting = options->*std::get<Setting<std::string> Options::*>(def->field);
            setting.given = true;
            if (i + 1 < args.size() &&
                std::find(def->words.begin(), def->words.end(), args[i + 1]) != def->words.end())
                setting.value = args[++i];
            continue;
        }
        // Done before the kinds part ways, so that reading args[i + 1] below is within bounds for
        // lists as well as for single values.
        if (i + 1 >= args.size() || option_like(args[i + 1]))
            return missing(arg, *def, failure);
        const std::string &next = args[i + 1];
        if (negative_number(next) && def->kind != K::text)
            return negative(arg, next, failure);
        if (def->kind != K::list) {
            // Remembers a text option whose value ends the command line. In "bootkiln -o app.elf"
            // the file was taken as the output name, and the check after the loop then reports
            // that -o lacks its value, unless an input came earlier or help or the version was
            // asked for.
            if (def->kind == K::text && i + 2 == args.size()) {
                took_last_word = &arg;
                took_last_def = def;
            }
            // Steps over the value while passing it on; arg still refers to the option itself.
            if (!take_value(*def, arg, args[++i], options, failure))
                return false;
            continue;
        }
        // take_list moves i over the count and the addresses itself.
        if (!take_list(*def, args, &i, options, failure))
            return false;
    }
    // "-o x --binary app.elf": the file the user meant as input was taken
    // as a value, so the value is what is missing.
    if (took_last_word && options->inputs.empty() && !options->help && !options->version)
        return missing(*took_last_word, *took_last_def, failure);
    return true;
}

std::string option_help(const OptionDef &def)
{
    std::string help = def.help;
    // Replaces the first {default} only; the 9 is the length of that marker and has to change with
    // it. A help text without the marker is returned as it is.
    const size_t at = help.find("{default}");
    if (at != std::string::npos)
        help.replace(at, 9, default_text(def));
    return help;
}

// Used for the usage line of --help. The manual page has a longer synopsis of its own in page(),
// so a change to the command's form concerns both.
const char *help_synopsis()
{
    return "bootkiln [options] [--] input_files...";
}

// Lines are broken by hand and every paragraph ends with a line break, because help_text prints
// them unchanged with an empty line before each. The manual page takes the same paragraphs.
std::vector<std::string> help_description()
{
    return {
        "Builds a boot PROM image from 32-bit big-endian SPARC ELF executables.\n"
        "Every loadable segment with file contents becomes a section of the image;\n"
        "zero-fill parts are cleared at boot. Control goes to the first file's entry\n"
        "point unless -entry says otherwise. Sections are stored compressed unless\n"
        "-nocomp is given (a section of a few hundred bytes or less, which would not\n"
        "decompress fast enough or get smaller, is stored as it is); every image\n"
        "carries the decompressing loader. Segments linked below RAM (in PROM) need\n"
        "-ecos, which keeps them where they are.\n",
        "Values: numbers in decimal; addresses in hexadecimal with 0x (or with a-f\n"
        "digits), plain digits are decimal; register words in hexadecimal, 0x optional.\n"
        "A value is the next word. A word starting with '-' is never taken as a file\n"
        "name value (write ./-name), and a file name option whose value would be the\n"
        "last word while no input file is given reports its value as missing. \"--\"\n"
        "ends the options: every later word is an input file.\n",
    };
}

namespace
{

std::string selfcheck_help()
{
    // A stream is used because two figures are computed. The arguments 50 and 4 must agree with
    // the "50 MHz and 4 wait states" written out in the text. Adding 0.5 before the conversion to
    // int rounds to the nearest whole number: 99.6 becomes 100 instead of 99.
    std::ostringstream out;
    out << "  With -selfcheck the start-up code, after setting up the devices and\n"
           "  before the loader, computes the CRC-32 of every PROM byte from -rstaddr to\n"
           "  the image's end and compares it with the one the image states. On a\n"
           "  mismatch it prints one line naming the damaged region (also with -nomsg),\n"
           "  \"  image check failed: section .text damaged, stopped\", and stops; with\n"
           "  -selfcheck continue it says \"going on\" and the boot goes on. It costs\n"
           "  about "
        << selfcheck_instructions_per_byte
        << " instructions and one PROM byte read (1 + -romws cycles) per\n"
           "  byte of the image, included in the boot-time estimate: about "
        << int(selfcheck_ms_per_mb(50, 4) + 0.5)
        << " ms per MB\n"
           "  at 50 MHz and 4 wait states.\n";
    return out.str();
}

} // namespace

namespace
{

// The PROM and RAM checks, per family.
std::vector<std::string> memory_checks_help()
{
    // The limits are written out as text, so the 512 kB given as the default PROM size does not
    // follow a change of the -romsize default and has to be edited here too.
    return {"  PROM: the image is placed at -rstaddr in a PROM that starts at address 0 and\n"
            "  holds -romsize kB. On ORVA2, ORVA3 and ERC32, whose memory controller bootkiln\n"
            "  sets up, the default 512 kB applies when -romsize is not given; on AGGA4,\n"
            "  and with -noinit, only a given -romsize counts (on ERC32 with -noinit, at\n"
            "  most the 128 kB the MEC decodes after reset). -romsize 0, or an -rstaddr\n"
            "  at or above 0x20000000, means no known PROM size: nothing is refused then.\n"
            "  Segments that -ecos keeps in PROM must lie inside it too.\n",
            "  RAM: every loaded segment must lie in the RAM the options describe: on ORVA2\n"
            "  and ORVA3, -ramsize kB of SRAM at 0x40000000 (none with -nosram or\n"
            "  -ramcs 0) and, with SRAM, -sdram MB of SDRAM at 0x60000000; without SRAM,\n"
            "  -sdram MB, or else the described DDR (-ddrram times -ddrbanks), at\n"
            "  0x40000000; on AGGA4, -ramsize kB at 0x40000000; on ERC32, -ramsize kB at\n"
            "  0x02000000. The loader's stack and data lie below the stack top and must\n"
            "  lie in that RAM too, below a -stack given as well, and the entry point\n"
            "  must lie in the contents of a loaded segment (or of a PROM segment with\n"
            "  -ecos). An error names the option given, or the default that applied.\n"};
}

// What the start-up code does on ERC32 that it does on no other family.
std::vector<std::string> erc32_help()
{
    // The figures belong together: 16.8 million clocks at 10 MHz take 1.68 s, so changing one
    // means recomputing the other.
    return {"  The start-up code first turns the MEC's watchdog off for good, through its\n"
            "  trap door: it runs from reset, and its first time-out (16.8 million clocks,\n"
            "  1.68 s at 10 MHz) would reset a longer boot over and over. With -watchdog\n"
            "  it keeps running instead, the hand-over restarts it at its longest time-out\n"
            "  and the application must service it; bootkiln then refuses an image whose\n"
            "  boot would not end before the first time-out.\n",
            "  Then, unless -noinit is given, and before anything beyond the first 128 kB\n"
            "  of PROM and 256 kB of RAM is read, the MEC gets its memory configuration:\n"
            "  RAM size (-ramsize, 256 kB times a power of two up to 32768 kB), PROM size\n"
            "  (-romsize, 128 kB times a power of two up to 16384 kB; 0 decodes all 16\n"
            "  MB) and PROM width (-romwidth 8 or 32), and its wait states: PROM read and\n"
            "  write -romws (0 to 15), RAM read -ramrws and write -ramwws (0 to 3, both\n"
            "  -ramws by default). Later its UART scaler follows -baud and -freq. With\n"
            "  -noinit the MEC keeps the reset's decoding, so the image must fit 128 kB of\n"
            "  PROM and the loader's stack 256 kB of RAM (unless -bdinit's bdinit1 sets\n"
            "  the MEC up).\n",
            "  The loader writes the clock, -freq in Hz, into the word at the first\n"
            "  section's RAM address + 0x7e0 after placing every section: an application\n"
            "  must not keep anything of its own in that word.\n"};
}

} // namespace

// The list is read in order by both help_text and the manual page. The entry with an empty title
// continues the topic before it, so its place right after "Report" matters: moved elsewhere, its
// text would join another section of the manual.
std::vector<HelpTopic> help_topics()
{
    return {
        {"Memory checks, before anything is compressed", memory_checks_help()},
        {"Toolchain",
         {"  <prefix>-gcc with its binutils: -ccprefix names the prefix, otherwise the\n"
          "  first of sparc-elf, sparc-rtems, sparc-linux and sparc64-linux-gnu (used\n"
          "  with -m32) found on the search path. The target objects are taken from\n"
          "  ../lib/bootkiln beside the bootkiln program: /usr/lib/bootkiln for\n"
          "  /usr/bin/bootkiln, /usr/local/lib/bootkiln for /usr/local/bin/bootkiln.\n"
          "  --version names the compiler, the linker and the folder this bootkiln\n"
          "  would use.\n"}},
        {"Compression",
         {"  By default sections are stored with the section codec, which the loader\n"
          "  expands at under 20 instructions per byte. -maxcomp stores them\n"
          "  range-coded over LZ77 instead (CALL targets made absolute in code first;\n"
          "  the coder's settings are chosen per section): the stored sections are\n"
          "  typically a sixth smaller, the loader takes seven to ten times as long to\n"
          "  expand them, the image carries a 4 kB decompressor, and its 20 kB of\n"
          "  state lie with the loader's data below the stack top (counted in the RAM\n"
          "  checks). With -mv8 the decompressor uses the V8 multiply instruction\n"
          "  and takes a third less time; not on ERC32, a SPARC V7 without it.\n"}},
        {"Caches",
         {"  ORVA3 and ORVA2 images turn the instruction and data caches on, flushed,\n"
          "  right after the memory controller, so that the loader and the decompressor\n"
          "  run cached; the application starts with both caches flushed and on. With\n"
          "  -nocache they stay off while loading and the application starts with the\n"
          "  cache control register untouched since reset. ERC32 and AGGA4 images leave\n"
          "  the caches alone.\n"}},
        {"ERC32", erc32_help()},
        {"Self-check", {selfcheck_help()}},
        {"Report",
         {"  After a successful run bootkiln prints what it wrote: the PROM use, each\n"
          "  section with its RAM address, size and stored size, the RAM the\n"
          "  application occupies, the entry point, the CRC-32 of the PROM bytes from\n"
          "  -rstaddr to the image's end (which the image holds, and which a PROM\n"
          "  programmer computes over the same bytes), the files' SHA-256 and the boot\n"
          "  time. --info IMAGE prints the same from an image bootkiln wrote (ELF,\n"
          "  --binary or --srec) and verifies every byte; a damaged image gives exit\n"
          "  status 2 and names the region: the start-up code, the section table, a\n"
          "  section, the padding or the boot code's data.\n"}},
        {"", {boot_estimate_assumptions()}},
        {"Outputs",
         {"  -o, --binary, --srec and -dump's dump.s are written beside their places and\n"
          "  replaced together only when all of them are complete; a failed or\n"
          "  interrupted run (SIGINT, SIGTERM) leaves every existing file as it was and\n"
          "  removes its temporary files.\n"}},
    };
}

// The numbers come from the same constants that the failures carry, exit_usage for instance, so
// the help cannot quote a different code. Line breaks inside a meaning are allowed; help_text
// indents what follows them.
const std::vector<ExitStatusHelp> &exit_statuses()
{
    static const std::vector<ExitStatusHelp> statuses = {
        {exit_ok, "success"},
        {exit_usage, "bad command line: unknown option, missing or malformed value, an output\n"
                     "that is not a regular file or names another output's file, a value the\n"
                     "hardware cannot take"},
        {exit_input, "unusable input file, or an image that cannot boot: it does not fit the\n"
                     "PROM or the RAM, its entry point lies outside it, the same file given\n"
                     "twice; with --info, an image that is damaged or not bootkiln's"},
        {exit_build, "toolchain missing or failing"},
        {exit_output, "an output cannot be written (no room on its file system, or in the\n"
                      "temporary folder, included)"},
    };
    return statuses;
}

std::string help_text()
{
    std::ostringstream out;
    out << "Usage: " << help_synopsis() << "\n";
    for (const std::string &paragraph : help_description())
        out << "\n" << paragraph;
    out << "\nOptions:\n";
    for (const OptionDef &def : table()) {
        std::string line = std::string("  ") + (def.own ? "--" : "-") + def.name;
        // Reads the first character, so the value name of a flag has to be an empty string and not
        // a null pointer.
        if (def.value_name[0])
            line += std::string(" ") + def.value_name;
        // The help starts in column 28, which is why continuation lines in the help strings begin
        // with 28 blanks. A longer entry, such as "  -mpentry <ncpu> <entry1> ..." with 30
        // characters, is followed by two blanks instead of being cut.
        if (line.size() < 28)
            line.resize(28, ' ');
        else
            line += "  ";
        out << line << option_help(def) << "\n";
    }
    for (const HelpTopic &topic : help_topics()) {
        out << "\n";
        // A topic without a title gets the empty line but no heading, so on screen it reads as a
        // further paragraph of the one above.
        if (!topic.title.empty())
            out << topic.title << ":\n";
        for (const std::string &paragraph : topic.paragraphs)
            out << paragraph;
    }
    out << "\nExit status:\n";
    for (const ExitStatusHelp &status : exit_statuses()) {
        out << "  " << status.code << "  ";
        // Copies the meaning character by character to indent its later lines by five blanks, the
        // width of two blanks, a one-digit code and two more. A code of two digits would put them
        // out of line.
        for (const char *c = status.meaning; *c; ++c)
            out << (*c == '\n' ? "\n     " : std::string(1, *c));
        out << "\n";
    }
    return out.str();
}

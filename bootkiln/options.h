// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#ifndef BOOTKILN_OPTIONS_H
#define BOOTKILN_OPTIONS_H

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

// A failure of the generator: what went wrong and with what. Printed as
// "bootkiln: error: <culprit>: <what>".
struct Failure {
    std::string culprit;
    std::string what;
    int exit_code = 0;
};

// Exit codes of bootkiln, also listed by --help.
enum ExitCode {
    exit_ok = 0,
    exit_usage = 1,  // unknown option, missing or malformed value
    exit_input = 2,  // an input file cannot be read or is not usable
    exit_build = 3,  // toolchain missing, or compiling or linking failed
    exit_output = 4, // an output file cannot be written
};

// How an option's value is written on the command line.
enum class ValueKind {
    none,    // a switch
    number,  // unsigned decimal
    real,    // decimal with an optional fraction
    address, // hexadecimal with "0x" (or "x"), or plain decimal digits
    word,    // hexadecimal, "0x" optional
    text,    // any text
    list,    // a count n, then n addresses
    choice,  // optionally one of a few words, taken only when the next word is one
};

// A value option: its value, which is the default until the command line
// gives one, and whether it did. Checks that depend on the user's choice
// (which option to blame, what the user asked for) look at `given`.
template <typename T> struct Setting {
    T value{};
    bool given = false;
};

// The parsed command line. Every option has its field here, and every
// default is written here once: --help prints them from a default-built
// record. An option given twice keeps its last value.
struct Options {
    // Our own, written with two dashes.
    bool help = false;
    bool version = false;
    bool info = false;
    bool json = false;
    Setting<std::string> binary;
    Setting<std::string> srec;

    Setting<std::string> output{"prom.out"}; // -o
    bool orva3 = false;
    bool orva2 = false;
    bool erc32 = false;
    bool agga4 = false;
    Setting<uint32_t> freq{50}; // MHz
    Setting<uint32_t> baud{19200};
    Setting<std::string> ccprefix;
    bool msoft_float = false;
    bool mqsvt = false;
    bool mflat = false;
    bool mv8 = false;
    bool quiet = false;        // -q
    bool verbose = false;      // -v
    bool more_verbose = false; // -V
    bool nomsg = false;
    bool nocomp = false;
    bool maxcomp = false;
    bool noinit = false;
    bool nocache = false;
    bool watchdog = false; // ERC32: leave the MEC's watchdog running
    bool ecos = false;
    bool bdinit = false;
    bool dump = false;
    // Check the image's CRC at boot: "stop" or "continue" on a mismatch.
    Setting<std::string> selfcheck{"stop"};
    Setting<uint32_t> entry; // the first file's when not given
    Setting<uint32_t> rstaddr{0};
    Setting<uint32_t> stack; // the top of RAM when not given
    bool mp = false;
    Setting<std::vector<uint32_t>> mpentry;
    Setting<std::vector<uint32_t>> mpstack;
    Setting<std::vector<uint32_t>> mpuart;
    bool nopnp = false;
    Setting<uint32_t> pnp{0xfffff800};
    Setting<uint32_t> uart{0x80000100};
    Setting<uint32_t> gpt{0x80000300};
    Setting<uint32_t> irqmp{0x80000200};
    Setting<uint32_t> memc{0x80000000};
    bool dsutrace = false;
    bool dsubreak = false;
    Setting<uint32_t> dsustart{0x90000000};
    Setting<uint32_t> duart{0x80000700};
    Setting<uint32_t> dsubaud; // left to the debug unit when not given
    bool nosram = false;
    bool edac = false;
    bool rmw = false;
    bool spimeas = false;
    // Register words typed by the user; computed from the memory options
    // when not given.
    Setting<uint32_t> memcfg1;
    Setting<uint32_t> memcfg2;
    Setting<uint32_t> memcfg3;
    Setting<uint32_t> ddrspa_cfg1;
    Setting<uint32_t> ddr2spa_cfg1;
    Setting<uint32_t> ddr2spa_cfg3;
    Setting<uint32_t> iows{7};
    Setting<uint32_t> iowidth{32};
    Setting<uint32_t> romsize{512}; // kB
    Setting<uint32_t> romwidth{8};
    Setting<uint32_t> romws{4};
    Setting<uint32_t> ramsize{2048}; // kB
    Setting<uint32_t> ramcs{1};
    Setting<uint32_t> ramwidth{32};
    Setting<uint32_t> ramws{0};
    Setting<uint32_t> ramrws; // -ramws when not given
    Setting<uint32_t> ramwws; // -ramws when not given
    Setting<uint32_t> sdram{0}; // MB
    Setting<uint32_t> sdrambanks{1};
    Setting<uint32_t> col{9};
    Setting<double> refresh{7.8}; // us
    Setting<uint32_t> trfc{66};   // ns
    Setting<uint32_t> trp{20};    // ns
    Setting<uint32_t> cas{2};
    Setting<uint32_t> ddrram{64}; // MB
    Setting<uint32_t> ddrbanks{1};
    Setting<uint32_t> ddrcol{1024};
    Setting<double> ddrrefresh{7.8}; // us
    Setting<uint32_t> ddrfreq{90};   // MHz

    std::vector<std::string> inputs;
};

// Where an option's value goes in the record.
using OptionField =
    std::variant<bool Options::*, Setting<uint32_t> Options::*, Setting<double> Options::*,
                 Setting<std::string> Options::*, Setting<std::vector<uint32_t>> Options::*>;

struct OptionDef {
    const char *name = ""; // without the leading dash(es)
    ValueKind kind = ValueKind::none;
    OptionField field;
    const char *value_name = ""; // for --help
    // For --help; "{default}" stands for the field's default value.
    const char *help = "";
    uint32_t min = 0; // range of a number
    uint32_t max = UINT32_MAX;
    std::vector<uint32_t> allowed; // when not empty, the only numbers accepted
    std::vector<std::string> words; // a choice's words
    bool own = false;              // ours, written with two dashes
    // The form's clock box shows "Default" at its minimum, 0: both stand
    // for the default.
    bool zero_is_default = false;
};

// Every option bootkiln accepts, in the order --help lists them. Two
// spellings of one option share a field.
const std::vector<OptionDef> &option_table();

// Whether the command line gave the option (by any of its spellings): a
// switch that is on, or a value option given a value. False for a name
// that is no option.
bool option_given(const Options &options, const std::string &name);

// The default of an option as --help prints it ("" for switches and
// options without one).
std::string default_text(const OptionDef &def);

// Parses the arguments after the program name. Options may stand anywhere
// among the input files. On failure returns false with the culprit named.
bool parse_options(const std::vector<std::string> &args, Options *options, Failure *failure);

// The options given that only a build takes (everything but --info,
// --json, -v, -V, -q, --help and --version), with their dashes, in the
// order --help lists them.
std::vector<std::string> build_options_given(const Options &options);

// The options an unknown word on the command line may have meant: with the
// other number of dashes ("--freq" for -freq), without an "=" ("-freq=40"
// for "-freq 40", value included), or the known names nearest by edit
// distance, nearest first. Empty when none is near.
std::vector<std::string> option_hints(const std::string &word);

// Reads an address: "0x" or "x" prefix, or any of a-f, means hexadecimal;
// plain digits are decimal. Fails on an empty text, a stray character or a
// value beyond 32 bits.
bool parse_address(const std::string &text, uint32_t *value);

// Reads a register word: hexadecimal, "0x" optional.
bool parse_word(const std::string &text, uint32_t *value);

// The text of --help: the pieces below, and the option table.
std::string help_text();

// The pieces of --help that the manual page shares. Texts are wrapped for
// a terminal; a reader that fills lines itself folds the line breaks.
const char *help_synopsis(); // after "Usage: "
// Paragraphs before the options.
std::vector<std::string> help_description();
// An option's help with its default filled in.
std::string option_help(const OptionDef &def);
// Titled paragraphs after the options (a topic without a title goes on
// from the one before).
struct HelpTopic {
    std::string title;
    std::vector<std::string> paragraphs;
};
std::vector<HelpTopic> help_topics();
struct ExitStatusHelp {
    int code;
    const char *meaning;
};
const std::vector<ExitStatusHelp> &exit_statuses();

#endif

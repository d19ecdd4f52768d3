#ifndef BOOTKILN_OPTIONS_H
#define BOOTKILN_OPTIONS_H

#include <cstdint>
#include <map>
#include <set>
#include <string>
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
};

struct OptionDef {
    const char *name = ""; // without the leading dash(es)
    ValueKind kind = ValueKind::none;
    const char *value_name = ""; // for --help
    const char *help = "";
    uint32_t min = 0; // range of a number
    uint32_t max = UINT32_MAX;
    std::vector<uint32_t> allowed;  // when not empty, the only numbers accepted
    const char *alias_of = nullptr; // another spelling of this option
    bool own = false;               // ours, written with two dashes
};

// Every option bootkiln accepts, in the order --help lists them.
const std::vector<OptionDef> &option_table();

// The parsed command line. Values are kept by option name (without dashes);
// an option given twice keeps its last value.
struct Options {
    std::set<std::string> switches;
    std::map<std::string, uint32_t> numbers; // number, address and word options
    std::map<std::string, double> reals;
    std::map<std::string, std::string> texts;
    std::map<std::string, std::vector<uint32_t>> lists;
    std::vector<std::string> inputs;
    bool help = false;
    bool version = false;

    bool has(const std::string &name) const;
    uint32_t number(const std::string &name, uint32_t fallback) const;
    std::string text(const std::string &name, const std::string &fallback) const;
};

// Parses the arguments after the program name. Options may stand anywhere
// among the input files. On failure returns false with the culprit named.
bool parse_options(const std::vector<std::string> &args, Options *options, Failure *failure);

// Reads an address: "0x" or "x" prefix, or any of a-f, means hexadecimal;
// plain digits are decimal. Fails on an empty text, a stray character or a
// value beyond 32 bits.
bool parse_address(const std::string &text, uint32_t *value);

// Reads a register word: hexadecimal, "0x" optional.
bool parse_word(const std::string &text, uint32_t *value);

// The text of --help.
std::string help_text();

#endif

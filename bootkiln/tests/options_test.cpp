// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#include "options.h"

#include <gtest/gtest.h>

namespace
{

bool parse(std::vector<std::string> args, Options *options, Failure *failure)
{
    return parse_options(args, options, failure);
}

// One long command line covers flags, single values, a counted list and file names, then checks
// both what was set and what was left alone.
TEST(Options, FrontEndCommandLineIsUnderstood)
{
    // Arguments as kilnpanel sorts them: options first, files after.
    Options o;
    Failure f;
    ASSERT_TRUE(parse({"-baud",    "38400",      "-freq",      "40",       "-memcfg1", "0x000002ff",
                       "-mpentry", "2",          "0x40000000", "40100000", "-nocomp",  "-orva3",
                       "-ramsize", "2048",       "-refresh",   "15.6",     "-stack",   "0x40100000",
                       "-start",   "1073741824", "app.elf",    "-o",       "out.prom", "b.elf"},
                      &o, &f))
        << f.culprit << ": " << f.what;
    EXPECT_EQ(o.baud.value, 38400u);
    EXPECT_EQ(o.freq.value, 40u);
    // The given flag tells a typed value from a default, which the value alone cannot do.
    EXPECT_TRUE(o.memcfg1.given);
    EXPECT_EQ(o.memcfg1.value, 0x2ffu);
    EXPECT_FALSE(o.memcfg2.given);
    // The 2 after -mpentry says how many addresses follow and is not stored itself. The second
    // address has no 0x and no hex letters, so it is read as decimal 40100000, not as 0x40100000.
    EXPECT_EQ(o.mpentry.value, (std::vector<uint32_t>{0x40000000, 40100000}));
    EXPECT_TRUE(o.nocomp);
    EXPECT_TRUE(o.orva3);
    EXPECT_FALSE(o.orva2);
    EXPECT_DOUBLE_EQ(o.refresh.value, 15.6);
    EXPECT_EQ(o.stack.value, 0x40100000u);
    EXPECT_TRUE(o.entry.given);
    // 1073741824 is 0x40000000 written in decimal.
    EXPECT_EQ(o.entry.value, 0x40000000u) << "-start is -entry";
    EXPECT_EQ(o.output.value, "out.prom");
    EXPECT_FALSE(o.romsize.given);
    EXPECT_EQ(o.romsize.value, 512u) << "an option not given keeps its default";
    // Words that belong to no option are kept in command-line order, even when an option stands
    // between them.
    EXPECT_EQ(o.inputs, (std::vector<std::string>{"app.elf", "b.elf"}));
}

TEST(Options, ClockBoxDefaultTextMeansTheDefault)
{
    Options o;
    Failure f;
    for (const char *text : {"Default", "0"}) {
        // The first -freq sets 40 so that the second has something to undo. The later one must
        // win, clear given and bring back the default of 50.
        ASSERT_TRUE(parse({"-freq", "40", "-freq", text}, &o, &f));
        EXPECT_FALSE(o.freq.given) << text;
        EXPECT_EQ(o.freq.value, 50u) << text;
    }
}

TEST(Options, ValueForms)
{
    // Each text goes through both parsers, since the same digits can mean different numbers as an
    // address and as a word.
    struct Case {
        const char *text;
        bool address_ok;
        uint32_t address;
        bool word_ok;
        uint32_t word;
    };
    // A word is hexadecimal with or without a prefix, so "1000" is 0x1000 there but 1000 as an
    // address. Hex letters alone make an address hexadecimal, as "ff00" shows. "4294967295" is the
    // largest decimal address, yet as a word its ten hex digits exceed 32 bits. One more,
    // "4294967296", fails as both.
    const Case cases[] = {
        {"0x40000000", true, 0x40000000, true, 0x40000000},
        {"x1f", true, 0x1f, true, 0x1f},
        {"1000", true, 1000, true, 0x1000}, // addresses: plain digits are decimal
        {"ff00", true, 0xff00, true, 0xff00},
        {"4294967295", true, 0xffffffff, false, 0},
        {"4294967296", false, 0, false, 0},
        {"0x100000000", false, 0, false, 0},
        {"0x", false, 0, false, 0},
        {"", false, 0, false, 0},
        {"-1", false, 0, false, 0},
        {"0x12g", false, 0, false, 0},
        {" 12", false, 0, false, 0},
    };
    for (const Case &c : cases) {
        uint32_t v = 0;
        EXPECT_EQ(parse_address(c.text, &v), c.address_ok) << c.text;
        // The value is compared just for accepted texts, so the test says nothing about what a
        // failed parse leaves in v.
        if (c.address_ok) {
            EXPECT_EQ(v, c.address) << c.text;
        }
        EXPECT_EQ(parse_word(c.text, &v), c.word_ok) << c.text;
        if (c.word_ok) {
            EXPECT_EQ(v, c.word) << c.text;
        }
    }
}

TEST(Options, BadCommandLinesNameTheCulprit)
{
    // The culprit is the option as typed, also when the fault lies in its value. The message is
    // compared whole, so rewording one in the parser means changing its row here.
    struct Case {
        std::vector<std::string> args;
        const char *culprit;
        const char *what;
    };
    // A value that begins with a dash is judged by what follows: "-5" after -freq is a negative
    // number and is refused as such, while "-v" is an option, so the value counts as missing. In a
    // counted list the message gives the number of addresses found before the words ran out or an
    // option began.
    const Case cases[] = {
        {{"-bogus"}, "-bogus", "unknown option (see --help)"},
        {{"-help"}, "-help", "unknown option; did you mean --help? (see --help)"},
        {{"--orva3"}, "--orva3", "unknown option; did you mean -orva3? (see --help)"},
        {{"a.elf", "-o"}, "-o", "missing value <outfile>"},
        {{"-freq", "fast"}, "-freq", "'fast' is not a decimal number"},
        {{"-freq", "2000"}, "-freq", "'2000' is out of range, expected a number from 0 to 1024"},
        {{"-baud", "1000"},
         "-baud",
         "'1000' is not allowed, expected one of 300, 600, 1200, 2400, 4800, 7200, 9600, "
         "14400, 19200, 38400, 57600, 115200"},
        {{"-romwidth", "64"}, "-romwidth", "'64' is out of range, expected one of 8, 16, 32, 39"},
        {{"-stack", "0x4000000g"},
         "-stack",
         "'0x4000000g' is not an address (hexadecimal with 0x, or decimal)"},
        {{"-memcfg2", "0x123456789"}, "-memcfg2", "'0x123456789' is not a 32-bit hexadecimal word"},
        {{"-refresh", "7,8"}, "-refresh", "'7,8' is not a decimal number"},
        {{"-mpstack", "3", "0x40000000", "0x40100000"}, "-mpstack", "expected 3 addresses, got 2"},
        {{"-mpuart", "0"}, "-mpuart", "'0' is not a count from 1 to 16"},
        {{"-mpentry", "2", "0x0", "zz"},
         "-mpentry",
         "'zz' is not an address (hexadecimal with 0x, or decimal)"},
        {{"-ccprefix", "", "a.elf"}, "-ccprefix", "empty value"},
        // A value is missing when the next word is an option, or when a file
        // name option took the last word and no input file is left.
        {{"-o", "-nocomp", "a.elf"}, "-o", "missing value <outfile>"},
        {{"-freq", "-v", "a.elf"}, "-freq", "missing value <MHz>"},
        {{"-o", "x", "--binary", "demo.elf"}, "--binary", "missing value <file>"},
        {{"demo.elf", "--srec"}, "--srec", "missing value <file>"},
        {{"-mpentry", "2", "0x40000000", "-nocomp"}, "-mpentry", "expected 2 addresses, got 1"},
        {{"-freq", "-5"}, "-freq", "'-5' must not be negative"},
        {{"-stack", "-0x40000000"}, "-stack", "'-0x40000000' must not be negative"},
        {{"-refresh", "-7.8"}, "-refresh", "'-7.8' must not be negative"},
        {{"-mpstack", "1", "-64"}, "-mpstack", "'-64' must not be negative"},
        {{"-mpstack", "-1"}, "-mpstack", "'-1' must not be negative"},
    };
    for (const Case &c : cases) {
        // Fresh records for each row keep one row's message from satisfying the next.
        Options o;
        Failure f;
        EXPECT_FALSE(parse(c.args, &o, &f)) << c.culprit;
        EXPECT_EQ(f.culprit, c.culprit);
        EXPECT_EQ(f.what, c.what);
        EXPECT_EQ(f.exit_code, exit_usage);
    }
}

// The hint an unknown option gets, as git and ninja give them: the other
// number of dashes, the "=" form taken apart, or the nearest names.
TEST(Options, UnknownOptionsGetTheNearestAsAHint)
{
    // The hints are an ordered list, and an empty one means that the message carries no
    // suggestion.
    const struct {
        const char *word;
        std::vector<std::string> hints;
    } cases[] = {
        {"--freq", {"-freq"}},
        {"-binary", {"--binary"}},
        {"---json", {"--json"}},
        {"-freq=40", {"-freq 40"}},
        {"--ramsize=4096", {"-ramsize 4096"}},
        {"-nomsg=1", {"-nomsg"}},
        {"-freq=", {"-freq"}},
        {"-ramsz", {"-ramsize"}}, // an abbreviation first among names as near
        {"-nocmp", {"-nocomp"}},  // a letter left out
        {"-sdarm", {"-sdram"}},   // two letters swapped
        {"-romwz", {"-romws"}},   // a letter changed
        {"-mpstacks", {"-mpstack"}},
        {"-x", {}},     // too short to guess
        {"-bogus", {}}, // nothing near
        {"-zzzzzzzzzz", {}},
    };
    // The whole list is compared, so an extra hint or another order fails as well. An option that
    // takes a value keeps it in the hint, as in "-freq 40", while a flag such as -nomsg drops what
    // followed the "=".
    for (const auto &c : cases)
        EXPECT_EQ(option_hints(c.word), c.hints) << c.word;
    Options o;
    Failure f;
    // The same hint must also reach the user through the parser, set into the message for an
    // unknown option.
    EXPECT_FALSE(parse({"-ramsz", "4096", "a.elf"}, &o, &f));
    EXPECT_EQ(f.culprit, "-ramsz");
    EXPECT_EQ(f.what, "unknown option; did you mean -ramsize? (see --help)");
}

TEST(Options, DoubleDashEndsTheOptions)
{
    Options o;
    Failure f;
    // After "--" even words that look like options are input files, so -o takes no value here and
    // --help asks for nothing.
    ASSERT_TRUE(parse({"-nocomp", "--", "-o", "--help", "app.elf"}, &o, &f)) << f.what;
    EXPECT_TRUE(o.nocomp);
    EXPECT_FALSE(o.output.given);
    EXPECT_FALSE(o.help);
    EXPECT_EQ(o.inputs, (std::vector<std::string>{"-o", "--help", "app.elf"}));
    // A file name value taken from the last word is fine when inputs remain.
    Options p;
    // This is the counterpart of the rows that end in a missing file name: -o may take the last
    // word because app.elf remains as input. The value equals the default, so given is what proves
    // that the option was read.
    ASSERT_TRUE(parse({"app.elf", "-o", "prom.out"}, &p, &f)) << f.what;
    EXPECT_EQ(p.output.value, "prom.out");
    EXPECT_TRUE(p.output.given);
}

TEST(Options, HelpListsEveryOptionOfTheTable)
{
    const std::string help = help_text();
    for (const OptionDef &def : option_table()) {
        // The newline and two spaces anchor the match at the start of an entry. The space after
        // the name keeps -mp from being found inside -mpentry.
        const std::string spelled = std::string("\n  ") + (def.own ? "--" : "-") + def.name + " ";
        EXPECT_NE(help.find(spelled), std::string::npos) << def.name;
    }
    // Its sections, in order; none of them may go stale unnoticed.
    size_t at = 0;
    for (const char *heading : {"Usage: bootkiln [options] [--] input_files...\n", "\nValues:",
                                "\nOptions:\n", "\nMemory checks, before anything is compressed:\n",
                                "\nToolchain:\n", "\nOutputs:\n", "\nExit status:\n"}) {
        // Each search starts where the last heading was found, which is what checks their order.
        // If one is missing, the position stays put so that the later headings are still looked
        // for.
        const size_t found = help.find(heading, at);
        EXPECT_NE(found, std::string::npos) << heading;
        at = found == std::string::npos ? at : found;
    }
    // Defaults come from the options record.
    for (const char *line :
         {"  -baud <baudrate>          console baud rate (default 19200)\n",
          "  -freq <MHz>               system clock (default 50)\n",
          "  -pnp <addr>               plug-and-play area (default 0xfffff800)\n",
          "  -refresh <us>             SDRAM refresh period (default 7.8)\n",
          "  -o <outfile>              the ELF image (default prom.out)\n"})
        EXPECT_NE(help.find(line), std::string::npos) << line;
    // A placeholder left in the text would mean that a default was not filled in.
    EXPECT_EQ(help.find("{default}"), std::string::npos);
    for (const char *stale : {"refuses -ecos", "as the reset left them"})
        EXPECT_EQ(help.find(stale), std::string::npos) << stale;
    for (const char *code : {"  0  success", "  1  bad command line", "  2  unusable input",
                             "  3  toolchain", "  4  an output"})
        EXPECT_NE(help.find(code), std::string::npos) << code;
}

TEST(Options, EveryOptionOfTheFormIsKnown)
{
    // The form's option vocabulary, with one sample value each.
    const std::vector<std::vector<std::string>> form = {
        {"-freq", "50"},
        {"-o", "x"},
        {"-orva3"},
        {"-orva2"},
        {"-erc32"},
        {"-msoft-float"},
        {"-mqsvt"},
        {"-mflat"},
        {"-mv8"},
        {"-ccprefix", "sparc-elf"},
        {"-v"},
        {"-V"},
        {"-nosram"},
        {"-edac"},
        {"-rmw"},
        {"-spimeas"},
        {"-memcfg1", "0"},
        {"-memcfg2", "0"},
        {"-memcfg3", "0"},
        {"-ddrspa_cfg1", "0"},
        {"-ddr2spa_cfg1", "0"},
        {"-ddr2spa_cfg3", "0"},
        {"-iows", "7"},
        {"-iowidth", "32"},
        {"-romsize", "512"},
        {"-romwidth", "8"},
        {"-romws", "4"},
        {"-ramsize", "2048"},
        {"-ramcs", "1"},
        {"-ramwidth", "39"},
        {"-ramws", "1"},
        {"-ramrws", "1"},
        {"-ramwws", "2"},
        {"-sdram", "512"},
        {"-sdrambanks", "1"},
        {"-col", "10"},
        {"-refresh", "7.8"},
        {"-trfc", "66"},
        {"-trp", "20"},
        {"-cas", "3"},
        {"-ddrram", "64"},
        {"-ddrbanks", "1"},
        {"-ddrcol", "1024"},
        {"-ddrrefresh", "7.8"},
        {"-ddrfreq", "90"},
        {"-nomsg"},
        {"-nocomp"},
        {"-maxcomp"},
        {"-noinit"},
        {"-ecos"},
        {"-bdinit"},
        {"-dump"},
        {"-mp"},
        {"-entry", "0"},
        {"-rstaddr", "0"},
        {"-stack", "0"},
        {"-nopnp"},
        {"-pnp", "0"},
        {"-gpt", "0"},
        {"-irqmp", "0"},
        {"-memc", "0"},
        {"-dsutrace"},
        {"-dsubreak"},
        {"-dsustart", "0"},
        {"-uart", "0"},
        {"-baud", "115200"},
        {"-duart", "0"},
        {"-dsubaud", "300"},
        {"-mpentry", "1", "0"},
        {"-mpstack", "1", "0"},
        {"-mpuart", "1", "0"},
    };
    // The row is copied, not referenced, because the input file is appended to it.
    for (auto args : form) {
        args.push_back("a.elf");
        Options o;
        Failure f;
        EXPECT_TRUE(parse(args, &o, &f)) << args[0] << ": " << f.what;
        // This catches an option that is known but takes the wrong number of words. If -iows were
        // treated as a flag, its "7" would end up among the inputs beside a.elf.
        EXPECT_EQ(o.inputs, std::vector<std::string>{"a.elf"}) << args[0] << " left a value behind";
    }
}

} // namespace

// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#include "kilnsim_options.h"

namespace kilnsim
{

namespace
{

// The words of `text` in lines of at most 78 columns, each after `indent`.
std::string wrapped(const std::string &text, const std::string &indent)
{
    // Greedy fill: words gather in line until the next one would not fit, then line moves to out.
    // Only spaces split words, so a newline inside text would count as part of a word.
    std::string out, line;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find(' ', at);
        // The last word has no space after it. Ending it at text.size() puts at one past the end
        // below, which stops the loop.
        if (end == std::string::npos)
            end = text.size();
        const std::string word = text.substr(at, end - at);
        // The 1 is the space before the word. With the six-space indent of the option texts, 72
        // columns are left. The test for an empty line lets a word longer than that stand alone
        // and overrun, instead of sending out a blank line first.
        if (!line.empty() && indent.size() + line.size() + 1 + word.size() > 78) {
            out += indent + line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        at = end + 1;
    }
    // The last line is still pending here, since the loop only sends out full ones. An empty text
    // therefore gives the indent and a newline.
    return out + indent + line + "\n";
}

} // namespace

const std::vector<Option> &options()
{
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    // The order here is the order in both the help text and the manual page. A switch needs "" as
    // its argument, not a null pointer, because help_text() dereferences it.
    static const std::vector<Option> table = {
        {"--board", "<family>",
         "The board to boot on: orva3, orva2, erc32 or agga4 (default: the image's target)."},
        {"--cpus", "<n>",
         "Processors on the board, 1 to 16 (default 1); all but processor 0 wait until the "
         "image starts them. ORVA3 only."},
        {"--baud", "<n>", "The terminal's rate (default: the image's -baud, else 19200)."},
        {"--freq", "<MHz>", "The system clock (default: the image's -freq, else 50)."},
        {"--until", "entry|cycles <n>|halt",
         "Where the run ends: at the application's entry (entry, the default), after <n> "
         "clock cycles, or when processor 0 halts (a branch to itself, or error mode)."},
        {"--max-insns", "<n>",
         "Give up after <n> instructions of processor 0 (default 2000000000)."},
        {"--help", "", "Show the options and exit."},
        {"--version", "", "Show the version and exit."},
    };
    return table;
}

const std::vector<ExitStatus> &exit_statuses()
{
    // The codes come from the Exit enumeration, so the printed numbers follow it, but a new
    // enumerator needs its own row here to be documented.
    static const std::vector<ExitStatus> table = {
        {exit_clean, "The run reached where --until asked, cleanly: no garbled or lost console "
                     "output, no stray access."},
        {exit_usage, "Bad arguments, or a file that is no bootkiln image."},
        {exit_error_mode, "Processor 0 entered error mode (a trap while traps were disabled)."},
        {exit_limit, "--max-insns instructions ran before the run got there."},
        {exit_unclean, "The run got there, but the console sent bytes at another rate than "
                       "the terminal's or while its transmitter was off, or an access found "
                       "nothing on the bus."},
        {exit_halted_early, "Processor 0 halted before the application's entry (--until entry)."},
    };
    return table;
}

const char *synopsis()
{
    // Written by hand, not derived from options(): an option added to or renamed in the table must
    // be changed here too. The program's name is left out because each caller puts its own in
    // front.
    return "[--board orva3|orva2|erc32|agga4] [--cpus <n>] [--baud <n>] [--freq <MHz>] "
           "[--until entry|cycles <n>|halt] [--max-insns <n>] <image>";
}

const std::vector<std::string> &description()
{
    // One string per paragraph without line breaks, as help_text() wraps them itself and the
    // manual page takes them as they are.
    static const std::vector<std::string> text = {
        "kilnsim boots a PROM image that bootkiln made (the ELF image, or the file of --binary "
        "or --srec) on a simulated board from reset, and prints what the board's console sends "
        "as it comes. The board's family, clock, console rate, RAM and PROM timing are the "
        "ones the image's descriptor records, unless an option gives them.",
        "The terminal listens at the --baud rate: a byte that a console UART sends at a rate "
        "more than 3 per cent away from it is not printed but counted as garbled, with the "
        "rate it was sent at, as a terminal at the wrong speed would show rubbish.",
        "At the end kilnsim prints one summary on standard error: where the run stopped, the "
        "instructions and clock cycles of processor 0 and the time they take at the clock, "
        "the console's time on the line apart, the first trap and the first access that "
        "found nothing on the bus with their addresses, any garbled console output, and "
        "where each further processor entered RAM.",
    };
    return text;
}

std::string help_text()
{
    // The usage line does not go through wrapped(), so it stays one line, longer than 78 columns.
    std::string out = std::string("Usage: kilnsim ") + synopsis() + "\n\n";
    // wrapped() already ends with a newline, so the extra one leaves a blank line after each
    // paragraph.
    for (const std::string &paragraph : description())
        out += wrapped(paragraph, "") + "\n";
    out += "Options:\n";
    for (const Option &o : options()) {
        std::string head = std::string("  ") + o.name;
        // Skipping an empty argument keeps a trailing space off switches such as --help.
        if (*o.argument)
            head += std::string(" ") + o.argument;
        out += head + "\n" + wrapped(o.help, "      ");
    }
    out += "\nExit status:\n";
    for (const ExitStatus &s : exit_statuses())
        out += "  " + std::to_string(s.code) + "\n" + wrapped(s.meaning, "      ");
    return out;
}

} // namespace kilnsim

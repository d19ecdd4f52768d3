// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#include "commandline.h"

#include <algorithm>
#include <sstream>

namespace
{

// Reads kilnpanel's own command-line options and produces its help, version and shell-quoted texts
// without using Qt. The option and exit status tables feed both the help text and the accessors,
// so a changed row shows in both places. The parser does not read the option table: it compares
// names itself, so a new option needs a row here and a branch there. Arguments it does not
// recognise are passed on for Qt in their original order.
const std::vector<PanelOption> options = {
    {"--help", "", "show this help and exit"},
    {"--version", "", "show the version and exit"},
    {"--print-command", "<file>",
     "print the bootkiln command that Run would execute for <file>, a settings file saved by "
     "the window, on one line and quoted for a POSIX shell: the same options, checks and "
     "bootkiln program"},
    {"--run", "<file>",
     "run that command without a window: bootkiln's output goes to standard output and "
     "standard error, and kilnpanel exits with bootkiln's status"},
};

const std::vector<PanelExitStatus> exit_statuses = {
    {"0", "success"},
    {"1", "bad command line, or Run would refuse the form (no input files, multiprocessor "
          "lists of different lengths, an output format checked without a file name)"},
    {"2", "the settings file cannot be read or is not a settings file"},
    {"3", "bootkiln cannot be found or started, or it crashed"},
    {"other", "with --run, bootkiln's own exit status (see bootkiln --help)"},
};

constexpr size_t help_column = 26;
constexpr size_t line_width = 79;

// Words of text wrapped into lines that start at `column` (the first line
// continues whatever `out` already holds up to there).
void wrap(std::ostringstream &out, const std::string &text, size_t column)
{
    // Reading word by word collapses runs of blanks in the text, and an empty text gives just the
    // line break at the end.
    std::istringstream words(text);
    std::string word;
    size_t at = column;
    bool first = true;
    while (words >> word) {
        // The 1 is the blank before the word: at column 70 a word of 8 letters ends at 79 and
        // stays, one of 9 moves down. The first word of a line is never moved, so a word wider
        // than the line runs over instead of leaving an empty line.
        if (!first && at + 1 + word.size() > line_width) {
            out << "\n" << std::string(column, ' ');
            at = column;
            first = true;
        }
        if (!first) {
            out << ' ';
            ++at;
        }
        out << word;
        at += word.size();
        first = false;
    }
    out << "\n";
}

// On a match sets *mode and returns true; otherwise *mode keeps the caller's value.
bool takes_file(const std::string &arg, PanelCommand::Mode *mode)
{
    if (arg == "--print-command") {
        *mode = PanelCommand::print_command;
        return true;
    }
    if (arg == "--run") {
        *mode = PanelCommand::run;
        return true;
    }
    return false;
}

} // namespace

const std::vector<PanelOption> &panel_options()
{
    return options;
}

bool parse_panel_command(int argc, char *argv[], PanelCommand *command, std::string *error)
{
    *command = PanelCommand();
    // argc may be 0, and the list for Qt still needs a program name in front.
    command->qt_arguments.push_back(argc > 0 ? argv[0] : "kilnpanel");
    bool help = false;
    bool version = false;
    const char *mode_option = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        PanelCommand::Mode mode = PanelCommand::window;
        if (arg == "--help" || arg == "-h") {
            help = true;
        } else if (arg == "--version") {
            version = true;
        } else if (takes_file(arg, &mode)) {
            // Any earlier file option blocks this one, so the same option given twice is refused
            // as well.
            if (mode_option) {
                *error = arg + ": not with " + mode_option + " (one settings file at a time)";
                return false;
            }
            // The bound is tested first because argv[argc] is a null pointer. An empty name counts
            // as missing, but a name with a leading dash is taken: "--run --help" names a file
            // called "--help".
            if (i + 1 >= argc || argv[i + 1][0] == '\0') {
                *error = arg + ": missing settings file name";
                return false;
            }
            mode_option = argv[i];
            command->mode = mode;
            // Stepping over the file name here keeps it from being read as an option or handed to
            // Qt.
            command->file = argv[++i];
        } else {
            command->qt_arguments.push_back(arg);
        }
    }
    // Applied after the loop, so the order of the options does not matter and an error in a file
    // option is still reported. A file already read stays in command->file.
    if (help)
        command->mode = PanelCommand::help;
    else if (version)
        command->mode = PanelCommand::version;
    return true;
}

std::vector<std::string> panel_description()
{
    return {"Desktop front end of bootkiln: set the boot PROM options in the form and run the "
            "image generator. The form of the last session is kept in `~/.bootkiln`; Save and "
            "Open write and read settings files (`.bootkiln`) of the same form."};
}

std::vector<std::string> panel_without_window()
{
    return {"--print-command and --run need no display and neither read nor write "
            "`~/.bootkiln`. Names in the settings file that are not absolute (input files, -o, "
            "--binary, --srec) are taken in the working folder, as Run takes them. The bootkiln "
            "run is the one installed beside kilnpanel, otherwise the first on the search path."};
}

std::vector<std::string> panel_qt_options()
{
    return {"Qt's own options, such as -platform, -style and -reverse, are accepted when the "
            "window starts."};
}

const std::vector<PanelExitStatus> &panel_exit_statuses()
{
    return exit_statuses;
}

std::string panel_help_text()
{
    // The help shows `code` marks as the plain text they hold.
    const auto paragraphs = [](std::ostringstream &out, const std::vector<std::string> &texts) {
        // Taken by value because the marks are erased from it and the source text must stay whole.
        for (std::string text : texts) {
            text.erase(std::remove(text.begin(), text.end(), '`'), text.end());
            out << "\n";
            wrap(out, text, 0);
        }
    };
    std::ostringstream out;
    out << "Usage: kilnpanel [Qt options]\n"
           "       kilnpanel --print-command <file>\n"
           "       kilnpanel --run <file>\n";
    paragraphs(out, panel_description());
    out << "\nOptions:\n";
    for (const PanelOption &option : options) {
        std::string head = std::string("  ") + option.name;
        if (option.argument[0])
            head += std::string(" ") + option.argument;
        head.resize(std::max(head.size() + 2, help_column), ' ');
        // A head of 25 characters or more would push the help out of its column, so it gets a line
        // of its own without the padding, and the help starts below it.
        if (head.size() > help_column) {
            out << head.substr(0, head.find_last_not_of(' ') + 1) << "\n";
            head = std::string(help_column, ' ');
        }
        out << head;
        wrap(out, option.help, help_column);
    }
    paragraphs(out, panel_without_window());
    paragraphs(out, panel_qt_options());
    out << "\nExit status:\n";
    for (const PanelExitStatus &status : exit_statuses) {
        std::string head = std::string("  ") + status.code;
        // The widest code, "  other", has 7 characters, which with two blanks makes 9 and lines up
        // the meanings.
        head.resize(std::max(head.size() + 2, size_t(9)), ' ');
        out << head;
        wrap(out, status.meaning, head.size());
    }
    return out.str();
}

std::string panel_version_text(const std::string &version, const std::string &build_version)
{
    return "kilnpanel " + version + "\nbuild: " + build_version + "\n";
}

std::string shell_word(const std::string &word)
{
    static const char plain[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                "0123456789_@%+=:,./-";
    // An empty word has to be quoted, or the shell would drop the argument altogether.
    if (!word.empty() && word.find_first_not_of(plain) == std::string::npos)
        return word;
    // Nothing is special inside single quotes except the quote itself, which closes the string,
    // adds an escaped quote and opens it again: it's becomes 'it'\''s'.
    std::string quoted = "'";
    for (char c : word) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

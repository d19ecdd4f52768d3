// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#ifndef APP_COMMANDLINE_H
#define APP_COMMANDLINE_H

#include <string>
#include <vector>

// kilnpanel's own options: the one table behind --help and kilnpanel(1).
// Everything else on the command line is Qt's (-platform, -style, ...).
struct PanelOption {
    const char *name;     // with its dashes
    const char *argument; // "" when the option takes none
    const char *help;     // one paragraph, no line breaks
};

const std::vector<PanelOption> &panel_options();

// The texts --help shows around the options, each a list of paragraphs
// (no line breaks, `code` marks as the manual page writer reads them),
// shared with kilnpanel(1).
std::vector<std::string> panel_description();
// --print-command and --run: what they read, what they leave alone.
std::vector<std::string> panel_without_window();
// Qt's own options.
std::vector<std::string> panel_qt_options();

struct PanelExitStatus {
    const char *code; // "0", or words for a range
    const char *meaning;
};
const std::vector<PanelExitStatus> &panel_exit_statuses();

// What the command line asks for. The window is the default; the others
// answer before any display is opened.
struct PanelCommand {
    enum Mode { window, help, version, print_command, run };
    Mode mode = window;
    // The settings file of --print-command and --run.
    std::string file;
    // The arguments left for Qt, the program name first (window mode).
    std::vector<std::string> qt_arguments;
};

// Reads kilnpanel's own options from argv. On a missing file name or two
// modes at once, returns false with "<option>: <what is wrong>" in *error.
// --help wins over everything else, then --version.
bool parse_panel_command(int argc, char *argv[], PanelCommand *command, std::string *error);

// The text of --help: usage, the options with their help wrapped at 79
// columns, and the exit statuses.
std::string panel_help_text();

// The lines of --version, as bootkiln writes them: the project's version,
// and the build's own (git describe of the tree it was built from, or the
// plain version).
std::string panel_version_text(const std::string &version, const std::string &build_version);

// Exit statuses of kilnpanel besides bootkiln's own, which --run passes on.
enum PanelExit {
    panel_ok = 0,
    panel_usage = 1,     // bad command line, or a form that Run refuses
    panel_settings = 2,  // the settings file cannot be read or is refused
    panel_generator = 3, // bootkiln not found, not started, or crashed
};

// The word as a POSIX shell reads it back: unchanged when it holds only
// characters no shell treats specially, otherwise in single quotes (a quote
// inside written as '\'').
std::string shell_word(const std::string &word);

#endif

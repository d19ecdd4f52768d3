// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
// kilnsim's options, exit statuses and texts: one table that makes both its
// --help and its manual page.
#ifndef BOOTSIM_KILNSIM_OPTIONS_H
#define BOOTSIM_KILNSIM_OPTIONS_H

#include <string>
#include <vector>

namespace kilnsim
{

struct Option {
    const char *name;     // "--board"
    const char *argument; // "<family>", "" for a switch
    const char *help;
};

struct ExitStatus {
    int code;
    const char *meaning;
};

enum Exit : int {
    exit_clean = 0,
    exit_usage = 1,
    exit_error_mode = 2,
    exit_limit = 3,
    exit_unclean = 4,
    exit_halted_early = 5,
};

const std::vector<Option> &options();
const std::vector<ExitStatus> &exit_statuses();
// The synopsis line without the program's name.
const char *synopsis();
// Paragraphs of the description, wrapped for a terminal.
const std::vector<std::string> &description();
// The --help text.
std::string help_text();

} // namespace kilnsim

#endif

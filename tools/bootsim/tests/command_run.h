// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
// Runs a shell command line and keeps what it printed, for the tests that
// drive the bootsim and bootkiln programs.
#ifndef BOOTSIM_COMMAND_RUN_H
#define BOOTSIM_COMMAND_RUN_H

#include <cstdio>
#include <string>
#include <sys/wait.h>

struct Outcome {
    int status;         // exit status, -1 when the command did not exit normally
    std::string output; // standard output and standard error together
};

inline Outcome run_command(const std::string &command)
{
    Outcome o{-1, {}};
    FILE *pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return o;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        o.output.append(buffer, n);
    const int raw = pclose(pipe);
    o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return o;
}

#endif

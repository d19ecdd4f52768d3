// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#ifndef BOOTKILN_TESTS_BOOTKILNRUN_H
#define BOOTKILN_TESTS_BOOTKILNRUN_H

// Runs the real bootkiln (BOOTKILN_PROGRAM) in a scratch folder and keeps
// what it printed, for the tests that drive it as a user would.

#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

struct Result {
    int status = -1; // the exit code, -1 when bootkiln did not exit normally
    std::string out;
    std::string err;
};

inline std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void spill(const std::string &path, const std::string &text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// bootkiln with these arguments, its working folder dir; its output goes
// through files in dir so that a large report cannot block it.
inline Result run_bootkiln(const std::string &dir, std::vector<std::string> args)
{
    args.insert(args.begin(), BOOTKILN_PROGRAM);
    const std::string out = dir + "/.stdout", err = dir + "/.stderr";
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0)
            _exit(126);
        dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
        dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    Result r;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = slurp(out);
    r.err = slurp(err);
    return r;
}

#endif

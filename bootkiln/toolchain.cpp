#include "toolchain.h"

#include "options.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

const char *const known_prefixes[] = {"sparc-elf", "sparc-rtems", "sparc-linux",
                                      "sparc64-linux-gnu"};

bool executable(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// True when `program` is found as the shell would find it.
bool on_path(const std::string &program)
{
    if (program.find('/') != std::string::npos)
        return executable(program);
    const char *path = std::getenv("PATH");
    if (!path)
        return false;
    std::string rest = path;
    size_t start = 0;
    while (start <= rest.size()) {
        size_t end = rest.find(':', start);
        if (end == std::string::npos)
            end = rest.size();
        std::string dir = rest.substr(start, end - start);
        if (dir.empty())
            dir = ".";
        if (executable(dir + "/" + program))
            return true;
        start = end + 1;
    }
    return false;
}

std::string base_name(const std::string &path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

bool Toolchain::run(const std::vector<std::string> &argv, Failure *failure) const
{
    if (verbose) {
        std::string line;
        for (const std::string &a : argv)
            line += (line.empty() ? "" : " ") + a;
        std::printf("bootkiln: %s\n", line.c_str());
    }
    std::fflush(stdout);
    std::fflush(stderr);
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    // posix_spawn: no copy of this process's memory, which holds the
    // application's bytes, for every tool run.
    pid_t pid = 0;
    const int error = posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ);
    if (error != 0) {
        *failure = {argv[0], std::string("cannot start: ") + std::strerror(error), exit_build};
        return false;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            *failure = {argv[0], std::string("lost: ") + std::strerror(errno), exit_build};
            return false;
        }
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return true;
    if (WIFEXITED(status))
        *failure = {argv[0], "failed with exit status " + std::to_string(WEXITSTATUS(status)),
                    exit_build};
    else
        *failure = {argv[0], "killed by signal " + std::to_string(WTERMSIG(status)), exit_build};
    return false;
}

bool find_toolchain(const std::string &prefix, Toolchain *toolchain, Failure *failure)
{
    std::string chosen = prefix;
    if (chosen.empty()) {
        for (const char *p : known_prefixes) {
            if (on_path(std::string(p) + "-gcc")) {
                chosen = p;
                break;
            }
        }
        if (chosen.empty()) {
            *failure = {"bootkiln",
                        "no SPARC compiler found (looked for sparc-elf-gcc, "
                        "sparc-rtems-gcc, sparc-linux-gcc and sparc64-linux-gnu-gcc "
                        "on the search path); name one with -ccprefix",
                        exit_build};
            return false;
        }
    } else if (!on_path(chosen + "-gcc")) {
        *failure = {"-ccprefix", chosen + "-gcc not found", exit_build};
        return false;
    }
    toolchain->prefix = chosen;
    toolchain->target_flags.clear();
    toolchain->link_flags.clear();
    const std::string name = base_name(chosen);
    if (name.compare(0, 7, "sparc64") == 0)
        toolchain->target_flags.push_back("-m32");
    if (name.find("linux") != std::string::npos)
        toolchain->link_flags.push_back("-no-pie");
    return true;
}

std::string program_folder()
{
    char buf[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return ".";
    buf[n] = '\0';
    std::string path = buf;
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#include "toolchain.h"

#include "options.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <locale.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

// The order is the order of preference: find_toolchain takes the first one whose gcc is on the
// search path. Its error message spells out the same names and has to be kept in step.
const char *const known_prefixes[] = {"sparc-elf", "sparc-rtems", "sparc-linux",
                                      "sparc64-linux-gnu"};

// The regular-file test matters because a directory with search permission also passes access with
// X_OK.
bool executable(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

bool on_path(const std::string &program)
{
    return !find_on_path(program).empty();
}

// Shared between the signal handler and the code it interrupts. Once received is set nothing here
// clears it, so each later Toolchain::run fails at once.
volatile sig_atomic_t guarded = 0;
volatile sig_atomic_t received = 0;
volatile pid_t running_child = 0;

// Outside a guard the default action is restored and the signal raised again, so the process ends
// as if there were no handler. Inside one the signal is only noted and the running tool told to
// stop; Toolchain::run then returns a failure and its caller can tidy up.
void on_interrupt(int sig)
{
    if (!guarded) {
        std::signal(sig, SIG_DFL);
        std::raise(sig);
        return;
    }
    received = sig;
    const pid_t child = running_child;
    // A process id of 0 would make kill signal the whole process group.
    if (child > 0)
        kill(child, SIGTERM);
}

Failure interrupted_failure()
{
    return {"", std::string("interrupted by ") + (received == SIGINT ? "SIGINT" : "SIGTERM"),
            exit_build};
}

std::string base_name(const std::string &path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

namespace
{

// Copies what a tool writes to `fd` to standard error as it comes, until
// the tool closes it; returns the last few kilobytes of it, and closes fd.
std::string pass_through(int fd)
{
    constexpr size_t kept = 16384;
    std::string said;
    char buf[4096];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        // A write may take only part of the buffer. If standard error fails, the rest of this
        // piece is dropped but reading goes on, since a tool would otherwise block on a full pipe.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = write(STDERR_FILENO, buf + done, size_t(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                break;
            done += w;
        }
        said.append(buf, size_t(n));
        // Trimming waits until twice the kept size is exceeded, so the text is not shifted on
        // every read: at 33000 bytes it is cut to the last 16384.
        if (said.size() > 2 * kept)
            said.erase(0, said.size() - kept);
    }
    close(fd);
    return said;
}

// A tool's words for a full disk: the C library's, in English or in the
// language the tools were started with.
bool says_disk_full(const std::string &said)
{
    if (said.find("No space left on device") != std::string::npos)
        return true;
    // Takes the message language from the environment, as the tools do, without changing this
    // process's own locale.
    const locale_t user = newlocale(LC_MESSAGES_MASK, "", static_cast<locale_t>(0));
    if (!user)
        return false;
    const bool found = said.find(strerror_l(ENOSPC, user)) != std::string::npos;
    freelocale(user);
    return found;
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
    // The tool writes straight to the same descriptors, so buffered text has to go out first to
    // appear ahead of the tool's.
    std::fflush(stdout);
    std::fflush(stderr);
    // Catches a signal that arrived while no tool was running, so that no further one is started.
    if (received) {
        *failure = interrupted_failure();
        return false;
    }
    std::vector<char *> args;
    // The pointers refer to the strings in argv, which must stay unchanged until the tool has been
    // started.
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    // The tool's standard error passes through a pipe, so that a tool that
    // ran out of disk (and may have removed its output again) is known by
    // what it said.
    int err_pipe[2] = {-1, -1};
    // Close-on-exec keeps both pipe ends out of the tool, which holds only the copy made as its
    // standard error. If no pipe can be had, the tool writes to our standard error directly and a
    // full disk is not recognised.
    const bool capture = pipe2(err_pipe, O_CLOEXEC) == 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (capture)
        posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);
    // posix_spawn: no copy of this process's memory, which holds the
    // application's bytes, for every tool run.
    pid_t pid = 0;
    const int error = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // While this process held the writing end open, pass_through would never see the end of the
    // tool's output.
    if (capture)
        close(err_pipe[1]);
    if (error != 0) {
        if (capture)
            close(err_pipe[0]);
        *failure = {argv[0], std::string("cannot start: ") + std::strerror(error), exit_build};
        return false;
    }
    running_child = pid;
    // A signal that came between the start and the line above found no
    // child to stop. (Handlers do not pass to the tool: exec resets them.)
    if (received)
        kill(pid, SIGTERM);
    // Reading comes before waiting: a tool with much to say would fill the pipe and never exit.
    const std::string said = capture ? pass_through(err_pipe[0]) : std::string();
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            running_child = 0;
            *failure = {argv[0], std::string("lost: ") + std::strerror(errno), exit_build};
            return false;
        }
    }
    // Once the child has been waited for, its id may go to another process, so the handler must no
    // longer find it here.
    running_child = 0;
    // Checked before the exit status, so a tool stopped by the passed-on SIGTERM is reported as an
    // interruption and not as a failure of the tool.
    if (received) {
        *failure = interrupted_failure();
        return false;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return true;
    // Looked at only after a failure, so a successful tool that happens to print these words still
    // counts as successful.
    if (says_disk_full(said))
        *failure = {argv[0], "no space left on the file system of its output", exit_output};
    else if (WIFEXITED(status))
        *failure = {argv[0], "failed with exit status " + std::to_string(WEXITSTATUS(status)),
                    exit_build};
    else
        *failure = {argv[0], "killed by signal " + std::to_string(WTERMSIG(status)), exit_build};
    return false;
}

// Gives an empty string for any failure: no pipe, no start, or an exit status other than 0.
// Callers cannot tell these from a tool that printed an empty line.
std::string Toolchain::first_line(const std::vector<std::string> &argv) const
{
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0)
        return "";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copy to standard output must be made before the pipe's own descriptors are closed in the
    // child.
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
    posix_spawn_file_actions_addclose(&actions, pipe_ends[1]);
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int error = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_ends[1]);
    std::string output;
    // Read to the end, so that a tool that says more never blocks on a
    // full pipe.
    while (error == 0) {
        char buf[4096];
        const ssize_t n = read(pipe_ends[0], buf, sizeof buf);
        if (n > 0)
            output.append(buf, size_t(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    close(pipe_ends[0]);
    if (error != 0)
        return "";
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return "";
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "";
    // Without a newline, find gives npos and substr returns the whole output.
    return output.substr(0, output.find('\n'));
}

std::string Toolchain::compiler_path() const
{
    return find_on_path(tool("gcc"));
}

std::string Toolchain::compiler_version() const
{
    return first_line({tool("gcc"), "--version"});
}

std::string Toolchain::linker_path() const
{
    std::vector<std::string> argv = {tool("gcc")};
    // The compiler may name a different linker depending on these flags, so it is asked with the
    // ones it will be used with.
    argv.insert(argv.end(), target_flags.begin(), target_flags.end());
    argv.push_back("-print-prog-name=ld");
    const std::string name = first_line(argv);
    // A compiler that does not know its linker's place names it bare; it
    // then runs the prefixed one from the search path.
    const std::string ld = find_on_path(name.find('/') == std::string::npos ? tool("ld") : name);
    char resolved[PATH_MAX];
    // Symbolic links are followed to the real file. If that fails, the path as found is returned,
    // and an empty result stays empty.
    return !ld.empty() && realpath(ld.c_str(), resolved) ? resolved : ld;
}

std::string Toolchain::linker_version() const
{
    const std::string ld = linker_path();
    return ld.empty() ? "" : first_line({ld, "--version"});
}

bool find_toolchain(const std::string &prefix, Toolchain *toolchain, Failure *failure)
{
    // The toolchain is written only once a compiler has been found, so a failure leaves the
    // caller's object as it was.
    std::string chosen = prefix;
    if (chosen.empty()) {
        for (const char *p : known_prefixes) {
            if (on_path(std::string(p) + "-gcc")) {
                chosen = p;
                break;
            }
        }
        if (chosen.empty()) {
            *failure = {"",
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
    // Only the last part of the path is examined, since a folder called sparc64 or linux says
    // nothing about the compiler. For sparc64-linux-gnu the result is -m32, -mcpu=v8 and -no-pie.
    const std::string name = base_name(chosen);
    toolchain->v8_flag = "-mv8";
    if (name.compare(0, 7, "sparc64") == 0) {
        toolchain->target_flags.push_back("-m32");
        toolchain->v8_flag = "-mcpu=v8";
    }
    // Linux compilers are often set up to link position-independent executables by default; this
    // turns that off.
    if (name.find("linux") != std::string::npos)
        toolchain->link_flags.push_back("-no-pie");
    return true;
}

std::string find_on_path(const std::string &program)
{
    // A name with a slash is a path already and is not searched for.
    if (program.find('/') != std::string::npos)
        return executable(program) ? program : "";
    const char *path = std::getenv("PATH");
    if (!path)
        return "";
    const std::string rest = path;
    size_t start = 0;
    // The comparison includes the end so that an empty last entry counts: for "/bin:" the second
    // round starts at 5, the length, and yields an empty folder, which means the current one.
    while (start <= rest.size()) {
        size_t end = rest.find(':', start);
        if (end == std::string::npos)
            end = rest.size();
        std::string dir = rest.substr(start, end - start);
        if (dir.empty())
            dir = ".";
        if (executable(dir + "/" + program))
            return dir + "/" + program;
        start = end + 1;
    }
    return "";
}

std::string program_folder()
{
    char buf[PATH_MAX];
    // readlink adds no terminating zero, so one byte is held back for it.
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return ".";
    buf[n] = '\0';
    std::string path = buf;
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

void install_interrupt_cleanup()
{
    // With no SA_RESTART flag, a blocked read or waitpid returns EINTR on a signal, which is why
    // the loops above retry.
    struct sigaction action = {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

void raise_pending_interrupt()
{
    const int sig = received;
    if (!sig)
        return;
    // Death by a signal skips the usual flushing at exit, so pending output is written first.
    // Raising the signal again lets the parent process see what ended this one.
    std::fflush(stdout);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

int pending_interrupt()
{
    return received;
}

InterruptGuard::InterruptGuard()
{
    // This is a flag and not a count, so guards must not be nested: the end of an inner one would
    // also end the outer one's protection.
    guarded = 1;
}

InterruptGuard::~InterruptGuard()
{
    // A signal noted under the guard stays pending after this; raise_pending_interrupt is what
    // acts on it.
    guarded = 0;
}

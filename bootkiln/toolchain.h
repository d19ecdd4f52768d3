// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#ifndef BOOTKILN_TOOLCHAIN_H
#define BOOTKILN_TOOLCHAIN_H

#include <string>
#include <vector>

struct Failure;

// The SPARC cross toolchain: <prefix>-gcc and <prefix>-objcopy.
struct Toolchain {
    std::string prefix;
    std::vector<std::string> target_flags; // -m32 for a 64-bit compiler
    // What -mv8 becomes: the compilers of the sparc-elf kind take it as it
    // is, a current GCC (the 64-bit one) only as -mcpu=v8.
    std::string v8_flag = "-mv8";
    std::vector<std::string> link_flags;
    bool verbose = false; // echo every command

    std::string tool(const std::string &name) const { return prefix + "-" + name; }

    // Runs a tool and waits for it; its output goes to ours. False (with
    // the failure filled in) when it cannot start or does not exit with 0.
    bool run(const std::vector<std::string> &argv, Failure *failure) const;

    // The first line a tool prints on standard output, without its line
    // end; "" when it cannot start, prints nothing or fails. Its standard
    // error is dropped.
    std::string first_line(const std::vector<std::string> &argv) const;

    // The compiler's own path and the first line of its --version; ""
    // when it does not answer.
    std::string compiler_path() const;
    std::string compiler_version() const;
    // The linker the compiler runs for an image (-print-prog-name=ld) and
    // the first line of its --version, e.g. for what an image records of
    // its making; "" when it does not answer.
    std::string linker_path() const;
    std::string linker_version() const;
};

// Finds the toolchain: `prefix` when given, otherwise the first of
// sparc-elf, sparc-rtems, sparc-linux and sparc64-linux-gnu whose gcc is on
// the search path.
bool find_toolchain(const std::string &prefix, Toolchain *toolchain, Failure *failure);

// SIGINT and SIGTERM: while a build holds temporary files (see
// InterruptGuard), a signal stops the running tool and makes every later
// step fail, so that the files are removed on the way out; afterwards
// raise_pending_interrupt ends the program by the signal. At other times
// the signal ends the program at once, as usual.
void install_interrupt_cleanup();
void raise_pending_interrupt();
// The signal received while guarded, or 0.
int pending_interrupt();

// Marks the time temporary files exist.
class InterruptGuard
{
public:
    InterruptGuard();
    ~InterruptGuard();
    InterruptGuard(const InterruptGuard &) = delete;
    InterruptGuard &operator=(const InterruptGuard &) = delete;
};

// The folder of the running program (resolved through /proc/self/exe).
std::string program_folder();

// `program` as the shell would find it on the search path ("" when it is
// not there); a name with a slash is taken as it is when executable.
std::string find_on_path(const std::string &program);

#endif

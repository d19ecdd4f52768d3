// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
// kilnsim: boots a bootkiln image on the simulated board its descriptor
// names, prints the console as it comes and a summary of the run.
#include "imageboot.h"
#include "kilnsim_options.h"
#include "kilnversion.h"
#include "simulator.h"
#include "textform.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

namespace
{

using kilnsim::Exit;

// Runs one image from the command line to an exit status. main parses the arguments, lets
// read_boot_image build the board and contents, constructs and loads the Simulator, sets its stop
// conditions and runs it. The console goes to stdout and everything kilnsim says about the run to
// stderr, so the two can be redirected apart. The stop reason, together with what the board
// counted on the way, then shapes both the summary and the exit status.
constexpr uint64_t default_max_instructions = 2000000000;

// The end the user wants: the application's entry, a given cycle, or processor 0 branching to
// itself. The instruction limit applies to all three.
enum class Until { entry, cycles, halt };

// Holds the defaults until parse_arguments overwrites them; an option given twice keeps its last
// value.
struct Arguments {
    bootsim::BootChoices choices;
    Until until = Until::entry;
    uint64_t until_cycles = 0;
    uint64_t max_instructions = default_max_instructions;
    std::string image;
};

// Returns the usage status so that a caller can report and leave in one statement. Both texts pass
// through one_line because they can hold user input.
int fail(const std::string &what, const std::string &why)
{
    std::fprintf(stderr, "kilnsim: error: %s: %s\n", one_line(what).c_str(), one_line(why).c_str());
    return kilnsim::exit_usage;
}

// A decimal number from 1 to `most`.
bool parse_count(const char *text, uint64_t most, uint64_t *value)
{
    errno = 0;
    char *end = nullptr;
    const unsigned long long v = std::strtoull(text, &end, 10);
    // strtoull takes signs and would turn "-1" into 18446744073709551615, so a leading sign is
    // refused here. errno catches overflow, end == text an empty string, and *end trailing
    // characters, as in "10k".
    if (errno || end == text || *end || *text == '-' || *text == '+' || v == 0 || v > most)
        return false;
    *value = v;
    return true;
}

// Returns -1 when the arguments are good, else the exit status (after
// printing help or the error).
int parse_arguments(int argc, char **argv, Arguments *a)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kilnsim::help_text().c_str(), stdout);
            return kilnsim::exit_clean;
        }
        if (arg == "--version") {
            std::printf("kilnsim %s\n", kiln_version());
            return kilnsim::exit_clean;
        }
        // A lone "-" is not an option and falls through to be taken as the image name.
        if (arg.size() > 1 && arg[0] == '-') {
            // This test comes before the option's name is looked at, so a last argument starting
            // with "--" is said to need a value even when its name is unknown.
            if (i + 1 >= argc)
                return fail(arg, arg.rfind("--", 0) == 0 && arg != "--" ? "needs a value"
                                                                        : "unknown option");
            // The next argument is the value whatever it looks like: "--baud --freq" fails because
            // "--freq" is not a rate.
            const char *value = argv[++i];
            uint64_t n = 0;
            if (arg == "--board") {
                bootsim::Family family;
                if (!bootsim::parse_family(value, &family))
                    return fail(arg, std::string("not orva3, orva2, erc32 or agga4: ") + value);
                a->choices.family = family;
            } else if (arg == "--cpus") {
                if (!parse_count(value, bootsim::BoardConfig::max_processors, &n))
                    return fail(arg,
                                std::string("not a number of processors from 1 to 16: ") + value);
                a->choices.processors = unsigned(n);
            } else if (arg == "--baud") {
                if (!parse_count(value, 10000000, &n))
                    return fail(arg, std::string("not a rate from 1 to 10000000: ") + value);
                a->choices.baud = double(n);
            } else if (arg == "--freq") {
                if (!parse_count(value, 10000, &n))
                    return fail(arg, std::string("not a clock from 1 to 10000 MHz: ") + value);
                a->choices.freq_mhz = double(n);
            } else if (arg == "--max-insns") {
                if (!parse_count(value, UINT64_MAX / 2, &a->max_instructions))
                    return fail(arg, std::string("not a positive number: ") + value);
            } else if (arg == "--until") {
                const std::string until = value;
                if (until == "entry") {
                    a->until = Until::entry;
                } else if (until == "halt") {
                    a->until = Until::halt;
                } else if (until == "cycles") {
                    // This form takes three arguments, as in "--until cycles 5000". The count is
                    // read ahead at i + 1, and i moves past it once it has parsed.
                    if (i + 1 >= argc || !parse_count(argv[i + 1], UINT64_MAX / 2, &n))
                        return fail(arg, "cycles needs a positive number of cycles");
                    ++i;
                    a->until = Until::cycles;
                    a->until_cycles = n;
                } else {
                    return fail(arg, "not entry, cycles <n> or halt: " + until);
                }
            } else {
                return fail(arg, "unknown option (see --help)");
            }
        } else if (!a->image.empty()) {
            return fail(arg, "only one image can be booted");
        } else {
            a->image = arg;
        }
    }
    if (a->image.empty())
        return fail("<image>", "missing (see --help)");
    // Must stay negative: main takes any result from 0 up as an exit status and leaves with it.
    return -1;
}

// Where the run stopped, in words of the summary.
std::string where(const bootsim::Simulator &sim, bootsim::StopReason reason)
{
    switch (reason) {
    case bootsim::StopReason::entry:
        return "stopped at the application's entry " + hex(sim.entry_state().pc);
    case bootsim::StopReason::spin:
        return "halted: processor 0 branches to itself at " + hex(sim.stop_pc());
    case bootsim::StopReason::cycle_limit:
        return "stopped at the cycle asked for, pc " + hex(sim.stop_pc());
    case bootsim::StopReason::error_mode:
        return "halted: processor 0 in error mode at " + hex(sim.stop_pc());
    // Takes in the instruction limit and any stop reason without a case of its own.
    default:
        return "gave up at the instruction limit, pc " + hex(sim.stop_pc());
    }
}

// Lines about lost output, traps, stray accesses and resets appear just when there is something to
// tell. A processor in error mode gets its error text in place of the first trap.
void print_summary(bootsim::Simulator &sim, bootsim::StopReason reason)
{
    const bootsim::Board &board = sim.system();
    const double clock = board.config().clock_hz;
    // Cycles divided by the clock in Hz give seconds, times 1e3 milliseconds: 5000000 cycles at 50
    // MHz print as 100.000 ms.
    std::fprintf(stderr, "\nkilnsim: %s after %llu instructions, %llu cycles, %.3f ms at %g MHz\n",
                 where(sim, reason).c_str(), static_cast<unsigned long long>(sim.instructions()),
                 static_cast<unsigned long long>(sim.cycles()), double(sim.cycles()) / clock * 1e3,
                 clock / 1e6);
    std::fprintf(stderr, "kilnsim: %s\n", board.line().summary().c_str());
    if (board.lost_output())
        std::fprintf(stderr, "kilnsim: %llu bytes written with the UART's transmitter off\n",
                     static_cast<unsigned long long>(board.lost_output()));
    if (reason == bootsim::StopReason::error_mode)
        std::fprintf(stderr, "kilnsim: %s\n", sim.cpu().error_text().c_str());
    else if (sim.cpu().first_fault() >= 0)
        std::fprintf(stderr, "kilnsim: trap: %s at pc %s\n",
                     bootsim::trap_name(sim.cpu().first_fault()).c_str(),
                     hex(sim.cpu().first_fault_pc()).c_str());
    if (board.stray_count()) {
        const bootsim::StrayAccess &s = board.first_stray();
        std::fprintf(stderr,
                     "kilnsim: %llu accesses found nothing on the bus, the first a %s at %s\n",
                     static_cast<unsigned long long>(board.stray_count()),
                     s.kind == bootsim::Access::write ? "write" : "read", hex(s.addr).c_str());
    }
    if (sim.resets())
        std::fprintf(stderr, "kilnsim: the board reset the system %u times\n", sim.resets());
    // Starts at 1 because where() has already told how processor 0 stopped.
    for (unsigned n = 1; n < sim.processors(); ++n) {
        const bootsim::EntryState &e = sim.entry_state(n);
        if (e.seen)
            std::fprintf(stderr, "kilnsim: processor %u entered RAM at %s with stack %s\n", n,
                         hex(e.pc).c_str(), hex(e.sp).c_str());
        else
            std::fprintf(stderr, "kilnsim: processor %u %s\n", n,
                         sim.running(n) ? "runs, not in RAM" : "not started");
    }
}

// The stop reason is judged first, so error mode or the instruction limit hides an unclean console
// or bus. A run that ended as asked can still return exit_unclean.
int exit_status(const bootsim::Simulator &sim, bootsim::StopReason reason, Until until)
{
    const bootsim::Board &board = sim.system();
    switch (reason) {
    case bootsim::StopReason::error_mode:
        return kilnsim::exit_error_mode;
    case bootsim::StopReason::instruction_limit:
        return kilnsim::exit_limit;
    case bootsim::StopReason::spin:
        // A spin is a failure when the run should have reached the entry; with --until halt it is
        // the wanted end and goes on to the checks below.
        if (until == Until::entry)
            return kilnsim::exit_halted_early;
        break;
    default:
        break;
    }
    if (board.line().garbled() || board.lost_output() || board.stray_count())
        return kilnsim::exit_unclean;
    return kilnsim::exit_clean;
}

} // namespace

int main(int argc, char **argv)
{
    Arguments a;
    const int parsed = parse_arguments(argc, argv, &a);
    if (parsed >= 0)
        return parsed;
    bootsim::BootImage image;
    std::string error;
    if (!bootsim::read_boot_image(a.image, a.choices, &image, &error))
        return fail(a.image, error);
    // Held by pointer so that the simulator can be constructed inside the try block and still be
    // used after it.
    std::unique_ptr<bootsim::Simulator> simulator;
    try {
        simulator = std::make_unique<bootsim::Simulator>(image.board);
    } catch (const std::invalid_argument &e) {
        return fail("board", e.what());
    }
    bootsim::Simulator &sim = *simulator;
    if (!sim.load(image.contents, image.entry, &error))
        return fail(a.image, error);
    sim.set_stop_on_entry(a.until == Until::entry);
    // With --until cycles a processor branching to itself must not end the run, or the cycle asked
    // for might not be reached.
    sim.set_stop_on_spin(a.until != Until::cycles);
    if (a.until == Until::cycles)
        sim.set_stop_at_cycle(a.until_cycles);
    // Each piece is flushed at once so that the console shows while the board runs; fwrite with a
    // length also passes on zero bytes, which would end a C string.
    const bootsim::StopReason reason = sim.run(a.max_instructions, "", [](const std::string &s) {
        std::fwrite(s.data(), 1, s.size(), stdout);
        std::fflush(stdout);
    });
    // The further processors were started just before the hand-over: let
    // them reach their entries too.
    constexpr uint64_t further_steps = 1000000;
    // Has to come before print_summary, which reports for each further processor whether it
    // entered RAM.
    if (reason == bootsim::StopReason::entry)
        sim.run_further_until_entered(further_steps);
    std::fflush(stdout);
    print_summary(sim, reason);
    return exit_status(sim, reason, a.until);
}

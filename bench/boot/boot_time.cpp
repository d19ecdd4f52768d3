// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
// boot_time: how long images take from reset to the application's entry.
//
// For each application it builds images with bootkiln (compressed at either
// level and -nocomp, with and without -nomsg, with the caches on and
// -nocache), boots each on the simulated board to the application's idle
// loop, checks that the application printed what it prints when it runs
// correctly, and prints per image: instructions and modelled cycles from
// reset to the entry, instructions per loaded byte, milliseconds at the
// clock, and the floor, one word copy of the application's loaded bytes from
// PROM to RAM. Console time at the baud rate is printed apart. Then the largest application's boot at
// each level, and its goals and whether they are met.
#include "elf_segments.h"
#include "image_loader.h"
#include "orva_system.h"
#include "simulator.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{

const char usage[] =
    "Usage: boot_time [--bootkiln PATH] [--freq MHZ] [--baud BAUD] [--romws N]\n"
    "                 [--romwidth BITS] --app ELF TEXT [--app ELF TEXT ...]\n"
    "Builds PROM images of each ELF application with bootkiln, boots them on the\n"
    "simulated ORVA3 board and prints the boot time from reset to the entry.\n"
    "TEXT is what the application prints on the console when it runs correctly.\n"
    "\n"
    "  --bootkiln PATH  the generator (default: bootkiln beside this program)\n"
    "  --freq MHZ       processor clock (default 50)\n"
    "  --baud BAUD      console rate (default 19200)\n"
    "  --romws N        PROM wait states, even, 0 to 30 (default 4)\n"
    "  --romwidth BITS  PROM width, 8, 16 or 32 (default 32)\n"
    "\n"
    "Exit status: 0 every image booted and its application ran correctly,\n"
    "1 bad arguments, 2 an image failed to build, boot or run.\n";

// The goals: cycles within these factors of the instructions-only time
// (compressed, caches on) and of the word-copy floor (-nocomp, caches on).
constexpr double compressed_goal = 1.25;
constexpr double copy_goal = 1.25;
constexpr uint64_t max_instructions = 2000000000;
// The board's RAM, in kB, and the images' -ramsize alike.
constexpr uint32_t ram_kb = 8192;
// The images' -romsize: room for a few MB of plain sections.
constexpr uint32_t rom_kb = 4096;

struct App {
    std::string elf, expect, name;
    uint64_t loaded = 0; // bytes of the loadable segments
};

struct Variant {
    bool compressed, messages, caches;
    bool max = false; // -maxcomp: sections range-coded
};

struct Boot {
    uint64_t instructions = 0, cycles = 0, floor_cycles = 0;
    size_t console_bytes = 0;
};

int fail(const std::string &what, const std::string &why, int status)
{
    std::fprintf(stderr, "boot_time: error: %s: %s\n", what.c_str(), why.c_str());
    return status;
}

// The bytes the loader places: the file sizes of the loadable segments of a
// 32-bit big-endian ELF file.
bool loaded_bytes(const std::string &path, uint64_t *bytes, std::string *error)
{
    std::vector<uint8_t> file;
    bootsim::ElfSegments elf;
    if (!bootsim::read_file(path, &file, error) || !bootsim::read_elf_segments(file, &elf, error))
        return false;
    *bytes = 0;
    for (const bootsim::ElfLoad &load : elf.loads)
        *bytes += load.filesz;
    return true;
}

// Runs a program and waits; its output goes to the file `log`.
int run(const std::vector<std::string> &args, const std::string &log)
{
    // The child's freopen would otherwise send what is buffered here twice.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        if (!std::freopen(log.c_str(), "w", stdout) || dup2(fileno(stdout), 2) < 0)
            _exit(126);
        std::vector<char *> argv;
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) < 0)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string file_text(const std::string &path)
{
    std::vector<uint8_t> bytes;
    std::string error;
    if (!bootsim::read_file(path, &bytes, &error))
        return error;
    return std::string(bytes.begin(), bytes.end());
}

std::string options_of(const Variant &v)
{
    std::string text = !v.compressed ? " -nocomp" : v.max ? " -maxcomp" : "";
    if (!v.messages)
        text += " -nomsg";
    if (!v.caches)
        text += " -nocache";
    return text.empty() ? "(defaults)" : text.substr(1);
}

bool parse_number(const char *text, unsigned long *value)
{
    errno = 0;
    char *end = nullptr;
    *value = std::strtoul(text, &end, 10);
    return !errno && end != text && !*end && *text != '-';
}

} // namespace

int main(int argc, char **argv)
{
    std::string bootkiln;
    unsigned long freq = 50, baud = 19200, romws = 4, romwidth = 32;
    std::vector<App> apps;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(usage, stdout);
            return 0;
        }
        if (arg == "--app") {
            if (i + 2 >= argc)
                return fail(arg, "needs an ELF file and a text", 1);
            App app;
            app.elf = argv[++i];
            app.expect = argv[++i];
            const size_t slash = app.elf.rfind('/');
            app.name = slash == std::string::npos ? app.elf : app.elf.substr(slash + 1);
            std::string error;
            if (app.expect.empty())
                return fail(app.elf, "the expected text is empty", 1);
            if (!loaded_bytes(app.elf, &app.loaded, &error))
                return fail(app.elf, error, 1);
            apps.push_back(app);
            continue;
        }
        if (i + 1 >= argc)
            return fail(arg, arg.rfind("--", 0) == 0 ? "needs a value" : "unknown argument", 1);
        const char *value = argv[++i];
        unsigned long *number = arg == "--freq"       ? &freq
                                : arg == "--baud"     ? &baud
                                : arg == "--romws"    ? &romws
                                : arg == "--romwidth" ? &romwidth
                                                      : nullptr;
        if (arg == "--bootkiln")
            bootkiln = value;
        else if (!number)
            return fail(arg, "unknown option (see --help)", 1);
        else if (!parse_number(value, number) || (*number == 0 && arg != "--romws"))
            return fail(arg, std::string("not a positive number: ") + value, 1);
    }
    if (apps.empty())
        return fail("--app", "no application given (see --help)", 1);
    if (romws > 30 || romws % 2)
        return fail("--romws", "not an even number from 0 to 30", 1);
    if (romwidth != 8 && romwidth != 16 && romwidth != 32)
        return fail("--romwidth", "not 8, 16 or 32", 1);
    if (bootkiln.empty()) {
        std::string self = argv[0];
        const size_t slash = self.rfind('/');
        bootkiln = (slash == std::string::npos ? std::string(".") : self.substr(0, slash)) +
                   "/bootkiln";
    }
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/boot_time-XXXXXX";
    if (!mkdtemp(&pattern[0]))
        return fail(pattern, std::strerror(errno), 2);
    const std::string dir = pattern;

    std::printf("Boot from reset to the application's entry on the simulated ORVA3 board:\n"
                "%lu MHz, PROM %lu bits wide with %lu wait states, console %lu baud.\n"
                "Cycles: one per instruction, plus the PROM's wait states on every fetch and\n"
                "read from it that the caches do not serve. Floor: one word copy (load and\n"
                "store) of the loaded bytes, each load from PROM paying its wait states.\n\n",
                freq, romwidth, romws, baud);
    std::printf("%-14s %8s  %-22s %12s %7s %12s %9s %8s %9s %7s\n", "application", "bytes",
                "options", "instructions", "insn/B", "cycles", "ms", "cyc/insn", "floor ms",
                "/floor");

    const Variant variants[] = {
        {true, true, true},    {true, false, true},  {false, true, true},  {false, false, true},
        {true, false, false}, {false, false, false}, {true, true, true, true},
        {true, false, true, true},
    };
    struct Console {
        std::string app, options;
        size_t bytes;
    };
    std::vector<Console> consoles;
    int status = 0;
    const App *largest = nullptr;
    Boot compressed_best, copy_best, max_best;
    for (const App &app : apps) {
        if (!largest || app.loaded > largest->loaded)
            largest = &app;
    }
    for (const App &app : apps) {
        for (const Variant &v : variants) {
            const std::string image = dir + "/image.prom", log = dir + "/bootkiln.log";
            std::vector<std::string> args = {bootkiln,          "-freq",   std::to_string(freq),
                                             "-baud",           std::to_string(baud),
                                             "-romws",          std::to_string(romws),
                                             "-romwidth",       std::to_string(romwidth),
                                             "-ramsize",        std::to_string(ram_kb),
                                             "-romsize",        std::to_string(rom_kb),
                                             "-o",              image};
            if (!v.compressed)
                args.push_back("-nocomp");
            if (v.max)
                args.push_back("-maxcomp");
            if (!v.messages)
                args.push_back("-nomsg");
            if (!v.caches)
                args.push_back("-nocache");
            args.push_back(app.elf);
            const std::string options = options_of(v);
            if (run(args, log) != 0) {
                std::fprintf(stderr, "boot_time: error: %s %s: bootkiln failed:\n%s",
                             app.name.c_str(), options.c_str(), file_text(log).c_str());
                status = 2;
                continue;
            }
            bootsim::BoardConfig board;
            board.ram_size = ram_kb << 10;
            board.reset_address = 0;
            board.prom_width = static_cast<int>(romwidth);
            bootsim::Simulator sim(board);
            std::string error;
            std::vector<uint8_t> bytes;
            if (!bootsim::read_file(image, &bytes, &error) || !sim.load(bytes, &error)) {
                status = fail(image, error, 2);
                continue;
            }
            sim.set_stop_on_spin(true);
            const bootsim::StopReason reason = sim.run(max_instructions, "");
            const bootsim::EntryState &entry = sim.entry_state();
            const std::string after = entry.seen ? sim.console().substr(entry.console_bytes) : "";
            if (reason != bootsim::StopReason::spin || !entry.seen ||
                after.find(app.expect) == std::string::npos) {
                std::fprintf(stderr,
                             "boot_time: error: %s %s: the application did not run correctly "
                             "(%s)\nconsole after the entry: %s\n",
                             app.name.c_str(), options.c_str(),
                             sim.stop_message(reason).c_str(), after.c_str());
                status = 2;
                continue;
            }
            Boot b;
            b.instructions = entry.instructions;
            b.cycles = entry.cycles;
            b.console_bytes = entry.console_bytes;
            const uint64_t words = (app.loaded + 3) / 4;
            const auto &orva = static_cast<const bootsim::OrvaSystem &>(sim.system());
            b.floor_cycles = words * (2 + orva.prom_access_cycles(4));
            const double ms = double(b.cycles) / (double(freq) * 1000.0);
            const double floor_ms = double(b.floor_cycles) / (double(freq) * 1000.0);
            std::printf("%-14s %8llu  %-22s %12llu %7.2f %12llu %9.3f %8.3f %9.3f %7.3f\n",
                        app.name.c_str(), static_cast<unsigned long long>(app.loaded),
                        options.c_str(), static_cast<unsigned long long>(b.instructions),
                        double(b.instructions) / double(app.loaded),
                        static_cast<unsigned long long>(b.cycles), ms,
                        double(b.cycles) / double(b.instructions), floor_ms, ms / floor_ms);
            std::fflush(stdout);
            if (b.console_bytes)
                consoles.push_back({app.name, options, b.console_bytes});
            if (&app == largest && v.caches && !v.messages)
                (v.max ? max_best : v.compressed ? compressed_best : copy_best) = b;
        }
    }

    std::printf("\nConsole time before the entry at %lu baud (10 bits a character), apart from "
                "the above:\n",
                baud);
    for (const Console &c : consoles) {
        std::printf("%-14s %-22s %6zu characters %9.3f ms\n", c.app.c_str(), c.options.c_str(),
                    c.bytes, double(c.bytes) * 10.0 * 1000.0 / double(baud));
    }

    if (largest && compressed_best.instructions && copy_best.instructions && max_best.instructions) {
        auto ms = [&](const Boot &b) { return double(b.cycles) / (double(freq) * 1000.0); };
        std::printf("\nBoot of %s (%llu bytes) at each level, -nomsg, caches on: default %.3f ms, "
                    "-maxcomp %.3f ms (%.2f x), -nocomp %.3f ms\n",
                    largest->name.c_str(), static_cast<unsigned long long>(largest->loaded),
                    ms(compressed_best), ms(max_best), ms(max_best) / ms(compressed_best),
                    ms(copy_best));
    }
    if (largest && compressed_best.instructions && copy_best.instructions) {
        const double compressed = double(compressed_best.cycles) /
                                  double(compressed_best.instructions);
        const double copy = double(copy_best.cycles) / double(copy_best.floor_cycles);
        std::printf("\nGoals for %s (%llu bytes), -nomsg, caches on:\n", largest->name.c_str(),
                    static_cast<unsigned long long>(largest->loaded));
        std::printf("  compressed: cycles within %.2f x the instructions-only time: %.3f, %s\n",
                    compressed_goal, compressed, compressed <= compressed_goal ? "met" : "MISSED");
        std::printf("  -nocomp: cycles within %.2f x the word-copy floor: %.3f, %s\n", copy_goal,
                    copy, copy <= copy_goal ? "met" : "MISSED");
    }
    std::remove((dir + "/image.prom").c_str());
    std::remove((dir + "/bootkiln.log").c_str());
    rmdir(dir.c_str());
    return status;
}

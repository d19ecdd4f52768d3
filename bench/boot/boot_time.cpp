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
#include <utility>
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
    bool v8 = false;  // -mv8: the range decoder with the V8 multiply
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
    if (v.v8)
        text += " -mv8";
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

struct Settings {
    std::string bootkiln;
    unsigned long freq = 50, baud = 19200, romws = 4, romwidth = 32;
    std::vector<App> apps;
};

// Console output before the entry, timed apart from the boot.
struct Console {
    std::string app, options;
    size_t bytes;
};

// What the summaries after the table need.
struct Results {
    std::vector<Console> consoles;
    // The largest application's boots with -nomsg and the caches on.
    Boot compressed_best, copy_best, max_best, max_v8_best;
};

const Variant variants[] = {
    {true, true, true},       {true, false, true},       {false, true, true},
    {false, false, true},     {true, false, false},      {false, false, false},
    {true, true, true, true}, {true, false, true, true}, {true, false, true, true, true},
};

// An application of --app: its name, the text it prints when it runs
// correctly and the bytes it loads.
bool read_app(const std::string &elf, const std::string &expect, App *app, std::string *error)
{
    app->elf = elf;
    app->expect = expect;
    const size_t slash = app->elf.rfind('/');
    app->name = slash == std::string::npos ? app->elf : app->elf.substr(slash + 1);
    if (app->expect.empty()) {
        *error = "the expected text is empty";
        return false;
    }
    return loaded_bytes(app->elf, &app->loaded, error);
}

// Returns -1 when the arguments are good, else the exit status (after
// printing help or the error).
int parse_arguments(int argc, char **argv, Settings *s)
{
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
            std::string error;
            if (!read_app(argv[i + 1], argv[i + 2], &app, &error))
                return fail(app.elf, error, 1);
            i += 2;
            s->apps.push_back(app);
            continue;
        }
        if (i + 1 >= argc)
            return fail(arg, arg.rfind("--", 0) == 0 ? "needs a value" : "unknown argument", 1);
        const char *value = argv[++i];
        unsigned long *number = arg == "--freq"       ? &s->freq
                                : arg == "--baud"     ? &s->baud
                                : arg == "--romws"    ? &s->romws
                                : arg == "--romwidth" ? &s->romwidth
                                                      : nullptr;
        if (arg == "--bootkiln")
            s->bootkiln = value;
        else if (!number)
            return fail(arg, "unknown option (see --help)", 1);
        else if (!parse_number(value, number) || (*number == 0 && arg != "--romws"))
            return fail(arg, std::string("not a positive number: ") + value, 1);
    }
    if (s->apps.empty())
        return fail("--app", "no application given (see --help)", 1);
    if (s->romws > 30 || s->romws % 2)
        return fail("--romws", "not an even number from 0 to 30", 1);
    if (s->romwidth != 8 && s->romwidth != 16 && s->romwidth != 32)
        return fail("--romwidth", "not 8, 16 or 32", 1);
    if (s->bootkiln.empty()) {
        std::string self = argv[0];
        const size_t slash = self.rfind('/');
        s->bootkiln =
            (slash == std::string::npos ? std::string(".") : self.substr(0, slash)) + "/bootkiln";
    }
    return -1;
}

// A fresh folder for the image and the generator's log; false after saying
// why there is none.
bool make_work_dir(std::string *dir)
{
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/boot_time-XXXXXX";
    if (!mkdtemp(&pattern[0])) {
        fail(pattern, std::strerror(errno), 2);
        return false;
    }
    *dir = pattern;
    return true;
}

void remove_work_dir(const std::string &dir)
{
    std::remove((dir + "/image.prom").c_str());
    std::remove((dir + "/bootkiln.log").c_str());
    rmdir(dir.c_str());
}

void print_header(const Settings &s)
{
    std::printf("Boot from reset to the application's entry on the simulated ORVA3 board:\n"
                "%lu MHz, PROM %lu bits wide with %lu wait states, console %lu baud.\n"
                "Cycles: one per instruction, plus the PROM's wait states on every fetch and\n"
                "read from it that the caches do not serve. Floor: one word copy (load and\n"
                "store) of the loaded bytes, each load from PROM paying its wait states.\n\n",
                s.freq, s.romwidth, s.romws, s.baud);
    std::printf("%-14s %8s  %-22s %12s %7s %12s %9s %8s %9s %7s\n", "application", "bytes",
                "options", "instructions", "insn/B", "cycles", "ms", "cyc/insn", "floor ms",
                "/floor");
}

// Builds the application's image with the variant's options; false after
// printing the generator's output.
bool build_image(const Settings &s, const App &app, const Variant &v, const std::string &image,
                 const std::string &log)
{
    const std::pair<const char *, std::string> option_values[] = {
        {"-freq", std::to_string(s.freq)},
        {"-baud", std::to_string(s.baud)},
        {"-romws", std::to_string(s.romws)},
        {"-romwidth", std::to_string(s.romwidth)},
        {"-ramsize", std::to_string(ram_kb)},
        {"-romsize", std::to_string(rom_kb)},
        {"-o", image}};
    std::vector<std::string> args = {s.bootkiln};
    for (const auto &[option, value] : option_values) {
        args.push_back(option);
        args.push_back(value);
    }
    if (!v.compressed)
        args.push_back("-nocomp");
    if (v.max)
        args.push_back("-maxcomp");
    if (v.v8)
        args.push_back("-mv8");
    if (!v.messages)
        args.push_back("-nomsg");
    if (!v.caches)
        args.push_back("-nocache");
    args.push_back(app.elf);
    if (run(args, log) != 0) {
        std::fprintf(stderr, "boot_time: error: %s %s: bootkiln failed:\n%s", app.name.c_str(),
                     options_of(v).c_str(), file_text(log).c_str());
        return false;
    }
    return true;
}

// Boots the image to the application's idle loop and measures the way to
// its entry; false after saying why the application did not run correctly.
bool boot_image(const Settings &s, const App &app, const std::string &options,
                const std::string &image, Boot *b)
{
    bootsim::BoardConfig board;
    board.ram_size = ram_kb << 10;
    board.reset_address = 0;
    board.prom_width = static_cast<int>(s.romwidth);
    bootsim::Simulator sim(board);
    std::string error;
    std::vector<uint8_t> bytes;
    if (!bootsim::read_file(image, &bytes, &error) || !sim.load(bytes, &error)) {
        fail(image, error, 2);
        return false;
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
                     app.name.c_str(), options.c_str(), sim.stop_message(reason).c_str(),
                     after.c_str());
        return false;
    }
    b->instructions = entry.instructions;
    b->cycles = entry.cycles;
    b->console_bytes = entry.console_bytes;
    const uint64_t words = (app.loaded + 3) / 4;
    const auto &orva = static_cast<const bootsim::OrvaSystem &>(sim.system());
    b->floor_cycles = words * (2 + orva.prom_access_cycles(4));
    return true;
}

void print_row(const Settings &s, const App &app, const std::string &options, const Boot &b)
{
    const double ms = double(b.cycles) / (double(s.freq) * 1000.0);
    const double floor_ms = double(b.floor_cycles) / (double(s.freq) * 1000.0);
    std::printf("%-14s %8llu  %-22s %12llu %7.2f %12llu %9.3f %8.3f %9.3f %7.3f\n",
                app.name.c_str(), static_cast<unsigned long long>(app.loaded), options.c_str(),
                static_cast<unsigned long long>(b.instructions),
                double(b.instructions) / double(app.loaded),
                static_cast<unsigned long long>(b.cycles), ms,
                double(b.cycles) / double(b.instructions), floor_ms, ms / floor_ms);
    std::fflush(stdout);
}

// Builds and boots every application in every variant, a row each; returns
// the exit status: 2 when an image failed to build, boot or run.
int time_boots(const Settings &s, const std::string &dir, const App *largest, Results *r)
{
    int status = 0;
    for (const App &app : s.apps) {
        for (const Variant &v : variants) {
            const std::string image = dir + "/image.prom", log = dir + "/bootkiln.log";
            const std::string options = options_of(v);
            Boot b;
            if (!build_image(s, app, v, image, log) || !boot_image(s, app, options, image, &b)) {
                status = 2;
                continue;
            }
            print_row(s, app, options, b);
            if (b.console_bytes)
                r->consoles.push_back({app.name, options, b.console_bytes});
            if (&app == largest && v.caches && !v.messages)
                (v.v8           ? r->max_v8_best
                 : v.max        ? r->max_best
                 : v.compressed ? r->compressed_best
                                : r->copy_best) = b;
        }
    }
    return status;
}

void print_console_time(const Settings &s, const std::vector<Console> &consoles)
{
    std::printf("\nConsole time before the entry at %lu baud (10 bits a character), apart from "
                "the above:\n",
                s.baud);
    for (const Console &c : consoles) {
        std::printf("%-14s %-22s %6zu characters %9.3f ms\n", c.app.c_str(), c.options.c_str(),
                    c.bytes, double(c.bytes) * 10.0 * 1000.0 / double(s.baud));
    }
}

// The largest application's boot at each level, and the goals, from the
// boots that ran.
void print_goals(const Settings &s, const App *largest, const Results &r)
{
    if (largest && r.compressed_best.instructions && r.copy_best.instructions &&
        r.max_best.instructions && r.max_v8_best.instructions) {
        auto ms = [&](const Boot &b) { return double(b.cycles) / (double(s.freq) * 1000.0); };
        std::printf("\nBoot of %s (%llu bytes) at each level, -nomsg, caches on: default %.3f ms, "
                    "-maxcomp %.3f ms (%.2f x), -maxcomp -mv8 %.3f ms (%.2f x), -nocomp %.3f ms\n",
                    largest->name.c_str(), static_cast<unsigned long long>(largest->loaded),
                    ms(r.compressed_best), ms(r.max_best), ms(r.max_best) / ms(r.compressed_best),
                    ms(r.max_v8_best), ms(r.max_v8_best) / ms(r.compressed_best), ms(r.copy_best));
    }
    if (largest && r.compressed_best.instructions && r.copy_best.instructions) {
        const double compressed =
            double(r.compressed_best.cycles) / double(r.compressed_best.instructions);
        const double copy = double(r.copy_best.cycles) / double(r.copy_best.floor_cycles);
        std::printf("\nGoals for %s (%llu bytes), -nomsg, caches on:\n", largest->name.c_str(),
                    static_cast<unsigned long long>(largest->loaded));
        std::printf("  compressed: cycles within %.2f x the instructions-only time: %.3f, %s\n",
                    compressed_goal, compressed, compressed <= compressed_goal ? "met" : "MISSED");
        std::printf("  -nocomp: cycles within %.2f x the word-copy floor: %.3f, %s\n", copy_goal,
                    copy, copy <= copy_goal ? "met" : "MISSED");
    }
}

} // namespace

int main(int argc, char **argv)
{
    Settings s;
    const int parsed = parse_arguments(argc, argv, &s);
    if (parsed >= 0)
        return parsed;
    std::string dir;
    if (!make_work_dir(&dir))
        return 2;
    print_header(s);
    const App *largest = nullptr;
    for (const App &app : s.apps) {
        if (!largest || app.loaded > largest->loaded)
            largest = &app;
    }
    Results results;
    const int status = time_boots(s, dir, largest, &results);
    print_console_time(s, results.consoles);
    print_goals(s, largest, results);
    remove_work_dir(dir);
    return status;
}

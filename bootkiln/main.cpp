// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
// bootkiln: builds a boot PROM image from SPARC ELF applications.

#include "checksum.h"
#include "compressor.h"
#include "elffile.h"
#include "imagebuild.h"
#include "imageplan.h"
#include "imageread.h"
#include "imagereport.h"
#include "kilnversion.h"
#include "options.h"
#include "textform.h"
#include "toolchain.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <malloc.h>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef KILN_LOADER_VERSION
#error "KILN_LOADER_VERSION must be defined by the build"
#endif
#ifndef KILN_TARGET_RELDIR
// Runs bootkiln from its command line to its exit code. main parses the options and answers help,
// version and image inspection on paths of their own. Otherwise it reads the ELF inputs, makes a
// plan, checks the plan's boot time against the watchdog, finds the toolchain, builds the image
// and reads it back to tell what was written. A step that fails ends in report, which prints one
// error line and gives the exit code, so later steps can count on the earlier ones. Standard
// output is kept for answers, so the build's notes are moved aside for JSON and quiet runs.
#define KILN_TARGET_RELDIR "../lib/bootkiln"
#endif

namespace
{

// Returns the exit code, so that a caller can print the error and leave in one statement. A
// Failure whose code was left at 0 ends as exit_usage, not as success. The culprit is put in front
// only when there is one.
int report(const Failure &failure)
{
    if (failure.culprit.empty())
        std::fprintf(stderr, "bootkiln: error: %s\n", one_line(failure.what).c_str());
    else
        std::fprintf(stderr, "bootkiln: error: %s: %s\n", one_line(failure.culprit).c_str(),
                     one_line(failure.what).c_str());
    return failure.exit_code ? failure.exit_code : exit_usage;
}

// Where the target objects are: beside the program, resolved for people.
std::string target_folder()
{
    const std::string folder = program_folder() + "/" + KILN_TARGET_RELDIR;
    char resolved[PATH_MAX];
    // realpath gives null when the folder does not exist. The joined path is then shown as it is,
    // so the reader still sees where the objects were looked for.
    return realpath(folder.c_str(), resolved) ? resolved : folder;
}

// bootkiln --version: what was built, and what it would build with. A
// missing toolchain is an answer here, not an error.
int print_version(const Options &options)
{
    std::printf("bootkiln %s\n", kiln_version());
    std::printf("build: %s\n", one_line(kiln_build_version()).c_str());
    Toolchain toolchain;
    Failure failure;
    if (find_toolchain(options.ccprefix.value, &toolchain, &failure)) {
        // The path and the version can be empty independently of each other, so each has its own
        // words for that case.
        const auto tool = [](const char *what, const std::string &path,
                             const std::string &version) {
            std::printf("SPARC %s: %s\n  %s\n", what,
                        path.empty() ? "not found" : one_line(path).c_str(),
                        version.empty() ? "(no answer to --version)" : one_line(version).c_str());
        };
        tool("compiler", toolchain.compiler_path(), toolchain.compiler_version());
        tool("linker", toolchain.linker_path(), toolchain.linker_version());
    } else {
        std::printf("SPARC compiler: none: %s%s%s\n", one_line(failure.culprit).c_str(),
                    failure.culprit.empty() ? "" : ": ", one_line(failure.what).c_str());
    }
    const std::string objects = target_folder();
    struct stat st;
    // The result of stat has to be tested before st is used, since a failed call leaves it unset.
    // A plain file in the folder's place counts as missing too.
    std::printf("target objects: %s%s\n", one_line(objects).c_str(),
                stat(objects.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? "" : " (missing)");
    return exit_ok;
}

// ERC32's memory controller and the offset of its UART A data register.
constexpr uint32_t erc32_mec = 0x01f80000;
// Added to the controller's base this gives 0x01f800e0, the console address report_plan prints.
constexpr uint32_t erc32_uart_a = 0xe0;
// The ERC32 watchdog's first time-out after reset, in clocks: its counter
// (65536 steps) at its scaler's slowest step (256 clocks).
constexpr double erc32_watchdog_clocks = 65536.0 * 256;
// The estimate is good to a few per cent; a boot that may end closer to the
// time-out than this share is refused.
constexpr double watchdog_margin = 0.9;

// With the ERC32 watchdog left running, the boot must end before its first
// time-out resets the processor.
bool check_watchdog_time(const ImagePlan &plan, const std::string &version, Failure *failure)
{
    // Without a running watchdog there is no limit to keep, so no estimate is made.
    if (!plan.watchdog_armed)
        return true;
    const BootEstimate e = estimate_plan_boot(plan, version);
    // Clocks divided by clocks in a millisecond: 65536 * 256 is 16777216 clocks, and at 10 MHz,
    // 10000 clocks in a millisecond, that is about 1678 ms. The margin of 0.9 puts the limit near
    // 1510 ms, so an estimate of 1500 ms passes and one of 1520 ms is refused.
    const double timeout_ms = erc32_watchdog_clocks / (double(e.freq_mhz) * 1000);
    if (e.total_ms <= timeout_ms * watchdog_margin)
        return true;
    char what[200];
    std::snprintf(what, sizeof what,
                  "the boot takes about %.0f ms at %u MHz, too close to or beyond the watchdog's "
                  "first time-out after %.0f ms; leave -watchdog out",
                  e.total_ms, e.freq_mhz, timeout_ms);
    *failure = {"-watchdog", what, exit_input};
    return false;
}

// ORVA2's timer prescaler and interrupt mask registers.
constexpr uint32_t orva2_timer = 0x80000060;
constexpr uint32_t orva2_irq_mask = 0x80000090;

// The percentage is the stored share of the section, rounded down: 1000 bytes stored in 405 print
// as 40%. A section of size 0 prints 0%, as there is nothing to divide by.
void report_sections(const ImagePlan &plan)
{
    for (const StoredSection &s : plan.sections) {
        if (s.compressed)
            std::printf("bootkiln: %-15s 0x%08x %8u bytes, compressed to %u (%u%%)\n",
                        s.name.c_str(), s.paddr, s.size, unsigned(s.stored.size()),
                        unsigned(s.size ? s.stored.size() * 100 / s.size : 0));
        else
            std::printf("bootkiln: %-15s 0x%08x %8u bytes, stored plain\n", s.name.c_str(), s.paddr,
                        s.size);
    }
    // A zero-fill's end is the address after its last byte, so end minus start is its length.
    for (const ZeroFill &z : plan.zero_fills)
        std::printf("bootkiln: zero-fill       0x%08x %8u bytes\n", z.start, z.end - z.start);
}

// Works from the plan alone, so it can run before anything is built. The first line holds for all
// targets and the switch adds the devices. Register words are printed only with init set, since
// without it the start-up code sets up no peripherals, which the last line then says.
void report_plan(const ImagePlan &plan)
{
    std::printf("bootkiln: image at 0x%08x, entry 0x%08x, stack top 0x%08x\n", plan.rstaddr,
                plan.entry, plan.stack_top);
    // Each target has its own devices at its own addresses.
    switch (plan.target) {
    case Target::erc32:
        std::printf("bootkiln: console %u baud at %u MHz on the MEC's UART A at 0x%08x\n",
                    plan.baud, plan.freq_mhz, erc32_mec + erc32_uart_a);
        if (plan.init)
            std::printf("bootkiln: MEC at 0x%08x: memory configuration fields 0x%08x, wait "
                        "states 0x%03x, UART scaler %u\n",
                        erc32_mec, plan.mec_memory_config, plan.mec_wait_states,
                        plan.mec_uart_scaler);
        std::printf("bootkiln: watchdog %s\n", plan.watchdog_armed
                                                   ? "left running, restarted at the hand-over"
                                                   : "off for good from reset (trap door)");
        break;
    case Target::agga4:
        std::printf("bootkiln: console %u baud at %u MHz on the fetching UART at 0x%08x\n",
                    plan.baud, plan.freq_mhz, plan.uart);
        break;
    case Target::orva2:
        std::printf("bootkiln: console %u baud at %u MHz, scaler %u, UART 0x%08x\n", plan.baud,
                    plan.freq_mhz, plan.uart_scaler, plan.uart);
        if (plan.init)
            std::printf("bootkiln: memory controller 0x%08x: 0x%08x 0x%08x 0x%08x; timer "
                        "0x%08x, interrupt mask 0x%08x\n",
                        plan.memc, plan.memcfg[0], plan.memcfg[1], plan.memcfg[2], orva2_timer,
                        orva2_irq_mask);
        break;
    case Target::orva3:
        // With a plug-and-play scan the plan's UART address is only the fall-back, and the text
        // marks it as such.
        std::printf("bootkiln: console %u baud at %u MHz, scaler %u, UART %s0x%08x\n", plan.baud,
                    plan.freq_mhz, plan.uart_scaler, plan.pnp ? "found by scan, else " : "",
                    plan.uart);
        if (plan.init)
            std::printf("bootkiln: memory controller 0x%08x: 0x%08x 0x%08x 0x%08x\n", plan.memc,
                        plan.memcfg[0], plan.memcfg[1], plan.memcfg[2]);
        // These two addresses are given only when no scan is to look for the devices.
        if (plan.init && !plan.pnp)
            std::printf("bootkiln: timer 0x%08x, interrupt controller 0x%08x\n", plan.gpt,
                        plan.irqmp);
        if (plan.dsu)
            std::printf("bootkiln: debug unit 0x%08x, control word 0x%02x\n", plan.dsu_base,
                        plan.dsu_control);
        break;
    }
    if (!plan.init)
        std::printf("bootkiln: no peripheral set-up\n");
}

// The same file named twice is a mistake of the command line, not two
// applications that overlap.
bool check_distinct(const std::vector<std::string> &paths,
                    const std::vector<FileIdentity> &identities, Failure *failure)
{
    // Each file is compared with those before it, so a pair is met once and the later name gets
    // the blame; three files give the pairs 1-0, 2-0 and 2-1. The identities, which must be in the
    // order of the paths, are compared instead of the names, so one file reached by two names is
    // found as well, and the message then gives both.
    for (size_t i = 1; i < paths.size(); ++i) {
        for (size_t j = 0; j < i; ++j) {
            if (identities[i] == identities[j]) {
                *failure = {paths[i],
                            paths[i] == paths[j]
                                ? "input file given twice"
                                : "the same input file as " + paths[j] + ", given twice",
                            exit_input};
                return false;
            }
        }
    }
    return true;
}

// Whatever is neither "elf" nor "srec" is called raw binary, so a further format would need a case
// here.
const char *format_name(const std::string &format)
{
    return format == "elf" ? "ELF" : format == "srec" ? "S-records" : "raw binary";
}

std::string target_name(const std::string &target)
{
    std::string name = target;
    // toupper takes only values of an unsigned char or EOF, so a negative char has to be cast
    // before the call. "orva3" becomes "ORVA3".
    for (char &c : name)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return name;
}

// bootkiln --info IMAGE [--json]
int inspect(const Options &options)
{
    if (options.inputs.size() != 1)
        return report({"--info",
                       options.inputs.empty()
                           ? "no image file given"
                           : "takes one image file, not " + std::to_string(options.inputs.size()),
                       exit_usage});
    // Build options are refused, not ignored, and the message joins them with blanks so that one
    // run names them all.
    const std::vector<std::string> build_options = build_options_given(options);
    if (!build_options.empty()) {
        std::string list;
        for (const std::string &o : build_options)
            list += (list.empty() ? "" : " ") + o;
        return report(
            {"--info", "only reads an image, and takes no build options: " + list, exit_usage});
    }
    const std::string &path = options.inputs[0];
    // Large buffers go back to the system when freed: the file's bytes are
    // let go once parsed, and with glibc's sliding threshold they would
    // stay in the heap beside everything read from them.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    ImageReport image;
    std::string error;
    // False means that there is nothing to report on. A damaged image returns true and is dealt
    // with below, after its report is printed.
    if (!read_image_report(path, &image, &error))
        return report({path, error, exit_input});
    if (options.json) {
        write_report_json(std::cout, image);
    } else {
        std::printf("bootkiln: %s: %s image for %s, %llu bytes, SHA-256 %s\n",
                    one_line(image.path).c_str(), format_name(image.format),
                    target_name(image.target).c_str(),
                    static_cast<unsigned long long>(image.file_bytes), image.sha256.c_str());
        write_report_text(std::cout, image, options.verbose || options.more_verbose, true);
        if (image.verified)
            std::printf("  verified: every byte sound\n");
    }
    // The error line goes to standard error, so standard output is flushed first to keep the
    // report ahead of it when both reach the same terminal or file.
    std::fflush(stdout);
    // A damaged image gets its full report and still ends with exit_input, so a script can go by
    // the exit code alone.
    if (!image.verified)
        return report(
            {path, damage_subject(image) + " is damaged: " + image.damage_text, exit_input});
    return exit_ok;
}

// Standard output sent elsewhere while it lives.
class StdoutAside
{
public:
    enum Where { kept, to_stderr, to_nowhere };
    // Redirects the file descriptor, not a stream object, so that output of child processes, which
    // inherit the descriptor, moves too.
    explicit StdoutAside(Where where)
    {
        if (where == kept)
            return;
        // Text still in the buffers belongs to the old destination, and without these flushes it
        // would come out at the new one.
        std::fflush(stdout);
        std::cout.flush();
        // Standard error is duplicated so that closing target below leaves the real one open.
        const int target = where == to_stderr ? dup(STDERR_FILENO) : open("/dev/null", O_WRONLY);
        saved_ = dup(STDOUT_FILENO);
        // Without a saved copy the redirection could not be undone, so if either descriptor is
        // missing the output stays where it is.
        if (target >= 0 && saved_ >= 0)
            dup2(target, STDOUT_FILENO);
        if (target >= 0)
            close(target);
    }
    // Flushes first, so that what was written meanwhile goes to the temporary destination, and
    // only then puts the old one back. With saved_ at -1 there is nothing to restore.
    ~StdoutAside()
    {
        if (saved_ < 0)
            return;
        std::fflush(stdout);
        std::cout.flush();
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
    }
    // A copy would restore and close the same descriptor a second time.
    StdoutAside(const StdoutAside &) = delete;
    StdoutAside &operator=(const StdoutAside &) = delete;

private:
    // The original standard output, owned by this object and closed by its destructor; -1 when
    // nothing was saved.
    int saved_ = -1;
};

// After a build: the image read back, as --info reads it, and what was
// written, as lines and the report, as JSON, or (-q) not at all.
int tell_what_was_written(const Options &options, const BuildRequest &request)
{
    ImageReport image;
    std::string error;
    // What is checked here is the finished file, not the plan it was made from, so damage done
    // while writing is caught before success is told. A failure ends with exit_build, as the
    // inputs are not at fault.
    if (!read_image_report(request.output, &image, &error))
        return report({request.output, "internal error: " + error, exit_build});
    if (!image.verified)
        return report({request.output,
                       "internal error: " + damage_subject(image) +
                           " reads back damaged: " + image.damage_text,
                       exit_build});
    // The image stands first in the list. The text form gives it a line of its own and so starts
    // its loop over the list at 1.
    std::vector<WrittenFile> written = {{image.path, image.format, image.sha256}};
    const std::pair<const std::string *, const char *> others[] = {{&request.binary, "binary"},
                                                                   {&request.srec, "srec"}};
    for (const auto &[file, format] : others) {
        // An empty name means that this extra format was not asked for.
        if (file->empty())
            continue;
        char resolved[PATH_MAX];
        written.push_back(
            {realpath(file->c_str(), resolved) ? resolved : *file, format, sha256_of_file(*file)});
    }
    // JSON is tested before quiet, in the same order main uses to place the build's notes, so with
    // both options given the object is still printed.
    if (options.json) {
        write_report_json(std::cout, image, &written);
        return exit_ok;
    }
    if (options.quiet)
        return exit_ok;
    std::printf("bootkiln: wrote %s (%s image for %s), SHA-256 %s\n", one_line(image.path).c_str(),
                format_name(image.format), target_name(image.target).c_str(), image.sha256.c_str());
    for (size_t i = 1; i < written.size(); ++i)
        std::printf("bootkiln: wrote %s (%s), SHA-256 %s\n", one_line(written[i].path).c_str(),
                    written[i].format == "binary" ? "raw binary" : "S-records",
                    written[i].sha256.c_str());
    std::fflush(stdout);
    const bool verbose = options.verbose || options.more_verbose;
    // One flag serves for both arguments, so a verbose build shows the longer lines and the
    // settings together.
    write_report_text(std::cout, image, verbose, verbose);
    return exit_ok;
}

} // namespace

int main(int argc, char **argv)
{
    Options options;
    Failure failure;
    if (!parse_options(std::vector<std::string>(argv + 1, argv + argc), &options, &failure))
        return report(failure);
    // Help comes before version and version before info when several are given, and all three are
    // settled before any input file is required.
    if (options.help) {
        std::fputs(help_text().c_str(), stdout);
        return exit_ok;
    }
    if (options.version)
        return print_version(options);

    if (options.info)
        return inspect(options);

    if (options.inputs.empty())
        return report({"", "no input files (see --help)", exit_usage});

    BuildRequest request;
    // The levels build on each other, as the tests below ask for more than 0 or more than 1.
    request.verbosity = options.more_verbose ? 2 : options.verbose ? 1 : 0;
    request.output = options.output.value;
    request.binary = options.binary.value;
    request.srec = options.srec.value;
    request.dump = options.dump;
    // Comes before any input is read, so an output that is refused costs no further work.
    if (!check_outputs(request, options.inputs, &failure))
        return report(failure);

    // Both lists are sized in advance because read_elf_file fills them by index. Entry i of each
    // belongs to input i, which check_distinct relies on.
    std::vector<ElfFile> files(options.inputs.size());
    std::vector<FileIdentity> identities(options.inputs.size());
    for (size_t i = 0; i < options.inputs.size(); ++i) {
        std::string error;
        if (!read_elf_file(options.inputs[i], &files[i], &error, &identities[i]))
            return report({options.inputs[i], error, exit_input});
    }
    if (!check_distinct(options.inputs, identities, &failure))
        return report(failure);

    ImagePlan plan;
    // The compressor is passed in as a function, so -maxcomp swaps it here for the whole plan.
    if (!make_plan(options, options.inputs, files,
                   options.maxcomp ? compress_segment_max : compress_segment, &plan, &failure))
        return report(failure);
    // Warnings go to standard error and do not stop the build, and so cannot get into the JSON on
    // standard output.
    for (const std::string &warning : plan.warnings)
        std::fprintf(stderr, "bootkiln: warning: %s\n", one_line(warning).c_str());
    // The estimate needs the finished plan. Made before the toolchain is looked for, the refusal
    // does not depend on having a compiler.
    if (!check_watchdog_time(plan, KILN_LOADER_VERSION, &failure))
        return report(failure);

    Toolchain toolchain;
    if (!find_toolchain(options.ccprefix.value, &toolchain, &failure))
        return report(failure);

    toolchain.verbose = request.verbosity > 0;
    // What the image records of its making.
    plan.generator_version = std::string("bootkiln ") + kiln_version_text();
    // Known only once the toolchain is found, and needed before build_image takes the plan. The
    // same goes for the inputs' hashes below.
    plan.linker_version = toolchain.linker_version();
    for (ImagePlan::Input &input : plan.inputs)
        input.sha256 = sha256_of_file(input.name);
    // The same version string went into the watchdog estimate, so the estimate and the build agree
    // on it.
    request.version = KILN_LOADER_VERSION;
    request.target_dir = program_folder() + "/" + KILN_TARGET_RELDIR;
    // -mqsvt concerns code compiled for the image; its own code is built in
    // advance, and the generated data need no such flag.
    const std::pair<bool, const char *> compile_flags[] = {{options.mv8, toolchain.v8_flag.c_str()},
                                                           {options.mflat, "-mflat"},
                                                           {options.msoft_float, "-msoft-float"}};
    for (const auto &[given, flag] : compile_flags) {
        // The V8 flag is a pointer into the toolchain's own string, so the table above can be made
        // only after find_toolchain has filled it.
        if (given)
            request.compile_flags.push_back(flag);
    }
    {
        // The notes of -v and of the tools stay off standard output, which
        // holds the JSON object alone with --json, and nothing with -q.
        const StdoutAside aside(options.json    ? StdoutAside::to_stderr
                                : options.quiet ? StdoutAside::to_nowhere
                                                : StdoutAside::kept);
        if (request.verbosity > 1)
            report_plan(plan);
        if (request.verbosity > 0)
            report_sections(plan);
        // Has to come before build_image, so that an interrupt during the build finds the clean-up
        // in place.
        install_interrupt_cleanup();
        if (!build_image(plan, toolchain, request, &failure)) {
            // Called ahead of report, so a pending interrupt is dealt with before the failure is
            // told as an ordinary error.
            raise_pending_interrupt();
            return report(failure);
        }
    }
    // The block above has ended and given standard output back, so this report goes where the user
    // sent it.
    return tell_what_was_written(options, request);
}

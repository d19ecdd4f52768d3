// bootkiln: builds a boot PROM image from SPARC ELF applications.

#include "compressor.h"
#include "elffile.h"
#include "imagebuild.h"
#include "imageplan.h"
#include "options.h"
#include "toolchain.h"

#include <cstdio>
#include <string>
#include <vector>

#ifndef KILN_VERSION
#define KILN_VERSION "unknown"
#endif
#ifndef KILN_TARGET_RELDIR
#define KILN_TARGET_RELDIR "../lib/bootkiln"
#endif

namespace
{

int report(const Failure &failure)
{
    if (failure.culprit.empty())
        std::fprintf(stderr, "bootkiln: error: %s\n", failure.what.c_str());
    else
        std::fprintf(stderr, "bootkiln: error: %s: %s\n", failure.culprit.c_str(),
                     failure.what.c_str());
    return failure.exit_code ? failure.exit_code : exit_usage;
}

// ERC32's memory controller and the offset of its UART A data register.
constexpr uint32_t erc32_mec = 0x01f80000;
constexpr uint32_t erc32_uart_a = 0xe0;
// ORVA2's timer prescaler and interrupt mask registers.
constexpr uint32_t orva2_timer = 0x80000060;
constexpr uint32_t orva2_irq_mask = 0x80000090;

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
    for (const ZeroFill &z : plan.zero_fills)
        std::printf("bootkiln: zero-fill       0x%08x %8u bytes\n", z.start, z.end - z.start);
}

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
            std::printf("bootkiln: MEC at 0x%08x: RAM size code %u, UART scaler %u\n", erc32_mec,
                        plan.mec_ram_code, plan.mec_uart_scaler);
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
        std::printf("bootkiln: console %u baud at %u MHz, scaler %u, UART %s0x%08x\n", plan.baud,
                    plan.freq_mhz, plan.uart_scaler, plan.pnp ? "found by scan, else " : "",
                    plan.uart);
        if (plan.init)
            std::printf("bootkiln: memory controller 0x%08x: 0x%08x 0x%08x 0x%08x\n", plan.memc,
                        plan.memcfg[0], plan.memcfg[1], plan.memcfg[2]);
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

} // namespace

int main(int argc, char **argv)
{
    Options options;
    Failure failure;
    if (!parse_options(std::vector<std::string>(argv + 1, argv + argc), &options, &failure))
        return report(failure);
    if (options.help) {
        std::fputs(help_text().c_str(), stdout);
        return exit_ok;
    }
    if (options.version) {
        std::printf("bootkiln %s\n", KILN_VERSION);
        return exit_ok;
    }

    if (options.inputs.empty())
        return report({"", "no input files (see --help)", exit_usage});

    BuildRequest request;
    request.verbosity = options.has("V") ? 2 : options.has("v") ? 1 : 0;
    request.output = options.text("o", "prom.out");
    request.binary = options.text("binary", "");
    request.srec = options.text("srec", "");
    request.dump = options.has("dump");
    if (!check_outputs(request, &failure))
        return report(failure);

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
    if (!make_plan(options, options.inputs, files, compress_segment, &plan, &failure))
        return report(failure);
    for (const std::string &warning : plan.warnings)
        std::fprintf(stderr, "bootkiln: warning: %s\n", warning.c_str());

    Toolchain toolchain;
    if (!find_toolchain(options.text("ccprefix", ""), &toolchain, &failure))
        return report(failure);

    toolchain.verbose = request.verbosity > 0;
    request.version = KILN_VERSION;
    request.target_dir = program_folder() + "/" + KILN_TARGET_RELDIR;
    // -mqsvt concerns compiled C only; the image's own code is assembly.
    for (const char *flag : {"mv8", "mflat", "msoft-float"}) {
        if (options.has(flag))
            request.compile_flags.push_back(std::string("-") + flag);
    }
    if (request.verbosity > 1)
        report_plan(plan);
    if (request.verbosity > 0)
        report_sections(plan);
    install_interrupt_cleanup();
    if (!build_image(plan, toolchain, request, &failure)) {
        raise_pending_interrupt();
        return report(failure);
    }
    std::printf("bootkiln: wrote %s (%zu sections, entry 0x%08x)\n", request.output.c_str(),
                plan.sections.size(), plan.entry);
    return exit_ok;
}

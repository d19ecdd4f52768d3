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
    std::fprintf(stderr, "bootkiln: error: %s: %s\n", failure.culprit.c_str(),
                 failure.what.c_str());
    return failure.exit_code ? failure.exit_code : exit_usage;
}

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
    std::printf("bootkiln: console %u baud at %u MHz, scaler %u, UART %s0x%08x\n", plan.baud,
                plan.freq_mhz, plan.uart_scaler, plan.pnp ? "found by scan, else " : "", plan.uart);
    if (plan.init)
        std::printf("bootkiln: memory controller 0x%08x: 0x%08x 0x%08x 0x%08x\n", plan.memc,
                    plan.memcfg[0], plan.memcfg[1], plan.memcfg[2]);
    else
        std::printf("bootkiln: no peripheral set-up\n");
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

    std::vector<ElfFile> files(options.inputs.size());
    for (size_t i = 0; i < options.inputs.size(); ++i) {
        std::string error;
        if (!read_elf_file(options.inputs[i], &files[i], &error))
            return report({options.inputs[i], error, exit_input});
    }

    ImagePlan plan;
    if (!make_plan(options, options.inputs, files, compress_segment, &plan, &failure))
        return report(failure);
    for (const std::string &warning : plan.warnings)
        std::fprintf(stderr, "bootkiln: warning: %s\n", warning.c_str());

    Toolchain toolchain;
    if (!find_toolchain(options.text("ccprefix", ""), &toolchain, &failure))
        return report(failure);

    BuildRequest request;
    request.verbosity = options.has("V") ? 2 : options.has("v") ? 1 : 0;
    toolchain.verbose = request.verbosity > 0;
    request.output = options.text("o", "prom.out");
    request.binary = options.text("binary", "");
    request.srec = options.text("srec", "");
    request.dump = options.has("dump");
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
    if (!build_image(plan, toolchain, request, &failure))
        return report(failure);
    std::printf("bootkiln: wrote %s (%zu sections, entry 0x%08x)\n", request.output.c_str(),
                plan.sections.size(), plan.entry);
    return exit_ok;
}

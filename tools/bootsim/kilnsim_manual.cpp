// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
// Writes kilnsim's manual page at build time from the option table and the
// texts that make its --help, so that the two cannot drift apart.
//
// usage: kilnsim_manual
#include "kilnsim_options.h"
#include "manpage.h"

#include <cstdio>
#include <string>

namespace
{

ManPage page()
{
    ManPage page =
        kiln_command_page("kilnsim", "boot a Boot Kiln PROM image on a simulated board",
                          {std::string("`kilnsim` ") + kilnsim::synopsis(), "`kilnsim --help`"},
                          kilnsim::description());
    for (const kilnsim::Option &o : kilnsim::options())
        page.options.push_back({o.name, o.argument, o.help});
    page.after_options.push_back(man_exit_status(kilnsim::exit_statuses()));
    page.after_options.push_back(
        {"EXAMPLES",
         {man_paragraph("Boot an image to the application's entry at the clock and rate it "
                        "was made for:"),
          man_example("kilnsim app.prom"),
          man_paragraph("Run its raw binary on a 4-processor board until the application "
                        "halts, with the terminal at 38400 baud:"),
          man_example("kilnsim --cpus 4 --baud 38400 --until halt app.bin")}});
    page.after_options.push_back(man_paragraphs("SEE ALSO", {"`bootkiln`(1)"}));
    return page;
}

} // namespace

int main()
{
    std::fputs(man_page_roff(page()).c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
// Writes kilnpanel(1) at build time from the option table and the texts
// that make --help, so that the page cannot drift from the program.
//
// usage: kilnpanel_manual > kilnpanel.1

#include "commandline.h"
#include "manpage.h"

#include <cstdio>
#include <string>

namespace
{

// Builds the manual page as a ManPage value and prints it as roff text on standard output. page()
// fills in the description, options, exit statuses and longer sections from the panel_ functions,
// so those follow the program by themselves. The sections from files(), environment() and
// examples() are written out by hand here and must be edited whenever the behaviour they describe
// changes. main() renders the page and reports a failed flush through its exit status.
ManSection files()
{
    return {"FILES",
            {man_item("`~/.bootkiln`",
                      "The home settings file: the form as it was when the window closed, "
                      "restored when it opens again. --print-command and --run leave it alone."),
             man_item("<name>`.bootkiln`",
                      "A settings file written by Save: one line per option that differs from "
                      "its default, plus every switch of the form as 0 or 1. Open, "
                      "--print-command and --run read it."),
             man_item("`bootkiln`", "The image generator, taken from kilnpanel's own folder "
                                    "when it is installed there, otherwise from `PATH`.")}};
}

// The PATH item describes what find_generator() does, and the display item relies on offscreen()
// in settingsrun.cpp naming the platform itself. A change to either has to be carried over into
// this text.
ManSection environment()
{
    return {"ENVIRONMENT",
            {man_item("`HOME`", "The folder of the home settings file."),
             man_item("`PATH`", "Where bootkiln is looked for when it is not beside kilnpanel; "
                                "bootkiln runs with kilnpanel's folder first on it."),
             man_item("`DISPLAY`, `WAYLAND_DISPLAY`, `QT_QPA_PLATFORM`",
                      "Where the window opens, as for every Qt program; --help, --version, "
                      "--print-command and --run do not read them.")}};
}

// The Makefile rule is one string with a line break and a tab inside it. The tab has to stay,
// since make by default takes a line as a recipe only when it starts with one.
ManSection examples()
{
    return {"EXAMPLES",
            {man_paragraph("Set the image up in the window and save the form as `board.bootkiln`; "
                           "then build the same image where there is no display, in CI for "
                           "example:"),
             man_example("kilnpanel --run board.bootkiln"),
             man_paragraph("A Makefile rule that rebuilds the image when the settings or the "
                           "application change (`board.bootkiln` names `app.elf` and -o "
                           "`app.prom`):"),
             man_example("app.prom: board.bootkiln app.elf\n"
                         "\tkilnpanel --run board.bootkiln"),
             man_paragraph("The command Run would execute, to read or to keep in a script:"),
             man_example("kilnpanel --print-command board.bootkiln")}};
}

ManPage page()
{
    ManPage page = kiln_command_page(
        "kilnpanel", "desktop front end of the bootkiln boot PROM image generator",
        {"`kilnpanel` [<qt-option>...]", "`kilnpanel --print-command` <file>",
         "`kilnpanel --run` <file>", "`kilnpanel --help`", "`kilnpanel --version`"},
        panel_description());
    // Copies every row of the option table in table order, so a new option reaches the page
    // without an edit here.
    for (const PanelOption &option : panel_options())
        page.options.push_back({option.name, option.argument, option.help});
    page.after_options = {man_paragraphs("RUNNING WITHOUT A WINDOW", panel_without_window()),
                          man_paragraphs("QT OPTIONS", panel_qt_options()),
                          man_exit_status(panel_exit_statuses()),
                          files(),
                          environment(),
                          examples(),
                          man_paragraphs("SEE ALSO", {"`bootkiln`(1)"})};
    return page;
}

} // namespace

int main()
{
    std::fputs(man_page_roff(page()).c_str(), stdout);
    // Output to a file is buffered, so a write error such as a full disk may show only at this
    // flush. Status 1 then lets the build step fail.
    return std::fflush(stdout) == 0 ? 0 : 1;
}

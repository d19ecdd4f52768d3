// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
// Writes bootkiln's manual page and its bash completion at build time,
// from the option table and the texts that make --help, so that none of
// them can drift from the program.
//
// usage: bootkiln_manual page | completion

#include "manpage.h"
#include "options.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

namespace
{

// Works on its own copy, so the caller's title keeps its case. The cast matters: std::toupper is
// undefined for a negative value other than EOF, and a plain char outside ASCII can be negative.
std::string upper(std::string text)
{
    for (char &c : text)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Turns the option table into manual entries in table order, which is also the order of --help.
// option_help fills in the defaults, so a changed default reaches the page without an edit here.
std::vector<ManOption> options()
{
    std::vector<ManOption> list;
    // The dashes follow the rule that parse_options enforces: two for an option marked own, one
    // for the others, so the page shows --json but -nocomp.
    for (const OptionDef &def : option_table())
        list.push_back({std::string(def.own ? "--" : "-") + def.name, def.value_name,
                        option_help(def)});
    return list;
}

// The topics after the options; one without a title goes on from the
// topic before it.
std::vector<ManSection> topics()
{
    std::vector<ManSection> sections;
    for (const HelpTopic &topic : help_topics()) {
        // The sections.empty() test guards the back() call below: a first topic without a title
        // still opens a section, with an empty name. In the present list the untitled topic comes
        // after "Report", so its paragraphs land under REPORT.
        if (!topic.title.empty() || sections.empty())
            sections.push_back({upper(topic.title), {}});
        for (const std::string &paragraph : topic.paragraphs)
            sections.back().blocks.push_back(man_paragraph(paragraph));
    }
    // Added after the loop, because a topic without a title joins whatever section is last at that
    // moment.
    sections.push_back(man_exit_status(exit_statuses()));
    return sections;
}

// The same page for every install prefix: one build makes the package
// (/usr) and the local install (/usr/local).
ManSection files()
{
    // Typed in by hand rather than derived from the option table, so a renamed target object,
    // install folder or default output has to be changed here as well.
    return {"FILES",
            {man_item("`/usr/lib/bootkiln/`, `/usr/local/lib/bootkiln/`",
                      "The target objects every image is linked with (`kilnstart.o`, "
                      "`sectunpack.o`, `sectcopy.o`, `busprobe.o`, `decode.o`, `kilnlibc.o`) "
                      "and the fixed linker script `image.ld`. bootkiln takes them from "
                      "`../lib/bootkiln` beside its own program, wherever the tree is "
                      "installed: `/usr/lib/bootkiln` for `/usr/bin/bootkiln`, "
                      "`/usr/local/lib/bootkiln` for `/usr/local/bin/bootkiln`; "
                      "`bootkiln --version` names the folder it uses. They are SPARC "
                      "objects, not libraries of the host."),
             man_item("`prom.out`", "The image when -o names no other file."),
             man_item("`dump.s`", "The image's generated data with every stored byte written "
                                  "out, with -dump."),
             man_item("`./bdinit.o`", "The board's own initialisation routines, with -bdinit."),
             man_item("`~/.bootkiln`",
                      "kilnpanel's home settings file: the form carried from one session to "
                      "the next. bootkiln does not read it; kilnpanel passes the form to it as "
                      "options.")}};
}

ManSection environment()
{
    return {"ENVIRONMENT",
            {man_item("`PATH`", "Where the SPARC cross compiler is looked for, unless -ccprefix "
                                "names a path; its linker and objcopy come with it."),
             man_item("`TMPDIR`", "Where each run makes its private work folder for the "
                                  "intermediate files (`/tmp` when not set); it is removed "
                                  "at the end."),
             man_paragraph("The cross compiler and linker run with bootkiln's environment, "
                           "so the variables they read themselves apply to them too.")}};
}

ManSection examples()
{
    // The 50 MHz and 19200 baud of the first caption are literals, unlike the {default} figures in
    // the options' help, and must be kept in step with the initial values in Options. The second
    // command holds a backslash before its line break, which the shell reads as one continued
    // command.
    return {"EXAMPLES",
            {man_paragraph("An image for an ORVA3 board with the defaults (50 MHz, 19200 baud, "
                           "the application's sections compressed), written to `app.prom`:"),
             man_example("bootkiln -o app.prom app.elf"),
             man_paragraph("Uncompressed, at 40 MHz and 38400 baud, also as a raw binary and "
                           "as S-records:"),
             man_example("bootkiln -nocomp -freq 40 -baud 38400 -o demo.prom \\\n"
                         "    --binary demo.bin --srec demo.srec app.elf"),
             man_paragraph("What an image holds, checked section by section, and the same "
                           "for programs:"),
             man_example("bootkiln --info app.prom\nbootkiln --info --json app.prom")}};
}

ManPage page()
{
    ManPage page = kiln_command_page(
        "bootkiln", "build boot PROM images for 32-bit SPARC processors",
        {"`bootkiln` [<options>] [`--`] <input_file>...", "`bootkiln --info` [`--json`] <image>",
         "`bootkiln --help`", "`bootkiln --version`"},
        help_description());
    page.options = options();
    page.after_options = topics();
    // The order inside the braces is the order on the page, between the help topics and SEE ALSO.
    for (const ManSection &section : {files(), environment(), examples()})
        page.after_options.push_back(section);
    page.after_options.push_back(
        man_paragraphs("SEE ALSO", {"`kilnpanel`(1), `kilnsim`(1), `bootkiln-info`(5)"}));
    return page;
}

// Options are offered after a dash; file names after an option that takes
// text (-o, --binary, --srec, -ccprefix, which may be a path) and for the
// input files; nothing after an option that takes a number or an address.
std::string completion()
{
    // The names are separated by spaces, as compgen -W expects; the other two lists use |, because
    // they are pasted into the script as patterns of a case statement.
    std::string names, text_options, value_options;
    for (const OptionDef &def : option_table()) {
        const std::string name = std::string(def.own ? "--" : "-") + def.name;
        names += (names.empty() ? "" : " ") + name;
        // A flag goes into neither list, so after -nocomp the script takes its general branch.
        // Numbers, reals, addresses, words, lists and the choice -selfcheck all land in
        // value_options.
        if (def.kind == ValueKind::text)
            text_options += (text_options.empty() ? "" : "|") + name;
        else if (def.kind != ValueKind::none)
            value_options += (value_options.empty() ? "" : "|") + name;
    }
    // After a value option the script returns with COMPREPLY empty. The text options' branch does
    // nothing and so falls past esac to the file names, as does a word without a dash. Both lists
    // must hold at least one name, since a case branch without a pattern is a syntax error in
    // bash.
    return "# bash completion for bootkiln, written from its option table.\n"
           "_bootkiln()\n"
           "{\n"
           "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
           "    COMPREPLY=()\n"
           "    case $prev in\n"
           "        " + value_options + ")\n"
           "            return ;;\n"
           "        " + text_options + ")\n"
           "            ;;\n"
           "        *)\n"
           "            if [[ $cur == -* ]]; then\n"
           "                mapfile -t COMPREPLY < <(compgen -W '" + names + "' -- \"$cur\")\n"
           "                return\n"
           "            fi ;;\n"
           "    esac\n"
           "    compopt -o filenames 2>/dev/null\n"
           "    mapfile -t COMPREPLY < <(compgen -f -- \"$cur\")\n"
           "}\n"
           "complete -F _bootkiln bootkiln\n";
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 2 && std::strcmp(argv[1], "page") == 0)
        std::fputs(man_page_roff(page()).c_str(), stdout);
    else if (argc == 2 && std::strcmp(argv[1], "completion") == 0)
        std::fputs(completion().c_str(), stdout);
    else {
        std::fprintf(stderr, "usage: bootkiln_manual page | completion\n");
        return 1;
    }
    // Output is buffered, so a write error such as a full disk may show up only at the flush; exit
    // status 1 then lets the build step fail.
    return std::fflush(stdout) == 0 ? 0 : 1;
}

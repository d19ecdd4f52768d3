// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#ifndef KILN_MANPAGE_H
#define KILN_MANPAGE_H

#include <string>
#include <type_traits>
#include <vector>

// A manual page written from the same tables as a program's --help, so
// that the two cannot drift apart.
//
// Text in every field is plain text with three marks: `code` is set in bold
// and copied exactly (file names, commands, values to type); a word that
// starts with a dash and a letter (-o, --info, -msoft-float) is an option,
// set in bold; <name> (a letter first, no blanks) is a placeholder, set in
// italics without its brackets. Line breaks and the indents after them are folded
// into single spaces, so text wrapped for a terminal can be given as it is.
// The writer escapes everything else: backslashes, a line's leading dot
// or apostrophe, and the dashes of options and code as minus signs.

struct ManOption {
    std::string name;     // as typed, dashes included: "-o", "--info"
    std::string argument; // "" for a switch; "<file>", "<ncpu> <entry1> ..."
    std::string help;
};

struct ManBlock {
    enum class Kind {
        paragraph,
        item,    // `term` with `text` indented below it
        example, // lines kept as they are, in a fixed-width font
        bullet,  // `text` indented after a bullet, or after `term` ("1.") when given
    };
    Kind kind = Kind::paragraph;
    std::string term;
    std::string text;
};

ManBlock man_paragraph(std::string text);
ManBlock man_item(std::string term, std::string text);
ManBlock man_example(std::string lines);
ManBlock man_bullet(std::string text, std::string marker = "");

struct ManSection {
    std::string title; // "EXIT STATUS"; upper case by the convention of manual pages
    std::vector<ManBlock> blocks;
};

struct ManPage {
    std::string name;    // "bootkiln"
    std::string section; // "1"
    std::string summary; // the NAME line after "bootkiln - "
    std::string date;    // YYYY-MM-DD
    std::string source;  // "Boot Kiln 0.3.0"
    std::string manual;  // "User Commands"
    std::vector<std::string> synopsis;      // one usage line each; empty for no SYNOPSIS
    std::vector<ManSection> before_options; // DESCRIPTION and the like
    std::vector<ManOption> options;         // the OPTIONS section, in this order
    std::vector<ManSection> after_options;
};

// The head every page of Boot Kiln's own commands has: section 1 of the
// user commands, this release as the source, dated for the build, and a
// DESCRIPTION of the paragraphs that open the command's --help. The caller
// adds the options and the sections after them.
ManPage kiln_command_page(std::string name, std::string summary, std::vector<std::string> synopsis,
                          const std::vector<std::string> &description);

// A section of plain paragraphs.
ManSection man_paragraphs(std::string title, const std::vector<std::string> &paragraphs);

// EXIT STATUS from a command's table of statuses, each a code (a number, or
// words for a range) and its meaning.
template <typename Status> ManSection man_exit_status(const std::vector<Status> &statuses)
{
    ManSection section{"EXIT STATUS", {}};
    for (const Status &status : statuses) {
        if constexpr (std::is_integral_v<decltype(status.code)>)
            section.blocks.push_back(man_item(std::to_string(status.code), status.meaning));
        else
            section.blocks.push_back(man_item(status.code, status.meaning));
    }
    return section;
}

// The page in roff with the man macros.
std::string man_page_roff(const ManPage &page);

// One text in roff (see above), as it stands in a filled paragraph.
std::string man_text(const std::string &text);

// The date for a page written now: SOURCE_DATE_EPOCH when it is set (a
// reproducible build), else today, in UTC.
std::string man_date();

#endif

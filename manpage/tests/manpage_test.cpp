// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#include "manpage.h"

#include <gtest/gtest.h>

namespace
{

// Pins down the exact roff produced for given input. The first test runs man_text alone over a
// table of short strings; the second builds a whole page, renders it with man_page_roff and
// searches the result for expected fragments. Expected strings hold C++ escapes, so "\\-" there
// stands for the two characters \- in the output.
TEST(ManText, Escaping)
{
    struct Case {
        const char *name;
        const char *text;
        const char *roff;
    };
    // Marks are set beside near misses: "-msoft-float" turns bold with both dashes escaped, while
    // "-1" and "0x60-0x9c" must come through unchanged.
    const Case cases[] = {
        {"plain", "the PROM's size", "the PROM's size"},
        {"backslash", "C:\\opt and \\fB", "C:\\eopt and \\efB"},
        {"option", "see -rstaddr, (-ramws) and --info.",
         "see \\fB\\-rstaddr\\fR, (\\fB\\-ramws\\fR) and \\fB\\-\\-info\\fR."},
        {"option with dashes", "-msoft-float", "\\fB\\-msoft\\-float\\fR"},
        {"hyphen in a word", "plug-and-play 0x60-0x9c", "plug-and-play 0x60-0x9c"},
        {"not an option", "-1 and - and -- alone", "-1 and - and -- alone"},
        {"code", "run `sparc64-linux-gnu-gcc -m32`", "run \\fBsparc64\\-linux\\-gnu\\-gcc \\-m32\\fR"},
        {"unclosed code", "a ` b", "a ` b"},
        {"placeholder", "<prefix>-gcc <ncpu> <entry1> ...",
         "\\fIprefix\\fR-gcc \\fIncpu\\fR \\fIentry1\\fR ..."},
        {"not a placeholder", "a < b and <1> and <a b>", "a < b and <1> and <a b>"},
        {"folded", "one\n                            two  three\n", "one two three"},
    };
    // EXPECT_EQ lets the remaining cases run after a failure, and the name tells which one failed.
    for (const Case &c : cases)
        EXPECT_EQ(man_text(c.text), c.roff) << c.name;
}

TEST(ManPage, RequestCharactersAtLineStartsAreEscaped)
{
    ManPage page;
    page.name = "kiln-tool";
    page.section = "1";
    page.summary = "a tool";
    page.date = "2024-01-02";
    // The quotes inside the source must become \(dq, or they would end the .TH argument early.
    page.source = "Boot Kiln \"0.3.0\"";
    page.manual = "User Commands";
    page.synopsis = {"`kiln-tool` [<options>] <file>..."};
    // A dot or apostrophe opens a paragraph, an example line and a bullet, as each reaches
    // text_line by its own path. The empty line in the example must come out as .sp.
    page.before_options = {{"DESCRIPTION",
                            {man_paragraph(".bootkiln is read first"),
                             man_paragraph("'quoted' text"),
                             man_example("kiln-tool -o x.prom\n\n.hidden"),
                             man_bullet("'first"), man_bullet("second", "2.")}}};
    page.options = {{"-o", "<file>", "the output"}, {"--info", "", "'s answer"}};
    page.after_options = {{"EXIT STATUS", {man_item("0", "success")}}};
    const std::string roff = man_page_roff(page);
    // Each fragment is searched for on its own, so the order of the sections is not checked.
    for (const char *expected :
         {".TH \"kiln-tool\" 1 \"2024-01-02\" \"Boot Kiln \\(dq0.3.0\\(dq\" \"User Commands\"\n",
          ".SH NAME\nkiln-tool \\- a tool\n",
          ".SH SYNOPSIS\n\\fBkiln\\-tool\\fR [\\fIoptions\\fR] \\fIfile\\fR...\n",
          ".PP\n\\&.bootkiln is read first\n", ".PP\n\\&'quoted' text\n",
          ".nf\nkiln\\-tool \\-o x.prom\n.sp\n\\&.hidden\n.fi\n",
          ".IP \\(bu 2\n\\&'first\n", ".IP \"2.\" 4\nsecond\n",
          ".SH OPTIONS\n.TP\n\\fB\\-o\\fR \\fIfile\\fR\nthe output\n",
          ".TP\n\\fB\\-\\-info\\fR\n\\&'s answer\n", ".SH \"EXIT STATUS\"\n.TP\n0\nsuccess\n"})
        EXPECT_NE(roff.find(expected), std::string::npos) << expected << "\nin:\n" << roff;
}

} // namespace

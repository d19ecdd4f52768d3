// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#include "manpage.h"

#include "kilnversion.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace
{

// Turns a ManPage into one string of roff. man_page_roff appends the title line, NAME, SYNOPSIS,
// the leading sections, OPTIONS and the trailing sections in that order, leaving out SYNOPSIS or
// OPTIONS when empty. Prose passes through man_text, which folds blanks and then sets marks in
// bold or italics; example blocks are escaped character by character instead, so their layout
// survives. text_line comes last, on finished roff, because it judges a line by its first
// character. The builders store plain text, so escaping happens once, while the page is written.
bool letter(char c)
{
    return std::isalpha(static_cast<unsigned char>(c)) != 0;
}

bool word_char(char c)
{
    // The cast matters for bytes above 127, such as UTF-8 text: isalnum is undefined for a
    // negative char.
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_';
}

// One character as roff text: backslashes printed, dashes as minus signs
// where they are typed.
void put_char(std::string *out, char c, bool typed)
{
    if (c == '\\')
        *out += "\\e";
    else if (c == '-' && typed)
        *out += "\\-";
    else
        *out += c;
}

// The length of a <placeholder> at `at`, or 0.
size_t placeholder_length(const std::string &text, size_t at)
{
    // `at` must lie inside the text. Asking for a letter right after the bracket keeps "a < b" and
    // "<1>" as ordinary text.
    if (text[at] != '<' || at + 1 >= text.size() || !letter(text[at + 1]))
        return 0;
    size_t end = at + 1;
    while (end < text.size() && (word_char(text[end]) || text[end] == '.'))
        ++end;
    return end < text.size() && text[end] == '>' ? end + 1 - at : 0;
}

// The length of an option word at `at` (-o, --info), or 0.
size_t option_length(const std::string &text, size_t at)
{
    // An option starts the text or follows a blank, an opening bracket or a quote, so the dashes
    // inside "plug-and-play" don't count.
    if (text[at] != '-' || (at > 0 && !std::strchr(" ([\"'", text[at - 1])))
        return 0;
    size_t name = at + 1;
    if (name < text.size() && text[name] == '-')
        ++name;
    // Turns down "-", "--" and "-1", which have no letter after the dashes.
    if (name >= text.size() || !letter(text[name]))
        return 0;
    size_t end = name;
    while (end < text.size() && word_char(text[end]))
        ++end;
    return end - at;
}

// Folds line breaks with the indents after them, and runs of blanks, into
// one blank each; no blank at either end.
std::string fold(const std::string &text)
{
    std::string out;
    for (char c : text) {
        if (c == '\n' || c == ' ' || c == '\t') {
            // Skipping a blank when out is empty drops leading ones; skipping it after another
            // blank collapses a run. At most one can be left at the end, so a single pop_back is
            // enough.
            if (!out.empty() && out.back() != ' ')
                out += ' ';
        } else {
            out += c;
        }
    }
    if (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

// roff reads a line that starts with a dot or an apostrophe as a request.
std::string text_line(const std::string &line)
{
    // \& prints nothing and has no width, but it moves the dot or apostrophe off the first column.
    // Only the first character is looked at, so each output line needs its own call.
    if (!line.empty() && (line[0] == '.' || line[0] == '\''))
        return "\\&" + line + "\n";
    return line + "\n";
}

// A macro's argument in double quotes.
std::string quoted_argument(const std::string &text)
{
    std::string out = "\"";
    for (char c : text) {
        // A bare quote would end the argument early, so it is written as the named character.
        if (c == '"')
            out += "\\(dq";
        else
            put_char(&out, c, false);
    }
    return out + "\"";
}

std::string option_term(const ManOption &option)
{
    std::string term = "\\fB";
    for (char c : option.name)
        put_char(&term, c, true);
    term += "\\fR";
    if (!option.argument.empty()) {
        const std::string argument = man_text(option.argument);
        // A bare word is a placeholder too.
        term += " " + (argument.find("\\f") == std::string::npos
                           ? "\\fI" + argument + "\\fR"
                           : argument);
    }
    return term;
}

void write_block(std::string *out, const ManBlock &block)
{
    switch (block.kind) {
    case ManBlock::Kind::paragraph:
        *out += ".PP\n" + text_line(man_text(block.text));
        break;
    // .TP takes the next line as the tag and what follows as the body, so the term must fill
    // exactly one line. man_text ensures that by folding line breaks away.
    case ManBlock::Kind::item:
        *out += ".TP\n" + text_line(man_text(block.term)) + text_line(man_text(block.text));
        break;
    case ManBlock::Kind::bullet:
        *out += ".IP " + (block.term.empty() ? std::string("\\(bu 2") : quoted_argument(block.term) + " 4") +
                "\n" + text_line(man_text(block.text));
        break;
    // Between .nf and .fi roff keeps line breaks. man_text is not used here, as its folding would
    // join the lines and lose their indents.
    case ManBlock::Kind::example: {
        *out += ".PP\n.RS 4\n.nf\n";
        size_t start = 0;
        while (start < block.text.size()) {
            size_t end = block.text.find('\n', start);
            // The last line may lack a newline; it then runs to the end of the text, and start
            // moves past the size to end the loop. A final newline adds no empty line.
            if (end == std::string::npos)
                end = block.text.size();
            std::string line;
            for (size_t i = start; i < end; ++i)
                put_char(&line, block.text[i], true);
            *out += line.empty() ? ".sp\n" : text_line(line);
            start = end + 1;
        }
        *out += ".fi\n.RE\n";
        break;
    }
    }
}

void write_section(std::string *out, const ManSection &section)
{
    *out += ".SH " + quoted_argument(section.title) + "\n";
    for (const ManBlock &block : section.blocks)
        write_block(out, block);
}

} // namespace

ManPage kiln_command_page(std::string name, std::string summary, std::vector<std::string> synopsis,
                          const std::vector<std::string> &description)
{
    ManPage page;
    page.name = std::move(name);
    page.section = "1";
    page.summary = std::move(summary);
    page.date = man_date();
    page.source = std::string("Boot Kiln ") + kiln_version();
    page.manual = "User Commands";
    page.synopsis = std::move(synopsis);
    page.before_options = {man_paragraphs("DESCRIPTION", description)};
    return page;
}

ManSection man_paragraphs(std::string title, const std::vector<std::string> &paragraphs)
{
    ManSection section{std::move(title), {}};
    for (const std::string &paragraph : paragraphs)
        section.blocks.push_back(man_paragraph(paragraph));
    return section;
}

ManBlock man_paragraph(std::string text)
{
    return {ManBlock::Kind::paragraph, "", std::move(text)};
}

ManBlock man_item(std::string term, std::string text)
{
    return {ManBlock::Kind::item, std::move(term), std::move(text)};
}

ManBlock man_example(std::string lines)
{
    return {ManBlock::Kind::example, "", std::move(lines)};
}

ManBlock man_bullet(std::string text, std::string marker)
{
    return {ManBlock::Kind::bullet, std::move(marker), std::move(text)};
}

std::string man_text(const std::string &text)
{
    // Folding first leaves a space as the only blank option_length can meet before a dash, and
    // guarantees a result without newlines, which callers rely on to build single roff lines.
    const std::string folded = fold(text);
    std::string out;
    for (size_t i = 0; i < folded.size();) {
        const char c = folded[i];
        // Code is tried before the other marks, so options and placeholders inside backticks stay
        // part of the bold run. An unclosed backtick falls through and is printed as it is.
        if (c == '`') {
            const size_t close = folded.find('`', i + 1);
            if (close != std::string::npos) {
                out += "\\fB";
                for (size_t k = i + 1; k < close; ++k)
                    put_char(&out, folded[k], true);
                out += "\\fR";
                i = close + 1;
                continue;
            }
        }
        if (const size_t n = placeholder_length(folded, i)) {
            out += "\\fI";
            for (size_t k = i + 1; k < i + n - 1; ++k)
                put_char(&out, folded[k], false);
            out += "\\fR";
            i += n;
            continue;
        }
        if (const size_t n = option_length(folded, i)) {
            out += "\\fB";
            for (size_t k = i; k < i + n; ++k)
                put_char(&out, folded[k], true);
            out += "\\fR";
            i += n;
            continue;
        }
        put_char(&out, c, false);
        ++i;
    }
    return out;
}

std::string man_page_roff(const ManPage &page)
{
    std::string out = ".\\\" Generated from the program's option table; edit that, not this.\n";
    out += ".TH " + quoted_argument(page.name) + " " + page.section + " " +
           quoted_argument(page.date) + " " + quoted_argument(page.source) + " " +
           quoted_argument(page.manual) + "\n";
    // Left-aligned and unhyphenated: option names, file names and commands
    // are read exactly as they stand.
    out += ".nh\n.ad l\n";
    // Plain, as the indexers that read NAME lines expect.
    std::string name;
    for (char c : page.name)
        put_char(&name, c, false);
    out += ".SH NAME\n" + text_line(name + " \\- " + man_text(page.summary));
    if (!page.synopsis.empty()) {
        out += ".SH SYNOPSIS\n";
        // Usage lines are filled text, so without .br between them roff would run them together.
        for (size_t i = 0; i < page.synopsis.size(); ++i)
            out += (i ? ".br\n" : "") + text_line(man_text(page.synopsis[i]));
    }
    for (const ManSection &section : page.before_options)
        write_section(&out, section);
    if (!page.options.empty()) {
        out += ".SH OPTIONS\n";
        for (const ManOption &option : page.options)
            out += ".TP\n" + text_line(option_term(option)) + text_line(man_text(option.help));
    }
    for (const ManSection &section : page.after_options)
        write_section(&out, section);
    return out;
}

std::string man_date()
{
    std::time_t now = std::time(nullptr);
    if (const char *epoch = std::getenv("SOURCE_DATE_EPOCH")) {
        char *end = nullptr;
        const long long seconds = std::strtoll(epoch, &end, 10);
        // The variable counts only when all of it is a number; an empty value or "12x" keeps the
        // current time, and "0" gives 1970-01-01.
        if (end != epoch && *end == '\0')
            now = static_cast<std::time_t>(seconds);
    }
    char text[16] = "";
    std::tm tm{};
    // UTC makes the date independent of the machine's time zone. If the conversion fails, text
    // stays empty and so does the date.
    if (gmtime_r(&now, &tm))
        std::strftime(text, sizeof text, "%Y-%m-%d", &tm);
    return text;
}

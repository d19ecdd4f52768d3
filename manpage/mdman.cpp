// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
// Turns one of our Markdown documents into a manual page at build time,
// so that the page and the document are the same text. It reads the little
// Markdown those documents use: headings, paragraphs, tables (each row
// becomes an item: the first cell, then the others), lists ("- " and
// "1. ", an item's further lines indented) and code blocks (indented or
// fenced). The first-level heading is the document's title;
// the page's NAME line says it instead.
//
// usage: mdman NAME SECTION SUMMARY SOURCE MANUAL SEE_ALSO < DOCUMENT.md

#include "manpage.h"

#include <cctype>
#include <cstdio>
#include <iostream>
#include <string>

namespace
{

std::string trim(const std::string &text)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return "";
    return text.substr(first, text.find_last_not_of(" \t") + 1 - first);
}

std::string heading(std::string text)
{
    std::string title;
    for (char c : text) {
        if (c != '`')
            title += char(std::toupper(static_cast<unsigned char>(c)));
    }
    return trim(title);
}

std::vector<std::string> cells(const std::string &row)
{
    std::vector<std::string> list;
    std::string inner = trim(row);
    inner = inner.substr(1, inner.size() > 1 && inner.back() == '|' ? inner.size() - 2
                                                                     : std::string::npos);
    size_t start = 0;
    for (;;) {
        const size_t bar = inner.find('|', start);
        list.push_back(trim(inner.substr(start, bar - start)));
        if (bar == std::string::npos)
            return list;
        start = bar + 1;
    }
}

class Reader
{
public:
    explicit Reader(std::vector<ManSection> *sections) : sections_(sections) {}

    void line(const std::string &text)
    {
        if (fenced_) {
            if (text.compare(0, 3, "```") == 0)
                end_block();
            else
                code_ += text + "\n";
            return;
        }
        const bool row = !trim(text).empty() && trim(text)[0] == '|';
        if (!row)
            rows_ = 0;
        if (text.compare(0, 3, "```") == 0) {
            end_block();
            fenced_ = true;
        } else if (text.compare(0, 2, "# ") == 0) {
            end_block();
            section("DESCRIPTION");
        } else if (text.compare(0, 3, "## ") == 0 || text.compare(0, 4, "### ") == 0) {
            end_block();
            section(heading(text.substr(text.find(' ') + 1)));
        } else if (trim(text).empty()) {
            if (code_.empty())
                end_block();
            else
                code_ += "\n";
        } else if (text.compare(0, 4, "    ") == 0 && paragraph_.empty()) {
            code_ += text.substr(4) + "\n";
        } else if (row) {
            end_block();
            table_row(text);
        } else if (const size_t n = list_marker(text)) {
            end_block();
            marker_ = text.substr(0, n - 1);
            paragraph_ = text.substr(n) + "\n";
        } else {
            flush_code();
            paragraph_ += text + "\n";
        }
    }

    void end_block()
    {
        flush_code();
        fenced_ = false;
        if (!paragraph_.empty())
            add(marker_.empty() ? man_paragraph(paragraph_)
                                : man_bullet(paragraph_, marker_ == "-" ? "" : marker_));
        paragraph_.clear();
        marker_.clear();
    }

private:
    // The length of a list item's marker with its blank ("- ", "12. "), or 0.
    static size_t list_marker(const std::string &text)
    {
        if (text.compare(0, 2, "- ") == 0)
            return 2;
        size_t digits = 0;
        while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits])))
            ++digits;
        return digits > 0 && text.compare(digits, 2, ". ") == 0 ? digits + 2 : 0;
    }

    void section(const std::string &title) { sections_->push_back({title, {}}); }

    void add(ManBlock block)
    {
        if (sections_->empty())
            section("DESCRIPTION");
        sections_->back().blocks.push_back(std::move(block));
    }

    void flush_code()
    {
        while (!code_.empty() && code_.back() == '\n')
            code_.pop_back();
        if (!code_.empty())
            add(man_example(code_));
        code_.clear();
    }

    // The header row and the rule below it are left out.
    void table_row(const std::string &text)
    {
        if (rows_++ < 2)
            return;
        const std::vector<std::string> row = cells(text);
        std::string rest;
        for (size_t i = 1; i < row.size(); ++i)
            rest += (i > 1 ? "; " : "") + row[i];
        add(man_item(row[0], rest));
    }

    std::vector<ManSection> *sections_;
    std::string paragraph_;
    std::string marker_; // of the list item being read: "-", "1."
    std::string code_;
    bool fenced_ = false;
    int rows_ = 0; // rows of the table being read
};

} // namespace

int main(int argc, char **argv)
{
    if (argc != 7) {
        std::fprintf(stderr, "usage: mdman NAME SECTION SUMMARY SOURCE MANUAL SEE_ALSO "
                             "< DOCUMENT.md\n");
        return 1;
    }
    ManPage page;
    page.name = argv[1];
    page.section = argv[2];
    page.summary = argv[3];
    page.source = argv[4];
    page.manual = argv[5];
    page.date = man_date();
    Reader reader(&page.before_options);
    std::string text;
    while (std::getline(std::cin, text))
        reader.line(text);
    reader.end_block();
    page.before_options.push_back({"SEE ALSO", {man_paragraph(argv[6])}});
    std::fputs(man_page_roff(page).c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

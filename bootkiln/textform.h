// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#ifndef BOOTKILN_TEXTFORM_H
#define BOOTKILN_TEXTFORM_H

#include <cstdint>
#include <cstdio>
#include <string>

// How bootkiln writes numbers and names into messages, the generated data
// and its reports.

// A 32-bit address or word: "0x" and eight hexadecimal digits.
inline std::string hex(uint32_t v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08x", v);
    return buf;
}

// Text in double quotes with quote and backslash escaped, and every byte
// outside printable ASCII written by `byte_format` (a printf format taking
// the byte), which is what differs between an assembler string and JSON.
inline std::string quoted(const std::string &text, const char *byte_format)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c >= 0x7f) {
            char buf[8];
            std::snprintf(buf, sizeof buf, byte_format, c);
            out += buf;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

// Text for one line of a message or report: control characters (a newline
// in a file name, say) written as backslash and three octal digits, so that
// a name cannot start a line of its own or move the cursor.
inline std::string one_line(const std::string &text)
{
    std::string out;
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7f) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        } else {
            out += char(c);
        }
    }
    return out;
}

#endif

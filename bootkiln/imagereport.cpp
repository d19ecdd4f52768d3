// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#include "imagereport.h"
#include "textform.h"

#define KILN_BOOTIMAGE_LAYOUT_ONLY
#include "bootimage.h"

#include <cstdio>
#include <sstream>

namespace
{

constexpr uint32_t erc32_mec = 0x01f80000;

std::string fixed(double v, int decimals)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

std::string count(uint64_t n, const char *one, const char *many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string bytes(uint64_t n)
{
    return count(n, "byte", "bytes");
}

// Milliseconds with three significant digits or more.
std::string ms(double v)
{
    return fixed(v, v >= 100 ? 0 : v >= 10 ? 1 : v >= 1 ? 2 : 3) + " ms";
}

double ratio(const ImageReport::Section &s)
{
    return s.stored ? double(s.size) / s.stored : 0;
}

double percent(const ImageReport &r)
{
    return r.prom_capacity ? double(r.prom_used) * 100 / r.prom_capacity : 0;
}

uint64_t stored_total(const ImageReport &r)
{
    uint64_t n = 0;
    for (const ImageReport::Section &s : r.sections)
        n += s.stored;
    return n;
}

uint32_t free_ram(const ImageReport &r)
{
    return r.loader_data > r.app_end ? r.loader_data - r.app_end : 0;
}

std::string json_string(const std::string &text)
{
    return quoted(text, "\\u%04x");
}

// Rounded for people, but still a JSON number.
std::string json_real(double v, int decimals)
{
    std::string s = fixed(v, decimals);
    while (s.find('.') != std::string::npos && (s.back() == '0' || s.back() == '.')) {
        const bool dot = s.back() == '.';
        s.pop_back();
        if (dot)
            break;
    }
    return s;
}

} // namespace

std::string report_text(const ImageReport &r, bool verbose)
{
    std::ostringstream out;
    out << "  PROM    " << hex(r.prom_start) << ": " << bytes(r.prom_used);
    if (r.prom_capacity)
        out << " of " << r.prom_capacity << " (" << fixed(percent(r), 1) << "%)";
    else
        out << " (PROM size not known for this target)";
    out << "; " << count(r.sections.size(), "section", "sections") << " stored in "
        << bytes(stored_total(r)) << "\n";
    if (verbose)
        out << "  boot code and tables " << hex(r.prom_start) << " to " << hex(r.loader_end)
            << ", loader " << r.loader << "\n";
    for (const ImageReport::Section &s : r.sections) {
        char line[160];
        std::snprintf(line, sizeof line, "  %-15s %s %10u bytes, stored %u", s.name.c_str(),
                      hex(s.address).c_str(), s.size, s.stored);
        out << line;
        if (s.compressed)
            out << " (ratio " << fixed(ratio(s), 2) << (s.range_coded ? ", range-coded)" : ")");
        else
            out << " (plain)";
        if (verbose)
            out << " at " << hex(s.prom);
        out << "\n";
    }
    for (const ImageReport::Fill &f : r.fills) {
        char line[160];
        std::snprintf(line, sizeof line, "  %-15s %s %10u bytes cleared", "zero-fill",
                      hex(f.address).c_str(), f.size);
        out << line << "\n";
    }
    out << "  RAM     " << hex(r.ram_start) << " to "
        << (r.ram_end ? hex(r.ram_end) : std::string("(size not known)")) << ": application "
        << hex(r.app_start) << " to " << hex(r.app_end) << ", stack top " << hex(r.stack_top)
        << "\n          " << bytes(free_ram(r)) << " free below the loader's stack and data at "
        << hex(r.loader_data) << "\n";
    out << "  entry   " << hex(r.entry) << "\n";
    // The ERC32 console and the clock word are the loader's own, at fixed places.
    if (r.target == "erc32") {
        out << "  console MEC UART A at " << hex(erc32_mec + KILN_MEC_UARTA_DATA) << ", " << r.baud
            << " baud\n";
        if (!r.sections.empty())
            out << "  clock   " << uint64_t(r.estimate.freq_mhz) * 1000000
                << " (Hz) written by the loader at "
                << hex(r.sections[0].address + KILN_ERC32_FREQ_OFFSET)
                << ", the first section's address + 0x7e0\n";
    }
    const BootEstimate &e = r.estimate;
    out << "  boot    about " << ms(e.total_ms) << " at " << e.freq_mhz << " MHz: loader work "
        << ms(e.loader_ms) << " (" << count(e.instructions, "instruction", "instructions")
        << "), PROM reads " << ms(e.prom_ms);
    if (e.console_ms > 0)
        out << ", console texts " << ms(e.console_ms);
    out << "\n";
    return out.str();
}

std::string report_json(const ImageReport &r)
{
    std::ostringstream out;
    out << "{\n  \"image\": {\"path\": " << json_string(r.path)
        << ", \"format\": " << json_string(r.format) << ", \"file_bytes\": " << r.file_bytes
        << "},\n";
    out << "  \"target\": " << json_string(r.target) << ",\n";
    out << "  \"loader\": " << json_string(r.loader) << ",\n";
    out << "  \"prom\": {\"start\": " << r.prom_start << ", \"used\": " << r.prom_used
        << ", \"capacity\": " << (r.prom_capacity ? std::to_string(r.prom_capacity) : "null")
        << ", \"percent\": " << (r.prom_capacity ? json_real(percent(r), 2) : "null") << "},\n";
    out << "  \"loader_area\": {\"start\": " << r.prom_start << ", \"end\": " << r.loader_end
        << "},\n";
    out << "  \"sections\": [";
    for (size_t i = 0; i < r.sections.size(); ++i) {
        const ImageReport::Section &s = r.sections[i];
        out << (i ? ",\n    " : "\n    ") << "{\"name\": " << json_string(s.name)
            << ", \"address\": " << s.address << ", \"size\": " << s.size
            << ", \"stored\": " << s.stored << ", \"prom\": " << s.prom
            << ", \"compressed\": " << (s.compressed ? "true" : "false") << ", \"level\": "
            << (!s.compressed ? "\"plain\"" : s.range_coded ? "\"max\"" : "\"default\"")
            << ", \"ratio\": " << json_real(ratio(s), 3) << "}";
    }
    out << (r.sections.empty() ? "],\n" : "\n  ],\n");
    out << "  \"zero_fills\": [";
    for (size_t i = 0; i < r.fills.size(); ++i)
        out << (i ? ", " : "") << "{\"address\": " << r.fills[i].address
            << ", \"size\": " << r.fills[i].size << "}";
    out << "],\n";
    out << "  \"ram\": {\"start\": " << r.ram_start << ", \"end\": " << r.ram_end
        << ", \"app_start\": " << r.app_start << ", \"app_end\": " << r.app_end
        << ", \"stack_top\": " << r.stack_top << ", \"loader_data\": " << r.loader_data
        << ", \"free\": " << free_ram(r) << "},\n";
    out << "  \"entry\": " << r.entry << ",\n";
    const BootEstimate &e = r.estimate;
    out << "  \"boot_estimate\": {\"freq_mhz\": " << e.freq_mhz
        << ", \"instructions\": " << e.instructions
        << ", \"loader_ms\": " << json_real(e.loader_ms, 3)
        << ", \"prom_ms\": " << json_real(e.prom_ms, 3)
        << ", \"console_ms\": " << json_real(e.console_ms, 3)
        << ", \"total_ms\": " << json_real(e.total_ms, 3) << "},\n";
    out << "  \"verified\": " << (r.verified ? "true" : "false") << ",\n";
    out << "  \"damaged\": " << (r.verified ? "null" : json_string(r.damaged));
    if (!r.verified)
        out << ",\n  \"damage\": " << json_string(r.damage_text);
    out << "\n}\n";
    return out.str();
}

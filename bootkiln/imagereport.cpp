// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#include "imagereport.h"
#include "textform.h"

#define KILN_BOOTIMAGE_LAYOUT_ONLY
#include "bootimage.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace
{

// Turns a filled ImageReport into text for people or into one JSON object, and names a damaged
// region for an error line. The small helpers at the top format numbers and derive figures the
// report does not hold, so that both writers draw on the same sums. Each writer prints the image's
// layout and boot estimate and has a settings writer of its own, which the text form calls only
// when asked. Nothing here changes the report or keeps state between calls. What comes from the
// start-up plan is printed only after plan_read has been tested.
constexpr uint32_t erc32_mec = 0x01f80000;

// snprintf rounds to the wanted decimals, so 2.346 with 2 gives "2.35". Its size argument cuts a
// very large value short instead of writing past the buffer.
std::string fixed(double v, int decimals)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

// Only 1 takes the singular: 0 gives "0 bytes" and 1 gives "1 byte".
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
    // The decimals shrink as the value grows: 0.5 gives "0.500 ms", 2.5 gives "2.50 ms", 25 gives
    // "25.0 ms" and 250 gives "250 ms". The range is picked before rounding, so 9.999 comes out as
    // "10.00 ms".
    return fixed(v, v >= 100 ? 0 : v >= 10 ? 1 : v >= 1 ? 2 : 3) + " ms";
}

// RAM bytes for each PROM byte, so 1000 bytes stored in 400 give 2.5. A section with no stored
// bytes gives 0, as a division by zero would yield a value JSON has no number for.
double ratio(const ImageReport::Section &s)
{
    return s.stored ? double(s.size) / s.stored : 0;
}

// Both writers test the capacity themselves and print words or null when it is 0, so the 0
// returned here is not shown as a real percentage. 65536 bytes used of 262144 give 25.
double percent(const ImageReport &r)
{
    return r.prom_capacity ? double(r.prom_used) * 100 / r.prom_capacity : 0;
}

// The sum is kept in 64 bits because the 32-bit sizes of several sections could together pass 4
// GiB.
uint64_t stored_total(const ImageReport &r)
{
    uint64_t n = 0;
    for (const ImageReport::Section &s : r.sections)
        n += s.stored;
    return n;
}

// Both addresses are unsigned, so the comparison has to come first. With the application ending at
// 0x40001000 and the loader's data at 0x40000f00, a bare subtraction would wrap to almost 4 GiB,
// where the answer is 0.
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
    // Drops trailing zeros, and the point as well once nothing follows it: 2.500 becomes 2.5 and
    // 3.000 becomes 3. The search for a point protects whole numbers, or 100 would lose its zeros
    // and become 1.
    while (s.find('.') != std::string::npos && (s.back() == '0' || s.back() == '.')) {
        const bool dot = s.back() == '.';
        s.pop_back();
        if (dot)
            break;
    }
    return s;
}

bool orva(const ImageReport &r)
{
    return r.target == "orva3" || r.target == "orva2";
}

// "-selfcheck": null, "stop" or "continue".
const char *selfcheck_mode(const ImageReport &r)
{
    if (!(r.flags & KILN_INFO_FLAG_SELFCHECK))
        return nullptr;
    // The descriptor's flag tells whether there is a self-check, and the plan tells how it ends.
    // With the check on but no plan read, the answer is "stop".
    return r.plan_read && (r.plan.flags & KILN_PLAN_SELFCHECK_GO) ? "continue" : "stop";
}

// Blanks stand only between the words, and with n of 0 the result is empty and the array is not
// read.
std::string hex_list(const uint32_t *words, size_t n)
{
    std::string out;
    for (size_t i = 0; i < n; ++i)
        out += (i ? " " : "") + hex(words[i]);
    return out;
}

// The console UART's scaler as the start-up code writes it: the ORVA
// UART's register, or the field of the MEC's control word.
uint32_t uart_scaler(const ImageReport &r)
{
    // On ERC32 the value sits in the top byte of the word, so 0x13000000 is shown as 19. Callers
    // test plan_read first, because an unread plan starts out as zeros and would pass for a scaler
    // of 0.
    return r.target == "erc32" ? r.plan.mec_uart_scaler >> 24 : r.plan.uart_scaler;
}

// The multiprocessor start's processors, or 0 without one; with mp_count
// 0, as many as the interrupt controller reports.
uint32_t processors(const ImageReport &r)
{
    // This is the count as the image states it, with no upper bound. Callers clip it to
    // KILN_MAX_PROCESSORS before they use it to index the plan's tables.
    return r.plan.mp_count;
}

// The clock, timing and version lines come from the report's own fields and are always printed. A
// line for a device needs both plan_read and that device's flag in the plan, since the fields of
// an unused or unread one would look like real register words.
void write_settings_text(std::ostream &out, const ImageReport &r)
{
    const kiln_plan &p = r.plan;
    const uint32_t f = p.flags;
    out << "  rates   " << r.freq_mhz << " MHz clock, console " << r.baud << " baud";
    // No scaler is given for agga4 or without a plan; the JSON form writes null in the same two
    // cases.
    if (r.plan_read && r.target != "agga4")
        out << " (UART scaler " << uart_scaler(r) << ")";
    out << "\n  timing  PROM " << r.romwidth << " bits wide, " << r.romws << " wait states; RAM "
        << r.ramwidth << " bits wide, " << r.ramrws << " read and " << r.ramwws
        << " write wait states\n";
    if (r.plan_read && (f & KILN_PLAN_MEMC))
        out << "  memory  controller at " << hex(p.memc) << ": " << hex_list(p.memcfg, 3) << "\n";
    if (r.plan_read && (f & KILN_PLAN_DDR))
        out << "  DDR     " << hex(p.ddr_cfg1) << "; DDR2 " << hex(p.ddr2_cfg1) << " "
            << hex(p.ddr2_cfg3) << "\n";
    if (r.plan_read && (f & KILN_PLAN_MEC))
        out << "  MEC     memory configuration " << hex(p.mec_memory_config) << ", wait states "
            << hex(p.mec_wait_states) << ", UART scaler field " << hex(p.mec_uart_scaler) << "\n";
    out << "  set-up  messages " << (r.flags & KILN_INFO_FLAG_MESSAGES ? "on" : "off (-nomsg)");
    if (r.plan_read) {
        // INIT is worded the other way round from the two flags after it: the line says something
        // when the flag is missing and is silent when it is set.
        out << (f & KILN_PLAN_INIT ? "" : ", no peripheral set-up (-noinit)")
            << (f & KILN_PLAN_PNP ? ", plug-and-play scan" : "")
            << (f & KILN_PLAN_EDAC ? ", EDAC (RAM cleared)" : "");
    }
    if (orva(r))
        out << ", caches " << (r.flags & KILN_INFO_FLAG_CACHES ? "on" : "off (-nocache)")
            << " while loading";
    if (const char *mode = selfcheck_mode(r))
        out << ", self-check (" << mode << ")";
    out << "\n";
    if (r.plan_read && (f & KILN_PLAN_MP)) {
        // The count comes from the image and decides how far hex_list reads into the tables, so it
        // has to be clipped first.
        const uint32_t n = std::min<uint32_t>(processors(r), KILN_MAX_PROCESSORS);
        out << "  multi   "
            << (n ? std::to_string(n) + " processors" : std::string("all processors"));
        // A count of 0 leaves the number to the hardware, so there is no known number of table
        // entries to list.
        if (n)
            out << ", entries " << hex_list(p.mp_entries, n) << ", stacks "
                << hex_list(p.mp_stacks, n);
        if (p.mp_uart_count)
            out << ", further UARTs "
                << hex_list(p.mp_uarts, std::min<uint32_t>(p.mp_uart_count, KILN_MAX_PROCESSORS));
        out << "\n";
    }
    out << "  made by " << one_line(r.generator) << "; " << one_line(r.linker) << "\n";
    for (const ImageReport::Input &input : r.inputs)
        out << "  input   " << one_line(input.name) << "  SHA-256 " << one_line(input.sha256)
            << "\n";
}

// Writes each key whatever the target, with null for a device the plan does not flag or when no
// plan was read, so a script can look keys up without asking whether they exist. Addresses and
// register words are decimal, as JSON has no hexadecimal numbers. The output ends with a comma
// after the inputs, so the caller must write another member next.
void write_settings_json(std::ostream &out, const ImageReport &r)
{
    const kiln_plan &p = r.plan;
    const uint32_t f = p.flags;
    auto flag = [](bool on) { return on ? "true" : "false"; };
    // A count of 0 gives "[]", which is what the entries and stacks become when the number of
    // processors is null.
    auto words = [](const uint32_t *w, size_t n) {
        std::string s = "[";
        for (size_t i = 0; i < n; ++i)
            s += (i ? ", " : "") + std::to_string(w[i]);
        return s + "]";
    };
    out << "  \"settings\": {\"freq_mhz\": " << r.freq_mhz << ", \"baud\": " << r.baud
        << ", \"uart_scaler\": "
        << (r.plan_read && r.target != "agga4" ? std::to_string(uart_scaler(r)) : "null")
        << ",\n    \"prom\": {\"width\": " << r.romwidth << ", \"wait_states\": " << r.romws
        << "}, \"ram\": {\"width\": " << r.ramwidth << ", \"read_wait_states\": " << r.ramrws
        << ", \"write_wait_states\": " << r.ramwws << "},\n    \"memory_controller\": ";
    if (r.plan_read && (f & KILN_PLAN_MEMC))
        out << "{\"address\": " << p.memc << ", \"words\": " << words(p.memcfg, 3) << "}";
    else
        out << "null";
    out << ", \"ddr\": ";
    if (r.plan_read && (f & KILN_PLAN_DDR))
        out << "{\"ddr_cfg1\": " << p.ddr_cfg1 << ", \"ddr2_cfg1\": " << p.ddr2_cfg1
            << ", \"ddr2_cfg3\": " << p.ddr2_cfg3 << "}";
    else
        out << "null";
    out << ", \"mec\": ";
    if (r.plan_read && (f & KILN_PLAN_MEC))
        out << "{\"memory_config\": " << p.mec_memory_config
            << ", \"wait_states\": " << p.mec_wait_states
            << ", \"uart_scaler_field\": " << p.mec_uart_scaler << "}";
    else
        out << "null";
    const char *mode = selfcheck_mode(r);
    out << ",\n    \"messages\": " << flag(r.flags & KILN_INFO_FLAG_MESSAGES)
        << ", \"init\": " << flag(r.plan_read && (f & KILN_PLAN_INIT))
        << ", \"pnp_scan\": " << flag(r.flags & KILN_INFO_FLAG_PNP_SCAN)
        << ", \"edac\": " << flag(r.plan_read && (f & KILN_PLAN_EDAC))
        << ", \"caches\": " << flag(r.flags & KILN_INFO_FLAG_CACHES)
        << ", \"selfcheck\": " << (mode ? json_string(mode) : "null")
        << ",\n    \"multiprocessor\": ";
    if (r.plan_read && (f & KILN_PLAN_MP)) {
        const uint32_t n = std::min<uint32_t>(processors(r), KILN_MAX_PROCESSORS);
        out << "{\"processors\": " << (n ? std::to_string(n) : "null")
            << ", \"entries\": " << words(p.mp_entries, n)
            << ", \"stacks\": " << words(p.mp_stacks, n) << ", \"further_uarts\": "
            << words(p.mp_uarts, std::min<uint32_t>(p.mp_uart_count, KILN_MAX_PROCESSORS)) << "}";
    } else {
        out << "null";
    }
    out << "},\n  \"made_by\": {\"generator\": " << json_string(r.generator)
        << ", \"linker\": " << json_string(r.linker) << "},\n  \"inputs\": [";
    for (size_t i = 0; i < r.inputs.size(); ++i)
        out << (i ? ", " : "") << "{\"name\": " << json_string(r.inputs[i].name)
            << ", \"sha256\": " << json_string(r.inputs[i].sha256) << "}";
    out << "],\n";
}

} // namespace

std::string report_text(const ImageReport &r, bool verbose, bool settings)
{
    std::ostringstream out;
    write_report_text(out, r, verbose, settings);
    return out.str();
}

std::string report_json(const ImageReport &r)
{
    std::ostringstream out;
    // Leaving out the last argument passes null, so this form has no "written" list.
    write_report_json(out, r);
    return out.str();
}

// Prints the layout, the entry, the CRC and the boot estimate in a fixed order, with the settings
// last. It says nothing about damage, so a caller has to look at verified and tell that itself.
void write_report_text(std::ostream &out, const ImageReport &r, bool verbose, bool settings)
{
    out << "  PROM    " << hex(r.prom_start) << ": " << bytes(r.prom_used);
    if (r.prom_capacity)
        out << " of " << r.prom_capacity << " (" << fixed(percent(r), 1) << "%)";
    else
        out << " (no PROM-size check)";
    out << "; " << count(r.sections.size(), "section", "sections") << " stored in "
        << bytes(stored_total(r)) << "\n";
    if (verbose)
        out << "  boot code and tables " << hex(r.prom_start) << " to " << hex(r.loader_end)
            << ", loader " << r.loader << "\n";
    for (const ImageReport::Section &s : r.sections) {
        // The width in the format pads short names to keep the addresses in one column but does
        // not cut long ones. What bounds the line is the size given to snprintf.
        char line[160];
        std::snprintf(line, sizeof line, "  %-15s %s %10u bytes, stored %u",
                      one_line(s.name).c_str(), hex(s.address).c_str(), s.size, s.stored);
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
        // The words "zero-fill" take the place of a section's name, with the same widths, so these
        // lines align with the sections above.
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
    out << "  CRC-32  " << hex(r.crc32) << " of the PROM bytes " << hex(r.check_start) << " to "
        << hex(r.check_end) << "\n";
    // The ERC32 console and the clock word are the loader's own, at fixed places.
    if (r.target == "erc32") {
        out << "  console MEC UART A at " << hex(erc32_mec + KILN_MEC_UARTA_DATA) << ", " << r.baud
            << " baud\n";
        // The clock word's address is counted from the first section, so without sections there is
        // no line, and sections[0] is not touched. The product is made in 64 bits because from
        // 4295 MHz up the value in Hz no longer fits in 32.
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
    // A console time of 0 is left out of this line, while the JSON form keeps it as 0.
    if (e.console_ms > 0)
        out << ", console texts " << ms(e.console_ms);
    out << "\n";
    if (settings)
        write_settings_text(out, r);
}

// Makes a phrase that fits in front of "is damaged". Region "section" with the name .text gives
// "section .text", and a region without a case of its own, such as "start-up code", gives "the
// start-up code". It makes sense only for a report that is not verified.
std::string damage_subject(const ImageReport &r)
{
    if (r.damage_region == "section")
        return "section " + r.damaged;
    if (r.damage_region == "PROM segment")
        return "the application's " + r.damaged;
    if (r.damage_region == "padding")
        return "the padding between the stored sections";
    if (r.damage_region == "image")
        return "the image";
    return "the " + r.damage_region;
}

// The object is put together by hand, and each part up to "verified" ends with the comma for the
// one after it. A new member therefore belongs before "damaged", or must bring its own comma as
// the damage fields do.
void write_report_json(std::ostream &out, const ImageReport &r,
                       const std::vector<WrittenFile> *written)
{
    out << "{\n  \"image\": {\"path\": " << json_string(r.path)
        << ", \"format\": " << json_string(r.format) << ", \"file_bytes\": " << r.file_bytes
        << ", \"sha256\": " << json_string(r.sha256) << "},\n";
    out << "  \"target\": " << json_string(r.target) << ",\n";
    out << "  \"loader\": " << json_string(r.loader) << ",\n";
    out << "  \"prom\": {\"start\": " << r.prom_start << ", \"used\": " << r.prom_used
        << ", \"capacity\": " << (r.prom_capacity ? std::to_string(r.prom_capacity) : "null")
        << ", \"percent\": " << (r.prom_capacity ? json_real(percent(r), 2) : "null")
        << ", \"crc32\": " << r.crc32 << ", \"crc_start\": " << r.check_start
        << ", \"crc_end\": " << r.check_end << "},\n";
    out << "  \"loader_area\": {\"start\": " << r.prom_start << ", \"end\": " << r.loader_end
        << "},\n";
    out << "  \"sections\": [";
    for (size_t i = 0; i < r.sections.size(); ++i) {
        const ImageReport::Section &s = r.sections[i];
        // The separator goes in front of each element but the first, because JSON allows no comma
        // after the last.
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
    write_settings_json(out, r);
    // What a script must not miss; a PROM the image was never checked
    // against is the one warning.
    out << "  \"warnings\": [" << (r.prom_capacity ? "" : "\"no PROM-size check\"") << "],\n";
    if (written) {
        out << "  \"written\": [";
        for (size_t i = 0; i < written->size(); ++i)
            out << (i ? ",\n    " : "\n    ") << "{\"path\": " << json_string((*written)[i].path)
                << ", \"format\": " << json_string((*written)[i].format)
                << ", \"sha256\": " << json_string((*written)[i].sha256) << "}";
        out << "\n  ],\n";
    }
    out << "  \"verified\": " << (r.verified ? "true" : "false") << ",\n";
    // No comma follows here. The two members below start with their own, so the object closes
    // correctly whether or not they are written.
    out << "  \"damaged\": " << (r.verified ? "null" : json_string(r.damaged));
    if (!r.verified)
        out << ",\n  \"damage_region\": " << json_string(r.damage_region)
            << ",\n  \"damage\": " << json_string(r.damage_text);
    out << "\n}\n";
}

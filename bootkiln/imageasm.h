#ifndef BOOTKILN_IMAGEASM_H
#define BOOTKILN_IMAGEASM_H

#include <cstdint>
#include <string>

struct ImagePlan;

// The image's own assembly: trap table, start-up code, the image symbols
// the loader reads, the section table and the stored sections.
std::string image_assembly(const ImagePlan &plan, const std::string &version);

// The linker script: everything that runs from PROM at -rstaddr; the
// writable data of the boot code at `data_addr` in RAM, loaded from PROM;
// the application's PROM segments at their own addresses, or left out (a
// link that only measures the boot code).
std::string linker_script(const ImagePlan &plan, uint32_t data_addr, bool with_rom_segments);

// Escapes text for an .ascii directive.
std::string asm_string(const std::string &text);

#endif

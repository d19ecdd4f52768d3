// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
// Host stand-ins for the target hardware and the image, for unit tests of
// the target C compiled with KILN_HOST.
//
// Target memory is a fresh 4 GiB anonymous mapping for every test (pages
// appear as they are touched), so target addresses, 0 included, are plain
// offsets into it.  One fake console UART can be attached; register
// accesses anywhere else are recorded as other accesses and go to memory.
#pragma once

#include <csetjmp>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kiln_fake
{

enum class UartKind {
    mec,   // ERC32 MEC: data at 0xE0, status at 0xE8
    orva,  // data at 0, status at 4
    agga4, // fetches the byte whose address is written to words 0 and 1
};

struct RegEvent {
    char op;         // 'r' or 'w'
    uint32_t offset; // from the UART base
    uint32_t value;
    bool operator==(const RegEvent &o) const
    {
        return op == o.op && offset == o.offset && value == o.value;
    }
};

// Events of sending one byte through a status-polled UART that answers
// "busy" busy_polls times before each byte.
std::vector<RegEvent> polled_byte(uint32_t status, uint32_t data, unsigned char c, int busy_polls);

class Hw
{
public:
    static Hw &get();

    // Fresh memory, no UART, every record cleared.
    void reset();

    unsigned char *mem(uint32_t addr);
    uint32_t load(uint32_t addr);              // host-order word
    void store(uint32_t addr, uint32_t value); // host-order word
    uint32_t target_addr(const volatile void *p) const;

    void attach_uart(UartKind kind, volatile void *base);
    void attach_uart(UartKind kind, uint32_t addr) { attach_uart(kind, mem(addr)); }

    // Not-ready answers before each byte is taken.
    int busy_polls = 2;

    std::string output;                // bytes the UART took
    std::vector<RegEvent> events;      // accesses to the UART block
    std::vector<std::string> faults;   // protocol violations seen by the UART
    std::vector<uint32_t> other_reads; // target addresses read outside the UART
    // Target addresses and values written outside the UART, in order.
    std::vector<std::pair<uint32_t, uint32_t>> other_writes;

    uint32_t ld(const volatile uint32_t *reg);
    void st(volatile uint32_t *reg, uint32_t value);
    void st_addr(volatile uint32_t *reg, const volatile void *p);

private:
    Hw() = default;
    bool in_uart(const volatile void *p, uint32_t *offset) const;

    unsigned char *memory_ = nullptr;
    UartKind kind_ = UartKind::orva;
    const volatile unsigned char *uart_ = nullptr;
    int busy_left_ = 0;
    bool ready_seen_ = false;
    const volatile unsigned char *fetch_ = nullptr; // AGGA4 byte being fetched
    bool start_written_ = false;
};

// The image's words and routines as the loaders see them.
struct Image {
    static Image &get();
    void reset();

    uint32_t psr = 0; // returned by _prom_getpsr
    int getpsr_calls = 0;
    int prom_mp_calls = 0;
    size_t output_at_prom_mp = 0; // console output length when _prom_mp ran
    // Decode(source, destination) in target addresses; the default fails.
    std::function<int(uint32_t, uint32_t)> decode;
    std::vector<uint32_t> decode_calls; // source addresses

    bool handed_over = false;
    uint32_t handover_prog = 0;
    std::jmp_buf *handover_jump = nullptr;
};

// Runs a loader's main until its hand-over; returns the start address.
uint32_t run_loader(int (*loader_main)());

// Writes a section table entry of the host-side table.
void set_section(int index, uint32_t paddr, uint32_t raddr, uint32_t len, uint32_t comp,
                 const char *name);

} // namespace kiln_fake

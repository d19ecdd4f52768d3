// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
// An ORVA3-like single-processor system as the boot code sees it: PROM at
// 0, RAM at 0x40000000, an APB bridge at 0x80000000 with memory controller,
// console UART, interrupt controller and timer, and the plug-and-play
// records that describe them.
//
// Timing: an access to PROM costs the wait states and bus width that the
// memory controller's first word sets (bits 3-0: wait states / 2, bits 9-8:
// width 8, 16, 32 or 32 bits with check bits); RAM and registers cost
// nothing beyond the instruction's cycle.  The instruction and data caches,
// switched by the cache control register, serve a PROM word again once it
// has been fetched or read while they were on (a first-touch model: they
// never evict) until they are flushed.  Every other address fails, so that a stray
// access in the boot code traps instead of passing unnoticed.  Where the
// UART, interrupt controller and timer sit, how much RAM there is and
// whether the plug-and-play records exist is the board's configuration.
#ifndef BOOTSIM_ORVA_SYSTEM_H
#define BOOTSIM_ORVA_SYSTEM_H

#include "bus.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace bootsim
{

struct BoardConfig {
    static constexpr uint32_t default_ram_size = 4u << 20;
    // Bytes, a multiple of 8 of at most 1 GiB.
    uint32_t ram_size = default_ram_size;
    // What every RAM byte holds at power-on.
    uint8_t ram_fill = 0;
    // Register blocks on the APB, each at a 256-byte boundary in its first
    // MiB (the memory controller stays at the bridge's base).
    uint32_t uart_base = 0x80000100;
    uint32_t irqctrl_base = 0x80000200;
    uint32_t timer_base = 0x80000300;
    // Without the records, both plug-and-play areas are absent from the
    // bus: a read there fails like any other stray access.
    bool plug_and_play = true;
    // Further 256-byte register blocks that only keep their writes, for
    // devices the boot code only sets up (a further UART, a board's own).
    std::vector<uint32_t> plain_blocks;
    // What words of those blocks hold before the first write (else 0).
    std::map<uint32_t, uint32_t> plain_presets;
    // Further devices of this system's own vendor that the plug-and-play
    // records list after the four above; their 256-byte register blocks
    // only keep their writes.
    struct Device {
        uint32_t device;
        uint32_t base;
    };
    std::vector<Device> apb_devices;
    // Processors in the system, as the interrupt controller's
    // multiprocessor status register reports them.
    unsigned processors = 1;
    // The processor: PSR implementation and version, %asr17 index, its
    // register windows (2 to 32) and whether it has a floating-point unit.
    uint8_t processor_version = 0xF3;
    unsigned processor_index = 0;
    int register_windows = 8;
    bool fpu = false;
    // Where the processor starts; the image's entry point when unset.
    std::optional<uint32_t> reset_address;
    // The PROM's width in bits (8, 16 or 32), which the memory controller
    // reports from reset on, together with the most wait states (30).
    int prom_width = 8;
};

class OrvaSystem : public Bus
{
public:
    static constexpr uint32_t prom_base = 0x00000000;
    static constexpr uint32_t ram_base = 0x40000000;
    static constexpr uint32_t default_ram_size = BoardConfig::default_ram_size;
    static constexpr uint32_t apb_base = 0x80000000;
    static constexpr uint32_t memctrl_base = 0x80000000;
    static constexpr uint32_t orva2_uart_base = 0x80000070;
    static constexpr uint32_t apb_pnp_base = 0x800FF000;
    static constexpr uint32_t ahb_pnp_base = 0xFFFFF000;

    // UART registers and bits.
    static constexpr uint32_t uart_data = 0x0, uart_status = 0x4, uart_control = 0x8,
                              uart_scaler = 0xC;
    static constexpr uint32_t uart_status_ts = 0x2; // shift register empty
    static constexpr uint32_t uart_status_te = 0x4; // transmitter ready
    static constexpr uint32_t uart_control_re = 0x1;
    static constexpr uint32_t uart_control_te = 0x2;

    // Cache control register (alternate space 2, address 0): instruction
    // and data cache state (0 or 2 off, 1 frozen, 3 on) and the bits that
    // flush them when written as 1 (they read as 0).
    static constexpr uint32_t ccr_ics = 0x00000003;
    static constexpr uint32_t ccr_dcs = 0x0000000C;
    static constexpr uint32_t ccr_flush_instructions = 0x00200000;
    static constexpr uint32_t ccr_flush_data = 0x00400000;

    // ram_size: bytes, a multiple of 8 of at most 1 GiB.
    explicit OrvaSystem(uint32_t ram_size = default_ram_size);
    explicit OrvaSystem(const BoardConfig &config);

    // Places bytes in PROM (which grows to hold them, in 4 KiB steps) or in
    // RAM.  Returns false, placing nothing, when the range is in neither.
    bool load(uint32_t addr, const uint8_t *data, size_t size);

    uint32_t prom_size() const { return static_cast<uint32_t>(prom_.size()); }
    uint32_t ram_size() const { return static_cast<uint32_t>(ram_.size()); }
    const BoardConfig &config() const { return config_; }
    // Everything both console UARTs have sent, in order.
    const std::string &console() const { return console_; }
    // How many bytes were written to a UART data register while its
    // transmitter was off: lost, not sent.
    uint64_t lost_output() const { return lost_output_; }
    // The last word written to each device register, by address: what the
    // boot code set up.
    const std::map<uint32_t, uint32_t> &register_writes() const { return register_writes_; }

    bool read(uint32_t addr, int size, uint32_t *value) override;
    bool write(uint32_t addr, int size, uint32_t value) override;
    bool read_alt(int asi, uint32_t addr, uint32_t *value) override;
    bool write_alt(int asi, uint32_t addr, uint32_t value) override;
    unsigned access_cycles(Access kind, uint32_t addr, int size) override;

    uint32_t cache_control() const { return cache_control_; }
    // How often each cache was flushed since power-on.
    uint64_t instruction_cache_flushes() const { return icache_flushes_; }
    uint64_t data_cache_flushes() const { return dcache_flushes_; }
    // The cycles one access of size bytes to PROM costs beyond its
    // instruction's cycle, on a miss, at the memory controller's settings.
    unsigned prom_access_cycles(int size) const;

private:
    struct Uart {
        uint32_t control = 0;
        uint32_t scaler = 0;
        bool always_enabled = false;
    };
    uint8_t *memory(uint32_t addr, int size);
    bool read_register(uint32_t addr, uint32_t *value);
    bool write_register(uint32_t addr, uint32_t value);
    bool uart_read(Uart &uart, uint32_t offset, uint32_t *value);
    void uart_write(Uart &uart, uint32_t offset, uint32_t value);
    bool in_plain_range(uint32_t addr) const;
    void build_plug_and_play();

    BoardConfig config_;
    std::vector<uint8_t> prom_;
    std::vector<uint8_t> ram_;
    Uart uart_;
    Uart orva2_uart_;
    // Registers that only keep what is written: memory controller,
    // interrupt controller, timer and the cache control registers.
    std::map<uint32_t, uint32_t> plain_registers_;
    std::map<uint32_t, uint32_t> cache_registers_;
    uint32_t cache_control_ = 0;
    // Per PROM word: served by the cache since its last flush.
    std::vector<bool> icache_, dcache_;
    uint64_t icache_flushes_ = 0, dcache_flushes_ = 0;
    // Read-only plug-and-play words by address; absent words read 0.
    std::map<uint32_t, uint32_t> pnp_;
    std::map<uint32_t, uint32_t> register_writes_;
    std::string console_;
    uint64_t lost_output_ = 0;
};

} // namespace bootsim

#endif

// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
// An ORVA3-like system as the boot code sees it (ORVA2 as a variant): PROM
// at 0, RAM at 0x40000000, an APB bridge at 0x80000000 with memory
// controller, console UART, interrupt controller and timer, and the
// plug-and-play records that describe them; one to sixteen processors.
//
// Timing: an access to PROM costs the wait states and bus width that the
// memory controller's first word sets (bits 3-0: wait states / 2, bits 9-8:
// width 8, 16, 32 or 32 bits with check bits); RAM and registers cost
// nothing beyond the instruction's cycle.  Each processor's instruction and
// data caches, switched by its cache control register, serve a PROM word
// again once it has been fetched or read while they were on (a first-touch
// model: they never evict) until they are flushed.  Every other address
// fails, so that a stray access in the boot code traps instead of passing
// unnoticed.  Where the UART, interrupt controller and timer sit, how much
// RAM there is and whether the plug-and-play records exist is the board's
// configuration.
//
// The console UARTs send at (scaler + 1) x 8 clock cycles per bit.  The
// interrupt controller's multiprocessor status word reports the number of
// processors less one in bits 31-28 and, in bit n, that processor n is
// powered down; writing a one to bit n starts processor n at the reset
// address.  Processor n's mask and force words lie at 0x40 + 4n and
// 0x80 + 4n.  Interrupts are not delivered.
//
// The ORVA2 family has its on-chip registers in the bridge's first 256
// bytes (console UART at 0x80000070), no plug-and-play records, no UART at
// uart_base and one processor.
#ifndef BOOTSIM_ORVA_SYSTEM_H
#define BOOTSIM_ORVA_SYSTEM_H

#include "board.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace bootsim
{

class OrvaSystem : public Board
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

    static constexpr uint32_t irqctrl_mp_status = 0x10;

    // ram_size: bytes, a multiple of 8 of at most 1 GiB.
    explicit OrvaSystem(uint32_t ram_size = default_ram_size);
    explicit OrvaSystem(const BoardConfig &config);
    // The processors' views refer to the system: it stays where it is.
    OrvaSystem(const OrvaSystem &) = delete;
    OrvaSystem &operator=(const OrvaSystem &) = delete;
    ~OrvaSystem() override;

    // PROM grows to hold what is placed there, in 4 KiB steps.
    bool load(uint32_t addr, const uint8_t *data, size_t size) override;
    bool in_ram(uint32_t addr) const override { return addr - ram_base < ram_size(); }
    uint32_t ram_start() const override { return ram_base; }
    uint32_t ram_size() const override { return static_cast<uint32_t>(ram_.size()); }
    uint32_t prom_size() const { return static_cast<uint32_t>(prom_.size()); }

    // Processor 0's view.
    bool read(uint32_t addr, int size, uint32_t *value) override;
    bool write(uint32_t addr, int size, uint32_t value) override;
    bool read_alt(int asi, uint32_t addr, uint32_t *value) override;
    bool write_alt(int asi, uint32_t addr, uint32_t value) override;
    unsigned access_cycles(Access kind, uint32_t addr, int size) override;

    Bus &bus(unsigned n) override;
    uint32_t take_started() override;
    void processor_stopped(unsigned n) override;

    uint32_t cache_control(unsigned n = 0) const override { return caches_[n].control; }
    uint64_t instruction_cache_flushes(unsigned n = 0) const override
    {
        return caches_[n].icache_flushes;
    }
    uint64_t data_cache_flushes(unsigned n = 0) const override { return caches_[n].dcache_flushes; }
    // The cycles one access of size bytes to PROM costs beyond its
    // instruction's cycle, on a miss, at the memory controller's settings.
    unsigned prom_access_cycles(int size) const;

private:
    struct Uart {
        uint32_t control = 0;
        uint32_t scaler = 0;
        bool always_enabled = false;
    };
    // One processor's caches: its control register, the configuration
    // words, and per PROM word whether the cache serves it since the last
    // flush.
    struct Caches {
        uint32_t control = 0;
        std::map<uint32_t, uint32_t> registers;
        std::vector<bool> icache, dcache;
        uint64_t icache_flushes = 0, dcache_flushes = 0;
    };
    class Port;
    bool read_alt_as(unsigned n, int asi, uint32_t addr, uint32_t *value);
    bool write_alt_as(unsigned n, int asi, uint32_t addr, uint32_t value);
    unsigned access_cycles_as(unsigned n, Access kind, uint32_t addr, int size);
    bool mp_status_read(uint32_t *value) const;
    void mp_status_write(uint32_t value);
    uint8_t *memory(uint32_t addr, int size);
    bool read_register(uint32_t addr, uint32_t *value);
    bool write_register(uint32_t addr, uint32_t value);
    bool uart_read(Uart &uart, uint32_t offset, uint32_t *value);
    void uart_write(Uart &uart, uint32_t offset, uint32_t value);
    bool in_plain_range(uint32_t addr) const;
    // ORVA3's console UART at uart_base (ORVA2 has only its fixed one).
    bool has_uart() const;
    void build_plug_and_play();

    std::vector<uint8_t> prom_;
    std::vector<uint8_t> ram_;
    Uart uart_;
    Uart orva2_uart_;
    // Registers that only keep what is written: memory controller,
    // interrupt controller, timer and the plain blocks.
    std::map<uint32_t, uint32_t> plain_registers_;
    std::vector<Caches> caches_;
    std::vector<std::unique_ptr<Port>> ports_;
    // Multiprocessor status: powered down, and started but not yet taken.
    uint32_t powered_down_ = 0;
    uint32_t started_ = 0;
    // Read-only plug-and-play words by address; absent words read 0.
    std::map<uint32_t, uint32_t> pnp_;
};

} // namespace bootsim

#endif

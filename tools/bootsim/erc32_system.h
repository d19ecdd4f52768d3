// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
// An ERC32 system as the boot code sees it: PROM from 0, RAM from
// 0x02000000 and the memory and peripheral controller (MEC) at 0x01F80000,
// as the MEC's register map describes it (README.md says what is left out).
//
// - Memory.  The MEC decodes the PROM and RAM sizes its memory
//   configuration register sets (after reset 128 kB and 256 kB); an access
//   beyond them, beyond the board's RAM, or anywhere else that nothing
//   answers fails, so that the processor traps as on the chip.  A write to
//   PROM fails unless the configuration's PROM write enable bit is set; it
//   then changes nothing.  MEC registers take whole words only.
// - Timing.  An access costs the wait states of the wait-state register
//   (all ones after reset): a PROM read its read wait states for each of
//   the 4 byte accesses of an 8-bit PROM (1 when it is 32 bits wide), a
//   RAM read or write its own; registers cost nothing extra.  No caches.
// - Watchdog.  Running from reset with scaler 255, counter 0xFFFF and reset
//   delay 255: the counter steps once every scaler + 1 clocks; when it has
//   run out the time-out sets interrupt 15 pending, and unless the program
//   register is written (which reloads and acknowledges) within reset
//   delay further steps, the system resets and the error and reset status
//   register says the watchdog did it.  A write to the trap door while the
//   watchdog is still as the reset left it turns it off until the next
//   reset.
// - Timers.  The real-time clock (8-bit scaler) and the general-purpose
//   timer (16-bit scaler) count down at the clock through their scalers
//   while enabled in the timer control register; at zero they set their
//   interrupt pending and reload or stop.
// - UARTs.  A and B send what is written to their data registers; the
//   status register always reports both transmitters empty (the bytes queue
//   on the console line).  UART A is the console; UART B's bytes are kept
//   apart.  The bit rate is not modelled (see README.md).
//
// Interrupts are recorded in the pending register but not delivered to the
// processor.
#ifndef BOOTSIM_ERC32_SYSTEM_H
#define BOOTSIM_ERC32_SYSTEM_H

#include "board.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace bootsim
{

class Erc32System : public Board
{
public:
    static constexpr uint32_t prom_base = 0x00000000;
    static constexpr uint32_t ram_base = 0x02000000;
    static constexpr uint32_t mec_base = 0x01F80000;

    // MEC register offsets.
    static constexpr uint32_t control = 0x00, software_reset = 0x04, memory_config = 0x10,
                              wait_states = 0x18, interrupt_pending = 0x48, interrupt_clear = 0x50,
                              watchdog_program = 0x60, watchdog_trap_door = 0x64,
                              rtc_counter = 0x80, rtc_scaler = 0x84, gpt_counter = 0x88,
                              gpt_scaler = 0x8C, timer_control = 0x98, reset_status = 0xB0,
                              uart_a = 0xE0, uart_b = 0xE4, uart_status = 0xE8;
    // Reset values.
    static constexpr uint32_t control_at_reset = 0x01350014;
    static constexpr uint32_t memory_config_at_reset = 0x00010000;
    static constexpr uint32_t wait_states_at_reset = 0x00000FFF;
    // The error and reset status register after a watchdog reset.
    static constexpr uint32_t watchdog_reset_status = 0x0000C000;
    // Watchdog program word fields, and the one after reset.
    static constexpr uint32_t watchdog_at_reset = 0xFFFFFFFF;
    // Interrupt sources.
    static constexpr int irq_gpt = 12, irq_rtc = 13, irq_watchdog = 15;

    explicit Erc32System(const BoardConfig &config);

    bool load(uint32_t addr, const uint8_t *data, size_t size) override;
    bool in_ram(uint32_t addr) const override { return addr - ram_base < ram_size(); }
    uint32_t ram_start() const override { return ram_base; }
    uint32_t ram_size() const override { return static_cast<uint32_t>(ram_.size()); }

    bool read(uint32_t addr, int size, uint32_t *value) override;
    bool write(uint32_t addr, int size, uint32_t value) override;
    unsigned access_cycles(Access kind, uint32_t addr, int size) override;

    void tick(uint64_t now) override;
    bool take_reset() override;

    // What the MEC decodes now, in bytes.
    uint32_t prom_decoded() const;
    uint32_t ram_decoded() const;
    // The watchdog: off through its trap door, and its time-outs since
    // power-on (each one that was not acknowledged reset the system).
    bool watchdog_off() const { return watchdog_.off; }
    uint64_t watchdog_timeouts() const { return watchdog_timeouts_; }
    uint64_t watchdog_resets() const { return watchdog_resets_; }
    // What UART B sent.
    const std::string &uart_b_text() const { return uart_b_; }

private:
    struct Watchdog {
        bool off = false;
        bool programmed = false; // written since reset: the trap door no longer works
        bool timed_out = false;
        uint32_t counter = 0, scaler = 0, delay = 0;
        uint32_t scaler_count = 0, delay_count = 0;
    };
    struct Timer {
        uint32_t reload = 0, counter = 0;
        uint32_t scaler_reload = 0, scaler = 0;
        bool enabled = false, auto_reload = false;
    };

    void reset_devices();
    uint8_t *memory(uint32_t addr, int size);
    bool read_register(uint32_t offset, uint32_t *value);
    void write_register(uint32_t offset, uint32_t value);
    void program_watchdog(uint32_t value);
    void step_watchdog();
    void set_timer_control(uint32_t value);
    void advance_timer(Timer &timer, int irq, uint64_t clocks);

    std::vector<uint8_t> prom_;
    std::vector<uint8_t> ram_;
    // Registers that keep what is written, by offset.
    std::map<uint32_t, uint32_t> registers_;
    Watchdog watchdog_;
    Timer rtc_, gpt_;
    uint32_t timer_control_ = 0;
    uint64_t last_tick_ = 0;
    bool reset_pending_ = false;
    uint64_t watchdog_timeouts_ = 0, watchdog_resets_ = 0;
    std::string uart_b_;
};

} // namespace bootsim

#endif

// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#include "erc32_system.h"

#include <algorithm>
#include <cstring>

namespace bootsim
{

namespace
{

// Memory configuration: RAM size bits 12-10 (256 kB << code), PROM size
// bits 20-18 (128 kB << code), PROM write enable bit 16, PROM width bit 17
// (set: 32 bits, else 8).
constexpr int ram_size_shift = 10, prom_size_shift = 18;
constexpr uint32_t size_code_mask = 7;
constexpr uint32_t ram_unit = 256 * 1024, prom_unit = 128 * 1024;
constexpr uint32_t prom_write_enable = 1u << 16, prom_width_32 = 1u << 17;
// Wait states: RAM read bits 1-0, RAM write 3-2, PROM read 7-4, PROM write 11-8.
constexpr int ram_read_ws = 0, ram_write_ws = 2, prom_read_ws = 4, prom_write_ws = 8;
// The PROM area ends where the MEC's own address space begins.
constexpr uint32_t prom_area = 16u << 20;
constexpr uint32_t mec_block = 0x100;
// Control register bit 1: a write to the software reset register resets.
constexpr uint32_t software_reset_allowed = 0x2;
// UART status: per channel, transmitter shift register and holding
// register empty; channel A in bits 7-0, channel B in bits 23-16.
constexpr uint32_t uart_ready = 0x6, uart_b_shift = 16;
// Timer control, per timer (general-purpose bits 0-3, real-time clock
// bits 8-11): reload at zero, load the counter, enable, load the scaler.
constexpr uint32_t timer_reload = 0x1, timer_load = 0x2, timer_enable = 0x4,
                   timer_load_scaler = 0x8;
constexpr int rtc_control_shift = 8;
constexpr uint32_t rtc_scaler_mask = 0xFF, gpt_scaler_mask = 0xFFFF;

bool in(uint32_t addr, uint32_t base, uint32_t size)
{
    return addr - base < size;
}

uint32_t field(uint32_t word, int shift, uint32_t mask)
{
    return (word >> shift) & mask;
}

} // namespace

Erc32System::Erc32System(const BoardConfig &config)
    : Board(config), ram_(config.ram_size, config.ram_fill)
{
    reset_devices();
}

void Erc32System::reset_devices()
{
    const auto status = registers_.find(reset_status);
    const uint32_t kept_status = status == registers_.end() ? 0 : status->second;
    registers_.clear();
    registers_[control] = control_at_reset;
    registers_[memory_config] = memory_config_at_reset;
    registers_[wait_states] = wait_states_at_reset;
    registers_[reset_status] = kept_status;
    watchdog_ = Watchdog();
    program_watchdog(watchdog_at_reset);
    watchdog_.programmed = false;
    rtc_ = Timer();
    gpt_ = Timer();
    timer_control_ = 0;
    reset_pending_ = false;
}

bool Erc32System::load(uint32_t addr, const uint8_t *data, size_t size)
{
    return load_memory(prom_, ram_, ram_base, prom_area, addr, data, size);
}

uint32_t Erc32System::prom_decoded() const
{
    return prom_unit << field(registers_.at(memory_config), prom_size_shift, size_code_mask);
}

uint32_t Erc32System::ram_decoded() const
{
    return ram_unit << field(registers_.at(memory_config), ram_size_shift, size_code_mask);
}

// RAM or PROM within what the MEC decodes; PROM beyond the loaded bytes
// reads as zero.
uint8_t *Erc32System::memory(uint32_t addr, int size)
{
    static uint8_t blank[4];
    if (in(addr, prom_base, prom_decoded()) && addr + size <= prom_decoded()) {
        if (addr + size <= prom_.size())
            return prom_.data() + addr;
        std::memset(blank, 0, sizeof blank);
        return blank;
    }
    const uint32_t ram = std::min(ram_decoded(), ram_size());
    if (in(addr, ram_base, ram) && addr - ram_base + size <= ram)
        return ram_.data() + (addr - ram_base);
    return nullptr;
}

bool Erc32System::read(uint32_t addr, int size, uint32_t *value)
{
    if (const uint8_t *p = memory(addr, size)) {
        *value = get_be(p, size);
        return true;
    }
    if (in(addr, mec_base, mec_block) && size == 4)
        return read_register(addr - mec_base, value);
    return note_stray(addr, Access::read);
}

bool Erc32System::write(uint32_t addr, int size, uint32_t value)
{
    if (in(addr, prom_base, prom_decoded()) && addr + size <= prom_decoded()) {
        // A PROM takes no write; the MEC refuses it unless writes are enabled.
        return (registers_.at(memory_config) & prom_write_enable) ||
               note_stray(addr, Access::write);
    }
    if (uint8_t *p = memory(addr, size)) {
        put_be(p, size, value);
        return true;
    }
    if (!in(addr, mec_base, mec_block) || size != 4)
        return note_stray(addr, Access::write);
    record_write(addr, value);
    write_register(addr - mec_base, value);
    return true;
}

bool Erc32System::read_register(uint32_t offset, uint32_t *value)
{
    switch (offset) {
    case uart_a:
    case uart_b:
        *value = 0; // nothing is ever received
        break;
    case uart_status:
        *value = uart_ready | uart_ready << uart_b_shift;
        break;
    case rtc_counter:
        *value = rtc_.counter;
        break;
    case rtc_scaler:
        *value = rtc_.scaler;
        break;
    case gpt_counter:
        *value = gpt_.counter;
        break;
    case gpt_scaler:
        *value = gpt_.scaler;
        break;
    case timer_control:
        *value = timer_control_;
        break;
    default: {
        const auto it = registers_.find(offset);
        *value = it == registers_.end() ? 0 : it->second;
        break;
    }
    }
    return true;
}

void Erc32System::write_register(uint32_t offset, uint32_t value)
{
    switch (offset) {
    case uart_a:
        line().send(static_cast<uint8_t>(value), now(), 0);
        return;
    case uart_b:
        uart_b_ += static_cast<char>(value & 0xFF);
        return;
    case uart_status:
        return; // its clear bits have nothing to clear here
    case software_reset:
        reset_pending_ = reset_pending_ || (registers_.at(control) & software_reset_allowed);
        return;
    case interrupt_clear:
        registers_[interrupt_pending] &= ~value;
        return;
    case watchdog_program:
        program_watchdog(value);
        return;
    case watchdog_trap_door:
        watchdog_.off = watchdog_.off || !watchdog_.programmed;
        return;
    case rtc_counter:
        rtc_.reload = value;
        return;
    case rtc_scaler:
        rtc_.scaler_reload = value & rtc_scaler_mask;
        return;
    case gpt_counter:
        gpt_.reload = value;
        return;
    case gpt_scaler:
        gpt_.scaler_reload = value & gpt_scaler_mask;
        return;
    case timer_control:
        set_timer_control(value);
        return;
    default:
        registers_[offset] = value;
        return;
    }
}

// Bits 15-0 counter, 23-16 scaler, 31-24 reset delay; the write also
// acknowledges a time-out.
void Erc32System::program_watchdog(uint32_t value)
{
    watchdog_.programmed = true;
    watchdog_.timed_out = false;
    watchdog_.counter = value & 0xFFFF;
    watchdog_.scaler = (value >> 16) & 0xFF;
    watchdog_.delay = value >> 24;
    watchdog_.scaler_count = watchdog_.scaler;
}

// One step of the watchdog's counter, or of its reset delay after a
// time-out.
void Erc32System::step_watchdog()
{
    if (!watchdog_.timed_out) {
        if (watchdog_.counter-- != 0)
            return;
        watchdog_.timed_out = true;
        watchdog_.delay_count = watchdog_.delay;
        registers_[interrupt_pending] |= 1u << irq_watchdog;
        ++watchdog_timeouts_;
        return;
    }
    if (watchdog_.delay_count-- == 0) {
        reset_pending_ = true;
        ++watchdog_resets_;
    }
}

void Erc32System::set_timer_control(uint32_t value)
{
    timer_control_ = value & ~((timer_load | timer_load_scaler) * (1 | 1u << rtc_control_shift));
    const std::pair<Timer *, uint32_t> timers[] = {{&gpt_, value},
                                                   {&rtc_, value >> rtc_control_shift}};
    for (const auto &[timer, bits] : timers) {
        timer->auto_reload = bits & timer_reload;
        if (bits & timer_load)
            timer->counter = timer->reload;
        if (bits & timer_load_scaler)
            timer->scaler = timer->scaler_reload;
        timer->enabled = bits & timer_enable;
    }
}

// `clocks` clocks of a timer: its scaler counts down once a clock, and each
// time it passes zero the counter does; at zero the counter sets its
// interrupt pending and reloads or stops.
void Erc32System::advance_timer(Timer &timer, int irq, uint64_t clocks)
{
    while (timer.enabled && clocks > timer.scaler) {
        clocks -= uint64_t(timer.scaler) + 1;
        timer.scaler = timer.scaler_reload;
        if (timer.counter-- != 0)
            continue;
        registers_[interrupt_pending] |= 1u << irq;
        timer.counter = timer.reload;
        timer.enabled = timer.auto_reload;
    }
    if (timer.enabled)
        timer.scaler -= uint32_t(clocks);
}

void Erc32System::tick(uint64_t now)
{
    set_time(now);
    uint64_t clocks = now - last_tick_;
    last_tick_ = now;
    advance_timer(rtc_, irq_rtc, clocks);
    advance_timer(gpt_, irq_gpt, clocks);
    // The watchdog steps every scaler + 1 clocks.
    while (!watchdog_.off && clocks > watchdog_.scaler_count) {
        clocks -= uint64_t(watchdog_.scaler_count) + 1;
        watchdog_.scaler_count = watchdog_.scaler;
        step_watchdog();
    }
    if (!watchdog_.off)
        watchdog_.scaler_count -= uint32_t(clocks);
}

bool Erc32System::take_reset()
{
    if (!reset_pending_)
        return false;
    const bool by_watchdog = watchdog_.timed_out;
    reset_devices();
    registers_[reset_status] = by_watchdog ? watchdog_reset_status : 0;
    return true;
}

unsigned Erc32System::access_cycles(Access kind, uint32_t addr, int size)
{
    const uint32_t ws = registers_.at(wait_states);
    if (in(addr, prom_base, prom_area)) {
        const bool wide = registers_.at(memory_config) & prom_width_32;
        const unsigned accesses = wide ? 1 : static_cast<unsigned>(size);
        const int shift = kind == Access::write ? prom_write_ws : prom_read_ws;
        return accesses * (1 + field(ws, shift, 0xF)) - 1;
    }
    if (in(addr, ram_base, ram_size()))
        return field(ws, kind == Access::write ? ram_write_ws : ram_read_ws, 0x3);
    return 0;
}

} // namespace bootsim

// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#include "orva_system.h"

#include <algorithm>
#include <cstring>

namespace bootsim
{

namespace
{

constexpr uint32_t vendor_id = 0x01;
constexpr uint32_t device_processor = 0x003;
constexpr uint32_t device_ahb_apb_bridge = 0x006;
constexpr uint32_t device_irqctrl = 0x00D;
constexpr uint32_t device_uart = 0x00C;
constexpr uint32_t device_memctrl = 0x00F;
constexpr uint32_t device_timer = 0x011;
constexpr uint32_t uart_irq = 2;
constexpr uint32_t timer_irq = 8;

// Register windows of the memory controller, interrupt controller and
// timer, which only keep their writes.
constexpr uint32_t memctrl_size = 0x40, irqctrl_size = 0x100, timer_size = 0x100;
// Reads give the number of processors less one in bits 31-28; writes start
// processors, so they are only kept in the record.
constexpr uint32_t irqctrl_mp_status = 0x10;

// Cache control, instruction and data cache configuration; the spaces
// whose writes flush the instruction and the data cache.
constexpr int asi_cache_control = 0x02;
constexpr uint32_t cache_control_register = 0x0;
constexpr int asi_flush_instructions = 0x10, asi_flush_data = 0x11;
constexpr uint32_t cache_on = 3, cache_frozen = 1;

// Memory controller's first word: PROM wait states (in pairs) and width.
constexpr uint32_t mcfg1_prom_ws = 0x0000000F;
constexpr uint32_t mcfg1_prom_ws_write = 0x000000F0;
constexpr uint32_t mcfg1_prom_width = 0x00000300;
constexpr int mcfg1_prom_width_shift = 8;

uint32_t ident(uint32_t device, uint32_t irq)
{
    return (vendor_id << 24) | (device << 12) | irq;
}

// Address field in bits 31-20, mask field in bits 15-4.
uint32_t bar(uint32_t address, uint32_t mask, uint32_t type)
{
    return (address << 20) | (mask << 4) | type;
}

bool in(uint32_t addr, uint32_t base, uint32_t size)
{
    return addr - base < size;
}

BoardConfig with_ram_size(uint32_t ram_size)
{
    BoardConfig config;
    config.ram_size = ram_size;
    return config;
}

} // namespace

OrvaSystem::OrvaSystem(uint32_t ram_size) : OrvaSystem(with_ram_size(ram_size)) {}

OrvaSystem::OrvaSystem(const BoardConfig &config)
    : config_(config), ram_(config.ram_size, config.ram_fill),
      plain_registers_(config.plain_presets)
{
    orva2_uart_.always_enabled = true;
    // The memory controller comes out of reset with the slowest PROM
    // timing, at the width the board's strapping gives.
    const uint32_t width_code = config_.prom_width == 32 ? 2 : config_.prom_width == 16 ? 1 : 0;
    plain_registers_.emplace(memctrl_base, mcfg1_prom_ws | mcfg1_prom_ws_write |
                                               width_code << mcfg1_prom_width_shift);
    if (config_.plug_and_play)
        build_plug_and_play();
}

void OrvaSystem::build_plug_and_play()
{
    constexpr uint32_t ahb_masters = ahb_pnp_base;
    constexpr uint32_t ahb_slaves = ahb_pnp_base + 0x800;
    constexpr uint32_t io_type = 1, memory_type = 2;
    pnp_[ahb_masters] = ident(device_processor, 0);
    // Slave 0: the memory controller with its PROM and RAM areas.
    pnp_[ahb_slaves + 0x00] = ident(device_memctrl, 0);
    pnp_[ahb_slaves + 0x10] = bar(0x000, 0xE00, memory_type);
    pnp_[ahb_slaves + 0x14] = bar(0x400, 0xC00, memory_type);
    // Slave 1: the APB bridge, 1 MiB at 0x80000000.
    pnp_[ahb_slaves + 0x20] = ident(device_ahb_apb_bridge, 0);
    pnp_[ahb_slaves + 0x30] = bar(0x800, 0xFFF, memory_type);

    struct ApbRecord {
        uint32_t device, irq, address;
    };
    // Address field: bits 19-8 of the register block's address.
    auto field = [](uint32_t base) { return (base >> 8) & 0xFFF; };
    const ApbRecord apb[] = {
        {device_memctrl, 0, field(memctrl_base)},
        {device_uart, uart_irq, field(config_.uart_base)},
        {device_irqctrl, 0, field(config_.irqctrl_base)},
        {device_timer, timer_irq, field(config_.timer_base)},
    };
    uint32_t at = apb_pnp_base;
    for (const ApbRecord &r : apb) {
        pnp_[at] = ident(r.device, r.irq);
        pnp_[at + 4] = bar(r.address, 0xFFF, io_type);
        at += 8;
    }
    for (const BoardConfig::Device &d : config_.apb_devices) {
        pnp_[at] = ident(d.device, 0);
        pnp_[at + 4] = bar(field(d.base), 0xFFF, io_type);
        at += 8;
    }
}

bool OrvaSystem::load(uint32_t addr, const uint8_t *data, size_t size)
{
    if (size == 0)
        return true;
    uint64_t end = uint64_t(addr) + size;
    if (end <= ram_base && addr >= prom_base) {
        uint64_t need = (end + 0xFFF) & ~uint64_t(0xFFF);
        if (prom_.size() < need)
            prom_.resize(need, 0);
        std::memcpy(prom_.data() + addr, data, size);
        return true;
    }
    if (addr >= ram_base && end <= uint64_t(ram_base) + ram_.size()) {
        std::memcpy(ram_.data() + (addr - ram_base), data, size);
        return true;
    }
    return false;
}

uint8_t *OrvaSystem::memory(uint32_t addr, int size)
{
    if (in(addr, prom_base, prom_size()) && addr + size <= prom_size())
        return prom_.data() + addr;
    if (in(addr, ram_base, ram_size()) && addr - ram_base + size <= ram_size())
        return ram_.data() + (addr - ram_base);
    return nullptr;
}

bool OrvaSystem::read(uint32_t addr, int size, uint32_t *value)
{
    if (const uint8_t *p = memory(addr, size)) {
        uint32_t v = 0;
        for (int i = 0; i < size; ++i)
            v = (v << 8) | p[i];
        *value = v;
        return true;
    }
    return size == 4 && read_register(addr, value);
}

bool OrvaSystem::write(uint32_t addr, int size, uint32_t value)
{
    if (in(addr, ram_base, ram_size())) {
        uint8_t *p = memory(addr, size);
        if (!p)
            return false;
        for (int i = size - 1; i >= 0; --i, value >>= 8)
            p[i] = static_cast<uint8_t>(value);
        return true;
    }
    // The PROM is write-protected.
    return size == 4 && write_register(addr, value);
}

bool OrvaSystem::in_plain_range(uint32_t addr) const
{
    if (in(addr, memctrl_base, memctrl_size) || in(addr, config_.irqctrl_base, irqctrl_size) ||
        in(addr, config_.timer_base, timer_size))
        return true;
    for (uint32_t base : config_.plain_blocks) {
        if (in(addr, base, 0x100))
            return true;
    }
    for (const BoardConfig::Device &d : config_.apb_devices) {
        if (in(addr, d.base, 0x100))
            return true;
    }
    return false;
}

bool OrvaSystem::read_register(uint32_t addr, uint32_t *value)
{
    if (in(addr, config_.uart_base, 0x10))
        return uart_read(uart_, addr - config_.uart_base, value);
    if (in(addr, orva2_uart_base, 0x10))
        return uart_read(orva2_uart_, addr - orva2_uart_base, value);
    if (addr == config_.irqctrl_base + irqctrl_mp_status) {
        *value = (config_.processors - 1) << 28; // and none powered down
        return true;
    }
    if (in_plain_range(addr)) {
        auto it = plain_registers_.find(addr);
        *value = it == plain_registers_.end() ? 0 : it->second;
        return true;
    }
    if (config_.plug_and_play && (in(addr, apb_pnp_base, 0x1000) || addr >= ahb_pnp_base)) {
        auto it = pnp_.find(addr);
        *value = it == pnp_.end() ? 0 : it->second;
        return true;
    }
    return false;
}

bool OrvaSystem::write_register(uint32_t addr, uint32_t value)
{
    if (in(addr, config_.uart_base, 0x10)) {
        uart_write(uart_, addr - config_.uart_base, value);
    } else if (in(addr, orva2_uart_base, 0x10)) {
        uart_write(orva2_uart_, addr - orva2_uart_base, value);
    } else if (in_plain_range(addr)) {
        plain_registers_[addr] = value;
    } else {
        return false; // plug-and-play records are read-only
    }
    register_writes_[addr] = value;
    return true;
}

bool OrvaSystem::uart_read(Uart &uart, uint32_t offset, uint32_t *value)
{
    switch (offset) {
    case uart_data:
        *value = 0;
        return true; // nothing is ever received
    case uart_status:
        *value = uart_status_te | uart_status_ts;
        return true;
    case uart_control:
        *value = uart.control;
        return true;
    default:
        *value = uart.scaler;
        return true;
    }
}

void OrvaSystem::uart_write(Uart &uart, uint32_t offset, uint32_t value)
{
    switch (offset) {
    case uart_data:
        if (uart.always_enabled || (uart.control & uart_control_te))
            console_ += static_cast<char>(value & 0xFF);
        else
            ++lost_output_;
        break;
    case uart_status:
        break;
    case uart_control:
        uart.control = value;
        break;
    default:
        uart.scaler = value;
        break;
    }
}

bool OrvaSystem::read_alt(int asi, uint32_t addr, uint32_t *value)
{
    if (asi != asi_cache_control || (addr != 0x0 && addr != 0x8 && addr != 0xC))
        return false;
    if (addr == cache_control_register) {
        *value = cache_control_;
        return true;
    }
    auto it = cache_registers_.find(addr);
    *value = it == cache_registers_.end() ? 0 : it->second;
    return true;
}

bool OrvaSystem::write_alt(int asi, uint32_t addr, uint32_t value)
{
    if (asi == asi_flush_instructions || asi == asi_flush_data) {
        std::vector<bool> &lines = asi == asi_flush_instructions ? icache_ : dcache_;
        lines.assign(lines.size(), false);
        ++(asi == asi_flush_instructions ? icache_flushes_ : dcache_flushes_);
        return true;
    }
    if (asi != asi_cache_control || (addr != 0x0 && addr != 0x8 && addr != 0xC))
        return false;
    if (addr != cache_control_register) {
        cache_registers_[addr] = value;
        return true;
    }
    if (value & ccr_flush_instructions) {
        icache_.assign(icache_.size(), false);
        ++icache_flushes_;
    }
    if (value & ccr_flush_data) {
        dcache_.assign(dcache_.size(), false);
        ++dcache_flushes_;
    }
    cache_control_ = value & ~(ccr_flush_instructions | ccr_flush_data);
    return true;
}

unsigned OrvaSystem::prom_access_cycles(int size) const
{
    static const int widths[4] = {8, 16, 32, 32};
    const auto it = plain_registers_.find(memctrl_base);
    const uint32_t mcfg1 = it == plain_registers_.end() ? 0 : it->second;
    const unsigned wait_states = 2 * (mcfg1 & mcfg1_prom_ws);
    const int width = widths[(mcfg1 & mcfg1_prom_width) >> mcfg1_prom_width_shift];
    const unsigned accesses = static_cast<unsigned>(std::max(1, size * 8 / width));
    return accesses * (1 + wait_states) - 1;
}

unsigned OrvaSystem::access_cycles(Access kind, uint32_t addr, int size)
{
    if (kind == Access::write || !in(addr, prom_base, prom_size()))
        return 0;
    const bool fetch = kind == Access::fetch;
    const uint32_t state = fetch ? cache_control_ & ccr_ics : (cache_control_ & ccr_dcs) >> 2;
    if (state == cache_on || state == cache_frozen) {
        std::vector<bool> &lines = fetch ? icache_ : dcache_;
        const size_t word = addr / 4;
        if (lines.size() <= word)
            lines.resize(prom_size() / 4, false);
        if (lines[word])
            return 0;
        if (state == cache_on)
            lines[word] = true;
    }
    return prom_access_cycles(size);
}

} // namespace bootsim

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
// The interrupt numbers serve only to fill the plug-and-play records; nothing here raises an
// interrupt.
constexpr uint32_t uart_irq = 2;
constexpr uint32_t timer_irq = 8;

// Register windows of the memory controller, interrupt controller and
// timer, which only keep their writes.
constexpr uint32_t memctrl_size = 0x40, irqctrl_size = 0x100, timer_size = 0x100;
// The interrupt controller's per-processor mask and force words.
constexpr uint32_t irqctrl_mask = 0x40, irqctrl_force = 0x80;
// Force words: bits 15-1 force interrupts 15-1; a one written to bit n + 16
// clears bit n.
constexpr uint32_t force_bits = 0xFFFE;
// The UART sends a bit per (scaler + 1) x 8 clock cycles.
constexpr double uart_cycles_per_scaler_step = 8;
// ORVA2's on-chip registers: memory controller, timers, UARTs, interrupts.
constexpr uint32_t orva2_registers = 0x80000000;

// Cache control, instruction and data cache configuration; the spaces
// whose writes flush the instruction and the data cache.
constexpr int asi_cache_control = 0x02;
constexpr uint32_t cache_control_register = 0x0;
constexpr int asi_flush_instructions = 0x10, asi_flush_data = 0x11;
// Values of a two-bit cache state field. A frozen cache still serves the words it holds but takes
// in no new ones; 0 and 2 both mean off.
constexpr uint32_t cache_on = 3, cache_frozen = 1;

// Memory controller's first word: PROM wait states (in pairs) and width.
constexpr uint32_t mcfg1_prom_ws = 0x0000000F;
// Set in the reset value only: writes to PROM cost nothing here, so the timing uses just the low
// four bits.
constexpr uint32_t mcfg1_prom_ws_write = 0x000000F0;
constexpr uint32_t mcfg1_prom_width = 0x00000300;
constexpr int mcfg1_prom_width_shift = 8;

uint32_t ident(uint32_t device, uint32_t irq)
{
    // The console UART, device 0x00C on interrupt 2, gives 0x0100C002.
    return (vendor_id << 24) | (device << 12) | irq;
}

// Address field in bits 31-20, mask field in bits 15-4.
uint32_t bar(uint32_t address, uint32_t mask, uint32_t type)
{
    return (address << 20) | (mask << 4) | type;
}

bool in(uint32_t addr, uint32_t base, uint32_t size)
{
    // One unsigned comparison checks both ends: an address below base wraps to a huge difference,
    // so 0x3FFFFFFC against base 0x40000000 gives 0xFFFFFFFC and fails. A size of 0 matches
    // nothing.
    return addr - base < size;
}

BoardConfig with_ram_size(uint32_t ram_size)
{
    BoardConfig config;
    config.ram_size = ram_size;
    return config;
}

BoardConfig orva2_variant(BoardConfig config)
{
    // Works on a copy, before the Board base is built from it. The constructor's parameter keeps
    // the caller's values, so whatever is changed here has to be read from config_ afterwards.
    if (config.family == Family::orva2) {
        config.plug_and_play = false;
        config.plain_blocks.push_back(orva2_registers);
        config.processor_version = 0xF2; // not the ORVA3 family
    }
    return config;
}

} // namespace

OrvaSystem::OrvaSystem(uint32_t ram_size) : OrvaSystem(with_ram_size(ram_size)) {}

// A processor's own view: the shared bus, its own caches.
class OrvaSystem::Port : public Bus
{
public:
    // Made for processors 1 and up only; processor 0 uses the system object itself. The number
    // matters just for cache registers and access costs, which are kept per processor.
    Port(OrvaSystem &system, unsigned n) : system_(system), n_(n) {}
    bool read(uint32_t addr, int size, uint32_t *value) override
    {
        return system_.read(addr, size, value);
    }
    bool write(uint32_t addr, int size, uint32_t value) override
    {
        return system_.write(addr, size, value);
    }
    bool read_alt(int asi, uint32_t addr, uint32_t *value) override
    {
        return system_.read_alt_as(n_, asi, addr, value);
    }
    bool write_alt(int asi, uint32_t addr, uint32_t value) override
    {
        return system_.write_alt_as(n_, asi, addr, value);
    }
    unsigned access_cycles(Access kind, uint32_t addr, int size) override
    {
        return system_.access_cycles_as(n_, kind, addr, size);
    }

private:
    OrvaSystem &system_;
    unsigned n_;
};

OrvaSystem::OrvaSystem(const BoardConfig &config)
    : Board(orva2_variant(config)), ram_(config.ram_size, config.ram_fill),
      plain_registers_(config.plain_presets), caches_(std::max(1u, config.processors))
{
    // This UART sends whatever its control register holds, while the one at uart_base needs its
    // transmitter enable bit.
    orva2_uart_.always_enabled = true;
    // Every processor but 0 starts powered down: with four processors powered_down_ becomes 0xE.
    // The port of processor n lands at index n - 1, which bus() relies on.
    for (unsigned n = 1; n < caches_.size(); ++n) {
        ports_.push_back(std::make_unique<Port>(*this, n));
        powered_down_ |= 1u << n;
    }
    // The memory controller comes out of reset with the slowest PROM
    // timing, at the width the board's strapping gives.
    const uint32_t width_code = config_.prom_width == 32 ? 2 : config_.prom_width == 16 ? 1 : 0;
    // emplace leaves an existing entry alone, so a preset for this register from the configuration
    // wins over the reset value. A 16-bit PROM gives 0x1FF: both wait state fields at 15 and width
    // code 1.
    plain_registers_.emplace(memctrl_base, mcfg1_prom_ws | mcfg1_prom_ws_write |
                                               width_code << mcfg1_prom_width_shift);
    if (config_.plug_and_play)
        build_plug_and_play();
}

OrvaSystem::~OrvaSystem() = default;

void OrvaSystem::build_plug_and_play()
{
    constexpr uint32_t ahb_masters = ahb_pnp_base;
    constexpr uint32_t ahb_slaves = ahb_pnp_base + 0x800;
    constexpr uint32_t io_type = 1, memory_type = 2;
    pnp_[ahb_masters] = ident(device_processor, 0);
    // Slave 0: the memory controller with its PROM and RAM areas.
    pnp_[ahb_slaves + 0x00] = ident(device_memctrl, 0);
    // The mask selects the address bits that count: 0xE00 leaves the top three, a 512 MiB area at
    // 0, and 0xC00 below the top two, 1 GiB at 0x40000000. These areas are fixed and do not follow
    // the configured RAM size.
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
    // Each APB record is two words, identity then address, packed without gaps, so the four
    // built-in ones fill the first 0x20 bytes.
    uint32_t at = apb_pnp_base;
    for (const ApbRecord &r : apb) {
        pnp_[at] = ident(r.device, r.irq);
        // A block at 0x80000300 has the address field 0x003, which makes this word 0x0030FFF1.
        pnp_[at + 4] = bar(r.address, 0xFFF, io_type);
        at += 8;
    }
    // The board's extra devices follow directly, with interrupt 0.
    for (const BoardConfig::Device &d : config_.apb_devices) {
        pnp_[at] = ident(d.device, 0);
        pnp_[at + 4] = bar(field(d.base), 0xFFF, io_type);
        at += 8;
    }
}

bool OrvaSystem::load(uint32_t addr, const uint8_t *data, size_t size)
{
    return load_memory(prom_, ram_, ram_base, ram_base, addr, data, size);
}

uint8_t *OrvaSystem::memory(uint32_t addr, int size)
{
    // The second test keeps the whole access inside, so a word that starts two bytes before the
    // end gets no pointer. prom_ is empty until something is loaded, and until then address 0 is
    // not memory. The address serves as the index because PROM starts at 0.
    if (in(addr, prom_base, prom_size()) && addr + size <= prom_size())
        return prom_.data() + addr;
    if (in(addr, ram_base, ram_size()) && addr - ram_base + size <= ram_size())
        return ram_.data() + (addr - ram_base);
    return nullptr;
}

bool OrvaSystem::read(uint32_t addr, int size, uint32_t *value)
{
    if (const uint8_t *p = memory(addr, size)) {
        *value = get_be(p, size);
        return true;
    }
    // Registers answer word accesses only; a byte or halfword access to one is noted as stray,
    // like an address with nothing behind it.
    return (size == 4 && read_register(addr, value)) || note_stray(addr, Access::read);
}

bool OrvaSystem::write(uint32_t addr, int size, uint32_t value)
{
    // The RAM range is tested before memory() is asked, because memory() also hands out pointers
    // into PROM, which a write must not get.
    if (in(addr, ram_base, ram_size())) {
        uint8_t *p = memory(addr, size);
        if (!p)
            return false;
        put_be(p, size, value);
        return true;
    }
    // The PROM is write-protected.
    return (size == 4 && write_register(addr, value)) || note_stray(addr, Access::write);
}

Bus &OrvaSystem::bus(unsigned n)
{
    // Port n sits at index n - 1; at() throws std::out_of_range for a processor the board does not
    // have.
    return n == 0 ? static_cast<Bus &>(*this) : *ports_.at(n - 1);
}

uint32_t OrvaSystem::take_started()
{
    // Reading clears the set, so each start is reported once. Starts made between two calls add up
    // in started_.
    const uint32_t started = started_;
    started_ = 0;
    return started;
}

void OrvaSystem::processor_stopped(unsigned n)
{
    // Setting the bit again lets a later write to the status word restart this processor.
    powered_down_ |= 1u << n;
}

// With four processors after reset this reads 0x3000000E: three in the top bits, and processors 1
// to 3 powered down.
bool OrvaSystem::mp_status_read(uint32_t *value) const
{
    *value = (config_.processors - 1) << 28 | powered_down_;
    return true;
}

void OrvaSystem::mp_status_write(uint32_t value)
{
    // Only powered-down processors can be started, so ones for running or absent processors have
    // no effect. With 0xE powered down, writing 0x6 starts processors 1 and 2 and leaves 0x8.
    const uint32_t start = value & powered_down_;
    powered_down_ &= ~start;
    started_ |= start;
}

bool OrvaSystem::in_plain_range(uint32_t addr) const
{
    if (in(addr, memctrl_base, memctrl_size) || in(addr, config_.irqctrl_base, irqctrl_size) ||
        in(addr, config_.timer_base, timer_size))
        return true;
    // The plain blocks and the extra devices are each 256 bytes long, whatever the board says of
    // them. ORVA2's on-chip registers come in through this loop.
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

bool OrvaSystem::has_uart() const
{
    return config_.family != Family::orva2;
}

bool OrvaSystem::read_register(uint32_t addr, uint32_t *value)
{
    // The order of the tests matters: the multiprocessor status word lies inside the interrupt
    // controller's window, and ORVA2's UART inside its plain block. Tested later, they would read
    // as plain stored words.
    if (has_uart() && in(addr, config_.uart_base, 0x10))
        return uart_read(uart_, addr - config_.uart_base, value);
    if (in(addr, orva2_uart_base, 0x10))
        return uart_read(orva2_uart_, addr - orva2_uart_base, value);
    if (addr == config_.irqctrl_base + irqctrl_mp_status)
        return mp_status_read(value);
    if (in_plain_range(addr)) {
        // A register never written reads 0, and find() avoids creating an entry for it.
        auto it = plain_registers_.find(addr);
        *value = it == plain_registers_.end() ? 0 : it->second;
        return true;
    }
    // The AHB records reach to the top of the address space, so their range needs no upper bound.
    if (config_.plug_and_play && (in(addr, apb_pnp_base, 0x1000) || addr >= ahb_pnp_base)) {
        auto it = pnp_.find(addr);
        *value = it == pnp_.end() ? 0 : it->second;
        return true;
    }
    return false;
}

bool OrvaSystem::write_register(uint32_t addr, uint32_t value)
{
    // An address below the interrupt controller wraps to a large offset, which matches neither of
    // the two tests that use it.
    const uint32_t irq = addr - config_.irqctrl_base;
    if (has_uart() && in(addr, config_.uart_base, 0x10)) {
        uart_write(uart_, addr - config_.uart_base, value);
    } else if (in(addr, orva2_uart_base, 0x10)) {
        uart_write(orva2_uart_, addr - orva2_uart_base, value);
    } else if (irq == irqctrl_mp_status) {
        mp_status_write(value);
    } else if (irq >= irqctrl_force && irq < irqctrl_force + 4 * config_.processors) {
        // The force word is updated, not replaced. With 0x0004 stored, writing 0x00040010 sets bit
        // 4 and clears bit 2, leaving 0x0010. A bit both set and cleared by one write ends up
        // clear. Force words past the last processor are stored as plain registers.
        uint32_t &force = plain_registers_[addr];
        force = (force | (value & force_bits)) & ~((value >> 16) & force_bits);
    } else if (in_plain_range(addr)) {
        plain_registers_[addr] = value;
    } else {
        return false; // plug-and-play records are read-only
    }
    // Reached only by writes that a register accepted. It gets the value as written, which for a
    // force word differs from what is stored.
    record_write(addr, value);
    return true;
}

bool OrvaSystem::uart_read(Uart &uart, uint32_t offset, uint32_t *value)
{
    switch (offset) {
    case uart_data:
        *value = 0;
        return true; // nothing is ever received
    // The transmitter always reports ready and empty, so code that polls before each byte never
    // waits.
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
        // A scaler of 324 gives 325 x 8 = 2600 cycles per bit, about 19231 baud at 50 MHz. Adding
        // 1.0 computes in floating point, so the largest scaler does not wrap to 0. A byte written
        // with the transmitter off is counted as lost, not sent.
        if (uart.always_enabled || (uart.control & uart_control_te))
            line().send(static_cast<uint8_t>(value), now(),
                        (uart.scaler + 1.0) * uart_cycles_per_scaler_step);
        else
            note_lost_output();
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
    return read_alt_as(0, asi, addr, value);
}

bool OrvaSystem::write_alt(int asi, uint32_t addr, uint32_t value)
{
    return write_alt_as(0, asi, addr, value);
}

unsigned OrvaSystem::access_cycles(Access kind, uint32_t addr, int size)
{
    return access_cycles_as(0, kind, addr, size);
}

bool OrvaSystem::read_alt_as(unsigned n, int asi, uint32_t addr, uint32_t *value)
{
    // Only the three cache registers can be read; the flush spaces accept writes alone.
    if (asi != asi_cache_control || (addr != 0x0 && addr != 0x8 && addr != 0xC))
        return false;
    Caches &c = caches_[n];
    if (addr == cache_control_register) {
        *value = c.control;
        return true;
    }
    auto it = c.registers.find(addr);
    *value = it == c.registers.end() ? 0 : it->second;
    return true;
}

bool OrvaSystem::write_alt_as(unsigned n, int asi, uint32_t addr, uint32_t value)
{
    Caches &c = caches_[n];
    // A write to a flush space works at any address with any value. assign() clears the marks but
    // keeps the vector's size, and the flush is counted even if the cache was off or empty.
    if (asi == asi_flush_instructions || asi == asi_flush_data) {
        std::vector<bool> &lines = asi == asi_flush_instructions ? c.icache : c.dcache;
        lines.assign(lines.size(), false);
        ++(asi == asi_flush_instructions ? c.icache_flushes : c.dcache_flushes);
        return true;
    }
    if (asi != asi_cache_control || (addr != 0x0 && addr != 0x8 && addr != 0xC))
        return false;
    if (addr != cache_control_register) {
        c.registers[addr] = value;
        return true;
    }
    if (value & ccr_flush_instructions) {
        c.icache.assign(c.icache.size(), false);
        ++c.icache_flushes;
    }
    if (value & ccr_flush_data) {
        c.dcache.assign(c.dcache.size(), false);
        ++c.dcache_flushes;
    }
    // The flush bits act once and are not stored, so they read back as 0: writing 0x0060000F
    // flushes both caches and leaves 0xF, both on.
    c.control = value & ~(ccr_flush_instructions | ccr_flush_data);
    return true;
}

unsigned OrvaSystem::prom_access_cycles(int size) const
{
    static const int widths[4] = {8, 16, 32, 32};
    // Looked up on each call, so a new memory controller setting affects the very next PROM
    // access.
    const auto it = plain_registers_.find(memctrl_base);
    const uint32_t mcfg1 = it == plain_registers_.end() ? 0 : it->second;
    const unsigned wait_states = 2 * (mcfg1 & mcfg1_prom_ws);
    const int width = widths[(mcfg1 & mcfg1_prom_width) >> mcfg1_prom_width_shift];
    // A byte on a 32-bit PROM would divide to 0, but still takes one access.
    const unsigned accesses = static_cast<unsigned>(std::max(1, size * 8 / width));
    // One cycle is taken off because the instruction's own cycle covers it. At the reset setting
    // with an 8-bit PROM, a word takes 4 accesses of 31 cycles, so 123 extra; at 32 bits without
    // wait states it takes 0.
    return accesses * (1 + wait_states) - 1;
}

unsigned OrvaSystem::access_cycles_as(unsigned n, Access kind, uint32_t addr, int size)
{
    if (kind == Access::write || !in(addr, prom_base, prom_size()))
        return 0;
    Caches &c = caches_[n];
    const bool fetch = kind == Access::fetch;
    // The data cache field is shifted down so that both caches compare with the same state values.
    const uint32_t state = fetch ? c.control & ccr_ics : (c.control & ccr_dcs) >> 2;
    if (state == cache_on || state == cache_frozen) {
        std::vector<bool> &lines = fetch ? c.icache : c.dcache;
        const size_t word = addr / 4;
        // The marks are sized on first use, and grown again if the PROM has grown through a later
        // load.
        if (lines.size() <= word)
            lines.resize(prom_size() / 4, false);
        if (lines[word])
            return 0;
        // Marks the whole word even for a byte access, so its other bytes are then free. This
        // first access still pays the full PROM cost below.
        if (state == cache_on)
            lines[word] = true;
    }
    return prom_access_cycles(size);
}

} // namespace bootsim

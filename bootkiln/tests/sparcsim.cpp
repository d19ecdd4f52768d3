/*
 * Interprets SPARC V8 integer code on a small simulated board with PROM at address 0, RAM at
 * 0x40000000 and a few device registers. Images are placed with load() before run() starts at the
 * reset address and calls step() until a stop reason appears or the limit is reached. Each step
 * fetches, decodes and executes one instruction, going through the load and store helpers for
 * data. A trap redirects execution through the trap table, while an access the board cannot serve
 * ends the run by setting stop_. Registers are reached through reg(), which depends on the window
 * number in psr_, so changes to psr_ must be ordered with care.
 */
#include "sparcsim.h"

#include <cstdio>
#include <cstring>

namespace
{

// Processor status register fields.
constexpr uint32_t psr_icc = 0x00f00000;
// The four condition bits, which together make up psr_icc.
constexpr uint32_t psr_n = 0x00800000, psr_z = 0x00400000, psr_v = 0x00200000, psr_c = 0x00100000;
constexpr uint32_t psr_ef = 0x1000;
// Supervisor mode, the mode before the last trap, traps enabled, and the current window number in
// the low five bits.
constexpr uint32_t psr_s = 0x80, psr_ps = 0x40, psr_et = 0x20, psr_cwp = 0x1f;

// Trap types.
constexpr uint32_t tt_illegal = 0x02;
constexpr uint32_t tt_privileged = 0x03;
constexpr uint32_t tt_fp_disabled = 0x04;
// Raised by save, and the next one by restore, when the window to be entered is marked in wim_.
constexpr uint32_t tt_overflow = 0x05;
constexpr uint32_t tt_underflow = 0x06;
constexpr uint32_t tt_unaligned = 0x07;
constexpr uint32_t tt_division = 0x2a;

constexpr uint32_t ram_base = 0x40000000;
// Device space runs from here up to 0x90000000.
constexpr uint32_t io_base = 0x80000000;
constexpr uint32_t pnp_masters = 0xfffff000;
constexpr uint32_t pnp_slaves = 0xfffff800;
constexpr uint32_t apb_records = 0x800ff000;

std::string hex(uint32_t v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08x", v);
    return buf;
}

// Puts 1 in the top byte, the device from bit 12 and the interrupt in the low bits. Device 0x00c
// with interrupt 2 gives 0x0100c002.
uint32_t id_word(uint32_t device, uint32_t irq)
{
    return 1u << 24 | device << 12 | irq;
}

// An APB record's address word for a device at `addr` behind the bridge at
// 0x80000000: address field (addr bits 19 to 8), mask 0xfff.
uint32_t apb_bar(uint32_t addr)
{
    // For a device at 0x80000100 the field is 0x001 and the result 0x0010fff0.
    return ((addr >> 8) & 0xfff) << 20 | 0xfff0;
}

} // namespace

// RAM starts out as 0xa5 bytes, so a program that relies on memory it has not written does not get
// zeroes by luck.
SparcSim::SparcSim(const Bus &bus) : bus_(bus), ram_(bus.ram_bytes, 0xa5)
{
    // Execution begins in supervisor mode, in window 0 and with traps disabled. Until the program
    // enables them, any trap ends the run in error mode.
    psr_ = bus.psr_version << 24 | psr_s;
}

uint32_t SparcSim::sp()
{
    return reg(14);
}

// Copies an image into RAM when it lies there completely, and otherwise into PROM, which is
// indexed from address 0.
void SparcSim::load(uint32_t addr, const std::vector<uint8_t> &bytes)
{
    if (addr >= ram_base && addr - ram_base + bytes.size() <= ram_.size()) {
        std::memcpy(&ram_[addr - ram_base], bytes.data(), bytes.size());
        return;
    }
    // PROM grows to the end of the highest image, and gaps between images read as 0xff, like
    // erased flash.
    if (prom_.size() < addr + bytes.size())
        prom_.resize(addr + bytes.size(), 0xff);
    std::memcpy(&prom_[addr], bytes.data(), bytes.size());
}

uint64_t SparcSim::traps(uint32_t tt) const
{
    // Uses find() because operator[] would insert an entry, which a const method cannot do.
    auto it = trap_counts_.find(tt);
    return it == trap_counts_.end() ? 0 : it->second;
}

// Maps a register number to storage for the current window. Numbers 1 to 7 are global, and 8 to 23
// are the window's own outs and locals. Numbers 24 to 31 are the outs of the next window up, so a
// caller's outs become the callee's ins after save: r24 in window 0 is r8 in window 1. The
// reference belongs to the window current at the call and does not follow later changes to psr_.
uint32_t &SparcSim::reg(unsigned r)
{
    static uint32_t zero;
    const unsigned cwp = psr_ & psr_cwp;
    if (r == 0) {
        // Clearing it on each access makes %g0 read as zero and discards whatever an instruction
        // wrote there.
        zero = 0;
        return zero;
    }
    if (r < 8)
        return g_[r];
    if (r < 24)
        return w_[cwp * 16 + (r - 8)];
    return w_[((cwp + 1) % windows) * 16 + (r - 24)];
}

// Returns the storage behind an address if the whole span lies in RAM or PROM, and null for device
// space and unmapped addresses. The sum is done in 64 bits because 0xfffffffe + 4 would wrap to 2
// and look like PROM.
uint8_t *SparcSim::bytes_at(uint32_t addr, unsigned size)
{
    if (addr >= ram_base && uint64_t(addr) - ram_base + size <= ram_.size())
        return &ram_[addr - ram_base];
    if (uint64_t(addr) + size <= prom_.size())
        return &prom_[addr];
    return nullptr;
}

// Gives callers the same view as a load instruction, device registers included. An unmapped
// address yields 0 and also sets stop_.
uint32_t SparcSim::read_word(uint32_t addr)
{
    bool fault = false;
    return load32(addr, &fault);
}

uint32_t SparcSim::load32(uint32_t addr, bool *fault)
{
    // Memory is big-endian: the byte at the lowest address is the most significant.
    if (const uint8_t *b = bytes_at(addr, 4))
        return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
    if (addr >= pnp_masters) {
        // The first master record answers even when plug_and_play is off. Everything else in this
        // area then reads 0, as an empty table would.
        if (addr == pnp_masters)
            return id_word(0x003, 0);
        if (!bus_.plug_and_play)
            return 0;
        if (addr == pnp_slaves)
            return id_word(0x006, 0);
        if (addr == pnp_slaves + 16)
            return io_base | 0xfff0;
        return 0;
    }
    if (addr >= io_base && addr < 0x90000000) {
        if (addr == bus_.uart + 4)
            return 0x6; // transmitter ready
        if (addr == bus_.uart + 8)
            return uart_control_;
        // The count goes in the top four bits, so two processors read as 0x10000000.
        if (addr == bus_.irqmp + 0x10)
            return (bus_.processors - 1) << 28; // processors less one
        // Each record is an identification word followed by an address word. The first four
        // records are filled, and the rest of the 128 bytes read as 0.
        if (bus_.plug_and_play && addr >= apb_records && addr < apb_records + 16 * 8) {
            switch (addr - apb_records) {
            case 0:
                return id_word(0x00c, 2);
            case 4:
                return apb_bar(bus_.uart);
            case 8:
                return id_word(0x00f, 0);
            case 12:
                return apb_bar(0x80000000);
            case 16:
                return id_word(0x00d, 0);
            case 20:
                return apb_bar(bus_.irqmp);
            case 24:
                return id_word(0x011, 8);
            case 28:
                return apb_bar(bus_.timer);
            default:
                return 0;
            }
        }
        // Other device registers read back the last word stored, or 0 if there was none.
        auto it = io_.find(addr);
        return it == io_.end() ? 0 : it->second;
    }
    *fault = true;
    stop_ = "load from unmapped " + hex(addr) + " at pc " + hex(pc_);
    return 0;
}

// Writes a word to RAM or device space. PROM can be read but not written, so a store there stops
// the run like one to an unmapped address.
void SparcSim::store32(uint32_t addr, uint32_t value, bool *fault)
{
    if (addr >= ram_base && uint64_t(addr) - ram_base + 4 <= ram_.size()) {
        uint8_t *b = &ram_[addr - ram_base];
        b[0] = uint8_t(value >> 24);
        b[1] = uint8_t(value >> 16);
        b[2] = uint8_t(value >> 8);
        b[3] = uint8_t(value);
        return;
    }
    if (addr >= io_base && addr < 0x90000000) {
        // Each device word is recorded first. UART control is also mirrored for the transmitter
        // check, and UART data is appended to the console text.
        io_[addr] = value;
        if (addr == bus_.uart + 8)
            uart_control_ = value;
        if (addr == bus_.uart) {
            // Bit 1 of the control register enables the transmitter. Output sent before the
            // program sets it is treated as an error, not dropped in silence.
            if (!(uart_control_ & 2)) {
                *fault = true;
                stop_ = "UART data written with the transmitter off at pc " + hex(pc_);
                return;
            }
            console_ += char(value & 0xff);
        }
        return;
    }
    *fault = true;
    stop_ = "store to " + hex(addr) + " (not RAM) at pc " + hex(pc_);
}

uint32_t SparcSim::load(uint32_t addr, unsigned size, bool *fault)
{
    if (size == 4)
        return load32(addr, fault);
    if (const uint8_t *b = bytes_at(addr, size))
        return size == 1 ? b[0] : uint32_t(b[0]) << 8 | b[1];
    // Device registers are read as whole words and the wanted part is cut out in big-endian order.
    // A byte at offset 1 needs a shift of (4 - 1 - 1) * 8 = 16, and a halfword at offset 2 needs
    // none.
    const uint32_t word = load32(addr & ~3u, fault);
    const unsigned shift = (4 - size - (addr & 3)) * 8;
    return (word >> shift) & (size == 1 ? 0xff : 0xffff);
}

// Bytes and halfwords can be stored in RAM alone; device registers accept whole words.
void SparcSim::store(uint32_t addr, unsigned size, uint32_t value, bool *fault)
{
    if (size == 4) {
        store32(addr, value, fault);
        return;
    }
    if (addr >= ram_base && uint64_t(addr) - ram_base + size <= ram_.size()) {
        uint8_t *b = &ram_[addr - ram_base];
        if (size == 1) {
            b[0] = uint8_t(value);
        } else {
            b[0] = uint8_t(value >> 8);
            b[1] = uint8_t(value);
        }
        return;
    }
    *fault = true;
    stop_ = "sub-word store to " + hex(addr) + " (not RAM) at pc " + hex(pc_);
}

// Enters a trap, or stops the run if traps are disabled, as the processor's error mode does. It
// returns false either way, so step() can return its result directly and skip the normal advance
// of pc_ and npc_. The count is raised first and so includes the trap that ends a run.
bool SparcSim::trap(uint32_t tt)
{
    trap_counts_[tt]++;
    if (!(psr_ & psr_et)) {
        stop_ = "error mode: trap " + hex(tt) + " with traps disabled at pc " + hex(pc_);
        return false;
    }
    // A trap moves one window down without consulting wim_, so even a window overflow handler has
    // locals to work with.
    const uint32_t cwp = ((psr_ & psr_cwp) + windows - 1) % windows;
    psr_ = (psr_ & ~(psr_et | psr_ps | psr_cwp)) | psr_s | ((psr_ & psr_s) ? psr_ps : 0) | cwp;
    // These are %l1 and %l2 of the new window, which is why psr_ is updated first. They hold the
    // addresses the handler needs to retry or skip the instruction.
    reg(17) = pc_;
    reg(18) = npc_;
    // The trap type lands in bits 4 to 11, giving each handler 16 bytes: type 0x05 starts at the
    // table base plus 0x50.
    tbr_ = (tbr_ & 0xfffff000) | tt << 4;
    pc_ = tbr_;
    npc_ = tbr_ + 4;
    return false;
}

// N and Z follow from the result. V and C come from the caller, because addition, subtraction and
// logic derive them differently.
void SparcSim::set_icc(uint32_t r, bool v, bool c)
{
    psr_ &= ~psr_icc;
    if (r & 0x80000000)
        psr_ |= psr_n;
    if (r == 0)
        psr_ |= psr_z;
    if (v)
        psr_ |= psr_v;
    if (c)
        psr_ |= psr_c;
}

// The low three bits pick a test and bit 3 inverts it. Code 1 is equal and 9 not equal; code 0
// never holds, so 8 always does.
bool SparcSim::condition(unsigned cond) const
{
    const bool n = psr_ & psr_n, z = psr_ & psr_z, v = psr_ & psr_v, c = psr_ & psr_c;
    bool result = false;
    switch (cond & 7) {
    case 0:
        result = false;
        break;
    case 1:
        result = z;
        break;
    // Signed less or equal: N differs from V when the true difference is negative, even if the
    // subtraction overflowed.
    case 2:
        result = z || (n != v);
        break;
    case 3:
        result = n != v;
        break;
    case 4:
        result = c || z;
        break;
    case 5:
        result = c;
        break;
    case 6:
        result = n;
        break;
    case 7:
        result = v;
        break;
    }
    return cond & 8 ? !result : result;
}

// Executes one instruction and returns true if it completed. False means that a trap was taken or
// the run has stopped, and run() tells the two apart by stop_.
bool SparcSim::step()
{
    bool fault = false;
    if (pc_ & 3)
        return trap(tt_unaligned);
    const uint8_t *code = bytes_at(pc_, 4);
    if (!code) {
        stop_ = "instruction fetch from unmapped " + hex(pc_);
        return false;
    }
    const uint32_t in =
        uint32_t(code[0]) << 24 | uint32_t(code[1]) << 16 | uint32_t(code[2]) << 8 | code[3];
    const unsigned op = in >> 30;
    const unsigned rd = (in >> 25) & 31;
    // Control transfers are delayed: the instruction at npc_ runs next in any case, and a branch
    // changes just the address after it.
    uint32_t next_pc = npc_;
    uint32_t next_npc = npc_ + 4;
    const bool supervisor = psr_ & psr_s;

    if (op == 1) { // call
        // %o7 receives the address of the call itself, so a return goes to %o7 + 8, past the delay
        // slot.
        reg(15) = pc_;
        // The shift drops the two opcode bits and turns the 30-bit word displacement into bytes.
        // Backward calls work through 32-bit wraparound.
        next_npc = pc_ + (in << 2);
    } else if (op == 0) {
        const unsigned op2 = (in >> 22) & 7;
        if (op2 == 4) { // sethi
            // The shift moves the 22-bit immediate to the top and clears the low ten bits. A nop
            // is sethi of 0 into %g0, which reg() discards.
            reg(rd) = in << 10;
        } else if (op2 == 2) { // Bicc
            const unsigned cond = (in >> 25) & 15;
            const bool annul = in & (1u << 29);
            // The left shift puts the sign of the 22-bit displacement in bit 31 and the arithmetic
            // right shift spreads it: 0x3fffff becomes -1, one word back.
            const uint32_t target = pc_ + (uint32_t(int32_t(in << 10) >> 10) << 2);
            // An unconditional branch to itself is taken as the program's end and reported with
            // its address.
            if (cond == 8 && target == pc_) {
                stop_ = "spin at " + hex(pc_);
                return false;
            }
            const bool taken = condition(cond);
            if (taken)
                next_npc = target;
            // The annul bit skips the delay slot if the branch is not taken, and also for the
            // unconditional branch. An untaken one at 0x100 continues at 0x108; an unconditional
            // one goes straight to its target.
            if (annul && (cond == 8 || !taken)) {
                next_pc = next_npc == target && taken ? target : npc_ + 4;
                next_npc = next_pc + 4;
            }
        } else if (op2 == 6) {
            return trap(tt_fp_disabled);
        } else {
            return trap(tt_illegal);
        }
    } else {
        const unsigned op3 = (in >> 19) & 63;
        const unsigned rs1 = (in >> 14) & 31;
        const uint32_t a = reg(rs1);
        // Bit 13 chooses between a sign-extended 13-bit immediate and a second register.
        const uint32_t b = (in & (1u << 13)) ? uint32_t(int32_t(in << 19) >> 19) : reg(in & 31);
        if (op == 3) {
            const uint32_t addr = a + b;
            if (op3 >= 0x20 && op3 <= 0x27)
                return trap(tt_fp_disabled);
            // Access size in bytes by opcode; 0 marks an opcode that is trapped as illegal.
            static const unsigned sizes[16] = {4, 1, 2, 8, 4, 1, 2, 8, 0, 1, 2, 0, 0, 0, 0, 0};
            const unsigned size = op3 < 16 ? sizes[op3] : 0;
            if (size == 0)
                return trap(tt_illegal);
            // The sizes are powers of two, so the mask finds misalignment. A doubleword at 0x1004
            // traps because 4 remains.
            if (addr & (size - 1))
                return trap(tt_unaligned);
            switch (op3) {
            case 0x00:
            case 0x01:
            case 0x02: {
                const uint32_t v = load(addr, size, &fault);
                if (!fault)
                    reg(rd) = v;
                break;
            }
            case 0x09:
            case 0x0a: {
                const uint32_t v = load(addr, size, &fault);
                if (!fault)
                    reg(rd) =
                        size == 1 ? uint32_t(int32_t(int8_t(v))) : uint32_t(int32_t(int16_t(v)));
                break;
            }
            case 0x03: {
                if (rd & 1)
                    return trap(tt_illegal);
                // Both halves are read before either register changes, so a fault in the second
                // leaves the pair intact.
                const uint32_t hi = load32(addr, &fault), lo = load32(addr + 4, &fault);
                if (!fault) {
                    reg(rd) = hi;
                    reg(rd + 1) = lo;
                }
                break;
            }
            case 0x04:
            case 0x05:
            case 0x06:
                store(addr, size, reg(rd), &fault);
                break;
            case 0x07:
                if (rd & 1)
                    return trap(tt_illegal);
                store32(addr, reg(rd), &fault);
                store32(addr + 4, reg(rd + 1), &fault);
                break;
            }
            // The helper has already set stop_, and pc_ still points at the failing instruction.
            if (fault)
                return false;
        } else {
            uint32_t r = 0;
            // For arithmetic, logic, multiply and divide, adding 0x10 to the opcode selects the
            // form that also sets the condition codes.
            switch (op3) {
            case 0x00:
                reg(rd) = a + b;
                break;
            case 0x10:
                r = a + b;
                // Overflow means that both operands had the same sign and the result has the
                // other: 0x7fffffff + 1 gives 0x80000000. A sum smaller than an operand shows a
                // carry out.
                set_icc(r, ((~(a ^ b)) & (a ^ r)) >> 31, r < a);
                reg(rd) = r;
                break;
            case 0x08:
                reg(rd) = a + b + ((psr_ & psr_c) ? 1 : 0);
                break;
            case 0x18: {
                // With a carry coming in, comparing the sum to an operand is not enough: 5 +
                // 0xffffffff + 1 gives 5 again although it carried. The 64-bit sum keeps the carry
                // in bit 32.
                const uint64_t wide = uint64_t(a) + b + ((psr_ & psr_c) ? 1 : 0);
                r = uint32_t(wide);
                set_icc(r, ((~(a ^ b)) & (a ^ r)) >> 31, wide >> 32);
                reg(rd) = r;
                break;
            }
            case 0x04:
                reg(rd) = a - b;
                break;
            case 0x14:
                r = a - b;
                // Subtraction overflows when the operands differ in sign and the result's sign
                // differs from the first operand's. C serves as the borrow.
                set_icc(r, ((a ^ b) & (a ^ r)) >> 31, a < b);
                reg(rd) = r;
                break;
            case 0x0c:
                reg(rd) = a - b - ((psr_ & psr_c) ? 1 : 0);
                break;
            case 0x1c: {
                const uint32_t borrow = (psr_ & psr_c) ? 1 : 0;
                r = a - b - borrow;
                // The sum is widened because 0xffffffff plus a borrow would wrap to 0 and hide the
                // borrow out.
                set_icc(r, ((a ^ b) & (a ^ r)) >> 31, uint64_t(a) < uint64_t(b) + borrow);
                reg(rd) = r;
                break;
            }
            case 0x01:
                reg(rd) = a & b;
                break;
            case 0x11:
                r = a & b;
                set_icc(r, false, false);
                reg(rd) = r;
                break;
            case 0x05:
                reg(rd) = a & ~b;
                break;
            case 0x15:
                r = a & ~b;
                set_icc(r, false, false);
                reg(rd) = r;
                break;
            case 0x02:
                reg(rd) = a | b;
                break;
            case 0x12:
                r = a | b;
                set_icc(r, false, false);
                reg(rd) = r;
                break;
            case 0x06:
                reg(rd) = a | ~b;
                break;
            case 0x16:
                r = a | ~b;
                set_icc(r, false, false);
                reg(rd) = r;
                break;
            case 0x03:
                reg(rd) = a ^ b;
                break;
            case 0x13:
                r = a ^ b;
                set_icc(r, false, false);
                reg(rd) = r;
                break;
            case 0x07:
                reg(rd) = ~(a ^ b);
                break;
            case 0x17:
                r = ~(a ^ b);
                set_icc(r, false, false);
                reg(rd) = r;
                break;
            case 0x25:
                // Just five bits of the count are used, which also keeps the C++ shift defined.
                reg(rd) = a << (b & 31);
                break;
            case 0x26:
                reg(rd) = a >> (b & 31);
                break;
            case 0x27:
                reg(rd) = uint32_t(int32_t(a) >> (b & 31));
                break;
            case 0x0a:
            case 0x1a:
            case 0x0b:
            case 0x1b: {
                const bool sign = op3 & 1;
                const uint64_t p =
                    sign ? uint64_t(int64_t(int32_t(a)) * int32_t(b)) : uint64_t(a) * b;
                // The high half goes to %y, where a following divide takes the top of its dividend
                // from.
                y_ = uint32_t(p >> 32);
                r = uint32_t(p);
                if (op3 & 0x10)
                    set_icc(r, false, false);
                reg(rd) = r;
                break;
            }
            case 0x0e:
            case 0x1e:
            case 0x0f:
            case 0x1f: {
                if (b == 0)
                    return trap(tt_division);
                // The dividend is 64 bits with %y on top, so a program must set %y before
                // dividing. For a signed divide of a negative 32-bit number that means all ones.
                const uint64_t dividend = uint64_t(y_) << 32 | a;
                bool v = false;
                if (op3 & 1) {
                    int64_t q = int64_t(dividend) / int32_t(b);
                    // A quotient that does not fit is clamped to the nearest limit and reported
                    // through V.
                    if (q > INT32_MAX || q < INT32_MIN) {
                        v = true;
                        q = q > 0 ? INT32_MAX : INT32_MIN;
                    }
                    r = uint32_t(q);
                } else {
                    uint64_t q = dividend / b;
                    // With %y = 1, a = 0 and a divisor of 1 the quotient is 0x100000000, so the
                    // result becomes 0xffffffff.
                    if (q > UINT32_MAX) {
                        v = true;
                        q = UINT32_MAX;
                    }
                    r = uint32_t(q);
                }
                if (op3 & 0x10)
                    set_icc(r, v, false);
                reg(rd) = r;
                break;
            }
            case 0x28:
                // %asr17 carries the processor index; the other ancillary
                // registers read as %y.
                reg(rd) = rs1 == 17 ? bus_.cpu_index << 28 : y_;
                break;
            case 0x29:
            case 0x2a:
            case 0x2b:
                if (!supervisor)
                    return trap(tt_privileged);
                reg(rd) = op3 == 0x29 ? psr_ : op3 == 0x2a ? wim_ : tbr_;
                break;
            case 0x30:
                // The write instructions store the exclusive or of their operands, as the
                // architecture defines, so a plain write uses %g0 as one of them.
                y_ = a ^ b;
                break;
            case 0x31: {
                if (!supervisor)
                    return trap(tt_privileged);
                const uint32_t v = a ^ b;
                // A window number the processor does not have is refused before it reaches psr_,
                // since reg() uses it as an index.
                if ((v & psr_cwp) >= windows)
                    return trap(tt_illegal);
                // The program controls the condition codes and the low twelve bits. The version
                // byte is put back from the bus description, and the floating-point enable bit
                // stays clear.
                psr_ = bus_.psr_version << 24 | (v & 0x00f00fff & ~psr_ef);
                break;
            }
            case 0x32:
                if (!supervisor)
                    return trap(tt_privileged);
                // Bits for windows that do not exist read back as zero, so a program can count its
                // windows by writing all ones.
                wim_ = (a ^ b) & ((1u << windows) - 1);
                break;
            case 0x33:
                if (!supervisor)
                    return trap(tt_privileged);
                // Replaces the table base and keeps the type of the last trap.
                tbr_ = ((a ^ b) & 0xfffff000) | (tbr_ & 0xff0);
                break;
            case 0x38: { // jmpl
                const uint32_t target = a + b;
                // Checked before the link register is written, so a trapped jump leaves no trace.
                if (target & 3)
                    return trap(tt_unaligned);
                reg(rd) = pc_;
                next_npc = target;
                break;
            }
            case 0x39: { // rett
                if (!supervisor)
                    return trap(tt_privileged);
                if (psr_ & psr_et)
                    return trap(tt_illegal);
                const uint32_t cwp = ((psr_ & psr_cwp) + 1) % windows;
                // Traps are disabled at this point, so an invalid window cannot be handled as an
                // underflow and the run ends.
                if (wim_ & (1u << cwp)) {
                    stop_ = "error mode: rett into an invalid window at pc " + hex(pc_);
                    return false;
                }
                const uint32_t target = a + b;
                // Goes back one window, enables traps and restores the mode saved at trap entry.
                // After the usual jmpl %l1 and rett %l2 pair, execution resumes at the saved pc
                // and then at the saved npc.
                psr_ = (psr_ & ~(psr_cwp | psr_s)) | cwp | psr_et | ((psr_ & psr_ps) ? psr_s : 0);
                next_npc = target;
                break;
            }
            case 0x3a: { // Ticc
                const unsigned cond = (in >> 25) & 15;
                if (condition(cond))
                    return trap(0x80 + ((a + b) & 0x7f));
                break;
            }
            case 0x3b:
                break; // flush
            case 0x3c:
            case 0x3d: { // save, restore
                const uint32_t cur = psr_ & psr_cwp;
                // save moves one window down and restore one up, wrapping around at the ends.
                const uint32_t cwp =
                    op3 == 0x3c ? (cur + windows - 1) % windows : (cur + 1) % windows;
                // Tested before anything changes, so the handler can spill or fill a window and
                // run the instruction again.
                if (wim_ & (1u << cwp))
                    return trap(op3 == 0x3c ? tt_overflow : tt_underflow);
                const uint32_t sum = a + b;
                // The operands came from the old window, but the result goes to the new one, so
                // the switch must precede the write. That is how save sets up the new stack
                // pointer from the caller's.
                psr_ = (psr_ & ~psr_cwp) | cwp;
                reg(rd) = sum;
                break;
            }
            default:
                return trap(tt_illegal);
            }
        }
    }
    // Reached just by instructions that completed; traps and stops return earlier.
    pc_ = next_pc;
    npc_ = next_npc;
    return true;
}

// Starts at the reset address and returns the reason for stopping. Registers, memory and stop_ are
// kept from before, so once stop_ is set a further run returns the same text without executing
// anything.
std::string SparcSim::run(uint64_t limit)
{
    pc_ = bus_.reset;
    npc_ = bus_.reset + 4;
    // The limit counts steps, and a taken trap uses one up as well.
    for (uint64_t n = 0; n < limit && stop_.empty(); ++n)
        step();
    return stop_.empty() ? "instruction limit reached at pc " + hex(pc_) : stop_;
}

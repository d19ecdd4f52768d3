// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#include "sparc_cpu.h"

#include "bus.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace bootsim
{

namespace
{

// Alternate space identifiers of plain memory.
constexpr int asi_user_data = 0x0A;
// Ordinary loads and stores use this identifier or the user one according to the S bit of the PSR.
// Both pass is_plain_memory_asi(), so they reach the same bus calls.
constexpr int asi_super_data = 0x0B;

// Masks the value first, so callers can pass a whole instruction. Flipping the sign bit and
// subtracting it again spreads it upward: 0x1FFF with 13 bits becomes 0x0FFF, and less 0x1000 that
// is 0xFFFFFFFF. `bits` must lie between 1 and 31, or the shifts are undefined.
uint32_t sign_extend(uint32_t value, int bits)
{
    uint32_t m = 1u << (bits - 1);
    value &= (1u << bits) - 1;
    return (value ^ m) - m;
}

bool is_plain_memory_asi(int asi)
{
    return (asi >= 0x08 && asi <= 0x0B) || asi == 0x1C;
}

} // namespace

std::string trap_name(int tt)
{
    switch (tt) {
    case trap::instruction_access:
        return "instruction access exception";
    case trap::illegal_instruction:
        return "illegal instruction";
    case trap::privileged_instruction:
        return "privileged instruction";
    case trap::fp_disabled:
        return "fp disabled";
    case trap::window_overflow:
        return "window overflow";
    case trap::window_underflow:
        return "window underflow";
    case trap::mem_address_not_aligned:
        return "memory address not aligned";
    case trap::fp_exception:
        return "fp exception";
    case trap::data_access:
        return "data access exception";
    case trap::tag_overflow:
        return "tag overflow";
    case trap::cp_disabled:
        return "coprocessor disabled";
    case trap::division_by_zero:
        return "division by zero";
    default:
        break;
    }
    if (tt >= trap::software_base)
        return "software trap " + std::to_string(tt - trap::software_base);
    // The level is the low part of the trap type, so 0x1F is level 15.
    if (tt >= 0x11 && tt <= 0x1F)
        return "interrupt level " + std::to_string(tt - 0x10);
    return "trap";
}

// At least two windows are needed: with one, windowed_index() would give the ins and the outs the
// same slots.
SparcCpu::SparcCpu(Bus &bus, const CpuConfig &config)
    : bus_(bus), nwindows_(std::clamp(config.windows, 2, CpuConfig::max_windows)), fpu_(config.fpu),
      multiply_divide_(config.multiply_divide)
{
    reset(0);
}

// The new identity shows in the PSR only after the next reset(), which copies it there. The index
// is cut to four bits because a read of %asr17 places it in bits 31 to 28.
void SparcCpu::set_identity(uint8_t impl_ver, unsigned index)
{
    identity_ = static_cast<uint32_t>(impl_ver) << 24;
    index_ = index & 0xF;
}

// Starts in supervisor mode, in window 0 and with traps disabled, so a trap taken before the
// program sets ET ends in error mode. The instruction and cycle counts are cleared too; a caller
// that wants running totals has to read them first.
void SparcCpu::reset(uint32_t pc)
{
    psr_ = identity_ | psr_s;
    wim_ = 0;
    tbr_ = 0;
    y_ = 0;
    pc_ = pc;
    npc_ = pc + 4;
    annul_next_ = false;
    error_mode_ = false;
    error_text_.clear();
    count_ = 0;
    cycles_ = 0;
    for (auto &g : globals_)
        g = 0;
    for (auto &w : windows_)
        w = 0;
    for (auto &f : fregs_)
        f = 0;
    fsr_ = fsr_power_on;
    for (auto &a : asr_)
        a = 0;
    for (auto &t : trap_counts_)
        t = 0;
    // -1 means that no fault has been noted yet; take_trap() fills this in once.
    first_fault_ = -1;
}

// Window w owns outs at w*16+0..7 and locals at w*16+8..15; its ins are the
// outs of window w+1, which is where a save (CWP - 1) makes them meet.
int SparcCpu::windowed_index(int r) const
{
    int w = cwp();
    // r must be 8 to 31 here; reg() and set_reg() handle the globals themselves.
    if (r < 24)
        return w * 16 + (r - 8);
    // With 8 windows, %i0 (r24) in window 2 is slot 3 * 16 = 48, the same slot as %o0 (r8) in
    // window 3. The modulo closes the ring, so the last window's ins are window 0's outs.
    return ((w + 1) % nwindows_) * 16 + (r - 24);
}

uint32_t SparcCpu::reg(int r) const
{
    if (r < 8)
        return r == 0 ? 0 : globals_[r];
    return windows_[windowed_index(r)];
}

void SparcCpu::set_reg(int r, uint32_t value)
{
    // Dropping writes to r0 means instructions that use it as a throwaway destination, such as nop
    // (a sethi) or cmp (a subcc), need no case of their own.
    if (r == 0)
        return;
    if (r < 8)
        globals_[r] = value;
    else
        windows_[windowed_index(r)] = value;
}

uint32_t SparcCpu::operand2(uint32_t insn)
{
    // Bit 13 chooses between a signed 13-bit immediate and register rs2.
    if (insn & 0x2000)
        return sign_extend(insn, 13);
    return reg(insn & 31);
}

// The low three bits of cond pick a test and bit 3 inverts it. Test 0 is false, so cond 0 means
// never and cond 8 always; cond 9 inverts Z and gives bne.
bool SparcCpu::condition(int cond) const
{
    bool n = psr_ & psr_n, z = psr_ & psr_z, v = psr_ & psr_v, c = psr_ & psr_c;
    bool result;
    switch (cond & 7) {
    case 0:
        result = false;
        break; // n / a
    case 1:
        result = z;
        break; // e / ne
    case 2:
        result = z || (n != v);
        break; // le / g
    case 3:
        result = n != v;
        break; // l / ge
    case 4:
        result = c || z;
        break; // leu / gu
    case 5:
        result = c;
        break; // cs / cc
    case 6:
        result = n;
        break; // neg / pos
    default:
        result = v;
        break; // vs / vc
    }
    return (cond & 8) ? !result : result;
}

void SparcCpu::set_icc(bool n, bool z, bool v, bool c)
{
    psr_ &= ~psr_icc;
    psr_ |= (n ? psr_n : 0) | (z ? psr_z : 0) | (v ? psr_v : 0) | (c ? psr_c : 0);
}

void SparcCpu::set_icc_logic(uint32_t result)
{
    set_icc(result >> 31, result == 0, false, false);
}

// Prepares the trap in next_pc_ and next_npc_, which step() commits afterwards, so pc_ still names
// the trapping instruction here. It returns false on every path, which lets callers write `return
// take_trap(...)` to give up an instruction.
bool SparcCpu::take_trap(int tt)
{
    ++trap_counts_[tt & 0xFF];
    // Window traps and software traps belong to normal running, so they do not count as a first
    // fault.
    if (first_fault_ < 0 && tt != trap::window_overflow && tt != trap::window_underflow &&
        tt < trap::software_base) {
        first_fault_ = tt;
        first_fault_pc_ = pc_;
    }
    // With ET clear the processor halts instead. PSR, registers and pc_ stay as the failing
    // instruction left them, and step() refuses to go on until reset().
    if (!(psr_ & psr_et)) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "error mode: %s (trap 0x%02x) at pc 0x%08x with traps disabled",
                      trap_name(tt).c_str(), tt, pc_);
        error_text_ = text;
        error_mode_ = true;
        return false;
    }
    uint32_t s = psr_ & psr_s;
    // The trap moves to the next lower window without testing WIM, so even an overflow handler
    // gets a window to run in.
    int w = (cwp() + nwindows_ - 1) % nwindows_;
    // PS receives the old S bit, which rett later puts back, and ET is cleared, so a further trap
    // before the handler enables traps again is fatal.
    psr_ =
        (psr_ & ~(psr_et | psr_ps | psr_cwp)) | psr_s | (s ? psr_ps : 0) | static_cast<uint32_t>(w);
    // %l1 and %l2 of the new window take the return addresses. This has to follow the change of
    // CWP, because set_reg() looks up the window through it.
    set_reg(17, pc_);
    set_reg(18, npc_);
    // Each table entry is 16 bytes, so the type goes in shifted by 4: type 0x05 with base
    // 0x40000000 gives 0x40000050.
    tbr_ = (tbr_ & 0xFFFFF000) | (static_cast<uint32_t>(tt & 0xFF) << 4);
    next_pc_ = tbr_;
    next_npc_ = tbr_ + 4;
    annul_next_ = false;
    return false;
}

// Runs one instruction, or passes over one annulled delay slot, which also counts as an
// instruction. Returns false only in error mode; an ordinary trap returns true, with pc_ at its
// handler.
bool SparcCpu::step()
{
    if (error_mode_)
        return false;
    ++count_;
    ++cycles_;
    // The slot is skipped without being read or decoded, so it cannot trap. With pc 0x104 and npc
    // 0x200, execution goes on at 0x200 with npc 0x204.
    if (annul_next_) {
        // Fetched all the same.
        cycles_ += bus_.access_cycles(Access::fetch, pc_, 4);
        annul_next_ = false;
        pc_ = npc_;
        npc_ += 4;
        return true;
    }
    // The default is to run straight on. Branches replace only next_npc_, so the delay slot runs
    // first: a branch at 0x100 to 0x200 is followed by pc 0x104 with npc 0x200.
    next_pc_ = npc_;
    next_npc_ = npc_ + 4;
    uint32_t insn;
    if (!bus_.read(pc_, 4, &insn)) {
        take_trap(trap::instruction_access);
    } else {
        cycles_ += bus_.access_cycles(Access::fetch, pc_, 4);
        execute(insn);
    }
    // Results of execute() and take_trap() are not needed above, since error_mode_ tells whether
    // to halt. Returning before the commit keeps pc_ on the instruction that failed.
    if (error_mode_)
        return false;
    pc_ = next_pc_;
    npc_ = next_npc_;
    return true;
}

bool SparcCpu::execute(uint32_t insn)
{
    switch (insn >> 30) {
    case 0:
        return execute_branch(insn);
    case 1: // call
        // %o7 gets the address of the call itself, so a return goes to %o7 + 8, past the delay
        // slot.
        set_reg(15, pc_);
        // The shift drops the two format bits and turns the 30-bit word displacement into bytes;
        // the sum wraps modulo 2^32.
        next_npc_ = pc_ + (insn << 2);
        return true;
    case 2:
        return execute_arith(insn);
    default:
        return execute_memory(insn);
    }
}

bool SparcCpu::execute_branch(uint32_t insn)
{
    int op2 = (insn >> 22) & 7;
    int rd = (insn >> 25) & 31;
    switch (op2) {
    case 4: // sethi
        // The shift pushes out the opcode and rd fields, leaving the 22-bit immediate in bits 31
        // to 10 and zeros below.
        set_reg(rd, insn << 10);
        return true;
    case 2: { // bicc
        int cond = (insn >> 25) & 15;
        bool annul = insn & (1u << 29);
        bool taken = condition(cond);
        if (taken)
            next_npc_ = pc_ + (sign_extend(insn, 22) << 2);
        // With the annul bit, a conditional branch skips its delay slot only when not taken, while
        // cond 8, the unconditional branch, skips it although taken.
        if (annul && (!taken || cond == 8))
            annul_next_ = true;
        return true;
    }
    case 6: { // fbfcc
        if (!fpu_enabled())
            return take_trap(trap::fp_disabled);
        // Bit n of the mask: branch on fcc n (0 =, 1 <, 2 >, 3 unordered).
        static const uint8_t taken_on[16] = {0x0, 0xE, 0x6, 0xA, 0x2, 0xC, 0x4, 0x8,
                                             0xF, 0x1, 0x9, 0x5, 0xD, 0x3, 0xB, 0x7};
        int cond = (insn >> 25) & 15;
        int fcc = static_cast<int>((fsr_ & fsr_fcc) >> 10);
        bool annul = insn & (1u << 29);
        // fbne is cond 1 with mask 0xE: fcc 0 picks bit 0 and does not branch, while fcc 3 picks
        // bit 3 and does, so unordered counts as unequal.
        bool taken = (taken_on[cond] >> fcc) & 1;
        if (taken)
            next_npc_ = pc_ + (sign_extend(insn, 22) << 2);
        if (annul && (!taken || cond == 8))
            annul_next_ = true;
        return true;
    }
    case 7:
        return take_trap(trap::cp_disabled);
    default:
        return take_trap(trap::illegal_instruction); // unimp and the reserved
    }
}

// Reads both operands before writing rd, so rd may equal a source register. Bit 0x10 of op3 asks
// for condition codes. Cases that break share the tail, which derives N and Z unless the case set
// its own flags; the divisions return by themselves.
bool SparcCpu::execute_arith(uint32_t insn)
{
    int op3 = (insn >> 19) & 0x3F;
    int rd = (insn >> 25) & 31;
    uint32_t a = reg((insn >> 14) & 31);
    uint32_t b = operand2(insn);
    bool cc = op3 & 0x10;
    if (op3 >= 0x20)
        return execute_special(insn, op3);

    uint32_t r;
    bool arith_flags = false; // add and sub set V and C themselves
    const int kind = op3 & 0x0F;
    if (!multiply_divide_ && (kind == 0xA || kind == 0xB || kind == 0xE || kind == 0xF))
        return take_trap(trap::illegal_instruction);
    switch (kind) {
    case 0x0:
    case 0x8: { // add, addx
        // Bit 3 of op3 marks the extended form, which takes in the carry of a previous addcc for
        // multi-word sums.
        uint32_t carry = (op3 & 8) && (psr_ & psr_c) ? 1 : 0;
        uint64_t wide = uint64_t(a) + b + carry;
        r = static_cast<uint32_t>(wide);
        if (cc)
            set_icc(r >> 31, r == 0, ((a & b & ~r) | (~a & ~b & r)) >> 31, wide >> 32);
        arith_flags = true;
        break;
    }
    case 0x4:
    case 0xC: { // sub, subx
        uint32_t borrow = (op3 & 8) && (psr_ & psr_c) ? 1 : 0;
        r = a - b - borrow;
        // The borrow test is done in 64 bits because b + borrow can wrap: with b 0xFFFFFFFF and a
        // borrow of 1, a 32-bit sum would be 0 and C would stay clear.
        if (cc)
            set_icc(r >> 31, r == 0, ((a & ~b & ~r) | (~a & b & r)) >> 31,
                    uint64_t(a) < uint64_t(b) + borrow);
        arith_flags = true;
        break;
    }
    case 0x1:
        r = a & b;
        break;
    case 0x2:
        r = a | b;
        break;
    case 0x3:
        r = a ^ b;
        break;
    case 0x5:
        r = a & ~b;
        break;
    case 0x6:
        r = a | ~b;
        break;
    case 0x7:
        r = ~(a ^ b);
        break;
    case 0xA: { // umul
        uint64_t p = uint64_t(a) * b;
        // Y takes the upper half of the product, the same register the divisions read as the upper
        // half of their dividend.
        y_ = static_cast<uint32_t>(p >> 32);
        r = static_cast<uint32_t>(p);
        break;
    }
    case 0xB: { // smul
        int64_t p = int64_t(int32_t(a)) * int32_t(b);
        y_ = static_cast<uint32_t>(uint64_t(p) >> 32);
        r = static_cast<uint32_t>(p);
        break;
    }
    case 0xE: { // udiv
        if (b == 0)
            return take_trap(trap::division_by_zero);
        // The dividend is Y followed by rs1, so the program must set Y first. The quotient may
        // need more than 32 bits: Y 1, rs1 0 and divisor 1 give 0x100000000, which saturates to
        // 0xFFFFFFFF with V set.
        uint64_t q = ((uint64_t(y_) << 32) | a) / b;
        bool overflow = q > 0xFFFFFFFFu;
        r = overflow ? 0xFFFFFFFFu : static_cast<uint32_t>(q);
        if (cc)
            set_icc(r >> 31, r == 0, overflow, false);
        return set_reg(rd, r), true;
    }
    case 0xF: { // sdiv
        if (b == 0)
            return take_trap(trap::division_by_zero);
        int64_t dividend = static_cast<int64_t>((uint64_t(y_) << 32) | a);
        int32_t divisor = static_cast<int32_t>(b);
        // The one quotient that does not fit in 64 bits saturates anyway.
        int64_t q = (dividend == INT64_MIN && divisor == -1) ? INT64_MAX : dividend / divisor;
        // Assumed until the quotient proves to fit. Y 0 and rs1 0x80000000 divided by 1 is
        // 2147483648, one too large, so the result is 0x7FFFFFFF with V set.
        bool overflow = true;
        if (q > INT32_MAX)
            r = 0x7FFFFFFF;
        else if (q < INT32_MIN)
            r = 0x80000000;
        else
            r = static_cast<uint32_t>(static_cast<int32_t>(q)), overflow = false;
        if (cc)
            set_icc(r >> 31, r == 0, overflow, false);
        return set_reg(rd, r), true;
    }
    default:
        return take_trap(trap::illegal_instruction); // 0x9, 0xD
    }
    if (cc && !arith_flags)
        set_icc_logic(r);
    set_reg(rd, r);
    return true;
}

// Handles op3 from 0x20 up. The operands are read first, through the window current on entry,
// which matters for save and restore. Privilege and operand checks come before the state they
// protect is changed.
bool SparcCpu::execute_special(uint32_t insn, int op3)
{
    int rd = (insn >> 25) & 31;
    int rs1 = (insn >> 14) & 31;
    uint32_t a = reg(rs1);
    uint32_t b = operand2(insn);
    bool super = psr_ & psr_s;

    switch (op3) {
    case 0x20:
    case 0x21:
    case 0x22:
    case 0x23: { // tagged add/sub
        bool sub = op3 & 1;
        uint32_t r = sub ? a - b : a + b;
        bool v = sub ? ((a & ~b & ~r) | (~a & b & r)) >> 31 : ((a & b & ~r) | (~a & ~b & r)) >> 31;
        // The low two bits of a word are its tag; a nonzero tag in either operand counts as
        // overflow, so 4 + 5 sets V.
        v = v || ((a | b) & 3);
        bool c = sub ? a < b : r < a;
        // The trapping forms leave the condition codes and rd untouched when they trap.
        if ((op3 & 2) && v)
            return take_trap(trap::tag_overflow);
        set_icc(r >> 31, r == 0, v, c);
        set_reg(rd, r);
        return true;
    }
    // One step of a multiply that software repeats for each multiplier bit. The partial product
    // shifts right with N xor V entering at the top, rs2 is added if the low bit of Y is set, and
    // the bit shifted out of rs1 enters Y from above. Y's low bit has to be tested before Y is
    // shifted.
    case 0x24: { // mulscc
        bool n = psr_ & psr_n, v = psr_ & psr_v;
        uint32_t x = (uint32_t(n != v) << 31) | (a >> 1);
        uint32_t yb = (y_ & 1) ? b : 0;
        uint64_t wide = uint64_t(x) + yb;
        uint32_t r = static_cast<uint32_t>(wide);
        y_ = (y_ >> 1) | (a << 31);
        set_icc(r >> 31, r == 0, ((x & yb & ~r) | (~x & ~yb & r)) >> 31, wide >> 32);
        set_reg(rd, r);
        return true;
    }
    case 0x25:
        set_reg(rd, a << (b & 31));
        // Only the low five bits of the count matter, so a count of 33 shifts by 1.
        return true;
    case 0x26:
        set_reg(rd, a >> (b & 31));
        return true;
    case 0x27:
        set_reg(rd, static_cast<uint32_t>(int32_t(a) >> (b & 31)));
        return true;
    case 0x28: // rd %y, stbar, rd %asr
        // The order of these tests matters: stbar is register 15 with rd 0 and has to be
        // recognised before the range below 16 is refused. %asr17 is put together from the
        // processor index and the highest window number, so processor 1 with 8 windows reads
        // 0x10000007.
        if (rs1 == 0)
            set_reg(rd, y_);
        else if (rs1 == 15 && rd == 0)
            ; // stbar: stores are already in order
        else if (rs1 < 16)
            return take_trap(trap::illegal_instruction);
        else if (!super)
            return take_trap(trap::privileged_instruction);
        else if (rs1 == 17)
            set_reg(rd, index_ << 28 | static_cast<uint32_t>(nwindows_ - 1));
        else
            set_reg(rd, asr_[rs1]);
        return true;
    case 0x29:
    case 0x2A:
    case 0x2B: // rd %psr, %wim, %tbr
        if (!super)
            return take_trap(trap::privileged_instruction);
        set_reg(rd, op3 == 0x29 ? psr_ : op3 == 0x2A ? wim_ : tbr_);
        return true;
    case 0x30: // wr %y, wr %asr
        // Writes to state registers store the exclusive or of the operands, not their sum. A write
        // to %asr17 is accepted and ignored.
        if (rd == 0)
            y_ = a ^ b;
        else if (rd < 16)
            return take_trap(trap::illegal_instruction);
        else if (!super)
            return take_trap(trap::privileged_instruction);
        else if (rd != 17)
            asr_[rd] = a ^ b; // kept for reading back; no other effect here
        return true;
    case 0x31:
    case 0x32:
    case 0x33: { // wr %psr, %wim, %tbr
        if (!super)
            return take_trap(trap::privileged_instruction);
        uint32_t v = a ^ b;
        if (op3 == 0x31) {
            // A window number that does not exist is refused before the PSR changes; with 8
            // windows that is 8 to 31. windowed_index() relies on CWP staying in range.
            if ((v & psr_cwp) >= static_cast<uint32_t>(nwindows_))
                return take_trap(trap::illegal_instruction);
            // EF sticks only with a floating-point unit; EC never (no
            // coprocessor).
            uint32_t writable = psr_icc | psr_pil | psr_s | psr_ps | psr_et | psr_cwp;
            if (fpu_)
                writable |= psr_ef;
            psr_ = (psr_ & ~writable) | (v & writable);
        } else if (op3 == 0x32) {
            // Bits for windows that do not exist read back as zero. The 64-bit shift keeps the
            // mask right even for 32 windows, where it is 0xFFFFFFFF.
            wim_ = v & static_cast<uint32_t>((uint64_t(1) << nwindows_) - 1);
        } else {
            // Only the table base is writable; the low 12 bits, with the type of the last trap,
            // are kept.
            tbr_ = (tbr_ & 0xFFF) | (v & 0xFFFFF000);
        }
        return true;
    }
    case 0x34:
    case 0x35:
        return execute_fpop(insn, op3);
    case 0x36:
    case 0x37:
        return take_trap(trap::cp_disabled);
    case 0x38: { // jmpl
        // The target is computed before rd is written, so the same register can hold the jump
        // address and receive the link. A misaligned target traps with rd unchanged.
        uint32_t target = a + b;
        if (target & 3)
            return take_trap(trap::mem_address_not_aligned);
        set_reg(rd, pc_);
        next_npc_ = target;
        return true;
    }
    // Returns from a trap, usually in the delay slot of a jmpl. The jmpl has already put the first
    // return address in npc_ and rett supplies the second, so `jmpl %l1` with `rett %l2` resumes
    // the pair that take_trap() saved.
    case 0x39: { // rett
        uint32_t target = a + b;
        if (psr_ & psr_et)
            return take_trap(super ? trap::illegal_instruction : trap::privileged_instruction);
        if (!super)
            return take_trap(trap::privileged_instruction); // error mode
        int w = (cwp() + 1) % nwindows_;
        if (wim_ & (1u << w))
            return take_trap(trap::window_underflow); // error mode
        if (target & 3)
            return take_trap(trap::mem_address_not_aligned); // error mode
        // S comes back from PS together with ET and the window, so no instruction runs with only
        // part of the old state restored.
        uint32_t s = (psr_ & psr_ps) ? psr_s : 0;
        psr_ = (psr_ & ~(psr_s | psr_cwp)) | s | psr_et | static_cast<uint32_t>(w);
        next_npc_ = target;
        return true;
    }
    case 0x3A: // ticc
        // The condition is in the low four bits of the rd field. The saved pc is that of the ticc
        // itself, so a handler that wants to go on after it returns to the saved npc.
        if (condition(rd & 15))
            return take_trap(trap::software_base + ((a + b) & 0x7F));
        return true;
    case 0x3B:
        return true; // flush: the caches hold only PROM words, which never change
    case 0x3C:
    case 0x3D: { // save, restore
        // save steps down and restore steps up around the ring: with 8 windows a save from window
        // 0 goes to window 7. A window marked in WIM traps before CWP changes, so the handler can
        // spill or fill and run the instruction again.
        int w = (cwp() + (op3 == 0x3C ? nwindows_ - 1 : 1)) % nwindows_;
        if (wim_ & (1u << w))
            return take_trap(op3 == 0x3C ? trap::window_overflow : trap::window_underflow);
        psr_ = (psr_ & ~psr_cwp) | static_cast<uint32_t>(w);
        // The sum uses operands from the old window and lands in the new one, so `save %sp, -96,
        // %sp` builds the new stack pointer from the caller's.
        set_reg(rd, a + b);
        return true;
    }
    default:
        return take_trap(trap::illegal_instruction);
    }
}

// Reads `size` bytes, or takes a data access trap and returns false, on which the caller must
// leave rd alone. Cycles are charged only for plain memory reads that succeed. Other spaces go to
// read_alt(), in whole words only.
bool SparcCpu::load(int asi, uint32_t addr, int size, uint32_t *value)
{
    if (is_plain_memory_asi(asi)) {
        if (!bus_.read(addr, size, value))
            return take_trap(trap::data_access);
        cycles_ += bus_.access_cycles(Access::read, addr, size);
        return true;
    }
    return (size == 4 && bus_.read_alt(asi, addr, value)) || take_trap(trap::data_access);
}

bool SparcCpu::store(int asi, uint32_t addr, int size, uint32_t value)
{
    if (is_plain_memory_asi(asi)) {
        if (!bus_.write(addr, size, value))
            return take_trap(trap::data_access);
        cycles_ += bus_.access_cycles(Access::write, addr, size);
        return true;
    }
    // take_trap() returns false, so the expression is true only when the write went through.
    return (size == 4 && bus_.write_alt(asi, addr, value)) || take_trap(trap::data_access);
}

bool SparcCpu::execute_memory(uint32_t insn)
{
    int op3 = (insn >> 19) & 0x3F;
    int rd = (insn >> 25) & 31;
    if (op3 >= 0x30) {
        bool defined = op3 != 0x32 && op3 <= 0x37;
        return take_trap(defined ? trap::cp_disabled : trap::illegal_instruction);
    }
    // Floating-point loads and stores. A disabled unit traps before the address is even computed,
    // so that trap wins over misalignment.
    if (op3 >= 0x20) {
        bool defined = op3 != 0x22 && op3 <= 0x27;
        if (!defined)
            return take_trap(trap::illegal_instruction);
        if (!fpu_enabled())
            return take_trap(trap::fp_disabled);
        int asi = (psr_ & psr_s) ? asi_super_data : asi_user_data;
        return execute_fp_memory(insn, op3, reg((insn >> 14) & 31) + operand2(insn), asi);
    }
    int kind = op3 & 0x0F;
    // Access size in bytes by the low four bits of op3; 0 marks codes without an instruction.
    static const int sizes[16] = {4, 1, 2, 8, 4, 1, 2, 8, 0, 1, 2, 0, 0, 1, 0, 4};
    int size = sizes[kind];
    // A doubleword uses the registers rd and rd + 1, so rd has to be even.
    if (size == 0 || ((kind == 3 || kind == 7) && (rd & 1)))
        return take_trap(trap::illegal_instruction);

    bool super = psr_ & psr_s;
    int asi = super ? asi_super_data : asi_user_data;
    if (op3 & 0x10) {
        // The alternate space number sits in bits 12 to 5, which the immediate form would need for
        // its operand, so only the register form exists.
        if (insn & 0x2000)
            return take_trap(trap::illegal_instruction);
        if (!super)
            return take_trap(trap::privileged_instruction);
        asi = (insn >> 5) & 0xFF;
    }
    uint32_t addr = reg((insn >> 14) & 31) + operand2(insn);
    // Sizes are powers of two, so size - 1 masks the bits that must be zero: 7 for a doubleword.
    if (addr & (size - 1))
        return take_trap(trap::mem_address_not_aligned);

    uint32_t v = 0, v2 = 0;
    switch (kind) {
    case 0x0:
    case 0x1:
    case 0x2: // ld, ldub, lduh
        if (!load(asi, addr, size, &v))
            return false;
        set_reg(rd, v);
        return true;
    case 0x9:
    case 0xA: // ldsb, ldsh
        if (!load(asi, addr, size, &v))
            return false;
        set_reg(rd, sign_extend(v, size * 8));
        return true;
    case 0x3: // ldd
        // Both words are read before either register is written, so a trap on the second leaves
        // the pair, and a base register within it, intact for a retry.
        if (!load(asi, addr, 4, &v) || !load(asi, addr + 4, 4, &v2))
            return false;
        set_reg(rd, v);
        set_reg(rd + 1, v2);
        return true;
    case 0x4:
    case 0x5:
    case 0x6: // st, stb, sth
        return store(asi, addr, size, reg(rd));
    case 0x7: // std
        return store(asi, addr, 4, reg(rd)) && store(asi, addr + 4, 4, reg(rd + 1));
    case 0xD: // ldstub
        // The read and the write happen within one step(). The simulator steps processors one
        // after the other, so none gets in between, which makes this usable as a lock.
        if (!load(asi, addr, 1, &v) || !store(asi, addr, 1, 0xFF))
            return false;
        set_reg(rd, v);
        return true;
    default: // swap
        // The old rd goes to memory before the loaded word replaces it; if either access traps, rd
        // keeps its value.
        if (!load(asi, addr, 4, &v) || !store(asi, addr, 4, reg(rd)))
            return false;
        set_reg(rd, v);
        return true;
    }
}

// Floating-point exception with the trap type in FSR.ftt.
bool SparcCpu::fp_trap(uint32_t ftt)
{
    fsr_ = (fsr_ & ~fsr_ftt) | (ftt << 14);
    return take_trap(trap::fp_exception);
}

float SparcCpu::freg_s(int r) const
{
    float v;
    std::memcpy(&v, &fregs_[r], sizeof v);
    return v;
}

double SparcCpu::freg_d(int r) const
{
    // The even register holds the upper half: 1.0 is 0x3FF00000 in f0 and 0 in f1. r must be even,
    // which execute_fpop() checks before it comes here.
    uint64_t bits = (uint64_t(fregs_[r]) << 32) | fregs_[r + 1];
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

void SparcCpu::set_freg_s(int r, float v)
{
    std::memcpy(&fregs_[r], &v, sizeof v);
}

void SparcCpu::set_freg_d(int r, double v)
{
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    fregs_[r] = static_cast<uint32_t>(bits >> 32);
    fregs_[r + 1] = static_cast<uint32_t>(bits);
}

// Looks the operation up in a table of operand kinds, checks it, then computes. Moves work on raw
// bits, single arithmetic runs in float, and the rest goes through double. The register file
// changes only after the checks have passed.
bool SparcCpu::execute_fpop(uint32_t insn, int op3)
{
    if (!fpu_enabled())
        return take_trap(trap::fp_disabled);
    constexpr uint32_t ftt_unimplemented = 3, ftt_invalid_register = 6;
    const int rd = (insn >> 25) & 31;
    const int rs1 = (insn >> 14) & 31;
    const int rs2 = insn & 31;
    const int opf = (insn >> 5) & 0x1FF;

    // Operand and result kinds: 's' single, 'd' double (an even register
    // pair), 'i' integer word.
    struct Op {
        int opf;
        char in, out;
    };
    static const Op ops[] = {
        {0x01, 's', 's'}, {0x05, 's', 's'}, {0x09, 's', 's'}, // fmovs, fnegs, fabss
        {0x29, 's', 's'}, {0x2A, 'd', 'd'},                   // fsqrt
        {0x41, 's', 's'}, {0x42, 'd', 'd'},                   // fadd
        {0x45, 's', 's'}, {0x46, 'd', 'd'},                   // fsub
        {0x49, 's', 's'}, {0x4A, 'd', 'd'},                   // fmul
        {0x4D, 's', 's'}, {0x4E, 'd', 'd'},                   // fdiv
        {0x69, 's', 'd'},                                     // fsmuld
        {0xC4, 'i', 's'}, {0xC6, 'd', 's'}, {0xC8, 'i', 'd'}, // fitos, fdtos, fitod
        {0xC9, 's', 'd'}, {0xD1, 's', 'i'}, {0xD2, 'd', 'i'}, // fstod, fstoi, fdtoi
        {0x51, 's', 'c'}, {0x55, 's', 'c'},                   // fcmps, fcmpes
        {0x52, 'd', 'c'}, {0x56, 'd', 'c'},                   // fcmpd, fcmped
    };
    const Op *op = nullptr;
    for (const Op &o : ops) {
        if (o.opf == opf)
            op = &o;
    }
    const bool compare = op && op->out == 'c';
    // Compares, marked by the result kind 'c', are valid only under op3 0x35 and the rest only
    // under 0x34. Operations outside the table, or under the wrong op3, report as unimplemented.
    if (!op || compare != (op3 == 0x35))
        return fp_trap(ftt_unimplemented);
    if ((op->in == 'd' && ((rs1 | rs2) & 1)) || (op->out == 'd' && (rd & 1)))
        return fp_trap(ftt_invalid_register);
    fsr_ &= ~fsr_ftt;

    // Widening to double is exact for singles and for 32-bit integers, so no rounding happens
    // here.
    auto value = [&](int r) {
        return op->in == 'd'   ? freg_d(r)
               : op->in == 'i' ? double(int32_t(fregs_[r]))
                               : double(freg_s(r));
    };
    if (compare) {
        const double a = value(rs1), b = value(rs2);
        // A NaN fails all three comparisons and ends as 3, unordered.
        const uint32_t fcc = a == b ? 0 : a < b ? 1 : a > b ? 2 : 3;
        fsr_ = (fsr_ & ~fsr_fcc) | (fcc << 10);
        return true;
    }
    // Working on the bits changes only the sign, so 0.0 negates to 0x80000000 and a NaN keeps its
    // payload.
    switch (opf) {
    case 0x01:
        fregs_[rd] = fregs_[rs2];
        return true;
    case 0x05:
        fregs_[rd] = fregs_[rs2] ^ 0x80000000u;
        return true;
    case 0x09:
        fregs_[rd] = fregs_[rs2] & 0x7FFFFFFFu;
        return true;
    default:
        break;
    }
    if (op->in == 's' && op->out == 's') {
        // Single operations round once, in single precision.
        const float a = freg_s(rs1), b = freg_s(rs2);
        const float r = opf == 0x29   ? std::sqrt(b)
                        : opf == 0x41 ? a + b
                        : opf == 0x45 ? a - b
                        : opf == 0x49 ? a * b
                                      : a / b;
        set_freg_s(rd, r);
        return true;
    }
    const double a = value(rs1), b = value(rs2);
    double r;
    switch (opf) {
    case 0x2A:
        r = std::sqrt(b);
        break;
    case 0x42:
        r = a + b;
        break;
    case 0x46:
        r = a - b;
        break;
    case 0x4A:
    case 0x69: // fsmuld: the product of two singles is exact in double
        r = a * b;
        break;
    case 0x4E:
        r = a / b;
        break;
    default:
        r = b; // a conversion of rs2
        break;
    }
    if (op->out == 'd') {
        set_freg_d(rd, r);
    } else if (op->out == 's') {
        // The only rounding of fitos and fdtos, since the value was held exactly in a double until
        // here.
        set_freg_s(rd, static_cast<float>(r));
    } else {
        // Toward zero; NaN and values out of range give the largest
        // magnitude of their sign.
        int32_t i;
        // The range is tested before the cast, which would be undefined outside it. The limits
        // differ by sign because truncation comes first: -2147483648.5 still fits, while
        // 2147483648.0 does not.
        if (std::isnan(r) || r >= 2147483648.0)
            i = INT32_MAX;
        else if (r <= -2147483649.0)
            i = INT32_MIN;
        else
            i = static_cast<int32_t>(r);
        fregs_[rd] = static_cast<uint32_t>(i);
    }
    return true;
}

// Expects the address and space from execute_memory(), which has also checked that the unit is
// enabled. Register and alignment errors are reported before memory is touched.
bool SparcCpu::execute_fp_memory(uint32_t insn, int op3, uint32_t addr, int asi)
{
    constexpr uint32_t ftt_invalid_register = 6, ftt_sequence_error = 4;
    int rd = (insn >> 25) & 31;
    bool dbl = op3 == 0x23 || op3 == 0x27;
    if (op3 == 0x26) // stdfq: there is never a queue to store
        return fp_trap(ftt_sequence_error);
    if (dbl && (rd & 1))
        return fp_trap(ftt_invalid_register);
    if (addr & (dbl ? 7 : 3))
        return take_trap(trap::mem_address_not_aligned);
    uint32_t v = 0, v2 = 0;
    switch (op3) {
    case 0x20: // ldf
        if (!load(asi, addr, 4, &v))
            return false;
        fregs_[rd] = v;
        return true;
    case 0x21: { // ldfsr: ver (19-17), qne (13) and ftt (16-14) are read-only
        if (!load(asi, addr, 4, &v))
            return false;
        constexpr uint32_t read_only = 0x000EE000 | fsr_ftt;
        // Takes the writable bits from memory and the read-only ones from the current FSR, so
        // loading a saved FSR cannot bring back an old trap type.
        fsr_ = (fsr_ & read_only) | (v & ~read_only);
        return true;
    }
    case 0x23: // lddf
        // As with ldd, both words arrive before either register changes.
        if (!load(asi, addr, 4, &v) || !load(asi, addr + 4, 4, &v2))
            return false;
        fregs_[rd] = v;
        fregs_[rd + 1] = v2;
        return true;
    case 0x24: // stf
        return store(asi, addr, 4, fregs_[rd]);
    case 0x25: // stfsr
        return store(asi, addr, 4, fsr_);
    default: // stdf
        return store(asi, addr, 4, fregs_[rd]) && store(asi, addr + 4, 4, fregs_[rd + 1]);
    }
}

} // namespace bootsim

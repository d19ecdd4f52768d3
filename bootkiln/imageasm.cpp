/*
 * Turns an ImagePlan into the two texts a boot image is built from: SPARC assembly and a linker
 * script. image_assembly passes one Asm buffer through the emitters in turn, so the order of the
 * calls is the order of the text, and a section directive from one emitter stays in force for the
 * next. The two outputs are tied together by names: the start-up code copies, clears and sets its
 * stack by _prom_ symbols that linker_script defines, and the .kiln.rom sections carry the same
 * index in both. At run time control goes from the trap table to the reset code, which sets up
 * windows, devices and RAM and then calls main; the window handlers rely on the window count it
 * leaves in _prom_nwin1.
 */
#include "imageasm.h"

#include "imageinfo.h"

#include "imageplan.h"

#include <cstdio>
#include <sstream>

namespace
{

// Processor status register fields written at reset.
constexpr uint32_t psr_ef = 0x1000;  // floating-point unit enabled
// Used both as the mask that clears the field and as the value 15 in it, which holds back every
// interrupt level below 15.
constexpr uint32_t psr_pil = 0x0f00; // interrupt level field
constexpr uint32_t psr_s = 0x0080;   // supervisor
constexpr uint32_t psr_ps = 0x0040;  // previous supervisor
constexpr uint32_t psr_et = 0x0020;  // traps enabled

// Plug-and-play identity of the devices the start-up code looks up.
constexpr uint32_t vendor = 0x01;
constexpr uint32_t dev_uart = 0x00c;
constexpr uint32_t dev_irqmp = 0x00d;
constexpr uint32_t dev_memc = 0x00f;
constexpr uint32_t dev_gpt = 0x011;
constexpr uint32_t dev_ddr = 0x01a;
constexpr uint32_t dev_ddr2 = 0x01b;
constexpr uint32_t dev_spi_memctrl = 0x01c;

// SPI memory controller: control word and its alternate scaler enable.
constexpr int spim_control = 0x04;
constexpr uint32_t spim_alternate_scaler = 0x4;
// DDR controllers: the DDR one's first word; the DDR2 one's first and third.
constexpr int ddr_cfg1 = 0x00;
constexpr int ddr2_cfg1 = 0x00;
constexpr int ddr2_cfg3 = 0x08;

// Emitted by image_data as the symbol ERC32_MEC, which is how mec_setup refers to it.
constexpr uint32_t erc32_mec = 0x01f80000;
// ORVA2's on-chip registers lie at fixed offsets from the memory
// controller's base.
constexpr uint32_t orva2_peripherals = 0x80000000;
constexpr int orva2_prescaler_counter = 0x60;
constexpr int orva2_prescaler_reload = 0x64;
constexpr int orva2_irq_mask = 0x90;
constexpr int orva2_irq_clear = 0x9c;
// MEC words the start-up code changes, and the fields in them.
constexpr int mec_control = 0x00;
constexpr uint32_t mec_uart_scaler_field = 0xff000000; // bits 31-24
constexpr int mec_uart_scaler_shift = 24;
constexpr int mec_memory_config = 0x10;
constexpr uint32_t mec_ram_size_field = 0x00001c00; // bits 12-10
constexpr int mec_ram_size_shift = 10;
// Interrupt controller word whose bit n starts processor n; read, its bits
// 31-28 give the number of processors less one.
constexpr int irqmp_mp_status = 0x10;
constexpr int frame_bytes = 96;       // a frame's register save area and arguments
constexpr uint32_t uart_enable = 0x3; // receiver and transmitter
// Each slot is four instructions, 16 bytes, so the table takes 256 * 16 = 4096 bytes.
constexpr int trap_slots = 256;
constexpr int trap_window_overflow = 5;
constexpr int trap_window_underflow = 6;
// Software traps are numbered from 0x80 up, so "ta 3" arrives as 0x80 + 3 = 0x83.
constexpr int trap_flush_windows = 0x83; // software trap 3

std::string hex(uint32_t v)
{
    // "0x" and eight digits take 10 characters and the terminator, so 16 bytes are enough for any
    // value.
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08x", v);
    return buf;
}

// Lines of assembly with the usual indentation.
class Asm
{
public:
    void label(const std::string &name) { out << name << ":\n"; }
    // A leading space in the text marks an instruction in the delay slot of the branch, call or
    // jump before it. Such an instruction runs before control arrives at the target, so the pair
    // must stay together.
    void op(const std::string &text) { out << "        " << text << "\n"; }
    void comment(const std::string &text) { out << "        ! " << text << "\n"; }
    // Adds neither indentation nor a line end; the caller supplies both.
    void raw(const std::string &text) { out << text; }
    void blank() { out << "\n"; }
    void nops(int n)
    {
        for (int i = 0; i < n; ++i)
            op("nop");
    }
    // Stores a constant into the word at base + offset; uses %g2.
    void store(const std::string &base, int offset, uint32_t value)
    {
        // %g0 reads as zero, so a zero needs no scratch register and %g2 keeps its value. For any
        // other value %g2 is overwritten, so the base must not be %g2.
        if (value == 0) {
            op("st %g0, [" + base + " + " + std::to_string(offset) + "]");
            return;
        }
        op("set " + hex(value) + ", %g2");
        op("st %g2, [" + base + " + " + std::to_string(offset) + "]");
    }
    // amba_find_apbslv_addr(vendor, device, 0): the address lands in %o0.
    void find_device(uint32_t device)
    {
        op("mov " + std::to_string(vendor) + ", %o0");
        op("mov " + hex(device) + ", %o1");
        // The third argument is set in the delay slot of the call. The callers take 0 in %o0 to
        // mean that no such device was found.
        op("call amba_find_apbslv_addr");
        op(" mov 0, %o2");
    }
    std::string text() const { return out.str(); }

private:
    std::ostringstream out;
};

void trap_table(Asm &a)
{
    a.raw("        .section \".kiln.traps\", \"ax\"\n");
    a.op(".global _prom_traps");
    a.label("_prom_traps");
    a.comment("0x00: reset");
    // The jump is absolute, so it carries on at the address _prom_reset was linked for. With the
    // two nops it fills the slot's four instructions.
    a.op("sethi %hi(_prom_reset), %g1");
    a.op("jmp %g1 + %lo(_prom_reset)");
    a.nops(2);
    // Each branch of this loop must emit exactly four instructions. One more or one less would
    // shift all later slots away from the addresses the processor computes from the trap type.
    for (int tt = 1; tt < trap_slots; ++tt) {
        char head[24];
        std::snprintf(head, sizeof head, "0x%02x", tt);
        if (tt == trap_window_overflow || tt == trap_window_underflow) {
            const bool over = tt == trap_window_overflow;
            a.comment(std::string(head) + (over ? ": window overflow" : ": window underflow"));
            a.op(over ? "ba _prom_window_overflow" : "ba _prom_window_underflow");
            // The handlers expect the old WIM in %l3; reading it in the delay slot saves them an
            // instruction.
            a.op(" rd %wim, %l3");
            a.nops(2);
        } else if (tt == trap_flush_windows) {
            a.comment(std::string(head) + ": flush windows");
            a.op("ba _prom_flush_windows");
            // The flush handler needs the PSR as it was on entry, before its own compares change
            // the condition codes.
            a.op(" rd %psr, %l0");
            a.nops(2);
        } else {
            a.op("ba _prom_bad_trap");
            // Bits 11-4 of the TBR hold the trap type, so type 0x07 shows as 0x070 in the low 12
            // bits of %l3.
            a.op(" rd %tbr, %l3");
            a.nops(2);
        }
    }
    a.blank();
}

// The classic window handlers. The number of windows is found at reset and
// kept, less one, in _prom_nwin1.
// The current window's locals and ins stored to (std) or loaded from (ldd)
// the 64-byte save area at its %sp.
void window_to_stack(Asm &a, const char *op)
{
    const bool store = std::string(op) == "std";
    // std and ldd move an even register and the next one together, hence the step of 2 and the
    // need for an 8-byte aligned %sp. For example r = 10 gives %i2 and %i3 at offset 40, and r =
    // 14 gives %i6 and %i7 at offset 56, the end of the 64 bytes.
    for (int r = 0; r < 16; r += 2) {
        const std::string reg = (r < 8 ? "%l" : "%i") + std::to_string(r % 8);
        const std::string slot = "[%sp + " + std::to_string(r * 4) + "]";
        a.op(std::string(op) + " " + (store ? reg + ", " + slot : slot + ", " + reg));
    }
}

void window_handlers(Asm &a)
{
    a.comment("A save found the next window invalid. Store the window below the");
    a.comment("trap window on its own stack and move the invalid mark one further.");
    a.label("_prom_window_overflow");
    // %g1 carries the new WIM across the save, since globals are the same in each window while
    // locals are not. The program's %g1 waits in %l7 of the trap window.
    a.op("mov %g1, %l7");
    a.op("sethi %hi(_prom_nwin1), %l5");
    a.op("ld [%l5 + %lo(_prom_nwin1)], %l5");
    // Rotates the WIM right by one over the implemented windows. With 8 windows _prom_nwin1 is 7:
    // WIM 0x02 becomes 0x01, and 0x01 becomes 0x80 through the left shift by 7. Bits above the
    // implemented windows have no effect.
    a.op("srl %l3, 1, %g1");
    a.op("sll %l3, %l5, %l4");
    a.op("or %l4, %g1, %g1");
    // The save has to come before the WIM write: the window it enters is the one about to be
    // marked invalid, and a window trap taken while traps are off stops the processor.
    a.op("save");
    a.op("wr %g1, %wim");
    a.nops(3);
    window_to_stack(a, "std");
    a.op("restore");
    a.op("mov %l7, %g1");
    // Returns to the trapped save itself (%l1 is its PC, %l2 the next one), which now succeeds.
    a.op("jmp %l1");
    a.op(" rett %l2");
    a.blank();

    a.comment("A restore found the window above invalid. Load it from its stack and");
    a.comment("move the invalid mark one back.");
    a.label("_prom_window_underflow");
    a.op("sethi %hi(_prom_nwin1), %l6");
    a.op("ld [%l6 + %lo(_prom_nwin1)], %l6");
    // Rotates the WIM left by one: with 8 windows 0x80 becomes 0x01 through the right shift by 7.
    // The new value must be in place before the restores, as the second one enters the window that
    // was invalid.
    a.op("sll %l3, 1, %l4");
    a.op("srl %l3, %l6, %l5");
    a.op("or %l5, %l4, %l5");
    a.op("wr %l5, %wim");
    a.nops(3);
    // One restore reaches the window that trapped, the second the one above it, whose registers
    // are loaded through its own %sp. Two saves then lead back to the trap window, where %l1 and
    // %l2 hold the return addresses.
    a.op("restore");
    a.op("restore");
    window_to_stack(a, "ldd");
    a.op("save");
    a.op("save");
    a.op("jmp %l1");
    a.op(" rett %l2");
    a.blank();

    a.comment("Software trap 3: store every window above the trapping one on its own");
    a.comment("stack and leave the window just above it invalid, so that returns");
    a.comment("reload from memory. Window traps are off (WIM 0) during the walk.");
    a.comment("%l0 holds the PSR of the trap: its CWP is the trap window's and its");
    a.comment("condition codes are the program's, both put back at the end.");
    a.label("_prom_flush_windows");
    // The walk changes windows, so its working values must be in globals. The program's %g1 to %g4
    // are kept in the trap window's locals until the handler is back in that window.
    a.op("mov %g1, %l4");
    a.op("mov %g2, %l5");
    a.op("mov %g3, %l6");
    a.op("mov %g4, %l7");
    a.op("mov %l0, %g4");
    a.op("sethi %hi(_prom_nwin1), %g3");
    a.op("ld [%g3 + %lo(_prom_nwin1)], %g3");
    a.op("rd %wim, %g2");
    a.op("wr %g0, %wim");
    a.nops(3);
    a.comment("Up into the trapping window, which stays live.");
    a.op("restore");
    a.label("1");
    a.comment("Stop when the window above is the one that was invalid.");
    a.op("rd %psr, %g1");
    a.op("and %g1, 0x1f, %g1");
    a.op("cmp %g1, %g3");
    a.op("bne 2f");
    // The delay slot runs whether or not the branch is taken: %g1 becomes the number of the window
    // above, and the next instruction replaces it by 0 after the highest window. With 8 windows, 3
    // gives 4 and 7 gives 0.
    a.op(" add %g1, 1, %g1");
    a.op("mov 0, %g1");
    a.label("2");
    // %g2 is the WIM at the time of the trap. Its set bit is the walk's only end condition, so
    // exactly one window must have been invalid.
    a.op("srl %g2, %g1, %g1");
    a.op("andcc %g1, 1, %g0");
    a.op("bne 3f");
    a.op(" nop");
    a.op("restore");
    window_to_stack(a, "std");
    a.op("ba 1b");
    a.op(" nop");
    a.label("3");
    a.comment("The window just above the trapping one, trap window + 2, becomes");
    a.comment("the invalid one; then straight back to the trap window.");
    // The sum may run past the last window and then wraps. With 8 windows (%g3 = 7), trap window 3
    // gives 5, while trap window 6 gives 8, and 8 - 7 - 1 = 0.
    a.op("and %g4, 0x1f, %g2");
    a.op("add %g2, 2, %g2");
    a.op("cmp %g2, %g3");
    a.op("bleu 4f");
    a.op(" nop");
    a.op("sub %g2, %g3, %g2");
    a.op("sub %g2, 1, %g2");
    a.label("4");
    a.op("mov 1, %g1");
    a.op("sll %g1, %g2, %g1");
    a.op("wr %g1, %wim");
    a.nops(3);
    // Puts the CWP back to the trap window in one step, with traps still off as they were when the
    // PSR was read. The nops let the new window take effect before its locals are read below.
    a.op("wr %g4, %psr");
    a.nops(3);
    a.op("mov %l4, %g1");
    a.op("mov %l5, %g2");
    a.op("mov %l6, %g3");
    a.op("mov %l7, %g4");
    a.comment("Return past the trap instruction.");
    // %l2 is the instruction after the trap, so the trap instruction is not run again, unlike the
    // save and restore in the two window handlers.
    a.op("jmp %l2");
    a.op(" rett %l2 + 4");
    a.blank();

    a.comment("Any other trap: nothing to return to; stop here (the trap type is in");
    a.comment("%l3 of this window for a debugger).");
    a.label("_prom_bad_trap");
    a.op("ba _prom_bad_trap");
    a.op(" nop");
    a.blank();
}

void memory_controller(Asm &a, const ImagePlan &plan, const std::string &base)
{
    a.store(base, 0, plan.memcfg[0]);
    a.store(base, 4, plan.memcfg[1]);
    a.store(base, 8, plan.memcfg[2]);
}

// ERC32: the RAM size and the UART rate in the MEC; every other field keeps
// what the reset left.
void mec_setup(Asm &a, const ImagePlan &plan)
{
    // The RAM size doubles with each code: code 0 is 256 kB and code 3 is 256 << 3 = 2048 kB.
    a.comment("MEC: RAM size " + std::to_string(256u << plan.mec_ram_code) +
              " kB, UART scaler for " + std::to_string(plan.baud) + " baud at " +
              std::to_string(plan.freq_mhz) + " MHz.");
    a.op("set ERC32_MEC, %g1");
    // Reads the word, clears the field and puts the new value in. The value must already be
    // shifted into place and lie within the mask, since it is not masked here. %g1 must keep the
    // MEC address between calls.
    auto field = [&](int offset, uint32_t mask, uint32_t value) {
        a.op("ld [%g1 + " + std::to_string(offset) + "], %g2");
        a.op("set " + hex(mask) + ", %g3");
        a.op("andn %g2, %g3, %g2");
        a.op("set " + hex(value) + ", %g3");
        a.op("or %g2, %g3, %g2");
        a.op("st %g2, [%g1 + " + std::to_string(offset) + "]");
    };
    field(mec_memory_config, mec_ram_size_field, plan.mec_ram_code << mec_ram_size_shift);
    field(mec_control, mec_uart_scaler_field, plan.mec_uart_scaler << mec_uart_scaler_shift);
}

// ORVA2 and ORVA3 share the memory controller and console UART layout;
// AGGA4 boots with what the reset left.
bool orva_peripherals(const ImagePlan &plan)
{
    return plan.target == Target::orva3 || plan.target == Target::orva2;
}

// A further processor of a multiprocessor start, with its index in %g1:
// its stack and entry from the tables, traps as the boot processor hands
// over, then straight to the entry. It touches no device and no data of
// the boot code.
// Enables traps at interrupt level pil, leaving the other PSR fields alone;
// the new state holds after the three following instructions.
void traps_on(Asm &a, uint32_t pil)
{
    a.op("rd %psr, %g1");
    // pil is given in place, in bits 11-8, as 0 or psr_pil. Both constants fit the 13-bit signed
    // immediate of the instruction, so no second register is needed.
    a.op("andn %g1, " + hex(psr_pil) + ", %g1");
    a.op("or %g1, " + hex(psr_et | pil) + ", %g1");
    a.op("wr %g1, %psr");
    a.nops(3);
}

void further_processor(Asm &a, uint32_t pil)
{
    a.label("_prom_mp_start");
    // The tables hold one word per processor, so the index times 4 is the offset: processor 2
    // reads at offset 8. Both need a word for each processor that may be started.
    a.op("sll %g1, 2, %g1");
    a.op("set _prom_mp_stacks, %g2");
    a.op("ld [%g2 + %g1], %sp");
    // Leaves room below the stack top for the register save area that a window overflow writes at
    // %sp.
    a.op("sub %sp, " + std::to_string(frame_bytes) + ", %sp");
    a.op("mov 0, %fp");
    a.op("set _prom_mp_entries, %g2");
    // The entry goes to %g4 because traps_on overwrites %g1.
    a.op("ld [%g2 + %g1], %g4");
    traps_on(a, pil);
    a.op("jmp %g4");
    a.op(" nop");
    a.blank();
}

void reset_code(Asm &a, const ImagePlan &plan)
{
    // Without a floating-point unit this is 0x0fc0, with one 0x1fc0. The ET bit and the window
    // number are left at zero.
    const uint32_t psr = psr_pil | psr_s | psr_ps | (plan.float_unit ? psr_ef : 0);
    a.raw("        .text\n        .align 4\n");
    a.label("_prom_reset");
    a.comment("Supervisor, traps off, interrupts masked, window 0.");
    a.op("set " + hex(psr) + ", %g1");
    a.op("wr %g1, %psr");
    // A write to the PSR, WIM or TBR may take up to three instructions to act, which is the reason
    // for the nops after such writes.
    a.nops(3);
    a.op("wr %g0, %wim");
    a.nops(3);
    // The TBR keeps bits 31-12 of the address, so the table, which the linker script puts at
    // plan.rstaddr, must start on a 4096-byte boundary.
    a.op("set _prom_traps, %g1");
    a.op("wr %g1, %tbr");
    a.comment("Only implemented windows read back as ones in the WIM; the highest");
    a.comment("such bit is the number of windows less one (kept in %g7).");
    // wr stores the exclusive or of its two operands, so 0 and -1 give all ones.
    a.op("wr %g0, -1, %wim");
    a.nops(3);
    a.op("rd %wim, %g2");
    // Starts at -1 because the add in the delay slot also runs on the last pass. With 8 windows
    // the WIM reads 0xff, the loop shifts it 8 times until it is zero, and %g7 ends at 7. %g7 must
    // then stay untouched until it is stored in _prom_nwin1, also by bdinit1.
    a.op("mov -1, %g7");
    a.label("1");
    a.op("srl %g2, 1, %g2");
    a.op("tst %g2");
    a.op("bne 1b");
    a.op(" add %g7, 1, %g7");
    a.comment("Window 0 runs with window 1 invalid, as the loader hands over.");
    a.op("mov 2, %g1");
    a.op("wr %g1, %wim");
    a.nops(3);
    if (plan.float_unit) {
        a.comment("The FPU, when there is one, starts with a clear status register.");
        a.op("rd %psr, %g1");
        // The mask 0x1000 is one more than the largest immediate, 0xfff, so it needs a register.
        // If the bit did not stay set in the PSR, loading %fsr would trap with traps off, so the
        // load is skipped.
        a.op("set " + hex(psr_ef) + ", %g2");
        a.op("andcc %g1, %g2, %g0");
        a.op("be 1f");
        a.op(" nop");
        // The zero is a word in PROM because RAM is not set up yet.
        a.op("set _prom_zero_word, %g2");
        a.op("ld [%g2], %fsr");
        a.label("1");
    }
    if (plan.mp) {
        a.comment("Processor index in %asr17 bits 31-28: all but processor 0 go to");
        a.comment("their own entry; only processor 0 sets up the system.");
        // A further processor comes through here with its WIM, TBR and floating-point status
        // already set. It leaves before the steps that write devices or shared RAM.
        a.op("rd %asr17, %g1");
        a.op("srl %g1, 28, %g1");
        a.op("tst %g1");
        a.op("bne _prom_mp_start");
        a.op(" nop");
    }
    if (plan.dsu) {
        a.comment("Debug unit control word: trace and break settings from reset on.");
        a.op("set " + hex(plan.dsu_base) + ", %g1");
        a.store("%g1", 0, plan.dsu_control);
    }
    if (plan.dsu_uart_baud) {
        a.comment("Debug unit UART at " + hex(plan.dsu_uart) + ": a fixed rate instead of");
        a.comment("the one it would detect.");
        a.op("set " + hex(plan.dsu_uart) + ", %g1");
        // The scaler goes in before the enable bits, so that the UART starts at the right rate.
        a.store("%g1", 12, plan.dsu_uart_scaler);
        a.store("%g1", 8, uart_enable);
    }
    if (plan.init && orva_peripherals(plan)) {
        a.comment("Memory controller at " + hex(plan.memc) + ".");
        a.op("set " + hex(plan.memc) + ", %g1");
        memory_controller(a, plan, "%g1");
    }
    if (plan.init && plan.target == Target::erc32)
        mec_setup(a, plan);
    if (plan.bdinit) {
        a.comment("The board's first routine: registers set, no stack yet.");
        // A call alone needs no stack, as the return address goes to %o7. The memory controller is
        // already programmed here if plan.init asks for it.
        a.op("call bdinit1");
        a.op(" nop");
    }
    if (plan.edac) {
        a.comment("Clear the RAM so that every word has valid check bits.");
        // This wipes all of the RAM, so it has to come before anything is stored there. Each std
        // writes the zero pair %g4 and %g5, 8 bytes. For a base of 0x40000000 and 0x400000 bytes,
        // the last store is at 0x403ffff8.
        a.op("set " + hex(plan.ram_base) + ", %g1");
        a.op("set " + hex(plan.ram_base + plan.ram_bytes) + ", %g3");
        a.op("mov 0, %g4");
        a.op("mov 0, %g5");
        a.label("1");
        a.op("std %g4, [%g1]");
        a.op("add %g1, 8, %g1");
        a.op("cmp %g1, %g3");
        a.op("blu 1b");
        a.op(" nop");
    }
    a.comment("The boot code's data: initial values from PROM, the rest cleared.");
    // Both loops compare before they store, so an empty region is left alone. They move whole
    // words; the linker script rounds both ends up to 8 bytes, so no store goes past them.
    a.op("set _prom_data_load, %g1");
    a.op("set _prom_data_start, %g2");
    a.op("set _prom_data_end, %g3");
    a.label("1");
    a.op("cmp %g2, %g3");
    a.op("bgeu 2f");
    a.op(" nop");
    a.op("ld [%g1], %g4");
    a.op("st %g4, [%g2]");
    a.op("add %g1, 4, %g1");
    a.op("ba 1b");
    a.op(" add %g2, 4, %g2");
    a.label("2");
    a.op("set _prom_bss_start, %g2");
    a.op("set _prom_bss_end, %g3");
    a.label("3");
    a.op("cmp %g2, %g3");
    a.op("bgeu 4f");
    a.op(" nop");
    a.op("st %g0, [%g2]");
    a.op("ba 3b");
    a.op(" add %g2, 4, %g2");
    a.label("4");
    // _prom_nwin1 lies in .bss, so storing it before the clearing loop would lose it. The window
    // handlers need it before traps go on.
    a.op("set _prom_nwin1, %g1");
    a.op("st %g7, [%g1]");
    a.comment("Stack just below the boot code's data.");
    a.op("set _prom_stack, %sp");
    a.op("mov 0, %fp");
    // The end address is exclusive. These calls and the device lookups below run with traps off,
    // so no window overflow can be handled yet: with 8 windows and window 1 invalid, calls from
    // window 0 may nest six saves deep.
    for (const ZeroFill &z : plan.zero_fills) {
        a.comment("Zero-fill " + hex(z.start) + " to " + hex(z.end) + ".");
        a.op("set " + hex(z.start) + ", %o0");
        a.op("mov 0, %o1");
        a.op("set " + hex(z.end - z.start) + ", %o2");
        a.op("call memset");
        a.op(" nop");
    }

    // Three ways to set up timers and interrupts: through the scan, at ORVA2's fixed addresses, or
    // at the addresses in the plan for ORVA3. Other targets without a scan skip this step.
    if (plan.init && plan.pnp) {
        if (plan.pnp_ioarea == 0xfff00000) {
            a.comment("Scan the plug-and-play records, then look the devices up.");
            a.op("call amba_init");
            a.op(" nop");
        } else {
            a.comment("Scan the plug-and-play records of I/O area " + hex(plan.pnp_ioarea) +
                      ", then look the devices up.");
            // amba_init is called without an argument, so any other I/O area is passed to
            // amba_scan directly, with amba_is_init set to 1 by hand first.
            a.op("set amba_is_init, %g1");
            a.op("mov 1, %g2");
            a.op("st %g2, [%g1]");
            a.op("set amba_conf, %o0");
            a.op("set " + hex(plan.pnp_ioarea) + ", %o1");
            a.op("call amba_scan");
            a.op(" nop");
        }
        if (plan.spimeas) {
            a.comment("SPI memory controller: its alternate (faster) scaler as early as");
            a.comment("the scan allows.");
            a.find_device(dev_spi_memctrl);
            a.op("tst %o0");
            a.op("be 1f");
            a.op(" nop");
            a.op("ld [%o0 + " + std::to_string(spim_control) + "], %g1");
            a.op("or %g1, " + hex(spim_alternate_scaler) + ", %g1");
            a.op("st %g1, [%o0 + " + std::to_string(spim_control) + "]");
            // Numeric labels may be repeated: "1f" means the next 1 below and "1b" the last one
            // above. Each lookup can therefore use the same label for its exit.
            a.label("1");
        }
        if (plan.ddr) {
            a.comment("DDR and DDR2 controllers, where the records show them; the DDR2");
            a.comment("timing word goes first, as its first word starts the memory.");
            a.find_device(dev_ddr);
            a.op("tst %o0");
            a.op("be 1f");
            a.op(" nop");
            a.store("%o0", ddr_cfg1, plan.ddr_cfg1);
            a.label("1");
            a.find_device(dev_ddr2);
            a.op("tst %o0");
            a.op("be 1f");
            a.op(" nop");
            a.store("%o0", ddr2_cfg3, plan.ddr2_cfg3);
            a.store("%o0", ddr2_cfg1, plan.ddr2_cfg1);
            a.label("1");
        }
        a.comment("Console UART; the default address when the scan has none.");
        a.find_device(dev_uart);
        a.op("tst %o0");
        a.op("bne 1f");
        a.op(" nop");
        a.op("set " + hex(plan.uart) + ", %o0");
        a.label("1");
        // _uaddr lies in .data, so it can be set no earlier than the copy from PROM, which would
        // overwrite it.
        a.op("set _uaddr, %g1");
        a.op("st %o0, [%g1]");
        a.comment("Timer unit: the prescaler makes the timers count microseconds.");
        a.find_device(dev_gpt);
        a.op("tst %o0");
        a.op("be 1f");
        a.op(" nop");
        // The prescaler divides by its value plus one: at 50 MHz, 49 gives one tick per
        // microsecond. The counter and its reload value are both set, so that the first period is
        // right too.
        a.store("%o0", 0, plan.freq_mhz - 1);
        a.store("%o0", 4, plan.freq_mhz - 1);
        a.label("1");
        a.comment("Interrupt controller: every source masked, nothing pending.");
        a.find_device(dev_irqmp);
        a.op("tst %o0");
        a.op("be 1f");
        a.op(" nop");
        // Leaves the address for _prom_mp. When the scan finds no controller this is skipped, and
        // _prom_irqmp keeps the plan's address from its initial value.
        if (plan.mp) {
            a.op("set _prom_irqmp, %g1");
            a.op("st %o0, [%g1]");
        }
        a.store("%o0", 0x40, 0);
        // 0xfffe has bits 15 to 1 set, one for each interrupt level.
        a.store("%o0", 0x0c, 0xfffe);
        a.label("1");
        a.comment("Memory controller found elsewhere than assumed at reset: set it too.");
        a.find_device(dev_memc);
        a.op("set " + hex(plan.memc) + ", %g1");
        a.op("cmp %o0, %g1");
        a.op("be 1f");
        // This test sits in the delay slot: the branch before it has already decided on the
        // comparison, and the next one uses the new condition codes. The controller is thus
        // written only if it was found and lies at another address.
        a.op(" tst %o0");
        a.op("be 1f");
        a.op(" nop");
        memory_controller(a, plan, "%o0");
        a.label("1");
    } else if (plan.init && plan.target == Target::orva2) {
        a.comment("ORVA2's fixed timer prescaler and interrupt controller: the timers");
        a.comment("count microseconds, every source masked, nothing pending.");
        a.op("set " + hex(orva2_peripherals) + ", %g1");
        a.store("%g1", orva2_prescaler_counter, plan.freq_mhz - 1);
        a.store("%g1", orva2_prescaler_reload, plan.freq_mhz - 1);
        a.store("%g1", orva2_irq_mask, 0);
        a.store("%g1", orva2_irq_clear, 0xfffe);
    } else if (plan.init && plan.target == Target::orva3) {
        a.comment("Timer unit at " + hex(plan.gpt) + ": the timers count microseconds.");
        a.op("set " + hex(plan.gpt) + ", %g1");
        a.store("%g1", 0, plan.freq_mhz - 1);
        a.store("%g1", 4, plan.freq_mhz - 1);
        a.comment("Interrupt controller at " + hex(plan.irqmp) + ": every source masked.");
        a.op("set " + hex(plan.irqmp) + ", %g1");
        a.store("%g1", 0x40, 0);
        a.store("%g1", 0x0c, 0xfffe);
    }
    if (plan.init && orva_peripherals(plan)) {
        a.comment("Console UART: scaler for " + std::to_string(plan.baud) + " baud at " +
                  std::to_string(plan.freq_mhz) + " MHz, then receiver and transmitter on.");
        // Read back from RAM, so that this works with the address the scan stored as well as with
        // the plan's default.
        a.op("set _uaddr, %g1");
        a.op("ld [%g1], %g1");
        a.store("%g1", 12, plan.uart_scaler);
        a.store("%g1", 8, uart_enable);
        for (uint32_t uart : plan.mp_uarts) {
            a.comment("The console UART of a further processor, likewise.");
            a.op("set " + hex(uart) + ", %g1");
            a.store("%g1", 12, plan.uart_scaler);
            a.store("%g1", 8, uart_enable);
        }
    }
    // With plan.init the level drops to 0 and no longer holds any interrupt back. Without it the
    // devices are as the reset left them, so the level stays at 15.
    const uint32_t pil = plan.init ? 0 : psr_pil;
    a.comment("Traps on: the application, which the loader's main starts in window 0,");
    a.comment("relies on the window overflow and underflow handlers.");
    traps_on(a, pil);
    if (plan.bdinit) {
        a.comment("The board's second routine: memory set up, nothing loaded yet.");
        a.op("call bdinit2");
        a.op(" nop");
    }
    a.op("call main");
    a.op(" nop");
    // Should main return, the processor stays in this loop.
    a.label("5");
    a.op("ba 5b");
    a.op(" nop");
    a.blank();
    if (plan.mp)
        further_processor(a, pil);

    a.op(".global _prom_getpsr");
    a.label("_prom_getpsr");
    // No save was executed, so retl returns through %o7, and the result is read in the delay slot.
    a.op("retl");
    a.op(" rd %psr, %o0");
    a.blank();
    a.op(".global _prom_mp");
    a.label("_prom_mp");
    if (!plan.mp) {
        a.comment("Further processors are not started by this image.");
        a.op("retl");
        a.op(" nop");
        a.blank();
        return;
    }
    a.comment("Start the further processors: bit n of the interrupt controller's");
    a.comment("multiprocessor status word starts processor n at the reset address.");
    a.op("set _prom_irqmp, %o0");
    a.op("ld [%o0], %o0");
    if (plan.mp_count) {
        // Bit 0 is cleared because processor 0 is already running: a count of 4 gives 0xf & ~1 =
        // 0xe, processors 1 to 3. The count must be below 32 for the shift.
        a.op("set " + hex(((1u << plan.mp_count) - 1) & ~1u) + ", %o2");
    } else {
        a.comment("As many as the controller reports.");
        a.op("ld [%o0 + " + std::to_string(irqmp_mp_status) + "], %o1");
        a.op("srl %o1, 28, %o1");
        // Gives the same mask at run time: for 4 processors the field reads 3, 2 << 3 is 16, and
        // 16 - 2 = 0xe.
        a.op("mov 2, %o2");
        a.op("sll %o2, %o1, %o2");
        a.op("sub %o2, 2, %o2");
    }
    a.op("retl");
    a.op(" st %o2, [%o0 + " + std::to_string(irqmp_mp_status) + "]");
    a.blank();
}

void name_bytes(Asm &a, const std::string &name)
{
    std::string line = ".byte ";
    for (size_t i = 0; i < 16; ++i) {
        // At most 15 characters are kept and the rest is zero, so the 16th byte always ends the
        // name. A name of 20 characters loses its last five.
        const unsigned char c = i < name.size() && i < 15 ? name[i] : 0;
        char buf[16];
        std::snprintf(buf, sizeof buf, "%s0x%02x", i ? ", " : "", c);
        line += buf;
    }
    a.op(line);
}

void byte_lines(Asm &a, const std::vector<uint8_t> &bytes)
{
    std::string line;
    for (size_t b = 0; b < bytes.size(); ++b) {
        char buf[16];
        // Sixteen bytes go on a line, and the last line may be shorter. Empty input emits nothing.
        std::snprintf(buf, sizeof buf, "%s0x%02x", b % 16 ? "," : ".byte ", bytes[b]);
        line += buf;
        if (b % 16 == 15 || b + 1 == bytes.size()) {
            a.op(line);
            line.clear();
        }
    }
}

void image_data(Asm &a, const ImagePlan &plan)
{
    a.raw("        .section \".rodata\"\n        .align 4\n");
    // Every item made by this has exactly one word, so the single .align above keeps them all
    // aligned, up to the strings further down.
    auto word = [&](const std::string &name, uint32_t value) {
        a.op(".global " + name);
        a.label(name);
        a.op(".word " + hex(value));
    };
    word("bmsg", plan.bmsg ? 1 : 0);
    word("_entry", plan.entry);
    word("freq", plan.freq_mhz * 1000000);
    word("_mp", plan.mp ? 1 : 0);
    word("_iserc32", plan.target == Target::erc32 ? 1 : 0);
    word("_agga4", plan.target == Target::agga4 ? 1 : 0);
    if (plan.mp) {
        a.comment("Entry and initial stack top of each processor, by index.");
        // Slot 0 has to be present even though processor 0 does not go through _prom_mp_start,
        // because the tables are indexed by processor number without an offset.
        a.label("_prom_mp_entries");
        for (uint32_t v : plan.mp_entries)
            a.op(".word " + hex(v));
        a.label("_prom_mp_stacks");
        for (uint32_t v : plan.mp_stacks)
            a.op(".word " + hex(v));
    }
    a.label("_prom_zero_word");
    a.op(".word 0");
    a.op(".global configmsg");
    a.label("configmsg");
    a.op(".asciz " + asm_string(plan.configmsg));
    a.op(".global filename");
    a.label("filename");
    a.op(".asciz " + asm_string(plan.filename));
    a.op(".global ERC32_MEC");
    a.op(".set ERC32_MEC, " + hex(erc32_mec));
    a.blank();

    a.comment("Section table: paddr, raddr, len, comp, name; an all-zero entry ends it.");
    // The strings before this can end at any address, and the table's words must be aligned again.
    a.op(".align 4");
    a.op(".global sections");
    a.label("sections");
    for (size_t i = 0; i < plan.sections.size(); ++i) {
        const StoredSection &s = plan.sections[i];
        // An entry is four words and a 16-byte name, 32 bytes in all. Its second word refers to
        // the data by index, so the loop below must number the same list in the same way.
        a.op(".word " + hex(s.paddr) + ", _prom_stored_" + std::to_string(i) + ", " + hex(s.len) +
             ", " + (s.compressed ? "1" : "0"));
        name_bytes(a, s.name);
    }
    a.op(".word 0, 0, 0, 0");
    name_bytes(a, "");
    a.blank();

    for (size_t i = 0; i < plan.sections.size(); ++i) {
        const StoredSection &s = plan.sections[i];
        a.comment(s.name + ": " + std::to_string(s.size) + " bytes for " + hex(s.paddr) +
                  (s.compressed
                       ? ", stored as " + std::to_string(s.stored.size()) + " compressed bytes"
                       : ""));
        // Stored sections may have any length, so each one is aligned anew.
        a.op(".align 4");
        a.label("_prom_stored_" + std::to_string(i));
        byte_lines(a, s.stored);
    }
    a.blank();

    for (size_t i = 0; i < plan.rom_segments.size(); ++i) {
        const RomSegment &r = plan.rom_segments[i];
        // Each segment gets a section of its own, so that the linker script can place it at its
        // address or drop it.
        a.raw("        .section \".kiln.rom" + std::to_string(i) + "\", \"a\"\n");
        a.comment(r.name + ": " + std::to_string(r.bytes.size()) + " bytes kept in PROM at " +
                  hex(r.addr));
        byte_lines(a, r.bytes);
    }
    a.blank();

    a.raw("        .section \".data\"\n        .align 4\n");
    a.op(".global _uaddr");
    a.label("_uaddr");
    a.op(".word " + hex(plan.uart));
    if (plan.mp) {
        a.label("_prom_irqmp");
        // Starts with the plan's address, which the start-up code replaces when the scan finds the
        // controller.
        a.op(".word " + hex(plan.irqmp));
    }
    a.raw("        .section \".bss\"\n        .align 4\n");
    a.label("_prom_nwin1");
    a.op(".skip 4");
    a.raw("        .section \".note.GNU-stack\", \"\", @progbits\n");
}

} // namespace

// Quotes text for .asciz. Control bytes and bytes from 0x7f up become octal escapes of exactly
// three digits, so that a digit that follows is not taken into the escape: a line feed before "1"
// gives \0121. The loop variable is unsigned, so bytes from 0x80 up do not turn negative.
std::string asm_string(const std::string &text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c >= 0x7f) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

std::string image_assembly(const ImagePlan &plan, const std::string &version)
{
    Asm a;
    a.raw("! Boot image made by bootkiln " + version + ".\n!" + plan.configmsg + "\n\n");
    trap_table(a);
    reset_code(a, plan);
    // window_handlers names no section of its own. It must follow reset_code directly, so that the
    // handlers land in .text.
    window_handlers(a);
    // Ahead of the stored sections, so that a reader finds it soon and a
    // file cut short still says what it should hold.
    a.raw("        .section \".rodata.kiln.info\", \"a\"\n" +
          info_record_assembly(plan, version));
    image_data(a, plan);
    return a.text();
}

// Places the trap table first at plan.rstaddr, then code and constants, then the load image of
// .data. .data runs at data_addr but is stored right behind .text, which is why the start-up code
// has to copy it. The stack top lies 96 bytes below data_addr, room for one frame, so data_addr
// must be a multiple of 8 for the std and ldd of the window handlers.
std::string linker_script(const ImagePlan &plan, uint32_t data_addr, bool with_rom_segments)
{
    std::ostringstream out;
    out << "/* Boot image made by bootkiln: code and stored sections in PROM,\n"
           "   the boot code's data in RAM just above its stack. */\n"
           "OUTPUT_FORMAT(\"elf32-sparc\")\n"
           "OUTPUT_ARCH(sparc)\n"
           "ENTRY(_prom_traps)\n"
           "_prom_stack = "
        << hex(data_addr - 96)
        << ";\n"
           "SECTIONS\n"
           "{\n"
           "    .text "
        << hex(plan.rstaddr)
        << " : {\n"
           "        KEEP(*(.kiln.traps))\n"
           "        *(.text .text.*)\n"
           "        *(.rodata .rodata.* .rodata1)\n"
           "        . = ALIGN(8);\n"
           "    }\n"
           "    .data "
        << hex(data_addr)
        << " : AT(LOADADDR(.text) + SIZEOF(.text)) {\n"
           "        _prom_data_start = .;\n"
           "        *(.data .data.*)\n"
           "        . = ALIGN(8);\n"
           "        _prom_data_end = .;\n"
           "    }\n"
           "    _prom_data_load = LOADADDR(.data);\n"
           "    _prom_end = LOADADDR(.data) + SIZEOF(.data);\n"
           "    .bss : {\n"
           "        _prom_bss_start = .;\n"
           "        *(.bss .bss.* COMMON)\n"
           "        . = ALIGN(8);\n"
           "        _prom_bss_end = .;\n"
           "    }\n";
    for (size_t i = 0; i < plan.rom_segments.size(); ++i) {
        const std::string name = ".kiln.rom" + std::to_string(i);
        // The assembly contains these sections in either case. Without with_rom_segments they are
        // discarded by name, so that the linker does not place them on its own.
        if (with_rom_segments)
            out << "    " << name << " " << hex(plan.rom_segments[i].addr) << " : { KEEP(*(" << name
                << ")) }\n";
        else
            out << "    /DISCARD/ : { *(" << name << ") }\n";
    }
    // The .note.* pattern also drops the .note.GNU-stack marker that image_data emits, so it takes
    // no room in the PROM.
    out << "    /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame*) }\n"
           "}\n";
    return out.str();
}

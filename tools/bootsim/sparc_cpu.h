// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
// A SPARC V8 integer unit with 2 to 32 register windows and, optionally, a
// floating-point unit, executing one instruction per step against a Bus.
// The floating-point unit computes in the host's IEEE arithmetic with
// round-to-nearest; it keeps no exception flags and traps the operations it
// does not implement as unimplemented.
#ifndef BOOTSIM_SPARC_CPU_H
#define BOOTSIM_SPARC_CPU_H

#include <cstdint>
#include <string>

namespace bootsim
{

class Bus;

namespace trap
{
enum : int {
    instruction_access = 0x01,
    illegal_instruction = 0x02,
    privileged_instruction = 0x03,
    fp_disabled = 0x04,
    window_overflow = 0x05,
    window_underflow = 0x06,
    mem_address_not_aligned = 0x07,
    data_access = 0x09,
    tag_overflow = 0x0A,
    fp_exception = 0x08,
    cp_disabled = 0x24,
    division_by_zero = 0x2A,
    software_base = 0x80,
};
}

// A short name for a trap type, as printed in stop messages.
std::string trap_name(int tt);

// What a processor has: register windows (2 to 32) and whether a
// floating-point unit is fitted.
struct CpuConfig {
    static constexpr int max_windows = 32;
    int windows = 8;
    bool fpu = false;
    // SPARC V8's integer multiply and divide; on V7 they trap as illegal
    // instructions.
    bool multiply_divide = true;
};

class SparcCpu
{
public:
    // PSR fields.
    static constexpr uint32_t psr_impl_ver = 0xFF000000; // read-only identity fields
    static constexpr uint32_t psr_icc = 0x00F00000;
    static constexpr uint32_t psr_n = 0x00800000;
    static constexpr uint32_t psr_z = 0x00400000;
    static constexpr uint32_t psr_v = 0x00200000;
    static constexpr uint32_t psr_c = 0x00100000;
    static constexpr uint32_t psr_ef = 0x00001000;
    static constexpr uint32_t psr_pil = 0x00000F00;
    static constexpr uint32_t psr_s = 0x00000080;
    static constexpr uint32_t psr_ps = 0x00000040;
    static constexpr uint32_t psr_et = 0x00000020;
    static constexpr uint32_t psr_cwp = 0x0000001F;

    // FSR fields.
    static constexpr uint32_t fsr_fcc = 0x00000C00;
    static constexpr uint32_t fsr_ftt = 0x0001C000;
    // What the FSR holds at power-on, where real parts leave it undefined:
    // rounding toward minus infinity with every trap enabled, so that start-up
    // code that forgets to load it shows.
    static constexpr uint32_t fsr_power_on = 0xCF800000;

    // config.windows is clamped to 2..32.
    explicit SparcCpu(Bus &bus, const CpuConfig &config = {});

    // Supervisor mode, traps disabled, window 0, everything else cleared
    // but the identity.
    void reset(uint32_t pc);

    // What the PSR's implementation and version fields (impl_ver: 0xF3 by
    // default) and %asr17's processor index (bits 31-28) report.  The PSR
    // takes the new fields at the next reset.
    void set_identity(uint8_t impl_ver, unsigned index);

    // Executes one instruction (or passes over an annulled one).  Returns
    // false once the processor has entered error mode (a trap while traps
    // were disabled); it then stays stopped.
    bool step();

    bool in_error_mode() const { return error_mode_; }
    // Describes the trap that stopped the processor.
    const std::string &error_text() const { return error_text_; }

    uint32_t pc() const { return pc_; }
    uint32_t npc() const { return npc_; }
    uint32_t psr() const { return psr_; }
    uint32_t wim() const { return wim_; }
    uint32_t tbr() const { return tbr_; }
    uint32_t y() const { return y_; }
    uint32_t fsr() const { return fsr_; }
    int windows() const { return nwindows_; }
    bool has_fpu() const { return fpu_; }
    int cwp() const { return static_cast<int>(psr_ & psr_cwp); }
    // r: 0..31 in the current window.
    uint32_t reg(int r) const;
    void set_reg(int r, uint32_t value);
    uint64_t instructions() const { return count_; }
    // One cycle per instruction (annulled ones included) plus what the bus
    // charged for its accesses.
    uint64_t cycles() const { return cycles_; }
    // How often traps of type tt (0..255) were raised since reset,
    // including one that sent the processor into error mode.
    uint64_t trap_count(int tt) const { return trap_counts_[tt & 0xFF]; }
    // The first trap since reset that is neither a window overflow or
    // underflow nor a software trap: its type (-1 when there was none) and
    // the pc of the instruction that caused it.
    int first_fault() const { return first_fault_; }
    uint32_t first_fault_pc() const { return first_fault_pc_; }

private:
    int windowed_index(int r) const;
    uint32_t operand2(uint32_t insn);
    bool condition(int cond) const;
    void set_icc(bool n, bool z, bool v, bool c);
    void set_icc_logic(uint32_t result);

    // Each returns false when the instruction trapped; the trap has then
    // been taken and pc/npc point at the handler.
    bool execute(uint32_t insn);
    bool execute_branch(uint32_t insn);
    bool execute_arith(uint32_t insn);
    bool execute_memory(uint32_t insn);
    bool execute_special(uint32_t insn, int op3);
    bool fpu_enabled() const { return fpu_ && (psr_ & psr_ef); }
    bool execute_fpop(uint32_t insn, int op3);
    bool execute_fp_memory(uint32_t insn, int op3, uint32_t addr, int asi);
    bool fp_trap(uint32_t ftt);
    float freg_s(int r) const;
    double freg_d(int r) const;
    void set_freg_s(int r, float v);
    void set_freg_d(int r, double v);
    bool load(int asi, uint32_t addr, int size, uint32_t *value);
    bool store(int asi, uint32_t addr, int size, uint32_t value);
    bool take_trap(int tt);

    Bus &bus_;
    int nwindows_;
    bool fpu_;
    bool multiply_divide_;
    uint32_t globals_[8] = {};
    uint32_t windows_[CpuConfig::max_windows * 16] = {};
    uint32_t fregs_[32] = {};
    uint32_t fsr_ = 0;
    uint32_t pc_ = 0, npc_ = 4;
    uint32_t psr_ = 0, wim_ = 0, tbr_ = 0, y_ = 0;
    uint32_t asr_[32] = {};
    uint32_t next_pc_ = 0, next_npc_ = 0;
    bool annul_next_ = false;
    bool error_mode_ = false;
    std::string error_text_;
    uint64_t count_ = 0;
    uint64_t cycles_ = 0;
    uint64_t trap_counts_[256] = {};
    int first_fault_ = -1;
    uint32_t first_fault_pc_ = 0;
    uint32_t identity_ = 0xF3000000;
    uint32_t index_ = 0;
};

} // namespace bootsim

#endif

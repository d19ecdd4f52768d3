// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
// A simulated board of one processor family: what the Simulator needs from
// it, and the configuration every family reads.
//
// A family implements Board and adds itself to make_board() (board.cpp):
//
// - Memory and devices.  Board is the Bus of the system as processor 0
//   sees it; bus(n) is processor n's view, which differs only where the
//   family has per-processor state (caches, a processor's own registers).
//   load() places image bytes in PROM or RAM; in_ram() tells the Simulator
//   where the hand-over to the application lands.  An access that nothing
//   answers returns false (the processor traps) and is noted with
//   note_stray(), so that a run can report it.
// - Processors.  processors() of them, each with the windows, FPU and
//   identity cpu_config() and reset_processor() give.  Processor 0 runs
//   from reset; the others power up halted and run once the board reports
//   them in take_started() (a write to the interrupt controller, say),
//   each from reset_processor().
// - Time.  The Simulator calls tick(now) after every instruction of
//   processor 0 with the board's cycle count since power-on (resets do not
//   set it back), for timers and watchdogs.  A board that wants the whole
//   system reset (a watchdog time-out) returns true from take_reset(); the
//   Simulator then resets every processor and calls reset_processor()
//   again, the board resets its own devices itself.
// - Console.  Every console UART sends through line() (console_line.h),
//   telling it the cycle (now()) and its bit time in cycles from its scaler
//   and config().clock_hz as its datasheet defines; console() is what the
//   terminal received.
// - record_write() keeps the last word written to each device register,
//   which tests read back through register_writes().
#ifndef BOOTSIM_BOARD_H
#define BOOTSIM_BOARD_H

#include "big_endian.h"
#include "bus.h"
#include "console_line.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace bootsim
{

class SparcCpu;
struct CpuConfig;

enum class Family { orva3, orva2, erc32, agga4 };

// "orva3", "orva2", "erc32", "agga4"; parse_family() is its inverse.
const char *family_name(Family family);
bool parse_family(const std::string &name, Family *family);

struct BoardConfig {
    static constexpr uint32_t default_ram_size = 4u << 20;
    // As many as %asr17's index field tells apart.
    static constexpr unsigned max_processors = 16;
    Family family = Family::orva3;
    // Processors on the board; all but processor 0 wait to be started.
    unsigned processors = 1;
    // The system clock, which UART scalers and timers divide.
    double clock_hz = 50e6;
    // The terminal's rate; 0 receives every byte whatever its rate.
    double terminal_baud = 0;
    // Bytes, a multiple of 8 of at most 1 GiB.
    uint32_t ram_size = default_ram_size;
    // What every RAM byte holds at power-on.
    uint8_t ram_fill = 0;
    // The processors: PSR implementation and version (0xF3 is ORVA3's
    // family, any other selects the loaders' fixed ORVA2 console), register
    // windows (2 to 32) and whether they have a floating-point unit.
    uint8_t processor_version = 0xF3;
    int register_windows = 8;
    bool fpu = false;
    // Where the processors start; the image's entry point when unset.
    std::optional<uint32_t> reset_address;
    // The PROM's width in bits (8, 16 or 32) as the board strapping gives
    // it to the memory controller at reset.
    int prom_width = 8;
    // Wait states of a PROM access on boards whose boot code does not set
    // the PROM's timing (AGGA4).
    int prom_wait_states = 0;

    // ORVA: register blocks on the APB, each at a 256-byte boundary in its
    // first MiB (the memory controller stays at the bridge's base).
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
};

// An access that nothing on the bus answered.
struct StrayAccess {
    uint32_t addr = 0;
    Access kind = Access::read;
};

class Board : public Bus
{
public:
    explicit Board(const BoardConfig &config)
        : config_(config), line_(config.terminal_baud, config.clock_hz)
    {
    }

    const BoardConfig &config() const { return config_; }

    // Places bytes in PROM (which grows to hold them) or RAM.  Returns
    // false, placing nothing, when the range is in neither.
    virtual bool load(uint32_t addr, const uint8_t *data, size_t size) = 0;
    virtual bool in_ram(uint32_t addr) const = 0;
    virtual uint32_t ram_start() const = 0;
    virtual uint32_t ram_size() const = 0;

    unsigned processors() const { return config_.processors; }
    // Processor n's view of the bus; processor 0's is the board itself.
    virtual Bus &bus(unsigned n)
    {
        (void)n;
        return *this;
    }
    virtual CpuConfig cpu_config(unsigned n) const;
    // Sets processor n to its state at reset: identity and %asr17 index,
    // pc at the reset address (`entry` when the board has none set).
    virtual void reset_processor(SparcCpu &cpu, unsigned n, uint32_t entry) const;
    // Processors started since the last call, a bit per processor.
    virtual uint32_t take_started() { return 0; }
    // Processor n stopped (error mode), for the family's status registers.
    virtual void processor_stopped(unsigned n) { (void)n; }

    void set_time(uint64_t now) { now_ = now; }
    uint64_t now() const { return now_; }
    virtual void tick(uint64_t now) { set_time(now); }
    virtual bool take_reset() { return false; }

    // The cache control register of processor n (0 where there is none)
    // and how often its caches were flushed.
    virtual uint32_t cache_control(unsigned n = 0) const
    {
        (void)n;
        return 0;
    }
    virtual uint64_t instruction_cache_flushes(unsigned n = 0) const
    {
        (void)n;
        return 0;
    }
    virtual uint64_t data_cache_flushes(unsigned n = 0) const
    {
        (void)n;
        return 0;
    }

    ConsoleLine &line() { return line_; }
    const ConsoleLine &line() const { return line_; }
    // What the terminal received.
    const std::string &console() const { return line_.text(); }
    // Bytes written to a UART whose transmitter was off: lost, not sent.
    uint64_t lost_output() const { return lost_output_; }
    const std::map<uint32_t, uint32_t> &register_writes() const { return register_writes_; }
    // Stray accesses since power-on, and the first of them.
    uint64_t stray_count() const { return strays_; }
    const StrayAccess &first_stray() const { return first_stray_; }

protected:
    void record_write(uint32_t addr, uint32_t value) { register_writes_[addr] = value; }
    void note_lost_output() { ++lost_output_; }
    // Returns false, for `return note_stray(...)` in a refused access.
    bool note_stray(uint32_t addr, Access kind)
    {
        if (strays_++ == 0)
            first_stray_ = StrayAccess{addr, kind};
        return false;
    }

    BoardConfig config_;

private:
    ConsoleLine line_;
    uint64_t now_ = 0;
    uint64_t lost_output_ = 0;
    uint64_t strays_ = 0;
    StrayAccess first_stray_;
    std::map<uint32_t, uint32_t> register_writes_;
};

// Places image bytes in a family's memories: in the PROM, from address 0,
// when they end at or below prom_end (the PROM grows in 4 KiB steps to hold
// them), or wholly inside the RAM at ram_base.  Returns false, placing
// nothing, otherwise.
bool load_memory(std::vector<uint8_t> &prom, std::vector<uint8_t> &ram, uint32_t ram_base,
                 uint64_t prom_end, uint32_t addr, const uint8_t *data, size_t size);

// The board of config.family; null with *error set when the family has no
// model or the configuration does not fit it.
std::unique_ptr<Board> make_board(const BoardConfig &config, std::string *error);

} // namespace bootsim

#endif

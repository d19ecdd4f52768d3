// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
// One simulated board: the system, its processor, and a run loop with the
// stop rules of a boot test.
#ifndef BOOTSIM_SIMULATOR_H
#define BOOTSIM_SIMULATOR_H

#include "orva_system.h"
#include "sparc_cpu.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace bootsim
{

// The processor state at the first instruction executed in RAM after code
// outside RAM jumped there: the hand-over from the PROM to the application,
// with the cache control register and what the boot took until then.
struct EntryState {
    bool seen = false;
    uint32_t pc = 0, psr = 0, wim = 0, sp = 0, fp = 0, ccr = 0;
    int cwp = 0;
    uint64_t instructions = 0, cycles = 0;
    // What the console had sent by then.
    size_t console_bytes = 0;
    // "entry: pc 0x... psr 0x... wim 0x... cwp N sp 0x... fp 0x... ccr 0x...
    // after N instructions, N cycles"
    std::string text() const;
};

enum class StopReason { stop_text, error_mode, instruction_limit, spin, lost_output };

class Simulator
{
public:
    explicit Simulator(uint32_t ram_size = OrvaSystem::default_ram_size);
    explicit Simulator(const BoardConfig &config);

    // Places the image (see load_image) and resets the processor to the
    // board's reset address, or else to the image's entry point.
    bool load(const std::vector<uint8_t> &image, std::string *error);

    // With this on, a run also ends when the processor reaches a branch
    // always to itself: it would spin there until the limit.
    void set_stop_on_spin(bool on) { stop_on_spin_ = on; }
    // With this on, a run also ends after an instruction wrote a byte to a
    // UART whose transmitter is off; stop_pc() is that instruction.
    void set_stop_on_lost_output(bool on) { stop_on_lost_output_ = on; }
    // Where the last run stopped: the pc of the instruction that lost
    // output, else the processor's pc.
    uint32_t stop_pc() const { return stop_pc_; }

    // Runs until the console output contains stop_on (never, when it is
    // empty), the processor enters error mode, spins or loses output (see
    // the rules above), or max_instructions have been executed.
    // on_output, when set, receives console bytes as they are sent.
    StopReason run(uint64_t max_instructions, const std::string &stop_on,
                   const std::function<void(const std::string &)> &on_output = {});

    // One line saying why the last run stopped.
    std::string stop_message(StopReason reason) const;

    OrvaSystem &system() { return system_; }
    SparcCpu &cpu() { return cpu_; }
    const EntryState &entry_state() const { return entry_; }
    const std::string &console() const { return system_.console(); }

private:
    bool in_ram(uint32_t addr) const;
    bool at_spin();
    StopReason run_until_stop(uint64_t max_instructions, const std::string &stop_on,
                              const std::function<void(const std::string &)> &on_output);

    OrvaSystem system_;
    SparcCpu cpu_;
    EntryState entry_;
    std::string stop_on_;
    bool stop_on_spin_ = false;
    bool stop_on_lost_output_ = false;
    uint32_t stop_pc_ = 0;
};

} // namespace bootsim

#endif

// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
// One simulated board (board.h) with its processors, and a run loop with the
// stop rules of a boot test.
#ifndef BOOTSIM_SIMULATOR_H
#define BOOTSIM_SIMULATOR_H

#include "board.h"
#include "image_loader.h"
#include "sparc_cpu.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace bootsim
{

// A processor's state at the first instruction it executed in RAM after
// code outside RAM jumped there: for processor 0 the hand-over from the
// PROM to the application, with the cache control register and what the
// boot took until then.
struct EntryState {
    bool seen = false;
    uint32_t pc = 0, psr = 0, wim = 0, sp = 0, fp = 0, ccr = 0;
    int cwp = 0;
    // Processor 0's instructions and the board's cycles since power-on.
    uint64_t instructions = 0, cycles = 0;
    // What the console had sent by then.
    size_t console_bytes = 0;
    // "entry: pc 0x... psr 0x... wim 0x... cwp N sp 0x... fp 0x... ccr 0x...
    // after N instructions, N cycles"
    std::string text() const;
};

enum class StopReason {
    stop_text,
    error_mode,
    instruction_limit,
    spin,
    lost_output,
    entry,
    cycle_limit
};

class Simulator
{
public:
    // An ORVA3 board of one processor with ram_size bytes of RAM.
    explicit Simulator(uint32_t ram_size = BoardConfig::default_ram_size);
    // The board config.family names; throws std::invalid_argument when
    // make_board() refuses the configuration.
    explicit Simulator(const BoardConfig &config);

    // Places the image (see load_image) and resets the processors to the
    // board's reset address, or else to the image's entry point.
    bool load(const std::vector<uint8_t> &image, std::string *error);
    // Places each run at its address and resets as load() does, with
    // `entry` as the image's entry point.  False with *error set when a
    // run lies outside PROM and RAM.
    bool load(const std::vector<MemoryRun> &runs, uint32_t entry, std::string *error);

    // With this on, a run also ends when processor 0 reaches a branch
    // always to itself: it would spin there until the limit.
    void set_stop_on_spin(bool on) { stop_on_spin_ = on; }
    // With this on, a run also ends after an instruction wrote a byte to a
    // UART whose transmitter is off; stop_pc() is that instruction.
    void set_stop_on_lost_output(bool on) { stop_on_lost_output_ = on; }
    // With this on, a run also ends when processor 0 reaches RAM from
    // outside it: the hand-over to the application (see entry_state()).
    void set_stop_on_entry(bool on) { stop_on_entry_ = on; }
    // With a cycle given, a run also ends once the board's cycles reach it.
    void set_stop_at_cycle(uint64_t cycle) { stop_at_cycle_ = cycle; }
    // Where the last run stopped: the pc of the instruction that lost
    // output, else processor 0's pc.
    uint32_t stop_pc() const { return stop_pc_; }

    // Runs until the console output contains stop_on (never, when it is
    // empty), processor 0 enters error mode, spins, loses output or enters
    // RAM (see the rules above), or max_instructions have been executed by
    // processor 0; the other processors that run take one step for each
    // of its steps.  on_output, when set, receives console bytes as the
    // terminal receives them.
    StopReason run(uint64_t max_instructions, const std::string &stop_on,
                   const std::function<void(const std::string &)> &on_output = {});

    // Steps the further processors that run, processor 0 held where it is,
    // until each has entered RAM or max_steps steps have passed; returns
    // whether each had.
    bool run_further_until_entered(uint64_t max_steps);

    // One line saying why the last run stopped.
    std::string stop_message(StopReason reason) const;

    Board &system() { return *board_; }
    const Board &system() const { return *board_; }
    SparcCpu &cpu(unsigned n = 0) { return *cpus_.at(n); }
    unsigned processors() const { return static_cast<unsigned>(cpus_.size()); }
    // Whether processor n has been started (processor 0 always is).
    bool running(unsigned n) const { return running_.at(n); }
    const EntryState &entry_state(unsigned n = 0) const { return entries_.at(n); }
    const std::string &console() const { return board_->console(); }
    // Processor 0's instructions and the board's cycles since power-on,
    // across resets; how often the board reset the system.
    uint64_t instructions() const { return instruction_base_ + cpus_[0]->instructions(); }
    uint64_t cycles() const { return cycle_base_ + cpus_[0]->cycles(); }
    unsigned resets() const { return resets_; }

private:
    void reset_processors();
    bool in_ram(uint32_t addr) const { return board_->in_ram(addr); }
    bool at_spin();
    void note_entry(unsigned n, bool was_in_ram);
    void step_others();
    StopReason run_until_stop(uint64_t max_instructions, const std::string &stop_on,
                              const std::function<void(const std::string &)> &on_output);

    std::unique_ptr<Board> board_;
    std::vector<std::unique_ptr<SparcCpu>> cpus_;
    std::vector<bool> running_;
    std::vector<bool> was_in_ram_;
    std::vector<EntryState> entries_;
    uint32_t entry_point_ = 0;
    uint64_t instruction_base_ = 0, cycle_base_ = 0;
    unsigned resets_ = 0;
    std::string stop_on_;
    bool stop_on_spin_ = false;
    bool stop_on_lost_output_ = false;
    bool stop_on_entry_ = false;
    uint64_t stop_at_cycle_ = UINT64_MAX;
    uint32_t stop_pc_ = 0;
};

} // namespace bootsim

#endif

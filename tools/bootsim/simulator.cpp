// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#include "simulator.h"

#include "image_loader.h"

#include <cstdio>
#include <stdexcept>

namespace bootsim
{

namespace
{

// Steps a board's processors instruction by instruction and decides when a boot test ends. The
// constructors and both forms of load() finish by resetting the processors. run() wraps
// run_until_stop(), whose loop notes processor 0's entry into RAM, checks the stop rules, steps
// processor 0 and then the others, and lets the board tick and ask for a reset. The vectors beside
// cpus_ have its size and are indexed by processor number. Time comes from processor 0 alone:
// cycles() adds its counter to a base kept across board resets.
BoardConfig orva3_with_ram(uint32_t ram_size)
{
    BoardConfig config;
    config.ram_size = ram_size;
    return config;
}

std::unique_ptr<Board> board_for(const BoardConfig &config)
{
    std::string error;
    std::unique_ptr<Board> board = make_board(config, &error);
    if (!board)
        throw std::invalid_argument(error);
    return board;
}

} // namespace

std::string EntryState::text() const
{
    char line[240];
    std::snprintf(line, sizeof line,
                  "entry: pc 0x%08x psr 0x%08x wim 0x%08x cwp %d sp 0x%08x fp 0x%08x ccr 0x%08x "
                  "after %llu instructions, %llu cycles",
                  pc, psr, wim, cwp, sp, fp, ccr, static_cast<unsigned long long>(instructions),
                  static_cast<unsigned long long>(cycles));
    return line;
}

Simulator::Simulator(uint32_t ram_size) : Simulator(orva3_with_ram(ram_size)) {}

Simulator::Simulator(const BoardConfig &config) : board_(board_for(config))
{
    for (unsigned n = 0; n < board_->processors(); ++n)
        cpus_.push_back(std::make_unique<SparcCpu>(board_->bus(n), board_->cpu_config(n)));
    running_.assign(cpus_.size(), false);
    was_in_ram_.assign(cpus_.size(), false);
    entries_.assign(cpus_.size(), EntryState());
    // The vectors need their full size by now, because reset_processors() writes running_[n] and
    // was_in_ram_[n] by index.
    reset_processors();
}

// Leaves only processor 0 running; the others wait until step_others() finds their bit in
// take_started(). was_in_ram_ is seeded from the pc after reset, so an image that starts directly
// in RAM does not count as entering it. entries_ is left alone, so an entry noted before a board
// reset survives it.
void Simulator::reset_processors()
{
    for (unsigned n = 0; n < cpus_.size(); ++n) {
        board_->reset_processor(*cpus_[n], n, entry_point_);
        running_[n] = n == 0;
        was_in_ram_[n] = in_ram(cpus_[n]->pc());
    }
}

bool Simulator::load(const std::vector<uint8_t> &image, std::string *error)
{
    if (!load_image(image, *board_, &entry_point_, error))
        return false;
    reset_processors();
    entries_.assign(cpus_.size(), EntryState());
    return true;
}

bool Simulator::load(const std::vector<MemoryRun> &runs, uint32_t entry, std::string *error)
{
    // A run that cannot be placed ends the load with the earlier runs already in memory, but with
    // entry_point_ and the processors unchanged.
    for (const MemoryRun &run : runs) {
        if (!board_->load(run.addr, run.bytes.data(), run.bytes.size())) {
            char text[96];
            std::snprintf(text, sizeof text, "%zu bytes at 0x%08x lie outside PROM and RAM",
                          run.bytes.size(), run.addr);
            *error = text;
            return false;
        }
    }
    entry_point_ = entry;
    reset_processors();
    entries_.assign(cpus_.size(), EntryState());
    return true;
}

bool Simulator::at_spin()
{
    constexpr uint32_t annul = 0x20000000;
    constexpr uint32_t branch_to_itself = 0x10800000; // ba with displacement 0
    uint32_t insn;
    // Masking the annul bit lets 0x10800000 and 0x30800000 both match. An unreadable pc counts as
    // no spin.
    return board_->read(cpus_[0]->pc(), 4, &insn) && (insn & ~annul) == branch_to_itself;
}

// Must be called before the instruction at pc executes, so that the registers are those the code
// in RAM starts with. Only the first entry is kept.
void Simulator::note_entry(unsigned n, bool was_in_ram)
{
    const SparcCpu &cpu = *cpus_[n];
    EntryState &entry = entries_[n];
    if (entry.seen || was_in_ram || !in_ram(cpu.pc()))
        return;
    entry.seen = true;
    entry.pc = cpu.pc();
    entry.psr = cpu.psr();
    entry.wim = cpu.wim();
    entry.cwp = cpu.cwp();
    // r14 is %o6, the stack pointer, and r30 is %i6, the frame pointer, both read through the
    // current window.
    entry.sp = cpu.reg(14);
    entry.fp = cpu.reg(30);
    entry.ccr = board_->cache_control(n);
    entry.instructions = instructions();
    entry.cycles = cycles();
    entry.console_bytes = board_->console().size();
}

// One step of every further processor that runs, and the start of those
// the board started since.
void Simulator::step_others()
{
    if (cpus_.size() == 1)
        return;
    const uint32_t started = board_->take_started();
    for (unsigned n = 1; n < cpus_.size(); ++n) {
        SparcCpu &cpu = *cpus_[n];
        // Bit n stands for processor n. A processor started here also takes its first step in this
        // same pass.
        if (started & (1u << n)) {
            board_->reset_processor(cpu, n, entry_point_);
            running_[n] = true;
            was_in_ram_[n] = in_ram(cpu.pc());
        }
        if (!running_[n])
            continue;
        note_entry(n, was_in_ram_[n]);
        was_in_ram_[n] = in_ram(cpu.pc());
        if (!cpu.step()) {
            running_[n] = false;
            board_->processor_stopped(n);
        }
    }
}

bool Simulator::run_further_until_entered(uint64_t max_steps)
{
    auto all_entered = [this] {
        for (unsigned n = 1; n < cpus_.size(); ++n) {
            // Processors that are not running do not hold the loop up, so with none running the
            // answer is true without a step.
            if (running_[n] && !entries_[n].seen)
                return false;
        }
        return true;
    };
    for (uint64_t step = 0; step < max_steps && !all_entered(); ++step)
        step_others();
    return all_entered();
}

StopReason Simulator::run(uint64_t max_instructions, const std::string &stop_on,
                          const std::function<void(const std::string &)> &on_output)
{
    StopReason reason = run_until_stop(max_instructions, stop_on, on_output);
    // For lost output, run_until_stop() has already stored the pc of the writing instruction;
    // processor 0's pc has moved on since.
    if (reason != StopReason::lost_output)
        stop_pc_ = cpus_[0]->pc();
    return reason;
}

StopReason Simulator::run_until_stop(uint64_t max_instructions, const std::string &stop_on,
                                     const std::function<void(const std::string &)> &on_output)
{
    stop_on_ = stop_on;
    size_t shown = board_->console().size();
    for (uint64_t n = 0; n < max_instructions; ++n) {
        SparcCpu &cpu = *cpus_[0];
        const uint32_t pc = cpu.pc();
        const bool entered = !entries_[0].seen;
        note_entry(0, was_in_ram_[0]);
        was_in_ram_[0] = in_ram(pc);
        // Comparing `seen` before and after note_entry() stops only the pass that recorded the
        // entry, so a following run continues from there.
        if (stop_on_entry_ && entered && entries_[0].seen)
            return StopReason::entry;
        if (stop_on_spin_ && at_spin())
            return StopReason::spin;
        const uint64_t lost = board_->lost_output();
        board_->set_time(cycles());
        const bool stopped = !cpu.step();
        if (stopped)
            board_->processor_stopped(0);
        else
            step_others();
        board_->tick(cycles());
        const bool reset = board_->take_reset();
        // A reset request outranks error mode: a processor that has just stopped is restarted and
        // the run goes on.
        if (stopped && !reset)
            return StopReason::error_mode;
        if (reset) {
            // The counters go into the bases before the reset zeroes them: 500 instructions on a
            // base of 0 become a base of 500.
            instruction_base_ += cpu.instructions();
            cycle_base_ += cpu.cycles();
            ++resets_;
            reset_processors();
        }
        if (stop_on_lost_output_ && board_->lost_output() != lost) {
            stop_pc_ = pc;
            return StopReason::lost_output;
        }
        const std::string &out = board_->console();
        if (out.size() != shown) {
            if (on_output)
                on_output(out.substr(shown));
            // Backs up by the length of stop_on to find text that arrives in pieces: with 12 bytes
            // shown and a text of 5, the search starts at 7.
            size_t from = shown >= stop_on.size() ? shown - stop_on.size() : 0;
            shown = out.size();
            if (!stop_on.empty() && out.find(stop_on, from) != std::string::npos)
                return StopReason::stop_text;
        }
        // Checked after a whole step, so the count can end above the limit when an instruction
        // costs several cycles.
        if (cycles() >= stop_at_cycle_)
            return StopReason::cycle_limit;
    }
    return StopReason::instruction_limit;
}

std::string Simulator::stop_message(StopReason reason) const
{
    std::string count = std::to_string(instructions()) + " instructions";
    switch (reason) {
    case StopReason::stop_text:
        return "stopped: the console printed \"" + stop_on_ + "\" after " + count;
    case StopReason::error_mode:
        return "stopped: " + cpus_[0]->error_text() + " after " + count;
    default:
        break;
    }
    char pc[16];
    std::snprintf(pc, sizeof pc, "0x%08x", cpus_[0]->pc());
    if (reason == StopReason::spin)
        return std::string("stopped: the processor spins at ") + pc + " after " + count;
    if (reason == StopReason::cycle_limit)
        return "stopped: cycle " + std::to_string(cycles()) + " reached at pc " + pc + " after " +
               count;
    if (reason == StopReason::entry)
        return std::string("stopped: the application's entry at ") + pc + " after " + count;
    if (reason == StopReason::lost_output) {
        std::snprintf(pc, sizeof pc, "0x%08x", stop_pc_);
        return std::string("stopped: UART data written with the transmitter off at pc ") + pc +
               " after " + count;
    }
    return "stopped: instruction limit reached after " + count + ", pc " + pc;
}

} // namespace bootsim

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
// outside RAM jumped there: the hand-over from the PROM to the application.
struct EntryState {
    bool seen = false;
    uint32_t pc = 0, psr = 0, wim = 0, sp = 0, fp = 0;
    int cwp = 0;
    // "entry: pc 0x... psr 0x... wim 0x... cwp N sp 0x... fp 0x..."
    std::string text() const;
};

enum class StopReason { stop_text, error_mode, instruction_limit };

class Simulator
{
public:
    explicit Simulator(uint32_t ram_size = OrvaSystem::default_ram_size);

    // Places the image (see load_image) and resets the processor to its
    // entry point.
    bool load(const std::vector<uint8_t> &image, std::string *error);

    // Runs until the console output contains stop_on (never, when it is
    // empty), the processor enters error mode, or max_instructions have
    // been executed.  on_output, when set, receives console bytes as they
    // are sent.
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

    OrvaSystem system_;
    SparcCpu cpu_;
    EntryState entry_;
    std::string stop_on_;
};

} // namespace bootsim

#endif

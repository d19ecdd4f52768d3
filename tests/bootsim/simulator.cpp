/*
 * Steps a simulated processor through a boot image until a stop rule applies, and captures the
 * registers at the hand-over to RAM. A successful load comes first: it resets the processor to the
 * image's entry point and forgets the earlier hand-over. A further run continues from where the
 * processor stands, and stop_message quotes the stop text kept by the last one.
 */
#include "simulator.h"

#include "image_loader.h"

#include <cstdio>

namespace bootsim
{

std::string EntryState::text() const
{
    char line[160];
    std::snprintf(line, sizeof line,
                  "entry: pc 0x%08x psr 0x%08x wim 0x%08x cwp %d sp 0x%08x fp 0x%08x", pc, psr, wim,
                  cwp, sp, fp);
    return line;
}

Simulator::Simulator(uint32_t ram_size) : system_(ram_size), cpu_(system_) {}

bool Simulator::load(const std::vector<uint8_t> &image, std::string *error)
{
    uint32_t entry = 0;
    if (!load_image(image, system_, &entry, error))
        return false;
    cpu_.reset(entry);
    entry_ = EntryState();
    return true;
}

bool Simulator::in_ram(uint32_t addr) const
{
    // The subtraction is unsigned: an address below ram_base wraps to a large value, so one
    // comparison checks both ends.
    return addr - OrvaSystem::ram_base < system_.ram_size();
}

StopReason Simulator::run(uint64_t max_instructions, const std::string &stop_on,
                          const std::function<void(const std::string &)> &on_output)
{
    stop_on_ = stop_on;
    size_t shown = system_.console().size();
    bool was_in_ram = in_ram(cpu_.pc());
    for (uint64_t n = 0; n < max_instructions; ++n) {
        uint32_t pc = cpu_.pc();
        bool now_in_ram = in_ram(pc);
        // Only a crossing into RAM counts, so a run that begins there records nothing at its
        // start. The registers are taken before the instruction executes.
        if (now_in_ram && !was_in_ram && !entry_.seen) {
            entry_.seen = true;
            entry_.pc = pc;
            entry_.psr = cpu_.psr();
            entry_.wim = cpu_.wim();
            entry_.cwp = cpu_.cwp();
            entry_.sp = cpu_.reg(14);
            entry_.fp = cpu_.reg(30);
        }
        was_in_ram = now_in_ram;
        if (!cpu_.step())
            return StopReason::error_mode;
        const std::string &out = system_.console();
        if (out.size() != shown) {
            if (on_output)
                on_output(out.substr(shown));
            // Backs up by the length of the stop text, since its characters may arrive over many
            // steps: with 20 shown and a 5-character text, the search starts at 15.
            size_t from = shown >= stop_on.size() ? shown - stop_on.size() : 0;
            shown = out.size();
            if (!stop_on.empty() && out.find(stop_on, from) != std::string::npos)
                return StopReason::stop_text;
        }
    }
    return StopReason::instruction_limit;
}

std::string Simulator::stop_message(StopReason reason) const
{
    std::string count = std::to_string(cpu_.instructions()) + " instructions";
    switch (reason) {
    case StopReason::stop_text:
        return "stopped: the console printed \"" + stop_on_ + "\" after " + count;
    case StopReason::error_mode:
        return "stopped: " + cpu_.error_text() + " after " + count;
    default:
        break;
    }
    char pc[16];
    std::snprintf(pc, sizeof pc, "0x%08x", cpu_.pc());
    return "stopped: instruction limit reached after " + count + ", pc " + pc;
}

} // namespace bootsim

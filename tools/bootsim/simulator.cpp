// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#include "simulator.h"

#include "image_loader.h"

#include <cstdio>

namespace bootsim
{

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

Simulator::Simulator(uint32_t ram_size) : system_(ram_size), cpu_(system_) {}

Simulator::Simulator(const BoardConfig &config)
    : system_(config), cpu_(system_, CpuConfig{config.register_windows, config.fpu})
{
    cpu_.set_identity(config.processor_version, config.processor_index);
    cpu_.reset(0);
}

bool Simulator::load(const std::vector<uint8_t> &image, std::string *error)
{
    uint32_t entry = 0;
    if (!load_image(image, system_, &entry, error))
        return false;
    cpu_.reset(system_.config().reset_address.value_or(entry));
    entry_ = EntryState();
    return true;
}

bool Simulator::in_ram(uint32_t addr) const
{
    return addr - OrvaSystem::ram_base < system_.ram_size();
}

bool Simulator::at_spin()
{
    constexpr uint32_t annul = 0x20000000;
    constexpr uint32_t branch_to_itself = 0x10800000; // ba with displacement 0
    uint32_t insn;
    return system_.read(cpu_.pc(), 4, &insn) && (insn & ~annul) == branch_to_itself;
}

StopReason Simulator::run(uint64_t max_instructions, const std::string &stop_on,
                          const std::function<void(const std::string &)> &on_output)
{
    StopReason reason = run_until_stop(max_instructions, stop_on, on_output);
    if (reason != StopReason::lost_output)
        stop_pc_ = cpu_.pc();
    return reason;
}

StopReason Simulator::run_until_stop(uint64_t max_instructions, const std::string &stop_on,
                                     const std::function<void(const std::string &)> &on_output)
{
    stop_on_ = stop_on;
    size_t shown = system_.console().size();
    bool was_in_ram = in_ram(cpu_.pc());
    for (uint64_t n = 0; n < max_instructions; ++n) {
        uint32_t pc = cpu_.pc();
        bool now_in_ram = in_ram(pc);
        if (now_in_ram && !was_in_ram && !entry_.seen) {
            entry_.seen = true;
            entry_.pc = pc;
            entry_.psr = cpu_.psr();
            entry_.wim = cpu_.wim();
            entry_.cwp = cpu_.cwp();
            entry_.sp = cpu_.reg(14);
            entry_.fp = cpu_.reg(30);
            entry_.ccr = system_.cache_control();
            entry_.instructions = cpu_.instructions();
            entry_.cycles = cpu_.cycles();
            entry_.console_bytes = system_.console().size();
        }
        was_in_ram = now_in_ram;
        if (stop_on_spin_ && at_spin())
            return StopReason::spin;
        uint64_t lost = system_.lost_output();
        if (!cpu_.step())
            return StopReason::error_mode;
        if (stop_on_lost_output_ && system_.lost_output() != lost) {
            stop_pc_ = pc;
            return StopReason::lost_output;
        }
        const std::string &out = system_.console();
        if (out.size() != shown) {
            if (on_output)
                on_output(out.substr(shown));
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
    if (reason == StopReason::spin)
        return std::string("stopped: the processor spins at ") + pc + " after " + count;
    if (reason == StopReason::lost_output) {
        std::snprintf(pc, sizeof pc, "0x%08x", stop_pc_);
        return std::string("stopped: UART data written with the transmitter off at pc ") + pc +
               " after " + count;
    }
    return "stopped: instruction limit reached after " + count + ", pc " + pc;
}

} // namespace bootsim

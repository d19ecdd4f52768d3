#ifndef BOOTKILN_TESTS_SPARCSIM_H
#define BOOTKILN_TESTS_SPARCSIM_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// A small instruction-level model of a 32-bit SPARC V8 processor with 8
// register windows, no FPU and a plain bus: PROM from address 0, RAM at
// 0x40000000, a console UART, a plug-and-play area describing that UART,
// and registers that only record what is written to them. Enough to run a
// boot image from reset through the loader into an application.
class SparcSim
{
public:
    struct Bus {
        uint32_t ram_bytes = 2 * 1024 * 1024;
        uint32_t uart = 0x80000100;  // console UART
        bool plug_and_play = true;   // describe the UART in the configuration area
        uint32_t reset = 0;          // where the processor starts
        uint32_t timer = 0x80000600; // as the plug-and-play records give them
        uint32_t irqmp = 0x80000500;
        uint32_t psr_version = 0xf3; // implementation and version fields of the PSR
        uint32_t cpu_index = 0;      // what %asr17 bits 31-28 report
        uint32_t processors = 1;     // what the interrupt controller reports
    };

    explicit SparcSim(const Bus &bus);

    // Copies bytes to PROM (below the RAM) or RAM.
    void load(uint32_t addr, const std::vector<uint8_t> &bytes);

    // Runs from reset until the processor spins on a branch to itself, stops
    // in error mode or `limit` instructions have run. Returns why it stopped.
    std::string run(uint64_t limit);

    const std::string &console() const { return console_; }
    // Every word written outside PROM and RAM, by address (last value).
    const std::map<uint32_t, uint32_t> &registers() const { return io_; }
    uint32_t pc() const { return pc_; }
    // The stack pointer (%o6) of the current window.
    uint32_t sp();
    uint64_t traps(uint32_t tt) const;
    uint32_t read_word(uint32_t addr);

private:
    static constexpr unsigned windows = 8;

    uint32_t &reg(unsigned r);
    uint32_t load32(uint32_t addr, bool *fault);
    void store32(uint32_t addr, uint32_t value, bool *fault);
    uint32_t load(uint32_t addr, unsigned size, bool *fault);
    void store(uint32_t addr, unsigned size, uint32_t value, bool *fault);
    uint8_t *bytes_at(uint32_t addr, unsigned size);
    bool trap(uint32_t tt);
    bool step();
    void set_icc(uint32_t result, bool v, bool c);
    bool condition(unsigned cond) const;

    Bus bus_;
    std::vector<uint8_t> prom_;
    std::vector<uint8_t> ram_;
    std::map<uint32_t, uint32_t> io_;
    std::map<uint32_t, uint64_t> trap_counts_;
    std::string console_;
    std::string stop_;
    uint32_t g_[8] = {};
    uint32_t w_[windows * 16] = {};
    uint32_t pc_ = 0, npc_ = 4;
    uint32_t psr_ = 0, wim_ = 0, tbr_ = 0, y_ = 0;
    uint32_t uart_control_ = 0;
};

#endif

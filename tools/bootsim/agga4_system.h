// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
// An AGGA4 system as the boot code sees it: PROM at 0, RAM at 0x40000000,
// and the console UART that fetches the bytes it sends from memory.
//
// The UART's first three register words (at the board's uart_base): word 0
// takes the address of the first byte to send, a write of word 1 the
// address of the last and starts the transfer; word 2 reads the address of
// the next byte the UART will fetch, so that it passes the last byte's
// address once all are fetched.  The model fetches the bytes at once and
// hands them to the console line (at the terminal's rate: the rate
// register is not modelled, see README.md), so the transfer is over when
// word 1 has been written.
//
// The PROM answers with the board's fixed timing (prom_wait_states per
// access of prom_width bits); RAM and the UART cost nothing extra.  There
// are no caches.  Every other address fails.
#ifndef BOOTSIM_AGGA4_SYSTEM_H
#define BOOTSIM_AGGA4_SYSTEM_H

#include "board.h"

#include <cstdint>
#include <vector>

namespace bootsim
{

class Agga4System : public Board
{
public:
    static constexpr uint32_t prom_base = 0x00000000;
    static constexpr uint32_t ram_base = 0x40000000;
    // UART register words: first byte, last byte (starts), next to fetch.
    static constexpr uint32_t uart_first = 0x0, uart_last = 0x4, uart_next = 0x8;
    // The longest transfer one write starts.
    static constexpr uint32_t max_transfer = 0x10000;

    explicit Agga4System(const BoardConfig &config);

    bool load(uint32_t addr, const uint8_t *data, size_t size) override;
    bool in_ram(uint32_t addr) const override { return addr - ram_base < ram_size(); }
    uint32_t ram_start() const override { return ram_base; }
    uint32_t ram_size() const override { return static_cast<uint32_t>(ram_.size()); }

    bool read(uint32_t addr, int size, uint32_t *value) override;
    bool write(uint32_t addr, int size, uint32_t value) override;
    unsigned access_cycles(Access kind, uint32_t addr, int size) override;

private:
    uint8_t *memory(uint32_t addr, int size);
    void transfer();

    std::vector<uint8_t> prom_;
    std::vector<uint8_t> ram_;
    uint32_t first_ = 0, last_ = 0, next_ = 0;
};

} // namespace bootsim

#endif

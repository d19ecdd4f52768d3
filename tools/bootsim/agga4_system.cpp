// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#include "agga4_system.h"

#include <algorithm>
#include <cstring>

namespace bootsim
{

namespace
{

// Unsigned subtraction lets one comparison cover both ends: an addr below base wraps to a huge
// offset and fails. Only the first byte's address is tested, so memory() checks separately that
// the whole access fits.
bool in(uint32_t addr, uint32_t base, uint32_t size)
{
    return addr - base < size;
}

} // namespace

Agga4System::Agga4System(const BoardConfig &config)
    : Board(config), ram_(config.ram_size, config.ram_fill)
{
}

bool Agga4System::load(uint32_t addr, const uint8_t *data, size_t size)
{
    // The second ram_base is load_memory()'s prom_end: the PROM may grow up to the address where
    // RAM begins.
    return load_memory(prom_, ram_, ram_base, ram_base, addr, data, size);
}

uint8_t *Agga4System::memory(uint32_t addr, int size)
{
    // With the PROM based at 0, addr doubles as the index into prom_. An access that starts inside
    // but runs past the end gets null, as does any access to an empty PROM.
    if (in(addr, prom_base, uint32_t(prom_.size())) && addr + size <= prom_.size())
        return prom_.data() + addr;
    if (in(addr, ram_base, ram_size()) && addr - ram_base + size <= ram_size())
        return ram_.data() + (addr - ram_base);
    return nullptr;
}

bool Agga4System::read(uint32_t addr, int size, uint32_t *value)
{
    if (const uint8_t *p = memory(addr, size)) {
        *value = get_be(p, size);
        return true;
    }
    const uint32_t uart = addr - config_.uart_base;
    // An address below uart_base wraps to a large offset and fails the range test, so only offsets
    // 0, 4 and 8 pass, and only as whole words.
    if (size == 4 && uart <= uart_next && uart % 4 == 0) {
        *value = uart == uart_first ? first_ : uart == uart_last ? last_ : next_;
        return true;
    }
    return note_stray(addr, Access::read);
}

bool Agga4System::write(uint32_t addr, int size, uint32_t value)
{
    if (in(addr, ram_base, ram_size())) {
        uint8_t *p = memory(addr, size);
        if (!p)
            return note_stray(addr, Access::write);
        put_be(p, size, value);
        return true;
    }
    const uint32_t uart = addr - config_.uart_base;
    if (size != 4 || (uart != uart_first && uart != uart_last))
        return note_stray(addr, Access::write); // the PROM is write-protected
    // Recorded only once the write is accepted, so a refused one leaves no trace in
    // register_writes().
    record_write(addr, value);
    if (uart == uart_first) {
        first_ = value;
    } else {
        // transfer() takes its end from last_, so the store has to come first.
        last_ = value;
        transfer();
    }
    return true;
}

// Bytes that cannot be fetched end the transfer where they begin; a stray
// fetch is noted like one of the processor's.
void Agga4System::transfer()
{
    next_ = first_;
    // last_ is inclusive: equal addresses send one byte, and a difference of 0xFFFF sends the
    // longest run, 0x10000 bytes. A refused range sends nothing and leaves next_ at first_.
    if (last_ < first_ || last_ - first_ >= max_transfer)
        return;
    for (uint32_t at = first_;; ++at) {
        const uint8_t *byte = memory(at, 1);
        if (!byte) {
            note_stray(at, Access::read);
            return;
        }
        // A bit time of 0 makes the line use the terminal's own rate.
        line().send(*byte, now(), 0);
        // Advanced only after the byte is sent, so when a fetch fails next_ still holds the
        // address of the byte that could not be read.
        next_ = at + 1;
        if (at == last_)
            return;
    }
}

unsigned Agga4System::access_cycles(Access kind, uint32_t addr, int size)
{
    if (kind == Access::write || !in(addr, prom_base, uint32_t(prom_.size())))
        return 0;
    const int width = config_.prom_width >= 32 ? 32 : config_.prom_width >= 16 ? 16 : 8;
    // A word from an 8-bit PROM takes 32 / 8 = 4 accesses; with 2 wait states that is 4 * 3 - 1 =
    // 11 extra cycles, the 1 being the cycle the instruction already counts for. A byte from a
    // 32-bit PROM divides to 0, which max() raises to one access.
    const unsigned accesses = static_cast<unsigned>(std::max(1, size * 8 / width));
    return accesses * (1 + static_cast<unsigned>(config_.prom_wait_states)) - 1;
}

} // namespace bootsim

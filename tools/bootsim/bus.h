// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
// The processor's view of the bus: sized, big-endian accesses that either
// complete or fail.  A failed access becomes an access exception trap.
#ifndef BOOTSIM_BUS_H
#define BOOTSIM_BUS_H

#include <cstdint>

namespace bootsim
{

// The kinds of access a processor makes, as far as their timing goes.
enum class Access { fetch, read, write };

class Bus
{
public:
    virtual ~Bus() = default;
    // size is 1, 2 or 4 and addr is aligned to it.  Returns false when
    // nothing answers at addr (or the device refuses the access); *value
    // is then left alone.
    virtual bool read(uint32_t addr, int size, uint32_t *value) = 0;
    // Same contract; a refused write changes nothing.
    virtual bool write(uint32_t addr, int size, uint32_t value) = 0;
    // Alternate-space accesses other than the plain memory spaces.
    virtual bool read_alt(int asi, uint32_t addr, uint32_t *value)
    {
        (void)asi, (void)addr, (void)value;
        return false;
    }
    virtual bool write_alt(int asi, uint32_t addr, uint32_t value)
    {
        (void)asi, (void)addr, (void)value;
        return false;
    }
    // The cycles a completed access of the processor took beyond the one
    // cycle its instruction counts for: memory wait states and extra bus
    // cycles.  Called once per fetch and per data access, in program order,
    // so a bus with caches updates them here.
    virtual unsigned access_cycles(Access kind, uint32_t addr, int size)
    {
        (void)kind, (void)addr, (void)size;
        return 0;
    }
};

} // namespace bootsim

#endif

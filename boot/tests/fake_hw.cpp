// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#include "fake_hw.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>

#include "bootimage.h"
#include "handover.h"
#include "kilnhw.h"

namespace kiln_fake
{

namespace
{

// One byte past the highest 32-bit address, so a target address can never fall outside the
// mapping; the value needs a 64-bit type.
constexpr uint64_t memory_size = uint64_t(1) << 32;
constexpr uint32_t ready_bit = 0x4;
// Every other status bit set, so that only a test of bit 2 waits correctly.
constexpr uint32_t busy_status = 0xFFFFFFFFu & ~ready_bit;
// Bit 1 is set beside the ready bit, so code that compares the whole word with 0x4 would wait
// forever.
constexpr uint32_t ready_status = 0x00000006u;

// Size in bytes. The MEC block is 0x100 bytes, the 64 words of ERC32_MEC; the other two kinds take
// four words.
uint32_t block_size(UartKind kind)
{
    return kind == UartKind::mec ? 0x100 : 0x10;
}

} // namespace

// With busy_polls 2 the list is two busy reads, one ready read and the data write, four events,
// matching what ld and st record.
std::vector<RegEvent> polled_byte(uint32_t status, uint32_t data, unsigned char c, int busy_polls)
{
    std::vector<RegEvent> ev;
    for (int i = 0; i < busy_polls; i++)
        ev.push_back({'r', status, busy_status});
    ev.push_back({'r', status, ready_status});
    ev.push_back({'w', data, c});
    return ev;
}

Hw &Hw::get()
{
    static Hw hw;
    return hw;
}

// Mapping anew gives zeroed pages without touching 4 GiB. Pointers taken from mem() before the
// call are dead afterwards, which is why the UART is detached as well.
void Hw::reset()
{
    if (memory_)
        munmap(memory_, memory_size);
    void *m = mmap(nullptr, memory_size, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (m == MAP_FAILED) {
        std::perror("fake target memory");
        std::abort();
    }
    memory_ = static_cast<unsigned char *>(m);
    kiln_host_memory = memory_;
    uart_ = nullptr;
    // attach_uart copies this count, so a test that wants another one must set it after reset and
    // before attaching.
    busy_polls = 2;
    busy_left_ = 0;
    ready_seen_ = false;
    fetch_ = nullptr;
    start_written_ = false;
    output.clear();
    events.clear();
    faults.clear();
    other_reads.clear();
    other_writes.clear();
}

unsigned char *Hw::mem(uint32_t addr)
{
    return memory_ + addr;
}

// memcpy lets the address be unaligned.
uint32_t Hw::load(uint32_t addr)
{
    uint32_t v;
    std::memcpy(&v, mem(addr), 4);
    return v;
}

void Hw::store(uint32_t addr, uint32_t value)
{
    std::memcpy(mem(addr), &value, 4);
}

// The inverse of mem(): meaningful only for a pointer into the current mapping.
uint32_t Hw::target_addr(const volatile void *p) const
{
    return uint32_t(reinterpret_cast<uintptr_t>(p) - reinterpret_cast<uintptr_t>(memory_));
}

// Replaces the attached UART but keeps output, events and faults, so one test can move the console
// and still see a single record.
void Hw::attach_uart(UartKind kind, volatile void *base)
{
    kind_ = kind;
    uart_ = static_cast<const volatile unsigned char *>(base);
    busy_left_ = busy_polls;
    ready_seen_ = false;
    fetch_ = nullptr;
    start_written_ = false;
}

bool Hw::in_uart(const volatile void *p, uint32_t *offset) const
{
    // Compared as integers, because the register may belong to ERC32_MEC while the UART lies in
    // the mapping, or the reverse. The offset is set only when the answer is true.
    auto a = reinterpret_cast<uintptr_t>(p);
    auto b = reinterpret_cast<uintptr_t>(uart_);
    if (!uart_ || a < b || a >= b + block_size(kind_))
        return false;
    *offset = uint32_t(a - b);
    return true;
}

uint32_t Hw::ld(const volatile uint32_t *reg)
{
    uint32_t off;
    if (!in_uart(reg, &off)) {
        other_reads.push_back(target_addr(reg));
        return *reg;
    }
    uint32_t v = 0;
    switch (kind_) {
    case UartKind::mec:
    case UartKind::orva: {
        uint32_t status = kind_ == UartKind::mec ? 0xE8 : 4;
        // A read of a wrong offset returns 0 and is still logged as an event, besides the fault.
        if (off != status) {
            faults.push_back("read of offset " + std::to_string(off));
        } else if (busy_left_ > 0) {
            busy_left_--;
            v = busy_status;
        } else {
            v = ready_status;
            ready_seen_ = true;
        }
        break;
    }
    case UartKind::agga4: {
        if (off != 8 || !fetch_) {
            faults.push_back("read of offset " + std::to_string(off) + " with no fetch under way");
            break;
        }
        // Cut to 32 bits just as kiln_addr32 cuts it, so that the driver's comparison works with
        // host pointers.
        uint32_t addr = uint32_t(reinterpret_cast<uintptr_t>(fetch_));
        if (busy_left_ > 0) {
            busy_left_--;
            v = addr; // equal is not past it yet
        } else {
            // Past the buffer: the byte counts as taken. Clearing fetch_ turns a further read of
            // word 2 into a fault until the next fetch starts.
            v = addr + 4;
            fetch_ = nullptr;
            busy_left_ = busy_polls;
        }
        break;
    }
    }
    events.push_back({'r', off, v});
    return v;
}

void Hw::st(volatile uint32_t *reg, uint32_t value)
{
    uint32_t off;
    if (!in_uart(reg, &off)) {
        other_writes.emplace_back(target_addr(reg), value);
        *reg = value;
        return;
    }
    events.push_back({'w', off, value});
    uint32_t data = kind_ == UartKind::mec ? 0xE0 : 0;
    // The AGGA4 takes buffer addresses through st_addr, so a plain value written to it is a fault.
    if (kind_ == UartKind::agga4 || off != data) {
        faults.push_back("write to offset " + std::to_string(off));
        return;
    }
    if (!ready_seen_)
        faults.push_back("byte written before the ready test passed");
    // One ready answer covers one byte; the next byte needs a poll of its own.
    ready_seen_ = false;
    if (value > 0xFF)
        faults.push_back("byte not zero-extended");
    // The byte is recorded even after a fault above, so output shows what was sent while faults
    // shows how.
    output.push_back(char(value & 0xFF));
    busy_left_ = busy_polls;
}

// Models the AGGA4 order: word 0, then word 1, which starts the fetch, then reads of word 2
// through ld.
void Hw::st_addr(volatile uint32_t *reg, const volatile void *p)
{
    uint32_t off;
    if (!in_uart(reg, &off) || kind_ != UartKind::agga4) {
        faults.push_back("address written outside an AGGA4 UART");
        return;
    }
    auto addr = reinterpret_cast<uintptr_t>(p);
    events.push_back({'w', off, uint32_t(addr)});
    if (addr & 3)
        faults.push_back("buffer not word-aligned");
    if (off == 0) {
        if (fetch_)
            faults.push_back("next byte started before word 2 passed the buffer");
        start_written_ = true;
        return;
    }
    if (off != 4 || !start_written_) {
        faults.push_back("fetch protocol out of order at offset " + std::to_string(off));
        return;
    }
    start_written_ = false;
    fetch_ = static_cast<const volatile unsigned char *>(p);
    // The byte is taken when word 1 is written, so the driver must have filled its buffer before
    // that.
    output.push_back(char(*fetch_));
}

Image &Image::get()
{
    static Image image;
    return image;
}

void Image::reset()
{
    *this = Image();
    decode = [](uint32_t, uint32_t) { return 0x7fff; };
    // An all-zero table ends at once in both loaders. These globals lie outside the Image object,
    // so assigning a new Image does not clear them.
    std::memset(sections, 0, sizeof(sectype) * 16);
    bmsg = 0;
    configmsg[0] = 0;
    filename[0] = 0;
    _entry = 0;
    freq = 0;
    _mp = 0;
    _iserc32 = 0;
    _agga4 = 0;
    _uaddr = 0;
}

// The hand-over never returns, so the fake one jumps back here: setjmp gives 0 on the way in and 1
// after the jump.
uint32_t run_loader(int (*loader_main)())
{
    Image &image = Image::get();
    std::jmp_buf back;
    image.handover_jump = &back;
    image.handed_over = false;
    if (setjmp(back) == 0) {
        loader_main();
        std::fprintf(stderr, "loader returned from main\n");
        std::abort();
    }
    // The jump buffer dies with this frame; with the pointer cleared, a later hand-over aborts
    // instead of jumping into it.
    image.handover_jump = nullptr;
    return image.handover_prog;
}

// The index must stay below 15, so that a zero entry is left to end the table.
void set_section(int index, uint32_t paddr, uint32_t raddr, uint32_t len, uint32_t comp,
                 const char *name)
{
    sectype &s = sections[index];
    s.paddr = paddr;
    s.raddr = raddr;
    s.len = len;
    s.comp = comp;
    std::memset(s.name, 0, sizeof s.name);
    std::strncpy(reinterpret_cast<char *>(s.name), name, sizeof s.name);
}

} // namespace kiln_fake

using kiln_fake::Hw;
using kiln_fake::Image;

extern "C" {

unsigned char *kiln_host_memory;

uint32_t kiln_host_ld(const volatile uint32_t *reg)
{
    return Hw::get().ld(reg);
}
void kiln_host_st(volatile uint32_t *reg, uint32_t value)
{
    Hw::get().st(reg, value);
}
void kiln_host_st_addr(volatile uint32_t *reg, const volatile void *p)
{
    Hw::get().st_addr(reg, p);
}

sectype sections[16];
int32_t bmsg;
unsigned char configmsg[256];
unsigned char filename[64];
int32_t _entry;
int32_t freq;
int32_t _mp;
int32_t _iserc32;
volatile uint32_t ERC32_MEC[64];
int32_t _agga4;
uint32_t _uaddr;

uint32_t _prom_getpsr(void)
{
    Image::get().getpsr_calls++;
    return Image::get().psr;
}

// Keeps the output length at the call, so a test can tell which text was printed before it.
int _prom_mp(void)
{
    Image &image = Image::get();
    image.prom_mp_calls++;
    image.output_at_prom_mp = Hw::get().output.size();
    return 0x55;
}

// Hands target addresses to the test's decode function, which can then use Hw::load and Hw::store
// on them.
int Decode(const unsigned char *source, unsigned char *destination)
{
    Hw &hw = Hw::get();
    Image &image = Image::get();
    image.decode_calls.push_back(hw.target_addr(source));
    return image.decode(hw.target_addr(source), hw.target_addr(destination));
}

void kiln_handover(uint32_t prog)
{
    Image &image = Image::get();
    // Recorded before the jump, since nothing after longjmp runs.
    image.handed_over = true;
    image.handover_prog = prog;
    if (!image.handover_jump) {
        std::fprintf(stderr, "hand-over outside run_loader\n");
        std::abort();
    }
    std::longjmp(*image.handover_jump, 1);
}

} // extern "C"

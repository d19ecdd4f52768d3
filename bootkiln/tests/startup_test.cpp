// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
// The image's device set-up (target/startup.c) on the host, against the
// fake bus: which registers it writes, in which order, for each kind of
// plan.

#include "bootimage.h"
#include "busprobe.h"
#include "fake_hw.h"
#include "kilnplan.h"
#include "startup.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

// Started processors, as the host build of startup.c names _prom_mp.
extern "C" int kiln_start_processors(void);

namespace
{

// The plug-and-play records the fake scan "finds": device to base.
std::map<uint32_t, uint32_t> found;
int init_calls = 0;
std::vector<uint32_t> scanned_areas;

} // namespace

extern "C" {
// The test supplies these symbols itself, so the set-up code meets a scan whose results are the
// contents of found.
amba_confarea_type amba_conf;
int32_t amba_is_init;
void amba_init(void)
{
    // Counting the calls lets a test tell the default scan from a direct amba_scan of another
    // area.
    ++init_calls;
    amba_is_init = 1;
}
void amba_scan(amba_confarea_type *, uint32_t ioarea)
{
    // Leaves amba_is_init alone, so a test that later sees it as 1 knows that the set-up code set
    // it.
    scanned_areas.push_back(ioarea);
}
uint32_t amba_find_apbslv_addr(uint32_t vendor, uint32_t device, uint32_t *)
{
    // Answers 0, meaning not found, for another vendor, a device without a record, or a look-up
    // made before amba_is_init is set. A look-up that came ahead of the scan would therefore show
    // as missing writes.
    auto it = found.find(device);
    return vendor == 1 && amba_is_init && it != found.end() ? it->second : 0;
}
kiln_plan _prom_plan;
kiln_range _prom_zero_fills[4];
}

namespace
{

using Writes = std::vector<std::pair<uint32_t, uint32_t>>;

constexpr uint32_t dev_uart = 0x00c, dev_irqmp = 0x00d, dev_memc = 0x00f, dev_gpt = 0x011,
                   dev_ddr = 0x01a, dev_ddr2 = 0x01b, dev_spim = 0x01c;

// A 50 MHz, 19200 baud ORVA3 plan with the default addresses.
kiln_plan orva3()
{
    // Fields not named below are zero, so there are no further consoles, zero fills or processors
    // unless a test adds them. The register words differ from each other, which makes a word in
    // the wrong register visible.
    kiln_plan p{};
    p.flags = KILN_PLAN_INIT | KILN_PLAN_PNP | KILN_PLAN_MEMC;
    p.target = KILN_TARGET_ORVA3;
    p.memc = 0x80000000;
    p.memcfg[0] = 0x111;
    p.memcfg[1] = 0x222;
    p.memcfg[2] = 0x333;
    p.pnp_ioarea = AMBA_IOAREA;
    p.uart = 0x80000100;
    p.uart_scaler = 325;
    p.gpt = 0x80000300;
    p.irqmp = 0x80000200;
    // The scaler divides by its value plus one: 50 MHz / (49 + 1) gives a 1 MHz timer tick.
    p.timer_scaler = 49;
    p.dsu_base = 0x90000000;
    p.dsu_uart = 0x80000700;
    p.ddr_cfg1 = 0xd1;
    p.ddr2_cfg1 = 0xd21;
    p.ddr2_cfg3 = 0xd23;
    return p;
}

class StartupTest : public testing::Test
{
protected:
    // The fake bus and these globals outlive a single test. The table-driven tests also call this
    // at the start of each case, so nothing carries over between cases.
    void SetUp() override
    {
        kiln_fake::Hw::get().reset();
        found.clear();
        init_calls = 0;
        scanned_areas.clear();
        amba_is_init = 0;
        _uaddr = 0x80000100;
    }
    const Writes &writes() { return kiln_fake::Hw::get().other_writes; }
};

TEST_F(StartupTest, DevicesFollowThePlan)
{
    struct Case {
        const char *name;
        kiln_plan plan;
        std::map<uint32_t, uint32_t> found;
        Writes writes;
        uint32_t uaddr;
    };
    // The plans below are copies of one another, so a change to one reaches those copied from it
    // later. For example, orva2 has to drop the two further UARTs it takes from fixed, while agga4
    // keeps them and is still expected to write nothing.
    kiln_plan fixed = orva3();
    fixed.flags &= ~KILN_PLAN_PNP;
    fixed.mp_uart_count = 2;
    fixed.mp_uarts[0] = 0x80000800;
    fixed.mp_uarts[1] = 0x80000900;
    kiln_plan orva2 = fixed;
    orva2.target = KILN_TARGET_ORVA2;
    orva2.mp_uart_count = 0;
    kiln_plan devices = orva3();
    devices.flags |= KILN_PLAN_DDR | KILN_PLAN_SPIMEAS | KILN_PLAN_DSU | KILN_PLAN_DSU_UART;
    devices.dsu_control = 0xcf;
    devices.dsu_uart_scaler = 162;
    // KILN_PLAN_PNP stays set here, which shows that the flag has no effect without
    // KILN_PLAN_INIT.
    kiln_plan quiet = devices;
    quiet.flags &= ~KILN_PLAN_INIT;
    kiln_plan agga4 = fixed;
    agga4.target = KILN_TARGET_AGGA4;
    // Writes are compared in order as well as by value. Addresses are a base plus a register
    // offset: with the interrupt controller found at 0x80000500, the expected writes go to
    // 0x80000540 and 0x8000050c. FixedAddresses has a timer record at 0x80000600 that must be
    // ignored, and Orva2 expects 0x80000060 although its plan names 0x80000300.
    const Case cases[] = {
        // Found elsewhere: timer, interrupt controller and memory controller
        // at their records' addresses; the console keeps the plan's.
        {"Scanned",
         orva3(),
         {{dev_gpt, 0x80000600}, {dev_irqmp, 0x80000500}, {dev_memc, 0x80000f00}},
         {{0x80000600, 49},
          {0x80000604, 49},
          {0x80000540, 0},
          {0x8000050c, 0xfffe},
          {0x80000f00, 0x111},
          {0x80000f04, 0x222},
          {0x80000f08, 0x333},
          {0x8000010c, 325},
          {0x80000108, 3}},
         0x80000100},
        // The memory controller where reset.S already set it, a console of
        // the records, nothing else found.
        {"ScannedConsole",
         orva3(),
         {{dev_memc, 0x80000000}, {dev_uart, 0x80000a00}},
         {{0x80000a0c, 325}, {0x80000a08, 3}},
         0x80000a00},
        {"FixedAddresses",
         fixed,
         {{dev_gpt, 0x80000600}},
         {{0x80000300, 49},
          {0x80000304, 49},
          {0x80000240, 0},
          {0x8000020c, 0xfffe},
          {0x8000010c, 325},
          {0x80000108, 3},
          {0x8000080c, 325},
          {0x80000808, 3},
          {0x8000090c, 325},
          {0x80000908, 3}},
         0x80000100},
        {"Orva2",
         orva2,
         {},
         {{0x80000060, 49},
          {0x80000064, 49},
          {0x80000090, 0},
          {0x8000009c, 0xfffe},
          {0x8000010c, 325},
          {0x80000108, 3}},
         0x80000100},
        {"Agga4SetsNothing", agga4, {}, {}, 0x80000100},
        // Debug unit first; DDR2's timing word before its first word.
        {"DebugUnitSpiAndDdr",
         devices,
         {{dev_spim, 0x80000400}, {dev_ddr, 0x80000a00}, {dev_ddr2, 0x80000b00}},
         {{0x90000000, 0xcf},
          {0x8000070c, 162},
          {0x80000708, 3},
          {0x80000404, 0x5},
          {0x80000a00, 0xd1},
          {0x80000b08, 0xd23},
          {0x80000b00, 0xd21},
          {0x8000010c, 325},
          {0x80000108, 3}},
         0x80000100},
        // Without initialisation only the debug unit is set up, and no scan runs.
        {"NoInit",
         quiet,
         {{dev_spim, 0x80000400}},
         {{0x90000000, 0xcf}, {0x8000070c, 162}, {0x80000708, 3}},
         0x80000100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // Has to follow SetUp, which empties the records.
        found = c.found;
        kiln_fake::Hw::get().store(0x80000404, 0x1); // SPI control: other bits kept
        // Drops whatever the seeding store recorded, so that only kiln_setup's writes are
        // compared. The seeded 0x1 becomes 0x5 in the SPI case because one bit is added to the
        // word read back.
        kiln_fake::Hw::get().other_writes.clear();
        kiln_setup(&c.plan, _prom_zero_fills);
        EXPECT_EQ(writes(), c.writes);
        EXPECT_EQ(_uaddr, c.uaddr);
        EXPECT_EQ(init_calls, (c.plan.flags & KILN_PLAN_INIT) && (c.plan.flags & KILN_PLAN_PNP));
    }
}

TEST_F(StartupTest, OtherPlugAndPlayAreaIsScannedDirectly)
{
    kiln_plan p = orva3();
    // Comes to 0xffe00000, one megabyte below 0xfff00000, so amba_init with its default area does
    // not serve.
    p.pnp_ioarea = 0xfff00000 - 0x100000;
    kiln_setup(&p, _prom_zero_fills);
    EXPECT_EQ(init_calls, 0);
    EXPECT_EQ(scanned_areas, std::vector<uint32_t>{0xffe00000});
    EXPECT_EQ(amba_is_init, 1);
}

TEST_F(StartupTest, Erc32MecKeepsTheOtherFields)
{
    kiln_plan p{};
    p.flags = KILN_PLAN_INIT | KILN_PLAN_MEC;
    p.target = KILN_TARGET_ERC32;
    p.mec_uart_scaler = 162u << 24;
    // Differs from the address SetUp puts in _uaddr, so the check below can pass only if the
    // plan's value was copied.
    p.uart = 0x80000a00;
    ERC32_MEC[0] = 0x5555e5e5;
    kiln_setup(&p, _prom_zero_fills);
    // Only the top byte changes: 162 is 0xa2, and the low 24 bits 0x55e5e5 stay.
    EXPECT_EQ(ERC32_MEC[0], 0xa255e5e5u);
    EXPECT_EQ(_uaddr, 0x80000a00u) << "the plan's, as the loader reads it";
    EXPECT_EQ(writes().size(), 1u) << "the MEC's control word only, no ORVA console";
}

TEST_F(StartupTest, ZeroFillsAreCleared)
{
    kiln_fake::Hw &hw = kiln_fake::Hw::get();
    // The pattern reaches 16 bytes beyond the fills on both sides, so clearing too much is
    // noticed.
    for (uint32_t a = 0x40000ff0; a < 0x40003010; a += 4)
        hw.store(a, 0xa5a5a5a5);
    // The first range is six bytes long and ends inside a word, so clearing by whole words alone
    // would fail; the second is a full 4096 bytes.
    const kiln_range fills[] = {{0x40001000, 0x40001006}, {0x40002000, 0x40003000}};
    kiln_plan p = orva3();
    // Zero fills are expected even when no device set-up is asked for.
    p.flags = 0;
    p.zero_fill_count = 2;
    kiln_setup(&p, fills);
    EXPECT_EQ(hw.load(0x40000ffc), 0xa5a5a5a5u);
    EXPECT_EQ(hw.load(0x40001000), 0u);
    EXPECT_EQ(*hw.mem(0x40001005), 0u);
    EXPECT_EQ(*hw.mem(0x40001006), 0xa5u) << "the end is not cleared";
    EXPECT_EQ(hw.load(0x40002ffc), 0u);
    EXPECT_EQ(hw.load(0x40003000), 0xa5a5a5a5u);
}

TEST_F(StartupTest, FurtherProcessorsAreStarted)
{
    struct Case {
        uint32_t flags, count, status, started;
    };
    // The started mask has one bit for each processor except number 0, which is already running: a
    // count of 4 gives bits 1 to 3, or 0xe. With a count of 0 the number comes from the top four
    // bits of the status word, which hold the count less one, so 0x2 means three processors and
    // the mask 0x6.
    const Case cases[] = {
        {KILN_PLAN_MP, 4, 0, 0xe},
        {KILN_PLAN_MP, 16, 0, 0xfffe},
        {KILN_PLAN_MP, 0, 0x20000000, 0x6}, // the controller reports three
        {0, 4, 0, 0},                       // not a multiprocessor image
    };
    for (const Case &c : cases) {
        SetUp();
        found = {{dev_irqmp, 0x80000500}};
        // kiln_startup and kiln_start_processors take no arguments, so the plan has to be placed
        // in the global they use.
        kiln_plan &p = _prom_plan;
        p = orva3();
        p.flags |= c.flags;
        p.mp_count = c.count;
        kiln_fake::Hw::get().store(0x80000510, c.status);
        kiln_startup();
        // Removes the seeding store and the device writes of the start-up, leaving only what
        // starting the processors adds.
        kiln_fake::Hw::get().other_writes.clear();
        kiln_start_processors();
        const Writes expected =
            c.flags ? Writes{{0x80000510, c.started}} : Writes{};
        EXPECT_EQ(writes(), expected) << c.count;
    }
}

} // namespace

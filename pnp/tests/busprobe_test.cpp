// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
// busprobe over a synthetic plug-and-play area in the fake target memory.
// Each test loads its own copy of the module, as a boot would start it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <dlfcn.h>
#include <map>
#include <regex>

#include "busprobe.h"
#include "fake_hw.h"

using kiln_fake::Hw;

namespace
{

// Packs an identification word: vendor from bit 24, device from bit 12, interrupt at the bottom,
// so id(0x01, 0x00C, 3) gives 0x0100C003. Nothing is masked: a device above 0xFFF would run into
// the vendor field.
uint32_t id(uint32_t vendor, uint32_t device, uint32_t irq = 0)
{
    return vendor << 24 | device << 12 | irq;
}

// An address register: address field and mask field.
uint32_t bar(uint32_t addr, uint32_t mask)
{
    // bar(0x800, 0xFFF) gives 0x8000FFF0. Bridges and APB devices share this layout, but the
    // address field counts units of 1 MB in a bridge and of 256 bytes in a device.
    return addr << 20 | mask << 4;
}

constexpr uint32_t kilnworks = 0x01;
constexpr uint32_t apb_bridge = 0x006;
constexpr uint32_t ahb_bridge = 0x020;
constexpr uint32_t apbuart = 0x00C;
constexpr uint32_t gptimer = 0x011;

// Reaches the module only through the pointers resolved in SetUp. dlopen hands back the same copy
// while a handle is still open, so fresh tables and a fresh amba_is_init depend on TearDown
// closing the handle.
class Busprobe : public ::testing::Test
{
protected:
    void SetUp() override
    {
        hw.reset();
        module = dlopen(BUSPROBE_MODULE, RTLD_NOW | RTLD_LOCAL);
        // A fatal failure here ends SetUp and skips the test body, but TearDown still runs, hence
        // its null check.
        ASSERT_NE(module, nullptr) << dlerror();
        conf = sym<amba_confarea_type>("amba_conf");
        conf2 = sym<amba_confarea_type>("amba_conf2");
        is_init = sym<int32_t>("amba_is_init");
        init = sym<void()>("amba_init");
        scan = sym<void(amba_confarea_type *, uint32_t)>("amba_scan");
        find = sym<uint32_t(uint32_t, uint32_t, uint32_t *)>("amba_find_apbslv_addr");
        names = sym<void(uint32_t, char *, char *)>("vendor_dev_string");
        print_all = sym<void()>("amba_prinf_config");
    }

    void TearDown() override
    {
        if (module)
            dlclose(module);
    }

    // T may be an object or a function type, so the result is a data or a function pointer. A
    // missing name is recorded as a failure and yields null without stopping the caller.
    template <typename T> T *sym(const char *name)
    {
        void *p = dlsym(module, name);
        EXPECT_NE(p, nullptr) << name;
        return reinterpret_cast<T *>(p);
    }

    uint32_t *word(uint32_t addr) { return reinterpret_cast<uint32_t *>(hw.mem(addr)); }

    void ahb_master(uint32_t ioarea, int slot, uint32_t w0)
    {
        // Master records are 32 bytes apart from offset 0xFF000 of the I/O area: position 3 on the
        // first bus is 0xFFFFF060.
        hw.store((ioarea | 0xFF000) + 32 * slot, w0);
    }
    // Slave records start 0x800 above the masters: position 4 on the first bus is 0xFFFFF880.
    uint32_t ahb_slave_addr(uint32_t ioarea, int slot) { return (ioarea | 0xFF800) + 32 * slot; }
    // Word 2 carries the I/O area behind an AHB-to-AHB bridge, word 4 the address register of an
    // APB bridge; the tests set just the one that fits the device.
    void ahb_slave(uint32_t ioarea, int slot, uint32_t w0, uint32_t w2 = 0, uint32_t w4 = 0)
    {
        uint32_t a = ahb_slave_addr(ioarea, slot);
        hw.store(a, w0);
        hw.store(a + 8, w2);
        hw.store(a + 16, w4);
    }
    // An APB record is two words, identification and address register, kept from offset 0xFF000 of
    // the bridge's area: position 2 behind 0x80000000 is 0x800FF010.
    uint32_t apb_addr(uint32_t base, int slot) { return (base | 0xFF000) + 8 * slot; }
    void apb_slave(uint32_t base, int slot, uint32_t w0, uint32_t w1)
    {
        hw.store(apb_addr(base, slot), w0);
        hw.store(apb_addr(base, slot) + 4, w1);
    }

    Hw &hw = Hw::get();
    void *module = nullptr;
    amba_confarea_type *conf = nullptr;
    amba_confarea_type *conf2 = nullptr;
    int32_t *is_init = nullptr;
    void (*init)() = nullptr;
    void (*scan)(amba_confarea_type *, uint32_t) = nullptr;
    uint32_t (*find)(uint32_t, uint32_t, uint32_t *) = nullptr;
    void (*names)(uint32_t, char *, char *) = nullptr;
    void (*print_all)() = nullptr;
};

constexpr uint32_t io1 = AMBA_IOAREA;
constexpr uint32_t io2 = 0xFFE00000; // behind the first AHB-to-AHB bridge
constexpr uint32_t io3 = 0xFFD00000; // behind a second one, never scanned

// Leaves gaps between the records to show that the tables are packed: master positions 0, 3 and 15
// become entries 0, 1 and 2.
TEST_F(Busprobe, ScanKeepsPresentRecordsInPositionOrder)
{
    ahb_master(io1, 0, id(kilnworks, 0x003));
    ahb_master(io1, 3, id(kilnworks, 0x005));
    ahb_master(io1, 15, id(0x02, 0x001));
    ahb_slave(io1, 1, id(kilnworks, apb_bridge), 0, bar(0x800, 0xFFF));
    ahb_slave(io1, 4, id(kilnworks, 0x00F));
    apb_slave(0x80000000, 0, id(kilnworks, apbuart, 2), bar(0x001, 0xFFF));
    apb_slave(0x80000000, 2, id(kilnworks, gptimer, 8), bar(0x003, 0xFFF));
    std::memset(conf, 0xA5, sizeof *conf); // the scan clears every field

    init();

    EXPECT_EQ(*is_init, 1);
    ASSERT_EQ(conf->ahbmst.devnr, 3);
    EXPECT_EQ(conf->ahbmst.addr[0], word(0xFFFFF000));
    EXPECT_EQ(conf->ahbmst.addr[1], word(0xFFFFF060));
    EXPECT_EQ(conf->ahbmst.addr[2], word(0xFFFFF1E0));
    EXPECT_EQ(conf->ahbmst.addr[3], nullptr);
    ASSERT_EQ(conf->ahbslv.devnr, 2);
    EXPECT_EQ(conf->ahbslv.addr[0], word(0xFFFFF820));
    EXPECT_EQ(conf->ahbslv.addr[1], word(0xFFFFF880));
    ASSERT_EQ(conf->apbslv.devnr, 2);
    EXPECT_EQ(conf->apbslv.addr[0], word(0x800FF000));
    EXPECT_EQ(conf->apbslv.addr[1], word(0x800FF010));
    EXPECT_EQ(conf->apbslv.apbmst[1], 0x80000000u);
    EXPECT_EQ(conf->apbslv.apbmstidx[1], 0u);
    EXPECT_EQ(conf->next, nullptr);
    EXPECT_EQ(conf->apbmst, 0u);
    EXPECT_EQ(conf->ahbmst.allocbits[0], 0u);
    EXPECT_EQ(conf->apbslv.allocbits[3], 0u);

    // A second amba_init does not scan again.
    ahb_master(io1, 1, id(kilnworks, 0x004));
    // A rescan would pick up the master just added in position 1 and count 4.
    init();
    EXPECT_EQ(conf->ahbmst.devnr, 3);
}

struct LookupCase {
    const char *name;
    uint32_t bridge_bar;
    uint32_t device_bar;
    uint32_t address;
};

class Lookup : public Busprobe, public ::testing::WithParamInterface<LookupCase>
{
};

TEST_P(Lookup, AddressIsBridgeBaseOrMaskedAddressField)
{
    const LookupCase &c = GetParam();
    ahb_slave(io1, 0, id(kilnworks, apb_bridge), 0, c.bridge_bar);
    // Works out the bridge base as the scan must, so that the record lands where the scan looks:
    // for bar(0x8F0, 0xF00) the mask bits become 0xF0000000 and the base 0x80000000.
    uint32_t base = c.bridge_bar & ((c.bridge_bar & 0xFFF0) << 16);
    apb_slave(base, 5, id(kilnworks, apbuart, 3), c.device_bar);
    init();

    uint32_t irq = 99;
    EXPECT_EQ(find(kilnworks, apbuart, &irq), c.address);
    EXPECT_EQ(irq, 3u);
    EXPECT_EQ(find(kilnworks, apbuart, nullptr), c.address);
}

// The answer is the bridge base plus the masked device field shifted left by 8: 0x123 under mask
// 0xFF0 is 0x120, which gives 0x12000 above the base.
INSTANTIATE_TEST_SUITE_P(
    Addresses, Lookup,
    ::testing::Values(LookupCase{"full_masks", bar(0x800, 0xFFF), bar(0x001, 0xFFF), 0x80000100},
                      LookupCase{"bridge_mask_drops_low_address_bits", bar(0x8F0, 0xF00),
                                 bar(0x001, 0xFFF), 0x80000100},
                      LookupCase{"device_mask_drops_address_bits", bar(0x800, 0xFFF),
                                 bar(0x123, 0xFF0), 0x80012000},
                      LookupCase{"top_device_field", bar(0xA00, 0xFFF), bar(0xFFF, 0xFFF),
                                 0xA00FFF00}),
    [](const ::testing::TestParamInfo<LookupCase> &p) { return std::string(p.param.name); });

TEST_F(Busprobe, LookupAnswersZeroAndLeavesIrqAloneWhenNothingMatchesOrBeforeInit)
{
    ahb_slave(io1, 0, id(kilnworks, apb_bridge), 0, bar(0x800, 0xFFF));
    apb_slave(0x80000000, 0, id(kilnworks, apbuart, 3), bar(0x001, 0xFFF));
    uint32_t irq = 99;

    scan(conf, io1); // tables filled, but amba_init has not run
    EXPECT_EQ(find(kilnworks, apbuart, &irq), 0u);
    EXPECT_EQ(irq, 99u);

    init();
    EXPECT_EQ(find(kilnworks, gptimer, &irq), 0u);
    EXPECT_EQ(find(0x02, apbuart, &irq), 0u);
    // 0x101 equals the vendor in its low eight bits, so a lookup that cut the argument to a byte
    // would match.
    EXPECT_EQ(find(kilnworks | 0x100, apbuart, &irq), 0u); // full 32-bit comparison
    EXPECT_EQ(irq, 99u);
    EXPECT_EQ(find(kilnworks, apbuart, &irq), 0x80000100u);
}

// First bus: an APB bridge, the AHB-to-AHB bridge to io2, a second
// AHB-to-AHB bridge to io3, a foreign device with a bridge's device number
// and a second APB bridge.  Bus io2: its own APB bridge and another
// AHB-to-AHB bridge.
class TwoBuses : public Busprobe
{
protected:
    void SetUp() override
    {
        Busprobe::SetUp();
        ahb_slave(io1, 0, id(kilnworks, apb_bridge), 0, bar(0x800, 0xFFF));
        ahb_slave(io1, 1, id(kilnworks, ahb_bridge), io2);
        ahb_slave(io1, 2, id(kilnworks, ahb_bridge), io3);
        // Were this followed, device 0x033 would be found and the bridge in position 4 would be
        // numbered 2 instead of 1.
        ahb_slave(io1, 3, id(0x02, apb_bridge), 0, bar(0xB00, 0xFFF));
        ahb_slave(io1, 4, id(kilnworks, apb_bridge), 0, bar(0x810, 0xFFF));
        apb_slave(0x80000000, 0, id(kilnworks, apbuart, 2), bar(0x001, 0xFFF));
        apb_slave(0x81000000, 1, id(kilnworks, gptimer, 8), bar(0x003, 0xFFF));
        apb_slave(0xB0000000, 0, id(kilnworks, 0x033, 1), bar(0x004, 0xFFF));

        ahb_slave(io2, 0, id(kilnworks, ahb_bridge), io3);
        ahb_slave(io2, 2, id(kilnworks, apb_bridge), 0, bar(0x900, 0xFFF));
        apb_slave(0x90000000, 0, id(kilnworks, apbuart, 5), bar(0x002, 0xFFF));
        apb_slave(0x90000000, 1, id(kilnworks, 0x030, 6), bar(0x005, 0xFFF));

        // Populated so that following either bridge to io3 would show up as a findable device
        // 0x031.
        ahb_slave(io3, 0, id(kilnworks, apb_bridge), 0, bar(0xC00, 0xFFF));
        apb_slave(0xC0000000, 0, id(kilnworks, 0x031, 7), bar(0x001, 0xFFF));
    }
};

TEST_F(TwoBuses, OnlyTheFirstAhbToAhbBridgeIsFollowed)
{
    init();

    EXPECT_EQ(conf->next, conf2);
    EXPECT_EQ(conf2->next, nullptr);
    EXPECT_EQ(conf->ahbslv.devnr, 5);
    EXPECT_EQ(conf2->ahbslv.devnr, 2);
    // The third I/O area spans 0xFFD00000 to 0xFFDFFFFF. No recorded read may fall in it, which
    // also catches a scan that reads the area and then drops the result.
    for (uint32_t a : hw.other_reads)
        EXPECT_TRUE(a < 0xFFD00000 || a >= 0xFFE00000) << std::hex << a << " read";
    uint32_t irq = 0;
    EXPECT_EQ(find(kilnworks, 0x031, &irq), 0u);
}

TEST_F(TwoBuses, EachBusNumbersItsOwnApbBridgesFromZero)
{
    init();

    ASSERT_EQ(conf->apbslv.devnr, 2);
    EXPECT_EQ(conf->apbslv.apbmst[0], 0x80000000u);
    EXPECT_EQ(conf->apbslv.apbmstidx[0], 0u);
    EXPECT_EQ(conf->apbslv.apbmst[1], 0x81000000u);
    // Bridge numbers count APB bridges, not slave positions: the one in position 4 is number 1.
    EXPECT_EQ(conf->apbslv.apbmstidx[1], 1u);
    ASSERT_EQ(conf2->apbslv.devnr, 2);
    EXPECT_EQ(conf2->apbslv.apbmst[0], 0x90000000u);
    EXPECT_EQ(conf2->apbslv.apbmstidx[0], 0u);
    EXPECT_EQ(conf2->apbslv.apbmstidx[1], 0u);
}

TEST_F(TwoBuses, LookupPrefersTheFirstBusAndReachesTheSecond)
{
    init();
    uint32_t irq = 0;

    EXPECT_EQ(find(kilnworks, apbuart, &irq), 0x80000100u);
    EXPECT_EQ(irq, 2u);
    EXPECT_EQ(find(kilnworks, gptimer, &irq), 0x81000300u);
    EXPECT_EQ(irq, 8u);
    EXPECT_EQ(find(kilnworks, 0x030, &irq), 0x90000500u);
    EXPECT_EQ(irq, 6u);
    // Vendor 2's device 0x006 is no bridge: nothing behind it was scanned.
    EXPECT_EQ(find(kilnworks, 0x033, &irq), 0u);
}

TEST_F(TwoBuses, PrintoutResolvesEveryEntryOfEveryBusInTableOrder)
{
    init();
    *is_init = 0; // the printout does not look at it
    hw.other_reads.clear();

    print_all();

    std::vector<uint32_t> expected;
    for (amba_confarea_type *c : {conf, conf2}) {
        for (int i = 0; i < c->ahbmst.devnr; i++)
            expected.push_back(hw.target_addr(c->ahbmst.addr[i]));
        for (int i = 0; i < c->ahbslv.devnr; i++)
            expected.push_back(hw.target_addr(c->ahbslv.addr[i]));
        for (int i = 0; i < c->apbslv.devnr; i++)
            expected.push_back(hw.target_addr(c->apbslv.addr[i]));
    }
    // No masters on either bus, 5 and 2 AHB slaves, 2 and 2 APB slaves. The exact comparison below
    // also demands one read of word 0 per entry and no other recorded read.
    EXPECT_EQ(expected.size(), 11u);
    EXPECT_EQ(hw.other_reads, expected);
}

// Four bridges of 15 devices each, then bridges whose devices come late.
TEST_F(Busprobe, ApbTableBoundCountsEmptyPositionsToo)
{
    for (int b = 0; b < 4; b++) {
        ahb_slave(io1, b, id(kilnworks, apb_bridge), 0, bar(0x800 + b, 0xFFF));
        // Position 15 stays empty, so each bridge adds 15 entries and the four give 60; b << 20
        // matches the step of the bridge's address field.
        for (int s = 0; s < 15; s++)
            apb_slave(0x80000000 + (b << 20), s, id(kilnworks, 0x040 + b, 1), bar(s, 0xFFF));
    }
    // 60 entries so far: this bridge may examine 4 positions, all empty.
    ahb_slave(io1, 4, id(kilnworks, apb_bridge), 0, bar(0x900, 0xFFF));
    // Position 4 is the fifth one, just past the 64 - 60 = 4 that may be examined, so this device
    // stays out although the table has room.
    apb_slave(0x90000000, 4, id(kilnworks, apbuart, 1), bar(0x001, 0xFFF));

    init();

    EXPECT_EQ(conf->apbslv.devnr, 60);
    EXPECT_EQ(find(kilnworks, apbuart, nullptr), 0u);
}

TEST_F(Busprobe, ApbTableHoldsAtMost64Entries)
{
    // Five full bridges offer 80 devices; the fourth fills entry 63 and the fifth gets no entry.
    for (int b = 0; b < 5; b++) {
        ahb_slave(io1, b, id(kilnworks, apb_bridge), 0, bar(0x800 + b, 0xFFF));
        for (int s = 0; s < 16; s++)
            apb_slave(0x80000000 + (b << 20), s, id(kilnworks, 0x040 + b, 1), bar(s, 0xFFF));
    }

    init();

    EXPECT_EQ(conf->apbslv.devnr, 64);
    EXPECT_EQ(conf->apbslv.apbmstidx[63], 3u);
    // allocbits directly follows apbmstidx in the record, so a bridge number written at index 64
    // would show up here.
    EXPECT_EQ(conf->apbslv.allocbits[0], 0u);
    EXPECT_EQ(find(kilnworks, 0x044, nullptr), 0u);
    EXPECT_EQ(find(kilnworks, 0x043, nullptr), 0x80300000u);
}

struct NameCase {
    const char *name;
    uint32_t conf;
    const char *vendor;
    const char *device;
};

class Names : public Busprobe, public ::testing::WithParamInterface<NameCase>
{
};

TEST_P(Names, TableNameOrFallback)
{
    // Exactly as large as the longest text: a byte more would hit the guard.
    char vendor[19 + 1], device[19 + 1];
    std::memset(vendor, '#', sizeof vendor);
    std::memset(device, '#', sizeof device);

    names(GetParam().conf, vendor, device);

    EXPECT_STREQ(vendor, GetParam().vendor);
    EXPECT_STREQ(device, GetParam().device);
    // The longest text, "Unknown device fff", takes 18 characters and a terminator, indices 0 to
    // 18; index 19 must keep its filler.
    EXPECT_EQ(vendor[19], '#');
    EXPECT_EQ(device[19], '#');
}

// The device number is bits 23 to 12, so the bits below do not matter: 0xFFFFF00F still gives fff.
// %2x pads a single digit with a space, hence the double space before 5.
INSTANTIATE_TEST_SUITE_P(
    Words, Names,
    ::testing::Values(
        NameCase{"unknown_vendor", 0x7F0AB000, "Unknown vendor 7f", "Unknown device ab"},
        NameCase{"one_digit_padded", 0x7F005000, "Unknown vendor 7f", "Unknown device  5"},
        NameCase{"vendor_zero", 0x00000000, "Unknown vendor  0", "Unknown device  0"},
        NameCase{"three_digits", 0xFFFFF00F, "Unknown vendor ff", "Unknown device fff"},
        NameCase{"known_vendor_unknown_device", 0x01FFF000, "KILNWORKS", "Unknown device fff"},
        NameCase{"known_device", 0x0100C003, "KILNWORKS", "APBUART"},
        NameCase{"apb_bridge", 0x01006000, "KILNWORKS", "AHBAPB_BRIDGE"},
        NameCase{"ahb_bridge", 0x01020000, "KILNWORKS", "AHBAHB_BRIDGE"},
        NameCase{"processor", 0x01003000, "KILNWORKS", "ORVA3"},
        NameCase{"device_of_another_vendor", 0x0200C000, "DEMO_SILICON", "Unknown device  c"},
        NameCase{"vendor_without_device_table", 0x7E003000, "TEST_VENDOR", "Unknown device  3"}),
    [](const ::testing::TestParamInfo<NameCase> &p) { return std::string(p.param.name); });

TEST_F(Busprobe, NameTablesHoldFourVendorsWithFortyThreeAndTwoDevices)
{
    // A match is at most 17 characters, so with its terminator a table name fits the 19 bytes
    // callers must provide.
    const std::regex identifier("[A-Z][A-Z0-9_]{0,16}");
    char vendor[128], device[128];
    std::map<uint32_t, int> devices; // vendor -> named devices

    for (uint32_t v = 0; v < 256; v++) {
        names(v << 24, vendor, device);
        if (std::strncmp(vendor, "Unknown", 7) == 0)
            continue;
        EXPECT_TRUE(std::regex_match(vendor, identifier)) << vendor;
        // Enters the vendor before any device turns up, so one without named devices still counts
        // as a 0 below.
        devices[v] = 0;
        for (uint32_t d = 0; d < 0x1000; d++) {
            names(v << 24 | d << 12, vendor, device);
            if (std::strncmp(device, "Unknown", 7) == 0)
                continue;
            EXPECT_TRUE(std::regex_match(device, identifier)) << device;
            devices[v]++;
        }
    }

    std::vector<int> counts;
    for (auto &[v, n] : devices)
        counts.push_back(n);
    // The map runs in vendor order; sorting by count lets the check list the sizes without tying
    // them to vendor numbers, apart from the 40 pinned to kilnworks.
    std::sort(counts.begin(), counts.end());
    EXPECT_EQ(counts, (std::vector<int>{0, 2, 3, 40}));
    EXPECT_EQ(devices[kilnworks], 40);
}

} // namespace

// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
// The simulated board: console UART, plug-and-play records, and tiny boot
// images made from the project's own loaders.
#include "program_run.h"

#include <gmock/gmock.h>

#include <functional>
#include <map>

using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace
{

// Checks the simulated board from the outside, first through OrvaSystem alone and then through
// whole programs run by Simulator. The direct tests build a system from a BoardConfig, issue bus
// reads and writes, and compare the console text, line statistics and recorded register writes.
// The image loader tests feed deliberately damaged ELF bytes to Simulator::load and compare the
// exact error text. The remaining tests execute assembled programs or hand-written instruction
// words, then inspect the memory, registers and console they leave behind. Each test or parameter
// case builds its own board, so no device state carries over from one to the next.
constexpr uint32_t pnp_found = 0x40000000;
// Same value as STACK_TOP in testprog.h; the hand-over test uses it as the exclusive upper bound
// of the loader's stack pointer, so the two must change together.
constexpr uint32_t stack_top = 0x40100000;
constexpr uint32_t app_entry_regs = 0x40000008; // where boot.S's application keeps %sp, %fp

// One row of the bus map table. Code in this namespace must spell out bootsim::Access when it
// means the simulator's own type of that name.
struct Access {
    const char *name;
    bool write;
    uint32_t addr;
    int size;
    bool accepted;
};

// GoogleTest finds this by argument-dependent lookup, so it has to sit in the same namespace as
// Access. Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const Access &a, std::ostream *os)
{
    *os << a.name;
}

class BusAccess : public ::testing::TestWithParam<Access>
{
};

// What answers on the bus and what must fail, so that stray accesses of
// the boot code trap.
TEST_P(BusAccess, AcceptedOrRefused)
{
    bootsim::OrvaSystem system; // 4 MiB of RAM
    const uint8_t prom[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Eight bytes are loaded, yet the table expects 0xFFC to be readable and 0x1000 to be refused:
    // PROM answers up to the next 4 KiB boundary after the image.
    ASSERT_TRUE(system.load(0, prom, sizeof prom));
    const Access &a = GetParam();
    // Serves two purposes: it is the word stored by the write cases, and the marker that shows
    // whether a refused read touched its output.
    uint32_t v = 0x5A5A5A5A;
    bool ok = a.write ? system.write(a.addr, a.size, v) : system.read(a.addr, a.size, &v);
    EXPECT_EQ(ok, a.accepted);
    if (!a.write && !a.accepted) {
        EXPECT_EQ(v, 0x5A5A5A5Au) << "a refused read leaves the value alone";
    }
}

// The RAM rows follow from the default size: 0x40000000 + 4 MiB = 0x40400000, so 0x403FFFFC is the
// last whole word and a single byte at 0x40400000 must already fail.
INSTANTIATE_TEST_SUITE_P(Map, BusAccess,
                         ::testing::Values(Access{"prom_read", false, 0x4, 4, true},
                                           Access{"prom_end_padded_to_4k", false, 0xFFC, 4, true},
                                           Access{"after_prom", false, 0x1000, 4, false},
                                           Access{"prom_write", true, 0x4, 4, false},
                                           Access{"ram_last_word", true, 0x403FFFFC, 4, true},
                                           Access{"after_ram", false, 0x40400000, 1, false},
                                           Access{"uart_byte_access", true, 0x80000100, 1, false},
                                           Access{"uart_hole", false, 0x80000110, 4, false},
                                           Access{"memctrl_register", true, 0x80000008, 4, true},
                                           Access{"timer_register", true, 0x80000310, 4, true},
                                           Access{"apb_hole", false, 0x80000400, 4, false},
                                           Access{"apb_pnp_read", false, 0x800FF008, 4, true},
                                           Access{"apb_pnp_write", true, 0x800FF008, 4, false},
                                           Access{"ahb_pnp_write", true, 0xFFFFF800, 4, false},
                                           Access{"dsu", false, 0x90000000, 4, false}),
                         [](const ::testing::TestParamInfo<Access> &p) {
                             // The row's name becomes part of the test's name, so it must be
                             // unique in the table and made of letters, digits and underscores.
                             return std::string(p.param.name);
                         });

// Both writes are accepted by the bus, but neither UART has had its control register set. 'a' is
// therefore missing from the console, while 'b', sent through the ORVA2 address on the default
// board, appears.
TEST(Uart, FixedConsoleSendsWithoutBeingEnabled)
{
    bootsim::OrvaSystem system;
    ASSERT_TRUE(system.write(system.config().uart_base, 4, 'a'));
    ASSERT_TRUE(system.write(bootsim::OrvaSystem::orva2_uart_base, 4, 'b'));
    EXPECT_EQ(system.console(), "b");
}

// The terminal receives what is sent within a few per cent of its rate,
// and counts the rest as garbled with the rate it came at.
TEST(ConsoleLine, ReceivesOnlyAtTheTerminalsRate)
{
    struct Case {
        const char *name;
        double terminal, sent; // baud; sent 0: a UART without a rate
        bool received;
    };
    // The accepted band ends somewhere between 2 and 4 per cent: 19584 is 19200 x 1.02 and 18816
    // is 19200 x 0.98, both received, while 18432 is 19200 x 0.96 and garbled. A terminal rate of
    // 0 turns the comparison off.
    const Case cases[] = {
        {"Exact", 19200, 19200, true},          {"TwoPerCentFast", 19200, 19584, true},
        {"TwoPerCentSlow", 19200, 18816, true}, {"FourPerCentSlow", 19200, 18432, false},
        {"Double", 19200, 38400, false},        {"NoRateOfItsOwn", 19200, 0, true},
        {"AnyRateUnchecked", 0, 9600, true},
    };
    constexpr double clock = 40e6;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        bootsim::ConsoleLine line(c.terminal, clock);
        // Length of one bit in clock cycles, for example 40e6 / 19200 = about 2083.3. Zero stands
        // for a sender without a rate and also avoids the division by zero.
        const double bit = c.sent ? clock / c.sent : 0;
        line.send('o', 0, bit);
        line.send('k', 10, bit);
        EXPECT_EQ(line.text(), c.received ? "ok" : "");
        EXPECT_EQ(line.garbled(), c.received ? 0u : 2u);
        // With nothing garbled the reported rate must be 0, otherwise the sender's rate to within
        // 1 baud.
        EXPECT_NEAR(line.garbled_baud(), c.received ? 0 : c.sent, 1);
        EXPECT_EQ(line.bytes_sent(), 2u);
        // A sender without a rate is timed at the terminal's rate. Two characters of 10 bits at
        // 19200 baud keep the line busy for 20 / 19200 s, about 1.04 ms; garbled characters take
        // up line time as well.
        const double baud = c.sent ? c.sent : c.terminal;
        EXPECT_NEAR(line.busy_seconds(), 2 * 10 / baud, 1e-9) << "start, 8 data and stop bits";
    }
}

// The UARTs' rate as the ORVA3 and ORVA2 data sheets give it (UART
// chapter, scaler register): the scaler reload value for a rate is
// clock / (baud x 8) - 1, rounded to the nearest.
TEST(Uart, SendsAtTheRateItsScalerGives)
{
    struct Case {
        const char *name;
        bootsim::Family family;
        uint32_t base;
        double clock, terminal, scaled_for;
        bool received;
    };
    // The last row models a scaler computed for 50 MHz on a board running at 40 MHz: 38400 x 40 /
    // 50 = 30720 baud, too slow for the terminal.
    const Case cases[] = {
        {"Orva3", bootsim::Family::orva3, 0x80000100, 50e6, 19200, 19200, true},
        {"Orva3Slower", bootsim::Family::orva3, 0x80000100, 50e6, 19200, 9600, false},
        {"Orva2", bootsim::Family::orva2, 0x80000070, 40e6, 38400, 38400, true},
        {"Orva2OtherClock", bootsim::Family::orva2, 0x80000070, 40e6, 38400, 38400 * 40 / 50.0,
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        bootsim::BoardConfig board;
        board.family = c.family;
        board.clock_hz = c.clock;
        board.terminal_baud = c.terminal;
        bootsim::OrvaSystem system(board);
        // Subtracting 1 and adding 0.5 before the cast rounds to the nearest integer. For 50 MHz
        // and 19200 baud, 50e6 / 153600 = 325.52, less 1 plus 0.5 is 325.02, so the scaler is 325
        // and the real rate 50e6 / (8 x 326) = about 19172 baud.
        const uint32_t scaler = static_cast<uint32_t>(c.clock / (c.scaled_for * 8) - 1 + 0.5);
        // Scaler and control come before the data word, because the character goes out at the rate
        // and with the enable bits in force when it is written.
        ASSERT_TRUE(system.write(c.base + 12, 4, scaler));
        ASSERT_TRUE(system.write(c.base + 8, 4, 3));
        ASSERT_TRUE(system.write(c.base, 4, 'k'));
        EXPECT_EQ(system.console(), c.received ? "k" : "");
        EXPECT_EQ(system.line().garbled(), c.received ? 0u : 1u);
        if (!c.received) {
            // The tolerance covers the whole-number scaler: 30720 baud at 40 MHz gives 162, which
            // really sends at about 30675 baud.
            EXPECT_NEAR(system.line().garbled_baud(), c.scaled_for, c.scaled_for * 0.01);
        }
    }
}

// An ELF header and one PT_LOAD program header placing 4 bytes at
// 0x90000000, where nothing is mapped.
struct TinyElf {
    // ELF header, program header and payload add up to 88 bytes, with the payload starting at 84.
    // The damaged-header cases rely on these sizes.
    std::vector<uint8_t> bytes = std::vector<uint8_t>(52 + 32 + 4, 0);

    TinyElf()
    {
        // The magic number, then class 1 (32-bit), data encoding 2 (big-endian) and ELF version 1.
        const uint8_t ident[] = {0x7F, 'E', 'L', 'F', 1, 2, 1};
        std::copy(std::begin(ident), std::end(ident), bytes.begin());
        put16(16, 2);  // executable
        put16(18, 2);  // SPARC
        put32(28, 52); // program headers
        // Size of one program header entry, followed by the number of entries.
        put16(42, 32);
        put16(44, 1);
        put32(52, 1);      // PT_LOAD
        put32(52 + 4, 84); // offset
        // Virtual and physical address are set alike, so the segment is refused whichever of them
        // the loader uses.
        put32(52 + 8, 0x90000000);
        put32(52 + 12, 0x90000000);
        // File size and memory size; the file size may not exceed the memory size.
        put32(52 + 16, 4);
        put32(52 + 20, 4);
    }
    // Neither helper checks its position, so the whole field must lie inside the vector. Code that
    // shrinks the bytes must not write a field beyond the new end.
    void put16(size_t at, uint16_t v) { bootsim::put_be(&bytes[at], 2, v); }
    void put32(size_t at, uint32_t v) { bootsim::put_be(&bytes[at], 4, v); }
};

TEST(ImageLoader, RefusesSegmentsOutsidePromAndRam)
{
    TinyElf elf;
    bootsim::Simulator sim;
    std::string error;
    EXPECT_FALSE(sim.load(elf.bytes, &error));
    EXPECT_EQ(error, "segment 0 at 0x90000000 lies outside PROM and RAM");

    // The unmapped segment is still in the image, so getting this message also shows that the
    // machine type is checked before the segments.
    elf.put16(18, 3); // another machine
    EXPECT_FALSE(sim.load(elf.bytes, &error));
    EXPECT_EQ(error, "not a SPARC executable");
}

// Every header field that points into the file is checked against its
// size before it is followed, 32-bit wrap-arounds included.
TEST(ImageLoader, RefusesHeadersOutsideTheFile)
{
    // Each entry spoils one property of an otherwise well-formed 88-byte file. A table at 60 would
    // end at 92, and a payload of 5 bytes at 89. The wrapping offsets are chosen so that a 32-bit
    // sum looks harmless: 0xFFFFFFF0 + 32 gives 0x10 and 0xFFFFFFFE + 4 gives 2.
    const struct {
        const char *name;
        std::function<void(TinyElf &)> damage;
        const char *error;
    } cases[] = {
        {"64-bit", [](TinyElf &e) { e.bytes[4] = 2; }, "not a 32-bit big-endian ELF file"},
        {"little-endian", [](TinyElf &e) { e.bytes[5] = 1; }, "not a 32-bit big-endian ELF file"},
        {"header cut short", [](TinyElf &e) { e.bytes.resize(40); },
         "not a 32-bit big-endian ELF file"},
        {"table past the end", [](TinyElf &e) { e.put32(28, 60); },
         "program headers lie outside the file"},
        {"table offset wraps", [](TinyElf &e) { e.put32(28, 0xFFFFFFF0); },
         "program headers lie outside the file"},
        {"entries too small", [](TinyElf &e) { e.put16(42, 16); },
         "program headers lie outside the file"},
        {"more entries than bytes", [](TinyElf &e) { e.put16(44, 2); },
         "program headers lie outside the file"},
        {"bytes past the end", [](TinyElf &e) { e.put32(52 + 16, 5); },
         "segment 0 lies outside the file"},
        {"offset wraps", [](TinyElf &e) { e.put32(52 + 4, 0xFFFFFFFE); },
         "segment 0 lies outside the file"},
        {"more file bytes than memory", [](TinyElf &e) { e.put32(52 + 20, 2); },
         "segment 0 lies outside the file"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new image for each case keeps the damage from adding up.
        TinyElf elf;
        c.damage(elf);
        bootsim::Simulator sim;
        std::string error;
        EXPECT_FALSE(sim.load(elf.bytes, &error));
        // The exact text matters: even the undamaged image is refused, for its address, so a
        // failed load alone would not show that the header check worked.
        EXPECT_EQ(error, c.error);
    }
}

TEST(Uart, SendsOnlyWhileTheTransmitterIsEnabled)
{
    auto sim = run_program("uart");
    // Compares the whole console, not just the ending run_program waits for, so a stray or missing
    // character before it fails the test.
    EXPECT_EQ(sim->console(), "okdone\n");
}

TEST(PlugAndPlay, ScannerFindsTheApbDevicesAtTheirAddresses)
{
    auto sim = run_program("pnp");
    // The program leaves its results at the start of RAM as pairs of address and interrupt number,
    // UART first, then timer; a device it did not find has address 0.
    EXPECT_EQ(word_at(*sim, pnp_found + 0), 0x80000100u) << "UART address";
    EXPECT_EQ(word_at(*sim, pnp_found + 4), 2u) << "UART irq";
    EXPECT_EQ(word_at(*sim, pnp_found + 8), 0x80000300u) << "timer address";
    EXPECT_EQ(word_at(*sim, pnp_found + 12), 8u) << "timer irq";
    EXPECT_EQ(word_at(*sim, pnp_found + 16), 0u) << "absent device";
    EXPECT_EQ(sim->console(), "pdone\n") << "printed through the UART it found";
}

TEST(PlugAndPlay, RecordsFollowTheBoardsAddresses)
{
    bootsim::BoardConfig board;
    board.uart_base = 0x80000800;
    board.timer_base = 0x80000600;
    // run_program cannot be used here, since it demands that the program print its closing text,
    // and on this board that output traps.
    bootsim::Simulator sim(board);
    std::vector<uint8_t> image;
    std::string error;
    ASSERT_TRUE(bootsim::read_file(program_path("pnp"), &image, &error)) << error;
    ASSERT_TRUE(sim.load(image, &error)) << error;
    // The closing "done" goes to the standard UART address, where nothing
    // answers on this board.
    EXPECT_EQ(sim.run(2000000, ""), bootsim::StopReason::error_mode);
    EXPECT_THAT(sim.cpu().error_text(), HasSubstr("data access exception"));
    EXPECT_EQ(word_at(sim, pnp_found + 0), 0x80000800u) << "UART address";
    EXPECT_EQ(word_at(sim, pnp_found + 8), 0x80000600u) << "timer address";
    EXPECT_EQ(sim.console(), "p") << "printed through the UART it found";
}

// The rest of the board's configuration, and the record of what the boot
// code wrote to the devices.
TEST(Board, ConfigurationAndRegisterRecord)
{
    // Values differ from the defaults on purpose, so a base address or size fixed in the simulator
    // would show up as an access answered in the wrong place.
    bootsim::BoardConfig board;
    board.ram_size = 1 << 20;
    board.ram_fill = 0xA5;
    board.uart_base = 0x80000800;
    board.irqctrl_base = 0x80000500;
    board.plug_and_play = false;
    board.processors = 4;
    bootsim::OrvaSystem system(board);
    uint32_t v = 0;
    // 1 MiB of RAM ends at 0x400FFFFF, making this its last word.
    EXPECT_TRUE(system.read(0x400FFFFC, 4, &v));
    EXPECT_EQ(v, 0xA5A5A5A5u) << "RAM as it powers up";
    EXPECT_FALSE(system.read(0x40100000, 4, &v)) << "after the last RAM byte";
    EXPECT_FALSE(system.read(bootsim::OrvaSystem::apb_pnp_base, 4, &v)) << "no APB records";
    EXPECT_FALSE(system.read(bootsim::OrvaSystem::ahb_pnp_base, 4, &v)) << "no AHB records";
    EXPECT_FALSE(system.write(0x80000100, 4, 1)) << "nothing at the standard UART address";
    EXPECT_FALSE(system.write(0x80000240, 4, 1)) << "nor at the standard interrupt controller";

    ASSERT_TRUE(system.write(0x8000080C, 4, 129)); // scaler
    // The control register is written twice with different values so that the record can be seen
    // to keep 3 and not 1.
    ASSERT_TRUE(system.write(0x80000808, 4, 1));
    ASSERT_TRUE(system.write(0x80000808, 4, 3)); // receiver and transmitter on
    ASSERT_TRUE(system.write(0x80000800, 4, 'k'));
    ASSERT_TRUE(system.write(0x80000540, 4, 0));
    ASSERT_TRUE(system.write(0x80000510, 4, 0xE)); // start processors 1 to 3
    EXPECT_TRUE(system.read(0x80000510, 4, &v));
    // The top four bits hold the processor count less one, 3 << 28 for four. The low bits mark
    // processors still powered down, and read 0 once 0xE has started them.
    EXPECT_EQ(v, 0x30000000u) << "four processors, whatever was written";
    ASSERT_TRUE(system.write(0x40000000, 4, 7)); // RAM: not a register
    EXPECT_EQ(system.console(), "k");
    // Zero written to 0x80000540 must still have an entry: the record shows that a register was
    // written, not merely that its value changed.
    const std::map<uint32_t, uint32_t> expected = {
        {0x80000510, 0xE}, {0x80000540, 0}, {0x80000800, 'k'}, {0x80000808, 3}, {0x8000080C, 129}};
    EXPECT_EQ(system.register_writes(), expected) << "the last word per register, RAM left out";
}

// Processor 0 starts processors 1 to 3 through the interrupt controller;
// each stores its %asr17 at 0x40000000 + 4 x its index and spins.
TEST(Board, FurtherProcessorsWaitUntilStarted)
{
    // All processors run the same code from address 0. The top four bits of %asr17 give the index,
    // which selects the RAM slot; a non-zero index branches straight to the spin loop at 0x30, and
    // processor 0 falls through to the store that starts the others.
    const std::vector<uint8_t> prom = words({
        0x83480000, // rd %psr, %g1
        0x85444000, // rd %asr17, %g2
        0x8730A01C, // srl %g2, 28, %g3
        0x8928E002, // sll %g3, 2, %g4
        0x0B100000, // sethi %hi(0x40000000), %g5
        0xC4214004, // st %g2, [%g5 + %g4]
        0x80900003, // tst %g3
        0x12800005, // bne spin
        0x01000000, // nop
        0x03200000, // sethi %hi(0x80000000), %g1
        0x8410200E, // mov 0xe, %g2
        0xC4206210, // st %g2, [%g1 + 0x210]: start processors 1 to 3
        0x10800000, // spin: ba spin
        0x01000000, // nop
    });
    bootsim::BoardConfig board;
    board.processors = 4;
    bootsim::Simulator sim(board);
    std::string error;
    ASSERT_TRUE(sim.load(prom, &error)) << error;
    EXPECT_EQ(word_at(sim, 0x80000210), 0x3000000Eu) << "four, 1 to 3 powered down";
    // Eleven instructions take processor 0 up to and including the mov of 0xe; the twelfth is the
    // store that starts the others, so they must still be stopped here.
    EXPECT_EQ(sim.run(11, ""), bootsim::StopReason::instruction_limit);
    EXPECT_FALSE(sim.running(1)) << "not before the start";
    EXPECT_EQ(word_at(sim, 0x40000004), 0u);
    EXPECT_EQ(sim.run(100, ""), bootsim::StopReason::instruction_limit);
    EXPECT_EQ(word_at(sim, 0x80000210), 0x30000000u);
    for (unsigned n = 0; n < 4; ++n) {
        EXPECT_TRUE(sim.running(n));
        // The loop alternates between the branch at 0x30 and its delay slot at 0x34. Clearing bit
        // 2 maps both to 0x30, so the check does not depend on where the run stopped.
        EXPECT_EQ(sim.cpu(n).pc() & ~4u, 0x30u) << "spinning: " << n;
        // The shift binds tighter than the or: processor 3 gives 0x30000007.
        EXPECT_EQ(word_at(sim, 0x40000000 + 4 * n), n << 28 | 7) << "%asr17 of " << n;
    }
}

TEST(Board, FurtherRegisterBlocksKeepTheirWrites)
{
    bootsim::BoardConfig board;
    // The block covers 256 bytes: 0x80000FFC is its last word and 0x80001000 the first address
    // beyond it.
    board.plain_blocks = {0x80000F00};
    bootsim::OrvaSystem system(board);
    // Starts non-zero so that the 0 expected below has to come from the read.
    uint32_t v = 1;
    EXPECT_TRUE(system.read(0x80000FFC, 4, &v));
    EXPECT_EQ(v, 0u);
    ASSERT_TRUE(system.write(0x80000FFC, 4, 42));
    EXPECT_TRUE(system.read(0x80000FFC, 4, &v));
    EXPECT_EQ(v, 42u);
    EXPECT_EQ(system.register_writes().at(0x80000FFC), 42u);
    EXPECT_FALSE(system.write(0x80001000, 4, 1)) << "past the block";
}

TEST(Uart, OutputSentWhileTheTransmitterIsOffCanStopTheRun)
{
    // sethi %hi(0x80000000), %g1; st %g1, [%g1 + 0x100]; ba .; nop
    const std::vector<uint8_t> prom = {0x03, 0x20, 0x00, 0x00, 0xC2, 0x20, 0x61, 0x00,
                                       0x10, 0x80, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00};
    bootsim::Simulator sim;
    std::string error;
    ASSERT_TRUE(sim.load(prom, &error)) << error;
    // The program ends in a branch to itself, which stops this first run and shows that the lost
    // character was counted without ending it.
    sim.set_stop_on_spin(true);
    EXPECT_EQ(sim.run(100, ""), bootsim::StopReason::spin) << "off unless asked for";
    EXPECT_EQ(sim.system().lost_output(), 1u);
    EXPECT_EQ(sim.console(), "");

    // Loading again starts the program from the beginning for the second run.
    ASSERT_TRUE(sim.load(prom, &error)) << error;
    sim.set_stop_on_lost_output(true);
    const bootsim::StopReason reason = sim.run(100, "");
    EXPECT_EQ(reason, bootsim::StopReason::lost_output);
    // The stop is reported at the store itself, the second instruction, and the message's count of
    // 2 includes it.
    EXPECT_EQ(sim.stop_pc(), 4u);
    EXPECT_EQ(sim.stop_message(reason),
              "stopped: UART data written with the transmitter off at pc 0x00000004 after 2 "
              "instructions");
}

// The name is both the test's suffix and the base name of the ELF file that run_program opens, so
// it has to match an assembled program.
struct ImageCase {
    const char *name;
    std::vector<std::string> lines; // in order
};

// Prints the case by name in failure messages, as the overload for Access does.
void PrintTo(const ImageCase &c, std::ostream *os)
{
    *os << c.name;
}

class LoaderImage : public ::testing::TestWithParam<ImageCase>
{
};

TEST_P(LoaderImage, PlacesTheApplicationAndHandsOverInWindowZero)
{
    auto sim = run_program(GetParam().name);
    const std::string &out = sim->console();
    size_t at = 0;
    for (const std::string &line : GetParam().lines) {
        // Searching from the end of the previous match enforces the order and keeps one piece of
        // output from satisfying two expected lines. The bare newline entry of unpack_image thus
        // has to come after the banner, whose own leading newlines are already used up.
        size_t found = out.find(line, at);
        // Has to be an ASSERT: going on with npos would make the next search position wrap around.
        ASSERT_NE(found, std::string::npos)
            << "missing, or out of order: " << line << "\nconsole:\n"
            << out;
        at = found + line.size();
    }
    EXPECT_THAT(out, ::testing::EndsWith("hello from RAM\ndone\n"));

    const bootsim::EntryState &entry = sim->entry_state();
    // The fields below mean something only if the application's entry was reached, so the test
    // ends here otherwise.
    ASSERT_TRUE(entry.seen);
    EXPECT_EQ(entry.pc, 0x40000000u);
    EXPECT_EQ(entry.cwp, 0);
    // Bit 1 set marks window 1 as invalid while the application starts in window 0.
    EXPECT_EQ(entry.wim, 2u);
    // The condition codes are masked out because they merely reflect the loader's last comparison.
    // In the rest, 0x80 is the supervisor bit; the trap enable bit, interrupt level and window
    // number are all 0.
    EXPECT_EQ(entry.psr & ~bootsim::SparcCpu::psr_icc, 0xF3000080u)
        << "other PSR fields as the start-up code left them";
    EXPECT_LT(entry.sp, stack_top) << "on the loader's stack";
    // Allows the loader at most 4 KiB of stack: the pointer must lie from 0x400FF000 up to, but
    // not including, 0x40100000.
    EXPECT_GE(entry.sp, stack_top - 0x1000);
    // Compares two independent views of the hand-over: the registers the application stored in RAM
    // and those the simulator recorded at entry.
    EXPECT_EQ(word_at(*sim, app_entry_regs), entry.sp) << "what the application saw";
    EXPECT_EQ(word_at(*sim, app_entry_regs + 4), entry.fp);
}

INSTANTIATE_TEST_SUITE_P(
    Images, LoaderImage,
    ::testing::Values(ImageCase{"copy_image", {" moving app from 0x", " to 0x40000000\n\r"}},
                      ImageCase{"unpack_image",
                                {"\n\n\r  BOOTKILN boot loader v2.0.62\n\r", "\n\n\r",
                                 "  tiny test image\n\r", "  loading app\n\r",
                                 "\n\r  starting app\n\n\r"}}),
    [](const ::testing::TestParamInfo<ImageCase> &p) { return std::string(p.param.name); });

} // namespace

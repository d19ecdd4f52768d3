// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
// The integer unit on hand-assembled programs.  Expected values follow the
// SPARC V8 instruction definitions.
#include "program_run.h"

#include <algorithm>
#include <vector>

using bootsim::Simulator;
using bootsim::StopReason;

namespace
{

constexpr uint32_t rows_addr = 0x40000010; // after 16 bytes of scratch
constexpr uint32_t windows_results = 0x40000000;
constexpr uint32_t trap_log = 0x40000000;

struct Row {
    const char *name;
    uint32_t result, icc, y; // icc as NZVC
};

// In the order alu.S computes them.
const Row alu_rows[] = {
    {"addcc_signed_overflow", 0x80000000, 0xA, 0},
    {"addcc_carry_to_zero", 0, 0x5, 0},
    {"subcc_borrow", 0xFFFFFFFF, 0x9, 0},
    {"subcc_signed_overflow", 0x7FFFFFFF, 0x2, 0},
    {"addxcc_adds_carry", 12, 0, 0},
    {"subxcc_subtracts_borrow", 6, 0, 0},
    {"andncc", 0x00F0, 0, 0},
    {"xnorcc_negative", 0xFFFFFFFF, 0x8, 0},
    {"sra_keeps_sign", 0xF8000000, 0, 0},
    {"srl_shifts_in_zero", 0x08000000, 0, 0},
    {"sll_count_modulo_32", 2, 0, 0},
    {"sethi", 0x12345400, 0, 0},
    {"umulcc_high_word_in_y", 0xFFFFFFFE, 0x8, 1},
    {"smul_sign_extends_into_y", 0xFFFFFFF1, 0, 0xFFFFFFFF},
    {"udivcc_uses_y", 0x80000000, 0x8, 1},
    {"udivcc_overflow_saturates", 0xFFFFFFFF, 0xA, 2},
    {"sdivcc_truncates_toward_zero", 0xFFFFFFFD, 0x8, 0xFFFFFFFF},
    {"sdivcc_overflow_saturates", 0x7FFFFFFF, 0x2, 0},
    {"taddcc_tag_sets_v", 3, 0x2, 0},
    {"mulscc_product_1234_by_5678", 0, 0x4, 7006652},
    {"branch_annul_rules", 4 + 8, 0x4, 0},
    {"ldstub_returns_old_byte", 0x22, 0x4, 0},
    {"ldstub_sets_byte", 0x11FF3344, 0x4, 0},
    {"swap_returns_old_word", 0x11FF3344, 0x4, 0},
    {"swap_stores_register", 0xCAFEF00D, 0x4, 0},
    {"std_ldd_second_word", 0x05060708, 0x4, 0},
    {"ldsh_sign_extends", 0xFFFFF00D, 0x4, 0},
    {"ldsb_sign_extends", 0xFFFFFFCA, 0x4, 0},
    {"lduh_big_endian", 0x0102, 0x4, 0},
};

class AluTest : public ::testing::TestWithParam<size_t>
{
protected:
    static void SetUpTestSuite() { sim_ = run_program("alu").release(); }
    static void TearDownTestSuite() { delete sim_; }
    static Simulator *sim_;
};
Simulator *AluTest::sim_ = nullptr;

TEST_P(AluTest, Row)
{
    const Row &row = alu_rows[GetParam()];
    uint32_t at = rows_addr + static_cast<uint32_t>(GetParam()) * 12;
    EXPECT_EQ(word_at(*sim_, at), row.result) << row.name;
    EXPECT_EQ(word_at(*sim_, at + 4), row.icc) << row.name;
    EXPECT_EQ(word_at(*sim_, at + 8), row.y) << row.name;
}

INSTANTIATE_TEST_SUITE_P(Rows, AluTest,
                         ::testing::Range(size_t(0), sizeof alu_rows / sizeof alu_rows[0]),
                         [](const ::testing::TestParamInfo<size_t> &p) {
                             return std::string(alu_rows[p.param].name);
                         });

TEST(RegisterWindows, DeepRecursionSpillsAndRefillsThroughTheTrapTable)
{
    auto sim = run_program("windows");
    EXPECT_EQ(word_at(*sim, windows_results), 210u) << "sum of 0..20";
    // 21 nested saves from window 0 with window 1 invalid: six fit, the
    // other fifteen each spill a frame, and every spilled frame is
    // refilled once on the way back.
    EXPECT_EQ(word_at(*sim, windows_results + 4), 15u) << "overflow traps";
    EXPECT_EQ(word_at(*sim, windows_results + 8), 15u) << "underflow traps";
    EXPECT_EQ(word_at(*sim, windows_results + 12), 0u) << "CWP at the end";
    EXPECT_EQ(word_at(*sim, windows_results + 16), 2u) << "WIM at the end";
    EXPECT_EQ(sim->cpu().trap_count(bootsim::trap::window_overflow), 15u);
    EXPECT_EQ(sim->cpu().trap_count(bootsim::trap::window_underflow), 15u);
}

TEST(FloatingPoint, BoardWithAnFpuComputesAndBranchesOnIt)
{
    bootsim::BoardConfig board;
    board.fpu = true;
    auto sim = run_program("fpu", board);
    constexpr uint32_t results = 0x40000000;
    EXPECT_EQ(word_at(*sim, results + 32), 0u) << "no trap";
    EXPECT_NE(word_at(*sim, results) & bootsim::SparcCpu::psr_ef, 0u) << "EF sticks";
    EXPECT_EQ(word_at(*sim, results + 4), 0x40000000u) << "FSR as loaded";
    EXPECT_EQ(word_at(*sim, results + 8), 0x400E0000u) << "1.5 + 2.25 = 3.75";
    EXPECT_EQ(word_at(*sim, results + 12), 0u);
    EXPECT_EQ(word_at(*sim, results + 16), 10u) << "fdtoi(7 * 1.5)";
    EXPECT_EQ(word_at(*sim, results + 20), uint32_t(-2)) << "fstoi(-2.75)";
    EXPECT_EQ(word_at(*sim, results + 24), 0x3F800000u) << "2.75f / 2.75f";
    EXPECT_EQ(word_at(*sim, results + 28), 5u) << "fbl,a taken, fble not taken";
}

TEST(Traps, EachFaultTrapsWithItsTypeAndExecutionResumes)
{
    auto sim = run_program("traps");
    const std::vector<uint32_t> expected = {
        0x07, // misaligned ld
        0x07, // misaligned ldd
        0x02, // unimp
        0x09, // load from an unmapped address
        0x09, // store to PROM
        0x85, // ta 5
        0x0A, // tsubcctv with tag bits
        0x2A, // udiv by zero
        0x04, // floating-point load without FPU
        0x04, // fadds after trying to set PSR.EF
        0x07, // jmpl to a misaligned target
        0x02, // rett with traps enabled
        0x03, // rd %wim in user mode
        0x03, // lda in user mode
    };
    std::vector<uint32_t> log;
    for (size_t i = 0; i <= expected.size(); ++i)
        log.push_back(word_at(*sim, trap_log + static_cast<uint32_t>(i) * 4));
    EXPECT_EQ(log.back(), 0u) << "a trap too many (tne with Z set must not trap)";
    log.pop_back();
    EXPECT_EQ(log, expected);
    EXPECT_EQ(sim->cpu().psr() & bootsim::SparcCpu::psr_s, 0u) << "still in user mode";
    // The counts per type agree with the program's own log.
    for (int tt = 0; tt < 256; ++tt) {
        const auto logged = std::count(expected.begin(), expected.end(), uint32_t(tt));
        EXPECT_EQ(sim->cpu().trap_count(tt), uint64_t(logged)) << "trap type " << tt;
    }
}

TEST(Traps, TrapWithTrapsDisabledStopsInErrorMode)
{
    Simulator sim;
    std::string error;
    // ld [%g0 + 1], %g1 as the first instruction after reset.
    ASSERT_TRUE(sim.load({0xC2, 0x00, 0x20, 0x01}, &error)) << error;
    EXPECT_EQ(sim.cpu().psr(), 0xF3000080u) << "reset: version 3, supervisor, traps off";
    EXPECT_EQ(sim.run(100, ""), StopReason::error_mode);
    EXPECT_EQ(sim.cpu().error_text(),
              "error mode: memory address not aligned (trap 0x07) at pc 0x00000000 with traps "
              "disabled");
    EXPECT_FALSE(sim.cpu().step()) << "stays stopped";
}

// The ERC32 is a SPARC V7: its integer unit has no multiply or divide, and
// they trap as illegal instructions (with traps off at reset: error mode at
// the instruction); the ORVA3's V8 unit executes them and stops on the
// zero word after.
TEST(Traps, MultiplyAndDivideTrapOnlyOnTheV7Erc32)
{
    const struct {
        const char *name;
        std::vector<uint8_t> prom;
    } instructions[] = {
        {"umul %g0, %g0, %g1", {0x82, 0x50, 0x00, 0x00}},
        {"udiv %g0, 1, %g1", {0x82, 0x70, 0x20, 0x01}},
    };
    for (const auto &insn : instructions) {
        for (const bool erc32 : {false, true}) {
            SCOPED_TRACE(std::string(insn.name) + (erc32 ? " on ERC32" : " on ORVA3"));
            bootsim::BoardConfig board;
            board.family = erc32 ? bootsim::Family::erc32 : bootsim::Family::orva3;
            Simulator sim(board);
            std::string error;
            ASSERT_TRUE(sim.load(insn.prom, &error)) << error;
            EXPECT_EQ(sim.run(100, ""), StopReason::error_mode);
            EXPECT_EQ(sim.cpu().trap_count(bootsim::trap::illegal_instruction), 1u);
            EXPECT_NE(sim.cpu().error_text().find(erc32 ? "at pc 0x00000000" : "at pc 0x00000004"),
                      std::string::npos)
                << sim.cpu().error_text();
        }
    }
}

TEST(Traps, ErrorModeTrapIsCounted)
{
    Simulator sim;
    std::string error;
    ASSERT_TRUE(sim.load({0xC2, 0x00, 0x20, 0x01}, &error)) << error; // ld [%g0 + 1], %g1
    EXPECT_EQ(sim.run(100, ""), StopReason::error_mode);
    EXPECT_EQ(sim.cpu().trap_count(bootsim::trap::mem_address_not_aligned), 1u);
}

struct SpinCase {
    const char *name;
    std::vector<uint8_t> prom;
    StopReason with_spin_stop;
    uint32_t pc; // where the run ended
};

void PrintTo(const SpinCase &c, std::ostream *os)
{
    *os << c.name;
}

class SpinStop : public ::testing::TestWithParam<SpinCase>
{
};

// Only a branch always to itself ends the run; loops that go somewhere
// else or that the condition could leave run on to the limit.
TEST_P(SpinStop, EndsTheRunOnlyAtABranchAlwaysToItself)
{
    const SpinCase &c = GetParam();
    Simulator sim;
    std::string error;
    ASSERT_TRUE(sim.load(c.prom, &error)) << error;
    EXPECT_EQ(sim.run(1000, ""), StopReason::instruction_limit) << "off unless asked for";
    ASSERT_TRUE(sim.load(c.prom, &error)) << error;
    sim.set_stop_on_spin(true);
    const StopReason reason = sim.run(1000, "");
    EXPECT_EQ(reason, c.with_spin_stop);
    EXPECT_EQ(sim.cpu().pc(), c.pc);
    if (reason == StopReason::spin) {
        EXPECT_EQ(sim.stop_message(reason),
                  "stopped: the processor spins at 0x00000008 after 2 instructions");
    }
}

// nop, nop, then the loop word under test with a nop in its delay slot.
std::vector<uint8_t> after_two_nops(uint32_t loop)
{
    std::vector<uint8_t> prom;
    for (uint32_t word : {0x01000000u, 0x01000000u, loop, 0x01000000u})
        for (int shift = 24; shift >= 0; shift -= 8)
            prom.push_back(static_cast<uint8_t>(word >> shift));
    return prom;
}

INSTANTIATE_TEST_SUITE_P(
    Loops, SpinStop,
    ::testing::Values(
        SpinCase{"ba_self", after_two_nops(0x10800000), StopReason::spin, 8},
        SpinCase{"ba_annul_self", after_two_nops(0x30800000), StopReason::spin, 8},
        // bne . with Z clear: a spin in practice, but not a branch always.
        SpinCase{"bne_self", after_two_nops(0x12800000), StopReason::instruction_limit, 8},
        // ba back to the first nop: a two-word loop.
        SpinCase{"ba_back", after_two_nops(0x10BFFFFE), StopReason::instruction_limit, 0}),
    [](const ::testing::TestParamInfo<SpinCase> &p) { return std::string(p.param.name); });

TEST(Identity, PsrAndAsr17ReportTheBoardsProcessor)
{
    bootsim::BoardConfig board;
    board.processor_version = 0xF2;
    Simulator sim(board);
    std::string error;
    // rd %psr, %g1; rd %asr17, %g2; wr %g0, 0x80, %psr; rd %psr, %g3; ba .; nop
    ASSERT_TRUE(sim.load(
        words({0x83480000, 0x85444000, 0x81882080, 0x87480000, 0x10800000, 0x01000000}), &error))
        << error;
    sim.set_stop_on_spin(true);
    ASSERT_EQ(sim.run(100, ""), StopReason::spin);
    EXPECT_EQ(sim.cpu().reg(1), 0xF2000080u);
    EXPECT_EQ(sim.cpu().reg(2), 0x00000007u) << "index 0, eight windows";
    EXPECT_EQ(sim.cpu().reg(3) >> 24, 0xF2u) << "not writable";
}

TEST(Traps, FetchOutsidePromTrapsAsInstructionAccess)
{
    Simulator sim;
    std::string error;
    // The PROM is the image's size: a jump into the hole after it traps.
    // sethi %hi(0x20000000), %g1; jmp %g1; nop
    ASSERT_TRUE(sim.load({0x03, 0x08, 0x00, 0x00, 0x81, 0xC0, 0x40, 0x00, 0x01, 0, 0, 0}, &error))
        << error;
    EXPECT_EQ(sim.run(100, ""), StopReason::error_mode);
    EXPECT_EQ(sim.cpu().error_text(),
              "error mode: instruction access exception (trap 0x01) at pc 0x20000000 with "
              "traps disabled");
}

} // namespace

// The integer unit on hand-assembled programs.  Expected values follow the
// SPARC V8 instruction definitions.
#include "program_run.h"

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

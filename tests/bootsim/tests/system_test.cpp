// The simulated board: console UART, plug-and-play records, and tiny boot
// images made from the project's own loaders.
#include "program_run.h"

#include <gmock/gmock.h>

using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace
{

// Runs small boot programs through run_program and checks what each leaves behind: console text,
// words in simulated memory and, for the loader images, the CPU state recorded at the
// application's entry. The loader checks share one parameterised body fed by a table of image
// names and expected console texts. Results are read at fixed addresses, so these constants must
// agree with the programs that store there.
constexpr uint32_t pnp_found = 0x40000000;
constexpr uint32_t stack_top = 0x40100000;
constexpr uint32_t app_entry_regs = 0x40000008; // where boot.S's application keeps %sp, %fp

TEST(Uart, SendsOnlyWhileTheTransmitterIsEnabled)
{
    auto sim = run_program("uart");
    EXPECT_EQ(sim->console(), "okdone\n");
}

TEST(PlugAndPlay, ScannerFindsTheApbDevicesAtTheirAddresses)
{
    auto sim = run_program("pnp");
    // Each device takes two words, address then irq, so the timer starts at +8 and the absent one
    // at +16.
    EXPECT_EQ(word_at(*sim, pnp_found + 0), 0x80000100u) << "UART address";
    EXPECT_EQ(word_at(*sim, pnp_found + 4), 2u) << "UART irq";
    EXPECT_EQ(word_at(*sim, pnp_found + 8), 0x80000300u) << "timer address";
    EXPECT_EQ(word_at(*sim, pnp_found + 12), 8u) << "timer irq";
    EXPECT_EQ(word_at(*sim, pnp_found + 16), 0u) << "absent device";
    EXPECT_EQ(sim->console(), "pdone\n") << "printed through the UART it found";
}

struct ImageCase {
    const char *name;
    std::vector<std::string> lines; // in order
};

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
        size_t found = out.find(line, at);
        ASSERT_NE(found, std::string::npos)
            << "missing, or out of order: " << line << "\nconsole:\n"
            << out;
        // Resuming after the match enforces order. The bare "\n\n\r" of unpack_image would
        // otherwise match the start of the banner again.
        at = found + line.size();
    }
    EXPECT_THAT(out, ::testing::EndsWith("hello from RAM\ndone\n"));

    const bootsim::EntryState &entry = sim->entry_state();
    ASSERT_TRUE(entry.seen);
    EXPECT_EQ(entry.pc, 0x40000000u);
    EXPECT_EQ(entry.cwp, 0);
    // Bit 1 marks window 1 invalid, the window a restore from window 0 would enter.
    EXPECT_EQ(entry.wim, 2u);
    // The condition codes are masked out because they depend on whichever instruction last set
    // them.
    EXPECT_EQ(entry.psr & ~bootsim::SparcCpu::psr_icc, 0xF3000080u)
        << "other PSR fields as the start-up code left them";
    EXPECT_LT(entry.sp, stack_top) << "on the loader's stack";
    EXPECT_GE(entry.sp, stack_top - 0x1000);
    EXPECT_EQ(word_at(*sim, app_entry_regs), entry.sp) << "what the application saw";
    EXPECT_EQ(word_at(*sim, app_entry_regs + 4), entry.fp);
}

// The generator supplies readable test names; GoogleTest accepts only letters, digits and
// underscores there.
INSTANTIATE_TEST_SUITE_P(
    Images, LoaderImage,
    ::testing::Values(ImageCase{"copy_image", {" moving app from 0x", " to 0x40000000\n\r"}},
                      ImageCase{"unpack_image",
                                {"\n\n\r  BOOTKILN boot loader v2.0.62\n\r", "\n\n\r",
                                 "  tiny test image\n\r", "  loading app\n\r",
                                 "\n\r  starting app\n\n\r"}}),
    [](const ::testing::TestParamInfo<ImageCase> &p) { return std::string(p.param.name); });

} // namespace

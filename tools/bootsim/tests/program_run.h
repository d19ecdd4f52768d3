// Loads one of the assembled test programs into a fresh simulator and runs
// it until it prints "done\n".
#ifndef BOOTSIM_PROGRAM_RUN_H
#define BOOTSIM_PROGRAM_RUN_H

#include "image_loader.h"
#include "simulator.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

inline std::string program_path(const std::string &name)
{
    return std::string(BOOTSIM_PROGRAM_DIR) + "/" + name + ".elf";
}

// Fails the test unless the program reaches its end.
inline std::unique_ptr<bootsim::Simulator> run_program(const std::string &name,
                                                       const bootsim::BoardConfig &board = {})
{
    auto sim = std::make_unique<bootsim::Simulator>(board);
    std::vector<uint8_t> image;
    std::string error;
    EXPECT_TRUE(bootsim::read_file(program_path(name), &image, &error)) << error;
    EXPECT_TRUE(sim->load(image, &error)) << error;
    bootsim::StopReason reason = sim->run(2000000, "done\n");
    EXPECT_EQ(reason, bootsim::StopReason::stop_text)
        << sim->stop_message(reason) << "\nconsole: " << sim->console();
    return sim;
}

inline uint32_t word_at(bootsim::Simulator &sim, uint32_t addr)
{
    uint32_t v = 0xDEADBEEF;
    EXPECT_TRUE(sim.system().read(addr, 4, &v)) << std::hex << addr;
    return v;
}

#endif

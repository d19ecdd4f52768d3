// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
// Loads one of the assembled test programs into a fresh simulator and runs
// it until it prints "done\n".
#ifndef BOOTSIM_PROGRAM_RUN_H
#define BOOTSIM_PROGRAM_RUN_H

#include "image_loader.h"
#include "orva_system.h"
#include "simulator.h"

#include <gtest/gtest.h>

#include <initializer_list>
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

// Big-endian bytes of instruction or data words, for programs put in memory
// by hand.
inline std::vector<uint8_t> words(std::initializer_list<uint32_t> list)
{
    std::vector<uint8_t> bytes;
    for (uint32_t word : list)
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.push_back(static_cast<uint8_t>(word >> shift));
    return bytes;
}

inline uint32_t word_at(bootsim::Simulator &sim, uint32_t addr)
{
    uint32_t v = 0xDEADBEEF;
    EXPECT_TRUE(sim.system().read(addr, 4, &v)) << std::hex << addr;
    return v;
}

#endif

// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#ifndef BOOTKILN_IMAGEBUILD_H
#define BOOTKILN_IMAGEBUILD_H

#include <string>
#include <vector>

struct Failure;
struct ImagePlan;
struct Toolchain;

// Where the image goes and what to leave behind.
struct BuildRequest {
    std::string output = "prom.out"; // ELF image
    std::string binary;              // raw binary, when not empty
    std::string srec;                // S-records, when not empty
    bool dump = false;               // leave the assembly in dump.s
    std::string target_dir;          // sectunpack.o, busprobe.o, decode.o, kilnlibc.o
    std::string version;                     // the one the loader's banner names
    std::vector<std::string> compile_flags; // passed on to the compiler
    int verbosity = 0;                      // 1: -v, 2: -V
};

// Refuses, before any work, outputs that cannot be replaced by a file: a
// path that exists and is not a regular file (a folder, a device), two
// outputs naming the same file, or an output naming one of the `inputs`,
// which the image would overwrite. Names the option(s) with exit code 1.
bool check_outputs(const BuildRequest &request, const std::vector<std::string> &inputs,
                   Failure *failure);

// Assembles the plan's start-up code and data, links it with the target
// objects and writes the outputs. Every output is written to a temporary
// file beside it and renamed only when all of them are complete, so a
// failure leaves the files that were there untouched.
bool build_image(const ImagePlan &plan, const Toolchain &toolchain, const BuildRequest &request,
                 Failure *failure);

#endif

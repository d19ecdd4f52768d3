# SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
# Fuzz targets built with clang's libFuzzer, beside the normal build.
#
# The project's host code is built by the default compiler; a fuzz target
# is compiled by clang++ straight from its sources (with AddressSanitizer
# and UndefinedBehaviorSanitizer), so it works whatever that compiler is.
#
#   kiln_fuzz_target(NAME
#       SOURCES <files>...          the harness and the code under test
#       [INCLUDES <dirs>...]        include folders
#       [FLAGS <args>...]           further compiler arguments (may hold
#                                   generator expressions, e.g. for Qt)
#       [LIBS <args>...]            further link arguments
#       [SEEDS <dir>]               read-only seed inputs
#       [SECONDS <n>])              how long the test runs (default 5)
#
# makes the program `NAME` in the build's bin folder and the test
# `fuzz.NAME`, which runs it for SECONDS seconds from SEEDS, keeping what it
# finds in a corpus folder of the build tree. bench/fuzz/run runs the same
# programs for longer. Nothing is defined when clang or its fuzzer runtime
# is missing (KILN_FUZZ is then OFF).

find_program(KILN_CLANGXX NAMES clang++ clang++-19 clang++-18 clang++-17 clang++-16 clang++-15
    clang++-14)
set(KILN_FUZZ OFF)
if(KILN_CLANGXX)
    set(_probe_dir ${CMAKE_BINARY_DIR}/CMakeFiles/kiln-fuzz-probe)
    file(MAKE_DIRECTORY ${_probe_dir})
    file(WRITE ${_probe_dir}/probe.cpp
        "#include <cstddef>\n#include <cstdint>\n"
        "extern \"C\" int LLVMFuzzerTestOneInput(const uint8_t *, size_t) { return 0; }\n")
    execute_process(
        COMMAND ${KILN_CLANGXX} -fsanitize=fuzzer,address,undefined probe.cpp -o probe
        WORKING_DIRECTORY ${_probe_dir}
        RESULT_VARIABLE _probe_result OUTPUT_QUIET ERROR_QUIET)
    if(_probe_result EQUAL 0)
        set(KILN_FUZZ ON)
    endif()
endif()
message(STATUS "Fuzz targets (clang libFuzzer): ${KILN_FUZZ}")

function(kiln_fuzz_target name)
    if(NOT KILN_FUZZ)
        return()
    endif()
    cmake_parse_arguments(PARSE_ARGV 1 F "" "SEEDS;SECONDS" "SOURCES;INCLUDES;FLAGS;LIBS")
    if(NOT F_SECONDS)
        set(F_SECONDS 5)
    endif()
    set(sources)
    foreach(s IN LISTS F_SOURCES)
        get_filename_component(abs ${s} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
        list(APPEND sources ${abs})
    endforeach()
    set(includes)
    foreach(dir IN LISTS F_INCLUDES)
        get_filename_component(abs ${dir} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
        list(APPEND includes -I${abs})
    endforeach()
    set(program ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${name})
    add_custom_command(OUTPUT ${program}
        COMMAND ${KILN_CLANGXX} -std=c++17 -g -O1 -fno-omit-frame-pointer
                -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
                ${includes} ${F_FLAGS} ${sources} ${F_LIBS} -o ${program}
        DEPENDS ${sources}
        COMMENT "libFuzzer target ${name}"
        COMMAND_EXPAND_LISTS
        VERBATIM)
    add_custom_target(${name} ALL DEPENDS ${program})
    set(corpus ${CMAKE_BINARY_DIR}/fuzz-corpus/${name})
    file(MAKE_DIRECTORY ${corpus})
    set(seeds)
    if(F_SEEDS)
        get_filename_component(seeds ${F_SEEDS} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    endif()
    add_test(NAME fuzz.${name}
        COMMAND ${program} -max_total_time=${F_SECONDS} -timeout=10 -rss_limit_mb=2048
                -print_final_stats=0 ${corpus} ${seeds})
    set_tests_properties(fuzz.${name} PROPERTIES TIMEOUT 120 LABELS fuzz)
endfunction()

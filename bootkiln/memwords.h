// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#ifndef BOOTKILN_MEMWORDS_H
#define BOOTKILN_MEMWORDS_H

#include <cstdint>
#include <string>

struct Options;

// The memory controller's three configuration words: each one typed with
// -memcfg1/2/3, or else computed from the memory options with the same
// arithmetic as kilnpanel's calculator. On failure names the culprit.
bool memory_words(const Options &options, uint32_t words[3], std::string *culprit,
                  std::string *what);

// The DDR controller's first word and the DDR2 controller's first and third
// words: typed with -ddrspa_cfg1, -ddr2spa_cfg1 and -ddr2spa_cfg3, or else
// computed from -ddrram, -ddrcol, -ddrfreq and -ddrrefresh like the
// calculator does. On failure names the culprit.
bool ddr_words(const Options &options, uint32_t words[3], std::string *culprit, std::string *what);

#endif

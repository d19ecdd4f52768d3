// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
// Feeds arbitrary command lines (words separated by NUL bytes) to the
// option parser and the value readers.

#include "options.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

// The help text's boot-time paragraph lives with the boot estimate, which
// needs the whole codec; nothing here prints the help.
const char *boot_estimate_assumptions()
{
    return "";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<std::string> args(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            args.emplace_back();
        else
            args.back() += char(data[i]);
    }
    Options options;
    Failure failure;
    if (!parse_options(args, &options, &failure)) {
        if (failure.culprit.empty() || failure.what.empty() || failure.exit_code != exit_usage)
            std::abort();
    } else {
        for (const auto *list : {&options.mpentry, &options.mpstack, &options.mpuart}) {
            if (list->given && (list->value.empty() || list->value.size() > 16))
                std::abort();
        }
    }
    for (const std::string &word : args) {
        uint32_t value = 0;
        parse_address(word, &value);
        parse_word(word, &value);
    }
    return 0;
}

// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
// The manual pages as the build wrote them.

#include "options.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>

namespace
{

std::string page(const char *name)
{
    std::ifstream in(std::string(KILN_MAN_DIR) + "/" + name);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(Manual, ListsEveryOptionOfTheTable)
{
    const std::string roff = page("bootkiln.1");
    ASSERT_FALSE(roff.empty());
    for (const OptionDef &def : option_table()) {
        std::string name = def.own ? "\\-\\-" : "\\-";
        for (const char *c = def.name; *c; ++c)
            name += *c == '-' ? std::string("\\-") : std::string(1, *c);
        const std::string item = ".TP\n\\fB" + name + "\\fR";
        const size_t at = roff.find(item);
        ASSERT_NE(at, std::string::npos) << def.name;
        EXPECT_TRUE(roff[at + item.size()] == ' ' || roff[at + item.size()] == '\n') << def.name;
    }
}

// groff, as man runs it, has nothing to say about the pages: no unknown
// macro or escape, nothing our text turned into a request.
TEST(Manual, PagesReadWithoutWarnings)
{
    for (const char *name : {"bootkiln.1", "bootkiln-info.5"}) {
        const std::string command = std::string("groff -man -ww -z -Tutf8 ") + KILN_MAN_DIR +
                                    "/" + name + " 2>&1";
        std::string said;
        std::FILE *pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        char buf[512];
        while (std::fgets(buf, sizeof buf, pipe))
            said += buf;
        EXPECT_EQ(pclose(pipe), 0) << name;
        EXPECT_EQ(said, "") << name;
    }
}

} // namespace

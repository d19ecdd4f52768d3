// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#include "board.h"

#include "agga4_system.h"
#include "erc32_system.h"
#include "orva_system.h"
#include "sparc_cpu.h"

namespace bootsim
{

namespace
{

struct FamilyName {
    Family family;
    const char *name;
};

constexpr FamilyName family_names[] = {
    {Family::orva3, "orva3"},
    {Family::orva2, "orva2"},
    {Family::erc32, "erc32"},
    {Family::agga4, "agga4"},
};

} // namespace

const char *family_name(Family family)
{
    for (const FamilyName &f : family_names) {
        if (f.family == family)
            return f.name;
    }
    return "?";
}

bool parse_family(const std::string &name, Family *family)
{
    for (const FamilyName &f : family_names) {
        if (name == f.name) {
            *family = f.family;
            return true;
        }
    }
    return false;
}

CpuConfig Board::cpu_config(unsigned n) const
{
    (void)n;
    return CpuConfig{config_.register_windows, config_.fpu};
}

void Board::reset_processor(SparcCpu &cpu, unsigned n, uint32_t entry) const
{
    cpu.set_identity(config_.processor_version, n);
    cpu.reset(config_.reset_address.value_or(entry));
}

std::unique_ptr<Board> make_board(const BoardConfig &config, std::string *error)
{
    if (config.processors < 1 || config.processors > BoardConfig::max_processors) {
        *error = "from 1 to " + std::to_string(BoardConfig::max_processors) + " processors";
        return nullptr;
    }
    switch (config.family) {
    case Family::orva3:
        return std::make_unique<OrvaSystem>(config);
    case Family::orva2:
    case Family::erc32:
    case Family::agga4:
        if (config.processors != 1) {
            *error = std::string("one processor on ") + family_name(config.family);
            return nullptr;
        }
        if (config.family == Family::orva2)
            return std::make_unique<OrvaSystem>(config);
        if (config.family == Family::erc32)
            return std::make_unique<Erc32System>(config);
        return std::make_unique<Agga4System>(config);
    }
    *error = std::string("no board model for ") + family_name(config.family);
    return nullptr;
}

} // namespace bootsim

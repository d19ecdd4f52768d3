#include "memwords.h"

#include "options.h"

bool memory_words(const Options &options, uint32_t words[3], std::string *culprit,
                  std::string *what)
{
    (void)culprit;
    (void)what;
    words[0] = options.number("memcfg1", 0);
    words[1] = options.number("memcfg2", 0);
    words[2] = options.number("memcfg3", 0);
    return true;
}

#include "compressor.h"

bool compress_section(const std::vector<uint8_t> &bytes, std::vector<uint8_t> *stream)
{
    (void)bytes;
    stream->clear();
    return false;
}

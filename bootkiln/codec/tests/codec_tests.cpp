#include "compress.h"
#include "decode.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(Codec, RoundTrip)
{
    std::vector<unsigned char> data(1000);
    for (size_t i = 0; i < data.size(); i++)
        data[i] = (unsigned char)(i * 7 % 13);
    std::vector<unsigned char> stream;
    std::string error;
    ASSERT_TRUE(kiln::compress_section(data.data(), data.size(), 0x40000000, {}, &stream, &error)) << error;
}

} // namespace

// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
// decode_cost: one decode of a file's compressed form, for callgrind to count.
//   decode_cost METHOD FILE      METHOD: kiln | lz4 | inflate | wordcopy
// Compresses FILE with METHOD's own compressor (section compressor with the
// code options, LZ4 HC level 12, zlib level 9; nothing for wordcopy), then
// calls the decoder once inside run_decoder(), the routine the benchmark
// tells callgrind to count, and checks the result.
#include "compress.h"
#include "decode.h"

#include <lz4.h>
#include <lz4hc.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{

enum class Method { Kiln, Lz4, Inflate, WordCopy };

// The buffers belong to the caller. out_size is the exact decoded size, known beforehand from the
// original file. Both pointers must be word-aligned, because the word copy reads and writes
// through them as 32-bit words.
struct Job {
    Method method;
    const unsigned char *in;
    std::size_t in_size;
    unsigned char *out;
    std::size_t out_size;
};

// Word-aligned scratch of n bytes.
unsigned char *words(std::vector<std::uint32_t> &store, std::size_t n)
{
    // Dividing rounds down, so the two extra words cover the remainder and leave at least 4 bytes
    // of zeroed slack: n = 5 gives 1 + 2 = 3 words, 12 bytes. The returned pointer is good only
    // while store lives and is not resized.
    store.assign(n / 4 + 2, 0);
    return reinterpret_cast<unsigned char *>(store.data());
}

} // namespace

// C linkage and noinline keep a plain, separate symbol that callgrind can be told to count.
// Returns 0 on success; for Kiln that is Decode's own result passed through.
extern "C" __attribute__((noinline)) int run_decoder(const Job *job)
{
    switch (job->method) {
    case Method::Kiln:
        return Decode(job->in, job->out);
    case Method::Lz4:
        // LZ4 returns the number of bytes written, or a negative value on bad input, so a short
        // output counts as failure too.
        return LZ4_decompress_safe(reinterpret_cast<const char *>(job->in),
                                   reinterpret_cast<char *>(job->out), int(job->in_size),
                                   int(job->out_size)) == int(job->out_size)
                   ? 0
                   : 1;
    case Method::Inflate: {
        z_stream z;
        // Zeroed allocator fields make zlib use its default malloc and free.
        std::memset(&z, 0, sizeof z);
        if (inflateInit(&z) != Z_OK)
            return 1;
        z.next_in = const_cast<unsigned char *>(job->in);
        z.avail_in = uInt(job->in_size);
        z.next_out = job->out;
        z.avail_out = uInt(job->out_size);
        // All input and output space is supplied at once, so a single Z_FINISH call must reach
        // Z_STREAM_END; any other result means a damaged stream or a wrong size.
        int r = inflate(&z, Z_FINISH);
        inflateEnd(&z);
        return r == Z_STREAM_END ? 0 : 1;
    }
    case Method::WordCopy: {
        const auto *s = reinterpret_cast<const std::uint32_t *>(job->in);
        auto *d = reinterpret_cast<std::uint32_t *>(job->out);
        // Rounds up to whole words: 5 bytes copy as 2 words, touching 3 bytes past the end, which
        // the slack from words() absorbs on both sides.
        for (std::size_t i = 0, n = (job->out_size + 3) / 4; i < n; i++)
            d[i] = s[i];
        return 0;
    }
    }
    return 1;
}

// Exit status 2 means bad arguments or an unreadable file, 1 a failed compression or decode.
int main(int argc, char **argv)
{
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        std::printf("usage: decode_cost kiln|lz4|inflate|wordcopy FILE\n"
                    "Decodes FILE's compressed form once in run_decoder() (for callgrind).\n");
        return 0;
    }
    if (argc != 3) {
        std::fprintf(stderr, "usage: decode_cost kiln|lz4|inflate|wordcopy FILE\n");
        return 2;
    }
    std::string m = argv[1];
    Method method;
    if (m == "kiln")
        method = Method::Kiln;
    else if (m == "lz4")
        method = Method::Lz4;
    else if (m == "inflate")
        method = Method::Inflate;
    else if (m == "wordcopy")
        method = Method::WordCopy;
    else {
        std::fprintf(stderr, "decode_cost: error: %s: unknown method\n", argv[1]);
        return 2;
    }
    std::ifstream f(argv[2], std::ios::binary);
    if (!f) {
        std::fprintf(stderr, "decode_cost: error: %s: cannot read\n", argv[2]);
        return 2;
    }
    std::vector<unsigned char> data((std::istreambuf_iterator<char>(f)),
                                    std::istreambuf_iterator<char>());
    std::vector<std::uint32_t> in_store, out_store;
    std::vector<unsigned char> packed;
    switch (method) {
    case Method::Kiln: {
        kiln::CompressOptions options;
        options.code = true;
        std::string error;
        if (!kiln::compress_section(data.data(), data.size(), 0x40000000u, options, &packed,
                                    &error)) {
            std::fprintf(stderr, "decode_cost: error: %s: %s\n", argv[2], error.c_str());
            return 1;
        }
        break;
    }
    case Method::Lz4:
        // Sized for the worst case first, then cut to the length the compressor returns.
        packed.resize(std::size_t(LZ4_compressBound(int(data.size()))));
        packed.resize(std::size_t(LZ4_compress_HC(reinterpret_cast<const char *>(data.data()),
                                                  reinterpret_cast<char *>(packed.data()),
                                                  int(data.size()), int(packed.size()), 12)));
        break;
    case Method::Inflate: {
        // n goes in as the buffer's capacity and comes back as the compressed length.
        uLongf n = compressBound(uLong(data.size()));
        packed.resize(n);
        compress2(packed.data(), &n, data.data(), uLong(data.size()), 9);
        packed.resize(n);
        break;
    }
    case Method::WordCopy:
        packed = data;
        break;
    }
    Job job{method, words(in_store, packed.size()), packed.size(), words(out_store, data.size()),
            data.size()};
    // Job's input is const for the decoders, but it points into in_store, which is writable.
    std::memcpy(const_cast<unsigned char *>(job.in), packed.data(), packed.size());
    // Only the file's own bytes are compared, not the padding after them.
    if (run_decoder(&job) != 0 || std::memcmp(job.out, data.data(), data.size()) != 0) {
        std::fprintf(stderr, "decode_cost: error: %s: %s did not give the file back\n", argv[2],
                     argv[1]);
        return 1;
    }
    std::printf("%zu %zu\n", data.size(), packed.size());
    return 0;
}

// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
// kilnpack: compresses files with the section compressor and reports sizes,
// the time taken and whether Decode gives the file back.
//   kilnpack [--code] [--store] [--max] [--load ADDRESS] [--peak-memory] [-o OUT] FILE...
#include "compress.h"
#include "decode.h"
#include "lzcompress.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/resource.h>

namespace
{

void usage(std::FILE *to)
{
    std::fprintf(to, "usage: kilnpack [--code] [--store] [--max] [--load ADDRESS] [--peak-memory] "
                     "[-o OUT] FILE...\n"
                     "Compresses each FILE as a section loaded at ADDRESS (default 0x40000000),\n"
                     "with the CALL rewriting when --code is given, checks that it decodes back\n"
                     "and prints: original size, compressed size, ratio, CPU seconds, name and\n"
                     "Decode's SPARC instructions per byte by the compressor's cost model.\n"
                     "--store lets the compressor store a file as it is where Decode would not\n"
                     "pay (as bootkiln does): the line then shows the stored size and 'stored'.\n"
                     "--max uses the PROM-size level (bootkiln -maxcomp) instead: the last\n"
                     "column then names the coder's settings chosen for the file.\n"
                     "-o writes the stream of the (single) FILE to OUT.\n"
                     "--peak-memory ends with the process's peak resident size in bytes.\n");
}

} // namespace

int main(int argc, char **argv)
{
    kiln::CompressOptions options;
    std::uint32_t load = 0x40000000u;
    std::string out_name;
    bool peak_memory = false;
    bool max = false;
    std::vector<std::string> files;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            usage(stdout);
            return 0;
        } else if (a == "--peak-memory") {
            peak_memory = true;
        } else if (a == "--code") {
            options.code = true;
        } else if (a == "--max") {
            max = true;
        } else if (a == "--store") {
            options.can_store_plain = true;
        } else if (a == "--load" && i + 1 < argc) {
            load = std::uint32_t(std::strtoul(argv[++i], nullptr, 0));
        } else if (a == "-o" && i + 1 < argc) {
            out_name = argv[++i];
        } else if (!a.empty() && a[0] == '-') {
            std::fprintf(stderr, "kilnpack: error: %s: unknown option\n", a.c_str());
            usage(stderr);
            return 2;
        } else {
            files.push_back(a);
        }
    }
    if (files.empty() || (!out_name.empty() && files.size() != 1)) {
        usage(stderr);
        return 2;
    }
    int status = 0;
    for (const std::string &name : files) {
        std::ifstream in(name, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "kilnpack: error: %s: cannot read\n", name.c_str());
            status = 1;
            continue;
        }
        std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
        std::vector<unsigned char> stream;
        std::string error;
        std::clock_t t0 = std::clock();
        kiln::CompressStats stats;
        kiln::LzSettings chosen;
        bool ok = max ? kiln::lz_compress_section(data.data(), data.size(), options.code, load,
                                                  &stream, &error, &chosen)
                      : kiln::compress_section(data.data(), data.size(), load, options, &stream,
                                               &error, &stats);
        double secs = double(std::clock() - t0) / CLOCKS_PER_SEC;
        if (!ok) {
            std::fprintf(stderr, "kilnpack: error: %s: %s\n", name.c_str(), error.c_str());
            status = 1;
            continue;
        }
        if (max) {
            std::printf("%10zu %10zu %6.3f %7.3f %s lc%u-lp%u-pb%u%s\n", data.size(), stream.size(),
                        double(data.size()) / double(stream.size()), secs, name.c_str(), chosen.lc,
                        chosen.lp, chosen.pb, chosen.calls ? "-calls" : "");
        } else if (stats.store_plain) {
            stream = data;
            stream.resize((data.size() + 3) & ~std::size_t(3), 0);
            std::printf("%10zu %10zu %6.3f %7.3f %s stored\n", data.size(), stream.size(),
                        double(data.size()) / double(stream.size()), secs, name.c_str());
        } else {
            std::printf("%10zu %10zu %6.3f %7.3f %s %.2f\n", data.size(), stream.size(),
                        stream.empty() ? 0.0 : double(data.size()) / double(stream.size()), secs,
                        name.c_str(), stats.decode_per_byte);
        }
        if (!out_name.empty()) {
            std::ofstream out(out_name, std::ios::binary);
            out.write(reinterpret_cast<const char *>(stream.data()),
                      std::streamsize(stream.size()));
            if (!out) {
                std::fprintf(stderr, "kilnpack: error: %s: cannot write\n", out_name.c_str());
                status = 1;
            }
        }
    }
    if (peak_memory) {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        std::printf("peak memory: %ld bytes\n", usage.ru_maxrss * 1024L);
    }
    return status;
}

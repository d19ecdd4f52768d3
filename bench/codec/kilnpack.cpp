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

// Command-line options are gathered once into an Arguments, which the later steps read without
// changing. Each file then goes through pack_file on its own: it is read whole into memory,
// compressed by one of two compressors, timed, reported as one line and, with -o, written out. A
// failure is reported on stderr and returned as false, so main can go on to the next file and
// still exit with 1. Bad usage exits with 2 before a file is opened.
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

// options reaches compress_section whole, but the --max path takes just options.code from it, so
// --store has no effect together with --max.
struct Arguments {
    kiln::CompressOptions options;
    std::uint32_t load = 0x40000000u;
    // Empty stands for "no -o": both the argument check and pack_file test for it.
    std::string out_name;
    bool peak_memory = false;
    bool max = false;
    std::vector<std::string> files;
};

// Returns -1 when the arguments are good, else the exit status (after
// printing the usage).
int parse_arguments(int argc, char **argv, Arguments *a)
{
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            usage(stdout);
            return 0;
        } else if (arg == "--peak-memory") {
            a->peak_memory = true;
        } else if (arg == "--code") {
            a->options.code = true;
        } else if (arg == "--max") {
            a->max = true;
        } else if (arg == "--store") {
            a->options.can_store_plain = true;
        } else if (arg == "--load" && i + 1 < argc) {
            // Base 0 lets the prefix choose the notation: 0x40000000 is read as hexadecimal, 4096
            // as decimal and 010 as octal 8.
            a->load = std::uint32_t(std::strtoul(argv[++i], nullptr, 0));
        } else if (arg == "-o" && i + 1 < argc) {
            a->out_name = argv[++i];
        } else if (!arg.empty() && arg[0] == '-') {
            std::fprintf(stderr, "kilnpack: error: %s: unknown option\n", arg.c_str());
            usage(stderr);
            return 2;
        } else {
            a->files.push_back(arg);
        }
    }
    // OUT holds a single stream, so -o is refused with two or more files.
    if (a->files.empty() || (!a->out_name.empty() && a->files.size() != 1)) {
        usage(stderr);
        return 2;
    }
    return -1;
}

// The file's line: its sizes, ratio and CPU time, then Decode's cost per
// byte, the coder's settings (--max) or 'stored'.
void print_line(const std::string &name, const Arguments &a, std::size_t size,
                const std::vector<unsigned char> &stream, double secs,
                const kiln::CompressStats &stats, const kiln::LzSettings &chosen)
{
    // Tested first because lz_compress_section is not handed the stats: with --max they hold no
    // result, and only chosen does. Without --max it is the other way round.
    if (a.max) {
        std::printf("%10zu %10zu %6.3f %7.3f %s lc%u-lp%u-pb%u%s\n", size, stream.size(),
                    double(size) / double(stream.size()), secs, name.c_str(), chosen.lc, chosen.lp,
                    chosen.pb, chosen.calls ? "-calls" : "");
    } else if (stats.store_plain) {
        std::printf("%10zu %10zu %6.3f %7.3f %s stored\n", size, stream.size(),
                    double(size) / double(stream.size()), secs, name.c_str());
    } else {
        // The ratio is original over compressed, so 1000 bytes packed into 400 print 2.500. An
        // empty stream prints 0 instead of dividing by zero.
        std::printf("%10zu %10zu %6.3f %7.3f %s %.2f\n", size, stream.size(),
                    stream.empty() ? 0.0 : double(size) / double(stream.size()), secs, name.c_str(),
                    stats.decode_per_byte);
    }
}

bool write_stream(const std::string &out_name, const std::vector<unsigned char> &stream)
{
    std::ofstream out(out_name, std::ios::binary);
    out.write(reinterpret_cast<const char *>(stream.data()), std::streamsize(stream.size()));
    // A failed open leaves the stream in a failed state, so this one test reports that case as
    // well as a failed write.
    if (!out) {
        std::fprintf(stderr, "kilnpack: error: %s: cannot write\n", out_name.c_str());
        return false;
    }
    return true;
}

// Compresses one file, prints its line and writes its stream with -o;
// false after saying what failed.
bool pack_file(const std::string &name, const Arguments &a)
{
    std::ifstream in(name, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "kilnpack: error: %s: cannot read\n", name.c_str());
        return false;
    }
    // The inner parentheses keep this from being parsed as a function declaration. These iterators
    // deliver raw bytes, without skipping whitespace as formatted input would.
    std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    std::vector<unsigned char> stream;
    std::string error;
    // Started after the file is in memory, so reading it is not counted. clock() measures the
    // process's CPU time, not elapsed time.
    std::clock_t t0 = std::clock();
    kiln::CompressStats stats;
    kiln::LzSettings chosen;
    bool ok = a.max ? kiln::lz_compress_section(data.data(), data.size(), a.options.code, a.load,
                                                &stream, &error, &chosen)
                    : kiln::compress_section(data.data(), data.size(), a.load, a.options, &stream,
                                             &error, &stats);
    double secs = double(std::clock() - t0) / CLOCKS_PER_SEC;
    if (!ok) {
        std::fprintf(stderr, "kilnpack: error: %s: %s\n", name.c_str(), error.c_str());
        return false;
    }
    // A stored file is its own stream, in whole words as the loader copies it.
    if (!a.max && stats.store_plain) {
        stream = data;
        // Rounds up to a multiple of four with zero bytes: 5 becomes (5 + 3) & ~3 = 8, while 8
        // stays 8. The printed line keeps the unpadded original size beside it.
        stream.resize((data.size() + 3) & ~std::size_t(3), 0);
    }
    print_line(name, a, data.size(), stream, secs, stats, chosen);
    // The line is already printed by now, so a failed write still leaves it on stdout and shows in
    // the exit status.
    return a.out_name.empty() || write_stream(a.out_name, stream);
}

void print_peak_memory()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux gives ru_maxrss in units of 1024 bytes, hence the factor.
    std::printf("peak memory: %ld bytes\n", usage.ru_maxrss * 1024L);
}

} // namespace

int main(int argc, char **argv)
{
    Arguments a;
    const int parsed = parse_arguments(argc, argv, &a);
    // Zero (help) and 2 (bad usage) both end the run here; -1 lets it continue.
    if (parsed >= 0)
        return parsed;
    int status = 0;
    for (const std::string &name : a.files) {
        if (!pack_file(name, a))
            status = 1;
    }
    // The figure is the high-water mark of the whole process, so with several files it reflects
    // the most demanding one, not a sum.
    if (a.peak_memory)
        print_peak_memory();
    return status;
}

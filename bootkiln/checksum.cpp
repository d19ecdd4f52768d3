// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#include "checksum.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace
{

// Computes CRC-32 and SHA-256 over bytes in memory, and SHA-256 over a file read in pieces. The
// CRC functions share one set of tables, and crc32_balance runs the same register backwards to
// find four bytes that bring the whole to a chosen CRC. Sha256 takes input through add, which
// hands 64-byte blocks to block and keeps the remainder in buffer_. hex_digest pads through add as
// well, so it changes the state and has to be the last call.
constexpr uint32_t crc_polynomial = 0xedb88320u;

// Eight tables, so that the loop takes eight bytes a step: images of many
// megabytes are checked at build and again when read back. `top` finds a
// table entry by its top byte (all 256 differ), to run the CRC backwards.
struct CrcTables {
    uint32_t t[8][256];
    uint8_t top[256];
    CrcTables()
    {
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? crc_polynomial ^ (c >> 1) : c >> 1;
            t[0][n] = c;
            top[c >> 24] = uint8_t(n);
        }
        // t[k][n] is the register left by byte n followed by k zero bytes. Each entry extends the
        // one for k - 1 by a step through t[0], so t[0] must be complete first.
        for (uint32_t n = 0; n < 256; ++n) {
            for (int k = 1; k < 8; ++k)
                t[k][n] = t[0][t[k - 1][n] & 0xff] ^ (t[k - 1][n] >> 8);
        }
    }
};

const CrcTables &crc_tables()
{
    // Built on the first call and shared by all later ones.
    static const CrcTables tables;
    return tables;
}

// The CRC register before byte `b` from the register after it.
uint32_t crc_back(uint32_t after, uint8_t b)
{
    const CrcTables &tables = crc_tables();
    // The forward step shifts a zero into the top byte, so the top byte of `after` comes from the
    // table entry alone and names it. XORing the entry out leaves the old register's upper three
    // bytes; its low byte is index ^ b.
    const uint8_t index = tables.top[after >> 24];
    return ((after ^ tables.t[0][index]) << 8) | uint8_t(index ^ b);
}

} // namespace

uint32_t crc32_update(uint32_t crc_in, const unsigned char *data, std::size_t size)
{
    const auto &t = crc_tables().t;
    // Undoes the final inversion of the previous call, so pieces chain; a CRC of 0 becomes the
    // all-ones starting register.
    uint32_t crc = ~crc_in;
    for (; size >= 8; size -= 8, data += 8) {
        const uint32_t low = crc ^ (uint32_t(data[0]) | uint32_t(data[1]) << 8 |
                                    uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24);
        const uint32_t high = uint32_t(data[4]) | uint32_t(data[5]) << 8 | uint32_t(data[6]) << 16 |
                              uint32_t(data[7]) << 24;
        // The first byte still has seven behind it, hence t[7]; the last has none, hence t[0]. The
        // old register is used up entirely by the first four bytes.
        crc = t[7][low & 0xff] ^ t[6][(low >> 8) & 0xff] ^ t[5][(low >> 16) & 0xff] ^
              t[4][low >> 24] ^ t[3][high & 0xff] ^ t[2][(high >> 8) & 0xff] ^
              t[1][(high >> 16) & 0xff] ^ t[0][high >> 24];
    }
    for (; size > 0; --size, ++data)
        crc = t[0][(crc ^ *data) & 0xff] ^ (crc >> 8);
    return ~crc;
}

uint32_t crc32_of(const unsigned char *data, std::size_t size)
{
    return crc32_update(0, data, size);
}

std::array<unsigned char, 4> crc32_balance(uint32_t before, const unsigned char *after,
                                           std::size_t after_size, uint32_t target)
{
    // The register the four bytes must leave, found by running the CRC
    // backwards from the target over the bytes after them; over four
    // bytes, feeding them equals XORing them into the register first.
    uint32_t need = ~target;
    for (std::size_t i = after_size; i > 0; --i)
        need = crc_back(need, after[i - 1]);
    for (int i = 0; i < 4; ++i)
        need = crc_back(need, 0);
    // Low byte first, as the CRC consumes it. With `before` 0, nothing after and target
    // 0xffffffff, need stays 0 and the four bytes are all 0xff.
    const uint32_t word = need ^ ~before;
    return {uint8_t(word), uint8_t(word >> 8), uint8_t(word >> 16), uint8_t(word >> 24)};
}

namespace
{

const uint32_t sha256_k[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// n must be 1 to 31: at 0 the left shift would be by 32, which is undefined.
uint32_t rotr(uint32_t x, int n)
{
    return (x >> n) | (x << (32 - n));
}

} // namespace

Sha256::Sha256()
    : state_{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
             0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19}
{
}

void Sha256::block(const unsigned char *p)
{
    uint32_t w[64];
    for (int i = 0; i < 16; ++i)
        w[i] = uint32_t(p[4 * i]) << 24 | uint32_t(p[4 * i + 1]) << 16 |
               uint32_t(p[4 * i + 2]) << 8 | p[4 * i + 3];
    for (int i = 16; i < 64; ++i) {
        const uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3], e = state_[4],
             f = state_[5], g = state_[6], h = state_[7];
    for (int i = 0; i < 64; ++i) {
        const uint32_t t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) +
                            sha256_k[i] + w[i];
        const uint32_t t2 =
            (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        // Moved from h down to a, so that each variable takes its neighbour's value from before
        // this round.
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    const uint32_t v[8] = {a, b, c, d, e, f, g, h};
    for (int i = 0; i < 8; ++i)
        state_[i] += v[i];
}

void Sha256::add(const unsigned char *data, std::size_t size)
{
    total_ += size;
    while (size > 0) {
        // Whole blocks skip the buffer only while it is empty; otherwise they would overtake bytes
        // already waiting. After 100 bytes 36 are buffered, and 40 more fill the block with 28 and
        // leave 12.
        if (buffered_ == 0 && size >= 64) {
            block(data);
            data += 64;
            size -= 64;
            continue;
        }
        const std::size_t n = std::min<std::size_t>(64 - buffered_, size);
        std::memcpy(buffer_ + buffered_, data, n);
        buffered_ += n;
        data += n;
        size -= n;
        if (buffered_ == 64) {
            block(buffer_);
            buffered_ = 0;
        }
    }
}

std::string Sha256::hex_digest()
{
    // Taken before the padding, because add counts the padding bytes in total_ too.
    const uint64_t bits = total_ * 8;
    const unsigned char one = 0x80, zero = 0;
    add(&one, 1);
    // Leaves eight bytes for the length, which then completes the last block. A 60-byte message
    // has no room for it after the 0x80, so the zeros run on into another block.
    while (buffered_ != 56)
        add(&zero, 1);
    unsigned char length[8];
    for (int i = 0; i < 8; ++i)
        length[i] = uint8_t(bits >> (56 - 8 * i));
    add(length, 8);
    std::string out;
    for (uint32_t word : state_) {
        char buf[9];
        std::snprintf(buf, sizeof buf, "%08x", word);
        out += buf;
    }
    return out;
}

std::string sha256_of_file(const std::string &path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return "";
    Sha256 sha;
    std::vector<unsigned char> buffer(size_t(1) << 20);
    for (;;) {
        const ssize_t n = read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        // A read error part way gives the empty string, not the digest of the part read. An empty
        // file still gets a digest.
        if (n < 0) {
            close(fd);
            return "";
        }
        if (n == 0)
            break;
        sha.add(buffer.data(), size_t(n));
    }
    close(fd);
    return sha.hex_digest();
}

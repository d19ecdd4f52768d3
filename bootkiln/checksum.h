// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#ifndef BOOTKILN_CHECKSUM_H
#define BOOTKILN_CHECKSUM_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

// CRC-32 (IEEE 802.3, reflected, as zlib computes it) of `size` bytes.
uint32_t crc32_of(const unsigned char *data, std::size_t size);

// The CRC-32 of some bytes followed by `size` more, from the CRC of the
// first ones (0 for none): crc32_update(crc32_of(a), b) is crc32_of(a b).
uint32_t crc32_update(uint32_t crc, const unsigned char *data, std::size_t size);

// The four bytes that, put between bytes whose CRC-32 is `before` and the
// `after_size` bytes at `after`, make the CRC-32 of the whole come out as
// `target`. Any target can be reached: this is how an image states the
// CRC of all its bytes, that word included.
std::array<unsigned char, 4> crc32_balance(uint32_t before, const unsigned char *after,
                                           std::size_t after_size, uint32_t target);

// SHA-256 (FIPS 180-4), fed in pieces.
class Sha256
{
public:
    Sha256();
    void add(const unsigned char *data, std::size_t size);
    // The digest of everything added, as 64 lower-case hexadecimal digits.
    // Ends the use of the object.
    std::string hex_digest();

private:
    void block(const unsigned char *p);

    uint32_t state_[8];
    unsigned char buffer_[64];
    std::size_t buffered_ = 0;
    uint64_t total_ = 0;
};

// SHA-256 of a whole file, or empty when it cannot be read.
std::string sha256_of_file(const std::string &path);

#endif

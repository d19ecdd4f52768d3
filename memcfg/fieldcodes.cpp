// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#include "fieldcodes.h"

namespace regwords
{

namespace
{

// 2 to the power n; 0 where the power does not fit a 32-bit word.
std::uint32_t power_of_two(int n)
{
    // The range test comes first because shifting a 32-bit value by a negative count or by 32 or
    // more is undefined.
    return n < 0 || n > 31 ? 0 : std::uint32_t(1) << n;
}

FieldCodes linear(int factor, int offset, int count)
{
    // The braces fill the members in declaration order, here and in the other builders, so
    // reordering FieldCodes would silently change every table. The factor travels in shift.
    return {FieldCodes::Shape::linear, factor, offset, count, 0, 0};
}

FieldCodes power(int shift, int count)
{
    return {FieldCodes::Shape::power, shift, 0, count, 0, 0};
}

FieldCodes power_with_zero(int shift, int count)
{
    return {FieldCodes::Shape::power_with_zero, shift, 0, count, 0, 0};
}

// The widths' last code stands for 39 bits (32 with check bits), not 64.
FieldCodes power_except(int shift, int count, int code, std::uint32_t value)
{
    return {FieldCodes::Shape::power_except, shift, 0, count, code, value};
}

} // namespace

const FieldCodes io_width = power(3, 3);
// Code 0 means 0, code 1 means 2^(1+4-1) = 16, and code 15 means 262144.
const FieldCodes rom_kb = power_with_zero(4, 16);
const FieldCodes rom_waitstates = linear(2, 0, 16);
const FieldCodes rom_width = power_except(3, 4, 3, 39);
const FieldCodes ram_bank_kb = power(3, 16);
const FieldCodes ram_width = power_except(3, 4, 3, 39);
const FieldCodes sdram_bank_mb = power(2, 8);
// Codes 0 to 3 give 256, 512, 1024 and 4096; the last would be 2048 without the exception.
const FieldCodes sdram_columns = power_except(8, 4, 3, 4096);
const FieldCodes cas_cycles = linear(1, 2, 2);
const FieldCodes ddr_bank_mb = power(3, 8);
const FieldCodes ddr_columns = power(9, 4);

std::uint32_t FieldCodes::value(int code) const
{
    switch (shape) {
    case Shape::linear:
        return std::uint32_t(shift * code + offset);
    case Shape::power:
        return power_of_two(code + shift);
    case Shape::power_with_zero:
        return code == 0 ? 0 : power_of_two(code + shift - 1);
    case Shape::power_except:
        return code == except_code ? except_value : power_of_two(code + shift);
    }
    // Reached only when shape holds none of the enumerators.
    return 0;
}

bool FieldCodes::code_of(std::uint32_t wanted, int *code) const
{
    bool found = false;
    for (int i = 0; i < count; ++i) {
        // Also accepts the number the exception hides: for rom_width, 64 finds code 3 although
        // value(3) is 39.
        const bool replaced = shape == Shape::power_except && i == except_code &&
                              power_of_two(i + shift) == wanted;
        if (value(i) == wanted || replaced) {
            *code = i;
            // The loop runs on so that a higher match overwrites a lower one; without a match,
            // *code stays untouched.
            found = true;
        }
    }
    return found;
}

std::string FieldCodes::list() const
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += (i ? ", " : "") + std::to_string(value(i));
    return text;
}

} // namespace regwords

// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#include "console_line.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace bootsim
{

void ConsoleLine::send(uint8_t byte, uint64_t cycle, double bit_cycles)
{
    ++sent_;
    double bit = bit_cycles;
    // Without a bit time from the UART the terminal's rate is used: 50 MHz at 100000 baud gives
    // 500 cycles a bit. With no terminal rate either, the byte takes no time.
    if (bit <= 0)
        bit = terminal_baud_ > 0 ? clock_hz_ / terminal_baud_ : 0;
    const double frame = bit * frame_bits;
    busy_cycles_ += frame;
    // A byte starts when it is sent or when the line falls free, whichever is later: sent at cycle
    // 400 on a line busy until 1000, a 500-cycle frame ends at 1500.
    free_at_ = std::max(free_at_, double(cycle)) + frame;
    if (terminal_baud_ > 0 && bit > 0) {
        const double baud = clock_hz_ / bit;
        // The tolerance is a fraction of the terminal's rate. A garbled byte has already been
        // counted and has taken its line time; it is only kept out of text_.
        if (std::fabs(baud - terminal_baud_) > tolerance * terminal_baud_) {
            // The old count is tested, so garbled_baud_ keeps the rate of the first garbled byte.
            if (garbled_++ == 0)
                garbled_baud_ = baud;
            return;
        }
    }
    text_ += static_cast<char>(byte);
}

std::string ConsoleLine::summary() const
{
    char line[160];
    // n is the length so far, so each optional part is written over the previous terminator.
    int n = std::snprintf(line, sizeof line, "console: %llu bytes, %.1f ms",
                          static_cast<unsigned long long>(sent_), busy_seconds() * 1e3);
    if (terminal_baud_ > 0)
        n += std::snprintf(line + n, sizeof line - n, " at %.0f baud", terminal_baud_);
    if (garbled_)
        std::snprintf(line + n, sizeof line - n, ", %llu garbled (sent at %.0f baud)",
                      static_cast<unsigned long long>(garbled_), garbled_baud_);
    return line;
}

} // namespace bootsim

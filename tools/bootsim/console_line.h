// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
// The serial line between a board's console UARTs and the terminal.
//
// A UART model hands every byte it sends to the line: "byte B left me at
// cycle C, each bit lasting T cycles", where T is what the UART's scaler
// and the system clock give as its datasheet defines.  The line compares
// the rate 1 / T with the terminal's baud: a byte sent within
// `tolerance` of it is received and shown, any other is counted as
// garbled (and not shown), with the rate it was sent at, the way a
// terminal at the wrong speed shows rubbish instead of the text.
//
// The line also adds up how long the bytes take on the wire (start bit,
// eight data bits, stop bit, one after the other), so that a boot's
// console time can be told apart from its computing time: the UART models
// report their transmitters ready at once, the bytes queue on the line.
//
// A terminal baud of 0 receives every byte whatever its rate (no check).
#ifndef BOOTSIM_CONSOLE_LINE_H
#define BOOTSIM_CONSOLE_LINE_H

#include <cstdint>
#include <string>

namespace bootsim
{

class ConsoleLine
{
public:
    // Relative difference between the sent and the terminal's rate that a
    // receiver still samples right.
    static constexpr double tolerance = 0.03;
    // Bits per byte on the line: start, eight data, stop.
    static constexpr int frame_bits = 10;

    ConsoleLine(double terminal_baud = 0, double clock_hz = 50e6)
        : terminal_baud_(terminal_baud), clock_hz_(clock_hz)
    {
    }

    // A UART started sending `byte` at board cycle `cycle`, `bit_cycles`
    // clock cycles per bit (0: a UART without a rate of its own, taken as
    // the terminal's).
    void send(uint8_t byte, uint64_t cycle, double bit_cycles);

    double terminal_baud() const { return terminal_baud_; }
    double clock_hz() const { return clock_hz_; }
    // The bytes the terminal received right, in order.
    const std::string &text() const { return text_; }
    uint64_t bytes_sent() const { return sent_; }
    // Bytes sent at a rate outside the tolerance, and the first such rate
    // in baud (0 when none was).
    uint64_t garbled() const { return garbled_; }
    double garbled_baud() const { return garbled_baud_; }
    // Seconds the sent bytes occupied the line, waits between them not
    // counted.
    double busy_seconds() const { return busy_cycles_ / clock_hz_; }
    // The board cycle at which the line is free again.
    double free_at() const { return free_at_; }
    // "console: N bytes, 12.5 ms at 19200 baud" with ", N garbled (sent at
    // 9600 baud)" when some were.
    std::string summary() const;

private:
    double terminal_baud_;
    double clock_hz_;
    std::string text_;
    uint64_t sent_ = 0;
    uint64_t garbled_ = 0;
    double garbled_baud_ = 0;
    double busy_cycles_ = 0;
    double free_at_ = 0;
};

} // namespace bootsim

#endif

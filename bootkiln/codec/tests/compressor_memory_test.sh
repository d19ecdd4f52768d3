#!/bin/sh
# SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
# compressor_memory_test.sh KILNPACK WORKDIR
# The compressor's peak memory on a 16 MB section (text with matches
# everywhere, and the same as code) stays under 12 bytes per input byte,
# the file's own copy in memory included.
set -eu
kilnpack=$1
work=$2
mkdir -p "$work"
seq 1 2400000 | head -c 16777216 > "$work/section.bin"
size=$(wc -c < "$work/section.bin")
for mode in "" --code; do
    peak=$("$kilnpack" $mode --peak-memory "$work/section.bin" | sed -n 's/^peak memory: \([0-9]*\) bytes$/\1/p')
    echo "$mode: $peak bytes at peak for $size bytes"
    [ "$peak" -le $((12 * size)) ] || { echo "more than 12 bytes per input byte"; exit 1; }
done

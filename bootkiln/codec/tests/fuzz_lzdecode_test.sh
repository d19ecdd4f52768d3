#!/bin/sh
# SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
# fuzz_lzdecode_test.sh CLANG SOURCE_DIR KILNPACK SPARC_PROGRAM WORKDIR SECONDS
# Builds the range decoder's fuzz target with libFuzzer and the address and
# undefined-behaviour sanitizers, seeds it with range-coded streams (real
# SPARC code with the CALL filter, and text) and runs it for SECONDS. A
# finding fails the test and leaves its input in WORKDIR. bench/codec/run
# fuzzes the same target for longer.
set -eu
clang=$1
src=$2
kilnpack=$3
program=$4
work=$5
seconds=$6
mkdir -p "$work/seeds" "$work/corpus"
cd "$work"

"$clang" -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all -I"$src" \
    "$src/tests/fuzz_lzdecode.c" "$src/lzdecode.c" -o fuzz_lzdecode

awk 'BEGIN { for (i = 0; i < 2000; i++) printf "entry %d: section %d placed\n", i % 89, i % 13 }' \
    > text.bin
i=0
for input in "$program" text.bin; do
    for size in 600 20000; do
        i=$((i + 1))
        head -c "$size" "$input" > seed.bin
        "$kilnpack" --max --code -o seed.kr seed.bin > /dev/null
        { printf '\001'; cat seed.kr; } > "seeds/seed-$i"
    done
done
if ./fuzz_lzdecode -max_total_time="$seconds" -max_len=65536 -artifact_prefix="$work/" \
    corpus seeds > fuzz.log 2>&1; then
    grep -E '^#[0-9]+.*DONE' fuzz.log || tail -1 fuzz.log
    echo "fuzzing: no finding"
else
    tail -30 fuzz.log
    echo "fuzzing: FINDING, see $work/fuzz.log and the crash file it names"
    exit 1
fi

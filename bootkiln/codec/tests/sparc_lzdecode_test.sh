#!/bin/sh
# SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
# sparc_lzdecode_test.sh QEMU KILNPACK WORKDIR PROGRAM...
# Runs the target builds of the range decoder (V7 multiply steps, V8
# multiply) on SPARC under qemu on range-coded streams from the encoder:
# real SPARC code (the test program itself) with the CALL filter, text,
# zeros and a mix; then a stream with one flipped bit, which must fail with
# the checksum status and leave the canary alone.
set -eu
qemu=$1
kilnpack=$2
work=$3
shift 3
mkdir -p "$work"
cd "$work"

cp "$1" code.bin
awk 'BEGIN { for (i = 0; i < 3000; i++) printf "line %d of the boot log\n", i % 97 }' > text.bin
head -c 70001 /dev/zero > zeros.bin
cat text.bin code.bin zeros.bin text.bin > mixed.bin
for input in code.bin text.bin zeros.bin mixed.bin; do
    "$kilnpack" --max --code -o "$input.kr" "$input" > /dev/null
done

size=$(wc -c < code.bin.kr)
mid=$((size / 2))
head -c "$mid" code.bin.kr > damaged.kr
byte=$(od -An -tu1 -j "$mid" -N1 code.bin.kr | tr -d ' ')
printf "$(printf '\\%03o' $((byte ^ 16)))" >> damaged.kr
tail -c +$((mid + 2)) code.bin.kr >> damaged.kr

for program in "$@"; do
    for input in code.bin text.bin zeros.bin mixed.bin; do
        out=$("$qemu" "$program" "$input.kr" "$input") || { echo "$program $input: $out"; exit 1; }
        [ "$out" = "status 0" ] || { echo "$program $input: $out"; exit 1; }
    done
    if out=$("$qemu" "$program" damaged.kr); then
        echo "$program: damaged stream decoded: $out"
        exit 1
    fi
    [ "$out" = "status 8" ] || { echo "$program: damaged stream: $out"; exit 1; }
done
echo "all range-coded streams decoded on SPARC"

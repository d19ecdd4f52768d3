#!/bin/sh
# SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
# sparc_decode_test.sh QEMU SPARC_DECODE KILNPACK WORKDIR
# Runs the target build of Decode on SPARC under qemu on streams made by the
# compressor: real SPARC code (the test program itself) with and without the
# CALL rewriting, text, zeros; then a damaged stream, which must fail with
# the checksum status and leave the canary alone.
set -eu
qemu=$1
program=$2
kilnpack=$3
work=$4
mkdir -p "$work"
cd "$work"

cp "$program" code.bin
awk 'BEGIN { for (i = 0; i < 3000; i++) printf "line %d of the boot log\n", i % 97 }' > text.bin
head -c 70001 /dev/zero > zeros.bin
# Prose, code, prose: a stream with switches between offset units.
awk 'BEGIN { srand(1); split("load the section table boot memory of checks a word", w);
             for (i = 0; i < 6000; i++) printf "%s ", w[int(rand() * 10) + 1] }' > prose.bin
cat prose.bin code.bin prose.bin > mixed.bin

run() {
    "$qemu" "$program" "$@"
}

for input in code.bin text.bin zeros.bin mixed.bin; do
    for mode in "" --code; do
        "$kilnpack" $mode --load 0x40000000 -o "$input.kz" "$input" > /dev/null
        out=$(run "$input.kz" "$input") || { echo "$input $mode: $out"; exit 1; }
        [ "$out" = "status 0" ] || { echo "$input $mode: $out"; exit 1; }
    done
done

flags=$(od -An -tu1 -j 3 -N1 mixed.bin.kz | tr -d ' ')
[ $((flags & 4)) -ne 0 ] || { echo "mixed.bin --code: no switch list (flags $flags)"; exit 1; }

# Flip one bit in the middle of a stream.
size=$(wc -c < code.bin.kz)
mid=$((size / 2))
head -c "$mid" code.bin.kz > damaged.kz
byte=$(od -An -tu1 -j "$mid" -N1 code.bin.kz | tr -d ' ')
printf "$(printf '\\%03o' $((byte ^ 16)))" >> damaged.kz
tail -c +$((mid + 2)) code.bin.kz >> damaged.kz
if out=$(run damaged.kz); then
    echo "damaged stream decoded: $out"
    exit 1
fi
[ "$out" = "status 8" ] || { echo "damaged stream: $out"; exit 1; }
echo "all streams decoded on SPARC"

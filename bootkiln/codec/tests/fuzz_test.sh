#!/bin/sh
# SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
# fuzz_test.sh KIND CLANG SOURCE_DIR KILNPACK SPARC_PROGRAM WORKDIR SECONDS
# Builds a decoder's fuzz target with libFuzzer and the address and
# undefined-behaviour sanitizers, seeds it with streams kilnpack made from
# SPARC_PROGRAM (real SPARC code) and from text, and runs it for SECONDS.
# KIND is `decode`, both of Decode's paths (code and data streams, small and
# large enough for the host's fast loop), or `lzdecode`, the range decoder
# (streams with the CALL filter). A finding fails the test and leaves its
# input in WORKDIR. bench/codec/run fuzzes the same targets for longer.
set -eu
kind=$1
clang=$2
src=$3
kilnpack=$4
program=$5
work=$6
seconds=$7
case $kind in
decode) sources="$src/decode.c $src/tests/decode_plain.c" sizes="3000 40000" ;;
lzdecode) sources="$src/lzdecode.c" sizes="600 20000" ;;
*) echo "fuzz_test.sh: error: $kind: not decode or lzdecode" >&2; exit 2 ;;
esac
mkdir -p "$work/seeds" "$work/corpus"
cd "$work"

# shellcheck disable=SC2086 # $sources is a list of paths without spaces
"$clang" -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all -I"$src" \
    "$src/tests/fuzz_$kind.c" $sources -o "fuzz_$kind"

awk 'BEGIN { for (i = 0; i < 2000; i++) printf "entry %d: section %d placed\n", i % 89, i % 13 }' \
    > text.bin
i=0
cp "$program" code.bin
for input in code.bin text.bin; do
    for size in $sizes; do
        i=$((i + 1))
        head -c "$size" "$input" > seed.bin
        if [ "$kind" = decode ]; then
            "$kilnpack" --code -o seed.kz seed.bin > /dev/null
            { printf '\001'; cat seed.kz; } > "seeds/code-$i"
            "$kilnpack" -o seed.kz seed.bin > /dev/null
            { printf '\000'; cat seed.kz; } > "seeds/data-$i"
        else
            "$kilnpack" --max --code -o seed.kr seed.bin > /dev/null
            { printf '\001'; cat seed.kr; } > "seeds/seed-$i"
        fi
    done
done
if "./fuzz_$kind" -max_total_time="$seconds" -max_len=65536 -artifact_prefix="$work/" \
    corpus seeds > fuzz.log 2>&1; then
    grep -E '^#[0-9]+.*DONE' fuzz.log || tail -1 fuzz.log
    echo "fuzzing: no finding"
else
    tail -30 fuzz.log
    echo "fuzzing: FINDING, see $work/fuzz.log and the crash file it names"
    exit 1
fi

#!/bin/sh
# SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
# target_object_test.sh OBJDUMP OBJECT [NM]
# The target's Decode keeps to what boot images offer: no library routine
# (no symbol left undefined, so no multiply or divide helper; calls only
# within the object), no register-window save or restore, no multiply or
# divide instruction, and stack frames under 256 bytes.
set -eu
objdump=$1
object=$2
nm=${3:-$(printf '%s' "$objdump" | sed 's/objdump$/nm/')}
dis=$("$objdump" -d "$object")
bad=$(printf '%s\n' "$dis" | awk -F'\t' 'NF >= 3 { split($3, m, " ");
    if (m[1] ~ /^(save|restore|umul|smul|udiv|sdiv|umulcc|smulcc|udivcc|sdivcc|mulscc)$/) print }')
if [ -n "$bad" ]; then
    echo "forbidden instructions in $object:"
    printf '%s\n' "$bad"
    exit 1
fi
undefined=$("$nm" -u "$object")
if [ -n "$undefined" ]; then
    echo "$object needs symbols from elsewhere:"
    printf '%s\n' "$undefined"
    exit 1
fi
frame=$(printf '%s\n' "$dis" | sed -n 's/.*add[[:space:]]*%sp, -\([0-9]*\), %sp.*/\1/p' | sort -n | tail -1)
frame=${frame:-0}
if [ "$frame" -ge 256 ]; then
    echo "stack frame of $frame bytes in $object"
    exit 1
fi
echo "no forbidden instructions; stack frame $frame bytes"

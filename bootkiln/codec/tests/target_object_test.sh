#!/bin/sh
# target_object_test.sh OBJDUMP OBJECT
# The target's Decode keeps to what boot images offer: no call (so no
# multiply, divide or library routine), no register-window save or restore,
# no multiply or divide instruction, and a stack frame under 256 bytes.
set -eu
objdump=$1
object=$2
dis=$("$objdump" -d "$object")
bad=$(printf '%s\n' "$dis" | awk -F'\t' 'NF >= 3 { split($3, m, " ");
    if (m[1] ~ /^(call|save|restore|umul|smul|udiv|sdiv|umulcc|smulcc|udivcc|sdivcc|mulscc)$/) print }')
if [ -n "$bad" ]; then
    echo "forbidden instructions in $object:"
    printf '%s\n' "$bad"
    exit 1
fi
frame=$(printf '%s\n' "$dis" | sed -n 's/.*add[[:space:]]*%sp, -\([0-9]*\), %sp.*/\1/p' | sort -n | tail -1)
frame=${frame:-0}
if [ "$frame" -ge 256 ]; then
    echo "stack frame of $frame bytes in $object"
    exit 1
fi
echo "no forbidden instructions; stack frame $frame bytes"

#!/bin/sh
# SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
# target_object_test.sh OBJDUMP OBJECT [ALLOWED [MAX_TEXT]]
# A target Decode object keeps to what boot images offer: no library routine
# (no symbol left undefined, so no multiply or divide helper; calls only
# within the object), no register-window save or restore, no multiply or
# divide instruction (ALLOWED names those this object may use, as in
# "mulscc", the multiply step that V7 and V8 share, or "umul|smul"), stack
# frames under 256
# bytes, and, with MAX_TEXT, at most that many bytes of code.
set -eu
objdump=$1
object=$2
allowed=${3:-}
max_text=${4:-}
nm=$(printf '%s' "$objdump" | sed 's/objdump$/nm/')
size=$(printf '%s' "$objdump" | sed 's/objdump$/size/')
dis=$("$objdump" -d "$object")
bad=$(printf '%s\n' "$dis" | awk -F'\t' -v allowed="$allowed" 'NF >= 3 { split($3, m, " ");
    if ((allowed == "" || m[1] !~ ("^(" allowed ")$")) &&
        m[1] ~ /^(save|restore|umul|smul|udiv|sdiv|umulcc|smulcc|udivcc|sdivcc|mulscc)$/) print }')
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
text=$("$size" "$object" | awk 'NR == 2 { print $1 }')
if [ -n "$max_text" ] && [ "$text" -gt "$max_text" ]; then
    echo "$text bytes of code in $object, more than $max_text"
    exit 1
fi
echo "no forbidden instructions; stack frame $frame bytes; $text bytes of code"

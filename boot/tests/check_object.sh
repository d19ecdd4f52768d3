#!/bin/sh
# SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
# Checks a target object for the image: a relocatable 32-bit SPARC ELF that
# defines exactly the given global symbols, requires exactly the given ones
# from the image, refers weakly (optional for the image) to exactly the
# given others, and holds no window save/restore and no multiply or divide
# instruction.
#   check_object.sh NM OBJDUMP OBJECT "DEFINED..." "UNDEFINED..." ["WEAK..."]
#   (lists separated by blanks or semicolons)
set -eu
nm=$1 objdump=$2 obj=$3 defined=$4 undefined=$5 weak=${6:-}
status=0

fail() {
    echo "$obj: $*" >&2
    status=1
}

sorted() { printf '%s\n' $(echo "$1" | tr ';' ' ') | sed '/^$/d' | sort; }

"$objdump" -f "$obj" | grep -q 'file format elf32-sparc' || fail "not an ELF32 SPARC object"
"$objdump" -f "$obj" | grep -q 'HAS_RELOC' || fail "not relocatable"

have=$("$nm" -g --defined-only "$obj" | awk '{ print $3 }' | sort)
want=$(sorted "$defined")
[ "$have" = "$want" ] || fail "defined globals differ:
$(printf '%s\n' "$have" | sed 's/^/  have /')
$(printf '%s\n' "$want" | sed 's/^/  want /')"

have=$("$nm" -u "$obj" | awk '$1 == "U" { print $2 }' | sort)
want=$(sorted "$undefined")
[ "$have" = "$want" ] || fail "undefined symbols differ:
$(printf '%s\n' "$have" | sed 's/^/  have /')
$(printf '%s\n' "$want" | sed 's/^/  want /')"

have=$("$nm" -u "$obj" | awk '$1 != "U" { print $2 }' | sort)
want=$(sorted "$weak")
[ "$have" = "$want" ] || fail "weak references differ:
$(printf '%s\n' "$have" | sed 's/^/  have /')
$(printf '%s\n' "$want" | sed 's/^/  want /')"

# The third tab-separated field of a disassembly line is the instruction.
bad=$("$objdump" -d "$obj" | awk -F'\t' 'NF >= 3 { split($3, w, " "); print w[1] }' |
    grep -E '^(save|restore|[us]mul|[us]mulcc|[us]div|[us]divcc|mulscc)$' | sort -u || true)
[ -z "$bad" ] || fail "forbidden instructions: $bad"

[ "$status" -eq 0 ] && echo "$obj: ok"
exit "$status"

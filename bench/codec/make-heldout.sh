#!/bin/sh
# SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
# make-heldout.sh OUTDIR
# Files the codec was never tuned on, for checking its goals beyond the
# corpus: the example programs zlib1g-dev ships (the corpus holds only
# enough.c), built here for 32-bit SPARC at -Os and -O2, dynamically linked,
# in the corpus's form (OUTDIR/NAME.bin: loadable sections with file contents
# in address order). Each example alone, and several linked as one program
# (their main functions renamed); only files of 8 KB or more are kept, the
# size from which the codec's ratio goals hold.
set -eu
[ $# -eq 1 ] || { echo "usage: $0 OUTDIR" >&2; exit 2; }
case "$1" in -h|--help) awk 'NR > 2 && !/^#/ { exit } NR > 2 { sub(/^# ?/, ""); print }' "$0"; exit 0 ;; esac
mkdir -p "$1"; out=$(cd "$1" && pwd)
T=sparc64-linux-gnu
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
examples=$(dirname "$(dpkg -L zlib1g-dev | grep '/examples/enough\.c$')")

. "$(dirname "$0")/extract.sh"

# program NAME LEVEL SOURCE...: links the sources as one program, each
# source's main renamed; the zlib calls stay unresolved (no SPARC zlib here).
# An example that needs zlib's internal headers is left out.
program() {
    name=$1; level=$2; shift 2
    objs=""; i=0
    for src in "$@"; do
        i=$((i + 1))
        $T-gcc -m32 -mcpu=v8 -$level -w -Dmain=example_main_$i -c -o "$tmp/$i.o" "$src" \
            2>/dev/null || continue
        objs="$objs $tmp/$i.o"
    done
    [ -n "$objs" ] || return 0
    printf 'int main(void) { return 0; }\n' > "$tmp/main.c"
    $T-gcc -m32 -mcpu=v8 -$level -o "$tmp/$name" "$tmp/main.c" $objs \
        -Wl,--unresolved-symbols=ignore-all
    extract "$tmp/$name" "$tmp/$name.bin"
    [ "$(wc -c < "$tmp/$name.bin")" -lt 8192 ] || mv "$tmp/$name.bin" "$out/$name-$level.bin"
}

e=$examples
for level in Os O2; do
    for src in "$e"/*.c; do
        case $src in */enough.c) continue ;; esac
        program "$(basename "$src" .c)" $level "$src"
    done
    program gun+gzlog+gzappend $level "$e/gun.c" "$e/gzlog.c" "$e/gzappend.c"
    program example+minigzip+zran $level "$e/example.c" "$e/minigzip.c" "$e/zran.c" \
        "$e/gzjoin.c" "$e/fitblk.c"
    program all-examples $level $(ls "$e"/*.c | grep -v '/enough\.c$')
done
cd "$out" && for f in *.bin; do printf '%8d %s\n' "$(wc -c < "$f")" "$f"; done

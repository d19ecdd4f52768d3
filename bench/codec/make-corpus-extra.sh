#!/bin/sh
# SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
# make-corpus-extra.sh OUTDIR
# Widens the codec benchmark's corpus (shared/bench/make-corpus.sh beside the
# repository, or KILN_SHARED_DIR, builds the first six files) with more real
# 32-bit SPARC code and data, in
# the same form: OUTDIR/NAME.bin holds an ELF's loadable sections with file
# contents in address order (code, read-only and writable data), and
# OUTDIR/code/NAME.bin its executable sections only.
#   - boot PROM code built here: this project's loaders, bus probe and Decode
#     linked freestanding for SPARC V7 without register windows (-O2, -Os);
#   - small dynamically linked programs built here (8 to 12 KB: the demo and
#     zlib's enough.c example, -O2 and -Os);
#   - static programs built here at other levels (-O1, -O3, V7 code);
#   - the run-time libraries the cross compiler ships for 32-bit SPARC, with
#     their writable data (libgcc_s, libatomic, libgomp, libstdc++, and the
#     sanitizer run-times), where present;
#   - the C library's smaller companions of 9 to 60 KB (resolver, NIS, name
#     service, thread debugging, malloc debugging and profiling) and the
#     transactional memory run-time;
#   - small -Os and -O2 programs of 8 to 9 KB, where the default level's
#     lead is thinnest: this project's decoders as a command that checks
#     the streams it is given;
#   - data-heavy programs of 400 to 450 KB, mostly tables: the boot-time
#     benchmark's generated application with 4 and 40 functions at -Os
#     (from bigapp_gen in the build, KILN_BUILD_DIR or build/).
set -eu
[ $# -eq 1 ] || { echo "usage: $0 OUTDIR" >&2; exit 2; }
case "$1" in -h|--help) awk 'NR > 2 && !/^#/ { exit } NR > 2 { sub(/^# ?/, ""); print }' "$0"; exit 0 ;; esac
top=$(cd "$(dirname "$0")/../.." && pwd)
shared=${KILN_SHARED_DIR:-$top/../shared}/bench
mkdir -p "$1/code"; out=$(cd "$1" && pwd)
T=sparc64-linux-gnu
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT

. "$(dirname "$0")/extract.sh"

names=""
add() { names="$names $1"; }

# Boot PROM code: everything of ours that runs on the target, in one program.
for level in O2 Os; do
    $T-gcc -m32 -mcpu=v7 -mflat -$level -ffreestanding -fno-builtin -nostdlib \
        -DKILN_LOADER_VERSION='"2.0"' -DKILN_DECODE_TARGET \
        -I"$top/boot" -I"$top/pnp" -I"$top/bootkiln/codec" \
        -Wl,--unresolved-symbols=ignore-all -Wl,-Ttext=0x40000000 -Wl,-e,0x40000000 \
        "$top/boot/prims.c" "$top/boot/sectunpack.c" "$top/pnp/busprobe.c" \
        "$top/pnp/amba_names.c" "$top/bootkiln/codec/decode.c" -o "$tmp/prom-$level"
    add "prom-$level"
done

enough=$(dpkg -L zlib1g-dev | grep '/examples/enough\.c$')
for level in O2 Os; do
    $T-gcc -m32 -mcpu=v8 -$level -o "$tmp/demo-dyn-$level" "$shared/demo.c" -lm
    $T-gcc -m32 -mcpu=v8 -$level -o "$tmp/enough-dyn-$level" "$enough"
    add "demo-dyn-$level"; add "enough-dyn-$level"
done

# The decoders as a command: each file given goes through the range
# decoder's fuzz check (the driver below), Decode linked beside it.
cat > "$tmp/check.c" <<'EOF'
#include <stdint.h>
#include <stdio.h>
int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
int main(int argc, char **argv)
{
    static uint8_t buf[1 << 20];
    for (int i = 1; i < argc; i++) {
        FILE *f = fopen(argv[i], "rb");
        if (!f) {
            perror(argv[i]);
            return 1;
        }
        size_t n = fread(buf, 1, sizeof buf, f);
        fclose(f);
        LLVMFuzzerTestOneInput(buf, n);
        printf("%s: %zu bytes checked\n", argv[i], n);
    }
    return 0;
}
EOF
codec=$top/bootkiln/codec
for level in O2 Os; do
    $T-gcc -m32 -mcpu=v8 -$level -I"$codec" -o "$tmp/decoders-$level" "$tmp/check.c" \
        "$codec/tests/fuzz_lzdecode.c" "$codec/lzdecode.c" "$codec/decode.c"
    add "decoders-$level"
done
bigapp_gen=${KILN_BUILD_DIR:-$top/build}/bin/bigapp_gen
if [ -x "$bigapp_gen" ]; then
    for n in 4 40; do
        "$bigapp_gen" $n "$tmp/tables$n.c" >/dev/null
        $T-gcc -m32 -mcpu=v8 -Os -o "$tmp/tables$n-Os" "$tmp/tables$n.c"
        add "tables$n-Os"
    done
fi

$T-gcc -m32 -mcpu=v8 -static -O1 -o "$tmp/demo-O1" "$shared/demo.c" -lm
$T-gcc -m32 -mcpu=v8 -static -O3 -o "$tmp/enough-O3" "$enough"
$T-gcc -m32 -mcpu=v7 -static -O2 -o "$tmp/demo-v7-O2" "$shared/demo.c" -lm
add demo-O1; add enough-O3; add demo-v7-O2

for lib in libgcc_s.so.1 libatomic.so.1 libgomp.so.1 libstdc++.so.6 libubsan.so.1 libasan.so.8 \
    libresolv.so.2 libnsl.so.1 libnss_compat.so.2 libnss_hesiod.so.2 libthread_db.so.1 \
    libc_malloc_debug.so.0 libmemusage.so libitm.so.1; do
    path=$($T-gcc -m32 -print-file-name=$lib)
    [ -f "$path" ] || continue
    cp "$path" "$tmp/$lib"
    add "$lib"
done

for n in $names; do
    extract "$tmp/$n" "$out/$n.bin"
    extract "$tmp/$n" "$out/code/$n.bin" X
done
cd "$out" && for n in $names; do printf '%8d %s   (code only: %d)\n' \
    "$(wc -c < $n.bin)" "$n.bin" "$(wc -c < code/$n.bin)"; done

# SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
# Sourced by the corpus scripts, which set T (the cross tools' prefix) and
# tmp (a scratch folder).
# extract ELF OUTFILE [FLAG]: concatenates the ELF's sections with file
# contents a boot PROM would store (code, read-only and writable data,
# init and fini arrays), in address order, without .interp and unwind
# tables; with FLAG=X only the executable ones.
extract() {
    : > "$2"
    $T-readelf -SW "$1" | sed -n 's/^ *\[ *[0-9]*\] //p' |
    awk -v flag="${3:-A}" '$2 ~ /^(PROGBITS|INIT_ARRAY|FINI_ARRAY|PREINIT_ARRAY)$/ && $7 ~ flag &&
         $1 !~ /^(\.interp|\.eh_frame|\.eh_frame_hdr|\.gcc_except_table)$/ {print $3, $1}' |
    sort | while read -r addr name; do
        $T-objcopy -O binary --only-section="$name" "$1" "$tmp/sec"
        cat "$tmp/sec" >> "$2"
    done
}

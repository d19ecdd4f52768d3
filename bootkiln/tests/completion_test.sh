#!/bin/bash
# SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
# bootkiln's bash completion as bash runs it: options after a dash, file
# names after an option that takes a file and for the inputs, nothing
# after one that takes a number.
#
# usage: completion_test.sh COMPLETION_FILE
set -u
export LC_ALL=C # the order sort gives the replies
. "$1"
scratch=$(mktemp -d) || exit 1
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1
touch app.elf 'with space.elf' other.prom ./-odd.elf
mkdir images

failed=0
# expect "WORDS..." "WANTED REPLIES, one per line": completes the last word.
expect() {
    read -r -a COMP_WORDS <<<"$1"
    [ "${1: -1}" = " " ] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    _bootkiln
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sort)
    if [ "$got" != "$2" ]; then
        printf 'completion of "%s": got\n%s\nwanted\n%s\n' "$1" "$got" "$2" >&2
        failed=1
    fi
}

expect "bootkiln -fr" "-freq"
expect "bootkiln --in" "--info"
expect "bootkiln -nocomp -o " "$(printf '%s\n' -odd.elf app.elf images other.prom 'with space.elf')"
expect "bootkiln -o -" "-odd.elf"
expect "bootkiln --binary o" "other.prom"
expect "bootkiln -freq " ""
expect "bootkiln -o x.prom a" "app.elf"
[ "$(complete -p bootkiln)" = "complete -F _bootkiln bootkiln" ] || {
    echo "_bootkiln is not bound to bootkiln" >&2
    failed=1
}
exit $failed

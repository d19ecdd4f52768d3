#!/bin/sh
# SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
# What buildversion.cmake records: the clone's description, the plain
# version for a tree without git of its own (also inside another
# repository), and an untouched file when nothing changed.
#
# usage: build_version.sh BUILDVERSION_CMAKE
set -eu
script=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() {
    echo "build_version: $*" >&2
    exit 1
}
# recorded SOURCE_DIR: the string kiln_build_version() returns.
recorded() {
    cmake -DSOURCE_DIR="$1" -DVERSION=0.3.0 -DOUTPUT="$scratch/out.cpp" -P "$script"
    sed -n 's/^ *return "\(.*\)";$/\1/p' "$scratch/out.cpp"
}
git_() { git -c user.name=kiln -c user.email=kiln@localhost -c init.defaultBranch=main "$@"; }

mkdir "$scratch/plain"
[ "$(recorded "$scratch/plain")" = 0.3.0 ] || fail "a tree without git: $(recorded "$scratch/plain")"

clone=$scratch/clone
mkdir -p "$clone/sub"
echo one >"$clone/file"
git_ -C "$clone" init -q
git_ -C "$clone" add file
git_ -C "$clone" commit -q -m one
git_ -C "$clone" tag -a -m 0.3.0 v0.3.0
[ "$(recorded "$clone")" = v0.3.0 ] || fail "a tagged clone: $(recorded "$clone")"
[ "$(recorded "$clone/sub")" = 0.3.0 ] ||
    fail "a tree inside another repository took its name: $(recorded "$clone/sub")"

echo two >"$clone/file"
[ "$(recorded "$clone")" = v0.3.0-dirty ] || fail "a changed clone: $(recorded "$clone")"

touch -d '2000-01-01' "$scratch/out.cpp"
before=$(stat -c %Y "$scratch/out.cpp")
recorded "$clone" >/dev/null
[ "$(stat -c %Y "$scratch/out.cpp")" = "$before" ] || fail "an unchanged version rewrote the file"
echo "build_version: ok"

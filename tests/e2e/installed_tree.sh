#!/bin/sh
# SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
# Installs the build into a scratch prefix and uses it from there: the files
# land in the usual places (the SPARC target objects in their own folder,
# nothing in the host's library folders), the installed bootkiln builds an
# image of the demo with the installed target objects and names them in
# --version, and the window, run from the installed bin folder, finds the
# installed bootkiln beside it.
#
# usage: installed_tree.sh BUILD_DIR TARGET_DIR DEMO_ELF [WINDOW_TEST_PROGRAM]
# (TARGET_DIR: the target objects' folder under the prefix)
set -eu
build=$1
objects=$2
demo=$3
window_test=${4:-}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix
fail() {
    echo "installed_tree: $*" >&2
    exit 1
}

cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" ||
    { cat "$scratch/install.log" >&2; fail "cmake --install failed"; }

for f in bin/bootkiln bin/kilnsim share/man/man1/kilnsim.1.gz "$objects/sectunpack.o" "$objects/sectcopy.o" "$objects/busprobe.o" \
    "$objects/decode.o" "$objects/kilnlibc.o" "$objects/kilnstart.o" "$objects/image.ld" \
    share/man/man1/bootkiln.1.gz share/man/man5/bootkiln-info.5.gz \
    share/doc/boot-kiln/README.md share/doc/boot-kiln/INFO.md share/doc/boot-kiln/LICENSE \
    share/doc/boot-kiln/copyright share/doc/boot-kiln/changelog.gz \
    share/bash-completion/completions/bootkiln; do
    [ -f "$prefix/$f" ] || fail "$f is not installed"
done
stray=$(find "$prefix/lib" -mindepth 1 -maxdepth 1 ! -name bootkiln)
[ -z "$stray" ] || fail "installed beside the target objects' folder: $stray"
if [ -n "$window_test" ]; then
    for f in bin/kilnpanel share/man/man1/kilnpanel.1.gz share/applications/kilnpanel.desktop \
        share/icons/hicolor/32x32/apps/kilnpanel.png \
        share/icons/hicolor/scalable/apps/kilnpanel.svg; do
        [ -f "$prefix/$f" ] || fail "$f is not installed"
    done
    grep -qx 'Exec=kilnpanel' "$prefix/share/applications/kilnpanel.desktop" ||
        fail "the desktop entry does not start kilnpanel"
    grep -qx 'Icon=kilnpanel' "$prefix/share/applications/kilnpanel.desktop" ||
        fail "the desktop entry does not name the installed icon"
fi

# Nothing of the build tree on the search path: only the system's tools.
PATH=/usr/local/bin:/usr/bin:/bin
export PATH
mkdir "$scratch/work"
cd "$scratch/work"
"$prefix/bin/bootkiln" -v -o demo.prom "$demo" >bootkiln.log 2>&1 ||
    { cat bootkiln.log >&2; fail "the installed bootkiln failed on the demo"; }
[ "$(head -c 4 demo.prom | od -An -c | tr -d ' ')" = '177ELF' ] ||
    fail "the installed bootkiln wrote no ELF image"
grep -q "$prefix/bin/../$objects/sectunpack.o\|$prefix/$objects/sectunpack.o" \
    bootkiln.log || { cat bootkiln.log >&2; fail "the image was not linked with the installed objects"; }
"$prefix/bin/kilnsim" demo.prom >kilnsim.log 2>&1 ||
    { cat kilnsim.log >&2; fail "the installed kilnsim did not boot the demo's image to its entry"; }
"$prefix/bin/bootkiln" --version | grep -qx "target objects: $(cd "$prefix/$objects" && pwd -P)" ||
    fail "the installed bootkiln --version does not name the installed objects"

if [ -n "$window_test" ]; then
    "$prefix/bin/kilnpanel" --help >/dev/null || fail "the installed kilnpanel does not answer --help"
    # Still running after three seconds: the window came up (and is then
    # stopped), with a home folder of its own.
    mkdir "$scratch/home"
    status=0
    HOME=$scratch/home timeout 3 "$prefix/bin/kilnpanel" -platform offscreen 2>/dev/null || status=$?
    [ "$status" -eq 124 ] || fail "the installed kilnpanel did not stay up (exit status $status)"
    cp "$window_test" "$prefix/bin/"
    QT_QPA_PLATFORM=offscreen "$prefix/bin/$(basename "$window_test")" run_button_builds_prom_out ||
        fail "the window in the installed bin folder did not build an image"
fi
echo "installed_tree: ok"

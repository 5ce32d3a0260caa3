#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# A build tree made for another directory, as a checkout copied with its trees has, is made anew
# by `make build` rather than built (which would build the other directory's sources, or stop
# CMake with nothing built, and say yes); a tree made for this directory is kept.
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "copied_build_tree: $*" >&2; exit 1; }

mkdir "$work/copied" "$work/ours"
printf 'CMAKE_HOME_DIRECTORY:INTERNAL=%s\n' "$work/elsewhere" >"$work/copied/CMakeCache.txt"
touch "$work/copied/build.ninja"
make -s -n -C "$source_dir" build BUILD="$work/copied" >"$work/copied.log" 2>&1 ||
  fail "make build failed on a copied tree: $(cat "$work/copied.log")"
grep -qxF "== $work/copied was made for $work/elsewhere: it is made anew for $source_dir" "$work/copied.log" ||
  fail "no line says the copied tree is made anew: $(cat "$work/copied.log")"
[ ! -e "$work/copied" ] || fail "the copied tree is still there"
grep -q "^cmake --preset release -B $work/copied" "$work/copied.log" ||
  fail "the tree is not configured anew: $(cat "$work/copied.log")"

printf 'CMAKE_HOME_DIRECTORY:INTERNAL=%s\n' "$source_dir" >"$work/ours/CMakeCache.txt"
touch "$work/ours/build.ninja"
make -s -n -C "$source_dir" build BUILD="$work/ours" >"$work/ours.log" 2>&1 ||
  fail "make build failed on its own tree: $(cat "$work/ours.log")"
[ -e "$work/ours/CMakeCache.txt" ] || fail "a tree made for this directory was removed"
! grep -q "cmake --preset" "$work/ours.log" || fail "a tree made for this directory is configured again"
echo "copied_build_tree: a tree made elsewhere is made anew, one made here kept"

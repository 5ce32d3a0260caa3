#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Checks a module as a host loads it: named NAME.so, needing neither the SDK library nor the
# C++ runtime (the host process provides both), recording no path to look for libraries in,
# and exporting VERSION and nothing else.
#   check_module.sh MODULE [NAME]   (NAME defaults to Slatfall)
set -u
module=$1 name=${2:-Slatfall}
fail=0
say() { echo "check_module: $*" >&2; fail=1; }

[ "$(basename "$module")" = "$name.so" ] || say "module is named $(basename "$module"), not $name.so"
dynamic=$(readelf -dW "$module") || { say "cannot read the dynamic section of $module"; exit 1; }
needed=$(echo "$dynamic" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
echo "NEEDED: $(echo $needed)"
for lib in $needed; do
  case "$lib" in
    libDDImage*|libstdc++*|libc++*|libgcc_s*) say "module names $lib as needed" ;;
  esac
done
paths=$(echo "$dynamic" | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]/\1 \2/p')
[ -z "$paths" ] || say "module records a library path: $paths"
exported=$(nm -D --defined-only "$module" | awk '{print $3}')
echo "$exported" | grep -qx VERSION || say "module does not export VERSION"
# Sanitizer builds add their own bookkeeping symbols.
others=$(echo "$exported" | grep -vx -e VERSION -e _init -e _fini | grep -v "^__odr_asan")
[ -z "$others" ] || say "module exports more than VERSION: $(echo $others)"
exit $fail

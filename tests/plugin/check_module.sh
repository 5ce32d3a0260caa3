#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Checks the module as a host loads it: named Slatfall.so, needing neither the SDK library nor
# the C++ runtime (the host process provides both), exporting VERSION but not build or HELP.
set -u
module=$1
fail=0
say() { echo "check_module: $*" >&2; fail=1; }

[ "$(basename "$module")" = Slatfall.so ] || say "module is named $(basename "$module"), not Slatfall.so"
needed=$(readelf -dW "$module" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
echo "NEEDED: $(echo $needed)"
for lib in $needed; do
  case "$lib" in
    libDDImage*|libstdc++*|libc++*) say "module names $lib as needed" ;;
  esac
done
exported=$(nm -D --defined-only "$module" | awk '{print $3}')
echo "$exported" | grep -qx VERSION || say "module does not export VERSION"
for hidden in build HELP; do
  if nm -D --defined-only -C "$module" | awk '{$1=$2=""; print}' | grep -Eq "(^| |::)$hidden(\(|$)"; then
    say "module exports $hidden"
  fi
done
# Sanitizer builds add their own bookkeeping symbols.
others=$(echo "$exported" | grep -vx -e VERSION -e _init -e _fini | grep -v "^__odr_asan")
[ -z "$others" ] || say "module exports more than VERSION: $(echo $others)"
exit $fail

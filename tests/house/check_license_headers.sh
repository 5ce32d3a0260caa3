#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Every source file of the project names its licence in its first lines.
set -euo pipefail
root=$1
missing=$(cd "$root" && find . \( -path ./.git -o -path './build*' -o -path ./docs -o -path ./fuzz/corpus \) -prune -o \
  -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.in' -o -name '*.sh' -o -name '*.cmake' \
  -o -name CMakeLists.txt -o -name Makefile -o -name vs-transcode -o -path './farm/*' \) -print |
  while read -r file; do
    head -n 3 "$file" | grep -q 'SPDX-License-Identifier: Apache-2.0' || echo "$file"
  done)
if [ -n "$missing" ]; then
  echo "check_license_headers: no SPDX-License-Identifier line in:" >&2
  echo "$missing" >&2
  exit 1
fi

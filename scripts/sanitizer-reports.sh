#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The sanitizers' reports of a test run, which they write into files of DIR (their log_path)
# rather than onto a standard error that iophost may be capturing: prints each and fails when
# there is any, whatever the tests' own statuses said.
#   sanitizer-reports.sh DIR
set -euo pipefail
dir=$1
shopt -s nullglob
reports=("$dir"/*)
[ ${#reports[@]} -eq 0 ] && exit 0
for report in "${reports[@]}"; do
  echo "== $report"
  cat "$report"
done
echo "the sanitizers reported ${#reports[@]} time(s): see above" >&2
exit 1

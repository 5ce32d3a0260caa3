#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Runs every command of the README's ```sh blocks, in order, as a newcomer would after the two
# set-up commands, in a copy of the sources that sees the build tree as build/, so that what
# the commands make stays there and the real sources are never written. Each must exit 0 and
# leave the copy's sources as they were (new files and folders beside them are its outputs);
# the first that does not is named.
set -euo pipefail
source_dir=$1 build_dir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for entry in "$source_dir"/* "$source_dir"/.clang-format; do
  case $(basename "$entry") in build* | docs) continue ;; esac
  cp -R "$entry" "$work/"
done
ln -s "$build_dir" "$work/build"
sources=()
for entry in "$work"/* "$work"/.clang-format; do [ -L "$entry" ] || sources+=("$(basename "$entry")"); done
# Every file and folder of the sources with what it holds.
snapshot() {
  (cd "$work" && { find "${sources[@]}" ! -type f -printf '%y %p\n'
                   find "${sources[@]}" -type f -print0 | xargs -0 sha256sum --; } | sort)
}
snapshot >"$work/.sources.before"

# The blocks, each command joined with its continuation lines, one per file.
python3 - "$source_dir/README.md" "$work/commands" <<'PY'
import os, sys
lines = open(sys.argv[1]).read().split("\n")
os.makedirs(sys.argv[2])
commands, inside, current = [], False, ""
for line in lines:
    if line.strip() == "```sh":
        inside = True
    elif inside and line.strip() == "```":
        inside = False
    elif inside:
        current += line + "\n"
        if not line.endswith("\\"):
            commands.append(current)
            current = ""
for i, command in enumerate(commands):
    open(os.path.join(sys.argv[2], "%03d" % i), "w").write(command)
print(len(commands), file=sys.stderr)
PY
count=0
for file in "$work"/commands/*; do
  count=$((count + 1))
  if ! (cd "$work" && bash -euo pipefail "$file") >"$work/out" 2>&1; then
    echo "readme_commands: this README command failed:" >&2
    cat "$file" >&2
    tail -20 "$work/out" >&2
    exit 1
  fi
  snapshot >"$work/.sources.after"
  if ! cmp -s "$work/.sources.before" "$work/.sources.after"; then
    echo "readme_commands: this README command wrote into the sources:" >&2
    cat "$file" >&2
    diff "$work/.sources.before" "$work/.sources.after" | sed -n 's/^[<>] //p' | sed 's/^[0-9a-f]\{64\}  //; s/^[a-z] //' | sort -u >&2
    exit 1
  fi
done
[ "$count" -gt 0 ] || { echo "readme_commands: the README has no sh command" >&2; exit 1; }
echo "readme_commands: all $count commands of the README ran"

#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The SDK as another developer meets it: installed as a package, its headers not ours to fix.
# Builds Slatfall against an installed copy whose header warns, and a second plug-in through
# find_package(DDImage); both must load and render in iophost.
set -euo pipefail
source_dir=$1 build_dir=$2 iophost=$3 cxx=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "installed_sdk_test: $*" >&2; exit 1; }

cmake --install "$build_dir" --prefix "$work/sdk" --component sdk >/dev/null
# The whole install: iophost with the farm's scripts beside it, which find it there.
cmake --install "$build_dir" --prefix "$work/full" >/dev/null
for program in iophost iophost-sbatch iophost-task iophost-summary; do
  [ -x "$work/full/bin/$program" ] || fail "cmake --install puts no $program in bin/"
done
[ -r "$work/full/bin/iophost-slurm.bash" ] || fail "cmake --install puts no iophost-slurm.bash beside the farm's scripts"
# The installed iophost renders through the renderer it hands renders to, with the plug-ins it
# finds from bin/, and loads no library of the directory it is run in.
oiiotool --pattern constant:color=0.5,0.5,0.5 8x8 3 -o "$work/grey.exr"
mkdir "$work/planted"
for library in libOpenImageIO.so.2.4 libDDImage.so libstdc++.so.6 libc.so.6; do
  echo "not a library" >"$work/planted/$library"
done
(cd "$work/planted" && "$work/full/bin/iophost" render Slatfall "$work/grey.exr" "$work/installed.exr" --quiet) >"$work/installed.log" 2>&1 ||
  fail "the installed iophost cannot render: $(cat "$work/installed.log")"
for host_only in Testing.h HostChannels.h HostRegistry.h; do
  [ ! -e "$work/sdk/include/DDImage/$host_only" ] || fail "the SDK package ships $host_only, which only a host calls"
done
# A header that warns under our flags (an unused parameter, a narrowing conversion), inside its
# include guard, before the last line.
sed -i '$i inline int ddimage_narrowed(long wide, int unused) { return wide; }' \
  "$work/sdk/include/DDImage/Row.h"

# Without SDK headers, configuring stops at once and names the header it looked for.
if cmake -S "$source_dir" -B "$work/nothing" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" \
     -DSLATFALL_SDK_DIR="$work/empty" >"$work/nothing.log" 2>&1; then
  fail "configuring against a directory without headers succeeded"
fi
grep -q "include/DDImage/Knobs.h" "$work/nothing.log" || fail "no missing header named: $(cat "$work/nothing.log")"

# A credit with a line break is refused at configure time, by name.
if cmake -S "$source_dir" -B "$work/broken_credit" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" \
     -DSLATFALL_SDK_DIR="$work/sdk" -DSLATFALL_CREDIT_AUTHOR=$'Jane\nDoe' >"$work/credit.log" 2>&1; then
  fail "a credit with a line break was taken"
fi
grep -q "SLATFALL_CREDIT_AUTHOR holds a line break" "$work/credit.log" ||
  fail "the line break is not named: $(cat "$work/credit.log")"

# A studio's build with a credit of its own, which C and HTML both have to quote; its warnings
# are its own affair unless it asks for -DSLATFALL_WERROR=ON.
author='Jane; Co "Q" & <x> ??/ \ 100%'
cmake -S "$source_dir" -B "$work/slatfall" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_COMPILER="$cxx" -DSLATFALL_SDK_DIR="$work/sdk" \
  -DSLATFALL_CREDIT_AUTHOR="$author" >/dev/null
grep -qx 'SLATFALL_WERROR:BOOL=OFF' "$work/slatfall/CMakeCache.txt" ||
  fail "warnings are errors in a build against another SDK"
cmake --build "$work/slatfall" --target Slatfall >"$work/slatfall.log" 2>&1 ||
  fail "Slatfall does not build against the installed SDK: $(cat "$work/slatfall.log")"

cmake -S "$source_dir/tests/sdk/negate_plugin" -B "$work/negate" -G Ninja \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_PREFIX_PATH="$work/sdk" >/dev/null
cmake --build "$work/negate" >"$work/negate.log" 2>&1 ||
  fail "the second plug-in does not build: $(cat "$work/negate.log")"

# The example plug-in a developer starts from, built the same way.
cmake -S "$source_dir/examples/tint_plugin" -B "$work/tint" -G Ninja \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_PREFIX_PATH="$work/sdk" -DCMAKE_CXX_FLAGS="-Wall -Wextra -Werror" >/dev/null
cmake --build "$work/tint" >"$work/tint.log" 2>&1 ||
  fail "the example plug-in does not build: $(cat "$work/tint.log")"
# And against a host's SDK as it comes, without a CMake package: headers and library only.
mkdir -p "$work/bare/lib"
cp -r "$work/sdk/include" "$work/bare/"
cp "$work/sdk/lib/libDDImage.so" "$work/bare/lib/"
cmake -S "$source_dir/examples/tint_plugin" -B "$work/tint_bare" -G Ninja \
  -DCMAKE_CXX_COMPILER="$cxx" -DDDIMAGE_SDK_DIR="$work/bare" -DCMAKE_CXX_FLAGS="-Wall -Wextra -Werror" \
  >"$work/tint_bare.log" 2>&1 || fail "the example does not configure against a bare SDK: $(cat "$work/tint_bare.log")"
cmake --build "$work/tint_bare" >"$work/tint_bare.log" 2>&1 ||
  fail "the example does not build against a bare SDK: $(cat "$work/tint_bare.log")"
# Both are modules of the shape a host loads, as Slatfall is.
# Each example copied out of the tree, as a studio starts from one: through the package, and
# against the bare SDK with the one CMake file copied beside it, as its CMakeLists.txt says.
for example in tint_plugin vertical_blur_plugin; do
  copy="$work/copied/$example"
  mkdir -p "$work/copied"
  cp -r "$source_dir/examples/$example" "$copy"
  cmake -S "$copy" -B "$work/${example}_package" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_PREFIX_PATH="$work/sdk" -DCMAKE_CXX_FLAGS="-Wall -Wextra -Werror" >/dev/null
  cmake --build "$work/${example}_package" >"$work/$example.log" 2>&1 ||
    fail "$example copied out of the tree does not build: $(cat "$work/$example.log")"
  if cmake -S "$copy" -B "$work/${example}_uncopied" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" \
       -DDDIMAGE_SDK_DIR="$work/bare" >"$work/$example.log" 2>&1; then
    fail "$example configured against a bare SDK without DDImagePlugin.cmake"
  fi
  grep -q "copy the SDK's sdk/cmake/DDImagePlugin.cmake" "$work/$example.log" ||
    fail "$example does not say what to copy: $(cat "$work/$example.log")"
  mkdir "$copy/cmake"
  cp "$source_dir/sdk/cmake/DDImagePlugin.cmake" "$copy/cmake/"
  cmake -S "$copy" -B "$work/${example}_bare" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" \
    -DDDIMAGE_SDK_DIR="$work/bare" -DCMAKE_CXX_FLAGS="-Wall -Wextra -Werror" >"$work/$example.log" 2>&1 &&
    cmake --build "$work/${example}_bare" >"$work/$example.log" 2>&1 ||
    fail "$example copied out of the tree does not build against a bare SDK: $(cat "$work/$example.log")"
done
blur="$work/vertical_blur_plugin_bare/VerticalBlur.so"
"$source_dir/tests/plugin/check_module.sh" "$blur" VerticalBlur >/dev/null 2>"$work/shape.log" ||
  fail "the second example is not of a module's shape: $(cat "$work/shape.log")"

for built in tint tint_bare tint_plugin_package tint_plugin_bare; do
  "$source_dir/tests/plugin/check_module.sh" "$work/$built/Tint.so" Tint >/dev/null 2>"$work/shape.log" ||
    fail "the example built in $built is not of a module's shape: $(cat "$work/shape.log")"
done
"$source_dir/tests/plugin/check_module.sh" "$work/slatfall/plugins/Slatfall.so" >/dev/null 2>"$work/shape.log" ||
  fail "Slatfall built against the installed SDK is not of a module's shape: $(cat "$work/shape.log")"

oiiotool --pattern checker:width=4:height=4:color1=0.25,0.5,0.75:color2=1,2,3 16x10 3 \
  -d float -o "$work/in.exr"
"$iophost" --plugin "$work/slatfall/plugins/Slatfall.so" render Slatfall "$work/in.exr" \
  "$work/theirs.exr" --set size=3 >"$work/banner"
grep -qxF "Slatfall (1.0.0) $author, https://slatfall.example" "$work/banner" ||
  fail "the banner does not name the author as given: $(cat "$work/banner")"
grep -qaF '<b>Author:</b> Jane; Co &quot;Q&quot; &amp; &lt;x&gt; ??/ \ 100%<br />' \
  "$work/slatfall/plugins/Slatfall.so" || fail "the help's HTML does not quote the author"
"$iophost" render Slatfall "$work/in.exr" "$work/ours.exr" --set size=3 >/dev/null
oiiotool --diff "$work/theirs.exr" "$work/ours.exr" >/dev/null ||
  fail "Slatfall built against the installed SDK renders differently"

"$iophost" --plugin "$work/negate/Negate.so" panel Negate | grep -qx "node class Negate has no knobs of its own" ||
  fail "the panel of a node without knobs does not say so"
"$iophost" --plugin "$work/negate/Negate.so" render Negate "$work/in.exr" "$work/negated.exr"
oiiotool "$work/in.exr" --mulc -1 -o "$work/expected.exr"
oiiotool --diff "$work/negated.exr" "$work/expected.exr" >/dev/null ||
  fail "the second plug-in does not render what it should"

# Its knobs, its help, and its render: red halved, green at three quarters.
tint=(--plugin "$work/tint/Tint.so")
"$iophost" "${tint[@]}" panel Tint --json >"$work/tint.json"
python3 - "$work/tint.json" <<'PY' || fail "the example's panel is not what its source declares: $(cat "$work/tint.json")"
import json, sys
knobs = {k["name"]: k for k in json.load(open(sys.argv[1])) if not k["host"]}
assert list(knobs) == ["tint", "amount", "keep_alpha", "stripes", "every"], list(knobs)
assert [knobs[n]["kind"] for n in knobs] == ["color", "float", "bool", "bool", "int"]
assert knobs["every"]["enabled"] is False and knobs["tint"]["default"] == "1,1,1,1"
PY
"$iophost" "${tint[@]}" help Tint | grep -q "^Multiplies the colour channels by tint" ||
  fail "the example's help is not shown"
"$iophost" "${tint[@]}" render Tint "$work/in.exr" "$work/tinted.exr" --set tint=0.5,0.75,1,1 \
  --quiet
oiiotool "$work/in.exr" --mulc 0.5,0.75,1 -o "$work/tinted_expected.exr"
oiiotool --diff "$work/tinted.exr" "$work/tinted_expected.exr" >/dev/null ||
  fail "the example plug-in does not render what it should"
"$iophost" "${tint[@]}" render Tint "$work/in.exr" "$work/striped.exr" --set tint=0,0,0,1 \
  --set stripes=on --set every=3 --quiet
# Rows 0, 3, 6 and 9 of 10 are black now: 4 rows of 16 pixels differ from IN, and the others
# not at all.
{ oiiotool --diff "$work/in.exr" "$work/striped.exr" 2>&1 || true; } | grep -q "^  64 pixels (40%) over" ||
  fail "the example's stripes are not every third row: $(oiiotool --diff "$work/in.exr" "$work/striped.exr" 2>&1)"

# A module built for another SDK (another version, another Op) is refused with one line naming
# it and both versions, and renders nothing.
# The second example against a reference computed here from IN's samples, every way it meets
# the picture's edges; a setting it refuses is one line naming the node.
oiiotool --pattern fill:topleft=0.1,0.9,0.3:topright=0.7,0.2,0.5:bottomleft=0.4,0.6,0.8:bottomright=0.05,0.35,0.95 \
  6x9 3 -d float -o "$work/blur_in.exr"
for edges in 0 1 2; do
  "$iophost" --plugin "$blur" render VerticalBlur "$work/blur_in.exr" "$work/blurred$edges.exr" \
    --set radius=2 --set edges=$edges --set value=0.5 --quiet
  oiiotool --info --dumpdata "$work/blur_in.exr" >"$work/blur_in.txt"
  oiiotool --info --dumpdata "$work/blurred$edges.exr" >"$work/blurred.txt"
  python3 - "$work/blur_in.txt" "$work/blurred.txt" "$edges" <<'PY' || fail "VerticalBlur with edges $edges does not blur as computed here"
import sys
def read(path):
    pixels = {}
    for line in open(path):
        line = line.strip()
        if line.startswith("Pixel ("):
            at, values = line[len("Pixel ("):].split("):")
            x, y = (int(v) for v in at.split(","))
            pixels[(x, y)] = [float(v) for v in values.split()]
    return pixels
read_in, made, edges = read(sys.argv[1]), read(sys.argv[2]), int(sys.argv[3])
height = 1 + max(y for _, y in read_in)
for (x, y), samples in made.items():
    for c, got in enumerate(samples):
        total = 0.0
        for dy in range(-2, 3):
            line = y + dy
            if 0 <= line < height:
                total += read_in[(x, line)][c]
            else:
                total += [read_in[(x, min(height - 1, max(0, line)))][c], 0.0, 0.5][edges]
        assert abs(got - total / 5) < 1e-6, (x, y, c, got, total / 5)
PY
done
status=0
"$iophost" --plugin "$blur" render VerticalBlur "$work/blur_in.exr" "$work/refused.exr" \
  --set edges=3 >/dev/null 2>"$work/refused.err" || status=$?
[ "$status" -eq 1 ] && grep -qx "iophost: error: node VerticalBlur failed while rendering $work/refused.exr: edges 3 is none of 0 (repeat), 1 (black) and 2 (value)" \
  "$work/refused.err" || fail "a setting VerticalBlur refuses gave status $status: $(cat "$work/refused.err")"
"$iophost" --plugin "$blur" panel VerticalBlur --json >"$work/blur.json"
python3 - "$work/blur.json" <<'PY' || fail "the second example's knob value is not enabled by edges 2"
import json, sys
assert {k["name"]: k["enabled"] for k in json.load(open(sys.argv[1]))}["value"] is False
PY

cp -r "$work/sdk" "$work/sdk12"
sed -i 's/#define kDDImageVersion "11.0v4"/#define kDDImageVersion "12.0v1"/' \
  "$work/sdk12/include/DDImage/DDImage_API.h"
sed -i 's|  virtual const char\* Class() const = 0;|&\n  virtual void added_in_12() {}|' \
  "$work/sdk12/include/DDImage/Op.h"
grep -q added_in_12 "$work/sdk12/include/DDImage/Op.h" || fail "the SDK 12 headers were not made"
cmake -S "$source_dir" -B "$work/slatfall12" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_COMPILER="$cxx" -DSLATFALL_SDK_DIR="$work/sdk12" >/dev/null
cmake --build "$work/slatfall12" --target Slatfall >"$work/slatfall12.log" 2>&1 ||
  fail "Slatfall does not build against the SDK 12 headers: $(cat "$work/slatfall12.log")"
module12="$work/slatfall12/plugins/Slatfall.so"
status=0
"$iophost" --plugin "$module12" render Slatfall "$work/in.exr" "$work/sdk12.exr" \
  >/dev/null 2>"$work/sdk12.err" || status=$?
[ "$status" -eq 1 ] || fail "a module built for SDK 12.0 gave status $status: $(cat "$work/sdk12.err")"
grep -qx "iophost: error: cannot load plug-in $module12: it was built for DD::Image 12.0v1, and this host runs 11.0v4" \
  "$work/sdk12.err" || fail "not the one line expected: $(cat "$work/sdk12.err")"
[ ! -e "$work/sdk12.exr" ] || fail "a module built for SDK 12.0 rendered"
echo "installed_sdk_test: the plug-ins and both examples, copied out of the tree, built against the installed SDK and rendered, one built for 12.0 refused"

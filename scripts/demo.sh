#!/usr/bin/env bash
# Renders a generated test card through Slatfall with settings that show what each knob does, and
# assembles the results into one labelled contact sheet under docs/pictures/.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BUILD:-build}
out=docs/pictures
font=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
# Paths relative to the project, one fixed date and no oiiotool command lines in the files: what
# the pictures record of how they were made is the same in every run and every clone.
work=$build/demo
rm -rf "$work"
mkdir -p "$work" "$out"
trap 'rm -rf "$work"' EXIT

# A colour ramp under a checker board, as a float EXR.
oiiotool --nosoftwareattrib --pattern fill:topleft=1,0.2,0.1:topright=0.2,0.6,1:bottomleft=1,0.9,0.2:bottomright=0.3,1,0.4 \
  320x180 3 --pattern checker:width=40:height=40:color1=0.15,0.15,0.15:color2=1,1,1 320x180 3 --mul \
  -d float --attrib DateTime "2026:01:01 00:00:00" -o "$work/card.exr"

# name | label | settings
cases=(
  "card|the test card|"
  "defaults|defaults|"
  "reverse-off|reverse off|--set reverse=off"
  "size-24|size 24|--set size=24"
  "uneven-grow-70|size 24, uneven, grow 70|--set size=24 --set even_distribution=false --set grow=70"
  "offset-6|size 24, offset 6|--set size=24 --set offset=6"
  "colour|size 24, colour, reverse off|--set size=24 --set reverse=off --set color=1,0.45,0,1"
  "uneven-reverse-off|size 24, uneven, grow 30, reverse off|--set size=24 --set even_distribution=0 --set grow=30 --set reverse=0 --set color=1"
)

tiles=()
for entry in "${cases[@]}"; do
  IFS='|' read -r name label settings <<<"$entry"
  if [ "$name" = card ]; then
    oiiotool --nosoftwareattrib "$work/card.exr" -d uint8 -o "$out/$name.png"
  else
    # shellcheck disable=SC2086  # the settings are words
    "$build/iophost" render Slatfall "$work/card.exr" "$out/$name.png" $settings >/dev/null
  fi
  oiiotool --nosoftwareattrib "$out/$name.png" --fill:color=0,0,0 320x26+0+0 \
    --text:x=8:y=19:size=16:color=1,1,1:font="$font" "$label" -o "$work/tile-$name.png"
  tiles+=("$work/tile-$name.png")
done
oiiotool --nosoftwareattrib "${tiles[@]}" --mosaic:pad=6 4x2 -d uint8 -o "$out/contact-sheet.png"

echo "Pictures in $out/: ${#cases[@]} renders and contact-sheet.png"

#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Renders a generated test card through Slatfall with settings that show what each knob does,
# assembles the results into one labelled contact sheet, and makes two animations with keyed and
# computed knobs, and a picture of iophost view's page, all under docs/pictures/.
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

# Renders hold linear samples; a picture for people is display-referred: sRGB, 8 bits.
for_display() { oiiotool --nosoftwareattrib "$1" --colorconvert linear sRGB -d uint8 -o "$2"; }

tiles=()
for entry in "${cases[@]}"; do
  IFS='|' read -r name label settings <<<"$entry"
  if [ "$name" = card ]; then
    for_display "$work/card.exr" "$out/$name.png"
  else
    # shellcheck disable=SC2086  # the settings are words
    "$build/iophost" render Slatfall "$work/card.exr" "$work/$name.exr" $settings --quiet >/dev/null
    for_display "$work/$name.exr" "$out/$name.png"
  fi
  oiiotool --nosoftwareattrib "$out/$name.png" --fill:color=0,0,0 320x26+0+0 \
    --text:x=8:y=19:size=16:color=1,1,1:font="$font" "$label" -o "$work/tile-$name.png"
  tiles+=("$work/tile-$name.png")
done
oiiotool --nosoftwareattrib "${tiles[@]}" --mosaic:pad=6 4x2 -d uint8 -o "$out/contact-sheet.png"

# What the host gives every node: blinds on the colour channels only, inside a soft mask, at half
# strength. The card gets a checker board of alpha, and each result is laid over grey, so that
# what the blinds do to alpha shows.
oiiotool --nosoftwareattrib "$work/card.exr" \
  --pattern checker:width=80:height=90:color1=1:color2=0.25 320x180 1 --chnames A --chappend \
  -o "$work/card-alpha.exr"
oiiotool --nosoftwareattrib --pattern constant:color=0 8x4 1 --fill:color=1 4x2+2+1 \
  --resize:filter=gaussian 320x180 --chnames A -d float -o "$work/soft-mask.exr"
oiiotool --nosoftwareattrib --pattern constant:color=0.3,0.3,0.3,1 320x180 4 -o "$work/grey.exr"
# name | label | settings
controls=(
  "all|all channels: opaque bars|"
  "rgb|channels rgb: alpha untouched|--set channels=rgb"
  "masked|inside a soft mask|--mask $work/soft-mask.exr"
  "mix|mix 0.5|--set mix=0.5"
)
control_tiles=()
for entry in "${controls[@]}"; do
  IFS='|' read -r name label settings <<<"$entry"
  # shellcheck disable=SC2086  # the settings are words
  "$build/iophost" render Slatfall "$work/card-alpha.exr" "$work/control-$name.exr" \
    --set size=24 --set reverse=off --set color=1,0.45,0,1 $settings --quiet >/dev/null
  oiiotool --nosoftwareattrib "$work/control-$name.exr" "$work/grey.exr" --over --ch R,G,B \
    --colorconvert linear sRGB --fill:color=0,0,0 320x26+0+0 --text:x=8:y=19:size=16:color=1,1,1:font="$font" "$label" \
    -d uint8 -o "$work/control-tile-$name.png"
  control_tiles+=("$work/control-tile-$name.png")
done
oiiotool --nosoftwareattrib "${control_tiles[@]}" --mosaic:pad=6 2x2 -d uint8 \
  -o "$out/host-controls.png"

# A transition: the card opens onto a title through uneven blinds whose grow is keyed from 0 to
# 100 over two seconds at 10 frames a second, a rate a GIF holds exactly (its delays are in
# hundredths). The blinds are transparent (colour 0,0,0,0) and oiiotool lays the result over
# the title. oiiotool's own frame pattern is %04d: to it, each # stands for four digits. The
# loop starts half open, so that a viewer that shows only a GIF's first frame shows blinds.
oiiotool --nosoftwareattrib "$work/card.exr" --ch R,G,B,A=1.0 -o "$work/card-rgba.exr"
oiiotool --nosoftwareattrib --pattern fill:top=0.05,0.08,0.2:bottom=0.1,0.35,0.5 320x180 3 \
  --text:x=160:y=105:xalign=center:size=44:color=1,1,1:font="$font" Slatfall \
  --ch R,G,B,A=1.0 -d float -o "$work/title.exr"
"$build/iophost" render Slatfall "$work/card-rgba.exr" "$work/blinds.####.exr" --frames 1-30 \
  --set even_distribution=false --set size=20 --set reverse=off --set color=0,0,0,0 \
  --key grow@4=0 --key grow@24=100 --interp grow=smooth --quiet >/dev/null
oiiotool --nosoftwareattrib --frames 1-30 "$work/blinds.%04d.exr" "$work/title.exr" --over \
  --colorconvert linear sRGB -d uint8 -o "$work/transition.%04d.png"
loop=()
for frame in $(seq 12 30) $(seq 1 11); do loop+=("$(printf '%s/transition.%04d.png' "$work" "$frame")"); done
oiiotool --nosoftwareattrib "${loop[@]}" --siappendall \
  --attrib:type=rational FramesPerSecond 10/1 -o "$out/transition.gif"

# Scrolling bars: one expression moves the pattern two rows a frame, and ten frames make a loop.
"$build/iophost" render Slatfall "$work/card.exr" "$work/scroll.####.exr" --frames 1-10 \
  --set size=20 --set reverse=off --set color=1,0.45,0,1 --expr offset=frame*2 --quiet >/dev/null
oiiotool --nosoftwareattrib --frames 1-10 "$work/scroll.%04d.exr" --colorconvert linear sRGB \
  -d uint8 -o "$work/scroll.%04d.png"
oiiotool --nosoftwareattrib "$work"/scroll.*.png --siappendall \
  --attrib:type=rational FramesPerSecond 20/1 -o "$out/scrolling-bars.gif"

# iophost view's page, as a browser shows it, over the card; written again without what a PNG
# writer may stamp into it.
scripts/view-screenshot "$build/iophost" "$work/card.exr" "$work/viewer.png" 1200x640 0 \
  --set size=24 --set reverse=off --set color=1,0.45,0,1 --set even_distribution=false --set grow=40
oiiotool --nosoftwareattrib "$work/viewer.png" --ch R,G,B -d uint8 -o "$out/viewer.png"
# And over a photograph, a PNG in sRGB, as a compositor sees it: a stop darker, blinds half mixed.
cp /usr/lib/python3/dist-packages/skimage/data/astronaut.png "$work/astronaut.png"
scripts/view-screenshot "$build/iophost" "$work/astronaut.png" "$work/viewer-photograph.png" \
  1400x760 -1 --set size=16 --set color=0.05,0.2,0.45,1 --set mix=0.6
oiiotool --nosoftwareattrib "$work/viewer-photograph.png" --ch R,G,B -d uint8 \
  -o "$out/viewer-photograph.png"

echo "Pictures in $out/: ${#cases[@]} renders, contact-sheet.png, host-controls.png," \
  "transition.gif, scrolling-bars.gif, viewer.png and viewer-photograph.png"

#!/usr/bin/env bash
# Picture quality before and after the quality options, for the README:
#   1. PSNR against the true scene: exact-camera sets rendered with
#      seamwright-synth, stitched back from their true cameras
#      (truth.txt) over the whole sphere at 3000 pixels, JPEG quality 100,
#      with the default options and with --best, linear and multi-band;
#   2. sharpness (mean absolute Laplacian) at 1400 pixels against OpenCV's
#      cv::Stitcher scaled to the same width (when libopencv-dev is there);
#   3. exposure steps on a two-row set with vignetting and different
#      exposures (seamwright-quality step);
#   4. with DOCS, small before/after crops written there.
#
#   picture_quality.sh BUILD [DATA] [DOCS]
#     BUILD  a Release build folder (seamwright-quality is built in it)
#     DATA   folder of the shared photographs (default ../shared/data beside
#            the checkout)
#     DOCS   folder for the crops (none when not given)
# Needs the pictures of the Debian package mate-backgrounds and vips
# (libvips-tools) for the crops.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(realpath "${1:?usage: picture_quality.sh BUILD [DATA] [DOCS]}")"
data="$(realpath -m "${2:-$here/../../shared/data}")"
docs="${3:-}"
cmake --build "$build" -j2 --target seamwright-cli seamwright-synth seamwright-quality >/dev/null
cli="$build/cli/seamwright-cli"
synth="$build/tools/seamwright-synth"
quality="$build/bench/seamwright-quality"
ring_map=/usr/share/backgrounds/mate/abstract/Elephants_3840x2160.jpg
wide_map=/usr/share/backgrounds/mate/abstract/Elephants_5640x3172.jpg

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# ring: eight views around the horizon; wide: four views 40 degrees apart,
# about 70 degrees wide.
"$synth" "$ring_map" "$work/ring" --ring 8 >/dev/null
"$synth" "$wide_map" "$work/wide" --focal 571 --size 600x800 --view -60,0 --view -20,0 --view 20,0 \
  --view 60,0 >/dev/null

psnr() {  # SET MAP NAME ARGS...
  local set=$1 map=$2 name=$3
  shift 3
  local out="$work/out/$set-$name"
  mkdir -p "$out"
  "$cli" --output-dir "$out" --no-auto-crop --crop -180 180 -90 90 --no-straighten --width 3000 --quality 100 \
    "$@" "$work/$set/truth.txt" >/dev/null 2>&1
  "$quality" psnr "$map" "$work/$set/truth.txt" "$out/pano.txt" "$out/pano.jpg" | sed 's/^PSNR \([0-9.]*\) dB.*/\1/'
}
echo "| set | blending | default PSNR (dB) | --best PSNR (dB) |"
echo "|---|---|---|---|"
for set in ring wide; do
  map=$ring_map
  [ "$set" = wide ] && map=$wide_map
  for blend in linear multiband; do
    echo "| $set | $blend | $(psnr $set $map default-$blend --blend $blend) | $(psnr $set $map best-$blend --blend $blend --best) |"
  done
done
echo

# Exposure steps: two rows of six views of a smooth scene (the ring's map
# blurred into a sky), darkened towards their corners (which keep 65% of
# the brightness) and each with its own exposure, rendered from their true
# cameras over the whole sphere at 1500 pixels.
vips gaussblur "$ring_map" "$work/sky.jpg[Q=98]" 80
"$synth" "$work/sky.jpg" "$work/rows" --ring 6 --rows 25,-25 --vignetting 0.35 \
  --exposure 1,0.8,1.15,0.9,1.2,0.85,0.95,1.1,0.88,1.05,0.82,1.18 >/dev/null
step() {  # NAME ARGS...
  local name=$1
  shift
  local out="$work/out/rows-$name"
  mkdir -p "$out"
  "$cli" --output-dir "$out" --no-auto-crop --crop -180 180 -90 90 --no-straighten --width 1500 --quality 100 \
    "$@" "$work/rows/truth.txt" >/dev/null 2>&1
  "$quality" step "$work/sky.jpg" "$work/rows/truth.txt" "$out/pano.txt" "$out/pano.jpg" |
    sed 's/^step \([0-9.]*\) grey levels.*/\1/'
}
echo "| blending | default | --gain | --gain --resample lanczos --seams graphcut | --smooth-exposure | --best |"
echo "|---|---|---|---|---|---|"
for blend in linear multiband; do
  echo "| $blend | $(step $blend-default --blend $blend) | $(step $blend-gain --blend $blend --gain) |" \
    "$(step $blend-gain-sharp --blend $blend --gain --resample lanczos --seams graphcut) |" \
    "$(step $blend-smooth --blend $blend --smooth-exposure) | $(step $blend-best --blend $blend --best) |"
done
echo

mkdir -p "$work/sets/budapest" "$work/sets/weir" "$work/sets/exposure"
for f in "$data"/budapest/*.jpg; do ln -s "$f" "$work/sets/budapest/"; done
for f in "$data"/weir/weir_[123].jpg; do ln -s "$f" "$work/sets/weir/"; done
for f in "$data"/exposure/*.jpg; do ln -s "$f" "$work/sets/exposure/"; done
cp "$work"/ring/view_*.jpg "$work/sets/" 2>/dev/null || true
mkdir -p "$work/sets/ring" && mv "$work"/sets/view_*.jpg "$work/sets/ring/"
cv="$work/opencv_stitch"
if ! g++ -O2 -o "$cv" "$here/../../shared/tools/opencv_stitch.cpp" -I/usr/include/opencv4 -lopencv_stitching \
  -lopencv_imgcodecs -lopencv_imgproc -lopencv_core 2>/dev/null; then
  cv=""
fi
sharp() { "$quality" sharpness "$1" 1400 | sed 's/^sharpness \([0-9.]*\) .*/\1/'; }
echo "| set | OpenCV | default | --best | default / OpenCV | --best / OpenCV |"
echo "|---|---|---|---|---|---|"
for set in budapest weir exposure ring; do
  for mode in default best; do
    mkdir -p "$work/sharp/$set-$mode"
    args=()
    [ "$mode" = best ] && args=(--best)
    "$cli" --output-dir "$work/sharp/$set-$mode" "${args[@]}" "$work/sets/$set"/*.jpg >/dev/null 2>&1
  done
  a=$(sharp "$work/sharp/$set-default/pano.jpg")
  b=$(sharp "$work/sharp/$set-best/pano.jpg")
  if [ -n "$cv" ] && "$cv" "$work/sharp/$set-cv.jpg" "$work/sets/$set"/*.jpg >/dev/null 2>&1; then
    c=$(sharp "$work/sharp/$set-cv.jpg")
    echo "| $set | $c | $a | $b | $(awk -v a="$a" -v c="$c" 'BEGIN{printf "%.2f", a/c}') |" \
      "$(awk -v b="$b" -v c="$c" 'BEGIN{printf "%.2f", b/c}') |"
  else
    echo "| $set | - | $a | $b | - | - |"
  fi
done

if [ -n "$docs" ]; then
  mkdir -p "$docs"
  # A red square that moved between two views (painted into them after
  # rendering), linear blending with the nearest seams and with graph cuts.
  "$synth" "$ring_map" "$work/moved" --focal 480 --size 480x640 --view -15,0 --view 15,0 >/dev/null
  for v in 00:428:150 01:171:290; do
    IFS=: read -r n left top <<<"$v"
    vips copy "$work/moved/view_$n.jpg" "$work/moved/view_$n.v"
    vips draw_rect "$work/moved/view_$n.v" "250 20 20" "$left" "$top" 40 40 --fill
    vips copy "$work/moved/view_$n.v" "$work/moved/view_$n.jpg[Q=95]"
  done
  for seams in nearest graphcut; do
    mkdir -p "$work/moved/$seams"
    "$cli" --output-dir "$work/moved/$seams" --blend linear --seams $seams --width 900 \
      "$work/moved/truth.txt" >/dev/null 2>&1
    w=$(vipsheader -f width "$work/moved/$seams/pano.jpg")
    h=$(vipsheader -f height "$work/moved/$seams/pano.jpg")
    vips crop "$work/moved/$seams/pano.jpg" "$docs/quality_seams_$seams.jpg[Q=90,strip]" $((w / 2 - 150)) \
      $((h / 2 - 115)) 300 250
  done
  # The two-row set with vignetting and different exposures, whole at 600
  # pixels: default and --best.
  for name in default best; do
    vips resize "$work/out/rows-multiband-$name/pano.jpg" "$docs/quality_exposure_$name.jpg[Q=90,strip]" 0.4
  done
  # weir at 1400 pixels: a stretch of the far bank, 320 x 200 pixels.
  vips crop "$work/sharp/weir-default/pano.jpg" "$docs/quality_sharp_before.jpg[Q=90,strip]" 700 150 320 200
  vips crop "$work/sharp/weir-best/pano.jpg" "$docs/quality_sharp_after.jpg[Q=90,strip]" 700 150 320 200
fi

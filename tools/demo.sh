#!/usr/bin/env bash
# The demonstration: builds the command-line programs in Release, makes a
# ring of overlapping views from a photograph (by default one that the Debian
# package mate-backgrounds installs), stitches them back into a panorama and
# says where it is.
#
#   tools/demo.sh [PHOTO.jpg]
#   DEMO_DIR   where the views and the panorama go (default: demo/ in the build folder)
#   BUILD_DIR  build folder (default: build-release in the checkout)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build-release}"
demo="${DEMO_DIR:-$build/demo}"
photo="${1:-/usr/share/backgrounds/mate/abstract/Elephants_3840x2160.jpg}"

if [ ! -r "$photo" ]; then
  echo "demo: cannot read $photo" >&2
  echo "demo: install the package mate-backgrounds, or name another photograph" >&2
  exit 2
fi

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target seamwright-cli seamwright-synth

rm -rf "$demo"
mkdir -p "$demo/views"
start=$(date +%s%N)
# Ten upright views around the horizon, each 54 degrees wide: neighbours
# overlap by a third. The true cameras land in views/truth.txt.
"$build/tools/seamwright-synth" "$photo" "$demo/views" --ring 10 --size 640x480
synthesised=$(date +%s%N)
"$build/cli/seamwright-cli" --output-dir "$demo" --log file --width 2000 "$demo"/views/view_*.jpg
stitched=$(date +%s%N)

ms() { echo "$(( ($2 - $1) / 1000000 ))"; }
echo "Synthesis took $(ms "$start" "$synthesised") ms, stitching $(ms "$synthesised" "$stitched") ms"
echo "The panorama is $demo/pano.jpg (its cameras in $demo/pano.txt, the log in $demo/log.txt)"

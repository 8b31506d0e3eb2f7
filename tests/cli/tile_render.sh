#!/usr/bin/env bash
# Renders one description of the shared photographs in one piece and as
# tiles, the tiles as separate processes started by xargs -P (standing in
# for a cluster's job array), joins the tiles and compares the two files
# byte for byte. With gain compensation on, so that every tile must use the
# gains of the whole panorama: computed once beforehand into the gains file
# beside the description, and read by every tile.
#
#   tile_render.sh CLI DATA
#
# Exits 77 (reported as skipped) when DATA is not there.
set -euo pipefail
cli="$(realpath "$1")"
data="$(realpath -m "$2")/weir"
if [[ ! -d "$data" ]]; then
  echo "the shared photographs are not in $data: skipped"
  exit 77
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/one" "$work/tiles"

cd "$data"
"$cli" --cameras-only --output-dir "$work" weir_*.jpg > /dev/null 2>&1
cd "$work"
# Several rows of render blocks: a small memory budget keeps the blocks at
# their smallest side.
options=(--width 6200 --memory 0.02 --gain --format tiff)
(cd "$data" && "$cli" "${options[@]}" --output-dir "$work/one" "$work/pano.txt" > /dev/null 2>&1)
(cd "$data" && "$cli" "${options[@]}" --tile-gains --output-dir "$work/tiles" "$work/pano.txt" > /dev/null 2>&1)
test -s "$work/pano.gains.txt"
printf '%s\n' 1/4 2/4 3/4 4/4 |
  (cd "$data" && xargs -P 2 -I{} "$cli" "${options[@]}" --tile {} --output-dir "$work/tiles" "$work/pano.txt" \
    > /dev/null 2>&1)
ls "$work/tiles"
"$cli" --assemble --output-dir "$work/tiles" "$work"/tiles/pano.tile-*.tif
cmp "$work/one/pano.tif" "$work/tiles/pano.tif"
echo "4 tiles assembled: identical to the render in one piece"

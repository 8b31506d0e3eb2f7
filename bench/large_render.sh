#!/usr/bin/env bash
# Large panoramas: peak memory (maximum resident set size, /usr/bin/time
# -f %M) and wall time of rendering one synthetic description at several
# output widths with --memory 1, and of the same render cut into tiles, each
# tile a separate process run one after the other (the time a machine of
# its own would take for it).
#
#   large_render.sh CLI SYNTH [WIDTH...]
#     CLI    seamwright-cli of a Release build
#     SYNTH  seamwright-synth of the same build
#     WIDTH  output widths of the whole sphere (default 10000 20000 40000)
# Views: 50 of 1000 x 1500 pixels (three rings of 16 and the two poles)
# rendered from the demonstration's picture (package mate-backgrounds); the
# renders use their true cameras (truth.txt) with gain compensation off.
# TILES (environment, default "4") lists the tile counts to time at the
# largest width. Prints Markdown tables.
set -euo pipefail
cli="$(realpath "${1:?usage: large_render.sh CLI SYNTH [WIDTH...]}")"
synth="$(realpath "${2:?usage: large_render.sh CLI SYNTH [WIDTH...]}")"
shift 2
widths=("$@")
[[ ${#widths[@]} -gt 0 ]] || widths=(10000 20000 40000)
picture=/usr/share/backgrounds/mate/abstract/Elephants_3840x2160.jpg

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$synth" "$picture" "$work/views" --ring 16 --rows -50,0,50 --size 1000x1500 --view 0,90 --view 0,-90 >/dev/null
sphere=(--crop -180 180 -90 90 --memory 1)

# measure NAME ARGS...: one run, "peak_kb seconds" on standard output.
measure() {
  local out="$work/out-$1"
  shift
  rm -rf "$out" && mkdir -p "$out"
  /usr/bin/time -f "%M %e" -o "$out/time" "$cli" "$@" --output-dir "$out" "$work/views/truth.txt" >/dev/null 2>&1
  cat "$out/time"
}

echo "| Output | Format | Peak memory | Time |"
echo "|---|---|---|---|"
for w in "${widths[@]}"; do
  for format in jpeg tiff; do
    # JPEG ends at 65500 pixels a side.
    [[ $format == jpeg && $w -gt 65500 ]] && continue
    read -r kb s < <(measure "$w-$format" "${sphere[@]}" --width "$w" --format "$format")
    printf '| %d x %d | %s | %.0f MB | %s s |\n' "$w" $((w / 2)) "$format" "$(echo "$kb / 1024" | bc -l)" "$s"
  done
done

last="${widths[${#widths[@]}-1]}"
echo
echo "| Output | Tiles | Peak memory (largest tile) | Time per tile (slowest) | Sum of tiles | Assembly |"
echo "|---|---|---|---|---|---|"
for n in ${TILES:-4}; do
  peak=0 slowest=0 sum=0
  mkdir -p "$work/tiles-$n"
  for i in $(seq 1 "$n"); do
    read -r kb s < <(measure "tile-$n-$i" "${sphere[@]}" --width "$last" --tile "$i/$n")
    mv "$work/out-tile-$n-$i"/pano.tile-*.tif "$work/tiles-$n/"
    (( kb > peak )) && peak=$kb
    slowest=$(echo "if ($s > $slowest) $s else $slowest" | bc -l)
    sum=$(echo "$sum + $s" | bc -l)
  done
  /usr/bin/time -f "%e" -o "$work/assemble-time" "$cli" --assemble --output-dir "$work/tiles-$n" \
    "$work/tiles-$n"/pano.tile-*.tif >/dev/null
  printf '| %d x %d | %d | %.0f MB | %s s | %s s | %s s |\n' "$last" $((last / 2)) "$n" \
    "$(echo "$peak / 1024" | bc -l)" "$slowest" "$sum" "$(cat "$work/assemble-time")"
  rm -rf "$work/tiles-$n"
done

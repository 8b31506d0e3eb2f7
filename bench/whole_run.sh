#!/usr/bin/env bash
# Whole runs of seamwright-cli: wall time and peak memory (maximum resident
# set size) on 1 and 2 threads, medians of RUNS runs, the thread counts
# alternating so that a change in the machine's load hits both alike.
#
#   whole_run.sh CLI SYNTH [RUNS] [DATA]
#     CLI    seamwright-cli of a Release build
#     SYNTH  seamwright-synth of the same build
#     RUNS   runs per set and thread count (default 3)
#     DATA   folder of the shared photographs (default ../shared/data beside
#            the checkout)
# Sets: budapest (6), weir (weir_1..3), exposure (2), and eight views of
# 3000 x 4000 pixels (12 megapixels) rendered from the demonstration's
# picture (package mate-backgrounds). Prints a Markdown table.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
cli="$(realpath "${1:?usage: whole_run.sh CLI SYNTH [RUNS] [DATA]}")"
synth="$(realpath "${2:?usage: whole_run.sh CLI SYNTH [RUNS] [DATA]}")"
runs="${3:-3}"
data="$(realpath -m "${4:-$here/../../shared/data}")"
picture=/usr/share/backgrounds/mate/abstract/Elephants_3840x2160.jpg

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/sets/budapest" "$work/sets/weir" "$work/sets/exposure" "$work/sets/synthetic-12mp"
for f in "$data"/budapest/*.jpg; do ln -s "$f" "$work/sets/budapest/"; done
for f in "$data"/weir/weir_[123].jpg; do ln -s "$f" "$work/sets/weir/"; done
for f in "$data"/exposure/*.jpg; do ln -s "$f" "$work/sets/exposure/"; done
"$synth" "$picture" "$work/sets/synthetic-12mp" --ring 8 --size 3000x4000 >/dev/null
rm -f "$work/sets/synthetic-12mp/truth.txt"

median() { sort -n | awk '{a[NR]=$1} END{print (NR%2)?a[(NR+1)/2]:(a[NR/2]+a[NR/2+1])/2}'; }

echo "| set | photos | threads | seconds | peak MB |"
echo "|---|---|---|---|---|"
for set in budapest weir exposure synthetic-12mp; do
  photos=("$work/sets/$set"/*.jpg)
  for threads in 1 2; do : >"$work/$set-$threads.s"; : >"$work/$set-$threads.kb"; done
  for _ in $(seq "$runs"); do
    for threads in 1 2; do
      out="$work/out-$set-$threads"
      mkdir -p "$out"
      /usr/bin/time -f '%e %M' -o "$work/time" "$cli" --log none --threads "$threads" --output-dir "$out" \
        "${photos[@]}" >/dev/null 2>&1
      read -r seconds kilobytes <"$work/time"
      echo "$seconds" >>"$work/$set-$threads.s"
      echo "$kilobytes" >>"$work/$set-$threads.kb"
    done
  done
  for threads in 1 2; do
    s="$(median <"$work/$set-$threads.s")"
    kb="$(median <"$work/$set-$threads.kb")"
    echo "| $set | ${#photos[@]} | $threads | $s | $((${kb%.*} / 1024)) |"
  done
done

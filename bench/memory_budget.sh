#!/usr/bin/env bash
# Peak resident memory of whole runs against the memory budget: for every
# budget and set, seamwright-cli's maximum resident set size beside the
# limit it must keep, the budget plus 64 MB for the program itself.
#
#   memory_budget.sh CLI SYNTH [DATA] [BUDGETS...]
#     CLI      seamwright-cli of a Release build
#     SYNTH    seamwright-synth of the same build
#     DATA     folder of the shared photographs (default ../shared/data
#              beside the checkout)
#     BUDGETS  --memory values in GB (default 0.05 0.25 1)
# Sets: budapest (6 photographs, default width); eight synthetic views of
# 3000 x 4000 pixels (12 megapixels) at the default width and 20000 pixels
# wide (a little below their own scale, about 21800); exposure (2
# photographs of 3 megapixels) 2788 pixels wide; weir (weir_1..3) 20000
# pixels wide, far above the photographs' own scale. All cores.
# Prints a Markdown table; exits 1 when a run goes over its limit.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
usage="usage: memory_budget.sh CLI SYNTH [DATA] [BUDGETS...]"
cli="$(realpath "${1:?$usage}")"
synth="$(realpath "${2:?$usage}")"
data="$(realpath -m "${3:-$here/../../shared/data}")"
shift $(($# < 3 ? $# : 3))
budgets=("$@")
[ ${#budgets[@]} -gt 0 ] || budgets=(0.05 0.25 1)
picture=/usr/share/backgrounds/mate/abstract/Elephants_3840x2160.jpg

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/sets/synthetic-12mp"
"$synth" "$picture" "$work/sets/synthetic-12mp" --ring 8 --size 3000x4000 >/dev/null
rm -f "$work/sets/synthetic-12mp/truth.txt"

# name|width option|photographs
sets=(
  "budapest|default|$(echo "$data"/budapest/*.jpg)"
  "synthetic 12 MP|default|$(echo "$work"/sets/synthetic-12mp/*.jpg)"
  "synthetic 12 MP|20000|$(echo "$work"/sets/synthetic-12mp/*.jpg)"
  "exposure|2788|$(echo "$data"/exposure/*.jpg)"
  "weir|20000|$(echo "$data"/weir/weir_[123].jpg)"
)

status=0
echo "| set | width | --memory GB | peak MB | limit MB | within |"
echo "|---|---|---|---|---|---|"
for entry in "${sets[@]}"; do
  IFS='|' read -r name width photos <<<"$entry"
  read -r -a files <<<"$photos"
  size=()
  [ "$width" = default ] || size=(--width "$width")
  for budget in "${budgets[@]}"; do
    out="$work/out"
    rm -rf "$out" && mkdir -p "$out"
    /usr/bin/time -f '%M' -o "$work/time" "$cli" --log none --memory "$budget" "${size[@]}" --output-dir "$out" \
      "${files[@]}" >/dev/null 2>&1
    peak=$(( $(cat "$work/time") / 1024 ))
    limit="$(awk -v b="$budget" 'BEGIN { printf "%d", b * 1024 + 64 }')"
    within=yes
    if [ "$peak" -gt "$limit" ]; then within=no; status=1; fi
    echo "| $name | $width | $budget | $peak | $limit | $within |"
  done
done
exit "$status"

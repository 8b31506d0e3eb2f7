#!/usr/bin/env bash
# The camera accuracy table: exact-camera sets rendered with seamwright-synth
# from several pictures that Debian packages ship, each registered with
# seamwright-cli --cameras-only and compared with its truth by
# seamwright-accuracy. Prints one Markdown table row per set.
#
#   tools/accuracy_table.sh [PATTERN...]   only the sets whose name contains a PATTERN
#   BUILD_DIR   build folder (default: build-release in the checkout)
#   WORK_DIR    where the views are kept between runs (default: accuracy/ in the build folder)
#   CLI_ARGS    extra options for seamwright-cli (e.g. "--refine")
#   CLI         the seamwright-cli to measure (default: the one in the build folder), for comparisons
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build-release}"
work="${WORK_DIR:-$build/accuracy}"
read -r -a cli_args <<< "${CLI_ARGS:-}"

# Pictures with natural detail from mate-backgrounds; unrelated views come
# from other pictures of the same package. Views are never enlarged more
# than about 1.6 times from the picture (the view's pixels per degree at its
# centre, f x pi / 180, against the picture's width / 360): photographs
# carry detail down to their pixels, and a view that is mostly
# interpolation would measure the interpolation.
elephants=/usr/share/backgrounds/mate/abstract/Elephants_3840x2160.jpg   # 10.7 pixels per degree
elephants_large=/usr/share/backgrounds/mate/abstract/Elephants_5640x3172.jpg  # 15.7
blinds=/usr/share/backgrounds/mate/nature/Blinds.jpg                    # 5.3
storm=/usr/share/backgrounds/mate/nature/Storm.jpg                      # 5.3
wood=/usr/share/backgrounds/mate/nature/Wood.jpg                        # 7.1
raindrops=/usr/share/backgrounds/mate/nature/RainDrops.jpg
dune=/usr/share/backgrounds/mate/nature/Dune.jpg
for p in "$elephants" "$elephants_large" "$blinds" "$storm" "$wood" "$raindrops" "$dune"; do
  if [ ! -r "$p" ]; then
    echo "accuracy_table: cannot read $p (apt-get install mate-backgrounds)" >&2
    exit 2
  fi
done

cmake --build "$build" -j2 --target seamwright-cli seamwright-synth seamwright-accuracy >/dev/null
synth="$build/tools/seamwright-synth"
cli="${CLI:-$build/cli/seamwright-cli}"
accuracy="$build/tools/seamwright-accuracy"

patterns=("$@")
wanted() {
  [ "${#patterns[@]}" -eq 0 ] && return 0
  local p
  for p in "${patterns[@]}"; do [[ "$1" == *"$p"* ]] && return 0; done
  return 1
}

# make NAME PICTURE SYNTH-ARGS...: renders the set once (kept while its
# arguments stay the same).
make_set() {
  local dir="$work/$1" picture="$2"
  shift 2
  local key="$picture $*"
  if [ -f "$dir/truth.txt" ] && [ "$(cat "$dir/args" 2>/dev/null)" = "$key" ]; then return; fi
  rm -rf "$dir"
  "$synth" "$picture" "$dir" "$@" >/dev/null
  printf '%s' "$key" > "$dir/args"
}

# unrelated NAME PICTURE COUNT: views of another picture mixed into a set,
# named so that they sort among the set's own views.
add_unrelated() {
  local dir="$work/$1" picture="$2" count="$3"
  local views=()
  for ((k = 0; k < count; ++k)); do views+=(--view "$((k * 70 - 100)),$((k * 13 - 20))"); done
  if [ ! -f "$dir/other/truth.txt" ]; then
    "$synth" "$picture" "$dir/other" --size 480x640 --focal 500 --prefix view_other "${views[@]}" >/dev/null
  fi
}

# run NAME PATTERN-TEXT PICTURE-TEXT: stitches the set's views (and its
# unrelated ones) and prints the row.
run_set() {
  local name="$1" text="$2" picture="$3" dir="$work/$1"
  local files=("$dir"/view_[0-9]*.jpg)
  [ -d "$dir/other" ] && files+=("$dir"/other/view_other_*.jpg)
  rm -rf "$dir/out"
  mkdir -p "$dir/out"
  local start end line
  start=$(date +%s%N)
  if "$cli" --cameras-only --output-dir "$dir/out" --log file "${cli_args[@]}" "${files[@]}" >/dev/null 2>"$dir/out/stderr"; then
    end=$(date +%s%N)
    line=$("$accuracy" "$dir/truth.txt" "$dir/out/pano.txt")
  else
    end=$(date +%s%N)
    line="0/$(grep -c '\.jpg$' "$dir/truth.txt") - - - - -"
  fi
  read -r reg med big focal focalmax vertical <<< "$line"
  printf '| %s | %s | %s | %s | %s | %s | %s | %s |\n' "$text" "$picture" "$reg" "$med" "$big" "$focal" \
    "$vertical" "$(awk "BEGIN { printf \"%.2f\", ($end - $start) / 1e9 }")"
}

echo "| set | picture | registered | median ° | largest ° | focal % | vertical ° | seconds |"
echo "|---|---|---|---|---|---|---|---|"

# name | text | picture | synth arguments (--size is ROWSxCOLS)
sets=(
  "ring12|landscape ring of 12, 1200x900, f 900|elephants|--ring 12 --size 900x1200 --focal 900"
  "ring24|landscape ring of 24, 640x480, f 450|blinds|--ring 24 --size 480x640 --focal 450"
  "portrait6|portrait ring of 6, 900x1200, f 450|storm|--ring 6 --size 1200x900 --focal 450"
  "portrait10|portrait ring of 10, 900x1200, f 880|elephants|--ring 10 --size 1200x900 --focal 880"
  "rows2|two rows of 8 at -15° and 20°, 640x480, f 450|blinds|--ring 8 --rows -15,20 --size 480x640 --focal 450"
  "rows3|three rows of 8 at -35°, 0°, 35°, 640x480, f 450|storm|--ring 8 --rows -35,0,35 --size 480x640 --focal 450"
  "wide90|ring of 6, 90° lens, 1200x900, f 600|elephants|--ring 6 --size 900x1200 --focal 600"
  "long|long lens, f 1200 on 400x300, 5 views 2.5° apart|elephants_large|--size 300x400 --focal 1200 --view -5,0 --view -2.5,0 --view 0,0 --view 2.5,0 --view 5,0"
  "pitched|narrow pan pitched 20° up, f 600 on 640x480, 2 views 2.5° apart|wood|--size 480x640 --focal 600 --view 0,20 --view 2.5,20"
  "partial3|partial pan of 3, 1600x1200, f 1400, 25° apart|elephants_large|--size 1200x1600 --focal 1400 --view -25,0 --view 0,0 --view 25,0"
  "wide5|5 wide views 25° apart, 640x480, f 480|storm|--size 480x640 --focal 480 --view -50,0 --view -25,0 --view 0,0 --view 25,0 --view 50,0"
  "mixed|ring of 6 among 3 unrelated views, 640x480, f 450|blinds|--ring 6 --size 480x640 --focal 450"
  "exposure|ring of 8, exposures 0.4 to 1.6, 1200x900, f 900|elephants|--ring 8 --size 900x1200 --focal 900 --exposure 0.4,1.6,0.7,1.3,1,0.5,1.5,0.9"
  "handheld|7 hand-held portrait views 35° apart, 864x1152, f 640, pitch and roll jitter 3°, among 2 unrelated|wood|--size 1152x864 --focal 640 --view -105,2,-1.5 --view -70,-2.5,2 --view -35,1,3 --view 0,-1.5,-2.5 --view 35,3,1 --view 70,-3,-3 --view 105,0.5,2.5"
)
for entry in "${sets[@]}"; do
  IFS='|' read -r name text picture args <<< "$entry"
  wanted "$name" || continue
  # shellcheck disable=SC2086
  make_set "$name" "${!picture}" $args
  case "$name" in
    mixed) add_unrelated "$name" "$raindrops" 3 ;;
    handheld) add_unrelated "$name" "$dune" 2 ;;
  esac
  run_set "$name" "$text" "$picture"
done

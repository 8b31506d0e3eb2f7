#!/usr/bin/env bash
# Fingerprints of what the program writes for the shared photographs:
# SHA-256 of pano.jpg, pano.txt and log.txt for each set and a few option
# choices. Reworking the code must not change a single byte of them, so a
# change shows up here before anybody has to compare pictures by eye.
#
#   output_fingerprints.sh CLI DATA [OPTION...]            print the fingerprints
#   output_fingerprints.sh CLI DATA --check F [OPTION...]  compare with the file F
#
# OPTIONs are added to every run; options that must not change the output
# (--threads N) are checked against the same fingerprints.
#
# Exits 77 (reported as skipped) when DATA is not there. Photographs are
# given by their names relative to their own folder, so the description
# files do not depend on where the data lives.
set -euo pipefail
cli="$(realpath "$1")"
data="$(realpath -m "$2")"
expected=""
if [[ "${3:-}" == "--check" ]]; then
  expected="$(realpath "$4")"
  extra=("${@:5}")
else
  extra=("${@:3}")
fi
if [[ ! -d "$data" ]]; then
  echo "the shared photographs are not in $data: skipped"
  exit 77
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# set|name|options (space-separated)
runs=(
  "budapest|default|"
  "weir|default|"
  "exposure|default|"
  "exposure|gain-linear|--gain --blend linear"
  "budapest|scale-quality|--scale 20% --quality 90 --no-straighten"
  "weir|cameras-only|--cameras-only"
  # Rendered again from the description the default weir run wrote.
  "weir|from-description|@weir-default/pano.txt"
)

fingerprints="$work/fingerprints.txt"
for run in "${runs[@]}"; do
  IFS='|' read -r set name options <<<"$run"
  out="$work/$set-$name"
  mkdir -p "$out"
  description=""
  if [[ "$options" == @* ]]; then
    description="$work/${options#@}"
    options=""
  fi
  # shellcheck disable=SC2086
  (
    cd "$data/$set"
    if [[ -n "$description" ]]; then inputs=("$description"); else inputs=(./*.jpg); fi
    "$cli" --log file --output-dir "$out" $options "${extra[@]}" "${inputs[@]}" >/dev/null 2>&1
  )
  for file in pano.jpg pano.txt log.txt; do
    if [[ -f "$out/$file" ]]; then
      hash="$(sha256sum "$out/$file" | cut -d' ' -f1)"
    else
      hash="absent"
    fi
    echo "$set $name $file $hash" >>"$fingerprints"
  done
done

if [[ -n "$expected" ]]; then
  if diff -u "$expected" "$fingerprints"; then
    echo "all $(wc -l <"$fingerprints") outputs are byte-identical"
  else
    echo "outputs differ from $expected (lines above)"
    exit 1
  fi
else
  cat "$fingerprints"
fi

#!/bin/sh
# Renders the desktop program's windows into docs/screenshots/*.png, in
# English: the main window showing the result of a real job on copies of the
# shared weir photographs (made in a temporary folder; nothing is written
# beside the originals), the Options dialog with its defaults, the About box
# and the status dialog captured during that job; and the main window and the
# Options dialog in Chinese (*_zh_CN.png). Uses Qt's offscreen platform, so
# no display is needed; the Chinese labels need a CJK font (Debian:
# fonts-noto-cjk).
#
# usage: tools/screenshots.sh [build folder] [photograph folder]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build-frontend"}
photos=${2:-"$root/../shared/data/weir"}

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release
fi
cmake --build "$build" -j2 --target seamwright_screenshots

set -- "$root/docs/screenshots"
if [ -d "$photos" ]; then set -- "$@" "$photos"; fi
QT_QPA_PLATFORM=offscreen "$build/frontend/seamwright_screenshots" "$@"

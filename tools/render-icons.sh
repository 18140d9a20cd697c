#!/usr/bin/env bash
# Renders the application icon's PNGs from resources/kelmora.svg (needs librsvg2-bin), one
# for each size given: `cmake --build build --target kelmora-icons` passes the sizes the
# build compiles in and installs.
set -euo pipefail
if [ "$#" -eq 0 ]; then
    echo "usage: render-icons.sh SIZE..." >&2
    exit 2
fi
cd "$(dirname "$0")/../resources"
for size in "$@"; do
    rsvg-convert -w "$size" -h "$size" kelmora.svg -o "icons/kelmora-$size.png"
done

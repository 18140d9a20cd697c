#!/usr/bin/env bash
# Renders the application icon's PNG sizes from resources/kelmora.svg (needs librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")/../resources"
for size in 16 32 48 64 128 256; do
    rsvg-convert -w "$size" -h "$size" kelmora.svg -o "icons/kelmora-$size.png"
done

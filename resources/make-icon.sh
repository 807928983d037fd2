#!/usr/bin/env bash
# Draws the connector's icon (a TV with a Wi-Fi signal) and writes the
# multi-size .ico from it. Needs ImageMagick; the results are committed.
set -euo pipefail
cd "$(dirname "$0")"
convert -size 256x256 xc:none \
  -fill '#1f6feb' -draw 'roundrectangle 8,8 248,248 44,44' \
  -fill white -draw 'roundrectangle 48,92 208,196 14,14' \
  -fill '#1f6feb' -draw 'rectangle 62,106 194,182' \
  -fill white -draw 'rectangle 112,196 144,212' -draw 'roundrectangle 84,210 172,222 6,6' \
  -stroke white -strokewidth 12 -fill none \
  -draw 'ellipse 128,76 44,44 215,325' -draw 'ellipse 128,76 24,24 215,325' \
  -stroke none -fill white -draw 'circle 128,76 128,66' \
  -define png:format=png32 icon.png
convert icon.png -define icon:auto-resize=256,64,48,32,16 connector.ico

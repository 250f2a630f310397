#!/bin/sh
# Writes the HTML item list's title band background: a 1600 x 80 blue gradient, as JPEG.
cd "$(dirname "$0")" && convert -size 80x1600 gradient:'#4a6f9f'-'#10284a' -rotate 90 -quality 85 titleback.jpg
